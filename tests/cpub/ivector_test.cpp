/*
 * Exercises 32-bit and 64-bit vector helpers: reductions, indexed updates, copies, bucket lists,
 * rotation, sorting, shuffling, allocation and an MD5 fingerprint. Most tests run on small literal
 * arrays whose results can be worked out by hand. Tests that copy through or allocate from an
 * environment create their own and destroy it at the end. Its messages are routed to stderr, where
 * the death test matches the assertion text.
 */
#include "cpub/ivector.h"

#include "cpub/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace ivector_test_cpp {

// Messages, fatal reports included, go to stderr where death tests read them.
void tostderr(void *, const char *text) { std::fputs(text, stderr); }

sysenv *makesys() {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  sysenv_setmsgcallback(sys, 0, nullptr, tostderr);
  return sys;
}

// Empty vectors give 0 for minimum, maximum and find, and count as zero vectors. A search returns
// the first matching index, 2 for the value 9, or the length when the value is absent.
TEST(Ivector, ScalarResultsOnShortVectors) {
  const int32_t x[4] = {5, -3, 9, 9};
  EXPECT_EQ(ivector_max(0, x), 0);
  EXPECT_EQ(ivector_min(0, x), 0);
  EXPECT_EQ(ivector_max(1, x), 5);
  EXPECT_EQ(ivector_min(1, x), 5);
  EXPECT_EQ(ivector_max(4, x), 9);
  EXPECT_EQ(ivector_min(4, x), -3);
  const int64_t w[2] = {-7, int64_t{1} << 40};
  EXPECT_EQ(ivector_max_i64(2, w), int64_t{1} << 40);
  EXPECT_EQ(ivector_max_i64(0, w), 0);
  EXPECT_EQ(ivector_find(4, 9, x), 2);
  EXPECT_EQ(ivector_find(4, 4, x), 4);
  EXPECT_EQ(ivector_find(0, 5, x), 0);
  EXPECT_EQ(ivector_iszero(0, x), 1);
  EXPECT_EQ(ivector_iszero(1, x), 0);

  const int32_t big[2] = {INT32_MAX, INT32_MAX};
  // The sum 2^32 - 2 wraps to -2 in 32 bits; the wide variant keeps the full value.
  EXPECT_EQ(ivector_sum(2, big), -2);
  EXPECT_EQ(ivector_sumwide(2, big), 2 * int64_t{INT32_MAX});
  const int32_t idx[3] = {2, 2, 1};
  // Repeated indices count again: x[2] + x[2] + x[1] = 9 + 9 - 3 = 15.
  EXPECT_EQ(ivector_sumidx(3, x, idx), 15);

  // Counting below a value, directly or through a map.
  const int32_t map[10] = {9, 9, 9, 9, 9, 0, 9, 9, 9, 0};
  const int32_t sub[3] = {5, 2, 9};
  EXPECT_EQ(ivector_countless(3, 6, sub, nullptr), 2);
  // With a map, the mapped values are compared: 5, 2 and 9 map to 0, 9 and 0, so two are below 1.
  EXPECT_EQ(ivector_countless(3, 1, sub, map), 2);
}

TEST(Ivector, FillAndIndexedUpdates) {
  std::vector<int32_t> x(5, 1);
  EXPECT_EQ(ivector_fill(3, 7, x.data()), 3);
  EXPECT_EQ(ivector_fill(0, 8, x.data()), 0);
  EXPECT_EQ(x, (std::vector<int32_t>{7, 7, 7, 1, 1}));
  const int32_t idx[3] = {4, 0, 4};
  // Index 4 appears twice and is raised twice, from 1 to 3. Element 0 goes from 7 to 8, back to 7,
  // and is then set to -2.
  ivector_incidx(3, x.data(), idx);
  ivector_decidx(1, x.data(), idx + 1);
  ivector_setidx(1, -2, x.data(), idx + 1);
  EXPECT_EQ(x, (std::vector<int32_t>{-2, 7, 7, 1, 3}));
  ivector_inc(2, x.data());
  ivector_dec(1, x.data() + 4);
  EXPECT_EQ(x, (std::vector<int32_t>{-1, 8, 7, 1, 2}));

  std::vector<int64_t> w(3, 5);
  EXPECT_EQ(ivector_fill_i64(2, -9, w.data()), 2);
  ivector_incidx_i64(3, w.data(), std::vector<int32_t>{2, 2, 0}.data());
  EXPECT_EQ(w, (std::vector<int64_t>{-8, -9, 7}));
  ivector_zero_i64(2, w.data());
  EXPECT_EQ(w, (std::vector<int64_t>{0, 0, 7}));
}

TEST(Ivector, Copies) {
  sysenv *sys = makesys();
  const int32_t x[3] = {1, 2, 3};
  int32_t a[3] = {}, b[3] = {}, c[3] = {};
  ivector_copy(3, x, a);
  // The count is in elements, not bytes: b[1] is copied and b[2] stays 0.
  ivector_copywords(2, x, b);
  ivector_copysys(sys, 3, x, c);
  EXPECT_EQ(std::vector<int32_t>(a, a + 3), std::vector<int32_t>(x, x + 3));
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(c[2], 3);
  const int64_t w[2] = {int64_t{1} << 50, -1};
  int64_t d[2] = {};
  ivector_copy_i64(2, w, d);
  ivector_swap_i64(0, 1, d);
  EXPECT_EQ(d[0], -1);
  EXPECT_EQ(d[1], int64_t{1} << 50);
  sysenv_destroy(&sys);
}

TEST(Ivector, BuildBucketsSkipsKeysAboveMaxval) {
  const int32_t key[4] = {2, 0, 2, 5};
  int32_t head[4] = {-1, -1, -1, -1};
  int32_t next[4] = {-1, -1, -1, -1};
  // Items are pushed at the front of their key's list, and 4, the item count, marks a list's end.
  // Items 0 and 2 share key 2, so head[2] is 2, next[2] is 0 and next[0] is 4. Key 5 exceeds the
  // maximum 3, so next[3] keeps its -1. The head array needs maximum + 1 slots.
  ivector_buildbuckets(4, 3, key, head, next);
  EXPECT_EQ(std::vector<int32_t>(head, head + 4), (std::vector<int32_t>{1, 4, 2, 4}));
  EXPECT_EQ(next[2], 0);
  EXPECT_EQ(next[0], 4);
  EXPECT_EQ(next[1], 4);
  EXPECT_EQ(next[3], -1);
}

TEST(Ivector, RotateAndScatterBelow) {
  int32_t x[4] = {10, 11, 12, 13};
  // Both bounds are inclusive: the last element of the range moves to its front and the others
  // shift up by one. A range of one element stays as it is.
  ivector_rotate(1, 3, x);
  EXPECT_EQ(std::vector<int32_t>(x, x + 4), (std::vector<int32_t>{10, 13, 11, 12}));
  ivector_rotate(2, 2, x);
  EXPECT_EQ(x[2], 11);

  int32_t y[4] = {0, 0, 0, 0};
  const int32_t vals[3] = {7, 8, 9};
  const int32_t idx[3] = {0, 3, 1};
  // The bound is inclusive: with 2, the value for index 3 is dropped, and with 3 it is written.
  ivector_scatterbelow(3, y, vals, 2, idx);
  EXPECT_EQ(std::vector<int32_t>(y, y + 4), (std::vector<int32_t>{7, 9, 0, 0}));
  ivector_scatterbelow(3, y, vals, 3, idx);
  EXPECT_EQ(y[3], 8);
}

TEST(Ivector, SortAndShuffle) {
  // INT32_MIN and INT32_MAX together expose a comparison done by subtraction, which would
  // overflow.
  std::vector<int32_t> x = {4, -1, 4, 0, INT32_MIN, INT32_MAX};
  std::vector<int32_t> want = x;
  std::sort(want.begin(), want.end());
  ivector_sort(6, x.data());
  EXPECT_EQ(x, want);

  // The shuffle is a permutation, moves elements, and repeats itself.
  std::vector<int32_t> a(100), b;
  std::iota(a.begin(), a.end(), 0);
  b = a;
  ivector_shuffle(100, a.data());
  ivector_shuffle(100, b.data());
  EXPECT_EQ(a, b);
  int32_t moved = 0;
  for (int32_t k = 0; k < 100; ++k) moved += a[k] != k;
  EXPECT_GT(moved, 50);
  std::sort(a.begin(), a.end());
  for (int32_t k = 0; k < 100; ++k) EXPECT_EQ(a[k], k);
  int32_t one = 42;
  ivector_shuffle(1, &one);
  // A null pointer is accepted when the length is 0.
  ivector_shuffle(0, nullptr);
  EXPECT_EQ(one, 42);
}

TEST(Ivector, AllocZeroedAndFreeClears) {
  sysenv *sys = makesys();
  int64_t *p = ivector_alloc_i64("t", __LINE__, sys, 16);
  ASSERT_NE(p, nullptr);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(p[k], 0);
  ivector_free("t", __LINE__, sys, &p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(ivector_alloc_i64("t", __LINE__, sys, 0), nullptr);
  // The statement runs in a child process, so the exit with code 255 leaves this process and its
  // environment usable.
  EXPECT_EXIT(ivector_alloc_i64("t", __LINE__, sys, -1), testing::ExitedWithCode(255),
              "Assertion failed at src/cpub/ivector");
  sysenv_destroy(&sys);
}

TEST(Ivector, Md5TextNeedsRoomForTheWholeDigest) {
  const int32_t x[2] = {1, 2};
  std::string buf(64, '#');
  // The text has 47 characters, 16 pairs and 15 dashes, yet a size of 48 is refused and 49 is the
  // smallest accepted here. A refusal returns 0 and leaves the buffer untouched.
  EXPECT_EQ(ivector_md5str(2, x, 48, buf.data()), 0);
  EXPECT_EQ(buf, std::string(64, '#'));
  ASSERT_EQ(ivector_md5str(0, x, 49, buf.data()), 1);
  // MD5 of no bytes: d41d8cd98f00b204e9800998ecf8427e.
  EXPECT_EQ(std::strlen(buf.data()), 47u);
  EXPECT_STREQ(buf.data(), "D4-1D-8C-D9-8F- 0-B2- 4-E9-80- 9-98-EC-F8-42-7E");
  // The digest covers all 4 bytes of every element, in memory order.
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, x, 8);
  uint8_t digest[16];
  md5_final(&ctx, digest);
  char want[64], got[64];
  // Each piece starts 3 characters after the last and overwrites its terminator. The format %2X
  // pads with a blank, so byte 4 prints as " 4".
  for (int j = 0; j < 16; ++j) std::snprintf(want + 3 * j, 4, j < 15 ? "%2X-" : "%2X", digest[j]);
  ASSERT_EQ(ivector_md5str(2, x, sizeof got, got), 1);
  EXPECT_STREQ(got, want);
}

}  // namespace ivector_test_cpp
