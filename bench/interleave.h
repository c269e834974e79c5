// Timing helpers of the benchmarks that pair our code with a reference in
// one run: the calling thread's CPU time, interleaved repeated runs with the
// least time counting, and the shifted geometric mean.
#ifndef KOVRA_BENCH_INTERLEAVE_H
#define KOVRA_BENCH_INTERLEAVE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace interleave {

// The calling thread's CPU time: other load on the machine counts little.
inline double seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

inline double sgm(const std::vector<double> &x, double shift) {
  if (x.empty()) return 0.0;
  double s = 0.0;
  for (double v : x) s += std::log(v + shift);
  return std::exp(s / static_cast<double>(x.size())) - shift;
}

// Seconds per call of f, over reps calls in a row: small tasks are timed
// in batches, so that the clock's own cost does not count.
template <typename F>
double percall(int32_t reps, F &&f) {
  const double t0 = seconds();
  for (int32_t r = 0; r < reps; ++r) f();
  return (seconds() - t0) / reps;
}

// Calls per batch for a task of about `estimate` seconds: enough for
// `batch` seconds, at most 1000.
inline int32_t repsfor(double estimate, double batch = 50e-6) {
  if (!(estimate > 0.0)) return 1000;
  return static_cast<int32_t>(std::max(1.0, std::min(1000.0, std::ceil(batch / estimate))));
}

// Runs each of the callables (each returning the seconds it measured) in
// turn, again and again, until each has had about budget seconds and at
// least three runs; the least time of each.
template <typename... F>
std::vector<double> interleaved(double budget, F... f) {
  constexpr size_t n = sizeof...(F);
  std::vector<double> best(n, 1e30), spent(n, 0.0);
  for (int32_t runs = 0; runs < 100000; ++runs) {
    size_t k = 0;
    auto one = [&](auto &g) {
      const double t = g();
      if (t > 0.0) best[k] = std::min(best[k], t);  // a reading of 0 is a clock glitch
      spent[k] += t;
      ++k;
    };
    (one(f), ...);
    if (runs >= 2 && *std::min_element(spent.begin(), spent.end()) >= budget) break;
  }
  return best;
}

// Everything a peer program writes to its standard output (the command's
// own redirections apply); "" when it cannot be started.
inline std::string capture(const std::string &cmd) {
  std::string out;
  FILE *pipe = popen(cmd.c_str(), "r");
  if (!pipe) return out;
  char b[4096];
  size_t k;
  while ((k = std::fread(b, 1, sizeof b, pipe)) > 0) out.append(b, k);
  pclose(pipe);
  return out;
}

}  // namespace interleave

#endif  // KOVRA_BENCH_INTERLEAVE_H
