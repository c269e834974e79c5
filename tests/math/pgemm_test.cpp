#include "math/pgemm.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mathtest.h"

namespace pgemm_test {

using PgemmTest = mathtest::KernelTest;
using mathtest::maxdiff;
using mathtest::randmat;
using mathtest::refgemm;

TEST_F(PgemmTest, GemmAndParallelGemmMatchTheReference) {
  const struct {
    int32_t order, ta, tb, m, n, k, pad;
  } cases[] = {
      {MATHENV_COLMAJOR, MATHENV_NOTRANS, MATHENV_NOTRANS, 70, 50, 40, 0},
      {MATHENV_COLMAJOR, MATHENV_TRANS, MATHENV_NOTRANS, 100, 20, 20, 3},   // tall
      {MATHENV_COLMAJOR, MATHENV_NOTRANS, MATHENV_TRANS, 17, 90, 33, 5},    // wide
      {MATHENV_COLMAJOR, MATHENV_TRANS, MATHENV_TRANS, 33, 33, 33, 1},
      {MATHENV_ROWMAJOR, MATHENV_NOTRANS, MATHENV_TRANS, 64, 48, 40, 2},
      {MATHENV_ROWMAJOR, MATHENV_TRANS, MATHENV_NOTRANS, 41, 90, 26, 0},
      {MATHENV_COLMAJOR, MATHENV_NOTRANS, MATHENV_NOTRANS, 1, 1, 1, 0},
      {MATHENV_COLMAJOR, MATHENV_NOTRANS, MATHENV_NOTRANS, 5, 3, 0, 2},     // k = 0: C := b C
      // Just above the size of the plain forms: the pieces of a cut are below it.
      {MATHENV_COLMAJOR, MATHENV_NOTRANS, MATHENV_NOTRANS, 40, 40, 24, 1},
      {MATHENV_ROWMAJOR, MATHENV_NOTRANS, MATHENV_TRANS, 24, 48, 32, 0},
  };
  for (const auto &c : cases) {
    const bool col = c.order == MATHENV_COLMAJOR;
    const bool ta = c.ta == MATHENV_TRANS, tb = c.tb == MATHENV_TRANS;
    // Stored shapes (rows x cols) and leading dimensions above the minimum.
    const int32_t ar = ta ? c.k : c.m, ac = ta ? c.m : c.k;
    const int32_t br = tb ? c.n : c.k, bc = tb ? c.k : c.n;
    const int32_t lda = (col ? ar : ac) + c.pad, ldb = (col ? br : bc) + c.pad;
    const int32_t ldc = (col ? c.m : c.n) + c.pad;
    const auto A = randmat(int64_t{lda} * (col ? ac : ar), 1);
    const auto B = randmat(int64_t{ldb} * (col ? bc : br), 2);
    const auto C0 = randmat(int64_t{ldc} * (col ? c.n : c.m), 3);
    auto ref = C0;
    refgemm(col, ta, tb, c.m, c.n, c.k, 0.5, A.data(), lda, B.data(), ldb, -2.0, ref.data(), ldc);
    // The back end alone, and with the plain forms for small calls.
    for (const int32_t small : {0, 1}) {
    env->smallforms = small;
    std::vector<double> one;
    for (int32_t threads : {0, 1, 4}) {
      auto C = C0;
      int32_t status = 0;
      if (threads == 0) {
        env->ops.gemm(env, c.order, c.ta, c.tb, c.m, c.n, c.k, 0.5, A.data(), lda, B.data(), ldb,
                      -2.0, C.data(), ldc, &status);
      } else {
        env->ops.pgemm(env, pool, threads, c.order, c.ta, c.tb, c.m, c.n, c.k, 0.5, A.data(), lda,
                       B.data(), ldb, -2.0, C.data(), ldc, &status);
      }
      EXPECT_LT(maxdiff(C, ref), 1e-12) << c.m << "x" << c.n << "x" << c.k << " t" << threads;
      EXPECT_EQ(status, 0);
      // The same bits as one call, at every thread count.
      if (threads == 0) one = C;
      EXPECT_EQ(C, one) << c.m << "x" << c.n << "x" << c.k << " t" << threads << " s" << small;
    }
    }
  }
}

TEST_F(PgemmTest, LowerTriangleProductMatchesTheReferenceAndKeepsTheUpperTriangle) {
  const struct {
    int32_t ta, tb, n, k, pad;
    double b;
  } cases[] = {
      {MATHENV_NOTRANS, MATHENV_TRANS, 130, 70, 3, 0.0},   // several halvings, C not read
      {MATHENV_TRANS, MATHENV_NOTRANS, 97, 120, 0, -2.0},  // halves off the base order
      {MATHENV_NOTRANS, MATHENV_NOTRANS, 33, 5, 1, 0.5},   // one halving: 32 + 1
      {MATHENV_TRANS, MATHENV_TRANS, 20, 9, 2, 1.0},       // a single base piece
      {MATHENV_NOTRANS, MATHENV_TRANS, 40, 0, 0, 3.0},     // k = 0: C := b C
      {MATHENV_NOTRANS, MATHENV_TRANS, 1, 1, 0, 0.0},
      // Threads take the recursion's calls from one list, the larger
      // rectangles cut: by rows (63 x 32 below the first half of 95) and by
      // columns with both operands transposed.
      {MATHENV_NOTRANS, MATHENV_TRANS, 95, 150, 1, 0.0},
      {MATHENV_TRANS, MATHENV_TRANS, 300, 64, 2, 1.5},
  };
  for (const auto &c : cases) {
    const bool ta = c.ta == MATHENV_TRANS, tb = c.tb == MATHENV_TRANS;
    const int32_t lda = (ta ? c.k : c.n) + c.pad, ldb = (tb ? c.n : c.k) + c.pad;
    const int32_t ldc = c.n + c.pad;
    const auto A = randmat(int64_t{lda} * (ta ? c.n : c.k), 11);
    const auto B = randmat(int64_t{ldb} * (tb ? c.k : c.n), 12);
    auto C0 = randmat(int64_t{ldc} * c.n, 13);
    auto ref = C0;
    refgemm(true, ta, tb, c.n, c.n, c.k, 0.75, A.data(), lda, B.data(), ldb, c.b, ref.data(), ldc);
    if (c.b == 0.0)  // must not be read
      for (int64_t j = 0; j < c.n; ++j) C0[j + j * ldc] = std::nan("");
    std::vector<double> one;
    for (int32_t threads : {1, 4}) {
      auto C = C0;
      int32_t status = 0;
      pgemm_pgemmt(env, pool, threads, c.ta, c.tb, c.n, c.k, 0.75, A.data(), lda, B.data(), ldb,
                   c.b, C.data(), ldc, &status);
      EXPECT_EQ(status, 0);
      double err = 0.0;
      bool upperkept = true;
      for (int64_t j = 0; j < c.n; ++j)
        for (int64_t i = 0; i < ldc; ++i) {
          const int64_t q = i + j * ldc;
          if (i >= j && i < c.n)
            err = std::max(err, std::fabs(C[q] - ref[q]));
          else
            upperkept = upperkept && C[q] == C0[q];
        }
      EXPECT_LT(err, 1e-12) << c.n << "x" << c.k << " t" << threads;
      EXPECT_TRUE(upperkept) << c.n << "x" << c.k << " t" << threads;
      if (threads == 1) {
        one = C;
      } else {
        EXPECT_EQ(C, one) << c.n << "x" << c.k;  // the recursion ignores the thread count
      }
    }
  }
}

TEST_F(PgemmTest, EmptyProductLeavesCUntouched) {
  double C[2] = {std::nan(""), 7.0};
  int32_t status = 0;
  env->ops.gemm(env, MATHENV_COLMAJOR, MATHENV_NOTRANS, MATHENV_NOTRANS, 0, 2, 3, 1.0, nullptr, 1,
                nullptr, 1, 0.0, C, 1, &status);
  env->ops.pgemm(env, pool, 4, MATHENV_COLMAJOR, MATHENV_NOTRANS, MATHENV_NOTRANS, 2, 0, 3, 1.0,
                 nullptr, 2, nullptr, 3, 0.0, C, 2, &status);
  EXPECT_TRUE(std::isnan(C[0]));
  EXPECT_EQ(C[1], 7.0);
}

TEST_F(PgemmTest, SplitRules) {
  int32_t byrows = -1, cut = -1, child = -1;
  EXPECT_EQ(pgemm_split(8, 4, 32, 32, 32, &byrows, &cut, &child), 0);  // 32^3 is not above
  EXPECT_EQ(pgemm_split(8, 1, 300, 300, 300, &byrows, &cut, &child), 0);
  EXPECT_EQ(pgemm_split(8, 4, 300, 300, 8, &byrows, &cut, &child), 0);  // k not above the block
  ASSERT_EQ(pgemm_split(8, 4, 33, 33, 33, &byrows, &cut, &child), 1);
  EXPECT_EQ(byrows, 0);
  EXPECT_EQ(cut, 16);
  EXPECT_EQ(child, 2);
  ASSERT_EQ(pgemm_split(8, 2, 100, 20, 20, &byrows, &cut, &child), 1);
  EXPECT_EQ(byrows, 1);
  EXPECT_EQ(cut, 48);
  EXPECT_EQ(child, 1);

  // Row-major 200 x 100 with 8 threads: rows 96..199 go to one serial task.
  EXPECT_EQ(pgemm_pgemvsplit(8, 8, MATHENV_ROWMAJOR, MATHENV_NOTRANS, 200, 100, &cut, &child), 1);
  EXPECT_EQ(cut, 96);
  EXPECT_EQ(child, 4);
  EXPECT_EQ(pgemm_pgemvsplit(8, 8, MATHENV_ROWMAJOR, MATHENV_NOTRANS, 100, 100, &cut, &child), 0);
  EXPECT_EQ(pgemm_pgemvsplit(8, 8, MATHENV_COLMAJOR, MATHENV_NOTRANS, 200, 100, &cut, &child), 0);
  EXPECT_EQ(pgemm_pgemvsplit(8, 8, MATHENV_ROWMAJOR, MATHENV_TRANS, 200, 100, &cut, &child), 0);
}

TEST_F(PgemmTest, ParallelGemvAxpyAndDotMatchSerial) {
  const int32_t m = 200, n = 100;
  const auto A = randmat(int64_t{m} * n, 4), x = randmat(n, 5), y0 = randmat(m, 6);
  auto ys = y0, yp = y0;
  env->ops.gemv(env, MATHENV_ROWMAJOR, MATHENV_NOTRANS, m, n, 1.5, A.data(), n, x.data(), 1, 0.5,
                ys.data(), 1);
  env->ops.pgemv(env, pool, 8, MATHENV_ROWMAJOR, MATHENV_NOTRANS, m, n, 1.5, A.data(), n, x.data(),
                 1, 0.5, yp.data(), 1, nullptr);
  EXPECT_LT(maxdiff(ys, yp), 1e-13);

  // Long vectors, just above the serial thresholds.
  const int64_t len = (int64_t{1} << 21) + 5;
  const auto u = randmat(len, 7);
  auto v1 = randmat(len, 8), v2 = v1;
  env->ops.axpy64(len, -0.25, u.data(), 1, v1.data(), 1);
  env->ops.paxpy(env, pool, 4, len, -0.25, u.data(), 1, v2.data(), 1);
  EXPECT_EQ(v1, v2);  // the same operation per entry

  const double serial = env->ops.dot64(len, u.data(), 1, v1.data(), 1);
  const double two = env->ops.pdot(env, pool, 2, len, u.data(), 1, v1.data(), 1);
  const double four = env->ops.pdot(env, pool, 4, len, u.data(), 1, v1.data(), 1);
  EXPECT_NEAR(two, serial, 1e-9 * std::fabs(serial) + 1e-9);
  EXPECT_NEAR(four, serial, 1e-9 * std::fabs(serial) + 1e-9);
  // Two halves with 2 threads: the sum of the halves' serial sums.
  const int64_t h = len / 2;
  EXPECT_EQ(two, env->ops.dot64(h, u.data(), 1, v1.data(), 1) +
                     env->ops.dot64(len - h, u.data() + h, 1, v1.data() + h, 1));
  EXPECT_EQ(four, env->ops.pdot(env, pool, 4, len, u.data(), 1, v1.data(), 1));  // run to run
  EXPECT_EQ(env->ops.pdot(env, pool, 2, int64_t{1} << 20, u.data(), 1, v1.data(), 1),
            env->ops.dot64(int64_t{1} << 20, u.data(), 1, v1.data(), 1));
}

}  // namespace pgemm_test
