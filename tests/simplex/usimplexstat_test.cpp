/*
 * Checks the per-kind bookkeeping of the simplex statistics and the exact text of the reports
 * built from it. One test calls the start and end functions directly on a dirtied info record. The
 * others share a fixture that fills parameters and counters, calls a print function, and compares
 * what reached the environment's log. Since whole strings are compared, a change in label,
 * padding, number format or line order fails here.
 */
#include "simplex/usimplexstat.h"

#include <gtest/gtest.h>

#include <string>

#include "simplextest.h"

namespace usimplexstat_test {

using simplextest::Env;

TEST(SimplexStats, KindStartClearsAndEndStamps) {
  Env env;
  simplex_info info = simplextest::resetinfo(env.sys);
  // Every field starts nonzero so that a missed reset shows; the timer of kind 1 is the witness
  // that only kind 2 is cleared.
  info.kindcount[2].iter = 9;
  info.kindtimer[2][5] = 1.5;
  info.kindlu[2][2] = 3;
  info.quecount[2] = 4;
  info.quelen[2] = 40;
  info.kindtimer[1][5] = 2.0;
  usimplex_kindstart(env.sys, &info, 2, 11, 12);
  EXPECT_EQ(info.kindcount[2].iter, 0);
  EXPECT_EQ(info.kindcount[2].start1, 11);
  EXPECT_EQ(info.kindcount[2].start2, 12);
  EXPECT_EQ(info.kindtimer[2][5], 0.0);
  EXPECT_EQ(info.kindlu[2][2], 0);
  EXPECT_EQ(info.quecount[2] + info.quelen[2], 0);
  EXPECT_EQ(info.kindtimer[1][5], 2.0);  // other kinds untouched
  usimplex_kindend(env.sys, &info, 2);
  // Equality is allowed because both stamps may fall on the same clock reading.
  EXPECT_GE(info.kindtime[2], info.kindstart[2]);
}

struct Reports : testing::Test {
  // Must stay declared before info, whose initializer uses env.sys; members are initialized in
  // declaration order.
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  void SetUp() override {
    param.loglevel = 2;
    param.timinglevel = 0;
    param.logfreq[1] = 10;
    param.selection[1] = 4;
    param.selectifmethod[1] = 2;
    param.maxiter[1] = 1000;
    param.hotstart = 1;
    param.tolx[1] = 1e-6;
    param.tols[1] = 1e-7;
    info.kindcount[1].iter = 17;
    info.kindcount[1].degiter = 3;
    info.kindcount[1].infiter = 5;
    info.initbasnum[1] = 4;
    info.initbasrank[1] = 4;
    info.initlufactored[1] = 1;
  }
  // Swapping empties the log, so each expectation sees only the text printed since the previous
  // call.
  std::string take() {
    std::string s;
    s.swap(env.log);
    return s;
  }
};

TEST_F(Reports, Parameters) {
  usimplex_printparam(env.sys, &param, 1, 2);
  EXPECT_EQ(take(),
            "optimizer           : 1\n"
            "deblev              : 2\n"
            "log freq            : 10\n"
            "select_method       : 4\n"
            "selectifmethod      : 2\n"
            "max iterations      : 1000\n"
            "hotstart            : 1\n"
            "tolx                : 1.000000e-06\n"
            "tols                : 1.000000e-07\n");
  usimplex_printparam(env.sys, &param, 1, 3);  // below the log level
  EXPECT_EQ(take(), "");
}

// The counts repeat the values set in SetUp, so the two must change together.
const char *const kResultHead =
    "Solver status       : NORMAL [0]\n"
    "Problem status      : PDFEAS\n"
    "Solution status     : OPTIMAL\n"
    "Init. bas. number   : 4\n"
    "Init. bas rank      : 4\n"
    "Init. LU is factored: 1\n"
    "Iterations          : 17\n"
    "Deg. iterations     : 3\n"
    "Inf. iterations     : 5\n";

TEST_F(Reports, ResultWithoutTimingAndQueue) {
  usimplex_printresult(env.sys, &param, &info, 3, 4, SIMPLEX_PRO_PDFEAS, SIMPLEX_SOL_OPTIMAL, 1, 2);
  EXPECT_EQ(take(), kResultHead);
  usimplex_printresult(env.sys, &param, &info, 3, 4, 1, 1, 1, 3);
  EXPECT_EQ(take(), "");
}

TEST_F(Reports, ResultWithQueueAndTiming) {
  param.timinglevel = 1;
  info.quecount[1] = 4;
  info.quelen[1] = 10;  // average 2.5, printed rounded to even
  // The total is 12 - 10 = 2 seconds, so a timer of t seconds is 50 * t percent: 0.5 gives 25.00%
  // and 0.25 gives 12.50%, together 0.75 and 37.50%.
  info.kindstart[1] = 10.0;
  info.kindtime[1] = 12.0;
  info.kindtimer[1][8] = 0.5;
  info.kindtimer[1][27] = 0.25;
  usimplex_printresult(env.sys, &param, &info, 3, 4, SIMPLEX_PRO_PDFEAS, SIMPLEX_SOL_OPTIMAL, 1, 2);
  std::string want = kResultHead;
  // Timers that stayed at zero are expected in the report too.
  for (int32_t s = 0; s < SIMPLEX_NTIMERS; ++s) {
    char line[128];
    const double t = s == 8 ? 0.5 : s == 27 ? 0.25 : 0.0;
    std::snprintf(line, sizeof line, "%-20s: %-9.4f (%.2f%%)\n", usimplex_timerlabel(s), t, 50.0 * t);
    want += line;
  }
  want += "Accounted for       : 0.7500    (37.50%)\n";
  want += "Avg. que search     : 2\n";
  want += "Rel. avg. que search: 31.25 pct.\n";  // 100 * 2.5 / (3 + 4 + 1)
  EXPECT_EQ(take(), want);
}

TEST_F(Reports, TimesWithZeroTotal) {
  param.timinglevel = 1;
  usimplex_printtimes(env.sys, &param, &info, 2, 1);
  const std::string out = take();
  // With a zero total there is nothing to divide by, so the parentheses stay empty.
  EXPECT_NE(out.find("Time for stepsize   : 0.0000    ()\n"), std::string::npos);
  EXPECT_NE(out.find("Dualizer getdual    : 0.0000    ()\n"), std::string::npos);
  const std::string last = "Accounted for       :           ()\n";
  // Guards the unsigned subtraction below, which would wrap on a shorter output.
  ASSERT_GE(out.size(), last.size());
  EXPECT_EQ(out.substr(out.size() - last.size()), last);
  param.timinglevel = 0;
  usimplex_printtimes(env.sys, &param, &info, 2, 1);
  EXPECT_EQ(take(), "");
  EXPECT_STREQ(usimplex_timerlabel(20), "Pertubation");
}

}  // namespace usimplexstat_test
