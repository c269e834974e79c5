#include "simplex/usimplexvec.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

namespace usimplexvec_test {

TEST(SimplexRandom, SequenceFromTheResetState) {
  int32_t s = 23456;
  for (int32_t want : {15382, 16776, 246, 6718, 12715}) {
    EXPECT_EQ(usimplex_rand(&s), want / 32749.0);
    EXPECT_EQ(s, want);
  }
  s = 0;
  EXPECT_EQ(usimplex_rand(&s), 3 / 32749.0);
  // From every state in range the draw stays below 1; far seeds wrap
  // without overflow.
  for (int32_t t = 0; t < 32749; ++t) {
    int32_t u = t;
    EXPECT_LT(usimplex_rand(&u), 1.0);
  }
  for (int32_t seed : {INT32_MAX, INT32_MIN, -5}) {
    int32_t u = seed;
    const double d = usimplex_rand(&u);
    EXPECT_GT(d, -1.0);
    EXPECT_LT(d, 1.0);
  }
}

// The fast draw gives the generator's values and states from every state
// it accepts, and accepts exactly [0, 32749).
TEST(SimplexRandom, FastDrawFollowsTheGenerator) {
  EXPECT_FALSE(usimplex_randfastok(-1));
  EXPECT_FALSE(usimplex_randfastok(32749));
  EXPECT_TRUE(usimplex_randfastok(0));
  EXPECT_TRUE(usimplex_randfastok(32748));
  int32_t bad = 0;
  for (int32_t s = 0; s < 32749; ++s) {
    int32_t a = s;
    uint32_t b = static_cast<uint32_t>(s);
    const double ra = usimplex_rand(&a), rb = usimplex_randfast(&b);
    bad += ra != rb || a != static_cast<int32_t>(b);
  }
  EXPECT_EQ(bad, 0);
}

TEST(SimplexRandom, NearFloor) {
  EXPECT_FALSE(usimplex_nearfloor(2.9999, 0.001));  // just below an integer
  EXPECT_TRUE(usimplex_nearfloor(3.0004, 0.001));
  EXPECT_TRUE(usimplex_nearfloor(-2.0, 1e-9));
  EXPECT_FALSE(usimplex_nearfloor(3.5, 0.5));
}

// A work vector of length n with values on the listed positions.
struct Vec {
  std::vector<int32_t> idx, mark;
  std::vector<double> val;
  int32_t nnz = 0;
  Vec(int32_t n, const std::vector<std::pair<int32_t, double>> &entries, bool dense)
      : idx(n, 0), mark(n, 0), val(n, 0.0) {
    for (const auto &[i, v] : entries) {
      idx[nnz++] = i;
      mark[i] = 1;
      val[i] = v;
    }
    if (dense) nnz = n;
  }
  bool clean() const {
    for (size_t i = 0; i < val.size(); ++i)
      if (val[i] != 0.0 || mark[i] != 0) return false;
    return true;
  }
};

// The same operations through the list (sparse) and over all positions
// (dense, including a short vector whose count equals its length), with a
// stray value off the list that only the dense pass sees.
TEST(SimplexWorkVectors, SparseAndDensePasses) {
  struct Case {
    const char *name;
    int32_t n;
    bool dense;
  };
  for (const Case c : {Case{"sparse", 20, false}, Case{"dense", 20, true}, Case{"n = nnz", 2, true},
                       Case{"over the threshold", 4, false}}) {
    SCOPED_TRACE(c.name);
    const int32_t n = c.n;
    const bool alldense = c.dense || c.n == 4;
    const std::vector<std::pair<int32_t, double>> e =
        n == 2 ? std::vector<std::pair<int32_t, double>>{{1, 2.0}, {0, -1.0}}
               : std::vector<std::pair<int32_t, double>>{{3, 2.0}, {1, -1.0}};
    const int32_t stray = n - 1 == 3 ? 2 : n - 1;  // off the list
    auto make = [&] {
      Vec v(n, e, c.dense);
      if (n != 2) v.val[stray] = 100.0;
      return v;
    };
    const double strayv = n != 2 && alldense ? 100.0 : 0.0;

    Vec v = make();
    std::vector<double> y(n, 1.0);
    EXPECT_EQ(usimplex_sparsedot(v.idx.data(), nullptr, v.val.data(), &v.nnz, n, y.data()),
              1.0 + strayv);

    std::vector<double> z(n, 0.0);
    usimplex_axpy2(v.idx.data(), nullptr, v.val.data(), &v.nnz, n, y.data(), 2.0, z.data());
    EXPECT_EQ(y[e[0].first], 1.0 + 2.0 * e[0].second);
    EXPECT_EQ(z[e[1].first], 2.0 * e[1].second);
    EXPECT_EQ(z[stray], n != 2 ? 2.0 * strayv : z[stray]);
    EXPECT_EQ(v.val[e[0].first], e[0].second);  // x is kept

    v = make();
    std::fill(y.begin(), y.end(), 0.0);
    std::fill(z.begin(), z.end(), 0.0);
    usimplex_flushworkvec2(v.idx.data(), v.mark.data(), v.val.data(), &v.nnz, n, y.data(), -1.0,
                           z.data());
    EXPECT_EQ(y[e[0].first], -e[0].second);
    EXPECT_EQ(z[e[1].first], -e[1].second);
    EXPECT_EQ(v.nnz, 0);
    EXPECT_EQ(v.val[e[0].first], 0.0);
    EXPECT_EQ(v.mark[e[0].first], 0);
    if (n != 2) {
      EXPECT_EQ(v.val[stray], alldense ? 0.0 : 100.0);
    }

    v = make();
    std::fill(y.begin(), y.end(), 0.0);
    usimplex_flushworkvec(v.idx.data(), v.mark.data(), v.val.data(), &v.nnz, n, y.data(), 3.0);
    EXPECT_EQ(y[e[1].first], 3.0 * e[1].second);
    EXPECT_EQ(v.nnz, 0);

    // alpha 0 only clears.
    v = make();
    std::fill(y.begin(), y.end(), 5.0);
    usimplex_flushworkvec(v.idx.data(), v.mark.data(), v.val.data(), &v.nnz, n, y.data(), 0.0);
    EXPECT_EQ(y[e[0].first], 5.0);
    EXPECT_EQ(v.nnz, 0);
    EXPECT_EQ(v.val[e[0].first], 0.0);
  }
}

TEST(SimplexWorkVectors, ClearNeedsBothPartsToResetTheCount) {
  Vec v(10, {{2, 1.0}, {7, 3.0}}, false);
  usimplex_clearworkvec(v.idx.data(), nullptr, v.val.data(), &v.nnz, 10);
  EXPECT_EQ(v.nnz, 2);
  EXPECT_EQ(v.val[7], 0.0);
  EXPECT_EQ(v.mark[7], 1);
  usimplex_clearworkvec(v.idx.data(), v.mark.data(), nullptr, &v.nnz, 10);
  EXPECT_EQ(v.nnz, 2);
  EXPECT_EQ(v.mark[7], 0);
  Vec w(10, {{2, 1.0}, {7, 3.0}}, false);
  usimplex_clearworkvec(w.idx.data(), w.mark.data(), w.val.data(), &w.nnz, 10);
  EXPECT_EQ(w.nnz, 0);
  EXPECT_TRUE(w.clean());
}

TEST(SimplexWorkVectors, AddSparseMergesPatterns) {
  Vec acc(10, {{4, 1.0}}, false);
  Vec src(10, {{4, 2.0}, {6, -1.0}}, false);
  usimplex_addsparse(acc.idx.data(), acc.mark.data(), acc.val.data(), &acc.nnz, 10,
                     src.idx.data(), 0.5, src.mark.data(), src.val.data(), &src.nnz);
  EXPECT_EQ(acc.nnz, 2);
  EXPECT_EQ(acc.idx[1], 6);
  EXPECT_EQ(acc.val[4], 2.0);
  EXPECT_EQ(acc.val[6], -0.5);
  EXPECT_EQ(acc.mark[6], 1);
  EXPECT_EQ(src.nnz, 2);  // the source's count is the caller's to reset
  EXPECT_TRUE(src.clean());
  // alpha 0: nothing at all.
  Vec src2(10, {{1, 2.0}}, false);
  usimplex_addsparse(acc.idx.data(), acc.mark.data(), acc.val.data(), &acc.nnz, 10,
                     src2.idx.data(), 0.0, src2.mark.data(), src2.val.data(), &src2.nnz);
  EXPECT_EQ(acc.nnz, 2);
  EXPECT_EQ(src2.val[1], 2.0);
}

// The packed positions against a plain scan: every start and end around
// the four-wide steps, patterns from all zero to all nonzero, with NaN
// (listed) and -0.0 (not listed); nothing is written past the room e - b.
TEST(SimplexWorkVectors, PackNonzerosMatchesPlainScan) {
  std::mt19937 g(3);
  const double kinds[] = {0.0, -0.0, 1.5, -2.0, NAN, 1e-300};
  for (const int32_t n : {0, 1, 3, 4, 5, 8, 11, 37})
    for (int32_t b = 0; b <= std::min(n, 5); ++b)
      for (int32_t round = 0; round < 6; ++round) {
        std::vector<double> v(n);
        for (double &x : v)
          x = round == 0 ? 0.0 : round == 1 ? 3.0 : kinds[g() % 6];
        std::vector<int32_t> want;
        for (int32_t j = b; j < n; ++j)
          if (v[j] != 0.0) want.push_back(j);
        std::vector<int32_t> list(n - b + 2, -7);
        const int32_t c = usimplex_packnonzeros(v.data(), b, n, list.data());
        ASSERT_EQ(c, static_cast<int32_t>(want.size())) << n << " " << b << " " << round;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), list.begin()));
        EXPECT_EQ(list[n - b], -7);
        EXPECT_EQ(list[n - b + 1], -7);
      }
}

}  // namespace usimplexvec_test
