/*
 * Checks the setup phase of the solver on small problems given as index lists: patterns of groups
 * and terms, the row graph, its fill-reducing order, and the choice of columns to treat as dense.
 * The fixture owns the environments and problem data. A test calls make, optionally finds
 * duplicates and sets dense flags, then runs graph and order, which needs the graph left in g. The
 * flag vectors are shared state: detection writes them, graph and order read them. Results are
 * compared with brute-force set computations that share no code with the solver.
 */
#include "homo/ipfacsetup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "homo/ipfac.h"
#include "math/kosm.h"
#include "math/mathenv.h"
#include "math/spm32.h"

namespace ipfacsetup_test {

using Lists = std::vector<std::vector<int32_t>>;

// Here user is the address of the fixture's log string, so tests can search the messages; the copy
// on stderr shows them when a test fails.
void collect(void *user, const char *text) {
  *static_cast<std::string *>(user) += text;
  std::fputs(text, stderr);
}

// A store of n vectors over 0 .. vlen-1 from index lists (values 1).
spmat *liststore(sysenv *sys, mathenv *menv, int32_t vlen, const Lists &lists) {
  const auto n = static_cast<int32_t>(lists.size());
  std::vector<int64_t> ends;
  std::vector<int32_t> sub;
  for (const auto &l : lists) {
    sub.insert(sub.end(), l.begin(), l.end());
    // Ends are running totals: lists {0, 1}, {1, 2}, {2} give 2, 4, 5.
    ends.push_back(static_cast<int64_t>(sub.size()));
  }
  std::vector<double> val(std::max<size_t>(sub.size(), 1), 1.0);
  // Sizes are raised to at least one for the allocation and the true counts set afterwards, so a
  // problem with m = 0 still gets a valid store that holds no vectors.
  spmat *sp = spmat_create(sys, menv, std::max(n, 1), std::max(vlen, 1));
  sp->nvec = n;
  sp->vlen = vlen;
  EXPECT_TRUE(spmat_allocpool("t", __LINE__, sp, std::max<int64_t>(1, sub.size())));
  spmat_loadends(sp, ends.data(), sub.data(), val.data());
  return sp;
}

// Columns are visited in ascending order, so each row list comes out ascending: columns {0, 1},
// {1, 2}, {2} give rows {0}, {0, 1}, {1, 2}.
Lists transpose(int32_t n, const Lists &cols) {
  Lists rows(n);
  for (size_t j = 0; j < cols.size(); ++j)
    for (int32_t r : cols[j]) rows[r].push_back(static_cast<int32_t>(j));
  return rows;
}

// Packs the lists one after another; ptr holds where a column starts and nzs its length, so an
// empty list is a column of length zero.
spm32 *listmatrix(sysenv *sys, mathenv *menv, int32_t nrow, const Lists &cols) {
  int64_t nnz = 0;
  for (const auto &c : cols) nnz += static_cast<int64_t>(c.size());
  spm32 *a = spm32_create(sys, menv, static_cast<int32_t>(cols.size()), nrow, std::max<int64_t>(nnz, 1));
  int64_t p = 0;
  for (size_t j = 0; j < cols.size(); ++j) {
    a->ptr[j] = p;
    a->nzs[j] = static_cast<int32_t>(cols[j].size());
    for (int32_t r : cols[j]) a->sub[p] = r, a->val[p++] = 1.0;
  }
  return a;
}

// Owns all that a test builds. A test that calls make twice must free f, col and row itself in
// between, because make overwrites the pointers.
class Setup : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    buf2 = bufenv_create(sys, 64, 1);
    menv = mathenv_create(sys, buf);
    pool = cotton_create(sys, 2);
    sysenv_setmsgcallback(sys, 0, &log, collect);
  }
  // Problem data goes first and the environments last, since everything else was created from sys,
  // buf and menv. Matrices that a test did not ask for are still null here.
  void TearDown() override {
    ipfac_ordgraph_clear(sys, &g);
    ipfac_free(&f);
    spmat_free(&col);
    spmat_free(&row);
    spm32_free(&grp);
    spm32_free(&tu);
    spm32_free(&tv);
    cotton_destroy(&pool);
    mathenv_destroy(&menv);
    bufenv_destroy(&buf2);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  // The problem: m rows, A by columns, groups and terms over the columns.
  void make(int32_t m_, const Lists &acols, const Lists &groups = {}, const Lists &us = {},
            const Lists &vs = {}) {
    m = m_;
    cols = acols;
    n = static_cast<int32_t>(acols.size());
    col = liststore(sys, menv, m, acols);
    // The row store must be the exact transpose of col; the graph is built from both.
    row = liststore(sys, menv, n, transpose(m, acols));
    if (!groups.empty()) grp = listmatrix(sys, menv, n, groups);
    // Terms are pairs of a U list and a V list with the same index, so us and vs must have the
    // same length.
    if (!us.empty()) tu = listmatrix(sys, menv, n, us), tv = listmatrix(sys, menv, n, vs);
    f = ipfac_create(sys, pool, buf, buf2, menv, 1, m, n, 0, static_cast<int32_t>(groups.size()),
                     static_cast<int32_t>(us.size()), 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ipfacsetup_termpatterns(f, grp, tu, tv, col), 0);
    // Flag vectors start all sparse and keep at least one entry, so data() can be passed even when
    // there are no columns, groups or terms. A colrep entry equal to n means the column stands for
    // itself.
    densecol.assign(std::max(n, 1), 0);
    densegroup.assign(std::max<size_t>(groups.size(), 1), 0);
    denseterm.assign(std::max<size_t>(us.size(), 1), 0);
    colrep.assign(std::max(n, 1), n);
  }
  int32_t graph(bool compress) {
    // Tests rebuild the graph after changing flags, so the previous record is released before it
    // is filled again.
    ipfac_ordgraph_clear(sys, &g);
    return ipfacsetup_symbschur(f, nullptr, grp, tu, tv, col, row, nullptr, nullptr,
                                densecol.data(), densegroup.data(), denseterm.data(), compress, &g);
  }
  int32_t order(std::vector<int32_t> &perm, ipfac_mlresult &res) {
    // Filled with -1 so that an entry the ordering leaves unwritten shows up when the result is
    // checked against 0 .. m-1.
    perm.assign(std::max(m, 1), -1);
    return ipfacsetup_mlorder(f, nullptr, grp, tu, tv, col, nullptr, colrep.data(), densecol.data(),
                              densegroup.data(), denseterm.data(), &g, nullptr, perm.data(), &res);
  }
  // Sets drop the order within a list and hide repeats; the order is checked separately where it
  // matters.
  std::vector<std::set<int32_t>> graphsets() const {
    std::vector<std::set<int32_t>> s(m);
    for (int32_t i = 0; i < m; ++i)
      for (int32_t q = 0; q < g.degree[i]; ++q) s[i].insert(g.adj[g.start[i] + q]);
    return s;
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr, *buf2 = nullptr;
  mathenv *menv = nullptr;
  cottont *pool = nullptr;
  std::string log;
  int32_t m = 0, n = 0;
  Lists cols;
  spmat *col = nullptr, *row = nullptr;
  spm32 *grp = nullptr, *tu = nullptr, *tv = nullptr;
  ipfac *f = nullptr;
  // Zeroed so that TearDown can clear it in tests that build no graph.
  ipfac_ordgraph g{};
  // Zero means sparse and nonzero dense. Tests may replace a whole vector, but its length must
  // still cover the columns, groups or terms of the current problem.
  std::vector<int32_t> densecol, densegroup, denseterm, colrep;
};

std::vector<int32_t> rowsof(const ipfac_termpattern &p, int32_t j) {
  return std::vector<int32_t>(p.rows + p.start[j], p.rows + p.start[j] + p.cnt[j]);
}

TEST_F(Setup, TermPatternsAreUnionsAndFollowTheOrder) {
  // Columns 0 and 1 share row 1; group 2 holds only column 2.
  make(3, {{0, 1}, {1, 2}, {2}}, {{0, 1}, {2}, {1}});
  // The groups hold columns {0, 1}, {2} and {1}, so their row unions are {0, 1, 2}, {2} and {1,
  // 2}: three, one and two entries, with the shared row 1 counted once in the first.
  EXPECT_EQ(f->grp.nnz, 3 + 1 + 2);
  EXPECT_EQ(rowsof(f->grp, 0), (std::vector<int32_t>{0, 1, 2}));
  // rowcnt counts the groups that contain a row; row 1 is in groups 0 and 2.
  EXPECT_EQ(f->grp.rowcnt[1], 2);
  // The order (2, 0, 1) lists a full group as 2, 0, 1.
  const int32_t ord[3] = {2, 0, 1};
  ASSERT_EQ(ipfacsetup_buildlists(f, grp, tu, tv, col, nullptr, nullptr, nullptr, ord), 0);
  EXPECT_EQ(rowsof(f->grp, 0), (std::vector<int32_t>{2, 0, 1}));
  // A group whose columns are all dense, and a dense group, are empty.
  densecol = {0, 0, 1};
  densegroup = {0, 0, 1};
  ASSERT_EQ(ipfacsetup_buildlists(f, grp, tu, tv, col, densecol.data(), densegroup.data(),
                                  nullptr, nullptr), 0);
  // Group 1 loses its only column, while group 2 is empty through its own flag although its column
  // 1 is sparse.
  EXPECT_EQ(f->grp.cnt[1], 0);
  EXPECT_EQ(f->grp.cnt[2], 0);
  // No order is passed this time, so the rows are ascending again rather than in the earlier
  // order; dense column 2 is not part of this group.
  EXPECT_EQ(rowsof(f->grp, 0), (std::vector<int32_t>{0, 1, 2}));
  // With group 2 empty, only group 0 still contains row 1.
  EXPECT_EQ(f->grp.rowcnt[1], 1);
}

// Brute-force normal-equation pattern: cliques of the sparse columns and
// groups, plus U x V couplings of unflagged terms.
std::vector<std::set<int32_t>> brutegraph(int32_t m, const Lists &cols, const Lists &groups,
                                          const Lists &us, const Lists &vs,
                                          const std::vector<int32_t> &dc,
                                          const std::vector<int32_t> &dg,
                                          const std::vector<int32_t> &dt) {
  std::vector<std::set<int32_t>> s(m);
  // Every row is its own neighbour, even one without entries, because the graph's lists and
  // degrees include the row itself.
  for (int32_t i = 0; i < m; ++i) s[i].insert(i);
  // Union of the rows of the sparse columns in a group or term side; if all of them are dense it
  // is empty and couples nothing.
  auto rowset = [&](const std::vector<int32_t> &src) {
    std::set<int32_t> r;
    for (int32_t j : src)
      if (!dc[j]) r.insert(cols[j].begin(), cols[j].end());
    return r;
  };
  auto clique = [&](const std::set<int32_t> &r) {
    for (int32_t a : r) s[a].insert(r.begin(), r.end());
  };
  for (size_t j = 0; j < cols.size(); ++j)
    if (!dc[j]) clique(std::set<int32_t>(cols[j].begin(), cols[j].end()));
  for (size_t k = 0; k < groups.size(); ++k)
    if (!dg[k]) clique(rowset(groups[k]));
  for (size_t t = 0; t < us.size(); ++t) {
    if (dt[t]) continue;
    const auto u = rowset(us[t]), v = rowset(vs[t]);
    // A term links its U rows to its V rows in both directions but not the U rows among
    // themselves: U rows {0, 1} and V rows {4} give 0-4 and 1-4, not 0-1.
    for (int32_t a : u)
      for (int32_t b : v) s[a].insert(b), s[b].insert(a);
  }
  return s;
}

// Lists are distinct and ascending because they pass through a set. hi must not exceed range, or
// the loop would never find enough different values. Equal lo and hi fix the length.
Lists randomlists(std::mt19937 &rng, int32_t count, int32_t range, int32_t lo, int32_t hi) {
  Lists l(count);
  std::uniform_int_distribution<int32_t> len(lo, hi), pick(0, range - 1);
  for (auto &x : l) {
    std::set<int32_t> s;
    const int32_t k = len(rng);
    while (static_cast<int32_t>(s.size()) < k) s.insert(pick(rng));
    x.assign(s.begin(), s.end());
  }
  return l;
}

TEST_F(Setup, GraphMatchesTheBruteForcePattern) {
  std::mt19937 rng(31);
  const int32_t mm = 2000, nn = 2600;
  const Lists acols = randomlists(rng, nn, mm, 1, 4);
  const Lists groups = randomlists(rng, 40, nn, 1, 3);
  const Lists us = randomlists(rng, 25, nn, 1, 2), vs = randomlists(rng, 25, nn, 1, 2);
  make(mm, acols, groups, us, vs);
  for (int pass = 0; pass < 2; ++pass) {
    // The second pass reuses the same problem with flags set, so the graph must drop the dense
    // parts and keep the couplings that other sparse parts still give.
    if (pass == 1) {
      // Flag some of everything dense.
      for (int32_t j = 0; j < nn; j += 7) densecol[j] = 1;
      for (size_t k = 0; k < groups.size(); k += 3) densegroup[k] = 1;
      for (size_t t = 0; t < us.size(); t += 4) denseterm[t] = 1;
    }
    ASSERT_EQ(graph(true), 0);
    const auto want = brutegraph(mm, acols, groups, us, vs, densecol, densegroup, denseterm);
    EXPECT_EQ(graphsets(), want) << "pass " << pass;
    // Each coupled pair appears in the sets of both its rows, and each set also holds its own row,
    // hence the minus one and the halving.
    int64_t pairs = 0;
    for (const auto &s : want) pairs += static_cast<int64_t>(s.size()) - 1;
    EXPECT_EQ(g.numedges, pairs / 2);
    // Lists: smaller neighbours, the row, then the larger ones ascending.
    for (int32_t i = 0; i < mm; ++i) {
      const int32_t *l = g.adj + g.start[i];
      const int32_t d = g.degree[i];
      const int32_t self = static_cast<int32_t>(std::find(l, l + d, i) - l);
      ASSERT_LT(self, d);
      for (int32_t q = 0; q < self; ++q) EXPECT_LT(l[q], i);
      EXPECT_TRUE(std::is_sorted(l + self, l + d));
    }
    // The compression keeps every row in exactly one node.
    std::vector<int32_t> seen(mm, 0);
    for (int32_t c = 0; c < g.cnumnodes; ++c)
      for (int32_t r = g.chead[c]; r != mm; r = g.cnext[r]) ++seen[r];
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), mm);
  }
}

TEST_F(Setup, SemidefiniteRowsCoupleTheirConstraints) {
  // Six rows, a chain of plain columns, and two semidefinite rows with
  // blocks in constraints {0, 3, 5} and {1, 4}.
  make(6, {{0, 1}, {2, 3}, {4, 5}});
  kosm *bar = kosm_create(sys, menv, 6, 2, 8, 8, 0, 0);
  ASSERT_NE(bar, nullptr);
  kosm_addcols(bar, 6);
  const int32_t zero = 0;
  const double one = 1.0;
  for (const auto &blocks : {std::vector<int32_t>{0, 3, 5}, std::vector<int32_t>{1, 4}}) {
    kosm_beginrow(bar, 1);
    // Every block is a single entry of value 1, so only the choice of constraints matters to the
    // pattern.
    for (int32_t c : blocks) kosm_appendblock(bar, c, 1, &zero, &zero, &one);
    kosm_endrow(bar);
  }
  // make knows nothing of semidefinite rows, so their number is set by hand before the graph is
  // built.
  f->numbarrows = 2;
  ipfac_barindex idx{};
  ASSERT_EQ(ipfacsetup_barindex(sys, 6, bar, &idx), 0);
  EXPECT_EQ(idx.colcount[3], 1);
  // Constraint 4 has a block only in the second semidefinite row, which has index 1.
  EXPECT_EQ(idx.barrow[idx.colstart[4]], 1);
  ASSERT_EQ(ipfacsetup_symbschur(f, nullptr, grp, tu, tv, col, row, bar, &idx, densecol.data(),
                                 densegroup.data(), denseterm.data(), 1, &g), 0);
  auto want = brutegraph(6, cols, {}, {}, {}, densecol, densegroup, denseterm);
  // A semidefinite row couples all constraints in which it has a block, like a column with those
  // rows.
  for (const auto &b : {std::vector<int32_t>{0, 3, 5}, std::vector<int32_t>{1, 4}})
    for (int32_t a : b) want[a].insert(b.begin(), b.end());
  EXPECT_EQ(graphsets(), want);
  // The ordering sees them as elements: no dense part, nzest counts blocks.
  std::vector<int32_t> perm(6);
  ipfac_mlresult res{};
  ASSERT_EQ(ipfacsetup_mlorder(f, nullptr, grp, tu, tv, col, bar, colrep.data(), densecol.data(),
                               densegroup.data(), denseterm.data(), &g, nullptr, perm.data(), &res),
            0);
  // The 5 is the 3 + 2 blocks of the two semidefinite rows.
  EXPECT_EQ(res.nzest, 6 + 5);
  // With a dense column the semidefinite rows are element nodes of the
  // augmented graph: 2 columns + 2 rows, 6 rows, 1 dense node.
  densecol[2] = 1;
  ipfac_ordgraph_clear(sys, &g);
  ASSERT_EQ(ipfacsetup_symbschur(f, nullptr, grp, tu, tv, col, row, bar, &idx, densecol.data(),
                                 densegroup.data(), denseterm.data(), 1, &g), 0);
  ASSERT_EQ(ipfacsetup_mlorder(f, nullptr, grp, tu, tv, col, bar, colrep.data(), densecol.data(),
                               densegroup.data(), denseterm.data(), &g, nullptr, perm.data(), &res),
            0);
  EXPECT_EQ(res.ldim, 4 + 6 + 1);
  // The first dense pass counts semidefinite rows in the row degrees.
  f->iparam[IPFAC_IPAR_DENSEDETECT] = 1;
  std::vector<int32_t> dg(1), dt(1);
  ASSERT_EQ(ipfacsetup_densepass1(f, nullptr, nullptr, grp, tu, tv, col, row, bar, colrep.data(),
                                  densecol.data(), dg.data(), dt.data()), 0);
  // densecol[2] is still 1 from the step above when the pass is called, so a count of zero also
  // shows that the pass resets old flags.
  EXPECT_EQ(std::count(densecol.begin(), densecol.end(), 1), 0);
  // The index and bar are local to this test, so TearDown does not reach them; they must go while
  // sys and menv still exist.
  ipfacsetup_freebarindex(sys, &idx);
  kosm_free(&bar);
}

TEST_F(Setup, FullColumnGivesTheCompleteGraph) {
  make(5, {{0, 1, 2, 3, 4}, {1, 3}});
  ASSERT_EQ(graph(false), 0);
  // Five rows all coupled give 5 * 4 / 2 = 10 edges, while each degree is 5 because it includes
  // the row itself.
  EXPECT_EQ(g.numedges, 10);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(g.degree[i], 5);
  // With the full column dense only the second column couples rows.
  densecol[0] = 1;
  ASSERT_EQ(graph(false), 0);
  EXPECT_EQ(g.numedges, 1);
  // m = 0 gives an empty record.
  ipfac_free(&f);
  spmat_free(&col);
  spmat_free(&row);
  make(0, {});
  ASSERT_EQ(graph(true), 0);
  EXPECT_EQ(g.numrows, 0);
  EXPECT_EQ(g.degree, nullptr);
}

// Brute-force symbolic Cholesky: nonzeros below the diagonal and the
// height of the elimination forest of a pattern under an order.
void brutecholesky(std::vector<std::set<int32_t>> pat, const std::vector<int32_t> &perm,
                   int64_t *nnz, int32_t *height) {
  // Works on positions in the order, not on row numbers. An order that eliminates 0 first in the
  // pattern 0-1, 0-2 counts two entries for 0, adds the fill 1-2, then counts one for 1: three
  // nonzeros, and the chain 0, 1, 2 has height 3.
  const auto m = static_cast<int32_t>(perm.size());
  // The value m serves as the parent of a root, as no position can equal it.
  std::vector<int32_t> pos(m), parent(m, m), level(m, 1);
  for (int32_t k = 0; k < m; ++k) pos[perm[k]] = k;
  std::vector<std::set<int32_t>> p(m);
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j : pat[i])
      if (pos[j] != pos[i]) p[pos[i]].insert(pos[j]);
  *nnz = 0;
  for (int32_t k = 0; k < m; ++k) {
    std::vector<int32_t> later;
    for (int32_t j : p[k])
      if (j > k) later.push_back(j);
    *nnz += static_cast<int64_t>(later.size());
    // Eliminating k couples all its later neighbours with each other. This fill must be added
    // before the next k, whose own count includes it.
    for (int32_t a : later)
      for (int32_t b : later)
        if (a != b) p[a].insert(b);
    // The parent in the elimination forest is the earliest later neighbour, taken after all fill
    // from before k is in.
    if (!later.empty()) parent[k] = *std::min_element(later.begin(), later.end());
  }
  *height = 0;
  // Height counts nodes, not edges, so an isolated row has height 1.
  for (int32_t k = 0; k < m; ++k) {
    int32_t h = 1;
    for (int32_t v = k; parent[v] != m; v = parent[v]) ++h;
    *height = std::max(*height, h);
  }
}

TEST_F(Setup, MultilevelOrderMatchesBruteForceCholesky) {
  std::mt19937 rng(7);
  const int32_t mm = 300;
  Lists acols = randomlists(rng, 420, mm, 1, 3);
  make(mm, acols, randomlists(rng, 10, 420, 1, 2), randomlists(rng, 6, 420, 1, 2),
       randomlists(rng, 6, 420, 1, 2));
  ASSERT_EQ(graph(true), 0);
  std::vector<int32_t> perm;
  ipfac_mlresult res{};
  ASSERT_EQ(order(perm, res), 0);
  // Sorting turns any permutation into 0 .. mm-1, so a repeated, missing or out-of-range row fails
  // below.
  std::vector<int32_t> sorted(perm.begin(), perm.end());
  std::sort(sorted.begin(), sorted.end());
  for (int32_t i = 0; i < mm; ++i) ASSERT_EQ(sorted[i], i);
  int64_t nnz = 0;
  int32_t height = 0;
  brutecholesky(graphsets(), perm, &nnz, &height);
  // nztotal includes nzest, which has to come off before it can be compared with the nonzeros
  // below the diagonal. Without a dense part, height and ldim are also one larger than the plain
  // row forest gives.
  EXPECT_EQ(res.nztotal - res.nzest, nnz);
  EXPECT_EQ(res.height, height + 1);
  EXPECT_EQ(res.ldim, mm + 1);
  // The order is better than the natural one.
  int64_t natural = 0;
  std::vector<int32_t> id(mm);
  for (int32_t i = 0; i < mm; ++i) id[i] = i;
  brutecholesky(graphsets(), id, &natural, &height);
  // Fixed seeds keep this comparison repeatable; it would reject an ordering that returns a valid
  // permutation but saves no fill.
  EXPECT_LT(nnz, natural);
}

TEST_F(Setup, SmallCasesOfTheOrdering) {
  // m = 1 gives {0}; a graph over 80 % full keeps the identity.
  make(1, {{0}});
  ASSERT_EQ(graph(true), 0);
  std::vector<int32_t> perm;
  ipfac_mlresult res{};
  ASSERT_EQ(order(perm, res), 0);
  EXPECT_EQ(perm[0], 0);
  EXPECT_EQ(res.ldim, 2);
  ipfac_free(&f);
  spmat_free(&col);
  spmat_free(&row);
  // Twelve rows, complete but for one pair.
  Lists c12;
  // One two-row column for each pair except (0, 11): 66 - 1 = 65 columns and as many edges. The
  // larger row comes first, so the column lists are not ascending.
  for (int32_t i = 0; i < 12; ++i)
    for (int32_t j = i + 1; j < 12; ++j)
      if (i != 0 || j != 11) c12.push_back({j, i});
  make(12, c12);
  ASSERT_EQ(graph(true), 0);
  // Confirms that the case lies over the 80 % limit: 10 * 65 = 650 against 4 * 12 * 13 = 624.
  EXPECT_GT(10 * g.numedges, 4 * 12 * 13);
  ASSERT_EQ(order(perm, res), 0);
  for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(perm[i], i);
}

// A banded matrix with three planted full columns and a few duplicates.
class Dense : public Setup {
 protected:
  // Gives n = mm + 3 columns: the band 0 .. mm-3, the full ones from mm-2 to mm, and two copies of
  // column 5 at the end. mm must be at least 8 for column 5 to exist in the band.
  void plant(int32_t mm) {
    Lists acols;
    for (int32_t i = 0; i + 2 < mm; ++i) acols.push_back({i, i + 1, i + 2});
    std::vector<int32_t> full(mm);
    for (int32_t i = 0; i < mm; ++i) full[i] = i;
    for (int k = 0; k < 3; ++k) acols.push_back(full);
    acols.push_back({5, 6, 7});  // duplicate of column 5
    acols.push_back({5, 6, 7});
    make(mm, acols);
    f->iparam[IPFAC_IPAR_DENSEDETECT] = 1;
  }
  // The flags are cleared first and left in densecol afterwards, so the caller can inspect what
  // the last call found. It checks with EXPECT because googletest's ASSERT needs a function that
  // returns void.
  int64_t factornz(bool detect) {
    std::fill(densecol.begin(), densecol.end(), 0);
    if (detect) {
      std::vector<int32_t> nog(1), not_(1);
      EXPECT_EQ(ipfacsetup_densepass1(f, nullptr, nullptr, grp, tu, tv, col, row, nullptr,
                                      colrep.data(), densecol.data(), nog.data(), not_.data()),
                0);
    }
    EXPECT_EQ(graph(true), 0);
    std::vector<int32_t> perm;
    ipfac_mlresult res{};
    EXPECT_EQ(order(perm, res), 0);
    return res.nztotal;
  }
};

TEST_F(Dense, PlantedFullColumnsAreFlaggedAndDuplicatesGrouped) {
  const int32_t mm = 600;
  plant(mm);
  ASSERT_EQ(ipfacsetup_dupcols(f, col, colrep.data()), 0);
  const int32_t d0 = mm - 2;  // first planted column
  // The planted columns form one class, and so do the copies of column 5:
  // one member stands for itself, the others point to it.
  auto rep = [&](int32_t j) { return colrep[j] == n ? j : colrep[j]; };
  for (int32_t j : {d0, d0 + 1, d0 + 2}) {
    EXPECT_EQ(rep(j), rep(d0));
    EXPECT_EQ(colrep[rep(j)], n);
  }
  for (int32_t j : {d0 + 3, d0 + 4}) EXPECT_EQ(rep(j), rep(5));
  // Each of the two classes has three members, of which two point elsewhere, so four columns do
  // not stand for themselves.
  EXPECT_EQ(std::count(colrep.begin(), colrep.end(), n), n - 4);
  const int64_t without = factornz(false);
  const int64_t with = factornz(true);
  for (int32_t j = 0; j < n; ++j) EXPECT_EQ(densecol[j], j >= d0 && j < d0 + 3) << j;
  // One sparse full column already couples all 600 rows, which means 600 * 599 / 2 = 179700
  // entries below the diagonal; the band alone needs only a few per row.
  EXPECT_LT(10 * with, without);
}

TEST_F(Dense, DensePartIsEvaluatedOnTheAugmentedGraph) {
  const int32_t mm = 200;
  plant(mm);
  const int32_t d0 = mm - 2;
  // Flags are set by hand, so this test depends on the evaluation alone and not on detection.
  for (int32_t j = d0; j < d0 + 3; ++j) densecol[j] = 1;
  ASSERT_EQ(graph(true), 0);
  std::vector<int32_t> perm;
  ipfac_mlresult res{};
  ASSERT_EQ(order(perm, res), 0);
  // Augmented nodes: sparse columns of two or more rows, the rows in the
  // order found, then the dense columns.
  std::vector<int32_t> elems;
  for (int32_t j = 0; j < n; ++j)
    if (!densecol[j] && cols[j].size() >= 2) elems.push_back(j);
  const auto ne = static_cast<int32_t>(elems.size());
  const int32_t total = ne + mm + 3;
  std::vector<std::set<int32_t>> pat(total);
  std::vector<int32_t> rownode(mm);
  // Numbers the rows by their place in perm, so node numbers are elimination positions. With mm =
  // 200 there are 200 sparse columns, then 200 rows, then 3 dense columns: 403 nodes.
  for (int32_t k = 0; k < mm; ++k) rownode[perm[k]] = ne + k;
  auto link = [&](int32_t a, int32_t b) { pat[a].insert(b), pat[b].insert(a); };
  // A sparse column node is eliminated before the rows and thereby couples its own rows, which
  // reproduces the row graph inside the larger one.
  for (int32_t e = 0; e < ne; ++e)
    for (int32_t r : cols[elems[e]]) link(e, rownode[r]);
  for (int32_t d = 0; d < 3; ++d)
    for (int32_t r : cols[d0 + d]) link(ne + mm + d, rownode[r]);
  // The identity is enough as the order, because the nodes are already numbered in the sequence of
  // elimination.
  std::vector<int32_t> id(total);
  for (int32_t v = 0; v < total; ++v) id[v] = v, pat[v].insert(v);
  int64_t nnz = 0;
  int32_t height = 0;
  brutecholesky(pat, id, &nnz, &height);
  EXPECT_EQ(res.ldim, total);
  EXPECT_EQ(res.nztotal, nnz);
  EXPECT_EQ(res.height, height);
}

TEST_F(Dense, SecondPassFindsMediumColumnsAndNeverCostsMore) {
  // A band of 3000 rows and 30 random columns of 150 rows, too short for
  // the first pass.
  const int32_t mm = 3000;
  std::mt19937 rng(5);
  Lists acols;
  for (int32_t i = 0; i + 2 < mm; ++i) acols.push_back({i, i + 1, i + 2});
  // Columns from here on are the random ones; anything flagged below d0 would belong to the band.
  const int32_t d0 = static_cast<int32_t>(acols.size());
  for (const auto &c : randomlists(rng, 30, mm, 150, 150)) acols.push_back(c);
  make(mm, acols);
  f->iparam[IPFAC_IPAR_DENSEDETECT] = 1;
  ASSERT_EQ(ipfacsetup_dupcols(f, col, colrep.data()), 0);
  std::vector<int32_t> nog(1), not_(1);
  ASSERT_EQ(ipfacsetup_densepass1(f, nullptr, nullptr, grp, tu, tv, col, row, nullptr,
                                  colrep.data(), densecol.data(), nog.data(), not_.data()), 0);
  EXPECT_EQ(std::count(densecol.begin(), densecol.end(), 1), 0);
  ASSERT_EQ(graph(true), 0);
  std::vector<int32_t> perm;
  ipfac_mlresult res{};
  ASSERT_EQ(order(perm, res), 0);
  ASSERT_EQ(ipfacsetup_wantpass2(f, &res, g.numedges, col, nullptr), 1);
  // Copied because the second pass replaces res, together with perm, g and the flags, when it
  // finds something better.
  const ipfac_mlresult before = res;
  ASSERT_EQ(ipfacsetup_densepass2(f, nullptr, nullptr, grp, tu, tv, col, row, nullptr, nullptr,
                                  colrep.data(), densecol.data(), densegroup.data(),
                                  denseterm.data(), perm.data(), &g, &res), 0);
  EXPECT_LE(workcount_compare(&res.flops, &before.flops), 0);
  int32_t found = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (densecol[j]) {
      EXPECT_GE(j, d0);
    }
    found += densecol[j];
  }
  EXPECT_GT(found, 0);
  EXPECT_LT(res.nztotal, before.nztotal);
  // The second pass may write a new order, so it is checked again to be a permutation.
  std::vector<int32_t> sorted(perm);
  std::sort(sorted.begin(), sorted.end());
  for (int32_t i = 0; i < mm; ++i) ASSERT_EQ(sorted[i], i);
}

TEST_F(Dense, SecondPassHeightCutoff) {
  plant(20);
  // Filled by hand, without an ordering, so that the height can be placed exactly on and one above
  // the cutoff. The test is strict: 250 does not ask for a second pass, 251 does.
  ipfac_mlresult res{};
  res.ldim = 4000;  // cutoff min(250, 256 * 12) = 250
  res.height = 250;
  EXPECT_EQ(ipfacsetup_wantpass2(f, &res, 0, col, nullptr), 0);
  res.height = 251;
  EXPECT_EQ(ipfacsetup_wantpass2(f, &res, 0, col, nullptr), 1);
  res.ldim = 100;  // cutoff 128
  res.height = 128;
  EXPECT_EQ(ipfacsetup_wantpass2(f, &res, 0, col, nullptr), 0);
  res.height = 129;
  EXPECT_EQ(ipfacsetup_wantpass2(f, &res, 0, col, nullptr), 1);
  // The height is still 129, which asked for a pass just before, so the 0 comes from the parameter
  // alone.
  f->iparam[IPFAC_IPAR_DENSEDETECT] = 0;
  EXPECT_EQ(ipfacsetup_wantpass2(f, &res, 0, col, nullptr), 0);
}

TEST_F(Dense, DetectionOffFlagsNothing) {
  plant(100);
  // Must follow plant, which turns detection on. The full columns are still there and would be
  // flagged otherwise.
  f->iparam[IPFAC_IPAR_DENSEDETECT] = 0;
  std::vector<int32_t> nog(1), not_(1);
  ASSERT_EQ(ipfacsetup_densepass1(f, nullptr, nullptr, grp, tu, tv, col, row, nullptr,
                                  colrep.data(), densecol.data(), nog.data(), not_.data()), 0);
  EXPECT_EQ(std::count(densecol.begin(), densecol.end(), 1), 0);
}

TEST_F(Dense, FinishAndClosureKeepTheFlagsConsistent) {
  // Columns 0 .. 3; groups {0, 1}, {1, 2}, {3}; term U {3} x V {2}.
  make(4, {{0, 1}, {1, 2}, {2, 3}, {0, 3}}, {{0, 1}, {1, 2}, {3}}, {{3}}, {{2}});
  colrep = {4, 4, 4, 4};
  // A dense column inside a sparse group is cleared.
  densecol = {1, 0, 0, 1};
  densegroup = {0, 0, 1};
  ASSERT_EQ(ipfacsetup_finishdense(f, nullptr, nullptr, grp, tu, tv, colrep.data(),
                                   densecol.data(), densegroup.data(), denseterm.data()), 0);
  // Column 0 is in sparse group 0 and is cleared; column 3 is only in dense group 2 and stays.
  EXPECT_EQ(densecol, (std::vector<int32_t>{0, 0, 0, 1}));
  // This call marks dense groups with 2, whereas the closure below writes 1.
  EXPECT_EQ(densegroup, (std::vector<int32_t>{0, 0, 2}));
  EXPECT_EQ(denseterm[0], 1);  // its U side holds dense column 3
  // Group 0 spreads to group 1 (shared column 1) unless group 1 is kept.
  densecol = {0, 0, 0, 0};
  densegroup = {1, 0, 0};
  const int32_t keep[3] = {0, 1, 0};
  ASSERT_EQ(ipfacsetup_finishdense(f, nullptr, keep, grp, tu, tv, colrep.data(), densecol.data(),
                                   densegroup.data(), denseterm.data()), 0);
  EXPECT_EQ(densegroup, (std::vector<int32_t>{2, 0, 0}));
  // The closure ignores the keep flags, and reaches group 2 through the
  // term that joins column 2 (group 1) to column 3 (group 2).
  ASSERT_EQ(ipfacsetup_denseclosure(f, grp, tu, tv, densecol.data(), densegroup.data(),
                                    denseterm.data()), 0);
  // Starting from group 0, shared column 1 brings in group 1, whose column 2 is tied by the term
  // to column 3 and so to group 2.
  EXPECT_EQ(densegroup, (std::vector<int32_t>{1, 1, 1}));
  // A duplicate flagged alone loses its flag.
  colrep = {4, 0, 4, 4};
  densecol = {0, 1, 0, 0};
  // Both groups that contain column 1 are dense here, so the rule for sparse groups cannot clear
  // it; what does is that its representative, column 0, is not flagged.
  densegroup = {2, 2, 0};
  ASSERT_EQ(ipfacsetup_finishdense(f, nullptr, nullptr, grp, tu, tv, colrep.data(),
                                   densecol.data(), densegroup.data(), denseterm.data()), 0);
  EXPECT_EQ(densecol[1], 0);
}

TEST_F(Setup, DumpsStayInTheirDirectoryAndNeverOverwrite) {
  std::mt19937 rng(3);
  make(200, randomlists(rng, 300, 200, 1, 3));
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char tmpl[] = "/tmp/ipfacdumpXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ASSERT_EQ(ipfac_setdumpname(f, "../x/y z"), 0);
  f->iparam[IPFAC_IPAR_DUMPML] = 1;
  ASSERT_EQ(graph(true), 0);
  std::vector<int32_t> perm;
  ipfac_mlresult res{};
  // Without a directory nothing is written.
  ASSERT_EQ(order(perm, res), 0);
  EXPECT_NE(log.find("no dump directory"), std::string::npos);
  ASSERT_EQ(ipfac_setdumpdir(f, dir.c_str()), 0);
  ASSERT_EQ(order(perm, res), 0);
  // Dots, slashes and the space of the name each become an underscore, so the name adds no path
  // component: "../x/y z" gives "___x_y_z".
  const std::string path = dir + "/sgb-___x_y_z-ml.sgb.zst";
  FILE *fp = std::fopen(path.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  std::fclose(fp);
  // A second write finds the file and skips with a warning.
  log.clear();
  // An existing file is not an error for the ordering, which still returns 0 and only logs a
  // message.
  ASSERT_EQ(order(perm, res), 0);
  EXPECT_NE(log.find("dump skipped"), std::string::npos);
  std::remove(path.c_str());
  // No name: "order".
  ASSERT_EQ(ipfac_setdumpname(f, nullptr), 0);
  ASSERT_EQ(order(perm, res), 0);
  const std::string path2 = dir + "/sgb-order-ml.sgb.zst";
  // remove succeeds only if the file exists, so this both checks the default name and empties the
  // directory, which rmdir requires.
  EXPECT_EQ(std::remove(path2.c_str()), 0);
  ::rmdir(dir.c_str());
}

}  // namespace ipfacsetup_test
