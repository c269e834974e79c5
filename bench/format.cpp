// Formatting a typical iteration log line: the extended format engine through
// the UTF-8 builder against the C library's snprintf.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "cpub/sysenv.h"
#include "cpub/utf8bld.h"

namespace {

// The field order matters: kLines fills the struct by position.
struct Line {
  int32_t iter;
  double pfeas, dfeas, gap, pobj, dobj, mu, time;
};

// The loops pick a line with i++ & 3, so the number of lines must stay a power of two.
const Line kLines[4] = {
    {0, 1.0e+00, 2.5e+01, 3.2e+00, 0.0, 0.0, 1.0e+00, 0.01},
    {7, 4.1e-03, 1.7e-02, 9.9e-04, -1.234567890e+02, -1.234000001e+02, 3.3e-05, 0.25},
    {15, 2.2e-07, 6.1e-09, 1.0e-08, 5.0e+03, 5.000000001e+03, 1.2e-10, 1.75},
    {31, 8.0e-11, 2.0e-12, 4.4e-12, 7.5e-01, 7.5e-01, 9.9e-13, 12.5},
};

void BM_LogLineUtf8bld(benchmark::State &state) {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  utf8bld *b = utf8bld_create(sys);
  size_t i = 0;
  for (auto _ : state) {
    const Line &l = kLines[i++ & 3];
    // Without the reset each pass would append to the text of the one before.
    utf8bld_reset(b);
    // Width and precision come as arguments ahead of each value: 17, 9, l.pobj corresponds to
    // %-17.9e in the snprintf version, and 3, l.iter to %3d.
    utf8bld_appendf(b, "%{w}i  %{wp}e  %{wp}e  %{wp}e  %{wp}e  %{wp}e  %{wp}e  %{wp}f\n", 3,
                    l.iter, 9, 1, l.pfeas, 9, 1, l.dfeas, 9, 1, l.gap, 17, 9, l.pobj, 17, 9,
                    l.dobj, 9, 1, l.mu, 7, 2, l.time);
    stream_flush(b->stream);
    benchmark::DoNotOptimize(utf8bld_getstr(b));
  }
  utf8bld_destroy(b);
  sysenv_destroy(&sys);
}
BENCHMARK(BM_LogLineUtf8bld);

void BM_LogLineSnprintf(benchmark::State &state) {
  char buf[256];
  size_t i = 0;
  for (auto _ : state) {
    const Line &l = kLines[i++ & 3];
    // With these values every field fits its width, so a line has 95 characters and stays well
    // inside the buffer.
    std::snprintf(buf, sizeof buf, "%3d  %-9.1e  %-9.1e  %-9.1e  %-17.9e  %-17.9e  %-9.1e  %7.2f\n",
                  l.iter, l.pfeas, l.dfeas, l.gap, l.pobj, l.dobj, l.mu, l.time);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_LogLineSnprintf);

}  // namespace

BENCHMARK_MAIN();
