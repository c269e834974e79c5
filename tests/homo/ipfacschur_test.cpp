// The sparse part of M assembled into the sparse factor's storage against a
// dense A D A' (+ groups, terms), at one and four threads.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "homo/ipfacschur.h"
#include "ipfacproblem.h"
#include "math/spaat.h"

namespace ipfacschur_test {

using namespace ipfacproblem;

class HatSchur : public Env {
 protected:
  // Sets P up, forms the hat part for d and gw, and returns M's lower
  // triangle over the original rows (row-major, M[i][k] for i >= k).
  std::vector<double> form(const Problem &p, int32_t threads, const std::vector<double> &d,
                           const std::vector<double> &gw, int32_t *status = nullptr) {
    load(p, threads);
    ipfac_putiparam(f, IPFAC_IPAR_DENSEDETECT, 0);
    EXPECT_EQ(setup(), 0) << log;
    f->chol->ops.zerofactor(f->chol);
    const int32_t r = ipfac_hatschur(f, d.data(), grp, gw.data(), tu, tv, col);
    if (status) *status = r;
    EXPECT_EQ(r, 0);
    return unpermute(stored());
  }
  std::vector<double> unpermute(const std::vector<double> &S) const {
    const int32_t m = f->m;
    std::vector<double> M(S.size(), 0.0);
    for (int32_t a = 0; a < m; ++a)
      for (int32_t b = 0; b <= a; ++b) {
        const int32_t i = f->perm[a], k = f->perm[b];
        M[static_cast<size_t>(std::max(i, k)) * m + std::min(i, k)] = S[static_cast<size_t>(a) * m + b];
      }
    return M;
  }
  // Largest difference on the lower triangle relative to the largest entry.
  static double reldiff(const std::vector<double> &M, const std::vector<double> &R, int32_t m) {
    double diff = 0.0, big = 0.0;
    for (int32_t i = 0; i < m; ++i)
      for (int32_t k = 0; k <= i; ++k) {
        const double r = R[static_cast<size_t>(i) * m + k];
        diff = std::max(diff, std::fabs(M[static_cast<size_t>(i) * m + k] - r));
        big = std::max(big, std::fabs(r));
      }
    return diff / std::max(big, 1e-300);
  }
};

std::vector<double> weights(size_t n, uint32_t seed, bool negative) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.1, 10.0);
  std::vector<double> w(std::max<size_t>(n, 1));
  for (size_t i = 0; i < n; ++i) w[i] = (negative && i % 3 == 1 ? -0.2 : 1.0) * u(rng);
  return w;
}

TEST_F(HatSchur, MatchesTheDenseProductAtOneAndFourThreads) {
  for (const Problem &p : {lpshape(21), socpshape(22), lpshape(23, 200, 900)}) {
    const auto d = weights(p.cols.size(), 1, false);
    const auto gw = weights(p.groups.size(), 2, true);
    const std::vector<double> one = form(p, 1, d, gw);
    const auto ref = reference(d, gw, {});
    EXPECT_LT(reldiff(one, ref, p.m), 1e-12);
    const std::vector<double> four = form(p, 4, d, gw);
    EXPECT_LT(reldiff(four, one, p.m), 1e-14);
    EXPECT_EQ(form(p, 4, d, gw), four);  // run to run at a fixed thread count
  }
}

TEST_F(HatSchur, LongColumnsGoThroughTheDensePush) {
  // Long columns (kept sparse: detection is off) make the product push
  // dense panels and column groups as well as pull panel items.
  std::mt19937 rng(41);
  Problem p = lpshape(41, 160, 300);
  for (int32_t k = 0; k < 60; ++k) p.cols.push_back(randcol(rng, p.m, 40 + static_cast<int32_t>(rng() % 100)));
  p.groups = {{{300, 1.0}, {301, -1.0}}, {{5, 2.0}, {310, 1.0}}};
  const auto d = weights(p.cols.size(), 5, false);
  const std::vector<double> gw = {2.0, -0.5};
  const std::vector<double> one = form(p, 1, d, gw);
  const auto ref = reference(d, gw, {});
  EXPECT_GT(f->aat->npush, 0);
  EXPECT_LT(reldiff(one, ref, p.m), 1e-12);
  const std::vector<double> four = form(p, 4, d, gw);
  EXPECT_LT(reldiff(four, one, p.m), 1e-13);
  EXPECT_EQ(form(p, 4, d, gw), four);
}

TEST_F(HatSchur, DuplicatesAndGroupsOfEitherSign) {
  // a_1 = 2 a_0 with d = (1, 1): column 0 carries 5 a_0 a_0'; the column of
  // the same pattern in another ratio keeps its own weight. A group with
  // weight -4 enters as -(2 A g)(2 A g)'.
  Problem p;
  p.m = 4;
  p.cols = {{{0, 1.0}, {2, -1.0}}, {{0, 2.0}, {2, -2.0}}, {{0, 1.0}, {2, 1.0}}, {{1, 1.0}, {3, 3.0}}};
  p.groups = {{{2, 1.0}, {3, 1.0}}};
  load(p);
  for (double gw : {-4.0, 4.0}) {
    const std::vector<double> d = {1.0, 1.0, 1.0, 1.0}, w = {gw};
    const auto M = form(p, 1, d, w);
    EXPECT_EQ(f->dupparent[1], 0);
    EXPECT_EQ(f->dupparent[2], 4);
    EXPECT_LT(reldiff(M, reference(d, w, {}), p.m), 1e-15);
    EXPECT_DOUBLE_EQ(M[0], 5.0 + 1.0 + gw * 1.0);  // M[0][0]: 5 a_0 + a_2 + group
  }
}

TEST_F(HatSchur, NoGroupsStillCountsTheGroupStep) {
  const Problem p = lpshape(31);
  const auto d = weights(p.cols.size(), 3, false);
  form(p, 1, d, {0.0});
  EXPECT_EQ(f->ncalls[5], 1);
  EXPECT_EQ(f->ncalls[4], 1);
}

}  // namespace ipfacschur_test
