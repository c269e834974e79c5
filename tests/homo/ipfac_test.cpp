/*
 * Tests the factor object through its products with a sparse matrix, its statistics and options,
 * and its callback. One fixture stores the same random matrix by columns and by rows, splits it
 * into chunks and compares the products with plain dense sums. The other holds a factor object
 * with no matrix and collects its printed text in a string, so summaries can be compared
 * literally. Both build on Env, whose set-up must run first and whose tear-down must run last,
 * because the objects made here use its environment, pool and buffers.
 */
#include "homo/ipfac.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cpub/spmat.h"
#include "cpub/cotton.h"
#include "cpub/workcount.h"
#include "homo/ipfacnextgen2.h"
#include "homo/ipfacsetup.h"
#include "homotest.h"

namespace ipfac_test {

class Products : public homotest::Env {
 protected:
  void SetUp() override {
    Env::SetUp();
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    A.assign(static_cast<size_t>(m) * n, 0.0);
    // The first draw decides whether an entry is nonzero and the second gives its value. With u
    // uniform on (-1, 1), a draw above 0.3 has probability 0.35, so about a third of the 117
    // entries are filled.
    for (double &a : A)
      if (u(rng) > 0.3) a = u(rng);
    col = homotest::densestore(sys, menv, m, n, A, false);
    row = homotest::densestore(sys, menv, m, n, A, true);
    f = ipfac_create(sys, pool, buf, buf, menv, 1, m, n, 0, 0, 0, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ipfac_splitchunks(f, col, row), 0);
  }
  void TearDown() override {
    // The chunk pointers may refer to arrays inside the fixture. The object's own arrays are put
    // back before ipfac_free, which would otherwise be handed memory that is not its to release.
    // saved[0] stays null unless threechunks ran.
    if (saved[0]) f->chunkcol = saved[0], f->chunkrow = saved[1];
    ipfac_free(&f);
    EXPECT_EQ(f, nullptr);
    ipfac_free(&f);  // NULL does nothing
    spmat_free(&col);
    spmat_free(&row);
    Env::TearDown();
  }
  // Three uneven chunks instead of the one a small matrix gets.
  void threechunks() {
    saved[0] = f->chunkcol, saved[1] = f->chunkrow;
    f->numchunks = 3;
    f->chunkcol = cb;
    f->chunkrow = rb;
  }
  // Chunk c covers the half-open range from entry c to entry c + 1, so the last entries must equal
  // n = 13 and m = 9. The column chunks hold 5, 1 and 7 columns, the row chunks 1, 6 and 2 rows.
  int32_t cb[4] = {0, 5, 6, 13}, rb[4] = {0, 1, 7, 9};
  int32_t *saved[2] = {nullptr, nullptr};
  const int m = 9, n = 13;
  std::vector<double> A;
  spmat *col = nullptr, *row = nullptr;
  ipfac *f = nullptr;
};

TEST_F(Products, MatchTheDenseProductsOnAnyChunkingAndThreadCount) {
  EXPECT_EQ(f->numchunks, 1);
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> x(3 * n), yv(3 * m);
  for (double &v : x) v = u(rng);
  for (double &v : yv) v = u(rng);
  // y = beta y + alpha A x, and A' with strided vectors.
  auto ax = [&](int threads) {
    f->numthreads = threads;
    std::vector<double> out = yv;
    // The A x product takes one pointer per vector, while the A' y product below takes a base
    // pointer and a stride, so both ways of passing three vectors are covered.
    const double *xs[3] = {x.data(), x.data() + n, x.data() + 2 * n};
    double *ys[3] = {out.data(), out.data() + m, out.data() + 2 * m};
    EXPECT_EQ(f->ops.mulax(f, row, 3, xs, ys, 0.5, -2.0), 0);
    return out;
  };
  auto aty = [&](int threads) {
    f->numthreads = threads;
    std::vector<double> out = x;
    EXPECT_EQ(f->ops.mulaty(f, col, 3, yv.data(), m, out.data(), n, 1.5, 0.0), 0);
    return out;
  };
  // One chunk and one thread give the baseline. It is first checked against the dense sums, then
  // used as the exact reference for the other splits.
  const std::vector<double> ax1 = ax(1), aty1 = aty(1);
  for (int v = 0; v < 3; ++v) {
    for (int i = 0; i < m; ++i) {
      double s = 0.0;
      for (int j = 0; j < n; ++j) s += A[i + m * j] * x[v * n + j];
      EXPECT_NEAR(ax1[v * m + i], -2.0 * yv[v * m + i] + 0.5 * s, 1e-14);
    }
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int i = 0; i < m; ++i) s += A[i + m * j] * yv[v * m + i];
      // With beta = 0 the old contents of the output, a copy of x, must leave no trace, so the
      // expected value has no x term.
      EXPECT_NEAR(aty1[v * n + j], 1.5 * s, 1e-14);
    }
  }
  threechunks();
  // These comparisons are exact, without a tolerance: neither the chunk bounds nor the thread
  // count may change the order in which an entry is summed.
  EXPECT_EQ(ax(1), ax1);
  EXPECT_EQ(ax(4), ax1);
  EXPECT_EQ(aty(4), aty1);
  // One count per A x call, one per vector of A' y.
  EXPECT_EQ(f->ncalls[IPFAC_TIMER_AX], 3);
  // Two aty calls of three vectors make 6, whereas the three ax calls count 3 although each also
  // handled three vectors.
  EXPECT_EQ(f->ncalls[IPFAC_TIMER_ATY], 6);
}

TEST_F(Products, ChunksHoldAboutEqualEntries) {
  // 262144 columns of three entries each over four rows: three chunks.
  const int32_t nc = 262144;
  std::vector<int64_t> ends(nc);
  std::vector<int32_t> sub(3 * static_cast<size_t>(nc));
  std::vector<double> val(sub.size(), 1.0);
  for (int32_t j = 0; j < nc; ++j) {
    ends[j] = 3 * static_cast<int64_t>(j + 1);
    // Column j gets three different rows out of four and misses row (j + 3) % 4. As nc is a
    // multiple of 4, each row ends up with 3 * 262144 / 4 = 196608 entries.
    for (int k = 0; k < 3; ++k) sub[3 * static_cast<size_t>(j) + k] = (j + k) % 4;
  }
  spmat *big = spmat_create(sys, menv, nc, 4);
  big->nvec = nc;
  big->vlen = 4;
  ASSERT_TRUE(spmat_allocpool("t", __LINE__, big, static_cast<int64_t>(sub.size())));
  spmat_loadends(big, ends.data(), sub.data(), val.data());
  spmat *bigrow = nullptr;
  ASSERT_TRUE(spmat_transpose(big, nullptr, 0, 0, &bigrow));
  ipfac *g = ipfac_create(sys, pool, buf, buf, menv, 4, 4, nc, 0, 0, 0, 0);
  ASSERT_EQ(ipfac_splitchunks(g, big, bigrow), 0);
  ASSERT_EQ(g->numchunks, 3);
  // Columns: a chunk closes once it holds 262144 entries.
  EXPECT_EQ(g->chunkcol[0], 0);
  // 87381 columns hold 262143 entries, one short of the limit, so the chunk takes one more column
  // and closes with 262146. The third chunk gets the remaining 87380 columns.
  EXPECT_EQ(g->chunkcol[1], 87382);
  EXPECT_EQ(g->chunkcol[2], 2 * 87382);
  EXPECT_EQ(g->chunkcol[3], nc);
  // Rows of 196608 entries: two rows per chunk, the last one empty.
  EXPECT_EQ(g->chunkrow[1], 2);
  EXPECT_EQ(g->chunkrow[2], 4);
  EXPECT_EQ(g->chunkrow[3], 4);
  // The products over these chunks agree with one chunk.
  std::vector<double> y(nc, 0.0), yone(nc, 0.0), x4 = {1, 2, 3, 4};
  g->ops.mulaty(g, big, 1, x4.data(), 0, y.data(), 0, 1.0, 0.0);
  g->numchunks = 1;
  // Chunk 0 already starts at 0, so moving its end to nc makes it cover every column. The row
  // bounds can stay as they are because only the A' product is repeated.
  g->chunkcol[1] = nc;
  g->numthreads = 1;
  g->ops.mulaty(g, big, 1, x4.data(), 0, yone.data(), 0, 1.0, 0.0);
  EXPECT_EQ(y, yone);
  ipfac_free(&g);
  spmat_free(&big);
  spmat_free(&bigrow);
}

// Appends instead of assigning, so a summary delivered in several pieces is still collected whole
// and in order.
void summarylog(void *user, const char *text) { *static_cast<std::string *>(user) += text; }

class Shell : public homotest::Env {
 protected:
  void SetUp() override {
    Env::SetUp();
    f = ipfac_create(sys, pool, buf, buf, menv, 1, 3, 4, 0, 2, 1, 0);
    ASSERT_NE(f, nullptr);
    // The callback keeps a pointer to log. As a fixture member, log outlives TearDown, so messages
    // sent while the environment closes still have somewhere to go.
    sysenv_setmsgcallback(sys, 0, &log, summarylog);
  }
  void TearDown() override {
    ipfac_free(&f);
    Env::TearDown();
  }
  ipfac *f = nullptr;
  std::string log;
};

TEST_F(Shell, FreshSummaryHasOnlyHeaders) {
  EXPECT_EQ(f->iparam[5], 1);
  EXPECT_EQ(f->dparam[1], 1e-13);
  ipfac_printsummary(f);
  EXPECT_EQ(log,
            "\nInterior-point factor summary.\n\n* iinf summary.\n\n* linf summary.\n"
            "\n* biinf summary.\n\n* ptinf summary.\n\n* tinf summary.\n"
            "\n* Giga Flops per second summary.\n");
}

TEST_F(Shell, SummaryLinesAndNames) {
  ipfac_setstatint(f, 17, 5);
  ipfac_setstatint(f, 6, 3);
  ipfac_setstatlong(f, 1, 10);
  // The values 10, 11 and 1 pin down the rounding of the printed logarithm: they must show 1, 2
  // and 0, so it is rounded up. The negative value below must be printed without a logarithm.
  ipfac_setstatlong(f, 2, 11);
  ipfac_setstatlong(f, 5, 1);
  ipfac_setstatlong(f, 13, -4);
  workcount_seti64(ipfac_getflops(f, 23), 2000000000);
  f->ncalls[31] = 2;
  f->time[31] = 2.0;
  f->ncalls[35] = 1;  // no time and no work: no rate line
  f->ptime[1] = 1500000000;
  f->pcount[1] = 3;
  // A zero time with a count of one must still give a line, so the count decides whether it is
  // printed. Times are stored in nanoseconds: 1500000000 above appears as 1.500.
  f->ptime[26] = 0;
  f->pcount[26] = 1;
  ipfac_printsummary(f);
  char line[256];
  auto has = [&](const char *l) { return log.find(l) != std::string::npos; };
  std::snprintf(line, sizeof line, "%-45s: %d\n", "(17)", 5);
  EXPECT_TRUE(has(line)) << log;
  std::snprintf(line, sizeof line, "%-45s: %d\n", "L  dim", 3);
  EXPECT_TRUE(has(line));
  std::snprintf(line, sizeof line, "%-45s: %-12ld log10()=%d\n", "Schur nz", 10L, 1);
  EXPECT_TRUE(has(line));
  std::snprintf(line, sizeof line, "%-45s: %-12ld log10()=%d\n", "ML sparse L nz", 11L, 2);
  EXPECT_TRUE(has(line));
  std::snprintf(line, sizeof line, "%-45s: %-12ld log10()=%d\n", "Sparse L nz", 1L, 0);
  EXPECT_TRUE(has(line));
  std::snprintf(line, sizeof line, "%-45s: %-12ld\n", "(13)", -4L);
  EXPECT_TRUE(has(line));
  std::snprintf(line, sizeof line, "%-45s: %-12.3e\n", "  dota flops", 2e9);
  EXPECT_TRUE(has(line));
  std::snprintf(line, sizeof line, "%-45s: %-12.3f  (%ld)\n", "bar schur", 1.5, 3L);
  EXPECT_TRUE(has(line));
  std::snprintf(line, sizeof line, "%-45s: %-12.3f  (%ld)\n", "26", 0.0, 1L);
  EXPECT_TRUE(has(line));
  std::snprintf(line, sizeof line, "%-45s: %-12.2e (Gflops)\n", "  dense dota", 2.0);
  EXPECT_TRUE(has(line));
  // Entry 35 has a call but neither time nor work, so a rate computed for it would divide by zero.
  EXPECT_FALSE(has("dota^T * dota                                : Inf"));
  char name[128];
  // Indices without a name, including 0 and the negative one, must come back as their decimal
  // text.
  const std::pair<int32_t, const char *> names[] = {
      {1, "Factor"}, {33, "33"}, {0, "0"}, {143, "143"}, {-1, "-1"}, {93, ".... ml ord. only. "},
      {136, "Solve refine"}, {139, "139"}, {141, "AX"}, {142, "ATY"}};
  for (const auto &n : names) {
    ipfac_timername(n.first, name);
    EXPECT_STREQ(name, n.second) << n.first;
  }
}

TEST_F(Shell, OptionsStatisticsAndNames) {
  EXPECT_EQ(ipfac_setdumpname(f, "abc"), 0);
  EXPECT_STREQ(f->dumpname, "abc");
  EXPECT_EQ(ipfac_setdumpname(f, nullptr), 0);
  EXPECT_EQ(f->dumpname, nullptr);
  ipfac_putdparam(f, 2, 0.25);
  EXPECT_EQ(ipfac_getdparam(f, 2), 0.25);
  ipfac_setintopt(f, 4);
  EXPECT_EQ(f->orderopt, 4);
  workcount w;
  workcount_seti64(&w, 77);
  ipfac_setflops(f, 5, &w);
  const double t = 1.25;
  ipfac_settime(f, 7, &t);
  f->ncalls[7] = 2;
  f->ptime[4] = 9;
  f->pcount[4] = 1;
  // ipfac_getstats receives no lengths, so each buffer is sized by the constant for its kind of
  // statistic.
  std::vector<workcount> fl(IPFAC_NUMFLOPS);
  std::vector<int32_t> is(IPFAC_NUMISTAT), nc(IPFAC_NUMTIMERS);
  std::vector<int64_t> ls(IPFAC_NUMLSTAT), pt(IPFAC_NUMPTIME), pc(IPFAC_NUMPTIME);
  std::vector<double> tm(IPFAC_NUMTIMERS);
  ipfac_getstats(f, fl.data(), is.data(), ls.data(), tm.data(), nc.data(), pt.data(), pc.data());
  EXPECT_EQ(workcount_todouble(&fl[5]), 77.0);
  EXPECT_EQ(tm[7], 1.25);
  EXPECT_EQ(nc[7], 2);
  EXPECT_EQ(pt[4], 9);
  EXPECT_EQ(pc[4], 1);
  EXPECT_EQ(*ipfac_gettime(f, 7), 1.25);
  EXPECT_EQ(ipfac_getncalls(f, 7), 2);
}

// The callback is never entered by two threads at once.
struct cbcount {
  std::atomic<int32_t> inside{0};
  std::atomic<int32_t> overlap{0};
  std::atomic<int32_t> calls{0};
};

void countingcb(void *handle, int32_t event, const workcount *, const int32_t *, const int64_t *,
                const double *, const int32_t *, const int64_t *, const int64_t *,
                int32_t *answer) {
  auto *c = static_cast<cbcount *>(handle);
  // fetch_add returns the value before the addition: 0 means this thread is alone inside, anything
  // else is an overlap. The matching decrement comes last, so the whole body counts as inside.
  if (c->inside.fetch_add(1) != 0) c->overlap.fetch_add(1);
  volatile int spin = 0;  // a little work inside the callback, so overlaps can show
  while (spin < 2000) spin = spin + 1;
  c->calls.fetch_add(1);
  c->inside.fetch_sub(1);
  *answer = event == 9 ? 0 : 1;
}

// Adapts the progress call to the loop's signature. The index is dropped, since each iteration
// reports the same event on the same object.
void progressbody(int32_t, void *user) { ipfacsetup_gpprogress(user, 1); }

TEST_F(Shell, ProgressCallbackIsSerialised) {
  // This must precede ipfac_setcallback, as it checks the result when no callback is installed.
  EXPECT_EQ(ipfacsetup_gpprogress(f, 1), 0);  // no callback
  cbcount c;
  ipfac_setcallback(f, &c, countingcb);
  cotton_for32(pool, 1, 0, 400, 1, progressbody, f);
  EXPECT_EQ(c.calls.load(), 400);
  EXPECT_EQ(c.overlap.load(), 0);
  // countingcb answers 0 for event 9 and 1 for others, so event 3 shows that the callback's answer
  // is passed back.
  EXPECT_EQ(ipfac_event(f, 3), 1);
}

}  // namespace ipfac_test
