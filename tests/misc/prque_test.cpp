/*
 * Tests a priority queue made of one linked list per priority, with a cursor for walking it. An
 * insert puts the element at the head of its list, so a walk runs by priority and, within one,
 * newest first. The tests follow three pieces of shared state: the element count, the lowest used
 * priority and the cursor. Removing or moving the cursor's element shifts the cursor, so later
 * calls depend on earlier ones. Further tests cover a caller's workspace and fatal misuse.
 */
#include "misc/prque.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "cpub/sysenv.h"

namespace prque_test_cpp {

// Fatal messages have to reach stderr, where EXPECT_EXIT looks for its pattern.
void tostderr(void *, const char *text) { std::fputs(text, stderr); }

class Prque : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    sysenv_setmsgcallback(sys, 0, nullptr, tostderr);
  }
  void TearDown() override { sysenv_destroy(&sys); }

  // The elements in walk order (first, get, next).
  static std::vector<int32_t> walk(prque *q) {
    // Uses the queue's own cursor: an earlier position is lost, and the cursor is left at the end.
    // An empty queue gives an empty vector, since get then returns 0.
    std::vector<int32_t> out;
    int32_t e, p;
    prque_first(q);
    while (prque_get(q, &e, &p)) {
      out.push_back(e);
      prque_next(q);
    }
    return out;
  }

  sysenv *sys = nullptr;
};

TEST_F(Prque, ListsRunNewestFirstAndWalkInPriorityOrder) {
  // Elements run from 0 to 9, while priorities run from 0 to 4 with the upper bound included.
  prque *q = prque_create(sys, 10, 4);
  ASSERT_NE(q, nullptr);
  prque_insert(q, 3, 2);
  prque_insert(q, 5, 2);
  int32_t e = -1, p = -1;
  ASSERT_EQ(prque_first(q), 1);
  ASSERT_EQ(prque_get(q, &e, &p), 1);
  EXPECT_EQ(e, 5);
  EXPECT_EQ(p, 2);
  prque_insert(q, 7, 4);
  EXPECT_EQ(walk(q), (std::vector<int32_t>{5, 3, 7}));
  // The walk has left the cursor at the end, so there is no element to get.
  EXPECT_EQ(prque_get(q, &e, &p), 0);

  // Re-inserting moves an element without changing the count.
  prque_insert(q, 3, 0);
  EXPECT_EQ(q->count, 3);
  EXPECT_EQ(q->minp, 0);
  EXPECT_EQ(walk(q), (std::vector<int32_t>{3, 5, 7}));

  prque_remove(q, 3);
  prque_remove(q, 5);
  prque_remove(q, 7);
  prque_remove(q, 7);  // not queued: nothing
  EXPECT_EQ(q->count, 0);
  // An empty queue has minp = maxp + 1 = 5 and the cursor at maxe = 10, both just past the valid
  // values.
  EXPECT_EQ(q->minp, 5);
  EXPECT_EQ(q->cursor, 10);
  EXPECT_EQ(prque_first(q), 0);
  prque_destroy(&q);
  EXPECT_EQ(q, nullptr);
}

// Random inserts, moves and removals against a reference that orders by
// priority and, within a priority, by most recent insertion.
TEST_F(Prque, MatchesSortedReference) {
  const int32_t maxe = 300, maxp = 40;
  prque *q = prque_create(sys, maxe, maxp);
  ASSERT_NE(q, nullptr);
  std::vector<int32_t> prio(maxe, -1);
  // Time of the latest insertion or move. Decrease and increase renew it too, because they put the
  // element at the head of its new list.
  std::vector<int64_t> stamp(maxe, 0);
  std::mt19937 rng(7);
  int64_t clock = 0;
  for (int round = 0; round < 4000; ++round) {
    const int32_t e = static_cast<int32_t>(rng() % maxe);
    const int op = static_cast<int>(rng() % 4);
    // An operation whose condition fails falls through to the insert at the end, so every round
    // changes the queue.
    if (op == 0 && prio[e] >= 0) {
      prque_remove(q, e);
      prio[e] = -1;
    } else if (op == 1 && prio[e] > 0) {
      // Runs from 1 to prio[e]: at priority 5 the remainder is 0 to 4 and d is 1 to 5, so the
      // result never drops below 0.
      const int32_t d = 1 + static_cast<int32_t>(rng() % prio[e]);
      prque_decrease(q, e, d);
      prio[e] -= d;
      stamp[e] = ++clock;
    } else if (op == 2 && prio[e] >= 0 && prio[e] < maxp) {
      prque_increase(q, e, 1);
      prio[e] += 1;
      stamp[e] = ++clock;
    } else {
      prio[e] = static_cast<int32_t>(rng() % (maxp + 1));
      prque_insert(q, e, prio[e]);
      stamp[e] = ++clock;
    }
    // Walking and sorting everything is costly, so it is done in rounds 0, 97, 194 and so on.
    if (round % 97 != 0) continue;
    std::vector<int32_t> ref;
    for (int32_t k = 0; k < maxe; ++k)
      if (prio[k] >= 0) ref.push_back(k);
    std::sort(ref.begin(), ref.end(), [&](int32_t a, int32_t b) {
      // The clock gives each stamp once, so no two elements tie and the expected order is unique.
      return prio[a] != prio[b] ? prio[a] < prio[b] : stamp[a] > stamp[b];
    });
    ASSERT_EQ(walk(q), ref) << "round " << round;
    ASSERT_EQ(q->count, static_cast<int32_t>(ref.size()));
    ASSERT_EQ(q->minp, ref.empty() ? maxp + 1 : prio[ref[0]]);
  }
  prque_destroy(&q);
}

TEST_F(Prque, RemovingTheCursorElementMovesTheCursor) {
  prque *q = prque_create(sys, 10, 4);
  prque_insert(q, 1, 1);  // list 1: 2, 1
  prque_insert(q, 2, 1);
  prque_insert(q, 4, 3);  // list 3: 4
  int32_t e, p;

  // Last of its list: remove goes on to the next priority, removeonly stops.
  ASSERT_EQ(prque_seek(q, 1), 1);
  // Element 1 ends list 1 and list 2 is empty, so the cursor goes on to element 4 in list 3.
  prque_remove(q, 1);
  ASSERT_EQ(prque_get(q, &e, &p), 1);
  EXPECT_EQ(e, 4);
  prque_insert(q, 1, 1);  // list 1: 1, 2
  ASSERT_EQ(prque_seek(q, 2), 1);
  prque_removeonly(q, 2);
  // Element 4 is still queued, yet removeonly left the cursor at the end instead of going on to
  // it.
  EXPECT_EQ(prque_get(q, &e, &p), 0);
  EXPECT_EQ(q->count, 2);

  // Not last: both go to the successor.
  prque_insert(q, 2, 1);  // list 1: 2, 1
  prque_seek(q, 2);
  prque_remove(q, 2);
  prque_get(q, &e, &p);
  EXPECT_EQ(e, 1);

  // The last element: cursor at the end.
  prque_remove(q, 4);
  prque_seek(q, 1);
  prque_remove(q, 1);
  EXPECT_EQ(q->cursor, 10);
  // An element that is in range but not queued gives 0; an index out of range is fatal instead.
  EXPECT_EQ(prque_seek(q, 1), 0);
  prque_destroy(&q);
}

// Re-inserting the cursor's element moves the cursor on as a removal does.
TEST_F(Prque, MovingTheCursorElementMovesTheCursor) {
  prque *q = prque_create(sys, 10, 4);
  prque_insert(q, 1, 1);  // list 1: 2, 1
  prque_insert(q, 2, 1);
  prque_insert(q, 4, 3);  // list 3: 4
  int32_t e, p;
  prque_seek(q, 2);
  // The cursor does not follow element 2 to list 3; it goes to element 1, the successor in the old
  // list.
  prque_insert(q, 2, 3);  // list 3: 2, 4
  ASSERT_EQ(prque_get(q, &e, &p), 1);
  EXPECT_EQ(e, 1);
  prque_insert(q, 1, 4);  // the last of its list: on to list 3
  ASSERT_EQ(prque_get(q, &e, &p), 1);
  // List 1 is now empty, so the cursor lands on the head of list 3, which is element 2 after its
  // move.
  EXPECT_EQ(e, 2);
  EXPECT_EQ(q->count, 3);
  EXPECT_EQ(q->minp, 3);
  EXPECT_EQ(walk(q), (std::vector<int32_t>{2, 4, 1}));
  prque_destroy(&q);
}

TEST_F(Prque, SamePriorityWalks) {
  prque *q = prque_create(sys, 10, 4);
  prque_insert(q, 6, 2);
  prque_insert(q, 8, 2);  // list 2: 8, 6
  prque_insert(q, 9, 3);
  EXPECT_EQ(prque_firstat(q, 1), 0);
  ASSERT_EQ(prque_firstat(q, 2), 1);
  int32_t e = -1;
  // The cursor is on priority 2. The mismatch returns 0 and leaves it there, as the next call
  // still yields 8.
  EXPECT_EQ(prque_takeifprio(q, &e, 3), 0);
  ASSERT_EQ(prque_takeifprio(q, &e, 2), 1);
  EXPECT_EQ(e, 8);
  ASSERT_EQ(prque_takeifprio(q, &e, 2), 1);
  EXPECT_EQ(e, 6);
  EXPECT_EQ(prque_takeifprio(q, &e, 2), 0);  // end of list 2, not list 3

  // Both elements are still queued: takeifprio reports the element and advances the cursor without
  // removing anything.
  prque_firstat(q, 2);
  EXPECT_EQ(prque_nextsame(q), 1);
  // A return of 1 means the cursor stood on an element before the step, not that it stands on one
  // now: 8 to 6, then 6 to the end.
  EXPECT_EQ(prque_nextsame(q), 1);  // lands at the end
  EXPECT_EQ(prque_nextsame(q), 0);
  prque_destroy(&q);
}

TEST_F(Prque, SetupOverWorkspace) {
  // The need is one head per priority plus three entries per element: (4 + 1) + 3 * 10 = 35. The
  // -7 fill makes written entries recognizable.
  std::vector<int32_t> work(35, -7);
  prque *q = prque_createshell(sys);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(prque_setup(q, 10, 4, 34, work.data()), 0);
  ASSERT_EQ(prque_setup(q, 10, 4, 35, work.data()), 1);
  EXPECT_EQ(q->owned, 0);
  prque_insert(q, 9, 4);
  prque_insert(q, 0, 0);
  EXPECT_EQ(walk(q), (std::vector<int32_t>{0, 9}));
  // Element 9 is alone in list 4, so its prev holds maxe = 10, the mark for no neighbour.
  EXPECT_EQ(work[34], 10);  // prev[9] is the last entry used
  prque_destroy(&q);        // leaves the workspace alone
}

TEST_F(Prque, MisuseIsFatal) {
  prque *q = prque_create(sys, 10, 4);
  prque_insert(q, 3, 1);
  // Lowering priority 1 by 2 gives the p=-1 in the message. The two spaces before && belong to the
  // matched text.
  EXPECT_EXIT(prque_decrease(q, 3, 2), testing::ExitedWithCode(255),
              "0 <= e=3 <= maxe=10  && 0 <= p=-1 <= maxp=4");
  // maxe itself is refused, as the last valid element is 9.
  EXPECT_EXIT(prque_insert(q, 10, 0), testing::ExitedWithCode(255), "e=10 <= maxe=10");
  EXPECT_EXIT(prque_firstat(q, 5), testing::ExitedWithCode(255),
              "p is out of bound. p: 5 maxp: 4");
  EXPECT_EXIT(prque_seek(q, 10), testing::ExitedWithCode(255), "Fatal error");
  prque_destroy(&q);
}

}  // namespace prque_test_cpp
