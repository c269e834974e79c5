// Message streams: the four streams (log, message, error, warning) of an
// environment or a task. Each stream buffers 1024 bytes and delivers complete
// lines, full buffers and flushes to its linked file and to the host's stream
// function. Text on streams 1 to 3 is copied to the log stream 0.
//
// Several host threads may use one environment's (or task's) streams at once:
// each stream has a lock taken around buffering, flushing and linking, and one
// write (an echo, a report line, a formatted log line) holds the locks of its
// stream and of the log stream while it runs, so its text arrives whole. The
// locks are recursive, so a stream function that writes to the streams again on
// its own thread does not deadlock; the log stream's lock is always taken last.
#ifndef KOVRA_API_MSGSTREAMS_H
#define KOVRA_API_MSGSTREAMS_H

#include <pthread.h>

#include <cstdarg>
#include <cstdint>

#include <kovra.h>

struct sysenv;
struct sysfile;
struct stream;
struct stream_printer;
struct kvrenvt;
struct kvrtaskt;

enum { MSGSTREAMS_COUNT = 4, MSGSTREAM_BUFSIZE = 1024, MSGSTREAM_PIECE = 512 };

// Device and inode of a linked file, to know a relink to the same file.
struct msgstream_fileid {
  uint64_t dev;
  uint64_t ino;
  int32_t known;
};

struct msgstream {
  // The sink: what msgstream_sinkwrite delivers to. Kept first, as a unit.
  sysfile *file;
  void *userhandle;
  KVRstreamfunc userfunc;
  struct stream *bytes;
  stream_printer *printer;
  pthread_mutex_t lock;  // recursive; valid while the set's haslocks is set
  msgstream_fileid fileid;  // of the linked file, when it was opened by name
};

struct msgstreams {
  sysenv *sys;  // NULL after destruction
  char name[1024];
  msgstream streams[MSGSTREAMS_COUNT];
  int32_t haslocks;
};

// Builds the set; 1 when a byte stream or printer cannot be made (the set is
// then destroyed again), else 0. A NULL system context leaves it without streams.
int32_t msgstreams_init(sysenv *sys, msgstreams *set, const char *name);
int32_t msgstreams_initenv(kvrenvt *env, const char *name);
int32_t msgstreams_inittask(kvrtaskt *task, const char *name);
// Flushes and frees the byte streams and printers; linked files stay open.
void msgstreams_destroy(msgstreams *set);

// Writes text to stream i (0..3, the caller checks) and, for i > 0, to the log stream.
int32_t msgstreams_write(msgstreams *set, int32_t i, const char *text);
// The same for n texts written as one (no other writer comes between them).
int32_t msgstreams_writeparts(msgstreams *set, int32_t i, const char *const *parts, int32_t n);
// Formats with the library's own printf engine into stream i and the log stream.
int32_t msgstreams_printftask(kvrtaskt *task, int32_t i, const char *format, ...);
int32_t msgstreams_vprintftask(kvrtaskt *task, int32_t i, const char *format, va_list args,
                               va_list argscopy);
// KVR_echoenv and KVR_echotask with an argument list (POSIX printf, cut at 4047 bytes).
int32_t msgstreams_vechoenv(kvrenvt *env, int32_t i, const char *format, va_list args);
int32_t msgstreams_vechotask(kvrtaskt *task, int32_t i, const char *format, va_list args);

int32_t msgstreams_flushenv(kvrenvt *env, int32_t i);
int32_t msgstreams_flushtask(kvrtaskt *task, int32_t i);

// Replaces the linked file (closing notice to the old, opening notice to the new).
// A stream whose delivery had failed delivers again after any link.
void msgstreams_linkfile(msgstreams *set, int32_t i, sysfile *file, int32_t append);
// Replaces the user function after delivering what is pending to the old one.
void msgstreams_linkfunc(msgstreams *set, int32_t i, void *handle, KVRstreamfunc func);

// Write function of the byte streams: the stream record is the handle.
uint64_t msgstream_sinkwrite(void *handle, const void *bytes, uint64_t n);
int32_t msgstream_hassink(const msgstream *s);

#endif  // KOVRA_API_MSGSTREAMS_H
