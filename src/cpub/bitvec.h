// Bit vectors over arrays of unsigned 32-bit words, without a header: the
// length is passed to every call. Bit i is bit i % 32 of word i / 32. A vector
// of n > 0 bits takes n / 32 + 1 words (no word for n = 0); the whole-vector
// operations touch all of them. Indices are not checked.
#ifndef KOVRA_CPUB_BITVEC_H
#define KOVRA_CPUB_BITVEC_H

#include <cstdint>

#include "cpub/sysenv.h"

// Words taken by a vector of n bits.
inline int64_t bitvec_words(int64_t n) { return n > 0 ? n / 32 + 1 : 0; }

// Single-bit access.
inline int32_t bitvec_test(const uint32_t *v, int64_t i) {
  return static_cast<int32_t>((v[i >> 5] >> (i & 31)) & 1u);
}
inline void bitvec_setbit(uint32_t *v, int64_t i) { v[i >> 5] |= 1u << (i & 31); }
inline void bitvec_clearbit(uint32_t *v, int64_t i) { v[i >> 5] &= ~(1u << (i & 31)); }

// Hands out workspace + *used as an n-bit vector and advances *used by its
// words; a workspace of fewer than *used + words(n) entries is fatal.
uint32_t *bitvec_carve(sysenv *sys, int32_t n, int32_t *used, int32_t size, int32_t *workspace);
uint32_t *bitvec_carve_i64(sysenv *sys, int32_t n, int64_t *used, int64_t size, int32_t *workspace);

// Every word set to all ones / cleared (nothing for n = 0).
void bitvec_setall(int64_t n, uint32_t *v);
void bitvec_clearall(int64_t n, uint32_t *v);
// Words [first, end) cleared / tested for zero.
void bitvec_clearrange(int32_t first, int32_t end, uint32_t *v);
int32_t bitvec_iszerorange(int32_t first, int32_t end, const uint32_t *v);
// Bits start .. end-1 cleared.
void bitvec_clearbits(int64_t start, int64_t end, uint32_t *v);
// Bits 0 .. n-1 copied; the destination's other bits are kept.
void bitvec_copy(int64_t n, const uint32_t *src, uint32_t *dst);
// Sets or clears the k bits listed in idx.
void bitvec_setidx_i32(int32_t k, uint32_t *v, const int32_t *idx);
void bitvec_clearidx_i32(int32_t k, uint32_t *v, const int32_t *idx);
void bitvec_setidx_i64(int64_t k, uint32_t *v, const int64_t *idx);
void bitvec_clearidx_i64(int64_t k, uint32_t *v, const int64_t *idx);
// 1 when none of bits 0 .. n-1 is set.
int32_t bitvec_isempty(int64_t n, const uint32_t *v);
// Appends every set i in [start, n) to list[*count], list[*count + 1], ...
// in increasing order, advancing *count.
void bitvec_collect(const uint32_t *v, int32_t start, int32_t n, int32_t *count, int32_t *list);
// Prints "name: " then 0/1 per bit, or " %d" per set bit, and a newline.
void bitvec_print(sysenv *sys, const char *name, int64_t n, const uint32_t *v);
void bitvec_printset(sysenv *sys, const char *name, int64_t n, const uint32_t *v);

#endif  // KOVRA_CPUB_BITVEC_H
