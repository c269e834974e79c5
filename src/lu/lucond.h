// Estimate of the 1-norm of B^-1 for a ready LU factor (an iterated
// estimator in the manner of Hager): a lower bound that is usually within a
// small factor of the exact norm; callers use it to judge a basis as
// ill-conditioned.
#ifndef KOVRA_LU_LUCOND_H
#define KOVRA_LU_LUCOND_H

#include <cstdint>

struct lu;

// *estimate = the estimate (-1 unless 0 is returned). x holds nrow doubles;
// work at least 2 nrow doubles (dsize). 0; 25 on a factor that is not
// square; 15 without a ready factor or with no rows; 18 when a solve meets
// components beyond 1e24 (the estimate stays -1).
int32_t lucond_estimate(lu *o, double *estimate, double *x, int64_t dsize, double *work);

#endif  // KOVRA_LU_LUCOND_H
