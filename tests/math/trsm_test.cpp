/*
 * Checks the triangular multiply and solve kernels reached through env->ops, in serial and
 * threaded form. Products are compared with a plain triple loop, and a solve applied to a product
 * must give back the scaled start matrix. Threaded results must also match bit for bit across
 * thread counts, while serial and threaded results need only agree to rounding. The environment
 * and thread pool come from the shared KernelTest fixture.
 */
#include "math/trsm.h"

#include <vector>

#include "math/trmm.h"
#include "mathtest.h"

namespace trsm_test {

using TrsmTest = mathtest::KernelTest;
using mathtest::at;

// Column-major op(T) X or X op(T) for the triangle uplo of T (diag: unit or not).
std::vector<double> reftrmm(bool left, bool lower, bool trans, bool unit, int32_t m, int32_t n,
                            double a, const std::vector<double> &T, int32_t ldt,
                            const std::vector<double> &X, int32_t ldx) {
  // Gives element (i,j) of op(T). The indices are swapped first and the triangle is tested
  // afterwards, so lower always refers to T as stored: for a transposed lower T, element (0,1)
  // reads T(1,0). A unit diagonal is answered without reading T, and the opposite triangle counts
  // as zero.
  auto tri = [&](int64_t i, int64_t j) {
    const int64_t r = trans ? j : i, c = trans ? i : j;
    if (r == c) return unit ? 1.0 : T[r + c * ldt];
    return (lower ? r > c : r < c) ? T[r + c * ldt] : 0.0;
  };
  // Starting from a copy keeps the padding rows between m and ldx equal to the input, so a kernel
  // that writes into them shows up as a difference.
  std::vector<double> Y = X;
  // The triangle has the order of the side it multiplies from.
  const int32_t k = left ? m : n;
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) {
      double s = 0.0;
      for (int64_t p = 0; p < k; ++p)
        s += left ? tri(i, p) * X[p + j * ldx] : X[i + p * ldx] * tri(p, j);
      Y[i + j * ldx] = a * s;
    }
  return Y;
}

TEST_F(TrsmTest, MultiplyAndSolveInvertEachOther) {
  const struct {
    int32_t side, uplo, trans, diag, m, n;
  } cases[] = {
      {MATHENV_LEFT, MATHENV_LOWER, MATHENV_NOTRANS, MATHENV_NONUNIT, 70, 150},
      {MATHENV_LEFT, MATHENV_UPPER, MATHENV_TRANS, MATHENV_UNIT, 40, 200},
      {MATHENV_RIGHT, MATHENV_LOWER, MATHENV_TRANS, MATHENV_NONUNIT, 300, 30},
      {MATHENV_RIGHT, MATHENV_UPPER, MATHENV_NOTRANS, MATHENV_NONUNIT, 129, 20},
      // Six whole row pieces, which the threads' ranges join into calls of
      // their own, and a short last piece.
      {MATHENV_RIGHT, MATHENV_LOWER, MATHENV_NOTRANS, MATHENV_NONUNIT, 389, 24},
      // The same by columns on the left, through the transposed triangle.
      {MATHENV_LEFT, MATHENV_LOWER, MATHENV_TRANS, MATHENV_NONUNIT, 24, 389},
      {MATHENV_LEFT, MATHENV_LOWER, MATHENV_NOTRANS, MATHENV_NONUNIT, 1, 1},
      {MATHENV_RIGHT, MATHENV_LOWER, MATHENV_TRANS, MATHENV_NONUNIT, 0, 5},
      // Small enough for the plain forms, in pieces as a whole.
      {MATHENV_RIGHT, MATHENV_LOWER, MATHENV_TRANS, MATHENV_NONUNIT, 150, 6},
      {MATHENV_LEFT, MATHENV_UPPER, MATHENV_TRANS, MATHENV_NONUNIT, 7, 140},
  };
  for (const int32_t small : {0, 1})
  for (const auto &c : cases) {
    // Both settings are held to the same reference, so the plain forms for small sizes and the
    // general path must agree.
    env->smallforms = small;
    const bool left = c.side == MATHENV_LEFT;
    // Leading dimensions are larger than the sizes, so code that mixes up the two reads the wrong
    // entries.
    const int32_t k = left ? c.m : c.n, ldt = k + 2, ldb = c.m + 1;
    auto T = mathtest::randmat(int64_t{ldt} * k, 41);
    // In the unit case these stored values must be ignored; the reference uses 1.0 instead.
    for (int64_t i = 0; i < k; ++i) T[i + i * ldt] = 2.0 + T[i + i * ldt];  // well conditioned
    const auto B0 = mathtest::randmat(int64_t{ldb} * c.n, 42);
    const auto ref = reftrmm(left, c.uplo == MATHENV_LOWER, c.trans == MATHENV_TRANS,
                             c.diag == MATHENV_UNIT, c.m, c.n, 0.5, T, ldt, B0, ldb);
    std::vector<double> onethread, solvedonethread;
    // 0 stands for the serial kernels. 1 has to come before 3 and 4, because its results are the
    // ones those are compared with.
    for (const int32_t threads : {0, 1, 3, 4}) {
      auto B = B0;
      int32_t status = 0;
      if (threads == 0) {
        env->ops.trmm(env, MATHENV_COLMAJOR, c.side, c.uplo, c.trans, c.diag, c.m, c.n, 0.5,
                      T.data(), ldt, B.data(), ldb, &status);
      } else {
        env->ops.ptrmm(env, pool, threads, MATHENV_COLMAJOR, c.side, c.uplo, c.trans, c.diag, c.m,
                       c.n, 0.5, T.data(), ldt, B.data(), ldb, &status);
        // The parallel product is the same bit for bit at every thread count.
        if (threads == 1) {
          onethread = B;
        } else {
          EXPECT_EQ(B, onethread) << c.m << "x" << c.n;
        }
      }
      EXPECT_LT(mathtest::maxdiff(B, ref), 1e-12) << c.m << "x" << c.n << " t" << threads;
      // Solving with 2 T gives back B0 / 4.
      if (threads == 0) {
        // The factor 0.5 is applied twice while T cancels. With T = 2 and B0 = 8, the product is
        // 0.5 * 2 * 8 = 8 and the solve gives 0.5 * 8 / 2 = 2.
        env->ops.trsm(env, MATHENV_COLMAJOR, c.side, c.uplo, c.trans, c.diag, c.m, c.n, 0.5,
                      T.data(), ldt, B.data(), ldb, &status);
      } else {
        // The parallel solve of B0 is the same bit for bit at every thread
        // count (one thread needs no pool).
        auto X = B0;
        env->ops.ptrsm(env, threads == 1 ? nullptr : pool, threads, MATHENV_COLMAJOR, c.side,
                       c.uplo, c.trans, c.diag, c.m, c.n, 0.5, T.data(), ldt, X.data(), ldb,
                       &status);
        if (threads == 1) {
          solvedonethread = X;
        } else {
          EXPECT_EQ(X, solvedonethread) << c.m << "x" << c.n;
        }
        // Solves the product in place, with the pool passed even for one thread, so that
        // combination is covered next to the null pool above.
        env->ops.ptrsm(env, pool, threads, MATHENV_COLMAJOR, c.side, c.uplo, c.trans, c.diag, c.m,
                       c.n, 0.5, T.data(), ldt, B.data(), ldb, &status);
      }
      // The limit is looser than for the product, since the errors of two operations add up. The
      // case with m = 0 compares nothing here and only has to run.
      for (int64_t i = 0; i < c.m; ++i)
        for (int64_t j = 0; j < c.n; ++j)
          EXPECT_NEAR(B[i + j * ldb], 0.25 * B0[i + j * ldb], 1e-11) << i << "," << j;
    }
  }
}

TEST_F(TrsmTest, RowMajorParallelSolveIsTheTransposedProblem) {
  // Row-major B (m x n, ld n) solved on the right by L^T and on the left by U.
  const int32_t m = 150, n = 90;
  auto L = mathtest::randmat(int64_t{n} * n, 43);
  // The diagonal sits at i * n + i in either storage order. Setting it to 3.0 keeps it away from
  // zero, which the solve divides by.
  for (int64_t i = 0; i < n; ++i) L[i * n + i] = 3.0;
  const auto B0 = mathtest::randmat(int64_t{m} * n, 44);
  int32_t status = 0;
  auto S = B0, P = B0;
  env->ops.trsm(env, MATHENV_ROWMAJOR, MATHENV_RIGHT, MATHENV_LOWER, MATHENV_TRANS,
                MATHENV_NONUNIT, m, n, 1.0, L.data(), n, S.data(), n, &status);
  env->ops.ptrsm(env, pool, 4, MATHENV_ROWMAJOR, MATHENV_RIGHT, MATHENV_LOWER, MATHENV_TRANS,
                 MATHENV_NONUNIT, m, n, 1.0, L.data(), n, P.data(), n, &status);
  // Serial and threaded solves may round differently, so only closeness is asked; the one-thread
  // and four-thread runs below must be identical.
  EXPECT_LT(mathtest::maxdiff(S, P), 1e-12);
  auto P1 = B0;
  env->ops.ptrsm(env, nullptr, 1, MATHENV_ROWMAJOR, MATHENV_RIGHT, MATHENV_LOWER, MATHENV_TRANS,
                 MATHENV_NONUNIT, m, n, 1.0, L.data(), n, P1.data(), n, &status);
  EXPECT_EQ(P1, P) << "1 and 4 threads";

  // On the left the triangle has order m, while the leading dimension of row-major B stays n.
  auto U = mathtest::randmat(int64_t{m} * m, 45);
  for (int64_t i = 0; i < m; ++i) U[i * m + i] = 3.0;
  // The solves overwrite their right-hand side, so both copies must be refilled.
  S = B0;
  P = B0;
  env->ops.trsm(env, MATHENV_ROWMAJOR, MATHENV_LEFT, MATHENV_UPPER, MATHENV_NOTRANS,
                MATHENV_NONUNIT, m, n, 1.0, U.data(), m, S.data(), n, &status);
  env->ops.ptrsm(env, pool, 4, MATHENV_ROWMAJOR, MATHENV_LEFT, MATHENV_UPPER, MATHENV_NOTRANS,
                 MATHENV_NONUNIT, m, n, 1.0, U.data(), m, P.data(), n, &status);
  EXPECT_LT(mathtest::maxdiff(S, P), 1e-12);

  // This combination of row-major, left, upper and transposed ends in an assertion. The call runs
  // in a child process, so P is unchanged here.
  EXPECT_DEATH(env->ops.ptrsm(env, pool, 4, MATHENV_ROWMAJOR, MATHENV_LEFT, MATHENV_UPPER,
                              MATHENV_TRANS, MATHENV_NONUNIT, m, n, 1.0, U.data(), m, P.data(), n,
                              &status),
               "Assertion failed at src/math/trsm");
  // The same array is passed as the triangle and as the matrix to overwrite, which the multiply
  // refuses.
  EXPECT_DEATH(env->ops.trmm(env, MATHENV_COLMAJOR, MATHENV_LEFT, MATHENV_LOWER, MATHENV_NOTRANS,
                             MATHENV_NONUNIT, 3, 3, 1.0, U.data(), 3, U.data(), 3, &status),
               "Assertion failed at src/math/trmm");
}

}  // namespace trsm_test
