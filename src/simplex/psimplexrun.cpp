// The primal run: initial basis, zero-bounds shortcut, iteration loop.
#include "simplex/psimplexrun.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "simplex/dsimplexopt.h"
#include "simplex/dsimplexstart.h"
#include "simplex/psimplex.h"
#include "simplex/psimplexinit.h"
#include "simplex/psimplexpush.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexbnd.h"
#include "simplex/usimplexstat.h"

// Drives a primal solve from the starting basis to the final status, and offers a first phase that
// only looks for a feasible point. psimplex_run builds the basis, tries a shortcut for problems
// whose finite bounds are all zero, pushes superbasic items if asked and then iterates.
// psimplex_phaseone works on the caller's own bound and cost arrays, so it saves them first and
// copies them back at the end; it goes either through the dual simplex or through a nested
// psimplex_run. Both communicate through info->resp, where nonzero stops further work, and through
// *solsta. Flags in info and param are changed around nested solves, so the order of setting and
// restoring them matters.
static const char *const kSrc = "src/simplex/psimplexrun";

namespace {

// The hand-over to the classic dual simplex on the same arrays; false
// (unavailable: the caller goes on on the primal path) when the
// workspaces are too small for it or its weights cannot be had.
bool dualsolve(sysenv *sys, simplex_param *param, simplex_info *info, double objscale,
               double objconst, int32_t m, int32_t n, const double *colscale, double *cc,
               double *cx, const spmat *A, spmat *At, const int32_t *bkc, const double *blc,
               const double *buc, const int32_t *bkx, const double *blx, const double *bux,
               int32_t *prosta, int32_t *solsta, int32_t *skc, int32_t *skx, double *xc,
               double *xx, double *y, double *slc, double *suc, double *slx, double *sux,
               int32_t *basis, double *xb, lu *o, void *cbhandle, simplex_progressfn callback,
               int64_t iwsize1, int32_t *iws1, int64_t iwsize2, int32_t *iws2, int64_t dwsize1,
               double *dws1, int64_t dwsize2, double *dws2) {
  int64_t i1 = 0, i2 = 0, d1 = 0, d2 = 0;
  // The sizes are checked before anything is allocated or changed, so a false return here leaves
  // the problem as it was.
  dsimplex_worksize(m, n, &i1, &i2, &d1, &d2);
  if (iwsize1 < i1 || iwsize2 < i2 || dwsize1 < d1 || dwsize2 < d2 || !At) return false;
  // One block serves both weight arrays, the first m entries for the constraints and the rest from
  // w + m on for the variables. The extra element keeps the request nonzero when m and n are both
  // zero.
  double *w = static_cast<double *>(
      sysenv_calloc(sys, kSrc, __LINE__, static_cast<size_t>(m) + n + 1, sizeof(double)));
  if (!w) return false;
  for (int32_t t = 0; t < m + n; ++t) w[t] = 1.0;
  int32_t selmode = 2;
  // The initialiser is positional, so its order must follow the fields of dsimplex_data. The
  // structure borrows the caller's arrays along with selmode and w, which last only until this
  // function ends.
  dsimplex_data d{sys, nullptr, param, info, 0, 0, objscale, objconst, 0, m, n, 0, colscale,
                  cc, cx, A, At, bkc, blc, buc, bkx, blx, bux, prosta, solsta, skc, skx, xc,
                  xx, y, slc, suc, slx, sux, basis, xb, &selmode, w, w + m, o, cbhandle,
                  callback, iwsize1, iws1, iwsize2, iws2, dwsize1, dws1, dwsize2, dws2};
  dsimplex_optimize(&d);
  sysenv_free(sys, kSrc, __LINE__, w);
  // True means only that the dual simplex was run; how it ended is read from *solsta and
  // info->resp.
  return true;
}

bool nonzero(double v) { return !(v == 0.0); }  // a NaN bound counts as nonzero

// Only bounds that the key declares are looked at, so a stale number in bl is ignored for an item
// with just an upper bound. With cnt zero the answer is false.
bool anynonzerobound(int32_t cnt, const int32_t *bk, const double *bl, const double *bu) {
  for (int32_t i = 0; i < cnt; ++i) {
    if (simplex_haslower(bk[i]) && nonzero(bl[i])) return true;
    if (simplex_hasupper(bk[i]) && nonzero(bu[i])) return true;
  }
  return false;
}

// The zero point with the nonbasic items on a zero bound.
void zerosolution(int32_t cnt, const int32_t *bk, const double *bl, const double *bu, int32_t *sk,
                  double *x) {
  for (int32_t i = 0; i < cnt; ++i) {
    x[i] = 0.0;
    // Basic items keep their status, and so do nonbasic ones that match neither test, such as free
    // items. A range [0, 5] becomes lower, [-5, 0] becomes upper, and [0, 0] takes lower because
    // that test comes first.
    if (sk[i] == SIMPLEX_SK_BS) continue;
    if ((bk[i] == SIMPLEX_BK_LO || bk[i] == SIMPLEX_BK_RA) && bl[i] == 0.0)
      sk[i] = SIMPLEX_SK_LO;
    else if ((bk[i] == SIMPLEX_BK_RA || bk[i] == SIMPLEX_BK_UP) && bu[i] == 0.0)
      sk[i] = SIMPLEX_SK_UP;
  }
}

}  // namespace

// Returns at once when *solsta is already a solved status, and does no solving when info->resp is
// nonzero on entry. The status is tested again after the initial basis, the shortcut and the push,
// since each of them may settle the problem. bkx and the bound arrays are writable here because
// the steps below may alter them.
void psimplex_run(sysenv *sys, mathenv *menv, simplex_param *param, simplex_info *info,
                  int32_t announce, int32_t numcon, double objscale, double objconst,
                  int32_t numvar, const double *rowscale, const double *colscale, double *cc,
                  double *cx, const spmat *A, spmat *At, const int32_t *bkc, double *blc,
                  double *buc, int32_t *bkx, double *blx, double *bux, int32_t *prosta,
                  int32_t *solsta, int32_t *skc, int32_t *skx, double *xc, double *xx, double *y,
                  double *slc, double *suc, double *slx, double *sux, int32_t *basis, double *xb,
                  double *rowweights, double *colweights, lu *o, void *cbhandle,
                  simplex_progressfn callback, int32_t mergedran, const void *dupvec,
                  int64_t iwsize1, int32_t *iws1, int64_t iwsize2, int32_t *iws2, int64_t dwsize1,
                  double *dws1, int64_t dwsize2, double *dws2) {
  (void)menv;
  const int32_t m = numcon, n = numvar;
  if (psimplex_solved(*solsta)) return;
  // These defaults lie one past the last item and the last basis position, so they name neither.
  // psimplex_initbasis receives their addresses and psimplex_iterate gets whatever they hold by
  // then.
  int32_t pushflag = 0, targetidx = m + n, targetpos = m;
  if (info->resp == 0) {
    psimplex_initbasis(sys, param, info, announce, m, n, cc, cx, A, At, bkc, blc, buc, bkx, blx,
                       bux, prosta, solsta, skc, skx, xc, xx, y, slc, suc, slx, sux, basis, xb,
                       &targetidx, &targetpos, &pushflag, o, mergedran ? nullptr : cbhandle,
                       mergedran ? nullptr : callback, iwsize1, iws1, iwsize2, iws2, dwsize1, dws1,
                       dwsize2, dws2);
    if (psimplex_solved(*solsta)) return;
  }

  // With every finite bound at zero the zero point is feasible at objective
  // 0: an objective cut may end the run there, else the dual simplex takes it.
  if (info->wideproblem == 0 && param->hotstart == 0 && info->resp == 0) {
    // The old value is put back after the block whether or not the bounds turn out to be zero, so
    // the setting of 2 covers only the shortcut.
    const int32_t primaldone = info->primaldone;
    info->primaldone = 2;
    if (!anynonzerobound(m, bkc, blc, buc) && !anynonzerobound(n, bkx, blx, bux)) {
      // s is zero only when neither flag is set, and both set counts like one. With s = 0 and a
      // finite lower cut of 5, the value 0 already lies below the cut, so the run stops with
      // SIMPLEX_OBJCUT and the dual simplex is not started.
      const int32_t s = info->negobj + param->maximize;
      if (param->lowerobjcutfinite && s == 0 && param->lowerobjcut > 0.0)
        info->objcutlow = 1, info->resp = SIMPLEX_OBJCUT;
      if (param->upperobjcutfinite && s != 0 && param->upperobjcut < 0.0)
        info->objcuthigh = 1, info->resp = SIMPLEX_OBJCUT;
      const int32_t dualized = info->dualized;
      if (info->resp == 0) {
        param->hotstartsk = 1, info->nestedrun = 1;
        // The dual simplex runs with the opposite orientation flag. The copy taken above undoes
        // this on every path, including the one where dualsolve declines.
        info->dualized = !info->dualized;
        info->dualcbsel2 = 1, info->dualcbval2 = 0.0, info->dualcbsel1 = 1, info->dualcbval1 = 0.0;
        if (dualsolve(sys, param, info, objscale, objconst, m, n, colscale, cc, cx, A, At, bkc, blc, buc, bkx, blx, bux, prosta, solsta, skc, skx, xc, xx, y, slc, suc, slx, sux, basis, xb, o, cbhandle, callback, iwsize1, iws1, iwsize2, iws2, dwsize1, dws1, dwsize2, dws2))
          param->hotstart = 1;
        info->nestedrun = 0;
      }
      info->dualized = dualized;
      // These four are cleared to zero, not put back to their earlier values.
      info->dualcbsel1 = info->dualcbsel2 = 0, info->dualcbval1 = info->dualcbval2 = 0.0;
      const int32_t st = *solsta;
      // An unknown status, whether from a declined or an inconclusive dual run, is replaced by the
      // zero point, which is feasible here. The same happens after an objective cut for the listed
      // statuses, so that the caller receives a point that goes with the cut.
      if (st == SIMPLEX_SOL_UNKNOWN ||
          (info->resp == SIMPLEX_OBJCUT && (st == 2 || st == 3 || st == 5 || st > 6))) {
        *solsta = SIMPLEX_SOL_PFEAS;
        zerosolution(m, bkc, blc, buc, skc, xc);
        zerosolution(n, bkx, blx, bux, skx, xx);
        // The basic values follow the zero point, so that the loop can go on
        // from it when no dual run took the problem.
        for (int32_t p = 0; p < m; ++p) xb[p] = 0.0;
      }
    }
    info->primaldone = primaldone;
  }
  if (psimplex_solved(*solsta)) return;
  // The body runs at most twice: once for the push, which clears pushflag, and once for the
  // iterations, which end in a break. Going back to the top after the push tests info->resp again,
  // so a stop requested during it prevents the iterations.
  while (info->resp == 0) {
    if (!info->mergedsolve && pushflag) {
      psimplex_pushsuperbasic(sys, param, info, m, n, cc, objscale, objconst, cx, A, At, bkc, blc,
                              buc, bkx, blx, bux, prosta, solsta, skc, skx, xc, xx, y, slc, slx,
                              basis, xb, o, cbhandle, callback, iwsize1, iws1, iwsize2, iws2,
                              dwsize1, dws1, dwsize2, dws2);
      pushflag = 0;
      if (psimplex_solved(*solsta)) break;  // a ray ends the run
      continue;
    }
    psimplex_iterate(sys, param, info, m, n, rowscale, objscale, objconst, colscale, cc, cx, A, At,
                     bkc, blc, buc, bkx, blx, bux, prosta, solsta, skc, skx, xc, xx, y, nullptr,
                     slc, suc, slx, sux, basis, xb, targetidx, targetpos, rowweights, colweights, o,
                     dupvec, cbhandle, callback, iwsize1, iws1, iwsize2, iws2, dwsize1, dws1,
                     dwsize2, dws2);
    break;
  }
}

// Looks for a feasible basis and leaves the result in *solsta, the status keys and the basis. The
// caller's bounds and costs come back unchanged, but param->hotstart and info->nohotstart are set
// so that the next solve can build on this one. When the dual simplex cannot take the problem,
// those two are left alone.
void psimplex_phaseone(sysenv *sys, mathenv *menv, simplex_param *param, simplex_info *info,
                       int32_t resetstats, int32_t announce, double objscale, double objconst,
                       int32_t dualmode, int32_t numcon, int32_t numvar, const double *rowscale,
                       const double *colscale, double *cc, double *cx, spmat *A, spmat *At,
                       int32_t *bkc, double *blc, double *buc, int32_t *bkx, double *blx,
                       double *bux, int32_t *prosta, int32_t *solsta, int32_t *skc, int32_t *skx,
                       double *xc, double *xx, double *y, double *slc, double *suc, double *slx,
                       double *sux, int32_t *basis, double *xb, double *rowweights,
                       double *colweights, lu *o, void *cbhandle, simplex_progressfn callback,
                       int64_t iwsize1, int32_t *iws1, int64_t iwsize2, int32_t *iws2,
                       int64_t dwsize1, double *dws1, int64_t dwsize2, double *dws2) {
  const int32_t m = numcon, n = numvar;
  auto ialloc = [&](int32_t len) {
    return static_cast<int32_t *>(sysenv_calloc(sys, kSrc, __LINE__, len, sizeof(int32_t)));
  };
  auto dalloc = [&](int32_t len) {
    return static_cast<double *>(sysenv_calloc(sys, kSrc, __LINE__, len, sizeof(double)));
  };
  int32_t *sbkc = ialloc(m), *sbkx = ialloc(n);
  double *sblc = dalloc(m), *sbuc = dalloc(m), *scc = dalloc(m);
  double *sblx = dalloc(n), *sbux = dalloc(n), *scx = dalloc(n);
  // Null is accepted for the arrays of an empty dimension, since a zero-length request may yield
  // no block. cc and cx themselves must be present in either case.
  const bool have = (m == 0 || (sbkc && sblc && sbuc && scc)) &&
                    (n == 0 || (sbkx && sblx && sbux && scx)) && cc && cx;
  if (!have) info->resp = SIMPLEX_NOMEM;
  if (have && info->resp == 0) {
    info->nestedrun = 1;
    // k is fixed before the dual branch flips info->dualized, so the statistics started here and
    // the count updated at the end belong to the same slot.
    const int32_t k = info->dualized ? 2 : 1;
    info->curkind = k;
    if (resetstats) usimplex_kindstart(sys, info, k, m, n);
    // The callback's answer becomes info->resp, and a nonzero one keeps the primal branch below
    // from starting.
    if (announce && callback) {
      int32_t ev = 39;
      usimplex_finishresult(info, &ev);
      info->resp = callback(sys, cbhandle, ev, info);
    }
    // The copies must precede both branches: one overwrites the costs with zeros, and the other
    // hands the bounds over to be changed.
    std::copy(bkc, bkc + m, sbkc), std::copy(blc, blc + m, sblc);
    std::copy(buc, buc + m, sbuc), std::copy(cc, cc + m, scc);
    std::copy(bkx, bkx + n, sbkx), std::copy(blx, blx + n, sblx);
    std::copy(bux, bux + n, sbux), std::copy(cx, cx + n, scx);
    bool ran = true;
    if (dualmode) {
      // Every basis is dual feasible for the zero objective, so the dual
      // simplex ends primal feasible or with a certificate. Without it the
      // phase leaves nothing behind and the run starts cold.
      info->dualized = !info->dualized;
      info->dualcbsel2 = 1, info->dualcbval2 = 1.0;
      // Both settings are forced to 2 for the dual run alone and restored right after it.
      const int32_t primaldone = info->primaldone, degen = param->degen;
      info->primaldone = 2, param->degen = 2;
      std::fill(cc, cc + m, 0.0), std::fill(cx, cx + n, 0.0);
      ran = dualsolve(sys, param, info, objscale, objconst, m, n, colscale, cc, cx, A, At, bkc, blc, buc, bkx, blx, bux, prosta, solsta, skc, skx, xc, xx, y, slc, suc, slx, sux, basis, xb, o, cbhandle, callback, iwsize1, iws1, iwsize2, iws2, dwsize1, dws1, dwsize2, dws2);
      info->swapsign = 0, info->skipobjcut = 0;
      info->primaldone = primaldone, param->degen = degen;
      info->dualized = !info->dualized;
      // Optimal for a zero objective says nothing about the real costs, so it is lowered to primal
      // feasible. The two certificate statuses stand, and any other becomes unknown.
      if (*solsta == SIMPLEX_SOL_OPTIMAL)
        *solsta = SIMPLEX_SOL_PFEAS;
      else if (*solsta != SIMPLEX_SOL_PRIMCER && *solsta != SIMPLEX_SOL_DUALCER)
        *solsta = SIMPLEX_SOL_UNKNOWN;
    } else if (info->resp == 0) {
      // The flag tells the nested run to stop at feasibility. It is cleared after the branch even
      // when the allocations fail, since a later full solve would otherwise inherit it.
      info->stopfeasible = 1;
      int32_t *stamplc = ialloc(m), *stampuc = ialloc(m), *stamplx = ialloc(n),
              *stampux = ialloc(n), *chglist = ialloc(2 * (m + n));
      if ((m && (!stamplc || !stampuc)) || (n && (!stamplx || !stampux)) || !chglist) {
        info->resp = SIMPLEX_NOMEM;
      } else {
        int32_t ok = 0, numchg = 0, result = 0;
        // The saved arrays keep the user's bounds while the caller's arrays carry the prepared
        // ones through the run. ok, numchg, the stamps and chglist pass from here to
        // usimplex_unprepbounds, so the two calls form a pair with no exit between them, even when
        // the run stops early.
        usimplex_prepbounds(sys, param, info, 1, 0, &ok, m, n, nullptr, nullptr, A, At, sbkc, sblc,
                            sbuc, sbkx, sblx, sbux, bkc, blc, buc, bkx, blx, bux, *prosta, *solsta,
                            skc, skx, xc, xx, y, slc, suc, slx, sux, stamplc, stampuc, stamplx,
                            stampux, &numchg, chglist);
        // Runs silently at the start, with announce at zero, and reports through the same callback
        // during the iterations.
        psimplex_run(sys, menv, param, info, 0, m, objscale, objconst, n, rowscale, colscale, cc,
                     cx, A, At, bkc, blc, buc, bkx, blx, bux, prosta, solsta, skc, skx, xc, xx, y,
                     slc, suc, slx, sux, basis, xb, rowweights, colweights, o, cbhandle, callback,
                     0, nullptr, iwsize1, iws1, iwsize2, iws2, dwsize1, dws1, dwsize2, dws2);
        usimplex_unprepbounds(sys, param, info, ok, &result, m, n, basis, nullptr, nullptr, A, At,
                              sbkc, sblc, sbuc, sbkx, sblx, sbux, bkc, blc, buc, bkx, blx, bux,
                              *prosta, *solsta, skc, skx, xc, xx, y, slc, suc, slx, sux, stamplc,
                              stampuc, stamplx, stampux, &numchg, chglist);
        // Items left between their user bounds are pushed onto a bound or
        // into the basis against the user's bounds.
        if (result != 0 && info->resp == 0 && ludat_isfactored(o))
          psimplex_pushsuperbasic(sys, param, info, m, n, cc, objscale, objconst, cx, A, At, sbkc,
                                  sblc, sbuc, sbkx, sblx, sbux, prosta, solsta, skc, skx, xc, xx,
                                  y, slc, slx, basis, xb, o, cbhandle, callback, iwsize1, iws1,
                                  iwsize2, iws2, dwsize1, dws1, dwsize2, dws2);
      }
      info->stopfeasible = 0;
      for (int32_t *a : {stamplc, stampuc, stamplx, stampux, chglist})
        sysenv_free(sys, kSrc, __LINE__, a);
    }
    if (ran) {
      param->hotstart = 1;
      info->nohotstart = 1;
      // The slot's whole iteration count is added: 120 iterations on an infiter of 0 give 120.
      info->kindcount[k].infiter += info->kindcount[k].iter;
    }
    // Reached from both branches and after a failed inner allocation. Leaving before this point
    // would hand the caller zero costs or prepared bounds in place of its own.
    std::copy(sbkc, sbkc + m, bkc), std::copy(sblc, sblc + m, blc);
    std::copy(sbuc, sbuc + m, buc), std::copy(scc, scc + m, cc);
    std::copy(sbkx, sbkx + n, bkx), std::copy(sblx, sblx + n, blx);
    std::copy(sbux, sbux + n, bux), std::copy(scx, scx + n, cx);
    info->nestedrun = 0;
  }
  // Placed outside the main block so that a partly failed allocation at the top releases what it
  // did get.
  for (int32_t *a : {sbkc, sbkx}) sysenv_free(sys, kSrc, __LINE__, a);
  for (double *a : {sblc, sbuc, scc, sblx, sbux, scx}) sysenv_free(sys, kSrc, __LINE__, a);
}
