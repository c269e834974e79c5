// The set-up operation end to end: orders, sparse factor analysis, chunk
// tables, the hat and bar structures, ordering options and events.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "ipfacproblem.h"
#include "homo/ipfacsetup.h"
#include "math/spaat.h"

namespace ipfacsetupdriver_test {

using namespace ipfacproblem;

class SetupDriver : public Env {
 protected:
  // The invariants every successful set-up leaves.
  void checkstructures() {
    const int32_t m = f->m, n = f->numcols;
    std::vector<int32_t> seen(m, 0);
    for (int32_t k = 0; k < m; ++k) {
      ASSERT_TRUE(f->perm[k] >= 0 && f->perm[k] < m);
      ++seen[f->perm[k]];
      EXPECT_EQ(f->iperm[f->perm[k]], k);
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int32_t c) { return c == 1; }));
    ASSERT_NE(f->chol, nullptr);
    EXPECT_NE(f->chol->symbolic, nullptr);
    EXPECT_EQ(f->lstat[5], f->chol->ops.getliinf(f->chol, SPCHOL_LI_LNZ));
    EXPECT_EQ(f->istat[6], m);
    // Chunks: nondecreasing bounds from 0 to the end.
    ASSERT_GE(f->numchunks, 1);
    EXPECT_EQ(f->chunkcol[0], 0);
    EXPECT_EQ(f->chunkrow[0], 0);
    EXPECT_EQ(f->chunkcol[f->numchunks], n);
    EXPECT_EQ(f->chunkrow[f->numchunks], m);
    for (int32_t c = 0; c < f->numchunks; ++c) {
      EXPECT_LE(f->chunkcol[c], f->chunkcol[c + 1]);
      EXPECT_LE(f->chunkrow[c], f->chunkrow[c + 1]);
    }
    // colstore now lists rows by increasing position.
    for (int32_t j = 0; j < n; ++j)
      for (int64_t e = col->ptrb[j] + 1; e < col->ptre[j]; ++e)
        EXPECT_LT(f->iperm[col->sub[e - 1]], f->iperm[col->sub[e]]);
    // Hat pattern: positions increasing; a plain column's positions are its rows'.
    ASSERT_NE(f->aat, nullptr);
    EXPECT_EQ(f->awncol, n + f->numgroups);
    for (int32_t c = 0; c < f->awncol; ++c)
      for (int32_t q = 1; q < f->awcnt[c]; ++q)
        EXPECT_LT(f->awrows[f->awstart[c] + q - 1], f->awrows[f->awstart[c] + q]);
    for (int32_t j = 0; j < n; ++j)
      if (f->awcnt[j] > 0) {
        EXPECT_EQ(f->awcnt[j], col->ptre[j] - col->ptrb[j]);
        EXPECT_EQ(f->awrows[f->awstart[j]], f->iperm[col->sub[col->ptrb[j]]]);
      }
  }
};

TEST_F(SetupDriver, ThreeShapesSetUp) {
  for (const Problem &p : {lpshape(1), socpshape(2), sdpshape(3)}) {
    load(p);
    std::vector<int32_t> permout(p.m, -1);
    ASSERT_EQ(setup(permout.data()), 0) << log;
    checkstructures();
    EXPECT_TRUE(std::equal(permout.begin(), permout.end(), f->perm));
    EXPECT_GT(f->lstat[1], 0);  // "Schur nz"
    EXPECT_EQ(f->barpacked, p.bars.empty() ? 0 : 6 + 15 + 36);
    // The proportional duplicate (last but one column) is folded into
    // column 3; the same-pattern column in another ratio is not.
    const int32_t n = f->numcols;
    EXPECT_EQ(f->dupparent[n - 2], 3);
    EXPECT_EQ(f->awcnt[n - 2], 0);
    EXPECT_EQ(f->dupparent[n - 1], n);
    EXPECT_EQ(f->dupparent[4], n);
    EXPECT_GT(f->awcnt[n - 1], 0);
  }
}

TEST_F(SetupDriver, EmptyProblemHasOneChunk) {
  Problem p;
  p.m = 0;
  load(p);
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(f->numchunks, 1);
  EXPECT_EQ(f->istat[10], 0);
}

TEST_F(SetupDriver, SmallPredictedWorkDropsToOneThread) {
  // The threshold compares with the chosen order's predicted work: above it
  // the object goes single-threaded, at 0 (the default) it keeps its threads.
  struct Case {
    double serialflops;
    int32_t threads;
  } cases[] = {{0.0, 4}, {1e30, 1}};
  for (const Case &c : cases) {
    load(lpshape(4), 4);
    f->serialflops = c.serialflops;
    ASSERT_EQ(setup(), 0) << log;
    checkstructures();
    EXPECT_EQ(f->numthreads, c.threads) << c.serialflops;
    EXPECT_EQ(f->chol->numthreads, c.threads) << c.serialflops;
  }
}

TEST_F(SetupDriver, SmallWorkPartitionsAsOnOneThread) {
  // Graph partitioning of a large graph takes one start per thread. Under
  // the serial threshold the multilevel order already decides the thread
  // count, so the partitioning, and with it the order, is the 1-thread one.
  Problem p;
  const int32_t side = 104;  // a grid of 10,816 rows, above the multi-start size
  p.m = side * side;
  std::mt19937 rng(3);
  for (int32_t i = 0; i < side; ++i)
    for (int32_t j = 0; j < side; ++j) {
      const int32_t r = i * side + j;
      if (j + 1 < side) p.cols.push_back({{r, 1.0}, {r + 1, -1.0}});
      if (i + 1 < side) p.cols.push_back({{r, 1.0}, {r + side, -1.0}});
      // Some diagonals, so that the starts find separators of other sizes.
      if (i + 1 < side && j + 1 < side && rng() % 2 == 0)
        p.cols.push_back({{r, 1.0}, {r + side + 1, -1.0}});
    }
  std::vector<int32_t> perms[2];
  for (int32_t k = 0; k < 2; ++k) {
    load(p, k == 0 ? 1 : 4);
    f->serialflops = 1e30;
    ipfac_setintopt(f, 3);
    ASSERT_EQ(setup(), 0) << log;
    EXPECT_EQ(f->istat[11], 1);  // the partitioning order is the one used
    EXPECT_EQ(f->numthreads, 1);
    perms[k].assign(f->perm, f->perm + p.m);
  }
  EXPECT_EQ(perms[0], perms[1]);
}

TEST_F(SetupDriver, OrderingOptions) {
  // A long chain gives a tall elimination tree, where the free choice tries
  // graph partitioning only when the factor is also large.
  for (int32_t opt : {0, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE(opt);
    load(lpshape(7, 120, 300));
    ipfac_setintopt(f, opt);
    ASSERT_EQ(setup(), 0) << log;
    checkstructures();
    const bool tried = opt == 2 || opt == 3;
    if (opt != 0) {
      EXPECT_EQ(f->istat[10], tried ? 1 : 0);
    }
    if (opt == 3) {
      EXPECT_EQ(f->istat[11], 1);
    }
    if (opt == 2) {  // kept on a tie or less work
      EXPECT_EQ(f->istat[11], workcount_compare(&f->flops[38], &f->flops[0]) >= 0 ? 1 : 0);
    }
    if (opt == 4) {
      EXPECT_EQ(std::count(f->densecolout, f->densecolout + f->numcols, 1), 0);
      EXPECT_EQ(f->ncalls[92], 0);  // no multilevel ordering
      EXPECT_EQ(f->ncalls[96], 0);
    }
  }
  // The natural order of a path stays as it is (the sparse factor only
  // postorders its elimination tree), even with a full column that dense
  // detection would take out.
  Problem p;
  p.m = 40;
  for (int32_t i = 0; i + 1 < p.m; ++i) p.cols.push_back({{i, 1.0}, {i + 1, 1.0}});
  load(p);
  ipfac_setintopt(f, 4);
  ASSERT_EQ(setup(), 0);
  for (int32_t k = 0; k < f->m; ++k) EXPECT_EQ(f->perm[k], k);
}

TEST_F(SetupDriver, WhenGraphPartitioningIsTried) {
  load(lpshape(1));
  const struct {
    int32_t opt, ldim, height;
    int64_t nzest, nztotal;
    int32_t want;
  } cases[] = {
      {0, 4000, 250, 10, 20, 0},  // cutoff min(250, 256 * 12) = 250 keeps the order
      {0, 4000, 251, 10, 20, 1},
      {0, 4000, 251, 10, 19, 0},  // factor below twice the estimate: never
      {0, 100, 128, 10, 20, 0},   // cutoff 128
      {0, 100, 129, 10, 20, 1},
      {1, 4000, 9999, 1, 100, 0}, {5, 4000, 9999, 1, 100, 0}, {4, 4000, 9999, 1, 100, 0},
      {2, 10, 1, 10, 10, 1},      {3, 10, 1, 10, 10, 1},
  };
  for (const auto &c : cases) {
    ipfac_setintopt(f, c.opt);
    ipfac_mlresult res{};
    res.ldim = c.ldim;
    res.height = c.height;
    res.nzest = c.nzest;
    res.nztotal = c.nztotal;
    EXPECT_EQ(ipfacsetup_wantgp(f, &res), c.want) << c.opt << " " << c.ldim << " " << c.height;
  }
}

// Records the events and answers a chosen one.
struct Recorder {
  std::vector<int32_t> events;
  int32_t stopat = -1, answer = 0;
  static void fn(void *h, int32_t e, const workcount *, const int32_t *, const int64_t *,
                 const double *, const int32_t *, const int64_t *, const int64_t *,
                 int32_t *ans) {
    auto *r = static_cast<Recorder *>(h);
    r->events.push_back(e);
    if (e == r->stopat) *ans = r->answer;
  }
};

TEST_F(SetupDriver, EventsInOrderAndStops) {
  Recorder rec;
  load(lpshape(5));
  ipfac_setintopt(f, 2);
  ipfac_setcallback(f, &rec, Recorder::fn);
  ASSERT_EQ(setup(), 0);
  ASSERT_GE(rec.events.size(), 4u);
  EXPECT_EQ(rec.events.front(), 0);
  EXPECT_EQ(rec.events.back(), 1);
  const auto at8 = std::find(rec.events.begin(), rec.events.end(), 8);
  const auto at10 = std::find(rec.events.begin(), rec.events.end(), 10);
  ASSERT_NE(at8, rec.events.end());
  ASSERT_NE(at10, rec.events.end());
  EXPECT_LT(at8, at10);
  EXPECT_TRUE(std::all_of(at8 + 1, at10, [](int32_t e) { return e == 9; }));

  // A stop at the start sets nothing up but still raises the end event.
  const struct {
    int32_t stopat, answer, want;
  } cases[] = {{0, 2, 2}, {0, 7, 7}, {9, 1, 2}, {10, 3, 3}, {1, 2, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stopat);
    Recorder r;
    r.stopat = c.stopat;
    r.answer = c.answer;
    load(lpshape(5));
    ipfac_setintopt(f, 2);
    ipfac_setcallback(f, &r, Recorder::fn);
    EXPECT_EQ(setup(), c.want);
    EXPECT_EQ(r.events.back(), 1);
    if (c.stopat == 0) {
      EXPECT_EQ(r.events.size(), 2u);
      EXPECT_EQ(f->chol, nullptr);
    }
  }
}

TEST_F(SetupDriver, CholeskyEventsAreRelayed) {
  Recorder rec;
  load(lpshape(5));
  ipfac_setcallback(f, &rec, Recorder::fn);
  const int32_t want[11] = {2, 5, 6, 7, 8, 9, 10, 4, 11, 12, 13};
  for (int32_t e = 0; e <= 10; ++e) {
    rec.events.clear();
    rec.stopat = want[e];
    rec.answer = e % 3;  // 0 continues, 2 is kept, others become 5
    int32_t ans = -1;
    ipfac_cholevent(f, e, &ans);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0], want[e]);
    EXPECT_EQ(ans, e % 3 == 0 ? 0 : e % 3 == 2 ? 2 : 5);
  }
  ipfac_setcallback(f, nullptr, nullptr);
  int32_t ans = -1;
  ipfac_cholevent(f, 3, &ans);
  EXPECT_EQ(ans, 0);
}

TEST_F(SetupDriver, DumpsFailingToWriteAreSkipped) {
  load(lpshape(9));
  ipfac_setintopt(f, 3);
  ipfac_putiparam(f, IPFAC_IPAR_DUMPGP, 1);
  ipfac_putiparam(f, IPFAC_IPAR_DUMPFINAL, 1);
  ipfac_setdumpdir(f, "/nonexistent-dir-for-dumps");
  EXPECT_EQ(setup(), 0);
  EXPECT_NE(log.find("dump skipped"), std::string::npos);
}

// ---- Hat set-up details ----

TEST_F(SetupDriver, HatWorkEstimatesAndDenseGroups) {
  // Rows 0..4; column 0 of length 3, a group over columns 1 and 2, one term
  // with sides of 2 and 3 rows.
  Problem p;
  p.m = 5;
  p.cols = {{{0, 1.0}, {1, 1.0}, {2, 1.0}}, {{3, 1.0}}, {{4, 1.0}}, {{0, 1.0}, {4, 2.0}}};
  p.groups = {{{1, 1.0}, {2, 1.0}}};
  p.us = {{{1, 1.0}, {2, 1.0}}};
  p.vs = {{{0, 1.0}}};
  load(p);
  ipfac_putiparam(f, IPFAC_IPAR_DENSEDETECT, 0);
  ASSERT_EQ(setup(), 0) << log;
  // Columns 3+1+1+2 -> 12+2+2+6, group of 2 rows -> 6, term 2x3 -> 17.
  EXPECT_EQ(workcount_todouble(&f->flops[6]), 12 + 2 + 2 + 6 + 6 + 17);
  EXPECT_EQ(f->awcnt[4], 2);
  // The term patterns are in positions now.
  EXPECT_EQ(f->tu.cnt[0], 2);
  EXPECT_EQ(f->tv.cnt[0], 3);
  std::vector<int32_t> want = {f->iperm[0], f->iperm[1], f->iperm[2]};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(std::vector<int32_t>(f->tv.rows + f->tv.start[0], f->tv.rows + f->tv.start[0] + 3), want);
}

TEST_F(SetupDriver, DuplicateAnalysisNeedsProportionalValues) {
  Problem p;
  p.m = 4;
  p.cols = {{{0, 1.0}, {2, 2.0}},   // 0
            {{0, -3.0}, {2, -6.0}},  // 1: -3 x column 0
            {{0, 1.0}, {2, 2.5}},   // 2: same rows, not proportional
            {{0, 2.0}, {2, 5.0}},   // 3: 2 x column 2
            {{1, 1.0}},             // 4
            {{1, 1.0 + 1e-9}}};     // 5: a single entry is always proportional
  load(p);
  std::vector<int32_t> list = {0, 1, 2, 3, 4, 5}, parent(6, -1);
  ASSERT_EQ(ipfac_anadup(f, col, 6, list.data(), parent.data()), 0);
  EXPECT_EQ(parent, (std::vector<int32_t>{6, 0, 6, 2, 6, 4}));
  // Only listed columns take part.
  list = {1, 2, 3};
  ASSERT_EQ(ipfac_anadup(f, col, 3, list.data(), parent.data()), 0);
  EXPECT_EQ(parent, (std::vector<int32_t>{6, 6, 6, 2, 6, 6}));
}

// ---- Bar set-up ----

TEST_F(SetupDriver, BarSetupSingletonsItemsAndUnions) {
  Problem p;
  p.m = 6;
  for (int32_t i = 0; i < 6; ++i) p.cols.push_back({{i, 1.0}});
  // Row 0 (order 3): singletons only, one diagonal and one off the diagonal.
  p.bars.push_back({3, {{0, {1}, {1}, {4.0}}, {1, {2}, {0}, {6.0}}}});
  // Row 1 (order 2): its first block already covers half of the triangle.
  p.bars.push_back({2, {{2, {0, 1}, {0, 0}, {1.0, 1.0}}, {3, {1, 1}, {0, 1}, {1.0, 1.0}}}});
  // Row 2 (order 6): a singleton, then larger sparse blocks.
  p.bars.push_back({6, {{4, {0, 5, 5}, {0, 0, 5}, {1.0, 2.0, 3.0}}, {5, {3}, {3}, {1.0}},
                        {1, {1, 2}, {1, 1}, {1.0, 1.0}}}});
  load(p);
  ASSERT_EQ(setup(), 0) << log;
  // Row 0: one item holding both singletons.
  EXPECT_EQ(f->barnitems[0], 1);
  EXPECT_EQ(f->barsinglestart[1], 2);
  EXPECT_EQ(f->barsinglerow[0], 1);
  EXPECT_EQ(f->barsinglecol[0], 1);
  EXPECT_EQ(f->barsingleval[0], 4.0);
  EXPECT_EQ(f->barsinglerow[1], 2);
  EXPECT_EQ(f->barsinglecol[1], 0);
  EXPECT_EQ(f->barsingleval[1], 6.0);
  // Row 1: no sparse prefix.
  EXPECT_EQ(f->barsparsestart[2] - f->barsparsestart[1], 0);
  EXPECT_EQ(f->barsinglestart[2] - f->barsinglestart[1], 0);
  // Row 2: sorted by size the singleton (constraint 5) comes first, then the
  // blocks of 2 and 3 entries; one thread: at most two items.
  const int32_t *ord = f->barblkorder + f->barblkstart[2];
  std::vector<int32_t> cons;
  for (int32_t t = 0; t < 3; ++t) {
    int32_t con;
    int64_t e;
    kosm_getblock(bar, 2, ord[t], &con, &e);
    cons.push_back(con);
  }
  EXPECT_EQ(cons, (std::vector<int32_t>{5, 1, 4}));
  EXPECT_EQ(f->barnitems[2], 2);
  EXPECT_EQ(f->baritembound[f->baritemoff[2] + 1], 1);
  EXPECT_EQ(f->baritembound[f->baritemoff[2] + 2], 3);
  // Its union: 1, then 3, then 6 entries of 21 (all three blocks sparse).
  const int64_t s = f->barsparsestart[2];
  ASSERT_EQ(f->barsparsestart[3] - s, 3);
  EXPECT_EQ(f->barunionpos[s + 1] - f->barunionpos[s], 1);
  EXPECT_EQ(f->barunionpos[s + 2] - f->barunionpos[s], 3);
  EXPECT_EQ(f->barunionpos[s + 3] - f->barunionpos[s], 6);
  EXPECT_EQ(f->barsched[0], 0);
  EXPECT_EQ(f->barsched[1], 3);
  EXPECT_EQ(f->barsched[2], 3);
  EXPECT_GT(workcount_todouble(&f->flops[16]), 0.0);
}

}  // namespace ipfacsetupdriver_test
