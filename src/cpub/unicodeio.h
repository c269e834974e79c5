// UTF-8 <-> 32-bit code points: string conversions, a buffered stream over a
// callback record, a string decoder and a byte-at-a-time encoder. The encoder
// writes the original form with sequences of up to six bytes (values below
// 2^31). The decoders take strict UTF-8 only: a sequence is walked by the
// length its lead byte announces (up to six bytes), and one that does not
// hold a Unicode scalar value in its shortest form (an overlong form, a
// surrogate, a value above U+10FFFF, any 5- or 6-byte form) is invalid.
#ifndef KOVRA_CPUB_UNICODEIO_H
#define KOVRA_CPUB_UNICODEIO_H

#include <cstdint>

struct sysenv;
struct ioutils_callbacks;

enum {
  UTF8STATE_OK = 0,
  UTF8STATE_EOF = 1,
  UTF8STATE_ERR_IO = 2,
  UTF8STATE_ERR_UTF8 = 3,
  UTF8STATE_ERR_PREMATURE_END = 4,
  UTF8STATE_ERR_ILLEGAL_UNICODE = 5,
};

enum { UNICODEIO_BUFSIZE = 4096 };

struct unicodeio_stream {
  ioutils_callbacks *callbacks;  // not owned
  sysenv *sys;
  uint64_t incap;
  uint64_t fill;
  uint64_t pos;
  unsigned char *inbuf;
  uint64_t outcap;
  unsigned char *outbuf;
  int32_t state;
};

struct unicodeio_decoder {
  const char *text;  // not owned
  uint64_t pos;
  sysenv *sys;
};

struct unicodeio_encoder {
  const int32_t *items;  // zero-terminated, not owned
  uint64_t index;
  unsigned char pending[6];  // continuation bytes of the current sequence, from the end
  int32_t next;              // index of the next pending byte, 6 when none
  sysenv *sys;
};

// Lengths.
int32_t unicodeio_seqlen(unsigned char b);
int32_t unicodeio_enclen(int32_t c);
int32_t unicodeio_isseq(const char *p);
// True when value, decoded from a sequence of len bytes (2 to 6), is a Unicode
// scalar value written in its shortest form.
bool unicodeio_isstrict(uint32_t value, int32_t len);

// String conversions. dest may be NULL (count only); consumed and invalid may be NULL.
uint64_t unicodeio_utf8toutf32(const char *src, int32_t *dest, uint64_t *consumed,
                               uint64_t capacity, uint64_t *invalid);
uint64_t unicodeio_utf32toutf8(const int32_t *src, char *dest, uint64_t *consumed,
                               uint64_t capacity, uint64_t *invalid);

// Stream over a callback record.
unicodeio_stream *unicodeio_create(sysenv *sys, ioutils_callbacks *callbacks);
void unicodeio_destroy(unicodeio_stream *stream);
uint64_t unicodeio_read(unicodeio_stream *stream, int32_t *dest, uint64_t n);
uint64_t unicodeio_write(unicodeio_stream *stream, const int32_t *src, uint64_t n);
int32_t unicodeio_ateof(unicodeio_stream *stream);
int32_t unicodeio_recover(unicodeio_stream *stream);
const char *unicodeio_statename(const unicodeio_stream *stream);
// The state code of a stream (UTF8STATE_...).
int32_t utf8reader_getstate(const unicodeio_stream *stream);

// String decoder.
unicodeio_decoder *unicodeio_deccreate(sysenv *sys, const char *text);
void unicodeio_decdestroy(unicodeio_decoder *dec);
void unicodeio_decreset(unicodeio_decoder *dec);
int32_t unicodeio_decnext(unicodeio_decoder *dec);

// Encoder.
unicodeio_encoder *unicodeio_enccreate(sysenv *sys, const int32_t *items);
void unicodeio_encdestroy(unicodeio_encoder *enc);
void unicodeio_encreset(unicodeio_encoder *enc);
int32_t unicodeio_encnext(unicodeio_encoder *enc);

#endif  // KOVRA_CPUB_UNICODEIO_H
