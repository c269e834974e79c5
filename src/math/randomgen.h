// Repeatable pseudo-random numbers for the graph partitioner: a Mersenne
// Twister over signed 32-bit state words whose right shifts are arithmetic.
// Its sequence is therefore not the published one, and every output lies in
// 0 .. 2^31 - 1, so a signed remainder by a positive m is a valid index.
#ifndef KOVRA_MATH_RANDOMGEN_H
#define KOVRA_MATH_RANDOMGEN_H

#include <cstdint>

struct sysenv;

enum { RANDOMGEN_N = 624 };

struct randomgen {
  sysenv *sys;
  int32_t key[4];
  int32_t mt[RANDOMGEN_N];
  int32_t mti;  // next state word to temper; RANDOMGEN_N forces a regeneration
};

// Seeded with the default key {0x123, 0x234, 0x345, 0x456}; NULL when memory is short.
randomgen *randomgen_create(sysenv *sys);
randomgen *randomgen_createkey(sysenv *sys, int32_t k0, int32_t k1, int32_t k2, int32_t k3);
// Next output, 0 .. 2147483647.
int32_t randomgen_next(randomgen *gen);
// Frees the record (NULL accepted); the caller's handle is left as it was.
void randomgen_free(randomgen **gen);

#endif  // KOVRA_MATH_RANDOMGEN_H
