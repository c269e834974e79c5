// LP files: the tokenizer and the one-pass parser that turns LP text into
// task data.
#ifndef KOVRA_API_KOVRARLP_H
#define KOVRA_API_KOVRARLP_H

#include <cstdint>
#include <string>
#include <vector>

#include <kovra.h>

struct kvrtaskt;

namespace KVR::IO {
class AbstractReader;
class BufferedReader;
}  // namespace KVR::IO

namespace KVR::lp {

enum TokenKind {
  TOKEN_PLUS,
  TOKEN_MINUS,
  TOKEN_ASTERISK,
  TOKEN_HAT,
  TOKEN_EQ,
  TOKEN_LE,
  TOKEN_LEQ,
  TOKEN_GE,
  TOKEN_GEQ,
  TOKEN_COLON,
  TOKEN_LBRACKET,
  TOKEN_RBRACKET,
  TOKEN_DIVIDE,
  TOKEN_IMPLIES,
  TOKEN_KW_BOUNDS,
  TOKEN_KW_SUCHTHAT,
  TOKEN_KW_INFINITY,
  TOKEN_KW_BINARY,
  TOKEN_KW_GENERAL,
  TOKEN_KW_MINIMIZE,
  TOKEN_KW_MAXIMIZE,
  TOKEN_KW_ALLOTHER,
  TOKEN_KW_END,
  TOKEN_LABEL,
  TOKEN_DCLABEL,
  TOKEN_STRING,
  TOKEN_QSTRING,
  TOKEN_INTEGER,
  TOKEN_FLOAT,
  TOKEN_ERROR,
  TOKEN_NA
};

struct Token {
  TokenKind kind = TOKEN_NA;
  std::string text;
  uint64_t line = 0, column = 0;  // of the first byte, from 0
};

struct SyntaxError {
  uint64_t line, column;
  const char *file;
  int32_t srcline;
};

class Lexer {
 public:
  explicit Lexer(KVR::IO::BufferedReader *input) : input(input) {}
  Token next();
  void skipline();
  Token tok;

 private:
  struct Byte {
    int c;  // 0..255; 255 stands for the end of the input
    uint64_t line, column;
  };
  Byte take();
  const Byte &peek();
  void consume();
  [[noreturn]] void fail(int srcline);
  void readnumber();
  void readname();

  KVR::IO::BufferedReader *input;
  std::vector<Byte> stack;  // pushback; back() is the next byte
  bool atend = false;
  uint64_t line = 0, column = 0;
};

// Plain names: may the byte begin one, may it continue one.
bool namebegin(int c);
bool namecontinue(int c);
// The keyword a plain name spells (any ASCII case), or TOKEN_STRING.
TokenKind keywordkind(const std::string &text);

}  // namespace KVR::lp

// Reads LP text from reader into task (which is not emptied first).
KVRrescode_enum kovrarlp_read(kvrtaskt *task, KVR::IO::AbstractReader *reader);
// The parse over a buffered reader; failures are thrown (a response code that
// was reported, KVR::lp::SyntaxError, or anything else).
void kovrarlp_run(kvrtaskt *task, KVR::IO::BufferedReader *reader);

#endif  // KOVRA_API_KOVRARLP_H
