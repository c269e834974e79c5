#include "math/trmm.h"

#include <cblas.h>

#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/mathenvcpu.h"

static const char *const kSrc = "src/math/trmm";

void trmm_trmm(mathenv *env, int32_t order, int32_t side, int32_t uplo, int32_t trans,
               int32_t diag, int32_t m, int32_t n, double a, const double *A, int32_t lda,
               double *B, int32_t ldb, int32_t *) {
  sysenv_assert(env->sys, kSrc, __LINE__, A != B);
  cblas_dtrmm(mathenvcpu_order(order), mathenvcpu_side(side), mathenvcpu_uplo(uplo),
              mathenvcpu_trans(trans), mathenvcpu_diag(diag), m, n, a, A, lda, B, ldb);
}

namespace {

struct trmmrec {
  mathenv *env;
  int32_t order, side, uplo, trans, diag, m, n;
  double a;
  const double *A;
  int32_t lda;
  double *B;
  int32_t ldb;
};

// Side right: rows [lo, hi) of B; side left: columns [lo, hi).
void trmmpiece(int32_t, int32_t lo, int32_t hi, void *user) {
  auto *p = static_cast<trmmrec *>(user);
  sysenv_assert(p->env->sys, kSrc, __LINE__, p->order == MATHENV_COLMAJOR);
  const bool right = p->side == MATHENV_RIGHT;
  double *B = p->B + (right ? lo : static_cast<int64_t>(lo) * p->ldb);
  sysenv_assert(p->env->sys, kSrc, __LINE__, p->A != B);
  cblas_dtrmm(CblasColMajor, mathenvcpu_side(p->side), mathenvcpu_uplo(p->uplo),
              mathenvcpu_trans(p->trans), mathenvcpu_diag(p->diag), right ? hi - lo : p->m,
              right ? p->n : hi - lo, p->a, p->A, p->lda, B, p->ldb);
}

}  // namespace

void trmm_ptrmm(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t side,
                int32_t uplo, int32_t trans, int32_t diag, int32_t m, int32_t n, double a,
                const double *A, int32_t lda, double *B, int32_t ldb, int32_t *status) {
  if (nthreads == 1) {
    trmm_trmm(env, order, side, uplo, trans, diag, m, n, a, A, lda, B, ldb, status);
    return;
  }
  trmmrec rec{env, order, side, uplo, trans, diag, m, n, a, A, lda, B, ldb};
  cotton_parallelrange(pool, 0, side == MATHENV_RIGHT ? m : n, 64,
                       mathenvcpu_splitlevels(pool, nthreads), trmmpiece, &rec);
}
