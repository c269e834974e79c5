// The clean-up pass on small LPs: a cold optimum whose values and duals
// were perturbed comes back optimal under each hot start, events arrive
// under the clean-up's own keys, and an allocation failure leaves every
// output alone.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "psimplextest.h"

#include "simplex/bsimplex.h"
#include "simplex/simplexclean.h"
#include "simplex/simplexcleanopt.h"

namespace simplexcleanopt {

using psimplextest::Problem;
using psimplextest::Solver;

// A cold optimum in r, then the pass from its perturbed values.
struct Clean {
  Solver r;
  bsimplex *bs = nullptr;
  std::vector<int32_t> iw1, iw2;
  std::vector<double> dw1, dw2;
  int32_t prosta = -5, solsta = -5;
  double cold = 0.0;
  std::vector<int32_t> keys;
  bool withcallback = false;

  explicit Clean(const Problem &p, int32_t expect = SIMPLEX_SOL_OPTIMAL) : r(p) {
    r.solve();
    EXPECT_EQ(r.solsta, expect);
    cold = r.objective();
    bs = bsimplex_create(r.env.sys, &r.param, p.m);
    int32_t w[4];
    simplex_worksize(r.env.sys, nullptr, p.m, p.n, &w[0], &w[1], &w[2], &w[3]);
    iw1.assign(w[0], 0), iw2.assign(w[1], 0), dw1.assign(w[2], 0.0), dw2.assign(w[3], 0.0);
    splitduals();
  }
  ~Clean() { bsimplex_free(&bs); }
  // Bound duals from y: d = cc + y on the rows, cx - A'y on the columns.
  void splitduals() {
    const Problem &p = r.p;
    for (int32_t i = 0; i < p.m; ++i) {
      const double d = p.cc[i] + r.y[i];
      r.slc[i] = std::max(d, 0.0), r.suc[i] = std::max(-d, 0.0);
    }
    for (int32_t j = 0; j < p.n; ++j) {
      double d = p.cx[j];
      for (const auto &[i, a] : p.cols[j]) d -= a * r.y[i];
      r.slx[j] = std::max(d, 0.0), r.sux[j] = std::max(-d, 0.0);
    }
  }
  // Every value and dual moved, or (basiconly) the basic values and the
  // duals, the nonbasic values staying at their bounds.
  void perturb(double rel, uint32_t seed, bool basiconly = false, bool values = true) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto move = [&](double &x) { x += rel * u(gen) * (1.0 + std::fabs(x)); };
    for (int32_t i = 0; i < r.p.m && values; ++i)
      if (!basiconly || r.skc[i] == SIMPLEX_SK_BS) move(r.xc[i]);
    for (int32_t j = 0; j < r.p.n && values; ++j)
      if (!basiconly || r.skx[j] == SIMPLEX_SK_BS) move(r.xx[j]);
    for (double &v : r.y) move(v);
    splitduals();
  }
  static int32_t record(sysenv *, void *h, int32_t key, simplex_info *) {
    static_cast<Clean *>(h)->keys.push_back(key);
    return 0;
  }
  int32_t crash = 0;
  std::vector<double> bux;  // the variables' upper bounds the pass sees (empty: the problem's)
  void run(int32_t hotstart, int32_t insolsta = SIMPLEX_SOL_OPTIMAL) {
    const Problem &p = r.p;
    std::copy(r.basis.begin(), r.basis.end(), bsimplex_getbasis(bs));
    r.param.hotstart = hotstart;
    simplex_cleanandoptimize(
        r.env.sys, r.env.menv, &r.param, &r.info, p.m, p.n, 1.0, 0.0, nullptr, nullptr,
        p.cc.data(), p.cx.data(), r.A.a, r.At.a, p.bkc.data(), p.blc.data(), p.buc.data(),
        p.bkx.data(), p.blx.data(), bux.empty() ? p.bux.data() : bux.data(), insolsta, &prosta, &solsta, r.skc.data(),
        r.skx.data(), r.xc.data(), r.xx.data(), r.y.data(), r.slc.data(), r.suc.data(),
        r.slx.data(), r.sux.data(), bs, r.xb.data(), r.rw.data(), r.cw.data(), r.o,
        withcallback ? this : nullptr, withcallback ? record : nullptr,
        static_cast<int32_t>(iw1.size()), iw1.data(), static_cast<int32_t>(iw2.size()),
        iw2.data(), static_cast<int32_t>(dw1.size()), dw1.data(),
        static_cast<int32_t>(dw2.size()), dw2.data(), crash);
    r.basis.assign(bsimplex_getbasis(bs), bsimplex_getbasis(bs) + p.m);
  }
};

TEST(CleanAndOptimize, PerturbedOptimumComesBackUnderEveryHotStart) {
  struct Size {
    int32_t m, n, per;
    uint32_t seed;
  };
  for (const Size sz : {Size{3, 2, 2, 0}, Size{20, 60, 3, 3}, Size{60, 200, 4, 4}}) {
    const Problem p = sz.seed == 0 ? psimplextest::textbook()
                                   : psimplextest::randomproblem(sz.m, sz.n, sz.per, sz.seed);
    for (int32_t hs : {7, 8, 9}) {
      SCOPED_TRACE(std::to_string(sz.m) + "x" + std::to_string(sz.n) + " hotstart " +
                   std::to_string(hs));
      Clean c(p);
      c.perturb(1e-5, sz.seed + 17);
      c.run(hs);
      EXPECT_EQ(c.r.info.resp, 0);
      EXPECT_EQ(c.prosta, SIMPLEX_PRO_PDFEAS);
      ASSERT_EQ(c.solsta, SIMPLEX_SOL_OPTIMAL);
      EXPECT_LT(psimplextest::kkt(c.r), 1e-6);
      EXPECT_NEAR(c.r.objective(), c.cold, 1e-9 * (1.0 + std::fabs(c.cold)));
    }
  }
}

// A cold certificate handed in again comes back as one that the checks
// from the problem data accept.
TEST(CleanAndOptimize, CertificatesComeBackCleaned) {
  constexpr int32_t LO = SIMPLEX_BK_LO, FX = SIMPLEX_BK_FX, RA = SIMPLEX_BK_RA,
                    UP = SIMPLEX_BK_UP;
  {
    // x + y >= 3 and x - y = 0 with 0 <= x, y <= 1.
    Problem p;
    p.m = 2, p.n = 2;
    p.cols = {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, -1.0}}};
    p.bkc = {LO, FX}, p.blc = {3, 0}, p.buc = {0, 0};
    p.bkx = {RA, RA}, p.blx = {0, 0}, p.bux = {1, 1};
    p.cx = {1, 1}, p.cc = {0, 0};
    Clean c(p, SIMPLEX_SOL_PRIMCER);
    // The Farkas row as duals of zero costs.
    c.r.y = c.r.farkas;
    const std::vector<double> zc(p.m, 0.0), zx(p.n, 0.0);
    for (int32_t i = 0; i < p.m; ++i)
      c.r.slc[i] = std::max(c.r.y[i], 0.0), c.r.suc[i] = std::max(-c.r.y[i], 0.0);
    for (int32_t j = 0; j < p.n; ++j) {
      double d = 0.0;
      for (const auto &[i, a] : p.cols[j]) d -= a * c.r.y[i];
      c.r.slx[j] = std::max(d, 0.0), c.r.sux[j] = std::max(-d, 0.0);
    }
    c.run(1, SIMPLEX_SOL_PRIMCER);
    EXPECT_EQ(c.r.info.resp, 0);
    EXPECT_EQ(c.solsta, SIMPLEX_SOL_PRIMCER);
    EXPECT_EQ(c.r.param.hotstart, 8);
    double value = 0.0;
    EXPECT_LT(psimplextest::farkasviolation(p, c.r.y, &value), 1e-9);
    EXPECT_GT(value, 1e-6);
  }
  {
    // min -x - y s.t. x - y <= 1, x, y >= 0.
    Problem p;
    p.m = 1, p.n = 2;
    p.cols = {{{0, 1.0}}, {{0, -1.0}}};
    p.bkc = {UP}, p.blc = {0}, p.buc = {1};
    p.bkx = {LO, LO}, p.blx = {0, 0}, p.bux = {0, 0};
    p.cx = {-1, -1}, p.cc = {0};
    Clean c(p, SIMPLEX_SOL_DUALCER);
    c.run(1, SIMPLEX_SOL_DUALCER);
    EXPECT_EQ(c.r.info.resp, 0);
    EXPECT_EQ(c.solsta, SIMPLEX_SOL_DUALCER);
    EXPECT_EQ(c.r.param.hotstart, 7);
    // A ray: A r_x = r_c, inside the recession cone, c'r < 0.
    double cr = 0.0, big = 0.0;
    for (int32_t j = 0; j < p.n; ++j) cr += p.cx[j] * c.r.xx[j], big = std::max(big, std::fabs(c.r.xx[j]));
    EXPECT_LT(cr, -1e-9 * big);
    EXPECT_NEAR(psimplextest::rowdot(p, c.r.xx, 0), c.r.xc[0], 1e-9 * big);
    EXPECT_LE(c.r.xc[0], 1e-9 * big);
    for (int32_t j = 0; j < p.n; ++j) EXPECT_GE(c.r.xx[j], -1e-9 * big);
  }
}

TEST(CleanAndOptimize, EventsUnderTheCleanUpKeys) {
  const Problem p = psimplextest::randomproblem(20, 60, 3, 5);
  for (int32_t hs : {7, 8}) {
    Clean c(p);
    // A first cycle whose check passes, so that no second cycle reports
    // under the simplex codes' own keys: the primal start keeps its
    // nonbasic values, the dual start all values; a superbasic entry inside
    // its box makes the primal simplex run.
    c.perturb(1e-3, 9, true, hs == 7);
    for (int32_t j = 0; j < p.n; ++j)
      if (c.r.skx[j] == SIMPLEX_SK_LO && p.bkx[j] == SIMPLEX_BK_RA) {
        c.r.skx[j] = SIMPLEX_SK_SB;
        break;
      }
    c.withcallback = true;
    c.run(hs);
    EXPECT_EQ(c.r.info.resp, 0);
    // The first cycle's run reports under the forwarded keys up to its end
    // event (56 primal, 62 dual); a second cycle would report raw keys.
    size_t end = 0;
    while (end < c.keys.size() && c.keys[end] != 56 && c.keys[end] != 62) ++end;
    ASSERT_LT(end, c.keys.size()) << hs;
    EXPECT_EQ(c.keys[0], hs == 7 ? 53 : 59);
    for (size_t t = 0; t <= end; ++t) {
      EXPECT_GE(c.keys[t], 51) << hs;
      EXPECT_LE(c.keys[t], 64) << hs;
    }
  }
}

// With the crash flag, superbasic entries (rows and columns alike) are
// pushed to bounds and a basis is crashed from the keys before the runs;
// the caller sees 51 and 52 around the crash.
TEST(CleanAndOptimize, CrashFlagPushesAndCrashes) {
  const Problem p = psimplextest::randomproblem(20, 60, 3, 8);
  for (int32_t hs : {7, 9}) {
    Clean c(p);
    c.perturb(1e-5, 4);
    int32_t made = 0;
    for (int32_t j = 0; j < p.n && made < 3; ++j)
      if (c.r.skx[j] == SIMPLEX_SK_LO && p.bkx[j] == SIMPLEX_BK_RA)
        c.r.skx[j] = SIMPLEX_SK_SB, c.r.xx[j] = 0.5 * (p.blx[j] + p.bux[j]), ++made;
    for (int32_t i = 0; i < p.m; ++i)
      if (c.r.skc[i] != SIMPLEX_SK_BS) c.r.skc[i] = SIMPLEX_SK_SB;
    c.crash = 2;
    c.withcallback = true;
    c.run(hs);
    EXPECT_EQ(c.r.info.resp, 0) << hs;
    ASSERT_EQ(c.solsta, SIMPLEX_SOL_OPTIMAL) << hs;
    EXPECT_NEAR(c.r.objective(), c.cold, 1e-9 * (1.0 + std::fabs(c.cold)));
    ASSERT_GE(c.keys.size(), 2u);
    EXPECT_EQ(c.keys[0], 51);
    EXPECT_EQ(c.keys[1], 52);
  }
}

// A basic variable's upper bound moved below its value: the first cycle
// cannot repair that, the check fails and the second cycle's simplex is
// chosen automatically, also for a choice outside 0..2.
TEST(CleanAndOptimize, OutOfRangeOptimizerChoiceRunsAsAutomatic) {
  Problem p = psimplextest::randomproblem(20, 60, 3, 6);
  Clean c(p);
  int32_t moved = -1;
  for (int32_t j = 0; j < p.n && moved < 0; ++j)
    if (c.r.skx[j] == SIMPLEX_SK_BS && p.bkx[j] == SIMPLEX_BK_RA && c.r.xx[j] - 0.1 > p.blx[j])
      moved = j;
  ASSERT_GE(moved, 0);
  p.bux[moved] = c.r.xx[moved] - 0.1;
  Solver ref(p);
  ref.solve();
  ASSERT_EQ(ref.solsta, SIMPLEX_SOL_OPTIMAL);
  c.bux = p.bux;
  c.r.param.cleanoptimizer = 7;
  c.run(9);
  EXPECT_EQ(c.r.param.hotstart, 1) << "the first check failed and the choice was made";
  EXPECT_EQ(c.r.info.resp, 0);
  EXPECT_EQ(c.solsta, SIMPLEX_SOL_OPTIMAL);
  EXPECT_NEAR(c.r.objective(), ref.objective(), 1e-9 * (1.0 + std::fabs(ref.objective())));
}

TEST(CleanAndOptimize, AllocationFailureLeavesEverythingAlone) {
  const Problem p = psimplextest::randomproblem(20, 60, 3, 7);
  for (int64_t k : {0, 1}) {
    Clean c(p);
    c.perturb(1e-5, 1);
    const auto xc = c.r.xc, xx = c.r.xx, y = c.r.y, slc = c.r.slc, sux = c.r.sux;
    const auto skc = c.r.skc, skx = c.r.skx;
    std::copy(c.r.basis.begin(), c.r.basis.end(), bsimplex_getbasis(c.bs));
    const int32_t dim = bsimplex_getbasisdim(c.bs);
    c.r.env.failafter(k);
    c.run(9);
    c.r.env.failafter(-1);
    EXPECT_EQ(c.r.info.resp, SIMPLEX_NOMEM) << k;
    EXPECT_EQ(c.prosta, -5);
    EXPECT_EQ(c.solsta, -5);
    EXPECT_EQ(c.r.xc, xc);
    EXPECT_EQ(c.r.xx, xx);
    EXPECT_EQ(c.r.y, y);
    EXPECT_EQ(c.r.slc, slc);
    EXPECT_EQ(c.r.sux, sux);
    EXPECT_EQ(c.r.skc, skc);
    EXPECT_EQ(c.r.skx, skx);
    EXPECT_EQ(bsimplex_getbasisdim(c.bs), dim);
  }
}

}  // namespace simplexcleanopt

namespace simplexcleanoptnetlib {

// From the primal simplex's optimal basis with every value and dual moved
// by 1e-6 relative, hot start 9 returns the optimum.
TEST(CleanAndOptimizeNetlib, PerturbedOptimalBasisHotStartNine) {
  const std::string dir = std::string(KOVRA_TEST_DATA) + "/netlib";
  const auto optima = simplextest::netliboptima(dir);
  ASSERT_GE(optima.size(), 30u);
  for (const auto &[name, optimum] : optima) {
    SCOPED_TRACE(name);
    simplextest::NetlibLp lp;
    ASSERT_TRUE(simplextest::readnetlib(dir + "/" + name + ".mps.gz", lp));
    simplexcleanopt::Clean c(psimplextest::fromnetlib(lp));
    c.perturb(1e-6, 5);
    c.run(9);
    EXPECT_EQ(c.r.info.resp, 0);
    EXPECT_EQ(c.solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_NEAR(c.r.objective() + lp.cfix, optimum, 1e-8 * (1.0 + std::fabs(optimum)));
  }
}

}  // namespace simplexcleanoptnetlib
