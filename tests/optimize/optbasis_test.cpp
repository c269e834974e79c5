// Basis identification's stage in the LP flow on a hand-set interior
// answer: its events come once each around the runs, and a ray the
// identification does not confirm sends the problem through a second,
// full run.
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <vector>

#include "basic/purif.h"
#include "cpub/sysenv.h"
#include "optimize/optbasis.h"
#include "optimize/optdat.h"
#include "optimize/optslv.h"
#include "optimize/opttask.h"
#include "optlp.h"

namespace optbasis_test {

using prtest::kInf;

struct Seen {
  std::vector<int32_t> codes;
  static int32_t fn(void *h, int32_t code, const bi_info *) {
    static_cast<Seen *>(h)->codes.push_back(code);
    return 0;
  }
  long count(int32_t c) const { return std::count(codes.begin(), codes.end(), c); }
};

// min x0 subject to x0 - x1 = 0, x >= 0, handed over as if the interior
// point had found the ray (1, 1). Along it the cost grows: the ray is not
// confirmed, and the second run finds the optimal vertex 0.
TEST(OptbasisStage, UnconfirmedRayRunsAgain) {
  prtest::Env env;
  prtest::Lp lp(1, 2);
  lp.at(0, 0) = 1;
  lp.at(0, 1) = -1;
  lp.col(0, 0, kInf);
  lp.col(1, 0, kInf);
  lp.row(0, 0, 0);
  lp.cx = {1, 0};
  optlp::Task task(env, lp);
  optlp::Sol sol(1, 2), bas(1, 2);
  optslv_param param{};
  opttask_defaultparam(&param);
  param.solveform = KVR_SOLVE_PRIMAL;
  param.bilogfreq = 0;
  param.bicleanopt = 0;
  param.biignorenumerr = param.biignoremaxiter = 0;
  odat *od = nullptr;
  ASSERT_EQ(optdat_create(&param, task.t, &sol.r, &bas.r, &od), 0);
  ASSERT_EQ(od->rnumvar, 2);
  for (int32_t j = 0; j < 2; ++j) {
    od->skx[j] = 2;
    od->x[j] = 1.0;
    od->z[j] = 0.0;
  }
  Seen seen;
  optslv_bistats stats{};
  int32_t prosta = -1, solsta = -1, *rows = nullptr, nrows = -1;
  const int32_t b = optbasis_identify(&param, task.t, od, KVR_PRO_STA_DUAL_INFEAS, 0, &stats,
                                      Seen::fn, &seen, &prosta, &solsta, &rows, &nrows);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(prosta, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
  EXPECT_EQ(seen.count(PURIF_EV_START), 1);
  EXPECT_EQ(seen.count(PURIF_EV_END), 1);
  EXPECT_EQ(seen.codes.front(), PURIF_EV_START);
  EXPECT_EQ(seen.codes.back(), PURIF_EV_END);
  EXPECT_EQ(seen.count(PURIF_EV_PRIMALSTART), 2);  // the ray's run and the full one
  EXPECT_EQ(od->bix[0], 0.0);
  EXPECT_EQ(od->bix[1], 0.0);
  sysenv_free(env.sys, "optbasis_test", __LINE__, rows);
  ASSERT_EQ(optdat_getsolution(task.t, od, &sol.r, nullptr, 0, nullptr), 0);
  optdat_free(&od);
}

// A boxed position the interior point left at both of its bounds starts at
// the bound whose dual is the larger: x0 in [0, 1], x1 >= 0, x0 + x1 = 1,
// no costs (every vertex optimal, so the start stands).
TEST(OptbasisStage, BothBoundsTakeTheLargerDual) {
  struct Case {
    double z, zu;
    int32_t sk;
    double x0;
  };
  for (const Case c : {Case{2, 1, KVR_SK_LOW, 0.0}, Case{1, 2, KVR_SK_UPR, 1.0}}) {
    SCOPED_TRACE(c.z);
    prtest::Env env;
    prtest::Lp lp(1, 2);
    lp.at(0, 0) = lp.at(0, 1) = 1;
    lp.col(0, 0, 1);
    lp.col(1, 0, kInf);
    lp.row(0, 1, 1);
    optlp::Task task(env, lp);
    optlp::Sol sol(1, 2), bas(1, 2);
    optslv_param param{};
    opttask_defaultparam(&param);
    param.solveform = KVR_SOLVE_PRIMAL;
    param.bilogfreq = param.bicleanopt = 0;
    odat *od = nullptr;
    ASSERT_EQ(optdat_create(&param, task.t, &sol.r, &bas.r, &od), 0);
    ASSERT_EQ(od->nbup, 1);
    const int32_t j0 = od->varmap[0], j1 = od->varmap[1];
    od->skx[j0] = 3;
    od->skz[0] = 3;
    od->z[j0] = c.z;
    od->zu[0] = c.zu;
    od->skx[j1] = 2;
    od->x[j0] = c.x0;
    od->x[j1] = 1.0 - c.x0;
    optslv_bistats stats{};
    int32_t prosta = -1, solsta = -1, *rows = nullptr, nrows = -1;
    ASSERT_EQ(optbasis_identify(&param, task.t, od, KVR_PRO_STA_PRIM_AND_DUAL_FEAS, 0, &stats,
                                nullptr, nullptr, &prosta, &solsta, &rows, &nrows),
              0);
    EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
    EXPECT_EQ(od->bisk[j0], c.sk);
    EXPECT_EQ(od->bix[j0], c.x0);
    EXPECT_EQ(od->bisk[j1], KVR_SK_BAS);
    sysenv_free(env.sys, "optbasis_test", __LINE__, rows);
    ASSERT_EQ(optdat_getsolution(task.t, od, &sol.r, nullptr, 0, nullptr), 0);
    optdat_free(&od);
  }
}

// The identification holds its tolerances on the problem scaled by powers
// of two. min x0 + (256 - 3e-8) x1 subject to x0 + 256 x1 = 256, x >= 0,
// from an interior answer at x0 = 256: the basis {x0} leaves x1 a reduced
// cost of -3e-8, a quarter of that on the scaled problem (x1's column is
// scaled by 1/4), inside the tolerance 1e-8 there but not in the problem's
// own units. The stage finishes the basis there: x1 = 1 basic, and every
// violation of the final point within the tolerances.
struct UnitsCase {
  optlp::Task task;
  optlp::Sol sol{1, 2}, bas{1, 2};
  optslv_param param{};
  odat *od = nullptr;
  static prtest::Lp lp() {
    prtest::Lp lp(1, 2);
    lp.at(0, 0) = 1;
    lp.at(0, 1) = 256;
    lp.col(0, 0, kInf);
    lp.col(1, 0, kInf);
    lp.row(0, 256, 256);
    lp.cx = {1, 256 - 3e-8};
    return lp;
  }
  explicit UnitsCase(prtest::Env &env) : task(env, lp()) {
    opttask_defaultparam(&param);
    param.solveform = KVR_SOLVE_PRIMAL;
    param.bilogfreq = param.bicleanopt = 0;
    param.biignorenumerr = param.biignoremaxiter = 0;
    param.bilog = 0;
    EXPECT_EQ(optdat_create(&param, task.t, &sol.r, &bas.r, &od), 0);
    const int32_t j0 = od->varmap[0], j1 = od->varmap[1];
    od->skx[j0] = 2;
    od->x[j0] = 256.0;
    od->skx[j1] = 3;
    od->x[j1] = 0.0;
    od->y[0] = 1.0;
    od->z[j1] = 0.0;
  }
  int32_t identify(int32_t *solsta, int32_t *nrows) {
    optslv_bistats stats{};
    int32_t prosta = -1, *rows = nullptr;
    const int32_t b = optbasis_identify(&param, task.t, od, KVR_PRO_STA_PRIM_AND_DUAL_FEAS, 0,
                                        &stats, nullptr, nullptr, &prosta, solsta, &rows, nrows);
    sysenv_free(task.sys, "optbasis_test", __LINE__, rows);
    return b;
  }
  ~UnitsCase() { optdat_free(&od); }
};

TEST(OptbasisStage, OptimalInTheProblemsUnits) {
  prtest::Env env;
  UnitsCase uc(env);
  odat *od = uc.od;
  const int32_t j0 = od->varmap[0], j1 = od->varmap[1];
  int32_t solsta = -1, nrows = -1;
  ASSERT_EQ(uc.identify(&solsta, &nrows), 0);
  EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
  EXPECT_EQ(nrows, 0);
  EXPECT_EQ(od->bisk[j1], KVR_SK_BAS);
  EXPECT_NEAR(od->bix[j1], 1.0, 1e-12);
  EXPECT_NE(od->bisk[j0], KVR_SK_BAS);
  const int32_t bkx[2] = {KVR_BK_LO, KVR_BK_LO};
  const double bux[2] = {kInf, kInf};
  const purif_bas basis[1] = {{PURIF_VT_COL, j1}};
  double res[1], pviol = -1, dviol = -1;
  optbasis_violations(1, 2, od->acol, od->c, od->b, bkx, bux, basis, od->bisk, od->bix, od->biy,
                      res, &pviol, &dviol);
  EXPECT_LE(pviol, uc.param.bitolx);
  EXPECT_LE(dviol, uc.param.bitols);
  ASSERT_EQ(optdat_getsolution(uc.task.t, od, &uc.sol.r, nullptr, 0, nullptr), 0);
}

// Every allocation of the stage failing in turn, that of the clean step in
// the problem's units included: out of space, no basis, nothing left
// allocated; the first run that gets through ends as above.
TEST(OptbasisStage, AllocationFailuresLeaveNoBasis) {
  constexpr int64_t kBig = int64_t{1} << 40;
  int64_t setup = 0;
  {
    prtest::Env env(kBig);
    UnitsCase uc(env);
    setup = kBig - sysenv_getallocsleft(env.sys);
  }
  int64_t failed = 0;
  for (int64_t k = 0; k < 10000; ++k) {
    SCOPED_TRACE(k);
    prtest::Env env(setup + k);
    ASSERT_TRUE(env.ok);
    UnitsCase uc(env);
    ASSERT_NE(uc.od, nullptr);
    int32_t solsta = -1, nrows = -1;
    const int32_t b = uc.identify(&solsta, &nrows);
    if (b == 0) {
      EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
      EXPECT_EQ(uc.od->bisk[uc.od->varmap[1]], KVR_SK_BAS);
      break;
    }
    EXPECT_EQ(b, 1);
    EXPECT_EQ(solsta, 0);
    EXPECT_EQ(nrows, 0);
    ++failed;
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_GT(failed, 0);
}

}  // namespace optbasis_test
