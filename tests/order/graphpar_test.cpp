#include "order/graphpar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "order/graph.h"
#include "order/minlocf.h"
#include "order/symord.h"
#include "patterns.h"

namespace graphpar_test {

using ordertest::Pattern;

void tostderr(void *, const char *text) { std::fputs(text, stderr); }

// Two copies of a pattern side by side, the second renumbered after the first.
Pattern twice(const Pattern &p) {
  Pattern q(2 * p.n);
  for (int32_t i = 0; i < p.n; ++i)
    for (int32_t j : p.adj[i]) {
      q.edge(i, j);
      q.edge(p.n + i, p.n + j);
    }
  return q;
}

class Graphpar : public testing::Test {
 protected:
  void SetUp() override {
    sys_ = sysenv_create(1, 0, -1, 8, nullptr, nullptr, nullptr, nullptr, nullptr);
    sysenv_setmsgcallback(sys_, 0, nullptr, tostderr);
    graphpar_defaultparam(&param_);
    graphpar_initstats(sys_, &stats_);
  }
  void TearDown() override { sysenv_destroy(&sys_); }
  graph *build(const Pattern &p) {
    std::vector<int32_t> cap(p.n);
    for (int32_t i = 0; i < p.n; ++i) cap[i] = static_cast<int32_t>(p.adj[i].size());
    graph *g = graph_create(sys_, nullptr, p.n, cap.data());
    for (int32_t i = 0; i < p.n; ++i)
      for (int32_t j : p.adj[i]) graph_addedge(g, i, j, 1);
    return g;
  }
  // Bisection of p on a pool of the given size; checks the split is valid.
  std::vector<int32_t> bisect(const Pattern &p, int32_t threads, int32_t *pw) {
    cottont *pool = cotton_create(sys_, threads);
    graph *g = build(p);
    std::vector<int32_t> labels(p.n, -1);
    EXPECT_EQ(graphpar_bisect(pool, g, &stats_, &param_, labels.data(), pw, 1), 0);
    int32_t w[3] = {0, 0, 0};
    for (int32_t v = 0; v < p.n; ++v) {
      EXPECT_TRUE(labels[v] >= 0 && labels[v] <= 2) << v;
      if (labels[v] < 0 || labels[v] > 2) break;
      ++w[labels[v]];
      for (int32_t u : p.adj[v]) EXPECT_FALSE(labels[v] + labels[u] == 1) << v << "-" << u;
    }
    EXPECT_EQ(std::vector<int32_t>(w, w + 3), std::vector<int32_t>(pw, pw + 3));
    graph_free(&g);
    cotton_destroy(&pool);
    return labels;
  }
  int64_t factornnz(const Pattern &p, const std::vector<int32_t> &perm) {
    const auto l = p.lists(true);
    std::vector<int32_t> newpos(p.n), work(7 * static_cast<size_t>(p.n) + 1);
    for (int32_t k = 0; k < p.n; ++k) newpos[perm[k]] = k;
    int64_t nnzl = -1;
    workcount flops;
    EXPECT_EQ(symord_factorcounts(sys_, p.n, l.cnt.data(), l.ptr.data(), l.idx.data(),
                                  newpos.data(), nullptr, &nnzl, &flops, 0,
                                  static_cast<int64_t>(work.size()), work.data()),
              0);
    return nnzl;
  }
  std::vector<int32_t> order(const Pattern &p, int32_t threads, int32_t *status = nullptr) {
    cottont *pool = cotton_create(sys_, threads);
    graph *g = build(p);
    std::vector<int32_t> out(p.n, -1);
    const int32_t st = graphpar_order(pool, g, &stats_, &param_, 0, out.data());
    if (status)
      *status = st;
    else
      EXPECT_EQ(st, 0);
    graph_free(&g);
    cotton_destroy(&pool);
    return out;
  }
  sysenv *sys_ = nullptr;
  graphpar_param param_;
  graphpar_stats stats_;
};

// Connected and disconnected grids, below and above the multi-start size: no
// edge joins the parts, and the split is the same on 1 and 8 threads (2 and 8
// for two starts, which the pool size caps).
TEST_F(Graphpar, BisectionSplitsGridsTheSameAtAnyThreadCount) {
  param_.multithreaded = 1;
  const Pattern small = ordertest::grid2d(40), large = ordertest::grid2d(110);
  const Pattern cases[] = {small, twice(small), large, twice(ordertest::grid3d(18))};
  for (const Pattern &p : cases) {
    for (int32_t seeds : {1, 2}) {
      param_.num_init_seeds = seeds;
      int32_t pa[3], pb[3];
      const auto a = bisect(p, seeds == 1 ? 1 : 2, pa);
      const auto b = bisect(p, 8, pb);
      EXPECT_EQ(a, b) << "n " << p.n << " seeds " << seeds;
      EXPECT_GT(pa[0], 0);
      EXPECT_GT(pa[1], 0);
      EXPECT_LT(pa[2], p.n / 10);
      if (p.n < 10000) break;
    }
  }
}

TEST_F(Graphpar, BisectionEdgeCases) {
  int32_t pw[3];
  Pattern complete(6);
  for (int32_t i = 0; i < 6; ++i)
    for (int32_t j = 0; j < i; ++j) complete.edge(i, j);
  EXPECT_EQ(bisect(complete, 1, pw), std::vector<int32_t>(6, 2));
  EXPECT_EQ(bisect(Pattern(1), 1, pw), std::vector<int32_t>{2});
  // No graph growing: the separator is everything before the refinement.
  param_.ggp_numsteps = 0;
  bisect(ordertest::grid2d(8), 1, pw);
  // Trials per start below 1 run one trial.
  graphpar_defaultparam(&param_);
  param_.ml_randsteps = 0;
  param_.num_init_seeds = 1;
  bisect(ordertest::grid2d(101), 1, pw);
  EXPECT_GT(pw[0] * pw[1], 0);
}

// Nested-dissection labels of a 100 x 100 grid as classes of the priority
// ordering: classes in order, and its count is the factor of the order.
TEST_F(Graphpar, LabelsDriveThePriorityOrdering) {
  const Pattern p = ordertest::grid2d(100);
  param_.call_camd = 0;
  param_.multithreaded = 1;
  const auto labels = order(p, 8);
  EXPECT_EQ(order(p, 1), labels);
  EXPECT_EQ(stats_.numnodes, p.n);
  EXPECT_GT(*std::max_element(labels.begin(), labels.end()), 2);
  std::vector<int32_t> cnt(p.n);
  int64_t total = 0;
  for (int32_t i = 0; i < p.n; ++i) total += cnt[i] = static_cast<int32_t>(p.adj[i].size());
  symord *o = symord_create(sys_, nullptr, p.n, 2 * total);
  symord_loadcounts(o, p.n, cnt.data());
  for (int32_t i = 0; i < p.n; ++i)
    for (int32_t j : p.adj[i])
      if (j < i) symord_addedge(o, i, j);
  std::vector<int32_t> perm(p.n), work(minlocf_worksize(o));
  int64_t nnz = 0;
  workcount flops;
  minlocf_priority(o, labels.data(), perm.data(), &nnz, &flops, 0,
                   static_cast<int64_t>(work.size()), work.data());
  symord_free(&o);
  ASSERT_TRUE(ordertest::ispermutation(perm, 0, p.n));
  for (int32_t k = 1; k < p.n; ++k) ASSERT_LE(labels[perm[k - 1]], labels[perm[k]]);
  EXPECT_EQ(nnz, factornnz(p, perm));
  // The driver's own permutation: nested dissection's fill on a grid.
  param_.call_camd = 1;
  const auto own = order(p, 4);
  ASSERT_TRUE(ordertest::ispermutation(own, 0, p.n));
  EXPECT_LT(factornnz(p, own), 300000);
}

TEST_F(Graphpar, DissectionLabelsOfSmallComponents) {
  param_.call_camd = 0;
  // Isolated nodes: one label each, in node order.
  EXPECT_EQ(order(Pattern(4), 1), (std::vector<int32_t>{0, 1, 2, 3}));
  // A grid of 16 x 16 (above the 200-node limit), an edge whose second end is
  // heavier, and a path of three.
  const Pattern grid = ordertest::grid2d(16);
  Pattern p(grid.n + 5);
  for (int32_t i = 0; i < grid.n; ++i)
    for (int32_t j : grid.adj[i]) p.edge(i, j);
  const int32_t e = grid.n, a = grid.n + 2;
  p.edge(e, e + 1);
  p.edge(a, a + 1);
  p.edge(a + 1, a + 2);
  std::vector<int32_t> cap(p.n);
  for (int32_t i = 0; i < p.n; ++i) cap[i] = static_cast<int32_t>(p.adj[i].size());
  std::vector<int32_t> wgt(p.n, 1);
  wgt[e + 1] = 3;
  graph *g = graph_createw(sys_, nullptr, p.n, cap.data(), wgt.data());
  for (int32_t i = 0; i < p.n; ++i)
    for (int32_t j : p.adj[i]) graph_addedge(g, i, j, 1);
  std::vector<int32_t> out(p.n);
  ASSERT_EQ(graphpar_order(nullptr, g, &stats_, &param_, 0, out.data()), 0);
  graph_free(&g);
  const int32_t L = *std::max_element(out.begin(), out.begin() + grid.n) + 1;
  EXPECT_EQ(out[e + 1], L);
  EXPECT_EQ(out[e], L + 1);
  EXPECT_EQ(out[a], L + 2);
  EXPECT_EQ(out[a + 2], L + 3);
  EXPECT_EQ(out[a + 1], L + 4);  // the middle comes last
  EXPECT_EQ(stats_.topsep[2], -1);
  EXPECT_EQ(stats_.numcomp, 3);
  EXPECT_EQ(stats_.maxcomp, grid.n);
  // A complete graph above the limit is all separator: one class.
  Pattern complete(210);
  for (int32_t i = 0; i < complete.n; ++i)
    for (int32_t j = 0; j < i; ++j) complete.edge(i, j);
  EXPECT_EQ(order(complete, 1), std::vector<int32_t>(complete.n, 0));
}

int32_t stopnow(void *handle, int32_t) { return ++*static_cast<int32_t *>(handle) >= 1; }

TEST_F(Graphpar, CallbackStopsTheOrdering) {
  int32_t calls = 0;
  stats_.callback = stopnow;
  stats_.cbhandle = &calls;
  param_.call_camd = 0;
  int32_t st = 0;
  EXPECT_EQ(order(ordertest::grid2d(5), 1, &st), std::vector<int32_t>(25, 0));
  EXPECT_EQ(st, 1);
  EXPECT_EQ(calls, 1);
  // An empty graph returns at once, without the callback.
  EXPECT_TRUE(order(Pattern(0), 1, &st).empty());
  EXPECT_EQ(st, 0);
  EXPECT_EQ(calls, 1);
}

}  // namespace graphpar_test
