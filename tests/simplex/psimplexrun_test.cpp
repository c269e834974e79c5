// A whole primal run (initial basis, crash, zero-bounds shortcut, loop) from
// a cold start, from status keys and from a kept basis; the reference is the
// loop started from the slack basis, which is checked against brute force.
#include "simplex/psimplexrun.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "psimplextest.h"
#include "simplex/psimplexinit.h"
#include "simplex/psimplexopt.h"

namespace primalruntest {

using psimplextest::Problem;
using psimplextest::Solver;
using psimplextest::textbook;

constexpr int32_t LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX, FR = SIMPLEX_BK_FR,
                  RA = SIMPLEX_BK_RA;

// The solver's arrays with the caller's keys and values; run() goes through
// psimplex_run.
struct Runner : psimplextest::Entry {
  explicit Runner(const Problem &p) : Entry(p) {}
  void run() {
    std::vector<double> cc = p.cc, cx = p.cx;
    psimplex_run(env.sys, nullptr, &param, &info, 1, p.m, 1.0, 0.0, p.n, nullptr, nullptr,
                 cc.data(), cx.data(), A, At.a, p.bkc.data(), blc.data(), buc.data(), bkx.data(),
                 blx.data(), bux.data(), &prosta, &solsta, skc.data(), skx.data(), xc.data(),
                 xx.data(), y.data(), slc.data(), suc.data(), slx.data(), sux.data(), basis.data(),
                 xb.data(), rw.data(), cw.data(), o, cbhandle, callback, 0, nullptr,
                 static_cast<int64_t>(iw1.size()), iw1.data(), static_cast<int64_t>(iw2.size()),
                 iw2.data(), static_cast<int64_t>(dw1.size()), dw1.data(),
                 static_cast<int64_t>(dw2.size()), dw2.data());
  }
};

double reference(const Problem &p) {
  Solver r(p);
  r.solve();
  EXPECT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
  return r.objective();
}

void expectoptimal(const Runner &r, double ref) {
  EXPECT_EQ(r.info.resp, 0);
  ASSERT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
  EXPECT_NEAR(r.objective(), ref, 1e-9 * (1.0 + std::fabs(ref)));
  EXPECT_LT(psimplextest::kkt(r), 1e-9);
}

std::vector<Problem> fixtures() {
  std::vector<Problem> out{textbook()};
  for (uint32_t seed : {1u, 2u, 3u}) out.push_back(psimplextest::randomproblem(20, 50, 3, seed));
  for (uint32_t seed : {4u, 5u}) out.push_back(psimplextest::randomproblem(40, 120, 4, seed));
  return out;
}

// A cold start with the crash off and at 100 (every basic logical may go),
// whatever keys come in.
TEST(PrimalRun, ColdStartWithAndWithoutCrash) {
  for (const Problem &p : fixtures()) {
    const double ref = reference(p);
    for (int32_t crash : {0, 100}) {
      SCOPED_TRACE("crash " + std::to_string(crash));
      Runner r(p);
      r.param.hotstart = 0;
      r.param.crash[1] = crash;
      for (auto &s : r.skx) s = SIMPLEX_SK_BS;  // ignored by the slack start
      r.run();
      expectoptimal(r, ref);
    }
  }
}

// Status keys rebuilt into a basis list (hotstart 4, 5, 6) from an optimal
// run's keys, from a half-empty key set (artificials fill the gap) and from
// keys that sit on no bound.
TEST(PrimalRun, HotStartFromStatusKeys) {
  const Problem p = psimplextest::randomproblem(30, 80, 3, 7);
  const double ref = reference(p);
  Runner done(p);
  done.param.hotstart = 0;
  done.run();
  expectoptimal(done, ref);
  for (int32_t hot : {4, 5, 6}) {
    SCOPED_TRACE("hotstart " + std::to_string(hot));
    {
      Runner r(p);
      r.param.hotstart = hot;
      r.skc = done.skc, r.skx = done.skx, r.xc = done.xc, r.xx = done.xx;
      r.run();
      expectoptimal(r, ref);
      EXPECT_LE(r.iterations(), 2);
    }
    {
      Runner r(p);
      r.param.hotstart = hot, r.param.loglevel = 1;
      r.skc = done.skc, r.skx = done.skx;
      int32_t dropped = 0;
      for (int32_t j = 0; j < p.n && dropped < 10; ++j)
        if (r.skx[j] == SIMPLEX_SK_BS) r.skx[j] = SIMPLEX_SK_UN, ++dropped;
      ASSERT_GT(dropped, 0);
      r.run();
      expectoptimal(r, ref);
      EXPECT_NE(r.env.log.find("Missing basic variables. Number: " + std::to_string(dropped)),
                std::string::npos);
      EXPECT_NE(r.env.log.find("Number of artificial variables insert: " + std::to_string(dropped)),
                std::string::npos)
          << r.env.log;
    }
  }
}

// Rule A on a factored basis: more BS keys than rows keep the first m, the
// rest become superbasic, clamped and snapped; hotstart 7 keeps a value
// near a bound superbasic.
TEST(PrimalRun, KeptBasisRepairsTheKeys) {
  Problem p;
  p.m = 1, p.n = 3;
  p.cols = {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}};
  p.bkc = {UP}, p.blc = {0}, p.buc = {10};
  p.bkx = {RA, RA, LO}, p.blx = {0, 0, 1}, p.bux = {4, 4, 0};
  p.cx = {-1, -2, 1}, p.cc = {0};
  for (int32_t hot : {1, 7}) {
    SCOPED_TRACE(hot);
    Runner r(p);
    r.param.hotstart = hot;
    r.skc = {SIMPLEX_SK_BS}, r.skx = {SIMPLEX_SK_BS, SIMPLEX_SK_BS, SIMPLEX_SK_SB};
    r.xx = {9.0, 2.0, 1.0 + 1e-12};
    r.basis = {0};
    int32_t ti = 0, tp = 0, push = 0;
    psimplex_initbasis(
        r.env.sys, &r.param, &r.info, 0, 1, 3, p.cc.data(), p.cx.data(), r.A, r.At.a, p.bkc.data(),
        r.blc.data(), r.buc.data(), r.bkx.data(), r.blx.data(), r.bux.data(), &r.prosta, &r.solsta,
        r.skc.data(), r.skx.data(), r.xc.data(), r.xx.data(), r.y.data(), r.slc.data(),
        r.suc.data(), r.slx.data(), r.sux.data(), r.basis.data(), r.xb.data(), &ti, &tp, &push, r.o,
        nullptr, nullptr, static_cast<int64_t>(r.iw1.size()), r.iw1.data(),
        static_cast<int64_t>(r.iw2.size()), r.iw2.data(), static_cast<int64_t>(r.dw1.size()),
        r.dw1.data(), static_cast<int64_t>(r.dw2.size()), r.dw2.data());
    ASSERT_EQ(r.info.resp, 0);
    EXPECT_EQ(r.basis[0], 0);
    EXPECT_EQ(r.info.initbasnum[1], 1);
    EXPECT_EQ(r.skx[0],
              hot == 7 ? SIMPLEX_SK_SB : SIMPLEX_SK_UP);  // 9 clamped to 4
    EXPECT_EQ(r.xx[0], 4.0);
    EXPECT_EQ(r.skx[1], SIMPLEX_SK_SB);
    EXPECT_EQ(r.xx[1], 2.0);
    EXPECT_EQ(r.skx[2], hot == 7 ? SIMPLEX_SK_SB : SIMPLEX_SK_LO);
    EXPECT_EQ(push, 1);  // x1 lies between its bounds
    EXPECT_EQ(ti, 4);
    EXPECT_EQ(tp, 1);
    EXPECT_DOUBLE_EQ(r.xb[0], r.xx[0] + r.xx[1] + r.xx[2]);
  }
}

// The slack start: logicals basic at 0, ranged columns at the bound of
// smaller magnitude (ties to the upper), free ones superbasic at 0, a fixed
// column keeps its bound duals.
TEST(PrimalRun, SlackStart) {
  Problem p;
  p.m = 1, p.n = 5;
  p.cols = {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}};
  p.bkc = {FR}, p.blc = {0}, p.buc = {0};
  p.bkx = {RA, RA, FR, FX, UP}, p.blx = {-1, -2, 0, 3, 0}, p.bux = {5, 2, 0, 3, 7};
  p.cx = {0, 0, 0, 0, 0}, p.cc = {0};
  Runner r(p);
  r.param.hotstart = 0;
  r.slx = {1, 1, 1, 2, 1}, r.sux = {1, 1, 1, 3, 1};
  int32_t ti = 0, tp = 0, push = 0;
  psimplex_initbasis(
      r.env.sys, &r.param, &r.info, 0, 1, 5, p.cc.data(), p.cx.data(), r.A, r.At.a, p.bkc.data(),
      r.blc.data(), r.buc.data(), r.bkx.data(), r.blx.data(), r.bux.data(), &r.prosta, &r.solsta,
      r.skc.data(), r.skx.data(), r.xc.data(), r.xx.data(), r.y.data(), r.slc.data(), r.suc.data(),
      r.slx.data(), r.sux.data(), r.basis.data(), r.xb.data(), &ti, &tp, &push, r.o, nullptr,
      nullptr, static_cast<int64_t>(r.iw1.size()), r.iw1.data(), static_cast<int64_t>(r.iw2.size()),
      r.iw2.data(), static_cast<int64_t>(r.dw1.size()), r.dw1.data(),
      static_cast<int64_t>(r.dw2.size()), r.dw2.data());
  ASSERT_EQ(r.info.resp, 0);
  EXPECT_EQ(r.basis[0], 0);
  EXPECT_EQ(r.skx, (std::vector<int32_t>{SIMPLEX_SK_LO, SIMPLEX_SK_UP, SIMPLEX_SK_SB, SIMPLEX_SK_FX,
                                         SIMPLEX_SK_UP}));
  EXPECT_EQ(r.xx, (std::vector<double>{-1, 2, 0, 3, 7}));
  EXPECT_EQ(r.slx, (std::vector<double>{0, 0, 0, 2, 0}));
  EXPECT_EQ(r.sux, (std::vector<double>{0, 0, 0, 3, 0}));
  EXPECT_EQ(r.xb[0], 11.0);
  EXPECT_EQ(push, 0);  // a free column at 0 needs no push
}

// Every finite bound zero: the zero point is feasible, and a lower
// objective cut above 0 ends the run there with resp 15.
TEST(PrimalRun, ZeroBoundsShortcut) {
  Problem p;
  p.m = 2, p.n = 3;
  p.cols = {{{0, 1.0}, {1, 2.0}}, {{0, -1.0}}, {{1, 1.0}}};
  p.bkc = {LO, FX}, p.blc = {0, 0}, p.buc = {0, 0};
  p.bkx = {LO, UP, FR}, p.blx = {0, 0, 0}, p.bux = {0, 0, 0};
  p.cx = {1, -1, 0}, p.cc = {0, 0};
  {
    Runner r(p);
    r.param.hotstart = 0;
    r.param.lowerobjcutfinite = 1, r.param.lowerobjcut = 0.5;
    r.xx = {3, -2, 1};
    r.run();
    EXPECT_EQ(r.info.resp, SIMPLEX_OBJCUT);
    EXPECT_EQ(r.solsta, SIMPLEX_SOL_PFEAS);
    EXPECT_EQ(r.iterations(), 0);
    for (double v : r.xx) EXPECT_EQ(v, 0.0);
    for (double v : r.xc) EXPECT_EQ(v, 0.0);
    for (double v : r.xb) EXPECT_EQ(v, 0.0);
  }
  {
    Runner r(p);
    r.param.hotstart = 0;
    r.run();
    expectoptimal(r, 0.0);
  }
}

// Solved on entry: nothing is touched.
TEST(PrimalRun, SolvedOnEntryDoesNothing) {
  const Problem p = psimplextest::randomproblem(5, 9, 2, 11);
  for (int32_t st : {SIMPLEX_SOL_OPTIMAL, SIMPLEX_SOL_PRIMCER, SIMPLEX_SOL_DUALCER}) {
    Runner r(p);
    r.param.hotstart = 0;
    r.solsta = st;
    r.xx.assign(p.n, 7.0);
    r.run();
    EXPECT_EQ(r.solsta, st);
    EXPECT_EQ(r.xx, std::vector<double>(p.n, 7.0));
    EXPECT_EQ(r.skx, std::vector<int32_t>(p.n, SIMPLEX_SK_UN));
  }
}

TEST(PrimalRunDeathTest, UnknownHotStartIsFatal) {
  const Problem p = psimplextest::randomproblem(3, 4, 2, 1);
  Runner r(p);
  r.param.hotstart = 2;
  EXPECT_DEATH(r.run(), "Hot start implement: 2");
}

// The entry with and without a phase one (by implied bounds; the
// zero-objective dual is not at hand, so that mode starts cold), on feasible
// and infeasible problems; costs and bounds come back as they went in.
TEST(PrimalOptimize, PhaseOneModesAgree) {
  std::vector<Problem> probs = fixtures();
  Problem infeasible = psimplextest::randomproblem(20, 50, 3, 9);
  infeasible.blc[0] = infeasible.buc[0] = 1e3, infeasible.bkc[0] = FX;
  probs.push_back(infeasible);
  for (size_t t = 0; t < probs.size(); ++t) {
    const Problem &p = probs[t];
    const bool feasible = t + 1 < probs.size();
    const double ref = feasible ? reference(p) : 0.0;
    for (int32_t mode : {0, 1, 3}) {
      SCOPED_TRACE("problem " + std::to_string(t) + " phase one " + std::to_string(mode));
      Runner r(p);
      r.param.hotstart = 0;
      r.param.primalphaseone = mode;
      r.optimize();
      EXPECT_EQ(r.info.resp, 0);
      if (feasible) {
        expectoptimal(r, ref);
      } else {
        EXPECT_EQ(r.solsta, SIMPLEX_SOL_PRIMCER);
      }
      r.expectproblemkept();
      for (int32_t i = 0; i < p.m; ++i) EXPECT_FALSE(r.slc[i] > 0 && r.suc[i] > 0);
      for (int32_t j = 0; j < p.n; ++j) EXPECT_FALSE(r.slx[j] > 0 && r.sux[j] > 0);
    }
  }
}

// Every allocation failing in turn: resp 1, and the bounds and costs are as
// on entry.
TEST(PrimalOptimize, OutOfMemoryKeepsTheProblem) {
  const Problem p = psimplextest::randomproblem(15, 40, 3, 12);
  for (int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    Runner r(p);
    simplextest::allocsweep(
        r.env, SIMPLEX_NOMEM,
        [&] {
          r.info = simplextest::resetinfo(r.env.sys);
          r.param.hotstart = 0;
          r.param.primalphaseone = mode;
          r.optimize();
          return r.info.resp;
        },
        [&] { r.expectproblemkept(); });
  }
}

// The singleton crash: an equality row whose singleton column can take its
// value replaces the logical, and the run still ends at the optimum.
TEST(PrimalRun, SingletonCrashTakesEqualityRows) {
  Problem p;
  p.m = 2, p.n = 3;
  p.cols = {{{0, 2.0}}, {{0, 1.0}, {1, 1.0}}, {{1, -1.0}}};
  p.bkc = {FX, UP}, p.blc = {4, 0}, p.buc = {4, 5};
  p.bkx = {RA, LO, LO}, p.blx = {0, 0, 0}, p.bux = {10, 0, 0};
  p.cx = {1, -1, 0.5}, p.cc = {0, 0};
  const double ref = reference(p);
  Runner r(p);
  r.param.hotstart = 0, r.param.crash[1] = 100, r.param.loglevel = 1;
  r.run();
  expectoptimal(r, ref);
  EXPECT_NE(r.env.log.find("Num. crashed        : 1"), std::string::npos) << r.env.log;
}

// With dupvec on, the columns that can absorb their rows are removed for a
// feasibility start and put back; the optima are those of dupvec 0. The
// second problem removes variable 0 by the decrease test.
TEST(PrimalOptimize, ColumnEliminationStartKeepsTheOptima) {
  Problem absorb;
  absorb.m = 2, absorb.n = 2;
  absorb.cols = {{{0, 1.0}, {1, 1.0}}, {{0, 2.0}, {1, -1.0}}};
  absorb.bkc = {LO, UP}, absorb.blc = {2, 0}, absorb.buc = {0, 1};
  absorb.bkx = {LO, LO}, absorb.blx = {0, 0}, absorb.bux = {0, 0};
  absorb.cx = {1, 1}, absorb.cc = {0, 0};
  Problem decrease;
  decrease.m = 1, decrease.n = 2;
  decrease.cols = {{{0, 1.0}}, {{0, 1.0}}};
  decrease.bkc = {UP}, decrease.blc = {0}, decrease.buc = {2};
  decrease.bkx = {UP, RA}, decrease.blx = {0, 0}, decrease.bux = {5, 1};
  decrease.cx = {-1, -2}, decrease.cc = {0};
  std::vector<Problem> probs{absorb, decrease, textbook()};
  for (const Problem &p : fixtures()) probs.push_back(p);
  for (size_t t = 0; t < probs.size(); ++t) {
    SCOPED_TRACE("problem " + std::to_string(t));
    const double ref = reference(probs[t]);
    Runner r(probs[t]);
    r.param.hotstart = 0;
    r.param.dupvec = 2;
    r.optimize();
    expectoptimal(r, ref);
    r.expectproblemkept();
  }
}

}  // namespace primalruntest
