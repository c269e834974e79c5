// Set-up with a dense part: full columns, a duplicate among them and a
// group beside dense columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "homo/ipfacnextgen2.h"
#include "ipfacproblem.h"

namespace ipfacsetupdense_test {

using namespace ipfacproblem;

std::vector<int32_t> blockkinds(const ipfac_densepart *dp) {
  return std::vector<int32_t>(dp->blockkind, dp->blockkind + dp->numblocks);
}

// A chain of short columns over m rows, then five full columns: D0 alone,
// D1 and D2 in a group with a short column, D3 alone, D4 alone, and D5 = -3 D4.
Problem densefixture(int32_t m) {
  std::mt19937 rng(11);
  Problem p;
  p.m = m;
  for (int32_t i = 0; i + 2 < m; ++i) p.cols.push_back({{i, 1.0}, {i + 1, 0.5}, {i + 2, -1.0}});
  const auto first = static_cast<int32_t>(p.cols.size());
  for (int32_t k = 0; k < 5; ++k) p.cols.push_back(randcol(rng, m, m));
  Col dup = p.cols[first + 4];
  for (auto &e : dup) e.second *= -3.0;
  p.cols.push_back(dup);
  p.groups.push_back({{first + 1, 1.0}, {first + 2, 1.0}, {0, 1.0}});
  return p;
}

class DenseSetup : public Env {};

TEST_F(DenseSetup, FullColumnsFormTheDensePart) {
  const Problem p = densefixture(300);
  load(p);
  ASSERT_EQ(setup(), 0) << log;
  const int32_t n = f->numcols;
  EXPECT_EQ(std::count(f->densecolout, f->densecolout + n, 1), 6);
  for (int32_t j = n - 6; j < n; ++j) EXPECT_EQ(f->densecolout[j], 1) << j;
  EXPECT_NE(f->densegroupout[0], 0);
  ASSERT_NE(f->densepart, nullptr);
  const std::vector<int32_t> kinds = blockkinds(f->densepart);
  // D0, D3, D4 and the duplicate D5 alone: kind 6; the group with D1, D2: kind 2.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 6), 4);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 2), 1);
  // The dense columns stay out of the sparse product and the sparse factor
  // is far smaller than with them.
  for (int32_t j = n - 6; j < n; ++j) EXPECT_EQ(f->awcnt[j], 0);
  EXPECT_LT(f->lstat[5], static_cast<int64_t>(p.m) * p.m / 10);
  EXPECT_GT(f->istat[13], 0);
}

TEST_F(DenseSetup, DetectionOffKeepsEverythingSparse) {
  load(densefixture(120));
  ipfac_putiparam(f, IPFAC_IPAR_DENSEDETECT, 0);
  ASSERT_EQ(setup(), 0) << log;
  EXPECT_EQ(std::count(f->densecolout, f->densecolout + f->numcols, 1), 0);
  EXPECT_EQ(f->lstat[5], static_cast<int64_t>(f->m) * (f->m + 1) / 2);
}

}  // namespace ipfacsetupdense_test
