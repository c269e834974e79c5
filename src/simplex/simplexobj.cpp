// Objective values by bound status and in-place permutations.
#include "simplex/simplexobj.h"

#include <algorithm>

#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "cpub/spmat.h"
#include "cpub/systime.h"
#include "simplex/simplex.h"
#include "simplex/usimplex.h"

namespace {

// One entry's term of simplex_dualobj; sk < 0 means no status keys.
double dualterm(int32_t mode, double tol, int32_t bk, double bl, double bu, int32_t sk,
                const double *alt, double d) {
  // Decided before the key, tolerance or mode is looked at, so a fixed entry counts d in full
  // whatever its sign or size.
  if (bk == SIMPLEX_BK_FX) return d * (sk >= 0 && sk != SIMPLEX_SK_BS && alt ? *alt : bl);
  if (sk < 0 || sk == SIMPLEX_SK_BS || sk == SIMPLEX_SK_SB) {
    // Only the positive side depends on keys. With tol 1e-6, d = 5e-7 and a lower bound of 2, an
    // entry without keys adds 1e-6 and a basic one adds 0; d = -5e-7 adds 0 either way.
    const double positive = sk < 0 ? 0.0 : std::max(0.0, tol);
    if (d < -tol) {
      if (bk == SIMPLEX_BK_LO) return d * bl;
      // A ranged entry takes the bound that makes d * x smallest: on [1, 4], d = -2 gives -8 here
      // and d = 3 gives 3 below.
      if (bk == SIMPLEX_BK_UP || bk == SIMPLEX_BK_RA) return d * bu;
    } else if (d > positive) {
      if (bk == SIMPLEX_BK_LO || bk == SIMPLEX_BK_RA) return d * bl;
      if (bk == SIMPLEX_BK_UP) return d * bu;
    }
    // Reached by free entries and by duals inside the tolerance band.
    return 0.0;
  }
  // The key alone picks the bound here; bk is not consulted, so bu must hold a real value. With bu
  // = 5, d = 2 adds 0 in mode 3 and 10 in other modes.
  if (sk == SIMPLEX_SK_UP) return mode == 3 && d >= 0.0 ? 0.0 : d * bu;
  if (sk == SIMPLEX_SK_LO) return mode == 3 && d <= 0.0 ? 0.0 : d * bl;
  return 0.0;
}

// One entry's term of the dual objective of simplex_objectives.
double splitterm(int32_t mode, int32_t bk, double bl, double bu, int32_t sk, double d) {
  const bool lo = simplex_haslower(bk), up = simplex_hasupper(bk);
  // The split keeps d = ld - ud, except where mode 3 drops a part of the wrong sign.
  double ld = 0.0, ud = 0.0;
  switch (sk) {
    case SIMPLEX_SK_LO: ld = mode == 3 ? std::max(d, 0.0) : d; break;
    case SIMPLEX_SK_UP: ud = mode == 3 ? std::max(-d, 0.0) : -d; break;
    case SIMPLEX_SK_FX:
      ld = std::max(d, 0.0);
      ud = std::max(-d, 0.0);
      break;
    default:
      // The sign picks the side, but a missing bound hands d to the other side as a negative dual:
      // d = 3 with only an upper bound of 4 gives ud = -3 and a term of 12.
      if (d > 0.0) {
        if (lo)
          ld = d;
        else
          ud = -d;
      } else {
        if (up)
          ud = -d;
        else
          ld = d;
      }
      break;
  }
  // A missing bound stays out of the sum, since an infinite value times a zero dual would be NaN.
  double t = 0.0;
  if (lo) t += ld * bl;
  if (up) t -= ud * bu;
  return t;
}

}  // namespace

double simplex_dualobj(sysenv *sys, int32_t kind, const simplex_param *param, simplex_info *info,
                       int32_t mode, int32_t m, double tol, double start, int32_t n,
                       const double *rowshift, const double *c, const spmat *A,
                       const int32_t *bkc, const double *blc, const double *buc,
                       const int32_t *bkx, const double *blx, const double *bux, const double *y,
                       const int32_t *skc, const double *dc, const int32_t *skx,
                       const double *dx, const double *altrowbound, const double *altcolbound) {
  double t0 = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &t0);
  double obj = start;
  for (int32_t i = 0; i < m; ++i) {
    // When dc is given, neither y nor rowshift is read for the rows.
    const double d = dc ? dc[i] : y[i] + (rowshift ? rowshift[i] : 0.0);
    obj += dualterm(mode, tol, bkc[i], blc[i], buc[i], skc ? skc[i] : -1,
                    altrowbound ? altrowbound + i : nullptr, d);
  }
  for (int32_t j = 0; j < n; ++j) {
    // y and A are needed here unless dx is given, even if the rows took their duals from dc.
    const double d = dx ? dx[j] : (c ? c[j] : 0.0) - spmat_dotvec(A, j, y);
    obj += dualterm(mode, tol, bkx[j], blx[j], bux[j], skx ? skx[j] : -1,
                    altcolbound ? altcolbound + j : nullptr, d);
  }
  if (kind >= 0 && kind <= 3)
    usimplex_timerstart(sys, param, info, kind, SIMPLEX_TIMER_DUALOBJ, &t0);
  return obj;
}

void simplex_objectives(sysenv *sys, int32_t kind, const simplex_param *param,
                        simplex_info *info, int32_t mode, int32_t m, int32_t n, double start,
                        const int32_t *bkc, const double *blc, const double *buc,
                        const int32_t *skc, const int32_t *bkx, const double *blx,
                        const double *bux, const int32_t *skx, const double *y, const double *dx,
                        const double *cc, const double *c, const double *xc, const double *xx,
                        double *primal, double *dual) {
  double t0 = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &t0);
  if (primal) {
    double p = start;
    for (int32_t i = 0; i < m; ++i) p += cc[i] * xc[i];
    for (int32_t j = 0; j < n; ++j) p += c[j] * xx[j];
    *primal = p;
  }
  if (dual) {
    double d = start;
    // Unlike in simplex_dualobj, the keys are required: skc and skx are read without a null test.
    for (int32_t i = 0; i < m; ++i) d += splitterm(mode, bkc[i], blc[i], buc[i], skc[i], y[i]);
    for (int32_t j = 0; j < n; ++j) d += splitterm(mode, bkx[j], blx[j], bux[j], skx[j], dx[j]);
    *dual = d;
  }
  if (kind >= 0 && kind <= 3)
    usimplex_timerstart(sys, param, info, kind, SIMPLEX_TIMER_DUALOBJ, &t0);
}

// perm must hold each of 0..count-1 once; a duplicate would leave a stale scratch entry to be
// copied into x. With perm {2, 0, 1}, {10, 20, 30} becomes {20, 30, 10}.
void simplex_permuteint(int32_t count, const int32_t *perm, int32_t *x, int32_t *scratch) {
  if (count < 1) return;
  for (int32_t i = 0; i < count; ++i) scratch[perm[i]] = x[i];
  ivector_copy(count, scratch, x);
}

void simplex_permutedouble(int32_t count, const int32_t *perm, double *x, double *scratch) {
  if (count < 1) return;
  // scratch must not overlap x, or entries not yet read would be overwritten.
  for (int32_t i = 0; i < count; ++i) scratch[perm[i]] = x[i];
  rvector_copy(count, scratch, x);
}
