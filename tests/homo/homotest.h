// Fixture of the interior-point tests: a system context, dense kernels, a
// pool of four threads, and helpers for the cone layouts and dense references.
#ifndef KOVRA_TESTS_HOMO_HOMOTEST_H
#define KOVRA_TESTS_HOMO_HOMOTEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "homo/intpnt.h"
#include "homo/intpntco.h"
#include "math/mathenv.h"

namespace homotest {

class Env : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    menv = mathenv_create(sys, buf);
    pool = cotton_create(sys, 4);
    ASSERT_NE(pool, nullptr);
    param = intpnt_param{};
    param.timinglevel = 1;
    stats = intpnt_stats{};
    work = intpntco_work{};
    work.sys = sys;
    work.menv = menv;
    work.pool = pool;
    work.numthreads = 1;
    work.param = &param;
    work.stats = &stats;
  }
  void TearDown() override {
    cotton_destroy(&pool);
    mathenv_destroy(&menv);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  // Semidefinite layout of the given orders, with the eigensolver workspace.
  void sdplayout(const std::vector<uint32_t> &dims) {
    sdpdim = dims;
    const size_t nb = dims.size();
    vecstart.assign(nb + 1, 0);
    packstart.assign(nb + 1, 0);
    fullstart.assign(nb + 1, 0);
    eigstart.assign(nb + 1, 0);
    intpntco_sdpstarts(static_cast<int32_t>(nb), sdpdim.data(), vecstart.data(), packstart.data(),
                       fullstart.data(), eigstart.data());
    eigwork.assign(static_cast<size_t>(eigstart[nb]) + 1, 0.0);
    work.numsdpblock = static_cast<int32_t>(nb);
    work.sdpdim = sdpdim.data();
    work.sdpvecstart = vecstart.data();
    work.sdppackstart = packstart.data();
    work.sdpfullstart = fullstart.data();
    work.sdpeigstart = eigstart.data();
    work.sdpeigwork = eigwork.data();
    work.sdpvarlen = packstart[nb];
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *menv = nullptr;
  cottont *pool = nullptr;
  intpnt_param param{};
  intpnt_stats stats{};
  intpntco_work work{};
  std::vector<uint32_t> sdpdim;
  std::vector<int64_t> vecstart, packstart, fullstart, eigstart;
  std::vector<double> eigwork;
};

using Mat = std::vector<double>;  // column-major n x n

inline Mat matmul(int n, const Mat &A, const Mat &B) {
  Mat C(static_cast<size_t>(n) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int l = 0; l < n; ++l)
      for (int i = 0; i < n; ++i) C[i + n * j] += A[i + n * l] * B[l + n * j];
  return C;
}

inline Mat transposed(int n, const Mat &A) {
  Mat T(A.size());
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) T[j + n * i] = A[i + n * j];
  return T;
}

inline Mat unpacked(int n, const double *p) {
  Mat A(static_cast<size_t>(n) * n);
  int q = 0;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i, ++q) A[i + n * j] = A[j + n * i] = p[q];
  return A;
}

inline std::vector<double> packed(int n, const Mat &A) {
  std::vector<double> p;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) p.push_back(A[i + n * j]);
  return p;
}

// The dense reference of a block's congruence: R X R', or R' X R when
// transpose is set.
inline Mat congruence(int n, const Mat &R, const Mat &X, bool transpose) {
  return transpose ? matmul(n, transposed(n, R), matmul(n, X, R))
                   : matmul(n, R, matmul(n, X, transposed(n, R)));
}

// A random symmetric positive definite matrix G G' + n I.
inline Mat randompd(int n, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Mat G(static_cast<size_t>(n) * n);
  for (double &g : G) g = u(rng);
  Mat P = matmul(n, G, transposed(n, G));
  for (int i = 0; i < n; ++i) P[i + n * i] += n;
  return P;
}

inline double maxdiff(const Mat &a, const Mat &b) {
  double d = 0.0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

// The column store (byrows 0: one vector per column over m rows) or the row
// store (byrows 1) of the dense column-major m x n matrix A, zeros left out.
inline spmat *densestore(sysenv *sys, mathenv *menv, int m, int n, const std::vector<double> &A,
                         bool byrows) {
  const int nvec = byrows ? m : n, vlen = byrows ? n : m;
  std::vector<int64_t> ends;
  std::vector<int32_t> sub;
  std::vector<double> val;
  for (int v = 0; v < nvec; ++v) {
    for (int i = 0; i < vlen; ++i) {
      const double a = byrows ? A[v + static_cast<size_t>(m) * i] : A[i + static_cast<size_t>(m) * v];
      if (a != 0.0) sub.push_back(i), val.push_back(a);
    }
    ends.push_back(static_cast<int64_t>(sub.size()));
  }
  spmat *sp = spmat_create(sys, menv, std::max(nvec, 1), std::max(vlen, 1));
  sp->nvec = nvec;
  sp->vlen = vlen;
  EXPECT_TRUE(spmat_allocpool("t", __LINE__, sp, std::max<int64_t>(1, sub.size())));
  spmat_loadends(sp, ends.data(), sub.data(), val.data());
  return sp;
}

}  // namespace homotest

#endif  // KOVRA_TESTS_HOMO_HOMOTEST_H
