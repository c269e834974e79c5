// Dependent equality rows through the C interface and the conic optimizer:
// a consistent copy is removed by presolve (and counted in its log) without
// changing the optimum, an inconsistent one gives a certificate the host
// can verify, and with the check switched off the row stays.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <string>
#include <vector>

namespace presolvedeps_test {

constexpr double kInf = 1e30;

struct Task {
  Task() {
    EXPECT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    EXPECT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    auto sink = [](void *h, const char *s) { *static_cast<std::string *>(h) += s; };
    EXPECT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log, +sink), KVR_RES_OK);
    EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_CONIC), KVR_RES_OK);
    EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_LOG_PRESOLVE, 10), KVR_RES_OK);
    // Posed as given: through the dual the rows would be columns.
    EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, KVR_SOLVE_PRIMAL), KVR_RES_OK);
  }
  ~Task() {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  // min x + y, x, y >= 0, over rows {a0 x + a1 y in [lo, up]}.
  void build(const std::vector<std::vector<double>> &rows) {
    ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
    for (int32_t j = 0; j < 2; ++j) {
      ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_LO, 0, kInf), KVR_RES_OK);
      ASSERT_EQ(KVR_putcj(task, j, 1), KVR_RES_OK);
    }
    ASSERT_EQ(KVR_appendcons(task, int32_t(rows.size())), KVR_RES_OK);
    const int32_t sub[2] = {0, 1};
    for (int32_t i = 0; i < int32_t(rows.size()); ++i) {
      const auto &r = rows[i];
      const double val[2] = {r[0], r[1]};
      ASSERT_EQ(KVR_putarow(task, i, 2, sub, val), KVR_RES_OK);
      const int32_t bk = r[2] == r[3] ? KVR_BK_FX : r[2] <= -kInf ? KVR_BK_UP : KVR_BK_RA;
      ASSERT_EQ(KVR_putconbound(task, i, bk, r[2], r[3]), KVR_RES_OK);
    }
  }
  int32_t status(bool pro) {
    int32_t s = -1;
    if (pro) KVR_getprosta(task, KVR_SOL_ITR, &s);
    else KVR_getsolsta(task, KVR_SOL_ITR, &s);
    return s;
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  std::string log;
};

// The count of removed rows in the presolve summary.
int32_t lindepnumber(const std::string &log) {
  const std::string key = "Lin. dep.  - number";
  const size_t at = log.find(key);
  if (at == std::string::npos) return -1;
  const size_t colon = log.find(':', at);
  return std::stoi(log.substr(colon + 1));
}

TEST(PresolveDependentRows, ConsistentCopyIsRemoved) {
  struct Case {
    int32_t presolve, lindep, number;
  } cases[] = {{KVR_PRESOLVE_MODE_ON, 1, 1},
               {KVR_PRESOLVE_MODE_ON, 0, 0},
               {KVR_PRESOLVE_MODE_OFF, 1, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE("presolve " + std::to_string(c.presolve) + " lindep " +
                 std::to_string(c.lindep));
    Task t;
    t.build({{1, 1, 1, 1}, {2, 2, 2, 2}, {1, -1, -kInf, 0.5}});
    ASSERT_EQ(KVR_putintparam(t.task, KVR_IPAR_PRESOLVE_USE, c.presolve), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(t.task, KVR_IPAR_PRESOLVE_LINDEP_USE, c.lindep), KVR_RES_OK);
    ASSERT_EQ(KVR_optimize(t.task), KVR_RES_OK);
    EXPECT_EQ(t.status(true), KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(t.status(false), KVR_SOL_STA_OPTIMAL);
    double obj = 0;
    ASSERT_EQ(KVR_getprimalobj(t.task, KVR_SOL_ITR, &obj), KVR_RES_OK);
    EXPECT_NEAR(obj, 1.0, 1e-7);
    EXPECT_EQ(lindepnumber(t.log), c.number) << t.log;
  }
}

TEST(PresolveDependentRows, InconsistentCopyGivesCertificate) {
  for (int32_t presolve : {KVR_PRESOLVE_MODE_ON, KVR_PRESOLVE_MODE_OFF}) {
    SCOPED_TRACE("presolve " + std::to_string(presolve));
    Task t;
    t.build({{1, 1, 1, 1}, {2, 2, 3, 3}});
    ASSERT_EQ(KVR_putintparam(t.task, KVR_IPAR_PRESOLVE_USE, presolve), KVR_RES_OK);
    ASSERT_EQ(KVR_optimize(t.task), KVR_RES_OK);
    EXPECT_EQ(t.status(true), KVR_PRO_STA_PRIM_INFEAS);
    ASSERT_EQ(t.status(false), KVR_SOL_STA_PRIM_INFEAS_CER);
    std::vector<double> y(2), slc(2), suc(2), slx(2), sux(2);
    KVR_gety(t.task, KVR_SOL_ITR, y.data());
    KVR_getslc(t.task, KVR_SOL_ITR, slc.data());
    KVR_getsuc(t.task, KVR_SOL_ITR, suc.data());
    KVR_getslx(t.task, KVR_SOL_ITR, slx.data());
    KVR_getsux(t.task, KVR_SOL_ITR, sux.data());
    // A'y + slx - sux = 0 with slx, sux >= 0 (sux of x >= 0 must be 0), and
    // b'y = slc'blc - suc'buc > 0.
    const double b[2] = {1, 3}, scale = std::fabs(y[0]) + std::fabs(y[1]);
    ASSERT_GT(scale, 0);
    for (int j = 0; j < 2; ++j) {
      EXPECT_NEAR(y[0] + 2 * y[1] + slx[j] - sux[j], 0, 1e-8 * scale);
      EXPECT_GE(slx[j], -1e-8 * scale);
      EXPECT_NEAR(sux[j], 0, 1e-8 * scale);
    }
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(slc[i] - suc[i], y[i], 1e-8 * scale);
    EXPECT_GT(b[0] * y[0] + b[1] * y[1], 1e-6 * scale);
  }
}

}  // namespace presolvedeps_test
