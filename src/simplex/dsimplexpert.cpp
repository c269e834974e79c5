// Cost perturbation of the dual simplex.
#include "simplex/dsimplexpert.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "misc/sort.h"
#include "simplex/simplex.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexvec.h"

// Shifts the working costs of nonbasic variables by small random amounts and keeps the state that
// decides when to do so. A loop begins with the reset and the choice of a level; the initial
// perturbation derives one base amount from cost, length and bound statistics and spreads it over
// rows and columns. Later the degeneracy test turns a high share of degenerate iterations into a
// request number, the q of the smaller perturbation. A recorded removal sets the level to 0, which
// silences the test until the re-enabling step raises it. The draws share info->randstate, so
// adding or reordering one changes those after it.
static const char *const kSrc = "src/simplex/dsimplexpert";

namespace {

constexpr int32_t kTimerPerturb = 20;

// Weights of a column's amount by its length above the shortest.
constexpr double kLengthTier[11] = {1e-4, 0.01, 0.5, 1, 2, 5, 10, 20, 30, 40, 100};

// A column two entries longer than the shortest gets weight 0.5, one of equal length 1e-4.
// Differences above 10 take the last weight, so the table is not read past its end.
double tier(int32_t d) { return d >= 0 && d <= 10 ? kLengthTier[d] : 100.0; }

int32_t collen(const spmat *A, int32_t j) {
  return static_cast<int32_t>(A->ptre[j] - A->ptrb[j]);
}

// A fixed variable is dual feasible with a reduced cost of either sign and a free one needs it at
// zero, so a shift has no helpful direction for them.
bool fxfr(int32_t bk) { return bk == SIMPLEX_BK_FX || bk == SIMPLEX_BK_FR; }

// The cost moves up for a lower bound, down otherwise; ranged by the
// smaller bound magnitude.
double signfor(int32_t bk, double l, double u) {
  if (bk == SIMPLEX_BK_LO) return 1.0;
  // The range [-1, 5] gives +1 because its lower bound is nearer zero; a tie such as [-2, 2] gives
  // -1.
  if (bk == SIMPLEX_BK_RA) return std::fabs(l) < std::fabs(u) ? 1.0 : -1.0;
  return -1.0;
}

}  // namespace

void dsimplex_perturbreset(dsimplex_perturbstate *ps) {
  *ps = dsimplex_perturbstate{0, 0, 500, 0, 0, -1, 0, 0};
}

int32_t dsimplex_perturblevel(const simplex_param *param, simplex_info *info) {
  const int32_t k = info->curkind;
  // Refusal sticks: with perturbok cleared, later calls return 0 too until it is set again. With a
  // limit of 1000 iterations, refusal starts at iteration 960.
  if (param->degen == 0 || !info->perturbok ||
      info->kindcount[k].iter >= param->maxiter[k] - 40) {
    info->perturbok = 0;
    return 0;
  }
  // The level selects the threshold row in dsimplex_degentest; a higher level reacts to a smaller
  // share of degenerate iterations.
  if (param->hotstart || param->degen == 4) return info->sbfix == 2 ? 1 : 2;
  return 3;
}

double dsimplex_perturbinit(sysenv *sys, simplex_param *param, simplex_info *info, int32_t m,
                            int32_t n, const double *colscale, double objscale, const spmat *A,
                            const int32_t *bkc, const double *blc, const double *buc,
                            const int32_t *bkx, const double *blx, const double *bux,
                            const int32_t *orgbkx, const double *orgbux, const int32_t *skc,
                            const int32_t *skx, double *cc, double *cx) {
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  const int32_t k = info->curkind;
  const double tols = param->tols[k];
  int32_t *list = nullptr, *stack = nullptr;
  double *keys = nullptr;
  if (n > 0) {
    list = static_cast<int32_t *>(sysenv_alloc(sys, kSrc, __LINE__, n, sizeof(int32_t)));
    stack = static_cast<int32_t *>(sysenv_alloc(sys, kSrc, __LINE__, n, sizeof(int32_t)));
    keys = static_cast<double *>(sysenv_alloc(sys, kSrc, __LINE__, n, sizeof(double)));
  }
  double delta = 0.0;
  // Without columns the arrays stay null and the block still runs for the rows; a failed
  // allocation skips it and leaves delta at 0.
  if (n == 0 || (list && stack && keys)) {
    // Statistics of the costs, the column lengths and the bounds.
    double mn = 0.0, mx = 0.0;
    bool any = false, nonbasicact = false;
    auto take = [&](double a) {
      if (!any) mn = mx = a, any = true;
      mn = std::min(mn, a), mx = std::max(mx, a);
    };
    for (int32_t i = 0; i < m; ++i) {
      if (std::fabs(cc[i]) > 1e-10) {
        take(std::fabs(cc[i]));
        if (skc[i] != SIMPLEX_SK_BS) nonbasicact = true;
      }
    }
    int32_t minlen = -1, nz = 0, bcount = 0;
    double bsum = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      if (fxfr(bkx[j])) continue;
      const int32_t len = collen(A, j);
      minlen = minlen < 0 ? len : std::min(minlen, len);
      if (simplex_hasupper(orgbkx[j])) bsum += std::fabs(orgbux[j]);
      if (simplex_haslower(bkx[j])) bsum += std::fabs(blx[j]), ++bcount;
      if (simplex_hasupper(bkx[j])) bsum += std::fabs(bux[j]), ++bcount;
      if (std::fabs(cx[j]) > 1e-10) {
        // The key is the cost with column and objective scale divided out and serves only for
        // counting and grouping; mn and mx take the working cost.
        keys[nz] = colscale ? std::fabs(cx[j]) / (colscale[j] * objscale) : std::fabs(cx[j]);
        list[nz++] = j;
        take(std::fabs(cx[j]));
      }
    }
    if (minlen < 0) minlen = m;
    const double avgbound = bcount > 0 ? bsum / bcount : bsum;
    // Counting and grouping below compare neighbours, so keys must be ascending, with list
    // permuted alongside.
    if (nz > 1) sort_f64(sys, nz, keys, list, 0, n, stack);
    int32_t distinct = 0;
    for (int32_t t = 1; t < nz; ++t)
      if (keys[t] - keys[t - 1] > tols) ++distinct;
    // The base amount.
    const double E = mx > 1e-8 ? mx : 1e-8;
    // With many nonzero costs the amount follows the smallest one. For nz = 100 and distinct = 5,
    // f is 100 and delta becomes 0.05 * mn; with distinct = 50, f is 0.01 and delta drops to 1e-5
    // * mn.
    if (nz > 0.4 * n) {
      const double f = 0.1 * nz > distinct ? 100.0 : 0.01;
      delta = std::min({E, f * 0.001 * mn, 0.05 * mn});
    } else {
      // With few nonzero costs the dual tolerance sets the amount: 100 times it when the values
      // cluster, otherwise 10 times, never above E.
      const double f = 0.1 * nz > distinct ? 100.0 : 10.0;
      delta = std::min(E, f * tols);
    }
    switch (param->degen) {
      case 4: delta = std::min(0.01 * delta, 1e-7); break;
      case 2: delta = std::max(10.0 * delta, 10.0 * tols); break;
      case 1:
        // True when all nonzero costs share one magnitude, and also when there are none (both are
        // 0). The change to degen 2 outlasts this call and makes dsimplex_perturbrequest use a
        // base five times as large.
        if (mn == mx) {
          if (mn > 0.01) param->degen = 2;
          delta = std::max(10.0 * delta, 10.0 * tols);
        }
        break;
      default: break;
    }
    auto rnd = [&]() { return usimplex_rand(&info->randstate); };
    // An amount outside [lo, hi] is drawn again below the bound it crossed.
    auto redraw = [&](double t, double lo, double hi) {
      if (t < lo) return (1.0 - 0.5 * rnd()) * lo;
      if (t > hi) return (1.0 - 0.5 * rnd()) * hi;
      return t;
    };
    // Rows move only if at least one nonbasic row already carries a cost.
    if (nonbasicact) {
      for (int32_t i = 0; i < m; ++i) {
        if (skc[i] == SIMPLEX_SK_BS || fxfr(bkc[i])) continue;
        const double t = (0.5 * rnd() + 0.5) * 0.1 * delta;
        cc[i] += signfor(bkc[i], blc[i], buc[i]) * t;
      }
    }
    // Nonzero costs by groups of near-equal scaled values.
    for (int32_t g0 = 0; g0 < nz;) {
      // Neighbours are chained, so a group can span more than tols overall: with tols 1e-6, the
      // keys 1, 1 + 0.8e-6 and 1 + 1.6e-6 form one group.
      int32_t g1 = g0 + 1;
      while (g1 < nz && keys[g1] - keys[g1 - 1] <= tols) ++g1;
      const int32_t g = g1 - g0;
      double lensum = 0.0, rsum = 0.0;
      for (int32_t t = g0; t < g1; ++t) {
        const int32_t j = list[t];
        lensum += collen(A, j);
        if (bkx[j] == SIMPLEX_BK_RA) rsum += std::fabs(bux[j] - blx[j]);
      }
      const double lbar = lensum > 0.0 ? lensum / g : 1.0;
      const double R = 1.0 + rsum / g;
      for (int32_t t = g0; t < g1; ++t) {
        const int32_t j = list[t];
        sysenv_assert(sys, kSrc, __LINE__, cx[j] != 0.0);
        // Basic costs must stay put: they determine y, so moving one would change the reduced
        // costs of other variables too.
        if (skx[j] == SIMPLEX_SK_BS || fxfr(bkx[j])) continue;
        const int32_t l = std::max(1, collen(A, j));
        // For a column of average length with two entries more than the shortest, the draw factor
        // 1 gives 0.05 * 0.5 = 0.025 of delta.
        double a = (1.0 - 0.5 * rnd()) * 0.05 * delta * (l / lbar) * tier(l - minlen);
        // Ranges narrower than the group's mean get more, within factors 3 and 20: R = 101 and a
        // width of 4 give 20.2, cut to 20.
        if (bkx[j] == SIMPLEX_BK_RA)
          a *= std::min(std::max(R / (std::fabs(bux[j] - blx[j]) + 1.0), 3.0), 20.0);
        a = redraw(a, 0.01 * delta, delta);
        cx[j] += signfor(bkx[j], blx[j], bux[j]) * a;
      }
      g0 = g1;
    }
    // Zero costs.
    for (int32_t j = 0; j < n; ++j) {
      if (std::fabs(cx[j]) > 1e-10 || skx[j] == SIMPLEX_SK_BS || fxfr(bkx[j])) continue;
      const int32_t l = std::max(1, collen(A, j));
      // No group exists here, so the length counts through the tier alone and a range is compared
      // with the average bound magnitude.
      double a = (1.0 - 0.5 * rnd()) * 0.05 * delta * tier(l - minlen);
      if (bkx[j] == SIMPLEX_BK_RA)
        a *= std::min(std::max((avgbound + 1.0) / (std::fabs(bux[j] - blx[j]) + 1.0), 3.0), 10.0);
      a = redraw(a, 0.001 * delta, delta);
      cx[j] += signfor(bkx[j], blx[j], bux[j]) * a;
    }
  }
  info->costshifted = 1;
  if (list) sysenv_free(sys, kSrc, __LINE__, list);
  if (stack) sysenv_free(sys, kSrc, __LINE__, stack);
  if (keys) sysenv_free(sys, kSrc, __LINE__, keys);
  usimplex_timerstart(sys, param, info, k, kTimerPerturb, &start);
  return delta;
}

// Cost and reduced cost of a nonbasic variable move by the same signed amount, so the duals stay
// consistent without recomputing y.
double dsimplex_perturbrequest(sysenv *sys, const simplex_param *param, simplex_info *info,
                               int32_t solsta, int32_t q, int32_t m, int32_t n, const spmat *A,
                               const double *bux, const int32_t *skc, const int32_t *skx,
                               const double *savedc, const double *savedx, const double *xc,
                               const double *xx, double *cc, double *cx, double *slc,
                               double *slx) {
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  const int32_t k = info->curkind;
  const double tols = param->tols[k];
  info->costshifted = 1;
  static const double kBase[3] = {1e-8, 1e-6, 1e-5};
  // A q outside 1..3 is clamped, so the table index stays valid.
  double d = kBase[std::min(std::max(q, 1), 3) - 1];
  if (param->degen == 2) d *= 5.0;
  const double lo = 0.01 * d, hi = std::min(10.0 * d, 1e-4), cap = 100.0 * tols;
  // Starting at 1 keeps the average length positive even for an empty matrix, as amount divides by
  // it.
  double lensum = 1.0;
  for (int32_t j = 0; j < n; ++j) lensum += collen(A, j);
  const double lbar = n > 0 ? lensum / n : 1.0;
  auto amount = [&](double lambda, int32_t sk, double dd) {
    // The present dual infeasibility, up to 100 tolerances, is added to the move: at a lower
    // bound, a reduced cost of -1e-7 adds 1e-7.
    const double u = sk == SIMPLEX_SK_LO ? std::min(cap, std::max(-dd, 0.0))
                                         : std::min(cap, std::max(dd, 0.0));
    double t = (usimplex_rand(&info->randstate) + 0.5) * (lambda / lbar + 1.0) * d + u;
    if (t < lo) t = (usimplex_rand(&info->randstate) + 0.5) * lo;
    else if (t > hi) t = (usimplex_rand(&info->randstate) + 0.5) * hi;
    // The redraw above can exceed hi again, so the limit is applied once more.
    return std::min(t, hi);
  };
  double change = 0.0;
  auto apply = [&](int32_t sk, double t, double x, double &c, double &dd) {
    const double s = sk == SIMPLEX_SK_LO ? t : -t;
    c += s;
    dd += s;
    change += s * x;
  };
  auto atbound = [](int32_t sk) { return sk == SIMPLEX_SK_LO || sk == SIMPLEX_SK_UP; };
  for (int32_t i = 0; i < m; ++i) {
    // This limits accumulated drift: a cost below 1e-4 away moves by at most 1e-4 more, so
    // requests alone cannot carry it to 2e-4 from its saved value.
    if (!atbound(skc[i]) || !(std::fabs(cc[i] - savedc[i]) < 1e-4)) continue;
    apply(skc[i], amount(1.0, skc[i], slc[i]), xc[i], cc[i], slc[i]);
  }
  for (int32_t j = 0; j < n; ++j) {
    const int32_t sk = skx[j];
    if (!atbound(sk) || !(std::fabs(cx[j] - savedx[j]) < 1e-4)) continue;
    // While the status is unknown, a column whose reduced cost is already infeasible is skipped,
    // as is one at an upper bound of magnitude 1e6 or more.
    if (solsta == SIMPLEX_SOL_UNKNOWN) {
      const bool feasible = sk == SIMPLEX_SK_UP ? slx[j] < tols && std::fabs(bux[j]) < 1e6
                                                : slx[j] > -tols;
      if (!feasible) continue;
    }
    apply(sk, amount(std::max(1, collen(A, j)), sk, slx[j]), xx[j], cx[j], slx[j]);
  }
  usimplex_timerstart(sys, param, info, k, kTimerPerturb, &start);
  return change;
}

void dsimplex_degentest(dsimplex_perturbstate *ps, simplex_info *info) {
  const simplex_kindcount &kc = info->kindcount[info->curkind];
  if (ps->level == 0 || ps->period <= 0 || kc.iter % ps->period != 0) return;
  const double frac = static_cast<double>(kc.degiter - ps->deg0) / ps->period;
  // Updated even when no request follows, so the next share counts only newer degenerate
  // iterations.
  ps->deg0 = kc.degiter;
  if (frac <= 0.05) return;
  const bool shifted = info->costshifted != 0;
  struct Row {
    double above;
    bool needshift;
    int32_t request;
    bool longer;
  };
  static const Row kRows[3][3] = {
      {{0.9, true, 3, true}, {0.7, true, 2, false}, {0.4, false, 1, false}},
      {{0.7, true, 3, true}, {0.4, false, 2, false}, {0.3, false, 1, false}},
      {{0.5, false, 3, true}, {0.3, false, 2, false}, {0.2, false, 1, false}},
  };
  // Thresholds descend and the first match wins. At level 1 a share of 0.8 gives request 2 if the
  // costs are already shifted, otherwise it falls through to request 1.
  for (const Row &r : kRows[std::min(ps->level, 3) - 1]) {
    if (frac > r.above && (!r.needshift || shifted)) {
      ps->request = r.request;
      if (r.longer) ps->period += 300;
      return;
    }
  }
}

void dsimplex_perturbreenable(dsimplex_perturbstate *ps, simplex_info *info) {
  const int32_t iter = info->kindcount[info->curkind].iter;
  // A lastremoval of 0 or less counts as no removal. After one at iteration 2000 the level returns
  // at 3001 at the earliest.
  if (ps->level != 0 || ps->lastremoval <= 0 || iter < ps->lastremoval + 1001) return;
  if (ps->nremovals < 2) {
    ps->level = 2;
  } else if (ps->nremovals <= 3) {
    ps->level = 3;
  } else {
    ps->level = 2;
    info->inphase1 = 1;
  }
}

void dsimplex_perturbremoved(dsimplex_perturbstate *ps, const simplex_info *info) {
  ps->lastremoval = info->kindcount[info->curkind].iter;
  ps->nremovals++;
  ps->level = 0;
}
