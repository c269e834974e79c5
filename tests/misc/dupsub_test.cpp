#include "misc/dupsub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cpub/sysenv.h"

namespace {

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

TEST_F(DupsubTest, SetsGroupIdenticalSetsInAnyOrder) {
  // 0 = 3 = 5 in any order; 1 = 4 once index 7 is masked; 2 alone; 6 empty, like 7.
  const Family f({{2, 5, 9}, {1, 7}, {2, 5}, {9, 2, 5}, {1}, {5, 9, 2}, {}, {}});
  std::vector<int32_t> mask(10, 0);
  mask[7] = 1;
  std::vector<int32_t> list = {7, 6, 5, 4, 3, 2, 1, 0}, link(8, -9), w1(8), w2(10);
  int32_t nlist = 8;
  EXPECT_EQ(dupsub_findsets(sys, 8, 10, f.start.data(), f.cnt.data(), f.idx.data(), mask.data(),
                        &nlist, list.data(), link.data(), 8, w1.data(), 10, w2.data()),
            4);
  ASSERT_EQ(nlist, 4);
  EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + 4), (std::vector<int32_t>{0, 1, 2, 6}));
  EXPECT_EQ(link, (std::vector<int32_t>{3, 4, 2, 5, 1, 0, 7, 6}));

  // Without the mask 1 and 4 differ; only listed sets are examined.
  std::vector<int32_t> sub = {4, 1, 3}, link2(8, -9);
  nlist = 3;
  EXPECT_EQ(dupsub_findsets(sys, 8, 10, f.start.data(), f.cnt.data(), f.idx.data(), nullptr, &nlist,
                        sub.data(), link2.data(), 8, w1.data(), 10, w2.data()),
            0);
  EXPECT_EQ(nlist, 3);
  EXPECT_EQ(sub, (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(link2, (std::vector<int32_t>{-9, 1, -9, 3, 4, -9, -9, -9}));
}

TEST_F(DupsubTest, SetsManyCopiesOfOneSet) {
  std::vector<std::vector<int32_t>> sets(200, std::vector<int32_t>{3, 1, 4});
  sets[77] = {3, 1};
  const Family f(sets);
  std::vector<int32_t> list(200), link(200), w1(200), w2(5);
  for (int32_t s = 0; s < 200; ++s) list[s] = s;
  int32_t nlist = 200;
  EXPECT_EQ(dupsub_findsets(sys, 200, 5, f.start.data(), f.cnt.data(), f.idx.data(), nullptr, &nlist,
                        list.data(), link.data(), 200, w1.data(), 5, w2.data()),
            198);
  EXPECT_EQ(nlist, 2);
  int32_t s = 0, steps = 0;
  do s = link[s], ++steps;
  while (s != 0 && steps < 300);
  EXPECT_EQ(steps, 199);
  EXPECT_EQ(link[77], 77);
}

// The ordered finder: classes as sorted member lists, and the head array
// checked all zero afterwards.
struct Classes {
  std::vector<std::vector<int32_t>> members;
  bool operator==(const Classes &o) const { return members == o.members; }
};

Classes runfind(sysenv *sys, const Family &f, int32_t m, const std::vector<int32_t> &cands,
                const int32_t *mask, bool *headclear) {
  const int32_t n = static_cast<int32_t>(f.cnt.size());
  std::vector<int32_t> cand(n, -7), link(n, -7), pos(n), head(m > 0 ? m : 1, 0);
  std::copy(cands.begin(), cands.end(), cand.begin());
  int32_t k = static_cast<int32_t>(cands.size());
  dupsub_find(sys, n, m, f.start.data(), f.cnt.data(), f.idx.data(), mask, &k, cand.data(),
              link.data(), n, pos.data(), m, head.data());
  *headclear = std::all_of(head.begin(), head.end(), [](int32_t h) { return h == 0; });
  Classes out;
  for (int32_t c = 0; c < k; ++c) {
    std::vector<int32_t> cl;
    for (int32_t u = cand[c]; u != n && cl.size() <= static_cast<size_t>(n); u = link[u])
      cl.push_back(u);
    std::sort(cl.begin(), cl.end());
    out.members.push_back(cl);
  }
  std::sort(out.members.begin(), out.members.end());
  return out;
}

TEST_F(DupsubTest, FindSeparatesListsByOrderLengthAndMask) {
  struct Case {
    const char *what;
    std::vector<std::vector<int32_t>> lists;
    std::vector<int32_t> hidden;  // masked-out indices (a mask is used when not empty)
    std::vector<std::vector<int32_t>> expect;
  };
  const std::vector<Case> cases = {
      {"no candidates", {{1}, {1}}, {}, {}},
      {"all empty", {{}, {}, {}}, {}, {{0, 1, 2}}},
      {"prefix is not equal", {{3, 5}, {3, 5, 7}}, {}, {{0}, {1}}},
      {"order matters", {{3, 5}, {5, 3}}, {}, {{0}, {1}}},
      {"mask hides 7", {{3, 7}, {3}}, {7}, {{0, 1}}},
      {"single", {{4, 2}}, {}, {{0}}},
      {"mixed", {{1, 2}, {1, 2}, {2, 1}, {}, {1, 2}, {1}}, {}, {{0, 1, 4}, {2}, {3}, {5}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Family f(c.lists);
    std::vector<int32_t> cands;
    if (std::string(c.what) != "no candidates")
      for (int32_t i = 0; i < static_cast<int32_t>(c.lists.size()); ++i) cands.push_back(i);
    std::vector<int32_t> mask(8, 1);
    for (int32_t h : c.hidden) mask[h] = 0;
    bool clear = false;
    const Classes got = runfind(sys, f, 8, cands, c.hidden.empty() ? nullptr : mask.data(), &clear);
    EXPECT_EQ(got.members, c.expect);
    EXPECT_TRUE(clear);
  }
}

TEST_F(DupsubTest, FindMatchesBruteForceOnRandomLists) {
  std::mt19937 rng(26);
  for (int round = 0; round < 40; ++round) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % 60), m = 1 + static_cast<int32_t>(rng() % 6);
    std::vector<std::vector<int32_t>> lists(n);
    for (auto &l : lists) {
      const int32_t len = static_cast<int32_t>(rng() % 4);
      for (int32_t q = 0; q < len; ++q) l.push_back(static_cast<int32_t>(rng() % m));
    }
    std::vector<int32_t> mask(m);
    for (auto &x : mask) x = rng() % 4 != 0;
    const bool masked = round % 2 == 1;
    std::vector<int32_t> cands;
    for (int32_t i = 0; i < n; ++i)
      if (rng() % 5 != 0) cands.push_back(i);
    std::shuffle(cands.begin(), cands.end(), rng);
    std::map<std::vector<int32_t>, std::vector<int32_t>> byl;
    for (int32_t i : cands) {
      std::vector<int32_t> key;
      for (int32_t x : lists[i])
        if (!masked || mask[x]) key.push_back(x);
      byl[key].push_back(i);
    }
    Classes expect;
    for (auto &kv : byl) {
      std::sort(kv.second.begin(), kv.second.end());
      expect.members.push_back(kv.second);
    }
    std::sort(expect.members.begin(), expect.members.end());
    bool clear = false;
    const Family f(lists);
    EXPECT_EQ(runfind(sys, f, m, cands, masked ? mask.data() : nullptr, &clear).members,
              expect.members)
        << "round " << round;
    EXPECT_TRUE(clear);
  }
}

using DupsubDeathTest = DupsubTest;

TEST_F(DupsubDeathTest, ShortWorkArraysAreFatal) {
  const Family f({{0}, {1}});
  std::vector<int32_t> list = {0, 1}, link(2), w(4);
  int32_t nlist = 2;
  EXPECT_EXIT(dupsub_findsets(sys, 2, 2, f.start.data(), f.cnt.data(), f.idx.data(), nullptr, &nlist,
                          list.data(), link.data(), 1, w.data(), 2, w.data()),
              testing::ExitedWithCode(255), "Space. demand: 2 supply: 1");
  nlist = 3;
  EXPECT_EXIT(dupsub_findsets(sys, 2, 2, f.start.data(), f.cnt.data(), f.idx.data(), nullptr, &nlist,
                          list.data(), link.data(), 2, w.data(), 2, w.data()),
              testing::ExitedWithCode(255), "Assertion failed at src/misc/dupsub");
  std::vector<int32_t> cand = {0, 1}, pos(2), head(1, 0);
  int32_t k = 2;
  EXPECT_EXIT(dupsub_find(sys, 2, 2, f.start.data(), f.cnt.data(), f.idx.data(), nullptr, &k,
                          cand.data(), link.data(), 2, pos.data(), 1, head.data()),
              testing::ExitedWithCode(255), "Space. demand: 2 supply: 1");
}

}  // namespace
