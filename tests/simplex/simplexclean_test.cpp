// The clean-up pass's smaller routines: the entry breakpoints and the one-row
// dual step, the event forwarders, the run workspace sizes and the primal
// ratio test's ties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "simplextest.h"

#include "simplex/dsimplexstart.h"
#include "simplex/psimplexcheck.h"
#include "simplex/simplexclean.h"

namespace simplexclean {

// The case labels below show how the bound keys read: LO has no upper bound, UP has no lower one,
// FR has neither and RA has both. The short names keep the tables to one line per case.
constexpr int32_t LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX, FR = SIMPLEX_BK_FR,
                  RA = SIMPLEX_BK_RA;
constexpr int32_t BS = SIMPLEX_SK_BS, SB = SIMPLEX_SK_SB, SL = SIMPLEX_SK_LO, SU = SIMPLEX_SK_UP,
                  SF = SIMPLEX_SK_FX, SN = SIMPLEX_SK_UN;

// lb 2, ub 5, |dv| 1, |g| 2: ratios are 0.5, lb*g is +-4 and ub*g +-10.
struct BreakCase {
  const char *name;
  int32_t bk, sk;
  double dv, f;  // e is +1, so g = -f
  // Expected outputs: q is the bound term, r the signed rate and p the breakpoint, where -1 means
  // that none was found.
  double q, r, p;
};

// The groups A to D follow the signs of g and dv. In B and C the value dv + t*g moves towards zero
// and reaches it at t = 0.5; for B that is -1 + 0.5 * 2 = 0. In A it moves away, so p stays -1. In
// D it also moves away, but a missing upper bound gives p = 0, which blocks the move.
TEST(CleanBreakpoint, CaseTable) {
  const BreakCase cases[] = {
      // A: g > 0, dv >= 0
      {"A no lower UP", UP, BS, 1, -2, 10, 2, -1},
      {"A no lower FR", FR, SL, 1, -2, 0, 2, -1},
      {"A BAS", LO, BS, 1, -2, 4, 0, -1},
      {"A SUPBAS", LO, SB, 1, -2, 4, 2, -1},
      {"A LOW", RA, SL, 1, -2, 4, 0, -1},
      {"A UPR", RA, SU, 1, -2, 10, 2, -1},
      {"A FIX adds nothing", LO, SF, 1, -2, 0, 0, -1},
      {"A zero dv", LO, SU, 0, -2, 10, 2, -1},
      // B: g > 0, dv < 0
      {"B no upper LO", LO, SL, -1, -2, 4, -2, 0.5},
      {"B no upper FR", FR, BS, -1, -2, 0, -2, 0.5},
      {"B BAS", UP, BS, -1, -2, 10, 0, 0.5},
      {"B SUPBAS", UP, SB, -1, -2, 10, -2, 0.5},
      {"B LOW", RA, SL, -1, -2, 4, 2, 0.5},
      {"B UPR", UP, SU, -1, -2, 10, 0, 0.5},
      {"B unknown key adds nothing", UP, SN, -1, -2, 0, 0, -1},
      // C: g < 0, dv > 0
      {"C no lower UP", UP, SU, 1, 2, -10, -2, 0.5},
      {"C no lower FR", FR, BS, 1, 2, 0, -2, 0.5},
      {"C BAS", LO, BS, 1, 2, -4, 0, 0.5},
      {"C SUPBAS", LO, SB, 1, 2, -4, -2, 0.5},
      {"C LOW", LO, SL, 1, 2, -4, 0, 0.5},
      {"C UPR", RA, SU, 1, 2, -10, -2, 0.5},
      // D: g < 0, dv <= 0
      {"D no upper LO blocks", LO, SL, -1, 2, -4, 2, 0},
      {"D no upper FR blocks", FR, SB, -1, 2, 0, 2, 0},
      {"D BAS", UP, BS, -1, 2, -10, 0, -1},
      {"D SUPBAS", UP, SB, -1, 2, -10, 2, -1},
      {"D LOW", RA, SL, -1, 2, -4, 2, -1},
      {"D UPR", UP, SU, -1, 2, -10, 0, -1},
      {"D zero dv", UP, SU, 0, 2, -10, 0, -1},
      // no rate
      {"g zero", FR, BS, -1, 0, 0, 0, -1},
      {"g NaN", FR, BS, -1, std::numeric_limits<double>::quiet_NaN(), 0, 0, -1},
  };
  for (const BreakCase &c : cases) {
    // The routine updates these in place, so they start as for an empty row: no breakpoint yet and
    // zero sums. "B LOW" then gives Q = lb*g = 2 * 2 = 4.
    double P = -1, Q = 0, R = 0;
    simplex_cleanbreakpoint(c.bk, c.sk, &P, &Q, &R, 2.0, 5.0, c.dv, 1.0, c.f);
    EXPECT_EQ(Q, c.q) << c.name;
    EXPECT_EQ(R, c.r) << c.name;
    EXPECT_EQ(P, c.p) << c.name;
  }
}

TEST(CleanBreakpoint, FirstBreakpointKeepsTheSmallest) {
  double P = 0.2, Q = 0, R = 0;
  simplex_cleanbreakpoint(UP, BS, &P, &Q, &R, 0, 0, -1.0, 1.0, -2.0);  // ratio 0.5
  EXPECT_EQ(P, 0.2);
  // A NaN counts as no breakpoint yet, as -1 does, and is replaced by the first ratio found.
  P = std::numeric_limits<double>::quiet_NaN();
  simplex_cleanbreakpoint(UP, BS, &P, &Q, &R, 0, 0, -1.0, 1.0, -2.0);
  EXPECT_EQ(P, 0.5);
  P = 0.0;  // a blocked move stays blocked
  simplex_cleanbreakpoint(UP, BS, &P, &Q, &R, 0, 0, -1.0, 1.0, -2.0);
  EXPECT_EQ(P, 0.0);
}

// A row i of a small problem: one slack and the variables listed.
struct Row {
  // Fixture for simplex_cleanrowstep. The slack starts free and basic, in both its current key
  // (skc) and its saved key (sskc), and tests change single entries before calling run. env is
  // declared first because At is built from it, so it is also destroyed last.
  simplextest::Env env;
  simplextest::Matrix At;
  std::vector<int32_t> bkc{FR}, skc{BS}, sskc{BS};
  std::vector<double> blc{0.0}, buc{0.0}, slc{0.0};
  std::vector<int32_t> bkx, skx, sskx;
  std::vector<double> blx, bux, slx;
  int32_t result = 0;
  // 99 is a marker that none of the tests expects as a computed result, so an output still holding
  // it was not written.
  double step = 99, q = 99, r = 99;
  // vars: (a, bk, sk, lb, ub, d)
  struct Var {
    double a;
    int32_t bk, sk;
    double lb, ub, d;
  };
  // Stores the row as the single column of At, with entry j indexed by variable j. The current and
  // saved keys of a variable start out equal.
  explicit Row(const std::vector<Var> &vars) {
    simplextest::Column row;
    for (size_t j = 0; j < vars.size(); ++j) {
      row.push_back({static_cast<int32_t>(j), vars[j].a});
      bkx.push_back(vars[j].bk), skx.push_back(vars[j].sk), sskx.push_back(vars[j].sk);
      blx.push_back(vars[j].lb), bux.push_back(vars[j].ub), slx.push_back(vars[j].d);
    }
    // The dimension is kept at 1 or more, so a row without variables still gives a matrix with a
    // nonzero dimension.
    At = simplextest::Matrix(env, std::max<int32_t>(1, static_cast<int32_t>(vars.size())), {row});
  }
  // The state affects how a row without a breakpoint ends: the tests below get a ray with 3 and 5,
  // and a fatal stop with 0.
  void run(int32_t state = 3) {
    simplex_cleanrowstep(1e-6, env.sys, state, At, bkc.data(), blc.data(), buc.data(),
                         bkx.data(), blx.data(), bux.data(), skc.data(), skx.data(), sskc.data(),
                         sskx.data(), slc.data(), slx.data(), 0, &result, &step, &q, &r);
  }
};

// Moving down by 0.5 brings the slack's value from 0.5 to zero. The free slack has no bound to add
// to q, and r is -1, the same pattern as "C no lower FR" above with |g| = 1.
TEST(CleanRowStep, FreeSlackAloneFallsToZero) {
  Row t({});
  t.slc[0] = 0.5;
  t.run();
  EXPECT_EQ(t.result, SIMPLEX_ROWSTEP_DOWN);
  EXPECT_EQ(t.step, 0.5);
  EXPECT_EQ(t.q, 0.0);
  EXPECT_EQ(t.r, -1.0);
}

TEST(CleanRowStep, SlackBreakpointFirstGivesExactStep) {
  // Slack UP at 0 with v = -0.3; a variable's own breakpoint comes later (2).
  Row t({{1.0, LO, SL, 0.0, 0.0, 2.0}});
  // The variable's value 2 with coefficient 1 reaches zero at step 2, so the slack's 0.3 comes
  // first.
  t.bkc[0] = UP;
  t.slc[0] = -0.3;
  t.run();
  EXPECT_EQ(t.result, SIMPLEX_ROWSTEP_UP);
  EXPECT_EQ(t.step, 0.3);
  // The step must cancel the slack's value exactly, so that adding it leaves a true zero and not a
  // rounding remainder.
  EXPECT_EQ(t.slc[0] + t.step, 0.0);
}

TEST(CleanRowStep, SuperbasicZeroBlocksTheMove) {
  // The second variable is free and superbasic with value 0, so a move in either direction takes
  // it off zero at once. The slack still decides the direction reported, but the step is 0.
  Row t({{1.0, LO, SL, 0.0, 0.0, 2.0}, {-1.0, FR, SB, 0.0, 0.0, 0.0}});
  t.slc[0] = 0.5;
  t.run();
  EXPECT_EQ(t.result, SIMPLEX_ROWSTEP_DOWN);
  EXPECT_EQ(t.step, 0.0);
  // the same through the slack's own saved key
  Row s({});
  // Only the saved key changes here; skc stays basic. A step of 0 instead of 1e-9 shows that the
  // saved key is the one consulted.
  s.sskc[0] = SB;
  s.slc[0] = 1e-9;
  s.run();
  EXPECT_EQ(s.result, SIMPLEX_ROWSTEP_DOWN);
  EXPECT_EQ(s.step, 0.0);
}

// From 1.0 upwards the slack's value never returns to zero, so there is no breakpoint to report.
// The caller must look at result before reading step, q or r, since a ray leaves them unset.
TEST(CleanRowStep, UnboundedDirectionLeavesOutputsAlone) {
  Row t({});
  t.bkc[0] = LO;
  t.blc[0] = -3.0;
  t.slc[0] = 1.0;
  t.run(3);
  EXPECT_EQ(t.result, SIMPLEX_ROWSTEP_UNBDUP);
  EXPECT_EQ(t.step, 99);
  EXPECT_EQ(t.q, 99);
  EXPECT_EQ(t.r, 99);
  // with the opposite sign direction -1 is the ray
  Row s({});
  s.bkc[0] = UP;
  s.buc[0] = 3.0;
  s.slc[0] = -1.0;
  s.run(5);
  EXPECT_EQ(s.result, SIMPLEX_ROWSTEP_UNBDDOWN);
}

// Both the slack and the variable have nonzero values, but their fixed status keeps them out of
// the search. Unlike the ray above, this outcome does write step, as -1.
TEST(CleanRowStep, FixedEntriesContributeNothing) {
  Row t({{1.0, FX, SF, 1.0, 1.0, 3.0}});
  t.skc[0] = SF;
  t.slc[0] = 0.5;
  t.run(3);
  EXPECT_EQ(t.result, SIMPLEX_ROWSTEP_NONE);
  EXPECT_EQ(t.step, -1.0);
}

// EXPECT_DEATH runs the call in a child process and matches the message on its error output. The
// DeathTest suffix makes googletest run this suite before the others.
TEST(CleanRowStepDeathTest, NoBreakpointWithWrongSignsIsAnInternalError) {
  Row t({});
  t.skc[0] = SF;
  t.slc[0] = 0.5;
  EXPECT_DEATH(t.run(0), "Setup error");
}

// Records what a callback was given. The key starts at -1 so that a callback that never ran can be
// recognised.
struct Seen {
  int32_t calls = 0, key = -1;
  simplex_info *info = nullptr;
  sysenv *sys = nullptr;
};
// The answer 7 is nonzero, so a passed-on answer differs from the 0 that simplex_presolvelog gives
// without a callback.
int32_t seencb(sysenv *sys, void *handle, int32_t key, simplex_info *info) {
  auto *s = static_cast<Seen *>(handle);
  ++s->calls;
  s->key = key;
  s->info = info;
  s->sys = sys;
  return 7;
}

TEST(CleanLog, ReKeysEventsAndReturnsTheAnswer) {
  simplextest::Env env;
  simplex_info info{};
  // The new keys fill 51 to 64 once each, but not by a constant shift: 39 gives 53 while 40 gives
  // 57. Events 6 apart stay 6 apart, as 40 and 46 give 57 and 63.
  const int32_t table[][2] = {{39, 53}, {40, 57}, {41, 58}, {42, 54}, {43, 55},
                              {44, 56}, {45, 59}, {46, 63}, {47, 64}, {48, 60},
                              {49, 61}, {50, 62}, {81, 51}, {84, 52}};
  for (const auto &kv : table) {
    Seen s;
    simplex_cleanlogrec rec{&s, seencb};
    EXPECT_EQ(simplex_cleanlog(env.sys, &rec, kv[0], &info), 7) << kv[0];
    EXPECT_EQ(s.key, kv[1]) << kv[0];
    EXPECT_EQ(s.info, &info);
    EXPECT_EQ(s.sys, env.sys);
  }
  // Keys just outside the accepted ones are refused before the callback runs. 51 and 52 are
  // themselves new keys, so an event that was re-keyed to one of them cannot go through a second
  // time.
  for (int32_t key : {0, 38, 51, 52, 82, 83, 85}) {
    Seen s;
    simplex_cleanlogrec rec{&s, seencb};
    EXPECT_EQ(simplex_cleanlog(env.sys, &rec, key, &info), SIMPLEX_CLEANLOG_BADKEY) << key;
    EXPECT_EQ(s.calls, 0) << key;
  }
}

TEST(PresolveLog, ForwardsUnchangedOrAnswersZero) {
  simplextest::Env env;
  simplex_info info{};
  Seen s;
  // With no callback the answer is 0 and the handle is not used.
  simplex_presolvelogrec none{&s, nullptr, env.sys, &info};
  EXPECT_EQ(simplex_presolvelog(&none, 5, nullptr), 0);
  EXPECT_EQ(s.calls, 0);
  simplex_presolvelogrec rec{&s, seencb, env.sys, &info};
  // Key 82 is refused by simplex_cleanlog but passes here, since this forwarder does not translate
  // keys.
  EXPECT_EQ(simplex_presolvelog(&rec, 82, nullptr), 7);
  EXPECT_EQ(s.key, 82);
  EXPECT_EQ(s.info, &info);
  EXPECT_EQ(s.sys, env.sys);
}

// Each size is the larger of the two variants' demands, in the order the
// simplex codes take them, raised to the floors 2m + n, m + n, m + n, 0.
TEST(SimplexWorksize, LargerOfBothVariantsWithFloors) {
  simplextest::Env env;
  // The shapes cover an empty problem, many rows with one column and the reverse, so either
  // dimension can dominate. For 10 x 20 the floors are 40, 30, 30 and 0.
  for (const auto &[m, n] : {std::pair{0, 0}, std::pair{10, 20}, std::pair{50, 1}, std::pair{1, 300}}) {
    int64_t p[4], d[4];
    psimplex_worksize(m, n, &p[0], &p[1], &p[2], &p[3]);
    dsimplex_worksize(m, n, &d[0], &d[1], &d[2], &d[3]);
    const int64_t floor[4] = {2 * m + n, m + n, m + n, 0};
    int32_t w[4] = {-1, -1, -1, -1};
    simplex_worksize(env.sys, nullptr, m, n, &w[0], &w[1], &w[2], &w[3]);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(w[k], std::max({p[k], d[k], floor[k]})) << m << "x" << n << " #" << k;
  }
}

TEST(SimplexWorksizeDeathTest, SizesBeyondInt32Stop) {
  simplextest::Env env;
  int32_t w[4];
  // The floors alone reach only 300000000, which fits in an int32_t. The stop therefore comes from
  // a variant's larger 64-bit demand, which must not be cut down silently.
  EXPECT_DEATH(simplex_worksize(env.sys, nullptr, 100000000, 100000000, &w[0], &w[1], &w[2], &w[3]),
               "integer64 to integer32 conversion");
}

// Two basic logicals (bound keys set per test) and variable 0 entering.
struct Prt {
  // Fixture for the ratio test. Basis entries 0 and 1 are below m, so they are the logicals, with
  // values xb and bound 0. A step t changes basic value k to xb[k] - t * alpha[k].
  simplextest::Env env;
  int32_t m = 2;
  std::vector<int32_t> bkc{LO, LO}, bkx{FR}, basis{0, 1}, pos{0, 1}, iw;
  std::vector<double> blc{0, 0}, buc{0, 0}, blx{0}, bux{0}, xc{0, 0}, xx{0}, xb{0, 0},
      alpha{0, 0}, dw;
  int32_t leave = -1, kind = -1;
  double step = 99;
  // These lengths must agree with the two workspace sizes of 2 passed in run.
  Prt() : iw(2), dw(2) {}
  // dir is the direction of the entering variable, eps the smallest pivot size to exceed, and
  // count the number of leading entries of pos and alpha to look at.
  void run(int32_t dir, double eps = 1e-9, int32_t count = 2) {
    simplex_primalratiotest(env.sys, m, bkc.data(), blc.data(), buc.data(), bkx.data(), 0.0, 0.0,
                            eps, blx.data(), bux.data(), nullptr, nullptr, xc.data(), xx.data(),
                            basis.data(), xb.data(), m, count, pos.data(), alpha.data(), dir,
                            &leave, &step, &kind, 2, iw.data(), 2, dw.data());
  }
};

// Basic value 0 reaches its bound at 1.0 / 1.0 = 1, the same step at which the entering variable
// reaches its own bound. The entering bound wins, so the basis stays as it is, and leave is m = 2
// because no position leaves.
TEST(CleanPrimalRatio, EnteringBoundWinsATie) {
  Prt t;
  t.bkx[0] = UP;
  t.bux[0] = 1.0;
  t.alpha = {1.0, 0.0};
  t.xb = {1.0, 0.0};
  t.run(1);
  EXPECT_EQ(t.kind, SIMPLEX_PRT_ENTERUPPER);
  EXPECT_EQ(t.step, 1.0);
  EXPECT_EQ(t.leave, 2);
  Prt s;  // decreasing to its lower bound
  s.bkx[0] = LO;
  s.blx[0] = -1.0;
  s.alpha = {-1.0, 0.0};
  s.xb = {1.0, 0.0};
  s.run(-1);
  EXPECT_EQ(s.kind, SIMPLEX_PRT_ENTERLOWER);
  // The step carries the sign of the direction, so moving down gives -1 and not 1.
  EXPECT_EQ(s.step, -1.0);
}

// Both ratios are 0.5 / 1.0 with equal pivots, so nothing but the order of the list separates
// them, and the first position is taken.
TEST(CleanPrimalRatio, EqualPivotsLeaveInRecordingOrder) {
  Prt t;
  t.alpha = {1.0, 1.0};
  t.xb = {0.5, 0.5};
  t.run(1);
  EXPECT_EQ(t.kind, SIMPLEX_PRT_LEAVELOWER);
  EXPECT_EQ(t.leave, 0);
  EXPECT_EQ(t.step, 0.5);
  Prt s;  // the same leaving at the upper bound with a negative direction
  s.bkc = {UP, UP};
  s.alpha = {1.0, 1.0};
  s.xb = {-0.5, -0.5};
  s.run(-1);
  EXPECT_EQ(s.kind, SIMPLEX_PRT_LEAVEUPPER);
  EXPECT_EQ(s.leave, 0);
  EXPECT_EQ(s.step, -0.5);
}

TEST(CleanPrimalRatio, PivotAtToleranceAndPointsBeyondBounds) {
  Prt t;  // |alpha| == eps is no candidate
  // If the first pivot were accepted, its ratio 0 / 1e-9 would give a step of 0. Passing over it
  // leaves 1.0 / 0.5 = 2 from position 1.
  t.alpha = {1e-9, 0.5};
  t.xb = {0.0, 1.0};
  t.run(1);
  EXPECT_EQ(t.leave, 1);
  EXPECT_EQ(t.step, 2.0);
  Prt s;  // already beyond its bound: negative ratio, step 0
  // The ratio is -0.1 / 1.0, below the other one of 2, so position 0 still leaves. Raising the
  // step to 0 keeps the entering variable from moving backwards.
  s.alpha = {1.0, 0.5};
  s.xb = {-0.1, 1.0};
  s.run(1);
  EXPECT_EQ(s.leave, 0);
  EXPECT_EQ(s.step, 0.0);
  Prt u;  // nothing listed and no bound: unbounded
  // Here the outputs are written even without a limit: step becomes 0 and leave becomes m, so kind
  // is what tells this from a blocked move.
  u.run(1, 1e-9, 0);
  EXPECT_EQ(u.kind, SIMPLEX_PRT_UNBOUNDED);
  EXPECT_EQ(u.step, 0.0);
  EXPECT_EQ(u.leave, 2);
}

}  // namespace simplexclean
