// Rescaled groups of rows and columns: which groups the scaling pass takes,
// and the round trip of the scaled problem's optimum back to the problem
// as posed.
#include "prslv/prlogscale.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <string>
#include <vector>

#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/passes.h"
#include "presolve/run.h"
#include "prslv/checkpro.h"

namespace prlogscale_test {

using prtest::kInf;
using prtest::Lp;

// x0 + b x1 = 1 ties x0 to x1; x0 + x2 <= 5 holds x0 and the column
// singleton x2; x1 + x3 >= -4 adds a third entry to x1's rows when wide.
Lp scale_lp(double b, bool wide) {
  Lp lp(3, 4);
  lp.at(0, 0) = 1, lp.at(0, 1) = b;
  lp.at(1, 0) = 1, lp.at(1, 2) = 1;
  lp.at(2, 1) = 1, lp.at(2, 3) = 1;
  if (wide) lp.at(1, 3) = 1;
  lp.row(0, 1, 1), lp.row(1, -kInf, 5), lp.row(2, -4, kInf);
  lp.col(0, -2, 8), lp.col(1, -kInf, kInf), lp.col(2, 0, 3), lp.col(3, -1, 2);
  lp.cx = {1, 0.5, -1, 2};
  return lp;
}

TEST(CheckproVarScale, GroupsAndRoundTrip) {
  struct Case {
    const char *name;
    double b;
    bool wide;
    int32_t groups;
  } cases[] = {
      {"small partner", 1e-3, false, 1},
      {"partner above 1%", 0.02, false, 0},
      {"a row with three entries", 1e-3, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Lp lp = scale_lp(c.b, c.wide);
    prtest::Env env;
    prtest::Passes p(env, lp);
    const std::vector<double> before(p.w.acol->val, p.w.acol->val + 7 + c.wide);
    ASSERT_EQ(checkpro_varscale(&p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work, p.arow,
                                p.stk),
              0);
    EXPECT_EQ(p.kinds(), std::vector<int32_t>(c.groups, 41));
    if (c.groups == 0) {
      EXPECT_EQ(std::vector<double>(p.w.acol->val, p.w.acol->val + 7 + c.wide), before);
    } else {
      // Row 0 now reads x0' + x1 = 1 / b with x0 = b x0'.
      EXPECT_NEAR(p.w.lp.blc[0], 1 / c.b, 1e-9);
      EXPECT_NEAR(p.w.lp.bux[0], 8 / c.b, 1e-9);
      EXPECT_NEAR(p.w.acol->val[0], 1, 1e-12);
      EXPECT_NEAR(p.w.acol->val[2], 1, 1e-12);
    }
    EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9, nullptr, 1e7), "");
  }
}

// The preconditions refuse, they do not stop the process: a row with a
// cost, a kept solution updated.
TEST(PrlogScaleVars, Refusals) {
  for (int t = 0; t < 2; ++t) {
    Lp lp = scale_lp(1e-3, false);
    if (t == 0) lp.cc[0] = 1;
    prtest::Env env;
    prtest::Passes p(env, lp);
    if (t == 1) p.w.param.updatedual = 1;
    const int32_t cons[1] = {0}, vars[1] = {0};
    const double rho[1] = {0.5}, sigma[1] = {2};
    int32_t refused = 0;
    ASSERT_EQ(prlog_scalevars(&p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work, 1, cons, rho,
                              1, vars, sigma, &refused),
              0);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(p.w.ctx->stknum, 0);
  }
}

}  // namespace prlogscale_test
