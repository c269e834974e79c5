// Quadratic tasks through the conic optimizer: the factors of quadratic
// terms against their products, the conic form's layout, solves of small
// QPs and QCQPs through the C interface (optima derived by hand), the
// refusals of non-convex tasks, and the conic task made for the
// mixed-integer optimizer.
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovraqo.h"
#include "api/kovrasys.h"
#include "conictask.h"
#include "cpub/cotton.h"
#include "optimize/afcoco.h"

namespace kovraqo_test {

const double kInf = 1e30;

class Qo : public conictask::TaskFixture {
 protected:
  double dinf(KVRdinfitem_enum k) {
    double v = 0;
    EXPECT_EQ(KVR_getdouinf(task, k, &v), KVR_RES_OK);
    return v;
  }
  int32_t iinf(KVRiinfitem_enum k) {
    int32_t v = 0;
    EXPECT_EQ(KVR_getintinf(task, k, &v), KVR_RES_OK);
    return v;
  }
  void vars(int32_t n) {
    ASSERT_EQ(KVR_appendvars(task, n), KVR_RES_OK);
    for (int32_t j = 0; j < n; ++j)
      ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_FR, -kInf, kInf), KVR_RES_OK);
  }
  void row(const std::vector<double> &a, int32_t bk, double lo, double up) {
    int32_t i = 0;
    ASSERT_EQ(KVR_getnumcon(task, &i), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
    for (int32_t j = 0; j < static_cast<int32_t>(a.size()); ++j)
      if (a[j] != 0.0) {
        ASSERT_EQ(KVR_putaij(task, i, j, a[j]), KVR_RES_OK);
      }
    ASSERT_EQ(KVR_putconbound(task, i, bk, lo, up), KVR_RES_OK);
  }
  // Solves and checks an optimal interior solution: both objectives within
  // 1e-7 (relative) of want, the solution's KKT violations at most 1e-7 and
  // snx zero.
  void optimal(double want) {
    KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
    ASSERT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
    EXPECT_EQ(trm, KVR_RES_OK);
    int32_t s = -1;
    ASSERT_EQ(KVR_getsolsta(task, KVR_SOL_ITR, &s), KVR_RES_OK);
    EXPECT_EQ(s, KVR_SOL_STA_OPTIMAL);
    double pobj = 0, dobj = 0;
    ASSERT_EQ(KVR_getprimalobj(task, KVR_SOL_ITR, &pobj), KVR_RES_OK);
    ASSERT_EQ(KVR_getdualobj(task, KVR_SOL_ITR, &dobj), KVR_RES_OK);
    const double tol = 1e-7 * std::max(1.0, std::fabs(want));
    EXPECT_NEAR(pobj, want, tol);
    EXPECT_NEAR(dobj, want, tol);
    EXPECT_NEAR(dinf(KVR_DINF_INTPNT_PRIMAL_OBJ), want, 1e-6 * std::max(1.0, std::fabs(want)));
    ASSERT_EQ(KVR_updatesolutioninfo(task, KVR_SOL_ITR), KVR_RES_OK);
    for (auto k : {KVR_DINF_SOL_ITR_PVIOLCON, KVR_DINF_SOL_ITR_PVIOLVAR,
                   KVR_DINF_SOL_ITR_DVIOLCON, KVR_DINF_SOL_ITR_DVIOLVAR})
      EXPECT_LE(dinf(k), 1e-7) << k;
    int32_t n = 0;
    ASSERT_EQ(KVR_getnumvar(task, &n), KVR_RES_OK);
    std::vector<double> snx(static_cast<size_t>(n), 1.0);
    ASSERT_EQ(KVR_getsnx(task, KVR_SOL_ITR, snx.data()), KVR_RES_OK);
    for (double v : snx) EXPECT_EQ(v, 0.0);
  }
  std::vector<double> xx() {
    int32_t n = 0;
    EXPECT_EQ(KVR_getnumvar(task, &n), KVR_RES_OK);
    std::vector<double> x(static_cast<size_t>(n));
    EXPECT_EQ(KVR_getxx(task, KVR_SOL_ITR, x.data()), KVR_RES_OK);
    return x;
  }
};

// ---------------------------------------------------------------- problems

// min x1^2 + x2^2 - 2x1 - 4x2, x1 + x2 <= 2.
void smallqp(kvrtask_t task) {
  const int32_t qi[] = {0, 1}, qj[] = {0, 1};
  const double qv[] = {2.0, 2.0};
  ASSERT_EQ(KVR_putqobj(task, 2, qi, qj, qv), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 0, -2.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 1, -4.0), KVR_RES_OK);
}

struct OptimizerCase {
  int32_t opt;
  int32_t scaling;
};

class QoSolve : public Qo, public testing::WithParamInterface<OptimizerCase> {
 protected:
  void SetUp() override {
    Qo::SetUp();
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_OPTIMIZER, GetParam().opt), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_SCALING, GetParam().scaling), KVR_RES_OK);
  }
};

TEST_P(QoSolve, LinearPartAndRow) {
  vars(2);
  smallqp(task);
  row({1, 1}, KVR_BK_UP, -kInf, 2.0);
  optimal(-4.5);
  const std::vector<double> x = xx();
  EXPECT_NEAR(x[0], 0.5, 1e-6);
  EXPECT_NEAR(x[1], 1.5, 1e-6);
  double y = 0;
  ASSERT_EQ(KVR_getyslice(task, KVR_SOL_ITR, 0, 1, &y), KVR_RES_OK);
  EXPECT_NEAR(std::fabs(y), 1.0, 1e-6);
}

TEST_P(QoSolve, NormFormWithoutLinearPart) {
  vars(2);
  const int32_t qi[] = {0, 1}, qj[] = {0, 1};
  const double qv[] = {2.0, 2.0};
  ASSERT_EQ(KVR_putqobj(task, 2, qi, qj, qv), KVR_RES_OK);
  row({1, 1}, KVR_BK_LO, 2.0, kInf);
  optimal(2.0);
  EXPECT_NEAR(dinf(KVR_DINF_INTPNT_PRIMAL_OBJ), 2.0, 1e-7);
  const std::vector<double> x = xx();
  EXPECT_NEAR(x[0], 1.0, 1e-6);
  EXPECT_NEAR(x[1], 1.0, 1e-6);
}

TEST_P(QoSolve, MaximizeConcave) {
  vars(1);
  const int32_t qi[] = {0}, qj[] = {0};
  const double qv[] = {-2.0};
  ASSERT_EQ(KVR_putqobj(task, 1, qi, qj, qv), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 0, 2.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
  optimal(1.0);
  EXPECT_NEAR(xx()[0], 1.0, 1e-6);
}

// max x1 + x2 (or min -x1 - x2) subject to x1^2 + x2^2 <= 2.
TEST_P(QoSolve, QuadraticConstraint) {
  for (bool maximize : {true, false}) {
    SCOPED_TRACE(maximize);
    vars(2);
    const double s = maximize ? 1.0 : -1.0;
    ASSERT_EQ(KVR_putcj(task, 0, s), KVR_RES_OK);
    ASSERT_EQ(KVR_putcj(task, 1, s), KVR_RES_OK);
    ASSERT_EQ(KVR_putobjsense(task, maximize ? KVR_OBJECTIVE_SENSE_MAXIMIZE
                                             : KVR_OBJECTIVE_SENSE_MINIMIZE),
              KVR_RES_OK);
    row({0, 0}, KVR_BK_UP, -kInf, 2.0);
    const int32_t qi[] = {0, 1}, qj[] = {0, 1};
    const double qv[] = {2.0, 2.0};
    ASSERT_EQ(KVR_putqconk(task, 0, 2, qi, qj, qv), KVR_RES_OK);
    optimal(maximize ? 2.0 : -2.0);
    const std::vector<double> x = xx();
    EXPECT_NEAR(x[0], 1.0, 1e-6);
    EXPECT_NEAR(x[1], 1.0, 1e-6);
    double xc = 0;
    ASSERT_EQ(KVR_getxcslice(task, KVR_SOL_ITR, 0, 1, &xc), KVR_RES_OK);
    EXPECT_NEAR(xc, 2.0, 1e-6);
    int32_t sk = -1;
    ASSERT_EQ(KVR_getskcslice(task, KVR_SOL_ITR, 0, 1, &sk), KVR_RES_OK);
    EXPECT_EQ(sk, KVR_SK_UPR);
    ASSERT_EQ(KVR_removecons(task, 1, std::vector<int32_t>{0}.data()), KVR_RES_OK);
    ASSERT_EQ(KVR_removevars(task, 2, std::vector<int32_t>{0, 1}.data()), KVR_RES_OK);
  }
}

TEST_P(QoSolve, InfeasibleCertificate) {
  vars(2);
  row({0, 0}, KVR_BK_UP, -kInf, 1.0);
  const int32_t qi[] = {0, 1}, qj[] = {0, 1};
  const double qv[] = {2.0, 2.0};
  ASSERT_EQ(KVR_putqconk(task, 0, 2, qi, qj, qv), KVR_RES_OK);
  row({1, 1}, KVR_BK_LO, 3.0, kInf);
  KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
  ASSERT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
  int32_t s = -1;
  ASSERT_EQ(KVR_getsolsta(task, KVR_SOL_ITR, &s), KVR_RES_OK);
  EXPECT_EQ(s, KVR_SOL_STA_PRIM_INFEAS_CER);
  // The x part comes from the duals: x = -H^-1 F'y over the quadratic row.
  for (double v : xx()) EXPECT_TRUE(std::isfinite(v));
  double y[2] = {0, 0};
  ASSERT_EQ(KVR_getyslice(task, KVR_SOL_ITR, 0, 2, y), KVR_RES_OK);
  EXPECT_LT(y[0], 0.0);
  EXPECT_GT(y[1], 0.0);
}

INSTANTIATE_TEST_SUITE_P(Optimizers, QoSolve,
                         testing::Values(OptimizerCase{KVR_OPTIMIZER_INTPNT, KVR_SCALING_FREE},
                                         OptimizerCase{KVR_OPTIMIZER_FREE, KVR_SCALING_FREE},
                                         OptimizerCase{KVR_OPTIMIZER_INTPNT, KVR_SCALING_NONE}));

// ---------------------------------------------------------------- refusals

struct Refusal {
  const char *name;
  KVRrescode_enum code;
};

TEST_F(Qo, NonConvexTasksAreRefusedWithNothingStored) {
  const Refusal cases[] = {
      {"min indefinite objective", KVR_RES_ERR_OBJ_Q_NOT_PSD},
      {"max convex objective", KVR_RES_ERR_OBJ_Q_NOT_NSD},
      {"lower bounded convex row", KVR_RES_ERR_CON_Q_NOT_NSD},
      {"upper bounded indefinite row", KVR_RES_ERR_CON_Q_NOT_PSD},
      {"fixed quadratic row", KVR_RES_ERR_NONLINEAR_EQUALITY},
      {"ranged quadratic row", KVR_RES_ERR_NONLINEAR_RANGED},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(t, 2), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarboundsliceconst(t, 0, 2, KVR_BK_FR, -kInf, kInf), KVR_RES_OK);
    const std::string n = c.name;
    const int32_t qi[] = {0, 1, 1}, qj[] = {0, 1, 0};
    if (n.find("objective") != std::string::npos) {
      const double indefinite[] = {2.0, -2.0};
      const double convex[] = {2.0};
      if (n[0] == 'm' && n[1] == 'i')
        ASSERT_EQ(KVR_putqobj(t, 2, qi, qj, indefinite), KVR_RES_OK);
      else {
        ASSERT_EQ(KVR_putqobj(t, 1, qi, qj, convex), KVR_RES_OK);
        ASSERT_EQ(KVR_putobjsense(t, KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
      }
    } else {
      ASSERT_EQ(KVR_appendcons(t, 1), KVR_RES_OK);
      const double convex[] = {2.0, 2.0}, indefinite[] = {1.0, 1.0, 2.0};
      if (c.code == KVR_RES_ERR_CON_Q_NOT_PSD)
        ASSERT_EQ(KVR_putqconk(t, 0, 3, qi, qj, indefinite), KVR_RES_OK);
      else
        ASSERT_EQ(KVR_putqconk(t, 0, 2, qi, qj, convex), KVR_RES_OK);
      const int32_t bk = c.code == KVR_RES_ERR_CON_Q_NOT_NSD    ? KVR_BK_LO
                                  : c.code == KVR_RES_ERR_CON_Q_NOT_PSD  ? KVR_BK_UP
                                  : c.code == KVR_RES_ERR_NONLINEAR_EQUALITY ? KVR_BK_FX
                                                                             : KVR_BK_RA;
      ASSERT_EQ(KVR_putconbound(t, 0, bk, 1.0, bk == KVR_BK_RA ? 2.0 : 1.0), KVR_RES_OK);
    }
    EXPECT_EQ(KVR_optimize(t), c.code);
    int32_t r = 0;
    ASSERT_EQ(KVR_getintinf(t, KVR_IINF_OPTIMIZE_RESPONSE, &r), KVR_RES_OK);
    EXPECT_EQ(r, c.code);
    int32_t s = -1;
    ASSERT_EQ(KVR_getsolsta(t, KVR_SOL_ITR, &s), KVR_RES_OK);
    EXPECT_EQ(s, KVR_SOL_STA_UNKNOWN);
    double x[2] = {7, 7};
    ASSERT_EQ(KVR_getxx(t, KVR_SOL_ITR, x), KVR_RES_OK);
    EXPECT_EQ(x[0], 0.0);
    ASSERT_EQ(KVR_deletetask(&t), KVR_RES_OK);
  }
}

int32_t KVR_CALL stopatreformulation(kvrtask_t, void *, int32_t code,
                                     const double *, const int32_t *, const int64_t *) {
  return code == KVR_CALLBACK_END_QCQO_REFORMULATE ? 1 : 0;
}

TEST_F(Qo, UserStopAfterReformulation) {
  vars(2);
  smallqp(task);
  row({1, 1}, KVR_BK_UP, -kInf, 2.0);
  ASSERT_EQ(KVR_putcallbackfunc(task, stopatreformulation, nullptr), KVR_RES_OK);
  EXPECT_EQ(KVR_optimize(task), KVR_RES_TRM_USER_CALLBACK);
  int32_t s = -1;
  ASSERT_EQ(KVR_getsolsta(task, KVR_SOL_ITR, &s), KVR_RES_OK);
  EXPECT_EQ(s, KVR_SOL_STA_UNKNOWN);
  EXPECT_EQ(iinf(KVR_IINF_INTPNT_ITER), 0);
}

}  // namespace kovraqo_test
