/*
 * Checks the lu object through its settings, the events that discard a factor, its work
 * statistics, fatal misuse, failing allocations and the slots that hold its rows. Tests that need
 * a factor get one from lutest::factorize on a seeded random matrix. The slot test instead fills
 * the row pools by hand, derives the column copy from them, and then follows slots as rows grow,
 * move and are compacted.
 */
#include "lu/ludat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpub/sysenv.h"
#include "lu/lufac.h"
#include "lu/lusto.h"
#include "lutest.h"

namespace ludat_test {

// The 10 and 12 given at creation are the limits for later row and column counts.
class LuObject : public testing::Test {
 protected:
  void SetUp() override {
    sys_ = lutest::makesys();
    ASSERT_EQ(ludat_create(sys_, 10, 12, &o_), 0);
  }
  void TearDown() override {
    // The object goes before the environment it was created from.
    ludat_free(&o_);
    sysenv_destroy(&sys_);
  }
  sysenv *sys_ = nullptr;
  lu *o_ = nullptr;
};

TEST_F(LuObject, SettingsAndTheirLimits) {
  EXPECT_EQ(o_->pivotmode, 1);
  EXPECT_EQ(o_->searchlimit, 5);
  EXPECT_EQ(o_->factormode, LU_INVALID);
  EXPECT_EQ(ludat_getstoragesize(o_), 0);
  // The relative pivot tolerance is clipped to 1e-4 .. 0.9999 rather than refused.
  ludat_settol(o_, LU_TOL_RELPIV, 1.5);
  EXPECT_EQ(ludat_gettol(o_, LU_TOL_RELPIV), 0.9999);
  ludat_settol(o_, LU_TOL_RELPIV, 0.0);
  EXPECT_EQ(ludat_gettol(o_, LU_TOL_RELPIV), 1e-4);
  ludat_settol(o_, LU_TOL_ABSPIV, 1e-5);
  ludat_settol(o_, LU_TOL_SOLVEABS, 3.0);
  ludat_setpivotmode(o_, 2);
  // A negative limit is stored as 0; n starts at 7 so that the 0 must come from the getter.
  ludat_setrefactorlimit(o_, 1, -3);
  int32_t n = 7;
  ludat_getrefactorlimit(o_, 1, &n);
  EXPECT_EQ(n, 0);
  ludat_setrefactorlimit(o_, 1, 40);
  ludat_resettols(o_);
  EXPECT_EQ(ludat_gettol(o_, LU_TOL_ABSPIV), 1e-8);
  EXPECT_EQ(ludat_gettol(o_, LU_TOL_RELPIV), 0.01);
  EXPECT_EQ(o_->tol6, 3.0);  // the solve tolerances keep their values
  EXPECT_EQ(ludat_getpivotmode(o_), 1);
  ludat_getrefactorlimit(o_, 1, &n);
  EXPECT_EQ(n, 0);
  ludat_resettols(nullptr);

  int32_t cap = 0;
  ASSERT_EQ(ludat_setnrow(o_, 10), 0);
  ludat_suggestcapacity(o_, &cap);
  EXPECT_EQ(cap, 51);
  char name[32];
  ludat_gettaskname(o_, LUT_FACTOR, name);
  EXPECT_STREQ(name, "Factor");
  // Number 40 has no name and 53 is past the last task; both must overwrite the "Factor" still in
  // the buffer.
  ludat_gettaskname(o_, 40, name);
  EXPECT_STREQ(name, "");
  ludat_gettaskname(o_, 53, name);
  EXPECT_STREQ(name, "");
  ludat_gettaskname(o_, LUT_FIRSTCOLTRI, name);
  EXPECT_STREQ(name, "Setup fir. col. tri.");
  EXPECT_FALSE(ludat_isfactored(nullptr));
  // Without a factor the call returns 15, and the output pointers may be null.
  EXPECT_EQ(ludat_getfactorsettings(o_, nullptr, nullptr, nullptr), 15);
}

TEST_F(LuObject, DimensionsAndStorageInvalidateTheFactor) {
  const lutest::Matrix a = lutest::randomsparse(10, 3, 7, true);
  ASSERT_EQ(lutest::factorize(o_, a, lutest::Input::Col), 0);
  ASSERT_TRUE(ludat_isfactored(o_));
  int32_t mode = 0;
  double rel = 0, abs = 0;
  EXPECT_EQ(ludat_getfactorsettings(o_, &mode, &rel, &abs), 0);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(rel, 0.01);
  EXPECT_EQ(ludat_setnrow(o_, 10), 0);  // unchanged: still factored
  EXPECT_TRUE(ludat_isfactored(o_));
  // 11 and 13 exceed the limits 10 and 12: the call returns 2 and leaves both the dimension and
  // the factor alone.
  EXPECT_EQ(ludat_setnrow(o_, 11), 2);
  EXPECT_EQ(ludat_setncol(o_, 13), 2);
  EXPECT_EQ(o_->nrow, 10);
  EXPECT_TRUE(ludat_isfactored(o_));
  const int32_t cap = ludat_getstoragesize(o_);
  const double *pool = o_->valr;
  EXPECT_EQ(ludat_resizestorage(o_, cap), 0);  // same capacity: pools kept
  EXPECT_FALSE(ludat_isfactored(o_));
  EXPECT_EQ(o_->valr, pool);
  ASSERT_EQ(lutest::factorize(o_, a, lutest::Input::Col), 0);
  // 9 is within the limit but differs from 10, so the factor and the stored row order lose their
  // validity.
  EXPECT_EQ(ludat_setnrow(o_, 9), 0);
  EXPECT_FALSE(ludat_isfactored(o_));
  EXPECT_EQ(o_->rowseqvalid, 0);
  ludat_releasestorage(o_);
  EXPECT_EQ(ludat_getstoragesize(o_), 0);
  // Brings the pools back at the capacity they had before the release.
  EXPECT_EQ(ludat_restorestorage(o_), 0);
  EXPECT_EQ(ludat_getstoragesize(o_), cap);
  // Needed for the next step: from 100 on, the floor would not show.
  ASSERT_LT(cap, 100);
  EXPECT_EQ(ludat_ensurecapacity(o_, 10, 1), 0);  // at least 100
  EXPECT_EQ(ludat_getstoragesize(o_), 100);
  EXPECT_EQ(ludat_ensurecapacity(o_, 30, 1), 0);
  EXPECT_EQ(ludat_getstoragesize(o_), 100);
  // The results fit twice the request with a floor of 100: for 30 the 60 is already covered, for
  // 80 the capacity grows to 160.
  EXPECT_EQ(ludat_ensurecapacity(o_, 80, 1), 0);
  EXPECT_EQ(ludat_getstoragesize(o_), 160);
}

TEST_F(LuObject, StatisticsAreKeptPerTaskInBothSets) {
  const lutest::Matrix a = lutest::randomsparse(10, 3, 9, true);
  ASSERT_EQ(lutest::factorize(o_, a, lutest::Input::Col), 0);
  ASSERT_EQ(lutest::factorize(o_, a, lutest::Input::Col), 0);
  // Set 0 covers the latest factorization, set 1 both of them.
  EXPECT_EQ(ludat_gettaskcount(o_, LUT_FACTOR, 0), 1u);
  EXPECT_EQ(ludat_gettaskcount(o_, LUT_FACTOR, 1), 2u);
  EXPECT_EQ(ludat_gettaskcount(o_, LUT_INPUT, 0), 10u);
  double t = -1;
  ludat_gettasktime(o_, LUT_FACTOR, 1, &t);
  EXPECT_GT(t, 0.0);  // always timed
  workcount w, total;
  ludat_getworkcount(o_, LUT_INPUT, 0, &w);
  // Input work is three units per nonzero.
  EXPECT_EQ(workcount_todouble(&w), 3.0 * static_cast<double>(a.nnz()));
  ludat_gettotalwork(o_, 1, &total);
  // Two inputs alone make up twice w, so the total must also hold work of other tasks.
  EXPECT_GT(workcount_todouble(&total), 2 * workcount_todouble(&w));
  EXPECT_EQ(o_->stats.numfactor, 2);
  EXPECT_EQ(o_->stats.nnzbas, a.nnz());

  // Work past 64 bits is carried exactly, in each set and in the totals.
  workcount before, want, got;
  // Taken before the additions, since the total already contains the work of two factorizations.
  ludat_gettotalwork(o_, 1, &before);
  // The sum is 2 * (2^64 - 1) + 5 = 2^65 + 3, beyond a 64-bit counter.
  for (uint64_t add : {UINT64_MAX, UINT64_MAX, uint64_t{5}}) lustats_addwork(o_, LUT_UPDATE, add);
  workcount_setu64(&want, UINT64_MAX);
  workcount_addu64(&want, UINT64_MAX);
  workcount_addu64(&want, 5);
  for (int32_t cumulative : {0, 1}) {
    ludat_getworkcount(o_, LUT_UPDATE, cumulative, &got);
    EXPECT_EQ(workcount_compare(&got, &want), 0) << cumulative;
  }
  workcount_add(&want, &before);
  ludat_gettotalwork(o_, 1, &got);
  EXPECT_EQ(workcount_compare(&got, &want), 0);
  int32_t lsize = 0, usize = 0;
  ludat_getupdatestats(o_, &lsize, &usize);
  EXPECT_EQ(lsize, o_->nzl);
  EXPECT_EQ(usize, o_->nzu);
}

// EXPECT_DEATH runs its statement in a child process, so o survives here and can be freed at the
// end. An empty pattern accepts any message.
TEST(LuObjectFatal, ProgrammingErrorsAreFatal) {
  sysenv *sys = lutest::makesys();
  lu *o = nullptr;
  ASSERT_EQ(ludat_create(sys, 0, 0, &o), 0);  // no rows: nothing to allocate per row
  EXPECT_DEATH(ludat_settol(o, 7, 1.0), "ltol: 7");
  EXPECT_DEATH(ludat_gettol(o, 0), "");
  EXPECT_DEATH(ludat_setrefactorlimit(o, 2, 5), "Unknown treshold");
  lu *bad = nullptr;
  EXPECT_DEATH(ludat_create(sys, 5, 4, &bad), "Assertion failed");
  ludat_free(&o);
  sysenv_destroy(&sys);
}

// Every allocation of creation and of a pool resize fails in turn: 9, no
// object or no pools, and nothing left allocated.
TEST(LuObjectAlloc, EveryAllocationFailureIsClean) {
  int32_t failed = 0;
  // Each round raises the limit by one and so moves the point of failure; the loop ends at the
  // first round where creation and resize both succeed.
  for (int64_t limit = 0; limit < 400; ++limit) {
    sysenv *sys = lutest::makesys(1, limit);
    // At low limits the environment itself cannot be created, and there is nothing to test.
    if (!sys) continue;
    uint64_t base = 0, peak = 0;
    sysenv_getmemusage(sys, &base, &peak);
    // A non-null start value shows that a failed creation writes nullptr.
    lu *o = reinterpret_cast<lu *>(&failed);
    const int32_t r = ludat_create(sys, 30, 40, &o);
    uint64_t now = 0;
    sysenv_getmemusage(sys, &now, &peak);
    if (r != 0) {
      EXPECT_EQ(r, 9);
      EXPECT_EQ(o, nullptr);
      EXPECT_EQ(now, base);
      ++failed;
    } else {
      const int32_t s = ludat_resizestorage(o, 500);
      if (s != 0) {
        EXPECT_EQ(s, 9);
        EXPECT_EQ(ludat_getstoragesize(o), 0);
        EXPECT_EQ(o->valr, nullptr);
        EXPECT_EQ(o->posr, nullptr);
        // base is reused here for the usage after the failed resize, which must equal the usage
        // right after creation.
        sysenv_getmemusage(sys, &base, &peak);
        EXPECT_EQ(base, now);
        ++failed;
      }
      ludat_free(&o);
      sysenv_getmemusage(sys, &now, &peak);
      sysenv_destroy(&sys);
      if (s == 0) break;
      continue;
    }
    sysenv_destroy(&sys);
  }
  EXPECT_GE(failed, 10);  // creation makes four blocks, the resize six
}

// Slot sizes: powers of two capped by the other dimension; in the ready state
// a column always keeps room for one more entry.
TEST(LuSlots, SizeRules) {
  struct {
    int32_t n, cap, grow, init, readycol;
  } const cases[] = {
      {0, 100, 0, 0, 2},   {1, 100, 1, 2, 2},       {3, 100, 4, 4, 4},
      {4, 100, 4, 4, 8},   {5, 100, 8, 8, 8},       {5, 6, 6, 8, 8},
      {1024, 5000, 1024, 1024, 2048}, {1025, 1500, 1500, 1500, 1500},
  };
  // For n = 5 the growth size is 8, or 6 when capped at 6. A ready column with 4 entries gets 8,
  // as a slot of 4 would be full.
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " cap " << c.cap);
    EXPECT_EQ(lusto_growsize(c.n, c.cap), c.grow);
    EXPECT_EQ(lusto_initsize(c.n, c.cap), c.init);
    EXPECT_EQ(lusto_readycolsize(c.n, c.cap), c.readycol);
  }
}

// Rows in the pools of a factorization in progress: growth, reuse of a freed
// slot by size class, and compaction when the row area would reach L.
TEST(LuSlots, RowSlotsGrowMoveAndAreReused) {
  sysenv *sys = lutest::makesys();
  lu *o = nullptr;
  ASSERT_EQ(ludat_create(sys, 8, 20, &o), 0);
  ASSERT_EQ(ludat_setnrow(o, 8), 0);
  ASSERT_EQ(ludat_setncol(o, 20), 0);
  ASSERT_EQ(ludat_resizestorage(o, 64), 0);
  lufac_begininput(o);
  o->factormode = LU_FACTORING;
  lusto_clearfreelists(o, 1);
  lusto_clearfreelists(o, 0);
  // Rows 0..5 with 3 entries in slots of 4, rows 6 and 7 with one entry in slots of 1.
  int32_t end = 0;
  // Rows 0 to 5 start at 4 * i, row 6 at 24 and row 7 at 25. The value 10 * i + t names its row
  // and place, so a moved entry can be recognised.
  for (int32_t i = 0; i < 8; ++i) {
    o->rowseq[i] = i;
    o->upermb[i] = i;
    o->ufirr[i] = end;
    o->uuser[i] = i < 6 ? 3 : 1;
    o->uszer[i] = i < 6 ? 4 : 1;
    for (int32_t t = 0; t < o->uuser[i]; ++t) {
      o->subj[end + t] = (i + t) % 20;
      o->valr[end + t] = 10.0 * i + t;
    }
    end += o->uszer[i];
  }
  o->uendr = end;
  ASSERT_EQ(end, 26);
  // Builds the column copy from the rows, so the row fields and uendr must be set first.
  ASSERT_EQ(lusto_buildcols(o, "test", __LINE__, nullptr), 0);

  ASSERT_EQ(lusto_resizerow(o, 2, 5), 0);  // 3 -> 5 entries: a slot of 8 at the end
  EXPECT_EQ(o->uszer[2], 8);
  EXPECT_EQ(o->ufirr[2], 26);
  // The third entry of row 2 moved from position 10 to 26 + 2.
  EXPECT_EQ(o->valr[28], 22.0);
  EXPECT_EQ(o->posr[o->posc[27]], 27);  // the column copy follows the move
  ASSERT_EQ(lusto_resizerow(o, 2, 8), 0);  // fits already
  EXPECT_EQ(o->ufirr[2], 26);
  ASSERT_EQ(lusto_resizerow(o, 5, 4), 0);  // same slot size: stays
  EXPECT_EQ(o->ufirr[5], 20);
  ASSERT_EQ(lusto_resizerow(o, 6, 3), 0);  // takes the slot of 4 that row 2 left
  EXPECT_EQ(o->ufirr[6], 8);
  EXPECT_EQ(o->uszer[6], 4);
  // Two entries need a slot of 2, and the slot of 1 that row 6 left is too small, so the row goes
  // to the end, 26 + 8 = 34.
  ASSERT_EQ(lusto_resizerow(o, 7, 2), 0);
  EXPECT_EQ(o->ufirr[7], 34);
  EXPECT_EQ(o->uendr, 36);

  // L takes the top; growing a row now needs a compaction to fit.
  o->lbeg = 36;
  const int64_t gc = o->numgc;
  // With a slot of 8 for row 0 the slots would add up to 38, so an end at 34 means that compaction
  // also shrank some of them.
  ASSERT_EQ(lusto_resizerow(o, 0, 8), 0);
  EXPECT_EQ(o->numgc, gc + 1);
  EXPECT_EQ(o->uendr, 34);
  EXPECT_EQ(o->uszer[0], 8);
  // The links between the two copies must agree for every entry after the moves: posc leads to the
  // column copy, and posr leads back.
  for (int32_t i = 0; i < 8; ++i)
    for (int32_t e = o->ufirr[i]; e < o->ufirr[i] + o->uuser[i]; ++e) {
      EXPECT_EQ(o->subi[o->posc[e]], i);
      EXPECT_EQ(o->posr[o->posc[e]], e);
    }
  EXPECT_EQ(o->valr[o->ufirr[4] + 2], 42.0);
  EXPECT_EQ(o->valr[o->ufirr[2] + 1], 21.0);
  // Three free positions cannot take a slot of 16 even after compaction, and the call returns 12.
  o->lbeg = o->uendr + 3;
  EXPECT_EQ(lusto_resizerow(o, 1, 16), 12);
  ludat_free(&o);
  sysenv_destroy(&sys);
}

}  // namespace ludat_test
