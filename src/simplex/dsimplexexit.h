// Outcomes of the dual simplex loop that are decided from the working
// state alone: the status a stopped run's last point satisfies, and the
// end of the dual-infeasible phase when pricing finds no leaving row.
#ifndef KOVRA_SIMPLEX_DSIMPLEXEXIT_H
#define KOVRA_SIMPLEX_DSIMPLEXEXIT_H

#include <cstdint>

#include "simplex/dsimplexupd.h"

// The status of the current point of a stopped run: 1 (optimal) when its
// basic values lie within tolp of their bounds and its reduced costs have
// the signs their statuses need within told, 3 when only the latter hold,
// 0 when the reduced costs do not. prosta follows solsta.
void dsimplex_stoppedstatus(int32_t m, int32_t n, const dsimplex_bounds *bnd,
                            const int32_t *basis, const double *xb, const int32_t *skc,
                            const int32_t *skx, const double *slc, const double *slx,
                            double tolp, double told, int32_t *prosta, int32_t *solsta);

// No leaving row on the auxiliary problem: every nonbasic entry still
// marked dual infeasible (1: its reduced cost below -tol, needs an upper
// bound; 2: above, needs a lower one) that has the bound moves there and
// loses its mark. Returns how many moved. When none could, the problem is
// dual infeasible: xc and xx get the ray (nonbasic +1 for mark 1, -1 for
// mark 2, else 0; basic entries their value in xb).
int32_t dsimplex_dualinfend(int32_t m, int32_t n, const dsimplex_bounds *bnd,
                            const int32_t *basis, const double *xb, int32_t *dualmarkc,
                            int32_t *dualmarkx, int32_t *skc, int32_t *skx, double *xc,
                            double *xx);

#endif  // KOVRA_SIMPLEX_DSIMPLEXEXIT_H
