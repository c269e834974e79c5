/*
 * Exercises the graph library on a small fixed weighted graph and on seeded random ones. Fixed
 * cases compare degrees, neighbour lists, capacities and weights with values worked out by hand,
 * so they also pin the order of entries inside a list. Random cases build the same problem a
 * second time in plain form (a dense factor pattern, a depth-first matching, an enumeration of
 * cuts) and require equal answers. Tests that use the shared fixture get a new environment each,
 * and release their graphs before it is destroyed.
 */
#include "order/graph.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "cpub/sysenv.h"

namespace graph_test {

// Matches the message callback's shape; the first argument is the user pointer, registered as null
// below and ignored here.
void tostderr(void *, const char *text) { std::fputs(text, stderr); }

// Fixture that owns the environment the graphs are created in, and supplies the sample graph and a
// reader for neighbour lists.
class Graph : public testing::Test {
 protected:
  void SetUp() override {
    sys_ = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    // CaptureStderr and EXPECT_DEATH look only at stderr, so the library's messages have to be
    // sent there for their text to be matched.
    sysenv_setmsgcallback(sys_, 0, nullptr, tostderr);
  }
  void TearDown() override { sysenv_destroy(&sys_); }
  // 0-1-2-3 path plus 4-5 and the isolated 6; weights 1 + node.
  graph *sample() {
    // Room per node, not degree: node 0 gets two slots but uses one. The lists therefore start at
    // 0, 2, 4, 6, 7, 8 and 9, and the total is 9 while 8 entries are stored. Several expected
    // values below depend on this one spare slot.
    const int32_t cap[] = {2, 2, 2, 1, 1, 1, 0};
    const int32_t wgt[] = {1, 2, 3, 4, 5, 6, 7};
    graph *g = graph_createw(sys_, this, 7, cap, wgt);
    for (auto [u, v, w] : {std::tuple{0, 1, 5}, {1, 2, 6}, {2, 3, 7}, {4, 5, 8}}) {
      // An undirected edge is stored as two entries, one in each end's list, so both calls are
      // needed. The order of the calls fixes the order within a list: node 1 gets 0 before 2.
      graph_addedge(g, u, v, w);
      graph_addedge(g, v, u, w);
    }
    return g;
  }
  // Returns the neighbours of v in stored order, unsorted, so comparisons with it also check the
  // order. The buffer has one element more than the node count and is cut to the count that
  // graph_getadj reports.
  std::vector<int32_t> adj(const graph *g, int32_t v) {
    std::vector<int32_t> out(g->numnodes + 1);
    int32_t c = -1;
    graph_getadj(g, v, &c, out.data());
    out.resize(c);
    return out;
  }
  sysenv *sys_ = nullptr;
};

TEST_F(Graph, CreateAddAndRead) {
  graph *g = sample();
  EXPECT_EQ(graph_getnumnodes(g), 7);
  EXPECT_EQ(g->capacity, 9);
  EXPECT_EQ(g->adjsize, 8);
  std::vector<int32_t> deg(7);
  graph_getdegrees(g, deg.data());
  EXPECT_EQ(deg, (std::vector<int32_t>{1, 2, 2, 1, 1, 1, 0}));
  EXPECT_EQ(adj(g, 1), (std::vector<int32_t>{0, 2}));
  graph *h = graph_createlike(g);
  EXPECT_EQ(h->owner, this);
  EXPECT_EQ(h->adjsize, 0);
  // Nodes 0 to 2 have two slots each, so node 3 starts at 6; the copy takes over the layout
  // without the entries.
  EXPECT_EQ(h->adjstart[3], 6);
  // Node weights are not taken over: node 6 weighs 7 in the sample and 1 here.
  EXPECT_EQ(h->nodewgt[6], 1);
  graph_free(&h);
  graph_free(&g);
  EXPECT_EQ(g, nullptr);
  // The first call has set g to null, and freeing a null graph again must be harmless.
  graph_free(&g);
  graph *empty = graph_create(sys_, nullptr, 0, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(graph_getnumnodes(empty), 0);
  graph_free(&empty);
}

TEST_F(Graph, SubGraphs) {
  graph *g = sample();
  // Extract 2, 1, 3 (new 0, 1, 2); node 0 has a position above m: absent.
  std::vector<int32_t> pos = {9, 2, 1, 3, 0, 0, 0};
  // Positions in pos count from 1: node 2 has position 1 and becomes new node 0. Both tables must
  // agree, since nodes gives the order and pos translates the neighbours.
  const int32_t nodes[] = {2, 1, 3};
  const int32_t cap[] = {5, 5, 5, 5, 5, 5, 5};
  // Five slots per node are asked for here, but the extraction lays the lists out anew, which is
  // why new node 1 starts at 2 and not at 5.
  graph *dst = graph_create(sys_, nullptr, 7, cap);
  graph_extract(g, 3, nodes, pos.data(), dst);
  EXPECT_EQ(dst->numnodes, 3);
  EXPECT_EQ(dst->adjsize, 4);
  EXPECT_EQ(adj(dst, 0), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(dst->adjstart[1], 2);  // laid out in the order of nodes[]
  // Old node 1 has neighbours 0 and 2; 0 is absent, so just 2 remains, as new node 0.
  EXPECT_EQ(adj(dst, 1), (std::vector<int32_t>{0}));
  EXPECT_EQ(dst->edgewgt[dst->adjstart[0] + 1], 7);
  EXPECT_EQ(std::vector<int32_t>(dst->nodewgt, dst->nodewgt + 3), std::vector<int32_t>(3, 1));
  EXPECT_EQ(dst->nodecap[0], 2);
  graph_free(&dst);

  std::vector<int32_t> work(7 + 3);
  const int32_t sel[] = {3, 2, 6};
  graph *h = graph_induced(g, 3, sel, work.data());
  // Capacity is the degree inside the subgraph plus one. Node 2 has two neighbours in the sample
  // but only 3 is selected, giving 1 + 1 = 2; the isolated 6 gets 0 + 1 = 1.
  EXPECT_EQ(std::vector<int32_t>(h->nodecap, h->nodecap + 3), (std::vector<int32_t>{2, 2, 1}));
  EXPECT_EQ(adj(h, 0), (std::vector<int32_t>{1}));
  EXPECT_EQ(h->edgewgt[h->adjstart[1]], 7);
  EXPECT_EQ(std::vector<int32_t>(h->nodewgt, h->nodewgt + 3), (std::vector<int32_t>{4, 3, 7}));
  graph_free(&h);
  // Nodes 4 and 5 have no neighbours but each other, so the selection is closed and no entry has
  // to be dropped.
  const int32_t closed[] = {5, 4};
  h = graph_inducedclosed(g, 2, closed, work.data());
  EXPECT_EQ(adj(h, 0), (std::vector<int32_t>{1}));
  EXPECT_EQ(h->nodecap[1], 2);
  EXPECT_EQ(h->nodewgt[0], 6);
  graph_free(&h);
  graph_free(&g);
}

TEST_F(Graph, ComponentsAndSearch) {
  graph *g = sample();
  std::vector<int32_t> comp(7), stack(7), order(7, -1), mark(7);
  EXPECT_EQ(graph_components(g, comp.data(), stack.data()), 3);
  EXPECT_EQ(comp, (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 2}));
  const std::vector<int32_t> label = {0, 0, 9, 0, 0, 0, 0};
  // Leaving out node 2, which carries label 9, cuts the path into {0, 1} and {3}. With {4, 5} and
  // {6} that makes four components, and the excluded node gets -1.
  EXPECT_EQ(graph_componentsexcl(g, comp.data(), label.data(), 9, stack.data()), 4);
  EXPECT_EQ(comp, (std::vector<int32_t>{0, 0, -1, 1, 2, 2, 3}));
  // Starting at 2, the search reaches the four path nodes by distance. The tail of order keeps its
  // initial -1, so nothing is written past the returned count.
  EXPECT_EQ(graph_bfs(g, order.data(), 2, mark.data()), 4);
  EXPECT_EQ(order, (std::vector<int32_t>{2, 1, 3, 0, -1, -1, -1}));
  graph_free(&g);
}

TEST_F(Graph, FromEdgesSortsAndDropsRepeats) {
  // The pair 3-0 is given twice and once more as 0-3. Three distinct edges remain, hence 6 stored
  // entries.
  const int32_t from[] = {3, 0, 2, 3, 0}, to[] = {0, 2, 1, 0, 3};
  graph *g = graph_fromedges(sys_, nullptr, 4, 5, from, to, 1);
  EXPECT_TRUE(graph_issorted(g));
  EXPECT_EQ(adj(g, 0), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(adj(g, 3), (std::vector<int32_t>{0}));
  EXPECT_EQ(g->adjsize, 6);
  graph_free(&g);
  // The transpose keeps the first weight of a repeated entry.
  const int32_t cap[] = {3, 0};
  graph *h = graph_create(sys_, nullptr, 2, cap);
  graph_addedge(h, 0, 1, 4);
  graph_addedge(h, 0, 1, 9);
  graph *t = graph_transpose(h);
  EXPECT_EQ(t->degree[1], 1);
  EXPECT_EQ(t->edgewgt[t->adjstart[1]], 4);
  EXPECT_EQ(t->nodecap[0], 0);
  graph_free(&t);
  graph_free(&h);
}

// Returns the unpacked content of a gzip file, or an empty string when it cannot be opened.
// Reading stops at the first count that is zero or negative, so an error also ends the loop.
std::string gunzip(const std::string &path) {
  gzFile f = gzopen(path.c_str(), "rb");
  std::string s;
  char buf[256];
  int k;
  while (f && (k = gzread(f, buf, sizeof buf)) > 0) s.append(buf, k);
  if (f) gzclose(f);
  return s;
}

TEST_F(Graph, WritesTheGraphFile) {
  graph *g = sample();
  // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/graphXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string full = std::string(dir) + "/full.gz", half = std::string(dir) + "/half.gz";
  EXPECT_EQ(graph_write(full.c_str(), g, 1), 0);
  EXPECT_EQ(graph_write(half.c_str(), g, 0), 0);
  // The half form writes an edge once, from its higher end, so the count is 4 and not 8. The node
  // weights follow, one per line.
  EXPECT_EQ(gunzip(half), "7\n4\n1 0 5\n2 1 6\n3 2 7\n5 4 8\n1\n2\n3\n4\n5\n6\n7\n");
  const std::string f = gunzip(full);
  EXPECT_EQ(f.substr(0, 16), "7\n8\n0 1 5\n1 0 5\n");
  // A path that cannot be opened is reported.
  testing::internal::CaptureStderr();
  EXPECT_NE(graph_write((std::string(dir) + "/no/such/dir.gz").c_str(), g, 1), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR OPENING FILE"), std::string::npos);
  // rmdir removes only an empty directory, so both files have to go first.
  std::remove(full.c_str());
  std::remove(half.c_str());
  rmdir(dir);
  graph_free(&g);
}

TEST_F(Graph, CheckNamesTheBadEntry) {
  graph *g = sample();
  graph_check("here", 1, g);
  // Node 2's list starts at 4, so this overwrites slot 5, the index the expected message names.
  g->adj[g->adjstart[2] + 1] = 2;  // node 2 lists itself
  EXPECT_DEATH(graph_check("here", 1, g), "numnodes: 7 adj\\[5\\]=2: 2");
  // The death test runs the check in a child process and the damage stays in this one. It is
  // undone so that the next check fails for the degree alone.
  g->adj[g->adjstart[2] + 1] = 3;
  g->degree[6] = 8;
  EXPECT_DEATH(graph_check("here", 1, g), "numnodes: 7 adjsize: 8");
  g->degree[6] = 0;
  graph_free(&g);
}

// A random symmetric pattern without self-loops, lists sorted.
graph *randompattern(sysenv *sys, int32_t n, double density, uint32_t seed,
                     std::vector<std::vector<bool>> *dense) {
  // The fixed seed makes a case reproducible. Pairs are drawn from the lower triangle only, so
  // none repeats; dense receives both halves, and the caller frees the returned graph.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  dense->assign(n, std::vector<bool>(n, false));
  std::vector<int32_t> from, to;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < i; ++j)
      if (u(rng) < density) {
        (*dense)[i][j] = (*dense)[j][i] = true;
        from.push_back(i);
        to.push_back(j);
      }
  return graph_fromedges(sys, nullptr, n, static_cast<int64_t>(from.size()), from.data(), to.data(),
                         1);
}

// The elimination tree, column patterns and counts, subtrees, sizes and
// heights against the pattern of a dense symbolic Cholesky factorization.
TEST_F(Graph, SymbolicToolsMatchTheDenseFactorPattern) {
  const struct {
    int32_t n;
    double density;
    uint32_t seed;
  } cases[] = {{1, 0.0, 1}, {6, 0.0, 2}, {12, 0.15, 3}, {30, 0.08, 4}, {40, 0.3, 5}, {25, 0.04, 6}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.seed);
    std::vector<std::vector<bool>> l;
    graph *g = randompattern(sys_, c.n, c.density, c.seed, &l);
    ASSERT_NE(g, nullptr);
    const int32_t n = c.n;
    // Eliminating k joins its later neighbours pairwise: if 0 touches 2 and 5, then 2 and 5 become
    // adjacent. Columns must go in increasing order, because fill made by one counts for the later
    // ones.
    for (int32_t k = 0; k < n; ++k)  // fill of eliminating k
      for (int32_t i = k + 1; i < n; ++i)
        if (l[i][k])
          for (int32_t j = k + 1; j < n; ++j)
            if (l[j][k]) l[i][j] = l[j][i] = true;
    // The work arrays are not cleared between calls, so each routine has to cope with what the
    // previous one left in mark.
    std::vector<int32_t> parent(n), anc(n), mark(n), flag(n), list(n), count(n), size(n), height(n);
    graph_etree(g, parent.data(), anc.data());
    graph_colcounts(g, parent.data(), mark.data(), count.data());
    graph_etreesizes(g, parent.data(), size.data());
    const int32_t top = graph_etreeheight(n, parent.data(), height.data());
    for (int32_t k = 0; k < n; ++k) {
      std::vector<int32_t> col;
      for (int32_t i = k + 1; i < n; ++i)
        if (l[i][k]) col.push_back(i);
      // The parent of a column is its first row below the diagonal, or -1 if there is none. Counts
      // leave the diagonal out.
      EXPECT_EQ(parent[k], col.empty() ? -1 : col[0]) << k;
      EXPECT_EQ(count[k], static_cast<int32_t>(col.size())) << k;
      int32_t found = -1;
      graph_colstruct(g, k, parent.data(), mark.data(), flag.data(), list.data(), &found);
      std::vector<int32_t> got(list.begin(), list.begin() + found);
      // Only the set of rows is compared here, as the order in which the routine lists them is not
      // part of the check.
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, col) << k;
      // Subtree of k by its definition: the nodes whose parent chain reaches k.
      std::vector<int32_t> below = {k};
      // Parents have larger indices than their children, so only nodes below k can belong to the
      // subtree, and a chain that passes k can never come back. Nodes are collected downwards from
      // k and compared unsorted, so the routine must list them in that order.
      for (int32_t i = k - 1; i >= 0; --i) {
        int32_t j = i;
        while (j >= 0 && j < k) j = parent[j];
        if (j == k) below.push_back(i);
      }
      const int32_t m = graph_etreesubtree(nullptr, k, parent.data(), mark.data(), list.data());
      EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + m), below) << k;
      EXPECT_EQ(size[k], static_cast<int32_t>(below.size())) << k;
      // Heights count nodes, not edges: a leaf has height 1.
      int32_t h = 0;  // longest chain from a node of the subtree up to k
      for (int32_t v : below) {
        int32_t d = 1;
        for (int32_t j = v; j != k; j = parent[j]) ++d;
        h = std::max(h, d);
      }
      EXPECT_EQ(height[k], h) << k;
    }
    // The last node cannot have a parent, so it is a root, and the returned height is the one of
    // its tree.
    EXPECT_EQ(top, height[n - 1]);
    graph_free(&g);
  }
}

TEST_F(Graph, MatchingsAndFlows) {
  // Greedy: the degree-one nodes first, then first free neighbours.
  graph *g = sample();
  std::vector<int32_t> mate(7);
  graph_greedymatch(g, mate.data());
  EXPECT_EQ(mate, (std::vector<int32_t>{1, 0, 3, 2, 5, 4, -1}));
  graph_free(&g);

  // Augmenting paths on random bipartite graphs reach the size of a maximum
  // matching found by plain depth-first search.
  std::mt19937 rng(7);
  for (int trial = 0; trial < 20; ++trial) {
    // Nodes 0 to m-1 form the left side and m to n-1 the right side; edges run only between the
    // two.
    const int32_t m = 3 + trial % 6, r = 2 + trial % 5, n = m + r;
    std::vector<int32_t> from, to;
    std::vector<std::vector<int32_t>> nb(m);
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = 0; j < r; ++j)
        if (rng() % 3 == 0) {
          from.push_back(i);
          to.push_back(m + j);
          nb[i].push_back(m + j);
        }
    graph *b = graph_fromedges(sys_, nullptr, n, static_cast<int64_t>(from.size()), from.data(),
                               to.data(), 1);
    std::vector<int32_t> mt(n, -1), work(3 * n);
    graph_augmentmatch(b, m, mt.data(), nullptr, work.data());
    std::vector<int32_t> right(n, -1);
    // Tries to match left node i, moving the current partner of a taken right node elsewhere if
    // needed. Marking x in used before the recursion keeps a search from looping. The function is
    // held in a std::function captured by reference so that it can call itself.
    std::function<bool(int32_t, std::vector<bool> &)> kuhn = [&](int32_t i,
                                                                 std::vector<bool> &used) {
      for (int32_t x : nb[i]) {
        if (used[x]) continue;
        used[x] = true;
        if (right[x] < 0 || kuhn(right[x], used)) {
          right[x] = i;
          return true;
        }
      }
      return false;
    };
    int32_t best = 0, got = 0;
    for (int32_t i = 0; i < m; ++i) {
      std::vector<bool> used(n, false);
      best += kuhn(i, used);
    }
    for (int32_t i = 0; i < m; ++i)
      if (mt[i] >= 0) {
        ++got;
        // Mates must point at each other. Sizes alone are compared afterwards, since a graph can
        // have several maximum matchings.
        EXPECT_EQ(mt[mt[i]], i);
      }
    EXPECT_EQ(got, best) << trial;
    graph_free(&b);
  }

  // Left 0 and 1 both see only right 2: 0 takes it, and the search from the
  // free 1 marks 2 with its mate.
  const int32_t f[] = {0, 1}, t[] = {2, 2};
  graph *b = graph_fromedges(sys_, nullptr, 3, 2, f, t, 1);
  // The 9s in out show that every element is written, also those of nodes the search does not
  // mark.
  std::vector<int32_t> mt(3, -1), out(3, 9), work(9);
  graph_augmentmatch(b, 2, mt.data(), out.data(), work.data());
  EXPECT_EQ(mt, (std::vector<int32_t>{2, -1, 0}));
  EXPECT_EQ(out, (std::vector<int32_t>{-1, -1, 0}));
  graph_free(&b);

  // Flows: augmenting until nothing moves gives the minimum cut, found by
  // trying every side of s, on small random weighted graphs.
  for (int trial = 0; trial < 12; ++trial) {
    const int32_t n = 4 + trial % 5;
    std::vector<std::vector<int32_t>> w(n, std::vector<int32_t>(n, 0));
    std::vector<int32_t> cap(n, 0);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < i; ++j)
        if (rng() % 2) {
          w[i][j] = w[j][i] = 1 + static_cast<int32_t>(rng() % 9);
          ++cap[i];
          ++cap[j];
        }
    graph *h = graph_create(sys_, nullptr, n, cap.data());
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j)
        if (w[i][j]) graph_addedge(h, i, j, w[i][j]);
    // The flow array starts at zero and is carried from one call to the next, so each augmentation
    // builds on the earlier ones; clearing it inside the loop would find the same path forever.
    std::vector<int32_t> flow(h->capacity + 1, 0), mark(n), q(n);
    std::vector<int64_t> step(n);
    int64_t total = 0;
    for (;;) {
      const int32_t pushed =
          graph_augmentpath(h, 0, n - 1, flow.data(), mark.data(), q.data(), step.data());
      if (pushed == 0) break;
      total += pushed;
    }
    int64_t cut = INT64_MAX;
    // Node 0 is always on the source side and n-1 never, so the n-2 others give the masks. Bit v-1
    // stands for node v: with n = 4, side = 2 puts nodes 0 and 2 together against 1 and 3. By the
    // max-flow min-cut theorem the smallest cut equals the total flow.
    for (uint32_t side = 0; side < (1u << (n - 2)); ++side) {
      auto in = [&](int32_t v) { return v == 0 || (v < n - 1 && ((side >> (v - 1)) & 1)); };
      int64_t c = 0;
      for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
          if (in(i) && !in(j)) c += w[i][j];
      cut = std::min(cut, c);
    }
    EXPECT_EQ(total, cut) << trial;
    graph_free(&h);
  }
}

TEST_F(Graph, ResetRenumberAndRelabel) {
  graph *g = sample();
  // Renumbered copy with two spare slots per node.
  const int32_t perm[] = {6, 5, 4, 3, 2, 1, 0};
  graph *c = graph_copyslack(g, perm, 2);
  ASSERT_NE(c, nullptr);
  // The slack is added to the old capacity, not to the degree: old node 0, now 6, has degree 1 but
  // two slots, hence 2 + 2 = 4.
  EXPECT_EQ(std::vector<int32_t>(c->nodecap, c->nodecap + 7),
            (std::vector<int32_t>{2, 3, 3, 3, 4, 4, 4}));
  EXPECT_EQ(adj(c, 4), (std::vector<int32_t>{5, 3}));  // old 2: 1, 3
  EXPECT_EQ(c->nodewgt[0], 7);
  EXPECT_EQ(c->edgewgt[c->adjstart[4] + 1], 7);
  // Transpose visiting the sources in reverse: lists come out decreasing.
  graph *t = graph_transposeperm(g, perm, nullptr);
  ASSERT_NE(t, nullptr);
  // Only the visiting order changes, the nodes keep their numbers: source 2 is reached before
  // source 0, so it comes first in node 1's list.
  EXPECT_EQ(adj(t, 1), (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(t->nodecap[1], 2);
  EXPECT_EQ(t->nodewgt[3], 4);
  graph_free(&t);
  const int32_t mine[] = {3, 3, 3, 3, 3, 3, 3};
  t = graph_transposeperm(g, nullptr, mine);
  // Given capacities replace the computed ones: seven nodes with 3 slots make 21.
  EXPECT_EQ(t->capacity, 21);
  EXPECT_EQ(adj(t, 2), (std::vector<int32_t>{1, 3}));
  graph_free(&t);
  // The nodes labelled 1: 1, 2 and 5 (new 0, 1, 2).
  const int32_t label[] = {0, 1, 1, 0, 0, 1, 0};
  std::vector<int32_t> work(14);
  graph *s = graph_sublabel(g, label, 1, 1, work.data());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->numnodes, 3);
  // As with graph_induced, one slot more than the inner degree: nodes 1 and 2 keep their shared
  // edge, while 5 loses its neighbour 4.
  EXPECT_EQ(std::vector<int32_t>(s->nodecap, s->nodecap + 3), (std::vector<int32_t>{2, 2, 1}));
  EXPECT_EQ(adj(s, 0), (std::vector<int32_t>{1}));
  EXPECT_EQ(s->nodewgt[2], 6);
  graph_free(&s);
  s = graph_sublabel(g, label, 1, 0, work.data());
  EXPECT_EQ(s->numnodes, 4);
  EXPECT_EQ(s->adjsize, 0);  // 0, 3, 4, 6: no edge between them
  graph_free(&s);
  // Reuse c's arrays for three nodes.
  const int32_t small[] = {1, 0, 4};
  // The new layout must fit the old arrays: 3 nodes and 1 + 0 + 4 = 5 slots, against 7 nodes and
  // 23 slots in c.
  graph_reset(c, 3, small);
  EXPECT_EQ(c->numnodes, 3);
  EXPECT_EQ(c->adjsize, 0);
  EXPECT_EQ(c->adjstart[2], 1);
  EXPECT_EQ(c->capacity, 5);
  // Weights are reset as well; this element held 7 before.
  EXPECT_EQ(c->nodewgt[0], 1);
  graph_addedge(c, 2, 0, 1);
  EXPECT_EQ(adj(c, 2), (std::vector<int32_t>{0}));
  graph_free(&c);
  graph_free(&g);
  // The expected values are 10 + 5 * 3 and 10 + 2 * 3.
  EXPECT_EQ(graph_offset5(10, 3), 25);
  EXPECT_EQ(graph_offset2(10, 3), 16);
}

}  // namespace graph_test
