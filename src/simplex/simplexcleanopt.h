// The clean-up pass of the classic simplex: re-optimizes a finished basic
// solution (status keys, values, duals, a basis with its factor) with the
// primal simplex, the dual simplex or both, so that what comes back is
// optimal within the basis tolerances or a cleaned certificate of
// infeasibility.
#ifndef KOVRA_SIMPLEX_SIMPLEXCLEANOPT_H
#define KOVRA_SIMPLEX_SIMPLEXCLEANOPT_H

#include <cstdint>

#include "simplex/simplex.h"

struct sysenv;
struct mathenv;
struct spmat;
struct lu;
struct bsimplex;

// param->hotstart selects the start: 7 primal feasible (primal simplex), 8
// dual feasible (dual simplex), 9 both; an incoming solution status 6 (5)
// first turns the problem into the one its ray (Farkas row) solves, and
// the pass runs the primal (dual) simplex on it. param->hotstart is left at
// 7 or 8 after such a transformation and at 1 after a failed first check.
// param->cleanoptimizer picks the second cycle's simplex for hotstart 9 (0
// automatic, 1 primal, 2 dual; any other value counts as 0). rowscale and
// colscale (may be null), rowweights and colweights go to the simplex codes
// unchanged. The basis list is the basis object's. Response code in
// info->resp: 1 out of memory (nothing written then), a callback's nonzero
// answer, or the simplex codes' codes. crash nonzero first pushes
// superbasic variables to bounds and crashes a basis from the keys.
// Workspaces: simplex_worksize's four sizes.
void simplex_cleanandoptimize(sysenv *sys, mathenv *menv, simplex_param *param,
                              simplex_info *info, int32_t m, int32_t n, double objscale,
                              double objconst, const double *rowscale, const double *colscale,
                              const double *cc, const double *cx, spmat *A, spmat *At,
                              const int32_t *bkc, const double *blc, const double *buc,
                              const int32_t *bkx, const double *blx, const double *bux,
                              int32_t insolsta, int32_t *prosta, int32_t *solsta, int32_t *skc,
                              int32_t *skx, double *xc, double *xx, double *y, double *slc,
                              double *suc, double *slx, double *sux, bsimplex *bs, double *xb,
                              double *rowweights, double *colweights, lu *o, void *cbhandle,
                              simplex_progressfn cbfunc, int32_t iwsize1, int32_t *iw1,
                              int32_t iwsize2, int32_t *iw2, int32_t dwsize1, double *dw1,
                              int32_t dwsize2, double *dw2, int32_t crash);

#endif  // KOVRA_SIMPLEX_SIMPLEXCLEANOPT_H
