// UTF-8 decoding and writing.
#include "cpub/unicodeio.h"

#include <cstring>

#include "cpub/ioutils.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/unicodeio";

static inline bool iscont(unsigned char c) { return (c & 0xC0) == 0x80; }

int32_t unicodeio_seqlen(unsigned char b) {
  if (b < 0x80) return 1;
  if (b < 0xC0) return 0;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF8) return 4;
  if (b < 0xFC) return 5;
  if (b < 0xFE) return 6;
  return 0;
}

int32_t unicodeio_enclen(int32_t c) {
  if (c & 0x10000000) return 0;
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  if (c < 0x200000) return 4;
  if (c < 0x4000000) return 5;
  return 6;
}

bool unicodeio_isstrict(uint32_t value, int32_t len) {
  static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  return len >= 2 && len <= 4 && value >= least[len] && value <= 0x10FFFF &&
         (value < 0xD800 || value > 0xDFFF);
}

int32_t unicodeio_isseq(const char *p) {
  const auto *s = reinterpret_cast<const unsigned char *>(p);
  int32_t len = unicodeio_seqlen(s[0]);
  if (len == 0) return 0;
  if (len == 1) return 1;
  uint32_t value = s[0] & (0x7Fu >> len);
  for (int32_t j = 1; j < len; ++j) {
    if (!iscont(s[j])) return 0;  // also stops at the NUL
    value = (value << 6) | (s[j] & 0x3F);
  }
  return unicodeio_isstrict(value, len) ? 1 : 0;
}

// Length of a multi-byte form for a non-ASCII value (2 to 6).
static int32_t multilen(uint32_t c) {
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  if (c < 0x200000) return 4;
  if (c < 0x4000000) return 5;
  return 6;
}

// Writes the len-byte form of c at out.
static void encodeseq(uint32_t c, int32_t len, unsigned char *out) {
  static const unsigned char marker[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (int32_t j = len - 1; j > 0; --j) {
    out[j] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<unsigned char>(marker[len] | c);
}

uint64_t unicodeio_utf8toutf32(const char *src, int32_t *dest, uint64_t *consumed,
                               uint64_t capacity, uint64_t *invalid) {
  const auto *s = reinterpret_cast<const unsigned char *>(src);
  uint64_t i = 0, produced = 0, bad = 0;
  // With a destination, room for capacity - 1 code points and the 0.
  const uint64_t room = dest ? (capacity > 0 ? capacity - 1 : 0) : UINT64_MAX;
  while (s[i] != 0 && produced < room) {
    unsigned char b = s[i];
    if (b < 0x80) {
      if (dest) dest[produced] = b;
      ++produced;
      ++i;
      continue;
    }
    if (iscont(b)) {  // stray continuation byte: skipped
      ++bad;
      ++i;
      continue;
    }
    int32_t len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
    uint32_t value = b & (0x7Fu >> len);
    ++i;
    bool cut = false;
    for (int32_t j = 1; j < len; ++j) {
      unsigned char c = s[i];
      if (c == 0) {  // the NUL ends the text and stays unconsumed
        cut = true;
        break;
      }
      ++i;
      if (!iscont(c)) {  // consumed with the broken sequence
        cut = true;
        break;
      }
      value = (value << 6) | (c & 0x3F);
    }
    if (cut || !unicodeio_isstrict(value, len)) {
      ++bad;
      value = '.';
    }
    if (dest) dest[produced] = static_cast<int32_t>(value);
    ++produced;
  }
  if (dest && capacity > 0) dest[produced] = 0;
  if (consumed) *consumed = i;
  if (invalid) *invalid = bad;
  return produced;
}

uint64_t unicodeio_utf32toutf8(const int32_t *src, char *dest, uint64_t *consumed,
                               uint64_t capacity, uint64_t *invalid) {
  auto *out = reinterpret_cast<unsigned char *>(dest);
  uint64_t k = 0, pos = 0, bad = 0;
  for (; src[k] != 0; ++k) {
    int32_t c = src[k];
    if (c < 0x80) {
      // A single byte may not land at capacity - 1 or later (capacity 0: no limit).
      if (dest && capacity > 0 && pos >= capacity - 1) break;
      if (c < 0) ++bad;
      if (dest) out[pos] = c < 0 ? '.' : static_cast<unsigned char>(c);
      ++pos;
      continue;
    }
    int32_t len = multilen(static_cast<uint32_t>(c));
    // The last byte of a longer form may not land at capacity - 2 or later. A
    // capacity of 1 leaves no room at all (only the NUL fits).
    if (dest && capacity > 0 && (capacity < 2 || pos + len - 1 >= capacity - 2)) break;
    if (dest) encodeseq(static_cast<uint32_t>(c), len, out + pos);
    pos += len;
  }
  if (dest) out[pos] = 0;
  if (consumed) *consumed = k;
  if (invalid) *invalid = bad;
  return pos;
}

// ---------------------------------------------------------------------------
// Stream over a callback record.

unicodeio_stream *unicodeio_create(sysenv *sys, ioutils_callbacks *callbacks) {
  auto *st = sysenv_callocn<unicodeio_stream>(sys, kSrc, __LINE__, 1);
  if (!st) return nullptr;
  st->inbuf = sysenv_callocn<unsigned char>(sys, kSrc, __LINE__, UNICODEIO_BUFSIZE);
  st->outbuf = sysenv_callocn<unsigned char>(sys, kSrc, __LINE__, UNICODEIO_BUFSIZE);
  if (!st->inbuf || !st->outbuf) {
    sysenv_free(sys, kSrc, __LINE__, st->inbuf);
    sysenv_free(sys, kSrc, __LINE__, st->outbuf);
    sysenv_free(sys, kSrc, __LINE__, st);
    return nullptr;
  }
  st->callbacks = callbacks;
  st->sys = sys;
  st->incap = UNICODEIO_BUFSIZE;
  st->outcap = UNICODEIO_BUFSIZE;
  st->state = UTF8STATE_OK;
  return st;
}

void unicodeio_destroy(unicodeio_stream *st) {
  if (!st) return;
  sysenv *sys = st->sys;
  sysenv_free(sys, kSrc, __LINE__, st->inbuf);
  sysenv_free(sys, kSrc, __LINE__, st->outbuf);
  sysenv_free(sys, kSrc, __LINE__, st);
}

// One more read behind the unread bytes, which move to the front. False with
// the state set when the input has ended: EOF when nothing was left unread,
// otherwise a premature end.
static bool fetchmore(unicodeio_stream *st) {
  uint64_t rest = st->fill - st->pos;
  if (ioutils_cbeof(st->callbacks)) {
    st->state = rest == 0 ? UTF8STATE_EOF : UTF8STATE_ERR_PREMATURE_END;
    st->fill = st->pos = 0;
    return false;
  }
  if (rest > 0 && st->pos > 0) std::memmove(st->inbuf, st->inbuf + st->pos, rest);
  st->pos = 0;
  st->fill = rest;
  uint64_t got = ioutils_cbread(st->callbacks, st->inbuf + rest, st->incap - rest);
  if (got == 0) {  // nothing came although more input was announced
    st->state = UTF8STATE_ERR_PREMATURE_END;
    st->fill = st->pos = 0;
    return false;
  }
  st->fill = rest + got;
  return true;
}

uint64_t unicodeio_read(unicodeio_stream *st, int32_t *dest, uint64_t n) {
  if (!st || st->state != UTF8STATE_OK || n == 0) return 0;
  uint64_t stored = 0;
  while (stored < n && st->state == UTF8STATE_OK) {
    if (st->pos >= st->fill && !fetchmore(st)) break;
    unsigned char b = st->inbuf[st->pos];
    if (b < 0x80) {
      dest[stored++] = b;
      ++st->pos;
      continue;
    }
    int32_t len = unicodeio_seqlen(b);
    if (len == 0) {  // cannot start a sequence: left unconsumed
      st->state = UTF8STATE_ERR_UTF8;
      break;
    }
    // Bring in the whole sequence. A bad byte decides as soon as it is seen, so
    // the state does not depend on where a read happened to end.
    bool bad = false;
    for (;;) {
      uint64_t have = st->fill - st->pos;
      uint64_t j = 1;
      while (j < have && j < static_cast<uint64_t>(len) && iscont(st->inbuf[st->pos + j])) ++j;
      if (j < have && j < static_cast<uint64_t>(len)) {  // bytes before the bad one consumed
        st->pos += j;
        st->state = UTF8STATE_ERR_UTF8;
        bad = true;
        break;
      }
      if (have >= static_cast<uint64_t>(len)) break;
      if (!fetchmore(st)) {
        bad = true;
        break;
      }
    }
    if (bad) break;
    const unsigned char *p = st->inbuf + st->pos;
    uint32_t value = p[0] & (0x7Fu >> len);
    for (int32_t j = 1; j < len; ++j) value = (value << 6) | (p[j] & 0x3F);
    if (!unicodeio_isstrict(value, len)) {  // the lead byte is taken, recovery skips the rest
      ++st->pos;
      st->state = UTF8STATE_ERR_UTF8;
      break;
    }
    st->pos += len;
    dest[stored++] = static_cast<int32_t>(value);
  }
  return stored;
}

// Sends the first nbytes of outbuf; false (state ERR_IO) on a short write.
static bool sendout(unicodeio_stream *st, uint64_t nbytes) {
  if (nbytes == 0) return true;
  uint64_t w = ioutils_cbwrite(st->callbacks, st->outbuf, nbytes);
  if (w < nbytes) {
    st->state = UTF8STATE_ERR_IO;
    return false;
  }
  return true;
}

uint64_t unicodeio_write(unicodeio_stream *st, const int32_t *src, uint64_t n) {
  if (!st || st->state != UTF8STATE_OK || n == 0) return 0;
  uint64_t written = 0, held = 0, o = 0;
  for (uint64_t i = 0; i < n; ++i) {
    int32_t c = src[i];
    if (c & 0x10000000) {  // not encodable here; left unconsumed
      st->state = UTF8STATE_ERR_ILLEGAL_UNICODE;
      break;
    }
    if (c < 0x80) {
      st->outbuf[o++] = static_cast<unsigned char>(c & 0xFF);
    } else {
      int32_t len = multilen(static_cast<uint32_t>(c));
      encodeseq(static_cast<uint32_t>(c), len, st->outbuf + o);
      o += len;
    }
    ++held;
    if (st->outcap - o < 6) {
      if (!sendout(st, o)) return written;
      written += held;
      held = 0;
      o = 0;
    }
  }
  // Whatever was encoded before a stop is still sent.
  if (o > 0) {
    int32_t before = st->state;
    st->state = UTF8STATE_OK;
    bool ok = sendout(st, o);
    if (ok) {
      st->state = before;
      written += held;
    }
  }
  return written;
}

int32_t unicodeio_ateof(unicodeio_stream *st) {
  if (st->state == UTF8STATE_EOF) return 1;
  if (st->state == UTF8STATE_OK && st->pos >= st->fill && ioutils_cbeof(st->callbacks)) {
    st->state = UTF8STATE_EOF;
    st->fill = st->pos = 0;
    return 1;
  }
  return 0;
}

int32_t unicodeio_recover(unicodeio_stream *st) {
  switch (st->state) {
    case UTF8STATE_ERR_ILLEGAL_UNICODE:
      st->state = UTF8STATE_OK;
      break;
    case UTF8STATE_ERR_PREMATURE_END:
      st->state = UTF8STATE_EOF;
      break;
    case UTF8STATE_ERR_UTF8:
      // Skip to the next byte that can start a sequence. Besides continuation
      // bytes this also passes 0xFE and 0xFF, which would otherwise stop every
      // later read at the same place.
      for (;;) {
        if (st->pos >= st->fill) {
          st->fill = st->pos = 0;
          if (ioutils_cbeof(st->callbacks)) {
            st->state = UTF8STATE_EOF;
            return st->state;
          }
          uint64_t got = ioutils_cbread(st->callbacks, st->inbuf, st->incap);
          if (got == 0) {
            st->state = UTF8STATE_EOF;
            return st->state;
          }
          st->fill = got;
        }
        if (unicodeio_seqlen(st->inbuf[st->pos]) != 0) break;
        ++st->pos;
      }
      st->state = UTF8STATE_OK;
      break;
    default:
      break;
  }
  return st->state;
}

const char *unicodeio_statename(const unicodeio_stream *st) {
  static const char *const names[] = {"UTF8STATE_OK",
                                      "UTF8STATE_EOF",
                                      "UTF8STATE_ERR_IO",
                                      "UTF8STATE_ERR_UTF8",
                                      "UTF8STATE_ERR_PREMATURE_END",
                                      "UTF8STATE_ERR_ILLEGAL_UNICODE"};
  int32_t s = st->state;
  return s >= 0 && s <= 5 ? names[s] : "UTF8STATE_UNKNOWN";
}

int32_t utf8reader_getstate(const unicodeio_stream *st) { return st->state; }

// ---------------------------------------------------------------------------
// Decoder and encoder.

unicodeio_decoder *unicodeio_deccreate(sysenv *sys, const char *text) {
  auto *dec = sysenv_callocn<unicodeio_decoder>(sys, kSrc, __LINE__, 1);
  if (!dec) return nullptr;
  dec->text = text;
  dec->pos = 0;
  dec->sys = sys;
  return dec;
}

void unicodeio_decdestroy(unicodeio_decoder *dec) {
  if (dec) sysenv_free(dec->sys, kSrc, __LINE__, dec);
}

void unicodeio_decreset(unicodeio_decoder *dec) { dec->pos = 0; }

int32_t unicodeio_decnext(unicodeio_decoder *dec) {
  const auto *p = reinterpret_cast<const unsigned char *>(dec->text) + dec->pos;
  unsigned char b = p[0];
  if (b == 0) return 0;
  if (b < 0x80) {
    ++dec->pos;
    return b;
  }
  int32_t len = unicodeio_seqlen(b);
  if (len == 0) {
    ++dec->pos;
    return -2;
  }
  uint32_t value = b & (0x7Fu >> len);
  for (int32_t j = 1; j < len; ++j) {
    if (p[j] == 0) {  // the NUL stays for the next call
      dec->pos += j;
      return -2;
    }
    if (!iscont(p[j])) {
      dec->pos += j + 1;
      return -2;
    }
    value = (value << 6) | (p[j] & 0x3F);
  }
  dec->pos += len;
  return unicodeio_isstrict(value, len) ? static_cast<int32_t>(value) : -2;
}

unicodeio_encoder *unicodeio_enccreate(sysenv *sys, const int32_t *items) {
  auto *enc = sysenv_callocn<unicodeio_encoder>(sys, kSrc, __LINE__, 1);
  if (!enc) return nullptr;
  enc->items = items;
  enc->index = 0;
  enc->next = 6;
  enc->sys = sys;
  return enc;
}

void unicodeio_encdestroy(unicodeio_encoder *enc) {
  if (enc) sysenv_free(enc->sys, kSrc, __LINE__, enc);
}

void unicodeio_encreset(unicodeio_encoder *enc) {
  enc->index = 0;
  enc->next = 6;
}

int32_t unicodeio_encnext(unicodeio_encoder *enc) {
  if (enc->next < 6) return static_cast<int8_t>(enc->pending[enc->next++]);
  int32_t c = enc->items[enc->index];
  if (c == 0) return 0;
  ++enc->index;
  if (c & 0x10000000) return -2;
  if (c >= 0 && c < 0x80) return c;
  if (c < 0) return static_cast<int8_t>(c & 0xFF);
  int32_t len = multilen(static_cast<uint32_t>(c));
  unsigned char seq[6];
  encodeseq(static_cast<uint32_t>(c), len, seq);
  enc->next = 6 - (len - 1);
  std::memcpy(enc->pending + enc->next, seq + 1, static_cast<size_t>(len - 1));
  return static_cast<int8_t>(seq[0]);
}
