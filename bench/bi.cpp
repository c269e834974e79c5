// Basis identification on the netlib LPs: ours solves each problem with the
// interior point and basis identification on (primal form, in this
// process) and records KVR_DINF_BI_TIME and its share of the optimizer's
// time; beside it HiGHS's crossover time on the same file, taken as the
// wall time of `highs --solver ipm --run_crossover on` minus that of
// `--run_crossover off` (both as processes, in the same run). The least of
// the rounds counts for each. The summary gives the shifted geometric means
// (shift 10 ms) over the problems both got right (our basic solution
// optimal and at the optimum of netlib/optima.tsv to 1e-8, HiGHS optimal in
// both runs), and the ratio ours / HiGHS.
//
// Usage: bench_bi [benchmark flags] [--problems=a,b,...] [--rounds=N] [--no-highs]
// KOVRA_NETLIB=dir overrides the folder of .mps.gz files; HIGHS=path the
// HiGHS binary.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <kovra.h>

#include "netlibfiles.h"

namespace {

using netlibfiles::runcommand;
using netlibfiles::sgm;

// Registers one single-iteration benchmark per problem, solver and round, and each run folds its
// result into a map entry for its problem. After the last run main reads these maps to print a
// table, the clean step's totals and the mean ratio. Our solver runs through the C interface,
// HiGHS as a child process run twice per round, and both are held to one thread.
int32_t rounds = 3;

struct Problem {
  std::string name, file;
  double optimum = NAN;
};

struct Ours {
  bool right = false;
  int32_t itrsolsta = 0, bassolsta = 0;
  double bitime = HUGE_VAL, opttime = HUGE_VAL, obj = NAN;
  int64_t cleaniter = 0, cleandual = 0;  // the clean step's simplex iterations
};

struct Highs {
  // Starts true and is only ever cleared, so one run without an optimal status in any round keeps
  // the problem out of the means.
  bool optimal = true;
  double on = HUGE_VAL, off = HUGE_VAL;
};

std::map<std::string, Ours> ours;
std::map<std::string, Highs> highs;
std::string highsbin;

void solveours(benchmark::State &state, const Problem *p) {
  // The entry outlives the call, so the rounds, which are separate benchmarks, compete for the
  // same record.
  Ours &best = ours[p->name];
  for (auto _ : state) {
    kvrenv_t env = nullptr;
    kvrtask_t task = nullptr;
    // Each round builds its own environment and task, so nothing carries over from one to the
    // next.
    KVR_makeenv(&env, nullptr);
    KVR_makeemptytask(env, &task);
    KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
    KVR_putintparam(task, KVR_IPAR_NUM_THREADS, 1);
    KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_INTPNT);
    KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, KVR_SOLVE_PRIMAL);
    KVR_putintparam(task, KVR_IPAR_INTPNT_BASIS, KVR_BI_ALWAYS);
    KVRrescode_enum r = KVR_readdata(task, p->file.c_str());
    if (r == KVR_RES_OK) r = KVR_optimize(task);
    // The results start at neutral values, which remain where a query yields nothing after a
    // failed read or solve. A NaN objective then fails the comparison with the optimum below.
    int32_t solsta = 0, itr = 0;
    double obj = NAN, bt = 0.0, ot = 0.0;
    KVR_getsolsta(task, KVR_SOL_ITR, &itr);
    int64_t ci = 0;
    KVR_getsolsta(task, KVR_SOL_BAS, &solsta);
    KVR_getprimalobj(task, KVR_SOL_BAS, &obj);
    KVR_getdouinf(task, KVR_DINF_BI_TIME, &bt);
    KVR_getdouinf(task, KVR_DINF_OPTIMIZER_TIME, &ot);
    KVR_getlintinf(task, KVR_LIINF_BI_CLEAN_PRIMAL_ITER, &ci);
    int64_t cd = 0;
    KVR_getlintinf(task, KVR_LIINF_BI_CLEAN_DUAL_ITER, &cd);
    // The task goes before its environment, and only after the last figure has been read from it.
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
    // The floor keeps the reported time above zero when no time was spent in basis identification;
    // the record keeps the unclamped value.
    state.SetIterationTime(std::max(bt, 1e-9));
    Ours o;
    // The tolerance is relative for large optima and absolute for small ones: an optimum of 500
    // allows an error of 5e-6, one of 0.5 allows 1e-8.
    o.right = r == KVR_RES_OK && solsta == KVR_SOL_STA_OPTIMAL &&
              std::fabs(obj - p->optimum) <= 1e-8 * std::max(1.0, std::fabs(p->optimum));
    o.bitime = bt, o.opttime = ot, o.obj = obj, o.cleaniter = ci, o.cleandual = cd;
    o.itrsolsta = itr, o.bassolsta = solsta;
    // The record is replaced as a whole, so status, objective and iteration counts come from the
    // round with the least basis identification time, not from a mix of rounds.
    if (bt < best.bitime) best = o;
  }
}


// HiGHS's interior point with and without crossover, one thread.
void solvehighs(benchmark::State &state, const Problem *p) {
  Highs &h = highs[p->name];
  for (auto _ : state) {
    // Must be a writable array, because mkdtemp puts the name it made in place of the X's.
    char tmpl[] = "/tmp/kovra-bi-highs-XXXXXX";
    if (!mkdtemp(tmpl)) {
      state.SkipWithError("cannot make a temporary folder");
      continue;
    }
    const std::string work = tmpl;
    {
      FILE *f = std::fopen((work + "/options.txt").c_str(), "w");
      if (f) {
        std::fputs("threads = 1\n", f);
        std::fclose(f);
      }
    }
    double secs[2] = {0, 0};
    // Pass 0 runs without crossover and pass 1 with it, back to back, so that both see much the
    // same load on the machine.
    for (int32_t k = 0; k < 2; ++k) {
      std::string out;
      const std::string cmd = "cd '" + work + "' && '" + highsbin + "' --model_file '" + p->file +
                              "' --solver ipm --run_crossover " + (k ? "on" : "off") +
                              " --options_file options.txt 2>&1";
      secs[k] = runcommand(cmd, &out);
      // Matches the log line literally, spaces included; if the output has no such line, the
      // problem counts as not optimal.
      if (out.find("Model status        : Optimal") == std::string::npos) h.optimal = false;
    }
    // rmdir removes only an empty folder, so the options file has to go first.
    unlink((work + "/options.txt").c_str());
    rmdir(work.c_str());
    // Two process times can differ by noise alone, so the difference may come out negative and is
    // raised to a tiny positive time.
    state.SetIterationTime(std::max(secs[1] - secs[0], 1e-9));
    h.off = std::min(h.off, secs[0]);
    h.on = std::min(h.on, secs[1]);
  }
}


}  // namespace

int main(int argc, char **argv) {
  netlibfiles::quietthreads(argv);
  std::vector<std::string> only;
  bool withhighs = true;
  std::vector<char *> args;
  for (int32_t i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--problems=", 0) == 0)
      only = netlibfiles::items(a.substr(11));
    else if (a.rfind("--rounds=", 0) == 0)
      rounds = std::max(1, std::atoi(a.c_str() + 9));
    else if (a == "--no-highs")
      withhighs = false;
    else
      args.push_back(argv[i]);
  }
  int32_t nargs = static_cast<int32_t>(args.size());
  benchmark::Initialize(&nargs, args.data());
  const std::string dir = netlibfiles::dir();
  if (dir.empty()) {
    std::fprintf(stderr, "bench_bi: no netlib folder (set KOVRA_NETLIB)\n");
    return 0;
  }
  if (withhighs) {
    highsbin = netlibfiles::highspath();
    if (highsbin.empty()) std::fprintf(stderr, "bench_bi: no HiGHS binary; skipped\n");
  }
  const auto opt = netlibfiles::optima(dir);
  // The benchmarks keep pointers to these elements, so the vector must be complete before the
  // first registration: a later push_back could move them.
  static std::vector<Problem> problems;
  for (const std::string &n : netlibfiles::names(dir)) {
    if (!only.empty() && std::find(only.begin(), only.end(), n) == only.end()) continue;
    auto it = opt.find(n);
    // Without a known optimum our result could not be judged, so such a problem is not run at all.
    if (it == opt.end()) continue;
    problems.push_back({n, dir + "/" + n + ".mps.gz", it->second});
  }
  // Rounds form the outer loop, so the runs of one problem lie far apart in time and a passing
  // load spike is unlikely to hit them all.
  for (int32_t r = 0; r < rounds; ++r)
    for (const Problem &p : problems) {
      benchmark::RegisterBenchmark((p.name + "/ours/round" + std::to_string(r)).c_str(),
                                   solveours, &p)
          ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
      if (!highsbin.empty())
        benchmark::RegisterBenchmark((p.name + "/highs/round" + std::to_string(r)).c_str(),
                                     solvehighs, &p)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nbasis identification, least of %d rounds, seconds\n", rounds);
  std::printf("%-10s %10s %10s %6s %8s | %10s %10s %10s\n", "problem", "BI", "optimizer",
              "share", "clean p+d", "highs off", "highs on", "crossover");
  std::vector<double> a, b;
  int32_t good = 0;
  for (const Problem &p : problems) {
    const Ours &o = ours[p.name];
    const Highs &h = highs[p.name];
    // The two least times may come from different rounds. Without HiGHS runs both are infinite and
    // their difference is NaN; std::max then returns its first argument, so the column shows 0.
    const double cross = std::max(0.0, h.on - h.off);
    good += o.right;
    char why[96] = "";
    if (!o.right)
      std::snprintf(why, sizeof why, "(ours not right: interior status %d, basic status %d, %.1e off)",
                    o.itrsolsta, o.bassolsta,
                    std::fabs(o.obj - p.optimum) / std::max(1.0, std::fabs(p.optimum)));
    std::printf("%-10s %10.4f %10.4f %5.1f%% %8ld | %10.4f %10.4f %10.4f %s\n", p.name.c_str(),
                o.bitime, o.opttime, 100.0 * o.bitime / std::max(o.opttime, 1e-12),
                static_cast<long>(o.cleaniter + o.cleandual), h.off, h.on, cross, why);
    // The two vectors grow together, so both means cover the same problems.
    if (o.right && !highsbin.empty() && h.optimal && h.on < HUGE_VAL) {
      a.push_back(o.bitime);
      b.push_back(cross);
    }
  }
  std::printf("\nours right on %d of %zu\n", good, problems.size());
  int32_t withclean = 0;
  int64_t totp = 0, totd = 0;
  for (const Problem &p : problems) {
    const Ours &o = ours[p.name];
    withclean += o.cleaniter + o.cleandual > 0;
    totp += o.cleaniter;
    totd += o.cleandual;
  }
  std::printf("clean step ran a simplex on %d problems: %ld primal and %ld dual iterations\n",
              withclean, static_cast<long>(totp), static_cast<long>(totd));
  std::vector<double> shares;
  // Only problems solved right enter, each with equal weight, since the mean is taken over the
  // shares and not over the summed times.
  for (const Problem &p : problems)
    if (ours[p.name].right) shares.push_back(ours[p.name].bitime / ours[p.name].opttime);
  double mean = 0.0;
  for (double s : shares) mean += s;
  if (!shares.empty()) std::printf("BI share of our optimizer time: mean %.1f%%\n", 100.0 * mean / shares.size());
  if (!a.empty()) {
    // The shift keeps a crossover of 0 usable, which has no logarithm: 0 and 0.03 s give sqrt(0.01
    // * 0.04) - 0.01 = 0.01 s.
    const double ga = sgm(a, 0.01), gb = sgm(b, 0.01);
    std::printf("shifted geometric mean over %zu problems: ours BI %.4f s, HiGHS crossover %.4f s\n",
                a.size(), ga, gb);
    std::printf("ratio ours / HiGHS: %.3f (goal 0.7)\n", ga / gb);
  }
  return 0;
}
