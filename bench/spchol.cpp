// Ordering step plus symbolic analysis of the sparse Cholesky object against
// CHOLMOD's cholmod_analyze (AMD ordering, supernodal symbolic factorization)
// on 3-D 7-point grids of 10^4 to 10^6 nodes. The figure of merit is time per
// nonzero of L, which should stay flat as the grids grow; the counter
// "per_Lnz" gives it (seconds per entry of L, diagonal included, each code's
// own L). "analyze only" times spchol_analyze alone on a fixed ordering.
// After the runs a table of the figures and ratios (ours / CHOLMOD) is printed.
#include <benchmark/benchmark.h>
#include <cholmod.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/spchol.h"

namespace {

// A 3-D grid: both triangles without the diagonal, and the lower triangle
// with it (the form CHOLMOD reads).
struct Grid {
  int32_t n = 0;
  std::vector<int32_t> cnt;
  // Start of each node's neighbours in idx. There is no closing entry, so a list ends at ptr[j] +
  // cnt[j].
  std::vector<int64_t> ptr;
  std::vector<int32_t> idx;
};

// Nodes are numbered along x, then y, then z. The pushes run from the lowest offset to the
// highest, so each list is ascending: for k = 2, node 0 gets 1, 2, 4 and node 7 gets 3, 5, 6.
Grid grid3d(int32_t k) {
  Grid g;
  g.n = k * k * k;
  // Six per node is an upper bound because boundary nodes have fewer: k = 21 reserves 55566
  // entries and fills 52920.
  g.idx.reserve(static_cast<size_t>(g.n) * 6);
  for (int32_t z = 0; z < k; ++z)
    for (int32_t y = 0; y < k; ++y)
      for (int32_t x = 0; x < k; ++x) {
        const int32_t v = (z * k + y) * k + x;
        g.ptr.push_back(static_cast<int64_t>(g.idx.size()));
        if (z > 0) g.idx.push_back(v - k * k);
        if (y > 0) g.idx.push_back(v - k);
        if (x > 0) g.idx.push_back(v - 1);
        if (x + 1 < k) g.idx.push_back(v + 1);
        if (y + 1 < k) g.idx.push_back(v + k);
        if (z + 1 < k) g.idx.push_back(v + k * k);
        g.cnt.push_back(static_cast<int32_t>(g.idx.size() - g.ptr.back()));
      }
  return g;
}

struct Env {
  sysenv *sys;
  bufenv *pool, *zpool;
  mathenv *math;
  Env() {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    pool = bufenv_create(sys, 64, 0);
    zpool = bufenv_create(sys, 64, 1);
    math = mathenv_create(sys, pool);
  }
  // The math environment goes first because it was created from sys and pool; sys goes last
  // because everything else was created from it. Objects built on an Env must be freed before it
  // leaves scope.
  ~Env() {
    mathenv_free(&math);
    bufenv_destroy(&pool);
    bufenv_destroy(&zpool);
    sysenv_destroy(&sys);
  }
};

// Order (ordering core) and analyse once; returns the nonzeros of L. With
// fixedperm the given order is used (method 1) and only the analysis is timed
// into *analyzeseconds.
int64_t spcholrun(spchol *obj, const Grid &g, std::vector<int32_t> &perm, bool fixedperm,
                  double *analyzeseconds) {
  const int32_t n = g.n;
  const size_t un = static_cast<size_t>(n);
  std::vector<int32_t> width(un), rows(un), toend(un), taskpanel(un + 1), taskparent(un);
  std::vector<int32_t> work(11 * un + g.idx.size());
  std::vector<int64_t> work64(2 * un);
  int32_t npanels = 0, ntask = 0;
  // perm is input for method 1 and output for method 3, so one run can hand its order to later
  // ones.
  if (obj->ops.order(obj, nullptr, fixedperm ? 1 : 3, 0, n, nullptr, g.cnt.data(), g.ptr.data(),
                     g.idx.data(), perm.data(), &npanels, width.data(), rows.data(), toend.data(),
                     &ntask, taskpanel.data(), taskparent.data(), 0,
                     static_cast<int64_t>(work.size()), work.data(), 0,
                     static_cast<int64_t>(work64.size()), work64.data()) != 0)
    return -1;
  // The strictly lower triangle in the new order.
  std::vector<int32_t> invp(un), lcnt(un, 0), lidx(g.idx.size() / 2);
  std::vector<int64_t> lptr(un + 1, 0);
  // perm maps new position to old node, invp the reverse: perm = {2, 0, 1} gives invp = {1, 2, 0}.
  for (int32_t k = 0; k < n; ++k) invp[perm[k]] = k;
  for (int32_t j = 0; j < n; ++j)
    for (int64_t q = g.ptr[j]; q < g.ptr[j] + g.cnt[j]; ++q) {
      const int32_t a = invp[j], b = invp[g.idx[q]];
      if (b > a) ++lcnt[a];
    }
  for (int32_t k = 0; k < n; ++k) lptr[k + 1] = lptr[k] + lcnt[k];
  // Write cursors, one per column, so that lptr itself stays intact for the analysis.
  std::vector<int64_t> fill(lptr.begin(), lptr.end() - 1);
  for (int32_t j = 0; j < n; ++j)
    for (int64_t q = g.ptr[j]; q < g.ptr[j] + g.cnt[j]; ++q) {
      const int32_t a = invp[j], b = invp[g.idx[q]];
      // An edge appears in both end nodes' lists but passes b > a from one end only, which is why
      // lidx holds half of g.idx. Rows within a column follow the old neighbour order and are not
      // sorted in the new one.
      if (b > a) lidx[fill[a]++] = b;
    }
  const auto t0 = std::chrono::steady_clock::now();
  const int32_t rc = obj->ops.analyze(obj, n, lcnt.data(), lptr.data(), lidx.data(), npanels,
                                      width.data(), rows.data(), toend.data(), ntask,
                                      taskpanel.data(), taskparent.data());
  // Adds to the caller's sum, so the caller must start it at zero and divide by the number of
  // runs.
  if (analyzeseconds)
    *analyzeseconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return rc == 0 ? obj->liinf[SPCHOL_LI_LNZ] : -1;
}

std::map<std::string, double> &results() {
  static std::map<std::string, double> r;
  return r;
}

// Largest k, at least 1, with k^3 <= nodes: 10000 gives 21 (9261 nodes, as 22^3 = 10648), 100000
// gives 46 and 1000000 gives 100. The product is formed in 64 bits.
int32_t sideof(int64_t nodes) {
  int32_t k = 1;
  while (int64_t{k + 1} * (k + 1) * (k + 1) <= nodes) ++k;
  return k;
}

void BM_SpcholOrderAnalyze(benchmark::State &state) {
  const Grid g = grid3d(sideof(state.range(0)));
  Env e;
  int32_t failed = 0;
  spchol *obj = spchol_create(e.sys, nullptr, e.pool, e.zpool, e.math, 1, g.n, 0, nullptr, &failed);
  std::vector<int32_t> perm(static_cast<size_t>(g.n));
  int64_t lnz = 0;
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // The time taken here covers the ordering, the building of the permuted triangle and the
    // analysis.
    lnz = spcholrun(obj, g, perm, false, nullptr);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  if (lnz < 0) state.SkipWithError("order or analyze failed");
  state.counters["Lnz"] = static_cast<double>(lnz);
  // The flags turn the value into elapsed time / (iterations * lnz): 10 iterations in 5 s with
  // 10^6 entries give 5e-7.
  state.counters["per_Lnz"] = benchmark::Counter(
      static_cast<double>(lnz), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // Keyed by the real node count (9261, not 10000). The library may call this function several
  // times while it settles the iteration count; the last call's figure stays.
  results()["ours " + std::to_string(g.n)] = total / state.iterations() / static_cast<double>(lnz);
  spchol_free(&obj);
}

void BM_SpcholAnalyzeOnly(benchmark::State &state) {
  const Grid g = grid3d(sideof(state.range(0)));
  Env e;
  int32_t failed = 0;
  spchol *obj = spchol_create(e.sys, nullptr, e.pool, e.zpool, e.math, 1, g.n, 0, nullptr, &failed);
  std::vector<int32_t> perm(static_cast<size_t>(g.n));
  if (std::getenv("KOVRA_BENCH_PHASES")) obj->ops.putintparam(obj, SPCHOL_IPAR_TIMING, 2);
  spcholrun(obj, g, perm, false, nullptr);  // the ordering to keep
  int64_t lnz = 0;
  double seconds = 0;
  for (auto _ : state) {
    // spcholrun takes the order by mutable reference, so each iteration gets a copy and perm stays
    // the same.
    std::vector<int32_t> p(perm);
    lnz = spcholrun(obj, g, p, true, &seconds);
  }
  if (std::getenv("KOVRA_BENCH_PHASES"))
    for (int32_t i = 1; i < 20; ++i)
      if (obj->tinfcount[i] > 0)
        std::printf("  timer %2d: %9.4f s over %lld calls\n", i, obj->tinf[i],
                    static_cast<long long>(obj->tinfcount[i]));
  // Already seconds per entry, hence a plain counter. The benchmark's own time column covers the
  // whole iteration, including the method 1 ordering call and the triangle.
  state.counters["per_Lnz_analyze"] = seconds / state.iterations() / static_cast<double>(lnz);
  results()["analyze " + std::to_string(g.n)] = seconds / state.iterations() / static_cast<double>(lnz);
  spchol_free(&obj);
}

void BM_CholmodAnalyze(benchmark::State &state) {
  const Grid g = grid3d(sideof(state.range(0)));
  // Lower triangle with the diagonal, by columns.
  cholmod_common c;
  cholmod_start(&c);
  // One method, fixed to AMD, keeps CHOLMOD from trying other orderings, and the supernodal
  // setting keeps it from choosing the simplicial form.
  c.nmethods = 1;
  c.method[0].ordering = CHOLMOD_AMD;
  c.postorder = 1;
  c.supernodal = CHOLMOD_SUPERNODAL;
  // Starts at n for the diagonal, then counts each edge once: k = 2 gives 8 + 12 = 20.
  int64_t nz = g.n;
  for (int32_t j = 0; j < g.n; ++j)
    for (int64_t q = g.ptr[j]; q < g.ptr[j] + g.cnt[j]; ++q) nz += g.idx[q] > j;
  // Declared sorted, packed and lower-stored (stype -1). The fill below must keep to that:
  // diagonal first, then the larger neighbours in ascending order, with no gaps between columns.
  cholmod_sparse *A = cholmod_allocate_sparse(g.n, g.n, nz, 1, 1, -1, CHOLMOD_PATTERN, &c);
  auto *Ap = static_cast<int32_t *>(A->p);
  auto *Ai = static_cast<int32_t *>(A->i);
  int32_t pos = 0;
  for (int32_t j = 0; j < g.n; ++j) {
    Ap[j] = pos;
    Ai[pos++] = j;
    for (int64_t q = g.ptr[j]; q < g.ptr[j] + g.cnt[j]; ++q)
      if (g.idx[q] > j) Ai[pos++] = g.idx[q];
  }
  Ap[g.n] = pos;
  double lnz = 0, total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    cholmod_factor *L = cholmod_analyze(A, &c);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    lnz = c.lnz;
    // Each analysis allocates a new factor, so it is released every iteration, after the time for
    // total is taken.
    cholmod_free_factor(&L, &c);
  }
  state.counters["Lnz"] = lnz;
  state.counters["per_Lnz"] = benchmark::Counter(
      lnz, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  results()["cholmod " + std::to_string(g.n)] = total / state.iterations() / lnz;
  cholmod_free_sparse(&A, &c);
  cholmod_finish(&c);
}

BENCHMARK(BM_SpcholOrderAnalyze)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpcholAnalyzeOnly)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CholmodAnalyze)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nns per entry of L (order + analyze; analyze alone) and ours / CHOLMOD:\n");
  // These sides must match what sideof gives for the registered sizes, or the keys are not found.
  for (int32_t k : {21, 46, 100}) {
    const std::string n = std::to_string(k * k * k);
    auto &r = results();
    // A benchmark filter can leave figures out. Testing with count avoids operator[] inserting a
    // zero that would then be a divisor.
    if (!r.count("ours " + n) || !r.count("cholmod " + n)) continue;
    std::printf("  grid3d %8s  ours %7.1f  analyze %6.1f  cholmod %7.1f  ratio %5.2f\n", n.c_str(),
                1e9 * r["ours " + n], r.count("analyze " + n) ? 1e9 * r["analyze " + n] : 0.0,
                1e9 * r["cholmod " + n], r["ours " + n] / r["cholmod " + n]);
  }
  return 0;
}
