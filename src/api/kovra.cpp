/*
 * Builds the two long-lived records of the library, the environment and the task, and undoes a
 * construction that fails halfway. An environment gets its system context first, because its
 * buffers, pool, log and record are all allocated through it; a task repeats this with a context
 * of its own that takes over the environment's allocator callbacks, debug level and thread count.
 * Cleanup comes in two stages: before the record exists the pieces are released by hand,
 * afterwards the regular delete function does it. A task is counted in its environment from the
 * moment it gets an id, so each later failure must count it out again. The rest are small
 * accessors, the fatal handlers and helpers for the A store.
 */
#include "api/kovra.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "api/kovraopt.h"
#include "api/rescode.h"
#include "cpub/bufenv.h"
#include "cpub/connpool.h"
#include "cpub/cstr.h"
#include "cpub/dtoaenv.h"
#include "cpub/sossm.h"
#include "cpub/sysenv.h"
#include "cpub/utf8bld.h"
#include "math/mathenv.h"
#include "sprmat/sprmat32.h"

static const char *const kSrc = "src/api/kovra";

// ---------------------------------------------------------------- allocator

void *kovra_malloccb(void *, size_t size) { return memman_heapmalloc(size); }
// The handle is ignored by all four callbacks, so contexts built on them share one heap and a
// block carries no trace of its context.
void *kovra_calloccb(void *, size_t count, size_t size) { return memman_heapcalloc(count, size); }
void *kovra_realloccb(void *, void *block, size_t size) { return memman_heaprealloc(block, size); }
void kovra_freecb(void *, void *block) { memman_heapfree(block); }

void kovra_banner(char *buffer) {
  // Every task of the process shows the same text: formatted once.
  static const struct banner {
    char text[1024];
    banner() {
      char version[64];
      // The fixed words take 14 characters and the version at most 63, so the text fits its array
      // and the caller's 1024 bytes.
      kovrasys_versionstring(sizeof version, version);
      std::snprintf(text, sizeof text, "%s version %s", "KOVRA", version);
    }
  } made;
  // The added one copies the terminator.
  std::memcpy(buffer, made.text, std::strlen(made.text) + 1);
}

// Messages routed to slot 0 of a system context are dropped: the library
// talks to the host through its streams only.
static void ignoremessage(void *, const char *) {}

// The memory log of a debug environment or task. The file is created 0600
// and a symbolic link in its place is refused, so a debug run cannot be made
// to write through a link planted under the chosen name. A name longer than
// the log's room is refused (KVR_RES_ERR_FILE_OPEN) before anything is
// opened: cut short, it would name, and truncate, another file.
static KVRrescode_enum openmemlog(sysenv *sys, const char *path, const char *title) {
  // The room includes the terminator, so a name of exactly MEMMAN_LOGNAME characters is already
  // too long.
  if (std::strlen(path) >= MEMMAN_LOGNAME) return KVR_RES_ERR_FILE_OPEN;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return KVR_RES_OK;  // a log that cannot be opened is silently not used
  struct stat st;
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // The mode given to open applies only to a file it creates; this narrows the permissions of one
  // that was already there.
  if (regular) ::fchmod(fd, 0600);
  ::close(fd);
  // The log is opened again by name, which is why the descriptor is closed first. Anything but a
  // regular file, such as a device, leaves the run without a log but is no error.
  if (regular) sysenv_openmemlog(sys, path, title);
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- environment

KVRrescode_enum kovra_makeenv(kvrenvt **out, int64_t maxnumalloc, const char *dbgfile) {
  if (!out) return KVR_RES_ERR_NULL_POINTER;
  *out = nullptr;
  // The pointer alone decides: a name without characters still raises the debug level, though no
  // log is opened for it below.
  int32_t debuglevel = dbgfile ? 10 : 0;
  kvrenvt *defenv = kovraenv_getdefaultenv();
  int32_t numthreads = defenv ? kovraenv_getnumthreads(defenv) : -1;

  sysenv *sys = sysenv_create(1, debuglevel, maxnumalloc, numthreads, nullptr, kovra_malloccb,
                              kovra_calloccb, kovra_realloccb, kovra_freecb);
  bufenv *buf0 = nullptr, *buf1 = nullptr;
  connpool *pool = nullptr;
  if (sys) {
    buf0 = bufenv_create(sys, 64, 0);
    buf1 = bufenv_create(sys, 64, 1);
    pool = connpool_create(sys);
  }
  // For failures before the record exists: releases the pieces in reverse order of creation, the
  // context last because the others were allocated from it. A nonzero result from destroying it is
  // reported as a leak instead of lack of space.
  auto giveup = [&]() {
    connpool_free(&pool);
    bufenv_destroy(&buf1);
    bufenv_destroy(&buf0);
    return sysenv_destroy(&sys) != 0 ? KVR_RES_ERR_SPACE_LEAKING : KVR_RES_ERR_SPACE;
  };
  if (!sys || !buf0 || !buf1 || !pool) return giveup();

  // Failures from here are mostly noted in r rather than returned, so that the record is filled
  // far enough for kovraenv_delete to take it apart. A later failure overwrites an earlier code.
  KVRrescode_enum r = KVR_RES_OK;
  if (dbgfile && dbgfile[0] != '\0') {
    char *logname = nullptr;
    if (sysenv_strcat2(sys, &logname, dbgfile, ".env.txt") != 0) {
      r = KVR_RES_ERR_SPACE;
    } else {
      r = openmemlog(sys, logname, "KOVRA memory debugging.");
    }
    sysenv_free(sys, kSrc, __LINE__, logname);
  }

  auto *env = sysenv_callocn<kvrenvt>(sys, kSrc, __LINE__, 1);
  if (!env) return giveup();

  env->sys = sys;
  env->buf0 = buf0;
  env->buf1 = buf1;
  env->deletepending = 0;
  sysenv_setfatalhandler(sys, env, kovra_envfatalhandler);

  char banner[1024];
  kovra_banner(banner);
  if (msgstreams_initenv(env, banner) != 0) r = KVR_RES_ERR_SPACE;

  env->garcol = 0;
  // Needs buf0, and a null result is looked at only after the parameters are set up.
  env->math = mathenv_create(sys, buf0);
  if (dbgfile) {
    // The environment keeps its own copy, since each later task derives the name of its log from
    // it.
    env->debugfile = sysenv_strdup(sys, kSrc, __LINE__, dbgfile);
    if (!env->debugfile) r = KVR_RES_ERR_SPACE;
  }
  env->tasksmade = 0;
  env->tasksdeleted = 0;
  env->pool = pool;

  for (auto &m : env->mutexes)
    if (pthread_mutex_init(&m, nullptr) != 0) r = KVR_RES_ERR_THREAD_MUTEX_INIT;

  // From here on the record owns everything: a failure deletes the environment.
  auto fail = [&](KVRrescode_enum code) {
    // The delete function takes the address of a pointer, so it is given a copy. A leak found
    // while deleting outranks the code that led here.
    kvrenvt *e = env;
    KVRrescode_enum d = kovraenv_delete(&e);
    return d == KVR_RES_ERR_SPACE_LEAKING ? d : code;
  };
  if (r != KVR_RES_OK) return fail(r);
  if (kovraparam_initenv(env) != KVR_RES_OK) return fail(KVR_RES_ERR_SPACE);
  sysenv_setmsgcallback(sys, 0, env, ignoremessage);
  if (!env->math) return fail(KVR_RES_ERR_SPACE);

  *out = env;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_makeenv(kvrenv_t *env, const char *dbgfile) {
  return kovra_makeenv(env, -1, dbgfile);
}

KVRrescode_enum KVR_makeenvdebug(kvrenv_t *env, int64_t maxnumalloc, const char *dbgfile) {
  return kovra_makeenv(env, maxnumalloc, dbgfile);
}

// ---------------------------------------------------------------- task

// Counts a task that is gone (deleted, or never completed) and, when it was the
// last one of a delete-pending environment, frees the environment.
static void taskgone(kvrenvt *env) {
  int32_t lastpending = 0;
  kovrasys_counttaskdeleted(env, &lastpending);
  // Only this function's copy of the pointer is passed, so a caller must not touch the environment
  // after this call.
  if (lastpending) KVR_deleteenv(&env);
}

KVRrescode_enum KVR_maketask(kvrenv_t env, int32_t maxnumcon, int32_t maxnumvar,
                             kvrtask_t *task) {
  if (task) *task = nullptr;
  // May replace a caller's handle by the default environment, hence the address; the environment
  // is used only after this succeeds.
  KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  if (!task) return KVR_RES_ERR_NULL_POINTER;

  uint64_t id = 0;
  // From here the task counts as made: leaving without a finished task must go through taskgone or
  // KVR_deletetask, and never both, or it is counted out twice.
  r = kovrasys_newtaskid(env, &id);
  if (r != KVR_RES_OK) return r;

  // The allocations a debug environment's limit still allows are the new
  // task's limit, so that one limit drives the failure paths of both.
  sysenv *esys = env->sys;
  sysenv *sys = sysenv_create(1, sysenv_getdebuglevel(esys), sysenv_getallocsleft(esys),
                              kovraenv_getnumthreads(env),
                              sysenv_getallochandle(esys), sysenv_getmalloc(esys),
                              sysenv_getcalloc(esys), sysenv_getrealloc(esys),
                              sysenv_getfree(esys));
  if (sys && env->debugfile && env->debugfile[0] != '\0') {
    char idtext[2048];
    // With debug file "run" and id 3 the log is named "run.3.task.txt", so tasks of one
    // environment do not share a log.
    std::snprintf(idtext, sizeof idtext, ".%" PRIu64 ".task.txt", id);
    char *logname = nullptr;
    if (sysenv_strcat2(sys, &logname, env->debugfile, idtext) != 0) {
      r = KVR_RES_ERR_SPACE;
    } else {
      r = openmemlog(sys, logname, "KOVRA memory task debugging.");
    }
    sysenv_free(sys, kSrc, __LINE__, logname);
  }
  if (!sys || r != KVR_RES_OK) {
    sysenv_destroy(&sys);
    taskgone(env);
    return r != KVR_RES_OK ? r : KVR_RES_ERR_SPACE;
  }
  sysenv_copysysinfo(esys, sys);

  // The record lives in its own context and starts zeroed, so fields not set below are zero or
  // null.
  auto *t = sysenv_callocn<kvrtaskt>(sys, kSrc, __LINE__, 1);
  if (!t) {
    sysenv_destroy(&sys);
    taskgone(env);
    return KVR_RES_ERR_SPACE;
  }
  t->taskid = id;
  t->env = env;
  t->sys = sys;
  t->usrdata = nullptr;
  // The results of these creations are not tested one by one; a single test after the streams,
  // names and buffer table are set up covers them.
  t->dtoa = dtoaenv_create(sys);
  t->buf0 = bufenv_create(sys, 64, 0);
  t->buf1 = bufenv_create(sys, 64, 1);
  // The dense kernels work on buf0, so they are skipped without it and the later test reports the
  // lack of space.
  if (t->buf0) t->math = mathenv_create(sys, t->buf0);
  t->sys2 = sys;
  t->report = utf8bld_create(sys);
  t->lastcode = 0;
  t->lastmsgcap = 0;
  t->lastmsglen = 0;
  t->data.symmat = sossm_create(sys, t->buf0);

  // Every failure from here on deletes the half-made task, which counts it.
  auto fail = [&](KVRrescode_enum code) {
    KVR_deletetask(&t);
    return code;
  };
  char banner[1024];
  kovra_banner(banner);
  if (msgstreams_inittask(t, banner) != 0) return fail(KVR_RES_ERR_SPACE);
  if ((r = kovranam_init(t)) != KVR_RES_OK) return fail(r);
  if ((r = kovrabuf_maketable(t)) != KVR_RES_OK) return fail(r);
  if (!t->math || !t->dtoa || !t->buf0 || !t->buf1 || !t->report || !t->data.symmat ||
      !t->streams.sys)
    return fail(KVR_RES_ERR_SPACE);

  t->lastmsgcap = 1025;
  t->lastmsg = sysenv_callocn<char>(sys, kSrc, __LINE__, t->lastmsgcap);
  // A missing message buffer does not fail the task; the capacity drops to 0 so that it still
  // describes the buffer.
  if (!t->lastmsg) t->lastmsgcap = 0;

  if ((r = KVR_setdefaults(t)) != KVR_RES_OK) return fail(r);
  // Entries of A whose magnitude is at or below this are dropped when written: 5e-13 goes, 2e-12
  // stays. KVR_putatruncatetol changes it.
  t->data.atrunctol = 1e-12;
  kovrasys_enableoutput(t);
  sysenv_setmsgcallback(sys, 0, t, ignoremessage);
  sysenv_setfatalhandler(sys, t, kovra_taskfatalhandler);
  // Comes after the defaults and the handlers, so errors while making room already meet a
  // configured task.
  if ((r = KVR_resizetask(t, maxnumcon, maxnumvar, 0, 0, 0)) != KVR_RES_OK) return fail(r);
  if ((r = KVR_puttaskname(t, "")) != KVR_RES_OK) return fail(r);

  *task = t;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_makeemptytask(kvrenv_t env, kvrtask_t *task) {
  return KVR_maketask(env, 0, 0, task);
}

KVRrescode_enum KVR_getenv(kvrtask_t task, kvrenv_t *env) {
  if (!task) {
    if (env) *env = nullptr;
    return KVR_RES_ERR_NULL_TASK;
  }
  if (env) *env = task->env;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getmionumthreads(kvrtask_t task, int32_t *numthreads) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  int32_t n = kovraparam_getintvalue(task, KVR_IPAR_NUM_THREADS);
  // A parameter value of 0 defers to the environment: 4 gives 4, while 0 gives the environment's
  // own count.
  if (n == 0) n = kovraenv_getnumthreads(task->env);
  if (numthreads) *numthreads = n;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putcallbackfunc(kvrtask_t task, KVRcallbackfunc func, void *handle) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  task->cbfunc = func;
  task->cbhandle = handle;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getcallbackfunc(kvrtask_t task, KVRcallbackfunc *func, void **handle) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (func) *func = task->cbfunc;
  if (handle) *handle = task->cbhandle;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putzelmarhost(kvrtask_t task, const char *host) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // Gets the pointer as the caller gave it, null included, and runs whether or not storing the
  // parameter then succeeds.
  kovraopt_noteremotehost(task, host);
  return kovraparam_putstrvalue(task, KVR_SPAR_REMOTE_ZELMAR_HOST, host ? host : "");
}

// ---------------------------------------------------------------- fatal handlers

void kovra_envfatalhandler(void *env, const char *file, int32_t line, const char *text,
                           int32_t) {
  // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
  // is.
  kovrasys_stopenv(static_cast<kvrenvt *>(env), file, line, "%s", text);
}

void kovra_taskfatalhandler(void *task, const char *file, int32_t line, const char *text,
                            int32_t) {
  kovrasys_stoptask(static_cast<kvrtaskt *>(task), file, line, "%s", text);
}

// ---------------------------------------------------------------- A store

int64_t kovra_getamaxnumnz(const kvrtaskt *task) {
  // This is capacity, not the number of entries held: a new store already has one spare slot per
  // constraint.
  return task->data.a ? sprmat32_getmaxsize(task->data.a) : 0;
}

void kovra_freeamatrix(kvrtaskt *task) { sprmat32_free(&task->data.a); }
