// Numeric sparse Cholesky factorization against CHOLMOD's supernodal
// factorization on the same ordering (ours, computed once and given to both),
// at one thread and at all threads: 3-D 7-point Laplacians of 10^4 to 5*10^5
// nodes and the normal-equation matrices A D A' of the three largest netlib
// problems (D random in [0.1, 10], plus 1e-6 times the mean diagonal).
// Timed: ours loadmatrix + factor, CHOLMOD cholmod_factorize (which also
// copies A into L). Rates are CHOLMOD's flop count divided by each time; the
// machine's OpenBLAS dgemm (order 3000) gives the reference rate.
//
// Usage: bench_spcholfactor [benchmark flags] [--netlib=DIR] [--big]
// DIR holds maros-r7.mps.gz, pilot87.mps.gz and dfl001.mps.gz; without it the
// netlib cases are skipped. --big adds the 5*10^5 grid (several GB). After the
// runs a table of times, rates and ratios (ours / CHOLMOD) is printed.
//
// One OpenBLAS serves both: our library calls it held at one thread (our
// threads are the cotton pool's); under CHOLMOD it runs at the thread count
// of the case, and so do CHOLMOD's own OpenMP loops.
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <cholmod.h>
#include <dlfcn.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/spchol.h"

namespace {

int32_t allthreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

// The thread counts of the loaded OpenBLAS and OpenMP runtime.
typedef void (*setthreadsfn)(int);
setthreadsfn lookup(const char *name) {
  return reinterpret_cast<setthreadsfn>(dlsym(RTLD_DEFAULT, name));
}
void ourblas(int n) {
  static setthreadsfn f = lookup("openblas_set_num_threads");
  if (f) f(n);
}
void cholmodblas(int n) {
  static setthreadsfn omp = lookup("omp_set_num_threads");
  ourblas(n);
  if (omp) omp(n);
}

// A symmetric matrix: the lower triangle with the diagonal by columns, and
// its full pattern without the diagonal for our ordering.
struct Matrix {
  std::string name;
  int32_t n = 0;
  std::vector<int32_t> lcnt, lrow;
  std::vector<int64_t> lptr;
  std::vector<double> lval;
  std::vector<int32_t> fcnt, fidx;
  std::vector<int64_t> fptr;
};

void fullpattern(Matrix *a) {
  const size_t un = static_cast<size_t>(a->n);
  std::vector<std::vector<int32_t>> adj(un);
  for (int32_t j = 0; j < a->n; ++j)
    for (int64_t q = a->lptr[j]; q < a->lptr[j] + a->lcnt[j]; ++q)
      if (a->lrow[q] != j) {
        adj[j].push_back(a->lrow[q]);
        adj[a->lrow[q]].push_back(j);
      }
  for (auto &l : adj) {
    std::sort(l.begin(), l.end());
    a->fptr.push_back(static_cast<int64_t>(a->fidx.size()));
    a->fcnt.push_back(static_cast<int32_t>(l.size()));
    a->fidx.insert(a->fidx.end(), l.begin(), l.end());
  }
}

Matrix laplacian3d(int32_t k) {
  Matrix a;
  a.n = k * k * k;
  a.name = "grid3d " + std::to_string(a.n);
  for (int32_t z = 0; z < k; ++z)
    for (int32_t y = 0; y < k; ++y)
      for (int32_t x = 0; x < k; ++x) {
        const int32_t v = (z * k + y) * k + x;
        a.lptr.push_back(static_cast<int64_t>(a.lrow.size()));
        a.lrow.push_back(v);
        a.lval.push_back(6.0 + 1e-3);
        for (int32_t w : {x + 1 < k ? v + 1 : -1, y + 1 < k ? v + k : -1, z + 1 < k ? v + k * k : -1})
          if (w >= 0) {
            a.lrow.push_back(w);
            a.lval.push_back(-1.0);
          }
        a.lcnt.push_back(static_cast<int32_t>(a.lrow.size() - a.lptr.back()));
      }
  fullpattern(&a);
  return a;
}

// Fixed-format MPS, the constraint matrix only (objective row dropped).
std::string field(const std::string &line, size_t from, size_t len) {
  if (line.size() <= from) return "";
  std::string s = line.substr(from, len);
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(" \r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

bool normalmatrix(const std::string &path, const std::string &name, Matrix *out) {
  gzFile g = gzopen(path.c_str(), "rb");
  if (!g) return false;
  std::unordered_map<std::string, int32_t> rows, colnum;
  std::vector<std::vector<std::pair<int32_t, double>>> cols;
  std::string section;
  char buf[512];
  int32_t m = 0;
  while (gzgets(g, buf, sizeof buf)) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == '*') continue;
    if (line[0] != ' ') {
      section = field(line, 0, 14);
      if (section.rfind("NAME", 0) == 0) section = "NAME";
      if (section == "ENDATA") break;
      continue;
    }
    if (section == "ROWS") {
      if (field(line, 1, 2) != "N") rows[field(line, 4, 8)] = m++;
    } else if (section == "COLUMNS") {
      if (field(line, 14, 8) == "'MARKER'") continue;
      const std::string col = field(line, 4, 8);
      auto it = colnum.find(col);
      if (it == colnum.end()) {
        it = colnum.emplace(col, static_cast<int32_t>(cols.size())).first;
        cols.emplace_back();
      }
      for (size_t at : {size_t{14}, size_t{39}}) {
        const auto r = rows.find(field(line, at, 8));
        if (r != rows.end()) cols[it->second].push_back({r->second, std::atof(field(line, at + 10, 12).c_str())});
      }
    }
  }
  gzclose(g);
  if (m == 0) return false;
  // M = A D A' by rows of A: row i of A against the columns it meets.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(std::log(0.1), std::log(10.0));
  std::vector<double> d(cols.size());
  for (double &x : d) x = std::exp(u(rng));
  std::vector<std::vector<std::pair<int32_t, double>>> rowsof(static_cast<size_t>(m));
  for (size_t j = 0; j < cols.size(); ++j)
    for (auto [r, v] : cols[j]) rowsof[r].push_back({static_cast<int32_t>(j), v});
  Matrix a;
  a.n = m;
  a.name = name + " ADA'";
  std::vector<double> acc(static_cast<size_t>(m), 0.0);
  std::vector<char> seen(static_cast<size_t>(m), 0);
  std::vector<int32_t> touched;
  double diagsum = 0;
  for (int32_t i = 0; i < m; ++i) {
    touched.clear();
    for (auto [j, aij] : rowsof[i])
      for (auto [k, akj] : cols[j])
        if (k >= i) {
          if (!seen[k]) seen[k] = 1, touched.push_back(k);
          acc[k] += aij * d[j] * akj;
        }
    if (!seen[i]) seen[i] = 1, touched.push_back(i);
    std::sort(touched.begin(), touched.end());
    a.lptr.push_back(static_cast<int64_t>(a.lrow.size()));
    for (int32_t k : touched) {
      a.lrow.push_back(k);
      a.lval.push_back(acc[k]);
      acc[k] = 0.0;
      seen[k] = 0;
    }
    diagsum += a.lval[a.lptr.back()];
    a.lcnt.push_back(static_cast<int32_t>(touched.size()));
  }
  const double shift = 1e-6 * diagsum / m;
  for (int32_t i = 0; i < m; ++i) a.lval[a.lptr[i]] += shift;
  fullpattern(&a);
  *out = std::move(a);
  return true;
}

struct Env {
  sysenv *sys;
  bufenv *pool, *zpool;
  mathenv *math;
  Env() {
    sys = sysenv_create(1, 0, -1, allthreads(), nullptr, nullptr, nullptr, nullptr, nullptr);
    pool = bufenv_create(sys, 64, 0);
    zpool = bufenv_create(sys, 64, 1);
    math = mathenv_create(sys, pool);
  }
} env;

// Our ordering of a matrix, computed once.
std::map<std::string, std::vector<int32_t>> orders;

const std::vector<int32_t> &orderof(const Matrix &a) {
  auto it = orders.find(a.name);
  if (it != orders.end()) return it->second;
  const size_t un = static_cast<size_t>(a.n);
  int32_t failed = 0;
  spchol *obj = spchol_create(env.sys, nullptr, env.pool, env.zpool, env.math, 1, a.n, 0, nullptr,
                              &failed);
  std::vector<int32_t> perm(un), w(un), r(un), te(un), tp(un + 1), tpar(un);
  std::vector<int32_t> work(11 * un + a.fidx.size());
  std::vector<int64_t> work64(2 * un);
  int32_t np = 0, nt = 0;
  obj->ops.order(obj, nullptr, 3, 0, a.n, nullptr, a.fcnt.data(), a.fptr.data(), a.fidx.data(),
                 perm.data(), &np, w.data(), r.data(), te.data(), &nt, tp.data(), tpar.data(), 0,
                 static_cast<int64_t>(work.size()), work.data(), 0,
                 static_cast<int64_t>(work64.size()), work64.data());
  spchol_free(&obj);
  return orders[a.name] = perm;
}

struct Timing {
  double seconds = 0, flops = 0;
};
std::map<std::string, Timing> results;  // "name|who|threads"
std::vector<std::string> caseorder;

// Ours: order with the given permutation, analyse, then load and factor.
void runours(benchmark::State &state, const Matrix &a, int32_t threads) {
  ourblas(1);
  cottont *pool = cotton_create(env.sys, threads);
  const int32_t numthreads = cotton_getnumtasks(pool);
  int32_t failed = 0;
  spchol *obj = spchol_create(env.sys, pool, env.pool, env.zpool, env.math, numthreads, a.n, 0,
                              nullptr, &failed);
  const size_t un = static_cast<size_t>(a.n);
  std::vector<int32_t> perm = orderof(a);
  std::vector<int32_t> w(un), r(un), te(un), tp(un + 1), tpar(un);
  std::vector<int32_t> work(11 * un + a.fidx.size());
  std::vector<int64_t> work64(2 * un);
  int32_t np = 0, nt = 0;
  obj->ops.order(obj, pool, 1, 0, a.n, nullptr, a.fcnt.data(), a.fptr.data(), a.fidx.data(),
                 perm.data(), &np, w.data(), r.data(), te.data(), &nt, tp.data(), tpar.data(), 0,
                 static_cast<int64_t>(work.size()), work.data(), 0,
                 static_cast<int64_t>(work64.size()), work64.data());
  // The permuted matrix: strictly lower pattern for the analysis, and the
  // lower triangle by columns (column max, row min) for the load.
  std::vector<int32_t> invp(un);
  for (int32_t k = 0; k < a.n; ++k) invp[perm[k]] = k;
  std::vector<int32_t> scnt(un, 0), pcnt(un, 0);
  for (int32_t j = 0; j < a.n; ++j)
    for (int64_t q = a.lptr[j]; q < a.lptr[j] + a.lcnt[j]; ++q) {
      const int32_t p = invp[a.lrow[q]], c = invp[j];
      if (p != c) ++scnt[std::min(p, c)];
      ++pcnt[std::max(p, c)];
    }
  std::vector<int64_t> sptr(un + 1, 0), pptr(un + 1, 0);
  for (size_t k = 0; k < un; ++k) sptr[k + 1] = sptr[k] + scnt[k], pptr[k + 1] = pptr[k] + pcnt[k];
  std::vector<int32_t> sidx(static_cast<size_t>(sptr[un])), prow(static_cast<size_t>(pptr[un]));
  std::vector<double> pval(prow.size());
  std::fill(scnt.begin(), scnt.end(), 0);
  std::fill(pcnt.begin(), pcnt.end(), 0);
  for (int32_t j = 0; j < a.n; ++j)
    for (int64_t q = a.lptr[j]; q < a.lptr[j] + a.lcnt[j]; ++q) {
      const int32_t p = invp[a.lrow[q]], c = invp[j];
      const int32_t lo = std::min(p, c), hi = std::max(p, c);
      if (p != c) sidx[sptr[lo] + scnt[lo]++] = hi;
      prow[pptr[hi] + pcnt[hi]] = lo;
      pval[pptr[hi] + pcnt[hi]++] = a.lval[q];
    }
  obj->ops.analyze(obj, a.n, scnt.data(), sptr.data(), sidx.data(), np, w.data(), r.data(),
                   te.data(), nt, tp.data(), tpar.data());
  double best = 1e300;
  int32_t rc = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    rc |= obj->ops.loadmatrix(obj, 0, pcnt.data(), pptr.data(), prow.data(), pval.data());
    rc |= obj->ops.factor(obj, pool, nullptr, nullptr);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
    state.SetIterationTime(s);
  }
  if (rc != 0) state.SkipWithError("factorization failed");
  const std::string key = a.name + "|ours|" + std::to_string(threads);
  results[key].seconds = best;
  results[key].flops = workcount_todouble(&obj->biinf[SPCHOL_BI_FACTORFLOPS]);
  state.counters["Lnz"] = static_cast<double>(obj->liinf[SPCHOL_LI_LNZ]);
  spchol_free(&obj);
  cotton_destroy(&pool);
}

void runcholmod(benchmark::State &state, const Matrix &a, int32_t threads) {
  cholmodblas(threads);
  cholmod_common c;
  cholmod_start(&c);
  c.nmethods = 1;
  c.method[0].ordering = CHOLMOD_GIVEN;
  c.postorder = 1;
  c.supernodal = CHOLMOD_SUPERNODAL;
  const int64_t nz = static_cast<int64_t>(a.lrow.size());
  cholmod_sparse *A = cholmod_allocate_sparse(a.n, a.n, nz, 1, 1, -1, CHOLMOD_REAL, &c);
  auto *Ap = static_cast<int32_t *>(A->p);
  auto *Ai = static_cast<int32_t *>(A->i);
  auto *Ax = static_cast<double *>(A->x);
  for (int32_t j = 0; j <= a.n; ++j) Ap[j] = static_cast<int32_t>(j < a.n ? a.lptr[j] : nz);
  std::copy(a.lrow.begin(), a.lrow.end(), Ai);
  std::copy(a.lval.begin(), a.lval.end(), Ax);
  std::vector<int32_t> perm = orderof(a);
  cholmod_factor *L = cholmod_analyze_p(A, perm.data(), nullptr, 0, &c);
  double best = 1e300;
  int32_t rc = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    rc |= !cholmod_factorize(A, L, &c) || c.status != CHOLMOD_OK;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
    state.SetIterationTime(s);
  }
  if (rc != 0) state.SkipWithError("CHOLMOD factorization failed");
  const std::string key = a.name + "|cholmod|" + std::to_string(threads);
  results[key].seconds = best;
  results[key].flops = c.fl;
  state.counters["Lnz"] = c.lnz;
  cholmod_free_factor(&L, &c);
  cholmod_free_sparse(&A, &c);
  cholmod_finish(&c);
  cholmodblas(1);
}

double dgemmrate(int32_t threads) {
  ourblas(threads);
  const int32_t n = 3000;
  std::vector<double> A(static_cast<size_t>(n) * n, 0.5), B = A, C(A.size());
  double best = 1e300;
  for (int32_t r = 0; r < 3; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, A.data(), n, B.data(), n,
                0.0, C.data(), n);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  ourblas(1);
  return 2.0 * n * n * static_cast<double>(n) / best / 1e9;
}

}  // namespace

int main(int argc, char **argv) {
  // OpenMP threads that spin while they wait make CHOLMOD many times slower
  // on a machine shared with other work; the runtime reads the policy when
  // it loads, so the program starts over once with it set.
  if (!std::getenv("OMP_WAIT_POLICY")) {
    setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
    execv("/proc/self/exe", argv);
  }
  std::string netlib;
  bool big = false;
  std::vector<char *> args;
  for (int32_t i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--netlib=", 9) == 0)
      netlib = argv[i] + 9;
    else if (std::strcmp(argv[i], "--big") == 0)
      big = true;
    else
      args.push_back(argv[i]);
  }
  int32_t nargs = static_cast<int32_t>(args.size());
  benchmark::Initialize(&nargs, args.data());
  static std::vector<Matrix> mats;
  for (int32_t k : {22, 46, 63}) mats.push_back(laplacian3d(k));
  if (big) mats.push_back(laplacian3d(80));
  if (!netlib.empty())
    for (const char *name : {"maros-r7", "pilot87", "dfl001"}) {
      Matrix a;
      if (normalmatrix(netlib + "/" + name + ".mps.gz", name, &a))
        mats.push_back(std::move(a));
      else
        std::fprintf(stderr, "cannot read %s/%s.mps.gz\n", netlib.c_str(), name);
    }
  const int32_t all = allthreads();
  for (const Matrix &a : mats) {
    caseorder.push_back(a.name);
    const int32_t iters = a.n > 200000 ? 1 : 3;
    for (int32_t t : {1, all}) {
      benchmark::RegisterBenchmark((a.name + "/ours/" + std::to_string(t)).c_str(),
                                   [&a, t](benchmark::State &s) { runours(s, a, t); })
          ->Iterations(iters)->UseManualTime()->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((a.name + "/cholmod/" + std::to_string(t)).c_str(),
                                   [&a, t](benchmark::State &s) { runcholmod(s, a, t); })
          ->Iterations(iters)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double g1 = dgemmrate(1), ga = dgemmrate(all);
  std::printf("\nOpenBLAS dgemm 3000: %.1f GFlop/s at 1 thread, %.1f at %d\n", g1, ga, all);
  std::printf("factorization (best time; GFlop/s from CHOLMOD's flop count; ratio ours/CHOLMOD time)\n");
  for (const std::string &name : caseorder)
    for (int32_t t : {1, all}) {
      const std::string o = name + "|ours|" + std::to_string(t), c = name + "|cholmod|" + std::to_string(t);
      if (!results.count(o) || !results.count(c)) continue;
      const Timing &x = results[o], &y = results[c];
      std::printf("  %-20s %2d thr  ours %8.3f s %6.1f GF/s  cholmod %8.3f s %6.1f GF/s  ratio %5.2f\n",
                  name.c_str(), t, x.seconds, y.flops / x.seconds / 1e9, y.seconds,
                  y.flops / y.seconds / 1e9, x.seconds / y.seconds);
    }
  return 0;
}
