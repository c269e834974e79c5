#include "math/trtrmm.h"

#include <algorithm>

#include <cblas.h>

#include "cpub/cotton.h"
#include "math/mathenv.h"
#include "math/mathenvcpu.h"

namespace {

struct trtrrec {
  int32_t n, pieces;
  const double *A;
  int32_t lda;
  const double *B;
  int32_t ldb;
  double *C;
  int32_t ldc;
};

// Width of a column piece, fixed so that the bits do not follow the thread
// split.
constexpr int32_t kPiece = 64;

// Columns [j0, j0 + w) of A' B: B's columns are zero above row j0, so only
// A's rows from j0 on take part. Rows below j0 of the result come from the
// trailing triangle of A (a triangular multiply), rows above it from the
// full block of A left of the triangle (a general product).
void onepiece(const trtrrec *p, int32_t piece) {
  const int32_t n = p->n, j0 = piece * kPiece, w = std::min(kPiece, n - j0), h = n - j0;
  const int64_t lda = p->lda, ldb = p->ldb, ldc = p->ldc;
  double *panel = p->C + j0 + j0 * ldc;
  for (int32_t c = 0; c < w; ++c) {
    const double *b = p->B + j0 + (j0 + c) * ldb;
    double *d = panel + c * ldc;
    std::fill(d, d + c, 0.0);
    std::copy(b + c, b + h, d + c);
  }
  if (j0 > 0)
    cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, j0, w, h, 1.0, p->A + j0, p->lda, panel,
                p->ldc, 0.0, p->C + j0 * ldc, p->ldc);
  cblas_dtrmm(CblasColMajor, CblasLeft, CblasLower, CblasTrans, CblasNonUnit, h, w, 1.0,
              p->A + j0 + j0 * lda, p->lda, panel, p->ldc);
}

// The costs fall from the first piece to the last; taking them from both
// ends in turn gives every contiguous range of the split a like share.
void pieces(int32_t, int32_t lo, int32_t hi, void *user) {
  const auto *p = static_cast<const trtrrec *>(user);
  for (int32_t k = lo; k < hi; ++k) onepiece(p, k % 2 == 0 ? k / 2 : p->pieces - 1 - k / 2);
}

}  // namespace

void trtrmm_ltl(mathenv *, cottont *pool, int32_t nthreads, int32_t n, const double *A,
                int32_t lda, const double *B, int32_t ldb, double *C, int32_t ldc) {
  if (n < 1) return;
  const int32_t count = (n - 1) / kPiece + 1;
  trtrrec rec{n, count, A, lda, B, ldb, C, ldc};
  if (nthreads == 1 || pool == nullptr || count == 1)
    pieces(0, 0, count, &rec);
  else
    cotton_parallelrange(pool, 0, count, 1, mathenvcpu_splitlevels(pool, nthreads), pieces, &rec);
}
