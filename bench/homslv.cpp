// The LP interior point's driver on the netlib problems, put into standard
// form by a plain conversion (shift, flip, one slack per inequality row), at
// one and at all threads, beside HiGHS's interior point run as a process on
// the same files (crossover off). Per problem: iterations, seconds of our
// solve, the share of our main loop's time spent outside the factor
// object's factorizations and solves, the objective against the optimum of
// optima.tsv, and HiGHS's iterations and seconds (a process, reading the file
// included). The summary gives the total iterations of both and the share
// outside the factor object on the ten largest problems.
//
// Usage: bench_homslv [benchmark flags] [--problems=a,b,...] [--threads=1,8]
//        [--no-highs] [--log[=N]] [--scaling=0|1] [--repeats=N]
// Each of our solves runs N times (default 3); the fastest counts.
// KOVRA_NETLIB=dir overrides the folder of .mps.gz files; HIGHS=path the
// HiGHS binary (default: highs on the PATH, else ../peers-build/bin/highs).
#include <benchmark/benchmark.h>
#include <dirent.h>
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

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "homo/homoptlp.h"
#include "homo/homslv.h"
#include "lpstdform.h"
#include "math/mathenv.h"
#include "netlibfiles.h"

namespace {

int32_t loglevel = 0;  // of the main loop's lines, --log[=N]
int32_t scalingopt = 1;
int32_t repeats = 3;

// The optimum stays NaN when the table of optima has no entry; every comparison with it then
// fails, so the problem is never counted as solved.
struct Problem {
  std::string name, file;
  lpstdform::Lp lp;
  int64_t nnz = 0;
  double optimum = NAN;
};

// Both solvers use this record. A HiGHS run fills only the time, iterations, objective and solsta,
// where 1 stands for optimal as it does for ours.
struct Outcome {
  bool ran = false;
  int32_t iters = 0, prosta = 0, solsta = 0, resp = 0;
  double seconds = 0.0, obj = NAN, outside = NAN;
};

// Indexed by problem name, then thread count. The benchmarks fill the maps and main reads them
// afterwards; looking up a run that was filtered out just creates a default entry, whose ran is
// false.
std::map<std::string, std::map<int32_t, Outcome>> ours, highs;

void printlog(void *, const char *text) { std::fputs(text, stdout); }

// Solves one problem with one thread count. The environments and thread pool are set up once,
// outside the timing, and the repeats share them.
void runours(benchmark::State &state, const Problem *p, int32_t threads) {
  Outcome &o = ours[p->name][threads];
  sysenv *sys = sysenv_create(1, 0, -1, threads, nullptr, nullptr, nullptr, nullptr, nullptr);
  bufenv *buf = bufenv_create(sys, 64, 0), *buf2 = bufenv_create(sys, 64, 1);
  mathenv *menv = mathenv_create(sys, buf);
  cottont *pool = cotton_create(sys, threads);
  if (loglevel > 0) sysenv_setmsgcallback(sys, 0, nullptr, printlog);
  for (auto _ : state) {
    const lpstdform::Lp &lp = p->lp;
    double best = HUGE_VAL;
    for (int32_t r = 0; r < repeats; ++r) {
      // The solver gets writable pointers to the matrices and vectors, so each repeat builds its
      // own from the const problem and starts from the same data. All of this happens before the
      // clock starts.
      spmat *acol = lpstdform::store(sys, menv, lp, false);
      spmat *arow = lpstdform::store(sys, menv, lp, true);
      // The work array has at least one element, so its pointer is usable even for a problem
      // without rows.
      std::vector<int32_t> varidx = lp.varidx, skx(lp.n()), skz(lp.nbup), work(std::max(lp.m, 1));
      std::vector<double> c = lp.c, b = lp.b, bu = lp.bu, x(lp.n()), z(lp.n()), y(lp.m),
                          xu(lp.nbup), yu(lp.nbup), zu(lp.nbup);
      homslv_param param;
      homoptlp_defaultparam(&param);
      param.numthreads = threads;
      param.scaling = scalingopt;
      // Regularization levels and the corrector budget as the LP flow sets them by default.
      param.stallregu = 1;
      param.maxncorpar = -1;
      param.timing = 1;
      param.loglevel = loglevel;
      homslv_result res{};
      const auto t0 = std::chrono::steady_clock::now();
      homslv_solve(sys, buf, buf2, pool, menv, &param, lp.cfix, lp.m, lp.n(), lp.nblo, lp.nbup,
                   lp.nfr, varidx.data(), c.data(), acol, arow, b.data(), bu.data(), skx.data(),
                   skz.data(), x.data(), xu.data(), y.data(), yu.data(), z.data(), zu.data(),
                   &res, work.data(), nullptr, nullptr);
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      spmat_free(&acol);
      spmat_free(&arow);
      // This comes after the matrices are freed, so a slower repeat leaks nothing. The first
      // repeat is always recorded because best starts at infinity.
      if (s >= best) continue;
      // The fastest of the repeats: its time, result and share.
      best = s;
      o.ran = true;
      o.seconds = s;
      o.iters = res.iter;
      o.prosta = res.prosta;
      o.solsta = res.solsta;
      o.resp = res.resp;
      o.obj = res.pobj;
      // With a total of 2.0 s, 1.1 s in factorizations and 0.5 s in solves, the share outside is
      // (2.0 - 1.6) / 2.0 = 0.2. A zero total gives NaN instead of a division by zero.
      const double total = sysenv_timeseconds(sys, &res.timers[HOMOPTLP_T_TOTAL]);
      const double inside = sysenv_timeseconds(sys, &res.timers[HOMOPTLP_T_FACTOR]) +
                            sysenv_timeseconds(sys, &res.timers[HOMOPTLP_T_SOLVE]);
      o.outside = total > 0.0 ? (total - inside) / total : NAN;
    }
    state.SetIterationTime(best);
  }
  state.counters["iter"] = o.iters;
  // Teardown runs in the reverse order of creation, so the sysenv that all the others were made
  // from goes last.
  cotton_destroy(&pool);
  mathenv_destroy(&menv);
  bufenv_destroy(&buf2);
  bufenv_destroy(&buf);
  sysenv_destroy(&sys);
}

// Runs HiGHS in a temporary folder of its own and reads the results from its printed output, as
// there is no library call to return them.
void runhighs(benchmark::State &state, const Problem *p, const std::string *bin, int32_t threads) {
  Outcome &o = highs[p->name][threads];
  for (auto _ : state) {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a string
    // literal.
    char tmpl[] = "/tmp/kovra-highs-XXXXXX";
    if (!mkdtemp(tmpl)) {
      state.SkipWithError("cannot make a temporary folder");
      continue;
    }
    const std::string work = tmpl, opts = work + "/options.txt";
    // The unnamed stream is closed at the end of the statement, so the options are in the file
    // before HiGHS starts.
    std::ofstream(opts) << "threads = " << threads << "\n";
    const std::string cmd = "cd '" + work + "' && '" + *bin + "' --model_file '" + p->file +
                            "' --solver ipm --run_crossover off --options_file '" + opts +
                            "' 2>&1";
    const auto t0 = std::chrono::steady_clock::now();
    FILE *pipe = popen(cmd.c_str(), "r");
    // The output is read to its end before pclose, which waits for the process to exit. A full
    // pipe therefore cannot block HiGHS, and the time covers its whole life.
    std::string out;
    if (pipe) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
      pclose(pipe);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    unlink(opts.c_str());
    rmdir(tmpl);
    state.SetIterationTime(s);
    o.ran = true;
    o.seconds = s;
    std::istringstream lines(out);
    std::string line;
    // Each line is tried against each pattern, and a later match replaces an earlier one. What is
    // never matched keeps its default, so output without a model status leaves solsta at 0.
    while (std::getline(lines, line)) {
      int32_t k;
      double v;
      // The patterns read at most 63 characters, which leaves room for the terminating zero. Only
      // the first word of the status is taken, so it has to be exactly Optimal to count.
      char word[64];
      if (std::sscanf(line.c_str(), "IPM iterations: %d", &k) == 1 ||
          std::sscanf(line.c_str(), "IPM       iterations: %d", &k) == 1)
        o.iters = k;
      if (std::sscanf(line.c_str(), "Objective value : %lf", &v) == 1 ||
          std::sscanf(line.c_str(), "Objective value     : %lf", &v) == 1)
        o.obj = v;
      if (std::sscanf(line.c_str(), "Model status : %63s", word) == 1 ||
          std::sscanf(line.c_str(), "Model status        : %63s", word) == 1)
        o.solsta = std::string(word) == "Optimal" ? 1 : 0;
    }
  }
  state.counters["iter"] = o.iters;
}

// Gives "-" for a run that did not happen, the status codes for one that did not end optimal, and
// otherwise the error with a mark.
std::string verdict(const Outcome &o, double optimum) {
  if (!o.ran) return "-";
  if (o.solsta != 1) {
    char b[48];
    std::snprintf(b, sizeof b, "sta %d/%d resp %d", o.prosta, o.solsta, o.resp);
    return b;
  }
  // The error is relative for large optima and absolute below 1, so an optimum of zero causes no
  // division by zero. For an optimum of 200 and an objective of 200.000001 it is 1e-6 / 200 =
  // 5e-9, printed as "ok 5.0e-09".
  const double err = std::fabs(o.obj - optimum) / std::max(1.0, std::fabs(optimum));
  char b[48];
  std::snprintf(b, sizeof b, "%s %.1e", err <= 1e-8 ? "ok" : "OFF", err);
  return b;
}

int32_t allthreads() {
  // The standard allows 0 here when the number of threads is unknown; one thread is assumed then.
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

}  // namespace

int main(int argc, char **argv) {
  netlibfiles::quietthreads(argv);
  std::vector<std::string> only;
  std::vector<int32_t> threads = {1, std::min(8, allthreads())};
  bool withhighs = true;
  std::vector<char *> args;
  // Starts at 0 so that the program name is passed on too: the benchmark library expects it first.
  // Options not recognized here go to the library unchanged.
  for (int32_t i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--problems=", 0) == 0) {
      only = netlibfiles::items(a.substr(11));
    } else if (a.rfind("--threads=", 0) == 0) {
      // A given list replaces the default one. Its first entry matters later: the HiGHS columns,
      // the solved count and the iteration totals use that thread count.
      threads.clear();
      for (const std::string &n : netlibfiles::items(a.substr(10)))
        threads.push_back(std::max(1, std::atoi(n.c_str())));
    } else if (a == "--no-highs") {
      withhighs = false;
    } else if (a == "--log") {
      loglevel = 1;
    } else if (a.rfind("--log=", 0) == 0) {
      loglevel = std::max(0, std::atoi(a.c_str() + 6));
    } else if (a.rfind("--repeats=", 0) == 0) {
      repeats = std::max(1, std::atoi(a.c_str() + 10));
    } else if (a.rfind("--scaling=", 0) == 0) {
      scalingopt = std::atoi(a.c_str() + 10);
    } else {
      args.push_back(argv[i]);
    }
  }
  int32_t nargs = static_cast<int32_t>(args.size());
  benchmark::Initialize(&nargs, args.data());
  const std::string dir = netlibfiles::dir();
  if (dir.empty()) {
    std::fprintf(stderr, "bench_homslv: no netlib folder (set KOVRA_NETLIB)\n");
    return 0;
  }
  // The registered benchmarks keep a pointer to this string. When it is empty, no HiGHS benchmark
  // is registered.
  static const std::string bin = withhighs ? netlibfiles::highspath() : "";
  if (withhighs && bin.empty())
    std::fprintf(stderr, "bench_homslv: no HiGHS binary (build it with "
                         "../shared/peers/build-highs.sh ../peers-build or set HIGHS); skipped\n");
  const auto opt = netlibfiles::optima(dir);
  const std::vector<std::string> names = netlibfiles::names(dir);
  static std::vector<Problem> problems;
  problems.reserve(names.size());
  kvrenv_t env = nullptr;
  KVR_makeenv(&env, nullptr);
  for (const std::string &n : names) {
    if (!only.empty() && std::find(only.begin(), only.end(), n) == only.end()) continue;
    kvrtask_t task = nullptr;
    KVR_maketask(env, 0, 0, &task);
    KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
    Problem p;
    p.name = n;
    p.file = dir + "/" + n + ".mps.gz";
    if (KVR_readdata(task, p.file.c_str()) != KVR_RES_OK) {
      std::fprintf(stderr, "bench_homslv: cannot read %s\n", p.file.c_str());
      KVR_deletetask(&task);
      continue;
    }
    // The task is deleted right after this, so the converted problem must stand on its own for the
    // rest of the run.
    p.lp = lpstdform::fromtask(task);
    KVR_deletetask(&task);
    // Nonzeros are counted in the standard form, not in the file; this count also ranks the
    // problems in the summary.
    for (const auto &col : p.lp.cols) p.nnz += static_cast<int64_t>(col.size());
    auto it = opt.find(n);
    if (it != opt.end()) p.optimum = it->second;
    problems.push_back(std::move(p));
  }
  KVR_deleteenv(&env);
  // Registration waits until the vector is complete, because the benchmarks hold pointers to its
  // elements and a growing vector could move them.
  for (const Problem &p : problems)
    for (int32_t t : threads) {
      // One iteration is enough, since runours repeats the solve itself and reports the fastest
      // time by hand.
      benchmark::RegisterBenchmark((p.name + "/ours/" + std::to_string(t)).c_str(), runours, &p, t)
          ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
      if (!bin.empty())
        benchmark::RegisterBenchmark((p.name + "/highs/" + std::to_string(t)).c_str(), runhighs, &p,
                                     &bin, t)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nnetlib standard forms: our LP interior point against HiGHS's (crossover off)\n");
  std::printf("%-10s %6s %6s %8s |", "problem", "rows", "cols", "nnz");
  for (int32_t t : threads) std::printf(" it%-3d %8s %5s %-14s |", t, "s", "out", "result");
  std::printf(" %6s %8s\n", "highs", "s");
  int64_t itours = 0, ithighs = 0;
  int32_t solved = 0;
  for (const Problem &p : problems) {
    std::printf("%-10s %6d %6d %8ld |", p.name.c_str(), p.lp.m, p.lp.n(), static_cast<long>(p.nnz));
    for (int32_t t : threads) {
      const Outcome &o = ours[p.name][t];
      std::printf(" %5d %8.3f %5.2f %-14s |", o.iters, o.seconds, o.outside,
                  verdict(o, p.optimum).c_str());
    }
    // Only the HiGHS run at the first thread count is shown, even when several were measured.
    const Outcome &h = highs[p.name][threads.front()];
    std::printf(" %6d %8.3f\n", h.iters, h.seconds);
    const Outcome &o1 = ours[p.name][threads.front()];
    // This is the same test as in verdict, so the solved count agrees with the problems marked ok
    // in the first result column.
    if (o1.solsta == 1 && std::fabs(o1.obj - p.optimum) <= 1e-8 * std::max(1.0, std::fabs(p.optimum)))
      ++solved;
    // The totals include the iterations of runs that failed or missed the optimum. Without any
    // HiGHS iterations the ratio is printed as NaN.
    itours += o1.iters;
    ithighs += h.iters;
  }
  std::printf("\nsolved to 1e-8: %d of %zu; total iterations: ours %ld, HiGHS %ld (ratio %.3f)\n",
              solved, problems.size(), static_cast<long>(itours), static_cast<long>(ithighs),
              ithighs > 0 ? static_cast<double>(itours) / static_cast<double>(ithighs) : NAN);
  // Pointers are sorted instead of the problems, which copies no matrices and leaves the elements
  // that the benchmarks point to in place.
  std::vector<const Problem *> bysize;
  for (const Problem &p : problems) bysize.push_back(&p);
  std::sort(bysize.begin(), bysize.end(), [](const Problem *a, const Problem *b) { return a->nnz > b->nnz; });
  for (int32_t t : threads) {
    std::printf("share of the loop outside the factor object, %d thread(s), ten largest:", t);
    for (size_t k = 0; k < bysize.size() && k < 10; ++k)
      std::printf(" %s %.2f", bysize[k]->name.c_str(), ours[bysize[k]->name][t].outside);
    std::printf("\n");
  }
  return 0;
}
