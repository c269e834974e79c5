// Small SDPLIB problems built through the C interface as bar-variable tasks,
//   maximize <F0, X> subject to <Fi, X> = ci, X semidefinite,
// (diagonal blocks as nonnegative scalar variables) and solved by
// KVR_optimize: the primal objective reaches the published optimum.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <string>
#include <vector>

#include "../homo/sdpa.h"
#include "conictask.h"

namespace kovrasdplib_test {

// Puts the problem into the empty task; the first failing code.
KVRrescode_enum load(const sdpa::Problem &p, kvrtask_t task) {
  std::vector<int32_t> first(p.blocks.size()), dims;
  int32_t nvar = 0;
  for (size_t k = 0; k < p.blocks.size(); ++k) {
    if (p.blocks[k] < 0) {
      first[k] = nvar;
      nvar -= p.blocks[k];
    } else {
      first[k] = static_cast<int32_t>(dims.size());
      dims.push_back(p.blocks[k]);
    }
  }
  KVRrescode_enum r = KVR_appendcons(task, p.m);
  if (r == KVR_RES_OK) r = KVR_appendvars(task, nvar);
  if (r == KVR_RES_OK && !dims.empty())
    r = KVR_appendbarvars(task, static_cast<int32_t>(dims.size()), dims.data());
  if (r == KVR_RES_OK && nvar > 0)
    r = KVR_putvarboundsliceconst(task, 0, nvar, KVR_BK_LO, 0.0, 1e30);
  for (int32_t i = 0; r == KVR_RES_OK && i < p.m; ++i)
    r = KVR_putconbound(task, i, KVR_BK_FX, p.c[static_cast<size_t>(i)],
                        p.c[static_cast<size_t>(i)]);
  if (r == KVR_RES_OK) r = KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE);
  // The semidefinite coefficients go in one call each: a call sets whole
  // blocks, so entry by entry would keep only the last of each block.
  std::vector<int32_t> ai, aj, cj, ck, cl, bi, bj, bk, bl;
  std::vector<double> av, cv, bv;
  for (const auto &[key, v] : p.entries) {
    const auto [mat, blk, row, col] = key;
    const int32_t base = first[static_cast<size_t>(blk)];
    if (p.blocks[static_cast<size_t>(blk)] < 0) {
      if (r == KVR_RES_OK && mat == 0) r = KVR_putcj(task, base + row, v);
      if (mat != 0) ai.push_back(mat - 1), aj.push_back(base + row), av.push_back(v);
    } else if (mat == 0) {
      cj.push_back(base), ck.push_back(row), cl.push_back(col), cv.push_back(v);
    } else {
      bi.push_back(mat - 1), bj.push_back(base), bk.push_back(row), bl.push_back(col);
      bv.push_back(v);
    }
  }
  if (r == KVR_RES_OK && !ai.empty())
    r = KVR_putaijlist(task, static_cast<int32_t>(ai.size()), ai.data(), aj.data(), av.data());
  if (r == KVR_RES_OK && !cj.empty())
    r = KVR_putbarcblocktriplet(task, static_cast<int64_t>(cj.size()), cj.data(), ck.data(),
                                cl.data(), cv.data());
  if (r == KVR_RES_OK && !bi.empty())
    r = KVR_putbarablocktriplet(task, static_cast<int64_t>(bi.size()), bi.data(), bj.data(),
                                bk.data(), bl.data(), bv.data());
  return r;
}

class Sdplib : public conictask::TaskFixture {
 protected:
  // Reads the named problem, solves it by the conic optimizer and gives the
  // run's code and the interior-point solution status; the task is kept
  // in *t for further queries.
  void solve(const char *name, kvrtask_t *t, KVRrescode_enum *trm, int32_t *solsta) {
    sdpa::Problem p;
    ASSERT_TRUE(sdpa::read(std::string(KOVRA_TEST_DATA) + "/sdplib/" + name + ".dat-s", &p));
    ASSERT_EQ(KVR_makeemptytask(env, t), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(*t, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_CONIC), KVR_RES_OK);
    ASSERT_EQ(load(p, *t), KVR_RES_OK);
    ASSERT_EQ(KVR_optimizetrm(*t, trm), KVR_RES_OK);
    ASSERT_EQ(KVR_getsolsta(*t, KVR_SOL_ITR, solsta), KVR_RES_OK);
  }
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
  double pobj = 0.0, dobj = 0.0;
  ASSERT_EQ(KVR_getprimalobj(t, KVR_SOL_ITR, &pobj), KVR_RES_OK);
  ASSERT_EQ(KVR_getdualobj(t, KVR_SOL_ITR, &dobj), KVR_RES_OK);
  EXPECT_NEAR(pobj, 44.3429, 3e-3);
  EXPECT_NEAR(dobj, pobj, 1e-6 * pobj);
  EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
}

}  // namespace kovrasdplib_test
