/*
 * Checks two table kernels that change only part of their target: one adds a scaled trapezoid in
 * place, the other scatters a trapezoid into a larger matrix through an index list. Each expected
 * result comes from plain loops over seeded random data and is compared exactly, entries outside
 * the trapezoid included. Both kernels are also called with an error already in the status word
 * and must then leave the target as it was.
 */
#include "math/mathenv_trapzoidal.h"

#include <vector>

#include "mathtest.h"

namespace mathenv_trapzoidal_test {

using TrapzoidalTest = mathtest::KernelTest;

TEST_F(TrapzoidalTest, TrapezoidAddBothStorageOrders) {
  const int32_t m = 6, n = 3, ld = 5;
  const auto A = mathtest::randmat(int64_t{m} * ld, 90);  // room for either order
  const auto B0 = mathtest::randmat(int64_t{m} * ld, 91);
  for (const int32_t orderA : {MATHENV_ROWMAJOR, MATHENV_COLMAJOR}) {
    const double a = orderA == MATHENV_ROWMAJOR ? -0.5 : 1.0;
    const int32_t lda = orderA == MATHENV_ROWMAJOR ? ld : m;
    auto B = B0;
    int32_t status = 0;
    env->ops.trapadd(env, m, n, orderA, MATHENV_ROWMAJOR, a, A.data(), lda, B.data(), ld,
                     &status);
    for (int64_t i = 0; i < m; ++i)
      for (int64_t j = 0; j < ld; ++j) {
        // Row 0 changes in column 0 only, rows 2 to 5 in columns 0 to 2; columns 3 and 4 are
        // padding that must survive.
        const bool in = j <= i && j < n;
        const double aij = orderA == MATHENV_ROWMAJOR ? A[i * lda + j] : A[i + j * lda];
        EXPECT_EQ(B[i * ld + j], in ? B0[i * ld + j] + a * aij : B0[i * ld + j]) << i << "," << j;
      }
    // A failure already in the status word: nothing happens.
    auto C = B0;
    status = MATHENV_ERR_NOTPD;
    env->ops.trapadd(env, m, n, orderA, MATHENV_ROWMAJOR, a, A.data(), lda, C.data(), ld,
                     &status);
    EXPECT_EQ(C, B0);
  }
}

TEST_F(TrapzoidalTest, ScatterSubtractConsecutiveAndScattered) {
  const int32_t n = 5, k = 3, ldt = 9;
  const auto S = mathtest::randmat(int64_t{n} * k, 92);
  const auto T0 = mathtest::randmat(int64_t{ldt} * ldt, 93);
  // Both lists ascend, so targets stay in the lower triangle. The first k = 3 indices are a run in
  // one list and have a gap in the other.
  const std::vector<int32_t> idxs[] = {{2, 3, 4, 6, 8}, {0, 4, 5, 7, 8}};
  for (const auto &idx : idxs) {
    auto T = T0, want = T0;
    // With the first list, i = 4 and j = 1 subtract S[13] from T[8 * 9 + 3].
    for (int64_t i = 0; i < n; ++i)
      for (int64_t j = 0; j <= std::min<int64_t>(i, k - 1); ++j)
        want[idx[i] * ldt + idx[j]] -= S[i * k + j];
    int32_t status = 0;
    env->ops.scattersub(env, n, k, MATHENV_ROWMAJOR, -1.0, MATHENV_ROWMAJOR, idx.data(),
                        S.data(), k, T.data(), ldt, &status);
    EXPECT_EQ(T, want);
    T = T0;
    status = MATHENV_ERR_NOTPD;
    env->ops.scattersub(env, n, k, MATHENV_ROWMAJOR, -1.0, MATHENV_ROWMAJOR, idx.data(),
                        S.data(), k, T.data(), ldt, &status);
    EXPECT_EQ(T, T0);
    // Scales other than -1 (and 1) do nothing for k > 1.
    status = 0;
    env->ops.scattersub(env, n, k, MATHENV_ROWMAJOR, 2.0, MATHENV_ROWMAJOR, idx.data(),
                        S.data(), k, T.data(), ldt, &status);
    EXPECT_EQ(T, T0);
  }
  int32_t status = 0;
  auto T = T0;
  const int32_t idx[2] = {0, 1};
  EXPECT_DEATH(env->ops.scattersub(env, 2, 2, MATHENV_ROWMAJOR, 1.0, MATHENV_ROWMAJOR, idx,
                                   S.data(), 2, T.data(), ldt, &status),
               "Assertion failed at src/math/mathenv_trapzoidal");
}

}  // namespace mathenv_trapzoidal_test
