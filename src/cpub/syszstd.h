// zstd-compressed stream over a C library FILE (the zstd kind of file object),
// and small console section printers.
#ifndef KOVRA_CPUB_SYSZSTD_H
#define KOVRA_CPUB_SYSZSTD_H

#include <zstd.h>

#include <cstdint>
#include <cstdio>

struct sysenv;

struct syszstd {
  sysenv *sys;
  ZSTD_CStream *cctx;  // write streams only
  ZSTD_DStream *dctx;  // read streams only
  ZSTD_outBuffer out;  // write streams: over outbuf
  ZSTD_inBuffer in;    // write: the caller's data; read: over inbuf
  uint64_t incap;      // read streams
  uint64_t outcap;     // write streams
  uint8_t *inbuf;      // read streams: compressed bytes from the file
  uint8_t *outbuf;     // write streams: compressed bytes for the file
  int32_t level;
  uint64_t written;  // compressed bytes written to the file
  FILE *file;        // owned
  int32_t eof;       // read streams: the file gave nothing more
  // Read streams: whether the decoder may hold more output, and whether a
  // frame is still open (an open frame at the end of the file is a truncation).
  int32_t pending;
  int32_t inframe;
  int32_t failed;  // sticky: a file or codec error happened
};

// Opens a stream over file (owned from here on when a record is returned).
// Write streams clamp the level to 1..ZSTD_maxCLevel(). NULL when out of memory.
syszstd *syszstd_open(sysenv *sys, FILE *file, int32_t level, int32_t read);
// Returns the input bytes consumed: n on success, fewer when the file or the
// compressor failed (the stream then stays failed).
uint64_t syszstd_write(syszstd *rec, const void *data, uint64_t n);
// Pushes everything the compressor holds to the file and flushes it; 0 or -1.
int32_t syszstd_flush(syszstd *rec);
// Ends the frame of a write stream, closes the file and frees the record.
// 0, or -1 when anything failed on the way (null gives 0).
int32_t syszstd_close(syszstd *rec);
// Delivers up to n decoded bytes; 0 at the end; -1 on a decoding or file error
// or when the file ends inside a frame. Decoded bytes are delivered first.
int64_t syszstd_read(syszstd *rec, void *dest, uint64_t n);
// Restarts reading from the start of the file; -1 for a write stream.
int32_t syszstd_rewind(syszstd *rec);

// Console sections; a null file means standard output.
void conprint_begin(FILE *file, const char *name);
void conprint_end(FILE *file, const char *name);
int conprint_fprintf(FILE *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Label printers on standard output; the context is unused (pass null).
void conprint_labelint(void *ctx, int width, const char *label, int valuewidth, int value);
void conprint_int(void *ctx, const char *label, int width, int value);
void conprint_labeldbl(void *ctx, int width, const char *label, int valuewidth, int precision,
                       double value);
void conprint_newline(void *ctx);
void conprint_text(void *ctx, int width, const char *text);
void conprint_str(void *ctx, const char *text);
void conprint_labelstr(void *ctx, int width, const char *label, int valuewidth, const char *text);
void conprint_labelstr2(void *ctx, const char *label, int width, const char *text);

#endif  // KOVRA_CPUB_SYSZSTD_H
