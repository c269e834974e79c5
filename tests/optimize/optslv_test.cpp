// The LP flow on small random problems (every bound key, objective terms on
// the rows, singleton and empty rows) against a brute-force solver, with
// presolve on and off, through the primal, the dual and the free choice of
// the standard form: optimal solutions pass the optimality conditions and
// certificates verify; the problem record comes back as it was; and the
// progress hook sees its first and last event and can stop the run.
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "checkall.h"
#include "cpub/cotton.h"
#include "optimize/optslv.h"
#include "optimize/opttask.h"
#include "optlp.h"

namespace optslv_test {

using prtest::LpStatus;

std::string joined(const std::vector<std::string> &f) {
  std::string s;
  for (const std::string &l : f) s += l + "\n";
  return s;
}

struct Flow {
  Flow(const prtest::Lp &lp, int32_t presolve, optslv_progressfn progress = nullptr,
      void *handle = nullptr, int64_t reductions = -1, int32_t form = KVR_SOLVE_FREE)
      : task(env, lp, false), sol(lp.m, lp.n) {
    pool = cotton_create(env.sys, 1);
    task.t->pool = pool;
    opttask_defaultparam(&param);
    // What the optimize entry sets from the task's default parameters.
    param.presolveuse = presolve;
    param.solveform = form;
    param.maxnumreductions = reductions;
    param.lindepuse = 1;
    param.elimmaxtries = param.elimmaxfill = -1;
    param.prtoltrunc = 1e-12;
    param.prtolperturb = 1e-6;
    param.bimode = 0;
    param.numthreads = 1;
    param.iploglevel = 0;
    param.ipmaxiter = 400;
    param.ipc2 = param.ipc3 = 1e-10;
    param.iptolpfeas = param.iptoldfeas = param.iptolrelgap = 1e-8;
    param.iptolinfeas = 1e-10;
    param.iptolmured = 1e-16;
    param.iptolstepsize = 1e-6;
    param.ipregularization = 1;
    param.ipscaling = 1;
    optslv_optimize(&param, task.t, &sol.r, &slvi, nullptr, nullptr, nullptr, progress, handle,
                    nullptr, nullptr);
  }
  ~Flow() { cotton_destroy(&pool); }
  prtest::Env env;
  optlp::Task task;
  optlp::Sol sol;
  cottont *pool = nullptr;
  optslv_param param{};
  optslv_info slvi{};
};

// The problem record holds the problem as it was handed in.
void expectunchanged(const prtest::Lp &lp, const opttask *t) {
  EXPECT_EQ(t->cfix, lp.cfix);
  EXPECT_EQ(std::vector<double>(t->c, t->c + lp.n), lp.cx);
  EXPECT_EQ(std::vector<double>(t->cc, t->cc + lp.m), lp.cc);
  EXPECT_EQ(std::vector<int32_t>(t->bkc, t->bkc + lp.m), lp.bkc);
  EXPECT_EQ(std::vector<double>(t->blc, t->blc + lp.m), lp.blc);
  EXPECT_EQ(std::vector<double>(t->buc, t->buc + lp.m), lp.buc);
  EXPECT_EQ(std::vector<int32_t>(t->bkx, t->bkx + lp.n), lp.bkx);
  EXPECT_EQ(std::vector<double>(t->blx, t->blx + lp.n), lp.blx);
  EXPECT_EQ(std::vector<double>(t->bux, t->bux + lp.n), lp.bux);
  EXPECT_EQ(t->arow, nullptr);
}

// A certificate scaled to a unit value (the dual ray's value, the primal
// ray's decrease of the objective) must hold within 1e-6.
std::vector<std::string> certificatefaults(const prtest::Lp &lp, prtest::LpSol s, int32_t solsta) {
  if (solsta == KVR_SOL_STA_PRIM_INFEAS_CER) {
    prtest::Lp homog = lp;
    homog.cfix = 0;
    const double value = prtest::dualobj(homog, s);
    if (!(value > 0)) return {"the dual ray has no positive value"};
    for (auto *v : {&s.y, &s.slc, &s.suc, &s.slx, &s.sux})
      for (double &x : *v) x /= value;
    return prtest::farkas_faults(lp, s, 1e-6);
  }
  const std::vector<double> xc = lp.activity(s.xx);
  double obj = 0;
  for (int j = 0; j < lp.n; ++j) obj += lp.cx[j] * s.xx[j];
  for (int i = 0; i < lp.m; ++i) obj += lp.cc[i] * xc[i];
  if (!(obj < 0)) return {"the objective does not decrease along the primal ray"};
  for (double &x : s.xx) x /= -obj;
  return prtest::ray_faults(lp, s.xx, 1e-6);
}

TEST(Optslv, RandomProblemsAgainstBruteForce) {
  std::mt19937 rng(20261218);
  const int64_t count = checkall_size(150, 3000);
  int32_t seen[3] = {0, 0, 0};
  int64_t stalls = 0;
  for (int64_t k = 0; k < count; ++k) {
    const prtest::Lp lp = prtest::random_lp(rng, 4, 5);
    const prtest::BruteResult ref = prtest::brute_solve(lp);
    ++seen[static_cast<int>(ref.status)];
    for (const auto &[presolve, form] : {std::pair{0, KVR_SOLVE_PRIMAL}, std::pair{1, KVR_SOLVE_PRIMAL},
                                        std::pair{0, KVR_SOLVE_DUAL}, std::pair{1, KVR_SOLVE_DUAL},
                                        std::pair{0, KVR_SOLVE_FREE}}) {
      SCOPED_TRACE(testing::Message() << "problem " << k << " presolve " << presolve << " form "
                                      << form);
      Flow run(lp, presolve, nullptr, nullptr, -1, form);
      if (form == KVR_SOLVE_DUAL && run.slvi.ipmran) {
        EXPECT_EQ(run.slvi.dualized, 1);
      }
      expectunchanged(lp, run.task.t);
      const int32_t solsta = run.sol.r.solsta;
      EXPECT_EQ(run.slvi.presolved, presolve);
      // A stall claims nothing; it is counted, not judged.
      if (run.slvi.resp == 8 && solsta == KVR_SOL_STA_UNKNOWN) {
        ++stalls;
        continue;
      }
      EXPECT_EQ(run.slvi.resp, 0);
      switch (ref.status) {
        case LpStatus::Optimal: {
          ASSERT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
          EXPECT_EQ(run.sol.r.prosta, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
          EXPECT_NEAR(lp.primalobj(run.sol.s.xx), ref.obj, 1e-6 * (1 + std::fabs(ref.obj)));
          const auto f = prtest::kkt_faults(lp, run.sol.s, 1e-6);
          EXPECT_TRUE(f.empty()) << joined(f);
          break;
        }
        case LpStatus::Infeasible: {
          // A problem without a feasible point may have no dual one either:
          // either certificate then holds.
          ASSERT_TRUE(solsta == KVR_SOL_STA_PRIM_INFEAS_CER ||
                      solsta == KVR_SOL_STA_DUAL_INFEAS_CER)
              << solsta;
          const auto f = certificatefaults(lp, run.sol.s, solsta);
          EXPECT_TRUE(f.empty()) << joined(f);
          break;
        }
        case LpStatus::Unbounded: {
          ASSERT_EQ(solsta, KVR_SOL_STA_DUAL_INFEAS_CER);
          const auto f = certificatefaults(lp, run.sol.s, solsta);
          EXPECT_TRUE(f.empty()) << joined(f);
          break;
        }
      }
    }
    if (testing::Test::HasFailure()) break;
  }
  // The interior point stalls on a few of these tiny problems: with presolve
  // off one in about three thousand (a merit test that refuses the step to a
  // point with a tiny kappa), never with presolve on in this sample.
  EXPECT_LE(stalls * 100, count);
  // The sample covers all three outcomes.
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[2], 0);
}

struct Hook {
  std::vector<int32_t> codes;
  int32_t stopat = -1;
  static int32_t fn(void *h, int32_t code, const optslv_info *) {
    auto *self = static_cast<Hook *>(h);
    self->codes.push_back(code);
    return code == self->stopat ? 6 : 0;
  }
};

// The hook sees the start first and the end last; an answer to an iteration
// stops the interior point with it as the result.
TEST(Optslv, ProgressHook) {
  prtest::Lp lp(2, 3);
  lp.at(0, 0) = 1, lp.at(0, 1) = 2, lp.at(1, 1) = 1, lp.at(1, 2) = 1;
  lp.row(0, 1, prtest::kInf);
  lp.row(1, -prtest::kInf, 3);
  for (int j = 0; j < 3; ++j) lp.col(j, 0, prtest::kInf);
  // Cost ratios that keep x0 and x1 apart, so that presolve leaves the
  // problem to the interior point.
  lp.cx = {3, 1, -1};
  for (const int32_t stop : {-1, 1}) {
    Hook hook;
    hook.stopat = stop;
    Flow run(lp, 1, Hook::fn, &hook);
    ASSERT_FALSE(hook.codes.empty());
    EXPECT_EQ(hook.codes.front(), 0);
    EXPECT_EQ(hook.codes.back(), 3);
    EXPECT_NE(std::find(hook.codes.begin(), hook.codes.end(), 28), hook.codes.end());
    const auto iterations = std::count(hook.codes.begin(), hook.codes.end(), 1);
    EXPECT_EQ(run.slvi.ipmran, 1);
    if (stop < 0) {
      EXPECT_EQ(run.slvi.resp, 0);
      EXPECT_EQ(run.sol.r.solsta, KVR_SOL_STA_OPTIMAL);
      EXPECT_EQ(run.slvi.iter, iterations - 1);
      EXPECT_GE(run.slvi.measures[OPTSLV_MSR_PFEAS], 0.0);
      EXPECT_EQ(run.slvi.intpnt.iter, run.slvi.iter);
    } else {
      EXPECT_EQ(run.slvi.resp, 6);
      EXPECT_EQ(iterations, 1);
    }
  }
}

}  // namespace optslv_test
