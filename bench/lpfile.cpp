// LP files against MPS files: reading and writing the three largest netlib
// problems in both formats, all in memory (the LP and MPS texts are those our
// own writers make of the same task), so the ratio is the formats' own cost.
//
// The netlib files come from $KOVRA_NETLIB (a folder of .mps.gz files), else
// from the shared data folder beside the project.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <kovra.h>

#include "netlibfiles.h"

namespace {

using netlibfiles::kLargest;
using netlibfiles::Memory;

struct Task {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Task() {
    KVR_makeenv(&env, nullptr);
    KVR_maketask(env, 0, 0, &task);
    KVR_putintparam(task, KVR_IPAR_LOG, 0);
  }
  ~Task() {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
};

size_t KVR_CALL append(void *h, const void *p, size_t n) {
  static_cast<std::string *>(h)->append(static_cast<const char *>(p), n);
  return n;
}

// A problem as MPS and LP text written by our writers.
struct Texts {
  std::string mps, lp;
};

const Texts &texts(int k) {
  static Texts cache[3];
  Texts &t = cache[k];
  if (!t.mps.empty()) return t;
  Task task;
  const std::string gz = netlibfiles::dir() + "/" + kLargest[k] + ".mps.gz";
  if (KVR_readdata(task.task, gz.c_str()) != KVR_RES_OK) return t;
  KVR_writedatahandle(task.task, append, &t.mps, KVR_DATA_FORMAT_MPS, KVR_COMPRESS_NONE);
  KVR_writedatahandle(task.task, append, &t.lp, KVR_DATA_FORMAT_LP, KVR_COMPRESS_NONE);
  return t;
}

int32_t format(benchmark::State &state) {
  return state.range(1) ? KVR_DATA_FORMAT_LP : KVR_DATA_FORMAT_MPS;
}

void label(benchmark::State &state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetLabel(std::string(kLargest[state.range(0)]) + (state.range(1) ? " LP" : " MPS"));
}

void BM_Read(benchmark::State &state) {
  const Texts &t = texts(static_cast<int>(state.range(0)));
  const std::string &text = state.range(1) ? t.lp : t.mps;
  if (text.empty()) return state.SkipWithError("netlib file not found (set KOVRA_NETLIB)");
  Task task;
  KVR_putintparam(task.task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
  for (auto _ : state) {
    Memory m{text.data(), text.size()};
    if (KVR_readdatacb(task.task, Memory::read, &m, format(state), KVR_COMPRESS_NONE, "") !=
        KVR_RES_OK)
      state.SkipWithError("read failed");
  }
  label(state, text.size());
}

void BM_Write(benchmark::State &state) {
  const Texts &t = texts(static_cast<int>(state.range(0)));
  const std::string &text = state.range(1) ? t.lp : t.mps;
  if (text.empty()) return state.SkipWithError("netlib file not found (set KOVRA_NETLIB)");
  Task task;
  Memory m{t.mps.data(), t.mps.size()};
  KVR_putintparam(task.task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
  KVR_readdatacb(task.task, Memory::read, &m, KVR_DATA_FORMAT_MPS, KVR_COMPRESS_NONE, "");
  std::string out;
  out.reserve(text.size() + 4096);
  for (auto _ : state) {
    out.clear();
    if (KVR_writedatahandle(task.task, append, &out, format(state), KVR_COMPRESS_NONE) !=
        KVR_RES_OK)
      state.SkipWithError("write failed");
  }
  label(state, text.size());
}

}  // namespace

BENCHMARK(BM_Read)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
