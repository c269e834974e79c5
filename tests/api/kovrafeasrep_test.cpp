// KVR_primalrepair through the C interface, on problems whose least
// weighted repair is known by hand: the penalty optimum, the widened
// bounds, the task given back as it came, the weights, the log and the
// refusals.
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kovrafeasrep_test {

constexpr double kInf = 1e30;

struct Bound {
  int32_t bk;
  double bl, bu;
};

class Repair : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_MSG, &log, collect), KVR_RES_OK);
    ASSERT_EQ(KVR_putcallbackfunc(task, record, &events), KVR_RES_OK);
    KVR_putintparam(task, KVR_IPAR_LOG_FEAS_REPAIR, 2);
  }
  void TearDown() override {
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  static void KVR_CALL collect(void *handle, const char *text) {
    *static_cast<std::string *>(handle) += text;
  }
  static int32_t KVR_CALL record(kvrtask_t, void *handle, int32_t code, const double *,
                                 const int32_t *, const int64_t *) {
    static_cast<std::vector<int32_t> *>(handle)->push_back(code);
    return 0;
  }
  void vars(const std::vector<Bound> &b) {
    ASSERT_EQ(KVR_appendvars(task, static_cast<int32_t>(b.size())), KVR_RES_OK);
    for (size_t j = 0; j < b.size(); ++j)
      ASSERT_EQ(KVR_putvarbound(task, static_cast<int32_t>(j), b[j].bk, b[j].bl, b[j].bu),
                KVR_RES_OK);
  }
  // A row over all variables with the given coefficients.
  void row(const std::vector<double> &a, Bound b) {
    int32_t i = 0;
    KVR_getnumcon(task, &i);
    ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
    for (size_t j = 0; j < a.size(); ++j)
      if (a[j] != 0) {
        ASSERT_EQ(KVR_putaij(task, i, static_cast<int32_t>(j), a[j]), KVR_RES_OK);
      }
    ASSERT_EQ(KVR_putconbound(task, i, b.bk, b.bl, b.bu), KVR_RES_OK);
  }
  Bound varbound(int32_t j) {
    Bound b{};
    EXPECT_EQ(KVR_getvarbound(task, j, &b.bk, &b.bl, &b.bu), KVR_RES_OK);
    return b;
  }
  Bound conbound(int32_t i) {
    Bound b{};
    EXPECT_EQ(KVR_getconbound(task, i, &b.bk, &b.bl, &b.bu), KVR_RES_OK);
    return b;
  }
  double penalty() {
    double v = 0;
    EXPECT_EQ(KVR_getdouinf(task, KVR_DINF_PRIMAL_REPAIR_PENALTY_OBJ, &v), KVR_RES_OK);
    return v;
  }
  // From the solution the repair reads: the basic one when there is one.
  double x(int32_t j) {
    int32_t def = 0;
    KVR_solutiondef(task, KVR_SOL_BAS, &def);
    const int32_t w = def ? KVR_SOL_BAS : KVR_SOL_ITR;
    double v = NAN;
    EXPECT_EQ(KVR_getxxslice(task, w, j, j + 1, &v), KVR_RES_OK);
    return v;
  }
  bool logged(const std::string &piece) const { return log.find(piece) != std::string::npos; }
  // Sizes, objective and optimizer setting, which the repair gives back.
  std::string shape() {
    int32_t m = 0, n = 0, sense = 0, opt = 0;
    double cfix = 0;
    KVR_getnumcon(task, &m);
    KVR_getnumvar(task, &n);
    KVR_getobjsense(task, &sense);
    KVR_getcfix(task, &cfix);
    KVR_getintparam(task, KVR_IPAR_OPTIMIZER, &opt);
    std::vector<double> c(n);
    if (n) KVR_getc(task, c.data());
    std::string s = std::to_string(m) + " " + std::to_string(n) + " " + std::to_string(sense) +
                    " " + std::to_string(cfix) + " " + std::to_string(opt);
    for (double v : c) s += " " + std::to_string(v);
    int64_t nz = 0;
    KVR_getnumanz64(task, &nz);
    return s + " nz " + std::to_string(nz);
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  std::string log;
  std::vector<int32_t> events;
};

// A variable with crossed bounds [2, 1]: moving either bound to x costs
// 1 in all; the task comes back with its size, objective and optimizer,
// and re-optimizes to an optimum within the widened bounds.
TEST_F(Repair, CrossedVariableBoundsAreWidenedByOneInAll) {
  vars({{KVR_BK_RA, 2, 1}, {KVR_BK_LO, 0, kInf}});
  KVR_putvarname(task, 0, "x");
  row({1, 1}, {KVR_BK_UP, -kInf, 10});
  KVR_putcj(task, 0, 3);
  KVR_putcj(task, 1, 1);
  KVR_putcfix(task, 7);
  KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE);
  KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_INTPNT);
  const std::string before = shape();

  ASSERT_EQ(KVR_primalrepair(task, nullptr, nullptr, nullptr, nullptr), KVR_RES_OK);
  EXPECT_NEAR(penalty(), 1.0, 1e-8);
  EXPECT_EQ(shape(), before);
  const double x0 = x(0);
  EXPECT_GE(x0, 1 - 1e-8);
  EXPECT_LE(x0, 2 + 1e-8);
  const Bound b = varbound(0);
  EXPECT_EQ(b.bk, KVR_BK_RA);
  EXPECT_DOUBLE_EQ(b.bl, std::min(2.0, x0));
  EXPECT_DOUBLE_EQ(b.bu, std::max(1.0, x0));
  EXPECT_EQ(logged("Decreasing the lower bound 2.00e+00 on variable 'x' (0)"), x0 <= 2 - 1e-8);
  EXPECT_EQ(logged("Increasing the upper bound 1.00e+00 on variable 'x' (0)"), x0 >= 1 + 1e-8);
  EXPECT_TRUE(logged("Optimal objective value of the penalty problem: "));
  const Bound r = conbound(0);
  EXPECT_EQ(r.bk, KVR_BK_UP);
  EXPECT_EQ(r.bu, 10);

  EXPECT_NE(std::find(events.begin(), events.end(), KVR_CALLBACK_BEGIN_PRIMAL_REPAIR),
            events.end());
  EXPECT_EQ(events.back(), KVR_CALLBACK_END_PRIMAL_REPAIR);

  KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
  ASSERT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
  EXPECT_EQ(trm, KVR_RES_OK);
  int32_t solsta = 0;
  KVR_getsolsta(task, KVR_SOL_ITR, &solsta);
  EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
}

// A feasible task costs nothing and no bound moves, but equality rows are
// pinned to their activity.
TEST_F(Repair, FeasibleTaskCostsNothingAndPinsItsEqualities) {
  vars({{KVR_BK_RA, 0, 5}, {KVR_BK_RA, 0, 5}});
  row({1, 1}, {KVR_BK_FX, 3, 3});
  row({1, -1}, {KVR_BK_RA, -1, 1});
  ASSERT_EQ(KVR_primalrepair(task, nullptr, nullptr, nullptr, nullptr), KVR_RES_OK);
  EXPECT_NEAR(penalty(), 0.0, 1e-8);
  EXPECT_TRUE(logged("Repairing bounds."));
  for (const char *line : {"Changing the bound", "Decreasing", "Increasing"})
    EXPECT_FALSE(logged(line)) << line << "\n" << log;
  const Bound fx = conbound(0);
  EXPECT_EQ(fx.bk, KVR_BK_FX);
  EXPECT_EQ(fx.bl, fx.bu);
  EXPECT_NEAR(fx.bl, x(0) + x(1), 1e-12);
  EXPECT_NEAR(fx.bl, 3.0, 1e-7);
  const Bound ra = conbound(1);
  EXPECT_NEAR(ra.bl, -1, 1e-7);
  EXPECT_NEAR(ra.bu, 1, 1e-7);
  for (int32_t j = 0; j < 2; ++j) {
    const Bound b = varbound(j);
    EXPECT_NEAR(b.bl, 0, 1e-7);
    EXPECT_NEAR(b.bu, 5, 1e-7);
  }
}

// x + y >= 4 with x, y in [0, 1] is 2 short. The weights pick where the
// repair goes; NULL weighs 1.0 like an explicit array of ones.
TEST_F(Repair, WeightsChooseWhichBoundsMove) {
  struct Case {
    const char *name;
    std::vector<double> wlc, wux;  // empty: NULL
    double penalty, rowlower;      // the row's lower bound afterwards
  };
  const Case cases[] = {
      {"NULL weights", {}, {}, 2.0, NAN},
      {"explicit ones", {1}, {1, 1}, 2.0, NAN},
      {"cheap row", {0.5}, {}, 1.0, 2.0},
      {"hard variable bounds", {}, {-1, -1}, 2.0, 2.0},
      {"hard row", {-1}, {}, 2.0, 4.0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    vars({{KVR_BK_RA, 0, 1}, {KVR_BK_RA, 0, 1}});
    row({1, 1}, {KVR_BK_LO, 4, kInf});
    const double *wlc = k.wlc.empty() ? nullptr : k.wlc.data();
    const double *wux = k.wux.empty() ? nullptr : k.wux.data();
    ASSERT_EQ(KVR_primalrepair(task, wlc, nullptr, nullptr, wux), KVR_RES_OK);
    EXPECT_NEAR(penalty(), k.penalty, 1e-7);
    const Bound r = conbound(0);
    // The repaired problem is feasible at the solution found.
    EXPECT_LE(r.bl, x(0) + x(1) + 1e-7);
    for (int32_t j = 0; j < 2; ++j) EXPECT_LE(x(j), varbound(j).bu + 1e-12);
    if (!std::isnan(k.rowlower)) {
      EXPECT_NEAR(r.bl, k.rowlower, 1e-6);
    }
  }
}

// With every repairable bound kept hard the penalty problem has no
// solution: the repair fails and the task is as it came.
TEST_F(Repair, NothingToRelaxFailsAndRestores) {
  vars({{KVR_BK_UP, -kInf, 1}});
  row({1}, {KVR_BK_LO, 2, kInf});
  KVR_putcj(task, 0, 1);
  const std::string before = shape();
  const double hard[] = {-1};
  EXPECT_EQ(KVR_primalrepair(task, hard, nullptr, nullptr, hard),
            KVR_RES_ERR_REPAIR_OPTIMIZATION_FAILED);
  EXPECT_EQ(shape(), before);
  const Bound b = varbound(0);
  EXPECT_EQ(b.bk, KVR_BK_UP);
  EXPECT_EQ(b.bu, 1);
  EXPECT_EQ(conbound(0).bl, 2);
  EXPECT_EQ(events.back(), KVR_CALLBACK_END_PRIMAL_REPAIR);
}

// Refusals: quadratic terms before anything happens (the end event is still
// sent), an optimizer refused for the penalty problem (the new simplex
// driver) after it was built.
TEST_F(Repair, RefusedTasksAreLeftAsTheyCame) {
  vars({{KVR_BK_RA, 2, 1}});
  ASSERT_EQ(KVR_putqobjij(task, 0, 0, 1.0), KVR_RES_OK);
  const std::string before = shape();
  EXPECT_EQ(KVR_primalrepair(task, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_ERR_REPAIR_INVALID_PROBLEM);
  EXPECT_EQ(events, (std::vector<int32_t>{KVR_CALLBACK_END_PRIMAL_REPAIR}));
  EXPECT_EQ(shape(), before);

  ASSERT_EQ(KVR_putqobjij(task, 0, 0, 0.0), KVR_RES_OK);
  KVR_putintparam(task, KVR_IPAR_PRIMAL_REPAIR_OPTIMIZER, KVR_OPTIMIZER_PRIMAL_SIMPLEX);
  KVR_putintparam(task, KVR_IPAR_NG, 1);
  const std::string linear = shape();
  EXPECT_EQ(KVR_primalrepair(task, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_ERR_INV_OPTIMIZER);
  KVR_putintparam(task, KVR_IPAR_NG, 0);
  EXPECT_EQ(shape(), linear);
  const Bound b = varbound(0);
  EXPECT_EQ(b.bl, 2);
  EXPECT_EQ(b.bu, 1);
  double pen = 0;
  KVR_getdouinf(task, KVR_DINF_PRIMAL_REPAIR_PENALTY_OBJ, &pen);
  EXPECT_EQ(pen, -1.0);

  // A weight that is no number fails where it is put, and the task is back.
  KVR_putintparam(task, KVR_IPAR_PRIMAL_REPAIR_OPTIMIZER, KVR_OPTIMIZER_FREE);
  const double nan[] = {NAN};
  EXPECT_NE(KVR_primalrepair(task, nullptr, nullptr, nan, nullptr), KVR_RES_OK);
  EXPECT_EQ(shape(), linear);
  EXPECT_EQ(varbound(0).bl, 2);

  EXPECT_EQ(KVR_primalrepair(nullptr, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_ERR_NULL_TASK);
}

// Level 1 says only that bounds are being repaired; level 2 adds the
// penalty optimum and one line per moved bound.
TEST_F(Repair, LogLevelsOfTheRepair) {
  vars({{KVR_BK_FX, 3, 3}});
  row({1}, {KVR_BK_UP, -kInf, 1});
  for (int32_t level : {1, 2}) {
    SCOPED_TRACE(level);
    KVR_putvarbound(task, 0, KVR_BK_FX, 3, 3);
    KVR_putconbound(task, 0, KVR_BK_UP, -kInf, 1);
    KVR_putintparam(task, KVR_IPAR_LOG_FEAS_REPAIR, level);
    log.clear();
    ASSERT_EQ(KVR_primalrepair(task, nullptr, nullptr, nullptr, nullptr), KVR_RES_OK);
    EXPECT_NEAR(penalty(), 2.0, 1e-7);
    EXPECT_TRUE(logged("\nRepairing bounds.\n"));
    EXPECT_EQ(logged("Optimal objective value of the penalty problem: "), level == 2);
    // Somewhere in [1, 3] both sides move, by 2 in all.
    const bool any = logged("Changing the bound 3.00e+00 on the fixed variable '") ||
                     logged("Increasing the upper bound 1.00e+00 on constraint '");
    EXPECT_EQ(any, level == 2) << log;
  }
}

}  // namespace kovrafeasrep_test
