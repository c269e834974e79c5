#include "math/trmm.h"

#include <algorithm>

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

// The rows (side right) or columns (side left) of B are cut into pieces of
// kPiece whatever the thread count: the back end may round a line differently
// with the lines it is batched with, so the cut must not follow the thread
// split. Whole pieces side by side are the exception: the back end gives a
// row or a column the same bits in one call over them as piece by piece, and
// the one call packs A once instead of once a piece (at one thread a third of
// the time on the row side at order 800, a fifth on the column side at
// 1600). So a range's whole pieces go in one call, a short last piece alone.
constexpr int32_t kPiece = 64;

void trmmpieces(int32_t, int32_t lo, int32_t hi, void *user) {
  auto *p = static_cast<trmmrec *>(user);
  const bool right = p->side == MATHENV_RIGHT;
  const int32_t total = right ? p->m : p->n;
  const int32_t whole = std::min(hi, total / kPiece);
  if (whole - lo > 1) {
    const int32_t count = (whole - lo) * kPiece;
    double *B = p->B + (right ? lo * kPiece : static_cast<int64_t>(lo) * kPiece * p->ldb);
    sysenv_assert(p->env->sys, kSrc, __LINE__, p->A != B);
    cblas_dtrmm(CblasColMajor, mathenvcpu_side(p->side), mathenvcpu_uplo(p->uplo),
                mathenvcpu_trans(p->trans), mathenvcpu_diag(p->diag), right ? count : p->m,
                right ? p->n : count, p->a, p->A, p->lda, B, p->ldb);
    lo = whole;
  }
  for (int32_t k = lo; k < hi; ++k) {
    const int32_t first = k * kPiece, count = std::min(kPiece, total - first);
    double *B = p->B + (right ? first : static_cast<int64_t>(first) * p->ldb);
    sysenv_assert(p->env->sys, kSrc, __LINE__, p->A != B);
    cblas_dtrmm(CblasColMajor, mathenvcpu_side(p->side), mathenvcpu_uplo(p->uplo),
                mathenvcpu_trans(p->trans), mathenvcpu_diag(p->diag), right ? count : p->m,
                right ? p->n : count, p->a, p->A, p->lda, B, p->ldb);
  }
}

}  // namespace

void trmm_ptrmm(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t side,
                int32_t uplo, int32_t trans, int32_t diag, int32_t m, int32_t n, double a,
                const double *A, int32_t lda, double *B, int32_t ldb, int32_t *status) {
  const int32_t total = side == MATHENV_RIGHT ? m : n;
  // One piece, or a row-major B (only column-major is cut): one call.
  if (total <= kPiece || m <= 0 || n <= 0 || order != MATHENV_COLMAJOR) {
    trmm_trmm(env, order, side, uplo, trans, diag, m, n, a, A, lda, B, ldb, status);
    return;
  }
  trmmrec rec{env, order, side, uplo, trans, diag, m, n, a, A, lda, B, ldb};
  const int32_t pieces = (total - 1) / kPiece + 1;
  if (nthreads == 1)
    trmmpieces(0, 0, pieces, &rec);
  else
    cotton_parallelrange(pool, 0, pieces, 1, mathenvcpu_splitlevels(pool, nthreads), trmmpieces,
                         &rec);
}
