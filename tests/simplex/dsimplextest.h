// Test support for the dual simplex kernels: work vectors over std
// vectors, LU scratch, and dense references of the basis matrix.
#ifndef KOVRA_TESTS_SIMPLEX_DSIMPLEXTEST_H
#define KOVRA_TESTS_SIMPLEX_DSIMPLEXTEST_H

#include <cmath>
#include <utility>
#include <vector>

#include "simplex/dsimplex.h"
#include "simplextest.h"

namespace dsimplextest {

using simplextest::Column;

// A work vector of dimension n that owns its arrays.
struct Vec {
  std::vector<int32_t> idx, mark;
  std::vector<double> val;
  dsimplex_vec v{};
  explicit Vec(int32_t n = 0) { resize(n); }
  void resize(int32_t n) {
    idx.assign(n + 1, 0), mark.assign(n + 1, 0), val.assign(n + 1, 0.0);
    v = dsimplex_vec{0, idx.data(), mark.data(), val.data()};
  }
  Vec(const Vec &) = delete;
  Vec &operator=(const Vec &) = delete;
  dsimplex_vec *operator->() { return &v; }
  dsimplex_vec *get() { return &v; }
  void clear() {
    std::fill(val.begin(), val.end(), 0.0);
    std::fill(mark.begin(), mark.end(), 0);
    v.nnz = 0;
  }
  // Sets the listed, marked entries from a dense vector (nonzeros only).
  void set(const std::vector<double> &d) {
    clear();
    for (int32_t i = 0; i < static_cast<int32_t>(d.size()); ++i)
      if (d[i] != 0.0) val[i] = d[i], mark[i] = 1, idx[v.nnz++] = i;
  }
};

struct LuWork {
  std::vector<int32_t> iw;
  std::vector<double> dw;
  dsimplex_luwork w{};
  explicit LuWork(int32_t m) : iw(4 * static_cast<size_t>(m) + 4, 0), dw(2 * static_cast<size_t>(m) + 2, 0.0) {
    w = dsimplex_luwork{static_cast<int64_t>(iw.size()), iw.data(),
                        static_cast<int64_t>(dw.size()), dw.data()};
  }
  dsimplex_luwork *get() { return &w; }
};

// Column k of the basis matrix as a dense vector.
inline std::vector<double> basiscol(int32_t m, const std::vector<Column> &cols, int32_t k) {
  std::vector<double> c(m, 0.0);
  if (k < m)
    c[k] = -1.0;
  else
    for (const auto &[i, v] : cols[k - m]) c[i] = v;
  return c;
}

// Solves M x = b (M dense, by columns) with partial pivoting; trans solves
// M' x = b.
inline std::vector<double> densesolve(std::vector<std::vector<double>> cols, std::vector<double> b,
                                      bool trans) {
  const size_t m = b.size();
  // a[i][j] row-major of the system matrix.
  std::vector<std::vector<double>> a(m, std::vector<double>(m));
  for (size_t j = 0; j < m; ++j)
    for (size_t i = 0; i < m; ++i) (trans ? a[j][i] : a[i][j]) = cols[j][i];
  for (size_t k = 0; k < m; ++k) {
    size_t p = k;
    for (size_t i = k + 1; i < m; ++i)
      if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
    std::swap(a[p], a[k]);
    std::swap(b[p], b[k]);
    for (size_t i = k + 1; i < m; ++i) {
      const double f = a[i][k] / a[k][k];
      if (f == 0.0) continue;
      for (size_t j = k; j < m; ++j) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> x(m);
  for (size_t k = m; k-- > 0;) {
    double s = b[k];
    for (size_t j = k + 1; j < m; ++j) s -= a[k][j] * x[j];
    x[k] = s / a[k][k];
  }
  return x;
}

inline std::vector<std::vector<double>> basismatrix(int32_t m, const std::vector<Column> &cols,
                                                    const std::vector<int32_t> &basis) {
  std::vector<std::vector<double>> b;
  for (int32_t k : basis) b.push_back(basiscol(m, cols, k));
  return b;
}

inline double maxabs(const std::vector<double> &v) {
  double s = 0.0;
  for (double x : v) s = std::max(s, std::fabs(x));
  return s;
}

}  // namespace dsimplextest

#endif  // KOVRA_TESTS_SIMPLEX_DSIMPLEXTEST_H
