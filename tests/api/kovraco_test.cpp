// The two semidefinite dual operations of the conic solution evaluation:
// barC added into packed blocks, and a solution's packed bar duals added
// into a vector.
#include <gtest/gtest.h>
#include <kovra.h>

#include <vector>

#include "api/kovraco.h"
#include "conictask.h"

namespace kovraco_test {

class BarDuals : public conictask::TaskFixture {};

TEST_F(BarDuals, AddBarCAndSolutionBars) {
  const int32_t dims[] = {1, 2};
  ASSERT_EQ(KVR_appendbarvars(task, 2, dims), KVR_RES_OK);
  // barC_1 = 2 M, M = [[1, 3], [3, 0]]; barC_0 = 0.
  const int32_t mi[] = {0, 1}, mj[] = {0, 0};
  const double mv[] = {1.0, 3.0};
  int64_t idx = -1;
  ASSERT_EQ(KVR_appendsparsesymmat(task, 2, 2, mi, mj, mv, &idx), KVR_RES_OK);
  const double two = 2.0;
  ASSERT_EQ(KVR_putbarcj(task, 1, 1, &idx, &two), KVR_RES_OK);
  // Packed: block 0 (one entry), then block 1 column after column.
  std::vector<double> v(4, 1.0);
  ASSERT_EQ(kovraco_addbarcdual(task, v.data(), 0.5), KVR_RES_OK);
  EXPECT_EQ(v, (std::vector<double>{1.0, 2.0, 4.0, 1.0}));

  // Without a solution there are no bar duals: nothing is added.
  std::vector<double> w(4, 0.0);
  kovraco_barsaxpy(task, KVR_SOL_ITR, w.data(), 2.0);
  EXPECT_EQ(w, std::vector<double>(4, 0.0));
  const double s0[] = {5.0}, s1[] = {1.0, -1.0, 2.0};
  ASSERT_EQ(KVR_putbarsj(task, KVR_SOL_ITR, 0, s0), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarsj(task, KVR_SOL_ITR, 1, s1), KVR_RES_OK);
  kovraco_barsaxpy(task, KVR_SOL_ITR, w.data(), 2.0);
  EXPECT_EQ(w, (std::vector<double>{10.0, 2.0, -2.0, 4.0}));
}

}  // namespace kovraco_test
