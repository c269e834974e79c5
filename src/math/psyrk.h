// Parallel rank-k updates: the lower triangle of C cut into C11, C21 and C22,
// the halves cut again down to single calls (updates on the diagonal, products
// below it). The cuts depend on the order alone, so that the result is the
// same bit for bit at every thread count; with one thread (the pool may then
// be NULL) the calls run in turn, with threads from one list that the
// threads take from, the large products cut further.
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
// Order g of the leading block C11 of a lower psyrk of order n; n when the
// update is one call of the back end.
int32_t psyrk_split(int32_t block, int32_t n);

#endif  // KOVRA_MATH_PSYRK_H
