// Sifting on wide problems: the same optimum with the stage on and off, the
// cycles actually run, and the problem comes back exactly.
#include "simplex/psimplexsift.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "psimplextest.h"
#include "simplex/psimplexopt.h"

namespace siftingtest {

using psimplextest::Problem;

struct Runner : psimplextest::Entry {
  explicit Runner(const Problem &p) : Entry(p) { param.hotstart = 0; }
  int32_t sift() {
    int32_t result = 0;
    psimplex_sift(env.sys, env.menv, &param, &info, 0, &result, 1.0, 0.0, p.m, p.n, nullptr,
                  nullptr, cc.data(), cx.data(), A.a, At.a, bkc.data(), blc.data(), buc.data(),
                  bkx.data(), blx.data(), bux.data(), &prosta, &solsta, skc.data(), skx.data(),
                  xc.data(), xx.data(), y.data(), slc.data(), suc.data(), slx.data(), sux.data(),
                  basis.data(), xb.data(), p.m + p.n, p.m + p.n, rw.data(), cw.data(), o, nullptr,
                  nullptr, static_cast<int64_t>(iw1.size()), iw1.data(),
                  static_cast<int64_t>(iw2.size()), iw2.data(), static_cast<int64_t>(dw1.size()),
                  dw1.data(), static_cast<int64_t>(dw2.size()), dw2.data());
    return result;
  }
};

// n = 120 m with columns of five entries.
Problem wide(int32_t m, uint32_t seed, bool boxed) {
  return psimplextest::randomproblem(m, 120 * m, 5, seed, boxed);
}

// The whole entry with sifting off and at 50: same status and optimum, and
// the problem handed back as it came.
void expectsameonandoff(const Problem &p) {
  Runner off(p);
  off.param.primalrestrictsel = 0;
  off.optimize();
  Runner on(p);
  on.param.primalrestrictsel = 50;
  on.optimize();
  EXPECT_EQ(off.info.resp, 0);
  EXPECT_EQ(on.info.resp, 0);
  ASSERT_EQ(on.solsta, off.solsta);
  if (off.solsta == SIMPLEX_SOL_OPTIMAL) {
    EXPECT_NEAR(on.objective(), off.objective(), 1e-9 * (1.0 + std::fabs(off.objective())));
    EXPECT_LT(psimplextest::kkt(on), 1e-9);
  }
  on.expectproblemkept();
}

TEST(Sifting, SameOptimumOnAndOff) {
  for (uint32_t seed : {51u, 52u, 53u}) {
    for (bool boxed : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " boxed " << boxed);
      expectsameonandoff(wide(10, seed, boxed));
    }
  }
}

TEST(Sifting, RunsItsCyclesOnlyWhenWide) {
  {
    Runner r(wide(10, 54, true));
    r.param.primalrestrictsel = 50;
    EXPECT_EQ(r.sift(), 1);
    EXPECT_EQ(r.info.resp, 0);
    EXPECT_EQ(r.param.hotstart, 4);  // the fixture has free rows
    EXPECT_GT(r.iterations(), 0);
    EXPECT_EQ(r.info.restrictrun, 0);
    r.expectproblemkept();
  }
  // Too narrow (40 columns a row at 50 %), switched off, or a hot start.
  for (int32_t variant : {0, 1, 2}) {
    SCOPED_TRACE(variant);
    Problem p = variant == 0 ? psimplextest::randomproblem(10, 300, 5, 55) : wide(10, 55, true);
    Runner r(p);
    r.param.primalrestrictsel = variant == 1 ? 0 : 50;
    if (variant == 2) r.param.hotstart = 1;
    EXPECT_EQ(r.sift(), 0);
    EXPECT_EQ(r.iterations(), 0);
  }
}

// The entries of a matrix in storage order, vector by vector.
std::vector<std::pair<int32_t, double>> entries(const spmat *a) {
  std::vector<std::pair<int32_t, double>> e;
  for (int32_t k = 0; k < a->nvec; ++k)
    for (int64_t s = a->ptrb[k]; s < a->ptre[k]; ++s) e.push_back({a->sub[s], a->val[s]});
  return e;
}

// The cycles solve on copies of the set's columns: the caller's matrix and
// its row-wise copy come back entry for entry, in their order.
TEST(Sifting, MatricesComeBackEntryForEntry) {
  for (bool boxed : {true, false}) {
    SCOPED_TRACE(boxed);
    Runner r(wide(10, 58, boxed));
    r.param.primalrestrictsel = 50;
    const auto a0 = entries(r.A.a), at0 = entries(r.At.a);
    EXPECT_EQ(r.sift(), 1);
    EXPECT_EQ(r.info.resp, 0);
    EXPECT_GT(r.iterations(), 0);
    EXPECT_EQ(entries(r.A.a), a0);
    EXPECT_EQ(entries(r.At.a), at0);
  }
}

// A single objective term is held at a value of its range while the cycles
// look for a feasible set, then moved and released: the optimum is the one
// without sifting, whether p has both bounds, one or none.
TEST(Sifting, SingleObjectiveTerm) {
  struct Case {
    int32_t key;
    double cost;
  };
  const Case cases[] = {{SIMPLEX_BK_RA, -1.0}, {SIMPLEX_BK_RA, 2.0}, {SIMPLEX_BK_LO, 1.0},
                        {SIMPLEX_BK_LO, -1.0}, {SIMPLEX_BK_UP, 1.0}, {SIMPLEX_BK_FR, -1.0}};
  for (const Case &c : cases) {
    for (uint32_t seed : {61u, 62u}) {
      SCOPED_TRACE(::testing::Message()
                   << "key " << c.key << " cost " << c.cost << " seed " << seed);
      Problem p = wide(10, seed, true);
      std::fill(p.cx.begin(), p.cx.end(), 0.0);
      int32_t j = 0;
      while (p.bkx[j] == SIMPLEX_BK_FX || p.cols[j].size() < 3) ++j;
      p.cx[j] = c.cost, p.bkx[j] = c.key;
      expectsameonandoff(p);
      Runner stage(p);
      stage.param.primalrestrictsel = 50;
      EXPECT_EQ(stage.sift(), 1);
      EXPECT_EQ(stage.info.siftactive, 0);
      stage.expectproblemkept();
    }
  }
}

// Allocation failures in the stage's own arrays and in its first cycles:
// resp 1 and the problem as on entry. (A full sweep repeats the whole solve
// once per allocation of every cycle.)
// A hot start far from the optimum (the slack basis, every column at a
// bound, on 300 columns a row) is sifted too, to the same optimum.
TEST(Sifting, HotStartFarFromTheOptimum) {
  const Problem p = psimplextest::randomproblem(10, 3000, 5, 57, false);
  Runner ref(p);
  ref.param.primalrestrictsel = 0;
  ref.optimize();
  ASSERT_TRUE(ref.solsta == SIMPLEX_SOL_OPTIMAL || ref.solsta == SIMPLEX_SOL_DUALCER);
  for (int32_t pct : {0, 50}) {
    SCOPED_TRACE(pct);
    Runner r(p);
    r.slackstart();
    r.param.hotstart = 4, r.param.primalrestrictsel = pct;
    Runner probe(p);
    probe.slackstart();
    probe.param.hotstart = 4, probe.param.primalrestrictsel = pct;
    EXPECT_EQ(probe.sift(), pct ? 1 : 0);
    r.optimize();
    EXPECT_EQ(r.info.resp, 0);
    ASSERT_EQ(r.solsta, ref.solsta);
    if (ref.solsta == SIMPLEX_SOL_OPTIMAL) {
      EXPECT_NEAR(r.objective(), ref.objective(), 1e-9 * (1.0 + std::fabs(ref.objective())));
      EXPECT_LT(psimplextest::kkt(r), 1e-9);
    }
    r.expectproblemkept();
  }
}

TEST(Sifting, OutOfMemoryKeepsTheProblem) {
  Problem single = wide(8, 56, true);
  std::fill(single.cx.begin() + 1, single.cx.end(), 0.0);  // the pinned path
  single.bkx[0] = SIMPLEX_BK_RA;
  for (const Problem &p : {wide(8, 56, true), single}) {
    for (int64_t k = 0; k < 2000; k += k < 20 ? 1 : k < 100 ? 5 : 50) {
      SCOPED_TRACE(k);
      Runner r(p);
      r.param.primalrestrictsel = 50;
      r.env.failafter(k);
      r.optimize();
      r.env.failafter(-1);
      if (r.info.resp == 0) break;
      EXPECT_EQ(r.info.resp, SIMPLEX_NOMEM);
      r.expectproblemkept();
    }
  }
}

}  // namespace siftingtest
