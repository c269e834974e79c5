// Removals: a task with items removed equals, getter by getter, a task built
// directly without them; bad lists are refused before anything changes.
#include "api/kovraremove.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/kovra.h"
#include "conictask.h"

namespace kovraremove_test {

class Remove : public conictask::TaskFixture {
 protected:
  // Matrix variables a (order 2), b (order 3) and c (order 2), those of
  // keep[] only, each with barC, a barA entry, a barF entry, a name and
  // interior values. The matrices are the same in every build.
  static void buildbar(kvrtask_t t, const bool keep[3]) {
    const int32_t order[] = {2, 3, 2};
    const char *names[] = {"a", "b", "c"};
    ASSERT_EQ(KVR_appendcons(t, 2), KVR_RES_OK);
    ASSERT_EQ(KVR_appendafes(t, 2), KVR_RES_OK);
    const int32_t i[] = {1, 2, 0}, j[] = {0, 1, 0};
    const double v[] = {1.0, 2.0, 3.0};
    for (int32_t m = 0; m < 3; ++m)
      ASSERT_EQ(KVR_appendsparsesymmat(t, order[m], 1, i + m, j + m, v + m, nullptr), KVR_RES_OK);
    int32_t var[3], n = 0;
    for (int32_t m = 0; m < 3; ++m) {
      if (!keep[m]) continue;
      var[m] = n++;
      ASSERT_EQ(KVR_appendbarvars(t, 1, order + m), KVR_RES_OK);
      ASSERT_EQ(KVR_putbarvarname(t, var[m], names[m]), KVR_RES_OK);
    }
    const double w[] = {1.0, 2.0, 3.0};
    const int32_t con[] = {0, 1, 1}, afe[] = {0, 0, 1};
    for (int32_t m = 0; m < 3; ++m) {
      if (!keep[m]) continue;
      const int64_t mat = m;
      ASSERT_EQ(KVR_putbarcj(t, var[m], 1, &mat, w + m), KVR_RES_OK);
      ASSERT_EQ(KVR_putbaraij(t, con[m], var[m], 1, &mat, w + m), KVR_RES_OK);
      ASSERT_EQ(KVR_putafebarfentry(t, afe[m], var[m], 1, &mat, w + m), KVR_RES_OK);
    }
    for (int32_t m = 0; m < 3; ++m) {
      if (!keep[m]) continue;
      const double x[] = {10.0 * m + 1, 10.0 * m + 2, 10.0 * m + 3, 10.0 * m + 4,
                          10.0 * m + 5, 10.0 * m + 6};
      ASSERT_EQ(KVR_putbarxj(t, KVR_SOL_ITR, var[m], x), KVR_RES_OK);
    }
  }
  static std::string describe(kvrtask_t t) {
    std::string s = conictask::snapshot(t);
    int32_t n = 0;
    KVR_getnumbarvar(t, &n);
    for (int32_t j = 0; j < n; ++j) {
      char name[16];
      int64_t len = 0;
      std::vector<double> x(6);
      KVR_getbarvarname(t, j, sizeof name, name);
      KVR_getlenbarvarj(t, j, &len);
      KVR_getbarxj(t, KVR_SOL_ITR, j, x.data());
      s += std::string(" ") + name;
      for (int64_t k = 0; k < len; ++k) s += ' ' + std::to_string(x[k]);
    }
    return s;
  }
};

TEST_F(Remove, BarvarsLeaveWhatADirectBuildHas) {
  for (int32_t gone = 0; gone < 3; ++gone) {
    kvrtask_t full = nullptr, direct = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &full), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &direct), KVR_RES_OK);
    const bool all[] = {true, true, true};
    bool some[] = {true, true, true};
    some[gone] = false;
    buildbar(full, all);
    buildbar(direct, some);
    ASSERT_EQ(KVR_removebarvars(full, 1, &gone), KVR_RES_OK);
    EXPECT_EQ(describe(full), describe(direct)) << gone;
    EXPECT_EQ(kovradat_getbarvaroffset(full, 1), kovradat_getbarvaroffset(direct, 1));
    ASSERT_EQ(KVR_deletetask(&full), KVR_RES_OK);
    ASSERT_EQ(KVR_deletetask(&direct), KVR_RES_OK);
  }

  // Two at once, given out of order: a alone is left.
  const bool all[] = {true, true, true}, onlya[] = {true, false, false};
  buildbar(task, all);
  kvrtask_t direct = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &direct), KVR_RES_OK);
  buildbar(direct, onlya);
  const int32_t two[] = {2, 1};
  kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_OPTIMAL);
  ASSERT_EQ(KVR_removebarvars(task, 2, two), KVR_RES_OK);
  EXPECT_EQ(kovrasol_getsolsta(task, KVR_SOL_ITR), KVR_SOL_STA_UNKNOWN);
  EXPECT_EQ(describe(task), describe(direct));
  ASSERT_EQ(KVR_deletetask(&direct), KVR_RES_OK);
}

TEST_F(Remove, BadListsChangeNothing) {
  const bool all[] = {true, true, true};
  buildbar(task, all);
  std::string before = describe(task);
  // Every bad entry of a semidefinite list is reported.
  const int32_t bad[] = {-1, 1, 3}, twice[] = {0, 2, 0};
  EXPECT_EQ(KVR_removebarvars(task, 3, bad), KVR_RES_ERR_INDEX_ARR_IS_TOO_LARGE);
  EXPECT_EQ(rep.codes, (std::vector<KVRrescode_enum>{KVR_RES_ERR_INDEX_ARR_IS_TOO_SMALL,
                                                     KVR_RES_ERR_INDEX_ARR_IS_TOO_LARGE}));
  EXPECT_TRUE(rep.said("'sub[2]' is too large(<3)"));
  EXPECT_EQ(KVR_removebarvars(task, 3, twice), KVR_RES_ERR_NON_UNIQUE_ARRAY);
  EXPECT_EQ(KVR_removebarvars(task, 0, nullptr), KVR_RES_OK);
  EXPECT_EQ(describe(task), before);
}

}  // namespace kovraremove_test
