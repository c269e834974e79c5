// Removal of superbasic items before the primal main loop: each nonbasic
// item strictly between its bounds (or a free one away from zero) moves by
// one primal step until it reaches a bound or enters the basis, shortest
// column first. The direction follows the phase-1 derivative while the basis
// is infeasible and the reduced cost once it is feasible; a negligible gain
// sends the item to its nearer bound. A direction blocked by nothing at a
// feasible basis is a ray, written into xc/xx.
#ifndef KOVRA_SIMPLEX_PSIMPLEXPUSH_H
#define KOVRA_SIMPLEX_PSIMPLEXPUSH_H

#include <cstdint>

#include "simplex/simplex.h"

struct sysenv;
struct spmat;
struct lu;

// The LU must hold a ready factor of basis. Outcome in info->resp (1 out of
// memory in an update, 4 iteration limit, 31 no bounded phase-1 step at the
// smallest pivot tolerance, or the callback's answer), *prosta/*solsta (2
// feasible, 0 not, 6 with a ray), the keys, values, basis, xb and y. On a
// normal end slc = cc + y and slx = cx - A'y (not split by sign). Runs in
// the caller's buffers (psimplex_worksize's sizes suffice); nothing is
// allocated.
void psimplex_pushsuperbasic(sysenv *sys, const simplex_param *param, simplex_info *info,
                             int32_t numcon, int32_t numvar, const double *cc, double objscale,
                             double objconst, const double *cx, const spmat *A, spmat *At,
                             const int32_t *bkc, const double *blc, const double *buc,
                             const int32_t *bkx, const double *blx, const double *bux,
                             int32_t *prosta, int32_t *solsta, int32_t *skc, int32_t *skx,
                             double *xc, double *xx, double *y, double *slc, double *slx,
                             int32_t *basis, double *xb, lu *o, void *cbhandle,
                             simplex_progressfn callback, int64_t iwsize1, int32_t *iws1,
                             int64_t iwsize2, int32_t *iws2, int64_t dwsize1, double *dws1,
                             int64_t dwsize2, double *dws2);

// The direction rule on its own: +1 or -1 for an item at x with key bk and
// bounds l, u. phase1 selects the table of the phase-1 derivative g (else g
// is the reduced cost); isvar tells a variable from a constraint.
int32_t psimplex_pushdirection(int32_t phase1, int32_t isvar, int32_t bk, double x, double l,
                               double u, double g, double tols, double tolx);

#endif  // KOVRA_SIMPLEX_PSIMPLEXPUSH_H
