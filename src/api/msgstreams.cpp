/*
 * Carries message text from the numbered streams of an environment or a task to the file and the
 * user function linked to them. Text enters through a stream's printer, gathers in its byte buffer
 * and is handed on by msgstream_sinkwrite; text for a stream other than the log is printed to the
 * log stream as well. Environment and task hold the same kind of set, so the entry points check
 * their arguments and then share one implementation. Once a set is initialised with a sysenv,
 * writing, flushing and relinking run under per-stream mutexes, the log's taken last. Functions
 * with "locked" in their names rely on the caller holding those mutexes.
 */
#include "api/msgstreams.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "api/kovra.h"
#include "api/kovraio.h"
#include "api/rescode.h"
#include "cpub/cstr.h"
#include "cpub/stream.h"
#include "cpub/sysenv.h"
#include "cpub/sysfile.h"

static const char *const kSrc = "src/api/msgstreams";

// ---------------------------------------------------------------- delivery

int32_t msgstream_hassink(const msgstream *s) { return s->file != nullptr || s->userfunc; }

// The delivery callback of the byte buffer; handle is the msgstream given to stream_create. The
// answer is n on success and 0 when the file write or flush failed. A file failure does not stop
// the user function from getting the text, and the function has no way to report a failure of its
// own.
uint64_t msgstream_sinkwrite(void *handle, const void *data, uint64_t n) {
  auto *s = static_cast<msgstream *>(handle);
  const auto *bytes = static_cast<const unsigned char *>(data);
  uint64_t answer = n;
  if (s->file) {
    int32_t status = 0;
    sysfile_write(s->file, bytes, 1, n, &status);
    // The flush runs only after a good write, so status keeps the first error.
    if (status == 0) status = sysfile_flush(s->file);
    if (status != 0) answer = 0;
  }
  if (s->userfunc && n > 0) {
    // Pieces of at most 512 bytes; a cut between two pieces never falls inside
    // a UTF-8 sequence (unless that would leave an empty piece).
    char piece[MSGSTREAM_PIECE + 1];
    uint64_t pos = 0;
    while (pos < n) {
      // With n = 1200 and plain ASCII the pieces are 512, 512 and 176 bytes. If a two-byte
      // character starts at offset 511, the byte at offset 512 is a continuation byte, so len
      // drops to 511 and the character opens the next piece.
      uint64_t len = n - pos;
      if (len > MSGSTREAM_PIECE) {
        len = MSGSTREAM_PIECE;
        while (len > 0 && (bytes[pos + len] & 0xC0) == 0x80) --len;
        // Without this, 512 continuation bytes in a row would give a length of zero and the loop
        // would not advance.
        if (len == 0) len = MSGSTREAM_PIECE;
      }
      std::memcpy(piece, bytes + pos, len);
      // The user function gets no length, so the piece must end in a zero byte; the array has one
      // spare byte for it.
      piece[len] = '\0';
      s->userfunc(s->userhandle, piece);
      pos += len;
    }
  }
  return answer;
}

// ---------------------------------------------------------------- set

// ---------------------------------------------------------------- locks

namespace {

// Holds the lock of one stream for a scope (nothing when the set has none).
class StreamLock {
 public:
  // The mutex pointer is fixed here, so the destructor unlocks exactly what was locked even if
  // haslocks changes in between.
  StreamLock(msgstreams *set, int32_t i)
      : lock_(set->haslocks ? &set->streams[i].lock : nullptr) {
    if (lock_) pthread_mutex_lock(lock_);
  }
  ~StreamLock() {
    if (lock_) pthread_mutex_unlock(lock_);
  }
  // A copy would unlock the same mutex a second time.
  StreamLock(const StreamLock &) = delete;
  StreamLock &operator=(const StreamLock &) = delete;

 private:
  pthread_mutex_t *lock_;
};

// Holds stream i's lock and then the log stream's: the order every writer keeps.
struct WriteLock {
  // Members are built in declaration order, so own is locked before log and released after it. As
  // the log's mutex comes last for writers, two threads writing to different streams cannot wait
  // on each other in a circle.
  WriteLock(msgstreams *set, int32_t i) : own(set, i), log(set, KVR_STREAM_LOG) {}
  StreamLock own, log;
};

bool initlocks(msgstreams *set) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  // WriteLock on the log stream itself locks one mutex twice from the same thread, which would
  // hang if the mutex were not recursive.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  // Counts the mutexes that exist. If creating number 3 fails, the loop at the end destroys 2, 1
  // and 0, and the set is left without locks.
  int32_t made = 0;
  for (; made < MSGSTREAMS_COUNT; ++made)
    if (pthread_mutex_init(&set->streams[made].lock, &attr) != 0) break;
  pthread_mutexattr_destroy(&attr);
  if (made == MSGSTREAMS_COUNT) return true;
  while (made > 0) pthread_mutex_destroy(&set->streams[--made].lock);
  return false;
}

}  // namespace

// Returns 0 on success and 1 on failure. The fields are cleared first so that msgstreams_destroy
// can run on a half-built set. With a null sys the call succeeds but makes no buffers, printers or
// locks, and text written to such a set is dropped.
int32_t msgstreams_init(sysenv *sys, msgstreams *set, const char *name) {
  for (auto &s : set->streams) {
    s.file = nullptr;
    s.userhandle = nullptr;
    s.userfunc = nullptr;
    s.bytes = nullptr;
    s.printer = nullptr;
    s.fileid = msgstream_fileid{};
  }
  set->haslocks = 0;
  cstr_copybounded(sizeof set->name, set->name, name);
  set->sys = sys;
  if (!sys) return 0;
  if (!initlocks(set)) {
    set->sys = nullptr;
    return 1;
  }
  // Set only once all mutexes exist, because StreamLock and msgstreams_destroy trust this flag.
  set->haslocks = 1;
  for (auto &s : set->streams) {
    // The buffer is given the address of the array element as its handle, so the set must stay in
    // place for as long as its buffers exist.
    s.bytes = stream_create(sys, MSGSTREAM_BUFSIZE, &s, nullptr, msgstream_sinkwrite);
    if (s.bytes) s.printer = stream_printercreate(sys, s.bytes);
    if (!s.bytes || !s.printer) {
      msgstreams_destroy(set);
      return 1;
    }
    stream_printersetlineflush(s.printer, 1);
  }
  return 0;
}

int32_t msgstreams_initenv(kvrenvt *env, const char *name) {
  return msgstreams_init(env->sys, &env->streams, name);
}

int32_t msgstreams_inittask(kvrtaskt *task, const char *name) {
  return msgstreams_init(task->sys, &task->streams, name);
}

// Pending text is flushed while the sinks are still linked, then the printer goes before the
// buffer it was created on. Afterwards the pointers are null, so a second call finds nothing to
// release.
void msgstreams_destroy(msgstreams *set) {
  for (int32_t i = 0; i < MSGSTREAMS_COUNT; ++i) {
    StreamLock hold(set, i);
    msgstream &s = set->streams[i];
    if (s.bytes && s.printer) {
      stream_flush(s.bytes);
      if (s.file) sysfile_flush(s.file);
    }
    if (s.printer) stream_printerdestroy(s.printer);
    if (s.bytes) stream_destroy(s.bytes);
    s.printer = nullptr;
    s.bytes = nullptr;
  }
  // The mutexes are destroyed only after the loop, when the StreamLock of the last pass has let
  // go.
  if (set->haslocks) {
    set->haslocks = 0;
    for (auto &s : set->streams) pthread_mutex_destroy(&s.lock);
  }
  set->sys = nullptr;
}

// ---------------------------------------------------------------- writing

// Writes under the caller's WriteLock.
static void writelocked(msgstreams *set, int32_t i, const char *const *parts, int32_t n) {
  for (int32_t k = 0; k < n; ++k)
    if (set->streams[i].printer) stream_printerputs(set->streams[i].printer, parts[k]);
  // The log gets its own copy after the stream has all parts; text addressed to the log stops
  // here, or it would appear there twice.
  if (i == KVR_STREAM_LOG || !set->streams[KVR_STREAM_LOG].printer) return;
  for (int32_t k = 0; k < n; ++k)
    stream_printerputs(set->streams[KVR_STREAM_LOG].printer, parts[k]);
}

// Both locks are held across all parts, so a message made of several pieces is not mixed with text
// from other threads.
int32_t msgstreams_writeparts(msgstreams *set, int32_t i, const char *const *parts, int32_t n) {
  WriteLock hold(set, i);
  writelocked(set, i, parts, n);
  return 0;
}

int32_t msgstreams_write(msgstreams *set, int32_t i, const char *text) {
  return msgstreams_writeparts(set, i, &text, 1);
}

// Lets callers skip formatting when nobody listens. The log counts too, since it receives a copy
// of what goes to stream i.
static bool anysink(const msgstreams *set, int32_t i) {
  return msgstream_hassink(&set->streams[i]) ||
         msgstream_hassink(&set->streams[KVR_STREAM_LOG]);
}

// Formatting uses up a va_list, so the log's copy needs a second one. The caller makes both and
// ends both, as msgstreams_printftask does; i must already be a valid index.
int32_t msgstreams_vprintftask(kvrtaskt *task, int32_t i, const char *format, va_list args,
                               va_list argscopy) {
  msgstreams *set = &task->streams;
  WriteLock hold(set, i);
  if (!anysink(set, i)) return 0;
  if (set->streams[i].printer) stream_vprintf(set->streams[i].printer, format, args);
  if (i != KVR_STREAM_LOG && set->streams[KVR_STREAM_LOG].printer)
    stream_vprintf(set->streams[KVR_STREAM_LOG].printer, format, argscopy);
  return 0;
}

int32_t msgstreams_printftask(kvrtaskt *task, int32_t i, const char *format, ...) {
  va_list args, argscopy;
  va_start(args, format);
  va_copy(argscopy, args);
  int32_t r = msgstreams_vprintftask(task, i, format, args, argscopy);
  va_end(argscopy);
  va_end(args);
  return r;
}

// Echoed text: POSIX printf, cut at 4047 bytes.
static int32_t echo(msgstreams *set, int32_t i, const char *format, va_list args) {
  WriteLock hold(set, i);
  if (!anysink(set, i)) return 0;
  char text[4048];
  // Formatted once into a local buffer, so a single va_list serves both the stream and the log.
  std::vsnprintf(text, sizeof text, format, args);
  const char *parts[] = {text};
  writelocked(set, i, parts, 1);
  return 0;
}

// The cast turns a negative index into a large one, -1 into 4294967295, so one comparison rejects
// both ends.
static bool badindex(int32_t i) { return static_cast<uint32_t>(i) >= MSGSTREAMS_COUNT; }

int32_t msgstreams_vechoenv(kvrenvt *env, int32_t i, const char *format, va_list args) {
  if (badindex(i)) return KVR_RES_ERR_INVALID_STREAM;
  return echo(&env->streams, i, format, args);
}

// Does not check the index, unlike the environment variant; KVR_echotask has done so before
// calling.
int32_t msgstreams_vechotask(kvrtaskt *task, int32_t i, const char *format, va_list args) {
  return echo(&task->streams, i, format, args);
}

KVRrescode_enum KVR_echoenv(kvrenv_t env, int32_t whichstream, const char *format, ...) {
  KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  if (badindex(whichstream)) return KVR_RES_ERR_INVALID_STREAM;
  if (!format) return KVR_RES_ERR_NULL_POINTER;
  va_list args;
  va_start(args, format);
  int32_t e = msgstreams_vechoenv(env, whichstream, format, args);
  va_end(args);
  return static_cast<KVRrescode_enum>(e);
}

KVRrescode_enum KVR_echotask(kvrtask_t task, int32_t whichstream, const char *format,
                             ...) {
  if (badindex(whichstream)) return KVR_RES_ERR_INVALID_STREAM;
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!format) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "format");
  // Tested after the arguments, so a bad index or a null format is reported even when output is
  // switched off.
  if (!task->outputflag) return KVR_RES_OK;
  va_list args;
  va_start(args, format);
  int32_t e = msgstreams_vechotask(task, whichstream, format, args);
  va_end(args);
  return static_cast<KVRrescode_enum>(e);
}

// ---------------------------------------------------------------- flushing

static int32_t flush(msgstreams *set, int32_t i) {
  if (badindex(i)) return KVR_RES_ERR_INVALID_STREAM;
  StreamLock hold(set, i);
  msgstream &s = set->streams[i];
  // The buffer goes first, because flushing it is what hands its text to the file.
  if (s.bytes) stream_flush(s.bytes);
  if (s.file) sysfile_flush(s.file);
  return 0;
}

int32_t msgstreams_flushenv(kvrenvt *env, int32_t i) { return flush(&env->streams, i); }
int32_t msgstreams_flushtask(kvrtaskt *task, int32_t i) { return flush(&task->streams, i); }

// ---------------------------------------------------------------- links

// The local time in asctime form ("Thu Dec 17 08:55:03 2026\n").
static void asctimenow(char *buffer) {
  std::time_t now = std::time(nullptr);
  struct tm parts;
  // The fallback also ends in a newline, like asctime's text, so callers can treat both alike. The
  // buffer must hold at least the 26 bytes asctime_r writes.
  if (!localtime_r(&now, &parts) || !asctime_r(&parts, buffer)) std::strcpy(buffer, "?\n");
}

// Under the stream's lock.
static void linkfilelocked(msgstreams *set, int32_t i, sysfile *file, int32_t append) {
  msgstream &s = set->streams[i];
  char now[64];
  if (s.file) {
    if (!append) {
      asctimenow(now);
      sysfile_printf(s.file, "\nFile closed: %s\n", now);
    }
    sysfile_close(&s.file);
  }
  // The identity belongs to the old file. It stays unknown unless linkopened fills it in, and
  // closeiflinked passes over a link without one.
  s.fileid = msgstream_fileid{};
  if (file) {
    s.file = file;
    asctimenow(now);
    // The newline is cut because the set's name and a full stop follow on the same line, as in
    // "File opened at <time> by main."
    if (char *nl = std::strchr(now, '\n')) *nl = '\0';
    sysfile_printf(file, append ? "\nFile reopened at %s" : "\nFile opened at %s", now);
    if (set->name[0] != '\0') sysfile_printf(file, " by %s", set->name);
    sysfile_printf(file, ".\n");
    sysfile_flush(file);
  }
  // A new sink is a new chance: a stream whose delivery had failed delivers again.
  if (s.bytes) stream_clearerror(s.bytes);
}

void msgstreams_linkfile(msgstreams *set, int32_t i, sysfile *file, int32_t append) {
  StreamLock hold(set, i);
  linkfilelocked(set, i, file, append);
}

void msgstreams_linkfunc(msgstreams *set, int32_t i, void *handle, KVRstreamfunc func) {
  StreamLock hold(set, i);
  msgstream &s = set->streams[i];
  // Pending text is flushed while the old function is still in place, so it reaches the function
  // it was written for.
  if (s.userfunc) {
    if (s.bytes) stream_flush(s.bytes);
    if (s.file) sysfile_flush(s.file);
  }
  s.userhandle = handle;
  s.userfunc = func;
  if (s.bytes) stream_clearerror(s.bytes);
}

static msgstream_fileid fileidof(const char *name) {
  struct stat st;
  // stat follows symbolic links, so two different names for one file give the same device and
  // inode. A null name or a file that does not exist gives an unknown identity.
  if (!name || ::stat(name, &st) != 0) return msgstream_fileid{};
  return msgstream_fileid{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), 1};
}

// Before a file is opened by name for stream i: when it is the file already
// linked, that link is closed first (its pending text delivered), so the old
// and the new handle never write to one file and no text is lost.
static void closeiflinked(msgstreams *set, int32_t i, const char *name, int32_t append) {
  StreamLock hold(set, i);
  msgstream &s = set->streams[i];
  if (!s.file || !s.fileid.known) return;
  msgstream_fileid id = fileidof(name);
  if (!id.known || id.dev != s.fileid.dev || id.ino != s.fileid.ino) return;
  if (s.bytes) {
    // Cleared before the flush, so text held back by an earlier failed delivery gets one more try
    // before the file is closed.
    stream_clearerror(s.bytes);
    stream_flush(s.bytes);
  }
  linkfilelocked(set, i, nullptr, append);
}

static void linkopened(msgstreams *set, int32_t i, sysfile *file, const char *name,
                       int32_t append) {
  StreamLock hold(set, i);
  linkfilelocked(set, i, file, append);
  // Looked up after the open, since a file the open has just created could not have been found
  // before.
  if (file) set->streams[i].fileid = fileidof(name);
}

KVRrescode_enum KVR_linkfiletoenvstream(kvrenv_t env, int32_t whichstream, const char *filename,
                                        int32_t append) {
  if (badindex(whichstream)) return KVR_RES_ERR_INVALID_STREAM;
  KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  sysfile *file = nullptr;
  if (filename) {
    closeiflinked(&env->streams, whichstream, filename, append);
    // If the open fails, linkopened is not reached, so a link to a different file stays as it was.
    // A null filename skips the open and merely unlinks.
    r = kovraio_openfileenv(env, filename, 0, 1, append, 0, &file);
    if (r != KVR_RES_OK) return r;
  }
  linkopened(&env->streams, whichstream, file, filename, append);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_linkfiletotaskstream(kvrtask_t task, int32_t whichstream,
                                         const char *filename, int32_t append) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (badindex(whichstream)) return KVR_RES_ERR_INVALID_STREAM;
  sysfile *file = nullptr;
  if (filename) {
    closeiflinked(&task->streams, whichstream, filename, append);
    KVRrescode_enum r = kovraio_openfile(task, filename, 1, append, 0, &file);
    if (r != KVR_RES_OK) return r;
  }
  linkopened(&task->streams, whichstream, file, filename, append);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_linkfunctoenvstream(kvrenv_t env, int32_t whichstream, void *handle,
                                        KVRstreamfunc func) {
  KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  if (badindex(whichstream)) return KVR_RES_ERR_INVALID_STREAM;
  msgstreams_linkfunc(&env->streams, whichstream, handle, func);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_unlinkfuncfromenvstream(kvrenv_t env, int32_t whichstream) {
  // Unlinking is linking a null function, so text still pending goes to the old function first.
  return KVR_linkfunctoenvstream(env, whichstream, nullptr, nullptr);
}

KVRrescode_enum KVR_linkfunctotaskstream(kvrtask_t task, int32_t whichstream, void *handle,
                                         KVRstreamfunc func) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (badindex(whichstream)) return KVR_RES_ERR_INVALID_STREAM;
  msgstreams_linkfunc(&task->streams, whichstream, handle, func);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_unlinkfuncfromtaskstream(kvrtask_t task, int32_t whichstream) {
  return KVR_linkfunctotaskstream(task, whichstream, nullptr, nullptr);
}
