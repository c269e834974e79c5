// Buffer pool take and give-back from 1 and 8 threads, against malloc/free.
#include "cpub/bufenv.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "cpub/sysenv.h"

// Takes one buffer and gives it back in each iteration, at three sizes, next to the same loop on
// malloc and free. All threads work on one pool, so the 8-thread runs include whatever they cost
// each other there.
static const char *const kSrc = "bench/bufenv";

namespace {

bufenv *shared_pool() {
  // Initialised once even when 8 threads arrive together, as the language guarantees for a local
  // static; the context and pool then live until the process ends.
  static bufenv *pool = [] {
    sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return bufenv_create(sys, 64, 0);
  }();
  return pool;
}

void BM_bufenv_getrelease(benchmark::State &state) {
  bufenv *pool = shared_pool();
  size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void *p = bufenv_getbuf(kSrc, __LINE__, pool, n);
    benchmark::DoNotOptimize(p);
    bufenv_releasebuf(kSrc, __LINE__, pool, &p);
  }
}

void BM_malloc_free(benchmark::State &state) {
  size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void *p = std::malloc(n);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

}  // namespace

BENCHMARK(BM_bufenv_getrelease)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1 << 20)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(BM_malloc_free)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1 << 20)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

BENCHMARK_MAIN();
