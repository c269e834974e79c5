// Reduction of a symmetric matrix to tridiagonal form, T = Q^T A Q.
#ifndef KOVRA_MATH_SYTRD_H
#define KOVRA_MATH_SYTRD_H

#include <cstdint>

struct mathenv;

// uplo is the LAPACK character ('L' or 'U'); column-major A. Returns 0, or 1
// when the work memory was not available.
int32_t sytrd_sytrd(mathenv *env, char uplo, int32_t n, double *A, int32_t lda, double *d,
                    double *e, double *tau);

#endif  // KOVRA_MATH_SYTRD_H
