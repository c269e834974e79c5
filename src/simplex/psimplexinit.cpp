// Initial basis, hot start and the primal crash.
#include "simplex/psimplexinit.h"

#include "simplex/psimplexcrash.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/ludat.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexfac.h"
#include "simplex/usimplexrep.h"
#include "simplex/usimplexval.h"

// Turns the caller's starting point into a consistent basis with statuses, values and a factor,
// then hands it to psimplex_crash. The hot start mode and the state of the factor select one of
// three routes: keep the basis list, rebuild it from the status keys, or start from the logicals.
// All routes meet in a check of the status keys, a factorization if none is valid, and the
// computation of xb. That order matters, since xb needs the factor and the crash needs xb.
// Failures travel in info->resp, which guards the later steps.
static const char *const kSrc = "src/simplex/psimplexinit";

namespace {

// The rule-A repair of an item that keeps no status: superbasic, clamped
// into its bounds (a NaN value becomes the bound), then snapped onto a bound
// within tol unless snap is off.
void repairitem(int32_t b, double l, double u, double tol, bool snap, int32_t *s, double *v) {
  *s = SIMPLEX_SK_SB;
  double x = *v;
  // NaN is tested explicitly because std::max and std::min would pass a NaN first argument
  // through. A free item meets neither clamp and keeps whatever value it has.
  if (b == SIMPLEX_BK_LO || b == SIMPLEX_BK_RA || b == SIMPLEX_BK_FX)
    x = std::isnan(x) ? l : std::max(x, l);
  if (b == SIMPLEX_BK_UP || b == SIMPLEX_BK_RA || b == SIMPLEX_BK_FX)
    x = std::isnan(x) ? u : std::min(x, u);
  // A fixed item takes its bound and the fixed status whether or not snapping is on.
  if (b == SIMPLEX_BK_FX) {
    *s = SIMPLEX_SK_FX, *v = l;
    return;
  }
  *v = x;
  if (!snap) return;
  // One-sided tests are enough here, as x has already been clamped into the bounds. If both bounds
  // are within tol, the lower one wins.
  if ((b == SIMPLEX_BK_LO || b == SIMPLEX_BK_RA) && x < l + tol)
    *s = SIMPLEX_SK_LO, *v = l;
  else if ((b == SIMPLEX_BK_RA || b == SIMPLEX_BK_UP) && x > u - tol)
    *s = SIMPLEX_SK_UP, *v = u;
}

// Rule A: the basis list stays; nb counts the kept basic items.
void ruleA(int32_t m, int32_t cnt, const int32_t *bk, const double *bl, const double *bu,
           int32_t *sk, double *x, double tol, bool snap, int32_t *nb) {
  // A status is kept only if the bound kind supports it, and the value is then reset to the bound
  // exactly. Basic keys beyond m in total fall through to the repair and become nonbasic. nb runs
  // on across the calls for constraints and variables, so constraints are counted first.
  for (int32_t i = 0; i < cnt; ++i) {
    const int32_t s = sk[i], b = bk[i];
    if (s == SIMPLEX_SK_FX && b == SIMPLEX_BK_FX)
      x[i] = bl[i];
    else if (s == SIMPLEX_SK_UP && simplex_hasupper(b))
      x[i] = bu[i];
    else if (s == SIMPLEX_SK_LO && simplex_haslower(b))
      x[i] = bl[i];
    else if (s == SIMPLEX_SK_BS && *nb < m)
      ++*nb;
    else
      repairitem(b, bl[i], bu[i], tol, snap, &sk[i], &x[i]);
  }
}

// Rule B: the basis list is rebuilt from the BS keys, index base first.
void ruleB(int32_t m, int32_t cnt, int32_t base, const int32_t *bk, const double *bl,
           const double *bu, int32_t *sk, double *x, double tol, int32_t *basis, int32_t *nb) {
  // The basic test comes before the fixed one, so a fixed item may stay basic. Other fixed items
  // get the fixed status whatever key they came with. Positions are filled in item order through
  // the shared nb, and basic keys beyond m are repaired to nonbasic.
  for (int32_t i = 0; i < cnt; ++i) {
    const int32_t s = sk[i], b = bk[i];
    if (s == SIMPLEX_SK_BS && *nb < m)
      basis[(*nb)++] = base + i;
    else if (b == SIMPLEX_BK_FX)
      sk[i] = SIMPLEX_SK_FX, x[i] = bu[i];
    else if (s == SIMPLEX_SK_UP && simplex_hasupper(b))
      x[i] = bu[i];
    else if (s == SIMPLEX_SK_LO && simplex_haslower(b))
      x[i] = bl[i];
    else
      repairitem(b, bl[i], bu[i], tol, true, &sk[i], &x[i]);
  }
}

}  // namespace

// Works in place on the caller's statuses, values and basis. The target item is located before
// solsta is reset, because the search depends on the incoming status. Later steps index positions
// through basis, so the list must be final before factoring; repair may still change it there.
void psimplex_initbasis(sysenv *sys, const simplex_param *param, simplex_info *info,
                        int32_t announce, int32_t numcon, int32_t numvar, const double *cc,
                        const double *cx, const spmat *A, const spmat *At, const int32_t *bkc,
                        const double *blc, const double *buc, const int32_t *bkx, const double *blx,
                        const double *bux, int32_t *prosta, int32_t *solsta, int32_t *skc,
                        int32_t *skx, double *xc, double *xx, double *y, double *slc, double *suc,
                        double *slx, double *sux, int32_t *basis, double *xb, int32_t *targetidx,
                        int32_t *targetpos, int32_t *pushflag, lu *o, void *cbhandle,
                        simplex_progressfn callback, int64_t iwsize1, int32_t *iws1,
                        int64_t iwsize2, int32_t *iws2, int64_t dwsize1, double *dws1,
                        int64_t dwsize2, double *dws2) {
  const int32_t m = numcon, n = numvar, k = info->curkind;
  const double tol = param->tolx[k];
  const int32_t hot = param->hotstart;
  sysenv_printbegin(sys, "Setup", 0, param->loglevel);
  double t0 = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &t0);
  // The return value of this first callback is ignored; only the one at the end can set
  // info->resp.
  if (announce && callback) {
    int32_t ev = 40;
    usimplex_finishresult(info, &ev);
    (void)callback(sys, cbhandle, ev, info);
  }
  *targetidx = m + n, *targetpos = m;
  info->resp = 0;
  info->primobj = info->primfeas = info->dualobj = info->dualfeas = 0.0;
  // Without a merged setup the figures in slot 0 are taken over for the current kind; otherwise
  // they start at zero.
  if (info->mergedsetup == 0) {
    info->inithotstart[k] = hot != 0;
    info->initbasnum[k] = info->initbasnum[0];
    info->initbasrank[k] = info->initbasrank[0];
    info->initlufactored[k] = info->initlufactored[0];
  } else {
    info->inithotstart[k] = info->initbasnum[k] = info->initbasrank[k] = 0;
    info->initlufactored[k] = 0;
  }
  if (param->resetiter[k]) {
    simplex_kindcount &c = info->kindcount[k];
    c.iter = c.infiter = c.degiter = c.flipiter = 0;
  }
  // A cold start must not find a valid factor, or the test below would take the route that keeps
  // the old basis list.
  if (hot == 0) ludat_invalidate(o);

  // The target infeasibility of a primal infeasible hot start: the basic
  // item with the largest bound dual above 0.1.
  if (hot == 1 && param->selectifmethod[k] == 2 && *solsta == SIMPLEX_SOL_PRIMCER) {
    // Starting at 0.1 means smaller duals never qualify, and the strict comparison keeps the first
    // position on a tie. If none qualifies, the target stays at m + n and position m.
    double best = 0.1;
    for (int32_t p = 0; p < m; ++p) {
      const int32_t j = basis[p];
      // m + n marks an empty position, which has no bounds or duals to read.
      if (j >= m + n) continue;
      const int32_t b = j < m ? bkc[j] : bkx[j - m];
      const double dl = j < m ? slc[j] : slx[j - m], du = j < m ? suc[j] : sux[j - m];
      if (simplex_haslower(b) && dl > best) *targetidx = j, *targetpos = p, best = dl;
      if (simplex_hasupper(b) && du > best) *targetidx = j, *targetpos = p, best = du;
    }
  }
  if (hot == 1 && param->loglevel >= 6) {
    sysenv_printf(sys, "%-20s: %d\n", "prosta", *prosta);
    sysenv_printf(sys, "%-20s: %d\n", "solsta", *solsta);
    if (param->selectifmethod[k] == 2 && *solsta == SIMPLEX_SOL_PRIMCER)
      sysenv_printf(sys, *targetpos == m ? "Located no targetinfj.\n" : "Located targetinfj.\n");
  }
  // Mode 6 keeps only the claim of primal feasibility: an optimal status is lowered to it and
  // anything else becomes unknown. All other modes clear both statuses.
  if (hot == 6) {
    if (*solsta == SIMPLEX_SOL_OPTIMAL)
      *solsta = SIMPLEX_SOL_PFEAS;
    else if (*solsta != SIMPLEX_SOL_PFEAS)
      *solsta = SIMPLEX_SOL_UNKNOWN;
  } else {
    *prosta = *solsta = 0;
  }

  // A valid factor belongs to the present order of the basis list, so it leads here for any mode
  // and the list is left as it is. Modes 7 and 9 turn snapping off, which leaves repaired items
  // superbasic even right at a bound.
  if (ludat_isfactored(o) || hot == 1 || hot == 7 || hot == 9) {
    const bool snap = hot != 7 && hot != 9;
    int32_t nb = 0;
    ruleA(m, m, bkc, blc, buc, skc, xc, tol, snap, &nb);
    ruleA(m, n, bkx, blx, bux, skx, xx, tol, snap, &nb);
    info->initbasnum[k] = nb;
  } else if (hot == 4 || hot == 5 || hot == 6) {
    ludat_invalidate(o);
    int32_t nb = 0;
    ruleB(m, m, 0, bkc, blc, buc, skc, xc, tol, basis, &nb);
    ruleB(m, n, m, bkx, blx, bux, skx, xx, tol, basis, &nb);
    // Positions without a basic key get the empty mark. With m = 5 and three basic keys, positions
    // 3 and 4 hold m + n.
    for (int32_t p = nb; p < m; ++p) basis[p] = m + n;
    info->initbasnum[k] = nb;
  } else if (hot == 0) {
    // The logicals form the basis here. Their zero values are only placeholders, as xb is computed
    // from the nonbasic columns further down.
    for (int32_t i = 0; i < m; ++i) {
      basis[i] = i, skc[i] = SIMPLEX_SK_BS, xc[i] = 0.0;
      y[i] = slc[i] = suc[i] = 0.0;
    }
    for (int32_t j = 0; j < n; ++j) {
      switch (bkx[j]) {
        case SIMPLEX_BK_UP: skx[j] = SIMPLEX_SK_UP, xx[j] = bux[j]; break;
        case SIMPLEX_BK_FX: skx[j] = SIMPLEX_SK_FX, xx[j] = blx[j]; break;
        case SIMPLEX_BK_FR: skx[j] = SIMPLEX_SK_SB, xx[j] = 0.0; break;
        case SIMPLEX_BK_RA:
          // A ranged column starts at the bound of smaller magnitude, the upper one on a tie: [-3,
          // 10] starts at -3 and [-4, 4] at 4.
          if (std::fabs(bux[j]) > std::fabs(blx[j]))
            skx[j] = SIMPLEX_SK_LO, xx[j] = blx[j];
          else
            skx[j] = SIMPLEX_SK_UP, xx[j] = bux[j];
          break;
        default: skx[j] = SIMPLEX_SK_LO, xx[j] = blx[j]; break;
      }
      // Fixed columns keep the bound duals they came with.
      if (bkx[j] != SIMPLEX_BK_FX) slx[j] = sux[j] = 0.0;
    }
  } else {
    sysenv_fatal(sys, kSrc, __LINE__, "Hot start implement: %d", hot);
  }

  // The count reported as missing is the number of basis positions that no
  // BS key fills: m minus the BS keys (the empty marks are those positions).
  int32_t nbs = 0;
  // Checks the range of the keys and counts the basic ones in one pass. If m = 5 and three keys
  // are basic, two are reported missing.
  for (int32_t i = 0; i < m; ++i) {
    if (skc[i] < SIMPLEX_SK_BS || skc[i] > SIMPLEX_SK_FX)
      sysenv_fatal(sys, kSrc, __LINE__, "Status key error");
    nbs += skc[i] == SIMPLEX_SK_BS;
  }
  for (int32_t j = 0; j < n; ++j) {
    if (skx[j] < SIMPLEX_SK_BS || skx[j] > SIMPLEX_SK_FX)
      sysenv_fatal(sys, kSrc, __LINE__, "Status key error skx[%d]: %d", j, skx[j]);
    nbs += skx[j] == SIMPLEX_SK_BS;
  }
  if (nbs < m && param->loglevel)
    sysenv_printf(sys, "Missing basic variables. Number: %d (numcon %d)\n", m - nbs, m);
  if (info->restrictrun == 0 && ludat_isfactored(o) && param->loglevel)
    sysenv_printf(sys, "The basis is factorized.(psimplex 2)\n");

  if (!ludat_isfactored(o)) {
    if (param->loglevel) sysenv_printf(sys, "Refactorizing the initial basis. LU is not valid.\n");
    sysenv_assert(sys, kSrc, __LINE__,
                  usimplex_luworksize(sys, m, iwsize1, dwsize1, nullptr, nullptr) == 0);
    if (info->resp == 0) {
      // nart receives the number of artificial variables put in during the repair, and the rank of
      // the basis is recorded as m minus that number.
      int32_t repaired = 0, nart = 0;
      usimplex_handlelresp(sys, param, k, info, m, n, A, At, bkc, cc, blc, buc, bkx, cx, blx, bux,
                           skc, skx, xc, xx, y, basis, xb, 0, 0, o, 14, &repaired, 1, &nart,
                           nullptr, nullptr, nullptr, iwsize1, iws1, dwsize1, dws1);
      ludat_setpivotmode(o, 1);
      info->initbasrank[k] = m - nart;
      if (param->loglevel) sysenv_printf(sys, "Number of artificial variables insert: %d.\n", nart);
      // Clears at most the first 2m entries and never goes beyond dwsize2.
      const int64_t nz = std::min<int64_t>(2 * static_cast<int64_t>(m), dwsize2);
      for (int64_t i = 0; i < nz; ++i) dws2[i] = 0.0;
    }
  }
  if (info->resp == 0) {
    // The nonbasic values are settled by now, so xb can be computed from them with the factor. The
    // crash judges violations by xb, so it runs only if this succeeded.
    usimplex_gatherbasic(sys, m, basis, xc, xx, xb);
    usimplex_computexb(sys, param, k, info, m, n, 0.0, A, At, xc, xx, basis, xb, o, nullptr,
                       nullptr, dwsize1, dws1);
    if (info->resp == 0) {
      int32_t ncrashed = 0;
      psimplex_crash(sys, param, info, m, n, cc, cx, A, At, bkc, blc, buc, bkx, blx, bux, skc, skx,
                     xc, xx, basis, xb, y, o, &ncrashed, pushflag, iwsize1, iws1, iwsize2, iws2,
                     dwsize1, dws1, dwsize2, dws2);
    }
  }
  if (announce && callback) {
    int32_t ev = 41;
    usimplex_finishresult(info, &ev);
    // The callback's result is stored only if nothing has failed before, so an earlier error code
    // is not overwritten.
    const int32_t r = callback(sys, cbhandle, ev, info);
    if (info->resp == 0) info->resp = r;
  }
  sysenv_printend(sys, "Setup", 0, param->loglevel, nullptr);
  if (param->timinglevel) usimplex_timerstart(sys, param, info, k, 32, &t0);
}
