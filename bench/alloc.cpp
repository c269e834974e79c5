// Allocation through the system context with memory debugging off, against
// plain mimalloc: the context should add nothing measurable.
#include <benchmark/benchmark.h>
#include <mimalloc.h>

#include "cpub/sysenv.h"

// Times single allocate-and-free pairs at three sizes, then batches of 256 live blocks, once
// through sysenv and once through mi_malloc with the same sizes and the same free order. The
// sysenv benchmarks share one context, created on first use and fetched before their timed loops,
// so its setup is not measured.
static const char *const kSrc = "bench/alloc";

namespace {

sysenv *shared_sysenv() {
  static sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return sys;
}

void BM_sysenv_alloc_free(benchmark::State &state) {
  sysenv *sys = shared_sysenv();
  size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void *p = sysenv_alloc(sys, kSrc, __LINE__, n, 1);
    benchmark::DoNotOptimize(p);
    sysenv_free(sys, kSrc, __LINE__, p);
  }
}

void BM_mi_malloc_free(benchmark::State &state) {
  size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void *p = mi_malloc(n);
    benchmark::DoNotOptimize(p);
    mi_free(p);
  }
}

// Many live blocks: frees in a different order than allocations.
void BM_sysenv_batch(benchmark::State &state) {
  sysenv *sys = shared_sysenv();
  void *blocks[256];
  for (auto _ : state) {
    for (size_t i = 0; i < 256; ++i) blocks[i] = sysenv_alloc(sys, kSrc, __LINE__, 16 + i, 1);
    benchmark::DoNotOptimize(blocks);
    // Since 7 and 256 share no factor, (i * 7) % 256 reaches each slot exactly once: 0, 7, 14, up
    // to 252, then 3. So no block is freed twice or left behind.
    for (size_t i = 0; i < 256; ++i) sysenv_free(sys, kSrc, __LINE__, blocks[(i * 7) % 256]);
  }
}

void BM_mi_batch(benchmark::State &state) {
  void *blocks[256];
  for (auto _ : state) {
    for (size_t i = 0; i < 256; ++i) blocks[i] = mi_malloc(16 + i);
    benchmark::DoNotOptimize(blocks);
    for (size_t i = 0; i < 256; ++i) mi_free(blocks[(i * 7) % 256]);
  }
}

}  // namespace

BENCHMARK(BM_sysenv_alloc_free)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_mi_malloc_free)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_sysenv_batch);
BENCHMARK(BM_mi_batch);

BENCHMARK_MAIN();
