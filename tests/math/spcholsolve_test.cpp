// The grouped and task-parallel triangular solves against the sequential
// ones, on ordered patterns and on hand-made partitions that reach the
// blocked forms of wide panel groups.
#include "math/spcholsolve.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "spcholtest.h"

namespace spcholsolve_test {

using spcholtest::Dense;
using spcholtest::Pattern;

Pattern densepattern(int32_t n) {
  Pattern p(n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) p.edge(i, j);
  return p;
}

class SpcholSolve : public spcholtest::SpcholTest {
 protected:
  // Factors a on obj, then solves forward and backward at 1 thread and at
  // 2 to 8; every result equals the sequential one to rounding.
  void agree(spchol *obj, const Dense &a) {
    ASSERT_EQ(loaddense(obj, a), 0);
    ASSERT_EQ(obj->ops.factor(obj, threads_, nullptr, nullptr), 0);
    const int32_t n = obj->n;
    std::vector<double> b(n);
    for (int32_t i = 0; i < n; ++i) b[i] = std::sin(0.5 + 1.7 * i);
    std::vector<double> f1 = b, b1 = b;
    ASSERT_EQ(obj->ops.solvel(obj, threads_, 1, f1.data()), 0);
    ASSERT_EQ(obj->ops.solvelt(obj, threads_, 1, b1.data()), 0);
    double scale = 1;
    for (int32_t i = 0; i < n; ++i) scale = std::max({scale, std::fabs(f1[i]), std::fabs(b1[i])});
    for (int32_t nt = 2; nt <= 8; ++nt) {
      SCOPED_TRACE(nt);
      std::vector<double> f = b, bk = b;
      ASSERT_EQ(obj->ops.solvel(obj, threads_, nt, f.data()), 0);
      ASSERT_EQ(obj->ops.solvelt(obj, threads_, nt, bk.data()), 0);
      double df = 0, db = 0;
      for (int32_t i = 0; i < n; ++i) {
        df = std::max(df, std::fabs(f[i] - f1[i]));
        db = std::max(db, std::fabs(bk[i] - b1[i]));
      }
      EXPECT_LT(df, 1e-13 * scale);
      EXPECT_LT(db, 1e-13 * scale);
      // The same thread count twice gives the same bits.
      std::vector<double> f2 = b;
      ASSERT_EQ(obj->ops.solvel(obj, threads_, nt, f2.data()), 0);
      EXPECT_EQ(f2, f);
    }
  }
};

TEST_F(SpcholSolve, OrderedPatternsAgreeWithTheSequentialSolves) {
  std::mt19937 rng(32);
  struct Case {
    const char *name;
    Pattern p;
    int32_t method, maxwidth;
  };
  const std::vector<Case> cases = {
      {"grid 2-D", ordertest::grid2d(24), 3, 0},
      {"grid 3-D, panels of 4", ordertest::grid3d(9), 3, 4},
      {"grid 3-D", ordertest::grid3d(12), 3, 0},
      {"random", ordertest::randompattern(600, 1500, rng), 3, 8},
      {"diagonal", Pattern(50), 0, 0},
      {"small grid", ordertest::grid2d(4), 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> perm;
    spchol *obj = analysed(c.p, c.method, c.maxwidth, 8, 0, &perm);
    ASSERT_NE(obj, nullptr);
    agree(obj, spcholtest::spcholtest_permuted(spcholtest::spcholtest_spd(c.p, 3), perm));
  }
}

// A dense matrix cut into a group of three panels (first width w1, then 64
// and 64) and a group below it of G rows: w1 = 64 goes panel by panel, 65
// through the blocked dataflow solve; G = 256 gives one block of off-group
// rows, 257 a second block of one row. With two tasks (o < t, parallel
// backward) and with one (o + 1 = t, grouped backward).
TEST_F(SpcholSolve, WideGroupsAndTheirRowBlocks) {
  for (int32_t w1 : {64, 65})
    for (int32_t G : {256, 257})
      for (int32_t ntask : {1, 2}) {
        SCOPED_TRACE(testing::Message() << w1 << " " << G << " " << ntask);
        const int32_t F = w1 + 128, n = F + G;
        std::vector<int32_t> width = {w1, 64, 64};
        for (int32_t left = G; left > 0; left -= std::min(left, 100))
          width.push_back(std::min(left, 100));
        const int32_t np = static_cast<int32_t>(width.size());
        const std::vector<int32_t> super = {3, np - 3};
        std::vector<int32_t> taskpanel, taskparent;
        if (ntask == 1) {
          taskpanel = {0, np};
          taskparent = {1};
        } else {
          taskpanel = {0, 3, np};
          taskparent = {1, 2};
        }
        spchol *obj = partitioned(densepattern(n), width, super, taskpanel, taskparent, 8);
        ASSERT_NE(obj, nullptr);
        const spchol_symbolic *sym = obj->symbolic;
        EXPECT_EQ(sym->nseqtask, 0);
        EXPECT_EQ(sym->ntask, ntask);
        EXPECT_EQ(sym->groupsize[0], 3);
        agree(obj, spcholtest::spcholtest_spd(densepattern(n), 9));
      }
}

// Groups large enough that their panel products run as parallel loops in the
// backward solve: four panels of 128 columns, alone and over 128 more rows (in
// one task, and in a task of its own below the group's), so that the halving's
// products also span two panels of 128 x 256 entries.
TEST_F(SpcholSolve, LargeGroupsRunTheirProductsInParallel) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {128, 1}, {128, 2}};
  for (auto [below, ntask] : cases) {
    SCOPED_TRACE(testing::Message() << below << " " << ntask);
    const int32_t n = 512 + below;
    std::vector<int32_t> width = {128, 128, 128, 128}, super = {4};
    if (below > 0) {
      width.push_back(below);
      super.push_back(1);
    }
    const int32_t np = static_cast<int32_t>(width.size());
    std::vector<int32_t> taskpanel = {0, np}, taskparent = {1};
    if (ntask == 2) {
      taskpanel = {0, 4, np};
      taskparent = {1, 2};
    }
    spchol *obj = partitioned(densepattern(n), width, super, taskpanel, taskparent, 8);
    ASSERT_NE(obj, nullptr);
    agree(obj, spcholtest::spcholtest_spd(densepattern(n), 4));
  }
}

}  // namespace spcholsolve_test
