// Sparse work vectors of the simplex and small numeric routines.
//
// A work vector of length n is four parts passed separately, always in the
// order (nzidx, mark, val, &nnz, n): val the full-length values (zero off
// the list), nzidx the positions that may be nonzero (any order), mark 1 on
// a listed position and 0 elsewhere, nnz the list length; nnz = n marks a
// dense vector whose list is not kept. Every operation decides once on entry:
// through the list when nnz != n and nnz < 0.3 n, else over all n positions.
// Nothing here allocates.
#ifndef KOVRA_SIMPLEX_USIMPLEXVEC_H
#define KOVRA_SIMPLEX_USIMPLEXVEC_H

#include <cstdint>

// Zeroes val and mark (either may be null) on the list or everywhere; nnz
// becomes 0 only when both are given.
void usimplex_clearworkvec(int32_t *nzidx, int32_t *mark, double *val, int32_t *nnz, int32_t n);
// y += alpha w, consuming w (its values and marks zeroed, nnz 0); alpha 0
// only clears.
void usimplex_flushworkvec(int32_t *nzidx, int32_t *mark, double *w, int32_t *nnz, int32_t n,
                           double *y, double alpha);
// The same, adding alpha w to both y and z.
void usimplex_flushworkvec2(int32_t *nzidx, int32_t *mark, double *w, int32_t *nnz, int32_t n,
                            double *y, double alpha, double *z);
// y += alpha x and z += alpha x; x is kept; the mark is not read.
void usimplex_axpy2(const int32_t *nzidx, const int32_t *mark, const double *x,
                    const int32_t *nnz, int32_t n, double *y, double alpha, double *z);
// acc += alpha src over the source's list, extending the accumulator's list;
// the source's values and marks are zeroed (its count is left). The
// accumulator is always handled through its list; n is not read.
void usimplex_addsparse(int32_t *nzidx, int32_t *mark, double *acc, int32_t *nnz, int32_t n,
                        const int32_t *srcidx, double alpha, int32_t *srcmark, double *srcval,
                        const int32_t *srcnnz);
// Sum of x[i] y[i] over the list or all positions.
double usimplex_sparsedot(const int32_t *nzidx, const int32_t *mark, const double *x,
                          const int32_t *nnz, int32_t n, const double *y);

// Writes the positions j in [b, e) with v[j] != 0 (NaN included) to list
// in ascending order and returns their count. list has room for e - b
// entries; those past the count are left with any values.
int32_t usimplex_packnonzeros(const double *v, int32_t b, int32_t e, int32_t *list);

// The simplex's generator: state = (state 10278 + 3) mod 32749 in 32-bit
// signed arithmetic; returns state / 32749 (never 1.0). Inline: the ratio
// tests and pricing draw from it per candidate.
inline double usimplex_rand(int32_t *state) {
  // The product and the sum wrap as 32-bit signed values would; the
  // remainder keeps the sign of the dividend.
  const uint32_t p = static_cast<uint32_t>(*state) * 10278u + 3u;
  *state = static_cast<int32_t>(p) % 32749;
  return static_cast<double>(*state) / 32749.0;
}
// The same draw for a state in [0, 32749), where it stays: there the
// signed steps never wrap, the product is below 2^29, and the remainder
// comes from one multiply and shift.
inline bool usimplex_randfastok(int32_t state) { return state >= 0 && state < 32749; }
inline double usimplex_randfast(uint32_t *state) {
  const uint32_t p = *state * 10278u + 3u;
  const uint32_t q = static_cast<uint32_t>((static_cast<uint64_t>(p) * 537182389u) >> 44);
  *state = p - q * 32749u;
  return static_cast<double>(*state) / 32749.0;
}
// True when x lies less than tol above an integer.
bool usimplex_nearfloor(double x, double tol);

#endif  // KOVRA_SIMPLEX_USIMPLEXVEC_H
