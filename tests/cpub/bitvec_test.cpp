#include "cpub/bitvec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace bitvec_test_cpp {

// Messages, fatal reports included, go to stderr where death tests read them.
void tostderr(void *, const char *text) { std::fputs(text, stderr); }

sysenv *makesys() {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  sysenv_setmsgcallback(sys, 0, nullptr, tostderr);
  return sys;
}

void capture(void *user, const char *text) { *static_cast<std::string *>(user) += text; }

TEST(Bitvec, CarveHandsOutOneWordMoreThanNeeded) {
  sysenv *sys = makesys();
  std::vector<int32_t> ws(8, 0);
  int32_t used = 1;
  EXPECT_EQ(bitvec_carve(sys, 0, &used, 8, ws.data()), reinterpret_cast<uint32_t *>(&ws[1]));
  EXPECT_EQ(used, 1);
  uint32_t *v = bitvec_carve(sys, 32, &used, 8, ws.data());
  EXPECT_EQ(v, reinterpret_cast<uint32_t *>(&ws[1]));
  EXPECT_EQ(used, 3);
  bitvec_setall(32, v);
  EXPECT_EQ(ws[0], 0);
  EXPECT_EQ(ws[1], -1);
  EXPECT_EQ(ws[2], -1);
  EXPECT_EQ(ws[3], 0);
  bitvec_clearall(0, v);
  EXPECT_EQ(ws[1], -1);

  int64_t used64 = 3;
  bitvec_carve_i64(sys, 95, &used64, 6, ws.data());
  EXPECT_EQ(used64, 6);
  EXPECT_EXIT(bitvec_carve(sys, 64, &used, 5, ws.data()), testing::ExitedWithCode(255),
              "Assertion failed at src/cpub/bitvec");
  EXPECT_EXIT(bitvec_carve_i64(sys, 1, &used64, 6, ws.data()), testing::ExitedWithCode(255),
              "Assertion failed at src/cpub/bitvec");
  sysenv_destroy(&sys);
}

TEST(Bitvec, IsEmptyLooksOnlyAtTheFirstNBits) {
  std::vector<uint32_t> v(3, 0);
  bitvec_setbit(v.data(), 33);
  EXPECT_EQ(v[1], 2u);
  EXPECT_EQ(bitvec_isempty(33, v.data()), 1);
  EXPECT_EQ(bitvec_isempty(34, v.data()), 0);
  EXPECT_EQ(bitvec_isempty(0, v.data()), 1);
  bitvec_clearrange(1, 2, v.data());
  EXPECT_EQ(bitvec_isempty(96, v.data()), 1);
  v[2] = 1;
  EXPECT_EQ(bitvec_iszerorange(0, 2, v.data()), 1);
  EXPECT_EQ(bitvec_iszerorange(1, 3, v.data()), 0);
}

// Random operations on a bit vector and a std::vector<bool> side by side.
TEST(Bitvec, MatchesVectorOfBool) {
  std::mt19937 rng(3);
  for (int32_t n : {1, 31, 32, 33, 95, 200}) {
    SCOPED_TRACE(n);
    std::vector<uint32_t> v(bitvec_words(n), 0);
    std::vector<bool> ref(n, false);
    auto check = [&] {
      for (int32_t i = 0; i < n; ++i) ASSERT_EQ(bitvec_test(v.data(), i), ref[i] ? 1 : 0) << i;
      bool any = false;
      for (bool b : ref) any = any || b;
      EXPECT_EQ(bitvec_isempty(n, v.data()), any ? 0 : 1);
      // Collect over a random range, appended after what the list holds.
      const int32_t start = static_cast<int32_t>(rng() % n);
      std::vector<int32_t> list(n + 1, -1);
      int32_t count = 1;
      bitvec_collect(v.data(), start, n, &count, list.data());
      std::vector<int32_t> want = {-1};
      for (int32_t i = start; i < n; ++i)
        if (ref[i]) want.push_back(i);
      list.resize(count);
      EXPECT_EQ(list, want);
    };
    for (int round = 0; round < 20; ++round) {
      const int32_t k = static_cast<int32_t>(rng() % (n + 1));
      std::vector<int32_t> idx(k);
      std::vector<int64_t> idx64(k);
      for (int32_t j = 0; j < k; ++j) idx64[j] = idx[j] = static_cast<int32_t>(rng() % n);
      switch (round % 5) {
        case 0:
          bitvec_setidx_i32(k, v.data(), idx.data());
          for (int32_t i : idx) ref[i] = true;
          break;
        case 1:
          bitvec_clearidx_i32(k, v.data(), idx.data());
          for (int32_t i : idx) ref[i] = false;
          break;
        case 2:
          bitvec_setidx_i64(k, v.data(), idx64.data());
          for (int32_t i : idx) ref[i] = true;
          break;
        case 3:
          bitvec_clearidx_i64(k / 2, v.data(), idx64.data());
          for (int32_t j = 0; j < k / 2; ++j) ref[idx[j]] = false;
          break;
        case 4: {
          const int64_t a = rng() % n, b = a + rng() % (n - a + 1);
          bitvec_clearbits(a, b, v.data());
          for (int64_t i = a; i < b; ++i) ref[i] = false;
          break;
        }
      }
      check();
    }
    // Copy keeps the destination's bits beyond n.
    std::vector<uint32_t> dst(bitvec_words(n) + 1, 0xFFFFFFFFu);
    bitvec_copy(n, v.data(), dst.data());
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(bitvec_test(dst.data(), i), ref[i] ? 1 : 0);
    for (int32_t i = n; i < 32 * static_cast<int32_t>(dst.size()); ++i)
      EXPECT_EQ(bitvec_test(dst.data(), i), 1);
    bitvec_setall(n, v.data());
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(bitvec_test(v.data(), i), 1);
    bitvec_clearall(n, v.data());
    EXPECT_EQ(bitvec_isempty(32 * static_cast<int64_t>(v.size()), v.data()), 1);
  }
}

TEST(Bitvec, CollectOverRangeNotAlignedToFour) {
  std::vector<uint32_t> v(3, 0);
  for (int i : {3, 4, 40, 69}) bitvec_setbit(v.data(), i);
  std::vector<int32_t> list(8);
  int32_t count = 0;
  bitvec_collect(v.data(), 3, 70, &count, list.data());
  list.resize(count);
  EXPECT_EQ(list, (std::vector<int32_t>{3, 4, 40, 69}));
}

TEST(Bitvec, PrintAndPrintSet) {
  sysenv *sys = makesys();
  std::string out;
  sysenv_setmsgcallback(sys, 0, &out, capture);
  uint32_t v[1] = {0};
  bitvec_setbit(v, 1);
  bitvec_setbit(v, 3);
  bitvec_print(sys, "mask", 4, v);
  EXPECT_EQ(out, "mask: 0101\n");
  out.clear();
  bitvec_printset(sys, "mask", 4, v);
  EXPECT_EQ(out, "mask:  1 3\n");
  // Long vectors arrive whole, in several chunks.
  std::vector<uint32_t> big(bitvec_words(3000), 0xFFFFFFFFu);
  out.clear();
  bitvec_print(sys, "b", 3000, big.data());
  EXPECT_EQ(out, "b: " + std::string(3000, '1') + "\n");
  sysenv_destroy(&sys);
}

}  // namespace bitvec_test_cpp
