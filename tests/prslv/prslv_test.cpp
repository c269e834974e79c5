/*
 * Tests the presolve context through its small parts: defaults, the queues of constraints and
 * variables, timer slots, access to live matrix entries, tolerance tests and row activity. Every
 * test makes an Env first and builds the context on it, so the context is freed before its
 * environment goes away. The queue tests share one fixture that supplies the arrays a queue links
 * through. Expected values are worked out by hand from small data or come from a plain vector used
 * as a reference. Death tests run their statement in a child process, so the parent's state is the
 * same afterwards.
 */
#include "prslv/prslv.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "cpub/bsto.h"
#include "cpub/spmat.h"
#include "cpub/workcount.h"
#include "presolve/env.h"
#include "presolve/working.h"

namespace prslv_test {

TEST(PrslvContext, CreateDefaultsAndFree) {
  prtest::Env env;
  // Zero constraints and variables are accepted; the store then gets a page size of 1 instead of
  // 0.
  prslv_ctx *ctx = prslv_create(env.sys, env.buf, env.buf2, env.menv, 0, 0);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->stkidle, 1);
  EXPECT_EQ(ctx->stkstore->pagesize, 1u);
  EXPECT_EQ(prslv_saveorg(ctx), 0);
  prslv_free(&ctx);
  EXPECT_EQ(ctx, nullptr);
  // The first call has set ctx to null, so this one checks that freeing a null context does
  // nothing.
  prslv_free(&ctx);

  // The defaults, field by field.
  prslv_param p;
  // No default equals this byte pattern, so a field that prslv_defaultparam leaves unwritten fails
  // one of the comparisons below.
  std::memset(&p, 0x5a, sizeof p);
  prslv_defaultparam(&p);
  const int64_t ints[] = {p.loglevel,        p.timinglevel,     p.presolveuse,
                          p.relaxuse,        p.lindepuse,       p.elimmaxnumtries,
                          p.maxnumpass,      p.maxnumreductions, p.indexbase,
                          p.elimmaxfill,     p.lindepabsworktrh, p.lindeprelworktrh,
                          p.keepprimal,      p.keepdual,        p.updateprimal,
                          p.updatedual,      p.basisstatus,     p.elimwithupdate,
                          p.reserved};
  EXPECT_EQ(std::vector<int64_t>(std::begin(ints), std::end(ints)),
            (std::vector<int64_t>{0, 1, 1, 1, 1, -1, 50, -1, 0, -1, 100, 5, 0, 0, 0, 0, 0, 0, 0}));
  const double dbls[] = {p.tolx,         p.tols,         p.tolpert,      p.tolreserved,
                         p.tolaij,       p.tolbig,       p.toldup,       p.toldoubleton,
                         p.tolabslindep, p.tolrellindep, p.tolpiv,       p.tolpivrel,
                         p.elimtolbig,   p.elimtolzero};
  EXPECT_EQ(std::vector<double>(std::begin(dbls), std::end(dbls)),
            (std::vector<double>{1e-6, 1e-6, 1e-6, 1e-6, 1e-12, 1e6, 1e-14, 1e-6, 1e-6, 1e-10, 1e-8,
                                 0.01, 1000.0, 1e-12}));
  // A key above 4 has neither bound.
  for (int32_t bk : {5, 31, -1}) EXPECT_FALSE(prslv_haslower(bk) || prslv_hasupper(bk));
  EXPECT_TRUE(prslv_haslower(KVR_BK_RA) && prslv_hasupper(KVR_BK_FX) && !prslv_hasupper(KVR_BK_LO));
}

TEST(PrslvContext, OutOfMemoryGivesNone) {
  // Each limit lets allocation get a little further, so creation is stopped at a different point
  // each time.
  for (int64_t limit = 0; limit < 8; ++limit) {
    prtest::Env env(limit);
    // With the smallest limits the environment itself may fail to come up, which leaves nothing to
    // test.
    if (!env.ok) continue;
    prslv_ctx *ctx = prslv_create(env.sys, env.buf, env.buf2, env.menv, 3, 3);
    // Depending on the limit ctx is null or complete here, and prslv_free has to take both.
    prslv_free(&ctx);
  }
}

// Owns a context and a queue whose arrays are the vectors below. It must not be copied: q would
// still point into the first object's vectors, and both destructors would free the same ctx.
struct Queues {
  // The marks take one bit per member in 32-bit words: 40 constraints need 40 / 32 + 1 = 2 words,
  // 5 variables need 1.
  explicit Queues(prtest::Env &env, int32_t m, int32_t n)
      : connext(m), varnext(n), conmark(m / 32 + 1), varmark(n / 32 + 1) {
    ctx = prslv_create(env.sys, env.buf, env.buf2, env.menv, m, n);
    // prslv_queueinit is given no sizes, only the context and the queue, so the counts and array
    // pointers have to be in place before it runs.
    ctx->numcon = m, ctx->numvar = n;
    q.connext = connext.data(), q.varnext = varnext.data();
    q.conmark = conmark.data(), q.varmark = varmark.data();
    prslv_queueinit(ctx, &q);
  }
  ~Queues() { prslv_free(&ctx); }
  prslv_ctx *ctx;
  prslv_queue q{};
  std::vector<int32_t> connext, varnext;
  std::vector<uint32_t> conmark, varmark;
};

TEST(PrslvQueue, FifoOncePerMember) {
  prtest::Env env;
  Queues w(env, 40, 5);
  for (int round = 0; round < 2; ++round) {  // popping all and queueing again works
    // Queueing a waiting member again changes nothing: 33 and 2 keep their first places. 33 has
    // its mark in the second word, 2 and 7 in the first.
    for (int32_t i : {33, 2, 33, 7, 2}) prslv_queuecon(&w.q, i);
    for (int32_t j : {4, 0, 4}) prslv_queuevar(&w.q, j);
    EXPECT_TRUE(prslv_isqueuedcon(&w.q, 33));
    EXPECT_FALSE(prslv_queueempty(&w.q));
    std::vector<int32_t> cons, vars;
    // A pop that answers 0 ends the loop, so i is read only after a successful pop has written it.
    for (int32_t i; prslv_popcon(&w.q, &i);) cons.push_back(i);
    for (int32_t j; prslv_popvar(&w.q, &j);) vars.push_back(j);
    EXPECT_EQ(cons, (std::vector<int32_t>{33, 2, 7}));
    EXPECT_EQ(vars, (std::vector<int32_t>{4, 0}));
    EXPECT_FALSE(prslv_isqueuedcon(&w.q, 33));
    EXPECT_TRUE(prslv_queueempty(&w.q));
    EXPECT_EQ(w.q.numqcon + w.q.numqvar, 0);
    // An empty variable queue has its tail at n, here 5, one past the last index.
    EXPECT_EQ(w.q.vartail, 5);
  }
}

TEST(PrslvTimers, SlotsCountRunsAndLimitTheDominatedPass) {
  prtest::Env env;
  Queues w(env, 1, 1);
  prslv_param p;
  prslv_defaultparam(&p);
  prslv_stats s;
  prslv_clearstats(env.sys, &s);
  double start = -1;
  EXPECT_EQ(prslv_begintimer(w.ctx, &p, &s, 3, &start), 1);
  EXPECT_EQ(start, -1);  // timing level 1 reads no clock
  prslv_endtimer(w.ctx, &p, &s, nullptr, 3, &start);
  EXPECT_EQ(s.slotcount[3], 1);
  EXPECT_EQ(s.slottime[3], 0);
  // A negative maxnumpass means no limit; otherwise the pass may start only while its run count is
  // below it. With a limit of 2, one earlier run answers 1 and two answer 0.
  struct Case {
    int32_t maxnumpass, runs, answer;
  } cases[] = {{0, 0, 0}, {-1, 99, 1}, {2, 1, 1}, {2, 2, 0}};
  for (const Case &c : cases) {
    p.maxnumpass = c.maxnumpass;
    // Setting the slot's count directly stands for that many earlier runs, without timing any.
    s.slotcount[PRSLV_SLOT_DOMVAR] = c.runs;
    EXPECT_EQ(prslv_begintimer(w.ctx, &p, &s, PRSLV_SLOT_DOMVAR, &start), c.answer);
  }
  p.timinglevel = 2;
  prslv_begintimer(w.ctx, &p, &s, 4, &start);
  prslv_endtimer(w.ctx, &p, &s, nullptr, 4, &start);
  // Level 2 does read the clock, but the interval may be too short to measure, so zero is
  // accepted.
  EXPECT_GE(s.slottime[4], 0);
  EXPECT_STREQ(prslv_slotname(40), "End push stk.");
  EXPECT_STREQ(prslv_slotname(30), "Elim.");
  EXPECT_STREQ(prslv_slotname(18), "");
  EXPECT_DEATH(prslv_checkflag(w.ctx, 2), "Assertion failed at src/prslv/prslv");
}


// Random queueing and popping keeps both sets consistent with a reference
// FIFO; the variable set passes its invariant check after every step.
TEST(PrslvQueue, RandomOperationsMatchAReferenceFifo) {
  prtest::Env env;
  // 37 and 70 are not multiples of 32, so the marks span two and three words with the last one
  // partly used.
  Queues w(env, 37, 70);
  // The fixed seed gives the same sequence on every run, so a failing step can be reproduced.
  std::mt19937 rng(7);
  std::vector<int32_t> cons, vars;  // reference order, each member once
  for (int step = 0; step < 4000; ++step) {
    const int what = int(rng() % 4);
    if (what == 0) {
      const int32_t i = int32_t(rng() % 37);
      if (std::find(cons.begin(), cons.end(), i) == cons.end()) cons.push_back(i);
      prslv_queuecon(&w.q, i);
    } else if (what == 1) {
      const int32_t j = int32_t(rng() % 70);
      if (std::find(vars.begin(), vars.end(), j) == vars.end()) vars.push_back(j);
      prslv_queuevar(&w.q, j);
    } else if (what == 2) {
      int32_t i;
      // A pop on an empty queue answers 0, and i is then not looked at.
      ASSERT_EQ(prslv_popcon(&w.q, &i), cons.empty() ? 0 : 1);
      if (!cons.empty()) {
        EXPECT_EQ(i, cons.front());
        cons.erase(cons.begin());
      }
    } else {
      int32_t j;
      ASSERT_EQ(prslv_popvar(&w.q, &j), vars.empty() ? 0 : 1);
      if (!vars.empty()) {
        EXPECT_EQ(j, vars.front());
        vars.erase(vars.begin());
      }
    }
    // This check aborts on a bad variable chain. The constraint queue is covered by its count and
    // by the membership loop below instead.
    prslv_checkvarqueue(&w.q);
    ASSERT_EQ(w.q.numqcon, int32_t(cons.size()));
    ASSERT_EQ(prslv_queueempty(&w.q), cons.empty() && vars.empty());
    // Going over all indices, not just the queued ones, also catches a mark that stays set after
    // its member was popped.
    for (int32_t i = 0; i < 37; ++i)
      ASSERT_EQ(prslv_isqueuedcon(&w.q, i) != 0,
                std::find(cons.begin(), cons.end(), i) != cons.end());
  }
}

// A broken variable set is caught by its check.
TEST(PrslvQueue, CheckCatchesBrokenSets) {
  prtest::Env env;
  Queues w(env, 1, 40);
  for (int32_t j : {3, 35, 9}) prslv_queuevar(&w.q, j);
  prslv_checkvarqueue(&w.q);
  // Only the count is falsified; the chain still links 3, 35 and 9, hence "2 c: 3".
  w.q.numqvar = 2;
  EXPECT_DEATH(prslv_checkvarqueue(&w.q), "numv: 2 c: 3");
  // The count is restored so that the next death can come only from the chain.
  w.q.numqvar = 3;
  // 40 is n, the end marker, so the chain is now 3, 35 and member 9 is cut off. Moving the tail to
  // 35 keeps it in line with the shorter chain, leaving the count of 3 against 2 as the mismatch.
  w.q.varnext[35] = 40;  // the chain ends early
  w.q.vartail = 35;
  EXPECT_DEATH(prslv_checkvarqueue(&w.q), "chain numv: 3 c: 2");
}

// x0 + 2 x1 - x2 (+ 0 x3) >= 1 over x0 in [0, 2], x1 >= -1 free above, x2
// fixed, x3 free; row 1 (x1 only) removed.
prtest::Lp accesslp() {
  prtest::Lp lp(3, 4);
  lp.at(0, 0) = 1, lp.at(0, 1) = 2, lp.at(0, 2) = -1, lp.at(2, 3) = 3;
  // Row 2 reads -4 x1 + 3 x3 <= 6. Row 1 is given no bounds, which leaves it free and so counted
  // as removed.
  lp.at(1, 1) = 5, lp.at(2, 1) = -4;
  lp.row(0, 1, prtest::kInf), lp.row(2, -prtest::kInf, 6);
  lp.col(0, 0, 2), lp.col(1, -1, prtest::kInf), lp.col(2, 7, 7);
  return lp;
}

TEST(PrslvAccess, ColumnsAndRowsSkipRemovedItems) {
  prtest::Env env;
  prtest::Working w(env, accesslp());
  ASSERT_TRUE(w.ok);
  spmat *acolt = nullptr;
  // The transpose holds the rows of acol as columns, which is what row access reads. The test owns
  // it and frees it at the end.
  ASSERT_EQ(spmat_transpose(w.acol, nullptr, 0, 0, &acolt), 1);
  prslv_access acc{env.sys, w.work.connz, w.work.varnz, w.lp.bkc.data(), w.lp.bkx.data(), w.acol, acolt};
  int32_t i;
  double a;
  prslv_getcolfirst(w.ctx, 1, &i, &a);  // row 1 is free
  EXPECT_EQ(i, 0);
  EXPECT_EQ(a, 2);
  // Column 4 is one past the last of the four.
  EXPECT_DEATH(prslv_getcolfirst(w.ctx, 4, &i, &a), "Assertion failed");

  int32_t count = -1, idx[4];
  double dense[3] = {-9, -9, -9};
  // Without index and value arrays only the count is returned: 2, since the entry 5 in row 1 is
  // skipped.
  prslv_getcol(&acc, 1, &count, nullptr, nullptr);
  EXPECT_EQ(count, 2);
  prslv_getcol(&acc, 1, &count, idx, dense);  // values land at their rows only
  EXPECT_EQ(std::vector<int32_t>(idx, idx + 2), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(std::vector<double>(dense, dense + 3), (std::vector<double>{2, -9, -4}));

  double packed[4];
  // The flag 1 selects a row and 0 a column; the number after it is the index.
  prslv_getrowcol(&acc, 1, 0, &count, idx, packed);  // row 0 without the fixed x2
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::vector<double>(packed, packed + 2), (std::vector<double>{1, 2}));
  prslv_getrowcol(&acc, 0, 1, &count, nullptr, packed);  // column 1 without row 1
  EXPECT_EQ(std::vector<double>(packed, packed + 2), (std::vector<double>{2, -4}));
  double scattered[4] = {0, 0, 0, 0};
  // With both count and idx null the values are scattered to their own indices: row 2 puts -4 at 1
  // and 3 at 3.
  prslv_getrowcol(&acc, 1, 2, nullptr, nullptr, scattered);
  EXPECT_EQ(std::vector<double>(scattered, scattered + 4), (std::vector<double>{0, -4, 0, 3}));

  // prslv_getcol compares the live entries it finds with the stored count, so callers must keep
  // varnz current when they remove rows.
  w.work.varnz[1] = 3;
  EXPECT_DEATH(prslv_getcol(&acc, 1, &count, nullptr, nullptr), "Variable. varnz\\[1\\]: 2 != 3");
  spmat_free(&acolt);
}

TEST(PrslvAccess, ToleranceTestsAndRowActivity) {
  prtest::Env env;
  prtest::Working w(env, accesslp());
  double d = 0;
  const double tolx = w.param.tolx;
  EXPECT_FALSE(prslv_isabove(w.ctx, &w.param, 1 + tolx, 1, &d));  // exactly tolx is not above
  // The difference is written even when the answer is false. It is compared with (1 + tolx) - 1
  // because rounding makes that differ slightly from tolx.
  EXPECT_EQ(d, (1 + tolx) - 1);
  EXPECT_TRUE(prslv_isabove(w.ctx, &w.param, 1 + 2 * tolx, 1, &d));
  EXPECT_TRUE(prslv_isnear(w.ctx, &w.param, 1, 1 + tolx / 2));
  EXPECT_FALSE(prslv_isnear(w.ctx, &w.param, 1, 1 + 2 * tolx));
  // A NaN counts as near, so this test cannot be used to detect one.
  EXPECT_TRUE(prslv_isnear(w.ctx, &w.param, NAN, 1));

  spmat *acolt = nullptr;
  ASSERT_EQ(spmat_transpose(w.acol, nullptr, 0, 0, &acolt), 1);
  int32_t nl, nu;
  double ls, us;
  // nl and nu count the infinite contributions to the lower and upper activity, ls and us sum the
  // finite ones. The fixed x2 is left out: its -1 * 7 would make ls -9.
  prslv_rowactivity(w.ctx, acolt, 0, &nl, &nu, &ls, &us);
  // x0 gives 0 and 2, x1 gives 2*(-1) below and nothing finite above.
  EXPECT_EQ(std::vector<double>({double(nl), double(nu), ls, us}), (std::vector<double>{0, 1, -2, 2}));
  // In row 2, x1 >= -1 with coefficient -4 gives at most 4 and no lower limit, and the free x3 is
  // infinite both ways: nl 2, nu 1, ls 0, us 4.
  prslv_rowactivity(w.ctx, acolt, 2, &nl, &nu, &ls, &us);
  EXPECT_EQ(std::vector<double>({double(nl), double(nu), ls, us}), (std::vector<double>{2, 1, 0, 4}));
  EXPECT_DEATH(prslv_rowactivity(w.ctx, acolt, 1, &nl, &nu, &ls, &us), "Assertion failed");
  spmat_free(&acolt);

  prslv_addwork(w.ctx, &w.stats, 0, 3);
  prslv_addwork(w.ctx, &w.stats, 0, 1);
  EXPECT_EQ(workcount_todouble(&w.stats.work), 4);
}

}  // namespace prslv_test
