/*
 * Small loops and block operations on caller-owned int32 and int64 arrays, plus a formatted MD5
 * digest of an int32 array. Most functions depend only on their arguments, and an empty or
 * negative length leaves the arrays untouched. Index arguments are used as given, so the caller
 * must keep them within the target array. Shuffling builds on the plain swap, sorting on the
 * comparator, and the digest runs init, update and final in that order on a local context.
 */
#include "cpub/ivector.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpub/md5.h"

static const char *const kSrc = "src/cpub/ivector";

int64_t ivector_fill(int64_t n, int32_t value, int32_t *x) {
  if (n < 1) return 0;
  for (int64_t k = 0; k < n; ++k) x[k] = value;
  return n;
}

int64_t ivector_fill_i64(int64_t n, int64_t value, int64_t *x) {
  if (n < 1) return 0;
  for (int64_t k = 0; k < n; ++k) x[k] = value;
  return n;
}

void ivector_copy(int64_t n, const int32_t *x, int32_t *y) {
  // The test stops a negative n from turning into a huge size_t; memcpy also requires that x and y
  // do not overlap.
  if (n > 0) std::memcpy(y, x, static_cast<size_t>(n) * sizeof(int32_t));
}

void ivector_copywords(int64_t n, const int32_t *x, int32_t *y) { ivector_copy(n, x, y); }

void ivector_copysys(sysenv *sys, int64_t n, const int32_t *x, int32_t *y) {
  if (n > 0) sysenv_memcpy(kSrc, __LINE__, sys, y, x, static_cast<size_t>(n) * sizeof(int32_t));
}

void ivector_copy_i64(int64_t n, const int64_t *x, int64_t *y) {
  if (n > 0) std::memcpy(y, x, static_cast<size_t>(n) * sizeof(int64_t));
}

void ivector_swap(int32_t i, int32_t j, int32_t *x) {
  const int32_t t = x[i];
  x[i] = x[j];
  x[j] = t;
}

void ivector_swap_i64(int64_t i, int64_t j, int64_t *x) {
  const int64_t t = x[i];
  x[i] = x[j];
  x[j] = t;
}

void ivector_inc(int32_t n, int32_t *x) {
  for (int32_t k = 0; k < n; ++k) ++x[k];
}

void ivector_dec(int64_t n, int32_t *x) {
  for (int64_t k = 0; k < n; ++k) --x[k];
}

void ivector_incidx(int64_t n, int32_t *x, const int32_t *idx) {
  // Repeated indices accumulate: idx = {2, 2, 5} adds 2 to x[2] and 1 to x[5].
  for (int64_t k = 0; k < n; ++k) ++x[idx[k]];
}

void ivector_incidx_i64(int64_t n, int64_t *x, const int32_t *idx) {
  for (int64_t k = 0; k < n; ++k) ++x[idx[k]];
}

void ivector_decidx(int64_t n, int32_t *x, const int32_t *idx) {
  for (int64_t k = 0; k < n; ++k) --x[idx[k]];
}

void ivector_setidx(int32_t n, int32_t value, int32_t *x, const int32_t *idx) {
  for (int32_t k = 0; k < n; ++k) x[idx[k]] = value;
}

int32_t ivector_sum(int32_t n, const int32_t *x) {
  // Unsigned arithmetic makes the wrap well defined, where signed overflow would be undefined:
  // 2147483647 + 1 comes back as -2147483648.
  uint32_t s = 0;
  for (int32_t k = 0; k < n; ++k) s += static_cast<uint32_t>(x[k]);
  return static_cast<int32_t>(s);
}

int64_t ivector_sumwide(int32_t n, const int32_t *x) {
  int64_t s = 0;
  // Cannot overflow: fewer than 2^31 terms of magnitude at most 2^31 stay within 2^62.
  for (int32_t k = 0; k < n; ++k) s += x[k];
  return s;
}

int64_t ivector_sum_i64(int64_t n, const int64_t *x) {
  uint64_t s = 0;
  for (int64_t k = 0; k < n; ++k) s += static_cast<uint64_t>(x[k]);
  return static_cast<int64_t>(s);
}

int32_t ivector_sumidx(int32_t n, const int32_t *x, const int32_t *idx) {
  uint32_t s = 0;
  for (int32_t k = 0; k < n; ++k) s += static_cast<uint32_t>(x[idx[k]]);
  return static_cast<int32_t>(s);
}

int32_t ivector_max(int32_t n, const int32_t *x) {
  if (n <= 0) return 0;
  int32_t m = x[0];
  for (int32_t k = 1; k < n; ++k)
    if (x[k] > m) m = x[k];
  return m;
}

int32_t ivector_min(int32_t n, const int32_t *x) {
  if (n <= 0) return 0;
  int32_t m = x[0];
  for (int32_t k = 1; k < n; ++k)
    if (x[k] < m) m = x[k];
  return m;
}

int64_t ivector_max_i64(int64_t n, const int64_t *x) {
  if (n <= 0) return 0;
  int64_t m = x[0];
  for (int64_t k = 1; k < n; ++k)
    if (x[k] > m) m = x[k];
  return m;
}

int32_t ivector_find(int32_t n, int32_t value, const int32_t *x) {
  if (n <= 0) return 0;
  for (int32_t k = 0; k < n; ++k)
    if (x[k] == value) return k;
  return n;
}

int32_t ivector_countless(int32_t n, int32_t value, const int32_t *x, const int32_t *map) {
  int32_t count = 0;
  for (int32_t k = 0; k < n; ++k)
    if ((map ? map[x[k]] : x[k]) < value) ++count;
  return count;
}

int32_t ivector_iszero(int64_t n, const int32_t *x) {
  for (int64_t k = 0; k < n; ++k)
    if (x[k] != 0) return 0;
  return 1;
}

void ivector_zero_i64(int64_t n, int64_t *x) {
  if (n > 0) std::memset(x, 0, static_cast<size_t>(n) * sizeof(int64_t));
}

int ivector_compare(const void *a, const void *b) {
  const int32_t u = *static_cast<const int32_t *>(a);
  const int32_t v = *static_cast<const int32_t *>(b);
  // Compares instead of returning u - v, which would overflow for pairs such as -2147483648 and 1
  // and break the order qsort needs.
  return u < v ? -1 : (u > v ? 1 : 0);
}

void ivector_sort(int32_t n, int32_t *x) {
  if (n > 1) std::qsort(x, static_cast<size_t>(n), sizeof(int32_t), ivector_compare);
}

void ivector_shuffle(int32_t n, int32_t *x) {
  // splitmix64: a small generator whose state lives in this call only.
  uint64_t state = 0x9E3779B97F4A7C15u;
  auto draw = [&state]() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  };
  // Position k is swapped with some j in 0 .. k, possibly itself, and is final afterwards because
  // later steps touch only lower positions.
  for (int32_t k = n - 1; k > 0; --k) {
    // Multiply-shift maps the draw to 0 .. k; its bias is below 2^-32.
    const auto j = static_cast<int32_t>(
        (static_cast<unsigned __int128>(draw()) * static_cast<uint64_t>(k + 1)) >> 64);
    ivector_swap(k, j, x);
  }
}

void ivector_buildbuckets(int32_t n, int32_t maxval, const int32_t *key, int32_t *head,
                          int32_t *next) {
  // n marks the end of a list, since no element has that index.
  for (int32_t v = 0; v <= maxval; ++v) head[v] = n;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = key[i];
    if (v < 0 || v > maxval) continue;
    // The old head must be saved before it is replaced, or the rest of the bucket is lost. With
    // key = {1, 0, 1} and maxval = 1, bucket 1 reads 2, 0, then 3 (= n): higher indices come
    // first.
    next[i] = head[v];
    head[v] = i;
  }
}

void ivector_rotate(int32_t start, int32_t end, int32_t *x) {
  if (end <= start) return;
  // Saved first because the shift overwrites x[end]; memmove is needed as the ranges overlap. With
  // start = 1 and end = 3, {5, 6, 7, 8} becomes {5, 8, 6, 7}.
  const int32_t last = x[end];
  std::memmove(x + start + 1, x + start, static_cast<size_t>(end - start) * sizeof(int32_t));
  x[start] = last;
}

void ivector_scatterbelow(int32_t n, int32_t *y, const int32_t *x, int32_t limit,
                          const int32_t *idx) {
  // The branch without the test relies on every idx[k] being below n, and so below limit.
  if (limit >= n) {
    for (int32_t k = 0; k < n; ++k) y[idx[k]] = x[k];
  } else {
    for (int32_t k = 0; k < n; ++k)
      if (idx[k] < limit) y[idx[k]] = x[k];
  }
}

int64_t *ivector_alloc_i64(const char *path, int32_t line, sysenv *sys, int64_t n) {
  // Checked before the cast, which would turn a negative n into an enormous size. The allocation
  // itself is charged to the caller's path and line.
  sysenv_assert(sys, kSrc, __LINE__, n >= 0);
  return static_cast<int64_t *>(
      sysenv_calloc(sys, path, line, static_cast<size_t>(n), sizeof(int64_t)));
}

void ivector_free(const char *path, int32_t line, sysenv *sys, int64_t **p) {
  if (!p) return;
  sysenv_free(sys, path, line, *p);
  *p = nullptr;
}

void ivector_free(const char *path, int32_t line, sysenv *sys, int32_t **p) {
  if (!p) return;
  sysenv_free(sys, path, line, *p);
  *p = nullptr;
}

int32_t ivector_md5str(int64_t n, const int32_t *x, size_t size, char *buffer) {
  // The text takes 16 * 2 digits, 15 dashes and a terminator, 48 bytes in total.
  if (size <= 48) return 0;
  md5_ctx ctx;
  md5_init(&ctx);
  // md5_update counts bytes in int32: feed long vectors in chunks.
  const int64_t chunk = int64_t{1} << 28;
  // A full chunk is 2^28 elements or 2^30 bytes, which fits int32. Splitting does not change the
  // digest, and n <= 0 gives the digest of an empty message.
  for (int64_t k = 0; k < n; k += chunk) {
    const int64_t m = std::min(chunk, n - k);
    md5_update(&ctx, x + k, static_cast<int32_t>(m * 4));
  }
  uint8_t digest[16];
  md5_final(&ctx, digest);
  for (int j = 0; j < 16; ++j) {
    const size_t offset = 3 * static_cast<size_t>(j);
    // Each piece starts 3 bytes after the last, so it overwrites the previous terminator; the last
    // one starts at offset 45.
    std::snprintf(buffer + offset, size - offset, j < 15 ? "%2X-" : "%2X", digest[j]);
  }
  return 1;
}
