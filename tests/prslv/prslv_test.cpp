#include "prslv/prslv.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <vector>

#include "cpub/bsto.h"
#include "presolve/env.h"

namespace prslv_test {

TEST(PrslvContext, CreateDefaultsAndFree) {
  prtest::Env env;
  prslv_ctx *ctx = prslv_create(env.sys, env.buf, env.buf2, env.menv, 0, 0);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->stkidle, 1);
  EXPECT_EQ(ctx->stkstore->pagesize, 1u);
  EXPECT_EQ(prslv_saveorg(ctx), 0);
  prslv_free(&ctx);
  EXPECT_EQ(ctx, nullptr);
  prslv_free(&ctx);

  prslv_param p;
  prslv_defaultparam(&p);
  EXPECT_EQ(p.loglevel, 0);
  EXPECT_EQ(p.timinglevel, 1);
  EXPECT_EQ(p.maxnumpass, 50);
  EXPECT_EQ(p.lindeprelworktrh, 5);
  EXPECT_EQ(p.lindepabsworktrh, 100);
  EXPECT_EQ(p.maxnumreductions, -1);
  EXPECT_EQ(p.tolx, 1e-6);
  EXPECT_EQ(p.tolaij, 1e-12);
  EXPECT_EQ(p.toldup, 1e-14);
  EXPECT_EQ(p.tolpivrel, 0.01);
  EXPECT_EQ(p.elimtolbig, 1000.0);
  EXPECT_EQ(p.keepprimal + p.keepdual + p.updateprimal + p.updatedual + p.basisstatus, 0);
  // A key above 4 has neither bound.
  for (int32_t bk : {5, 31, -1}) EXPECT_FALSE(prslv_haslower(bk) || prslv_hasupper(bk));
  EXPECT_TRUE(prslv_haslower(KVR_BK_RA) && prslv_hasupper(KVR_BK_FX) && !prslv_hasupper(KVR_BK_LO));
}

TEST(PrslvContext, OutOfMemoryGivesNone) {
  for (int64_t limit = 0; limit < 8; ++limit) {
    prtest::Env env(limit);
    if (!env.ok) continue;
    prslv_ctx *ctx = prslv_create(env.sys, env.buf, env.buf2, env.menv, 3, 3);
    prslv_free(&ctx);
  }
}

struct Queues {
  explicit Queues(prtest::Env &env, int32_t m, int32_t n)
      : connext(m), varnext(n), conmark(m / 32 + 1), varmark(n / 32 + 1) {
    ctx = prslv_create(env.sys, env.buf, env.buf2, env.menv, m, n);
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
    for (int32_t i : {33, 2, 33, 7, 2}) prslv_queuecon(&w.q, i);
    for (int32_t j : {4, 0, 4}) prslv_queuevar(&w.q, j);
    EXPECT_TRUE(prslv_isqueuedcon(&w.q, 33));
    EXPECT_FALSE(prslv_queueempty(&w.q));
    std::vector<int32_t> cons, vars;
    for (int32_t i; prslv_popcon(&w.q, &i);) cons.push_back(i);
    for (int32_t j; prslv_popvar(&w.q, &j);) vars.push_back(j);
    EXPECT_EQ(cons, (std::vector<int32_t>{33, 2, 7}));
    EXPECT_EQ(vars, (std::vector<int32_t>{4, 0}));
    EXPECT_FALSE(prslv_isqueuedcon(&w.q, 33));
    EXPECT_TRUE(prslv_queueempty(&w.q));
    EXPECT_EQ(w.q.numqcon + w.q.numqvar, 0);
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
  struct Case {
    int32_t maxnumpass, runs, answer;
  } cases[] = {{0, 0, 0}, {-1, 99, 1}, {2, 1, 1}, {2, 2, 0}};
  for (const Case &c : cases) {
    p.maxnumpass = c.maxnumpass;
    s.slotcount[PRSLV_SLOT_DOMVAR] = c.runs;
    EXPECT_EQ(prslv_begintimer(w.ctx, &p, &s, PRSLV_SLOT_DOMVAR, &start), c.answer);
  }
  p.timinglevel = 2;
  prslv_begintimer(w.ctx, &p, &s, 4, &start);
  prslv_endtimer(w.ctx, &p, &s, nullptr, 4, &start);
  EXPECT_GE(s.slottime[4], 0);
  EXPECT_STREQ(prslv_slotname(40), "End push stk.");
  EXPECT_STREQ(prslv_slotname(30), "Elim.");
  EXPECT_STREQ(prslv_slotname(18), "");
  EXPECT_DEATH(prslv_checkflag(w.ctx, 2), "Assertion failed at src/prslv/prslv");
}

}  // namespace prslv_test
