// CPU clocks and the shifted geometric mean of the benchmark summaries.
#ifndef KOVRA_BENCH_BENCHTIME_H
#define KOVRA_BENCH_BENCHTIME_H

#include <cmath>
#include <ctime>
#include <vector>

namespace benchtime {

// Seconds of a CPU clock (CLOCK_THREAD_CPUTIME_ID, CLOCK_PROCESS_CPUTIME_ID):
// other load on the machine counts little.
inline double cpuseconds(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// exp(mean log(x + shift)) - shift; 0 for no values.
inline double sgm(const std::vector<double> &x, double shift) {
  if (x.empty()) return 0.0;
  double s = 0.0;
  for (double v : x) s += std::log(v + shift);
  return std::exp(s / static_cast<double>(x.size())) - shift;
}

}  // namespace benchtime

#endif  // KOVRA_BENCH_BENCHTIME_H
