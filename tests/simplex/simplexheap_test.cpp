/*
 * Checks a max-heap of item numbers ordered by a separate key array, with the caller holding the
 * count that pop updates. One heap is built in place and another grown by inserts, and both must
 * drain in non-increasing key order.
 */
#include "simplex/simplexheap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace simplexheap_test {

TEST(SimplexHeap, EdgeCases) {
  int32_t key[4] = {5, 5, 5, 5};
  int32_t items[4] = {0, 1, 2, 3};
  int32_t count = 0, out = -7;
  EXPECT_EQ(simplexheap_pop(&count, items, key, &out), 0);  // empty: untouched
  EXPECT_EQ(out, -7);
  EXPECT_EQ(count, 0);

  // 99 and 98 lie past the four keys, so they may only sit beyond the count.
  int32_t one[3] = {2, 99, 98};
  count = 1;
  simplexheap_build(count, one, key);
  EXPECT_EQ(one[0], 2);
  EXPECT_EQ(simplexheap_pop(&count, one, key, &out), 1);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(one[1], 99);  // no other entry touched
  EXPECT_EQ(one[2], 98);

  // Equal keys: build keeps the order; pops give items[0], then the last
  // items in reverse.
  simplexheap_build(4, items, key);
  // The order 0, 1, 2, 3 reads as the decimal number 0123.
  EXPECT_EQ(items[0] * 1000 + items[1] * 100 + items[2] * 10 + items[3], 123);
  count = 4;
  std::vector<int32_t> got;
  while (simplexheap_pop(&count, items, key, &out)) got.push_back(out);
  EXPECT_EQ(got, (std::vector<int32_t>{0, 3, 2, 1}));

  // Increasing keys: the largest rises to the root.
  int32_t inc[5] = {0, 1, 2, 3, 4}, k2[5] = {1, 2, 3, 4, 5};
  simplexheap_build(5, inc, k2);
  EXPECT_EQ(inc[0], 4);
}

TEST(SimplexHeap, RandomKeysPopInNonIncreasingOrder) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int32_t> dist(-50, 50);
  const int32_t n = 1000;
  std::vector<int32_t> key(n), a(n), b(n);
  // 1000 items share 101 possible keys, so ties are certain.
  for (int32_t i = 0; i < n; ++i) key[i] = dist(gen), a[i] = i;
  simplexheap_build(n, a.data(), key.data());
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) simplexheap_insert(&count, b.data(), key.data(), i);
  for (std::vector<int32_t> *h : {&a, &b}) {
    // The starting last exceeds the top key, 50, so the first pop passes.
    int32_t c = n, out = 0, last = 1 << 30, popped = 0;
    std::vector<char> seen(n, 0);
    while (simplexheap_pop(&c, h->data(), key.data(), &out)) {
      EXPECT_LE(key[out], last);
      last = key[out];
      // No repeats plus n pops means every item came out once.
      EXPECT_FALSE(seen[out]);
      seen[out] = 1;
      ++popped;
    }
    EXPECT_EQ(popped, n);
  }
}

}  // namespace simplexheap_test
