// Whole solves of the SDPLIB problems (SDPA sparse files) with KVR_optimize
// at one thread and at all threads, against CSDP, SDPA and DSDP run as
// processes on the same files at the same thread counts, interleaved
// problem by problem. Per problem and solver: wall and CPU time (of all
// threads: on a loaded machine the CPU time compares better), interior-
// point iterations, the objective against the published optimum (a match
// is within max(1e-6, half a unit of the last digit SDPLIB gives) relative
// to the value) and the status; then per solver and thread count the
// number of problems solved and the shifted geometric mean of the wall
// times (shift 1 s) over the problems every run solved. Our time is that of
// KVR_optimize on a loaded task; a peer's is that of the process, which
// includes reading the file. Every run has a time limit (300 s by default).
//
// Usage: bench_sdplib [benchmark flags] [--problems=a,b,...] [--max-m=M]
//        [--threads=1,8] [--peers=csdp,sdpa,dsdp] [--no-csdp] [--limit=S]
//        [--log] [--max-iter=N] [--max-cor=N] [--profile]
// KOVRA_SDPLIB=dir overrides the problem folder (default ../shared/data/sdplib,
// whose README.md holds the optimal values). The peers are the programs
// `csdp` (Debian coinor-csdp), `sdpa` and `dsdp5` on the PATH; a missing one
// is skipped with a message. --peers= picks among them (empty: none;
// --no-csdp drops CSDP). --log prints our solver's log on stdout.
// --max-iter=N stops our solver after N interior-point iterations (for
// profiles of a few iterations of a large problem). --max-cor=N fixes the
// number of multiple correctors per iteration (default: the solver's own
// choice from its work estimates).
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
// Outcomes by solver ("ours" and the peers' names), problem and threads.
std::map<std::string, std::map<std::string, std::map<int32_t, Outcome>>> results;
int32_t timelimit = 300;
bool logon = false;
int32_t maxiter = -1;
int32_t maxcor = -1;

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
  Outcome &o = results["ours"][c->p.name][threads];
  for (auto _ : state) {
    kvrtask_t task = nullptr;
    KVRrescode_enum r = KVR_maketask(env, 0, 0, &task);
    if (r == KVR_RES_OK) r = sdpa::load(c->p, task);
    if (r == KVR_RES_OK) r = KVR_putintparam(task, KVR_IPAR_NUM_THREADS, threads);
    if (r == KVR_RES_OK) r = KVR_putdouparam(task, KVR_DPAR_OPTIMIZER_MAX_TIME, timelimit);
    if (r == KVR_RES_OK && maxiter >= 0)
      r = KVR_putintparam(task, KVR_IPAR_INTPNT_MAX_ITERATIONS, maxiter);
    if (r == KVR_RES_OK && maxcor >= 0)
      r = KVR_putintparam(task, KVR_IPAR_INTPNT_MAX_NUM_COR, maxcor);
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
    if (r == KVR_RES_TRM_MAX_TIME) {
      o.status = "time limit";
    } else if (r != KVR_RES_OK && r != KVR_RES_TRM_STALL) {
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

// A peer program: how it is called on a problem file with a thread count,
// and how its output (and exit status) gives the iterations, the objective
// in SDPA's sign convention and a status in the sense of the problem solved
// here ("optimal", "primal infeasible", "dual infeasible" or the peer's own
// word).
struct Peer {
  std::string name, program, bin;
  std::string (*args)(const std::string &file, const std::string &out, int32_t threads);
  void (*parse)(const std::string &text, int exitcode, Outcome *o);
};

// CSDP: "Iter: k" lines, "Primal objective value: x", the exit code.
std::string csdpargs(const std::string &file, const std::string &, int32_t) { return "'" + file + "'"; }
void csdpparse(const std::string &text, int ex, Outcome *o) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    int32_t k;
    double x;
    if (std::sscanf(line.c_str(), "Iter: %d", &k) == 1) o->iters = k;
    if (std::sscanf(line.c_str(), "Primal objective value: %lf", &x) == 1) o->obj = x;
  }
  static const char *const codes[] = {"optimal", "primal infeasible", "dual infeasible",
                                      "partial success", "iteration limit", "stuck at edge",
                                      "stuck (dual)", "lack of progress", "singular", "nan"};
  o->status = ex >= 0 && ex < 10 ? codes[ex] : "exit " + std::to_string(ex);
}

// SDPA: its result file holds "Iteration = k", "objValPrimal = x" and
// "phase.value = p"; its primal is the dual of the problem solved here.
std::string sdpaargs(const std::string &file, const std::string &out, int32_t threads) {
  return "-ds '" + file + "' -o '" + out + "' -numThreads " + std::to_string(threads);
}
void sdpaparse(const std::string &text, int ex, Outcome *o) {
  std::istringstream lines(text);
  std::string line, phase;
  while (std::getline(lines, line)) {
    int32_t k;
    double x;
    char word[64];
    if (std::sscanf(line.c_str(), " Iteration = %d", &k) == 1) o->iters = k;
    if (std::sscanf(line.c_str(), "objValPrimal = %lf", &x) == 1) o->obj = x;
    if (std::sscanf(line.c_str(), "phase.value = %63s", word) == 1) phase = word;
  }
  o->status = phase == "pdOPT"   ? "optimal"
              : phase == "pUNBD" ? "primal infeasible"
              : phase == "dUNBD" ? "dual infeasible"
              : !phase.empty()   ? phase
                                 : "exit " + std::to_string(ex);
}

// DSDP: the last row of its iteration table, "DSDP Solution: x" (of the
// opposite sign) and the line that says how it ended.
std::string dsdpargs(const std::string &file, const std::string &, int32_t) { return "'" + file + "'"; }
void dsdpparse(const std::string &text, int ex, Outcome *o) {
  std::istringstream lines(text);
  std::string line;
  bool table = false;
  while (std::getline(lines, line)) {
    int32_t k;
    double x;
    if (line.rfind("Iter ", 0) == 0) table = true;
    if (table && std::sscanf(line.c_str(), "%d %lf", &k, &x) == 2) o->iters = k;
    if (std::sscanf(line.c_str(), "DSDP Solution: %lf", &x) == 1) o->obj = -x;
    if (line.rfind("DSDP Converged", 0) == 0) o->status = "optimal";
    if (line.rfind("DSDP Terminated", 0) == 0) o->status = line.substr(16);
    if (line.find("Dual Unbounded, Primal Infeasible") != std::string::npos) o->status = "primal infeasible";
    if (line.find("Primal Unbounded, Dual Infeasible") != std::string::npos) o->status = "dual infeasible";
  }
  while (!o->status.empty() && (o->status.back() == ' ' || o->status.back() == '.')) o->status.pop_back();
  if (o->status.empty()) o->status = "exit " + std::to_string(ex);
}

std::vector<Peer> peers = {{"csdp", "csdp", "", csdpargs, csdpparse},
                           {"sdpa", "sdpa", "", sdpaargs, sdpaparse},
                           {"dsdp", "dsdp5", "", dsdpargs, dsdpparse}};

std::string onpath(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::stringstream ss(path ? path : "");
  std::string d;
  while (std::getline(ss, d, ':'))
    if (!d.empty() && access((d + "/" + program).c_str(), X_OK) == 0) return d + "/" + program;
  return "";
}

// A peer in a folder of its own (CSDP reads param.csdp from the working
// folder), on the decompressed file, with its OpenMP and BLAS threads set
// and the time limit; a run that hits the limit is "time limit".
void runpeer(benchmark::State &state, const Case *c, const Peer *peer, const std::string *file,
             int32_t threads) {
  Outcome &o = results[peer->name][c->p.name][threads];
  for (auto _ : state) {
    char tmpl[] = "/tmp/kovra-peer-XXXXXX";
    if (!mkdtemp(tmpl)) {
      state.SkipWithError("cannot make a temporary folder");
      continue;
    }
    const std::string work = tmpl, local = work + "/" + c->p.name + ".dat-s", out = work + "/out";
    std::string text;
    if (!sdpa::slurp(*file, &text)) {
      state.SkipWithError("cannot read the problem file");
      rmdir(tmpl);
      continue;
    }
    std::ofstream(local) << text;
    const std::string t = std::to_string(threads);
    const std::string cmd = "cd '" + work + "' && OMP_NUM_THREADS=" + t + " OPENBLAS_NUM_THREADS=" + t +
                            " OMP_WAIT_POLICY=PASSIVE timeout " + std::to_string(timelimit) + " '" +
                            peer->bin + "' " + peer->args(local, out, threads) + " 2>&1";
    const double c0 = cpuseconds(RUSAGE_CHILDREN);
    const auto t0 = std::chrono::steady_clock::now();
    FILE *pipe = popen(cmd.c_str(), "r");
    std::string log;
    if (pipe) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) log.append(buf, n);
    }
    const int rc = pipe ? pclose(pipe) : -1;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::string result;
    if (sdpa::slurp(out, &result)) log += result;
    unlink(local.c_str());
    unlink(out.c_str());
    unlink((work + "/" + c->p.name + ".dat-s.sol").c_str());
    rmdir(tmpl);
    state.SetIterationTime(s);
    o.ran = true;
    o.seconds = s;
    o.cpu = cpuseconds(RUSAGE_CHILDREN) - c0;
    const int ex = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    peer->parse(log, ex, &o);
    if (ex == 124) {
      o.status = "time limit";
      o.obj = NAN;
    }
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
// both relative to the published value; an infeasible problem matches by
// its status.
bool matches(const Outcome &o, const Optimum &opt) {
  if (!o.ran) return false;
  if (!opt.status.empty()) return o.status == expected(opt);
  const double v = std::fabs(opt.value);
  return relerror(o, opt) <= std::fmax(1e-6, 0.5 * opt.ulp / (v > 0.0 ? v : 1.0));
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
  std::vector<std::string> chosen = {"csdp", "sdpa", "dsdp"};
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
    } else if (a.rfind("--peers=", 0) == 0) {
      chosen.clear();
      std::stringstream ss(a.substr(8));
      std::string n;
      while (std::getline(ss, n, ',')) chosen.push_back(n);
    } else if (a.rfind("--limit=", 0) == 0) {
      timelimit = std::max(1, std::atoi(a.c_str() + 8));
    } else if (a == "--log") {
      logon = true;
    } else if (a == "--profile") {
      profileon = true;
      intpntseam_hooks = &profilehooks;
    } else if (a.rfind("--max-iter=", 0) == 0) {
      maxiter = std::max(0, std::atoi(a.c_str() + 11));
    } else if (a.rfind("--max-cor=", 0) == 0) {
      maxcor = std::max(0, std::atoi(a.c_str() + 10));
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
  std::vector<const Peer *> active;
  for (Peer &p : peers) {
    if (std::find(chosen.begin(), chosen.end(), p.name) == chosen.end()) continue;
    if (p.name == "csdp" && !withcsdp) continue;
    p.bin = onpath(p.program);
    if (p.bin.empty())
      std::fprintf(stderr, "bench_sdplib: %s not found on the PATH (scripts/install-deps --bench); "
                           "its side is skipped\n", p.program.c_str());
    else
      active.push_back(&p);
  }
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
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case *c = &cases[k];
    for (int32_t t : threads) {
      benchmark::RegisterBenchmark((c->p.name + "/ours/" + std::to_string(t)).c_str(), runours, c, t)
          ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
      for (const Peer *peer : active)
        benchmark::RegisterBenchmark((c->p.name + "/" + peer->name + "/" + std::to_string(t)).c_str(),
                                     runpeer, c, peer, &files[k], t)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::vector<std::string> solvers = {"ours"};
  for (const Peer *peer : active) solvers.push_back(peer->name);
  std::printf("\nSDPLIB: wall and CPU seconds, iterations, objective against the optimum, status "
              "(limit %d s)\n", timelimit);
  std::printf("%-10s %5s %-6s %3s | %-17s | %9s %9s %4s %-14s %-7s %-5s %s\n", "problem", "m",
              "solver", "thr", "optimum", "wall s", "cpu s", "it", "objective", "rel.err", "", "status");
  for (const Case &c : cases)
    for (int32_t t : threads)
      for (const std::string &sv : solvers) {
        const Outcome &a = results[sv][c.p.name][t];
        if (!a.ran && a.status.empty()) continue;
        char optbuf[32];
        if (c.opt.status.empty())
          std::snprintf(optbuf, sizeof optbuf, "%.7g", c.opt.value);
        else
          std::snprintf(optbuf, sizeof optbuf, "%s", expected(c.opt).c_str());
        std::printf("%-10s %5d %-6s %3d | %-17s | %9.3f %9.3f %4d %-14.8g %-7.1e %-5s %s\n",
                    c.p.name.c_str(), c.p.m, sv.c_str(), t, optbuf, a.seconds, a.cpu, a.iters, a.obj,
                    relerror(a, c.opt), matches(a, c.opt) ? "match" : "off",
                    a.status.empty() ? "-" : a.status.c_str());
      }

  // Solved: the objective (or the infeasibility status) matches, whatever
  // the solver said of its accuracy; the geometric mean is over the
  // problems every run solved.
  auto solved = [&](const std::string &sv, const Case &c, int32_t t) {
    return matches(results[sv][c.p.name][t], c.opt);
  };
  std::vector<const Case *> common;
  for (const Case &c : cases) {
    bool all = true;
    for (const std::string &sv : solvers)
      for (int32_t t : threads) all = all && solved(sv, c, t);
    if (all) common.push_back(&c);
  }
  std::printf("\nSummary over %zu problems: solved, and the shifted geometric mean of the wall "
              "seconds (shift 1 s) over the %zu all runs solved\n", cases.size(), common.size());
  std::printf("%-6s %3s | %6s | %9s\n", "solver", "thr", "solved", "sgm s");
  for (const std::string &sv : solvers)
    for (int32_t t : threads) {
      int32_t count = 0;
      for (const Case &c : cases) count += solved(sv, c, t) ? 1 : 0;
      double logs = 0.0;
      for (const Case *c : common) logs += std::log(results[sv][c->p.name][t].seconds + 1.0);
      const double sgm = common.empty() ? NAN : std::exp(logs / common.size()) - 1.0;
      std::printf("%-6s %3d | %6d | %9.3f\n", sv.c_str(), t, count, sgm);
    }
  return 0;
}
