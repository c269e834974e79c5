/*
 * Feeds random and hand-made sparse columns to a glu record and checks its pivots, L rows,
 * statistics, summary text and both solves. The numerical reference is a dense elimination that
 * takes its pivot rows from glu, so it judges the arithmetic while separate tests judge the pivot
 * choice. The tests keep their accepted columns in acceptance order, because position k in that
 * list must match glu's column k. The fixture owns the environment and two buffer pools, one of
 * them zeroed, from which the records are made; records are freed before the pools are inspected
 * for leftover nonzeros.
 */
#include "math/glu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/sysenv.h"

namespace glu_test {

// Parallel arrays of row numbers and values. Rows must be distinct and below the m given to dense,
// which assigns rather than adds, so a repeated row would keep its last value.
struct Column {
  std::vector<int32_t> rows;
  std::vector<double> vals;
  std::vector<double> dense(int32_t m) const {
    std::vector<double> d(m, 0.0);
    for (size_t t = 0; t < rows.size(); ++t) d[rows[t]] = vals[t];
    return d;
  }
};

// Drops exact zeros only and yields increasing rows: {0.05, 0, -0.09, 0, 0} becomes rows {0, 2}
// with values {0.05, -0.09}.
Column sparse(const std::vector<double> &d) {
  Column c;
  for (int32_t i = 0; i < static_cast<int32_t>(d.size()); ++i)
    if (d[i] != 0.0) {
      c.rows.push_back(i);
      c.vals.push_back(d[i]);
    }
  return c;
}

// Needs nnz <= m: the set is filled until it holds nnz distinct rows, which would never end
// otherwise. Magnitudes lie between 0.5 and 2, well away from the tolerances.
Column randomcolumn(std::mt19937 &gen, int32_t m, int32_t nnz) {
  std::uniform_int_distribution<int32_t> row(0, m - 1);
  std::uniform_real_distribution<double> val(0.5, 2.0);
  std::bernoulli_distribution neg(0.5);
  std::set<int32_t> rows;
  while (static_cast<int32_t>(rows.size()) < nnz) rows.insert(row(gen));
  Column c;
  for (int32_t i : rows) {
    c.rows.push_back(i);
    c.vals.push_back(neg(gen) ? -val(gen) : val(gen));
  }
  // The values stay where they are, so this pairs them with other rows; being random, they need
  // not follow.
  std::shuffle(c.rows.begin(), c.rows.end(), gen);  // input order is free
  return c;
}

// The L of the accepted columns with glu's pivot rows, by dense elimination:
// column k is the k-th accepted column reduced by the earlier ones, scaled
// to 1 in its pivot row.
struct DenseL {
  // Must be set before the first add, since it bounds the row loops here and in lsolve.
  int32_t m = 0;
  std::vector<int32_t> piv;
  std::vector<std::vector<double>> cols;
  // p must be a row without pivot whose entry is nonzero after the reduction, as the column is
  // divided by it.
  void add(const std::vector<double> &a, int32_t p) {
    std::vector<double> r = a;
    for (size_t j = 0; j < cols.size(); ++j) {
      // Column j has zeros in the pivot rows before piv[j], so going through j in increasing order
      // never disturbs an entry already eliminated.
      const double v = r[piv[j]];
      for (int32_t i = 0; i < m; ++i)
        if (i != piv[j]) r[i] -= v * cols[j][i];
      // The multiplier belongs to U and is dropped, leaving the stored column zero in all earlier
      // pivot rows.
      r[piv[j]] = 0.0;
    }
    // A copy is needed, because the scaling loop overwrites r[p] with 1 on its way.
    const double d = r[p];
    for (double &v : r) v /= d;
    piv.push_back(p);
    cols.push_back(r);
  }
  // x = L^-1 x, the rows without pivot carrying the identity.
  void lsolve(std::vector<double> &x) const {
    // The order matters: x[piv[k]] is final once columns 0 to k-1 have been applied, and column k
    // then spreads it to the other rows.
    for (size_t k = 0; k < cols.size(); ++k) {
      const double v = x[piv[k]];
      for (int32_t i = 0; i < m; ++i)
        if (i != piv[k]) x[i] -= v * cols[k][i];
    }
  }
  // y = L11^-T b over the column numbers; L11(i, j) = L_j[piv[i]].
  std::vector<double> l11tsolve(std::vector<double> b) const {
    // Backward substitution: b[t] is final when t is reached, and is then taken out of the earlier
    // unknowns. The decrement inside the test lets the unsigned counter stop at zero, also when
    // there are no columns.
    for (size_t t = cols.size(); t-- > 0;)
      for (size_t j = 0; j < t; ++j) b[j] -= cols[j][piv[t]] * b[t];
    return b;
  }
};

// Largest difference relative to the largest entry of b, but with a scale of at least 1, so small
// vectors are compared absolutely. b must be at least as long as a.
double maxdiff(const std::vector<double> &a, const std::vector<double> &b) {
  double d = 0.0, s = 1.0;
  for (size_t i = 0; i < a.size(); ++i) {
    d = std::max(d, std::fabs(a[i] - b[i]));
    s = std::max(s, std::fabs(b[i]));
  }
  return d / s;
}

// Appends, so text that arrives in several calls ends up as one string.
void collect(void *user, const char *text) { static_cast<std::string *>(user)->append(text); }
// EXPECT_DEATH matches its pattern against the child's stderr, so the text has to land there to be
// seen.
void fataltostderr(void *, const char *, int32_t, const char *text, int32_t) {
  std::fprintf(stderr, "%s\n", text);
}

class GluTest : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    sysenv_setmsgcallback(sys, 0, &log, collect);
    sysenv_setfatalhandler(sys, nullptr, fataltostderr);
    pool = bufenv_create(sys, 64, 0);
    zpool = bufenv_create(sys, 64, 1);
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(zpool, nullptr);
  }
  void TearDown() override {
    // The pools were created on sys, so they go before it.
    bufenv_destroy(&pool);
    bufenv_destroy(&zpool);
    sysenv_destroy(&sys);
  }
  // rel comes before abs here, while glu_create takes them the other way round.
  glu *make(int32_t m, int64_t hint = 0, double rel = 0.1, double abs = 1e-9, int32_t timing = 0) {
    const int32_t settings[2] = {0, timing};
    return glu_create(sys, pool, zpool, settings, 1e-14, abs, rel, m, hint);
  }
  // Returns glu_append's status, 0 for success and 1 for a failed allocation; *acc separately
  // tells whether the column was accepted. The two trailing nulls leave out the expected-value
  // check.
  int32_t append(glu *g, const Column &c, int32_t *acc) {
    return glu_append(g, static_cast<int32_t>(c.rows.size()), c.rows.data(), c.vals.data(), acc, nullptr,
                      nullptr);
  }
  // The zeroed pool hands back zero buffers of the sizes an m-row record takes.
  void expectzeroedpool(int32_t m) {
    // Meant to run after glu_free, when buffers the record gave back can be handed out again; one
    // returned with leftover entries would show up here. The bytes are only read, so the buffers
    // go back unchanged.
    for (size_t bytes : {static_cast<size_t>(m) * sizeof(int32_t),
                         static_cast<size_t>(bitvec_words(m)) * sizeof(uint32_t)}) {
      void *b = bufenv_getbuf("t", __LINE__, zpool, bytes);
      ASSERT_NE(b, nullptr);
      const unsigned char *p = static_cast<const unsigned char *>(b);
      EXPECT_TRUE(std::all_of(p, p + bytes, [](unsigned char c) { return c == 0; })) << bytes;
      bufenv_releasebuf("t", __LINE__, zpool, &b);
    }
  }
  // Both solves of g against the dense L of its accepted columns.
  void checksolves(glu *g, const std::vector<Column> &acceptedcols, std::mt19937 &gen) {
    const int32_t m = g->m;
    DenseL ref;
    ref.m = m;
    // acceptedcols must hold the accepted columns in order, one for each pivot asked for here.
    for (size_t k = 0; k < acceptedcols.size(); ++k)
      ref.add(acceptedcols[k].dense(m), glu_pivotrow(g, static_cast<int32_t>(k)));
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    std::vector<double> x(m), xr;
    for (double &v : x) v = val(gen);
    xr = x;
    glu_lsolve(g, x.data());
    ref.lsolve(xr);
    EXPECT_LT(maxdiff(x, xr), 1e-12);
    const int32_t count = g->count;
    // The trials draw 1, 3 and 5 column numbers; the set merges repeats, so the right-hand side
    // may have fewer entries. The count test keeps the distribution below from getting an empty
    // range.
    for (int32_t trial = 0; trial < 3 && count > 0; ++trial) {
      std::vector<int32_t> cols;
      std::vector<double> vals, b(count, 0.0);
      std::uniform_int_distribution<int32_t> col(0, count - 1);
      std::set<int32_t> pick;
      for (int32_t t = 0; t < 1 + trial * 2; ++t) pick.insert(col(gen));
      for (int32_t c : pick) {
        cols.push_back(c);
        vals.push_back(val(gen));
        b[c] = vals.back();
      }
      // A marker value: the solve may write y only at the positions it lists in reach, and an
      // untouched entry must still hold it.
      std::vector<double> y(count, 12345.0);
      std::vector<int32_t> reach(count, -1);
      int32_t nreach = -1;
      ASSERT_EQ(glu_l11tsolve(g, static_cast<int32_t>(cols.size()), cols.data(), vals.data(), &nreach,
                              reach.data(), y.data()),
                0);
      const std::vector<double> yr = ref.l11tsolve(b);
      std::vector<char> in(count, 0);
      for (int32_t t = 0; t < nreach; ++t) in[reach[t]] = 1;
      double d = 0.0, s = 1.0;
      for (int32_t c = 0; c < count; ++c) {
        // Positions outside the reach count as zero, so a column wrongly left out of it shows up
        // as a difference from the dense solution.
        const double v = in[c] ? y[c] : 0.0;
        if (!in[c]) {
          EXPECT_EQ(y[c], 12345.0) << "written outside the reach";
        }
        d = std::max(d, std::fabs(v - yr[c]));
        s = std::max(s, std::fabs(yr[c]));
      }
      EXPECT_LT(d / s, 1e-12);
    }
  }
  sysenv *sys = nullptr;
  bufenv *pool = nullptr, *zpool = nullptr;
  std::string log;
};

// Random columns of growing density: independent ones are accepted,
// combinations of accepted ones rejected, and once m are accepted every
// column is; the solves match the dense L throughout.
TEST_F(GluTest, AcceptsIndependentColumnsAndRejectsCombinations) {
  for (int32_t m : {12, 40, 90}) {
    SCOPED_TRACE(testing::Message() << "m " << m);
    std::mt19937 gen(7 + m);
    glu *g = make(m);
    ASSERT_NE(g, nullptr);
    std::vector<Column> acc;
    std::uniform_int_distribution<int32_t> pick(0, 1 << 20);
    for (int32_t step = 0; g->count < m; ++step) {
      // Ends the loop with a failure should acceptance stall before m columns are in.
      ASSERT_LT(step, 10 * m);
      Column c;
      const bool combo = acc.size() >= 2 && step % 4 == 3;
      if (combo) {
        // A combination of two or three accepted columns.
        std::vector<double> d(m, 0.0);
        for (int32_t t = 0; t < 2 + step % 2; ++t) {
          // The same column may be drawn more than once; the sum is still a combination of
          // accepted columns. The factors run 0.5, 1.5, 2.5.
          const Column &a = acc[pick(gen) % acc.size()];
          const double f = 0.5 + t;
          for (size_t e = 0; e < a.rows.size(); ++e) d[a.rows[e]] += f * a.vals[e];
        }
        c = sparse(d);
        if (c.rows.empty()) continue;
      } else {
        c = randomcolumn(gen, m, 1 + step % 5);
      }
      int32_t a = -1;
      ASSERT_EQ(append(g, c, &a), 0);
      // Reduction by the accepted columns should leave nothing but rounding error, far below the
      // 1e-9 absolute tolerance that make passes by default.
      if (combo) {
        EXPECT_EQ(a, 0) << "a combination was accepted at step " << step;
      }
      // A random column may be dependent too, so its rejection is no failure; it just stays out of
      // the reference.
      if (a == 1) acc.push_back(c);
      if (step % 7 == 0) checksolves(g, acc, gen);
    }
    checksolves(g, acc, gen);
    // Every row has its pivot by now, so no further column can bring a new one.
    for (int32_t t = 0; t < 5; ++t) {
      int32_t a = -1;
      ASSERT_EQ(append(g, randomcolumn(gen, m, 1 + t), &a), 0);
      EXPECT_EQ(a, 0);
    }
    EXPECT_EQ(glu_getstats(g)->accepted, m);
    // The row permutation is the pivot order, and the L rows of all rows are gone.
    std::vector<int32_t> perm(m);
    glu_rowperm(g, perm.data());
    for (int32_t k = 0; k < m; ++k) {
      // k is a position in the permutation here, but a row number in the next check.
      EXPECT_EQ(perm[k], glu_pivotrow(g, k));
      EXPECT_EQ(glu_ispivotrow(g, k), 1);
    }
    glu_free(&g);
    EXPECT_EQ(g, nullptr);
    expectzeroedpool(m);
  }
}

// Rank-deficient growth: L21 rows and the L rows of the rows without pivot.
TEST_F(GluTest, RowsWithoutPivotKeepTheirLRows) {
  const int32_t m = 30;
  std::mt19937 gen(3);
  glu *g = make(m);
  std::vector<Column> acc;
  // At most 18 of the 30 rows can get a pivot, so at least 12 remain for the checks below.
  for (int32_t t = 0; t < 18; ++t) {
    const Column c = randomcolumn(gen, m, 2 + t % 4);
    int32_t a = -1;
    ASSERT_EQ(append(g, c, &a), 0);
    if (a) acc.push_back(c);
  }
  checksolves(g, acc, gen);
  DenseL ref;
  ref.m = m;
  for (size_t k = 0; k < acc.size(); ++k) ref.add(acc[k].dense(m), glu_pivotrow(g, static_cast<int32_t>(k)));
  std::vector<int32_t> perm(m);
  glu_rowperm(g, perm.data());
  for (int32_t i = 0; i < m; ++i) {
    if (glu_ispivotrow(g, i)) continue;
    std::vector<int32_t> cols(m);
    std::vector<double> vals(m);
    int32_t n = -1;
    glu_getlrow(g, i, &n, cols.data(), vals.data());
    // Zero-filled, so an L entry that glu does not list is compared as zero with the dense one.
    std::vector<double> row(acc.size(), 0.0);
    for (int32_t t = 0; t < n; ++t) {
      if (t > 0) {
        EXPECT_LT(cols[t], cols[t - 1]) << "newest column first";
      }
      row[cols[t]] = vals[t];
    }
    for (size_t k = 0; k < acc.size(); ++k) EXPECT_NEAR(row[k], ref.cols[k][i], 1e-12) << i << " " << k;
  }
  // The rows without pivot fill the end of the permutation, increasing upwards.
  int32_t last = -1;
  for (int32_t d = m - 1; d >= g->count; --d) {
    EXPECT_FALSE(glu_ispivotrow(g, perm[d]));
    EXPECT_GT(perm[d], last);
    last = perm[d];
  }
  glu_free(&g);
}

TEST_F(GluTest, PivotChoiceAndEdgeCases) {
  glu *g = make(5, 0, 0.25, 0.1);
  int32_t a = -1;
  // Nothing to append: only the append count moves.
  ASSERT_EQ(glu_append(g, 0, nullptr, nullptr, &a, nullptr, nullptr), 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(glu_getstats(g)->appends, 1);
  EXPECT_EQ(glu_getstats(g)->symnz, 0);
  EXPECT_EQ(g->task[GLU_PREPARE].count, 0);
  std::vector<int32_t> perm(5);
  glu_rowperm(g, perm.data());
  EXPECT_EQ(perm, (std::vector<int32_t>{4, 3, 2, 1, 0}));
  // Nonzero, but every candidate below the absolute tolerance.
  ASSERT_EQ(append(g, sparse({0.05, 0, -0.09, 0, 0}), &a), 0);
  EXPECT_EQ(a, 0);
  // The smallest row reaching 0.25 of the largest, not the largest; its
  // magnitude may lie below the absolute tolerance.
  ASSERT_EQ(append(g, sparse({0, 0, 0.06, 0.2, 0.08}), &a), 0);
  // 0.25 * 0.2 = 0.05, and row 2 is the first to reach it with 0.06. The column passes the
  // absolute test through its largest entry, 0.2 against 0.1.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(glu_pivotrow(g, 0), 2);
  // The statistics take the column's largest magnitude, 0.2, not the 0.06 of the chosen pivot.
  EXPECT_EQ(glu_getstats(g)->minpiv, 0.2);
  EXPECT_EQ(glu_getstats(g)->maxpiv, 0.2);
  // A row without L entries; a transposed solve of nothing.
  int32_t n = -1, cols[5];
  double vals[5];
  glu_getlrow(g, 0, &n, cols, vals);
  EXPECT_EQ(n, 0);
  glu_getlrow(g, 3, &n, cols, vals);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(cols[0], 0);
  EXPECT_DOUBLE_EQ(vals[0], 0.2 / 0.06);
  int32_t nreach = -1, reach[5];
  double y[5];
  EXPECT_EQ(glu_l11tsolve(g, 0, nullptr, nullptr, &nreach, reach, y), 0);
  EXPECT_EQ(nreach, 0);
  // The expected-value check passes silently when right.
  const int32_t row = 4;
  // Row 4 after elimination, before scaling: column 0 holds 0.08 / 0.06 there, and the new column
  // has 1.0 in pivot row 2, giving about -0.833.
  const double expect = 0.5 - 0.08 / 0.06 * 1.0;
  ASSERT_EQ(glu_append(g, 2, std::vector<int32_t>{2, 4}.data(), std::vector<double>{1.0, 0.5}.data(), &a,
                       &row, &expect),
            0);
  EXPECT_EQ(a, 1);
  // Row 3 was not in the input; the reduction fills it with -0.2 / 0.06, about -3.33, and it comes
  // before row 4.
  EXPECT_EQ(glu_pivotrow(g, 1), 3);
  // Row 2 has a pivot, so it has no L row to ask for. Death tests run the statement in a child
  // process, so g stays usable here.
  EXPECT_DEATH(glu_getlrow(g, 2, &n, cols, vals), "Assertion failed");
  // With two columns accepted, valid numbers are 0 and 1.
  EXPECT_DEATH(glu_pivotrow(g, 2), "Assertion failed");
  const double seven = 7.0, other = 1.0;
  // Row 4 has no pivot, so its 7.0 reaches the check unreduced and disagrees with the expected
  // 1.0.
  EXPECT_DEATH(glu_append(g, 1, &row, &seven, &a, &row, &other), "Assertion failed");
  glu_free(&g);
  glu_free(&g);  // a null record is ignored
}

// Every allocation of a run fails in turn, the run going on without a
// limit: the record with the failed append then behaves exactly as a fresh
// one built from the columns it accepted.
TEST_F(GluTest, FailedAppendsLeaveTheRecordAsItWas) {
  const int32_t m = 40;
  std::mt19937 gen(11);
  std::vector<Column> cols;
  for (int32_t t = 0; t < 60; ++t) cols.push_back(randomcolumn(gen, m, 1 + t % 6));
  int32_t failures = 0;
  bool late = false;
  for (int64_t k = 0;; ++k) {
    ASSERT_LT(k, 2000);
    // New pools for each pass, as buffers kept from the last one could serve requests without an
    // allocation and move the point of failure.
    bufenv_destroy(&pool);
    bufenv_destroy(&zpool);
    pool = bufenv_create(sys, 64, 0);
    zpool = bufenv_create(sys, 64, 1);
    glu *g = make(m);
    ASSERT_NE(g, nullptr);
    // Set after make, so that creating the record is not limited. Raising k by one per pass moves
    // the failure later through the appends, until a pass has none.
    sys->memman->maxallocs = static_cast<int64_t>(sys->memman->table->serial) + k;
    std::vector<Column> acc;
    bool failed = false;
    for (const Column &c : cols) {
      int32_t a = -1;
      const int32_t r = append(g, c, &a);
      if (r == 1) {
        EXPECT_EQ(a, 0);
        failed = true;
        // A failure on an empty record has little to preserve; this notes that one also hit a
        // record with accepted columns.
        if (g->count > 0) late = true;
        // Lifting the limit lets the remaining columns go in. The failed column is not tried again
        // and stays out of acc.
        sys->memman->maxallocs = -1;
        continue;
      }
      ASSERT_EQ(r, 0);
      if (a) acc.push_back(c);
    }
    sys->memman->maxallocs = -1;
    if (!failed) {
      glu_free(&g);
      break;
    }
    ++failures;
    SCOPED_TRACE(testing::Message() << "failure " << k);
    glu *fresh = make(m);
    for (const Column &c : acc) {
      int32_t a = -1;
      ASSERT_EQ(append(fresh, c, &a), 0);
      // The fresh record must accept them all, or the failed append left a trace in the earlier
      // decisions.
      ASSERT_EQ(a, 1);
    }
    ASSERT_EQ(fresh->count, g->count);
    for (int32_t j = 0; j < g->count; ++j) EXPECT_EQ(glu_pivotrow(g, j), glu_pivotrow(fresh, j));
    // Further columns go to both records, so state that the pivots so far do not reveal would show
    // in a differing decision.
    std::mt19937 more(5);
    for (int32_t t = 0; t < 15; ++t) {
      const Column c = randomcolumn(more, m, 2 + t % 3);
      int32_t a1 = -1, a2 = -1;
      ASSERT_EQ(append(g, c, &a1), 0);
      ASSERT_EQ(append(fresh, c, &a2), 0);
      ASSERT_EQ(a1, a2);
      if (a1) {
        EXPECT_EQ(glu_pivotrow(g, g->count - 1), glu_pivotrow(fresh, fresh->count - 1));
        acc.push_back(c);
      }
    }
    // Equal seeds give both records the same right-hand sides.
    std::mt19937 g1(1), g2(1);
    checksolves(g, acc, g1);
    checksolves(fresh, acc, g2);
    glu_free(&g);
    glu_free(&fresh);
    expectzeroedpool(m);
  }
  // Guards against a run in which the limit hardly ever took effect and the comparisons proved
  // little.
  EXPECT_GT(failures, 10);
  EXPECT_TRUE(late) << "no failure after columns were accepted";
}

TEST_F(GluTest, SummaryAtTimingLevelZero) {
  // The first column pivots on row 0 with 2; the second leaves 3 in row 1, the last free row.
  // Hence 2 and 3 as the smallest and largest diagonal, and 1 + 2 = 3 symbolic nonzeros.
  glu *g = make(2, 4);
  int32_t a = -1;
  ASSERT_EQ(append(g, sparse({2.0, 0.0}), &a), 0);
  ASSERT_EQ(append(g, sparse({1.0, 3.0}), &a), 0);
  const int32_t c0 = 0;
  const double one = 1.0;
  int32_t nreach = 0, reach[2];
  double y[2];
  // Solves once so that the L11T lines of the summary have a count of 1.
  ASSERT_EQ(glu_l11tsolve(g, 1, &c0, &one, &nreach, reach, y), 0);
  // Discards messages collected so far, leaving the summary alone in the log.
  log.clear();
  glu_printsummary(g);
  // Compared character by character, so a change to the layout, the counters or the work
  // accounting has to be carried over here.
  const std::string want =
      "\nGLU summary\n"
      "\nLiinf summary\n"
      "# append                : 2\n"
      "# append accepted       : 2\n"
      "# append sym. dep.      : 0\n"
      "Symbolic nzs            : 3\n"
      "Numerical zeros         : 0\n"
      "Symbolic L11 nzs        : 0\n"
      "L11 nzs                 : 2\n"
      "U11 nzs                 : 0\n"
      "U21 nzs                 : 0\n"
      "# singular              : 0\n"
      "\nRinf summary\n"
      "max(|U11|)              :       0.000000e+00\n"
      "min(|diag(U11)|)        :       2.000000e+00\n"
      "max(|diag(U11)|)        :       3.000000e+00\n"
      "\n"
      "                                 Count         Work         Time      R time%    Work/Time\n"
      "Append                                                  1.00e-06          0.0             \n"
      "  Prepare               :            2        1e+01     0.00e+00\n"
      "  Symbolic L11 solve    :            2        2e+00     0.00e+00\n"
      "  Clean                 :            2        6e+00     0.00e+00\n"
      "  Numerical L solve     :            1        8e+00     0.00e+00\n"
      "  Initial pivot         :            2        4e+00     0.00e+00\n"
      "  Update L              :            2        0e+00     0.00e+00\n"
      "L11T solve              :            1        8e+00     0.00e+00\n"
      "  Symbolic              :            1        6e+00     0.00e+00\n";
  EXPECT_EQ(log, want);
  glu_free(&g);
}

}  // namespace glu_test
