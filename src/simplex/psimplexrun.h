// One complete run of the primal simplex on the working problem as it
// stands: the initial basis (with the crash), the shortcut for problems
// whose finite bounds are all zero, and the iteration loop.
#ifndef KOVRA_SIMPLEX_PSIMPLEXRUN_H
#define KOVRA_SIMPLEX_PSIMPLEXRUN_H

#include <cstdint>

#include "simplex/simplex.h"

struct sysenv;
struct mathenv;
struct spmat;
struct lu;

// Solution statuses 1, 5 and 6 end every later stage of a primal solve.
inline bool psimplex_solved(int32_t solsta) {
  return solsta == SIMPLEX_SOL_OPTIMAL || solsta == SIMPLEX_SOL_PRIMCER ||
         solsta == SIMPLEX_SOL_DUALCER;
}

// Does nothing when *solsta is already 1, 5 or 6 (solved). mergedran hides
// the set-up events from the callback. The outcome is in info->resp, the
// status words and the arrays; param->hotstart is set to 1 when a nested
// dual run leaves the basis.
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
                  double *dws1, int64_t dwsize2, double *dws2);

// The optional phase one before the run: dualmode 0 solves the problem with
// its bounds tightened by implied bounds (the loop stops at the first
// feasible basis), dualmode 1 hands a zero-objective copy to the dual
// simplex. The bounds and costs are restored; the basis found is left as
// a hot start (param->hotstart 1) and its iterations count as infeasible.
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
                       int64_t dwsize1, double *dws1, int64_t dwsize2, double *dws2);

#endif  // KOVRA_SIMPLEX_PSIMPLEXRUN_H
