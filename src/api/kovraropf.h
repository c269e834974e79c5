// OPF reader: the tokenizer, the parser that reads a whole text into an
// OpfParsedProblem record without touching the task, the commit that loads a
// record read to its end into the task, and the read entry points.
//
// Inside the reader every failure is an exception: one of the format errors
// below (with the line and column of the offending token), std::bad_alloc, or
// a response code already reported by a task call (KVRrescode_enum). The entry
// points turn each into one response code, reported once.
#ifndef KOVRA_API_KOVRAROPF_H
#define KOVRA_API_KOVRAROPF_H

#include <cstdint>
#include <string_view>

#include <kovra.h>

#include "api/kovrapp/blockdata.h"
#include "api/kovrapp/namemap.h"
#include "cpub/gio.h"

struct dtoaenv;
struct kvrtaskt;

namespace KVR::opf {

// Where the reader raised the error (for diagnostics only) and the line and
// column of the token it stopped at, both from 1.
struct BaseError {
  const char *file;
  int32_t srcline;
  int64_t line;
  int64_t column;
};
struct SyntaxError : BaseError {};
struct EOFError : BaseError {};
struct MismatchedTagError : BaseError {};
struct DuplicateConstraintNameError : BaseError {};
struct DuplicateBoundError : BaseError {};
struct IncorrectNumberOfParametersError : BaseError {};
struct UnknownConeTypeError : BaseError {};
struct DuplicateConeEntryError : BaseError {
  int64_t variable;
};
struct DualIntegerSolutionError : BaseError {};
struct UnknownSectionError : BaseError {};

}  // namespace KVR::opf

enum class OpfTokenKind : int32_t {
  None = 0,
  Word,
  QString,
  Integer,
  Float,
  Text,
  PLUS,
  MINUS,
  MULTIPLY,
  DIVIDE,
  HAT,
  COMMA,
  DOT,
  COLON,
  SEMICOLON,
  EQ,
  GT,  // never produced: ">" reads as GTEQ
  LT,  // never produced: "<" reads as LTEQ
  GTEQ,
  LTEQ,
  PARLEFT,
  PARRIGHT,
  BRACKETRIGHT,
  ScopeOpen,        // "[" and a name; the "]" follows as a token of its own
  ScopeClose,       // "[/" name "]"
  ScopeCloseParam,  // "[/" name and more before the "]"
  End               // the end of the input
};

// A token: its kind and a view of its text, valid until the next token.
struct OpfToken {
  OpfTokenKind kind;
  std::string_view text;
};

// Splits the bytes of a buffered reader into tokens, one byte of lookahead.
// Tags are matched against a stack of the open tag names; [comment] sections
// never reach the caller.
class OpfLexer {
 public:
  enum class Mode { Markup, Text };

  OpfLexer(KVR::IO::BufferedReader *source, sysenv *env);
  OpfLexer(const OpfLexer &) = delete;
  OpfLexer &operator=(const OpfLexer &) = delete;

  // The next token, made current. While a tag is open its inside is scanned
  // whatever the mode.
  OpfToken next(Mode mode = Mode::Markup);

  OpfTokenKind kind() const { return tokkind; }
  // NUL-terminated.
  std::string_view text() const { return {tok.data(), tok.size()}; }
  bool is(OpfTokenKind k) const { return tokkind == k; }
  bool isstart(std::string_view name) const { return tokkind == OpfTokenKind::ScopeOpen && text() == name; }
  bool isclose(std::string_view name) const { return tokkind == OpfTokenKind::ScopeClose && text() == name; }
  bool isname() const { return tokkind == OpfTokenKind::Word || tokkind == OpfTokenKind::QString; }
  bool isnumber() const {
    return tokkind == OpfTokenKind::Integer || tokkind == OpfTokenKind::Float || tokkind == OpfTokenKind::DOT;
  }
  bool isrelation() const {
    return tokkind == OpfTokenKind::EQ || tokkind == OpfTokenKind::GTEQ || tokkind == OpfTokenKind::LTEQ;
  }
  int64_t line() const { return tokline; }
  int64_t column() const { return tokcol; }
  // The open tags plus the base entry.
  size_t depth() const { return stack.size(); }

  // The name of a kind; empty above the last kind.
  static const char *kindname(int32_t kind);

  // Raises E at the current token.
  template <typename E>
  [[noreturn]] void fail(const char *file, int32_t srcline) const {
    E e{};
    e.file = file;
    e.srcline = srcline;
    e.line = tokline;
    e.column = tokcol;
    throw e;
  }

 private:
  int peekc() const {
    return src->position < src->fill ? src->buffer[src->position] : src->peekc();
  }
  int getc() {
    int c;
    if (src->position < src->fill) {
      ++src->consumed;
      c = src->buffer[src->position++];
    } else {
      c = src->getc();
    }
    if (c == '\n') {
      ++curline;
      curcol = 1;
    } else if (c >= 0) {
      ++curcol;
    }
    return c;
  }
  // Appends the bytes that follow while in(byte) holds (never a line feed).
  template <typename In>
  void takerun(In in) {
    for (;;) {
      const unsigned char *p = src->buffer + src->position, *q = p, *e = src->buffer + src->fill;
      while (q < e && in(*q)) ++q;
      const size_t n = static_cast<size_t>(q - p);
      tok.append(reinterpret_cast<const char *>(p), n);
      src->position += n;
      src->consumed += n;
      curcol += static_cast<int64_t>(n);
      if (q < e) return;
      const int c = src->peekc();
      if (c < 0 || !in(static_cast<unsigned char>(c))) return;
    }
  }
  void mark() {
    tokline = curline;
    tokcol = curcol;
  }
  void scan(Mode mode);
  void scanmarkup();
  void scanintag();
  void scantext();
  void scannumber();
  void scanword();
  void scanstring();
  void scantag();
  void skipcomment();
  void skipblanks();
  // The rest of a tag up to its "]".
  void finishtag();

  KVR::IO::BufferedReader *src;
  KVR::IO::envstring tok;
  OpfTokenKind tokkind = OpfTokenKind::None;
  int64_t tokline = 1, tokcol = 1;
  bool intag = false;
  int64_t curline = 1, curcol = 1;
  KVR::IO::envstring names;
  KVR::ptf::envvector<int64_t> stack;
};

// Names of one kind of item in the order first met; a name's index is its
// position. The empty name is never found: each one is a new item.
class OpfNameIndex {
 public:
  OpfNameIndex(sysenv *env, uint64_t seed) : map(env, 512, seed) {}
  // (index, added).
  KVR::ptf::base_namemap::found insert(std::string_view name) { return map.base_add(name); }
  bool contains(std::string_view name) const { return map.find(name).flag; }
  KVR::ptf::base_namemap::found find(std::string_view name) const { return map.find(name); }
  // NUL-terminated.
  const char *name(int64_t i) const { return map.name_at(i).data(); }
  int64_t size() const { return map.size(); }

 private:
  KVR::ptf::base_namemap map;
};

// One [solution] entry: per listed variable and constraint the index, the
// status key and four values (level, lower and upper bound duals, and the
// conic dual of a variable or the dual of a constraint).
struct OpfSolution {
  explicit OpfSolution(sysenv *env, int32_t type)
      : type(type), varidx(KVR::IO::envallocator<int64_t>(env)), varsk(KVR::IO::envallocator<int32_t>(env)),
        varval(KVR::IO::envallocator<double>(env)), conidx(varidx.get_allocator()), consk(varsk.get_allocator()),
        conval(varval.get_allocator()) {}
  int32_t type;
  int32_t solsta = -1, prosta = -1;  // -1: not given
  KVR::ptf::envvector<int64_t> varidx;
  KVR::ptf::envvector<int32_t> varsk;
  KVR::ptf::envvector<double> varval;
  KVR::ptf::envvector<int64_t> conidx;
  KVR::ptf::envvector<int32_t> consk;
  KVR::ptf::envvector<double> conval;
};

// An item of a start tag: key (empty for a positional item) and value, views
// of the attribute scratch valid until the next tag's attributes are read.
struct OpfAttribute {
  std::string_view key, value;
  int64_t line, column;
};

// The parsed text. Counts and indices are 64-bit; the commit checks that the
// task can hold them.
class OpfParsedProblem {
 public:
  OpfParsedProblem(sysenv *env, dtoaenv *conv, uint64_t seed = KVR::ptf::drawseed());
  OpfParsedProblem(const OpfParsedProblem &) = delete;
  OpfParsedProblem &operator=(const OpfParsedProblem &) = delete;

  // Reads sections up to the end of the input.
  void readsections(OpfLexer &lex);
  // Loads the record into the emptied task; limit is the first count the
  // task cannot hold. Throws the code of a failed task call.
  void commit(kvrtaskt *task, int64_t limit = int64_t{1} << 31) const;

  void readobjective(OpfLexer &lex);
  void readconstraints(OpfLexer &lex);
  void readbounds(OpfLexer &lex);
  void readbound(OpfLexer &lex);
  void readsolutions(OpfLexer &lex);
  void readinteger(OpfLexer &lex);
  void readvariables(OpfLexer &lex);
  void readproblemname(OpfLexer &lex);
  void readvendor(OpfLexer &lex);

  int64_t numvar() const { return vars.size(); }
  int64_t numcon() const { return cons.size(); }
  int64_t numcone() const { return static_cast<int64_t>(conestart.size()) - 1; }

  template <typename T>
  using vec = KVR::ptf::envvector<T>;
  enum : uint8_t { LO_GIVEN = 1, UP_GIVEN = 2, LO_INF = 4, UP_INF = 8, IN_CONE = 16 };

  sysenv *env;
  dtoaenv *conv;
  KVR::IO::envstring problemname, objname;
  OpfNameIndex vars, cons;
  vec<KVR::IO::envstring> conenames;
  bool maximize = false;
  vec<int64_t> objsub;
  vec<double> objval;
  double objconst = 0.0;
  vec<int64_t> rowstart, rowsub;
  vec<double> rowval;
  vec<int64_t> qconstart, qconi, qconj;
  vec<double> qconv;
  vec<int64_t> qobji, qobjj;
  vec<double> qobjv;
  vec<int32_t> conetype;
  vec<double> conepar;
  vec<int64_t> conemem, conestart;
  vec<int64_t> declared;
  vec<double> varlo, varup;
  vec<uint8_t> varflags;
  vec<double> conlo, conup;
  vec<uint8_t> conflags;
  vec<int64_t> integers;
  std::vector<OpfSolution, KVR::IO::envallocator<OpfSolution>> solutions;
  KVR::IO::envstring vendor;  // name, value, name, ... each NUL-terminated
  vec<int64_t> vendorstart;

 private:
  struct Bounds {
    double lo = 0.0, up = 0.0;
    bool logiven = false, upgiven = false;
  };
  int64_t varindex(std::string_view name);
  int64_t conindex(std::string_view name);
  void readattributes(OpfLexer &lex);
  void readnamelist(OpfLexer &lex, vec<int64_t> &out);
  void readnames(OpfLexer &lex, vec<int64_t> &out);
  void skipsection(OpfLexer &lex, size_t depth);
  void readexpression(OpfLexer &lex, vec<int64_t> &linsub, vec<double> &linval, vec<int64_t> &qi,
                      vec<int64_t> &qj, vec<double> &qv, double *constant, Bounds *bounds);
  void readcone(OpfLexer &lex);
  void readsolution(OpfLexer &lex);
  void readparameters(OpfLexer &lex);
  double number(const OpfLexer &lex) const;
  double solutionvalue(const OpfLexer &lex, bool neg) const;
  void putvendor(std::string_view text);

  struct AttributeItem {
    size_t key, keylen, value, valuelen;
    int64_t line, column;
  };
  vec<OpfAttribute> attrs;
  KVR::IO::envstring scratch;
  vec<AttributeItem> items;
  vec<int64_t> names;  // a bound statement's targets
};

// Reads the text of reader into the task (emptied by the caller): parse, then
// commit. Throws as the reader does.
void kovraropf_readsections(kvrtaskt *task, KVR::IO::BufferedReader *reader,
                            int64_t limit = int64_t{1} << 31);
// Runs kovraropf_readsections and turns what it throws into a response code.
KVRrescode_enum kovraropf_read(kvrtaskt *task, KVR::IO::BufferedReader *reader);
// The data-file dispatcher's entry (the task emptied already); the source
// stays the caller's.
KVRrescode_enum kovraropf_readstream(kvrtaskt *task, KVR::IO::AbstractReader *source);

#endif  // KOVRA_API_KOVRAROPF_H
