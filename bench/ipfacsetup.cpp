// Symbolic set-up of the interior-point factor object on the normal
// equations A A' of the largest netlib problems: set-up time and factor
// nonzeros with and without dense-column detection, the multilevel
// ordering against graph partitioning (nested dissection on the compressed
// graph, refined by row groups), and METIS_NodeND on the same graph as the
// reference; then the whole set-up operation and, once set up, forming the
// sparse part of A D A' into the sparse factor (the hat product) at 1 and
// 4 threads. After the runs two tables are printed.
//
// Usage: bench_ipfacsetup [benchmark flags]; KOVRA_NETLIB=dir overrides the
// problem directory (default ../shared/data/netlib, gzip fixed MPS).
#include <benchmark/benchmark.h>
#include <metis.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "homo/ipfac.h"
#include "homo/ipfacschur.h"
#include "homo/ipfacsetup.h"
#include "math/spchol.h"
#include "math/mathenv.h"
#include "order/graph.h"
#include "order/graphpar.h"

namespace {

// The pattern of A from a fixed-MPS file: rows other than the objective,
// columns as lists of row numbers.
struct Problem {
  // Registration builds benchmark names from this string, and results and driven use it as their
  // outer key, so two problems must not share one.
  std::string name;
  // Counts the kept rows and doubles as the next free row number while the file is read.
  int32_t m = 0;
  // A column whose entries all lie in dropped rows stays as an empty list, so the size of cols is
  // still the column count of the file.
  std::vector<std::vector<int32_t>> cols;
};

// Reads the file in one pass, splitting lines at blanks, so names must not contain spaces. Returns
// false when the file cannot be opened or yields no kept row. Sections other than ROWS and COLUMNS
// are passed over, since the set-up needs no values, right-hand sides or bounds.
bool readmps(const std::string &path, Problem *p) {
  gzFile z = gzopen(path.c_str(), "rb");
  if (!z) return false;
  char line[1024];
  std::map<std::string, int32_t> rows;
  std::string section, lastcol;
  while (gzgets(z, line, sizeof line)) {
    if (line[0] == '*') continue;
    char a[256] = "", b[256] = "", c[256] = "", d[256] = "", e[256] = "";  // name, row, value, row, value
    const int k = std::sscanf(line, "%255s %255s %255s %255s %255s", a, b, c, d, e);
    if (k < 1) continue;
    // Section heads start in the first character of a line, data lines with a blank; this is the
    // sole test that tells them apart.
    if (line[0] != ' ' && line[0] != '\t') {
      section = a;
      continue;
    }
    if (section == "ROWS" && k >= 2) {
      // Free rows (type N) get no number and do not enter the map, so their entries in COLUMNS
      // find nothing below and drop out.
      if (std::strcmp(a, "N") != 0) rows[b] = p->m++;
    } else if (section == "COLUMNS" && k >= 3) {
      // Marker lines bracket integer columns and carry no matrix entry; without this skip they
      // would open columns of their own.
      if (std::strcmp(b, "'MARKER'") == 0) continue;
      // A new column opens when the name changes, which relies on the lines of one column standing
      // together, as MPS requires.
      if (lastcol != a) p->cols.emplace_back(), lastcol = a;
      // A line holds one or two row/value pairs. With four or more tokens the fourth is the second
      // row name; otherwise the null pointer skips that turn.
      for (const char *r : {b, k >= 4 ? d : nullptr}) {
        if (!r) continue;
        auto it = rows.find(r);
        if (it != rows.end()) p->cols.back().push_back(it->second);
      }
    }
  }
  gzclose(z);
  // Sorted lists without repeats: a column read as 3, 1, 3 becomes 1, 3, so a repeated entry
  // counts once in the pattern.
  for (auto &col : p->cols) {
    std::sort(col.begin(), col.end());
    col.erase(std::unique(col.begin(), col.end()), col.end());
  }
  return p->m > 0;
}

// Packs the lists into one store of vectors of length vlen, every value 1.0 because the benchmark
// fixes the pattern alone. The caller releases the result with spmat_free.
spmat *liststore(sysenv *sys, mathenv *menv, int32_t vlen,
                 const std::vector<std::vector<int32_t>> &lists) {
  const auto n = static_cast<int32_t>(lists.size());
  std::vector<int64_t> ends;
  std::vector<int32_t> sub;
  for (const auto &l : lists) {
    sub.insert(sub.end(), l.begin(), l.end());
    // ends[i] is one past the last entry of list i. The lists {0,2}, {}, {1} give sub 0,2,1 and
    // ends 2,2,3, so an empty list repeats the end before it.
    ends.push_back(static_cast<int64_t>(sub.size()));
  }
  std::vector<double> val(std::max<size_t>(sub.size(), 1), 1.0);
  // Sizes are raised to at least one for the allocation, then the true counts, which may be zero,
  // are put back in the two lines below.
  spmat *sp = spmat_create(sys, menv, std::max(n, 1), std::max(vlen, 1));
  sp->nvec = n;
  sp->vlen = vlen;
  spmat_allocpool("bench", __LINE__, sp, std::max<int64_t>(1, sub.size()));
  spmat_loadends(sp, ends.data(), sub.data(), val.data());
  return sp;
}

// The members are initialised in the order they are declared, and that order matters: the buffers
// and the pool need sys, and menv needs both sys and buf.
struct Env {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  bufenv *buf = bufenv_create(sys, 64, 0);
  bufenv *buf2 = bufenv_create(sys, 64, 1);
  mathenv *menv = mathenv_create(sys, buf);
  cottont *pool = cotton_create(sys, 1);
  Env() {
    // The empty callback swallows the text handed to it, so it does not mix with the benchmark
    // output.
    sysenv_setmsgcallback(sys, 0, nullptr, [](void *, const char *) {});
  }
};

// The environment is built at the first call and then shared by all the benchmarks here, so its
// creation falls outside static initialisation. It is kept until the process ends.
Env &env() {
  static Env e;
  return e;
}

struct Result {
  // Starts huge so that the first measured time wins the std::min.
  double seconds = 1e300;
  int64_t nnz = 0;
  int32_t ndense = 0;
};
// Keyed by problem name, then variant: ml, ml+dense, gp, gp+dense or metis. The table in main
// looks these strings up again, so a renamed variant must change there too.
std::map<std::string, std::map<std::string, Result>> results;

// One set-up: 0 multilevel, 1 graph partitioning; detect: dense columns.
struct Case {
  // Points into the problems vector of main, which must not grow once cases are registered.
  const Problem *p;
  int32_t method;
  bool detect;
};

// Runs the set-up steps one by one on a fresh factor object and returns the factor nonzeros of the
// last ordering made. Later steps take what earlier ones fill: colrep from the duplicate search,
// the flags from the dense pass, then the graph g, perm and res.
int64_t runsetup(const Case &c, int32_t *ndense) {
  Env &e = env();
  const Problem &p = *c.p;
  const auto n = static_cast<int32_t>(p.cols.size());
  std::vector<std::vector<int32_t>> rowsl(p.m);
  // Transposes the pattern. Taking j in ascending order leaves each row list sorted: columns {0,2}
  // and {2} give row 0 the list {0} and row 2 the list {0,1}.
  for (int32_t j = 0; j < n; ++j)
    for (int32_t r : p.cols[j]) rowsl[r].push_back(j);
  spmat *col = liststore(e.sys, e.menv, p.m, p.cols);
  spmat *row = liststore(e.sys, e.menv, n, rowsl);
  ipfac *f = ipfac_create(e.sys, e.pool, e.buf, e.buf2, e.menv, 1, p.m, n, 0, 0, 0, 0);
  f->iparam[IPFAC_IPAR_DENSEDETECT] = c.detect ? 1 : 0;
  // dc has one flag per column, all zero at the start; dg and dt are one-element placeholders, as
  // the problem has linear columns only.
  std::vector<int32_t> colrep(n), dc(n, 0), dg(1, 0), dt(1, 0), perm(p.m);
  ipfacsetup_termpatterns(f, nullptr, nullptr, nullptr, col);
  ipfacsetup_dupcols(f, col, colrep.data());
  ipfacsetup_densepass1(f, nullptr, nullptr, nullptr, nullptr, nullptr, col, row, nullptr,
                        colrep.data(), dc.data(), dg.data(), dt.data());
  ipfac_ordgraph g{};
  ipfac_mlresult res{};
  ipfacsetup_symbschur(f, nullptr, nullptr, nullptr, nullptr, col, row, nullptr, nullptr,
                       dc.data(), dg.data(), dt.data(), 1, &g);
  ipfacsetup_mlorder(f, nullptr, nullptr, nullptr, nullptr, col, nullptr, colrep.data(), dc.data(),
                     dg.data(), dt.data(), &g, nullptr, perm.data(), &res);
  // Has to come after the first ordering, whose result it judges along with the edge count. It
  // also has to precede the partitioning, which works on g and dc as they stand after this pass.
  if (ipfacsetup_wantpass2(f, &res, g.numedges, col, nullptr))
    ipfacsetup_densepass2(f, nullptr, nullptr, nullptr, nullptr, nullptr, col, row, nullptr,
                          nullptr, colrep.data(), dc.data(), dg.data(), dt.data(), perm.data(), &g,
                          &res);
  if (c.method == 1 && p.m > 1) {
    // Nested dissection of the compressed graph; its labels, ranked, become
    // row groups of the ordering.
    std::vector<int32_t> cap(g.cnumnodes);
    // The degree is enough room for each node, since dropping self entries below can only lower
    // the number of edges added.
    for (int32_t v = 0; v < g.cnumnodes; ++v) cap[v] = g.cdegree[v];
    graph *gp = graph_createw(e.sys, e.buf, g.cnumnodes, cap.data(), g.cweight);
    for (int32_t v = 0; v < g.cnumnodes; ++v)
      for (int32_t q = 0; q < g.cdegree[v]; ++q)
        if (g.cadj[g.cstart[v] + q] != v) graph_addedge(gp, v, g.cadj[g.cstart[v] + q], 1);
    graphpar_param param;
    graphpar_defaultparam(&param);
    param.call_camd = 0;
    graphpar_stats stats;
    graphpar_initstats(e.sys, &stats);
    std::vector<int32_t> labels(g.cnumnodes), rank(g.cnumnodes), groups(p.m);
    // If partitioning returns nonzero, this block is skipped and perm and res keep the multilevel
    // ordering made above.
    if (graphpar_order(e.pool, gp, &stats, &param, 0, labels.data()) == 0) {
      // Turns labels with gaps into consecutive group numbers: 7, 3, 7, 12 has the distinct values
      // 3, 7, 12 and so gives 1, 0, 1, 2.
      std::vector<int32_t> sorted(labels);
      std::sort(sorted.begin(), sorted.end());
      sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
      for (int32_t v = 0; v < g.cnumnodes; ++v)
        for (int32_t r = g.chead[v]; r != p.m; r = g.cnext[r])
          groups[r] = static_cast<int32_t>(std::lower_bound(sorted.begin(), sorted.end(), labels[v]) -
                                           sorted.begin());
      // Same call as before, but with the groups and without the graph. It writes perm and res
      // again, so the count returned is that of the grouped ordering.
      ipfacsetup_mlorder(f, nullptr, nullptr, nullptr, nullptr, col, nullptr, colrep.data(),
                         dc.data(), dg.data(), dt.data(), nullptr, groups.data(), perm.data(),
                         &res);
    }
    graph_free(&gp);
  }
  *ndense = static_cast<int32_t>(std::count(dc.begin(), dc.end(), 1));
  ipfac_ordgraph_clear(e.sys, &g);
  ipfac_free(&f);
  spmat_free(&col);
  spmat_free(&row);
  return res.nztotal;
}

void benchsetup(benchmark::State &state, Case c) {
  const std::string variant =
      std::string(c.method ? "gp" : "ml") + (c.detect ? "+dense" : "");
  // References into a std::map survive later insertions, so r stays valid while other variants add
  // their entries.
  Result &r = results[c.p->name][variant];
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // The time covers all of runsetup, including building and freeing the stores. For gp it also
    // includes the multilevel ordering that runs first.
    r.nnz = runsetup(c, &r.ndense);
    r.seconds = std::min(
        r.seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["nnzL"] = static_cast<double>(r.nnz);
  state.counters["dense"] = r.ndense;
}

// METIS_NodeND on the uncompressed normal-equation graph, no dense columns.
void benchmetis(benchmark::State &state, const Problem *p) {
  Env &e = env();
  const auto n = static_cast<int32_t>(p->cols.size());
  std::vector<std::vector<int32_t>> rowsl(p->m);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t r : p->cols[j]) rowsl[r].push_back(j);
  spmat *col = liststore(e.sys, e.menv, p->m, p->cols);
  spmat *row = liststore(e.sys, e.menv, n, rowsl);
  ipfac *f = ipfac_create(e.sys, e.pool, e.buf, e.buf2, e.menv, 1, p->m, n, 0, 0, 0, 0);
  ipfac_ordgraph g{};
  // One zero vector stands in for all three flag arguments, so no column is treated as dense; at
  // least one element keeps the pointer usable when n is zero.
  std::vector<int32_t> none(std::max(n, 1), 0);
  ipfacsetup_termpatterns(f, nullptr, nullptr, nullptr, col);
  ipfacsetup_symbschur(f, nullptr, nullptr, nullptr, nullptr, col, row, nullptr, nullptr,
                       none.data(), none.data(), none.data(), 0, &g);
  idx_t nv = p->m;
  std::vector<idx_t> xadj(1, 0), adj, mperm(p->m), miperm(p->m);
  for (int32_t i = 0; i < p->m; ++i) {
    // METIS wants compressed adjacency without self loops. If row 0 lists 0, 1, 2, then adj
    // receives 1, 2 and xadj starts 0, 2.
    for (int32_t q = 0; q < g.degree[i]; ++q)
      if (g.adj[g.start[i] + q] != i) adj.push_back(g.adj[g.start[i] + q]);
    xadj.push_back(static_cast<idx_t>(adj.size()));
  }
  // The multilevel count includes A's own entries (nzest): add them here too.
  std::vector<int32_t> colrep(std::max(n, 1)), mlperm(p->m);
  ipfacsetup_dupcols(f, col, colrep.data());
  ipfac_mlresult mres{};
  // Run for mres.nzest alone; its permutation is not used, and it lies outside the timed loop.
  ipfacsetup_mlorder(f, nullptr, nullptr, nullptr, nullptr, col, nullptr, colrep.data(),
                     none.data(), none.data(), none.data(), nullptr, nullptr, mlperm.data(), &mres);
  idx_t options[METIS_NOPTIONS];
  METIS_SetDefaultOptions(options);
  Result &r = results[p->name]["metis"];
  for (auto _ : state) {
    // Only the METIS call is timed; building the graph and counting the factor are not, unlike the
    // ml and gp times, which span the whole of runsetup.
    const auto t0 = std::chrono::steady_clock::now();
    if (METIS_NodeND(&nv, xadj.data(), adj.data(), nullptr, options, mperm.data(),
                     miperm.data()) != METIS_OK)
      state.SkipWithError("METIS_NodeND failed");
    r.seconds = std::min(
        r.seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  // In the METIS convention mperm[i] is the old row placed at position i. It is copied because
  // idx_t can be wider than int32_t.
  std::vector<int32_t> order(mperm.begin(), mperm.end()), parent(p->m);
  workcount w;
  ipfacsetup_evalorder(f, &g, order.data(), parent.data(), &r.nnz, &w);
  r.nnz += mres.nzest;
  state.counters["nnzL"] = static_cast<double>(r.nnz);
  ipfac_ordgraph_clear(e.sys, &g);
  ipfac_free(&f);
  spmat_free(&col);
  spmat_free(&row);
}

// The set-up operation (no dense detection), then the hat product per
// iteration with the given thread count.
struct Driven {
  // Least seconds of one set-up and of one hat product, kept apart although the benchmark's own
  // time adds them up.
  double setup = 1e300, hat = 1e300;
  int64_t lnz = 0;
};
std::map<std::string, std::map<int32_t, Driven>> driven;

void benchdriver(benchmark::State &state, const Problem *p, int32_t threads) {
  Env &e = env();
  // Pools are kept per thread count across calls, so starting threads is paid once and stays out
  // of the timings.
  static std::map<int32_t, cottont *> pools;
  if (!pools[threads]) pools[threads] = cotton_create(e.sys, threads);
  const auto n = static_cast<int32_t>(p->cols.size());
  std::vector<std::vector<int32_t>> rowsl(p->m);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t r : p->cols[j]) rowsl[r].push_back(j);
  Driven &r = driven[p->name][threads];
  std::vector<double> d(std::max(n, 1), 1.0);
  // Fixed positive weights from 1 to 7, the same in each run; column 9 gets 1 + 2 = 3.
  for (int32_t j = 0; j < n; ++j) d[j] = 1.0 + (j % 7);
  for (auto _ : state) {
    state.PauseTiming();
    spmat *col = liststore(e.sys, e.menv, p->m, p->cols);
    spmat *row = liststore(e.sys, e.menv, n, rowsl);
    ipfac *f = ipfac_create(e.sys, pools[threads], e.buf, e.buf2, e.menv, threads, p->m, n, 0, 0,
                            0, 0);
    f->iparam[IPFAC_IPAR_DENSEDETECT] = 0;
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    if (f->ops.setup(f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, col, row, nullptr,
                     nullptr, nullptr) != 0)
      state.SkipWithError("set-up failed");
    r.setup = std::min(r.setup,
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    // Three products on one set-up, of which the least time is kept. The loop does not run when
    // the set-up left no sparse factor. Zeroing the factor is part of the measured time.
    for (int32_t it = 0; it < 3 && f->chol; ++it) {
      t0 = std::chrono::steady_clock::now();
      f->chol->ops.zerofactor(f->chol);
      if (ipfac_hatschur(f, d.data(), nullptr, nullptr, nullptr, nullptr, col) != 0)
        state.SkipWithError("hat product failed");
      r.hat = std::min(r.hat,
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // Must be read before f is freed below.
    r.lnz = f->lstat[5];
    state.PauseTiming();
    ipfac_free(&f);
    spmat_free(&col);
    spmat_free(&row);
    state.ResumeTiming();
  }
  state.counters["nnzL"] = static_cast<double>(r.lnz);
}

}  // namespace

// Problems are loaded first, then benchmarks registered, run and tabulated from the two global
// maps.
int main(int argc, char **argv) {
  const char *dir = std::getenv("KOVRA_NETLIB");
  const std::string base = dir ? dir : "../shared/data/netlib";
  // Filled completely before the registration loop takes addresses of its elements; a later
  // push_back could move them and leave the registered pointers dangling.
  static std::vector<Problem> problems;
  for (const char *name : {"dfl001", "pilot87", "fit2p", "maros-r7", "80bau3b", "d2q06c",
                           "greenbea", "degen3", "fit2d", "stocfor2"}) {
    Problem p;
    p.name = name;
    // A problem that cannot be read is left out, so the benchmark runs on whatever files the
    // folder has.
    if (readmps(base + "/" + name + ".mps.gz", &p)) problems.push_back(std::move(p));
  }
  for (const Problem &p : problems) {
    for (int32_t method : {0, 1})
      for (bool detect : {false, true})
        benchmark::RegisterBenchmark(
            (p.name + "/" + (method ? "gp" : "ml") + (detect ? "+dense" : "")).c_str(),
            benchsetup, Case{&p, method, detect})
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((p.name + "/metis").c_str(), benchmetis, &p)
        ->Unit(benchmark::kMillisecond);
    // The second table reads the entries for exactly 1 and 4 threads, so this list and that table
    // must change together.
    for (int32_t threads : {1, 4})
      benchmark::RegisterBenchmark((p.name + "/setup+hat/" + std::to_string(threads)).c_str(),
                                   benchdriver, &p, threads)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-10s %6s %7s | %-9s %12s %9s | %12s %9s | %12s %9s | %12s %9s\n", "problem", "m",
              "n", "dense", "ml nnzL", "ml s", "ml+d nnzL", "ml+d s", "gp+d nnzL", "gp+d s",
              "metis nnzL", "metis s");
  for (const Problem &p : problems) {
    // Looking up a variant that the filter left out inserts a default Result, so its columns show
    // zero nonzeros and the huge starting time. The gp variant without dense detection is not in
    // this table; its figures appear in the benchmark counters.
    auto &r = results[p.name];
    std::printf("%-10s %6d %7zu | %-9d %12ld %9.4f | %12ld %9.4f | %12ld %9.4f | %12ld %9.4f\n",
                p.name.c_str(), p.m, p.cols.size(), r["ml+dense"].ndense,
                static_cast<long>(r["ml"].nnz), r["ml"].seconds,
                static_cast<long>(r["ml+dense"].nnz), r["ml+dense"].seconds,
                static_cast<long>(r["gp+dense"].nnz), r["gp+dense"].seconds,
                static_cast<long>(r["metis"].nnz), r["metis"].seconds);
  }
  std::printf("\n%-10s %12s | %9s %9s | %9s %9s %7s\n", "problem", "sparse nnzL", "setup 1t",
              "setup 4t", "hat 1t", "hat 4t", "speedup");
  for (const Problem &p : problems) {
    auto &r = driven[p.name];
    // Speedup is the hat time at one thread over that at four: 0.8 s against 0.25 s prints 3.20.
    // The nonzeros come from the one-thread run.
    std::printf("%-10s %12ld | %9.4f %9.4f | %9.4f %9.4f %7.2f\n", p.name.c_str(),
                static_cast<long>(r[1].lnz), r[1].setup, r[4].setup, r[1].hat, r[4].hat,
                r[1].hat / r[4].hat);
  }
  benchmark::Shutdown();
  return 0;
}
