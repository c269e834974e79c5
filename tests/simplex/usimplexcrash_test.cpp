/*
 * Runs usimplex_crashtriang and usimplex_crashmatch on small hand-made matrices and on random
 * ones. Stage holds a matrix with its transpose and the row and candidate orders, which both calls
 * permute in place so that the selected pairs come first. A test therefore reads a result from the
 * returned count k and the first k positions of rowperm and cand, which pairsvalid checks. A
 * second call on one Stage starts from the orders the first one left. Random results are compared
 * in size with referencematching, an independent search.
 */
#include "simplex/usimplexcrash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "simplextest.h"

namespace usimplexcrash_test {

using simplextest::Column;
using simplextest::Env;
using simplextest::Matrix;

// Orders and work of one stage run over all m rows and the given candidates.
struct Stage {
  Env env;
  // n stands ahead of cols, so c.size() is read before c is moved, and cols stands ahead of A,
  // which is built from it; keep this order.
  int32_t m, n;
  std::vector<Column> cols;
  Matrix A, At;
  std::vector<int32_t> rowperm, rowpos, cand, iwork;
  simplex_info info = simplextest::resetinfo(env.sys);
  Stage(int32_t rows, std::vector<Column> c)
      : m(rows), n(static_cast<int32_t>(c.size())), cols(std::move(c)), A(env, rows, cols),
        rowperm(m), rowpos(m), cand(n), iwork(4 * (m + n) + 2 * std::max(m, n) + 8) {
    At = A.transpose();
    std::iota(rowperm.begin(), rowperm.end(), 0);
    std::iota(rowpos.begin(), rowpos.end(), 0);
    std::iota(cand.begin(), cand.end(), 0);
  }
  // Zero means that column j has no stored entry in row i, which is how pairsvalid detects a false
  // pair.
  double entry(int32_t i, int32_t j) const {
    for (const auto &[r, v] : cols[j])
      if (r == i) return v;
    return 0.0;
  }
  int32_t triang(double tol, int32_t nfree, int32_t ncand, bool weights = false) {
    // Uniform weights prefer no row or column; they only exercise the call with real arrays in
    // place of null.
    std::vector<int32_t> rw(m, 1), cw(n, 2);
    return usimplex_crashtriang(env.sys, &info, A, At, m, n, tol, nfree, rowperm.data(),
                                rowpos.data(), ncand, cand.data(), weights ? rw.data() : nullptr,
                                weights ? cw.data() : nullptr, static_cast<int64_t>(iwork.size()),
                                iwork.data());
  }
  int32_t match(int32_t nrows, int32_t ncols) {
    return usimplex_crashmatch(env.sys, A, nrows, rowperm.data(), rowpos.data(), ncols, cand.data(),
                               static_cast<int64_t>(iwork.size()), iwork.data());
  }
  // The orders stay permutations with rowpos their inverse, and the first k
  // pairs have entries, no row or column twice.
  void pairsvalid(int32_t k, double tol = 0.0) {
    // A failing ASSERT leaves only this helper, and the calling test goes on.
    for (int32_t p = 0; p < m; ++p) ASSERT_EQ(rowpos[rowperm[p]], p);
    std::vector<int32_t> c = cand;
    std::sort(c.begin(), c.end());
    for (int32_t j = 0; j < n; ++j) ASSERT_EQ(c[j], j);
    for (int32_t p = 0; p < k; ++p) {
      const double a = entry(rowperm[p], cand[p]);
      EXPECT_NE(a, 0.0) << p;
      EXPECT_GE(std::fabs(a), tol) << p;
    }
  }
};

// The largest matching by simple augmenting paths.
int32_t referencematching(int32_t m, const std::vector<Column> &cols) {
  // A column takes a free row or pushes a row's owner to another one. With columns {0, 1} and {0},
  // column 0 first owns row 0; column 1 then wants it, column 0 moves to row 1, and the count is
  // 2.
  std::vector<int32_t> owner(m, -1);
  int32_t k = 0;
  for (int32_t j = 0; j < static_cast<int32_t>(cols.size()); ++j) {
    std::vector<char> seen(m, 0);
    std::function<bool(int32_t)> augment = [&](int32_t c) {
      for (const auto &[i, v] : cols[c]) {
        if (seen[i]) continue;
        // The marks are shared by the whole recursion for one column, so no row is tried twice and
        // the search ends even on cycles.
        seen[i] = 1;
        if (owner[i] < 0 || augment(owner[i])) {
          owner[i] = c;
          return true;
        }
      }
      return false;
    };
    if (augment(j)) ++k;
  }
  return k;
}

TEST(SimplexCrashStages, TriangularCases) {
  // A permuted lower-triangular set: every candidate is selected.
  for (bool weights : {false, true}) {
    Stage s(4, {{{0, 1.0}, {2, 2.0}}, {{3, -1.0}}, {{2, 1.0}, {3, 5.0}}, {{0, 0.5}, {1, 3.0}, {3, 1.0}}});
    // x1 is a singleton in row 3; then x2 in row 2, x0 in row 0, x3 in row 1.
    EXPECT_EQ(s.triang(1e-6, 4, 4, weights), 4);
    s.pairsvalid(4, 1e-6);
  }
  {
    SCOPED_TRACE("a singleton below the tolerance stays unselected");
    Stage s(2, {{{0, 1e-3}}, {{1, 1.0}}});
    // 1e-3 is under 0.01, so candidate 0 is passed over and candidate 1 moves to the front.
    EXPECT_EQ(s.triang(0.01, 2, 2), 1);
    s.pairsvalid(1, 0.01);
    EXPECT_EQ(s.cand[0], 1);
    EXPECT_EQ(s.cand[1], 0);
  }
  {
    SCOPED_TRACE("two candidates on one row: one is taken");
    Stage s(2, {{{0, 1.0}}, {{0, 2.0}}});
    EXPECT_EQ(s.triang(1e-6, 2, 2), 1);
    s.pairsvalid(1);
    EXPECT_EQ(s.match(2, 2), 1);
  }
  {
    SCOPED_TRACE("no candidate entry in the considered rows");
    // Only positions 0 and 1 of the row order are considered, and row 2 stands at position 2.
    Stage s(3, {{{2, 1.0}}, {{2, 1.0}}});
    EXPECT_EQ(s.triang(1e-6, 2, 2), 0);
    EXPECT_EQ(s.match(2, 2), 0);
    EXPECT_EQ(s.cand, (std::vector<int32_t>{0, 1}));
  }
  {
    SCOPED_TRACE("a dense block needs row deletions");
    Stage s(3, {{{0, 1.0}, {1, 1.0}, {2, 1.0}}, {{0, 1.0}, {1, 2.0}, {2, 3.0}}, {{0, 4.0}, {1, 1.0}}});
    // No singleton exists at the start: the columns have 3, 3 and 2 entries, and so do the rows.
    // The exact count is left open.
    const int32_t k = s.triang(1e-6, 3, 3);
    EXPECT_GE(k, 1);
    s.pairsvalid(k, 1e-6);
  }
}

// On random patterns the transversal is as large as a plain augmenting-path
// matching, over a subset of rows and candidates too.
TEST(SimplexCrashStages, MatchingAgainstReference) {
  std::mt19937 gen(21);
  for (int32_t trial = 0; trial < 200; ++trial) {
    const int32_t m = 1 + static_cast<int32_t>(gen() % 30), n = 1 + static_cast<int32_t>(gen() % 40);
    const int32_t per = 1 + static_cast<int32_t>(gen() % 3);
    std::vector<Column> cols(n);
    for (auto &c : cols) {
      std::set<int32_t> rows;
      // The set drops repeated rows, so a column may have fewer than per entries but no
      // duplicates.
      for (int32_t t = 0; t < per; ++t) rows.insert(static_cast<int32_t>(gen() % m));
      for (int32_t i : rows) c.push_back({i, 1.0});
    }
    Stage s(m, cols);
    std::shuffle(s.rowperm.begin(), s.rowperm.end(), gen);
    // rowpos must be rebuilt as the inverse of the shuffled order.
    for (int32_t p = 0; p < m; ++p) s.rowpos[s.rowperm[p]] = p;
    std::shuffle(s.cand.begin(), s.cand.end(), gen);
    const int32_t nrows = trial % 3 == 0 ? m / 2 : m, ncols = trial % 5 == 0 ? n / 2 : n;
    // The reference on the same subset.
    std::vector<int32_t> keep(m, -1);
    // With rowperm = {2, 0, 1} and nrows = 2, keep is {1, -1, 0}: entries in row 1 are dropped,
    // the others renumbered by position.
    for (int32_t p = 0; p < nrows; ++p) keep[s.rowperm[p]] = p;
    std::vector<Column> sub;
    for (int32_t q = 0; q < ncols; ++q) {
      Column c;
      for (const auto &[i, v] : cols[s.cand[q]])
        if (keep[i] >= 0) c.push_back({keep[i], v});
      sub.push_back(c);
    }
    // m = 1 can give nrows = 0; all reference columns are then empty, the one dummy row stays
    // unmatched and want is 0.
    const int32_t want = referencematching(std::max(nrows, 1), sub);
    // Copied before the call, which may reorder the first nrows positions but must leave the rest
    // alone.
    const std::vector<int32_t> outside(s.rowperm.begin() + nrows, s.rowperm.end());
    const int32_t k = s.match(nrows, ncols);
    SCOPED_TRACE(trial);
    EXPECT_EQ(k, want);
    s.pairsvalid(k);
    EXPECT_EQ(std::vector<int32_t>(s.rowperm.begin() + nrows, s.rowperm.end()), outside);
  }
}

}  // namespace usimplexcrash_test
