#include "pivot/basord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "../basic/bitest.h"
#include "cpub/spmat.h"
#include "lpstdform.h"
#include "math/mathenv.h"

namespace basord_test {

// Solves M z = e_r for a dense square M by Gaussian elimination with
// partial pivoting.
std::vector<double> solve(std::vector<std::vector<double>> a, int32_t r) {
  const int32_t n = static_cast<int32_t>(a.size());
  std::vector<double> z(n, 0.0);
  z[r] = 1.0;
  for (int32_t k = 0; k < n; ++k) {
    int32_t p = k;
    for (int32_t i = k + 1; i < n; ++i)
      if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
    std::swap(a[k], a[p]);
    std::swap(z[k], z[p]);
    for (int32_t i = k + 1; i < n; ++i) {
      const double f = a[i][k] / a[k][k];
      for (int32_t c = k; c < n; ++c) a[i][c] -= f * a[k][c];
      z[i] -= f * z[k];
    }
  }
  for (int32_t k = n - 1; k >= 0; --k) {
    for (int32_t c = k + 1; c < n; ++c) z[k] -= a[k][c] * z[c];
    z[k] /= a[k][k];
  }
  return z;
}

class Basord : public testing::Test {
 protected:
  void SetUp() override {
    sys_ = bitest::makesys();
    menv_ = mathenv_create(sys_, nullptr);
  }
  void TearDown() override {
    spmat_free(&acol_);
    spmat_free(&arow_);
    mathenv_destroy(&menv_);
    sysenv_destroy(&sys_);
  }
  // A basis of m positions: artificials on their rows where art is set,
  // else a column with a dominant entry on its position's row and sparse
  // entries elsewhere; a few more columns stay out of the basis.
  void make(int32_t m, const std::vector<int32_t> &art, uint32_t seed) {
    spmat_free(&acol_);
    spmat_free(&arow_);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    lpstdform::Lp lp;
    lp.m = m;
    basis_.assign(m, {});
    for (int32_t k = 0; k < m; ++k) {
      if (art[k]) {
        basis_[k] = {PURIF_VT_ART, k};
        continue;
      }
      lpstdform::Col col{{k, 4.0 + u(gen)}};
      for (int32_t i = 0; i < m; ++i)
        if (i != k && u(gen) < 0.15) col.push_back({i, u(gen) - 0.5});
      basis_[k] = {PURIF_VT_COL, static_cast<int32_t>(lp.cols.size())};
      lp.cols.push_back(col);
    }
    for (int32_t t = 0; t < 3; ++t) lp.cols.push_back({{t % m, 1.0}});
    n_ = static_cast<int32_t>(lp.cols.size());
    cols_ = lp.cols;
    acol_ = lpstdform::store(sys_, menv_, lp, false);
    arow_ = lpstdform::store(sys_, menv_, lp, true);
    iinv_.resize(m);
    std::iota(iinv_.begin(), iinv_.end(), 0);
    std::shuffle(iinv_.begin(), iinv_.end(), gen);
    inew_.resize(m);
    for (int32_t k = 0; k < m; ++k) inew_[iinv_[k]] = k;
  }
  int32_t reduce(int32_t nrowc, std::vector<int32_t> &rset) {
    std::vector<int32_t> work(6 * nrowc + 1, 0), marker(n_, 0);
    const int32_t c = basord_reduce(sys_, static_cast<int32_t>(basis_.size()), n_, nrowc,
                                    inew_.data(), iinv_.data(), static_cast<int32_t>(rset.size()),
                                    rset.data(), arow_, acol_, basis_.data(), 6 * nrowc,
                                    work.data(), n_, marker.data());
    EXPECT_TRUE(std::all_of(marker.begin(), marker.end(), [](int32_t v) { return v == 0; }));
    for (int32_t k = 0; k < static_cast<int32_t>(iinv_.size()); ++k) EXPECT_EQ(inew_[iinv_[k]], k);
    return c;
  }
  // The block matrix: rows and columns by place.
  std::vector<std::vector<double>> block(int32_t nrowc) const {
    std::vector<std::vector<double>> b(nrowc, std::vector<double>(nrowc, 0.0));
    for (int32_t k = 0; k < nrowc; ++k) {
      const purif_bas &e = basis_[iinv_[k]];
      if (e.vt == PURIF_VT_ART) {
        b[inew_[e.j]][k] = 1.0;
        continue;
      }
      for (const auto &[i, a] : cols_[e.j])
        if (inew_[i] < nrowc) b[inew_[i]][k] = a;
    }
    return b;
  }
  sysenv *sys_ = nullptr;
  mathenv *menv_ = nullptr;
  spmat *acol_ = nullptr, *arow_ = nullptr;
  int32_t n_ = 0;
  std::vector<lpstdform::Col> cols_;
  std::vector<purif_bas> basis_;
  std::vector<int32_t> iinv_, inew_;
};

// The places cut off are those a dual step of a listed variable cannot
// touch: rho = B^-T e_p over the whole block vanishes on their rows, and
// the listed positions stay in the reduced block.
TEST_F(Basord, CutPlacesAreUntouchedByTheListedDualSteps) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const int32_t m = 6 + static_cast<int32_t>(seed % 9);
    std::mt19937 gen(seed);
    std::vector<int32_t> art(m);
    for (int32_t &a : art) a = gen() % 3 == 0;
    make(m, art, seed);
    std::vector<int32_t> rset;
    for (int32_t p = 0; p < m; ++p)
      if (gen() % 4 == 0) rset.push_back(p);
    // The listed variables by their basis entries, which the reduction may move.
    std::vector<purif_bas> listed;
    for (int32_t p : rset) listed.push_back(basis_[p]);
    const int32_t c = reduce(m, rset);
    ASSERT_GE(c, 0);
    ASSERT_LE(c, m);
    const int32_t kept = m - c;
    const auto b = block(m);
    for (size_t t = 0; t < rset.size(); ++t) {
      const int32_t p = rset[t];
      EXPECT_LT(inew_[p], kept);
      EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const purif_bas &e) {
        return e.vt == basis_[p].vt && e.j == basis_[p].j;
      }));
      // B' rho = e at p's place.
      std::vector<std::vector<double>> bt(m, std::vector<double>(m));
      for (int32_t i = 0; i < m; ++i)
        for (int32_t k = 0; k < m; ++k) bt[k][i] = b[i][k];
      const auto rho = solve(bt, inew_[p]);
      for (int32_t i = kept; i < m; ++i) EXPECT_NEAR(rho[i], 0.0, 1e-12) << "row place " << i;
    }
  }
}

// The edge cases: every place listed keeps the block whole; a block of
// unlisted artificials goes entirely.
TEST_F(Basord, AllListedKeepsAllAndUnlistedUnitColumnsGo) {
  const int32_t m = 7;
  make(m, {0, 1, 0, 0, 1, 0, 0}, 3);
  std::vector<int32_t> all(m);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(reduce(m, all), 0);
  make(m, std::vector<int32_t>(m, 1), 4);
  std::vector<int32_t> none;
  EXPECT_EQ(reduce(m, none), m);
}

}  // namespace basord_test

namespace basord_test {

// A block of columns with dominant entries on their own rows and two
// artificials, every position a candidate: the artificials' rows leave the
// rows to match, the four columns match and end at the last places with
// their rows; as many candidates as places is allowed, one more is fatal.
TEST_F(Basord, TransversalMovesTheMatchedColumnsToTheEnd) {
  const int32_t m = 6;
  make(m, {0, 0, 1, 0, 0, 1}, 5);
  std::iota(iinv_.begin(), iinv_.end(), 0);
  std::iota(inew_.begin(), inew_.end(), 0);
  std::vector<int32_t> cset{0, 1, 2, 3, 4, 5}, work(7 * m, 0);
  const int32_t b = basord_transversal(sys_, m, m, m, inew_.data(), iinv_.data(), m, cset.data(),
                                       acol_, basis_.data(), 7 * m, work.data());
  EXPECT_EQ(b, 4);
  for (int32_t k = 0; k < m; ++k) EXPECT_EQ(inew_[iinv_[k]], k);
  for (int32_t k = m - b; k < m; ++k) EXPECT_EQ(basis_[iinv_[k]].vt, PURIF_VT_COL) << k;
  // The matched columns are nonsingular on their rows: the block at the end.
  std::vector<std::vector<double>> tail(b, std::vector<double>(b, 0.0));
  for (int32_t k = 0; k < b; ++k)
    for (const auto &[i, a] : cols_[basis_[iinv_[m - b + k]].j])
      if (inew_[i] >= m - b) tail[inew_[i] - (m - b)][k] = a;
  const auto z = solve(tail, 0);
  for (double v : z) EXPECT_TRUE(std::isfinite(v));
  std::vector<int32_t> toomany(m + 1, 0);
  std::vector<int32_t> big(7 * (m + 1), 0);
  EXPECT_DEATH(basord_transversal(sys_, m, m, m, inew_.data(), iinv_.data(), m + 1,
                                  toomany.data(), acol_, basis_.data(), 7 * m, big.data()),
               "norwc<csze");
}

}  // namespace basord_test
