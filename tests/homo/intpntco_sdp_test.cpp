#include "homo/intpntco.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "homotest.h"

namespace intpntco_sdp_test {

using homotest::Mat;
using homotest::congruence;
using homotest::matmul;
using homotest::maxdiff;
using homotest::packed;
using homotest::transposed;
using homotest::unpacked;

class Sdp : public homotest::Env {
 protected:
  // Random packed symmetric blocks and full random (non-symmetric) matrices.
  void randomdata(uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    x.resize(packstart.back());
    R.resize(fullstart.back());
    for (double &v : x) v = u(rng);
    for (double &v : R) v = u(rng);
  }
  std::vector<double> scaled(const std::vector<double> &in, int32_t transpose, int32_t threads) {
    work.numthreads = threads;
    std::vector<double> y = in, slice(2 * fullstart.back() + 8);
    int64_t pos = 0;
    intpntco_sdpscale(&work, R.data(), y.data(), y.data(), transpose, &pos, slice.data());
    EXPECT_EQ(pos, 0);  // the slices are given back
    return y;
  }
  std::vector<double> x, R;
};

TEST_F(Sdp, CongruenceEqualsTheDenseProductAtAnyThreadCount) {
  // The last block is sparse (one entry in 13), split over the threads for
  // its product with R; at order 131 the halving leaves a piece of 15
  // columns among those of 16 and more.
  sdplayout({1, 3, 5, 40, 3, 2, 100, 131});
  randomdata(11);
  for (int64_t q = packstart[7]; q < packstart[8]; ++q)
    if ((q - packstart[7]) % 13 != 0) x[q] = 0.0;
  for (int32_t transpose = 0; transpose < 2; ++transpose) {
    const std::vector<double> y = scaled(x, transpose, 1);
    for (size_t k = 0; k < sdpdim.size(); ++k) {
      const int n = static_cast<int>(sdpdim[k]);
      const Mat X = unpacked(n, x.data() + packstart[k]);
      const Mat Rk(R.begin() + fullstart[k], R.begin() + fullstart[k] + n * n);
      const std::vector<double> p = packed(n, congruence(n, Rk, X, transpose != 0));
      for (size_t i = 0; i < p.size(); ++i)
        EXPECT_NEAR(y[packstart[k] + i], p[i], 1e-12 * n) << transpose << " " << k << " " << i;
    }
    EXPECT_EQ(scaled(x, transpose, 4), y);  // bit for bit
  }
  EXPECT_EQ(work.parstatus, 0);
  EXPECT_EQ(stats.ncalls[INTPNT_TIMER_SDPSCALE], 4);
}

// Blocks taken from their packed triangles give the bits of the congruence
// of their full copies: sparse ones (listed from the triangle, also with a
// NaN among their entries), ones just past the sparse limit and a dense one
// (unpacked), and small ones. The limit is n^2/40 below order 32 and n^2/12
// from there: each order is tried at its limit and one past it.
TEST_F(Sdp, PackedBlocksGiveTheBitsOfTheirFullCopies) {
  sdplayout({3, 6, 20, 20, 40, 40, 40, 60});
  randomdata(17);
  struct Fill {
    int block;
    int64_t nonzeros;
  };
  for (const Fill &f : {Fill{2, 10}, Fill{3, 11}, Fill{4, 133}, Fill{5, 134}}) {
    double *b = x.data() + packstart[f.block];
    std::fill(b, b + (packstart[f.block + 1] - packstart[f.block]), 0.0);
    const int64_t n = sdpdim[f.block];
    for (int64_t j = 0; j < n / 4; ++j) b[j * n - j * (j - 1) / 2] = 1.0 + 0.1 * j;
    for (int64_t q = 1, c = n / 4; c < f.nonzeros; ++q)
      if (b[q] == 0.0) b[q] = -0.5 * q, ++c;
  }
  auto same = [](double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; };
  for (bool nan : {false, true}) {
    if (nan) x[packstart[2] + 5] = x[packstart[4] + 7] = std::numeric_limits<double>::quiet_NaN();
    for (int32_t t = 0; t < 2; ++t) {
      const std::vector<double> y = scaled(x, t, 1);
      for (size_t k = 1; k < sdpdim.size(); ++k) {
        const int n = static_cast<int>(sdpdim[k]);
        Mat X = unpacked(n, x.data() + packstart[k]), Y(static_cast<size_t>(n) * n);
        int32_t st = 0;
        intpntco_sdpcongruence(&work, R.data() + fullstart[k], X.data(), Y.data(), n, t, &st);
        EXPECT_EQ(st, 0);
        const std::vector<double> p = packed(n, Y);
        for (size_t i = 0; i < p.size(); ++i)
          EXPECT_TRUE(same(y[packstart[k] + i], p[i])) << nan << " " << t << " " << k << " " << i;
      }
    }
  }
}

TEST_F(Sdp, CongruenceEdgeCases) {
  sdplayout({1, 3, 4});
  randomdata(5);
  // Identity R leaves every block as it is; order 1 gives r^2 x.
  for (size_t k = 0; k < 3; ++k)
    for (uint32_t i = 0; i < sdpdim[k]; ++i)
      for (uint32_t j = 0; j < sdpdim[k]; ++j) R[fullstart[k] + i + sdpdim[k] * j] = i == j;
  R[0] = -3.0;
  for (int32_t t = 0; t < 2; ++t) {
    const std::vector<double> y = scaled(x, t, 1);
    EXPECT_NEAR(y[0], 9.0 * x[0], 1e-15);
    for (size_t i = 1; i < x.size(); ++i) EXPECT_NEAR(y[i], x[i], 1e-15);
  }
  // No blocks: nothing happens.
  work.numsdpblock = 0;
  EXPECT_EQ(scaled(x, 0, 1), x);
  double none = 0.0;
  EXPECT_EQ(intpntco_sdpproject(&work, &none, &none, &none, &none), 0);
  EXPECT_EQ(stats.ncalls[INTPNT_TIMER_SDPPROJECT], 0);
}

TEST_F(Sdp, EntryBoundStaysBelowTheLargestCongruenceEntry) {
  // The last block's scans run in pieces (two of the packed part, three of
  // the full square).
  sdplayout({1, 3, 40, 100, 200});
  randomdata(17);
  const std::vector<double> y = scaled(x, 1, 1);
  double top = 0.0;
  for (double v : y) top = std::max(top, std::fabs(v));
  std::vector<double> zero(vecstart.back(), 0.0), lambda(vecstart.back(), 0.0);
  // The hint at the true largest place: the bound is that entry, less its
  // rounding allowance. Elsewhere (the hint's lambda at the first place of
  // the fourth block, or the hint's order reversed): below it, still
  // positive. The lambda at a diagonal place in the last block's second
  // piece: that entry, less its allowance.
  std::vector<double> reversed(y.rbegin(), y.rend()), inpiece(vecstart.back(), 0.0);
  lambda[vecstart[3]] = 1e9;
  const int64_t d = 150, n = 200;
  inpiece[vecstart[4] + d] = 1e9;
  const double diag = std::fabs(y[packstart[4] + d * n - d * (d - 1) / 2]);
  const struct {
    const std::vector<double> &hint, &lam;
    double atleast, atmost;
  } cases[] = {{y, zero, 0.999 * top, top},
               {y, lambda, 1e-300, top},
               {reversed, zero, 1e-300, top},
               {y, inpiece, 0.999 * diag, diag}};
  // On one thread, and on four with and without the sums' room (the
  // entry's sums by columns then).
  std::vector<double> sums(2 * 200, std::numeric_limits<double>::quiet_NaN());
  for (const auto &c : cases) {
    std::vector<double> got;
    for (const int32_t threads : {1, 4, 4}) {
      work.numthreads = threads;
      got.push_back(intpntco_sdpentrybound(&work, R.data(), x.data(), c.hint.data(),
                                           c.lam.data(), got.size() == 2 ? sums.data() : nullptr));
    }
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0], got[2]);
    EXPECT_LE(got[0], c.atmost);
    EXPECT_GE(got[0], c.atleast);
  }
  // A non-finite input leaves no bound.
  for (std::vector<double> *v : {&x, &R}) {
    const double keep = (*v)[v->size() / 2];
    (*v)[v->size() / 2] = NAN;
    EXPECT_EQ(intpntco_sdpentrybound(&work, R.data(), x.data(), y.data(), zero.data()), 0.0);
    (*v)[v->size() / 2] = keep;
  }
}

TEST_F(Sdp, ProjectionOntoTheSemidefiniteCone) {
  sdplayout({2, 3, 6});
  std::mt19937 rng(2);
  // Block 0: eigenvalues (2, -1) with eigenvectors at 30 degrees.
  const double c = std::cos(0.5), s = std::sin(0.5);
  const Mat V = {c, s, -s, c};
  const Mat D = {2, 0, 0, -1};
  const Mat B0 = matmul(2, V, matmul(2, D, transposed(2, V)));
  // Blocks 1 and 2: positive definite, left as they are.
  const Mat B1 = homotest::randompd(3, rng), B2 = homotest::randompd(6, rng);
  std::vector<double> xv = packed(2, B0);
  for (const Mat *b : {&B1, &B2}) {
    const int n = b == &B1 ? 3 : 6;
    for (double v : packed(n, *b)) xv.push_back(v);
  }
  const std::vector<double> orig = xv;
  std::vector<double> A(fullstart.back()), Bw(fullstart.back()), lam(vecstart.back());
  work.numthreads = 4;
  EXPECT_EQ(intpntco_sdpproject(&work, xv.data(), A.data(), Bw.data(), lam.data()), 0);
  const double r[3] = {2 * c * c, 2 * c * s, 2 * s * s};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(xv[i], r[i], 1e-14);
  for (size_t i = 3; i < xv.size(); ++i) EXPECT_NEAR(xv[i], orig[i], 1e-12 * std::fabs(orig[i]) + 1e-13);
  EXPECT_NEAR(lam[0], -1.0, 1e-14);
  EXPECT_NEAR(lam[1], 2.0, 1e-14);
}

class BlockUpdate : public homotest::Env {
 protected:
  void SetUp() override {
    Env::SetUp();
    sdplayout({1, 3, 6, 2, 70});
    SetUpData();
  }
  // Random positive definite X and S per block and small directions.
  void SetUpData() {
    const int64_t L = fullstart.back(), P = packstart.back();
    for (auto *v : {&W, &Wi, &T1, &T2, &T3}) v->assign(L, 0.0);
    for (auto *v : {&Xp, &Sp, &WW, &dX, &dS}) v->assign(P, 0.0);
    lam.assign(vecstart.back(), 0.0);
    std::mt19937 rng(9);
    for (size_t k = 0; k < sdpdim.size(); ++k) {
      const int n = static_cast<int>(sdpdim[k]);
      const std::vector<double> xk = packed(n, homotest::randompd(n, rng));
      const std::vector<double> sk = packed(n, homotest::randompd(n, rng));
      std::copy(xk.begin(), xk.end(), Xp.begin() + packstart[k]);
      std::copy(sk.begin(), sk.end(), Sp.begin() + packstart[k]);
    }
    std::uniform_real_distribution<double> u(-0.2, 0.2);
    for (double &v : dX) v = u(rng);
    for (double &v : dS) v = u(rng);
  }
  intpntco_blockrec rec(int32_t fromxs, double alpha) {
    return intpntco_blockrec{&work, menv, alpha, dX.data(), dS.data(), lam.data(), Xp.data(),
                             Sp.data(), W.data(), Wi.data(), WW.data(), T1.data(), T2.data(),
                             T3.data(), fromxs, &work.parstatus};
  }
  void run(int32_t fromxs, double alpha, int32_t stage = 0) {
    intpntco_blockrec r = rec(fromxs, alpha);
    r.stage = stage;
    cotton_for32(pool, work.numthreads > 1, 0, work.numsdpblock, 1, intpntco_parbody_block, &r);
  }
  // W X W' = W^-T S W^-1 = diag(lambda), W W^-1 = I, WWp = W^-1 W^-T.
  void checkscaling() {
    for (size_t k = 0; k < sdpdim.size(); ++k) {
      const int n = static_cast<int>(sdpdim[k]);
      const Mat Wk(W.begin() + fullstart[k], W.begin() + fullstart[k] + n * n);
      const Mat Wik(Wi.begin() + fullstart[k], Wi.begin() + fullstart[k] + n * n);
      Mat Lam(n * n, 0.0), I(n * n, 0.0);
      for (int i = 0; i < n; ++i) Lam[i + n * i] = lam[vecstart[k] + i], I[i + n * i] = 1.0;
      const Mat X = unpacked(n, Xp.data() + packstart[k]), S = unpacked(n, Sp.data() + packstart[k]);
      EXPECT_LT(maxdiff(matmul(n, Wk, matmul(n, X, transposed(n, Wk))), Lam), 1e-11) << k;
      EXPECT_LT(maxdiff(matmul(n, transposed(n, Wik), matmul(n, S, Wik)), Lam), 1e-11) << k;
      EXPECT_LT(maxdiff(matmul(n, Wk, Wik), I), 1e-12) << k;
      const Mat ww = matmul(n, Wik, transposed(n, Wik));
      const std::vector<double> p = packed(n, ww);
      for (size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(WW[packstart[k] + i], p[i], 1e-12);
    }
  }
  struct Scaling {
    std::vector<double> W, Wi, lam;
  };
  // The scaling from a start and after a staged step at the given thread
  // count, its identities checked after each.
  void startandstagedstep(int32_t threads, Scaling *out) {
    work.numthreads = threads;
    SetUpData();
    run(1, 0.0);
    ASSERT_EQ(work.parstatus, 0);
    checkscaling();
    run(0, 0.5, 1);
    run(0, 0.5, 2);
    ASSERT_EQ(work.parstatus, 0);
    checkscaling();
    *out = {W, Wi, lam};
  }
  static void expectsamebits(const Scaling &a, const Scaling &b) {
    EXPECT_EQ(a.W, b.W);
    EXPECT_EQ(a.Wi, b.Wi);
    EXPECT_EQ(a.lam, b.lam);
  }
  std::vector<double> W, Wi, T1, T2, T3, Xp, Sp, WW, dX, dS, lam;
};

TEST_F(BlockUpdate, StartAndStepKeepTheNesterovToddScaling) {
  run(1, 0.0);
  ASSERT_EQ(work.parstatus, 0);
  checkscaling();
  // Order 1: lambda = sqrt(x s), W = (s/x)^(1/4).
  EXPECT_NEAR(lam[0], std::sqrt(Xp[0] * Sp[0]), 1e-14);
  EXPECT_NEAR(W[0], std::pow(Sp[0] / Xp[0], 0.25), 1e-14);
  // A step: X = W^-1 (Lambda + a dX) W^-T and S = W' (Lambda + a dS) W in the old scaling.
  const std::vector<double> Wold = W, Wiold = Wi, lamold = lam;
  work.numthreads = 1;
  run(0, 0.7);
  ASSERT_EQ(work.parstatus, 0);
  for (size_t k = 0; k < sdpdim.size(); ++k) {
    const int n = static_cast<int>(sdpdim[k]);
    const Mat Wk(Wold.begin() + fullstart[k], Wold.begin() + fullstart[k] + n * n);
    const Mat Wik(Wiold.begin() + fullstart[k], Wiold.begin() + fullstart[k] + n * n);
    Mat U = unpacked(n, dX.data() + packstart[k]), V = unpacked(n, dS.data() + packstart[k]);
    for (double &v : U) v *= 0.7;
    for (double &v : V) v *= 0.7;
    for (int i = 0; i < n; ++i) {
      U[i + n * i] += lamold[vecstart[k] + i];
      V[i + n * i] += lamold[vecstart[k] + i];
    }
    const Mat X = matmul(n, Wik, matmul(n, U, transposed(n, Wik)));
    const Mat S = matmul(n, transposed(n, Wk), matmul(n, V, Wk));
    EXPECT_LT(maxdiff(unpacked(n, Xp.data() + packstart[k]), X), 1e-12) << k;
    EXPECT_LT(maxdiff(unpacked(n, Sp.data() + packstart[k]), S), 1e-12) << k;
  }
  checkscaling();
  // The same step on four threads agrees to rounding, and twice the same bits.
  const std::vector<double> W1 = W, L1 = lam;
  std::vector<double> W4, L4;
  for (int rerun = 0; rerun < 2; ++rerun) {
    SetUpData();
    W = Wold, Wi = Wiold, lam = lamold;
    work.numthreads = 4;
    run(0, 0.7);
    if (rerun) {
      EXPECT_EQ(W, W4);
      EXPECT_EQ(lam, L4);
    }
    W4 = W, L4 = lam;
  }
  EXPECT_LT(maxdiff(W4, W1), 1e-11);
  EXPECT_LT(maxdiff(L4, L1), 1e-11);
  EXPECT_EQ(stats.ncalls[INTPNT_TIMER_SDPUPDATE], 20);
}

// A step in two stages: the first leaves the scaling alone and gives
// lambda' lambda of the new point to rounding; the second completes the same
// bits as the whole update.
TEST_F(BlockUpdate, StagedStepEqualsTheWholeStep) {
  run(1, 0.0);
  ASSERT_EQ(work.parstatus, 0);
  const std::vector<double> W0 = W, Wi0 = Wi, L0 = lam, X0 = Xp, S0 = Sp, WW0 = WW;
  for (int32_t threads : {1, 4}) {
    work.numthreads = threads;
    W = W0, Wi = Wi0, lam = L0, Xp = X0, Sp = S0, WW = WW0;
    run(0, 0.7);
    ASSERT_EQ(work.parstatus, 0);
    const std::vector<double> W1 = W, Wi1 = Wi, L1 = lam, X1 = Xp, S1 = Sp, WW1 = WW;
    W = W0, Wi = Wi0, lam = L0, Xp = X0, Sp = S0, WW = WW0;
    run(0, 0.7, 1);
    ASSERT_EQ(work.parstatus, 0);
    EXPECT_EQ(W, W0);
    EXPECT_EQ(Wi, Wi0);
    EXPECT_EQ(lam, L0);
    EXPECT_EQ(WW, WW0);
    EXPECT_EQ(Xp, X1);
    EXPECT_EQ(Sp, S1);
    const intpntco_blockrec r = rec(0, 0.7);
    double g = 0.0;
    for (double v : L1) g += v * v;
    EXPECT_NEAR(intpntco_sdpstagedgap(&work, &r), g, 1e-13 * g) << threads;
    run(0, 0.7, 2);
    ASSERT_EQ(work.parstatus, 0);
    EXPECT_EQ(W, W1) << threads;
    EXPECT_EQ(Wi, Wi1) << threads;
    EXPECT_EQ(lam, L1) << threads;
    EXPECT_EQ(WW, WW1) << threads;
  }
}

// The loop keeps no separate arrays for the scalings an update produces: a
// start writes W^-1 and W into the second and third work arrays, and a
// step's second stage does too, after a first stage that read the current
// ones. Both give the bits of the update with arrays of their own.
TEST_F(BlockUpdate, ScalingsMayShareTheSpentWorkArrays) {
  auto runon = [&](int32_t fromxs, int32_t stage, double *Wf, double *Winvf) {
    intpntco_blockrec r = rec(fromxs, 0.7);
    r.Wf = Wf, r.Winvf = Winvf, r.stage = stage;
    cotton_for32(pool, work.numthreads > 1, 0, work.numsdpblock, 1, intpntco_parbody_block, &r);
    ASSERT_EQ(work.parstatus, 0);
  };
  const std::vector<double> X0 = Xp, S0 = Sp;
  run(1, 0.0);
  ASSERT_EQ(work.parstatus, 0);
  const std::vector<double> W0 = W, Wi0 = Wi, L0 = lam, WW0 = WW;
  lam.assign(lam.size(), 0.0);
  WW.assign(WW.size(), 0.0);
  runon(1, 0, T3.data(), T2.data());
  EXPECT_EQ(T3, W0);
  EXPECT_EQ(T2, Wi0);
  EXPECT_EQ(lam, L0);
  EXPECT_EQ(WW, WW0);
  for (int32_t threads : {1, 4}) {
    work.numthreads = threads;
    W = W0, Wi = Wi0, lam = L0, Xp = X0, Sp = S0, WW = WW0;
    run(0, 0.7);
    ASSERT_EQ(work.parstatus, 0);
    const std::vector<double> W1 = W, Wi1 = Wi, L1 = lam, WW1 = WW;
    W = W0, Wi = Wi0, lam = L0, Xp = X0, Sp = S0, WW = WW0;
    runon(0, 1, W.data(), Wi.data());
    runon(0, 2, T3.data(), T2.data());
    EXPECT_EQ(T3, W1) << threads;
    EXPECT_EQ(T2, Wi1) << threads;
    EXPECT_EQ(lam, L1) << threads;
    EXPECT_EQ(WW, WW1) << threads;
    EXPECT_EQ(W, W0) << threads;
  }
}

// The loop forms W^-1 W^-T only right before a factorization: a step
// without a place for it leaves the rest of the update as it was, and
// forming it afterwards from W^-1 gives the bits the whole update gives
// (blocks of order 1, small and threaded).
TEST_F(BlockUpdate, WWFormedFromTheInverseScalingGivesTheUpdatesBits) {
  run(1, 0.0);
  ASSERT_EQ(work.parstatus, 0);
  const std::vector<double> W0 = W, Wi0 = Wi, L0 = lam, X0 = Xp, S0 = Sp;
  for (int32_t threads : {1, 4}) {
    work.numthreads = threads;
    W = W0, Wi = Wi0, lam = L0, Xp = X0, Sp = S0;
    run(0, 0.7);
    ASSERT_EQ(work.parstatus, 0);
    const std::vector<double> W1 = W, Wi1 = Wi, L1 = lam, WW1 = WW;
    W = W0, Wi = Wi0, lam = L0, Xp = X0, Sp = S0;
    WW.assign(WW.size(), -1.0);
    intpntco_blockrec r = rec(0, 0.7);
    r.WWp = nullptr;
    cotton_for32(pool, work.numthreads > 1, 0, work.numsdpblock, 1, intpntco_parbody_block, &r);
    ASSERT_EQ(work.parstatus, 0);
    EXPECT_EQ(W, W1) << threads;
    EXPECT_EQ(Wi, Wi1) << threads;
    EXPECT_EQ(lam, L1) << threads;
    EXPECT_EQ(WW, std::vector<double>(WW.size(), -1.0)) << threads;
    std::vector<double> T(fullstart.back(), std::nan(""));
    ASSERT_EQ(intpntco_sdpformww(&work, Wi.data(), T.data()), 0);
    EXPECT_EQ(std::vector<double>(T.begin(), T.begin() + packstart.back()), WW1) << threads;
  }
}

// A block large enough for the eigen-decomposition route (its pair is well
// spread) and for the threaded element-wise loops keeps the scaling's
// identities, from a start and after a staged step, at one thread and at
// four; at four twice the same bits, the one-thread result to rounding.
TEST_F(BlockUpdate, LargeBlockKeepsTheScaling) {
  sdplayout({3, 260});
  Scaling one, four, again;
  ASSERT_NO_FATAL_FAILURE(startandstagedstep(1, &one));
  ASSERT_NO_FATAL_FAILURE(startandstagedstep(4, &four));
  ASSERT_NO_FATAL_FAILURE(startandstagedstep(4, &again));
  expectsamebits(four, again);
  EXPECT_LT(maxdiff(four.W, one.W), 1e-9);
  EXPECT_LT(maxdiff(four.Wi, one.Wi), 1e-9);
  EXPECT_LT(maxdiff(four.lam, one.lam), 1e-11);
}

// Blocks of order 32 to 127 take the decompositions of the large blocks
// (the eigen-decomposition route, divide and conquer) but run them
// serially: the scaling's identities hold, from a start and after a staged
// step, and one thread and four give the same bits.
TEST_F(BlockUpdate, MidBlocksKeepTheScalingWithTheSameBitsAtEveryThreadCount) {
  sdplayout({3, 40, 100});
  Scaling one, four;
  ASSERT_NO_FATAL_FAILURE(startandstagedstep(1, &one));
  ASSERT_NO_FATAL_FAILURE(startandstagedstep(4, &four));
  expectsamebits(one, four);
}

// A block large enough for the step's X to be formed from a Cholesky factor
// of Lambda + a dX and for the factors' product to be a product of
// triangles: X is still W^-1 (Lambda + a dX) W^-T of the old scaling, the
// new scaling keeps its identities, at one thread and four; a step out of
// the cone fails and leaves the scaling alone.
TEST_F(BlockUpdate, LargeBlockStepIsTheOldScalingsCongruence) {
  sdplayout({2, 230});
  const int n = 230;
  const int64_t f = fullstart[1], q = packstart[1], v = vecstart[1];
  for (int32_t threads : {1, 4}) {
    work.numthreads = threads;
    SetUpData();
    run(1, 0.0);
    ASSERT_EQ(work.parstatus, 0);
    const Mat Wi0(Wi.begin() + f, Wi.begin() + f + n * n);
    Mat U = unpacked(n, dX.data() + q);
    for (double &u : U) u *= 0.5;
    for (int i = 0; i < n; ++i) U[i + n * i] += lam[v + i];
    const Mat X = matmul(n, Wi0, matmul(n, U, transposed(n, Wi0)));
    run(0, 0.5);
    ASSERT_EQ(work.parstatus, 0);
    EXPECT_LT(maxdiff(unpacked(n, Xp.data() + q), X), 1e-11) << threads;
    checkscaling();
    const std::vector<double> Wold = W, lamold = lam;
    std::fill(dX.begin() + q, dX.end(), -50.0);  // the large block alone leaves the cone
    run(0, 0.5);
    EXPECT_NE(work.parstatus, 0) << threads;
    EXPECT_TRUE(std::equal(W.begin() + f, W.end(), Wold.begin() + f)) << threads;
    EXPECT_TRUE(std::equal(lam.begin() + v, lam.end(), lamold.begin() + v)) << threads;
    work.parstatus = 0;
  }
}

// On several threads a large block factors X and S side by side: either one
// failing alone still fails the update and leaves the scaling as it was.
TEST_F(BlockUpdate, LargeBlockFailsWhenEitherFactorFails) {
  sdplayout({2, 230});
  const int64_t f = fullstart[1], q = packstart[1], v = vecstart[1];
  for (const bool badx : {true, false})
    for (const int32_t threads : {1, 4}) {
      work.numthreads = threads;
      SetUpData();
      run(1, 0.0);
      ASSERT_EQ(work.parstatus, 0);
      const std::vector<double> Wold = W, lamold = lam;
      // An entry far below zero on the diagonal of the large block.
      (badx ? Xp : Sp)[q + 40 * 230 - 40 * 39 / 2] = -1e3;
      run(1, 0.0);
      EXPECT_EQ(work.parstatus, MATHENV_ERR_NOTPD) << badx << threads;
      EXPECT_TRUE(std::equal(W.begin() + f, W.end(), Wold.begin() + f)) << badx << threads;
      EXPECT_TRUE(std::equal(lam.begin() + v, lam.end(), lamold.begin() + v)) << badx << threads;
      work.parstatus = 0;
    }
}

TEST_F(BlockUpdate, FailuresLeaveTheScalingAlone) {
  run(1, 0.0);
  ASSERT_EQ(work.parstatus, 0);
  const std::vector<double> Wold = W, lamold = lam;
  // A step far out of the cone: X is not positive definite.
  for (double &v : dX) v = -50.0;
  run(0, 1.0);
  EXPECT_NE(work.parstatus, 0);
  EXPECT_EQ(W, Wold);
  EXPECT_EQ(lam, lamold);
  // A singular S (a zero eigenvalue) fails instead of dividing by zero.
  const double Xs[][3] = {{2.0, 0.0, 0.0}, {1.0, 0.0, 1.0}};
  const double Ss[][3] = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
  for (int c = 0; c < 2; ++c) {
    sdplayout({c == 0 ? 1u : 2u});
    SetUpData();
    std::copy(Xs[c], Xs[c] + 3, Xp.begin());
    std::copy(Ss[c], Ss[c] + 3, Sp.begin());
    W.assign(W.size(), 7.0);
    work.parstatus = 0;
    run(1, 0.0);
    EXPECT_NE(work.parstatus, 0) << c;
    EXPECT_EQ(W[0], 7.0);
    for (double v : W) EXPECT_FALSE(std::isnan(v));
  }
}

// X = Q D Q' and S = Q E Q' with Q = I - J/2 (orthogonal, entries +-1/2, so
// both are exact), X large where S is small: the scaled point's eigenvalues
// are sqrt(d e), the smallest 1e-6 while X S has entries of order 1e-3. Its
// square lies below the rounding of L_X' S L_X; the scaling must keep it.
TEST_F(BlockUpdate, ScaledPointKeepsSmallEigenvaluesOfWidelyScaledPairs) {
  const int n = 4;
  sdplayout({n});
  SetUpData();
  const double d[n] = {1.0, std::ldexp(1.0, -30), std::ldexp(1.0, -20), std::ldexp(1.0, -10)};
  const double e[n] = {std::ldexp(1.0, -40), 1.0, std::ldexp(1.0, -5), std::ldexp(1.0, -10)};
  Mat Q(n * n), D(n * n, 0.0), E(n * n, 0.0);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) Q[i + n * j] = (i == j ? 1.0 : 0.0) - 0.5;
    D[j + n * j] = d[j];
    E[j + n * j] = e[j];
  }
  const std::vector<double> x = packed(n, matmul(n, Q, matmul(n, D, Q)));
  const std::vector<double> s = packed(n, matmul(n, Q, matmul(n, E, Q)));
  std::copy(x.begin(), x.end(), Xp.begin());
  std::copy(s.begin(), s.end(), Sp.begin());
  run(1, 0.0);
  ASSERT_EQ(work.parstatus, 0);
  std::vector<double> want(n);
  for (int j = 0; j < n; ++j) want[j] = std::sqrt(d[j] * e[j]);
  std::sort(want.begin(), want.end());
  for (int j = 0; j < n; ++j) EXPECT_NEAR(lam[j], want[j], 1e-4 * want[j]) << j;
}

// A wide pair at orders 40 and 128, exact in binary: X and S are copies of
// 4 x 4 blocks Q D Q' and Q E Q' with Q = I - J/2. The scaled eigenvalues
// spread by 2^20, their squares past the spread the eigen-decomposition
// route trusts, so the block's update takes the singular values; the small
// eigenvalues and W W^-1 = I must hold.
TEST_F(BlockUpdate, LargeBlockKeepsSmallEigenvaluesOfWidelyScaledPairs) {
  for (const int n : {40, 128}) {
    sdplayout({static_cast<uint32_t>(n)});
    SetUpData();
    const double d[4] = {1.0, std::ldexp(1.0, -20), std::ldexp(1.0, -10), 1.0};
    const double e[4] = {std::ldexp(1.0, -40), 1.0, std::ldexp(1.0, -10), 1.0};
    Mat X(n * n, 0.0), S(n * n, 0.0);
    for (int b = 0; b < n; b += 4)
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
          for (int l = 0; l < 4; ++l) {
            const double q = ((i == l ? 1.0 : 0.0) - 0.5) * ((j == l ? 1.0 : 0.0) - 0.5);
            X[(b + i) + n * (b + j)] += q * d[l];
            S[(b + i) + n * (b + j)] += q * e[l];
          }
    const std::vector<double> x = packed(n, X), s = packed(n, S);
    std::copy(x.begin(), x.end(), Xp.begin());
    std::copy(s.begin(), s.end(), Sp.begin());
    run(1, 0.0);
    ASSERT_EQ(work.parstatus, 0);
    std::vector<double> want(n);
    for (int j = 0; j < n; ++j) want[j] = std::sqrt(d[j % 4] * e[j % 4]);
    std::sort(want.begin(), want.end());
    for (int j = 0; j < n; ++j) EXPECT_NEAR(lam[j], want[j], 1e-4 * want[j]) << n << " " << j;
    Mat I(n * n, 0.0);
    for (int i = 0; i < n; ++i) I[i + n * i] = 1.0;
    EXPECT_LT(maxdiff(matmul(n, W, Wi), I), 1e-9) << n;
  }
}

TEST_F(Sdp, JordanProductAndEigenvalueCorrection) {
  sdplayout({5});
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> X(15), Y(15), out(15), slice(3 * 25 + 8);
  for (double &v : X) v = u(rng);
  for (double &v : Y) v = u(rng);
  int64_t pos = 0;
  work.numthreads = 4;
  EXPECT_EQ(intpntco_sdpjordan(&work, X.data(), Y.data(), out.data(), 5, &pos, slice.data()), 0);
  const Mat P = unpacked(5, X.data()), Q = unpacked(5, Y.data());
  Mat ref = matmul(5, P, Q);
  const Mat qp = matmul(5, Q, P);
  for (size_t i = 0; i < ref.size(); ++i) ref[i] = 0.5 * (ref[i] + qp[i]);
  const std::vector<double> p = packed(5, ref);
  for (int i = 0; i < 15; ++i) EXPECT_NEAR(out[i], p[i], 1e-14);
  // Identity times identity.
  const std::vector<double> I = packed(5, unpacked(5, std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1}.data()));
  EXPECT_EQ(intpntco_sdpjordan(&work, I.data(), I.data(), out.data(), 5, &pos, slice.data()), 0);
  EXPECT_EQ(out, I);

  // Correction into [lo, hi]: diag(-1, 5) with [0, 4] becomes diag(1, -1); a
  // block inside the interval becomes zero; an empty block is fine.
  sdplayout({2, 3, 0});
  std::vector<double> x = {-1, 0, 5, 1, 0, 0, 2, 0, 3};
  std::vector<double> A(fullstart.back()), V(fullstart.back()), V2(fullstart.back()), q(5);
  intpntco_block2rec rec{&work, x.data(), A.data(), V.data(), V2.data(), q.data(), 0.0, 4.0,
                         &work.parstatus};
  cotton_for32(pool, 1, 0, 3, 1, intpntco_parbody_block2, &rec);
  EXPECT_EQ(work.parstatus, 0);
  const double want[] = {1, 0, -1, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(x[i], want[i], 1e-14) << i;
}

}  // namespace intpntco_sdp_test
