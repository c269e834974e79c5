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
    // The interior point's own objective, where it ran: presolve may settle
    // the task (merged cone members leave a problem it solves itself).
    if (iinf(KVR_IINF_INTPNT_ITER) > 0) {
      EXPECT_NEAR(dinf(KVR_DINF_INTPNT_PRIMAL_OBJ), want, 1e-6 * std::max(1.0, std::fabs(want)));
    }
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
  if (iinf(KVR_IINF_INTPNT_ITER) > 0) {
    EXPECT_NEAR(dinf(KVR_DINF_INTPNT_PRIMAL_OBJ), 2.0, 1e-7);
  }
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

// A free row with a non-convex term is left to the solution: its activity
// includes 0.5 x'Qx, its dual is 0. A quadratic row away from its bound is
// basic.
TEST_P(QoSolve, FreeAndInactiveQuadraticRows) {
  vars(2);
  smallqp(task);
  row({1, 1}, KVR_BK_UP, -kInf, 2.0);
  row({1, 0}, KVR_BK_FR, -kInf, kInf);
  row({0, 0}, KVR_BK_UP, -kInf, 100.0);
  const int32_t qi[] = {0, 1}, qj[] = {0, 1};
  const double indefinite[] = {2.0, -4.0}, convex[] = {2.0, 2.0};
  ASSERT_EQ(KVR_putqconk(task, 1, 2, qi, qj, indefinite), KVR_RES_OK);
  ASSERT_EQ(KVR_putqconk(task, 2, 2, qi, qj, convex), KVR_RES_OK);
  ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
  int32_t s = -1;
  ASSERT_EQ(KVR_getsolsta(task, KVR_SOL_ITR, &s), KVR_RES_OK);
  EXPECT_EQ(s, KVR_SOL_STA_OPTIMAL);
  double pobj = 0;
  ASSERT_EQ(KVR_getprimalobj(task, KVR_SOL_ITR, &pobj), KVR_RES_OK);
  EXPECT_NEAR(pobj, -4.5, 1e-7);
  const std::vector<double> x = xx();
  // Along the active row the objective moves to second order only, so x
  // is as accurate as the square root of the objective's tolerance.
  EXPECT_NEAR(x[0], 0.5, 1e-4);
  double xc[3] = {0, 0, 0}, y[3] = {1, 1, 1};
  ASSERT_EQ(KVR_getxcslice(task, KVR_SOL_ITR, 0, 3, xc), KVR_RES_OK);
  ASSERT_EQ(KVR_getyslice(task, KVR_SOL_ITR, 0, 3, y), KVR_RES_OK);
  EXPECT_NEAR(xc[1], x[0] + 0.5 * (2.0 * x[0] * x[0] - 4.0 * x[1] * x[1]), 1e-12);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_NEAR(xc[2], x[0] * x[0] + x[1] * x[1], 1e-9);
  EXPECT_NEAR(y[2], 0.0, 1e-7);
  int32_t sk[3] = {-1, -1, -1};
  ASSERT_EQ(KVR_getskcslice(task, KVR_SOL_ITR, 0, 3, sk), KVR_RES_OK);
  EXPECT_EQ(sk[2], KVR_SK_SUPBAS);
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

// The interior point leaves each cone's primal and dual points aligned only
// to about the square root of the final gap; the reported duals must still
// meet c + Qx - A'y - s = 0 and the dual objective the primal one, also
// through the dual form and for a maximization.
class QoDuals;
struct DualCase {
  const char *name;
  int32_t form;
  bool maximize;
  double optimum;
  void (*build)(QoDuals &, bool);
};

class QoDuals : public Qo, public testing::WithParamInterface<DualCase> {
 public:
  using Qo::row;
  using Qo::vars;
  kvrtask_t t() { return task; }
};

// hs51: (x1 - x2)^2 + (x2 + x3 - 2)^2 + (x4 - 1)^2 + (x5 - 1)^2 on three
// equalities, every variable free; optimum 0 at x = 1.
void hs51(QoDuals &f, bool neg) {
  const double g = neg ? -1.0 : 1.0;
  f.vars(5);
  const int32_t qi[] = {0, 1, 2, 3, 4, 1, 2}, qj[] = {0, 1, 2, 3, 4, 0, 1};
  const double qv[] = {2 * g, 4 * g, 2 * g, 2 * g, 2 * g, -2 * g, 2 * g};
  ASSERT_EQ(KVR_putqobj(f.t(), 7, qi, qj, qv), KVR_RES_OK);
  const double c[] = {0, -4, -4, -2, -2};
  for (int32_t j = 0; j < 5; ++j) ASSERT_EQ(KVR_putcj(f.t(), j, g * c[j]), KVR_RES_OK);
  ASSERT_EQ(KVR_putcfix(f.t(), 6 * g), KVR_RES_OK);
  f.row({1, 3, 0, 0, 0}, KVR_BK_FX, 4, 4);
  f.row({0, 0, 1, 1, -2}, KVR_BK_FX, 0, 0);
  f.row({0, 1, 0, 0, -1}, KVR_BK_FX, 0, 0);
}

// hs35: 9 - 8x1 - 6x2 - 4x3 + 2x1^2 + 2x2^2 + x3^2 + 2x1x2 + 2x1x3 on
// x1 + x2 + 2x3 <= 3, x >= 0; optimum 1/9 with the row active.
void hs35(QoDuals &f, bool neg) {
  const double g = neg ? -1.0 : 1.0;
  f.vars(3);
  for (int32_t j = 0; j < 3; ++j) ASSERT_EQ(KVR_putvarbound(f.t(), j, KVR_BK_LO, 0, kInf), KVR_RES_OK);
  const int32_t qi[] = {0, 1, 2, 1, 2}, qj[] = {0, 1, 2, 0, 0};
  const double qv[] = {4 * g, 4 * g, 2 * g, 2 * g, 2 * g};
  ASSERT_EQ(KVR_putqobj(f.t(), 5, qi, qj, qv), KVR_RES_OK);
  const double c[] = {-8, -6, -4};
  for (int32_t j = 0; j < 3; ++j) ASSERT_EQ(KVR_putcj(f.t(), j, g * c[j]), KVR_RES_OK);
  ASSERT_EQ(KVR_putcfix(f.t(), 9 * g), KVR_RES_OK);
  f.row({1, 1, 2}, KVR_BK_UP, -kInf, 3);
}

// x1^2 + x2^2 - 2x1 + 4x2 on x >= 0: x2 sits on its bound with dual 4.
void onbound(QoDuals &f, bool neg) {
  const double g = neg ? -1.0 : 1.0;
  f.vars(2);
  for (int32_t j = 0; j < 2; ++j) ASSERT_EQ(KVR_putvarbound(f.t(), j, KVR_BK_LO, 0, kInf), KVR_RES_OK);
  const int32_t qi[] = {0, 1}, qj[] = {0, 1};
  const double qv[] = {2 * g, 2 * g};
  ASSERT_EQ(KVR_putqobj(f.t(), 2, qi, qj, qv), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(f.t(), 0, -2 * g), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(f.t(), 1, 4 * g), KVR_RES_OK);
}

TEST_P(QoDuals, MeetTheOptimalityConditions) {
  const DualCase &c = GetParam();
  c.build(*this, c.maximize);
  if (c.maximize) {
    ASSERT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
  }
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, c.form), KVR_RES_OK);
  const double want = c.maximize ? -c.optimum : c.optimum;
  optimal(want);
  double pobj = 0, dobj = 0;
  ASSERT_EQ(KVR_getprimalobj(task, KVR_SOL_ITR, &pobj), KVR_RES_OK);
  ASSERT_EQ(KVR_getdualobj(task, KVR_SOL_ITR, &dobj), KVR_RES_OK);
  EXPECT_NEAR(dobj, pobj, 1e-10);
  EXPECT_NEAR(pobj, want, 1e-10);
  EXPECT_LE(dinf(KVR_DINF_SOL_ITR_DVIOLVAR), 1e-10);
}

std::vector<DualCase> dualcases() {
  std::vector<DualCase> out;
  for (int32_t form : {KVR_SOLVE_PRIMAL, KVR_SOLVE_DUAL})
    for (bool mx : {false, true}) {
      out.push_back({"hs51", form, mx, 0.0, hs51});
      out.push_back({"hs35", form, mx, 1.0 / 9.0, hs35});
      out.push_back({"onbound", form, mx, -1.0, onbound});
    }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Problems, QoDuals, testing::ValuesIn(dualcases()),
                         [](const testing::TestParamInfo<DualCase> &i) {
                           return std::string(i.param.name) +
                                  (i.param.form == KVR_SOLVE_DUAL ? "_dualform" : "_primalform") +
                                  (i.param.maximize ? "_max" : "_min");
                         });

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

// Quadratic terms beside a cone are not the quadratic path's: the interior
// point refuses the task as a conic one.
TEST_F(Qo, QuadraticAndConicTaskUnderTheInteriorPoint) {
  vars(3);
  smallqp(task);
  ASSERT_EQ(KVR_appendconeseq(task, KVR_CT_QUAD, 0.0, 3, 0), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_INTPNT), KVR_RES_OK);
  EXPECT_EQ(KVR_optimize(task), KVR_RES_ERR_INV_OPTIMIZER);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_FREE), KVR_RES_OK);
  EXPECT_EQ(KVR_optimize(task), KVR_RES_ERR_MIXED_CONIC_AND_NL);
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


// ---------------------------------------------------------------- factors

// A task with a thread pool in place, as the conversions run.
class QoInternal : public Qo {
 protected:
  void SetUp() override {
    Qo::SetUp();
    ASSERT_EQ(kovrasys_makethreadpool(kovrasys_taskenv(task), 2, &pool), KVR_RES_OK);
    kovrasys_putusrdata(task, pool);
  }
  void TearDown() override {
    kovraqo_freefactor(task, &f);
    kovrasys_putusrdata(task, nullptr);
    kovrasys_freethreadpool(&pool);
    Qo::TearDown();
  }
  // Factors the triplets, checking F'F against Q (the lower triangle
  // completed) when the factorization succeeds.
  int32_t factor(int32_t n, std::vector<int32_t> qi, std::vector<int32_t> qj,
                 std::vector<double> qv, double pivtol, double *maxpert, double droptol = 0.0) {
    if (!f) {
      EXPECT_EQ(kovraqo_makefactor(task, n, 64, &f), KVR_RES_OK);
    }
    int32_t ok = -1;
    EXPECT_EQ(kovraqo_factorq(f, n, static_cast<int64_t>(qv.size()), qi.data(), qj.data(),
                              qv.data(), pivtol, droptol, &ok, maxpert),
              KVR_RES_OK);
    if (ok == 1 && *maxpert == 0.0 && droptol == 0.0) {
      std::vector<double> q(static_cast<size_t>(n * n), 0.0), g(q);
      for (size_t t = 0; t < qv.size(); ++t) q[qi[t] * n + qj[t]] = q[qj[t] * n + qi[t]] = qv[t];
      for (int32_t k = 0; k < f->rank; ++k)
        for (int64_t a = f->rowptr[k]; a < f->rowptr[k + 1]; ++a)
          for (int64_t b = f->rowptr[k]; b < f->rowptr[k + 1]; ++b)
            g[f->colidx[a] * n + f->colidx[b]] += f->val[a] * f->val[b];
      for (size_t e = 0; e < q.size(); ++e) EXPECT_NEAR(g[e], q[e], 1e-12) << e;
    }
    return ok;
  }
  cottont *pool = nullptr;
  qofactor *f = nullptr;
};

TEST_F(QoInternal, DiagonalFactorKeepsTripletOrder) {
  double mp = -1;
  ASSERT_EQ(factor(5, {3, 1}, {3, 1}, {4.0, 9.0}, 1e-12, &mp), 1);
  EXPECT_EQ(mp, 0.0);
  ASSERT_EQ(f->rank, 2);
  EXPECT_EQ(f->pivvar[0], 3);
  EXPECT_EQ(f->pivvar[1], 1);
  EXPECT_EQ(f->colidx[0], 3);
  EXPECT_EQ(f->val[0], 2.0);
  EXPECT_EQ(f->colidx[1], 1);
  EXPECT_EQ(f->val[1], 3.0);
  // Within the pivot tolerance a negative value is raised to 0.
  ASSERT_EQ(factor(5, {0}, {0}, {-1e-20}, 1e-12, &mp), 1);
  EXPECT_EQ(mp, 1e-20);
  EXPECT_EQ(f->val[0], 0.0);
  EXPECT_EQ(factor(5, {0}, {0}, {-1.0}, 1e-12, &mp), 0);
}

TEST_F(QoInternal, GeneralFactorAndConvexityTest) {
  double mp = -1;
  // Singular but semidefinite: the zero pivot is raised.
  ASSERT_EQ(factor(2, {0, 1, 1}, {0, 1, 0}, {1.0, 1.0, 1.0}, 1e-12, &mp), 1);
  EXPECT_GT(mp, 0.0);
  EXPECT_EQ(factor(2, {0, 1, 1}, {0, 1, 0}, {1.0, 1.0, 2.0}, 1e-12, &mp), 0);
  // A banded matrix over a few of many variables, in either triangle and
  // with large diagonal entries: F'F = Q, one row per variable used, each
  // starting on its pivot.
  kovraqo_freefactor(task, &f);
  ASSERT_EQ(kovraqo_makefactor(task, 1000, 64, &f), KVR_RES_OK);
  ASSERT_EQ(factor(1000, {7, 500, 500, 999, 7, 3}, {7, 500, 7, 999, 999, 3},
                   {400.0, 900.0, 30.0, 16.0, -2.0, 1.0}, 1e-12, &mp),
            1);
  EXPECT_EQ(f->rank, 4);
  for (int32_t k = 0; k < f->rank; ++k) EXPECT_EQ(f->colidx[f->rowptr[k]], f->pivvar[k]);
  // A drop tolerance above every off-diagonal entry leaves the pivots only.
  ASSERT_EQ(factor(1000, {7, 500, 500}, {7, 500, 7}, {400.0, 900.0, 3.0}, 1e-12, &mp, 1.0), 1);
  for (int32_t k = 0; k < f->rank; ++k) EXPECT_EQ(f->rowptr[k + 1] - f->rowptr[k], 1);
}

// ---------------------------------------------------------------- conic form

TEST_F(QoInternal, ConicFormOfAnObjectiveTerm) {
  // min x1^2 + x2: one F row (sqrt 2, on x1), (s, t, y) in a rotated cone.
  vars(2);
  const int32_t qi[] = {0}, qj[] = {0};
  const double qv[] = {2.0};
  ASSERT_EQ(KVR_putqobj(task, 1, qi, qj, qv), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 1, 1.0), KVR_RES_OK);
  for (int32_t scale : {0, 1}) {
    SCOPED_TRACE(scale);
    kovraqo_conic q{};
    ASSERT_EQ(kovraqo_makeconic(task, 1, &q, scale, 1), KVR_RES_OK);
    EXPECT_EQ(q.numvar, 5);
    EXPECT_EQ(q.numcon, 1);
    EXPECT_EQ(q.normobj, 0);
    const double omega = scale ? 0.5 : 1.0;
    EXPECT_EQ(q.omega, omega);
    const std::vector<double> c(q.c, q.c + 5);
    EXPECT_EQ(c, (std::vector<double>{0, omega, 0, 1, 0}));
    // Row 0: sqrt(2 omega) x1 - y = 0.
    ASSERT_EQ(q.ptre[0] - q.ptrb[0], 1);
    EXPECT_EQ(q.sub[q.ptrb[0]], 0);
    EXPECT_NEAR(q.val[q.ptrb[0]], std::sqrt(2.0 * omega), 1e-15);
    EXPECT_EQ(q.sub[q.ptrb[4]], 0);
    EXPECT_EQ(q.val[q.ptrb[4]], -1.0);
    EXPECT_EQ(q.bkx[2], KVR_BK_FX);
    EXPECT_EQ(q.bkx[3], KVR_BK_FR);
    ASSERT_EQ(q.cones->num, 1);
    EXPECT_EQ(q.cones->type[0], AFCOCO_TYPE_RQUAD);
    EXPECT_EQ(q.termcone[0], 1);
    kovraqo_freeconic(task, &q);
  }
  // Without the linear part, the norm form (t, y) in a quadratic cone.
  ASSERT_EQ(KVR_putcj(task, 1, 0.0), KVR_RES_OK);
  kovraqo_conic q{};
  ASSERT_EQ(kovraqo_makeconic(task, 1, &q, 1, 1), KVR_RES_OK);
  EXPECT_EQ(q.numvar, 4);
  EXPECT_EQ(q.normobj, 1);
  EXPECT_EQ(q.omega, 1.0);
  EXPECT_EQ(q.cones->type[0], AFCOCO_TYPE_QUAD);
  kovraqo_freeconic(task, &q);
}

TEST_F(QoInternal, ConicFormOfRows) {
  // 0.5 x1^2 <= 4, -0.5 x2^2 >= -4, a free row with a non-convex term, and a
  // term entry below the truncation tolerance that leaves a gap in its column.
  vars(2);
  row({0, 0}, KVR_BK_UP, -kInf, 4.0);
  row({0, 0}, KVR_BK_LO, -4.0, kInf);
  row({3, 3}, KVR_BK_FR, -kInf, kInf);
  const int32_t a[] = {0}, b[] = {1}, fi[] = {0, 1}, fj[] = {0, 1};
  const double one[] = {1.0}, minus[] = {-1.0}, indefinite[] = {1.0, -1.0};
  ASSERT_EQ(KVR_putqconk(task, 0, 1, a, a, one), KVR_RES_OK);
  ASSERT_EQ(KVR_putqconk(task, 1, 1, b, b, minus), KVR_RES_OK);
  ASSERT_EQ(KVR_putqconk(task, 2, 2, fi, fj, indefinite), KVR_RES_OK);
  kovraqo_conic q{};
  ASSERT_EQ(kovraqo_makeconic(task, 1, &q, 1, 1), KVR_RES_OK);
  EXPECT_EQ(q.numcon, 5);
  EXPECT_EQ(q.numvar, 8);
  EXPECT_EQ(q.termcone[0], 0);
  EXPECT_EQ(q.termcone[1], 1);
  EXPECT_EQ(q.termcone[2], 2);
  EXPECT_EQ(q.termcone[3], 0);
  // Rows 0 and 1 fixed at their bounds, +t and -t on them.
  EXPECT_EQ(q.bkc[0], KVR_BK_FX);
  EXPECT_EQ(q.blc[0], 4.0);
  EXPECT_EQ(q.bkc[1], KVR_BK_FX);
  EXPECT_EQ(q.blc[1], -4.0);
  EXPECT_EQ(q.bkc[2], KVR_BK_FR);
  EXPECT_EQ(q.val[q.ptrb[3]], 1.0);
  EXPECT_EQ(q.sub[q.ptrb[3]], 0);
  EXPECT_EQ(q.val[q.ptrb[6]], -1.0);
  EXPECT_EQ(q.sub[q.ptrb[6]], 1);
  EXPECT_EQ(q.rowstart[0], 3);
  EXPECT_EQ(q.rowcount[0], 1);
  EXPECT_EQ(q.rowstart[1], 4);
  kovraqo_freeconic(task, &q);

  // An F entry at the truncation tolerance is dropped, its room left empty.
  ASSERT_EQ(KVR_putatruncatetol(task, 2.0), KVR_RES_OK);
  ASSERT_EQ(kovraqo_makeconic(task, 1, &q, 1, 1), KVR_RES_OK);
  EXPECT_EQ(q.ptre[0] - q.ptrb[0], 1);  // the entry of A only
  EXPECT_LT(q.ptre[0], q.ptrb[1]);
  kovraqo_freeconic(task, &q);
}

// ---------------------------------------------------------------- conic task

TEST_F(QoInternal, ConicTaskCarriesTheIntegerSolution) {
  // min 0.5 (x1^2 + (x1 + x2)^2) + x3 over x2 integer, x1 + x2 - 0.5 x1^2 >= 0.25.
  vars(3);
  ASSERT_EQ(KVR_putvartype(task, 1, KVR_VAR_TYPE_INT), KVR_RES_OK);
  const int32_t qi[] = {0, 1, 1}, qj[] = {0, 1, 0};
  const double qv[] = {2.0, 1.0, 1.0};
  ASSERT_EQ(KVR_putqobj(task, 3, qi, qj, qv), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 2, 1.0), KVR_RES_OK);
  row({1, 1, 0}, KVR_BK_LO, 0.25, kInf);
  const int32_t a[] = {0};
  const double m1[] = {-1.0};
  ASSERT_EQ(KVR_putqconk(task, 0, 1, a, a, m1), KVR_RES_OK);
  const double x[] = {1.0, 2.0, 0.0};
  ASSERT_EQ(KVR_putxx(task, KVR_SOL_ITG, x), KVR_RES_OK);

  kvrtask_t t = nullptr;
  ASSERT_EQ(kovraqo_makeconictask(task, &t), KVR_RES_OK);
  int64_t numacc = 0;
  ASSERT_EQ(KVR_getnumacc(t, &numacc), KVR_RES_OK);
  ASSERT_EQ(numacc, 2);
  int64_t dom = -1, dim = 0;
  int32_t type = -1;
  ASSERT_EQ(KVR_getaccdomain(t, 0, &dom), KVR_RES_OK);
  ASSERT_EQ(KVR_getdomaintype(t, dom, &type), KVR_RES_OK);
  ASSERT_EQ(KVR_getdomainn(t, dom, &dim), KVR_RES_OK);
  EXPECT_EQ(type, KVR_DOMAIN_RQUADRATIC_CONE);
  EXPECT_EQ(dim, 4);  // r = 2 rows of F
  int32_t vt = -1;
  ASSERT_EQ(KVR_getvartype(t, 1, &vt), KVR_RES_OK);
  EXPECT_EQ(vt, KVR_VAR_TYPE_INT);
  ASSERT_EQ(KVR_getvartype(t, 3, &vt), KVR_RES_OK);
  EXPECT_EQ(vt, KVR_VAR_TYPE_CONT);
  int32_t n = 0, m = 0;
  ASSERT_EQ(KVR_getnumvar(t, &n), KVR_RES_OK);
  ASSERT_EQ(KVR_getnumcon(t, &m), KVR_RES_OK);
  EXPECT_EQ(n, 3 + 4 + 3);
  EXPECT_EQ(m, 1 + 2 + 1);
  std::vector<double> xx(static_cast<size_t>(n)), xc(static_cast<size_t>(m));
  ASSERT_EQ(KVR_getxx(t, KVR_SOL_ITG, xx.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_getxc(t, KVR_SOL_ITG, xc.data()), KVR_RES_OK);
  // Objective cone (s, t, y1, y2): s = 1, y = F x, t = 0.5 ||F x||^2 = 0.5 x'Qx.
  EXPECT_EQ(xx[3], 1.0);
  const double q = 2.0 * 1 + 1.0 * 4 + 2.0 * 1 * 2;
  EXPECT_NEAR(xx[4], 0.5 * q, 1e-12);
  EXPECT_NEAR(xx[5] * xx[5] + xx[6] * xx[6], q, 1e-12);
  // The row's cone (s, t, y): its row a'x - t = l holds, and y = F x.
  EXPECT_EQ(xc[0], 0.25);
  EXPECT_NEAR(3.0 - xx[8], 0.25, 1e-12);
  EXPECT_EQ(xx[7], 1.0);
  EXPECT_EQ(xx[9], 1.0);
  // The conic task's own evaluation: every row holds.
  ASSERT_EQ(KVR_updatesolutioninfo(t, KVR_SOL_ITG), KVR_RES_OK);
  double viol = 1;
  ASSERT_EQ(KVR_getdouinf(t, KVR_DINF_SOL_ITG_PVIOLCON, &viol), KVR_RES_OK);
  EXPECT_LE(viol, 1e-12);
  ASSERT_EQ(KVR_deletetask(&t), KVR_RES_OK);

  // Without an integer solution, none in the conic task.
  ASSERT_EQ(KVR_deletesolution(task, KVR_SOL_ITG), KVR_RES_OK);
  ASSERT_EQ(kovraqo_makeconictask(task, &t), KVR_RES_OK);
  int32_t defined = 1;
  ASSERT_EQ(KVR_solutiondef(t, KVR_SOL_ITG, &defined), KVR_RES_OK);
  EXPECT_EQ(defined, 0);
  ASSERT_EQ(KVR_deletetask(&t), KVR_RES_OK);
}

}  // namespace kovraqo_test
