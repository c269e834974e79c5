#include "math/eig.h"

#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/lapackload.h"
#include "math/mathenvcpu.h"
#include "math/pgemm.h"

static const char *const kSrc = "src/math/eig";

namespace {

// Rotation (c, s) that zeroes b against a: s a + c b = 0.
void givens(double a, double b, double *c, double *s) {
  if (b == 0.0) {
    *c = 1.0;
    *s = 0.0;
  } else if (std::fabs(a) < std::fabs(b)) {
    const double t = -a / b;
    *s = 1.0 / std::sqrt(t * t + 1.0);
    *c = t * *s;
  } else {
    const double t = -b / a;
    *c = 1.0 / std::sqrt(t * t + 1.0);
    *s = t * *c;
  }
}

// M := G M G^T and V := V G^T for the rotation in the plane (p, p + 1) that
// maps (x_p, x_p+1) to (c x_p - s x_p+1, s x_p + c x_p+1).
void rotate(double M[3][3], double *V, int p, double c, double s) {
  const int q = p + 1;
  for (int j = 0; j < 3; ++j) {
    const double mp = M[p][j], mq = M[q][j];
    M[p][j] = c * mp - s * mq;
    M[q][j] = s * mp + c * mq;
  }
  for (int i = 0; i < 3; ++i) {
    const double mp = M[i][p], mq = M[i][q];
    M[i][p] = c * mp - s * mq;
    M[i][q] = s * mp + c * mq;
  }
  if (V) {
    for (int i = 0; i < 3; ++i) {
      const double vp = V[i + 3 * p], vq = V[i + 3 * q];
      V[i + 3 * p] = c * vp - s * vq;
      V[i + 3 * q] = s * vp + c * vq;
    }
  }
}

// Sets negligible off-diagonals of the tridiagonal M to zero; returns the
// number still nonzero.
int deflate(double M[3][3]) {
  int live = 0;
  for (int j = 0; j < 2; ++j) {
    if (std::fabs(M[j + 1][j]) < 1e-15 * (std::fabs(M[j][j]) + std::fabs(M[j + 1][j + 1]))) {
      M[j + 1][j] = M[j][j + 1] = 0.0;
    }
    if (M[j + 1][j] != 0.0) ++live;
  }
  return live;
}

}  // namespace

int32_t eig_sym3(int32_t uplo, const double *A, int32_t lda, double *w, double *V) {
  double M[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j <= i; ++j) {
      // Lower triangle, or the upper one transposed.
      const double v = uplo == MATHENV_UPPER ? A[j + i * lda] : A[i + j * lda];
      M[i][j] = M[j][i] = v;
    }
  if (V)
    for (int k = 0; k < 9; ++k) V[k] = k % 4 == 0 ? 1.0 : 0.0;
  double c, s;
  if (M[2][0] != 0.0) {
    givens(M[1][0], M[2][0], &c, &s);
    rotate(M, V, 1, c, s);
    M[2][0] = M[0][2] = 0.0;
  }
  for (int step = 0; step < 20; ++step) {
    if (deflate(M) == 0) break;
    // The lowest unreduced block [lo, hi].
    const int hi = M[2][1] != 0.0 ? 2 : 1;
    const int lo = hi == 2 && M[1][0] != 0.0 ? 0 : hi - 1;
    const double delta = 0.5 * (M[hi - 1][hi - 1] - M[hi][hi]), e = M[hi][hi - 1];
    const double r = std::sqrt(delta * delta + e * e);
    const double corr = delta < 0.0 ? e * e / (delta - r) : delta > 0.0 ? e * e / (delta + r) : e;
    const double mu = M[hi][hi] - corr;
    for (int k = lo; k < hi; ++k) {
      const double x = k == lo ? M[k][k] - mu : M[k][k - 1];
      const double z = k == lo ? M[k + 1][k] : M[k + 1][k - 1];
      givens(x, z, &c, &s);
      rotate(M, V, k, c, s);
      if (k > lo) M[k + 1][k - 1] = M[k - 1][k + 1] = 0.0;
    }
  }
  const int converged = deflate(M) == 0;
  for (int i = 0; i < 3; ++i) w[i] = M[i][i];
  return converged;
}

namespace {

template <bool BuildB>
void syevmin(mathenv *env, int32_t uplo, double *out, int32_t n, double *A, int32_t lda,
             int32_t *status) {
  if (n == 3) {
    double w[3];
    const int32_t ok = eig_sym3(uplo, A, lda, w, nullptr);
    *out = std::min({w[0], w[1], w[2]});
    if (ok) return;
  }
  const char ul = uplo == MATHENV_LOWER ? 'L' : 'U';
  double wq = 0.0, dummy = 0.0;
  lapack_int iwq = 0, m = 0, isuppz[2] = {0, 0};
  LAPACKE_dsyevr_work(LAPACK_COL_MAJOR, 'N', 'I', ul, n, A, lda, 0.0, 0.0, 1, 1, 0.0, &m, &dummy,
                      &dummy, 1, isuppz, &wq, -1, &iwq, -1);
  int64_t lwork = static_cast<int64_t>(wq);
  if (BuildB) lwork = std::max<int64_t>(lwork, 37 * static_cast<int64_t>(n)) + 4160;
  const int64_t liwork = iwq;
  bufenv *pool = env->buf;
  auto *iwork = static_cast<lapack_int *>(
      bufenv_getbuf(kSrc, __LINE__, pool, static_cast<size_t>(liwork) * sizeof(lapack_int)));
  auto *work = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, pool, static_cast<size_t>(lwork) * sizeof(double)));
  auto *w = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, pool, static_cast<size_t>(n) * sizeof(double)));
  auto *z = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, pool, static_cast<size_t>(n) * sizeof(double)));
  if (!iwork || !work || !w || !z) {
    mathenv_failstatus(status, MATHENV_ERR_SPACE);
  } else {
    const lapack_int info = LAPACKE_dsyevr_work(
        LAPACK_COL_MAJOR, 'N', 'I', ul, n, A, lda, 0.0, 0.0, 1, 1, 0.0, &m, w, z, 1, isuppz, work,
        static_cast<lapack_int>(lwork), iwork, static_cast<lapack_int>(liwork));
    if (info != 0) {
      mathenv_failstatus(status, MATHENV_ERR_EIG);
    } else if (n > 0) {
      *out = w[0];
    }
  }
  if (z) bufenv_release(kSrc, __LINE__, pool, &z);
  if (w) bufenv_release(kSrc, __LINE__, pool, &w);
  if (work) bufenv_release(kSrc, __LINE__, pool, &work);
  if (iwork) bufenv_release(kSrc, __LINE__, pool, &iwork);
}

template <bool BuildB>
void syev(mathenv *env, int32_t uplo, const double *A, double *V, double *w, int32_t n,
          int32_t *status) {
  sysenv *sys = env->sys;
  if (n == 3 && eig_sym3(uplo, A, 3, w, V)) {
    // Ascending order, with the vectors permuted to match.
    for (int i = 1; i < 3; ++i)
      for (int j = i; j > 0 && w[j] < w[j - 1]; --j) {
        std::swap(w[j], w[j - 1]);
        for (int r = 0; r < 3; ++r) std::swap(V[r + 3 * j], V[r + 3 * (j - 1)]);
      }
    return;
  }
  const char ul = uplo == MATHENV_LOWER ? 'L' : 'U';
  const lapack_int ld = n > 1 ? n : 1;
  double wq = 0.0;
  lapack_int iwq = 0;
  LAPACKE_dsyevd_work(LAPACK_COL_MAJOR, 'V', ul, n, V, ld, w, &wq, -1, &iwq, -1);
  if (env->ops.atomicget(env, status) != 0) return;
  int64_t lwork = static_cast<int64_t>(wq);
  const int64_t liwork = iwq;
  sysenv_assert(sys, kSrc, __LINE__, lwork >= 0 && liwork >= 0);
  if (BuildB) lwork = std::max<int64_t>(lwork, 34 * static_cast<int64_t>(n)) + 4160;
  auto *iwork = static_cast<lapack_int *>(sysenv_calloc(
      sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(liwork, 1)), sizeof(lapack_int)));
  auto *work = static_cast<double *>(
      env->ops.alloc8(env, kSrc, __LINE__, std::max<int64_t>(lwork, 1)));
  if (!iwork || !work) {
    mathenv_failstatus(status, MATHENV_ERR_SPACE);
  } else {
    env->ops.gecopy(env, MATHENV_COLMAJOR, MATHENV_NOTRANS, n, n, A, n, V, n);
    const lapack_int info =
        LAPACKE_dsyevd_work(LAPACK_COL_MAJOR, 'V', ul, n, V, ld, w, work,
                            static_cast<lapack_int>(std::max<int64_t>(lwork, 1)), iwork,
                            static_cast<lapack_int>(std::max<int64_t>(liwork, 1)));
    if (info != 0) mathenv_failstatus(status, MATHENV_ERR_EIG);
  }
  if (iwork) sysenv_free(sys, kSrc, __LINE__, iwork);
  env->ops.free8(env, kSrc, __LINE__, &work);
}

}  // namespace

void eig_syevmin_a(mathenv *env, int32_t uplo, double *out, int32_t n, double *A, int32_t lda,
                   int32_t *status) {
  syevmin<false>(env, uplo, out, n, A, lda, status);
}

void eig_syevmin_b(mathenv *env, int32_t uplo, double *out, int32_t n, double *A, int32_t lda,
                   int32_t *status) {
  syevmin<true>(env, uplo, out, n, A, lda, status);
}

void eig_syev_a(mathenv *env, int32_t uplo, const double *A, double *V, double *w, int32_t n,
                int32_t *status) {
  syev<false>(env, uplo, A, V, w, n, status);
}

void eig_syev_b(mathenv *env, int32_t uplo, const double *A, double *V, double *w, int32_t n,
                int32_t *status) {
  syev<true>(env, uplo, A, V, w, n, status);
}

void eig_gesdd(mathenv *env, char jobz, int32_t m, int32_t n, double *A, int32_t lda, double *s,
               double *U, int32_t ldu, double *VT, int32_t ldvt, int32_t *status) {
  double wq = 0.0;
  lapack_int iwq = 0;
  if (LAPACKE_dgesdd_work(LAPACK_COL_MAJOR, jobz, m, n, A, lda, s, U, ldu, VT, ldvt, &wq, -1,
                          &iwq) != 0) {
    mathenv_failstatus(status, MATHENV_ERR_SPACE);
    return;
  }
  const int64_t lwork = static_cast<int64_t>(wq);
  const int64_t mn = m < n ? m : n;
  bufenv *pool = env->buf;
  auto *work = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, pool, static_cast<size_t>(lwork) * sizeof(double)));
  auto *iwork = static_cast<lapack_int *>(bufenv_getbuf(
      kSrc, __LINE__, pool, static_cast<size_t>(8 * std::max<int64_t>(mn, 0)) * sizeof(lapack_int)));
  if (!work || !iwork) {
    mathenv_failstatus(status, MATHENV_ERR_SPACE);
  } else {
    const lapack_int info = LAPACKE_dgesdd_work(LAPACK_COL_MAJOR, jobz, m, n, A, lda, s, U, ldu,
                                                VT, ldvt, work, static_cast<lapack_int>(lwork),
                                                iwork);
    if (info > 0) mathenv_failstatus(status, MATHENV_ERR_SVD);
  }
  if (iwork) bufenv_release(kSrc, __LINE__, pool, &iwork);
  if (work) bufenv_release(kSrc, __LINE__, pool, &work);
}

int64_t eig_rightsvdwork(int32_t n) {
  const int64_t m = n < 1 ? 1 : n;
  return 4 * m * m + 75 * m + 4200;
}

namespace {

// The right reflectors of the bidiagonal reduction applied to row tiles of
// VT P' (its rows are independent of each other), each tile with its own
// workspace.
struct reflectortiles {
  int64_t n, width, lw;
  const double *A, *tau;
  double *C, *space;
  lapack_int info;
};

void reflectorrange(int64_t t0, int64_t t1, void *user) {
  auto *r = static_cast<reflectortiles *>(user);
  for (int64_t t = t0; t < t1; ++t) {
    const int64_t o = t * r->width, len = std::min(r->width, r->n - o);
    if (len < 1) continue;
    const auto n = static_cast<lapack_int>(r->n), l = static_cast<lapack_int>(len);
    double *space = r->space + t * r->lw;
    const auto lw = static_cast<lapack_int>(r->lw);
    const lapack_int info = LAPACKE_dormbr_work(LAPACK_COL_MAJOR, 'P', 'R', 'T', l, n, n, r->A, n,
                                                r->tau, r->C + o, n, space, lw);
    if (info != 0) __atomic_store_n(&r->info, info, __ATOMIC_RELAXED);
  }
}

// y := A' x (trans) or A x for the column-major m x n A, in one piece of y
// per thread; the pieces depend on the thread count only.
struct gemvpieces {
  bool trans;
  int64_t m, n, lda, incx, piece, len;
  const double *A, *x;
  double *y;
};

void gemvrange(int64_t t0, int64_t t1, void *user) {
  const auto *g = static_cast<const gemvpieces *>(user);
  for (int64_t t = t0; t < t1; ++t) {
    const int64_t lo = t * g->piece, hi = std::min(g->len, lo + g->piece);
    if (hi <= lo) continue;
    const auto k = static_cast<int32_t>(hi - lo);
    if (g->trans)
      cblas_dgemv(CblasColMajor, CblasTrans, static_cast<int32_t>(g->m), k, 1.0,
                  g->A + lo * g->lda, static_cast<int32_t>(g->lda), g->x,
                  static_cast<int32_t>(g->incx), 0.0, g->y + lo, 1);
    else
      cblas_dgemv(CblasColMajor, CblasNoTrans, k, static_cast<int32_t>(g->n), 1.0, g->A + lo,
                  static_cast<int32_t>(g->lda), g->x, static_cast<int32_t>(g->incx), 0.0,
                  g->y + lo, 1);
  }
}

void pgemv(cottont *pool, int32_t nt, bool trans, int64_t m, int64_t n, const double *A,
           int64_t lda, const double *x, int64_t incx, double *y) {
  const int64_t len = trans ? n : m;
  gemvpieces g{trans, m, n, lda, incx, len, len, A, x, y};
  if (!pool || nt < 2 || m * n < 65536) {
    gemvrange(0, 1, &g);
    return;
  }
  g.piece = 8 * ((len + 8 * nt - 1) / (8 * nt));
  cotton_parallelrange_i64(pool, 0, nt, 1, mathenvcpu_splitlevels(pool, nt), gemvrange, &g);
}

// The first nb columns and rows of the square A (order n, leading dimension
// ld) reduced to upper bidiagonal form, with X (n x nb) and Y (n x nb, both
// leading dimension ld) for the update of the trailing matrix,
// A22 -= V Y' + X U'. The two products with the trailing matrix in each
// step, most of the work, run on the pool.
void panel(cottont *pool, int32_t nt, int64_t n, int64_t ld, int64_t nb, double *A, double *d,
           double *e, double *tauq, double *taup, double *X, double *Y) {
  const auto I = [](int64_t v) { return static_cast<int32_t>(v); };
  auto a = [&](int64_t i, int64_t j) { return A + i + j * ld; };
  auto x = [&](int64_t i, int64_t j) { return X + i + j * ld; };
  auto y = [&](int64_t i, int64_t j) { return Y + i + j * ld; };
  for (int64_t i = 0; i < nb; ++i) {
    const int64_t r = n - i;  // rows and columns from i on
    // A(i:, i) -= A(i:, :i) Y(i, :i)' + X(i:, :i) A(:i, i).
    cblas_dgemv(CblasColMajor, CblasNoTrans, I(r), I(i), -1.0, a(i, 0), I(ld), y(i, 0), I(ld),
                1.0, a(i, i), 1);
    cblas_dgemv(CblasColMajor, CblasNoTrans, I(r), I(i), -1.0, x(i, 0), I(ld), a(0, i), 1, 1.0,
                a(i, i), 1);
    LAPACKE_dlarfg_work(I(r), a(i, i), a(std::min(i + 1, n - 1), i), 1, tauq + i);
    d[i] = *a(i, i);
    if (i + 1 >= n) continue;
    *a(i, i) = 1.0;
    // Y(i+1:, i).
    pgemv(pool, nt, true, r, r - 1, a(i, i + 1), ld, a(i, i), 1, y(i + 1, i));
    cblas_dgemv(CblasColMajor, CblasTrans, I(r), I(i), 1.0, a(i, 0), I(ld), a(i, i), 1, 0.0,
                y(0, i), 1);
    cblas_dgemv(CblasColMajor, CblasNoTrans, I(r - 1), I(i), -1.0, y(i + 1, 0), I(ld), y(0, i), 1,
                1.0, y(i + 1, i), 1);
    cblas_dgemv(CblasColMajor, CblasTrans, I(r), I(i), 1.0, x(i, 0), I(ld), a(i, i), 1, 0.0,
                y(0, i), 1);
    cblas_dgemv(CblasColMajor, CblasTrans, I(i), I(r - 1), -1.0, a(0, i + 1), I(ld), y(0, i), 1,
                1.0, y(i + 1, i), 1);
    cblas_dscal(I(r - 1), tauq[i], y(i + 1, i), 1);
    // A(i, i+1:) -= Y(i+1:, :i+1) A(i, :i+1)' + A(:i, i+1:)' X(i, :i)'.
    cblas_dgemv(CblasColMajor, CblasNoTrans, I(r - 1), I(i + 1), -1.0, y(i + 1, 0), I(ld),
                a(i, 0), I(ld), 1.0, a(i, i + 1), I(ld));
    cblas_dgemv(CblasColMajor, CblasTrans, I(i), I(r - 1), -1.0, a(0, i + 1), I(ld), x(i, 0),
                I(ld), 1.0, a(i, i + 1), I(ld));
    LAPACKE_dlarfg_work(I(r - 1), a(i, i + 1), a(i, std::min(i + 2, n - 1)), I(ld), taup + i);
    e[i] = *a(i, i + 1);
    *a(i, i + 1) = 1.0;
    // X(i+1:, i).
    pgemv(pool, nt, false, r - 1, r - 1, a(i + 1, i + 1), ld, a(i, i + 1), ld, x(i + 1, i));
    cblas_dgemv(CblasColMajor, CblasTrans, I(r - 1), I(i + 1), 1.0, y(i + 1, 0), I(ld),
                a(i, i + 1), I(ld), 0.0, x(0, i), 1);
    cblas_dgemv(CblasColMajor, CblasNoTrans, I(r - 1), I(i + 1), -1.0, a(i + 1, 0), I(ld),
                x(0, i), 1, 1.0, x(i + 1, i), 1);
    cblas_dgemv(CblasColMajor, CblasNoTrans, I(i), I(r - 1), 1.0, a(0, i + 1), I(ld),
                a(i, i + 1), I(ld), 0.0, x(0, i), 1);
    cblas_dgemv(CblasColMajor, CblasNoTrans, I(r - 1), I(i), -1.0, x(i + 1, 0), I(ld), x(0, i), 1,
                1.0, x(i + 1, i), 1);
    cblas_dscal(I(r - 1), taup[i], x(i + 1, i), 1);
  }
}

// Blocked bidiagonal reduction of the square A (order n), in the steps and
// block sizes of the back end's own, with the panels' products with the
// trailing matrix and the trailing updates on the pool. x holds 2 n kPanel
// doubles. Returns the info, or -1 when the unblocked reduction cannot be
// reached.
const int32_t kPanel = 32, kCross = 128;

int32_t gebrd(mathenv *env, cottont *pool, int32_t nt, int32_t n, double *A, double *d, double *e,
              double *tauq, double *taup, double *x) {
  const int64_t ld = n;
  double *y = x + ld * kPanel;
  int32_t i = 0;
  int32_t status = 0;
  if (n > kCross) {
    for (; i < n - kCross; i += kPanel) {
      double *Ai = A + i + i * ld;
      panel(pool, nt, n - i, n, kPanel, Ai, d + i, e + i, tauq + i, taup + i, x, y);
      // A22 -= V Y' + X U'.
      const int32_t r = n - i - kPanel;
      double *A22 = Ai + kPanel + kPanel * ld;
      pgemm_pgemm(env, pool, nt, MATHENV_COLMAJOR, MATHENV_NOTRANS, MATHENV_TRANS, r, r, kPanel,
                  -1.0, Ai + kPanel, n, y + kPanel, n, 1.0, A22, n, &status);
      pgemm_pgemm(env, pool, nt, MATHENV_COLMAJOR, MATHENV_NOTRANS, MATHENV_NOTRANS, r, r, kPanel,
                  -1.0, x + kPanel, n, Ai + kPanel * ld, n, 1.0, A22, n, &status);
      for (int64_t j = i; j < i + kPanel; ++j) {
        A[j + j * ld] = d[j];
        A[j + (j + 1) * ld] = e[j];
      }
    }
  }
  int32_t info = 0;
  if (!lapackload_dgebd2(n - i, n - i, A + i + i * ld, n, d + i, e + i, tauq + i, taup + i, x,
                         &info))
    return -1;
  return status != 0 ? -1 : info;
}

}  // namespace

int32_t eig_rightsvd(mathenv *env, int32_t n, double *A, double *s, double *VT, double *work,
                     cottont *pool, int32_t nt) {
  if (n < 1) return 0;
  const int64_t m = n;
  // e, tauq, taup, the left vectors of the bidiagonal, its workspace, the
  // integers, then the reflectors' workspace.
  double *e = work, *tauq = e + m, *taup = tauq + m, *ub = taup + m;
  double *bw = ub + m * m;
  auto *iw = reinterpret_cast<lapack_int *>(bw + 3 * m * m + 4 * m);
  double *rw = bw + 3 * m * m + 8 * m;
  const auto lw = static_cast<lapack_int>(64 * m + 4200);
  lapack_int info = gebrd(env, pool, nt, n, A, s, e, tauq, taup, rw);
  if (info == 0)
    info = LAPACKE_dbdsdc_work(LAPACK_COL_MAJOR, 'U', 'I', n, s, e, ub, n, VT, n, nullptr, nullptr,
                               bw, iw);
  if (info != 0) return static_cast<int32_t>(info);
  // The back transformation: one call, or a tile of rows of VT per thread,
  // each with its own workspace in the spent left vectors and bidiagonal
  // workspace (4 n^2 + 4 n doubles).
  int64_t tiles = pool && nt > 1 ? std::min<int64_t>(nt, (m + 7) / 8) : 1, rows = m;
  for (; tiles > 1; --tiles) {
    rows = 8 * (((m + tiles - 1) / tiles + 7) / 8);
    if (tiles * (64 * rows + 4200) <= 4 * m * m + 4 * m) break;
  }
  if (tiles <= 1) {
    info = LAPACKE_dormbr_work(LAPACK_COL_MAJOR, 'P', 'R', 'T', n, n, n, A, n, taup, VT, n, rw, lw);
    return static_cast<int32_t>(info);
  }
  reflectortiles rec{m, rows, 64 * rows + 4200, A, taup, VT, ub, 0};
  cotton_parallelrange_i64(pool, 0, tiles, 1, mathenvcpu_splitlevels(pool, nt), reflectorrange,
                           &rec);
  return static_cast<int32_t>(rec.info);
}

int64_t eig_symeigwork(int32_t n) {
  const int64_t m = n < 1 ? 1 : n;
  return (1 + 6 * m + m * m) + (3 + 5 * m);
}

namespace {

const bool kAvx2 = sysenv_hasavx2();

// Four lanes of doubles (two SSE registers, or one AVX2 register in the AVX2
// copies): every lane rounds as a scalar would, so the sums below have the
// same bits in either copy.
typedef double lanes4 __attribute__((vector_size(32)));

// Four entries at p, unaligned, as an lvalue of lanes (a reference, so that
// no vector crosses a call boundary).
typedef double lanes4u __attribute__((vector_size(32), aligned(8), may_alias));

[[gnu::always_inline]] inline lanes4u &at4(double *p) { return *reinterpret_cast<lanes4u *>(p); }

[[gnu::always_inline]] inline const lanes4u &at4(const double *p) {
  return *reinterpret_cast<const lanes4u *>(p);
}

[[gnu::always_inline]] inline double sum4(const lanes4 &v) { return (v[0] + v[1]) + (v[2] + v[3]); }

// The dot product of a and b over len entries, in four interleaved sums.
[[gnu::always_inline]] inline double dot4(const double *a, const double *b, int64_t len) {
  lanes4 s = {0.0, 0.0, 0.0, 0.0};
  int64_t k = 0;
  for (; k + 4 <= len; k += 4) s += at4(a + k) * at4(b + k);
  for (int l = 0; k < len; ++k, ++l) s[l] += a[k] * b[k];
  return sum4(s);
}

// y += B(:, c0:c1) x for the symmetric B of order R whose lower triangle is
// stored (leading dimension ld), the stored columns [c0, c1) only: column j
// adds its dot product with x to y[j] and x[j] times itself below the
// diagonal to y[j+1:]. y[c0:] holds the piece's own sums; one pass over the
// columns, four at a time.
[[gnu::always_inline]] inline void symvcolsbody(int64_t R, const double *B, int64_t ld,
                                                const double *x, int64_t c0, int64_t c1,
                                                double *y) {
  int64_t j = c0;
  for (; j + 4 <= c1; j += 4) {
    const double *b0 = B + j * ld, *b1 = b0 + ld, *b2 = b1 + ld, *b3 = b2 + ld;
    const double x0 = x[j], x1 = x[j + 1], x2 = x[j + 2], x3 = x[j + 3];
    // The 4 x 4 diagonal block.
    double d0 = b0[j] * x0, d1 = b1[j + 1] * x1, d2 = b2[j + 2] * x2;
    const double d3 = b3[j + 3] * x3;
    d0 = ((d0 + b0[j + 1] * x1) + b0[j + 2] * x2) + b0[j + 3] * x3;
    d1 = (d1 + b1[j + 2] * x2) + b1[j + 3] * x3;
    d2 = d2 + b2[j + 3] * x3;
    y[j + 1] += b0[j + 1] * x0;
    y[j + 2] = (y[j + 2] + b0[j + 2] * x0) + b1[j + 2] * x1;
    y[j + 3] = ((y[j + 3] + b0[j + 3] * x0) + b1[j + 3] * x1) + b2[j + 3] * x2;
    lanes4 s0 = {0.0, 0.0, 0.0, 0.0}, s1 = s0, s2 = s0, s3 = s0;
    const lanes4 X0 = {x0, x0, x0, x0}, X1 = {x1, x1, x1, x1}, X2 = {x2, x2, x2, x2},
                 X3 = {x3, x3, x3, x3};
    int64_t k = j + 4;
    for (; k + 4 <= R; k += 4) {
      const lanes4 xv = at4(x + k), a0 = at4(b0 + k), a1 = at4(b1 + k), a2 = at4(b2 + k),
                   a3 = at4(b3 + k);
      s0 += a0 * xv;
      s1 += a1 * xv;
      s2 += a2 * xv;
      s3 += a3 * xv;
      at4(y + k) = (((at4(y + k) + a0 * X0) + a1 * X1) + a2 * X2) + a3 * X3;
    }
    for (int l = 0; k < R; ++k, ++l) {
      s0[l] += b0[k] * x[k];
      s1[l] += b1[k] * x[k];
      s2[l] += b2[k] * x[k];
      s3[l] += b3[k] * x[k];
      y[k] = (((y[k] + b0[k] * x0) + b1[k] * x1) + b2[k] * x2) + b3[k] * x3;
    }
    y[j] += d0 + sum4(s0);
    y[j + 1] += d1 + sum4(s1);
    y[j + 2] += d2 + sum4(s2);
    y[j + 3] += d3 + sum4(s3);
  }
  for (; j < c1; ++j) {
    const double *b0 = B + j * ld, x0 = x[j];
    const lanes4 X0 = {x0, x0, x0, x0};
    lanes4 s0 = {0.0, 0.0, 0.0, 0.0};
    int64_t k = j + 1;
    for (; k + 4 <= R; k += 4) {
      const lanes4 a0 = at4(b0 + k);
      s0 += a0 * at4(x + k);
      at4(y + k) = at4(y + k) + a0 * X0;
    }
    for (int l = 0; k < R; ++k, ++l) {
      s0[l] += b0[k] * x[k];
      y[k] += b0[k] * x0;
    }
    y[j] += b0[j] * x0 + sum4(s0);
  }
}

[[gnu::target("avx2")]] void symvcolsavx2(int64_t R, const double *B, int64_t ld,
                                          const double *x, int64_t c0, int64_t c1, double *y) {
  symvcolsbody(R, B, ld, x, c0, c1, y);
}

void symvcolsplain(int64_t R, const double *B, int64_t ld, const double *x, int64_t c0,
                   int64_t c1, double *y) {
  symvcolsbody(R, B, ld, x, c0, c1, y);
}

// q[l] = P(:, l)' v over rows [r0, r1) for l < m (P leading dimension ld).
[[gnu::always_inline]] inline void tdotsbody(int64_t m, const double *P, int64_t ld,
                                             const double *v, int64_t r0, int64_t r1,
                                             double *q) {
  for (int64_t l = 0; l < m; ++l) q[l] = dot4(P + r0 + l * ld, v + r0, r1 - r0);
}

[[gnu::target("avx2")]] void tdotsavx2(int64_t m, const double *P, int64_t ld, const double *v,
                                       int64_t r0, int64_t r1, double *q) {
  tdotsbody(m, P, ld, v, r0, r1, q);
}

void tdotsplain(int64_t m, const double *P, int64_t ld, const double *v, int64_t r0, int64_t r1,
                double *q) {
  tdotsbody(m, P, ld, v, r0, r1, q);
}

// t[r0:r1) -= P(r0:r1, :m) u, column by column in order (P leading
// dimension ld); every entry rounds as the scalar loop would.
[[gnu::always_inline]] inline void subcolsbody(int64_t m, const double *P, int64_t ld,
                                               const double *u, int64_t r0, int64_t r1,
                                               double *t) {
  for (int64_t l = 0; l < m; ++l) {
    const double *p = P + l * ld;
    const double c = u[l];
    for (int64_t k = r0; k < r1; ++k) t[k] -= p[k] * c;
  }
}

[[gnu::target("avx2")]] void subcolsavx2(int64_t m, const double *P, int64_t ld, const double *u,
                                         int64_t r0, int64_t r1, double *t) {
  subcolsbody(m, P, ld, u, r0, r1, t);
}

void subcolsplain(int64_t m, const double *P, int64_t ld, const double *u, int64_t r0, int64_t r1,
                  double *t) {
  subcolsbody(m, P, ld, u, r0, r1, t);
}

// The blocked reduction on a team, from order kTeamOrder with threads: the
// panels and block size of the back end's own, but each column's short
// steps split without a task launch. Per column of a panel the leader forms
// the reflector v; one step then forms the product of the trailing matrix
// with v, split by stored columns of equal area (each piece its own partial
// sums, added in piece order) with the panel's transposed products with v
// by rows; the next forms W's column by rows and applies the panel so far to
// the next column. After each panel one step for the trailing update, by
// stored columns. One piece per thread of the pool at most: callers pass
// the interior point's task slots, two per thread, and with two pieces a
// thread every column's two steps waited on the slowest of twice the pieces
// (at order 500 on eight threads the reduction then took as long as the
// back end's, 9 ms; with one per thread 6.6-7.0 ms inside the iterations on
// a loaded machine, 5.8 against 8.6 alone). The pieces depend on n and the
// thread count only, so the bits do too. On eight threads the team took a
// third off the reduction at order 800 and more at 1000 to 2000; at 400 it
// gained a tenth alone, and at 300 and below it lost.
const int32_t kTeamOrder = 400;
const int64_t kPartStride = 2 * kPanel + 8;

struct trdteam {
  int64_t n, ld;
  int32_t pieces;
  double *A, *d, *e, *tau, *W;
  double *ybuf;  // pieces x ystride: each piece's sums of the product
  int64_t ystride;
  double *part;  // pieces x kPartStride: u (kPanel), s (kPanel), v' y
  // The current panel (its first column i0) and its column i.
  int64_t i0, i;
  int64_t cut[COTTON_TEAMPIECES + 1];   // stored columns of the piece
  int64_t rows[COTTON_TEAMPIECES + 1];  // rows of the piece
  int64_t next;                         // first column left to the back end
};

// Stored columns of the lower triangle of order R in pieces of equal area,
// their bounds multiples of four.
void areacuts(int64_t R, int32_t pieces, int64_t *cut) {
  const double b = 2.0 * static_cast<double>(R) + 1.0, total = 0.5 * R * (R + 1.0);
  cut[0] = 0;
  for (int32_t p = 1; p < pieces; ++p) {
    const double target = total * p / pieces;
    const double c = 0.5 * (b - std::sqrt(std::max(0.0, b * b - 8.0 * target)));
    int64_t k = 4 * (static_cast<int64_t>(c + 2.0) / 4);
    cut[p] = std::min(R, std::max(cut[p - 1], k));
  }
  cut[pieces] = R;
}

void evencuts(int64_t R, int32_t pieces, int64_t *cut) {
  cut[0] = 0;
  for (int32_t p = 1; p < pieces; ++p)
    cut[p] = std::max(cut[p - 1], std::min(R, 4 * ((R * p / pieces + 2) / 4)));
  cut[pieces] = R;
}

// Step one of column i: the product with the trailing matrix, the
// transposed products, and v' y.
void trdproduct(int32_t p, void *user) {
  auto *t = static_cast<trdteam *>(user);
  const int64_t ld = t->ld, i = t->i, R = t->n - t->i0 - i - 1;
  double *Ap = t->A + t->i0 + t->i0 * ld, *Wp = t->W;
  const double *B = Ap + (i + 1) + (i + 1) * ld, *v = Ap + (i + 1) + i * ld;
  const int64_t c0 = t->cut[p], c1 = t->cut[p + 1];
  double *y = t->ybuf + p * t->ystride, *part = t->part + p * kPartStride;
  std::fill(y + c0, y + R, 0.0);
  (kAvx2 ? symvcolsavx2 : symvcolsplain)(R, B, ld, v, c0, c1, y);
  // v' y over the piece's part of y, a single column.
  (kAvx2 ? tdotsavx2 : tdotsplain)(1, y, 0, v, c0, R, part + 2 * kPanel);
  const int64_t r0 = t->rows[p], r1 = t->rows[p + 1];
  (kAvx2 ? tdotsavx2 : tdotsplain)(i, Wp + (i + 1), ld, v, r0, r1, part);
  (kAvx2 ? tdotsavx2 : tdotsplain)(i, Ap + (i + 1), ld, v, r0, r1, part + kPanel);
}

// Step two of column i: rows [r0, r1) of W's column i, then of the next
// column updated by the panel's columns so far. The first row of W's column,
// which every piece needs for the update, each piece forms for itself.
void trdcolumn(int32_t p, void *user) {
  auto *t = static_cast<trdteam *>(user);
  const int64_t ld = t->ld, i = t->i;
  double *Ap = t->A + t->i0 + t->i0 * ld, *Wp = t->W;
  const int32_t np = t->pieces;
  // u = W' v and s = A' v over the panel's columns so far, and v' y.
  double u[kPanel], s[kPanel], yv = 0.0;
  for (int64_t l = 0; l < i; ++l) u[l] = s[l] = 0.0;
  for (int32_t q = 0; q < np; ++q) {
    const double *part = t->part + q * kPartStride;
    for (int64_t l = 0; l < i; ++l) {
      u[l] += part[l];
      s[l] += part[kPanel + l];
    }
    yv += part[2 * kPanel];
  }
  double us = 0.0;
  for (int64_t l = 0; l < i; ++l) us += u[l] * s[l];
  // v' w = tau (v' y - 2 u's), so the correction of w along v needs no
  // further step: w = tau (y - A u - W s) - tau^2 (v' y - 2 u's) v / 2.
  const double tau = t->tau[t->i0 + i], alpha = -0.5 * tau * tau * (yv - 2.0 * us);
  const double *v = Ap + (i + 1) + i * ld;
  double *w = Wp + (i + 1) + i * ld;
  const double *Arows = Ap + (i + 1), *Wrows = Wp + (i + 1);
  const int64_t r0 = t->rows[p], r1 = t->rows[p + 1];
  for (int64_t k = r0; k < r1; ++k) {
    double sum = 0.0;
    for (int32_t q = 0; q < np && t->cut[q] <= k; ++q) sum += t->ybuf[q * t->ystride + k];
    w[k] = sum;
  }
  (kAvx2 ? subcolsavx2 : subcolsplain)(i, Arows, ld, u, r0, r1, w);
  (kAvx2 ? subcolsavx2 : subcolsplain)(i, Wrows, ld, s, r0, r1, w);
  for (int64_t k = r0; k < r1; ++k) w[k] = tau * w[k] + alpha * v[k];
  if (i + 1 >= kPanel) return;
  // The first row as the loops above form it.
  double w0 = 0.0;
  for (int32_t q = 0; q < np && t->cut[q] <= 0; ++q) w0 += t->ybuf[q * t->ystride];
  for (int64_t l = 0; l < i; ++l) w0 -= Arows[l * ld] * u[l];
  for (int64_t l = 0; l < i; ++l) w0 -= Wrows[l * ld] * s[l];
  w0 = tau * w0 + alpha * v[0];
  // A(i+1:, i+1) -= A(i+1:, :i+1) W(i+1, :i+1)' + W(i+1:, :i+1) A(i+1, :i+1)'.
  double wr[kPanel], ar[kPanel];
  for (int64_t l = 0; l < i; ++l) wr[l] = Wrows[l * ld];
  wr[i] = w0;
  for (int64_t l = 0; l <= i; ++l) ar[l] = Arows[l * ld];
  double *col = Ap + (i + 1) + (i + 1) * ld;
  (kAvx2 ? subcolsavx2 : subcolsplain)(i + 1, Arows, ld, wr, r0, r1, col);
  (kAvx2 ? subcolsavx2 : subcolsplain)(i + 1, Wrows, ld, ar, r0, r1, col);
}

// The trailing update A22 -= V W' + W V' on the piece's stored columns.
void trdtrailing(int32_t p, void *user) {
  auto *t = static_cast<trdteam *>(user);
  const int64_t ld = t->ld, r = t->n - t->i0 - kPanel;
  const int64_t c0 = t->cut[p], c1 = t->cut[p + 1], h = c1 - c0;
  if (h < 1) return;
  const auto I = [](int64_t v) { return static_cast<int32_t>(v); };
  double *Ap = t->A + t->i0 + t->i0 * ld;
  const double *V = Ap + kPanel, *W = t->W + kPanel;
  double *A22 = Ap + kPanel + kPanel * ld;
  cblas_dsyr2k(CblasColMajor, CblasLower, CblasNoTrans, I(h), kPanel, -1.0, V + c0, I(ld), W + c0,
               I(ld), 1.0, A22 + c0 + c0 * ld, I(ld));
  if (c1 < r) {
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, I(r - c1), I(h), kPanel, -1.0, V + c1,
                I(ld), W + c0, I(ld), 1.0, A22 + c1 + c0 * ld, I(ld));
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, I(r - c1), I(h), kPanel, -1.0, W + c1,
                I(ld), V + c0, I(ld), 1.0, A22 + c1 + c0 * ld, I(ld));
  }
}

void trdlead(cotton_team *team, void *user) {
  auto *t = static_cast<trdteam *>(user);
  const int64_t n = t->n, ld = t->ld;
  int64_t i0 = 0;
  for (; i0 < n - kCross; i0 += kPanel) {
    t->i0 = i0;
    double *Ap = t->A + i0 + i0 * ld;
    const int64_t np = n - i0;
    for (int64_t i = 0; i < kPanel; ++i) {
      // Column i has its panel's updates (the step before, or none).
      const int64_t R = np - i - 1;
      double *a = Ap + (i + 1) + i * ld;
      LAPACKE_dlarfg_work(static_cast<lapack_int>(R), a, a + 1, 1, t->tau + i0 + i);
      t->e[i0 + i] = *a;
      *a = 1.0;
      t->i = i;
      areacuts(R, t->pieces, t->cut);
      evencuts(R, t->pieces, t->rows);
      cotton_teamstep(team, t->pieces, trdproduct, t);
      cotton_teamstep(team, t->pieces, trdcolumn, t);
    }
    areacuts(np - kPanel, t->pieces, t->cut);
    cotton_teamstep(team, t->pieces, trdtrailing, t);
    for (int64_t j = i0; j < i0 + kPanel; ++j) {
      t->A[j + 1 + j * ld] = t->e[j];
      t->d[j] = t->A[j + j * ld];
    }
  }
  t->next = i0;
}

// Tridiagonal reduction of the lower triangle of A (order n): with threads
// from order kTeamOrder on the team above, the last columns and every
// column otherwise by the back end's own. x holds lx doubles, at least n
// kPanel plus the team's sums. Returns the info.
int32_t sytrd(cottont *pool, int32_t nt, int32_t n, double *A, double *d, double *e, double *tau,
              double *x, int64_t lx) {
  const int64_t ld = n;
  int64_t i = 0;
  const int32_t pieces = std::min({nt, pool ? cotton_getnumthreads(pool) : 1, COTTON_TEAMPIECES});
  const int64_t ystride = 8 * ((ld + 15) / 8);
  if (pool && cotton_getnumthreads(pool) > 1 && nt > 1 && n >= kTeamOrder &&
      ld * kPanel + pieces * (ystride + kPartStride) <= lx) {
    trdteam t{};
    t.n = n;
    t.ld = ld;
    t.pieces = pieces;
    t.A = A;
    t.d = d;
    t.e = e;
    t.tau = tau;
    t.W = x;
    t.ybuf = x + ld * kPanel;
    t.ystride = ystride;
    t.part = t.ybuf + pieces * ystride;
    cotton_teamrun(pool, nt, trdlead, &t);
    i = t.next;
  }
  return LAPACKE_dsytrd_work(LAPACK_COL_MAJOR, 'L', static_cast<lapack_int>(n - i), A + i + i * ld,
                             n, d + i, e + i, tau + i, x, static_cast<lapack_int>(lx));
}

// From this order on, with threads, the tridiagonal problem is torn in two
// halves solved side by side and merged by a rank-one update whose roots and
// vector products run on the pool. A torn half is torn again while it has
// threads left and at least kTearHalf rows: the serial solve of a half of a
// few hundred rows took as long as the rest of the merge. Without threads
// (one thread, or a half whose threads are spent) the same tear runs
// serially, a half again while it has at least kSerialTear rows: our roots
// and division loops took a fifth off the back end's solve at orders 500
// and 800.
const int32_t kTearOrder = 256, kTearHalf = 64, kSerialTear = 128;

int32_t tridiageig(mathenv *env, cottont *pool, int32_t nt, int32_t n, double *d, double *e,
                   double *Z, int64_t ldz, double *rw, lapack_int *iw, int32_t tearfrom);

struct halfrec {
  mathenv *env;
  cottont *pool;
  int32_t nt, n, m, info;
  double *d, *e, *Z;
  int64_t ldz;
  double *rw;
  lapack_int *iw;
  bool second;
};

// One half: its eigenpairs into its diagonal block of Z, after zeroing the
// off-diagonal block below (first half) or above (second half) it; a large
// half is torn again (on its share of the threads, or serially).
void halfbody(void *arg) {
  auto *h = static_cast<halfrec *>(arg);
  const int64_t n = h->n, m = h->m, lo = h->second ? m : 0, len = h->second ? n - m : m;
  for (int64_t j = lo; j < lo + len; ++j) {
    double *col = h->Z + j * h->ldz;
    if (h->second)
      std::fill(col, col + m, 0.0);
    else
      std::fill(col + m, col + n, 0.0);
  }
  h->info = tridiageig(h->env, h->pool, h->nt, static_cast<int32_t>(len), h->d + lo, h->e + lo,
                       h->Z + lo + lo * h->ldz, h->ldz, h->rw, h->iw, kTearHalf);
}

struct secularrec {
  int32_t k;
  const double *dlamda;
  double *w;
  double rho;
  double *d, *Q;
  int64_t ldq;
  const int32_t *indx, *leaders;
  int32_t nleaders;
  int32_t info;
};

// sum z_j^2 / delta_j and sum (z_j / delta_j)^2 over [j0, j1), delta_j =
// (d_j - org) - tau, in four interleaved partial sums.
[[gnu::always_inline]] inline void secularsums(int64_t j0, int64_t j1, const double *d,
                                               const double *z, double org, double tau,
                                               double *s, double *ds) {
  lanes4 a = {0.0, 0.0, 0.0, 0.0}, b = a;
  const lanes4 o = {org, org, org, org}, t4 = {tau, tau, tau, tau};
  int64_t j = j0;
  for (; j + 4 <= j1; j += 4) {
    lanes4 dv, zv;
    std::memcpy(&dv, d + j, sizeof dv);
    std::memcpy(&zv, z + j, sizeof zv);
    const lanes4 t = zv / ((dv - o) - t4);
    a += zv * t;
    b += t * t;
  }
  for (int l = 0; j < j1; ++j, ++l) {
    const double t = z[j] / ((d[j] - org) - tau);
    a[l] += z[j] * t;
    b[l] += t * t;
  }
  *s = (a[0] + a[1]) + (a[2] + a[3]);
  *ds = (b[0] + b[1]) + (b[2] + b[3]);
}

// Root i (0 <= i < k - 1, k >= 3) of the secular equation
// 1/rho + sum z_j^2 / (d_j - lambda) = 0 between the poles d_i < d_i+1
// (d ascending, rho > 0): the midpoint decides the nearer pole, the origin
// of tau = lambda - pole; the start is the root of the two-pole model with
// the far poles frozen at the midpoint, then steps of the rational model
// through the two nearest poles (Newton's step when that one points the
// wrong way), kept inside the bracket the signs of f have narrowed, until
// |f| is below its rounding bound. delta_j = (d_j - pole) - tau. Returns
// false when it has not converged (the caller then takes LAPACK's).
[[gnu::always_inline]] inline bool secularbody(int32_t k, int32_t i, const double *d,
                                               const double *z, double rho, double *delta,
                                               double *lam) {
  const double eps = 0.5 * std::numeric_limits<double>::epsilon(), rhoinv = 1.0 / rho;
  const double del = d[i + 1] - d[i], mid = 0.5 * del;
  double psi, dpsi, phi, dphi;
  secularsums(0, i + 1, d, z, d[i], mid, &psi, &dpsi);
  secularsums(i + 1, k, d, z, d[i], mid, &phi, &dphi);
  const double fmid = rhoinv + psi + phi;
  const double zi2 = z[i] * z[i], zj2 = z[i + 1] * z[i + 1];
  const double c = fmid + 2.0 * (zi2 - zj2) / del;
  const bool left = fmid >= 0.0;
  const double org = left ? d[i] : d[i + 1];
  double lo = left ? 0.0 : -mid, hi = left ? mid : 0.0, tau;
  if (left) {
    // c x^2 - A x + B = 0 with 0 < x.
    const double A = c * del + zi2 + zj2, B = zi2 * del;
    const double disc = std::sqrt(std::fabs(A * A - 4.0 * B * c));
    tau = A > 0.0 ? 2.0 * B / (A + disc) : (A - disc) / (2.0 * c);
  } else {
    // c x^2 + A x - B = 0 with x < 0.
    const double A = c * del - zi2 - zj2, B = zj2 * del;
    const double disc = std::sqrt(std::fabs(A * A + 4.0 * B * c));
    tau = A < 0.0 ? -2.0 * B / (disc - A) : (-A - disc) / (2.0 * c);
  }
  if (!(tau > lo && tau < hi)) tau = 0.5 * (lo + hi);
  const double weight = 8.0 + 0.25 * k;
  for (int32_t it = 0; it < 40; ++it) {
    secularsums(0, i + 1, d, z, org, tau, &psi, &dpsi);
    secularsums(i + 1, k, d, z, org, tau, &phi, &dphi);
    const double f = rhoinv + psi + phi;
    if (!std::isfinite(f)) return false;
    const double bound = weight * (phi - psi) + 2.0 * rhoinv + 3.0 * std::fabs(tau) * (dpsi + dphi);
    double next = tau;
    if (std::fabs(f) > eps * bound) {
      if (f < 0.0)
        lo = std::max(lo, tau);
      else
        hi = std::min(hi, tau);
      const double di = (d[i] - org) - tau, dj = (d[i + 1] - org) - tau;
      const double cc = f - di * dpsi - dj * dphi;
      const double a = (di + dj) * f - di * dj * (dpsi + dphi), b = di * dj * f;
      const double disc = std::sqrt(std::fabs(a * a - 4.0 * b * cc));
      double eta = cc == 0.0 ? (a != 0.0 ? b / a : -f / (dpsi + dphi))
                   : a <= 0.0 ? (a - disc) / (2.0 * cc)
                              : 2.0 * b / (a + disc);
      if (f * eta >= 0.0 || !std::isfinite(eta)) eta = -f / (dpsi + dphi);
      next = tau + eta;
      if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    }
    if (next == tau) {
      for (int32_t j = 0; j < k; ++j) delta[j] = (d[j] - org) - tau;
      *lam = org + tau;
      return true;
    }
    tau = next;
  }
  return false;
}

[[gnu::target("avx2")]] bool secularavx2(int32_t k, int32_t i, const double *d, const double *z,
                                         double rho, double *delta, double *lam) {
  return secularbody(k, i, d, z, rho, delta, lam);
}

bool secularplain(int32_t k, int32_t i, const double *d, const double *z, double rho,
                  double *delta, double *lam) {
  return secularbody(k, i, d, z, rho, delta, lam);
}

// Roots [j0, j1) of the secular equation: the values into d, the
// differences to the poles into the columns of Q. The roots between two
// poles are ours (the same bits in either copy); the last root, a problem
// of order 1 or 2, and a root ours did not settle are LAPACK's.
void rootsrange(int64_t j0, int64_t j1, void *user) {
  auto *r = static_cast<secularrec *>(user);
  for (int64_t j = j0; j < j1; ++j) {
    double *q = r->Q + j * r->ldq;
    const auto i = static_cast<int32_t>(j);
    if (r->k >= 3 && i < r->k - 1 && r->rho > 0.0 &&
        (kAvx2 ? secularavx2 : secularplain)(r->k, i, r->dlamda, r->w, r->rho, q, r->d + j))
      continue;
    const int32_t info = lapackload_dlaed4(r->k, i + 1, r->dlamda, r->w, q, r->rho, r->d + j);
    if (info != 0) __atomic_store_n(&r->info, info, __ATOMIC_RELAXED);
  }
}

// The two division loops of the merge, mostly divisions, as plain loops the
// compiler vectorizes; a copy for AVX2 where the processor has it. Every
// operation rounds exactly in either copy, so the bits do not depend on it.
// weights: entries [i0, i1) of the updated vector, each the product over
// the roots in their order (the differences to root j in column j of Q).
// quotients: q := w ./ q over k entries.
[[gnu::always_inline]] inline void weightsbody(int64_t k, int64_t i0, int64_t i1, const double *Q,
                                               int64_t ldq, const double *dl, double *w) {
  for (int64_t j = 0; j < k; ++j) {
    const double *q = Q + j * ldq;
    const double dj = dl[j];
    for (int64_t i = i0, e = std::min(i1, j); i < e; ++i) w[i] *= q[i] / (dl[i] - dj);
    for (int64_t i = std::max(i0, j + 1); i < i1; ++i) w[i] *= q[i] / (dl[i] - dj);
  }
}

[[gnu::always_inline]] inline void quotientsbody(int64_t k, const double *w, double *q) {
  for (int64_t i = 0; i < k; ++i) q[i] = w[i] / q[i];
}

[[gnu::target("avx2")]] void weightsavx2(int64_t k, int64_t i0, int64_t i1, const double *Q,
                                         int64_t ldq, const double *dl, double *w) {
  weightsbody(k, i0, i1, Q, ldq, dl, w);
}

void weightsplain(int64_t k, int64_t i0, int64_t i1, const double *Q, int64_t ldq,
                  const double *dl, double *w) {
  weightsbody(k, i0, i1, Q, ldq, dl, w);
}

[[gnu::target("avx2")]] void quotientsavx2(int64_t k, const double *w, double *q) {
  quotientsbody(k, w, q);
}

void quotientsplain(int64_t k, const double *w, double *q) { quotientsbody(k, w, q); }

// Entries [i0, i1) of the updated vector: each the product over the roots in
// their order, as the serial loop forms it.
void weightsrange(int64_t i0, int64_t i1, void *user) {
  auto *r = static_cast<secularrec *>(user);
  (kAvx2 ? weightsavx2 : weightsplain)(r->k, i0, i1, r->Q, r->ldq, r->dlamda, r->w);
}

// Columns [j0, j1): the eigenvectors of the rank-one problem, normalized and
// permuted by indx in place along the permutation's cycles.
void vectorsrange(int64_t j0, int64_t j1, void *user) {
  auto *r = static_cast<secularrec *>(user);
  const int32_t k = r->k;
  for (int64_t j = j0; j < j1; ++j) {
    double *q = r->Q + j * r->ldq;
    (kAvx2 ? quotientsavx2 : quotientsplain)(k, r->w, q);
    const double temp = cblas_dnrm2(k, q, 1);
    for (int32_t c = 0; c < r->nleaders; ++c) {
      const int32_t lead = r->leaders[c];
      const double t = q[lead];
      for (int32_t i = lead;;) {
        const int32_t next = r->indx[i] - 1;
        if (next == lead) {
          q[i] = t / temp;
          break;
        }
        q[i] = q[next] / temp;
        i = next;
      }
    }
  }
}

// One product of the merge, C := A S (A m x k, S k x n, column-major, C not
// read), S gathered from rows of the source's columns (src, leading
// dimension lds): in tiles of the columns on nt threads of the pool, each
// tile gathering its own columns of S and one call of the back end. A
// column of C may share the source's column: each column is read before it
// is written, within its tile. Two tiles a thread, taken as threads come
// free, with the gathers among them (on the caller alone before): at order
// 500 on eight threads of a loaded machine the top merge's two products
// took 2.1 ms through the parallel product's halving splits, under twice
// one thread's rate, and 1.6-2.0 ms in these tiles. Every entry of C is the
// back end's sum over k in its own order, whatever the tiles, so the bits
// are those of one call.
struct mergeproduct {
  int64_t m, n, k, lda, lds, ldc, width;
  const double *A, *src;
  double *S, *C;
};

void mergetiles(int64_t t0, int64_t t1, void *user) {
  const auto *g = static_cast<const mergeproduct *>(user);
  const auto I = [](int64_t v) { return static_cast<int32_t>(v); };
  for (int64_t t = t0; t < t1; ++t) {
    const int64_t c0 = t * g->width, c = std::min(g->width, g->n - c0);
    if (c < 1) continue;
    for (int64_t j = c0; j < c0 + c; ++j)
      std::copy(g->src + j * g->lds, g->src + j * g->lds + g->k, g->S + j * g->k);
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, I(g->m), I(c), I(g->k), 1.0, g->A,
                I(g->lda), g->S + c0 * g->k, I(g->k), 0.0, g->C + c0 * g->ldc, I(g->ldc));
  }
}

void mergeproducts(cottont *pool, int32_t nt, int64_t m, int64_t n, int64_t k, const double *A,
                   int64_t lda, const double *src, int64_t lds, double *S, double *C,
                   int64_t ldc) {
  if (n < 1) return;
  if (k == 0 || m < 1) {
    for (int64_t j = 0; j < n && m > 0; ++j) std::fill(C + j * ldc, C + j * ldc + m, 0.0);
    return;
  }
  mergeproduct g{m, n, k, lda, lds, ldc, n, A, src, S, C};
  // Tiles of at least 16 columns.
  if (pool && nt > 1 && m * n * k >= (int64_t{1} << 20))
    g.width = std::max<int64_t>(16, 8 * ((n + 16 * int64_t{nt} - 1) / (16 * int64_t{nt})));
  const int64_t tiles = (n + g.width - 1) / g.width;
  if (tiles < 2)
    mergetiles(0, 1, &g);
  else
    cotton_parallelrange_i64(pool, 0, tiles, 1, mathenvcpu_splitlevels(pool, nt) + 1, mergetiles,
                             &g);
}

// The merge of the halves' eigensystems (orders n1 and n - n1, in Q's
// diagonal blocks) after LAPACK's deflation left k of them: the secular
// roots, the updated vector, the rank-one problem's vectors and their
// products with the halves' vectors, as LAPACK's dlaed3 forms them.
// leaders and mark hold k integers each.
int32_t mergeroots(cottont *pool, int32_t nt, int32_t k, int32_t n, int32_t n1,
                   double *d, double *Q, int64_t ldq, double rho, double *dlamda, const double *q2,
                   const int32_t *indx, const int32_t *ctot, double *w, double *S,
                   int32_t *leaders, int32_t *mark) {
  const int32_t levels = mathenvcpu_splitlevels(pool, nt) + 1;
  // Differences of the poles as they round in storage.
  for (int32_t i = 0; i < k; ++i) {
    volatile double twice = dlamda[i] + dlamda[i];
    dlamda[i] = twice - dlamda[i];
  }
  secularrec rec{k, dlamda, w, rho, d, Q, ldq, indx, leaders, 0, 0};
  cotton_parallelrange_i64(pool, 0, k, 4, levels, rootsrange, &rec);
  if (rec.info != 0) return rec.info;
  if (k == 2) {
    for (int64_t j = 0; j < 2; ++j) {
      const double w0 = Q[j * ldq], w1 = Q[1 + j * ldq], v[2] = {w0, w1};
      Q[j * ldq] = v[indx[0] - 1];
      Q[1 + j * ldq] = v[indx[1] - 1];
    }
  } else if (k > 2) {
    std::copy(w, w + k, S);
    for (int64_t i = 0; i < k; ++i) w[i] = Q[i + i * ldq];
    cotton_parallelrange_i64(pool, 0, k, 16, levels, weightsrange, &rec);
    for (int32_t i = 0; i < k; ++i) w[i] = std::copysign(std::sqrt(-w[i]), S[i]);
    // The leaders (smallest index) of the cycles of indx.
    std::fill(mark, mark + k, 0);
    int32_t nl = 0;
    for (int32_t i = 0; i < k; ++i) {
      if (mark[i]) continue;
      leaders[nl++] = i;
      for (int32_t c = i; !mark[c]; c = indx[c] - 1) mark[c] = 1;
    }
    rec.nleaders = nl;
    cotton_parallelrange_i64(pool, 0, k, 4, levels, vectorsrange, &rec);
  }
  // The halves' vectors times the rank-one problem's.
  const int32_t n2 = n - n1, n12 = ctot[0] + ctot[1], n23 = ctot[1] + ctot[2];
  mergeproducts(pool, nt, n2, k, n23, q2 + static_cast<int64_t>(n1) * n12, n2, Q + ctot[0], ldq,
                S, Q + n1, ldq);
  mergeproducts(pool, nt, n1, k, n12, q2, n1, Q, ldq, S, Q, ldq);
  return 0;
}

// Eigenpairs of the symmetric tridiagonal matrix (diagonal d, off-diagonal
// e; values ascending into d, vectors into Z, leading dimension ldz) with
// rw holding 1 + 4n + n^2 doubles and iw 3 + 5n integers: LAPACK's divide
// and conquer, its top levels on the pool from order tearfrom on.
int32_t tridiageig(mathenv *env, cottont *pool, int32_t nt, int32_t n, double *d, double *e,
                   double *Z, int64_t ldz, double *rw, lapack_int *iw, int32_t tearfrom) {
  const int64_t N = n, lrw = 1 + 4 * N + N * N;
  double nrm = 0.0;
  const bool threads = pool && nt > 1;
  if (!threads) {
    pool = nullptr;
    nt = 1;
  }
  if (n >= tearfrom && (threads || n >= kSerialTear)) {
    // The largest magnitude; a NaN entry makes it NaN.
    for (int64_t i = 0; i < 2 * N - 1; ++i) {
      const double v = std::fabs(i < N ? d[i] : e[i - N]);
      if (!(v <= nrm)) nrm = v;
      if (std::isnan(v)) break;
    }
  }
  // Serial, or a matrix the scaling below cannot take (zero, or not finite).
  if (!(nrm > 0.0 && nrm <= std::numeric_limits<double>::max()))
    return LAPACKE_dstedc_work(LAPACK_COL_MAJOR, 'I', n, d, e, Z, static_cast<lapack_int>(ldz), rw,
                               static_cast<lapack_int>(lrw), iw, 3 + 5 * n);
  // Scaled to unit size, as LAPACK's driver scales it, then torn at the
  // middle: T = diag(T1, T2) + rho v v'.
  for (int64_t i = 0; i < N; ++i) d[i] /= nrm;
  for (int64_t i = 0; i + 1 < N; ++i) e[i] /= nrm;
  const int32_t m = n / 2, m2 = n - m;
  double rho = e[m - 1];
  d[m - 1] -= std::fabs(rho);
  d[m] -= std::fabs(rho);
  // The halves' workspaces side by side in rw; the second's integers after them.
  const int64_t l1 = 1 + 4 * int64_t{m} + int64_t{m} * m, l2 = 1 + 4 * int64_t{m2} + int64_t{m2} * m2;
  const int32_t half = std::max(1, nt / 2);
  halfrec h1{env, pool, half, n, m, 0, d, e, Z, ldz, rw, iw, false};
  halfrec h2{env,  pool, std::max(1, nt - half), n, m, 0, d, e, Z, ldz,
             rw + l1, reinterpret_cast<lapack_int *>(rw + l1 + l2), true};
  const cotton_invokefn fns[2] = {halfbody, halfbody};
  void *const args[2] = {&h1, &h2};
  cotton_invoke32(pool, 2, fns, args);
  if (h1.info != 0) return h1.info;
  if (h2.info != 0) return h2.info + m;
  // Each half is sorted: the permutation that sorts them separately is the
  // identity in each (Fortran indices, local to the half).
  int32_t *indxq = iw, *indx = indxq + n, *indxc = indx + n, *indxp = indxc + n,
          *coltyp = indxp + n;
  for (int32_t i = 0; i < m; ++i) indxq[i] = i + 1;
  for (int32_t i = 0; i < m2; ++i) indxq[m + i] = i + 1;
  // The updating vector: the last row of the first half's vectors and the
  // first row of the second's.
  double *z = rw, *dlamda = z + N, *wv = dlamda + N, *q2 = wv + N;
  for (int64_t i = 0; i < m; ++i) z[i] = Z[(m - 1) + i * ldz];
  for (int64_t i = m; i < N; ++i) z[i] = Z[m + i * ldz];
  int32_t k = 0;
  int32_t info = lapackload_dlaed2(&k, n, m, d, Z, static_cast<int32_t>(ldz), indxq, &rho, z,
                                   dlamda, wv, q2, indx, indxc, indxp, coltyp);
  if (info != 0) return info;
  if (k > 0) {
    double *S = q2 + (int64_t{coltyp[0]} + coltyp[1]) * m + (int64_t{coltyp[1]} + coltyp[2]) * m2;
    info = mergeroots(pool, nt, k, n, m, d, Z, ldz, rho, dlamda, q2, indxc, coltyp, wv, S,
                      indxp, indx);
    if (info != 0) return info;
    if (lapackload_dlamrg(k, n - k, d, 1, -1, indxq) != 0) return -1;
  } else {
    for (int32_t i = 0; i < n; ++i) indxq[i] = i + 1;
  }
  // Ascending order: value and vector i are those at indxq[i], moved along
  // the permutation's cycles with one column of room (z and dlamda are spent).
  int32_t *mark = indx;
  std::fill(mark, mark + n, 0);
  double *col = rw;
  for (int32_t i = 0; i < n; ++i) {
    if (mark[i]) continue;
    const double dt = d[i];
    std::copy(Z + i * ldz, Z + i * ldz + N, col);
    int32_t c = i;
    for (;;) {
      mark[c] = 1;
      const int32_t next = indxq[c] - 1;
      if (next == i) {
        d[c] = dt;
        std::copy(col, col + N, Z + c * ldz);
        break;
      }
      d[c] = d[next];
      std::copy(Z + next * ldz, Z + next * ldz + N, Z + c * ldz);
      c = next;
    }
  }
  for (int64_t i = 0; i < N; ++i) d[i] *= nrm;
  return 0;
}


// The back transformation Z := Q Z, Q = H(0) ... H(n-2) the reflectors of
// the reduction (reflector j in column j of A below its subdiagonal, tau[j]),
// applied by blocks of kBackBlock reflectors in the compact form
// I - V T V': V is padded in place to its explicit columns (the diagonal and
// upper triangle of A are spent), so each block is two products and a small
// triangular one. Level 3 throughout, unlike the back end's narrow blocks.
// Z's columns split into tiles, one per thread, each a serial sweep over the
// blocks: one fork and join for the factors T and one for the tiles. The
// tiles depend on n and nt, so the result is the same bit for bit at a
// fixed count. Returns false, doing nothing, when the workspace (space, ls
// doubles) is too small for the blocks' factors and the tiles' products.
// On one thread from order kBackSerial on, blocks of kBackSerialBlock
// reflectors, and of kBackWideBlock from order kBackWide: there the narrow
// blocks' products ran well below the rate of the wide ones; the sweep beat
// the back end's by a twentieth at orders 500 and 800 and by a tenth at
// 1600.
const int64_t kBackBlock = 32, kBackWide = 1024, kBackWideBlock = 64, kBackSerial = 256,
              kBackSerialBlock = 48;

struct backrec {
  int64_t n, nb, cols;
  double *A;
  const double *tau;
  double *T, *Z, *W;
};

// The factors T of blocks [b0, b1), each upper triangular of order nb
// (leading dimension nb), after padding the blocks' columns of A.
void backfactors(int64_t b0, int64_t b1, void *user) {
  auto *r = static_cast<backrec *>(user);
  const int64_t n = r->n, nb = r->nb;
  const auto I = [](int64_t v) { return static_cast<int32_t>(v); };
  for (int64_t b = b0; b < b1; ++b) {
    const int64_t j0 = b * nb, k = std::min(n - 1, j0 + nb) - j0, rows = n - 1 - j0;
    for (int64_t j = j0; j < j0 + k; ++j) {
      double *col = r->A + j * n;
      std::fill(col + j0 + 1, col + j + 1, 0.0);
      col[j + 1] = 1.0;
    }
    double *T = r->T + b * nb * nb;
    // V' V, then T(0:j, j) = -tau_j T(0:j, 0:j) (V' v_j)(0:j), T(j, j) = tau_j.
    cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, I(k), I(rows), 1.0, r->A + (j0 + 1) + j0 * n,
                I(n), 0.0, T, I(nb));
    for (int64_t j = 0; j < k; ++j) {
      const double t = r->tau[j0 + j];
      double *tj = T + j * nb;
      for (int64_t i = 0; i < j; ++i) {
        double sum = 0.0;
        for (int64_t l = i; l < j; ++l) sum += T[i + l * nb] * tj[l];
        tj[i] = -t * sum;
      }
      tj[j] = t;
    }
  }
}

// Tiles [t0, t1) of Z's columns: the blocks from the last to the first,
// Z(j0+1:, tile) -= V (T (V' Z(j0+1:, tile))).
void backtiles(int64_t t0, int64_t t1, void *user) {
  auto *r = static_cast<backrec *>(user);
  const int64_t n = r->n, nb = r->nb, blocks = (n - 2 + nb) / nb;
  const auto I = [](int64_t v) { return static_cast<int32_t>(v); };
  for (int64_t t = t0; t < t1; ++t) {
    const int64_t c0 = t * r->cols, c = std::min(r->cols, n - c0);
    if (c < 1) continue;
    double *W = r->W + t * nb * r->cols;
    for (int64_t b = blocks - 1; b >= 0; --b) {
      const int64_t j0 = b * nb, k = std::min(n - 1, j0 + nb) - j0, rows = n - 1 - j0;
      const double *V = r->A + (j0 + 1) + j0 * n;
      double *Zb = r->Z + (j0 + 1) + c0 * n;
      cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, I(k), I(c), I(rows), 1.0, V, I(n), Zb,
                  I(n), 0.0, W, I(k));
      cblas_dtrmm(CblasColMajor, CblasLeft, CblasUpper, CblasNoTrans, CblasNonUnit, I(k), I(c), 1.0,
                  r->T + b * nb * nb, I(nb), W, I(k));
      cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, I(rows), I(c), I(k), -1.0, V, I(n), W,
                  I(k), 1.0, Zb, I(n));
    }
  }
}

bool backtransform(cottont *pool, int32_t nt, int64_t n, double *A, const double *tau, double *Z,
                   double *space, int64_t ls) {
  if (n < 2) return true;
  const int64_t nb =
      std::min(nt >= 2 ? kBackBlock : n >= kBackWide ? kBackWideBlock : kBackSerialBlock, n - 1);
  const int64_t blocks = (n - 2 + nb) / nb;
  const int64_t cols = 8 * ((n + 8 * int64_t{nt} - 1) / (8 * int64_t{nt}));
  const int64_t tiles = (n + cols - 1) / cols;
  if (blocks * nb * nb + tiles * nb * cols > ls) return false;
  backrec rec{n, nb, cols, A, tau, space, Z, space + blocks * nb * nb};
  if (pool && nt > 1 && tiles > 1) {
    const int32_t levels = mathenvcpu_splitlevels(pool, nt) + 1;
    cotton_parallelrange_i64(pool, 0, blocks, 1, levels, backfactors, &rec);
    cotton_parallelrange_i64(pool, 0, tiles, 1, levels, backtiles, &rec);
  } else {
    backfactors(0, blocks, &rec);
    backtiles(0, tiles, &rec);
  }
  return true;
}

}  // namespace

int32_t eig_symeig(mathenv *env, int32_t n, double *A, double *w, double *Z, double *work,
                   cottont *pool, int32_t nt, double spread) {
  if (n < 1) return 0;
  const int64_t m = n;
  // e and tau, then the real workspace of the steps, then the integers.
  double *e = work, *tau = e + m, *rw = tau + m;
  const int64_t lrw = 1 + 4 * m + m * m;
  auto *iw = reinterpret_cast<lapack_int *>(rw + lrw);
  lapack_int info = sytrd(pool, nt, n, A, w, e, tau, rw, lrw);
  if (info == 0) info = tridiageig(env, pool, nt, n, w, e, Z, n, rw, iw, kTearOrder);
  if (info != 0) return static_cast<int32_t>(info);
  if (spread > 0.0 && !(w[0] > spread * w[n - 1])) return -1;
  // The back transformation Z := Q Z, in the spent workspace of the steps
  // above: by blocks of reflectors on the pool, and on one thread from order
  // kBackSerial on; else (as fast there), or when the order leaves too
  // little room, the back end's in one call.
  const bool sweep = (pool && nt > 1) || m >= kBackSerial;
  if (!(sweep && backtransform(pool, pool && nt > 1 ? nt : 1, m, A, tau, Z, rw, lrw)))
    return static_cast<int32_t>(LAPACKE_dormtr_work(LAPACK_COL_MAJOR, 'L', 'L', 'N', n, n, A, n,
                                                    tau, Z, n, rw, static_cast<lapack_int>(lrw)));
  return 0;
}

namespace {

// Smallest eigenvalue of the symmetric tridiagonal matrix (diagonal a,
// off-diagonal b, order k) by bisection on the Sturm counts.
double tridiagmin(int32_t k, const double *a, const double *b) {
  double lo = a[0], hi = a[0];
  for (int32_t i = 0; i < k; ++i) {
    const double r = (i > 0 ? std::fabs(b[i - 1]) : 0.0) + (i + 1 < k ? std::fabs(b[i]) : 0.0);
    lo = std::min(lo, a[i] - r);
    hi = std::max(hi, a[i] + r);
  }
  const double tiny = std::numeric_limits<double>::min() / std::numeric_limits<double>::epsilon();
  // Eigenvalues below x.
  auto below = [&](double x) {
    int32_t cnt = 0;
    double q = a[0] - x;
    for (int32_t i = 0;;) {
      if (q == 0.0) q = -tiny;
      if (q < 0.0) ++cnt;
      if (++i == k) break;
      q = a[i] - x - b[i - 1] * b[i - 1] / q;
    }
    return cnt;
  };
  for (int32_t it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    if (!(mid > lo && mid < hi)) break;
    if (below(mid) >= 1)
      hi = mid;
    else
      lo = mid;
    const double eps = std::numeric_limits<double>::epsilon();
    if (hi - lo <= 4.0 * eps * std::max(std::fabs(lo), std::fabs(hi))) break;
  }
  return hi;
}

}  // namespace

int32_t eig_symmin(mathenv *env, int32_t n, double *A, double *out, cottont *pool, int32_t nt) {
  if (!pool || cotton_getnumthreads(pool) < 2 || nt < 2 || n < kTeamOrder) return 0;
  const int64_t m = n, lx = m * kPanel + COTTON_TEAMPIECES * (8 * ((m + 15) / 8) + kPartStride);
  bufenv *buf = env->buf;
  auto *ws = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, buf, static_cast<size_t>(3 * m + lx) * sizeof(double)));
  if (!ws) return 0;
  double *d = ws, *e = d + m, *tau = e + m;
  const int32_t info = sytrd(pool, nt, n, A, d, e, tau, tau + m, lx);
  // Bisection squares the off-diagonal: entries too large for that, or not
  // finite, leave the matrix to the back end's driver, which scales it.
  bool fine = info == 0;
  for (int64_t i = 0; fine && i < m; ++i)
    fine = std::fabs(d[i]) <= 1e150 && (i + 1 == m || std::fabs(e[i]) <= 1e150);
  if (fine) *out = tridiagmin(n, d, e);
  bufenv_release(kSrc, __LINE__, buf, &ws);
  return fine ? 1 : -1;
}

namespace {

// With threads, from this order on, each Lanczos step runs on a team of up
// to kLanczosPieces threads: the product with the matrix by stored columns of
// equal area (each piece its own partial sums), and the Gram-Schmidt passes
// and the norm by rows, each piece its own partial dot products. Four steps
// per Lanczos step, the pieces' sums added in piece order, so the bits follow
// the team's size alone. A team of four took a fifth off a run at order 800
// (alone, on a loaded machine) and an eighth at 500; inside the interior
// point's step phase at 500 on eight threads, with both sides on teams of
// four, the phase went from 0.0045 to 0.0040 s per iteration.
const int32_t kLanczosTeamOrder = 400, kLanczosPieces = 8;

// Per piece: the step's vector (n), the product's sums (n), the two passes'
// dot products and their totals (kmax + 1 each), the sum of squares.
int64_t lanczosstride(int64_t n, int64_t kmax) { return 8 * ((2 * n + 4 * (kmax + 1) + 8) / 8); }

struct lanteam {
  int64_t n, lda, kmax, stride;
  int32_t pieces;
  const double *A;
  double *V, *w, *parts;
  int64_t j;   // the step
  double b;    // the norm that scales w into column j (j > 0)
  int64_t cut[kLanczosPieces + 1];   // stored columns of the piece
  int64_t rows[kLanczosPieces + 1];  // rows of the piece
};

// The offsets of a piece's parts.
inline double *lanx(const lanteam *t, int32_t p) { return t->parts + p * t->stride; }
inline double *lany(const lanteam *t, int32_t p) { return lanx(t, p) + t->n; }
inline double *lanh(const lanteam *t, int32_t p, int32_t pass) {
  return lany(t, p) + t->n + pass * (t->kmax + 1);
}
inline double *lantotal(const lanteam *t, int32_t p, int32_t pass) {
  return lanh(t, p, 2) + pass * (t->kmax + 1);
}
inline double *lansq(const lanteam *t, int32_t p) { return lanh(t, p, 4); }

// Step one: column j = w / b (the piece's rows into V, all of it into the
// piece's own copy), and the piece's columns of the product with it.
void lanproduct(int32_t p, void *user) {
  auto *t = static_cast<lanteam *>(user);
  const int64_t n = t->n, j = t->j;
  const double *x = t->V;
  if (j > 0) {
    double *xp = lanx(t, p), *vj = t->V + j * n;
    const double b = t->b;
    for (int64_t i = 0; i < n; ++i) xp[i] = t->w[i] / b;
    std::copy(xp + t->rows[p], xp + t->rows[p + 1], vj + t->rows[p]);
    x = xp;
  }
  const int64_t c0 = t->cut[p], c1 = t->cut[p + 1];
  double *y = lany(t, p);
  std::fill(y + c0, y + n, 0.0);
  (kAvx2 ? symvcolsavx2 : symvcolsplain)(n, t->A, t->lda, x, c0, c1, y);
}

// The totals of pass's dot products over the pieces, in piece order.
void lantotals(const lanteam *t, int32_t p, int32_t pass) {
  double *h = lantotal(t, p, pass);
  const int64_t m = t->j + 1;
  std::copy(lanh(t, 0, pass), lanh(t, 0, pass) + m, h);
  for (int32_t q = 1; q < t->pieces; ++q) {
    const double *hq = lanh(t, q, pass);
    for (int64_t l = 0; l < m; ++l) h[l] += hq[l];
  }
}

// Step two: the piece's rows of w from the pieces' sums, and their first
// pass's dot products with columns 0..j.
void lansum(int32_t p, void *user) {
  auto *t = static_cast<lanteam *>(user);
  const int64_t n = t->n, r0 = t->rows[p], r1 = t->rows[p + 1];
  for (int64_t k = r0; k < r1; ++k) {
    double sum = 0.0;
    for (int32_t q = 0; q < t->pieces && t->cut[q] <= k; ++q) sum += lany(t, q)[k];
    t->w[k] = sum;
  }
  (kAvx2 ? tdotsavx2 : tdotsplain)(t->j + 1, t->V, n, t->w, r0, r1, lanh(t, p, 0));
}

// Steps three and four: the piece's rows of w less the columns times the
// totals of pass 0 (1), then the dot products of pass 1 (the sum of squares).
void lanpass(int32_t p, lanteam *t, int32_t pass) {
  const int64_t n = t->n, r0 = t->rows[p], r1 = t->rows[p + 1];
  lantotals(t, p, pass);
  (kAvx2 ? subcolsavx2 : subcolsplain)(t->j + 1, t->V, n, lantotal(t, p, pass), r0, r1, t->w);
  if (pass == 0)
    (kAvx2 ? tdotsavx2 : tdotsplain)(t->j + 1, t->V, n, t->w, r0, r1, lanh(t, p, 1));
  else
    (kAvx2 ? tdotsavx2 : tdotsplain)(1, t->w, 0, t->w, r0, r1, lansq(t, p));
}

void lanfirst(int32_t p, void *user) { lanpass(p, static_cast<lanteam *>(user), 0); }
void lansecond(int32_t p, void *user) { lanpass(p, static_cast<lanteam *>(user), 1); }

}  // namespace

int64_t eig_lanczosminwork(int32_t n, int32_t kmax) {
  const int64_t m = n < 1 ? 1 : n, k = kmax < 1 ? 1 : kmax;
  const int64_t team = n >= kLanczosTeamOrder ? kLanczosPieces * lanczosstride(m, k) : 0;
  return (k + 2) * m + 3 * k + 2 + team;
}

int32_t eig_lanczosmin(mathenv *env, int32_t n, const double *A, int32_t lda, int32_t kmax,
                       double *theta, double *work, cottont *pool, int32_t nt) {
  if (n < 1) {
    *theta = 0.0;
    return 1;
  }
  const int32_t kgiven = kmax;
  kmax = std::max(1, std::min(kmax, n));
  const int64_t m = n;
  double *V = work, *w = V + static_cast<int64_t>(kmax) * m, *h = w + m;
  double *al = h + kmax + 1, *be = al + kmax + 1;
  // The team's parts follow the workspace for kgiven steps.
  const int64_t kw = std::max(1, kgiven);
  double *parts = work + (kw + 2) * m + 3 * kw + 2;
  const bool team = pool && nt > 1 && cotton_getnumthreads(pool) > 1 && n >= kLanczosTeamOrder;
  // A fixed start with no structure that the data could be orthogonal to.
  uint64_t seed = 0x9e3779b97f4a7c15ULL;
  double nrm = 0.0;
  for (int64_t i = 0; i < m; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    V[i] = 0.5 + static_cast<double>(seed >> 11) * (1.0 / 9007199254740992.0);
    nrm += V[i] * V[i];
  }
  nrm = std::sqrt(nrm);
  for (int64_t i = 0; i < m; ++i) V[i] /= nrm;
  struct run {
    mathenv *env;
    int32_t n, kmax, lda;
    const double *A;
    double *V, *w, *h, *al, *be, *theta;
    lanteam *t;  // null: the steps on the caller
    int32_t settled;
  };
  lanteam lt{};
  if (team) {
    lt.n = m;
    lt.lda = lda;
    lt.kmax = kmax;
    lt.stride = lanczosstride(m, kw);
    lt.pieces = std::min({nt, kLanczosPieces, cotton_getnumthreads(pool)});
    lt.A = A;
    lt.V = V;
    lt.w = w;
    lt.parts = parts;
    areacuts(m, lt.pieces, lt.cut);
    evencuts(m, lt.pieces, lt.rows);
  }
  run r{env, n, kmax, lda, A, V, w, h, al, be, theta, team ? &lt : nullptr, 0};
  const auto lead = [](cotton_team *tm, void *user) {
    auto *r = static_cast<run *>(user);
    const int32_t n = r->n, kmax = r->kmax;
    const int64_t m = n;
    double *V = r->V, *w = r->w, *h = r->h, *al = r->al, *be = r->be;
    lanteam *t = r->t;
    double last = std::numeric_limits<double>::infinity();
    int32_t lastat = 0;
    for (int32_t j = 0; j < kmax; ++j) {
      double b;
      if (t) {
        t->j = j;
        cotton_teamstep(tm, t->pieces, lanproduct, t);
        cotton_teamstep(tm, t->pieces, lansum, t);
        cotton_teamstep(tm, t->pieces, lanfirst, t);
        cotton_teamstep(tm, t->pieces, lansecond, t);
        al[j] = (0.0 + lantotal(t, 0, 0)[j]) + lantotal(t, 0, 1)[j];
        double sq = 0.0;
        for (int32_t q = 0; q < t->pieces; ++q) sq += lansq(t, q)[0];
        // A sum of squares out of range takes the scaled norm.
        b = sq > 1e-280 && sq < 1e280 ? std::sqrt(sq) : cblas_dnrm2(n, w, 1);
      } else {
        double *v = V + j * m;
        r->env->ops.symv(n, 1.0, r->A, r->lda, v, 1, 0.0, w, 1);
        // Twice against every vector so far (classical Gram-Schmidt); the
        // coefficients on v are the diagonal of the tridiagonal matrix.
        al[j] = 0.0;
        for (int32_t pass = 0; pass < 2; ++pass) {
          cblas_dgemv(CblasColMajor, CblasTrans, n, j + 1, 1.0, V, n, w, 1, 0.0, h, 1);
          cblas_dgemv(CblasColMajor, CblasNoTrans, n, j + 1, -1.0, V, n, h, 1, 1.0, w, 1);
          al[j] += h[j];
        }
        b = cblas_dnrm2(n, w, 1);
      }
      const double scale = std::fabs(al[j]) + (j > 0 ? be[j - 1] : 0.0);
      const bool invariant = !(b > 1e-13 * scale);
      if (invariant || j + 1 == kmax || (j + 1) % 5 == 0) {
        const double th = tridiagmin(j + 1, al, be);
        *r->theta = th;
        if (invariant || j + 1 == n ||
            (lastat > 0 && last - th <= 1e-11 * std::max(std::fabs(th), 1.0))) {
          r->settled = 1;
          return;
        }
        last = th;
        lastat = j + 1;
      }
      if (j + 1 == kmax) break;
      be[j] = b;
      if (t) {
        t->b = b;  // the team's next step scales w into column j + 1
      } else {
        double *vn = V + (j + 1) * m;
        for (int64_t i = 0; i < m; ++i) vn[i] = w[i] / b;
      }
    }
  };
  if (team)
    cotton_teamrun(pool, lt.pieces, lead, &r);
  else
    lead(nullptr, &r);
  return r.settled;
}
