/*
 * Exercises the ordering and symbolic analysis of a sparse Cholesky object and compares the
 * resulting structure with brute-force computations. The usual path is make(), order(), permuted()
 * to renumber the pattern by the returned permutation, analyze() with the panels and tasks that
 * the ordering chose, and then checkanalysis(). The steps must keep that order, because analyze()
 * takes a pattern already in its final order together with the matching Ordered. Objects are built
 * on one environment, two buffer pools and one math environment held by the fixture, so each is
 * freed before the fixture is torn down. Further tests cover value access, parameters, reach, leaf
 * groups, failed allocations and fatal input.
 */
#include "math/spchol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "../order/patterns.h"
#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/sysatomic.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"

namespace spchol_test {

using ordertest::Pattern;

void tostderr(void *, const char *text) { std::fputs(text, stderr); }
// The text has to reach stderr because EXPECT_DEATH matches its pattern against what the dying
// process printed there, for example "computed value" in the last test.
void fataltostderr(void *, const char *, int32_t, const char *text, int32_t) {
  std::fprintf(stderr, "%s\n", text);
}

// What spchol_order returned.
struct Ordered {
  int32_t rc = -1;
  // perm[k] is the original column at final position k. toend[k] counts the panels from k to the
  // end of its supernode, k included. Task k owns panels taskpanel[k] up to but not including
  // taskpanel[k + 1], and a root task has taskparent equal to ntask.
  std::vector<int32_t> perm, width, rows, toend, taskpanel, taskparent;
  int32_t npanels = 0, ntask = 0;
};

// Strictly lower pattern by columns (rows > j).
struct Lower {
  // The rows of column j are the cnt[j] entries of idx that start at ptr[j]. There is no closing
  // entry in ptr, so cnt is needed to find the end.
  std::vector<int32_t> cnt, idx;
  std::vector<int64_t> ptr;
};

// With descending set, the rows within each column are handed over in reverse, which lets the
// tests show that the analysis does not depend on the order of the rows in a column.
Lower lowerof(const Pattern &p, bool descending) {
  Lower l;
  for (int32_t j = 0; j < p.n; ++j) {
    l.ptr.push_back(static_cast<int64_t>(l.idx.size()));
    std::vector<int32_t> r;
    for (int32_t i : p.adj[j])
      if (i > j) r.push_back(i);
    if (descending) std::reverse(r.begin(), r.end());
    l.idx.insert(l.idx.end(), r.begin(), r.end());
    l.cnt.push_back(static_cast<int32_t>(r.size()));
  }
  return l;
}

// The dense tests pass no pattern to order() and analyze(); this builds the equivalent explicit
// pattern that checkanalysis() needs for its brute-force side.
Pattern densepattern(int32_t n) {
  Pattern p(n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) p.edge(i, j);
  return p;
}

class Spchol : public testing::Test {
 protected:
  void SetUp() override { init(-1, 0); }
  void TearDown() override { done(); }
  // SetUp() runs this with a limit of -1, and the out-of-memory test runs done() and init() again
  // with small limits. Under such a limit any of the four members can end up null, so that test
  // checks them before use.
  void init(int64_t alloclimit, int32_t debuglevel) {
    sys_ = sysenv_create(1, debuglevel, alloclimit, 4, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!sys_) return;
    sysenv_setmsgcallback(sys_, 0, nullptr, tostderr);
    sysenv_setfatalhandler(sys_, nullptr, fataltostderr);
    pool_ = bufenv_create(sys_, 64, 0);
    zpool_ = bufenv_create(sys_, 64, 1);
    math_ = mathenv_create(sys_, pool_);
  }
  void done() {
    if (!sys_) return;
    // Teardown goes in reverse dependency order: the math environment was built on pool_, and both
    // pools were built on sys_.
    mathenv_free(&math_);
    bufenv_destroy(&pool_);
    bufenv_destroy(&zpool_);
    sysenv_destroy(&sys_);
  }
  spchol *make(int32_t maxn, int32_t threads = 1, int32_t maxnc = 0) {
    // Starting from -1 proves that spchol_create wrote the flag itself: an untouched value would
    // fail the check for 0.
    int32_t failed = -1;
    spchol *obj = spchol_create(sys_, nullptr, pool_, zpool_, math_, threads, maxn, maxnc,
                                nullptr, &failed);
    EXPECT_EQ(failed, 0);
    return obj;
  }
  // Orders p (both triangles, diagonal optional); dense when p is NULL.
  Ordered order(spchol *obj, const Pattern *p, int32_t n, int32_t method, int32_t maxwidth,
                bool withdiag, const int32_t *keys = nullptr, const int32_t *perm = nullptr) {
    Ordered o;
    Pattern::Lists l;
    if (p) l = p->lists(withdiag);
    // At least one element is allocated, so that n = 0 still yields non-null array pointers.
    const size_t un = static_cast<size_t>(std::max(n, 1));
    o.perm.assign(un, -1);
    // perm is both input and output. Callers that supply an ordering have it copied in here, and
    // the call then overwrites it with the final one; otherwise it holds -1 on entry.
    if (perm) std::copy(perm, perm + n, o.perm.begin());
    o.width.assign(un, 0);
    o.rows.assign(un, 0);
    o.toend.assign(un, 0);
    // One entry more than the other arrays, since the last task needs a closing boundary.
    o.taskpanel.assign(un + 1, 0);
    o.taskparent.assign(un, 0);
    // The workspace is sized from the input: 11 integers per column plus one for each stored
    // pattern entry, and two 64-bit integers per column. The direct spchol_order call in the last
    // test uses the same sizes.
    std::vector<int32_t> work(11 * un + l.idx.size());
    std::vector<int64_t> work64(2 * un);
    o.rc = obj->ops.order(obj, nullptr, method, maxwidth, n, keys, p ? l.cnt.data() : nullptr,
                          p ? l.ptr.data() : nullptr, p ? l.idx.data() : nullptr, o.perm.data(),
                          &o.npanels, o.width.data(), o.rows.data(), o.toend.data(), &o.ntask,
                          o.taskpanel.data(), o.taskparent.data(), 0,
                          static_cast<int64_t>(work.size()), work.data(), 0,
                          static_cast<int64_t>(work64.size()), work64.data());
    return o;
  }
  // The pattern in the final order.
  static Pattern permuted(const Pattern &p, const Ordered &o) {
    std::vector<int32_t> newpos(p.n);
    // Inverts the permutation. With perm = {2, 0, 1}, original column 2 moves to position 0,
    // column 0 to 1 and column 1 to 2, so newpos = {1, 2, 0}.
    for (int32_t k = 0; k < p.n; ++k) newpos[o.perm[k]] = k;
    return p.permuted(newpos);
  }
  // pp must already be in the final order, and only its strictly lower half is passed on. A null
  // pp means a dense matrix.
  int32_t analyze(spchol *obj, const Pattern *pp, int32_t n, const Ordered &o,
                  bool descending = false) {
    Lower l;
    if (pp) l = lowerof(*pp, descending);
    return obj->ops.analyze(obj, n, pp ? l.cnt.data() : nullptr, pp ? l.ptr.data() : nullptr,
                            pp ? l.idx.data() : nullptr, o.npanels, o.width.data(), o.rows.data(),
                            o.toend.data(), o.ntask, o.taskpanel.data(), o.taskparent.data());
  }
  sysenv *sys_ = nullptr;
  bufenv *pool_ = nullptr;
  bufenv *zpool_ = nullptr;
  mathenv *math_ = nullptr;
};

// Shape of the analysed object, read back from its fields.
struct View {
  const spchol *o;
  const spchol_symbolic *s;
  // The symbolic pointer is read once here, so a View has to be built after the analysis it is
  // meant to describe.
  explicit View(const spchol *obj) : o(obj), s(obj->symbolic) {}
  const int32_t *sub(int32_t k) const { return o->subs + o->substart[k]; }
  // groupsizelast[k] counts the panels from the start of the supernode up to and including k. For
  // k = 6 and a count of 3 the first panel is 4; a first panel has count 1 and yields itself.
  int32_t first(int32_t k) const { return k - (s->groupsizelast[k] - 1); }
  int32_t col(int32_t k) const { return sub(k)[0]; }
  // p must be the first panel of a supernode, since groupsize[p] is used as the number of panels
  // to add up from there.
  int32_t supwidth(int32_t p) const {
    int32_t w = 0;
    for (int32_t q = p; q < p + s->groupsize[p]; ++q) w += o->width[q];
    return w;
  }
  // Position in the row list of src of the first row at or after column c, or rows[src] if there
  // is none. The binary search relies on sorted rows and stops before the right-hand-side rows
  // stored behind them.
  int32_t cursor(int32_t src, int32_t c) const {
    return static_cast<int32_t>(std::lower_bound(sub(src), sub(src) + o->rows[src], c) - sub(src));
  }
};

// Every property the analysis promises, against brute force. Returns the
// number of stacked block items with two or more supernodes.
int32_t checkanalysis(const spchol *obj, const Pattern &pp, const Ordered &o, int32_t maxwidth) {
  const View v(obj);
  const spchol_symbolic *s = obj->symbolic;
  const int32_t n = pp.n, np = obj->npanels, m = obj->maxnc;
  EXPECT_EQ(obj->n, n);
  EXPECT_EQ(np, o.npanels);
  // Zero or a negative limit selects the default width, so the check uses 256, the same limit that
  // splits 300 dense columns after the first 256.
  if (maxwidth <= 0) maxwidth = 256;

  // Panels: partition of the columns, shapes, splits.
  int32_t c = 0;
  for (int32_t k = 0; k < np; ++k) {
    EXPECT_EQ(v.col(k), c);
    EXPECT_LE(obj->width[k], maxwidth);
    EXPECT_GE(obj->rows[k], obj->width[k]);
    const bool lastofsuper = o.toend[k] == 1;
    // Panels of a supernode with several columns have even width, except that a last panel may
    // hold one leftover column. Seven dense columns thus become 6 + 1. Supernodes of a single
    // column are exempt as well.
    if (!(lastofsuper && obj->width[k] == 1) && v.supwidth(v.first(k)) > 1) {
      EXPECT_EQ(obj->width[k] % 2, 0) << "panel " << k;
    }
    c += obj->width[k];
  }
  EXPECT_EQ(c, n);

  // Row lists: sorted, own columns first, a superset of L's structure, later
  // panels the suffix of the first, the right-hand-side rows last.
  const auto L = ordertest::denselower(pp);
  int64_t lnz = 0, bruteoff = 0;
  // Counts the entries strictly below the diagonal of the brute-force factor, as a lower bound for
  // the stored count further down.
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j + 1; i < n; ++i) bruteoff += L[i][j];
  // Stepping by groupsize[p] visits the first panel of each supernode. The loops below that use
  // this step rely on it too, since supwidth() and the per-supernode arrays are read at first
  // panels.
  for (int32_t p = 0; p < np; p += s->groupsize[p]) {
    const int32_t W = v.supwidth(p), d = obj->rows[p], c0 = v.col(p);
    const int32_t *R = v.sub(p);
    for (int32_t i = 0; i < W; ++i) EXPECT_EQ(R[i], c0 + i);
    for (int32_t i = 1; i < d; ++i) EXPECT_LT(R[i - 1], R[i]);
    EXPECT_LT(R[d - 1], n);
    const std::set<int32_t> rs(R, R + d);
    for (int32_t j = c0; j < c0 + W; ++j)
      for (int32_t i = j + 1; i < n; ++i)
        if (L[i][j]) {
          EXPECT_TRUE(rs.count(i)) << "row " << i << " col " << j;
        }
    // skip is the number of columns in the earlier panels of the supernode, whose rows drop off
    // the front of the list. With widths 256, 32, 8, 4 and 300 rows at first, the row counts are
    // 300, 44, 12 and 4.
    int32_t skip = 0;
    for (int32_t q = p; q < p + s->groupsize[p]; ++q) {
      EXPECT_EQ(v.first(q), p);
      EXPECT_EQ(obj->rows[q], d - skip);
      for (int32_t i = 0; i < obj->rows[q]; ++i) EXPECT_EQ(v.sub(q)[i], R[skip + i]);
      // The m right-hand-side rows are numbered n, n + 1 and so on. They follow the list of each
      // panel but are not included in rows[q].
      for (int32_t i = 0; i < m; ++i) EXPECT_EQ(v.sub(q)[obj->rows[q] + i], n + i);
      skip += obj->width[q];
    }
  }
  for (int32_t k = 0; k < np; ++k) {
    const int64_t w = obj->width[k], d = obj->rows[k];
    // A panel stores a trapezoid: d * w less the w * (w - 1) / 2 places above its diagonal. For
    // the dense 300 case the four panels give 44160 + 912 + 68 + 10 = 45150, which equals 300 *
    // 301 / 2.
    lnz += d * w - w * (w - 1) / 2;
  }
  EXPECT_EQ(obj->liinf[SPCHOL_LI_LNZ], lnz);
  // This is an inequality because the row lists may be a superset of the true structure, so some
  // stored entries can be zero.
  EXPECT_GE(lnz, bruteoff + n);

  // Value layout.
  int64_t end = 0;
  for (int32_t k = 0; k < np; ++k) {
    // A multiple of 8 doubles is 64 bytes. Together with the alignment of values checked below,
    // this puts the start of every panel wider than one column on a 64-byte boundary.
    if (obj->width[k] > 1) {
      EXPECT_EQ(obj->valstart[k] % 8, 0) << "panel " << k;
    }
    EXPECT_GE(obj->valstart[k], end);
    // Each panel takes its rows, the m right-hand-side rows and one further row, all times its
    // width. Panels may have gaps between them but must not overlap.
    end = obj->valstart[k] + (int64_t{obj->rows[k]} + m + 1) * obj->width[k];
  }
  EXPECT_LE(end, s->valslots);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(obj->values) % 64, 0u);

  // Supernodal tree.
  for (int32_t p = 0; p < np; p += s->groupsize[p]) {
    const int32_t W = v.supwidth(p);
    // No rows below its own columns makes the supernode a root, and its parent is then n, not the
    // panel count. Otherwise the parent is the supernode that holds the first row below, given as
    // its first panel.
    if (obj->rows[p] == W) {
      EXPECT_EQ(s->superparent[p], n);
    } else {
      const int32_t q = obj->colpanel[v.sub(p)[W]];
      EXPECT_EQ(s->superparent[p], v.first(q));
    }
  }

  // Pull programs: the sources of each panel are the earlier supernodes with
  // a row in its columns, each exactly once, with their cursors.
  int32_t merged = 0;
  for (int32_t t = 0; t < np; ++t) {
    const int32_t ct = v.col(t), cend = ct + obj->width[t];
    // Rows are scanned from W on, so only rows below a supernode's own columns count. Earlier
    // panels of the target's own supernode therefore never appear as sources.
    std::set<int32_t> brute;
    for (int32_t p = 0; p < np; p += s->groupsize[p]) {
      const int32_t W = v.supwidth(p);
      for (int32_t i = W; i < obj->rows[p]; ++i)
        if (v.sub(p)[i] >= ct && v.sub(p)[i] < cend) brute.insert(p);
    }
    // A multiset keeps repeats, so a source that is listed twice makes the final comparison with
    // the set fail.
    std::multiset<int32_t> got;
    // A program starts with its item count. An item of kind 2 holds a number of runs, each made of
    // a length, the rows left and that many sources. An item of kind 0 holds a count followed by
    // pairs of source and cursor. The variable at walks over all of it, so every field must be
    // consumed in this order.
    const int32_t *prog = s->pull + s->pullstart[t];
    int64_t at = 1;
    for (int32_t item = 0; item < prog[0]; ++item) {
      const int32_t kind = prog[at++];
      if (kind == 2) {
        const int32_t nruns = prog[at++];
        std::vector<int32_t> members;
        int32_t prevfirst = -1;
        for (int32_t r = 0; r < nruns; ++r) {
          // All sources of a run start at the same row and have the same number of rows left,
          // which is why left is stored once for the run.
          const int32_t len = prog[at++], left = prog[at++];
          int32_t firstrow = -1;
          for (int32_t q = 0; q < len; ++q) {
            const int32_t e = prog[at++];
            const int32_t cur = v.cursor(e, ct);
            EXPECT_EQ(left, obj->rows[e] - cur);
            if (q == 0) firstrow = v.sub(e)[cur];
            EXPECT_EQ(v.sub(e)[cur], firstrow);
            members.push_back(e);
            got.insert(e);
          }
          // Runs are ordered by strictly rising first row, so two runs with the same first row but
          // different lengths are not allowed in one item.
          EXPECT_GT(firstrow, prevfirst);
          prevfirst = firstrow;
        }
        if (members.size() >= 2) {
          ++merged;
          // Stacked: every member's rows from its cursor are the last rows of
          // the first member's.
          // Worth stacking: 4 or more columns, and 4 or more rows left and in t.
          const int32_t f = members[0], cf = v.cursor(f, ct);
          // inside counts the rows of the first member that fall within the target's own columns;
          // the rest of its rows lie below them.
          int32_t wsum = 0, inside = 0;
          for (int32_t e : members) wsum += v.supwidth(e);
          while (cf + inside < obj->rows[f] && v.sub(f)[cf + inside] < cend) ++inside;
          EXPECT_GE(wsum, 4);
          EXPECT_GE(obj->rows[f] - cf, 4);
          EXPECT_GE(inside, 4);
          for (int32_t e : members) {
            const int32_t ce = v.cursor(e, ct), len = obj->rows[e] - ce;
            // Compares from the end. If the first member continues with rows 5, 6, 7, 8, 9 and
            // another has 2 rows left, those must be 8 and 9.
            for (int32_t i = 0; i < len; ++i)
              EXPECT_EQ(v.sub(e)[ce + i], v.sub(f)[obj->rows[f] - len + i]);
          }
        }
      } else {
        EXPECT_EQ(kind, 0);
        EXPECT_EQ(item, prog[0] - 1);  // one column list, last
        const int32_t cnt = prog[at++];
        for (int32_t q = 0; q < cnt; ++q) {
          const int32_t e = prog[at++], cur = prog[at++];
          EXPECT_EQ(cur, v.cursor(e, ct));
          // The column list holds only supernodes of exactly one column; wider sources have to
          // come in block items.
          EXPECT_EQ(obj->width[e], 1);
          EXPECT_EQ(s->groupsize[e], 1);
          got.insert(e);
        }
      }
    }
    // Programs lie back to back, so the words consumed must lead exactly to the next start. The
    // last panel has no following start to compare with.
    if (t + 1 < np) {
      EXPECT_EQ(s->pullstart[t] + at, s->pullstart[t + 1]);
    }
    EXPECT_EQ(got, std::multiset<int32_t>(brute.begin(), brute.end())) << "target " << t;
  }

  // Tasks: parents after children, whole supernodes, and the solve schedule
  // recomputed from the segments.
  EXPECT_EQ(s->ntask, o.ntask);
  for (int32_t k = 0; k < s->ntask; ++k) {
    // A root has parent ntask, which also satisfies this check. The next two checks demand that no
    // task is empty and that each begins at the first panel of a supernode.
    EXPECT_GT(s->taskparent[k], k);
    EXPECT_LT(s->taskpanel[k], s->taskpanel[k + 1]);
    EXPECT_EQ(s->groupsizelast[s->taskpanel[k]], 1);
  }
  std::vector<std::vector<int32_t>> seg(s->ntask);
  std::vector<int32_t> own(s->ntask);
  for (int32_t k = 0; k < s->ntask; ++k) {
    // The segment of a task is its own columns in ascending order, followed by the rows below them
    // that belong to later tasks, also ascending. Using sets removes rows shared by several
    // supernodes.
    std::set<int32_t> ocols, trail;
    for (int32_t p = s->taskpanel[k]; p < s->taskpanel[k + 1]; p += s->groupsize[p])
      for (int32_t i = 0; i < v.supwidth(p); ++i) ocols.insert(v.sub(p)[i]);
    for (int32_t p = s->taskpanel[k]; p < s->taskpanel[k + 1]; p += s->groupsize[p])
      for (int32_t i = v.supwidth(p); i < obj->rows[p]; ++i)
        if (!ocols.count(v.sub(p)[i])) trail.insert(v.sub(p)[i]);
    seg[k].assign(ocols.begin(), ocols.end());
    own[k] = static_cast<int32_t>(ocols.size());
    seg[k].insert(seg[k].end(), trail.begin(), trail.end());
    EXPECT_EQ(s->segstart[k + 1] - s->segstart[k], static_cast<int64_t>(seg[k].size()));
    EXPECT_EQ(s->trailmapstart[k + 1] - s->trailmapstart[k], static_cast<int64_t>(trail.size()));
    // localsub translates a supernode's rows into positions in its task's segment; looking them up
    // there must give back the global row numbers.
    for (int32_t p = s->taskpanel[k]; p < s->taskpanel[k + 1]; p += s->groupsize[p])
      for (int32_t i = 0; i < obj->rows[p]; ++i)
        EXPECT_EQ(seg[k][s->localsub[s->localsubstart[p] + i]], v.sub(p)[i]);
  }
  for (int32_t c2 = 0; c2 < s->ntask; ++c2) {
    const int32_t k = s->taskparent[c2];
    const int64_t ntrail = s->trailmapstart[c2 + 1] - s->trailmapstart[c2];
    if (k == s->ntask) {
      EXPECT_EQ(ntrail, 0);
      continue;
    }
    // trailmap sends each trailing row of a child to its position in the parent's segment, so the
    // parent must contain all of them. A root has no parent to pass rows to and must have none.
    for (int64_t i = 0; i < ntrail; ++i)
      EXPECT_EQ(seg[k][s->trailmap[s->trailmapstart[c2] + i]], seg[c2][own[c2] + i]);
  }

  // Leaf groups: a partition of the leaf supernodes.
  std::vector<int32_t> leaves;
  for (int32_t g = 0; g < s->nleafgroup; ++g)
    for (int32_t i = s->leafgroupstart[g]; i < s->leafgroupstart[g + 1]; ++i)
      leaves.push_back(s->leafgroup[i]);
  // Sorting first makes this comparison show that each leaf supernode lies in exactly one group,
  // and also that superleaf is ascending, which the binary search below depends on.
  std::sort(leaves.begin(), leaves.end());
  EXPECT_EQ(leaves, std::vector<int32_t>(s->superleaf, s->superleaf + s->nsuperleaf));
  for (int32_t p = 0; p < np; p += s->groupsize[p])
    EXPECT_EQ(s->supernchild[p] == 0,
              std::binary_search(s->superleaf, s->superleaf + s->nsuperleaf, p));
  return merged;
}

struct Case {
  const char *name;
  Pattern pattern;
  int32_t method;
  bool withdiag;
  bool descending;
  int32_t threads;
};

TEST_F(Spchol, TableOfPatterns) {
  // The fixed seed makes the random cases the same on every run.
  std::mt19937 rng(28);
  std::vector<Case> cases;
  Pattern diag(30);
  cases.push_back({"diagonal", diag, 3, true, false, 1});
  cases.push_back({"dense10", densepattern(10), 3, false, false, 1});
  cases.push_back({"arrow", ordertest::star(40), 3, false, true, 4});
  cases.push_back({"arrow natural", ordertest::star(40), 0, true, false, 1});
  cases.push_back({"grid2d", ordertest::grid2d(16), 3, false, true, 4});
  cases.push_back({"grid2d natural", ordertest::grid2d(12), 0, true, true, 1});
  cases.push_back({"grid3d", ordertest::grid3d(6), 3, true, false, 4});
  cases.push_back({"grid3d rows reversed", ordertest::grid3d(5), 3, false, true, 2});
  // Sizes run from 20 to 219, with one to six times as many requested edges as columns. The
  // options vary with r, so diagonals, row direction and thread count occur in different
  // combinations.
  for (int32_t r = 0; r < 6; ++r) {
    const int32_t n = 20 + static_cast<int32_t>(rng() % 200);
    cases.push_back({"random", ordertest::randompattern(n, n * (1 + r), rng), 3, r % 2 == 0,
                     r % 3 == 0, 1 + r % 4});
  }
  int32_t merged = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    spchol *obj = make(c.pattern.n, c.threads);
    const Ordered o = order(obj, &c.pattern, c.pattern.n, c.method, 0, c.withdiag);
    ASSERT_EQ(o.rc, 0);
    EXPECT_TRUE(ordertest::ispermutation(
        std::vector<int32_t>(o.perm.begin(), o.perm.begin() + c.pattern.n), 0, c.pattern.n));
    const Pattern pp = permuted(c.pattern, o);
    ASSERT_EQ(analyze(obj, &pp, c.pattern.n, o, c.descending), 0);
    merged += checkanalysis(obj, pp, o, 0);
    EXPECT_EQ(obj->iinf[SPCHOL_II_DIMENSION], c.pattern.n);
    int64_t anz = 0;
    int32_t maxdeg = 0;
    for (const auto &a : pp.adj) {
      anz += static_cast<int64_t>(a.size());
      maxdeg = std::max(maxdeg, static_cast<int32_t>(a.size()));
    }
    // An edge is listed at both of its ends, so the sum of the list lengths is halved.
    EXPECT_EQ(obj->liinf[SPCHOL_LI_ANZ], anz / 2);
    EXPECT_EQ(obj->iinf[SPCHOL_II_NPANELS], obj->npanels);
    spchol_free(&obj);
    EXPECT_EQ(obj, nullptr);
  }
  EXPECT_GT(merged, 0);  // stacked block updates occur
}

// With no pattern given, the columns form one supernode in one task. After the first 256, the
// remaining 44 columns are split as 32 + 8 + 4, whereas the explicit full pattern in SmallShapes
// keeps them in one panel.
TEST_F(Spchol, DensePanelsAndStatistics) {
  spchol *obj = make(300, 4);
  const Ordered o = order(obj, nullptr, 300, 3, 0, false);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.npanels, 4);
  EXPECT_EQ(std::vector<int32_t>(o.width.begin(), o.width.begin() + 4),
            (std::vector<int32_t>{256, 32, 8, 4}));
  EXPECT_EQ(std::vector<int32_t>(o.rows.begin(), o.rows.begin() + 4),
            (std::vector<int32_t>{300, 44, 12, 4}));
  EXPECT_EQ(std::vector<int32_t>(o.toend.begin(), o.toend.begin() + 4),
            (std::vector<int32_t>{4, 3, 2, 1}));
  EXPECT_EQ(o.ntask, 1);
  EXPECT_EQ(o.taskpanel[1], 4);
  EXPECT_EQ(o.taskparent[0], 1);
  for (int32_t k = 0; k < 300; ++k) EXPECT_EQ(o.perm[k], k);
  ASSERT_EQ(analyze(obj, nullptr, 300, o), 0);
  checkanalysis(obj, densepattern(300), o, 0);
  EXPECT_EQ(obj->iinf[SPCHOL_II_MAXDEGREE], 299);
  // The dense case counts the diagonal too: 300 * 301 / 2 = 45150.
  EXPECT_EQ(obj->liinf[SPCHOL_LI_ANZ], 45150);
  EXPECT_EQ(obj->liinf[SPCHOL_LI_LNZ], 45150);
  EXPECT_EQ(obj->iinf[SPCHOL_II_NSUPER], 1);
  EXPECT_EQ(obj->iinf[SPCHOL_II_LASTDEPTH], 300);
  EXPECT_EQ(obj->iinf[SPCHOL_II_LASTIDX], 0);
  // The class index is the base-2 logarithm of the width: 2^8 = 256 and 2^5 = 32.
  EXPECT_EQ(obj->iinf[SPCHOL_II_WIDTHCLASS + 8], 1);  // 256
  EXPECT_EQ(obj->iinf[SPCHOL_II_WIDTHCLASS + 5], 1);  // 32
  const spchol_symbolic *s = obj->symbolic;
  // All four panels belong to one supernode, and programs list only other supernodes, so each one
  // is empty.
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(s->pull[s->pullstart[k]], 0);
  EXPECT_EQ(s->nleafgroup, 1);
  EXPECT_EQ(s->segstart[1], 300);
  EXPECT_EQ(s->trailmapstart[1], 0);
  // n^3 / 3 gives 9,000,000 here, and the solve count is twice the stored entries, 90300.
  EXPECT_EQ(workcount_todouble(&obj->biinf[SPCHOL_BI_LASTPOTRFFLOPS]), 300.0 * 300 * 300 / 3);
  EXPECT_EQ(workcount_todouble(&obj->biinf[SPCHOL_BI_SOLVEFLOPS]), 2.0 * 45150);
  EXPECT_EQ(s->factorthreads, 4);
  int64_t size = 0;
  obj->ops.getmaxpanelsize(obj, &size);
  // The size is that of the full rectangle of the first panel, 76800, not just its trapezoid.
  EXPECT_EQ(size, 256 * 300);
  spchol_free(&obj);
}

TEST_F(Spchol, SmallShapes) {
  struct Shape {
    int32_t n;
    std::vector<int32_t> width, rows;
  };
  // Explicit dense patterns: one chain; fewer than 4 columns stay apart.
  const std::vector<Shape> shapes = {
      {10, {10}, {10}},
      {7, {6, 1}, {7, 1}},
      {3, {1, 1, 1}, {3, 2, 1}},
      {300, {256, 44}, {300, 44}},
  };
  // Ten columns fit in one even panel, seven need a split to keep the first panel even, and three
  // stay as separate one-column panels. At 300 the default limit of 256 applies.
  for (const Shape &sh : shapes) {
    SCOPED_TRACE(sh.n);
    spchol *obj = make(sh.n);
    const Pattern p = densepattern(sh.n);
    const Ordered o = order(obj, &p, sh.n, 0, 0, true);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(std::vector<int32_t>(o.width.begin(), o.width.begin() + o.npanels), sh.width);
    EXPECT_EQ(std::vector<int32_t>(o.rows.begin(), o.rows.begin() + o.npanels), sh.rows);
    EXPECT_EQ(o.ntask, 1);
    const Pattern pp = permuted(p, o);
    ASSERT_EQ(analyze(obj, &pp, sh.n, o), 0);
    checkanalysis(obj, pp, o, 0);
    spchol_free(&obj);
  }
}

TEST_F(Spchol, DiagonalAndEmpty) {
  spchol *obj = make(12);
  Pattern diag(12);
  const Ordered o = order(obj, &diag, 12, 3, 0, false);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.npanels, 12);
  EXPECT_EQ(o.ntask, 12);
  for (int32_t k = 0; k < 12; ++k) {
    EXPECT_EQ(o.width[k], 1);
    EXPECT_EQ(o.rows[k], 1);
    // Each column is a tree of its own, so every task is a root and has the task count as its
    // parent.
    EXPECT_EQ(o.taskparent[k], 12);
  }
  // Without edges any renumbering leaves the pattern unchanged, so it is passed without going
  // through permuted().
  ASSERT_EQ(analyze(obj, &diag, 12, o), 0);
  EXPECT_EQ(obj->liinf[SPCHOL_LI_LNZ], 12);
  EXPECT_EQ(obj->iinf[SPCHOL_II_NSUPERROOT], 12);
  EXPECT_EQ(obj->iinf[SPCHOL_II_NSUPERLEAF], 12);
  EXPECT_EQ(obj->iinf[SPCHOL_II_NSUPERONECHILD], 0);

  // n = 0 orders and analyses to nothing; perm is not touched.
  const Ordered z = order(obj, &diag, 0, 3, 0, false);
  EXPECT_EQ(z.rc, 0);
  EXPECT_EQ(z.npanels, 0);
  // Analysing nothing on an object that held 12 columns must replace the old result, and zeroing
  // the empty factor afterwards must still work.
  ASSERT_EQ(analyze(obj, nullptr, 0, z), 0);
  EXPECT_EQ(obj->n, 0);
  EXPECT_EQ(obj->liinf[SPCHOL_LI_LNZ], 0);
  EXPECT_EQ(obj->iinf[SPCHOL_II_NPANELS], 0);
  obj->ops.zerofactor(obj);
  spchol_free(&obj);

  // maxn = 0.
  spchol *none = make(0);
  ASSERT_NE(none, nullptr);
  spchol_free(&none);
  spchol_free(&none);  // NULL is a no-op
}

TEST_F(Spchol, MethodsDiagonalsAndKeys) {
  std::mt19937 rng(5);
  const Pattern p = ordertest::randompattern(150, 400, rng);
  spchol *obj = make(150);
  // A pattern without diagonals is ordered like the same pattern with them.
  const Ordered a = order(obj, &p, 150, 3, 0, true);
  const Ordered b = order(obj, &p, 150, 3, 0, false);
  ASSERT_EQ(a.rc, 0);
  ASSERT_EQ(b.rc, 0);
  EXPECT_EQ(a.perm, b.perm);
  // Method 1 with the identity is method 0.
  std::vector<int32_t> id(150);
  for (int32_t k = 0; k < 150; ++k) id[k] = k;
  const Ordered m0 = order(obj, &p, 150, 0, 0, true);
  const Ordered m1 = order(obj, &p, 150, 1, 0, true, nullptr, id.data());
  // For method 1 the identity enters through perm, so equal results show that the supplied
  // ordering was used as the starting point.
  EXPECT_EQ(m0.perm, m1.perm);
  EXPECT_EQ(m0.width, m1.width);
  EXPECT_EQ(m0.taskparent, m1.taskparent);
  // Keys sort the columns inside every supernode; the partition stays.
  std::vector<int32_t> keys(150);
  for (int32_t k = 0; k < 150; ++k) keys[k] = static_cast<int32_t>(rng() % 1000);
  const Ordered kd = order(obj, &p, 150, 3, 0, true, keys.data());
  ASSERT_EQ(kd.rc, 0);
  EXPECT_EQ(kd.width, a.width);
  int32_t pos = 0;
  // At the first panel of a supernode toend is its panel count, so this steps from one supernode
  // to the next, while pos follows in columns.
  for (int32_t k = 0; k < kd.npanels; k += kd.toend[k]) {
    int32_t len = 0;
    for (int32_t q = k; q < k + kd.toend[k]; ++q) len += kd.width[q];
    // Within one supernode the columns may be reordered by key, but none may move to another
    // supernode.
    std::multiset<int32_t> sa(a.perm.begin() + pos, a.perm.begin() + pos + len);
    std::multiset<int32_t> sk(kd.perm.begin() + pos, kd.perm.begin() + pos + len);
    EXPECT_EQ(sa, sk);
    // Keys are indexed by original column number, hence the lookup through perm. Equal keys are
    // allowed, so the test is not strict.
    for (int32_t i = pos + 1; i < pos + len; ++i)
      EXPECT_LE(keys[kd.perm[i - 1]], keys[kd.perm[i]]);
    pos += len;
  }
  const Pattern pp = permuted(p, kd);
  ASSERT_EQ(analyze(obj, &pp, 150, kd), 0);
  checkanalysis(obj, pp, kd, 0);
  spchol_free(&obj);
}

TEST_F(Spchol, RightHandSideRowsAndReanalysis) {
  spchol *obj = make(400, 1, 2);
  // An ASSERT inside the lambda returns only from the lambda; the test itself goes on with the
  // next statement.
  auto run = [&](const Pattern &p, int32_t maxwidth) {
    const Ordered o = order(obj, &p, p.n, 3, maxwidth, true);
    ASSERT_EQ(o.rc, 0);
    const Pattern pp = permuted(p, o);
    ASSERT_EQ(analyze(obj, &pp, p.n, o), 0);
    checkanalysis(obj, pp, o, maxwidth);
  };
  run(ordertest::grid2d(6), 0);
  const int64_t subcap = obj->subcap, valcap = obj->valcap;
  // A larger structure gets new arrays; a smaller one reuses them.
  run(ordertest::grid2d(20), 8);
  EXPECT_GT(obj->subcap, subcap);
  EXPECT_GT(obj->valcap, valcap);
  // The addresses are kept so that the next, smaller analysis can be shown to use the same memory
  // rather than a new block of equal capacity.
  const int32_t *subs = obj->subs;
  const double *block = obj->valblock;
  run(ordertest::grid2d(7), 0);
  EXPECT_EQ(obj->subs, subs);
  EXPECT_EQ(obj->valblock, block);
  // Dense: the right-hand-side rows follow every panel's rows.
  const Ordered od = order(obj, nullptr, 400, 0, 0, false);
  ASSERT_EQ(analyze(obj, nullptr, 400, od), 0);
  for (int32_t k = 0; k < obj->npanels; ++k) {
    const int32_t *sub = obj->subs + obj->substart[k];
    // With n = 400 and two right-hand-side columns, the rows stored just after rows[k] are 400 and
    // 401.
    EXPECT_EQ(sub[obj->rows[k]], 400);
    EXPECT_EQ(sub[obj->rows[k] + 1], 401);
  }
  spchol_free(&obj);
}

TEST_F(Spchol, FactorAccessAndHash) {
  spchol *obj = make(64);
  const Pattern p = ordertest::grid2d(8);
  const Ordered o = order(obj, &p, 64, 3, 0, true);
  const Pattern pp = permuted(p, o);
  ASSERT_EQ(analyze(obj, &pp, 64, o), 0);
  // getfactor writes only what is asked for.
  int32_t n = -1, np = -1;
  int32_t *width = nullptr, *subs = nullptr;
  double *values = nullptr;
  obj->ops.getfactor(obj, &n, &np, &width, nullptr, nullptr, nullptr, &subs, nullptr, &values);
  EXPECT_EQ(n, 64);
  EXPECT_EQ(np, obj->npanels);
  EXPECT_EQ(width, obj->width);
  EXPECT_EQ(subs, obj->subs);
  EXPECT_EQ(values, obj->values);
  obj->ops.getfactor(obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);

  // Fills every slot, including gaps and right-hand-side rows, so the check after zerofactor
  // covers the whole block and not just the entries of L.
  for (int64_t i = 0; i < obj->symbolic->valslots; ++i) obj->values[i] = 1.0;
  obj->nc = 1;
  obj->ops.zerofactor(obj);
  EXPECT_EQ(obj->nc, 0);
  for (int64_t i = 0; i < obj->symbolic->valslots; ++i) ASSERT_EQ(obj->values[i], 0.0);
  int32_t h0[15], h1[15], h2[15];
  // h0 is the hash of an all-zero factor. It must change once a column is added and come back
  // after the factor is zeroed again.
  obj->ops.hashfactor(obj, h0);

  // addcolumn: column j of L gets x on its rows, and those entries of x are cleared.
  const View v(obj);
  const int32_t k = obj->colpanel[5];
  // cl is the place of column 5 inside its panel. Because a panel's list begins with its own
  // columns, index cl is also the diagonal row, and the loop below starts there.
  const int32_t cl = 5 - v.col(k), w = obj->width[k];
  std::vector<double> x(64);
  // Distinct nonzero values make a misplaced row visible and tell a cleared entry from an
  // untouched one.
  for (int32_t i = 0; i < 64; ++i) x[i] = i + 1.0;
  obj->ops.addcolumn(obj, 5, x.data());
  for (int32_t r = cl; r < obj->rows[k]; ++r) {
    const int32_t row = v.sub(k)[r];
    EXPECT_EQ(obj->values[obj->valstart[k] + int64_t{r} * w + cl], row + 1.0);
    EXPECT_EQ(x[row], 0.0);
  }
  // Row 4 lies above the diagonal of column 5, so it is not part of that column and keeps its
  // value.
  EXPECT_EQ(x[4], 5.0);
  obj->ops.hashfactor(obj, h1);
  EXPECT_FALSE(std::equal(h0, h0 + 15, h1));
  obj->ops.zerofactor(obj);
  obj->ops.hashfactor(obj, h2);
  EXPECT_TRUE(std::equal(h0, h0 + 15, h2));
  for (int32_t i = 0; i < 15; ++i) EXPECT_TRUE(h0[i] >= 0 && h0[i] < 256);

  // adddensetopanel: row-major with alpha, column-major with 1, the trapezoid only.
  int32_t wide = 0;
  // Takes the widest panel, the first one on a tie, to have the best chance of entries above the
  // diagonal.
  for (int32_t q = 1; q < obj->npanels; ++q)
    if (obj->width[q] > obj->width[wide]) wide = q;
  const int32_t ww = obj->width[wide], dd = obj->rows[wide];
  std::vector<double> rm(static_cast<size_t>(dd) * ww), cm(static_cast<size_t>(dd) * ww);
  for (int32_t r = 0; r < dd; ++r)
    for (int32_t c2 = 0; c2 < ww; ++c2) {
      rm[static_cast<size_t>(r) * ww + c2] = r + 10.0 * c2;
      cm[static_cast<size_t>(c2) * dd + r] = 1.0;
    }
  // Both calls add to the factor that was just zeroed. At row 3, column 1 the first adds 2 * (3 +
  // 10) = 26 and the second adds 1, which leaves 27.
  EXPECT_EQ(obj->ops.adddensetopanel(obj, wide, 0, 2.0, rm.data(), ww), 0);
  EXPECT_EQ(obj->ops.adddensetopanel(obj, wide, 1, 1.0, cm.data(), dd), 0);
  const double *Lw = obj->values + obj->valstart[wide];
  // Column c2 has entries only from row c2 down, so the comparison stops at the diagonal in the
  // first rows and at the last column below them.
  for (int32_t r = 0; r < dd; ++r)
    for (int32_t c2 = 0; c2 <= std::min(r, ww - 1); ++c2)
      EXPECT_EQ(Lw[int64_t{r} * ww + c2], 2.0 * (r + 10.0 * c2) + 1.0);
  if (ww > 1) {
    EXPECT_EQ(Lw[1], 0.0);  // above the diagonal
  }
  spchol_free(&obj);
}

TEST_F(Spchol, ParametersAndStatisticGetters) {
  spchol *obj = make(5);
  EXPECT_EQ(obj->ops.getintparam(obj, SPCHOL_IPAR_PIVOT), 1);
  EXPECT_EQ(obj->ops.getdouparam(obj, SPCHOL_DPAR_RELTOL), 1e-12);
  EXPECT_EQ(obj->ops.getdouparam(obj, SPCHOL_DPAR_NEGBAND), 0.0);  // the strict rule
  obj->ops.putintparam(obj, SPCHOL_IPAR_TIMING, 2);
  obj->ops.putdouparam(obj, SPCHOL_DPAR_SCALE, 3.5);
  EXPECT_EQ(obj->ops.getintparam(obj, SPCHOL_IPAR_TIMING), 2);
  EXPECT_EQ(obj->ops.getdouparam(obj, SPCHOL_DPAR_SCALE), 3.5);
  int32_t handle = 0;
  obj->ops.setcallback(obj, &handle, nullptr);
  EXPECT_EQ(obj->cbhandle, &handle);
  // Timed ordering and analysis fill their timers and counts.
  const Pattern p = ordertest::grid2d(2);
  const Ordered o = order(obj, &p, 4, 3, 0, true);
  const Pattern pp = permuted(p, o);
  ASSERT_EQ(analyze(obj, &pp, 4, o), 0);
  // The counts are 1 because this object is ordered and analysed just once; a further run before
  // this loop would change them.
  for (int32_t item : {SPCHOL_T_ANALYZE, SPCHOL_T_ORDER, SPCHOL_T_PERMUTE, SPCHOL_T_ETREE,
                       SPCHOL_T_PANELSETUP, SPCHOL_T_SETUP, SPCHOL_T_SYMBOLIC, SPCHOL_T_PULL}) {
    EXPECT_EQ(obj->ops.gettinfcount(obj, item), 1) << item;
    EXPECT_GE(*obj->ops.gettinf(obj, item), 0.0);
  }
  EXPECT_EQ(obj->ops.getiinf(obj, SPCHOL_II_DIMENSION), 4);
  // A 2 by 2 grid has four edges, and the diagonal is not counted here.
  EXPECT_EQ(obj->ops.getliinf(obj, SPCHOL_LI_ANZ), 4);
  EXPECT_EQ(obj->ops.getbiinf(obj, 1), &obj->biinf[1]);
  EXPECT_EQ(obj->ops.getnsclockcount(obj, 3), 0);
  EXPECT_EQ(*obj->ops.getnsclock(obj, 3), 0);
  spchol_free(&obj);
}

TEST_F(Spchol, ReachMatchesTheStructureOfL) {
  std::mt19937 rng(11);
  const Pattern p = ordertest::randompattern(120, 260, rng);
  spchol *obj = make(120);
  const Ordered o = order(obj, &p, 120, 3, 0, false);
  const Pattern pp = permuted(p, o);
  ASSERT_EQ(analyze(obj, &pp, 120, o), 0);
  const View v(obj);
  // The bit vector must be all zero on entry and is checked to be zero again after each call,
  // which is what lets all trials share it without clearing.
  std::vector<uint32_t> bits(static_cast<size_t>(bitvec_words(120)), 0);
  std::vector<int32_t> list(120);
  for (int32_t trial = 0; trial < 20; ++trial) {
    std::vector<int32_t> idx;
    for (int32_t i = 0; i < 1 + trial % 4; ++i) idx.push_back(static_cast<int32_t>(rng() % 120));
    // The last column has nothing below it, so it reaches only itself: the count is 1 and the
    // flops are 2.
    if (trial == 0) idx = {119};
    // Brute force: columns reached along L's entries.
    std::set<int32_t> seen;
    std::vector<int32_t> todo(idx);
    while (!todo.empty()) {
      const int32_t j = todo.back();
      todo.pop_back();
      if (!seen.insert(j).second) continue;
      const int32_t k = obj->colpanel[j];
      // Starts at the diagonal row of column j, so j itself is pushed again; the insert test above
      // drops it along with other repeats, including repeated start indices.
      for (int32_t r = j - v.col(k); r < obj->rows[k]; ++r) todo.push_back(v.sub(k)[r]);
    }
    int64_t flops = -1;
    int32_t cnt = -1;
    EXPECT_EQ(obj->ops.reach(obj, static_cast<int32_t>(idx.size()), idx.data(), &flops, &cnt,
                             list.data(), bits.data()),
              0);
    EXPECT_EQ(std::set<int32_t>(list.begin(), list.begin() + cnt), seen);
    EXPECT_EQ(cnt, static_cast<int32_t>(seen.size()));
    int64_t f = 0;
    // The length of column j with its diagonal is the panel's row count less the columns before j
    // in the panel. Each such entry counts as two operations.
    for (int32_t j : seen) f += obj->rows[obj->colpanel[j]] - (j - v.col(obj->colpanel[j]));
    EXPECT_EQ(flops, 2 * f);
    EXPECT_EQ(bitvec_isempty(120, bits.data()), 1);
    if (trial == 0) {
      EXPECT_EQ(cnt, 1);
    }
  }
  spchol_free(&obj);
}

TEST_F(Spchol, LeafGroups) {
  // One thread: one group of every leaf.
  const Pattern g = ordertest::grid2d(30);
  spchol *one = make(900, 1);
  const Ordered o1 = order(one, &g, 900, 3, 0, true);
  const Pattern p1 = permuted(g, o1);
  ASSERT_EQ(analyze(one, &p1, 900, o1), 0);
  EXPECT_EQ(one->symbolic->nleafgroup, 1);
  EXPECT_EQ(one->symbolic->leafgroupstart[1], one->symbolic->nsuperleaf);
  EXPECT_EQ(one->symbolic->factorthreads, 1);

  // Four threads on a forest of dense blocks of about 0.3 units of work each:
  // the roots are packed into groups of a few trees, and leaves of one tree
  // stay together.
  Pattern forest(1200);
  // Twelve separate blocks of 100 columns, with no edges between blocks, give twelve independent
  // trees.
  for (int32_t b = 0; b < 1200; b += 100)
    for (int32_t i = b; i < b + 100; ++i)
      for (int32_t j = i + 1; j < b + 100; ++j) forest.edge(i, j);
  spchol *four = make(1200, 4);
  const Ordered o4 = order(four, &forest, 1200, 3, 0, true);
  const Pattern p4 = permuted(forest, o4);
  ASSERT_EQ(analyze(four, &p4, 1200, o4), 0);
  checkanalysis(four, p4, o4, 0);
  const spchol_symbolic *s = four->symbolic;
  EXPECT_GT(s->nleafgroup, 1);
  // Fewer groups than trees means that at least one group holds leaves of more than one tree.
  EXPECT_LT(s->nleafgroup, 12);
  spchol_free(&four);

  // A tree of a few units of work is split into a group per unit.
  const Pattern big = ordertest::grid3d(14);
  spchol *par = make(big.n, 4);
  const Ordered ob = order(par, &big, big.n, 3, 0, true);
  const Pattern pb = permuted(big, ob);
  ASSERT_EQ(analyze(par, &pb, big.n, ob), 0);
  EXPECT_GE(par->symbolic->nleafgroup, 2);
  EXPECT_EQ(par->symbolic->factorthreads, 4);
  spchol_free(&par);
  spchol_free(&one);
}

TEST_F(Spchol, OutOfMemoryLeavesAUsableObject) {
  // Every allocation from the n-th on fails: a small analysis, then a larger
  // one that must grow the arrays.
  const Pattern small = ordertest::grid2d(4), big = ordertest::grid2d(10);
  int32_t failures = 0, growfailures = 0;
  // The limit rises by one each round, so the failure point moves through creation, ordering and
  // analysis. The loop ends at the first limit under which both patterns succeed.
  for (int64_t limit = 0; limit < 600; ++limit) {
    done();
    init(limit, 1);
    // Failures are expected here, so their messages are kept off stderr.
    if (sys_) sysenv_removemsgcallback(sys_, 0, tostderr);
    if (!sys_ || !pool_ || !zpool_ || !math_) continue;
    int32_t failed = -1;
    // Called directly and not through make(), which expects creation to succeed. Size 100 just
    // fits the larger pattern.
    spchol *obj = spchol_create(sys_, nullptr, pool_, zpool_, math_, 2, 100, 1, nullptr, &failed);
    if (!obj) {
      EXPECT_EQ(failed, 1);
      continue;
    }
    bool ok = true;
    for (const Pattern *p : {&small, &big}) {
      const Ordered o = order(obj, p, p->n, 3, 0, true);
      if (o.rc != 0) {
        EXPECT_EQ(o.rc, 1);
        ++failures;
        ok = false;
        break;
      }
      const Pattern pp = permuted(*p, o);
      const int32_t rc = analyze(obj, &pp, p->n, o);
      if (rc != 0) {
        EXPECT_EQ(rc, 1);
        // A failed analysis leaves one of two states: the previous analysis intact, or an empty
        // object with no symbolic part. A mixture of the two would make later calls read sizes
        // that do not match the arrays.
        if (obj->symbolic) {
          EXPECT_EQ(obj->n, small.n);  // the work array was missing: nothing changed
        } else {
          EXPECT_EQ(obj->n, 0);
          EXPECT_EQ(obj->npanels, 0);
          EXPECT_EQ(obj->liinf[SPCHOL_LI_LNZ], 0);
        }
        // Capacity and pointer must agree, since a nonzero capacity without memory would let a
        // later analysis skip the allocation it needs.
        EXPECT_EQ(obj->subs == nullptr, obj->subcap == 0);
        EXPECT_EQ(obj->valblock == nullptr, obj->valcap == 0);
        // Must be callable in both states, and the object is freed normally afterwards.
        obj->ops.zerofactor(obj);
        // The comparison adds 1 for the matching pattern, so failures on the larger one are
        // counted apart, as failures while growing.
        failures += p == &small;
        growfailures += p == &big;
        ok = false;
        break;
      }
      checkanalysis(obj, pp, o, 0);
    }
    spchol_free(&obj);
    if (ok) break;
  }
  // Shows that the failure paths were really taken, and more than a few times.
  EXPECT_GT(failures, 5);
  EXPECT_GT(growfailures, 5);
}

// Opt-in sweep (--gtest_also_run_disabled_tests): many random patterns,
// width limits, right-hand-side rows and thread counts.
TEST_F(Spchol, DISABLED_RandomSweep) {
  std::mt19937 rng(2028);
  for (int32_t trial = 0; trial < 600; ++trial) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % 160);
    const int32_t edges = static_cast<int32_t>(rng() % (4 * n + 1));
    const Pattern p = ordertest::randompattern(n, edges, rng);
    // Yields 0, 2, 4, 6 or 8. Odd limits are fatal, and 0 stands for the default.
    const int32_t maxwidth = 2 * static_cast<int32_t>(rng() % 5);
    SCOPED_TRACE(trial);
    // The object may be up to two columns larger than the matrix, so capacity and actual size are
    // not confused.
    spchol *obj = make(n + static_cast<int32_t>(rng() % 3), 1 + static_cast<int32_t>(rng() % 4),
                       static_cast<int32_t>(rng() % 3));
    const Ordered o = order(obj, &p, n, static_cast<int32_t>(rng() % 2) * 3, maxwidth,
                            rng() % 2 == 0);
    ASSERT_EQ(o.rc, 0);
    const Pattern pp = permuted(p, o);
    ASSERT_EQ(analyze(obj, &pp, n, o, rng() % 2 == 0), 0);
    checkanalysis(obj, pp, o, maxwidth);
    spchol_free(&obj);
  }
}

using SpcholDeathTest = Spchol;

// GoogleTest runs suites whose names end in DeathTest before the others, which the fixture alias
// provides. EXPECT_DEATH runs its statement in a child process, so obj in this process is
// unchanged and serves for the next check.
TEST_F(SpcholDeathTest, InconsistentInputIsFatal) {
  spchol *obj = make(20);
  const Pattern p = ordertest::grid2d(4);
  EXPECT_DEATH(order(obj, &p, 16, 3, 7, true), "");  // odd width limit
  // A pattern other than the ordered one.
  const Ordered o = order(obj, &p, 16, 0, 0, true);
  Pattern other = p;
  // Joins two opposite corners of the grid, a coupling that the panels and row counts of the
  // ordering did not take into account.
  other.edge(0, 15);
  EXPECT_DEATH(analyze(obj, &other, 16, o), "computed value");
  // An asymmetric pattern: a half list longer than half the entries.
  Pattern::Lists l = p.lists(false);
  // Column 0 keeps its two neighbours, but they no longer list column 0. Two entries remain in
  // all, so half is one, while the lower half alone holds two.
  for (int32_t j = 1; j < 16; ++j) l.cnt[j] = 0;
  std::vector<int32_t> perm(16), w(16), r(16), te(16), tp(17), tpar(16),
      work(11 * 16 + l.idx.size());
  std::vector<int64_t> w64(32);
  int32_t np = 0, nt = 0;
  EXPECT_DEATH(spchol_order(obj, nullptr, 0, 0, 16, nullptr, l.cnt.data(), l.ptr.data(),
                            l.idx.data(), perm.data(), &np, w.data(), r.data(), te.data(), &nt,
                            tp.data(), tpar.data(), 0, static_cast<int64_t>(work.size()),
                            work.data(), 0, 32, w64.data()),
               "");
  spchol_free(&obj);
}

}  // namespace spchol_test
