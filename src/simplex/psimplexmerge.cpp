// The merged-column feasibility start.
#include "simplex/psimplexmerge.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "simplex/psimplex.h"
#include "simplex/psimplexinit.h"
#include "simplex/psimplexrun.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexdup.h"

// Turns groups of interchangeable items into a smaller feasibility problem and turns its answer
// back into a starting point. psimplex_dupvecfeasible copies the caller's bounds and costs, zeroes
// the costs, and lets psimplex_mergegroup gather each group's bounds on one representative in a
// work copy. psimplex_initbasis and psimplex_iterate then solve that problem in the caller's own
// arrays, and psimplex_splitgroup shares each group's total among its members under the real
// bounds. Bounds and costs are put back whatever the solve returned, the statuses are reset, and
// hotstart 4 is left so that the next solve builds its basis from the keys.
static const char *const kSrc = "src/simplex/psimplexmerge";

// Each member's bounds enter the sums before the same pass overwrites them. Two variables with
// ranges [0, 2] and [1, 3] leave the first ranged on [1, 5] and the second fixed at zero, with
// *sumx = 0 + 1 = 1.
int32_t psimplex_mergegroup(int32_t count, const int32_t *members, int32_t m, int32_t *bk,
                            double *bl, double *bu, double *sumx) {
  double sumlo = 0.0, sumup = 0.0;
  bool alllo = true, allup = true;
  const int32_t none = INT32_MAX;
  int32_t rep = none;
  *sumx = 0.0;
  for (int32_t p = 0; p < count; ++p) {
    const int32_t t = members[p], key = bk[t];
    if (simplex_haslower(key)) sumlo += bl[t]; else alllo = false;
    if (simplex_hasupper(key)) sumup += bu[t]; else allup = false;
    // A logical member replaces the representative chosen so far and adds nothing to *sumx.
    if (t < m) {
      rep = t;
      continue;
    }
    // A variable's start: its bound, the one of smaller magnitude when boxed.
    if (key == SIMPLEX_BK_LO) *sumx += bl[t];
    if (key == SIMPLEX_BK_UP) *sumx += bu[t];
    if (key == SIMPLEX_BK_FX || key == SIMPLEX_BK_RA)
      *sumx += std::fabs(bu[t]) <= std::fabs(bl[t]) ? bu[t] : bl[t];
    // A variable can represent the group only as its very first member; with a logical in front
    // the test fails for every variable, and all of them are fixed at zero.
    if (p == 0 && rep == none) {
      rep = t;
    } else {
      bk[t] = SIMPLEX_BK_FX, bl[t] = bu[t] = 0.0;
    }
  }
  if (rep == none) return rep;
  // One member without a lower bound lets the whole sum fall without limit, so a side survives
  // only when every member has it.
  int32_t key = SIMPLEX_BK_FR;
  if (alllo) key = SIMPLEX_BK_LO;
  if (allup) key = alllo ? SIMPLEX_BK_RA : SIMPLEX_BK_UP;
  bk[rep] = key;
  if (alllo) bl[rep] = sumlo;
  if (allup) bu[rep] = sumup;
  return rep;
}

// One pass in member order settles each member by what the later ones can still absorb. With
// ranges [0, 2] and [1, 3], a basic representative and total 4, the first member cannot sit at 0,
// as the second reaches only 3; it becomes basic at 4 - 3 = 1 and the second goes to its upper
// bound 3. With total 2 the first goes to 0 and the second ends basic at 2.
void psimplex_splitgroup(int32_t count, const int32_t *members, int32_t rep, double total,
                         double tol, const int32_t *bk, const double *bl, const double *bu,
                         int32_t *sk, double *val) {
  double sumlo = 0.0, sumup = 0.0;
  int32_t nlo = 0, nup = 0;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t k = members[t];
    if (simplex_haslower(bk[k])) sumlo += bl[k]; else ++nlo;
    if (simplex_hasupper(bk[k])) sumup += bu[k]; else ++nup;
  }
  // Read before the loop, since rep is itself a member and its key gets overwritten. Starting as
  // taken means that no member is made basic, because the representative held no place in the
  // merged basis.
  bool taken = sk[rep] != SIMPLEX_SK_BS;
  double rest = total;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t k = members[t];
    const bool haslo = simplex_haslower(bk[k]), hasup = simplex_hasupper(bk[k]);
    // From here on the sums describe the members after k.
    if (haslo) sumlo -= bl[k]; else --nlo;
    if (hasup) sumup -= bu[k]; else --nup;
    double v = 0.0;
    // The last member must become basic if nobody has taken that role yet, even when the rest
    // would fit one of its bounds; otherwise the basis would be one item short.
    bool rest_here = t + 1 == count && !taken;
    // The lower bound is accepted when the members behind can rise to cover the rest: one of them
    // has no upper bound, or their upper sum reaches it within tol. The upper bound is the mirror
    // test and is open only once the basic place is taken; before that, a member that fails the
    // lower test takes the rest itself.
    if (!rest_here) {
      if (haslo && (nup > 0 || rest - bl[k] - sumup <= tol))
        sk[k] = SIMPLEX_SK_LO, v = bl[k];
      else if (taken && hasup && (nlo > 0 || rest - bu[k] - sumlo >= -tol))
        sk[k] = SIMPLEX_SK_UP, v = bu[k];
      else
        rest_here = true;
    }
    if (rest_here) {
      sk[k] = taken ? SIMPLEX_SK_SB : SIMPLEX_SK_BS;
      // When all later members have upper bounds they are counted there, so the taker gets only
      // the shortfall. Clamping keeps the value within the member's own bounds, at the price of a
      // leftover when the total lies outside what the group can reach.
      v = nup == 0 ? rest - sumup : rest;
      if (haslo) v = std::max(v, bl[k]);
      if (hasup) v = std::min(v, bu[k]);
      taken = true;
    }
    val[k] = v;
    rest -= v;
  }
}

int32_t psimplex_dupvecfeasible(sysenv *sys, simplex_param *param, simplex_info *info,
                                int32_t numcon, int32_t numvar, const double *rowscale,
                                double objscale, double objconst, const double *colscale,
                                double *cc, double *cx, spmat *A, spmat *At, int32_t *bkc,
                                double *blc, double *buc, int32_t *bkx, double *blx, double *bux,
                                int32_t *prosta, int32_t *solsta, int32_t *skc, int32_t *skx,
                                double *xc, double *xx, double *y, double *slc, double *suc,
                                double *slx, double *sux, int32_t *basis, double *xb,
                                double *rowweights, double *colweights, lu *o,
                                const usimplex_dupvec *dupvec, void *cbhandle,
                                simplex_progressfn callback, int64_t iwsize1, int32_t *iws1,
                                int64_t iwsize2, int32_t *iws2, int64_t dwsize1, double *dws1,
                                int64_t dwsize2, double *dws2) {
  const int32_t m = numcon, n = numvar, N = m + n, k = info->curkind;
  const double tol = param->tolx[k];
  *solsta = *prosta = 0;
  const int32_t loglevel = param->loglevel;
  sysenv_printbegin(sys, "psimplex_dupvecfeasible", 0, param->loglevel);
  int32_t started = 0;
  // With nothing to merge, an earlier failure or a hot start, the bounds, costs and hotstart stay
  // as they came; only the two statuses have been cleared.
  if (!dupvec || dupvec->total == 0 || info->resp != 0 || param->hotstart != 0) {
    sysenv_printend(sys, "psimplex_dupvecfeasible", 0, param->loglevel, nullptr);
    return 0;
  }
  // The item arrays by index (logicals first) for the merge and the split;
  // the copies keep the caller's problem.
  int32_t *bk = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(N));
  int32_t *sk = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(N));
  double *bl = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(N));
  double *bu = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(N));
  double *cost = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(N));
  double *val = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(N));
  double *marker = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(n));
  int32_t *wbk = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(N));
  double *wbl = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(N));
  double *wbu = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(N));
  auto release = [&]() {
    for (int32_t *a : {bk, sk, wbk}) sysenv_free(sys, kSrc, __LINE__, a);
    for (double *a : {bl, bu, cost, val, marker, wbl, wbu}) sysenv_free(sys, kSrc, __LINE__, a);
  };
  // marker may be null only when there are no variables. No problem array has been written yet, so
  // this return needs no restoring.
  if (!bk || !sk || !bl || !bu || !cost || !val || (n > 0 && !marker) || !wbk || !wbl || !wbu) {
    info->resp = SIMPLEX_NOMEM;
    release();
    sysenv_printend(sys, "psimplex_dupvecfeasible", 0, param->loglevel, nullptr);
    return 0;
  }
  std::copy(bkc, bkc + m, bk), std::copy(bkx, bkx + n, bk + m);
  std::copy(blc, blc + m, bl), std::copy(blx, blx + n, bl + m);
  std::copy(buc, buc + m, bu), std::copy(bux, bux + n, bu + m);
  std::copy(cc, cc + m, cost), std::copy(cx, cx + n, cost + m);
  // The costs are already saved in cost. With zeros in their place every feasible point is
  // optimal, so the merged solve is a pure search for feasibility.
  std::fill(cc, cc + m, 0.0), std::fill(cx, cx + n, 0.0);

  // Merge: sums of the members' bounds on one representative, the other
  // variable members fixed at zero.
  std::copy(bk, bk + N, wbk), std::copy(bl, bl + N, wbl), std::copy(bu, bu + N, wbu);
  // The merge writes to the w copies only, so that bk, bl and bu still hold the real bounds when
  // the groups are split.
  for (int32_t g = 0; g < dupvec->ngroups; ++g) {
    double sumx = 0.0;
    const int32_t b = dupvec->gstart[g];
    const int32_t rep = psimplex_mergegroup(dupvec->gend[g] - b, dupvec->members + b, m, wbk, wbl,
                                            wbu, &sumx);
    sysenv_assert(sys, kSrc, __LINE__, rep < N);
    if (rep >= m) marker[rep - m] = 1.0, xx[rep - m] = sumx;
  }
  std::copy(wbk, wbk + m, bkc), std::copy(wbk + m, wbk + N, bkx);
  std::copy(wbl, wbl + m, blc), std::copy(wbl + m, wbl + N, blx);
  std::copy(wbu, wbu + m, buc), std::copy(wbu + m, wbu + N, bux);
  // The start of the merged problem: the slack basis, the variables on a
  // bound except the representatives, which sit at their sums.
  for (int32_t i = 0; i < m; ++i) skc[i] = SIMPLEX_SK_BS;
  for (int32_t j = 0; j < n; ++j) {
    // Superbasic stays the key of the representatives and of free variables, the latter at zero.
    skx[j] = SIMPLEX_SK_SB;
    if (marker[j] != 0.0) continue;
    xx[j] = 0.0;
    switch (bkx[j]) {
      case SIMPLEX_BK_LO: skx[j] = SIMPLEX_SK_LO, xx[j] = blx[j]; break;
      case SIMPLEX_BK_UP: skx[j] = SIMPLEX_SK_UP, xx[j] = bux[j]; break;
      case SIMPLEX_BK_FX: skx[j] = SIMPLEX_SK_FX, xx[j] = blx[j]; break;
      case SIMPLEX_BK_RA:
        // The bound nearer zero wins and a tie goes to the upper one: [-3, 2] starts at 2, [-5, 5]
        // at 5.
        if (std::fabs(bux[j]) <= std::fabs(blx[j]))
          skx[j] = SIMPLEX_SK_UP, xx[j] = bux[j];
        else
          skx[j] = SIMPLEX_SK_LO, xx[j] = blx[j];
        break;
      default: break;
    }
  }
  *prosta = *solsta = 0;
  param->hotstart = 4;
  info->mergedsolve = 1;
  if (!psimplex_solved(*solsta) && info->resp == 0) {
    int32_t targetidx = N, targetpos = m, pushflag = 0;
    info->mergedsetup = 1;
    psimplex_initbasis(sys, param, info, 0, m, n, cc, cx, A, At, bkc, blc, buc, bkx, blx, bux,
                       prosta, solsta, skc, skx, xc, xx, y, slc, suc, slx, sux, basis, xb,
                       &targetidx, &targetpos, &pushflag, o, cbhandle, callback, iwsize1, iws1,
                       iwsize2, iws2, dwsize1, dws1, dwsize2, dws2);
    info->mergedsetup = 0;
    // Set once the initial basis has run, even if that call failed or already reached a verdict.
    started = 1;
    if (!psimplex_solved(*solsta) && info->resp == 0)
      psimplex_iterate(sys, param, info, m, n, rowscale, objscale, objconst, colscale, cc, cx, A,
                       At, bkc, blc, buc, bkx, blx, bux, prosta, solsta, skc, skx, xc, xx, y,
                       nullptr, slc, suc, slx, sux, basis, xb, targetidx, targetpos, rowweights,
                       colweights, o, nullptr, cbhandle, callback, iwsize1, iws1, iwsize2, iws2,
                       dwsize1, dws1, dwsize2, dws2);
  }
  param->loglevel = loglevel;
  info->mergedsolve = 0;
  if (At) sysenv_assert(sys, kSrc, __LINE__, spmat_transpose(A, nullptr, 0, 1, &At) != 0);

  // Split each representative's value over its group, with the real bounds.
  std::copy(skc, skc + m, sk), std::copy(skx, skx + n, sk + m);
  std::copy(xc, xc + m, val), std::copy(xx, xx + n, val + m);
  // Variable members held at zero by the merge add nothing to total. rep is found again by the
  // rule of psimplex_mergegroup: the last logical member, else the first member.
  for (int32_t g = 0; g < dupvec->ngroups; ++g) {
    const int32_t b = dupvec->gstart[g], e = dupvec->gend[g];
    double total = 0.0;
    int32_t rep = N;
    for (int32_t p = b; p < e; ++p) {
      const int32_t t = dupvec->members[p];
      total += val[t];
      if (t < m) rep = t;
    }
    if (rep == N && e > b) rep = dupvec->members[b];
    sysenv_assert(sys, kSrc, __LINE__, rep < N);
    psimplex_splitgroup(e - b, dupvec->members + b, rep, total, tol, bk, bl, bu, sk, val);
  }
  std::copy(sk, sk + m, skc), std::copy(sk + m, sk + N, skx);
  std::copy(val, val + m, xc), std::copy(val + m, val + N, xx);
  // Rows left free by the merge follow the split values.
  for (int32_t i = 0; i < m; ++i)
    if (bkc[i] == SIMPLEX_BK_FR) xc[i] = 0.0;
  // bkc must still hold the merged keys in this loop, so the real bounds may return only after it.
  for (int32_t j = 0; j < n; ++j)
    for (int64_t p = A->ptrb[j]; p < A->ptre[j]; ++p)
      if (bkc[A->sub[p]] == SIMPLEX_BK_FR) xc[A->sub[p]] += A->val[p] * xx[j];
  // Has to follow the split and the row sums, because xb is taken from the final xc and xx.
  usimplex_gatherbasic(sys, m, basis, xc, xx, xb);

  std::copy(bk, bk + m, bkc), std::copy(bk + m, bk + N, bkx);
  std::copy(bl, bl + m, blc), std::copy(bl + m, bl + N, blx);
  std::copy(bu, bu + m, buc), std::copy(bu + m, bu + N, bux);
  std::copy(cost, cost + m, cc), std::copy(cost + m, cost + N, cx);
  // A factored LU would make psimplex_initbasis keep the merged basis list. The split may have
  // moved the basic place to another member, so the factor is dropped and the list gets rebuilt
  // from the keys.
  ludat_invalidate(o);
  *solsta = *prosta = 0;
  // In psimplex_optimize this nonzero value also keeps the separate phase one from running over
  // the split point.
  param->hotstart = 4;
  release();
  sysenv_printend(sys, "psimplex_dupvecfeasible", 0, param->loglevel, nullptr);
  return started;
}
