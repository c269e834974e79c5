#include "simplex/usimplexval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lu/ludat.h"
#include "simplex/usimplexfac.h"
#include "simplextest.h"

namespace usimplexval_test {

using simplextest::Env;
using simplextest::Lp;
using simplextest::Matrix;

// max |A xx - xc|.
double primalresidual(const Lp &lp, const std::vector<double> &xc, const std::vector<double> &xx) {
  std::vector<double> r(xc.begin(), xc.end());
  for (int32_t j = 0; j < lp.n; ++j)
    for (const auto &[i, v] : lp.cols[j]) r[i] -= v * xx[j];
  double mx = 0.0;
  for (double x : r) mx = std::max(mx, std::fabs(x));
  return mx;
}

// max |B'y - (c_B - s_B)| over the basis positions.
double dualresidual(const Lp &lp, const std::vector<double> &y, bool bounddual) {
  double mx = 0.0;
  for (int32_t k = 0; k < lp.m; ++k) {
    const int32_t e = lp.basis[k];
    double r;
    if (e < lp.m) {
      r = lp.cc[e] - (bounddual ? lp.sc[e] : 0.0) + y[e];
    } else {
      const int32_t j = e - lp.m;
      r = lp.cx[j] - (bounddual ? lp.sx[j] : 0.0);
      for (const auto &[i, v] : lp.cols[j]) r -= v * y[i];
    }
    mx = std::max(mx, std::fabs(r));
  }
  return mx;
}

struct Solve {
  Env env;
  const Lp &lp;
  Matrix A, At;
  lu *o = nullptr;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  std::vector<double> work;
  // relpiv: the LU's relative pivot threshold (0: its default).
  explicit Solve(const Lp &p, double relpiv = 0.0)
      : lp(p), A(env, p.m, p.cols), work(2 * static_cast<size_t>(p.m)) {
    At = A.transpose();
    EXPECT_EQ(ludat_create(env.sys, lp.m, lp.m, &o), 0);
    if (relpiv > 0.0) ludat_settol(o, LU_TOL_RELPIV, relpiv);
    EXPECT_EQ(usimplex_factor(env.sys, lp.m, lp.n, A, lp.basis.data(), o, 0, nullptr, 0, nullptr), 0);
  }
  ~Solve() { ludat_free(&o); }
  void xb(double tol, std::vector<double> &xc, std::vector<double> &xx, std::vector<double> &xb,
          double *res, double *corr, const spmat *at) {
    usimplex_computexb(env.sys, &param, 1, &info, lp.m, lp.n, tol, A, at, xc.data(), xx.data(),
                       lp.basis.data(), xb.data(), o, res, corr,
                       static_cast<int64_t>(work.size()), work.data());
  }
  void y(double tol, std::vector<double> &y, bool bounddual, double *res, double *corr) {
    usimplex_computey(env.sys, &param, 2, &info, lp.m, lp.n, tol, lp.cc.data(), lp.cx.data(), A,
                      nullptr, y.data(), bounddual ? lp.sc.data() : nullptr,
                      bounddual ? lp.sx.data() : nullptr, lp.basis.data(), o, res, corr,
                      static_cast<int64_t>(work.size()), work.data());
  }
};

// Random sparse LPs with nonsingular mixed bases (and one of logicals only):
// from zero basic values and zero duals one pass gives the solution to
// rounding; a second pass with a tolerance above the residual changes nothing.
TEST(SimplexValues, ResidualCorrectionOnRandomBases) {
  struct Case {
    int32_t m, n, per, structurals;
    uint32_t seed;
  };
  for (const Case c : {Case{5, 12, 2, 3, 1}, Case{40, 100, 4, 30, 2}, Case{120, 300, 5, 120, 3},
                       Case{300, 900, 5, 250, 4}, Case{50, 80, 3, 0, 5}}) {
    SCOPED_TRACE(testing::Message() << c.m << " x " << c.n << " seed " << c.seed);
    const Lp lp = simplextest::randomlp(c.m, c.n, c.per, c.structurals, c.seed);
    // A pivot threshold that keeps the growth in the factor small: the
    // bound below is the solve's, not the pivot rule's.
    Solve s(lp, 0.1);
    // The data: A, the given values and costs, and the values computed.
    auto tolerance = [&](const std::vector<double> &v) {
      double mx = lp.maxdata;
      for (double x : v) mx = std::max(mx, std::fabs(x));
      return 1e-12 * (1.0 + mx);
    };
    std::vector<double> xc = lp.xc, xx = lp.xx, xb(lp.m, 0.0);
    for (bool rowwise : {false, true}) {
      SCOPED_TRACE(rowwise ? "with At" : "without At");
      xc = lp.xc, xx = lp.xx;
      std::fill(xb.begin(), xb.end(), 0.0);
      double res = -1, corr = -1;
      s.xb(0.0, xc, xx, xb, &res, &corr, rowwise ? s.At.a : nullptr);
      EXPECT_GT(res, 0.0);
      EXPECT_GT(corr, 0.0);
      const double tol = tolerance(xb);
      EXPECT_LE(primalresidual(lp, xc, xx), tol);
      for (int32_t k = 0; k < lp.m; ++k) {  // xb and the per-variable values agree
        const int32_t e = lp.basis[k];
        ASSERT_EQ(xb[k], e < lp.m ? xc[e] : xx[e - lp.m]);
      }
      // A tolerance above the residual: no solve, nothing changes.
      const std::vector<double> xc1 = xc, xx1 = xx, xb1 = xb;
      s.xb(2.0 * tol, xc, xx, xb, &res, &corr, rowwise ? s.At.a : nullptr);
      EXPECT_LE(res, tol);
      EXPECT_EQ(corr, 0.0);
      EXPECT_EQ(xc, xc1);
      EXPECT_EQ(xx, xx1);
      EXPECT_EQ(xb, xb1);
    }
    for (bool bounddual : {false, true}) {
      SCOPED_TRACE(bounddual ? "with bound duals" : "plain");
      std::vector<double> y(lp.m, 0.0);
      double res = -1, corr = -1;
      s.y(0.0, y, bounddual, &res, &corr);
      EXPECT_GT(corr, 0.0);
      const double tol = tolerance(y);
      EXPECT_LE(dualresidual(lp, y, bounddual), tol);
      const std::vector<double> y1 = y;
      s.y(2.0 * tol, y, bounddual, &res, &corr);
      EXPECT_EQ(corr, 0.0);
      EXPECT_EQ(y, y1);
      // Reduced costs by rows and by columns, against their definition.
      std::vector<double> dc(lp.m), dx(lp.n), dxr(lp.n), dcr(lp.m);
      usimplex_reducedcosts(s.env.sys, &s.param, lp.m, lp.n, lp.cc.data(), lp.cx.data(), s.A,
                            nullptr, y.data(), dc.data(), dx.data());
      usimplex_reducedcosts(s.env.sys, &s.param, lp.m, lp.n, lp.cc.data(), lp.cx.data(), s.A,
                            s.At, y.data(), dcr.data(), dxr.data());
      EXPECT_EQ(dc, dcr);
      for (int32_t j = 0; j < lp.n; ++j) {
        double want = lp.cx[j];
        for (const auto &[i, v] : lp.cols[j]) want -= v * y[i];
        ASSERT_NEAR(dx[j], want, 1e-13 * (1.0 + std::fabs(want)));
        ASSERT_NEAR(dxr[j], dx[j], 1e-12 * (1.0 + std::fabs(want)));
      }
      for (int32_t i = 0; i < lp.m; ++i) ASSERT_EQ(dc[i], lp.cc[i] + y[i]);
      // A basic variable's reduced cost is its bound dual.
      for (int32_t k = 0; k < lp.m; ++k) {
        const int32_t e = lp.basis[k];
        const double d = e < lp.m ? dc[e] : dx[e - lp.m];
        const double s0 = bounddual ? (e < lp.m ? lp.sc[e] : lp.sx[e - lp.m]) : 0.0;
        ASSERT_NEAR(d, s0, tol);
      }
    }
    // Under a looser pivot threshold one more pass refines the values to
    // the same bound.
    Solve loose(lp);
    std::fill(xb.begin(), xb.end(), 0.0);
    std::vector<double> y(lp.m, 0.0);
    for (int32_t pass = 0; pass < 2; ++pass) {
      loose.xb(0.0, xc, xx, xb, nullptr, nullptr, nullptr);
      loose.y(0.0, y, true, nullptr, nullptr);
    }
    EXPECT_LE(primalresidual(lp, xc, xx), tolerance(xb));
    EXPECT_LE(dualresidual(lp, y, true), tolerance(y));
  }
}

// B = -I: the correction of a logical is minus its residual, so xb becomes
// A xx at once; timing goes to the slot of the kind.
TEST(SimplexValues, LogicalBasis) {
  Lp lp = simplextest::randomlp(6, 4, 2, 0, 9);
  Solve s(lp);
  s.param.timinglevel = 1;
  std::vector<double> xc = lp.xc, xx = lp.xx, xb(6, 0.0);
  double res = 0, corr = 0;
  s.xb(0.0, xc, xx, xb, &res, &corr, nullptr);
  for (int32_t k = 0; k < 6; ++k) {
    const int32_t i = lp.basis[k];
    double ax = 0.0;
    for (int32_t j = 0; j < lp.n; ++j)
      for (const auto &[r, v] : lp.cols[j])
        if (r == i) ax += v * xx[j];
    EXPECT_DOUBLE_EQ(xb[k], ax);
  }
  EXPECT_GE(s.info.kindtimer[1][SIMPLEX_TIMER_XB], 0.0);
  std::vector<double> small(3);
  EXPECT_DEATH(usimplex_computexb(s.env.sys, &s.param, 1, &s.info, 6, 4, 0.0, s.A, nullptr,
                                  xc.data(), xx.data(), lp.basis.data(), xb.data(), s.o, nullptr,
                                  nullptr, 3, small.data()),
               "Space. demand: 12 supply: 3");
}

}  // namespace usimplexval_test
