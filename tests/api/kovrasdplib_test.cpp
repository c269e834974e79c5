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
    if (tolpath > 0.0) {
      ASSERT_EQ(KVR_putdouparam(*t, KVR_DPAR_INTPNT_TOL_PATH, tolpath), KVR_RES_OK);
    }
    ASSERT_EQ(sdpatask::load(p, *t), KVR_RES_OK);
    ASSERT_EQ(KVR_optimizetrm(*t, trm), KVR_RES_OK);
    ASSERT_EQ(KVR_getsolsta(*t, KVR_SOL_ITR, solsta), KVR_RES_OK);
  }
  // solve() for a run that must end optimal with code OK; false, with the
  // task deleted, when the solve could not run.
  bool solveoptimal(const char *name, kvrtask_t *t) {
    KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
    int32_t solsta = -1;
    solve(name, t, &trm, &solsta);
    if (HasFatalFailure()) {
      KVR_deletetask(t);
      return false;
    }
    EXPECT_EQ(trm, KVR_RES_OK);
    EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
    return true;
  }
  std::string log;
  double tolpath = 0.0;  // the neighbourhood's parameter when positive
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
                        // Good to a unit only: the optimum is 362.2134 (see
                        // the dual bound below).
                        {"hinf5", 363.0, 1.0},
                        // The dual multipliers grow like 1/tau here: the end
                        // game runs with its residuals at their rounding floor.
                        {"hinf10", 109.0, 0.5},
                        {"hinf11", 65.9, 0.05},
                        // A block of order 250: its residuals' packed dual
                        // rows come from the reduced solves.
                        {"mcp250-1", 317.2643, 5e-5},
                        // Order 100 without an interior primal point: the
                        // Schur complement grows near singular, and the
                        // refinement's trial residuals follow from the
                        // corrections' images.
                        {"gpp100", -44.9435, 5e-5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    kvrtask_t t = nullptr;
    if (!solveoptimal(c.name, &t)) return;
    double pobj = 0.0;
    ASSERT_EQ(KVR_getprimalobj(t, KVR_SOL_ITR, &pobj), KVR_RES_OK);
    EXPECT_NEAR(pobj, c.optimum, 1e-6 * std::fabs(c.optimum) + c.halfunit);
    EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
  }
}

// A narrow neighbourhood on a block of order 250: candidates fail their
// centrality test and a pass's direction runs again, its Newton solves
// reading W^-1 W^-T formed anew (the candidate's arrays took its place).
TEST_F(Sdplib, RestartedDirectionsReachTheOptimum) {
  tolpath = 0.3;
  kvrtask_t t = nullptr;
  if (!solveoptimal("mcp250-1", &t)) return;
  double pobj = 0.0;
  ASSERT_EQ(KVR_getprimalobj(t, KVR_SOL_ITR, &pobj), KVR_RES_OK);
  EXPECT_NEAR(pobj, 317.2643, 1e-6 * 317.2643 + 5e-5);
  EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
}

// arch0's multipliers run to the thousands: residuals within their
// tolerances still move both objectives by 1e-6 while the gap between them
// is closed, so the gap must count the residuals' share for the objective
// to come out good to the published digits.
TEST_F(Sdplib, ObjectiveCountsTheResidualsShareOfTheGap) {
  kvrtask_t t = nullptr;
  if (!solveoptimal("arch0", &t)) return;
  double pobj = 0.0;
  ASSERT_EQ(KVR_getprimalobj(t, KVR_SOL_ITR, &pobj), KVR_RES_OK);
  EXPECT_NEAR(pobj, 0.566517, 1e-6 * 0.566517);
  EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
}

// An optimal ending must hold in the file's own data, not only in the
// solver's scaled measures: X semidefinite with <Fi, X> = ci to the
// feasibility tolerance, and y dual feasible, sum y_i Fi - F0 semidefinite
// up to a shift d of rounding times |y|. Then every feasible X has
// <F0, X> <= c'y + d tr(X), and an optimal objective must sit at that
// bound. On hinf5 and hinf6 the bound lies below the published values (363
// and 449, computed by a run that stopped short: [362.5, 363.5] and
// [448.95, 449.05]), so the solver's endings there are optimal; control1 is
// a well-posed case beside them.
TEST_F(Sdplib, OptimalEndingsCarryADualBoundInTheFileData) {
  // A Cholesky factorization of the dense symmetric a (order n), in place:
  // false when a pivot is not positive.
  auto posdef = [](std::vector<double> a, int32_t n) {
    for (int32_t j = 0; j < n; ++j) {
      double d = a[j * n + j];
      for (int32_t k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
      if (!(d > 0.0)) return false;
      d = std::sqrt(d);
      a[j * n + j] = d;
      for (int32_t i = j + 1; i < n; ++i) {
        double v = a[i * n + j];
        for (int32_t k = 0; k < j; ++k) v -= a[i * n + k] * a[j * n + k];
        a[i * n + j] = v / d;
      }
    }
    return true;
  };
  struct Case {
    const char *name;
    double below;  // a value the dual bound must not pass
  };
  for (const Case &c : {Case{"control1", 17.784634}, Case{"hinf5", 362.22},
                        Case{"hinf6", 448.93}}) {
    SCOPED_TRACE(c.name);
    sdpa::Problem p;
    ASSERT_TRUE(sdpa::read(std::string(KOVRA_TEST_DATA) + "/sdplib/" + c.name + ".dat-s", &p));
    kvrtask_t t = nullptr;
    if (!solveoptimal(c.name, &t)) return;
    // The blocks as dense matrices: X from the solution, Z = sum y_i Fi - F0.
    const size_t nb = p.blocks.size();
    std::vector<double> y(static_cast<size_t>(p.m)), xx;
    ASSERT_EQ(KVR_gety(t, KVR_SOL_ITR, y.data()), KVR_RES_OK);
    int32_t nvar = 0;
    ASSERT_EQ(KVR_getnumvar(t, &nvar), KVR_RES_OK);
    xx.resize(static_cast<size_t>(nvar) + 1);
    if (nvar > 0) {
      ASSERT_EQ(KVR_getxx(t, KVR_SOL_ITR, xx.data()), KVR_RES_OK);
    }
    std::vector<std::vector<double>> X(nb), Z(nb);
    int32_t var = 0, bar = 0;
    double trace = 0.0, ymax = 0.0;
    for (double v : y) ymax = std::fmax(ymax, std::fabs(v));
    for (size_t k = 0; k < nb; ++k) {
      const int32_t n = std::abs(p.blocks[k]);
      X[k].assign(static_cast<size_t>(n) * n, 0.0);
      Z[k].assign(static_cast<size_t>(n) * n, 0.0);
      if (p.blocks[k] < 0) {
        for (int32_t i = 0; i < n; ++i) X[k][i * n + i] = xx[static_cast<size_t>(var++)];
      } else {
        std::vector<double> v(static_cast<size_t>(n) * (n + 1) / 2);
        ASSERT_EQ(KVR_getbarxj(t, KVR_SOL_ITR, bar++, v.data()), KVR_RES_OK);
        size_t q = 0;
        for (int32_t j = 0; j < n; ++j)
          for (int32_t i = j; i < n; ++i) X[k][i * n + j] = X[k][j * n + i] = v[q++];
      }
      for (int32_t i = 0; i < n; ++i) trace += X[k][i * n + i];
    }
    std::vector<double> res(p.c.size());
    for (size_t i = 0; i < res.size(); ++i) res[i] = -p.c[i];
    double cy = 0.0, fx = 0.0;
    for (size_t i = 0; i < p.c.size(); ++i) cy += p.c[i] * y[i];
    for (const auto &[key, v] : p.entries) {
      const auto [mat, blk, r, col] = key;
      const int32_t n = std::abs(p.blocks[static_cast<size_t>(blk)]);
      std::vector<double> &z = Z[static_cast<size_t>(blk)];
      const double f = r == col ? 1.0 : 2.0, xv = X[static_cast<size_t>(blk)][r * n + col];
      const double w = mat == 0 ? -v : v * y[static_cast<size_t>(mat - 1)];
      if (mat == 0)
        fx += f * v * xv;
      else
        res[static_cast<size_t>(mat - 1)] += f * v * xv;
      z[r * n + col] += w;
      if (r != col) z[col * n + r] += w;
    }
    double rmax = 0.0, cmax = 0.0;
    for (size_t i = 0; i < res.size(); ++i) {
      rmax = std::fmax(rmax, std::fabs(res[i]));
      cmax = std::fmax(cmax, std::fabs(p.c[i]));
    }
    EXPECT_LE(rmax, 1e-6 * (1.0 + cmax));
    const double shift = 1e-14 * (1.0 + ymax);
    for (size_t k = 0; k < nb; ++k) {
      const int32_t n = std::abs(p.blocks[k]);
      std::vector<double> xs = X[k], zs = Z[k];
      for (int32_t i = 0; i < n; ++i) {
        xs[i * n + i] += 1e-9 * (1.0 + trace);
        zs[i * n + i] += shift;
      }
      EXPECT_TRUE(posdef(xs, n)) << "X block " << k;
      EXPECT_TRUE(posdef(zs, n)) << "Z block " << k;
    }
    double pobj = 0.0;
    ASSERT_EQ(KVR_getprimalobj(t, KVR_SOL_ITR, &pobj), KVR_RES_OK);
    EXPECT_NEAR(pobj, fx, 1e-9 * (1.0 + std::fabs(fx)));
    const double bound = cy + shift * trace;
    EXPECT_NEAR(pobj, bound, 1e-5 * std::fabs(bound));
    EXPECT_LT(bound, c.below);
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
  if (trm == KVR_RES_TRM_STALL) {
    EXPECT_NE(log.find("the relaxed termination test (tolerances times 1000) accepts the last "
                       "point: primal feasibility"),
              std::string::npos)
        << log;
  }
  double pobj = 0.0, dobj = 0.0;
  ASSERT_EQ(KVR_getprimalobj(t, KVR_SOL_ITR, &pobj), KVR_RES_OK);
  ASSERT_EQ(KVR_getdualobj(t, KVR_SOL_ITR, &dobj), KVR_RES_OK);
  EXPECT_NEAR(pobj, 44.3429, 3e-3);
  EXPECT_NEAR(dobj, pobj, 1e-6 * pobj);
  EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
}

}  // namespace kovrasdplib_test
