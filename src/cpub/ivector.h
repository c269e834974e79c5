// Hand-written helpers on int32 and int64 vectors (counting, bucketing,
// rotation, shuffling), beside the generated i32vec/i64vec families.
// Index arrays are int32; names ending in _i64 work on int64 elements.
#ifndef KOVRA_CPUB_IVECTOR_H
#define KOVRA_CPUB_IVECTOR_H

#include <cstddef>
#include <cstdint>

#include "cpub/sysenv.h"

// x[k] = value for k < n; returns n (0 when n < 1).
int64_t ivector_fill(int64_t n, int32_t value, int32_t *x);
int64_t ivector_fill_i64(int64_t n, int64_t value, int64_t *x);

// Block copies of n elements from x into y.
void ivector_copy(int64_t n, const int32_t *x, int32_t *y);
void ivector_copywords(int64_t n, const int32_t *x, int32_t *y);
void ivector_copysys(sysenv *sys, int64_t n, const int32_t *x, int32_t *y);
void ivector_copy_i64(int64_t n, const int64_t *x, int64_t *y);

// Exchanges x[i] and x[j].
void ivector_swap(int32_t i, int32_t j, int32_t *x);
void ivector_swap_i64(int64_t i, int64_t j, int64_t *x);

void ivector_inc(int32_t n, int32_t *x);
void ivector_dec(int64_t n, int32_t *x);
// x[idx[k]] += 1 / -= 1 / = value for k < n.
void ivector_incidx(int64_t n, int32_t *x, const int32_t *idx);
void ivector_incidx_i64(int64_t n, int64_t *x, const int32_t *idx);
void ivector_decidx(int64_t n, int32_t *x, const int32_t *idx);
void ivector_setidx(int32_t n, int32_t value, int32_t *x, const int32_t *idx);

// Sums: 32-bit wrapping, 32-bit elements summed at 64 bits, 64-bit wrapping,
// and the 32-bit wrapping sum of x[idx[k]]. 0 for an empty vector.
int32_t ivector_sum(int32_t n, const int32_t *x);
int64_t ivector_sumwide(int32_t n, const int32_t *x);
int64_t ivector_sum_i64(int64_t n, const int64_t *x);
int32_t ivector_sumidx(int32_t n, const int32_t *x, const int32_t *idx);

// Largest / smallest element; 0 when n <= 0.
int32_t ivector_max(int32_t n, const int32_t *x);
int32_t ivector_min(int32_t n, const int32_t *x);
int64_t ivector_max_i64(int64_t n, const int64_t *x);

// Smallest k with x[k] == value; n when absent; 0 when n <= 0.
int32_t ivector_find(int32_t n, int32_t value, const int32_t *x);
// Number of k < n with x[k] < value, or with map[x[k]] < value when map is given.
int32_t ivector_countless(int32_t n, int32_t value, const int32_t *x, const int32_t *map);
// 1 when all n elements are 0 (so 1 for n <= 0).
int32_t ivector_iszero(int64_t n, const int32_t *x);
void ivector_zero_i64(int64_t n, int64_t *x);

// Ascending qsort with ivector_compare (-1, 0, 1).
void ivector_sort(int32_t n, int32_t *x);
int ivector_compare(const void *a, const void *b);
// Reorders x pseudo-randomly (Fisher-Yates with a generator local to the call,
// so the same n always gives the same reordering and no global state is used).
void ivector_shuffle(int32_t n, int32_t *x);

// Bucket lists by key: head[0 .. maxval] = n, then each i < n with
// 0 <= key[i] <= maxval is pushed on its bucket (next[i] = head[key[i]],
// head[key[i]] = i). Elements with other keys are left out, next unwritten.
void ivector_buildbuckets(int32_t n, int32_t maxval, const int32_t *key, int32_t *head,
                          int32_t *next);
// Moves x[end] to position start, shifting x[start .. end-1] up by one.
void ivector_rotate(int32_t start, int32_t end, int32_t *x);
// y[idx[k]] = x[k] for the k < n with idx[k] < limit (all of them when limit >= n).
void ivector_scatterbelow(int32_t n, int32_t *y, const int32_t *x, int32_t limit,
                          const int32_t *idx);

// A zeroed array of n int64 (NULL for n = 0 or when out of memory); n < 0 is
// a fatal assertion. Released with ivector_free, which also clears the pointer.
int64_t *ivector_alloc_i64(const char *path, int32_t line, sysenv *sys, int64_t n);
void ivector_free(const char *path, int32_t line, sysenv *sys, int64_t **p);
void ivector_free(const char *path, int32_t line, sysenv *sys, int32_t **p);

// When size > 48: writes the MD5 digest of the n elements (their 4 bytes each,
// in memory order) as "XX-XX-...-XX" ("%2X", so a byte below 0x10 shows a
// blank) and returns 1. Otherwise leaves the buffer alone and returns 0.
int32_t ivector_md5str(int64_t n, const int32_t *x, size_t size, char *buffer);

#endif  // KOVRA_CPUB_IVECTOR_H
