/*
 * Reads an optimization problem written as indented text and loads it into a task. Lexer hands out
 * characters with their line, column and indentation; Tokens turns them into words, names,
 * numbers, domains and statuses; Sections walks the sections and fills a ProblemData, where a name
 * may be used before it is defined. Once the text is read, finalize checks the collected names and
 * counts, and Loader then makes the task calls. Errors travel as exceptions up to the two entry
 * points at the end, which turn them into response codes.
 */
#include "api/kovrarptf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "api/kovra.h"
#include "api/kovraacc.h"
#include "api/kovraafe.h"
#include "api/kovradat.h"
#include "api/kovrasol.h"
#include "api/rescode.h"
#include "cpub/dtoaenv.h"

static const char *const kSrc = "src/api/kovrarptf";

using KVR::IO::envstring;
using KVR::ptf::ConstraintData;
using KVR::ptf::envvector;
using KVR::ptf::isinterval;
using KVR::ptf::SolutionBlockData;
using KVR::ptf::SolutionData;
using namespace KVR::ptf;  // the domain codes

namespace ptf {

// Converts a token of len characters that need not end in a zero byte, so it is copied and
// terminated for dtoaenv_strtod. Returns how many characters the conversion used, which is less
// than len when the token has a tail that is no number.
uint64_t parsedouble(dtoaenv *conv, uint64_t len, const char *token, double *result) {
  // Ordinary tokens fit on the stack; a long one (the input decides) goes to the heap.
  char small[128];
  std::vector<char> large;
  char *buf = small;
  // The terminator takes one byte, so a token of 127 characters is the longest that stays in
  // small; 128 characters need 129 bytes and go to large.
  if (len + 1 > sizeof(small)) {
    large.resize(len + 1);
    buf = large.data();
  }
  // memcpy must not get a null pointer, even for zero bytes, so an empty token skips it.
  if (len) std::memcpy(buf, token, len);
  buf[len] = '\0';
  char *end = buf;
  *result = dtoaenv_strtod(conv, buf, &end);
  return static_cast<uint64_t>(end - buf);
}

// ---------------------------------------------------------------- lexer

bool Lexer::refill() {
  sync();
  if (src->peekc() < 0) {
    window();
    return false;
  }
  window();
  return true;
}

// Takes one character, or returns -1 at the end. Unless raw is set, a '#' swallows the rest of its
// line and the newline is returned in its place, so callers see a comment as a plain line end. Raw
// mode serves quoted names, where '#' is an ordinary character.
int Lexer::getslow(bool raw) {
  if (p == e && !refill()) return -1;
  int c = *p++;
  if (c == '#' && !raw) {
    do c = p < e || refill() ? *p++ : -1;
    while (c != '\n' && c >= 0);
  }
  // A newline that ends a comment comes through here as well, so the line count does not drift on
  // commented lines.
  if (c == '\n') {
    ++lines;
    linestart = taken();
  }
  return c;
}

// Like getslow, but leaves the character in place. A comment is the exception: its text is
// consumed up to the newline, which stays unread, so a later get returns that newline and counts
// the line.
int Lexer::peekslow(bool raw) {
  if (p == e && !refill()) return -1;
  int c = *p;
  if (c == '#' && !raw) {
    do {
      ++p;
      c = p < e || refill() ? *p : -1;
    } while (c != '\n' && c >= 0);
  }
  return c;
}

// Counts the spaces before the first character of a line and returns that character unread. A line
// that is blank or holds just a comment restarts the count, so it has no effect on nesting. Tabs
// do not count: a tab ends the indentation.
int Lexer::read_indent(uint32_t &indentation) {
  for (;;) {
    uint32_t n = 0;
    int c;
    while ((c = peek()) == ' ') {
      get();
      // The count saturates instead of wrapping, so an overlong run of spaces cannot come out as a
      // small indentation.
      if (n < UINT32_MAX) ++n;
    }
    if (c == '\n') {
      get();
      continue;
    }
    indentation = n;
    return c;
  }
}

// Moves to the next character of the current item, crossing newlines as long as the lines are
// indented deeper than parent. When text is left on the current line, indentation is not written,
// so callers preset it above parent or rely on the value it holds. The end of the text gives
// indentation 0.
int Lexer::next_line(uint32_t parent, uint32_t &indentation) {
  for (;;) {
    int c = skip_blanks();
    if (c >= 0 && c != '\n') return c;
    if (c < 0) {
      indentation = 0;
      return c;
    }
    get();
    c = read_indent(indentation);
    // A line at or above the parent's level ends the item and is left for the caller at its first
    // character. A deeper line goes round again, where skip_blanks finds its text.
    if (indentation <= parent) return c;
  }
}

int Lexer::expect(int c, int srcline) {
  // The character is checked before it is taken, so the error names its own position.
  if (peek() != c) fail(srcline);
  get();
  return c;
}

void Lexer::fail(int srcline, const char *message) const {
  throw syntax_error{kSrc, srcline, line(), column(), message};
}

}  // namespace ptf

using ptf::Lexer;
using ptf::ProblemData;

namespace {

// ---------------------------------------------------------------- character classes

enum : uint8_t { DELIM = 1, NAMESTART = 2, NAMECHAR = 4, IDCHAR = 8 };

// Bit sets per character, built at compile time. '-' is both a delimiter and a name character: it
// can end a number, but inside a name take_run carries on through it, so x-y is one name while x+y
// is x followed by a sign.
struct classtable {
  uint8_t c[256] = {};
  constexpr classtable() {
    for (int k = 0; k < 32; ++k) c[k] |= DELIM;
    for (char d : std::string_view(" ()*+,-/:;<>[]{}")) c[static_cast<uint8_t>(d)] |= DELIM;
    for (int k = 'A'; k <= 'Z'; ++k) c[k] |= NAMESTART | NAMECHAR | IDCHAR;
    for (int k = 'a'; k <= 'z'; ++k) c[k] |= NAMESTART | NAMECHAR | IDCHAR;
    c['_'] |= NAMESTART | NAMECHAR | IDCHAR;
    for (int k = '0'; k <= '9'; ++k) c[k] |= NAMECHAR | IDCHAR;
    // These may continue a name but not start one, and an id after the at sign ends before them.
    for (char d : std::string_view("!-.|")) c[static_cast<uint8_t>(d)] |= NAMECHAR;
  }
};
constexpr classtable kClass;

// Characters are -1 (the end, a delimiter) or 0..255; bytes from 128 on
// belong to no class.
inline bool isdelim(int c) { return c < 0 || (c < 128 && (kClass.c[c] & DELIM)); }
inline bool isnamestart(int c) { return c >= 0 && c < 128 && (kClass.c[c] & NAMESTART); }
inline bool isnamechar(int c) { return c >= 0 && c < 128 && (kClass.c[c] & NAMECHAR); }
inline bool isidchar(int c) { return c >= 0 && c < 128 && (kClass.c[c] & IDCHAR); }
inline bool isdig(int c) { return c >= '0' && c <= '9'; }

constexpr double kInf = std::numeric_limits<double>::infinity();
// A declared size must fit the task's 32-bit counts; a matrix variable of
// order d has d(d+1)/2 < 2^31 entries.
constexpr int64_t kMaxSize = INT32_MAX;
// 65535 * 65536 / 2 = 2147450880 is still below 2^31 = 2147483648, while order 65536 would give
// 2147516416.
constexpr int64_t kMaxPsdOrder = 65535;
// A block declared without its members may not name more of them than this
// many per byte of text read so far.
constexpr uint64_t kMembersPerByte = 64;

// ---------------------------------------------------------------- token readers

// A text position, for errors raised after the text that caused them.
struct position {
  int32_t line, column;
};

// For errors noticed after reading on: p was saved before the text in question, so the report
// points at its start and not at the current character.
[[noreturn]] void failat(const position &p, int srcline, const char *message = "") {
  throw ptf::syntax_error{kSrc, srcline, p.line, p.column, message};
}

// Reads single tokens from the lexer. The word, name and number readers start at the first
// character of their token and stop right after its last one, so the delimiter and the blanks
// behind it are left to the caller.
class Tokens {
 public:
  Tokens(Lexer &lex, sysenv *env) : lex(lex), number(KVR::IO::envallocator<char>(env)) {}

  position here() const { return {lex.line(), lex.column()}; }

  // The word, character by character, then a delimiter.
  void expect_word(std::string_view word, int srcline) {
    for (char w : word) {
      if (lex.peek() != static_cast<unsigned char>(w)) lex.fail(srcline);
      lex.get();
    }
    // The delimiter is checked but not taken. Without the check, Taskx would pass as Task and
    // leave a stray x.
    if (!isdelim(lex.peek())) lex.fail(srcline);
  }

  // Takes the newline. The end of the text counts as a line end as well, so a last line without a
  // newline is accepted.
  void expect_line_end(int srcline) {
    const int c = lex.skip_blanks();
    if (c != '\n' && c >= 0) lex.fail(srcline);
    lex.get();
  }

  // Passes over the lines nested deeper than parent and stops at the first character of the next
  // line, whose indentation it returns. parent is taken by value, so a caller may give the same
  // variable for both arguments.
  void skip_section(uint32_t parent, uint32_t &indentation) {
    lex.read_indent(indentation);
    while (indentation > parent) {
      int c;
      do c = lex.get();
      while (c != '\n' && c >= 0);
      lex.read_indent(indentation);
    }
  }

  void read_keyword(envstring &word) {
    word.clear();
    if (!isnamestart(lex.peek())) lex.fail(__LINE__, "Expected keyword");
    lex.take_run(word, [](int c) { return isnamechar(c); });
    if (!isdelim(lex.peek())) lex.fail(__LINE__);
  }

  // A quoted name after its opening apostrophe, up to and with the closing one.
  void read_quoted(envstring &name) {
    for (;;) {
      // Raw reads keep '#' as part of the name; otherwise a quoted name such as 'a#1' would lose
      // its tail to a comment.
      int c = lex.peek(true);
      if (c == '\n' || c == '\r') lex.fail(__LINE__, "Invalid quoted name");
      if (c < 0) return;
      lex.get(true);
      if (c == '\'') return;
      if (c != '\\') {
        name.push_back(static_cast<char>(c));
        continue;
      }
      const int e = lex.get(true);
      switch (e) {
        case 'n': name.push_back('\n'); break;
        case 'r': name.push_back('\r'); break;
        case 't': name.push_back('\t'); break;
        case 'b': name.push_back('\b'); break;
        case '\'': name.push_back('\''); break;
        case '\\': name.push_back('\\'); break;
        // Zero is stored as the two characters backslash and 0, because names go to the task as C
        // strings and a real zero byte would cut them short.
        case '0': name.append("\\0"); break;
        // Two hex digits with lower-case letters: \x4a gives 4 * 16 + 10 = 74. A digit is peeked
        // before it is taken, so a bad one is reported at its own position.
        case 'x': {
          int v = 0;
          for (int k = 0; k < 2; ++k) {
            const int h = lex.peek(true);
            if (isdig(h))
              v = 16 * v + (h - '0');
            else if (h >= 'a' && h <= 'f')
              v = 16 * v + (h - 'a' + 10);
            else
              lex.fail(__LINE__, "Invalid quoted name");
            lex.get(true);
          }
          if (v == 0)
            name.append("\\0");
          else
            name.push_back(static_cast<char>(v));
          break;
        }
        default: break;  // dropped with its backslash
      }
    }
  }

  // Appends to name, which the callers clear first. With allowat the run may stop at an at sign,
  // which read_name_id goes on to read as the start of an id.
  void read_plain(envstring &name, bool allowat) {
    if (!isnamestart(lex.peek())) lex.fail(__LINE__, "Invalid name");
    lex.take_run(name, [](int c) { return isnamechar(c); });
    const int c = lex.peek();
    if (!isdelim(c) && !(allowat && c == '@')) lex.fail(__LINE__, "Invalid name");
  }

  void read_id(envstring &id) {
    lex.get();  // the at sign
    if (!isidchar(lex.peek())) lex.fail(__LINE__, "Invalid name id");
    lex.take_run(id, [](int c) { return isidchar(c); });
  }

  // Accepts a plain or quoted name, either of them followed by an at sign and an id, or the id
  // part alone. Both buffers are cleared first, so a missing part comes out empty instead of
  // keeping the text of the previous item.
  void read_name_id(envstring &name, envstring &id) {
    name.clear();
    id.clear();
    const int c = lex.peek();
    if (c == '@') {
      read_id(id);
      return;
    }
    if (c == '\'') {
      lex.get();
      read_quoted(name);
    } else {
      read_plain(name, true);
    }
    if (lex.peek() == '@') read_id(id);
  }

  // A name without an id part: a plain name stops before an at sign.
  void read_name(envstring &name) {
    name.clear();
    if (lex.peek() == '\'') {
      lex.get();
      read_quoted(name);
    } else {
      read_plain(name, true);
    }
  }

  bool read_optional_name_id(envstring &name, envstring &id) {
    const int c = lex.peek();
    if (c == '\'' || c == '@' || isnamestart(c)) {
      read_name_id(name, id);
      return true;
    }
    // The buffers are emptied although nothing was read, since read_constraints and read_rows go
    // on to register name and id as the key of an unnamed item.
    name.clear();
    id.clear();
    return false;
  }

  // Unlike read_optional_name_id, this leaves name as it was when no name follows, and an at sign
  // does not count as a start.
  bool read_optional_name(envstring &name) {
    const int c = lex.peek();
    if (c == '\'' || isnamestart(c)) {
      read_name(name);
      return true;
    }
    return false;
  }

  // 1 for Maximize, 0 for Minimize.
  int32_t read_objective_sense() {
    if (lex.peek() != 'M') lex.fail(__LINE__);
    // Both words begin with M, so it is taken first; the second letter then picks the word whose
    // remainder expect_word checks.
    lex.get();
    const int c = lex.peek();
    if (c == 'i') {
      expect_word("inimize", __LINE__);
      return 0;
    }
    if (c == 'a') {
      expect_word("aximize", __LINE__);
      return 1;
    }
    lex.fail(__LINE__);
  }

  // Appends to number without clearing it, so read_number can build the integer part, the fraction
  // and the exponent in turn.
  void digits() {
    lex.take_run(number, [](int c) { return isdig(c); });
  }

  // Collects an unsigned number in the scratch buffer and converts it: exact is tried first, and
  // the full conversion gets the tokens it declines. A lone point before a blank or a newline is
  // read as 0.
  double read_number() {
    number.clear();
    int c = lex.peek();
    if (c == '.') {
      // The zero in front makes .5 into 0.5, so the stored token starts with a digit.
      number.push_back('0');
      lex.get();
      c = lex.peek();
      if (isdig(c)) {
        number.push_back('.');
        digits();
      } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        lex.fail(__LINE__);
      }
    } else {
      if (!isdig(c)) lex.fail(__LINE__, "Invalid float format");
      digits();
      if (lex.peek() == '.') {
        number.push_back(static_cast<char>(lex.get()));
        digits();
      }
    }
    c = lex.peek();
    if (c == 'e' || c == 'E') {
      number.push_back(static_cast<char>(lex.get()));
      c = lex.peek();
      if (c == '+' || c == '-') number.push_back(static_cast<char>(lex.get()));
      if (!isdig(lex.peek())) lex.fail(__LINE__);
      digits();
    }
    // A number must end at a delimiter, so 12abc fails here instead of being split into 12 and a
    // name.
    if (!isdelim(lex.peek())) lex.fail(__LINE__);
    double v = 0.0;
    if (!exact(number.data(), number.data() + number.size(), &v))
      ptf::parsedouble(lex.converter(), number.size(), number.data(), &v);
    return v;
  }

  // The value of a well-formed number token t..end.
  double convert(const char *t, const char *end) {
    double v = 0.0;
    if (!exact(t, end, &v)) {
      number.assign(t, end);
      ptf::parsedouble(lex.converter(), number.size(), number.data(), &v);
    }
    return v;
  }

  // The token as digits m times 10^k, converted with one rounding when m and
  // 10^|k| are exact doubles: then the result is the nearest double, as the
  // full conversion gives it. False for the other tokens.
  static bool exact(const char *t, const char *end, double *v) {
    // At most 19 digits, leading zeros included, fit the 64-bit mantissa.
    uint64_t m = 0;
    // Power of ten that goes with m. For 12.50 the loops end with m = 1250 and k = -2, and scaled
    // returns 1250 / 100 = 12.5.
    int64_t k = 0;
    int digits = 0;
    for (; t < end && isdig(*t); ++t, ++digits) m = 10 * m + static_cast<uint64_t>(*t - '0');
    if (t < end && *t == '.')
      for (++t; t < end && isdig(*t); ++t, ++digits, --k) m = 10 * m + static_cast<uint64_t>(*t - '0');
    // Past 19 digits m may have wrapped. The check can wait until after the loops because the
    // wrapped value is then thrown away.
    if (digits > 19) return false;
    if (t < end) {  // the exponent
      // In a well-formed token what is left after the digits is the exponent, so its letter is
      // stepped over without a look.
      ++t;
      const bool negative = *t == '-';
      if (*t == '+' || *t == '-') ++t;
      int64_t x = 0;
      for (; t < end; ++t) {
        x = 10 * x + (*t - '0');
        // Stops before x can overflow on a long run of exponent digits; such tokens go to the full
        // conversion.
        if (x > 1000) return false;
      }
      k += negative ? -x : x;
    }
    return scaled(m, k, v);
  }

  // m times 10^k when one rounding gives it exactly (m and 10^|k| exact doubles).
  static bool scaled(uint64_t m, int64_t k, double *v) {
    // Powers of ten up to 10^22 are exact doubles, since 5^22 is below 2^53.
    static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (m == 0) {
      *v = 0.0;
      return true;
    }
    // Integers up to 2^53 convert without rounding, so the multiplication or division below is the
    // one rounding step. Negative powers divide because 0.1 or 0.01 is not an exact double: 25
    // with k = -1 gives 25 / 10 = 2.5.
    if (m > (uint64_t{1} << 53) || k > 22 || k < -22) return false;
    *v = k >= 0 ? static_cast<double>(m) * kPow10[k] : static_cast<double>(m) / kPow10[-k];
    return true;
  }

  // Blanks may stand between the sign and the digits, so "- 3" gives -3.
  double read_signed_number() {
    double sign = 1.0;
    const int c = lex.peek();
    if (c == '+' || c == '-') {
      if (c == '-') sign = -1.0;
      lex.get();
      lex.skip_blanks();
    }
    return sign * read_number();
  }

  // A solution value: a signed number, inf or nan (the writer gives the
  // values the solution holds, non-finite ones included).
  double read_solution_number() {
    double sign = 1.0;
    int c = lex.peek();
    if (c == '+' || c == '-') {
      if (c == '-') sign = -1.0;
      lex.get();
      lex.skip_blanks();
      c = lex.peek();
    }
    if (c != 'i' && c != 'n') return sign * read_number();
    // c holds the first letter, but that letter is still unread, so the loop matches the whole
    // word from its start.
    const char *word = c == 'i' ? "inf" : "nan";
    for (const char *w = word; *w; ++w) lex.expect(*w, __LINE__);
    if (!isdelim(lex.peek())) lex.fail(__LINE__);
    // Multiplying nan by sign is no dependable way to set its sign bit, so copysign does it.
    return c == 'i' ? sign * HUGE_VAL : std::copysign(std::nan(""), sign);
  }

  // A number, or inf (infinite set, value untouched).
  void read_bound_value(bool *infinite, double *value) {
    // A sign in front has been taken by the caller, which applies it to the result.
    if (lex.peek() != 'i') {
      *value = read_number();
      *infinite = false;
      return;
    }
    lex.expect('i', __LINE__);
    lex.expect('n', __LINE__);
    lex.expect('f', __LINE__);
    if (!isdelim(lex.peek())) lex.fail(__LINE__);
    *infinite = true;
  }

  int32_t read_int() {
    if (!isdig(lex.peek())) lex.fail(__LINE__, "Expected an integer");
    int64_t v = 0;
    while (isdig(lex.peek())) {
      v = 10 * v + (lex.peek() - '0');
      // v is at most INT32_MAX before a step, so 10 * v + 9 fits 64 bits and the check can follow
      // the arithmetic.
      if (v > INT32_MAX) lex.fail(__LINE__);
      lex.get();
    }
    return static_cast<int32_t>(v);
  }

  // "(" digits ")" with a value of at most limit.
  int64_t read_size(int64_t limit) {
    // Blanks may follow the opening parenthesis, but the closing one must come right after the
    // digits.
    lex.expect('(', __LINE__);
    lex.skip_blanks();
    const int64_t v = ptf::ptf_read_count(lex, limit, __LINE__);
    lex.expect(')', __LINE__);
    return v;
  }

  // A domain in brackets into code, params and dimension; keywords: whether
  // a domain keyword may stand there (only a bound interval otherwise).
  // A number at q in place: digits, a point and digits, an exponent; false
  // (q unspecified) for any other form, which the general reader takes. The
  // value comes from value(), so that other work can go on in between.
  struct scanned {
    const char *begin, *end;
    // The digits without their point; the value is m times 10^k. 2.50e3 gives m = 250 and k = -2 +
    // 3 = 1, thus 2500.
    uint64_t m;
    int64_t k;
    // Digits counted with leading zeros. Above 19, m may have wrapped and value() does not use it.
    int digits;
    // Set when the exponent passes 1000; k is then not the true exponent.
    bool large;
  };
  // Success does not mean that the token is complete: when q reaches end, more digits may lie
  // beyond the buffer. Callers have to treat q == end as a failure, as scan_bound and fastlinear
  // do.
  static bool scan_number(const char *&q, const char *end, scanned *n) {
    *n = {q, q, 0, 0, 0, false};
    if (q == end || !isdig(static_cast<unsigned char>(*q))) return false;
    for (; q < end && isdig(static_cast<unsigned char>(*q)); ++q, ++n->digits)
      n->m = 10 * n->m + static_cast<uint64_t>(*q - '0');
    if (q < end && *q == '.')
      for (++q; q < end && isdig(static_cast<unsigned char>(*q)); ++q, ++n->digits, --n->k)
        n->m = 10 * n->m + static_cast<uint64_t>(*q - '0');
    if (q < end && (*q == 'e' || *q == 'E')) {
      ++q;
      const bool negative = q < end && *q == '-';
      if (q < end && (*q == '+' || *q == '-')) ++q;
      if (q == end || !isdig(static_cast<unsigned char>(*q))) return false;
      int64_t x = 0;
      // x is held at 1000 once it has passed it, so a very long exponent cannot overflow it while
      // q still moves to the end of the token.
      for (; q < end && isdig(static_cast<unsigned char>(*q)); ++q)
        if ((x = 10 * x + (*q - '0')) > 1000) n->large = true, x = 1000;
      n->k += negative ? -x : x;
    }
    n->end = q;
    return true;
  }
  double value(const scanned &n) {
    double v = 0.0;
    // m and k serve when they give the correctly rounded result; otherwise the token is converted
    // again from its text. begin and end are pointers, not a copy, so this has to run while the
    // buffer still holds that text.
    if (n.large || n.digits > 19 || !scaled(n.m, n.k, &v)) v = convert(n.begin, n.end);
    return v;
  }

  // One bound at q in place: an optional sign and a number or inf, up to the
  // ';' or ']' after it.
  bool scan_bound(const char *&q, const char *end, bool *infinite, double *v) {
    // A blank after the sign makes this fail, since scan_number wants a digit at once; the general
    // reader then takes over and allows it.
    double sign = 1.0;
    if (q < end && (*q == '+' || *q == '-')) sign = *q++ == '-' ? -1.0 : 1.0;
    if (q < end && *q == 'i') {
      if (end - q < 3 || q[1] != 'n' || q[2] != 'f') return false;
      q += 3;
      *infinite = true;
      *v = sign * kInf;
    } else {
      scanned n;
      if (!scan_number(q, end, &n)) return false;
      *infinite = false;
      *v = sign * value(n);
    }
    return q < end && (*q == ';' || *q == ']');
  }

  // A bound interval without blanks, such as [0;+inf] or [-1;2.5], read in
  // place; false, with nothing taken, for every other domain.
  bool fast_interval(int32_t *code, envvector<double> &params, int64_t *dimension) {
    const std::string_view w = lex.unread();
    const char *q = w.data(), *end = q + w.size();
    if (q == end || *q++ != '[' || q == end) return false;
    bool loinf = true, upinf = true;
    double lo = 0.0, up = 0.0;
    // An empty lower side as in [;5] leaves loinf true. An empty pair of brackets means free and
    // is left to read_domain, because the test below would take it for a fixed value.
    if (*q != ';' && (*q == ']' || !scan_bound(q, end, &loinf, &lo))) return false;
    if (*q == ']') {
      *code = DOM_FIXED;
      params.push_back(lo);
    } else {
      if (++q == end) return false;
      // For [2;] the scan is skipped, which leaves upinf true: a lower bound alone.
      if (*q != ']' && !scan_bound(q, end, &upinf, &up)) return false;
      if (*q != ']') return false;
      // The sign of an infinite side plays no part in a pair; inf just means that the side is
      // open.
      if (loinf && upinf) {
        *code = DOM_FREE;
      } else if (loinf) {
        *code = DOM_UPPER;
        params.push_back(up);
      } else if (upinf) {
        *code = DOM_LOWER;
        params.push_back(lo);
      } else {
        *code = DOM_RANGED;
        params.push_back(lo);
        params.push_back(up);
      }
    }
    *dimension = 1;
    // q stands on the closing bracket, so one more character is taken. The text passed holds no
    // newline, so the line count needs no change.
    lex.advance(static_cast<size_t>(q + 1 - w.data()));
    return true;
  }

  // Tries fast_interval first and falls back to reading character by character, which also copes
  // with blanks, keywords and text cut by the end of the buffer. An interval leaves no number in
  // params when it is free, one for a lower, upper or fixed bound, and two for a range.
  void read_domain(envstring &scratch, int32_t *code, envvector<double> &params,
                   int64_t *dimension, bool keywords = true) {
    params.clear();
    if (fast_interval(code, params, dimension)) return;
    params.clear();
    if (lex.peek() != '[') lex.fail(__LINE__);
    lex.get();
    int c = lex.skip_blanks();
    bool loinf = false;
    double lo = 0.0, losign = 1.0;
    if (c == ']') {
      *code = DOM_FREE;
      *dimension = 1;
    } else if (keywords && c >= 'A' && c <= 'Z') {
      read_keyword_domain(scratch, code, params, dimension);
    } else {
      if (c == ';') {
        loinf = true;
      } else {
        if (c == '+' || c == '-') {
          if (c == '-') losign = -1.0;
          lex.get();
          lex.skip_blanks();
        }
        read_bound_value(&loinf, &lo);
      }
      *dimension = 1;
      c = lex.peek();
      if (c == ']') {
        *code = DOM_FIXED;
        // A single value is a fixed one, so an infinite value has to be stored with its sign; it
        // cannot be dropped like an open side of a pair.
        params.push_back(loinf ? losign * kInf : losign * lo);
      } else {
        if (c != ';') lex.fail(__LINE__, "Invalid bound definition");
        lex.get();
        c = lex.skip_blanks();
        bool upinf = true;
        double up = 0.0, upsign = 1.0;
        if (c != ']') {
          if (c == '+' || c == '-') {
            if (c == '-') upsign = -1.0;
            lex.get();
            lex.skip_blanks();
          }
          read_bound_value(&upinf, &up);
          lex.skip_blanks();
        }
        // params gets the finite sides, lower before upper, so its length follows from the code.
        if (loinf && upinf) {
          *code = DOM_FREE;
        } else if (loinf) {
          *code = DOM_UPPER;
          params.push_back(upsign * up);
        } else if (upinf) {
          *code = DOM_LOWER;
          params.push_back(losign * lo);
        } else {
          *code = DOM_RANGED;
          params.push_back(losign * lo);
          params.push_back(upsign * up);
        }
      }
    }
    if (lex.peek() != ']') lex.fail(__LINE__, "Invalid bound definition");
    lex.get();
  }

  // Reads from the keyword on and leaves the closing bracket to read_domain. For PSD the dimension
  // is the order of the matrix; for SVECPSD it is the number of stored entries, such as 6 for
  // order 3.
  void read_keyword_domain(envstring &word, int32_t *code, envvector<double> &params,
                           int64_t *dimension) {
    read_keyword(word);
    struct sized {
      const char *word;
      int32_t code;
      int64_t least, most;
    };
    // Accepted spellings with the least and the greatest size. FREE stands for DOM_RN, a block of
    // the given size, whereas brackets without bounds give DOM_FREE, an interval for one scalar.
    static const sized kSized[] = {
        {"SOC", DOM_QUAD, 1, kMaxSize},          {"QUAD", DOM_QUAD, 1, kMaxSize},
        {"RSOC", DOM_RQUAD, 2, kMaxSize},        {"RQUAD", DOM_RQUAD, 2, kMaxSize},
        {"ZERO", DOM_ZERO, 0, kMaxSize},         {"SVECPSD", DOM_SVECPSD, 1, kMaxSize},
        {"PSD", DOM_PSD, 1, kMaxPsdOrder},       {"PGEOMEAN", DOM_PGEOMEAN, 0, kMaxSize},
        {"DGEOMEAN", DOM_DGEOMEAN, 0, kMaxSize}, {"FREE", DOM_RN, 0, kMaxSize},
        {"POSITIVE", DOM_POSITIVE, 0, kMaxSize}, {"NEGATIVE", DOM_NEGATIVE, 0, kMaxSize},
    };
    const std::string_view w(word.data(), word.size());
    *dimension = 0;
    // OR and AND have no size: their members follow as indented blocks, and the dimension stays 0.
    if (w == "OR") {
      *code = DOM_OR;
      return;
    }
    if (w == "AND") {
      *code = DOM_AND;
      return;
    }
    for (const sized &s : kSized) {
      if (w != s.word) continue;
      *code = s.code;
      *dimension = read_size(s.most);
      // read_size enforces the upper limit digit by digit; the lower one can be checked only when
      // the number is complete.
      if (*dimension < s.least) lex.fail(__LINE__, "Invalid cone size");
      return;
    }
    if (w == "PPOW" || w == "DPOW") {
      *code = w == "PPOW" ? DOM_PPOW : DOM_DPOW;
      read_power(*code == DOM_PPOW, params, dimension);
      return;
    }
    // The exponential cones have the fixed dimension 3 and take no size in parentheses.
    if (w == "PEXP" || w == "DEXP") {
      *code = w == "PEXP" ? DOM_PEXP : DOM_DEXP;
      *dimension = 3;
      return;
    }
    lex.fail(__LINE__);
  }

  // Takes a size and a comma with one number, or a size and a semicolon with a list. One number
  // stands for two weights that sum to 1: PPOW(3,0.25) gives the parameters 0.25 and 0.75. The
  // numbers of a list are stored as written.
  void read_power(bool primal, envvector<double> &params, int64_t *dimension) {
    lex.expect('(', __LINE__);
    lex.skip_blanks();
    const int64_t n = ptf::ptf_read_count(lex, kMaxSize, __LINE__);
    *dimension = n;
    int c = lex.skip_blanks();
    if (c == ',') {
      lex.get();
      lex.skip_blanks();
      double a;
      if (primal) {
        a = read_number();
        if (!(a <= 1.0)) lex.fail(__LINE__, "Invalid cone parameter");
      } else {
        a = read_signed_number();
      }
      params.push_back(a);
      params.push_back(1.0 - a);
    } else {
      lex.expect(';', __LINE__);
      lex.skip_blanks();
      for (;;) {
        params.push_back(read_signed_number());
        if (lex.skip_blanks() != ',') break;
        lex.get();
        lex.skip_blanks();
      }
    }
    lex.skip_blanks();
    lex.expect(')', __LINE__);
    if (static_cast<uint64_t>(params.size()) > static_cast<uint64_t>(n - 1))
      lex.fail(__LINE__, "Invalid cone parameter list");
  }

  // A status word of a solution; the errors of its first letter at its start.
  int32_t read_solution_status() {
    // The start is kept because infeas_cert and illposed_cert share their first letter, which has
    // been taken by the time the second one turns out to be wrong. The error is to point at the
    // beginning of the word.
    const position at = here();
    switch (lex.peek()) {
      case 'f': expect_word("feasible", __LINE__); return ptf::SOLSTA_FEASIBLE;
      case 'i':
        lex.get();
        if (lex.peek() == 'l') {
          expect_word("llposed_cert", __LINE__);
          return ptf::SOLSTA_ILLPOSED_CERT;
        }
        if (lex.peek() == 'n') {
          expect_word("nfeas_cert", __LINE__);
          return ptf::SOLSTA_INFEAS_CERT;
        }
        break;
      case 'n': expect_word("notdefined", __LINE__); return ptf::SOLSTA_NOTDEFINED;
      case 'o': expect_word("optimal", __LINE__); return ptf::SOLSTA_OPTIMAL;
      case 'u': expect_word("unknown", __LINE__); return ptf::SOLSTA_UNKNOWN;
      default: break;
    }
    failat(at, __LINE__);
  }

  int32_t read_problem_status() {
    const position at = here();
    switch (lex.peek()) {
      case 'f': expect_word("feasible", __LINE__); return ptf::PROSTA_FEASIBLE;
      case 'i':
        lex.get();
        if (lex.peek() == 'l') {
          expect_word("llposed", __LINE__);
          return ptf::PROSTA_ILLPOSED;
        }
        if (lex.peek() == 'n') {
          expect_word("nfeasible", __LINE__);
          return ptf::PROSTA_INFEASIBLE;
        }
        break;
      case 'u':
        // unbounded_or_infeasible and unknown part at the third letter, so u and n are taken first
        // and expect_word checks the remainder.
        lex.get();
        if (lex.peek() != 'n') break;
        lex.get();
        if (lex.peek() == 'b') {
          expect_word("bounded_or_infeasible", __LINE__);
          return ptf::PROSTA_UNBOUNDED_OR_INFEASIBLE;
        }
        if (lex.peek() == 'k') {
          expect_word("known", __LINE__);
          return ptf::PROSTA_UNKNOWN;
        }
        break;
      default: break;
    }
    failat(at, __LINE__);
  }

  // Takes the brackets as well. A key that matches no word is reported at its start, but an error
  // inside a word whose beginning matched comes from expect_word at the letter that differs.
  int32_t read_status_key() {
    lex.skip_blanks();
    if (lex.peek() != '[') lex.fail(__LINE__);
    lex.get();
    lex.skip_blanks();
    const position at = here();
    int32_t key = -1;
    switch (lex.peek()) {
      case 'a':
        lex.get();
        if (lex.peek() != 't') failat(at, __LINE__, "Expected valid status key");
        lex.get();
        if (lex.peek() != '_') failat(at, __LINE__, "Expected valid status key");
        lex.get();
        if (lex.peek() == 'l') {
          expect_word("lower", __LINE__);
          key = ptf::SK_AT_LOWER;
        } else if (lex.peek() == 'u') {
          expect_word("upper", __LINE__);
          key = ptf::SK_AT_UPPER;
        } else {
          failat(at, __LINE__, "Expected valid status key");
        }
        break;
      case 'b': expect_word("basic", __LINE__); key = ptf::SK_BASIC; break;
      case 'f': expect_word("fixed", __LINE__); key = ptf::SK_FIXED; break;
      case 'i': expect_word("infinite", __LINE__); key = ptf::SK_INFINITE; break;
      case 's': expect_word("super_basic", __LINE__); key = ptf::SK_SUPER_BASIC; break;
      case 'u': expect_word("unknown", __LINE__); key = ptf::SK_UNKNOWN; break;
      default: failat(at, __LINE__, "Expected valid status key");
    }
    lex.skip_blanks();
    if (lex.peek() != ']') lex.fail(__LINE__);
    lex.get();
    return key;
  }

  Lexer &lex;

 private:
  // Text of the number being read. As a member it keeps its storage from one number to the next.
  envstring number;
};

// ---------------------------------------------------------------- section readers

using map = KVR::ptf::nameidmap<long>;

// Parses the sections into pd. name, id, word and params are scratch fields overwritten by the
// next read, so a key has to be registered before another name is read. ind holds the indentation
// of the line the lexer stands on; a list is read while ind stays at the list's level, and the
// readers pass on the value of the line that ended it.
class Sections {
 public:
  Sections(kvrtaskt *task, Lexer &lex, ProblemData &pd)
      : task(task),
        lex(lex),
        tok(lex, pd.env),
        pd(pd),
        name(KVR::IO::envallocator<char>(pd.env)),
        id(KVR::IO::envallocator<char>(pd.env)),
        word(KVR::IO::envallocator<char>(pd.env)),
        params(KVR::IO::envallocator<double>(pd.env)) {}

  void run();

 private:
  std::string_view n() const { return {name.data(), name.size()}; }
  std::string_view i() const { return {id.data(), id.size()}; }
  int64_t add(map &m) { return m.add(n(), i()); }
  // Adds the name just read as a definition; a defined name is a duplicate.
  int64_t addunique(map &m, const char *duplicate) {
    // add returns the existing entry for a known key. An entry that was merely referred to still
    // has the value -1, so a definition may follow its uses; a value of 0 or more means that it
    // was defined before. The caller has to store the item's index afterwards.
    const int64_t e = add(m);
    if (m.value_at(e) >= 0) lex.fail(__LINE__, duplicate);
    return e;
  }

  void read_expr(uint32_t level);
  bool fastlinear();
  void read_constraints(uint32_t parent);
  void read_named_constraint_block(int context, uint32_t level);
  void read_rows(int64_t blockentry, int64_t n, uint32_t level);
  void read_variables(uint32_t parent);
  void read_integers(uint32_t parent);
  void read_symmetric_matrixes(uint32_t parent);
  void read_solutions(uint32_t parent);
  void read_solution_block(SolutionBlockData &target, map &blocks, map &atoms, uint32_t level);
  int read_values(int most, double *v);
  // A value of the Objective line of a solution: a signed number, or "."
  // where the writer had no value.
  double read_objective_value() {
    // A point alone stands for a missing value, so a number here cannot start with one: .5 fails
    // the delimiter check.
    if (lex.peek() == '.') {
      lex.get();
      if (!isdelim(lex.peek())) lex.fail(__LINE__);
      return 0.0;
    }
    return tok.read_solution_number();
  }

  kvrtaskt *task;
  Lexer &lex;
  Tokens tok;
  ProblemData &pd;
  envstring name, id, word;
  envvector<double> params;
  uint32_t ind = 0;
  // Number of the next matrix. It counts on across sections, in step with the calls of add_matrix.
  int64_t nummatrices = 0;
};

// The Task line comes first; the other sections may follow in any order and are told apart by
// their keyword.
void Sections::run() {
  tok.expect_word("Task", __LINE__);
  lex.skip_blanks();
  if (lex.peek() != '\n') tok.read_name(pd.taskname);
  tok.expect_line_end(__LINE__);
  // Indented lines below the Task line carry nothing that is stored, so they are passed over.
  tok.skip_section(0, ind);
  while (lex.peek() >= 0) {
    tok.read_keyword(word);
    const std::string_view w(word.data(), word.size());
    if (w == "Objective") {
      lex.skip_blanks();
      tok.read_optional_name(pd.objname);
      tok.expect_line_end(__LINE__);
      lex.read_indent(ind);
      // read_objective_sense gives 1 for Maximize, so the value is turned round: Maximize stores 0
      // and Minimize stores 1.
      pd.minimize = 1 - tok.read_objective_sense();
      // The objective is an expression like the rows. Its number is kept for Loader, which takes a
      // negative one to mean that there is no objective.
      pd.objective = pd.expressions.new_expression();
      read_expr(ind);
    } else if (w == "Constraints") {
      tok.expect_line_end(__LINE__);
      read_constraints(ind);
    } else if (w == "Variables") {
      tok.expect_line_end(__LINE__);
      read_variables(ind);
    } else if (w == "Integers") {
      tok.expect_line_end(__LINE__);
      read_integers(ind);
    } else if (w == "SymmetricMatrixes") {
      tok.expect_line_end(__LINE__);
      read_symmetric_matrixes(ind);
    } else if (w == "Solutions") {
      tok.expect_line_end(__LINE__);
      read_solutions(ind);
    } else {
      // An unknown section is logged and skipped rather than refused, so text with additional
      // sections can still load.
      KVR_echotask(task, KVR_STREAM_LOG, "Skip unknown section: %s\n", word.c_str());
      tok.skip_section(ind, ind);
    }
  }
  // Runs after the last section because references may come before definitions; until then an
  // undefined name is no error.
  pd.finalize();
}

// Reads a sum of signed terms that belongs to a line with indentation a and may go on over deeper
// lines. A term is a number, a name with an optional number before it, an element such as X[2,1],
// or an inner product in angle brackets. Terms go to the expression opened last, while plain
// numbers add up in c. The sum ends at a semicolon or at a line no deeper than a.
void Sections::read_expr(uint32_t a) {
  ExpressionData &ex = pd.expressions;
  // next_line leaves ind alone when the expression starts on the same line, so it is preset above
  // a; otherwise its old value could end the expression at once.
  ind = a + 1;
  lex.next_line(a, ind);
  if (ind <= a) return;
  double c = 0.0;
  for (;;) {
    int ch = lex.peek();
    if (ch == ';') {
      lex.get();
      break;
    }
    // The first term needs its sign too, so a sum starts as "+ x" and not as "x".
    if (ch != '+' && ch != '-') lex.fail(__LINE__, "Expected sign");
    // The common form is tried in place first and takes its own sign. On false that sign is still
    // unread, and the code below starts from it.
    if (fastlinear()) {
      lex.next_line(a, ind);
      if (ind <= a) break;
      continue;
    }
    const double s = ch == '-' ? -1.0 : 1.0;
    lex.get();
    ch = lex.next_line(a, ind);
    // A sign needs its term within the expression.
    if (ind <= a) lex.fail(__LINE__);
    double k = 1.0;
    if (ch == '<') {
      lex.get();
      ex.begin_inner_product();
      double t = 1.0;
      ch = lex.skip_blanks();
      if (ch == '+' || ch == '-') {
        if (ch == '-') t = -1.0;
        lex.get();
        lex.skip_blanks();
      }
      for (;;) {
        double w = 1.0;
        ch = lex.peek();
        if (isdig(ch) || ch == '.') {
          w = tok.read_number();
          lex.skip_blanks();
        }
        tok.read_name_id(name, id);
        // The outer sign s, the inner sign t and the number w multiply: - <2 A - B;X> gives A the
        // weight -2 and B the weight 1.
        ex.add_inner_product_weight(add(pd.matrixnames), s * t * w);
        ch = lex.skip_blanks();
        if (ch != '+' && ch != '-') break;
        t = ch == '-' ? -1.0 : 1.0;
        lex.get();
        lex.skip_blanks();
      }
      lex.skip_blanks();
      lex.expect(';', __LINE__);
      lex.skip_blanks();
      tok.read_name_id(name, id);
      // An inner product takes a whole matrix variable, so the name is looked up among the blocks
      // and not among the single variables.
      ex.set_inner_product_variable(add(pd.varblocks));
      lex.skip_blanks();
      lex.expect('>', __LINE__);
    } else {
      if (isdig(ch) || ch == '.') {
        k = tok.read_number();
        ch = lex.next_line(a, ind);
        if (ind <= a) {
          c += s * k;
          break;
        }
        // A number followed by a sign is a constant. In "- 3 + x" the 3 makes c = -3, and the loop
        // goes on at the plus, which is still unread.
        if (ch == '+' || ch == '-') {
          c += s * k;
          continue;
        }
      }
      tok.read_name_id(name, id);
      // The bracket has to touch the name. One index leaves col at -1; Loader uses the row alone
      // for a block of scalars, and row and column for a matrix variable.
      if (lex.peek() == '[') {
        lex.get();
        const int32_t row = tok.read_int();
        int32_t col = -1;
        if (lex.peek() == ',') {
          lex.get();
          col = tok.read_int();
        }
        if (lex.peek() != ']') lex.fail(__LINE__, "Expected ']'");
        lex.get();
        ex.add_element_term(add(pd.varblocks), row, col, s * k);
      } else {
        ex.add_linear_term(add(pd.vars), s * k);
      }
    }
    lex.next_line(a, ind);
    if (ind <= a) break;
  }
  // The constants are stored once, as their sum: + 1 + x - 4 stores -3.
  ex.set_constant(c);
}

// The common linear term, a sign, a number and a plain name on one line
// ("+ 2.5 x"), read in place in the lexer's buffer; false, with nothing
// taken, for anything else (which the general path then reads).
[[gnu::flatten]] bool Sections::fastlinear() {
  const std::string_view w = lex.unread();
  const char *q = w.data(), *end = q + w.size();
  // read_expr has just peeked a sign, so w holds at least one character and this step needs no
  // check.
  const double sign = *q++ == '-' ? -1.0 : 1.0;
  while (q < end && *q == ' ') ++q;
  Tokens::scanned number{};
  // Without a number the coefficient is 1. A number has to be followed by a space within the
  // buffer; one that touches the buffer's end may go on beyond it and is left to the general path.
  const bool numbered = q < end && isdig(static_cast<unsigned char>(*q));
  if (numbered) {
    if (!Tokens::scan_number(q, end, &number) || q == end || *q != ' ') return false;
    while (q < end && *q == ' ') ++q;
  }
  if (q == end || !isnamestart(static_cast<unsigned char>(*q))) return false;
  const char *name0 = q;
  while (q < end && isnamechar(static_cast<unsigned char>(*q))) ++q;
  // A name that reaches the end of the buffer may continue past it, and a bracket makes an element
  // term. An at sign or a '#' is no delimiter, so a name with an id or a comment right behind it
  // is left to the general path as well.
  if (q == end || !isdelim(static_cast<unsigned char>(*q)) || *q == '[') return false;
  const std::string_view varname(name0, static_cast<size_t>(q - name0));
  // The slot of the name loads while the number converts.
  const KVR::ptf::slotkey key = pd.vars.keyof(varname, {});
  pd.vars.prefetch(key);
  const double coef = numbered ? tok.value(number) : 1.0;
  // varname and number point into the lexer's buffer, so the term is stored before the lexer moves
  // on.
  pd.expressions.add_linear_term(pd.vars.add(key, varname, {}), sign * coef);
  lex.advance(static_cast<size_t>(q - w.data()));
  return true;
}

// The first line below the header sets the level of the list. With a header at 0 and blocks at 4,
// a line at 0 ends the section, while a line at 2 ends the loop and then fails.
void Sections::read_constraints(uint32_t a) {
  uint32_t b = 0;
  lex.read_indent(b);
  ind = b;
  if (b <= a) return;
  while (ind == b) read_named_constraint_block(0, b);
  if (ind > a) lex.fail(__LINE__);
}

// Reads a block and, through recursion, what it contains. context says where it stands: 0 at the
// top level, 1 directly inside OR, 2 inside AND. OR opens a disjunction and reads its clauses with
// 1; AND opens one term and reads its blocks with 2, so that they share this term.
void Sections::read_named_constraint_block(int context, uint32_t L) {
  ConstraintData &cd = pd.constraints;
  tok.read_optional_name_id(name, id);
  lex.skip_blanks();
  const position at = tok.here();
  int32_t code = 0;
  int64_t n = 0;
  tok.read_domain(word, &code, params, &n);
  if (code == DOM_SVECPSD) {
    // Solves q(q+1)/2 = n and tests the result rounded down: n = 6 gives sqrt(49) / 2 - 0.5 = 3
    // and 3 * 4 / 2 = 6, while n = 5 gives q = 2 and 3, which is not 5.
    const int64_t q = static_cast<int64_t>(std::floor(std::sqrt(8.0 * static_cast<double>(n) + 1.0) / 2.0 - 0.5));
    if (q * (q + 1) / 2 != n) lex.fail(__LINE__, "Invalid variable domain dimension");
  }
  if (code == DOM_PSD) lex.fail(__LINE__, "Invalid domain for constraints");
  if (code == DOM_OR && context != 0) lex.fail(__LINE__, "OR section is not allowed here");
  if (code == DOM_AND && context != 1) lex.fail(__LINE__, "AND section is not allowed here");
  int ch = lex.skip_blanks();
  if (code == DOM_AND) {
    cd.add_term();
    ch = lex.skip_blanks();
    if (ch != '\n') lex.fail(__LINE__, "Expected a list of affine constraints");
    lex.get();
    uint32_t c = 0;
    lex.read_indent(c);
    ind = c;
    // Without a deeper line the clause has no blocks. ind already holds the next line's
    // indentation, so returning is enough.
    if (c > L)
      while (ind == c) read_named_constraint_block(2, c);
    return;
  }
  if (code == DOM_OR) {
    // read_domain worked in word, so name and id still hold the key read at the top. It is
    // registered now because the clauses read below overwrite them.
    const int64_t e = addunique(pd.disjunctions, "Duplicate constraint block name");
    int64_t item = 0;
    cd.add_disjunction(e, &item);
    pd.disjunctions.value_at(e) = item;
    ch = lex.skip_blanks();
    if (ch != '\n') lex.fail(__LINE__, "Expected a list of disjunction clauses");
    lex.get();
    uint32_t c = 0;
    lex.read_indent(c);
    ind = c;
    if (c > L)
      while (ind == c) read_named_constraint_block(1, c);
    return;
  }
  // A block directly under OR is a clause of its own and gets its own term. Inside AND no term is
  // added, since the block joins the one opened there.
  if (context == 1) {
    cd.add_term();
  } else if (context == 0) {
    // A top-level interval becomes a task constraint with a 32-bit number, so these are counted
    // and limited; the position saved before the domain serves the error.
    if (isinterval(code) && ++pd.numlinear > kMaxSize) failat(at, __LINE__);
    cd.add_single_block_item(isinterval(code));
  }
  const int64_t e = addunique(pd.conblocks, "Duplicate constraint block name");
  // The block is stored before its rows, since add_row takes no block number and adds to the
  // latest one.
  pd.conblocks.value_at(e) = cd.add_block(e, code, params.data(), static_cast<int64_t>(params.size()));
  read_rows(e, n, L);
}

// Reads the n rows of the block added last. The rows stand on deeper lines below the header, or,
// for n = 1, the expression follows the domain on the same line. A single row without a line of
// its own takes the key of its block.
void Sections::read_rows(int64_t blockentry, int64_t n, uint32_t L) {
  ConstraintData &cd = pd.constraints;
  // The row of a block given in one line is named by the block.
  auto blockrow = [&](const char *duplicate) {
    std::string_view bn, bi;
    pd.conblocks.key_at(blockentry, &bn, &bi);
    const int64_t e = pd.rows.add(bn, bi);
    if (pd.rows.value_at(e) >= 0) lex.fail(__LINE__, duplicate);
    pd.rows.value_at(e) = cd.add_row(pd.expressions.new_expression(), e);
  };
  const int ch = lex.peek();
  if (n == 0) {
    if (ch != '\n') lex.fail(__LINE__, "Expected empty constraint");
    lex.next_line(L, ind);
    return;
  }
  if (ch == '\n') {
    lex.get();
    uint32_t g = 0;
    lex.read_indent(g);
    ind = g;
    if (g > L) {
      for (;;) {
        const bool named = tok.read_optional_name_id(name, id);
        lex.skip_blanks();
        if (named) {
          const int c = lex.peek();
          if (c == ':') {
            lex.get();
          } else if (c == '[') {
            lex.get();
            // The domain belongs to the block, so brackets after a row name must be empty; they
            // mark the row just as a colon does.
            if (lex.peek() != ']') lex.fail(__LINE__, "Expected a constraint row");
            lex.get();
          } else {
            lex.fail(__LINE__, "Expected a constraint row");
          }
        }
        const int64_t e = addunique(pd.rows, "Duplicate constraint name");
        pd.rows.value_at(e) = cd.add_row(pd.expressions.new_expression(), e);
        read_expr(g);
        if (ind != g) break;
        // n counts down for rows that have a successor, so the last row must find it at 1. With n
        // = 3, the first two rows bring it to 1 and the third passes the test below; a fourth
        // would find 0.
        --n;
      }
      if (ind > L) lex.fail(__LINE__, "Invalid indentation");
      if (n != 1) lex.fail(__LINE__, "Incorrect number of rows in constraint block");
      return;
    }
    // The header stands alone. For size 1 this is taken as a row with an empty expression; a
    // larger block has to list its rows.
    if (n != 1) lex.fail(__LINE__, "Empty constraint block");
    blockrow("Duplicate constraint name");
    return;
  }
  if (n != 1) lex.fail(__LINE__, "Expected constraint of size 1");
  blockrow("Duplicate constraint name");
  read_expr(L);
  // ind is still above L when the expression ended at a semicolon. Nothing more may then belong to
  // the block, so next_line has to arrive at L or above.
  if (ind > L) {
    lex.next_line(L, ind);
    if (ind > L) lex.fail(__LINE__, "Invalid expression");
  }
}

// Registers a block in varblocks and its named members in vars. A scalar with an interval goes
// into both maps under the same key, so it can be found as a block and as a variable. Cones and
// matrix variables list their members on deeper lines or leave them unnamed.
void Sections::read_variables(uint32_t a) {
  VariableData &vd = pd.variables;
  uint32_t b = 0;
  lex.read_indent(b);
  ind = b;
  if (b <= a) return;
  while (ind == b) {
    const uint32_t L = b;
    const position at = tok.here();
    tok.read_name_id(name, id);
    lex.skip_blanks();
    int32_t code = DOM_FREE;
    int64_t d = 1, m = 1;
    // A variable without brackets is free and must not inherit the numbers of the previous domain.
    params.clear();
    if (lex.peek() == '[') {
      tok.read_domain(word, &code, params, &d);
      if (code == DOM_OR || code == DOM_AND) lex.fail(__LINE__, "Invalid variable domain");
      m = KVR::ptf::memberswritten(code, d);
    }
    const bool psd = code == DOM_PSD;
    // A matrix variable counts as one, another block counts its m members, and both totals must
    // fit the task's 32-bit numbering. The error points at the name, saved in at.
    if (psd ? ++pd.numbarvars > kMaxSize : (pd.numscalars += m) > kMaxSize) failat(at, __LINE__);
    // Done before the member lines are read, since these overwrite name and id.
    const int64_t blockentry = addunique(pd.varblocks, "Duplicate variable block name");
    pd.varblocks.value_at(blockentry) =
        vd.add_block(blockentry, code, static_cast<int32_t>(d), params.data(),
                     static_cast<int64_t>(params.size()));
    lex.skip_blanks();
    if (!isinterval(code)) {
      if (lex.skip_blanks() != '\n') lex.fail(__LINE__, "Expected subsection");
      lex.next_line(L, ind);
      const uint32_t v = ind;
      // The deeper line holds the first member, and its indentation v becomes the level for the
      // others.
      if (v > L) {
        int64_t count = 0;
        while (ind == v) {
          tok.read_name_id(name, id);
          lex.skip_blanks();
          int32_t kind = DOM_FREE;
          double first = 0.0, second = 0.0;
          if (lex.peek() == '[') {
            int64_t dim = 0;
            // The last argument rules out keywords: a member is a single scalar, so it can have an
            // interval and nothing else.
            tok.read_domain(word, &kind, params, &dim, false);
            // A lone number fills both values, because boundof takes a lower bound from the first
            // and an upper bound from the second: [;5] stores 5 and 5.
            if (!params.empty()) first = second = params[0];
            if (params.size() > 1) second = params[1];
          }
          tok.expect_line_end(__LINE__);
          lex.read_indent(ind);
          const int64_t e = addunique(pd.vars, "Duplicate variable name");
          pd.vars.value_at(e) = vd.add_atom(e, kind, first, second);
          ++count;
        }
        // Once one member is listed, the list must be complete; neither a surplus nor a gap is
        // filled in.
        if (count > m) lex.fail(__LINE__, "Too many variables in block");
        if (count < m) lex.fail(__LINE__, "Too few variables in block");
        if (ind > L) lex.fail(__LINE__, "Expected section end");
      } else if (!psd && static_cast<uint64_t>(m) > kMembersPerByte * lex.taken()) {
        // Unnamed members cost the task a variable each: a size is believed
        // only as far as the text read so far could have spelled it out.
        failat(at, __LINE__);
      }
    } else {
      // The bounds of a scalar stay with its block. The atom gets a free entry, whose bounds
      // Loader does not read.
      const int64_t e = addunique(pd.vars, "Duplicate variable name");
      pd.vars.value_at(e) = vd.add_atom(e, DOM_FREE, 0.0, 0.0);
      if (lex.skip_blanks() != '\n') lex.fail(__LINE__, "Invalid variable entry");
      lex.next_line(L, ind);
    }
  }
  if (ind > a) lex.fail(__LINE__);
}

// Names may share a line or be spread over several lines below the header. next_line returns at
// once while text is left on the line and keeps ind; otherwise ind becomes that of the new line,
// and one at or above a ends the list.
void Sections::read_integers(uint32_t a) {
  uint32_t b = 0;
  lex.read_indent(b);
  ind = b;
  if (b <= a) return;
  while (b > a) {
    lex.next_line(b, ind);
    if (ind <= a) break;
    tok.read_name_id(name, id);
    // Stores map entries and not variable numbers, because the variables may be defined further
    // down.
    pd.integers.push_back(add(pd.vars));
    b = ind;
  }
}

// A matrix is a name with its size, followed by entries of row, column and value. The value in
// matrixnames is its running number, by which Loader finds the matrix index that the task gave it.
void Sections::read_symmetric_matrixes(uint32_t a) {
  uint32_t b = 0;
  lex.read_indent(b);
  ind = b;
  if (b > a) {
    do {
      tok.read_name_id(name, id);
      const int64_t e = addunique(pd.matrixnames, "Duplicate matrix name");
      pd.matrixnames.value_at(e) = nummatrices;
      lex.skip_blanks();
      tok.read_keyword(word);
      if (std::string_view(word.data(), word.size()) != "SYMMAT")
        lex.fail(__LINE__, "Unknown matrix type");
      const int64_t dim = tok.read_size(kMaxSize);
      // Preset above b, as in read_expr, so that an entry on the header's own line is read too.
      ind = b + 1;
      lex.next_line(b, ind);
      // add_matrix_entry takes no matrix number, so the matrix has to be opened before its entries
      // are read.
      pd.add_matrix(nummatrices, static_cast<int32_t>(dim));
      while (ind > b) {
        lex.expect('(', __LINE__);
        lex.skip_blanks();
        const int32_t r = tok.read_int();
        lex.skip_blanks();
        lex.expect(',', __LINE__);
        const int32_t c = tok.read_int();
        lex.skip_blanks();
        lex.expect(',', __LINE__);
        const double v = tok.read_signed_number();
        lex.skip_blanks();
        lex.expect(')', __LINE__);
        pd.add_matrix_entry(r, c, v);
        lex.next_line(b, ind);
      }
      ++nummatrices;
    } while (ind == b);
  }
  if (ind > a) lex.fail(__LINE__, "Invalid end of section");
}

// Up to most values ("." for none) before the end of the line.
int Sections::read_values(int most, double *v) {
  int count = 0;
  // Stops after most values even if the line goes on; the caller's expect_line_end then rejects
  // the surplus.
  for (int c = lex.peek(); count < most && c != '\n' && c >= 0; c = lex.peek()) {
    if (c == '.') {
      lex.get();
      v[count++] = 0.0;
    } else {
      v[count++] = tok.read_solution_number();
    }
    lex.skip_blanks();
  }
  return count;
}

// The four stored values of the values read.
void mapvalues(int count, const double *r, double *out) {
  // Loader uses the four places as primal value, lower dual, upper dual and conic dual. One value
  // is the primal, two are primal and conic dual, three are primal and the bound duals: "3 7" is
  // stored as 3, 0, 0, 7.
  out[0] = count > 0 ? r[0] : 0.0;
  out[1] = count > 2 ? r[1] : 0.0;
  out[2] = count > 2 ? r[2] : 0.0;
  out[3] = count == 2 ? r[1] : count == 4 ? r[3] : 0.0;
}

// Reads the variables or the constraints of a solution. A block stands on one line with up to
// three values, or has its members on deeper lines with up to four values each. Members are
// matched to the block by position, and finalize compares their number with the definition.
void Sections::read_solution_block(SolutionBlockData &target, map &blocks, map &atoms,
                                   uint32_t a) {
  uint32_t E = 0;
  lex.read_indent(E);
  ind = E;
  if (E <= a) return;
  double r[4], v[4];
  while (ind == E) {
    tok.read_name_id(name, id);
    target.add_item(add(blocks));
    lex.skip_blanks();
    if (lex.peek() == '\n') {
      lex.get();
      uint32_t m = 0;
      lex.read_indent(m);
      ind = m;
      // No deeper line means that the block has no members here. ind is set, so the loop condition
      // decides whether a sibling follows.
      if (m <= E) continue;
      while (ind == m) {
        const bool named = tok.read_optional_name_id(name, id);
        // An unnamed member gets -1 for its entry, since its place in the block identifies it.
        const int64_t entry = named ? add(atoms) : -1;
        const int32_t key = tok.read_status_key();
        lex.skip_blanks();
        const int count = read_values(4, r);
        tok.expect_line_end(__LINE__);
        lex.read_indent(ind);
        mapvalues(count, r, v);
        target.add_atom(entry, key, v[0], v[1], v[2], v[3]);
      }
    } else {
      // name and id still hold the key of the block, under which a single scalar or row was
      // registered too.
      const int64_t entry = add(atoms);
      const int32_t key = tok.read_status_key();
      lex.skip_blanks();
      const int count = read_values(3, r);
      tok.expect_line_end(__LINE__);
      lex.read_indent(ind);
      mapvalues(count, r, v);
      target.add_atom(entry, key, v[0], v[1], v[2], v[3]);
    }
  }
}

// The two status lines and the objective come in a fixed order at one level e, followed by at most
// one Variables and one Constraints part. c is the indentation after the lines read here, while
// read_solution_block leaves its own in ind, from which c is then refreshed.
void Sections::read_solutions(uint32_t a) {
  uint32_t s = 0;
  lex.read_indent(s);
  ind = s;
  if (s <= a) return;
  uint32_t c = 0;
  do {
    tok.expect_word("Solution", __LINE__);
    lex.skip_blanks();
    tok.read_keyword(word);
    const std::string_view w(word.data(), word.size());
    int32_t kind = 0;
    if (w == "interior")
      kind = 0;
    else if (w == "basic")
      kind = 1;
    else if (w == "integer")
      kind = 2;
    else
      lex.fail(__LINE__, "Unexpected subsection");
    // Created when first asked for; a second solution of the same kind writes into the same
    // object.
    SolutionData &sol = pd.solution(kind);
    tok.expect_line_end(__LINE__);
    uint32_t e = 0;
    lex.read_indent(e);
    if (e <= s) lex.fail(__LINE__, "Unexpected section end");

    tok.expect_word("SolutionStatus", __LINE__);
    lex.skip_blanks();
    sol.solsta[0] = tok.read_solution_status();
    lex.skip_blanks();
    sol.solsta[1] = tok.read_solution_status();
    tok.expect_line_end(__LINE__);
    lex.read_indent(c);
    if (c != e) lex.fail(__LINE__, "Unexpected section end");

    tok.expect_word("ProblemStatus", __LINE__);
    lex.skip_blanks();
    sol.prosta[0] = tok.read_problem_status();
    lex.skip_blanks();
    sol.prosta[1] = tok.read_problem_status();
    tok.expect_line_end(__LINE__);
    lex.read_indent(c);
    if (c != e) lex.fail(__LINE__, "Unexpected section end");

    tok.expect_word("Objective", __LINE__);
    lex.skip_blanks();
    sol.primalobj = read_objective_value();
    lex.skip_blanks();
    sol.dualobj = read_objective_value();
    tok.expect_line_end(__LINE__);
    lex.read_indent(c);

    bool seenvars = false, seencons = false;
    while (c == e) {
      const int ch = lex.peek();
      if (ch == 'V') {
        tok.expect_word("Variables", __LINE__);
        if (seenvars) lex.fail(__LINE__, "Duplicate section");
        seenvars = true;
        tok.expect_line_end(__LINE__);
        read_solution_block(sol.variables, pd.varblocks, pd.vars, e);
      } else if (ch == 'C') {
        tok.expect_word("Constraints", __LINE__);
        if (seencons) lex.fail(__LINE__, "Duplicate section");
        seencons = true;
        tok.expect_line_end(__LINE__);
        read_solution_block(sol.constraints, pd.conblocks, pd.rows, e);
      } else {
        lex.fail(__LINE__, "Unexpected section");
      }
      c = ind;
    }
    // Without a Variables or Constraints part ind would still be that of the Solution line, so it
    // is set from c for the caller.
    ind = c;
  } while (c > a);
}

}  // namespace

// ---------------------------------------------------------------- problem data

namespace ptf {

int64_t ptf_read_count(Lexer &lex, int64_t limit, int srcline) {
  int c = lex.peek();
  if (!isdig(c)) lex.fail(srcline);
  int64_t v = 0;
  while (isdig(c)) {
    const int64_t d = c - '0';
    // Tests 10 * v + d against limit without computing it, so nothing overflows. With limit 65535
    // and v = 6553, the digit 5 gives 65530 / 10 = 6553 and passes; the digit 6 gives 6552 and
    // fails.
    if ((limit - d) / 10 < v) lex.fail(srcline);
    v = 10 * v + d;
    lex.get();
    c = lex.peek();
  }
  return v;
}

// One seed per read, a different one per map.
ProblemData::ProblemData(sysenv *env, uint64_t seed)
    : env(env),
      taskname(KVR::IO::envallocator<char>(env)),
      objname(KVR::IO::envallocator<char>(env)),
      disjunctions(env, -1, seed),
      conblocks(env, -1, seed + 1),
      rows(env, -1, seed + 2),
      varblocks(env, -1, seed + 3),
      vars(env, -1, seed + 4),
      matrixnames(env, -1, seed + 5),
      expressions(env),
      constraints(env),
      variables(env),
      integers(KVR::IO::envallocator<int64_t>(env)),
      matrices(env) {}

// solution() builds these objects in memory from sysenv_alloc, so the destructor is called by hand
// before the memory goes back.
ProblemData::~ProblemData() {
  for (SolutionData *&s : sols) {
    if (!s) continue;
    s->~SolutionData();
    sysenv_free(env, kSrc, __LINE__, s);
    s = nullptr;
  }
}

// Returns the solution of a kind (0 interior, 1 basic, 2 integer) and creates it at the first
// call. A null pointer in sols means that the text had none, which is what finalize tests.
SolutionData &ProblemData::solution(int32_t kind) {
  if (!sols[kind]) {
    void *p = sysenv_alloc(env, kSrc, __LINE__, 1, sizeof(SolutionData));
    if (!p) throw std::bad_alloc();
    try {
      sols[kind] = new (p) SolutionData(env);
    } catch (...) {
      // The pointer is not stored in sols when the constructor throws, so the destructor would not
      // find the memory and it has to be given back here.
      sysenv_free(env, kSrc, __LINE__, p);
      throw;
    }
  }
  return *sols[kind];
}

namespace {

// The key of entry e of m: name, and "@" and the id when there is one.
envstring keytext(sysenv *env, const KVR::ptf::base_nameidmap &m, int64_t e) {
  envstring s{KVR::IO::envallocator<char>(env)};
  std::string_view n, i;
  m.key_at(e, &n, &i);
  s.append(n.data(), n.size());
  if (!i.empty()) {
    s.push_back('@');
    s.append(i.data(), i.size());
  }
  return s;
}

// Throws for the first entry that was used but not defined, that is, whose value is still
// negative.
void undefined(sysenv *env, const map &m, const char *kind) {
  for (int64_t e = 0; e < m.size(); ++e)
    if (m.value_at(e) < 0)
      throw undefined_problem_item_error{{keytext(env, m, e)}, kind, kSrc, __LINE__};
}

}  // namespace

// The undefined checks come first because the code below uses the values as block numbers, and -1
// is none. Loader relies on these checks and indexes its tables without repeating them.
void ProblemData::finalize() const {
  undefined(env, vars, "variable");
  undefined(env, varblocks, "variable block");
  undefined(env, conblocks, "constraint block");
  undefined(env, matrixnames, "matrix");
  for (int32_t kind : {1, 0, 2}) {
    const SolutionData *s = sols[kind];
    if (!s) continue;
    for (int64_t k = 0; k < s->variables.num_items(); ++k) {
      const int64_t e = s->variables.item_name(k);
      // Loader writes the members one after another from the block's first variable on, so a
      // larger count would run into the variables of other blocks or past the arrays.
      if (s->variables.atom_count(k) != variables.members(varblocks.value_at(e)))
        throw inconsistent_item_error{{keytext(env, varblocks, e)}};
    }
    for (int64_t k = 0; k < s->constraints.num_items(); ++k) {
      const int64_t e = s->constraints.item_name(k);
      const int64_t b = conblocks.value_at(e);
      // Loader reads the first member of a linear constraint without asking for the count, and
      // passes conic duals as an array, so the counts have to agree.
      if (s->constraints.atom_count(k) != constraints.row_end(b) - constraints.row_begin(b))
        throw inconsistent_item_error{{keytext(env, conblocks, e)}};
    }
  }
  // An index term on a block of scalar members must select one of them.
  for (int64_t k = 0; k < expressions.num_elements(); ++k) {
    const int64_t e = expressions.element_var(k);
    const int64_t b = varblocks.value_at(e);
    // Members are counted from 0, so a block of 3 scalars allows the indices 0 to 2.
    if (variables.block_domain(b) != DOM_PSD && expressions.element_row(k) >= variables.members(b))
      throw inconsistent_item_error{{keytext(env, varblocks, e)}};
  }
}

}  // namespace ptf

void ptf_read_sections(kvrtaskt *task, Lexer &lex, ProblemData &pd) { Sections(task, lex, pd).run(); }

// ---------------------------------------------------------------- load

namespace {

// Turns a failed task call into an exception with the response code and the calling line, so the
// loading code need not test results. failure() turns it back into the code.
inline void call(KVRrescode_enum rc, int32_t line) {
  if (rc != KVR_RES_OK) throw ptf::kovra_error{kSrc, line, rc};
}
#define CALL(x) call((x), __LINE__)

// Stable bottom-up merge sort of the n positions in pos by key(position);
// scratch holds n positions.
template <typename Key>
void ptf_merge_sort(int64_t n, int64_t *pos, int64_t *scratch, Key key) {
  if (n < 2) return;
  // The two arrays swap roles after a pass, and src names the one with the latest result.
  int64_t *src = pos, *dst = scratch;
  // Sorted runs of length w are merged in pairs; for n = 5 the passes use w = 1, 2 and 4.
  for (int64_t w = 1; w < n; w *= 2) {
    for (int64_t lo = 0; lo < n; lo += 2 * w) {
      // The last pair may be short or lack its second run. mid and hi are then both n, and the
      // first run is just copied.
      const int64_t mid = std::min(lo + w, n), hi = std::min(lo + 2 * w, n);
      int64_t a = lo, b = mid, out = lo;
      while (a < mid && b < hi) dst[out++] = key(src[a]) <= key(src[b]) ? src[a++] : src[b++];
      while (a < mid) dst[out++] = src[a++];
      while (b < hi) dst[out++] = src[b++];
    }
    std::swap(src, dst);
  }
  // After an odd number of passes the result lies in scratch: n = 2 takes one pass and is copied
  // back, while n = 3 takes two and is already in pos.
  if (src != pos) std::copy(src, src + n, pos);
}

// The task status key of a status key code.
int32_t ptf_status_key_to_task(int32_t code) {
  switch (code) {
    case ptf::SK_AT_LOWER: return KVR_SK_LOW;
    case ptf::SK_AT_UPPER: return KVR_SK_UPR;
    case ptf::SK_FIXED: return KVR_SK_FIX;
    case ptf::SK_SUPER_BASIC: return KVR_SK_SUPBAS;
    case ptf::SK_BASIC: return KVR_SK_BAS;
    case ptf::SK_INFINITE: return KVR_SK_INF;
    default: return KVR_SK_UNK;
  }
}

// The task's statuses of the (primal, dual) word pairs the writer gives them;
// any other pair is unknown.
int32_t solstaofwords(const int32_t w[2]) {
  using namespace ptf;
  // The order within a pair matters: notdefined with infeas_cert is a certificate of primal
  // infeasibility, the reverse one of dual infeasibility. optimal with unknown is read as an
  // integer optimum.
  static const int32_t pairs[][3] = {
      {SOLSTA_UNKNOWN, SOLSTA_UNKNOWN, KVR_SOL_STA_UNKNOWN},
      {SOLSTA_OPTIMAL, SOLSTA_OPTIMAL, KVR_SOL_STA_OPTIMAL},
      {SOLSTA_FEASIBLE, SOLSTA_UNKNOWN, KVR_SOL_STA_PRIM_FEAS},
      {SOLSTA_UNKNOWN, SOLSTA_FEASIBLE, KVR_SOL_STA_DUAL_FEAS},
      {SOLSTA_FEASIBLE, SOLSTA_FEASIBLE, KVR_SOL_STA_PRIM_AND_DUAL_FEAS},
      {SOLSTA_NOTDEFINED, SOLSTA_INFEAS_CERT, KVR_SOL_STA_PRIM_INFEAS_CER},
      {SOLSTA_INFEAS_CERT, SOLSTA_NOTDEFINED, KVR_SOL_STA_DUAL_INFEAS_CER},
      {SOLSTA_NOTDEFINED, SOLSTA_ILLPOSED_CERT, KVR_SOL_STA_PRIM_ILLPOSED_CER},
      {SOLSTA_ILLPOSED_CERT, SOLSTA_NOTDEFINED, KVR_SOL_STA_DUAL_ILLPOSED_CER},
      {SOLSTA_OPTIMAL, SOLSTA_UNKNOWN, KVR_SOL_STA_INTEGER_OPTIMAL},
  };
  for (const auto &p : pairs)
    if (p[0] == w[0] && p[1] == w[1]) return p[2];
  return KVR_SOL_STA_UNKNOWN;
}

int32_t prostaofwords(const int32_t w[2]) {
  using namespace ptf;
  // infeasible with unknown becomes primal infeasible, the reverse dual infeasible. illposed and
  // unbounded_or_infeasible have to stand in both places to be recognized.
  static const int32_t pairs[][3] = {
      {PROSTA_UNKNOWN, PROSTA_UNKNOWN, KVR_PRO_STA_UNKNOWN},
      {PROSTA_FEASIBLE, PROSTA_FEASIBLE, KVR_PRO_STA_PRIM_AND_DUAL_FEAS},
      {PROSTA_FEASIBLE, PROSTA_UNKNOWN, KVR_PRO_STA_PRIM_FEAS},
      {PROSTA_UNKNOWN, PROSTA_FEASIBLE, KVR_PRO_STA_DUAL_FEAS},
      {PROSTA_INFEASIBLE, PROSTA_UNKNOWN, KVR_PRO_STA_PRIM_INFEAS},
      {PROSTA_UNKNOWN, PROSTA_INFEASIBLE, KVR_PRO_STA_DUAL_INFEAS},
      {PROSTA_INFEASIBLE, PROSTA_INFEASIBLE, KVR_PRO_STA_PRIM_AND_DUAL_INFEAS},
      {PROSTA_ILLPOSED, PROSTA_ILLPOSED, KVR_PRO_STA_ILL_POSED},
      {PROSTA_UNBOUNDED_OR_INFEASIBLE, PROSTA_UNBOUNDED_OR_INFEASIBLE,
       KVR_PRO_STA_PRIM_INFEAS_OR_UNBOUNDED},
  };
  for (const auto &p : pairs)
    if (p[0] == w[0] && p[1] == w[1]) return p[2];
  return KVR_PRO_STA_UNKNOWN;
}

template <typename T>
envvector<T> work(sysenv *env, size_t n = 0, T value = T{}) {
  // The memory comes from env through the allocator, and the n elements start as value.
  return envvector<T>(n, value, KVR::IO::envallocator<T>(env));
}

// Bound key and values of a bound interval with the values p1 and p2.
void boundof(int32_t code, double p1, double p2, int32_t *bk, double *bl, double *bu) {
  // Both bounds are filled although a one-sided key uses one of them. [;5] arrives as p1 = p2 = 5
  // and gives KVR_BK_UP with bu = 5.
  switch (code) {
    case DOM_LOWER: *bk = KVR_BK_LO, *bl = p1, *bu = p2; break;
    case DOM_UPPER: *bk = KVR_BK_UP, *bl = p1, *bu = p2; break;
    case DOM_RANGED: *bk = KVR_BK_RA, *bl = p1, *bu = p2; break;
    case DOM_FIXED: *bk = KVR_BK_FX, *bl = p1, *bu = p2; break;
    default: *bk = KVR_BK_FR, *bl = 0.0, *bu = 0.0; break;
  }
}

// Turns a checked ProblemData into task calls. The steps share tables: variables() fills vblock
// and vatom, with which convert() turns names into task indices; constraints() and objective()
// send the converted expressions; solutions() needs cblock from constraints() and accofblock from
// conicvariables(). An object serves one run, since its counters are not reset.
class Loader {
 public:
  // linptr, barptr and wptr start with a single 0. Range k then runs from element k to element k +
  // 1 of the array, and adding a range means appending its end.
  Loader(kvrtaskt *task, const ProblemData &pd)
      : task(task),
        pd(pd),
        env(pd.env),
        vd(pd.variables),
        cd(pd.constraints),
        ex(pd.expressions),
        namebuf(KVR::IO::envallocator<char>(env)),
        mats(work<int64_t>(env)),
        bardim(work<int32_t>(env)),
        elemstart(work<int64_t>(env)),
        vblock(work<int64_t>(env)),
        vatom(work<int64_t>(env)),
        cblock(work<int64_t>(env)),
        accofblock(work<int64_t>(env)),
        linptr(work<int64_t>(env, 1)),
        barptr(work<int64_t>(env, 1)),
        wptr(work<int64_t>(env, 1)),
        linvar(work<int32_t>(env)),
        barvar(work<int32_t>(env)),
        lincoef(work<double>(env)),
        wvalue(work<double>(env)),
        wmatrix(work<int64_t>(env)),
        tvar(work<int32_t>(env)),
        tbar(work<int32_t>(env)),
        tcoef(work<double>(env)),
        twbeg(work<int64_t>(env)),
        tmat(work<int64_t>(env)),
        tw(work<double>(env)),
        order(work<int64_t>(env)),
        scratch(work<int64_t>(env)) {}

  void run();

 private:
  // The task calls want a zero-terminated name, which a string_view does not promise. The result
  // lies in namebuf and is valid until the next call of cname, so two of them cannot be held at
  // once.
  const char *cname(std::string_view s) {
    namebuf.assign(s.data(), s.size());
    return namebuf.c_str();
  }
  // Makes room for the longest name of the maps beforehand, so that cname does not have to grow
  // the buffer name by name.
  void reservenames(std::initializer_list<const KVR::ptf::base_nameidmap *> maps) {
    int64_t longest = 0;
    for (const auto *m : maps) longest = std::max(longest, m->longest_name());
    namebuf.reserve(static_cast<size_t>(longest) + 1);
  }
  void count();
  void variables();
  void convert();
  void convertone(int64_t e);
  void constraints();
  void objective();
  void conicvariables();
  void solutions();
  int64_t onesymmat(int32_t bar, int32_t r, int32_t c, double v);
  int64_t appenddomain(int32_t code, int64_t n, const double *p, int64_t np);
  void elementof(int64_t el, int32_t *bar, int32_t *r, int32_t *c) const;

  int64_t lin_begin(int64_t e) const { return linptr[e]; }
  int64_t lin_end(int64_t e) const { return linptr[e + 1]; }

  kvrtaskt *task;
  const ProblemData &pd;
  sysenv *env;
  const KVR::ptf::VariableData &vd;
  const KVR::ptf::ConstraintData &cd;
  const KVR::ptf::ExpressionData &ex;
  envstring namebuf;

  // Totals found by count(). numconic covers the scalar members of sized blocks and is included in
  // numvar.
  int64_t numvar = 0, numbar = 0, numconic = 0, numcon = 0, numafe = 0, numdjc = 0;
  envvector<int64_t> mats;       // task matrix per matrix number
  envvector<int32_t> bardim;     // order per bar variable
  envvector<int64_t> elemstart;  // first element number per bar variable
  // Per variable block: its first task variable, or ~bar variable; per atom:
  // its task variable, or ~element number.
  envvector<int64_t> vblock, vatom;
  // Per constraint block: 0 in a disjunction, ~constraint, or 1 + ACC.
  envvector<int64_t> cblock;
  envvector<int64_t> accofblock;  // per variable block: its ACC (conic blocks)

  // The converted expressions: linear terms, and bar terms with their
  // weighted matrices, each group in order of its variable.
  envvector<int64_t> linptr, barptr, wptr;
  // The ranges nest: expression e has the bar groups barptr[e] to barptr[e + 1], and group g has
  // the weights wptr[g] to wptr[g + 1].
  envvector<int32_t> linvar, barvar;
  envvector<double> lincoef, wvalue;
  envvector<int64_t> wmatrix;

  // One expression's terms before their order and grouping.
  envvector<int32_t> tvar, tbar;
  envvector<double> tcoef;
  envvector<int64_t> twbeg, tmat;
  envvector<double> tw;
  envvector<int64_t> order, scratch;
};

// Comes first because variables, constraints and AFE rows are appended to the task in bulk and
// filled afterwards.
void Loader::count() {
  for (int64_t b = 0; b < vd.num_blocks(); ++b) {
    const int32_t code = vd.block_domain(b);
    if (isinterval(code))
      ++numvar;
    else if (code == DOM_PSD)
      ++numbar;
    else
      numvar += vd.members(b), numconic += vd.members(b);
  }
  for (int64_t i = 0; i < cd.num_items(); ++i) {
    const uint8_t kind = cd.item_kind(i);
    // A linear item is a plain task row and needs no AFE; conic items and disjunctions need one
    // AFE per row.
    if (kind == ConstraintData::LINEAR) {
      ++numcon;
      continue;
    }
    if (kind == ConstraintData::DISJUNCTION) ++numdjc;
    for (int64_t t = cd.term_begin(i); t < cd.term_end(i); ++t)
      for (int64_t b = cd.block_begin(t); b < cd.block_end(t); ++b)
        numafe += cd.row_end(b) - cd.row_begin(b);
  }
}

// The order follows the dependencies: things are appended before they are filled, the matrices get
// their indices before convert() refers to them, and vatom must be filled before integer marks and
// expressions are looked up in it. conicvariables() comes after constraints(), which numbers its
// AFE rows and cones from 0.
void Loader::run() {
  count();
  const KVR::ptf::MatrixData &md = pd.matrices;
  mats.resize(static_cast<size_t>(md.num_matrices()));
  for (int64_t m = 0; m < md.num_matrices(); ++m) {
    // The entries of the matrices lie one after another in shared arrays, so a matrix is passed as
    // the slice that starts at this offset.
    const int64_t at = md.entry_begin(m);
    CALL(KVR_appendsparsesymmat(task, md.dimension(m), md.entry_end(m) - at, md.rows() + at,
                                md.cols() + at, md.values() + at, &mats[static_cast<size_t>(m)]));
  }
  for (int64_t b = 0; b < vd.num_blocks(); ++b)
    if (vd.block_domain(b) == DOM_PSD) bardim.push_back(vd.block_dimension(b));
  if (numbar > 0) CALL(KVR_appendbarvars(task, static_cast<int32_t>(numbar), bardim.data()));
  CALL(KVR_appendvars(task, static_cast<int32_t>(numvar)));
  CALL(KVR_appendcons(task, static_cast<int32_t>(numcon)));
  if (numdjc > 0) CALL(KVR_appenddjcs(task, numdjc));
  CALL(KVR_putobjsense(task, pd.minimize ? KVR_OBJECTIVE_SENSE_MINIMIZE : KVR_OBJECTIVE_SENSE_MAXIMIZE));
  CALL(KVR_puttaskname(task, pd.taskname.c_str()));
  CALL(KVR_putobjname(task, pd.objname.c_str()));
  if (pd.objective >= 0) CALL(KVR_putcfix(task, ex.constant_of(pd.objective)));
  if (numafe > 0) CALL(KVR_appendafes(task, numafe));
  variables();
  for (int64_t entry : pd.integers) {
    // A negative value is an element of a matrix variable, which is no scalar variable of the
    // task; its integer mark is dropped without an error.
    const int64_t t = vatom[static_cast<size_t>(pd.vars.value_at(entry))];
    if (t >= 0) CALL(KVR_putvartype(task, static_cast<int32_t>(t), KVR_VAR_TYPE_INT));
  }
  convert();
  constraints();
  objective();
  conicvariables();
  solutions();
}

// Gives out task indices in block order and sends names and bounds. v, bar and elem run over the
// scalar variables, the matrix variables and the matrix elements.
void Loader::variables() {
  reservenames({&pd.varblocks, &pd.vars});
  vblock.resize(static_cast<size_t>(vd.num_blocks()));
  vatom.resize(static_cast<size_t>(vd.num_atoms()));
  envvector<int32_t> bk = work<int32_t>(env, static_cast<size_t>(numvar));
  envvector<double> bl = work<double>(env, static_cast<size_t>(numvar));
  envvector<double> bu = work<double>(env, static_cast<size_t>(numvar));
  int64_t v = 0, bar = 0, elem = 0;
  for (int64_t b = 0; b < vd.num_blocks(); ++b) {
    const int32_t code = vd.block_domain(b);
    const std::string_view blockname = pd.varblocks.name_at(vd.block_name(b));
    if (code == DOM_PSD) {
      // A complemented index is negative even for 0, since ~0 is -1. The sign thus tells a matrix
      // variable from a scalar, and a second ~ gives the index back.
      vblock[b] = ~bar;
      if (!blockname.empty()) CALL(KVR_putbarvarname(task, static_cast<int32_t>(bar), cname(blockname)));
      elemstart.push_back(elem);
      // If the first matrix has order 2, its elements have the numbers 0 to 2, stored as -1 to -3,
      // and the second matrix starts at 3.
      for (int64_t a = vd.atom_begin(b); a < vd.atom_end(b); ++a) vatom[a] = ~(elem + a - vd.atom_begin(b));
      elem += vd.members(b);
      ++bar;
    } else if (!isinterval(code)) {
      vblock[b] = v;
      const int64_t m = vd.members(b), a0 = vd.atom_begin(b);
      // Without member lines a block has no atoms. Its members then become free variables without
      // names and are reached through vblock.
      const bool named = vd.atom_count(b) > 0;
      for (int64_t l = 0; l < m; ++l, ++v) {
        if (named) {
          int32_t kind;
          double b1, b2;
          vd.atom_bound(a0 + l, &kind, &b1, &b2);
          boundof(kind, b1, b2, &bk[v], &bl[v], &bu[v]);
          const std::string_view an = pd.vars.name_at(vd.atom_name(a0 + l));
          if (!an.empty()) CALL(KVR_putvarname(task, static_cast<int32_t>(v), cname(an)));
          vatom[a0 + l] = v;
        } else {
          bk[v] = KVR_BK_FR;
        }
      }
    } else {
      const double p1 = vd.num_params(b) > 0 ? vd.param(b, 0) : 0.0;
      // A single parameter stands for both bounds; a free variable has none and gets zeros.
      const double p2 = vd.num_params(b) > 1 ? vd.param(b, 1) : p1;
      boundof(code, p1, p2, &bk[v], &bl[v], &bu[v]);
      vblock[b] = v;
      if (!blockname.empty()) CALL(KVR_putvarname(task, static_cast<int32_t>(v), cname(blockname)));
      vatom[vd.atom_begin(b)] = v;
      ++v;
    }
  }
  if (numvar > 0)
    CALL(KVR_putvarboundslice(task, 0, static_cast<int32_t>(numvar), bk.data(), bl.data(), bu.data()));
}

// Bar variable, row and column of an element number.
void Loader::elementof(int64_t el, int32_t *bar, int32_t *r, int32_t *c) const {
  // elemstart is ascending, so the last start at or below el gives the matrix. With the starts 0
  // and 3, element 4 belongs to matrix 1.
  const int64_t j = std::upper_bound(elemstart.begin(), elemstart.end(), el) - elemstart.begin() - 1;
  const int64_t d = bardim[j], k = el - elemstart[j];
  // Column c starts at c*d - c(c-1)/2: the last column starting at or before k.
  int64_t lo = 0, hi = d - 1;
  // The elements run down the lower triangle column by column. For order 3 the columns start at 0,
  // 3 and 5, so k = 4 gives column 1 and row 1 + 4 - 3 = 2. mid is rounded up; rounded down, it
  // would equal lo once hi is lo + 1, and the loop would not end.
  while (lo < hi) {
    const int64_t mid = (lo + hi + 1) / 2;
    if (mid * d - mid * (mid - 1) / 2 <= k)
      lo = mid;
    else
      hi = mid - 1;
  }
  *bar = static_cast<int32_t>(j);
  *c = static_cast<int32_t>(lo);
  *r = static_cast<int32_t>(lo + k - (lo * d - lo * (lo - 1) / 2));
}

// Appends a matrix with the single entry v, so that an element term can be passed on like an inner
// product. The coefficient sits in the entry, and the callers give the matrix the weight 1.
int64_t Loader::onesymmat(int32_t bar, int32_t r, int32_t c, double v) {
  int64_t idx = -1;
  const int32_t dim = bar >= 0 && bar < static_cast<int32_t>(bardim.size()) ? bardim[bar] : 0;
  CALL(KVR_appendsparsesymmat(task, dim, 1, &r, &c, &v, &idx));
  return idx;
}

// Objective and rows are converted alike, in the order of their numbers, so linptr and barptr can
// be indexed by expression.
void Loader::convert() {
  const int64_t n = ex.size();
  linptr.reserve(static_cast<size_t>(n) + 1);
  barptr.reserve(static_cast<size_t>(n) + 1);
  for (int64_t e = 0; e < n; ++e) convertone(e);
}

// Maps the names in expression e to task indices and splits its terms: those on scalar variables
// go to linvar and lincoef, those on matrix variables to the bar arrays. Both groups are sorted by
// variable and terms on the same variable are joined, so a variable occurs once per expression.
void Loader::convertone(int64_t e) {
  tbar.clear(), twbeg.clear(), tmat.clear(), tw.clear();
  auto barterm = [&](int32_t bar, int64_t matrix, double w) {
    tbar.push_back(bar);
    twbeg.push_back(static_cast<int64_t>(tmat.size()));
    tmat.push_back(matrix);
    tw.push_back(w);
  };
  // The linear terms go straight to the end of the converted arrays.
  const size_t first = linvar.size();
  // An upper bound, since a term that turns out to lie on a matrix variable takes no place here.
  // The arrays are cut to their real length further down.
  const size_t most = static_cast<size_t>(ex.linear_end(e) - ex.linear_begin(e) +
                                          ex.element_end(e) - ex.element_begin(e));
  linvar.resize(first + most);
  lincoef.resize(first + most);
  size_t n = first;
  for (int64_t k = ex.linear_begin(e); k < ex.linear_end(e); ++k) {
    const int64_t t = vatom[static_cast<size_t>(pd.vars.value_at(ex.linear_var(k)))];
    if (t >= 0) {
      linvar[n] = static_cast<int32_t>(t);
      lincoef[n++] = ex.linear_coef(k);
    } else {
      int32_t bar, r, c;
      // A plain name may belong to an element of a matrix variable; ~t is its element number,
      // which is split into matrix, row and column.
      elementof(~t, &bar, &r, &c);
      barterm(bar, onesymmat(bar, r, c, ex.linear_coef(k)), 1.0);
    }
  }
  for (int64_t k = ex.element_begin(e); k < ex.element_end(e); ++k) {
    const int64_t be = vblock[static_cast<size_t>(pd.varblocks.value_at(ex.element_var(k)))];
    if (be < 0) {
      const int32_t bar = static_cast<int32_t>(~be);
      barterm(bar, onesymmat(bar, ex.element_row(k), ex.element_col(k), ex.element_coef(k)), 1.0);
    } else {
      // The index counts from the block's first variable; finalize has checked that it stays
      // within the block.
      linvar[n] = static_cast<int32_t>(be + ex.element_row(k));
      lincoef[n++] = ex.element_coef(k);
    }
  }
  for (int64_t t = ex.inner_begin(e); t < ex.inner_end(e); ++t) {
    // A block that is no matrix variable gives a negative index, which the
    // task refuses.
    const int64_t be = vblock[static_cast<size_t>(pd.varblocks.value_at(ex.inner_var(t)))];
    tbar.push_back(static_cast<int32_t>(~be));
    // A bar term stores where its weights begin; they end where those of the next term begin.
    twbeg.push_back(static_cast<int64_t>(tmat.size()));
    for (int64_t w = ex.weight_begin(t); w < ex.weight_end(t); ++w) {
      tmat.push_back(mats[static_cast<size_t>(pd.matrixnames.value_at(ex.weight_matrix(w)))]);
      tw.push_back(ex.weight_value(w));
    }
  }
  // Closes the last term, so that twbeg[p + 1] can be read for it too.
  twbeg.push_back(static_cast<int64_t>(tmat.size()));

  // Linear terms in order of their variable (a stable sort when they are
  // not), then summed per variable.
  const int64_t nl = static_cast<int64_t>(n - first);
  bool sorted = true;
  // The check costs one pass and spares the sort and the copies when the terms already come in
  // order.
  for (size_t k = first + 1; k < n && sorted; ++k) sorted = linvar[k - 1] <= linvar[k];
  if (!sorted) {
    order.resize(static_cast<size_t>(nl));
    scratch.resize(static_cast<size_t>(nl));
    for (int64_t k = 0; k < nl; ++k) order[k] = k;
    ptf_merge_sort(nl, order.data(), scratch.data(), [&](int64_t p) { return linvar[first + p]; });
    // The terms are copied first, because writing them back in their new order would overwrite
    // some that are still to be read.
    tvar.assign(linvar.begin() + static_cast<int64_t>(first), linvar.begin() + static_cast<int64_t>(n));
    tcoef.assign(lincoef.begin() + static_cast<int64_t>(first), lincoef.begin() + static_cast<int64_t>(n));
    for (int64_t k = 0; k < nl; ++k) {
      linvar[first + k] = tvar[order[k]];
      lincoef[first + k] = tcoef[order[k]];
    }
  }
  size_t out = first;
  for (size_t k = first; k < n; ++k) {
    // With x = 0 and y = 1, x + 2 y + 3 x is sorted to the variables 0, 0, 1 and becomes 4 x + 2
    // y. out cannot pass k, so the joined terms may be written over the sorted ones. A sum that
    // comes to zero is kept.
    if (out > first && linvar[out - 1] == linvar[k]) {
      lincoef[out - 1] += lincoef[k];
    } else {
      linvar[out] = linvar[k];
      lincoef[out++] = lincoef[k];
    }
  }
  linvar.resize(out);
  lincoef.resize(out);
  linptr.push_back(static_cast<int64_t>(out));

  // Bar terms by bar variable, their weights joined in order.
  const int64_t nb = static_cast<int64_t>(tbar.size());
  order.resize(static_cast<size_t>(nb));
  scratch.resize(static_cast<size_t>(nb));
  for (int64_t k = 0; k < nb; ++k) order[k] = k;
  // The sort is stable, so the weights of one matrix variable stay in the order in which its terms
  // were collected.
  ptf_merge_sort(nb, order.data(), scratch.data(), [&](int64_t p) { return tbar[p]; });
  for (int64_t k = 0; k < nb; ++k) {
    const int64_t p = order[k];
    // A new variable opens a group: wptr gets an empty range that starts where the last one ended,
    // and the loop below moves its end. Further terms on the same variable extend that range.
    if (k == 0 || tbar[p] != tbar[order[k - 1]]) {
      barvar.push_back(tbar[p]);
      wptr.push_back(wptr.back());
    }
    for (int64_t w = twbeg[p]; w < twbeg[p + 1]; ++w) {
      wmatrix.push_back(tmat[w]);
      wvalue.push_back(tw[w]);
      ++wptr.back();
    }
  }
  barptr.push_back(static_cast<int64_t>(barvar.size()));
}

// Returns the index of a new domain in the task. p and np matter for the power cones alone, and
// the exponential cones ignore n. A code without a case, such as DOM_RN, becomes an unrestricted
// domain of size n.
int64_t Loader::appenddomain(int32_t code, int64_t n, const double *p, int64_t np) {
  int64_t d = -1;
  switch (code) {
    case DOM_QUAD: CALL(KVR_appendquadraticconedomain(task, n, &d)); break;
    case DOM_RQUAD: CALL(KVR_appendrquadraticconedomain(task, n, &d)); break;
    case DOM_PPOW: CALL(KVR_appendprimalpowerconedomain(task, n, np, p, &d)); break;
    case DOM_DPOW: CALL(KVR_appenddualpowerconedomain(task, n, np, p, &d)); break;
    case DOM_PEXP: CALL(KVR_appendprimalexpconedomain(task, &d)); break;
    case DOM_DEXP: CALL(KVR_appenddualexpconedomain(task, &d)); break;
    case DOM_ZERO: CALL(KVR_appendrzerodomain(task, n, &d)); break;
    case DOM_SVECPSD: CALL(KVR_appendsvecpsdconedomain(task, n, &d)); break;
    case DOM_PGEOMEAN: CALL(KVR_appendprimalgeomeanconedomain(task, n, &d)); break;
    case DOM_DGEOMEAN: CALL(KVR_appenddualgeomeanconedomain(task, n, &d)); break;
    case DOM_POSITIVE: CALL(KVR_appendrplusdomain(task, n, &d)); break;
    case DOM_NEGATIVE: CALL(KVR_appendrminusdomain(task, n, &d)); break;
    default: CALL(KVR_appendrdomain(task, n, &d)); break;
  }
  return d;
}

// Sends the constraint items in their order. A top-level interval becomes a row with bounds, a
// top-level cone a conic constraint over AFE rows, and a disjunction a list of terms over AFE
// rows. cblock records where a block went.
void Loader::constraints() {
  reservenames({&pd.conblocks, &pd.disjunctions});
  cblock.assign(static_cast<size_t>(cd.num_blocks()), 0);
  envvector<int32_t> bk = work<int32_t>(env, static_cast<size_t>(numcon));
  envvector<double> bl = work<double>(env, static_cast<size_t>(numcon));
  envvector<double> bu = work<double>(env, static_cast<size_t>(numcon));
  envvector<int64_t> doms = work<int64_t>(env), afes = work<int64_t>(env), sizes = work<int64_t>(env);
  envvector<double> consts = work<double>(env);
  // The counters start at 0, so the task must hold no constraints, AFE rows, conic constraints or
  // disjunctions before the load. f is the next AFE row.
  int64_t con = 0, f = 0, acc = 0, djc = 0;
  // The terms of expression e into row or AFE row i.
  auto bars = [&](int64_t e, auto put) {
    // put makes the task call for its own target, so constraint rows and AFE rows share this walk
    // over the bar groups.
    for (int64_t g = barptr[e]; g < barptr[e + 1]; ++g)
      CALL(put(barvar[g], wptr[g + 1] - wptr[g], wmatrix.data() + wptr[g], wvalue.data() + wptr[g]));
  };
  for (int64_t i = 0; i < cd.num_items(); ++i) {
    const uint8_t kind = cd.item_kind(i);
    if (kind == ConstraintData::LINEAR) {
      const int64_t b = cd.block_begin(cd.term_begin(i));
      const int64_t e = cd.row_expression(cd.row_begin(b));
      // The expression's constant moves to the other side.
      const double c = ex.constant_of(e);
      const double *p = cd.params(b);
      // For x + 2 in [1;5] the bounds become -1 and 3. The AFE rows below keep their constant
      // instead.
      const double p1 = cd.num_params(b) > 0 ? p[0] - c : 0.0;
      const double p2 = cd.num_params(b) > 1 ? p[1] - c : p1;
      boundof(cd.block_domain(b), p1, p2, &bk[con], &bl[con], &bu[con]);
      const std::string_view bn = pd.conblocks.name_at(cd.block_name(b));
      const int32_t row = static_cast<int32_t>(con);
      if (!bn.empty()) CALL(KVR_putconname(task, row, cname(bn)));
      if (lin_end(e) > lin_begin(e))
        CALL(KVR_putarow(task, row, static_cast<int32_t>(lin_end(e) - lin_begin(e)),
                         linvar.data() + lin_begin(e), lincoef.data() + lin_begin(e)));
      bars(e, [&](int32_t bar, int64_t nw, const int64_t *m, const double *w) {
        return KVR_putbaraij(task, row, bar, nw, m, w);
      });
      // Rows are stored as negative values, also row 0. The value 0 is left for blocks in
      // disjunctions, which is why conic constraints are stored with 1 added.
      cblock[b] = ~con;
      ++con;
      continue;
    }
    doms.clear(), afes.clear(), sizes.clear(), consts.clear();
    for (int64_t t = cd.term_begin(i); t < cd.term_end(i); ++t) {
      // The task wants the number of domains per term, which is the growth of doms from here to
      // the end of the term.
      const size_t before = doms.size();
      for (int64_t b = cd.block_begin(t); b < cd.block_end(t); ++b) {
        const int64_t r0 = cd.row_begin(b), nrows = cd.row_end(b) - r0;
        for (int64_t r = r0; r < r0 + nrows; ++r) {
          const int64_t e = cd.row_expression(r), afe = f + r - r0;
          if (lin_end(e) > lin_begin(e))
            CALL(KVR_putafefrow(task, afe, static_cast<int32_t>(lin_end(e) - lin_begin(e)),
                                linvar.data() + lin_begin(e), lincoef.data() + lin_begin(e)));
          if (ex.constant_of(e) != 0.0) CALL(KVR_putafeg(task, afe, ex.constant_of(e)));
          bars(e, [&](int32_t bar, int64_t nw, const int64_t *m, const double *w) {
            return KVR_putafebarfentry(task, afe, bar, nw, m, w);
          });
        }
        const int32_t code = cd.block_domain(b);
        const double *p = cd.params(b);
        // f is the block's first AFE row. A range uses this twice on the same row: [1;5] gives a
        // nonnegative domain with the constant 1 and a nonpositive one with the constant 5.
        auto add = [&](int64_t dom, double constant) {
          doms.push_back(dom);
          afes.push_back(f);
          consts.push_back(constant);
        };
        int64_t dom = -1;
        switch (code) {
          case DOM_FREE: CALL(KVR_appendrdomain(task, 1, &dom)); add(dom, 0.0); break;
          case DOM_LOWER: CALL(KVR_appendrplusdomain(task, 1, &dom)); add(dom, p[0]); break;
          case DOM_UPPER: CALL(KVR_appendrminusdomain(task, 1, &dom)); add(dom, p[0]); break;
          case DOM_RANGED:
            CALL(KVR_appendrplusdomain(task, 1, &dom));
            add(dom, p[0]);
            CALL(KVR_appendrminusdomain(task, 1, &dom));
            add(dom, p[1]);
            break;
          case DOM_FIXED: CALL(KVR_appendrzerodomain(task, 1, &dom)); add(dom, p[0]); break;
          default:
            doms.push_back(appenddomain(code, nrows, p, cd.num_params(b)));
            for (int64_t r = 0; r < nrows; ++r) {
              afes.push_back(f + r);
              consts.push_back(0.0);
            }
            break;
        }
        // Moves on by the rows just used, so that the rows add up to numafe from count().
        f += isinterval(code) ? 1 : nrows;
      }
      sizes.push_back(static_cast<int64_t>(doms.size() - before));
    }
    const int64_t b0 = cd.block_begin(cd.term_begin(i));
    if (kind == ConstraintData::CONIC) {
      // A conic item has a single block, which added one domain, so doms[0] is the whole list.
      CALL(KVR_appendacc(task, doms[0], static_cast<int64_t>(afes.size()), afes.data(), consts.data()));
      const std::string_view bn = pd.conblocks.name_at(cd.block_name(b0));
      if (!bn.empty()) CALL(KVR_putaccname(task, acc, cname(bn)));
      cblock[b0] = 1 + acc;
      ++acc;
    } else {
      // The disjunction was appended empty in run() and is filled here. sizes tells the task how
      // many of the domains belong to each term.
      CALL(KVR_putdjc(task, djc, static_cast<int64_t>(doms.size()), doms.data(),
                      static_cast<int64_t>(afes.size()), afes.data(), consts.data(),
                      static_cast<int64_t>(sizes.size()), sizes.data()));
      const std::string_view dn = pd.disjunctions.name_at(cd.item_name(i));
      if (!dn.empty()) CALL(KVR_putdjcname(task, djc, cname(dn)));
      ++djc;
    }
  }
  if (numcon > 0)
    CALL(KVR_putconboundslice(task, 0, static_cast<int32_t>(numcon), bk.data(), bl.data(), bu.data()));
}

void Loader::objective() {
  // A negative number means that there is no objective expression, so there is nothing to look up
  // in linptr and barptr.
  if (pd.objective < 0) return;
  const int64_t e = pd.objective;
  CALL(KVR_putcfix(task, ex.constant_of(e)));
  if (lin_end(e) > lin_begin(e))
    CALL(KVR_putclist(task, static_cast<int32_t>(lin_end(e) - lin_begin(e)),
                      linvar.data() + lin_begin(e), lincoef.data() + lin_begin(e)));
  for (int64_t g = barptr[e]; g < barptr[e + 1]; ++g)
    CALL(KVR_putbarcj(task, barvar[g], wptr[g + 1] - wptr[g], wmatrix.data() + wptr[g],
                      wvalue.data() + wptr[g]));
}

// Expresses a cone over a variable block as a conic constraint: m new AFE rows hold the variables
// with the coefficient 1, and the domain is placed on these rows.
void Loader::conicvariables() {
  reservenames({&pd.varblocks});
  accofblock.assign(static_cast<size_t>(vd.num_blocks()), -1);
  if (numconic == 0) return;
  // The counts are asked from the task because constraints() may have added rows and conic
  // constraints. If it used 4 AFE rows, a block of 3 gets the rows 4 to 6.
  int64_t r = kovraafe_getnumafe(task), acc = kovraacc_getnumacc(task);
  CALL(KVR_appendafes(task, numconic));
  envvector<int64_t> afes = work<int64_t>(env);
  envvector<int32_t> vars = work<int32_t>(env);
  envvector<double> ones = work<double>(env), zeros = work<double>(env);
  for (int64_t b = 0; b < vd.num_blocks(); ++b) {
    const int32_t code = vd.block_domain(b);
    if (isinterval(code) || code == DOM_PSD) continue;
    const int64_t m = vd.members(b);
    const int64_t dom = appenddomain(code, vd.block_dimension(b), vd.params(b), vd.num_params(b));
    afes.resize(static_cast<size_t>(m));
    vars.resize(static_cast<size_t>(m));
    ones.assign(static_cast<size_t>(m), 1.0);
    zeros.assign(static_cast<size_t>(m), 0.0);
    for (int64_t l = 0; l < m; ++l) {
      afes[l] = r + l;
      vars[l] = static_cast<int32_t>(vblock[b] + l);
    }
    // A block of size 0 has no entries to set but still gets its conic constraint, so acc stays in
    // step with the task.
    if (m > 0) CALL(KVR_putafefentrylist(task, m, afes.data(), vars.data(), ones.data()));
    CALL(KVR_appendaccseq(task, dom, m, r, zeros.data()));
    const std::string_view bn = pd.varblocks.name_at(vd.block_name(b));
    if (!bn.empty()) CALL(KVR_putaccname(task, acc, cname(bn)));
    accofblock[b] = acc;
    r += m;
    ++acc;
  }
}

// Spreads the values of the text over arrays as long as the task's variables and constraints and
// sends them for one solution kind after another. What the text leaves out keeps the unknown
// status and zeros.
void Loader::solutions() {
  bool any = false;
  for (int32_t k = 0; k < 3; ++k) any = any || pd.solution_if(k);
  if (!any) return;
  const size_t nv = static_cast<size_t>(kovradat_getnumvar(task)),
               nc = static_cast<size_t>(kovradat_getnumcon(task));
  // One element at least, so that an empty problem still passes arrays.
  envvector<int32_t> skx = work<int32_t>(env, nv + 1), skc = work<int32_t>(env, nc + 1);
  envvector<double> xx = work<double>(env, nv + 1), slx = work<double>(env, nv + 1),
                    sux = work<double>(env, nv + 1);
  envvector<double> xc = work<double>(env, nc + 1), slc = work<double>(env, nc + 1),
                    suc = work<double>(env, nc + 1);
  envvector<double> levels = work<double>(env), duals = work<double>(env);
  for (int32_t kind : {1, 0, 2}) {
    const SolutionData *s = pd.solution_if(kind);
    if (!s) continue;
    const int32_t which = kind == 0 ? KVR_SOL_ITR : kind == 1 ? KVR_SOL_BAS : KVR_SOL_ITG;
    // Only the interior solution keeps matrix variables and conic duals.
    const bool interior = which == KVR_SOL_ITR;
    // The arrays are shared by the kinds, so they are reset; otherwise values of the previous
    // solution would remain.
    std::fill(skx.begin(), skx.end(), KVR_SK_UNK);
    std::fill(skc.begin(), skc.end(), KVR_SK_UNK);
    for (auto *a : {&xx, &slx, &sux, &xc, &slc, &suc}) std::fill(a->begin(), a->end(), 0.0);
    const SolutionBlockData &sv = s->variables;
    for (int64_t k = 0; k < sv.num_items(); ++k) {
      const int64_t b = pd.varblocks.value_at(sv.item_name(k));
      const int64_t a0 = sv.atom_begin(k), n = sv.atom_count(k);
      const int32_t code = vd.block_domain(b);
      if (code == DOM_PSD) {
        if (!interior) continue;
        levels.resize(static_cast<size_t>(n));
        duals.resize(static_cast<size_t>(n));
        for (int64_t l = 0; l < n; ++l) {
          levels[l] = sv.atom_values(a0 + l)[0];
          duals[l] = sv.atom_values(a0 + l)[3];
        }
        const int32_t bar = static_cast<int32_t>(~vblock[b]);
        CALL(KVR_putbarxj(task, which, bar, levels.data()));
        CALL(KVR_putbarsj(task, which, bar, duals.data()));
        continue;
      }
      duals.resize(static_cast<size_t>(n));
      for (int64_t l = 0; l < n; ++l) {
        // The members of a block are consecutive task variables, so the position in the block
        // gives the index.
        const size_t j = static_cast<size_t>(vblock[b] + l);
        const double *v = sv.atom_values(a0 + l);
        skx[j] = ptf_status_key_to_task(sv.atom_key(a0 + l));
        xx[j] = v[0], slx[j] = v[1], sux[j] = v[2];
        duals[l] = v[3];
      }
      // For an interval the fourth value has no place in the task and is dropped.
      if (!isinterval(code) && interior) CALL(KVR_putaccdoty(task, which, accofblock[b], duals.data()));
    }
    const SolutionBlockData &sc = s->constraints;
    for (int64_t k = 0; k < sc.num_items(); ++k) {
      // Below 0 is a row, above 0 a conic constraint, and 0 a block in a disjunction, whose values
      // are not stored.
      const int64_t ent = cblock[static_cast<size_t>(pd.conblocks.value_at(sc.item_name(k)))];
      const int64_t a0 = sc.atom_begin(k), n = sc.atom_count(k);
      if (ent < 0) {
        const size_t i = static_cast<size_t>(~ent);
        const double *v = sc.atom_values(a0);
        skc[i] = ptf_status_key_to_task(sc.atom_key(a0));
        xc[i] = v[0], slc[i] = v[1], suc[i] = v[2];
      } else if (ent > 0 && interior) {
        duals.resize(static_cast<size_t>(n));
        for (int64_t l = 0; l < n; ++l) duals[l] = sc.atom_values(a0 + l)[3];
        CALL(KVR_putaccdoty(task, which, ent - 1, duals.data()));
      }
    }
    // Defined also when the task has no variable and no constraint.
    CALL(kovrasol_alloc(task, which));
    CALL(KVR_putskx(task, which, skx.data()));
    CALL(KVR_putskc(task, which, skc.data()));
    CALL(KVR_putxx(task, which, xx.data()));
    CALL(KVR_putxc(task, which, xc.data()));
    // An integer solution gets no dual values.
    if (which != KVR_SOL_ITG) {
      CALL(KVR_putslx(task, which, slx.data()));
      CALL(KVR_putsux(task, which, sux.data()));
      CALL(KVR_putslc(task, which, slc.data()));
      CALL(KVR_putsuc(task, which, suc.data()));
    }
    kovrasol_putsolsta(task, which, solstaofwords(s->solsta));
    kovrasol_putprosta(task, which, prostaofwords(s->prosta));
  }
}

// The code of a failed read, reported unless a task call or the source has
// reported it.
KVRrescode_enum failure(kvrtaskt *task) {
  // Must be called from inside a catch block: the bare throw raises the current exception again,
  // so both entry points can share this list of handlers.
  try {
    throw;
  } catch (const std::bad_alloc &) {
    return rescode_report_err_space(kSrc, __LINE__, task);
  } catch (KVRrescode_enum code) {
    return code;
  } catch (const ptf::syntax_error &e) {
    return rescode_report_err_ptf_format(e.file, e.srcline, task, e.line, e.column);
  } catch (const ptf::undefined_problem_item_error &e) {
    return rescode_report_err_ptf_undefined_item(e.file, e.srcline, task, e.name.c_str());
  } catch (const ptf::inconsistent_item_error &e) {
    return rescode_report_err_ptf_inconsistency(kSrc, __LINE__, task, e.name.c_str());
  } catch (const ptf::kovra_error &e) {
    return static_cast<KVRrescode_enum>(e.code);
  } catch (...) {
    return rescode_report_err_unknown(kSrc, __LINE__, task);
  }
}

}  // namespace

void kovrarptf_inputprobdata(kvrtaskt *task, const ProblemData &pd) { Loader(task, pd).run(); }

// The whole text is parsed and checked into pd before the loader adds anything to the task, so a
// syntax error adds no problem data. An error during loading leaves in the task what was sent up
// to then.
void kovrarptf_readtask(kvrtaskt *task, KVR::IO::BufferedReader *reader) {
  dtoaenv *conv = dtoaenv_create(task->sys);
  if (!conv) throw std::bad_alloc();
  // Frees the converter also when an exception leaves the function. It is declared before lex and
  // pd, so these are destroyed first, while the converter that lex uses still exists.
  struct release {
    dtoaenv *&conv;
    ~release() { dtoaenv_destroy(&conv); }
  } converter{conv};
  Lexer lex(reader, conv);
  ProblemData pd(task->sys);
  ptf_read_sections(task, lex, pd);
  kovrarptf_inputprobdata(task, pd);
}

// Does not clear the task, unlike KVR_readptfstring, so the caller has to pass one without
// variables and constraints, as the loader numbers them from 0. Exceptions stop here and come back
// as a response code.
KVRrescode_enum kovrarptf_read(kvrtaskt *task, KVR::IO::AbstractReader *source) {
  try {
    KVR::IO::BufferedReader buffered(source, 32768);
    kovrarptf_readtask(task, &buffered);
    return KVR_RES_OK;
  } catch (...) {
    return failure(task);
  }
}

// The old contents are cleared before the text is parsed, so they are gone even when the read
// fails. A null task is answered at once, since the code below goes through it; a null text is
// read as an empty one.
KVRrescode_enum KVR_readptfstring(kvrtask_t task, const char *text) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  try {
    KVR::IO::StringReader source(text ? std::string_view(text) : std::string_view(), task->sys);
    KVR::IO::BufferedReader buffered(&source, 32768);
    kovradat_cleardata(task);
    kovrarptf_readtask(task, &buffered);
    return KVR_RES_OK;
  } catch (...) {
    return failure(task);
  }
}
