/*
 * Counts an environment's tasks, keeps a task's last error, handles fatal errors, and translates
 * statuses, versions, text encodings and indices between the library and its callers. Fatal errors
 * on a task run from kovrasys_taskassert or a direct call through kovrasys_stoptask into
 * kovrasys_stopenv, which ends in the environment's exit function or in std::exit. An installed
 * exit function may return, so code after a fatal call still has to answer with a usable value.
 * The task counters are changed under mutex 0 of the environment. The plain accessors need a valid
 * task.
 */
#include "api/kovrasys.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/kovra.h"
#include "api/rescode.h"
#include "cpub/cotton.h"
#include "cpub/systime.h"
#include "cpub/unicodeio.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/api/kovrasys";

// Where the fatal blocks ask the host to send them.
static const char *const kSupport = "Please report this message to support@kovra.dev.";

// ---------------------------------------------------------------- task counters

KVRrescode_enum kovrasys_newtaskid(kvrenvt *env, uint64_t *id) {
  // A failed lock is fatal; should the host's exit function return, the
  // caller gets the lock's code instead of an unguarded count.
  KVRrescode_enum locked = kovraenv_lockmutex(env, 0);
  if (locked != KVR_RES_OK) {
    kovrasys_stopenv(env, kSrc, __LINE__, "%s", "Assertion failed");
    return locked;
  }
  *id = env->tasksmade;
  // Reading and raising the count under one lock keeps two threads from drawing the same id. With
  // 5 tasks made, the caller gets id 5 and the count becomes 6.
  env->tasksmade += 1;
  if (kovraenv_unlockmutex(env, 0) != KVR_RES_OK) {
    kovrasys_stopenv(env, kSrc, __LINE__, "%s", "Assertion failed");
    return KVR_RES_ERR_THREAD_MUTEX_UNLOCK;
  }
  return KVR_RES_OK;
}

KVRrescode_enum kovrasys_counttaskdeleted(kvrenvt *env, int32_t *lastpending) {
  *lastpending = 0;
  KVRrescode_enum locked = kovraenv_lockmutex(env, 0);
  if (locked != KVR_RES_OK) {
    kovrasys_stopenv(env, kSrc, __LINE__, "%s", "Assertion failed");
    return locked;
  }
  env->tasksdeleted += 1;
  // Decided under the same lock as the count: of two threads deleting the
  // last two tasks, exactly one sees the environment left without tasks.
  *lastpending = env->deletepending && env->tasksdeleted == env->tasksmade;
  if (kovraenv_unlockmutex(env, 0) != KVR_RES_OK) {
    // A failed unlock takes the flag back, so a caller that receives an error code is not also
    // told to tear the environment down.
    kovrasys_stopenv(env, kSrc, __LINE__, "%s", "Assertion failed");
    *lastpending = 0;
    return KVR_RES_ERR_THREAD_MUTEX_UNLOCK;
  }
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- small services

KVRrescode_enum kovrasys_sysrescode(int32_t status) {
  // Statuses without a case, such as 6, 7 or a negative one, become KVR_RES_ERR_INTERNAL. This
  // numbering differs from the one in kovrasys_storerescode: 3 is a read error here and a too
  // small maxsize there, so the two mappings cannot stand in for each other.
  switch (status) {
    case 0: return KVR_RES_OK;
    case 1: return KVR_RES_ERR_SPACE;
    case 2: return KVR_RES_ERR_FILE_OPEN;
    case 3: return KVR_RES_ERR_FILE_READ;
    case 4: return KVR_RES_ERR_END_OF_FILE;
    case 5: return KVR_RES_ERR_FILE_WRITE;
    case 8: return KVR_RES_ERR_SPACE_LEAKING;
    case 9: return KVR_RES_ERR_INVALID_FILE_NAME;
    default: return KVR_RES_ERR_INTERNAL;
  }
}

// The copy belongs to the allocator of env->sys and must be released through it, not with
// std::free.
char *kovrasys_strdup(kvrenvt *env, const char *text) {
  if (!text) return nullptr;
  return sysenv_strdup(env->sys, kSrc, __LINE__, text);
}

KVRrescode_enum kovrasys_putlasterror(kvrtaskt *task, KVRrescode_enum code, const char *text) {
  task->lastcode = code;
  // Success clears the old text along with the code. The zero capacity test also guards the
  // subtraction below, where 0 - 1 would turn into a huge limit for the copy.
  if (code == KVR_RES_OK || task->lastmsgcap == 0) {
    task->lastmsglen = 0;
    if (task->lastmsg) task->lastmsg[0] = '\0';
    return code;
  }
  size_t n = text ? std::strlen(text) : 0;
  // With a capacity of 8, a text of 10 characters keeps 7 plus the terminator, and lastmsglen
  // becomes 8. The stored length counts the terminator, so an error with an empty text has length
  // 1, while a cleared record has 0.
  if (n > task->lastmsgcap - 1) n = task->lastmsgcap - 1;
  if (n > 0) std::memcpy(task->lastmsg, text, n);
  task->lastmsg[n] = '\0';
  task->lastmsglen = n + 1;
  return code;
}

int32_t kovrasys_versionstring(size_t size, char *buffer) {
  if (size > 0)
    std::snprintf(buffer, size, "%d.%d.%d", KOVRASYS_MAJOR, KOVRASYS_MINOR, KOVRASYS_REVISION);
  return 0;
}

kvrenvt *kovrasys_taskenv(const kvrtaskt *task) { return task->env; }
void kovrasys_enableoutput(kvrtaskt *task) { task->outputflag = 1; }
void kovrasys_disableoutput(kvrtaskt *task) { task->outputflag = 0; }
int32_t kovrasys_outputenabled(const kvrtaskt *task) { return task->outputflag; }

// ---------------------------------------------------------------- fatal paths

int32_t kovrasys_stoptask(kvrtaskt *task, const char *file, int32_t line, const char *format,
                          ...) {
  // Room for 2048 characters and the terminator; vsnprintf cuts a longer message.
  char msg[2049];
  va_list args;
  va_start(args, format);
  std::vsnprintf(msg, sizeof msg, format, args);
  va_end(args);
  const char *where = file ? file : "(NULL)";
  // The block goes to standard output and is flushed first, so it is already out before the task's
  // own streams are used.
  std::printf("KOVRA fatal error stoptask\n");
  std::printf("Version : %d.%d.%d\n", KOVRASYS_MAJOR, KOVRASYS_MINOR, KOVRASYS_REVISION);
  std::printf("File    : %s\n", where);
  std::printf("Line    : %d\n", line);
  std::printf("Msg     : %s\n", msg);
  std::fflush(stdout);
  char platform[256] = "";
  sysenv_getplatformname(task->sys, platform);
  KVR_echotask(task, KVR_STREAM_ERR, "\n\nKOVRA fatal error (stoptask)\n");
  KVR_echotask(task, KVR_STREAM_ERR, "Version : %d.%d.%d\n", KOVRASYS_MAJOR, KOVRASYS_MINOR,
               KOVRASYS_REVISION);
  KVR_echotask(task, KVR_STREAM_ERR, "Platform: %s\n", platform);
  KVR_echotask(task, KVR_STREAM_ERR, "File    : %s\n", where);
  KVR_echotask(task, KVR_STREAM_ERR, "Line    : %d\n", line);
  KVR_echotask(task, KVR_STREAM_ERR, "Msg.    : %s\n", msg);
  KVR_echotask(task, KVR_STREAM_ERR, "%s\n", kSupport);
  // The files are unlinked after the block has been echoed and each stream flushed; done earlier,
  // the files would miss the message.
  for (int32_t i = 0; i < MSGSTREAMS_COUNT; ++i) {
    msgstreams_flushtask(task, i);
    KVR_linkfiletotaskstream(task, i, nullptr, 0);
  }
  // The finished message travels as an argument of "%s" and not as the format, so a percent sign
  // in it is not read as a conversion. The original file pointer is passed on, because
  // kovrasys_stopenv makes its own substitution for null.
  return kovrasys_stopenv(task->env, file, line, "%s", msg);
}

int32_t kovrasys_stopenv(kvrenvt *env, const char *file, int32_t line, const char *format, ...) {
  const char *where = file ? file : "";
  // Without a usable environment there are no streams and no exit function to reach, so a short
  // block on standard output and the end of the process are what remains. env is passed by
  // address: everything below works on the environment this call leaves there.
  if (kovraenv_defaultenv(&env) != KVR_RES_OK) {
    std::printf("KOVRA fatal error stopenv\n");
    std::printf("File : %s\n", where);
    std::printf("Line : %d\n", line);
    std::fflush(stdout);
    std::exit(-1);
  }
  char msg[2049];
  va_list args;
  va_start(args, format);
  std::vsnprintf(msg, sizeof msg, format, args);
  va_end(args);
  char platform[256] = "";
  sysenv_getplatformname(env->sys, platform);
  std::printf("KOVRA fatal error stopenv\n");
  std::printf("Version : %d.%d.%d\n", KOVRASYS_MAJOR, KOVRASYS_MINOR, KOVRASYS_REVISION);
  std::printf("Platform: %s\n", platform);
  std::printf("File    : %s\n", where);
  std::printf("Line    : %d\n", line);
  std::printf("Msg     : %s\n", msg);
  std::fflush(stdout);
  KVR_echoenv(env, KVR_STREAM_ERR, "KOVRA fatal error stopenv.\n");
  KVR_echoenv(env, KVR_STREAM_ERR, "Version : %d.%d.%d\n", KOVRASYS_MAJOR, KOVRASYS_MINOR,
              KOVRASYS_REVISION);
  KVR_echoenv(env, KVR_STREAM_ERR, "Platform: %s\n", platform);
  KVR_echoenv(env, KVR_STREAM_ERR, "File    : %s\n", where);
  KVR_echoenv(env, KVR_STREAM_ERR, "Line    : %d\n", line);
  KVR_echoenv(env, KVR_STREAM_ERR, "Msg.    : %s\n", msg);
  KVR_echoenv(env, KVR_STREAM_ERR, "%s\n\n\n", kSupport);
  for (int32_t i = 0; i < MSGSTREAMS_COUNT; ++i)
    KVR_linkfiletoenvstream(env, i, nullptr, 0);
  // The exit function receives the file pointer as the caller gave it, possibly null, and not the
  // substitute in where. If it returns, its answer goes back to the code that raised the error and
  // execution continues there.
  if (env->exitfunc) return env->exitfunc(env->exithandle, file, line, msg);
  std::exit(-1);
}

int32_t kovrasys_taskassert(kvrtaskt *task, const char *file, int32_t line, int32_t condition) {
  if (condition) return 0;
  return kovrasys_stoptask(task, file, line, "%s", "Assertion failed");
}

// ---------------------------------------------------------------- exit function

KVRrescode_enum KVR_putexitfunc(kvrenv_t env, KVRexitfunc exitfunc, void *handle) {
  KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  // A null exitfunc makes kovrasys_stopenv end the process instead. The handle is kept as a bare
  // pointer, so what it points to must live as long as the function may be called.
  env->exitfunc = exitfunc;
  env->exithandle = handle;
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- versions and numbers

KVRrescode_enum KVR_getversion(int32_t *major, int32_t *minor, int32_t *revision) {
  if (major) *major = KOVRASYS_MAJOR;
  if (minor) *minor = KOVRASYS_MINOR;
  if (revision) *revision = KOVRASYS_REVISION;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_checkversion(kvrenv_t, int32_t major, int32_t minor, int32_t revision) {
  const int32_t given[3] = {major, minor, revision};
  const int32_t mine[3] = {KOVRASYS_MAJOR, KOVRASYS_MINOR, KOVRASYS_REVISION};
  // The first part that differs decides. Against mine = {3, 2, 1}, given = {3, 1, 9} stops at the
  // second part with 1 < 2 and answers KVR_RES_ERR_NEWER_DLL; the 9 is not looked at. Only
  // equality in all three parts gives KVR_RES_OK.
  for (int32_t k = 0; k < 3; ++k) {
    if (given[k] > mine[k]) return KVR_RES_ERR_OLDER_DLL;
    if (given[k] < mine[k]) return KVR_RES_ERR_NEWER_DLL;
  }
  return KVR_RES_OK;
}

// The date and time this source was compiled, as "2024-5-23 17:33:21"
// (month and day without leading zeros).
static void compiledat(char *out) {
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char *date = __DATE__;  // "May 23 2024"
  int32_t month = 1;
  // Each name takes three characters of the table. "May" matches at months + 12, where m is 4, so
  // month becomes 5.
  for (int32_t m = 0; m < 12; ++m)
    if (std::strncmp(months + 3 * m, date, 3) == 0) month = m + 1;
  // __DATE__ pads a day below 10 with a space. atoi skips leading blanks and stops at the blank
  // before the year, so " 3" gives 3.
  const int day = std::atoi(date + 4);
  const int year = std::atoi(date + 7);
  // The limit is KVR_MAX_STR_LEN, so the builddate buffer given to KVR_getbuildinfo should have
  // room for that many characters.
  std::snprintf(out, KVR_MAX_STR_LEN, "%d-%d-%d %s", year, static_cast<int>(month), day,
                __TIME__);
}

KVRrescode_enum KVR_getbuildinfo(char *buildstate, char *builddate) {
  if (buildstate) buildstate[0] = '\0';
  if (builddate) compiledat(builddate);
  return KVR_RES_OK;
}

// The test is one-sided: 1e30 and above, positive infinity included, give 1. Negative values give
// 0, and so does a NaN, which compares false.
int32_t KVR_isinfinity(double value) { return value >= 1e30 ? 1 : 0; }

KVRrescode_enum KVR_unittestmain(void) { return KVR_RES_OK; }

// ---------------------------------------------------------------- wide characters

// A size of 0 leaves room for nothing, not even the terminator: nothing is
// written and nothing read.
KVRrescode_enum KVR_utf8towchar(size_t outputsize, size_t *len, size_t *conv, wchar_t *output,
                                const char *input) {
  // The casts between wchar_t and int32_t pointers rely on equal sizes. Where wchar_t has 16 bits,
  // as on Windows, compilation stops here.
  static_assert(sizeof(wchar_t) == sizeof(int32_t));
  uint64_t n = 0, used = 0, bad = 0;
  // A null output is let through whatever outputsize says. Without input, the counts stay 0 and
  // the answer is KVR_RES_OK.
  if (input && !(output && outputsize == 0))
    n = unicodeio_utf8toutf32(input, reinterpret_cast<int32_t *>(output), &used, outputsize,
                              &bad);
  // The counts are delivered before the validity is judged, so a caller that gets
  // KVR_RES_ERR_INVALID_UTF8 has them too.
  if (len) *len = n;
  if (conv) *conv = used;
  return bad ? KVR_RES_ERR_INVALID_UTF8 : KVR_RES_OK;
}

KVRrescode_enum KVR_wchartoutf8(size_t outputsize, size_t *len, size_t *conv, char *output,
                                const wchar_t *input) {
  uint64_t n = 0, used = 0, bad = 0;
  // The same guard as in KVR_utf8towchar; the size assertion there covers this cast as well.
  if (input && !(output && outputsize == 0))
    n = unicodeio_utf32toutf8(reinterpret_cast<const int32_t *>(input), output, &used,
                              outputsize, &bad);
  if (len) *len = n;
  if (conv) *conv = used;
  return bad ? KVR_RES_ERR_INVALID_WCHAR : KVR_RES_OK;
}

// ---------------------------------------------------------------- last error, handler

KVRrescode_enum KVR_getlasterror64(kvrtask_t task, KVRrescode_enum *lastrescode,
                                   int64_t sizelastmsg, int64_t *lastmsglength, char *lastmsg) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (lastrescode) *lastrescode = static_cast<KVRrescode_enum>(task->lastcode);
  // The full recorded length, terminator included, goes out whatever sizelastmsg is. A caller can
  // therefore pass a null lastmsg first, get 4 for "abc", and then provide a buffer of that size.
  if (lastmsglength) *lastmsglength = static_cast<int64_t>(task->lastmsglen);
  if (lastmsg && sizelastmsg > 0) {
    // A cleared record has length 0 and yields an empty string.
    const char *text = task->lastmsglen > 0 && task->lastmsg ? task->lastmsg : "";
    kovrasys_strcpybounded(lastmsg, text, static_cast<size_t>(sizelastmsg));
  }
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getlasterror(kvrtask_t task, KVRrescode_enum *lastrescode,
                                 int32_t sizelastmsg, int32_t *lastmsglength, char *lastmsg) {
  int64_t n = 0;
  KVRrescode_enum r = KVR_getlasterror64(task, lastrescode, sizelastmsg, &n, lastmsg);
  if (r == KVR_RES_OK && lastmsglength) *lastmsglength = static_cast<int32_t>(n);
  return r;
}

KVRrescode_enum KVR_putresponsefunc(kvrtask_t task, KVRresponsefunc responsefunc,
                                    void *handle) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  task->respfunc = responsefunc;
  task->resphandle = handle;
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- status mappings

KVRrescode_enum kovrasys_storerescode(const char *, int32_t, kvrtaskt *task, int32_t status) {
  switch (status) {
    case 0: return KVR_RES_OK;
    case 1: return rescode_report_err_internal(kSrc, __LINE__, task, "append too many rows");
    case 2: return rescode_report_err_internal(kSrc, __LINE__, task, "append too many cols");
    case 3: return rescode_report_err_internal(kSrc, __LINE__, task, "maxsize is too small");
    case 6: return rescode_report_err_space(kSrc, __LINE__, task);
    case 7: return rescode_report_err_negative_surplus(kSrc, __LINE__, task);
    default: return rescode_report_err_unknown(kSrc, __LINE__, task);
  }
}

KVRrescode_enum kovrasys_toint32(kvrtaskt *task, const char *, int32_t, int32_t *out,
                                 int64_t value) {
  // The range is tested before the cast; 3000000000 would otherwise wrap to a different number
  // without notice.
  if (value < INT32_MIN || value > INT32_MAX)
    return rescode_report_err_int64_to_int32_cast(kSrc, __LINE__, task);
  *out = static_cast<int32_t>(value);
  return KVR_RES_OK;
}

KVRrescode_enum kovrasys_checkwhichsol(kvrtaskt *task, int32_t whichsol) {
  // The unsigned cast lets one comparison cover both ends: -1 becomes 4294967295 and is refused
  // just as 3 is.
  if (static_cast<uint32_t>(whichsol) <= 2) return KVR_RES_OK;
  return rescode_report_err_invalid_whichsol(kSrc, __LINE__, task, whichsol);
}

int32_t kovrasys_iserrorcode(int32_t code) { return code >= 1000 && code <= 9998 ? 1 : 0; }

// An unknown status is softened to 0 here and in kovrasys_checksolsta, whereas kovrasys_solstaarg
// treats one as a fatal error.
int32_t kovrasys_checkprosta(int32_t prosta) { return prosta >= 1 && prosta <= 7 ? prosta : 0; }

int32_t kovrasys_checksolsta(int32_t solsta) { return solsta >= 1 && solsta <= 9 ? solsta : 0; }

int32_t kovrasys_prostaarg(int32_t prosta) { return prosta; }

int32_t kovrasys_solstaarg(kvrtaskt *task, int32_t solsta) {
  if (static_cast<uint32_t>(solsta) < 10) return solsta;
  // Control comes back from this call when the environment's exit function returns; the status is
  // then answered as 0.
  kovrasys_stoptask(task, kSrc, __LINE__, " Unhandled solsta: %d\n", solsta);
  return 0;
}

// ---------------------------------------------------------------- accessors

sysenv *kovrasys_tasksysenv(const kvrtaskt *task) { return task->sys; }
bufenv *kovrasys_taskbufenv(const kvrtaskt *task) { return task->buf0; }
bufenv *kovrasys_taskbufenv2(const kvrtaskt *task) { return task->buf1; }
mathenv *kovrasys_taskmathenv(const kvrtaskt *task) { return task->math; }
dtoaenv *kovrasys_taskdtoaenv(const kvrtaskt *task) { return task->dtoa; }
void kovrasys_putusrdata(kvrtaskt *task, void *data) { task->usrdata = data; }
void *kovrasys_getusrdata(const kvrtaskt *task) { return task->usrdata; }
int32_t kovrasys_indexorigin(const kvrtaskt *task) { return task->env->indexorigin; }
// With an origin of 1, index 0 is shown to the user as 1.
int64_t kovrasys_userindex(const kvrtaskt *task, int64_t index) {
  return index + task->env->indexorigin;
}
KVRcallbackfunc kovrasys_getprogressfunc(const kvrtaskt *task) { return task->cbfunc; }
void *kovrasys_getprogresshandle(const kvrtaskt *task) { return task->cbhandle; }

KVRrescode_enum kovrasys_gettime(kvrtaskt *task, double *seconds) {
  // A null task is accepted; the clock is then asked without a system context.
  sysenv_gettime(task ? task->sys : nullptr, seconds);
  return KVR_RES_OK;
}

void kovrasys_strcpybounded(char *dest, const char *text, size_t size) {
  if (size == 0 || !dest) return;
  size_t n = text ? std::strlen(text) : 0;
  // Size 0 has already returned, so size - 1 cannot wrap. With size 4, "abcdef" is stored as "abc"
  // and the terminator.
  if (n > size - 1) n = size - 1;
  if (n > 0) std::memcpy(dest, text, n);
  dest[n] = '\0';
}

// Takes the address of the caller's pointer so that the caller's own variable is cleared and does
// not keep pointing at freed memory.
void kovrasys_taskfree(const char *file, int32_t line, kvrtaskt *task, void **block) {
  sysenv_free(task->sys, file, line, *block);
  *block = nullptr;
}

// ---------------------------------------------------------------- thread pools

KVRrescode_enum kovrasys_makethreadpool(kvrenvt *env, int32_t numthreads, cottont **pool) {
  if (numthreads <= 0) numthreads = sysenv_getnumthreads(env->sys);
  *pool = cotton_create(env->sys, numthreads);
  // On failure *pool holds null, so the caller has no pool to destroy.
  return *pool ? KVR_RES_OK : KVR_RES_ERR_SPACE;
}

void kovrasys_freethreadpool(cottont **pool) { cotton_destroy(pool); }

int32_t kovrasys_threadslots(const kvrtaskt *task) {
  int32_t n = kovraparam_getintvalue(task, KVR_IPAR_NUM_THREADS);
  if (n <= 0) return 2 * sysenv_getnumthreads(task->sys);
  // One thread has to be singled out before the doubling, which would answer 2. A setting of 4
  // gives 8 parts.
  if (n == 1) return 1;
  return 2 * n;
}
