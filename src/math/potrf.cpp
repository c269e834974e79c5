#include "math/potrf.h"

#include <lapacke.h>

#include <algorithm>

#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/mathenvcpu.h"
#include "math/smallblas.h"

static const char *const kSrc = "src/math/potrf";

// Width of the parallel factorization's panels (rounded up to the table's block).
constexpr int32_t kPanel = 64;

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

int32_t potrf_panel(int32_t block, int32_t n) {
  const int32_t w = block * ((kPanel + block - 1) / block);
  return n <= w ? 0 : w;
}

namespace {

// The trailing update A22 -= L21 L21' of one step, cut into items whose shape
// depends on the order alone: per column block of the panel's width, the
// diagonal square (syrk) and the rows below it in chunks of kRows (gemm).
struct updaterec {
  mathenv *env;
  int32_t r, w, k;  // trailing order, column block width, panel width
  const double *L;  // L21, r x k
  double *C;        // A22
  int32_t ld;
};

constexpr int32_t kRows = 256;

int32_t chunksbelow(int32_t r, int32_t c1) { return c1 >= r ? 0 : (r - c1 - 1) / kRows + 1; }

int32_t updateitems(int32_t r, int32_t w) {
  int32_t count = 0;
  for (int32_t c0 = 0; c0 < r; c0 += w) count += 1 + chunksbelow(r, std::min(r, c0 + w));
  return count;
}

void updaterange(int32_t, int32_t lo, int32_t hi, void *user) {
  const auto *u = static_cast<const updaterec *>(user);
  const int64_t ld = u->ld;
  // The column block and chunk of item lo, then onward in order.
  int32_t c0 = 0, item = 0;
  for (;;) {
    const int32_t here = 1 + chunksbelow(u->r, std::min(u->r, c0 + u->w));
    if (lo < item + here) break;
    item += here;
    c0 += u->w;
  }
  int32_t chunk = lo - item;
  for (int32_t t = lo; t < hi; ++t) {
    const int32_t c1 = std::min(u->r, c0 + u->w), cw = c1 - c0;
    if (chunk == 0) {
      u->env->ops.syrk(u->env, MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, cw, u->k, -1.0,
                       u->L + c0, u->ld, 1.0, u->C + c0 + c0 * ld, u->ld, nullptr);
    } else {
      const int32_t i0 = c1 + (chunk - 1) * kRows, i1 = std::min(u->r, i0 + kRows);
      u->env->ops.gemm(u->env, MATHENV_COLMAJOR, MATHENV_NOTRANS, MATHENV_TRANS, i1 - i0, cw,
                       u->k, -1.0, u->L + i0, u->ld, u->L + c0, u->ld, 1.0,
                       u->C + i0 + c0 * ld, u->ld, nullptr);
    }
    if (++chunk == 1 + chunksbelow(u->r, c1)) {
      chunk = 0;
      c0 += u->w;
    }
  }
}

}  // namespace

void potrf_ppotrf(mathenv *env, cottont *pool, int32_t nthreads, int32_t uplo, int32_t n,
                  double *A, int32_t lda, int32_t *status) {
  // Right-looking by panels: factor the panel's diagonal block, solve the
  // rows below it, update the trailing matrix. Every cut follows the order
  // alone (not the thread count), so that the factor is the same bit for bit
  // at every thread count; each step is two loops on the pool.
  const int32_t nb = potrf_panel(env->block, n);
  if (nb == 0 || uplo != MATHENV_LOWER) {
    potrf_potrf(env, uplo, n, A, lda, status);
    return;
  }
  if (lda < n) {
    mathenv_failstatus(status, MATHENV_ERR_ARG);
    return;
  }
  const int32_t levels = mathenvcpu_splitlevels(pool, nthreads);
  const bool parallel = pool && nthreads > 1;
  const int64_t ld = lda;
  for (int32_t j = 0; j < n; j += nb) {
    const int32_t w = std::min(nb, n - j), r = n - j - w;
    double *Ajj = A + j + j * ld;
    int32_t local = 0;
    potrf_potrf(env, MATHENV_LOWER, w, Ajj, lda, &local);
    if (local != 0) {
      mathenv_failstatus(status, local);
      return;
    }
    if (r == 0) break;
    double *L21 = Ajj + w;
    env->ops.ptrsm(env, parallel ? pool : nullptr, parallel ? nthreads : 1, MATHENV_COLMAJOR,
                   MATHENV_RIGHT, MATHENV_LOWER, MATHENV_TRANS, MATHENV_NONUNIT, r, w, 1.0, Ajj,
                   lda, L21, lda, nullptr);
    updaterec u{env, r, nb, w, L21, L21 + w * ld, lda};
    const int32_t items = updateitems(r, nb);
    if (parallel && items > 1)
      cotton_parallelrange(pool, 0, items, 1, levels + 2, updaterange, &u);
    else
      updaterange(0, 0, items, &u);
  }
}
