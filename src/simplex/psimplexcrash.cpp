// The primal crash: singleton and triangular swaps, implied-bounds move.
#include "simplex/psimplexcrash.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexbnd.h"
#include "simplex/usimplexfac.h"
#include "simplex/usimplexrep.h"
#include "simplex/usimplexval.h"

// Swaps basic logicals for structural columns in an existing basis, then shifts nonbasic values to
// reduce infeasibility. psimplex_crash binds the caller's arrays into a Crash, so both swap passes
// edit the basis, statuses and values in place. The triangular pass starts from the basis and xb
// that the singleton pass leaves. A swap makes the old factor stale, so the basis is factored and
// xb recomputed before infeasibility is measured for the later move. That move keeps copies of the
// values so that it can be undone.
static const char *const kSrc = "src/simplex/psimplexcrash";

namespace {

// A view of the caller's arrays that owns nothing, so the arrays must outlive it. An item number
// below m is the logical of that row, and m + j is column j. A swap has to change basis, xb and
// skx together, because both passes read them to decide what may still be replaced.
struct Crash {
  sysenv *sys;
  const simplex_param *param;
  simplex_info *info;
  int32_t m, n, k;
  double tol;
  const double *cc, *cx;
  const spmat *A, *At;
  const int32_t *bkc, *bkx;
  const double *blc, *buc, *blx, *bux;
  int32_t *skc, *skx;
  double *xc, *xx;
  int32_t *basis;
  double *xb;

  int32_t collen(int32_t j) const { return static_cast<int32_t>(A->ptre[j] - A->ptrb[j]); }

  // Basic logicals replaced by singleton columns of their rows.
  int32_t singletons() {
    // A singleton column has its only entry in the row it serves, so a swap here changes no other
    // row's activity. That is why no other xb entry is updated and the rows can be handled in
    // plain position order.
    int32_t crashed = 0;
    for (int32_t p = 0; p < m; ++p) {
      const int32_t i = basis[p];
      if (i >= m) continue;
      const double x = xb[p], l = blc[i], u = buc[i];
      const int32_t K = bkc[i];
      // need stays at -1 for a row that is neither violated nor fixed, and such a row keeps its
      // logical. A fixed row within tol gets 0, so it is still offered a swap, but only to a
      // column that brings no real violation of its own.
      double need = -1.0;
      if (simplex_haslower(K) && x < l - tol)
        need = l - x;
      else if (simplex_hasupper(K) && x > u + tol)
        need = x - u;
      else if (K == SIMPLEX_BK_FX)
        need = 0.0;
      if (need < 0.0) continue;
      // The logical itself is the first incumbent: its kind, range, cost and violation are what a
      // column has to beat. bj stays -1 until some column does.
      int32_t bj = -1, bkey = K;
      double brange = u - l, bcost = cc[i], bviol = need, bscore = 0.0, bb = 0.0, bx = 0.0;
      for (int64_t e = At->ptrb[i]; e < At->ptre[i]; ++e) {
        const int32_t j = At->sub[e];
        const double a = At->val[e];
        // Small pivots, fixed columns and very costly columns are refused before any ratio is
        // formed, which also keeps the division by a below away from zero.
        if (skx[j] == SIMPLEX_SK_BS || bkx[j] == SIMPLEX_BK_FX || collen(j) != 1 ||
            std::fabs(a) <= 0.01 || cx[j] >= 1e10)
          continue;
        for (int32_t side = 0; side < 2; ++side) {
          if (side == 0 ? !simplex_haslower(K) : !simplex_hasupper(K)) continue;
          const double b = side == 0 ? l : u;
          // The value column j needs for the row to land on b. With x = 1, b = 4, a = 2 and xx[j]
          // = 0 it is 0 + 3 / 2 = 1.5; if the column's bounds are [0, 10], v is 0 and a row
          // violation of 3 is absorbed completely.
          const double xnew = xx[j] + (b - x) / a;
          double v = simplex_boundviol(bkx[j], xnew, blx[j], bux[j]);
          if (v < tol) v = 0.0;
          const double s = side == 0 ? cc[i] * (x - l) + cx[j] * (l - x) / a
                                     : cc[i] * (u - x) + cx[j] * (x - u) / a;
          // A candidate may never be worse than the incumbent by more than tol. While the
          // incumbent is still violated the smaller violation decides; once it is within tol the
          // score s takes over, and near equality in either case goes to the tie rules.
          if (v > bviol + tol) continue;
          bool accept = false, tie = false;
          if (bviol <= tol) {
            if (s < bscore - tol)
              accept = true;
            else if (std::fabs(s - bscore) < tol)
              tie = true;
          } else {
            if (std::fabs(v - bviol) < tol)
              tie = true;
            else
              accept = true;
          }
          if (tie) {
            // Ties favour the item with more freedom: anything replaces a fixed incumbent, and a
            // free column replaces anything. Against a ranged incumbent only a wider range wins;
            // otherwise a column that is not ranged wins if it is cheaper.
            const double range = bux[j] - blx[j];
            if (bkey == SIMPLEX_BK_FX || bkx[j] == SIMPLEX_BK_FR)
              accept = true;
            else if (bkey == SIMPLEX_BK_RA)
              accept = (bkx[j] == SIMPLEX_BK_RA || bkx[j] == SIMPLEX_BK_FX) && range > brange;
            else
              accept = bkx[j] != SIMPLEX_BK_FX && bkx[j] != SIMPLEX_BK_RA && cx[j] < bcost;
          }
          if (!accept) continue;
          // bviol only moves while it is above tol. After that it stays put, so later candidates
          // are compared by score against a settled feasibility level.
          if (bviol > tol) bviol = v;
          bj = j, bkey = bkx[j], brange = bux[j] - blx[j], bcost = cx[j], bscore = s;
          bb = b, bx = xnew;
        }
      }
      if (bj < 0) continue;
      // The column takes over position p and the logical leaves at the bound bb that fixed the
      // column's value, so row i stays consistent with xx[bj].
      skx[bj] = SIMPLEX_SK_BS, basis[p] = m + bj, xx[bj] = xb[p] = bx;
      xc[i] = bb;
      // The exact comparison is sound because bb was copied from blc[i] or buc[i] without
      // arithmetic. When both bounds are equal on a row not marked fixed, the lower status is
      // chosen.
      skc[i] = K == SIMPLEX_BK_FX ? SIMPLEX_SK_FX : bb == blc[i] ? SIMPLEX_SK_LO : SIMPLEX_SK_UP;
      ++crashed;
    }
    return crashed;
  }

  // Rows by increasing count of usable columns; each takes one column whose
  // other rows still have basic logicals, so the crashed part stays
  // triangular. iw holds 5m + 2n + 1 ints.
  int32_t triangular(int32_t *iw) {
    // The four slices lie back to back: cnt has m entries, excl n, order m and posof m. posof
    // holds the basis position plus one, so 0 can mean that the row's logical is not basic.
    int32_t *cnt = iw, *excl = iw + m, *order = excl + n, *posof = order + m;
    std::fill(posof, posof + m, 0);
    for (int32_t p = 0; p < m; ++p)
      if (basis[p] < m) posof[basis[p]] = p + 1;
    for (int32_t i = 0; i < m; ++i) {
      cnt[i] = 0;
      for (int64_t e = At->ptrb[i]; e < At->ptre[i]; ++e) {
        const int32_t j = At->sub[e];
        if (bkx[j] != SIMPLEX_BK_FX && skx[j] != SIMPLEX_SK_FX) ++cnt[i];
      }
    }
    // The length limit adapts to the matrix. With lengths from 1 to 12 it is 1 + 3 + floor(3.3) =
    // 7, so a column with 7 or more entries is left out unless it is free.
    int32_t maxlen = 1, minlen = m;
    for (int32_t j = 0; j < n; ++j) maxlen = std::max(maxlen, collen(j)), minlen = std::min(minlen, collen(j));
    const int32_t L = minlen + 3 + static_cast<int32_t>(std::floor(0.3 * (maxlen - minlen)));
    for (int32_t j = 0; j < n; ++j) {
      excl[j] = 0;
      // Free columns escape the length and cost limits but not the row test below. A column
      // touching a row without a basic logical is excluded, since its movement would disturb a row
      // that has no logical left to absorb it.
      if (bkx[j] == SIMPLEX_BK_FX || skx[j] == SIMPLEX_SK_BS) {
        excl[j] = 1;
      } else if (bkx[j] != SIMPLEX_BK_FR && (collen(j) >= L || cx[j] > 1e10)) {
        excl[j] = 1;
      } else {
        for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) {
          if (posof[A->sub[e]] == 0) {
            excl[j] = 1;
            break;
          }
        }
      }
    }
    // Buckets by count, each bucket in decreasing row index; rows where
    // every column is usable are not visited.
    int32_t nrows = 0;
    for (int32_t i = m - 1; i >= 0; --i)
      if (cnt[i] < n) order[nrows++] = i;
    // Stability matters: the rows were collected from high index to low, and equal counts must
    // keep that order. Counts 2, 1, 2 for rows 0, 1, 2 are collected as 2, 1, 0 and sorted to 1,
    // 2, 0.
    std::stable_sort(order, order + nrows, [&](int32_t a, int32_t b) { return cnt[a] < cnt[b]; });
    auto ratio = [&](int32_t j) {
      // Cost per unit of the largest coefficient, negated when the upper bound is below tol. Cost
      // 6 with entries 2 and -3 gives 6 / 3 = 2, or -2 for a column whose upper bound is 0. A
      // column with no nonzero entry returns its plain cost.
      const double c = simplex_hasupper(bkx[j]) && bux[j] < tol ? -cx[j] : cx[j];
      double amax = 0.0;
      for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) amax = std::max(amax, std::fabs(A->val[e]));
      return amax > 0.0 ? c / amax : c;
    };
    int32_t crashed = 0;
    for (int32_t t = 0; t < nrows; ++t) {
      const int32_t r = order[t];
      // Rows whose logical had already left the basis, for instance through a singleton swap, have
      // no position to offer.
      if (posof[r] == 0) continue;
      const int32_t p = posof[r] - 1;
      if (basis[p] != r) sysenv_fatal(sys, kSrc, __LINE__, "i: %d iinb[i]: %d", r, basis[p]);
      const double x = xb[p], l = blc[r], u = buc[r];
      const int32_t K = bkc[r];
      // The violation is taken from the current xb, which earlier swaps in this loop have already
      // shifted. A row that was feasible at the start can therefore qualify here, and a violated
      // one can drop out.
      const double vrow = simplex_boundviol(K, x, l, u);
      if (!(vrow > tol || K == SIMPLEX_BK_FX)) continue;
      // The sides of the eligible entries, in row order, lower before upper.
      auto sides = [&](auto &&visit) {
        for (int64_t e = At->ptrb[r]; e < At->ptre[r]; ++e) {
          const int32_t j = At->sub[e];
          const double a = At->val[e];
          if (bkx[j] == SIMPLEX_BK_FX || excl[j] || std::fabs(a) <= 0.01) continue;
          for (int32_t side = 0; side < 2; ++side) {
            if (side == 0 ? !simplex_haslower(K) : !simplex_hasupper(K)) continue;
            const double b = side == 0 ? l : u;
            const double xnew = xx[j] + (b - x) / a;
            visit(j, a, side, b, xnew, simplex_boundviol(bkx[j], xnew, blx[j], bux[j]));
          }
        }
      };
      // vmin starts at the row's own violation, so a column qualifies in the next pass only if it
      // is no worse than keeping the logical, within tol. If none is, amax stays 0 and the row is
      // skipped.
      double vmin = vrow;
      sides([&](int32_t, double, int32_t, double, double, double v) { vmin = std::min(vmin, v); });
      double amax = 0.0;
      sides([&](int32_t, double a, int32_t, double, double, double v) {
        if (v <= vmin + tol) amax = std::max(amax, std::fabs(a));
      });
      if (amax == 0.0) continue;
      int32_t cj = -1, cside = 0;
      double cb = 0.0, cx0 = 0.0, crho = 0.0;
      // The first qualifying entry is taken whatever its pivot; a later one replaces it only with
      // a lower ratio and a pivot of at least one hundredth of amax.
      sides([&](int32_t j, double a, int32_t side, double b, double xnew, double v) {
        if (v > vmin + tol) return;
        const double rho = ratio(j);
        if (cj < 0 || (100.0 * std::fabs(a) >= amax && rho < crho))
          cj = j, cside = side, cb = b, cx0 = xnew, crho = rho;
      });
      // R is frozen before the last pass, so successive replacements cannot loosen the limit. With
      // a best ratio of 3, a column of ratio 5 is within R = 6 and wins if it has fewer entries.
      const double R = 2.0 * crho;
      sides([&](int32_t j, double a, int32_t side, double b, double xnew, double v) {
        if (v > vmin + tol || 100.0 * std::fabs(a) < amax) return;
        const double rho = ratio(j);
        if (rho <= R && collen(j) < collen(cj)) cj = j, cside = side, cb = b, cx0 = xnew, crho = rho;
      });
      ++crashed;
      // Moving the column by delta shifts each row it touches: delta = 2 and a coefficient of 3
      // raise that row's activity by 6. The loop also touches row r itself, so the assignments to
      // xc[r] and xb[p] must come after it.
      const double delta = cx0 - xx[cj];
      for (int64_t e = A->ptrb[cj]; e < A->ptre[cj]; ++e) {
        const int32_t i = A->sub[e];
        if (posof[i] == 0) continue;
        xb[posof[i] - 1] += delta * A->val[e];
        xc[i] += delta * A->val[e];
      }
      skc[r] = K == SIMPLEX_BK_FX ? SIMPLEX_SK_FX : cside == 0 ? SIMPLEX_SK_LO : SIMPLEX_SK_UP;
      xc[r] = cb;
      skx[cj] = SIMPLEX_SK_BS, xx[cj] = xb[p] = cx0, basis[p] = m + cj, posof[r] = 0;
      // Excluding each column with an entry in r keeps the rule that usable columns touch only
      // rows with basic logicals. Later choices thus have no entry in row r, which makes the
      // crashed part triangular. It also removes cj from further use.
      for (int64_t e = At->ptrb[r]; e < At->ptre[r]; ++e) excl[At->sub[e]] = 1;
    }
    return crashed;
  }

  // Basic violations over the logicals: counts of fixed rows and violated ones.
  void logicalcounts(int32_t *nslack, int32_t *nfixed, int32_t *nviol) const {
    *nslack = *nfixed = *nviol = 0;
    // A fixed row that is violated adds to both counts, so they may not be summed as if they were
    // disjoint.
    for (int32_t p = 0; p < m; ++p) {
      const int32_t i = basis[p];
      if (i >= m) continue;
      ++*nslack;
      if (bkc[i] == SIMPLEX_BK_FX) ++*nfixed;
      if (simplex_boundviol(bkc[i], xb[p], blc[i], buc[i]) > tol) ++*nviol;
    }
  }
  double infeasibility() const {
    // Sums the full violation of basic items, logical or structural, once it exceeds tol. Nonbasic
    // items are not looked at.
    double sum = 0.0;
    for (int32_t p = 0; p < m; ++p) {
      const int32_t b = basis[p];
      const double v = b < m ? simplex_boundviol(bkc[b], xb[p], blc[b], buc[b])
                             : simplex_boundviol(bkx[b - m], xb[p], blx[b - m], bux[b - m]);
      if (v > tol) sum += v;
    }
    return sum;
  }
};

// The nonbasic value moved into the tightened bounds, then snapped back to
// a user bound within snap; the status follows.
void moveitem(int32_t K, double l, double u, int32_t bk0, double l0, double u0, double snap,
              double *x, int32_t *s) {
  double v = *x;
  // K, l and u are the tightened bounds. With a lower bound only, or an upper bound only, the
  // value is just clamped; a ranged or fixed item goes to the bound of smaller magnitude, the
  // upper one on a tie. Tightened bounds [-2, 5] send a value of 1 to -2.
  if (K == SIMPLEX_BK_UP) {
    v = std::min(v, u);
  } else if (K != SIMPLEX_BK_FR) {
    v = std::max(v, l);
    if (simplex_hasupper(K)) v = std::min(v, u);
    if (K == SIMPLEX_BK_RA || K == SIMPLEX_BK_FX) v = std::fabs(u) <= std::fabs(l) ? u : l;
  }
  *s = SIMPLEX_SK_SB;
  // Only the user's bounds give a bound status. A value resting on a tightened bound that is not
  // near a user bound stays superbasic; the lower bound is tested first.
  if (simplex_haslower(bk0) && std::fabs(v - l0) < snap)
    v = l0, *s = SIMPLEX_SK_LO;
  else if (simplex_hasupper(bk0) && std::fabs(v - u0) < snap)
    v = u0, *s = SIMPLEX_SK_UP;
  *x = v;
}

// Unlike moveitem this leaves the value alone unless it lies within tol of a user bound. It
// rebuilds statuses after a rejected move, since moveitem has overwritten them and only the values
// were saved.
void snapstatus(int32_t bk0, double l0, double u0, double tol, double *x, int32_t *s) {
  *s = SIMPLEX_SK_SB;
  if (simplex_haslower(bk0) && std::fabs(*x - l0) < tol)
    *x = l0, *s = SIMPLEX_SK_LO;
  else if (simplex_hasupper(bk0) && std::fabs(*x - u0) < tol)
    *x = u0, *s = SIMPLEX_SK_UP;
}

}  // namespace

// Runs as swaps, refactoring, report, then the implied-bounds move, with the pushflag scan last.
// Crash parameter 0 or a null At skips all but that scan. The swaps work on xb and the item
// values, so the basic values are scattered first, and ncrashed decides whether a new factor is
// needed.
void psimplex_crash(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t numcon,
                    int32_t numvar, const double *cc, const double *cx, const spmat *A,
                    const spmat *At, const int32_t *bkc, const double *blc, const double *buc,
                    const int32_t *bkx, const double *blx, const double *bux, int32_t *skc,
                    int32_t *skx, double *xc, double *xx, int32_t *basis, double *xb, double *y,
                    lu *o, int32_t *ncrashed, int32_t *pushflag, int64_t iwsize1, int32_t *iws1,
                    int64_t iwsize2, int32_t *iws2, int64_t dwsize1, double *dws1, int64_t dwsize2,
                    double *dws2) {
  (void)iwsize2, (void)iws2, (void)dwsize2, (void)dws2;
  const int32_t m = numcon, n = numvar, k = info->curkind;
  const double tol = param->tolx[k];
  *ncrashed = 0;
  sysenv_printbegin(sys, "Simple crash", 1, param->loglevel);
  Crash c{sys, param, info, m, n, k, tol, cc, cx, A, At, bkc, bkx, blc, buc, blx, bux,
          skc, skx, xc, xx, basis, xb};
  if (param->crash[k] != 0 && At != nullptr) {
    const uint64_t um = static_cast<uint64_t>(m), un = static_cast<uint64_t>(n);
    sysenv_checkspace(sys, kSrc, __LINE__, 5 * um + 2 * un + 1, static_cast<uint64_t>(iwsize1));
    sysenv_checkspace(sys, kSrc, __LINE__, um + 2 * un, static_cast<uint64_t>(iwsize1));
    usimplex_scatterbasic(sys, m, basis, xc, xx, xb);
    if (param->loglevel) std::fill(dws1, dws1 + std::min<int64_t>(m, dwsize1), 0.0);
    // These counts are taken before any swap. Both the decision on the triangular pass and the
    // first part of the report use them, not the state after the singleton pass.
    int32_t nslack = 0, nfixed = 0, nviol = 0;
    c.logicalcounts(&nslack, &nfixed, &nviol);

    bool anysingleton = false;
    for (int32_t j = 0; j < n && !anysingleton; ++j)
      anysingleton = skx[j] != SIMPLEX_SK_BS && c.collen(j) == 1;
    if (anysingleton) {
      if (param->loglevel) sysenv_printf(sys, "Try crashing\n");
      *ncrashed += c.singletons();
    }
    // A larger crash parameter lowers the threshold. With crash[k] = 80 and m = 50 it is 20 * 0.01
    // * 50 = 10 fixed or violated logicals; at 100 it is 0, so the count test passes for any
    // basis.
    if ((param->hotstart == 0 || nslack == m) &&
        std::max(nfixed, nviol) >= (100 - param->crash[k]) * 0.01 * m) {
      if (param->loglevel) sysenv_printf(sys, "Try crashing\n");
      *ncrashed += c.triangular(iws1);
    }

    if (*ncrashed > 0) {
      sysenv_assert(sys, kSrc, __LINE__,
                    usimplex_luworksize(sys, m, iwsize1, dwsize1, nullptr, nullptr) == 0);
      // Repair may alter the basis further, so xb is not carried over from the swaps: it is
      // gathered and computed again with the new factor, provided that factoring succeeded.
      int32_t repaired = 0;
      usimplex_handlelresp(sys, param, k, info, m, n, A, nullptr, bkc, cc, blc, buc, bkx, cx, blx,
                           bux, skc, skx, xc, xx, y, basis, xb, 0, 0, o, 14, &repaired, 1, nullptr,
                           nullptr, nullptr, nullptr, iwsize1, iws1, dwsize1, dws1);
      if (info->resp == 0) {
        usimplex_gatherbasic(sys, m, basis, xc, xx, xb);
        double rn = 0.0, dn = 0.0;
        usimplex_computexb(sys, param, k, info, m, n, 0.0, A, At, xc, xx, basis, xb, o, &rn, &dn,
                           dwsize1, dws1);
        if (param->loglevel) {
          sysenv_printf(sys, "%-20s: %e\n", "||b-A x|| aft. crh.", rn);
          sysenv_printf(sys, "%-20s: %e\n", "||dxb|| aft. crh.", dn);
        }
      }
    }

    if (param->loglevel) {
      sysenv_printf(sys, "%-20s: %-.2f\n", "Bas. slack pct", m > 0 ? 100.0 * nslack / m : 0.0);
      sysenv_printf(sys, "%-20s: %-d\n", "Num. viol", nviol);
      sysenv_printf(sys, "%-20s: %-d\n", "Num. fixed", nfixed);
      sysenv_printf(sys, "%-20s: %-d\n", "Num. crashed", *ncrashed);
      // Counted again after the swaps, so the log shows violations and fixed rows both before and
      // after. nz covers structural basic columns only.
      int32_t ns = 0, nf = 0, nv = 0;
      c.logicalcounts(&ns, &nf, &nv);
      int64_t nz = 0;
      int32_t single = 0, free = 0, osingle = 0, ofree = 0;
      for (int32_t j = 0; j < n; ++j) {
        const bool basic = skx[j] == SIMPLEX_SK_BS;
        if (basic) nz += c.collen(j);
        (basic ? single : osingle) += c.collen(j) == 1;
        (basic ? free : ofree) += bkx[j] == SIMPLEX_BK_FR;
      }
      sysenv_printf(sys, "%-20s: %-d\n", "Num. viol", nv);
      sysenv_printf(sys, "%-20s: %-d\n", "Num. fixed", nf);
      sysenv_printf(sys, "%-20s: %-lld\n", "Nz.  bas   ex. slacks", static_cast<long long>(nz));
      sysenv_printf(sys, "%-20s: %-d\n", "Singletons ex. slacks", single);
      sysenv_printf(sys, "%-20s: %-d\n", "Free       ex. slacks", free);
      sysenv_printf(sys, "%-20s: %-d\n", "outside : Singletons ex. slacks", osingle);
      sysenv_printf(sys, "%-20s: %-d\n", "outside : Free       ex. slacks", ofree);
    }

    // The implied-bounds move: nonbasic items into the bounds the rows
    // imply, kept when the basis gets no more infeasible.
    if (param->hotstart == 0 && m > 0 && n > 0) {
      const size_t M = static_cast<size_t>(m), N = static_cast<size_t>(n);
      int32_t *wbkc = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, M);
      double *wblc = sysenv_callocn<double>(sys, kSrc, __LINE__, M);
      double *wbuc = sysenv_callocn<double>(sys, kSrc, __LINE__, M);
      // keepxc and keepxx hold the values for the way back. The w arrays start as copies of the
      // user's bounds and are handed over for tightening, so the user's own bounds stay intact for
      // snapping.
      double *keepxc = sysenv_callocn<double>(sys, kSrc, __LINE__, M);
      int32_t *wbkx = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, N);
      double *wblx = sysenv_callocn<double>(sys, kSrc, __LINE__, N);
      double *wbux = sysenv_callocn<double>(sys, kSrc, __LINE__, N);
      double *keepxx = sysenv_callocn<double>(sys, kSrc, __LINE__, N);
      if (!wbkc || !wblc || !wbuc || !keepxc || !wbkx || !wblx || !wbux || !keepxx) {
        info->resp = SIMPLEX_NOMEM;
      } else {
        std::copy(bkc, bkc + m, wbkc), std::copy(blc, blc + m, wblc);
        std::copy(buc, buc + m, wbuc), std::copy(xc, xc + m, keepxc);
        std::copy(bkx, bkx + n, wbkx), std::copy(blx, blx + n, wblx);
        std::copy(bux, bux + n, wbux), std::copy(xx, xx + n, keepxx);
        // Zero here disables the move, which covers both an already feasible basis and an earlier
        // failure in info->resp.
        const double before = info->resp == 0 ? c.infeasibility() : 0.0;
        int32_t ok = 0;
        if (before > 0.0) {
          usimplex_prepbounds(sys, param, info, 1, 0, &ok, m, n, nullptr, nullptr,
                              const_cast<spmat *>(A), const_cast<spmat *>(At), bkc, blc, buc, bkx,
                              blx, bux, wbkc, wblc, wbuc, wbkx, wblx, wbux, 0, 0, skc, skx, xc,
                              xx, y, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
        }
        if (ok) {
          int32_t changed = 0;
          // Basic items follow from the others and fixed ones cannot move, so both are skipped.
          // Snapping uses 100 times tol: with tol = 1e-6, a value within 1e-4 of a user bound
          // lands on it.
          for (int32_t i = 0; i < m; ++i) {
            if (skc[i] == SIMPLEX_SK_BS || skc[i] == SIMPLEX_SK_FX) continue;
            const double v0 = xc[i];
            moveitem(wbkc[i], wblc[i], wbuc[i], bkc[i], blc[i], buc[i], 100.0 * tol, &xc[i],
                     &skc[i]);
            // Written as a negated equality so that a NaN counts as changed as well.
            changed += !(xc[i] == v0);
          }
          for (int32_t j = 0; j < n; ++j) {
            if (skx[j] == SIMPLEX_SK_BS || skx[j] == SIMPLEX_SK_FX) continue;
            const double v0 = xx[j];
            moveitem(wbkx[j], wblx[j], wbux[j], bkx[j], blx[j], bux[j], 100.0 * tol, &xx[j],
                     &skx[j]);
            changed += !(xx[j] == v0);
          }
          if (changed > 0 && ludat_isfactored(o)) {
            usimplex_gatherbasic(sys, m, basis, xc, xx, xb);
            usimplex_computexb(sys, param, k, info, m, n, 0.0, A, At, xc, xx, basis, xb, o,
                               nullptr, nullptr, dwsize1, dws1);
          }
          // Without a factor the new xb cannot be computed, so the move is undone without
          // comparing. Otherwise it survives unless infeasibility grew by more than tol. A kept
          // move raises pushflag even if the moved items all ended on user bounds.
          if (changed > 0 && (!ludat_isfactored(o) || c.infeasibility() > before + tol)) {
            // Worse: the values come back, the statuses follow them.
            std::copy(keepxc, keepxc + m, xc), std::copy(keepxx, keepxx + n, xx);
            for (int32_t i = 0; i < m; ++i)
              if (skc[i] != SIMPLEX_SK_BS && skc[i] != SIMPLEX_SK_FX)
                snapstatus(bkc[i], blc[i], buc[i], tol, &xc[i], &skc[i]);
            for (int32_t j = 0; j < n; ++j)
              if (skx[j] != SIMPLEX_SK_BS && skx[j] != SIMPLEX_SK_FX)
                snapstatus(bkx[j], blx[j], bux[j], tol, &xx[j], &skx[j]);
            usimplex_gatherbasic(sys, m, basis, xc, xx, xb);
          } else if (changed > 0 && pushflag) {
            *pushflag = 1;
          }
        }
      }
      // Reached on the out-of-memory branch too, so arrays that were obtained are released there
      // as well.
      for (int32_t *a : {wbkc, wbkx}) sysenv_free(sys, kSrc, __LINE__, a);
      for (double *a : {wblc, wbuc, keepxc, wblx, wbux, keepxx}) sysenv_free(sys, kSrc, __LINE__, a);
    }
  }
  // This scan runs even when the crash is switched off. Free superbasic items do not raise the
  // flag, because they have no bound to be pushed to.
  if (pushflag) {
    for (int32_t i = 0; i < m; ++i)
      if (bkc[i] != SIMPLEX_BK_FR && skc[i] == SIMPLEX_SK_SB) *pushflag = 1;
    for (int32_t j = 0; j < n; ++j)
      if (bkx[j] != SIMPLEX_BK_FR && skx[j] == SIMPLEX_SK_SB) *pushflag = 1;
  }
  sysenv_printend(sys, "Simple crash", 1, param->loglevel, nullptr);
}
