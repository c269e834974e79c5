// Variable types: the integer count, refused types, the list forms and the
// status rule of a change of type.
#include "api/kovravartype.h"

#include <gtest/gtest.h>

#include <vector>

#include "api/kovra.h"

namespace kovravartype_test {

class VariableTypes : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    KVR_putresponsefunc(task, [](void *, KVRrescode_enum, const char *) { return 0; }, nullptr);
    ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  }
  void TearDown() override {
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  int32_t numint() {
    int32_t n = -1;
    EXPECT_EQ(KVR_getnumintvar(task, &n), KVR_RES_OK);
    return n;
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
};

TEST_F(VariableTypes, CountsAndChecks) {
  ASSERT_EQ(KVR_putvartype(task, 1, KVR_VAR_TYPE_INT), KVR_RES_OK);
  ASSERT_EQ(KVR_putvartype(task, 1, KVR_VAR_TYPE_INT), KVR_RES_OK);
  EXPECT_EQ(numint(), 1);
  ASSERT_EQ(KVR_putvartype(task, 1, KVR_VAR_TYPE_CONT), KVR_RES_OK);
  EXPECT_EQ(numint(), 0);
  EXPECT_EQ(KVR_putvartype(task, 0, 2), KVR_RES_ERR_INV_VAR_TYPE);
  EXPECT_EQ(KVR_putvartype(task, 0, -1), KVR_RES_ERR_INV_VAR_TYPE);
  EXPECT_EQ(KVR_putvartype(task, 3, 0), KVR_RES_ERR_INDEX_IS_TOO_LARGE);

  // A list with a bad entry sets none.
  const int32_t sub[] = {0, 2, 1}, types[] = {1, 1, 5};
  EXPECT_EQ(KVR_putvartypelist(task, 3, sub, types), KVR_RES_ERR_INV_VAR_TYPE);
  EXPECT_EQ(numint(), 0);
  ASSERT_EQ(KVR_putvartypelist(task, 2, sub, types), KVR_RES_OK);
  EXPECT_EQ(numint(), 2);

  // The list reader walks from the last entry: those after a bad one are written.
  const int32_t some[] = {0, -1, 2};
  std::vector<int32_t> out(3, -7);
  EXPECT_EQ(KVR_getvartypelist(task, 3, some, out.data()), KVR_RES_ERR_INDEX_IS_TOO_SMALL);
  EXPECT_EQ(out, (std::vector<int32_t>{-7, -7, 1}));
  EXPECT_EQ(KVR_getvartype(task, 1, nullptr), KVR_RES_OK);
  EXPECT_EQ(KVR_getvartype(task, -1, nullptr), KVR_RES_ERR_INDEX_IS_TOO_SMALL);
}

// An integer solution's optimality does not survive a change of type.
TEST_F(VariableTypes, AChangeOfTypeDowngradesTheSolutions) {
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_ITG, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_OK);
  kovrasol_putsolsta(task, KVR_SOL_ITG, KVR_SOL_STA_INTEGER_OPTIMAL);
  EXPECT_EQ(KVR_putvartype(task, 0, 3), KVR_RES_ERR_INV_VAR_TYPE);
  EXPECT_EQ(kovrasol_getsolsta(task, KVR_SOL_ITG), KVR_SOL_STA_INTEGER_OPTIMAL);
  ASSERT_EQ(KVR_putvartype(task, 0, KVR_VAR_TYPE_INT), KVR_RES_OK);
  EXPECT_EQ(kovrasol_getsolsta(task, KVR_SOL_ITG), KVR_SOL_STA_UNKNOWN);
}

}  // namespace kovravartype_test
