#include "misc/dupsub.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "cpub/sysenv.h"

namespace dupsub_test_cpp {

void echo(void *, const char *text) { std::fputs(text, stderr); }

struct DupsubTest : testing::Test {
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    sysenv_setmsgcallback(sys, 0, nullptr, echo);
  }
  void TearDown() override { sysenv_destroy(&sys); }
  sysenv *sys = nullptr;
};

// Sets given as lists of indices.
struct Family {
  std::vector<int64_t> start;
  std::vector<int32_t> cnt, idx;
  explicit Family(const std::vector<std::vector<int32_t>> &sets) {
    for (auto &s : sets) {
      start.push_back(static_cast<int64_t>(idx.size()));
      cnt.push_back(static_cast<int32_t>(s.size()));
      idx.insert(idx.end(), s.begin(), s.end());
    }
  }
};

TEST_F(DupsubTest, GroupsIdenticalSets) {
  // 0 = 3 = 5 in any order; 1 = 4 once index 7 is masked; 2 alone; 6 empty, like 7.
  const Family f({{2, 5, 9}, {1, 7}, {2, 5}, {9, 2, 5}, {1}, {5, 9, 2}, {}, {}});
  std::vector<int32_t> mask(10, 0);
  mask[7] = 1;
  std::vector<int32_t> list = {7, 6, 5, 4, 3, 2, 1, 0}, link(8, -9), w1(8), w2(10);
  int32_t nlist = 8;
  EXPECT_EQ(dupsub_find(sys, 8, 10, f.start.data(), f.cnt.data(), f.idx.data(), mask.data(),
                        &nlist, list.data(), link.data(), 8, w1.data(), 10, w2.data()),
            4);
  ASSERT_EQ(nlist, 4);
  EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + 4), (std::vector<int32_t>{0, 1, 2, 6}));
  EXPECT_EQ(link, (std::vector<int32_t>{3, 4, 2, 5, 1, 0, 7, 6}));

  // Without the mask 1 and 4 differ; only listed sets are examined.
  std::vector<int32_t> sub = {4, 1, 3}, link2(8, -9);
  nlist = 3;
  EXPECT_EQ(dupsub_find(sys, 8, 10, f.start.data(), f.cnt.data(), f.idx.data(), nullptr, &nlist,
                        sub.data(), link2.data(), 8, w1.data(), 10, w2.data()),
            0);
  EXPECT_EQ(nlist, 3);
  EXPECT_EQ(sub, (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(link2, (std::vector<int32_t>{-9, 1, -9, 3, 4, -9, -9, -9}));
}

TEST_F(DupsubTest, ManyCopiesOfOneSet) {
  std::vector<std::vector<int32_t>> sets(200, std::vector<int32_t>{3, 1, 4});
  sets[77] = {3, 1};
  const Family f(sets);
  std::vector<int32_t> list(200), link(200), w1(200), w2(5);
  for (int32_t s = 0; s < 200; ++s) list[s] = s;
  int32_t nlist = 200;
  EXPECT_EQ(dupsub_find(sys, 200, 5, f.start.data(), f.cnt.data(), f.idx.data(), nullptr, &nlist,
                        list.data(), link.data(), 200, w1.data(), 5, w2.data()),
            198);
  EXPECT_EQ(nlist, 2);
  int32_t s = 0, steps = 0;
  do s = link[s], ++steps;
  while (s != 0 && steps < 300);
  EXPECT_EQ(steps, 199);
  EXPECT_EQ(link[77], 77);
}

using DupsubDeathTest = DupsubTest;

TEST_F(DupsubDeathTest, ShortWorkArraysAreFatal) {
  const Family f({{0}, {1}});
  std::vector<int32_t> list = {0, 1}, link(2), w(4);
  int32_t nlist = 2;
  EXPECT_EXIT(dupsub_find(sys, 2, 2, f.start.data(), f.cnt.data(), f.idx.data(), nullptr, &nlist,
                          list.data(), link.data(), 1, w.data(), 2, w.data()),
              testing::ExitedWithCode(255), "Space. demand: 2 supply: 1");
  nlist = 3;
  EXPECT_EXIT(dupsub_find(sys, 2, 2, f.start.data(), f.cnt.data(), f.idx.data(), nullptr, &nlist,
                          list.data(), link.data(), 2, w.data(), 2, w.data()),
              testing::ExitedWithCode(255), "Assertion failed at src/misc/dupsub");
}

}  // namespace dupsub_test_cpp
