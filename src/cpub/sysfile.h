// Buffered file objects over plain, gzip and zstd files, over the abstract
// readers and writers of the I/O layer, or over caller-supplied functions.
//
// Operations that can fail take a pointer to an int32 status, do nothing while
// it is non-zero and set it on failure, so a sequence of calls needs one test.
#ifndef KOVRA_CPUB_SYSFILE_H
#define KOVRA_CPUB_SYSFILE_H

#include <cstdarg>
#include <cstdint>

struct sysenv;
namespace KVR::IO {
class AbstractReader;
class AbstractWriter;
}  // namespace KVR::IO

enum sysfile_status : int32_t {
  SYSFILE_OK = 0,
  SYSFILE_NOMEM = 1,      // out of memory
  SYSFILE_OPEN = 2,       // cannot open (also: bad read/write flags, null path, directory)
  SYSFILE_READ = 3,       // short read, or the stream failed while reading
  SYSFILE_EOF = 4,        // nothing left to read
  SYSFILE_WRITE = 5,      // write, flush or close failed
  SYSFILE_NOREADFN = 6,   // line read on a file that cannot read
  SYSFILE_NOREWIND = 7,   // rewind on a file that cannot rewind
  SYSFILE_LEAK = 8,       // not produced here
  SYSFILE_BADNAME = 9,    // invalid UTF-8 or unencodable file name
};

enum sysfile_kind : int32_t { SYSFILE_PLAIN = 0, SYSFILE_GZIP = 1, SYSFILE_ZSTD = 2 };

// Stream functions; handle is the underlying stream.
// read: count delivered, 0 at the end of the input, negative on failure.
typedef int64_t (*sysfile_readfn)(void *handle, void *buffer, uint64_t n);
// write: count taken; fewer than n is a failure.
typedef uint64_t (*sysfile_writefn)(void *handle, const void *data, uint64_t n);
// close and flush: 0, or non-zero when data may not have reached the file.
typedef int32_t (*sysfile_closefn)(void *handle);
typedef int32_t (*sysfile_flushfn)(void *handle);
typedef void (*sysfile_rewindfn)(void *handle);

enum : uint64_t {
  SYSFILE_BUFSIZE = 1048576,
  // Bytes after the buffer that a line handed out in place may be read
  // (and its end marked) into; zero after the data.
  SYSFILE_SLACK = 64,
};

struct sysfile_buffer {
  sysfile_readfn read;
  sysfile_writefn write;
  sysfile_closefn close;
  sysfile_flushfn flush;
  sysfile_rewindfn rewind;
  void *handle;
  int32_t text;
  uint64_t capacity;
  uint64_t fill;  // reading: bytes of data holding input; writing: bytes waiting
  uint64_t pos;   // reading: next unread byte
  // A line handed out in place that was cut short ends with a zero byte
  // over the first byte of its rest: that byte, put back by the next read
  // (-1: none).
  int32_t held;
  uint64_t heldpos;
  uint8_t data[SYSFILE_BUFSIZE + SYSFILE_SLACK];
};

struct sysfile {
  sysenv *sys;
  sysfile_buffer *buf;
};

// Opening. kind: 0 plain, 1 gzip (level clamped to 0..9), 2 zstd (level 3).
void sysfile_open(sysenv *sys, const char *path, int32_t text, int32_t read, int32_t write,
                  int32_t append, int32_t kind, int32_t level, sysfile **file,
                  int32_t *status);
// Opens path for writing (truncating), refusing a final symbolic link
// (status 2), as the files of reports that others may read are opened.
void sysfile_opennofollow(sysenv *sys, const char *path, int32_t text, int32_t kind,
                          int32_t level, sysfile **file, int32_t *status);
void sysfile_openw(sysenv *sys, const uint32_t *widepath, int32_t text, int32_t read,
                   int32_t write, int32_t append, int32_t kind, int32_t level, sysfile **file,
                   int32_t *status);
// Opens a descriptor (close-on-exec) for the wide path; -1 on failure, with
// the status set for a bad name or no memory (a failed open sets no status).
int sysfile_openfd(sysenv *sys, const uint32_t *widepath, int32_t read, int32_t write,
                   int32_t append, int32_t *status);
int32_t sysfile_fromwriter(sysenv *sys, KVR::IO::AbstractWriter *writer, sysfile **file);
int32_t sysfile_fromreader(sysenv *sys, KVR::IO::AbstractReader *reader, sysfile **file);
void sysfile_openwriterfn(sysenv *sys, sysfile_writefn writefn, void *handle, int32_t text,
                          sysfile **file, int32_t *status);
void sysfile_openreaderfn(sysenv *sys, sysfile_readfn readfn, void *handle, int32_t text,
                          sysfile **file, int32_t *status);
void sysfile_createfromfuncs(sysenv *sys, void *handle, sysfile_readfn readfn,
                             sysfile_closefn closefn, sysfile **file, int32_t *status);

// Closing and flushing. Both give 0, or 5 when written data may be lost.
int32_t sysfile_flush(sysfile *file);
int32_t sysfile_close(sysfile **file);

// Writing.
void sysfile_writebuffer(sysfile *file, int32_t *status);
void sysfile_write(sysfile *file, const void *data, uint64_t size, uint64_t count,
                   int32_t *status);
int32_t sysfile_putc(sysfile *file, int c);
int32_t sysfile_puts(sysfile *file, const char *text);
int32_t sysfile_writetext(sysfile *file, uint64_t n, const char *text);
void sysfile_newline(sysfile *file, int32_t *status);
void sysfile_puts_e(sysfile *file, const char *text, int32_t *status);
void sysfile_writestr(sysfile *file, const char *text, int32_t *status);
void sysfile_writebytes(sysfile *file, uint64_t n, const void *data, int32_t *status);
int32_t sysfile_printf(sysfile *file, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int32_t sysfile_vprintf(sysfile *file, const char *format, va_list args);

// Reading.
void sysfile_fill(sysfile *file, int32_t *status);
uint64_t sysfile_read(sysfile *file, void *dest, uint64_t n, int32_t *status);
void sysfile_readexact(sysfile *file, void *dest, uint64_t size, uint64_t count,
                       int32_t *status);
void sysfile_readline(sysfile *file, uint64_t n, uint64_t *len, char *buffer, int32_t *status);
void sysfile_getline(sysfile *file, uint64_t n, char *buffer, int32_t *status);
// The next line in place, as sysfile_readline would copy it (at most n - 1
// bytes, cut at the file's capacity too): a pointer into the buffer, the line
// end replaced by a zero byte, *len its length. The caller may change the
// line and its zero byte and read SYSFILE_SLACK bytes past it; all of it
// stays valid until the next read from the file. NULL, with *len 0, when the
// status is or becomes non-zero.
char *sysfile_viewline(sysfile *file, uint64_t n, uint64_t *len, int32_t *status);
// The unread bytes held in the buffer, after first marking the taken bytes of
// the last window read: a pointer to them (SYSFILE_SLACK bytes past them may
// be read), *avail their count. Reads nothing from the stream; a line handed
// out in place must no longer be in use. The caller may cut lines out of the
// taken bytes in place.
char *sysfile_window(sysfile *file, uint64_t taken, uint64_t *avail);
int32_t sysfile_rewind(sysfile *file);

#endif  // KOVRA_CPUB_SYSFILE_H
