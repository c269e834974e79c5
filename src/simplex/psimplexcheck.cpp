// Final dual check and buffer sizes of the primal simplex.
#include "simplex/psimplexcheck.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/lufac.h"
#include "lu/luupd.h"
#include "simplex/simplex.h"
#include "simplex/usimplex.h"

namespace {

// Bound duals of one index with reduced cost d; lowers the least value v and
// flags a superbasic that is not a free variable resting at zero.
void bounddual(int32_t sk, int32_t bk, double d, double x, double tolx, double *sl, double *su,
               double *v, bool *sbbad) {
  // Reduced costs of nonbasic variables are tested by sign: at a lower bound d must not be
  // negative, at an upper bound not positive. With d = -0.3 at a lower bound, sl and v both become
  // -0.3, so the violation stays visible in the bound dual.
  switch (sk) {
    case SIMPLEX_SK_LO:
      *sl = d, *su = 0.0, *v = std::min(*v, d);
      break;
    case SIMPLEX_SK_UP:
      *sl = 0.0, *su = -d, *v = std::min(*v, -d);
      break;
    // A fixed variable accepts either sign, so it never lowers v; d is split so that sl - su = d.
    case SIMPLEX_SK_FX:
      *sl = std::max(d, 0.0), *su = std::max(-d, 0.0);
      break;
    default:
      *sl = simplex_haslower(bk) ? std::max(d, 0.0) : 0.0;
      *su = simplex_hasupper(bk) ? std::max(-d, 0.0) : 0.0;
      // Basic variables are exempt here. For other statuses any nonzero d counts against v,
      // whatever its sign: d = 0.02 gives -0.02.
      if (sk != SIMPLEX_SK_BS) *v = std::min(*v, -std::fabs(d));
      if (sk == SIMPLEX_SK_SB && (bk != SIMPLEX_BK_FR || std::fabs(x) >= tolx)) *sbbad = true;
      break;
  }
}

}  // namespace

int32_t psimplex_checkdual(sysenv *sys, const simplex_param *param, simplex_info *info,
                           int32_t m, int32_t n, const double *cc, double objscale,
                           double objconst, const double *cx, const spmat *A,
                           const int32_t *bkc, const int32_t *bkx, int32_t solsta,
                           const int32_t *skc, const int32_t *skx, double *xc, double *xx,
                           const double *y, double *slc, double *suc, double *slx, double *sux,
                           const int32_t *basis, const double *xb, const double *y1,
                           double *tolout) {
  const int32_t kind = info->curkind;
  const bool phase1 = solsta == SIMPLEX_SOL_UNKNOWN || solsta == SIMPLEX_SOL_PRIMCER;
  const double *dual = phase1 ? y1 : y;
  // Zero drops the true costs from d, because the phase-1 duals belong to the infeasibility
  // objective.
  const double u = phase1 ? 0.0 : 1.0;
  const double tolx = param->tolx[kind];
  double v = 0.0, maxdual = 0.0;
  bool sbbad = false;
  for (int32_t i = 0; i < m; ++i) {
    // The row activity enters as A x - xc = 0, hence plus the dual here and minus A'y for the
    // columns.
    const double d = u * cc[i] + dual[i];
    maxdual = std::max(maxdual, std::fabs(dual[i]));
    bounddual(skc[i], bkc[i], d, xc[i], tolx, &slc[i], &suc[i], &v, &sbbad);
  }
  for (int32_t j = 0; j < n; ++j) {
    double d = u * cx[j];
    for (int64_t k = A->ptrb[j]; k < A->ptre[j]; ++k) d -= A->val[k] * dual[A->sub[k]];
    bounddual(skx[j], bkx[j], d, xx[j], tolx, &slx[j], &sux[j], &v, &sbbad);
  }
  // Must precede the objective sums, which read the basic values. The loops above use x only for
  // superbasics.
  usimplex_scatterbasic(sys, m, basis, xc, xx, xb);
  double z = objconst;
  for (int32_t i = 0; i < m; ++i) z += cc[i] * xc[i];
  for (int32_t j = 0; j < n; ++j) z += cx[j] * xx[j];
  // The constant is divided too: constant 2, cost sum 10 and scale 4 give 3, or -3 with negobj.
  z /= objscale;
  if (info->negobj) z = -z;
  info->primobj = z;
  const double tols = param->tols[kind];
  *tolout = tols;
  // Large duals loosen the test: with tols 1e-6 and maxdual 1e12 the limit is -1e-4.
  const double lim = -std::max(tols, 1e-16 * maxdual);
  const int32_t ok = (!sbbad && v >= lim) ? 1 : 0;
  if (param->loglevel) {
    sysenv_printf(sys, "%-20s: %-e ok %d\n", "mins", v, ok);
    sysenv_printf(sys, "%-20s: %-e\n", "tols", lim);
  }
  return ok;
}

void psimplex_worksize(int32_t m, int32_t n, int64_t *intsize1, int64_t *intsize2,
                       int64_t *dblsize1, int64_t *dblsize2) {
  int64_t fi = 0, fd = 0, u1 = 0, u2 = 0, u3 = 0;
  lufac_worksize64(m, m, &fi, &fd);
  luupd_worksize64(m, m, &u1, &u2, &u3);
  // Widened before multiplying, since 15 * n can exceed int32.
  const int64_t M = m, N = n;
  *intsize1 = 14 * M + 15 * N + std::max(fi, u1);
  *intsize2 = 5 * M + 6 * N + u2;
  *dblsize1 = 6 * M + 4 * N + fd;
  *dblsize2 = 11 * M + 2 * N + u3;
}
