// The clean-up set-up on small fixtures: nothing to do, a slack row's dual
// move, a ray, a column exchange with the refactorization (primal values
// restored bit for bit), and the dual clean-up's zeroing rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "simplextest.h"

#include "lu/ludat.h"
#include "simplex/simplexcleanset.h"
#include "simplex/usimplexfac.h"

namespace simplexcleanset {

constexpr int32_t LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX, FR = SIMPLEX_BK_FR;
constexpr int32_t BS = SIMPLEX_SK_BS, SL = SIMPLEX_SK_LO;

struct Fix {
  simplextest::Env env;
  int32_t m, n;
  simplextest::Matrix A, At;
  lu *o = nullptr;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  std::vector<int32_t> bkc, bkx, skc, skx, sskc, sskx, basis, iw;
  std::vector<double> cc, cx, blc, buc, blx, bux, y, slc, slx, xc, xx, xb, dw;
  int32_t prosta = -1, solsta = -1;
  Fix(int32_t rows, const std::vector<simplextest::Column> &cols)
      : m(rows), n(static_cast<int32_t>(cols.size())), A(env, rows, cols), At(A.transpose()),
        bkc(m, FR), bkx(n, LO), skc(m, BS), skx(n, SL), basis(m), cc(m, 0.0), cx(n, 0.0),
        blc(m, 0.0), buc(m, 0.0), blx(n, 0.0), bux(n, 0.0), y(m, 0.0), slc(m, 0.0),
        slx(n, 0.0), xc(m, 0.0), xx(n, 0.0), xb(m, 0.0) {
    for (int32_t i = 0; i < m; ++i) basis[i] = i;
    EXPECT_EQ(ludat_create(env.sys, std::max(m, 1), std::max(m, 1), &o), 0);
    iw.assign(simplex_cleansetupints(m, n), -7);
    dw.assign(simplex_cleansetupdoubles(m, n), -7.0);
  }
  ~Fix() { ludat_free(&o); }
  void run() {
    sskc = skc, sskx = skx;
    simplex_cleansetup(env.sys, &param, &info, &prosta, &solsta, m, n, cc.data(), cx.data(), A,
                       At, bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data(),
                       skc.data(), skx.data(), sskc.data(), sskx.data(), y.data(), slc.data(),
                       slx.data(), xc.data(), xx.data(), basis.data(), xb.data(), o,
                       static_cast<int64_t>(iw.size()), iw.data(),
                       static_cast<int64_t>(dw.size()), dw.data(), 3 * m);
  }
};

TEST(CleanSetup, NothingToDoChangesNothing) {
  Fix t(2, {{{0, 1.0}}, {{0, 2.0}, {1, 1.0}}});
  t.slx = {0.0, 3.0};
  t.sskx = t.skx;
  t.skx[1] = SIMPLEX_SK_SB;  // nonzero only for a superbasic entry
  t.xc = {0.3, 0.7};
  t.y = {1.5, -2.5};
  const auto y0 = t.y, slx0 = t.slx, xc0 = t.xc;
  const auto basis0 = t.basis;
  t.run();
  EXPECT_EQ(t.y, y0);
  EXPECT_EQ(t.slx, slx0);
  EXPECT_EQ(t.xc, xc0);
  EXPECT_EQ(t.basis, basis0);
  EXPECT_EQ(t.prosta, -1);
}

TEST(CleanSetup, SlackRowMoveEndsAtZero) {
  // Row 0: x0 + 2 x1 with its free slack basic and reduced cost 0.5.
  Fix t(2, {{{0, 1.0}}, {{0, 2.0}, {1, 1.0}}});
  t.slc = {0.5, 0.0};
  t.slx = {3.0, 4.0};
  t.y = {1.0, 2.0};
  t.run();
  EXPECT_EQ(t.slc[0], 0.0);
  EXPECT_EQ(t.y[0], 0.5);
  EXPECT_EQ(t.slx[0], 3.0 + 0.5 * 1.0);
  EXPECT_EQ(t.slx[1], 4.0 + 0.5 * 2.0);
  EXPECT_EQ(t.y[1], 2.0);
  EXPECT_EQ(t.basis, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(t.skc, (std::vector<int32_t>{BS, BS}));
  EXPECT_EQ(t.prosta, -1);
}

TEST(CleanSetup, RowWithoutBreakpointIsARay) {
  // Row 0: -x0 with its slack basic (lower bound -3) and reduced cost 1;
  // every sign fits its bound key, and the move up meets no breakpoint.
  Fix t(2, {{{0, -1.0}, {1, 2.0}}});
  t.bkc = {LO, FR};
  t.blc = {-3.0, 0.0};
  t.slc = {1.0, 0.0};
  t.slx = {1.0};
  t.y = {0.25, 0.75};
  t.run();
  EXPECT_EQ(t.prosta, SIMPLEX_PRO_PINFEAS);
  EXPECT_EQ(t.solsta, SIMPLEX_SOL_PRIMCER);
  EXPECT_EQ(t.y, (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(t.slc, (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(t.slx, (std::vector<double>{1.0}));  // -sigma times row 0
}

// One row x0 + x1 = 1 with x0 basic at a nonzero reduced cost and x1 at a
// zero one: x1 takes x0's place, the basis is refactored, the primal values
// come back bit for bit although the factorization used the front of the
// double workspace.
TEST(CleanSetup, ExchangeRefactorsAndRestoresPrimalValues) {
  const int32_t m = 3;
  Fix t(m, {{{0, 1.0}, {1, 0.5}, {2, 0.1}},
             {{0, 1.0}, {1, 0.3}, {2, -0.25}},
             {{1, 1.0}, {2, 0.4}},
             {{1, -0.3}, {2, 1.0}}});
  t.bkc = {FX, FX, FX};
  t.blc = t.buc = {1.0, 0.5, -0.25};
  t.skc = {SL, SL, SL};
  t.basis = {m + 0, m + 2, m + 3};
  t.skx = {BS, SL, BS, BS};
  t.bkx = {LO, LO, FR, FR};
  t.xx = {0.1234567890123, 0.0, 0.98765432101, -0.31415926};
  t.xc = {0.7071067811865, 1.41421356237, -2.7182818284};
  t.slx = {0.5, 0.0, 0.0, 0.0};
  t.slc = {1.0, 2.0, 3.0};
  const auto xc0 = t.xc, xx0 = t.xx;
  t.iw.assign(200, -7);  // room for the factorization's own scratch, as callers give
  t.run();
  EXPECT_EQ(t.info.resp, 0);
  EXPECT_EQ(std::memcmp(t.xc.data(), xc0.data(), sizeof(double) * m), 0);
  EXPECT_EQ(std::memcmp(t.xx.data(), xx0.data(), sizeof(double) * 4), 0);
  std::vector<int32_t> sorted = t.basis;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int32_t>{m + 1, m + 2, m + 3}));
  EXPECT_EQ(t.skx[0], SL);
  EXPECT_EQ(t.skx[1], BS);
  EXPECT_EQ(ludat_isfactored(t.o), 1);
  for (int32_t k = 0; k < m; ++k) EXPECT_EQ(t.xb[k], t.xx[t.basis[k] - m]);
  // The factorization wrote into the front of the double workspace.
  bool touched = false;
  for (int32_t k = 0; k < 3 * m; ++k) touched |= t.dw[k] != -7.0;
  EXPECT_TRUE(touched);
}

TEST(CleanDuals, ZeroingRules) {
  // Basis: slack 0 (FX), x0, x1; the last two keep or lose their reduced
  // cost by their saved key, size and mark.
  struct Case {
    const char *name;
    int32_t bkc0, rowmark0, sskx0;
    double slc0, slx0, slx1;
    int32_t colmark1;
    bool slc0zero, slx0zero, slx1zero;
  };
  const Case cases[] = {
      {"all kept", FX, 0, SL, 1e-9, 0.5, 0.5, 0, false, false, false},
      {"fixed and marked", FX, SIMPLEX_SK_UP, SL, 0.5, 0.5, 0.5, 0, true, false, false},
      {"small unmarked", LO, 0, SL, 1e-9, 0.5, 1e-8, 0, true, false, true},
      {"saved superbasic", FX, 0, SIMPLEX_SK_SB, 0.5, 0.5, 0.5, 0, false, true, false},
      {"pushed to a bound", FX, 0, SL, 0.5, 0.5, 0.5, SIMPLEX_SK_LO, false, false, true},
  };
  for (const Case &c : cases) {
    Fix t(3, {{{0, 1.0}, {1, 2.0}}, {{1, 1.0}, {2, 1.0}}, {{2, 1.0}}});
    t.bkc = {c.bkc0, FR, FR};
    t.basis = {0, 3, 4};
    std::vector<int32_t> list = t.basis;
    EXPECT_EQ(usimplex_factor(t.env.sys, 3, 3, t.A, list.data(), t.o, 0, nullptr, 0, nullptr), 0);
    t.cc = {1.0, 2.0, 3.0};
    t.cx = {0.5, -1.0, 4.0};
    t.y = {0.0, 0.0, 0.0};
    t.slc = {c.slc0, 9.0, 9.0};
    t.slx = {c.slx0, c.slx1, 7.0};
    t.sskc = t.skc, t.sskx = t.skx;
    t.sskx[0] = c.sskx0;
    std::vector<int32_t> rowmark{c.rowmark0, 0, 0}, colmark{0, c.colmark1, 0};
    simplex_cleanduals(t.env.sys, &t.param, &t.info, 3, 3, t.cc.data(), t.cx.data(), t.A,
                       t.bkc.data(), t.bkx.data(), t.sskc.data(), t.sskx.data(), t.y.data(),
                       t.slc.data(), t.slx.data(), t.basis.data(), t.o, rowmark.data(),
                       colmark.data(), static_cast<int64_t>(t.dw.size()), t.dw.data());
    const bool any = c.slc0zero || c.slx0zero || c.slx1zero;
    if (!any) {
      EXPECT_EQ(t.y, (std::vector<double>{0.0, 0.0, 0.0})) << c.name << ": no solve";
      EXPECT_EQ(t.slc[0], c.slc0) << c.name;
      continue;
    }
    // Recomputed: the reduced costs follow y, the zeroed basic ones are 0.
    EXPECT_NEAR(t.slc[0], c.slc0zero ? 0.0 : c.slc0, 1e-12) << c.name;
    EXPECT_NEAR(t.slx[0], c.slx0zero ? 0.0 : c.slx0, 1e-12) << c.name;
    EXPECT_NEAR(t.slx[1], c.slx1zero ? 0.0 : c.slx1, 1e-12) << c.name;
    EXPECT_NEAR(t.slc[1], t.cc[1] + t.y[1], 1e-15) << c.name;
  }
}

}  // namespace simplexcleanset
