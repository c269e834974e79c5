// The netlib problems the file benchmarks read, a generated LP of their kind
// at scale, and a host read function over bytes in memory.
#ifndef KOVRA_BENCH_NETLIBFILES_H
#define KOVRA_BENCH_NETLIBFILES_H

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <kovra.h>

namespace netlibfiles {

// The three largest netlib problems.
inline const char *const kLargest[] = {"maros-r7", "pilot87", "fit2d"};

// $KOVRA_NETLIB (a folder of .mps.gz files), else the shared data folder beside
// the project; "" when neither has them.
inline std::string dir() {
  if (const char *d = std::getenv("KOVRA_NETLIB")) return d;
  for (const char *up : {"/../shared/data/netlib", "/../../shared/data/netlib"}) {
    std::string d = std::string(KOVRA_SOURCE_DIR) + up;
    if (access((d + "/afiro.mps.gz").c_str(), R_OK) == 0) return d;
  }
  return "";
}

// Fills an empty task with a square LP of 10^6 rows and 10^7 nonzeros: 10 in
// every column, at rows spread by a fixed pseudo-random sequence, with values
// of full precision.
inline void generatedlp(kvrtask_t t) {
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

// The arguments for Google Benchmark, with random interleaving and three
// repetitions unless the caller gives a count; the program's own flags are
// taken out and set when given.
inline std::vector<char *> benchargs(int argc, char **argv,
                                     std::initializer_list<std::pair<const char *, bool *>> flags) {
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char repetitions[] = "--benchmark_repetitions=3";
  std::vector<char *> args;
  bool hasreps = false;
  for (int k = 0; k < argc; ++k) {
    bool own = false;
    for (const auto &f : flags)
      if (std::strcmp(argv[k], f.first) == 0) own = *f.second = true;
    if (own) continue;
    hasreps = hasreps || std::strncmp(argv[k], "--benchmark_repetitions", 23) == 0;
    args.push_back(argv[k]);
  }
  args.insert(args.begin() + 1, interleave);
  if (!hasreps) args.insert(args.begin() + 1, repetitions);
  return args;
}

// Bytes handed out to KVR_readdatacb.
struct Memory {
  const char *p;
  size_t left;
  static size_t KVR_CALL read(void *h, void *buffer, size_t n) {
    auto *m = static_cast<Memory *>(h);
    n = std::min(n, m->left);
    std::memcpy(buffer, m->p, n);
    m->p += n;
    m->left -= n;
    return n;
  }
};

}  // namespace netlibfiles

#endif  // KOVRA_BENCH_NETLIBFILES_H
