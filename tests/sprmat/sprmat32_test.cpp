// Structural behaviour of the row-and-column store: pending writes, commit,
// transposition, free space, capacities and the edge cases of the readers.
// Both twins share one implementation; these run on sprmat32.
#include "sprmat/sprmat32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "cpub/sysenv.h"

namespace sprmat32_test_cpp {

class Sprmat32 : public testing::Test {
 protected:
  void SetUp() override {
    // Debug level 1: the memory manager counts the bytes in use.
    sys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    sysenv_getmemusage(sys, &baseline, &peak);
  }
  void TearDown() override {
    sprmat32_free(&a);
    EXPECT_EQ(a, nullptr);
    uint64_t now = 0;
    sysenv_getmemusage(sys, &now, &peak);
    EXPECT_EQ(now, baseline) << "bytes left allocated";
    sysenv_destroy(&sys);
  }
  // A store of m rows and n columns with room for them.
  void make(int32_t m, int32_t n) {
    a = sprmat32_create(sys, m, n);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(sprmat32_appendrows(a, m), 0);
    ASSERT_EQ(sprmat32_appendcols(a, n), 0);
  }
  double at(int32_t i, int32_t j) {
    double v = -1;
    EXPECT_EQ(sprmat32_getentry(a, i, j, &v), 0);
    return v;
  }
  std::vector<int32_t> col(int32_t j) {
    int32_t len = 0;
    std::vector<int32_t> sub(a->numrow + 1);
    EXPECT_EQ(sprmat32_getcol(a, j, &len, sub.data(), nullptr), 0);
    sub.resize(len);
    return sub;
  }
  int64_t transposes() {
    int64_t n = -1;
    sprmat32_gettransposecount(a, &n);
    return n;
  }
  sysenv *sys = nullptr;
  sprmat32 *a = nullptr;
  uint64_t baseline = 0, peak = 0;
};

TEST_F(Sprmat32, NewestPendingWriteWinsAndTinyValuesDelete) {
  make(3, 3);
  ASSERT_EQ(sprmat32_putentry(a, 1, 2, 0.0, 4.0), 0);
  ASSERT_EQ(sprmat32_putentry(a, 1, 2, 0.0, 5.0), 0);
  EXPECT_EQ(at(1, 2), 5.0);  // seen before any commit
  ASSERT_EQ(sprmat32_commit(a), 0);
  EXPECT_EQ(a->cuse, 0);
  EXPECT_EQ(col(2), std::vector<int32_t>{1});
  EXPECT_EQ(at(1, 2), 5.0);

  // Each of these written over an existing entry removes it at the commit.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double v : {0.0, -0.0, nan, 1e-7, -1e-7}) {
    ASSERT_EQ(sprmat32_putentry(a, 0, 0, 0.0, 3.0), 0);
    ASSERT_EQ(sprmat32_commit(a), 0);
    ASSERT_EQ(sprmat32_putentry(a, 0, 0, 1e-7, v), 0);
    ASSERT_EQ(sprmat32_commit(a), 0);
    EXPECT_TRUE(col(0).empty()) << "value " << v;
  }
  EXPECT_EQ(sprmat32_check(__FILE__, __LINE__, a), 0);
}

TEST_F(Sprmat32, CommitFreesEmptyListsAndTheWorkArraysOfAStoreWithoutVectors) {
  make(3, 3);
  ASSERT_EQ(sprmat32_putentry(a, 0, 0, 0.0, 1.0), 0);
  ASSERT_EQ(sprmat32_commit(a), 0);
  EXPECT_EQ(a->pending, 1);  // lists kept, all heads 0
  ASSERT_EQ(sprmat32_commit(a), 0);
  EXPECT_EQ(a->pending, 0);
  EXPECT_EQ(a->pvec, nullptr);

  // Columns stored but none appended: the commit still releases its work
  // arrays (the fixture checks that no byte is left allocated).
  sprmat32 *b = sprmat32_create(sys, 4, 4);
  ASSERT_EQ(sprmat32_appendrows(b, 4), 0);
  ASSERT_EQ(sprmat32_putentry(b, 2, 0, 0.0, 1.0), 0);
  ASSERT_EQ(sprmat32_commit(b), 0);
  EXPECT_EQ(b->cuse, 0);
  sprmat32_free(&b);
}

TEST_F(Sprmat32, CommitMovesAGrownVectorOrRebuildsThePools) {
  make(6, 2);
  // Column 0 holds one entry; its merge with four pending ones outgrows the slot.
  const int32_t r0[] = {0};
  const double v0[] = {1.0};
  ASSERT_EQ(sprmat32_putcol(a, 0, 1, r0, v0), 0);
  ASSERT_EQ(sprmat32_setmaxsize(a, 40), 0);
  for (int32_t i = 1; i <= 4; ++i) ASSERT_EQ(sprmat32_putentry(a, i, 0, 0.0, i + 1.0), 0);
  const int64_t ause = a->ause;
  ASSERT_EQ(sprmat32_commit(a), 0);
  EXPECT_EQ(a->ptrb[0], ause);  // moved to the free region
  EXPECT_EQ(a->ause, ause + 5);
  EXPECT_EQ(col(0), (std::vector<int32_t>{0, 4, 3, 2, 1}));  // packed first, then newest first

  // Fill the pool so that the free region between the packed and the pending
  // entries is too small: the commit packs everything from slot 0.
  ASSERT_EQ(sprmat32_setmaxsize(a, 9), 0);
  ASSERT_EQ(a->maxsize, 9);
  ASSERT_EQ(sprmat32_putentry(a, 5, 0, 0.0, 9.0), 0);
  ASSERT_EQ(sprmat32_putentry(a, 0, 1, 0.0, 8.0), 0);
  ASSERT_EQ(sprmat32_commit(a), 0);
  EXPECT_EQ(a->ause, 7);
  EXPECT_EQ(a->ptrb[0], 0);
  EXPECT_EQ(at(5, 0), 9.0);
  EXPECT_EQ(at(0, 1), 8.0);
  EXPECT_EQ(sprmat32_check(__FILE__, __LINE__, a), 0);
}

TEST_F(Sprmat32, TransposeLeavesEveryVectorSortedAndPacked) {
  make(4, 3);
  const int32_t rows[] = {3, 0, 2};
  const double vals[] = {1.0, 2.0, 3.0};
  ASSERT_EQ(sprmat32_putcol(a, 1, 3, rows, vals), 0);
  ASSERT_EQ(sprmat32_putcol(a, 0, 2, rows + 1, vals), 0);
  ASSERT_EQ(sprmat32_putcol(a, 2, 1, rows, vals), 0);
  ASSERT_EQ(sprmat32_transpose(a), 0);
  ASSERT_EQ(a->orient, 0);
  EXPECT_EQ(a->ause, 6);
  std::vector<int32_t> r0(a->sub + a->ptrb[0], a->sub + a->ptre[0]);
  EXPECT_EQ(r0, (std::vector<int32_t>{0, 1}));
  ASSERT_EQ(sprmat32_transpose(a), 0);
  EXPECT_EQ(col(1), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(transposes(), 2);

  // getentry never transposes; a row read after column writes transposes once.
  EXPECT_EQ(at(3, 2), 1.0);
  EXPECT_EQ(transposes(), 2);
  int32_t len = 0;
  ASSERT_EQ(sprmat32_getrownumnz(a, 3, &len), 0);
  ASSERT_EQ(sprmat32_getrownumnz(a, 0, &len), 0);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(transposes(), 3);
}

// A batch of single writes that names entries more than once, and deletes
// some with a zero, reads back by rows and by columns with the newest write
// of each entry, sorted. With nothing packed below them the rows land over
// the pending entries at the top of the pools; the next writes make room.
TEST_F(Sprmat32, TransposeAppliesABatchWithRepeatsAndZeros) {
  make(3, 4);
  ASSERT_EQ(sprmat32_setmaxsize(a, 40), 0);
  const struct {
    int32_t i, j;
    double v;
  } writes[] = {{2, 3, 1.0}, {0, 1, 2.0}, {2, 0, 3.0}, {0, 1, 4.0}, {1, 2, 5.0},
                {2, 3, 0.0}, {0, 3, 6.0}, {1, 2, 7.0}, {0, 1, 8.0}, {2, 3, 9.0},
                {1, 1, 1.0}, {1, 1, 0.0}};
  for (auto w : writes) ASSERT_EQ(sprmat32_putentry(a, w.i, w.j, 0.0, w.v), 0);
  ASSERT_EQ(sprmat32_torows(a), 0);
  EXPECT_EQ(a->cuse, 0);
  EXPECT_GT(a->ptrb[0], 0);  // at the top, over the pending entries
  const std::vector<std::vector<int32_t>> cols = {{1, 3}, {2}, {0, 3}};
  const std::vector<std::vector<double>> vals = {{8.0, 6.0}, {7.0}, {3.0, 9.0}};
  for (int32_t i = 0; i < 3; ++i) {
    std::vector<int32_t> sub(4);
    std::vector<double> val(4);
    int32_t len = 0;
    ASSERT_EQ(sprmat32_getrow(a, i, &len, sub.data(), val.data()), 0);
    sub.resize(len);
    val.resize(len);
    EXPECT_EQ(sub, cols[i]) << "row " << i;
    EXPECT_EQ(val, vals[i]) << "row " << i;
  }
  EXPECT_EQ(sprmat32_check(__FILE__, __LINE__, a), 0);

  // Writes after the transposition, then back to columns.
  ASSERT_EQ(sprmat32_putentry(a, 1, 0, 0.0, 4.0), 0);
  ASSERT_EQ(sprmat32_putentry(a, 2, 3, 0.0, 0.0), 0);
  ASSERT_EQ(sprmat32_tocolumns(a), 0);
  EXPECT_EQ(col(0), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(col(3).size() == 1 && col(3)[0] == 0);
  EXPECT_EQ(at(1, 0), 4.0);
  EXPECT_EQ(at(2, 3), 0.0);
  for (int32_t k = 0; k < 60; ++k) ASSERT_EQ(sprmat32_putentry(a, k % 3, k % 4, 0.0, k + 1.0), 0);
  ASSERT_EQ(sprmat32_commit(a), 0);
  EXPECT_EQ(at(2, 3), 60.0);
  EXPECT_EQ(sprmat32_check(__FILE__, __LINE__, a), 0);
}

// Pending writes over packed columns: a replaced, a deleted and a new entry
// in one column, another column untouched. The rows are laid out from slot 0.
TEST_F(Sprmat32, TransposeMergesPendingWritesWithPackedEntries) {
  make(4, 3);
  const int32_t rows[] = {3, 0, 2};
  const double vals[] = {1.0, 2.0, 3.0};
  ASSERT_EQ(sprmat32_putcol(a, 0, 3, rows, vals), 0);
  ASSERT_EQ(sprmat32_putcol(a, 2, 2, rows, vals), 0);
  ASSERT_EQ(sprmat32_putentry(a, 0, 0, 0.0, 5.0), 0);  // replaces 2.0
  ASSERT_EQ(sprmat32_putentry(a, 3, 0, 0.0, 0.0), 0);  // deletes 1.0
  ASSERT_EQ(sprmat32_putentry(a, 1, 0, 0.0, 6.0), 0);  // new
  ASSERT_EQ(sprmat32_putentry(a, 0, 0, 0.0, 7.0), 0);  // replaces 5.0
  ASSERT_EQ(sprmat32_torows(a), 0);
  // Rows 0 and 3 met a repeat or a zero: they close up in place, with dead
  // slots at their ends, and no other row moves.
  EXPECT_EQ(a->ause, 9);
  EXPECT_EQ(a->ptre[0] - a->ptrb[0], 2);
  EXPECT_EQ(a->ptrb[1], 4);
  const double dense[4][3] = {{7, 0, 2}, {6, 0, 0}, {3, 0, 0}, {0, 0, 1}};
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 3; ++j) EXPECT_EQ(at(i, j), dense[i][j]) << i << "," << j;
  EXPECT_EQ(sprmat32_check(__FILE__, __LINE__, a), 0);
}

// Batches of random single writes (repeats, zeros) read back between the
// batches by rows and by columns, against a dense matrix.
TEST_F(Sprmat32, ReadsBetweenBatchesOfWritesMatchADenseMatrix) {
  const int32_t m = 17, n = 23;
  make(m, n);
  std::vector<double> dense(m * n, 0.0);
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int32_t batch = 0; batch < 12; ++batch) {
    const int32_t count = 1 + static_cast<int32_t>(next() % (batch % 3 ? 40 : 400));
    for (int32_t t = 0; t < count; ++t) {
      const int32_t i = next() % m, j = next() % n;
      const double v = next() % 4 == 0 ? 0.0 : 1.0 + next() % 9;
      ASSERT_EQ(sprmat32_putentry(a, i, j, 0.0, v), 0);
      dense[i * n + j] = v;
    }
    const bool rows = batch % 2 == 0;
    for (int32_t k = 0; k < (rows ? m : n); ++k) {
      std::vector<int32_t> sub(std::max(m, n));
      std::vector<double> val(std::max(m, n));
      int32_t len = 0;
      ASSERT_EQ(sprmat32_getvec(a, rows ? 1 : 0, k, &len, sub.data(), val.data()), 0);
      std::vector<double> got(rows ? n : m, 0.0);
      for (int32_t s = 0; s < len; ++s) {
        EXPECT_NE(val[s], 0.0);
        EXPECT_EQ(got[sub[s]], 0.0) << "index twice";
        got[sub[s]] = val[s];
      }
      for (int32_t x = 0; x < (rows ? n : m); ++x)
        EXPECT_EQ(got[x], rows ? dense[k * n + x] : dense[x * n + k])
            << "batch " << batch << (rows ? " row " : " col ") << k << " at " << x;
    }
    EXPECT_EQ(sprmat32_check(__FILE__, __LINE__, a), 0);
  }
}

// A batch large enough for the transposition to fetch ahead (and about half
// of its writes repeats), read by rows against a dense matrix.
TEST_F(Sprmat32, ALargeBatchTransposesRight) {
  const int32_t m = 700, n = 900;
  make(m, n);
  std::vector<double> dense(static_cast<size_t>(m) * n, 0.0);
  uint32_t seed = 11;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int32_t t = 0; t < 600000; ++t) {
    const int32_t i = next() % m, j = next() % n;
    const double v = next() % 8 == 0 ? 0.0 : 1.0 + next() % 99;
    ASSERT_EQ(sprmat32_putentry(a, i, j, 0.0, v), 0);
    dense[static_cast<size_t>(i) * n + j] = v;
  }
  ASSERT_EQ(sprmat32_torows(a), 0);
  std::vector<int32_t> sub(n);
  std::vector<double> val(n);
  for (int32_t i = 0; i < m; ++i) {
    int32_t len = 0;
    ASSERT_EQ(sprmat32_getrow(a, i, &len, sub.data(), val.data()), 0);
    std::vector<double> got(n, 0.0);
    for (int32_t s = 0; s < len; ++s) {
      if (s > 0) {
        ASSERT_LT(sub[s - 1], sub[s]) << "row " << i;
      }
      got[sub[s]] = val[s];
    }
    for (int32_t j = 0; j < n; ++j)
      ASSERT_EQ(got[j], dense[static_cast<size_t>(i) * n + j]) << i << "," << j;
  }
  EXPECT_EQ(sprmat32_check(__FILE__, __LINE__, a), 0);
}

TEST_F(Sprmat32, EnsureroomCompactsInStartSlotOrder) {
  make(8, 5);
  const int32_t rows[] = {0, 1, 2, 3, 4, 5, 6, 7};
  const double vals[] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(sprmat32_setmaxsize(a, 40), 0);
  // Each rewrite with more entries moves the column and leaves a dead gap.
  const int32_t puts[][2] = {{2, 4}, {0, 1}, {4, 1}, {2, 8}, {3, 1},
                             {0, 5}, {1, 3}, {1, 6}, {4, 0}};
  for (auto [j, n] : puts) ASSERT_EQ(sprmat32_putcol(a, j, n, rows, vals), 0);
  ASSERT_EQ(a->ause, 29);  // 20 live entries
  ASSERT_EQ(a->ptrb[4], 5);
  ASSERT_EQ(sprmat32_ensureroom(a, 12), 0);
  EXPECT_EQ(a->maxsize, 40);  // compaction alone made room
  EXPECT_EQ(a->ause, 20);
  EXPECT_EQ(a->ptrb[2], 0);  // column 2 started lowest, then 3, 0 and 1
  EXPECT_EQ(a->ptrb[3], 8);
  EXPECT_EQ(a->ptrb[0], 9);
  EXPECT_EQ(a->ptrb[1], 14);
  EXPECT_EQ(a->ptrb[4], 0);  // an empty vector sits at the start
  EXPECT_EQ(a->ptre[4], 0);
  EXPECT_EQ(col(2), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  ASSERT_EQ(sprmat32_ensureroom(a, 30), 0);
  EXPECT_EQ(a->maxsize, 81);  // max(2 * 40, 30 + 20 + 1) + 1
}

TEST_F(Sprmat32, GrowthForWritesTakesReservedRoomWithoutACopy) {
  make(4, 40);
  const int32_t rows[] = {3, 1, 0, 2};
  const double vals[] = {1, 2, 3, 4};
  // The capacity doubles as before; the pools move only when the room
  // reserved at the first growth, three doublings' worth, runs out.
  std::vector<int64_t> sizes;
  std::vector<bool> moved;
  for (int32_t j = 0; j < 40; ++j) {
    const double *pool = a->val;
    const int64_t size = a->maxsize;
    ASSERT_EQ(sprmat32_putcol(a, j, 4, rows, vals), 0);
    if (a->maxsize != size) {
      sizes.push_back(a->maxsize);
      moved.push_back(a->val != pool);
    }
    ASSERT_GE(a->room, a->maxsize);
  }
  EXPECT_EQ(sizes, (std::vector<int64_t>{6, 13, 27, 55, 111, 223}));
  EXPECT_EQ(moved, (std::vector<bool>{true, false, false, false, true, false}));
  for (int32_t j : {0, 13, 39}) EXPECT_EQ(col(j), (std::vector<int32_t>{3, 1, 0, 2}));
  EXPECT_EQ(sprmat32_check(__FILE__, __LINE__, a), 0);

  // A capacity asked for explicitly is allocated as asked.
  ASSERT_EQ(sprmat32_setmaxsize(a, 170), 0);
  EXPECT_EQ(a->maxsize, 170);
  EXPECT_EQ(a->room, 170);
  EXPECT_EQ(col(39), (std::vector<int32_t>{3, 1, 0, 2}));
}

TEST_F(Sprmat32, RewritingEntriesOfANearlyFullPoolStaysAmortized) {
  make(1000, 1);
  for (int32_t i = 0; i < 1000; ++i) ASSERT_EQ(sprmat32_putentry(a, i, 0, 0.0, 1.0), 0);
  ASSERT_EQ(sprmat32_commit(a), 0);
  int64_t before = 0, after = 0;
  sprmat32_getcommitcount(a, &before);
  for (int32_t k = 0; k < 100000; ++k) ASSERT_EQ(sprmat32_putentry(a, k % 1000, 0, 0.0, k + 2.0), 0);
  ASSERT_EQ(sprmat32_commit(a), 0);
  sprmat32_getcommitcount(a, &after);
  EXPECT_LT(after - before, 1000);  // one commit per pool's worth of writes, not per few
  EXPECT_EQ(at(999, 0), 100001.0);
}

TEST_F(Sprmat32, CapacityRequestsAndTheirCodes) {
  a = sprmat32_create(sys, 0, 0);  // no vector arrays yet
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ptrb, nullptr);
  EXPECT_EQ(sprmat32_appendrows(a, 1), 1);
  EXPECT_EQ(sprmat32_appendcols(a, 1), 2);
  EXPECT_EQ(sprmat32_appendrows(a, 0), 0);
  ASSERT_EQ(sprmat32_setmaxrows(a, 3), 0);
  ASSERT_EQ(sprmat32_setmaxcols(a, 2), 0);
  ASSERT_EQ(sprmat32_appendrows(a, 3), 0);
  ASSERT_EQ(sprmat32_appendcols(a, 2), 0);
  EXPECT_EQ(sprmat32_appendrows(a, 1), 1);
  EXPECT_EQ(a->numrow, 3);
  EXPECT_EQ(sprmat32_setmaxrows(a, 2), 5);
  EXPECT_EQ(sprmat32_setmaxcols(a, 1), 4);
  int64_t *before = a->ptrb;
  EXPECT_EQ(sprmat32_setmaxcols(a, 3), 0);  // within the arrays: no reallocation
  EXPECT_EQ(a->ptrb, before);

  const int32_t rows[] = {0, 1, 2};
  const double vals[] = {1, 2, 3};
  ASSERT_EQ(sprmat32_putcol(a, 0, 3, rows, vals), 0);
  ASSERT_EQ(sprmat32_setextra(a, 5), 0);
  EXPECT_EQ(sprmat32_setmaxsize(a, 2), 3);
  ASSERT_EQ(sprmat32_setmaxsize(a, 10), 0);
  EXPECT_EQ(sprmat32_getmaxsize(a), 15);
  double *pool = a->val;
  EXPECT_EQ(sprmat32_setmaxsize(a, 15), 0);  // equal to maxsize: nothing happens
  EXPECT_EQ(a->val, pool);

  // An impossible pool leaves the store as it was.
  EXPECT_EQ(sprmat32_setmaxsize(a, int64_t{1} << 61), 6);
  EXPECT_EQ(sprmat32_ensureroom(a, int64_t{1} << 61), 6);
  EXPECT_EQ(sprmat32_getmaxsize(a), 15);
  EXPECT_EQ(col(0), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(Sprmat32, VectorWritersKeepOrDropZerosAndMoveWhenTheCountGrows) {
  make(5, 2);
  const int32_t rows[] = {4, 1, 3};
  const double vals[] = {1.0, 0.0, 2.0};
  const double zeros[] = {0.0, 0.0, 0.0};
  ASSERT_EQ(sprmat32_putcol(a, 0, 3, rows, vals), 0);
  EXPECT_EQ(col(0), (std::vector<int32_t>{4, 3}));  // given order, zero dropped
  const int64_t b = a->ptrb[0];
  ASSERT_EQ(sprmat32_putcol(a, 0, 3, rows, vals), 0);
  EXPECT_NE(a->ptrb[0], b);  // count 3 > length 2 moves, though 2 non-zeros would fit
  ASSERT_EQ(sprmat32_putcol(a, 0, 3, rows, zeros), 0);
  EXPECT_TRUE(col(0).empty());
  ASSERT_EQ(sprmat32_setcol(a, 1, 3, rows, vals), 0);
  EXPECT_EQ(col(1), (std::vector<int32_t>{4, 1, 3}));  // zero kept
  ASSERT_EQ(sprmat32_putcol(a, 1, 0, nullptr, nullptr), 0);
  EXPECT_TRUE(col(1).empty());
}

TEST_F(Sprmat32, BulkReadersStopWhenTheSurplusRunsOut) {
  make(3, 3);
  const int32_t rows[] = {0, 1, 2};
  const double vals[] = {1, 2, 3};
  for (int32_t j = 0; j < 3; ++j) ASSERT_EQ(sprmat32_putcol(a, j, 2, rows, vals), 0);
  int64_t pb[3], pe[3], surplus = 5;
  int32_t sub[5];
  double val[5];
  EXPECT_EQ(sprmat32_getcolslice64(a, 0, 3, 5, &surplus, pb, pe, sub, val), 7);
  EXPECT_EQ(surplus, 1);
  EXPECT_EQ(pb[1], 2);
  EXPECT_EQ(pe[1], 4);

  int32_t ti[6], tj[6];
  surplus = 0;
  EXPECT_EQ(sprmat32_gettriplets(a, 0, &surplus, ti, tj, val), 7);
  sprmat32 *empty = sprmat32_create(sys, 2, 2);
  EXPECT_EQ(sprmat32_gettriplets(empty, 0, &surplus, ti, tj, val), 0);

  int64_t cap = -1, spare = -1, *lb = nullptr, *le = nullptr;
  int32_t *ls = nullptr;
  double *lv = nullptr;
  ASSERT_EQ(sprmat32_lendcols(empty, 0, 0, &cap, &spare, &lb, &le, &ls, &lv), 0);
  EXPECT_EQ(cap, 0);
  EXPECT_EQ(spare, 0);
  sprmat32_returncols(empty, 0, lb, le, ls, lv);
  sprmat32_free(&empty);
}

TEST_F(Sprmat32, RectangleCounts) {
  make(4, 4);
  const int32_t idx[] = {0, 1, 2, 3};
  const double vals[] = {1, 1, 1, 1};
  for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(sprmat32_putrow(a, i, i + 1, idx, vals), 0);
  ASSERT_EQ(a->orient, 0);
  struct Case {
    int32_t fi, li, fj, lj;
    int64_t want;
  } cases[] = {
      {0, 4, 0, 4, 10},    // whole matrix
      {-3, 9, -1, 7, 10},  // beyond it on every side
      {1, 3, 0, 4, 5},     // band of rows 1 and 2 over all columns
      {0, 4, 1, 2, 3},     // column 1
      {2, 2, 0, 4, 0},     // empty row range
      {3, 1, 0, 4, 0},     // reversed
  };
  for (const Case &c : cases) {
    int64_t n = -1;
    ASSERT_EQ(sprmat32_getpiecenumnz(a, c.fi, c.li, c.fj, c.lj, &n), 0);
    EXPECT_EQ(n, c.want) << c.fi << " " << c.li << " " << c.fj << " " << c.lj;
  }
}

TEST_F(Sprmat32, TrailingDropsAndRemovals) {
  make(3, 4);
  const int32_t idx[] = {0, 1, 2, 3};
  const double vals[] = {1, 2, 3, 4};
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(sprmat32_putrow(a, i, 4, idx, vals), 0);
  ASSERT_EQ(sprmat32_droplastcols(a, 1), 0);  // rows stored: entries at column 3 go
  int64_t nnz = 0;
  ASSERT_EQ(sprmat32_getnnz(a, &nnz), 0);
  EXPECT_EQ(nnz, 9);

  // Pending entries are discarded when every column goes.
  ASSERT_EQ(sprmat32_putentry(a, 1, 1, 0.0, 7.0), 0);
  ASSERT_EQ(sprmat32_droplastcols(a, 3), 0);
  EXPECT_EQ(a->cuse, 0);
  EXPECT_EQ(a->numcol, 0);
  ASSERT_EQ(sprmat32_getnnz(a, &nnz), 0);
  EXPECT_EQ(nnz, 0);

  // Removing listed columns keeps the order of the rest.
  ASSERT_EQ(sprmat32_appendcols(a, 4), 0);
  for (int32_t j = 0; j < 4; ++j) ASSERT_EQ(sprmat32_putcol(a, j, j < 3 ? j + 1 : 3, idx, vals), 0);
  const int32_t gone[] = {2, 0};
  ASSERT_EQ(sprmat32_removecols(a, 2, gone), 0);
  EXPECT_EQ(a->numcol, 2);
  EXPECT_EQ(col(0).size(), 2u);  // old column 1
  EXPECT_EQ(col(1).size(), 3u);  // old column 3
}

TEST_F(Sprmat32, TruncationUsesTheMagnitudeOfTheTolerance) {
  make(4, 1);
  const int32_t rows[] = {0, 1, 2, 3};
  const double vals[] = {0.5, -0.5, 0.25, 2.0};
  for (double tol : {0.5, -0.5}) {
    ASSERT_EQ(sprmat32_putcol(a, 0, 4, rows, vals), 0);
    ASSERT_EQ(sprmat32_truncate(a, tol), 0);
    EXPECT_EQ(col(0), std::vector<int32_t>{3}) << tol;
  }
}

std::string printed;
void capture(void *, const char *text) { printed += text; }

TEST_F(Sprmat32, PrintcolWritesTheHeaderAndOneLinePerEntry) {
  make(3, 3);
  sysenv_setmsgcallback(sys, 0, nullptr, capture);
  printed.clear();
  ASSERT_EQ(sprmat32_printcol(a, 2), 0);
  EXPECT_EQ(printed, "col[2]:\n");
  ASSERT_EQ(sprmat32_putentry(a, 1, 2, 0.0, 2.5), 0);
  printed.clear();
  ASSERT_EQ(sprmat32_printcol(a, 2), 0);
  EXPECT_EQ(printed, "col[2]:\ni: 1 aij: 2.500000e+00\n");
}

TEST_F(Sprmat32, CheckStopsOnARepeatedIndex) {
  make(3, 1);
  const int32_t rows[] = {1, 1};
  const double vals[] = {1.0, 2.0};
  ASSERT_EQ(sprmat32_setcol(a, 0, 2, rows, vals), 0);
  sysenv_setmsgcallback(sys, 0, nullptr, [](void *, const char *text) { fputs(text, stderr); });
  EXPECT_EXIT(sprmat32_check("caller", 77, a), testing::ExitedWithCode(255), "map\\[1\\]: 1");
}

}  // namespace sprmat32_test_cpp
