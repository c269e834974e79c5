// The ratio test of the primal simplex with groups of interchangeable
// columns (phase 2): a basic member of a group that reaches a bound need
// not stop the step, because a member waiting at the opposite bound can
// take its basis position; the step goes on with a smaller slope. The test
// walks these breakpoints, then decides the step as the Harris test does.
#ifndef KOVRA_SIMPLEX_PSIMPLEXGROUP_H
#define KOVRA_SIMPLEX_PSIMPLEXGROUP_H

#include <cstdint>

struct usimplex_dupvec;

// Work arrays of the test, all of `capacity` entries (breakpoints: ratio,
// member, position, recorded status and an order; candidates: position,
// side and ratio, at most m of them).
struct psimplex_groupwork {
  int32_t capacity;
  double *bpt;
  int32_t *bpmember, *bppos, *bpstatus, *bporder;
  int32_t *cpos, *cside;
  double *cratio;
};

// Items are i for constraint i, m + j for variable j; bk, bl, bu, sk and
// cost by item are read through the arrays of both kinds. direction < 0
// when q decreases. Outcomes as psimplex_ratiotest (0/1 q reaches its
// lower/upper bound, 2 unbounded, 3/4 the basic item at *leaving leaves at
// its lower/upper bound); *step is signed; *dq = c_q - c_B'alpha. The
// breakpoints to apply before the basis change are the first *npassed of
// bporder (ascending ratio); *correction is the objective change they add
// to step * dq.
void psimplex_groupratiotest(const usimplex_dupvec *dupvec, int32_t m, const double *cc,
                             const double *cx, double pivtol, double harristol, double dtol,
                             int32_t q, double xq, double lq, double uq, int32_t bkq,
                             const int32_t *bkc, const double *blc, const double *buc,
                             const int32_t *bkx, const double *blx, const double *bux,
                             const int32_t *skc, const int32_t *skx, int32_t direction,
                             int32_t alphacount, const double *alphaval, const int32_t *alphaidx,
                             const int32_t *basis, const double *xb, psimplex_groupwork *work,
                             int32_t *outcome, int32_t *leaving, double *step, double *dq,
                             double *alphanorm2, int32_t *npassed, double *correction);

#endif  // KOVRA_SIMPLEX_PSIMPLEXGROUP_H
