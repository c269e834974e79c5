// Whole solves of the SDPLIB problems (SDPA sparse files) with KVR_optimize
// at one thread and at all threads, against CSDP run as a process on the
// same files at the same thread counts. Per problem: wall and CPU time (of
// all threads: on a loaded machine the CPU time compares better), interior-
// point iterations, the objective against the published optimum (a match
// is within a unit of the last digit SDPLIB gives: some of its values are
// truncated rather than rounded, gpp100's for one), and the ratio of
// the times (ours / CSDP). Our time is that of KVR_optimize on a loaded task;
// CSDP's is that of the process, which includes reading the file.
//
// Usage: bench_sdplib [benchmark flags] [--problems=a,b,...] [--max-m=M]
//        [--threads=1,8] [--no-csdp] [--log] [--max-iter=N] [--profile]
// KOVRA_SDPLIB=dir overrides the problem folder (default ../shared/data/sdplib,
// whose README.md holds the optimal values). CSDP is the binary `csdp` on
// the PATH (Debian coinor-csdp, installed by `scripts/install-deps --bench`);
// without it its side is skipped with a message. --log prints our solver's
// log on stdout. --max-iter=N stops our solver after N interior-point
// iterations (for profiles of a few iterations of a large problem).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cpub/systime.h"
#include "homo/intpnt.h"
#include "homo/intpntco.h"
#include "homo/intpntseam.h"
#include "homo/ipfac.h"
#include "sdpa.h"

namespace {

int32_t allthreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

// A published optimum: the value and a unit of its last digit, or a
// status word ("primal infeasible", "dual infeasible").
struct Optimum {
  double value = NAN;
  double ulp = NAN;
  std::string status;
};

Optimum parseoptimum(const std::string &cell) {
  Optimum o;
  const char *s = cell.c_str();
  while (*s == ' ') ++s;
  char *end = nullptr;
  o.value = std::strtod(s, &end);
  if (end == s) {
    o.value = NAN;
    o.status = cell.substr(static_cast<size_t>(s - cell.c_str()));
    while (!o.status.empty() && o.status.back() == ' ') o.status.pop_back();
    return o;
  }
  // Digits after the point of the mantissa, and the exponent.
  const std::string num(s, static_cast<size_t>(end - s));
  const size_t e = num.find_first_of("eE"), dot = num.find('.');
  const std::string mant = num.substr(0, e);
  const int32_t decimals =
      dot == std::string::npos || dot > mant.size() ? 0 : static_cast<int32_t>(mant.size() - dot - 1);
  const int32_t exp = e == std::string::npos ? 0 : std::atoi(num.c_str() + e + 1);
  o.ulp = std::pow(10.0, exp - decimals);
  return o;
}

// The table of README.md: | problem | m | n | optimal objective |.
std::map<std::string, Optimum> optima(const std::string &dir) {
  std::map<std::string, Optimum> r;
  std::ifstream in(dir + "/README.md");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '|')) cells.push_back(cell);
    if (cells.size() < 5 || line[0] != '|') continue;
    std::string name = cells[1];
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    if (name.empty() || name == "problem" || name[0] == '-') continue;
    r[name] = parseoptimum(cells[4]);
  }
  return r;
}

struct Outcome {
  bool ran = false;
  double seconds = NAN;
  double cpu = NAN;  // CPU seconds of all threads (the machine may be loaded)
  int32_t iters = -1;
  double obj = NAN;
  std::string status;  // result code, or the solution/problem status
};

// --profile: where an iteration of our last solve went, by stage (seconds
// per iteration): forming the Schur complement, factoring it, computing the
// scalings of the semidefinite blocks (Cholesky factors, the decomposition
// of their product; "decomp." is every eigenvalue or singular value
// decomposition of the loop, most of them inside), applying them (every
// congruence, also those the solves with the factor make), the step-length
// eigenvalues, and the rest (the triangular solves among it). The solves
// with the factor, their congruences included, follow in parentheses, then
// the congruences and the refinement steps of the Newton solves per iteration.
bool profileon = false;
void finished(void *, const ipfac *f, const intpntco_work *w) {
  const intpnt_stats *st = w->stats;
  sysenv *sys = w->sys;
  auto loop = [&](int32_t k) { return st->ncalls[k] > 0 ? sysenv_timeseconds(sys, &st->time[k]) : 0.0; };
  auto fac = [&](int32_t k) { return f->ncalls[k] > 0 ? sysenv_timeseconds(sys, &f->time[k]) : 0.0; };
  const double it = std::max(1, st->ncalls[INTPNT_TIMER_UPDATE]);
  const double total = loop(5), schur = fac(3), factor = fac(1) - schur, solve = fac(2);
  const double comp = loop(INTPNT_TIMER_SDPUPDATE), svd = loop(INTPNT_TIMER_EIG);
  const double apply = loop(INTPNT_TIMER_SDPSCALE), step = loop(INTPNT_TIMER_STEPEIG);
  const double rest = total - schur - factor - comp - apply - step;
  std::printf("profile s/iter: total %.4f | schur %.4f factor %.4f scaling %.4f (decomp. %.4f) "
              "congruences %.4f step %.4f rest %.4f (solves %.4f) | per iteration: %.1f "
              "congruences, %.1f refinement steps\n",
              total / it, schur / it, factor / it, comp / it, svd / it, apply / it, step / it,
              rest / it, solve / it, st->ncalls[INTPNT_TIMER_SDPSCALE] / it, st->istat[40] / it);
}
const intpntseam_testhooks profilehooks{nullptr, nullptr, nullptr, finished};

struct Case {
  sdpa::Problem p;
  Optimum opt;
};
std::map<std::string, std::map<int32_t, Outcome>> ours, csdp;
bool logon = false;
int32_t maxiter = -1;

void KVR_CALL printlog(void *, const char *s) { std::fputs(s, stdout); }

double cpuseconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

std::string codename(KVRrescode_enum r) {
  char sym[KVR_MAX_STR_LEN] = "", desc[KVR_MAX_STR_LEN] = "";
  KVR_getcodedesc(r, sym, desc);
  return sym[0] ? sym : std::to_string(static_cast<int>(r));
}

void runours(benchmark::State &state, const Case *c, int32_t threads) {
  static kvrenv_t env = [] {
    kvrenv_t e = nullptr;
    KVR_makeenv(&e, nullptr);
    return e;
  }();
  Outcome &o = ours[c->p.name][threads];
  for (auto _ : state) {
    kvrtask_t task = nullptr;
    KVRrescode_enum r = KVR_maketask(env, 0, 0, &task);
    if (r == KVR_RES_OK) r = sdpa::load(c->p, task);
    if (r == KVR_RES_OK) r = KVR_putintparam(task, KVR_IPAR_NUM_THREADS, threads);
    if (r == KVR_RES_OK && maxiter >= 0)
      r = KVR_putintparam(task, KVR_IPAR_INTPNT_MAX_ITERATIONS, maxiter);
    if (r == KVR_RES_OK && logon) r = KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, nullptr, printlog);
    if (r != KVR_RES_OK) {
      o.status = "load " + codename(r);
      state.SkipWithError(o.status.c_str());
      KVR_deletetask(&task);
      continue;
    }
    const double c0 = cpuseconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    r = KVR_optimize(task);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    o.ran = true;
    o.seconds = s;
    o.cpu = cpuseconds(RUSAGE_SELF) - c0;
    KVR_getintinf(task, KVR_IINF_INTPNT_ITER, &o.iters);
    // A stalled run may still end with a solution that passes the relaxed
    // (near-optimal) test: its status and objective are shown with the stall.
    if (r != KVR_RES_OK && r != KVR_RES_TRM_STALL) {
      o.status = codename(r);
    } else {
      int32_t solsta = 0, prosta = 0;
      KVR_getsolsta(task, KVR_SOL_ITR, &solsta);
      KVR_getprosta(task, KVR_SOL_ITR, &prosta);
      KVR_getprimalobj(task, KVR_SOL_ITR, &o.obj);
      o.status = solsta == KVR_SOL_STA_OPTIMAL ? "optimal"
                 : prosta == KVR_PRO_STA_PRIM_INFEAS ? "primal infeasible"
                 : prosta == KVR_PRO_STA_DUAL_INFEAS ? "dual infeasible"
                                                     : "solsta " + std::to_string(solsta);
      if (r == KVR_RES_TRM_STALL) o.status = "stall: " + o.status;
    }
    KVR_deletetask(&task);
  }
  state.counters["iter"] = o.iters;
}

// CSDP in a folder of its own (it reads param.csdp from the working folder),
// on the decompressed file, with its OpenMP and BLAS threads set.
std::string csdppath() {
  const char *path = std::getenv("PATH");
  std::stringstream ss(path ? path : "");
  std::string d;
  while (std::getline(ss, d, ':'))
    if (!d.empty() && access((d + "/csdp").c_str(), X_OK) == 0) return d + "/csdp";
  return "";
}

void runcsdp(benchmark::State &state, const Case *c, const std::string *bin,
             const std::string *file, int32_t threads) {
  Outcome &o = csdp[c->p.name][threads];
  for (auto _ : state) {
    char tmpl[] = "/tmp/kovra-csdp-XXXXXX";
    if (!mkdtemp(tmpl)) {
      state.SkipWithError("cannot make a temporary folder");
      continue;
    }
    const std::string work = tmpl, local = work + "/" + c->p.name + ".dat-s";
    std::string text;
    if (!sdpa::slurp(*file, &text)) {
      state.SkipWithError("cannot read the problem file");
      rmdir(tmpl);
      continue;
    }
    std::ofstream(local) << text;
    const std::string t = std::to_string(threads);
    const std::string cmd = "cd '" + work + "' && OMP_NUM_THREADS=" + t +
                            " OPENBLAS_NUM_THREADS=" + t + " OMP_WAIT_POLICY=PASSIVE '" + *bin +
                            "' '" + local + "' 2>&1";
    const double c0 = cpuseconds(RUSAGE_CHILDREN);
    const auto t0 = std::chrono::steady_clock::now();
    FILE *pipe = popen(cmd.c_str(), "r");
    std::string out;
    if (pipe) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    }
    const int rc = pipe ? pclose(pipe) : -1;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    unlink(local.c_str());
    rmdir(tmpl);
    state.SetIterationTime(s);
    o.ran = true;
    o.seconds = s;
    o.cpu = cpuseconds(RUSAGE_CHILDREN) - c0;
    // The last "Iter: k" line is iteration k; "Primal objective value: x".
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      int32_t k;
      double x;
      if (std::sscanf(line.c_str(), "Iter: %d", &k) == 1) o.iters = k;
      if (std::sscanf(line.c_str(), "Primal objective value: %lf", &x) == 1) o.obj = x;
    }
    static const char *const codes[] = {"success", "primal infeasible", "dual infeasible",
                                        "partial success", "iteration limit", "stuck at edge",
                                        "stuck (dual)", "lack of progress", "singular", "nan"};
    const int ex = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    o.status = ex >= 0 && ex < 10 ? codes[ex] : "exit " + std::to_string(ex);
  }
  state.counters["iter"] = o.iters;
}

// SDPLIB names infeasibility in SDPA's sense, whose primal is the dual of
// the problem solved here (and of CSDP's).
std::string expected(const Optimum &opt) {
  if (opt.status == "primal infeasible") return "dual infeasible";
  if (opt.status == "dual infeasible") return "primal infeasible";
  return opt.status;
}

// Error relative to the published value (to 1 where that is 0).
double relerror(const Outcome &o, const Optimum &opt) {
  if (!o.ran || !opt.status.empty()) return NAN;
  const double v = std::fabs(opt.value);
  return std::fabs(o.obj - opt.value) / (v > 0.0 ? v : 1.0);
}

// A value matches within max(1e-6, half a unit of the table's last digit),
// both relative to the published value.
std::string verdict(const Outcome &o, const Optimum &opt) {
  if (!o.ran) return o.status.empty() ? "-" : o.status;
  if (!opt.status.empty()) return o.status == expected(opt) ? "match" : o.status + ", off";
  if (std::isnan(o.obj)) return o.status;
  const double v = std::fabs(opt.value);
  if (!(relerror(o, opt) <= std::fmax(1e-6, 0.5 * opt.ulp / (v > 0.0 ? v : 1.0))))
    return o.status + ", off";
  return o.status.rfind("stall", 0) == 0 ? "stall: match" : "match";
}

}  // namespace

int main(int argc, char **argv) {
  // OpenMP threads that spin while they wait slow everything else down on a
  // shared machine; the runtime reads the policy when it loads. The library
  // runs the BLAS on one thread (its own pool does the threading), so the
  // BLAS need start no threads of its own that would only spin.
  if (!std::getenv("OMP_WAIT_POLICY")) {
    setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
    if (!std::getenv("OPENBLAS_NUM_THREADS")) setenv("OPENBLAS_NUM_THREADS", "1", 1);
    execv("/proc/self/exe", argv);
  }
  std::vector<std::string> only;
  int32_t maxm = 1 << 30;
  std::vector<int32_t> threads = {1, allthreads()};
  bool withcsdp = true;
  std::vector<char *> args;
  for (int32_t i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--problems=", 0) == 0) {
      std::stringstream ss(a.substr(11));
      std::string n;
      while (std::getline(ss, n, ',')) only.push_back(n);
    } else if (a.rfind("--max-m=", 0) == 0) {
      maxm = std::atoi(a.c_str() + 8);
    } else if (a.rfind("--threads=", 0) == 0) {
      threads.clear();
      std::stringstream ss(a.substr(10));
      std::string n;
      while (std::getline(ss, n, ',')) threads.push_back(std::max(1, std::atoi(n.c_str())));
    } else if (a == "--no-csdp") {
      withcsdp = false;
    } else if (a == "--log") {
      logon = true;
    } else if (a == "--profile") {
      profileon = true;
      intpntseam_hooks = &profilehooks;
    } else if (a.rfind("--max-iter=", 0) == 0) {
      maxiter = std::max(0, std::atoi(a.c_str() + 11));
    } else {
      args.push_back(argv[i]);
    }
  }
  int32_t nargs = static_cast<int32_t>(args.size());
  benchmark::Initialize(&nargs, args.data());

  const std::string dir = sdpa::dir();
  if (dir.empty()) {
    std::fprintf(stderr, "bench_sdplib: no SDPLIB folder (set KOVRA_SDPLIB)\n");
    return 0;
  }
  const std::string bin = withcsdp ? csdppath() : "";
  if (withcsdp && bin.empty())
    std::fprintf(stderr, "bench_sdplib: csdp not found on the PATH (install coinor-csdp with "
                         "scripts/install-deps --bench); CSDP's side is skipped\n");
  const auto opts = optima(dir);

  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string f = e->d_name, suffix = ".dat-s.gz";
      if (f.size() > suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(f.substr(0, f.size() - suffix.size()));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  static std::vector<Case> cases;
  static std::vector<std::string> files;
  cases.reserve(names.size());
  files.reserve(names.size());
  for (const std::string &n : names) {
    if (!only.empty() && std::find(only.begin(), only.end(), n) == only.end()) continue;
    Case c;
    c.p.name = n;
    std::string why;
    if (!sdpa::read(dir + "/" + n + ".dat-s.gz", &c.p, &why)) {
      std::fprintf(stderr, "bench_sdplib: %s: %s\n", n.c_str(), why.c_str());
      continue;
    }
    if (c.p.m > maxm) continue;
    auto it = opts.find(n);
    if (it != opts.end()) c.opt = it->second;
    cases.push_back(std::move(c));
    files.push_back(dir + "/" + n + ".dat-s.gz");
  }
  static std::string csdpbin = bin;
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case *c = &cases[k];
    for (int32_t t : threads) {
      benchmark::RegisterBenchmark((c->p.name + "/ours/" + std::to_string(t)).c_str(), runours, c, t)
          ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
      if (!csdpbin.empty())
        benchmark::RegisterBenchmark((c->p.name + "/csdp/" + std::to_string(t)).c_str(), runcsdp, c,
                                     &csdpbin, &files[k], t)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nSDPLIB: wall and CPU seconds, iterations, objective vs optimum (ratios: ours / "
              "CSDP, wall and CPU)\n");
  std::printf(
      "%-10s %5s %3s | %-17s | %9s %9s %4s %-14s %-7s %-24s | %9s %9s %4s %-14s %-7s %-20s | %6s "
      "%6s\n",
      "problem", "m", "thr", "optimum", "ours s", "cpu s", "it", "objective", "rel.err", "ours",
      "csdp s", "cpu s", "it", "objective", "rel.err", "csdp", "ratio", "cpu");
  for (const Case &c : cases)
    for (int32_t t : threads) {
      const Outcome &a = ours[c.p.name][t], &b = csdp[c.p.name][t];
      if (!a.ran && !b.ran && a.status.empty() && b.status.empty()) continue;
      char optbuf[32];
      if (c.opt.status.empty())
        std::snprintf(optbuf, sizeof optbuf, "%.7g", c.opt.value);
      else
        std::snprintf(optbuf, sizeof optbuf, "%s", expected(c.opt).c_str());
      std::printf(
          "%-10s %5d %3d | %-17s | %9.3f %9.3f %4d %-14.8g %-7.1e %-24s | %9.3f %9.3f %4d %-14.8g "
          "%-7.1e %-20s | %6.2f %6.2f\n",
          c.p.name.c_str(), c.p.m, t, optbuf, a.seconds, a.cpu, a.iters, a.obj, relerror(a, c.opt),
          verdict(a, c.opt).c_str(), b.seconds, b.cpu, b.iters, b.obj, relerror(b, c.opt),
          verdict(b, c.opt).c_str(), a.seconds / b.seconds, a.cpu / b.cpu);
    }
  return 0;
}
