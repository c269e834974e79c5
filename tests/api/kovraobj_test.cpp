// The linear objective: the coefficient check and its thresholds, the list
// and slice forms (all or nothing), the constant term, the sense, the
// getters and the status rules.
#include "api/kovraobj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "api/kovra.h"

namespace kovraobj_test {

// Each test works on a fresh task of three variables that the fixture builds along with an integer
// solution. Reports gathers the response codes the task sends through its handle, so a test can
// tell a warned call from a silent one. The solution's status acts as a probe: a test sets it to
// integer optimal, makes its calls, then reads whether the status survived.
struct Reports {
  std::vector<KVRrescode_enum> codes;
  static int32_t KVR_CALL fn(void *h, KVRrescode_enum code, const char *) {
    static_cast<Reports *>(h)->codes.push_back(code);
    return 0;
  }
};

class Objective : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_putresponsefunc(task, Reports::fn, &rep), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
    ASSERT_EQ(KVR_putsolution(task, KVR_SOL_ITG, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              KVR_RES_OK);
  }
  void TearDown() override {
    // The task goes before its environment, while rep, whose address it holds, is still alive.
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  void optimal() { kovrasol_putsolsta(task, KVR_SOL_ITG, KVR_SOL_STA_INTEGER_OPTIMAL); }
  // Any other status counts as downgraded, so the answer means something only after optimal().
  bool downgraded() { return kovrasol_getsolsta(task, KVR_SOL_ITG) != KVR_SOL_STA_INTEGER_OPTIMAL; }
  double cj(int32_t j) {
    double v = -1;
    EXPECT_EQ(KVR_getcj(task, j, &v), KVR_RES_OK);
    return v;
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Reports rep;
};

TEST_F(Objective, CoefficientChecks) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The limits apply to the magnitude: 1e8 passes silently and -1.00000001e8 is stored with a
  // warning. 1e16 is still stored, 2e16 is refused.
  const struct {
    double v;
    KVRrescode_enum code;
    bool warned;
  } cases[] = {{1.0e8, KVR_RES_OK, false},
               {-1.00000001e8, KVR_RES_OK, true},
               {1.0e16, KVR_RES_OK, true},
               {2.0e16, KVR_RES_ERR_HUGE_C, false},
               {nan, KVR_RES_ERR_NAN_IN_C, false},
               {-inf, KVR_RES_ERR_INVALID_CJ, false}};
  for (const auto &c : cases) {
    // A known value first, so a refused call shows as 0.5 left in place; clearing afterwards drops
    // reports from this setup call.
    ASSERT_EQ(KVR_putcj(task, 1, 0.5), KVR_RES_OK);
    rep.codes.clear();
    EXPECT_EQ(KVR_putcj(task, 1, c.v), c.code) << c.v;
    EXPECT_EQ(cj(1), c.code == KVR_RES_OK ? c.v : 0.5) << c.v;
    EXPECT_EQ(rep.codes.size() == 1 && rep.codes[0] == KVR_RES_WRN_LARGE_CJ, c.warned) << c.v;
  }
  EXPECT_EQ(KVR_putcj(task, 3, 1.0), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
}

TEST_F(Objective, ListsAndSlicesAreAllOrNothing) {
  // The bad index comes last, as does the NaN in slice, so a setter that wrote while checking
  // would leave earlier entries changed.
  const int32_t sub[] = {2, 0, 7};
  const double val[] = {1, 2, 3}, slice[] = {4, 5, std::nan("")};
  optimal();
  EXPECT_EQ(KVR_putclist(task, 3, sub, val), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(KVR_putcslice(task, 0, 3, slice), KVR_RES_ERR_NAN_IN_C);
  EXPECT_EQ(KVR_putcslice(task, 0, 4, val), KVR_RES_ERR_LAST);
  std::vector<double> c(3, -1);
  ASSERT_EQ(KVR_getc(task, c.data()), KVR_RES_OK);
  EXPECT_EQ(c, (std::vector<double>{0, 0, 0}));
  EXPECT_FALSE(downgraded());

  // The same value again still downgrades the solutions.
  ASSERT_EQ(KVR_putcj(task, 0, 0.0), KVR_RES_OK);
  EXPECT_TRUE(downgraded());
  // Length 2 leaves out index 7: c[2] = 1 and c[0] = 2. The slice [1, 2) then puts val[0] = 1 in
  // c[1].
  ASSERT_EQ(KVR_putclist(task, 2, sub, val), KVR_RES_OK);
  ASSERT_EQ(KVR_putcslice(task, 1, 2, val), KVR_RES_OK);
  ASSERT_EQ(KVR_getcslice(task, 0, 3, c.data()), KVR_RES_OK);
  EXPECT_EQ(c, (std::vector<double>{2, 1, 1}));
  // A list reader writes up to the first bad index.
  const int32_t some[] = {0, -1};
  // The -1 fill shows which entries the reader wrote.
  c.assign(2, -1);
  EXPECT_EQ(KVR_getclist(task, 2, some, c.data()), KVR_RES_ERR_INDEX_IS_TOO_SMALL);
  EXPECT_EQ(c, (std::vector<double>{2, -1}));
}

TEST_F(Objective, ConstantTermAndSense) {
  double cfix = 0;
  EXPECT_EQ(KVR_putcfix(task, 1e300), KVR_RES_OK);
  EXPECT_EQ(KVR_putcfix(task, std::numeric_limits<double>::infinity()), KVR_RES_ERR_INVALID_CFIX);
  ASSERT_EQ(KVR_getcfix(task, &cfix), KVR_RES_OK);
  EXPECT_EQ(cfix, 1e300);

  int32_t sense = -1;
  optimal();
  EXPECT_EQ(KVR_putobjsense(task, 2), KVR_RES_ERR_INVALID_OBJECTIVE_SENSE);
  EXPECT_EQ(KVR_putobjsense(task, -1), KVR_RES_ERR_INVALID_OBJECTIVE_SENSE);
  EXPECT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MINIMIZE), KVR_RES_OK);
  // Refused senses and an unchanged one keep the status, unlike KVR_putcj with an equal value.
  EXPECT_FALSE(downgraded());  // the sense it had
  EXPECT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
  EXPECT_TRUE(downgraded());
  ASSERT_EQ(KVR_getobjsense(task, &sense), KVR_RES_OK);
  EXPECT_EQ(sense, KVR_OBJECTIVE_SENSE_MAXIMIZE);
}

}  // namespace kovraobj_test
