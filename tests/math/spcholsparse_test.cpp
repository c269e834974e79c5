// X = L^-1 B for a sparse block B: the structure of X, its description per
// supernode, and the numeric X from the factorization and from a factored L,
// against a dense solve.
#include "math/spcholsparse.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "spcholtest.h"

namespace spcholsparse_test {

using spcholtest::Dense;
using spcholtest::Pattern;

struct Block {
  int32_t m = 0;
  std::vector<int32_t> count, sub;  // X's structure (after the fill pass)
  std::vector<int64_t> start;
  std::vector<double> val;  // B on X's structure
  std::vector<int32_t> colcount;
  int64_t *grpstart = nullptr;
  int32_t *grpdesc = nullptr;
  workcount work;
};

Pattern densepattern(int32_t n) {
  Pattern p(n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) p.edge(i, j);
  return p;
}

class SpcholSparse : public spcholtest::SpcholTest {
 protected:
  // B (n x m, factor order) sparse by rows; the two symbolic passes and the
  // group description.
  void build(spchol *obj, const Dense &B, Block &blk) {
    const int32_t n = obj->n, m = blk.m;
    std::vector<int32_t> bcount(n), bsub;
    std::vector<int64_t> bstart(n);
    for (int32_t r = 0; r < n; ++r) {
      bstart[r] = static_cast<int64_t>(bsub.size());
      for (int32_t s = m - 1; s >= 0; --s)  // any order within a row
        if (B[r][s] != 0.0) bsub.push_back(s);
      bcount[r] = static_cast<int32_t>(bsub.size() - bstart[r]);
    }
    blk.count.assign(n, -1);
    blk.colcount.assign(m, -1);
    ASSERT_EQ(
        obj->ops.symbolicsparse(obj, 0, m, bcount.data(), bstart.data(), bsub.data(),
                                blk.count.data(), blk.colcount.data(), nullptr, nullptr, &blk.work),
        0);
    blk.start.assign(n, 0);
    int64_t total = 0;
    for (int32_t r = 0; r < n; ++r) {
      blk.start[r] = total;
      total += blk.count[r];
    }
    int64_t colsum = 0;
    for (int32_t c : blk.colcount) colsum += c;
    EXPECT_EQ(colsum, total);
    blk.sub.assign(static_cast<size_t>(total), -1);
    workcount w2;
    ASSERT_EQ(obj->ops.symbolicsparse(obj, 0, m, bcount.data(), bstart.data(), bsub.data(),
                                      blk.count.data(), blk.colcount.data(), blk.start.data(),
                                      blk.sub.data(), &w2),
              0);
    EXPECT_EQ(workcount_compare(&w2, &blk.work), 0);
    blk.val.assign(static_cast<size_t>(total), 0.0);
    for (int32_t r = 0; r < n; ++r)
      for (int32_t e = 0; e < blk.count[r]; ++e)
        blk.val[blk.start[r] + e] = B[r][blk.sub[blk.start[r] + e]];
    ASSERT_EQ(obj->ops.analyzesparse(obj, 0, 0, m, blk.count.data(), blk.start.data(),
                                     blk.sub.data(), &blk.grpstart, &blk.grpdesc),
              0);
  }
  void release(Block &blk) {
    sysenv_free(sys_, "test", __LINE__, blk.grpstart);
    sysenv_free(sys_, "test", __LINE__, blk.grpdesc);
    blk.grpstart = nullptr;
    blk.grpdesc = nullptr;
  }
  // The largest difference of X (sparse) from the dense Xref, relative;
  // every nonzero of Xref must be in X's structure.
  static double compare(const Block &blk, const Dense &Xref) {
    double diff = 0, scale = 1;
    const int32_t n = static_cast<int32_t>(Xref.size());
    for (int32_t r = 0; r < n; ++r) {
      std::vector<double> row(blk.m, 0.0);
      for (int32_t e = 0; e < blk.count[r]; ++e)
        row[blk.sub[blk.start[r] + e]] = blk.val[blk.start[r] + e];
      for (int32_t s = 0; s < blk.m; ++s) {
        diff = std::max(diff, std::fabs(row[s] - Xref[r][s]));
        scale = std::max(scale, std::fabs(Xref[r][s]));
      }
    }
    return diff / scale;
  }
};

TEST_F(SpcholSparse, FactorSolveAndPullSolveMatchDenseSolve) {
  struct Case {
    const char *name;
    Pattern p;
    int32_t method, maxwidth, nthreads, m;
  };
  std::mt19937 rng(31);
  const std::vector<Case> cases = {
      {"grid 2-D", ordertest::grid2d(9), 3, 0, 1, 6},
      {"grid 2-D, panels of 2", ordertest::grid2d(8), 3, 2, 4, 5},
      {"grid 3-D", ordertest::grid3d(6), 3, 0, 8, 7},
      {"dense 40, panels of 8", densepattern(40), 0, 8, 4, 4},
      {"random", ordertest::randompattern(150, 300, rng), 3, 4, 3, 9},
      {"diagonal", Pattern(9), 0, 0, 1, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = c.p.n, m = c.m;
    std::vector<int32_t> perm;
    spchol *obj = analysed(c.p, c.method, c.maxwidth, c.nthreads, 0, &perm);
    ASSERT_NE(obj, nullptr);
    const Dense a = spcholtest::spcholtest_permuted(spcholtest::spcholtest_spd(c.p, 5), perm);
    ASSERT_EQ(loaddense(obj, a), 0);
    ASSERT_EQ(obj->ops.factor(obj, threads_, nullptr, nullptr), 0);
    const Dense L = spcholtest::spcholtest_denseL(obj);
    // B: a few entries per column, one row empty of all.
    Dense B(n, std::vector<double>(m, 0.0));
    for (int32_t s = 0; s < m; ++s)
      for (int32_t k = 0; k < 1 + s % 3; ++k)
        B[rng() % n][s] = std::uniform_real_distribution<double>(-1, 1)(rng);
    Dense X = B;
    for (int32_t s = 0; s < m; ++s)
      for (int32_t i = 0; i < n; ++i) {
        for (int32_t k = 0; k < i; ++k) X[i][s] -= L[i][k] * X[k][s];
        X[i][s] /= L[i][i];
      }
    Block blk;
    blk.m = m;
    build(obj, B, blk);
    const std::vector<double> bval = blk.val;
    // On the factored L.
    ASSERT_EQ(obj->ops.solvesparsepull(obj, threads_, c.nthreads, 0, 0, m, blk.count.data(),
                                       blk.start.data(), blk.sub.data(), blk.val.data(),
                                       blk.grpstart, blk.grpdesc),
              0);
    EXPECT_LT(compare(blk, X), 1e-12);
    blk.val = bval;
    ASSERT_EQ(obj->ops.solvesparsedirect(obj, threads_, c.nthreads, 0, 0, m, blk.count.data(),
                                         blk.start.data(), blk.sub.data(), blk.val.data()),
              0);
    EXPECT_LT(compare(blk, X), 1e-12);
    // Together with L, with a dense right-hand side carried as well.
    blk.val = bval;
    ASSERT_EQ(loaddense(obj, a), 0);
    std::vector<double> W(n, 1.0);
    ASSERT_EQ(obj->ops.factorsolve(obj, threads_, nullptr, nullptr, 0, 0, m, blk.count.data(),
                                   blk.start.data(), blk.sub.data(), blk.val.data(), &blk.work,
                                   blk.grpstart, blk.grpdesc, 1, 0, 0, 0, W.data(), n),
              0);
    EXPECT_LT(compare(blk, X), 1e-12);
    const Dense L2 = spcholtest::spcholtest_denseL(obj);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j <= i; ++j) EXPECT_NEAR(L2[i][j], L[i][j], 1e-12);
    release(blk);
  }
}

// The structure: one entry in a root's row stays alone; an entry below a
// chain of single columns spreads to every ancestor; groups with equal rows
// have one run.
TEST_F(SpcholSparse, StructureOfX) {
  // A path 0 - 1 - ... - 9 in natural order: every column's parent is the next.
  Pattern p(10);
  for (int32_t i = 0; i + 1 < 10; ++i) p.edge(i, i + 1);
  spchol *obj = analysed(p, 1, 2, 1);
  ASSERT_NE(obj, nullptr);
  Dense B(10, std::vector<double>(2, 0.0));
  B[9][0] = 1.0;  // the root's row
  B[3][1] = 1.0;
  Block blk;
  blk.m = 2;
  build(obj, B, blk);
  for (int32_t r = 0; r < 10; ++r) {
    EXPECT_EQ(blk.count[r], (r == 9 ? 1 : 0) + (r >= 3 ? 1 : 0)) << r;
  }
  EXPECT_EQ(blk.colcount[0], 1);
  EXPECT_EQ(blk.colcount[1], 7);
  release(blk);

  // A dense block of 6 columns in one panel: one group; a B entry in its
  // first row fills every row with one entry, one run.
  spchol *dense = analysed(densepattern(6), 1, 0, 1);
  ASSERT_NE(dense, nullptr);
  Dense B2(6, std::vector<double>(3, 0.0));
  B2[0][2] = 1.0;
  Block b2;
  b2.m = 3;
  build(dense, B2, b2);
  ASSERT_NE(b2.grpdesc, nullptr);
  const int32_t *rec = b2.grpdesc + b2.grpstart[0];
  EXPECT_EQ(rec[0], 1);  // R
  EXPECT_EQ(rec[1], 1);  // runs
  EXPECT_EQ(rec[2], 2);  // the column
  EXPECT_EQ(rec[3], 6);  // run length
  EXPECT_EQ(rec[4], 1);  // count
  release(b2);

  // m = 0: nothing to describe.
  int64_t *gs = reinterpret_cast<int64_t *>(1);
  int32_t *gd = reinterpret_cast<int32_t *>(1);
  EXPECT_EQ(obj->ops.analyzesparse(obj, 0, 0, 0, nullptr, nullptr, nullptr, &gs, &gd), 0);
  EXPECT_EQ(gs, nullptr);
  EXPECT_EQ(gd, nullptr);
}

}  // namespace spcholsparse_test
