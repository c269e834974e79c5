// Rank-k updates on the calling thread: syrk, its record form, and the update
// of a lower trapezoid (square top by syrk, the rows below by gemm).
#ifndef KOVRA_MATH_SYRK_H
#define KOVRA_MATH_SYRK_H

#include <cstdint>

struct mathenv;

void syrk_syrk(mathenv *env, int32_t order, int32_t uplo, int32_t trans, int32_t n, int32_t k,
               double a, const double *A, int32_t lda, double b, double *C, int32_t ldc,
               int32_t *status);
// rec: a mathenv_syrkrec.
void syrk_syrkargs(void *rec);
void syrk_syrktrap(mathenv *env, int32_t order, int32_t uplo, int32_t trans, int32_t n,
                   int32_t k, int32_t l, double a, const double *A, int32_t lda, double *C,
                   int32_t ldc, int32_t *status);

#endif  // KOVRA_MATH_SYRK_H
