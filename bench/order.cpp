// The minimum-score ordering core against SuiteSparse AMD: ordering time and
// the nonzeros of the Cholesky factor (counted by our symbolic tools for both
// orders) on 2-D 5-point and 3-D 7-point grids of 10^4 to 10^6 nodes, and on
// the normal-equations patterns A A' of large netlib problems.
//
// Usage: bench_order [benchmark flags] [--netlib=DIR] [--grid2d=K,...] [--grid3d=K,...]
//                    [--shuffle=SEED]
// --grid2d and --grid3d give the side lengths of the grids (defaults 100, 316,
// 1000 and 22, 46, 100); --shuffle numbers the grids' nodes at random.
// DIR holds the gzip-compressed fixed MPS files (maros-r7.mps.gz, pilot87.mps.gz,
// dfl001.mps.gz); without it the netlib cases are skipped. After the runs a
// table of ratios (ours / AMD) is printed, with a hash of our order (a change
// there means the order changed, not only its speed). Times are the calling
// thread's CPU time, the least over the iterations, so that other load on the
// machine counts little. KOVRA_BENCH_SCORE=k orders with score variant k
// (default 0, the approximate fill score); KOVRA_BENCH_PHASES prints the
// core's phase times; KOVRA_BENCH_REPEAT=r runs every case r times (default
// 3, 1 for the largest).
#include <amd.h>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <numeric>
#include <random>
#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "order/symord.h"
#include "order/symordcore.h"

namespace {

// A full symmetric pattern with the diagonal, lists ascending.
struct Pattern {
  std::string name;
  int32_t n = 0;
  std::vector<int32_t> cnt;
  std::vector<int64_t> ptr;
  std::vector<int32_t> idx;
  int64_t entries() const { return static_cast<int64_t>(idx.size()); }
};

Pattern grid(int32_t k, int32_t dims) {
  Pattern p;
  const int32_t kz = dims == 3 ? k : 1;
  p.n = k * k * kz;
  p.name = (dims == 3 ? "grid3d " : "grid2d ") + std::to_string(p.n);
  p.idx.reserve(static_cast<size_t>(p.n) * (2 * dims + 1));
  p.ptr.reserve(static_cast<size_t>(p.n));
  p.cnt.reserve(static_cast<size_t>(p.n));
  for (int32_t z = 0; z < kz; ++z)
    for (int32_t y = 0; y < k; ++y)
      for (int32_t x = 0; x < k; ++x) {
        const int32_t v = (z * k + y) * k + x;
        p.ptr.push_back(static_cast<int64_t>(p.idx.size()));
        if (z > 0) p.idx.push_back(v - k * k);
        if (y > 0) p.idx.push_back(v - k);
        if (x > 0) p.idx.push_back(v - 1);
        p.idx.push_back(v);
        if (x + 1 < k) p.idx.push_back(v + 1);
        if (y + 1 < k) p.idx.push_back(v + k);
        if (z + 1 < kz) p.idx.push_back(v + k * k);
        p.cnt.push_back(static_cast<int32_t>(p.idx.size() - p.ptr.back()));
      }
  return p;
}

// The pattern with its nodes renumbered at random (seeded), lists ascending:
// how much of an order's quality comes from the tie-breaking meeting a
// regular numbering.
void shuffle(Pattern *p, uint32_t seed) {
  std::vector<int32_t> newnum(p->n);
  std::iota(newnum.begin(), newnum.end(), 0);
  std::mt19937 rng(seed);
  std::shuffle(newnum.begin(), newnum.end(), rng);
  std::vector<std::vector<int32_t>> lists(p->n);
  for (int32_t j = 0; j < p->n; ++j)
    for (int64_t q = p->ptr[j]; q < p->ptr[j] + p->cnt[j]; ++q)
      lists[newnum[j]].push_back(newnum[p->idx[q]]);
  p->idx.clear();
  for (int32_t j = 0; j < p->n; ++j) {
    std::sort(lists[j].begin(), lists[j].end());
    p->ptr[j] = static_cast<int64_t>(p->idx.size());
    p->cnt[j] = static_cast<int32_t>(lists[j].size());
    p->idx.insert(p->idx.end(), lists[j].begin(), lists[j].end());
  }
  p->name += " shuffled";
}

// Fixed-format MPS, just enough for the constraint matrix pattern: the rows
// of the ROWS section other than the objective, and the COLUMNS entries.
std::string field(const std::string &line, size_t from, size_t len) {
  if (line.size() <= from) return "";
  std::string s = line.substr(from, len);
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(" \r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

bool readmps(const std::string &path, int32_t *nrows, std::vector<std::vector<int32_t>> *cols) {
  gzFile g = gzopen(path.c_str(), "rb");
  if (!g) return false;
  std::unordered_map<std::string, int32_t> rows, colnum;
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
      const std::string type = field(line, 1, 2), name = field(line, 4, 8);
      if (type != "N") rows[name] = m++;
    } else if (section == "COLUMNS") {
      const std::string col = field(line, 4, 8);
      if (field(line, 14, 8) == "'MARKER'") continue;
      auto it = colnum.find(col);
      if (it == colnum.end()) {
        it = colnum.emplace(col, static_cast<int32_t>(cols->size())).first;
        cols->emplace_back();
      }
      for (size_t at : {size_t{14}, size_t{39}}) {
        const auto r = rows.find(field(line, at, 8));
        if (r != rows.end()) (*cols)[it->second].push_back(r->second);
      }
    }
  }
  gzclose(g);
  *nrows = m;
  for (auto &c : *cols) {
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
  }
  return m > 0;
}

// The pattern of A A' through the library's normal-equations routines.
bool normalpattern(sysenv *sys, const std::string &path, const std::string &name, Pattern *out) {
  int32_t m = 0;
  std::vector<std::vector<int32_t>> cols;
  if (!readmps(path, &m, &cols)) return false;
  const int32_t ncol = static_cast<int32_t>(cols.size());
  std::vector<int32_t> cc, ci, rc(m, 0), ri;
  std::vector<int64_t> cs, rs(m);
  for (const auto &c : cols) {
    cs.push_back(static_cast<int64_t>(ci.size()));
    cc.push_back(static_cast<int32_t>(c.size()));
    ci.insert(ci.end(), c.begin(), c.end());
    for (int32_t r : c) ++rc[r];
  }
  int64_t s = 0;
  for (int32_t r = 0; r < m; ++r) rs[r] = s, s += rc[r];
  ri.resize(static_cast<size_t>(s));
  std::vector<int32_t> fillpos(rc.size(), 0);
  for (int32_t j = 0; j < ncol; ++j)
    for (int32_t r : cols[j]) ri[rs[r] + fillpos[r]++] = j;
  const symord_factor a{cc.data(), cs.data(), ci.data(), rc.data(), rs.data(), ri.data()};
  std::vector<int32_t> colnz(m), work(ncol + 2 * m);
  symord_normalcounts(sys, m, ncol, 0, &a, nullptr, nullptr, nullptr, nullptr, colnz.data(), 0,
                      static_cast<int64_t>(work.size()), work.data());
  int64_t total = 0;
  for (int32_t x : colnz) total += x;
  std::vector<int64_t> start(m);
  std::vector<int32_t> lower(static_cast<size_t>(total) + 1);
  symord_normalpattern(sys, m, ncol, 0, &a, nullptr, nullptr, nullptr, colnz.data(), start.data(),
                       lower.data(), 0, static_cast<int64_t>(work.size()), work.data());
  // Full symmetric lists with the diagonal, ascending.
  std::vector<std::vector<int32_t>> adj(m);
  for (int32_t v = 0; v < m; ++v) {
    adj[v].push_back(v);
    for (int32_t q = 0; q < colnz[v]; ++q) {
      const int32_t r = lower[start[v] + q];
      adj[v].push_back(r);
      adj[r].push_back(v);
    }
  }
  out->name = name + " A*A'";
  out->n = m;
  for (auto &l : adj) {
    std::sort(l.begin(), l.end());
    out->ptr.push_back(static_cast<int64_t>(out->idx.size()));
    out->cnt.push_back(static_cast<int32_t>(l.size()));
    out->idx.insert(out->idx.end(), l.begin(), l.end());
  }
  return true;
}

struct Env {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  bufenv *pool = bufenv_create(sys, 64, 0);
  bufenv *pool2 = bufenv_create(sys, 64, 1);
  Env() {
    sysenv_setmsgcallback(sys, 0, nullptr,
                          [](void *, const char *text) { std::fputs(text, stdout); });
  }
} env;

// Off-diagonal nonzeros of L under perm.
int64_t factornnz(const Pattern &p, const std::vector<int32_t> &perm) {
  std::vector<int32_t> newpos(p.n), work(7 * static_cast<size_t>(p.n));
  for (int32_t k = 0; k < p.n; ++k) newpos[perm[k]] = k;
  int64_t nnzl = 0;
  workcount flops;
  symord_factorcounts(env.sys, p.n, p.cnt.data(), p.ptr.data(), p.idx.data(), newpos.data(),
                      nullptr, &nnzl, &flops, 0, static_cast<int64_t>(work.size()), work.data());
  return nnzl;
}

// CPU time of the calling thread in seconds.
double cputime() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// FNV-1a over the order.
uint64_t permhash(const std::vector<int32_t> &perm) {
  uint64_t h = 1469598103934665603ull;
  for (int32_t v : perm)
    for (int b = 0; b < 4; ++b) {
      h ^= (static_cast<uint32_t>(v) >> (8 * b)) & 0xff;
      h *= 1099511628211ull;
    }
  return h;
}

struct Result {
  double seconds = 1e300;
  int64_t nnzl = 0;
  uint64_t hash = 0;
};
std::map<std::string, std::map<std::string, Result>> results;  // case -> method -> result
std::vector<std::string> caseorder;

void runours(benchmark::State &state, const Pattern *p) {
  symord_options opt;
  symord_clearresult(&opt);
  if (const char *v = std::getenv("KOVRA_BENCH_SCORE")) opt.scorevariant = std::atoi(v);
  const bool phases = std::getenv("KOVRA_BENCH_PHASES") != nullptr;
  opt.timinglevel = phases ? 1 : 0;
  symord_stats stats;
  std::vector<int32_t> weight(p->n, 1), perm(p->n);
  Result &r = results[p->name]["ours"];
  for (auto _ : state) {
    const double t0 = cputime();
    if (symordcore_order(env.sys, env.pool, env.pool2, &opt, p->n, p->cnt.data(), p->ptr.data(),
                         p->idx.data(), weight.data(), perm.data(), &stats) != 0)
      state.SkipWithError("ordering failed");
    r.seconds = std::min(r.seconds, cputime() - t0);
  }
  if (phases) symord_statsummary(env.sys, &stats);
  r.nnzl = factornnz(*p, perm);
  r.hash = permhash(perm);
  state.counters["nnzL"] = static_cast<double>(r.nnzl);
  state.counters["ns/entry"] = r.seconds * 1e9 / static_cast<double>(p->entries());
  state.counters["pivots"] = static_cast<double>(stats.counters[SYMORD_PH_CHOOSE]);
  state.counters["merged"] = static_cast<double>(stats.words[SYMORD_STAT_TOTALDUP]);
  state.counters["mass"] = static_cast<double>(stats.words[SYMORD_STAT_MASS]);
}

void runamd(benchmark::State &state, const Pattern *p) {
  std::vector<int32_t> ap(p->n + 1), perm(p->n);
  for (int32_t j = 0; j < p->n; ++j) ap[j] = static_cast<int32_t>(p->ptr[j]);
  ap[p->n] = static_cast<int32_t>(p->entries());
  double control[AMD_CONTROL], info[AMD_INFO];
  amd_defaults(control);
  Result &r = results[p->name]["amd"];
  for (auto _ : state) {
    const double t0 = cputime();
    if (amd_order(p->n, ap.data(), p->idx.data(), perm.data(), control, info) != AMD_OK)
      state.SkipWithError("amd_order failed");
    r.seconds = std::min(r.seconds, cputime() - t0);
  }
  r.nnzl = factornnz(*p, perm);
  state.counters["nnzL"] = static_cast<double>(r.nnzl);
  state.counters["ns/entry"] = r.seconds * 1e9 / static_cast<double>(p->entries());
  state.counters["dense"] = info[AMD_NDENSE];
  state.counters["gc"] = info[AMD_NCMPA];
}

}  // namespace

// Side lengths from a comma-separated list.
std::vector<int32_t> sides(const char *text) {
  std::vector<int32_t> out;
  for (const char *s = text; *s;) {
    char *end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s) break;
    if (v > 0) out.push_back(static_cast<int32_t>(v));
    s = *end == ',' ? end + 1 : end;
  }
  return out;
}

int main(int argc, char **argv) {
  std::string netlib, filter;
  std::vector<int32_t> sides2{100, 316, 1000}, sides3{22, 46, 100};
  uint32_t shuffleseed = 0;
  std::vector<char *> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--netlib=", 9) == 0)
      netlib = argv[i] + 9;
    else if (std::strncmp(argv[i], "--grid2d=", 9) == 0)
      sides2 = sides(argv[i] + 9);
    else if (std::strncmp(argv[i], "--grid3d=", 9) == 0)
      sides3 = sides(argv[i] + 9);
    else if (std::strncmp(argv[i], "--shuffle=", 10) == 0)
      shuffleseed = static_cast<uint32_t>(std::strtoul(argv[i] + 10, nullptr, 10));
    else
      args.push_back(argv[i]);
    if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0) filter = argv[i] + 19;
  }
  // Only the patterns some selected benchmark orders are built (the largest
  // take longer to build than to order).
  const std::regex selected(filter.empty() || filter == "all" ? "." : filter);
  auto wanted = [&](const std::string &name) {
    return std::regex_search("order/ours/" + name + "/", selected) ||
           std::regex_search("order/amd/" + name + "/", selected);
  };
  int nargs = static_cast<int>(args.size());
  benchmark::Initialize(&nargs, args.data());

  static std::vector<Pattern> patterns;
  patterns.reserve(sides2.size() + sides3.size() + 3);  // the benchmarks keep pointers
  for (int32_t dims : {2, 3})
    for (int32_t k : dims == 2 ? sides2 : sides3) {
      const int64_t n = static_cast<int64_t>(k) * k * (dims == 3 ? k : 1);
      if (!wanted((dims == 3 ? "grid3d " : "grid2d ") + std::to_string(n) +
                  (shuffleseed != 0 ? " shuffled" : "")))
        continue;
      patterns.push_back(grid(k, dims));
      if (shuffleseed != 0) shuffle(&patterns.back(), shuffleseed);
    }
  if (!netlib.empty())
    for (const char *name : {"maros-r7", "pilot87", "dfl001"}) {
      if (!wanted(std::string(name) + " A*A'")) continue;
      Pattern p;
      if (normalpattern(env.sys, netlib + "/" + name + ".mps.gz", name, &p))
        patterns.push_back(std::move(p));
      else
        std::fprintf(stderr, "cannot read %s/%s.mps.gz\n", netlib.c_str(), name);
    }
  const char *repeat = std::getenv("KOVRA_BENCH_REPEAT");
  for (const Pattern &p : patterns) {
    caseorder.push_back(p.name);
    const int iters = repeat ? std::max(1, std::atoi(repeat)) : p.n >= 500000 ? 1 : 3;
    benchmark::RegisterBenchmark(("order/ours/" + p.name).c_str(), runours, &p)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iters);
    benchmark::RegisterBenchmark(("order/amd/" + p.name).c_str(), runamd, &p)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iters);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%-22s %9s %9s %14s %14s %8s %8s %9s %9s %18s\n", "case", "n", "entries",
              "nnzL ours", "nnzL amd", "nnz x", "time x", "ns/entry", "amd ns/e", "order hash");
  for (const std::string &name : caseorder) {
    const auto it = results.find(name);
    if (it == results.end() || !it->second.count("ours") || !it->second.count("amd")) continue;
    const Result &o = it->second["ours"], &a = it->second["amd"];
    const Pattern *p = nullptr;
    for (const Pattern &q : patterns)
      if (q.name == name) p = &q;
    std::printf("%-22s %9d %9ld %14ld %14ld %8.3f %8.3f %9.1f %9.1f %016lx\n", name.c_str(), p->n,
                static_cast<long>(p->entries()), static_cast<long>(o.nnzl),
                static_cast<long>(a.nnzl),
                static_cast<double>(o.nnzl) / static_cast<double>(a.nnzl), o.seconds / a.seconds,
                o.seconds * 1e9 / static_cast<double>(p->entries()),
                a.seconds * 1e9 / static_cast<double>(p->entries()),
                static_cast<unsigned long>(o.hash));
  }
  return 0;
}
