// Fixture and dense references shared by the kernel-table tests.
#ifndef KOVRA_TESTS_MATH_MATHTEST_H
#define KOVRA_TESTS_MATH_MATHTEST_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"

namespace mathtest {

// Fatal errors also go to standard error, where death tests look.
inline void fataltostderr(void *, const char *, int32_t, const char *text, int32_t) {
  std::fprintf(stderr, "%s\n", text);
}

// A table over a fresh system context, and a pool of 4 threads.
class KernelTest : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 4, nullptr, nullptr, nullptr, nullptr, nullptr);
    sysenv_setfatalhandler(sys, nullptr, fataltostderr);
    buf = bufenv_create(sys, 64, 0);
    env = mathenv_create(sys, buf);
    pool = cotton_create(sys, 4);
    ASSERT_NE(env, nullptr);
    ASSERT_NE(pool, nullptr);
  }
  void TearDown() override {
    cotton_destroy(&pool);
    mathenv_free(&env);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *env = nullptr;
  cottont *pool = nullptr;
};

inline std::vector<double> randmat(int64_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> v(static_cast<size_t>(n > 0 ? n : 1));
  for (auto &x : v) x = d(gen);
  return v;
}

// A well-conditioned symmetric positive definite n x n matrix (column-major, ld).
inline std::vector<double> spdmat(int32_t n, int32_t ld, unsigned seed) {
  const auto R = randmat(int64_t{n} * n, seed);
  std::vector<double> A(static_cast<size_t>(int64_t{ld} * (n > 0 ? n : 1)), 0.0);
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      double s = i == j ? n : 0.0;
      for (int64_t l = 0; l < n; ++l) s += R[i + l * n] * R[j + l * n] / n;
      A[i + j * ld] = s;
    }
  return A;
}

// Entry (i, j) of op(X) for X stored column- or row-major.
inline double at(bool col, bool trans, const double *X, int32_t ld, int64_t i, int64_t j) {
  if (trans) std::swap(i, j);
  return col ? X[i + j * ld] : X[i * ld + j];
}

inline void refgemm(bool col, bool ta, bool tb, int32_t m, int32_t n, int32_t k, double a,
                    const double *A, int32_t lda, const double *B, int32_t ldb, double b,
                    double *C, int32_t ldc) {
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) {
      double s = 0.0;
      for (int64_t l = 0; l < k; ++l) s += at(col, ta, A, lda, i, l) * at(col, tb, B, ldb, l, j);
      double &c = col ? C[i + j * ldc] : C[i * ldc + j];
      c = a * s + b * c;
    }
}

inline double maxdiff(const std::vector<double> &x, const std::vector<double> &y) {
  double d = 0.0;
  for (size_t i = 0; i < x.size(); ++i) d = std::fmax(d, std::fabs(x[i] - y[i]));
  return d;
}

}  // namespace mathtest

#endif  // KOVRA_TESTS_MATH_MATHTEST_H
