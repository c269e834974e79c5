// Reading MPS files: the reader on the three largest netlib problems, against
// a plain fixed-field scan of the same bytes (split the fields, parse the
// numbers, build no task): the ratio is the reader's cost over the MB/s
// ceiling, printed after the runs for both dialects (the least CPU time of
// the repetitions: run with --benchmark_repetitions=N). Also against GLPK's
// glpsol --check reading the same files as a whole process, and our reader as
// a whole process step (KVR_readdata).
//
// The netlib files come from $KOVRA_NETLIB (a folder of .mps.gz files), else
// from the shared data folder beside the project.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <kovra.h>

#include "api/kovra.h"
#include "api/readmps.h"

#include "netlibfiles.h"

namespace {

using netlibfiles::kLargest;
using netlibfiles::Memory;

// The decompressed text of a netlib file, and a plain copy on disk.
struct Problem {
  std::string text;
  std::string path;
};

const Problem &problem(int k) {
  static Problem cache[3];
  Problem &p = cache[k];
  if (!p.text.empty()) return p;
  const std::string gz = netlibfiles::dir() + "/" + kLargest[k] + ".mps.gz";
  gzFile f = gzopen(gz.c_str(), "rb");
  if (!f) return p;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) p.text.append(buf, static_cast<size_t>(n));
  gzclose(f);
  const char *dir = std::getenv("KOVRA_BENCH_DIR");
  p.path = std::string(dir ? dir : "/tmp") + "/kovra_bench_" + kLargest[k] + ".mps";
  if (FILE *out = std::fopen(p.path.c_str(), "wb")) {
    std::fwrite(p.text.data(), 1, p.text.size(), out);
    std::fclose(out);
  }
  return p;
}

bool ready(benchmark::State &state, const Problem &p) {
  if (!p.text.empty()) return true;
  state.SkipWithError("netlib file not found (set KOVRA_NETLIB)");
  return false;
}

// A fixed-column name field: its characters, trailing blanks dropped.
inline size_t field(const char *line, size_t len, size_t first, size_t last) {
  if (first >= len) return 0;
  size_t e = std::min(last, len - 1) + 1;
  while (e > first && line[e - 1] == ' ') --e;
  return e - first;
}

inline double number(const char *line, size_t len, size_t first, size_t last, bool *ok) {
  size_t c = first;
  while (c < len && c <= last && line[c] == ' ') ++c;
  if (c >= len || c > last) return 0;
  size_t e = c;
  while (e < len && line[e] != ' ') ++e;
  double v = 0;
  *ok &= std::from_chars(line + c, line + e, v).ec == std::errc();
  return v;
}

// The scan: every line split at its fixed columns and its numbers parsed.
void BM_FixedFieldScan(benchmark::State &state) {
  const Problem &p = problem(static_cast<int>(state.range(0)));
  if (!ready(state, p)) return;
  for (auto _ : state) {
    double sum = 0;
    size_t names = 0;
    bool ok = true;
    const char *s = p.text.data(), *end = s + p.text.size();
    while (s < end) {
      const char *nl = static_cast<const char *>(std::memchr(s, '\n', static_cast<size_t>(end - s)));
      size_t len = static_cast<size_t>((nl ? nl : end) - s);
      if (len > 0 && s[len - 1] == '\r') --len;
      if (len > 0 && s[0] == ' ') {
        names += field(s, len, 1, 3) + field(s, len, 4, 12) + field(s, len, 14, 22) +
                 field(s, len, 39, 47);
        sum += number(s, len, 24, 35, &ok) + number(s, len, 49, 60, &ok);
      }
      s = nl ? nl + 1 : end;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(names);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.text.size()));
  state.SetLabel(kLargest[state.range(0)]);
}

// Lines of a text in memory, for the line reader alone.
struct Lines {
  const char *p, *end;
  static int32_t next(void *h, int64_t capacity, int64_t *length, char *buffer) {
    auto *l = static_cast<Lines *>(h);
    if (l->p >= l->end) return 1;
    const char *nl = static_cast<const char *>(std::memchr(l->p, '\n', static_cast<size_t>(l->end - l->p)));
    size_t len = static_cast<size_t>((nl ? nl : l->end) - l->p);
    const size_t take = std::min(len, static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, l->p, take);
    l->p = nl ? nl + 1 : l->end;
    if (take > 0 && buffer[take - 1] == '\r') --len;
    buffer[std::min(len, take)] = '\0';
    *length = static_cast<int64_t>(std::min(len, take));
    return 0;
  }
};

// The reader's line splitting alone (fields and numbers of every line, no
// task), in the dialect of range(1): the part of the reader's cost that is
// tokenizing.
void BM_LineSplit(benchmark::State &state) {
  const Problem &p = problem(static_cast<int>(state.range(0)));
  if (!ready(state, p)) return;
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  KVR_makeenv(&env, nullptr);
  KVR_maketask(env, 0, 0, &task);
  const int32_t form = state.range(1) == KVR_MPS_FORMAT_FREE ? READMPS_FREE : READMPS_STRICT;
  for (auto _ : state) {
    Lines lines{p.text.data(), p.text.data() + p.text.size()};
    readmps *rec = readmps_create(task->sys, task->dtoa, form, 1024, 0, &lines, Lines::next);
    int32_t section = READMPS_NAME;
    double sum = 0;
    while (readmps_nextline(rec) == READMPS_OK) {
      const char *f1, *f2, *f3, *f5;
      double f4 = 0, f6 = 0;
      int32_t st = section == READMPS_NAME ? READMPS_HEADER
                                           : readmps_readfields(rec, section, &f1, &f2, &f3, &f4, &f5, &f6);
      if (st == READMPS_HEADER) {
        double num;
        readmps_readsection(rec, &section, &f2, &num, &f3);
        if (section < 0 || section == READMPS_ENDATA) break;
        if (section == READMPS_OBJSENSE || section == READMPS_OBJNAME) section = READMPS_NAME;
      }
      sum += f4 + f6;
    }
    readmps_free(&rec);
    benchmark::DoNotOptimize(sum);
  }
  KVR_deletetask(&task);
  KVR_deleteenv(&env);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.text.size()));
  state.SetLabel(std::string(kLargest[state.range(0)]) +
                 (state.range(1) == KVR_MPS_FORMAT_FREE ? " free" : " fixed strict"));
}

struct Task {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  explicit Task(int32_t dialect) {
    KVR_makeenv(&env, nullptr);
    KVR_maketask(env, 0, 0, &task);
    KVR_putintparam(task, KVR_IPAR_LOG, 0);
    KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, dialect);
  }
  ~Task() {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
};

// The reader from memory, in the dialect of range(1).
void BM_MpsReader(benchmark::State &state) {
  const Problem &p = problem(static_cast<int>(state.range(0)));
  if (!ready(state, p)) return;
  Task t(static_cast<int32_t>(state.range(1)));
  for (auto _ : state) {
    Memory m{p.text.data(), p.text.size()};
    if (KVR_readdatacb(t.task, Memory::read, &m, KVR_DATA_FORMAT_MPS, KVR_COMPRESS_NONE, "") !=
        KVR_RES_OK)
      state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.text.size()));
  state.SetLabel(std::string(kLargest[state.range(0)]) +
                 (state.range(1) == KVR_MPS_FORMAT_FREE ? " free" : " fixed strict"));
}

// Whole reads of the file: ours through KVR_readdata, GLPK's as a process.
void BM_KovraReadFile(benchmark::State &state) {
  const Problem &p = problem(static_cast<int>(state.range(0)));
  if (!ready(state, p)) return;
  Task t(KVR_MPS_FORMAT_STRICT);
  for (auto _ : state)
    if (KVR_readdata(t.task, p.path.c_str()) != KVR_RES_OK) state.SkipWithError("read failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.text.size()));
  state.SetLabel(kLargest[state.range(0)]);
}

void BM_GlpsolCheck(benchmark::State &state) {
  const Problem &p = problem(static_cast<int>(state.range(0)));
  if (!ready(state, p)) return;
  if (std::system("command -v glpsol > /dev/null") != 0) {
    state.SkipWithError("glpsol not found (install glpk-utils)");
    return;
  }
  const std::string command = "glpsol --check --mps " + p.path + " > /dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("glpsol failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.text.size()));
  state.SetLabel(kLargest[state.range(0)]);
}

}  // namespace

// Keeps the least CPU time per iteration of every run (over repetitions),
// for the table of ratios printed after the runs.
class Collect : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> best;
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      const double t = r.cpu_accumulated_time / static_cast<double>(r.iterations);
      auto [at, fresh] = best.emplace(r.run_name.function_name + "/" + r.run_name.args, t);
      if (!fresh) at->second = std::min(at->second, t);
    }
  }
};

// The reader against the scan of the same bytes, in both dialects.
void printratios(const Collect &c) {
  std::printf("\n%-9s %-7s %10s %10s %7s %8s\n", "problem", "dialect", "scan ms", "reader ms",
              "ratio", "MB/s");
  for (int k = 0; k < 3; ++k) {
    const auto scan = c.best.find("BM_FixedFieldScan/" + std::to_string(k));
    if (scan == c.best.end()) continue;
    for (int32_t d : {KVR_MPS_FORMAT_STRICT, KVR_MPS_FORMAT_FREE}) {
      const auto read = c.best.find("BM_MpsReader/" + std::to_string(k) + "/" + std::to_string(d));
      if (read == c.best.end()) continue;
      std::printf("%-9s %-7s %10.3f %10.3f %7.2f %8.0f\n", kLargest[k],
                  d == KVR_MPS_FORMAT_FREE ? "free" : "strict", 1e3 * scan->second,
                  1e3 * read->second, read->second / scan->second,
                  static_cast<double>(problem(k).text.size()) / 1e6 / read->second);
    }
  }
}

BENCHMARK(BM_FixedFieldScan)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineSplit)
    ->ArgsProduct({{0, 1, 2}, {KVR_MPS_FORMAT_STRICT, KVR_MPS_FORMAT_FREE}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpsReader)
    ->ArgsProduct({{0, 1, 2}, {KVR_MPS_FORMAT_STRICT, KVR_MPS_FORMAT_FREE}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KovraReadFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlpsolCheck)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
  // The table follows the console output only; other formats stand alone.
  bool console = true;
  for (int k = 1; k < argc; ++k)
    if (std::strncmp(argv[k], "--benchmark_format=", 19) == 0)
      console = std::strcmp(argv[k] + 19, "console") == 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collect collect;
  if (console) {
    benchmark::RunSpecifiedBenchmarks(&collect);
    printratios(collect);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}
