// Sensitivity ranges and shadow prices of an optimal basic solution put
// into the task, against the ranges GLPK reports for the same problems.
#include <gtest/gtest.h>
#include <kovra.h>

#include <string>
#include <vector>

#include "api/kovrasol.h"

namespace kovrasen_test {

constexpr double kInf = 1e30;

class Sensitivity : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  }
  void TearDown() override {
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  // max 3x1 + 5x2 s.t. x1 <= 4, 2x2 <= 12, 3x1 + 2x2 <= 18, x >= 0 at its
  // optimum (2, 6): the first row's slack and both variables basic. The duals
  // of a maximization are nonpositive, y = slc - suc.
  void wyndor(bool optimal = true) {
    ASSERT_EQ(KVR_appendcons(task, 3), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
    KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE);
    KVR_putcj(task, 0, 3);
    KVR_putcj(task, 1, 5);
    KVR_putaij(task, 0, 0, 1);
    KVR_putaij(task, 1, 1, 2);
    KVR_putaij(task, 2, 0, 3);
    KVR_putaij(task, 2, 1, 2);
    const double u[] = {4, 12, 18};
    for (int32_t i = 0; i < 3; ++i) KVR_putconbound(task, i, KVR_BK_UP, -kInf, u[i]);
    for (int32_t j = 0; j < 2; ++j) KVR_putvarbound(task, j, KVR_BK_LO, 0, kInf);
    const int32_t skc[] = {KVR_SK_BAS, KVR_SK_UPR, KVR_SK_UPR}, skx[] = {KVR_SK_BAS, KVR_SK_BAS};
    const double xc[] = {2, 12, 18}, xx[] = {2, 6};
    const double y[] = {0, 1.5, 1}, suc[] = {0, -1.5, -1}, zero[] = {0, 0, 0};
    ASSERT_EQ(KVR_putsolution(task, KVR_SOL_BAS, skc, skx, nullptr, xc, xx, y, zero, suc, zero,
                              zero, nullptr),
              KVR_RES_OK);
    if (optimal) kovrasol_putsolsta(task, KVR_SOL_BAS, KVR_SOL_STA_OPTIMAL);
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
};

TEST_F(Sensitivity, WyndorPrimal) {
  wyndor();
  const int32_t subi[] = {0, 1, 2}, marki[] = {KVR_MARK_UP, KVR_MARK_UP, KVR_MARK_UP};
  const int32_t subj[] = {0, 1}, markj[] = {KVR_MARK_LO, KVR_MARK_LO};
  double lpi[3], rpi[3], lri[3], rri[3], lpj[2], rpj[2], lrj[2], rrj[2];
  ASSERT_EQ(KVR_primalsensitivity(task, 3, subi, marki, 2, subj, markj, lpi, rpi, lri, rri, lpj,
                                  rpj, lrj, rrj),
            KVR_RES_OK);
  EXPECT_DOUBLE_EQ(lri[0], -2);
  EXPECT_EQ(rri[0], kInf);
  for (int32_t i : {1, 2}) {
    EXPECT_NEAR(lri[i], -6, 1e-12) << i;
    EXPECT_NEAR(rri[i], 6, 1e-12) << i;
    EXPECT_EQ(lpi[i], rpi[i]);
  }
  EXPECT_DOUBLE_EQ(std::fabs(lpi[1]), 1.5);
  EXPECT_DOUBLE_EQ(std::fabs(lpi[2]), 1.0);
  // Basic variables: their lower bounds can move up to their values.
  EXPECT_EQ(lrj[0], -kInf);
  EXPECT_DOUBLE_EQ(rrj[0], 2);
  EXPECT_DOUBLE_EQ(rrj[1], 6);
}

TEST_F(Sensitivity, WyndorDual) {
  wyndor();
  KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_INTPNT);
  const int32_t subj[] = {0, 1};
  double lp[2], rp[2], lr[2], rr[2];
  ASSERT_EQ(KVR_dualsensitivity(task, 2, subj, lp, rp, lr, rr), KVR_RES_OK);
  EXPECT_NEAR(lr[0], -3, 1e-12);
  EXPECT_NEAR(rr[0], 4.5, 1e-12);
  EXPECT_NEAR(lr[1], -3, 1e-12);
  EXPECT_EQ(rr[1], kInf);
  EXPECT_EQ(lp[0], 2);
  EXPECT_EQ(rp[1], 6);
  int32_t opt = -1;
  KVR_getintparam(task, KVR_IPAR_OPTIMIZER, &opt);
  EXPECT_EQ(opt, KVR_OPTIMIZER_INTPNT);
}

}  // namespace kovrasen_test
