// The instance tier: real problems with reference optima, each solved
// through KVR_optimize by the optimizer of its row, as posed and through the
// dual, on 1 and on 4 threads. A row states the expected problem and
// solution status and the optimal objective with its relative tolerance;
// both objectives of the solution must lie within it. An optimizer joins the
// tier by adding its rows to the table, and a fault that a real problem once
// exposed keeps a row of its own, named after it.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>

#include "sdpatask.h"

namespace instancetier_test {

struct Row {
  const char *name;    // the test's name
  const char *file;    // under tests/data; .dat-s files are SDPA problems
  int32_t optimizer;
  double objective;    // the reference optimum; not read for a certificate
  double reltol;       // relative to max(1, |objective|)
  int32_t prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
  int32_t solsta = KVR_SOL_STA_OPTIMAL;
  // The LP interior point through its dual standard form: 0 holds it to
  // reltol, a positive value is the looser tolerance it keeps there, and a
  // negative one marks a problem on which it stalls there (skipped).
  double dualtol = 0.0;
  bool dualobjective = true;  // false: only the primal objective is held to the reference
};

constexpr int32_t kConic = KVR_OPTIMIZER_CONIC;
constexpr int32_t kIntpnt = KVR_OPTIMIZER_INTPNT;
constexpr int32_t kDualSimplex = KVR_OPTIMIZER_DUAL_SIMPLEX;
constexpr int32_t kPrimalSimplex = KVR_OPTIMIZER_PRIMAL_SIMPLEX;
constexpr int32_t kFreeSimplex = KVR_OPTIMIZER_FREE_SIMPLEX;

bool issimplex(int32_t optimizer) {
  return optimizer == kDualSimplex || optimizer == kPrimalSimplex || optimizer == kFreeSimplex;
}
constexpr int32_t kOpt = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
constexpr int32_t kOptimal = KVR_SOL_STA_OPTIMAL;

// Netlib optima from the shared data's optima.tsv (two LP solvers agree to
// 1e-9); SDPLIB ones as published, the tolerance at half a unit of the last
// published digit where that is looser; the CBF examples (no published
// optima) at their exact values where those are plain, else at the value
// both the primal and the dual objective reach. The CBF files with integer
// variables are solved as relaxations (integrality ignored).
const Row kRows[] = {
    {"afiro", "netlib/afiro.mps.gz", kConic, -464.75314286, 1e-6},
    {"sc50b", "netlib/sc50b.mps.gz", kConic, -70.0, 1e-6},
    {"sc50a", "netlib/sc50a.mps.gz", kConic, -64.575077059, 1e-6},
    {"sc105", "netlib/sc105.mps.gz", kConic, -52.202061212, 1e-6},
    {"kb2", "netlib/kb2.mps.gz", kConic, -1749.9001299, 1e-6},
    {"adlittle", "netlib/adlittle.mps.gz", kConic, 225494.96316, 1e-6},
    {"stocfor1", "netlib/stocfor1.mps.gz", kConic, -41131.976219, 1e-6},
    {"blend", "netlib/blend.mps.gz", kConic, -30.812149846, 1e-6},
    {"sc205", "netlib/sc205.mps.gz", kConic, -52.202061212, 1e-6},
    {"scagr7", "netlib/scagr7.mps.gz", kConic, -2331389.8243, 1e-6},
    {"share2b", "netlib/share2b.mps.gz", kConic, -415.73224074, 1e-6},
    {"recipe", "netlib/recipe.mps.gz", kConic, -266.616, 1e-6},
    {"vtpbase", "netlib/vtpbase.mps.gz", kConic, 129831.46246, 1e-6},
    {"lotfi", "netlib/lotfi.mps.gz", kConic, -25.264706062, 1e-6},
    // Through the dual it stalled 1e-4 away from the optimum with status optimal.
    {"share1b", "netlib/share1b.mps.gz", kConic, -76589.318579, 1e-6},
    {"boeing2", "netlib/boeing2.mps.gz", kConic, -315.01872802, 1e-6},
    {"bore3d", "netlib/bore3d.mps.gz", kConic, 1373.0803942, 1e-6},
    {"scorpion", "netlib/scorpion.mps.gz", kConic, 1878.1248227, 1e-6},
    {"capri", "netlib/capri.mps.gz", kConic, 2690.0129138, 1e-6},
    {"scagr25", "netlib/scagr25.mps.gz", kConic, -14753433.061, 1e-6},
    {"sctap1", "netlib/sctap1.mps.gz", kConic, 1412.25, 1e-6},
    {"brandy", "netlib/brandy.mps.gz", kConic, 1518.5098965, 1e-6},
    {"israel", "netlib/israel.mps.gz", kConic, -896644.82186, 1e-6},
    {"etamacro", "netlib/etamacro.mps.gz", kConic, -755.71523330, 1e-6},
    // Through the dual it ended stalled with a dual infeasibility
    // certificate that did not verify: the problem is feasible.
    {"agg", "netlib/agg.mps.gz", kConic, -35991767.287, 1e-6},
    {"scfxm1", "netlib/scfxm1.mps.gz", kConic, 18416.759028, 1e-6},
    {"grow7", "netlib/grow7.mps.gz", kConic, -47787811.815, 1e-6},
    {"bandm", "netlib/bandm.mps.gz", kConic, -158.62801845, 1e-6},
    {"finnis", "netlib/finnis.mps.gz", kConic, 172791.06560, 1e-6},
    {"e226", "netlib/e226.mps.gz", kConic, -11.638929066, 1e-6},
    // Both stalled through the dual 1e-5 away from their optima with status optimal.
    {"agg2", "netlib/agg2.mps.gz", kConic, -20239252.356, 1e-6},
    {"agg3", "netlib/agg3.mps.gz", kConic, 10312115.935, 1e-6},
    // The LP interior point, to 1e-8 relative as it promises on netlib, as
    // posed and through the dual standard form.
    {"afiro_lp", "netlib/afiro.mps.gz", kIntpnt, -464.75314286, 1e-8},
    {"sc50b_lp", "netlib/sc50b.mps.gz", kIntpnt, -70.0, 1e-8},
    {"sc50a_lp", "netlib/sc50a.mps.gz", kIntpnt, -64.575077059, 1e-8},
    {"sc105_lp", "netlib/sc105.mps.gz", kIntpnt, -52.202061212, 1e-8},
    {"kb2_lp", "netlib/kb2.mps.gz", kIntpnt, -1749.9001299, 1e-8},
    {"adlittle_lp", "netlib/adlittle.mps.gz", kIntpnt, 225494.96316, 1e-8},
    {"stocfor1_lp", "netlib/stocfor1.mps.gz", kIntpnt, -41131.976219, 1e-8},
    {"blend_lp", "netlib/blend.mps.gz", kIntpnt, -30.812149846, 1e-8},
    {"sc205_lp", "netlib/sc205.mps.gz", kIntpnt, -52.202061212, 1e-8},
    {"scagr7_lp", "netlib/scagr7.mps.gz", kIntpnt, -2331389.8243, 1e-8},
    {"share2b_lp", "netlib/share2b.mps.gz", kIntpnt, -415.73224074, 1e-8},
    {"recipe_lp", "netlib/recipe.mps.gz", kIntpnt, -266.616, 1e-8},
    {"vtpbase_lp", "netlib/vtpbase.mps.gz", kIntpnt, 129831.46246, 1e-8},
    {"lotfi_lp", "netlib/lotfi.mps.gz", kIntpnt, -25.264706062, 1e-8},
    {"share1b_lp", "netlib/share1b.mps.gz", kIntpnt, -76589.318579, 1e-8},
    {"boeing2_lp", "netlib/boeing2.mps.gz", kIntpnt, -315.01872802, 1e-8},
    // Through the dual form its last step (taken where the tau pivot was
    // lost to rounding) ends the dual objective 3.2e-8 away.
    {"bore3d_lp", "netlib/bore3d.mps.gz", kIntpnt, 1373.0803942, 1e-8,
     KVR_PRO_STA_PRIM_AND_DUAL_FEAS, KVR_SOL_STA_OPTIMAL, 1e-7},
    {"scorpion_lp", "netlib/scorpion.mps.gz", kIntpnt, 1878.1248227, 1e-8},
    {"capri_lp", "netlib/capri.mps.gz", kIntpnt, 2690.0129138, 1e-8},
    {"scagr25_lp", "netlib/scagr25.mps.gz", kIntpnt, -14753433.061, 1e-8},
    {"sctap1_lp", "netlib/sctap1.mps.gz", kIntpnt, 1412.25, 1e-8},
    {"brandy_lp", "netlib/brandy.mps.gz", kIntpnt, 1518.5098965, 1e-8},
    {"israel_lp", "netlib/israel.mps.gz", kIntpnt, -896644.82186, 1e-8},
    {"etamacro_lp", "netlib/etamacro.mps.gz", kIntpnt, -755.71523330, 1e-8},
    {"agg_lp", "netlib/agg.mps.gz", kIntpnt, -35991767.287, 1e-8},
    {"scfxm1_lp", "netlib/scfxm1.mps.gz", kIntpnt, 18416.759028, 1e-8},
    {"grow7_lp", "netlib/grow7.mps.gz", kIntpnt, -47787811.815, 1e-8},
    {"bandm_lp", "netlib/bandm.mps.gz", kIntpnt, -158.62801845, 1e-8},
    {"finnis_lp", "netlib/finnis.mps.gz", kIntpnt, 172791.06560, 1e-8},
    {"e226_lp", "netlib/e226.mps.gz", kIntpnt, -11.638929066, 1e-8},
    {"agg2_lp", "netlib/agg2.mps.gz", kIntpnt, -20239252.356, 1e-8},
    {"agg3_lp", "netlib/agg3.mps.gz", kIntpnt, 10312115.935, 1e-8},
    // The classic simplex, to 1e-8 relative, its basic solution as posed and
    // with the dual solve form.
    {"afiro_dsim", "netlib/afiro.mps.gz", kDualSimplex, -464.75314286, 1e-8},
    {"sc50b_dsim", "netlib/sc50b.mps.gz", kDualSimplex, -70.0, 1e-8},
    {"adlittle_dsim", "netlib/adlittle.mps.gz", kDualSimplex, 225494.96316, 1e-8},
    {"blend_dsim", "netlib/blend.mps.gz", kDualSimplex, -30.812149846, 1e-8},
    {"scagr7_dsim", "netlib/scagr7.mps.gz", kDualSimplex, -2331389.8243, 1e-8},
    {"share2b_dsim", "netlib/share2b.mps.gz", kDualSimplex, -415.73224074, 1e-8},
    {"boeing2_dsim", "netlib/boeing2.mps.gz", kDualSimplex, -315.01872802, 1e-8},
    {"bandm_dsim", "netlib/bandm.mps.gz", kDualSimplex, -158.62801845, 1e-8},
    {"e226_dsim", "netlib/e226.mps.gz", kDualSimplex, -11.638929066, 1e-8},
    {"agg2_dsim", "netlib/agg2.mps.gz", kDualSimplex, -20239252.356, 1e-8},
    {"afiro_psim", "netlib/afiro.mps.gz", kPrimalSimplex, -464.75314286, 1e-8},
    {"sc105_psim", "netlib/sc105.mps.gz", kPrimalSimplex, -52.202061212, 1e-8},
    {"kb2_psim", "netlib/kb2.mps.gz", kPrimalSimplex, -1749.9001299, 1e-8},
    {"stocfor1_psim", "netlib/stocfor1.mps.gz", kPrimalSimplex, -41131.976219, 1e-8},
    {"recipe_psim", "netlib/recipe.mps.gz", kPrimalSimplex, -266.616, 1e-8},
    {"scorpion_psim", "netlib/scorpion.mps.gz", kPrimalSimplex, 1878.1248227, 1e-8},
    {"israel_psim", "netlib/israel.mps.gz", kPrimalSimplex, -896644.82186, 1e-8},
    {"scagr25_psim", "netlib/scagr25.mps.gz", kPrimalSimplex, -14753433.061, 1e-8},
    // The primal simplex once ended with a dual infeasibility certificate
    // that did not verify (lotfi), optimal 1e-5 off the optimum (capri), and
    // at the set-back limit (scrs8).
    {"lotfi_psim", "netlib/lotfi.mps.gz", kPrimalSimplex, -25.264706062, 1e-8},
    {"capri_psim", "netlib/capri.mps.gz", kPrimalSimplex, 2690.0129138, 1e-8},
    {"scrs8_psim", "netlib/scrs8.mps.gz", kPrimalSimplex, 904.2969538, 1e-8},
    {"sc50a_sim", "netlib/sc50a.mps.gz", kFreeSimplex, -64.575077059, 1e-8},
    {"sc205_sim", "netlib/sc205.mps.gz", kFreeSimplex, -52.202061212, 1e-8},
    {"vtpbase_sim", "netlib/vtpbase.mps.gz", kFreeSimplex, 129831.46246, 1e-8},
    {"bore3d_sim", "netlib/bore3d.mps.gz", kFreeSimplex, 1373.0803942, 1e-8},
    {"brandy_sim", "netlib/brandy.mps.gz", kFreeSimplex, 1518.5098965, 1e-8},
    {"scfxm1_sim", "netlib/scfxm1.mps.gz", kFreeSimplex, 18416.759028, 1e-8},
    {"finnis_sim", "netlib/finnis.mps.gz", kFreeSimplex, 172791.06560, 1e-8},
    {"etamacro_sim", "netlib/etamacro.mps.gz", kFreeSimplex, -755.71523330, 1e-8},
    {"capri_sim", "netlib/capri.mps.gz", kFreeSimplex, 2690.0129138, 1e-8},
    {"lotfi_sim", "netlib/lotfi.mps.gz", kFreeSimplex, -25.264706062, 1e-8},
    // Convex QPs (Maros-Meszaros) through the quadratic path of the interior point,
    // to 1e-6 of the optima in the set's README (eight significant digits),
    // the primal and the dual objective both.
    {"cvxqp1_s_qp", "maros/cvxqp1_s.qps.gz", kIntpnt, 1.1590718e+04, 1e-6},
    {"genhs28_qp", "maros/genhs28.qps.gz", kIntpnt, 9.2717369e-01, 1e-6},
    {"hs118_qp", "maros/hs118.qps.gz", kIntpnt, 6.6482045e+02, 1e-6},
    {"hs21_qp", "maros/hs21.qps.gz", kIntpnt, -9.9960000e+01, 1e-6},
    {"hs35_qp", "maros/hs35.qps.gz", kIntpnt, 1.1111111e-01, 1e-6},
    {"hs51_qp", "maros/hs51.qps.gz", kIntpnt, 8.8817842e-16, 1e-6},
    {"lotschd_qp", "maros/lotschd.qps.gz", kIntpnt, 2.3984159e+03, 1e-6},
    {"qadlittl_qp", "maros/qadlittl.qps.gz", kIntpnt, 4.8031886e+05, 1e-6},
    {"qafiro_qp", "maros/qafiro.qps.gz", kIntpnt, -1.5907818e+00, 1e-6},
    {"zecevic2_qp", "maros/zecevic2.qps.gz", kIntpnt, -4.1250000e+00, 1e-6},
    {"control1", "sdplib/control1.dat-s", kConic, 17.78463, 5e-6 / 17.78463},
    {"theta1", "sdplib/theta1.dat-s", kConic, 23.0, 1e-6},
    {"truss1", "sdplib/truss1.dat-s", kConic, -8.999996, 1e-6},
    {"cbf_dual", "cbf/example_cbf_dual.cbf", kConic, 4.0, 1e-6},
    {"cbf_primal", "cbf/example_cbf_primal.cbf", kConic, 0.75, 1e-6},
    {"cbf_soc_sdp", "cbf/example_soc_sdp.cbf", kConic, 0.70571049, 1e-6},
    {"cbf_mix_relaxed", "cbf/example_cbf_mix.cbf", kConic, 4.0, 1e-6},
    {"cbf_diagzeroimpl_relaxed", "cbf/example_diagzeroimpl.cbf", kConic, -1.0, 1e-6},
    {"cbf_multaggr_relaxed", "cbf/example_multaggr.cbf", kConic, -1.0971675395, 1e-6},
    {"cbf_small_relaxed", "cbf/example_small_cbf.cbf", kConic, -8.7773403229, 1e-6},
    {"cbf_small_lplus_relaxed", "cbf/example_small_L+.cbf", kConic, 0.0, 0.0,
     KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER},
    {"cbf_small_lminus_relaxed", "cbf/example_small_L-.cbf", kConic, 0.0, 0.0,
     KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER},
};

// Puts the row's problem into the empty task.
KVRrescode_enum read(const Row &row, kvrtask_t task) {
  const std::string path = std::string(KOVRA_TEST_DATA) + "/" + row.file;
  if (path.size() > 6 && path.compare(path.size() - 6, 6, ".dat-s") == 0) {
    sdpa::Problem p;
    if (!sdpa::read(path, &p)) return KVR_RES_ERR_FILE_OPEN;
    return sdpatask::load(p, task);
  }
  // The netlib files are fixed MPS with blanks in some names.
  KVRrescode_enum r = KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
  return r == KVR_RES_OK ? KVR_readdata(task, path.c_str()) : r;
}

using Case = std::tuple<int32_t, int32_t, Row>;  // solve form, threads, row

class InstanceTier : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK); }
  void TearDown() override { KVR_deleteenv(&env); }
  kvrenv_t env = nullptr;
};

TEST_P(InstanceTier, ReachesTheReference) {
  const auto &[form, threads, row] = GetParam();
  kvrtask_t task = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  struct Deleter {
    kvrtask_t *t;
    ~Deleter() { KVR_deletetask(t); }
  } deleter{&task};
  ASSERT_EQ(read(row, task), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_OPTIMIZER, row.optimizer), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, form), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_SIM_SOLVE_FORM, form), KVR_RES_OK);
  // The simplex answers in the basic solution.
  const int32_t sol = issimplex(row.optimizer) ? KVR_SOL_BAS : KVR_SOL_ITR;
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_NUM_THREADS, threads), KVR_RES_OK);
  if (row.optimizer != KVR_OPTIMIZER_MIXED_INT) {
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_MIO_MODE, KVR_MIO_MODE_IGNORED), KVR_RES_OK);
  }
  const bool lpdual = form == KVR_SOLVE_DUAL && row.optimizer == kIntpnt;
  if (lpdual && row.dualtol < 0) GTEST_SKIP() << "the interior point stalls on its dual form";
  KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
  ASSERT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
  int32_t prosta = -1, solsta = -1;
  ASSERT_EQ(KVR_getprosta(task, sol, &prosta), KVR_RES_OK);
  ASSERT_EQ(KVR_getsolsta(task, sol, &solsta), KVR_RES_OK);
  EXPECT_EQ(prosta, row.prosta) << "run code " << trm;
  EXPECT_EQ(solsta, row.solsta) << "run code " << trm;
  if (row.solsta != KVR_SOL_STA_OPTIMAL) return;
  double pobj = 0.0, dobj = 0.0;
  ASSERT_EQ(KVR_getprimalobj(task, sol, &pobj), KVR_RES_OK);
  ASSERT_EQ(KVR_getdualobj(task, sol, &dobj), KVR_RES_OK);
  const double tol = (lpdual && row.dualtol > 0 ? row.dualtol : row.reltol) *
                     std::fmax(1.0, std::fabs(row.objective));
  EXPECT_NEAR(pobj, row.objective, tol) << "run code " << trm;
  if (row.dualobjective) {
    EXPECT_NEAR(dobj, row.objective, tol) << "run code " << trm;
  }
  // As posed and through the dual, a linear task's interior-point answer also
  // carries the basic solution of basis identification, as accurate as the
  // interior one.
  int32_t probtype = -1;
  ASSERT_EQ(KVR_getprobtype(task, &probtype), KVR_RES_OK);
  if (row.optimizer != kIntpnt || probtype != KVR_PROBTYPE_LO) return;
  int32_t basdef = 0;
  ASSERT_EQ(KVR_solutiondef(task, KVR_SOL_BAS, &basdef), KVR_RES_OK);
  ASSERT_TRUE(basdef);
  ASSERT_EQ(KVR_getsolsta(task, KVR_SOL_BAS, &solsta), KVR_RES_OK);
  EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
  ASSERT_EQ(KVR_getprimalobj(task, KVR_SOL_BAS, &pobj), KVR_RES_OK);
  EXPECT_NEAR(pobj, row.objective, row.reltol * std::fmax(1.0, std::fabs(row.objective)));
}

std::string rowname(const testing::TestParamInfo<Case> &info) {
  return std::get<2>(info.param).name;
}

// One suite per form and thread count: ctest runs them side by side.
INSTANTIATE_TEST_SUITE_P(AsPosed1, InstanceTier,
                         testing::Combine(testing::Values(KVR_SOLVE_PRIMAL), testing::Values(1),
                                          testing::ValuesIn(kRows)),
                         rowname);
INSTANTIATE_TEST_SUITE_P(AsPosed4, InstanceTier,
                         testing::Combine(testing::Values(KVR_SOLVE_PRIMAL), testing::Values(4),
                                          testing::ValuesIn(kRows)),
                         rowname);
INSTANTIATE_TEST_SUITE_P(Dual1, InstanceTier,
                         testing::Combine(testing::Values(KVR_SOLVE_DUAL), testing::Values(1),
                                          testing::ValuesIn(kRows)),
                         rowname);
INSTANTIATE_TEST_SUITE_P(Dual4, InstanceTier,
                         testing::Combine(testing::Values(KVR_SOLVE_DUAL), testing::Values(4),
                                          testing::ValuesIn(kRows)),
                         rowname);

}  // namespace instancetier_test
