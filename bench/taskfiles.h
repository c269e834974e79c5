// Shared by the task-file benchmarks: the folder of their files, one
// environment, a quiet task that reads netlib's MPS dialect, the generated LP
// of 10^6 rows, 10^6 columns and 10^7 nonzeros, their command line and the
// least times of their runs.
#ifndef KOVRA_BENCH_TASKFILES_H
#define KOVRA_BENCH_TASKFILES_H

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <kovra.h>

namespace taskfiles {

// $KOVRA_BENCH_DIR, default /tmp.
inline std::string benchdir() {
  const char *d = std::getenv("KOVRA_BENCH_DIR");
  return d ? d : "/tmp";
}

inline int64_t filesize(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

struct Env {
  kvrenv_t env = nullptr;
  Env() { KVR_makeenv(&env, nullptr); }
  ~Env() { KVR_deleteenv(&env); }
};

inline Env &env() {
  static Env e;
  return e;
}

inline kvrtask_t newtask() {
  kvrtask_t t = nullptr;
  KVR_maketask(env().env, 0, 0, &t);
  KVR_putintparam(t, KVR_IPAR_LOG, 0);
  KVR_putintparam(t, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
  return t;
}

// 10 nonzeros in every column of a square LP of n (default 10^6) rows, at
// rows spread by a fixed pseudo-random sequence, with values of full
// precision; ranged rows and columns, and a cost for every column.
inline void buildgenerated(kvrtask_t t, int32_t n = 1000000) {
  const int32_t per = 10;
  KVR_appendcons(t, n);
  KVR_appendvars(t, n);
  std::vector<int64_t> ptrb(n), ptre(n);
  std::vector<int32_t> sub(static_cast<size_t>(n) * per);
  std::vector<double> val(sub.size());
  uint64_t state = 0x9e3779b97f4a7c15u;
  auto next = [&] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  for (int32_t j = 0; j < n; ++j) {
    ptrb[j] = static_cast<int64_t>(j) * per;
    ptre[j] = ptrb[j] + per;
    int32_t *rows = sub.data() + ptrb[j];
    for (int k = 0; k < per; ++k) {
      int32_t r;
      do r = static_cast<int32_t>(next() % n);
      while (std::find(rows, rows + k, r) != rows + k);
      rows[k] = r;
      val[static_cast<size_t>(ptrb[j] + k)] =
          static_cast<double>(next() % 2000000000) / 1e9 - 1.0;
    }
    std::sort(rows, rows + per);
  }
  KVR_putacolslice64(t, 0, n, ptrb.data(), ptre.data(), sub.data(), val.data());
  std::vector<int32_t> bk(n, KVR_BK_RA);
  std::vector<double> lo(n), up(n), c(n);
  for (int32_t i = 0; i < n; ++i) {
    lo[i] = -1.0 - static_cast<double>(next() % 1000) / 7.0;
    up[i] = 1.0 + static_cast<double>(next() % 1000) / 3.0;
    c[i] = static_cast<double>(next() % 100000) / 1e4;
  }
  KVR_putconboundslice(t, 0, n, bk.data(), lo.data(), up.data());
  std::fill(lo.begin(), lo.end(), 0.0);
  std::fill(up.begin(), up.end(), 10.0);
  KVR_putvarboundslice(t, 0, n, bk.data(), lo.data(), up.data());
  KVR_putcslice(t, 0, n, c.data());
}

inline kvrtask_t generated() {
  kvrtask_t t = newtask();
  buildgenerated(t);
  return t;
}

// The generated LP for "generated", else the netlib problem of that name
// (netlibfiles.h); null when its file cannot be read.
inline kvrtask_t load(const std::string &name, const std::string &netlibdir) {
  if (name == "generated") return generated();
  kvrtask_t t = newtask();
  if (KVR_readdata(t, (netlibdir + "/" + name + ".mps.gz").c_str()) == KVR_RES_OK) return t;
  KVR_deletetask(&t);
  return nullptr;
}

// The arguments for Google Benchmark: --no-generated taken out (clearing
// *withgenerated), interleaved runs and three repetitions unless the caller
// asks for another number.
inline std::vector<char *> arguments(int argc, char **argv, bool *withgenerated) {
  std::vector<char *> args;
  *withgenerated = true;
  for (int k = 0; k < argc; ++k) {
    if (std::strcmp(argv[k], "--no-generated") == 0)
      *withgenerated = false;
    else
      args.push_back(argv[k]);
  }
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char repetitions[] = "--benchmark_repetitions=3";
  bool hasreps = false;
  for (char *a : args) hasreps = hasreps || std::strncmp(a, "--benchmark_repetitions", 23) == 0;
  args.insert(args.begin() + 1, interleave);
  if (!hasreps) args.insert(args.begin() + 1, repetitions);
  return args;
}

// CPU seconds of the calling thread: idle worker threads that spin in the
// background do not count, nor does time the thread waits for a core.
inline double threadseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Times read(task) on a fresh task per iteration, making and deleting it
// outside the time.
template <typename Read>
void timedreads(benchmark::State &state, Read read) {
  for (auto _ : state) {
    kvrtask_t t = newtask();
    const double start = threadseconds();
    if (read(t) != KVR_RES_OK) state.SkipWithError("read failed");
    state.SetIterationTime(threadseconds() - start);
    KVR_deletetask(&t);
  }
}

// KVR_writedata of task to file, the thread's processor time of each write.
inline void timedwrites(benchmark::State &state, kvrtask_t task, const std::string &file) {
  for (auto _ : state) {
    const double start = threadseconds();
    if (KVR_writedata(task, file.c_str()) != KVR_RES_OK) state.SkipWithError("write failed");
    state.SetIterationTime(threadseconds() - start);
  }
}

// The shortest text that reads back as v.
inline void number(std::string &out, double v) {
  char buf[32];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The name of variable or constraint i, else a generic one (x7, c7).
inline std::string namedor(kvrtask_t t, bool var, int32_t i) {
  char buf[1024] = "";
  if (var)
    KVR_getvarname(t, i, sizeof buf, buf);
  else
    KVR_getconname(t, i, sizeof buf, buf);
  if (*buf) return buf;
  return (var ? "x" : "c") + std::to_string(i);
}

// The least time per iteration of every benchmark over its runs, with its
// "nnz" and "bytes" counters, for the table after the runs.
class BestTimes : public benchmark::ConsoleReporter {
 public:
  struct Best {
    double seconds = 0, nnz = 0, bytes = 0;
  };
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      const double t = r.real_accumulated_time / static_cast<double>(r.iterations);
      Best &b = best[r.run_name.function_name];
      if (b.seconds == 0 || t < b.seconds) b.seconds = t;
      b.nnz = r.counters.at("nnz");
      b.bytes = r.counters.at("bytes");
    }
    ConsoleReporter::ReportRuns(runs);
  }

 protected:
  std::map<std::string, Best> best;
};

}  // namespace taskfiles

#endif  // KOVRA_BENCH_TASKFILES_H
