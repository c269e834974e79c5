// The primal simplex loop on netlib problems from the slack basis, unscaled
// and without presolve, against their known optima.
#include <gtest/gtest.h>

#include "psimplextest.h"

namespace primalnetlibtest {

struct Known {
  const char *name;
  double optimum;
};

const Known kNetlib[] = {
    {"afiro", -464.75314286},   {"sc50b", -70.0},           {"sc50a", -64.575077059},
    {"sc105", -52.202061212},   {"kb2", -1749.9001299},     {"adlittle", 225494.96316},
    {"stocfor1", -41131.976219}, {"blend", -30.812149846},  {"sc205", -52.202061212},
    {"scagr7", -2331389.8243},  {"share2b", -415.73224074}, {"recipe", -266.616},
    {"vtpbase", 129831.46246},  {"lotfi", -25.264706062},   {"share1b", -76589.318579},
    {"boeing2", -315.01872802}, {"bore3d", 1373.0803942},   {"scorpion", 1878.1248227},
    {"capri", 2690.0129138},    {"scagr25", -14753433.061}, {"sctap1", 1412.25},
    {"brandy", 1518.5098965},   {"israel", -896644.82186},  {"etamacro", -755.71523330},
    {"agg", -35991767.287},     {"scfxm1", 18416.759028},   {"grow7", -47787811.815},
    {"bandm", -158.62801845},   {"finnis", 172791.06560},   {"e226", -11.638929066},
};

TEST(PrimalSimplexNetlib, SlackStartReachesTheOptimum) {
  for (const Known &k : kNetlib) {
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

}  // namespace primalnetlibtest
