// Sifting for wide problems: the primal simplex solves the problem
// restricted to a working set of columns (the others held at a bound and
// compressed away), prices the columns outside with the duals of that
// solve, and admits the most attractive ones for the next cycle. The full
// problem comes back at the end with the last basis as a hot start.
#ifndef KOVRA_SIMPLEX_PSIMPLEXSIFT_H
#define KOVRA_SIMPLEX_PSIMPLEXSIFT_H

#include <cstdint>

#include "simplex/simplex.h"

struct sysenv;
struct mathenv;
struct spmat;
struct lu;

// Runs only for param->primalrestrictsel > 0 and a problem wide enough (see
// the shape rules in the source); *siftresult is set to 1 when the cycles
// ran, and the entry then continues from param->hotstart 1 (or 4 with free
// rows). Keys, bounds, costs and the matrix are restored exactly. Out of
// memory sets info->resp to 1 with nothing changed.
void psimplex_sift(sysenv *sys, mathenv *menv, simplex_param *param, simplex_info *info,
                   int32_t announce, int32_t *siftresult, double objscale, double objconst,
                   int32_t numcon, int32_t numvar, const double *rowscale, const double *colscale,
                   double *cc, double *cx, spmat *A, spmat *At, int32_t *bkc, double *blc,
                   double *buc, int32_t *bkx, double *blx, double *bux, int32_t *prosta,
                   int32_t *solsta, int32_t *skc, int32_t *skx, double *xc, double *xx, double *y,
                   double *slc, double *suc, double *slx, double *sux, int32_t *basis, double *xb,
                   int32_t targetidx, int32_t targetpos, double *rowweights, double *colweights,
                   lu *o, void *cbhandle, simplex_progressfn callback, int64_t iwsize1,
                   int32_t *iws1, int64_t iwsize2, int32_t *iws2, int64_t dwsize1, double *dws1,
                   int64_t dwsize2, double *dws2);

#endif  // KOVRA_SIMPLEX_PSIMPLEXSIFT_H
