// Byte stream, memory buffer, printer and the extended format engine.
#include "cpub/stream.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/stream";

// ---------------------------------------------------------------------------
// Streams.

stream *stream_create(sysenv *sys, uint64_t size, void *handle, stream_readfn read,
                      stream_writefn write) {
  if ((read == nullptr) == (write == nullptr) || size < 1) return nullptr;
  auto *s = sysenv_callocn<stream>(sys, kSrc, __LINE__, 1);
  if (!s) return nullptr;
  s->buffer = sysenv_callocn<unsigned char>(sys, kSrc, __LINE__, size);
  if (!s->buffer) {
    sysenv_free(sys, kSrc, __LINE__, s);
    return nullptr;
  }
  s->handle = handle;
  s->read = read;
  s->write = write;
  s->sys = sys;
  s->size = size;
  return s;
}

// One write call of the buffered bytes: all consumed, fill 0; some, the rest
// moves to the front; none, the error flag is set. Returns 0 or -1.
static int32_t writeonce(stream *s) {
  uint64_t done = s->write(s->handle, s->buffer, s->fill);
  if (done == 0) {
    s->error = 1;
    return -1;
  }
  if (done >= s->fill) {
    s->fill = 0;
  } else {
    std::memmove(s->buffer, s->buffer + done, s->fill - done);
    s->fill -= done;
  }
  return 0;
}

void stream_destroy(stream *s) {
  if (!s) return;
  if (s->write && !s->error && s->fill > 0) writeonce(s);
  sysenv *sys = s->sys;
  sysenv_free(sys, kSrc, __LINE__, s->buffer);
  sysenv_free(sys, kSrc, __LINE__, s);
}

int32_t stream_iswriter(const stream *s) { return s->write != nullptr; }
int32_t stream_isreader(const stream *s) { return s->read != nullptr; }
uint64_t stream_count(const stream *s) { return s->count; }

void stream_clearerror(stream *s) { s->error = 0; }

int32_t stream_flush(stream *s) {
  if (s->error) return -1;
  if (!s->write || s->fill == 0) return 0;
  return writeonce(s);
}

// The single-byte rule every writer of this file stores bytes by.
static inline int32_t putbyte(stream *s, unsigned char b) {
  if (s->fill < s->size) {
    s->buffer[s->fill++] = b;
    ++s->count;
    return 0;
  }
  ++s->count;
  if (s->error || !s->write) return -1;
  if (writeonce(s) != 0) return -1;
  s->buffer[s->fill++] = b;
  return 0;
}

int32_t stream_putc(stream *s, int32_t byte) {
  return putbyte(s, static_cast<unsigned char>(byte & 0xFF));
}

uint64_t stream_write(stream *s, const void *bytes, uint64_t n) {
  if (n == 0 || s->error || !s->write) return 0;
  const auto *src = static_cast<const unsigned char *>(bytes);
  uint64_t room = s->size - s->fill;
  uint64_t first = n < room ? n : room;
  if (first > 0) {
    std::memcpy(s->buffer + s->fill, src, first);
    s->fill += first;
    if (first == n) {
      s->count += n;
      return n;
    }
  }
  while (s->fill > 0)
    if (writeonce(s) != 0) return 0;
  uint64_t done = first;
  while (done < n) {
    uint64_t took = s->write(s->handle, src + done, n - done);
    if (took == 0) {
      s->error = 1;
      return 0;
    }
    done += took;
  }
  s->count += n;
  return n;
}

uint64_t stream_puts(stream *s, const char *text) {
  return stream_write(s, text, std::strlen(text));
}

// Refills an exhausted read buffer; false at end of input.
static bool refill(stream *s) {
  if (s->pos < s->fill) return true;
  if (!s->read) return false;
  s->pos = 0;
  s->fill = s->read(s->handle, s->buffer, s->size);
  return s->fill > 0;
}

int32_t stream_getc(stream *s) {
  ++s->count;
  if (!refill(s)) return -1;
  return s->buffer[s->pos++];
}

int32_t stream_peekc(stream *s) {
  if (!refill(s)) return -1;
  return s->buffer[s->pos];
}

// Takes up to n buffered bytes into dest.
static uint64_t takebuffered(stream *s, unsigned char *dest, uint64_t n) {
  uint64_t avail = s->fill - s->pos;
  uint64_t take = n < avail ? n : avail;
  if (take > 0) {
    std::memcpy(dest, s->buffer + s->pos, take);
    s->pos += take;
  }
  return take;
}

uint64_t stream_read(stream *s, void *dest, uint64_t n) {
  auto *d = static_cast<unsigned char *>(dest);
  uint64_t got = takebuffered(s, d, n);
  if (got < n && s->read) got += s->read(s->handle, d + got, n - got);
  s->count += got;
  return got;
}

uint64_t stream_readfull(stream *s, void *dest, uint64_t n) {
  auto *d = static_cast<unsigned char *>(dest);
  uint64_t got = takebuffered(s, d, n);
  while (got < n && s->read) {
    uint64_t r = s->read(s->handle, d + got, n - got);
    if (r == 0) break;
    got += r;
  }
  s->count += got;
  return got;
}

uint64_t stream_skip(stream *s, uint64_t n) {
  if (!s || !s->read) return 0;
  uint64_t skipped = 0;
  while (skipped < n) {
    if (!refill(s)) break;
    uint64_t avail = s->fill - s->pos;
    uint64_t take = n - skipped < avail ? n - skipped : avail;
    s->pos += take;
    skipped += take;
  }
  s->count += skipped;
  return skipped;
}

uint64_t stream_gets(stream *s, char *dest, uint64_t n) {
  if (n == 0) return 0;
  uint64_t k = 0;
  while (k + 1 < n) {
    int32_t c = stream_getc(s);
    if (c < 0) break;
    dest[k++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  dest[k] = 0;
  return k;
}

uint64_t stream_copyall(stream *reader, stream *writer) {
  uint64_t copied = 0;
  uint64_t avail = reader->fill - reader->pos;
  if (avail > 0) {
    uint64_t w = stream_write(writer, reader->buffer + reader->pos, avail);
    copied += w;
    reader->pos = reader->fill = 0;
    if (w == 0) return copied;
  }
  reader->pos = reader->fill = 0;
  for (;;) {
    uint64_t r = reader->read(reader->handle, reader->buffer, reader->size);
    if (r == 0) break;
    uint64_t w = stream_write(writer, reader->buffer, r);
    copied += w;
    if (w == 0) break;  // the writer failed: nothing more can be delivered
  }
  reader->pos = reader->fill = 0;
  return copied;
}

uint64_t stream_copyn(stream *reader, stream *writer, uint64_t n) {
  uint64_t copied = 0;
  uint64_t avail = reader->fill - reader->pos;
  uint64_t first = n < avail ? n : avail;
  if (first > 0) {
    uint64_t w = stream_write(writer, reader->buffer + reader->pos, first);
    reader->pos += first;
    copied += w;
    if (w == 0) return copied;
  }
  while (copied < n) {
    // The reader's buffer is used up here; it serves as the transfer area.
    uint64_t want = n - copied < reader->size ? n - copied : reader->size;
    uint64_t r = reader->read(reader->handle, reader->buffer, want);
    reader->pos = reader->fill = 0;
    if (r == 0) break;
    reader->count += r;
    uint64_t w = stream_write(writer, reader->buffer, r);
    copied += w;
    if (w == 0) break;
  }
  return copied;
}

// ---------------------------------------------------------------------------
// Memory buffer.

stream_membuf *stream_membufcreate(sysenv *sys, uint64_t capacity) {
  if (capacity == 0) capacity = 256;
  auto *mb = sysenv_callocn<stream_membuf>(sys, kSrc, __LINE__, 1);
  if (!mb) return nullptr;
  mb->data = sysenv_callocn<char>(sys, kSrc, __LINE__, capacity + 1);
  if (!mb->data) {
    sysenv_free(sys, kSrc, __LINE__, mb);
    return nullptr;
  }
  mb->sys = sys;
  mb->capacity = capacity;
  return mb;
}

void stream_membufdestroy(stream_membuf *mb) {
  if (!mb) return;
  sysenv *sys = mb->sys;
  sysenv_free(sys, kSrc, __LINE__, mb->data);
  sysenv_free(sys, kSrc, __LINE__, mb);
}

void stream_membufwrite(stream_membuf *mb, uint64_t n) {
  uint64_t need;
  if (__builtin_add_overflow(mb->length, n, &need) || __builtin_add_overflow(need, 1, &need))
    return;
  if (need <= mb->capacity) return;
  uint64_t grown = mb->capacity * 2;
  uint64_t newcap;
  if (__builtin_add_overflow(mb->capacity, need, &newcap)) return;
  if (grown > newcap) newcap = grown;
  char *data = sysenv_callocn<char>(mb->sys, kSrc, __LINE__, newcap + 1);
  if (!data) return;
  std::memcpy(data, mb->data, mb->length);
  sysenv_free(mb->sys, kSrc, __LINE__, mb->data);
  mb->data = data;
  mb->capacity = newcap;
}

uint64_t stream_membufsink(void *handle, const void *bytes, uint64_t n) {
  auto *mb = static_cast<stream_membuf *>(handle);
  stream_membufwrite(mb, n);
  uint64_t room = mb->capacity - mb->length - 1;
  uint64_t take = n < room ? n : room;
  std::memcpy(mb->data + mb->length, bytes, take);
  mb->length += take;
  return take;
}

char *stream_membufstr(stream_membuf *mb) {
  if (!mb) return nullptr;
  mb->data[mb->length] = 0;
  return mb->data;
}

uint64_t stream_membuflen(const stream_membuf *mb) { return mb ? mb->length : 0; }

void stream_membufreset(stream_membuf *mb) {
  if (mb) mb->length = 0;
}

// ---------------------------------------------------------------------------
// Printer: plain output.

stream_printer *stream_printercreate(sysenv *sys, stream *s) {
  auto *p = sysenv_callocn<stream_printer>(sys, kSrc, __LINE__, 1);
  if (!p) return nullptr;
  p->stream = s;
  p->sys = sys;
  return p;
}

void stream_printerdestroy(stream_printer *p) {
  if (!p) return;
  sysenv *sys = p->sys;
  p->stream = nullptr;
  p->sys = nullptr;
  sysenv_free(sys, kSrc, __LINE__, p);
}

uint32_t stream_printersetlineflush(stream_printer *p, int32_t on) {
  p->options = (p->options & ~1u) | (on != 0 ? 1u : 0u);
  return p->options;
}

uint64_t stream_printercount(const stream_printer *p) { return p->stream->count; }

int32_t stream_printerputcode(stream_printer *p, int32_t code) {
  auto c = static_cast<uint32_t>(code);
  unsigned char seq[6];
  int32_t len;
  if (c < 0x80) {
    seq[0] = static_cast<unsigned char>(c);
    len = 1;
  } else {
    static const unsigned char marker[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    len = c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
    uint32_t v = c;
    for (int32_t j = len - 1; j > 0; --j) {
      seq[j] = static_cast<unsigned char>(0x80 | (v & 0x3F));
      v >>= 6;
    }
    seq[0] = static_cast<unsigned char>(marker[len] | v);
  }
  int32_t r = 0;
  for (int32_t j = 0; j < len; ++j)
    if (putbyte(p->stream, seq[j]) != 0) r = -1;
  return r;
}

int32_t stream_printernewline(stream_printer *p) {
  if (putbyte(p->stream, '\n') != 0) return -1;
  if (p->options & 1u) stream_flush(p->stream);
  return 0;
}

int32_t stream_printerputs(stream_printer *p, const char *text) {
  for (const char *c = text; *c; ++c) {
    int32_t r = *c == '\n' ? stream_printernewline(p)
                           : putbyte(p->stream, static_cast<unsigned char>(*c));
    if (r != 0) return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Extended format engine.

namespace {

// How a field is placed in its width, by conversion kind.
enum class Kind { Integer, Text, Exp, Fixed };

// Splits the padding W - L into before and after. False for a justification the
// kind does not accept (only examined when there is padding to place).
bool splitpad(const stream_printer *p, Kind kind, int64_t len, int64_t *before, int64_t *after) {
  *before = *after = 0;
  if (!(p->flags & STREAM_FMT_WIDTH) || p->width <= len) return true;
  int64_t pad = p->width - len;
  int32_t j;
  if (p->flags & STREAM_FMT_JUSTIFY) {
    j = p->justify;
    if (j < 0 || j > 2) {
      if (kind == Kind::Integer || kind == Kind::Text) return false;
      j = 2;
    }
  } else {
    j = (kind == Kind::Text || kind == Kind::Exp) ? 0 : 2;
  }
  if (j == 0) {
    *after = pad;
  } else if (j == 2) {
    *before = pad;
  } else {
    *after = pad / 2;
    *before = pad - *after;
  }
  return true;
}

int32_t putfill(stream_printer *p, int64_t n, bool before) {
  int32_t code = ' ';
  if (before && (p->flags & STREAM_FMT_FILLBEFORE)) code = p->fillbefore;
  if (!before && (p->flags & STREAM_FMT_FILLAFTER)) code = p->fillafter;
  for (int64_t k = 0; k < n; ++k) {
    int32_t r = (code >= 0 && code < 0x80) ? putbyte(p->stream, static_cast<unsigned char>(code))
                                           : stream_printerputcode(p, code);
    if (r != 0) return -1;
  }
  return 0;
}

int32_t putbytes(stream_printer *p, const char *text, size_t n) {
  for (size_t k = 0; k < n; ++k)
    if (putbyte(p->stream, static_cast<unsigned char>(text[k])) != 0) return -1;
  return 0;
}

// Writes sign, body and padding under the pending modifiers.
int32_t putfield(stream_printer *p, Kind kind, char sign, const char *body, size_t n) {
  int64_t len = static_cast<int64_t>(n) + (sign ? 1 : 0);
  int64_t before, after;
  if (!splitpad(p, kind, len, &before, &after)) return -1;
  if (putfill(p, before, true) != 0) return -1;
  if (sign && putbyte(p->stream, static_cast<unsigned char>(sign)) != 0) return -1;
  if (putbytes(p, body, n) != 0) return -1;
  return putfill(p, after, false);
}

}  // namespace

int32_t stream_printerfmtu64(stream_printer *p, uint64_t magnitude, int32_t sign) {
  int32_t base = (p->flags & STREAM_FMT_BASE) ? p->base : 0;
  unsigned shift = base == 1 ? 4 : base == 2 ? 3 : base == 3 ? 1 : 0;
  char digits[64];
  int n = 0;
  uint64_t v = magnitude;
  // Digits are produced least significant first, then written in reverse.
  char rev[64];
  if (shift == 0) {
    do {
      rev[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
  } else {
    const uint64_t mask = (1u << shift) - 1;
    do {
      rev[n++] = "0123456789abcdef"[v & mask];
      v >>= shift;
    } while (v != 0);
  }
  for (int k = 0; k < n; ++k) digits[k] = rev[n - 1 - k];
  char s = sign < 0 ? '-' : (p->flags & STREAM_FMT_PLUS) ? '+' : 0;
  return putfield(p, Kind::Integer, s, digits, static_cast<size_t>(n));
}

int32_t stream_printerfmtu32(stream_printer *p, uint32_t magnitude, int32_t sign) {
  return stream_printerfmtu64(p, magnitude, sign);
}

int32_t stream_printerputi32(stream_printer *p, int32_t value) {
  uint32_t mag = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  return stream_printerfmtu32(p, mag, value < 0 ? -1 : 1);
}

int32_t stream_printerputu32(stream_printer *p, uint32_t value) {
  return stream_printerfmtu32(p, value, 1);
}

int32_t stream_printerputlong(stream_printer *p, int64_t value) {
  uint64_t mag = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return stream_printerfmtu64(p, mag, value < 0 ? -1 : 1);
}

int32_t stream_printerputllong(stream_printer *p, int64_t value) {
  return stream_printerputlong(p, value);
}

int32_t stream_printerputulong(stream_printer *p, uint64_t value) {
  return stream_printerfmtu64(p, value, 1);
}

int32_t stream_printerputullong(stream_printer *p, uint64_t value) {
  return stream_printerfmtu64(p, value, 1);
}

int32_t stream_printerputunsupported(stream_printer *) { return -1; }

int32_t stream_printerfmtptr(stream_printer *p, const void *ptr) {
  char text[18];
  auto v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ptr));
  text[0] = '0';
  text[1] = 'x';
  for (int k = 17; k >= 2; --k) {
    text[k] = "0123456789abcdef"[v & 0xF];
    v >>= 4;
  }
  return putfield(p, Kind::Integer, 0, text, sizeof text);
}

int32_t stream_printerfmts(stream_printer *p, const char *text) {
  if (!text) text = "(nil)";
  int64_t before = 0, after = 0;
  if (p->flags & STREAM_FMT_WIDTH) {
    size_t len = 0;
    for (; text[len]; ++len)
      if (static_cast<unsigned char>(text[len]) >= 0x80) return -2;
    if (!splitpad(p, Kind::Text, static_cast<int64_t>(len), &before, &after)) return -1;
  }
  if (putfill(p, before, true) != 0) return -1;
  if (stream_printerputs(p, text) != 0) return -1;
  return putfill(p, after, false);
}

int32_t stream_printerputws(stream_printer *p, const int32_t *codes) {
  static const int32_t nil[] = {'(', 'n', 'i', 'l', ')', 0};
  if (!codes) codes = nil;
  int64_t len = 0;
  while (codes[len]) ++len;
  int64_t before, after;
  if (!splitpad(p, Kind::Text, len, &before, &after)) return -1;
  if (putfill(p, before, true) != 0) return -1;
  for (int64_t k = 0; k < len; ++k) {
    int32_t c = codes[k], r;
    if (c == '\n')
      r = stream_printernewline(p);
    else if (c >= 0 && c < 0x80)
      r = putbyte(p->stream, static_cast<unsigned char>(c));
    else
      r = stream_printerputcode(p, c);
    if (r != 0) return -1;
  }
  return putfill(p, after, false);
}

static inline bool isdig(char c) { return c >= '0' && c <= '9'; }

int32_t stream_printerfmtdouble(stream_printer *p, double value) {
  const bool expo = (p->flags & STREAM_FMT_DOUBLE) && p->expform == 1;
  const bool given = (p->flags & STREAM_FMT_PRECISION) != 0;
  const bool dropzero = (p->flags & STREAM_FMT_DROPZEROEXP) != 0;
  char sign = !(value >= 0.0) ? '-' : (p->flags & STREAM_FMT_PLUS) ? '+' : 0;
  int32_t prec = expo ? 16 : 5;
  if (given) {
    if (p->precision < 0) return -1;
    prec = p->precision;
    if (expo && prec > 16) prec = 16;
    if (!expo && prec > 15) prec = 15;
  }
  // Holds the longest text: 309 integer digits, a point and 15 decimals.
  char raw[352];
  char out[352];
  std::snprintf(raw, sizeof raw, expo ? "%.*e" : "%.*f", prec, std::fabs(value));
  size_t n = 0;
  if (!std::isfinite(value)) {
    // Infinities and NaN keep the C library's text.
    n = std::strlen(raw);
    std::memcpy(out, raw, n);
    return putfield(p, expo ? Kind::Exp : Kind::Fixed, sign, out, n);
  }
  size_t i = 0;
  while (isdig(raw[i])) out[n++] = raw[i++];
  if (expo) {
    if (given && !dropzero) {
      n = std::strlen(raw);
      std::memcpy(out, raw, n);
    } else {
      if (raw[i] != 'e' && raw[i] != 'E' && raw[i] != 0) {  // the decimal point
        out[n++] = '.';
        ++i;
        while (isdig(raw[i])) out[n++] = raw[i++];
      }
      if (!given) {
        while (n > 0 && out[n - 1] == '0' && std::memchr(out, '.', n)) --n;
        if (n > 0 && out[n - 1] == '.') --n;
      }
      // raw[i] is the exponent letter: sign and digits follow.
      bool zeroexp = true;
      for (size_t k = i + 2; raw[k]; ++k)
        if (raw[k] != '0') zeroexp = false;
      if (!(dropzero && zeroexp)) {
        out[n++] = 'e';
        for (size_t k = i + 1; raw[k]; ++k) out[n++] = raw[k];
      }
    }
  } else if (raw[i] != 0) {
    out[n++] = '.';
    ++i;
    while (isdig(raw[i])) out[n++] = raw[i++];
  }
  return putfield(p, expo ? Kind::Exp : Kind::Fixed, sign, out, n);
}

int32_t stream_vprintf(stream_printer *p, const char *format, va_list args) {
  va_list ap;
  va_copy(ap, args);
  int32_t result = 0;
  const char *f = format;
  for (;;) {
    char c = *f++;
    if (c == 0) break;
    if (c == '\n') {
      stream_printernewline(p);
      continue;
    }
    if (c != '%') {
      if (putbyte(p->stream, static_cast<unsigned char>(c)) != 0) {
        result = -1;
        break;
      }
      continue;
    }
    c = *f++;
    if (c == '%') {
      if (putbyte(p->stream, '%') != 0) {
        result = -1;
        break;
      }
      continue;
    }
    p->flags = 0;
    if (c == '{') {
      bool bad = false;
      for (;;) {
        char m = *f++;
        if (m == '}') break;
        switch (m) {
          case 'w': p->width = va_arg(ap, int32_t); p->flags |= STREAM_FMT_WIDTH; break;
          case 'j': p->justify = va_arg(ap, int32_t); p->flags |= STREAM_FMT_JUSTIFY; break;
          case 'p': p->precision = va_arg(ap, int32_t); p->flags |= STREAM_FMT_PRECISION; break;
          case 'g': p->fillbefore = va_arg(ap, int32_t); p->flags |= STREAM_FMT_FILLBEFORE; break;
          case 'G': p->fillafter = va_arg(ap, int32_t); p->flags |= STREAM_FMT_FILLAFTER; break;
          case 'f': p->base = va_arg(ap, int32_t); p->flags |= STREAM_FMT_BASE; break;
          case '+': p->flags |= STREAM_FMT_PLUS; break;
          case '/': p->flags |= STREAM_FMT_DROPZEROEXP; break;
          default: bad = true; break;
        }
        if (bad) break;
      }
      if (bad) {
        result = -2;
        break;
      }
      c = *f++;
    }
    int32_t r;
    switch (c) {
      case 'i': r = stream_printerputi32(p, va_arg(ap, int32_t)); break;
      case 'u': r = stream_printerputu32(p, va_arg(ap, uint32_t)); break;
      case 'l':
      case 'I': r = stream_printerputlong(p, va_arg(ap, int64_t)); break;
      case 'L':
      case 'U': r = stream_printerputulong(p, va_arg(ap, uint64_t)); break;
      case 'e':
      case 'f':
        p->flags |= STREAM_FMT_DOUBLE;
        p->expform = c == 'e' ? 1 : 0;
        r = stream_printerfmtdouble(p, va_arg(ap, double));
        break;
      case 's': r = stream_printerfmts(p, va_arg(ap, const char *)); break;
      case 'p': r = stream_printerfmtptr(p, va_arg(ap, const void *)); break;
      case 'w':
        if (*f == 's') {
          ++f;
          r = stream_printerputws(p, va_arg(ap, const int32_t *));
        } else {
          r = -2;
        }
        break;
      default: r = -2; break;  // unknown letter, or '%' at the end of the text
    }
    p->flags = 0;
    if (r != 0) {
      result = r;
      break;
    }
  }
  p->flags = 0;
  va_end(ap);
  return result;
}

int32_t stream_printf(stream_printer *p, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int32_t r = stream_vprintf(p, format, ap);
  va_end(ap);
  return r;
}
