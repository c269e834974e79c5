#include "simplex/usimplexratio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "simplex/simplex.h"
#include "simplex/usimplexvec.h"

namespace usimplexratio_test {

// A candidate set and the test's outputs, run through the primal or the dual
// variant (the dual reads variables below m from the row pivots).
struct Probe {
  bool dual;
  explicit Probe(bool d) : dual(d) {}
  int32_t m = 3;
  std::vector<int32_t> cidx;
  std::vector<double> ratio, ratio2, drop, alpha;  // alpha by variable
  std::vector<int32_t> bstart, bend;
  double slope = 0, bestpiv = 0, step = 0, result = 0;
  int32_t nflip = 0, nbucket = 0;
  simplex_info info{};

  void add(int32_t var, double r, double d, double piv) {
    cidx.push_back(var);
    ratio.push_back(r);
    ratio2.push_back(r);
    drop.push_back(d);
    if (static_cast<int32_t>(alpha.size()) <= var) alpha.resize(var + 1, 0.0);
    alpha[var] = piv;
  }
  void go(double slope0, double step0, double pivtol = 1e-7, double ratiomax = 1e30,
          int32_t seed = 23456, double splitmin = 0.0) {
    const int32_t N = static_cast<int32_t>(cidx.size());
    bstart.assign(N + 1, -1);
    bend.assign(N + 1, -1);
    info.randstate = seed;
    slope = slope0;
    step = step0;
    if (!dual) {
      result = usimplex_primalratiotest(nullptr, &info, N, ratio.data(), ratio2.data(), alpha.data(),
                                        1e-9, pivtol, splitmin, 0.0, ratiomax, cidx.data(),
                                        drop.data(), &slope, &bestpiv, &step, &nflip, &nbucket,
                                        bstart.data(), bend.data());
    } else {
      // Split the pivots into the row part (variables < m) and the column part.
      std::vector<double> row(alpha.begin(), alpha.begin() + std::min<size_t>(m, alpha.size()));
      row.resize(m, 0.0);
      std::vector<double> col;
      for (size_t j = m; j < alpha.size(); ++j) col.push_back(alpha[j]);
      col.push_back(0.0);
      result = usimplex_dualratiotest(nullptr, &info, m, 0, N, ratio.data(), 1e-9, pivtol,
                                      splitmin, 0.0, ratiomax, ratio2.data(), row.data(),
                                      col.data(), cidx.data(), drop.data(), &slope, &bestpiv,
                                      &step, &nflip, &nbucket, bstart.data(), bend.data());
    }
  }
  int32_t finalfirst() const { return cidx[bstart[nbucket - 1]]; }
  double finaldrop() const {
    double d = 0.0;
    for (int32_t k = bstart[nbucket - 1]; k < bend[nbucket - 1]; ++k) d += drop[k];
    return d;
  }
};

class RatioTest : public testing::TestWithParam<bool> {};

TEST_P(RatioTest, BucketCases) {
  {
    SCOPED_TRACE("all candidates beyond ratiomax");
    Probe r(GetParam());
    for (int32_t k = 0; k < 4; ++k) r.add(k, 10.0 + k, 1.0, 1.0);
    r.go(2.0, 100.0, 1e-7, 5.0);
    EXPECT_EQ(r.nbucket, 1);
    EXPECT_EQ(r.bstart[0], r.bend[0]);
    EXPECT_EQ(r.step, DBL_MAX);
    EXPECT_EQ(r.nflip, 0);
    EXPECT_EQ(r.slope, 2.0);
  }
  {
    SCOPED_TRACE("one candidate whose drop exceeds the slope");
    Probe r(GetParam());
    r.add(5, 0.75, 3.0, 0.4);
    r.go(1.0, 100.0);
    EXPECT_EQ(r.nbucket, 1);
    EXPECT_EQ(r.bend[0] - r.bstart[0], 1);
    EXPECT_EQ(r.step, 0.75);
    EXPECT_EQ(r.nflip, 0);
    EXPECT_EQ(r.slope, 1.0);
    EXPECT_EQ(r.bestpiv, 0.4);
    EXPECT_EQ(r.result, 0.4);
  }
  {
    SCOPED_TRACE("every breakpoint passed");
    Probe r(GetParam());
    for (int32_t k = 0; k < 5; ++k) r.add(k, 1.0 + k, 0.1, 1.0);
    r.go(10.0, 2.5);
    EXPECT_EQ(r.nflip, 5);
    EXPECT_EQ(r.step, DBL_MAX);
    EXPECT_DOUBLE_EQ(r.slope - r.finaldrop(), 9.5);  // the slope before the final bucket
  }
  {
    SCOPED_TRACE("no candidates");
    Probe r(GetParam());
    r.go(1.0, 1.0);
    EXPECT_EQ(r.nbucket, 1);
    EXPECT_EQ(r.step, DBL_MAX);
  }
}

// Equal breakpoints form one final bucket. Below pivtol the first in scan
// order (array order) keeps the choice; above it the random weight decides,
// the same for a fixed seed and not always the same across seeds.
TEST_P(RatioTest, PivotChoiceInABucket) {
  auto make = [&](double piv) {
    Probe r(GetParam());
    for (int32_t k = 0; k < 6; ++k) r.add(k + 1, 2.0, 1.0, piv);
    return r;
  };
  for (int32_t seed : {1, 23456, 999}) {
    Probe r = make(1e-9);
    r.go(0.5, 10.0, 1e-7, 1e30, seed);
    EXPECT_EQ(r.nbucket, 1);
    EXPECT_EQ(r.finalfirst(), 1);
    EXPECT_EQ(r.step, 2.0);
  }
  std::set<int32_t> chosen;
  for (int32_t seed = 1; seed < 40; ++seed) {
    Probe a = make(0.5), b = make(0.5);
    a.go(0.5, 10.0, 1e-7, 1e30, seed);
    b.go(0.5, 10.0, 1e-7, 1e30, seed);
    EXPECT_EQ(a.finalfirst(), b.finalfirst());
    EXPECT_EQ(a.info.randstate, b.info.randstate);
    chosen.insert(a.finalfirst());
  }
  EXPECT_GT(chosen.size(), 1u);
  // A clearly larger pivot wins over the random weight of smaller ones.
  Probe r = make(0.1);
  r.alpha[4] = 1.0;
  r.go(0.5, 10.0);
  EXPECT_EQ(r.finalfirst(), 4);
}

// The scans draw one number per bucket member (here the same members
// whatever the draws), from a generator state of any value: a state outside
// the generator's range (negative, or above it) takes as many draws as one
// inside, each the generator's own step.
TEST_P(RatioTest, DrawsFromAnyGeneratorState) {
  auto run = [&](int32_t seed) {
    Probe r(GetParam());
    for (int32_t k = 0; k < 6; ++k) r.add(k + 1, 2.0, 1.0, 0.5);
    r.go(0.5, 10.0, 1e-7, 1e30, seed);
    return r.info.randstate;
  };
  const int32_t start = 23456, end = run(start);
  int32_t draws = 0;
  for (int32_t s = start; s != end && draws < 1000; ++draws) usimplex_rand(&s);
  ASSERT_GT(draws, 0);
  ASSERT_LT(draws, 1000);
  for (int32_t seed : {-7, -32748, 32749, 40000, 2147483647}) {
    int32_t s = seed;
    for (int32_t k = 0; k < draws; ++k) usimplex_rand(&s);
    EXPECT_EQ(run(seed), s) << seed;
  }
}

// Against a sort: with distinct breakpoints the passed candidates are the
// sorted prefix whose drops keep the slope positive, the final bucket holds
// the one where it runs out, and the buckets come in increasing order.
TEST_P(RatioTest, MatchesSortedReference) {
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  for (int32_t trial = 0; trial < 300; ++trial) {
    Probe r(GetParam());
    r.m = 20;
    const int32_t N = 1 + static_cast<int32_t>(gen() % 60);
    std::vector<int32_t> vars(40);
    std::iota(vars.begin(), vars.end(), 0);
    std::shuffle(vars.begin(), vars.end(), gen);
    for (int32_t k = 0; k < N; ++k)
      r.add(vars[k % 40] + 40 * (k / 40), std::ldexp(1.0 + u01(gen), static_cast<int32_t>(gen() % 20) - 10),
            u01(gen), 0.01 + u01(gen));
    for (int32_t k = 0; k < N; ++k)
      if (gen() % 3 == 0) r.ratio2[k] = r.ratio[k] * 1.001;  // relaxed breakpoints above
    const double ratiomax = trial % 4 == 0 ? 1.0 : 1e30;
    const double slope0 = u01(gen) * N * 0.6, step0 = std::ldexp(1.0, static_cast<int32_t>(gen() % 16) - 8);
    // Reference.
    std::vector<std::pair<double, double>> sorted;
    for (int32_t k = 0; k < N; ++k)
      if (r.ratio[k] <= ratiomax) sorted.push_back({r.ratio[k], r.drop[k]});
    std::sort(sorted.begin(), sorted.end());
    double sl = slope0;
    size_t pass = 0;
    while (pass < sorted.size() && sl - sorted[pass].second > 1e-9) sl -= sorted[pass++].second;
    const std::vector<int32_t> cidx0 = r.cidx;
    const std::vector<double> ratio0 = r.ratio;
    r.go(slope0, step0, 1e-7, ratiomax);
    SCOPED_TRACE(trial);
    EXPECT_EQ(r.nflip, static_cast<int32_t>(pass));
    if (pass == sorted.size()) {
      EXPECT_EQ(r.step, DBL_MAX);
    } else {
      EXPECT_EQ(r.step, sorted[pass].first);
      EXPECT_EQ(r.bend[r.nbucket - 1] - r.bstart[r.nbucket - 1], 1);
    }
    // The slope before the final bucket: when that bucket is passed too, its
    // drops are still in.
    EXPECT_NEAR(pass == sorted.size() ? r.slope - r.finaldrop() : r.slope, sl, 1e-12 * N);
    // The arrays are a permutation of the input, moved together.
    std::vector<std::pair<int32_t, double>> a, b;
    for (int32_t k = 0; k < N; ++k) a.push_back({cidx0[k], ratio0[k]}), b.push_back({r.cidx[k], r.ratio[k]});
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    // Buckets are contiguous from 0 and increasing in ratio.
    double prevmax = -1.0;
    for (int32_t q = 0; q < r.nbucket; ++q) {
      EXPECT_EQ(r.bstart[q], q == 0 ? 0 : r.bend[q - 1]);
      double lo = DBL_MAX, hi = -1.0;
      for (int32_t k = r.bstart[q]; k < r.bend[q]; ++k) {
        lo = std::min(lo, r.ratio[k]);
        hi = std::max(hi, r.ratio[k]);
      }
      if (r.bend[q] > r.bstart[q]) {
        EXPECT_GE(lo, prevmax);
      }
      prevmax = std::max(prevmax, hi);
    }
    EXPECT_LE(r.bestpiv, 1.01 + 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, RatioTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) {
                           return i.param ? "Dual" : "Primal";
                         });

}  // namespace usimplexratio_test

namespace usimplexratio_test {

// The inline minimum and maximum replace std::fmin and std::fmax in the ratio
// tests; any difference, a signed zero included, would move pivots.
TEST(MinMaxOf, BitIdenticalToTheLibrary) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  const double v[] = {0.0, -0.0, 1.0, -1.0, 1e-300, -2.5, inf, -inf, nan, DBL_MAX, DBL_MIN};
  auto bits = [](double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
  };
  // Written through volatile so the library calls are not folded away.
  for (double x : v)
    for (double y : v) {
      volatile double vx = x, vy = y;
      const double lmin = std::fmin(vx, vy), lmax = std::fmax(vx, vy);
      const double ours_min = usimplex_fminof(x, y), ours_max = usimplex_fmaxof(x, y);
      if (std::isnan(lmin))
        EXPECT_TRUE(std::isnan(ours_min)) << x << " " << y;
      else
        EXPECT_EQ(bits(lmin), bits(ours_min)) << x << " " << y;
      if (std::isnan(lmax))
        EXPECT_TRUE(std::isnan(ours_max)) << x << " " << y;
      else
        EXPECT_EQ(bits(lmax), bits(ours_max)) << x << " " << y;
    }
}

}  // namespace usimplexratio_test
