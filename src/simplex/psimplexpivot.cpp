// Basis change of the primal simplex.
#include "simplex/psimplexpivot.h"

#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "simplex/psimplexratio.h"
#include "simplex/simplex.h"
#include "simplex/usimplexcand.h"
#include "simplex/usimplexrow.h"

// Carries out one basis change on the arrays the caller owns. Control runs in a fixed order:
// counters first, then the step on the entering value and on the basic values, then statuses and
// basis, and last the row-wise copy. A flip returns after the status change, with the basis and
// the copy untouched. A leaving variable's value is read from xb after the step, and its index
// from basis before the entering one replaces it.
static const char *const kSrc = "src/simplex/psimplexpivot";

void psimplex_pivot(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t method,
                    usimplex_candlist *pool, int32_t m, double tol, double step, int32_t n,
                    const int32_t *bkc, const double *blc, const double *buc, const int32_t *bkx,
                    const double *blx, const double *bux, int32_t *skc, int32_t *skx,
                    double *xx, double *xc, int32_t *basis, double *xb, const spmat *A,
                    spmat *At, int64_t rowcopynnz, int32_t q, int32_t alphacount,
                    const double *alphaval, const int32_t *alphaidx, int32_t outcome,
                    int32_t leaving, int32_t *extracount, int32_t *extralist,
                    int32_t *extramarks, int32_t *fixedbasic, int32_t *lastprogress,
                    int32_t rowcopyflag, const int32_t *setflags) {
  simplex_kindcount &kc = info->kindcount[info->curkind];
  const bool flip = outcome == PSIMPLEX_TOLOWER || outcome == PSIMPLEX_TOUPPER;
  if (outcome == PSIMPLEX_UNBOUNDED) sysenv_fatal(sys, kSrc, __LINE__, "Unbound model");
  if (!flip && outcome != PSIMPLEX_LEAVELOWER && outcome != PSIMPLEX_LEAVEUPPER)
    sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
  // An equality row's activity leaving the basis.
  const bool eqrow = !flip && leaving < m && basis[leaving] < m &&
                     bkc[basis[leaving]] == SIMPLEX_BK_FX;
  // The caller's count of equality rows still basic; the test keeps it from going below zero.
  if (eqrow && *fixedbasic > 0) --*fixedbasic;
  bool negligible;
  if (flip) {
    ++kc.flipiter;
    negligible = true;
  } else {
    // With tol 1e-6, a leaving value that moves by 1e-10 or less counts as a degenerate iteration.
    negligible = tol >= 10000.0 * std::fabs(alphaval[leaving] * step);
  }
  if (eqrow || !negligible)
    *lastprogress = kc.iter;
  else
    ++kc.degiter;

  double &vq = q < m ? xc[q] : xx[q - m];
  vq += step;
  // Basic values move against the entering one: a step of 2 with an alpha of 3 lowers that entry
  // by 6.
  rvector_axpyidx(alphacount, alphaval, alphaidx, xb, -step);
  if (pool) pool->score[q] = 0.0;
  const int32_t bkq = q < m ? bkc[q] : bkx[q - m];
  int32_t *skq = q < m ? &skc[q] : &skx[q - m];
  if (flip) {
    if (bkq == SIMPLEX_BK_FR)
      *skq = SIMPLEX_SK_SB;
    else
      *skq = outcome == PSIMPLEX_TOLOWER ? SIMPLEX_SK_LO : SIMPLEX_SK_UP;
    return;
  }
  const int32_t p = basis[leaving];
  double v = xb[leaving];
  const int32_t bkp = p < m ? bkc[p] : bkx[p - m];
  const double lp = p < m ? blc[p] : blx[p - m];
  const double up = p < m ? buc[p] : bux[p - m];
  // The value is only held within tol of its bounds, not set onto them: with upper bound 5, 5.1
  // becomes 5 + tol.
  if (simplex_haslower(bkp)) v = std::max(v, lp - tol);
  if (simplex_hasupper(bkp)) v = std::min(v, up + tol);
  int32_t skp = outcome == PSIMPLEX_LEAVELOWER ? SIMPLEX_SK_LO : SIMPLEX_SK_UP;
  if (bkp == SIMPLEX_BK_FX) skp = SIMPLEX_SK_FX;
  if (p < m)
    xc[p] = v, skc[p] = skp;
  else
    xx[p - m] = v, skx[p - m] = skp;
  basis[leaving] = q;
  *skq = SIMPLEX_SK_BS;
  xb[leaving] = vq;

  if (method == 1 || method == 11 || !At) return;
  int32_t ent = q, lev = p;
  if (method >= 6 && method <= 9) {
    if (!rowcopyflag) {
      // m + n lies past every row and column index, so it stands for no variable.
      ent = lev = m + n;
    } else if (p >= m && !setflags[p - m]) {
      lev = m + n;
    }
  }
  usimplex_rowcopyupdate(sys, param, info, m, n, skx, A, At, rowcopynnz, nullptr, extracount,
                         extralist, extramarks, ent, lev);
}
