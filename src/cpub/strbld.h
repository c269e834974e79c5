// String builder: a text of 32-bit code points kept in a paged byte store,
// with per-kind number formatting settings and a small printf-style engine of
// its own. Read out as code points or as UTF-8.
#ifndef KOVRA_CPUB_STRBLD_H
#define KOVRA_CPUB_STRBLD_H

#include <cstdarg>
#include <cstdint>

struct sysenv;
struct bsto;

enum : int32_t { STRBLD_ERR_SPACE = 1, STRBLD_ERR_FORMAT = 11 };

struct strbld {
  sysenv *sys;
  bsto *store;  // 4 bytes per code point
  int32_t error;
  int32_t dirty;      // the store changed since codes was loaded
  int32_t utf8valid;  // chars holds the encoding of codes
  uint64_t capacity;  // code points of codes; at most 0x8000000
  int32_t *codes;     // work array and read-out copy
  char *chars;        // UTF-8 area, 6 bytes per code point, same block as codes
  int32_t dtype;      // 0 exponent, 1 fixed, 2 general
  int32_t dwidth;
  int32_t dprecision;
  int32_t ddigits;
  int32_t djustify;  // 0 left, 1 centre, 2 right
  int32_t dfill;
  int32_t ibase;  // 0 decimal, 1 hexadecimal, 2 octal, 3 binary
  int32_t iwidth;
  int32_t ifill;
  int32_t ijustify;
  int32_t swidth;
  int32_t sfill;
  int32_t sjustify;
};

strbld *strbld_create(sysenv *sys);
void strbld_destroy(strbld **b);
void strbld_reset(strbld *b);
uint64_t strbld_length(const strbld *b);
int32_t strbld_geterror(const strbld *b);
uint64_t strbld_capacity(const strbld *b);

void strbld_setdtype(strbld *b, int32_t value);
void strbld_setdwidth(strbld *b, int32_t value);
void strbld_setdprecision(strbld *b, int32_t value);
void strbld_setdfill(strbld *b, int32_t value);
void strbld_setibase(strbld *b, int32_t value);
void strbld_setiwidth(strbld *b, int32_t value);
void strbld_setswidth(strbld *b, int32_t value);
void strbld_setsfill(strbld *b, int32_t value);
void strbld_setifill(strbld *b, int32_t c);

void strbld_appendutf8(strbld *b, const char *text, int32_t width, int32_t justify);
void strbld_appendcodes(strbld *b, const int32_t *codes, int32_t width);
void strbld_adds(strbld *b, const char *text);
void strbld_addws(strbld *b, const int32_t *codes);
void strbld_addlist(strbld *b, const char *text, ...);      // NULL-terminated
void strbld_addwlist(strbld *b, const int32_t *codes, ...);  // NULL-terminated
void strbld_appendchar(strbld *b, char c, uint64_t n);
void strbld_appendcode(strbld *b, int32_t code, uint64_t n);
void strbld_newline(strbld *b);

void strbld_appendint(strbld *b, int32_t value, int32_t width, int32_t base, int32_t fillbefore,
                      int32_t fillafter, int32_t justify);
void strbld_appenduint64(strbld *b, uint64_t value, int32_t width, int32_t base,
                         int32_t fillbefore, int32_t fillafter, int32_t justify);
void strbld_appendint64(strbld *b, int64_t value, int32_t width, int32_t base, int32_t fillbefore,
                        int32_t fillafter, int32_t justify);
void strbld_appenduint64d(strbld *b, uint64_t value, int32_t width, int32_t base,
                          int32_t fillbefore, int32_t fillafter, int32_t justify);
void strbld_appendint64d(strbld *b, int64_t value, int32_t width, int32_t base,
                         int32_t fillbefore, int32_t fillafter, int32_t justify);
void strbld_addint(strbld *b, int32_t value);
void strbld_appenddouble(strbld *b, int32_t width, int32_t precision, int32_t digits, int32_t type,
                         int32_t justify, double value);
void strbld_adddouble(strbld *b, double value);
void strbld_appendptr(strbld *b, const void *p, int32_t width);
void strbld_addptr(strbld *b, const void *p);

void strbld_printf(strbld *b, const char *format, ...);
void strbld_vprintf(strbld *b, const char *format, va_list args);

uint64_t strbld_getutf8(strbld *b, uint64_t n, char *dest);
uint64_t strbld_getcodes(strbld *b, uint64_t n, int32_t *dest);
const char *strbld_utf8(strbld *b);
const int32_t *strbld_codes(strbld *b);

#endif  // KOVRA_CPUB_STRBLD_H
