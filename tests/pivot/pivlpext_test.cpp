#include "pivot/pivlpext.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>
#include <random>
#include <vector>

#include "basic/purifpri.h"
#include "../basic/bitest.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "math/mathenv.h"

namespace pivlpext_test {

// A basis of m columns of a random matrix whose column `copy` repeats
// column `of`, with the stores, the LU and the workspaces.
class BasisFactor : public testing::Test {
 protected:
  static constexpr int32_t m = 20;
  void SetUp() override {
    sys_ = bitest::makesys();
    menv_ = mathenv_create(sys_, nullptr);
    std::mt19937 gen(4);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    lpstdform::Lp lp;
    lp.m = m;
    for (int32_t j = 0; j < m + 4; ++j) {
      lpstdform::Col col{{j % m, 5.0 + u(gen)}};
      const int32_t i = (j * 7 + 3) % m;
      if (i != j % m) col.push_back({i, u(gen)});
      lp.cols.push_back(col);
    }
    lp.cols[m] = lp.cols[3];
    n_ = lp.n();
    acol_ = lpstdform::store(sys_, menv_, lp, false);
    ASSERT_EQ(ludat_create(sys_, m, m, &o_), 0);
    for (int32_t k = 0; k < m; ++k) basis_.push_back({PURIF_VT_COL, k == 5 ? m : k});
    oskx_.assign(n_, KVR_SK_LOW);
    for (int32_t k = 0; k < m; ++k) oskx_[basis_[k].j] = KVR_SK_BAS;
    xx_.assign(n_, 0.0);
    for (int32_t k = 0; k < m; ++k) xb_.push_back(1.0 + k);
    int32_t wi = 0, wr = 0;
    lufac_worksize(m, m, &wi, &wr);
    iw_.assign(wi + 2 * m, 0);
    dw_.assign(wr + 2 * m, 0.0);
  }
  void TearDown() override {
    ludat_free(&o_);
    spmat_free(&acol_);
    mathenv_destroy(&menv_);
    sysenv_destroy(&sys_);
  }
  int32_t refactor(int32_t *nart) {
    return pivlpext_refactor(sys_, 0, m, m, n_, nullptr, nullptr, acol_, basis_.data(), nullptr,
                             oskx_.data(), nullptr, xx_.data(), xb_.data(), nullptr, 0, o_, nart,
                             static_cast<int64_t>(iw_.size()), iw_.data(),
                             static_cast<int64_t>(dw_.size()), dw_.data());
  }
  sysenv *sys_ = nullptr;
  mathenv *menv_ = nullptr;
  spmat *acol_ = nullptr;
  lu *o_ = nullptr;
  int32_t n_ = 0;
  std::vector<purif_bas> basis_;
  std::vector<int32_t> oskx_, iw_;
  std::vector<double> xx_, xb_, dw_;
};

// Two equal columns: the factor is completed, the artificial of the row
// left without pivot takes one of them with value 0, and the displaced
// column leaves as SUPBAS with its value kept. The basic values and the
// refined duals then satisfy the basis equations.
TEST_F(BasisFactor, EqualColumnsGetAnArtificialAndTheUtilitiesHold) {
  int32_t nart = -1;
  ASSERT_EQ(refactor(&nart), 0);
  EXPECT_TRUE(ludat_isfactored(o_));
  ASSERT_EQ(nart, 1);
  int32_t pos = -1;
  for (int32_t k = 0; k < m; ++k)
    if (basis_[k].vt == PURIF_VT_ART) pos = k;
  ASSERT_GE(pos, 0);
  EXPECT_EQ(xb_[pos], 0.0);
  const int32_t left = pos == 5 ? m : 3;
  EXPECT_EQ(oskx_[left], KVR_SK_SUPBAS);
  EXPECT_EQ(xx_[left], 1.0 + pos);

  // An LU code 0 changes nothing.
  int32_t refactored = -1, n2 = -1;
  EXPECT_EQ(pivlpext_handlelresp(sys_, 0, m, m, n_, nullptr, nullptr, acol_, basis_.data(),
                                 nullptr, oskx_.data(), nullptr, xx_.data(), xb_.data(), nullptr,
                                 0, o_, 0, &refactored, &n2, static_cast<int64_t>(iw_.size()),
                                 iw_.data(), static_cast<int64_t>(dw_.size()), dw_.data()),
            0);
  EXPECT_EQ(refactored, 0);
  EXPECT_EQ(n2, 0);
  EXPECT_TRUE(ludat_isfactored(o_));

  // Basic values: A xx + art = b for the nonbasic values as they are.
  std::vector<double> b(m);
  for (int32_t i = 0; i < m; ++i) b[i] = 0.3 * i - 2.0;
  for (int32_t j = 0; j < n_; ++j)
    if (oskx_[j] != KVR_SK_BAS) xx_[j] = 0.1 * j;
  pivlpext_computebasicvalues(sys_, m, acol_, b.data(), basis_.data(), nullptr, xx_.data(),
                              xb_.data(), o_, static_cast<int64_t>(dw_.size()), dw_.data());
  std::vector<double> r(b);
  for (int32_t j = 0; j < n_; ++j)
    for (int64_t p = acol_->ptrb[j]; p < acol_->ptre[j]; ++p)
      r[acol_->sub[p]] -= acol_->val[p] * xx_[j];
  r[basis_[pos].j] -= xb_[pos];
  for (double v : r) EXPECT_NEAR(v, 0.0, 1e-10);

  // Duals: zero reduced cost on every basic column and artificial.
  std::vector<double> c(n_), y(m, 0.5);
  for (int32_t j = 0; j < n_; ++j) c[j] = std::sin(1.0 + j);
  pivlpext_refineduals(sys_, m, acol_, c.data(), nullptr, y.data(), 1e-12, basis_.data(), o_,
                       static_cast<int64_t>(dw_.size()), dw_.data());
  for (int32_t k = 0; k < m; ++k) {
    const purif_bas &e = basis_[k];
    const double res = e.vt == PURIF_VT_ART ? -y[e.j] : c[e.j] - spmat_dotvec(acol_, e.j, y.data());
    EXPECT_NEAR(res, 0.0, 1e-10) << k;
  }
}

// The debugging dump writes the basis matrix to a file it makes itself:
// never over an existing file, never through a link.
TEST_F(BasisFactor, BasisDumpMakesItsOwnFileOnly) {
#ifdef NDEBUG
  GTEST_SKIP() << "dumps exist in debug builds only";
#endif
  char dir[] = "/tmp/kovra-basisdump-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/basis.txt", link = std::string(dir) + "/link";
  basis_[2] = {PURIF_VT_ART, 2};
  ASSERT_EQ(pivlpext_writebasis(path.c_str(), m, m, nullptr, nullptr, acol_, basis_.data()), 0);
  std::ifstream in(path);
  int32_t dim = 0;
  long count = 0;
  in >> dim >> count;
  EXPECT_EQ(dim, m);
  long lines = 0, art = 0;
  int32_t row = 0, pos = 0;
  std::string value;
  while (in >> row >> pos >> value) {
    ++lines;
    if (pos == 2) {
      EXPECT_EQ(row, 2);
      EXPECT_EQ(value, "1.0");
      ++art;
    }
  }
  EXPECT_EQ(lines, count);
  EXPECT_EQ(art, 1);
  EXPECT_EQ(pivlpext_writebasis(path.c_str(), m, m, nullptr, nullptr, acol_, basis_.data()), 1);
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  EXPECT_EQ(pivlpext_writebasis(link.c_str(), m, m, nullptr, nullptr, acol_, basis_.data()), 1);
  unlink(link.c_str());
  unlink(path.c_str());
  rmdir(dir);
}

// A basis of artificials only factors without any insertion.
TEST_F(BasisFactor, AllArtificialBasisFactorsAsIs) {
  for (int32_t k = 0; k < m; ++k) basis_[k] = {PURIF_VT_ART, k};
  int32_t nart = -1;
  ASSERT_EQ(refactor(&nart), 0);
  EXPECT_EQ(nart, 0);
  EXPECT_TRUE(ludat_isfactored(o_));
}

// A leading block of a larger basis (the maps cut rows and positions at
// nb): only the block's own nb columns reach the factor, not the entries
// that the positions past it hold in the block's rows.
TEST_F(BasisFactor, LeadingBlockTakesOnlyItsOwnColumns) {
  constexpr int32_t nb = 12;
  std::vector<int32_t> map(m);
  for (int32_t k = 0; k < m; ++k) map[k] = k;
  std::vector<purif_bas> basis;
  for (int32_t k = 0; k < m; ++k) basis.push_back({PURIF_VT_COL, k});
  int32_t expected = 0;
  for (int32_t j = 0; j < nb; ++j)
    for (int64_t p = acol_->ptrb[j]; p < acol_->ptre[j]; ++p) expected += acol_->sub[p] < nb;
  ASSERT_EQ(pivlpext_factorbasis(sys_, m, nb, map.data(), map.data(), acol_, 0, basis.data(), o_,
                                 static_cast<int64_t>(iw_.size()), iw_.data(),
                                 static_cast<int64_t>(dw_.size()), dw_.data()),
            0);
  EXPECT_EQ(o_->nzin, expected);
  int32_t rank = -1;
  lufac_getrank(o_, &rank);
  EXPECT_EQ(rank, nb);
}

// The ratio test on hand-made transformed columns: which variable blocks,
// at what step and in which direction.
TEST(PrimalRatioTest, Table) {
  purif_param param{};
  purif_defaultparam(&param);
  param.tolapiv = 1e-8;
  param.tols = 1e-9;
  // Basis: position 0 column 0 (input BAS, [0, 10]), 1 column 1 (input
  // SUPBAS, [0, inf)), 2 column 2 (input FIX at 4), 3 column 3 (input UPR,
  // upper bound 5), 4 an artificial. Entering column 5 or 6 (free).
  const int32_t m = 5;
  std::vector<int32_t> bkx = {KVR_BK_RA, KVR_BK_LO, KVR_BK_FX, KVR_BK_RA, KVR_BK_FR,
                              KVR_BK_LO, KVR_BK_FR};
  std::vector<double> blx = {0.0, 0.0, 4.0, 0.0, 0.0, 0.0, 0.0};
  std::vector<double> bux = {10.0, 0.0, 4.0, 5.0, 0.0, 0.0, 0.0};
  std::vector<int32_t> iskx = {KVR_SK_BAS, KVR_SK_SUPBAS, KVR_SK_FIX, KVR_SK_UPR, KVR_SK_SUPBAS,
                               KVR_SK_SUPBAS, KVR_SK_SUPBAS};
  std::vector<purif_bas> basis = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 4}};
  struct Case {
    const char *what;
    int32_t j;
    double x, dj;
    std::vector<double> xb, alpha;
    int32_t status, r;
    double theta;
  };
  const std::vector<Case> cases = {
      {"free column, nothing blocks: to zero", 6, 3.0, 0.0, {5, 5, 4, 1, 0}, {0, 0, 0, 0, 0}, 3,
       m, -3.0},
      {"two blocks within tolx: the larger pivot leaves at the smaller step", 5, 3.0, 1.0,
       {1.0, 2.0 + 2e-10, 4, 1, 0}, {-1.0, -2.0, 0, 0, 0}, 1, 1, -1.0},
      {"an own bound before every block", 5, 0.5, 1.0, {1.0, 2.0, 4, 1, 0},
       {-1.0, -2.0, 0, 0, 0}, 3, m, -0.5},
      {"a fixed basic variable blocks at step 0", 5, 1.0, 0.0, {5, 5, 4, 1, 0},
       {0, 0, 3.0, 0, 0}, 2, 2, 0.0},
      {"an artificial blocks at step 0", 6, 0.0, 0.0, {5, 5, 4, 1, 0}, {0, 0, 0, 0, 2.0}, 2, 4,
       0.0},
      {"improving ray: no block", 5, 1.0, -1.0, {5, 5, 4, 1, 0}, {0, -1.0, 0, 0, 0}, 0, m, 0.0},
      {"at its upper bound a basic variable blocks an increase", 5, 1.0, -1.0, {5, 5, 4, 5.0, 0},
       {0, 0, 0, -1.0, 0}, 2, 3, 0.0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<double> xx(7, 0.0);
    xx[k.j] = k.x;
    std::vector<int32_t> alist;
    for (int32_t p = 0; p < m; ++p)
      if (k.alpha[p] != 0.0) alist.push_back(p);
    int32_t r = -1;
    double amax = 0.0, theta = 99.0;
    param.mode = k.dj != 0.0 ? 1 : 0;
    const int32_t st = purifpri_chuzr(1e-8, k.dj, &param, m, nullptr, nullptr, nullptr, nullptr,
                                      bkx.data(), blx.data(), bux.data(), nullptr, iskx.data(),
                                      basis.data(), xx.data(), k.xb.data(), k.j,
                                      static_cast<int32_t>(alist.size()), k.alpha.data(),
                                      alist.data(), &r, &amax, &theta);
    EXPECT_EQ(st, k.status);
    EXPECT_EQ(r, k.r);
    EXPECT_NEAR(theta, k.theta, 1e-12);
  }
}

}  // namespace pivlpext_test
