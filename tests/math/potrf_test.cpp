#include "math/potrf.h"

#include <vector>

#include "mathtest.h"

namespace potrf_test {

using PotrfTest = mathtest::KernelTest;

// max |L L^T - A| over the lower triangle (lower) or |U^T U - A| over the upper.
double residual(const std::vector<double> &F, const std::vector<double> &A, int32_t n, int32_t ld,
                bool lower) {
  double d = 0.0;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j <= i; ++j) {
      double s = 0.0;
      for (int64_t p = 0; p <= j; ++p)
        s += lower ? F[i + p * ld] * F[j + p * ld] : F[p + i * ld] * F[p + j * ld];
      const double a = lower ? A[i + j * ld] : A[j + i * ld];
      d = std::fmax(d, std::fabs(s - a));
    }
  return d;
}

TEST_F(PotrfTest, SerialAndParallelFactorsReproduceTheMatrix) {
  for (const int32_t n : {0, 1, 5, 33, 150, 301}) {
    for (const int32_t uplo : {MATHENV_LOWER, MATHENV_UPPER}) {
      const int32_t ld = n + 3;
      const auto A = mathtest::spdmat(n, ld, 31);
      auto S = A;
      int32_t status = 0;
      env->ops.potrf(env, uplo, n, S.data(), ld, &status);
      EXPECT_EQ(status, 0);
      EXPECT_LT(residual(S, A, n, ld, uplo == MATHENV_LOWER), 1e-10) << n;
      if (uplo != MATHENV_LOWER) continue;  // the parallel factor is lower only
      std::vector<double> onethread;
      for (const int32_t threads : {1, 2, 3, 4}) {
        auto P = A;
        // One thread needs no pool.
        env->ops.ppotrf(env, threads == 1 ? nullptr : pool, threads, uplo, n, P.data(), ld,
                        &status);
        EXPECT_EQ(status, 0);
        EXPECT_LT(mathtest::maxdiff(P, S), 1e-11) << n << " t" << threads;
        // The same bits at every thread count.
        if (threads == 1) onethread = P;
        EXPECT_EQ(P, onethread) << n << " t" << threads;
      }
    }
  }
  EXPECT_EQ(potrf_split(8, 33), 16);
  EXPECT_EQ(potrf_split(8, 32), 0);
  EXPECT_EQ(potrf_split(8, 500), 248);
}

TEST_F(PotrfTest, FailuresReachTheStatusWord) {
  // Indefinite: the serial and the parallel factorization both report 3.
  const int32_t n = 40;
  auto A = mathtest::spdmat(n, n, 32);
  A[3 + 3 * n] = -5.0;  // inside the leading block of the parallel split
  auto P = A;
  int32_t status = 0;
  env->ops.potrf(env, MATHENV_LOWER, n, A.data(), n, &status);
  EXPECT_EQ(status, MATHENV_ERR_NOTPD);
  status = 0;
  const auto before = P;
  env->ops.ppotrf(env, pool, 4, MATHENV_LOWER, n, P.data(), n, &status);
  EXPECT_EQ(status, MATHENV_ERR_NOTPD);
  // Neither the solve nor the update ran on the trailing part.
  for (int64_t i = 16; i < n; ++i) EXPECT_EQ(P[i + 17 * n], before[i + 17 * n]);

  // A pivot that fails deep in the parallel factorization's second half, at
  // every thread count.
  const int32_t m = 200;
  const auto D = mathtest::spdmat(m, m, 33);
  for (const int32_t threads : {1, 4}) {
    auto Q = D;
    Q[150 + 150 * m] = -5.0;
    status = 0;
    env->ops.ppotrf(env, threads == 1 ? nullptr : pool, threads, MATHENV_LOWER, m, Q.data(), m,
                    &status);
    EXPECT_EQ(status, MATHENV_ERR_NOTPD) << threads;
  }

  // A leading dimension below the order is an argument error; the first failure stays.
  double B[4] = {4, 0, 0, 4};
  status = 0;
  env->ops.potrf(env, MATHENV_LOWER, 2, B, 1, &status);
  EXPECT_EQ(status, MATHENV_ERR_ARG);
  auto C = before;
  env->ops.potrf(env, MATHENV_LOWER, n, C.data(), n, &status);
  EXPECT_EQ(status, MATHENV_ERR_ARG);
}

}  // namespace potrf_test
