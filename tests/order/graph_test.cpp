#include "order/graph.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "cpub/sysenv.h"

namespace graph_test {

void tostderr(void *, const char *text) { std::fputs(text, stderr); }

class Graph : public testing::Test {
 protected:
  void SetUp() override {
    sys_ = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    sysenv_setmsgcallback(sys_, 0, nullptr, tostderr);
  }
  void TearDown() override { sysenv_destroy(&sys_); }
  // 0-1-2-3 path plus 4-5 and the isolated 6; weights 1 + node.
  graph *sample() {
    const int32_t cap[] = {2, 2, 2, 1, 1, 1, 0};
    const int32_t wgt[] = {1, 2, 3, 4, 5, 6, 7};
    graph *g = graph_createw(sys_, this, 7, cap, wgt);
    for (auto [u, v, w] : {std::tuple{0, 1, 5}, {1, 2, 6}, {2, 3, 7}, {4, 5, 8}}) {
      graph_addedge(g, u, v, w);
      graph_addedge(g, v, u, w);
    }
    return g;
  }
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
  EXPECT_EQ(h->adjstart[3], 6);
  EXPECT_EQ(h->nodewgt[6], 1);
  graph_free(&h);
  graph_free(&g);
  EXPECT_EQ(g, nullptr);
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
  const int32_t nodes[] = {2, 1, 3};
  const int32_t cap[] = {5, 5, 5, 5, 5, 5, 5};
  graph *dst = graph_create(sys_, nullptr, 7, cap);
  graph_extract(g, 3, nodes, pos.data(), dst);
  EXPECT_EQ(dst->numnodes, 3);
  EXPECT_EQ(dst->adjsize, 4);
  EXPECT_EQ(adj(dst, 0), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(dst->adjstart[1], 2);  // laid out in the order of nodes[]
  EXPECT_EQ(adj(dst, 1), (std::vector<int32_t>{0}));
  EXPECT_EQ(dst->edgewgt[dst->adjstart[0] + 1], 7);
  EXPECT_EQ(std::vector<int32_t>(dst->nodewgt, dst->nodewgt + 3), std::vector<int32_t>(3, 1));
  EXPECT_EQ(dst->nodecap[0], 2);
  graph_free(&dst);

  std::vector<int32_t> work(7 + 3);
  const int32_t sel[] = {3, 2, 6};
  graph *h = graph_induced(g, 3, sel, work.data());
  EXPECT_EQ(std::vector<int32_t>(h->nodecap, h->nodecap + 3), (std::vector<int32_t>{2, 2, 1}));
  EXPECT_EQ(adj(h, 0), (std::vector<int32_t>{1}));
  EXPECT_EQ(h->edgewgt[h->adjstart[1]], 7);
  EXPECT_EQ(std::vector<int32_t>(h->nodewgt, h->nodewgt + 3), (std::vector<int32_t>{4, 3, 7}));
  graph_free(&h);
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
  EXPECT_EQ(graph_componentsexcl(g, comp.data(), label.data(), 9, stack.data()), 4);
  EXPECT_EQ(comp, (std::vector<int32_t>{0, 0, -1, 1, 2, 2, 3}));
  EXPECT_EQ(graph_bfs(g, order.data(), 2, mark.data()), 4);
  EXPECT_EQ(order, (std::vector<int32_t>{2, 1, 3, 0, -1, -1, -1}));
  graph_free(&g);
}

TEST_F(Graph, FromEdgesSortsAndDropsRepeats) {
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
  char dir[] = "/tmp/graphXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string full = std::string(dir) + "/full.gz", half = std::string(dir) + "/half.gz";
  EXPECT_EQ(graph_write(full.c_str(), g, 1), 0);
  EXPECT_EQ(graph_write(half.c_str(), g, 0), 0);
  EXPECT_EQ(gunzip(half), "7\n4\n1 0 5\n2 1 6\n3 2 7\n5 4 8\n1\n2\n3\n4\n5\n6\n7\n");
  const std::string f = gunzip(full);
  EXPECT_EQ(f.substr(0, 16), "7\n8\n0 1 5\n1 0 5\n");
  // A path that cannot be opened is reported.
  testing::internal::CaptureStderr();
  EXPECT_NE(graph_write((std::string(dir) + "/no/such/dir.gz").c_str(), g, 1), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR OPENING FILE"), std::string::npos);
  std::remove(full.c_str());
  std::remove(half.c_str());
  rmdir(dir);
  graph_free(&g);
}

TEST_F(Graph, CheckNamesTheBadEntry) {
  graph *g = sample();
  graph_check("here", 1, g);
  g->adj[g->adjstart[2] + 1] = 2;  // node 2 lists itself
  EXPECT_DEATH(graph_check("here", 1, g), "numnodes: 7 adj\\[5\\]=2: 2");
  g->adj[g->adjstart[2] + 1] = 3;
  g->degree[6] = 8;
  EXPECT_DEATH(graph_check("here", 1, g), "numnodes: 7 adjsize: 8");
  g->degree[6] = 0;
  graph_free(&g);
}

}  // namespace graph_test
