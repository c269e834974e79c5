// Whole solves of the netlib LPs, each its own process on the same .mps.gz
// file: ours (this program with --solve: KVR_readdata and KVR_optimize with
// the interior point), HiGHS's interior point (`highs --solver ipm
// --run_crossover off`) and Clp's barrier (`clp f -crossover off -barrier`),
// at 1 and 8 threads (Clp's barrier runs on one), interleaved round by round;
// the least wall time of the rounds counts. The table gives the times and each
// solver's objective against netlib/optima.tsv; the summary the shifted
// geometric means (shift 10 ms) of the problems every solver got right, the
// ratio of ours to the better peer, and the load average before and after.
//
// With --forms ours also runs with the standard form fixed to the primal
// ("primal") and to the dual ("dual") beside the free choice ("ours"): the
// table marks the problems the free choice solved through the dual, and the
// summary gives the free choice against the faster fixed form.
//
// With --crossover every solver gives a basic solution: ours with
// KVR_IPAR_INTPNT_BASIS on (otherwise it is off), HiGHS's interior point with
// its crossover and Clp's barrier with its crossover; objectives must agree
// to 1e-9, and the summary adds the share of our optimizer time spent in
// basis identification.
//
// With --split (and --crossover) ours also runs without basis identification
// ("nobasis", its interior solution held to 1e-8), and the summary splits the
// cost of the basic solution: both shifted geometric means over the problems
// every solver got right, the summed optimizer times, the identification and
// its clean step, and the interior-point iterations of both runs (more when
// a basis is wanted: the interior point's stopping test is tighter then).
//
// Usage: bench_lpnetlib [benchmark flags] [--problems=a,b,...] [--threads=1,8]
//        [--rounds=N] [--no-highs] [--no-clp] [--forms] [--crossover] [--split]
//        bench_lpnetlib --solve=FILE [--threads=N] [--form=N] [--basis=0|1]   one solve, one result line
// KOVRA_NETLIB=dir overrides the folder of .mps.gz files; HIGHS=path the
// HiGHS binary (default: highs on the PATH, else ../peers-build/bin/highs);
// CLP=path the Clp binary (default: clp on the PATH).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <kovra.h>

#include "netlibfiles.h"

namespace {

using netlibfiles::runcommand;
using netlibfiles::sgm;

int32_t rounds = 3;
std::string self;  // this program, for the --solve children
bool crossover = false;

struct Problem {
  std::string name, file;
  double optimum = NAN;
};

struct Outcome {
  bool ran = false, optimal = false, dual = false;
  double seconds = HUGE_VAL, obj = NAN;
  // Ours: basis identification, its clean step, the whole optimizer and the
  // interior-point iterations.
  double bitime = 0, cleantime = 0, opttime = 0;
  int32_t ipiter = 0;
};

// solver -> problem -> threads -> best outcome
std::map<std::string, std::map<std::string, std::map<int32_t, Outcome>>> outcomes;

// One solve as a child of this process: "KOVRA <ok> <objective> <dual>
// <basis identification s> <optimizer s> <clean step s> <interior-point
// iterations>"; with basis the basic solution counts.
int solveone(const char *file, int32_t threads, int32_t form, int32_t basis) {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  if (KVR_makeenv(&env, nullptr) != KVR_RES_OK || KVR_makeemptytask(env, &task) != KVR_RES_OK)
    return 1;
  KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
  KVR_putintparam(task, KVR_IPAR_NUM_THREADS, threads);
  KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_INTPNT);
  KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, form);
  KVR_putintparam(task, KVR_IPAR_INTPNT_BASIS, basis ? KVR_BI_ALWAYS : KVR_BI_NEVER);
  KVRrescode_enum r = KVR_readdata(task, file);
  if (r == KVR_RES_OK) r = KVR_optimize(task);
  int32_t solsta = 0, dual = 0, ipiter = 0;
  double obj = NAN, bitime = 0, opttime = 0, cleantime = 0;
  const int32_t w = basis ? KVR_SOL_BAS : KVR_SOL_ITR;
  KVR_getsolsta(task, w, &solsta);
  KVR_getprimalobj(task, w, &obj);
  KVR_getintinf(task, KVR_IINF_INTPNT_SOLVE_DUAL, &dual);
  KVR_getdouinf(task, KVR_DINF_BI_TIME, &bitime);
  KVR_getdouinf(task, KVR_DINF_OPTIMIZER_TIME, &opttime);
  KVR_getdouinf(task, KVR_DINF_BI_CLEAN_TIME, &cleantime);
  KVR_getintinf(task, KVR_IINF_INTPNT_ITER, &ipiter);
  std::printf("KOVRA %d %.15g %d %.6f %.6f %.6f %d\n",
              r == KVR_RES_OK && solsta == KVR_SOL_STA_OPTIMAL ? 1 : 0, obj, dual, bitime,
              opttime, cleantime, ipiter);
  KVR_deletetask(&task);
  KVR_deleteenv(&env);
  return 0;
}


// The first line value matching one of the formats.
bool scanvalue(const std::string &out, std::initializer_list<const char *> formats, double *v) {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    for (const char *f : formats)
      if (std::sscanf(line.c_str(), f, v) == 1) return true;
  return false;
}

bool contains(const std::string &out, const char *text) {
  return out.find(text) != std::string::npos;
}

struct Solver {
  std::string name, bin;
};

// Ours under a solve form: the free choice, the primal or the dual; and the
// free choice without basis identification.
bool isours(const std::string &name) {
  return name == "ours" || name == "primal" || name == "dual" || name == "nobasis";
}
int32_t formof(const std::string &name) {
  return name == "primal" ? KVR_SOLVE_PRIMAL : name == "dual" ? KVR_SOLVE_DUAL : KVR_SOLVE_FREE;
}

// One solve of file by the solver as a process: its wall time and output.
// HiGHS reads its thread count from an options file in a folder of its own.
bool solveprocess(const Solver &s, const std::string &file, int32_t threads, double *secs,
                  std::string *out) {
  std::string cmd, work;
  if (isours(s.name)) {
    cmd = "'" + self + "' --solve='" + file + "' --threads=" + std::to_string(threads) +
          " --form=" + std::to_string(formof(s.name)) + " --basis=" + (crossover && s.name != "nobasis" ? "1" : "0");
  } else if (s.name == "highs") {
    char tmpl[] = "/tmp/kovra-highs-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    work = tmpl;
    std::ofstream(work + "/options.txt") << "threads = " << threads << "\n";
    cmd = "cd '" + work + "' && '" + s.bin + "' --model_file '" + file +
          "' --solver ipm --run_crossover " + (crossover ? "on" : "off") +
          " --options_file options.txt";
  } else {
    cmd = "'" + s.bin + "' '" + file + "'" + (crossover ? "" : " -crossover off") + " -barrier";
  }
  *secs = runcommand(cmd + " 2>&1", out);
  if (!work.empty()) {
    unlink((work + "/options.txt").c_str());
    rmdir(work.c_str());
  }
  return true;
}

// The least time of ten runs on a file that does not exist: loading the
// program and its libraries, and the set-up before the read.
std::map<std::string, double> startup;

void run(benchmark::State &state, const Solver *s, const Problem *p, int32_t threads) {
  Outcome &best = outcomes[s->name][p->name][threads];
  for (auto _ : state) {
    std::string out;
    double secs = 0;
    if (!solveprocess(*s, p->file, threads, &secs, &out)) {
      state.SkipWithError("cannot make a temporary folder");
      continue;
    }
    state.SetIterationTime(secs);
    Outcome o;
    o.ran = true;
    o.seconds = secs;
    if (isours(s->name)) {
      int ok = 0, dual = 0;
      std::istringstream lines(out);
      std::string line;
      while (std::getline(lines, line))
        if (std::sscanf(line.c_str(), "KOVRA %d %lf %d %lf %lf %lf %d", &ok, &o.obj, &dual,
                        &o.bitime, &o.opttime, &o.cleantime, &o.ipiter) == 7)
          break;
      o.optimal = ok == 1;
      o.dual = dual == 1;
    } else if (s->name == "highs") {
      o.optimal = contains(out, "Model status        : Optimal");
      scanvalue(out, {"Objective value     : %lf", "Objective value : %lf"}, &o.obj);
    } else {
      o.optimal = scanvalue(out, {"Optimal objective %lf"}, &o.obj);
    }
    if (!best.ran || secs < best.seconds) best = o;
  }
}

// Whether the solver's answer is a basic solution.
bool basicof(const std::string &name) { return crossover && name != "nobasis"; }

// Basic solutions are held to 1e-9, interior ones to 1e-8.
double objtol(bool basic) { return basic ? 1e-9 : 1e-8; }

bool right(const Outcome &o, double optimum, bool basic = crossover) {
  return o.ran && o.optimal &&
         std::fabs(o.obj - optimum) <= objtol(basic) * std::max(1.0, std::fabs(optimum));
}

std::string verdict(const Outcome &o, double optimum, bool basic = crossover) {
  if (!o.ran) return "-";
  if (!o.optimal) return "not optimal";
  char b[32];
  const double err = std::fabs(o.obj - optimum) / std::max(1.0, std::fabs(optimum));
  std::snprintf(b, sizeof b, "%s %.0e", err <= objtol(basic) ? "ok" : "OFF", err);
  return b;
}

std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}


}  // namespace

int main(int argc, char **argv) {
  netlibfiles::quietthreads(argv);
  std::vector<std::string> only;
  std::vector<int32_t> threads = {1, 8};
  bool withhighs = true, withclp = true, forms = false, split = false;
  int32_t form = KVR_SOLVE_FREE, basis = 0;
  const char *solvefile = nullptr;
  std::vector<char *> args;
  for (int32_t i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--problems=", 0) == 0) {
      only = netlibfiles::items(a.substr(11));
    } else if (a.rfind("--threads=", 0) == 0) {
      threads.clear();
      for (const std::string &n : netlibfiles::items(a.substr(10)))
        threads.push_back(std::max(1, std::atoi(n.c_str())));
    } else if (a.rfind("--rounds=", 0) == 0) {
      rounds = std::max(1, std::atoi(a.c_str() + 9));
    } else if (a.rfind("--solve=", 0) == 0) {
      solvefile = argv[i] + 8;
    } else if (a.rfind("--form=", 0) == 0) {
      form = std::atoi(a.c_str() + 7);
    } else if (a.rfind("--basis=", 0) == 0) {
      basis = std::atoi(a.c_str() + 8);
    } else if (a == "--forms") {
      forms = true;
    } else if (a == "--crossover") {
      crossover = true;
    } else if (a == "--split") {
      split = true;
    } else if (a == "--no-highs") {
      withhighs = false;
    } else if (a == "--no-clp") {
      withclp = false;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (solvefile) return solveone(solvefile, threads.empty() ? 1 : threads.front(), form, basis);
  self = netlibfiles::selfexe();
  if (self.empty()) return 1;

  int32_t nargs = static_cast<int32_t>(args.size());
  benchmark::Initialize(&nargs, args.data());
  const std::string dir = netlibfiles::dir();
  if (dir.empty()) {
    std::fprintf(stderr, "bench_lpnetlib: no netlib folder (set KOVRA_NETLIB)\n");
    return 0;
  }
  static std::vector<Solver> solvers = {{"ours", self}};
  if (forms) {
    solvers.push_back({"primal", self});
    solvers.push_back({"dual", self});
  }
  split = split && crossover;
  if (split) solvers.push_back({"nobasis", self});
  if (withhighs) {
    const std::string b = netlibfiles::highspath();
    if (b.empty())
      std::fprintf(stderr,
                   "bench_lpnetlib: no HiGHS binary (build it with "
                   "../shared/peers/build-highs.sh ../peers-build or set HIGHS); skipped\n");
    else
      solvers.push_back({"highs", b});
  }
  if (withclp) {
    std::string b;
    if (const char *c = std::getenv("CLP")) b = c;
    else if (std::system("command -v clp > /dev/null 2>&1") == 0) b = "clp";
    if (b.empty())
      std::fprintf(stderr, "bench_lpnetlib: no clp (Debian coinor-clp); skipped\n");
    else
      solvers.push_back({"clp", b});
  }
  const auto opt = netlibfiles::optima(dir);
  static std::vector<Problem> problems;
  for (const std::string &n : netlibfiles::names(dir)) {
    if (!only.empty() && std::find(only.begin(), only.end(), n) == only.end()) continue;
    Problem p;
    p.name = n;
    p.file = dir + "/" + n + ".mps.gz";
    auto it = opt.find(n);
    if (it != opt.end()) p.optimum = it->second;
    problems.push_back(p);
  }
  for (int32_t r = 0; r < rounds; ++r)
    for (const Problem &p : problems)
      for (int32_t t : threads)
        for (const Solver &s : solvers)
          benchmark::RegisterBenchmark(
              (p.name + "/" + s.name + "/" + std::to_string(t) + "/round" + std::to_string(r))
                  .c_str(),
              run, &s, &p, t)
              ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  const std::string loadbefore = loadavg();
  for (const Solver &sv : solvers) {
    double least = HUGE_VAL;
    for (int32_t k = 0; k < 10; ++k) {
      std::string out;
      double secs = HUGE_VAL;
      solveprocess(sv, "/nonexistent/none.mps", 1, &secs, &out);
      least = std::min(least, secs);
    }
    startup[sv.name] = least;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::string loadafter = loadavg();

  std::printf("\nnetlib: whole solves as processes (read included), least of %d rounds, "
              "seconds\n%-10s", rounds, "problem");
  for (int32_t t : threads)
    for (const Solver &s : solvers) std::printf(" | %5s/%-2d %8s %-9s", s.name.c_str(), t, "s", "");
  std::printf("\n");
  for (const Problem &p : problems) {
    std::printf("%-10s", p.name.c_str());
    for (int32_t t : threads)
      for (const Solver &s : solvers) {
        const Outcome &o = outcomes[s.name][p.name][t];
        std::printf(" | %8s %8.3f %-9s", s.name == "ours" && o.dual ? "(dual)" : "", o.seconds,
                    verdict(o, p.optimum, basicof(s.name)).c_str());
      }
    std::printf("\n");
  }
  for (int32_t t : threads) {
    std::printf("\n%d thread(s):\n", t);
    for (const Solver &s : solvers) {
      int32_t good = 0;
      for (const Problem &p : problems)
        good += right(outcomes[s.name][p.name][t], p.optimum, basicof(s.name));
      std::printf("  %-6s right on %d of %zu\n", s.name.c_str(), good, problems.size());
    }
    // Shifted geometric means over the problems all solvers got right.
    std::map<std::string, std::vector<double>> times;
    int32_t common = 0;
    for (const Problem &p : problems) {
      bool all = true;
      for (const Solver &s : solvers)
        all = all && right(outcomes[s.name][p.name][t], p.optimum, basicof(s.name));
      if (!all) continue;
      ++common;
      for (const Solver &s : solvers) times[s.name].push_back(outcomes[s.name][p.name][t].seconds);
    }
    double bestpeer = HUGE_VAL;
    std::string peer;
    for (const Solver &s : solvers) {
      const double g = sgm(times[s.name], 0.01);
      std::printf("  %-6s shifted geometric mean %.4f s over %d problems\n", s.name.c_str(), g,
                  common);
      if (!isours(s.name) && g < bestpeer) bestpeer = g, peer = s.name;
    }
    if (forms) {
      const double fixed = std::min(sgm(times["primal"], 0.01), sgm(times["dual"], 0.01));
      int32_t chosen = 0;
      for (const Problem &p : problems) chosen += outcomes["ours"][p.name][t].dual;
      std::printf("  the free choice took the dual on %d of %zu problems\n", chosen,
                  problems.size());
      std::printf("  ratio free choice / faster fixed form: %.3f (goal 1.05)\n",
                  sgm(times["ours"], 0.01) / fixed);
    }
    if (!peer.empty())
      std::printf("  ratio ours / %s: %.3f (goal 0.7)\n", peer.c_str(),
                  sgm(times["ours"], 0.01) / bestpeer);
    if (crossover) {
      double bi = 0, all = 0;
      for (const Problem &p : problems) {
        const Outcome &o = outcomes["ours"][p.name][t];
        bi += o.bitime;
        all += o.opttime;
      }
      std::printf("  ours: basis identification %.1f%% of the optimizer time (summed)\n",
                  all > 0 ? 100.0 * bi / all : 0.0);
    }
    if (split) {
      // What the basic solution costs: ours with it against ours without, as
      // processes and by the optimizer's own clock over the same problems,
      // then summed over every problem.
      std::vector<double> owith, owithout;
      for (const Problem &p : problems) {
        bool all = true;
        for (const Solver &s : solvers)
          all = all && right(outcomes[s.name][p.name][t], p.optimum, basicof(s.name));
        if (!all) continue;
        owith.push_back(outcomes["ours"][p.name][t].opttime);
        owithout.push_back(outcomes["nobasis"][p.name][t].opttime);
      }
      double with = 0, without = 0, bi = 0, clean = 0;
      int64_t itwith = 0, itwithout = 0;
      for (const Problem &p : problems) {
        const Outcome &a = outcomes["ours"][p.name][t], &b = outcomes["nobasis"][p.name][t];
        with += a.opttime;
        without += b.opttime;
        bi += a.bitime;
        clean += a.cleantime;
        itwith += a.ipiter;
        itwithout += b.ipiter;
      }
      const double pw = sgm(times["ours"], 0.01), pwo = sgm(times["nobasis"], 0.01);
      const double gw = sgm(owith, 0.01), gwo = sgm(owithout, 0.01);
      std::printf("  split: processes %.4f s with the basic solution, %.4f s without (%.3f); "
                  "optimizer %.4f s with, %.4f s without (%.3f)\n",
                  pw, pwo, pwo > 0 ? pw / pwo : 0.0, gw, gwo, gwo > 0 ? gw / gwo : 0.0);
      std::printf("  split, summed over %zu problems: optimizer %.2f s with, %.2f s without; "
                  "basis identification %.2f s (clean step %.2f s); interior-point "
                  "iterations %lld with, %lld without\n",
                  problems.size(), with, without, bi, clean, static_cast<long long>(itwith),
                  static_cast<long long>(itwithout));
    }
    // The same without each program's start-up.
    std::map<std::string, double> net;
    for (const Solver &sv : solvers) {
      std::vector<double> v;
      for (double x : times[sv.name]) v.push_back(std::max(0.0, x - startup[sv.name]));
      net[sv.name] = sgm(v, 0.01);
      std::printf("  %-6s without its start-up (%.1f ms): %.4f s\n", sv.name.c_str(),
                  1e3 * startup[sv.name], net[sv.name]);
    }
    if (!peer.empty())
      std::printf("  ratio ours / %s without start-up: %.3f\n", peer.c_str(),
                  net["ours"] / net[peer]);
  }
  std::printf("\nload average before: %s, after: %s\n", loadbefore.c_str(), loadafter.c_str());
  return 0;
}
