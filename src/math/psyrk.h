// Parallel rank-k updates: the lower triangle of C cut into C11, C21 and C22,
// run as three tasks (two updates and one product).
#ifndef KOVRA_MATH_PSYRK_H
#define KOVRA_MATH_PSYRK_H

#include <cstdint>

struct mathenv;
struct cottont;

void psyrk_psyrk(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t uplo,
                 int32_t trans, int32_t n, int32_t k, double a, const double *A, int32_t lda,
                 double b, double *C, int32_t ldc, int32_t *status);
// rec: a mathenv_psyrkrec.
void psyrk_psyrktask(void *rec);
void psyrk_psyrktrap(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t uplo,
                     int32_t trans, int32_t n, int32_t k, int32_t l, double a, const double *A,
                     int32_t lda, double b, double *C, int32_t ldc, int32_t *status);
// Order g of the leading block C11 of a psyrk split under a budget of
// nthreads (at least 1); n when psyrk runs serially.
int32_t psyrk_split(int32_t block, int32_t nthreads, int32_t n);

#endif  // KOVRA_MATH_PSYRK_H
