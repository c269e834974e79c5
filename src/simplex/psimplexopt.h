// The primal simplex on the working problem: the optional phase one, then
// one whole run, the final duals and the reports. Nothing outlives the call
// but the solution, the basis and its factor.
#ifndef KOVRA_SIMPLEX_PSIMPLEXOPT_H
#define KOVRA_SIMPLEX_PSIMPLEXOPT_H

#include <cstdint>

#include "simplex/simplex.h"

struct sysenv;
struct mathenv;
struct spmat;
struct lu;

// Outcome in info->resp, the status words and the arrays. param->hotstart
// may be changed by the stages (a phase one leaves 1); param->loglevel and
// the LU's refactorization limit are restored. The four workspaces must hold
// psimplex_worksize's sizes.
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
                       int64_t dwsize1, double *dws1, int64_t dwsize2, double *dws2);

#endif  // KOVRA_SIMPLEX_PSIMPLEXOPT_H
