/*
 * Checks a collection of cone items whose index lists lie back to back in one shared pool: growth,
 * copying, parameters, printing, failed allocations and broken preconditions. The sample function
 * builds one fixed collection and expect_sample verifies it, so the same check can run again after
 * a grow and on a copy. Appending does not make room by itself: slots and pool entries come from
 * afcoco_create or an earlier afcoco_grow, and an append without room ends the process.
 */
#include "optimize/afcoco.h"

#include <gtest/gtest.h>

#include <vector>

#include "presolve/env.h"

namespace afcoco_test {

// Copies the n[k] entries out of the pool, so results compare by value; an item with n[k] = 0
// gives an empty vector.
std::vector<int64_t> list(afcoco *acc, int64_t k) {
  const int64_t *p = afcoco_getidx(acc, k);
  return std::vector<int64_t>(p, p + acc->n[k]);
}

// Items: a quadratic cone, a power cone with exponents, a zero-dimensional
// quadratic cone, a rotated quadratic cone (deactivated) and a dual
// exponential cone.
afcoco *sample(prtest::Env &env, int64_t maxnum, int64_t poolcap) {
  // The items need 5 slots and 3 + 3 + 0 + 2 + 3 = 11 pool entries, so smaller capacities would
  // trip an assertion here.
  afcoco *acc = afcoco_create(env.sys, env.menv, 20, maxnum, poolcap);
  const int32_t q[] = {4, 1, 9};
  afcoco_append32(acc, AFCOCO_TYPE_QUAD, 3, nullptr, q);
  const double alpha[] = {0.3, 0.7};
  afcoco_appendrange(acc, AFCOCO_TYPE_PPOW, 3, afcoco_newpar(acc, 2, alpha), 10);
  afcoco_append(acc, AFCOCO_TYPE_QUAD, 0, nullptr, nullptr);
  const int64_t r[] = {0, 2};
  afcoco_append(acc, AFCOCO_TYPE_RQUAD, 2, nullptr, r);
  afcoco_deactivate(acc, 3);
  afcoco_appendrange(acc, AFCOCO_TYPE_DEXP, 3, nullptr, 17);
  return acc;
}

void expect_sample(afcoco *acc) {
  // A failed ASSERT leaves only this helper, and the calling test goes on.
  ASSERT_EQ(acc->num, 5);
  EXPECT_EQ(list(acc, 0), (std::vector<int64_t>{4, 1, 9}));
  EXPECT_EQ(list(acc, 1), (std::vector<int64_t>{10, 11, 12}));
  EXPECT_EQ(list(acc, 2), std::vector<int64_t>{});
  EXPECT_EQ(list(acc, 3), (std::vector<int64_t>{0, 2}));
  EXPECT_EQ(list(acc, 4), (std::vector<int64_t>{17, 18, 19}));
  // Each offset is the sum of the earlier lengths; the empty item 2 adds nothing, so items 2 and 3
  // both start at 6.
  EXPECT_EQ((std::vector<int64_t>(acc->offset, acc->offset + 5)), (std::vector<int64_t>{0, 3, 6, 6, 8}));
  for (int64_t k = 0; k < 5; ++k) EXPECT_EQ(afcoco_isactive(acc, k), k != 3) << k;
  EXPECT_EQ(acc->type[1], AFCOCO_TYPE_PPOW);
  ASSERT_NE(acc->par[1], nullptr);
  EXPECT_EQ((std::vector<double>(acc->par[1]->val, acc->par[1]->val + 2)), (std::vector<double>{0.3, 0.7}));
  // Measured as used entries, so it holds for any capacity; the deactivated item still occupies
  // its 2.
  EXPECT_EQ(acc->poolcap - acc->poolfree, 11);
  EXPECT_EQ(acc->numvar, 20);
}

TEST(Afcoco, GrowCapacities) {
  // Capacity stays when the wanted items fit (5 + 3 = 8) and otherwise at least doubles (5 + 4 = 9
  // gives 16). A larger request wins over doubling: 8 full slots and 20 wanted give 28.
  struct Case {
    int64_t maxnum, items, a;  // capacity, items appended, items wanted
    int64_t newmax;
  } cases[] = {{0, 0, 3, 3}, {8, 8, 3, 16}, {8, 8, 20, 28}, {8, 5, 3, 8}, {8, 5, 4, 16}};
  prtest::Env env;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.maxnum << " " << c.items << " " << c.a);
    afcoco *acc = afcoco_create(env.sys, env.menv, 100, c.maxnum, c.items);
    for (int64_t k = 0; k < c.items; ++k) afcoco_appendrange(acc, AFCOCO_TYPE_ZERO, 1, nullptr, k);
    ASSERT_EQ(afcoco_grow(acc, c.a, c.a), 1);
    EXPECT_EQ(acc->maxnum, c.newmax);
    // Appending the promised number of items shows that the room is real, as an append without
    // room would abort.
    for (int64_t k = 0; k < c.a; ++k) afcoco_appendrange(acc, AFCOCO_TYPE_ZERO, 1, nullptr, k);
    afcoco_free(&acc);
    EXPECT_EQ(acc, nullptr);
  }
  // The request is added to the capacity, not to the used part: 15 wanted gives 10 + 15 = 25,
  // although 6 + 15 = 21 would hold them. For 5 wanted, doubling to 20 is larger than 15.
  struct PoolCase {
    int64_t b, newcap;  // entries wanted with 10 of capacity and 6 used
  } pools[] = {{3, 10}, {4, 10}, {5, 20}, {15, 25}};
  for (const PoolCase &c : pools) {
    afcoco *acc = afcoco_create(env.sys, env.menv, 100, 2, 10);
    afcoco_appendrange(acc, AFCOCO_TYPE_QUAD, 6, nullptr, 1);
    ASSERT_EQ(afcoco_grow(acc, 0, c.b), 1);
    EXPECT_EQ(acc->poolcap, c.newcap);
    EXPECT_EQ(acc->poolfree, c.newcap - 6);
    EXPECT_EQ(list(acc, 0), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
    afcoco_free(&acc);
  }
  // Empty collections have no arrays and grow to exactly what is asked.
  afcoco *acc = afcoco_create(env.sys, env.menv, 0, 0, 0);
  EXPECT_EQ(acc->active, nullptr);
  EXPECT_EQ(acc->pool, nullptr);
  ASSERT_EQ(afcoco_grow(acc, 2, 7), 1);
  EXPECT_EQ(acc->maxnum, 2);
  EXPECT_EQ(acc->poolcap, 7);
  afcoco_free(&acc);
}

TEST(Afcoco, GrowAndCopyKeepItems) {
  prtest::Env env;
  afcoco *acc = sample(env, 5, 11);
  expect_sample(acc);
  // Both capacities are exactly full, so asking for one more of each doubles them.
  ASSERT_EQ(afcoco_grow(acc, 1, 1), 1);
  EXPECT_EQ(acc->maxnum, 10);
  EXPECT_EQ(acc->poolcap, 22);
  expect_sample(acc);
  afcoco *copy = afcoco_copy(acc);
  ASSERT_NE(copy, nullptr);
  expect_sample(copy);
  EXPECT_EQ(copy->maxnum, 10);
  EXPECT_EQ(copy->poolcap, 22);
  // The copy needs its own parameter record, since both collections are freed below.
  EXPECT_NE(copy->par[1], acc->par[1]);
  afcoco_free(&acc);
  afcoco_free(&copy);
}

TEST(Afcoco, ParametersAndPrint) {
  prtest::Env env;
  afcoco *acc = sample(env, 5, 11);
  const double beta[] = {0.5, 0.5};
  afcoco_setpar(acc, acc->par[1], beta);
  EXPECT_EQ(acc->par[1]->val[0], 0.5);
  afcoco_par *z = afcoco_newpar(acc, 3, nullptr);
  EXPECT_EQ((std::vector<double>(z->val, z->val + 3)), std::vector<double>(3, 0.0));
  afcoco_freepar(acc, &z);
  EXPECT_EQ(z, nullptr);
  // Freeing through a pointer that is already null must be accepted.
  afcoco_freepar(acc, &z);
  env.printed.clear();
  afcoco_print(acc);
  EXPECT_EQ(env.printed,
            "AFCOCO. num: 5\n"
            "Type: 6 n: 3 Is active: 1\n: 4 1 9\n"
            "Type: 10 n: 3 Is active: 1\n: 10 11 12\n"
            "Type: 6 n: 0 Is active: 1\n:\n"
            "Type: 7 n: 2 Is active: 0\n: 0 2\n"
            "Type: 9 n: 3 Is active: 1\n: 17 18 19\n");
  afcoco_free(&acc);
  afcoco_free(nullptr);
}

// Each allocation may fail: creation and copy answer none, growth 0 with the
// collection unchanged and usable; nothing is left allocated.
TEST(Afcoco, OutOfMemory) {
  int failures = 0;
  for (int64_t limit = 0; limit < 40; ++limit) {
    prtest::Env env(limit);
    if (!env.ok) continue;
    afcoco *acc = afcoco_create(env.sys, env.menv, 20, 5, 11);
    if (!acc) {
      ++failures;
      continue;
    }
    afcoco_par *par = afcoco_newpar(acc, 2, nullptr);
    if (!par) {
      ++failures;
      afcoco_free(&acc);
      continue;
    }
    afcoco_appendrange(acc, AFCOCO_TYPE_DPOW, 4, par, 0);
    // With 1 of 5 slots and 4 of 11 entries used, 9 more items and 30 more entries exceed both
    // capacities, so slots and pool must both grow.
    if (afcoco_grow(acc, 9, 30) == 0) {
      ++failures;
      EXPECT_EQ(acc->num, 1);
      EXPECT_EQ(acc->poolcap, 11);
      EXPECT_EQ(list(acc, 0), (std::vector<int64_t>{0, 1, 2, 3}));
    }
    afcoco *copy = afcoco_copy(acc);
    if (copy) {
      EXPECT_EQ(list(copy, 0), (std::vector<int64_t>{0, 1, 2, 3}));
    } else {
      ++failures;
    }
    // The copy may be null here, which the free has to accept.
    afcoco_free(&copy);
    afcoco_free(&acc);
  }
  // Guards against a loop that passes without ever reaching a failing allocation.
  EXPECT_GT(failures, 3);
}

TEST(AfcocoDeath, BrokenPreconditions) {
  prtest::Env env;
  afcoco *acc = afcoco_create(env.sys, env.menv, 20, 2, 4);
  const int64_t idx[] = {0, 1, 2, 3, 4};
  const char *const where = "Assertion failed at src/optimize/afcoco";
  // EXPECT_DEATH runs its statement in a child process, so the collection here stays empty through
  // these checks.
  EXPECT_DEATH(afcoco_append(acc, AFCOCO_TYPE_RQUAD, 1, nullptr, idx), where);
  EXPECT_DEATH(afcoco_append(acc, AFCOCO_TYPE_PEXP, 2, nullptr, idx), where);
  EXPECT_DEATH(afcoco_append(acc, 14, 1, nullptr, idx), where);
  EXPECT_DEATH(afcoco_append32(acc, -1, 1, nullptr, nullptr), where);
  EXPECT_DEATH(afcoco_appendrange(acc, AFCOCO_TYPE_QUAD, 0, nullptr, 5), where);
  EXPECT_DEATH(afcoco_append(acc, AFCOCO_TYPE_QUAD, 5, nullptr, idx), where);  // no pool room
  EXPECT_DEATH(afcoco_isactive(acc, 0), where);
  afcoco_append(acc, AFCOCO_TYPE_QUAD, 0, nullptr, nullptr);  // takes no pool room
  afcoco_append(acc, AFCOCO_TYPE_RQUAD, 4, nullptr, idx);
  EXPECT_EQ(acc->poolfree, 0);
  // An empty cone needs no pool entries, so only the two used slots can cause this death.
  EXPECT_DEATH(afcoco_append(acc, AFCOCO_TYPE_QUAD, 0, nullptr, nullptr), where);  // no slot
  afcoco_deactivate(acc, 1);
  EXPECT_DEATH(afcoco_deactivate(acc, 1), where);
  EXPECT_DEATH(afcoco_deactivate(acc, 2), where);
  // A parameter record on a quadratic cone is caught when the collection is freed.
  acc->par[0] = afcoco_newpar(acc, 1, nullptr);
  EXPECT_DEATH(afcoco_free(&acc), where);
  // The parent process still holds the misplaced record; removing it lets the final free pass the
  // check.
  afcoco_freepar(acc, &acc->par[0]);
  afcoco_free(&acc);
}

}  // namespace afcoco_test
