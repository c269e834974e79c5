#include "simplex/dsimplexsafe.h"

#include <gtest/gtest.h>

#include "lu/ludat.h"
#include "simplex/simplex.h"
#include "simplextest.h"

namespace dsimplexsafe_test {

using simplextest::Env;

struct Want {
  int32_t refresh, refactor, redo;
};
void expect(const dsimplex_action &a, const Want &w, const char *what, int32_t line) {
  EXPECT_EQ(a.refresh, w.refresh) << what << " case line " << line;
  EXPECT_EQ(a.refactor, w.refactor) << what << " case line " << line;
  EXPECT_EQ(a.redo, w.redo) << what << " case line " << line;
}

// The leaving value: a large error refreshes when enough passes went by,
// else refactors and redoes when the factor has enough updates; small
// errors wait longer; tiny ones and small values are let be.
TEST(DualSafeguards, LeavingValue) {
  struct Case {
    double rrow, xb;
    int32_t p, u, due;
    Want want;
    int32_t line;
  };
  const Case cases[] = {
      {1.0, 2.0, 5, 12, 0, {0, 1, 1}, __LINE__},     // error 0.5 right after a refresh
      {1.0, 2.0, 5, 5, 0, {0, 0, 0}, __LINE__},      // too few updates to blame the factor
      {1.0, 2.0, 11, 12, 0, {1, 0, 0}, __LINE__},    // a refresh is enough
      {1.0, 1.02, 15, 16, 0, {0, 1, 0}, __LINE__},   // class -2: no redo
      {1.0, 1.0 + 4e-5, 70, 31, 0, {0, 1, 0}, __LINE__},
      {1.0, 1.0 + 4e-5, 71, 31, 0, {1, 0, 0}, __LINE__},
      {1.0, 1.0 + 4e-7, 100, 500, 0, {0, 0, 0}, __LINE__},  // never refactored for this
      {1.0, 1.0 + 4e-7, 101, 0, 0, {1, 0, 0}, __LINE__},
      {1.0, 1.0 + 4e-9, 5000, 5000, 0, {0, 0, 0}, __LINE__},
      {0.005, 2.0, 50, 50, 0, {0, 0, 0}, __LINE__},  // value too small to judge
      {1.0, 2.0, 50, 50, 1, {0, 0, 0}, __LINE__},    // refactorization due already
  };
  for (const Case &c : cases)
    expect(dsimplex_checkleavingvalue(c.rrow, c.xb, c.p, c.u, c.due), c.want, "leaving", c.line);
}

TEST(DualSafeguards, PivotElement) {
  struct Case {
    double acol, arow;
    int32_t u, due;
    Want want;
    int32_t line;
  };
  const Case cases[] = {
      {0.0, 1.0, 0, 1, {0, 1, 1}, __LINE__},  // a zero pivot from the column: redo
      {0.005, 1.0, 99, 0, {0, 0, 0}, __LINE__},
      {1.0, 1.5, 11, 0, {0, 1, 0}, __LINE__},
      {1.0, 1.5, 10, 0, {0, 0, 0}, __LINE__},
      {1.0, 1.0 + 3e-4, 21, 0, {0, 1, 0}, __LINE__},
      {1.0, 1.0 + 3e-5, 40, 0, {0, 0, 0}, __LINE__},
      {1.0, 1.0 + 3e-5, 41, 0, {0, 1, 0}, __LINE__},
      {1.0, 1.0 + 3e-6, 61, 0, {0, 1, 0}, __LINE__},
      {1.0, 1.0 + 3e-8, 9999, 0, {0, 0, 0}, __LINE__},
      {1.0, 1.5, 99, 1, {0, 0, 0}, __LINE__},
  };
  for (const Case &c : cases)
    expect(dsimplex_checkpivot(c.acol, c.arow, c.u, c.due), c.want, "pivot", c.line);
}

// The leaving row must still lie outside its bound by the recomputed
// value, or the two values must agree to 10 %.
TEST(DualSafeguards, ConfirmRow) {
  struct Case {
    int32_t solsta, low;
    double l, u, x, rrow;
    int32_t forced;
    bool want;
  };
  const double tp = 1e-6, tp1 = 1e-3;
  const Case cases[] = {
      {3, 1, 0.0, 1.0, -1.0, -0.5, 0, true},     // still below
      {3, 1, 0.0, 1.0, -1e-5, -5e-8, 0, false},  // tau = 1e-7: not below enough, 99% apart
      {3, 1, 0.0, 1.0, -1e-5, -1.05e-5, 0, true},  // agrees with x
      {3, 0, 0.0, 1.0, 2.0, 1.0, 0, false},
      {3, 0, 0.0, 1.0, 2.0, 1.5, 0, true},
      {3, 0, 0.0, 1.0, 2.0, 0.0, 1, true},  // remembered by the redo rule
      {0, 1, 5.0, 9.0, -1.0, -2e-3, 0, true},
      {0, 0, 5.0, 9.0, 1.0, 5e-4, 0, false},
      {0, 0, 5.0, 9.0, 0.0, 0.0, 0, true},  // both zero
  };
  for (const Case &c : cases)
    EXPECT_EQ(dsimplex_confirmrow(c.solsta, c.low, c.l, c.u, c.x, c.rrow, tp, tp1, c.forced),
              c.want)
        << c.solsta << " " << c.low << " " << c.x << " " << c.rrow;
}

// An unconfirmed row right after a refresh at the same iteration count is
// the factor's fault: refactor and redo with a higher LU threshold and a
// wider phase-one tolerance, which at its cap of 10 counts a bad event.
TEST(DualSafeguards, UnconfirmedRow) {
  Env env;
  lu *o = nullptr;
  ASSERT_EQ(ludat_create(env.sys, 3, 3, &o), 0);
  ludat_settol(o, LU_TOL_RELPIV, 0.01);
  double tolp1 = 1e-4;
  int32_t bad = 7;
  expect(dsimplex_unconfirmed(0, o, &tolp1, &bad), {1, 0, 0}, "stale", __LINE__);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(tolp1, 1e-4);
  EXPECT_EQ(ludat_gettol(o, LU_TOL_RELPIV), 0.01);
  expect(dsimplex_unconfirmed(1, o, &tolp1, &bad), {1, 1, 1}, "fresh", __LINE__);
  EXPECT_EQ(bad, 0);
  EXPECT_DOUBLE_EQ(tolp1, 1e-3);
  EXPECT_DOUBLE_EQ(ludat_gettol(o, LU_TOL_RELPIV), 0.015);
  tolp1 = 2.0;
  dsimplex_unconfirmed(1, o, &tolp1, &bad);
  EXPECT_EQ(tolp1, 10.0);
  EXPECT_EQ(bad, 1);
  ludat_free(&o);
}

// Ten passes in a row without a pivot count a bad event and remember the
// row's variable, which nine more such passes then let through; a pivot
// restarts the count.
TEST(DualSafeguards, RedoRule) {
  dsimplex_redo rd{0, -1};
  for (int32_t t = 0; t < 9; ++t) EXPECT_EQ(dsimplex_redoend(&rd, 0, 4), 0);
  EXPECT_EQ(dsimplex_redoend(&rd, 1, 4), 0);
  EXPECT_EQ(rd.count, 0);
  for (int32_t t = 0; t < 9; ++t) EXPECT_EQ(dsimplex_redoend(&rd, 0, 4), 0);
  EXPECT_FALSE(dsimplex_redoforced(&rd, 4));
  EXPECT_EQ(dsimplex_redoend(&rd, 0, 4), 1);
  EXPECT_EQ(rd.var, 4);
  for (int32_t t = 0; t < 8; ++t) dsimplex_redoend(&rd, 0, 4);
  EXPECT_FALSE(dsimplex_redoforced(&rd, 4));
  dsimplex_redoend(&rd, 0, 4);
  EXPECT_TRUE(dsimplex_redoforced(&rd, 4));
  EXPECT_FALSE(dsimplex_redoforced(&rd, 5));
}

TEST(DualSafeguards, RemovedFromBasis) {
  struct Case {
    int32_t bk;
    double d;
    int32_t sk;
    double x;
  };
  const Case cases[] = {{SIMPLEX_BK_FR, 0.0, SIMPLEX_SK_SB, 0.0},
                        {SIMPLEX_BK_LO, -5.0, SIMPLEX_SK_LO, 1.0},
                        {SIMPLEX_BK_UP, 5.0, SIMPLEX_SK_UP, 3.0},
                        {SIMPLEX_BK_FX, 0.0, SIMPLEX_SK_FX, 1.0},
                        {SIMPLEX_BK_RA, -1e-7, SIMPLEX_SK_LO, 1.0},
                        {SIMPLEX_BK_RA, -1e-3, SIMPLEX_SK_UP, 3.0}};
  for (const Case &c : cases) {
    int32_t sk = -1;
    double x = 7.0;
    dsimplex_removedstatus(c.bk, 1.0, 3.0, c.d, 1e-6, &sk, &x);
    EXPECT_EQ(sk, c.sk) << c.bk;
    EXPECT_EQ(x, c.x) << c.bk;
  }
}

// The monitor records at its first pass; an objective 20 % worse at a
// dual-feasible point is a setback; more than maxsetbacks of them end the
// run with both statuses unknown.
TEST(DualSafeguards, BadEvents) {
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  info.curkind = 2;
  param.maxsetbacks[2] = 3;
  param.loglevel = 1;
  simplex_progress rec{};
  int32_t first = 1, prosta = 3, solsta = 3;
  EXPECT_EQ(dsimplex_monitor(env.sys, &info, &rec, &first, 0.0, 10.0), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(dsimplex_monitor(env.sys, &info, &rec, &first, 0.0, 11.0), 1);
  for (int32_t event = 1; event <= 4; ++event) {
    const double obj = 11.0 * std::pow(0.8, event);
    EXPECT_EQ(dsimplex_monitor(env.sys, &info, &rec, &first, 0.0, obj), -1) << event;
    EXPECT_EQ(info.kindcount[2].setbacks, event);
    EXPECT_EQ(dsimplex_badeventlimit(env.sys, &param, &info, &rec, &prosta, &solsta), event > 3);
  }
  EXPECT_EQ(info.resp, SIMPLEX_SETBACKS);
  EXPECT_EQ(prosta, 0);
  EXPECT_EQ(solsta, 0);
  EXPECT_NE(env.log.find("Too many (4) bad events\n"), std::string::npos);
}

TEST(DualSafeguards, RaiseRelativePivotThreshold) {
  Env env;
  lu *o = nullptr;
  ASSERT_EQ(ludat_create(env.sys, 2, 2, &o), 0);
  ludat_settol(o, LU_TOL_RELPIV, 0.04);
  dsimplex_raiserelpiv(o);
  EXPECT_DOUBLE_EQ(ludat_gettol(o, LU_TOL_RELPIV), 0.06);
  dsimplex_raiserelpiv(o);
  dsimplex_raiserelpiv(o);
  EXPECT_EQ(ludat_gettol(o, LU_TOL_RELPIV), 0.1);
  ludat_free(&o);
}

}  // namespace dsimplexsafe_test
