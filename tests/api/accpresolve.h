// Test support for presolve of affine conic constraints through the C
// interface: a task, ACCs over single variables or constants, solves with
// presolve on or off, and the checks of an optimum and of a certificate.
#ifndef KOVRA_TESTS_API_ACCPRESOLVE_H
#define KOVRA_TESTS_API_ACCPRESOLVE_H

#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace accpresolve {

class AccPresolve : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  }
  void TearDown() override {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  // One affine expression per entry: g alone where var < 0, else x_var.
  void acc(int64_t dom, const std::vector<int32_t> &vars, const std::vector<double> &g) {
    int64_t first = 0;
    ASSERT_EQ(KVR_getnumafe(task, &first), KVR_RES_OK);
    ASSERT_EQ(KVR_appendafes(task, int64_t(vars.size())), KVR_RES_OK);
    for (size_t t = 0; t < vars.size(); ++t) {
      if (vars[t] >= 0) {
        ASSERT_EQ(KVR_putafefentry(task, first + int64_t(t), vars[t], 1.0), KVR_RES_OK);
      }
      ASSERT_EQ(KVR_putafeg(task, first + int64_t(t), g[t]), KVR_RES_OK);
    }
    ASSERT_EQ(KVR_appendaccseq(task, dom, int64_t(vars.size()), first, nullptr), KVR_RES_OK);
  }
  void solve(int32_t presolve) {
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PRESOLVE_USE,
                              presolve ? KVR_PRESOLVE_MODE_ON : KVR_PRESOLVE_MODE_OFF),
              KVR_RES_OK);
    KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
    ASSERT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
  }
  int32_t solsta() {
    int32_t s = -1;
    EXPECT_EQ(KVR_getsolsta(task, KVR_SOL_ITR, &s), KVR_RES_OK);
    return s;
  }
  // The objective with presolve on must match want; with it off too,
  // whenever the interior point reaches an optimum there.
  void optimal(double want) {
    for (int32_t presolve : {1, 0}) {
      SCOPED_TRACE(presolve ? "presolve on" : "presolve off");
      solve(presolve);
      if (!presolve && solsta() != KVR_SOL_STA_OPTIMAL) continue;
      ASSERT_EQ(solsta(), KVR_SOL_STA_OPTIMAL);
      double pobj = 0;
      ASSERT_EQ(KVR_getprimalobj(task, KVR_SOL_ITR, &pobj), KVR_RES_OK);
      EXPECT_NEAR(pobj, want, 1e-7 * std::max(1.0, std::fabs(want)));
    }
  }
  // Presolve on: the certificate's violations, all at most 1e-9.
  void certificate(int32_t want) {
    solve(1);
    ASSERT_EQ(solsta(), want);
    double v[15] = {};
    ASSERT_EQ(KVR_getsolutioninfonew(task, KVR_SOL_ITR, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                     &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13]),
              KVR_RES_OK);
    for (int k : {1, 2, 4, 5, 9, 10, 12, 13}) EXPECT_LE(v[k], 1e-9) << "item " << k;
  }
  // Presolve off, then on: on must reach an optimum, the same as off's
  // wherever off reaches one, with violations of at most 1e-7 (the
  // interior point itself stops near 1e-8, also without presolve).
  void onandoff() {
    double obj[2] = {};
    int32_t sta[2] = {};
    for (int32_t presolve : {0, 1}) {
      solve(presolve);
      sta[presolve] = solsta();
      ASSERT_EQ(KVR_getprimalobj(task, KVR_SOL_ITR, &obj[presolve]), KVR_RES_OK);
    }
    ASSERT_EQ(sta[1], KVR_SOL_STA_OPTIMAL);
    if (sta[0] == KVR_SOL_STA_OPTIMAL) {
      EXPECT_NEAR(obj[1], obj[0], 1e-7 * std::max(1.0, std::fabs(obj[0])));
    }
    double v[15] = {};
    ASSERT_EQ(KVR_getsolutioninfonew(task, KVR_SOL_ITR, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                     &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13]),
              KVR_RES_OK);
    for (int k : {1, 2, 5, 9, 10, 13}) EXPECT_LE(v[k], 1e-7) << "violation " << k;
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
};

}  // namespace accpresolve

#endif  // KOVRA_TESTS_API_ACCPRESOLVE_H
