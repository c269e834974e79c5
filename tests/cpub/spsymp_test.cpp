/*
 * Tests a store that packs sparse columns block by block. The fixture builds one environment on
 * top of another, and each test then appends blocks whose columns are read through scattered
 * starts and checks the packed starts, counts, subscripts and values. Block, column and entry
 * counters live in the store, so each append continues where the last one ended. Broken
 * preconditions end the process, which the death tests observe in a child.
 */
#include "cpub/spsymp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"

namespace spsymp_test {

void tostderr(void *, const char *text) { std::fputs(text, stderr); }

struct SpsympTest : testing::Test {
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    math = mathenv_create(sys, buf);
    ASSERT_NE(math, nullptr);
    sysenv_setmsgcallback(sys, 0, nullptr, tostderr);  // fatal messages reach the death tests
  }
  // Releases in reverse order of creation, because math was built from sys and buf, and buf from
  // sys. Tests leave s to be freed here.
  void TearDown() override {
    spsymp_destroy(&s);
    mathenv_destroy(&math);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *math = nullptr;
  spsymp *s = nullptr;
  // Two columns: {1, 4} and {0}, read through scattered starts.
  std::vector<int64_t> start{3, 0};
  std::vector<int32_t> counts{2, 1};
  std::vector<int32_t> subs{0, 9, 9, 1, 4};
  // Column 0 takes 2 entries from position 3 (2.5, 3.5) and column 1 takes 1 from position 0
  // (-1.0). Positions 1 and 2 belong to neither, so a copy that ignored the starts would show up
  // as 9 or 0.0.
  std::vector<double> vals{-1.0, 0.0, 0.0, 2.5, 3.5};
};

TEST_F(SpsympTest, BlocksAndColumnsFollowEachOther) {
  s = spsymp_create(sys, math, 3, 10, 10);
  ASSERT_NE(s, nullptr);
  // An empty block moves no column or entry counter.
  EXPECT_EQ(spsymp_append(s, 7, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(s->numblk, 1);
  EXPECT_EQ(s->numcol, 0);
  EXPECT_EQ(s->numnz, 0);
  EXPECT_EQ(spsymp_append(s, 1, 2, 1, 1, start.data(), counts.data(), subs.data(), vals.data()),
            0);
  EXPECT_EQ(spsymp_getblktype(s, 1), 1);
  EXPECT_EQ(spsymp_getblkdim(s, 1), 2);
  EXPECT_EQ(spsymp_getblkcnt1(s, 1), 1);
  EXPECT_EQ(spsymp_getblkcnt2(s, 1), 1);
  EXPECT_EQ(s->blkfirst[1], 0);
  const int64_t *cs = spsymp_getblkcolstart(s, 1);
  const int32_t *nz = spsymp_getblkcolnz(s, 1);
  // Starts are rebuilt for the packed arrays: the input 3, 0 becomes 0, 2.
  EXPECT_EQ(cs[0], 0);
  EXPECT_EQ(cs[1], 2);
  EXPECT_EQ(nz[0], 2);
  EXPECT_EQ(nz[1], 1);
  const int32_t *r = spsymp_getrowidx(s);
  const double *v = spsymp_getval(s);
  EXPECT_EQ((std::vector<int32_t>(r, r + 3)), (std::vector<int32_t>{1, 4, 0}));
  EXPECT_EQ((std::vector<double>(v, v + 3)), (std::vector<double>{2.5, 3.5, -1.0}));
}

TEST_F(SpsympTest, SecondBlockStartsAfterTheFirst) {
  s = spsymp_create(sys, math, 4, 10, 10);
  ASSERT_NE(s, nullptr);
  spsymp_append(s, 0, 2, 0, 0, start.data(), counts.data(), subs.data(), vals.data());
  spsymp_append(s, 0, 2, 2, 0, start.data(), counts.data(), subs.data(), vals.data());
  EXPECT_EQ(s->blkfirst[1], spsymp_getblkdim(s, 0));
  // The first block stored 2 + 1 = 3 entries, so the second begins at entry 3.
  EXPECT_EQ(spsymp_getblkcolstart(s, 1)[0], 3);
  EXPECT_EQ(s->numnz, 6);
}

TEST_F(SpsympTest, DestroyToleratesNull) {
  spsymp_destroy(nullptr);
  spsymp *none = nullptr;
  spsymp_destroy(&none);
  EXPECT_EQ(none, nullptr);
  s = spsymp_create(sys, math, 2, 2, 2);
  ASSERT_NE(s, nullptr);
  spsymp_destroy(&s);
  EXPECT_EQ(s, nullptr);
}

using SpsympDeathTest = SpsympTest;

TEST_F(SpsympDeathTest, RefusesBadShapesAndOverfill) {
  s = spsymp_create(sys, math, 3, 10, 10);
  ASSERT_NE(s, nullptr);
  // cnt1 + cnt2 = dim is fine; an odd remainder is not.
  spsymp_append(s, 0, 2, 1, 1, start.data(), counts.data(), subs.data(), vals.data());
  EXPECT_DEATH(spsymp_append(s, 0, 2, 1, 0, start.data(), counts.data(), subs.data(), vals.data()),
               "Assertion failed at src/cpub/spsymp");
  // Zero dimension with zero counts is a valid shape, so the negative type is what gets refused.
  EXPECT_DEATH(spsymp_append(s, -1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
               "Assertion failed at src/cpub/spsymp");
  // maxblk = 3 holds two blocks.
  spsymp_append(s, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  // The refused appends ran in child processes, so the parent's store holds just the two accepted
  // blocks here.
  EXPECT_DEATH(spsymp_append(s, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
               "Assertion failed at src/cpub/spsymp");
}

}  // namespace spsymp_test
