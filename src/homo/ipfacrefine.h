// Iterative refinement of a solve of the homogeneous linear model: the
// residual of the current solution in the full system, a correction solved
// with the same factor, kept only while the size of the forward-solved
// residual keeps falling.
#ifndef KOVRA_HOMO_IPFACREFINE_H
#define KOVRA_HOMO_IPFACREFINE_H

#include <cstdint>

#include "homo/ipfac.h"

// At most iparam[4] steps. f0: the measure sqrt(t^2 + |dense|^2 + |y|^2 +
// |x|^2) of the first solve's forward phase. (xin, secin, yin, tauin,
// tauextra) is the right-hand side; x, sec, y, dense, t and xextra hold the
// solution after its back substitution and receive the refined one. 0 (also
// after any early stop), 1 out of space (the solution left as it was), or a
// failed status of the product or the solves.
int32_t ipfac_refine(ipfac *f, double f0, const double *xin, const double *secin,
                     const double *yin, const double *tauin, const double *tauextra, double *x,
                     double *sec, double *y, double *dense, double *t, double *xextra);

#endif  // KOVRA_HOMO_IPFACREFINE_H
