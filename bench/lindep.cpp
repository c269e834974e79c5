// Linear dependency detection (lindep_check) against the numerical rank that
// SuiteSparseQR computes (SPQR on A', default ordering and tolerance,
// R and the column permutation kept, Q discarded), in the same run, on:
//
// - the netlib LPs of at least --min-rows rows (default 1000), each with 1 %
//   extra rows appended, every one the sum of two random rows;
// - generated problems of 10^5 rows with planted dependencies: a staircase
//   (row i has a dominant entry in its own column near 1.2 i and four more
//   among the next 24 columns) in which 1 % of the rows are replaced by the
//   sum of two other rows, half of them near, half anywhere; and the node-arc
//   incidence matrix of a 400 x 250 grid cut into
//   20 strips (one dependency per strip), with 1 % of its rows repeated
//   at the end.
//
// Per problem: rows, columns, nonzeros; the dependent rows we report (plus
// the empty rows, which we leave alone and a rank counts) and m - rank from
// SPQR; the least CPU time of the calling thread over the runs, the two sides
// interleaved. The summary gives the shifted geometric means (shift 1 ms) of
// both times and their ratio, and how many counts agree. BLAS runs on one
// thread (the program restarts itself with OPENBLAS_NUM_THREADS=1).
//
// Usage: bench_lindep [benchmark flags] [--netlib=DIR] [--problems=a,b] [--min-rows=M]
//                     [--repeats=N] [--no-generated] [--no-netlib] [--flat] [--no-giveup]
// --flat adds the staircase without dominant entries, on which the triangular
// crash builds an exponentially ill-conditioned basis; --no-giveup switches
// the checker's give-up rule off (wrkabs -1).
// With --benchmark_filter both sides also run as Google benchmarks
// (lindep/ours/NAME, lindep/spqr/NAME).
#include <SuiteSparseQR.hpp>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <kovra.h>

#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "interleave.h"
#include "math/lindep.h"
#include "netlibfiles.h"
#include "rowstores.h"

namespace {

int32_t repeats = 3;
bool giveup = true;

// A by rows, with right-hand sides, and its two stores once finished.
struct Problem {
  std::string name;
  int32_t m = 0, n = 0;
  std::vector<int64_t> rp;  // row starts, m + 1
  std::vector<int32_t> rj;
  std::vector<double> rv, rhs;
  rowstores::Stores st;
  int32_t zerorows = 0;
  bool generated = false;

  int64_t nnz() const { return static_cast<int64_t>(rj.size()); }
  void addrow(const std::vector<std::pair<int32_t, double>> &row, double b) {
    for (auto [j, v] : row) {
      rj.push_back(j);
      rv.push_back(v);
    }
    rp.push_back(static_cast<int64_t>(rj.size()));
    rhs.push_back(b);
    ++m;
  }
  std::vector<std::pair<int32_t, double>> row(int32_t i) const {
    std::vector<std::pair<int32_t, double>> r;
    for (int64_t e = rp[i]; e < rp[i + 1]; ++e) r.push_back({rj[e], rv[e]});
    return r;
  }
  void finish() {
    st.build(m, n, rp, rj, rv);
    zerorows = 0;
    for (int32_t i = 0; i < m; ++i) zerorows += rp[i] == rp[i + 1];
  }
};

// Row i + row j, entries merged.
std::vector<std::pair<int32_t, double>> sumrows(const Problem &p, int32_t a, int32_t b) {
  std::vector<std::pair<int32_t, double>> r = p.row(a), s = p.row(b);
  r.insert(r.end(), s.begin(), s.end());
  std::sort(r.begin(), r.end());
  std::vector<std::pair<int32_t, double>> out;
  for (auto [j, v] : r) {
    if (!out.empty() && out.back().first == j)
      out.back().second += v;
    else
      out.push_back({j, v});
  }
  out.erase(std::remove_if(out.begin(), out.end(), [](auto &e) { return e.second == 0.0; }), out.end());
  return out;
}

bool readnetlib(const std::string &file, const std::string &name, Problem &p) {
  kvrenv_t env = nullptr;
  if (KVR_makeenv(&env, nullptr) != KVR_RES_OK) return false;
  kvrtask_t task = nullptr;
  bool ok = KVR_maketask(env, 0, 0, &task) == KVR_RES_OK;
  if (ok) {
    KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
    KVR_putintparam(task, KVR_IPAR_LOG, 0);
    ok = KVR_readdata(task, file.c_str()) == KVR_RES_OK;
  }
  if (ok) {
    int32_t m = 0, n = 0;
    KVR_getnumcon(task, &m);
    KVR_getnumvar(task, &n);
    p = Problem();
    p.name = name;
    p.n = n;
    p.rp.push_back(0);
    std::vector<int32_t> sub(n + 1);
    std::vector<double> val(n + 1);
    for (int32_t i = 0; i < m; ++i) {
      int32_t nz = 0, bk = 0;
      double bl = 0.0, bu = 0.0;
      KVR_getarow(task, i, &nz, sub.data(), val.data());
      KVR_getconbound(task, i, &bk, &bl, &bu);
      std::vector<std::pair<int32_t, double>> row;
      for (int32_t k = 0; k < nz; ++k)
        if (val[k] != 0.0) row.push_back({sub[k], val[k]});
      std::sort(row.begin(), row.end());
      p.addrow(row, std::isfinite(bl) ? bl : (std::isfinite(bu) ? bu : 0.0));
    }
  }
  KVR_deletetask(&task);
  KVR_deleteenv(&env);
  return ok;
}

// 1 % extra rows (at least one), each the sum of two random rows.
void addsums(Problem &p, uint32_t seed) {
  std::mt19937 gen(seed);
  const int32_t m0 = p.m, extra = std::max(1, m0 / 100);
  std::uniform_int_distribution<int32_t> pick(0, m0 - 1);
  for (int32_t t = 0; t < extra; ++t) {
    const int32_t a = pick(gen);
    int32_t b = pick(gen);
    while (b == a) b = pick(gen);
    p.addrow(sumrows(p, a, b), p.rhs[a] + p.rhs[b]);
  }
}

// Row i has its own column near 1.2 i with a dominant entry (flat: an entry
// like the others) and four more entries among the next 24 columns.
Problem staircase(uint32_t seed, bool flat) {
  const int32_t m = 100000, n = 120000;
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> off(1, 23);
  std::uniform_real_distribution<double> big(4.0, 8.0), small(0.1, 1.0), val(0.5, 2.0);
  std::bernoulli_distribution neg(0.3);
  Problem p;
  p.name = flat ? "staircase-flat" : "staircase";
  p.n = n;
  p.rp.push_back(0);
  for (int32_t i = 0; i < m; ++i) {
    const int32_t base = std::min(n - 24, static_cast<int32_t>(1.2 * i));
    std::set<int32_t> cols;
    while (cols.size() < 4) cols.insert(base + off(gen));
    std::vector<std::pair<int32_t, double>> row;
    const double own = flat ? val(gen) : big(gen);
    row.push_back({base, neg(gen) ? -own : own});
    for (int32_t j : cols) {
      const double v = flat ? val(gen) : small(gen);
      row.push_back({j, neg(gen) ? -v : v});
    }
    p.addrow(row, val(gen));
  }
  // 1 % of the rows become sums of two rows that stay as they are.
  std::vector<char> planted(m, 0);
  std::uniform_int_distribution<int32_t> pick(0, m - 1);
  for (int32_t t = 0; t < m / 100; ++t) {
    int32_t r = pick(gen);
    while (planted[r]) r = pick(gen);
    planted[r] = 1;
  }
  Problem q;
  q.name = p.name;
  q.n = n;
  q.rp.push_back(0);
  int32_t t = 0;
  for (int32_t r = 0; r < m; ++r) {
    if (!planted[r]) {
      q.addrow(p.row(r), p.rhs[r]);
      continue;
    }
    int32_t a, b;
    do {
      if (t % 2 == 0) {
        a = std::clamp(r - 1 - pick(gen) % 40, 0, m - 1);
        b = std::clamp(r + 1 + pick(gen) % 40, 0, m - 1);
      } else {
        a = pick(gen);
        b = pick(gen);
      }
    } while (a == b || planted[a] || planted[b]);
    q.addrow(sumrows(p, a, b), p.rhs[a] + p.rhs[b]);
    ++t;
  }
  return q;
}

Problem gridnetwork(uint32_t seed) {
  const int32_t nx = 400, ny = 250, strips = 20, m = nx * ny;
  std::mt19937 gen(seed);
  std::vector<std::vector<std::pair<int32_t, double>>> rows(m);
  int32_t arcs = 0;
  auto arc = [&](int32_t from, int32_t to) {
    rows[from].push_back({arcs, 1.0});
    rows[to].push_back({arcs, -1.0});
    ++arcs;
  };
  for (int32_t x = 0; x < nx; ++x)
    for (int32_t y = 0; y < ny; ++y) {
      const int32_t v = x * ny + y;
      if (x + 1 < nx && (x + 1) % (nx / strips) != 0) arc(v, v + ny);
      if (y + 1 < ny) arc(v, v + 1);
    }
  Problem p;
  p.name = "gridnet";
  p.n = arcs;
  p.rp.push_back(0);
  std::uniform_real_distribution<double> supply(-5.0, 5.0);
  for (int32_t v = 0; v < m; ++v) p.addrow(rows[v], supply(gen));
  std::uniform_int_distribution<int32_t> pick(0, m - 1);
  for (int32_t t = 0; t < m / 100; ++t) {
    const int32_t r = pick(gen);
    p.addrow(p.row(r), p.rhs[r]);
  }
  return p;
}

using interleave::sgm;

struct Ours {
  sysenv *sys = nullptr;
  bufenv *pool = nullptr;
  Ours() {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    pool = bufenv_create(sys, 64, 0);
  }
  ~Ours() {
    bufenv_destroy(&pool);
    sysenv_destroy(&sys);
  }
  // The code; ndep and the probes made.
  int32_t run(const Problem &p, int32_t *ndep, int32_t *nprobe) {
    lindep_param par;
    lindep_setdefaults(&par);
    if (!giveup) par.wrkabs = -1;
    lindep_work work{};
    std::vector<int32_t> rowflag(p.m + 1, 0), basis(p.m + 1), deprows(p.m + 1);
    std::vector<double> depval(p.m + 1);
    const spmat arows = p.st.byrows(), acols = p.st.bycols();
    const int32_t r = lindep_check(sys, pool, &par, &work, p.m, p.n, &arows, &acols, p.rhs.data(),
                                   rowflag.data(), basis.data(), ndep, deprows.data(), depval.data(),
                                   nullptr, nullptr);
    *nprobe = work.nprobe;
    return r;
  }
};

// m - rank from SPQR on A' (columns of A' are the rows of A).
struct Spqr {
  cholmod_common cc;
  Spqr() { cholmod_l_start(&cc); }
  ~Spqr() { cholmod_l_finish(&cc); }
  int64_t dependent(const Problem &p) {
    cholmod_sparse *at = cholmod_l_allocate_sparse(p.n, p.m, p.nnz(), 1, 1, 0, CHOLMOD_REAL, &cc);
    if (!at) return -1;
    auto *ap = static_cast<SuiteSparse_long *>(at->p);
    auto *ai = static_cast<SuiteSparse_long *>(at->i);
    auto *ax = static_cast<double *>(at->x);
    for (int32_t i = 0; i <= p.m; ++i) ap[i] = p.rp[i];
    for (int64_t e = 0; e < p.nnz(); ++e) {
      ai[e] = p.rj[e];
      ax[e] = p.rv[e];
    }
    cholmod_sparse *r = nullptr;
    SuiteSparse_long *perm = nullptr;
    const SuiteSparse_long rank =
        SuiteSparseQR<double>(SPQR_ORDERING_DEFAULT, SPQR_DEFAULT_TOL, 0, at, &r, &perm, &cc);
    cholmod_l_free_sparse(&r, &cc);
    if (perm) cholmod_l_free(p.m, sizeof(SuiteSparse_long), perm, &cc);
    cholmod_l_free_sparse(&at, &cc);
    return rank < 0 ? -1 : p.m - rank;
  }
};

struct Row {
  std::string name;
  int32_t m, n;
  int64_t nnz;
  int32_t code, ours, probes;
  int64_t spqr;
  double tours, tspqr;
};

Row measure(Ours &ours, Spqr &spqr, const Problem &p) {
  Row r{p.name, p.m, p.n, p.nnz(), 0, 0, 0, 0, 1e300, 1e300};
  for (int32_t k = 0; k < repeats; ++k) {
    double t0 = interleave::seconds();
    int32_t ndep = 0, probes = 0;
    r.code = ours.run(p, &ndep, &probes);
    r.tours = std::min(r.tours, interleave::seconds() - t0);
    r.ours = ndep + p.zerorows;
    r.probes = probes;
    t0 = interleave::seconds();
    r.spqr = spqr.dependent(p);
    r.tspqr = std::min(r.tspqr, interleave::seconds() - t0);
  }
  return r;
}

std::vector<Problem> problems;

void benchours(benchmark::State &state, const Problem *p) {
  Ours ours;
  for (auto _ : state) {
    int32_t ndep = 0, probes = 0;
    benchmark::DoNotOptimize(ours.run(*p, &ndep, &probes));
  }
}

void benchspqr(benchmark::State &state, const Problem *p) {
  Spqr spqr;
  for (auto _ : state) benchmark::DoNotOptimize(spqr.dependent(*p));
}

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("OPENBLAS_NUM_THREADS")) {
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    setenv("OMP_NUM_THREADS", "1", 1);
    execv("/proc/self/exe", argv);
  }
  std::vector<std::string> only;
  std::string netlib;
  int32_t minrows = 1000;
  bool withgen = true, withnetlib = true, filtered = false, flat = false;
  std::vector<char *> args;
  for (int32_t i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--problems=", 0) == 0) {
      std::stringstream ss(a.substr(11));
      std::string s;
      while (std::getline(ss, s, ',')) only.push_back(s);
    } else if (a.rfind("--netlib=", 0) == 0) {
      netlib = a.substr(9);
    } else if (a.rfind("--min-rows=", 0) == 0) {
      minrows = std::atoi(a.c_str() + 11);
    } else if (a.rfind("--repeats=", 0) == 0) {
      repeats = std::max(1, std::atoi(a.c_str() + 10));
    } else if (a == "--no-generated") {
      withgen = false;
    } else if (a == "--no-netlib") {
      withnetlib = false;
    } else if (a == "--flat") {
      flat = true;
    } else if (a == "--no-giveup") {
      giveup = false;
    } else {
      if (a.rfind("--benchmark_filter=", 0) == 0) filtered = true;
      args.push_back(argv[i]);
    }
  }
  int32_t nargs = static_cast<int32_t>(args.size());
  benchmark::Initialize(&nargs, args.data());
  auto wanted = [&](const std::string &name) {
    return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
  };
  if (withnetlib) {
    if (netlib.empty()) netlib = netlibfiles::dir();
    if (netlib.empty()) std::fprintf(stderr, "bench_lindep: no netlib folder (set KOVRA_NETLIB)\n");
    for (const std::string &name : netlib.empty() ? std::vector<std::string>{} : netlibfiles::names(netlib)) {
      if (!wanted(name)) continue;
      Problem p;
      if (!readnetlib(netlib + "/" + name + ".mps.gz", name, p) || p.m < minrows) continue;
      addsums(p, 17);
      p.finish();
      problems.push_back(std::move(p));
    }
  }
  if (withgen) {
    std::vector<Problem> gen;
    gen.push_back(staircase(5, false));
    gen.push_back(gridnetwork(6));
    if (flat) gen.push_back(staircase(5, true));
    for (Problem &p : gen) {
      if (!wanted(p.name)) continue;
      p.generated = true;
      p.finish();
      problems.push_back(std::move(p));
    }
  }
  Ours ours;
  Spqr spqr;
  std::printf("%-14s %8s %8s %9s | %7s %7s %6s | %10s %10s %7s\n", "problem", "m", "n", "nnz", "ours",
              "spqr", "probes", "ours s", "spqr s", "ratio");
  // Times and count agreement per group: netlib, generated, all.
  std::vector<double> to[3], ts[3];
  int32_t agree[3] = {0, 0, 0};
  for (const Problem &p : problems) {
    const Row r = measure(ours, spqr, p);
    std::printf("%-14s %8d %8d %9lld | %7d %7lld %6d | %10.4f %10.4f %7.3f%s%s\n", r.name.c_str(), r.m,
                r.n, static_cast<long long>(r.nnz), r.ours, static_cast<long long>(r.spqr), r.probes,
                r.tours, r.tspqr, r.tours / r.tspqr, r.ours == r.spqr ? "" : "  (counts differ)",
                r.code == 0 ? "" : ("  (our code " + std::to_string(r.code) + ")").c_str());
    std::fflush(stdout);
    for (int32_t g : {p.generated ? 1 : 0, 2}) {
      agree[g] += r.ours == r.spqr;
      to[g].push_back(r.tours);
      ts[g].push_back(r.tspqr);
    }
  }
  const double shift = 1e-3;
  std::printf("\nshifted geometric means (shift 1 ms):\n");
  const char *const groups[3] = {"netlib", "generated", "all"};
  for (int32_t g = 0; g < 3; ++g) {
    if (to[g].empty()) continue;
    std::printf("%-10s %3zu problems, counts agree on %3d: ours %.4f s, spqr %.4f s, ratio %.3f\n",
                groups[g], to[g].size(), agree[g], sgm(to[g], shift), sgm(ts[g], shift),
                sgm(to[g], shift) / sgm(ts[g], shift));
  }
  if (filtered) {
    for (const Problem &p : problems) {
      benchmark::RegisterBenchmark(("lindep/ours/" + p.name).c_str(), benchours, &p)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("lindep/spqr/" + p.name).c_str(), benchspqr, &p)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
  }
  return 0;
}
