// Reading and writing doubles: dtoaenv against the C library's strtod and
// snprintf("%.17g").
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cpub/dtoaenv.h"
#include "cpub/sysenv.h"

namespace {

// Doubles of everyday magnitudes (as in problem files) and of any bit pattern.
std::vector<double> values(bool anybits) {
  // The seed is fixed, so every benchmark given the same argument works on the same numbers, and
  // our times and the C library's can be compared directly.
  std::mt19937_64 rng(7);
  std::vector<double> v;
  // The count must stay 4096: the timing loops wrap their index with i++ & 4095, which covers the
  // list exactly because 4096 is a power of two.
  while (v.size() < 4096) {
    double x;
    if (anybits) {
      uint64_t b = rng();
      std::memcpy(&x, &b, 8);
      // Infinities and NaNs are drawn again, so the list still ends up with 4096 finite values.
      if (!std::isfinite(x)) continue;
    } else {
      std::uniform_real_distribution<double> u(-8.0, 8.0);
      // The exponent, not the value, is uniform: magnitudes run from 1e-8 to 1e8 with each decade
      // equally likely, and one random bit picks the sign.
      x = std::pow(10.0, u(rng)) * ((rng() & 1) ? 1 : -1);
    }
    v.push_back(x);
  }
  return v;
}

std::vector<std::string> texts(bool anybits) {
  std::vector<std::string> t;
  char buf[64];
  for (double x : values(anybits)) {
    std::snprintf(buf, sizeof buf, "%.17g", x);
    t.emplace_back(buf);
  }
  return t;
}

// The dtoaenv is made from the sysenv, so the sysenv is created first and destroyed last.
struct Env {
  Env() {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    env = dtoaenv_create(sys);
  }
  ~Env() {
    dtoaenv_destroy(&env);
    sysenv_destroy(&sys);
  }
  sysenv *sys;
  dtoaenv *env;
};

void BM_ReadDtoaenv(benchmark::State &state) {
  Env e;
  // The argument becomes the bool: 0 takes everyday magnitudes, 1 any bit pattern.
  auto t = texts(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dtoaenv_strtod(e.env, t[i++ & 4095].c_str(), nullptr));
  }
}
BENCHMARK(BM_ReadDtoaenv)->Arg(0)->Arg(1);

void BM_ReadStrtod(benchmark::State &state) {
  auto t = texts(state.range(0));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(std::strtod(t[i++ & 4095].c_str(), nullptr));
}
BENCHMARK(BM_ReadStrtod)->Arg(0)->Arg(1);

void BM_WriteShortestDtoaenv(benchmark::State &state) {
  Env e;
  auto v = values(state.range(0));
  size_t i = 0;
  int decpt, sign;
  for (auto _ : state)
    benchmark::DoNotOptimize(dtoaenv_dtoa(e.env, 0, 0, &decpt, &sign, v[i++ & 4095]));
}
BENCHMARK(BM_WriteShortestDtoaenv)->Arg(0)->Arg(1);

void BM_Write17Dtoaenv(benchmark::State &state) {
  Env e;
  auto v = values(state.range(0));
  size_t i = 0;
  char buf[32];
  for (auto _ : state) {
    dtoaenv_formate(e.env, 16, sizeof buf, buf, v[i++ & 4095]);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_Write17Dtoaenv)->Arg(0)->Arg(1);

void BM_WriteSnprintf17g(benchmark::State &state) {
  auto v = values(state.range(0));
  size_t i = 0;
  char buf[32];
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "%.17g", v[i++ & 4095]);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_WriteSnprintf17g)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
