// Update kernels of the supernodal Cholesky factorization: adding a lower
// trapezoid into another, and the scatter-subtract of an update block.
#ifndef KOVRA_MATH_MATHENV_TRAPZOIDAL_H
#define KOVRA_MATH_MATHENV_TRAPZOIDAL_H

#include <cstdint>

struct mathenv;

// B += a A on the lower trapezoid (m rows, n columns: entries with j <= i, j < n).
void mathenv_trapzoidal_trapadd(mathenv *env, int32_t m, int32_t n, int32_t orderA,
                                int32_t orderB, double a, const double *A, int32_t lda,
                                double *B, int32_t ldb, int32_t *status);
// T(idx_i, idx_j) -= S(i, j) for the lower trapezoid of the row-major n x k block S.
void mathenv_trapzoidal_scattersub(mathenv *env, int32_t n, int32_t k, int32_t orderS, double a,
                                   int32_t orderT, const int32_t *idx, const double *S,
                                   int32_t lds, double *T, int32_t ldt, int32_t *status);

#endif  // KOVRA_MATH_MATHENV_TRAPZOIDAL_H
