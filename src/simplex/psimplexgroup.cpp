// The grouped long-step ratio test.
#include "simplex/psimplexgroup.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "simplex/psimplexratio.h"
#include "simplex/simplex.h"
#include "simplex/usimplexdup.h"

// Finds how far the entering item q can move, letting group members replace each other in the
// basis along the way. One pass over alpha collects breakpoints, ordinary candidates and the
// relaxed limit w. The breakpoints are then walked in ascending ratio while the slope stays at or
// above dtol. The outcome comes from q's own bound, the breakpoint that stopped the walk, or a
// Harris choice among the candidates. Finally the passed breakpoints are trimmed to the step and
// their objective correction is summed.
void psimplex_groupratiotest(const usimplex_dupvec *dupvec, int32_t m, const double *cc,
                             const double *cx, double pivtol, double harristol, double dtol,
                             int32_t q, double xq, double lq, double uq, int32_t bkq,
                             const int32_t *bkc, const double *blc, const double *buc,
                             const int32_t *bkx, const double *blx, const double *bux,
                             const int32_t *skc, const int32_t *skx, int32_t direction,
                             int32_t alphacount, const double *alphaval, const int32_t *alphaidx,
                             const int32_t *basis, const double *xb, psimplex_groupwork *work,
                             int32_t *outcome, int32_t *leaving, double *step, double *dq,
                             double *alphanorm2, int32_t *npassed, double *correction) {
  const double inf = std::numeric_limits<double>::infinity();
  auto bk = [&](int32_t k) { return k < m ? bkc[k] : bkx[k - m]; };
  auto lo = [&](int32_t k) { return k < m ? blc[k] : blx[k - m]; };
  auto up = [&](int32_t k) { return k < m ? buc[k] : bux[k - m]; };
  auto sk = [&](int32_t k) { return k < m ? skc[k] : skx[k - m]; };
  auto cost = [&](int32_t k) { return k < m ? cc[k] : cx[k - m]; };
  const double sign = direction < 0 ? -1.0 : 1.0;
  const int32_t cap = work->capacity;
  int32_t nbp = 0, ncand = 0;
  double w = inf, cba = 0.0, norm2 = 0.0;
  *npassed = 0, *correction = 0.0;

  for (int32_t t = 0; t < alphacount; ++t) {
    const int32_t p = alphaidx[t];
    const double alpha = alphaval[p], a = sign * alpha;
    const int32_t k = basis[p];
    // The cost product and the norm take in each entry, so they are updated before small pivots
    // are skipped.
    cba += cost(k) * alpha;
    norm2 += alpha * alpha;
    if (std::fabs(a) <= pivtol) continue;
    const bool upward = a < 0.0;  // xb[p] - t a' grows
    if (upward ? !simplex_hasupper(bk(k)) : !simplex_haslower(bk(k))) continue;
    const double aa = std::fabs(a);
    const int32_t g = dupvec->groupof[k];
    bool met = false, stopped = false;
    double tt = 0.0;
    // Worked case for a falling value: xb[p] = 5, lower bound 1 and |a| = 2 give a first
    // breakpoint at 2. A waiting member with range 6 takes over there and lasts until 2 + 6 / 2 =
    // 5.
    if (g != 0) {
      // Members at the opposite bound take over one after another.
      tt = upward ? std::max(up(k) - xb[p], 0.0) / aa : std::max(xb[p] - lo(k), 0.0) / aa;
      const int32_t want = upward ? SIMPLEX_SK_LO : SIMPLEX_SK_UP;
      const int32_t nbp0 = nbp;
      for (int32_t s = dupvec->gstart[g - 1]; s < dupvec->gend[g - 1]; ++s) {
        const int32_t kk = dupvec->members[s];
        if (kk == q || sk(kk) != want) continue;
        met = true;
        // Breakpoints beyond the current w are not stored, but tt keeps advancing so that the
        // position's final ratio is still right.
        if (tt <= w) {
          // A partly recorded chain would be misleading, so the breakpoints of this position are
          // dropped and its first bound becomes a plain ratio.
          if (nbp == cap) {
            // No room: this position is judged as an ordinary one.
            nbp = nbp0, met = false;
            break;
          }
          work->bpt[nbp] = tt, work->bpmember[nbp] = kk, work->bppos[nbp] = p;
          work->bpstatus[nbp] = upward ? SIMPLEX_SK_UP : SIMPLEX_SK_LO;
          ++nbp;
        }
        // A member without a bound in the direction of movement can absorb the rest of the step.
        // The position then sets no limit, although its stored breakpoints remain.
        if (upward ? !simplex_hasupper(bk(kk)) : !simplex_haslower(bk(kk))) {
          stopped = true;
          break;
        }
        tt += std::max(up(kk) - lo(kk), 0.0) / aa;
      }
    }
    double exact = 0.0, relaxed = 0.0;
    if (met) {
      if (stopped) continue;
      exact = relaxed = tt;
    } else {
      // Ordinary positions get an exact ratio and one widened by harristol; only the widened one
      // feeds w. A chain of members uses its end ratio for both.
      const double gap = upward ? up(k) - xb[p] : xb[p] - lo(k);
      exact = std::max(gap, 0.0) / aa;
      relaxed = std::max(gap + harristol, 0.0) / aa;
    }
    work->cpos[ncand] = p, work->cside[ncand] = upward ? 1 : 0, work->cratio[ncand] = exact;
    ++ncand;
    w = std::min(w, relaxed);
  }
  *alphanorm2 = norm2;
  *dq = cost(q) - cba;

  // The walk over the breakpoints in ascending ratio.
  int32_t stopat = -1, passed = 0;
  if (nbp > 0) {
    for (int32_t i = 0; i < nbp; ++i) work->bporder[i] = i;
    std::stable_sort(work->bporder, work->bporder + nbp,
                     [&](int32_t x, int32_t y) { return work->bpt[x] < work->bpt[y]; });
    const double s0 = std::fabs(*dq);
    double s = s0;
    // w can fall after a breakpoint was stored, so even the first one may lie beyond it. The walk
    // is then left out and nothing is passed.
    if (ncand == 0 || work->bpt[work->bporder[0]] <= w) {
      for (int32_t i = 0; i < nbp; ++i) {
        const int32_t b = work->bporder[i];
        if (i + 1 == nbp) {
          stopat = i;
          break;
        }
        // The slope drops by the cost difference of the swap (measured from
        // the item basic at the position before the step).
        const int32_t p = work->bppos[b];
        // With |dq| = 5 and a cost difference of 2 at |alpha| = 1.5, the slope falls by 3 to 2. A
        // second such swap would give -1, so the step stops at that breakpoint. The last
        // breakpoint stops it in any case.
        s -= std::fabs(cost(basis[p]) - cost(work->bpmember[b])) * std::fabs(alphaval[p]);
        if (s < dtol) {
          stopat = i;
          break;
        }
        if (ncand > 0 && work->bpt[work->bporder[i + 1]] > w) {
          passed = i + 1;
          break;
        }
      }
      if (stopat >= 0) passed = stopat;
    }
  }

  // q's own bound, without margin.
  double f = inf;
  if (direction > 0 && simplex_hasupper(bkq)) f = uq - xq;
  if (direction < 0 && simplex_haslower(bkq)) f = xq - lq;
  const double W = stopat >= 0 ? work->bpt[work->bporder[stopat]] : w;
  double t = 0.0;
  *leaving = m;
  // On equality q's own bound wins, which avoids a basis change.
  if ((ncand == 0 && stopat < 0) || f <= W) {
    if (f < inf) {
      *outcome = direction > 0 ? PSIMPLEX_TOUPPER : PSIMPLEX_TOLOWER;
      t = std::max(f, 0.0);
    } else if (bkq == SIMPLEX_BK_FR && xq * sign < 0.0) {
      // A free q on the far side of zero stops there.
      *outcome = direction > 0 ? PSIMPLEX_TOUPPER : PSIMPLEX_TOLOWER;
      t = std::fabs(xq);
    } else {
      *outcome = PSIMPLEX_UNBOUNDED;
      passed = 0;
    }
  } else if (stopat >= 0) {
    const int32_t b = work->bporder[stopat];
    *outcome = work->bpstatus[b] == SIMPLEX_SK_LO ? PSIMPLEX_LEAVELOWER : PSIMPLEX_LEAVEUPPER;
    *leaving = work->bppos[b];
    t = std::max(work->bpt[b], 0.0);
  } else {
    // The second Harris pass: the largest pivot among the ratios up to w.
    int32_t best = -1;
    // With a nonnegative harristol, the candidate that set w has an exact ratio no larger than w,
    // so best is found.
    for (int32_t c = 0; c < ncand; ++c)
      if (work->cratio[c] <= w &&
          (best < 0 || std::fabs(alphaval[work->cpos[c]]) > std::fabs(alphaval[work->cpos[best]])))
        best = c;
    *outcome = work->cside[best] ? PSIMPLEX_LEAVEUPPER : PSIMPLEX_LEAVELOWER;
    *leaving = work->cpos[best];
    t = std::max(work->cratio[best], 0.0);
  }
  // Only breakpoints the step reaches are passed.
  while (passed > 0 && work->bpt[work->bporder[passed - 1]] > t) --passed;
  // The slope lost on the segments after each passed breakpoint.
  if (passed > 0) {
    // Losses accumulate: ratios 2 and 5 with losses 3 and 1 and a step of 6 give (5 - 2) * 3 + (6
    // - 5) * 4 = 13.
    double s = 0.0, corr = 0.0;
    for (int32_t i = 0; i < passed; ++i) {
      const int32_t b = work->bporder[i];
      const int32_t p = work->bppos[b];
      s += std::fabs(cost(basis[p]) - cost(work->bpmember[b])) * std::fabs(alphaval[p]);
      const double next = i + 1 < passed ? work->bpt[work->bporder[i + 1]] : t;
      corr += (next - work->bpt[b]) * s;
    }
    *correction = corr;
  }
  *npassed = passed;
  *step = sign * t;
}
