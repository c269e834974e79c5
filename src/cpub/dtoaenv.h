// Correctly rounded conversion between doubles and decimal text. All working
// storage (big integers, the cache of powers of five, the returned digit
// string) lives in the environment, so each owner converts without locks and
// without allocator calls in steady state.
#ifndef KOVRA_CPUB_DTOAENV_H
#define KOVRA_CPUB_DTOAENV_H

#include <cstdint>

struct sysenv;
struct dtoaenv_bigint;

enum { DTOAENV_POOLCELLS = 925, DTOAENV_CLASSES = 16 };

struct dtoaenv {
  sysenv *sys;
  dtoaenv_bigint **freelists;  // one list per size class 0..15
  dtoaenv_bigint *pow5;        // 5^4, 5^8, 5^16, ... each the square of the one before
  uint64_t poolcells;
  uint64_t *poolbase;
  uint64_t *poolnext;  // cells are handed out in order, never returned to the pool
  char *lastresult;    // digit string of the last dtoaenv_dtoa, or NULL
};

dtoaenv *dtoaenv_create(sysenv *sys);
void dtoaenv_destroy(dtoaenv **env);

// The double nearest to the decimal number at the start of text (ties to even).
// end receives the position after the number, or text when there is none.
// Overflow, underflow to zero and subnormal results set errno to ERANGE.
double dtoaenv_strtod(dtoaenv *env, const char *text, char **end);

// Decimal digits of x without leading or trailing zeros; x = 0.d1d2... * 10^decpt.
// Modes: 0 shortest round-trip; 1 shortest, never on the rounding boundary;
// 2 max(1, ndigits) significant digits; 3 digits through position ndigits after
// the point; 4 and 5 as 2 and 3 but stopping early at a shorter round-trip
// string. ±0 gives "0" (decpt 1); infinity "Infinity" and NaN "NaN" (decpt 9999).
// The string stays valid until the next call on the same environment.
const char *dtoaenv_dtoa(dtoaenv *env, int32_t mode, int32_t ndigits, int32_t *decpt,
                         int32_t *sign, double x);

// x in exponent form with at most n + 1 significant digits ("1.5e+0"); 0 when
// the buffer is smaller than n + 9 or 16 bytes, else 1.
int32_t dtoaenv_formate(dtoaenv *env, int32_t n, uint64_t size, char *buffer, double x);
// x in fixed form with at most count digits after the point, cut not rounded
// ("12."); 0 when the buffer cannot hold the longest result, else 1.
int32_t dtoaenv_formatf(dtoaenv *env, int32_t count, uint64_t size, char *buffer, double x);

#endif  // KOVRA_CPUB_DTOAENV_H
