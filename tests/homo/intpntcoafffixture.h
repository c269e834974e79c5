// Test doubles of the factor object's numeric factorization and conic
// solve for the iteration-stage tests. The factorization forms the normal
// matrix densely from the scaling data it is handed (diagonal, weighted
// columns, two-sided terms; the semidefinite blocks through their scaling
// matrices) and factors it; the solve follows the conic solve's steps with
// that factor. Either may be scripted to answer failure codes instead, and
// the factorization records the regularization it was called with; a
// reversed factor gives every solve the wrong sign.
#ifndef KOVRA_TESTS_HOMO_INTPNTCOAFFFIXTURE_H
#define KOVRA_TESTS_HOMO_INTPNTCOAFFFIXTURE_H

#include <lapacke.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "homo/intpntco.h"
#include "homo/ipfac.h"
#include "homo/ipfacnextgen2.h"
#include "intpntcoscalfixture.h"
#include "math/kosm.h"

namespace intpntcoafffixture {

struct Factor {
  // Answers of successive factorizations (the last one repeats; empty: 0)
  // and the diagonal boosts each reports.
  std::vector<int32_t> answers, boosts;
  std::vector<std::array<double, 3>> params;  // dparam 1, 2, 3 at each call
  bool dense = true;                          // form and factor the matrix
  bool reversed = false;                      // a faulty factor: every solve answers -x
  intpntco_work *work = nullptr;
  intpntco_scaling *sc = nullptr;
  std::vector<double> L;  // Cholesky factor (lower, by columns)
  std::vector<double> slice = std::vector<double>(20000);
};
inline Factor *&active() {
  static Factor *f = nullptr;
  return f;
}

// Dense Cholesky of the lower triangle (by columns). A matrix that is not
// numerically positive definite (the normal matrix of a problem without an
// interior is singular in the limit) is factored again the way the factor
// object treats such pivots: the absolute regularization added to every
// pivot, and one within tol = rel times the largest diagonal entry of zero
// raised to tol. 3 for a clearly negative pivot.
inline int32_t cholesky(int m, double *A, double rel, double abs) {
  double big = 0.0;
  for (int i = 0; i < m; ++i) big = std::max(big, A[i + static_cast<size_t>(m) * i]);
  {
    std::vector<double> B(A, A + static_cast<size_t>(m) * m);
    for (int i = 0; i < m; ++i) B[i + static_cast<size_t>(m) * i] += abs;
    if (LAPACKE_dpotrf(LAPACK_COL_MAJOR, 'L', m, B.data(), m) == 0) {
      std::copy(B.begin(), B.end(), A);
      return 0;
    }
  }
  const double tol = std::max(rel, 1e-14) * std::max(big, 1.0);
  for (int j = 0; j < m; ++j) {
    double *cj = A + static_cast<size_t>(m) * j;
    for (int k = 0; k < j; ++k) {
      const double *ck = A + static_cast<size_t>(m) * k;
      for (int i = j; i < m; ++i) cj[i] -= ck[i] * ck[j];
    }
    double d = cj[j] + abs;
    if (d < -tol) return 3;
    if (d < tol) d = tol;
    d = std::sqrt(d);
    cj[j] = d;
    for (int i = j + 1; i < m; ++i) cj[i] /= d;
  }
  return 0;
}

inline int32_t numfactor(ipfac *f, const double *d, const spm32 *groupsA, const double *groupw,
                         const spm32 *termsU, const spm32 *termsV, double, const double *,
                         const spmat *colstore, const spmat *, kosm *barrows, int32_t, double *,
                         int32_t, double *, double *, double *, double *, double *) {
  Factor *fd = active();
  const size_t call = fd->params.size();
  fd->params.push_back({f->dparam[1], f->dparam[2], f->dparam[3]});
  const int32_t boost =
      fd->boosts.empty() ? 0 : fd->boosts[std::min(call, fd->boosts.size() - 1)];
  ipfac_setstatint(f, 18, boost);
  const int32_t answer =
      fd->answers.empty() ? 0 : fd->answers[std::min(call, fd->answers.size() - 1)];
  if (answer != 0 || !fd->dense) return answer;
  const int m = f->m, n = f->numcols;
  const std::vector<double> H =
      intpntcoscalfixture::densescaling(n, d, groupsA, groupw, termsU, termsV);
  fd->L.assign(static_cast<size_t>(m) * m, 0.0);
  std::vector<double> e(m), v(n), hv(n);
  const int64_t bl = fd->work->sdpvarlen;
  std::vector<double> V(bl);
  for (int i = 0; i < m; ++i) {
    std::fill(e.begin(), e.end(), 0.0);
    e[i] = 1.0;
    double *col = fd->L.data() + static_cast<size_t>(i) * m;
    ipfac_mulaty(f, colstore, 1, e.data(), 0, v.data(), 0, 1.0, 0.0);
    for (int r = 0; r < n; ++r) {
      hv[r] = 0.0;
      for (int c = 0; c < n; ++c) hv[r] += H[r + static_cast<size_t>(n) * c] * v[c];
    }
    const double *xs[1] = {hv.data()};
    double *ys[1] = {col};
    ipfac_mulax(f, fd->work->arow, 1, xs, ys, 1.0, 1.0);
    if (bl > 0) {
      kosm_mul(barrows, V.data(), e.data(), 0.0, 1.0);
      int64_t pos = 0;
      intpntco_sdpscale(fd->work, fd->sc->sdpscalemat, V.data(), V.data(), 1, &pos,
                        fd->slice.data());
      intpntco_sdpscale(fd->work, fd->sc->sdpscalemat, V.data(), V.data(), 0, &pos,
                        fd->slice.data());
      kosm_multrans(barrows, col, V.data(), 1.0, 1.0);
    }
  }
  return cholesky(m, fd->L.data(), f->dparam[1], f->dparam[2]);
}

// The conic solve's steps with the stored factor.
inline int32_t solveconic(ipfac *f, int32_t, const spmat *colstore, const spmat *rowstore,
                          kosm *barrows, void *handle, ipfac_scalefn scalefunc,
                          ipfac_barscalefn barfunc, int32_t, double **xin, double **barin,
                          double **yin, double **xout, double **barout, double **yout,
                          int64_t *slicepos, int64_t slicesize, double *slicebuf) {
  Factor *fd = active();
  const int m = f->m, n = f->numcols;
  const int64_t bl = fd->work->sdpvarlen;
  double *x = xout[0], *X = barout[0], *y = yout[0];
  std::copy(yin[0], yin[0] + m, y);
  std::copy(xin[0], xin[0] + n, x);
  scalefunc(handle, 0, 0, 1, &x);
  if (bl > 0) {
    std::copy(barin[0], barin[0] + bl, X);
    barfunc(handle, 0, 1, &X, slicepos, slicesize, slicebuf);
  }
  const double *xs[1] = {x};
  double *ys[1] = {y};
  ipfac_mulax(f, rowstore, 1, xs, ys, 1.0, 1.0);
  if (bl > 0) kosm_multrans(barrows, y, X, 1.0, 1.0);
  if (m > 0) LAPACKE_dpotrs(LAPACK_COL_MAJOR, 'L', m, 1, fd->L.data(), m, y, m);
  ipfac_mulaty(f, colstore, 1, y, 0, x, 0, 1.0, 0.0);
  scalefunc(handle, 0, 1, 1, &x);
  for (int j = 0; j < n; ++j) x[j] -= xin[0][j];
  if (bl > 0) {
    kosm_mul(barrows, X, y, 0.0, 1.0);
    barfunc(handle, 1, 1, &X, slicepos, slicesize, slicebuf);
    for (int64_t j = 0; j < bl; ++j) X[j] -= barin[0][j];
  }
  if (fd->reversed) {
    for (int j = 0; j < n; ++j) x[j] = -x[j];
    for (int64_t j = 0; j < bl; ++j) X[j] = -X[j];
    for (int i = 0; i < m; ++i) y[i] = -y[i];
  }
  return 0;
}

}  // namespace intpntcoafffixture

#endif  // KOVRA_TESTS_HOMO_INTPNTCOAFFFIXTURE_H
