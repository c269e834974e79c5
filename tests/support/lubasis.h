// A simplex basis of a linear problem read from a file in the MPS basis
// format: XU/XL lines name a basic column and a nonbasic row, every other row
// is basic. A basic structural is its column of A, a basic row i the column
// -e_i. Shared by the LU tests and the LU benchmark.
#ifndef KOVRA_TESTS_SUPPORT_LUBASIS_H
#define KOVRA_TESTS_SUPPORT_LUBASIS_H

#include <dirent.h>
#include <kovra.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace lubasis {

// A square basis by columns, rows sorted within each column; cols lists the
// structural column of each basis column, -1 - i for the slack of row i.
struct Basis {
  std::string name;
  int32_t m = 0;
  std::vector<int32_t> ap, ai, cols;
  std::vector<double> ax;
  int64_t nnz() const { return static_cast<int64_t>(ai.size()); }
};

// Column j of A without its zeros, rows sorted.
inline std::vector<std::pair<int32_t, double>> column(kvrtask_t task, int32_t j) {
  int32_t nz = 0;
  KVR_getacolnumnz(task, j, &nz);
  std::vector<int32_t> sub(nz + 1);
  std::vector<double> val(nz + 1);
  KVR_getacol(task, j, &nz, sub.data(), val.data());
  std::vector<std::pair<int32_t, double>> col;
  for (int32_t k = 0; k < nz; ++k)
    if (val[k] != 0.0) col.push_back({sub[k], val[k]});
  std::sort(col.begin(), col.end());
  return col;
}

// False when a name is unknown or the count does not come out square.
inline bool load(kvrtask_t task, const std::string &bas, Basis &b) {
  std::ifstream in(bas);
  if (!in) return false;
  int32_t m = 0;
  KVR_getnumcon(task, &m);
  std::vector<char> rowbasic(m, 1);
  std::vector<int32_t> cols;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != ' ') continue;
    std::istringstream ss(line);
    std::string code, a, r;
    ss >> code >> a >> r;
    if (code != "XU" && code != "XL") continue;
    int32_t asgn = 0, j = -1, i = -1;
    if (KVR_getvarnameindex(task, a.c_str(), &asgn, &j) != KVR_RES_OK || !asgn) return false;
    if (KVR_getconnameindex(task, r.c_str(), &asgn, &i) != KVR_RES_OK || !asgn) return false;
    cols.push_back(j);
    rowbasic[i] = 0;
  }
  int32_t nrowbasic = 0;
  for (char c : rowbasic) nrowbasic += c;
  if (nrowbasic + static_cast<int32_t>(cols.size()) != m) return false;
  b.m = m;
  b.ap.assign(1, 0);
  b.cols.clear();
  for (int32_t j : cols) {
    for (const auto &[i, v] : column(task, j)) b.ai.push_back(i), b.ax.push_back(v);
    b.ap.push_back(static_cast<int32_t>(b.ai.size()));
    b.cols.push_back(j);
  }
  for (int32_t i = 0; i < m; ++i)
    if (rowbasic[i]) {
      b.ai.push_back(i);
      b.ax.push_back(-1.0);
      b.ap.push_back(static_cast<int32_t>(b.ai.size()));
      b.cols.push_back(-1 - i);
    }
  return true;
}

using Column = std::vector<std::pair<int32_t, double>>;

// Reads the problem (fixed MPS, relaxed names) into a task of its own and
// hands it to f; false when the file cannot be read or f answers false.
template <typename F>
inline bool withproblem(const std::string &mps, F f) {
  kvrenv_t env = nullptr;
  if (KVR_makeenv(&env, nullptr) != KVR_RES_OK) return false;
  kvrtask_t task = nullptr;
  bool ok = KVR_maketask(env, 0, 0, &task) == KVR_RES_OK;
  if (ok) {
    KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
    KVR_putintparam(task, KVR_IPAR_LOG, 0);
    ok = KVR_readdata(task, mps.c_str()) == KVR_RES_OK && f(task);
  }
  KVR_deletetask(&task);
  KVR_deleteenv(&env);
  return ok;
}

// A linear problem in column form (bounds, costs, the matrix by columns), as
// the simplex benchmarks hand it to the optimizers.
struct lpdata {
  int32_t m = 0, n = 0;
  std::vector<int64_t> ends;
  std::vector<int32_t> sub, bkc, bkx;
  std::vector<double> val, blc, buc, blx, bux, cx;
  double cfix = 0.0;
};

// Reads an MPS file into `d`; false when it cannot be read or has no rows.
inline bool readlp(const std::string &file, lpdata &d) {
  return withproblem(file, [&](kvrtask_t task) {
    KVR_getnumcon(task, &d.m);
    KVR_getnumvar(task, &d.n);
    d.bkc.resize(d.m), d.blc.resize(d.m), d.buc.resize(d.m);
    d.bkx.resize(d.n), d.blx.resize(d.n), d.bux.resize(d.n), d.cx.resize(d.n);
    for (int32_t i = 0; i < d.m; ++i) KVR_getconbound(task, i, &d.bkc[i], &d.blc[i], &d.buc[i]);
    for (int32_t j = 0; j < d.n; ++j) {
      KVR_getvarbound(task, j, &d.bkx[j], &d.blx[j], &d.bux[j]);
      KVR_getcj(task, j, &d.cx[j]);
      for (const auto &[i, v] : column(task, j)) d.sub.push_back(i), d.val.push_back(v);
      d.ends.push_back(static_cast<int64_t>(d.sub.size()));
    }
    KVR_getcfix(task, &d.cfix);
    return d.m > 0;
  });
}

// Reads the problem and its basis; false when either cannot be read. With
// nonbasic set it also receives the nonempty columns of A that are not in
// the basis.
inline bool read(const std::string &mps, const std::string &bas, Basis &b,
                 std::vector<Column> *nonbasic = nullptr) {
  return withproblem(mps, [&](kvrtask_t task) {
    if (!load(task, bas, b)) return false;
    if (nonbasic) {
      int32_t n = 0;
      KVR_getnumvar(task, &n);
      std::vector<char> basic(n, 0);
      for (int32_t j : b.cols)
        if (j >= 0) basic[j] = 1;
      for (int32_t j = 0; j < n; ++j)
        if (!basic[j]) {
          Column c = column(task, j);
          if (!c.empty()) nonbasic->push_back(std::move(c));
        }
    }
    return true;
  });
}

// The problem names of the basis files (NAME.bas) in a folder, sorted; with
// a nonempty `list` (names separated by commas), just those named there.
inline std::vector<std::string> names(const std::string &dir, const std::string &list = "") {
  std::vector<std::string> only, out;
  std::stringstream ss(list);
  for (std::string item; std::getline(ss, item, ',');)
    if (!item.empty()) only.push_back(item);
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string f = e->d_name;
      if (f.size() <= 4 || f.compare(f.size() - 4, 4, ".bas") != 0) continue;
      const std::string name = f.substr(0, f.size() - 4);
      if (only.empty() || std::find(only.begin(), only.end(), name) != only.end())
        out.push_back(name);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace lubasis

#endif  // KOVRA_TESTS_SUPPORT_LUBASIS_H
