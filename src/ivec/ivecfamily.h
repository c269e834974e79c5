// The one implementation behind the integer vector families i8vec, i32vec and
// i64vec. Each family's .cpp instantiates these templates under its own names;
// nothing else should include this header.
//
// Arithmetic wraps at the stated width: it is done on the unsigned type of the
// same width and converted back, so overflow is never undefined.
#ifndef KOVRA_IVEC_IVECFAMILY_H
#define KOVRA_IVEC_IVECFAMILY_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "cpub/sysenv.h"

namespace ivecfamily {

template <typename T>
using U = std::make_unsigned_t<T>;

template <typename T>
inline T wrapadd(T a, T b) {
  return static_cast<T>(static_cast<U<T>>(static_cast<U<T>>(a) + static_cast<U<T>>(b)));
}

// The 32-bit view of an element used by the 32-bit sums: 8-bit elements are
// sign-extended, 64-bit elements contribute their low 32 bits.
template <typename T>
inline uint32_t low32(T a) {
  return static_cast<uint32_t>(a);
}

template <typename T>
void add(int64_t n, const T *x, T *y) {
  for (int64_t k = 0; k < n; ++k) y[k] = wrapadd(y[k], x[k]);
}

template <typename T>
void copy(int64_t n, const T *x, T *y) {
  if (n > 0) std::memcpy(y, x, static_cast<size_t>(n) * sizeof(T));
}

template <typename T>
void prefixsum(int64_t n, const T *x, int32_t *s) {
  uint32_t sum = 0;
  for (int64_t k = 0; k < n; ++k) {
    s[k] = static_cast<int32_t>(sum);
    sum += low32(x[k]);
  }
}

template <typename T>
void prefixsum_i64(int64_t n, const T *x, int64_t *s) {
  uint64_t sum = 0;
  for (int64_t k = 0; k < n; ++k) {
    s[k] = static_cast<int64_t>(sum);
    sum += static_cast<uint64_t>(static_cast<int64_t>(x[k]));
  }
}

template <typename T>
void decidx(int32_t n, T *x, const int32_t *idx) {
  for (int32_t k = 0; k < n; ++k) x[idx[k]] = wrapadd(x[idx[k]], static_cast<T>(-1));
}

template <typename T>
void fill(int64_t n, T value, T *x) {
  if (n <= 0) return;
  if constexpr (sizeof(T) == 1)
    std::memset(x, static_cast<unsigned char>(value), static_cast<size_t>(n));
  else
    for (int64_t k = 0; k < n; ++k) x[k] = value;
}

template <typename T>
void setidx(int32_t n, T value, T *x, const int32_t *idx) {
  for (int32_t k = 0; k < n; ++k) x[idx[k]] = value;
}

template <typename T>
void gather(int32_t n, const T *x, T *y, const int32_t *idx) {
  for (int32_t k = 0; k < n; ++k) y[k] = x[idx[k]];
}

template <typename T>
void inc(int64_t n, T *x) {
  for (int64_t k = 0; k < n; ++k) x[k] = wrapadd(x[k], static_cast<T>(1));
}

template <typename T, typename I, typename N>
void incidx(N n, T *x, const I *idx) {
  for (N k = 0; k < n; ++k) x[idx[k]] = wrapadd(x[idx[k]], static_cast<T>(1));
}

template <typename T, typename N>
N find(N n, T value, const T *x) {
  if (n < 1) return 0;
  for (N k = 0; k < n; ++k)
    if (x[k] == value) return k;
  return n;
}

template <typename T>
T max(int64_t n, const T *x) {
  if (n < 1) return 0;
  T m = x[0];
  for (int64_t k = 1; k < n; ++k)
    if (x[k] > m) m = x[k];
  return m;
}

template <typename T>
T min(int64_t n, const T *x) {
  if (n < 1) return 0;
  T m = x[0];
  for (int64_t k = 1; k < n; ++k)
    if (x[k] < m) m = x[k];
  return m;
}

template <typename T>
T maxidx(int32_t n, const T *x, const int32_t *idx) {
  if (n <= 0) return 0;
  T m = x[idx[0]];
  for (int32_t k = 1; k < n; ++k)
    if (x[idx[k]] > m) m = x[idx[k]];
  return m;
}

template <typename T>
T minidx(int32_t n, const T *x, const int32_t *idx) {
  if (n <= 0) return 0;
  T m = x[idx[0]];
  for (int32_t k = 1; k < n; ++k)
    if (x[idx[k]] < m) m = x[idx[k]];
  return m;
}

// Gathers through the work array w, then copies back; x and w must not overlap.
template <typename T, typename I, typename N>
void permute(N n, T *x, const I *perm, T *w) {
  for (N k = 0; k < n; ++k) w[k] = x[perm[k]];
  copy<T>(n, w, x);
}

template <typename T>
void scatter(int32_t n, const T *x, const T *idx, T *y) {
  for (int32_t k = 0; k < n; ++k) y[idx[k]] = x[k];
}

template <typename T>
int compare(const void *a, const void *b) {
  const T u = *static_cast<const T *>(a);
  const T v = *static_cast<const T *>(b);
  return u < v ? -1 : (u > v ? 1 : 0);
}

template <typename T>
void sort(int64_t n, T *x) {
  if (n < 2) return;
  std::qsort(x, static_cast<size_t>(n), sizeof(T), compare<T>);
}

template <typename T>
int32_t sum32(int64_t n, const T *x) {
  uint32_t s = 0;
  for (int64_t k = 0; k < n; ++k) s += low32(x[k]);
  return static_cast<int32_t>(s);
}

template <typename T>
int64_t sum64(int64_t n, const T *x) {
  uint64_t s = 0;
  for (int64_t k = 0; k < n; ++k) s += static_cast<uint64_t>(static_cast<int64_t>(x[k]));
  return static_cast<int64_t>(s);
}

template <typename T>
int32_t sumidx(int32_t n, const T *x, const int32_t *idx) {
  uint32_t s = 0;
  for (int32_t k = 0; k < n; ++k) s += low32(x[idx[k]]);
  return static_cast<int32_t>(s);
}

template <typename T>
void zero(int64_t n, T *x) {
  if (n > 0) std::memset(x, 0, static_cast<size_t>(n) * sizeof(T));
}

template <typename T>
void swap(int64_t i, int64_t j, T *x) {
  const T t = x[i];
  x[i] = x[j];
  x[j] = t;
}

template <typename T>
int32_t sortunique(int32_t n, T *x) {
  if (n <= 0) return 0;
  sort<T>(n, x);
  int32_t kept = 1;
  for (int32_t k = 1; k < n; ++k)
    if (x[k] != x[kept - 1]) x[kept++] = x[k];
  return kept;
}

template <typename T>
int32_t iszero(int64_t n, const T *x) {
  for (int64_t k = 0; k < n; ++k)
    if (x[k] != 0) return 0;
  return 1;
}

template <typename T, typename I>
void zeroidx(int64_t n, T *x, const I *idx) {
  for (int64_t k = 0; k < n; ++k) x[idx[k]] = 0;
}

// Groups the elements 0 .. n-1 by equal key, without comparisons: a radix
// partition on the key bytes, most significant first, over linked lists.
// On return reps[0 .. *ngroups-1] holds one element per distinct key, and each
// group is linked from its representative through next, ending with n.
// work needs 2n entries: the bytes left to look at per element, then a stack
// of pending lists (at most n, since pending lists are disjoint and non-empty).
template <typename T>
void groupkeys(sysenv *sys, const char *src, int32_t n, const T *keys, int32_t *ngroups,
               int32_t *reps, int32_t *next, int32_t *work) {
  constexpr int32_t W = static_cast<int32_t>(sizeof(T));
  using UT = U<T>;
  int32_t head[256];
  int32_t touched[256];
  *ngroups = 0;
  if (n <= 0) return;
  for (int32_t &h : head) h = n;

  auto byteof = [&](int32_t e, int32_t pos) -> int32_t {
    return static_cast<int32_t>((static_cast<UT>(keys[e]) >> (8 * pos)) & 0xFFu);
  };

  // First level: bucket by the number of significant bytes (0 .. W).
  int32_t ntouched = 0;
  for (int32_t i = 0; i < n; ++i) {
    UT key = static_cast<UT>(keys[i]);
    int32_t c = 0;
    while (key != 0) {
      ++c;
      key = static_cast<UT>(key >> 8);
    }
    work[i] = c;
    if (head[c] == n) touched[ntouched++] = c;
    next[i] = head[c];
    head[c] = i;
  }
  int32_t *stack = work + n;
  int32_t top = 0;
  for (int32_t t = 0; t < ntouched; ++t) {
    stack[top++] = head[touched[t]];
    head[touched[t]] = n;
  }

  while (top > 0) {
    const int32_t c = stack[top - 1];
    if (c < 0 || c >= n) sysenv_fatal(sys, src, __LINE__, "i: %d", c);
    sysenv_assert(sys, src, __LINE__, work[c] >= 0 && work[c] <= W);
    if (next[c] == n || work[c] == 0) {
      reps[(*ngroups)++] = c;
      --top;
      continue;
    }
    ntouched = 0;
    for (int32_t e = c; e != n;) {
      if (e < 0 || e >= n) sysenv_fatal(sys, src, __LINE__, "j: %d", e);
      const int32_t following = next[e];
      if (following < 0 || following > n)
        sysenv_fatal(sys, src, __LINE__, "j: %d next: %d", e, following);
      const int32_t b = byteof(e, --work[e]);
      if (head[b] == n) touched[ntouched++] = b;
      next[e] = head[b];
      head[b] = e;
      e = following;
    }
    stack[top - 1] = head[touched[0]];
    head[touched[0]] = n;
    for (int32_t t = 1; t < ntouched; ++t) {
      stack[top++] = head[touched[t]];
      head[touched[t]] = n;
    }
  }
}

}  // namespace ivecfamily

#endif  // KOVRA_IVEC_IVECFAMILY_H
