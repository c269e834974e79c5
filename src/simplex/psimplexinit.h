// The start of every primal simplex run: the status keys are made to agree
// with the bound keys (keeping a factored basis, rebuilding the basis list
// from the keys, or the slack basis), the basis is factored and completed
// with logicals where it is short or singular, the basic values are
// recomputed, and the primal crash (psimplexcrash) improves the start.
#ifndef KOVRA_SIMPLEX_PSIMPLEXINIT_H
#define KOVRA_SIMPLEX_PSIMPLEXINIT_H

#include <cstdint>

#include "simplex/simplex.h"

struct sysenv;
struct spmat;
struct lu;

// hotstart 0 slack start; 1, 7, 9 keep the basis list and repair the keys;
// 4, 5, 6 rebuild the list from the keys (a factored LU always keeps the
// list). Any other value is fatal. targetidx/targetpos receive the target
// infeasibility of a primal infeasible hot start (m+n / m: none); pushflag
// (may be null) is set when superbasic items are left for the push.
void psimplex_initbasis(sysenv *sys, const simplex_param *param, simplex_info *info,
                        int32_t announce, int32_t numcon, int32_t numvar, const double *cc,
                        const double *cx, const spmat *A, const spmat *At, const int32_t *bkc,
                        const double *blc, const double *buc, const int32_t *bkx, const double *blx,
                        const double *bux, int32_t *prosta, int32_t *solsta, int32_t *skc,
                        int32_t *skx, double *xc, double *xx, double *y, double *slc, double *suc,
                        double *slx, double *sux, int32_t *basis, double *xb, int32_t *targetidx,
                        int32_t *targetpos, int32_t *pushflag, lu *o, void *cbhandle,
                        simplex_progressfn callback, int64_t iwsize1, int32_t *iws1,
                        int64_t iwsize2, int32_t *iws2, int64_t dwsize1, double *dws1,
                        int64_t dwsize2, double *dws2);

#endif  // KOVRA_SIMPLEX_PSIMPLEXINIT_H
