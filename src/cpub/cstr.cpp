/*
 * Works on NUL-terminated bytes in buffers the caller owns; lengths are measured afresh on each
 * call and nothing is kept between calls except what the C library leaves in errno. The narrow
 * parsers go through the wide ones: cstr_toint narrows what cstr_tolong read, cstr_parsei32 what
 * cstr_parsei64 read. Functions that lengthen a text without taking a size, such as cstr_insert
 * and cstr_concat, rely on the caller for room, while those taking a size check it or leave the
 * bound to vsnprintf.
 */
#include "cpub/cstr.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Only the last three fields wrap at 1024; the first takes all that is left. 1536 gives
// "0:0:1:512".
void cstr_formatbytes(int32_t flag, size_t size, char *buffer, uint64_t n) {
  if (flag)
    std::snprintf(buffer, size, "%zu:%zu:%zu:%zu", static_cast<size_t>(n >> 30),
                  static_cast<size_t>((n >> 20) % 1024), static_cast<size_t>((n >> 10) % 1024),
                  static_cast<size_t>(n % 1024));
  else
    std::snprintf(buffer, size, "%zu", static_cast<size_t>(n));
}

// ---- Parsing numbers ----

int32_t cstr_tolong(const char *text, int64_t *value) {
  char *end;
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would make a good number
  // fail.
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  *value = v;
  return (*end == '\0' && errno != ERANGE) ? 1 : 0;
}

int32_t cstr_toint(const char *text, int32_t *value) {
  int64_t v;
  // v is stored even when the text is refused, so the range checks below read a set value: "12x"
  // leaves 12 in *value and returns 0.
  int32_t ok = cstr_tolong(text, &v);
  // Out-of-range text is refused; the value saturates rather than wrapping.
  if (v > INT32_MAX) {
    v = INT32_MAX;
    ok = 0;
  } else if (v < INT32_MIN) {
    v = INT32_MIN;
    ok = 0;
  }
  *value = static_cast<int32_t>(v);
  return ok;
}

int32_t cstr_todouble(const char *text, double *value) {
  if (text[0] == '\0') return 0;
  if (text[1] == '\0') {
    if (text[0] < '0' || text[0] > '9') return 0;
    *value = text[0] - '0';
    return 1;
  }
  char *end;
  const double v = std::strtod(text, &end);
  if (end == text) return 0;
  // "1.5 kg" gives 1.5, while "1.5kg" is refused and leaves *value untouched.
  if (*end != '\0' && *end != ' ') return 0;
  *value = v;
  return 1;
}

long cstr_parseint(const char *text, const char **end) {
  const char *p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // strtol saturates on overflow; the end is found by a separate scan, which still passes over all
  // the digits.
  const long v = std::strtol(p, nullptr, 10);
  while (*p >= '0' && *p <= '9') ++p;
  if (end) *end = p;
  return v;
}

int32_t cstr_hextou64(const char *text, uint64_t *value, int32_t n) {
  const int32_t limit = (n >= 1 && n <= 15) ? n : 16;
  uint64_t v = 0;
  for (int32_t i = 0; i < limit; ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      break;
    // Four bits per digit, so 16 digits just fill the value. "1fz" stops at the z and gives 31.
    v = v << 4 | static_cast<uint64_t>(d);
  }
  *value = v;
  return 1;
}

int32_t cstr_parsei64(const char *text, int64_t *value, int32_t n) {
  const int64_t kStop = (int64_t{1} << 59) - 1;  // no overflow below this
  const size_t len = std::strlen(text);
  const size_t field = (n > 0 && static_cast<size_t>(n) < len) ? static_cast<size_t>(n) : len;
  size_t i = 0;
  bool negative = false;
  if (i < field && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == field) return 0;  // no digits
  int64_t v = 0;
  // v is at most 2^59 - 2 when a digit is added, so v * 10 + 9 stays below 2^63.
  for (; i < field && v < kStop; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + (text[i] - '0');
  }
  if (i < field) return 0;  // digits beyond what fits
  *value = negative ? -v : v;
  return 1;
}

int32_t cstr_parsei32(const char *text, int32_t *value, int32_t n) {
  int64_t v;
  // The order of the tests matters: v is unset when cstr_parsei64 fails.
  if (!cstr_parsei64(text, &v, n) || v > INT32_MAX || v < INT32_MIN) return 0;
  *value = static_cast<int32_t>(v);
  return 1;
}

// ---- Searching and editing ----

char *cstr_findany(char *text, const char *set) { return std::strpbrk(text, set); }

// *position is both the index to search from and, on a hit, the index found: "ab" in "abab" from 1
// gives 2. To find the next match the caller must move it on, or the same one is found again.
int32_t cstr_contains(const char *needle, const char *haystack, int32_t *position) {
  if (!haystack) return 0;
  if (!needle) return 1;
  const size_t hlen = std::strlen(haystack), nlen = std::strlen(needle);
  size_t from = (position && *position > 0) ? static_cast<size_t>(*position) : 0;
  // Written as a sum because hlen - nlen would wrap around when the needle is the longer one.
  for (size_t i = from; i + nlen <= hlen; ++i)
    if (std::memcmp(haystack + i, needle, nlen) == 0) {
      if (position) *position = static_cast<int32_t>(i);
      return 1;
    }
  return 0;
}

int32_t cstr_wildmatch(const char *text, const char *pattern) {
  for (; *text; ++text, ++pattern) {
    // Success at once: the rest of the text and of the pattern is not looked at.
    if (*pattern == '*') return 1;
    if (*pattern != '?' && *pattern != *text) return 0;  // also at the pattern's end
  }
  return *pattern == '\0';
}

void cstr_removechar(char *text, char c) {
  // out never gets ahead of p, so one pass in place is enough.
  char *out = text;
  for (const char *p = text; *p; ++p)
    if (*p != c) *out++ = *p;
  *out = '\0';
}

void cstr_replacechar(char *text, char a, char b) {
  for (char *p = text; *p; ++p)
    if (*p == a) *p = b;
}

int32_t cstr_stripleading(char *text, char c) {
  if (!text) return 0;
  const size_t len = std::strlen(text);
  // A NUL must not reach the loop below, which would count the terminator as a match and run past
  // the end.
  if (c == '\0' || text[0] != c) return static_cast<int32_t>(len);
  size_t k = 0;
  while (text[k] == c) ++k;
  std::memmove(text, text + k, len - k + 1);
  return static_cast<int32_t>(len - k);
}

int32_t cstr_striptrailing(char *text, char c) {
  if (!text) return 0;
  size_t len = std::strlen(text);
  if (c != '\0')
    while (len > 0 && text[len - 1] == c) text[--len] = '\0';
  return static_cast<int32_t>(len);
}

// text needs room for both lengths plus the terminator, and insertion must not lie inside text. A
// position outside the text is clamped, so a negative one prepends and a large one appends.
void cstr_insert(char *text, const char *insertion, int32_t position) {
  const size_t len = std::strlen(text), ins = std::strlen(insertion);
  const size_t at = position < 0 ? 0 : static_cast<size_t>(position) < len ? position : len;
  // The tail moves first, with its terminator, to open the gap: putting "cd" at 2 in "abef" moves
  // three bytes to index 4.
  std::memmove(text + at + ins, text + at, len - at + 1);
  std::memcpy(text + at, insertion, ins);
}

void cstr_toupper_n(int32_t n, char *text) {
  // The cast, here and below, is needed because toupper and tolower are undefined for negative
  // values other than EOF.
  for (int32_t i = 0; i < n && text[i]; ++i)
    text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
}

char *cstr_tolower(char *text) {
  for (char *p = text; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return text;
}

char *cstr_toupper(char *text) {
  for (char *p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

// strchr also finds the terminator of a set, hence the separate tests for the end of text. To walk
// a list, pass *end back as *start with the separators in the skip set: with " ," for both sets,
// "a, b" gives "a" at 0 to 1, then "b" at 3 to 4.
int32_t cstr_token(const char *text, const char *skip, const char *stop, char *token,
                   int32_t *start, int32_t *end) {
  int32_t s = *start;
  while (text[s] && std::strchr(skip, text[s])) ++s;
  int32_t e = s;
  while (text[e] && !std::strchr(stop, text[e])) ++e;
  if (token) {
    std::memcpy(token, text + s, static_cast<size_t>(e - s));
    token[e - s] = '\0';
  }
  *start = s;
  *end = e;
  return e - s;
}

// ---- Formatting ----

int32_t cstr_vsnprintf(size_t size, char *buffer, const char *format, va_list args) {
  return std::vsnprintf(buffer, size, format, args);
}

int32_t cstr_snprintf(size_t size, char *buffer, const char *format, ...) {
  va_list args;
  va_start(args, format);
  // The result is the full length wanted, so a value of size or more means the text was cut.
  const int32_t n = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

int32_t cstr_formati64(size_t size, char *buffer, int64_t value) {
  return std::snprintf(buffer, size, "%lld", static_cast<long long>(value));
}

// ---- Copying, joining and measuring ----

char *cstr_concat(char *dest, const char *a, const char *b) {
  // Both lengths are taken before anything moves, since moving b can overwrite a's terminator when
  // dest is a.
  const size_t la = std::strlen(a), lb = std::strlen(b);
  // b may live in dest (dest == a, or b inside it): move b into place first.
  std::memmove(dest + la, b, lb + 1);
  std::memmove(dest, a, la);
  return dest;
}

int32_t cstr_isgraphic(const char *text, int32_t strict) {
  if (text[0] == '\0') return 1;
  if (strict) return 0;
  for (const char *p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // isprint accepts the space character, so isspace is needed to refuse it.
    if (!std::isprint(c) || std::isspace(c)) return 0;
  }
  return 1;
}

char *cstr_catbounded(size_t size, char *dest, const char *text, size_t *needed) {
  const size_t ld = std::strlen(dest), lt = std::strlen(text);
  // Strictly less, to leave a byte for the terminator: lengths 5 and 3 do not fit in 8. *needed
  // leaves that byte out, so a new buffer must be at least one larger.
  if (ld + lt < size) {
    std::memcpy(dest + ld, text, lt + 1);
    return dest;
  }
  if (needed) *needed = ld + lt;
  return nullptr;
}

uint64_t cstr_len(const char *text) { return text ? std::strlen(text) : 0; }

int32_t cstr_length(const char *text) { return static_cast<int32_t>(std::strlen(text)); }

char *cstr_copybounded(size_t size, char *dest, const char *src) {
  if (size == 0) return nullptr;
  size_t n = 0;
  if (src)
    while (n + 1 < size && src[n]) ++n;
  std::memmove(dest, src ? src : "", n);
  dest[n] = '\0';
  return dest;
}

// Takes [start, end) without checking it against the length of src, so the caller must keep both
// inside the text. dest may overlap src.
void cstr_substr(const char *src, int32_t start, int32_t end, char *dest) {
  if (start >= end) {
    dest[0] = '\0';
    return;
  }
  std::memmove(dest, src + start, static_cast<size_t>(end - start));
  dest[end - start] = '\0';
}

const char *cstr_nthchr(const char *p, int32_t n, char c) {
  for (int32_t k = 0; k < n; ++k) {
    if (!p || *p == '\0') return nullptr;
    // The search starts after p, so a match at p itself is not counted: the second ',' of "a,b,c"
    // is found at index 3, and n = 0 gives p back.
    p = std::strchr(p + 1, c);
  }
  return p;
}

void cstr_delete(char *text, int32_t start, int32_t n) {
  const size_t len = std::strlen(text);
  if (start < 0 || n <= 0 || static_cast<size_t>(start) >= len) return;
  const size_t s = static_cast<size_t>(start), k = static_cast<size_t>(n);
  // A count reaching the end or beyond just cuts the text at start.
  if (k >= len - s) {
    text[s] = '\0';
    return;
  }
  std::memmove(text + s, text + s + k, len - s - k + 1);
}

uint32_t cstr_hash(const char *text) {
  uint32_t h = 0;
  if (text[0] == '\0') return 0;
  for (const char *p = text; *p; ++p) {
    // Going through signed char gives bytes above 127 the same hash whether plain char is signed
    // or not. The arithmetic is unsigned and wraps modulo 2^32.
    h = (h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)))) * 17u;
    h ^= h >> 6;
  }
  h *= 9u;
  h ^= h >> 11;
  h *= 32769u;
  return h;
}
