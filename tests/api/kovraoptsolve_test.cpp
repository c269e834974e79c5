// Real solves through the C interface: quadratic-cone, exponential, power
// and semidefinite problems, posed as old-style cones, affine conic
// constraints and bar variables, minimizing and maximizing, as posed and
// through the dual, against optima derived by hand; an infeasible problem's
// certificate; the user's stop.
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "conictask.h"

namespace kovraoptsolve_test {

const double kR2 = std::sqrt(2.0);

class Solve : public conictask::TaskFixture {
 protected:
  void SetUp() override {
    conictask::TaskFixture::SetUp();
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_CONIC), KVR_RES_OK);
  }
  double dinf(KVRdinfitem_enum k) {
    double v = 0;
    EXPECT_EQ(KVR_getdouinf(task, k, &v), KVR_RES_OK);
    return v;
  }
  int32_t iinf(KVRiinfitem_enum k) {
    int32_t v = 0;
    EXPECT_EQ(KVR_getintinf(task, k, &v), KVR_RES_OK);
    return v;
  }
  // Optimizes, expecting an optimal interior solution with both objectives
  // within rel (relative) of want and every violation of the solution's own
  // evaluation at most viol.
  void optimal(double want, double viol = 1e-7, double rel = 1e-7) {
    KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
    ASSERT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
    EXPECT_EQ(trm, KVR_RES_OK);
    int32_t p = -1, s = -1;
    ASSERT_EQ(KVR_getprosta(task, KVR_SOL_ITR, &p), KVR_RES_OK);
    ASSERT_EQ(KVR_getsolsta(task, KVR_SOL_ITR, &s), KVR_RES_OK);
    EXPECT_EQ(p, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(s, KVR_SOL_STA_OPTIMAL);
    double pobj = 0, dobj = 0;
    ASSERT_EQ(KVR_getprimalobj(task, KVR_SOL_ITR, &pobj), KVR_RES_OK);
    ASSERT_EQ(KVR_getdualobj(task, KVR_SOL_ITR, &dobj), KVR_RES_OK);
    const double tol = rel * std::max(1.0, std::fabs(want));
    EXPECT_NEAR(pobj, want, tol);
    EXPECT_NEAR(dobj, want, tol);
    ASSERT_EQ(KVR_updatesolutioninfo(task, KVR_SOL_ITR), KVR_RES_OK);
    for (auto k : {KVR_DINF_SOL_ITR_PVIOLCON, KVR_DINF_SOL_ITR_PVIOLVAR,
                   KVR_DINF_SOL_ITR_PVIOLCONES, KVR_DINF_SOL_ITR_PVIOLACC,
                   KVR_DINF_SOL_ITR_PVIOLBARVAR, KVR_DINF_SOL_ITR_DVIOLCON,
                   KVR_DINF_SOL_ITR_DVIOLVAR, KVR_DINF_SOL_ITR_DVIOLCONES,
                   KVR_DINF_SOL_ITR_DVIOLACC, KVR_DINF_SOL_ITR_DVIOLBARVAR})
      EXPECT_LE(dinf(k), viol) << k;
  }
  // minimize t subject to x + y = 2, (t, x, y) in the quadratic cone: sqrt 2.
  void socp() {
    ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
    for (int32_t j = 0; j < 3; ++j) KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30);
    KVR_putaij(task, 0, 1, 1.0);
    KVR_putaij(task, 0, 2, 1.0);
    KVR_putconbound(task, 0, KVR_BK_FX, 2, 2);
    const int32_t mem[] = {0, 1, 2};
    ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 3, mem), KVR_RES_OK);
  }
};

// The old-style cone, minimizing t and maximizing -t, as posed and through
// the dual: the same optimum, and the dual form says it solved the dual.
TEST_F(Solve, QuadraticConeBothSensesAndForms) {
  socp();
  for (int32_t form : {KVR_SOLVE_PRIMAL, KVR_SOLVE_DUAL}) {
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, form), KVR_RES_OK);
    for (int32_t sense : {KVR_OBJECTIVE_SENSE_MINIMIZE, KVR_OBJECTIVE_SENSE_MAXIMIZE}) {
      SCOPED_TRACE(testing::Message() << "form " << form << " sense " << sense);
      const double s = sense == KVR_OBJECTIVE_SENSE_MINIMIZE ? 1.0 : -1.0;
      ASSERT_EQ(KVR_putobjsense(task, sense), KVR_RES_OK);
      ASSERT_EQ(KVR_putcj(task, 0, s), KVR_RES_OK);
      optimal(s * kR2);
      EXPECT_EQ(iinf(KVR_IINF_INTPNT_SOLVE_DUAL), form == KVR_SOLVE_DUAL ? 1 : 0);
      std::vector<double> xx(3);
      ASSERT_EQ(KVR_getxx(task, KVR_SOL_ITR, xx.data()), KVR_RES_OK);
      EXPECT_NEAR(xx[1], 1.0, 1e-6);
      EXPECT_NEAR(xx[2], 1.0, 1e-6);
    }
  }
}

// Exponential, power and semidefinite affine conic constraints in one task:
//   x0 >= x1 exp(x2 / x1) with x1 = x2 = 1: x0 = e at the least;
//   x3^(1/4) x4^(3/4) >= |x5| with x3 = 16, x4 = 1: x5 = 2 at the most;
//   svec of [[x6, x7/sqrt 2], [x7/sqrt 2, x8]] semidefinite with x6 = 1,
//   x8 = 4: x7 = 2 sqrt 2 at the most.
// Minimizing x0 - x5 - x7 gives e - 2 - 2 sqrt 2; maximizing the negated
// objective its negation.
TEST_F(Solve, ExponentialPowerAndSemidefiniteAccs) {
  ASSERT_EQ(KVR_appendvars(task, 9), KVR_RES_OK);
  for (int32_t j = 0; j < 9; ++j) KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30);
  const int32_t fixedvar[] = {1, 2, 3, 4, 6, 8};
  const double fixedval[] = {1, 1, 16, 1, 1, 4};
  ASSERT_EQ(KVR_appendcons(task, 6), KVR_RES_OK);
  for (int32_t i = 0; i < 6; ++i) {
    KVR_putaij(task, i, fixedvar[i], 1.0);
    KVR_putconbound(task, i, KVR_BK_FX, fixedval[i], fixedval[i]);
  }
  int64_t dexp = 0, dpow = 0, dpsd = 0;
  const double alpha[] = {1, 3};
  ASSERT_EQ(KVR_appendprimalexpconedomain(task, &dexp), KVR_RES_OK);
  ASSERT_EQ(KVR_appendprimalpowerconedomain(task, 3, 2, alpha, &dpow), KVR_RES_OK);
  ASSERT_EQ(KVR_appendsvecpsdconedomain(task, 3, &dpsd), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(task, 9), KVR_RES_OK);
  for (int32_t j = 0; j < 9; ++j) ASSERT_EQ(KVR_putafefentry(task, j, j, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_appendaccseq(task, dexp, 3, 0, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_appendaccseq(task, dpow, 3, 3, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_appendaccseq(task, dpsd, 3, 6, nullptr), KVR_RES_OK);
  const double want = std::exp(1.0) - 2.0 - 2.0 * kR2;
  for (int32_t sense : {KVR_OBJECTIVE_SENSE_MINIMIZE, KVR_OBJECTIVE_SENSE_MAXIMIZE}) {
    SCOPED_TRACE(sense);
    const double s = sense == KVR_OBJECTIVE_SENSE_MINIMIZE ? 1.0 : -1.0;
    ASSERT_EQ(KVR_putobjsense(task, sense), KVR_RES_OK);
    KVR_putcj(task, 0, s);
    KVR_putcj(task, 5, -s);
    KVR_putcj(task, 7, -s);
    optimal(s * want);
    std::vector<double> xx(9);
    ASSERT_EQ(KVR_getxx(task, KVR_SOL_ITR, xx.data()), KVR_RES_OK);
    EXPECT_NEAR(xx[0], std::exp(1.0), 1e-6);
    EXPECT_NEAR(xx[5], 2.0, 1e-6);
    EXPECT_NEAR(xx[7], 2.0 * kR2, 1e-6);
  }
}

// Log-sum-exp over free variables: minimize log(e^x1 + e^(x2 + 1) +
// e^(2 - x1 - x2)) as min t with (u_i, 1, a_i'x + b_i - t) in exponential
// cones and u1 + u2 + u3 <= 1: the terms balance at x = (1, 0), 1 + log 3.
TEST_F(Solve, LogSumExp) {
  // Variables x1, x2, t, u1, u2, u3.
  ASSERT_EQ(KVR_appendvars(task, 6), KVR_RES_OK);
  for (int32_t j = 0; j < 6; ++j) KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30);
  ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
  for (int32_t j = 3; j < 6; ++j) KVR_putaij(task, 0, j, 1.0);
  KVR_putconbound(task, 0, KVR_BK_UP, -1e30, 1.0);
  ASSERT_EQ(KVR_appendafes(task, 9), KVR_RES_OK);
  const double a[3][2] = {{1, 0}, {0, 1}, {-1, -1}}, b[3] = {0, 1, 2};
  int64_t dexp = 0;
  ASSERT_EQ(KVR_appendprimalexpconedomain(task, &dexp), KVR_RES_OK);
  for (int32_t i = 0; i < 3; ++i) {
    KVR_putafefentry(task, 3 * i, 3 + i, 1.0);
    KVR_putafeg(task, 3 * i + 1, 1.0);
    for (int32_t j = 0; j < 2; ++j) KVR_putafefentry(task, 3 * i + 2, j, a[i][j]);
    KVR_putafefentry(task, 3 * i + 2, 2, -1.0);
    KVR_putafeg(task, 3 * i + 2, b[i]);
    ASSERT_EQ(KVR_appendaccseq(task, dexp, 3, 3 * i, nullptr), KVR_RES_OK);
  }
  KVR_putcj(task, 2, 1.0);
  optimal(1.0 + std::log(3.0));
  // The objective is flat at the minimum: x is known to the square root of
  // the objective's accuracy.
  std::vector<double> xx(6);
  ASSERT_EQ(KVR_getxx(task, KVR_SOL_ITR, xx.data()), KVR_RES_OK);
  EXPECT_NEAR(xx[0], 1.0, 1e-3);
  EXPECT_NEAR(xx[1], 0.0, 1e-3);
}

// The minimum of a smooth convex function of n variables by Newton's method
// with a backtracking line search; f(x, g, h) returns the value and, when g
// and h are given, fills the gradient and the Hessian (n x n).
using Smooth = std::function<double(const std::vector<double> &, std::vector<double> *,
                                    std::vector<double> *)>;
std::vector<double> newtonmin(int32_t n, const Smooth &f) {
  std::vector<double> x(n, 0.0), g(n), h(n * n), d(n), y(n);
  for (int it = 0; it < 60; ++it) {
    const double fx = f(x, &g, &h);
    // h d = -g by elimination (h is positive definite).
    for (int32_t j = 0; j < n; ++j) d[j] = -g[j];
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = c + 1; r < n; ++r) {
        const double q = h[r * n + c] / h[c * n + c];
        for (int32_t k = c; k < n; ++k) h[r * n + k] -= q * h[c * n + k];
        d[r] -= q * d[c];
      }
    for (int32_t c = n - 1; c >= 0; --c) {
      for (int32_t k = c + 1; k < n; ++k) d[c] -= h[c * n + k] * d[k];
      d[c] /= h[c * n + c];
    }
    for (double t = 1.0; t >= 1e-12; t /= 2.0) {
      for (int32_t j = 0; j < n; ++j) y[j] = x[j] + t * d[j];
      if (f(y, nullptr, nullptr) <= fx) break;
    }
    x = y;
  }
  return x;
}

// Fixed pseudo-random numbers in [-1, 1).
std::vector<double> uniform(size_t n, uint32_t seed) {
  std::vector<double> v(n);
  for (double &e : v) {
    seed = seed * 1664525u + 1013904223u;
    e = static_cast<double>(seed >> 8) / 16777216.0 * 2.0 - 1.0;
  }
  return v;
}

// A larger log-sum-exp, log sum_i exp(a_i'x + b_i) over 40 terms in 6
// variables with fixed pseudo-random data, against the minimum that Newton's
// method finds on the smooth function.
TEST_F(Solve, LogSumExpAgainstNewton) {
  const int32_t m = 40, n = 6;
  const std::vector<double> a = uniform(m * n, 12345), b = uniform(m, 777);
  const Smooth value = [&](const std::vector<double> &z, std::vector<double> *g,
                           std::vector<double> *h) {
    std::vector<double> e(m);
    double top = -1e300, sum = 0.0;
    for (int32_t i = 0; i < m; ++i) {
      e[i] = b[i];
      for (int32_t j = 0; j < n; ++j) e[i] += a[i * n + j] * z[j];
      top = std::max(top, e[i]);
    }
    for (int32_t i = 0; i < m; ++i) sum += std::exp(e[i] - top);
    if (g) {
      std::fill(g->begin(), g->end(), 0.0);
      std::fill(h->begin(), h->end(), 0.0);
      for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j) (*g)[j] += std::exp(e[i] - top) / sum * a[i * n + j];
      for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j)
          for (int32_t k = 0; k < n; ++k)
            (*h)[j * n + k] += std::exp(e[i] - top) / sum * (a[i * n + j] - (*g)[j]) *
                               (a[i * n + k] - (*g)[k]);
    }
    return top + std::log(sum);
  };
  const std::vector<double> x = newtonmin(n, value);
  const double want = value(x, nullptr, nullptr);
  // Variables x, t, u_1..u_m.
  ASSERT_EQ(KVR_appendvars(task, n + 1 + m), KVR_RES_OK);
  for (int32_t j = 0; j < n + 1 + m; ++j) KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30);
  ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
  for (int32_t i = 0; i < m; ++i) KVR_putaij(task, 0, n + 1 + i, 1.0);
  KVR_putconbound(task, 0, KVR_BK_UP, -1e30, 1.0);
  ASSERT_EQ(KVR_appendafes(task, 3 * m), KVR_RES_OK);
  int64_t dexp = 0;
  ASSERT_EQ(KVR_appendprimalexpconedomain(task, &dexp), KVR_RES_OK);
  for (int32_t i = 0; i < m; ++i) {
    KVR_putafefentry(task, 3 * i, n + 1 + i, 1.0);
    KVR_putafeg(task, 3 * i + 1, 1.0);
    for (int32_t j = 0; j < n; ++j) KVR_putafefentry(task, 3 * i + 2, j, a[i * n + j]);
    KVR_putafefentry(task, 3 * i + 2, n, -1.0);
    KVR_putafeg(task, 3 * i + 2, b[i]);
    ASSERT_EQ(KVR_appendaccseq(task, dexp, 3, 3 * i, nullptr), KVR_RES_OK);
  }
  KVR_putcj(task, n, 1.0);
  // The termination tolerances are relative to the scaled problem: forty
  // cones leave violations and objectives a little above 1e-7.
  optimal(want, 1e-6, 1e-6);
}

// A larger p-norm fit, min |A x - b|_3 over 30 rows in 5 variables with
// fixed pseudo-random data, as min t with (r_i, t, A_i x - b_i) in power
// cones of weights (1, 2) and sum r_i = t, against Newton's method on
// sum |A_i x - b_i|^3.
TEST_F(Solve, PNormFitAgainstNewton) {
  const int32_t m = 30, n = 5;
  const std::vector<double> a = uniform(m * n, 4242), b = uniform(m, 99);
  const Smooth cube = [&](const std::vector<double> &z, std::vector<double> *g,
                          std::vector<double> *h) {
    double f = 0.0;
    if (g) std::fill(g->begin(), g->end(), 0.0), std::fill(h->begin(), h->end(), 0.0);
    for (int32_t i = 0; i < m; ++i) {
      double r = -b[i];
      for (int32_t j = 0; j < n; ++j) r += a[i * n + j] * z[j];
      f += std::fabs(r) * r * r;
      if (!g) continue;
      for (int32_t j = 0; j < n; ++j) {
        (*g)[j] += 3.0 * std::fabs(r) * r * a[i * n + j];
        for (int32_t k = 0; k < n; ++k) (*h)[j * n + k] += 6.0 * std::fabs(r) * a[i * n + j] * a[i * n + k];
      }
    }
    return f;
  };
  const double want = std::cbrt(cube(newtonmin(n, cube), nullptr, nullptr));
  // Variables x, t, r_1..r_m.
  ASSERT_EQ(KVR_appendvars(task, n + 1 + m), KVR_RES_OK);
  for (int32_t j = 0; j < n + 1 + m; ++j) KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30);
  ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
  for (int32_t i = 0; i < m; ++i) KVR_putaij(task, 0, n + 1 + i, 1.0);
  KVR_putaij(task, 0, n, -1.0);
  KVR_putconbound(task, 0, KVR_BK_FX, 0.0, 0.0);
  ASSERT_EQ(KVR_appendafes(task, 3 * m), KVR_RES_OK);
  const double alpha[] = {1.0, 2.0};
  int64_t dpow = 0;
  ASSERT_EQ(KVR_appendprimalpowerconedomain(task, 3, 2, alpha, &dpow), KVR_RES_OK);
  for (int32_t i = 0; i < m; ++i) {
    KVR_putafefentry(task, 3 * i, n + 1 + i, 1.0);
    KVR_putafefentry(task, 3 * i + 1, n, 1.0);
    for (int32_t j = 0; j < n; ++j) KVR_putafefentry(task, 3 * i + 2, j, a[i * n + j]);
    KVR_putafeg(task, 3 * i + 2, -b[i]);
    ASSERT_EQ(KVR_appendaccseq(task, dpow, 3, 3 * i, nullptr), KVR_RES_OK);
  }
  KVR_putcj(task, n, 1.0);
  optimal(want, 1e-6, 1e-6);
}

// p-norms over free variables: min |z|_p subject to z1 + 2 z2 + 3 z3 = 1 as
// min t with (r_i, t, z_i) in power cones of weights (1, p - 1) and
// r1 + r2 + r3 = t; by Hoelder the optimum is 1/|(1, 2, 3)|_q, 1/p + 1/q = 1.
TEST_F(Solve, PNorms) {
  // Variables z1..z3, t, r1..r3.
  ASSERT_EQ(KVR_appendvars(task, 7), KVR_RES_OK);
  for (int32_t j = 0; j < 7; ++j) KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30);
  ASSERT_EQ(KVR_appendcons(task, 2), KVR_RES_OK);
  for (int32_t i = 0; i < 3; ++i) {
    KVR_putaij(task, 0, i, 1.0 + i);
    KVR_putaij(task, 1, 4 + i, 1.0);
  }
  KVR_putaij(task, 1, 3, -1.0);
  KVR_putconbound(task, 0, KVR_BK_FX, 1.0, 1.0);
  KVR_putconbound(task, 1, KVR_BK_FX, 0.0, 0.0);
  ASSERT_EQ(KVR_appendafes(task, 9), KVR_RES_OK);
  for (int32_t i = 0; i < 3; ++i) {
    KVR_putafefentry(task, 3 * i, 4 + i, 1.0);
    KVR_putafefentry(task, 3 * i + 1, 3, 1.0);
    KVR_putafefentry(task, 3 * i + 2, i, 1.0);
  }
  KVR_putcj(task, 3, 1.0);
  for (double p : {1.5, 3.0, 6.0}) {
    SCOPED_TRACE(p);
    const double alpha[] = {1.0, p - 1.0};
    int64_t dpow = 0;
    ASSERT_EQ(KVR_appendprimalpowerconedomain(task, 3, 2, alpha, &dpow), KVR_RES_OK);
    for (int32_t i = 0; i < 3; ++i) {
      const int64_t afe[] = {3 * i, 3 * i + 1, 3 * i + 2};
      if (p == 1.5)
        ASSERT_EQ(KVR_appendacc(task, dpow, 3, afe, nullptr), KVR_RES_OK);
      else
        ASSERT_EQ(KVR_putacc(task, i, dpow, 3, afe, nullptr), KVR_RES_OK);
    }
    const double q = p / (p - 1.0);
    optimal(1.0 / std::pow(1.0 + std::pow(2.0, q) + std::pow(3.0, q), 1.0 / q));
  }
}

// Entropy over old-style exponential cones whose members carry bounds: the
// lead members fixed at 1, x1 <= 0.2 and x2 in [0.3, 0.5]; maximize
// sum t_i with (1, x_i, t_i) in the cones (t_i <= -x_i log x_i) and
// x1 + x2 + x3 = 1: x = (0.2, 0.4, 0.4).
TEST_F(Solve, EntropyWithBoundedConeMembers) {
  ASSERT_EQ(KVR_appendvars(task, 9), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
  for (int32_t i = 0; i < 3; ++i) {
    KVR_putvarbound(task, 3 * i, KVR_BK_FX, 1.0, 1.0);
    KVR_putvarbound(task, 3 * i + 1, KVR_BK_FR, -1e30, 1e30);
    KVR_putvarbound(task, 3 * i + 2, KVR_BK_FR, -1e30, 1e30);
    KVR_putaij(task, 0, 3 * i + 1, 1.0);
    KVR_putcj(task, 3 * i + 2, 1.0);
    const int32_t mem[] = {3 * i, 3 * i + 1, 3 * i + 2};
    ASSERT_EQ(KVR_appendcone(task, KVR_CT_PEXP, 0.0, 3, mem), KVR_RES_OK);
  }
  KVR_putvarbound(task, 1, KVR_BK_UP, -1e30, 0.2);
  KVR_putvarbound(task, 4, KVR_BK_RA, 0.3, 0.5);
  KVR_putconbound(task, 0, KVR_BK_FX, 1.0, 1.0);
  ASSERT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
  optimal(-0.2 * std::log(0.2) - 0.8 * std::log(0.4));
  std::vector<double> xx(9);
  ASSERT_EQ(KVR_getxx(task, KVR_SOL_ITR, xx.data()), KVR_RES_OK);
  // At the bound x1 is exact; the free entries only to the square root of
  // the objective's accuracy.
  EXPECT_NEAR(xx[1], 0.2, 1e-7);
  EXPECT_NEAR(xx[4], 0.4, 1e-4);
}

// A bar variable of order 2 with trace 1: <C, X> ranges over the eigenvalues
// of C = [[2, 1], [1, 2]], 1 at the least and 3 at the most.
TEST_F(Solve, BarVariableEigenvalueBounds) {
  const int32_t dim = 2;
  ASSERT_EQ(KVR_appendbarvars(task, 1, &dim), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
  const int32_t ci[] = {0, 1, 1}, cj[] = {0, 0, 1}, ii[] = {0, 1}, ij[] = {0, 1};
  const double cv[] = {2, 1, 2}, iv[] = {1, 1};
  int64_t cmat = 0, eye = 0;
  ASSERT_EQ(KVR_appendsparsesymmat(task, 2, 3, ci, cj, cv, &cmat), KVR_RES_OK);
  ASSERT_EQ(KVR_appendsparsesymmat(task, 2, 2, ii, ij, iv, &eye), KVR_RES_OK);
  const double one = 1.0;
  ASSERT_EQ(KVR_putbarcj(task, 0, 1, &cmat, &one), KVR_RES_OK);
  ASSERT_EQ(KVR_putbaraij(task, 0, 0, 1, &eye, &one), KVR_RES_OK);
  ASSERT_EQ(KVR_putconbound(task, 0, KVR_BK_FX, 1, 1), KVR_RES_OK);
  for (int32_t sense : {KVR_OBJECTIVE_SENSE_MINIMIZE, KVR_OBJECTIVE_SENSE_MAXIMIZE}) {
    SCOPED_TRACE(sense);
    ASSERT_EQ(KVR_putobjsense(task, sense), KVR_RES_OK);
    optimal(sense == KVR_OBJECTIVE_SENSE_MINIMIZE ? 1.0 : 3.0);
    // X = v v' for the eigenvector v: (1, -1)/sqrt 2 or (1, 1)/sqrt 2.
    std::vector<double> barx(3);
    ASSERT_EQ(KVR_getbarxj(task, KVR_SOL_ITR, 0, barx.data()), KVR_RES_OK);
    EXPECT_NEAR(barx[0], 0.5, 1e-6);
    EXPECT_NEAR(barx[1], sense == KVR_OBJECTIVE_SENSE_MINIMIZE ? -0.5 : 0.5, 1e-6);
    EXPECT_NEAR(barx[2], 0.5, 1e-6);
  }
}

// With t <= 1 the cone problem has no solution (t >= sqrt 2 is needed). The
// certificate y, s must satisfy A'y + slx - sux + snx = 0 with snx in the
// cone and a positive value of its dual objective.
TEST_F(Solve, InfeasibleConeProblemGivesACertificate) {
  socp();
  KVR_putcj(task, 0, 1.0);
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_UP, -1e30, 1.0), KVR_RES_OK);
  KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
  ASSERT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
  EXPECT_EQ(trm, KVR_RES_OK);
  int32_t p = -1, s = -1;
  std::vector<int32_t> skc(1), skx(3), skn(3);
  std::vector<double> xc(1), xx(3), y(1), slc(1), suc(1), slx(3), sux(3), snx(3);
  ASSERT_EQ(KVR_getsolution(task, KVR_SOL_ITR, &p, &s, skc.data(), skx.data(), skn.data(),
                            xc.data(), xx.data(), y.data(), slc.data(), suc.data(), slx.data(),
                            sux.data(), snx.data()),
            KVR_RES_OK);
  EXPECT_EQ(p, KVR_PRO_STA_PRIM_INFEAS);
  ASSERT_EQ(s, KVR_SOL_STA_PRIM_INFEAS_CER);
  const double value = 2.0 * (slc[0] - suc[0]) - 1.0 * sux[0];
  ASSERT_GT(value, 0.0);
  // Residuals and cone membership relative to the certificate's value.
  const double res[3] = {slx[0] - sux[0] + snx[0], y[0] + slx[1] - sux[1] + snx[1],
                         y[0] + slx[2] - sux[2] + snx[2]};
  for (double r : res) EXPECT_LE(std::fabs(r), 1e-7 * value);
  EXPECT_NEAR(y[0], slc[0] - suc[0], 1e-9 * value);
  EXPECT_GE(snx[0] - std::hypot(snx[1], snx[2]), -1e-7 * value);
  for (double v : {slc[0], suc[0], slx[0], sux[0]}) EXPECT_GE(v, -1e-9 * value);
}

// The semidefinite and exponential task at one and at four threads: the same
// solution to rounding, and the same bits from run to run at four.
TEST_F(Solve, ThreadCountsAgree) {
  ASSERT_EQ(KVR_appendvars(task, 6), KVR_RES_OK);
  for (int32_t j = 0; j < 6; ++j) KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30);
  const int32_t fixedvar[] = {1, 2, 3, 5};
  const double fixedval[] = {1, 1, 1, 4};
  ASSERT_EQ(KVR_appendcons(task, 4), KVR_RES_OK);
  for (int32_t i = 0; i < 4; ++i) {
    KVR_putaij(task, i, fixedvar[i], 1.0);
    KVR_putconbound(task, i, KVR_BK_FX, fixedval[i], fixedval[i]);
  }
  int64_t dexp = 0, dpsd = 0;
  ASSERT_EQ(KVR_appendprimalexpconedomain(task, &dexp), KVR_RES_OK);
  ASSERT_EQ(KVR_appendsvecpsdconedomain(task, 3, &dpsd), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(task, 6), KVR_RES_OK);
  for (int32_t j = 0; j < 6; ++j) ASSERT_EQ(KVR_putafefentry(task, j, j, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_appendaccseq(task, dexp, 3, 0, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_appendaccseq(task, dpsd, 3, 3, nullptr), KVR_RES_OK);
  KVR_putcj(task, 0, 1.0);
  KVR_putcj(task, 4, -1.0);
  auto run = [&](int32_t threads) {
    EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_NUM_THREADS, threads), KVR_RES_OK);
    KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
    EXPECT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
    EXPECT_EQ(trm, KVR_RES_OK);
    std::vector<double> xx(6);
    EXPECT_EQ(KVR_getxx(task, KVR_SOL_ITR, xx.data()), KVR_RES_OK);
    return xx;
  };
  const std::vector<double> one = run(1), four = run(4), again = run(4);
  EXPECT_NEAR(one[0], std::exp(1.0), 1e-6);
  EXPECT_NEAR(one[4], 2.0 * kR2, 1e-6);
  for (size_t j = 0; j < one.size(); ++j) EXPECT_NEAR(four[j], one[j], 1e-12) << j;
  EXPECT_EQ(again, four);
}

// A progress callback that answers nonzero stops the run.
TEST_F(Solve, UserCallbackStopsTheRun) {
  socp();
  KVR_putcj(task, 0, 1.0);
  // Presolve would settle this task without the interior point.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PRESOLVE_USE, KVR_PRESOLVE_MODE_OFF), KVR_RES_OK);
  struct Stop {
    int32_t calls = 0;
    static int32_t KVR_CALL fn(kvrtask_t, void *h, int32_t code, const double *, const int32_t *,
                               const int64_t *) {
      auto *self = static_cast<Stop *>(h);
      ++self->calls;
      return code == KVR_CALLBACK_CONIC ? 1 : 0;
    }
  } stop;
  ASSERT_EQ(KVR_putcallbackfunc(task, Stop::fn, &stop), KVR_RES_OK);
  KVRrescode_enum trm = KVR_RES_OK;
  ASSERT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
  EXPECT_EQ(trm, KVR_RES_TRM_USER_CALLBACK);
  EXPECT_EQ(iinf(KVR_IINF_OPTIMIZE_RESPONSE), KVR_RES_TRM_USER_CALLBACK);
  EXPECT_GT(stop.calls, 0);
}

}  // namespace kovraoptsolve_test
