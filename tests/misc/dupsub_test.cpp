/*
 * Tests the search for identical index lists, both as unordered sets and as ordered sequences,
 * with optional masks and optional comparison of values. Lists are flattened into start, count and
 * index arrays, and groups come back in three shapes: rings of links, chains of links that end at
 * n, or consecutive runs of members with end positions. The tests turn chains and runs into sorted
 * member lists before comparing them with fixed answers or with a map keyed by list content. The
 * callers supply the work arrays, and ones that are too short end the process.
 */
#include "misc/dupsub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"

namespace dupsub_test_cpp {

// Sends messages to stderr, where the exit tests at the end look for their text.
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
  // Lays the lists end to end. {2,5}, {}, {7} gives start 0, 2, 2, cnt 2, 0, 1 and idx 2, 5, 7: an
  // empty list shares its start with the next one, so only cnt tells them apart.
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
  // For dupsub_findsets a nonzero mask entry hides the index; dupsub_find, tested further down,
  // uses the opposite sense.
  mask[7] = 1;
  // The candidates are listed backwards and link holds a marker, so sorted output and untouched
  // entries can both be seen.
  std::vector<int32_t> list = {7, 6, 5, 4, 3, 2, 1, 0}, link(8, -9), w1(8), w2(10);
  int32_t nlist = 8;
  // The return value is the number of sets dropped as duplicates: eight listed, four kept.
  EXPECT_EQ(dupsub_findsets(sys, 8, 10, f.start.data(), f.cnt.data(), f.idx.data(), mask.data(),
                            &nlist, list.data(), link.data(), 8, w1.data(), 10, w2.data()),
            4);
  ASSERT_EQ(nlist, 4);
  EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + 4),
            (std::vector<int32_t>{0, 1, 2, 6}));
  // Each group is a closed ring: 0 to 3 to 5 and back to 0, 1 and 4, 6 and 7. A set without a
  // twin, like 2, links to itself.
  EXPECT_EQ(link, (std::vector<int32_t>{3, 4, 2, 5, 1, 0, 7, 6}));

  // Without the mask 1 and 4 differ; only listed sets are examined.
  std::vector<int32_t> sub = {4, 1, 3}, link2(8, -9);
  nlist = 3;
  EXPECT_EQ(dupsub_findsets(sys, 8, 10, f.start.data(), f.cnt.data(), f.idx.data(), nullptr, &nlist,
                            sub.data(), link2.data(), 8, w1.data(), 10, w2.data()),
            0);
  EXPECT_EQ(nlist, 3);
  // The list is sorted even though nothing was dropped. In link only the listed sets are written;
  // the others keep their -9.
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
  // Of the 200 sets, 199 are equal and one is alone, so two stay and 198 are dropped.
  EXPECT_EQ(dupsub_findsets(sys, 200, 5, f.start.data(), f.cnt.data(), f.idx.data(), nullptr,
                            &nlist, list.data(), link.data(), 200, w1.data(), 5, w2.data()),
            198);
  EXPECT_EQ(nlist, 2);
  int32_t s = 0, steps = 0;
  // Walks the ring from 0 until it closes. The bound on steps ends the walk if the links never
  // lead back to 0.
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

// Runs dupsub_find and turns its chains into sorted classes, so that neither the order of the
// classes nor that of their members matters to the caller. The result headclear tells whether the
// head array came back as zeros.
Classes runfind(sysenv *sys, const Family &f, int32_t m, const std::vector<int32_t> &cands,
                const int32_t *mask, bool *headclear) {
  const int32_t n = static_cast<int32_t>(f.cnt.size());
  // head goes in as zeros and has one entry per index value, at least one even for m = 0. The -7
  // fills the parts of cand that hold no candidate.
  std::vector<int32_t> cand(n, -7), link(n, -7), pos(n), head(m > 0 ? m : 1, 0);
  std::copy(cands.begin(), cands.end(), cand.begin());
  int32_t k = static_cast<int32_t>(cands.size());
  // k carries the number of candidates in and the number of classes out, and cand is overwritten
  // with the first member of each class.
  dupsub_find(sys, n, m, f.start.data(), f.cnt.data(), f.idx.data(), mask, &k, cand.data(),
              link.data(), n, pos.data(), m, head.data());
  *headclear = std::all_of(head.begin(), head.end(), [](int32_t h) { return h == 0; });
  Classes out;
  for (int32_t c = 0; c < k; ++c) {
    std::vector<int32_t> cl;
    // A chain ends at n, which is no valid list number, not at its own start like the rings above.
    // The size check stops the walk should a chain run in a circle.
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
  // Unlike the set finder, this one compares sequences: {3,5} and {5,3} stay apart. Hidden indices
  // are skipped before comparing, so {3,7} equals {3} once 7 is masked.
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
    // The case is recognised by its text, so renaming it would turn both of its lists into
    // candidates.
    if (std::string(c.what) != "no candidates")
      for (int32_t i = 0; i < static_cast<int32_t>(c.lists.size()); ++i) cands.push_back(i);
    // Here 1 means visible and 0 hidden.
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
    // Few index values and lists of at most three entries make equal lists frequent. An index may
    // also occur twice in one list.
    const int32_t n = 1 + static_cast<int32_t>(rng() % 60), m = 1 + static_cast<int32_t>(rng() % 6);
    std::vector<std::vector<int32_t>> lists(n);
    for (auto &l : lists) {
      const int32_t len = static_cast<int32_t>(rng() % 4);
      for (int32_t q = 0; q < len; ++q) l.push_back(static_cast<int32_t>(rng() % m));
    }
    std::vector<int32_t> mask(m);
    for (auto &x : mask) x = rng() % 4 != 0;
    // The mask is drawn in each round but passed only in odd ones, so both paths are covered.
    const bool masked = round % 2 == 1;
    std::vector<int32_t> cands;
    for (int32_t i = 0; i < n; ++i)
      if (rng() % 5 != 0) cands.push_back(i);
    std::shuffle(cands.begin(), cands.end(), rng);
    std::map<std::vector<int32_t>, std::vector<int32_t>> byl;
    for (int32_t i : cands) {
      // The key is the list with its hidden entries removed and its order kept, which is the
      // equality dupsub_find has to reproduce.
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

// The refinement variants over lists held elsewhere give the same classes as
// the brute force; the value splits part members whose scaled values differ.
TEST_F(DupsubTest, RefineVariantsAndValueSplits) {
  std::mt19937 rng(8);
  for (int round = 0; round < 20; ++round) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % 40), m = 1 + static_cast<int32_t>(rng() % 5);
    std::vector<std::vector<int32_t>> lists(n);
    for (auto &l : lists)
      for (int32_t q = static_cast<int32_t>(rng() % 4); q > 0; --q)
        l.push_back(static_cast<int32_t>(rng() % m));
    std::map<std::vector<int32_t>, std::vector<int32_t>> byl;
    for (int32_t i = 0; i < n; ++i) byl[lists[i]].push_back(i);
    std::vector<std::vector<int32_t>> expect;
    for (auto &kv : byl) expect.push_back(kv.second);
    std::sort(expect.begin(), expect.end());

    // Items point at the lists in reverse: item i compares list n-1-i.
    std::vector<int32_t> listof(n), cursor(n, 0), end(n), head(m), link(n), stack(n), classes(n);
    std::vector<const int32_t *> ptrs(n);
    for (int32_t l = 0; l < n; ++l) {
      ptrs[l] = lists[l].data();
      end[l] = static_cast<int32_t>(lists[l].size());
    }
    // With n = 3, item 0 stands for list 2. The expected classes hold list numbers, so members
    // must too; returning item numbers would fail whenever the reversal changes a class.
    for (int32_t i = 0; i < n; ++i) listof[i] = n - 1 - i;
    int32_t k = 0;
    std::vector<int32_t> members(n), ends(n);
    dupsub_groups(sys, n, m, listof.data(), cursor.data(), end.data(), nullptr, ptrs.data(), 1, &k,
                  members.data(), ends.data(), link.data(), head.data());
    std::vector<std::vector<int32_t>> got;
    // Class c occupies the members from the previous end up to, but not including, ends[c]. The
    // runs are not sorted here, so their members must already be in ascending order.
    for (int32_t c = 0, a = 0; c < k; a = ends[c++])
      got.emplace_back(members.begin() + a, members.begin() + ends[c]);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expect) << "groups, round " << round;

    const Family f(lists);
    // This variant takes 32-bit start offsets into one shared index array, so the 64-bit ones are
    // narrowed.
    std::vector<int32_t> start32(n), cur(n, 0), lend(n);
    for (int32_t i = 0; i < n; ++i)
      start32[i] = static_cast<int32_t>(f.start[i]), lend[i] = f.cnt[i];
    dupsub_refineflat(sys, n, m, start32.data(), cur.data(), lend.data(), f.idx.data(), nullptr,
                      head.data(), link.data(), &k, classes.data());
    got.clear();
    for (int32_t c = 0; c < k; ++c) {
      std::vector<int32_t> cl;
      // Chains end at n, as in runfind.
      for (int32_t u = classes[c]; u != n; u = link[u]) cl.push_back(u);
      std::sort(cl.begin(), cl.end());
      got.push_back(cl);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expect) << "refineflat, round " << round;
  }

  // Values: four items of one pattern; 0 and 2 are multiples of each other.
  bufenv *pool = bufenv_create(sys, 64, 0);
  const Family f({{1, 3}, {1, 3}, {1, 3}, {1, 3}});
  // Two values per item: (1,2), (3,1), (2,4), (-4,9). Item 2 is twice item 0, and no other pair is
  // proportional.
  const std::vector<double> values = {1, 2, 3, 1, 2, 4, -4, 9};
  // The input is one class, chained 0, 1, 2, 3, with 4 as its end. The split starts from classes
  // already found by pattern and only divides them further.
  std::vector<int32_t> classes(4), link = {1, 2, 3, 4};
  classes[0] = 0;
  int32_t k = 1;
  // The expected return value is 1 here but 0 for dupsub_groupsvalued below, though both calls are
  // expected to deliver their classes.
  ASSERT_EQ(dupsub_splitvalues(sys, pool, 4, f.start.data(), f.cnt.data(), 1e-9, values.data(), &k,
                               classes.data(), link.data()),
            1);
  std::vector<std::vector<int32_t>> got;
  for (int32_t c = 0; c < k; ++c) {
    std::vector<int32_t> cl;
    for (int32_t u = classes[c]; u != 4; u = link[u]) cl.push_back(u);
    std::sort(cl.begin(), cl.end());
    got.push_back(cl);
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::vector<int32_t>>{{0, 2}, {1}, {3}}));

  // Quotients by the first value: lists 0 and 1 agree, list 2 does not.
  const std::vector<std::vector<int32_t>> pat = {{0, 1}, {0, 1}, {0, 1}};
  // Dividing by the first value gives 4 / 2 = 2, 2 / 1 = 2 and 3 / 1 = 3, which separates the last
  // list.
  const double vals[3][2] = {{2, 4}, {1, 2}, {1, 3}};
  std::vector<const int32_t *> ptrs = {pat[0].data(), pat[1].data(), pat[2].data()};
  std::vector<int32_t> listof = {0, 1, 2}, cursor(3, 0), end(3, 2), members(3), ends(3), lk(3),
                       head(2);
  // The callback looks up a value by list number and position in that list. The user pointer is a
  // plain void pointer, so const is cast away for the call and restored in here.
  auto value = [](void *user, int32_t l, int32_t pos) {
    return static_cast<const double(*)[2]>(user)[l][pos];
  };
  ASSERT_EQ(dupsub_groupsvalued(sys, pool, 3, 2, listof.data(), cursor.data(), end.data(), nullptr,
                                ptrs.data(), 1e-9, value, const_cast<double(*)[2]>(vals), &k,
                                members.data(), ends.data(), lk.data(), head.data()),
            0);
  ASSERT_EQ(k, 2);
  std::vector<std::vector<int32_t>> runs;
  for (int32_t c = 0, a = 0; c < k; a = ends[c++]) {
    runs.emplace_back(members.begin() + a, members.begin() + ends[c]);
    std::sort(runs.back().begin(), runs.back().end());
  }
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(runs, (std::vector<std::vector<int32_t>>{{0, 1}, {2}}));
  bufenv_destroy(&pool);
}

using DupsubDeathTest = DupsubTest;

// GoogleTest runs suites whose name ends in DeathTest before the others, which is the use of the
// alias.
TEST_F(DupsubDeathTest, ShortWorkArraysAreFatal) {
  const Family f({{0}, {1}});
  std::vector<int32_t> list = {0, 1}, link(2), w(4);
  int32_t nlist = 2;
  // link needs an entry for each of the two sets, but its size is given as 1.
  EXPECT_EXIT(dupsub_findsets(sys, 2, 2, f.start.data(), f.cnt.data(), f.idx.data(), nullptr,
                              &nlist, list.data(), link.data(), 1, w.data(), 2, w.data()),
              testing::ExitedWithCode(255), "Space. demand: 2 supply: 1");
  // More listed sets than the two that exist are refused by an assertion, not by the space check.
  // The first call ran in a child process, so the arrays are still as set up.
  nlist = 3;
  EXPECT_EXIT(dupsub_findsets(sys, 2, 2, f.start.data(), f.cnt.data(), f.idx.data(), nullptr,
                              &nlist, list.data(), link.data(), 2, w.data(), 2, w.data()),
              testing::ExitedWithCode(255), "Assertion failed at src/misc/dupsub");
  std::vector<int32_t> cand = {0, 1}, pos(2), head(1, 0);
  int32_t k = 2;
  // Here pos is long enough and head is the short one: it needs m = 2 entries and has 1.
  EXPECT_EXIT(dupsub_find(sys, 2, 2, f.start.data(), f.cnt.data(), f.idx.data(), nullptr, &k,
                          cand.data(), link.data(), 2, pos.data(), 1, head.data()),
              testing::ExitedWithCode(255), "Space. demand: 2 supply: 1");
}

}  // namespace dupsub_test_cpp
