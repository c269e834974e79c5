// Sifting: cycles of restricted solves and pricing outside the set.
#include "simplex/psimplexsift.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "simplex/psimplex.h"
#include "simplex/psimplexinit.h"
#include "simplex/psimplexrow.h"
#include "simplex/psimplexrun.h"
#include "simplex/simplexcomp.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexbnd.h"
#include "simplex/usimplexrep.h"
#include "simplex/usimplexval.h"
#include "simplex/usimplexvec.h"

// Solves a problem with many more columns than rows through a series of small ones. Most columns
// are held fixed at resting values in outval and outstatus, while a working set of at most about S
// nonbasic columns plus the basic ones is compressed into a reduced problem and iterated for a
// while. The row duals, or the Farkas vector when the set is infeasible, then price the columns
// and pick the next set. The working bounds are overwritten in every cycle, so the true bounds and
// costs live in the sb* and sc* copies and are put back at the end. What remains for the caller is
// a basis with param->hotstart set, not a final status: the full problem still has to be solved
// from there.
static const char *const kSrc = "src/simplex/psimplexsift";

namespace {

int32_t collen(const spmat *A, int32_t j) { return static_cast<int32_t>(A->ptre[j] - A->ptrb[j]); }

// The divisor is at least 1, so the change is relative for large values and absolute for small
// ones: 200 to 199.5 gives 0.0025, and 0.001 to 0.003 gives 0.002. Two zeros give 0, not a
// division by zero.
double relchange(double prev, double cur) {
  return std::fabs(prev - cur) / std::max({std::fabs(prev), std::fabs(cur), 1.0});
}

// The one variable carrying a cost is held fixed while the cycles look for
// a feasible working set, then moved toward its better end and released.
struct Pin {
  int32_t j = -1;  // the pinned variable, -1 when none
  // The variable's own key and bounds are kept here because its saved entries in sbkx, sblx and
  // sbux are replaced by the search range until releasepin. moves counts the steps taken toward
  // better.
  int32_t ownkey = 0, moves = 0;
  double ownlo = 0.0, ownup = 0.0, value = 0.0, better = 0.0;
};

// The range in which the optimum of p lies when the objective is c x_p: the
// bounds the rows imply for p, and, when the start point (every column at
// its outside value) satisfies all rows within tol, p's start value as the
// worse end, since the optimum does at least as well as that point. An end
// still unknown lies 100000 from the other; with neither known, the start
// value is the worse end.
void pinrange(int32_t m, int32_t n, const spmat *A, int32_t p, double c, const double *blc,
              const double *buc, const int32_t *bkc, int32_t tkey, double tlo, double tup,
              const double *x, double *rowact, double tol, double *worse, double *better) {
  // rowact is caller-supplied scratch of length m and ends up holding the row activities A x at
  // the start point.
  std::fill(rowact, rowact + m, 0.0);
  for (int32_t j = 0; j < n; ++j)
    for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) rowact[A->sub[e]] += A->val[e] * x[j];
  bool feasible = true;
  for (int32_t i = 0; i < m && feasible; ++i) {
    if (simplex_haslower(bkc[i]) && rowact[i] < blc[i] - tol) feasible = false;
    if (simplex_hasupper(bkc[i]) && rowact[i] > buc[i] + tol) feasible = false;
  }
  // Toward the better end the objective falls: up for c < 0, down for c > 0.
  const bool up = c < 0.0;
  bool hasworse = up ? simplex_haslower(tkey) : simplex_hasupper(tkey);
  const bool hasbetter = up ? simplex_hasupper(tkey) : simplex_haslower(tkey);
  double w = up ? tlo : tup;
  const double b = up ? tup : tlo;
  // For example, with c = 1, an implied range of 0 to 40 and a feasible start value of 10, the
  // optimum cannot lie above 10, so worse becomes 10 and better stays 0. Without a feasible start
  // worse would be 40.
  if (feasible) {
    w = hasworse ? (up ? std::max(w, x[p]) : std::min(w, x[p])) : x[p];
    hasworse = true;
  }
  const double far = up ? 100000.0 : -100000.0;
  if (hasworse && hasbetter) {
    *worse = w, *better = b;
  } else if (hasworse) {
    *worse = w, *better = w + far;
  } else if (hasbetter) {
    *worse = b - far, *better = b;
  } else {
    *worse = x[p], *better = x[p] + far;
  }
  // Tolerances can leave the start value slightly beyond the better end. Collapsing the range to
  // one point keeps the step from worse to better from running in the wrong direction.
  if (up ? *better < *worse : *better > *worse) *worse = *better;
}

}  // namespace

void psimplex_sift(sysenv *sys, mathenv *menv, simplex_param *param, simplex_info *info,
                   int32_t announce, int32_t *siftresult, double objscale, double objconst,
                   int32_t numcon, int32_t numvar, const double *rowscale, const double *colscale,
                   double *cc, double *cx, spmat *A, spmat *At, int32_t *bkc, double *blc,
                   double *buc, int32_t *bkx, double *blx, double *bux, int32_t *prosta,
                   int32_t *solsta, int32_t *skc, int32_t *skx, double *xc, double *xx, double *y,
                   double *slc, double *suc, double *slx, double *sux, int32_t *basis, double *xb,
                   int32_t targetidx, int32_t targetpos, double *rowweights, double *colweights,
                   lu *o, void *cbhandle, simplex_progressfn callback, int64_t iwsize1,
                   int32_t *iws1, int64_t iwsize2, int32_t *iws2, int64_t dwsize1, double *dws1,
                   int64_t dwsize2, double *dws2) {
  (void)menv;
  const int32_t m = numcon, n = numvar, k = info->curkind, pct = param->primalrestrictsel;
  const double tolx = param->tolx[k], tols = param->tols[k];
  // restrictrun is 1 for the duration of the call, and every return below has to clear it again.
  info->restrictrun = 1;
  // *siftresult is written just once, at the very end, so the early returns leave it as the caller
  // set it. The caller must therefore preset it to tell a declined sift from a completed one.
  if (pct == 0 || info->resp != 0 || m == 0 || n == 0) {
    info->restrictrun = 0;
    return;
  }
  // The shape: size of the working set, iteration step, number of cycles.
  int32_t nfixed = 0, maxcol = 0;
  int64_t nnz = 0;
  // nnz counts the entries of all columns, fixed ones included, while maxcol looks at the columns
  // that can move.
  for (int32_t j = 0; j < n; ++j) {
    nnz += collen(A, j);
    if (bkx[j] == SIMPLEX_BK_FX)
      ++nfixed;
    else
      maxcol = std::max(maxcol, collen(A, j));
  }
  const int32_t nfree = n - nfixed;
  // For m = 1000, 100000 unfixed columns and pct = 50: t is 3000, S is 3000, step is 1500, r is
  // 200 and cycles is 70 * 200 / 51, cut to 274. With just 300 unfixed columns t is raised to
  // 1000, but the last term of the minimum brings S back to 300.
  int32_t t = std::min(nfree, 3 * m);
  if (t <= 1000) t = 1000;
  t = std::max(t, static_cast<int32_t>(0.0025 * nfree));
  int32_t S = std::min({t, std::max(15000, static_cast<int32_t>(0.05 * n)), nfree});
  int32_t step = std::min(10000, static_cast<int32_t>(0.5 * S));
  if (step <= 1000) step = 1000;
  const int32_t r = std::max(10, std::min(200, static_cast<int32_t>(3.0 * n / m)));
  int32_t cycles = std::max(5, static_cast<int32_t>(70.0 * r / (101 - pct)));
  const int32_t maxiter0 = param->maxiter[k];
  // ratio measures how wide the problem is and q how reluctant the caller is to sift. A higher pct
  // lowers q, and with it the width at which sifting starts.
  const double ratio = static_cast<double>(nfree) / m, q = 100 - pct;
  const int32_t hot = param->hotstart;
  int32_t costvar = -1;  // the variable carrying the only nonzero cost
  auto leave = [&]() { info->restrictrun = 0; };
  if (hot == 0) {
    // Counting stops at the second nonzero cost, since one term or several is all that matters. A
    // lone cost on a row leaves costvar at -1 because a pin has to be a column.
    int32_t ncost = 0, costlen = 0;
    for (int32_t i = 0; i < m && ncost < 2; ++i)
      if (cc[i] != 0.0) ++ncost, costlen = 1;
    int32_t costidx = -1;
    for (int32_t j = 0; j < n && ncost < 2; ++j)
      if (cx[j] != 0.0) ++ncost, costlen = collen(A, j), costidx = j;
    if (ncost == 1 && costidx >= 0) costvar = costidx;
    bool run = true;
    // At pct = 50 a ratio above 40 passes outright. Between 30 and 40 it takes more than 25
    // entries per row on average. At any ratio up to 40 a single cost on a column with entries in
    // over a tenth of the rows is enough.
    if (ratio <= 0.8 * q)
      run = (ncost == 1 && costlen > 0.1 * m) || (ratio > 0.6 * q && nnz > 25.0 * m);
    // This overrides the test above: when no unfixed column has more than 3 entries, sifting is
    // dropped unless pct is 10 or less.
    if (maxcol < 4 && pct > 10) run = false;
    if (!run) return leave();
    for (int32_t i = 0; i < m; ++i) skc[i] = SIMPLEX_SK_BS, basis[i] = i;
  } else {
    // A hot start is sifted only when wide and far from optimal: more
    // wrong-signed reduced costs than the working set holds.
    if (ratio <= 2.4 * q || !(hot == 1 || hot == 4 || hot == 5 || hot == 6)) return leave();
    const int32_t r2 = std::min(100, std::max(10, static_cast<int32_t>(2.0 * ratio)));
    cycles = std::max(5, static_cast<int32_t>(50.0 * r2 / (101 - pct)));
    std::fill(slc, slc + m, 0.0), std::fill(slx, slx + n, 0.0);
    // With hotstart 1 the basis array and its factors are taken as they stand. The other accepted
    // values supply statuses alone, so the basis is rebuilt from skc and skx, and the old factors
    // are dropped because they belong to another basis.
    if (hot == 1) {
      info->initbasnum[0] = m;
    } else {
      ludat_invalidate(o);
      int32_t nb = 0;
      for (int32_t t = 0; t < m + n; ++t) {
        int32_t &st = t < m ? skc[t] : skx[t - m];
        if (st != SIMPLEX_SK_BS) continue;
        // Rows come first in the numbering and so win places over columns. Items marked basic
        // beyond the m-th turn superbasic. If fewer than m are found, the open positions get m +
        // n, which is neither a row nor a column index, and the call below repairs them.
        if (nb < m)
          basis[nb++] = t;
        else
          st = SIMPLEX_SK_SB;
      }
      info->initbasnum[0] = nb;
      for (int32_t p = nb; p < m; ++p) basis[p] = m + n;
    }
    if (!ludat_isfactored(o)) {
      int32_t repaired = 0, nart = 0;
      usimplex_handlelresp(sys, param, k, info, m, n, A, nullptr, bkc, cc, blc, buc, bkx, cx,
                           blx, bux, skc, skx, xc, xx, y, basis, xb, 0, 0, o, 14, &repaired, 1,
                           &nart, nullptr, nullptr, nullptr, iwsize1, iws1, dwsize1, dws1);
      info->initbasrank[0] = m - nart;
      if (info->resp != 0) return leave();
    }
    // The duals have to come from the factored basis before the count below, as every reduced cost
    // there depends on y.
    std::fill(y, y + m, 0.0);
    usimplex_computey(sys, param, k, info, m, n, 0.0, cc, cx, A, At, y, nullptr, nullptr, basis, o,
                      nullptr, nullptr, dwsize1, dws1);
    int32_t wrong = 0;
    // A reduced cost d counts as wrong when moving the item off its bound would lower the
    // objective: d = -0.5 at a lower bound, d = 0.5 at an upper one, or either sign for a
    // superbasic. d is also stored as sl - su with both parts nonnegative, which the first cycle
    // uses to recover y.
    auto split = [&](int32_t st, double d, double *sl, double *su) {
      if ((st == SIMPLEX_SK_SB && std::fabs(d) > tols) || (st == SIMPLEX_SK_LO && d < -tols) ||
          (st == SIMPLEX_SK_UP && d > tols))
        ++wrong;
      *sl = std::max(d, 0.0), *su = std::max(-d, 0.0);
    };
    for (int32_t i = 0; i < m; ++i)
      if (skc[i] != SIMPLEX_SK_BS) split(skc[i], cc[i] + y[i], &slc[i], &suc[i]);
    for (int32_t j = 0; j < n; ++j)
      if (skx[j] != SIMPLEX_SK_BS)
        split(skx[j], cx[j] - psimplex_coldot(A, j, y), &slx[j], &sux[j]);
    if (wrong <= S) return leave();
  }

  const int32_t selection0 = param->selection[k];
  const bool selvalid = selection0 >= 1 && selection0 <= 9;
  // An out-of-range selection means the choice is made here, cycle by cycle. selection0 is put
  // back on both exits that follow.
  if (!selvalid) param->selection[k] = 5;
  const size_t M = static_cast<size_t>(m), N = static_cast<size_t>(n);
  int32_t *sbkc = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, M);
  int32_t *sbkx = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, N);
  double *sblc = sysenv_callocn<double>(sys, kSrc, __LINE__, M);
  double *sbuc = sysenv_callocn<double>(sys, kSrc, __LINE__, M);
  double *scc = sysenv_callocn<double>(sys, kSrc, __LINE__, M);
  double *sblx = sysenv_callocn<double>(sys, kSrc, __LINE__, N);
  double *sbux = sysenv_callocn<double>(sys, kSrc, __LINE__, N);
  double *scx = sysenv_callocn<double>(sys, kSrc, __LINE__, N);
  int32_t *outstatus = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, N);
  int32_t *inset = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, N);
  int32_t *colmap = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, N);
  double *outval = sysenv_callocn<double>(sys, kSrc, __LINE__, N);
  double *attract = sysenv_callocn<double>(sys, kSrc, __LINE__, N);
  double *farkas = sysenv_callocn<double>(sys, kSrc, __LINE__, M);
  // cand serves twice per cycle: as the sort list of entering columns during pricing and, after
  // the solve, as the inverse of colmap. The uses do not overlap, so one array of n is enough.
  auto *cand = static_cast<std::pair<double, int32_t> *>(
      sysenv_calloc(sys, kSrc, __LINE__, N, sizeof(std::pair<double, int32_t>)));
  // Bounds tightened for the range of a single objective term.
  const bool pinnable = hot == 0 && costvar >= 0 && At;
  const size_t PM = pinnable ? M : 0, PN = pinnable ? N : 0;
  int32_t *wbkc = PM ? sysenv_callocn<int32_t>(sys, kSrc, __LINE__, PM) : nullptr;
  int32_t *wbkx = PN ? sysenv_callocn<int32_t>(sys, kSrc, __LINE__, PN) : nullptr;
  double *wblc = PM ? sysenv_callocn<double>(sys, kSrc, __LINE__, PM) : nullptr;
  double *wbuc = PM ? sysenv_callocn<double>(sys, kSrc, __LINE__, PM) : nullptr;
  double *wblx = PN ? sysenv_callocn<double>(sys, kSrc, __LINE__, PN) : nullptr;
  double *wbux = PN ? sysenv_callocn<double>(sys, kSrc, __LINE__, PN) : nullptr;
  auto release = [&]() {
    for (int32_t *a : {sbkc, sbkx, outstatus, inset, colmap, wbkc, wbkx})
      sysenv_free(sys, kSrc, __LINE__, a);
    for (double *a : {sblc, sbuc, scc, sblx, sbux, scx, outval, attract, farkas, wblc, wbuc, wblx,
                      wbux})
      sysenv_free(sys, kSrc, __LINE__, a);
    sysenv_free(sys, kSrc, __LINE__, cand);
  };
  if (!sbkc || !sbkx || !sblc || !sbuc || !scc || !sblx || !sbux || !scx || !outstatus ||
      !inset || !colmap || !outval || !attract || !farkas || !cand ||
      (pinnable && (!wbkc || !wbkx || !wblc || !wbuc || !wblx || !wbux))) {
    // Neither the bounds nor the costs have been changed at this point, so freeing the arrays and
    // resetting selection and restrictrun is all the clean-up this exit needs.
    info->resp = SIMPLEX_NOMEM;
    release();
    param->selection[k] = selection0;
    info->restrictrun = 0;
    return;
  }
  // These copies must be taken before the columns are fixed and the rows widened below, because
  // the final restore and the pricing rely on them being exact.
  std::copy(bkc, bkc + m, sbkc), std::copy(blc, blc + m, sblc), std::copy(buc, buc + m, sbuc);
  std::copy(cc, cc + m, scc);
  std::copy(bkx, bkx + n, sbkx), std::copy(blx, blx + n, sblx), std::copy(bux, bux + n, sbux);
  std::copy(cx, cx + n, scx);
  bool freerow = false;
  for (int32_t i = 0; i < m; ++i) freerow = freerow || bkc[i] == SIMPLEX_BK_FR;

  if (hot == 0) {
    // Every column leaves the set, held at the bound nearest zero.
    std::fill(y, y + m, 0.0);
    *solsta = *prosta = 0;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t b = sbkx[j];
      double v = 0.0;
      int32_t st = SIMPLEX_SK_SB;
      // A range of 5 to 9 rests at 5, one of -8 to -3 at -3, and one of -3 to 8 at 0 as
      // superbasic, since neither end is on the right side of zero. A fixed column passes one of
      // the two tests whatever its sign and so gets its fixed value.
      if ((b == SIMPLEX_BK_LO || b == SIMPLEX_BK_RA || b == SIMPLEX_BK_FX) && sblx[j] > -tolx)
        v = sblx[j], st = SIMPLEX_SK_LO;
      else if ((b == SIMPLEX_BK_UP || b == SIMPLEX_BK_RA || b == SIMPLEX_BK_FX) && sbux[j] < tolx)
        v = sbux[j], st = SIMPLEX_SK_UP;
      if (b == SIMPLEX_BK_FX) st = SIMPLEX_SK_FX;
      outval[j] = v, outstatus[j] = st, inset[j] = 0;
      xx[j] = v, skx[j] = SIMPLEX_SK_FX, bkx[j] = SIMPLEX_BK_FX, blx[j] = bux[j] = v;
      // With y at zero the reduced cost of a column is its cost, split here into its positive and
      // negative parts.
      slx[j] = std::max(scx[j], 0.0), sux[j] = std::max(-scx[j], 0.0);
    }
  } else {
    // Nonbasic items onto the bounds of their statuses; every column that
    // is not basic leaves the set where it stands.
    for (int32_t i = 0; i < m; ++i) {
      const int32_t st = skc[i], b = bkc[i];
      const bool low = st == SIMPLEX_SK_LO || st == SIMPLEX_SK_FX, high = st == SIMPLEX_SK_UP;
      // A status that names a bound the row does not have is cleared instead of copying a
      // meaningless bound value into xc.
      if ((low && !simplex_haslower(b)) || (high && !simplex_hasupper(b)))
        skc[i] = SIMPLEX_SK_UN;
      else if (low)
        xc[i] = blc[i];
      else if (high)
        xc[i] = buc[i];
    }
    for (int32_t j = 0; j < n; ++j) {
      const int32_t st = skx[j], b = sbkx[j];
      inset[j] = st == SIMPLEX_SK_BS;
      if (inset[j]) continue;
      double v = xx[j];
      int32_t os = b == SIMPLEX_BK_FX ? SIMPLEX_SK_FX : SIMPLEX_SK_SB;
      if (st == SIMPLEX_SK_LO && simplex_haslower(b))
        v = sblx[j], os = SIMPLEX_SK_LO;
      else if (st == SIMPLEX_SK_UP && simplex_hasupper(b))
        v = sbux[j], os = SIMPLEX_SK_UP;
      if (os == SIMPLEX_SK_FX) v = sblx[j];
      if (os == SIMPLEX_SK_SB) {
        // The column is about to be fixed at v, so v is first pulled inside the bounds; otherwise
        // the set would be solved around a value that the full problem does not allow.
        if (simplex_haslower(b)) v = std::max(v, sblx[j]);
        if (simplex_hasupper(b)) v = std::min(v, sbux[j]);
      }
      outval[j] = v, outstatus[j] = os;
      xx[j] = v, skx[j] = SIMPLEX_SK_FX, bkx[j] = SIMPLEX_BK_FX, blx[j] = bux[j] = v;
    }
  }
  // Small random widening of the basic rows against degeneracy.
  if (info->perturbok && param->degen) {
    const double delta = param->degen == 4 ? 1e-12 : param->degen == 3 ? 1e-9 : 1e-8;
    // Lower bounds move down and upper bounds up, so no point that satisfied the rows is cut off.
    // Rows with other keys, equalities among them, stay exact. The sblc and sbuc copies are older
    // than this and keep the true bounds.
    for (int32_t i = 0; i < m; ++i) {
      if (skc[i] != SIMPLEX_SK_BS) continue;
      if (bkc[i] == SIMPLEX_BK_LO || bkc[i] == SIMPLEX_BK_RA) {
        const double r1 = usimplex_rand(&info->randstate), r2 = usimplex_rand(&info->randstate);
        blc[i] -= r1 * 1e-5 + r2 * delta;
      }
      if (bkc[i] == SIMPLEX_BK_UP || bkc[i] == SIMPLEX_BK_RA) {
        const double r1 = usimplex_rand(&info->randstate), r2 = usimplex_rand(&info->randstate);
        buc[i] += r1 * 1e-5 + r2 * delta;
      }
    }
  }

  // A single objective term: p fixed at a quarter of its range in from the
  // worse end; its saved key is ranged over that range until the release.
  Pin pin;
  if (pinnable) {
    const int32_t p = costvar;
    std::copy(sbkc, sbkc + m, wbkc), std::copy(sblc, sblc + m, wblc);
    std::copy(sbuc, sbuc + m, wbuc), std::copy(sbkx, sbkx + n, wbkx);
    std::copy(sblx, sblx + n, wblx), std::copy(sbux, sbux + n, wbux);
    int32_t ok = 0;
    usimplex_prepbounds(sys, param, info, 1, 0, &ok, m, n, nullptr, nullptr, A, At, sbkc, sblc,
                        sbuc, sbkx, sblx, sbux, wbkc, wblc, wbuc, wbkx, wblx, wbux, 0, 0, skc,
                        skx, xc, xx, y, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
    // Without a proof of infeasibility and with p still free to move.
    if (ok && sbkx[p] != SIMPLEX_BK_FX) {
      double worse = 0.0, better = 0.0;
      // wblc is passed as the scratch array for row activities, so the tightened row bounds in it
      // are lost here. The start point is outval, which holds every column's resting value on a
      // cold start.
      pinrange(m, n, A, p, scx[p], sblc, sbuc, sbkc, wbkx[p], wblx[p], wbux[p], outval, wblc,
               tols, &worse, &better);
      pin.j = p, pin.ownkey = sbkx[p], pin.ownlo = sblx[p], pin.ownup = sbux[p];
      // With worse = 10 and better = 0 the pin starts at 7.5. The first move then takes it to
      // 5.625, a quarter of the remaining distance.
      pin.better = better, pin.value = worse + 0.25 * (better - worse);
      // The key becomes a range even when both ends coincide, so that the pricing loop reaches its
      // pin branch and does not treat p as an ordinary fixed column.
      sbkx[p] = SIMPLEX_BK_RA, sblx[p] = std::min(worse, better);
      sbux[p] = std::max(worse, better);
    }
  }
  // Has to be repeated whenever the working bounds are reloaded from the saved ones, because that
  // reload gives p its whole search range.
  auto holdpin = [&]() {
    const int32_t p = pin.j;
    inset[p] = 0, outval[p] = pin.value, outstatus[p] = SIMPLEX_SK_FX, attract[p] = 0.0;
    xx[p] = pin.value, skx[p] = SIMPLEX_SK_FX;
    bkx[p] = SIMPLEX_BK_FX, blx[p] = bux[p] = pin.value;
  };
  // p back to its own key and bounds, in the set at its current value.
  auto releasepin = [&]() {
    const int32_t p = pin.j;
    sbkx[p] = pin.ownkey, sblx[p] = pin.ownlo, sbux[p] = pin.ownup;
    bkx[p] = pin.ownkey, blx[p] = pin.ownlo, bux[p] = pin.ownup;
    outval[p] = pin.value, outstatus[p] = SIMPLEX_SK_SB;
    // p is now a member of the set, so the final restore leaves this value and status alone.
    if (skx[p] != SIMPLEX_SK_BS) skx[p] = SIMPLEX_SK_SB, xx[p] = pin.value, inset[p] = 1;
    pin.j = -1;
  };
  if (pin.j >= 0) holdpin();

  int32_t stall1 = 0, stall2 = 0, noiter = 0;
  double prevobj = 0.0, previnf = 0.0;
  auto objective = [&]() { return info->negobj ? info->dualobj : info->primobj; };
  auto infeas = [&]() { return std::fabs(info->negobj ? info->dualfeas : info->primfeas); };
  info->siftactive = 1;
  // The last pass does no pricing and no solve: it goes straight to the stop test and breaks. A
  // run of 5 cycles therefore makes at most 4 restricted solves.
  for (int32_t cyc = 0; cyc < cycles; ++cyc) {
    const bool last = cyc + 1 == cycles;
    if (cyc > 0) param->hotstart = freerow ? 4 : 1;
    int32_t entered = 0, nattract = 0;
    if (!last) {
      // The previous cycle left the outside columns fixed, so all true bounds come back before the
      // new set is chosen. Row bounds are not reloaded and keep their widening.
      for (int32_t j = 0; j < n; ++j) bkx[j] = sbkx[j], blx[j] = sblx[j], bux[j] = sbux[j];
      // slc - suc is the reduced cost of row i, which equals cc[i] + y[i], so this recovers y from
      // the last solve or, on a hot start, from the values split above.
      for (int32_t i = 0; i < m; ++i) y[i] = slc[i] - suc[i] - cc[i];
      std::fill(attract, attract + n, 0.0);
      if (cyc > 0) {
        // With a primal feasible set the true costs are priced. Otherwise the columns are judged
        // by the Farkas vector alone, without costs, since the need is for columns that can reduce
        // the infeasibility.
        const bool primal = *solsta == SIMPLEX_SOL_OPTIMAL || *solsta == SIMPLEX_SOL_PFEAS ||
                            *solsta == SIMPLEX_SOL_DUALCER;
        for (int32_t j = 0; j < n; ++j) {
          if (sbkx[j] == SIMPLEX_BK_FX || skx[j] == SIMPLEX_SK_BS || j == pin.j) continue;
          const double d =
              primal ? scx[j] - psimplex_coldot(A, j, y) : -psimplex_coldot(A, j, farkas);
          // A column outside the set carries the fixed status in skx, which says nothing about the
          // side it rests on, so its own record in outstatus decides which sign of d is an
          // improvement.
          const int32_t s = inset[j] ? skx[j] : outstatus[j];
          if ((s == SIMPLEX_SK_SB && std::fabs(d) > tols) || (s == SIMPLEX_SK_LO && d < -tols) ||
              (s == SIMPLEX_SK_UP && d > tols))
            attract[j] = std::fabs(d), ++nattract;
        }
      }
      // The new set: basic columns stay, the others leave where they are
      // and the most attractive ones come back in.
      int32_t ncand = 0;
      for (int32_t j = 0; j < n; ++j) {
        if (sbkx[j] == SIMPLEX_BK_FX) {
          inset[j] = 0, bkx[j] = SIMPLEX_BK_FX;
          continue;
        }
        if (j == pin.j) {
          holdpin();
          continue;
        }
        if (skx[j] == SIMPLEX_SK_BS) {
          inset[j] = 1;
          continue;
        }
        // Only members of the old set have news to record. Columns that were already outside keep
        // the place noted earlier, and a member that is on neither bound is noted as superbasic at
        // its present value.
        if (inset[j]) {
          const int32_t s = skx[j];
          outstatus[j] = s == SIMPLEX_SK_LO || s == SIMPLEX_SK_UP ? s : SIMPLEX_SK_SB;
          outval[j] = s == SIMPLEX_SK_LO ? sblx[j] : s == SIMPLEX_SK_UP ? sbux[j] : xx[j];
        }
        inset[j] = 0;
        xx[j] = outval[j], skx[j] = SIMPLEX_SK_FX;
        bkx[j] = SIMPLEX_BK_FX, blx[j] = bux[j] = outval[j];
        // The key is negated so that an ascending sort puts the largest reduced costs first. The
        // random factor varies the order among columns of similar attraction, so that the same
        // ones are not favoured in every cycle.
        if (attract[j] > tols)
          cand[ncand++] = {-attract[j] * (1.0 + usimplex_rand(&info->randstate)), j};
      }
      std::stable_sort(cand, cand + ncand,
                       [](const auto &a, const auto &b) { return a.first < b.first; });
      entered = std::min(ncand, S);
      // An entering column keeps its value and comes in nonbasic, so neither the basis nor the
      // current point changes; it merely gets its real bounds back and may move.
      for (int32_t c = 0; c < entered; ++c) {
        const int32_t j = cand[c].second;
        inset[j] = 1;
        bkx[j] = sbkx[j], blx[j] = sblx[j], bux[j] = sbux[j];
        skx[j] = outstatus[j];
      }
      if (cyc > 0 && nattract == 0 && pin.j >= 0) {
        // Nothing attractive at the pin: a quarter of the way on toward the
        // better end, or the pin goes.
        if ((*solsta == SIMPLEX_SOL_UNKNOWN || *solsta == SIMPLEX_SOL_PRIMCER) && pin.moves < 99) {
          // Each move covers a quarter of the distance left, so the steps shrink and the better
          // end is approached rather than jumped to. The clamp below guards against rounding past
          // it.
          const double next = pin.value + 0.25 * (pin.better - pin.value);
          pin.value = pin.better > pin.value ? std::min(next, pin.better)
                                             : std::max(next, pin.better);
          ++pin.moves;
          holdpin();
        } else {
          // This sets pin.j to -1, so the next block runs in the same cycle. As no candidate
          // entered either, the stop test below then ends the cycles if the last solve left a
          // nonzero status.
          releasepin();
        }
        stall1 = stall2 = 0;
      }
      if (cyc > 0 && nattract == 0 && pin.j < 0) {
        // Nothing attractive: the columns outside go back to their places.
        for (int32_t j = 0; j < n; ++j)
          if (!inset[j] && sbkx[j] != SIMPLEX_BK_FX) skx[j] = outstatus[j];
      }
    }
    // A weak cycle is one that is feasible yet fills less than half of the set. The count has to
    // be updated before the test below reads it.
    if (cyc > 0 && 2 * entered < S && infeas() < tolx) ++stall1;
    // The two stall counts end the cycles only for pct below 65; a higher setting keeps going. An
    // empty set of entering columns is no reason to stop while a pin remains, because moving the
    // pin changes the problem. Once the pin is gone, a single earlier cycle without iterations is
    // enough to stop.
    if (*solsta == SIMPLEX_SOL_DUALCER || (stall1 >= 21 && pct < 65) ||
        (cyc > 0 && entered == 0 && *solsta != 0 && !(pin.j >= 0 && !last)) || last ||
        info->resp != 0 || (stall2 >= 21 && pct < 65) || (cyc > 0 && noiter > 0 && pin.j < 0))
      break;

    // The restricted solve.
    const int32_t perturbok = info->perturbok;
    // The saved value is put back after every restricted solve, whatever its outcome, since no
    // path leaves the loop body in between.
    info->perturbok = 0;
    if (cyc == 0) {
      if (!selvalid) param->selection[k] = 1;
      if (At) sysenv_assert(sys, kSrc, __LINE__, spmat_transpose(A, nullptr, 0, 1, &At) != 0);
    } else {
      // From the second cycle on the basis of the previous solve is reused, and a crash would
      // throw it away.
      param->crash[k] = 0;
      if (!selvalid) param->selection[k] = previnf <= tolx ? 5 : 1;
    }
    // Outside columns (fixed) are compressed away; basis positions follow.
    // The set is a small part of A, so the restricted solve works on copies
    // of its columns and rows: A and At stay as they are, and nothing has to
    // be put back into them afterwards. Without a row copy, in place.
    int32_t cm = m, cn = n;
    double cfix = objconst;
    simplex_comp *rec = nullptr;
    spmat *Ac = nullptr, *Atc = nullptr;
    const bool copy = At != nullptr;
    // Read before the initial basis is set up, so iterations made there count as progress of this
    // cycle too.
    const int32_t iter0 = info->kindcount[k].iter;
    info->resp = simplex_compress(sys, param, nullptr, &cm, &cn, nullptr, 0, 0, cc, cx, &cfix, A,
                                  At, copy ? &Ac : nullptr, copy ? &Atc : nullptr, bkc, blc, buc,
                                  bkx, blx, bux, skc, skx, xc, xx, y, slc, suc, slx, sux, &rec);
    spmat *Aw = Ac ? Ac : A, *Atw = Ac ? Atc : At;
    if (rec) {
      for (int32_t j = 0; j < n; ++j) colmap[j] = rec->colmap[j];
    } else {
      for (int32_t j = 0; j < n; ++j) colmap[j] = j;
    }
    // With m = 3, entry 8 is column 5; if colmap[5] is 2 the entry becomes 5. Row entries and the
    // empty mark m + n pass unchanged. The offset is m, not cm, so this relies on the compression
    // keeping every row.
    for (int32_t p = 0; p < m; ++p)
      if (basis[p] >= m && basis[p] < m + n) basis[p] = m + colmap[basis[p] - m];
    if (info->resp == 0) {
      int32_t tidx = cm + cn, tpos = cm, push = 0;
      psimplex_initbasis(sys, param, info, announce && cyc == 0, cm, cn, cc, cx, Aw, Atw, bkc,
                         blc, buc, bkx, blx, bux, prosta, solsta, skc, skx, xc, xx, y, slc, suc, slx,
                         sux, basis, xb, &tidx, &tpos, &push, o, cyc == 0 ? cbhandle : nullptr,
                         cyc == 0 ? callback : nullptr, iwsize1, iws1, iwsize2, iws2, dwsize1,
                         dws1, dwsize2, dws2);
      (void)targetidx, (void)targetpos;
      if (selection0 == 0) param->selection[k] = S / m <= 20 ? 5 : 0;
      if (info->resp == 0) {
        info->wideproblem = 2;
        const bool feasmode = cyc == 0 || previnf > tolx;
        // -1 marks that there is no earlier infeasibility to compare with, so the first pass of
        // the first cycle cannot be taken for a stall.
        double lastinf = cyc == 0 ? -1.0 : previnf, lastobj = prevobj;
        for (int32_t pass = 0; pass < 500 && !psimplex_solved(*solsta); ++pass) {
          // The iteration count runs on across passes and cycles, so the limit is the count so far
          // plus step: 4200 iterations and a step of 1500 give 5700, but never more than the
          // caller's own limit.
          param->maxiter[k] = std::min(info->kindcount[k].iter + step, maxiter0);
          usimplex_gatherbasic(sys, cm, basis, xc, xx, xb);
          psimplex_iterate(sys, param, info, cm, cn, rowscale, objscale, cfix, colscale, cc, cx,
                           Aw, Atw, bkc, blc, buc, bkx, blx, bux, prosta, solsta, skc, skx, xc, xx,
                           y, farkas, slc, suc, slx, sux, basis, xb, tidx, tpos, rowweights,
                           colweights, o, nullptr, cbhandle, callback, iwsize1, iws1, iwsize2,
                           iws2, dwsize1, dws1, dwsize2, dws2);
          usimplex_gatherbasic(sys, cm, basis, xc, xx, xb);
          const bool limit = info->resp == SIMPLEX_MAXITER;
          // Reaching the temporary limit is just a checkpoint and is cleared. Reaching maxiter0 is
          // a real stop, so the code stays and ends the passes.
          if (limit && param->maxiter[k] < maxiter0) info->resp = 0;
          if (info->resp != 0) break;
          if (feasmode) {
            // While feasibility is the goal, the first feasible basis is enough, as new duals from
            // it are worth more than optimising over a set that is about to change. A drop in
            // infeasibility below 0.5 percent per pass also ends the solve, for example 200 to
            // 199.5.
            if (*solsta == SIMPLEX_SOL_PFEAS) break;
            if (lastinf >= 0.0 && relchange(lastinf, infeas()) < 0.005) break;
            lastinf = infeas();
          } else {
            if (limit && relchange(lastobj, objective()) < 0.005) break;
            lastobj = objective();
          }
          if (!limit) break;
        }
        param->hotstart = 1;
      }
    }
    simplex_uncompress(sys, nullptr, info, 0, 0, 0, cn, cc, cx, &cfix, A, At,
                       copy ? &Ac : nullptr, copy ? &Atc : nullptr, bkc, blc, buc, bkx, blx, bux,
                       0, *solsta, skc, skx, xc, xx, y, slc, suc, slx, sux, nullptr, nullptr, &cm,
                       &cn, &rec);
    // Basis positions back in the full numbering (colmap is a bijection).
    for (int32_t j = 0; j < n; ++j) cand[colmap[j]].second = j;
    for (int32_t p = 0; p < m; ++p)
      if (basis[p] >= m && basis[p] < m + n) basis[p] = m + cand[basis[p] - m].second;
    if (*solsta == SIMPLEX_SOL_DUALCER) {
      for (int32_t i = 0; i < m; ++i) {
        // The solve ran on widened row bounds, so nonbasic items are set to the saved ones before
        // this status ends the cycles.
        if (skc[i] == SIMPLEX_SK_LO || skc[i] == SIMPLEX_SK_FX) xc[i] = sblc[i];
        if (skc[i] == SIMPLEX_SK_UP) xc[i] = sbuc[i];
      }
      for (int32_t j = 0; j < n; ++j) {
        // Columns outside the set also carry the fixed status and may briefly get a wrong value
        // here; outval overwrites it in the next pricing or in the final restore.
        if (skx[j] == SIMPLEX_SK_LO || skx[j] == SIMPLEX_SK_FX) xx[j] = sblx[j];
        if (skx[j] == SIMPLEX_SK_UP) xx[j] = sbux[j];
      }
    }
    param->primalrestrictsel = pct;
    info->perturbok = perturbok;
    if (info->resp == 9) info->resp = 0;

    // Progress and stalls.
    const int32_t iters = info->kindcount[k].iter - iter0;
    if (cyc > 0) {
      const double a = previnf;
      // Progress is kept unless the objective, or the infeasibility while there is some, got worse
      // by more than 3 percent: from 100 to 102 still passes, 104 does not.
      const bool kept = a <= tolx ? (prevobj - objective()) / std::max(std::fabs(prevobj), 1.0) >= -0.03
                                  : (a - infeas()) / std::max(a, 1.0) >= -0.03;
      int32_t grow = 1;
      // With 2000 columns entered, 60 iterations count as a productive cycle and add nothing. Very
      // few iterations add 2 when feasible and 3 when not, and the remaining cases add 1.
      if (iters > 0 && kept) {
        if (iters >= 0.03 * entered)
          grow = 0;
        else if (a <= tolx && iters < 5)
          grow = 2;
        else if (a > tolx && iters < 10)
          grow = 3;
      }
      // The first cycles are exempt because they are still settling. At 3 per cycle the limit of
      // 21 is reached after seven poor cycles.
      if (cyc >= 6) stall2 += grow;
      // Many columns entered but few pivots followed, so pricing is offered a wider set, such as
      // 3600 after 3000, capped at 30 percent of all columns.
      if (a < tolx && 3 * iters < entered && S <= m + entered)
        S = std::min(static_cast<int32_t>(1.2 * S), static_cast<int32_t>(0.3 * n));
    }
    if (cyc > 0 && iters == 0) ++noiter;
    prevobj = objective(), previnf = infeas();
  }

  info->siftactive = 0;
  const bool pinned = pin.j >= 0;
  // Must come before the saved bounds are copied back; otherwise p would keep its search range in
  // place of its own bounds.
  if (pinned) releasepin();
  // The full problem back, the columns outside at their places.
  std::copy(sbkc, sbkc + m, bkc), std::copy(sblc, sblc + m, blc), std::copy(sbuc, sbuc + m, buc);
  std::copy(scc, scc + m, cc);
  std::copy(sbkx, sbkx + n, bkx), std::copy(sblx, sblx + n, blx), std::copy(sbux, sbux + n, bux);
  std::copy(scx, scx + n, cx);
  std::fill(y, y + m, 0.0);
  for (int32_t j = 0; j < n; ++j) {
    // Members of the set and basic columns already hold the values of the last solve. The others
    // still carry the fixed status and need their resting place back.
    if (inset[j] || sbkx[j] == SIMPLEX_BK_FX || skx[j] == SIMPLEX_SK_BS) continue;
    const int32_t s = outstatus[j];
    const bool fits = (s == SIMPLEX_SK_LO && simplex_haslower(bkx[j])) ||
                      (s == SIMPLEX_SK_UP && simplex_hasupper(bkx[j])) || s == SIMPLEX_SK_SB;
    skx[j] = fits ? s : SIMPLEX_SK_SB;
    xx[j] = outval[j];
  }
  // Value 4 makes the next stage start from the statuses, as it does in this function, and not
  // from the basis array as value 1 does.
  param->hotstart = freerow || pinned ? 4 : 1;
  param->maxiter[k] = maxiter0;
  *prosta = *solsta = 0;
  if (info->resp == SIMPLEX_STOPPED) {
    // After a stop by the user the point is reported feasible only if every basic item lies within
    // its true bounds by tolx. The test must follow the restore, since the widened row bounds
    // would accept more.
    bool clean = true;
    for (int32_t p = 0; p < m && clean; ++p) {
      const int32_t b = basis[p];
      const int32_t key = b < m ? bkc[b] : bkx[b - m];
      const double l = b < m ? blc[b] : blx[b - m], u = b < m ? buc[b] : bux[b - m];
      const double v = b < m ? xc[b] : xx[b - m];
      if (simplex_haslower(key) && l - v >= tolx) clean = false;
      if (simplex_hasupper(key) && v - u >= tolx) clean = false;
    }
    if (clean) *prosta = SIMPLEX_PRO_PFEAS, *solsta = SIMPLEX_SOL_PFEAS;
  }
  // xb was last gathered in the reduced numbering, so it is rebuilt here from the full basis and
  // the restored values.
  usimplex_gatherbasic(sys, m, basis, xc, xx, xb);
  *siftresult = 1;
  release();
  param->selection[k] = selection0;
  info->restrictrun = 0;
}
