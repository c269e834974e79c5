// The report and naming calls against the plain work they stand beside:
// - KVR_generatevarnames of 10^6 names over a 100x100x100 box against a loop
//   of snprintf and KVR_putvarname giving the same names;
// - KVR_analyzeproblem at level 3 (text formatted into a discarding stream)
//   against KVR_readdata of the same problem: the largest netlib LPs (.mps.gz)
//   and the largest SDPLIB problems (loaded from SDPA, read back as .task);
// - KVR_getinfeasiblesubproblem against KVR_clonetask of the same LP, with a
//   primal certificate that uses every row and every bound, the most the
//   subproblem can copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/kovrasol.h"
#include "kovra.h"
#include "netlibfiles.h"
#include "sdpa.h"

namespace {

void KVR_CALL discard(void *, const char *) {}

kvrenv_t env() {
  static kvrenv_t e = [] {
    kvrenv_t made = nullptr;
    KVR_makeenv(&made, nullptr);
    return made;
  }();
  return e;
}

kvrtask_t emptytask(int32_t numvar) {
  kvrtask_t t = nullptr;
  KVR_makeemptytask(env(), &t);
  KVR_appendvars(t, numvar);
  return t;
}

constexpr int32_t kSide = 100, kNum = kSide * kSide * kSide;

void BM_GenerateVarNames(benchmark::State &state) {
  std::vector<int32_t> items(kNum);
  for (int32_t j = 0; j < kNum; ++j) items[j] = j;
  const int32_t dims[] = {kSide, kSide, kSide};
  for (auto _ : state) {
    state.PauseTiming();
    kvrtask_t t = emptytask(kNum);
    state.ResumeTiming();
    const KVRrescode_enum r = KVR_generatevarnames(t, kNum, items.data(), "x[%0,%1,%2]", 3, dims,
                                                   nullptr, 0, nullptr, 0, nullptr);
    if (r != KVR_RES_OK) state.SkipWithError("generate failed");
    state.PauseTiming();
    KVR_deletetask(&t);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNum);
}

void BM_SnprintfPutVarName(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    kvrtask_t t = emptytask(kNum);
    state.ResumeTiming();
    char name[64];
    for (int32_t i = 0, v = 0; i < kSide; ++i)
      for (int32_t j = 0; j < kSide; ++j)
        for (int32_t k = 0; k < kSide; ++k, ++v) {
          std::snprintf(name, sizeof name, "x[%d,%d,%d]", i, j, k);
          KVR_putvarname(t, v, name);
        }
    state.PauseTiming();
    KVR_deletetask(&t);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNum);
}

// A file the library reads: the netlib .mps.gz as it is, an SDPLIB problem
// written once as .task.
std::string readable(const std::string &name, bool sdp) {
  if (!sdp) return netlibfiles::dir() + "/" + name + ".mps.gz";
  const char *tmp = std::getenv("KOVRA_BENCH_DIR");
  const std::string path = std::string(tmp ? tmp : "/tmp") + "/bench_reports_" + name + ".task";
  sdpa::Problem p;
  std::string why;
  if (!sdpa::read(sdpa::dir() + "/" + name + ".dat-s.gz", &p, &why)) return "";
  kvrtask_t t = nullptr;
  KVR_makeemptytask(env(), &t);
  const bool ok = sdpa::load(p, t) == KVR_RES_OK && KVR_writedata(t, path.c_str()) == KVR_RES_OK;
  KVR_deletetask(&t);
  return ok ? path : "";
}

void BM_Analyze(benchmark::State &state, std::string file) {
  kvrtask_t t = nullptr;
  KVR_makeemptytask(env(), &t);
  if (file.empty() || KVR_readdata(t, file.c_str()) != KVR_RES_OK) {
    state.SkipWithError("no problem file");
    KVR_deletetask(&t);
    return;
  }
  KVR_linkfunctotaskstream(t, KVR_STREAM_MSG, nullptr, discard);
  KVR_putintparam(t, KVR_IPAR_LOG_ANA_PRO, 3);
  for (auto _ : state)
    if (KVR_analyzeproblem(t, KVR_STREAM_MSG) != KVR_RES_OK) state.SkipWithError("failed");
  KVR_deletetask(&t);
}

void BM_Read(benchmark::State &state, std::string file) {
  for (auto _ : state) {
    kvrtask_t t = nullptr;
    KVR_makeemptytask(env(), &t);
    if (file.empty() || KVR_readdata(t, file.c_str()) != KVR_RES_OK)
      state.SkipWithError("no problem file");
    KVR_deletetask(&t);
  }
}

// The LP with a stored primal certificate in which every row and every
// finite bound takes part.
kvrtask_t certified(const std::string &file) {
  kvrtask_t t = nullptr;
  KVR_makeemptytask(env(), &t);
  if (KVR_readdata(t, file.c_str()) != KVR_RES_OK) {
    KVR_deletetask(&t);
    return nullptr;
  }
  int32_t m = 0, n = 0;
  KVR_getnumcon(t, &m);
  KVR_getnumvar(t, &n);
  std::vector<double> ones(std::max(m, n), 1.0);
  KVR_putsolution(t, KVR_SOL_BAS, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ones.data(),
                  ones.data(), ones.data(), ones.data(), nullptr);
  kovrasol_putsolsta(t, KVR_SOL_BAS, KVR_SOL_STA_PRIM_INFEAS_CER);
  return t;
}

// The subproblem of the certified LP, or (clone set) a clone of it.
void BM_Derived(benchmark::State &state, std::string file, bool clone) {
  kvrtask_t t = certified(file);
  if (!t) {
    state.SkipWithError("no problem file");
    return;
  }
  for (auto _ : state) {
    kvrtask_t made = nullptr;
    const KVRrescode_enum r =
        clone ? KVR_clonetask(t, &made) : KVR_getinfeasiblesubproblem(t, KVR_SOL_BAS, &made);
    if (r != KVR_RES_OK) state.SkipWithError("failed");
    KVR_deletetask(&made);
  }
  KVR_deletetask(&t);
}

}  // namespace

int main(int argc, char **argv) {
  netlibfiles::quietthreads(argv);
  benchmark::RegisterBenchmark("generatevarnames/1e6", BM_GenerateVarNames)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("snprintf+putvarname/1e6", BM_SnprintfPutVarName)
      ->Unit(benchmark::kMillisecond);
  for (const char *name : netlibfiles::kLargest) {
    const std::string file = readable(name, false);
    benchmark::RegisterBenchmark((std::string("analyze/") + name).c_str(), BM_Analyze, file)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("readdata/") + name).c_str(), BM_Read, file)
        ->Unit(benchmark::kMillisecond);
  }
  for (const char *name : {"control4", "theta4"}) {
    const std::string file = readable(name, true);
    benchmark::RegisterBenchmark((std::string("analyze/") + name).c_str(), BM_Analyze, file)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("readdata/") + name).c_str(), BM_Read, file)
        ->Unit(benchmark::kMillisecond);
  }
  for (const char *name : netlibfiles::kLargest) {
    const std::string file = readable(name, false);
    benchmark::RegisterBenchmark((std::string("subproblem/") + name).c_str(), BM_Derived, file,
                                 false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("clonetask/") + name).c_str(), BM_Derived, file, true)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
