// Integer logarithms, powers of two and square roots, used for sizing (split
// levels, block counts) and for shape checks such as "is d a triangular
// number" (8d + 1 a perfect square).
#ifndef KOVRA_CPUB_INTMATH_H
#define KOVRA_CPUB_INTMATH_H

#include <cstdint>

// -1 when a < 0, else a.
int32_t intmath_clampneg(int32_t a);
int64_t intmath_clampneg_i64(int64_t a);

// -1 when a <= 0, else the smallest k >= 0 with 2^k >= a.
int32_t intmath_ceillog2pos(int32_t a);
int32_t intmath_ceillog2pos_i64(int64_t a);

// -1 when a < 0, 0 when a < 2, else the smallest k with 2^k >= a.
int32_t intmath_ceillog2(int32_t a);
int64_t intmath_ceillog2_i64(int64_t a);
// 0 when a < 2, else the smallest k with 2^k >= a.
int64_t intmath_ceillog2_u64(uint64_t a);
// -1 when a < 0, 0 when a < 2, else the smallest k with 10^k >= a.
int64_t intmath_ceillog10_i64(int64_t a);

// Ceiling of the square root of a, through double precision. 0 for a <= 0,
// INT32_MAX when the root does not fit.
int32_t intmath_ceilsqrt(int64_t a);
// r when a = r^2 with r >= 0; -1 when a is negative or not a perfect square.
int64_t intmath_isqrt(int64_t a);

// 2^a; 1 when a <= 0, 0 once 2^a no longer fits the type's bits.
int32_t intmath_pow2(int32_t a);
int64_t intmath_pow2_i64(int32_t a);

#endif  // KOVRA_CPUB_INTMATH_H
