#include "simplex/simplexcrash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "lu/ludat.h"
#include "lu/lufac.h"
#include "simplex/usimplexfac.h"
#include "simplextest.h"

namespace simplexcrash_test {

using simplextest::Column;
using simplextest::Env;
using simplextest::Matrix;

// A crash run on a fixture: marks, keys with recognisable entry values, and
// work sized for the factorization and the stages.
struct Crash {
  Env env;
  int32_t m, n;
  Matrix A, At;
  std::vector<int32_t> bkc, bkx, basis, skc, skx, rowmark, colmark, iwork;
  std::vector<double> blc, buc, blx, bux, xx, dwork;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  lu *o = nullptr;
  Crash(int32_t rows, const std::vector<Column> &cols)
      : m(rows), n(static_cast<int32_t>(cols.size())), A(env, rows, cols), bkc(m, SIMPLEX_BK_RA),
        bkx(n, SIMPLEX_BK_LO), basis(m), skc(m, SIMPLEX_SK_UP), skx(n, SIMPLEX_SK_LO),
        rowmark(m, 0), colmark(n, 2), blc(m, -1.0), buc(m, 1.0), blx(n, 0.0), bux(n, 1e30),
        xx(n, 0.0) {
    At = A.transpose();
    int64_t isz = 0, dsz = 0;
    lufac_worksize64(m, m, &isz, &dsz);
    iwork.resize(std::max<int64_t>(isz, 0) + 4 * (m + n) + 2 * std::max(m, n) + 16);
    dwork.resize(std::max<int64_t>(dsz, 3 * m) + 16);
    EXPECT_EQ(ludat_create(env.sys, m, m, &o), 0);
    info.solvalid = 1;
  }
  ~Crash() { ludat_free(&o); }
  int32_t run(int32_t variant) {
    return simplex_crash(env.sys, &param, &info, m, n, A, At, bkc.data(), blc.data(), buc.data(),
                         bkx.data(), blx.data(), bux.data(), basis.data(), nullptr, skc.data(),
                         skx.data(), nullptr, xx.data(), rowmark.data(), colmark.data(), nullptr,
                         nullptr, o, static_cast<int64_t>(iwork.size()), iwork.data(),
                         static_cast<int64_t>(dwork.size()), dwork.data(), variant);
  }
  // The list is a factored, nonsingular basis; the keys say exactly what is
  // in it and every other key has its entry value.
  void basisvalid(const std::vector<int32_t> &skc0, const std::vector<int32_t> &skx0) {
    EXPECT_EQ(info.resp, 0);
    EXPECT_TRUE(ludat_isfactored(o));
    std::set<int32_t> in(basis.begin(), basis.end());
    EXPECT_EQ(static_cast<int32_t>(in.size()), m);
    for (int32_t e : basis) EXPECT_LT(e, m + n);
    for (int32_t i = 0; i < m; ++i) EXPECT_EQ(skc[i], in.count(i) ? SIMPLEX_SK_BS : skc0[i]) << i;
    for (int32_t j = 0; j < n; ++j) EXPECT_EQ(skx[j], in.count(m + j) ? SIMPLEX_SK_BS : skx0[j]) << j;
    lu *check = nullptr;
    ASSERT_EQ(ludat_create(env.sys, m, m, &check), 0);
    EXPECT_EQ(usimplex_factor(env.sys, m, n, A, basis.data(), check, 0, nullptr, 0, nullptr), 0);
    ludat_free(&check);
  }
  int32_t structurals() const {
    return static_cast<int32_t>(std::count_if(basis.begin(), basis.end(), [&](int32_t e) { return e >= m; }));
  }
};

// Four rows; columns 0..3 form a permuted triangle, column 4 repeats column
// 1's single row, column 5 is tiny.
std::vector<Column> fixture() {
  return {{{0, 1.0}, {2, 2.0}}, {{3, -1.0}}, {{2, 1.0}, {3, 5.0}}, {{0, 0.5}, {1, 3.0}, {3, 1.0}},
          {{3, 2.0}}, {{1, 1e-4}}};
}

TEST(SimplexCrash, Fixtures) {
  for (int32_t variant : {2, 6}) {
    SCOPED_TRACE(variant);
    {
      SCOPED_TRACE("a permuted triangle is taken whole");
      Crash c(4, fixture());
      c.colmark[4] = c.colmark[5] = 0;
      c.skx[2] = SIMPLEX_SK_UP;
      const auto skc0 = c.skc, skx0 = c.skx;
      EXPECT_EQ(c.run(variant), 0);
      c.basisvalid(skc0, skx0);
      EXPECT_EQ(c.structurals(), 4);
    }
    {
      SCOPED_TRACE("two candidates on one row: one enters");
      Crash c(4, fixture());
      for (int32_t j : {0, 2, 3, 5}) c.colmark[j] = 0;
      const auto skc0 = c.skc, skx0 = c.skx;
      EXPECT_EQ(c.run(variant), 0);
      c.basisvalid(skc0, skx0);
      EXPECT_EQ(c.structurals(), 1);
      EXPECT_NE(c.skx[1] == SIMPLEX_SK_BS, c.skx[4] == SIMPLEX_SK_BS);
    }
    {
      SCOPED_TRACE("all rows marked: all logicals");
      Crash c(4, fixture());
      std::fill(c.rowmark.begin(), c.rowmark.end(), 2);
      const auto skc0 = c.skc, skx0 = c.skx;
      EXPECT_EQ(c.run(variant), 0);
      c.basisvalid(skc0, skx0);
      EXPECT_EQ(c.structurals(), 0);
    }
    {
      SCOPED_TRACE("no candidate reaches 0.001: all logicals");
      Crash c(4, fixture());
      std::fill(c.colmark.begin(), c.colmark.end(), 0);
      c.colmark[5] = 2;
      c.skc[1] = SIMPLEX_SK_BS;  // a basic entry key is decided afresh
      const auto skx0 = c.skx;
      EXPECT_EQ(c.run(variant), 0);
      c.basisvalid(c.skc, skx0);
      EXPECT_EQ(c.structurals(), 0);
      EXPECT_EQ(c.basis, (std::vector<int32_t>{0, 1, 2, 3}));
    }
  }
}

// A dense block without singletons: the triangular stage deletes rows, the
// transversal and the greedy stage of variant 6 add more; the result is a
// nonsingular basis either way, and variant 6 takes at least as many
// structurals.
TEST(SimplexCrash, RandomProblems) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const simplextest::Lp lp = simplextest::randomlp(30, 50, 3, 0, seed);
    int32_t counts[2] = {};
    for (int32_t v = 0; v < 2; ++v) {
      Crash c(lp.m, lp.cols);
      for (int32_t j = 0; j < c.n; ++j) {
        if (j % 3 == 0) c.skx[j] = SIMPLEX_SK_SB, c.xx[j] = 1.0 + j;
        c.colmark[j] = j % 4 == 0 ? 0 : 2;
      }
      c.rowmark[0] = c.rowmark[5] = 2;
      const auto skc0 = c.skc, skx0 = c.skx;
      EXPECT_EQ(c.run(v == 0 ? 2 : 6), 0);
      c.basisvalid(skc0, skx0);
      EXPECT_EQ(c.skc[0], SIMPLEX_SK_BS);
      EXPECT_EQ(c.skc[5], SIMPLEX_SK_BS);
      counts[v] = c.structurals();
    }
    EXPECT_GE(counts[1], counts[0]);
    EXPECT_GT(counts[0], 0);
  }
}

}  // namespace simplexcrash_test
