/*
 * Checks the scaling kernels for quadratic, rotated, exponential and power cones against plain
 * dense formulas, tabulated values or identities that the results must satisfy. The tests on whole
 * cone vectors share a fixture that lays out thirteen cones of mixed types and fills a random
 * scaling point and a vector to scale. The tests on single three-dimensional cones draw interior
 * primal and dual points, build a factor pair from them and check its defining equations. Failing
 * input is covered too: status codes come back with the outputs unwritten, and inconsistent cone
 * counts end the process.
 */
#include "homo/intpntco.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "homotest.h"

namespace intpntco_test {

using homotest::Env;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Cones: first-group quadratic 2,2,3,7; second-group quadratic 3,7;
// first-group rotated 2,3,7; second-group rotated 3,5; one exponential and
// one power cone; five linear positions before them.
class Cones : public Env {
 protected:
  void SetUp() override {
    Env::SetUp();
    const std::vector<int> dims = {2, 2, 3, 7, 3, 7, 2, 3, 7, 3, 5, 3, 3};
    // The first cone begins at position 5, while z, wbar and the dense results begin at the first
    // cone. Hence the offset starts[k] - starts[0]: cone 2 starts at 5 + 2 + 2 = 9, which is index
    // 4 in z.
    starts.push_back(5);
    for (int d : dims) starts.push_back(starts.back() + d);
    work.numcone = static_cast<int32_t>(dims.size());
    // Counts are indexed by cone type: 1 quadratic, 2 rotated, 3 exponential, 4 power. A split
    // says how many cones of a type belong to its first group, so of the 6 quadratic cones 4 are
    // in the first and 2 in the second. These numbers must agree with the order of dims.
    work.conecounts[1] = 6;
    work.conecounts[2] = 5;
    work.conecounts[3] = 1;
    work.conecounts[4] = 1;
    work.conesplit[1] = 4;
    work.conesplit[2] = 3;
    // Counts the cones of dimension 4 or less by group, type and dimension. The first quadratic
    // range 2, 2, 3, 7 gives two cones of dimension 2 and one of dimension 3; the 7 is left out.
    auto hist = [&](int g, int t, int first, int last) {
      for (int k = first; k < last; ++k)
        if (dims[k] <= 4) ++work.qscalehist[g][t][dims[k]];
    };
    hist(0, 0, 0, 4);
    hist(1, 0, 4, 6);
    hist(0, 1, 6, 9);
    hist(1, 1, 9, 11);
    // The work record points into starts, so starts must not grow after this line, or a
    // reallocation would leave the pointer dangling.
    work.conestart = starts.data();
    len = starts.back() - starts[0];
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    wbar.assign(len, 0.0);
    eta.assign(dims.size(), 0.0);
    // Only the 11 quadratic and rotated cones have a scaling point; wbar and eta stay zero for the
    // exponential and power cones.
    for (int k = 0; k < 11; ++k) {
      const int p = starts[k] - starts[0];
      double t = 0.0;
      for (int j = 1; j < dims[k]; ++j) {
        wbar[p + j] = u(rng);
        t += wbar[p + j] * wbar[p + j];
      }
      wbar[p] = std::sqrt(1.0 + t);  // on the unit hyperboloid: w0 >= 1
      eta[k] = 0.5 + std::fabs(u(rng));
    }
    z.resize(len);
    for (double &v : z) v = u(rng);
  }
  // Dense W (or W^-1) of cone k applied to z, turned for rotated cones.
  std::vector<double> dense(const std::vector<double> &in, bool inverse) {
    // Starting from a copy keeps the exponential and power entries as they came in, since the loop
    // below stops before them.
    std::vector<double> out = in;
    for (int k = 0; k < 11; ++k) {
      const int p = starts[k] - starts[0], n = starts[k + 1] - starts[k];
      std::vector<double> v(in.begin() + p, in.begin() + p + n), y(n, 0.0);
      const bool rot = k >= 6;
      const double h = 1.0 / std::sqrt(2.0);
      // The turn (a, b) -> ((a + b) h, (a - b) h) is symmetric and its own inverse. The same lines
      // therefore turn the head into quadratic form here and back again after the product.
      if (rot) {
        const double a = v[0], b = v[1];
        v[0] = (a + b) * h;
        v[1] = (a - b) * h;
      }
      // Because w0^2 - |w1|^2 = 1, the inverse of the unit matrix differs only in the sign of its
      // first row and column outside the corner. Flipping sg and inverting eta thus gives W^-1
      // without solving a system.
      const double w0 = wbar[p], sg = inverse ? -1.0 : 1.0, r = inverse ? 1.0 / eta[k] : eta[k];
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          // Entry (i, j) of [w0, w1'; w1, I + w1 w1' / (1 + w0)]. In the border one index is zero,
          // so i + j is the other one.
          double wij;
          if (i == 0 && j == 0)
            wij = w0;
          else if (i == 0 || j == 0)
            wij = sg * wbar[p + i + j];
          else
            wij = (i == j ? 1.0 : 0.0) + wbar[p + i] * wbar[p + j] / (1.0 + w0);
          y[i] += r * wij * v[j];
        }
      if (rot) {
        const double a = y[0], b = y[1];
        y[0] = (a + b) * h;
        y[1] = (a - b) * h;
      }
      for (int i = 0; i < n; ++i) out[p + i] = y[i];
    }
    return out;
  }
  // starts holds absolute positions with one closing entry, 14 in all; wbar and z hold one value
  // per cone position, and eta one per cone.
  std::vector<uint32_t> starts;
  int len = 0;
  std::vector<double> wbar, eta, z;
};

TEST_F(Cones, ScalingProductsMatchTheDenseMatricesAndInvertEachOther) {
  for (int inverse = 0; inverse < 2; ++inverse) {
    std::vector<double> y = z;
    intpntco_qconescale(&work, eta.data(), wbar.data(), y.data(), inverse);
    const std::vector<double> ref = dense(z, inverse != 0);
    for (int i = 0; i < len; ++i) EXPECT_NEAR(y[i], ref[i], 1e-13) << inverse << " " << i;
    // Exponential and power members are untouched.
    for (int i = starts[11] - starts[0]; i < len; ++i) EXPECT_EQ(y[i], z[i]);
    // Scaling the result the opposite way must restore z. With two directions and two calls each,
    // the timer ends at 4 calls.
    intpntco_qconescale(&work, eta.data(), wbar.data(), y.data(), 1 - inverse);
    for (int i = 0; i < len; ++i) EXPECT_NEAR(y[i], z[i], 1e-13) << i;
  }
  EXPECT_EQ(stats.ncalls[INTPNT_TIMER_CONESCALE], 4);
}

TEST_F(Cones, FastPathsEqualTheGeneralFormula) {
  // The range kernels take dimension-2 and -3 cones by position; one cone at
  // a time goes through the general formula.
  for (int inverse = 0; inverse < 2; ++inverse) {
    std::vector<double> fast = z, general = z;
    intpntco_qconescale(&work, eta.data(), wbar.data(), fast.data(), inverse);
    for (int k = 0; k < 11; ++k) {
      const int p = starts[k] - starts[0], n = starts[k + 1] - starts[k];
      double *g = general.data() + p;
      // The results are compared for exact equality, so the rounding of this constant and the
      // order of operations in the turn both matter.
      const double h = 0.7071067811865475;
      if (k >= 6) {
        const double a = g[0], b = g[1];
        g[0] = (a + b) * h, g[1] = (a - b) * h;
      }
      // This call knows nothing of rotated cones, so the head is turned by hand before and after
      // it.
      intpntco_qconescaleone(wbar.data() + p, g, n, inverse, eta[k]);
      if (k >= 6) {
        const double a = g[0], b = g[1];
        g[0] = (a + b) * h, g[1] = (a - b) * h;
      }
    }
    for (int i = 0; i < len; ++i) EXPECT_EQ(fast[i], general[i]) << inverse << " " << i;
  }
}

TEST_F(Cones, SimpleScalingPointsAndNoCones) {
  // wbar = (1, 0, ...) and eta = 2: a plain factor 2 (forward) or 1/2.
  const double w[3] = {1.0, 0.0, 0.0};
  double v[3] = {1.0, -2.0, 4.0};
  // Powers of two keep the arithmetic exact, so equality can be tested. The last entry goes 4 -> 8
  // in the forward call, then 8 -> 4 -> 2 in the two inverse calls.
  intpntco_qconescaleone(w, v, 3, 0, 2.0);
  EXPECT_EQ(v[0], 2.0);
  EXPECT_EQ(v[1], -4.0);
  intpntco_qconescaleone(w, v, 3, 1, 2.0);
  intpntco_qconescaleone(w, v, 3, 1, 2.0);
  EXPECT_EQ(v[2], 2.0);
  // No cones: nothing changes and no timer runs.
  work.numcone = 0;
  std::vector<double> y = z;
  intpntco_qconescale(&work, eta.data(), wbar.data(), y.data(), 0);
  EXPECT_EQ(y, z);
  EXPECT_EQ(stats.ncalls[INTPNT_TIMER_CONESCALE], 0);
}

TEST_F(Cones, DimensionCountsOutOfOrderAreFatal) {
  // A death test matches its pattern against the standard error of the dying process, so the
  // library's messages are sent there.
  sysenv_setmsgcallback(sys, 0, nullptr, [](void *, const char *text) { std::fputs(text, stderr); });
  work.qscalehist[1][1][1] = 1;  // a cone of dimension 1 in a range
  EXPECT_DEATH(intpntco_qconescale(&work, eta.data(), wbar.data(), z.data(), 0),
               "Assertion failed at src/homo/intpntco");
  // The death test runs its statement in a child process, so this one lives on with the bad count
  // still set. It is cleared so that the next failure can come only from the other count.
  work.qscalehist[1][1][1] = 0;
  // The second rotated group holds 5 - 3 = 2 cones, of dimensions 3 and 5, so a count of three
  // cones of dimension 3 cannot fit.
  work.qscalehist[1][1][3] = 3;  // more cones counted than the range holds
  EXPECT_DEATH(intpntco_qconescale(&work, eta.data(), wbar.data(), z.data(), 1),
               "Assertion failed at src/homo/intpntco");
}

// The expected result is y + 2 z, except that the first two entries of a rotated cone's z are
// turned before they are added. The cones at index 11 and 12 take the plain sum.
TEST_F(Cones, ConeAxpyTurnsRotatedHeads) {
  std::vector<double> y(len, 1.0);
  intpntco_coneaxpy(work.conecounts, starts.data(), z.data(), y.data(), 2.0);
  for (int k = 0; k < 13; ++k) {
    const int p = starts[k] - starts[0], n = starts[k + 1] - starts[k];
    for (int j = 0; j < n; ++j) {
      double e = 1.0 + 2.0 * z[p + j];
      if (k >= 6 && k < 11 && j < 2)
        e = 1.0 + 2.0 * (j == 0 ? z[p] + z[p + 1] : z[p] - z[p + 1]) / std::sqrt(2.0);
      EXPECT_NEAR(y[p + j], e, 1e-15) << k << " " << j;
    }
  }
}

// The tolerance is relative to the expected value: 2e-11 for arguments below 10 and 1e-15 from 10
// on. The first row can be checked by hand, as w = 1 has log w = 0 and so z = 1.
TEST(IntpntcoOmega, AgreesWithHighPrecisionValues) {
  // w + log w = z, to 20 digits.
  const double cases[][2] = {{1, 1.0},
                             {1.5, 1.264959720125500542},
                             {2, 1.5571455989976114169},
                             {2.718281828459045, 2.0167797648922004669},
                             {3.5, 2.559994780412122215},
                             {4.1, 3.0010408286269897395},
                             {4.141592653589793, 3.0322783770221839282},
                             {4.2, 3.0762791888651219895},
                             {5, 3.6934413589606498043},
                             {7.5, 5.7506816111471148132},
                             {10, 7.9294200950196973486},
                             {31.4, 28.065460348790411959},
                             {100, 95.44148664557583184},
                             {1000, 993.09916947238910439},
                             {12345.678, 12336.25770201417399},
                             {100000, 99988.487189669760823},
                             {1000000, 999986.1845032576279}};
  // Two steps from the series start: about 1e-11 near the seam of the two
  // starting series (z = 4.14), rounding level far from it.
  for (const auto &c : cases)
    EXPECT_NEAR(intpntco_wrightomega(c[0]), c[1], (c[0] < 10 ? 2e-11 : 1e-15) * c[1]) << c[0];
}

// Exponential cone x0 >= x1 exp(x2/x1); dual s0 >= -s2 exp(s1/s2 - 1), s2 < 0.
// Power cone x0^a x1^(1-a) >= |x2|; dual (s0/a)^a (s1/(1-a))^(1-a) >= |s2|.
void randomexp(std::mt19937 &rng, double *x, double *s) {
  // Both points are strictly interior: the first coordinate is its boundary value times a factor
  // between 1.05 and 4.05. It is computed last because the boundary depends on the other two.
  std::uniform_real_distribution<double> u(0.0, 1.0);
  x[1] = 0.3 + 2 * u(rng), x[2] = 2 * u(rng) - 1;
  x[0] = x[1] * std::exp(x[2] / x[1]) * (1.05 + 3 * u(rng));
  s[2] = -(0.3 + 2 * u(rng)), s[1] = 2 * u(rng) - 1;
  s[0] = -s[2] * std::exp(s[1] / s[2] - 1) * (1.05 + 3 * u(rng));
}

void randompow(std::mt19937 &rng, double a, double *x, double *s) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // The third coordinate stays within 95 percent of the bound set by the first two, with either
  // sign, so the point keeps clear of the boundary.
  x[0] = 0.3 + 2 * u(rng), x[1] = 0.3 + 2 * u(rng);
  x[2] = (2 * u(rng) - 1) * 0.95 * std::pow(x[0], a) * std::pow(x[1], 1 - a);
  s[0] = 0.3 + 2 * u(rng), s[1] = 0.3 + 2 * u(rng);
  s[2] = (2 * u(rng) - 1) * 0.95 * std::pow(s[0] / a, a) * std::pow(s[1] / (1 - a), 1 - a);
}

// y = G v (rowwise) with G by rows.
void mul3(const double *G, const double *v, double *y) {
  // y must not overlap v, since y[0] is stored before v[0] is read for the next row.
  for (int i = 0; i < 3; ++i) y[i] = G[3 * i] * v[0] + G[3 * i + 1] * v[1] + G[3 * i + 2] * v[2];
}

// Checks M M' x = s, M M' xs = ss and MI M = I.
void checkpair(const double *M, const double *MI, const double *x, const double *s,
               const intpntco_3dscratch &scr) {
  // Entry (i, j) is the product of rows i and j of M, which is stored by rows. The same matrix has
  // to map x to s and the shadow point xs to ss.
  double MMt[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      MMt[3 * i + j] = M[3 * i] * M[3 * j] + M[3 * i + 1] * M[3 * j + 1] + M[3 * i + 2] * M[3 * j + 2];
  double y[3], ys[3];
  mul3(MMt, x, y);
  mul3(MMt, scr.xs, ys);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(y[i], s[i], 1e-10 * (1 + std::fabs(s[i])));
    EXPECT_NEAR(ys[i], scr.ss[i], 1e-10 * (1 + std::fabs(scr.ss[i])));
    for (int j = 0; j < 3; ++j) {
      double e = 0.0;
      for (int l = 0; l < 3; ++l) e += MI[3 * i + l] * M[3 * l + j];
      EXPECT_NEAR(e, i == j ? 1.0 : 0.0, 1e-10);
    }
  }
}

TEST(IntpntcoThreeD, ScalingPairsOfRandomInteriorPoints) {
  std::mt19937 rng(3);
  int updates = 0;
  for (int it = 0; it < 200; ++it) {
    double x[3], s[3], M[9], MI[9], value = 0.0;
    intpntco_3dscratch scr{};
    const bool pw = it % 2 == 1;
    // The exponent runs over seven values from 0.2 to 0.8; for example it = 9 gives 9 % 7 = 2 and
    // a = 0.2 + 0.6 * 2 / 6 = 0.4.
    const double a = 0.2 + 0.6 * (it % 7) / 6.0;
    if (pw)
      randompow(rng, a, x, s);
    else
      randomexp(rng, x, s);
    const int32_t st = pw ? intpntco_powscaling(x, s, M, MI, &scr, a, &value)
                          : intpntco_expscaling(x, s, M, MI, &scr, &value);
    ASSERT_EQ(st, 0) << it;
    // A value of 1e-10 or more counts as the update form; points on the central path, tested
    // further down, stay below that.
    updates += value >= 1e-10;
    checkpair(M, MI, x, s, scr);
    // Shadow point: p' xs = 3 for p = s / mu.
    const double mu = (s[0] * x[0] + s[1] * x[1] + s[2] * x[2]) / 3;
    // Since mu = s'x / 3, this is the same as asking that s' xs equal s' x.
    EXPECT_NEAR((s[0] * scr.xs[0] + s[1] * scr.xs[1] + s[2] * scr.xs[2]) / mu, 3.0, 1e-10);
    // M then MI returns the input, rowwise and transposed.
    for (int rowwise = 0; rowwise < 2; ++rowwise) {
      // Both factors work in place. The pass with rowwise 0 applies the transposes, which must
      // cancel just as the matrices do.
      double v[3] = {0.3, -1.2, 2.5};
      intpntco_apply3dfactor(M, v, rowwise);
      intpntco_apply3dfactor(MI, v, rowwise);
      EXPECT_NEAR(v[0], 0.3, 1e-10);
      EXPECT_NEAR(v[1], -1.2, 1e-10);
      EXPECT_NEAR(v[2], 2.5, 1e-10);
    }
  }
  EXPECT_GT(updates, 150);  // the update form is the common one
}

// -F'(x) of the two barriers (the dual shadow point formulas at r = 1).
void expgrad(const double *h, double *g) {
  // The barrier here is -log(h1 log(h0 / h1) - h2) - log h0 - log h1, whose first argument is o
  // h1. o is positive exactly inside the cone, so h must be interior.
  const double lg = std::log(h[0] / h[1]), o = lg - h[2] / h[1];
  g[0] = (o + 1) / (o * h[0]);
  g[1] = (2 * lg - 1 - h[2] / h[1]) / (o * h[1]);
  g[2] = -1 / (o * h[1]);
}

void powgrad(double a, const double *h, double *g) {
  // The barrier here is -log(P - h2^2) - (1 - a) log h0 - a log h1, and m is positive only inside
  // the cone. As for the exponential cone, h' g = 3.
  const double q = std::pow(h[0], a) * std::pow(h[1], 1 - a), P = q * q, m = P - h[2] * h[2];
  g[0] = 2 * a * P / (h[0] * m) + (1 - a) / h[0];
  g[1] = 2 * (1 - a) * P / (h[1] * m) + a / h[1];
  g[2] = -2 * h[2] / m;
}

TEST(IntpntcoThreeD, HessianFormOnTheCentralPath) {
  std::mt19937 rng(5);
  for (int it = 0; it < 20; ++it) {
    const bool pw = it % 2 == 1;
    const double a = 0.35, mu = 0.5 + it;
    double x[3], s[3], g[3], M[9], MI[9], value = 0.0;
    if (pw)
      randompow(rng, a, x, s);
    else
      randomexp(rng, x, s);
    pw ? powgrad(a, x, g) : expgrad(x, g);
    // Overwrites the random dual point, so that s lies exactly on the central path for this x and
    // mu.
    for (int i = 0; i < 3; ++i) s[i] = mu * g[i];  // s = -mu F'(x)
    intpntco_3dscratch scr{};
    const int32_t st = pw ? intpntco_powscaling(x, s, M, MI, &scr, a, &value)
                          : intpntco_expscaling(x, s, M, MI, &scr, &value);
    ASSERT_EQ(st, 0);
    EXPECT_LT(std::fabs(value), 1e-10);
    checkpair(M, MI, x, s, scr);
    // M M' = mu F''(x), F'' by central differences of the gradient.
    for (int j = 0; j < 3; ++j) {
      double xp[3] = {x[0], x[1], x[2]}, xm[3] = {x[0], x[1], x[2]}, gp[3], gm[3];
      // The step is relative to the coordinate, with a small constant added so that it does not
      // vanish when x[2] is near zero.
      const double h = 1e-6 * std::fabs(x[j]) + 1e-9;
      xp[j] += h, xm[j] -= h;
      pw ? powgrad(a, xp, gp) : expgrad(xp, gp);
      pw ? powgrad(a, xm, gm) : expgrad(xm, gm);
      for (int i = 0; i < 3; ++i) {
        // The minus sign is there because the gradient functions return -F'. The difference
        // quotient is only approximate, hence the looser tolerance of 1e-5.
        const double hess = -mu * (gp[i] - gm[i]) / (2 * h);
        const double mm = M[3 * i] * M[3 * j] + M[3 * i + 1] * M[3 * j + 1] + M[3 * i + 2] * M[3 * j + 2];
        EXPECT_NEAR(mm, hess, 1e-5 * (1 + std::fabs(hess))) << it << " " << i << j;
      }
    }
  }
}

TEST(IntpntcoThreeD, ShadowPointsAndBreakdowns) {
  intpntco_3dscratch scr{};
  // Exponential dual point (2, 0.5, -1): p' xs = 3 and xs in the cone.
  intpntco_expdualgrad(&scr, 2.0, 0.5, -1.0, 1.0);
  EXPECT_NEAR(2.0 * scr.xs[0] + 0.5 * scr.xs[1] - scr.xs[2], 3.0, 1e-12);
  EXPECT_GT(scr.xs[1], 0.0);
  EXPECT_GT(scr.xs[0], scr.xs[1] * std::exp(scr.xs[2] / scr.xs[1]));
  // Power cone with p2 = 0: the closed form.
  EXPECT_EQ(intpntco_powdualgrad(&scr, 0.3, 2.0, 4.0, 0.0, 0.5), 0);
  EXPECT_DOUBLE_EQ(scr.xs[0], 1.3);
  EXPECT_DOUBLE_EQ(scr.xs[1], 1.7 / 2.0);
  EXPECT_EQ(scr.xs[2], 0.0);
  // A shadow point that cannot settle reports 12 and writes nothing.
  scr.xs[0] = 42.0;
  EXPECT_EQ(intpntco_powdualgrad(&scr, 0.3, 1.0, 1.0, kNaN, 1.0), INTPNTCO_STA_SCALING);
  EXPECT_EQ(scr.xs[0], 42.0);
  // The leading 7 marks the outputs as unwritten; it is checked once, after all three failing
  // scalings below.
  double M[9] = {7}, MI[9] = {7}, value = 0.0;
  const double x[3] = {1.0, 1.0, 0.1}, sn[3] = {1.0, 1.0, kNaN};
  EXPECT_EQ(intpntco_powscaling(x, sn, M, MI, &scr, 0.3, &value), INTPNTCO_STA_SCALING);
  // s' x <= 0: status 12 with M and MI unwritten.
  const double neg[3] = {-1.0, -1.0, -1.0};
  EXPECT_EQ(intpntco_expscaling(x, neg, M, MI, &scr, &value), INTPNTCO_STA_SCALING);
  EXPECT_EQ(intpntco_powscaling(x, neg, M, MI, &scr, 0.3, &value), INTPNTCO_STA_SCALING);
  EXPECT_EQ(M[0], 7.0);
  EXPECT_EQ(MI[0], 7.0);
}

TEST_F(Cones, ThreeDimensionalConesOfAVector) {
  // One 3 by 3 factor for each three-dimensional cone, nine numbers apiece, the exponential cone
  // first. Neither is symmetric, so mixing up rows and columns shows: the first maps (1, 0, 0) to
  // (1, 4, 7) by rows but to (1, 2, 3) transposed.
  const double G[18] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 2, 0, 0, 0, 3, 0, 1, 0, 4};
  for (int rowwise = 0; rowwise < 2; ++rowwise) {
    std::vector<double> v = z;
    intpntco_3dconescale(&work, G, v.data(), rowwise);
    for (int c = 0; c < 2; ++c) {
      const int p = starts[11 + c] - starts[0];
      for (int i = 0; i < 3; ++i) {
        double e = 0.0;
        for (int j = 0; j < 3; ++j)
          e += (rowwise ? G[9 * c + 3 * i + j] : G[9 * c + 3 * j + i]) * z[p + j];
        EXPECT_NEAR(v[p + i], e, 1e-14);
      }
    }
    // The quadratic and rotated cones ahead of them must come through bit for bit.
    for (int i = 0; i < static_cast<int>(starts[11] - starts[0]); ++i) EXPECT_EQ(v[i], z[i]);
  }
}

}  // namespace intpntco_test
