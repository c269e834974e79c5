// Triangular multiply B := a op(A) B or a B op(A): on the calling thread, and
// on a cotton pool over the independent lines of B.
#ifndef KOVRA_MATH_TRMM_H
#define KOVRA_MATH_TRMM_H

#include <cstdint>

struct mathenv;
struct cottont;

void trmm_trmm(mathenv *env, int32_t order, int32_t side, int32_t uplo, int32_t trans,
               int32_t diag, int32_t m, int32_t n, double a, const double *A, int32_t lda,
               double *B, int32_t ldb, int32_t *status);
void trmm_ptrmm(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t side,
                int32_t uplo, int32_t trans, int32_t diag, int32_t m, int32_t n, double a,
                const double *A, int32_t lda, double *B, int32_t ldb, int32_t *status);

#endif  // KOVRA_MATH_TRMM_H
