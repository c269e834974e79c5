// The memory interface of environments and tasks.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cstring>

namespace {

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

}  // namespace

#ifdef KOVRA_LIBC_HEAP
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
