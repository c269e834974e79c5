// The generated LP of the file benchmarks: 10^6 rows, 10^6 columns and 10^7
// nonzeros.
#ifndef KOVRA_BENCH_GENERATEDLP_H
#define KOVRA_BENCH_GENERATEDLP_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include <kovra.h>

namespace generatedlp {

// 10 nonzeros in every column of a square LP of 10^6 rows, at rows spread by
// a fixed pseudo-random sequence, with values of full precision; ranged rows
// and columns, and a cost for every column.
inline void build(kvrtask_t t) {
  const int32_t n = 1000000, per = 10;
  KVR_appendcons(t, n);
  KVR_appendvars(t, n);
  std::vector<int64_t> ptrb(n), ptre(n);
  std::vector<int32_t> sub(static_cast<size_t>(n) * per);
  std::vector<double> val(sub.size());
  uint64_t state = 0x9e3779b97f4a7c15u;
  auto next = [&] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  for (int32_t j = 0; j < n; ++j) {
    ptrb[j] = static_cast<int64_t>(j) * per;
    ptre[j] = ptrb[j] + per;
    int32_t *rows = sub.data() + ptrb[j];
    for (int k = 0; k < per; ++k) {
      int32_t r;
      do r = static_cast<int32_t>(next() % n);
      while (std::find(rows, rows + k, r) != rows + k);
      rows[k] = r;
      val[static_cast<size_t>(ptrb[j] + k)] =
          static_cast<double>(next() % 2000000000) / 1e9 - 1.0;
    }
    std::sort(rows, rows + per);
  }
  KVR_putacolslice64(t, 0, n, ptrb.data(), ptre.data(), sub.data(), val.data());
  std::vector<int32_t> bk(n, KVR_BK_RA);
  std::vector<double> lo(n), up(n), c(n);
  for (int32_t i = 0; i < n; ++i) {
    lo[i] = -1.0 - static_cast<double>(next() % 1000) / 7.0;
    up[i] = 1.0 + static_cast<double>(next() % 1000) / 3.0;
    c[i] = static_cast<double>(next() % 100000) / 1e4;
  }
  KVR_putconboundslice(t, 0, n, bk.data(), lo.data(), up.data());
  std::fill(lo.begin(), lo.end(), 0.0);
  std::fill(up.begin(), up.end(), 10.0);
  KVR_putvarboundslice(t, 0, n, bk.data(), lo.data(), up.data());
  KVR_putcslice(t, 0, n, c.data());
}

}  // namespace generatedlp

#endif  // KOVRA_BENCH_GENERATEDLP_H
