// The netlib LPs read with KVR_readdata and solved by KVR_optimize under the
// free optimizer choice at default settings, with the free choice of the
// standard form, the primal one and the dual one, on one thread so that the
// outcome does not follow the machine's core count: each ends optimal with
// its primal objective within 1e-8 of the reference optimum (relative, at
// least absolute), but for the few listed below, and the primal simplex
// hot-started from its basic solution takes no iteration. `make check` solves the
// thirty files of tests/data/netlib; `make check-all` every file of the
// shared netlib folder ($KOVRA_NETLIB, or beside the project) against its
// optima.tsv.
#include <gtest/gtest.h>
#include <kovra.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "checkall.h"

namespace kovraoptnetlib_test {

// optima.tsv of the thirty files in tests/data/netlib.
const std::map<std::string, double> kOptima = {
    {"adlittle", 225494.96316},   {"afiro", -464.75314286},    {"agg", -35991767.287},
    {"bandm", -158.62801845},     {"blend", -30.812149846},    {"boeing2", -315.01872802},
    {"bore3d", 1373.0803942},     {"brandy", 1518.5098965},    {"capri", 2690.0129138},
    {"e226", -11.638929066},      {"etamacro", -755.7152333},  {"finnis", 172791.0656},
    {"grow7", -47787811.815},     {"israel", -896644.82186},   {"kb2", -1749.9001299},
    {"lotfi", -25.264706062},     {"recipe", -266.616},        {"sc105", -52.202061212},
    {"sc205", -52.202061212},     {"sc50a", -64.575077059},    {"sc50b", -70},
    {"scagr25", -14753433.061},   {"scagr7", -2331389.8243},   {"scfxm1", 18416.759028},
    {"scorpion", 1878.1248227},   {"sctap1", 1412.25},         {"share1b", -76589.318579},
    {"share2b", -415.73224074},   {"stocfor1", -41131.976219}, {"vtpbase", 129831.46246}};

// Where the interior solution falls short of 1e-8 at the default tolerances,
// the bound each one keeps: pilot4 ends 1.2e-8 away since the presolve frees
// the cost-free singletons of equality rows, which then join the cone of the
// free variables. The error is the interior point's on the reduced problem
// (the postsolve keeps its objective to the last digit). In the last few
// iterations the directions miss the primal residual on the rows of the
// cone's columns (4e-7 at the end, where the other rows stay right to 1e-10):
// every member of the cone carries the cone's weight, 3e15 at the end, and the
// relative error of the step on those rows grows with it, about 1e-16 times
// it. The error is the normal equations' own (x rebuilt from their solution
// misses those rows alike), with and without the dense-column handling of
// the cone's block (which only decides whether a factorization fails at
// iteration 27); refinement with the same factors cannot remove it, and the
// stop test allows it, as its primal bound is 1e-8 times the largest
// right-hand side or upper bound (2.7e4 here), 1.4e-5 at the end. The point
// ends slightly primal infeasible with both objectives 1.2e-8 low; y'rp then
// measures only their difference.
const std::map<std::string, double> kLooser = {{"pilot4", 1e-7}};
// Through the dual standard form: where the interior solution falls shorter
// (the bound it keeps). None now: greenbea, whose free variables' cone has
// 206 dense members among its 775, leaves rows that only they and columns
// near their bound cover all but singular in the sparse part of A D A'; the
// factorization shifts those rows and the solves take the shift out, where
// before boosted pivots there cost the dense members' steps and the run
// ended 6.9e-8 away (1e-10 now).
// forplan (costs of 1e7 from its bounds) and dfl001 (right-hand sides of 7e7
// after the row scaling) reach 1e-8 since the driver divides the dual form's
// costs and right-hand sides down to 3e5 and 1e4; before, forplan stalled and
// dfl001 ended 7e-7 away.
const std::map<std::string, double> kDualLooser = {};

struct Problem {
  std::string name, file;
  double optimum;
};

std::vector<Problem> problems() {
  std::vector<Problem> out;
  if (!checkall()) {
    for (const auto &[name, opt] : kOptima)
      out.push_back({name, std::string(KOVRA_TEST_DATA) + "/netlib/" + name + ".mps.gz", opt});
    return out;
  }
  std::string dir;
  if (const char *d = std::getenv("KOVRA_NETLIB")) dir = d;
  if (dir.empty()) dir = std::string(KOVRA_TEST_DATA) + "/../../../shared/data/netlib";
  std::ifstream in(dir + "/optima.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    Problem p;
    if (ss >> p.name >> p.optimum) {
      p.file = dir + "/" + p.name + ".mps.gz";
      if (access(p.file.c_str(), R_OK) == 0) out.push_back(p);
    }
  }
  return out;
}

struct Outcome {
  KVRrescode_enum r = KVR_RES_OK;
  int32_t solsta = -1, dual = -1;
  double pobj = 0;
  // The basic solution of basis identification.
  int32_t bassolsta = -1, numcon = 0, numbas = -1;
  double basobj = 0;
  // Iterations of the primal simplex hot-started from that basis.
  int32_t hotiter = -1;
};

// One solve on one thread in the given form (presolve at its default when
// presolve is negative).
Outcome solve(kvrenv_t env, const Problem &p, int32_t form, int32_t presolve = -1) {
  Outcome o;
  kvrtask_t task = nullptr;
  EXPECT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED), KVR_RES_OK);
  EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_NUM_THREADS, 1), KVR_RES_OK);
  EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, form), KVR_RES_OK);
  if (presolve >= 0) {
    EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_PRESOLVE_USE, presolve), KVR_RES_OK);
  }
  EXPECT_EQ(KVR_readdata(task, p.file.c_str()), KVR_RES_OK);
  o.r = KVR_optimize(task);
  KVR_getsolsta(task, KVR_SOL_ITR, &o.solsta);
  KVR_getprimalobj(task, KVR_SOL_ITR, &o.pobj);
  KVR_getintinf(task, KVR_IINF_INTPNT_SOLVE_DUAL, &o.dual);
  int32_t defined = 0, n = 0;
  KVR_solutiondef(task, KVR_SOL_BAS, &defined);
  KVR_getnumcon(task, &o.numcon);
  KVR_getnumvar(task, &n);
  if (defined) {
    KVR_getsolsta(task, KVR_SOL_BAS, &o.bassolsta);
    KVR_getprimalobj(task, KVR_SOL_BAS, &o.basobj);
    std::vector<int32_t> skc(o.numcon), skx(n);
    KVR_getskc(task, KVR_SOL_BAS, skc.data());
    KVR_getskx(task, KVR_SOL_BAS, skx.data());
    o.numbas = static_cast<int32_t>(std::count(skc.begin(), skc.end(), KVR_SK_BAS) +
                                    std::count(skx.begin(), skx.end(), KVR_SK_BAS));
  }
  if (defined && o.bassolsta == KVR_SOL_STA_OPTIMAL) {
    EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_PRIMAL_SIMPLEX), KVR_RES_OK);
    EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_SIM_HOTSTART, KVR_SIM_HOTSTART_STATUS_KEYS),
              KVR_RES_OK);
    EXPECT_EQ(KVR_optimize(task), KVR_RES_OK);
    int32_t primal = -1, dual = -1;
    KVR_getintinf(task, KVR_IINF_SIM_PRIMAL_ITER, &primal);
    KVR_getintinf(task, KVR_IINF_SIM_DUAL_ITER, &dual);
    o.hotiter = primal + dual;
  }
  KVR_deletetask(&task);
  return o;
}

void expectoptimal(const Outcome &o, const Problem &p, double tol) {
  EXPECT_EQ(o.r, KVR_RES_OK);
  EXPECT_EQ(o.solsta, KVR_SOL_STA_OPTIMAL);
  EXPECT_LE(std::fabs(o.pobj - p.optimum), tol * std::max(1.0, std::fabs(p.optimum)))
      << o.pobj << " against " << p.optimum;
}

// Where a simplex hot-started from the basic solution still iterates.
// Through the dual form pilot4's basic solution violates a row or a bound by
// up to 4e-7: within the tolerance of 1e-6 in the problem's units, not within
// the simplex's on its presolved, scaled problem. dfl001's basis, identified
// from an interior point 3e-10 away, takes 14 simplex iterations in the clean
// step (3000 from the 7e-7 point before); the hot start then makes 241
// degenerate ones at the same objective.
const std::vector<std::string> kHotIterates = {};
const std::vector<std::string> kDualHotIterates = {"dfl001", "pilot4"};

// Basis identification's answer, also after an interior point that stalled:
// an optimal basis, one basic key per row, the optimum to 1e-9.
void expectbasic(const Outcome &o, const Problem &p) {
  EXPECT_EQ(o.bassolsta, KVR_SOL_STA_OPTIMAL);
  EXPECT_EQ(o.numbas, o.numcon);
  EXPECT_LE(std::fabs(o.basobj - p.optimum), 1e-9 * std::max(1.0, std::fabs(p.optimum)))
      << o.basobj << " against " << p.optimum;
}

class Netlib : public testing::TestWithParam<int32_t> {};

// Under each choice of the standard form: free, the primal and the dual.
TEST_P(Netlib, OptimalToTheReference) {
  const int32_t form = GetParam();
  const std::vector<Problem> set = problems();
  if (set.empty()) GTEST_SKIP() << "no netlib folder (set KOVRA_NETLIB)";
  kvrenv_t env = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  auto listed = [](const std::vector<std::string> &v, const std::string &name) {
    return std::count(v.begin(), v.end(), name) > 0;
  };
  for (const Problem &p : set) {
    SCOPED_TRACE(p.name);
    const Outcome o = solve(env, p, form);
    expectbasic(o, p);
    if (!listed(o.dual ? kDualHotIterates : kHotIterates, p.name)) {
      EXPECT_EQ(o.hotiter, 0) << "simplex iterations from the basic solution";
    }
    if (form != KVR_SOLVE_FREE) {
      EXPECT_EQ(o.dual, form == KVR_SOLVE_DUAL ? 1 : 0);
    }
    const auto &looser = o.dual ? kDualLooser : kLooser;
    const auto it = looser.find(p.name);
    expectoptimal(o, p, it == looser.end() ? 1e-8 : it->second);
  }
  KVR_deleteenv(&env);
}

// ganges through the dual form, with and without presolve: after short
// affine steps the corrected directions moved tau and kappa so that every
// trial failed the merit test, and the run stalled on the regularization
// levels 1.7e-2 away. After a short affine step a corrected trial that
// fails is tried again without the corrector.
TEST(NetlibDual, RejectedCorrectedTrialsAreRetriedWithoutTheCorrector) {
  const Problem p{"ganges", std::string(KOVRA_TEST_DATA) + "/netlib/ganges.mps.gz", -109585.73613};
  kvrenv_t env = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  for (const int32_t presolve : {KVR_PRESOLVE_MODE_FREE, KVR_PRESOLVE_MODE_OFF}) {
    SCOPED_TRACE(presolve);
    const Outcome o = solve(env, p, KVR_SOLVE_DUAL, presolve);
    EXPECT_EQ(o.dual, 1);
    expectoptimal(o, p, 1e-8);
    expectbasic(o, p);
  }
  KVR_deleteenv(&env);
}

// lotfi through the dual form without presolve: rejected steps take the
// loop to the third regularization level, where the widened test passed at
// once with an objective error bound of 1e-7 and the point ended 5.5e-8
// away. The relaxed test, too, waits for an accurate objective: one more
// iteration, 1e-11 away.
TEST(NetlibDual, RelaxedEndWaitsForAnAccurateObjective) {
  const Problem p{"lotfi", std::string(KOVRA_TEST_DATA) + "/netlib/lotfi.mps.gz",
                  kOptima.at("lotfi")};
  kvrenv_t env = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  const Outcome o = solve(env, p, KVR_SOLVE_DUAL, KVR_PRESOLVE_MODE_OFF);
  EXPECT_EQ(o.dual, 1);
  expectoptimal(o, p, 1e-8);
  expectbasic(o, p);
  KVR_deleteenv(&env);
}

// One problem of the shared netlib folder through the dual form without
// presolve: optimal to 1e-8 with an optimal basis (skipped without the
// folder, as in make check).
void dualwithoutpresolve(const std::string &name) {
  if (!checkall()) GTEST_SKIP() << "the shared netlib folder only (make check-all)";
  const std::vector<Problem> set = problems();
  const auto p =
      std::find_if(set.begin(), set.end(), [&](const Problem &q) { return q.name == name; });
  if (p == set.end()) GTEST_SKIP() << "no " << name << " in the netlib folder";
  kvrenv_t env = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  const Outcome o = solve(env, *p, KVR_SOLVE_DUAL, KVR_PRESOLVE_MODE_OFF);
  EXPECT_EQ(o.dual, 1);
  expectoptimal(o, *p, 1e-8);
  expectbasic(o, *p);
  KVR_deleteenv(&env);
}

// dfl001: one iteration's factorizations failed five times, which raised the
// pivots' relative regularization to 1e-8, and the regularization levels that
// followed kept it. Their directions, which are not refined, missed the
// primal residual by 1e-4, every trial was rejected and the run stalled 1e-5
// away. The levels go back to the first raised value.
TEST(NetlibDual, LevelsAfterRaisedPivotsReachTheOptimum) { dualwithoutpresolve("dfl001"); }

// woodw: near the optimum the free variables' cone weight outgrows the other
// weights on some 200 rows, whose pivots the factorization boosts under the
// dense columns' low-rank correction. The directions then missed the primal
// residual (it rose 25x in one step) and the run ended 2.2e-8 away. Once
// such a direction shows, those rows are shifted and the shift taken out:
// 1.2e-9.
TEST(NetlibDual, ManyBoostedRowsUnderTheDenseColumnsAreShifted) { dualwithoutpresolve("woodw"); }

// perold: from a failed factorization on, the free variables' cone (its 414
// equality rows' duals) leaves some 60 poor pivots in the factor's trailing
// block. Refinement with the factor stalled 4% off, the directions missed
// the primal residual, and the regularization levels that took over cannot
// meet the cone members' dual equations: the run ended 2.5e-7 away,
// reported optimal. Far-off directions from such factors are refined by a
// Krylov method with the factor as preconditioner: 5e-10.
TEST(NetlibDual, PoorFactorsAreRefinedByKrylovSteps) { dualwithoutpresolve("perold"); }

INSTANTIATE_TEST_SUITE_P(Form, Netlib,
                         testing::Values(KVR_SOLVE_FREE, KVR_SOLVE_PRIMAL, KVR_SOLVE_DUAL),
                         [](const testing::TestParamInfo<int32_t> &info) {
                           return std::string(info.param == KVR_SOLVE_FREE     ? "Free"
                                              : info.param == KVR_SOLVE_PRIMAL ? "Primal"
                                                                               : "Dual");
                         });

}  // namespace kovraoptnetlib_test
