// Plain C++ forms of the BLAS and LAPACK routines the dense wrappers use, for
// calls small enough that opening the BLAS library (several milliseconds of
// process time) would cost more than the work: a process whose dense work is
// all small never opens it. The wrappers decide with the *fits predicates.
//
// Every entry is computed in a fixed order that depends on the routine's
// arguments alone: sums run over their index in four interleaved partial sums
// added pairwise, and updates apply their terms in index order. An entry of a
// result thus does not depend on how many other lines or columns the call
// holds, so pieces cut by any thread split round as the whole call would.
//
// Option codes and storage orders are the table's (MATHENV_*). Semantics are
// those of BLAS: b = 0 writes the result without reading it.
#ifndef KOVRA_MATH_SMALLBLAS_H
#define KOVRA_MATH_SMALLBLAS_H

#include <cstdint>

#include "math/mathenv.h"

// Size bounds of the plain forms, in multiply-adds or in the length of the
// summed index. The product bound is at most the size up to which the
// parallel product never cuts a call (pgemm), so that the choice never
// follows the thread count.
constexpr int64_t kSmallblasGemm = 32768;
constexpr int64_t kSmallblasSyrk = 32768;
constexpr int64_t kSmallblasTrsm = 32768;
constexpr int32_t kSmallblasLevel2 = 256;
constexpr int32_t kSmallblasPotrf = 64;

// Products of three dimensions, each first bounded so that none overflows.
inline bool smallblas_gemmfits(int32_t m, int32_t n, int32_t k) {
  return m <= kSmallblasGemm && n <= kSmallblasGemm && k <= kSmallblasGemm &&
         int64_t{m} * n * k <= kSmallblasGemm;
}
inline bool smallblas_syrkfits(int32_t n, int32_t k) {
  return n <= kSmallblasSyrk && k <= 2 * kSmallblasSyrk &&
         int64_t{n} * n * k <= 2 * kSmallblasSyrk;
}
// side: MATHENV_LEFT (A of order m) or MATHENV_RIGHT (order n).
inline bool smallblas_trsmfits(int32_t side, int32_t m, int32_t n) {
  const int64_t order = side == MATHENV_RIGHT ? n : m;
  return m <= 2 * kSmallblasTrsm && n <= 2 * kSmallblasTrsm &&
         int64_t{m} * n * order <= 2 * kSmallblasTrsm;
}
// By the length summed for each entry of y (n for op(A) = A, m for A^T, in
// either storage order) alone: the parallel product cuts the other dimension.
inline bool smallblas_gemvfits(int32_t trans, int32_t m, int32_t n) {
  return (trans == MATHENV_TRANS ? m : n) <= kSmallblasLevel2;
}
inline bool smallblas_level2fits(int32_t n) { return n <= kSmallblasLevel2; }
inline bool smallblas_potrffits(int32_t n) { return n <= kSmallblasPotrf; }

double smallblas_dot(int32_t n, const double *x, int32_t incx, const double *y, int32_t incy);
void smallblas_axpy(int32_t n, double a, const double *x, int32_t incx, double *y, int32_t incy);

void smallblas_gemv(int32_t order, int32_t trans, int32_t m, int32_t n, double a,
                    const double *A, int32_t lda, const double *x, int32_t incx, double b,
                    double *y, int32_t incy);
void smallblas_trsv(int32_t order, int32_t uplo, int32_t trans, int32_t diag, int32_t n,
                    const double *A, int32_t lda, double *x, int32_t incx);
void smallblas_syr(int32_t order, int32_t uplo, int32_t n, double a, const double *x,
                   int32_t incx, double *A, int32_t lda);

void smallblas_gemm(int32_t order, int32_t transa, int32_t transb, int32_t m, int32_t n,
                    int32_t k, double a, const double *A, int32_t lda, const double *B,
                    int32_t ldb, double b, double *C, int32_t ldc);
void smallblas_syrk(int32_t order, int32_t uplo, int32_t trans, int32_t n, int32_t k, double a,
                    const double *A, int32_t lda, double b, double *C, int32_t ldc);
void smallblas_trsm(int32_t order, int32_t side, int32_t uplo, int32_t trans, int32_t diag,
                    int32_t m, int32_t n, double a, const double *A, int32_t lda, double *B,
                    int32_t ldb);

// Cholesky factor of the column-major triangle in place, as LAPACK's dpotrf:
// 0, or j + 1 when the leading minor of order j + 1 is not positive definite
// (columns 0..j-1 then hold their factor and A(j, j) the failed pivot).
int32_t smallblas_potrf(int32_t uplo, int32_t n, double *A, int32_t lda);

#endif  // KOVRA_MATH_SMALLBLAS_H
