// Nested dissection against METIS_NodeND: ordering time and the nonzeros of
// the Cholesky factor (counted by our symbolic tools for both orders) on 2-D
// 5-point and 3-D 7-point grids of 10^4 to 10^6 nodes. Ours runs on one thread
// and on all threads of the machine (METIS's ordering is serial). After the
// runs a table of ratios (ours / METIS) is printed.
//
// Usage: bench_nd [benchmark flags]; KOVRA_BENCH_THREADS=k sets "all threads",
// KOVRA_BENCH_MAXN=n skips grids above n nodes.
#include <benchmark/benchmark.h>
#include <metis.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "order/graph.h"
#include "order/graphpar.h"
#include "order/symord.h"

namespace {

// A grid as sorted adjacency lists without the diagonal.
struct Grid {
  // The name keys the results map and finds the grid again for the table, so no two grids may
  // share one.
  std::string name;
  int32_t n = 0;
  // The neighbours of node i are adj[xadj[i]] up to but not including adj[xadj[i + 1]], so xadj
  // holds n + 1 offsets. Each edge is stored at both of its ends.
  std::vector<int32_t> xadj, adj;
};

Grid grid(int32_t k, int32_t dims) {
  Grid g;
  // In 2-D a single layer makes both z tests below fail, which leaves the 5-point pattern.
  const int32_t kz = dims == 3 ? k : 1;
  g.n = k * k * kz;
  // The prefix keeps cases of equal size apart: side 1000 in 2-D and side 100 in 3-D both have
  // 1000000 nodes.
  g.name = (dims == 3 ? "grid3d " : "grid2d ") + std::to_string(g.n);
  g.xadj.push_back(0);
  for (int32_t z = 0; z < kz; ++z)
    for (int32_t y = 0; y < k; ++y)
      for (int32_t x = 0; x < k; ++x) {
        // Nodes are numbered x first, then y, then z, so pushing the neighbours in the order below
        // gives ascending lists without a sort. With k = 3 in 2-D, the middle node 4 gets 1, 3, 5,
        // 7 and the corner 0 gets 1, 3.
        const int32_t v = (z * k + y) * k + x;
        if (z > 0) g.adj.push_back(v - k * k);
        if (y > 0) g.adj.push_back(v - k);
        if (x > 0) g.adj.push_back(v - 1);
        if (x + 1 < k) g.adj.push_back(v + 1);
        if (y + 1 < k) g.adj.push_back(v + k);
        if (z + 1 < kz) g.adj.push_back(v + k * k);
        g.xadj.push_back(static_cast<int32_t>(g.adj.size()));
      }
  return g;
}

struct Env {
  sysenv *sys = sysenv_create(1, 0, -1, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  Env() {
    sysenv_setmsgcallback(sys, 0, nullptr,
                          [](void *, const char *text) { std::fputs(text, stderr); });
  }
} env;

// Both methods are counted here, so their fill is comparable. perm[k] is the node eliminated at
// step k and must be a permutation of 0..n-1, because its entries index newpos.
int64_t factornnz(const Grid &g, const std::vector<int32_t> &perm) {
  std::vector<int32_t> cnt(g.n), newpos(g.n), work(7 * static_cast<size_t>(g.n));
  std::vector<int64_t> ptr(g.n);
  for (int32_t i = 0; i < g.n; ++i) {
    ptr[i] = g.xadj[i];
    cnt[i] = g.xadj[i + 1] - g.xadj[i];
  }
  // Inverts the order: perm {2, 0, 1} gives newpos {1, 2, 0}.
  for (int32_t k = 0; k < g.n; ++k) newpos[perm[k]] = k;
  int64_t nnzl = 0;
  workcount flops;
  symord_factorcounts(env.sys, g.n, cnt.data(), ptr.data(), g.adj.data(), newpos.data(), nullptr,
                      &nnzl, &flops, 0, static_cast<int64_t>(work.size()), work.data());
  return nnzl + g.n;  // with the diagonal
}

struct Result {
  // Larger than any real run, so the first measured time replaces it in the min.
  double seconds = 1e300;
  int64_t nnzl = 0;
};
std::map<std::string, std::map<std::string, Result>> results;  // case -> method -> result
std::vector<std::string> caseorder;

// seeds 0: one start per thread (the default), else that many starts.
void runours(benchmark::State &state, const Grid *g, int32_t threads, int32_t seeds) {
  // The pool is made before the loop and destroyed after it, so its setup is not part of the
  // measured time.
  cottont *pool = cotton_create(env.sys, threads);
  graphpar_param param;
  graphpar_defaultparam(&param);
  param.multithreaded = threads > 1;
  param.num_init_seeds = seeds;
  std::vector<int32_t> cap(g->n), perm(g->n);
  for (int32_t i = 0; i < g->n; ++i) cap[i] = g->xadj[i + 1] - g->xadj[i];
  // One thread goes under "ours1" whatever seeds is. The reference stays valid while other cases
  // are added, since a std::map does not move its elements.
  Result &r = results[g->name][threads == 1 ? "ours1" : seeds == 1 ? "oursN1" : "oursN"];
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // The graph is built inside the timing, as METIS builds its own.
    graph *gr = graph_create(env.sys, nullptr, g->n, cap.data());
    for (int32_t i = 0; i < g->n; ++i)
      for (int32_t k = g->xadj[i]; k < g->xadj[i + 1]; ++k) graph_addedge(gr, i, g->adj[k], 1);
    graphpar_stats stats;
    graphpar_initstats(env.sys, &stats);
    if (graphpar_order(pool, gr, &stats, &param, 0, perm.data()) != 0)
      state.SkipWithError("ordering failed");
    graph_free(&gr);
    // Keeps the least time over the iterations for the table, whereas the benchmark library
    // reports its own average.
    r.seconds = std::min(
        r.seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  cotton_destroy(&pool);
  // Counts the order left by the last iteration, outside the timing.
  r.nnzl = factornnz(*g, perm);
  state.counters["nnzL"] = static_cast<double>(r.nnzl);
}

void runmetis(benchmark::State &state, const Grid *g) {
  // idx_t may be 32 or 64 bits wide depending on how METIS was built, so the lists are copied to
  // its type before the clock starts.
  std::vector<idx_t> xadj(g->xadj.begin(), g->xadj.end()), adj(g->adj.begin(), g->adj.end());
  std::vector<idx_t> perm(g->n), iperm(g->n);
  idx_t n = g->n;
  idx_t options[METIS_NOPTIONS];
  // The defaults include numbering from 0, which the grid lists use.
  METIS_SetDefaultOptions(options);
  Result &r = results[g->name]["metis"];
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (METIS_NodeND(&n, xadj.data(), adj.data(), nullptr, options, perm.data(), iperm.data()) !=
        METIS_OK)
      state.SkipWithError("METIS_NodeND failed");
    r.seconds = std::min(
        r.seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  // METIS's perm maps new positions to old nodes, the direction factornnz expects; iperm is the
  // inverse and is not needed.
  r.nnzl = factornnz(*g, std::vector<int32_t>(perm.begin(), perm.end()));
  state.counters["nnzL"] = static_cast<double>(r.nnzl);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  int32_t all = static_cast<int32_t>(std::thread::hardware_concurrency());
  if (const char *v = std::getenv("KOVRA_BENCH_THREADS")) all = std::atoi(v);
  int64_t maxn = 1000000;
  if (const char *v = std::getenv("KOVRA_BENCH_MAXN")) maxn = std::atoll(v);

  static std::vector<Grid> grids;
  // Squares of 10000, 99856 and 1000000 nodes; the cubes below have 10648, 97336 and 1000000.
  for (int32_t k : {100, 316, 1000}) grids.push_back(grid(k, 2));
  for (int32_t k : {22, 46, 100}) grids.push_back(grid(k, 3));
  // The benchmarks keep pointers to these elements, so grids must not grow once registration
  // starts.
  for (const Grid &g : grids) {
    if (g.n > maxn) continue;
    caseorder.push_back(g.name);
    const int iters = g.n >= 500000 ? 1 : 3;
    benchmark::RegisterBenchmark(("nd/ours1/" + g.name).c_str(), runours, &g, 1, 0)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iters);
    benchmark::RegisterBenchmark(("nd/ours" + std::to_string(all) + "/" + g.name).c_str(), runours,
                                 &g, all, 0)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iters);
    benchmark::RegisterBenchmark(("nd/ours" + std::to_string(all) + "-1start/" + g.name).c_str(),
                                 runours, &g, all, 1)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iters);
    benchmark::RegisterBenchmark(("nd/metis/" + g.name).c_str(), runmetis, &g)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iters);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // nnz x: ours on one thread / METIS (N: all threads, one start per thread;
  // N1: all threads, one start); t x: time ours / METIS.
  std::printf("\n%-15s %8s %12s %12s %6s %6s %6s %8s %8s %8s %8s %6s %6s %6s\n", "case", "n",
              "nnzL ours", "nnzL metis", "nnz x", "nnzN x", "nnzN1x", "t1 (s)", "tN (s)", "tN1 (s)",
              "metis", "t1 x", "tN x", "tN1 x");
  for (const std::string &name : caseorder) {
    auto &m = results[name];
    // A benchmark filter can leave methods out; a row needs all four for its ratios.
    if (!m.count("ours1") || !m.count("oursN") || !m.count("oursN1") || !m.count("metis")) continue;
    const Result &o1 = m["ours1"], &on = m["oursN"], &o11 = m["oursN1"], &me = m["metis"];
    int32_t n = 0;
    for (const Grid &g : grids)
      if (g.name == name) n = g.n;
    // Divisor of the three fill ratios: below 1 means our factor has fewer nonzeros than METIS's.
    const double mn = static_cast<double>(me.nnzl);
    std::printf("%-15s %8d %12ld %12ld %6.3f %6.3f %6.3f %8.3f %8.3f %8.3f %8.3f %6.2f %6.2f %6.2f\n",
                name.c_str(), n, static_cast<long>(o1.nnzl), static_cast<long>(me.nnzl),
                static_cast<double>(o1.nnzl) / mn, static_cast<double>(on.nnzl) / mn,
                static_cast<double>(o11.nnzl) / mn, o1.seconds, on.seconds, o11.seconds,
                me.seconds, o1.seconds / me.seconds, on.seconds / me.seconds,
                o11.seconds / me.seconds);
  }
  return 0;
}
