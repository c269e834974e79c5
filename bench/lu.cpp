// Factorization of simplex bases: our sparse LU against KLU (klu_analyze +
// klu_factor) and UMFPACK (symbolic + numeric analysis) on the optimal bases
// of the netlib LPs, each written by Clp run as a process (bench/lubases.sh).
// A basic structural is its column of A; a basic row i is the column -e_i.
//
// Usage: bench_lu [benchmark flags] [--bases=DIR] [--netlib=DIR] [--problems=a,b]
//                 [--min-rows=M] [--time=SECONDS]
// DIR of the bases defaults to build/release/bench/lubases beside this
// program's source (bench/lubases.sh writes it there); the problems come from
// --netlib, $KOVRA_NETLIB or the shared data folder. For every basis the three
// factorizations run interleaved, repeated until each has had about SECONDS
// (default 0.05) and at least three runs; the least time (CPU time of the
// calling thread) counts. The table
// gives the times, nnz(L+U) (each diagonal once; for KLU with its
// off-diagonal blocks) and the ratios ours / KLU, then shifted geometric means
// (time shift 10 us, fill shift 10) over the bases of at least M rows
// (default 500) and over all. With --benchmark_filter the three factorizations
// of each basis also run as Google benchmarks (lu/ours/NAME, lu/klu/NAME,
// lu/umfpack/NAME). KOVRA_BENCH_LUSTATS=1 prints our work statistics per basis.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <klu.h>
#include <umfpack.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <kovra.h>

#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "lu/lufac.h"

namespace {

// A square basis by columns, rows sorted within each column.
struct Basis {
  std::string name;
  int32_t m = 0;
  std::vector<int32_t> ap, ai;
  std::vector<double> ax;
  int64_t nnz() const { return static_cast<int64_t>(ai.size()); }
};

std::string dirwith(const std::string &given, const char *env, const char *sub, const char *probe) {
  if (!given.empty()) return given;
  if (env && std::getenv(env)) return std::getenv(env);
  for (const char *up : {"/../shared/data/", "/../../shared/data/"}) {
    std::string d = std::string(KOVRA_SOURCE_DIR) + up + sub;
    if (std::ifstream(d + "/" + probe).good()) return d;
  }
  return "";
}

// The basis of a .bas file (MPS basis format): XU/XL name a basic column and a
// nonbasic row; every other row is basic. False when a name is unknown or the
// count does not come out square.
bool loadbasis(kvrtask_t task, const std::string &bas, Basis &b) {
  std::ifstream in(bas);
  if (!in) return false;
  int32_t m = 0, n = 0;
  KVR_getnumcon(task, &m);
  KVR_getnumvar(task, &n);
  std::vector<char> rowbasic(m, 1);
  std::vector<int32_t> cols;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != ' ') continue;
    std::istringstream ss(line);
    std::string code, a, r;
    ss >> code >> a >> r;
    if (code != "XU" && code != "XL") continue;
    int32_t asgn = 0, j = -1, i = -1;
    if (KVR_getvarnameindex(task, a.c_str(), &asgn, &j) != KVR_RES_OK || !asgn) return false;
    if (KVR_getconnameindex(task, r.c_str(), &asgn, &i) != KVR_RES_OK || !asgn) return false;
    cols.push_back(j);
    rowbasic[i] = 0;
  }
  int32_t nrowbasic = 0;
  for (char c : rowbasic) nrowbasic += c;
  if (nrowbasic + static_cast<int32_t>(cols.size()) != m) return false;
  b.m = m;
  b.ap.assign(1, 0);
  std::vector<int32_t> sub;
  std::vector<double> val;
  std::vector<std::pair<int32_t, double>> col;
  for (int32_t j : cols) {
    int32_t nz = 0;
    KVR_getacolnumnz(task, j, &nz);
    sub.resize(nz + 1);
    val.resize(nz + 1);
    KVR_getacol(task, j, &nz, sub.data(), val.data());
    col.clear();
    for (int32_t k = 0; k < nz; ++k)
      if (val[k] != 0.0) col.push_back({sub[k], val[k]});
    std::sort(col.begin(), col.end());
    for (const auto &[i, v] : col) b.ai.push_back(i), b.ax.push_back(v);
    b.ap.push_back(static_cast<int32_t>(b.ai.size()));
  }
  for (int32_t i = 0; i < m; ++i)
    if (rowbasic[i]) {
      b.ai.push_back(i);
      b.ax.push_back(-1.0);
      b.ap.push_back(static_cast<int32_t>(b.ai.size()));
    }
  return true;
}

// Our factorization, set up once per basis as a simplex keeps it.
struct Ours {
  sysenv *sys = nullptr;
  lu *o = nullptr;
  std::vector<int32_t> iw;
  std::vector<double> dw;
  const Basis *b = nullptr;
  explicit Ours(const Basis &basis) : b(&basis) {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ludat_create(sys, b->m, b->m, &o);
    ludat_setnrow(o, b->m);
    ludat_setncol(o, b->m);
    ludat_resizestorage(o, static_cast<int32_t>(std::max<int64_t>(4 * b->nnz(), 5 * b->m + 1)));
    int32_t is = 0, ds = 0;
    lufac_worksize(b->m, b->m, &is, &ds);
    iw.resize(is);
    dw.resize(ds);
  }
  ~Ours() {
    ludat_free(&o);
    sysenv_destroy(&sys);
  }
  int32_t factor() {
    for (int32_t round = 0;; ++round) {
      lufac_begininput(o);
      for (int32_t j = 0; j < b->m; ++j)
        lufac_addcol(o, j, b->ap[j + 1] - b->ap[j], b->ax.data() + b->ap[j],
                     b->ai.data() + b->ap[j]);
      const int32_t r = lufac_factor(o, static_cast<int64_t>(iw.size()), iw.data(),
                                     static_cast<int64_t>(dw.size()), dw.data());
      if (r != 12 || round > 10) return r;
      int32_t c = 0;
      ludat_suggestcapacity(o, &c);
      ludat_resizestorage(o, c);
    }
  }
  int64_t fill() const { return static_cast<int64_t>(o->nzl) + o->nzu + o->nrow; }
  int32_t rank() const { return o->rank; }
};

struct Klu {
  klu_common common;
  klu_symbolic *sym = nullptr;
  klu_numeric *num = nullptr;
  const Basis *b;
  explicit Klu(const Basis &basis) : b(&basis) { klu_defaults(&common); }
  ~Klu() { release(); }
  void release() {
    if (num) klu_free_numeric(&num, &common);
    if (sym) klu_free_symbolic(&sym, &common);
  }
  bool factor() {
    sym = klu_analyze(b->m, const_cast<int *>(b->ap.data()), const_cast<int *>(b->ai.data()),
                      &common);
    if (!sym) return false;
    num = klu_factor(const_cast<int *>(b->ap.data()), const_cast<int *>(b->ai.data()),
                     const_cast<double *>(b->ax.data()), sym, &common);
    return num != nullptr;
  }
  int64_t fill() const {
    return num ? static_cast<int64_t>(num->lnz) + num->unz - b->m + num->nzoff : 0;
  }
};

struct Umf {
  void *sym = nullptr, *num = nullptr;
  double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
  const Basis *b;
  explicit Umf(const Basis &basis) : b(&basis) { umfpack_di_defaults(control); }
  ~Umf() { release(); }
  void release() {
    if (num) umfpack_di_free_numeric(&num);
    if (sym) umfpack_di_free_symbolic(&sym);
  }
  bool factor() {
    if (umfpack_di_symbolic(b->m, b->m, b->ap.data(), b->ai.data(), b->ax.data(), &sym, control,
                            info) != UMFPACK_OK)
      return false;
    return umfpack_di_numeric(b->ap.data(), b->ai.data(), b->ax.data(), sym, &num, control,
                              info) == UMFPACK_OK;
  }
  int64_t fill() const {
    int lnz = 0, unz = 0, nr = 0, nc = 0, nzud = 0;
    if (!num || umfpack_di_get_lunz(&lnz, &unz, &nr, &nc, &nzud, num) != UMFPACK_OK) return 0;
    return static_cast<int64_t>(lnz) + unz - b->m;
  }
};

// The calling thread's CPU time: other load on the machine counts little.
double seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Row {
  std::string name;
  int32_t m = 0;
  int64_t nnz = 0;
  double t[3] = {1e30, 1e30, 1e30};
  int64_t fill[3] = {0, 0, 0};
  int32_t rank = 0;
};

double sgm(const std::vector<double> &x, double shift) {
  if (x.empty()) return 0.0;
  double s = 0.0;
  for (double v : x) s += std::log(v + shift);
  return std::exp(s / static_cast<double>(x.size())) - shift;
}

void summary(const std::vector<Row> &rows, int32_t minrows, const char *label) {
  std::vector<double> t[3], f[3];
  for (const Row &r : rows) {
    if (r.m < minrows) continue;
    for (int k = 0; k < 3; ++k) {
      t[k].push_back(r.t[k]);
      f[k].push_back(static_cast<double>(r.fill[k]));
    }
  }
  if (t[0].empty()) return;
  const double g[3] = {sgm(t[0], 1e-5), sgm(t[1], 1e-5), sgm(t[2], 1e-5)};
  const double h[3] = {sgm(f[0], 10), sgm(f[1], 10), sgm(f[2], 10)};
  std::printf(
      "%-26s %3zu bases  time us: ours %9.1f  klu %9.1f  umfpack %9.1f  ratio ours/klu %.3f "
      "ours/umfpack %.3f\n%-26s            nnz(L+U): ours %9.0f  klu %9.0f  umfpack %9.0f  "
      "ratio ours/klu %.3f ours/umfpack %.3f\n",
      label, t[0].size(), 1e6 * g[0], 1e6 * g[1], 1e6 * g[2], g[0] / g[1], g[0] / g[2], "",
      h[0], h[1], h[2], h[0] / h[1], h[0] / h[2]);
}

std::vector<std::string> split(const std::string &s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  std::string basesdir, netlib, only;
  int32_t minrows = 500;
  double budget = 0.05;
  std::vector<char *> args{argv[0]};
  bool gbench = false;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a.rfind("--bases=", 0) == 0)
      basesdir = a.substr(8);
    else if (a.rfind("--netlib=", 0) == 0)
      netlib = a.substr(9);
    else if (a.rfind("--problems=", 0) == 0)
      only = a.substr(11);
    else if (a.rfind("--min-rows=", 0) == 0)
      minrows = std::atoi(a.c_str() + 11);
    else if (a.rfind("--time=", 0) == 0)
      budget = std::atof(a.c_str() + 7);
    else {
      gbench |= a.rfind("--benchmark_filter=", 0) == 0;
      args.push_back(argv[k]);
    }
  }
  if (basesdir.empty()) basesdir = std::string(KOVRA_SOURCE_DIR) + "/build/release/bench/lubases";
  netlib = dirwith(netlib, "KOVRA_NETLIB", "netlib", "afiro.mps.gz");
  if (netlib.empty()) {
    std::fprintf(stderr, "bench_lu: netlib folder not found (--netlib or KOVRA_NETLIB)\n");
    return 1;
  }
  std::vector<std::string> names;
  if (DIR *d = opendir(basesdir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string f = e->d_name;
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ".bas") == 0)
        names.push_back(f.substr(0, f.size() - 4));
    }
    closedir(d);
  }
  if (!only.empty()) {
    const auto want = split(only);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string &n) {
                                 return std::find(want.begin(), want.end(), n) == want.end();
                               }),
                names.end());
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    std::fprintf(stderr, "bench_lu: no bases in %s (run bench/lubases.sh)\n", basesdir.c_str());
    return 1;
  }

  kvrenv_t env = nullptr;
  KVR_makeenv(&env, nullptr);
  std::vector<Basis> bases;
  for (const std::string &name : names) {
    kvrtask_t task = nullptr;
    KVR_maketask(env, 0, 0, &task);
    KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
    KVR_putintparam(task, KVR_IPAR_LOG, 0);
    Basis b;
    b.name = name;
    if (KVR_readdata(task, (netlib + "/" + name + ".mps.gz").c_str()) != KVR_RES_OK ||
        !loadbasis(task, basesdir + "/" + name + ".bas", b))
      std::fprintf(stderr, "bench_lu: %s skipped (problem or basis not read)\n", name.c_str());
    else
      bases.push_back(std::move(b));
    KVR_deletetask(&task);
  }
  KVR_deleteenv(&env);

  std::vector<Row> rows;
  std::printf("%-10s %7s %8s | %10s %10s %10s | %8s %8s %8s | %6s %6s\n", "problem", "rows",
              "nnz(B)", "ours us", "klu us", "umf us", "ours", "klu", "umf", "t/klu", "f/klu");
  for (const Basis &b : bases) {
    Row r;
    r.name = b.name;
    r.m = b.m;
    r.nnz = b.nnz();
    Ours ours(b);
    double spent[3] = {0, 0, 0};
    int32_t runs = 0;
    bool ok = true;
    while (ok && (runs < 3 || std::min({spent[0], spent[1], spent[2]}) < budget) && runs < 100000) {
      double t0 = seconds();
      const int32_t code = ours.factor();
      double t1 = seconds();
      r.t[0] = std::min(r.t[0], t1 - t0);
      spent[0] += t1 - t0;
      ok = code == 0;
      r.fill[0] = ours.fill();
      r.rank = ours.rank();
      {
        Klu k(b);
        t0 = seconds();
        ok = k.factor() && ok;
        t1 = seconds();
        r.t[1] = std::min(r.t[1], t1 - t0);
        spent[1] += t1 - t0;
        r.fill[1] = k.fill();
      }
      {
        Umf u(b);
        t0 = seconds();
        ok = u.factor() && ok;
        t1 = seconds();
        r.t[2] = std::min(r.t[2], t1 - t0);
        spent[2] += t1 - t0;
        r.fill[2] = u.fill();
      }
      ++runs;
    }
    if (std::getenv("KOVRA_BENCH_LUSTATS")) {
      // One more timed run, then the work statistics of our factorization.
      ludat_settiming(ours.o, 1);
      ours.factor();
      for (int32_t t = 0; t < LU_NTASKS; ++t) {
        workcount w;
        double sec = 0;
        ludat_getworkcount(ours.o, t, 0, &w);
        ludat_gettasktime(ours.o, t, 0, &sec);
        const uint64_t cnt = ludat_gettaskcount(ours.o, t, 0);
        char name[32];
        ludat_gettaskname(ours.o, t, name);
        if (cnt > 0)
          std::printf("    %-22s %8llu %12.0f %10.1f us\n", name, static_cast<unsigned long long>(cnt),
                      workcount_todouble(&w), 1e6 * sec);
      }
      ludat_settiming(ours.o, 0);
    }
    if (!ok) {
      std::printf("%-10s %7d %8lld   failed (ours rank %d of %d)\n", b.name.c_str(), b.m,
                  static_cast<long long>(r.nnz), r.rank, b.m);
      continue;
    }
    std::printf("%-10s %7d %8lld | %10.1f %10.1f %10.1f | %8lld %8lld %8lld | %6.3f %6.3f\n",
                b.name.c_str(), b.m, static_cast<long long>(r.nnz), 1e6 * r.t[0], 1e6 * r.t[1],
                1e6 * r.t[2], static_cast<long long>(r.fill[0]),
                static_cast<long long>(r.fill[1]), static_cast<long long>(r.fill[2]),
                r.t[0] / r.t[1], static_cast<double>(r.fill[0]) / static_cast<double>(r.fill[1]));
    rows.push_back(r);
  }
  std::printf("\nshifted geometric means\n");
  char label[64];
  std::snprintf(label, sizeof label, "bases of >= %d rows", minrows);
  summary(rows, minrows, label);
  summary(rows, 0, "all bases");

  if (gbench) {
    for (const Basis &b : bases) {
      benchmark::RegisterBenchmark(("lu/ours/" + b.name).c_str(), [&b](benchmark::State &st) {
        Ours ours(b);
        for (auto _ : st) benchmark::DoNotOptimize(ours.factor());
      });
      benchmark::RegisterBenchmark(("lu/klu/" + b.name).c_str(), [&b](benchmark::State &st) {
        for (auto _ : st) {
          Klu k(b);
          benchmark::DoNotOptimize(k.factor());
        }
      });
      benchmark::RegisterBenchmark(("lu/umfpack/" + b.name).c_str(), [&b](benchmark::State &st) {
        for (auto _ : st) {
          Umf u(b);
          benchmark::DoNotOptimize(u.factor());
        }
      });
    }
    int nargs = static_cast<int>(args.size());
    benchmark::Initialize(&nargs, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  return 0;
}
