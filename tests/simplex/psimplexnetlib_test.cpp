// The primal simplex loop on netlib problems from the slack basis, unscaled
// and without presolve, against their known optima.
#include <gtest/gtest.h>

#include "netlibknown.h"
#include "psimplextest.h"
#include "simplex/psimplexopt.h"

namespace primalnetlibtest {

using netlibknown::Known;
// The primal loop's runs stop before agg2.
const auto &kNetlib = netlibknown::kSmall;

TEST(PrimalSimplexNetlib, SlackStartReachesTheOptimum) {
  for (const Known &k : kNetlib) {
    if (std::string(k.name) == "agg2") break;
    SCOPED_TRACE(k.name);
    simplextest::NetlibLp lp;
    ASSERT_TRUE(simplextest::readnetlib(std::string(KOVRA_TEST_DATA) + "/netlib/" + k.name +
                                            ".mps.gz",
                                        lp));
    psimplextest::Solver r(psimplextest::fromnetlib(lp));
    r.solve();
    ASSERT_GE(r.info.resp, 0);
    const double z = r.objective() + lp.cfix;
    EXPECT_EQ(r.info.resp, 0);
    EXPECT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_NEAR(z, k.optimum, 1e-8 * (1.0 + std::fabs(k.optimum)));
    EXPECT_LT(psimplextest::kkt(r), 1e-7);
    for (const std::vector<double> *w : {&r.rw, &r.cw})
      for (double v : *w) ASSERT_TRUE(v > 0.0 && v <= 1e20) << v;
  }
}

// The whole primal entry from nothing (slack start, crash off and at 100,
// the column-elimination start, run) on the smaller half of the list.
TEST(PrimalSimplexNetlib, EntryFromNothingReachesTheOptimum) {
  for (const Known &k : kNetlib) {
    if (std::string(k.name) == "agg") break;
    for (const auto &[crash, dupvec] : {std::pair{0, 0}, std::pair{100, 0}, std::pair{0, 2}}) {
      SCOPED_TRACE(std::string(k.name) + " crash " + std::to_string(crash) + " dupvec " +
                   std::to_string(dupvec));
      simplextest::NetlibLp lp;
      ASSERT_TRUE(simplextest::readnetlib(
          std::string(KOVRA_TEST_DATA) + "/netlib/" + k.name + ".mps.gz", lp));
      const psimplextest::Problem p = psimplextest::fromnetlib(lp);
      psimplextest::Solver r(p);
      const int32_t m = p.m, n = p.n;
      r.bkx = p.bkx, r.blc = p.blc, r.buc = p.buc, r.blx = p.blx, r.bux = p.bux;
      r.skc.assign(m, 0), r.skx.assign(n, 0), r.basis.assign(m, m + n);
      r.xc.assign(m, 0.0), r.xx.assign(n, 0.0), r.y.assign(m, 0.0);
      r.slc.assign(m, 0.0), r.suc.assign(m, 0.0), r.slx.assign(n, 0.0), r.sux.assign(n, 0.0);
      r.xb.assign(m, 0.0), r.rw.assign(m, 1.0), r.cw.assign(n, 1.0);
      std::vector<double> cc = p.cc, cx = p.cx;
      std::vector<int32_t> bkc = p.bkc;
      r.param.hotstart = 0;
      r.param.crash[1] = crash;
      r.param.dupvec = dupvec;
      psimplex_optimize(
          r.env.sys, r.env.menv, &r.param, &r.info, 1, 0, 1.0, 0.0, 0, m, n, nullptr, nullptr,
          cc.data(), cx.data(), r.A.a, r.At.a, bkc.data(), r.blc.data(), r.buc.data(), r.bkx.data(),
          r.blx.data(), r.bux.data(), &r.prosta, &r.solsta, r.skc.data(), r.skx.data(), r.xc.data(),
          r.xx.data(), r.y.data(), r.slc.data(), r.suc.data(), r.slx.data(), r.sux.data(),
          r.basis.data(), r.xb.data(), r.rw.data(), r.cw.data(), r.o, nullptr, nullptr,
          static_cast<int64_t>(r.iw1.size()), r.iw1.data(), static_cast<int64_t>(r.iw2.size()),
          r.iw2.data(), static_cast<int64_t>(r.dw1.size()), r.dw1.data(),
          static_cast<int64_t>(r.dw2.size()), r.dw2.data());
      EXPECT_EQ(r.info.resp, 0);
      EXPECT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
      EXPECT_NEAR(r.objective() + lp.cfix, k.optimum, 1e-8 * (1.0 + std::fabs(k.optimum)));
      // With dupvec the loop works on rescaled columns, where a singleton
      // entry a became -1: a reduced cost within the dual tolerance there is
      // |a| times larger in the caller's units.
      EXPECT_LT(psimplextest::kkt(r), dupvec ? 1e-6 : 1e-7);
    }
  }
}

}  // namespace primalnetlibtest
