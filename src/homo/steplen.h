// Step lengths of interior-point line searches.
#ifndef KOVRA_HOMO_STEPLEN_H
#define KOVRA_HOMO_STEPLEN_H

#include <cstdint>

struct sysenv;

// The largest step, not above the cap held in alpha on entry, for which
// x + alpha dx stays nonnegative (x >= 0). Writes it to alpha and returns 1.
int32_t steplen_orthant(sysenv *sys, void *unused, int32_t nthreads, int64_t n, const double *x,
                        const double *dx, double *alpha);

#endif  // KOVRA_HOMO_STEPLEN_H
