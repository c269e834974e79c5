#include "math/potrf.h"

#include <lapacke.h>

#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/smallblas.h"

static const char *const kSrc = "src/math/potrf";

void potrf_potrf(mathenv *env, int32_t uplo, int32_t n, double *A, int32_t lda,
                 int32_t *status) {
  sysenv_assert(env->sys, kSrc, __LINE__, uplo == MATHENV_LOWER || uplo == MATHENV_UPPER);
  // The back end's own argument check, made here so that it prints nothing.
  if (n < 0 || lda < (n > 1 ? n : 1)) {
    mathenv_failstatus(status, MATHENV_ERR_ARG);
    return;
  }
  const lapack_int info =
      env->smallforms && smallblas_potrffits(n)
          ? smallblas_potrf(uplo, n, A, lda)
          : LAPACKE_dpotrf_work(LAPACK_COL_MAJOR, uplo == MATHENV_LOWER ? 'L' : 'U', n, A, lda);
  if (info < 0) mathenv_failstatus(status, MATHENV_ERR_ARG);
  if (info > 0) mathenv_failstatus(status, MATHENV_ERR_NOTPD);
}

int32_t potrf_split(int32_t block, int32_t n) {
  if (n <= 32) return 0;
  return block * (n / (2 * block));
}

void potrf_ppotrf(mathenv *env, cottont *pool, int32_t nthreads, int32_t uplo, int32_t n,
                  double *A, int32_t lda, int32_t *status) {
  // The cut follows the order alone (not the thread count), so that the
  // factor is the same bit for bit at every thread count.
  const int32_t k = potrf_split(env->block, n);
  if (k == 0 || uplo != MATHENV_LOWER) {
    potrf_potrf(env, uplo, n, A, lda, status);
    return;
  }
  const mathenv_ops &ops = env->ops;
  int32_t local;
  ops.atomicinit(env, 1, &local);
  const int64_t k64 = k;
  double *A21 = A + k64, *A22 = A + k64 + k64 * lda;
  // L11; L21 = A21 L11^-T; A22 -= L21 L21^T; L22.
  potrf_ppotrf(env, pool, nthreads, uplo, k, A, lda, &local);
  if (ops.atomicget(env, &local) == 0)
    ops.ptrsm(env, pool, nthreads, MATHENV_COLMAJOR, MATHENV_RIGHT, MATHENV_LOWER, MATHENV_TRANS,
              MATHENV_NONUNIT, n - k, k, 1.0, A, lda, A21, lda, &local);
  if (ops.atomicget(env, &local) == 0)
    ops.psyrk(env, pool, nthreads, MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, n - k, k,
              -1.0, A21, lda, 1.0, A22, lda, &local);
  if (ops.atomicget(env, &local) == 0)
    potrf_ppotrf(env, pool, nthreads, uplo, n - k, A22, lda, &local);
  const int32_t s = ops.atomicget(env, &local);
  if (s != 0) mathenv_failstatus(status, s);
}
