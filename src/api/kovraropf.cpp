/*
 * Reads a model in the OPF text format and loads it into a task. OpfLexer turns buffered bytes
 * into tokens and matches end tags against a stack of open ones; the read... methods of
 * OpfParsedProblem pull those tokens one ahead and collect the model in a record of growing
 * arrays. Only when the whole input has parsed does commit copy that record into the task, so a
 * syntax error is found before the task receives anything. Variables and constraints are known by
 * their index in the record's name tables, and commit renumbers the variables. Errors travel as
 * exceptions up to the entry points, where failure turns them into result codes.
 */
#include "api/kovraropf.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "api/constnames.h"
#include "api/kovra.h"
#include "api/kovradat.h"
#include "api/kovraparam.h"
#include "api/kovrarptf.h"
#include "api/kovrasol.h"
#include "api/readmps.h"
#include "api/rescode.h"
#include "cpub/dtoaenv.h"

static const char *const kSrc = "src/api/kovraropf";

using KVR::IO::envallocator;
using KVR::IO::envstring;
using K = OpfTokenKind;
using Mode = OpfLexer::Mode;

// Needs a variable named lex in scope, since the position in the error comes from the lexer. The
// code after a RAISE relies on it not returning: in several places a value would otherwise be used
// before it is set.
#define RAISE(E) lex.fail<KVR::opf::E>(kSrc, __LINE__)

namespace {

constexpr bool isletter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool isdig(int c) { return c >= '0' && c <= '9'; }
bool iswordstart(int c) { return isletter(c) || c == '_'; }
constexpr bool istagbyte(int c) { return isletter(c) || isdig(c) || c == '_'; }
// The bytes that continue a word, by table: the scan of names is hot.
struct wordbytes {
  // Indexed by an unsigned byte from 0 to 255, so the end-of-input value, which is negative, must
  // be sorted out before a lookup. The bytes @, { and } may continue a word but not begin one, as
  // iswordstart takes just letters and the underscore.
  bool in[256] = {};
  constexpr wordbytes() {
    for (int c = 0; c < 256; ++c) in[c] = istagbyte(c) || c == '@' || c == '{' || c == '}';
  }
};
constexpr wordbytes kWordBytes;
bool iswhite(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The C locale's white space, skipped around tag names.
bool isspace6(int c) { return iswhite(c) || c == '\v' || c == '\f'; }

// Line and column are counted in 64 bits but reported in 32; a larger position is shown as
// INT32_MAX instead of wrapping to a negative number.
int32_t clamp(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only and ignores the locale, so the keywords of a file read the same on
// every host.
bool sameicase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The byte of an escape "\c".
int unescape(int c) {
  // Any byte without a case stands for itself, which is how an escaped quote, backslash or "["
  // gets into a text. Callers test for the end of the input first, because a negative value would
  // pass through unchanged.
  switch (c) {
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case '0': return 0;
    default: return c;
  }
}

}  // namespace

// ---------------------------------------------------------------- tokenizer

OpfLexer::OpfLexer(KVR::IO::BufferedReader *source, sysenv *env)
    : src(source), tok(envallocator<char>(env)), names(envallocator<char>(env)),
      stack(1, 0, envallocator<int64_t>(env)) {}

// The table is indexed by the token kind itself, so its order must follow the enumeration, and the
// bound 26 must move with the last entry when a kind is added.
const char *OpfLexer::kindname(int32_t kind) {
  static const char *const kNames[] = {
      "None",     "Word",     "QString", "Integer",   "Float",        "Text",      "PLUS",
      "MINUS",    "MULTIPLY", "DIVIDE",  "HAT",       "COMMA",        "DOT",       "COLON",
      "SEMICOLON", "EQ",      "GT",      "LT",        "GTEQ",         "LTEQ",      "PARLEFT",
      "PARRIGHT", "BRACKETRIGHT", "ScopeOpen", "ScopeClose", "ScopeCloseParam", "EOF"};
  if (kind < 0 || kind > 26) return "";
  return kNames[kind];
}

// The returned text is a view of the one token buffer, which the next call clears. A caller that
// still needs a name or value after reading on must copy it, or turn it into an index, first.
// Comment sections are dropped here, so the parser does not see them; after one, the loop scans
// again in the mode the caller asked for.
OpfToken OpfLexer::next(Mode mode) {
  for (;;) {
    tok.clear();
    scan(mode);
    if (tokkind != K::ScopeOpen || text() != "comment") return {tokkind, text()};
    // A [comment] section: its tag, then everything up to the end tag that
    // closes it, nested tags matched as everywhere.
    const size_t open = stack.size();
    finishtag();
    // The comment's own tag is already on the stack when open is taken, so the loop ends at the
    // moment that tag is popped. With two entries on the stack open is 2; a nested tag raises it
    // to 3, its end brings it back to 2, and the comment's end tag leaves 1.
    while (stack.size() >= open) {
      tok.clear();
      scan(Mode::Text);
      if (tokkind == K::End) fail<KVR::opf::SyntaxError>(kSrc, __LINE__);
    }
    if (tokkind == K::ScopeCloseParam) finishtag();
  }
}

// Goes through the tag token by token, not byte by byte, so a "]" inside a quoted parameter does
// not end the tag.
void OpfLexer::finishtag() {
  do {
    tok.clear();
    scanintag();
  } while (tokkind != K::BRACKETRIGHT);
}

void OpfLexer::scan(Mode mode) {
  // An unfinished tag overrides the mode: until its "]" has been read, parameters are scanned the
  // same way whatever the caller asks for. The mode therefore first matters for the token after
  // the "]".
  if (intag)
    scanintag();
  else if (mode == Mode::Markup)
    scanmarkup();
  else
    scantext();
}

void OpfLexer::skipcomment() {
  for (;;) {
    const int c = getc();
    if (c < 0 || c == '\n') return;
  }
}

void OpfLexer::skipblanks() {
  for (;;) {
    // Straight through the buffer while it lasts.
    while (src->position < src->fill) {
      // This path bypasses getc, so it has to keep the same books itself: position and consumed
      // advance together, and a line feed moves to column 1 of the next line. Anything else than a
      // blank leaves the loop untouched and is looked at again through peekc, which also covers a
      // buffer that has run out.
      const unsigned char b = src->buffer[src->position];
      if (b == ' ' || b == '\t' || b == '\r') {
        ++curcol;
      } else if (b == '\n') {
        ++curline;
        curcol = 1;
      } else {
        break;
      }
      ++src->position;
      ++src->consumed;
    }
    const int c = peekc();
    if (iswhite(c)) {
      getc();
    } else if (c == '#') {
      skipcomment();
    } else {
      return;
    }
  }
}

void OpfLexer::scanmarkup() {
  skipblanks();
  const int c = peekc();
  if (c < 0) {
    tokkind = K::End;
    return;
  }
  K one = K::None;
  switch (c) {
    case '(': one = K::PARLEFT; break;
    case ')': one = K::PARRIGHT; break;
    case '*': one = K::MULTIPLY; break;
    case '+': one = K::PLUS; break;
    case ',': one = K::COMMA; break;
    case '-': one = K::MINUS; break;
    case '/': one = K::DIVIDE; break;
    case ':': one = K::COLON; break;
    case ';': one = K::SEMICOLON; break;
    case '=': one = K::EQ; break;
    case ']': one = K::BRACKETRIGHT; break;
    case '^': one = K::HAT; break;
    case '<':
    case '>':
      // A lone "<" yields the same token as "<=", and ">" the same as ">=", so the parser has just
      // three relations to handle: LTEQ, GTEQ and EQ.
      mark();
      tok.push_back(static_cast<char>(getc()));
      if (peekc() == '=') tok.push_back(static_cast<char>(getc()));
      tokkind = c == '<' ? K::LTEQ : K::GTEQ;
      return;
    default: break;
  }
  if (one != K::None) {
    mark();
    tok.push_back(static_cast<char>(getc()));
    tokkind = one;
    return;
  }
  // A sign is not part of a number: "-3" arrives as MINUS and then Integer, and the parser joins
  // the two where its grammar allows a sign. A leading "." goes to the number scanner too, which
  // decides between ".5" and a plain dot.
  if (isdig(c) || c == '.') return scannumber();
  if (iswordstart(c)) return scanword();
  if (c == '"' || c == '\'') return scanstring();
  if (c == '[') return scantag();
  fail<KVR::opf::SyntaxError>(kSrc, __LINE__);
}

void OpfLexer::scanintag() {
  skipblanks();
  const int c = peekc();
  if (c == '"' || c == '\'') return scanstring();
  if (c == '=' || c == ']') {
    mark();
    tok.push_back(static_cast<char>(getc()));
    tokkind = c == '=' ? K::EQ : K::BRACKETRIGHT;
    // From here on the mode applies again. The flag is cleared as soon as the bracket is scanned,
    // so the next call already reads the body of the section.
    if (c == ']') intag = false;
    return;
  }
  if (c >= 0 && iswordstart(c)) return scanword();
  // Numbers are no tokens inside a tag; nor is the end of the input.
  mark();
  fail<KVR::opf::SyntaxError>(kSrc, __LINE__);
}

// Collects everything up to the next "[" as one Text token; the tag itself is left for the
// following call. A "[" is ordinary text while a quote is open or after a backslash. Quote
// characters stay in the text. When the very first byte is a "[", there is no text to deliver and
// the tag is scanned at once.
void OpfLexer::scantext() {
  int quote = 0;
  bool any = false;
  for (;;) {
    const int c = peekc();
    if (c < 0 || (c == '[' && !quote)) break;
    if (!any) {
      mark();
      any = true;
    }
    getc();
    if (c == '\\') {
      const int e = getc();
      // A backslash as the last byte of the input has nothing to escape and adds nothing.
      if (e >= 0) tok.push_back(static_cast<char>(unescape(e)));
      continue;
    }
    if (c == '"' || c == '\'') quote = quote == c ? 0 : c;
    tok.push_back(static_cast<char>(c));
  }
  if (any) {
    tokkind = K::Text;
  } else if (peekc() < 0) {
    tokkind = K::End;
  } else {
    scantag();
  }
}

// "12" is an Integer, while "12.", ".5" and "1e3" are Floats; a "." without a digit on either side
// becomes DOT. The difference is visible to the parser, because the exponent after "^" must be an
// Integer.
void OpfLexer::scannumber() {
  mark();
  takerun([](unsigned char c) { return isdig(c); });
  const bool lead = !tok.empty();
  bool isfloat = false;
  if (peekc() == '.') {
    tok.push_back(static_cast<char>(getc()));
    if (!lead && !isdig(peekc())) {
      tokkind = K::DOT;
      return;
    }
    isfloat = true;
    takerun([](unsigned char c) { return isdig(c); });
  }
  const int e = peekc();
  if (e == 'e' || e == 'E') {
    isfloat = true;
    tok.push_back(static_cast<char>(getc()));
    const int s = peekc();
    if (s == '+' || s == '-') tok.push_back(static_cast<char>(getc()));
    // An exponent mark must be followed by digits, so "1e" or "1e+" is refused here and does not
    // fall apart into a number and a word.
    if (!isdig(peekc())) fail<KVR::opf::SyntaxError>(kSrc, __LINE__);
    takerun([](unsigned char c) { return isdig(c); });
  }
  tokkind = isfloat ? K::Float : K::Integer;
}

void OpfLexer::scanword() {
  mark();
  tok.push_back(static_cast<char>(getc()));
  takerun([](unsigned char c) { return kWordBytes.in[c]; });
  tokkind = K::Word;
}

void OpfLexer::scanstring() {
  const int q = getc();
  const int64_t line0 = curline, col0 = curcol;
  for (;;) {
    int c = getc();
    // A string may run over several lines, so a missing closing quote is noticed only at the end
    // of the input, and is then reported as a premature end, not as a syntax error.
    if (c < 0) fail<KVR::opf::EOFError>(kSrc, __LINE__);
    if (c == q) break;
    if (c == '\\') {
      c = getc();
      if (c < 0) fail<KVR::opf::EOFError>(kSrc, __LINE__);
      c = unescape(c);
    }
    tok.push_back(static_cast<char>(c));
  }
  if (!tok.empty()) {
    tokline = line0;
    tokcol = col0;
  }
  tokkind = K::QString;
}

void OpfLexer::scantag() {
  getc();  // "["
  auto skip6 = [this] {
    while (isspace6(peekc())) getc();
  };
  skip6();
  bool end = false;
  if (peekc() == '/') {
    getc();
    end = true;
    skip6();
  }
  if (istagbyte(peekc())) mark();
  for (;;) {
    const int c = peekc();
    if (!istagbyte(c)) break;
    // Tag names are stored in lower case, so "[CON]" and "[con]" are the same and the parser can
    // compare them with lower-case literals.
    tok.push_back(lower(static_cast<char>(getc())));
  }
  if (!end) {
    tokkind = K::ScopeOpen;
    intag = true;
    // The names of all open tags lie end to end in one string, and the stack holds where each
    // begins. With constraints and con open, names is "constraintscon" and the stack is 0, 0, 11;
    // the first 0 is there from the start and belongs to no tag.
    stack.push_back(static_cast<int64_t>(names.size()));
    names.append(tok);
    return;
  }
  skip6();
  if (peekc() == ']') {
    getc();
    tokkind = K::ScopeClose;
  } else {
    // The end tag has further parameters. The name is checked and popped now, but the rest of the
    // tag is still unread, so whoever gets this token must read on to the BRACKETRIGHT.
    tokkind = K::ScopeCloseParam;
    intag = true;
  }
  // A single remaining entry is the initial one, so there is no open tag to close. Without this
  // test the pop below would empty the stack.
  if (stack.size() <= 1) fail<KVR::opf::MismatchedTagError>(kSrc, __LINE__);
  const size_t top = static_cast<size_t>(stack.back());
  if (std::string_view(names).substr(top) != text()) fail<KVR::opf::MismatchedTagError>(kSrc, __LINE__);
  names.resize(top);
  stack.pop_back();
}

// ---------------------------------------------------------------- parser

OpfParsedProblem::OpfParsedProblem(sysenv *env, dtoaenv *conv, uint64_t seed)
    : env(env), conv(conv), problemname(envallocator<char>(env)), objname(problemname.get_allocator()),
      vars(env, seed), cons(env, seed ^ 0x9E3779B97F4A7C15ull),
      conenames(envallocator<envstring>(env)), objsub(envallocator<int64_t>(env)),
      objval(envallocator<double>(env)), rowstart(1, 0, objsub.get_allocator()),
      rowsub(objsub.get_allocator()), rowval(objval.get_allocator()),
      qconstart(1, 0, objsub.get_allocator()), qconi(objsub.get_allocator()),
      qconj(objsub.get_allocator()), qconv(objval.get_allocator()), qobji(objsub.get_allocator()),
      qobjj(objsub.get_allocator()), qobjv(objval.get_allocator()),
      conetype(envallocator<int32_t>(env)), conepar(objval.get_allocator()),
      conemem(objsub.get_allocator()), conestart(1, 0, objsub.get_allocator()),
      declared(objsub.get_allocator()), varlo(objval.get_allocator()), varup(objval.get_allocator()),
      varflags(envallocator<uint8_t>(env)), conlo(objval.get_allocator()), conup(objval.get_allocator()),
      conflags(varflags.get_allocator()), integers(objsub.get_allocator()),
      solutions(envallocator<OpfSolution>(env)), vendor(problemname.get_allocator()),
      vendorstart(1, 0, objsub.get_allocator()), attrs(envallocator<OpfAttribute>(env)),
      scratch(problemname.get_allocator()), items(envallocator<AttributeItem>(env)),
      names(objsub.get_allocator()) {}

// Looks a name up and creates the variable when it is new, so a variable exists from its first
// mention in any section. The three arrays must grow in step with the name table, since the
// returned index is used for all of them; this is why room is made before the insert, not after
// it.
int64_t OpfParsedProblem::varindex(std::string_view name) {
  KVR::ptf::roomforone(varlo);
  KVR::ptf::roomforone(varup);
  KVR::ptf::roomforone(varflags);
  const auto f = vars.insert(name);
  if (f.flag) {
    // A new variable is free.
    varlo.push_back(0.0);
    varup.push_back(0.0);
    // Both limits are marked infinite, and that flag, not the stored 0.0, is what commit goes by.
    // A constraint starts with no flag at all, because there a missing side is recognised by the
    // absence of its GIVEN flag.
    varflags.push_back(LO_INF | UP_INF);
  }
  return f.index;
}

int64_t OpfParsedProblem::conindex(std::string_view name) {
  KVR::ptf::roomforone(conlo);
  KVR::ptf::roomforone(conup);
  KVR::ptf::roomforone(conflags);
  const auto f = cons.insert(name);
  if (f.flag) {
    conlo.push_back(0.0);
    conup.push_back(0.0);
    conflags.push_back(0);
  }
  return f.index;
}

// Number tokens carry no sign, so the result is not negative; each caller applies a sign it has
// read before.
double OpfParsedProblem::number(const OpfLexer &lex) const {
  // Most numbers take the short way; the token text is NUL-terminated and
  // holds the number alone for the converter.
  const std::string_view t = lex.text();
  double v = 0.0;
  if (readmps_shortdecimal(t.data(), t.data() + t.size(), &v)) return v;
  char *end = nullptr;
  return dtoaenv_strtod(conv, t.data(), &end);
}

// Called with the opening tag as the current token, it reads the parameters and leaves the first
// token of the body current, scanned as markup. The entries in attrs are views into scratch and
// hold only until the next call, so a value needed longer must be copied. A parameter without a
// key gets an empty key, which is how callers tell a plain value from "key=value".
void OpfParsedProblem::readattributes(OpfLexer &lex) {
  // Offsets first: the scratch may move while it grows.
  attrs.clear();
  scratch.clear();
  items.clear();
  lex.next();
  for (;;) {
    if (lex.is(K::Word) || lex.is(K::QString)) {
      const bool word = lex.is(K::Word);
      AttributeItem it{0, 0, scratch.size(), lex.text().size(), lex.line(), lex.column()};
      scratch.append(lex.text());
      lex.next();
      // The item was entered as a plain value; on an "=" that value becomes the key and the next
      // token the value. For "a=bc" scratch is "abc", with the key at 0 of length 1 and the value
      // at 1 of length 2. A quoted string cannot be a key, so an "=" after one falls through to
      // the syntax error.
      if (word && lex.is(K::EQ)) {
        lex.next();
        if (!lex.isname()) RAISE(SyntaxError);
        it.key = it.value;
        it.keylen = it.valuelen;
        it.value = scratch.size();
        it.valuelen = lex.text().size();
        scratch.append(lex.text());
        lex.next();
      }
      items.push_back(it);
    } else if (lex.is(K::BRACKETRIGHT)) {
      lex.next(Mode::Markup);
      break;
    } else {
      RAISE(SyntaxError);
    }
  }
  const std::string_view s(scratch);
  for (const AttributeItem &it : items)
    attrs.push_back({s.substr(it.key, it.keylen), s.substr(it.value, it.valuelen), it.line, it.column});
}

// Names separated by commas, at least one. The comma is what lets a bound statement such as "x, y
// free" end its list before the keyword. In readnames, by contrast, names follow each other
// without a separator and the list may be empty.
void OpfParsedProblem::readnamelist(OpfLexer &lex, vec<int64_t> &out) {
  if (!lex.isname()) RAISE(SyntaxError);
  out.push_back(varindex(lex.text()));
  lex.next();
  while (lex.is(K::COMMA)) {
    lex.next();
    if (!lex.isname()) RAISE(SyntaxError);
    out.push_back(varindex(lex.text()));
    lex.next();
  }
}

void OpfParsedProblem::readnames(OpfLexer &lex, vec<int64_t> &out) {
  while (lex.isname()) {
    out.push_back(varindex(lex.text()));
    lex.next();
  }
}

// Skips the body of the section opened at depth (the tag's "]" read), nested
// sections included, and reads the token after its end tag.
void OpfParsedProblem::skipsection(OpfLexer &lex, size_t depth) {
  // The caller takes depth while the section's tag is open. If the token already read is the end
  // tag itself, the depth has dropped and the loop does not run, so an empty section is not
  // overrun. Going by depth and not by name also copes with a section nested in one of the same
  // name.
  while (lex.depth() >= depth) {
    lex.next(Mode::Text);
    if (lex.is(K::End)) RAISE(SyntaxError);
  }
  if (lex.is(K::ScopeCloseParam))
    while (!lex.is(K::BRACKETRIGHT)) lex.next();
  lex.next(Mode::Markup);
}

void OpfParsedProblem::readexpression(OpfLexer &lex, vec<int64_t> &linsub, vec<double> &linval,
                                      vec<int64_t> &qi, vec<int64_t> &qj, vec<double> &qv,
                                      double *constant, Bounds *bounds) {
  // A state machine over terms: TermStart decides whether a term or an operator comes, Term reads
  // a coefficient, name or parenthesis, AfterCoef stores the term, and Operator handles what
  // stands between terms. The current token is always unread work. neg is the sign of the term in
  // hand, coef its coefficient and m the factor of the enclosing parenthesis. A null constant or
  // null bounds means that constants or relations are syntax errors.
  enum { TermStart, Term, AfterCoef, Operator } state = TermStart;
  bool neg = false, group = false, prefixlo = false, prefixup = false;
  double m = 1.0, coef = 1.0;
  if (bounds) {
    bool sign = false;
    if (lex.is(K::PLUS) || lex.is(K::MINUS)) {
      neg = lex.is(K::MINUS);
      sign = true;
      lex.next();
    }
    if (lex.isnumber()) {
      const double v = neg ? -number(lex) : number(lex);
      lex.next();
      // A number at the front may be a limit or a coefficient, and just the token behind it can
      // tell. "1 <= x + y" sets lo to 1, "4 >= x" sets up to 4, and "1 = x" sets both.
      if (lex.isrelation()) {
        if (!lex.is(K::GTEQ)) bounds->lo = v, bounds->logiven = prefixlo = true;
        if (!lex.is(K::LTEQ)) bounds->up = v, bounds->upgiven = prefixup = true;
        lex.next();
        neg = false;
      } else {
        // v already has its sign and neg is still set, so the sign is taken out again. For "-3 x",
        // v is -3, coef becomes 3, and AfterCoef forms -(3 * 1) = -3; without this step the term
        // would end up as +3.
        coef = neg ? -v : v;  // the sign is applied with the term
        state = AfterCoef;
      }
    } else if (sign) {
      state = Term;
    }
  }
  for (;;) {
    switch (state) {
      case TermStart:
        if (lex.isname() || lex.isnumber() || lex.is(K::PARLEFT)) {
          // The sign before a parenthesis is already in m, so it must not be applied again to the
          // first term inside. In "-(x + y)" m is -1 and both terms get -1. A sign right after the
          // parenthesis takes the Operator path and sets neg anew.
          neg = false;
          state = Term;
        } else {
          state = Operator;
        }
        break;
      case Term:
        if (lex.isnumber()) {
          coef = number(lex);
          lex.next();
          state = AfterCoef;
        } else if (lex.isname()) {
          coef = 1.0;
          state = AfterCoef;
        } else if (lex.is(K::PARLEFT)) {
          lex.next();
          m = neg ? -1.0 : 1.0;
          group = true;
          state = TermStart;
        } else {
          RAISE(SyntaxError);
        }
        break;
      case AfterCoef: {
        // Sign, coefficient and parenthesis factor meet here. In "2 (x - 3 y)" m is 2: x gets 1 *
        // 2 = 2 and y gets -(3 * 2) = -6. The same value goes into a linear term, a product, a
        // square or the constant.
        const double value = neg ? -(coef * m) : coef * m;
        if (lex.isname()) {
          const int64_t a = varindex(lex.text());
          lex.next();
          if (lex.is(K::MULTIPLY)) {
            lex.next();
            if (!lex.isname()) RAISE(SyntaxError);
            const int64_t b = varindex(lex.text());
            qi.push_back(a), qj.push_back(b), qv.push_back(value);
            lex.next();
          } else if (lex.is(K::HAT)) {
            lex.next();
            // A square is the one power accepted, and it is compared as text, so "x^2" passes
            // while "x^2.0" and "x^02" do not. It is stored as a product of the variable with
            // itself.
            if (!lex.is(K::Integer) || lex.text() != "2") RAISE(SyntaxError);
            qi.push_back(a), qj.push_back(a), qv.push_back(value);
            lex.next();
          } else {
            linsub.push_back(a), linval.push_back(value);
          }
        } else if (lex.is(K::PARLEFT)) {
          // In "3 (" the coefficient becomes the factor of the group, and no term is stored for
          // the number itself.
          lex.next();
          m = neg ? -coef : coef;
          group = true;
          state = TermStart;
          break;
        } else {
          if (!constant) RAISE(SyntaxError);
          *constant += value;
        }
        state = Operator;
        break;
      }
      case Operator:
        while (lex.is(K::PARRIGHT)) {
          if (!group) RAISE(SyntaxError);
          group = false;
          // Past the closing parenthesis the factor is neutral again, so in "2 (x) + y" the
          // coefficient of y is 1.
          m = 1.0;
          lex.next();
        }
        if (lex.is(K::PLUS) || lex.is(K::MINUS)) {
          neg = lex.is(K::MINUS);
          lex.next();
          state = Term;
        } else if (lex.isrelation()) {
          if (!bounds) RAISE(SyntaxError);
          const K rel = lex.kind();
          lex.next();
          bool vneg = false;
          if (lex.is(K::PLUS) || lex.is(K::MINUS)) {
            vneg = lex.is(K::MINUS);
            lex.next();
          }
          if (!lex.isnumber()) RAISE(SyntaxError);
          const double v = vneg ? -number(lex) : number(lex);
          // A relation behind the expression ends it. It may only supply a side that the front
          // left open: "1 <= x <= 4" gives lo 1 and up 4, whereas "1 <= x >= 2" and "1 <= x = 2"
          // are refused.
          if (rel == K::EQ) {
            if (prefixlo || prefixup) RAISE(SyntaxError);
            bounds->lo = bounds->up = v;
            bounds->logiven = bounds->upgiven = true;
          } else if (rel == K::GTEQ) {
            if (prefixlo) RAISE(SyntaxError);
            bounds->lo = v;
            bounds->logiven = true;
          } else {
            if (prefixup) RAISE(SyntaxError);
            bounds->up = v;
            bounds->upgiven = true;
          }
          lex.next();
          return;
        } else if (lex.is(K::ScopeClose) || lex.is(K::ScopeCloseParam)) {
          return;
        } else if (lex.is(K::End)) {
          if (group) RAISE(EOFError);
          return;
        } else {
          RAISE(SyntaxError);
        }
        break;
    }
  }
}

void OpfParsedProblem::readobjective(OpfLexer &lex) {
  readattributes(lex);
  // The sense is required and stands first without a key; one more plain value is the name of the
  // objective. The expression is then read without bounds, so a relation in the objective is a
  // syntax error.
  if (attrs.empty() || !attrs[0].key.empty()) RAISE(SyntaxError);
  const std::string_view sense = attrs[0].value;
  if (sameicase(sense, "min") || sameicase(sense, "minimize"))
    maximize = false;
  else if (sameicase(sense, "max") || sameicase(sense, "maximize"))
    maximize = true;
  else
    RAISE(SyntaxError);
  if (attrs.size() > 2 || (attrs.size() == 2 && !attrs[1].key.empty())) RAISE(SyntaxError);
  if (attrs.size() == 2) objname.assign(attrs[1].value);
  readexpression(lex, objsub, objval, qobji, qobjj, qobjv, &objconst, nullptr);
  if (!lex.isclose("objective")) RAISE(SyntaxError);
  lex.next();
}

void OpfParsedProblem::readconstraints(OpfLexer &lex) {
  lex.next();
  if (!lex.is(K::BRACKETRIGHT)) RAISE(SyntaxError);
  lex.next();
  while (lex.isstart("con")) {
    readattributes(lex);
    if (attrs.size() > 1 || (attrs.size() == 1 && !attrs[0].key.empty())) RAISE(SyntaxError);
    int64_t i;
    if (attrs.empty()) {
      i = conindex({});
    } else {
      const int64_t before = numcon();
      i = conindex(attrs[0].value);
      // conindex does not say whether the name was new, so the number of constraints before and
      // after tells it. An existing name must be refused: its terms would open a second row for
      // the same index and break the match of rows and constraints that commit asserts.
      if (numcon() == before) RAISE(DuplicateConstraintNameError);
    }
    double c = 0.0;
    Bounds b;
    readexpression(lex, rowsub, rowval, qconi, qconj, qconv, &c, &b);
    // One entry per constraint, also when it has no linear or no quadratic term. Row i then runs
    // from entry i to entry i + 1 in both arrays, which start with a 0.
    rowstart.push_back(static_cast<int64_t>(rowsub.size()));
    qconstart.push_back(static_cast<int64_t>(qconi.size()));
    const size_t k = static_cast<size_t>(i);
    // Constants within the expression move to the limits: "x + 3 <= 10" has c = 3 and is stored
    // with the upper limit 7. A side that was not written gets no flag and counts as infinite in
    // commit.
    if (b.logiven) conlo[k] = b.lo - c, conflags[k] |= LO_GIVEN;
    if (b.upgiven) conup[k] = b.up - c, conflags[k] |= UP_GIVEN;
    if (lex.isclose("con")) {
      lex.next();
    } else if (lex.is(K::ScopeCloseParam) && lex.text() == "con") {
      while (!lex.is(K::BRACKETRIGHT)) lex.next();
      lex.next();
    } else {
      RAISE(SyntaxError);
    }
  }
  if (!lex.isclose("constraints")) RAISE(SyntaxError);
  lex.next();
}

// ---------------------------------------------------------------- bounds and cones

void OpfParsedProblem::readbounds(OpfLexer &lex) {
  lex.next();
  if (!lex.is(K::BRACKETRIGHT)) RAISE(SyntaxError);
  lex.next();
  while (!lex.is(K::ScopeClose)) {
    // A bound may stand alone or be wrapped in its own tag; the wrapped form holds exactly one
    // statement. Cones are read in this section as well.
    if (lex.isstart("b")) {
      lex.next();
      if (!lex.is(K::BRACKETRIGHT)) RAISE(SyntaxError);
      lex.next();
      readbound(lex);
      if (!lex.isclose("b")) RAISE(SyntaxError);
      lex.next();
    } else if (lex.isstart("cone")) {
      readcone(lex);
    } else if (lex.is(K::ScopeCloseParam) || lex.is(K::End)) {
      RAISE(SyntaxError);
    } else {
      readbound(lex);
    }
  }
  if (!lex.isclose("bounds")) RAISE(SyntaxError);
  lex.next();
}

void OpfParsedProblem::readbound(OpfLexer &lex) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // The sides a statement gives: value and whether it is infinite.
  bool lo = false, up = false, loinf = false, upinf = false;
  double lov = 0.0, upv = 0.0;
  bool prefix = false;
  bool neg = false, sign = false;
  if (lex.is(K::PLUS) || lex.is(K::MINUS)) {
    neg = lex.is(K::MINUS);
    sign = true;
    lex.next();
  }
  // Only the bare lower-case word is infinity here. A quoted "inf" is a QString and so remains
  // usable as the name of a variable.
  const bool isinf = lex.is(K::Word) && lex.text() == "inf";
  if (lex.isnumber() || isinf) {
    const double v = isinf ? (neg ? -inf : inf) : (neg ? -number(lex) : number(lex));
    lex.next();
    if (!lex.isrelation()) RAISE(SyntaxError);
    if (isinf) {
      // Infinity is accepted just where it means no limit: "-inf <= x" and "inf >= x" pass, while
      // "inf <= x", "-inf >= x" and an equality with infinity are refused.
      if (lex.is(K::EQ) || (lex.is(K::GTEQ) && neg) || (lex.is(K::LTEQ) && !neg)) RAISE(SyntaxError);
    }
    if (!lex.is(K::GTEQ)) lo = true, lov = v, loinf = isinf;
    if (!lex.is(K::LTEQ)) up = true, upv = v, upinf = isinf;
    prefix = true;
    lex.next();
  } else if (sign) {
    // A sign before the target would flip the bound; it is refused.
    RAISE(SyntaxError);
  }
  bool star = false;
  names.clear();
  if (lex.is(K::MULTIPLY)) {
    star = true;
    lex.next();
  } else {
    readnamelist(lex, names);
  }
  if (lex.isrelation()) {
    const K rel = lex.kind();
    // The test covers one statement: "0 <= x >= 1" names the lower side twice and fails, and after
    // "0 = x" no second relation is possible. A later statement for the same variable is no
    // duplicate and simply replaces the side it gives.
    if ((rel != K::LTEQ && lo) || (rel != K::GTEQ && up)) RAISE(DuplicateBoundError);
    lex.next();
    bool vneg = false;
    if (lex.is(K::PLUS) || lex.is(K::MINUS)) {
      vneg = lex.is(K::MINUS);
      lex.next();
    }
    const bool vinf = lex.is(K::Word) && lex.text() == "inf";
    if (!lex.isnumber() && !vinf) RAISE(SyntaxError);
    if (vinf && (rel == K::EQ || (rel == K::GTEQ && !vneg) || (rel == K::LTEQ && vneg))) RAISE(SyntaxError);
    const double v = vinf ? (vneg ? -inf : inf) : (vneg ? -number(lex) : number(lex));
    if (rel != K::LTEQ) lo = true, lov = v, loinf = vinf;
    if (rel != K::GTEQ) up = true, upv = v, upinf = vinf;
    lex.next();
  } else if (lex.is(K::Word) && lex.text() == "free") {
    if (prefix) RAISE(SyntaxError);
    lo = up = loinf = upinf = true;
    lov = -inf, upv = inf;
    lex.next();
  }
  // Changes only the sides the statement gave, so "x >= 0" followed by "x <= 5" leaves the range
  // from 0 to 5. The infinite flag is cleared first and set again if the new limit is infinite;
  // otherwise a finite limit on a new variable would still be treated as missing.
  auto store = [&](size_t j) {
    uint8_t &f = varflags[j];
    if (lo) {
      varlo[j] = lov;
      f = static_cast<uint8_t>((f | LO_GIVEN) & ~LO_INF);
      if (loinf) f |= LO_INF;
    }
    if (up) {
      varup[j] = upv;
      f = static_cast<uint8_t>((f | UP_GIVEN) & ~UP_INF);
      if (upinf) f |= UP_INF;
    }
  };
  // A statement with names but no relation sets no limit, though the names have been entered as
  // variables by now.
  if (!lo && !up) return;
  if (star) {
    // The star reaches the variables known at this point of the file. One that is first mentioned
    // later stays free.
    for (size_t j = 0; j < varflags.size(); ++j) store(j);
  } else {
    for (int64_t j : names) store(static_cast<size_t>(j));
  }
}

void OpfParsedProblem::readcone(OpfLexer &lex) {
  readattributes(lex);
  if (attrs.empty()) RAISE(IncorrectNumberOfParametersError);
  if (!attrs[0].key.empty()) RAISE(SyntaxError);
  // The position in this table is the cone type passed on to the task, so the order must be that
  // of the KVR_CT_ constants. The names must match exactly, case included.
  static const char *const kTypes[] = {"quad", "rquad", "pexp", "dexp", "ppow", "dpow", "zero"};
  int32_t type = -1;
  for (int32_t t = 0; t < 7; ++t)
    if (attrs[0].value == kTypes[t]) type = t;
  if (type < 0) RAISE(UnknownConeTypeError);
  double par = 0.0;
  size_t next = 1;
  // Power cones take their parameter as the second value, which pushes the optional name to the
  // third place; for the other types the name is second.
  if (type == KVR_CT_PPOW || type == KVR_CT_DPOW) {
    if (attrs.size() < 2) RAISE(IncorrectNumberOfParametersError);
    const std::string_view v = attrs[1].value;
    if (ptf::parsedouble(conv, v.size(), v.data(), &par) == 0) RAISE(SyntaxError);
    next = 2;
  }
  KVR::ptf::roomforone(conenames);
  envstring name{envallocator<char>(env)};
  if (attrs.size() > next) name.assign(attrs[next].value);
  // The members, each in no cone before.
  auto member = [&] {
    if (!lex.isname()) RAISE(SyntaxError);
    const int64_t j = varindex(lex.text());
    // The reference is taken after varindex, since a new variable may move the array. The flag
    // stays set for the rest of the read, so a variable is refused both when it is repeated within
    // a cone and when it appears in another one.
    uint8_t &f = varflags[static_cast<size_t>(j)];
    if (f & IN_CONE) {
      KVR::opf::DuplicateConeEntryError e{};
      e.file = kSrc;
      e.srcline = __LINE__;
      e.line = lex.line();
      e.column = lex.column();
      e.variable = j;
      throw e;
    }
    f |= IN_CONE;
    conemem.push_back(j);
    lex.next();
  };
  member();
  while (lex.is(K::COMMA)) {
    lex.next();
    member();
  }
  if (lex.isclose("cone")) {
    lex.next();
  } else if (lex.is(K::ScopeCloseParam) && lex.text() == "cone") {
    while (!lex.is(K::BRACKETRIGHT)) lex.next();
    lex.next();
  } else {
    RAISE(SyntaxError);
  }
  conenames.push_back(std::move(name));
  // Closes the range of this cone: its members lie in conemem between the previous entry of
  // conestart and this one.
  conestart.push_back(static_cast<int64_t>(conemem.size()));
  conepar.push_back(par);
  conetype.push_back(type);
}

// ---------------------------------------------------------------- other sections

namespace {

// A status word of a solution entry, any case; -1 for none.
int32_t statuskey(std::string_view w) {
  // The position in the table is the value stored for an entry and handed to the task as its
  // status key, so the words must keep this order.
  static const char *const kWords[] = {"unk", "bas", "supbas", "low", "upr", "fix", "inf"};
  for (int32_t k = 0; k < 7; ++k)
    if (sameicase(w, kWords[k])) return k;
  return -1;
}

// A status by its name without prefix, any case; -1 for none.
int32_t statusname(std::string_view w, int32_t (*bare)(const char *, int32_t *)) {
  char buf[64];
  // The table lookup needs a terminated copy in upper case, and a name that does not fit cannot be
  // a known one. An unknown status is no error: it gives -1, and commit then leaves that status
  // alone.
  if (w.empty() || w.size() >= sizeof buf) return -1;
  for (size_t i = 0; i < w.size(); ++i) buf[i] = w[i] >= 'a' && w[i] <= 'z' ? static_cast<char>(w[i] - 32) : w[i];
  buf[w.size()] = '\0';
  int32_t v = -1;
  return bare(buf, &v) ? v : -1;
}

}  // namespace

void OpfParsedProblem::readsolutions(OpfLexer &lex) {
  lex.next();
  if (!lex.is(K::BRACKETRIGHT)) RAISE(IncorrectNumberOfParametersError);
  lex.next();
  for (;;) {
    if (lex.isclose("solutions")) {
      lex.next();
      return;
    }
    if (lex.is(K::ScopeClose) || lex.is(K::ScopeCloseParam)) RAISE(MismatchedTagError);
    if (!lex.isstart("solution")) RAISE(SyntaxError);
    readsolution(lex);
  }
}

// A solution value: a number, or inf or nan (the writer gives the values a
// solution holds, non-finite ones included).
double OpfParsedProblem::solutionvalue(const OpfLexer &lex, bool neg) const {
  // The sign is applied at the end, so a minus before inf gives negative infinity.
  double v;
  if (lex.isnumber())
    v = number(lex);
  else if (lex.is(K::Word) && sameicase(lex.text(), "inf"))
    v = std::numeric_limits<double>::infinity();
  else if (lex.is(K::Word) && sameicase(lex.text(), "nan"))
    v = std::numeric_limits<double>::quiet_NaN();
  else
    RAISE(SyntaxError);
  return neg ? -v : v;
}

void OpfParsedProblem::readsolution(OpfLexer &lex) {
  readattributes(lex);
  // The type, then the solution status and the problem status.
  // A third item only as the problem status.
  bool third = false;
  for (const OpfAttribute &a : attrs) third = third || sameicase(a.key, "prosta");
  // Two values are the limit unless one has the key prosta. After the type, a value with that key
  // is the problem status and any other one the solution status, whatever its key.
  if (attrs.empty() || attrs.size() > (third ? 3u : 2u)) RAISE(IncorrectNumberOfParametersError);
  const std::string_view t = attrs[0].value;
  int32_t type;
  if (sameicase(t, "interior") || sameicase(t, "itr"))
    type = KVR_SOL_ITR;
  else if (sameicase(t, "basic") || sameicase(t, "bas"))
    type = KVR_SOL_BAS;
  else if (sameicase(t, "integer") || sameicase(t, "int"))
    type = KVR_SOL_ITG;
  else
    RAISE(SyntaxError);
  int32_t solsta = -1, prosta = -1;
  for (size_t k = 1; k < attrs.size(); ++k) {
    if (sameicase(attrs[k].key, "prosta"))
      prosta = statusname(attrs[k].value, constnames_strtoprostabare);
    else
      solsta = statusname(attrs[k].value, constnames_strtosolstabare);
  }
  KVR::ptf::roomforone(solutions);
  solutions.emplace_back(env, type);
  const size_t at = solutions.size() - 1;
  solutions[at].solsta = solsta;
  solutions[at].prosta = prosta;
  for (;;) {
    OpfSolution &s = solutions[at];
    if (lex.isclose("solution")) {
      lex.next();
      return;
    }
    if (lex.is(K::ScopeClose) || lex.is(K::ScopeCloseParam)) RAISE(MismatchedTagError);
    const bool var = lex.isstart("var");
    if (!var && !lex.isstart("con")) RAISE(SyntaxError);
    readattributes(lex);
    if (attrs.size() != 1) RAISE(IncorrectNumberOfParametersError);
    int64_t index;
    if (var) {
      index = varindex(attrs[0].value);
    } else {
      // Only a constraint defined before can take a solution value.
      const auto f = cons.find(attrs[0].value);
      if (!f.flag) {
        KVR::opf::SyntaxError e{};
        e.file = kSrc;
        e.srcline = __LINE__;
        e.line = attrs[0].line;
        e.column = attrs[0].column;
        throw e;
      }
      index = f.index;
    }
    if (!lex.is(K::Word)) RAISE(SyntaxError);
    int32_t sk = 0;
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    const std::string_view w = lex.text();
    // Two notations are told apart by the first word. "sk=bas lvl=1" names its fields, in any
    // order and with the rest left at 0; otherwise the entry is a status word followed by plain
    // values in the fixed order level, lower dual, upper dual, and last sn or y. Either way v is
    // filled by that order.
    const bool keyword = w == "sk" || w == "lvl" || w == "sl" || w == "su" || w == "sn" || w == "y";
    if (keyword) {
      while (lex.is(K::Word)) {
        const std::string_view key = lex.text();
        int slot;
        if (sameicase(key, "sk"))
          slot = -1;
        else if (sameicase(key, "lvl"))
          slot = 0;
        else if (sameicase(key, "sl"))
          slot = 1;
        else if (sameicase(key, "su"))
          slot = 2;
        else if ((var && sameicase(key, "sn")) || (!var && sameicase(key, "y")))
          slot = 3;
        else
          RAISE(SyntaxError);
        lex.next();
        if (!lex.is(K::EQ)) RAISE(SyntaxError);
        lex.next();
        if (slot < 0) {
          if (!lex.is(K::Word)) RAISE(SyntaxError);
          sk = statuskey(lex.text());
          if (sk < 0) RAISE(SyntaxError);
        } else {
          bool neg = false;
          if (lex.is(K::PLUS) || lex.is(K::MINUS)) {
            neg = lex.is(K::MINUS);
            lex.next();
          }
          v[slot] = solutionvalue(lex, neg);
        }
        lex.next();
      }
    } else {
      sk = statuskey(w);
      if (sk < 0) RAISE(SyntaxError);
      lex.next();
      // In the plain notation an integer solution has the level alone, and anything but the end
      // tag behind it is reported as a dual value.
      const int count = type == KVR_SOL_ITG ? 1 : 4;
      for (int k = 0; k < count; ++k) {
        v[k] = solutionvalue(lex, false);
        lex.next();
      }
      if (type == KVR_SOL_ITG && !lex.is(K::ScopeClose) && !lex.is(K::ScopeCloseParam))
        RAISE(DualIntegerSolutionError);
    }
    if (!lex.is(K::ScopeClose) && !lex.is(K::ScopeCloseParam)) RAISE(SyntaxError);
    if (lex.text() != (var ? "var" : "con")) RAISE(MismatchedTagError);
    if (lex.is(K::ScopeCloseParam))
      while (!lex.is(K::BRACKETRIGHT)) lex.next();
    lex.next();
    if (var) {
      s.varidx.push_back(index);
      s.varsk.push_back(sk);
      // Four values are stored for each entry whatever the type or notation, so entry k starts at
      // 4 * k, and commit depends on that stride.
      s.varval.insert(s.varval.end(), v, v + 4);
    } else {
      s.conidx.push_back(index);
      s.consk.push_back(sk);
      s.conval.insert(s.conval.end(), v, v + 4);
    }
  }
}

void OpfParsedProblem::readinteger(OpfLexer &lex) {
  lex.next();
  if (!lex.is(K::BRACKETRIGHT)) RAISE(SyntaxError);
  lex.next();
  readnames(lex, integers);
  if (!lex.isclose("integer")) RAISE(SyntaxError);
  lex.next();
}

void OpfParsedProblem::readvariables(OpfLexer &lex) {
  readattributes(lex);
  // A later section of this kind replaces the order of an earlier one, but the names it listed
  // remain variables.
  declared.clear();
  readnames(lex, declared);
  if (!lex.isclose("variables")) RAISE(SyntaxError);
  lex.next();
}

void OpfParsedProblem::readproblemname(OpfLexer &lex) {
  lex.next();
  if (!lex.is(K::BRACKETRIGHT)) RAISE(SyntaxError);
  // The body is free text and not markup, so it is read in text mode; as markup, a name with
  // arbitrary characters would be split into tokens or refused.
  lex.next(Mode::Text);
  if (lex.is(K::Text)) {
    problemname.assign(lex.text());
    // A name written in quotes is stored without them.
    const std::string_view t = problemname;
    size_t a = 0, b = t.size();
    while (a < b && iswhite(t[a])) ++a;
    while (b > a && iswhite(t[b - 1])) --b;
    // Blanks around the quotes are dropped with them, while a name without quotes keeps its
    // blanks. The length test keeps a single quote character from counting as both ends. t is a
    // view of problemname, so the new string is built separately before it replaces the old one.
    if (b - a >= 2 && (t[a] == '"' || t[a] == '\'') && t[b - 1] == t[a])
      problemname = envstring(t.substr(a + 1, b - a - 2), problemname.get_allocator());
    lex.next();
  } else {
    problemname.clear();
  }
  if (!lex.isclose("problemname")) RAISE(SyntaxError);
  lex.next();
}

// Names and values alternate in one pool of terminated strings, with vendorstart marking where
// each begins. The pair "A" and "10" fills five bytes and gives the starts 0, 2, 5.
void OpfParsedProblem::putvendor(std::string_view text) {
  vendor.append(text);
  vendor.push_back('\0');
  vendorstart.push_back(static_cast<int64_t>(vendor.size()));
}

void OpfParsedProblem::readvendor(OpfLexer &lex) {
  const size_t depth = lex.depth();
  readattributes(lex);
  if (attrs.empty()) RAISE(SyntaxError);
  // The section of another vendor is skipped whole, whatever tags it has, as long as they are
  // matched. depth was taken before the parameters were read, because that call may already have
  // passed the end tag.
  if (!sameicase(attrs[0].value, "kovra")) return skipsection(lex, depth);
  while (lex.is(K::ScopeOpen)) {
    const size_t d = lex.depth();
    // Must be asked before readattributes, which moves on to the following tokens.
    const bool params = lex.isstart("parameters");
    readattributes(lex);
    if (params)
      readparameters(lex);
    else
      skipsection(lex, d);
  }
  if (!lex.isclose("vendor")) RAISE(SyntaxError);
  lex.next();
}

void OpfParsedProblem::readparameters(OpfLexer &lex) {
  while (!lex.isclose("parameters")) {
    if (!lex.isstart("p")) RAISE(SyntaxError);
    readattributes(lex);
    if (attrs.size() != 1) RAISE(SyntaxError);
    KVR::ptf::roomforone(vendorstart);
    putvendor(attrs[0].value);
    // The value: a word, string or number, a sign taken into a number.
    envstring value{envallocator<char>(env)};
    // The sign becomes part of the text: "- 5" is stored as "-5", and a plus is dropped. A sign is
    // accepted in front of a number only.
    if (lex.is(K::PLUS) || lex.is(K::MINUS)) {
      if (lex.is(K::MINUS)) value.push_back('-');
      lex.next();
      if (!lex.isnumber()) RAISE(SyntaxError);
    } else if (!lex.isname() && !lex.isnumber()) {
      RAISE(SyntaxError);
    }
    value.append(lex.text());
    lex.next();
    if (!lex.isclose("p")) RAISE(SyntaxError);
    lex.next();
    KVR::ptf::roomforone(vendorstart);
    putvendor(value);
  }
  lex.next();
}

void OpfParsedProblem::readsections(OpfLexer &lex) {
  lex.next(Mode::Markup);
  for (;;) {
    if (lex.is(K::End)) return;
    if (!lex.is(K::ScopeOpen)) {
      // Anything between sections is skipped as text until the next tag. Each section reader
      // leaves the token after its end tag current, so the loop does not read one itself in that
      // case.
      lex.next(Mode::Text);
      continue;
    }
    // A view of the current token, good for choosing the branch only; once a reader has moved on,
    // it no longer holds the name of the section.
    const std::string_view s = lex.text();
    if (s == "objective") {
      readobjective(lex);
    } else if (s == "constraints") {
      readconstraints(lex);
    } else if (s == "bounds") {
      readbounds(lex);
    } else if (s == "integer") {
      readinteger(lex);
    } else if (s == "variables") {
      readvariables(lex);
    } else if (s == "solutions") {
      readsolutions(lex);
    } else if (s == "problemname") {
      readproblemname(lex);
    } else if (s == "vendor") {
      readvendor(lex);
    } else if (s == "hints" || s == "branchpriorities") {
      // Taken while the tag is still open, as skipsection needs it. The loop then reads the tag's
      // parameters, whatever they are, up to the bracket.
      const size_t depth = lex.depth();
      while (!lex.is(K::BRACKETRIGHT) && !lex.is(K::End)) lex.next(Mode::Markup);
      skipsection(lex, depth);
    } else {
      RAISE(UnknownSectionError);
    }
  }
}

// ---------------------------------------------------------------- commit

namespace {

template <typename T>
using vec = KVR::ptf::envvector<T>;

void check(KVRrescode_enum r) {
  // Result codes of task calls become exceptions here, which failure hands back unchanged and
  // without a second report.
  if (r != KVR_RES_OK) throw r;
}

// A stable counting sort of the permutation perm by key(perm[k]) < buckets.
template <typename Key>
void countingsort(sysenv *env, vec<int64_t> &perm, int64_t buckets, Key key) {
  // Counts are kept one place to the right, so that after the running sum count[b] is the first
  // output slot of bucket b. For keys 1, 0, 1 and two buckets the counts become 0, 1, 3, and the
  // entries 0, 1, 2 come out as 1, 0, 2; the two with key 1 keep their order.
  vec<int64_t> count(static_cast<size_t>(buckets) + 1, 0, envallocator<int64_t>(env));
  for (int64_t p : perm) ++count[static_cast<size_t>(key(p)) + 1];
  for (size_t b = 1; b < count.size(); ++b) count[b] += count[b - 1];
  vec<int64_t> out(perm.size(), 0, count.get_allocator());
  for (int64_t p : perm) out[static_cast<size_t>(count[static_cast<size_t>(key(p))]++)] = p;
  perm.swap(out);
}

// The (string) parameters a file may not set, and those it sets: integer and
// double parameters by their exact names.
void applyparameter(kvrtaskt *task, const char *name, const char *value) {
  int32_t index = 0, found = 0, valid = 0;
  if (std::strncmp(name, "KVR_IPAR_", 9) == 0) {
    int32_t v = 0;
    // Symbolic values are written as full names.
    const char *text = std::strncmp(value, "KVR_", 4) == 0 ? value + 4 : value;
    // found means the parameter name is known, valid that its value could be read. A symbolic
    // value is tried without its prefix first and, if that is not accepted, once more as written.
    constnames_parseintparam(name + 9, text, &index, &v, &found, &valid);
    if (found && !valid && text != value) constnames_parseintparam(name + 9, value, &index, &v, &found, &valid);
    if (found) {
      if (index == KVR_IPAR_LOG_LOCAL_INFO) return;  // never set from a file
      if (!valid)
        rescode_report_err_param_value_str(kSrc, __LINE__, task, value, name);
      else
        KVR_putintparam(task, index, v);
      return;
    }
  } else if (std::strncmp(name, "KVR_DPAR_", 9) == 0) {
    double v = 0.0;
    constnames_parsedouparam(task->dtoa, name + 9, value, &index, &v, &found, &valid);
    if (found) {
      if (!valid)
        rescode_report_err_param_value_str(kSrc, __LINE__, task, value, name);
      else
        KVR_putdouparam(task, index, v);
      return;
    }
  }
  // A string parameter is never set from a file, whatever the spelling.
  char upper[KVR_MAX_STR_LEN];
  // The prefix and name are compared in upper case, so spelling a string parameter differently
  // does not turn it into an unknown name. Such a parameter is passed over without a message,
  // whereas a name that is found nowhere is reported at the end.
  size_t n = 0;
  for (; name[n] && n + 1 < sizeof upper; ++n)
    upper[n] = name[n] >= 'a' && name[n] <= 'z' ? static_cast<char>(name[n] - 32) : name[n];
  upper[n] = '\0';
  if (std::strncmp(upper, "KVR_SPAR_", 9) == 0) {
    constnames_findstrparam(upper + 9, &index, &found);
    if (found) return;
  }
  int32_t s = 0;
  if (KVR_isstrparname(task, name, &s) == KVR_RES_OK && s >= 0 && s < KOVRAPARAM_NUMSTR) return;
  rescode_report_err_param_name(kSrc, __LINE__, task, name);
}

}  // namespace

// Everything below is addressed from 0, so the task must hold no variables, constraints or cones
// yet. The steps have an order: sizes first, then names, objective, bounds, cones and rows, then
// parameters and solutions, with the statuses at the very end. A task call that fails in the
// middle ends the commit and leaves what was already put.
void OpfParsedProblem::commit(kvrtaskt *task, int64_t limit) const {
  const int64_t n = numvar(), m = numcon(), nc = numcone();
  const int64_t nqo = static_cast<int64_t>(qobji.size()), nqc = static_cast<int64_t>(qconi.size());
  {
    // These counts are later cast to 32 bits, so limit must not exceed what an int32_t can index.
    // The linear terms are not in the list, because the rows are passed with 64-bit pointers.
    const int64_t counts[] = {n, m, nc, nqo, nqc};
    const char *const what[] = {"variables", "constraints", "cones", "quadratic objective nonzeros",
                                "quadratic constraint nonzeros"};
    for (int k = 0; k < 5; ++k)
      if (counts[k] >= limit) throw rescode_report_err_opf_too_large(kSrc, __LINE__, task, what[k]);
  }
  // The record's rows must be the constraints, one each.
  sysenv_assert(env, kSrc, __LINE__, static_cast<int64_t>(rowstart.size()) == m + 1);
  sysenv_assert(env, kSrc, __LINE__, static_cast<int64_t>(qconstart.size()) == m + 1);
  const size_t N = static_cast<size_t>(n), M = static_cast<size_t>(m);

  // Variable order: the declared variables first, then the others in order.
  vec<int64_t> order{envallocator<int64_t>(env)};
  // order maps a position in the task to an index of the record, and pos is its inverse. With x,
  // y, z met in that order and "z x" declared, order is 2, 0, 1 and pos is 1, 2, 0. Each variable
  // index in the record must go through pos on its way to the task; constraints keep their
  // numbers.
  vec<int32_t> pos(N, 0, envallocator<int32_t>(env));
  {
    vec<uint8_t> seen(N, 0, envallocator<uint8_t>(env));
    order.reserve(N);
    for (int64_t v : declared)
      if (!seen[static_cast<size_t>(v)]) seen[static_cast<size_t>(v)] = 1, order.push_back(v);
    for (size_t v = 0; v < N; ++v)
      if (!seen[v]) order.push_back(static_cast<int64_t>(v));
    for (size_t p = 0; p < N; ++p) pos[static_cast<size_t>(order[p])] = static_cast<int32_t>(p);
  }

  check(KVR_puttaskname(task, problemname.c_str()));
  check(KVR_putobjname(task, objname.c_str()));
  check(KVR_appendvars(task, static_cast<int32_t>(n)));
  check(KVR_appendcons(task, static_cast<int32_t>(m)));
  for (size_t p = 0; p < N; ++p) {
    const char *name = vars.name(order[p]);
    if (*name) check(KVR_putvarname(task, static_cast<int32_t>(p), name));
  }
  for (size_t i = 0; i < M; ++i) {
    const char *name = cons.name(static_cast<int64_t>(i));
    if (*name) check(KVR_putconname(task, static_cast<int32_t>(i), name));
  }
  check(KVR_putobjsense(task, maximize ? KVR_OBJECTIVE_SENSE_MAXIMIZE : KVR_OBJECTIVE_SENSE_MINIMIZE));
  {
    vec<double> c(N, 0.0, envallocator<double>(env));
    // Adds instead of assigning, because a variable may occur several times in the objective: "x +
    // 2 x" gives 3.
    for (size_t k = 0; k < objsub.size(); ++k) c[static_cast<size_t>(pos[static_cast<size_t>(objsub[k])])] += objval[k];
    check(KVR_putcslice(task, 0, static_cast<int32_t>(n), c.data()));
    check(KVR_putcfix(task, objconst));
  }

  // Quadratic terms: (row, row, column) sorted by counting sorts, equal
  // entries merged, squares doubled (the task holds 0.5 x'Qx).
  auto lowerpair = [&](int64_t a, int64_t b, int32_t &r, int32_t &s) {
    // Puts the larger position first, so x*y and y*x fall on the same entry of the lower triangle
    // and can be merged. It compares task positions, not record indices, as the triangle is that
    // of the final order.
    const int32_t pa = pos[static_cast<size_t>(a)], pb = pos[static_cast<size_t>(b)];
    r = pa > pb ? pa : pb;
    s = pa > pb ? pb : pa;
  };
  if (nqo > 0) {
    vec<int32_t> r(static_cast<size_t>(nqo), 0, envallocator<int32_t>(env)), s(r);
    for (size_t k = 0; k < r.size(); ++k) lowerpair(qobji[k], qobjj[k], r[k], s[k]);
    vec<int64_t> perm(r.size(), 0, envallocator<int64_t>(env));
    for (size_t k = 0; k < perm.size(); ++k) perm[k] = static_cast<int64_t>(k);
    // The less significant key goes first: since the sort is stable, the pass by row keeps the
    // columns ordered within each row. Swapping the two passes would scatter equal entries, and
    // the merge below looks only at the previous one.
    countingsort(env, perm, n, [&](int64_t k) { return s[static_cast<size_t>(k)]; });
    countingsort(env, perm, n, [&](int64_t k) { return r[static_cast<size_t>(k)]; });
    vec<int32_t> qi{envallocator<int32_t>(env)}, qj(qi.get_allocator());
    vec<double> qv{envallocator<double>(env)};
    for (int64_t k : perm) {
      const size_t t = static_cast<size_t>(k);
      if (!qi.empty() && qi.back() == r[t] && qj.back() == s[t]) {
        qv.back() += qobjv[t];
      } else {
        qi.push_back(r[t]), qj.push_back(s[t]), qv.push_back(qobjv[t]);
      }
    }
    // An objective term 3 x^2 is passed as 6, as 0.5 * 6 gives 3 back. A product keeps its
    // coefficient, because the symmetric matrix counts it twice: 2 x*y is 0.5 * (2 + 2) x*y.
    for (size_t k = 0; k < qi.size(); ++k)
      if (qi[k] == qj[k]) qv[k] *= 2.0;
    check(KVR_putqobj(task, static_cast<int32_t>(qi.size()), qi.data(), qj.data(), qv.data()));
  }

  {
    // The flags decide the kind of bound, and the limits are compared only when both are finite: 1
    // and 1 give a fixed variable, 0 and 1 a range. A limit that is not a number also ends as
    // fixed.
    vec<int32_t> bk(N, 0, envallocator<int32_t>(env));
    vec<double> bl(N, 0.0, envallocator<double>(env)), bu(bl);
    for (size_t p = 0; p < N; ++p) {
      const size_t v = static_cast<size_t>(order[p]);
      const uint8_t f = varflags[v];
      const bool li = f & LO_INF, ui = f & UP_INF;
      bl[p] = varlo[v];
      bu[p] = varup[v];
      if (li && ui)
        bk[p] = KVR_BK_FR;
      else if (li)
        bk[p] = KVR_BK_UP;
      else if (ui)
        bk[p] = KVR_BK_LO;
      else
        bk[p] = bl[p] == bu[p] || std::isnan(bl[p]) || std::isnan(bu[p]) ? KVR_BK_FX : KVR_BK_RA;
    }
    check(KVR_putvarboundslice(task, 0, static_cast<int32_t>(n), bk.data(), bl.data(), bu.data()));
  }
  {
    vec<int32_t> bk(M, 0, envallocator<int32_t>(env));
    for (size_t i = 0; i < M; ++i) {
      const uint8_t f = conflags[i];
      const bool lg = f & LO_GIVEN, ug = f & UP_GIVEN;
      // Constraints have no infinite flags, so the sides that were written decide. An expression
      // without any relation becomes a free row.
      if (lg && ug)
        bk[i] = conlo[i] == conup[i] || std::isnan(conlo[i]) || std::isnan(conup[i]) ? KVR_BK_FX : KVR_BK_RA;
      else if (lg)
        bk[i] = KVR_BK_LO;
      else if (ug)
        bk[i] = KVR_BK_UP;
      else
        bk[i] = KVR_BK_FR;
    }
    check(KVR_putconboundslice(task, 0, static_cast<int32_t>(m), bk.data(), conlo.data(), conup.data()));
  }

  {
    vec<int32_t> mem{envallocator<int32_t>(env)};
    for (int64_t k = 0; k < nc; ++k) {
      const size_t b = static_cast<size_t>(conestart[static_cast<size_t>(k)]),
                   e = static_cast<size_t>(conestart[static_cast<size_t>(k) + 1]);
      mem.clear();
      // Members are translated to task positions but keep the order of the file, in which they
      // have different roles for most cone types.
      for (size_t t = b; t < e; ++t) mem.push_back(pos[static_cast<size_t>(conemem[t])]);
      check(KVR_appendcone(task, conetype[static_cast<size_t>(k)], conepar[static_cast<size_t>(k)],
                           static_cast<int32_t>(mem.size()), mem.data()));
      if (!conenames[static_cast<size_t>(k)].empty())
        check(KVR_putconename(task, static_cast<int32_t>(k), conenames[static_cast<size_t>(k)].c_str()));
    }
  }

  if (!rowsub.empty()) {
    // Each row holds each variable once, in order of first occurrence, with
    // the sum of its coefficients.
    vec<double> dense(N, 0.0, envallocator<double>(env));
    vec<uint8_t> seen(N, 0, envallocator<uint8_t>(env));
    vec<int64_t> list{envallocator<int64_t>(env)}, ptrb(M + 1, 0, list.get_allocator());
    vec<int32_t> sub{envallocator<int32_t>(env)};
    vec<double> val(dense.get_allocator());
    sub.reserve(rowsub.size());
    val.reserve(rowsub.size());
    for (size_t i = 0; i < M; ++i) {
      list.clear();
      for (size_t t = static_cast<size_t>(rowstart[i]); t < static_cast<size_t>(rowstart[i + 1]); ++t) {
        const size_t v = static_cast<size_t>(rowsub[t]);
        // Membership is tracked by seen and not by a nonzero sum, so terms that cancel, as in "x -
        // x", still leave one entry with the value 0 and a variable is not listed twice.
        if (!seen[v]) seen[v] = 1, list.push_back(rowsub[t]);
        dense[v] += rowval[t];
      }
      for (int64_t v : list) {
        sub.push_back(pos[static_cast<size_t>(v)]);
        val.push_back(dense[static_cast<size_t>(v)]);
        // Only the entries this row touched are reset, which keeps the cost in line with the
        // number of terms and not with rows times variables. The next row relies on finding both
        // arrays at zero.
        dense[static_cast<size_t>(v)] = 0.0;
        seen[static_cast<size_t>(v)] = 0;
      }
      ptrb[i + 1] = static_cast<int64_t>(sub.size());
    }
    // One array serves as starts and ends, since each row begins where the one before it stops.
    check(KVR_putarowslice64(task, 0, static_cast<int32_t>(m), ptrb.data(), ptrb.data() + 1, sub.data(),
                             val.data()));
  }

  if (nqc > 0) {
    vec<int32_t> kk(static_cast<size_t>(nqc), 0, envallocator<int32_t>(env)), r(kk), s(kk);
    for (size_t i = 0; i < M; ++i)
      for (size_t t = static_cast<size_t>(qconstart[i]); t < static_cast<size_t>(qconstart[i + 1]); ++t) {
        kk[t] = static_cast<int32_t>(i);
        lowerpair(qconi[t], qconj[t], r[t], s[t]);
      }
    vec<int64_t> perm(kk.size(), 0, envallocator<int64_t>(env));
    for (size_t k = 0; k < perm.size(); ++k) perm[k] = static_cast<int64_t>(k);
    // Three stable passes from the least to the most significant key leave the entries ordered by
    // constraint, then row, then column, so equal ones are neighbours for the merge.
    countingsort(env, perm, n, [&](int64_t k) { return s[static_cast<size_t>(k)]; });
    countingsort(env, perm, n, [&](int64_t k) { return r[static_cast<size_t>(k)]; });
    countingsort(env, perm, m, [&](int64_t k) { return kk[static_cast<size_t>(k)]; });
    vec<int32_t> qk{envallocator<int32_t>(env)}, qi(qk.get_allocator()), qj(qk.get_allocator());
    vec<double> qv{envallocator<double>(env)};
    for (int64_t k : perm) {
      const size_t t = static_cast<size_t>(k);
      // Here the doubling of squares happens before the merge, not after it as in the objective;
      // the sums are the same either way.
      const double v = r[t] == s[t] ? 2.0 * qconv[t] : qconv[t];
      if (!qk.empty() && qk.back() == kk[t] && qi.back() == r[t] && qj.back() == s[t]) {
        qv.back() += v;
      } else {
        qk.push_back(kk[t]), qi.push_back(r[t]), qj.push_back(s[t]), qv.push_back(v);
      }
    }
    check(KVR_putqcon(task, static_cast<int32_t>(qk.size()), qk.data(), qi.data(), qj.data(), qv.data()));
  }

  // Steps over name and value pairs. The starts have one entry more than there are strings, so
  // three of them make one pair and a single one makes none.
  for (size_t k = 0; k + 2 < vendorstart.size(); k += 2)
    applyparameter(task, vendor.c_str() + vendorstart[k], vendor.c_str() + vendorstart[k + 1]);

  // The last solution of each type, the one the task keeps.
  size_t last[3] = {SIZE_MAX, SIZE_MAX, SIZE_MAX};
  for (size_t at = 0; at < solutions.size(); ++at) last[solutions[at].type] = at;
  if (!solutions.empty()) {
    vec<int32_t> skx(N, 0, envallocator<int32_t>(env)), skc(M, 0, skx.get_allocator());
    vec<double> xx(N, 0.0, envallocator<double>(env)), slx(xx), sux(xx), snx(xx);
    vec<double> xc(M, 0.0, xx.get_allocator()), slc(xc), suc(xc), y(xc);
    for (size_t at = 0; at < solutions.size(); ++at) {
      const OpfSolution &sol = solutions[at];
      // A later solution of the same type replaces this one whole.
      if (last[sol.type] != at) continue;
      // The arrays are shared by all solutions, so values of the previous one must be cleared. A
      // variable or constraint that the solution does not mention is passed with the status 0 and
      // zero values.
      std::fill(skx.begin(), skx.end(), 0);
      std::fill(skc.begin(), skc.end(), 0);
      for (vec<double> *a : {&xx, &slx, &sux, &snx, &xc, &slc, &suc, &y}) std::fill(a->begin(), a->end(), 0.0);
      for (size_t k = 0; k < sol.varidx.size(); ++k) {
        const size_t j = static_cast<size_t>(pos[static_cast<size_t>(sol.varidx[k])]);
        skx[j] = sol.varsk[k];
        xx[j] = sol.varval[4 * k], slx[j] = sol.varval[4 * k + 1];
        sux[j] = sol.varval[4 * k + 2], snx[j] = sol.varval[4 * k + 3];
      }
      for (size_t k = 0; k < sol.conidx.size(); ++k) {
        const size_t i = static_cast<size_t>(sol.conidx[k]);
        skc[i] = sol.consk[k];
        xc[i] = sol.conval[4 * k], slc[i] = sol.conval[4 * k + 1];
        suc[i] = sol.conval[4 * k + 2], y[i] = sol.conval[4 * k + 3];
      }
      const int32_t which = sol.type;
      // Defined also when the task has no variable and no constraint.
      check(kovrasol_alloc(task, which));
      check(KVR_putskx(task, which, skx.data()));
      check(KVR_putskc(task, which, skc.data()));
      check(KVR_putxx(task, which, xx.data()));
      check(KVR_putxc(task, which, xc.data()));
      // An integer solution has no duals in the task. Duals that were given for one by field name
      // have been read, but are not passed on.
      if (which != KVR_SOL_ITG) {
        check(KVR_putslx(task, which, slx.data()));
        check(KVR_putsux(task, which, sux.data()));
        // Only the interior solution keeps conic duals.
        if (nc > 0 && which == KVR_SOL_ITR) check(KVR_putsnx(task, which, snx.data()));
        check(KVR_putslc(task, which, slc.data()));
        check(KVR_putsuc(task, which, suc.data()));
        check(KVR_puty(task, which, y.data()));
      }
    }
  }

  for (int64_t v : integers) check(KVR_putvartype(task, pos[static_cast<size_t>(v)], KVR_VAR_TYPE_INT));
  // Last: a change of the problem resets the statuses of the solutions.
  for (size_t at : last) {
    if (at == SIZE_MAX) continue;
    const OpfSolution &sol = solutions[at];
    // A status of -1 was absent or not recognised, and the one in the task is left as it is.
    if (sol.solsta >= 0) kovrasol_putsolsta(task, sol.type, sol.solsta);
    if (sol.prosta >= 0) kovrasol_putprosta(task, sol.type, sol.prosta);
  }
}

// ---------------------------------------------------------------- entry points

void kovraropf_readsections(kvrtaskt *task, KVR::IO::BufferedReader *reader, int64_t limit) {
  OpfLexer lex(reader, task->sys);
  dtoaenv *conv = dtoaenv_create(task->sys);
  if (!conv) throw std::bad_alloc();
  // Destroys the converter also when parsing or commit throws. It is declared before the record,
  // which holds the same converter, so the record goes first.
  struct release {
    dtoaenv *&conv;
    ~release() { dtoaenv_destroy(&conv); }
  } converter{conv};
  OpfParsedProblem record(task->sys, conv);
  // The two steps stay apart on purpose of the data flow: the order of variables is settled only
  // by the whole file, so nothing can be put into the task while sections are still coming.
  record.readsections(lex);
  record.commit(task, limit);
}

namespace {

// The code of a failed read, reported unless a task call has reported it.
KVRrescode_enum failure(kvrtaskt *task) {
  namespace opf = KVR::opf;
  // Rethrows the exception being handled to find its type, so this may be called only from within
  // a catch block; elsewhere the bare throw would end the program. Position errors keep the source
  // place where they were raised, and a premature end is reported without line and column.
  try {
    throw;
  } catch (const std::bad_alloc &) {
    return rescode_report_err_space(kSrc, __LINE__, task);
  } catch (KVRrescode_enum code) {
    return code;
  }
#define OPF_FAILURE(E, member)                                                                  \
  catch (const opf::E &e) {                                                                     \
    return rescode_report_##member(e.file, e.srcline, task, clamp(e.line), clamp(e.column));    \
  }
  OPF_FAILURE(SyntaxError, err_opf_syntax)
  OPF_FAILURE(MismatchedTagError, err_opf_mismatched_tag)
  OPF_FAILURE(DuplicateBoundError, err_opf_duplicate_bound)
  OPF_FAILURE(DuplicateConstraintNameError, err_opf_duplicate_constraint_name)
  OPF_FAILURE(UnknownConeTypeError, err_opf_invalid_cone_type)
  OPF_FAILURE(IncorrectNumberOfParametersError, err_opf_incorrect_tag_param)
  OPF_FAILURE(UnknownSectionError, err_opf_invalid_tag)
  OPF_FAILURE(DuplicateConeEntryError, err_opf_duplicate_cone_entry)
  OPF_FAILURE(DualIntegerSolutionError, err_opf_dual_integer_solution)
#undef OPF_FAILURE
  catch (const opf::EOFError &e) {
    return rescode_report_err_opf_premature_eof(e.file, e.srcline, task);
  } catch (...) {
    return rescode_report_err_unknown(kSrc, __LINE__, task);
  }
}

}  // namespace

// Does not clear the task; a caller must pass one without data. No exception leaves this function.
KVRrescode_enum kovraropf_read(kvrtaskt *task, KVR::IO::BufferedReader *reader) {
  try {
    kovraropf_readsections(task, reader);
    return KVR_RES_OK;
  } catch (...) {
    return failure(task);
  }
}

KVRrescode_enum kovraropf_readstream(kvrtaskt *task, KVR::IO::AbstractReader *source) {
  try {
    // Built inside the try block because setting up the buffer may itself throw. Errors of the
    // read proper have already become a code in kovraropf_read.
    KVR::IO::BufferedReader buffered(source, 32768);
    return kovraropf_read(task, &buffered);
  } catch (...) {
    return failure(task);
  }
}

KVRrescode_enum KVR_readopfstring(kvrtask_t task, const char *text) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  try {
    // A null text is read like an empty one, which gives a model without variables and constraints
    // and not an error. The task is checked before the try block, since failure needs one to
    // report to.
    KVR::IO::StringReader source(text ? std::string_view(text) : std::string_view(), task->sys);
    KVR::IO::BufferedReader buffered(&source, 32768);
    // The old data goes before the text is parsed, so after a syntax error the task is empty and
    // does not hold its former model.
    kovradat_cleardata(task);
    return kovraropf_read(task, &buffered);
  } catch (...) {
    return failure(task);
  }
}
