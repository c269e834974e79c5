// Ratio test of the primal simplex.
#include "simplex/psimplexratio.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "simplex/simplex.h"
#include "simplex/usimplexratio.h"
#include "simplex/usimplexvec.h"

// Finds how far the entering variable can move, and what stops it, from its column and the basic
// values. With a nonzero mode one sweep collects candidate rows and a relaxed limit, and a second,
// randomised walk picks among them. Mode 0 instead lists the breakpoints of the basic values and
// lets usimplex_primalratiotest group them. Both branches then compare the row's step with the
// entering variable's own bound in qbound, whose flip wins a near tie. The step is kept
// nonnegative throughout and gets its sign only at the end.
static const char *const kSrc = "src/simplex/psimplexratio";

namespace {

struct Bounds {
  int32_t bk;
  double lb, ub;
};

// One index space covers both kinds of item: k below m is constraint k, anything else is variable
// k - m. With m = 3, k = 5 reads entry 2 of the variable arrays.
Bounds boundsof(int32_t k, int32_t m, const int32_t *bkc, const double *blc, const double *buc,
                const int32_t *bkx, const double *blx, const double *bux) {
  if (k < m) return {bkc[k], blc[k], buc[k]};
  return {bkx[k - m], blx[k - m], bux[k - m]};
}

// Bound flip of q when it reaches its own bound within `limit` (or always
// when nothing else limits it); a free q stops at zero when it is moving
// towards it and nothing else limits it.
void qbound(int32_t bkq, double xq, double lq, double uq, bool decreasing, bool haverow,
            double limit, int32_t m, int32_t *outcome, int32_t *leaving, double *step) {
  // When no branch applies the outputs keep what the caller put there, so psimplex_ratiotest sets
  // the unbounded verdict first. A value slightly outside its bound gives a negative f, which
  // becomes a step of zero.
  if (decreasing && simplex_haslower(bkq)) {
    const double f = xq - lq;
    if (!haverow || f <= limit) *outcome = PSIMPLEX_TOLOWER, *step = std::max(f, 0.0), *leaving = m;
  } else if (!decreasing && simplex_hasupper(bkq)) {
    const double f = uq - xq;
    if (!haverow || f <= limit) *outcome = PSIMPLEX_TOUPPER, *step = std::max(f, 0.0), *leaving = m;
  } else if (!haverow && bkq == SIMPLEX_BK_FR && (decreasing ? xq > 0.0 : xq < 0.0)) {
    *outcome = decreasing ? PSIMPLEX_TOLOWER : PSIMPLEX_TOUPPER;
    *step = std::fabs(xq);
    *leaving = m;
  }
}

// The row fails the safeguard when its pivot is small next to the largest
// pivot M of the breakpoints passed.
bool pivotfails(double p, double M) {
  // A zero pivot takes the largest ratio, which avoids the division and makes the first clause
  // below fail it.
  const double R = p > 0.0 ? M / p : DBL_MAX;
  return (p < 0.001 && R > 3.0) || (p < 0.01 && R > 5.0) || (p < 1.0 && R > 50.0) ||
         (p < 10.0 && R > 1000.0) || (p < 100.0 && R > 5.0);
}

}  // namespace

// The column's entries are read at the positions in alphaidx, each of which must appear once: the
// workspaces hold one candidate, or two breakpoints, per basic position. On entry *dq matters only
// to mode 0, which seeds its slope from it; on return it is recomputed from costq and the freshly
// summed cost product. When nothing limits the move, outcome is unbounded, leaving is m and step
// is zero.
double psimplex_ratiotest(sysenv *sys, const spmat *A, simplex_info *info, int32_t m,
                          const double *cc, const double *cx, double ptol, double dtol,
                          double pivtol, double harristol, double costq, double xq, double lq,
                          double uq, const int32_t *bkc, const double *blc, const double *buc,
                          const int32_t *bkx, const double *blx, const double *bux,
                          int32_t direction, int32_t alphacount, const double *alphaval,
                          const int32_t *alphaidx, int32_t bkq, int32_t mode,
                          const int32_t *basis, const double *xb, int32_t *outcome,
                          int32_t *leaving, double *step, double *dq, double *alphanorm2,
                          int64_t isize, int32_t *iwork, int64_t dsize, double *dwork,
                          const double *costs) {
  sysenv_checkspace(sys, kSrc, __LINE__, 6 * static_cast<uint64_t>(m) + 2,
                    static_cast<uint64_t>(isize));
  sysenv_checkspace(sys, kSrc, __LINE__, 6 * static_cast<uint64_t>(m),
                    static_cast<uint64_t>(dsize));
  *step = 0.0;
  *leaving = m;
  *outcome = PSIMPLEX_UNBOUNDED;
  if (alphanorm2) *alphanorm2 = 0.0;
  double cba = 0.0, norm2 = 0.0;
  // The column's norm and the basic costs' product with it, summed in
  // column order.
  auto accumulate = [&](int32_t i, int32_t k) {
    const double a = alphaval[i];
    norm2 += a * a;
    cba += (k < m ? cc[k] : cx[k - m]) * a;
  };
  // With sgn folded in, a positive product sgn * alpha means that the basic value falls as the
  // step grows and a negative one that it rises. An entry of 2 with direction -1 gives -2, so only
  // an upper bound can stop that row here.
  const bool decreasing = direction < 0;
  const double sgn = decreasing ? -1.0 : 1.0;
  auto boundsat = [&](int32_t i) { return boundsof(basis[i], m, bkc, blc, buc, bkx, blx, bux); };

  if (mode != 0) {
    // Pass 1: candidates and the smallest relaxed ratio w, in the same
    // sweep over the column as its sums (the norm only when it is wanted,
    // the costs from one array when they come so).
    int32_t c = 0;
    double w = DBL_MAX;
    // The two tag arguments are types, so their tests are settled at compile time and the loop
    // exists in four variants. The sums come before the first continue, because they must cover
    // the whole column and not just the candidate rows.
    auto pass1 = [&](auto withnorm, auto joined) __attribute__((always_inline)) {
      for (int32_t t = 0; t < alphacount; ++t) {
        const int32_t i = alphaidx[t];
        const int32_t k = basis[i];
        const double ai = alphaval[i];
        if (decltype(withnorm)::value) norm2 += ai * ai;
        cba += (decltype(joined)::value ? costs[k] : k < m ? cc[k] : cx[k - m]) * ai;
        const double a = sgn * ai;
        // The key, and then only the bound the step moves towards.
        const bool row = k < m;
        double g, pa;
        if (a > pivtol) {
          if (!simplex_haslower(row ? bkc[k] : bkx[k - m])) continue;
          g = xb[i] - (row ? blc[k] : blx[k - m]), pa = a;
        } else if (a < -pivtol) {
          if (!simplex_hasupper(row ? bkc[k] : bkx[k - m])) continue;
          g = (row ? buc[k] : bux[k - m]) - xb[i], pa = -a;
        } else {
          continue;
        }
        // tt is the exact ratio and h the one with the bound loosened by harristol. A gap of 1, a
        // pivot of 2 and a tolerance of 0.1 give tt = 0.5 and h = 0.55.
        const double tt = std::max(0.0, g / pa);
        const double h = std::max(g + harristol, 0.0) / pa;
        // w only shrinks, so a row accepted early may end up beyond it. After the row above, one
        // with gap 0.2 and pivot 1 has h = 0.3 and lowers w to 0.3; the first stays listed with
        // 0.5, and the second pass skips it.
        if (c == 0 || h < w) {
          w = h;
        } else if (tt > w) {
          continue;
        }
        iwork[c] = i;
        dwork[c] = tt;
        ++c;
      }
    };
    if (alphanorm2)
      costs ? pass1(std::true_type{}, std::true_type{})
            : pass1(std::true_type{}, std::false_type{});
    else
      costs ? pass1(std::false_type{}, std::true_type{})
            : pass1(std::false_type{}, std::false_type{});
    qbound(bkq, xq, lq, uq, decreasing, c > 0, w + 1e-12, m, outcome, leaving, step);
    if (*outcome == PSIMPLEX_UNBOUNDED && c > 0) {
      // Pass 2: among the candidates within the Harris bound, a random walk
      // that prefers large pivots and short columns.
      const double lim = std::max(w, 1e-18);
      const double r1 = usimplex_rand(&info->randstate);
      const double r2 = usimplex_rand(&info->randstate);
      const int32_t k0 = std::max(0, std::min(static_cast<int32_t>(c * r1), c - 1));
      const bool fwd = r2 < 0.5;
      int32_t choice = -1, big = -1;
      double pch = 0.0, lch = 1.0, pmax = 0.0;
      // k0 onwards round the list, or k0 backwards round it; no division
      // per step.
      for (int32_t s = 0, next = k0; s < c; ++s) {
        const int32_t k = next;
        if (fwd)
          next = k + 1 == c ? 0 : k + 1;
        else
          next = k == 0 ? c - 1 : k - 1;
        if (dwork[k] > lim) continue;
        const int32_t i = iwork[k];
        const double p = std::fabs(alphaval[i]);
        const int32_t bi = basis[i];
        // The length stays 1 for a basic constraint item, and an empty column counts as 1 too,
        // since l is a divisor below.
        double l = 1.0;
        if (bi >= m) {
          const int64_t len = A->ptre[bi - m] - A->ptrb[bi - m];
          l = static_cast<double>(std::max<int64_t>(len, 1));
        }
        if (choice < 0) {
          choice = k, pch = p, lch = l;
        } else {
          const double r = usimplex_rand(&info->randstate);
          // With equal lengths and pivots the second factor is 1, so the newcomer wins when r <
          // 0.4. A pivot ten times larger makes it 0.28 and wins for any r in [0, 1]; one ten
          // times smaller makes it 8.2 and loses for any such r.
          if ((1.0 + 10.0 * r) * (0.2 * lch / l + 0.8 * pch / p) < 5.0) choice = k, pch = p, lch = l;
        }
        if (p > pmax) pmax = p, big = k;
      }
      // The random choice is overruled when it gave up too much pivot size: 0.4 against a largest
      // of 1 is a ratio of 2.5, so the largest is taken.
      if (big >= 0 && (pmax / pch > 2.0 || (pch < 0.001 && pmax / pch > 1.1))) choice = big;
      const int32_t i = iwork[choice];
      *leaving = i;
      *step = std::max(dwork[choice], 0.0);
      *outcome = sgn * alphaval[i] > 0.0 ? PSIMPLEX_LEAVELOWER : PSIMPLEX_LEAVEUPPER;
    }
  } else {
    // Breakpoints of the infeasibility: up to two per position.
    int32_t *rows = iwork;
    // iwork splits into 2m rows, 2m + 1 group starts and 2m + 1 group ends, which is the 6m + 2
    // checked on entry; dwork splits into three runs of 2m.
    int32_t *bstart = iwork + 2 * static_cast<int64_t>(m);
    int32_t *bend = iwork + 4 * static_cast<int64_t>(m) + 1;
    double *relaxed = dwork, *exact = dwork + 2 * static_cast<int64_t>(m);
    double *drop = dwork + 4 * static_cast<int64_t>(m);
    int32_t nb = 0;
    double hmin = DBL_MAX, hmax = 0.0;
    auto add = [&](int32_t i, double h, double tt, double pa) {
      rows[nb] = i, relaxed[nb] = h, exact[nb] = tt, drop[nb] = pa, ++nb;
      hmin = std::min(hmin, h), hmax = std::max(hmax, h);
    };
    for (int32_t t = 0; t < alphacount; ++t) {
      const int32_t i = alphaidx[t];
      const int32_t k = basis[i];
      accumulate(i, k);
      const double a = sgn * alphaval[i];
      const Bounds b = boundsof(k, m, bkc, blc, buc, bkx, blx, bux);
      const double gl = xb[i] - b.lb, gu = b.ub - xb[i];
      if (a > pivtol) {
        // A value beyond the bound it is moving towards yields two breakpoints, and one moving
        // further away from its violated bound yields none. With bounds [0, 1], value 3 and a = 1,
        // it meets the upper bound at 2 and the lower one at 3.
        if (simplex_haslower(b.bk) && gl >= -ptol)
          add(i, std::max(gl + harristol, 0.0) / a, std::max(0.0, gl / a), a);
        if (simplex_hasupper(b.bk) && gu < -ptol)
          add(i, (harristol - gu) / a, std::max(0.0, -gu / a), a);
      } else if (a < -pivtol) {
        if (simplex_haslower(b.bk) && gl < -ptol)
          add(i, (harristol - gl) / -a, std::max(0.0, -gl / -a), -a);
        if (simplex_hasupper(b.bk) && gu >= -ptol)
          add(i, std::max(gu + harristol, 0.0) / -a, std::max(0.0, gu / -a), -a);
      }
    }
    int32_t chosen = -1;
    if (nb > 0) {
      double slope = std::max(dtol, std::fabs(*dq));
      double bestpiv = 0.0, bound = std::min(hmax, 1.0);
      int32_t nflip = 0, ngroup = 0;
      const double M = usimplex_primalratiotest(sys, info, nb, exact, relaxed, alphaval, dtol,
                                                0.001, hmin, 0.0, hmax, rows, drop, &slope,
                                                &bestpiv, &bound, &nflip, &ngroup, bstart, bend);
      auto fails = [&](int32_t k) { return pivotfails(std::fabs(alphaval[rows[k]]), M); };
      int32_t taken = -1;
      if (ngroup > 0 && bound < DBL_MAX) {
        taken = bstart[ngroup - 1];
        chosen = taken;
      }
      // The groups are searched from the last back to the first for a head with an acceptable
      // pivot. If none qualifies, chosen keeps its earlier value.
      if ((chosen < 0 || fails(chosen)) && nflip > 0) {
        for (int32_t g = ngroup - 1; g >= 0; --g) {
          if (!fails(bstart[g])) {
            chosen = bstart[g];
            break;
          }
        }
      }
      // Every breakpoint passed and no head safe: the last head rather than
      // an unbounded verdict, which phase 1 cannot have.
      if (chosen < 0 && ngroup > 0) chosen = bstart[ngroup - 1];
      if (chosen >= 0) {
        const int32_t i = rows[chosen];
        *leaving = i;
        *step = exact[chosen];
        const Bounds b = boundsat(i);
        if (b.bk == SIMPLEX_BK_LO) {
          *outcome = PSIMPLEX_LEAVELOWER;
        } else if (b.bk == SIMPLEX_BK_UP) {
          *outcome = PSIMPLEX_LEAVEUPPER;
        } else {
          // With two bounds the nearer one at the end of the step decides. For bounds [0, 1],
          // value 3, rate 1 and step 2, v is 1 and the outcome is the upper bound; ties, as with
          // equal bounds, also go to the upper.
          const double v = xb[i] - *step * sgn * alphaval[i];
          *outcome = std::fabs(v - b.ub) > std::fabs(v - b.lb) ? PSIMPLEX_LEAVELOWER
                                                               : PSIMPLEX_LEAVEUPPER;
        }
      }
    }
    // The limit is computed from *step before qbound may overwrite it, so a flip replaces the
    // chosen row entirely, including leaving.
    qbound(bkq, xq, lq, uq, decreasing, chosen >= 0, *step + 1e-12, m, outcome, leaving, step);
  }
  if (decreasing) *step = -*step;
  if (alphanorm2) *alphanorm2 = norm2;
  *dq = costq - cba;
  return cba;
}
