#include "math/eig.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "math/sytrd.h"
#include "mathtest.h"

namespace eig_test {

using EigTest = mathtest::KernelTest;

// Symmetric n x n from random data; only the triangle uplo is meaningful,
// the other holds garbage that must not be read.
std::vector<double> symmat(int32_t n, int32_t uplo, unsigned seed) {
  auto A = mathtest::randmat(int64_t{n} * n, seed);
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < i; ++j) {
      if (uplo == MATHENV_LOWER) {
        A[j + i * n] = 1e3;
      } else {
        A[i + j * n] = 1e3;
      }
    }
  return A;
}

double sym(const std::vector<double> &A, int32_t n, int32_t uplo, int64_t i, int64_t j) {
  if ((uplo == MATHENV_LOWER) == (i < j)) std::swap(i, j);
  return A[i + j * n];
}

// max |A v_j - w_j v_j| and max |V^T V - I|.
void checkeigen(const std::vector<double> &A, int32_t n, int32_t uplo, const std::vector<double> &V,
                const std::vector<double> &w) {
  double res = 0.0, orth = 0.0;
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < n; ++i) {
      double s = 0.0, o = 0.0;
      for (int64_t p = 0; p < n; ++p) {
        s += sym(A, n, uplo, i, p) * V[p + j * n];
        o += V[p + i * n] * V[p + j * n];
      }
      res = std::fmax(res, std::fabs(s - w[j] * V[i + j * n]));
      orth = std::fmax(orth, std::fabs(o - (i == j ? 1.0 : 0.0)));
    }
  EXPECT_LT(res, 1e-12) << n;
  EXPECT_LT(orth, 1e-12) << n;
}

TEST_F(EigTest, SymmetricEigenpairsAscendingForEveryOrderAndBuild) {
  for (const int32_t buildb : {0, 1}) {
    const auto syev = buildb ? eig_syev_b : eig_syev_a;
    const auto syevmin = buildb ? eig_syevmin_b : eig_syevmin_a;
    for (const int32_t n : {1, 2, 3, 4, 17, 60}) {
      for (const int32_t uplo : {MATHENV_LOWER, MATHENV_UPPER}) {
        const auto A = symmat(n, uplo, 50 + n);
        const auto keep = A;
        std::vector<double> V(static_cast<size_t>(n) * n), w(n);
        int32_t status = 0;
        syev(env, uplo, A.data(), V.data(), w.data(), n, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(A, keep);
        EXPECT_TRUE(std::is_sorted(w.begin(), w.end())) << n;
        checkeigen(A, n, uplo, V, w);
        double mn = 0.0;
        auto B = A;
        syevmin(env, uplo, &mn, n, B.data(), n, &status);
        EXPECT_EQ(status, 0);
        EXPECT_NEAR(mn, w[0], 1e-12) << n;
      }
    }
  }
}

TEST_F(EigTest, ThreeByThreeIteration) {
  // diag(3, 1, 2): ascending values, the vectors permuted to match.
  const double D[9] = {3, 0, 0, 0, 1, 0, 0, 0, 2};
  double V[9], w[3];
  int32_t status = 0;
  env->ops.syev(env, MATHENV_LOWER, D, V, w, 3, &status);
  EXPECT_EQ(std::vector<double>(w, w + 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(std::vector<double>(V, V + 9), (std::vector<double>{0, 1, 0, 0, 0, 1, 1, 0, 0}));
  // The smallest value without the back end; A untouched.
  double A[9] = {3, 0, 0, 0, 1, 0, 0, 0, 2}, mn = 0.0;
  env->ops.syevmin(env, MATHENV_LOWER, &mn, 3, A, 3, &status);
  EXPECT_EQ(mn, 1.0);
  EXPECT_EQ(std::vector<double>(A, A + 9), std::vector<double>(D, D + 9));
  // The iteration itself leaves a diagonal matrix's values in their own order.
  EXPECT_EQ(eig_sym3(MATHENV_LOWER, D, 3, w, V), 1);
  EXPECT_EQ(std::vector<double>(w, w + 3), (std::vector<double>{3, 1, 2}));
  // A 4 x 4 diagonal comes sorted from the back end.
  double D4[16] = {}, V4[16], w4[4];
  D4[0] = 4;
  D4[5] = -1;
  D4[10] = 2;
  D4[15] = 0;
  env->ops.syev(env, MATHENV_LOWER, D4, V4, w4, 4, &status);
  EXPECT_EQ(std::vector<double>(w4, w4 + 4), (std::vector<double>{-1, 0, 2, 4}));
  EXPECT_EQ(status, 0);
}

TEST_F(EigTest, SyevDoesNothingAfterAnEarlierFailure) {
  const auto A = symmat(5, MATHENV_LOWER, 60);
  std::vector<double> V(25, -7.0), w(5, -7.0);
  int32_t status = MATHENV_ERR_SPACE;
  env->ops.syev(env, MATHENV_LOWER, A.data(), V.data(), w.data(), 5, &status);
  EXPECT_EQ(status, MATHENV_ERR_SPACE);
  EXPECT_EQ(V[0], -7.0);
  EXPECT_EQ(w[4], -7.0);
}

TEST_F(EigTest, SingularValueDecompositionReproducesTheMatrix) {
  const struct {
    int32_t m, n;
  } shapes[] = {{6, 6}, {9, 4}, {3, 8}, {1, 1}, {0, 3}};
  for (const auto &s : shapes) {
    const int32_t lda = s.m + 2, k = std::min(s.m, s.n);
    const auto A0 = mathtest::randmat(int64_t{lda} * s.n, 70);
    auto A = A0;
    std::vector<double> sv(std::max(k, 1)), U(std::max(s.m * s.m, 1)), VT(std::max(s.n * s.n, 1));
    int32_t status = 0;
    env->ops.gesdd(env, 'A', s.m, s.n, A.data(), lda, sv.data(), U.data(), std::max(s.m, 1),
                   VT.data(), std::max(s.n, 1), &status);
    EXPECT_EQ(status, 0);
    double d = 0.0;
    for (int64_t i = 0; i < s.m; ++i)
      for (int64_t j = 0; j < s.n; ++j) {
        double v = 0.0;
        for (int64_t p = 0; p < k; ++p) v += U[i + p * s.m] * sv[p] * VT[p + j * s.n];
        d = std::fmax(d, std::fabs(v - A0[i + j * lda]));
      }
    EXPECT_LT(d, 1e-12) << s.m << "x" << s.n;
  }
}

// Right singular pairs of square matrices, through the leaf size of the
// divide and conquer and the tiled back transformation: V orthogonal, A V
// with orthogonal columns of norms s (decreasing), and the values of the full
// decomposition.
TEST_F(EigTest, RightSingularPairsOfSquareMatrices) {
  for (int32_t n : {1, 2, 7, 30, 70, 150}) {
    const auto A0 = mathtest::randmat(int64_t{n} * n, 71 + n);
    auto A = A0, B = A0;
    std::vector<double> s(n), VT(int64_t{n} * n), work(eig_rightsvdwork(n), NAN);
    ASSERT_EQ(eig_rightsvd(env, n, A.data(), s.data(), VT.data(), work.data(), nullptr, 1), 0) << n;
    std::vector<double> sv(n), U(int64_t{n} * n), VT2(int64_t{n} * n);
    int32_t status = 0;
    env->ops.gesdd(env, 'A', n, n, B.data(), n, sv.data(), U.data(), n, VT2.data(), n, &status);
    ASSERT_EQ(status, 0);
    std::vector<double> AV(int64_t{n} * n, 0.0);
    for (int64_t j = 0; j < n; ++j)
      for (int64_t p = 0; p < n; ++p)
        for (int64_t i = 0; i < n; ++i) AV[i + j * n] += A0[i + p * n] * VT[j + p * n];
    double orth = 0.0, gram = 0.0;
    for (int64_t i = 0; i < n; ++i) {
      EXPECT_NEAR(s[i], sv[i], 1e-12 * sv[0]) << n;
      if (i > 0) {
        EXPECT_LE(s[i], s[i - 1]) << n;
      }
      for (int64_t j = 0; j < n; ++j) {
        double v = 0.0, g = 0.0;
        for (int64_t p = 0; p < n; ++p) {
          v += VT[i + p * n] * VT[j + p * n];
          g += AV[p + i * n] * AV[p + j * n];
        }
        orth = std::fmax(orth, std::fabs(v - (i == j ? 1.0 : 0.0)));
        gram = std::fmax(gram, std::fabs(g - (i == j ? s[i] * s[i] : 0.0)));
      }
    }
    EXPECT_LT(orth, 1e-12) << n;
    EXPECT_LT(gram, 1e-12 * sv[0] * sv[0]) << n;
  }
}

// The reduction's products and updates and the back transformation on the
// pool: the serial result to rounding (pieces with a short last one), and
// the same bit for bit from run to run.
TEST_F(EigTest, RightSingularVectorsOnThePool) {
  const int32_t n = 300;
  const auto A0 = mathtest::randmat(int64_t{n} * n, 72);
  std::vector<double> VT[3], s[3];
  for (int32_t r = 0; r < 3; ++r) {
    auto A = A0;
    std::vector<double> work(eig_rightsvdwork(n), NAN);
    s[r].resize(n);
    VT[r].resize(int64_t{n} * n);
    ASSERT_EQ(eig_rightsvd(env, n, A.data(), s[r].data(), VT[r].data(), work.data(),
                           r ? pool : nullptr, r ? 4 : 1),
              0);
  }
  for (int64_t i = 0; i < n; ++i) EXPECT_NEAR(s[1][i], s[0][i], 1e-13 * s[0][0]) << i;
  double d = 0.0;
  for (size_t q = 0; q < VT[0].size(); ++q) d = std::fmax(d, std::fabs(VT[1][q] - VT[0][q]));
  EXPECT_LT(d, 1e-10);
  EXPECT_EQ(std::memcmp(s[1].data(), s[2].data(), s[1].size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(VT[1].data(), VT[2].data(), VT[1].size() * sizeof(double)), 0);
}

// Eigenpairs from the reduction, divide and conquer and the blocked back
// transformation: residual and orthogonality against the matrix (the upper
// triangle's garbage unread), ascending values as the LAPACK driver gives
// them, the same bits on every pool run and the serial result to rounding.
// Order 30 leaves too little workspace for the blocks (the back end's own
// back transformation), order 129 fills its blocks of reflectors exactly,
// the others end on a short block and a short column tile. On four threads
// orders 300 and 520 tear their tridiagonal problems, and their halves again;
// order 150 stays whole.
TEST_F(EigTest, SymmetricEigenpairsOnThePool) {
  for (const int32_t n : {1, 2, 30, 129, 150, 300, 520}) {
    const auto A0 = symmat(n, MATHENV_LOWER, 90 + n);
    std::vector<double> Z[3], w[3];
    for (int32_t r = 0; r < 3; ++r) {
      auto A = A0;
      std::vector<double> work(eig_symeigwork(n), NAN);
      Z[r].assign(static_cast<size_t>(n) * n, NAN);
      w[r].assign(n, NAN);
      ASSERT_EQ(eig_symeig(env, n, A.data(), w[r].data(), Z[r].data(), work.data(),
                           r ? pool : nullptr, r ? 4 : 1, 0.0),
                0)
          << n;
    }
    std::vector<double> V(static_cast<size_t>(n) * n), wr(n);
    int32_t status = 0;
    env->ops.syev(env, MATHENV_LOWER, A0.data(), V.data(), wr.data(), n, &status);
    ASSERT_EQ(status, 0);
    const double nrm = std::max(std::fabs(wr[0]), std::fabs(wr[n - 1])), tol = 1e-14 * n;
    double res = 0.0, orth = 0.0;
    for (int64_t j = 0; j < n; ++j) {
      EXPECT_NEAR(w[0][j], wr[j], tol * nrm) << n << " " << j;
      for (int64_t i = 0; i < n; ++i) {
        double s = 0.0, o = 0.0;
        for (int64_t p = 0; p < n; ++p) {
          s += sym(A0, n, MATHENV_LOWER, i, p) * Z[0][p + j * n];
          o += Z[0][p + i * n] * Z[0][p + j * n];
        }
        res = std::fmax(res, std::fabs(s - w[0][j] * Z[0][i + j * n]));
        orth = std::fmax(orth, std::fabs(o - (i == j ? 1.0 : 0.0)));
      }
    }
    EXPECT_LT(res, tol * nrm) << n;
    EXPECT_LT(orth, tol) << n;
    double d = 0.0;
    for (size_t q = 0; q < Z[0].size(); ++q) d = std::fmax(d, std::fabs(std::fabs(Z[1][q]) - std::fabs(Z[0][q])));
    EXPECT_LT(d, 1e-10) << n;
    EXPECT_EQ(std::memcmp(w[1].data(), w[2].data(), w[1].size() * sizeof(double)), 0) << n;
    EXPECT_EQ(std::memcmp(Z[1].data(), Z[2].data(), Z[1].size() * sizeof(double)), 0) << n;
  }
}

// Spectra that the merges of the divide and conquer deflate, at order 300
// serially and on four threads (torn, and its halves again): the identity
// (no coupling at all), I + e e'/n (all values but one equal) and a
// reflector's similarity of a diagonal spread from 1 down to 1e-8 (a late
// interior-point scaling). The values against the known ones, the vectors
// by residual and orthogonality.
TEST_F(EigTest, SymmetricEigenpairsOfClusteredSpectra) {
  const int32_t n = 300;
  std::vector<double> lam(n), u(n);
  for (int32_t j = 0; j < n; ++j) {
    lam[j] = std::pow(10.0, -8.0 * (n - 1 - j) / (n - 1));
    u[j] = std::cos(0.37 * j + 1.0);
  }
  struct Case {
    const char *name;
    std::vector<double> A, w;
  };
  std::vector<Case> cases(3, Case{"", std::vector<double>(static_cast<size_t>(n) * n, 0.0),
                                  std::vector<double>(n, 1.0)});
  cases[0].name = "identity";
  cases[1].name = "I + e e'/n";
  cases[1].w[n - 1] = 2.0;
  cases[2].name = "spread";
  cases[2].w = lam;
  double uu = 0.0, udu = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    uu += u[j] * u[j];
    udu += u[j] * lam[j] * u[j];
  }
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = j; i < n; ++i) {
      const double ij = i == j ? 1.0 : 0.0;
      cases[0].A[i + j * n] = ij;
      cases[1].A[i + j * n] = ij + 1.0 / n;
      // (I - 2 u u'/u'u) diag(lam) (I - 2 u u'/u'u).
      cases[2].A[i + j * n] = ij * lam[i] -
                              2.0 / uu * (u[i] * lam[j] * u[j] + lam[i] * u[i] * u[j]) +
                              4.0 * udu / (uu * uu) * u[i] * u[j];
    }
  const double tol = 1e-14 * n;
  for (const auto &c : cases)
    for (int32_t r = 0; r < 2; ++r) {
      auto A = c.A;
      std::vector<double> work(eig_symeigwork(n)), Z(static_cast<size_t>(n) * n), w(n);
      ASSERT_EQ(eig_symeig(env, n, A.data(), w.data(), Z.data(), work.data(), r ? pool : nullptr,
                           r ? 4 : 1, 0.0),
                0)
          << c.name;
      const double nrm = std::fabs(c.w[n - 1]);
      double res = 0.0, orth = 0.0, err = 0.0;
      for (int64_t j = 0; j < n; ++j) {
        err = std::fmax(err, std::fabs(w[j] - c.w[j]));
        for (int64_t i = 0; i < n; ++i) {
          double s = 0.0, o = 0.0;
          for (int64_t p = 0; p < n; ++p) {
            s += sym(c.A, n, MATHENV_LOWER, i, p) * Z[p + j * n];
            o += Z[p + i * n] * Z[p + j * n];
          }
          res = std::fmax(res, std::fabs(s - w[j] * Z[i + j * n]));
          orth = std::fmax(orth, std::fabs(o - (i == j ? 1.0 : 0.0)));
        }
      }
      EXPECT_LT(err, tol * nrm) << c.name << " " << r;
      EXPECT_LT(res, tol * nrm) << c.name << " " << r;
      EXPECT_LT(orth, tol) << c.name << " " << r;
    }
}

// At order 1030 the reduction runs on the team, and the serial run takes the
// blocked back transformation with its wide blocks: a few sampled
// eigenpairs of both against the matrix and against all the vectors, the
// values against the serial ones, and the same bits twice.
TEST_F(EigTest, LargeReductionOnThePool) {
  const int32_t n = 1030;
  const auto A0 = symmat(n, MATHENV_LOWER, 95);
  std::vector<double> Z[3], w[3];
  for (int32_t r = 0; r < 3; ++r) {
    auto A = A0;
    std::vector<double> work(eig_symeigwork(n));
    Z[r].resize(static_cast<size_t>(n) * n);
    w[r].resize(n);
    ASSERT_EQ(eig_symeig(env, n, A.data(), w[r].data(), Z[r].data(), work.data(),
                         r ? pool : nullptr, r ? 4 : 1, 0.0),
              0);
  }
  const double nrm = std::max(std::fabs(w[0][0]), std::fabs(w[0][n - 1])), tol = 1e-14 * n;
  for (int64_t j = 0; j < n; ++j) EXPECT_NEAR(w[1][j], w[0][j], tol * nrm) << j;
  for (int32_t r = 0; r < 2; ++r) {
    const std::vector<double> &V = Z[r];
    for (const int64_t j : {int64_t{0}, int64_t{1}, int64_t{n / 2}, int64_t{n - 1}}) {
      double res = 0.0, orth = 0.0;
      for (int64_t i = 0; i < n; ++i) {
        double s = 0.0, o = 0.0;
        for (int64_t p = 0; p < n; ++p) {
          s += sym(A0, n, MATHENV_LOWER, i, p) * V[p + j * n];
          o += V[p + i * n] * V[p + j * n];
        }
        res = std::fmax(res, std::fabs(s - w[r][j] * V[i + j * n]));
        orth = std::fmax(orth, std::fabs(o - (i == j ? 1.0 : 0.0)));
      }
      EXPECT_LT(res, tol * nrm) << r << " " << j;
      EXPECT_LT(orth, tol) << r << " " << j;
    }
  }
  EXPECT_EQ(std::memcmp(w[1].data(), w[2].data(), w[1].size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(Z[1].data(), Z[2].data(), Z[1].size() * sizeof(double)), 0);
}

// From order 400 with threads the reduction runs on a team whose pieces
// follow the thread count, at most one per thread of the pool: two, three
// and four threads on the pool of four, and eight, which must take four
// pieces (the same bits as four). A random matrix against the serial values,
// a spread from 1 down to 1e-8 and the identity (reflectors that do nothing)
// against the known ones; sampled eigenpairs against the matrix and against
// all the vectors, and the same bits twice.
TEST_F(EigTest, ReductionOnTeamsOfEveryShape) {
  const int32_t n = 603;
  std::vector<double> lam(n), u(n);
  double uu = 0.0, udu = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    lam[j] = std::pow(10.0, -8.0 * (n - 1 - j) / (n - 1));
    u[j] = std::cos(0.37 * j + 1.0);
    uu += u[j] * u[j];
    udu += u[j] * lam[j] * u[j];
  }
  struct Case {
    const char *name;
    std::vector<double> A, w;
  };
  std::vector<Case> cases = {{"random", symmat(n, MATHENV_LOWER, 99), std::vector<double>(n)},
                             {"spread", std::vector<double>(static_cast<size_t>(n) * n), lam},
                             {"identity", std::vector<double>(static_cast<size_t>(n) * n),
                              std::vector<double>(n, 1.0)}};
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = j; i < n; ++i) {
      const double ij = i == j ? 1.0 : 0.0;
      // (I - 2 u u'/u'u) diag(lam) (I - 2 u u'/u'u).
      cases[1].A[i + j * n] = ij * lam[i] -
                              2.0 / uu * (u[i] * lam[j] * u[j] + lam[i] * u[i] * u[j]) +
                              4.0 * udu / (uu * uu) * u[i] * u[j];
      cases[2].A[i + j * n] = ij;
    }
  {
    auto A = cases[0].A;
    std::vector<double> work(eig_symeigwork(n)), Z(static_cast<size_t>(n) * n);
    ASSERT_EQ(eig_symeig(env, n, A.data(), cases[0].w.data(), Z.data(), work.data(), nullptr, 1,
                         0.0),
              0);
  }
  const double tol = 1e-14 * n;
  for (const auto &c : cases) {
    std::vector<double> four[2];
    for (const int32_t nt : {2, 3, 4, 8}) {
      std::vector<double> Z[2], w[2];
      for (int32_t r = 0; r < 2; ++r) {
        auto A = c.A;
        std::vector<double> work(eig_symeigwork(n));
        Z[r].resize(static_cast<size_t>(n) * n);
        w[r].resize(n);
        ASSERT_EQ(eig_symeig(env, n, A.data(), w[r].data(), Z[r].data(), work.data(), pool, nt,
                             0.0),
                  0)
            << c.name << " " << nt;
      }
      const double nrm = std::max(std::fabs(c.w[0]), std::fabs(c.w[n - 1]));
      for (int64_t j = 0; j < n; ++j) EXPECT_NEAR(w[0][j], c.w[j], tol * nrm) << c.name << " " << nt;
      for (const int64_t j : {int64_t{0}, int64_t{1}, int64_t{n / 2}, int64_t{n - 1}}) {
        double res = 0.0, orth = 0.0;
        for (int64_t i = 0; i < n; ++i) {
          double s = 0.0, o = 0.0;
          for (int64_t p = 0; p < n; ++p) {
            s += sym(c.A, n, MATHENV_LOWER, i, p) * Z[0][p + j * n];
            o += Z[0][p + i * n] * Z[0][p + j * n];
          }
          res = std::fmax(res, std::fabs(s - w[0][j] * Z[0][i + j * n]));
          orth = std::fmax(orth, std::fabs(o - (i == j ? 1.0 : 0.0)));
        }
        EXPECT_LT(res, tol * nrm) << c.name << " " << nt << " " << j;
        EXPECT_LT(orth, tol) << c.name << " " << nt << " " << j;
      }
      EXPECT_EQ(std::memcmp(w[0].data(), w[1].data(), w[0].size() * sizeof(double)), 0)
          << c.name << " " << nt;
      EXPECT_EQ(std::memcmp(Z[0].data(), Z[1].data(), Z[0].size() * sizeof(double)), 0)
          << c.name << " " << nt;
      if (nt == 4) {
        four[0] = w[0];
        four[1] = Z[0];
      } else if (nt == 8) {
        EXPECT_EQ(std::memcmp(w[0].data(), four[0].data(), w[0].size() * sizeof(double)), 0)
            << c.name;
        EXPECT_EQ(std::memcmp(Z[0].data(), four[1].data(), Z[0].size() * sizeof(double)), 0)
            << c.name;
      }
    }
  }
}

// A NaN entry fails the decomposition or reaches its values, on the pool
// (below and from the team's order) as serially; it never ends as finite
// values.
TEST_F(EigTest, NanReachesTheEigenpairs) {
  for (const int32_t n : {300, 610}) {
    auto A0 = symmat(n, MATHENV_LOWER, 97);
    A0[7 + 3 * n] = NAN;
    for (int32_t r = 0; r < 2; ++r) {
      auto A = A0;
      std::vector<double> work(eig_symeigwork(n)), Z(static_cast<size_t>(n) * n), w(n);
      const int32_t info = eig_symeig(env, n, A.data(), w.data(), Z.data(), work.data(),
                                      r ? pool : nullptr, r ? 4 : 1, 0.0);
      bool nan = false;
      for (double v : w) nan = nan || std::isnan(v);
      EXPECT_TRUE(info != 0 || nan) << n << " " << r;
    }
  }
}

// A spread past the bound stops before the vectors; one within it does not.
TEST_F(EigTest, SymmetricEigenpairsStopOnASpread) {
  const int32_t n = 3;
  std::vector<double> work(eig_symeigwork(n)), Z(9), w(3);
  for (const double small : {1e-8, 1e-4}) {
    std::vector<double> A = {small, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 2.0};
    EXPECT_EQ(eig_symeig(env, n, A.data(), w.data(), Z.data(), work.data(), nullptr, 1, 1e-6),
              small < 1e-6 ? -1 : 0)
        << small;
    EXPECT_DOUBLE_EQ(w[0], small);
  }
}

TEST_F(EigTest, TridiagonalReductionKeepsTheSpectrum) {
  const int32_t n = 12;
  const auto A0 = symmat(n, MATHENV_LOWER, 80);
  auto A = A0;
  std::vector<double> d(n), e(n - 1), tau(n - 1);
  EXPECT_EQ(env->ops.sytrd(env, 'L', n, A.data(), n, d.data(), e.data(), tau.data()), 0);
  // The tridiagonal matrix has the eigenvalues of A.
  std::vector<double> T(static_cast<size_t>(n) * n, 0.0), V(T.size()), wt(n), wa(n);
  for (int64_t i = 0; i < n; ++i) T[i + i * n] = d[i];
  for (int64_t i = 0; i + 1 < n; ++i) T[i + 1 + i * n] = e[i];
  int32_t status = 0;
  env->ops.syev(env, MATHENV_LOWER, T.data(), V.data(), wt.data(), n, &status);
  env->ops.syev(env, MATHENV_LOWER, A0.data(), V.data(), wa.data(), n, &status);
  EXPECT_EQ(status, 0);
  for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(wt[i], wa[i], 1e-12);
}

// The Lanczos estimate from above of the smallest eigenvalue, against the
// full decomposition: a random matrix, one whose Krylov space closes after
// two steps (e e' - I), a diagonal one with its two smallest values close
// together, and a run cut short; at order 120 on the caller, at 610 also on
// teams of 2 to 4 threads (NaN above the diagonal, which no path may read).
TEST_F(EigTest, LanczosEstimateOfTheSmallestEigenvalue) {
  for (const int32_t n : {120, 610}) {
    struct Case {
      const char *name;
      std::vector<double> A;
      int32_t kmax, settled;
    };
    std::vector<Case> cases;
    cases.push_back({"random", symmat(n, MATHENV_LOWER, 7), 150, 1});
    std::vector<double> ones(static_cast<size_t>(n) * n, 1.0);
    for (int64_t j = 0; j < n; ++j) ones[j * (n + 1)] = 0.0;
    cases.push_back({"e e' - I", ones, 150, 1});
    std::vector<double> diag(static_cast<size_t>(n) * n, 0.0);
    for (int64_t j = 0; j < n; ++j) diag[j * (n + 1)] = j == 0 ? -5.0 : -5.0 + 1e-3 * j;
    cases.push_back({"diagonal", diag, 150, 1});
    cases.push_back({"cut short", symmat(n, MATHENV_LOWER, 7), 4, 0});
    std::vector<double> work(static_cast<size_t>(eig_lanczosminwork(n, 150)));
    for (auto &c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " n " << n);
      std::vector<double> V(static_cast<size_t>(n) * n), w(n);
      int32_t status = 0;
      eig_syev_a(env, MATHENV_LOWER, c.A.data(), V.data(), w.data(), n, &status);
      ASSERT_EQ(status, 0);
      for (int64_t j = 1; j < n; ++j)
        for (int64_t i = 0; i < j; ++i) c.A[i + j * n] = n > 600 ? NAN : 1e3;
      const auto keep = c.A;
      double serial = 0.0;
      for (const int32_t nt : {1, 2, 3, 4}) {
        if (nt > 1 && n < 600) break;
        SCOPED_TRACE(nt);
        double theta = 0.0, again = 0.0;
        cottont *on = nt > 1 ? pool : nullptr;
        EXPECT_EQ(eig_lanczosmin(env, n, c.A.data(), n, c.kmax, &theta, work.data(), on, nt),
                  c.settled);
        EXPECT_EQ(std::memcmp(c.A.data(), keep.data(), keep.size() * sizeof(double)), 0);
        // A Ritz value never lies below the spectrum.
        EXPECT_GE(theta, w[0] - 1e-12 * std::fabs(w[0]));
        if (c.settled) {
          EXPECT_LE(theta - w[0], 1e-9 * std::fabs(w[0]));
        }
        if (nt == 1) serial = theta;
        // A run cut short stops at the same step at every count.
        if (!c.settled) {
          EXPECT_NEAR(theta, serial, 1e-12 * std::fabs(serial));
        }
        eig_lanczosmin(env, n, c.A.data(), n, c.kmax, &again, work.data(), on, nt);
        EXPECT_EQ(std::memcmp(&theta, &again, sizeof theta), 0);
      }
    }
  }
}

TEST_F(EigTest, SmallestEigenvalueByTheTeamReduction) {
  const int32_t n = 450;
  struct Case {
    const char *name;
    std::vector<double> A;
    int32_t result;  // 1 done, 0 not applicable, -1 left to the driver
    cottont *on;
    int32_t n, nt;
  };
  std::vector<Case> cases;
  cases.push_back({"random", symmat(n, MATHENV_LOWER, 5), 1, pool, n, 4});
  // One eigenvalue far below a cluster.
  std::vector<double> spike(static_cast<size_t>(n) * n, 0.0);
  for (int64_t j = 0; j < n; ++j) spike[j * (n + 1)] = j == 0 ? -50.0 : 2.0 + 1e-6 * j;
  for (int64_t j = 0; j + 1 < n; ++j) spike[j + 1 + j * n] = 0.5;
  cases.push_back({"spike", spike, 1, pool, n, 3});
  cases.push_back({"below the team order", symmat(399, MATHENV_LOWER, 5), 0, pool, 399, 4});
  cases.push_back({"no pool", symmat(n, MATHENV_LOWER, 5), 0, nullptr, n, 4});
  cases.push_back({"one thread", symmat(n, MATHENV_LOWER, 5), 0, pool, n, 1});
  auto huge = symmat(n, MATHENV_LOWER, 6);
  huge[3] = 1e200;
  cases.push_back({"too large to bisect", huge, -1, pool, n, 4});
  auto bad = symmat(n, MATHENV_LOWER, 6);
  bad[7 + 2 * n] = NAN;
  cases.push_back({"not finite", bad, -1, pool, n, 4});
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t m = c.n;
    auto A = c.A;
    double l = 0.0;
    EXPECT_EQ(eig_symmin(env, m, A.data(), &l, c.on, c.nt), c.result);
    if (c.result == 0) {
      EXPECT_EQ(A, c.A);  // left intact for the driver
      continue;
    }
    if (c.result < 0) continue;
    auto B = c.A;
    double want = 0.0;
    int32_t status = 0;
    eig_syevmin_a(env, MATHENV_LOWER, &want, m, B.data(), m, &status);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(l, want, 1e-12 * std::max(1.0, std::fabs(want)) * m);
    // The same bits on every call at one count.
    A = c.A;
    double again = 0.0;
    EXPECT_EQ(eig_symmin(env, m, A.data(), &again, c.on, c.nt), 1);
    EXPECT_EQ(std::memcmp(&l, &again, sizeof l), 0);
  }
}

}  // namespace eig_test
