// The conic data of a task under an allocation limit: every put is run with
// each of its allocations failing in turn. A failing call answers
// KVR_RES_ERR_SPACE and leaves everything the getters report as it was; the
// task's memory manager and AddressSanitizer find any leak at deletion.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/kovra.h"
#include "conictask.h"
#include "cpub/memman.h"
#include "cpub/sysenv.h"

namespace kovraconicfail_test {

// Repeats each scenario with a later allocation failing each time, until the call gets through. A
// scenario holds the call, whether a failure must leave the task unchanged, and an optional
// preparation. ConicLimit::exercise builds a new task for every run, so no run sees what an
// earlier one left behind, and compares the describe() text from before the call with the text
// after a failure. The limit is set directly before the call and lifted directly after it.
struct Scenario {
  const char *name;
  std::function<KVRrescode_enum(kvrtask_t)> call;
  bool atomic = true;  // false: a failure may keep the parts done before it
  std::function<KVRrescode_enum(kvrtask_t)> prepare = nullptr;  // run without a limit
};

// The environment is made with debugging on, and both the task's and the environment's deletion
// must answer OK.
class ConicLimit : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KVR_makeenvdebug(&env, -1, ""), KVR_RES_OK); }
  void TearDown() override { EXPECT_EQ(KVR_deleteenv(&env), KVR_RES_OK); }

  // Uses EXPECT because gtest's ASSERT macros need a function that returns void.
  kvrtask_t build() {
    kvrtask_t t = nullptr;
    EXPECT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    KVR_putresponsefunc(t, [](void *, KVRrescode_enum, const char *) { return 0; }, nullptr);
    conictask::build(t);
    // The first three values go to ACC 0 and the next three to ACC 1. Together with the optimal
    // status they give describe() something to lose: a failing call that cleared doty or
    // downgraded the solution would change the text.
    const double y[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(KVR_putaccdoty(t, KVR_SOL_ITR, 0, y), KVR_RES_OK);
    EXPECT_EQ(KVR_putaccdoty(t, KVR_SOL_ITR, 1, y + 3), KVR_RES_OK);
    kovrasol_putsolsta(t, KVR_SOL_ITR, KVR_SOL_STA_OPTIMAL);
    return t;
  }

  // Adds the doty values and the solution status to the snapshot, since an undone change to the
  // problem must leave these alone too. The vector is sized by the total number of ACC rows.
  static std::string describe(kvrtask_t t) {
    std::string s = conictask::snapshot(t, true);
    int64_t n = 0;
    KVR_getaccntot(t, &n);
    std::vector<double> doty(n);
    KVR_getaccdotys(t, KVR_SOL_ITR, doty.data());
    for (double v : doty) s += ' ' + std::to_string(v);
    return s + " solsta " + std::to_string(kovrasol_getsolsta(t, KVR_SOL_ITR));
  }

  // Runs the call with its k-th allocation failing, for k = 0, 1, ... until
  // it succeeds; answers the number of failing runs.
  int32_t exercise(const Scenario &s) {
    for (int64_t k = 0;; ++k) {
      kvrtask_t t = build();
      if (s.prepare) {
        EXPECT_EQ(s.prepare(t), KVR_RES_OK) << s.name;
      }
      // Taken after the preparation, so the comparison is with the state the call itself started
      // from.
      std::string before = describe(t);
      memman *mm = t->sys->memman;
      // The serial counts the allocations made so far, and k more are let through. With a serial
      // of 50 and k = 2 the limit is 52: two allocations succeed and the third fails.
      mm->maxallocs = static_cast<int64_t>(mm->table->serial) + k;
      KVRrescode_enum r = s.call(t);
      // -1 lifts the limit; it must be gone before describe() and the deletion use the task.
      mm->maxallocs = -1;
      bool failed = r == KVR_RES_ERR_SPACE;
      // Scenarios that are not atomic skip only this comparison. Their task is still deleted
      // below, so a leak in them shows as well.
      if (failed && s.atomic) {
        EXPECT_EQ(describe(t), before) << s.name << " at " << k;
      }
      EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK) << s.name << " at " << k;
      // Any code but KVR_RES_ERR_SPACE ends the loop, and an unexpected error then fails the check
      // here. Success at k = 3 means that runs 0, 1 and 2 failed, so k is the number of failing
      // runs.
      if (!failed) {
        EXPECT_EQ(r, KVR_RES_OK) << s.name;
        return static_cast<int32_t>(k);
      }
      // Stops a call that keeps answering out of space however many allocations it gets.
      if (k > 300) {
        ADD_FAILURE() << s.name << " never succeeds";
        return -1;
      }
    }
  }
  kvrenv_t env = nullptr;
};

TEST_F(ConicLimit, FailingPutsLeaveTheTaskAsItWas) {
  // Matrix 3 (order 2) and 4 (order 3) are made by the calls that need them.
  const int32_t si[] = {1, 0, 2, 1}, sj[] = {0, 0, 1, 1}, dims[] = {2, 3, 2};
  const double sv[] = {1.0, 1e-14, 2.0, 3.0}, w[] = {1.5, -2.0, 0.5};
  // The list call splits the entries by these counts: the matrix of order 2 takes (1,0) and (0,0),
  // the one of order 3 takes (2,1) and (1,1). All lie in the lower triangle.
  const int64_t nzs[] = {2, 2}, m01[] = {0, 1}, m2[] = {2};
  const int32_t ri[] = {1, 0}, rj[] = {0, 1}, rk[] = {1, 2}, rl[] = {0, 1};
  // For putbararowlist, row 1 covers position 0 and row 0 position 1 of the flat arrays. Row 1
  // thus gets bar variable 0 with matrices 0 and 1, weights 1.5 and -2, and row 0 gets bar
  // variable 1 with matrix 2, weight 0.5.
  const int64_t ptrb[] = {0, 1}, ptre[] = {1, 2}, nummat[] = {2, 1}, mats[] = {0, 1, 2};
  const int32_t fj[] = {1, 0, 2};
  const double fv[] = {4.0, 1e-15, -1.0};
  // With the lengths below, row 4 starts at 1 and takes columns 0 and 2, while row 3 starts at 0
  // and takes column 1. The starts need not ascend.
  const int64_t afes[] = {5, 2, 0}, starts[] = {1, 0}, two[] = {4, 3};
  const int32_t lens[] = {2, 1}, bvars[] = {1, 0}, bk[] = {2, 1}, bl[] = {0, 1};
  // Entry (4, 1) reads one matrix from position 2, and entry (3, 0) reads two from position 0.
  const int64_t bcnt[] = {1, 2}, bptr[] = {2, 0};
  const double alpha[] = {1.0, 3.0, 2.0};
  // Domains 4 and 2 have sizes 3 and 1, which add up to the four AFEs and the four values of b.
  const int64_t qdom[] = {4, 2}, qafe[] = {0, 1, 2, 3}, run[] = {0, 1, 2, 2};
  const double qb[] = {1, 2, 3, 4};
  const int64_t dd[] = {2, 3, 1}, da[] = {0, 2, 4}, dt[] = {1, 2}, per[] = {1, 2};
  const Scenario scenarios[] = {
      {"appendsparsesymmat", [&](kvrtask_t t) { return KVR_appendsparsesymmat(t, 3, 3, si, sj, sv, nullptr); }},
      {"appendsparsesymmatlist",
       [&](kvrtask_t t) { return KVR_appendsparsesymmatlist(t, 2, dims, nzs, si, sj, sv, nullptr); },
       false},
      {"putbarcj", [&](kvrtask_t t) { return KVR_putbarcj(t, 0, 2, m01, w); }},
      {"putbaraij", [&](kvrtask_t t) { return KVR_putbaraij(t, 1, 1, 1, m2, w); }},
      {"putbaraijlist",
       [&](kvrtask_t t) {
         const int64_t ab[] = {0, 2}, ae[] = {2, 3};
         return KVR_putbaraijlist(t, 2, ri, rj, ab, ae, mats, w);
       },
       false},
      {"putbararowlist",
       [&](kvrtask_t t) { return KVR_putbararowlist(t, 2, ri, ptrb, ptre, rj, nummat, mats, w); }},
      {"putbarcblocktriplet",
       [&](kvrtask_t t) { return KVR_putbarcblocktriplet(t, 2, rj, rk, rl, w); }, false},
      {"putbarablocktriplet",
       [&](kvrtask_t t) { return KVR_putbarablocktriplet(t, 2, ri, rj, rk, rl, w); }, false},
      {"putmaxnumafe", [](kvrtask_t t) { return KVR_putmaxnumafe(t, 40); }},
      {"appendafes", [](kvrtask_t t) { return KVR_appendafes(t, 30); }},
      {"putafefrow", [&](kvrtask_t t) { return KVR_putafefrow(t, 2, 3, fj, fv); }},
      {"putafefcol", [&](kvrtask_t t) { return KVR_putafefcol(t, 1, 3, afes, fv); }},
      {"putafefrowlist",
       [&](kvrtask_t t) { return KVR_putafefrowlist(t, 2, two, lens, starts, 3, fj, fv); }},
      {"putafefentry", [](kvrtask_t t) { return KVR_putafefentry(t, 4, 2, 3.0); }},
      {"putafefentrylist", [&](kvrtask_t t) { return KVR_putafefentrylist(t, 3, afes, fj, fv); }},
      {"emptyafefcollist", [&](kvrtask_t t) { return KVR_emptyafefcollist(t, 2, fj); }},
      {"emptyafefrowlist", [&](kvrtask_t t) { return KVR_emptyafefrowlist(t, 2, two); }},
      {"putafebarfentry", [&](kvrtask_t t) { return KVR_putafebarfentry(t, 2, 0, 2, m01, w); }},
      {"putafebarfentrylist",
       [&](kvrtask_t t) { return KVR_putafebarfentrylist(t, 2, two, bvars, bcnt, bptr, 3, mats + 0, w); }},
      {"putafebarfrow",
       [&](kvrtask_t t) {
         const int32_t vars[] = {0, 1};
         const int64_t cnt[] = {2, 1}, ptr[] = {0, 2};
         return KVR_putafebarfrow(t, 3, 2, vars, cnt, ptr, 3, mats, w);
       }},
      {"putafebarfblocktriplet",
       [&](kvrtask_t t) { return KVR_putafebarfblocktriplet(t, 2, two, bvars, bk, bl, w); }, false},
      {"emptyafebarfrowlist", [&](kvrtask_t t) { return KVR_emptyafebarfrowlist(t, 2, two); }},
      {"putmaxnumdomain", [](kvrtask_t t) { return KVR_putmaxnumdomain(t, 100); }},
      {"appendrdomain", [](kvrtask_t t) { return KVR_appendrdomain(t, 3, nullptr); }},
      {"appenddualexpconedomain", [](kvrtask_t t) { return KVR_appenddualexpconedomain(t, nullptr); }},
      {"appendprimalpowerconedomain",
       [&](kvrtask_t t) { return KVR_appendprimalpowerconedomain(t, 5, 3, alpha, nullptr); }},
      {"putmaxnumacc", [](kvrtask_t t) { return KVR_putmaxnumacc(t, 50); }},
      {"appendaccs", [&](kvrtask_t t) { return KVR_appendaccs(t, 2, qdom, 4, qafe, qb); }},
      {"appendaccseq", [&](kvrtask_t t) { return KVR_appendaccseq(t, 4, 3, 2, qb); }},
      {"appendaccsseq", [&](kvrtask_t t) { return KVR_appendaccsseq(t, 2, qdom, 4, 1, nullptr); }},
      {"putacclist",
       [&](kvrtask_t t) {
         // ACC 2 changes from a domain of one row to one of three, so the rows behind it move,
         // while ACC 0 keeps its domain. Three rows each make the six AFEs.
         const int64_t accs[] = {2, 0}, doms[] = {12, 4};
         const int64_t a6[] = {0, 1, 2, 3, 4, 5};
         return KVR_putacclist(t, 2, accs, doms, 6, a6, nullptr);
       }},
      {"putacc", [&](kvrtask_t t) { return KVR_putacc(t, 3, 4, 3, run, qb); }},
      {"putaccb", [&](kvrtask_t t) { return KVR_putaccb(t, 0, 3, qb); }},
      {"putaccbj", [](kvrtask_t t) { return KVR_putaccbj(t, 1, 2, -1.0); }},
      {"putmaxnumdjc", [](kvrtask_t t) { return KVR_putmaxnumdjc(t, 20); }},
      {"appenddjcs", [](kvrtask_t t) { return KVR_appenddjcs(t, 7); }},
      {"putdjc", [&](kvrtask_t t) { return KVR_putdjc(t, 0, 3, dd, 3, da, nullptr, 2, dt); }},
      {"putdjcslice",
       [&](kvrtask_t t) {
         // Three terms of one domain each, divided by per: DJC 0 gets the first term, domain 2 on
         // AFE 0, and DJC 1 the other two, domain 3 on AFE 2 or domain 1 on AFE 4.
         const int64_t t2[] = {1, 1, 1};
         return KVR_putdjcslice(t, 0, 2, 3, dd, 3, da, nullptr, 3, t2, per);
       }},
      // Stores that are full grow on the next put.
      {"putbarcj into a full log", [&](kvrtask_t t) { return KVR_putbarcj(t, 1, 1, m2, w); }, true,
       [&](kvrtask_t t) {
         // Runs without a limit and stops at the first error, which exercise() then reports. If
         // the count is changed the log may have room left, and the put under test would no longer
         // have to grow it.
         KVRrescode_enum r = KVR_RES_OK;
         for (int k = 0; k < 126 && r == KVR_RES_OK; ++k) r = KVR_putbarcj(t, 0, 1, m01, w);
         return r;
       }},
      {"putbararowlist into a full log",
       [&](kvrtask_t t) { return KVR_putbararowlist(t, 2, ri, ptrb, ptre, rj, nummat, mats, w); },
       true,
       [&](kvrtask_t t) {
         KVRrescode_enum r = KVR_RES_OK;
         for (int k = 0; k < 125 && r == KVR_RES_OK; ++k) r = KVR_putbaraij(t, 0, 0, 1, m01, w);
         return r;
       }},
      {"putafefrow into a full pool",
       [](kvrtask_t t) {
         // One row of 60 entries in columns 0 to 59; the preparation appends 60 variables so that
         // all of these columns exist.
         std::vector<int32_t> j(60);
         std::vector<double> v(60, 2.0);
         for (int32_t k = 0; k < 60; ++k) j[k] = k;
         return KVR_putafefrow(t, 1, 60, j.data(), v.data());
       },
       true, [](kvrtask_t t) { return KVR_appendvars(t, 60); }},
      {"putmaxnumbarvar", [](kvrtask_t t) { return KVR_putmaxnumbarvar(t, 30); }},
      {"putmaxnumcon", [](kvrtask_t t) { return KVR_putmaxnumcon(t, 30); }},
      {"putmaxnumvar", [](kvrtask_t t) { return KVR_putmaxnumvar(t, 30); }},
      {"appendbarvars", [&](kvrtask_t t) { return KVR_appendbarvars(t, 3, dims); }},
      {"appendvars", [](kvrtask_t t) { return KVR_appendvars(t, 40); }},
      {"removevars", [](kvrtask_t t) {
         // The indices are not sorted, and columns 2 and 0 hold three of the four entries of F, so
         // the conic data has to change along with the linear data.
         const int32_t gone[] = {2, 0};
         return KVR_removevars(t, 2, gone);
       }},
      {"removecons", [](kvrtask_t t) {
         const int32_t first = 0;
         return KVR_removecons(t, 1, &first);
       }},
      {"removebarvars", [](kvrtask_t t) {
         const int32_t first = 0;
         return KVR_removebarvars(t, 1, &first);
       }},
      // The conic stores go with the old problem, and come back on failure.
      {"resizetask", [](kvrtask_t t) { return KVR_resizetask(t, 30, 30, 4, 10, 10); }},
      // The source's scratch fails; a partly filled clone is the caller's.
      {"clonetask", [](kvrtask_t t) {
         // Starts as null, so the deletion is defined whether or not the clone was created. It
         // still runs under the limit, which exercise() lifts only after this function returns.
         kvrtask_t clone = nullptr;
         KVRrescode_enum r = KVR_clonetask(t, &clone);
         EXPECT_EQ(KVR_deletetask(&clone), KVR_RES_OK);
         return r;
       }},
  };
  int32_t failing = 0;
  for (const Scenario &s : scenarios) failing += exercise(s);
  // If the limit had no effect, every scenario would succeed at k = 0 and the test would pass
  // without checking anything.
  EXPECT_GT(failing, 60);  // the limit did bite
}

}  // namespace kovraconicfail_test
