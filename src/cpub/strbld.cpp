/*
 * Assembles text as 32-bit code points and returns it as code points or UTF-8. An append builds
 * its field in the work array and commits it to the paged store, which holds the real text. The
 * same work array serves as the read-out copy, so an append overwrites it and sets dirty, and the
 * next read reloads everything from the store. Once an error is set, appends do nothing and reads
 * give an empty text or null. The formatted calls go through strbld_vprintf, which turns each
 * conversion into one of the typed appends.
 */
#include "cpub/strbld.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cpub/bsto.h"
#include "cpub/sysenv.h"
#include "cpub/unicodeio.h"

static const char *const kSrc = "src/cpub/strbld";

namespace {

// Counted in code points; at 10 bytes each the largest work block is 1,342,177,280 bytes.
constexpr uint64_t kMaxCapacity = 0x8000000;

void setdefaults(strbld *b) {
  b->dtype = 0;
  b->dwidth = 0;
  b->dprecision = 6;
  b->ddigits = 0;
  b->djustify = 2;
  b->dfill = ' ';
  b->ibase = 0;
  b->iwidth = 0;
  b->ifill = ' ';
  b->ijustify = 2;
  b->swidth = 0;
  b->sfill = ' ';
  b->sjustify = 0;
}

// Replaces the work block by one of newcap code points (contents not kept).
bool setcapacity(strbld *b, uint64_t newcap) {
  // Ten bytes per code point: four for the code and six for the longest sequence utf8encode
  // writes. With 1024 code points, codes takes the first 4096 bytes and chars the other 6144. The
  // new block is obtained before the old one is freed, so a failure leaves the old one in place.
  auto *block = static_cast<uint8_t *>(sysenv_calloc(b->sys, kSrc, __LINE__, newcap, 10));
  if (!block) {
    b->error = STRBLD_ERR_SPACE;
    return false;
  }
  sysenv_free(b->sys, kSrc, __LINE__, b->codes);
  b->codes = reinterpret_cast<int32_t *>(block);
  // Points into the block owned by codes, so it must not be freed on its own.
  b->chars = reinterpret_cast<char *>(block + 4 * newcap);
  b->capacity = newcap;
  b->dirty = 1;  // the read-out copy is gone
  b->utf8valid = 0;
  return true;
}

// Makes room for m code points in the work array.
bool ensure(strbld *b, uint64_t m) {
  if (b->error) return false;
  if (m <= b->capacity) return true;
  // From a capacity of 1024, a request for 1500 gives 2048 and one for 5000 gives 5000. When only
  // the doubling passes the maximum, the capacity is cut to the maximum, not refused.
  uint64_t want = std::max(m, 2 * b->capacity);
  if (want > kMaxCapacity) {
    if (m > kMaxCapacity) {
      b->error = STRBLD_ERR_SPACE;
      return false;
    }
    want = kMaxCapacity;
  }
  return setcapacity(b, want);
}

// Appends the first n code points of the work array to the store.
void commit(strbld *b, uint64_t n) {
  if (n == 0) return;
  // The store counts bytes, four per code point, which is why its size is divided by 4 elsewhere.
  if (!bsto_append(b->store, 4 * n, b->codes)) {
    b->error = STRBLD_ERR_SPACE;
    return;
  }
  b->dirty = 1;
  b->utf8valid = 0;
}

// Padding before and after a field of length len in a field of width w.
void pads(int64_t w, int64_t len, int32_t justify, int64_t *before, int64_t *after) {
  // Justify 2 puts all padding in front, 1 splits it and other values put it behind. With w 10 and
  // len 7, centring gives 1 before and 2 after; text wider than the field is never cut.
  int64_t p = std::max<int64_t>(w - len, 0);
  *before = justify == 2 ? p : justify == 1 ? p / 2 : 0;
  *after = p - *before;
}

// Appends an ASCII text padded before and after.
void appendpadded(strbld *b, const char *text, int64_t len, int64_t before, int32_t fillbefore,
                  int64_t after, int32_t fillafter, uint64_t mincap) {
  // mincap only raises the capacity asked for; the text appended is still total code points long.
  uint64_t total = static_cast<uint64_t>(before + len + after);
  if (!ensure(b, std::max(total, mincap))) return;
  int32_t *c = b->codes;
  uint64_t k = 0;
  for (int64_t i = 0; i < before; ++i) c[k++] = fillbefore;
  for (int64_t i = 0; i < len; ++i) c[k++] = static_cast<unsigned char>(text[i]);
  for (int64_t i = 0; i < after; ++i) c[k++] = fillafter;
  commit(b, k);
}

void appendinteger(strbld *b, const char *text, int32_t width, int32_t fillbefore,
                   int32_t fillafter, int32_t justify, uint64_t mincap) {
  if (b->error) return;
  int64_t len = static_cast<int64_t>(std::strlen(text)), before, after;
  pads(width, len, justify, &before, &after);
  appendpadded(b, text, len, before, fillbefore, after, fillafter, mincap);
}

// Binary digits from the highest set bit; "0" for zero.
void binarytext(uint64_t v, char *out) {
  if (v == 0) {
    std::strcpy(out, "0");
    return;
  }
  // Zero was handled above because __builtin_clzll is undefined for it. For 5 there are 61 leading
  // zeros, so top is 2 and the digits are 101.
  int top = 63 - __builtin_clzll(v);
  int k = 0;
  for (int bit = top; bit >= 0; --bit) out[k++] = (v >> bit) & 1 ? '1' : '0';
  out[k] = '\0';
}

// Digits of v in base 10, 16, 8 or 2 without the C library.
void owndigits(uint64_t v, int32_t base, char *out) {
  static const char digits[] = "0123456789abcdef";
  // Codes 1, 2 and 3 select hexadecimal, octal and binary; anything else is decimal. The same
  // codes are used by all integer appends.
  unsigned radix = base == 1 ? 16 : base == 2 ? 8 : base == 3 ? 2 : 10;
  char tmp[72];
  int k = 0;
  // The loop body runs at least once, so zero gives "0". Digits come out lowest first and are
  // reversed below; 64 binary digits are the longest case.
  do {
    tmp[k++] = digits[v % radix];
    v /= radix;
  } while (v);
  for (int i = 0; i < k; ++i) out[i] = tmp[k - 1 - i];
  out[k] = '\0';
}

// Counts the bytes that are not continuation bytes. It must agree with the number of codes
// utf8decode writes, since strbld_appendutf8 sizes and pads its field by this count.
int64_t utf8count(const char *text) {
  int64_t n = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
    if ((*p & 0xC0) != 0x80) ++n;
  return n;
}

// Decodes UTF-8 into code points; stray continuation bytes are skipped, as
// they were not counted, and a sequence that is not strict UTF-8 (overlong,
// surrogate, above U+10FFFF, 5 or 6 bytes) gives '.'.
uint64_t utf8decode(const char *text, int32_t *out) {
  uint64_t k = 0;
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  while (*p) {
    unsigned c = *p++;
    if (c < 0x80) {
      out[k++] = static_cast<int32_t>(c);
      continue;
    }
    if ((c & 0xC0) == 0x80) continue;
    int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4
            : (c & 0xFC) == 0xF8 ? 5 : 6;
    // Keeps the payload bits of the lead byte. The bytes E2 82 AC have len 3 and mask 0F, giving
    // 2, then 82, then 20AC in hexadecimal.
    uint32_t cp = c & (0x7Fu >> len);
    int i = 1;
    // Stops at the first byte that is not a continuation, the terminating zero included, so a
    // truncated sequence never reads past the end. The bytes C3 41 give '.' followed by 'A'.
    for (; i < len && (*p & 0xC0) == 0x80; ++i) cp = (cp << 6) | (*p++ & 0x3F);
    out[k++] = i == len && unicodeio_isstrict(cp, len) ? static_cast<int32_t>(cp) : '.';
  }
  return k;
}

// Encodes one code point; a value with no encoding (negative) becomes '.'.
int utf8encode(int32_t code, char *out) {
  if (code < 0) {
    out[0] = '.';
    return 1;
  }
  uint32_t c = static_cast<uint32_t>(code);
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  // Five and six bytes cover codes above 1FFFFF, which can arrive through the appends that take
  // raw code points.
  int n = c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
  static const uint8_t lead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  // Fills from the last byte backwards, six bits at a time. For 20AC it writes AC, then 82, and
  // leaves 2 for the lead byte E2.
  for (int i = n - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<char>(lead[n] | c);
  return n;
}

// Loads the whole text into the work array (zero-terminated).
bool load(strbld *b) {
  if (b->error) return false;
  // While dirty is clear, the work array still holds the whole text from the last load.
  if (!b->dirty) return true;
  uint64_t len = bsto_size(b->store) / 4;
  // One extra code point leaves room for the terminating zero, and its six bytes in chars hold the
  // UTF-8 terminator.
  if (!ensure(b, len + 1)) return false;
  if (len) bsto_read(b->store, 0, 4 * len, b->codes);
  b->codes[len] = 0;
  b->dirty = 0;
  b->utf8valid = 0;
  return true;
}

bool loadutf8(strbld *b) {
  if (!load(b)) return false;
  // Kept apart from dirty so that readers of code points do not pay for the conversion.
  if (b->utf8valid) return true;
  uint64_t k = 0;
  for (const int32_t *c = b->codes; *c; ++c) k += utf8encode(*c, b->chars + k);
  b->chars[k] = '\0';
  b->utf8valid = 1;
  return true;
}

}  // namespace

strbld *strbld_create(sysenv *sys) {
  auto *b = sysenv_callocn<strbld>(sys, kSrc, __LINE__, 1);
  if (!b) return nullptr;
  b->sys = sys;
  b->store = bsto_create(sys, 4096);
  if (!b->store || !setcapacity(b, 1024)) {
    strbld_destroy(&b);
    return nullptr;
  }
  b->dirty = 1;
  setdefaults(b);
  return b;
}

void strbld_destroy(strbld **b) {
  if (!b || !*b) return;
  bsto_destroy(&(*b)->store);
  sysenv_free((*b)->sys, kSrc, __LINE__, (*b)->codes);
  sysenv_free((*b)->sys, kSrc, __LINE__, *b);
  *b = nullptr;
}

void strbld_reset(strbld *b) {
  // An error outlasts a reset; the builder then has to be destroyed. Without an error, the text
  // and the format settings are cleared but the capacity stays.
  if (b->error) return;
  bsto_clear(b->store);
  b->dirty = 1;
  b->utf8valid = 0;
  setdefaults(b);
}

uint64_t strbld_length(const strbld *b) { return b->error ? 0 : bsto_size(b->store) / 4; }
int32_t strbld_geterror(const strbld *b) { return b->error; }
uint64_t strbld_capacity(const strbld *b) { return b->capacity; }

void strbld_setdtype(strbld *b, int32_t value) { b->dtype = value; }
void strbld_setdwidth(strbld *b, int32_t value) { b->dwidth = value; }
void strbld_setdprecision(strbld *b, int32_t value) { b->dprecision = value; }
void strbld_setdfill(strbld *b, int32_t value) { b->dfill = value; }
void strbld_setibase(strbld *b, int32_t value) { b->ibase = value; }
void strbld_setiwidth(strbld *b, int32_t value) { b->iwidth = value; }
void strbld_setswidth(strbld *b, int32_t value) { b->swidth = value; }
void strbld_setsfill(strbld *b, int32_t value) { b->sfill = value; }
// The range is tested first because std::isprint is undefined for other negative values and for
// values beyond unsigned char.
void strbld_setifill(strbld *b, int32_t c) { b->ifill = c >= 0 && c <= 255 && std::isprint(c) ? c : ' '; }

// A null text counts as empty and may still produce padding. The text must not come from
// strbld_utf8 of the same builder, as making room can free the block it points to.
void strbld_appendutf8(strbld *b, const char *text, int32_t width, int32_t justify) {
  if (b->error) return;
  if (!text) text = "";
  int64_t len = utf8count(text);
  // A negative width loses against len, so it means no padding.
  int64_t field = std::max<int64_t>(len, width);
  if (field == 0) return;
  if (!ensure(b, static_cast<uint64_t>(field))) return;
  int64_t before, after;
  pads(field, len, justify, &before, &after);
  int32_t *c = b->codes;
  for (int64_t i = 0; i < before; ++i) c[i] = b->sfill;
  utf8decode(text, c + before);
  for (int64_t i = 0; i < after; ++i) c[before + len + i] = b->sfill;
  commit(b, static_cast<uint64_t>(field));
}

void strbld_appendcodes(strbld *b, const int32_t *codes, int32_t width) {
  if (b->error || !codes) return;
  uint64_t n = 0;
  while (codes[n]) ++n;
  // A negative width becomes 0 before the comparison; cast directly, it would turn into a huge
  // unsigned number.
  uint64_t field = std::max<uint64_t>(n, width > 0 ? static_cast<uint64_t>(width) : 0);
  if (field == 0 || !ensure(b, field)) return;
  // The source must not be this builder's own strbld_codes array, which ensure may just have
  // freed.
  std::memcpy(b->codes, codes, 4 * n);
  // Padding goes behind the text only; this function has no justification.
  for (uint64_t i = n; i < field; ++i) b->codes[i] = b->sfill;
  commit(b, field);
}

void strbld_adds(strbld *b, const char *text) { strbld_appendutf8(b, text, b->swidth, b->sjustify); }
void strbld_addws(strbld *b, const int32_t *codes) { strbld_appendcodes(b, codes, b->swidth); }

void strbld_addlist(strbld *b, const char *text, ...) {
  va_list args;
  va_start(args, text);
  // The list must end with a null pointer, since nothing else stops the loop; a null first
  // argument appends nothing.
  for (const char *t = text; t; t = va_arg(args, const char *)) strbld_appendutf8(b, t, 0, 0);
  va_end(args);
}

void strbld_addwlist(strbld *b, const int32_t *codes, ...) {
  va_list args;
  va_start(args, codes);
  for (const int32_t *t = codes; t; t = va_arg(args, const int32_t *)) strbld_appendcodes(b, t, 0);
  va_end(args);
}

void strbld_appendcode(strbld *b, int32_t code, uint64_t n) {
  if (b->error || n == 0 || !ensure(b, n)) return;
  std::fill(b->codes, b->codes + n, code);
  commit(b, n);
}

void strbld_appendchar(strbld *b, char c, uint64_t n) {
  // Masking keeps the code within ASCII: the byte E9 in hexadecimal becomes 69, the letter i.
  strbld_appendcode(b, static_cast<unsigned char>(c) & 0x7F, n);
}

void strbld_newline(strbld *b) { strbld_appendcode(b, '\n', 1); }

void strbld_appendint(strbld *b, int32_t value, int32_t width, int32_t base, int32_t fillbefore,
                      int32_t fillafter, int32_t justify) {
  char text[72];
  // The non-decimal bases show the two's complement bits, so -1 in hexadecimal is ffffffff;
  // decimal keeps the sign.
  uint32_t bits = static_cast<uint32_t>(value);
  if (base == 1)
    std::snprintf(text, sizeof text, "%x", bits);
  else if (base == 2)
    std::snprintf(text, sizeof text, "%o", bits);
  else if (base == 3)
    binarytext(bits, text);
  else
    std::snprintf(text, sizeof text, "%i", value);
  appendinteger(b, text, width, fillbefore, fillafter, justify, 34);
}

void strbld_appenduint64(strbld *b, uint64_t value, int32_t width, int32_t base,
                         int32_t fillbefore, int32_t fillafter, int32_t justify) {
  char text[72];
  auto v = static_cast<unsigned long long>(value);
  if (base == 1)
    std::snprintf(text, sizeof text, "%llx", v);
  else if (base == 2)
    std::snprintf(text, sizeof text, "%llo", v);
  else if (base == 3)
    binarytext(value, text);
  else
    std::snprintf(text, sizeof text, "%llu", v);
  appendinteger(b, text, width, fillbefore, fillafter, justify, 66);
}

void strbld_appendint64(strbld *b, int64_t value, int32_t width, int32_t base, int32_t fillbefore,
                        int32_t fillafter, int32_t justify) {
  // Non-decimal bases go through the unsigned version and show all 64 bits of a negative value,
  // without a sign.
  if (base >= 1 && base <= 3) {
    strbld_appenduint64(b, static_cast<uint64_t>(value), width, base, fillbefore, fillafter, justify);
    return;
  }
  char text[72];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  appendinteger(b, text, width, fillbefore, fillafter, justify, 66);
}

void strbld_appenduint64d(strbld *b, uint64_t value, int32_t width, int32_t base,
                          int32_t fillbefore, int32_t fillafter, int32_t justify) {
  char text[72];
  owndigits(value, base, text);
  appendinteger(b, text, width, fillbefore, fillafter, justify, 66);
}

void strbld_appendint64d(strbld *b, int64_t value, int32_t width, int32_t base,
                         int32_t fillbefore, int32_t fillafter, int32_t justify) {
  char text[72];
  if (base >= 1 && base <= 3) {
    owndigits(static_cast<uint64_t>(value), base, text);
  } else if (value < 0) {
    text[0] = '-';
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude
    // 9223372036854775808 has no positive int64_t.
    owndigits(0 - static_cast<uint64_t>(value), 0, text + 1);
  } else {
    owndigits(static_cast<uint64_t>(value), 0, text);
  }
  appendinteger(b, text, width, fillbefore, fillafter, justify, 66);
}

void strbld_addint(strbld *b, int32_t value) {
  strbld_appendint(b, value, b->iwidth, b->ibase, b->ifill, b->ifill, b->ijustify);
}

void strbld_appenddouble(strbld *b, int32_t width, int32_t precision, int32_t digits, int32_t type,
                         int32_t justify, double value) {
  if (b->error) return;
  // The C library's text; precision is bounded so that it stays short.
  precision = std::clamp(precision, 0, 100);
  // The longest text is a large negative value in fixed notation: a sign, 309 digits, the point
  // and 100 decimals, 411 characters in all.
  char text[512];
  // NaN and magnitudes below 1e-20 come out as "0" for every type, so this test precedes the type
  // selection.
  if (std::isnan(value) || std::fabs(value) < 1e-20) {
    std::strcpy(text, "0");
  } else if (std::isinf(value)) {
    std::strcpy(text, value < 0 ? "-inf" : "inf");
  } else if (type == 1) {
    std::snprintf(text, sizeof text, "%.*f", precision, value);
  } else if (type == 2) {
    int e;
    // frexp gives e from 1 to 3 exactly when the magnitude is at least 1 and below 8. Precision 6
    // and 5.5 give e = 3 and "5.500", later trimmed to "5.5". Other magnitudes use the exponent
    // form: 9 becomes "9.00000e+00" and ends as "9".
    std::frexp(value, &e);
    if (e >= 1 && e <= 3)
      std::snprintf(text, sizeof text, "%.*f", std::max(precision - e, 0), value);
    else
      std::snprintf(text, sizeof text, "%.*e", std::max(precision - 1, 0), value);
  } else {
    // One digit stands before the point, so precision counts significant digits here, not
    // decimals.
    std::snprintf(text, sizeof text, "%.*e", std::max(precision - 1, 0), value);
  }
  // Take apart: sign and integer digits, fraction without trailing zeros,
  // exponent without leading zeros.
  const char *p = text;
  // The sign stays with the integer part. "inf" and "0" contain neither a point nor an e, so they
  // pass through whole.
  const char *intend = p;
  if (*intend == '-' || *intend == '+') ++intend;
  while (*intend && *intend != '.' && *intend != 'e') ++intend;
  std::string_view intpart(p, static_cast<size_t>(intend - p));
  const char *q = intend;
  std::string_view frac;
  if (*q == '.') {
    const char *fs = ++q;
    while (*q >= '0' && *q <= '9') ++q;
    const char *fe = q;
    while (fe > fs && fe[-1] == '0') --fe;
    frac = std::string_view(fs, static_cast<size_t>(fe - fs));
  }
  char expsign = 0;
  std::string_view expdigits;
  if (*q == 'e') {
    // "1.50000e+05" is reduced to "1.5e+5". An exponent of zero loses all its digits and is then
    // left out, sign included.
    ++q;
    expsign = *q == '-' ? '-' : '+';
    if (*q == '-' || *q == '+') ++q;
    while (*q == '0') ++q;
    expdigits = std::string_view(q);
  }
  char field[600];
  size_t k = 0;
  std::memcpy(field + k, intpart.data(), intpart.size());
  k += intpart.size();
  if (!frac.empty()) {
    field[k++] = '.';
    std::memcpy(field + k, frac.data(), frac.size());
    k += frac.size();
  }
  if (!expdigits.empty()) {
    field[k++] = 'e';
    field[k++] = expsign;
    std::memcpy(field + k, expdigits.data(), expdigits.size());
    k += expdigits.size();
  }
  int64_t ilen = static_cast<int64_t>(intpart.size());
  // rest covers the point, the fraction and the exponent. Justify 0 right-aligns the integer part
  // within digits columns; the default reserves at least digits columns after it, so that points
  // line up. For "12.5" with digits 4, justify 0 puts 2 fills in front; the default with width 10
  // puts 10 - (4 + 2) = 4 in front and 2 behind.
  int64_t len = static_cast<int64_t>(k), rest = len - ilen;
  int64_t before = justify == 0   ? digits - ilen
                   : justify == 1 ? (width - len) / 2
                                  : width - (std::max<int64_t>(digits, rest) + ilen);
  // A field too narrow for the text gives a negative pad, which becomes 0, and the text is written
  // whole.
  before = std::max<int64_t>(before, 0);
  int64_t after = std::max<int64_t>(width - before - len, 0);
  appendpadded(b, field, len, before, b->dfill, after, b->dfill, 69);
}

void strbld_adddouble(strbld *b, double value) {
  strbld_appenddouble(b, b->dwidth, b->dprecision, b->ddigits, b->dtype, b->djustify, value);
}

void strbld_appendptr(strbld *b, const void *p, int32_t width) {
  char text[72];
  std::snprintf(text, sizeof text, "%p", p);
  // Always right-justified, whatever ijustify says; the text of %p itself depends on the
  // platform's C library.
  appendinteger(b, text, width, b->ifill, b->ifill, 2, 66);
}

void strbld_addptr(strbld *b, const void *p) { strbld_appendptr(b, p, b->iwidth); }

void strbld_printf(strbld *b, const char *format, ...) {
  va_list args;
  va_start(args, format);
  strbld_vprintf(b, format, args);
  va_end(args);
}

namespace {

enum class Kind { Int, Int64, Uint64, Uint32, Double, Text, Codes, Pointer, Bad };

// Lists the modifier letters a conversion accepts. Codes accept j and consume its value, but
// strbld_appendcodes has no use for it.
const char *allowed(Kind kind) {
  switch (kind) {
    case Kind::Int:
    case Kind::Int64:
    case Kind::Uint64:
    case Kind::Uint32:
      return "wfjgG";
    case Kind::Double:
      return "wpdj";
    case Kind::Text:
    case Kind::Codes:
      return "wj";
    default:
      return "";
  }
}

}  // namespace

void strbld_vprintf(strbld *b, const char *format, va_list ap) {
  va_list args;
  // Works on a copy, so the caller's list is not advanced and the caller still has to end it.
  va_copy(args, ap);
  const char *p = format;
  while (*p && !b->error) {
    if (*p != '%') {
      // Literal text is taken byte by byte, one code point each, without UTF-8 decoding; %s is the
      // conversion that decodes.
      strbld_appendcode(b, static_cast<unsigned char>(*p++), 1);
      continue;
    }
    ++p;
    if (*p == '%') {
      strbld_appendcode(b, '%', 1);
      ++p;
      continue;
    }
    const char *mods = "";
    size_t nmods = 0;
    if (*p == '{') {
      // Each letter in the braces takes one int32_t argument, in order and ahead of the value
      // itself. "%{wj}i" with 8, 0, 42 prints 42 left-justified in 8 columns.
      mods = ++p;
      while (*p && *p != '}') ++p;
      if (!*p) {
        b->error = STRBLD_ERR_FORMAT;
        break;
      }
      nmods = static_cast<size_t>(p - mods);
      ++p;
    }
    Kind kind;
    // A lone % at the end reads the terminator here, which counts as a bad conversion, so p never
    // moves past the end.
    char conv = *p;
    switch (conv) {
      case 'i': kind = Kind::Int; break;
      case 'I':
      case 'l': kind = Kind::Int64; break;
      case 'U':
      case 'L': kind = Kind::Uint64; break;
      case 'u': kind = Kind::Uint32; break;
      case 'e':
      case 'f':
      case 'g': kind = Kind::Double; break;
      case 's': kind = Kind::Text; break;
      case 'w': kind = p[1] == 's' ? Kind::Codes : Kind::Bad; break;
      case 'p': kind = Kind::Pointer; break;
      default: kind = Kind::Bad; break;
    }
    if (kind == Kind::Bad) {
      b->error = STRBLD_ERR_FORMAT;
      break;
    }
    p += kind == Kind::Codes ? 2 : 1;
    if (kind == Kind::Pointer) {  // a brace list is skipped unread
      strbld_addptr(b, va_arg(args, const void *));
      continue;
    }
    // Settings, overridden by the modifiers in order.
    int32_t width, base = b->ibase, fb = b->ifill, fa = b->ifill, justify, prec = b->dprecision,
                   digits = b->ddigits;
    if (kind == Kind::Double) {
      width = b->dwidth;
      justify = b->djustify;
    } else if (kind == Kind::Text || kind == Kind::Codes) {
      width = b->swidth;
      justify = b->sjustify;
    } else {
      width = b->iwidth;
      justify = b->ijustify;
    }
    bool failed = false;
    for (size_t m = 0; m < nmods && !failed; ++m) {
      char letter = mods[m];
      // Checked before va_arg, so a refused letter does not consume an argument.
      if (!std::strchr(allowed(kind), letter)) {
        failed = true;
        break;
      }
      int32_t v = va_arg(args, int32_t);
      switch (letter) {
        case 'w': width = v; break;
        case 'f': base = v; break;
        case 'j': justify = v; break;
        // g sets the fill before the number and G the fill after it; both start out as ifill.
        case 'g': fb = v; break;
        case 'G': fa = v; break;
        case 'p': prec = v; break;
        case 'd': digits = v; break;
        default: break;
      }
    }
    if (failed) {
      if (kind == Kind::Text || kind == Kind::Codes) continue;  // skipped, argument not taken
      b->error = STRBLD_ERR_FORMAT;
      break;
    }
    switch (kind) {
      case Kind::Int:
        strbld_appendint(b, va_arg(args, int32_t), width, base, fb, fa, justify);
        break;
      case Kind::Int64:
        strbld_appendint64(b, va_arg(args, int64_t), width, base, fb, fa, justify);
        break;
      case Kind::Uint64:
        strbld_appenduint64(b, va_arg(args, uint64_t), width, base, fb, fa, justify);
        break;
      case Kind::Uint32:
        // Reading the argument as unsigned widens it with zeros, so a value with the top bit set
        // stays positive.
        strbld_appenduint64(b, va_arg(args, uint32_t), width, base, fb, fa, justify);
        break;
      case Kind::Double: {
        int32_t type = conv == 'e' ? 0 : conv == 'f' ? 1 : 2;
        strbld_appenddouble(b, width, prec, digits, type, justify, va_arg(args, double));
        break;
      }
      case Kind::Text:
        strbld_appendutf8(b, va_arg(args, const char *), width, justify);
        break;
      case Kind::Codes:
        strbld_appendcodes(b, va_arg(args, const int32_t *), width);
        break;
      default:
        break;
    }
  }
  va_end(args);
}

uint64_t strbld_getutf8(strbld *b, uint64_t n, char *dest) {
  if (n == 0) return 0;
  if (!loadutf8(b)) {
    dest[0] = '\0';
    return 0;
  }
  // n counts bytes and includes the terminator, so at most n - 1 bytes are copied, and a cut may
  // fall inside a multi-byte sequence.
  uint64_t len = std::min<uint64_t>(std::strlen(b->chars), n - 1);
  std::memcpy(dest, b->chars, len);
  dest[len] = '\0';
  return len;
}

uint64_t strbld_getcodes(strbld *b, uint64_t n, int32_t *dest) {
  if (n == 0) return 0;
  if (!load(b)) {
    dest[0] = 0;
    return 0;
  }
  uint64_t len = 0;
  // Here n counts code points, again with one kept for the terminating zero.
  while (len < n - 1 && b->codes[len]) {
    dest[len] = b->codes[len];
    ++len;
  }
  dest[len] = 0;
  return len;
}

// The text belongs to the builder and is to be used before the next append, which may replace the
// block.
const char *strbld_utf8(strbld *b) { return loadutf8(b) ? b->chars : nullptr; }

// Returns the work array itself, which the next append overwrites with its own field.
const int32_t *strbld_codes(strbld *b) { return load(b) ? b->codes : nullptr; }
