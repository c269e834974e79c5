// The merged-column start: the merge and the split of one group, and whole
// solves with the merge on against off.
#include "simplex/psimplexmerge.h"

#include <gtest/gtest.h>

#include <climits>

#include "psimplextest.h"
#include "simplex/psimplexopt.h"

namespace mergetest {

using psimplextest::Problem;

constexpr int32_t LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX, FR = SIMPLEX_BK_FR,
                  RA = SIMPLEX_BK_RA;
constexpr int32_t BS = SIMPLEX_SK_BS, SLO = SIMPLEX_SK_LO, SUP = SIMPLEX_SK_UP,
                  SB = SIMPLEX_SK_SB;

// Three copies on [0, 2], [0, 3], [1, 4]: one ranged item on [1, 9] that
// starts at 1, the others fixed at 0. A logical in the group represents it.
TEST(MergedStart, MergeOfAGroup) {
  {
    std::vector<int32_t> bk = {RA, RA, RA};
    std::vector<double> bl = {0, 0, 1}, bu = {2, 3, 4};
    const int32_t members[] = {0, 1, 2};
    double sumx = -1;
    EXPECT_EQ(psimplex_mergegroup(3, members, 0, bk.data(), bl.data(), bu.data(), &sumx), 0);
    EXPECT_EQ(bk, (std::vector<int32_t>{RA, FX, FX}));
    EXPECT_EQ(bl, (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(bu, (std::vector<double>{9, 0, 0}));
    EXPECT_EQ(sumx, 1.0);
  }
  {
    // Index 0 is a logical (m = 1) on [2, 5]; its singletons lack upper
    // bounds, so the merged row keeps only the lower side.
    std::vector<int32_t> bk = {RA, LO, LO};
    std::vector<double> bl = {2, 1, -3}, bu = {5, 0, 0};
    const int32_t members[] = {0, 1, 2};
    double sumx = 0;
    EXPECT_EQ(psimplex_mergegroup(3, members, 1, bk.data(), bl.data(), bu.data(), &sumx), 0);
    EXPECT_EQ(bk[0], LO);
    EXPECT_EQ(bl[0], 0.0);
    EXPECT_EQ(bk[1], FX);
    EXPECT_EQ(bk[2], FX);
  }
}

TEST(MergedStart, SplitOfAGroup) {
  const double tol = 1e-9;
  struct Case {
    const char *what;
    std::vector<int32_t> bk;
    std::vector<double> bl, bu;
    int32_t repstatus;
    double total;
    std::vector<int32_t> sk;
    std::vector<double> val;
  } cases[] = {
      {"basic 5 over [0,2] [0,3] [1,4]", {RA, RA, RA}, {0, 0, 1}, {2, 3, 4}, BS, 5.0,
       {SLO, BS, SUP}, {0, 1, 4}},
      {"basic 9: the first member takes its share, the rest go up", {RA, RA, RA}, {0, 0, 1},
       {2, 3, 4}, BS, 9.0, {BS, SUP, SUP}, {2, 3, 4}},
      {"nonbasic rep: the first member takes what it can", {RA, RA, RA}, {0, 0, 1}, {2, 3, 4},
       SLO, 1.0, {SLO, SLO, SLO}, {0, 0, 1}},
      {"a member without an upper bound absorbs", {LO, RA}, {0, 0}, {0, 3}, BS, 10.0, {BS, SUP},
       {7, 3}},
      {"nonbasic rep strictly inside", {RA, RA}, {0, 0}, {2, 3}, SB, 4.0, {SUP, SB}, {2, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t k = static_cast<int32_t>(c.bk.size());
    std::vector<int32_t> members(k), sk(k, SLO);
    for (int32_t t = 0; t < k; ++t) members[t] = t;
    sk[0] = c.repstatus;
    std::vector<double> val(k, 0.0);
    psimplex_splitgroup(k, members.data(), 0, c.total, tol, c.bk.data(), c.bl.data(), c.bu.data(),
                        sk.data(), val.data());
    EXPECT_EQ(sk, c.sk);
    EXPECT_EQ(val, c.val);
    double sum = 0;
    for (double v : val) sum += v;
    EXPECT_DOUBLE_EQ(sum, c.total);
  }
}

struct Runner : psimplextest::Entry {
  explicit Runner(const Problem &p) : Entry(p) { param.hotstart = 0; }
};

// A problem with every kind of copy: singletons of one row (one of them
// scaled), three copies of one column on [0,2], [0,3], [1,4], a copy with
// a negative factor, and the random fixtures with copies added.
std::vector<Problem> withcopies() {
  std::vector<Problem> out;
  Problem p;
  p.m = 3, p.n = 7;
  p.cols = {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}},
            {{2, 2.0}},           {{2, -1.0}},          {{0, -2.0}, {2, -1.0}},
            {{0, 1.0}, {2, 0.5}}};
  p.bkc = {FX, UP, RA}, p.blc = {5, 0, -1}, p.buc = {5, 4, 3};
  p.bkx = {RA, RA, RA, RA, LO, UP, LO}, p.blx = {0, 0, 1, -1, 0, 0, 0};
  p.bux = {2, 3, 4, 1, 0, 1, 0};
  p.cx = {1, -1, 2, 3, -1, 1, -2}, p.cc = {0, 0, 0};
  out.push_back(p);
  for (uint32_t seed : {31u, 32u, 33u}) {
    Problem r = psimplextest::randomproblem(20, 40, 3, seed);
    // Copies: column 0 twice (factor 1 and -3), and two singletons in row 1.
    for (double f : {1.0, -3.0}) {
      auto col = r.cols[0];
      for (auto &e : col) e.second *= f;
      r.cols.push_back(col);
      r.bkx.push_back(RA), r.blx.push_back(-1.0), r.bux.push_back(2.0), r.cx.push_back(0.5 * f);
    }
    for (double a : {1.0, -4.0}) {
      r.cols.push_back({{1, a}});
      r.bkx.push_back(RA), r.blx.push_back(-0.5), r.bux.push_back(0.5), r.cx.push_back(a);
    }
    r.n = static_cast<int32_t>(r.cols.size());
    out.push_back(r);
  }
  return out;
}

TEST(MergedStart, SameOptimaAsWithoutMerging) {
  for (const Problem &p : withcopies()) {
    SCOPED_TRACE(p.n);
    Runner off(p);
    off.param.dupvec = 0;
    off.optimize();
    ASSERT_EQ(off.solsta, SIMPLEX_SOL_OPTIMAL);
    for (int32_t dupvec : {1, 2}) {
      SCOPED_TRACE(dupvec);
      Runner on(p);
      on.param.dupvec = dupvec;
      on.optimize();
      EXPECT_EQ(on.info.resp, 0);
      ASSERT_EQ(on.solsta, SIMPLEX_SOL_OPTIMAL);
      EXPECT_NEAR(on.objective(), off.objective(), 1e-9 * (1.0 + std::fabs(off.objective())));
      EXPECT_LT(psimplextest::kkt(on), 1e-9);
      on.expectproblemkept();
      for (int32_t i = 0; i < p.m; ++i) EXPECT_FALSE(on.slc[i] > 0 && on.suc[i] > 0);
      for (int32_t j = 0; j < p.n; ++j) EXPECT_FALSE(on.slx[j] > 0 && on.sux[j] > 0);
    }
  }
}

// Every allocation failing in turn: resp 1 with the data as on entry.
TEST(MergedStart, OutOfMemoryKeepsTheProblem) {
  const Problem p = withcopies()[1];
  Runner r(p);
  simplextest::allocsweep(
      r.env, SIMPLEX_NOMEM,
      [&] {
        r.info = simplextest::resetinfo(r.env.sys);
        r.param.hotstart = 0, r.param.dupvec = 2;
        r.optimize();
        return r.info.resp;
      },
      [&] { r.expectproblemkept(); });
}

}  // namespace mergetest

namespace groupedtest {

using psimplextest::Problem;
using mergetest::Runner;

constexpr int32_t RA = SIMPLEX_BK_RA;

// Random problems where some columns come in several boxed copies with
// different costs: the grouped ratio test passes breakpoints, and the
// optimum is the one found without groups.
TEST(GroupedRatioTest, CopiesGiveTheSameOptimum) {
  int64_t passed = 0;
  for (uint32_t seed : {61u, 62u, 63u, 64u, 65u}) {
    SCOPED_TRACE(seed);
    Problem p = psimplextest::randomproblem(15, 30, 3, seed);
    for (int32_t j = 0; j < 10; ++j) {
      for (int32_t c = 0; c < 3; ++c) {
        p.cols.push_back(p.cols[j]);
        p.bkx.push_back(RA), p.blx.push_back(-0.5 * c), p.bux.push_back(0.5 + c);
        p.cx.push_back(p.cx[j] + 0.25 * (c + 1) * (seed % 2 ? 1.0 : -1.0));
      }
    }
    p.n = static_cast<int32_t>(p.cols.size());
    Runner off(p);
    off.optimize();
    ASSERT_EQ(off.solsta, SIMPLEX_SOL_OPTIMAL);
    Runner on(p);
    on.param.dupvec = 2;
    on.optimize();
    EXPECT_EQ(on.info.resp, 0);
    ASSERT_EQ(on.solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_NEAR(on.objective(), off.objective(), 1e-9 * (1.0 + std::fabs(off.objective())));
    EXPECT_LT(psimplextest::kkt(on), 1e-9);
    on.expectproblemkept();
    passed += on.info.longsteps;
  }
  EXPECT_GT(passed, 0);
}

}  // namespace groupedtest
