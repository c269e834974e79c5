// Bounds of constraints and variables: the key's normalisation by the
// infinity threshold, the checks and warnings, the one-sided changes, the
// forms that set many items (all or nothing), the getters and the status rules.
#include "api/kovrabound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "api/kovra.h"

namespace kovrabound_test {

struct Reports {
  std::vector<KVRrescode_enum> codes;
  static int32_t KVR_CALL fn(void *h, KVRrescode_enum code, const char *) {
    static_cast<Reports *>(h)->codes.push_back(code);
    return 0;
  }
};

class Bounds : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_putresponsefunc(task, Reports::fn, &rep), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(task, 3), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  }
  void TearDown() override {
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  struct Shown {
    int32_t bk;
    double bl, bu;
    bool operator==(const Shown &) const = default;
  };
  Shown con(int32_t i) {
    Shown s{-1, 0, 0};
    EXPECT_EQ(KVR_getconbound(task, i, &s.bk, &s.bl, &s.bu), KVR_RES_OK);
    return s;
  }
  Shown var(int32_t j) {
    Shown s{-1, 0, 0};
    EXPECT_EQ(KVR_getvarbound(task, j, &s.bk, &s.bl, &s.bu), KVR_RES_OK);
    return s;
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Reports rep;
};

TEST_F(Bounds, KeysValuesWarningsAndErrors) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct Case {
    int32_t bk;
    double bl, bu;
    KVRrescode_enum code;
    Shown shown;                        // as the getter shows it afterwards
    std::vector<KVRrescode_enum> warn;  // warnings reported on the way
  } cases[] = {
      {KVR_BK_LO, -1e20, 0, KVR_RES_OK, {KVR_BK_FR, -1e30, 1e30}, {}},
      {KVR_BK_FX, 1e20, 1e20, KVR_RES_OK, {KVR_BK_LO, 1e20, 1e30}, {KVR_RES_WRN_LARGE_CON_FX}},
      {KVR_BK_RA, -1e17, 5, KVR_RES_OK, {KVR_BK_UP, -1e30, 5}, {}},
      {KVR_BK_RA, 3, 2e16, KVR_RES_OK, {KVR_BK_LO, 3, 1e30}, {}},
      {KVR_BK_RA, 1e9, 2e9, KVR_RES_OK, {KVR_BK_RA, 1e9, 2e9},
       {KVR_RES_WRN_LARGE_LO_BOUND, KVR_RES_WRN_LARGE_UP_BOUND}},
      {KVR_BK_FX, 1, 1.0000001, KVR_RES_ERR_FIXED_BOUND_VALUES, {KVR_BK_FR, -1e30, 1e30}, {}},
      {KVR_BK_RA, 1, 1.0000001, KVR_RES_OK, {KVR_BK_RA, 1, 1.0000001}, {}},
      {KVR_BK_LO, -inf, 0, KVR_RES_ERR_LOWER_BOUND_IS_A_NAN, {KVR_BK_FR, -1e30, 1e30}, {}},
      {KVR_BK_UP, 0, nan, KVR_RES_ERR_UPPER_BOUND_IS_A_NAN, {KVR_BK_FR, -1e30, 1e30}, {}},
      {KVR_BK_FR, nan, nan, KVR_RES_OK, {KVR_BK_FR, -1e30, 1e30}, {}},
      {7, 0, 0, KVR_RES_ERR_INV_BKC, {KVR_BK_FR, -1e30, 1e30}, {}},
      {-1, 0, 0, KVR_RES_ERR_INV_BKC, {KVR_BK_FR, -1e30, 1e30}, {}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(KVR_putconbound(task, 0, KVR_BK_FR, 0, 0), KVR_RES_OK);
    rep.codes.clear();
    EXPECT_EQ(KVR_putconbound(task, 0, c.bk, c.bl, c.bu), c.code) << c.bk << " " << c.bl;
    EXPECT_EQ(con(0), c.shown) << c.bk << " " << c.bl;
    std::vector<KVRrescode_enum> warned;
    for (KVRrescode_enum r : rep.codes)
      if (r < 1000) warned.push_back(r);
    EXPECT_EQ(warned, c.warn) << c.bk << " " << c.bl;
  }
  // Infinite sides keep the given value: LO at -1e20 is held as -1e20.
  ASSERT_EQ(KVR_putconbound(task, 1, KVR_BK_LO, -1e20, 0), KVR_RES_OK);
  EXPECT_EQ(kovradat_getblc(task)[1], -1e20);
  // A large fixed variable draws both side warnings.
  rep.codes.clear();
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_FX, 1e9, 1e9), KVR_RES_OK);
  EXPECT_EQ(rep.codes, (std::vector<KVRrescode_enum>{KVR_RES_WRN_LARGE_LO_BOUND,
                                                     KVR_RES_WRN_LARGE_UP_BOUND}));
  EXPECT_EQ(KVR_putvarbound(task, 3, KVR_BK_FR, 0, 0), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
}

// A bad third entry leaves the first two as they were, whichever form.
TEST_F(Bounds, ManyItemsAtOnceAreAllOrNothing) {
  const int32_t sub[] = {0, 1, 2}, keys[] = {KVR_BK_LO, KVR_BK_UP, 7};
  const double lo[] = {1, 2, 3}, up[] = {4, 5, 6};
  EXPECT_EQ(KVR_putconboundlist(task, 3, sub, keys, lo, up), KVR_RES_ERR_INV_BKC);
  EXPECT_EQ(KVR_putconboundslice(task, 0, 3, keys, lo, up), KVR_RES_ERR_INV_BKC);
  EXPECT_EQ(KVR_putvarboundslice(task, 0, 3, keys, lo, up), KVR_RES_ERR_INV_BKC);
  for (int32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(con(k), (Shown{KVR_BK_FR, -1e30, 1e30}));
    EXPECT_EQ(var(k), (Shown{KVR_BK_FX, 0, 0}));
  }
  const int32_t listed[] = {1, 5};
  EXPECT_EQ(KVR_putvarboundlistconst(task, 2, listed, KVR_BK_LO, 1, 2),
            KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(var(1), (Shown{KVR_BK_FX, 0, 0}));
  EXPECT_EQ(KVR_putvarboundslice(task, 0, 4, keys, lo, up), KVR_RES_ERR_LAST);
  EXPECT_EQ(KVR_putconboundsliceconst(task, -1, 2, KVR_BK_LO, 1, 2), KVR_RES_ERR_FIRST);

  ASSERT_EQ(KVR_putconboundsliceconst(task, 1, 3, KVR_BK_RA, -1, 1), KVR_RES_OK);
  EXPECT_EQ(con(2), (Shown{KVR_BK_RA, -1, 1}));
  ASSERT_EQ(KVR_putconboundlistconst(task, 2, sub, KVR_BK_UP, 0, 8), KVR_RES_OK);
  EXPECT_EQ(con(1), (Shown{KVR_BK_UP, -1e30, 8}));
  std::vector<int32_t> bk(3);
  std::vector<double> bl(3), bu(3);
  ASSERT_EQ(KVR_getconboundslice(task, 0, 3, bk.data(), nullptr, bu.data()), KVR_RES_OK);
  EXPECT_EQ(bk, (std::vector<int32_t>{KVR_BK_UP, KVR_BK_UP, KVR_BK_RA}));
  EXPECT_EQ(bu, (std::vector<double>{8, 8, 1}));
  EXPECT_EQ(KVR_getvarboundslice(task, 0, 4, bk.data(), bl.data(), bu.data()), KVR_RES_ERR_LAST);
  int32_t key = 0;
  EXPECT_EQ(KVR_getconbound(task, -1, &key, nullptr, nullptr), KVR_RES_ERR_ARG_IS_TOO_SMALL);
  EXPECT_EQ(KVR_getvarbound(task, 3, &key, nullptr, nullptr), KVR_RES_ERR_ARG_IS_TOO_LARGE);
}

TEST_F(Bounds, OneSideAtATime) {
  const struct Step {
    int32_t lower, finite;
    double value;
    Shown after;
  } steps[] = {
      {1, 1, 2, {KVR_BK_LO, 2, 1e30}},      // FR: a lower side
      {0, 1, 2, {KVR_BK_FX, 2, 2}},         // LO: an upper side at the lower value
      {1, 0, 0, {KVR_BK_UP, -1e30, 2}},     // FX: no lower side, the old upper value
      {1, 1, -3, {KVR_BK_RA, -3, 2}},       // UP: a lower side
      {0, 1, 1e17, {KVR_BK_LO, -3, 1e30}},  // beyond the threshold: infinite
      {0, 0, 0, {KVR_BK_LO, -3, 1e30}},     // already infinite
      {1, 0, 0, {KVR_BK_FR, -1e30, 1e30}},
  };
  for (const Step &s : steps) {
    ASSERT_EQ(KVR_chgconbound(task, 2, s.lower, s.finite, s.value), KVR_RES_OK);
    EXPECT_EQ(con(2), s.after) << s.lower << s.finite << " " << s.value;
    ASSERT_EQ(KVR_chgvarbound(task, 2, s.lower, s.finite, s.value), KVR_RES_OK);
  }
  EXPECT_EQ(var(2), (Shown{KVR_BK_FR, -1e30, 1e30}));
  EXPECT_EQ(KVR_chgvarbound(task, 3, 1, 1, 0), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
}

// Variable bounds run the primal rule once per call, an empty list included;
// constraint bounds follow each solution's activities.
TEST_F(Bounds, StatusRules) {
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_BAS, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_OK);
  auto optimal = [&] {
    kovrasol_putprosta(task, KVR_SOL_BAS, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
    kovrasol_putsolsta(task, KVR_SOL_BAS, KVR_SOL_STA_OPTIMAL);
  };
  optimal();
  ASSERT_EQ(KVR_putconboundlist(task, 0, nullptr, nullptr, nullptr, nullptr), KVR_RES_OK);
  EXPECT_EQ(kovrasol_getsolsta(task, KVR_SOL_BAS), KVR_SOL_STA_OPTIMAL);
  ASSERT_EQ(KVR_putvarboundlist(task, 0, nullptr, nullptr, nullptr, nullptr), KVR_RES_OK);
  EXPECT_NE(kovrasol_getsolsta(task, KVR_SOL_BAS), KVR_SOL_STA_OPTIMAL);
  optimal();
  // Activities are 0: a new lower side at 1 is violated.
  ASSERT_EQ(KVR_putconbound(task, 0, KVR_BK_LO, 1, 0), KVR_RES_OK);
  EXPECT_NE(kovrasol_getprosta(task, KVR_SOL_BAS), KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  // The fast path for the mixed-integer optimizer writes as given.
  const int32_t j = 1, bk = KVR_BK_LO;
  const double lo = -1e20, up = 7;
  optimal();
  ASSERT_EQ(kovradat_putvarboundlistfast(task, 1, &j, &bk, &lo, &up), KVR_RES_OK);
  EXPECT_EQ(kovradat_getbkx(task)[1], KVR_BK_LO);
  EXPECT_EQ(kovradat_getbux(task)[1], 7);
  EXPECT_EQ(kovrasol_getsolsta(task, KVR_SOL_BAS), KVR_SOL_STA_UNKNOWN);
}

}  // namespace kovrabound_test
