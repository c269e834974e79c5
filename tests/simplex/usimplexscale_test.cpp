/*
 * Checks the choice of row and column scale factors and their use on a linear problem. A fixture
 * holds the matrix with its transpose, bounds, costs and a solution. Its calls share state:
 * factors() sets scaled, omega, r and s, scale() applies them in place, and unscale() needs the
 * same values to undo that, so the order is factors, scale, unscale, unless a test fills in the
 * factors by hand. Small cases pin down single factors, and the netlib problems check whole runs.
 */
#include "simplex/usimplexscale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "simplextest.h"

namespace usimplexscale_test {

using simplextest::Column;
using simplextest::Env;
using simplextest::Matrix;

enum { LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX, FR = SIMPLEX_BK_FR, RA = SIMPLEX_BK_RA };

struct Problem {
  // Held by reference, so the Env must outlive the Problem. Two problems can share one, and an
  // allocation failure switched on there then applies to both.
  Env &env;
  int32_t m, n;
  Matrix A, At;
  std::vector<int32_t> bkc, bkx;
  // The factors start at 7, and omega and scaled at -1, values that no case expects from a scaling
  // run, so a test can tell whether factors() wrote them.
  std::vector<double> cc, c, blc, buc, blx, bux, r, s;
  std::vector<double> xc, xx, y, slc, suc, slx, sux;
  double cfix = 0.0, omega = -1.0;
  int32_t scaled = -1;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  Problem(Env &e, int32_t rows, const std::vector<Column> &cols)
      : env(e), m(rows), n(static_cast<int32_t>(cols.size())), A(e, rows, cols), bkc(m, FR),
        bkx(n, LO), cc(m), c(n), blc(m), buc(m), blx(n), bux(n), r(m, 7.0), s(n, 7.0), xc(m),
        xx(n), y(m), slc(m), suc(m), slx(n), sux(n) {
    At = A.transpose();
  }
  void factors() {
    std::vector<int32_t> iw(m + 1);
    std::vector<double> dw(3 * m + 2 * n + 1);
    usimplex_scalefactors(env.sys, &param, m, n, cc.data(), c.data(), A.a, At.a, bkc.data(),
                          blc.data(), buc.data(), bkx.data(), blx.data(), bux.data(), &scaled,
                          &omega, r.data(), s.data(), m, iw.data(), 3 * m + 2 * n, dw.data());
  }
  // A nonzero withsol scales the solution arrays too. unscale() has no such switch, so a round
  // trip that checks the solution needs scale(1).
  void scale(int32_t withsol) {
    usimplex_scale(env.sys, &param, &info, m, n, omega, &cfix, cc.data(), c.data(), A.a, At.a,
                   bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data(),
                   xc.data(), xx.data(), y.data(), slc.data(), suc.data(), slx.data(), sux.data(),
                   scaled, withsol, r.data(), s.data());
  }
  void unscale() {
    usimplex_unscale(env.sys, &param, &info, m, n, omega, &cfix, cc.data(), c.data(), A.a, At.a,
                     bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data(),
                     xc.data(), xx.data(), y.data(), slc.data(), suc.data(), slx.data(),
                     sux.data(), scaled, r.data(), s.data());
  }
};

TEST(SimplexScaleFactors, Cases) {
  Env env;
  {
    SCOPED_TRACE("no scaling: nothing written");
    Problem p(env, 1, {{{0, 4.0}}});
    p.param.scaling = 1;
    p.factors();
    EXPECT_EQ(p.scaled, 0);
    EXPECT_EQ(p.s[0], 7.0);
    EXPECT_EQ(p.omega, -1.0);
  }
  {
    SCOPED_TRACE("a factor of 0.25 rounds up to 0.5");
    // The exact column factor is 1/4. Rounding goes to the next power of two above, even from an
    // exact power, so 0.25 becomes 0.5 and the scaled entry is 2, not 1.
    Problem p(env, 1, {{{0, 4.0}}});
    p.factors();
    EXPECT_EQ(p.scaled, 1);
    EXPECT_EQ(p.s[0], 0.5);
    EXPECT_EQ(p.r[0], 1.0);
    EXPECT_EQ(p.omega, 1.0);
  }
  {
    SCOPED_TRACE("unrounded with the free method");
    Problem p(env, 1, {{{0, 4.0}}});
    p.param.scalingmethod = 1;
    p.factors();
    EXPECT_EQ(p.s[0], 0.25);
  }
  {
    SCOPED_TRACE("3e-6 is clamped to 1e-5 and rounds to 2^-16");
    // The clamp shows in the result: 1e-5 rounds up to 2^-16, about 1.5e-5, whereas 3e-6 would
    // have rounded up to 2^-18, about 3.8e-6.
    Problem p(env, 1, {{{0, 1.0 / 3e-6}}});
    p.factors();
    EXPECT_EQ(p.s[0], std::ldexp(1.0, -16));
  }
  {
    SCOPED_TRACE("a small column with a large cost is scaled through its row");
    // The row factor 1/1e-3 = 1000 rounds up to 1024, which brings the entry to 1.024 while the
    // column factor stays at 1.
    Problem p(env, 1, {{{0, 1e-3}}});
    p.c[0] = 10.0;
    p.factors();
    EXPECT_EQ(p.s[0], 1.0);
    EXPECT_EQ(p.r[0], 1024.0);
  }
  for (bool ranged : {false, true}) {
    SCOPED_TRACE(ranged ? "all +-1 with a tiny range: the range repair" : "all +-1: unscaled");
    Problem p(env, 2, {{{0, 1.0}, {1, -1.0}}, {{0, -1.0}}, {{1, 1.0}}});
    p.bkc = {RA, UP};
    p.blc = {0.0, 0.0};
    p.buc = {ranged ? 1e-4 : 1.0, 3.0};
    p.c = {1.0, -1.0, 1.0};
    p.factors();
    EXPECT_EQ(p.scaled, ranged ? 1 : 0);
    EXPECT_EQ(p.r[0], ranged ? std::ldexp(1.0, -9) : 1.0);
    EXPECT_EQ(p.r[1], 1.0);
    for (double f : p.s) EXPECT_EQ(f, 1.0);
  }
  {
    SCOPED_TRACE("a starting basis gets the light pass");
    Problem p(env, 2, {{{0, 100.0}, {1, 0.5}}, {{0, 4.0}}});
    p.param.hotstart = 1;
    p.factors();
    EXPECT_EQ(p.scaled, 1);
    // Rounding the base-2 logarithm gives the nearest power of two, so equality holds just when
    // the factor already is one.
    for (double f : p.r) EXPECT_EQ(f, std::exp2(std::round(std::log2(f))));
  }
}

// The later passes revisit only what the last one moved; without memory for
// that bookkeeping every pass covers the whole matrix. Both give the same
// factors, on the netlib problems of the test data and on random matrices
// whose magnitudes spread widely (several passes move factors there).
TEST(SimplexScaleFactors, SameWhenEveryPassCoversEverything) {
  // The order matters: a runs with memory available, then failafter(0) makes allocations fail for
  // b, and -1 lifts that again. The factors are compared exactly, without a tolerance.
  auto same = [](Env &env, Problem &a, Problem &b) {
    a.factors();
    env.failafter(0);
    b.factors();
    env.failafter(-1);
    EXPECT_EQ(a.scaled, b.scaled);
    EXPECT_EQ(a.omega, b.omega);
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.s, b.s);
  };
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int32_t seed = 0; seed < 6; ++seed) {
    SCOPED_TRACE(seed);
    const int32_t m = 20 + 5 * seed, n = 30 + 7 * seed;
    std::vector<Column> cols(n);
    // About 15% of the entries are filled, with magnitudes from 1e-4 to 1e4. The i == j % m entry
    // keeps every column nonempty, and every row as well since n exceeds m for each seed.
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < m; ++i)
        if (u(gen) < 0.15 || i == j % m)
          cols[j].push_back({i, (u(gen) < 0.5 ? -1.0 : 1.0) * std::pow(10.0, 8.0 * u(gen) - 4.0)});
    Env env;
    Problem a(env, m, cols), b(env, m, cols);
    for (Problem *p : {&a, &b}) {
      // Reseeded for each problem so that a and b receive identical bounds and costs.
      std::mt19937 g(seed);
      for (int32_t i = 0; i < m; ++i) {
        p->bkc[i] = i % 4 == 0 ? RA : LO;
        p->blc[i] = 1.0;
        p->buc[i] = 1.0 + std::pow(10.0, -3.0 + 4.0 * u(g));
      }
      for (int32_t j = 0; j < n; ++j) p->c[j] = std::pow(10.0, 6.0 * u(g) - 3.0);
    }
    same(env, a, b);
  }
  for (const std::string &path : simplextest::netlibpaths()) {
    SCOPED_TRACE(path);
    simplextest::NetlibLp lp;
    ASSERT_TRUE(simplextest::readnetlib(path, lp));
    Env env;
    Problem a(env, lp.m, lp.cols), b(env, lp.m, lp.cols);
    for (Problem *p : {&a, &b}) {
      p->bkc = lp.bkc, p->blc = lp.blc, p->buc = lp.buc;
      p->bkx = lp.bkx, p->blx = lp.blx, p->bux = lp.bux, p->c = lp.cx;
    }
    same(env, a, b);
  }
}

TEST(SimplexScale, NothingWhenUnscaledAndUnscalingIsLogged) {
  Env env;
  Problem p(env, 1, {{{0, 4.0}}});
  p.param.loglevel = 1;
  // The factors are 2 but the flag is 0, and the flag alone must keep both calls from changing
  // anything or logging. With the flag at 1 the entry becomes 4 * 2 * 2 = 16 in the matrix and its
  // transpose.
  p.scaled = 0;
  p.r = {2.0};
  p.s = {2.0};
  p.omega = 1.0;
  p.scale(1);
  p.unscale();
  EXPECT_EQ(p.A.a->val[0], 4.0);
  EXPECT_EQ(env.log, "");
  p.scaled = 1;
  p.blx[0] = 3.0;
  p.bkx[0] = FR;  // a free variable's bounds stay as they are
  p.scale(1);
  EXPECT_EQ(p.A.a->val[0], 16.0);
  EXPECT_EQ(p.At.a->val[0], 16.0);
  EXPECT_EQ(p.blx[0], 3.0);
  p.unscale();
  EXPECT_EQ(env.log, "Unscaling\n");
  EXPECT_EQ(p.A.a->val[0], 4.0);
}

// On every netlib problem of the test data: the factors shrink the spread
// of the matrix, and scaling then unscaling with a solution restores
// problem and solution bit for bit.
TEST(SimplexScale, NetlibRoundTripIsExact) {
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(-5.0, 5.0);
  int32_t better = 0, total = 0;
  for (const std::string &path : simplextest::netlibpaths()) {
    SCOPED_TRACE(path);
    simplextest::NetlibLp lp;
    ASSERT_TRUE(simplextest::readnetlib(path, lp));
    Env env;
    Problem p(env, lp.m, lp.cols);
    p.bkc = lp.bkc, p.blc = lp.blc, p.buc = lp.buc, p.bkx = lp.bkx, p.blx = lp.blx, p.bux = lp.bux;
    p.c = lp.cx, p.cfix = lp.cfix;
    for (auto *v : {&p.cc, &p.xc, &p.y, &p.slc, &p.suc, &p.xx, &p.slx, &p.sux})
      for (double &x : *v) x = u(gen);
    p.factors();
    // Ratio of the largest to the smallest nonzero magnitude. Stored zeros are skipped because
    // they would make the divisor zero.
    auto spread = [&](const spmat *a) {
      double hi = 0.0, lo = 1e300;
      for (int64_t t = 0; t < a->ptre[a->nvec - 1]; ++t)
        if (a->val[t] != 0.0) hi = std::max(hi, std::fabs(a->val[t])), lo = std::min(lo, std::fabs(a->val[t]));
      return hi / lo;
    };
    const double before = spread(p.A.a);
    const auto A0 = p.A.a->val, At0 = p.At.a->val;
    const std::vector<double> vA(A0, A0 + spmat_getnnz(p.A.a)), vAt(At0, At0 + spmat_getnnz(p.At.a));
    const auto keep = std::vector<std::vector<double>>{p.cc, p.c, p.blc, p.buc, p.blx, p.bux, p.xc,
                                                       p.xx, p.y, p.slc, p.suc, p.slx, p.sux};
    const double cfix0 = p.cfix;
    p.scale(1);
    // Problems left unscaled are not counted, as their spread cannot shrink.
    if (p.scaled) {
      ++total;
      if (spread(p.A.a) < before) ++better;
    }
    p.unscale();
    EXPECT_EQ(std::vector<double>(p.A.a->val, p.A.a->val + vA.size()), vA);
    EXPECT_EQ(std::vector<double>(p.At.a->val, p.At.a->val + vAt.size()), vAt);
    const auto now = std::vector<std::vector<double>>{p.cc, p.c, p.blc, p.buc, p.blx, p.bux, p.xc,
                                                      p.xx, p.y, p.slc, p.suc, p.slx, p.sux};
    EXPECT_TRUE(now == keep);
    EXPECT_EQ(p.cfix, cfix0);
  }
  // Keeps the next check from passing on few or no problems: with total 0 it would compare 0 with
  // 0. The division truncates, so 11 scaled problems need 8 improved ones.
  EXPECT_GT(total, 10);
  EXPECT_GE(better, total * 3 / 4);
}

}  // namespace usimplexscale_test
