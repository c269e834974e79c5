// Process start-up: a short solve as its own process, start to exit. Ours is
// bench_startuphost (a C host linked with libkovra.so: make an environment
// and a task, read the file, optimize); beside it the same host on another
// build of the library (--baseline=DIR holding a libkovra.so.N, e.g. main's
// build/release), HiGHS (`highs --solver ipm|simplex`) and Clp (`clp f
// -barrier|-dualsimplex`) on the same file. The cases: "load" (the host only
// makes and deletes an environment), "intpnt" and "dual" (the interior point
// and the dual simplex on the file). Every program runs once per round, the
// rounds interleaved; the table gives the mean and the median wall time per
// process and the ratios of the medians, ours against the baseline and
// against the better peer, with the load average before and after.
//
// Usage: bench_startup [benchmark flags] [--runs=N] [--file=F] [--baseline=DIR]
//        [--blas1] [--no-highs] [--no-clp]
// --runs: rounds (default 200); --file: the problem (default afiro from the
// netlib folder, else examples/data/afiro.mps); --blas1: every child runs with
// OPENBLAS_NUM_THREADS=1 (as the netlib benchmarks set it). HIGHS=path names
// the HiGHS binary, CLP=path the Clp binary.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "netlibfiles.h"

extern char **environ;

namespace {

struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::string libdir;  // LD_LIBRARY_PATH of the child ("": as it is)
};

struct Case {
  std::string name;
  std::vector<Program> programs;
  std::map<std::string, std::vector<double>> ms;  // wall times by program
  std::map<std::string, int32_t> failed;
};

int32_t runs = 200;
bool blas1 = false;

// The environment of a child: ours with LD_LIBRARY_PATH (and
// OPENBLAS_NUM_THREADS) replaced as asked.
std::vector<std::string> childenv(const std::string &libdir) {
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) {
    const std::string v = *e;
    if (!libdir.empty() && v.rfind("LD_LIBRARY_PATH=", 0) == 0) continue;
    if (blas1 && v.rfind("OPENBLAS_NUM_THREADS=", 0) == 0) continue;
    env.push_back(v);
  }
  if (!libdir.empty()) env.push_back("LD_LIBRARY_PATH=" + libdir);
  if (blas1) env.push_back("OPENBLAS_NUM_THREADS=1");
  return env;
}

// One run of a program, its output dropped: the wall time in milliseconds,
// negative when it failed.
double runonce(const Program &p) {
  std::vector<char *> argv, envp;
  for (const std::string &a : p.argv) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> env = childenv(p.libdir);
  for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = -1;
  const int r = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  if (r == 0) waitpid(pid, &status, 0);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  posix_spawn_file_actions_destroy(&fa);
  return r == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1.0;
}

double mean(const std::vector<double> &v) {
  return v.empty() ? NAN : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// All rounds of one case, interleaved program by program.
void run(benchmark::State &state, Case *c) {
  for (auto _ : state) {
    for (int32_t r = 0; r < runs; ++r)
      for (const Program &p : c->programs) {
        const double ms = runonce(p);
        if (ms < 0) {
          ++c->failed[p.name];
        } else {
          c->ms[p.name].push_back(ms);
        }
      }
    state.SetIterationTime(0.001 * median(c->ms[c->programs.front().name]));
  }
  for (const Program &p : c->programs) state.counters[p.name + "_ms"] = median(c->ms[p.name]);
}

std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

std::string dirof(const std::string &path) {
  const size_t s = path.rfind('/');
  return s == std::string::npos ? "." : path.substr(0, s);
}

}  // namespace

int main(int argc, char **argv) {
  std::string file, baseline;
  bool withhighs = true, withclp = true;
  std::vector<char *> args;
  for (int32_t i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--runs=", 0) == 0) {
      runs = std::max(1, std::atoi(a.c_str() + 7));
    } else if (a.rfind("--file=", 0) == 0) {
      file = a.substr(7);
    } else if (a.rfind("--baseline=", 0) == 0) {
      baseline = a.substr(11);
    } else if (a == "--blas1") {
      blas1 = true;
    } else if (a == "--no-highs") {
      withhighs = false;
    } else if (a == "--no-clp") {
      withclp = false;
    } else {
      args.push_back(argv[i]);
    }
  }
  int32_t nargs = static_cast<int32_t>(args.size());
  benchmark::Initialize(&nargs, args.data());

  const std::string host = dirof(netlibfiles::selfexe()) + "/bench_startuphost";
  if (access(host.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench_startup: no %s\n", host.c_str());
    return 1;
  }
  if (file.empty()) {
    const std::string dir = netlibfiles::dir();
    file = !dir.empty() ? dir + "/afiro.mps.gz" : std::string(KOVRA_SOURCE_DIR) + "/examples/data/afiro.mps";
  }
  std::string highs, clp;
  if (withhighs) highs = netlibfiles::highspath();
  if (withclp) {
    if (const char *c = std::getenv("CLP")) clp = c;
    else if (std::system("command -v clp > /dev/null 2>&1") == 0) clp = "clp";
  }
  if (withhighs && highs.empty()) std::fprintf(stderr, "bench_startup: no HiGHS binary; skipped\n");
  if (withclp && clp.empty()) std::fprintf(stderr, "bench_startup: no clp; skipped\n");

  static std::vector<Case> cases;
  const struct {
    const char *name, *optimizer, *highs, *clp;
  } kinds[] = {{"load", nullptr, nullptr, nullptr},
               {"intpnt", "KVR_OPTIMIZER_INTPNT", "ipm", "-barrier"},
               {"dual", "KVR_OPTIMIZER_DUAL_SIMPLEX", "simplex", "-dualsimplex"}};
  for (const auto &k : kinds) {
    Case c;
    c.name = k.name;
    const std::vector<std::string> hostargs =
        k.optimizer ? std::vector<std::string>{host, file, k.optimizer}
                    : std::vector<std::string>{host, "-"};
    c.programs.push_back({"ours", hostargs, ""});
    if (!baseline.empty()) c.programs.push_back({"baseline", hostargs, baseline});
    if (k.optimizer && !highs.empty())
      c.programs.push_back({"highs", {highs, "--model_file", file, "--solver", k.highs}, ""});
    if (k.optimizer && !clp.empty()) c.programs.push_back({"clp", {clp, file, k.clp}, ""});
    cases.push_back(c);
  }
  for (Case &c : cases)
    benchmark::RegisterBenchmark(("startup/" + c.name).c_str(), run, &c)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

  const std::string before = loadavg();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%s, %d rounds%s; load average %s before, %s after\n", file.c_str(), runs,
              blas1 ? ", OPENBLAS_NUM_THREADS=1" : "", before.c_str(), loadavg().c_str());
  std::printf("%-8s %-9s %9s %9s %6s\n", "case", "program", "mean ms", "median ms", "failed");
  for (Case &c : cases) {
    if (c.ms.empty() && c.failed.empty()) continue;
    for (const Program &p : c.programs)
      std::printf("%-8s %-9s %9.2f %9.2f %6d\n", c.name.c_str(), p.name.c_str(), mean(c.ms[p.name]),
                  median(c.ms[p.name]), c.failed[p.name]);
    const double ours = median(c.ms["ours"]);
    if (!baseline.empty())
      std::printf("%-8s ours / baseline %.3f\n", c.name.c_str(), ours / median(c.ms["baseline"]));
    double peer = NAN;
    for (const char *n : {"highs", "clp"})
      if (c.ms.count(n) && !c.ms[n].empty()) {
        const double m = median(c.ms[n]);
        if (std::isnan(peer) || m < peer) peer = m;
      }
    if (!std::isnan(peer)) std::printf("%-8s ours / better peer %.3f\n", c.name.c_str(), ours / peer);
  }
  return 0;
}
