// The task's scratch storage: the table of reusable typed arrays (reuse by
// size and zeroed state, discarding) and the sticky response of the pools.
#include "api/kovrabuf.h"

#include <gtest/gtest.h>

#include "api/kovra.h"

namespace kovrabuf_test {

class ScratchTable : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  }
  void TearDown() override {
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  void *acquire(int64_t n, int32_t s, int32_t zeroed) {
    void *p = reinterpret_cast<void *>(1);
    kovrabuf_acquire("t", 1, task, n, s, zeroed, &p, &r);
    return p;
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  KVRrescode_enum r = KVR_RES_OK;
};

TEST_F(ScratchTable, NothingIsHandedOutForNoElementsOrAfterAFailure) {
  EXPECT_EQ(acquire(0, 8, 0), nullptr);
  r = KVR_RES_ERR_SPACE;
  EXPECT_EQ(acquire(10, 8, 0), nullptr);
  void *same = reinterpret_cast<void *>(2);
  EXPECT_EQ(kovrabuf_getbuf("t", 1, task, 4, 8, &r), nullptr);
  EXPECT_EQ(same, reinterpret_cast<void *>(2));
  EXPECT_EQ(kovrabuf_release(task, 8, 0, nullptr), KVR_RES_OK);
}

TEST_F(ScratchTable, BlocksAreReusedByLengthAndZeroedState) {
  auto *small = static_cast<double *>(acquire(10, 8, 1));
  auto *large = static_cast<double *>(acquire(100, 8, 1));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small[9], 0.0);
  EXPECT_EQ(large[99], 0.0);
  small[0] = 5.0;  // no longer zero
  void *p = large;
  kovrabuf_release(task, 8, 1, &p);
  p = small;
  kovrabuf_release(task, 8, 0, &p);

  // The smallest free block that is long enough and in the asked state.
  void *got[4] = {acquire(50, 8, 1), acquire(5, 8, 1), acquire(5, 8, 0), acquire(10, 4, 0)};
  EXPECT_EQ(got[0], large);
  EXPECT_NE(got[1], small);  // the 10-block is not zero: a new one
  EXPECT_EQ(static_cast<double *>(got[1])[4], 0.0);
  EXPECT_EQ(got[2], small);
  EXPECT_NE(got[3], small);  // another element size has lists of its own
  EXPECT_EQ(r, KVR_RES_OK);
  for (int32_t k = 0; k < 4; ++k) kovrabuf_release(task, k == 3 ? 4 : 8, 0, &got[k]);
}

TEST_F(ScratchTable, DiscardingFreesBlocksInUseWhenTheyComeBack) {
  void *held = acquire(16, 4, 0);
  void *kept = acquire(16, 4, 0);
  kovrabuf_release(task, 4, 0, &kept);
  EXPECT_EQ(kovrabuf_discardall(task), KVR_RES_OK);
  EXPECT_EQ(task->buftable->heads[4].next, nullptr);
  kovrabuf_release(task, 4, 0, &held);  // freed, not kept
  EXPECT_EQ(task->buftable->heads[4].next, nullptr);
  EXPECT_EQ(task->buftable->heads[TASKBUF_SIZES + 4].next, nullptr);
  // Table blocks acquired by size follow the capacities.
  ASSERT_EQ(KVR_appendcons(task, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
  void *p = nullptr;
  kovrabuf_acquirebydim("t", 1, task, 2, 1, 8, 0, &p, &r);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(task->buftable->heads[TASKBUF_SIZES + 8].next->length, 8u);
  kovrabuf_release(task, 8, 0, &p);
}

}  // namespace kovrabuf_test
