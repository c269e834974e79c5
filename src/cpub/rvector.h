// Kernels on arrays of doubles: fills, copies, scaled updates, dot products,
// norms and extrema, gathers and scatters between dense and packed sparse
// vectors, ratio tests, sparse products over offset arrays, checks, a vector
// fingerprint and aligned slices of a work buffer. The kernels keep no state,
// allocate nothing and trust their arguments (counts are never negative).
// Sums accumulate in position order, one term at a time.
#ifndef KOVRA_CPUB_RVECTOR_H
#define KOVRA_CPUB_RVECTOR_H

#include <cstdint>

struct sysenv;

// Fills, copies and scaling.
void rvector_zero(int64_t n, double *x);
void rvector_zero64(int64_t n, double *x);
void rvector_fill(int32_t n, double *x, double v);
void rvector_copy(int32_t n, const double *x, double *y);
void rvector_copy64(int64_t n, const double *x, double *y);
void rvector_negcopy(int32_t n, const double *x, double *y);
void rvector_scalcopy(int32_t n, const double *x, double *y, double a);
void rvector_scal(int64_t n, double *x, double a);
void rvector_mulscaled(int32_t n, const double *x, double *y, double a);
void rvector_swap(int32_t i, int32_t j, double *x);
void rvector_random(int32_t n, double *x);

// Updates y += a x and their sparse forms. a = 0 never touches y.
void rvector_axpy(int32_t n, const double *x, double *y, double a);
void rvector_axpy64(int64_t n, const double *x, double *y, double a);
void rvector_spaxpy(int32_t n, const double *xval, const int32_t *xidx, double *y, double a);
void rvector_spaxpy64(int64_t n, const double *xval, const int64_t *xidx, double *y, double a);
void rvector_spaxpyrange(int32_t start, int32_t end, const double *xval, const int32_t *xidx,
                         double *y, double a);
void rvector_axpyidx(int32_t n, const double *x, const int32_t *list, double *y, double a);
void rvector_axpyidxrange(int32_t start, int32_t end, const double *x, const int32_t *list,
                          double *y, double a);
// y[p] += a x[p], then x[p] = 0, for the n listed p: applies and empties a
// sparse work vector in one sweep. a = 0 changes nothing, x included.
void rvector_idxaxpyclear(int32_t n, double *x, const int32_t *list, double *y, double a);
void rvector_axpygather(int32_t n, double *w, const int32_t *list, double *y, double a);
void rvector_axpygatherlist(int32_t n, double *w, const int32_t *list, int32_t *mark, double *y,
                            int32_t *count, double a, int32_t *out, int32_t base);

// Gathers, scatters and index-list copies.
void rvector_gather(int32_t n, const double *x, double *y, const int32_t *list);
void rvector_gatherzero(int32_t n, double *x, double *y, const int32_t *list);
void rvector_scatter(int32_t n, const double *x, const int32_t *list, double *y);
void rvector_scatterscaled(int32_t n, const double *x, const int32_t *list, double *y, double a);
void rvector_scatterbounded(int32_t n, double *y, const double *x, int32_t m,
                            const int32_t *list);
void rvector_copyidx(int32_t n, const double *x, const int32_t *list, double *y);
void rvector_copyidxrange(int32_t start, int32_t end, const double *x, const int32_t *list,
                          double *y);
void rvector_negcopyidx(int32_t n, const double *x, const int32_t *list, double *y);
void rvector_negcopyidxrange(int32_t start, int32_t end, const double *x, const int32_t *list,
                             double *y);
void rvector_scalcopyidx(int32_t n, const double *x, const int32_t *list, double *y, double a);
void rvector_scalcopyidxrange(int32_t start, int32_t end, const double *x, const int32_t *list,
                              double *y, double a);
void rvector_scalidx(int32_t n, double *x, const int32_t *list, double a);
void rvector_setidx(int32_t n, double *x, const int32_t *list, double v);
void rvector_zeroidx(int32_t n, double *x, const int32_t *list);
void rvector_zeroidxmark(int32_t n, double *x, const int32_t *list, int32_t *mark);
// Keeps in list the p with |w[p]| > tol (order kept); zeroes w[p] (and mark[p]) of the others.
void rvector_dropsmall(int32_t *count, double *w, int32_t *list, int32_t *mark, double tol);

// Dot products, sums and norms.
double rvector_dot(int64_t n, const double *x, const double *y);
double rvector_spdot(int32_t n, const double *xval, const int32_t *xidx, const double *y);
double rvector_spdot64(int64_t n, const double *xval, const int64_t *xidx, const double *y);
double rvector_spdotrange(int32_t start, int32_t end, const double *xval, const int32_t *xidx,
                          const double *y);
double rvector_dotidx(int32_t n, const double *x, const double *y, const int32_t *list);
double rvector_dotidxrange(int32_t start, int32_t end, const double *x, const double *y,
                           const int32_t *list);
double rvector_sum(int32_t n, const double *x);
double rvector_sumidx(int32_t n, const double *x, const int32_t *list);
double rvector_asum(int32_t n, const double *x);
double rvector_asumidx(int32_t n, const double *x, const int32_t *list);
double rvector_sumsq(int64_t n, const double *x);
double rvector_sumsqidx(int32_t n, const double *x, const int32_t *list);
double rvector_sumsqidxrange(int32_t start, int32_t end, const double *x, const int32_t *list);
double rvector_nrm2(int32_t n, const double *x);
double rvector_nrm2idx(int32_t n, const double *x, const int32_t *list);
double rvector_maxabs(int32_t n, const double *x);
double rvector_maxabs64(int64_t n, const double *x);
double rvector_normmax(int32_t n, const double *x);
double rvector_maxabsidx(int32_t n, const double *x, const int32_t *list);
double rvector_minabs(int32_t n, const double *x);
double rvector_max(int32_t n, const double *x);
double rvector_min(int32_t n, const double *x);
double rvector_maxidx(int32_t n, const double *x, const int32_t *list);
double rvector_minidx(int32_t n, const double *x, const int32_t *list);
// Position of the first entry of largest magnitude; n when none compares above -1.
int32_t rvector_imaxabs(int32_t n, const double *x);
// 1 when every element is +0.0 bit for bit.
int32_t rvector_iszero(int64_t n, const double *x);

// Ratio tests: the largest step alpha <= amax keeping x + alpha dx >= 0.
double rvector_maxstep(int32_t n, const double *x, const double *dx, double amax);
void rvector_maxstepidx(int32_t n, const double *x, const int32_t *list, const double *dx,
                        double *alpha);
void rvector_maxstep2(int32_t n, const double *x1, const double *x2, const int32_t *list,
                      const double *dx1, const double *dx2, double *alpha1, double *alpha2);

// y = beta y + alpha op(M) x for the matrix of m vectors over n positions held in
// offset form (vector i at slots begin[i] .. end[i]-1). trans != 0: dot products
// (y has m elements); trans = 0: scatter of the vectors (y has n elements).
void rvector_spgemv(sysenv *sys, int32_t trans, int32_t m, int32_t n, const int64_t *begin,
                    const int64_t *end, double alpha, double beta, const int32_t *sub,
                    const double *val, const double *x, double *y);
void rvector_spgemv32(sysenv *sys, int32_t trans, int32_t m, int32_t n, const int32_t *begin,
                      const int32_t *end, double alpha, double beta, const int32_t *sub,
                      const double *val, const double *x, double *y);
// The same for k right-hand sides; alphas and betas both given or both absent
// (absent: ys[r] += op(M) xs[r]).
void rvector_spgemvmulti(sysenv *sys, int32_t trans, int32_t k, const double *alphas, int32_t m,
                         int32_t n, const int64_t *begin, const int64_t *end,
                         const int32_t *sub, const double *val, const double *const *xs,
                         const double *betas, double *const *ys);
void rvector_spgemvmulti32(sysenv *sys, int32_t trans, int32_t k, const double *alphas,
                           int32_t m, int32_t n, const int32_t *begin, const int32_t *end,
                           const int32_t *sub, const double *val, const double *const *xs,
                           const double *betas, double *const *ys);

// Stops the process on a repeated or out-of-range position in any vector.
void rvector_checkdup(const char *path, int32_t line, sysenv *sys, int32_t m, int32_t n,
                      const int64_t *begin, const int64_t *end, const int32_t *sub,
                      const double *x, int64_t wsize, int32_t *work);
// Stops the process on the first NaN (infinities pass).
void rvector_checknan(const char *path, int32_t line, sysenv *sys, int32_t n, const double *x);
// MD5 digest of the n doubles as "XX-XX-...-XX" (47 characters); 0 when size < 49.
int32_t rvector_md5hex(int64_t n, const double *x, int64_t size, char *buf);
// Hands out len doubles of buf from position *use, aligned to 16 bytes or to
// the phase of ref; advances *use.
void rvector_slice(const char *path, int32_t line, sysenv *sys, uint64_t *use, uint64_t size,
                   double *buf, const double *ref, uint64_t len, double **out);
// Alignment unit of rvector_slice in doubles.
int32_t rvector_alignunit();

#endif  // KOVRA_CPUB_RVECTOR_H
