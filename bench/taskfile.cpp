// Binary task files against MPS files: the same LP tasks written with
// KVR_writedata and read back with KVR_readdata as .task (plain and zstd) and
// as .mps, on netlib's four largest problems by nonzeros and a generated LP
// of 10^6 rows, 10^6 columns and 10^7 nonzeros. The runs are interleaved at
// random and repeated (three times unless --benchmark_repetitions says
// otherwise); the table after them gives MB/s of the file, ns per nonzero and
// the .task/.mps ratios from the least time of each. Last, the peak RSS of a
// plain .task write of the generated LP into a pipe, against the byte size of
// its A member.
//
// The files go to $KOVRA_BENCH_DIR (default /tmp). The netlib files come from
// $KOVRA_NETLIB (a folder of .mps.gz files), else from the shared data folder
// beside the project; --no-generated leaves the generated LP out.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <kovra.h>

#include "netlibfiles.h"
#include "taskfiles.h"

namespace {

const char *const kNetlib[] = {"maros-r7", "fit2d", "pilot87", "wood1p"};
const char *const kGenerated = "generated";
const char *const kFormats[] = {".task", ".task.zst", ".mps"};

using taskfiles::benchdir;
using taskfiles::filesize;
using taskfiles::newtask;

// The tasks and the files each was written to once, so that every read run
// finds its file.
struct Problem {
  kvrtask_t task = nullptr;
  int64_t nnz = 0;
  bool ok = false;
};

Problem &problem(const std::string &name) {
  static std::map<std::string, std::unique_ptr<Problem>> cache;
  auto &p = cache[name];
  if (p) return *p;
  p = std::make_unique<Problem>();
  p->task = taskfiles::load(name, netlibfiles::dir());
  if (!p->task) return *p;
  KVR_getnumanz64(p->task, &p->nnz);
  p->ok = true;
  for (const char *f : kFormats)
    p->ok = p->ok && KVR_writedata(p->task, (benchdir() + "/kovra_taskfile_" + name + f).c_str()) ==
                         KVR_RES_OK;
  return *p;
}

void BM_File(benchmark::State &state, std::string name, int format, bool write) {
  Problem &p = problem(name);
  if (!p.ok) return state.SkipWithError("problem not found or not written (set KOVRA_NETLIB)");
  const std::string path = benchdir() + "/kovra_taskfile_" + name + kFormats[format];
  for (auto _ : state) {
    if (write) {
      if (KVR_writedata(p.task, path.c_str()) != KVR_RES_OK) state.SkipWithError("write failed");
    } else {
      state.PauseTiming();
      kvrtask_t t = newtask();
      state.ResumeTiming();
      if (KVR_readdata(t, path.c_str()) != KVR_RES_OK) state.SkipWithError("read failed");
      state.PauseTiming();
      KVR_deletetask(&t);
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * filesize(path));
  state.counters["nnz"] = static_cast<double>(p.nnz);
  state.counters["bytes"] = static_cast<double>(filesize(path));
}

// The table of the least times after the runs.
class Table : public taskfiles::BestTimes {
 public:
  void print(const std::vector<std::string> &names) const {
    std::printf("\n%-10s %-5s %-10s %10s %10s %10s %12s\n", "problem", "op", "format", "MB/s",
                "ns/nz", "ms", "vs .mps");
    for (const std::string &name : names) {
      for (const char *op : {"write", "read"}) {
        const auto mps = best.find(name + "/" + op + "/.mps");
        for (const char *f : kFormats) {
          const auto it = best.find(name + "/" + op + "/" + f);
          if (it == best.end()) continue;
          const Best &b = it->second;
          std::printf("%-10s %-5s %-10s %10.1f %10.2f %10.2f", name.c_str(), op, f,
                      b.bytes / b.seconds / 1e6, b.seconds / b.nnz * 1e9, b.seconds * 1e3);
          if (mps != best.end()) std::printf(" %12.3f", b.seconds / mps->second.seconds);
          std::printf("\n");
        }
      }
    }
  }

};

long statuskb(const char *key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

// A plain .task write of the generated LP into a pipe that another thread
// drains: the rise of the peak RSS over the RSS before the write, against the
// A member (40 + 8 per column + 12 per nonzero bytes).
void pipepeak() {
  Problem &p = problem(kGenerated);
  if (!p.ok) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  std::thread drain([fd = fds[0]] {
    std::vector<char> buf(1 << 16);
    while (read(fd, buf.data(), buf.size()) > 0) {
    }
  });
  int32_t numvar = 0;
  KVR_getnumvar(p.task, &numvar);
  const double amember = 40.0 + 8.0 * numvar + 12.0 * static_cast<double>(p.nnz);
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current RSS
  const long before = statuskb("VmRSS:");
  const KVRrescode_enum r = KVR_writedatahandle(
      p.task,
      [](void *h, const void *data, size_t n) -> size_t {
        const int fd = *static_cast<int *>(h);
        size_t done = 0;
        while (done < n) {
          const ssize_t w = write(fd, static_cast<const char *>(data) + done, n - done);
          if (w <= 0) break;
          done += static_cast<size_t>(w);
        }
        return done;
      },
      &fds[1], KVR_DATA_FORMAT_TASK, KVR_COMPRESS_NONE);
  const long peak = statuskb("VmHWM:");
  close(fds[1]);
  drain.join();
  close(fds[0]);
  std::printf(
      "\nplain .task write of the generated LP into a pipe (code %d): RSS %.1f MB before, peak "
      "%.1f MB;\nrise %.1f MB = %.2f x the A member (%.1f MB), whole peak %.2f x\n",
      static_cast<int>(r), before / 1024.0, peak / 1024.0, (peak - before) / 1024.0,
      (peak - before) * 1024.0 / amember, amember / 1e6, peak * 1024.0 / amember);
}

}  // namespace

int main(int argc, char **argv) {
  bool withgenerated = true;
  std::vector<char *> args = taskfiles::arguments(argc, argv, &withgenerated);
  int n = static_cast<int>(args.size());

  std::vector<std::string> names(std::begin(kNetlib), std::end(kNetlib));
  if (withgenerated) names.push_back(kGenerated);
  for (const std::string &name : names)
    for (const char *op : {"write", "read"})
      for (int f = 0; f < 3; ++f)
        benchmark::RegisterBenchmark((name + "/" + op + "/" + kFormats[f]).c_str(), BM_File, name,
                                     f, std::string(op) == "write")
            ->Unit(benchmark::kMillisecond)
            ->MinTime(name == kGenerated ? 0.01 : 0.5);
  benchmark::Initialize(&n, args.data());
  Table table;
  benchmark::RunSpecifiedBenchmarks(&table);
  table.print(names);
  if (withgenerated) pipepeak();
  for (const std::string &name : names)
    for (const char *f : kFormats) std::remove((benchdir() + "/kovra_taskfile_" + name + f).c_str());
  benchmark::Shutdown();
  return 0;
}
