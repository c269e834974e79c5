// Quadratic terms: summing and dropping of terms, refused terms, single
// objective entries, the pool's capacity, the getters' room, and the status
// rules, the emptied range of an appended constraint included.
#include "api/kovraqterm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "api/kovra.h"

namespace kovraqterm_test {

using Terms = std::vector<std::tuple<int32_t, int32_t, double>>;

// Each test starts from its own task with three constraints and four variables. optimal() marks
// the interior solution optimal before a call, and downgraded() tells afterwards whether that call
// took the mark away, so status rules are checked next to the stored terms.
class Quadratic : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    KVR_putresponsefunc(task, [](void *, KVRrescode_enum, const char *) { return 0; }, nullptr);
    ASSERT_EQ(KVR_appendcons(task, 3), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 4), KVR_RES_OK);
    ASSERT_EQ(KVR_putsolution(task, KVR_SOL_ITR, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              KVR_RES_OK);
  }
  void TearDown() override {
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  // The objective's (k < 0) or constraint k's terms, sorted.
  Terms terms(int32_t k) {
    int64_t n = 0;
    k < 0 ? KVR_getnumqobjnz64(task, &n) : KVR_getnumqconknz64(task, k, &n);
    // One element more than the count, so data() points at real storage even when there are no
    // terms.
    std::vector<int32_t> i(n + 1), j(n + 1);
    std::vector<double> v(n + 1);
    // Stays -1 if the getter fails without writing it, and the copy loop below then runs zero
    // times.
    int64_t got = -1;
    EXPECT_EQ(k < 0 ? KVR_getqobj64(task, n, &got, i.data(), j.data(), v.data())
                    : KVR_getqconk64(task, k, n, &got, i.data(), j.data(), v.data()),
              KVR_RES_OK);
    Terms t;
    for (int64_t s = 0; s < got; ++s) t.emplace_back(i[s], j[s], v[s]);
    // Tuples sort by row, then column, then value, so comparisons do not depend on the order in
    // which the pool holds the terms.
    std::sort(t.begin(), t.end());
    return t;
  }
  // Sets the status through the internal solution store, without solving anything.
  void optimal() { kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_OPTIMAL); }
  bool downgraded() { return kovrasol_getsolsta(task, KVR_SOL_ITR) != KVR_SOL_STA_OPTIMAL; }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
};

// The rows run in order on one task and share its state: the four refused rows expect (3, 1, 4.0),
// which is what the third row stored.
TEST_F(Quadratic, TermsAreSummedDroppedOrRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::vector<int32_t> i, j;
    std::vector<double> v;
    KVRrescode_enum code;
    // What the task holds after the call. Duplicates add up (2.0 + 3.0 = 5.0), a sum that cancels
    // stays as an explicit 0.0 term, and an input value as small as 1e-17 is not stored.
    Terms stored;
  } cases[] = {
      {{1, 1}, {0, 0}, {2.0, 3.0}, KVR_RES_OK, {{1, 0, 5.0}}},
      {{1, 1}, {0, 0}, {1.0, -1.0}, KVR_RES_OK, {{1, 0, 0.0}}},
      {{2, 3}, {2, 1}, {1e-17, 4.0}, KVR_RES_OK, {{3, 1, 4.0}}},
      {{0}, {1}, {1.0}, KVR_RES_ERR_QOBJ_UPPER_TRIANGLE, {{3, 1, 4.0}}},
      {{3}, {1}, {inf}, KVR_RES_ERR_INV_QOBJ_VAL, {{3, 1, 4.0}}},
      {{4}, {1}, {1.0}, KVR_RES_ERR_INDEX_ARR_IS_TOO_LARGE, {{3, 1, 4.0}}},
      {{1}, {-1}, {1.0}, KVR_RES_ERR_INDEX_ARR_IS_TOO_SMALL, {{3, 1, 4.0}}},
  };
  for (const auto &c : cases) {
    // Marked again in each round because an accepted call in the round before has taken the
    // optimal status away.
    optimal();
    const int32_t n = static_cast<int32_t>(c.i.size());
    EXPECT_EQ(KVR_putqobj(task, n, c.i.data(), c.j.data(), c.v.data()), c.code);
    EXPECT_EQ(terms(-1), c.stored);
    EXPECT_EQ(downgraded(), c.code == KVR_RES_OK);
    optimal();
    // The same list goes to constraint 1. The triangle and value errors have codes of their own
    // for constraints; the index errors share theirs with the objective.
    EXPECT_EQ(KVR_putqconk(task, 1, n, c.i.data(), c.j.data(), c.v.data()),
              c.code == KVR_RES_ERR_QOBJ_UPPER_TRIANGLE ? KVR_RES_ERR_QCON_UPPER_TRIANGLE
              : c.code == KVR_RES_ERR_INV_QOBJ_VAL      ? KVR_RES_ERR_INV_QCON_VAL
                                                        : c.code);
    EXPECT_EQ(terms(1), c.stored);
    EXPECT_EQ(downgraded(), c.code == KVR_RES_OK);
  }
  // All constraints at once: the old terms of every constraint go.
  const int32_t k[] = {0, 2, 2}, i[] = {1, 3, 3}, j[] = {1, 0, 0};
  // The last two entries both fall on (3, 0) of constraint 2 and sum to 2.5. Constraint 1 is not
  // named in k, so the term left there by the loop disappears.
  const double v[] = {1.0, 2.0, 0.5};
  ASSERT_EQ(KVR_putqcon(task, 3, k, i, j, v), KVR_RES_OK);
  EXPECT_EQ(terms(0), (Terms{{1, 1, 1.0}}));
  EXPECT_EQ(terms(1), Terms{});
  EXPECT_EQ(terms(2), (Terms{{3, 0, 2.5}}));
  // 3 is one past the last constraint.
  const int32_t badk[] = {0, 3};
  EXPECT_EQ(KVR_putqcon(task, 2, badk, i, j, v), KVR_RES_ERR_INV_QCON_SUBK);
  // The first entry lies on the diagonal and is fine; (0, 2) alone makes the list fail.
  const int32_t ui[] = {0, 0}, uj[] = {0, 2};
  EXPECT_EQ(KVR_putqcon(task, 2, k, ui, uj, v), KVR_RES_ERR_QCON_UPPER_TRIANGLE);
  const double nan[] = {1.0, std::nan("")};
  EXPECT_EQ(KVR_putqcon(task, 2, k, i, j, nan), KVR_RES_ERR_INV_QCON_VAL);
  // The three refused lists above left the earlier terms in place, although two of them begin with
  // a valid entry.
  EXPECT_EQ(terms(2), (Terms{{3, 0, 2.5}}));
  // An empty list removes every constraint's terms and keeps the objective's.
  ASSERT_EQ(KVR_putqcon(task, 0, nullptr, nullptr, nullptr, nullptr), KVR_RES_OK);
  EXPECT_EQ(terms(0), Terms{});
  EXPECT_EQ(terms(-1), (Terms{{3, 1, 4.0}}));
}

TEST_F(Quadratic, SingleObjectiveEntries) {
  double v = -1;
  // Fills row 3 with 1.0, 2.0, 3.0 and 4.0.
  for (int32_t k = 0; k < 4; ++k) ASSERT_EQ(KVR_putqobjij(task, 3, k, 1.0 + k), KVR_RES_OK);
  // Replaces the stored 2.0 and does not add to it: the result is -6.0, not -4.0.
  ASSERT_EQ(KVR_putqobjij(task, 3, 1, -6.0), KVR_RES_OK);
  EXPECT_EQ(terms(-1), (Terms{{3, 0, 1.0}, {3, 1, -6.0}, {3, 2, 3.0}, {3, 3, 4.0}}));
  // The getter takes either triangle and answers (1, 3) with the entry at (3, 1); the setter
  // further down refuses the upper position.
  ASSERT_EQ(KVR_getqobjij(task, 1, 3, &v), KVR_RES_OK);
  EXPECT_EQ(v, -6.0);
  ASSERT_EQ(KVR_getqobjij(task, 3, 1, &v), KVR_RES_OK);
  EXPECT_EQ(v, -6.0);
  optimal();
  ASSERT_EQ(KVR_putqobjij(task, 3, 1, 0.0), KVR_RES_OK);  // deletes
  EXPECT_TRUE(downgraded());
  // A deleted entry reads as zero without an error.
  ASSERT_EQ(KVR_getqobjij(task, 3, 1, &v), KVR_RES_OK);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(terms(-1).size(), 3u);
  EXPECT_EQ(KVR_putqobjij(task, 1, 3, 1.0), KVR_RES_ERR_QOBJ_UPPER_TRIANGLE);
  EXPECT_EQ(KVR_putqobjij(task, 3, 1, std::nan("")), KVR_RES_ERR_INV_QOBJ_VAL);
  EXPECT_EQ(KVR_getqobjij(task, 4, 0, &v), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  // Entries added one by one beside constraint terms, in a pool that has to grow.
  const int32_t i[] = {2}, j[] = {1};
  const double x[] = {7.0};
  for (int32_t k = 0; k < 3; ++k) ASSERT_EQ(KVR_putqconk(task, k, 1, i, j, x), KVR_RES_OK);
  for (int32_t a = 0; a < 4; ++a)
    for (int32_t b = 0; b <= a; ++b) ASSERT_EQ(KVR_putqobjij(task, a, b, 1.0 + 10 * a + b), KVR_RES_OK);
  // The full lower triangle of order 4 has 1 + 2 + 3 + 4 = 10 entries; the three still present in
  // row 3 are overwritten, not doubled.
  EXPECT_EQ(terms(-1).size(), 10u);
  EXPECT_EQ(terms(1), (Terms{{2, 1, 7.0}}));
}

TEST_F(Quadratic, PoolCapacityAndGetterRoom) {
  const int32_t i[] = {1, 2, 3}, j[] = {0, 0, 0};
  const double v[] = {1, 2, 3};
  ASSERT_EQ(KVR_putqobj(task, 3, i, j, v), KVR_RES_OK);
  ASSERT_EQ(KVR_putqconk(task, 0, 2, i, j, v), KVR_RES_OK);
  // The objective's three terms and constraint 0's two share one pool, so 5 is the smallest
  // capacity accepted.
  EXPECT_EQ(KVR_putmaxnumqnz(task, 4), KVR_RES_ERR_MAXNUMQNZ);
  ASSERT_EQ(KVR_putmaxnumqnz(task, 5), KVR_RES_OK);
  int32_t cap = -1;
  ASSERT_EQ(KVR_getmaxnumqnz(task, &cap), KVR_RES_OK);
  EXPECT_EQ(cap, 5);
  EXPECT_EQ(terms(0), (Terms{{1, 0, 1.0}, {2, 0, 2.0}}));

  int64_t n = -1;
  std::vector<int32_t> si(3), sj(3);
  std::vector<double> sv(3);
  // There is room for two of the three terms: the call is refused but still reports the count
  // needed.
  EXPECT_EQ(KVR_getqobj64(task, 2, &n, si.data(), sj.data(), sv.data()),
            KVR_RES_ERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(KVR_getnumqconknz64(task, 3, &n), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  // The refused index still sets the count to zero, while the null task below leaves its output
  // untouched.
  EXPECT_EQ(n, 0);
  int32_t n32 = -1;
  EXPECT_EQ(KVR_getnumqobjnz(nullptr, &n32), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(n32, -1);
  EXPECT_EQ(KVR_getqconk(task, 0, 1, &n32, si.data(), sj.data(), sv.data()),
            KVR_RES_ERR_NEGATIVE_SURPLUS);
}

// Emptying a constraint's terms is a change like any other; a constraint
// appended into a slot that once had terms starts without any.
TEST_F(Quadratic, EmptyingAndAppendingConstraints) {
  const int32_t i[] = {1}, j[] = {0};
  const double v[] = {1};
  ASSERT_EQ(KVR_putqconk(task, 2, 1, i, j, v), KVR_RES_OK);
  optimal();
  ASSERT_EQ(KVR_putqconk(task, 2, 0, nullptr, nullptr, nullptr), KVR_RES_OK);
  EXPECT_TRUE(downgraded());
  EXPECT_EQ(terms(2), Terms{});

  // A slot beyond the count holding a stale range, as a removal may leave it.
  ASSERT_EQ(KVR_putqconk(task, 1, 1, i, j, v), KVR_RES_OK);
  // Makes room for slot 3 in the range arrays while the task still has only three constraints.
  ASSERT_EQ(KVR_putmaxnumcon(task, 8), KVR_RES_OK);
  // Slot 3 now points at constraint 1's term. Without a reset in the append, the new constraint
  // would show (1, 0, 1.0) as its own.
  task->data.qconbeg[3] = task->data.qconbeg[1];
  task->data.qconend[3] = task->data.qconend[1];
  ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
  EXPECT_EQ(terms(3), Terms{});
  EXPECT_EQ(kovradat_getnumqconnz(task, 3), 0);
}

}  // namespace kovraqterm_test
