// Integer vector family over int64_t elements (64-bit): plain kernels over caller-owned
// arrays. No member allocates; counts <= 0 mean an empty vector. Arithmetic wraps
// at the element width. i8vec, i32vec and i64vec share one implementation.
#ifndef KOVRA_IVEC_I64VEC_H
#define KOVRA_IVEC_I64VEC_H

#include <cstdint>

#include "cpub/sysenv.h"

// y[k] += x[k] for k < n, wrapping at the element width.
void i64vec_add(int64_t n, const int64_t *x, int64_t *y);
// Copies n elements of x into y.
void i64vec_copy(int64_t n, const int64_t *x, int64_t *y);
// Exclusive prefix sums at 32 bits (the low 32 bits of each element): s[0] = 0, s[k] = x[0] + ... +
// x[k-1].
void i64vec_prefixsum(int64_t n, const int64_t *x, int32_t *s);
// Exclusive prefix sums at 64 bits.
void i64vec_prefixsum_i64(int64_t n, const int64_t *x, int64_t *s);
// x[idx[k]] -= 1.
void i64vec_decidx(int32_t n, int64_t *x, const int32_t *idx);
// x[k] = value.
void i64vec_fill(int64_t n, int64_t value, int64_t *x);
// x[idx[k]] = value.
void i64vec_setidx(int32_t n, int64_t value, int64_t *x, const int32_t *idx);
// y[k] = x[idx[k]].
void i64vec_gather(int32_t n, const int64_t *x, int64_t *y, const int32_t *idx);
// x[k] += 1.
void i64vec_inc(int64_t n, int64_t *x);
// x[idx[k]] += 1 (repeated indices count repeatedly).
void i64vec_incidx(int32_t n, int64_t *x, const int32_t *idx);
// The same with 64-bit indices.
void i64vec_incidx64(int64_t n, int64_t *x, const int64_t *idx);
// Smallest k with x[k] == value; n when absent; 0 when n < 1.
int32_t i64vec_find(int32_t n, int64_t value, const int64_t *x);
// The same with a 64-bit count.
int64_t i64vec_find64(int64_t n, int64_t value, const int64_t *x);
// Largest element; 0 when n < 1.
int64_t i64vec_max(int64_t n, const int64_t *x);
// Largest x[idx[k]]; 0 when n <= 0.
int64_t i64vec_maxidx(int32_t n, const int64_t *x, const int32_t *idx);
// Smallest element; 0 when n < 1.
int64_t i64vec_min(int64_t n, const int64_t *x);
// Smallest x[idx[k]]; 0 when n <= 0.
int64_t i64vec_minidx(int32_t n, const int64_t *x, const int32_t *idx);
// x[k] := x[perm[k]] through the work array w of n elements (w must not overlap x).
void i64vec_permute(int32_t n, int64_t *x, const int32_t *perm, int64_t *w);
// The same with a 64-bit count and permutation.
void i64vec_permute64(int64_t n, int64_t *x, const int64_t *perm, int64_t *w);
// y[idx[k]] = x[k]; the indices have the element type.
void i64vec_scatter(int32_t n, const int64_t *x, const int64_t *idx, int64_t *y);
// Sorts ascending (qsort with i64vec_compare).
void i64vec_sort(int32_t n, int64_t *x);
// qsort comparator: -1, 0 or 1.
int i64vec_compare(const void *a, const void *b);
// Sorts ascending, 64-bit count.
void i64vec_sort64(int64_t n, int64_t *x);
// Sum at 32 bits, wrapping (the low 32 bits of each element); 0 when n < 1.
int32_t i64vec_sum_i32(int64_t n, const int64_t *x);
// Sum at 64 bits; 0 when n < 1.
int64_t i64vec_sum(int64_t n, const int64_t *x);
// Sum of x[idx[k]] at 32 bits, wrapping.
int32_t i64vec_sumidx(int32_t n, const int64_t *x, const int32_t *idx);
// Sets n elements to 0.
void i64vec_zero(int64_t n, int64_t *x);
// Exchanges x[i] and x[j].
void i64vec_swap(int64_t i, int64_t j, int64_t *x);
// Sorts, drops repeated values and returns the number of distinct values (now at the front).
int32_t i64vec_sortunique(int32_t n, int64_t *x);
// Groups the elements 0 .. n-1 by equal key. reps[0 .. *ngroups-1] gets one element per
// distinct key; each group is linked from it through next (n ends a list). work holds
// 2n entries. Groups come in no particular key order.
void i64vec_groupkeys(sysenv *sys, int32_t n, const int64_t *keys, int32_t *ngroups, int32_t *reps,
                      int32_t *next, int32_t *work);
// 1 when every element is 0 (or n <= 0), else 0.
int32_t i64vec_iszero(int64_t n, const int64_t *x);
// x[idx[k]] = 0.
void i64vec_zeroidx(int64_t n, int64_t *x, const int32_t *idx);
// The same with 64-bit indices.
void i64vec_zeroidx64(int64_t n, int64_t *x, const int64_t *idx);

#endif  // KOVRA_IVEC_I64VEC_H
