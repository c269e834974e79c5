#include "simplex/usimplexcand.h"

#include <gtest/gtest.h>

#include <vector>

namespace usimplexcand_test {

// A candidate list over n indices with its own arrays.
struct List {
  std::vector<int32_t> list, mark;
  std::vector<double> score;
  usimplex_candlist c{};
  explicit List(int32_t n) : list(n), mark(n), score(n) {
    usimplex_candinit(7, 8, n, 0, list.data(), mark.data(), score.data(), &c);
  }
  std::vector<int32_t> order() const { return {list.begin(), list.begin() + c.count}; }
  // Marks agree with the list; unlisted scores are zero when `zeroed`.
  void consistent(bool zeroed = true) const {
    std::vector<int32_t> seen(mark.size(), 0);
    for (int32_t p = 0; p < c.count; ++p) seen[list[p]] = 1;
    for (size_t j = 0; j < mark.size(); ++j) {
      EXPECT_EQ(mark[j], seen[j]) << j;
      if (zeroed && !seen[j]) {
        EXPECT_EQ(score[j], 0.0) << j;
      }
    }
  }
};

TEST(SimplexCandidates, SetAndAddAbove) {
  List l(6);
  EXPECT_EQ(l.c.tag1, 7);
  EXPECT_EQ(l.c.spare, 0);
  usimplex_candset(nullptr, &l.c, 3, 1.0);
  usimplex_candset(nullptr, &l.c, 1, 5.0);
  usimplex_candset(nullptr, &l.c, 3, 9.0);  // rescored, order kept
  EXPECT_EQ(l.order(), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(l.score[3], 9.0);
  usimplex_candaddabove(nullptr, &l.c, 4, 0.5, 1.0);  // below: not listed
  usimplex_candaddabove(nullptr, &l.c, 1, 0.5, 1.0);  // below: zeroed, stays listed
  usimplex_candaddabove(nullptr, &l.c, 5, 1.0, 1.0);  // at the threshold: listed
  EXPECT_EQ(l.order(), (std::vector<int32_t>{3, 1, 5}));
  EXPECT_EQ(l.score[1], 0.0);
  EXPECT_EQ(l.score[4], 0.0);
  EXPECT_EQ(l.mark[4], 0);
  usimplex_candclear(&l.c);
  EXPECT_EQ(l.c.count, 0);
  l.consistent();
}

// Bounded insertion: each case inserts `j` with (cap, v, thr) into a list
// built from `start` (in order, with a large cap) and gives the list after.
TEST(SimplexCandidates, BoundedInsertion) {
  struct Case {
    const char *what;
    std::vector<std::pair<int32_t, double>> start;
    int32_t j, cap;
    double v, thr;
    std::vector<int32_t> after;
  };
  const std::vector<Case> cases = {
      {"room: sorted in", {{0, 5}, {1, 3}, {2, 1}}, 3, 4, 4.0, 0.0, {0, 3, 1, 2}},
      {"room: behind an equal score", {{0, 5}, {1, 3}}, 3, 4, 3.0, 0.0, {0, 1, 3}},
      {"room: to the front", {{0, 5}, {1, 3}}, 3, 4, 6.0, 0.0, {3, 0, 1}},
      {"full, better: the worst goes", {{0, 5}, {1, 3}, {2, 1}}, 3, 3, 4.0, 0.0, {0, 3, 1}},
      {"full, not better: unchanged", {{0, 5}, {1, 3}, {2, 1}}, 3, 3, 1.0, 0.0, {0, 1, 2}},
      {"full, not better, thr above last", {{0, 5}, {1, 3}, {2, 1}}, 3, 3, 0.5, 2.0, {0, 1}},
      {"room, thr above the new last", {{0, 5}, {1, 3}}, 3, 4, 1.0, 2.0, {0, 1}},
      {"empty list, no cap", {}, 3, 0, 4.0, 0.0, {}},
      {"empty list", {}, 3, 2, 4.0, 0.0, {3}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    List l(6);
    for (const auto &[j, v] : k.start) usimplex_candinsert(&l.c, j, 100, v, 0.0);
    usimplex_candinsert(&l.c, k.j, k.cap, k.v, k.thr);
    EXPECT_EQ(l.order(), k.after);
    l.consistent();
    for (int32_t j : l.order())
      if (j == k.j) {
        EXPECT_EQ(l.score[j], k.v);
      }
  }
}

// popbest answers the best and then drops the worst entry, so that the best
// stays first; on an empty list it answers 0.
TEST(SimplexCandidates, PopBestOrder) {
  List l(8);
  for (const auto &[j, v] : std::vector<std::pair<int32_t, double>>{{4, 2.0}, {6, 7.0}, {1, 5.0}, {2, 0.5}})
    usimplex_candinsert(&l.c, j, 10, v, 0.0);
  EXPECT_EQ(l.order(), (std::vector<int32_t>{6, 1, 4, 2}));
  std::vector<int32_t> dropped;
  int32_t j;
  double v;
  for (int32_t k = 0; k < 4; ++k) {
    const std::vector<int32_t> before = l.order();
    ASSERT_EQ(usimplex_candpopbest(&l.c, &j, &v), 1);
    EXPECT_EQ(j, 6);
    EXPECT_EQ(v, 7.0);  // the last pop then drops 6 itself
    dropped.push_back(before.back());
    l.consistent();
  }
  EXPECT_EQ(dropped, (std::vector<int32_t>{2, 4, 1, 6}));
  EXPECT_EQ(usimplex_candpopbest(&l.c, &j, &v), 0);
  EXPECT_EQ(j, -1);
}

TEST(SimplexCandidates, SortPruneIsStableAndKeepsScores) {
  List l(8);
  const std::vector<std::pair<int32_t, double>> in = {{0, 1.0}, {5, 3.0}, {2, 1.0}, {7, 0.2},
                                                      {3, 3.0}, {4, 2.0}};
  for (const auto &[j, v] : in) usimplex_candset(nullptr, &l.c, j, v);
  usimplex_candsortprune(&l.c, 0.0);
  EXPECT_EQ(l.order(), (std::vector<int32_t>{5, 3, 4, 0, 2, 7}));
  usimplex_candsortprune(&l.c, 1.0);  // drops 7 only: equal to thr is kept
  EXPECT_EQ(l.order(), (std::vector<int32_t>{5, 3, 4, 0, 2}));
  EXPECT_EQ(l.mark[7], 0);
  EXPECT_EQ(l.score[7], 0.2);  // pruning leaves the score
  usimplex_candsortprune(&l.c, 10.0);
  EXPECT_EQ(l.c.count, 0);
  l.consistent(false);
}

}  // namespace usimplexcand_test
