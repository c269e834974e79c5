// The block congruence on sparse blocks (scaled residuals and right-hand
// sides with sparse data), which takes its own path through the kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "homo/intpntco.h"
#include "homotest.h"

namespace intpntcokern_test {

using homotest::Mat;
using homotest::matmul;
using homotest::packed;
using homotest::transposed;
using homotest::unpacked;

class Kern : public homotest::Env {
 protected:
  std::vector<double> scaled(const std::vector<double> &x, const std::vector<double> &R,
                             int32_t transpose, int32_t threads) {
    work.numthreads = threads;
    std::vector<double> y = x, slice(2 * fullstart.back() + 8);
    int64_t pos = 0;
    intpntco_sdpscale(&work, R.data(), y.data(), y.data(), transpose, &pos, slice.data());
    EXPECT_EQ(pos, 0);
    return y;
  }
  // Block k of a packed vector: the given number of random off-diagonal
  // entries, and the diagonal when asked.
  void sparseblock(std::vector<double> *x, size_t k, int64_t offdiag, bool diag,
                   std::mt19937 *rng) {
    const int n = static_cast<int>(sdpdim[k]);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, n - 1);
    Mat X(static_cast<size_t>(n) * n, 0.0);
    if (diag)
      for (int i = 0; i < n; ++i) X[i + n * i] = u(*rng);
    for (int64_t placed = 0; placed < offdiag;) {
      const int i = pick(*rng), j = pick(*rng);
      if (i <= j || X[i + n * j] != 0.0) continue;
      X[i + n * j] = X[j + n * i] = u(*rng);
      ++placed;
    }
    const std::vector<double> p = packed(n, X);
    std::copy(p.begin(), p.end(), x->begin() + packstart[k]);
  }
};

TEST_F(Kern, SparseBlocksGiveTheDenseProductAtAnyThreadCount) {
  // Orders around the serial/threaded switch (64) and the base order of the
  // lower-triangle product (32); order 3 has its own closed form.
  sdplayout({9, 40, 3, 100, 130});
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> R(fullstart.back());
  for (double &v : R) v = u(rng);
  // Per block: off-diagonal count and diagonal. The first row holds the
  // largest counts the sparse path takes (n^2/40 with the diagonal: 40, 250
  // and 422 for the orders 40, 100 and 130), block 3 like A'y - tau C of a
  // max-cut relaxation (a diagonal plus a few edges); the second row one
  // entry above the limit for order 40 (the dense path) and single entries.
  const struct {
    int64_t offdiag;
    bool diag;
  } cases[][5] = {
      {{0, true}, {0, true}, {1, true}, {150, true}, {292, true}},
      {{1, false}, {1, true}, {0, false}, {1, false}, {0, true}},
      {{0, false}, {0, false}, {0, false}, {0, false}, {0, false}},  // zero blocks
  };
  for (const auto &row : cases)
    for (int32_t transpose = 0; transpose < 2; ++transpose) {
      std::vector<double> x(packstart.back(), 0.0);
      for (size_t k = 0; k < sdpdim.size(); ++k)
        sparseblock(&x, k, row[k].offdiag, row[k].diag, &rng);
      const std::vector<double> y = scaled(x, R, transpose, 1);
      for (size_t k = 0; k < sdpdim.size(); ++k) {
        const int n = static_cast<int>(sdpdim[k]);
        const Mat X = unpacked(n, x.data() + packstart[k]);
        const Mat Rk(R.begin() + fullstart[k], R.begin() + fullstart[k] + n * n);
        const Mat ref = transpose ? matmul(n, transposed(n, Rk), matmul(n, X, Rk))
                                  : matmul(n, Rk, matmul(n, X, transposed(n, Rk)));
        const std::vector<double> p = packed(n, ref);
        double err = 0.0;
        for (size_t i = 0; i < p.size(); ++i)
          err = std::max(err, std::fabs(y[packstart[k] + i] - p[i]));
        EXPECT_LT(err, 1e-12 * n) << "transpose " << transpose << " block " << k;
      }
      EXPECT_EQ(scaled(x, R, transpose, 4), y);  // bit for bit
    }
  EXPECT_EQ(work.parstatus, 0);
}

TEST_F(Kern, NanInASparseBlockReachesItsResult) {
  sdplayout({100});
  std::vector<double> R(fullstart.back(), 0.0), x(packstart.back(), 0.0);
  for (int i = 0; i < 100; ++i) R[i + 100 * i] = 1.0;
  x[5] = std::nan("");  // entry (5, 0)
  for (int32_t transpose = 0; transpose < 2; ++transpose) {
    const std::vector<double> y = scaled(x, R, transpose, 1);
    EXPECT_TRUE(std::isnan(y[5])) << transpose;
  }
}

}  // namespace intpntcokern_test
