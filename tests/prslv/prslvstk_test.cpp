/*
 * Tests the reduction stack, on which presolve pushes typed records of ints and doubles that are
 * later popped newest first. A push opens a record and hands out room for its values, the caller
 * fills it, and a commit stores it; only one record may be open at a time. The Stack fixture does
 * all three steps with values derived from the record's type and size, so a pop can be checked
 * without keeping a copy. The tests cover storage sizes, repeated walks, the reduction limit,
 * release, failing allocations and fatal misuse.
 */
#include "prslv/prslvstk.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "cpub/bsto.h"
#include "presolve/env.h"

namespace prslvstk_test {

// Must be declared after its Env, so that the context is freed while the environment still exists.
// ctx stays null when creation fails, which tests with an allocation limit have to check before
// pushing.
struct Stack {
  explicit Stack(prtest::Env &env, int32_t m = 4, int32_t n = 4) {
    ctx = prslv_create(env.sys, env.buf, env.buf2, env.menv, m, n);
    prslv_defaultparam(&param);
    prslv_clearstats(env.sys, &stats);
  }
  ~Stack() { prslv_free(&ctx); }

  // Pushes and commits a record whose ints are base, base+1, ... and whose
  // doubles are base + 0.5, base + 1.5, ...
  int32_t push(int32_t rtype, int64_t nint, int64_t ndbl, int64_t xint = 0, int64_t xdbl = 0) {
    int32_t *ints = nullptr;
    double *dbls = nullptr;
    const int32_t r = prslv_push(ctx, &param, &stats, rtype, nint, ndbl, xint, xdbl, &ints, &dbls);
    // A refused push must hand out no arrays, and there is then nothing to commit.
    if (r != 0) {
      EXPECT_EQ(ints, nullptr);
      EXPECT_EQ(dbls, nullptr);
      return r;
    }
    // Type 9 with 2 ints gives base 902: ints 902, 903 and doubles from 902.5.
    const int32_t base = 100 * rtype + int32_t(nint);
    // The whole requested room is written, not just the stored part, so room that is too small can
    // show up as a bad write.
    for (int64_t k = 0; k < std::max(nint, xint); ++k) ints[k] = base + int32_t(k);
    for (int64_t k = 0; k < std::max(ndbl, xdbl); ++k) dbls[k] = base + k + 0.5;
    // Committing sets both pointers to null, so the caller cannot go on writing to a closed
    // record.
    prslv_commit(ctx, &param, &stats, &ints, &dbls);
    EXPECT_EQ(ints, nullptr);
    EXPECT_EQ(dbls, nullptr);
    return r;
  }

  prslv_ctx *ctx = nullptr;
  prslv_param param{};
  prslv_stats stats{};
};

// One pushed record and what the store should show for it. The size is 4 bytes per int and 8 per
// double, plus 16 for the two counts when they are stored: 3 ints and 1 double with counts take 12
// + 8 + 16 = 36.
struct Rec {
  int32_t rtype;
  int64_t nint, ndbl, xint, xdbl;
  int32_t typeentry;  // the entry of stktypes: negative when the record carries its counts
  uint64_t bytes;     // bytes the record takes in the store
};

TEST(PrslvStack, RecordsPopNewestFirstTwice) {
  prtest::Env env;
  Stack s(env);
  const Rec recs[] = {
      {9, 2, 1, 0, 0, 9, 16},             // the fixed sizes: no counts
      {9, 3, 1, 0, 0, -9, 12 + 8 + 16},   // more ints than the fixed sizes
      {4, 5, 6, 10, 9, -4, 20 + 48 + 16}, // extra room is not stored
      {4, 5, 5, 0, 0, 4, 20 + 40},
      {1, 4, 3, 0, 0, -1, 16 + 24 + 16},  // a kind without fixed sizes
      {1, 0, 0, 0, 0, 1, 0},              // ... stores nothing when empty
      {44, 1, 0, 0, 0, 44, 4},
      {62, 0, 0, 2, 0, -62, 16},          // room without stored ints
  };
  uint64_t total = 0;
  for (const Rec &r : recs) {
    SCOPED_TRACE(r.rtype);
    ASSERT_EQ(s.push(r.rtype, r.nint, r.ndbl, r.xint, r.xdbl), 0);
    total += r.bytes;
    EXPECT_EQ(s.ctx->stktypes[s.ctx->stknum - 1], r.typeentry);
    // The store grows by exactly the bytes of each record, so there is no padding or header
    // between records.
    EXPECT_EQ(bsto_size(s.ctx->stkstore), total);
    // The capacity has to cover the extra room too, even though that part is never stored.
    EXPECT_GE(s.ctx->stkintcap, std::max(r.nint, r.xint));
    EXPECT_GE(s.ctx->stkdblcap, std::max(r.ndbl, r.xdbl));
  }
  const int64_t count = std::size(recs);
  EXPECT_EQ(prslv_numreductions(s.ctx), count);
  EXPECT_EQ(s.stats.slotcount[PRSLV_SLOT_COMMIT], count);

  // Popping only moves a position and leaves the records in place, so prslv_startpop allows a
  // second walk with the same results.
  for (int walk = 0; walk < 2; ++walk) {
    SCOPED_TRACE(walk);
    prslv_startpop(s.ctx);
    for (int64_t k = count - 1; k >= 0; --k) {
      const Rec &r = recs[k];
      int32_t rtype = 0, *ints = nullptr;
      double *dbls = nullptr;
      ASSERT_EQ(prslv_pop(s.ctx, &rtype, &ints, &dbls), 1);
      EXPECT_EQ(rtype, r.rtype);
      ASSERT_EQ(s.ctx->stknint, r.nint);
      ASSERT_EQ(s.ctx->stkndbl, r.ndbl);
      const int32_t base = 100 * r.rtype + int32_t(r.nint);
      for (int64_t q = 0; q < r.nint; ++q) EXPECT_EQ(ints[q], base + q);
      for (int64_t q = 0; q < r.ndbl; ++q) EXPECT_EQ(dbls[q], base + q + 0.5);
    }
    int32_t rtype;
    int32_t *ints;
    double *dbls;
    // Once the oldest record is out, another pop answers 0 and the position stays at 0.
    EXPECT_EQ(prslv_pop(s.ctx, &rtype, &ints, &dbls), 0);
    EXPECT_EQ(s.ctx->stkpos, 0);
  }
}

TEST(PrslvStack, ReductionLimitStoresNothing) {
  // A negative limit means none. With a limit of 2 the pushes k = 0 and 1 succeed and the other
  // three are refused.
  struct Case {
    int64_t limit;
    int accepted;  // of five pushes
  } cases[] = {{0, 0}, {2, 2}, {-1, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.limit);
    prtest::Env env;
    Stack s(env);
    s.param.maxnumreductions = c.limit;
    for (int k = 0; k < 5; ++k) {
      const int32_t r = s.push(9, 2, 1);
      EXPECT_EQ(r, k < c.accepted ? 0 : PRSLV_RES_REDUCTIONLIMIT);
    }
    EXPECT_EQ(prslv_numreductions(s.ctx), c.accepted);
    EXPECT_EQ(bsto_size(s.ctx->stkstore), uint64_t(c.accepted) * 16);
    // A refused push must leave the stack idle, or the next push would die on its open-record
    // assertion.
    EXPECT_EQ(s.ctx->stkidle, 1);
  }
}

TEST(PrslvStack, EmptyAndReleasedStacksPopNothing) {
  prtest::Env env;
  Stack s(env, 0, 0);  // a page size of 0 becomes 1
  int32_t rtype;
  int32_t *ints;
  double *dbls;
  prslv_startpop(s.ctx);
  EXPECT_EQ(prslv_pop(s.ctx, &rtype, &ints, &dbls), 0);
  ASSERT_EQ(s.push(28, 2, 2), 0);
  // The release drops the store and all records but keeps the context, so later calls must cope
  // with a null store, both with and without a new prslv_startpop.
  prslv_releasestack(s.ctx);
  EXPECT_EQ(prslv_numreductions(s.ctx), 0);
  EXPECT_EQ(s.ctx->stkstore, nullptr);
  EXPECT_EQ(prslv_pop(s.ctx, &rtype, &ints, &dbls), 0);
  prslv_startpop(s.ctx);
  EXPECT_EQ(prslv_pop(s.ctx, &rtype, &ints, &dbls), 0);
}

// Every allocation a push makes may fail: the push then answers 1 and
// leaves no record open; the records stored before are intact.
TEST(PrslvStack, OutOfMemoryOpensNoRecord) {
  // Counts refused pushes, so the test cannot pass without having met a failure.
  int failures = 0;
  for (int64_t limit = 0; limit < 40; ++limit) {
    prtest::Env env(limit);
    if (!env.ok) continue;
    Stack s(env);
    if (!s.ctx) continue;
    int pushed = 0;
    for (int k = 0; k < 6; ++k) {
      // Each push asks for 40 more ints and doubles than the last, so buffers that fitted earlier
      // records have to grow and allocate again.
      const int32_t r = s.push(k % 2 ? 4 : 1, 5 + 40 * k, 6 + 40 * k);
      ASSERT_TRUE(r == 0 || r == PRSLV_RES_NOSPACE);
      EXPECT_EQ(s.ctx->stkidle, 1);
      if (r) {
        ++failures;
        break;
      }
      ++pushed;
    }
    EXPECT_EQ(prslv_numreductions(s.ctx), pushed);
    prslv_startpop(s.ctx);
    int32_t rtype, *ints;
    double *dbls;
    int popped = 0;
    while (prslv_pop(s.ctx, &rtype, &ints, &dbls)) {
      // Pops run backwards: with 3 records pushed, the first pop is k = 2 and must have 5 + 80 =
      // 85 ints.
      const int k = pushed - 1 - popped++;
      EXPECT_EQ(s.ctx->stknint, 5 + 40 * k);
      EXPECT_EQ(ints[0], 100 * rtype + 5 + 40 * k);
    }
    EXPECT_EQ(popped, pushed);
  }
  EXPECT_GT(failures, 0);
}

TEST(PrslvStackDeath, UnknownKindsAndOpenRecordsAreFatal) {
  prtest::Env env;
  Stack s(env);
  int64_t ni, nd;
  for (int32_t rtype : {0, 22, 25, 38, 42, 48, 79})
    EXPECT_DEATH(prslv_rtypesizes(s.ctx, rtype, &ni, &nd),
                 "Unknown reduction type rtype=" + std::to_string(rtype));
  prslv_rtypesizes(s.ctx, 39, &ni, &nd);  // reserved, yet a known size
  EXPECT_EQ(ni + nd, 0);
  int32_t *ints;
  double *dbls;
  // This record is left open on purpose, so that the push after it breaks the rule of one open
  // record.
  ASSERT_EQ(prslv_push(s.ctx, &s.param, &s.stats, 9, 2, 1, 0, 0, &ints, &dbls), 0);
  EXPECT_DEATH(prslv_push(s.ctx, &s.param, &s.stats, 9, 2, 1, 0, 0, &ints, &dbls),
               "Assertion failed at src/prslv/prslvstk");
  // The fatal push ended only the child process; here the first record is still open and can be
  // committed normally.
  prslv_commit(s.ctx, &s.param, &s.stats, &ints, &dbls);
}

}  // namespace prslvstk_test
