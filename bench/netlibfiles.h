// The netlib problems the file benchmarks read, and a host read function over
// bytes in memory.
#ifndef KOVRA_BENCH_NETLIBFILES_H
#define KOVRA_BENCH_NETLIBFILES_H

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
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

// The path of this program, for benchmarks that run each solve as a child
// process of themselves; "" when it cannot be read.
inline std::string selfexe() {
  char path[4096];
  const ssize_t len = readlink("/proc/self/exe", path, sizeof path - 1);
  if (len <= 0) return "";
  path[len] = '\0';
  return path;
}

// Restarts the program with OpenMP threads that sleep when idle and the BLAS
// on one thread (the solvers thread themselves), unless already so: spinning
// idle threads slow everything else down on a shared machine, and the
// runtimes read these settings only when they load.
inline void quietthreads(char **argv) {
  if (std::getenv("OMP_WAIT_POLICY")) return;
  setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
  if (!std::getenv("OPENBLAS_NUM_THREADS")) setenv("OPENBLAS_NUM_THREADS", "1", 1);
  execv("/proc/self/exe", argv);
}

// The items of a comma-separated list.
inline std::vector<std::string> items(const std::string &list) {
  std::vector<std::string> r;
  std::stringstream ss(list);
  std::string n;
  while (std::getline(ss, n, ',')) r.push_back(n);
  return r;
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

// The problem names of dir (its .mps.gz files), sorted.
inline std::vector<std::string> names(const std::string &dir) {
  std::vector<std::string> r;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string f = e->d_name, suffix = ".mps.gz";
      if (f.size() > suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0)
        r.push_back(f.substr(0, f.size() - suffix.size()));
    }
    closedir(d);
  }
  std::sort(r.begin(), r.end());
  return r;
}

// The HiGHS binary: $HIGHS, highs on the PATH, else ../peers-build beside the
// project; "" when there is none.
inline std::string highspath() {
  if (const char *h = std::getenv("HIGHS")) return h;
  if (std::system("command -v highs > /dev/null 2>&1") == 0) return "highs";
  for (const char *up : {"/../peers-build/bin/highs", "/../../peers-build/bin/highs"}) {
    const std::string p = std::string(KOVRA_SOURCE_DIR) + up;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// Runs a command: its wall time in seconds, and everything it printed.
inline double runcommand(const std::string &cmd, std::string *out) {
  const auto t0 = std::chrono::steady_clock::now();
  FILE *pipe = popen(cmd.c_str(), "r");
  if (pipe) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out->append(buf, n);
    pclose(pipe);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Shifted geometric mean: exp(mean log(t + shift)) - shift.
inline double sgm(const std::vector<double> &t, double shift) {
  if (t.empty()) return NAN;
  double s = 0;
  for (double v : t) s += std::log(v + shift);
  return std::exp(s / static_cast<double>(t.size())) - shift;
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
