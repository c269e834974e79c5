#include "cpub/bsto.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <numeric>
#include <vector>

#include "cpub/sysenv.h"

namespace bsto_test_cpp {

void tostderr(void *, const char *text) { std::fputs(text, stderr); }

struct BstoTest : testing::Test {
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    sysenv_setmsgcallback(sys, 0, nullptr, tostderr);
  }
  void TearDown() override { sysenv_destroy(&sys); }
  sysenv *sys = nullptr;
};

std::vector<uint8_t> iota(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST_F(BstoTest, PagesGrowWithoutMovingBytes) {
  struct Case {
    int64_t pagesize;
    uint64_t n;
    uint64_t pages;  // pages after one append of n bytes to an empty store
  } cases[] = {{0, 5, 6}, {4, 10, 3}, {4, 4, 2}, {100, 10, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pagesize);
    bsto *s = bsto_create(sys, c.pagesize);
    ASSERT_NE(s, nullptr);
    auto data = iota(c.n);
    ASSERT_EQ(bsto_append(s, c.n, data.data()), 1);
    EXPECT_EQ(s->npages, c.pages);
    EXPECT_EQ(bsto_size(s), c.n);
    std::vector<uint8_t> back(c.n);
    bsto_read(s, 0, c.n, back.data());
    EXPECT_EQ(back, data);
    bsto_destroy(&s);
    EXPECT_EQ(s, nullptr);
  }
  bsto_destroy(nullptr);
}

TEST_F(BstoTest, ReadsAndAppendsCrossPageBoundaries) {
  bsto *s = bsto_create(sys, 4);
  auto data = iota(10);
  ASSERT_EQ(bsto_append(s, 10, data.data()), 1);
  uint8_t six[6];
  bsto_read(s, 3, 6, six);
  EXPECT_EQ(std::vector<uint8_t>(six, six + 6), (std::vector<uint8_t>{3, 4, 5, 6, 7, 8}));
  uint8_t *first = s->pagetable[0];
  // Many small appends: earlier pages stay where they are.
  std::vector<uint8_t> all = data;
  for (int k = 0; k < 3000; ++k) {
    uint8_t b[3] = {uint8_t(k), uint8_t(k >> 8), uint8_t(k * 7)};
    ASSERT_EQ(bsto_append(s, 3, b), 1);
    all.insert(all.end(), b, b + 3);
  }
  EXPECT_EQ(s->pagetable[0], first);
  EXPECT_GT(s->tablecap, 1024u);
  std::vector<uint8_t> back(all.size());
  bsto_read(s, 0, back.size(), back.data());
  EXPECT_EQ(back, all);
  bsto_destroy(&s);
}

TEST_F(BstoTest, ClearKeepsPagesAndCloneCopiesWholePages) {
  bsto *s = bsto_create(sys, 100);
  auto data = iota(10, 50);
  bsto_append(s, 10, data.data());
  bsto *c = bsto_clone(sys, s);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(bsto_size(c), 100u);
  std::vector<uint8_t> back(10);
  bsto_read(c, 0, 10, back.data());
  EXPECT_EQ(back, data);

  uint64_t cap = bsto_capacity(s);
  bsto_clear(s);
  EXPECT_EQ(bsto_size(s), 0u);
  uint8_t x[2] = {7, 8};
  bsto_append(s, 2, x);
  EXPECT_EQ(bsto_capacity(s), cap);
  bsto_read(s, 0, 2, back.data());
  EXPECT_EQ(back[0], 7);
  EXPECT_EQ(back[1], 8);
  EXPECT_EQ(bsto_reserve(s, 0), 1);
  EXPECT_EQ(bsto_reserve(s, 250), 1);
  EXPECT_GE(bsto_capacity(s), 252u);
  bsto_destroy(&s);
  bsto_destroy(&c);
}

TEST_F(BstoTest, NegativePageSizeIsFatal) {
  EXPECT_EXIT(bsto_create(sys, -1), testing::ExitedWithCode(255), "");
}

}  // namespace bsto_test_cpp
