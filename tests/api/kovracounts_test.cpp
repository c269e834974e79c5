// Counts a host passes: a negative one is refused with its argument's code,
// and one far beyond what the machine can hold (or whose sum with what the
// task holds passes the count's type) is refused at once, without the
// sanitizer seeing an overflow and without touching that much memory; the
// task keeps all it held.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "conictask.h"

namespace kovracounts_test {

// The call takes the task as a parameter because check() fills the fixture's task only after the
// table of calls has been written.
struct Call {
  const char *name;
  std::function<KVRrescode_enum(kvrtask_t)> run;
  KVRrescode_enum code;  // KVR_RES_OK: any error code
};

// The getters' own codes are not looked at: a number that was not written stays 0 and shows in the
// text. The last number is a count, not a capacity, so a symmetric matrix left behind by a refused
// append is seen too.
std::string capacities(kvrtask_t t) {
  int32_t c = 0, v = 0, k = 0, b = 0;
  int64_t a = 0, q = 0, s = 0;
  KVR_getmaxnumcon(t, &c);
  KVR_getmaxnumvar(t, &v);
  KVR_getmaxnumcone(t, &k);
  KVR_getmaxnumbarvar(t, &b);
  KVR_getmaxnumanz64(t, &a);
  KVR_getmaxnumqnz64(t, &q);
  KVR_getnumsymmat(t, &s);
  return std::to_string(c) + ' ' + std::to_string(v) + ' ' + std::to_string(k) + ' ' +
         std::to_string(b) + ' ' + std::to_string(a) + ' ' + std::to_string(q) + ' ' +
         std::to_string(s);
}

class Counts : public conictask::TaskFixture {
 protected:
  // The calls run one after another on the same task. A call that changes something therefore also
  // upsets the comparisons of the rows after it, and the first failing row is the one to look at.
  void check(const std::vector<Call> &calls) {
    conictask::build(task);
    // The triplets are (0,0) = 1.0 and (1,0) = 2.0, both in the lower triangle. They go into the
    // objective and into constraint 1, so that a refused putqobj or putqconk has terms to lose.
    const int32_t qi[] = {0, 1}, qj[] = {0, 0};
    const double qv[] = {1.0, 2.0};
    // ASSERT_EQ returns from this function only and not from the test, so a test should have
    // nothing after its call of check() that relies on the task.
    ASSERT_EQ(KVR_putqobj(task, 2, qi, qj, qv), KVR_RES_OK);
    ASSERT_EQ(KVR_putqconk(task, 1, 2, qi, qj, qv), KVR_RES_OK);
    // Taken after the two quadratic puts, so that whatever they did to the capacities belongs to
    // the baseline.
    const std::string before = conictask::describelinear(task), caps = capacities(task);
    for (const Call &c : calls) {
      // The failures of all rows come from the same few source lines; the trace adds the row's
      // name to tell them apart.
      SCOPED_TRACE(c.name);
      const KVRrescode_enum r = c.run(task);
      // KVR_RES_OK is free to stand for "any error" because no row expects a call to succeed.
      if (c.code == KVR_RES_OK)
        EXPECT_NE(r, KVR_RES_OK);
      else
        EXPECT_EQ(r, c.code);
      EXPECT_EQ(conictask::describelinear(task), before);
      EXPECT_EQ(capacities(task), caps);
    }
  }
};

TEST_F(Counts, NegativeCountsAreRefused) {
  // Real arrays, so that a missing pointer cannot be the reason for a refusal. The lambdas hold
  // them by reference, which works because check() runs the calls before this test returns.
  int32_t i32[2] = {0, 0};
  int64_t i64[2] = {0, 0}, idx = 0;
  double dv[2] = {1.0, 1.0};
  const KVRrescode_enum small = KVR_RES_ERR_ARGUMENT_IS_TOO_SMALL;
  // The expected code is the one for a too small argument, except for appendconesseq, which
  // answers with the code that the other appends give for a negative count.
  check({
      {"putaijlist", [&](kvrtask_t t) { return KVR_putaijlist(t, -1, i32, i32, dv); }, small},
      {"putaijlist64", [&](kvrtask_t t) { return KVR_putaijlist64(t, -1, i32, i32, dv); }, small},
      {"putarowlist", [&](kvrtask_t t) { return KVR_putarowlist(t, -1, i32, i32, i32, i32, dv); },
       small},
      {"putacollist64",
       [&](kvrtask_t t) { return KVR_putacollist64(t, -1, i32, i64, i64, i32, dv); }, small},
      {"putvarboundlist",
       [&](kvrtask_t t) { return KVR_putvarboundlist(t, -1, i32, i32, dv, dv); }, small},
      {"putconboundlistconst",
       [&](kvrtask_t t) { return KVR_putconboundlistconst(t, -1, i32, KVR_BK_FR, 0, 0); }, small},
      {"putclist", [&](kvrtask_t t) { return KVR_putclist(t, -1, i32, dv); }, small},
      {"putvartypelist", [&](kvrtask_t t) { return KVR_putvartypelist(t, -1, i32, i32); }, small},
      // Once cleared Q: a count of 0 empties, a negative one is an error.
      {"putqobj", [&](kvrtask_t t) { return KVR_putqobj(t, -1, i32, i32, dv); }, small},
      {"putqconk", [&](kvrtask_t t) { return KVR_putqconk(t, 1, -1, i32, i32, dv); }, small},
      {"putqcon", [&](kvrtask_t t) { return KVR_putqcon(t, -1, i32, i32, i32, dv); }, small},
      {"appendconesseq",
       [&](kvrtask_t t) { return KVR_appendconesseq(t, -1, i32, dv, i32, 0); },
       KVR_RES_ERR_NEGATIVE_APPEND},
      // A symmetric matrix has at least one row.
      {"appendsparsesymmat dim 0",
       [&](kvrtask_t t) { return KVR_appendsparsesymmat(t, 0, 0, i32, i32, dv, &idx); }, small},
      {"appendsparsesymmat dim -1",
       [&](kvrtask_t t) { return KVR_appendsparsesymmat(t, -1, 0, i32, i32, dv, &idx); }, small},
      {"appendsparsesymmat nz -1",
       [&](kvrtask_t t) { return KVR_appendsparsesymmat(t, 2, -1, i32, i32, dv, &idx); }, small},
      {"appendsparsesymmatlist",
       [&](kvrtask_t t) { return KVR_appendsparsesymmatlist(t, -1, i32, i64, i32, i32, dv, &idx); },
       small},
      {"putbaraijlist",
       [&](kvrtask_t t) { return KVR_putbaraijlist(t, -1, i32, i32, i64, i64, i64, dv); }, small},
      {"putbararowlist",
       [&](kvrtask_t t) { return KVR_putbararowlist(t, -1, i32, i64, i64, i32, i64, i64, dv); },
       small},
      {"putbarcblocktriplet",
       [&](kvrtask_t t) { return KVR_putbarcblocktriplet(t, -1, i32, i32, i32, dv); }, small},
      {"putbarablocktriplet",
       [&](kvrtask_t t) { return KVR_putbarablocktriplet(t, -1, i32, i32, i32, i32, dv); }, small},
      {"putafeglist", [&](kvrtask_t t) { return KVR_putafeglist(t, -1, i64, dv); }, small},
      {"putafefrowlist",
       [&](kvrtask_t t) { return KVR_putafefrowlist(t, -1, i64, i32, i64, 0, i32, dv); }, small},
      {"putafefentrylist",
       [&](kvrtask_t t) { return KVR_putafefentrylist(t, -1, i64, i32, dv); }, small},
      {"putafebarfentrylist",
       [&](kvrtask_t t) {
         return KVR_putafebarfentrylist(t, -1, i64, i32, i64, i64, 0, i64, dv);
       },
       small},
      {"putafebarfblocktriplet",
       [&](kvrtask_t t) { return KVR_putafebarfblocktriplet(t, -1, i64, i32, i32, i32, dv); },
       small},
  });
}

TEST_F(Counts, CountsBeyondTheMachineOrTheirTypeAreRefused) {
  // Being constexpr and used only by value, it can be read inside the lambdas below without a
  // capture; a plain variable would need one.
  constexpr int64_t big = INT64_MAX;
  // The sizes hit different limits. INT32_MAX more variables on top of the two or more the task
  // has passes int32_t. big / 2 + 1 is 2^62, which fits, but its double 2^63 is one more than
  // int64_t holds. 2^40 items stay far inside the type and are refused for their memory alone.
  check({
      {"appendvars", [](kvrtask_t t) { return KVR_appendvars(t, INT32_MAX); }, KVR_RES_OK},
      {"appendcons", [](kvrtask_t t) { return KVR_appendcons(t, INT32_MAX); }, KVR_RES_OK},
      {"putmaxnumvar", [](kvrtask_t t) { return KVR_putmaxnumvar(t, INT32_MAX); }, KVR_RES_OK},
      {"putmaxnumcon", [](kvrtask_t t) { return KVR_putmaxnumcon(t, INT32_MAX); }, KVR_RES_OK},
      {"putmaxnumcone", [](kvrtask_t t) { return KVR_putmaxnumcone(t, INT32_MAX); }, KVR_RES_OK},
      {"putmaxnumbarvar", [](kvrtask_t t) { return KVR_putmaxnumbarvar(t, INT32_MAX); },
       KVR_RES_OK},
      {"putmaxnumanz", [](kvrtask_t t) { return KVR_putmaxnumanz(t, big); }, KVR_RES_OK},
      {"putmaxnumanz near the top", [](kvrtask_t t) { return KVR_putmaxnumanz(t, big - 1); },
       KVR_RES_OK},
      {"putmaxnumqnz", [](kvrtask_t t) { return KVR_putmaxnumqnz(t, big); }, KVR_RES_OK},
      {"appendafes", [](kvrtask_t t) { return KVR_appendafes(t, big); }, KVR_RES_OK},
      {"appendafes to the machine", [](kvrtask_t t) { return KVR_appendafes(t, int64_t{1} << 40); },
       KVR_RES_OK},
      {"putmaxnumafe", [](kvrtask_t t) { return KVR_putmaxnumafe(t, big); }, KVR_RES_OK},
      {"putmaxnumdomain", [](kvrtask_t t) { return KVR_putmaxnumdomain(t, big); }, KVR_RES_OK},
      {"putmaxnumacc", [](kvrtask_t t) { return KVR_putmaxnumacc(t, big); }, KVR_RES_OK},
      {"putmaxnumdjc", [](kvrtask_t t) { return KVR_putmaxnumdjc(t, big); }, KVR_RES_OK},
      {"putmaxnumdjc half", [](kvrtask_t t) { return KVR_putmaxnumdjc(t, big / 2 + 1); },
       KVR_RES_OK},
      {"appenddjcs", [](kvrtask_t t) { return KVR_appenddjcs(t, big); }, KVR_RES_OK},
      {"appenddjcs to the machine", [](kvrtask_t t) { return KVR_appenddjcs(t, int64_t{1} << 40); },
       KVR_RES_OK},
      {"resizetask",
       [](kvrtask_t t) { return KVR_resizetask(t, INT32_MAX, INT32_MAX, INT32_MAX, big, 0); },
       KVR_RES_OK},
  });
}

}  // namespace kovracounts_test
