/*
 * Parses task and solution documents in JSON and writes what they hold into a task. The tokenizer
 * takes bytes through a jsonreader, which carries the stream and the line and column that errors
 * report. On top of it the solution readers and taskdocument collect a document into jsolution
 * slots or a jtaskdata without writing to the task. The collected data is then checked, against
 * the sizes the document implies or, for a solution document, against those of the task. The
 * commit and put steps come last; they index by sizes that the checks have compared, so they must
 * not run without them.
 */
#include "api/kovrarjson.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "api/constnames.h"
#include "api/kovra.h"
#include "api/kovraacc.h"
#include "api/kovradat.h"
#include "api/kovradef.h"
#include "api/kovraio.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/msgtxt.h"
#include "api/rescode.h"
#include "cpub/dtoaenv.h"
#include "cpub/stream.h"
#include "cpub/sysfile.h"

// Goes with __LINE__ into the reports and allocations. The reports below are macros because a
// function would give its own line instead of the place that found the error. They take task and,
// except for JSON_SPACE, r from the scope they stand in.
static const char *const kSrc = "src/api/kovrarjson";

// The errors of the tokenizer, at the position of the next unread byte.
#define JSON_SYNTAX() rescode_report_err_json_syntax(kSrc, __LINE__, task, r->line, r->column)
#define JSON_STRING() rescode_report_err_json_string(kSrc, __LINE__, task, r->line, r->column)
#define JSON_OVERFLOW() \
  rescode_report_err_json_number_overflow(kSrc, __LINE__, task, r->line, r->column)
#define JSON_FORMAT() rescode_report_err_json_format(kSrc, __LINE__, task, r->line, r->column)
#define JSON_SPACE() rescode_report_err_space(kSrc, __LINE__, task)

// ---------------------------------------------------------------- input functions

uint64_t kovrarjson_filereadfunc(void *file, void *buffer, uint64_t n) {
  // The end of the file is no failure: bytes that come along with that status still count. Any
  // other status gives 0, even when some bytes had been read.
  int32_t status = 0;
  const uint64_t got = sysfile_read(static_cast<sysfile *>(file), buffer, n, &status);
  return status != 0 && status != SYSFILE_EOF ? 0 : got;
}

uint64_t kovrarjson_stringreadfunc(void *handle, void *buffer, uint64_t n) {
  auto *h = static_cast<jsonstring *>(handle);
  // k is at most what is left, so position does not pass length and the unsigned difference cannot
  // wrap. A text of 5000 bytes asked for in blocks of 4096 gives 4096, then 904, then 0.
  const uint64_t k = std::min(h->length - h->position, n);
  std::memcpy(buffer, h->text + h->position, k);
  h->position += k;
  return k;
}

// ---------------------------------------------------------------- bytes

namespace {

// Bytes come straight from the stream's buffer while it holds some; the
// stream's own calls refill it.
inline int32_t peek(jsonreader *r) {
  const stream *s = r->s;
  // Shows the next byte without taking it. Buffered bytes are unsigned and come out as 0..255; a
  // negative value stands for the end of the input, which callers test with c < 0.
  return s->pos < s->fill ? s->buffer[s->pos] : stream_peekc(r->s);
}

// Takes the byte that peek showed and keeps the position for error reports: a line feed starts the
// next line at column 1, any other byte moves one column on, so columns count bytes and not
// characters. At the end of the input line and column stay as they are.
inline void advance(jsonreader *r) {
  stream *s = r->s;
  int32_t c;
  if (s->pos < s->fill) {
    c = s->buffer[s->pos++];
    // This path goes past stream_getc, so the stream's count has to be kept here.
    // taskdocument::read takes the length of the document from that count.
    ++s->count;
  } else {
    c = stream_getc(s);
  }
  if (c == '\n') {
    ++r->line;
    r->column = 1;
  } else if (c >= 0) {
    ++r->column;
  }
}

// Gives the first byte that is no blank, still unread, or the negative end mark. Callers test it
// and call advance themselves, so an error is reported at the byte that did not fit.
inline int32_t space(jsonreader *r) {
  for (;;) {
    const int32_t c = peek(r);
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
    advance(r);
  }
}

// The buffered bytes from the next unread one on, for the fast paths of the
// number readers, which take a number whole when it ends within them.
struct window {
  const unsigned char *p, *end;
};
// The pointers are good until the buffer is refilled. Both users therefore take the window, scan
// without touching the stream, and then consume, in this order.
inline window buffered(jsonreader *r) {
  const stream *s = r->s;
  return {s->buffer + s->pos, s->buffer + s->fill};
}
// Consumes n buffered bytes that hold no line feed.
inline void consume(jsonreader *r, uint64_t n) {
  // n must not reach past the window, as nothing is compared with fill here. A line feed among the
  // bytes would be counted as a column and leave r->line behind, which is why the fast paths stop
  // in front of one.
  r->s->pos += n;
  r->s->count += n;
  r->column += static_cast<int32_t>(n);
}

bool isdecimal(int32_t c) { return c >= '0' && c <= '9'; }

// The negative end mark gives -1 as well, so readhex4 needs no test of its own for the end of the
// input.
int32_t hexvalue(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes one to four bytes by the size of the code: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82
// AC. The && stops at the first push that fails, so after false a part of the character may
// already be in out.
bool pushutf8(jarray<char> &out, uint32_t code) {
  auto put = [&](uint32_t b) { return out.push(static_cast<char>(b)); };
  if (code < 0x80) return put(code);
  if (code < 0x800) return put(0xC0 | (code >> 6)) && put(0x80 | (code & 0x3F));
  if (code < 0x10000)
    return put(0xE0 | (code >> 12)) && put(0x80 | ((code >> 6) & 0x3F)) &&
           put(0x80 | (code & 0x3F));
  return put(0xF0 | (code >> 18)) && put(0x80 | ((code >> 12) & 0x3F)) &&
         put(0x80 | ((code >> 6) & 0x3F)) && put(0x80 | (code & 0x3F));
}

// The four hex digits of a "\u" escape; -1 when one is missing.
int32_t readhex4(jsonreader *r) {
  int32_t code = 0;
  for (int k = 0; k < 4; ++k) {
    const int32_t h = hexvalue(peek(r));
    // The byte that is no hex digit stays unread, so the error names its position. Four digits
    // give at most 0xFFFF; the digits 00e9 lead through 0, 0 and 14 to 233.
    if (h < 0) return -1;
    code = code * 16 + h;
    advance(r);
  }
  return code;
}

// A string after its opening quote up to and including the closing one.
// Reading (out given) fails with the string error and applies the surrogate
// rule; skipping fails with the syntax error and checks only hex digits.
KVRrescode_enum scanstring(kvrtaskt *task, jsonreader *r, jarray<char> *out) {
  const bool skip = out == nullptr;
  auto fail = [&]() { return skip ? JSON_SYNTAX() : JSON_STRING(); };
  // When skipping, push stores nothing and cannot fail, so one loop serves both uses.
  auto push = [&](int32_t c) { return skip || out->push(static_cast<char>(c)); };
  for (;;) {
    const int32_t c = peek(r);
    if (c < 0) return fail();
    if (c == '"') {
      advance(r);
      return KVR_RES_OK;
    }
    if (c == '\\') {
      advance(r);
      const int32_t e = peek(r);
      int32_t byte = -1;
      switch (e) {
        case '"': byte = '"'; break;
        case '\\': byte = '\\'; break;
        case '/': byte = '/'; break;
        case 'b': byte = 0x08; break;
        case 'f': byte = 0x0C; break;
        case 'n': byte = 0x0A; break;
        case 'r': byte = 0x0D; break;
        case 't': byte = 0x09; break;
        case 'u': break;
        default: return fail();
      }
      // The letter of the escape is taken only after the switch has accepted it, so an unknown one
      // is reported at its own position.
      advance(r);
      if (byte >= 0) {
        if (!push(byte)) return JSON_SPACE();
        continue;
      }
      const int32_t code = readhex4(r);
      if (code < 0) return fail();
      // Whether surrogates pair up matters only when a character has to be written, so skipping is
      // done with the escape once its digits are checked.
      if (skip) continue;
      if (code < 0xD800 || code >= 0xE000) {
        if (!pushutf8(*out, static_cast<uint32_t>(code))) return JSON_SPACE();
        continue;
      }
      // A surrogate needs a second escape of a code from 0xDC00 on.
      if (peek(r) != '\\') return fail();
      advance(r);
      if (peek(r) != 'u') return fail();
      advance(r);
      const int32_t second = readhex4(r);
      if (second < 0xDC00) return fail();
      bool ok;
      if (code < 0xDC00 && second < 0xE000) {
        ok = pushutf8(*out, 0x10000 + ((static_cast<uint32_t>(code) - 0xD800) << 10) +
                                (static_cast<uint32_t>(second) - 0xDC00));
      } else {
        // Not a high and a low surrogate in this order: an unpaired
        // surrogate becomes the replacement character, a code after it
        // stands for itself.
        const bool secondsurrogate = second < 0xE000;
        ok = pushutf8(*out, 0xFFFD) &&
             pushutf8(*out, secondsurrogate ? 0xFFFDu : static_cast<uint32_t>(second));
      }
      if (!ok) return JSON_SPACE();
      continue;
    }
    if (c >= 0xC0) {
      // A UTF-8 lead byte and the continuation bytes after it, unchanged.
      if (!push(c)) return JSON_SPACE();
      advance(r);
      // The continuation bytes must be taken together with their lead byte, because the main loop
      // treats one that it meets on its own as an error.
      for (int32_t d = peek(r); d >= 0x80 && d <= 0xBF; d = peek(r)) {
        if (!push(d)) return JSON_SPACE();
        advance(r);
      }
      continue;
    }
    if (c >= 0x80) return fail();  // a continuation byte without a lead byte
    if (!push(c)) return JSON_SPACE();
    advance(r);
  }
}

// The text has no closing zero, so the lengths are compared first. This also keeps a word from
// matching one that it merely begins, such as prim_feas and prim_feas_x.
bool matchword(const jarray<char> &text, const char *word) {
  const size_t n = std::strlen(word);
  return static_cast<size_t>(text.size) == n && std::memcmp(text.data, word, n) == 0;
}

// After an element of an array: ',' (consumed, true) or ']' (consumed,
// false, *end set); anything else is the given error.
enum class sep { more, end, bad };
// A byte that is neither ',' nor the closing one stays unread, so the caller's error is reported
// at its position. Blanks in front of it are taken in any case.
sep separator(jsonreader *r, int32_t closing) {
  const int32_t c = space(r);
  if (c == ',' || c == closing) {
    advance(r);
    return c == ',' ? sep::more : sep::end;
  }
  return sep::bad;
}

// An array of elements read by element(); open and close: the errors of a
// missing bracket (syntax for numbers, format for words and names).
template <typename Element>
KVRrescode_enum readarray(kvrtaskt *task, jsonreader *r, bool formaterrors, Element element) {
  auto bracket = [&]() { return formaterrors ? JSON_FORMAT() : JSON_SYNTAX(); };
  if (space(r) != '[') return bracket();
  advance(r);
  // The empty array is settled before the loop, because after a ',' the loop asks for another
  // element. [1,] therefore fails in element(), which finds ']' where a value has to start.
  if (space(r) == ']') {
    advance(r);
    return KVR_RES_OK;
  }
  for (;;) {
    const KVRrescode_enum e = element();
    if (e != KVR_RES_OK) return e;
    switch (separator(r, ']')) {
      case sep::more: continue;
      case sep::end: return KVR_RES_OK;
      case sep::bad: return bracket();
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- tokenizer

int32_t kovrarjson_skipspace(jsonreader *r) { return space(r); }

// Member names are compared with fixed words, so they are held to bytes below 0x80 without
// escapes, in a buffer of 63 bytes and a closing zero. Anything else is the format error, even
// when the member's value would only have been skipped. The ':' is taken too, so the caller goes
// on at the value.
KVRrescode_enum kovrarjson_readkey(kvrtaskt *task, jsonreader *r, char key[64]) {
  if (space(r) != '"') return JSON_FORMAT();
  advance(r);
  int32_t n = 0;
  for (;;) {
    const int32_t c = peek(r);
    if (c == '"') break;
    if (c < 0 || c == '\\' || c >= 0x80 || n == 63) return JSON_FORMAT();
    key[n++] = static_cast<char>(c);
    advance(r);
  }
  key[n] = '\0';
  advance(r);
  if (space(r) != ':') return JSON_FORMAT();
  advance(r);
  return KVR_RES_OK;
}

// Appends the decoded bytes to out without clearing it and without a closing zero. The name lists
// rely on both to join many strings in one array; callers that want a single string clear out
// first. After an error out may hold the part decoded so far.
KVRrescode_enum kovrarjson_readstring(kvrtaskt *task, jsonreader *r, jarray<char> &out) {
  if (space(r) != '"') return JSON_SYNTAX();
  advance(r);
  return scanstring(task, r, &out);
}

KVRrescode_enum kovrarjson_skipstring(kvrtaskt *task, jsonreader *r) {
  if (space(r) != '"') return JSON_SYNTAX();
  advance(r);
  return scanstring(task, r, nullptr);
}

// Runs through the table up to its null word. The spelling has to match in case and length,
// another word is the format error, and *code is written only on a match.
KVRrescode_enum kovrarjson_readword(kvrtaskt *task, jsonreader *r, const jword *table,
                                    jarray<char> &scratch, int32_t *code) {
  scratch.clear();
  const KVRrescode_enum e = kovrarjson_readstring(task, r, scratch);
  if (e != KVR_RES_OK) return e;
  for (const jword *w = table; w->word; ++w) {
    if (matchword(scratch, w->word)) {
      *code = w->code;
      return KVR_RES_OK;
    }
  }
  return JSON_FORMAT();
}

// out is emptied first and released after an error, so a failed list leaves no entries behind. One
// word that the table lacks fails the whole list.
KVRrescode_enum kovrarjson_readwords(kvrtaskt *task, jsonreader *r, const jword *table,
                                     jarray<char> &scratch, jarray<int32_t> &out) {
  out.clear();
  const KVRrescode_enum e = readarray(task, r, true, [&]() {
    int32_t code = 0;
    KVRrescode_enum e2 = kovrarjson_readword(task, r, table, scratch, &code);
    if (e2 == KVR_RES_OK && !out.push(code)) e2 = JSON_SPACE();
    return e2;
  });
  if (e != KVR_RES_OK) out.release();
  return e;
}

// Joins the names in one byte array, each closed by a zero, and keeps where each one starts.
// ["ab",""] gives the bytes a, b, 0, 0 and the offsets 0, 3, 4.
KVRrescode_enum kovrarjson_readnames(kvrtaskt *task, jsonreader *r, jnames &out) {
  out.bytes.clear();
  out.offsets.clear();
  KVRrescode_enum e = readarray(task, r, true, [&]() {
    if (!out.offsets.push(out.bytes.size)) return JSON_SPACE();
    KVRrescode_enum e2 = kovrarjson_readstring(task, r, out.bytes);
    if (e2 == KVR_RES_OK && !out.bytes.push('\0')) e2 = JSON_SPACE();
    return e2;
  });
  // The final offset closes the last name, so the number of names is offsets.size - 1. An empty
  // list still gets this one entry and counts as 0 names.
  if (e == KVR_RES_OK && !out.offsets.push(out.bytes.size)) e = JSON_SPACE();
  if (e != KVR_RES_OK) {
    out.bytes.release();
    out.offsets.release();
  }
  return e;
}

namespace {

// ---- fast paths: numbers that lie whole in the stream's buffer ----

// The scanners take a well-formed number from p on, which must end before e,
// and give the first byte after it; null leaves all to the byte-by-byte
// readers, which also report the errors. An integer's magnitude is taken in
// unsigned arithmetic, whose limit is one more for a negative number.
template <typename T>
const unsigned char *scaninteger(const unsigned char *p, const unsigned char *e, T *value) {
  using U = std::make_unsigned_t<T>;
  // A minus sign must be followed by 1..9. For -0 the scanner gives null and takes nothing, and
  // readinteger then reports the syntax error.
  const bool minus = p < e && *p == '-';
  if (minus) ++p;
  if (p == e || *p < '1' || *p > '9') {
    // A lone zero is a number (not after a minus sign).
    if (minus || p == e || *p != '0' || p + 1 == e) return nullptr;
    *value = 0;
    return p + 1;
  }
  // Fewer digits than the limit has cannot overflow.
  const unsigned char *safe =
      e - p > std::numeric_limits<T>::digits10 ? p + std::numeric_limits<T>::digits10 : e;
  // digits10 is 9 for int32_t and 18 for int64_t, so this loop can do without a test for each
  // digit. Only longer numbers reach the loop below.
  U v = 0;
  for (; p < safe && *p >= '0' && *p <= '9'; ++p) v = 10 * v + static_cast<U>(*p - '0');
  if (p < e && *p >= '0' && *p <= '9') {
    // For int32_t the limit is 2147483647, or 2147483648 after a minus sign, so cut is 214748364
    // and last is 7 or 8. After 214748364 the digit 8 is refused in a positive number and taken in
    // a negative one.
    const U limit = static_cast<U>(std::numeric_limits<T>::max()) + (minus ? 1 : 0);
    const U cut = limit / 10, last = limit % 10;
    for (; p < e && *p >= '0' && *p <= '9'; ++p) {
      const U d = static_cast<U>(*p - '0');
      // Null sends the number to readinteger, which finds the same limit and reports the overflow
      // with its position.
      if (v > cut || (v == cut && d > last)) return nullptr;
      v = 10 * v + d;
    }
  }
  // The digits ran up to the end of the window and may go on in the next block: a 12 at the end of
  // the buffer can be the start of 123.
  if (p == e) return nullptr;
  *value = static_cast<T>(minus ? U(0) - v : v);
  return p;
}

// Up to 15 significant digits with a power of ten up to 22 give one
// correctly rounded operation on two exact doubles; longer numbers go
// through the standard conversion, correctly rounded as the library's is and
// quick, and beyond the range of doubles through the library's, which gives
// the infinity or the zero.
const unsigned char *scandouble(kvrtaskt *task, const unsigned char *p, const unsigned char *e,
                                double *value) {
  static const double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // The sign is kept apart and put on at the very end, so from points at the digits alone and -0.0
  // comes out as negative zero.
  const bool minus = p < e && *p == '-';
  if (minus) ++p;
  const unsigned char *from = p;
  // The significand of the digits after leading zeros, their count and the
  // power of ten; beyond 19 digits the significand is not used.
  uint64_t significand = 0;
  // scale is the power of ten by which the digits, read as one integer, have to be multiplied. For
  // 12.50e3 the significand is 1250, digits is 4 and scale goes to -2 and then to 1, which gives
  // 1250 * 10 = 12500.
  int32_t digits = 0, scale = 0;
  bool good;
  // A leading zero is the whole integer part. In 012 the scan ends after the 0, and the 1 is left
  // to the caller, who finds it where a separator has to stand.
  if (p < e && *p == '0') {
    ++p;
    good = true;
  } else {
    const unsigned char *q = p;
    for (; p < e && *p >= '0' && *p <= '9'; ++p) significand = 10 * significand + (*p - '0');
    digits = static_cast<int32_t>(p - q);
    good = digits > 0;
  }
  if (good && p < e && *p == '.') {
    const unsigned char *q = ++p;
    // Zeros after the point are not significant while the significand is 0, but they do count in
    // scale, which is measured from q. 0.00123 gives the significand 123, digits 3 and scale -5.
    if (significand == 0)
      while (p < e && *p == '0') ++p;
    const unsigned char *first = p;
    for (; p < e && *p >= '0' && *p <= '9'; ++p) significand = 10 * significand + (*p - '0');
    digits += static_cast<int32_t>(p - first);
    scale -= static_cast<int32_t>(p - q);
    good = p > q;
  }
  if (good && p < e && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool down = p < e && *p == '-';
    if (p < e && (*p == '+' || *p == '-')) ++p;
    const unsigned char *q = p;
    // Once the exponent has reached 100000, far beyond the range of doubles, it takes no more
    // digits, so a long run of them cannot overflow it.
    int32_t exponent = 0;
    for (; p < e && *p >= '0' && *p <= '9'; ++p)
      if (exponent < 100000) exponent = 10 * exponent + (*p - '0');
    good = p > q;
    scale += down ? -exponent : exponent;
  }
  if (!good || p == e) return nullptr;
  double v;
  // 15 digits keep the significand below 2^53, and 1e22 is the largest power of ten that a double
  // holds exactly. A wider bound on either could round twice. The test on digits also keeps out
  // significands that have wrapped around.
  if (digits <= 15 && scale >= -22 && scale <= 22) {
    v = static_cast<double>(significand);
    v = scale < 0 ? v / kTens[-scale] : v * kTens[scale];
  } else {
    const char *text = reinterpret_cast<const char *>(from),
               *end = reinterpret_cast<const char *>(p);
    // from_chars needs neither a locale nor a closing zero, so it can read from the buffer itself.
    // For a value out of range, such as 1e999, it leaves v unset, and the copy below goes to
    // dtoaenv_strtod instead.
    const auto [at, ec] = std::from_chars(text, end, v);
    if (ec != std::errc() || at != end) {
      char copy[64];
      // A refused number of 64 characters or more does not fit the copy with its closing zero. It
      // goes to the byte-by-byte reader, whose scratch array grows with it.
      if (end - text >= static_cast<ptrdiff_t>(sizeof copy)) return nullptr;
      std::memcpy(copy, text, static_cast<size_t>(end - text));
      copy[end - text] = '\0';
      v = dtoaenv_strtod(task->dtoa, copy, nullptr);
    }
  }
  *value = minus ? -v : v;
  return p;
}

// One number at the reader's position, when it lies whole in the buffer.
template <typename Scan, typename T>
bool fastnumber(jsonreader *r, Scan scan, T *value) {
  const window w = buffered(r);
  const unsigned char *q = scan(w.p, w.end, value);
  // Nothing has been taken from the stream when scan gives null, so the caller can start over at
  // the first byte of the same number.
  if (!q) return false;
  consume(r, static_cast<uint64_t>(q - w.p));
  return true;
}

// Elements of an array of numbers taken straight from the buffer, each a
// number, blanks, and ',' or ']'; the reader stands after the last separator
// taken. True when that was the closing bracket; false leaves the next
// element (at least) to the caller.
template <typename T, typename Scan>
bool fastelements(jsonreader *r, jarray<T> &out, Scan scan) {
  const window w = buffered(r);
  // taken moves only after a value has been stored and its separator seen. The reader thus stops
  // right behind a ',' or ']', and the slow way neither repeats a stored element nor misses one.
  const unsigned char *p = w.p, *e = w.end, *taken = p;
  // A line feed is no blank here, since consume counts columns alone. An element next to one is
  // left to the slow way, which counts the line.
  auto blanks = [e](const unsigned char *q) {
    while (q < e && (*q == ' ' || *q == '\t' || *q == '\r')) ++q;
    return q;
  };
  bool closed = false;
  for (;;) {
    T v;
    const unsigned char *q = scan(p, e, &v);
    if (!q) break;
    q = blanks(q);
    // A failed push ends the run as well. The element is still unread then, so the caller reads it
    // again, and its own push reports the missing memory.
    if (q == e || (*q != ',' && *q != ']') || !out.push(v)) break;
    closed = *q == ']';
    taken = ++q;
    if (closed) break;
    p = blanks(q);
  }
  consume(r, static_cast<uint64_t>(taken - w.p));
  return closed;
}

// The integer grammar over the whole range of T.
template <typename T>
KVRrescode_enum readinteger(kvrtaskt *task, jsonreader *r, T *value) {
  using U = std::make_unsigned_t<T>;
  // Blanks have to go first, as the scanner takes none. If the scanner gives null, c still shows
  // the first byte, because nothing was consumed.
  int32_t c = space(r);
  if (fastnumber(r, scaninteger<T>, value)) return KVR_RES_OK;
  bool negative = false;
  if (c == '-') {
    advance(r);
    negative = true;
    c = peek(r);
    if (c < '1' || c > '9') return JSON_SYNTAX();
  } else if (c == '0') {
    // A leading zero is the whole number; a digit after it is left for
    // the caller's next separator test.
    advance(r);
    *value = 0;
    return KVR_RES_OK;
  } else if (c < '1' || c > '9') {
    return JSON_SYNTAX();
  }
  const U limit = static_cast<U>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
  U v = 0;
  for (c = peek(r); isdecimal(c); c = peek(r)) {
    const U d = static_cast<U>(c - '0');
    // Tests 10 * v + d <= limit without computing the left side. For int32_t and v = 214748364 the
    // digit 8 gives (2147483647 - 8) / 10 = 214748363 and overflows, while 7 gives 214748364 and
    // passes.
    if (v > (limit - d) / 10) return JSON_OVERFLOW();
    v = 10 * v + d;
    advance(r);
  }
  *value = static_cast<T>(negative ? U(0) - v : v);
  return KVR_RES_OK;
}

}  // namespace

KVRrescode_enum kovrarjson_readint32(kvrtaskt *task, jsonreader *r, int32_t *value) {
  return readinteger<int32_t>(task, r, value);
}

KVRrescode_enum kovrarjson_readint64(kvrtaskt *task, jsonreader *r, int64_t *value) {
  return readinteger<int64_t>(task, r, value);
}

KVRrescode_enum kovrarjson_readdouble(kvrtaskt *task, jsonreader *r, jarray<char> &scratch,
                                      double *value) {
  // scratch belongs to the caller and is reused from number to number, so a long array needs no
  // allocation for each element. A caller cannot keep anything in it across this call.
  scratch.clear();
  int32_t c = space(r);
  if (c == '"') {
    // The writers' form of the values that have no JSON number. Any other
    // string is no number, an error at its quote.
    const int32_t line = r->line, column = r->column;
    const KVRrescode_enum e = kovrarjson_readstring(task, r, scratch);
    if (e != KVR_RES_OK) return e;
    if (matchword(scratch, "inf"))
      *value = std::numeric_limits<double>::infinity();
    else if (matchword(scratch, "-inf"))
      *value = -std::numeric_limits<double>::infinity();
    else if (matchword(scratch, "nan"))
      *value = std::numeric_limits<double>::quiet_NaN();
    else
      return rescode_report_err_json_syntax(kSrc, __LINE__, task, line, column);
    return KVR_RES_OK;
  }
  if (fastnumber(
          r,
          [task](const unsigned char *p, const unsigned char *e, double *v) {
            return scandouble(task, p, e, v);
          },
          value))
    return KVR_RES_OK;
  // From here the number is checked byte by byte and gathered in scratch without its sign. A
  // number cut by the end of the buffer is joined here, since peek and advance read on into the
  // next block.
  const bool negative = c == '-';
  if (negative) {
    advance(r);
    c = peek(r);
  }
  auto take = [&]() {
    if (!scratch.push(static_cast<char>(peek(r)))) return false;
    advance(r);
    return true;
  };
  auto digits = [&]() {
    while (isdecimal(peek(r)))
      if (!take()) return false;
    return true;
  };
  if (c == '0') {
    if (!take()) return JSON_SPACE();
  } else if (c >= '1' && c <= '9') {
    if (!digits()) return JSON_SPACE();
  } else {
    return JSON_SYNTAX();
  }
  if (peek(r) == '.') {
    if (!take()) return JSON_SPACE();
    // A digit has to follow the point, and below also the exponent's letter or sign, so 1. and 1e+
    // are syntax errors at the byte that stands there instead.
    if (!isdecimal(peek(r))) return JSON_SYNTAX();
    if (!digits()) return JSON_SPACE();
  }
  c = peek(r);
  if (c == 'e' || c == 'E') {
    if (!take()) return JSON_SPACE();
    c = peek(r);
    if ((c == '+' || c == '-') && !take()) return JSON_SPACE();
    if (!isdecimal(peek(r))) return JSON_SYNTAX();
    if (!digits()) return JSON_SPACE();
  }
  if (!scratch.push('\0')) return JSON_SPACE();
  // Beyond the double range the conversion gives an infinity of the sign.
  const double v = dtoaenv_strtod(task->dtoa, scratch.data, nullptr);
  *value = negative ? -v : v;
  return KVR_RES_OK;
}

namespace {

// An array of numbers: runs of elements from the buffer, each other element
// by read(value) (the byte-by-byte way, which also reports the errors).
template <typename T, typename Scan, typename Read>
KVRrescode_enum readnumbers(kvrtaskt *task, jsonreader *r, jarray<T> &out, Scan scan, Read read) {
  // Appends to out without clearing it: the arrays of arrays and the row lists of a task read many
  // arrays into one. Callers that want a single array clear it first.
  if (space(r) != '[') return JSON_SYNTAX();
  advance(r);
  if (space(r) == ']') {
    advance(r);
    return KVR_RES_OK;
  }
  for (;;) {
    // The run is tried again after each slow element, so a line feed or the end of the buffer
    // costs the fast path just the element next to it. False does not mean an error, only that the
    // next element has to be read below.
    if (fastelements(r, out, scan)) return KVR_RES_OK;
    T v{};
    KVRrescode_enum e = read(&v);
    if (e == KVR_RES_OK && !out.push(v)) e = JSON_SPACE();
    if (e != KVR_RES_OK) return e;
    switch (separator(r, ']')) {
      case sep::more: continue;
      case sep::end: return KVR_RES_OK;
      case sep::bad: return JSON_SYNTAX();
    }
  }
}

}  // namespace

// The scanner and the reader have to agree on grammar and value, because the place where the
// buffer happens to end decides which of them takes an element.
KVRrescode_enum kovrarjson_readint32array(kvrtaskt *task, jsonreader *r, jarray<int32_t> &out) {
  return readnumbers(task, r, out, [](auto p, auto e, int32_t *v) { return scaninteger(p, e, v); },
                     [&](int32_t *v) { return kovrarjson_readint32(task, r, v); });
}

KVRrescode_enum kovrarjson_readint64array(kvrtaskt *task, jsonreader *r, jarray<int64_t> &out) {
  return readnumbers(task, r, out, [](auto p, auto e, int64_t *v) { return scaninteger(p, e, v); },
                     [&](int64_t *v) { return kovrarjson_readint64(task, r, v); });
}

KVRrescode_enum kovrarjson_readdoublearray(kvrtaskt *task, jsonreader *r, jarray<char> &scratch,
                                           jarray<double> &out) {
  return readnumbers(
      task, r, out,
      [task](const unsigned char *p, const unsigned char *e, double *v) {
        return scandouble(task, p, e, v);
      },
      [&](double *v) { return kovrarjson_readdouble(task, r, scratch, v); });
}

namespace {

// Keeps the rows one after another in values and the start of each in offsets, with the total as
// the final entry. [[1,2],[],[3]] gives the values 1, 2, 3 and the offsets 0, 2, 2, 3. row() must
// append and not clear, or the rows before it would be lost.
template <typename T, typename Row>
KVRrescode_enum readarrays(kvrtaskt *task, jsonreader *r, jarrays<T> &out, Row row) {
  out.values.clear();
  out.offsets.clear();
  KVRrescode_enum e = readarray(task, r, false, [&]() {
    if (!out.offsets.push(out.values.size)) return JSON_SPACE();
    return row();
  });
  if (e == KVR_RES_OK && !out.offsets.push(out.values.size)) e = JSON_SPACE();
  // Offsets without their final entry would give a wrong number of rows, so nothing is kept of a
  // list that failed.
  if (e != KVR_RES_OK) out.release();
  return e;
}

}  // namespace

KVRrescode_enum kovrarjson_readint64arrays(kvrtaskt *task, jsonreader *r, jarrays<int64_t> &out) {
  return readarrays(task, r, out, [&]() { return kovrarjson_readint64array(task, r, out.values); });
}

KVRrescode_enum kovrarjson_readint32arrays(kvrtaskt *task, jsonreader *r, jarrays<int32_t> &out) {
  return readarrays(task, r, out, [&]() { return kovrarjson_readint32array(task, r, out.values); });
}

KVRrescode_enum kovrarjson_readdoublearrays(kvrtaskt *task, jsonreader *r, jarray<char> &scratch,
                                            jarrays<double> &out) {
  return readarrays(task, r, out,
                    [&]() { return kovrarjson_readdoublearray(task, r, scratch, out.values); });
}

KVRrescode_enum kovrarjson_skipnested(kvrtaskt *task, jsonreader *r) {
  // A counter takes the place of recursion, so deep nesting needs no stack.
  const int32_t open = space(r);
  if (open != '[' && open != '{') return JSON_SYNTAX();
  advance(r);
  // Brackets and braces are counted alike; what stands between them is not
  // checked, except that strings are passed over whole.
  int64_t depth = 1;
  for (;;) {
    const int32_t c = peek(r);
    if (c < 0) return JSON_SYNTAX();
    // Brackets within a string must not change the depth: in {"a":"]"} the first ']' would end the
    // value too early. The quote is still unread here, as kovrarjson_skipstring expects it.
    if (c == '"') {
      const KVRrescode_enum e = kovrarjson_skipstring(task, r);
      if (e != KVR_RES_OK) return e;
      continue;
    }
    advance(r);
    if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (--depth == 0) return KVR_RES_OK;
    }
  }
}

// Takes a string, an array, an object or a number; anything else at this place is the syntax
// error, the words true, false and null included. The byte after a number stays unread for the
// caller's separator test.
KVRrescode_enum kovrarjson_skipvalue(kvrtaskt *task, jsonreader *r) {
  int32_t c = space(r);
  if (c == '"') return kovrarjson_skipstring(task, r);
  if (c == '[' || c == '{') return kovrarjson_skipnested(task, r);
  if (c != '-' && !isdecimal(c)) return JSON_SYNTAX();
  // The grammar is that of kovrarjson_readdouble, but nothing is converted, so it does not matter
  // here whether a number fits a double.
  if (c == '-') {
    advance(r);
    c = peek(r);
  }
  if (c == '0') {
    advance(r);
  } else if (c >= '1' && c <= '9') {
    while (isdecimal(peek(r))) advance(r);
  } else {
    return JSON_SYNTAX();
  }
  if (peek(r) == '.') {
    advance(r);
    if (!isdecimal(peek(r))) return JSON_SYNTAX();
    while (isdecimal(peek(r))) advance(r);
  }
  c = peek(r);
  if (c == 'e' || c == 'E') {
    advance(r);
    c = peek(r);
    if (c == '+' || c == '-') advance(r);
    if (!isdecimal(peek(r))) return JSON_SYNTAX();
    while (isdecimal(peek(r))) advance(r);
  }
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- solutions

namespace {

// Here and in the next table the near_ words are accepted but stand for an unknown status, except
// that a document holding one does not fail to load. The null word ends each table.
const jword kSolStaWords[] = {{"unknown", KVR_SOL_STA_UNKNOWN},
                              {"optimal", KVR_SOL_STA_OPTIMAL},
                              {"prim_feas", KVR_SOL_STA_PRIM_FEAS},
                              {"dual_feas", KVR_SOL_STA_DUAL_FEAS},
                              {"prim_and_dual_feas", KVR_SOL_STA_PRIM_AND_DUAL_FEAS},
                              {"prim_infeas_cer", KVR_SOL_STA_PRIM_INFEAS_CER},
                              {"dual_infeas_cer", KVR_SOL_STA_DUAL_INFEAS_CER},
                              {"prim_illposed_cer", KVR_SOL_STA_PRIM_ILLPOSED_CER},
                              {"dual_illposed_cer", KVR_SOL_STA_DUAL_ILLPOSED_CER},
                              {"near_optimal", KVR_SOL_STA_UNKNOWN},
                              {"near_prim_feas", KVR_SOL_STA_UNKNOWN},
                              {"near_dual_feas", KVR_SOL_STA_UNKNOWN},
                              {"near_prim_and_dual_feas", KVR_SOL_STA_UNKNOWN},
                              {"near_prim_infeas_cer", KVR_SOL_STA_UNKNOWN},
                              {"near_dual_infeas_cer", KVR_SOL_STA_UNKNOWN},
                              {"integer_optimal", KVR_SOL_STA_INTEGER_OPTIMAL},
                              {"near_integer_optimal", KVR_SOL_STA_UNKNOWN},
                              {nullptr, 0}};
const jword kProStaWords[] = {{"unknown", KVR_PRO_STA_UNKNOWN},
                              {"prim_and_dual_feas", KVR_PRO_STA_PRIM_AND_DUAL_FEAS},
                              {"prim_feas", KVR_PRO_STA_PRIM_FEAS},
                              {"dual_feas", KVR_PRO_STA_DUAL_FEAS},
                              {"prim_infeas", KVR_PRO_STA_PRIM_INFEAS},
                              {"dual_infeas", KVR_PRO_STA_DUAL_INFEAS},
                              {"prim_and_dual_infeas", KVR_PRO_STA_PRIM_AND_DUAL_INFEAS},
                              {"ill_posed", KVR_PRO_STA_ILL_POSED},
                              {"near_prim_and_dual_feas", KVR_PRO_STA_UNKNOWN},
                              {"near_prim_feas", KVR_PRO_STA_UNKNOWN},
                              {"near_dual_feas", KVR_PRO_STA_UNKNOWN},
                              {"prim_infeas_or_unbounded", KVR_PRO_STA_PRIM_INFEAS_OR_UNBOUNDED},
                              {nullptr, 0}};
const jword kStaKeyWords[] = {{"unk", KVR_SK_UNK}, {"bas", KVR_SK_BAS}, {"supbas", KVR_SK_SUPBAS},
                              {"low", KVR_SK_LOW}, {"upr", KVR_SK_UPR}, {"fix", KVR_SK_FIX},
                              {"inf", KVR_SK_INF}, {nullptr, 0}};

const char *typeword(int32_t whichsol) {
  return whichsol == KVR_SOL_ITR ? "interior" : whichsol == KVR_SOL_BAS ? "basic" : "integer";
}

}  // namespace

// The object was built by placement new in a block from sysenv_alloc, so its destructor is called
// by hand before the block goes back. The slot becomes null, which makes a second call do nothing.
void kovrarjson_freesolution(kvrtaskt *task, jsolution **slot) {
  if (!*slot) return;
  (*slot)->~jsolution();
  sysenv_free(task->sys, kSrc, __LINE__, *slot);
  *slot = nullptr;
}

KVRrescode_enum kovrarjson_readsolutionobject(kvrtaskt *task, jsonreader *r,
                                              jarray<char> &scratch, jsolution **slot) {
  // The old solution goes first, so of a type given twice the last one stays. After an error the
  // slot is null.
  kovrarjson_freesolution(task, slot);
  if (space(r) != '{') return JSON_FORMAT();
  advance(r);
  void *block = sysenv_alloc(task->sys, kSrc, __LINE__, 1, sizeof(jsolution));
  if (!block) return JSON_SPACE();
  // sol is stored in the slot only after the loop. Errors inside the loop break instead of
  // returning, so the block reaches the slot and can be freed from there.
  jsolution *sol = new (block) jsolution(task->sys);
  KVRrescode_enum e = KVR_RES_OK;
  if (space(r) == '}') {
    advance(r);
  } else {
    for (;;) {
      char key[64];
      e = kovrarjson_readkey(task, r, key);
      if (e != KVR_RES_OK) break;
      const std::string_view k(key);
      // given records that the member was there, which an empty array cannot tell by itself:
      // checkone refuses "skn": [] in a basic solution but accepts one without skn.
      auto doubles = [&](jarray<double> &a) {
        a.clear();
        a.given = true;
        return kovrarjson_readdoublearray(task, r, scratch, a);
      };
      auto keys = [&](jarray<int32_t> &a) {
        const KVRrescode_enum e2 = kovrarjson_readwords(task, r, kStaKeyWords, scratch, a);
        a.given = true;
        return e2;
      };
      auto rows = [&](jarrays<double> &a) {
        const KVRrescode_enum e2 = kovrarjson_readdoublearrays(task, r, scratch, a);
        a.offsets.given = true;
        return e2;
      };
      if (k == "solsta") {
        e = kovrarjson_readword(task, r, kSolStaWords, scratch, &sol->solsta);
        sol->solstagiven = 1;
      } else if (k == "prosta") {
        e = kovrarjson_readword(task, r, kProStaWords, scratch, &sol->prosta);
        sol->prostagiven = 1;
      } else if (k == "skc") {
        e = keys(sol->skc);
      } else if (k == "skx") {
        e = keys(sol->skx);
      } else if (k == "skn") {
        e = keys(sol->skn);
      } else if (k == "xx") {
        e = doubles(sol->xx);
      } else if (k == "xc") {
        e = doubles(sol->xc);
      } else if (k == "slc") {
        e = doubles(sol->slc);
      } else if (k == "suc") {
        e = doubles(sol->suc);
      } else if (k == "slx") {
        e = doubles(sol->slx);
      } else if (k == "sux") {
        e = doubles(sol->sux);
      } else if (k == "snx") {
        e = doubles(sol->snx);
      } else if (k == "y") {
        e = doubles(sol->y);
      } else if (k == "doty") {
        e = rows(sol->doty);
      } else if (k == "barx") {
        e = rows(sol->barx);
      } else if (k == "bars") {
        e = rows(sol->bars);
      } else {
        e = JSON_FORMAT();
      }
      if (e != KVR_RES_OK) break;
      const sep s = separator(r, '}');
      if (s == sep::more) continue;
      if (s == sep::bad) e = JSON_SYNTAX();
      break;
    }
  }
  *slot = sol;
  if (e != KVR_RES_OK) kovrarjson_freesolution(task, slot);
  return e;
}

// Slots filled before an error stay filled. They belong to the caller, and both callers free them
// in a destructor, of solutionslots or of jtaskdata.
KVRrescode_enum kovrarjson_readsolutions(kvrtaskt *task, jsonreader *r, jsolution *slots[3]) {
  if (space(r) != '{') return JSON_FORMAT();
  advance(r);
  if (space(r) == '}') {
    advance(r);
    return KVR_RES_OK;
  }
  jarray<char> scratch(task->sys);
  for (;;) {
    char key[64];
    KVRrescode_enum e = kovrarjson_readkey(task, r, key);
    if (e != KVR_RES_OK) return e;
    const std::string_view k(key);
    // w is the index into slots, so the three solution codes have to lie in 0..2. -1 marks a type
    // that is not known.
    const int32_t w = k == "interior" ? KVR_SOL_ITR
                      : k == "basic"  ? KVR_SOL_BAS
                      : k == "integer" ? KVR_SOL_ITG
                                       : -1;
    if (w < 0) return JSON_FORMAT();
    e = kovrarjson_readsolutionobject(task, r, scratch, &slots[w]);
    if (e != KVR_RES_OK) return e;
    const sep s = separator(r, '}');
    if (s == sep::end) return KVR_RES_OK;
    if (s == sep::bad) return JSON_SYNTAX();
  }
}

namespace {

KVRrescode_enum missing(kvrtaskt *task, const char *entry, int32_t whichsol) {
  char section[64];
  std::snprintf(section, sizeof section, "solutions[%s]", typeword(whichsol));
  return rescode_report_err_json_missing_data(kSrc, __LINE__, task, entry, section);
}

KVRrescode_enum inconsistent(kvrtaskt *task, const char *member, int32_t whichsol) {
  char section[64];
  std::snprintf(section, sizeof section, "solutions[%s][%s]", typeword(whichsol), member);
  return rescode_report_err_json_data(kSrc, __LINE__, task, section);
}

// One slot's checks; the members and sizes that the type allows.
KVRrescode_enum checkone(const jsolution &s, int32_t w, int32_t n, int32_t c, int32_t numcone,
                         int64_t numacc, int32_t d, const int32_t *dims, kvrtaskt *task) {
  // Both statuses are required, because kovrarjson_putsolution writes them without asking whether
  // they were given.
  if (!s.solstagiven) return missing(task, "solsta", w);
  if (!s.prostagiven) return missing(task, "prosta", w);
  // Brings flat arrays and arrays of arrays into one form, so that the tables below list names and
  // wanted sizes and two short loops do the checks.
  struct member {
    const char *name;
    bool given;
    int64_t count;  // elements, or sub-arrays of an array of arrays
    int64_t want;
  };
  auto flat = [](const char *name, const auto &a, int64_t want) {
    return member{name, a.given, a.size, want};
  };
  auto rows = [](const char *name, const jarrays<double> &a, int64_t want) {
    return member{name, a.offsets.given, a.count(), want};
  };
  // Members a type must not carry, then the sizes, in the order of the checks.
  const member none{nullptr, false, 0, 0};
  // There is room for the longest lists: 8 members that an integer solution must not have and 12
  // that an interior one may have. Places not filled stay none, whose given is false, so the loops
  // pass over them. A longer list needs larger arrays here, since std::copy does not check.
  member forbidden[8], sized[12];
  std::fill(std::begin(forbidden), std::end(forbidden), none);
  std::fill(std::begin(sized), std::end(sized), none);
  if (w == KVR_SOL_BAS) {
    const member f[] = {flat("skn", s.skn, 0), flat("snx", s.snx, 0), rows("barx", s.barx, 0),
                        rows("bars", s.bars, 0)};
    const member z[] = {flat("skx", s.skx, n),  flat("skc", s.skc, c), flat("xx", s.xx, n),
                        flat("xc", s.xc, c),    flat("slx", s.slx, n), flat("sux", s.sux, n),
                        flat("slc", s.slc, c),  flat("suc", s.suc, c), flat("y", s.y, c),
                        rows("doty", s.doty, numacc)};
    std::copy(std::begin(f), std::end(f), forbidden);
    std::copy(std::begin(z), std::end(z), sized);
  } else if (w == KVR_SOL_ITR) {
    const member z[] = {flat("skx", s.skx, n),  flat("skn", s.skn, numcone),
                        flat("skc", s.skc, c),  flat("xx", s.xx, n),
                        flat("xc", s.xc, c),    flat("slx", s.slx, n),
                        flat("sux", s.sux, n),  flat("snx", s.snx, n),
                        flat("slc", s.slc, c),  flat("suc", s.suc, c),
                        flat("y", s.y, c),      rows("doty", s.doty, numacc)};
    std::copy(std::begin(z), std::end(z), sized);
  } else {
    const member f[] = {flat("slx", s.slx, 0), flat("sux", s.sux, 0), flat("snx", s.snx, 0),
                        flat("slc", s.slc, 0), flat("suc", s.suc, 0), flat("y", s.y, 0),
                        rows("bars", s.bars, 0), rows("doty", s.doty, 0)};
    const member z[] = {flat("skx", s.skx, n), flat("skn", s.skn, numcone), flat("skc", s.skc, c),
                        flat("xx", s.xx, n), flat("xc", s.xc, c)};
    std::copy(std::begin(f), std::end(f), forbidden);
    std::copy(std::begin(z), std::end(z), sized);
  }
  // A forbidden member is refused as soon as it is there, even when empty. A sized one may be
  // missing, but when given it needs the exact size, so "xx": [] passes for n = 0 alone.
  for (const member &m : forbidden)
    if (m.given) return inconsistent(task, m.name, w);
  for (const member &m : sized)
    if (m.given && m.count != m.want) return inconsistent(task, m.name, w);
  // Packed lower triangles of the matrix variables.
  for (const char *name : {"barx", "bars"}) {
    const jarrays<double> &a = name[3] == 'x' ? s.barx : s.bars;
    if (!a.offsets.given || (w == KVR_SOL_ITG && name[3] == 's')) continue;
    // The number of rows has to match before the length of any is looked at. A matrix variable of
    // dimension 3 needs 3 * 4 / 2 = 6 values. The product is taken in 64 bits, as 65536 * 65537
    // does not fit into 32.
    bool ok = a.count() == d;
    for (int32_t j = 0; ok && j < d; ++j)
      ok = a.length(j) == static_cast<int64_t>(dims[j]) * (dims[j] + 1) / 2;
    if (!ok) return inconsistent(task, name, w);
  }
  return KVR_RES_OK;
}

}  // namespace

KVRrescode_enum kovrarjson_checksolutions(int32_t n, int32_t c, int32_t numcone, int64_t numacc,
                                          int32_t d, const int32_t *dims,
                                          jsolution *const slots[3], kvrtaskt *task) {
  // The sizes come as arguments because the callers get them from different places: a solution
  // document is held against the task, a task document against itself, before its problem is
  // built.
  for (int32_t w : {KVR_SOL_BAS, KVR_SOL_ITR, KVR_SOL_ITG}) {
    if (!slots[w]) continue;
    const KVRrescode_enum e = checkone(*slots[w], w, n, c, numcone, numacc, d, dims, task);
    if (e != KVR_RES_OK) return e;
  }
  return KVR_RES_OK;
}

// kovrarjson_checksolutions must have passed for the same sizes, since the put calls get plain
// pointers without lengths.
KVRrescode_enum kovrarjson_putsolution(const jsolution *sol, int32_t w, kvrtaskt *task) {
  KVRrescode_enum e = KVR_RES_OK;
  // A solution object defines its solution even when it carries no array.
  if (!kovrasol_isdefined(task, w) && (e = kovrasol_alloc(task, w)) != KVR_RES_OK) return e;
  auto putkeys = [&](KVRrescode_enum (*put)(kvrtask_t, int32_t, const int32_t *),
                     const jarray<int32_t> &a) {
    // Once e holds an error the remaining calls do nothing. The list below can thus run through
    // without a test after each line, and the first error is the one returned.
    if (e == KVR_RES_OK && a.given && a.size > 0) e = put(task, w, a.data);
  };
  auto putvalues = [&](KVRrescode_enum (*put)(kvrtask_t, int32_t, const double *),
                       const jarray<double> &a) {
    if (e == KVR_RES_OK && a.given && a.size > 0) e = put(task, w, a.data);
  };
  putkeys(KVR_putskx, sol->skx);
  putkeys(KVR_putskc, sol->skc);
  putvalues(KVR_putxx, sol->xx);
  putvalues(KVR_putxc, sol->xc);
  putvalues(KVR_putslx, sol->slx);
  putvalues(KVR_putsux, sol->sux);
  putvalues(KVR_putslc, sol->slc);
  putvalues(KVR_putsuc, sol->suc);
  putvalues(KVR_putsnx, sol->snx);
  putvalues(KVR_puty, sol->y);
  if (e != KVR_RES_OK) return e;
  // The cone keys have no put of their own; without them a stored interior
  // solution would lose what the document carried.
  if (sol->skn.given && sol->skn.size > 0) {
    // As many keys are copied as the document gave, a number that checkone has held to the number
    // of cones. If there is no array to fill, they are dropped.
    int32_t *skn = kovrasol_getskn(task, w);
    if (skn) std::memcpy(skn, sol->skn.data, static_cast<size_t>(sol->skn.size) * sizeof(int32_t));
  }
  const int32_t d = kovradat_getnumbarvar(task);
  for (bool primal : {true, false}) {
    const jarrays<double> &a = primal ? sol->barx : sol->bars;
    if (!a.offsets.given) continue;
    for (int32_t j = 0; j < d && j < a.count(); ++j) {
      e = (primal ? KVR_putbarxj : KVR_putbarsj)(task, w, j, a.row(j));
      if (e != KVR_RES_OK) return e;
    }
  }
  if (sol->doty.offsets.given) {
    const int64_t numacc = kovraacc_getnumacc(task);
    for (int64_t i = 0; i < numacc; ++i) {
      // checkone compared only the number of rows with that of the constraints. The length of a
      // row is compared here, where the task knows the dimension. Rows of dimension 0 must be
      // empty too but need no call.
      const int64_t dim = kovraacc_getdim(task, i);
      if (i >= sol->doty.count() || sol->doty.length(i) != dim)
        return rescode_report_err_json_data(kSrc, __LINE__, task, "doty");
      if (dim == 0) continue;
      e = KVR_putaccdoty(task, w, i, sol->doty.row(i));
      if (e != KVR_RES_OK) return e;
    }
  }
  // The statuses are written last, once all the arrays have gone in. An error in one of them
  // returns before this point.
  kovrasol_putprosta(task, w, sol->prosta);
  kovrasol_putsolsta(task, w, sol->solsta);
  return KVR_RES_OK;
}

namespace {

// Frees the collected solutions on each way out of kovrarjson_readsolution, so its early returns
// need no cleanup. The values have been handed to the task by then.
struct solutionslots {
  explicit solutionslots(kvrtaskt *task) : task(task) {}
  ~solutionslots() {
    for (jsolution *&s : slots) kovrarjson_freesolution(task, &s);
  }
  kvrtaskt *task;
  jsolution *slots[3] = {nullptr, nullptr, nullptr};
};

KVRrescode_enum readdocument(kvrtaskt *task, jsonreader *r, solutionslots &collected) {
  if (space(r) != '{') return JSON_FORMAT();
  advance(r);
  jarray<char> scratch(task->sys);
  for (;;) {
    char key[64];
    KVRrescode_enum e = kovrarjson_readkey(task, r, key);
    if (e != KVR_RES_OK) return e;
    const std::string_view k(key);
    if (k == "Task/INFO") {
      e = kovrarjson_skipnested(task, r);
    } else if (k == "Task/name") {
      scratch.clear();
      // The name is decoded and then not used. Going through kovrarjson_readstring means that it
      // has to be a string and that its escapes are checked in full.
      e = kovrarjson_readstring(task, r, scratch);
    } else if (k == "Task/solutions") {
      e = kovrarjson_readsolutions(task, r, collected.slots);
    } else {
      // The problem data and the parameters of a task document end up here and are passed over, so
      // the solutions can be taken from such a document too.
      e = kovrarjson_skipvalue(task, r);
    }
    if (e != KVR_RES_OK) return e;
    const sep s = separator(r, '}');
    if (s == sep::end) return KVR_RES_OK;
    if (s == sep::bad) return JSON_FORMAT();
  }
}

}  // namespace

KVRrescode_enum kovrarjson_readsolution(kvrtaskt *task, stream *s) {
  jsonreader reader{1, 1, s};
  solutionslots collected(task);
  // The document is read to its end before anything is put into the task, so a syntax error in its
  // last member leaves the stored solutions as they were.
  KVRrescode_enum e = readdocument(task, &reader, collected);
  if (e != KVR_RES_OK) return e;

  const int32_t n = kovradat_getnumvar(task), c = kovradat_getnumcon(task),
                numcone = kovradat_getnumcone(task), d = kovradat_getnumbarvar(task);
  const int64_t numacc = kovraacc_getnumacc(task);
  jarray<int32_t> dims(task->sys);
  for (int32_t j = 0; j < d; ++j) {
    int32_t dim = 0;
    if ((e = KVR_getdimbarvarj(task, j, &dim)) != KVR_RES_OK) return e;
    if (!dims.push(dim)) return rescode_report_err_space(kSrc, __LINE__, task);
  }
  // All slots are checked before the first one is put, so an integer solution of the wrong size
  // also holds back a basic one that fits. The loop below stops at the first error.
  e = kovrarjson_checksolutions(n, c, numcone, numacc, d, dims.data, collected.slots, task);
  for (int32_t w : {KVR_SOL_BAS, KVR_SOL_ITR, KVR_SOL_ITG})
    if (e == KVR_RES_OK && collected.slots[w])
      e = kovrarjson_putsolution(collected.slots[w], w, task);
  return e;
}

KVRrescode_enum kovrarjson_readsolfile(kvrtaskt *task, sysfile *file) {
  stream *s = stream_create(task->sys, 4096, file, kovrarjson_filereadfunc, nullptr);
  if (!s) return rescode_report_err_space(kSrc, __LINE__, task);
  const KVRrescode_enum e = kovrarjson_readsolution(task, s);
  // The stream belongs to this function and is destroyed on success and error alike. The file
  // stays open; closing it is up to the caller.
  stream_destroy(s);
  return e;
}

KVRrescode_enum KVR_readjsonsol(kvrtask_t task, const char *filename) {
  KVRrescode_enum e = kovradef_checktask(task);
  if (e != KVR_RES_OK) return e;
  // Null and empty names get the same error, with an empty string standing in for null in the
  // report.
  if (!filename || !*filename)
    return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, filename ? filename : "");
  const std::string path = filename;
  msgtxt_openfile(task, path.c_str());
  // A compressed name is read through its decompressor, as it was written.
  const int32_t compress = kovraio_compressfromname(path.c_str());
  const int32_t kind = compress == KVR_COMPRESS_GZIP   ? SYSFILE_GZIP
                       : compress == KVR_COMPRESS_ZSTD ? SYSFILE_ZSTD
                                                       : SYSFILE_PLAIN;
  sysfile *file = nullptr;
  int32_t status = 0;
  sysfile_open(task->sys, path.c_str(), 1, 1, 0, 0, kind, 0, &file, &status);
  if (status != 0) return kovrasys_sysrescode(status);
  e = kovrarjson_readsolfile(task, file);
  // The file is closed whether or not the reading succeeded, and e still carries the result of the
  // reading.
  sysfile_close(&file);
  return e;
}

// ---------------------------------------------------------------- task documents

// The parameters of a document, resolved only in the commit: integer
// parameters with symbolic and with number values, double and string ones.
struct jparams {
  explicit jparams(sysenv *sys) : sys(sys) {}
  // Has to stay ahead of the lists: they take it in their initializers, which run in the order of
  // declaration.
  sysenv *sys;
  // The lists run in pairs: entry k of isymnames belongs to entry k of isymvalues, and likewise
  // for iintnames and iintvalues, dnames and dvalues, snames and svalues. A name must not be added
  // without its value.
  jnames isymnames{sys}, isymvalues{sys}, iintnames{sys};
  jarray<int32_t> iintvalues{sys};
  jnames dnames{sys};
  jarray<double> dvalues{sys};
  jnames snames{sys}, svalues{sys};
};

// Rows of a list are kept column by column: a row's scalar fields in arrays
// of their own, its arrays concatenated, with offsets (one per row and a
// final one with the total) into them.
struct jtaskdata {
  explicit jtaskdata(kvrtaskt *task) : task(task), sys(task->sys) {}
  // The destructor frees the solutions in slots, so a copy would free the same ones a second time.
  jtaskdata(const jtaskdata &) = delete;
  jtaskdata &operator=(const jtaskdata &) = delete;
  ~jtaskdata() {
    for (jsolution *&s : slots) kovrarjson_freesolution(task, &s);
  }
  // task and sys have to be declared before the arrays, whose initializers use sys.
  kvrtaskt *task;
  sysenv *sys;
  jarray<char> name{sys};
  int64_t length = 0;  // bytes of the document up to its closing brace

  jnames varnames{sys};
  jarray<int32_t> varbk{sys}, vartype{sys};
  jarray<double> varbl{sys}, varbu{sys};
  jnames connames{sys};
  jarray<int32_t> conbk{sys};
  jarray<double> conbl{sys}, conbu{sys};
  jnames barvarnames{sys};
  jarray<int32_t> barvardim{sys};

  // sensegiven tells a document without a sense from one whose sense has the code 0. Without it
  // buildproblem makes no call for the sense.
  int32_t sense = 0, sensegiven = 0;
  jarray<char> objname{sys};
  // Has no flag of its own: a document without it means 0, and buildproblem writes the value
  // either way.
  double cfix = 0.0;
  jarray<int32_t> csubj{sys};
  jarray<double> cval{sys};
  jarray<int32_t> qosubi{sys}, qosubj{sys};
  jarray<double> qoval{sys};
  jarray<int32_t> barcj{sys};
  // Row k has the variable barcj[k], and its terms are the entries barcoffsets[k] to barcoffsets[k
  // + 1] - 1 of barcsub and barcweight. The bara and barf arrays are laid out in the same way,
  // with two indices for each row.
  jarray<int64_t> barcsub{sys}, barcoffsets{sys};
  jarray<double> barcweight{sys};

  jarray<int32_t> asubi{sys}, asubj{sys};
  jarray<double> aval{sys};
  jarray<int32_t> qk{sys}, qsubi{sys}, qsubj{sys};
  jarray<int64_t> qoffsets{sys};
  jarray<double> qval{sys};
  jarray<int32_t> barai{sys}, baraj{sys};
  jarray<int64_t> barasub{sys}, baraoffsets{sys};
  jarray<double> baraweight{sys};

  jnames conenames{sys};
  jarray<int32_t> conetype{sys};
  jarray<double> conepar{sys};
  jarrays<int32_t> conemembers{sys};

  jarray<int32_t> symdim{sys}, symsubi{sys}, symsubj{sys};
  jarray<int64_t> symoffsets{sys};
  jarray<double> symval{sys};

  // Comes as a plain number from the document and not from a count of rows, so checktaskdata
  // weighs it against the indices used and the length of the document.
  int64_t numafe = 0;
  jarray<int64_t> fsubi{sys};
  jarray<int32_t> fsubj{sys};
  jarray<double> fval{sys};
  jarray<int64_t> gsubi{sys};
  jarray<double> gval{sys};
  jarray<int64_t> barfi{sys}, barfsub{sys}, barfoffsets{sys};
  jarray<int32_t> barfj{sys};
  jarray<double> barfweight{sys};

  jnames domnames{sys};
  jarray<int32_t> domtype{sys};
  jarray<int64_t> domn{sys}, domnstart{sys}, domalphastart{sys};
  jarray<double> domalpha{sys};

  jnames accnames{sys};
  jarray<int64_t> accdomain{sys};
  jarrays<int64_t> accafeidx{sys};
  jarrays<double> accb{sys};

  jnames djcnames{sys};
  // Row k of these lists and of djcb belongs to item k of "DJC". The number of items is taken from
  // djctermsize, and the others are compared with it.
  jarrays<int64_t> djctermsize{sys}, djcdomain{sys}, djcafeidx{sys};
  jarrays<double> djcb{sys};

  // Indexed by the solution codes, as kovrarjson_readsolutions fills them. A null slot means that
  // the document has no solution of that type.
  jsolution *slots[3] = {nullptr, nullptr, nullptr};
  jparams params{sys};
};

namespace {

const jword kBoundKeyWords[] = {{"fx", KVR_BK_FX}, {"fr", KVR_BK_FR}, {"lo", KVR_BK_LO},
                                {"up", KVR_BK_UP}, {"ra", KVR_BK_RA}, {nullptr, 0}};
const jword kVarTypeWords[] = {{"cont", KVR_VAR_TYPE_CONT}, {"int", KVR_VAR_TYPE_INT},
                               {nullptr, 0}};
const jword kConeTypeWords[] = {{"quad", KVR_CT_QUAD}, {"rquad", KVR_CT_RQUAD},
                                {"pexp", KVR_CT_PEXP}, {"ppow", KVR_CT_PPOW},
                                {"dexp", KVR_CT_DEXP}, {"dpow", KVR_CT_DPOW},
                                {"zero", KVR_CT_ZERO}, {nullptr, 0}};
// The switch in buildproblem names each of these types except svecpsd, which is its default. A
// word added here needs a case there, and in domaintypes when its row has other fields.
const jword kDomainTypeWords[] = {{"quad", KVR_DOMAIN_QUADRATIC_CONE},
                                  {"rquad", KVR_DOMAIN_RQUADRATIC_CONE},
                                  {"pexp", KVR_DOMAIN_PRIMAL_EXP_CONE},
                                  {"dexp", KVR_DOMAIN_DUAL_EXP_CONE},
                                  {"ppow", KVR_DOMAIN_PRIMAL_POWER_CONE},
                                  {"dpow", KVR_DOMAIN_DUAL_POWER_CONE},
                                  {"pgeom", KVR_DOMAIN_PRIMAL_GEO_MEAN_CONE},
                                  {"dgeom", KVR_DOMAIN_DUAL_GEO_MEAN_CONE},
                                  {"r", KVR_DOMAIN_R},
                                  {"rzero", KVR_DOMAIN_RZERO},
                                  {"rplus", KVR_DOMAIN_RPLUS},
                                  {"rminus", KVR_DOMAIN_RMINUS},
                                  {"svecpsd", KVR_DOMAIN_SVEC_PSD_CONE},
                                  {nullptr, 0}};

// What a section's member reader answers for a key it does not know.
constexpr auto kUnknownKey = static_cast<KVRrescode_enum>(-1);

// There is one more offset than there are names, so 0 offsets (nothing read) and 1 offset (an
// empty list) both count as no names.
int64_t count(const jnames &n) { return n.offsets.size > 0 ? n.offsets.size - 1 : 0; }
// The names are closed by a zero byte, so the pointer serves as a C string. k must be below
// count(n).
const char *nameat(const jnames &n, int64_t k) { return n.bytes.data + n.offsets.data[k]; }
void clear(jnames &n) {
  n.bytes.clear();
  n.offsets.clear();
}

// The first phase: the document read into a jtaskdata.
class taskdocument {
 public:
  taskdocument(kvrtaskt *task, jsonreader *r, jtaskdata &d)
      : task(task), r(r), d(d), scratch(task->sys) {}

  KVRrescode_enum read() {
    if (space(r) != '{') return JSON_FORMAT();
    advance(r);
    for (;;) {
      char key[64];
      KVRrescode_enum e = kovrarjson_readkey(task, r, key);
      if (e != KVR_RES_OK) return e;
      const std::string_view k(key);
      if (k == "Task/INFO") {
        e = kovrarjson_skipnested(task, r);
      } else if (k == "Task/name") {
        d.name.clear();
        d.name.given = true;
        e = kovrarjson_readstring(task, r, d.name);
      } else if (k == "Task/data") {
        e = data();
      } else if (k == "Task/solutions") {
        e = kovrarjson_readsolutions(task, r, d.slots);
      } else if (k == "Task/parameters") {
        e = parameters();
      } else {
        e = kovrarjson_skipvalue(task, r);
      }
      if (e != KVR_RES_OK) return e;
      // Any byte but ',' ends the loop, and the test after it then accepts '}' alone. What follows
      // that brace is not looked at.
      if (space(r) != ',') break;
      advance(r);
    }
    if (space(r) != '}') return JSON_FORMAT();
    advance(r);
    d.length = static_cast<int64_t>(stream_count(r->s));
    return KVR_RES_OK;
  }

 private:
  // ---- values into the collecting arrays; a member read again replaces
  // what it gave before ----

  KVRrescode_enum names(jnames &n) {
    const KVRrescode_enum e = kovrarjson_readnames(task, r, n);
    // given is set after the array has been emptied, here after the reader that empties it and in
    // doubles() and ints() right after clear(), so it does not matter what emptying does to the
    // flag.
    n.offsets.given = true;
    return e;
  }
  KVRrescode_enum words(const jword *table, jarray<int32_t> &out) {
    const KVRrescode_enum e = kovrarjson_readwords(task, r, table, scratch, out);
    out.given = true;
    return e;
  }
  KVRrescode_enum doubles(jarray<double> &out) {
    out.clear();
    out.given = true;
    return kovrarjson_readdoublearray(task, r, scratch, out);
  }
  KVRrescode_enum ints(jarray<int32_t> &out) {
    out.clear();
    out.given = true;
    return kovrarjson_readint32array(task, r, out);
  }
  KVRrescode_enum ints(jarray<int64_t> &out) {
    out.clear();
    out.given = true;
    return kovrarjson_readint64array(task, r, out);
  }
  KVRrescode_enum lists(jarrays<int64_t> &out) {
    const KVRrescode_enum e = kovrarjson_readint64arrays(task, r, out);
    out.offsets.given = true;
    return e;
  }
  KVRrescode_enum lists(jarrays<int32_t> &out) {
    const KVRrescode_enum e = kovrarjson_readint32arrays(task, r, out);
    out.offsets.given = true;
    return e;
  }
  KVRrescode_enum lists(jarrays<double> &out) {
    const KVRrescode_enum e = kovrarjson_readdoublearrays(task, r, scratch, out);
    out.offsets.given = true;
    return e;
  }
  KVRrescode_enum nomemory() { return JSON_SPACE(); }

  // An object whose members member(key) reads; a key it does not know is
  // the syntax error (unknownsyntax) or the format error.
  template <typename Member>
  KVRrescode_enum object(bool unknownsyntax, Member member) {
    if (space(r) != '{') return JSON_FORMAT();
    advance(r);
    if (space(r) == '}') {
      advance(r);
      return KVR_RES_OK;
    }
    for (;;) {
      char key[64];
      KVRrescode_enum e = kovrarjson_readkey(task, r, key);
      if (e != KVR_RES_OK) return e;
      e = member(std::string_view(key));
      // This test has to come before the one for errors: the marker is not KVR_RES_OK either, and
      // it must not leave the class as if it were a response code.
      if (e == kUnknownKey) return unknownsyntax ? JSON_SYNTAX() : JSON_FORMAT();
      if (e != KVR_RES_OK) return e;
      switch (separator(r, '}')) {
        case sep::more: continue;
        case sep::end: return KVR_RES_OK;
        case sep::bad: return JSON_SYNTAX();
      }
    }
  }

  // A list of rows, each '[' fields ']'; mark() records the value counts
  // before every row and once after the last.
  template <typename Mark, typename Fields>
  KVRrescode_enum rows(bool rowsyntax, Mark mark, Fields fields) {
    if (space(r) != '[') return JSON_FORMAT();
    advance(r);
    if (space(r) == ']') {
      advance(r);
      // An empty list gets its one mark too, so an offsets array with a single entry means no rows
      // and numrows gives 0.
      return mark() ? KVR_RES_OK : nomemory();
    }
    for (;;) {
      // Rows with 2, 0 and 3 terms leave the marks 0, 2, 2 and 5. The terms of row k lie between
      // marks k and k + 1, and an empty row is no special case.
      if (!mark()) return nomemory();
      if (space(r) != '[') return rowsyntax ? JSON_SYNTAX() : JSON_FORMAT();
      advance(r);
      KVRrescode_enum e = fields();
      if (e != KVR_RES_OK) return e;
      if (space(r) != ']') return JSON_SYNTAX();
      advance(r);
      const sep s = separator(r, ']');
      if (s == sep::end) break;
      if (s == sep::bad) return JSON_SYNTAX();
    }
    return mark() ? KVR_RES_OK : nomemory();
  }

  KVRrescode_enum comma() {
    if (space(r) != ',') return JSON_SYNTAX();
    advance(r);
    return KVR_RES_OK;
  }

  // Fields of a barc, bara or barf row after its indices: the weights and
  // the matrix indices, equally many.
  KVRrescode_enum terms(jarray<double> &weight, jarray<int64_t> &sub, const char *section) {
    // The arrays already hold the terms of the rows before, so the growth in this row is compared
    // and not the sizes. Going from 4 and 4 to 6 weights and 7 indices is the data error.
    const int64_t w0 = weight.size, s0 = sub.size;
    KVRrescode_enum e = comma();
    if (e == KVR_RES_OK) e = kovrarjson_readdoublearray(task, r, scratch, weight);
    if (e == KVR_RES_OK) e = comma();
    if (e == KVR_RES_OK) e = kovrarjson_readint64array(task, r, sub);
    if (e == KVR_RES_OK && weight.size - w0 != sub.size - s0)
      e = rescode_report_err_json_data(kSrc, __LINE__, task, section);
    return e;
  }

  // Fields of a Q or MatrixStore row after its index: three arrays of one
  // length.
  KVRrescode_enum triplets(jarray<int32_t> &subi, jarray<int32_t> &subj, jarray<double> &val,
                           const char *section) {
    // Equal growth in each row is what lets one offsets array, marked from the values alone, serve
    // all three arrays.
    const int64_t n0 = val.size, i0 = subi.size, j0 = subj.size;
    KVRrescode_enum e = comma();
    if (e == KVR_RES_OK) e = kovrarjson_readint32array(task, r, subi);
    if (e == KVR_RES_OK) e = comma();
    if (e == KVR_RES_OK) e = kovrarjson_readint32array(task, r, subj);
    if (e == KVR_RES_OK) e = comma();
    if (e == KVR_RES_OK) e = kovrarjson_readdoublearray(task, r, scratch, val);
    if (e == KVR_RES_OK && (subi.size - i0 != val.size - n0 || subj.size - j0 != val.size - n0))
      e = rescode_report_err_json_data(kSrc, __LINE__, task, section);
    return e;
  }

  // An index field of a row.
  KVRrescode_enum index(jarray<int32_t> &out) {
    int32_t v = 0;
    KVRrescode_enum e = kovrarjson_readint32(task, r, &v);
    if (e == KVR_RES_OK && !out.push(v)) e = nomemory();
    return e;
  }
  KVRrescode_enum index(jarray<int64_t> &out) {
    int64_t v = 0;
    KVRrescode_enum e = kovrarjson_readint64(task, r, &v);
    if (e == KVR_RES_OK && !out.push(v)) e = nomemory();
    return e;
  }

  // Rows append, and the marks record running sizes, so all the arrays of a section have to be
  // emptied together before it is read again. Old entries left in one of them would shift it
  // against the others.
  static void restart(std::initializer_list<jarray<int32_t> *> a32,
                      std::initializer_list<jarray<int64_t> *> a64,
                      std::initializer_list<jarray<double> *> a) {
    for (auto *x : a32) x->clear();
    for (auto *x : a64) x->clear();
    for (auto *x : a) x->clear();
  }

  // An object of triplets ("A", "Q" of "objective", "F" of "AFE").
  template <typename I>
  KVRrescode_enum tripletobject(jarray<I> &subi, jarray<int32_t> &subj, jarray<double> &val) {
    // The three lengths are not compared here, since the members may come in any order and one may
    // be missing. checktaskdata does it when the document is complete.
    return object(false, [&](std::string_view f) {
      if (f == "subi") return ints(subi);
      if (f == "subj") return ints(subj);
      if (f == "val") return doubles(val);
      return kUnknownKey;
    });
  }

  // ---- the sections of "Task/data" ----

  KVRrescode_enum data() {
    if (space(r) != '{') return JSON_FORMAT();
    advance(r);
    for (;;) {
      char key[64];
      KVRrescode_enum e = kovrarjson_readkey(task, r, key);
      if (e != KVR_RES_OK) return e;
      const std::string_view k(key);
      if (k == "var" || k == "con") {
        const bool var = k == "var";
        e = object(false, [&](std::string_view m) {
          if (m == "name") return names(var ? d.varnames : d.connames);
          if (m == "bk") return words(kBoundKeyWords, var ? d.varbk : d.conbk);
          if (m == "bl") return doubles(var ? d.varbl : d.conbl);
          if (m == "bu") return doubles(var ? d.varbu : d.conbu);
          // One reader serves both sections. "type" belongs to "var" alone and is the format error
          // in "con".
          if (m == "type" && var) return words(kVarTypeWords, d.vartype);
          return kUnknownKey;
        });
      } else if (k == "barvar") {
        e = object(false, [&](std::string_view m) {
          if (m == "name") return names(d.barvarnames);
          if (m == "dim") return ints(d.barvardim);
          return kUnknownKey;
        });
      } else if (k == "objective") {
        e = objective();
      } else if (k == "A") {
        e = tripletobject(d.asubi, d.asubj, d.aval);
      } else if (k == "AFE") {
        e = afe();
      } else if (k == "domains") {
        e = object(false, [&](std::string_view m) {
          if (m == "name") return names(d.domnames);
          if (m == "type") return domaintypes();
          return kUnknownKey;
        });
      } else if (k == "ACC") {
        e = object(false, [&](std::string_view m) {
          if (m == "name") return names(d.accnames);
          if (m == "domain") return ints(d.accdomain);
          if (m == "afeidx") return lists(d.accafeidx);
          if (m == "b") return lists(d.accb);
          return kUnknownKey;
        });
      } else if (k == "DJC") {
        e = object(false, [&](std::string_view m) {
          if (m == "name") return names(d.djcnames);
          if (m == "domain") return lists(d.djcdomain);
          if (m == "afeidx") return lists(d.djcafeidx);
          if (m == "termsize") return lists(d.djctermsize);
          if (m == "b") return lists(d.djcb);
          return kUnknownKey;
        });
      } else if (k == "Q") {
        restart({&d.qk, &d.qsubi, &d.qsubj}, {&d.qoffsets}, {&d.qval});
        d.qoffsets.given = true;
        e = rows(
            true, [&] { return d.qoffsets.push(d.qval.size); },
            [&] {
              KVRrescode_enum e2 = index(d.qk);
              return e2 == KVR_RES_OK ? triplets(d.qsubi, d.qsubj, d.qval, "Q") : e2;
            });
      } else if (k == "bara") {
        restart({&d.barai, &d.baraj}, {&d.barasub, &d.baraoffsets}, {&d.baraweight});
        d.baraoffsets.given = true;
        e = rows(
            false, [&] { return d.baraoffsets.push(d.barasub.size); },
            [&] {
              KVRrescode_enum e2 = index(d.barai);
              if (e2 == KVR_RES_OK) e2 = comma();
              if (e2 == KVR_RES_OK) e2 = index(d.baraj);
              return e2 == KVR_RES_OK ? terms(d.baraweight, d.barasub, "bara") : e2;
            });
      } else if (k == "qcone") {
        e = object(false, [&](std::string_view m) {
          if (m == "name") return names(d.conenames);
          if (m == "type") return words(kConeTypeWords, d.conetype);
          if (m == "par") return doubles(d.conepar);
          if (m == "members") return lists(d.conemembers);
          return kUnknownKey;
        });
      } else if (k == "MatrixStore") {
        restart({&d.symdim, &d.symsubi, &d.symsubj}, {&d.symoffsets}, {&d.symval});
        d.symoffsets.given = true;
        e = rows(
            false, [&] { return d.symoffsets.push(d.symval.size); },
            [&] {
              KVRrescode_enum e2 = index(d.symdim);
              return e2 == KVR_RES_OK ? triplets(d.symsubi, d.symsubj, d.symval, "MatrixStore")
                                      : e2;
            });
      } else {
        // A section that is not known is passed over, while an unknown member within a known
        // section is an error.
        e = kovrarjson_skipvalue(task, r);
      }
      if (e != KVR_RES_OK) return e;
      switch (separator(r, '}')) {
        case sep::more: continue;
        case sep::end: return KVR_RES_OK;
        case sep::bad: return JSON_SYNTAX();
      }
    }
  }

  KVRrescode_enum objective() {
    return object(false, [&](std::string_view m) -> KVRrescode_enum {
      if (m == "sense") {
        // Read without a word table: anything but min and max is the data error for "sense" here,
        // where kovrarjson_readword would report the format error.
        scratch.clear();
        const KVRrescode_enum e = kovrarjson_readstring(task, r, scratch);
        if (e != KVR_RES_OK) return e;
        if (matchword(scratch, "min"))
          d.sense = KVR_OBJECTIVE_SENSE_MINIMIZE;
        else if (matchword(scratch, "max"))
          d.sense = KVR_OBJECTIVE_SENSE_MAXIMIZE;
        else
          return rescode_report_err_json_data(kSrc, __LINE__, task, "sense");
        d.sensegiven = 1;
        return KVR_RES_OK;
      }
      if (m == "name") {
        d.objname.clear();
        d.objname.given = true;
        return kovrarjson_readstring(task, r, d.objname);
      }
      if (m == "cfix") return kovrarjson_readdouble(task, r, scratch, &d.cfix);
      if (m == "c")
        return object(false, [&](std::string_view f) {
          if (f == "subj") return ints(d.csubj);
          if (f == "val") return doubles(d.cval);
          return kUnknownKey;
        });
      if (m == "Q") return tripletobject(d.qosubi, d.qosubj, d.qoval);
      if (m == "barc") {
        restart({&d.barcj}, {&d.barcsub, &d.barcoffsets}, {&d.barcweight});
        d.barcoffsets.given = true;
        return rows(
            false, [&] { return d.barcoffsets.push(d.barcsub.size); },
            [&] {
              const KVRrescode_enum e = index(d.barcj);
              return e == KVR_RES_OK ? terms(d.barcweight, d.barcsub, "barc") : e;
            });
      }
      return kUnknownKey;
    });
  }

  KVRrescode_enum afe() {
    // An unknown member of "AFE" itself is the syntax error, one within "g" or "F" the format
    // error.
    return object(true, [&](std::string_view m) -> KVRrescode_enum {
      if (m == "numafe") return kovrarjson_readint64(task, r, &d.numafe);
      if (m == "g")
        return object(false, [&](std::string_view f) {
          if (f == "subi") return ints(d.gsubi);
          if (f == "val") return doubles(d.gval);
          return kUnknownKey;
        });
      if (m == "F") return tripletobject(d.fsubi, d.fsubj, d.fval);
      if (m == "barf") {
        restart({&d.barfj}, {&d.barfi, &d.barfsub, &d.barfoffsets}, {&d.barfweight});
        d.barfoffsets.given = true;
        return rows(
            false, [&] { return d.barfoffsets.push(d.barfsub.size); },
            [&] {
              KVRrescode_enum e = index(d.barfi);
              if (e == KVR_RES_OK) e = comma();
              if (e == KVR_RES_OK) e = index(d.barfj);
              return e == KVR_RES_OK ? terms(d.barfweight, d.barfsub, "barf") : e;
            });
      }
      return kUnknownKey;
    });
  }

  // Rows of a word and the domain's data: a dimension, both a dimension
  // and weights (power cones), or nothing (exponential cones).
  KVRrescode_enum domaintypes() {
    // The dimensions and the weights get separate offsets, because a row may have either, both or
    // none. ["r",3], ["pexp"], ["ppow",3,[0.5,0.5]] gives domn 3, 3 with domnstart 0, 1, 1, 2 and
    // domalphastart 0, 0, 0, 2.
    restart({&d.domtype}, {&d.domn, &d.domnstart, &d.domalphastart}, {&d.domalpha});
    d.domtype.given = true;
    return rows(
        false,
        [&] { return d.domnstart.push(d.domn.size) && d.domalphastart.push(d.domalpha.size); },
        [&] {
          int32_t type = 0;
          KVRrescode_enum e = kovrarjson_readword(task, r, kDomainTypeWords, scratch, &type);
          if (e != KVR_RES_OK) return e;
          if (!d.domtype.push(type)) return nomemory();
          // The row ends after the word, so its range in domn stays empty. buildproblem reads that
          // as dimension 0, which the calls for these two cones do not take.
          if (type == KVR_DOMAIN_PRIMAL_EXP_CONE || type == KVR_DOMAIN_DUAL_EXP_CONE) return e;
          e = comma();
          if (e == KVR_RES_OK) e = index(d.domn);
          if (e == KVR_RES_OK &&
              (type == KVR_DOMAIN_PRIMAL_POWER_CONE || type == KVR_DOMAIN_DUAL_POWER_CONE)) {
            e = comma();
            if (e == KVR_RES_OK) e = kovrarjson_readdoublearray(task, r, scratch, d.domalpha);
          }
          return e;
        });
  }

  // ---- "Task/parameters" ----

  KVRrescode_enum parameters() {
    jparams &p = d.params;
    // The brace is only looked at; object() takes it. All lists are emptied in between, so a
    // second "Task/parameters" replaces the first as a whole, even where it lacks one of the three
    // groups.
    if (space(r) != '{') return JSON_FORMAT();
    for (jnames *n : {&p.isymnames, &p.isymvalues, &p.iintnames, &p.dnames, &p.snames, &p.svalues})
      clear(*n);
    p.iintvalues.clear();
    p.dvalues.clear();
    return object(false, [&](std::string_view m) -> KVRrescode_enum {
      if (m == "iparam") {
        clear(p.isymnames);
        clear(p.isymvalues);
        clear(p.iintnames);
        p.iintvalues.clear();
        return entries([&]() -> KVRrescode_enum {
          // The first byte of the value decides: a value in quotes goes to the symbolic lists as
          // text, to be resolved by applyparameters, and a bare number goes to iintvalues.
          if (space(r) == '"')
            return addname(p.isymnames) ? readname(p.isymvalues) : nomemory();
          int32_t v = 0;
          // The value is read before the name is added, so a bad value does not leave a name
          // without its partner.
          const KVRrescode_enum e = kovrarjson_readint32(task, r, &v);
          if (e != KVR_RES_OK) return e;
          return addname(p.iintnames) && p.iintvalues.push(v) ? KVR_RES_OK : nomemory();
        });
      }
      if (m == "dparam") {
        clear(p.dnames);
        p.dvalues.clear();
        return entries([&]() -> KVRrescode_enum {
          double v = 0.0;
          const KVRrescode_enum e = kovrarjson_readdouble(task, r, scratch, &v);
          if (e != KVR_RES_OK) return e;
          return addname(p.dnames) && p.dvalues.push(v) ? KVR_RES_OK : nomemory();
        });
      }
      if (m == "sparam") {
        clear(p.snames);
        clear(p.svalues);
        return entries([&]() -> KVRrescode_enum {
          return addname(p.snames) ? readname(p.svalues) : nomemory();
        });
      }
      return kUnknownKey;
    });
  }

  // The entries of "iparam", "dparam" or "sparam": a name (a string, so
  // escapes are allowed, held in the scratch array), ':' and what value()
  // reads.
  template <typename Value>
  KVRrescode_enum entries(Value value) {
    if (space(r) != '{') return JSON_FORMAT();
    advance(r);
    if (space(r) == '}') {
      advance(r);
      return KVR_RES_OK;
    }
    for (;;) {
      entryname.clear();
      KVRrescode_enum e = kovrarjson_readstring(task, r, entryname);
      if (e != KVR_RES_OK) return e;
      if (space(r) != ':') return JSON_SYNTAX();
      advance(r);
      if ((e = value()) != KVR_RES_OK) return e;
      const sep s = separator(r, '}');
      if (s == sep::end) return KVR_RES_OK;
      if (s == sep::bad) return JSON_SYNTAX();
    }
  }

  // The entry's name appended to a name list.
  bool addname(jnames &n) {
    // The leading 0 comes with the first name, and each name then adds its end. a and bc give the
    // bytes a, 0, b, c, 0 and the offsets 0, 2, 5, the layout that kovrarjson_readnames builds, so
    // count() and nameat() serve both.
    if (n.offsets.size == 0 && !n.offsets.push(0)) return false;
    for (int64_t k = 0; k < entryname.size; ++k)
      if (!n.bytes.push(entryname.data[k])) return false;
    return n.bytes.push('\0') && n.offsets.push(n.bytes.size);
  }
  // A string value appended to a name list.
  KVRrescode_enum readname(jnames &n) {
    if (n.offsets.size == 0 && !n.offsets.push(0)) return nomemory();
    const KVRrescode_enum e = kovrarjson_readstring(task, r, n.bytes);
    if (e != KVR_RES_OK) return e;
    return n.bytes.push('\0') && n.offsets.push(n.bytes.size) ? KVR_RES_OK : nomemory();
  }

  kvrtaskt *task;
  jsonreader *r;
  jtaskdata &d;
  jarray<char> scratch;
  // Kept apart from scratch, because kovrarjson_readdouble clears scratch while the name of a
  // "dparam" entry is still waiting to be added. It takes its allocator from task, which is
  // declared before it.
  jarray<char> entryname{task->sys};
};

// ---- the commit ----

#define DATA(label) rescode_report_err_json_data(kSrc, __LINE__, task, label)
#define MISSING(entry, section) \
  rescode_report_err_json_missing_data(kSrc, __LINE__, task, entry, section)

// Counts that are passed on as int32_t are held below this by checktaskdata, so the casts in
// buildproblem lose nothing.
constexpr int64_t kInt32Limit = INT64_C(1) << 31;

bool within(int64_t v, int64_t n) { return v >= 0 && v < n; }
template <typename T>
bool allwithin(const jarray<T> &a, int64_t n) {
  // An empty array passes for any n. With n = 0 an array that has entries fails, so nothing can
  // refer to items that the document does not have.
  for (int64_t k = 0; k < a.size; ++k)
    if (!within(a.data[k], n)) return false;
  return true;
}

// Triplets of a lower triangle over n variables.
bool lowertriangle(const int32_t *subi, const int32_t *subj, int64_t count, int64_t n) {
  // The entry (3,1) and the diagonal (2,2) pass, (1,3) does not. Both arrays must have at least
  // count entries.
  for (int64_t k = 0; k < count; ++k)
    if (!within(subi[k], n) || !within(subj[k], n) || subi[k] < subj[k]) return false;
  return true;
}

// The number of rows of a list, whose offsets have one more entry.
int64_t numrows(const jarray<int64_t> &offsets) { return offsets.size > 0 ? offsets.size - 1 : 0; }

// The sizes the document implies, and the checks against them.
struct jsizes {
  // A missing section leaves its size at 0, which makes the range checks refuse each index into
  // it.
  int64_t n = 0, c = 0, d = 0, s = 0, numcone = 0, numdomain = 0, numacc = 0, numdjc = 0;
};

KVRrescode_enum checkbounds(kvrtaskt *task, const jnames &names, const jarray<int32_t> &bk,
                            const jarray<int32_t> *type, const jarray<double> &bl,
                            const jarray<double> &bu, bool var, int64_t *implied) {
  const char *section = var ? "var" : "con";
  *implied = 0;
  // The number of items is the size of bk; bl and bu have to come with it and have the same size.
  // Types and names are optional but must match when given.
  if (!bk.given) return bl.given || bu.given ? MISSING("bk", section) : KVR_RES_OK;
  if (!bl.given) return MISSING("bl", section);
  if (!bu.given) return MISSING("bu", section);
  const int64_t n = bk.size;
  if (bl.size != n) return DATA(var ? "var[bl]" : "con[bl]");
  if (bu.size != n) return DATA(var ? "var[bu]" : "con[bu]");
  if (type && type->given && type->size != n) return DATA("var[type]");
  if (names.offsets.given && count(names) != n) return DATA(var ? "var[names]" : "con[names]");
  if (n >= kInt32Limit) return DATA(section);
  *implied = n;
  return KVR_RES_OK;
}

KVRrescode_enum checktaskdata(kvrtaskt *task, const jtaskdata &d, jsizes &z) {
  // Looks at the document alone and writes nothing to the task. The sizes of variables,
  // constraints, matrix variables and symmetric matrices have to be found first, since the index
  // checks further down are made against them.
  KVRrescode_enum e = checkbounds(task, d.varnames, d.varbk, &d.vartype, d.varbl, d.varbu, true,
                                  &z.n);
  if (e == KVR_RES_OK)
    e = checkbounds(task, d.connames, d.conbk, nullptr, d.conbl, d.conbu, false, &z.c);
  if (e != KVR_RES_OK) return e;

  if (d.barvardim.given) {
    z.d = d.barvardim.size;
    if (d.barvarnames.offsets.given && count(d.barvarnames) != z.d) return DATA("barvar[names]");
    if (z.d >= kInt32Limit) return DATA("barvar");
  } else if (d.barvarnames.offsets.given) {
    return MISSING("dim", "barvar");
  }
  z.s = numrows(d.symoffsets);

  if (d.csubj.given != d.cval.given) return MISSING("c", "objective");
  if (d.csubj.size != d.cval.size) return DATA("objective[c][val]");
  if (!allwithin(d.csubj, z.n) || d.csubj.size >= kInt32Limit) return DATA("objective[c][subj]");

  if (d.qosubi.given) {
    if (!d.qosubj.given) return MISSING("subj", "objective[Q]");
    if (!d.qoval.given) return MISSING("val", "objective[Q]");
    // The sizes are compared before lowertriangle runs, because it reads both index arrays up to
    // one common count. The order of the || terms matters for that.
    if (d.qosubj.size != d.qosubi.size || d.qoval.size != d.qosubi.size ||
        d.qoval.size >= kInt32Limit ||
        !lowertriangle(d.qosubi.data, d.qosubj.data, d.qoval.size, z.n))
      return DATA("objective[Q]");
  } else if (d.qosubj.given || d.qoval.given) {
    return MISSING("subi", "objective[Q]");
  }
  // These arrays need no test for being given: without "barc" both are empty and pass.
  if (!allwithin(d.barcsub, z.s) || !allwithin(d.barcj, z.d)) return DATA("objective[barc]");

  if (d.asubi.given) {
    if (!d.asubj.given) return MISSING("subj", "A");
    if (!d.aval.given) return MISSING("val", "A");
    if (d.aval.size != d.asubi.size) return DATA("A[subi]");
    if (d.asubj.size != d.aval.size) return DATA("A[subj]");
    for (int64_t k = 0; k < d.aval.size; ++k) {
      if (!within(d.asubi.data[k], z.c)) return DATA("A[subi]");
      if (!within(d.asubj.data[k], z.n)) return DATA("A[subj]");
    }
  } else if (d.asubj.given || d.aval.given) {
    return MISSING("subi", "A");
  }

  if (d.gsubi.given) {
    if (!d.gval.given) return MISSING("val", "g");
    if (d.gval.size != d.gsubi.size || !allwithin(d.gsubi, d.numafe)) return DATA("g[subi]");
  } else if (d.gval.given) {
    return MISSING("subi", "g");
  }
  if (d.fsubi.given) {
    if (!d.fsubj.given) return MISSING("subj", "F");
    if (!d.fval.given) return MISSING("val", "F");
    if (d.fval.size != d.fsubi.size) return DATA("F[subi]");
    if (d.fsubj.size != d.fval.size) return DATA("F[subj]");
    for (int64_t k = 0; k < d.fval.size; ++k) {
      if (!within(d.fsubi.data[k], d.numafe)) return DATA("F[subi]");
      if (!within(d.fsubj.data[k], z.n)) return DATA("F[subj]");
    }
  } else if (d.fsubj.given || d.fval.given) {
    return MISSING("subi", "F");
  }
  if (!allwithin(d.barfi, d.numafe)) return DATA("barf[subi]");
  if (!allwithin(d.barfj, z.d)) return DATA("barf[subj]");
  if (!allwithin(d.barfsub, z.s)) return DATA("barf[midx]");
  // No data backs the number of AFEs beyond the largest one referenced: it
  // may go past it by no more than the document has bytes.
  int64_t referenced = 0;
  // referenced becomes the largest index in use plus 1. It is held at INT64_MAX for the largest
  // index there is, where the addition would overflow.
  auto reach = [&](const jarray<int64_t> &a) {
    for (int64_t k = 0; k < a.size; ++k)
      if (a.data[k] >= referenced) referenced = a.data[k] == INT64_MAX ? INT64_MAX : a.data[k] + 1;
  };
  for (const jarray<int64_t> *a :
       {&d.fsubi, &d.gsubi, &d.barfi, &d.accafeidx.values, &d.djcafeidx.values})
    reach(*a);
  // If the largest index used is 9, referenced is 10, and a numafe of 1000 asks for 990 rows
  // without data, which a document of at least 990 bytes may do. A short document thus cannot ask
  // for a huge allocation.
  if (d.numafe > referenced && d.numafe - referenced > d.length) return DATA("AFE");

  z.numdomain = static_cast<int64_t>(d.domtype.size);
  if (d.domnames.offsets.given && count(d.domnames) != z.numdomain) return DATA("domains[name]");

  if (d.accdomain.given) {
    z.numacc = d.accdomain.size;
    if (!d.accafeidx.offsets.given) return MISSING("afeidx", "ACC");
    if (d.accafeidx.count() != z.numacc) return DATA("ACC[afeidx]");
    // b may be missing, and buildproblem then passes null. When given, it needs one value for each
    // AFE index in the same row, as KVR_appendacc gets a single length for both.
    if (d.accb.offsets.given) {
      if (d.accb.count() != z.numacc) return DATA("ACC[b]");
      for (int64_t k = 0; k < z.numacc; ++k)
        if (d.accb.length(k) != d.accafeidx.length(k)) return DATA("ACC[b]");
    }
    if (d.accnames.offsets.given && count(d.accnames) != z.numacc) return DATA("ACC[name]");
  } else if (d.accafeidx.offsets.given || d.accb.offsets.given) {
    return MISSING("domain", "ACC");
  }

  if (d.djcdomain.offsets.given) {
    if (!d.djctermsize.offsets.given) return MISSING("termsize", "DJC");
    if (!d.djcafeidx.offsets.given) return MISSING("afeidx", "DJC");
    // The rows of djctermsize set the number of items. The other lists have to match it, because
    // buildproblem takes row k from each of them.
    z.numdjc = d.djctermsize.count();
    if (d.djcafeidx.count() != z.numdjc) return DATA("DJC[afeidx]");
    if (d.djcdomain.count() != z.numdjc) return DATA("DJC[domain]");
    if (d.djcb.offsets.given) {
      if (d.djcb.count() != z.numdjc) return DATA("DJC[b]");
      for (int64_t k = 0; k < z.numdjc; ++k)
        if (d.djcb.length(k) != d.djcafeidx.length(k)) return DATA("DJC[b]");
    }
    if (d.djcnames.offsets.given && count(d.djcnames) != z.numdjc) return DATA("DJC[name]");
  } else if (d.djcafeidx.offsets.given || d.djcb.offsets.given || d.djctermsize.offsets.given) {
    return d.djctermsize.offsets.given ? MISSING("domain", "DJC") : MISSING("termsize", "DJC");
  }

  for (int64_t row = 0; row < numrows(d.qoffsets); ++row) {
    // qk has an entry for each row that was read, so row can index it. The rows are checked one at
    // a time, as each becomes a KVR_putqconk call of its own with a 32-bit length.
    const int64_t from = d.qoffsets.data[row], len = d.qoffsets.data[row + 1] - from;
    if (!within(d.qk.data[row], z.c) || len >= kInt32Limit ||
        !lowertriangle(d.qsubi.data + from, d.qsubj.data + from, len, z.n))
      return DATA("Q");
  }
  if (!allwithin(d.barasub, z.s) || !allwithin(d.baraj, z.d) || !allwithin(d.barai, z.c))
    return DATA("bara");

  if (d.conenames.offsets.given || d.conetype.given) {
    if (!d.conetype.given) return MISSING("type", "qcone");
    if (!d.conemembers.offsets.given) return MISSING("subj", "qcone");
    if (!d.conepar.given) return MISSING("par", "qcone");
    z.numcone = d.conetype.size;
    if (d.conenames.offsets.given && count(d.conenames) != z.numcone) return DATA("qcone[names]");
    if (d.conepar.size != z.numcone) return DATA("qcone[par]");
    // One member list per cone, each within the variables.
    if (d.conemembers.count() < z.numcone || z.numcone >= kInt32Limit) return DATA("qcone[subj]");
    for (int64_t k = 0; k < d.conemembers.count(); ++k)
      if (d.conemembers.length(k) >= kInt32Limit) return DATA("qcone[subj]");
    if (!allwithin(d.conemembers.values, z.n)) return DATA("qcone[subj]");
  } else if (d.conemembers.offsets.given || d.conepar.given) {
    return MISSING("type", "qcone");
  }

  // The casts hold because the checks above keep these sizes below 2^31. The dimensions come from
  // the document, since the task still has its old problem at this point.
  return kovrarjson_checksolutions(static_cast<int32_t>(z.n), static_cast<int32_t>(z.c),
                                   static_cast<int32_t>(z.numcone), z.numacc,
                                   static_cast<int32_t>(z.d), d.barvardim.data, d.slots, task);
}

// Names of items 0 .. n - 1 that are not empty, through put(i, name).
template <typename Put>
KVRrescode_enum putnames(const jnames &names, int64_t n, Put put) {
  // The list has to hold at least n names, which checktaskdata has made sure of. An empty name
  // means that the item has none, and no call is made for it.
  if (!names.offsets.given) return KVR_RES_OK;
  for (int64_t i = 0; i < n; ++i) {
    const char *name = nameat(names, i);
    if (!*name) continue;
    const KVRrescode_enum e = put(i, name);
    if (e != KVR_RES_OK) return e;
  }
  return KVR_RES_OK;
}

KVRrescode_enum buildproblem(kvrtaskt *task, const jtaskdata &d, const jsizes &z) {
  KVRrescode_enum e = KVR_RES_OK;
// Returns from buildproblem at the first call that fails. What was added before it stays in the
// task.
#define BUILD(call)                         \
  do {                                      \
    if ((e = (call)) != KVR_RES_OK) return e; \
  } while (0)
  const int32_t n = static_cast<int32_t>(z.n), c = static_cast<int32_t>(z.c),
                nb = static_cast<int32_t>(z.d);
  // Variables, constraints and matrix variables go in first, because the cones, the objective and
  // all the matrix entries below refer to them by index.
  if (n > 0) {
    BUILD(KVR_appendvars(task, n));
    BUILD(KVR_putvarboundslice(task, 0, n, d.varbk.data, d.varbl.data, d.varbu.data));
    // Appended variables are continuous already.
    if (d.vartype.given)
      for (int32_t j = 0; j < n; ++j)
        if (d.vartype.data[j] != KVR_VAR_TYPE_CONT)
          BUILD(KVR_putvartype(task, j, d.vartype.data[j]));
    BUILD(putnames(d.varnames, n, [&](int64_t j, const char *name) {
      return KVR_putvarname(task, static_cast<int32_t>(j), name);
    }));
  }
  if (c > 0) {
    BUILD(KVR_appendcons(task, c));
    BUILD(KVR_putconboundslice(task, 0, c, d.conbk.data, d.conbl.data, d.conbu.data));
    BUILD(putnames(d.connames, c, [&](int64_t i, const char *name) {
      return KVR_putconname(task, static_cast<int32_t>(i), name);
    }));
  }
  if (nb > 0) {
    BUILD(KVR_appendbarvars(task, nb, d.barvardim.data));
    BUILD(putnames(d.barvarnames, nb, [&](int64_t j, const char *name) {
      return KVR_putbarvarname(task, static_cast<int32_t>(j), name);
    }));
  }
  for (int64_t k = 0; k < z.numcone; ++k)
    BUILD(KVR_appendcone(task, d.conetype.data[k], d.conepar.data[k],
                         static_cast<int32_t>(d.conemembers.length(k)), d.conemembers.row(k)));
  BUILD(putnames(d.conenames, z.numcone, [&](int64_t k, const char *name) {
    return KVR_putconename(task, static_cast<int32_t>(k), name);
  }));
  // barc, bara and barf name a matrix by its position in this list, so the matrices have to go in
  // in this order and before those entries. The index handed back is not needed.
  for (int64_t k = 0; k < z.s; ++k) {
    const int64_t from = d.symoffsets.data[k];
    int64_t idx = 0;
    BUILD(KVR_appendsparsesymmat(task, d.symdim.data[k], d.symoffsets.data[k + 1] - from,
                                 d.symsubi.data + from, d.symsubj.data + from,
                                 d.symval.data + from, &idx));
  }

  if (d.sensegiven) BUILD(KVR_putobjsense(task, d.sense));
  if (d.objname.given) BUILD(KVR_putobjname(task, d.objname.data));
  // Called without a test for a given value, since cfix is 0 when the document has none.
  BUILD(KVR_putcfix(task, d.cfix));
  if (d.csubj.given)
    BUILD(KVR_putclist(task, static_cast<int32_t>(d.csubj.size), d.csubj.data, d.cval.data));
  if (d.qoval.given)
    BUILD(KVR_putqobj(task, static_cast<int32_t>(d.qoval.size), d.qosubi.data, d.qosubj.data,
                      d.qoval.data));
  for (int64_t k = 0; k < numrows(d.barcoffsets); ++k) {
    const int64_t from = d.barcoffsets.data[k];
    BUILD(KVR_putbarcj(task, d.barcj.data[k], d.barcoffsets.data[k + 1] - from,
                       d.barcsub.data + from, d.barcweight.data + from));
  }

  if (d.aval.size > 0)
    BUILD(KVR_putaijlist64(task, d.aval.size, d.asubi.data, d.asubj.data, d.aval.data));
  for (int64_t k = 0; k < numrows(d.qoffsets); ++k) {
    const int64_t from = d.qoffsets.data[k];
    BUILD(KVR_putqconk(task, d.qk.data[k], static_cast<int32_t>(d.qoffsets.data[k + 1] - from),
                       d.qsubi.data + from, d.qsubj.data + from, d.qval.data + from));
  }
  for (int64_t k = 0; k < numrows(d.baraoffsets); ++k) {
    const int64_t from = d.baraoffsets.data[k];
    BUILD(KVR_putbaraij(task, d.barai.data[k], d.baraj.data[k], d.baraoffsets.data[k + 1] - from,
                        d.barasub.data + from, d.baraweight.data + from));
  }

  // The rows have to exist before F, g and barf put entries into them, and before the ACC and DJC
  // items below refer to them.
  BUILD(KVR_appendafes(task, d.numafe));
  if (d.fval.size > 0)
    BUILD(KVR_putafefentrylist(task, d.fval.size, d.fsubi.data, d.fsubj.data, d.fval.data));
  if (d.gval.size > 0) BUILD(KVR_putafeglist(task, d.gval.size, d.gsubi.data, d.gval.data));
  for (int64_t k = 0; k < numrows(d.barfoffsets); ++k) {
    const int64_t from = d.barfoffsets.data[k];
    BUILD(KVR_putafebarfentry(task, d.barfi.data[k], d.barfj.data[k],
                              d.barfoffsets.data[k + 1] - from, d.barfsub.data + from,
                              d.barfweight.data + from));
  }

  for (int64_t k = 0; k < z.numdomain; ++k) {
    const int32_t type = d.domtype.data[k];
    // A row without a dimension has an empty range in domn, and reading domn at its start would
    // take the dimension of the next row. Such a row gets 0.
    const int64_t dim =
        d.domnstart.data[k + 1] > d.domnstart.data[k] ? d.domn.data[d.domnstart.data[k]] : 0;
    // nleft is the number of weights in the row, 2 for ["ppow",3,[0.5,0.5]]. Only the two power
    // cones use it and from.
    const int64_t from = d.domalphastart.data[k], nleft = d.domalphastart.data[k + 1] - from;
    int64_t idx = 0;
    switch (type) {
      case KVR_DOMAIN_R: e = KVR_appendrdomain(task, dim, &idx); break;
      case KVR_DOMAIN_RZERO: e = KVR_appendrzerodomain(task, dim, &idx); break;
      case KVR_DOMAIN_RPLUS: e = KVR_appendrplusdomain(task, dim, &idx); break;
      case KVR_DOMAIN_RMINUS: e = KVR_appendrminusdomain(task, dim, &idx); break;
      case KVR_DOMAIN_QUADRATIC_CONE: e = KVR_appendquadraticconedomain(task, dim, &idx); break;
      case KVR_DOMAIN_RQUADRATIC_CONE: e = KVR_appendrquadraticconedomain(task, dim, &idx); break;
      case KVR_DOMAIN_PRIMAL_EXP_CONE: e = KVR_appendprimalexpconedomain(task, &idx); break;
      case KVR_DOMAIN_DUAL_EXP_CONE: e = KVR_appenddualexpconedomain(task, &idx); break;
      case KVR_DOMAIN_PRIMAL_POWER_CONE:
        e = KVR_appendprimalpowerconedomain(task, dim, nleft, d.domalpha.data + from, &idx);
        break;
      case KVR_DOMAIN_DUAL_POWER_CONE:
        e = KVR_appenddualpowerconedomain(task, dim, nleft, d.domalpha.data + from, &idx);
        break;
      case KVR_DOMAIN_PRIMAL_GEO_MEAN_CONE:
        e = KVR_appendprimalgeomeanconedomain(task, dim, &idx);
        break;
      case KVR_DOMAIN_DUAL_GEO_MEAN_CONE:
        e = KVR_appenddualgeomeanconedomain(task, dim, &idx);
        break;
      // Only svecpsd is left here, because the types come from kDomainTypeWords and the other
      // twelve have cases above.
      default: e = KVR_appendsvecpsdconedomain(task, dim, &idx);
    }
    if (e != KVR_RES_OK) return e;
  }
  BUILD(putnames(d.domnames, z.numdomain,
                 [&](int64_t k, const char *name) { return KVR_putdomainname(task, k, name); }));

  // Refers to the domains by their position in the document, so this has to follow the loop that
  // appends them in that order. A missing "b" is passed as null.
  for (int64_t k = 0; k < z.numacc; ++k)
    BUILD(KVR_appendacc(task, d.accdomain.data[k], d.accafeidx.length(k), d.accafeidx.row(k),
                        d.accb.offsets.given ? d.accb.row(k) : nullptr));
  BUILD(putnames(d.accnames, z.numacc,
                 [&](int64_t k, const char *name) { return KVR_putaccname(task, k, name); }));

  if (z.numdjc > 0) {
    // The items are appended first, all at once, and then filled one by one from row k of each
    // list.
    BUILD(KVR_appenddjcs(task, z.numdjc));
    for (int64_t k = 0; k < z.numdjc; ++k)
      BUILD(KVR_putdjc(task, k, d.djcdomain.length(k), d.djcdomain.row(k), d.djcafeidx.length(k),
                       d.djcafeidx.row(k), d.djcb.offsets.given ? d.djcb.row(k) : nullptr,
                       d.djctermsize.length(k), d.djctermsize.row(k)));
    BUILD(putnames(d.djcnames, z.numdjc,
                   [&](int64_t k, const char *name) { return KVR_putdjcname(task, k, name); }));
  }
#undef BUILD
  return KVR_RES_OK;
}

// A warning's answer: nonzero only when the response handler asks to stop.
KVRrescode_enum applyparameters(kvrtaskt *task, const jparams &p) {
  KVRrescode_enum e = KVR_RES_OK;
  int32_t index = 0, value = 0, found = 0, valid = 0;
  for (int64_t k = 0; k < count(p.isymnames) && e == KVR_RES_OK; ++k) {
    const char *name = nameat(p.isymnames, k), *text = nameat(p.isymvalues, k);
    // found tells whether the name is known and valid whether the text gives a value for it.
    // Either failure is a warning, and the loop goes on unless the report answers with a nonzero
    // code.
    constnames_parseintparam(name, text, &index, &value, &found, &valid);
    if (!found)
      e = rescode_report_wrn_param_name_int(kSrc, __LINE__, task, name);
    else if (!valid)
      e = rescode_report_wrn_param_str_value(kSrc, __LINE__, task, text, name);
    else if (index != KVR_IPAR_LOG_LOCAL_INFO)  // never set from a file
      e = KVR_putintparam(task, index, value);
  }
  // These follow the symbolic ones, so for a parameter given in both ways the number is the one
  // that stays, whatever the order in the document.
  for (int64_t k = 0; k < count(p.iintnames) && e == KVR_RES_OK; ++k) {
    const char *name = nameat(p.iintnames, k);
    // A null text asks for the name alone. The value comes from the document as it is, so valid is
    // not looked at.
    constnames_parseintparam(name, nullptr, &index, &value, &found, &valid);
    if (!found)
      e = rescode_report_wrn_param_name_int(kSrc, __LINE__, task, name);
    else if (index != KVR_IPAR_LOG_LOCAL_INFO)
      e = KVR_putintparam(task, index, p.iintvalues.data[k]);
  }
  for (int64_t k = 0; k < count(p.dnames) && e == KVR_RES_OK; ++k) {
    const char *name = nameat(p.dnames, k);
    double unused = 0.0;
    constnames_parsedouparam(task->dtoa, name, nullptr, &index, &unused, &found, &valid);
    e = found ? KVR_putdouparam(task, index, p.dvalues.data[k])
              : rescode_report_wrn_param_name_dou(kSrc, __LINE__, task, name);
  }
  // String parameters are never set from a document; only unknown names are
  // worth a warning.
  for (int64_t k = 0; k < count(p.snames) && e == KVR_RES_OK; ++k) {
    const char *name = nameat(p.snames, k);
    constnames_findstrparam(name, &index, &found);
    if (!found) e = rescode_report_wrn_param_name_str(kSrc, __LINE__, task, name);
  }
  return e;
}

#undef DATA
#undef MISSING

}  // namespace

KVRrescode_enum kovrarjson_commit(jtaskdata *data, kvrtaskt *task, int32_t applyparams) {
  jtaskdata &d = *data;
  KVRrescode_enum e = KVR_RES_OK;
  if (d.name.given) {
    // The reader collects strings without a closing zero, which KVR_puttaskname needs, so it is
    // added here; the same holds for the objective's name below. This is why data cannot be const.
    if (!d.name.push('\0')) return rescode_report_err_space(kSrc, __LINE__, task);
    if ((e = KVR_puttaskname(task, d.name.data)) != KVR_RES_OK) return e;
  }
  jsizes z;
  // The checks run before the task's data is cleared, so a document they refuse does not cost the
  // task its old problem.
  if ((e = checktaskdata(task, d, z)) != KVR_RES_OK) return e;
  if (d.objname.given && !d.objname.push('\0'))
    return rescode_report_err_space(kSrc, __LINE__, task);
  // From here on the old problem is gone, and an error in a later call leaves what has been built
  // so far. Whatever can be refused or run out of memory beforehand belongs above this line.
  kovradat_cleardata(task);
  if ((e = buildproblem(task, d, z)) != KVR_RES_OK) return e;
  // The solutions follow the problem, because kovrarjson_putsolution asks the task for its matrix
  // variables and for the dimensions of its constraints.
  for (int32_t w : {KVR_SOL_BAS, KVR_SOL_ITR, KVR_SOL_ITG})
    if (d.slots[w] && (e = kovrarjson_putsolution(d.slots[w], w, task)) != KVR_RES_OK) return e;
  return applyparams ? applyparameters(task, d.params) : KVR_RES_OK;
}

KVRrescode_enum kovrarjson_readtask(kvrtaskt *task, stream *s, int32_t applyparams) {
  jsonreader reader{1, 1, s};
  jtaskdata data(task);
  // taskdocument only fills data, and the commit follows when the whole document has been read. A
  // syntax error anywhere therefore returns before this function has changed the task.
  KVRrescode_enum e = taskdocument(task, &reader, data).read();
  return e != KVR_RES_OK ? e : kovrarjson_commit(&data, task, applyparams);
}

KVRrescode_enum kovrarjson_readtaskfile(kvrtaskt *task, sysfile *file, int32_t applyparams) {
  stream *s = stream_create(task->sys, 4096, file, kovrarjson_filereadfunc, nullptr);
  if (!s) return rescode_report_err_space(kSrc, __LINE__, task);
  const KVRrescode_enum e = kovrarjson_readtask(task, s, applyparams);
  stream_destroy(s);
  return e;
}

KVRrescode_enum KVR_readjsonstring(kvrtask_t task, const char *text) {
  KVRrescode_enum e = kovradef_checktask(task);
  if (e != KVR_RES_OK) return e;
  if (!text) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "text");
  // The stream reads from this local handle and from the caller's text, which is not copied as a
  // whole. Both have to live until stream_destroy below. The text ends at its first zero byte.
  jsonstring handle{text, 0, std::strlen(text)};
  stream *s = stream_create(task->sys, 4096, &handle, kovrarjson_stringreadfunc, nullptr);
  if (!s) return rescode_report_err_space(kSrc, __LINE__, task);
  // Here the task is cleared before the text is read, unlike in kovrarjson_readtaskfile, so a text
  // with a syntax error leaves the task without its old data too. Parameters in the text are
  // applied.
  kovradat_cleardata(task);
  e = kovrarjson_readtask(task, s, 1);
  stream_destroy(s);
  return e;
}
