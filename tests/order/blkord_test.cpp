#include "order/blkord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"

namespace blkord_test {

void tostderr(void *, const char *text) { std::fputs(text, stderr); }

// A matrix pattern by columns, with its transpose, as the routines read it.
struct Matrix {
  int32_t rows = 0, cols = 0;
  std::vector<std::vector<int32_t>> col;  // rows of each column
  std::vector<int64_t> cb, ce, rb, re;
  std::vector<int32_t> csub, rsub;
  spmat a{}, at{};
  void finish() {
    std::vector<std::vector<int32_t>> row(rows);
    for (int32_t j = 0; j < cols; ++j)
      for (int32_t i : col[j]) row[i].push_back(j);
    auto fill = [](const std::vector<std::vector<int32_t>> &v, std::vector<int64_t> &b,
                   std::vector<int64_t> &e, std::vector<int32_t> &s, spmat &m, int32_t vlen) {
      b.clear(), e.clear(), s.clear();
      for (const auto &x : v) {
        b.push_back(static_cast<int64_t>(s.size()));
        s.insert(s.end(), x.begin(), x.end());
        e.push_back(static_cast<int64_t>(s.size()));
      }
      s.push_back(0);
      m = spmat{};
      m.nvec = static_cast<int32_t>(v.size());
      m.vlen = vlen;
      m.ptrb = b.data();
      m.ptre = e.data();
      m.sub = s.data();
    };
    fill(col, cb, ce, csub, a, rows);
    fill(row, rb, re, rsub, at, cols);
  }
  bool has(int32_t i, int32_t j) const {
    return std::find(col[j].begin(), col[j].end(), i) != col[j].end();
  }
};

Matrix randommatrix(int32_t m, int32_t n, double density, std::mt19937 &rng) {
  Matrix x;
  x.rows = m;
  x.cols = n;
  x.col.resize(n);
  std::uniform_real_distribution<double> u(0, 1);
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < m; ++i)
      if (u(rng) < density) x.col[j].push_back(i);
    std::shuffle(x.col[j].begin(), x.col[j].end(), rng);
  }
  x.finish();
  return x;
}

// Reference: size of a maximum matching by augmenting paths from every column.
int32_t matchingsize(const Matrix &x) {
  std::vector<int32_t> rowmate(x.rows, -1);
  int32_t size = 0;
  for (int32_t j = 0; j < x.cols; ++j) {
    std::vector<char> seen(x.rows, 0);
    std::function<bool(int32_t)> augment = [&](int32_t c) {
      for (int32_t i : x.col[c]) {
        if (seen[i]) continue;
        seen[i] = 1;
        if (rowmate[i] < 0 || augment(rowmate[i])) {
          rowmate[i] = c;
          return true;
        }
      }
      return false;
    };
    size += augment(j);
  }
  return size;
}

struct Sets {
  std::vector<int32_t> rset, invrset, cset, q;
  Sets(int32_t m, int32_t n) : rset(m), invrset(m), cset(n), q(n) {
    std::iota(rset.begin(), rset.end(), 0);
    std::iota(invrset.begin(), invrset.end(), 0);
    std::iota(cset.begin(), cset.end(), 0);
    for (int32_t j = 0; j < n; ++j) q[j] = 100 + j;
  }
  void check(int32_t k, const Matrix &x) const {
    for (int32_t t = 0; t < static_cast<int32_t>(rset.size()); ++t) ASSERT_EQ(invrset[rset[t]], t);
    for (int32_t t = 0; t < static_cast<int32_t>(cset.size()); ++t) ASSERT_EQ(q[t], 100 + cset[t]);
    auto c = cset;
    std::sort(c.begin(), c.end());
    for (int32_t t = 0; t < static_cast<int32_t>(c.size()); ++t) ASSERT_EQ(c[t], t);
    for (int32_t t = 0; t < k; ++t) ASSERT_TRUE(x.has(rset[t], cset[t])) << t;
  }
};

class Blkord : public testing::Test {
 protected:
  void SetUp() override {
    sys_ = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    sysenv_setmsgcallback(sys_, 0, nullptr, tostderr);
  }
  void TearDown() override { sysenv_destroy(&sys_); }
  sysenv *sys_ = nullptr;
};

// Random rectangular and structurally singular matrices: the transversal has
// the size of a maximum matching and sits on the diagonal; its pairs split by
// reachability from unmatched columns and rows.
TEST_F(Blkord, TransversalAndSplitsAgainstAReferenceMatching) {
  std::mt19937 rng(15);
  for (int32_t t = 0; t < 150; ++t) {
    const int32_t m = static_cast<int32_t>(rng() % 30), n = static_cast<int32_t>(rng() % 30);
    const double density = (1 + rng() % 5) / 40.0;
    const Matrix x = randommatrix(m, n, density, rng);
    const int32_t ref = matchingsize(x);
    std::vector<int32_t> work(4 * m + 1);
    Sets s(m, n);
    const int32_t k = blkord_maxtran(sys_, &x.a, m, s.rset.data(), s.invrset.data(), n,
                                     s.cset.data(), s.q.data(), 4 * m, work.data());
    ASSERT_EQ(k, ref) << "case " << t;
    s.check(k, x);

    // Pairs before b are not reachable from an unmatched column: no entry of
    // an unmatched column or of a reachable pair's column lies in their rows.
    Sets c(m, n);
    int32_t kk = -1;
    const int32_t b = blkord_maxtransversal(sys_, &x.a, m, c.rset.data(), c.invrset.data(), n,
                                            c.cset.data(), c.q.data(), &kk, 4 * m, work.data());
    ASSERT_EQ(kk, ref);
    c.check(kk, x);
    for (int32_t l = b; l < n; ++l)
      for (int32_t i : x.col[c.cset[l]])
        if (c.invrset[i] < m) {
          ASSERT_GE(c.invrset[i], b);
        }

    // Row side: pairs before e have no column with an entry in a row at or after e.
    Sets r(m, n);
    std::vector<int32_t> invj(n, 0);
    const int32_t e = blkord_rowsplit(sys_, n, &x.at, &x.a, m, r.rset.data(), r.invrset.data(), n,
                                      r.cset.data(), r.q.data(), 4 * m, work.data(), n, invj.data());
    r.check(ref, x);
    EXPECT_EQ(invj, std::vector<int32_t>(n, 0));
    for (int32_t t = 0; t < e; ++t)
      for (int32_t i : x.col[r.cset[t]]) ASSERT_LT(r.invrset[i], e);

    // The twin that keeps the positions in its work area: the same split.
    Sets w(m, n);
    std::vector<int32_t> bigwork(std::max(4 * m, n) + 1);
    EXPECT_EQ(blkord_rowsplitwork(sys_, n, &x.at, &x.a, m, w.rset.data(), w.invrset.data(), n,
                                  w.cset.data(), w.q.data(),
                                  static_cast<int64_t>(bigwork.size()), bigwork.data()),
              e);
    EXPECT_EQ(w.cset, r.cset);
    EXPECT_EQ(w.rset, r.rset);

    // Thresholded at 0 every entry counts: a maximum transversal again.
    std::vector<double> vals(x.csub.size(), 1.0), tol(m, 0.0);
    spmat av = x.a;
    av.val = vals.data();
    Sets h(m, n);
    const int32_t kt = blkord_maxtranthresh(sys_, &av, m, h.rset.data(), h.invrset.data(), n,
                                            h.cset.data(), h.q.data(), tol.data(), 4 * m,
                                            work.data());
    ASSERT_EQ(kt, ref) << "case " << t;
    h.check(kt, x);
  }
}

TEST_F(Blkord, FullTransversalLeavesNothingReachable) {
  Matrix x;
  x.rows = x.cols = 4;
  x.col = {{0, 1}, {1, 2}, {2, 3}, {3}};
  x.finish();
  std::vector<int32_t> work(16), invj(4, 0);
  Sets s(4, 4);
  int32_t k;
  EXPECT_EQ(blkord_maxtransversal(sys_, &x.a, 4, s.rset.data(), s.invrset.data(), 4, s.cset.data(),
                                  s.q.data(), &k, 16, work.data()),
            4);
  EXPECT_EQ(k, 4);
  Sets r(4, 4);
  EXPECT_EQ(blkord_rowsplit(sys_, 4, &x.at, &x.a, 4, r.rset.data(), r.invrset.data(), 4,
                            r.cset.data(), r.q.data(), 16, work.data(), 4, invj.data()),
            4);
  // An empty column fails and moves to the end; empty sets give 0.
  x.col = {{0}, {}, {1}};
  x.rows = 2;
  x.cols = 3;
  x.finish();
  Sets e(2, 3);
  EXPECT_EQ(blkord_maxtran(sys_, &x.a, 2, e.rset.data(), e.invrset.data(), 3, e.cset.data(),
                           e.q.data(), 8, work.data()),
            2);
  EXPECT_EQ(e.cset[2], 1);
  EXPECT_EQ(blkord_maxtran(sys_, &x.a, 0, e.rset.data(), e.invrset.data(), 3, e.cset.data(),
                           nullptr, 0, work.data()),
            0);
  EXPECT_DEATH(blkord_rowsplit(sys_, 3, &x.at, &x.a, 2, e.rset.data(), e.invrset.data(), 3,
                               e.cset.data(), nullptr, 7, work.data(), 3, invj.data()),
               "Work space");
}

// Greedy matching: columns sit on their rows' positions; a column that holds
// every row has a bucket of its own.
TEST_F(Blkord, GreedyMatchPlacesMatchedColumns) {
  std::mt19937 rng(8);
  for (int32_t t = 0; t < 60; ++t) {
    const int32_t m = 1 + static_cast<int32_t>(rng() % 15), n = 1 + static_cast<int32_t>(rng() % 15);
    Matrix x = randommatrix(m, n, 0.2, rng);
    x.col[0].clear();
    for (int32_t i = 0; i < m; ++i) x.col[0].push_back(i);
    x.finish();
    Sets s(m, n);
    std::vector<int32_t> work(n + m + 1);
    const int32_t i = blkord_greedymatch(sys_, &x.a, m, s.rset.data(), s.invrset.data(), n,
                                         s.cset.data(), s.q.data(), n + m + 1, work.data());
    ASSERT_GE(i, 1);
    ASSERT_LE(i, matchingsize(x));
    s.check(i, x);
  }
}

// A block-diagonal matrix with its rows and columns shuffled: the blocks are
// found with their sizes.
// Column 1's only entry is small: under row 0's tolerance it does not count
// and the transversal loses a pair.
TEST_F(Blkord, ThresholdChangesTheMatching) {
  Matrix x;
  x.rows = x.cols = 2;
  x.col = {{0, 1}, {0}};
  x.finish();
  std::vector<double> vals = {1.0, 1.0, 1e-3, 0.0};
  spmat av = x.a;
  av.val = vals.data();
  std::vector<int32_t> work(8);
  for (auto [tol0, want] : {std::pair{0.0, 2}, {1e-3, 2}, {1e-2, 1}}) {
    Sets s(2, 2);
    const double tol[] = {tol0, 0.0};
    EXPECT_EQ(blkord_maxtranthresh(sys_, &av, 2, s.rset.data(), s.invrset.data(), 2,
                                   s.cset.data(), s.q.data(), tol, 8, work.data()),
              want)
        << tol0;
    s.check(want, x);
  }
}

TEST_F(Blkord, SortingAndListUtilities) {
  // Bucket sort of triples by key: stable counts, each triple kept whole.
  std::vector<double> value = {0.5, 1.5, 2.5, 3.5, 4.5, 5.5};
  std::vector<int32_t> key = {2, 0, 2, 1, 0, 2}, comp = {10, 11, 12, 13, 14, 15};
  std::vector<int32_t> start(3), size(3);
  blkord_bucketsort(6, 3, value.data(), key.data(), comp.data(), start.data(), size.data());
  EXPECT_EQ(start, (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(size, (std::vector<int32_t>{2, 1, 3}));
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(comp[i] - 10, static_cast<int32_t>(value[i]));
    EXPECT_EQ(key[i], i < 2 ? 0 : i < 3 ? 1 : 2);
  }
  // Rotations.
  std::vector<int32_t> a = {0, 1, 2, 3, 4};
  blkord_rotateleft(a.data(), 1, 3);
  EXPECT_EQ(a, (std::vector<int32_t>{0, 2, 3, 1, 4}));
  blkord_rotateright(a.data(), 1, 3);
  EXPECT_EQ(a, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  // Pairs by the smaller label of their ends.
  const int32_t label[] = {2, 0, 1, 2};
  const int32_t pi[] = {0, 2, 3, 0}, pj[] = {3, 0, 1, 2};
  std::vector<int32_t> ps(4), order(4);
  blkord_pairbuckets(4, pi, pj, label, 3, ps.data(), order.data());
  EXPECT_EQ(ps, (std::vector<int32_t>{0, 1, 3, 4}));
  EXPECT_EQ(order, (std::vector<int32_t>{2, 1, 3, 0}));
  // Upper and lower lists of the path 0-1-2-3 (sorted), by index and by label.
  const int64_t ls[] = {0, 1, 3, 5};
  const int32_t cnt[] = {1, 2, 2, 1}, adj[] = {1, 2, 0, 3, 1, 2};
  std::vector<int64_t> os(5);
  std::vector<int32_t> oa(6, -1);
  blkord_trilists(4, ls, cnt, adj, nullptr, 0, os.data(), oa.data());
  EXPECT_EQ(os, (std::vector<int64_t>{0, 1, 2, 3, 3}));
  EXPECT_EQ(std::vector<int32_t>(oa.begin(), oa.begin() + 3), (std::vector<int32_t>{1, 2, 3}));
  blkord_trilists(4, ls, cnt, adj, nullptr, 1, os.data(), oa.data());
  EXPECT_EQ(os, (std::vector<int64_t>{0, 0, 1, 2, 3}));
  EXPECT_EQ(std::vector<int32_t>(oa.begin(), oa.begin() + 3), (std::vector<int32_t>{0, 1, 2}));
  const int32_t lab[] = {3, 2, 1, 0};  // reversed order: node 3 is the smallest
  blkord_trilists(4, ls, cnt, adj, lab, 0, os.data(), oa.data());
  EXPECT_EQ(os, (std::vector<int64_t>{0, 0, 1, 2, 3}));
}

TEST_F(Blkord, ComponentsOfABlockDiagonalMatrix) {
  std::mt19937 rng(3);
  const std::vector<std::pair<int32_t, int32_t>> blocks = {{3, 2}, {1, 1}, {4, 4}, {2, 3}};
  Matrix x;
  for (auto [r, c] : blocks) {
    for (int32_t j = 0; j < c; ++j) {
      std::vector<int32_t> col;
      for (int32_t i = 0; i < r; ++i)
        if (j == 0 || i == j % r) col.push_back(x.rows + i);  // column 0 joins the block
      x.col.push_back(col);
    }
    x.rows += r;
  }
  x.cols = static_cast<int32_t>(x.col.size());
  x.col.push_back({});  // a column outside every block
  ++x.cols;
  x.finish();
  const int32_t extra = x.cols + 2;  // ncol larger than the set
  Sets s(x.rows, x.cols);
  std::shuffle(s.rset.begin(), s.rset.end(), rng);
  std::shuffle(s.cset.begin(), s.cset.end(), rng);
  for (int32_t t = 0; t < x.rows; ++t) s.invrset[s.rset[t]] = t;
  std::vector<int32_t> invcset(x.cols);
  for (int32_t t = 0; t < x.cols; ++t) invcset[s.cset[t]] = extra - t;
  std::vector<int32_t> rc(x.rows), cc(x.rows);
  const int32_t nb = blkord_components(sys_, extra, &x.at, &x.a, x.rows, s.rset.data(),
                                       s.invrset.data(), x.cols, s.cset.data(), invcset.data(),
                                       rc.data(), cc.data());
  ASSERT_EQ(nb, 4);
  std::multiset<std::pair<int32_t, int32_t>> got, want(blocks.begin(), blocks.end());
  for (int32_t b = 0; b < nb; ++b) got.insert({rc[b], cc[b]});
  EXPECT_EQ(got, want);
  EXPECT_EQ(s.cset.back(), x.cols - 1);
  // The twin with plain positions finds the same blocks.
  Sets p(x.rows, x.cols);
  std::shuffle(p.rset.begin(), p.rset.end(), rng);
  std::shuffle(p.cset.begin(), p.cset.end(), rng);
  for (int32_t t = 0; t < x.rows; ++t) p.invrset[p.rset[t]] = t;
  std::vector<int32_t> plain(x.cols);
  for (int32_t t = 0; t < x.cols; ++t) plain[p.cset[t]] = t;
  ASSERT_EQ(blkord_componentsplain(sys_, extra, &x.at, &x.a, x.rows, p.rset.data(),
                                   p.invrset.data(), x.cols, p.cset.data(), plain.data(),
                                   rc.data(), cc.data()),
            4);
  got.clear();
  for (int32_t b = 0; b < nb; ++b) got.insert({rc[b], cc[b]});
  EXPECT_EQ(got, want);
  for (int32_t t = 0; t < x.cols; ++t) EXPECT_EQ(plain[p.cset[t]], t);
  invcset[s.cset[0]] = 0;
  EXPECT_DEATH(blkord_components(sys_, extra, &x.at, &x.a, x.rows, s.rset.data(), s.invrset.data(),
                                 x.cols, s.cset.data(), invcset.data(), rc.data(), cc.data()),
               "invcset error");
}

}  // namespace blkord_test

namespace blkord_test {

// Reference for the closed block: the largest set S of columns whose
// entries within the first t rows of the set span exactly |S| rows and
// that can be matched onto them (every subset X of S touches at least |X|
// of those rows).
int32_t largestclosed(const Matrix &x, const std::vector<int32_t> &inrows) {
  const int32_t n = x.cols;
  const auto touched = [&](uint32_t s) {
    uint32_t rows = 0;
    for (int32_t j = 0; j < n; ++j)
      if (s >> j & 1u)
        for (int32_t i : x.col[j])
          if (inrows[i]) rows |= 1u << i;
    return __builtin_popcount(rows);
  };
  int32_t best = 0;
  for (uint32_t s = 1; s < (1u << n); ++s) {
    const int32_t k = __builtin_popcount(s);
    if (k <= best || touched(s) != k) continue;
    bool hall = true;
    for (uint32_t sub = (s - 1) & s; sub && hall; sub = (sub - 1) & s)
      hall = touched(sub) >= __builtin_popcount(sub);
    if (hall) best = k;
  }
  return best;
}

// Random small patterns against the reference: the kept pairs come first,
// each matched on its position, and their columns touch no row of the t
// rows outside the kept rows; rows past t are ignored.
TEST_F(Blkord, ClosedBlockIsTheLargestSelfContainedMatchedSet) {
  std::mt19937 rng(17);
  for (int32_t trial = 0; trial < 300; ++trial) {
    const int32_t m = 3 + trial % 5, n = 2 + trial % 6, t = m - trial % 2;
    const Matrix x = randommatrix(m, n, 0.2 + 0.1 * (trial % 4), rng);
    Sets s(m, n);
    std::shuffle(s.rset.begin(), s.rset.end(), rng);
    for (int32_t p = 0; p < m; ++p) s.invrset[s.rset[p]] = p;
    std::vector<int32_t> inrows(m, 0);
    for (int32_t p = 0; p < t; ++p) inrows[s.rset[p]] = 1;
    std::vector<int32_t> work(4 * m + 1, 0), label(n, 0);
    const int32_t b = blkord_closedblock(sys_, n, &x.at, &x.a, t, s.rset.data(), s.invrset.data(),
                                         n, s.cset.data(), s.q.data(), 4 * m, work.data(), n,
                                         label.data());
    SCOPED_TRACE(trial);
    s.check(b, x);
    EXPECT_EQ(b, largestclosed(x, inrows));
    EXPECT_TRUE(std::all_of(label.begin(), label.end(), [](int32_t v) { return v == 0; }));
    for (int32_t p = 0; p < b; ++p)
      for (int32_t i : x.col[s.cset[p]])
        if (inrows[i]) {
          EXPECT_LT(s.invrset[i], b);
        }
    for (int32_t p = t; p < m; ++p) EXPECT_FALSE(inrows[s.rset[p]]);
  }
}

}  // namespace blkord_test

namespace blkord_test {

// A column label that does not match its place ends the run, with the
// lines that locate it sent through the message stream first.
TEST_F(Blkord, InconsistentColumnLabelIsFatalAfterItsReport) {
  Matrix x;
  x.rows = 2;
  x.cols = 2;
  x.col = {{0}, {1}};
  x.finish();
  Sets s(2, 2);
  std::vector<int32_t> invcset{5, 3}, rc(2), cc(2);  // base 5: column 1 claims place 2
  EXPECT_DEATH(blkord_components(sys_, 5, &x.at, &x.a, 2, s.rset.data(), s.invrset.data(), 2,
                                 s.cset.data(), invcset.data(), rc.data(), cc.data()),
               "Begin csze=2(.|\n)*invcset error");
}

}  // namespace blkord_test
