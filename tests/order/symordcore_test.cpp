#include "order/symordcore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "order/symord.h"
#include "patterns.h"
#include "plaincore.h"

namespace symordcore_test {

using ordertest::Pattern;

void tostderr(void *, const char *text) { std::fputs(text, stderr); }

class Core : public testing::Test {
 protected:
  void SetUp() override {
    sys_ = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    sysenv_setmsgcallback(sys_, 0, nullptr, tostderr);
    pool_ = bufenv_create(sys_, 64, 0);
    pool2_ = bufenv_create(sys_, 64, 1);
    symord_clearresult(&opt_);
  }
  void TearDown() override {
    bufenv_destroy(&pool_);
    bufenv_destroy(&pool2_);
    sysenv_destroy(&sys_);
  }
  // Orders p with unit (or given) weights; checks that the inputs are kept.
  std::vector<int32_t> order(const Pattern &p, std::vector<int32_t> weight = {}) {
    const auto l = p.lists(true);
    if (weight.empty()) weight.assign(p.n, 1);
    const auto copy = l;
    const auto wcopy = weight;
    std::vector<int32_t> perm(p.n, -1);
    EXPECT_EQ(symordcore_order(sys_, pool_, pool2_, &opt_, p.n, l.cnt.data(), l.ptr.data(),
                               l.idx.data(), weight.data(), perm.data(), &stats_),
              0);
    EXPECT_EQ(l.idx, copy.idx);
    EXPECT_EQ(weight, wcopy);
    return perm;
  }
  // Nonzeros of L under perm, by the symbolic tools (checked against a dense
  // reference in the symord tests).
  int64_t factornnz(const Pattern &p, const std::vector<int32_t> &perm) {
    const auto l = p.lists(true);
    std::vector<int32_t> newpos(p.n), work(7 * static_cast<size_t>(p.n));
    for (int32_t k = 0; k < p.n; ++k) newpos[perm[k]] = k;
    int64_t nnzl = -1;
    workcount flops;
    EXPECT_EQ(symord_factorcounts(sys_, p.n, l.cnt.data(), l.ptr.data(), l.idx.data(),
                                  newpos.data(), nullptr, &nnzl, &flops, 0,
                                  static_cast<int64_t>(work.size()), work.data()),
              0);
    return nnzl;
  }
  sysenv *sys_ = nullptr;
  bufenv *pool_ = nullptr, *pool2_ = nullptr;
  symord_options opt_;
  symord_stats stats_;
};

// Every pattern of the table gets a permutation under each score; on the grids
// the fill is far below the natural order's and close to a nested-dissection
// figure.
TEST_F(Core, OrdersATableOfPatterns) {
  std::mt19937 rng(26);
  struct Case {
    const char *name;
    Pattern p;
    bool checkfill;
  };
  std::vector<Case> cases;
  cases.push_back({"grid 50^2", ordertest::grid2d(50), true});
  cases.push_back({"grid 200^2", ordertest::grid2d(200), true});
  cases.push_back({"grid 30^3", ordertest::grid3d(30), true});
  cases.push_back({"random sparse", ordertest::randompattern(400, 800, rng), true});
  cases.push_back({"random denser", ordertest::randompattern(150, 1500, rng), true});
  cases.push_back({"star 1000", ordertest::star(1000), false});
  cases.push_back({"empty", Pattern(7), false});
  for (const Case &c : cases) {
    for (int32_t variant = 0; variant < 3; ++variant) {
      if (c.p.n > 10000 && variant > 0) continue;
      SCOPED_TRACE(std::string(c.name) + " score " + std::to_string(variant));
      opt_.scorevariant = variant;
      const auto perm = order(c.p);
      ASSERT_TRUE(ordertest::ispermutation(perm, 0, c.p.n));
      if (!c.checkfill) continue;
      std::vector<int32_t> natural(c.p.n);
      for (int32_t k = 0; k < c.p.n; ++k) natural[k] = k;
      const int64_t fill = factornnz(c.p, perm);
      EXPECT_LT(fill, factornnz(c.p, natural));
      if (c.p.n == 2500) {
        EXPECT_LT(fill, 45000);  // natural: 122500
      }
    }
  }
}

TEST_F(Core, DenseNodesGoLast) {
  // The star's centre is set aside and ordered last.
  auto perm = order(ordertest::star(1000));
  EXPECT_EQ(perm.back(), 0);
  EXPECT_EQ(stats_.words[SYMORD_STAT_DENSEWEIGHT], 1);
  EXPECT_EQ(stats_.counters[SYMORD_PH_TOTAL], 1);
  // Not with detection off, and not in a small star.
  opt_.nodensedetect = 1;
  order(ordertest::star(1000));
  EXPECT_EQ(stats_.words[SYMORD_STAT_DENSEWEIGHT], 0);
  opt_.nodensedetect = 0;
  perm = order(ordertest::star(5));
  EXPECT_EQ(stats_.words[SYMORD_STAT_DENSEWEIGHT], 0);
  // Two hubs on a grid: both last, ascending.
  Pattern g = ordertest::grid2d(40);
  Pattern h(1602);
  for (int32_t i = 0; i < 1600; ++i)
    for (int32_t j : g.adj[i]) h.edge(i, j);
  for (int32_t i = 0; i < 1600; ++i) h.edge(1600, i), h.edge(1601, (i * 7) % 1600);
  Pattern swapped(1602);  // hubs numbered 3 and 900
  std::vector<int32_t> newpos(1602);
  for (int32_t i = 0; i < 1602; ++i) newpos[i] = i;
  std::swap(newpos[1600], newpos[3]);
  std::swap(newpos[1601], newpos[900]);
  perm = order(h.permuted(newpos));
  EXPECT_EQ(perm[1600], 3);
  EXPECT_EQ(perm[1601], 900);
  EXPECT_EQ(stats_.words[SYMORD_STAT_DENSEWEIGHT], 2);
  // A single node is dense by the test.
  perm = order(Pattern(1));
  EXPECT_EQ(perm, std::vector<int32_t>{0});
  EXPECT_EQ(stats_.words[SYMORD_STAT_DENSEWEIGHT], 1);
}

// Lists with unused slots between them (and before the first) order as the
// same lists packed, with and without dense nodes; nothing of the input
// changes and the slots between the lists are never read.
TEST_F(Core, ListsApartOrderAsPacked) {
  Pattern hubs = ordertest::grid2d(30);
  Pattern withhubs(902);
  for (int32_t i = 0; i < 900; ++i)
    for (int32_t j : hubs.adj[i]) withhubs.edge(i, j);
  for (int32_t i = 0; i < 900; ++i) withhubs.edge(900, i), withhubs.edge(901, (i * 7) % 900);
  for (const Pattern &p : {ordertest::grid3d(8), withhubs}) {
    const auto packed = order(p);
    const auto l = p.lists(true);
    std::vector<int32_t> cnt = l.cnt, idx;
    std::vector<int64_t> ptr(p.n);
    for (int32_t j = 0; j < p.n; ++j) {
      idx.insert(idx.end(), 1 + j % 3, -7);  // never a node: reading it would fail
      ptr[j] = static_cast<int64_t>(idx.size());
      idx.insert(idx.end(), l.idx.begin() + l.ptr[j], l.idx.begin() + l.ptr[j] + l.cnt[j]);
    }
    const auto copy = idx;
    std::vector<int32_t> weight(p.n, 1), perm(p.n, -1);
    ASSERT_EQ(symordcore_order(sys_, pool_, pool2_, &opt_, p.n, cnt.data(), ptr.data(), idx.data(),
                               weight.data(), perm.data(), &stats_),
              0);
    EXPECT_EQ(perm, packed);
    EXPECT_EQ(idx, copy);
    EXPECT_EQ(cnt, l.cnt);
  }
  EXPECT_EQ(stats_.words[SYMORD_STAT_DENSEWEIGHT], 2);
}

TEST_F(Core, SmallCasesEliminateAsDescribed) {
  // Diagonal only: ascending order, no pivots needed.
  EXPECT_EQ(order(Pattern(5)), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  // The path 0-1-2: one end, the other end by multiple elimination, the middle
  // by mass elimination.
  for (int32_t variant = 0; variant < 3; ++variant) {
    opt_.scorevariant = variant;
    Pattern path(3);
    path.edge(0, 1), path.edge(1, 2);
    const auto perm = order(path);
    EXPECT_EQ(perm[2], 1);
    EXPECT_EQ(stats_.words[SYMORD_STAT_MULTIPLE], 1);
    EXPECT_EQ(stats_.words[SYMORD_STAT_MASS], 1);
    // A star of four leaves: three leaves follow the first, then the centre.
    const auto sp = order(ordertest::star(5));
    EXPECT_EQ(sp[4], 0);
    EXPECT_EQ(stats_.words[SYMORD_STAT_MULTIPLE], 3);
    EXPECT_EQ(stats_.words[SYMORD_STAT_MASS], 1);
  }
  // Weights: a heavy node merges nothing away and still comes out once.
  Pattern tri(3);
  tri.edge(0, 1), tri.edge(1, 2), tri.edge(0, 2);
  EXPECT_TRUE(ordertest::ispermutation(order(tri, {3, 1, 2}), 0, 3));
  // Twins (same closed neighbourhood) are merged and ordered together.
  Pattern twins(6);
  for (int32_t i = 0; i < 4; ++i) twins.edge(i, 4), twins.edge(i, 5);
  twins.edge(4, 5);
  const auto tp = order(twins);
  const auto at4 = std::find(tp.begin(), tp.end(), 4) - tp.begin();
  const auto at5 = std::find(tp.begin(), tp.end(), 5) - tp.begin();
  EXPECT_EQ(std::abs(at4 - at5), 1);
  EXPECT_GE(stats_.words[SYMORD_STAT_TOTALDUP] + stats_.words[SYMORD_STAT_MASS], 1);
}

// Block-constrained orderings: each block a permutation of its own range, and
// elements reaching into later blocks carried over.
TEST_F(Core, BlocksAreOrderedInTurn) {
  std::mt19937 rng(5);
  for (int round = 0; round < 12; ++round) {
    const int32_t n = 5 + static_cast<int32_t>(rng() % 200);
    Pattern p = round == 0 ? ordertest::grid2d(10) : ordertest::randompattern(n, 3 * n, rng);
    std::vector<int32_t> sizes;
    for (int32_t left = p.n; left > 0;) {
      const int32_t s = std::min<int32_t>(left, 1 + static_cast<int32_t>(rng() % 40));
      sizes.push_back(s);
      left -= s;
    }
    if (round == 1) sizes = {2, 3, p.n - 5};
    auto l = p.lists(true);
    std::vector<int32_t> weight(p.n, 1), perm(p.n, -1);
    if (round % 2 == 1)
      for (auto &x : weight) x = 1 + static_cast<int32_t>(rng() % 4);
    opt_.scorevariant = round % 3;
    symord_initstats(sys_, &stats_);
    ASSERT_EQ(symordcore_orderblocks(
                  sys_, pool_, pool2_, &opt_, p.n, static_cast<int32_t>(sizes.size()), sizes.data(),
                  l.cnt.data(), l.ptr.data(), l.idx.data(), weight.data(), perm.data(), &stats_),
              0);
    int32_t at = 0;
    for (int32_t s : sizes) {
      EXPECT_TRUE(ordertest::ispermutation(
          std::vector<int32_t>(perm.begin() + at, perm.begin() + at + s), at, at + s))
          << "round " << round;
      at += s;
    }
    EXPECT_EQ(stats_.words[SYMORD_STAT_NBLOCKS], static_cast<int64_t>(sizes.size()));
    EXPECT_EQ(stats_.words[SYMORD_STAT_LASTBLOCK], sizes.back());
    EXPECT_EQ(stats_.words[SYMORD_STAT_BIGBLOCK], *std::max_element(sizes.begin(), sizes.end()));
  }
  opt_.scorevariant = 0;
  // Through the part-wise entry, with parts out of node order.
  const Pattern g = ordertest::grid2d(12);
  const auto l = g.lists(true);
  std::vector<int32_t> part(g.n), weight(g.n, 1), perm(g.n);
  for (int32_t i = 0; i < g.n; ++i) part[i] = (i * 7) % 5;
  ASSERT_EQ(symordcore_orderparts(sys_, pool_, pool2_, &opt_, g.n, l.cnt.data(), l.ptr.data(),
                                  l.idx.data(), weight.data(), part.data(), perm.data(), &stats_),
            0);
  for (int32_t k = 1; k < g.n; ++k) EXPECT_LE(part[perm[k - 1]], part[perm[k]]);
  EXPECT_TRUE(ordertest::ispermutation(perm, 0, g.n));
}

// The orders of a few patterns, pinned as FNV-1a hashes of perm (8 bytes per
// entry) together with the merge and mass-elimination counts: a change means
// the elimination's rules or tie-breaking changed, not just its speed. The 12 x
// 12 grid goes block by block with weights 1, 2, 3; the fourth pattern, the
// cliques of the columns of a random sparse matrix (a small normal-equations
// pattern: long lists, large elements, wide scores), has weights 1 to 4. All
// compact storage.
TEST_F(Core, KeepsItsOrders) {
  struct Case {
    int32_t pattern, variant;
    uint64_t hash;
    int64_t merged, mass;
  };
  const Case cases[] = {
      {0, 0, 0x8d1184a4ac1c3223ull, 6, 7},   {0, 1, 0x6633b5e0f6fa4b83ull, 17, 7},
      {0, 2, 0xb888917f7d709183ull, 18, 8},  {1, 0, 0xb7546ed17a1ff4bfull, 19, 14},
      {1, 1, 0x45607edf058b677full, 25, 21}, {1, 2, 0x45c720305a1e5f7full, 27, 21},
      {2, 0, 0x1f10080eb5a4c323ull, 20, 17}, {2, 1, 0x1d734c7f4220ec03ull, 22, 19},
      {2, 2, 0xfeb37c0617d7fd23ull, 25, 22}, {3, 0, 0x6f7d378677bf1e22ull, 89, 138},
      {3, 1, 0x0a7a65360d47c662ull, 60, 205}, {3, 2, 0x0a7a65360d47c662ull, 60, 205},
  };
  Pattern normal(150);
  std::mt19937 rng(7);
  for (int32_t col = 0; col < 300; ++col) {
    int32_t rows[6];
    const int32_t k = 2 + static_cast<int32_t>(rng() % 5);
    for (int32_t a = 0; a < k; ++a) rows[a] = static_cast<int32_t>(rng() % 150);
    for (int32_t a = 0; a < k; ++a)
      for (int32_t b = 0; b < a; ++b) normal.edge(rows[a], rows[b]);
  }
  const Pattern patterns[] = {ordertest::grid2d(10), ordertest::grid3d(5), ordertest::grid2d(12),
                              normal};
  for (const Case &t : cases) {
    const Pattern &p = patterns[t.pattern];
    auto l = p.lists(true);
    std::vector<int32_t> weight(p.n, 1), perm(p.n, -1);
    opt_.scorevariant = t.variant;
    symord_initstats(sys_, &stats_);
    if (t.pattern == 3)
      for (int32_t j = 0; j < p.n; ++j) weight[j] = 1 + j % 4;
    if (t.pattern != 2) {
      ASSERT_EQ(symordcore_order(sys_, pool_, pool2_, &opt_, p.n, l.cnt.data(), l.ptr.data(),
                                 l.idx.data(), weight.data(), perm.data(), &stats_),
                0);
    } else {
      for (int32_t j = 0; j < p.n; ++j) weight[j] = 1 + j % 3;
      const int32_t sizes[] = {30, 50, 64};
      ASSERT_EQ(symordcore_orderblocks(sys_, pool_, pool2_, &opt_, p.n, 3, sizes, l.cnt.data(),
                                       l.ptr.data(), l.idx.data(), weight.data(), perm.data(),
                                       &stats_),
                0);
    }
    uint64_t h = 1469598103934665603ull;
    for (int32_t v : perm)
      for (int b = 0; b < 8; ++b) {
        h ^= (static_cast<uint64_t>(static_cast<int64_t>(v)) >> (8 * b)) & 0xff;
        h *= 1099511628211ull;
      }
    EXPECT_EQ(h, t.hash) << "pattern " << t.pattern << " score " << t.variant;
    EXPECT_EQ(stats_.words[SYMORD_STAT_TOTALDUP], t.merged);
    EXPECT_EQ(stats_.words[SYMORD_STAT_MASS], t.mass);
    EXPECT_GT(stats_.counters[SYMORD_PH_GC], 0);
  }
  opt_.scorevariant = 0;
}

// The core's orders against a plain implementation of the same rules, entry
// for entry, under each score. The grids' sizes give merge hashes of one, two
// and three significant bytes (the grouping of equal hashes orders a group's
// members by that count); the normal-equations pattern has weights 1 to 4 and
// long lists, the random ones isolated nodes and uneven degrees; the star's
// leaves go by multiple elimination.
TEST_F(Core, MatchesAPlainImplementation) {
  std::mt19937 rng(11);
  Pattern normal(300);
  for (int32_t col = 0; col < 500; ++col) {
    int32_t rows[7];
    const int32_t k = 2 + static_cast<int32_t>(rng() % 6);
    for (int32_t a = 0; a < k; ++a) rows[a] = static_cast<int32_t>(rng() % 300);
    for (int32_t a = 0; a < k; ++a)
      for (int32_t b = 0; b < a; ++b) normal.edge(rows[a], rows[b]);
  }
  struct Case {
    const char *name;
    Pattern p;
    bool weighted;
  };
  const Case cases[] = {
      {"grid 9^2", ordertest::grid2d(9), false},
      {"grid 40^2", ordertest::grid2d(40), false},
      {"grid 160^2", ordertest::grid2d(160), false},
      {"grid 9^3", ordertest::grid3d(9), false},
      {"grid 9^2 weighted", ordertest::grid2d(9), true},
      {"normal", normal, true},
      {"random sparse", ordertest::randompattern(500, 700, rng), false},
      {"random denser", ordertest::randompattern(200, 2500, rng), true},
      {"star 6", ordertest::star(6), false},
  };
  for (const Case &c : cases) {
    const Pattern &p = c.p;
    std::vector<int32_t> weight(p.n, 1);
    if (c.weighted)
      for (int32_t j = 0; j < p.n; ++j) weight[j] = 1 + j % 4;
    std::vector<std::vector<int32_t>> lists(p.n);
    for (int32_t j = 0; j < p.n; ++j) {
      lists[j].assign(p.adj[j].begin(), p.adj[j].end());
      lists[j].insert(std::lower_bound(lists[j].begin(), lists[j].end(), j), j);
    }
    for (int32_t variant = 0; variant < 3; ++variant) {
      if (p.n > 10000 && variant != 0) continue;
      SCOPED_TRACE(std::string(c.name) + " score " + std::to_string(variant));
      const auto want = ordertest::PlainCore::order(sys_, variant, lists, weight);
      auto l = p.lists(true);
      std::vector<int32_t> w = weight, perm(p.n, -1);
      const int32_t sizes[] = {p.n};
      opt_.scorevariant = variant;
      symord_initstats(sys_, &stats_);
      ASSERT_EQ(symordcore_orderblocks(sys_, pool_, pool2_, &opt_, p.n, 1, sizes, l.cnt.data(),
                                       l.ptr.data(), l.idx.data(), w.data(), perm.data(), &stats_),
                0);
      EXPECT_EQ(perm, want.perm);
      EXPECT_EQ(stats_.words[SYMORD_STAT_TOTALDUP], want.merged);
      EXPECT_EQ(stats_.words[SYMORD_STAT_MASS], want.mass);
      EXPECT_EQ(stats_.words[SYMORD_STAT_MULTIPLE], want.multiple);
    }
  }
  opt_.scorevariant = 0;
}

TEST_F(Core, CompressThenExpand) {
  // 0 and 2 have the same closed neighbourhood; 1 differs.
  Pattern p(3);
  p.edge(0, 1), p.edge(0, 2), p.edge(1, 2);
  Pattern q(4);
  q.edge(0, 2), q.edge(0, 1), q.edge(2, 1), q.edge(1, 3);
  const auto l = q.lists(true);
  int32_t ng = 0, ng2 = 0, *gcnt, *gidx, *gsize, *ghead, *gnext;
  int64_t *gptr;
  ASSERT_EQ(symordcore_compress(sys_, pool_, pool2_, 4, l.cnt.data(), l.ptr.data(), l.idx.data(),
                                &ng, &ng2, &gcnt, &gptr, &gidx, &gsize, &ghead, &gnext),
            0);
  ASSERT_EQ(ng, 3);
  EXPECT_EQ(ng2, 3);
  int32_t big = -1;
  for (int32_t g = 0; g < ng; ++g) {
    if (gsize[g] == 2) big = g;
    std::vector<int32_t> list(gidx + gptr[g], gidx + gptr[g] + gcnt[g]);
    EXPECT_NE(std::find(list.begin(), list.end(), g), list.end());
    for (int32_t x : list) EXPECT_LT(x, ng);
  }
  ASSERT_GE(big, 0);
  std::vector<int32_t> members;
  for (int32_t v = ghead[big]; v != 4; v = gnext[v]) members.push_back(v);
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<int32_t>{0, 2}));
  // Order the groups, expand: a valid order with the group's members together.
  std::vector<int32_t> gorder(ng), out(4);
  for (int32_t g = 0; g < ng; ++g) gorder[g] = ng - 1 - g;
  EXPECT_EQ(symordcore_expand(sys_, 4, ng, ghead, gnext, gorder.data(), out.data()), 0);
  EXPECT_TRUE(ordertest::ispermutation(out, 0, 4));
  const auto a0 = std::find(out.begin(), out.end(), 0) - out.begin();
  const auto a2 = std::find(out.begin(), out.end(), 2) - out.begin();
  EXPECT_EQ(std::abs(a0 - a2), 1);
  for (void *x :
       {static_cast<void *>(gcnt), static_cast<void *>(gptr), static_cast<void *>(gidx),
        static_cast<void *>(gsize), static_cast<void *>(ghead), static_cast<void *>(gnext)})
    sysenv_free(sys_, "test", __LINE__, x);

  // Nearly full columns: one group, the lists not compared.
  const auto t = p.lists(true);
  ASSERT_EQ(symordcore_compress(sys_, pool_, pool2_, 3, t.cnt.data(), t.ptr.data(), t.idx.data(),
                                &ng, &ng2, &gcnt, &gptr, &gidx, &gsize, &ghead, &gnext),
            0);
  EXPECT_EQ(ng, 1);
  EXPECT_EQ(gsize[0], 3);
  for (void *x :
       {static_cast<void *>(gcnt), static_cast<void *>(gptr), static_cast<void *>(gidx),
        static_cast<void *>(gsize), static_cast<void *>(ghead), static_cast<void *>(gnext)})
    sysenv_free(sys_, "test", __LINE__, x);

  // A compressed grid ordered and expanded is a valid order.
  const Pattern g = ordertest::grid2d(20);
  const auto gl = g.lists(true);
  ASSERT_EQ(
      symordcore_compress(sys_, pool_, pool2_, g.n, gl.cnt.data(), gl.ptr.data(), gl.idx.data(),
                          &ng, &ng2, &gcnt, &gptr, &gidx, &gsize, &ghead, &gnext),
      0);
  std::vector<int32_t> gperm(ng), full(g.n);
  ASSERT_EQ(symordcore_order(sys_, pool_, pool2_, &opt_, ng, gcnt, gptr, gidx, gsize, gperm.data(),
                             &stats_),
            0);
  symordcore_expand(sys_, g.n, ng, ghead, gnext, gperm.data(), full.data());
  EXPECT_TRUE(ordertest::ispermutation(full, 0, g.n));
  for (void *x :
       {static_cast<void *>(gcnt), static_cast<void *>(gptr), static_cast<void *>(gidx),
        static_cast<void *>(gsize), static_cast<void *>(ghead), static_cast<void *>(gnext)})
    sysenv_free(sys_, "test", __LINE__, x);
}

TEST_F(Core, GroupPartsAndSplitBlocks) {
  const std::vector<int32_t> part = {1, 0, 1, 0};
  std::vector<int32_t> count(2), list(4);
  ASSERT_EQ(symordcore_groupparts(sys_, pool_, 4, part.data(), count.data(), list.data()), 0);
  EXPECT_EQ(count, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(list, (std::vector<int32_t>{3, 1, 2, 0}));

  // Components of weights 5 (nodes 0-2) and 2 (nodes 3-4): the lighter first;
  // inside a component the caller's labels keep their order.
  Pattern p(5);
  p.edge(0, 1), p.edge(1, 2), p.edge(3, 4);
  const auto l = p.lists(true);
  const std::vector<int32_t> weight = {1, 2, 2, 1, 1};
  std::vector<int32_t> label = {7, 3, 7, 0, 0};
  int32_t nb = 0;
  int64_t lo = 0, hi = 0;
  ASSERT_EQ(symordcore_splitblocks(sys_, pool_, 5, l.cnt.data(), l.ptr.data(), l.idx.data(),
                                   weight.data(), &nb, &lo, &hi, label.data()),
            0);
  EXPECT_EQ(nb, 2);
  EXPECT_EQ(lo, 2);
  EXPECT_EQ(hi, 5);
  EXPECT_EQ(label, (std::vector<int32_t>{2, 1, 2, 0, 0}));
  // A connected pattern keeps its labels.
  p.edge(2, 3);
  const auto c = p.lists(true);
  label = {4, 4, 1, 1, 9};
  ASSERT_EQ(symordcore_splitblocks(sys_, pool_, 5, c.cnt.data(), c.ptr.data(), c.idx.data(),
                                   weight.data(), &nb, &lo, &hi, label.data()),
            0);
  EXPECT_EQ(nb, 1);
  EXPECT_EQ(lo, 7);
  EXPECT_EQ(label, (std::vector<int32_t>{4, 4, 1, 1, 9}));
}

using CoreDeathTest = Core;

TEST_F(CoreDeathTest, AListWithoutItsOwnNodeIsFatal) {
  Pattern p(3);
  p.edge(0, 1), p.edge(1, 2);
  auto l = p.lists(false);
  std::vector<int32_t> weight(3, 1), perm(3);
  EXPECT_DEATH(symordcore_order(sys_, pool_, pool2_, &opt_, 3, l.cnt.data(), l.ptr.data(),
                                l.idx.data(), weight.data(), perm.data(), &stats_),
               "Assertion failed at src/order/symordcore");
}

}  // namespace symordcore_test
