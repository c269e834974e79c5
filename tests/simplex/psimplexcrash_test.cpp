// The primal crash on a slack basis: the triangular swaps keep the basis
// factorable and the rows satisfied, and the crash threshold decides
// whether the triangular stage runs at all.
#include "simplex/psimplexcrash.h"

#include <gtest/gtest.h>

#include "psimplextest.h"

namespace primalcrashtest {

using psimplextest::Problem;
using psimplextest::Solver;

constexpr int32_t FX = SIMPLEX_BK_FX, RA = SIMPLEX_BK_RA;

struct Crasher : Solver {
  explicit Crasher(const Problem &p) : Solver(p) { slackstart(); }
  int32_t crash(int32_t percent, int32_t *pushflag) {
    param.crash[1] = percent, param.hotstart = 0, param.loglevel = 1;
    int32_t ncrashed = -1;
    psimplex_crash(env.sys, &param, &info, p.m, p.n, p.cc.data(), p.cx.data(), A, At.a,
                   p.bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data(),
                   skc.data(), skx.data(), xc.data(), xx.data(), basis.data(), xb.data(), y.data(),
                   o, &ncrashed, pushflag, static_cast<int64_t>(iw1.size()), iw1.data(),
                   static_cast<int64_t>(iw2.size()), iw2.data(), static_cast<int64_t>(dw1.size()),
                   dw1.data(), static_cast<int64_t>(dw2.size()), dw2.data());
    return ncrashed;
  }
};

// Rows fixed at the activity of a random point, columns boxed: the slack
// basis has every logical fixed, so the triangular crash takes one column
// per row it can.
Problem equalities(int32_t m, int32_t n, uint32_t seed, int32_t nfixed) {
  Problem p = psimplextest::randomproblem(m, n, 3, seed);
  for (int32_t j = 0; j < n; ++j)
    if (p.bkx[j] == FX) p.bkx[j] = RA, p.blx[j] -= 1.0, p.bux[j] += 1.0;
  for (int32_t i = 0; i < m; ++i) {
    // Rows beyond nfixed are left wide open, so that they count neither as
    // fixed nor as violated.
    if (i < nfixed) {
      p.bkc[i] = FX, p.buc[i] = p.blc[i];
    } else {
      p.bkc[i] = RA, p.blc[i] = -1e6, p.buc[i] = 1e6;
    }
  }
  return p;
}

TEST(PrimalCrash, TriangularSwapsKeepTheBasis) {
  for (uint32_t seed : {41u, 42u, 43u}) {
    SCOPED_TRACE(seed);
    const Problem p = equalities(30, 60, seed, 30);
    Crasher c(p);
    int32_t push = 0;
    const int32_t crashed = c.crash(100, &push);
    EXPECT_EQ(c.info.resp, 0);
    EXPECT_GT(crashed, 0);
    int32_t structural = 0;
    for (int32_t t = 0; t < p.m; ++t) structural += c.basis[t] >= p.m;
    EXPECT_EQ(structural, crashed);  // no repair was needed
    EXPECT_TRUE(ludat_isfactored(c.o));
    // The basic values agree with the nonbasic ones.
    for (int32_t i = 0; i < p.m; ++i) EXPECT_NEAR(psimplextest::rowdot(p, c.xx, i), c.xc[i], 1e-9);
    EXPECT_NE(c.env.log.find("Bas. slack pct      : 100.00"), std::string::npos) << c.env.log;
    EXPECT_NE(c.env.log.find("Num. fixed          : 30"), std::string::npos);
    // The loop finishes from the crashed basis.
    c.iterate();
    Solver ref(p);
    ref.solve();
    ASSERT_EQ(c.solsta, ref.solsta);
    if (ref.solsta == SIMPLEX_SOL_OPTIMAL) {
      EXPECT_NEAR(c.objective(), ref.objective(), 1e-9 * (1.0 + std::fabs(ref.objective())));
    }
  }
}

// crash 90 on 20 rows: the triangular stage needs two fixed logicals.
TEST(PrimalCrash, ThresholdOfTheTriangularStage) {
  for (int32_t nfixed : {1, 2}) {
    SCOPED_TRACE(nfixed);
    const Problem p = equalities(20, 40, 44, nfixed);
    Crasher c(p);
    const int32_t crashed = c.crash(90, nullptr);
    EXPECT_EQ(crashed > 0, nfixed == 2);
  }
}

}  // namespace primalcrashtest
