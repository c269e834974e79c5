#include "math/trsm.h"

#include <cblas.h>

#include <algorithm>

#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/mathenvcpu.h"
#include "math/smallblas.h"

static const char *const kSrc = "src/math/trsm";

void trsm_trsm(mathenv *env, int32_t order, int32_t side, int32_t uplo, int32_t trans, int32_t diag,
               int32_t m, int32_t n, double a, const double *A, int32_t lda, double *B,
               int32_t ldb, int32_t *) {
  if (env->smallforms && smallblas_trsmfits(side, m, n)) {
    smallblas_trsm(order, side, uplo, trans, diag, m, n, a, A, lda, B, ldb);
    return;
  }
  cblas_dtrsm(mathenvcpu_order(order), mathenvcpu_side(side), mathenvcpu_uplo(uplo),
              mathenvcpu_trans(trans), mathenvcpu_diag(diag), m, n, a, A, lda, B, ldb);
}

namespace {

struct trsmrec {
  mathenv *env;
  int32_t side, uplo, trans, diag, m, n;
  double a;
  const double *A;
  int32_t lda;
  double *B;
  int32_t ldb;
};

// Column-major; side right: the rows of B, side left: its columns, cut into
// pieces of kPiece whatever the thread count. The back end may round a line
// differently with the lines it is batched with, so the cut must not follow
// the thread split. As in the triangular product, a range's whole row pieces
// go in one back-end call (the same bits, A packed once), unless a piece
// would take the plain forms.
constexpr int32_t kPiece = 64;

void trsmpieces(int32_t, int32_t lo, int32_t hi, void *user) {
  auto *p = static_cast<trsmrec *>(user);
  const bool right = p->side == MATHENV_RIGHT;
  const int32_t total = right ? p->m : p->n;
  if (right && !(p->env->smallforms && smallblas_trsmfits(p->side, kPiece, p->n))) {
    const int32_t whole = std::min(hi, total / kPiece);
    if (whole - lo > 1) {
      cblas_dtrsm(CblasColMajor, CblasRight, mathenvcpu_uplo(p->uplo), mathenvcpu_trans(p->trans),
                  mathenvcpu_diag(p->diag), (whole - lo) * kPiece, p->n, p->a, p->A, p->lda,
                  p->B + lo * kPiece, p->ldb);
      lo = whole;
    }
  }
  for (int32_t k = lo; k < hi; ++k) {
    const int32_t first = k * kPiece, count = std::min(kPiece, total - first);
    trsm_trsm(p->env, MATHENV_COLMAJOR, p->side, p->uplo, p->trans, p->diag,
              right ? count : p->m, right ? p->n : count, p->a, p->A, p->lda,
              p->B + (right ? first : static_cast<int64_t>(first) * p->ldb), p->ldb, nullptr);
  }
}

}  // namespace

void trsm_ptrsm(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t side,
                int32_t uplo, int32_t trans, int32_t diag, int32_t m, int32_t n, double a,
                const double *A, int32_t lda, double *B, int32_t ldb, int32_t *) {
  if (m <= 0 || n <= 0) return;
  if (order == MATHENV_ROWMAJOR) {
    // Row-major B is column-major B^T, and the stored triangle of A is that of
    // A^T: solve the transposed problem.
    sysenv *sys = env->sys;
    if (side == MATHENV_RIGHT) {
      sysenv_assert(sys, kSrc, __LINE__, trans == MATHENV_TRANS);
      sysenv_assert(sys, kSrc, __LINE__, uplo == MATHENV_LOWER);
      side = MATHENV_LEFT;
      uplo = MATHENV_UPPER;
    } else {
      sysenv_assert(sys, kSrc, __LINE__, side == MATHENV_LEFT);
      sysenv_assert(sys, kSrc, __LINE__, trans == MATHENV_NOTRANS);
      side = MATHENV_RIGHT;
      uplo = uplo == MATHENV_LOWER ? MATHENV_UPPER : MATHENV_LOWER;
    }
    const int32_t t = m;
    m = n;
    n = t;
  }
  const int32_t total = side == MATHENV_RIGHT ? m : n;
  trsmrec rec{env, side, uplo, trans, diag, m, n, a, A, lda, B, ldb};
  const int32_t pieces = (total - 1) / kPiece + 1;
  if (nthreads == 1 || pieces == 1 || !pool) {
    trsmpieces(0, 0, pieces, &rec);
    return;
  }
  cotton_parallelrange(pool, 0, pieces, 1, mathenvcpu_splitlevels(pool, nthreads), trsmpieces,
                       &rec);
}
