// The tau part of the factorization: the tau pivot against the dense Schur
// complement of the Newton system's tau row, the solve of the tau
// right-hand side inside the factorization, a pivot that is not positive and
// one lost to rounding.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "homo/ipfac.h"
#include "homo/ipfaclin.h"
#include "homo/ipfactau.h"
#include "ipfaclinfixture.h"

namespace ipfactau_test {

using namespace ipfaclinfixture;

using TauTest = LinTest;

// s times the Schur complement of the tau row of the Newton matrix.
double pivotsquared(const Mat &K, int32_t N, double s) {
  const int32_t n1 = N - 1;
  Mat a(static_cast<size_t>(n1) * n1), col(n1), row(n1);
  for (int32_t j = 0; j < n1; ++j) {
    for (int32_t i = 0; i < n1; ++i) a[i + static_cast<size_t>(j) * n1] = K[i + static_cast<size_t>(j) * N];
    col[j] = K[j + static_cast<size_t>(n1) * N];
    row[j] = K[n1 + static_cast<size_t>(j) * N];
  }
  const Mat z = lusolve(a, n1, col);
  double schur = K[static_cast<size_t>(N) * N - 1];
  for (int32_t j = 0; j < n1; ++j) schur -= row[j] * z[j];
  return s * schur;
}

TEST_F(TauTest, PivotIsTheSchurComplementOfTheTauRow) {
  struct Case {
    const char *name;
    bool dense, sparse;
    int32_t withtau;
    bool groups = false;
  };
  const Case cases[] = {{"no dense part", false, false, 1},
                        {"sparse vector, no tau right-hand side", false, true, 0},
                        {"dense columns", true, false, 0},
                        {"dense columns and sparse vector", true, true, 1},
                        {"two dense groups beside a dense column", true, true, 1, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(buildlp(c.groups ? groupproblem() : lpproblem(c.dense)), 0);
    if (c.groups) groupw = {0.8, -0.05};
    std::mt19937 gen(9);
    const Mat tc = random(gen, n), tb = random(gen, m);
    const int32_t calls = op.calls;
    ASSERT_EQ(factor(scaling(), taudata(4, c.sparse), tc, tb, 0.1, 0.0, c.withtau), 0);
    EXPECT_NEAR(f->diagtau * f->diagtau, pivotsquared(newton(reg), n + m + 1, td_.scal), 1e-10);
    if (!c.withtau) {  // the tau right-hand side is neither read nor written
      EXPECT_EQ(tausol.x, tc);
      EXPECT_EQ(tausol.xextra, Mat(n, -5.0));
    }
    EXPECT_GT(op.calls, calls);
    EXPECT_EQ(f->ncalls[29], 1);  // "Factor Ax" once per factorization
  }
}

TEST_F(TauTest, RefinedTauSolveReachesTheUnregularizedSystem) {
  // The factor carries a small regularization that the system does not have:
  // refinement inside the factorization corrects the tau solution.
  for (bool dense : {false, true}) {
    SCOPED_TRACE(dense ? "dense part" : "no dense part");
    ASSERT_EQ(buildlp(lpproblem(dense)), 0);
    reg = 1e-4;
    std::mt19937 gen(12);
    const Mat tc = random(gen, n), tb = random(gen, m);
    ASSERT_EQ(factor(scaling(), taudata(6, true), tc, tb, 0.2, 0.3), 0);
    const double plain = error(tausol, reference(tc, tb, 0.2, 0.3, 0.0));
    EXPECT_GT(plain, 1e-7);
    f->iparam[IPFAC_IPAR_MAXREFINE] = 5;
    const int32_t before = f->ncalls[136];
    ASSERT_EQ(factor(scaling(), taudata(6, true), tc, tb, 0.2, 0.3), 0);
    EXPECT_LT(error(tausol, reference(tc, tb, 0.2, 0.3, 0.0)), 1e-4 * plain);
    EXPECT_EQ(f->ncalls[136], before + 1);
  }
}

TEST_F(TauTest, NonPositiveTauPivotFailsTheFactorization) {
  // With a large tau scale and no wtau, the sparse vector makes the pivot
  // 1 + s^2 (b^2 + G) negative: G = d e^2 (d a' M^-1 a - 1) < 0.
  ASSERT_EQ(buildlp(lpproblem(false)), 0);
  TauData td = taudata(1, true);
  std::fill(td.wtau.begin(), td.wtau.end(), 0.0);
  std::fill(td.ytau.begin(), td.ytau.end(), 0.0);
  td.spval = {3.0, 2.0};
  td.scal = 50.0;
  td.beta = 0.0;
  f->iparam[IPFAC_IPAR_PRINTLEVEL] = 2;
  std::mt19937 gen(4);
  const Mat tc = random(gen, n), tb = random(gen, m);
  ASSERT_EQ(factor(scaling(), td, tc, tb, 0.4, 0.0), 3);
  EXPECT_EQ(f->diagtau, -1.0);
  // The tau right-hand side is not overwritten by a solve that did not run.
  EXPECT_EQ(tausol.x, tc);
  EXPECT_EQ(tausol.y, tb);
  EXPECT_EQ(tausol.tau, 0.4);
  const size_t neg = log.find("Negative diagtau: ");
  ASSERT_NE(neg, std::string::npos) << log;
  // The two norm lines come again right before it.
  EXPECT_NE(log.rfind("nrmg1: ", neg), std::string::npos);
  EXPECT_NE(log.find("scaltau: 5.000000e+01 betatau: 0.000000e+00\n"), std::string::npos);
  // A solve on such a factor gives no tau component.
  double tau = 1.0;
  Mat x(n, 1.0), y(m, 1.0), dense;
  ipfac_tausolve(f, x.data(), nullptr, y.data(), dense.data(), &tauextra, &tau);
  EXPECT_EQ(tau, 0.0);
}

TEST_F(TauTest, PivotLostToRoundingIsTakenFromTheShiftedCost) {
  // With no ytau, beta and sparse vector, and wtau = K A'z, the pivot is
  // 1 - s^2 F with F = 0 (A'z lies in the range F projects out), reached as
  // the difference of two squared norms that grow as K^2: at a large tau
  // scale the rounding left over makes the pivot negative on some of these
  // columns, and the factorization fails. The caller's column of the same
  // pivot (here 0) gives it back; where the plain pivot is not lost that
  // column changes nothing.
  for (bool dense : {false, true}) {
    SCOPED_TRACE(dense ? "dense part" : "no dense part");
    ASSERT_EQ(buildlp(lpproblem(dense)), 0);
    reg = 0.0;  // the identity holds for A D A' alone
    const std::vector<double> d = scaling();
    const Mat zero(n, 0.0);
    int32_t lost = 0;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
      std::mt19937 gen(seed);
      const Mat z = random(gen, m), tc = random(gen, n), tb = random(gen, m);
      TauData td = taudata(3, false);
      std::fill(td.ytau.begin(), td.ytau.end(), 0.0);
      std::fill(td.wtau.begin(), td.wtau.end(), 0.0);
      for (int32_t j = 0; j < n; ++j)
        for (const auto &[i, v] : pr.a[j]) td.wtau[j] += 1e6 * v * z[i];
      td.beta = 0.0;
      td.scal = 1e3;
      f->wtaupivot = nullptr;
      const int32_t plain = factor(d, td, tc, tb, 0.1, 0.0, 0);
      const double tplain = f->diagtau;
      f->wtaupivot = zero.data();
      ASSERT_EQ(factor(d, td, tc, tb, 0.1, 0.0, 0), 0) << seed;
      if (plain == 3) {
        ++lost;
        EXPECT_NEAR(f->diagtau, 1.0, 1e-8) << seed;
      } else {
        EXPECT_EQ(plain, 0);
        EXPECT_EQ(f->diagtau, tplain) << seed;
      }
    }
    EXPECT_GT(lost, 0);
    f->wtaupivot = nullptr;
  }
}

TEST_F(TauTest, TrivialTauColumnsGiveUnitPivot) {
  ASSERT_EQ(buildlp(lpproblem(true)), 0);
  TauData td = taudata(1, false);
  std::fill(td.wtau.begin(), td.wtau.end(), 0.0);
  std::fill(td.ytau.begin(), td.ytau.end(), 0.0);
  td.beta = 0.0;
  td.scal = 1.0;
  ASSERT_EQ(factor(scaling(), td, Mat(n, 0.0), Mat(m, 0.0), 0.0, 0.0), 0);
  EXPECT_EQ(f->diagtau, 1.0);
  for (int32_t c = 1; c < 3; ++c)
    for (int32_t j = 0; j < n; ++j) EXPECT_EQ(f->taux[c * n + j], 0.0);  // no sparse vector
}

}  // namespace ipfactau_test
