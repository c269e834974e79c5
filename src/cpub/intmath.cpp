#include "cpub/intmath.h"

#include <bit>
#include <cmath>

int32_t intmath_clampneg(int32_t a) { return a < 0 ? -1 : a; }

int64_t intmath_clampneg_i64(int64_t a) { return a < 0 ? -1 : a; }

// bit_width(a - 1) is the smallest k with 2^k >= a for every a >= 1, with no
// doubling loop that could overflow near the top of the range.
int32_t intmath_ceillog2pos(int32_t a) {
  if (a <= 0) return -1;
  return std::bit_width(static_cast<uint32_t>(a) - 1u);
}

int32_t intmath_ceillog2pos_i64(int64_t a) {
  if (a <= 0) return -1;
  return std::bit_width(static_cast<uint64_t>(a) - 1u);
}

int32_t intmath_ceillog2(int32_t a) {
  if (a < 0) return -1;
  if (a < 2) return 0;
  return std::bit_width(static_cast<uint32_t>(a) - 1u);
}

int64_t intmath_ceillog2_i64(int64_t a) {
  if (a < 0) return -1;
  if (a < 2) return 0;
  return std::bit_width(static_cast<uint64_t>(a) - 1u);
}

int64_t intmath_ceillog2_u64(uint64_t a) {
  if (a < 2) return 0;
  return std::bit_width(a - 1u);
}

int64_t intmath_ceillog10_i64(int64_t a) {
  if (a < 0) return -1;
  if (a < 2) return 0;
  // 10^19 still fits an unsigned 64-bit power, so the loop ends for every a.
  uint64_t power = 1;
  int64_t k = 0;
  while (power < static_cast<uint64_t>(a)) {
    power *= 10;
    ++k;
  }
  return k;
}

int32_t intmath_ceilsqrt(int64_t a) {
  if (a <= 0) return 0;
  const double r = std::ceil(std::sqrt(static_cast<double>(a)));
  if (r >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(r);
}

int64_t intmath_isqrt(int64_t a) {
  if (a < 0) return -1;
  if (a < 2) return a;
  // Newton from above: the iterates decrease until they reach floor(sqrt(a)).
  uint64_t r = static_cast<uint64_t>(a);
  for (;;) {
    const uint64_t s = (r + static_cast<uint64_t>(a) / r) / 2;
    if (s >= r) break;
    r = s;
  }
  return r * r == static_cast<uint64_t>(a) ? static_cast<int64_t>(r) : -1;
}

int32_t intmath_pow2(int32_t a) {
  if (a <= 0) return 1;
  if (a >= 32) return 0;
  return static_cast<int32_t>(1u << a);
}

int64_t intmath_pow2_i64(int32_t a) {
  if (a <= 0) return 1;
  if (a >= 64) return 0;
  return static_cast<int64_t>(uint64_t{1} << a);
}
