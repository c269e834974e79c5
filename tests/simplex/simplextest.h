// Test support for the classic simplex: a system context that records its
// messages, sparse matrices built from columns, random LPs with nonsingular
// mixed bases chosen by a dense elimination, and the allocation-failure
// sweep over one call.
#ifndef KOVRA_TESTS_SIMPLEX_SIMPLEXTEST_H
#define KOVRA_TESTS_SIMPLEX_SIMPLEXTEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <kovra.h>

#include "lubasis.h"
#include "cpub/bufenv.h"
#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "simplex/simplex.h"

namespace simplextest {

using Column = std::vector<std::pair<int32_t, double>>;

inline void record(void *user, const char *text) { static_cast<std::string *>(user)->append(text); }
inline void fataltostderr(void *, const char *path, int32_t line, const char *text, int32_t) {
  std::fprintf(stderr, "%s(%d): %s\n", path, line, text);
}

// A system context (with the block registry, so that allocations can be
// made to fail) whose messages go to `log`, and the math environment that
// sparse matrices need.
struct Env {
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *menv = nullptr;
  std::string log;
  Env() {
    sys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    sysenv_setmsgcallback(sys, 0, &log, record);
    sysenv_setfatalhandler(sys, nullptr, fataltostderr);
    buf = bufenv_create(sys, 64, 0);
    menv = mathenv_create(sys, buf);
  }
  ~Env() {
    mathenv_destroy(&menv);
    bufenv_destroy(&buf);
    EXPECT_EQ(sysenv_destroy(&sys), 0) << "blocks leaked";
  }
  Env(const Env &) = delete;
  Env &operator=(const Env &) = delete;
  // Every allocation after the next `k` fails; k < 0 lifts the limit.
  void failafter(int64_t k) {
    memman *mm = sys->memman;
    mm->maxallocs = k < 0 ? -1 : static_cast<int64_t>(mm->table->serial) + k;
  }
};

// A column-wise sparse matrix of m rows; freed with the holder.
struct Matrix {
  spmat *a = nullptr;
  Matrix() = default;
  Matrix(Env &env, int32_t m, const std::vector<Column> &cols) {
    const int32_t n = static_cast<int32_t>(cols.size());
    std::vector<int64_t> ends(n);
    std::vector<int32_t> sub;
    std::vector<double> val;
    for (int32_t j = 0; j < n; ++j) {
      for (const auto &[i, v] : cols[j]) sub.push_back(i), val.push_back(v);
      ends[j] = static_cast<int64_t>(sub.size());
    }
    a = spmat_create(env.sys, env.menv, std::max(n, 1), std::max(m, 1));
    EXPECT_EQ(spmat_allocpool("t", __LINE__, a, static_cast<int64_t>(sub.size()) + 1), 1);
    spmat_setnvec(a, n);
    spmat_setvlen(a, m);
    spmat_loadends(a, ends.data(), sub.data(), val.data());
  }
  ~Matrix() { spmat_free(&a); }
  Matrix(const Matrix &) = delete;
  Matrix &operator=(const Matrix &) = delete;
  Matrix(Matrix &&o) noexcept : a(o.a) { o.a = nullptr; }
  Matrix &operator=(Matrix &&o) noexcept {
    std::swap(a, o.a);
    return *this;
  }
  // The row-wise copy.
  Matrix transpose() const {
    Matrix t;
    EXPECT_NE(spmat_transpose(a, nullptr, 0, 0, &t.a), 0);
    return t;
  }
  operator const spmat *() const { return a; }
};

// A random LP of m rows and n columns (about per entries per column, values
// in [-1, 1]) with a nonsingular basis of about `structurals` columns and
// logicals for the rest, and random nonbasic values, costs and bound duals.
struct Lp {
  int32_t m = 0, n = 0;
  std::vector<Column> cols;
  std::vector<int32_t> basis;
  std::vector<double> xc, xx, cc, cx, sc, sx;
  double maxdata = 0.0;
};

// Positions of a list whose columns are independent: dense elimination with
// a column threshold of 0.1, so that the chosen basis is well conditioned;
// rows left without a pivot take their logical.
inline std::vector<int32_t> independentbasis(int32_t m, const std::vector<Column> &cols,
                                             const std::vector<int32_t> &candidates) {
  std::vector<std::vector<double>> kept;  // reduced columns of the chosen candidates
  std::vector<int32_t> pivrow, list;
  std::vector<char> used(m, 0);
  for (int32_t j : candidates) {
    std::vector<double> v(m, 0.0);
    for (const auto &[i, x] : cols[j]) v[i] = x;
    for (size_t k = 0; k < kept.size(); ++k) {
      const double f = v[pivrow[k]] / kept[k][pivrow[k]];
      if (f != 0.0)
        for (int32_t i = 0; i < m; ++i) v[i] -= f * kept[k][i];
    }
    int32_t p = -1;
    double big = 0.0, colmax = 0.0;
    for (int32_t i = 0; i < m; ++i) {
      colmax = std::max(colmax, std::fabs(v[i]));
      if (!used[i] && std::fabs(v[i]) > big) big = std::fabs(v[i]), p = i;
    }
    if (p < 0 || big < 0.1 || big < 0.1 * colmax) continue;
    used[p] = 1;
    pivrow.push_back(p);
    kept.push_back(std::move(v));
    list.push_back(m + j);
  }
  for (int32_t i = 0; i < m; ++i)
    if (!used[i]) list.push_back(i);
  return list;
}

inline Lp randomlp(int32_t m, int32_t n, int32_t per, int32_t structurals, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  std::uniform_int_distribution<int32_t> row(0, m - 1);
  Lp lp;
  lp.m = m;
  lp.n = n;
  lp.cols.resize(n);
  for (int32_t j = 0; j < n; ++j) {
    std::vector<char> seen(m, 0);
    for (int32_t t = 0; t < per; ++t) {
      const int32_t i = row(gen);
      if (seen[i]) continue;
      seen[i] = 1;
      lp.cols[j].push_back({i, val(gen)});
    }
    std::sort(lp.cols[j].begin(), lp.cols[j].end());
  }
  std::vector<int32_t> cand(n);
  for (int32_t j = 0; j < n; ++j) cand[j] = j;
  std::shuffle(cand.begin(), cand.end(), gen);
  cand.resize(std::min(n, structurals));
  lp.basis = independentbasis(m, lp.cols, cand);
  std::shuffle(lp.basis.begin(), lp.basis.end(), gen);
  auto fill = [&](std::vector<double> &v, int32_t len, double scale) {
    v.resize(len);
    for (double &x : v) x = scale * val(gen);
  };
  fill(lp.xc, m, 10.0);
  fill(lp.xx, n, 10.0);
  fill(lp.cc, m, 1.0);
  fill(lp.cx, n, 5.0);
  fill(lp.sc, m, 0.5);
  fill(lp.sx, n, 0.5);
  for (const auto &c : lp.cols)
    for (const auto &e : c) lp.maxdata = std::max(lp.maxdata, std::fabs(e.second));
  for (const auto *v : {&lp.xc, &lp.xx, &lp.cc, &lp.cx, &lp.sc, &lp.sx})
    for (double x : *v) lp.maxdata = std::max(lp.maxdata, std::fabs(x));
  return lp;
}

// Runs call() with every allocation failing in turn, from the first on,
// until a run succeeds: each failed run must answer `nomem`, and check()
// (run after every failed call) says what must hold then. Returns the
// number of failed runs.
template <typename Call, typename Check>
int32_t allocsweep(Env &env, int32_t nomem, Call call, Check check) {
  for (int32_t k = 0; k < 10000; ++k) {
    env.failafter(k);
    const int32_t r = call();
    env.failafter(-1);
    if (r != nomem) {
      EXPECT_EQ(r, 0) << "after " << k << " allocations";
      return k;
    }
    check();
    if (testing::Test::HasFailure()) return k;
  }
  ADD_FAILURE() << "no run succeeded";
  return -1;
}

// Three rows and four columns; column 2 is zero.
inline std::vector<Column> smallfixture() {
  return {{{0, 1.0}, {1, 2.0}}, {{1, 1.0}, {2, -1.0}}, {}, {{0, 3.0}, {2, 1.0}}};
}

inline simplex_param defaultparam() {
  simplex_param p;
  simplex_defaultparam(&p);
  p.primalphaseone = p.dualphaseone = 0;
  p.lowerobjcut = p.upperobjcut = 0.0;
  p.eliminatormaxfill = 0;
  return p;
}

inline simplex_info resetinfo(sysenv *sys) {
  simplex_info info{};
  simplex_resetinfo(sys, &info);
  return info;
}

// A linear problem as the classic simplex holds it, read from the netlib
// files of the test data (columns sorted by row, zeros dropped).
struct NetlibLp {
  std::string name;
  int32_t m = 0, n = 0;
  std::vector<Column> cols;
  std::vector<int32_t> bkc, bkx;
  std::vector<double> blc, buc, blx, bux, cx;
  double cfix = 0.0;
};

// (name, optimum) of dir/optima.tsv in file order; '#' lines are comments.
inline std::vector<std::pair<std::string, double>> netliboptima(const std::string &dir) {
  std::vector<std::pair<std::string, double>> out;
  FILE *f = std::fopen((dir + "/optima.tsv").c_str(), "r");
  if (!f) return out;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    char name[128];
    double opt = 0.0;
    if (line[0] != '#' && std::sscanf(line, "%127s %lf", name, &opt) == 2) out.emplace_back(name, opt);
  }
  std::fclose(f);
  return out;
}

inline bool readnetlib(const std::string &path, NetlibLp &lp) {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  if (KVR_makeenv(&env, nullptr) != KVR_RES_OK) return false;
  bool ok = KVR_maketask(env, 0, 0, &task) == KVR_RES_OK;
  if (ok) KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
  ok = ok && KVR_readdata(task, path.c_str()) == KVR_RES_OK;
  if (ok) {
    KVR_getnumcon(task, &lp.m);
    KVR_getnumvar(task, &lp.n);
    lp.bkc.resize(lp.m), lp.blc.resize(lp.m), lp.buc.resize(lp.m);
    lp.bkx.resize(lp.n), lp.blx.resize(lp.n), lp.bux.resize(lp.n), lp.cx.resize(lp.n);
    for (int32_t i = 0; i < lp.m; ++i) {
      KVR_getconbound(task, i, &lp.bkc[i], &lp.blc[i], &lp.buc[i]);
    }
    for (int32_t j = 0; j < lp.n; ++j) {
      KVR_getvarbound(task, j, &lp.bkx[j], &lp.blx[j], &lp.bux[j]);
      KVR_getcj(task, j, &lp.cx[j]);
      lp.cols.push_back(lubasis::column(task, j));
    }
    KVR_getcfix(task, &lp.cfix);
  }
  if (task) KVR_deletetask(&task);
  KVR_deleteenv(&env);
  return ok;
}

// Every netlib problem of the test data, by name.
inline std::vector<std::string> netlibpaths() {
  const std::string dir = std::string(KOVRA_TEST_DATA) + "/netlib";
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string f = e->d_name;
      if (f.size() > 7 && f.substr(f.size() - 7) == ".mps.gz") out.push_back(dir + "/" + f);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace simplextest

#endif  // KOVRA_TESTS_SIMPLEX_SIMPLEXTEST_H
