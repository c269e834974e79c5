// Triangular solve B := a op(A)^-1 B or a B op(A)^-1: on the calling thread,
// and on a cotton pool over the independent lines of B, cut into fixed pieces
// so that the result is the same at every thread count (with one thread the
// pool may be NULL).
#ifndef KOVRA_MATH_TRSM_H
#define KOVRA_MATH_TRSM_H

#include <cstdint>

struct mathenv;
struct cottont;

void trsm_trsm(mathenv *env, int32_t order, int32_t side, int32_t uplo, int32_t trans,
               int32_t diag, int32_t m, int32_t n, double a, const double *A, int32_t lda,
               double *B, int32_t ldb, int32_t *status);
void trsm_ptrsm(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t side,
                int32_t uplo, int32_t trans, int32_t diag, int32_t m, int32_t n, double a,
                const double *A, int32_t lda, double *B, int32_t ldb, int32_t *status);

#endif  // KOVRA_MATH_TRSM_H
