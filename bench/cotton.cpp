// Parallel-for costs: dispatch latency of an almost empty loop, and a loop of
// 10^7 small bodies at one thread and at all threads against a plain loop.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "cpub/cotton.h"
#include "cpub/sysenv.h"

namespace {

constexpr int32_t kBodies = 10000000;

sysenv *benchsys() {
  static sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return sys;
}

int32_t allthreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

void emptybody(int32_t i, void *user) { benchmark::DoNotOptimize(static_cast<int32_t *>(user)[i]); }

void update(int32_t i, void *user) {
  double *y = static_cast<double *>(user);
  y[i] = y[i] * 0.999999 + 0.5;
}

// One loop of 2 x threads bodies: the time to start and join the workers.
void BM_DispatchLatency(benchmark::State &state) {
  const auto n = static_cast<int32_t>(state.range(0));
  cottont *pool = cotton_create(benchsys(), n);
  std::vector<int32_t> data(static_cast<size_t>(2 * n), 0);
  for (auto _ : state) cotton_for32(pool, 1, 0, 2 * n, 1, emptybody, data.data());
  cotton_destroy(&pool);
}

void BM_PlainLoop(benchmark::State &state) {
  std::vector<double> y(kBodies, 1.0);
  void (*volatile body)(int32_t, void *) = update;  // called like a loop body
  for (auto _ : state) {
    for (int32_t i = 0; i < kBodies; ++i) body(i, y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBodies);
}

void BM_CottonLoop(benchmark::State &state) {
  const auto n = static_cast<int32_t>(state.range(0));
  cottont *pool = cotton_create(benchsys(), n);
  std::vector<double> y(kBodies, 1.0);
  for (auto _ : state) {
    cotton_for32(pool, 1, 0, kBodies, 1, update, y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBodies);
  cotton_destroy(&pool);
}

}  // namespace

BENCHMARK(BM_DispatchLatency)->Arg(1)->Arg(2)->Arg(allthreads())->UseRealTime();
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CottonLoop)->Arg(1)->Arg(allthreads())->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
