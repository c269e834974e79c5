// The final dual check of the primal simplex.
#include <gtest/gtest.h>

#include "simplextest.h"

#include "simplex/psimplexcheck.h"

namespace primalchecktest {

// One row x0 + x1 (activity basic) and two variables; y = 0, so the reduced
// costs are the costs.
struct Check {
  simplextest::Env env;
  simplextest::Matrix A{env, 1, {{{0, 1.0}}, {{0, 1.0}}}};
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  std::vector<double> cc{0.0}, cx{1.0, 0.0}, xc{0.0}, xx{0.0, 0.0}, y{0.0}, y1{0.0};
  std::vector<double> slc{9.0}, suc{9.0}, slx{9.0, 9.0}, sux{9.0, 9.0}, xb{0.0};
  std::vector<int32_t> bkc{SIMPLEX_BK_FR}, bkx{SIMPLEX_BK_LO, SIMPLEX_BK_FR};
  std::vector<int32_t> skc{SIMPLEX_SK_BS}, skx{SIMPLEX_SK_LO, SIMPLEX_SK_SB}, basis{0};
  Check() { info.curkind = 1; }
  int32_t run(int32_t solsta) {
    double tol = 0.0;
    const int32_t ok = psimplex_checkdual(env.sys, &param, &info, 1, 2, cc.data(), 1.0, 0.0,
                                          cx.data(), A, bkc.data(), bkx.data(), solsta,
                                          skc.data(), skx.data(), xc.data(), xx.data(), y.data(),
                                          slc.data(), suc.data(), slx.data(), sux.data(),
                                          basis.data(), xb.data(), y1.data(), &tol);
    EXPECT_EQ(tol, param.tols[1]);
    return ok;
  }
};

TEST(PrimalCheck, Verdicts) {
  {
    Check c;  // a free superbasic resting at 0 passes; bound duals from d
    EXPECT_EQ(c.run(SIMPLEX_SOL_PFEAS), 1);
    EXPECT_EQ(c.slx[0], 1.0);
    EXPECT_EQ(c.sux[0], 0.0);
    EXPECT_EQ(c.slx[1], 0.0);
    EXPECT_EQ(c.sux[1], 0.0);
  }
  {
    Check c;  // the same superbasic off zero fails whatever its reduced cost
    c.xx[1] = 0.5;
    EXPECT_EQ(c.run(SIMPLEX_SOL_PFEAS), 0);
  }
  {
    Check c;  // a wrong-signed reduced cost at the lower bound fails
    c.cx[0] = -1.0;
    EXPECT_EQ(c.run(SIMPLEX_SOL_PFEAS), 0);
    // In phase 1 the costs count zero: the same basis passes.
    EXPECT_EQ(c.run(SIMPLEX_SOL_UNKNOWN), 1);
    EXPECT_EQ(c.slx[0], 0.0);
  }
}

}  // namespace primalchecktest
