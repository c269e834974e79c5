// Cholesky factorization of dense blocks: the back end's on the calling
// thread, and a right-looking recursive one on a cotton pool.
#ifndef KOVRA_MATH_POTRF_H
#define KOVRA_MATH_POTRF_H

#include <cstdint>

struct mathenv;
struct cottont;

void potrf_potrf(mathenv *env, int32_t uplo, int32_t n, double *A, int32_t lda,
                 int32_t *status);
void potrf_ppotrf(mathenv *env, cottont *pool, int32_t nthreads, int32_t uplo, int32_t n,
                  double *A, int32_t lda, int32_t *status);
// Order of the leading block that ppotrf factors first; 0 when it runs serially.
int32_t potrf_split(int32_t block, int32_t nthreads, int32_t n);

#endif  // KOVRA_MATH_POTRF_H
