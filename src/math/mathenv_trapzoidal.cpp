/*
 * Both kernels update a lower trapezoid in place: row i contributes min(i + 1, width) entries, so
 * nothing above the diagonal is read or written. Each first reads the status word through the
 * table and leaves its target unchanged if a failure is already recorded.
 */
#include "math/mathenv_trapzoidal.h"

#include <cblas.h>

#include "cpub/sysenv.h"
#include "math/mathenv.h"

static const char *const kSrc = "src/math/mathenv_trapzoidal";

void mathenv_trapzoidal_trapadd(mathenv *env, int32_t m, int32_t n, int32_t orderA,
                                int32_t orderB, double a, const double *A, int32_t lda,
                                double *B, int32_t ldb, int32_t *status) {
  if (env->ops.atomicget(env, status) != 0) return;
  sysenv *sys = env->sys;
  if (orderA == MATHENV_ROWMAJOR && orderB == MATHENV_ROWMAJOR) {
    sysenv_assert(sys, kSrc, __LINE__, lda >= n);
    sysenv_assert(sys, kSrc, __LINE__, ldb >= n);
    const int32_t top = n < m ? n : m;
    // With m = 5 and n = 3, rows 0 to 2 add 1, 2 and 3 entries here; rows 3 and 4 are full and go
    // to geaxpy.
    for (int64_t i = 0; i < top; ++i)
      cblas_daxpy(static_cast<int32_t>(i + 1), a, A + i * lda, 1, B + i * ldb, 1);
    if (m > n)
      env->ops.geaxpy(env, MATHENV_ROWMAJOR, MATHENV_NOTRANS, m - n, n, a,
                      A + static_cast<int64_t>(n) * lda, lda, B + static_cast<int64_t>(n) * ldb,
                      ldb);
    return;
  }
  sysenv_assert(sys, kSrc, __LINE__, orderA == MATHENV_COLMAJOR && orderB == MATHENV_ROWMAJOR);
  sysenv_assert(sys, kSrc, __LINE__, lda >= m);
  sysenv_assert(sys, kSrc, __LINE__, ldb >= n);
  sysenv_assert(sys, kSrc, __LINE__, a == 1.0);
  // The two index formulas address the same entry (i, j) in different storage orders. The factor a
  // is not applied, hence the assertion that it is 1.
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = j; i < m; ++i) B[i * ldb + j] += A[i + j * lda];
}

void mathenv_trapzoidal_scattersub(mathenv *env, int32_t n, int32_t k, int32_t orderS, double a,
                                   int32_t orderT, const int32_t *idx, const double *S,
                                   int32_t lds, double *T, int32_t ldt, int32_t *status) {
  if (env->ops.atomicget(env, status) != 0) return;
  sysenv *sys = env->sys;
  sysenv_assert(sys, kSrc, __LINE__, n >= 1 && k >= 1);
  if (orderS != MATHENV_ROWMAJOR && orderT != MATHENV_ROWMAJOR) return;
  if (k == 1) {
    sysenv_assert(sys, kSrc, __LINE__, a == -1.0);
  } else {
    sysenv_assert(sys, kSrc, __LINE__, a != 1.0);
    if (a != -1.0) return;
  }
  // Needs strictly ascending idx, since only the end points are compared: 4, 5, 6 passes (6 == 4 +
  // 2), while 4, 6, 7 takes the indexed loop.
  if (idx[k - 1] == idx[0] + k - 1) {
    // The target columns of every row are contiguous.
    for (int64_t i = 0; i < n; ++i) {
      const int64_t len = i < k ? i + 1 : k;
      double *t = T + static_cast<int64_t>(idx[i]) * ldt + idx[0];
      const double *s = S + i * lds;
      for (int64_t j = 0; j < len; ++j) t[j] -= s[j];
    }
    return;
  }
  for (int64_t i = 0; i < n; ++i) {
    const int64_t len = i < k ? i + 1 : k;
    // idx also selects the target rows, so it must hold max(n, k) entries.
    double *t = T + static_cast<int64_t>(idx[i]) * ldt;
    const double *s = S + i * lds;
    for (int64_t j = 0; j < len; ++j) t[idx[j]] -= s[j];
  }
}
