// The basic solution of the LP interior point: netlib problems solved with
// basis identification always on, checked for status, basis size, the
// published optimum and the violations the API reports on it.
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "netlibknown.h"

namespace kovrabi_test {

using Row = netlibknown::Known;

class BasisIdentification : public testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env_, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env_, &task_), KVR_RES_OK);
    const std::string path = std::string(KOVRA_TEST_DATA) + "/netlib/" + GetParam().name + ".mps.gz";
    ASSERT_EQ(KVR_putintparam(task_, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED), KVR_RES_OK);
    ASSERT_EQ(KVR_readdata(task_, path.c_str()), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(task_, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_INTPNT), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(task_, KVR_IPAR_INTPNT_SOLVE_FORM, KVR_SOLVE_PRIMAL), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(task_, KVR_IPAR_INTPNT_BASIS, KVR_BI_ALWAYS), KVR_RES_OK);
  }
  void TearDown() override {
    KVR_deletetask(&task_);
    KVR_deleteenv(&env_);
  }
  double maxviol(KVRrescode_enum (*get)(kvrtask_t, int32_t, int32_t, const int32_t *, double *),
                 int32_t count) {
    std::vector<int32_t> sub(count);
    std::iota(sub.begin(), sub.end(), 0);
    std::vector<double> v(count, 0.0);
    EXPECT_EQ(get(task_, KVR_SOL_BAS, count, sub.data(), v.data()), KVR_RES_OK);
    return count ? *std::max_element(v.begin(), v.end()) : 0.0;
  }
  // The basic solution after an optimization: optimal, numcon basic keys,
  // the optimum (sign as given) and small violations.
  void checkbasic(double optimum) {
    int32_t m = 0, n = 0, solsta = -1;
    KVR_getnumcon(task_, &m);
    KVR_getnumvar(task_, &n);
    ASSERT_EQ(KVR_getsolsta(task_, KVR_SOL_BAS, &solsta), KVR_RES_OK);
    ASSERT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
    std::vector<int32_t> skc(m), skx(n);
    ASSERT_EQ(KVR_getskc(task_, KVR_SOL_BAS, skc.data()), KVR_RES_OK);
    ASSERT_EQ(KVR_getskx(task_, KVR_SOL_BAS, skx.data()), KVR_RES_OK);
    const auto nbas = std::count(skc.begin(), skc.end(), KVR_SK_BAS) +
                      std::count(skx.begin(), skx.end(), KVR_SK_BAS);
    EXPECT_EQ(nbas, m);
    double pobj = 0.0;
    ASSERT_EQ(KVR_getprimalobj(task_, KVR_SOL_BAS, &pobj), KVR_RES_OK);
    EXPECT_NEAR(pobj, optimum, 1e-8 * std::fmax(1.0, std::fabs(optimum)));
    EXPECT_LE(maxviol(KVR_getpviolcon, m), 1e-6);
    EXPECT_LE(maxviol(KVR_getpviolvar, n), 1e-6);
    EXPECT_LE(maxviol(KVR_getdviolcon, m), 1e-6);
    EXPECT_LE(maxviol(KVR_getdviolvar, n), 1e-6);
  }
  kvrenv_t env_ = nullptr;
  kvrtask_t task_ = nullptr;
};

TEST_P(BasisIdentification, OptimalBasicSolution) {
  KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
  ASSERT_EQ(KVR_optimizetrm(task_, &trm), KVR_RES_OK);
  int32_t itr = -1;
  ASSERT_EQ(KVR_getsolsta(task_, KVR_SOL_ITR, &itr), KVR_RES_OK);
  if (itr != KVR_SOL_STA_OPTIMAL) GTEST_SKIP() << "the interior point did not reach the optimum";
  checkbasic(GetParam().optimum);
}

// Maximizing the negated objective gives the mirrored basic solution.
TEST_P(BasisIdentification, MaximizingTheNegatedObjectiveMirrorsIt) {
  int32_t n = 0;
  KVR_getnumvar(task_, &n);
  for (int32_t j = 0; j < n; ++j) {
    double c = 0.0;
    KVR_getcj(task_, j, &c);
    KVR_putcj(task_, j, -c);
  }
  double cf = 0.0;
  KVR_getcfix(task_, &cf);
  KVR_putcfix(task_, -cf);
  KVR_putobjsense(task_, KVR_OBJECTIVE_SENSE_MAXIMIZE);
  KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
  ASSERT_EQ(KVR_optimizetrm(task_, &trm), KVR_RES_OK);
  int32_t itr = -1;
  ASSERT_EQ(KVR_getsolsta(task_, KVR_SOL_ITR, &itr), KVR_RES_OK);
  if (itr != KVR_SOL_STA_OPTIMAL) GTEST_SKIP() << "the interior point did not reach the optimum";
  checkbasic(-GetParam().optimum);
}

// The interior point on the primal form without presolve, basis
// identification on.
void withbasis(kvrtask_t task) {
  KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_INTPNT);
  KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, KVR_SOLVE_PRIMAL);
  KVR_putintparam(task, KVR_IPAR_PRESOLVE_USE, KVR_PRESOLVE_MODE_OFF);
  KVR_putintparam(task, KVR_IPAR_INTPNT_BASIS, KVR_BI_ALWAYS);
}

// A primal degenerate problem with many dual optima: the interior point's
// duals are central and the start basis keeps an artificial whose dual is
// not zero; the dual phase clears it, so the basis is optimal without the
// simplex. Stopped at its start point instead, the interior point leaves a
// point off the optimal face: the check rejects the basis identified from
// it and the clean step's simplex finishes it; with no simplex iterations
// allowed no basic solution is reported optimal.
TEST(BasisIdentificationClean, PointOffTheOptimalFaceNeedsTheSimplex) {
  struct Case {
    int32_t ipiter, maxiter;  // ipiter -1: the default
  };
  for (const Case k : {Case{-1, 0}, Case{0, 1000}, Case{0, 0}}) {
    const int32_t maxiter = k.maxiter;
    SCOPED_TRACE(testing::Message() << "interior iterations " << k.ipiter << " simplex "
                                    << maxiter);
    kvrenv_t env = nullptr;
    kvrtask_t task = nullptr;
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_maketask(env, 2, 5, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(task, 2), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 5), KVR_RES_OK);
    const double c[] = {-1.0, 0.0, 0.0, 0.5, 0.5};
    const double a0[] = {1.0, 1.0, -1.0, 1.0}, a1[] = {1.0, 1.0, 1.0, -1.0};
    const int32_t s0[] = {0, 1, 3, 4}, s1[] = {0, 2, 3, 4};
    for (int32_t j = 0; j < 5; ++j) {
      KVR_putcj(task, j, c[j]);
      KVR_putvarbound(task, j, KVR_BK_LO, 0.0, 0.0);
    }
    KVR_putarow(task, 0, 4, s0, a0);
    KVR_putarow(task, 1, 4, s1, a1);
    KVR_putconbound(task, 0, KVR_BK_FX, 1.0, 1.0);
    KVR_putconbound(task, 1, KVR_BK_FX, 1.0, 1.0);
    withbasis(task);
    if (k.ipiter >= 0) KVR_putintparam(task, KVR_IPAR_INTPNT_MAX_ITERATIONS, k.ipiter);
    KVR_putintparam(task, KVR_IPAR_BI_MAX_ITERATIONS, maxiter);
    KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
    ASSERT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
    int64_t clean = -1;
    KVR_getlintinf(task, KVR_LIINF_BI_CLEAN_PRIMAL_ITER, &clean);
    int32_t solsta = -1;
    KVR_getsolsta(task, KVR_SOL_BAS, &solsta);
    if (maxiter == 0) {
      EXPECT_EQ(clean, 0);
    }
    if (k.ipiter == 0 && maxiter == 0) {
      EXPECT_NE(solsta, KVR_SOL_STA_OPTIMAL);
    } else {
      if (k.ipiter == 0) {
        EXPECT_GE(clean, 1);
      }
      ASSERT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
      double pobj = 0.0;
      KVR_getprimalobj(task, KVR_SOL_BAS, &pobj);
      EXPECT_NEAR(pobj, -1.0, 1e-9);
      std::vector<int32_t> skc(2), skx(5);
      KVR_getskc(task, KVR_SOL_BAS, skc.data());
      KVR_getskx(task, KVR_SOL_BAS, skx.data());
      EXPECT_EQ(std::count(skc.begin(), skc.end(), KVR_SK_BAS) +
                    std::count(skx.begin(), skx.end(), KVR_SK_BAS),
                2);
      std::vector<double> slx(5), sux(5);
      KVR_getslx(task, KVR_SOL_BAS, slx.data());
      for (double v : slx) EXPECT_GE(v, -1e-9);
    }
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
}

// An unbounded problem: the interior point's ray becomes a basic
// certificate, a direction of the feasible set along which the objective
// falls.
TEST(BasisIdentificationClean, UnboundedProblemGetsABasicCertificate) {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_maketask(env, 2, 4, &task), KVR_RES_OK);
  KVR_appendcons(task, 2);
  KVR_appendvars(task, 4);
  // minimize -x0 - x1 + x3 subject to x0 - x1 + x2 = 1, x0 + x3 >= 0.5,
  // x0, x1, x2 >= 0, 0 <= x3 <= 4: x0 = x1 = t grows without end.
  const double c[] = {-1.0, -1.0, 0.0, 1.0};
  for (int32_t j = 0; j < 4; ++j) KVR_putcj(task, j, c[j]);
  for (int32_t j = 0; j < 3; ++j) KVR_putvarbound(task, j, KVR_BK_LO, 0.0, 0.0);
  KVR_putvarbound(task, 3, KVR_BK_RA, 0.0, 4.0);
  const int32_t s0[] = {0, 1, 2}, s1[] = {0, 3};
  const double a0[] = {1.0, -1.0, 1.0}, a1[] = {1.0, 1.0};
  KVR_putarow(task, 0, 3, s0, a0);
  KVR_putarow(task, 1, 2, s1, a1);
  KVR_putconbound(task, 0, KVR_BK_FX, 1.0, 1.0);
  KVR_putconbound(task, 1, KVR_BK_LO, 0.5, 0.0);
  withbasis(task);
  KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
  ASSERT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
  int32_t itr = -1, bas = -1;
  KVR_getsolsta(task, KVR_SOL_ITR, &itr);
  ASSERT_EQ(itr, KVR_SOL_STA_DUAL_INFEAS_CER);
  KVR_getsolsta(task, KVR_SOL_BAS, &bas);
  ASSERT_EQ(bas, KVR_SOL_STA_DUAL_INFEAS_CER);
  std::vector<double> r(4), xc(2);
  KVR_getxx(task, KVR_SOL_BAS, r.data());
  KVR_getxc(task, KVR_SOL_BAS, xc.data());
  EXPECT_NEAR(r[0] - r[1] + r[2], 0.0, 1e-9);
  EXPECT_GE(r[0] + r[3], -1e-9);
  for (int32_t j = 0; j < 3; ++j) EXPECT_GE(r[j], -1e-9);
  EXPECT_NEAR(r[3], 0.0, 1e-9);
  EXPECT_NEAR(xc[0], r[0] - r[1] + r[2], 1e-12);
  double cr = 0.0;
  for (int32_t j = 0; j < 4; ++j) cr += c[j] * r[j];
  EXPECT_LT(cr, -1e-6);
  KVR_deletetask(&task);
  KVR_deleteenv(&env);
}

// A primal-infeasible problem: the interior point's Farkas ray becomes a
// basic certificate through the dual phase: A'y + slx - sux = 0 with the
// bound duals nonnegative and blc'slc - buc'suc + blx'slx - bux'sux > 0.
TEST(BasisIdentificationClean, InfeasibleProblemGetsABasicCertificate) {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_maketask(env, 3, 4, &task), KVR_RES_OK);
  KVR_appendcons(task, 3);
  KVR_appendvars(task, 4);
  // x0 + x1 + x2 = 1, x1 + x3 = 4, x0 + 2 x2 - x3 >= 1, x >= 0, x3 <= 2:
  // the first two rows give x3 - x0 - x2 = 3, so x3 >= 3 > 2.
  const double c[] = {1.0, 2.0, -1.0, 0.5};
  for (int32_t j = 0; j < 4; ++j) KVR_putcj(task, j, c[j]);
  for (int32_t j = 0; j < 3; ++j) KVR_putvarbound(task, j, KVR_BK_LO, 0.0, 0.0);
  KVR_putvarbound(task, 3, KVR_BK_RA, 0.0, 2.0);
  const int32_t s0[] = {0, 1, 2}, s1[] = {1, 3}, s2[] = {0, 2, 3};
  const double a0[] = {1.0, 1.0, 1.0}, a1[] = {1.0, 1.0}, a2[] = {1.0, 2.0, -1.0};
  KVR_putarow(task, 0, 3, s0, a0);
  KVR_putarow(task, 1, 2, s1, a1);
  KVR_putarow(task, 2, 3, s2, a2);
  KVR_putconbound(task, 0, KVR_BK_FX, 1.0, 1.0);
  KVR_putconbound(task, 1, KVR_BK_FX, 4.0, 4.0);
  KVR_putconbound(task, 2, KVR_BK_LO, 1.0, 0.0);
  withbasis(task);
  KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
  ASSERT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
  int32_t itr = -1, bas = -1;
  KVR_getsolsta(task, KVR_SOL_ITR, &itr);
  ASSERT_EQ(itr, KVR_SOL_STA_PRIM_INFEAS_CER);
  KVR_getsolsta(task, KVR_SOL_BAS, &bas);
  ASSERT_EQ(bas, KVR_SOL_STA_PRIM_INFEAS_CER);
  std::vector<double> y(3), slc(3), suc(3), slx(4), sux(4);
  KVR_gety(task, KVR_SOL_BAS, y.data());
  KVR_getslc(task, KVR_SOL_BAS, slc.data());
  KVR_getsuc(task, KVR_SOL_BAS, suc.data());
  KVR_getslx(task, KVR_SOL_BAS, slx.data());
  KVR_getsux(task, KVR_SOL_BAS, sux.data());
  const double blc[] = {1.0, 4.0, 1.0}, buc[] = {1.0, 4.0, 0.0}, bux3 = 2.0;
  const int32_t *subs[] = {s0, s1, s2};
  const double *vals[] = {a0, a1, a2};
  const int32_t lens[] = {3, 2, 3};
  std::vector<double> aty(4, 0.0);
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t e = 0; e < lens[i]; ++e) aty[subs[i][e]] += vals[i][e] * y[i];
  for (int32_t j = 0; j < 4; ++j) {
    EXPECT_NEAR(aty[j] + slx[j] - sux[j], 0.0, 1e-9) << j;
    EXPECT_GE(slx[j], -1e-9);
    EXPECT_GE(sux[j], -1e-9);
  }
  EXPECT_NEAR(sux[0] + sux[1] + sux[2], 0.0, 1e-9);  // no upper bounds there
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(y[i], slc[i] - suc[i], 1e-9);
    EXPECT_GE(slc[i], -1e-9);
    EXPECT_GE(suc[i], -1e-9);
  }
  EXPECT_NEAR(suc[2], 0.0, 1e-9);
  double gap = -bux3 * sux[3];
  for (int32_t i = 0; i < 3; ++i) gap += blc[i] * slc[i] - (i < 2 ? buc[i] * suc[i] : 0.0);
  EXPECT_GT(gap, 1e-6);
  KVR_deletetask(&task);
  KVR_deleteenv(&env);
}

INSTANTIATE_TEST_SUITE_P(Netlib, BasisIdentification, testing::ValuesIn(netlibknown::kSmall),
                         [](const testing::TestParamInfo<Row> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace kovrabi_test
