#include "api/msgstreams.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "api/kovra.h"
#include "api/kovraio.h"
#include "cpub/cstr.h"
#include "cpub/stream.h"
#include "cpub/sysenv.h"
#include "cpub/sysfile.h"

// ---------------------------------------------------------------- delivery

int32_t msgstream_hassink(const msgstream *s) { return s->file != nullptr || s->userfunc; }

uint64_t msgstream_sinkwrite(void *handle, const void *data, uint64_t n) {
  auto *s = static_cast<msgstream *>(handle);
  const auto *bytes = static_cast<const unsigned char *>(data);
  uint64_t answer = n;
  if (s->file) {
    int32_t status = 0;
    sysfile_write(s->file, bytes, 1, n, &status);
    if (status == 0) status = sysfile_flush(s->file);
    if (status != 0) answer = 0;
  }
  if (s->userfunc && n > 0) {
    // Pieces of at most 512 bytes; a cut between two pieces never falls inside
    // a UTF-8 sequence (unless that would leave an empty piece).
    char piece[MSGSTREAM_PIECE + 1];
    uint64_t pos = 0;
    while (pos < n) {
      uint64_t len = n - pos;
      if (len > MSGSTREAM_PIECE) {
        len = MSGSTREAM_PIECE;
        while (len > 0 && (bytes[pos + len] & 0xC0) == 0x80) --len;
        if (len == 0) len = MSGSTREAM_PIECE;
      }
      std::memcpy(piece, bytes + pos, len);
      piece[len] = '\0';
      s->userfunc(s->userhandle, piece);
      pos += len;
    }
  }
  return answer;
}

// ---------------------------------------------------------------- set

int32_t msgstreams_init(sysenv *sys, msgstreams *set, const char *name) {
  for (auto &s : set->streams) s = msgstream{};
  cstr_copybounded(sizeof set->name, set->name, name);
  set->sys = sys;
  if (!sys) return 0;
  for (auto &s : set->streams) {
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

void msgstreams_destroy(msgstreams *set) {
  for (auto &s : set->streams) {
    if (s.bytes && s.printer) {
      stream_flush(s.bytes);
      if (s.file) sysfile_flush(s.file);
    }
    if (s.printer) stream_printerdestroy(s.printer);
    if (s.bytes) stream_destroy(s.bytes);
    s.printer = nullptr;
    s.bytes = nullptr;
  }
  set->sys = nullptr;
}

// ---------------------------------------------------------------- writing

int32_t msgstreams_write(msgstreams *set, int32_t i, const char *text) {
  if (set->streams[i].printer) stream_printerputs(set->streams[i].printer, text);
  if (i != KVR_STREAM_LOG && set->streams[KVR_STREAM_LOG].printer)
    stream_printerputs(set->streams[KVR_STREAM_LOG].printer, text);
  return 0;
}

static bool anysink(const msgstreams *set, int32_t i) {
  return msgstream_hassink(&set->streams[i]) ||
         msgstream_hassink(&set->streams[KVR_STREAM_LOG]);
}

int32_t msgstreams_vprintftask(kvrtaskt *task, int32_t i, const char *format, va_list args,
                               va_list argscopy) {
  msgstreams *set = &task->streams;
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
  if (!anysink(set, i)) return 0;
  char text[4048];
  std::vsnprintf(text, sizeof text, format, args);
  return msgstreams_write(set, i, text);
}

static bool badindex(int32_t i) { return static_cast<uint32_t>(i) >= MSGSTREAMS_COUNT; }

int32_t msgstreams_vechoenv(kvrenvt *env, int32_t i, const char *format, va_list args) {
  if (badindex(i)) return KVR_RES_ERR_INVALID_STREAM;
  return echo(&env->streams, i, format, args);
}

int32_t msgstreams_vechotask(kvrtaskt *task, int32_t i, const char *format, va_list args) {
  return echo(&task->streams, i, format, args);
}

KVRrescode_enum KVR_echoenv(kvrenv_t env, int32_t whichstream, const char *format, ...) {
  KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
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
  msgstream &s = set->streams[i];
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
  if (!localtime_r(&now, &parts) || !asctime_r(&parts, buffer)) std::strcpy(buffer, "?\n");
}

void msgstreams_linkfile(msgstreams *set, int32_t i, sysfile *file, int32_t append) {
  msgstream &s = set->streams[i];
  char now[64];
  if (s.file) {
    if (!append) {
      asctimenow(now);
      sysfile_printf(s.file, "\nFile closed: %s\n", now);
    }
    sysfile_close(&s.file);
  }
  if (file) {
    s.file = file;
    asctimenow(now);
    if (char *nl = std::strchr(now, '\n')) *nl = '\0';
    sysfile_printf(file, append ? "\nFile reopened at %s" : "\nFile opened at %s", now);
    if (set->name[0] != '\0') sysfile_printf(file, " by %s", set->name);
    sysfile_printf(file, ".\n");
    sysfile_flush(file);
  }
}

void msgstreams_linkfunc(msgstreams *set, int32_t i, void *handle, KVRstreamfunc func) {
  msgstream &s = set->streams[i];
  if (s.userfunc) {
    if (s.bytes) stream_flush(s.bytes);
    if (s.file) sysfile_flush(s.file);
  }
  s.userhandle = handle;
  s.userfunc = func;
}

KVRrescode_enum KVR_linkfiletoenvstream(kvrenv_t env, int32_t whichstream,
                                        const char *filename, int32_t append) {
  if (badindex(whichstream)) return KVR_RES_ERR_INVALID_STREAM;
  KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  sysfile *file = nullptr;
  if (filename) {
    r = kovraio_openfileenv(env, filename, 0, 1, append, 0, &file);
    if (r != KVR_RES_OK) return r;
  }
  msgstreams_linkfile(&env->streams, whichstream, file, append);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_linkfiletotaskstream(kvrtask_t task, int32_t whichstream,
                                         const char *filename, int32_t append) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (badindex(whichstream)) return KVR_RES_ERR_INVALID_STREAM;
  sysfile *file = nullptr;
  if (filename) {
    KVRrescode_enum r = kovraio_openfile(task, filename, 1, append, 0, &file);
    if (r != KVR_RES_OK) return r;
  }
  msgstreams_linkfile(&task->streams, whichstream, file, append);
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
  return KVR_linkfunctoenvstream(env, whichstream, nullptr, nullptr);
}

KVRrescode_enum KVR_linkfunctotaskstream(kvrtask_t task, int32_t whichstream,
                                         void *handle, KVRstreamfunc func) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (badindex(whichstream)) return KVR_RES_ERR_INVALID_STREAM;
  msgstreams_linkfunc(&task->streams, whichstream, handle, func);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_unlinkfuncfromtaskstream(kvrtask_t task, int32_t whichstream) {
  return KVR_linkfunctotaskstream(task, whichstream, nullptr, nullptr);
}
