// The primal crash: edits a starting basis before the primal iterations.
// Basic logicals of fixed or violated rows are replaced by columns that can
// absorb the row's violation: singleton columns first, then, when too many
// logicals are fixed or violated, a triangular crash that visits rows by
// their number of usable columns and takes one column whose other rows all
// keep basic logicals. Finally nonbasic items are moved into the bounds the
// rows imply, kept when the primal infeasibility does not grow.
#ifndef KOVRA_SIMPLEX_PSIMPLEXCRASH_H
#define KOVRA_SIMPLEX_PSIMPLEXCRASH_H

#include <cstdint>

#include "simplex/simplex.h"

struct sysenv;
struct spmat;
struct lu;

// crash[kind] 0 leaves the basis alone. The new basis is factored (with
// repair) when anything was swapped. *ncrashed counts the swaps; *pushflag
// (may be null) is set, never cleared, when a nonbasic item with a bound
// sits strictly between its bounds. Out of memory in the implied-bounds
// move sets info->resp to 1 and keeps the swaps.
void psimplex_crash(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t numcon,
                    int32_t numvar, const double *cc, const double *cx, const spmat *A,
                    const spmat *At, const int32_t *bkc, const double *blc, const double *buc,
                    const int32_t *bkx, const double *blx, const double *bux, int32_t *skc,
                    int32_t *skx, double *xc, double *xx, int32_t *basis, double *xb, double *y,
                    lu *o, int32_t *ncrashed, int32_t *pushflag, int64_t iwsize1, int32_t *iws1,
                    int64_t iwsize2, int32_t *iws2, int64_t dwsize1, double *dws1, int64_t dwsize2,
                    double *dws2);

#endif  // KOVRA_SIMPLEX_PSIMPLEXCRASH_H
