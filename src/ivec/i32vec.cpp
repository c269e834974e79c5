/*
 * Gives the shared ivecfamily templates plain function names for 32-bit elements, so callers need
 * no template code. The functions pass their arguments straight through and keep no state between
 * calls; only groupkeys adds one, the source name for its error messages. The 64-bit variants run
 * the same loops with wider counts or indices.
 */
#include "ivec/i32vec.h"

#include "ivec/ivecfamily.h"

// Reported by the checks inside groupkeys; the line number printed beside it is one of
// ivecfamily.h, where those checks are written.
static const char *const kSrc = "src/ivec/i32vec";

using T = int32_t;

void i32vec_add(int64_t n, const int32_t *x, int32_t *y) { ivecfamily::add(n, x, y); }
void i32vec_copy(int64_t n, const int32_t *x, int32_t *y) { ivecfamily::copy(n, x, y); }
// Writes n entries, so the total is not stored: {3, 1, 4} gives {0, 3, 4}, not 8. s must not be x,
// since s[k] is written before x[k] is read.
void i32vec_prefixsum(int64_t n, const int32_t *x, int32_t *s) { ivecfamily::prefixsum(n, x, s); }
void i32vec_prefixsum_i64(int64_t n, const int32_t *x, int64_t *s) {
  ivecfamily::prefixsum_i64(n, x, s);
}
void i32vec_decidx(int32_t n, int32_t *x, const int32_t *idx) { ivecfamily::decidx(n, x, idx); }
void i32vec_fill(int64_t n, int32_t value, int32_t *x) { ivecfamily::fill(n, value, x); }
void i32vec_setidx(int32_t n, int32_t value, int32_t *x, const int32_t *idx) {
  ivecfamily::setidx(n, value, x, idx);
}
void i32vec_gather(int32_t n, const int32_t *x, int32_t *y, const int32_t *idx) {
  ivecfamily::gather(n, x, y, idx);
}
void i32vec_inc(int64_t n, int32_t *x) { ivecfamily::inc(n, x); }
void i32vec_incidx(int32_t n, int32_t *x, const int32_t *idx) { ivecfamily::incidx(n, x, idx); }
void i32vec_incidx64(int64_t n, int32_t *x, const int64_t *idx) { ivecfamily::incidx(n, x, idx); }
int32_t i32vec_find(int32_t n, int32_t value, const int32_t *x) {
  return ivecfamily::find(n, value, x);
}
int64_t i32vec_find64(int64_t n, int32_t value, const int32_t *x) {
  return ivecfamily::find(n, value, x);
}
int32_t i32vec_max(int64_t n, const int32_t *x) { return ivecfamily::max(n, x); }
int32_t i32vec_maxidx(int32_t n, const int32_t *x, const int32_t *idx) {
  return ivecfamily::maxidx(n, x, idx);
}
int32_t i32vec_min(int64_t n, const int32_t *x) { return ivecfamily::min(n, x); }
int32_t i32vec_minidx(int32_t n, const int32_t *x, const int32_t *idx) {
  return ivecfamily::minidx(n, x, idx);
}
// Reads through perm: x = {10, 20, 30} with perm = {2, 0, 1} becomes {30, 10, 20}.
void i32vec_permute(int32_t n, int32_t *x, const int32_t *perm, int32_t *w) {
  ivecfamily::permute(n, x, perm, w);
}
void i32vec_permute64(int64_t n, int32_t *x, const int64_t *perm, int32_t *w) {
  ivecfamily::permute(n, x, perm, w);
}
void i32vec_scatter(int32_t n, const int32_t *x, const int32_t *idx, int32_t *y) {
  ivecfamily::scatter(n, x, idx, y);
}
void i32vec_sort(int32_t n, int32_t *x) { ivecfamily::sort<T>(n, x); }
// Compares instead of subtracting, because the difference of two distant int32_t values would
// overflow.
int i32vec_compare(const void *a, const void *b) { return ivecfamily::compare<T>(a, b); }
void i32vec_sort64(int64_t n, int32_t *x) { ivecfamily::sort<T>(n, x); }
int32_t i32vec_sum(int64_t n, const int32_t *x) { return ivecfamily::sum32(n, x); }
int64_t i32vec_sum_i64(int64_t n, const int32_t *x) { return ivecfamily::sum64(n, x); }
int32_t i32vec_sumidx(int32_t n, const int32_t *x, const int32_t *idx) {
  return ivecfamily::sumidx(n, x, idx);
}
void i32vec_zero(int64_t n, int32_t *x) { ivecfamily::zero(n, x); }
void i32vec_swap(int64_t i, int64_t j, int32_t *x) { ivecfamily::swap(i, j, x); }
int32_t i32vec_sortunique(int32_t n, int32_t *x) { return ivecfamily::sortunique(n, x); }
// Keys {7, 0, 7} give two groups: reps = {1, 0}, with next[0] = 2 and next[2] = 3 ending the list
// of key 7.
void i32vec_groupkeys(sysenv *sys, int32_t n, const int32_t *keys, int32_t *ngroups, int32_t *reps,
                      int32_t *next, int32_t *work) {
  ivecfamily::groupkeys(sys, kSrc, n, keys, ngroups, reps, next, work);
}
int32_t i32vec_iszero(int64_t n, const int32_t *x) { return ivecfamily::iszero(n, x); }
void i32vec_zeroidx(int64_t n, int32_t *x, const int32_t *idx) { ivecfamily::zeroidx(n, x, idx); }
void i32vec_zeroidx64(int64_t n, int32_t *x, const int64_t *idx) { ivecfamily::zeroidx(n, x, idx); }
