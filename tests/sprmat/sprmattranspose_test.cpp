// Transposition of stores whose single writes are still pending, on both store
// twins: rows of every short length (each ranked on its own), rows long
// enough for a comparison sort, stores of mostly long rows (two counting
// sorts), and packed columns under the pending writes. Repeats of an entry
// fall at the start, the middle and the end of their rows; zeros and values
// at the tolerance delete. Each row must read back sorted, with the newest
// write of every entry, against a model applied in write order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "cpub/sysenv.h"
#include "sprmattwins.h"

namespace sprmattranspose_test_cpp {

template <class T>
class SprmatTranspose : public testing::Test {};
using Twins = testing::Types<twin32, twin64>;
TYPED_TEST_SUITE(SprmatTranspose, Twins);

constexpr double kTol = 1e-3;

struct Write {
  int64_t i, j;
  double v;
};

// The writes of one case: rows of the lengths asked for, then repeats that
// land before, between or after the first writes of an entry, with zeros and
// values at the tolerance among them.
struct Case {
  const char *name;
  int64_t m, n;
  std::vector<int64_t> lengths;  // per row, cycled over the m rows
  int64_t longrows, longlength;  // the first longrows rows get longlength
  int64_t repeats;               // extra writes of entries already written
  bool packed;                   // some columns are packed before the writes
};

std::vector<Write> writesof(const Case &c, std::mt19937 &rng) {
  std::vector<Write> w;
  auto value = [&rng] { return static_cast<double>(static_cast<int>(rng() % 199) - 99) + 0.5; };
  for (int64_t i = 0; i < c.m; ++i) {
    const int64_t len = i < c.longrows ? c.longlength : c.lengths[i % c.lengths.size()];
    std::vector<int64_t> cols(c.n);
    std::iota(cols.begin(), cols.end(), int64_t{0});
    std::shuffle(cols.begin(), cols.end(), rng);
    for (int64_t t = 0; t < len; ++t) w.push_back({i, cols[t], value()});
    if (c.repeats > 0 && len > 2) w.back().v = i % 2 ? 0.0 : kTol;  // deleted as written

  }
  std::shuffle(w.begin(), w.end(), rng);
  const size_t first = w.size();
  for (int64_t t = 0; t < c.repeats && first > 0; ++t) {
    Write r = w[rng() % first];
    switch (rng() % 5) {
      case 0: r.v = 0.0; break;
      case 1: r.v = (rng() % 2 ? 1 : -1) * kTol; break;  // at the tolerance: deletes
      case 2: r.v = 1.5 * kTol; break;                     // just above: kept
      default: r.v = value(); break;
    }
    w.insert(w.begin() + static_cast<int64_t>(rng() % (w.size() + 1)), r);
  }
  return w;
}

template <class T>
void runcase(const Case &c, uint32_t seed) {
  using I = typename T::I;
  SCOPED_TRACE(c.name);
  std::mt19937 rng(seed);
  sysenv *sys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(sys, nullptr);
  auto *a = T::create(sys, static_cast<I>(c.m), static_cast<I>(c.n));
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(T::appendrows(a, static_cast<I>(c.m)), 0);
  ASSERT_EQ(T::appendcols(a, static_cast<I>(c.n)), 0);
  std::map<std::pair<int64_t, int64_t>, double> model;
  if (c.packed) {  // every third column packed, older than every single write
    for (int64_t j = 0; j < c.n; j += 3) {
      std::vector<I> rows;
      std::vector<double> vals;
      for (int64_t i = j % 2; i < c.m; i += 1 + static_cast<int64_t>(rng() % 8)) {
        rows.push_back(static_cast<I>(i));
        vals.push_back(100.0 + static_cast<double>(i));
        model[{i, j}] = vals.back();
      }
      ASSERT_EQ(T::putvec(a, 0, static_cast<I>(j), static_cast<I>(rows.size()), rows.data(),
                          vals.data()),
                0);
    }
  }
  for (const Write &w : writesof(c, rng)) {
    ASSERT_EQ(T::putentry(a, static_cast<I>(w.i), static_cast<I>(w.j), kTol, w.v), 0);
    if (std::fabs(w.v) <= kTol) {
      model.erase({w.i, w.j});
    } else {
      model[{w.i, w.j}] = w.v;
    }
  }
  ASSERT_EQ(T::torows(a), 0);
  EXPECT_EQ(a->orient, 0);
  EXPECT_EQ(a->cuse, 0);
  ASSERT_EQ(T::check(__FILE__, __LINE__, a), 0);
  int64_t entries = 0;
  std::vector<I> idx(c.n);
  std::vector<double> val(c.n);
  for (int64_t i = 0; i < c.m; ++i) {
    I len = -1;
    ASSERT_EQ(T::getvec(a, 1, static_cast<I>(i), &len, idx.data(), val.data()), 0);
    std::vector<std::pair<int64_t, double>> got, want;
    for (I s = 0; s < len; ++s) got.push_back({idx[s], val[s]});
    for (auto it = model.lower_bound({i, 0}); it != model.end() && it->first.first == i; ++it)
      want.push_back({it->first.second, it->second});
    ASSERT_EQ(got, want) << "row " << i;  // sorted, one entry per index, no zeros
    entries += len;
  }
  int64_t nnz = -1;
  ASSERT_EQ(T::getnnz(a, &nnz), 0);
  EXPECT_EQ(nnz, entries);
  EXPECT_EQ(nnz, static_cast<int64_t>(model.size()));
  T::free(&a);
  sysenv_destroy(&sys);
}

const std::vector<Case> &cases() {
  static const std::vector<Case> all = {
      {"every short length once per row", 170, 40,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0, 0, 0, false},
      {"short rows with repeats, zeros and tolerance values", 300, 40,
       {1, 2, 3, 5, 8}, 0, 0, 400, false},
      {"a few long rows among short ones", 400, 64, {4, 9, 12}, 2, 45, 300, false},
      {"mostly long rows", 60, 90, {20, 33, 47}, 0, 0, 700, false},
      {"short rows over packed columns", 300, 48, {2, 4, 6}, 1, 30, 250, true},
      {"long rows over packed columns", 40, 80, {25, 50}, 0, 0, 400, true},
  };
  return all;
}

TYPED_TEST(SprmatTranspose, PendingWritesReadBackSortedWithTheNewestValue) {
  uint32_t seed = 1;
  for (const Case &c : cases()) {
    runcase<TypeParam>(c, seed++);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
  }
}

// Allocation failures in turn, for a transposition that sorts short rows
// and for one by two counting sorts: a transposition that fails reports 6
// and leaves every pending write pending and readable, in the old
// orientation.
TYPED_TEST(SprmatTranspose, AFailedTranspositionChangesNothing) {
  using I = typename TypeParam::I;
  int64_t failed = 0;
  for (const Case &c : {cases()[2], cases()[3]}) {
    bool done = false;  // a limit the transposition passes: so will every higher one
    for (int64_t limit = 0; limit < 200 && !done; ++limit) {
      std::mt19937 rng(5);
      sysenv *sys = sysenv_create(1, 1, limit, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (!sys) continue;
      auto *a = TypeParam::create(sys, static_cast<I>(c.m), static_cast<I>(c.n));
      bool ready = a && !TypeParam::appendrows(a, static_cast<I>(c.m)) &&
                   !TypeParam::appendcols(a, static_cast<I>(c.n));
      std::map<std::pair<int64_t, int64_t>, double> model;
      for (const Write &w : writesof(c, rng)) {
        if (!ready) break;
        ready = !TypeParam::putentry(a, static_cast<I>(w.i), static_cast<I>(w.j), kTol, w.v);
        model[{w.i, w.j}] = std::fabs(w.v) <= kTol ? 0.0 : w.v;
      }
      if (ready) {
        const int64_t pend = a->cuse;
        const int32_t r = TypeParam::torows(a);
        done = r == 0;
        if (r != 0) {
          ++failed;
          ASSERT_EQ(r, 6);
          EXPECT_EQ(a->orient, 1);
          EXPECT_EQ(a->cuse, pend);
          int64_t t = 0;
          for (auto &[at, v] : model) {
            if (t++ % 97) continue;  // a sample: each read walks the pending writes
            double got = -1.0;
            ASSERT_EQ(TypeParam::getentry(a, static_cast<I>(at.first), static_cast<I>(at.second),
                                          &got),
                      0);
            ASSERT_EQ(got, v) << c.name << " limit " << limit;
          }
        }
      }
      TypeParam::free(&a);
      sysenv_destroy(&sys);
    }
  }
  EXPECT_GT(failed, 0);
}

}  // namespace sprmattranspose_test_cpp
