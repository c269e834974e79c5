/*
 * Checks the dense linear algebra calls of the public interface: which argument error is reported
 * first, what small hand-computed products and factorizations give, and whether the two eigenvalue
 * calls agree. Matrices are stored by column, so entry (i, j) of a matrix with m rows is at i + j
 * * m. Each test uses the environment made in SetUp, except where a null environment is passed to
 * reach the default one. That default is shared beyond a single test, so the test that deletes it
 * has to make it again before it ends.
 */
#include <gtest/gtest.h>
#include <kovra.h>

#include "api/kovraenv.h"

#include <algorithm>
#include <vector>

namespace kovralau_test {

class KovralauTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK); }
  void TearDown() override { KVR_deleteenv(&env); }
  kvrenv_t env = nullptr;
};

TEST_F(KovralauTest, ArgumentChecksInTheirOrder) {
  double a[4] = {1, 2, 3, 4}, c[4] = {0, 0, 0, 0};
  // The calls run while the table is being filled, so all results are in place before the loop
  // compares them. Where several arguments are bad, the first in the checking order wins: gemm
  // with m, n and k all -1 reports m.
  const struct {
    KVRrescode_enum got, want;
  } cases[] = {
      {KVR_gemm(env, 2, 0, -1, 1, 1, 1.0, a, a, 0.0, c), KVR_RES_ERR_LAU_ARG_TRANSA},
      {KVR_gemm(env, 0, 5, 1, 1, 1, 1.0, a, a, 0.0, c), KVR_RES_ERR_LAU_ARG_TRANSB},
      {KVR_gemm(env, 0, -1, 1, 1, 1, 1.0, a, a, 0.0, c), KVR_RES_ERR_LAU_ARG_TRANSB},
      {KVR_gemm(env, 0, 0, -1, -1, -1, 1.0, a, a, 0.0, c), KVR_RES_ERR_LAU_ARG_M},
      {KVR_gemm(env, 0, 0, 1, -1, -1, 1.0, a, a, 0.0, c), KVR_RES_ERR_LAU_ARG_N},
      {KVR_gemm(env, 1, 1, 1, 1, -1, 1.0, a, a, 0.0, c), KVR_RES_ERR_LAU_ARG_K},
      {KVR_gemv(env, -1, 1, 1, 1.0, a, a, 0.0, c), KVR_RES_ERR_LAU_ARG_TRANSA},
      {KVR_gemv(env, 0, -1, 1, 1.0, a, a, 0.0, c), KVR_RES_ERR_LAU_ARG_M},
      {KVR_gemv(env, 1, 1, -1, 1.0, a, a, 0.0, c), KVR_RES_ERR_LAU_ARG_N},
      {KVR_syrk(env, 2, 0, 1, 1, 1.0, a, 0.0, c), KVR_RES_ERR_LAU_ARG_UPLO},
      {KVR_syrk(env, 0, 7, 1, 1, 1.0, a, 0.0, c), KVR_RES_ERR_LAU_ARG_TRANS},
      {KVR_syrk(env, 1, 1, -1, -1, 1.0, a, 0.0, c), KVR_RES_ERR_LAU_ARG_N},
      {KVR_syrk(env, 1, 1, 1, -1, 1.0, a, 0.0, c), KVR_RES_ERR_LAU_ARG_K},
      {KVR_potrf(env, 3, 2, a), KVR_RES_ERR_LAU_ARG_UPLO},
      {KVR_syevd(env, -1, 2, a, c), KVR_RES_ERR_LAU_ARG_UPLO},
      {KVR_syeig(env, 2, 2, a, c), KVR_RES_ERR_LAU_ARG_UPLO},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  // No failing check touched an array.
  EXPECT_EQ(std::vector<double>(a, a + 4), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<double>(c, c + 4), (std::vector<double>{0, 0, 0, 0}));
  // Starts at -1 so that the 0 expected from an empty product must have been written by the call.
  double xty = -1.0;
  EXPECT_EQ(KVR_dot(env, 0, a, a, &xty), KVR_RES_OK);
  EXPECT_EQ(xty, 0.0);
  EXPECT_EQ(KVR_dot(nullptr, 2, a, a, &xty), KVR_RES_OK);  // the default environment
  EXPECT_EQ(xty, 5.0);

  // With no default environment a NULL environment fails, but potrf judges its flag first.
  kovraenv_deletedefaultenv();
  ASSERT_EQ(kovraenv_getdefaultenv(), nullptr);
  // Both the environment and the flag are wrong here and the flag is reported. The gemm call below
  // also has a bad flag, yet reports the environment.
  EXPECT_EQ(KVR_potrf(nullptr, 3, 2, a), KVR_RES_ERR_LAU_ARG_UPLO);
  EXPECT_EQ(KVR_potrf(nullptr, 0, 2, a), KVR_RES_ERR_NULL_ENV);
  EXPECT_EQ(KVR_gemm(nullptr, 2, 0, 1, 1, 1, 1.0, a, a, 0.0, c), KVR_RES_ERR_NULL_ENV);
  EXPECT_EQ(KVR_syeig(nullptr, 0, 2, a, c), KVR_RES_ERR_NULL_ENV);
  EXPECT_EQ(KVR_axpy(nullptr, 2, 1.0, a, c), KVR_RES_ERR_NULL_ENV);
  // Reset so that the check below can show that a failed call leaves the output alone.
  xty = -1.0;
  EXPECT_EQ(KVR_dot(nullptr, 2, a, a, &xty), KVR_RES_ERR_NULL_ENV);
  EXPECT_EQ(xty, -1.0);
  kovraenv_makedefaultenv();
  EXPECT_EQ(std::vector<double>(a, a + 4), (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(KovralauTest, ProductsAndFactorizations) {
  // A = [1 3 5; 2 4 6] (2 x 3), B = A^T.
  const double A[6] = {1, 2, 3, 4, 5, 6};
  // A A^T is [35 44; 44 56], and adding twice this matrix of ones gives 37, 46, 46, 58.
  double C[4] = {1, 1, 1, 1};
  ASSERT_EQ(KVR_gemm(env, 0, 1, 2, 2, 3, 1.0, A, A, 2.0, C), KVR_RES_OK);  // A A^T + 2 C
  EXPECT_EQ(std::vector<double>(C, C + 4), (std::vector<double>{37, 46, 46, 58}));
  // Index 1 is entry (1, 0) in the lower triangle, so with a factor of 0 its -9 is overwritten by
  // 44. Index 2 belongs to the upper triangle and stays 0.
  double S[4] = {0, -9, 0, 0};
  ASSERT_EQ(KVR_syrk(env, KVR_UPLO_LO, KVR_TRANSPOSE_NO, 2, 3, 1.0, A, 0.0, S), KVR_RES_OK);
  EXPECT_EQ(std::vector<double>(S, S + 4), (std::vector<double>{35, 44, 0, 56}));
  double T[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(KVR_syrk(env, KVR_UPLO_UP, KVR_TRANSPOSE_YES, 3, 2, 1.0, A, 0.0, T), KVR_RES_OK);
  // Columns 0 and 2 of A give 1 * 5 + 2 * 6 = 17. T[2] is entry (2, 0), in the triangle that is
  // not written.
  EXPECT_EQ(T[3 * 2 + 0], 17.0);  // (A^T A)(0, 2), upper triangle
  EXPECT_EQ(T[2], 0.0);
  const double x[3] = {1, 1, 1};
  double y[2] = {1, 1};
  // A x is [9, 12], and subtracting the old y of ones gives 8 and 11.
  ASSERT_EQ(KVR_gemv(env, KVR_TRANSPOSE_NO, 2, 3, 1.0, A, x, -1.0, y), KVR_RES_OK);
  EXPECT_EQ(y[0], 8.0);
  EXPECT_EQ(y[1], 11.0);
  double k0[4] = {1, 2, 3, 4};
  ASSERT_EQ(KVR_gemm(env, 1, 0, 2, 2, 0, 1.0, A, A, 0.5, k0), KVR_RES_OK);  // k = 0: C := b C
  EXPECT_EQ(k0[3], 2.0);
  // Input and output are the same array here, so y - y must give 0.
  ASSERT_EQ(KVR_axpy(env, 2, -1.0, y, y), KVR_RES_OK);
  EXPECT_EQ(y[1], 0.0);

  // Cholesky of [4 2; 2 5] is [2 0; 1 2]; an indefinite matrix gives 7001.
  double P[4] = {4, 2, 2, 5};
  ASSERT_EQ(KVR_potrf(env, KVR_UPLO_LO, 2, P), KVR_RES_OK);
  EXPECT_EQ(P[0], 2.0);
  EXPECT_EQ(P[1], 1.0);
  EXPECT_EQ(P[3], 2.0);
  // The second pivot would be 1 - 2 * 2 = -3, which has no real square root.
  double I[4] = {1, 2, 2, 1};
  EXPECT_EQ(KVR_potrf(env, KVR_UPLO_UP, 2, I), KVR_RES_ERR_LAU_NOT_POSITIVE_DEFINITE);
  // For order 0 the calls succeed and must not write to the array.
  double untouched[1] = {-1.0};
  EXPECT_EQ(KVR_potrf(env, KVR_UPLO_LO, 0, untouched), KVR_RES_OK);
  EXPECT_EQ(KVR_syevd(env, KVR_UPLO_LO, 0, untouched, untouched), KVR_RES_OK);
  EXPECT_EQ(untouched[0], -1.0);
}

TEST_F(KovralauTest, EigenvaluesWithAndWithoutVectors) {
  for (const int32_t n : {3, 4}) {
    // diag(3, 1, 2[, 0]) plus a coupling in the lower triangle only.
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
    const double d[4] = {3, 1, 2, 0};
    for (int32_t i = 0; i < n; ++i) a[i + i * n] = d[i];
    a[1] = 0.5;      // (1, 0)
    // If the upper triangle were read, this large value would change the eigenvalues and break the
    // residual check below.
    a[n] = 99.0;     // (0, 1): upper, not read
    const auto keep = a;
    std::vector<double> w1(n), w2(n);
    ASSERT_EQ(KVR_syeig(env, KVR_UPLO_LO, n, a.data(), w1.data()), KVR_RES_OK);
    EXPECT_EQ(a, keep);
    // Unlike syeig, this call overwrites a with the eigenvectors, so it has to run second.
    ASSERT_EQ(KVR_syevd(env, KVR_UPLO_LO, n, a.data(), w2.data()), KVR_RES_OK);
    EXPECT_TRUE(std::is_sorted(w1.begin(), w1.end())) << n;
    for (int32_t j = 0; j < n; ++j) {
      EXPECT_NEAR(w1[j], w2[j], 1e-14);
      // a now holds the eigenvectors: A v = w v on the symmetric matrix.
      for (int32_t i = 0; i < n; ++i) {
        double s = 0.0;
        for (int32_t p = 0; p < n; ++p) {
          // Rebuilds the symmetric entry from d and the coupling, because a no longer holds the
          // matrix.
          const double aip = i == p ? d[i] : ((i == 0 && p == 1) || (i == 1 && p == 0) ? 0.5 : 0);
          s += aip * a[p + j * n];
        }
        EXPECT_NEAR(s, w2[j] * a[i + j * n], 1e-13) << n << " " << i << "," << j;
      }
    }
  }
}

}  // namespace kovralau_test
