#include "optimize/optconic.h"

#include <gtest/gtest.h>

#include <vector>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"

namespace optconic_test {

class BarViol : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    env = mathenv_create(sys, buf);
    ASSERT_NE(env, nullptr);
  }
  void TearDown() override {
    mathenv_free(&env);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *env = nullptr;
};

// Blocks [[1, 2], [2, 1]] (eigenvalues -1, 3), diag(1, -2, 1) (the Cholesky
// attempt fails, the eigenvalues decide), the identity of order 3 (settled by
// Cholesky) and [-0.5], packed one after another.
TEST_F(BarViol, SmallestEigenvaluesOfPackedBlocks) {
  const int32_t dims[] = {2, 3, 3, 1};
  const std::vector<double> packed = {1, 2, 1,  1, 0, 0, -2, 0, 1,  1, 0, 0, 1, 0, 1,  -0.5};
  std::vector<double> viol(4, -1);
  ASSERT_EQ(optconic_barvarviol(sys, buf, env, dims, packed.data(), 4, 1.0, nullptr, viol.data()),
            0);
  const double want[] = {1, 2, 0, 0.5};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(viol[k], want[k], 1e-12) << k;
  // Scaled by -1: [[-1, -2], [-2, -1]] has eigenvalues -3 and 1.
  ASSERT_EQ(optconic_barvarviol(sys, buf, env, dims, packed.data(), 1, -1.0, nullptr, viol.data()),
            0);
  EXPECT_NEAR(viol[0], 3, 1e-12);
  // A listed block is read at its own place among all blocks.
  const int32_t list[] = {3, 1};
  ASSERT_EQ(optconic_barvarviol(sys, buf, env, dims, packed.data(), 2, 1.0, list, viol.data()), 0);
  EXPECT_NEAR(viol[0], 0.5, 1e-12);
  EXPECT_NEAR(viol[1], 2, 1e-12);
}

}  // namespace optconic_test
