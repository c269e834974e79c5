// Parallel-for costs: dispatch latency of an almost empty loop, and a loop of
// 10^7 small bodies at one thread and at all threads against a plain loop;
// the time of a team's short steps.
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

// Runs of short team steps (1000 a run) on a pool of eight: argument 0 the
// team's members, argument 1 the doubles each piece sums (0: empty steps),
// one piece a member, argument 2 the doubles the leader sums alone between
// two steps (a serial gap, as a reduction's reflector). Each piece reads its
// own slice every step, so a piece that moves to another thread pays for
// the slice's cache misses. The time of a run in milliseconds is that of a
// step in microseconds.
struct teamrec {
  int32_t members;
  int64_t len, gap;
  std::vector<double> data, sums;
};

double sumsquares(const double *x, int64_t len) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  for (int64_t i = 0; i + 3 < len; i += 4) {
    s0 += x[i] * x[i];
    s1 += x[i + 1] * x[i + 1];
    s2 += x[i + 2] * x[i + 2];
    s3 += x[i + 3] * x[i + 3];
  }
  return (s0 + s1) + (s2 + s3);
}

void teampiece(int32_t p, void *user) {
  auto *r = static_cast<teamrec *>(user);
  r->sums[8 * p] += sumsquares(r->data.data() + p * r->len, r->len);
}

void teamlead(cotton_team *team, void *user) {
  auto *r = static_cast<teamrec *>(user);
  const double *g = r->data.data() + r->members * r->len;
  for (int32_t k = 0; k < 1000; ++k) {
    cotton_teamstep(team, r->members, teampiece, r);
    if (r->gap > 0) r->sums[1] += sumsquares(g, r->gap);
  }
}

void BM_TeamSteps(benchmark::State &state) {
  cottont *pool = cotton_create(benchsys(), 8);
  teamrec r;
  r.members = static_cast<int32_t>(state.range(0));
  r.len = state.range(1);
  r.gap = state.range(2);
  r.data.assign(static_cast<size_t>(r.members * r.len + r.gap + 1), 1.0);
  r.sums.assign(static_cast<size_t>(8 * r.members), 0.0);
  for (auto _ : state) cotton_teamrun(pool, r.members, teamlead, &r);
  benchmark::DoNotOptimize(r.sums.data());
  cotton_destroy(&pool);
}

}  // namespace

BENCHMARK(BM_TeamSteps)
    ->ArgsProduct({{2, 4, 8}, {0, 8192}, {0, 16384}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DispatchLatency)->Arg(1)->Arg(2)->Arg(allthreads())->UseRealTime();
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CottonLoop)->Arg(1)->Arg(allthreads())->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
