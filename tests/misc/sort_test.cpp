#include "misc/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace sort_test_cpp {

// Messages, fatal reports included, go to stderr where death tests read them.
void tostderr(void *, const char *text) { std::fputs(text, stderr); }

class Sort : public testing::Test {
 protected:
  void SetUp() override {
    sys_ = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    sysenv_setmsgcallback(sys_, 0, nullptr, tostderr);
  }
  void TearDown() override { sysenv_destroy(&sys_); }
  sysenv *sys_ = nullptr;
};

// Key patterns that stress a quicksort: random over a small or the full
// range (many or few duplicates), sorted, reversed, all equal, organ pipe.
enum class Shape { kFewValues, kManyValues, kSorted, kReversed, kEqual, kPipe };

template <typename K>
std::vector<K> makekeys(Shape shape, int n, std::mt19937_64 &rng) {
  std::vector<K> keys(n);
  for (int k = 0; k < n; ++k) {
    switch (shape) {
      case Shape::kFewValues:
        keys[k] = static_cast<K>(static_cast<int>(rng() % 7) - 3);
        break;
      case Shape::kManyValues:
        if constexpr (std::is_floating_point_v<K>)
          keys[k] = std::ldexp(static_cast<double>(static_cast<int64_t>(rng())), -40);
        else
          keys[k] = static_cast<K>(rng());
        break;
      case Shape::kSorted:
        keys[k] = static_cast<K>(k / 3);
        break;
      case Shape::kReversed:
        keys[k] = static_cast<K>(n - k);
        break;
      case Shape::kEqual:
        keys[k] = static_cast<K>(5);
        break;
      case Shape::kPipe:
        keys[k] = static_cast<K>(std::min(k, n - k));
        break;
    }
  }
  return keys;
}

// Sorts random keys with a companion holding the original positions and
// checks: keys as std::sort has them, the companion a permutation that
// carries each key's origin.
template <typename K, typename C, typename Fn>
void checksort(Fn sortfn) {
  std::mt19937_64 rng(7);
  for (Shape shape : {Shape::kFewValues, Shape::kManyValues, Shape::kSorted, Shape::kReversed,
                      Shape::kEqual, Shape::kPipe}) {
    for (int n : {0, 1, 2, 3, 10, 1000, 20000}) {
      SCOPED_TRACE(testing::Message() << "shape " << static_cast<int>(shape) << " n " << n);
      const std::vector<K> original = makekeys<K>(shape, n, rng);
      std::vector<K> keys = original;
      std::vector<C> companion(n);
      for (int k = 0; k < n; ++k) companion[k] = static_cast<C>(k);
      sortfn(n, keys.data(), companion.data());
      std::vector<K> want = original;
      std::sort(want.begin(), want.end());
      ASSERT_EQ(keys, want);
      std::vector<int> seen(n, 0);
      for (int k = 0; k < n; ++k) {
        const auto from = static_cast<int64_t>(companion[k]);
        ASSERT_TRUE(from >= 0 && from < n);
        ASSERT_EQ(seen[from]++, 0);
        ASSERT_EQ(original[from], keys[k]);
      }
      // Without a companion the keys sort the same.
      keys = original;
      sortfn(n, keys.data(), static_cast<C *>(nullptr));
      ASSERT_EQ(keys, want);
    }
  }
}

TEST_F(Sort, Int32KeysWithInt32Companion) {
  checksort<int32_t, int32_t>([&](int n, int32_t *keys, int32_t *comp) {
    // Stack at an offset inside a bounded workspace: ASan sees any overrun.
    std::vector<int32_t> ws(3 + n);
    sort_i32(sys_, n, keys, comp, 3, static_cast<int32_t>(ws.size()), ws.data());
  });
}

TEST_F(Sort, Int32KeysWithEightByteCompanion) {
  checksort<int32_t, int64_t>([&](int n, int32_t *keys, int64_t *comp) {
    // An odd offset puts the int64 stack off its natural alignment.
    std::vector<int32_t> ws(1 + 2 * n);
    sort_i32_i64(sys_, n, keys, comp, 1, static_cast<int64_t>(ws.size()), ws.data());
  });
  checksort<int32_t, int64_t>([&](int n, int32_t *keys, int64_t *comp) {
    std::vector<int64_t> stack(n);
    sort_i32_i64ws(sys_, n, keys, comp, stack.data());
  });
}

TEST_F(Sort, Int64AndDoubleKeys) {
  checksort<int64_t, int32_t>([&](int n, int64_t *keys, int32_t *comp) {
    std::vector<int64_t> stack(n);
    sort_i64_i32(sys_, n, keys, comp, stack.data());
  });
  checksort<int64_t, int64_t>([&](int n, int64_t *keys, int64_t *comp) {
    std::vector<int64_t> stack(n);
    sort_i64_i64(sys_, n, keys, comp, stack.data());
  });
  checksort<double, int32_t>([&](int n, double *keys, int32_t *comp) {
    std::vector<int32_t> ws(n);
    sort_f64(sys_, n, keys, comp, 0, n, ws.data());
  });
}

TEST_F(Sort, PointerCompanionsTravelWithTheirKeys) {
  const char *names[4] = {"d", "b", "c", "a"};
  int32_t keys[4] = {4, 2, 3, 1};
  int64_t stack[4];
  sort_i32_i64ws(sys_, 4, keys, names, stack);
  EXPECT_STREQ(names[0], "a");
  EXPECT_STREQ(names[3], "d");
}

// The order of equal keys follows from the algorithm: the middle pivot and
// equal-key step of sort_i32, and the exchange-free equal step of the others.
TEST_F(Sort, EqualKeysEndWhereTheAlgorithmPutsThem) {
  int32_t ws[8];
  int32_t keys[3] = {2, 1, 2};
  int32_t comp[3] = {'a', 'b', 'c'};
  sort_i32(sys_, 3, keys, comp, 0, 8, ws);
  EXPECT_EQ(std::vector<int32_t>(keys, keys + 3), (std::vector<int32_t>{1, 2, 2}));
  EXPECT_EQ(std::vector<int32_t>(comp, comp + 3), (std::vector<int32_t>{'b', 'a', 'c'}));

  int32_t k3[3] = {3, 1, 2};
  int32_t c3[3] = {30, 10, 20};
  sort_i32(sys_, 3, k3, c3, 0, 3, ws);
  EXPECT_EQ(std::vector<int32_t>(c3, c3 + 3), (std::vector<int32_t>{10, 20, 30}));

  // All keys equal: one partition pass, then the equal step exchanges each
  // first key with the last one still kept, rotating the companion.
  int64_t same[4] = {5, 5, 5, 5};
  int32_t order[4] = {0, 1, 2, 3};
  int64_t stack[4];
  sort_i64_i32(sys_, 4, same, order, stack);
  EXPECT_EQ(std::vector<int32_t>(order, order + 4), (std::vector<int32_t>{1, 2, 3, 0}));
}

TEST_F(Sort, WorkspaceTooSmallIsFatal) {
  int32_t keys[4] = {4, 3, 2, 1};
  int32_t ws[8];
  double dkeys[4] = {4, 3, 2, 1};
  int32_t rows[2] = {0, 1}, cols[2] = {1, 0};
  int64_t perm[2] = {0, 1};
  EXPECT_EXIT(sort_i32(sys_, 4, keys, nullptr, 5, 8, ws), testing::ExitedWithCode(255),
              "Assertion failed at src/misc/sort");
  EXPECT_EXIT(sort_f64(sys_, 4, dkeys, nullptr, 2, 5, ws), testing::ExitedWithCode(255),
              "Assertion failed at src/misc/sort");
  // The check runs even when there is nothing to sort.
  EXPECT_EXIT(sort_i32(sys_, 1, keys, nullptr, 8, 8, ws), testing::ExitedWithCode(255),
              "Assertion failed");
  EXPECT_EXIT(sort_i32_i64(sys_, 4, keys, nullptr, 1, 8, ws), testing::ExitedWithCode(255),
              "Space. demand: 8 supply: 7");
  EXPECT_EXIT(sort_triplets(sys_, 3, 3, 2, rows, cols, perm, 0, 15, ws),
              testing::ExitedWithCode(255), "Space. demand: 16 supply: 15");
}

// Sorted pairs with their entry positions; the triplet sort must give the
// same pairs, and perm must lead back to the entry arrays.
struct Triplets {
  std::vector<int32_t> rows, cols;
  std::vector<int64_t> perm;
};

Triplets sorttriplets(sysenv *sys, int32_t nrows, int32_t ncols, const Triplets &in) {
  Triplets t = in;
  const int64_t nnz = static_cast<int64_t>(t.rows.size());
  t.perm.resize(nnz);
  std::iota(t.perm.begin(), t.perm.end(), 0);
  const int64_t need = 2 * std::max(nrows, ncols) + 5 * nnz;
  std::vector<int32_t> ws(3 + need);
  sort_triplets(sys, nrows, ncols, nnz, t.rows.data(), t.cols.data(), t.perm.data(), 3,
                static_cast<int64_t>(ws.size()), ws.data());
  return t;
}

void checktriplets(const Triplets &in, const Triplets &out) {
  const size_t nnz = in.rows.size();
  std::vector<std::pair<int32_t, int32_t>> want(nnz);
  for (size_t k = 0; k < nnz; ++k) want[k] = {in.rows[k], in.cols[k]};
  std::sort(want.begin(), want.end());
  std::vector<int> seen(nnz, 0);
  for (size_t k = 0; k < nnz; ++k) {
    ASSERT_EQ(out.rows[k], want[k].first) << k;
    ASSERT_EQ(out.cols[k], want[k].second) << k;
    const int64_t from = out.perm[k];
    ASSERT_TRUE(from >= 0 && from < static_cast<int64_t>(nnz));
    ASSERT_EQ(seen[from]++, 0);
    ASSERT_EQ(in.rows[from], out.rows[k]);
    ASSERT_EQ(in.cols[from], out.cols[k]);
  }
}

TEST_F(Sort, TripletsBothPathsSortAndAgree) {
  std::mt19937 rng(17);
  // (nrows, ncols, nnz): bucket path when nnz > nrows / 4, with column
  // buckets for runs of at least ncols / 4 pairs; comparison path otherwise.
  const int cases[][3] = {{4, 4, 2},       {100, 3, 3}, {50, 8, 400},   {50, 2000, 400},
                          {3000, 40, 500}, {7, 7, 49},  {1, 1000, 900}, {1000, 1, 2000}};
  for (const auto &c : cases) {
    const int32_t nrows = c[0], ncols = c[1];
    SCOPED_TRACE(testing::Message() << nrows << "x" << ncols << " nnz " << c[2]);
    Triplets in;
    for (int k = 0; k < c[2]; ++k) {
      in.rows.push_back(static_cast<int32_t>(rng() % nrows));
      in.cols.push_back(static_cast<int32_t>(rng() % ncols));
    }
    const Triplets out = sorttriplets(sys_, nrows, ncols, in);
    checktriplets(in, out);
    // The same pairs with many more rows declared take the comparison path;
    // perm may differ only among pairs equal in (row, column).
    const int32_t widerows = 4 * c[2] + 4;
    const Triplets other = sorttriplets(sys_, widerows, ncols, in);
    checktriplets(in, other);
    EXPECT_EQ(other.rows, out.rows);
    EXPECT_EQ(other.cols, out.cols);
  }
  Triplets none;
  const Triplets out = sorttriplets(sys_, 5, 5, none);
  EXPECT_TRUE(out.rows.empty());
}

// Reference grouping: groups in order of first appearance, stable, then each
// group grouped the same way by the next key.
std::vector<int64_t> refgroup(const std::vector<std::vector<int32_t>> &keys, size_t level,
                              const std::vector<int64_t> &elems) {
  if (level == keys.size()) return elems;
  std::vector<int32_t> order;
  for (int64_t e : elems)
    if (std::find(order.begin(), order.end(), keys[level][e]) == order.end())
      order.push_back(keys[level][e]);
  std::vector<int64_t> result;
  for (int32_t v : order) {
    std::vector<int64_t> group;
    for (int64_t e : elems)
      if (keys[level][e] == v) group.push_back(e);
    const std::vector<int64_t> sub = refgroup(keys, level + 1, group);
    result.insert(result.end(), sub.begin(), sub.end());
  }
  return result;
}

std::vector<int64_t> group(sysenv *sys, const std::vector<std::vector<int32_t>> &keys,
                           const std::vector<int32_t> &ranges) {
  const int64_t n = static_cast<int64_t>(keys[0].size());
  const int32_t rmax = *std::max_element(ranges.begin(), ranges.end());
  std::vector<const int32_t *> ptrs;
  for (const auto &k : keys) ptrs.push_back(k.data());
  std::vector<int32_t> ws1(2 + rmax, -7), ws2(1 + rmax, 0);
  std::vector<int64_t> ws3(4 + rmax + n, -7);
  std::vector<int64_t> perm(n, -1);
  sort_tripletsperm(sys, n, static_cast<int32_t>(keys.size()), ptrs.data(), ranges.data(),
                    perm.data(), 2, static_cast<int64_t>(ws1.size()), ws1.data(), 1,
                    static_cast<int64_t>(ws2.size()), ws2.data(), 4,
                    static_cast<int64_t>(ws3.size()), ws3.data());
  // The counters are handed back all zero.
  EXPECT_EQ(std::count(ws2.begin(), ws2.end(), 0), static_cast<long>(ws2.size()));
  return perm;
}

TEST_F(Sort, GroupKeysByFirstAppearanceStably) {
  EXPECT_EQ(group(sys_, {{2, 0, 2, 1}}, {3}), (std::vector<int64_t>{0, 2, 1, 3}));
  EXPECT_EQ(group(sys_, {{1, 0, 1, 0}, {5, 3, 4, 3}}, {2, 6}), (std::vector<int64_t>{0, 2, 1, 3}));
  std::mt19937 rng(23);
  for (int n : {1, 5, 300, 5000}) {
    std::vector<std::vector<int32_t>> keys(4, std::vector<int32_t>(n));
    const std::vector<int32_t> ranges = {7, 3, 50, 2};
    for (size_t j = 0; j < keys.size(); ++j)
      for (int32_t &v : keys[j]) v = static_cast<int32_t>(rng() % ranges[j]);
    std::vector<int64_t> all(n);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(group(sys_, keys, ranges), refgroup(keys, 0, all)) << n;
  }
}

TEST_F(Sort, GroupKeysChecksWorkspaceAndValues) {
  const int32_t key[3] = {0, 2, 1};
  const int32_t *keys[1] = {key};
  int32_t ranges[1] = {3};
  int32_t ws1[3], ws2[3] = {0, 0, 0};
  int64_t ws3[6], perm[3];
  EXPECT_EXIT(sort_tripletsperm(sys_, 3, 1, keys, ranges, perm, 0, 3, ws1, 1, 3, ws2, 0, 6, ws3),
              testing::ExitedWithCode(255), "Assertion failed at src/misc/sort");
  EXPECT_EXIT(sort_tripletsperm(sys_, 3, 1, keys, ranges, perm, 0, 3, ws1, 0, 3, ws2, 1, 6, ws3),
              testing::ExitedWithCode(255), "Assertion failed at src/misc/sort");
  ranges[0] = 2;  // key value 2 is out of range
  EXPECT_EXIT(sort_tripletsperm(sys_, 3, 1, keys, ranges, perm, 0, 3, ws1, 0, 3, ws2, 0, 6, ws3),
              testing::ExitedWithCode(255), "Assertion failed at src/misc/sort");
}

template <typename K>
void checkperm(const std::vector<K> &keys, const std::vector<int32_t> &perm) {
  const size_t n = keys.size();
  std::vector<int> seen(n, 0);
  for (size_t k = 0; k < n; ++k) {
    ASSERT_TRUE(perm[k] >= 0 && perm[k] < static_cast<int32_t>(n));
    ASSERT_EQ(seen[perm[k]]++, 0);
    if (k > 0) {
      ASSERT_LE(keys[perm[k - 1]], keys[perm[k]]) << k;
    }
  }
}

TEST_F(Sort, PermSplitInt32CoversTheWholeRange) {
  auto run = [](const std::vector<int32_t> &keys) {
    std::vector<int32_t> perm(keys.size(), -1);
    std::vector<int32_t> stack(66);  // the bound for any int32 keys
    sort_permsplit_i32(static_cast<uint32_t>(keys.size()), keys.data(), perm.data(), stack.data());
    return perm;
  };
  EXPECT_EQ(run({7, 7, 7}), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(run({3, 1, 2}), (std::vector<int32_t>{1, 2, 0}));
  // Keys at both ends of the range: the midpoint must not overflow.
  const std::vector<int32_t> ends = {INT32_MAX, INT32_MIN, -1, 0, INT32_MAX, INT32_MIN + 1, -2};
  checkperm(ends, run(ends));
  std::vector<int32_t> none;
  EXPECT_TRUE(run(none).empty());
  std::mt19937 rng(29);
  for (int n : {2, 100, 20000}) {
    std::vector<int32_t> keys(n);
    for (int32_t &v : keys) v = static_cast<int32_t>(rng());
    checkperm(keys, run(keys));
    for (int32_t &v : keys) v = static_cast<int32_t>(rng() % 5) - 2;
    checkperm(keys, run(keys));
  }
}

TEST_F(Sort, PermSplitDoubleEnds) {
  auto run = [](const std::vector<double> &keys) {
    std::vector<int32_t> perm(keys.size(), -1);
    std::vector<int32_t> stack(2 * keys.size());
    sort_permsplit_f64(static_cast<uint32_t>(keys.size()), keys.data(), perm.data(), stack.data());
    return perm;
  };
  const double big = std::numeric_limits<double>::max();
  // Extremes whose sum overflows, and neighbouring doubles whose midpoint
  // rounds to the larger one.
  const std::vector<double> cases[] = {
      {big, -big, 0.0, big / 2, -big},
      {big, big * 0.75, big * 0.5},
      {1.0, std::nextafter(1.0, 2.0), 1.0, std::nextafter(1.0, 2.0)},
      {std::nextafter(0.0, 1.0), 0.0, -std::nextafter(0.0, 1.0)},
      {2.5, 2.5, 2.5}};
  for (const auto &keys : cases) checkperm(keys, run(keys));
  std::mt19937_64 rng(31);
  std::vector<double> keys(5000);
  for (double &v : keys) v = std::ldexp(static_cast<double>(static_cast<int64_t>(rng())), -50);
  checkperm(keys, run(keys));
}

TEST_F(Sort, PermStringsByteOrder) {
  auto run = [](const std::vector<const char *> &texts) {
    std::vector<int32_t> perm(texts.size(), -1);
    std::vector<int32_t> stack(2 * 32);
    sort_permstrings(static_cast<uint32_t>(texts.size()), texts.data(), perm.data(), stack.data());
    return perm;
  };
  const std::vector<int32_t> bab = run({"b", "a", "b"});
  EXPECT_TRUE(bab == (std::vector<int32_t>{1, 0, 2}) || bab == (std::vector<int32_t>{1, 2, 0}));
  EXPECT_TRUE(run({}).empty());

  std::mt19937 rng(37);
  std::vector<std::string> store(20000);
  for (std::string &s : store) {
    s.resize(rng() % 4);
    for (char &c : s) c = static_cast<char>("ab\xE9z"[rng() % 4]);  // one byte above 0x7F
  }
  std::vector<const char *> texts;
  for (const std::string &s : store) texts.push_back(s.c_str());
  const std::vector<int32_t> perm = run(texts);
  std::vector<int> seen(texts.size(), 0);
  for (size_t k = 0; k < texts.size(); ++k) {
    ASSERT_EQ(seen[perm[k]]++, 0);
    if (k > 0) {
      ASSERT_LE(std::strcmp(texts[perm[k - 1]], texts[perm[k]]), 0) << k;
    }
  }
}

}  // namespace sort_test_cpp
