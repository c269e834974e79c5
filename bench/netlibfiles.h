// The netlib problems the file benchmarks read, and a host read function over
// bytes in memory.
#ifndef KOVRA_BENCH_NETLIBFILES_H
#define KOVRA_BENCH_NETLIBFILES_H

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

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

// The optimal values of dir/optima.tsv by problem name.
inline std::map<std::string, double> optima(const std::string &dir) {
  std::map<std::string, double> r;
  std::ifstream in(dir + "/optima.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    std::string name;
    double v;
    if (ss >> name >> v) r[name] = v;
  }
  return r;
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
