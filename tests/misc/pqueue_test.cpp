/*
 * Tests a bucket priority queue and an indexed max-heap against plain references. The queue works
 * on arrays that Fixture owns, which lets a test inspect its links and fields directly. Taking a
 * minimum takes two calls: getmin reports an element and remove unlinks it. The heap functions
 * likewise work on the caller's position, heap and key arrays, with the size passed in. Misuse of
 * the queue ends the process, which the death tests observe through the exit code and stderr.
 */
#include "misc/pqueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "cpub/sysenv.h"

namespace pqueue_test_cpp {

// Death tests match their patterns against stderr, so the messages have to be sent there.
void tostderr(void *, const char *text) { std::fputs(text, stderr); }

// A queue over n elements with its arrays.
struct Fixture {
  // The queue is given pointers into these vectors, so they must not be resized, and a Fixture
  // must not be copied: the copy's q would still use the first one's arrays, and sys would be
  // destroyed twice.
  explicit Fixture(int32_t n, int32_t nbuckets)
      : heads(nbuckets), inq(n), prio(n), prev(n), next(n) {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    sysenv_setmsgcallback(sys, 0, nullptr, tostderr);
    pqueue_init(sys, n, nbuckets, heads.data(), inq.data(), prio.data(), prev.data(),
                next.data(), &q);
  }
  ~Fixture() { sysenv_destroy(&sys); }
  sysenv *sys;
  std::vector<int32_t> heads, inq, prio, prev, next;
  pqueue q;
};

// Puts, moves and removals with priorities below and above the bucket count;
// every minimum taken must be a smallest priority of the reference.
TEST(Pqueue, GetminMatchesReference) {
  // With 32 buckets, priorities up to 79 and steps of 5, elements cross the bucket limit both
  // ways, such as 30 to 35 by an increase.
  const int32_t n = 200;
  Fixture f(n, 32);
  // Holds the priority of each element, or -1 when it is not queued.
  std::vector<int32_t> ref(n, -1);
  std::mt19937 rng(3);
  auto refmin = [&] {
    int32_t m = -1;
    for (int32_t p : ref)
      if (p >= 0 && (m < 0 || p < m)) m = p;
    return m;
  };
  for (int round = 0; round < 6000; ++round) {
    const int32_t e = static_cast<int32_t>(rng() % n);
    switch (rng() % 5) {
      case 0:
        if (ref[e] >= 0) {
          pqueue_remove(&f.q, e);
          ref[e] = -1;
        }
        break;
      case 1:
        if (ref[e] > 0) {
          // Ranges from 0 to ref[e], which covers both a decrease by nothing and one down to
          // priority 0.
          const int32_t d = static_cast<int32_t>(rng() % (ref[e] + 1));
          pqueue_decrease(&f.q, e, d);
          ref[e] -= d;
        }
        break;
      case 2:
        if (ref[e] >= 0) {
          pqueue_increase(&f.q, e, 5);
          ref[e] += 5;
        }
        break;
      case 3: {  // take the minimum out
        int32_t me = -1, mp = -1;
        const int32_t want = refmin();
        ASSERT_EQ(pqueue_getmin(&f.q, &me, &mp), want >= 0 ? 1 : 0);
        if (want < 0) break;
        ASSERT_EQ(mp, want);
        // Several elements may share the minimum, so the test accepts whichever one is reported
        // and checks its reference priority.
        ASSERT_EQ(ref[me], want);
        pqueue_remove(&f.q, me);
        ref[me] = -1;
        break;
      }
      default:
        // The element may already be queued; put then moves it to the new priority.
        ref[e] = static_cast<int32_t>(rng() % 80);
        pqueue_put(&f.q, e, ref[e]);
    }
    ASSERT_EQ(pqueue_inqueue(&f.q, e), ref[e] >= 0 ? 1 : 0);
  }
  // Drain: priorities come out in sorted order.
  std::vector<int32_t> want, got;
  for (int32_t p : ref)
    if (p >= 0) want.push_back(p);
  std::sort(want.begin(), want.end());
  int32_t e, p;
  // getmin leaves the element queued, so the loop ends because of the remove in its body.
  while (pqueue_getmin(&f.q, &e, &p)) {
    got.push_back(p);
    pqueue_remove(&f.q, e);
  }
  EXPECT_EQ(got, want);
}

TEST(Pqueue, ListsAndOverflow) {
  Fixture f(10, 4);
  // Four buckets serve priorities 0 to 3; larger ones share a single overflow list.
  pqueue_put(&f.q, 2, 4);  // p = nbuckets: overflow
  pqueue_put(&f.q, 3, 9);
  pqueue_put(&f.q, 5, 1);
  pqueue_put(&f.q, 6, 1);  // bucket 1: 6, 5
  int32_t e = -1, p = -1;
  ASSERT_EQ(pqueue_firstat(&f.q, 1, &e), 1);
  EXPECT_EQ(e, 6);
  ASSERT_EQ(pqueue_next(&f.q, 6, &e), 1);
  EXPECT_EQ(e, 5);
  EXPECT_EQ(pqueue_next(&f.q, 5, &e), 0);
  ASSERT_EQ(pqueue_prev(&f.q, 5, &e), 1);
  EXPECT_EQ(e, 6);
  // Element 2 has priority 4 but sits in the overflow list, which firstat does not search.
  EXPECT_EQ(pqueue_firstat(&f.q, 4, &e), 0);
  ASSERT_EQ(pqueue_firstoverflow(&f.q, &e), 1);
  // The overflow list is newest first, not sorted: element 3 with priority 9 precedes element 2
  // with priority 4.
  EXPECT_EQ(e, 3);

  pqueue_remove(&f.q, 5);
  pqueue_remove(&f.q, 6);
  // With the buckets empty, getmin has to search the overflow list for its smallest priority, not
  // take its head.
  ASSERT_EQ(pqueue_getmin(&f.q, &e, &p), 1);
  EXPECT_EQ(e, 2);
  EXPECT_EQ(p, 4);
  EXPECT_EQ(pqueue_getprio(&f.q, 3, &p), 1);
  EXPECT_EQ(p, 9);
  // A removed element is left with cleared fields.
  pqueue_remove(&f.q, 2);
  // The OR is 0 exactly when all four fields are 0.
  EXPECT_EQ(f.inq[2] | f.prio[2] | f.prev[2] | f.next[2], 0);
  ASSERT_EQ(pqueue_getmin(&f.q, &e, &p), 1);
  EXPECT_EQ(e, 3);
}

TEST(Pqueue, MisuseIsFatal) {
  // Each EXPECT_EXIT statement runs in a child process, so the queue here keeps holding just
  // element 1 at priority 2.
  Fixture f(10, 4);
  pqueue_put(&f.q, 1, 2);
  EXPECT_EXIT(pqueue_put(&f.q, 0, -1), testing::ExitedWithCode(255), "e: 0 p: -1<0");
  EXPECT_EXIT(pqueue_decrease(&f.q, 0, 1), testing::ExitedWithCode(255), "!pque->inq\\[e\\]");
  EXPECT_EXIT(pqueue_decrease(&f.q, 1, 3), testing::ExitedWithCode(255), "dec>pque->p\\[e\\]");
  EXPECT_EXIT(pqueue_increase(&f.q, 0, 1), testing::ExitedWithCode(255), "Fatal error");
  EXPECT_EXIT(pqueue_remove(&f.q, 0), testing::ExitedWithCode(255), "Assertion failed");
}

// The max-heap against a sorted reference, with key updates and removals.
TEST(Iheap, PopsInDescendingKeyOrder) {
  const int32_t n = 500;
  std::vector<int32_t> pos(n, -1), heap(n), key(n);
  std::mt19937 rng(11);
  for (int32_t e = 0; e < n; ++e) {
    // The heap starts as the plain list of elements; build has to order it and fill pos, which
    // begins at -1.
    heap[e] = e;
    key[e] = static_cast<int32_t>(rng() % 100);
  }
  iheap_build(n, pos.data(), heap.data(), key.data());
  int32_t size = n;
  for (int k = 0; k < 300; ++k) {
    const int32_t e = static_cast<int32_t>(rng() % n);
    ASSERT_EQ(iheap_update(size, pos.data(), heap.data(), key.data(),
                           static_cast<int32_t>(rng() % 100), e),
              1);
  }
  // Takes out 72 elements, 0 to 497 in steps of 7, each from wherever it lies in the heap. The two
  // calls below show that an absent element gives 0.
  for (int32_t e = 0; e < n; e += 7) ASSERT_EQ(iheap_remove(&size, pos.data(), heap.data(), key.data(), e), 1);
  EXPECT_EQ(iheap_remove(&size, pos.data(), heap.data(), key.data(), 0), 0);
  EXPECT_EQ(iheap_update(size, pos.data(), heap.data(), key.data(), 3, 7), 0);

  std::vector<int32_t> want;
  for (int32_t e = 0; e < n; ++e)
    if (e % 7 != 0) want.push_back(key[e]);
  std::sort(want.begin(), want.end(), std::greater<>());
  std::vector<int32_t> got;
  while (size > 0) {
    const int32_t top = heap[0];
    got.push_back(key[top]);
    ASSERT_EQ(iheap_remove(&size, pos.data(), heap.data(), key.data(), top), 1);
  }
  // Compares keys, not elements, since 500 elements draw on 100 key values and ties may pop in
  // either order.
  EXPECT_EQ(got, want);
}

}  // namespace pqueue_test_cpp
