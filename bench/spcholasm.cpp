// Assembly of the normal equations A D A' straight into the factor storage
// (per-panel item lists in a cotton loop over the panels, then the column
// groups) against forming A D A' as a sparse matrix by a direct product and
// loading it; and the parallel triangular solves (forward and backward)
// against the sequential ones, at 2, 4 and all threads. Cases: the three
// largest netlib problems (A: the constraint matrix, D random in [0.1, 10])
// and a 3-D grid whose edge incidence matrix gives the 7-point Laplacian.
//
// Usage: bench_spcholasm [benchmark flags] [--netlib=DIR]
// DIR holds maros-r7.mps.gz, pilot87.mps.gz and dfl001.mps.gz; without it
// the netlib cases are skipped. A table of times and ratios follows the runs.
#include <benchmark/benchmark.h>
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

// A by columns (rows increasing), m rows.
struct Problem {
  std::string name;
  int32_t m = 0;
  std::vector<std::vector<std::pair<int32_t, double>>> cols;
};

std::string field(const std::string &line, size_t from, size_t len) {
  if (line.size() <= from) return "";
  std::string s = line.substr(from, len);
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(" \r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Fixed-format MPS, the constraint matrix only (objective row dropped).
bool readmps(const std::string &path, const std::string &name, Problem *out) {
  gzFile g = gzopen(path.c_str(), "rb");
  if (!g) return false;
  std::unordered_map<std::string, int32_t> rows, colnum;
  Problem p;
  p.name = name;
  std::string section;
  char buf[512];
  while (gzgets(g, buf, sizeof buf)) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == '*') continue;
    if (line[0] != ' ') {
      section = field(line, 0, 14);
      if (section == "ENDATA") break;
      continue;
    }
    if (section == "ROWS") {
      if (field(line, 1, 2) != "N") rows[field(line, 4, 8)] = p.m++;
    } else if (section == "COLUMNS") {
      if (field(line, 14, 8) == "'MARKER'") continue;
      const std::string col = field(line, 4, 8);
      auto it = colnum.find(col);
      if (it == colnum.end()) {
        it = colnum.emplace(col, static_cast<int32_t>(p.cols.size())).first;
        p.cols.emplace_back();
      }
      for (size_t at : {size_t{14}, size_t{39}}) {
        const auto r = rows.find(field(line, at, 8));
        if (r != rows.end())
          p.cols[it->second].push_back({r->second, std::atof(field(line, at + 10, 12).c_str())});
      }
    }
  }
  gzclose(g);
  for (auto &c : p.cols) std::sort(c.begin(), c.end());
  *out = std::move(p);
  return out->m > 0;
}

// The edge incidence matrix of a k x k x k grid: A A' is the Laplacian.
Problem grid(int32_t k) {
  Problem p;
  p.m = k * k * k;
  p.name = "grid3d " + std::to_string(p.m);
  for (int32_t z = 0; z < k; ++z)
    for (int32_t y = 0; y < k; ++y)
      for (int32_t x = 0; x < k; ++x) {
        const int32_t v = (z * k + y) * k + x;
        for (int32_t w :
             {x + 1 < k ? v + 1 : -1, y + 1 < k ? v + k : -1, z + 1 < k ? v + k * k : -1})
          if (w >= 0) p.cols.push_back({{v, 1.0}, {w, -1.0}});
      }
  return p;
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

// One case set up once: A in the factor's row order with columns scaled by
// sqrt(d), an analysed object, the item lists of the panels.
struct Setup {
  Problem p;
  int32_t n = 0;
  std::vector<int32_t> count, row;  // scaled A, rows in factor order
  std::vector<int64_t> start;
  std::vector<double> val;
  double shift = 0;
  spchol *obj = nullptr;
  cottont *pool = nullptr;
  std::vector<std::vector<int32_t>> items;  // per panel
  std::vector<int64_t> groupstart;
  std::vector<int32_t> desc;
  // The reference product: M's lower triangle by columns (row j: entries
  // (i, j), i <= j) in factor order, pattern fixed.
  std::vector<int32_t> mcnt, mrow;
  std::vector<int64_t> mptr;
  std::vector<double> mval;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> rowsof;  // (column, entry)
};

std::map<std::string, Setup *> setups;

Setup *setup(const Problem &p) {
  auto it = setups.find(p.name);
  if (it != setups.end()) return it->second;
  auto *s = new Setup;
  s->p = p;
  const int32_t n = p.m;
  s->n = n;
  const size_t un = static_cast<size_t>(n);
  // Pattern of A A'.
  std::vector<std::vector<int32_t>> adj(un);
  for (const auto &c : p.cols)
    for (size_t a = 0; a < c.size(); ++a)
      for (size_t b = a + 1; b < c.size(); ++b) {
        adj[c[a].first].push_back(c[b].first);
        adj[c[b].first].push_back(c[a].first);
      }
  std::vector<int32_t> fcnt, fidx;
  std::vector<int64_t> fptr;
  for (auto &l : adj) {
    std::sort(l.begin(), l.end());
    l.erase(std::unique(l.begin(), l.end()), l.end());
    fptr.push_back(static_cast<int64_t>(fidx.size()));
    fcnt.push_back(static_cast<int32_t>(l.size()));
    fidx.insert(fidx.end(), l.begin(), l.end());
  }
  s->pool = cotton_create(env.sys, allthreads());
  int32_t failed = 0;
  s->obj = spchol_create(env.sys, s->pool, env.pool, env.zpool, env.math,
                         cotton_getnumtasks(s->pool), n, 0, nullptr, &failed);
  spchol *obj = s->obj;
  std::vector<int32_t> perm(un), w(un), r(un), te(un), tp(un + 1), tpar(un);
  std::vector<int32_t> work(11 * un + fidx.size());
  std::vector<int64_t> work64(2 * un);
  int32_t np = 0, nt = 0;
  obj->ops.order(obj, s->pool, 3, 0, n, nullptr, fcnt.data(), fptr.data(), fidx.data(), perm.data(),
                 &np, w.data(), r.data(), te.data(), &nt, tp.data(), tpar.data(), 0,
                 static_cast<int64_t>(work.size()), work.data(), 0,
                 static_cast<int64_t>(work64.size()), work64.data());
  std::vector<int32_t> invp(un);
  for (int32_t k = 0; k < n; ++k) invp[perm[k]] = k;
  std::vector<int32_t> scnt(un, 0);
  std::vector<std::vector<int32_t>> upper(un);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j : adj[i])
      if (invp[j] > invp[i]) upper[invp[i]].push_back(invp[j]);
  std::vector<int32_t> sidx;
  std::vector<int64_t> sptr;
  for (size_t k = 0; k < un; ++k) {
    sptr.push_back(static_cast<int64_t>(sidx.size()));
    scnt[k] = static_cast<int32_t>(upper[k].size());
    sidx.insert(sidx.end(), upper[k].begin(), upper[k].end());
  }
  obj->ops.analyze(obj, n, scnt.data(), sptr.data(), sidx.data(), np, w.data(), r.data(), te.data(),
                   nt, tp.data(), tpar.data());
  // Scaled A in factor order.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(std::log(0.1), std::log(10.0));
  double diag = 0;
  for (const auto &c : p.cols) {
    const double sd = std::sqrt(std::exp(u(rng)));
    std::vector<std::pair<int32_t, double>> e;
    for (auto [i, v] : c) e.push_back({invp[i], v * sd});
    std::sort(e.begin(), e.end());
    s->start.push_back(static_cast<int64_t>(s->row.size()));
    s->count.push_back(static_cast<int32_t>(e.size()));
    for (auto [i, v] : e) {
      s->row.push_back(i);
      s->val.push_back(v);
      diag += v * v;
    }
  }
  s->shift = 1e-6 * diag / std::max(n, 1);
  const int32_t ncols = static_cast<int32_t>(s->count.size());
  // Items: a column's tail from its first entry in each panel (kind 0); a
  // one-entry column goes to the diagonal group (kind 5) instead.
  std::vector<std::vector<int32_t>> pairs(static_cast<size_t>(obj->npanels));
  std::vector<int32_t> singles;
  for (int32_t j = 0; j < ncols; ++j) {
    if (s->count[j] == 1) {
      singles.push_back(j);
      singles.push_back(0);
      continue;
    }
    int32_t last = -1;
    for (int32_t o = 0; o < s->count[j]; ++o) {
      const int32_t P = obj->colpanel[s->row[s->start[j] + o]];
      if (P == last) continue;
      last = P;
      pairs[P].push_back(j);
      pairs[P].push_back(o);
    }
  }
  for (auto &pr : pairs) {
    std::vector<int32_t> it = {pr.empty() ? 0 : 1};
    if (!pr.empty()) {
      it.push_back(0);
      it.push_back(static_cast<int32_t>(pr.size() / 2));
      it.insert(it.end(), pr.begin(), pr.end());
    }
    s->items.push_back(std::move(it));
  }
  // The shift as one more singleton per row: a diagonal group of its own
  // columns is not needed; the factorization adds it below.
  if (!singles.empty()) {
    s->groupstart.push_back(0);
    s->desc = {5, static_cast<int32_t>(singles.size() / 2)};
    s->desc.insert(s->desc.end(), singles.begin(), singles.end());
  }
  // The reference: rows of A in factor order, and M's lower pattern.
  s->rowsof.assign(un, {});
  for (int32_t j = 0; j < ncols; ++j)
    for (int32_t o = 0; o < s->count[j]; ++o) s->rowsof[s->row[s->start[j] + o]].push_back({j, o});
  s->mcnt.assign(un, 0);
  for (int32_t i = 0; i < n; ++i) {
    // Column i of the load form: entries (k, i), k <= i.
    std::vector<int32_t> ks;
    for (auto [j, o] : s->rowsof[i])
      for (int32_t q = 0; q <= o; ++q) ks.push_back(s->row[s->start[j] + q]);
    ks.push_back(i);
    std::sort(ks.begin(), ks.end());
    ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
    s->mptr.push_back(static_cast<int64_t>(s->mrow.size()));
    s->mcnt[i] = static_cast<int32_t>(ks.size());
    s->mrow.insert(s->mrow.end(), ks.begin(), ks.end());
  }
  s->mval.assign(s->mrow.size(), 0.0);
  setups[p.name] = s;
  return s;
}

// The direct product: column i of the load form accumulated in a dense
// vector, then gathered on the fixed pattern.
void product(Setup *s, std::vector<double> &acc) {
  for (int32_t i = 0; i < s->n; ++i) {
    for (auto [j, o] : s->rowsof[i]) {
      const double *v = s->val.data() + s->start[j];
      const int32_t *r = s->row.data() + s->start[j];
      const double vi = v[o];
      for (int32_t q = 0; q <= o; ++q) acc[r[q]] += vi * v[q];
    }
    for (int64_t e = s->mptr[i]; e < s->mptr[i] + s->mcnt[i]; ++e) {
      s->mval[e] = acc[s->mrow[e]];
      acc[s->mrow[e]] = 0.0;
    }
  }
}

struct PanelRun {
  Setup *s;
  int32_t nthreads;
  int32_t status;
};

void panelbody(int32_t P, void *user) {
  auto *r = static_cast<PanelRun *>(user);
  Setup *s = r->s;
  const int32_t st = s->obj->ops.assemblepanel(
      s->obj, s->pool, r->nthreads, P, 0, s->items[P].data(), nullptr, s->count.data(),
      s->start.data(), s->row.data(), s->val.data(), 0, 0, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, nullptr);
  if (st != 0) r->status = st;
}

std::map<std::string, double> results;  // "name|what|threads" -> seconds
std::vector<std::string> caseorder;

void record(const std::string &key, double s) {
  auto it = results.find(key);
  if (it == results.end() || s < it->second) results[key] = s;
}

void runassemble(benchmark::State &state, const Problem &p, int32_t threads) {
  Setup *s = setup(p);
  spchol *obj = s->obj;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    obj->ops.zerofactor(obj);
    PanelRun run{s, threads, 0};
    cotton_for32(s->pool, threads > 1, 0, obj->npanels, 1, panelbody, &run);
    const int32_t rc = obj->ops.assemblegroups(
        obj, s->pool, threads, static_cast<int32_t>(s->count.size()),
        static_cast<int32_t>(s->groupstart.size()), s->groupstart.data(), s->desc.data(), nullptr,
        s->count.data(), s->start.data(), s->row.data(), s->val.data());
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (run.status != 0 || rc != 0) state.SkipWithError("assembly failed");
    state.SetIterationTime(sec);
    record(p.name + "|assemble|" + std::to_string(threads), sec);
  }
}

void runproduct(benchmark::State &state, const Problem &p) {
  Setup *s = setup(p);
  std::vector<double> acc(static_cast<size_t>(s->n), 0.0);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    product(s, acc);
    s->obj->ops.loadmatrix(s->obj, 0, s->mcnt.data(), s->mptr.data(), s->mrow.data(),
                           s->mval.data());
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(sec);
    record(p.name + "|product+load|1", sec);
  }
}

// Factors once (the shifted product), then solves forward and backward.
void runsolve(benchmark::State &state, const Problem &p, int32_t threads) {
  Setup *s = setup(p);
  spchol *obj = s->obj;
  static std::map<std::string, bool> factored;
  if (!factored[p.name]) {
    std::vector<double> acc(static_cast<size_t>(s->n), 0.0);
    product(s, acc);
    for (int32_t i = 0; i < s->n; ++i) s->mval[s->mptr[i] + s->mcnt[i] - 1] += s->shift;
    obj->ops.loadmatrix(obj, 0, s->mcnt.data(), s->mptr.data(), s->mrow.data(), s->mval.data());
    if (obj->ops.factor(obj, s->pool, nullptr, nullptr) != 0) {
      state.SkipWithError("factorization failed");
      return;
    }
    factored[p.name] = true;
  }
  std::vector<double> x(static_cast<size_t>(s->n));
  for (auto _ : state) {
    for (int32_t i = 0; i < s->n; ++i) x[i] = std::sin(1.0 + i);
    const auto t0 = std::chrono::steady_clock::now();
    int32_t rc = obj->ops.solvel(obj, s->pool, threads, x.data());
    rc |= obj->ops.solvelt(obj, s->pool, threads, x.data());
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) state.SkipWithError("solve failed");
    state.SetIterationTime(sec);
    record(p.name + "|solve|" + std::to_string(threads), sec);
  }
}

std::vector<Problem> problems;

}  // namespace

int main(int argc, char **argv) {
  std::string dir;
  std::vector<char *> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--netlib=", 9) == 0)
      dir = argv[i] + 9;
    else
      args.push_back(argv[i]);
  }
  int nargs = static_cast<int>(args.size());
  problems.push_back(grid(40));
  if (!dir.empty())
    for (const char *name : {"maros-r7", "pilot87", "dfl001"}) {
      Problem p;
      if (readmps(dir + "/" + name + ".mps.gz", name, &p)) problems.push_back(std::move(p));
    }
  const int32_t all = allthreads();
  std::vector<int32_t> counts = {1, 2, 4};
  if (all > 4) counts.push_back(all);
  for (const Problem &p : problems) {
    caseorder.push_back(p.name);
    benchmark::RegisterBenchmark(("product+load/" + p.name).c_str(),
                                 [&p](benchmark::State &st) { runproduct(st, p); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (int32_t t : counts)
      benchmark::RegisterBenchmark(("assemble/" + p.name + "/" + std::to_string(t)).c_str(),
                                   [&p, t](benchmark::State &st) { runassemble(st, p, t); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    for (int32_t t : counts)
      benchmark::RegisterBenchmark(("solve/" + p.name + "/" + std::to_string(t)).c_str(),
                                   [&p, t](benchmark::State &st) { runsolve(st, p, t); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&nargs, args.data());
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-20s %8s %12s %12s %8s %12s %12s %8s\n", "case", "threads", "product+ld",
              "assemble", "ratio", "solve seq", "solve par", "speedup");
  for (const std::string &name : caseorder)
    for (int32_t t : counts) {
      const double pl = results[name + "|product+load|1"];
      const double as = results[name + "|assemble|" + std::to_string(t)];
      const double s1 = results[name + "|solve|1"];
      const double st = results[name + "|solve|" + std::to_string(t)];
      std::printf("%-20s %8d %12.4f %12.4f %8.2f %12.5f %12.5f %8.2f\n", name.c_str(), t, pl, as,
                  as > 0 ? pl / as : 0.0, s1, st, st > 0 ? s1 / st : 0.0);
    }
  benchmark::Shutdown();
  return 0;
}
