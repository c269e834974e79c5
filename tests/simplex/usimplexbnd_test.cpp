#include "simplex/usimplexbnd.h"

#include <gtest/gtest.h>

#include <vector>

#include "simplextest.h"

namespace usimplexbnd_test {

using simplextest::Column;
using simplextest::Env;
using simplextest::Matrix;

constexpr double kInf = 1e30;
enum { LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX, FR = SIMPLEX_BK_FR, RA = SIMPLEX_BK_RA };

// A small LP with its user bounds, working copies, stamps, change list and
// a solution block.
struct Lp {
  Env env;
  int32_t m, n;
  Matrix A, At;
  std::vector<int32_t> bkc, bkx, wbkc, wbkx, skc, skx, stlc, stuc, stlx, stux, chg;
  std::vector<double> blc, buc, blx, bux, wblc, wbuc, wblx, wbux, xc, xx, y, slc, suc, slx, sux;
  int32_t numchg = -1, ok = -1;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);

  Lp(int32_t rows, const std::vector<Column> &cols)
      : m(rows), n(static_cast<int32_t>(cols.size())), A(env, rows, cols), bkc(m, FR), bkx(n, FR),
        skc(m, SIMPLEX_SK_BS), skx(n, SIMPLEX_SK_LO), stlc(m), stuc(m), stlx(n), stux(n),
        chg(2 * (m + n)), blc(m, -kInf), buc(m, kInf), blx(n, -kInf), bux(n, kInf), xc(m), xx(n),
        y(m), slc(m), suc(m), slx(n), sux(n) {
    At = A.transpose();
  }
  void row(int32_t i, int32_t bk, double lo, double up) { bkc[i] = bk, blc[i] = lo, buc[i] = up; }
  void var(int32_t j, int32_t bk, double lo, double up) { bkx[j] = bk, blx[j] = lo, bux[j] = up; }
  void prep(int32_t tighten = 1, int32_t perturb = 0) {
    wbkc = bkc, wblc = blc, wbuc = buc, wbkx = bkx, wblx = blx, wbux = bux;
    usimplex_prepbounds(env.sys, &param, &info, tighten, perturb, &ok, m, n, nullptr, nullptr, A.a,
                        At.a, bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(),
                        bux.data(), wbkc.data(), wblc.data(), wbuc.data(), wbkx.data(),
                        wblx.data(), wbux.data(), 0, 0, skc.data(), skx.data(), xc.data(),
                        xx.data(), y.data(), slc.data(), suc.data(), slx.data(), sux.data(),
                        stlc.data(), stuc.data(), stlx.data(), stux.data(), &numchg, chg.data());
  }
  int32_t unprep(int32_t solsta, const std::vector<int32_t> &basis) {
    int32_t result = -7;
    usimplex_unprepbounds(env.sys, &param, &info, 1, &result, m, n, basis.data(), nullptr,
                          nullptr, A.a, At.a, bkc.data(), blc.data(), buc.data(), bkx.data(),
                          blx.data(), bux.data(), wbkc.data(), wblc.data(), wbuc.data(),
                          wbkx.data(), wblx.data(), wbux.data(), 0, solsta, skc.data(),
                          skx.data(), xc.data(), xx.data(), y.data(), slc.data(), suc.data(),
                          slx.data(), sux.data(), stlc.data(), stuc.data(), stlx.data(),
                          stux.data(), &numchg, chg.data());
    return result;
  }
};

// x0 + x1 <= 4 with x0 in [0, xup] and x1 >= 1: x0 <= 3 and x1 <= 4 are
// implied, and the row activity is at least 1.
struct SimpleLp : Lp {
  explicit SimpleLp(double xup) : Lp(1, {{{0, 1.0}}, {{0, 1.0}}}) {
    row(0, UP, -kInf, 4.0);
    var(0, RA, 0.0, xup);
    var(1, LO, 1.0, kInf);
  }
};

TEST(SimplexImpliedBounds, HandCalculation) {
  SimpleLp lp(10.0);
  lp.prep();
  EXPECT_EQ(lp.ok, 1);
  EXPECT_EQ(lp.wbux[0], 3.0);  // tightened
  EXPECT_EQ(lp.wbkx[1], RA);   // created
  EXPECT_EQ(lp.wbux[1], 4.0);
  EXPECT_EQ(lp.wbkc[0], RA);
  EXPECT_EQ(lp.wblc[0], 1.0);
  // One row change that also tightened; the created bounds carry its number.
  EXPECT_EQ(lp.numchg, 1);
  EXPECT_EQ(lp.chg[0], -1);
  EXPECT_EQ(lp.stux[1], 1);
  EXPECT_EQ(lp.stlc[0], 1);
  EXPECT_EQ(lp.stux[0], 0);
  EXPECT_EQ(lp.info.randstate, 23456);  // nothing perturbed, nothing drawn
}

// An implied bound is kept only when it tightens the user's by more than
// max(0.05 |bound|, 1e4 tol).
TEST(SimplexImpliedBounds, KeptOnlyBeyondTheMargin) {
  struct Case {
    double userup, want;
  } cases[] = {{3.1, 3.1}, {3.15, 3.15}, {3.16, 3.0}, {3.2, 3.0}, {3.005, 3.005}};
  for (const Case &c : cases) {
    SimpleLp lp(c.userup);
    lp.prep();
    EXPECT_EQ(lp.wbux[0], c.want) << c.userup;
  }
}

TEST(SimplexImpliedBounds, PerturbationWidensAndRepeats) {
  auto run = [](int32_t seed) {
    SimpleLp lp(10.0);
    simplex_setseed(&lp.info, seed);
    lp.prep(1, 1);
    return std::vector<double>{lp.wbux[0], lp.wbux[1], lp.wblc[0], lp.wblx[0], lp.wbuc[0]};
  };
  const std::vector<double> a = run(23456), b = run(23456), c = run(99);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  for (const auto &v : {a, c}) {
    EXPECT_GT(v[0], 3.0);  // out from the implied bound, one to two steps of 0.01 * 3
    EXPECT_LE(v[0], 3.06);
    EXPECT_GE(v[1], 4.0 + 0.04);
    EXPECT_LT(v[1], 4.0 + 0.08);
    EXPECT_LE(v[2], 1.0);  // a row's lower bound: less than one step of 0.01
    EXPECT_GT(v[2], 0.99);
    EXPECT_EQ(v[3], 0.0);  // untouched user bounds stay exact
    EXPECT_EQ(v[4], 4.0);
  }
}

// A free variable that gets both bounds: x0 + x1 = 5 with x1 in [1, 2].
TEST(SimplexImpliedBounds, FreeVariableGetsBothBoundsWidened) {
  Lp lp(1, {{{0, 1.0}}, {{0, 1.0}}});
  lp.row(0, FX, 5.0, 5.0);
  lp.var(1, RA, 1.0, 2.0);
  lp.prep(1, 1);
  EXPECT_EQ(lp.wbkx[0], RA);
  EXPECT_LT(lp.wblx[0], 3.0 - 0.03 + 1e-12);  // one to two steps of 0.01 * 3 down
  EXPECT_GT(lp.wblx[0], 3.0 - 0.06);
  EXPECT_GT(lp.wbux[0], 4.0 + 0.04 - 1e-12);
  EXPECT_LT(lp.wbux[0], 4.0 + 0.08);
}

TEST(SimplexImpliedBounds, EdgeCases) {
  {
    SCOPED_TRACE("tighten 0 clears the count only");
    SimpleLp lp(10.0);
    lp.prep(0);
    EXPECT_EQ(lp.ok, -1);
    EXPECT_EQ(lp.numchg, 0);
    EXPECT_EQ(lp.wbux[0], 10.0);
  }
  {
    SCOPED_TRACE("a coefficient below 1e-10 keeps the row out");
    Lp lp(1, {{{0, 1.0}}, {{0, 1.0}}, {{0, 1e-11}}});
    lp.row(0, UP, -kInf, 4.0);
    lp.var(0, RA, 0.0, 10.0);
    lp.var(1, LO, 1.0, kInf);
    lp.var(2, RA, 0.0, 1.0);
    lp.prep();
    EXPECT_EQ(lp.ok, 1);
    EXPECT_EQ(lp.numchg, 0);
    EXPECT_EQ(lp.wbux[0], 10.0);
    EXPECT_EQ(lp.wbkx[1], LO);
  }
  {
    SCOPED_TRACE("infeasible bounds");
    Lp lp(1, {{{0, 1.0}}, {{0, 1.0}}});
    lp.row(0, UP, -kInf, -1.0);
    lp.var(0, LO, 0.0, kInf);
    lp.var(1, LO, 0.0, kInf);
    lp.prep();
    EXPECT_EQ(lp.ok, 0);
    EXPECT_EQ(lp.numchg, 0);
  }
  // A chain x0 <= x1 <= x2 <= 1 in reverse row order needs three passes to
  // bound x0; with a starting basis only two run.
  for (int32_t hot : {0, 1}) {
    SCOPED_TRACE(hot ? "two passes with a starting basis" : "passes until done");
    Lp lp(3, {{{0, 1.0}}, {{0, -1.0}, {1, 1.0}}, {{1, -1.0}, {2, 1.0}}});
    for (int32_t i = 0; i < 3; ++i) lp.row(i, UP, -kInf, i == 2 ? 1.0 : 0.0);
    for (int32_t j = 0; j < 3; ++j) lp.var(j, LO, 0.0, kInf);
    lp.param.hotstart = hot;
    lp.prep();
    EXPECT_EQ(lp.wbkx[2], RA);
    EXPECT_EQ(lp.wbkx[1], RA);
    EXPECT_EQ(lp.wbkx[0], hot ? LO : RA);
    if (!hot) {
      EXPECT_EQ(lp.wbux[0], 1.0);
    }
  }
}

// A boxed row moves a bound only by more than tol, from either side and with
// either sign of coefficient: x0 + x1 <= 4 (or -x0 - x1 >= -4) with x1 in
// [1, 3] implies x0 <= 3; x0's upper bound sits just above or below that.
TEST(SimplexImpliedBounds, BoxedRowMovesABoundOnlyBeyondTol) {
  const double tol = simplextest::defaultparam().tolx[0];
  struct Case {
    double above;  // x0's upper bound less 3, in units of tol
    bool moves;
  } cases[] = {{0.0, false}, {0.5, false}, {0.9, false}, {1.5, true}, {3.0, true}, {1e6, true}};
  for (const double sign : {1.0, -1.0}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "sign " << sign << " above " << c.above);
      Lp lp(1, {{{0, sign}}, {{0, sign}}});
      if (sign > 0) lp.row(0, UP, -kInf, 4.0);
      else lp.row(0, LO, -4.0, kInf);
      lp.var(0, RA, 0.0, 3.0 + c.above * tol);
      lp.var(1, RA, 1.0, 3.0);
      lp.prep();
      EXPECT_EQ(lp.ok, 1);
      // The row's created bound is its only change when x0's bound stays.
      EXPECT_EQ(lp.numchg, 1);
      EXPECT_EQ(lp.chg[0], c.moves ? -1 : 1);
      EXPECT_EQ(lp.wbux[1], 3.0);
    }
  }
}

// Bounds that cross on entry end the propagation as infeasible even when no
// row moves them: x1's by just over the 1e-7 allowed, in a row with room.
TEST(SimplexImpliedBounds, BoundsCrossedOnEntryAreInfeasible) {
  Lp lp(1, {{{0, 1.0}}, {{0, 1.0}}});
  lp.row(0, UP, -kInf, 10.0);
  lp.var(0, RA, 0.0, 1.0);
  lp.var(1, RA, 2.0 + 2e-7, 2.0);
  lp.prep();
  EXPECT_EQ(lp.ok, 0);
  EXPECT_EQ(lp.numchg, 0);
}

// After a solve at the implied bounds: the created bounds leave the working
// keys, their duals move into the row dual, and the statuses follow the
// user's bounds.
TEST(SimplexImpliedBounds, RemovalRepairsDualsAndStatuses) {
  for (int32_t solsta : {SIMPLEX_SOL_UNKNOWN, SIMPLEX_SOL_DUALCER}) {
    SCOPED_TRACE(solsta);
    SimpleLp lp(10.0);
    lp.prep();
    // x0 basic; the row at its created lower bound 1 with dual 0.3; x1 at
    // its created upper bound 4 with dual -0.5.
    lp.skc[0] = SIMPLEX_SK_LO;
    lp.xc[0] = 1.0;
    lp.slc[0] = 0.3;
    lp.skx = {SIMPLEX_SK_BS, SIMPLEX_SK_UP};
    lp.xx = {-3.0, 4.0};
    lp.sux[1] = 0.5;
    lp.y[0] = 2.0;
    const int32_t result = lp.unprep(solsta, {1 + 0});
    EXPECT_EQ(result, 1);  // both nonbasic items count as problems
    if (solsta == SIMPLEX_SOL_DUALCER) {
      EXPECT_EQ(lp.y[0], 2.0);  // no dual repair
      EXPECT_EQ(lp.wbkc[0], RA);
      EXPECT_EQ(lp.skc[0], SIMPLEX_SK_SB);
      continue;
    }
    EXPECT_EQ(lp.wbkc[0], UP);
    EXPECT_EQ(lp.wbkx[1], LO);
    EXPECT_DOUBLE_EQ(lp.y[0], 1.5);  // the larger of the two corrections
    EXPECT_EQ(lp.slc[0], 0.0);
    EXPECT_DOUBLE_EQ(lp.suc[0], 0.2);
    EXPECT_EQ(lp.slx[1], 0.0);
    EXPECT_EQ(lp.sux[1], 0.0);
    EXPECT_DOUBLE_EQ(lp.slx[0], 0.5);
    // The row's upper dual now places it at the user's upper bound.
    EXPECT_EQ(lp.skc[0], SIMPLEX_SK_UP);
    EXPECT_EQ(lp.xc[0], 4.0);
    EXPECT_EQ(lp.skx[1], SIMPLEX_SK_SB);
    EXPECT_EQ(lp.skx[0], SIMPLEX_SK_BS);
  }
}

// Statuses that agree with the user's bounds stay, and the result is 0.
TEST(SimplexImpliedBounds, RemovalKeepsConsistentStatuses) {
  SimpleLp lp(10.0);
  lp.prep();
  lp.skc[0] = SIMPLEX_SK_BS;
  lp.skx = {SIMPLEX_SK_LO, SIMPLEX_SK_BS};
  lp.xx = {0.0, 2.0};
  lp.xc[0] = 2.0;
  lp.slx[0] = 1.0;
  EXPECT_EQ(lp.unprep(SIMPLEX_SOL_OPTIMAL, {0}), 0);
  EXPECT_EQ(lp.skx[0], SIMPLEX_SK_LO);
  EXPECT_EQ(lp.xx[0], 0.0);
}

}  // namespace usimplexbnd_test
