/*
 * Checks a store of variable-length records that are appended in sequence and read back by index.
 * Writing goes through begin with the total size, one or more puts, then end; reading goes through
 * open, get and close, and the two may alternate but not nest. The fixture wraps both paths in
 * write() and read(). Calls in the wrong order or with too large a size end the process, so those
 * cases run as death tests that match the text sent to stderr.
 */
#include "cpub/stkrec.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "cpub/sysenv.h"

namespace stkrec_test_cpp {

void tostderr(void *, const char *text) { std::fputs(text, stderr); }

struct StkrecTest : testing::Test {
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    sysenv_setmsgcallback(sys, 0, nullptr, tostderr);
    s = stkrec_create(sys);
    ASSERT_NE(s, nullptr);
  }
  void TearDown() override {
    stkrec_destroy(&s);
    EXPECT_EQ(s, nullptr);
    sysenv_destroy(&sys);
  }
  // No record may be open or half written here. A failing ASSERT returns from this helper alone,
  // so the calling test goes on.
  void write(const std::string &text) {
    ASSERT_EQ(stkrec_begin(s, text.size()), 0);
    stkrec_put(s, text.size(), text.data());
    ASSERT_EQ(stkrec_end(s), 0);
  }
  std::string read(uint64_t i, uint64_t n) {
    std::string out(n, '\0');
    stkrec_open(s, i);
    stkrec_get(s, n, out.data());
    stkrec_close(s);
    return out;
  }
  sysenv *sys = nullptr;
  stkrec *s = nullptr;
};

TEST_F(StkrecTest, RecordsReadBackByIndex) {
  write("hello, world");
  EXPECT_EQ(stkrec_count(s), 1u);
  EXPECT_EQ(read(0, 12), "hello, world");
  // Nine records grow the offset table from 8 to 16; records larger than a
  // store page span pages.
  std::vector<std::string> recs;
  // The lengths run 1, 9001, 18001 and so on up to 72001, each with its own letter, so a mixed-up
  // offset shows in the text.
  for (int k = 0; k < 9; ++k) recs.push_back(std::string(k * 9000 + 1, char('a' + k)));
  for (const auto &r : recs) write(r);
  EXPECT_EQ(s->offcap, 16u);
  EXPECT_EQ(stkrec_count(s), 10u);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(read(k + 1, recs[k].size()), recs[k]) << k;
  EXPECT_EQ(read(0, 12), "hello, world");
}

TEST_F(StkrecTest, RecordWrittenAfterAReadIsIntact) {
  write("abcdef");
  stkrec_open(s, 0);
  char two[2];
  stkrec_get(s, 2, two);
  stkrec_close(s);
  write("uvwxyz");  // starts at the front of the record buffer
  EXPECT_EQ(read(1, 6), "uvwxyz");
  // A record may be put in several pieces.
  ASSERT_EQ(stkrec_begin(s, 4), 0);
  stkrec_put(s, 1, "p");
  stkrec_put(s, 3, "qrs");
  stkrec_end(s);
  EXPECT_EQ(read(2, 4), "pqrs");
  // An empty record still takes an index of its own, here 3.
  write("");
  EXPECT_EQ(read(3, 0), "");
}

TEST_F(StkrecTest, MisuseIsFatal) {
  write(std::string(12, 'x'));
  write("ab");
  char buf[16];
  stkrec_open(s, 1);
  // Reading beyond the open record (here: into bytes of an older, longer one).
  EXPECT_EXIT(stkrec_get(s, 3, buf), testing::ExitedWithCode(255), "Reading 3");
  EXPECT_EXIT(stkrec_begin(s, 1), testing::ExitedWithCode(255), "Assertion failed");
  EXPECT_EXIT(stkrec_open(s, 0), testing::ExitedWithCode(255), "Assertion failed");
  stkrec_close(s);
  EXPECT_EXIT(stkrec_open(s, 2), testing::ExitedWithCode(255), "Assertion failed");
  EXPECT_EXIT(stkrec_close(s), testing::ExitedWithCode(255), "Assertion failed");
  EXPECT_EXIT(stkrec_put(s, 1, "z"), testing::ExitedWithCode(255), "Assertion failed");
  // A death test runs its statement in a child process. The oversized put therefore leaves this
  // record untouched in the parent, where "cd" still completes it.
  ASSERT_EQ(stkrec_begin(s, 2), 0);
  EXPECT_EXIT(stkrec_put(s, 3, "xyz"), testing::ExitedWithCode(255), "Assertion failed");
  stkrec_put(s, 2, "cd");
  stkrec_end(s);
}

}  // namespace stkrec_test_cpp
