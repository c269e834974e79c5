// The memory interface of environments and tasks.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cstdio>
#include <cstring>

namespace kovraalc_test_cpp {

struct KovraalcTask : testing::Test {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_maketask(env, 0, 0, &task), KVR_RES_OK);
  }
  void TearDown() override {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
};

// The check of a debug task walks the end guards of its blocks: an overrun
// into a guard is found there, before the block is released.
TEST(KovraalcDeathTest, CheckOfATaskFindsADamagedGuard) {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, ""), KVR_RES_OK);
  ASSERT_EQ(KVR_maketask(env, 0, 0, &task), KVR_RES_OK);
  auto tostderr = [](void *, const char *text) { std::fputs(text, stderr); };
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_ERR, nullptr, tostderr), KVR_RES_OK);
  auto *block = static_cast<char *>(KVR_calloctask(task, 10, 1));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(KVR_checkmemtask(task, "host.c", 1), KVR_RES_OK);
  EXPECT_EQ(KVR_checkmemenv(env, "host.c", 2), KVR_RES_OK);
  block[10] = 'x';  // the first guard byte of a debug block
  EXPECT_EXIT(KVR_checkmemtask(task, "host.c", 3), testing::ExitedWithCode(255),
              "Block end guard violation");
  block[10] = 32;  // the guard restored
  KVR_freetask(task, block);
  EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
  EXPECT_EQ(KVR_deleteenv(&env), KVR_RES_OK);
}

#if defined(KOVRA_LIBC_HEAP) && defined(__SANITIZE_ADDRESS__)
// In the sanitizer build the task's blocks come from the C library heap, so
// AddressSanitizer sees an overrun and a use after free of a task block.
using KovraalcTaskDeathTest = KovraalcTask;

TEST_F(KovraalcTaskDeathTest, SanitizerSeesAnOverrunOfATaskBlock) {
  EXPECT_DEATH(
      {
        auto *volatile block = static_cast<char *>(KVR_calloctask(task, 10, 1));
        block[10] = 'x';
        KVR_freetask(task, block);
      },
      "heap-buffer-overflow");
}

TEST_F(KovraalcTaskDeathTest, SanitizerSeesAUseAfterFreeOfATaskBlock) {
  EXPECT_DEATH(
      {
        auto *volatile block = static_cast<char *>(KVR_calloctask(task, 10, 1));
        KVR_freetask(task, block);
        block[0] = 'x';
      },
      "heap-use-after-free");
}
#endif

}  // namespace kovraalc_test_cpp
