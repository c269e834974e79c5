// Small SDPLIB problems built through the C interface as bar-variable tasks,
//   maximize <F0, X> subject to <Fi, X> = ci, X semidefinite,
// (diagonal blocks as nonnegative scalar variables) and solved by
// KVR_optimize: the primal objective reaches the published optimum.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <string>
#include <vector>

#include "conictask.h"
#include "sdpatask.h"

namespace kovrasdplib_test {

class Sdplib : public conictask::TaskFixture {
 protected:
  // Reads the named problem, solves it by the conic optimizer and gives the
  // run's code and the interior-point solution status; the task is kept
  // in *t for further queries.
  void solve(const char *name, kvrtask_t *t, KVRrescode_enum *trm, int32_t *solsta) {
    sdpa::Problem p;
    ASSERT_TRUE(sdpa::read(std::string(KOVRA_TEST_DATA) + "/sdplib/" + name + ".dat-s", &p));
    ASSERT_EQ(KVR_makeemptytask(env, t), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfunctotaskstream(*t, KVR_STREAM_LOG, &log,
                                       [](void *h, const char *s) {
                                         *static_cast<std::string *>(h) += s;
                                       }),
              KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(*t, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_CONIC), KVR_RES_OK);
    ASSERT_EQ(sdpatask::load(p, *t), KVR_RES_OK);
    ASSERT_EQ(KVR_optimizetrm(*t, trm), KVR_RES_OK);
    ASSERT_EQ(KVR_getsolsta(*t, KVR_SOL_ITR, solsta), KVR_RES_OK);
  }
  std::string log;
};

TEST_F(Sdplib, PublishedOptimaThroughTheInterface) {
  struct Case {
    const char *name;
    double optimum;   // as published
    double halfunit;  // half a unit of its last published digit
  };
  const Case cases[] = {{"control1", 17.78463, 5e-6},
                        {"theta1", 23.0, 0.0},
                        {"qap5", -436.0, 0.0},
                        {"truss4", -9.009996, 5e-7},
                        {"hinf1", 2.0326, 5e-5},
                        {"hinf3", 56.9, 0.05},
                        {"hinf7", 391.0, 0.5},
                        {"hinf8", 116.0, 0.5},
                        // Good to a unit only: CSDP ends at 362.50.
                        {"hinf5", 363.0, 1.0},
                        // The dual multipliers grow like 1/tau here: the end
                        // game runs with its residuals at their rounding floor.
                        {"hinf10", 109.0, 0.5},
                        {"hinf11", 65.9, 0.05}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    kvrtask_t t = nullptr;
    KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
    int32_t solsta = -1;
    solve(c.name, &t, &trm, &solsta);
    if (HasFatalFailure()) {
      KVR_deletetask(&t);
      return;
    }
    EXPECT_EQ(trm, KVR_RES_OK);
    EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
    double pobj = 0.0;
    ASSERT_EQ(KVR_getprimalobj(t, KVR_SOL_ITR, &pobj), KVR_RES_OK);
    EXPECT_NEAR(pobj, c.optimum, 1e-6 * std::fabs(c.optimum) + c.halfunit);
    EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
  }
}

// hinf13 has no strictly feasible primal point: the dual multipliers grow
// like 1/gap, and the dual slack's condition number passes 1/eps before
// the gap reaches its tolerance, so the run may end stalled. The point it
// ends at must still be the near-optimal one. The published 46 (and the
// 45.3 other solvers print) lie above what any feasible point of moderate
// size reaches: the final dual gives an upper bound of 44.343 plus
// rounding times the trace of X.
TEST_F(Sdplib, IllPosedHinfEndsNearOptimalWhereDoublePrecisionEnds) {
  kvrtask_t t = nullptr;
  KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
  int32_t solsta = -1;
  solve("hinf13", &t, &trm, &solsta);
  if (HasFatalFailure()) {
    KVR_deletetask(&t);
    return;
  }
  EXPECT_TRUE(trm == KVR_RES_OK || trm == KVR_RES_TRM_STALL) << trm;
  EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
  // A stalled run that keeps status optimal says so, with the measures.
  if (trm == KVR_RES_TRM_STALL)
    EXPECT_NE(log.find("the relaxed termination test (tolerances times 1000) accepts the last "
                       "point: primal feasibility"),
              std::string::npos)
        << log;
  double pobj = 0.0, dobj = 0.0;
  ASSERT_EQ(KVR_getprimalobj(t, KVR_SOL_ITR, &pobj), KVR_RES_OK);
  ASSERT_EQ(KVR_getdualobj(t, KVR_SOL_ITR, &dobj), KVR_RES_OK);
  EXPECT_NEAR(pobj, 44.3429, 3e-3);
  EXPECT_NEAR(dobj, pobj, 1e-6 * pobj);
  EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
}

}  // namespace kovrasdplib_test
