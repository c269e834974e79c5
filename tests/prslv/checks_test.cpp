// The consistency checks recompute the bookkeeping of the working problem
// and end the process with a precise message where it disagrees.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cpub/spmat.h"
#include "presolve/env.h"
#include "presolve/working.h"
#include "prslv/prslv.h"

namespace checks_test {

using prtest::kInf;

// Row 0: x0 + 2 x1 + x2 >= 1; row 1: x1 - x2 <= 3; x2 fixed.
prtest::Lp checklp() {
  prtest::Lp lp(2, 3);
  lp.at(0, 0) = 1, lp.at(0, 1) = 2, lp.at(0, 2) = 1, lp.at(1, 1) = 1, lp.at(1, 2) = -1;
  lp.row(0, 1, kInf), lp.row(1, -kInf, 3);
  lp.col(0, 0, 4), lp.col(1, -kInf, 5), lp.col(2, 2, 2);
  return lp;
}

struct Fixture {
  explicit Fixture(prtest::Env &env) : w(env, checklp()) {
    spmat_transpose(w.acol, nullptr, 0, 0, &acolt);
  }
  ~Fixture() { spmat_free(&acolt); }
  prtest::Working w;
  spmat *acolt = nullptr;
};

TEST(PrslvChecks, CountsOfRowsAndColumns) {
  prtest::Env env;
  Fixture f(env);
  prslv_ctx *ctx = f.w.ctx;
  f.w.work.varnz[2] = 0;  // a fixed variable counts no entries
  // The working problem as built is consistent.
  prslv_checkconnz("here", 1, ctx, f.acolt, f.w.work.connz);
  prslv_checkvarnz("here", 1, ctx, f.w.work.varnz);
  f.w.work.connz[0] = 3;
  EXPECT_DEATH(prslv_checkconnz("here", 1, ctx, f.acolt, f.w.work.connz),
               "FX: \\[2\\].*connz error. i: 0 Counted nz: 2 connz\\[i\\]: 3 nzi: 3");
  // A column listed twice is reported before any count.
  f.acolt->sub[f.acolt->ptrb[0] + 1] = 0;
  EXPECT_DEATH(prslv_checkconnz("here", 1, ctx, f.acolt, f.w.work.connz),
               "dupclate elemt in row 0 at 0");
  f.w.work.varnz[1] = 5;
  EXPECT_DEATH(prslv_checkvarnz("here", 1, ctx, f.w.work.varnz),
               "varnz error in column. varnz\\[1\\]: 5  Actual count: 2 nzj: 2");
  f.w.work.varnz[1] = 2;
  f.w.work.varnz[2] = 1;
  EXPECT_DEATH(prslv_checkvarnz("here", 1, ctx, f.w.work.varnz), "Fixed variable: varnz\\[2\\]: 1");
}

TEST(PrslvChecks, EntriesOfA) {
  prtest::Env env;
  Fixture f(env);
  prslv_checkaij("site.cpp", 7, f.w.ctx, &f.w.param);
  for (double bad : {1e-13, double(NAN), double(INFINITY)}) {
    f.w.acol->val[f.w.acol->ptrb[1]] = bad;
    EXPECT_DEATH(prslv_checkaij("site.cpp", 7, f.w.ctx, &f.w.param), "site.cpp\\(7\\): a\\[0,1\\]:");
  }
  // A fixed column is not looked at.
  f.w.acol->val[f.w.acol->ptrb[1]] = 2;
  f.w.acol->val[f.w.acol->ptrb[2]] = NAN;
  prslv_checkaij("site.cpp", 7, f.w.ctx, &f.w.param);
}

// Sums may differ by max(1e-12 |recount|, 1e-6); counts must match exactly.
TEST(PrslvChecks, ActivityBoundsWithinTheirTolerance) {
  struct Case {
    double scale, shift;  // row 0's coefficients times scale; uax off by shift
    bool fatal;
  } cases[] = {{1, 0.9e-6, false}, {1, 2e-6, true}, {1e7, 1e-4, false}, {1e7, 2e-4, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shift);
    prtest::Env env;
    prtest::Lp lp = checklp();
    lp.at(0, 0) *= c.scale, lp.at(0, 1) *= c.scale;
    prtest::Working w(env, lp);
    spmat *acolt = nullptr;
    spmat_transpose(w.acol, nullptr, 0, 0, &acolt);
    w.uax[0] += c.shift;  // the recount is 14 scale
    if (c.fatal) {
      EXPECT_DEATH(prslv_checkactivity("here", 1, w.ctx, &w.work, acolt, 0), "i: 0 uax\\[i\\]:");
    } else {
      prslv_checkallactivity("here", 1, w.ctx, &w.work, acolt);
    }
    spmat_free(&acolt);
  }
  prtest::Env env;
  Fixture f(env);
  f.w.ncilax[1] += 1;
  EXPECT_DEATH(prslv_checkactivity("here", 1, f.w.ctx, &f.w.work, f.acolt, 1),
               "i: 1 ncilaxi: 1 ncilax\\[i\\]: 2");
  f.w.ncilax[1] -= 1;
  f.w.uax[1] = 7;
  EXPECT_DEATH(prslv_checkallactivity("here", 1, f.w.ctx, &f.w.work, f.acolt),
               "here\\(1\\): Check all constraints.*i: 1 uax\\[i\\]: 7.0+e\\+00 uaxi: 5");
  // A removed row is not looked at.
  f.w.lp.bkc[1] = KVR_BK_FR;
  prslv_checkactivity("here", 1, f.w.ctx, &f.w.work, f.acolt, 1);
}

TEST(PrslvChecks, PerKeyCountsAndBigBounds) {
  prtest::Env env;
  Fixture f(env);
  prslv_stats s{};
  s.numloconaft = 1, s.numupconaft = 1, s.numfixvar = 1;
  prslv_checkcounts(f.w.ctx, &s);
  s.numfixvar = 0;
  EXPECT_DEATH(prslv_checkcounts(f.w.ctx, &s), "Assertion failed at src/prslv/prslv");
  // Only FX and RA items with both bounds beyond the limit are shown.
  f.w.lp.blx[0] = -1e9, f.w.lp.bux[1] = 1e9;
  prslv_checkbigbounds(f.w.ctx, 1e8, 1e8);
  EXPECT_EQ(env.printed.find("xx"), std::string::npos);
  f.w.lp.col(0, 2e9, 3e9);
  EXPECT_EXIT(
      {
        if (!std::freopen("/dev/null", "r", stdin)) std::exit(2);
        prslv_checkbigbounds(f.w.ctx, 1e8, 1e8);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "xx      : 0      bk: RA bl: 2.000000e\\+09");
}

}  // namespace checks_test
