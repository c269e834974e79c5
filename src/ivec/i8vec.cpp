/*
 * Gives the shared ivecfamily templates plain function names for signed 8-bit elements. Element
 * arithmetic stays 8 bits wide and wraps, while the sums and prefix sums widen each element with
 * its sign before adding. The functions keep no state, and the work arrays belong to the caller.
 */
#include "ivec/i8vec.h"

#include "ivec/ivecfamily.h"

static const char *const kSrc = "src/ivec/i8vec";

using T = int8_t;

// The result wraps at 8 bits: 100 + 100 is stored as -56.
void i8vec_add(int64_t n, const int8_t *x, int8_t *y) { ivecfamily::add(n, x, y); }
void i8vec_copy(int64_t n, const int8_t *x, int8_t *y) { ivecfamily::copy(n, x, y); }
void i8vec_prefixsum(int64_t n, const int8_t *x, int32_t *s) { ivecfamily::prefixsum(n, x, s); }
void i8vec_prefixsum_i64(int64_t n, const int8_t *x, int64_t *s) {
  ivecfamily::prefixsum_i64(n, x, s);
}
void i8vec_decidx(int32_t n, int8_t *x, const int32_t *idx) { ivecfamily::decidx(n, x, idx); }
void i8vec_fill(int64_t n, int8_t value, int8_t *x) { ivecfamily::fill(n, value, x); }
void i8vec_setidx(int32_t n, int8_t value, int8_t *x, const int32_t *idx) {
  ivecfamily::setidx(n, value, x, idx);
}
void i8vec_gather(int32_t n, const int8_t *x, int8_t *y, const int32_t *idx) {
  ivecfamily::gather(n, x, y, idx);
}
void i8vec_inc(int64_t n, int8_t *x) { ivecfamily::inc(n, x); }
// A counter at 127 goes to -128 on the next hit, so one slot can count at most 127 repeats from
// zero.
void i8vec_incidx(int32_t n, int8_t *x, const int32_t *idx) { ivecfamily::incidx(n, x, idx); }
void i8vec_incidx64(int64_t n, int8_t *x, const int64_t *idx) { ivecfamily::incidx(n, x, idx); }
int32_t i8vec_find(int32_t n, int8_t value, const int8_t *x) {
  return ivecfamily::find(n, value, x);
}
int64_t i8vec_find64(int64_t n, int8_t value, const int8_t *x) {
  return ivecfamily::find(n, value, x);
}
// The scan starts from x[0], not from 0, so {-5, -2} gives -2; a result of 0 can also mean an
// empty vector.
int8_t i8vec_max(int64_t n, const int8_t *x) { return ivecfamily::max(n, x); }
int8_t i8vec_maxidx(int32_t n, const int8_t *x, const int32_t *idx) {
  return ivecfamily::maxidx(n, x, idx);
}
int8_t i8vec_min(int64_t n, const int8_t *x) { return ivecfamily::min(n, x); }
int8_t i8vec_minidx(int32_t n, const int8_t *x, const int32_t *idx) {
  return ivecfamily::minidx(n, x, idx);
}
void i8vec_permute(int32_t n, int8_t *x, const int32_t *perm, int8_t *w) {
  ivecfamily::permute(n, x, perm, w);
}
void i8vec_permute64(int64_t n, int8_t *x, const int64_t *perm, int8_t *w) {
  ivecfamily::permute(n, x, perm, w);
}
// The indices are int8_t too, so no position above 127 can be reached. With a repeated index the
// last value written stays.
void i8vec_scatter(int32_t n, const int8_t *x, const int8_t *idx, int8_t *y) {
  ivecfamily::scatter(n, x, idx, y);
}
void i8vec_sort(int32_t n, int8_t *x) { ivecfamily::sort<T>(n, x); }
int i8vec_compare(const void *a, const void *b) { return ivecfamily::compare<T>(a, b); }
void i8vec_sort64(int64_t n, int8_t *x) { ivecfamily::sort<T>(n, x); }
// Elements are sign-extended to 32 bits first, so {100, 100, -1} sums to 199.
int32_t i8vec_sum(int64_t n, const int8_t *x) { return ivecfamily::sum32(n, x); }
int64_t i8vec_sum_i64(int64_t n, const int8_t *x) { return ivecfamily::sum64(n, x); }
int32_t i8vec_sumidx(int32_t n, const int8_t *x, const int32_t *idx) {
  return ivecfamily::sumidx(n, x, idx);
}
void i8vec_zero(int64_t n, int8_t *x) { ivecfamily::zero(n, x); }
void i8vec_swap(int64_t i, int64_t j, int8_t *x) { ivecfamily::swap(i, j, x); }
// {5, 2, 5, 2} sorts to {2, 2, 5, 5} and returns 2 with {2, 5} in front; entries past the returned
// count are leftovers.
int32_t i8vec_sortunique(int32_t n, int8_t *x) { return ivecfamily::sortunique(n, x); }
// A nonzero 8-bit key has one significant byte, so after the split into zero and nonzero keys a
// single pass on that byte separates the groups.
void i8vec_groupkeys(sysenv *sys, int32_t n, const int8_t *keys, int32_t *ngroups, int32_t *reps,
                     int32_t *next, int32_t *work) {
  ivecfamily::groupkeys(sys, kSrc, n, keys, ngroups, reps, next, work);
}
int32_t i8vec_iszero(int64_t n, const int8_t *x) { return ivecfamily::iszero(n, x); }
void i8vec_zeroidx(int64_t n, int8_t *x, const int32_t *idx) { ivecfamily::zeroidx(n, x, idx); }
void i8vec_zeroidx64(int64_t n, int8_t *x, const int64_t *idx) { ivecfamily::zeroidx(n, x, idx); }
