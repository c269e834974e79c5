// The primal simplex entry: stage order, final duals, reports.
#include "simplex/psimplexopt.h"

#include <algorithm>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "simplex/psimplex.h"
#include "simplex/psimplexinit.h"
#include "simplex/psimplexmerge.h"
#include "simplex/psimplexrun.h"
#include "simplex/psimplexsift.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexdup.h"
#include "simplex/usimplexelim.h"
#include "simplex/usimplexstat.h"
#include "simplex/usimplexval.h"

// Runs one primal simplex solve from the first announcement to the final report. Parallel columns
// may first be rescaled and grouped; then come sifting, a start from a reduced or merged problem,
// an optional phase one and finally psimplex_run, which hand the point on through the same key,
// value, basis and factor arrays. param->hotstart tells several stages whether a start already
// exists, while info->resp and *solsta switch some of them off after a failure or a verdict.
// Temporary changes to the problem are undone in reverse order: removed columns return before
// psimplex_run, the column scaling is taken back after it.
static const char *const kSrc = "src/simplex/psimplexopt";

// The problem arrays are not const because stages rewrite bounds, costs and matrix values in place
// and restore them later. param->loglevel is put back at the end, but param->hotstart is not: the
// merged start, for one, sets it to 4.
void psimplex_optimize(sysenv *sys, mathenv *menv, simplex_param *param, simplex_info *info,
                       int32_t resetstats, int32_t announce, double objscale, double objconst,
                       int32_t printresult, int32_t numcon, int32_t numvar, const double *rowscale,
                       const double *colscale, double *cc, double *cx, spmat *A, spmat *At,
                       int32_t *bkc, double *blc, double *buc, int32_t *bkx, double *blx,
                       double *bux, int32_t *prosta, int32_t *solsta, int32_t *skc, int32_t *skx,
                       double *xc, double *xx, double *y, double *slc, double *suc, double *slx,
                       double *sux, int32_t *basis, double *xb, double *rowweights,
                       double *colweights, lu *o, void *cbhandle, simplex_progressfn callback,
                       int64_t iwsize1, int32_t *iws1, int64_t iwsize2, int32_t *iws2,
                       int64_t dwsize1, double *dws1, int64_t dwsize2, double *dws2) {
  const int32_t m = numcon, n = numvar;
  sysenv_printbegin(sys, "Primal simplex optimizer", 0, param->loglevel);
  *prosta = *solsta = 0;
  const int32_t loglevel = param->loglevel;
  // Recorded now, because later stages may change hotstart.
  info->nohotstart = param->hotstart == 0;
  // Selects the entry of the per-kind settings, such as refactorfreq[k] here and tolx[k] in the
  // merged start.
  const int32_t k = info->dualized ? 2 : 1;
  info->curkind = k;
  if (resetstats) usimplex_kindstart(sys, info, k, m, n);
  if (announce && callback) {
    int32_t ev = 39;
    usimplex_finishresult(info, &ev);
    // A nonzero answer from the callback becomes the response code, and the stages that test
    // info->resp are then skipped.
    info->resp = callback(sys, cbhandle, ev, info);
  }
  if (announce) usimplex_printparam(sys, param, k, 1);
  int32_t reflimit = 0;
  // The factor object outlives this call, so its limit is remembered and set again after the
  // solve. A frequency of zero or less keeps the present limit.
  ludat_getrefactorlimit(o, 1, &reflimit);
  if (param->refactorfreq[k] > 0) ludat_setrefactorlimit(o, 1, param->refactorfreq[k]);
  // Interchangeable columns: chains of parallel columns, the rescaling that
  // makes them (and the singleton columns) exact copies, and their groups.
  // The data are kept to be put back bit for bit after the solve.
  usimplex_dupvec dup;
  // Needed even when no groups are sought, since dup.total is tested and dup is freed on every
  // path.
  usimplex_dupvecinit(&dup);
  int32_t nchains = 0, nscaled = 0, rescaled = 0;
  int32_t *heads = nullptr, *next = nullptr, *scaledidx = nullptr, *keptbkx = nullptr;
  double *scalefac = nullptr, *keptcx = nullptr, *keptblx = nullptr, *keptbux = nullptr,
         *keptval = nullptr;
  // Clearing the pointers allows a second call: after a failed allocation this runs at once and
  // then again at the end of the solve.
  auto freeprep = [&]() {
    for (int32_t **a : {&heads, &next, &scaledidx, &keptbkx}) {
      sysenv_free(sys, kSrc, __LINE__, *a);
      *a = nullptr;
    }
    for (double **a : {&scalefac, &keptcx, &keptblx, &keptbux, &keptval}) {
      sysenv_free(sys, kSrc, __LINE__, *a);
      *a = nullptr;
    }
  };
  // With dupvec 1 the search is made for a cold start only; a value of 2 or more allows it with a
  // hot start too.
  if (param->dupvec != 0 && n > 0 && m > 0 && !(param->hotstart != 0 && param->dupvec < 2) &&
      info->resp == 0) {
    const size_t nn = static_cast<size_t>(n);
    int64_t nnz = 0;
    for (int32_t j = 0; j < n; ++j) nnz += A->ptre[j] - A->ptrb[j];
    heads = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nn);
    next = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nn);
    scaledidx = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nn);
    scalefac = sysenv_callocn<double>(sys, kSrc, __LINE__, nn);
    keptbkx = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nn);
    keptcx = sysenv_callocn<double>(sys, kSrc, __LINE__, nn);
    keptblx = sysenv_callocn<double>(sys, kSrc, __LINE__, nn);
    keptbux = sysenv_callocn<double>(sys, kSrc, __LINE__, nn);
    // Asks for at least one element, so that a matrix without entries does not make a zero-sized
    // request whose null result would pass for lack of memory.
    keptval = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(nnz, 1)));
    if (!heads || !next || !scaledidx || !scalefac || !keptbkx || !keptcx || !keptblx ||
        !keptbux || !keptval) {
      info->resp = SIMPLEX_NOMEM;
      freeprep();
    } else {
      std::copy(bkx, bkx + n, keptbkx), std::copy(cx, cx + n, keptcx);
      std::copy(blx, blx + n, keptblx), std::copy(bux, bux + n, keptbux);
      // The values are packed column by column without the gaps that ptrb and ptre may leave. The
      // restoring loop walks the same way, so the column ranges must not change in between.
      for (int32_t j = 0, t = 0; j < n; ++j)
        for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) keptval[t++] = A->val[e];
      // Free rows count in the comparison: copies that differ there would
      // break the rows and the basis factor when they swap places.
      usimplex_dupchains(sys, m, n, A, At, nullptr, 1e-10, &nchains, heads, next, iwsize1, iws1,
                         iwsize2, iws2, dwsize1, dws1);
      // Runs between the chains and the groups: it needs the chains to know which columns are
      // parallel, and the grouping then looks at the rescaled data.
      usimplex_scalecols(sys, param, m, n, A, At, cx, bkx, blx, bux, skx, xx, slx, sux, o,
                         &nscaled, scaledidx, scalefac, nchains, heads, next);
      // Without a scaled column the data were not altered, and the whole restoring step at the end
      // is skipped.
      rescaled = nscaled > 0;
      usimplex_dupvecgroups(sys, &info->resp, &dup, m, n, A, At, bkc, bkx, nchains, heads, next);
    }
  }
  // Sifting for wide problems; when it ran, the later stages start from its
  // basis and stay quiet.
  int32_t sifted = 0;
  if (!psimplex_solved(*solsta) && info->resp == 0) {
    psimplex_sift(sys, menv, param, info, announce, &sifted, objscale, objconst, m, n, rowscale,
                  colscale, cc, cx, A, At, bkc, blc, buc, bkx, blx, bux, prosta, solsta, skc, skx,
                  xc, xx, y, slc, suc, slx, sux, basis, xb, m + n, m + n, rowweights, colweights,
                  o, cbhandle, callback, iwsize1, iws1, iwsize2, iws2, dwsize1, dws1, dwsize2,
                  dws2);
    if (sifted) announce = 0;
  }
  // Taken after sifting, which receives param and may change it, and before the merged start can
  // turn 0 into 4. The test for the final duals uses this value.
  const int32_t h0 = param->hotstart;

  // Column elimination: a feasible point of the problem without the
  // removable columns, then those columns put back feasible.
  int32_t elimcount = 0;
  int32_t *elimlist = nullptr, *savedbkc = nullptr, *savedbkx = nullptr;
  double *elimlo = nullptr, *elimup = nullptr, *savedcc = nullptr, *savedcx = nullptr;
  // Limited to a cold start: an existing basis could contain the very columns that would be
  // removed.
  if (param->dupvec != 0 && n > 0 && m > 0 && param->hotstart == 0 && info->resp == 0) {
    elimlist = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, n);
    savedbkc = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, m);
    savedbkx = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, n);
    elimlo = sysenv_callocn<double>(sys, kSrc, __LINE__, n);
    elimup = sysenv_callocn<double>(sys, kSrc, __LINE__, n);
    savedcc = sysenv_callocn<double>(sys, kSrc, __LINE__, m);
    savedcx = sysenv_callocn<double>(sys, kSrc, __LINE__, n);
    // On failure elimcount stays 0, so the restoring step never reads the missing arrays.
    if (!elimlist || !savedbkc || !savedbkx || !elimlo || !elimup || !savedcc || !savedcx)
      info->resp = SIMPLEX_NOMEM;
    else
      elimcount = usimplex_elimcols(sys, m, n, A, bkc, blc, buc, bkx, blx, bux, cc, cx, elimlist,
                                    elimlo, elimup, savedcc, savedcx, savedbkc, savedbkx,
                                    iwsize1, dwsize1);
  }

  // The merged-column start, else the solve of the reduced problem.
  int32_t mergedstarted = 0;
  // Works on the problem as column elimination left it, so removed columns are still absent here.
  // If it starts, the direct solve of the reduced problem is not needed.
  if (param->dupvec != 0 && dup.total > 0 && info->resp == 0 && n > 0 && m > 0 &&
      param->hotstart == 0)
    mergedstarted = psimplex_dupvecfeasible(
        sys, param, info, m, n, rowscale, objscale, objconst, colscale, cc, cx, A, At, bkc, blc,
        buc, bkx, blx, bux, prosta, solsta, skc, skx, xc, xx, y, slc, suc, slx, sux, basis, xb,
        rowweights, colweights, o, &dup, cbhandle, callback, iwsize1, iws1, iwsize2, iws2,
        dwsize1, dws1, dwsize2, dws2);
  if (elimcount > 0 && !mergedstarted && param->hotstart == 0 && !psimplex_solved(*solsta)) {
    // m + n and m lie one past the last item and the last basis position, and so mean that there
    // is no target yet.
    int32_t targetidx = m + n, targetpos = m, pushflag = 0;
    // After sifting the initial basis is set up without the callback, while the iterations below
    // still receive it.
    if (info->resp == 0)
      psimplex_initbasis(sys, param, info, announce, m, n, cc, cx, A, At, bkc, blc, buc, bkx,
                         blx, bux, prosta, solsta, skc, skx, xc, xx, y, slc, suc, slx, sux,
                         basis, xb, &targetidx, &targetpos, &pushflag, o,
                         sifted ? nullptr : cbhandle, sifted ? nullptr : callback, iwsize1, iws1,
                         iwsize2, iws2, dwsize1, dws1, dwsize2, dws2);
    if (!psimplex_solved(*solsta) && info->resp == 0)
      psimplex_iterate(sys, param, info, m, n, rowscale, objscale, objconst, colscale, cc, cx, A,
                       At, bkc, blc, buc, bkx, blx, bux, prosta, solsta, skc, skx, xc, xx, y,
                       nullptr, slc, suc, slx, sux, basis, xb, targetidx, targetpos, rowweights,
                       colweights, o, dup.total > 0 ? &dup : nullptr, cbhandle, callback, iwsize1,
                       iws1, iwsize2, iws2, dwsize1, dws1, dwsize2, dws2);
  }
  // Runs however the reduced solve ended, even after an error, because the caller's bounds and
  // costs have to come back.
  if (elimcount > 0) {
    if (At) sysenv_assert(sys, kSrc, __LINE__, spmat_transpose(A, nullptr, 0, 1, &At) != 0);
    usimplex_restorecols(sys, param, m, n, A, bkc, blc, buc, bkx, blx, bux, cc, cx, skx, xc, xx,
                         elimcount, elimlist, elimlo, elimup, savedcc, savedcx, savedbkc,
                         savedbkx, basis, xb, dwsize1);
    // Any other status was reached on the reduced problem and says nothing final about the full
    // one. Resetting it keeps the later stages from taking it for an answer.
    if (*solsta != SIMPLEX_SOL_PRIMCER) *solsta = SIMPLEX_SOL_UNKNOWN;
  }
  for (int32_t *a : {elimlist, savedbkc, savedbkx}) sysenv_free(sys, kSrc, __LINE__, a);
  for (double *a : {elimlo, elimup, savedcc, savedcx}) sysenv_free(sys, kSrc, __LINE__, a);

  info->phaseonecode = 0;
  // A merged start has set hotstart to 4 by now, so it rules this stage out. Settings 1 and 2
  // record code 3; from 3 upward the code is 5 and the flag passed to psimplex_phaseone is true.
  if (param->hotstart == 0 && param->primalphaseone > 0) {
    info->phaseonecode = param->primalphaseone <= 2 ? 3 : 5;
    psimplex_phaseone(sys, menv, param, info, resetstats, announce, objscale, objconst,
                      param->primalphaseone >= 3, m, n, rowscale, colscale, cc, cx, A, At, bkc, blc,
                      buc, bkx, blx, bux, prosta, solsta, skc, skx, xc, xx, y, slc, suc, slx, sux,
                      basis, xb, rowweights, colweights, o, cbhandle, callback, iwsize1, iws1,
                      iwsize2, iws2, dwsize1, dws1, dwsize2, dws2);
    announce = 0;
  }
  // Called without a test of info->resp or *solsta, so it also receives runs that have already
  // failed or been decided.
  psimplex_run(sys, menv, param, info, announce, m, objscale, objconst, n, rowscale, colscale, cc,
               cx, A, At, bkc, blc, buc, bkx, blx, bux, prosta, solsta, skc, skx, xc, xx, y, slc,
               suc, slx, sux, basis, xb, rowweights, colweights, o, cbhandle, callback,
               mergedstarted, dup.total > 0 ? &dup : nullptr, iwsize1, iws1, iwsize2, iws2,
               dwsize1, dws1, dwsize2, dws2);

  // Duals of a run that ended without a verdict, split by sign so that a
  // bound dual pair never has both sides positive.
  if (h0 != 7 && h0 != 9 && *solsta == SIMPLEX_SOL_UNKNOWN && ludat_isfactored(o)) {
    // y must come first, as both loops below derive their values from it and the costs alone.
    usimplex_computey(sys, param, k, info, m, n, 0.0, cc, cx, A, At, y, slc, slx, basis, o, nullptr,
                      nullptr, dwsize1, dws1);
    for (int32_t i = 0; i < m; ++i) {
      // The row counterpart of the reduced cost below, with the logical acting as a column whose
      // single entry is -1. A d of 3 gives slc 3 and suc 0; a d of -2 gives slc 0 and suc 2.
      const double d = cc[i] + y[i];
      slc[i] = d > 0.0 ? d : 0.0;
      suc[i] = d <= 0.0 ? -d : 0.0;
    }
    for (int32_t j = 0; j < n; ++j) {
      // Reduced cost of column j, its cost less the column times y. Cost 5 with one entry 2 and y
      // = 4 gives 5 - 8 = -3, hence slx 0 and sux 3.
      double d = cx[j];
      for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) d -= A->val[e] * y[A->sub[e]];
      slx[j] = d > 0.0 ? d : 0.0;
      sux[j] = d <= 0.0 ? -d : 0.0;
    }
  }
  ludat_setrefactorlimit(o, 1, reflimit);
  // Comes after the duals, which were computed from the scaled columns and must be converted
  // together with xx.
  if (rescaled) {
    // The solution back in the caller's units, then the data exactly as
    // they came.
    usimplex_unscalecols(sys, m, n, A, At, cx, bkx, blx, bux, skx, xx, slx, sux, o, nscaled,
                         scaledidx, scalefac);
    // Copied back instead of relying on the inverse scaling, since multiplying and dividing by a
    // factor can change the last bits.
    std::copy(keptbkx, keptbkx + n, bkx), std::copy(keptcx, keptcx + n, cx);
    std::copy(keptblx, keptblx + n, blx), std::copy(keptbux, keptbux + n, bux);
    for (int32_t j = 0, t = 0; j < n; ++j)
      for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) A->val[e] = keptval[t++];
    // At was scaled along with A, so it is rebuilt from the restored values to keep the two in
    // agreement.
    if (At) sysenv_assert(sys, kSrc, __LINE__, spmat_transpose(A, nullptr, 0, 1, &At) != 0);
    // The basic values by position follow, when a basis list was set up.
    bool haslist = true;
    // A run that stopped early may not have filled basis. One entry outside 0 to m + n - 1 is
    // enough to skip the gathering, which would use it as an index.
    for (int32_t p = 0; p < m; ++p) haslist = haslist && basis[p] >= 0 && basis[p] < m + n;
    // xb still holds scaled values and has to be taken again from the unscaled xx.
    if (haslist) usimplex_gatherbasic(sys, m, basis, xc, xx, xb);
    rescaled = 0;
  }
  // The kept copies were needed up to the restoring above, so they can go only now.
  freeprep();
  usimplex_dupvecfree(sys, &dup);
  usimplex_kindend(sys, info, k);
  if (printresult) {
    usimplex_printresult(sys, param, info, m, n, *prosta, *solsta, k, 1);
    if (callback) {
      int32_t ev = 44;
      usimplex_finishresult(info, &ev);
      const int32_t r = callback(sys, cbhandle, ev, info);
      // An earlier response code takes precedence; the callback's answer counts only when the
      // solve itself ended without one.
      if (info->resp == 0) info->resp = r;
    }
  }
  // Restored before the closing message, so that this is printed at the level the caller chose.
  param->loglevel = loglevel;
  ludat_setpivotmode(o, 1);
  sysenv_printend(sys, "Primal simplex optimizer", 0, param->loglevel, nullptr);
}
