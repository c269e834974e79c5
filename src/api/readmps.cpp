#include "api/readmps.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cpub/dtoaenv.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/api/readmps";

namespace {

struct keyword {
  const char *text;
  size_t len;  // characters compared
};

constexpr keyword kKeywords[READMPS_NUMSECTIONS] = {
    {"NAME", 4},     {"OBJSENSE", 8}, {"OBJNAME", 7},    {"ROWS", 4},
    {"COLUMNS", 7},  {"RHS", 3},      {"RANGES", 6},     {"BOUNDS", 6},
    {"SETS", 4},     {"QUADOBJ", 7},  {"QSECTION", 8},   {"QMATRIX", 7},
    {"QCMATRIX", 8}, {"INDICATORS", 10}, {"CSECTION", 8}, {"ENDATA", 6},
};

// 0-based columns of the fixed form.
enum : int64_t {
  kF1First = 1, kF1Last = 3,    // columns 2-4
  kF2First = 4, kF2Last = 12,   // columns 5-13
  kBeforeF3 = 13,               // column 14
  kF3First = 14, kF3Last = 22,  // columns 15-23
  kF4Scan = 23, kF4First = 24, kF4Last = 35,  // scan from 24, start in 25-36
  kF5First = 39, kF5Last = 47,  // columns 40-48
  kF6Scan = 48, kF6First = 49, kF6Last = 60,  // scan from 49, start in 50-61
};

// The line buffer reaches this far past its last byte, so that sixteen
// bytes can be read at any position of a line.
constexpr int64_t kSlack = READMPS_SLACK;

bool isblank(char c) { return c == ' '; }

// Eight bytes at a time: the high bit of each byte of the answer tells
// whether that byte of x is not zero (exact: no carry crosses bytes).
inline uint64_t load8(const char *p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull,
                   kBlanks = 0x2020202020202020ull;
inline uint64_t nonzerobytes(uint64_t x) { return (((x & kLow7) + kLow7) | x) & kHigh; }

// The first position from c that is not a blank; the zero byte after the
// line stops it.
inline int64_t skipblanks(const char *s, int64_t c) {
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  for (;; c += 16) {
    const uint32_t b = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + c)), blank)));
    if (b != 0xffff) return c + __builtin_ctz(~b);
  }
#endif
  for (;; c += 8) {
    const uint64_t m = nonzerobytes(load8(s + c) ^ kBlanks);
    if (m) return c + (__builtin_ctzll(m) >> 3);
  }
}

// The first position from c holding a blank or the zero byte.
inline int64_t tokenend(const char *s, int64_t c) {
  for (;; c += 8) {
    const uint64_t w = load8(s + c);
    const uint64_t m = ~(nonzerobytes(w ^ kBlanks) & nonzerobytes(w)) & kHigh;
    if (m) return c + (__builtin_ctzll(m) >> 3);
  }
}
bool isseparator(char c) { return c == ' ' || c == '\t'; }

// The bits of m from bit k on (none when k >= 64).
inline uint64_t from(uint64_t m, int64_t k) { return k < 64 ? m & (~uint64_t{0} << k) : 0; }
inline int64_t lowest(uint64_t m) { return __builtin_ctzll(m); }
inline int64_t highest(uint64_t m) { return 63 - __builtin_clzll(m); }

// The length of a line of at most len bytes up to its first zero byte, and
// whether a tab comes before that; one pass, sixteen bytes at a time where
// the machine has them (the line buffer's slack covers the last load).
inline int64_t scanline(const char *s, int64_t len, bool *tab) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), tabs = _mm_set1_epi8('\t');
  uint32_t seen = 0;
  for (int64_t k = 0; k < len; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
    uint32_t z = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    uint32_t t = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, tabs)));
    if (len - k < 16) {
      const uint32_t inside = (1u << (len - k)) - 1;
      z &= inside;
      t &= inside;
    }
    if (z) {
      const int32_t at = __builtin_ctz(z);
      *tab = (seen | (t & ((1u << at) - 1))) != 0;
      return k + at;
    }
    seen |= t;
  }
  *tab = seen != 0;
  return len;
#else
  const int64_t n = static_cast<int64_t>(strnlen(s, static_cast<size_t>(len)));
  *tab = std::memchr(s, '\t', static_cast<size_t>(n)) != nullptr;
  return n;
#endif
}

// The same for the free form, whose pass also gives the masks of the first
// READMPS_MASKED bytes: not blank, and tabs.
inline int64_t scanlinemasks(const char *s, int64_t len, bool *tab, uint64_t *nonblank,
                             uint64_t *tabs) {
  uint64_t nb = 0, tb = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), tabv = _mm_set1_epi8('\t'),
                blank = _mm_set1_epi8(' ');
  uint32_t seen = 0;
  int64_t n = len;
  for (int64_t k = 0; k < len; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
    uint32_t z = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    uint32_t t = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, tabv)));
    if (len - k < 16) {
      const uint32_t in = (1u << (len - k)) - 1;
      z &= in;
      t &= in;
    }
    if (z) t &= (z & -z) - 1;  // tabs before the zero byte only
    seen |= t;
    if (k < READMPS_MASKED) {
      const uint32_t b = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank)));
      nb |= static_cast<uint64_t>(~b & 0xffffu) << k;
      tb |= static_cast<uint64_t>(t) << k;
    }
    if (z) {
      n = k + __builtin_ctz(z);
      break;
    }
  }
  *tab = seen != 0;
  len = std::min(n, len);
#else
  len = static_cast<int64_t>(strnlen(s, static_cast<size_t>(len)));
  *tab = std::memchr(s, '\t', static_cast<size_t>(len)) != nullptr;
  for (int64_t k = 0; k < std::min<int64_t>(len, READMPS_MASKED); ++k) {
    if (s[k] != ' ') nb |= uint64_t{1} << k;
    if (s[k] == '\t') tb |= uint64_t{1} << k;
  }
#endif
  // Nothing past the line counts.
  const uint64_t inside = len >= READMPS_MASKED ? ~uint64_t{0} : (uint64_t{1} << len) - 1;
  *nonblank = nb & inside;
  *tabs = tb & inside;
  return len;
}

// The next line of the source's window, cut where its line feed is found in
// the same pass that finds its zero bytes and tabs (and, in the free form,
// builds its masks): true with the line, ended by a zero byte, its length and
// whether a tab comes in it (fixed forms only). False when no line feed lies
// within reach (the window's end, or the line width): the taken bytes are
// handed back, and the line comes from the view.
inline bool cutline(readmps *rec, char **line, int64_t *length, bool *tab, bool *cutzero) {
  if (rec->wstale) {
    char *b = nullptr;
    int64_t avail = 0;
    rec->window(rec->handle, 0, &b, &avail);
    rec->wbegin = rec->wcur = b;
    rec->wend = b + avail;
    rec->wstale = false;
  }
#if defined(__SSE2__)
  char *s = rec->wcur;
  const int64_t limit = std::min<int64_t>(rec->wend - s, rec->bufsize - 1);
  const bool free = rec->form == READMPS_FREE;
  const __m128i nlv = _mm_set1_epi8('\n'), zero = _mm_setzero_si128(), tabv = _mm_set1_epi8('\t'),
                blank = _mm_set1_epi8(' ');
  uint32_t seen = 0;
  uint64_t nb = 0, tb = 0;
  for (int64_t k = 0; k < limit; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
    uint32_t end = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, nlv), _mm_cmpeq_epi8(v, zero))));
    uint32_t t = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, tabv)));
    if (limit - k < 16) {
      const uint32_t in = (1u << (limit - k)) - 1;
      end &= in;
      t &= in;
    }
    if (end) t &= (end & -end) - 1;  // tabs before the end only
    seen |= t;
    if (free && k < READMPS_MASKED) {
      const uint32_t b = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank)));
      nb |= static_cast<uint64_t>(~b & 0xffffu) << k;
      tb |= static_cast<uint64_t>(t) << k;
    }
    if (!end) continue;
    const int64_t at = k + __builtin_ctz(end);
    int64_t len = at, next = at + 1;
    *cutzero = s[at] != '\n';
    if (!*cutzero) {
      if (len > 0 && s[len - 1] == '\r') --len;
    } else {
      // A zero byte: the line is refused; reading goes on after its line feed.
      const void *nl = std::memchr(s + at, '\n', static_cast<size_t>(limit - at));
      if (!nl) break;
      next = static_cast<const char *>(nl) - s + 1;
    }
    rec->wcur = s + next;
    s[len] = '\0';
    *line = s;
    *length = len;
    *tab = !free && seen != 0;
    if (free) {
      const uint64_t inside = len >= READMPS_MASKED ? ~uint64_t{0} : (uint64_t{1} << len) - 1;
      rec->nonblank = nb & inside;
      rec->words = rec->nonblank & ~(tb & inside);
    }
    return true;
  }
#endif
  char *b = nullptr;
  int64_t avail = 0;
  rec->window(rec->handle, rec->wcur - rec->wbegin, &b, &avail);
  rec->wstale = true;
  return false;
}

// A number text: the whole token converts, or what is left begins with a
// blank or the digit 0; a lone "." reads as 0. Plain decimal texts take the
// short way (quicknumber, on the characters b .. e - 1): from_chars rounds
// correctly too, so both give the same double; anything else (a sign '+', an
// overflow, "inf", a fault) goes to the converter (slownumber, on a text
// ended by a blank or the zero byte).
// Decimal texts of at most 19 significant digits whose value is m x 10^k
// with m < 2^53 and |k| <= 22: m and 10^k are exact doubles, so one
// multiplication or division gives the correctly rounded value (the same as
// from_chars). Anything else answers false and takes the general way.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal text, [-]digits[.digits], from p to the first byte that is
// neither a digit nor a point, which must be end (the free form's tokens;
// the fixed form reads them as it finds their end): with at most 19 digits, a
// mantissa m <= 2^53 and at most 22 decimals, m and 10^k are exact doubles
// and one division (or none) gives the correctly rounded value. False for
// anything else, which takes the general way.
[[gnu::always_inline]] inline bool plaindecimal(const char *p, const char *end, double *value) {
  auto isdigit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
  const bool negative = *p == '-';
  p += negative;
  uint64_t m = 0;
  const char *d = p;
  for (; isdigit(*p); ++p) m = 10 * m + static_cast<uint64_t>(*p - '0');
  int64_t digits = p - d, scale = 0;
  if (*p == '.') {
    d = ++p;
    for (; isdigit(*p); ++p) m = 10 * m + static_cast<uint64_t>(*p - '0');
    scale = d - p;
    digits -= scale;
  }
  if (p != end || digits == 0 || digits > 19 || m > (uint64_t{1} << 53) || scale < -22)
    return false;
  const double v =
      scale < 0 && m != 0 ? static_cast<double>(m) / kPow10[-scale] : static_cast<double>(m);
  *value = negative ? -v : v;
  return true;
}

inline bool shortdecimal(const char *b, const char *e, double *value) {
  const char *p = b;
  const bool negative = *p == '-';
  if (negative) ++p;
  uint64_t m = 0;
  int32_t digits = 0, scale = 0;
  const char *start = p;
  for (; p < e && *p >= '0' && *p <= '9'; ++p, ++digits) m = 10 * m + static_cast<uint64_t>(*p - '0');
  const bool intpart = p > start;
  bool fracpart = false;
  if (p < e && *p == '.') {
    ++p;
    const char *f = p;
    for (; p < e && *p >= '0' && *p <= '9'; ++p, ++digits, --scale)
      m = 10 * m + static_cast<uint64_t>(*p - '0');
    fracpart = p > f;
  }
  if ((!intpart && !fracpart) || digits > 19) return false;
  if (p < e) {
    if (*p != 'e' && *p != 'E') return false;
    ++p;
    bool expneg = false;
    if (p < e && (*p == '-' || *p == '+')) expneg = *p++ == '-';
    if (p == e || e - p > 4) return false;
    int32_t x = 0;
    for (; p < e; ++p) {
      if (*p < '0' || *p > '9') return false;
      x = 10 * x + (*p - '0');
    }
    scale += expneg ? -x : x;
  }
  if (m > (uint64_t{1} << 53)) return false;
  double v = static_cast<double>(m);
  if (m != 0) {
    if (scale < -22 || scale > 22) return false;
    v = scale < 0 ? v / kPow10[-scale] : v * kPow10[scale];
  }
  *value = negative ? -v : v;
  return true;
}

inline bool quicknumber(const char *b, const char *e, double *value) {
  if (b == e || *b == '+') return false;
  if (shortdecimal(b, e, value)) return true;
  double v = 0.0;
  const auto res = std::from_chars(b, e, v);
  if (res.ec != std::errc() || res.ptr != e || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool slownumber(readmps *rec, const char *text, double *value) {
  char *end = nullptr;
  double v = dtoaenv_strtod(rec->dtoa, text, &end);
  if (end == nullptr) end = const_cast<char *>(text);
  if (*end == '\0' || *end == ' ' || *end == '0') {
    *value = v;
    return true;
  }
  if (end[0] == '.' && end[1] == '\0' && end == text) {
    *value = 0.0;
    return true;
  }
  return false;
}

[[gnu::noinline]] bool othernumber(readmps *rec, const char *text, size_t len, double *value) {
  return quicknumber(text, text + len, value) || slownumber(rec, text, value);
}

// Plain decimals in line, anything else out of line.
[[gnu::always_inline]] inline bool parsenumber(readmps *rec, const char *text, size_t len,
                                               double *value) {
  return plaindecimal(text, text + len, value) || othernumber(rec, text, len, value);
}

// A fixed-form name over columns first..last (0-based, cut by the line end),
// trailing blanks removed; a name that fills its last column needs a blank or
// the line end after it. Copied into out; false on a fault.
[[gnu::always_inline]] inline bool fixedname(readmps *rec, int64_t first, int64_t last, char *out) {
  const char *s = rec->line;
  const int64_t len = rec->linelen;
  out[0] = '\0';
  if (first >= len) return true;
  // The last non-blank of the area (at most nine columns): its first eight
  // in one word, the ninth alone.
  const int64_t n = std::min(last, len - 1) - first + 1;
  int64_t t = first - 1;
  if (n > 8 && !isblank(s[first + 8])) {
    t = first + 8;
  } else {
    uint64_t m = nonzerobytes(load8(s + first) ^ kBlanks);
    if (n < 8) m &= (uint64_t{1} << (8 * n)) - 1;
    if (m) t = first + ((63 - __builtin_clzll(m)) >> 3);
  }
  if (t < first) return true;
  if (t == last && last + 1 < len && !isblank(s[last + 1])) {
    rec->errorcolumn = static_cast<int32_t>(last + 1);
    return false;
  }
  // Names are short: the whole slot is copied in one move (the line buffer
  // has slack for it).
  std::memcpy(out, s + first, READMPS_FIELDSIZE);
  out[t - first + 1] = '\0';
  return true;
}

// A fixed-form number: blanks are skipped from scan; the text must start in
// first..last and runs to the next blank (strict form: ending by last).
// 1 present, 0 absent, -1 fault; *stop is where the text or the scan ended.
[[gnu::always_inline]] inline int32_t fixednumber(readmps *rec, int64_t scan, int64_t first, int64_t last, double *value,
                    int64_t *stop) {
  char *s = rec->line;
  const int64_t len = rec->linelen;
  int64_t c = scan < len ? std::min(skipblanks(s, scan), len) : scan;
  if (c < first || c >= len) {
    *stop = c;
    return 0;
  }
  if (c > last) {
    *stop = last + 1;
    return 0;
  }
  // Most numbers are plain decimals ended by a blank or the line end: read
  // them in the same pass that finds their end.
  {
    const char *p = s + c;
    const bool negative = *p == '-';
    p += negative;
    uint64_t m = 0;
    const char *d = p;
    for (; static_cast<unsigned char>(*p - '0') < 10; ++p) m = 10 * m + static_cast<uint64_t>(*p - '0');
    int64_t digits = p - d, scale = 0;
    if (*p == '.') {
      d = ++p;
      for (; static_cast<unsigned char>(*p - '0') < 10; ++p) m = 10 * m + static_cast<uint64_t>(*p - '0');
      scale = d - p;
      digits -= scale;
    }
    if ((*p == ' ' || *p == '\0') && digits > 0 && digits <= 19 && m <= (uint64_t{1} << 53) &&
        scale >= -22) {
      const int64_t e = p - s;
      *stop = e;
      rec->errorcolumn = static_cast<int32_t>(c);
      if (rec->form == READMPS_STRICT && e - 1 > last) return -1;
      const double v = scale < 0 && m != 0 ? static_cast<double>(m) / kPow10[-scale]
                                           : static_cast<double>(m);
      *value = negative ? -v : v;
      return 1;
    }
  }
  const int64_t e = std::min(tokenend(s, c), len);
  *stop = e;
  rec->errorcolumn = static_cast<int32_t>(c);
  if (rec->form == READMPS_STRICT && e - 1 > last) return -1;
  if (quicknumber(s + c, s + e, value)) return 1;
  const char save = s[e];
  s[e] = '\0';
  const bool ok = slownumber(rec, s + c, value);
  s[e] = save;
  return ok ? 1 : -1;
}

// The first position from p holding neither a blank nor a tab, and the
// first from p holding a blank, a tab or the zero byte: the zero byte after
// the line stops both. (Byte by byte: wide loads right after the zero bytes
// written at token ends measured slower.)
inline int64_t skipseparators(const char *s, int64_t p) {
  while (isseparator(s[p])) ++p;
  return p;
}

inline int64_t separatorat(const char *s, int64_t p) {
  while (s[p] && !isseparator(s[p])) ++p;
  return p;
}

// The next run of characters other than blank and tab, from *pos; the
// character after it becomes the end of the text. NULL when none is left.
[[gnu::always_inline]] inline char *nexttoken(readmps *rec, int64_t *pos,
                                              size_t *length = nullptr) {
  char *s = rec->line;
  const int64_t len = rec->linelen;
  int64_t p, e;
  if (len < READMPS_MASKED && rec->form == READMPS_FREE) {
    // The line's mask of field bytes has the token's ends.
    const uint64_t at = from(rec->words, *pos);
    p = at ? lowest(at) : len;
    e = p < len ? lowest(from(~rec->words, p)) : len;
  } else {
    p = skipseparators(s, std::min(*pos, len));
    e = p < len ? std::min(separatorat(s, p), len) : len;
  }
  if (p >= len) {
    *pos = len;
    rec->errorcolumn = static_cast<int32_t>(len);
    return nullptr;
  }
  rec->errorcolumn = static_cast<int32_t>(p);
  if (e < len) {
    s[e] = '\0';
    *pos = e + 1;
  } else {
    *pos = len;
  }
  if (length) *length = static_cast<size_t>(e - p);
  return s + p;
}

// Only blanks from column from to the end of the line.
int32_t onlyblanksfrom(readmps *rec, int64_t from) {
  for (int64_t k = from; k < rec->linelen; ++k)
    if (!isblank(rec->line[k])) {
      rec->errorcolumn = static_cast<int32_t>(k);
      return 0;
    }
  return 1;
}

// Columns from..39 hold blanks only (the line may end first); otherwise the
// "Not blank" message and 9.
int32_t blankstofield5(readmps *rec, int64_t from) {
  const int64_t end = std::min<int64_t>(rec->linelen, kF5First);
  int64_t k = from;
  if (k < end) k = std::min(skipblanks(rec->line, k), end);
  for (; k < end; ++k)
    if (!isblank(rec->line[k])) {
      rec->errorcolumn = static_cast<int32_t>(k);
      sysenv_printf(rec->sys, "Not blank: %d %d\n", static_cast<int>(rec->line[k]),
                    static_cast<int>(k));
      return READMPS_FIELD5;
    }
  return READMPS_OK;
}

int32_t tabcheck(const readmps *rec, const char *f2, const char *f3, const char *f5) {
  if (!rec->hastab) return READMPS_OK;
  if (std::strchr(f2, '\t')) return READMPS_TAB2;
  if (std::strchr(f3, '\t')) return READMPS_TAB3;
  if (std::strchr(f5, '\t')) return READMPS_TAB5;
  return READMPS_OK;
}

bool requiresnumber(int32_t code, const char *f1, const char *f3) {
  switch (code) {
    case READMPS_COLUMNS: return f3[0] != '\'' || std::strcmp(f3, "'MARKER'") != 0;
    case READMPS_RHS:
    case READMPS_QSECTION:
    case READMPS_QCMATRIX: return true;
    case READMPS_BOUNDS:
      return !std::strcmp(f1, "LO") || !std::strcmp(f1, "UP") || !std::strcmp(f1, "FX") ||
             !std::strcmp(f1, "LI") || !std::strcmp(f1, "UI");
    default: return false;
  }
}

// Lines that end with field 2.
bool endsafterfield2(int32_t code) {
  return code == READMPS_ROWS || code == READMPS_CSECTION || code == READMPS_OBJNAME;
}

int32_t splitfixed(readmps *rec, int32_t code, const char **f1, const char **f2,
                   const char **f3, double *f4, const char **f5, double *f6) {
  char *b1 = rec->fixed[0], *b2 = rec->fixed[1], *b3 = rec->fixed[2], *b5 = rec->fixed[3];
  b3[0] = b5[0] = '\0';
  if (!fixedname(rec, kF1First, kF1Last, b1)) return READMPS_FIELD1;
  *f1 = b1;
  if (rec->linelen < 4) {
    rec->errorcolumn = static_cast<int32_t>(rec->linelen);
    return READMPS_FIELD2;
  }
  if (!fixedname(rec, kF2First, kF2Last, b2)) return READMPS_FIELD2;
  *f2 = b2;
  if (endsafterfield2(code)) {
    if (!onlyblanksfrom(rec, kF2Last + 1)) return READMPS_FIELD3;
    return tabcheck(rec, b2, b3, b5);
  }
  if (rec->linelen <= kBeforeF3 || !isblank(rec->line[kBeforeF3])) {
    rec->errorcolumn = static_cast<int32_t>(std::min<int64_t>(rec->linelen, kBeforeF3));
    return READMPS_FIELD3;
  }
  if (!fixedname(rec, kF3First, kF3Last, b3)) return READMPS_FIELD3;
  *f3 = b3;
  int64_t stop = 0;
  const int32_t have4 = fixednumber(rec, kF4Scan, kF4First, kF4Last, f4, &stop);
  if (have4 < 0) return READMPS_FIELD4;
  const bool required = requiresnumber(code, b1, b3);
  int32_t have6 = 0;
  bool read6 = false;
  if (stop < rec->linelen) {
    int32_t r = blankstofield5(rec, stop);
    if (r) return r;
    if (rec->linelen > kF5First) {
      if (stop >= kF5First) {
        rec->errorcolumn = static_cast<int32_t>(stop);
        return READMPS_FIELD5;
      }
      if (!fixedname(rec, kF5First, kF5Last, b5)) return READMPS_FIELD5;
      *f5 = b5;
      read6 = true;
      have6 = fixednumber(rec, kF6Scan, kF6First, kF6Last, f6, &stop);
      if (have6 < 0) return READMPS_FIELD6;
    }
  }
  rec->errorcolumn = static_cast<int32_t>(std::min(stop, rec->linelen));
  if (required && !have4) return READMPS_FIELD4;
  if (required && read6 && !have6) return READMPS_FIELD6;
  return tabcheck(rec, b2, b3, b5);
}

int32_t splitfree(readmps *rec, int32_t code, const char **f1, const char **f2, const char **f3,
                  double *f4, const char **f5, double *f6) {
  int64_t pos = 0;
  const char *t;
  if (code == READMPS_ROWS || code == READMPS_BOUNDS || code == READMPS_INDICATORS) {
    if ((t = nexttoken(rec, &pos))) *f1 = t;
  }
  if ((t = nexttoken(rec, &pos))) *f2 = t;
  if (code == READMPS_CSECTION) {
    for (int64_t k = pos; k < rec->linelen; ++k)
      if (!isseparator(rec->line[k])) {
        rec->errorcolumn = static_cast<int32_t>(k);
        return READMPS_FIELD3;
      }
    return READMPS_OK;
  }
  if (code == READMPS_ROWS || code == READMPS_OBJNAME) return READMPS_OK;
  if ((t = nexttoken(rec, &pos))) *f3 = t;
  if (t && t[0] == '\'' && std::strcmp(t, "'MARKER'") == 0) {
    if ((t = nexttoken(rec, &pos))) *f5 = t;
    return READMPS_OK;
  }
  size_t n = 0;
  if ((t = nexttoken(rec, &pos, &n)) && !parsenumber(rec, t, n, f4)) return READMPS_FIELD4;
  if ((t = nexttoken(rec, &pos))) *f5 = t;
  if ((t = nexttoken(rec, &pos, &n)) && !parsenumber(rec, t, n, f6)) return READMPS_FIELD6;
  return READMPS_OK;
}

}  // namespace

readmps *readmps_create(sysenv *sys, dtoaenv *dtoa, int32_t form, int64_t width, int32_t debug,
                        void *handle, readmps_sourcefn source) {
  sysenv_assert(sys, kSrc, __LINE__, dtoa != nullptr);
  if (width < 1) width = 1;
  auto *rec = sysenv_callocn<readmps>(sys, kSrc, __LINE__, 1);
  if (!rec) return nullptr;
  rec->sys = sys;
  rec->dtoa = dtoa;
  rec->bufsize = width + 1;
  rec->buffer = sysenv_callocn<char>(sys, kSrc, __LINE__, static_cast<size_t>(rec->bufsize + kSlack));
  rec->line = rec->buffer;
  rec->debugline = sysenv_callocn<char>(sys, kSrc, __LINE__, static_cast<size_t>(rec->bufsize));
  if (!rec->buffer || !rec->debugline) {
    readmps_free(&rec);
    return nullptr;
  }
  rec->debug = debug;
  rec->form = form == 0 ? READMPS_STRICT : form == 1 ? READMPS_RELAXED : READMPS_FREE;
  rec->handle = handle;
  rec->source = source;
  return rec;
}

void readmps_free(readmps **rec) {
  if (!rec || !*rec) return;
  sysenv *sys = (*rec)->sys;
  if ((*rec)->window && !(*rec)->wstale) {
    // The source learns where the reading stopped.
    char *b = nullptr;
    int64_t avail = 0;
    (*rec)->window((*rec)->handle, (*rec)->wcur - (*rec)->wbegin, &b, &avail);
  }
  sysenv_free(sys, kSrc, __LINE__, (*rec)->buffer);
  sysenv_free(sys, kSrc, __LINE__, (*rec)->debugline);
  sysenv_free(sys, kSrc, __LINE__, *rec);
  *rec = nullptr;
}

void readmps_setview(readmps *rec, readmps_viewfn view) { rec->view = view; }

void readmps_setwindow(readmps *rec, readmps_windowfn window) {
#if defined(__SSE2__)
  if (!rec->view) return;
  rec->window = window;
  rec->wstale = true;
#else
  (void)rec;
  (void)window;
#endif
}

namespace {

// The line up to its zero byte is kept for the report; the line is refused.
int32_t zerobyte(readmps *rec, char *s) {
  rec->line = s;
  rec->linelen = static_cast<int64_t>(std::strlen(s));
  rec->hastab = false;
  if (rec->debug) std::memcpy(rec->debugline, s, static_cast<size_t>(rec->linelen + 1));
  return READMPS_ZEROBYTE;
}

}  // namespace

bool readmps_shortdecimal(const char *b, const char *e, double *value) { return shortdecimal(b, e, value); }

int32_t readmps_nextline(readmps *rec) {
  rec->errorcolumn = 0;
  char *s = rec->buffer;
  for (;;) {
    ++rec->linenumber;
    int64_t len = 0;
    int32_t r;
    bool tab = false, zero = false;
    if (rec->window && cutline(rec, &s, &len, &tab, &zero)) {
      if (zero) return zerobyte(rec, s);
      if (len == 0 || s[0] == '*') continue;
      rec->line = s;
      rec->linelen = len;
      rec->hastab = tab;
      break;
    }
    if (rec->view) {
      r = rec->view(rec->handle, rec->bufsize, &len, &s);
    } else {
      s = rec->buffer;
      s[0] = '\0';
      r = rec->source(rec->handle, rec->bufsize, &len, s);
    }
    if (r != 0) {
      // No line: the current one is empty.
      rec->line = rec->buffer;
      rec->buffer[0] = '\0';
      rec->linelen = 0;
      return r == 1 ? READMPS_EOF : READMPS_READERROR;
    }
    len = std::clamp<int64_t>(len, 0, rec->bufsize - 1);
    const int64_t full = len;
    if (rec->form == READMPS_FREE) {
      // Free-form fields end at tabs, found with the masks: only the fixed
      // forms look for tabs.
      uint64_t tabs = 0;
      len = scanlinemasks(s, len, &tab, &rec->nonblank, &tabs);
      rec->words = rec->nonblank & ~tabs;
      tab = false;
    } else {
      len = scanline(s, len, &tab);
    }
    // A zero byte inside the line: the line is refused (read up to it, a
    // name holding one would be cut short and the rest of the line lost).
    if (len < full) return zerobyte(rec, s);
    s[len] = '\0';
    if (len == 0 || s[0] == '*') continue;
    rec->line = s;
    rec->linelen = len;
    rec->hastab = tab;
    break;
  }
  if (rec->debug) std::memcpy(rec->debugline, s, static_cast<size_t>(rec->linelen + 1));
  int64_t k = rec->linelen;
  if (rec->form == READMPS_FREE && k <= READMPS_MASKED)
    k = rec->nonblank ? highest(rec->nonblank) + 1 : 0;
  else
    while (k > 0 && isblank(s[k - 1])) --k;
  if (k < rec->linelen) {
    // One trailing blank stays.
    s[k + 1] = '\0';
    rec->linelen = k + 1;
  }
  return READMPS_OK;
}

int32_t readmps_readsection(readmps *rec, int32_t *code, const char **name, double *number,
                            const char **type) {
  *name = *type = rec->empty;
  *number = 0.0;
  *code = -1;
  const char *s = rec->line;
  int32_t c = 0;
  for (; c < READMPS_NUMSECTIONS; ++c)
    if (std::strncmp(s, kKeywords[c].text, kKeywords[c].len) == 0) break;
  if (c == READMPS_NUMSECTIONS) return READMPS_FIELD2;
  *code = c;
  if (c != READMPS_QSECTION && c != READMPS_QCMATRIX && c != READMPS_CSECTION) return READMPS_OK;
  const int64_t kwlen = static_cast<int64_t>(kKeywords[c].len);
  if (rec->form == READMPS_FREE) {
    int64_t pos = kwlen;
    const char *t = nexttoken(rec, &pos);
    if (t) *name = t;
    if (c == READMPS_CSECTION) {
      size_t n = 0;
      t = nexttoken(rec, &pos, &n);
      if (t && !parsenumber(rec, t, n, number)) return READMPS_FIELD4;
      if ((t = nexttoken(rec, &pos))) *type = t;
    }
    return READMPS_OK;
  }
  for (int64_t k = kwlen; k <= kBeforeF3; ++k)
    if (k >= rec->linelen || !isblank(s[k])) {
      rec->errorcolumn = static_cast<int32_t>(k);
      return READMPS_FIELD3;
    }
  char *b3 = rec->fixed[2], *b5 = rec->fixed[3];
  b3[0] = b5[0] = '\0';
  if (!fixedname(rec, kF3First, kF3Last, b3)) return READMPS_FIELD3;
  *name = b3;
  int64_t stop = 0;
  if (fixednumber(rec, kF4Scan, kF4First, kF4Last, number, &stop) < 0) return READMPS_FIELD4;
  if (stop < rec->linelen) {
    int32_t r = blankstofield5(rec, stop);
    if (r) return r;
    if (rec->linelen > kF5First) {
      if (stop >= kF5First) return READMPS_FIELD5;
      if (!fixedname(rec, kF5First, kF5Last, b5)) return READMPS_FIELD5;
      *type = b5;
    }
  }
  if (std::strchr(b3, '\t')) return READMPS_TAB3;
  if (std::strchr(b5, '\t')) return READMPS_TAB5;
  return READMPS_OK;
}

int32_t readmps_readname(readmps *rec, int64_t size, char *dest) {
  if (size > 0) dest[0] = '\0';
  const char *s = rec->line;
  if (std::strncmp(s, "NAME", 4) != 0) return READMPS_NOTNAME;
  const char *p = std::strchr(s, ' ');
  if (!p || size <= 0) return READMPS_OK;
  while (*p == ' ') ++p;
  size_t n = std::min(std::strlen(p), static_cast<size_t>(size - 1));
  while (n > 0 && p[n - 1] == ' ') --n;
  std::memcpy(dest, p, n);
  dest[n] = '\0';
  return READMPS_OK;
}

int32_t readmps_readfields(readmps *rec, int32_t code, const char **f1, const char **f2,
                           const char **f3, double *f4, const char **f5, double *f6) {
  *f1 = *f2 = *f3 = *f5 = rec->empty;
  *f4 = *f6 = 0.0;
  if (code == READMPS_NAME) return READMPS_OK;
  if (code == READMPS_OBJSENSE) {
    if (!isblank(rec->line[0])) {
      rec->errorcolumn = 0;
      return READMPS_FIELD1;
    }
    int64_t pos = 0;
    const char *t = nexttoken(rec, &pos);
    if (t) *f2 = t;
    return READMPS_OK;
  }
  if (code < READMPS_OBJNAME || code > READMPS_CSECTION)
    sysenv_fatal(rec->sys, kSrc, __LINE__, "%d is an unknown section type", static_cast<int>(code));
  if (!isblank(rec->line[0])) return READMPS_HEADER;
  if (rec->form == READMPS_FREE) {
    int32_t r = splitfree(rec, code, f1, f2, f3, f4, f5, f6);
    return r ? r : tabcheck(rec, *f2, *f3, *f5);
  }
  return splitfixed(rec, code, f1, f2, f3, f4, f5, f6);
}

int32_t readmps_readrowsline(readmps *rec, const char **f1, const char **f2) {
  const char *f3, *f5;
  double f4, f6;
  return readmps_readfields(rec, READMPS_ROWS, f1, f2, &f3, &f4, &f5, &f6);
}

int64_t readmps_linenumber(const readmps *rec) { return rec->linenumber; }
int32_t readmps_errorcolumn(const readmps *rec) { return rec->errorcolumn; }
const char *readmps_debugline(const readmps *rec) { return rec->debug ? rec->debugline : nullptr; }

const char *readmps_keyword(int32_t code) {
  return code >= 0 && code < READMPS_NUMSECTIONS ? kKeywords[code].text : "";
}
