// The classic simplex on the netlib LPs through KVR_optimize at default
// settings, with the free, the primal and the dual simplex, against HiGHS's
// simplex (`highs --model_file F --solver simplex`) and Clp's dual simplex
// (`clp F -dualsimplex`). Every solve is its own process on the same
// unpacked file, problems interleaved, in rounds; the median of the rounds
// counts. Our time is the wall time of KVR_optimize, a peer's the solve time
// it prints ("HiGHS run time", Clp's "... iterations time"); the whole
// process's wall time and the iterations are reported beside them. The
// program restarts itself with idle OpenMP threads asleep: spinning ones
// made Clp's printed time (processor time of all its threads) several times
// its wall time.
//
// The table gives per problem the times, iterations and the verdict against
// netlib/optima.tsv (1e-8 relative); the summary the shifted geometric means
// (shift 10 ms) of the solve times over the problems every solver got
// right, the ratios of ours to the better peer (goal 0.7), the same for the
// whole processes, and the load average before and after. For our
// optimizers the means are also given with the presolve's time taken out,
// and with everything outside the primal and dual simplex runs taken out
// (presolve, scaling, the problem's set-up, the confirming pass, the
// mapping back): how much of the gap a fixed cost around the iterations is.
//
// Usage: bench_simplexnetlib [benchmark flags] [--problems=a,b] [--rounds=N]
//        [--no-highs] [--no-clp]
//        bench_simplexnetlib --solve=FILE --optimizer=N   one solve, one result line
// KOVRA_NETLIB=dir overrides the folder of .mps.gz files; HIGHS=path the
// HiGHS binary; CLP=path the Clp binary.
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
#include <vector>

#include <kovra.h>

#include "netlibfiles.h"

namespace {

using netlibfiles::runcommand;
using netlibfiles::sgm;

int32_t rounds = 3;
std::string self;

struct Problem {
  std::string name, gz, mps, dir;
  double optimum = NAN;
};

struct Outcome {
  bool ran = false, optimal = false;
  double solve = NAN, wall = NAN, obj = NAN;
  long iters = -1;
  double presolve = NAN, simplex = NAN;  // ours: the presolve's and the simplex runs' seconds
};

struct Solver {
  std::string name, bin;
  int32_t optimizer = 0;  // ours
};

// solver -> problem -> the outcomes of the rounds
std::map<std::string, std::map<std::string, std::vector<Outcome>>> outcomes;

// One solve in this process: "KOVRA <ok> <objective> <seconds> <iterations>
// <presolve seconds> <primal and dual simplex seconds>".
int solveone(const char *file, int32_t optimizer) {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  if (KVR_makeenv(&env, nullptr) != KVR_RES_OK || KVR_makeemptytask(env, &task) != KVR_RES_OK)
    return 1;
  KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
  KVR_putintparam(task, KVR_IPAR_OPTIMIZER, optimizer);
  KVRrescode_enum r = KVR_readdata(task, file);
  const auto t0 = std::chrono::steady_clock::now();
  if (r == KVR_RES_OK) r = KVR_optimize(task);
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  int32_t solsta = 0, pi = 0, di = 0;
  double obj = NAN;
  KVR_getsolsta(task, KVR_SOL_BAS, &solsta);
  KVR_getprimalobj(task, KVR_SOL_BAS, &obj);
  KVR_getintinf(task, KVR_IINF_SIM_PRIMAL_ITER, &pi);
  KVR_getintinf(task, KVR_IINF_SIM_DUAL_ITER, &di);
  double pre = 0.0, pt = 0.0, dt = 0.0;
  KVR_getdouinf(task, KVR_DINF_PRESOLVE_TIME, &pre);
  KVR_getdouinf(task, KVR_DINF_SIM_PRIMAL_TIME, &pt);
  KVR_getdouinf(task, KVR_DINF_SIM_DUAL_TIME, &dt);
  std::printf("KOVRA %d %.15g %.9f %d %.9f %.9f\n",
              r == KVR_RES_OK && solsta == KVR_SOL_STA_OPTIMAL ? 1 : 0, obj, secs, pi + di, pre,
              pt + dt);
  KVR_deletetask(&task);
  KVR_deleteenv(&env);
  return 0;
}

bool isours(const Solver &s) { return s.bin == self; }

bool scanline(const std::string &out, const char *format, double *v) {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (std::sscanf(line.c_str(), format, v) == 1) return true;
  return false;
}

void run(benchmark::State &state, const Solver *s, const Problem *p) {
  for (auto _ : state) {
    std::string cmd;
    if (isours(*s))
      cmd = "'" + self + "' --solve='" + p->gz + "' --optimizer=" + std::to_string(s->optimizer);
    else if (s->name == "highs")
      cmd = "cd '" + p->dir + "' && '" + s->bin + "' --model_file '" + p->mps +
            "' --solver simplex";  // its log file goes beside the copy
    else
      cmd = "'" + s->bin + "' '" + p->mps + "' -dualsimplex";
    std::string out;
    Outcome o;
    o.ran = true;
    o.wall = runcommand(cmd + " 2>&1", &out);
    if (isours(*s)) {
      std::istringstream lines(out);
      std::string line;
      int ok = 0;
      while (std::getline(lines, line))
        if (std::sscanf(line.c_str(), "KOVRA %d %lf %lf %ld %lf %lf", &ok, &o.obj, &o.solve,
                        &o.iters, &o.presolve, &o.simplex) >= 4)
          break;
      o.optimal = ok == 1;
    } else if (s->name == "highs") {
      o.optimal = out.find("Model status        : Optimal") != std::string::npos;
      scanline(out, "Objective value     : %lf", &o.obj);
      scanline(out, "HiGHS run time      : %lf", &o.solve);
      double it = -1;
      if (scanline(out, "Simplex   iterations: %lf", &it)) o.iters = static_cast<long>(it);
    } else {
      std::istringstream lines(out);
      std::string line;
      while (std::getline(lines, line)) {
        long it = 0;
        double obj = 0, t = 0;
        if (std::sscanf(line.c_str(), "Optimal objective %lf - %ld iterations time %lf", &obj,
                        &it, &t) == 3) {
          o.optimal = true, o.obj = obj, o.iters = it, o.solve = t;
        }
      }
    }
    state.SetIterationTime(o.wall);
    outcomes[s->name][p->name].push_back(o);
  }
}

// The median round by solve time.
Outcome median(std::vector<Outcome> v) {
  if (v.empty()) return Outcome{};
  std::sort(v.begin(), v.end(), [](const Outcome &a, const Outcome &b) {
    return (std::isnan(a.solve) ? HUGE_VAL : a.solve) < (std::isnan(b.solve) ? HUGE_VAL : b.solve);
  });
  return v[v.size() / 2];
}

bool right(const Outcome &o, double optimum) {
  return o.ran && o.optimal && !std::isnan(o.solve) &&
         std::fabs(o.obj - optimum) <= 1e-8 * std::max(1.0, std::fabs(optimum));
}

std::string verdict(const Outcome &o, double optimum) {
  if (!o.ran) return "-";
  if (!o.optimal) return "not-opt";
  char b[32];
  const double err = std::fabs(o.obj - optimum) / std::max(1.0, std::fabs(optimum));
  std::snprintf(b, sizeof b, "%s%.0e", err <= 1e-8 ? "ok" : "OFF", err);
  return b;
}

std::string uptime() {
  std::string out;
  runcommand("uptime 2>&1", &out);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  netlibfiles::quietthreads(argv);
  std::vector<std::string> only;
  bool withhighs = true, withclp = true;
  const char *solvefile = nullptr;
  int32_t optimizer = KVR_OPTIMIZER_FREE_SIMPLEX;
  std::vector<char *> args;
  for (int32_t i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--problems=", 0) == 0)
      only = netlibfiles::items(a.substr(11));
    else if (a.rfind("--rounds=", 0) == 0)
      rounds = std::max(1, std::atoi(a.c_str() + 9));
    else if (a.rfind("--solve=", 0) == 0)
      solvefile = argv[i] + 8;
    else if (a.rfind("--optimizer=", 0) == 0)
      optimizer = std::atoi(a.c_str() + 12);
    else if (a == "--no-highs")
      withhighs = false;
    else if (a == "--no-clp")
      withclp = false;
    else
      args.push_back(argv[i]);
  }
  if (solvefile) return solveone(solvefile, optimizer);
  self = netlibfiles::selfexe();
  if (self.empty()) return 1;

  int32_t nargs = static_cast<int32_t>(args.size());
  benchmark::Initialize(&nargs, args.data());
  const std::string dir = netlibfiles::dir();
  if (dir.empty()) {
    std::fprintf(stderr, "bench_simplexnetlib: no netlib folder (set KOVRA_NETLIB)\n");
    return 0;
  }
  static std::vector<Solver> solvers = {{"free", self, KVR_OPTIMIZER_FREE_SIMPLEX},
                                        {"primal", self, KVR_OPTIMIZER_PRIMAL_SIMPLEX},
                                        {"dual", self, KVR_OPTIMIZER_DUAL_SIMPLEX}};
  if (withhighs) {
    const std::string b = netlibfiles::highspath();
    if (b.empty())
      std::fprintf(stderr, "bench_simplexnetlib: no HiGHS binary (set HIGHS); skipped\n");
    else
      solvers.push_back({"highs", b});
  }
  if (withclp) {
    std::string b;
    if (const char *c = std::getenv("CLP"))
      b = c;
    else if (std::system("command -v clp > /dev/null 2>&1") == 0)
      b = "clp";
    if (b.empty())
      std::fprintf(stderr, "bench_simplexnetlib: no clp; skipped\n");
    else
      solvers.push_back({"clp", b});
  }
  // The peers read plain MPS: the files are unpacked once into a folder of
  // this run.
  char tmpl[] = "/tmp/kovra-simplexnetlib-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string work = tmpl;
  const auto opt = netlibfiles::optima(dir);
  static std::vector<Problem> problems;
  for (const std::string &n : netlibfiles::names(dir)) {
    if (!only.empty() && std::find(only.begin(), only.end(), n) == only.end()) continue;
    Problem p;
    p.name = n;
    p.gz = dir + "/" + n + ".mps.gz";
    p.mps = work + "/" + n + ".mps";
    p.dir = work;
    std::string out;
    runcommand("gzip -dc '" + p.gz + "' > '" + p.mps + "'", &out);
    auto it = opt.find(n);
    if (it != opt.end()) p.optimum = it->second;
    problems.push_back(p);
  }
  for (int32_t r = 0; r < rounds; ++r)
    for (const Problem &p : problems)
      for (const Solver &s : solvers)
        benchmark::RegisterBenchmark((p.name + "/" + s.name + "/round" + std::to_string(r)).c_str(),
                                     run, &s, &p)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
  const std::string before = uptime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::string after = uptime();

  std::printf("\nnetlib, classic simplex at default settings: median of %d rounds; solve s, "
              "process s, iterations, verdict\n%-10s",
              rounds, "problem");
  for (const Solver &s : solvers) std::printf(" | %-30s", s.name.c_str());
  std::printf("\n");
  std::map<std::string, std::map<std::string, Outcome>> med;
  for (const Problem &p : problems) {
    std::printf("%-10s", p.name.c_str());
    for (const Solver &s : solvers) {
      const Outcome o = med[s.name][p.name] = median(outcomes[s.name][p.name]);
      std::printf(" | %8.3f %7.3f %7ld %-7s", o.solve, o.wall, o.iters,
                  verdict(o, p.optimum).c_str());
    }
    std::printf("\n");
  }
  for (const Solver &s : solvers) {
    int32_t good = 0;
    for (const Problem &p : problems) good += right(med[s.name][p.name], p.optimum);
    std::printf("%-7s right on %d of %zu\n", s.name.c_str(), good, problems.size());
  }
  // Ours in each mode against the peers, over the problems all of them got right.
  for (const char *ours : {"free", "primal", "dual"}) {
    std::vector<std::string> names = {ours};
    for (const Solver &s : solvers)
      if (!isours(s)) names.push_back(s.name);
    std::map<std::string, std::vector<double>> solve, wall;
    int32_t common = 0;
    for (const Problem &p : problems) {
      bool all = true;
      for (const std::string &n : names) all = all && right(med[n][p.name], p.optimum);
      if (!all) continue;
      ++common;
      for (const std::string &n : names) {
        solve[n].push_back(med[n][p.name].solve);
        wall[n].push_back(med[n][p.name].wall);
      }
    }
    std::printf("\n%s over %d common problems (shifted geometric means, 10 ms):\n", ours, common);
    double best = HUGE_VAL, bestwall = HUGE_VAL;
    std::string peer;
    for (const std::string &n : names) {
      const double g = sgm(solve[n], 0.01), w = sgm(wall[n], 0.01);
      std::printf("  %-7s solve %.4f s, process %.4f s\n", n.c_str(), g, w);
      if (n != ours && g < best) best = g, bestwall = w, peer = n;
    }
    if (!peer.empty())
      std::printf("  ratio %s / %s: solve %.3f (goal 0.7), process %.3f\n", ours, peer.c_str(),
                  sgm(solve[ours], 0.01) / best, sgm(wall[ours], 0.01) / bestwall);
    // Ours with the presolve, and with all but the simplex runs, taken out.
    std::vector<double> nopre, runs;
    for (const Problem &p : problems) {
      const Outcome &o = med[ours][p.name];
      bool all = true;
      for (const std::string &n : names) all = all && right(med[n][p.name], p.optimum);
      if (!all) continue;
      nopre.push_back(std::isnan(o.presolve) ? o.solve : std::max(0.0, o.solve - o.presolve));
      runs.push_back(std::isnan(o.simplex) ? o.solve : std::min(o.solve, o.simplex));
    }
    if (!peer.empty() && !nopre.empty())
      std::printf("  without presolve: solve %.4f s, ratio %.3f; simplex runs only: solve %.4f "
                  "s, ratio %.3f\n",
                  sgm(nopre, 0.01), sgm(nopre, 0.01) / best, sgm(runs, 0.01),
                  sgm(runs, 0.01) / best);
  }
  std::printf("\nuptime before: %s\nuptime after:  %s\n", before.c_str(), after.c_str());
  for (const Problem &p : problems) unlink(p.mps.c_str());
  unlink((work + "/Highs.log").c_str());
  rmdir(work.c_str());
  return 0;
}
