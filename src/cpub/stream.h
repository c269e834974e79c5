// Buffered byte stream over one user function (reading or writing), a growing
// memory buffer that can serve as a stream's write function, and the printer
// that writes text and the extended printf-style formats on a writing stream.
#ifndef KOVRA_CPUB_STREAM_H
#define KOVRA_CPUB_STREAM_H

#include <cstdarg>
#include <cstdint>

struct sysenv;

typedef uint64_t (*stream_readfn)(void *handle, void *buffer, uint64_t n);
typedef uint64_t (*stream_writefn)(void *handle, const void *buffer, uint64_t n);

struct stream {
  void *handle;
  stream_readfn read;    // reading streams: 0 means end of input
  stream_writefn write;  // writing streams: bytes consumed, 0 means failure
  sysenv *sys;
  uint64_t size;  // buffer capacity, fixed
  uint64_t fill;  // bytes held (unsent or valid input)
  uint64_t pos;   // reading: next unread byte
  unsigned char *buffer;
  uint64_t count;  // bytes passed through
  int32_t error;   // sticky write error
};

struct stream_membuf {
  char *data;
  sysenv *sys;
  uint64_t capacity;  // length stays at most capacity - 1
  uint64_t length;
};

// Pending-modifier bits of the format engine.
enum {
  STREAM_FMT_FILLBEFORE = 0x1,
  STREAM_FMT_FILLAFTER = 0x2,
  STREAM_FMT_WIDTH = 0x4,
  STREAM_FMT_JUSTIFY = 0x8,
  STREAM_FMT_PRECISION = 0x10,
  STREAM_FMT_DOUBLE = 0x20,
  STREAM_FMT_DROPZEROEXP = 0x40,
  STREAM_FMT_BASE = 0x80,
  STREAM_FMT_PLUS = 0x100,
};

struct stream_printer {
  struct stream *stream;  // not owned
  sysenv *sys;
  uint32_t options;  // bit 0: flush after every newline
  uint32_t flags;    // STREAM_FMT_... pending for the conversion in progress
  int32_t fillbefore;
  int32_t fillafter;
  int32_t width;
  int32_t justify;
  int32_t precision;
  int32_t expform;
  int32_t base;
};

// Streams.
stream *stream_create(sysenv *sys, uint64_t size, void *handle, stream_readfn read,
                      stream_writefn write);
void stream_destroy(stream *s);
int32_t stream_iswriter(const stream *s);
int32_t stream_isreader(const stream *s);
uint64_t stream_count(const stream *s);
int32_t stream_flush(stream *s);
// Clears the lasting write error: the buffered bytes go out at the next flush.
void stream_clearerror(stream *s);
int32_t stream_putc(stream *s, int32_t byte);
uint64_t stream_write(stream *s, const void *bytes, uint64_t n);
uint64_t stream_puts(stream *s, const char *text);
// Bytes come back as 0..255; -1 is end of input only.
int32_t stream_getc(stream *s);
int32_t stream_peekc(stream *s);
uint64_t stream_read(stream *s, void *dest, uint64_t n);
uint64_t stream_readfull(stream *s, void *dest, uint64_t n);
uint64_t stream_skip(stream *s, uint64_t n);
uint64_t stream_gets(stream *s, char *dest, uint64_t n);
uint64_t stream_copyall(stream *reader, stream *writer);
uint64_t stream_copyn(stream *reader, stream *writer, uint64_t n);

// Memory buffer.
stream_membuf *stream_membufcreate(sysenv *sys, uint64_t capacity);
void stream_membufdestroy(stream_membuf *mb);
void stream_membufwrite(stream_membuf *mb, uint64_t n);
uint64_t stream_membufsink(void *mb, const void *bytes, uint64_t n);
char *stream_membufstr(stream_membuf *mb);
uint64_t stream_membuflen(const stream_membuf *mb);
void stream_membufreset(stream_membuf *mb);

// Printer: plain output.
stream_printer *stream_printercreate(sysenv *sys, stream *s);
void stream_printerdestroy(stream_printer *p);
uint32_t stream_printersetlineflush(stream_printer *p, int32_t on);
uint64_t stream_printercount(const stream_printer *p);
int32_t stream_printerputcode(stream_printer *p, int32_t code);
int32_t stream_printernewline(stream_printer *p);
int32_t stream_printerputs(stream_printer *p, const char *text);

// Extended format engine. Results: 0 success, -1 a byte could not be stored or
// a modifier value is invalid, -2 malformed format or unmeasurable text.
int32_t stream_vprintf(stream_printer *p, const char *format, va_list args);
int32_t stream_printf(stream_printer *p, const char *format, ...);
int32_t stream_printerfmtu32(stream_printer *p, uint32_t magnitude, int32_t sign);
int32_t stream_printerfmtu64(stream_printer *p, uint64_t magnitude, int32_t sign);
int32_t stream_printerputi32(stream_printer *p, int32_t value);
int32_t stream_printerputu32(stream_printer *p, uint32_t value);
int32_t stream_printerputlong(stream_printer *p, int64_t value);
int32_t stream_printerputllong(stream_printer *p, int64_t value);
int32_t stream_printerputulong(stream_printer *p, uint64_t value);
int32_t stream_printerputullong(stream_printer *p, uint64_t value);
int32_t stream_printerputunsupported(stream_printer *p);
int32_t stream_printerfmtdouble(stream_printer *p, double value);
int32_t stream_printerfmtptr(stream_printer *p, const void *ptr);
int32_t stream_printerfmts(stream_printer *p, const char *text);
int32_t stream_printerputws(stream_printer *p, const int32_t *codes);

#endif  // KOVRA_CPUB_STREAM_H
