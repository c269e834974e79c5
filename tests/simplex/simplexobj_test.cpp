#include "simplex/simplexobj.h"

#include <gtest/gtest.h>

#include <vector>

#include "simplextest.h"

namespace simplexobj_test {

using simplextest::Env;
using simplextest::Matrix;

constexpr double kInf = 1e30;

// Three rows and three columns, one per interesting status: a row at its
// lower bound, a free basic row, a ranged row at its upper bound; a fixed
// column, a column at its lower bound with a dual of the wrong sign, a
// basic ranged column.
struct Fixture {
  std::vector<int32_t> bkc{SIMPLEX_BK_LO, SIMPLEX_BK_FR, SIMPLEX_BK_RA};
  std::vector<double> blc{1, -kInf, -1}, buc{kInf, kInf, 3};
  std::vector<int32_t> skc{SIMPLEX_SK_LO, SIMPLEX_SK_BS, SIMPLEX_SK_UP};
  std::vector<double> y{2, 5, -4};
  std::vector<int32_t> bkx{SIMPLEX_BK_FX, SIMPLEX_BK_LO, SIMPLEX_BK_RA};
  std::vector<double> blx{4, 0.5, -2}, bux{4, kInf, 6};
  std::vector<int32_t> skx{SIMPLEX_SK_FX, SIMPLEX_SK_LO, SIMPLEX_SK_BS};
  std::vector<double> dx{-2, -1, 1.5};
  std::vector<double> cc{1, 0, 2}, c{3, -1, 0.5}, xc{1, 7, 3}, xx{4, 0.5, 1};
};

TEST(SimplexObjectives, PrimalAndDualBySplitOfTheDuals) {
  Env env;
  const simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  Fixture f;
  // Dual: 10 + 2 (row 0) + 0 (free row) - 4*3 (row 2) - 2*4 (fixed column)
  // - 1*0.5 (column 1) + 1.5*(-2) (basic ranged column, lower side).
  struct Case {
    int32_t mode;
    double dual;
  };
  for (const Case c : {Case{0, -11.5}, Case{3, -11.0}}) {
    SCOPED_TRACE(c.mode);
    double primal = 0.0, dual = 0.0;
    simplex_objectives(env.sys, 1, &param, &info, c.mode, 3, 3, 10.0, f.bkc.data(), f.blc.data(),
                       f.buc.data(), f.skc.data(), f.bkx.data(), f.blx.data(), f.bux.data(),
                       f.skx.data(), f.y.data(), f.dx.data(), f.cc.data(), f.c.data(),
                       f.xc.data(), f.xx.data(), &primal, &dual);
    EXPECT_EQ(primal, 10.0 + 1 + 6 + 12 - 0.5 + 0.5);
    EXPECT_EQ(dual, c.dual);
  }
  // The dual alone: the primal arrays are not read.
  double dual = 0.0;
  simplex_objectives(env.sys, 1, &param, &info, 0, 3, 3, 0.0, f.bkc.data(), f.blc.data(),
                     f.buc.data(), f.skc.data(), f.bkx.data(), f.blx.data(), f.bux.data(),
                     f.skx.data(), f.y.data(), f.dx.data(), nullptr, nullptr, nullptr, nullptr,
                     nullptr, &dual);
  EXPECT_EQ(dual, -21.5);
}

TEST(SimplexObjectives, DualObjectiveWithAndWithoutKeys) {
  Env env;
  simplex_param param = simplextest::defaultparam();
  param.timinglevel = 1;
  simplex_info info = simplextest::resetinfo(env.sys);
  const double tol = 1e-6;
  // Rows: LO d=2; UP d=-1; FR d=7; RA d=-0.5; RA d=0.5; FX d=3; LO d=-1e-9.
  const std::vector<int32_t> bkc{SIMPLEX_BK_LO, SIMPLEX_BK_UP, SIMPLEX_BK_FR, SIMPLEX_BK_RA,
                                 SIMPLEX_BK_RA, SIMPLEX_BK_FX, SIMPLEX_BK_LO};
  const std::vector<double> blc{1, -kInf, -kInf, -1, -1, 4, 1}, buc{kInf, 3, kInf, 2, 2, 4, kInf};
  const std::vector<double> y{2, -1, 7, -0.5, 0.5, 3, -1e-9};
  // One column, its dual from c - A'y: 1 - (1*2 + 2*(-1)) = 1, at its lower bound 2.
  Matrix A(env, 7, {{{0, 1.0}, {1, 2.0}}});
  const std::vector<int32_t> bkx{SIMPLEX_BK_LO};
  const std::vector<double> blx{2}, bux{kInf}, c{1};
  const double keyless = simplex_dualobj(
      env.sys, 2, &param, &info, 0, 7, tol, 0.5, 1, nullptr, c.data(), A, bkc.data(), blc.data(),
      buc.data(), bkx.data(), blx.data(), bux.data(), y.data(), nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr);
  EXPECT_EQ(keyless, 0.5 + 2 - 3 + 0 - 1 - 0.5 + 12 + 0 + 2);

  // With keys: row 3 at LO with d < 0 (a sign mode 3 drops), row 4 basic
  // with a dual above 0 but below tol (adds nothing), the fixed row nonbasic
  // (takes its alternative bound), row 6 of unknown status (adds nothing).
  std::vector<int32_t> skc{SIMPLEX_SK_LO, SIMPLEX_SK_UP, SIMPLEX_SK_BS, SIMPLEX_SK_LO,
                           SIMPLEX_SK_BS, SIMPLEX_SK_FX, SIMPLEX_SK_UN};
  std::vector<double> y2 = y;
  y2[4] = 1e-9;
  const std::vector<double> alt{0, 0, 0, 0, 0, 10, 0};
  const std::vector<int32_t> skx{SIMPLEX_SK_LO};
  const std::vector<double> dx{-3};  // given: replaces c - A'y
  for (int32_t mode : {0, 3}) {
    SCOPED_TRACE(mode);
    const double keyed = simplex_dualobj(
        env.sys, 2, &param, &info, mode, 7, tol, 0.0, 1, nullptr, c.data(), A, bkc.data(),
        blc.data(), buc.data(), bkx.data(), blx.data(), bux.data(), y2.data(), skc.data(), nullptr,
        skx.data(), dx.data(), alt.data(), nullptr);
    // Row 3 at LO with d = -0.5 adds -0.5*(-1) unless mode 3 drops it; the
    // column at LO with d = -3 adds -6 unless mode 3 drops it.
    const double want = 2 - 3 + 0 + (mode == 3 ? 0 : 0.5) + 0 + 30 + 0 + (mode == 3 ? 0 : -6);
    EXPECT_EQ(keyed, want);
  }
  EXPECT_GE(info.kindtimer[2][SIMPLEX_TIMER_DUALOBJ], 0.0);
}

TEST(SimplexPermutations, InPlace) {
  std::vector<int32_t> x{10, 11, 12, 13}, scratch(4);
  const std::vector<int32_t> identity{0, 1, 2, 3}, cycle{1, 2, 3, 0};
  simplex_permuteint(4, identity.data(), x.data(), scratch.data());
  EXPECT_EQ(x, (std::vector<int32_t>{10, 11, 12, 13}));
  simplex_permuteint(4, cycle.data(), x.data(), scratch.data());
  EXPECT_EQ(x, (std::vector<int32_t>{13, 10, 11, 12}));  // x_new[perm[i]] = x_old[i]
  std::vector<double> d{0.5, 1.5, 2.5}, ds(3);
  const std::vector<int32_t> swap{2, 1, 0};
  simplex_permutedouble(3, swap.data(), d.data(), ds.data());
  EXPECT_EQ(d, (std::vector<double>{2.5, 1.5, 0.5}));
  simplex_permutedouble(0, swap.data(), d.data(), nullptr);
  simplex_permuteint(-1, swap.data(), x.data(), nullptr);
  EXPECT_EQ(d[0], 2.5);
}

}  // namespace simplexobj_test
