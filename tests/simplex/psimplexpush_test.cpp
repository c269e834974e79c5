// The superbasic push: its direction rule, a start with every column
// between its bounds (each item one step, then the loop to the optimum),
// and the ray it writes when a step is blocked by nothing.
#include "simplex/psimplexpush.h"

#include <gtest/gtest.h>

#include "psimplextest.h"
#include "simplex/psimplexinit.h"
#include "simplex/psimplexrun.h"

namespace primalpushtest {

using psimplextest::Problem;
using psimplextest::Solver;

constexpr int32_t LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX, FR = SIMPLEX_BK_FR,
                  RA = SIMPLEX_BK_RA;

TEST(PrimalPush, DirectionRule) {
  const double tols = 1e-6, tolx = 1e-6;
  struct Case {
    int32_t phase1, bk;
    double x, l, u, g;
    int32_t want;
  } cases[] = {
      // A clear gain wins over the nearer bound.
      {1, RA, 1.0, 0.0, 10.0, -1.0, 1},
      {0, RA, 9.0, 0.0, 10.0, 1.0, -1},
      {0, LO, 5.0, 0.0, 0.0, -1.0, 1},
      {0, UP, -5.0, 0.0, 0.0, 1.0, -1},
      {0, FR, 2.0, 0.0, 0.0, 1.0, -1},
      {0, FR, -2.0, 0.0, 0.0, -1.0, 1},
      // No gain: phase 2 to the nearer bound, phase 1 to the farther one.
      {0, RA, 1.0, 0.0, 10.0, 0.0, -1},
      {0, RA, 9.0, 0.0, 10.0, 0.0, 1},
      {1, RA, 1.0, 0.0, 10.0, 0.0, 1},
      {1, RA, 9.0, 0.0, 10.0, 0.0, -1},
      {1, FR, 3.0, 0.0, 0.0, 0.0, -1},
      {1, LO, 3.0, 0.0, 0.0, 0.0, -1},
      {1, UP, 3.0, 0.0, 9.0, 0.0, 1},
      // A gain too small to matter on the way to the upper bound, and the
      // lower bound (the nearer one) has none either: the item goes there.
      {0, RA, 1e-6, 0.0, 1e-3, -2e-6, -1},
      // The same gain with the nearer bound ahead: up it goes.
      {0, RA, 9e-4, 0.0, 1e-3, -2e-6, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "phase1 " << c.phase1 << " bk " << c.bk << " x " << c.x
                                      << " g " << c.g);
    EXPECT_EQ(psimplex_pushdirection(c.phase1, 1, c.bk, c.x, c.l, c.u, c.g, tols, tolx), c.want);
  }
}

struct Pusher : Solver {
  explicit Pusher(const Problem &p) : Solver(p) {
    const int32_t m = p.m, n = p.n;
    bkx = p.bkx, blc = p.blc, buc = p.buc, blx = p.blx, bux = p.bux;
    skc.assign(m, SIMPLEX_SK_BS), skx.assign(n, SIMPLEX_SK_SB), basis.resize(m);
    xc.assign(m, 0.0), xx.assign(n, 0.0), y.assign(m, 0.0), farkas.assign(m, 0.0);
    slc.assign(m, 0.0), suc.assign(m, 0.0), slx.assign(n, 0.0), sux.assign(n, 0.0);
    xb.assign(m, 0.0), rw.assign(m, 1.0), cw.assign(n, 1.0);
    for (int32_t i = 0; i < m; ++i) basis[i] = i;
  }
  // The slack basis factored, the columns where the caller put them.
  void start() {
    std::fill(xc.begin(), xc.end(), 0.0);
    for (int32_t j = 0; j < p.n; ++j)
      for (const auto &[i, v] : p.cols[j]) xc[i] += v * xx[j];
    for (int32_t i = 0; i < p.m; ++i) xb[i] = xc[i];
    factor();
  }
  void push() {
    psimplex_pushsuperbasic(env.sys, &param, &info, p.m, p.n, p.cc.data(), 1.0, 0.0, p.cx.data(),
                            A, At.a, p.bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(),
                            bux.data(), &prosta, &solsta, skc.data(), skx.data(), xc.data(),
                            xx.data(), y.data(), slc.data(), slx.data(), basis.data(), xb.data(),
                            o, nullptr, nullptr, static_cast<int64_t>(iw1.size()), iw1.data(),
                            static_cast<int64_t>(iw2.size()), iw2.data(),
                            static_cast<int64_t>(dw1.size()), dw1.data(),
                            static_cast<int64_t>(dw2.size()), dw2.data());
  }
};

// Every boxed column strictly inside its box: each takes one step (a bound
// flip or a basis change), none is left between its bounds, the values
// satisfy the rows and the duals belong to the final basis. The loop then
// finishes at the optimum.
TEST(PrimalPush, BoxedStartLeavesNoSuperbasic) {
  for (uint32_t seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(seed);
    const Problem p = psimplextest::randomproblem(15, 40, 3, seed);
    Solver ref(p);
    ref.solve();
    ASSERT_EQ(ref.solsta, SIMPLEX_SOL_OPTIMAL);
    Pusher s(p);
    int32_t candidates = 0;
    for (int32_t j = 0; j < p.n; ++j) {
      if (p.bkx[j] == FX) {
        s.skx[j] = SIMPLEX_SK_FX, s.xx[j] = p.blx[j];
        continue;
      }
      s.xx[j] = p.blx[j] + 0.3 * (p.bux[j] - p.blx[j]);
      ++candidates;
    }
    s.start();
    s.push();
    ASSERT_EQ(s.info.resp, 0);
    EXPECT_EQ(s.iterations(), candidates);
    for (int32_t j = 0; j < p.n; ++j) EXPECT_NE(s.skx[j], SIMPLEX_SK_SB) << j;
    EXPECT_TRUE(s.solsta == SIMPLEX_SOL_UNKNOWN || s.solsta == SIMPLEX_SOL_PFEAS);
    // Rows hold; nonbasic values on their bounds.
    std::vector<double> ax(p.m, 0.0);
    for (int32_t j = 0; j < p.n; ++j) {
      for (const auto &[i, v] : p.cols[j]) ax[i] += v * s.xx[j];
      if (s.skx[j] == SIMPLEX_SK_LO) {
        EXPECT_EQ(s.xx[j], p.blx[j]);
      }
      if (s.skx[j] == SIMPLEX_SK_UP) {
        EXPECT_EQ(s.xx[j], p.bux[j]);
      }
    }
    for (int32_t i = 0; i < p.m; ++i) EXPECT_NEAR(ax[i], s.xc[i], 1e-9);
    // Reduced costs: zero on the basic items.
    for (int32_t t = 0; t < p.m; ++t) {
      const int32_t b = s.basis[t];
      EXPECT_NEAR(b < p.m ? s.slc[b] : s.slx[b - p.m], 0.0, 1e-9);
    }
    s.iterate();
    ASSERT_EQ(s.solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_NEAR(s.objective(), ref.objective(), 1e-9 * (1.0 + std::fabs(ref.objective())));
  }
}

// Through psimplex_run: keys that sit on no bound (hot start from keys) go
// through the crash's flag, the push and the loop.
TEST(PrimalPush, RunFromSuperbasicKeys) {
  const Problem p = psimplextest::randomproblem(30, 80, 3, 21, false);
  Solver ref(p);
  ref.solve();
  ASSERT_TRUE(ref.solsta == SIMPLEX_SOL_OPTIMAL || ref.solsta == SIMPLEX_SOL_DUALCER);
  for (int32_t crash : {0, 100}) {
    SCOPED_TRACE(crash);
    Pusher s(p);
    s.param.hotstart = 4, s.param.crash[1] = crash;
    for (int32_t j = 0; j < p.n; ++j) s.xx[j] = 0.25 * (j % 7) - 0.5;
    std::vector<double> cc = p.cc, cx = p.cx;
    psimplex_run(s.env.sys, nullptr, &s.param, &s.info, 0, p.m, 1.0, 0.0, p.n, nullptr, nullptr,
                 cc.data(), cx.data(), s.A, s.At.a, p.bkc.data(), s.blc.data(), s.buc.data(),
                 s.bkx.data(), s.blx.data(), s.bux.data(), &s.prosta, &s.solsta, s.skc.data(),
                 s.skx.data(), s.xc.data(), s.xx.data(), s.y.data(), s.slc.data(), s.suc.data(),
                 s.slx.data(), s.sux.data(), s.basis.data(), s.xb.data(), s.rw.data(),
                 s.cw.data(), s.o, nullptr, nullptr, 0, nullptr,
                 static_cast<int64_t>(s.iw1.size()), s.iw1.data(),
                 static_cast<int64_t>(s.iw2.size()), s.iw2.data(),
                 static_cast<int64_t>(s.dw1.size()), s.dw1.data(),
                 static_cast<int64_t>(s.dw2.size()), s.dw2.data());
    EXPECT_EQ(s.info.resp, 0);
    ASSERT_EQ(s.solsta, ref.solsta);
    if (ref.solsta == SIMPLEX_SOL_OPTIMAL) {
      EXPECT_NEAR(s.objective(), ref.objective(), 1e-9 * (1.0 + std::fabs(ref.objective())));
      EXPECT_LT(psimplextest::kkt(s), 1e-9);
    }
  }
}

// One free row x0 - x1 = xc; x0 superbasic, nothing blocks it. The push
// writes the ray (x0 at +1 or -1, the row following) and puts the other
// superbasic item with a bound at that bound's status.
TEST(PrimalPush, UnblockedStepIsARay) {
  struct Case {
    int32_t bk0;
    double cost0, x0, want;
  } cases[] = {{LO, -1.0, 1.0, 1.0}, {UP, 1.0, -1.0, -1.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    Problem p;
    p.m = 1, p.n = 3;
    p.cols = {{{0, 1.0}}, {{0, -1.0}}, {{0, 1.0}}};
    p.bkc = {FR}, p.blc = {0}, p.buc = {0};
    p.bkx = {c.bk0, UP, FR}, p.blx = {0, 0, 0}, p.bux = {0, 5, 0};
    p.cx = {c.cost0, 0, 0}, p.cc = {0};
    Pusher s(p);
    s.xx = {c.x0, 3.0, 1e-8};  // x2: free and within tolx of 0, not pushed
    s.start();
    s.push();
    EXPECT_EQ(s.info.resp, 0);
    EXPECT_EQ(s.prosta, SIMPLEX_PRO_DINFEAS);
    ASSERT_EQ(s.solsta, SIMPLEX_SOL_DUALCER);
    EXPECT_EQ(s.skx[0], SIMPLEX_SK_SB);
    EXPECT_EQ(s.xx[0], c.want);
    EXPECT_EQ(s.skx[1], SIMPLEX_SK_UP);
    EXPECT_EQ(s.xx[1], 0.0);
    EXPECT_EQ(s.skx[2], SIMPLEX_SK_SB);
    EXPECT_DOUBLE_EQ(s.xc[0], c.want);  // A x = xc along the ray
    EXPECT_LT(c.cost0 * c.want, 0.0);   // and the objective falls along it
  }
}

}  // namespace primalpushtest
