#include "simplex/dsimplexstart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "lu/ludat.h"
#include "simplex/simplex.h"
#include "simplex/usimplexfac.h"
#include "simplextest.h"

namespace dsimplexstart_test {

using simplextest::Env;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX,
                  FR = SIMPLEX_BK_FR, RA = SIMPLEX_BK_RA;

// A pass's arrays for m constraints and n variables, with an empty LU.
struct Start {
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  int32_t m, n;
  std::vector<int32_t> bkc, bkx, skc, skx, basis;
  std::vector<double> blc, buc, blx, bux, xc, xx, slc, suc, slx, sux;
  lu *o = nullptr;
  Start(int32_t m_, int32_t n_)
      : m(m_), n(n_), bkc(m, FR), bkx(n, FR), skc(m, 0), skx(n, 0), basis(m, 0), blc(m, 0.0),
        buc(m, 0.0), blx(n, 0.0), bux(n, 0.0), xc(m, 0.0), xx(n, 0.0), slc(m, 0.0),
        suc(m, 0.0), slx(n, 0.0), sux(n, 0.0) {
    info.curkind = 2;
    EXPECT_EQ(ludat_create(env.sys, m + 1, m + 1, &o), 0);
  }
  ~Start() { ludat_free(&o); }
  dsimplex_bounds bounds() const {
    return {bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data()};
  }
  void run(int32_t hotstart) {
    param.hotstart = hotstart;
    const dsimplex_bounds b = bounds();
    dsimplex_startbasis(env.sys, &param, &info, m, n, &b, &b, skc.data(), skx.data(), xc.data(),
                        xx.data(), slc.data(), suc.data(), slx.data(), sux.data(), basis.data(),
                        o);
  }
};

// The slack basis puts every variable on the bound its key names; a ranged
// one on the bound of smaller magnitude; fixed ones keep their multipliers.
TEST(DualStart, SlackBasis) {
  Start s(2, 6);
  const int32_t bk[] = {LO, UP, FX, FR, RA, RA};
  const double l[] = {1.0, 0.0, 3.0, 0.0, -10.0, -5.0}, u[] = {0.0, 2.0, 3.0, 0.0, 5.0, 10.0};
  for (int32_t j = 0; j < 6; ++j) s.bkx[j] = bk[j], s.blx[j] = l[j], s.bux[j] = u[j];
  s.xx.assign(6, 9.0), s.slx.assign(6, 7.0), s.sux.assign(6, 7.0), s.xc.assign(2, 9.0);
  s.skx.assign(6, SIMPLEX_SK_BS);
  s.run(0);
  EXPECT_EQ(s.basis, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(s.skc, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(s.xc, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(s.skx, (std::vector<int32_t>{3, 4, 5, 2, 4, 3}));
  EXPECT_EQ(s.xx, (std::vector<double>{1.0, 2.0, 3.0, 0.0, 5.0, -5.0}));
  EXPECT_EQ(s.slx, (std::vector<double>{0.0, 0.0, 7.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(s.info.initbasnum[2], 2);
}

// Mode 1 keeps the list and makes each key agree with its bound key.
TEST(DualStart, KeysWithBasisList) {
  struct Case {
    int32_t bk, sk;
    double x, l, u;
    int32_t wantsk;
    double wantx;
  };
  const Case cases[] = {
      {UP, SIMPLEX_SK_LO, 7.0, 0.0, 5.0, SIMPLEX_SK_UP, 5.0},   // above: clipped to the upper
      {UP, SIMPLEX_SK_LO, 1.0, 0.0, 5.0, SIMPLEX_SK_SB, 1.0},   // inside: superbasic
      {FX, SIMPLEX_SK_UP, 0.0, 2.0, 2.0, SIMPLEX_SK_FX, 2.0},
      {RA, SIMPLEX_SK_UP, 0.0, 1.0, 4.0, SIMPLEX_SK_UP, 4.0},
      {LO, SIMPLEX_SK_SB, kNaN, 1.0, 0.0, SIMPLEX_SK_LO, 1.0},  // NaN: the bound
      {FR, SIMPLEX_SK_LO, 3.5, 0.0, 0.0, SIMPLEX_SK_SB, 3.5},
      {RA, SIMPLEX_SK_IF, 4.0 - 1e-9, 1.0, 4.0, SIMPLEX_SK_UP, 4.0},  // infeasible key: unknown
      {LO, 99, -3.0, 1.0, 0.0, SIMPLEX_SK_LO, 1.0},                   // no key at all
  };
  for (const Case &c : cases) {
    // Constraint 0 carries the case; the variable is basic.
    Start s(1, 1);
    s.bkc[0] = c.bk, s.blc[0] = c.l, s.buc[0] = c.u, s.skc[0] = c.sk, s.xc[0] = c.x;
    s.skx[0] = SIMPLEX_SK_BS, s.basis[0] = 1;
    s.run(1);
    EXPECT_EQ(s.skc[0], c.wantsk) << c.bk << " " << c.sk << " " << c.x;
    EXPECT_EQ(s.xc[0], c.wantx) << c.bk << " " << c.sk << " " << c.x;
    EXPECT_EQ(s.basis[0], 1);
  }
}

// Keys from the status keys alone (and mode 1 keys that do not fit the
// list): the first m basic keys in index order, the rest repaired; missing
// positions stay empty.
TEST(DualStart, BasisFromKeys) {
  for (int32_t mode : {1, 4, 5, 6}) {
    Start s(2, 3);
    s.bkc = {LO, UP};
    s.buc = {0.0, 1.0};
    s.bkx = {RA, LO, UP};
    s.blx = {0.0, 2.0, 0.0};
    s.bux = {4.0, 0.0, 3.0};
    s.skc = {SIMPLEX_SK_BS, SIMPLEX_SK_BS};
    s.skx = {SIMPLEX_SK_BS, SIMPLEX_SK_UN, SIMPLEX_SK_LO};  // 3 basic: x0 is one too many
    s.xx = {1.0, 5.0, 8.0};
    s.slx = {0.0, 0.5, -1.0};  // x1: d >= 0 goes to its lower; x2 (UP, key LO): d <= 0 upper
    s.basis = {1, 0};
    s.run(mode);
    EXPECT_EQ(s.basis, (std::vector<int32_t>{0, 1})) << mode;
    EXPECT_EQ(s.skx, (std::vector<int32_t>{2, 3, 4})) << mode;
    EXPECT_EQ(s.xx, (std::vector<double>{1.0, 2.0, 3.0})) << mode;
    EXPECT_EQ(s.info.initbasnum[2], 2);
  }
  // Too few basic keys: the tail of the list is empty.
  Start s(3, 1);
  s.bkc = {LO, LO, FX};
  s.blc = {0.0, 0.0, 2.0};
  s.buc = {0.0, 0.0, 2.0};
  s.skc = {SIMPLEX_SK_LO, SIMPLEX_SK_BS, SIMPLEX_SK_SB};
  s.skx = {SIMPLEX_SK_BS};
  s.run(4);
  EXPECT_EQ(s.basis, (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(s.skc, (std::vector<int32_t>{3, 1, 5}));
  EXPECT_EQ(s.xc[2], 2.0);
  EXPECT_EQ(s.info.initbasnum[2], 2);
}

// A factored LU keeps its list whatever the mode asks; the state of the
// previous pass is left alone in modes 8 and 9.
TEST(DualStart, FactoredAndPreviousState) {
  Start s(1, 1);
  simplextest::Matrix A(s.env, 1, {{{0, 2.0}}});
  s.basis = {1};
  ASSERT_EQ(usimplex_factor(s.env.sys, 1, 1, A, s.basis.data(), s.o, 0, nullptr, 0, nullptr), 0);
  s.bkc = {LO};
  s.skc = {SIMPLEX_SK_UP};  // no upper bound: repaired
  s.xc = {-1.0};
  s.skx = {SIMPLEX_SK_BS};
  s.run(4);
  EXPECT_TRUE(ludat_isfactored(s.o));
  EXPECT_EQ(s.basis[0], 1);
  EXPECT_EQ(s.skc[0], SIMPLEX_SK_LO);
  EXPECT_EQ(s.xc[0], 0.0);
  ludat_invalidate(s.o);
  s.xc = {-1.0};
  for (int32_t mode : {8, 9}) {
    s.run(mode);
    EXPECT_EQ(s.xc[0], -1.0);
  }
}

TEST(DualStartDeathTest, InternalStates) {
  Start s(1, 1);
  s.skc = {SIMPLEX_SK_BS};
  s.basis = {0};
  EXPECT_DEATH(s.run(2), "Implement hotstart: 2");
  EXPECT_DEATH(s.run(7), "Implement hotstart: 7");
  s.skx = {SIMPLEX_SK_BS};  // the previous pass left two basic keys
  EXPECT_DEATH(s.run(8), "Not enough basic variabels");
  s.skx = {SIMPLEX_SK_UN};
  EXPECT_DEATH(s.run(9), "Status key error");
}

// The sign of given multipliers by status and bound key, and the count of
// superbasic entries with a nonzero reduced cost.
TEST(DualStart, GivenMultipliers) {
  struct Case {
    int32_t sk, bk;
    double d;
    bool ok;
  };
  const Case cases[] = {
      {SIMPLEX_SK_LO, LO, 1.0, true},   {SIMPLEX_SK_LO, LO, -1.0, false},
      {SIMPLEX_SK_UP, UP, -1.0, true},  {SIMPLEX_SK_UP, UP, 1.0, false},
      {SIMPLEX_SK_UP, RA, 1.0, false},  {SIMPLEX_SK_LO, RA, -1e-7, true},
      {SIMPLEX_SK_BS, FR, 1.0, false},  {SIMPLEX_SK_BS, RA, 1.0, true},
      {SIMPLEX_SK_FX, FX, -3.0, true},  {SIMPLEX_SK_SB, RA, 1e-3, false},
  };
  for (const Case &c : cases) {
    Start s(1, 1);
    s.bkx[0] = c.bk, s.skx[0] = c.sk;
    (c.d >= 0 ? s.slx[0] : s.sux[0]) = std::fabs(c.d);
    s.bkc[0] = FR, s.skc[0] = SIMPLEX_SK_BS;
    const dsimplex_bounds b = s.bounds();
    std::vector<double> cc{2.0}, y{0.0};
    EXPECT_EQ(dsimplex_dualstartok(&s.param, &s.info, 1, 1, &b, s.skc.data(), s.skx.data(),
                                   cc.data(), s.slc.data(), s.suc.data(), s.slx.data(),
                                   s.sux.data(), y.data()),
              c.ok)
        << c.sk << " " << c.bk << " " << c.d;
    EXPECT_EQ(y[0], -2.0);
  }
  // Nonbasic entries with reduced costs of the right sign pass; superbasic
  // ones with a reduced cost beyond tol fail.
  Start s(400, 3);
  const dsimplex_bounds b = s.bounds();
  std::vector<double> cc(400, 0.0), y(400, 0.0);
  for (int32_t j = 0; j < 3; ++j) s.skx[j] = SIMPLEX_SK_SB, s.bkx[j] = FR;
  for (int32_t i = 0; i < 400; ++i) s.skc[i] = SIMPLEX_SK_BS;
  auto ok = [&] {
    return dsimplex_dualstartok(&s.param, &s.info, 400, 3, &b, s.skc.data(), s.skx.data(),
                                cc.data(), s.slc.data(), s.suc.data(), s.slx.data(),
                                s.sux.data(), y.data());
  };
  s.slx = {1e-3, 1e-3, 0.0};
  s.skx[0] = s.skx[1] = SIMPLEX_SK_LO, s.bkx[0] = s.bkx[1] = LO;
  s.skx[2] = SIMPLEX_SK_SB;
  EXPECT_TRUE(ok());
  s.skx = {SIMPLEX_SK_SB, SIMPLEX_SK_SB, SIMPLEX_SK_SB}, s.bkx = {RA, RA, RA};
  EXPECT_FALSE(ok());
}

// Superbasic entries go to a bound by key and reduced cost.
TEST(DualStart, SuperbasicFixing) {
  struct Case {
    int32_t bk;
    double x, d;
    int32_t wantsk;
    double wantx;
  };
  const Case cases[] = {
      {LO, 5.0, 0.0, SIMPLEX_SK_LO, 1.0},  {UP, 0.0, 0.0, SIMPLEX_SK_UP, 4.0},
      {FR, 5.0, 1.0, SIMPLEX_SK_SB, 0.0},  {RA, 3.9, 1e-3, SIMPLEX_SK_LO, 1.0},
      {RA, 1.1, -1e-3, SIMPLEX_SK_UP, 4.0}, {RA, 3.0, 1e-9, SIMPLEX_SK_UP, 4.0},
      {RA, 2.0, 0.0, SIMPLEX_SK_LO, 1.0},  {FX, 2.0, 0.0, SIMPLEX_SK_SB, 2.0},
  };
  for (const Case &c : cases) {
    Start s(1, 1);
    s.bkx[0] = c.bk, s.blx[0] = 1.0, s.bux[0] = 4.0, s.skx[0] = SIMPLEX_SK_SB, s.xx[0] = c.x;
    s.slx[0] = c.d;
    s.skc[0] = SIMPLEX_SK_BS;
    const dsimplex_bounds b = s.bounds();
    dsimplex_sbfix(&s.param, &s.info, 1, 1, &b, s.skc.data(), s.skx.data(), s.xc.data(),
                   s.xx.data(), s.slc.data(), s.slx.data());
    EXPECT_EQ(s.skx[0], c.wantsk) << c.bk << " " << c.x;
    EXPECT_EQ(s.xx[0], c.wantx) << c.bk << " " << c.x;
    EXPECT_EQ(s.skc[0], SIMPLEX_SK_BS);
  }
}

}  // namespace dsimplexstart_test
