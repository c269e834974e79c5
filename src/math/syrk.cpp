/*
 * Adds a multiple of A A' or A' A to a symmetric C, choosing between the in-house small kernel and
 * CBLAS. syrk_syrktrap instead goes through the operations table in env, so whichever syrk and
 * gemm are installed there do its work.
 */
#include "math/syrk.h"

#include <cblas.h>

#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/mathenvcpu.h"
#include "math/smallblas.h"

static const char *const kSrc = "src/math/syrk";

// The status argument is unnamed and never written here.
void syrk_syrk(mathenv *env, int32_t order, int32_t uplo, int32_t trans, int32_t n, int32_t k,
               double a, const double *A, int32_t lda, double b, double *C, int32_t ldc,
               int32_t *) {
  if (env->smallforms && smallblas_syrkfits(n, k)) {
    smallblas_syrk(order, uplo, trans, n, k, a, A, lda, b, C, ldc);
    return;
  }
  cblas_dsyrk(mathenvcpu_order(order), mathenvcpu_uplo(uplo), mathenvcpu_trans(trans), n, k, a, A,
              lda, b, C, ldc);
}

// Unpacks a record so the update can be started through a single void pointer.
void syrk_syrkargs(void *rec) {
  auto *p = static_cast<mathenv_syrkrec *>(rec);
  syrk_syrk(p->env, p->order, p->uplo, p->trans, p->n, p->k, p->a, p->A, p->lda, p->b, p->C,
            p->ldc, p->status);
}

void syrk_syrktrap(mathenv *env, int32_t order, int32_t uplo, int32_t trans, int32_t n,
                   int32_t k, int32_t l, double a, const double *A, int32_t lda, double *C,
                   int32_t ldc, int32_t *status) {
  sysenv *sys = env->sys;
  sysenv_assert(sys, kSrc, __LINE__, n >= l);
  if (l < 1) return;
  if (uplo == MATHENV_LOWER) {
    // C has n rows but only l columns, so a row needs l elements and a column n.
    if (order == MATHENV_ROWMAJOR) sysenv_assert(sys, kSrc, __LINE__, ldc >= l);
    if (order == MATHENV_COLMAJOR) sysenv_assert(sys, kSrc, __LINE__, ldc >= n);
  }
  env->ops.syrk(env, order, uplo, trans, l, k, a, A, lda, 1.0, C, ldc, status);
  sysenv_assert(sys, kSrc, __LINE__, uplo == MATHENV_LOWER);
  sysenv_assert(sys, kSrc, __LINE__, trans == MATHENV_NOTRANS);
  if (l >= n) return;
  // Widened before multiplying: l = lda = 50000 gives 2.5e9, beyond int32_t.
  const int64_t l64 = l;
  const double *A2;
  double *C2;
  if (order == MATHENV_ROWMAJOR) {
    A2 = A + l64 * lda;
    C2 = C + l64 * ldc;
  } else {
    sysenv_assert(sys, kSrc, __LINE__, order == MATHENV_COLMAJOR);
    A2 = A + l64;
    C2 = C + l64;
  }
  // Rows l .. n-1 of A times the transpose of its first l rows; n = 5, l = 2 updates a 3 by 2
  // block under the square.
  env->ops.gemm(env, order, MATHENV_NOTRANS, MATHENV_TRANS, n - l, l, k, a, A2, lda, A, lda, 1.0,
                C2, ldc, status);
}
