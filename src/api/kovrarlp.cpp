/*
 * Reads a model in LP text form into a task: bytes become tokens in the Lexer, and the Parser
 * turns tokens into task calls section by section. The two share one current token, lex->tok,
 * which each next() overwrites. Parser methods start with that token already loaded and stop on
 * the first one they don't use. Section order is fixed: objective, constraints, bounds, integer
 * lists, end, because later steps rely on variables and bounds set earlier. Failures travel as
 * exceptions up to runguarded, which turns them into result codes; what was already written to the
 * task stays there.
 */
#include "api/kovrarlp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "api/kovra.h"
#include "api/kovradat.h"
#include "api/kovranam.h"
#include "api/kovrarptf.h"
#include "api/rescode.h"
#include "cpub/dtoaenv.h"
#include "cpub/gio.h"

static const char *const kSrc = "src/api/kovrarlp";

namespace KVR::lp {

namespace {

bool isspacebyte(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isdigitbyte(int c) { return c >= '0' && c <= '9'; }

struct Keyword {
  const char *text;
  TokenKind kind;
};
// Compared in this order, as whole words.
const Keyword kKeywords[] = {
    {"inf", TOKEN_KW_INFINITY},      {"infinity", TOKEN_KW_INFINITY},
    {"max", TOKEN_KW_MAXIMIZE},      {"maximize", TOKEN_KW_MAXIMIZE},
    {"maximum", TOKEN_KW_MAXIMIZE},  {"min", TOKEN_KW_MINIMIZE},
    {"minimize", TOKEN_KW_MINIMIZE}, {"minimum", TOKEN_KW_MINIMIZE},
    {"bound", TOKEN_KW_BOUNDS},      {"bounds", TOKEN_KW_BOUNDS},
    {"bin", TOKEN_KW_BINARY},        {"binary", TOKEN_KW_BINARY},
    {"binaries", TOKEN_KW_BINARY},   {"integer", TOKEN_KW_BINARY},
    {"integers", TOKEN_KW_BINARY},   {"gen", TOKEN_KW_GENERAL},
    {"general", TOKEN_KW_GENERAL},   {"generals", TOKEN_KW_GENERAL},
    {"end", TOKEN_KW_END},           {"st", TOKEN_KW_SUCHTHAT},
    {"s.t.", TOKEN_KW_SUCHTHAT},
};

// Only a is folded to lower case, and only for ASCII letters, so b must be given in lower case.
// Lengths are compared first, so a prefix such as "bin" doesn't match "binary".
bool sameword(const std::string &a, const char *b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

// Tests the first byte of an unquoted name. The range check also keeps 0 away from strchr, which
// would find the string's terminator and report a match.
bool namebegin(int c) {
  if (c < 33 || c > 126 || isdigitbyte(c)) return false;
  return std::strchr("\".)*+-/:<=>[\\]^", c) == nullptr;
}

// Looser than namebegin: digits, dots, brackets, quotes, parentheses and slashes may follow the
// first byte. So x[1] is one name, and s.t. can be read as one word and found in the keyword
// table.
bool namecontinue(int c) {
  if (c < 33 || c > 126) return false;
  return std::strchr("*+-:<=>\\^", c) == nullptr;
}

// A word that matches no keyword is a plain name. Quoted text never comes through here, so a
// variable called max can be written in quotes.
TokenKind keywordkind(const std::string &text) {
  for (const Keyword &k : kKeywords)
    if (sameword(text, k.text)) return k.kind;
  return TOKEN_STRING;
}

// Fetches one byte together with its own position. The counters move on afterwards, so a newline
// still belongs to the line it ends. 255 stands for the end of input, which means a byte of that
// value in the data also ends it; atend then stops further reads from input.
Lexer::Byte Lexer::take() {
  Byte b{255, line, column};
  if (!atend) {
    int c = input->getc();
    if (c < 0 || c == 255) {
      atend = true;
    } else {
      b.c = c;
    }
  }
  if (b.c == '\n') {
    ++line;
    column = 0;
  } else {
    ++column;
  }
  return b;
}

// Looks at the next byte without using it up. The reference points into stack and is no longer
// valid once a byte is consumed or pushed, so callers that need it longer copy it.
const Lexer::Byte &Lexer::peek() {
  if (stack.empty()) stack.push_back(take());
  return stack.back();
}

// With an empty stack the byte is dropped straight from the input; otherwise the pushed-back byte
// on top goes first.
void Lexer::consume() {
  if (stack.empty())
    take();
  else
    stack.pop_back();
}

// Reports the position of the next unread byte, not the start of the current token. The lexer
// holds no task to report to, so it throws SyntaxError and runguarded does the reporting.
void Lexer::fail(int srcline) {
  const Byte &b = peek();
  throw SyntaxError{b.line, b.column, kSrc, srcline};
}

void Lexer::skipline() {
  while (peek().c != '\n' && peek().c != 255) consume();
  if (peek().c == '\n') consume();
}

// Appends to tok.text, which next() has cleared. Only a plain run of digits gives TOKEN_INTEGER: 2
// is an integer, while 2. and 2e0 are floats. The parser depends on this where it demands an exact
// 2.
void Lexer::readnumber() {
  bool integer = true;
  while (isdigitbyte(peek().c)) {
    tok.text.push_back(static_cast<char>(peek().c));
    consume();
  }
  if (peek().c == '.') {
    integer = false;
    tok.text.push_back('.');
    consume();
  }
  if (!integer || tok.text == ".") {
    integer = false;
    while (isdigitbyte(peek().c)) {
      tok.text.push_back(static_cast<char>(peek().c));
      consume();
    }
  }
  if (peek().c == 'e' || peek().c == 'E') {
    tok.text.push_back(static_cast<char>(peek().c));
    consume();
    if (peek().c == '+' || peek().c == '-') {
      tok.text.push_back(static_cast<char>(peek().c));
      consume();
    }
    // An e right after a number is always taken as an exponent, so 3e5 is one number, but 3exp
    // fails here instead of giving 3 and a name. A blank between them avoids that.
    if (!isdigitbyte(peek().c)) fail(__LINE__);
    while (isdigitbyte(peek().c)) {
      tok.text.push_back(static_cast<char>(peek().c));
      consume();
    }
    integer = false;
  }
  tok.kind = integer ? TOKEN_INTEGER : TOKEN_FLOAT;
}

void Lexer::readname() {
  while (namecontinue(peek().c)) {
    tok.text.push_back(static_cast<char>(peek().c));
    consume();
  }
  tok.kind = keywordkind(tok.text);
  if (tok.kind != TOKEN_STRING) return;
  if (sameword(tok.text, "subj") || sameword(tok.text, "subject")) {
    // "subject to": exactly one blank, the word to, then white space.
    std::vector<Byte> kept;
    // Reads ahead and remembers each byte in kept, so the lookahead can be undone. It pops the
    // stack itself because peek and consume would lose the byte's line and column.
    auto keep = [&]() -> int {
      Byte b = stack.empty() ? take() : stack.back();
      if (!stack.empty()) stack.pop_back();
      if (b.c == 255) {
        stack.push_back(b);  // the end of the input is never kept
        return 255;
      }
      kept.push_back(b);
      return b.c;
    };
    int c = keep();
    if (c == ' ') {
      c = keep();
      if (c == 't' || c == 'T') {
        c = keep();
        if (c == 'o' || c == 'O') {
          c = keep();
          if (isspacebyte(c)) {
            tok.kind = TOKEN_KW_SUCHTHAT;
            return;
          }
        }
      }
    }
    // The phrase didn't match, so the bytes go back last one first; the stack then yields them in
    // their original order. A stored end marker lies beneath them and is still met last. The word
    // itself stays an ordinary name.
    for (size_t k = kept.size(); k-- > 0;) stack.push_back(kept[k]);
  }
}

Token Lexer::next() {
  for (;;) {
    // White space and comments are skipped in turn. A comment runs from a backslash to the line's
    // end; its newline is left for the white space branch on the next pass.
    int c = peek().c;
    if (isspacebyte(c)) {
      consume();
    } else if (c == '\\') {
      while (peek().c != '\n' && peek().c != 255) consume();
    } else {
      break;
    }
  }
  // A copy is needed, since consuming the byte removes the stack entry that peek() refers to. It
  // also gives the token its starting position.
  const Byte first = peek();
  tok.line = first.line;
  tok.column = first.column;
  tok.text.clear();
  const int c = first.c;
  auto single = [&](TokenKind kind) {
    tok.text.push_back(static_cast<char>(c));
    consume();
    tok.kind = kind;
  };
  bool labelled = false;
  // Running out of input is an error, not a token, so a text must reach its end keyword before the
  // bytes run out.
  if (c == 255) fail(__LINE__);
  if (c == '"') {
    consume();
    while (peek().c != '"' && peek().c != 255) {
      tok.text.push_back(static_cast<char>(peek().c));
      consume();
    }
    if (peek().c == '"') consume();
    // The text between the quotes is taken as it stands, with no escapes and no keyword check.
    tok.kind = TOKEN_QSTRING;
    labelled = true;
  } else if (c == '+') {
    single(TOKEN_PLUS);
  } else if (c == '*') {
    single(TOKEN_ASTERISK);
  } else if (c == '^') {
    single(TOKEN_HAT);
  } else if (c == '/') {
    single(TOKEN_DIVIDE);
  } else if (c == '[') {
    single(TOKEN_LBRACKET);
  } else if (c == ']') {
    single(TOKEN_RBRACKET);
  } else if (c == ':') {
    single(TOKEN_COLON);
  } else if (c == '-') {
    single(TOKEN_MINUS);
    if (peek().c == '>') single(TOKEN_IMPLIES);
    // The second single() call consumes the > but appends the first byte again, leaving two minus
    // signs, so the text is set outright.
    if (tok.kind == TOKEN_IMPLIES) tok.text = "->";
  } else if (c == '<' || c == '>') {
    const TokenKind kind = c == '<' ? TOKEN_LEQ : TOKEN_GEQ;
    single(kind);
    if (peek().c == '=') {
      tok.text.push_back('=');
      consume();
    }
  } else if (c == '=') {
    single(TOKEN_EQ);
    const int d = peek().c;
    if (d == '<' || d == '>') {
      tok.text.push_back(static_cast<char>(d));
      consume();
      // Strict and non-strict forms share one kind: <, <= and =< all become TOKEN_LEQ, and >, >=
      // and => all become TOKEN_GEQ.
      tok.kind = d == '<' ? TOKEN_LEQ : TOKEN_GEQ;
    }
  } else if (isdigitbyte(c) || c == '.') {
    readnumber();
  } else if (namebegin(c)) {
    readname();
    labelled = tok.kind == TOKEN_STRING;
  } else {
    fail(__LINE__);
  }
  // A label needs its colon directly after the name: c1: is one label token, while c1 followed by
  // a blank and a colon gives a name and TOKEN_COLON. A double colon marks a ranged constraint.
  // Keywords are never labels.
  if (labelled && peek().c == ':') {
    consume();
    tok.kind = TOKEN_LABEL;
    if (peek().c == ':') {
      consume();
      tok.kind = TOKEN_DCLABEL;
    }
  }
  return tok;
}

}  // namespace KVR::lp

namespace {

using KVR::lp::Token;
using KVR::lp::TokenKind;
using namespace KVR::lp;

constexpr double kInf = std::numeric_limits<double>::infinity();

// One parsed expression before merging. vars and vals run in parallel and may repeat a variable;
// qi, qj and qv hold quadratic triplets with qi >= qj. hasconstant tells a written 0 from no
// constant at all, which the indicator test needs.
struct Expression {
  std::vector<int32_t> vars;
  std::vector<double> vals;
  std::vector<int32_t> qi, qj;
  std::vector<double> qv;
  double constant = 0.0;
  bool hasconstant = false;
  bool hasblock = false;
  void clear() {
    vars.clear();
    vals.clear();
    qi.clear();
    qj.clear();
    qv.clear();
    constant = 0.0;
    hasconstant = false;
    hasblock = false;
  }
};

// Holds the task, lexer and number converter by plain pointer without owning them, so they must
// outlive the parser. merge and mergeq leave their results in member vectors, which stay valid
// only until the next call.
class Parser {
 public:
  Parser(kvrtaskt *task, Lexer *lex, dtoaenv *conv) : task(task), lex(lex), conv(conv) {}
  void parse();

 private:
  const Token &next() {
    lex->next();
    return lex->tok;
  }
  const Token &cur() const { return lex->tok; }
  TokenKind kind() const { return lex->tok.kind; }
  static bool isname(TokenKind k) { return k == TOKEN_STRING || k == TOKEN_QSTRING; }
  static bool isnumber(TokenKind k) { return k == TOKEN_INTEGER || k == TOKEN_FLOAT; }
  static bool issign(TokenKind k) { return k == TOKEN_PLUS || k == TOKEN_MINUS; }

  [[noreturn]] void syntax(uint64_t line, uint64_t column) {
    throw rescode_report_err_lp_file_format(kSrc, __LINE__, task, line, column);
  }
  [[noreturn]] void syntax(const Token &t) { syntax(t.line, t.column); }
  // Turns a failing result code into an exception, so parsing stops at the first failed task call.
  void call(KVRrescode_enum r) {
    if (r != KVR_RES_OK) throw r;
  }
  double number(const Token &t) {
    double v = 0.0;
    ptf::parsedouble(conv, t.text.size(), t.text.data(), &v);
    return v;
  }
  int32_t variable(const std::string &name);
  void readexpression(bool noblock, Expression &e);
  void readblock(bool noblock, bool sign, Expression &e);
  void readboundvalue(double *value, bool *infinite);
  double readnumber();
  void merge(const Expression &e);
  void mergeq(const Expression &e);
  void readconstraints();
  void readindicator(double value, const std::string &name);
  void readbounds();
  void readintegers();

  kvrtaskt *task;
  Lexer *lex;
  dtoaenv *conv;
  // Mirrors the task's variable count. It is loaded once in parse() and grows only in variable(),
  // where it also serves as the index of the next new variable.
  int32_t numvar = 0;
  Expression expr, implied;
  // merge results and scratch
  std::vector<double> acc;
  // Tells whether a variable is already in subs. acc alone can't, because terms may cancel: in x -
  // x + x the sum is 0 when the third term comes, and x would be listed twice.
  std::vector<char> touched;
  std::vector<int32_t> subs;
  std::vector<double> vals;
  std::vector<int32_t> qrows, qcols;
  std::vector<double> qvals;
  std::vector<int64_t> count;
  std::vector<int32_t> perm1, perm2;
  // Variables used as indicator conditions. They can be checked only after the integer sections,
  // which come later in the text.
  std::vector<int32_t> indicators;
  std::vector<char> intbit;
};

// Looks a name up and creates the variable on first use, so indices follow the order in which
// names first appear in the text.
int32_t Parser::variable(const std::string &name) {
  int32_t asgn = 0, index = -1;
  call(KVR_getvarnameindex(task, name.c_str(), &asgn, &index));
  if (asgn) return index;
  call(KVR_appendvars(task, 1));
  call(KVR_putvarname(task, numvar, name.c_str()));
  return numvar++;
}

// Reads signed terms until one is not followed by a sign, and leaves that token current. An
// expression may be empty, which leaves e cleared. With noblock set, a quadratic block is a syntax
// error.
void Parser::readexpression(bool noblock, Expression &e) {
  e.clear();
  bool s = false;
  if (issign(kind())) {
    s = kind() == TOKEN_MINUS;
    next();
  } else if (kind() != TOKEN_LBRACKET && !isname(kind()) && !isnumber(kind())) {
    return;
  }
  for (;;) {
    if (isnumber(kind())) {
      const double v = number(cur());
      next();
      if (isname(kind())) {
        // The variable is created even when its coefficient is 0; only the term is dropped. So 0 x
        // still declares x.
        const int32_t j = variable(cur().text);
        if (v != 0.0) {
          e.vars.push_back(j);
          e.vals.push_back(s ? -v : v);
        }
        next();
      } else {
        // A number with no name after it is a constant, and several constants add up.
        e.constant += s ? -v : v;
        e.hasconstant = true;
      }
    } else if (kind() == TOKEN_LBRACKET) {
      readblock(noblock, s, e);
    } else if (isname(kind())) {
      const int32_t j = variable(cur().text);
      e.vars.push_back(j);
      e.vals.push_back(s ? -1.0 : 1.0);
      next();
    } else {
      syntax(cur());
    }
    if (!issign(kind())) return;
    s = kind() == TOKEN_MINUS;
    next();
    // Between terms a second sign may follow the first, and the two multiply: x - - y adds y. The
    // start of an expression takes only one sign.
    if (issign(kind())) {
      s = s != (kind() == TOKEN_MINUS);
      next();
    }
  }
}

// Reads a bracketed quadratic part, with s as the sign written in front of it. Entries are stored
// as the lower triangle of Q in ½xᵀQx. One block per expression is allowed.
void Parser::readblock(bool noblock, bool s, Expression &e) {
  if (noblock || e.hasblock) syntax(cur());
  const size_t first = e.qv.size();
  e.hasblock = true;
  next();
  if (kind() != TOKEN_RBRACKET) {
    bool t = s;
    if (issign(kind())) {
      t = s != (kind() == TOKEN_MINUS);
      next();
    }
    for (;;) {
      double coef = 1.0;
      if (isnumber(kind())) {
        coef = number(cur());
        next();
      }
      if (t) coef = -coef;
      if (!isname(kind())) syntax(cur());
      const int32_t i = variable(cur().text);
      next();
      if (kind() == TOKEN_ASTERISK) {
        next();
        if (!isname(kind())) syntax(cur());
        const int32_t j = variable(cur().text);
        e.qi.push_back(std::max(i, j));
        e.qj.push_back(std::min(i, j));
        // A product stands for two mirrored entries of Q, so each gets half the coefficient; a
        // square sits on the diagonal and keeps all of it.
        e.qv.push_back(i == j ? coef : coef / 2);
        next();
      } else if (kind() == TOKEN_HAT) {
        next();
        if (kind() != TOKEN_INTEGER || cur().text != "2") syntax(cur());
        e.qi.push_back(i);
        e.qj.push_back(i);
        e.qv.push_back(coef);
        next();
      } else {
        syntax(cur());
      }
      if (kind() == TOKEN_RBRACKET) break;
      if (!issign(kind())) syntax(cur());
      // The sign inside the block is combined with the one outside, so in - [ x^2 - y^2 ] the y
      // term ends up positive.
      t = s != (kind() == TOKEN_MINUS);
      next();
      if (issign(kind())) {
        t = t != (kind() == TOKEN_MINUS);
        next();
      }
    }
  }
  next();
  if (kind() == TOKEN_DIVIDE) {
    next();
    if (kind() != TOKEN_INTEGER || cur().text != "2") syntax(cur());
    next();
  } else {
    // Without the closing /2 the values double to offset the ½ in ½xᵀQx. For [ 4 x * y ] the
    // stored 2 becomes 4, and ½(4 + 4)xy is 4xy; with /2 it stays 2 and gives 2xy.
    for (size_t k = first; k < e.qv.size(); ++k) e.qv[k] *= 2;
  }
}

// Accepts a signed number or a signed infinity. For infinity, value holds only the sign as 1 or
// -1, so callers must look at infinite before using it as a number.
void Parser::readboundvalue(double *value, bool *infinite) {
  bool neg = false;
  if (issign(kind())) {
    neg = kind() == TOKEN_MINUS;
    next();
  }
  *infinite = false;
  if (kind() == TOKEN_KW_INFINITY) {
    *infinite = true;
    *value = neg ? -1.0 : 1.0;
  } else if (isnumber(kind())) {
    const double v = number(cur());
    *value = neg ? -v : v;
  } else {
    syntax(cur());
  }
  next();
}

double Parser::readnumber() {
  bool neg = false;
  if (issign(kind())) {
    neg = kind() == TOKEN_MINUS;
    next();
  }
  if (!isnumber(kind())) syntax(cur());
  const double v = number(cur());
  next();
  return neg ? -v : v;
}

// Each variable once, in order of first occurrence, with the sum of its terms.
void Parser::merge(const Expression &e) {
  subs.clear();
  vals.clear();
  // The scratch arrays grow as new variables appear. Between calls acc is all 0 and touched all
  // clear; the loop at the end restores that for just the entries used, which keeps the cost tied
  // to the expression's length.
  if (acc.size() < static_cast<size_t>(numvar)) {
    acc.resize(numvar, 0.0);
    touched.resize(numvar, 0);
  }
  for (size_t k = 0; k < e.vars.size(); ++k) {
    const int32_t j = e.vars[k];
    if (e.vals[k] == 0.0) continue;
    if (!touched[j]) {
      touched[j] = 1;
      subs.push_back(j);
    }
    acc[j] += e.vals[k];
  }
  for (int32_t j : subs) {
    vals.push_back(acc[j]);
    acc[j] = 0.0;
    touched[j] = 0;
  }
}

// Triplets ordered by (row, column) with two stable counting sorts; equal
// positions summed.
void Parser::mergeq(const Expression &e) {
  qrows.clear();
  qcols.clear();
  qvals.clear();
  const size_t n = e.qv.size();
  if (n == 0) return;
  perm1.resize(n);
  perm2.resize(n);
  auto countsort = [&](const std::vector<int32_t> &key, const std::vector<int32_t> &in,
                       std::vector<int32_t> &out) {
    count.assign(static_cast<size_t>(numvar) + 1, 0);
    // Counts are shifted up by one, so after the running sum count[j] is the first output slot for
    // key j. Keys must lie below numvar.
    for (size_t k = 0; k < n; ++k) ++count[key[in[k]] + 1];
    for (int32_t j = 0; j < numvar; ++j) count[j + 1] += count[j];
    for (size_t k = 0; k < n; ++k) out[count[key[in[k]]]++] = in[k];
  };
  for (size_t k = 0; k < n; ++k) perm2[k] = static_cast<int32_t>(k);
  // Column first, then row: the second sort is stable and keeps the column order within each row.
  // Reversing the two calls would break the merging below, which compares only neighbours.
  countsort(e.qj, perm2, perm1);
  countsort(e.qi, perm1, perm2);
  for (size_t k = 0; k < n; ++k) {
    const int32_t t = perm2[k];
    if (!qrows.empty() && qrows.back() == e.qi[t] && qcols.back() == e.qj[t]) {
      qvals.back() += e.qv[t];
    } else {
      qrows.push_back(e.qi[t]);
      qcols.push_back(e.qj[t]);
      qvals.push_back(e.qv[t]);
    }
  }
}

void Parser::readconstraints() {
  // Each pass handles one constraint and ends by returning on a token that can't start another,
  // normally the next section's keyword.
  for (;;) {
    std::string name;
    bool ranged = false, rangelower = false;
    double v = 0.0;
    const TokenKind k = kind();
    if (k == TOKEN_LABEL) {
      name = cur().text;
      next();
    } else if (k == TOKEN_DCLABEL) {
      name = cur().text;
      next();
      bool neg = false;
      if (issign(kind())) {
        neg = kind() == TOKEN_MINUS;
        next();
      }
      if (!isnumber(kind())) syntax(cur());
      v = number(cur());
      if (neg) v = -v;
      // A ranged constraint such as c1:: 2 <= x + y <= 8 has its first bound here as v = 2.
      // rangelower records which side it is, and the second relation must point the same way.
      next();
      if (kind() == TOKEN_LEQ)
        rangelower = true;
      else if (kind() != TOKEN_GEQ)
        syntax(cur());
      ranged = true;
      next();
    } else if (!issign(k) && k != TOKEN_LBRACKET && !isname(k) && !isnumber(k)) {
      return;
    }
    readexpression(false, expr);
    // Copied, because cur() refers to the shared token and the next read overwrites it. The copy
    // also gives later errors the position of the relation.
    const Token rel = cur();
    if (rel.kind != TOKEN_EQ && rel.kind != TOKEN_LEQ && rel.kind != TOKEN_GEQ) syntax(rel);
    next();
    double r = 0.0;
    bool rinf = false;
    readboundvalue(&r, &rinf);
    // The rest of the line is read on: a second constraint or an implication
    // written after the right-hand side is not lost.
    int32_t key = KVR_BK_FX;
    double lo = -kInf, up = kInf;
    if (ranged) {
      if (rangelower) {
        if (rel.kind != TOKEN_LEQ || (rinf && r < 0)) syntax(rel);
        lo = v;
        if (rinf) {
          key = KVR_BK_LO;
        } else {
          key = KVR_BK_RA;
          up = r;
        }
      } else {
        if (rel.kind != TOKEN_GEQ || (rinf && r > 0)) syntax(rel);
        up = v;
        if (rinf) {
          key = KVR_BK_UP;
        } else {
          key = KVR_BK_RA;
          lo = r;
        }
      }
    } else if (rel.kind == TOKEN_LEQ) {
      // An infinity that leaves nothing allowed, such as <= -inf, is rejected; <= inf only makes
      // the row free.
      if (rinf && r < 0) syntax(rel);
      if (rinf) {
        key = KVR_BK_FR;
      } else {
        key = KVR_BK_UP;
        up = r;
      }
    } else if (rel.kind == TOKEN_GEQ) {
      if (rinf && r > 0) syntax(rel);
      if (rinf) {
        key = KVR_BK_FR;
      } else {
        key = KVR_BK_LO;
        lo = r;
      }
    } else {
      if (rinf) syntax(rel);
      lo = up = r;
    }
    merge(expr);
    if (kind() == TOKEN_IMPLIES) {
      // The condition must be exactly one variable with coefficient 1, set equal to 0 or 1.
      // Checking expr.vars as well as subs refuses split terms such as 0.5 x + 0.5 x, which merge
      // to the same thing.
      const bool single = subs.size() == 1 && vals[0] == 1.0 && expr.vars.size() == 1 &&
                          !expr.hasconstant && !expr.hasblock && key == KVR_BK_FX &&
                          (r == 0.0 || r == 1.0);
      if (!single) syntax(cur());
      readindicator(r, name);
      continue;
    }
    int32_t i = 0;
    call(KVR_getnumcon(task, &i));
    call(KVR_appendcons(task, 1));
    // The constant moves to the bounds: x + 3 <= 10 is stored as x <= 7. Infinite sides are left
    // alone.
    if (std::isfinite(lo)) lo -= expr.constant;
    if (std::isfinite(up)) up -= expr.constant;
    call(KVR_putconbound(task, i, key, lo, up));
    call(KVR_putconname(task, i, name.c_str()));
    call(KVR_putarow(task, i, static_cast<int32_t>(subs.size()), subs.data(), vals.data()));
    if (!expr.qv.empty()) {
      mergeq(expr);
      call(KVR_putqconk(task, i, static_cast<int32_t>(qvals.size()), qrows.data(), qcols.data(),
                        qvals.data()));
    }
  }
}

// x = value -> implied constraint: a disjunction of x = 1 - value and
// (x = value and the implied constraint).
void Parser::readindicator(double value, const std::string &name) {
  // Must be taken before merge(implied) below, which overwrites subs.
  const int32_t x = subs[0];
  next();
  readexpression(true, implied);
  const Token rel = cur();
  if (rel.kind != TOKEN_EQ && rel.kind != TOKEN_LEQ && rel.kind != TOKEN_GEQ) syntax(rel);
  next();
  if (!isnumber(kind())) syntax(cur());
  const double b = number(cur());
  next();
  merge(implied);
  int64_t a = 0, d = 0;
  // The counts before appending are the indices of the new entries: a holds the implied
  // expression, a + 1 holds x alone.
  call(KVR_getnumafe(task, &a));
  call(KVR_getnumdjc(task, &d));
  call(KVR_appendafes(task, 2));
  call(KVR_putafefrow(task, a, static_cast<int32_t>(subs.size()), subs.data(), vals.data()));
  call(KVR_putafeg(task, a, implied.constant));
  call(KVR_putafefentry(task, a + 1, x, 1.0));
  int64_t zero = 0, reld = 0;
  call(KVR_appendrzerodomain(task, 1, &zero));
  if (rel.kind == TOKEN_EQ)
    call(KVR_appendrzerodomain(task, 1, &reld));
  else if (rel.kind == TOKEN_LEQ)
    call(KVR_appendrminusdomain(task, 1, &reld));
  else
    call(KVR_appendrplusdomain(task, 1, &reld));
  call(KVR_appenddjcs(task, 1));
  const int64_t doms[3] = {zero, zero, reld};
  const int64_t afes[3] = {a + 1, a + 1, a};
  const double bs[3] = {1.0 - value, value, b};
  // The three rows split into one row for the first alternative and two for the second. For x = 1
  // -> y <= 5 the right-hand sides are 0, 1 and 5: either x = 0, or x = 1 and y <= 5.
  const int64_t sizes[2] = {1, 2};
  call(KVR_putdjc(task, d, 3, doms, 3, afes, bs, 2, sizes));
  call(KVR_putdjcname(task, d, name.c_str()));
  indicators.push_back(x);
}

// Gathers bounds in local arrays first and writes them in one call at the end, so the lines of the
// section may come in any order. A side may be set only once per variable; a second setting is a
// syntax error.
void Parser::readbounds() {
  std::vector<double> lower(numvar, 0.0), upper(numvar, 0.0);
  std::vector<char> loset(numvar, 0), upset(numvar, 0), loinf(numvar, 0), upinf(numvar, 0);
  next();
  for (;;) {
    bool pendlo = false, pendup = false, pendinf = false;
    double pend = 0.0;
    if (issign(kind()) || isnumber(kind())) {
      readboundvalue(&pend, &pendinf);
      if (kind() == TOKEN_LEQ)
        pendlo = true;
      else if (kind() == TOKEN_GEQ)
        pendup = true;
      else
        syntax(cur());
      next();
      if (!isname(kind())) syntax(cur());
    } else if (!isname(kind())) {
      break;
    }
    const int32_t j = variable(cur().text);
    // A variable first named here gets an index past the arrays' end, so they grow with the
    // defaults for an unset variable.
    if (static_cast<size_t>(j) >= lower.size()) {
      lower.resize(j + 1, 0.0);
      upper.resize(j + 1, 0.0);
      loset.resize(j + 1, 0);
      upset.resize(j + 1, 0);
      loinf.resize(j + 1, 0);
      upinf.resize(j + 1, 0);
    }
    next();
    const Token t = cur();
    bool inf = false;
    if (t.kind == TOKEN_EQ) {
      if (pendlo || pendup || loset[j] || upset[j]) syntax(t);
      next();
      lower[j] = upper[j] = readnumber();
      loset[j] = upset[j] = 1;
      loinf[j] = upinf[j] = 0;
    } else if (t.kind == TOKEN_LEQ) {
      if (pendup || upset[j]) syntax(t);
      next();
      readboundvalue(&upper[j], &inf);
      upinf[j] = inf;
      upset[j] = 1;
    } else if (t.kind == TOKEN_GEQ) {
      if (pendlo || loset[j]) syntax(t);
      next();
      readboundvalue(&lower[j], &inf);
      loinf[j] = inf;
      loset[j] = 1;
    } else if (t.kind == TOKEN_STRING && sameword(t.text, "free")) {
      if (pendlo || pendup || loset[j] || upset[j]) syntax(t);
      next();
      loset[j] = upset[j] = loinf[j] = upinf[j] = 1;
    }
    // A pending value sets its side, also on a line "v <= x" with nothing after x.
    if (pendlo) {
      // For 2 <= x <= 5 the upper side was stored just above, and the pending 2 now fills the
      // lower one. The check comes first so that an earlier lower bound isn't overwritten.
      if (loset[j]) syntax(t);
      lower[j] = pend;
      loinf[j] = pendinf;
      loset[j] = 1;
    } else if (pendup) {
      if (upset[j]) syntax(t);
      upper[j] = pend;
      upinf[j] = pendinf;
      upset[j] = 1;
    }
  }
  // Every variable that exists now, also one first named in this section.
  const size_t n = lower.size();
  std::vector<int32_t> keys(n);
  for (size_t j = 0; j < n; ++j) {
    // An unset lower side means 0 and an unset upper side means infinity, so a variable that the
    // section doesn't mention ends up as [0, inf).
    if (!loset[j]) {
      lower[j] = 0.0;
      loinf[j] = 0;
    }
    if (!upset[j]) upinf[j] = 1;
    if (loinf[j]) lower[j] = -kInf;
    if (upinf[j]) upper[j] = kInf;
    if (loinf[j] && upinf[j])
      keys[j] = KVR_BK_FR;
    else if (loinf[j])
      keys[j] = KVR_BK_UP;
    else if (upinf[j])
      keys[j] = KVR_BK_LO;
    else
      keys[j] = lower[j] == upper[j] ? KVR_BK_FX : KVR_BK_RA;
  }
  if (n)
    call(KVR_putvarboundslice(task, 0, static_cast<int32_t>(n), keys.data(), lower.data(),
                              upper.data()));
}

void Parser::readintegers() {
  std::vector<int32_t> general, binary;
  bool seengeneral = false, seenbinary = false;
  while (kind() == TOKEN_KW_BINARY || kind() == TOKEN_KW_GENERAL) {
    const bool isbin = kind() == TOKEN_KW_BINARY;
    if (isbin ? seenbinary : seengeneral) syntax(cur());
    (isbin ? seenbinary : seengeneral) = true;
    std::vector<int32_t> &list = isbin ? binary : general;
    next();
    while (isname(kind())) {
      const int32_t j = variable(cur().text);
      if (intbit.size() < static_cast<size_t>(numvar)) intbit.resize(numvar, 0);
      // A variable goes into the list of the first section that names it, and repeats are ignored.
      // The flags are cleared for general variables only after both sections are read; from then
      // on a set flag means binary.
      if (!intbit[j]) {
        intbit[j] = 1;
        list.push_back(j);
      }
      next();
    }
  }
  for (int32_t j : general) {
    call(KVR_putvartype(task, j, KVR_VAR_TYPE_INT));
    intbit[j] = 0;
  }
  for (int32_t j : binary) {
    call(KVR_putvartype(task, j, KVR_VAR_TYPE_INT));
    int32_t bk = 0;
    double l = 0.0, u = 0.0;
    // Binary variables have their current bounds cut to [0, 1], so the bounds must be in the task
    // by now. For example, a range of 0 to 10 becomes 0 to 1, and a range of 0 to 0.5 stays.
    call(KVR_getvarbound(task, j, &bk, &l, &u));
    bool put = true;
    switch (bk) {
      case KVR_BK_LO:
        l = std::max(l, 0.0);
        u = 1.0;
        break;
      case KVR_BK_UP:
        l = 0.0;
        u = std::min(u, 1.0);
        break;
      case KVR_BK_FR:
        l = 0.0;
        u = 1.0;
        break;
      case KVR_BK_RA:
        l = std::max(l, 0.0);
        u = std::min(u, 1.0);
        break;
      default:  // fixed
        if (l >= 0.0 && l <= 1.0) {
          put = false;
        } else {
          // A value fixed outside [0, 1] becomes an empty range, so the conflict isn't hidden: 3
          // gives l = 3 and u = 1, and -2 gives l = 0 and u = -2. u is computed first because the
          // next line changes l.
          u = std::min(l, 1.0);
          l = std::max(l, 0.0);
        }
        break;
    }
    if (put) call(KVR_putvarbound(task, j, KVR_BK_RA, l, u));
    call(KVR_putvartype(task, j, KVR_VAR_TYPE_INT));
  }
}

// The sense keyword is required, while the constraint, bound and integer sections may be left out.
// Each is looked for once and in this order.
void Parser::parse() {
  call(KVR_getnumvar(task, &numvar));
  next();
  if (kind() == TOKEN_KW_MINIMIZE)
    call(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MINIMIZE));
  else if (kind() == TOKEN_KW_MAXIMIZE)
    call(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE));
  else
    syntax(cur());
  next();
  if (kind() == TOKEN_LABEL) {
    call(KVR_putobjname(task, cur().text.c_str()));
    next();
  } else {
    call(KVR_putobjname(task, "obj"));
  }
  readexpression(false, expr);
  merge(expr);
  call(KVR_putclist(task, static_cast<int32_t>(subs.size()), subs.data(), vals.data()));
  call(KVR_putcfix(task, expr.constant));
  if (!expr.qv.empty()) {
    mergeq(expr);
    call(KVR_putqobj(task, static_cast<int32_t>(qvals.size()), qrows.data(), qcols.data(),
                     qvals.data()));
  }
  if (kind() == TOKEN_KW_SUCHTHAT) {
    next();
    readconstraints();
  }
  if (kind() == TOKEN_KW_BOUNDS) {
    readbounds();
  } else if (numvar) {
    // With no bounds section, every variable so far gets the default range from 0 to infinity.
    std::vector<int32_t> keys(numvar, KVR_BK_LO);
    std::vector<double> lo(numvar, 0.0), up(numvar, kInf);
    call(KVR_putvarboundslice(task, 0, numvar, keys.data(), lo.data(), up.data()));
  }
  readintegers();
  // Covers variables beyond the last one listed, and the case with no integer section at all, so
  // the lookup below stays in range.
  intbit.resize(numvar, 0);
  for (int32_t x : indicators) {
    // The flag is still set only for variables in the binary list, so a general integer bounded by
    // 0 and 1 is not accepted as a condition.
    if (!intbit[x]) {
      const char *vn = kovranam_getvarname(task, x);
      const std::string name = vn ? vn : "";
      throw rescode_report_err_lp_indicator_var(kSrc, __LINE__, task, name.c_str(),
                                                static_cast<uint64_t>(x));
    }
  }
  // Reached with any leftover token, for example a section that is repeated or out of order.
  if (kind() != TOKEN_KW_END)
    throw rescode_report_err_read_lp_missing_end_tag(kSrc, __LINE__, task,
                                                     static_cast<int32_t>(cur().line));
}

}  // namespace

void kovrarlp_run(kvrtaskt *task, KVR::IO::BufferedReader *reader) {
  Lexer lexer(reader);
  dtoaenv *conv = dtoaenv_create(task->sys);
  if (!conv) throw std::bad_alloc();
  try {
    Parser parser(task, &lexer, conv);
    parser.parse();
  } catch (...) {
    // The converter is a plain handle, so it is released on both the failing and the normal path.
    // The bare throw passes the exception on with its type intact, which runguarded needs to
    // choose its handler.
    dtoaenv_destroy(&conv);
    throw;
  }
  dtoaenv_destroy(&conv);
}

namespace {

// No exception from the parse gets past this function. A KVRrescode_enum is returned as it is,
// while a SyntaxError from the lexer is reported here, where the task is at hand.
KVRrescode_enum runguarded(kvrtaskt *task, KVR::IO::AbstractReader *source) {
  try {
    KVR::IO::BufferedReader buffered(source, 32768);
    kovrarlp_run(task, &buffered);
    return KVR_RES_OK;
  } catch (KVRrescode_enum code) {
    return code;
  } catch (const KVR::lp::SyntaxError &e) {
    return rescode_report_err_lp_file_format(e.file, e.srcline, task, e.line, e.column);
  } catch (const std::bad_alloc &) {
    return rescode_report_err_space(kSrc, __LINE__, task);
  } catch (...) {
    return rescode_report_err_unknown(kSrc, __LINE__, task);
  }
}

}  // namespace

// Adds to whatever the task already holds, unlike KVR_readlpstring, which calls kovradat_cleardata
// first.
KVRrescode_enum kovrarlp_read(kvrtaskt *task, KVR::IO::AbstractReader *reader) {
  return runguarded(task, reader);
}

KVRrescode_enum KVR_readlpstring(kvrtask_t task, const char *text) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // A null text is read as empty input, which ends in a format error because no sense keyword is
  // found. The view doesn't copy, so text must stay valid during the call.
  KVR::IO::StringReader source(text ? std::string_view(text) : std::string_view(), task->sys);
  kovradat_cleardata(task);
  return runguarded(task, &source);
}
