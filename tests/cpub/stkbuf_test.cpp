/*
 * Tests a last-in, first-out buffer allocator that can serve requests from one preallocated area
 * or from the heap. Pushes and pops must mirror each other, and nested size checks cap how far the
 * running byte total may grow while they are open. The parameterised tests run the same sequences
 * in both modes, and the standalone ones cover limits peculiar to one mode and the trace output.
 * Misuse exits the process with code 255, so it is checked in child processes that leave the
 * parent's stack unchanged.
 */
#include "cpub/stkbuf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cpub/sysenv.h"

namespace stkbuf_test_cpp {

// Collects messages, and shows them on standard error for the death tests.
void collect(void *user, const char *text) {
  *static_cast<std::string *>(user) += text;
  // A death test matches the child's standard error; text added to the string there is lost to the
  // parent.
  std::fputs(text, stderr);
}

struct StkbufTest : testing::TestWithParam<int32_t> {
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    sysenv_setmsgcallback(sys, 0, &log, collect);
    s = stkbuf_create(sys, 4, 256, 8, 3, 0, 0, 0, GetParam());
    ASSERT_NE(s, nullptr);
  }
  void TearDown() override {
    // Destroying a stack with live buffers is fatal and would end the whole test run, so after a
    // test that stopped early the stack is left unfreed.
    if (s && s->nbufs == 0) stkbuf_destroy(&s);
    sysenv_destroy(&sys);
  }
  sysenv *sys = nullptr;
  stkbuf *s = nullptr;
  std::string log;
};

TEST_P(StkbufTest, PushAndPopRestoreTheAccount) {
  void *a = stkbuf_push(s, "t", 1, 10, 8);
  // Three bytes at alignment 1 leave the next position unaligned, so the later push at alignment 4
  // has to be padded.
  void *b = stkbuf_push(s, "t", 2, 3, 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  std::memset(a, 1, 10);
  std::memset(b, 2, 3);
  // The account counts requested bytes, 10 + 3, without padding.
  EXPECT_EQ(s->stackuse, 13u);
  void *c = stkbuf_push(s, "t", 3, 5, 4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 4, 0u);
  stkbuf_pop(s, "t", 4, &c);
  EXPECT_EQ(c, nullptr);
  stkbuf_pop(s, "t", 5, &b);
  stkbuf_pop(s, "t", 6, &a);
  EXPECT_EQ(s->areaused, 0u);
  EXPECT_EQ(s->stackuse, 0u);
  EXPECT_EQ(s->nbufs, 0u);
  stkbuf_printalive(s);
  // The exact match also proves that pushes and pops log nothing at print level 0.
  EXPECT_EQ(log, "stkbuf: Number of buffers alive: 0\n");
}

TEST_P(StkbufTest, SizeChecksNestAndCatchOverruns) {
  void *outer = stkbuf_push(s, "t", 1, 8, 8);
  stkbuf_pushsizecheck(s, "t", 2, 100);
  void *a = stkbuf_push(s, "t", 3, 60, 8);
  stkbuf_pushsizecheck(s, "t", 4, 50);
  void *b = stkbuf_push(s, "t", 5, 40, 8);
  // Each check fixes its ceiling when opened: the outer at 8 + 100 = 108, the inner at 68 + 50 =
  // 118. Usage is now 8 + 60 + 40 = 108, so one more byte passes the inner check but breaks the
  // outer one, reported as k: 0.
  EXPECT_EXIT(stkbuf_push(s, "x.c", 77, 1, 1), testing::ExitedWithCode(255),
              "Failed size check. numsizechecks: 2 k: 0 Checking id: 0 stackuse: 108 "
              "sizechecks: 108 size: 1");
  stkbuf_popsizecheck(s, "t", 6);
  stkbuf_pop(s, "t", 7, &b);
  stkbuf_popsizecheck(s, "t", 8);
  // Usage becomes 68 + 150 = 218, far over the old ceiling of 108, which shows that closing a
  // check lifts its limit.
  void *big = stkbuf_push(s, "t", 9, 150, 8);  // no check open any more
  stkbuf_pop(s, "t", 10, &big);
  stkbuf_pop(s, "t", 11, &a);
  stkbuf_pop(s, "t", 12, &outer);
  stkbuf_pushsizecheck(s, "t", 13, 1);
  // The earlier checks took ids 0 and 1; the new one reuses slot 0 but gets id 2.
  EXPECT_EQ(s->ids[0], 2u);  // ids keep counting
  stkbuf_popsizecheck(s, "t", 14);
}

TEST_P(StkbufTest, MisuseIsFatal) {
  void *a = stkbuf_push(s, "t", 1, 4, 4);
  void *b = stkbuf_push(s, "t", 2, 4, 4);
  // Here b is on top, so popping a breaks the reverse order.
  EXPECT_EXIT(stkbuf_pop(s, "t", 3, &a), testing::ExitedWithCode(255),
              "buffer error -- expected: ");
  EXPECT_EXIT(stkbuf_push(s, "t", 4, 1, 16), testing::ExitedWithCode(255),
              "Incorrect alignment");
  EXPECT_EXIT(stkbuf_destroy(&s), testing::ExitedWithCode(255), "Buffers left");
  // The bookkeeping holds maxbufs + 1 buffers.
  EXPECT_EXIT(
      {
        for (int k = 0; k < 4; ++k) stkbuf_push(s, "t", 5, 1, 1);
      },
      testing::ExitedWithCode(255), "Too many buffers");
  stkbuf_pop(s, "t", 6, &b);
  stkbuf_pop(s, "t", 7, &a);
  // The earlier pop has set a to null, yet the empty stack is what gets reported.
  EXPECT_EXIT(stkbuf_pop(s, "t", 8, &a), testing::ExitedWithCode(255), "numbufs<=0");
  EXPECT_EXIT(stkbuf_popsizecheck(s, "t", 9), testing::ExitedWithCode(255), "Assertion failed");
  EXPECT_EXIT(
      {
        for (int k = 0; k < 4; ++k) stkbuf_pushsizecheck(s, "t", 10, 1);
      },
      testing::ExitedWithCode(255), "Assertion failed");
}

// The parameter is the last argument of stkbuf_create: 0 uses the area, 1 the heap.
INSTANTIATE_TEST_SUITE_P(Modes, StkbufTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t> &i) {
                           return i.param ? "Heap" : "Stack";
                         });

TEST(Stkbuf, StackModeRunsOutOfArea) {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::string log;
  sysenv_setmsgcallback(sys, 0, &log, collect);
  stkbuf *s = stkbuf_create(sys, 2, 16, 8, 1, 0, 0, 0, 0);  // area 33 bytes
  void *a = stkbuf_push(s, "t", 1, 17, 8);
  // Nine bytes plus up to 7 of padding make 16, and 17 + 16 = 33 would just reach the end of the
  // area, which is already refused.
  EXPECT_EXIT(stkbuf_push(s, "t", 2, 9, 8), testing::ExitedWithCode(255),
              "Out of space in stack buffer 17 16");
  stkbuf_pop(s, "t", 3, &a);
  stkbuf_destroy(&s);
  // A repeated destroy through the same pointer must do no harm.
  stkbuf_destroy(&s);
  sysenv_destroy(&sys);
}

TEST(Stkbuf, TracesAtPrintLevelSix) {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::string log;
  sysenv_setmsgcallback(sys, 0, &log, collect);
  stkbuf *s = stkbuf_create(sys, 2, 16, 8, 1, 0, 6, 0, 0);
  stkbuf_pushsizecheck(s, "f.c", 5, 12);
  void *a = stkbuf_push(s, "t", 1, 3, 1);
  stkbuf_pop(s, "g.c", 9, &a);
  stkbuf_popsizecheck(s, "f.c", 6);
  EXPECT_NE(log.find("stkbuf:pushsizecheck:f.c(5):id:0:size: 12\n"), std::string::npos) << log;
  EXPECT_NE(log.find("stkbuf:push:g.c(9): 1 "), std::string::npos) << log;
  EXPECT_NE(log.find(" stkuse: 3\n"), std::string::npos) << log;
  stkbuf_destroy(&s);
  sysenv_destroy(&sys);
}

}  // namespace stkbuf_test_cpp

namespace stkbuf_test_cpp {

TEST(Stkbuf, HeapModeAllocationFailureIsFatal) {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::string log;
  sysenv_setmsgcallback(sys, 0, &log, collect);
  stkbuf *s = stkbuf_create(sys, 2, 16, 8, 1, 0, 0, 0, 1);
  // The request for 2^62 bytes far exceeds the sizes given at creation, but heap mode passes it
  // on, so the failure comes from the allocation itself.
  EXPECT_EXIT(stkbuf_push(s, "t", 1, uint64_t{1} << 62, 8), testing::ExitedWithCode(255),
              "Out of memory in stack buffer");
  stkbuf_destroy(&s);
  sysenv_destroy(&sys);
}

}  // namespace stkbuf_test_cpp
