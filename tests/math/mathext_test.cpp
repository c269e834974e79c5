/*
 * Checks scalar helpers: powers of two, integer logarithms, a Givens rotation, two Lambert W
 * branches and bracketed root finders. Results are compared with known values or put back into the
 * defining equation. Bad arguments must end the process, and the fixture's handler prints the
 * fatal text to standard error, where death tests look for it. The root finders get a callback
 * that counts its calls, so their cost is compared as well as their roots.
 */
#include "math/mathext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include "cpub/sysenv.h"

namespace mathext_test {

class MathextTest : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    sysenv_setfatalhandler(sys, nullptr,
                           [](void *, const char *, int32_t, const char *text, int32_t) {
                             std::fprintf(stderr, "%s\n", text);
                           });
  }
  void TearDown() override { sysenv_destroy(&sys); }
  sysenv *sys = nullptr;
};

TEST_F(MathextTest, PowersAndIntegerLogarithms) {
  EXPECT_EQ(mathext_ipow2(0), 1.0);
  EXPECT_EQ(mathext_ipow2(-1), 0.5);
  EXPECT_EQ(mathext_ipow2(1), 2.0);
  EXPECT_EQ(mathext_ipow2(13), 8192.0);
  EXPECT_EQ(mathext_ipow2(1023), std::ldexp(1.0, 1023));
  EXPECT_EQ(mathext_ipow2(1024), std::numeric_limits<double>::infinity());
  // 2^-1023 is subnormal but must not be flushed to zero; one step lower the expected result is 0.
  EXPECT_EQ(mathext_ipow2(-1023), std::ldexp(1.0, -1023));
  EXPECT_EQ(mathext_ipow2(-1024), 0.0);

  // Above 1 the result is floor(log2 x) + 1, otherwise the ceiling: 4.0 gives 3, 1.0 gives 0 and
  // 0.3 gives -1. The base 10 table follows the same rule.
  const struct {
    double x;
    int32_t log2;
  } l2[] = {{2.0, 2}, {1.5, 1}, {1.0, 0}, {0.5, -1}, {0.75, 0}, {4.0, 3}, {0.3, -1}, {0.25, -2}};
  for (auto c : l2) EXPECT_EQ(mathext_ilog2(sys, c.x), c.log2) << c.x;
  const struct {
    double x;
    int32_t log10;
  } l10[] = {{10.0, 2}, {9.99, 1}, {1.0, 0}, {0.1, -1}, {0.5, 0}, {1e5, 6}, {0.02, -1}};
  for (auto c : l10) EXPECT_EQ(mathext_ilog10(sys, c.x), c.log10) << c.x;
  EXPECT_DEATH(mathext_ilog2(sys, 0.0), "Error. Taking log 2 of: 0.000000e\\+00");
  EXPECT_DEATH(mathext_ilog10(sys, -1.0), "Error. Taking log 10 of");
  EXPECT_DEATH(mathext_ilog2(sys, std::nan("")), "Assertion failed at src/math/mathext");

  double c, s, r;
  // The sign of s fixes the convention: c * 3 - s * 4 = 5 and s * 3 + c * 4 = 0.
  mathext_givens(&c, &s, &r, 3.0, 4.0);
  EXPECT_EQ(r, 5.0);
  EXPECT_EQ(c, 0.6);
  EXPECT_EQ(s, -0.8);
}

TEST_F(MathextTest, LambertWBranches) {
  EXPECT_EQ(LambertW(sys, 0.0), 0.0);
  EXPECT_NEAR(LambertW(sys, std::exp(1.0)), 1.0, 4e-16);
  // A negative z above -1/e has two real solutions, one on each side of w = -1, so the residual
  // alone can't tell the branches apart; the bound on w does.
  for (double z : {-0.3, -0.1, 0.5, 2.0, 10.0, 1e6}) {
    const double w = LambertW(sys, z);
    EXPECT_NEAR(w * std::exp(w), z, 1e-14 * std::fmax(1.0, std::fabs(z))) << z;
    EXPECT_GE(w, -1.0);
  }
  // Just above -1/e: the series, close to -1.
  const double zb = -0.36787944117144233 + 1e-6;
  const double wb = LambertW(sys, zb);
  EXPECT_NEAR(wb * std::exp(wb), zb, 1e-12);
  EXPECT_GT(wb, -1.0);

  for (double z : {-1e-7, -1e-3, -0.2, -0.36}) {
    const double w = LambertW1(sys, z);
    EXPECT_NEAR(w * std::exp(w), z, 1e-14) << z;
    EXPECT_LE(w, -1.0);
  }
  EXPECT_DEATH(LambertW1(sys, 0.0), "LambertW1: bad argument 0, exiting.");
  EXPECT_DEATH(LambertW(sys, -0.5), "LambertW: bad argument -0.5, exiting.");
}

// f(x) = x^3 - 2, with or without its derivative; counts the calls.
struct Cube {
  bool derivative;
  int calls = 0;
};

// Returns 1 if df was written and 0 if the caller has only the value to work with.
int32_t cube(void *data, double *f, double *df, double x) {
  auto *c = static_cast<Cube *>(data);
  ++c->calls;
  *f = x * x * x - 2.0;
  if (!c->derivative || !df) return 0;
  *df = 3.0 * x * x;
  return 1;
}

TEST_F(MathextTest, NewtonBisectionRootFinder) {
  const double root = std::cbrt(2.0);
  Cube newton{true};
  EXPECT_NEAR(mathext_newtonbisect(sys, cube, &newton, 0.0, 10.0, 5.0), root, 4e-16);
  Cube nod{false}, bis{false};
  const double a = mathext_newtonbisect(sys, cube, &nod, 0.0, 10.0, 5.0);
  const double b = mathext_bisect(sys, cube, &bis, 0.0, 10.0, 5.0);
  EXPECT_EQ(a, b);  // no derivative: exactly the bisection, one evaluation more
  EXPECT_EQ(nod.calls, bis.calls + 1);
  EXPECT_NEAR(b, root, 1e-15);
  EXPECT_LT(newton.calls, bis.calls);
  // A start outside the bracket is clamped; a zero derivative falls back to bisection.
  Cube edge{true};
  // The start -3 is clamped to 0, where 3x^2 is 0 and a Newton step would divide by zero.
  EXPECT_NEAR(mathext_newtonbisect(sys, cube, &edge, 0.0, 2.0, -3.0), root, 1e-15);
  EXPECT_DEATH(mathext_bisect(sys, cube, &bis, 1.0, 0.0, 0.5), "Assertion failed");
}

}  // namespace mathext_test
