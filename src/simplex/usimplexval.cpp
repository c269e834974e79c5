// Basic values, duals and reduced costs by residual correction.
#include "simplex/usimplexval.h"

#include "cpub/rvector.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/lubslv.h"
#include "lu/lufslv.h"
#include "simplex/simplex.h"
#include "simplex/usimplex.h"

// Corrects primal and dual basic values against the problem data with at most one LU solve per
// call, and forms reduced costs from the duals. Both correction routines split work into a
// residual half and a correction half, and both report norms measured before the correction is
// added. A logical column of the basis is a negative unit column, which fixes the signs
// throughout.
static const char *const kSrc = "src/simplex/usimplexval";

void usimplex_computexb(sysenv *sys, const simplex_param *param, int32_t kind,
                        simplex_info *info, int32_t m, int32_t, double tol, const spmat *A,
                        const spmat *, double *xc, double *xx, const int32_t *basis,
                        double *xb, lu *o, double *resnorm, double *corrnorm, int64_t worksize,
                        double *work) {
  double t0 = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &t0);
  // Widened before doubling, so a large m cannot overflow 32 bits.
  sysenv_checkspace(sys, kSrc, __LINE__, 2 * static_cast<uint64_t>(m),
                    static_cast<uint64_t>(worksize));
  sysenv_assert(sys, kSrc, __LINE__, m == 0 || xc != nullptr);
  if (resnorm) *resnorm = 0.0;
  if (corrnorm) *corrnorm = 0.0;
  if (m > 0) {
    // xc and xx must agree with xb before the residual is formed, or it would measure stale basic
    // values.
    usimplex_scatterbasic(sys, m, basis, xc, xx, xb);
    double *r = work, *d = work + m;
    // r = xc - A xx by columns, skipping the (mostly nonbasic) zero values.
    rvector_copy(m, xc, r);
    for (int32_t j = 0, n = spmat_getnvec(A); j < n; ++j)
      if (xx[j] != 0.0) spmat_axpyvec(A, j, r, -xx[j]);
    const double rn = rvector_maxabs(m, r);
    if (resnorm) *resnorm = rn;
    // A tol of 0 forces the solve even for a zero residual.
    if (rn >= tol) {
      const int32_t code = lufslv_ftrandense(o, r, d);
      if (code != 0) sysenv_fatal(sys, kSrc, __LINE__, "lresp: %d", code);
      if (corrnorm) *corrnorm = rvector_maxabs(m, d);
      rvector_axpy(m, d, xb, 1.0);
      // Scattered again so that xc and xx carry the corrected values.
      usimplex_scatterbasic(sys, m, basis, xc, xx, xb);
    }
  }
  if (kind <= 3) usimplex_timerstart(sys, param, info, kind, SIMPLEX_TIMER_XB, &t0);
}

void usimplex_computey(sysenv *sys, const simplex_param *param, int32_t kind,
                       simplex_info *info, int32_t m, int32_t, double tol, const double *cc,
                       const double *cx, const spmat *A, const spmat *, double *y,
                       const double *sc, const double *sx, const int32_t *basis, lu *o,
                       double *resnorm, double *corrnorm, int64_t worksize, double *work) {
  sysenv_checkspace(sys, kSrc, __LINE__, 2 * static_cast<uint64_t>(m),
                    static_cast<uint64_t>(worksize));
  double t0 = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &t0);
  if (resnorm) *resnorm = 0.0;
  if (corrnorm) *corrnorm = 0.0;
  if (m > 0) {
    double *r = work, *d = work + m;
    for (int32_t k = 0; k < m; ++k) {
      const int32_t j = basis[k];
      if (j < m) {
        // The negative unit column turns minus B'y into plus y[j]. With cc = 5, sc = 0 and y = -3
        // the residual is 2; if this logical is the whole basis, d = -2 and y becomes -5, so cc +
        // y is 0.
        r[k] = cc[j] - (sc ? sc[j] : 0.0) + y[j];
      } else {
        const int32_t v = j - m;
        r[k] = cx[v] - (sx ? sx[v] : 0.0) - spmat_dotvec(A, v, y);
      }
    }
    const double rn = rvector_maxabs(m, r);
    if (resnorm) *resnorm = rn;
    if (rn >= tol) {
      lubslv_btrandense(o, r, d);
      if (corrnorm) *corrnorm = rvector_maxabs(m, d);
      rvector_axpy(m, d, y, 1.0);
    }
  }
  if (kind <= 3) usimplex_timerstart(sys, param, info, kind, SIMPLEX_TIMER_DUALS, &t0);
}

void usimplex_reducedcosts(sysenv *, const simplex_param *, int32_t m, int32_t n,
                           const double *cc, const double *cx, const spmat *A, const spmat *At,
                           const double *y, double *dc, double *dx) {
  for (int32_t i = 0; i < m; ++i) dc[i] = cc[i] + y[i];
  // The row form subtracts y[i] times row i from a copy of cx; the column form takes one dot
  // product per column. Both give the same dx up to rounding.
  if (At) {
    rvector_copy(n, cx, dx);
    for (int32_t i = 0; i < m; ++i) {
      const int64_t b = At->ptrb[i];
      rvector_spaxpy(spmat_veclen(i, At->ptrb, At->ptre), At->val + b, At->sub + b, dx, -y[i]);
    }
  } else {
    for (int32_t j = 0; j < n; ++j) dx[j] = cx[j] - spmat_dotvec(A, j, y);
  }
}
