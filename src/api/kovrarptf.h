// PTF reader: the lexer and token readers, the section readers that parse a
// whole document into a ProblemData record without touching the task, the
// end-of-read checks, the load of a checked record into the task, and the
// read entry points. Also the number conversion shared by the text-format
// readers.
//
// Inside the reader every failure is an exception: ptf::syntax_error (with the
// input line and column), ptf::undefined_problem_item_error and
// ptf::inconsistent_item_error (after the last section), ptf::kovra_error (a
// task call of the load failed and reported), a KVRrescode_enum (reported by
// the source), or std::bad_alloc. The entry points turn each into a response
// code, reported once.
#ifndef KOVRA_API_KOVRARPTF_H
#define KOVRA_API_KOVRARPTF_H

#include <cstdint>
#include <string_view>

#include <kovra.h>

#include "api/kovrapp/blockdata.h"
#include "api/kovrapp/namemap.h"
#include "cpub/gio.h"

struct dtoaenv;
struct kvrtaskt;

namespace ptf {

// Converts the first len characters of token (not NUL-terminated) into
// *result and answers how many of them the conversion consumed; a token that
// does not start a number gives 0.0 and 0. Range errors are not reported.
uint64_t parsedouble(dtoaenv *conv, uint64_t len, const char *token, double *result);

// A violation of the grammar: where the reader checked, where in the input
// (line and column from 1, the column being the next byte of the line), and
// what was wrong (often nothing more than the place).
struct syntax_error {
  const char *file;
  int32_t srcline;
  int32_t line;
  int32_t column;
  const char *message;
};

// A named item (name, then "@" and the id when there is one).
struct item_error {
  KVR::IO::envstring name;
};
// A reference to an item that is never defined; kind is "variable",
// "variable block", "constraint block" or "matrix".
struct undefined_problem_item_error : item_error {
  const char *kind;
  const char *file;
  int32_t srcline;
};
// A block whose size differs from what refers to it.
struct inconsistent_item_error : item_error {};

// A task call of the load failed with code (reported by the call).
struct kovra_error {
  const char *file;
  int32_t srcline;
  int32_t code;
};

// Characters of the input with one of lookahead: comments removed, lines
// counted. Bytes are taken straight from the buffered reader's buffer, which
// the lexer walks with a pointer of its own and hands back (position and
// count of bytes taken) when it refills and when it goes.
class Lexer {
 public:
  Lexer(KVR::IO::BufferedReader *source, dtoaenv *conv) : src(source), conv(conv) { window(); }
  ~Lexer() { sync(); }
  Lexer(const Lexer &) = delete;
  Lexer &operator=(const Lexer &) = delete;

  // The next character (0..255, -1 at the end), taken; a comment reads as
  // the line feed (or end) that ends it. raw: a number sign is a character.
  int get(bool raw = false) {
    if (p < e && *p != '#' && *p != '\n') return *p++;
    return getslow(raw);
  }
  // The next character, not taken; a comment vanishes when looked at.
  int peek(bool raw = false) {
    if (p < e && *p != '#') return *p;
    return peekslow(raw);
  }
  // Takes spaces and carriage returns; the next character.
  int skip_blanks() {
    for (;;) {
      while (p < e && (*p == ' ' || *p == '\r')) ++p;
      if (p < e) return peek();
      const int c = peek();
      if (c != ' ' && c != '\r') return c;
    }
  }
  // Appends the characters that follow while in(c) holds (never a line feed
  // or a number sign) to out, taking them.
  template <typename String, typename In>
  void take_run(String &out, In in) {
    for (;;) {
      const unsigned char *q = p;
      while (q < e && in(*q)) ++q;
      out.append(reinterpret_cast<const char *>(p), static_cast<size_t>(q - p));
      p = q;
      if (p < e || !refill()) return;
    }
  }
  // The bytes of the buffer not yet taken (perhaps not all of the rest of
  // the input), and taking n of them, which hold no line feed.
  std::string_view unread() const {
    return {reinterpret_cast<const char *>(p), static_cast<size_t>(e - p)};
  }
  void advance(size_t n) { p += n; }
  // Spaces counted into indentation, empty lines skipped; the next character.
  int read_indent(uint32_t &indentation);
  // On to the next character of the construct at level parent: within the
  // line, or on a following deeper line; else the indentation of the line
  // that ended the construct (0 at the end of the input).
  int next_line(uint32_t parent, uint32_t &indentation);
  // Takes c, which must be next.
  int expect(int c, int srcline);
  [[noreturn]] void fail(int srcline, const char *message = "") const;

  int32_t line() const { return lines > INT32_MAX ? INT32_MAX : static_cast<int32_t>(lines); }
  int32_t column() const {
    const uint64_t c = taken() - linestart + 1;
    return c > INT32_MAX ? INT32_MAX : static_cast<int32_t>(c);
  }
  // Bytes taken so far.
  uint64_t taken() const { return base + static_cast<uint64_t>(p - start); }
  dtoaenv *converter() const { return conv; }

 private:
  int getslow(bool raw);
  int peekslow(bool raw);
  // The unread bytes of the buffer (refilled when none are left); false at
  // the end of the input.
  bool refill();
  void window() {
    start = p = src->buffer + src->position;
    e = src->buffer + src->fill;
    base = src->consumed;
  }
  void sync() {
    src->position = static_cast<uint64_t>(p - src->buffer);
    src->consumed = taken();
  }

  KVR::IO::BufferedReader *src;
  dtoaenv *conv;
  const unsigned char *p = nullptr, *e = nullptr, *start = nullptr;
  uint64_t base = 0;
  int64_t lines = 1;
  uint64_t linestart = 0;
};

// Status codes of the token readers.
enum : int32_t {
  SK_UNKNOWN = 0,
  SK_AT_LOWER = 1,
  SK_AT_UPPER = 2,
  SK_FIXED = 3,
  SK_SUPER_BASIC = 4,
  SK_BASIC = 5,
  SK_INFINITE = 6
};
enum : int32_t {
  SOLSTA_UNKNOWN = 1,
  SOLSTA_NOTDEFINED = 2,
  SOLSTA_OPTIMAL = 3,
  SOLSTA_FEASIBLE = 4,
  SOLSTA_INFEAS_CERT = 5,
  SOLSTA_ILLPOSED_CERT = 6
};
enum : int32_t {
  PROSTA_UNKNOWN = 1,
  PROSTA_FEASIBLE = 2,
  PROSTA_INFEASIBLE = 3,
  PROSTA_ILLPOSED = 4,
  PROSTA_UNBOUNDED_OR_INFEASIBLE = 5
};

// One or more digits as a value of at most limit (an error past it).
int64_t ptf_read_count(Lexer &lex, int64_t limit, int srcline);

// A parsed document. Six name maps (all with the default value -1) turn the
// names of the text into dense ids; a definition stores the item's index as
// the value, so that a value of -1 after the last section is a reference to
// an item never defined.
struct ProblemData {
  explicit ProblemData(sysenv *env, uint64_t seed = KVR::ptf::drawseed());
  ~ProblemData();
  ProblemData(const ProblemData &) = delete;
  ProblemData &operator=(const ProblemData &) = delete;

  // The solution of a kind (0 interior, 1 basic, 2 integer), made on first use.
  KVR::ptf::SolutionData &solution(int32_t kind);
  const KVR::ptf::SolutionData *solution_if(int32_t kind) const { return sols[kind]; }
  void add_matrix(int64_t number, int32_t dimension) { matrices.add_matrix(number, dimension); }
  void add_matrix_entry(int32_t i, int32_t j, double v) { matrices.add_matrix_entry(i, j, v); }

  // The end-of-read checks: every reference defined, every solution entry of
  // its block's size, every index term within its block.
  void finalize() const;

  sysenv *env;
  KVR::IO::envstring taskname, objname;
  KVR::ptf::nameidmap<long> disjunctions, conblocks, rows, varblocks, vars, matrixnames;
  int32_t minimize = 1;  // without an Objective section the problem minimizes
  int64_t objective = -1;
  KVR::ptf::ExpressionData expressions;
  KVR::ptf::ConstraintData constraints;
  KVR::ptf::VariableData variables;
  KVR::ptf::envvector<int64_t> integers;
  KVR::ptf::MatrixData matrices;
  // What the task will count, kept within its 32-bit counts while reading.
  int64_t numscalars = 0, numbarvars = 0, numlinear = 0;

 private:
  KVR::ptf::SolutionData *sols[3] = {nullptr, nullptr, nullptr};
};

}  // namespace ptf

// Parses the whole document into pd and runs the end-of-read checks; the task
// only receives the log line of a skipped section.
void ptf_read_sections(kvrtaskt *task, ptf::Lexer &lex, ptf::ProblemData &pd);
// Loads a checked record into an emptied task; throws ptf::kovra_error or
// std::bad_alloc, keeping what was loaded before.
void kovrarptf_inputprobdata(kvrtaskt *task, const ptf::ProblemData &pd);
// Reads, checks and loads the text of reader.
void kovrarptf_readtask(kvrtaskt *task, KVR::IO::BufferedReader *reader);
// The data-file dispatcher's entry (the task emptied already); the source
// stays the caller's.
KVRrescode_enum kovrarptf_read(kvrtaskt *task, KVR::IO::AbstractReader *source);

#endif  // KOVRA_API_KOVRARPTF_H
