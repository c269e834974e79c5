#include "math/trtrmm.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mathtest.h"

namespace trtrmm_test {

using TrtrmmTest = mathtest::KernelTest;

// A' B for the lower triangles of A and B; C's leading dimension ldc.
std::vector<double> reference(int32_t n, const std::vector<double> &A, int32_t lda,
                              const std::vector<double> &B, int32_t ldb, int32_t ldc) {
  std::vector<double> C(static_cast<size_t>(int64_t{ldc} * n), 0.0);
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      double s = 0.0;
      for (int64_t k = std::max(i, j); k < n; ++k) s += A[k + i * lda] * B[k + j * ldb];
      C[i + j * ldc] = s;
    }
  return C;
}

// Orders around the piece width and across several pieces, with leading
// dimensions past the order; the upper triangles of A and B hold values the
// product must not read, and C starts as garbage.
TEST_F(TrtrmmTest, ProductOfLowerTrianglesMatchesTheDenseOne) {
  for (const int32_t n : {1, 5, 63, 64, 65, 130, 301}) {
    const int32_t lda = n + 3, ldb = n + 1, ldc = n + 2;
    const auto A = mathtest::randmat(int64_t{lda} * n, 11 + n);
    const auto B = mathtest::randmat(int64_t{ldb} * n, 12 + n);
    const auto ref = reference(n, A, lda, B, ldb, ldc);
    std::vector<double> onethread;
    for (const int32_t threads : {1, 3, 4}) {
      std::vector<double> C(ref.size(), std::nan(""));
      // The rows between n and ldc are not the product's: compare them as zero.
      for (int64_t j = 0; j < n; ++j)
        for (int64_t i = n; i < ldc; ++i) C[i + j * ldc] = 0.0;
      trtrmm_ltl(env, pool, threads, n, A.data(), lda, B.data(), ldb, C.data(), ldc);
      // Every entry written (a NaN left over fails) and right to rounding.
      int64_t bad = 0;
      for (size_t q = 0; q < C.size(); ++q) bad += !(std::fabs(C[q] - ref[q]) <= 1e-13 * n);
      EXPECT_EQ(bad, 0) << n << " t" << threads;
      // The same bits at every thread count.
      if (threads == 1)
        onethread = C;
      else
        EXPECT_EQ(C, onethread) << n << " t" << threads;
    }
  }
}

}  // namespace trtrmm_test
