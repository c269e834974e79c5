/*
 * Typed tests run once for each of the three element widths and reach the kernels through a struct
 * of function pointers, so their literals have to fit in int8_t; the plain tests after them check
 * what differs by width. Random inputs come from fixed seeds, and expected results from std::sort,
 * std::unique and std::set. Grouping results are lists threaded through an index array, which
 * checkgroups walks from each representative. In most tests the vectors carry over from one call
 * to the next, so an expectation depends on the calls above it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "ivec/i32vec.h"
#include "ivec/i64vec.h"
#include "ivec/i8vec.h"

namespace ivecfamily_test_cpp {

// One table of function pointers per family, so that the shared behaviour is
// checked once for all three widths.
struct I8 {
  using T = int8_t;
  // With auto each entry keeps the exact signature of its kernel, so index and result types may
  // differ between the tables without a change in the tests.
  static constexpr auto find = i8vec_find;
  static constexpr auto find64 = i8vec_find64;
  static constexpr auto max = i8vec_max;
  static constexpr auto min = i8vec_min;
  static constexpr auto maxidx = i8vec_maxidx;
  static constexpr auto minidx = i8vec_minidx;
  static constexpr auto sumidx = i8vec_sumidx;
  static constexpr auto iszero = i8vec_iszero;
  static constexpr auto prefixsum = i8vec_prefixsum;
  static constexpr auto prefixsum_i64 = i8vec_prefixsum_i64;
  static constexpr auto incidx = i8vec_incidx;
  static constexpr auto incidx64 = i8vec_incidx64;
  static constexpr auto decidx = i8vec_decidx;
  static constexpr auto setidx = i8vec_setidx;
  static constexpr auto zeroidx = i8vec_zeroidx;
  static constexpr auto zeroidx64 = i8vec_zeroidx64;
  static constexpr auto gather = i8vec_gather;
  static constexpr auto scatter = i8vec_scatter;
  static constexpr auto permute = i8vec_permute;
  static constexpr auto permute64 = i8vec_permute64;
  static constexpr auto sort = i8vec_sort;
  static constexpr auto sort64 = i8vec_sort64;
  static constexpr auto sortunique = i8vec_sortunique;
  static constexpr auto groupkeys = i8vec_groupkeys;
};

// Member names must match those of I8: a typed test names a kernel as F::name, and a name absent
// from one table stops the compilation for all three.
struct I32 {
  using T = int32_t;
  static constexpr auto find = i32vec_find;
  static constexpr auto find64 = i32vec_find64;
  static constexpr auto max = i32vec_max;
  static constexpr auto min = i32vec_min;
  static constexpr auto maxidx = i32vec_maxidx;
  static constexpr auto minidx = i32vec_minidx;
  static constexpr auto sumidx = i32vec_sumidx;
  static constexpr auto iszero = i32vec_iszero;
  static constexpr auto prefixsum = i32vec_prefixsum;
  static constexpr auto prefixsum_i64 = i32vec_prefixsum_i64;
  static constexpr auto incidx = i32vec_incidx;
  static constexpr auto incidx64 = i32vec_incidx64;
  static constexpr auto decidx = i32vec_decidx;
  static constexpr auto setidx = i32vec_setidx;
  static constexpr auto zeroidx = i32vec_zeroidx;
  static constexpr auto zeroidx64 = i32vec_zeroidx64;
  static constexpr auto gather = i32vec_gather;
  static constexpr auto scatter = i32vec_scatter;
  static constexpr auto permute = i32vec_permute;
  static constexpr auto permute64 = i32vec_permute64;
  static constexpr auto sort = i32vec_sort;
  static constexpr auto sort64 = i32vec_sort64;
  static constexpr auto sortunique = i32vec_sortunique;
  static constexpr auto groupkeys = i32vec_groupkeys;
};

// Here the elements are wider than the int32_t output of prefixsum, so the typed tests keep to
// small values; the wrapping is checked in IvecWidths.
struct I64 {
  using T = int64_t;
  static constexpr auto find = i64vec_find;
  static constexpr auto find64 = i64vec_find64;
  static constexpr auto max = i64vec_max;
  static constexpr auto min = i64vec_min;
  static constexpr auto maxidx = i64vec_maxidx;
  static constexpr auto minidx = i64vec_minidx;
  static constexpr auto sumidx = i64vec_sumidx;
  static constexpr auto iszero = i64vec_iszero;
  static constexpr auto prefixsum = i64vec_prefixsum;
  static constexpr auto prefixsum_i64 = i64vec_prefixsum_i64;
  static constexpr auto incidx = i64vec_incidx;
  static constexpr auto incidx64 = i64vec_incidx64;
  static constexpr auto decidx = i64vec_decidx;
  static constexpr auto setidx = i64vec_setidx;
  static constexpr auto zeroidx = i64vec_zeroidx;
  static constexpr auto zeroidx64 = i64vec_zeroidx64;
  static constexpr auto gather = i64vec_gather;
  static constexpr auto scatter = i64vec_scatter;
  static constexpr auto permute = i64vec_permute;
  static constexpr auto permute64 = i64vec_permute64;
  static constexpr auto sort = i64vec_sort;
  static constexpr auto sort64 = i64vec_sort64;
  static constexpr auto sortunique = i64vec_sortunique;
  static constexpr auto groupkeys = i64vec_groupkeys;
};

template <typename F>
class IvecFamily : public testing::Test {};
using Families = testing::Types<I8, I32, I64>;
// Registers every TYPED_TEST below once per struct, with the struct as TypeParam.
TYPED_TEST_SUITE(IvecFamily, Families);

// Random elements over the whole width, with many repeats.
template <typename T>
std::vector<T> randomvalues(std::mt19937_64 &rng, int n, int distinct) {
  // distinct must be at least 1, for pool[0] and the modulo. It is an upper bound: draws may
  // collide, and int8_t has just 256 values, so callers count the distinct values themselves.
  std::vector<T> pool(distinct);
  for (T &v : pool) v = static_cast<T>(rng());
  // Zero is in every pool; with distinct = 1 the whole vector is zero.
  pool[0] = 0;
  std::vector<T> x(n);
  for (T &v : x) v = pool[rng() % distinct];
  return x;
}

TYPED_TEST(IvecFamily, EmptyAndAbsentResults) {
  using F = TypeParam;
  using T = typename F::T;
  const T x[3] = {4, -2, 7};
  const int32_t idx[1] = {0};
  // An absent value gives the count itself, here 3, one past the last index. By the same rule a
  // count of 0 gives 0, although x[0] is 4.
  EXPECT_EQ(F::find(3, 9, x), 3);
  EXPECT_EQ(F::find(3, 7, x), 2);
  EXPECT_EQ(F::find(0, 4, x), 0);
  EXPECT_EQ(F::find64(3, 9, x), 3);
  // A negative count is an empty vector and gives 0, not the count.
  EXPECT_EQ(F::find64(-1, 4, x), 0);
  EXPECT_EQ(F::max(0, x), 0);
  EXPECT_EQ(F::min(0, x), 0);
  EXPECT_EQ(F::max(3, x), 7);
  EXPECT_EQ(F::min(3, x), -2);
  EXPECT_EQ(F::maxidx(0, x, idx), 0);
  EXPECT_EQ(F::minidx(-1, x, idx), 0);
  // An empty vector counts as all zero.
  EXPECT_EQ(F::iszero(0, x), 1);
  EXPECT_EQ(F::iszero(3, x), 0);
  EXPECT_EQ(F::sortunique(0, nullptr), 0);

  // Prefix sums write n entries: nothing for n = 0, only s[0] for n = 1.
  int32_t s[3] = {9, 9, 9};
  int64_t s64[3] = {9, 9, 9};
  // The 9s are sentinels: an entry that still holds 9 was not written.
  F::prefixsum(0, x, s);
  F::prefixsum_i64(0, x, s64);
  EXPECT_EQ(s[0], 9);
  EXPECT_EQ(s64[0], 9);
  F::prefixsum(1, x, s);
  F::prefixsum_i64(1, x, s64);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[1], 9);
  EXPECT_EQ(s64[0], 0);
  EXPECT_EQ(s64[1], 9);
  // Sums are exclusive: s becomes 0, 4, 4 - 2 = 2, and the last element 7 enters none of them.
  F::prefixsum(3, x, s);
  EXPECT_EQ(s[2], 2);
}

TYPED_TEST(IvecFamily, IndexedKernelsFollowTheIndexList) {
  using F = TypeParam;
  using T = typename F::T;
  // Index 1 repeats: increments and decrements count it twice.
  const int32_t idx[4] = {3, 1, 1, 0};
  const int64_t idx64[4] = {3, 1, 1, 0};
  std::vector<T> x = {10, 20, 30, 40, 50};

  // x[1] goes from 20 to 22 because it is listed twice; 30 and 50 are not listed and stay.
  F::incidx(4, x.data(), idx);
  EXPECT_EQ(x, (std::vector<T>{11, 22, 30, 41, 50}));
  F::incidx64(4, x.data(), idx64);
  EXPECT_EQ(x, (std::vector<T>{12, 24, 30, 42, 50}));
  F::decidx(4, x.data(), idx);
  EXPECT_EQ(x, (std::vector<T>{11, 22, 30, 41, 50}));
  // The list selects 41, 22, 22, 11, so the unlisted 50 is not the maximum.
  EXPECT_EQ(F::maxidx(4, x.data(), idx), 41);
  EXPECT_EQ(F::minidx(4, x.data(), idx), 11);
  EXPECT_EQ(F::sumidx(4, x.data(), idx), 41 + 22 + 22 + 11);

  std::vector<T> y(4, 0);
  F::gather(4, x.data(), y.data(), idx);
  EXPECT_EQ(y, (std::vector<T>{41, 22, 22, 11}));

  // A count of 2 uses the indices 3 and 1 and ignores the rest of the list.
  F::setidx(2, -1, x.data(), idx);
  EXPECT_EQ(x, (std::vector<T>{11, -1, 30, -1, 50}));
  // The offsets pick single indices: idx + 3 points at 0, idx64 + 1 at 1.
  F::zeroidx(1, x.data(), idx + 3);
  F::zeroidx64(1, x.data(), idx64 + 1);
  EXPECT_EQ(x, (std::vector<T>{0, 0, 30, -1, 50}));

  // The scatter's index array has the element type.
  const T sidx[3] = {4, 0, 2};
  const T src[3] = {7, 8, 9};
  // Writes src[k] to x[sidx[k]]: 7 to x[4], 8 to x[0] and 9 to x[2].
  F::scatter(3, src, sidx, x.data());
  EXPECT_EQ(x, (std::vector<T>{8, 0, 9, -1, 7}));
}

TYPED_TEST(IvecFamily, PermuteAndSortMatchReference) {
  using F = TypeParam;
  using T = typename F::T;
  std::mt19937_64 rng(11);
  for (int n : {1, 2, 17, 1000}) {
    // The pool has 1, 1, 5 and 333 values for the four sizes, so the larger vectors contain
    // repeats for sortunique to drop.
    std::vector<T> x = randomvalues<T>(rng, n, std::max(1, n / 3));
    std::vector<int32_t> perm(n);
    for (int k = 0; k < n; ++k) perm[k] = k;
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<int64_t> perm64(perm.begin(), perm.end());

    std::vector<T> want(n), w(n);
    // Position k receives x[perm[k]]. For {a, b, c} and perm {2, 0, 1} that is {c, a, b}; the
    // inverse convention would give {b, c, a}.
    for (int k = 0; k < n; ++k) want[k] = x[perm[k]];
    std::vector<T> a = x, b = x;
    // Both calls permute in place with w as scratch of n elements; what the first leaves in w must
    // not affect the second.
    F::permute(n, a.data(), perm.data(), w.data());
    F::permute64(n, b.data(), perm64.data(), w.data());
    EXPECT_EQ(a, want);
    EXPECT_EQ(b, want);

    std::vector<T> sorted = x;
    std::sort(sorted.begin(), sorted.end());
    a = x;
    b = x;
    F::sort(n, a.data());
    F::sort64(n, b.data());
    EXPECT_EQ(a, sorted);
    EXPECT_EQ(b, sorted);

    std::vector<T> unique = sorted;
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    // Starts from the unsorted x, so sortunique has to do the sorting itself.
    a = x;
    ASSERT_EQ(F::sortunique(n, a.data()), static_cast<int32_t>(unique.size()));
    // The result is the leading part; the elements behind it are not compared.
    a.resize(unique.size());
    EXPECT_EQ(a, unique);
  }
  T x[5] = {3, 1, 3, 2, 1};
  EXPECT_EQ(F::sortunique(5, x), 3);
  EXPECT_EQ(x[0], 1);
  EXPECT_EQ(x[1], 2);
  EXPECT_EQ(x[2], 3);
}

// Checks a grouping result: the groups partition 0 .. n-1, members of one
// group share a key, and no two groups share one.
template <typename T>
void checkgroups(const std::vector<T> &keys, int32_t ngroups, const std::vector<int32_t> &reps,
                 const std::vector<int32_t> &next) {
  // n doubles as the end mark of a list, as it is no valid element index.
  const int32_t n = static_cast<int32_t>(keys.size());
  std::vector<int> seen(n, 0);
  std::set<T> groupkeys;
  for (int32_t g = 0; g < ngroups; ++g) {
    const T key = keys[reps[g]];
    // insert reports false in second when the key is already present. Widening to int64_t prints
    // an int8_t key as a number, not a character.
    EXPECT_TRUE(groupkeys.insert(key).second) << "two groups with key " << int64_t{key};
    int32_t steps = 0;
    // For keys {5, 0, 5} one valid group is reps = 0, next[0] = 2, next[2] = 3, which is n. The
    // order within a group is left open.
    for (int32_t e = reps[g]; e != n; e = next[e]) {
      ASSERT_GE(e, 0);
      ASSERT_LT(e, n);
      // Stops a cycle in next, which would otherwise never reach n; no list can be longer than n.
      ASSERT_LE(++steps, n);
      EXPECT_EQ(keys[e], key);
      ++seen[e];
    }
  }
  // A count of 0 is an element in no group, 2 one reached twice.
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << "element " << i;
}

TYPED_TEST(IvecFamily, GroupKeysPartitionsByEqualKey) {
  using F = TypeParam;
  using T = typename F::T;
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::mt19937_64 rng(5);
  for (int n : {1, 2, 50, 3000}) {
    // Covers a single group, many repeats, and mostly singletons where the width allows it.
    for (int distinct : {1, 7, n}) {
      std::vector<T> keys = randomvalues<T>(rng, n, distinct);
      // The work array takes 2 * n entries. A next entry left at -1 fails the range check in
      // checkgroups.
      std::vector<int32_t> reps(n, -1), next(n, -1), work(2 * n, -1);
      int32_t ngroups = -1;
      F::groupkeys(sys, n, keys.data(), &ngroups, reps.data(), next.data(), work.data());
      const std::set<T> distinctkeys(keys.begin(), keys.end());
      // Must hold before checkgroups runs, which reads reps up to ngroups.
      ASSERT_EQ(ngroups, static_cast<int32_t>(distinctkeys.size()));
      checkgroups(keys, ngroups, reps, next);
    }
  }
  // All keys distinct: n singleton groups.
  std::vector<T> keys = {1, -1, 0, 127, -128, 5};
  const int32_t n = 6;
  std::vector<int32_t> reps(n), next(n), work(2 * n);
  int32_t ngroups = -1;
  F::groupkeys(sys, n, keys.data(), &ngroups, reps.data(), next.data(), work.data());
  EXPECT_EQ(ngroups, n);
  for (int32_t e : next) EXPECT_EQ(e, n);
  // ngroups still holds 6 from the call above, so the 0 has to be written for an empty input.
  F::groupkeys(sys, 0, keys.data(), &ngroups, reps.data(), next.data(), work.data());
  EXPECT_EQ(ngroups, 0);
  sysenv_destroy(&sys);
}

// 261 is 256 + 5, so a grouping by the low byte alone would merge it with 5. The groups are {0,
// 2}, {1, 4} and {3}.
TEST(I32vec, GroupKeysSeparatesKeysSharingTheirLowByte) {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  // 5 and 261 share their low byte; 0 has no significant byte.
  const std::vector<int32_t> keys = {5, 0, 5, 261, 0};
  std::vector<int32_t> reps(5), next(5), work(10);
  int32_t ngroups = 0;
  i32vec_groupkeys(sys, 5, keys.data(), &ngroups, reps.data(), next.data(), work.data());
  ASSERT_EQ(ngroups, 3);
  checkgroups(keys, ngroups, reps, next);
  sysenv_destroy(&sys);
}

TEST(IvecWidths, SumsAndWrapAtTheirOwnWidth) {
  // 8-bit elements wrap in place but sum at 32 bits, sign-extended.
  std::vector<int8_t> b(200, 100);
  EXPECT_EQ(i8vec_sum(200, b.data()), 20000);
  EXPECT_EQ(i8vec_sum_i64(200, b.data()), 20000);
  const int8_t one[2] = {100, -100};
  int8_t acc[2] = {100, -100};
  // 100 + 100 = 200 wraps to 200 - 256 = -56, and -200 to 56.
  i8vec_add(2, one, acc);
  EXPECT_EQ(acc[0], static_cast<int8_t>(-56));
  EXPECT_EQ(acc[1], static_cast<int8_t>(56));
  const int8_t neg[3] = {-1, -2, -3};
  int32_t s[3];
  // The last sum is -1 - 2 = -3; zero-extended bytes would give 255 + 254 = 509.
  i8vec_prefixsum(3, neg, s);
  EXPECT_EQ(s[2], -3);

  // 32-bit sums wrap; the 64-bit sum does not.
  const int32_t big[2] = {INT32_MAX, 2};
  // 2^31 - 1 + 2 = 2^31 + 1, which wraps to -2^31 + 1.
  EXPECT_EQ(i32vec_sum(2, big), INT32_MIN + 1);
  EXPECT_EQ(i32vec_sum_i64(2, big), int64_t{INT32_MAX} + 2);
  int32_t acc32[1] = {INT32_MAX};
  i32vec_inc(1, acc32);
  EXPECT_EQ(acc32[0], INT32_MIN);

  // 64-bit elements: the 32-bit sums see only the low 32 bits.
  const int64_t wide[3] = {(int64_t{1} << 32) + 5, (int64_t{3} << 33) + 7, -1};
  int32_t s32[3];
  int64_t s64[3];
  i64vec_prefixsum(3, wide, s32);
  i64vec_prefixsum_i64(3, wide, s64);
  EXPECT_EQ(s32[2], 12);
  EXPECT_EQ(s64[2], wide[0] + wide[1]);
  EXPECT_EQ(i64vec_sum_i32(3, wide), 11);
  EXPECT_EQ(i64vec_sum(3, wide), wide[0] + wide[1] - 1);
}

TEST(IvecWidths, FillZeroCopySwap) {
  int8_t b[5] = {1, 2, 3, 4, 5};
  i8vec_fill(4, -3, b);
  EXPECT_EQ(b[3], -3);
  EXPECT_EQ(b[4], 5);
  int64_t w[4] = {1, 2, 3, 4};
  int64_t v[4] = {0, 0, 0, 9};
  // v becomes {1, 2, 3, 9}, then {3, 2, 1, 9} after the swap; the 9 guards the end of the copy.
  i64vec_copy(3, w, v);
  i64vec_swap(0, 2, v);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[2], 1);
  EXPECT_EQ(v[3], 9);
  // Leaves {0, 0, 1, 9}, so the first two elements test as zero and the first three do not.
  i64vec_zero(2, v);
  EXPECT_EQ(i64vec_iszero(2, v), 1);
  EXPECT_EQ(i64vec_iszero(3, v), 0);
}

}  // namespace ivecfamily_test_cpp
