/*
 * Calls the rounding step and the timing helpers directly, with no interior point solve around
 * them. Messages are gathered in a string, so a test can search the log as well as check outputs.
 * The timer test carries one set of values through levels 0, -1 and 1, so its later checks depend
 * on the earlier ones.
 */
#include "homo/intpntpurify.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "homo/intpnt.h"
#include "homotest.h"

namespace intpntpurify_test {

void collect(void *user, const char *text) {
  *static_cast<std::string *>(user) += text;
  std::fputs(text, stderr);
}

class Purify : public homotest::Env {
 protected:
  void SetUp() override {
    Env::SetUp();
    sysenv_setmsgcallback(sys, 0, &log, collect);
  }
  std::string log;
};

TEST_F(Purify, RoundingClearsItsOutputsAndTimesItself) {
  std::vector<int32_t> counts{1, 2, 0, 1}, index{3, 0, 2, 1};
  // Outputs start nonzero, so a zero afterwards shows the call wrote it.
  int32_t a = 7, b = 8;
  stats.istat[44] = stats.istat[45] = 5;
  intpntpurify_input in{4, 2, counts.data(), index.data(), &a, &b, &stats};
  intpntpurify_round(sys, buf, buf, nullptr, 1.5, &in);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(stats.istat[44], 0);
  EXPECT_EQ(stats.istat[45], 0);
  EXPECT_GE(stats.time[68], 0.0);
  EXPECT_NE(log.find("Starting rounding cfix: 1.500000e+00\n"), std::string::npos);
}

using PurifyDeathTest = Purify;

TEST_F(PurifyDeathTest, IndexOutsideTheMapIsFatal) {
  // With a map size of 4, valid indices are 0 to 3, so 4 is the smallest that must abort.
  std::vector<int32_t> counts{1, 1}, index{0, 4};
  int32_t a = 0, b = 0;
  intpntpurify_input in{4, 1, counts.data(), index.data(), &a, &b, &stats};
  EXPECT_DEATH(intpntpurify_round(sys, buf, buf, nullptr, 0.0, &in),
               "Assertion failed at src/homo/intpntpurify");
}

TEST_F(Purify, TimersActOnlyAtTheirLevel) {
  double start = -1.0, acc = 2.0, out = -3.0;
  const double one = 1.0;
  intpntpurify_timing t{sys, 0};
  intpntpurify_timestart(&t, &start);
  intpntpurify_timeadd(&t, &acc, &start);
  intpntpurify_timesum(&t, &acc, &one);
  intpntpurify_timeelapsed(&t, &out, &start);
  EXPECT_EQ(start, -1.0);
  EXPECT_EQ(acc, 2.0);
  EXPECT_EQ(out, -3.0);
  // A negative level still measures the elapsed time, nothing else.
  t.timinglevel = -1;
  // From a zero start the elapsed time is the clock reading itself, positive however fast the
  // calls run.
  start = 0.0;
  intpntpurify_timesum(&t, &acc, &one);
  EXPECT_EQ(acc, 2.0);
  intpntpurify_timeelapsed(&t, &out, &start);
  EXPECT_GT(out, 0.0);
  t.timinglevel = 1;
  intpntpurify_timestart(&t, &start);
  EXPECT_GT(start, 0.0);
  intpntpurify_timesum(&t, &acc, &one);
  EXPECT_EQ(acc, 3.0);
  intpntpurify_timeadd(&t, &acc, &start);
  // Equality is allowed because the clock may not advance between the calls.
  EXPECT_GE(acc, 3.0);
}

}  // namespace intpntpurify_test
