#include "math/potrf.h"

#include <cstring>
#include <limits>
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

// The tiled factor on teams of 1, 2, 4 and 7 threads, and with more pieces
// than members (16 on the pool of 4): the same bits everywhere, the back
// end's factor to rounding, and nothing read or written outside the lower
// triangle (NaN above it and in the rows past the order stay as they are).
TEST_F(PotrfTest, TiledFactorIsTheSameOnEveryTeam) {
  cottont *seven = cotton_create(sys, 7);
  ASSERT_NE(seven, nullptr);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 4 whole tiles; a short last tile; tiles of 96 with a short last one.
  for (const int32_t n : {256, 300, 700}) {
    ASSERT_GT(potrf_tile(n), 0) << n;
    const int32_t ld = n + 5;
    auto A = mathtest::spdmat(n, ld, 41);
    for (int64_t j = 0; j < n; ++j) {
      for (int64_t i = 0; i < j; ++i) A[i + j * ld] = nan;
      for (int64_t i = n; i < ld; ++i) A[i + j * ld] = nan;
    }
    auto S = A;
    int32_t status = 0;
    env->ops.potrf(env, MATHENV_LOWER, n, S.data(), ld, &status);
    ASSERT_EQ(status, 0);
    std::vector<double> first;
    const struct {
      cottont *pool;
      int32_t threads;
    } teams[] = {{nullptr, 1}, {pool, 2}, {pool, 4}, {seven, 7}, {pool, 16}, {seven, 0}};
    for (const auto &team : teams) {
      auto P = A;
      env->ops.ppotrf(env, team.pool, team.threads, MATHENV_LOWER, n, P.data(), ld, &status);
      EXPECT_EQ(status, 0);
      if (first.empty()) {
        first = P;
        double d = 0.0;
        for (int64_t j = 0; j < n; ++j) {
          for (int64_t i = j; i < n; ++i) d = std::fmax(d, std::fabs(P[i + j * ld] - S[i + j * ld]));
          for (int64_t i = 0; i < j; ++i) EXPECT_TRUE(std::isnan(P[i + j * ld])) << i << " " << j;
          for (int64_t i = n; i < ld; ++i) EXPECT_TRUE(std::isnan(P[i + j * ld])) << i << " " << j;
        }
        EXPECT_LT(d, 1e-12) << n;
        if (n == 300) {
          // Against the matrix itself, on the lower triangle.
          auto F = P, B = A;
          for (int64_t j = 0; j < n; ++j)
            for (int64_t i = 0; i < j; ++i) F[i + j * ld] = B[i + j * ld] = 0.0;
          EXPECT_LT(residual(F, B, n, ld, true), 1e-10);
        }
      } else {
        // NaN compares unequal: compare the bits.
        EXPECT_EQ(std::memcmp(P.data(), first.data(), P.size() * sizeof(double)), 0)
            << n << " t" << team.threads;
      }
    }
  }
  cotton_destroy(&seven);
}

// A pivot that is not positive reports failure from the first tile (and
// then nothing beyond the first tile column is touched) and from the last,
// on every team; a failure already in the status word stays.
TEST_F(PotrfTest, TiledFactorReportsAMatrixThatIsNotPositiveDefinite) {
  const int32_t n = 300, nb = potrf_tile(n);
  const auto A = mathtest::spdmat(n, n, 42);
  for (const int32_t at : {3, 290}) {
    for (const int32_t threads : {1, 4, 16}) {
      auto P = A;
      P[at + int64_t{at} * n] = -5.0;
      int32_t status = 0;
      env->ops.ppotrf(env, threads == 1 ? nullptr : pool, threads, MATHENV_LOWER, n, P.data(), n,
                      &status);
      EXPECT_EQ(status, MATHENV_ERR_NOTPD) << at << " t" << threads;
      if (at >= nb) continue;
      for (int64_t j = nb; j < n; ++j)
        for (int64_t i = j; i < n; ++i) ASSERT_EQ(P[i + j * n], A[i + j * n]) << i << " " << j;
    }
  }
  auto P = A;
  P[290 + 290 * n] = -5.0;
  int32_t status = MATHENV_ERR_SPACE;
  env->ops.ppotrf(env, pool, 4, MATHENV_LOWER, n, P.data(), n, &status);
  EXPECT_EQ(status, MATHENV_ERR_SPACE);
}

}  // namespace potrf_test
