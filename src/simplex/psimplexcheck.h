// The final dual check of the primal simplex, and the work-buffer sizes the
// primal simplex asks of its callers.
#ifndef KOVRA_SIMPLEX_PSIMPLEXCHECK_H
#define KOVRA_SIMPLEX_PSIMPLEXCHECK_H

#include <cstdint>

struct sysenv;
struct spmat;
struct simplex_param;
struct simplex_info;

// Recomputes every reduced cost from the duals (y1 with zero costs while
// solsta is 0 or 5, else y with the costs), writes the bound duals slc, suc,
// slx, sux, scatters xb into xc/xx and stores the objective in the primal
// objective slot of info. 1 when no reduced cost is wrong-signed beyond
// max(tols, 1e-16 max|dual|) and no superbasic sits off zero; else 0.
int32_t psimplex_checkdual(sysenv *sys, const simplex_param *param, simplex_info *info,
                           int32_t m, int32_t n, const double *cc, double objscale,
                           double objconst, const double *cx, const spmat *A,
                           const int32_t *bkc, const int32_t *bkx, int32_t solsta,
                           const int32_t *skc, const int32_t *skx, double *xc, double *xx,
                           const double *y, double *slc, double *suc, double *slx, double *sux,
                           const int32_t *basis, const double *xb, const double *y1,
                           double *tolout);

// The four buffer sizes: two int32 and two double buffers.
void psimplex_worksize(int32_t m, int32_t n, int64_t *intsize1, int64_t *intsize2,
                       int64_t *dblsize1, int64_t *dblsize2);

#endif  // KOVRA_SIMPLEX_PSIMPLEXCHECK_H
