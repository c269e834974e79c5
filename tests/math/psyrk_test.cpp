#include "math/psyrk.h"

#include <vector>

#include "mathtest.h"

namespace psyrk_test {

using PsyrkTest = mathtest::KernelTest;
using mathtest::at;
using mathtest::randmat;

// C := a op(A) op(A)^T + b C on the lower (or upper) triangle; rows below
// the top l x l block of a trapezoid when l < n.
std::vector<double> refsyrk(bool col, bool lower, bool trans, int32_t n, int32_t k, int32_t l,
                            double a, const std::vector<double> &A, int32_t lda, double b,
                            std::vector<double> C, int32_t ldc) {
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < l; ++j) {
      if (lower ? j > i : j < i) continue;
      double s = 0.0;
      for (int64_t p = 0; p < k; ++p)
        s += at(col, trans, A.data(), lda, i, p) * at(col, trans, A.data(), lda, j, p);
      double &c = col ? C[i + j * ldc] : C[i * ldc + j];
      c = a * s + b * c;
    }
  return C;
}

TEST_F(PsyrkTest, SyrkAndParallelSyrkMatchTheReference) {
  const struct {
    int32_t order, uplo, trans, n, k, pad;
  } cases[] = {
      {MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, 90, 40, 3},
      {MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_TRANS, 77, 30, 0},
      {MATHENV_ROWMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, 64, 50, 2},
      {MATHENV_ROWMAJOR, MATHENV_LOWER, MATHENV_TRANS, 40, 9, 1},
      {MATHENV_COLMAJOR, MATHENV_UPPER, MATHENV_NOTRANS, 31, 12, 1},  // below 32: serial
      {MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, 1, 1, 0},
      {MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, 5, 0, 0},
      // The back end's own update and its product round differently at this
      // depth: the cut must not depend on the thread count.
      {MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, 150, 257, 1},
      {MATHENV_ROWMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, 300, 257, 0},
      // Cut rectangles of the transposed forms in the threads' list.
      {MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_TRANS, 200, 120, 2},
      {MATHENV_ROWMAJOR, MATHENV_LOWER, MATHENV_TRANS, 180, 100, 1},
  };
  for (const auto &c : cases) {
    const bool col = c.order == MATHENV_COLMAJOR, tr = c.trans == MATHENV_TRANS;
    const int32_t ar = tr ? c.k : c.n, ac = tr ? c.n : c.k;
    const int32_t lda = (col ? ar : ac) + c.pad, ldc = c.n + c.pad;
    const auto A = randmat(int64_t{lda} * (col ? ac : ar), 11);
    const auto C0 = randmat(int64_t{ldc} * c.n, 12);
    const auto ref = refsyrk(col, c.uplo == MATHENV_LOWER, tr, c.n, c.k, c.n, -1.0, A, lda, 0.5,
                             C0, ldc);
    std::vector<std::vector<double>> results;
    for (int32_t threads : {0, 1, 2, 3, 4, 4}) {
      auto C = C0;
      int32_t status = 0;
      if (threads == 0) {
        env->ops.syrk(env, c.order, c.uplo, c.trans, c.n, c.k, -1.0, A.data(), lda, 0.5,
                      C.data(), ldc, &status);
      } else {
        // One thread needs no pool.
        env->ops.psyrk(env, threads == 1 ? nullptr : pool, threads, c.order, c.uplo, c.trans, c.n,
                       c.k, -1.0, A.data(), lda, 0.5, C.data(), ldc, &status);
      }
      EXPECT_LT(mathtest::maxdiff(C, ref), 1e-11) << c.n << "x" << c.k << " t" << threads;
      results.push_back(C);
    }
    // The same bits at every thread count and run to run.
    for (size_t t = 2; t < results.size(); ++t)
      EXPECT_EQ(results[t], results[1]) << c.n << "x" << c.k << " run " << t;
  }
}

TEST_F(PsyrkTest, SplitRules) {
  EXPECT_EQ(psyrk_split(8, 63), 63);    // one call below order 64
  EXPECT_EQ(psyrk_split(8, 64), 32);
  EXPECT_EQ(psyrk_split(8, 100), 52);   // h = 48, g = the larger part
}

TEST_F(PsyrkTest, TrapezoidUpdates) {
  const struct {
    int32_t order, n, k, l;
  } cases[] = {
      {MATHENV_COLMAJOR, 40, 3, 15},   // serial trapezoid (n <= 64, k <= 4)
      {MATHENV_ROWMAJOR, 30, 2, 30},   // l = n: exactly syrk with beta 1
      {MATHENV_COLMAJOR, 150, 20, 60}, // parallel top and product below
      {MATHENV_ROWMAJOR, 120, 10, 70},
      {MATHENV_ROWMAJOR, 200, 257, 130},
      {MATHENV_COLMAJOR, 100, 10, 0},  // nothing
  };
  for (const auto &c : cases) {
    const bool col = c.order == MATHENV_COLMAJOR;
    const int32_t lda = col ? c.n : c.k, ldc = col ? c.n : c.l + 1;
    const auto A = randmat(int64_t{c.n} * c.k, 21);
    const auto C0 = randmat(int64_t{c.n} * (col ? c.l + 1 : ldc), 22);
    const auto ref = refsyrk(col, true, false, c.n, c.k, c.l, 2.0, A, lda, 1.0, C0, ldc);
    std::vector<double> onethread;
    for (int32_t threads : {0, 1, 4}) {
      auto C = C0;
      int32_t status = 0;
      if (threads == 0) {
        env->ops.syrktrap(env, c.order, MATHENV_LOWER, MATHENV_NOTRANS, c.n, c.k, c.l, 2.0,
                          A.data(), lda, C.data(), ldc, &status);
      } else {
        env->ops.psyrktrap(env, threads == 1 ? nullptr : pool, threads, c.order, MATHENV_LOWER,
                           MATHENV_NOTRANS, c.n, c.k, c.l, 2.0, A.data(), lda, 1.0, C.data(), ldc,
                           &status);
      }
      EXPECT_LT(mathtest::maxdiff(C, ref), 1e-12) << c.n << " " << c.l << " t" << threads;
      if (threads == 1) onethread = C;
      if (threads == 4) {
        EXPECT_EQ(C, onethread) << c.n << " " << c.l;
      }
    }
  }
}

TEST_F(PsyrkTest, TrapezoidShapeChecksAreFatal) {
  std::vector<double> A(400, 1.0), C(400, 0.0);
  int32_t status = 0;
  EXPECT_DEATH(env->ops.psyrktrap(env, pool, 4, MATHENV_ROWMAJOR, MATHENV_LOWER, MATHENV_NOTRANS,
                                  10, 2, 8, 1.0, A.data(), 2, 1.0, C.data(), 4, &status),
               "n: 10 k: 2 l: 8 ldC: 4");
  EXPECT_DEATH(env->ops.syrktrap(env, MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, 5, 2, 6,
                                 1.0, A.data(), 5, C.data(), 6, &status),
               "Assertion failed");
}

}  // namespace psyrk_test
