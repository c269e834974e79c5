// Conic solution checks shared by the conic flow and the solution
// evaluation: how far symmetric matrices lie outside the semidefinite cone.
#ifndef KOVRA_OPTIMIZE_OPTCONIC_H
#define KOVRA_OPTIMIZE_OPTCONIC_H

#include <cstdint>

struct sysenv;
struct bufenv;
struct mathenv;

// For k matrices, each the packed lower triangle (column after column) of a
// d x d block with d = dims[j]: viol[i] = max(0, -lambda_min(scale * block)),
// the block being list[i] (or i without a list). The blocks lie one after
// another in packed, in index order, so a listed block is read at its own
// offset. A Cholesky attempt settles blocks above order 2 that are positive
// definite. Returns 0, 1 when work space is missing, 12 when the eigenvalue
// kernel fails; the violations after a failure stay 0.
int32_t optconic_barvarviol(sysenv *sys, bufenv *buf, mathenv *env, const int32_t *dims,
                            const double *packed, int32_t k, double scale, const int32_t *list,
                            double *viol);

#endif  // KOVRA_OPTIMIZE_OPTCONIC_H
