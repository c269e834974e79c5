// Ratio test of the primal simplex: how far the entering variable q moves
// along its column alpha = B^-1 a_q before a basic variable reaches a bound,
// q reaches its own other bound, or without limit. Phase 2 uses a Harris
// two-pass test with a randomised tie-break that prefers large pivots and
// short columns; phase 1 a long-step test over the breakpoints of the
// infeasibility.
#ifndef KOVRA_SIMPLEX_PSIMPLEXRATIO_H
#define KOVRA_SIMPLEX_PSIMPLEXRATIO_H

#include <cstdint>

struct sysenv;
struct spmat;
struct simplex_info;

// Outcomes of the ratio test.
enum {
  PSIMPLEX_TOLOWER = 0,  // q reaches its lower bound (bound flip)
  PSIMPLEX_TOUPPER = 1,  // q reaches its upper bound (bound flip)
  PSIMPLEX_UNBOUNDED = 2,
  PSIMPLEX_LEAVELOWER = 3,  // the basic variable at `leaving` leaves at its lower bound
  PSIMPLEX_LEAVEUPPER = 4,  // ... at its upper bound
};

// The pivot tolerance the ratio test starts from: the factor's relative
// pivot tolerance, but at most 1e-6. That setting (0.01 by default) is a
// threshold for the factor's pivots; as a cut for the entries of the
// entering column it would pass over entries that still carry basic values
// far past their bounds (a step of 200 moves a value with an entry of 0.005
// by 1), and the loop would fight the infeasibility it made.
inline double psimplex_startpivtol(double lutolrelpiv) {
  return lutolrelpiv < 1e-6 ? lutolrelpiv : 1e-6;
}

// direction: -2/-1 q decreases, +1/+2 it increases. mode 0 long-step
// (phase 1; dq in is q's reduced cost), 2 Harris. Returns c_B'alpha with the
// costs cc/cx; dq out = costq - c_B'alpha; step is signed (negative when q
// decreases); leaving is m when no basic variable leaves. iwork needs 6m + 2
// ints and dwork 6m doubles. alphanorm2 may be null (the column's norm is
// then not summed); costs, when given, holds cc and cx end to end and is
// read in their place.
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
                          const double *costs = nullptr);

#endif  // KOVRA_SIMPLEX_PSIMPLEXRATIO_H
