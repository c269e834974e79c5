/*
 * Computes scalar functions with short loops and guarded iterations that keep no state between
 * calls. The two Lambert branches pick a starting value by the range of z and refine it in one
 * shared Halley loop, except close to the branch point, where a series is returned as it is. The
 * root finders share the bracket update and the stopping test; the Newton version hands its
 * narrowed bracket to plain bisection when it stops making progress.
 */
#include "math/mathext.h"

#include <cfloat>
#include <cmath>

#include "cpub/sysenv.h"

static const char *const kSrc = "src/math/mathext";

// NaN is the one value that differs from itself. Compiler modes that assume finite math may fold
// this test to 0.
int32_t mathext_isnan(double x) { return x != x ? 1 : 0; }

int32_t mathext_isfinite(double x) { return (x >= -DBL_MAX && x <= DBL_MAX) ? 1 : 0; }

double mathext_ipow2(int32_t n) {
  if (n == 0) return 1.0;
  // Widened before negation, because -INT32_MIN does not fit in 32 bits.
  const int64_t m = n < 0 ? -static_cast<int64_t>(n) : n;
  double d = 2.0;
  if (m >= 2) {
    // Square up to the largest power of two c <= m, then double the rest.
    int64_t c = 1;
    // For n = 13, c runs 1, 2, 4, 8 while d reaches 2^8 = 256; five doublings then give 8192.
    while (c <= m / 2) {
      d *= d;
      c *= 2;
    }
    for (int64_t i = c; i < m; ++i) d *= 2.0;
  }
  return n < 0 ? 1.0 / d : d;
}

int32_t mathext_ilog2(sysenv *sys, double x) {
  sysenv_assert(sys, kSrc, __LINE__, !mathext_isnan(x));
  if (x <= 0.0) sysenv_fatal(sys, kSrc, __LINE__, "Error. Taking log 2 of: %e\n", x);
  if (x == 1.0) return 0;
  int32_t k = 0;
  // For x = 5 the power runs 1, 2, 4, 8, so k = 3.
  if (x > 1.0) {
    // An infinite x stops once the power overflows.
    for (double p = 1.0; p <= x && p <= DBL_MAX; ++k) p *= 2.0;
    return k;
  }
  k = 1;
  double a = 1.0;
  // Ends for every positive x, since a underflows to 0 at the latest. For x = 0.3 it halves to 0.5
  // and 0.25 and returns -1.
  do {
    a /= 2.0;
    --k;
  } while (a >= x);
  return k;
}

int32_t mathext_ilog10(sysenv *sys, double x) {
  // Written as a negation so that NaN is rejected too.
  if (!(x > 0.0)) sysenv_fatal(sys, kSrc, __LINE__, "Error. Taking log 10 of: %e\n", x);
  if (x == 1.0) return 0;
  int32_t k = 0;
  if (x > 1.0) {
    for (double p = 1.0; p <= x && p <= DBL_MAX; ++k) p *= 10.0;
    return k;
  }
  k = 1;
  double a = 1.0;
  do {
    a *= 0.1;
    --k;
  } while (a >= x);
  return k;
}

void mathext_givens(double *c, double *s, double *r, double a, double b) {
  *r = std::sqrt(b * b + a * a);
  *c = a / *r;
  *s = -b / *r;
}

namespace {

const double kMinusInvE = -0.36787944117144233;
const double kTwoE = 5.43656365691809;

// Halley iteration for w e^w = z: at most 10 steps.
bool halley(double z, double *w) {
  for (int it = 0; it < 10; ++it) {
    const double e = std::exp(*w);
    const double f = *w * e - z;
    // The step divides by w + 1, which vanishes at the branch point w = -1; both callers return
    // before iterating when z is close to it.
    const double delta = f / (e * (*w + 1.0) - f * (*w / 2.0 + 1.0) / (*w + 1.0));
    *w -= delta;
    if (std::fabs(delta) < 4e-16 * std::fabs(*w) + 4e-16) return true;
  }
  return false;
}

}  // namespace

double LambertW(sysenv *sys, double z) {
  if (z < kMinusInvE || mathext_isnan(z))
    sysenv_fatal(sys, kSrc, __LINE__, "LambertW: bad argument %g, exiting.\n", z);
  if (z == 0.0) return 0.0;
  if (z < -0.36777944117144235) {
    // Within 1e-4 of the branch point: the series in q.
    const double q = z - kMinusInvE, q2 = q * q, q3 = q2 * q, q4 = q3 * q;
    return -1.0 +
           std::sqrt(q) * (2.331643981597124 + 1.9366311144923598 * q + 3.0668589010506317 * q2 +
                           5.858023729874774 * q3) -
           1.8121878856393634 * q - 2.3535512018816145 * q2 - 4.175335600258177 * q3 -
           8.401032217523978 * q4;
  }
  double w;
  if (z >= 1.0) {
    w = std::log(z);
  } else {
    // p is 0 at z = -1/e, where the cubic gives w = -1 exactly.
    const double p = std::sqrt(kTwoE * z + 2.0);
    w = ((0.1527777777777778 * p - 0.3333333333333333) * p + 1.0) * p - 1.0;
  }
  // Here log(z) exceeds 1, so the second logarithm is positive. For z = 10 the start is 2.303 -
  // 0.834 = 1.469.
  if (z > 3.0) w -= std::log(w);
  if (!halley(z, &w)) sysenv_fatal(sys, kSrc, __LINE__, "LambertW: No convergence at z=%g, exiting.\n", z);
  return w;
}

double LambertW1(sysenv *sys, double z) {
  if (!(z >= kMinusInvE && z < 0.0))
    sysenv_fatal(sys, kSrc, __LINE__, "LambertW1: bad argument %g, exiting.\n", z);
  double w;
  if (z >= -1e-6) {
    const double l1 = std::log(-z), l2 = std::log(-l1);
    w = l1 - l2 + l2 / l1;
  } else {
    const double p = std::sqrt(kTwoE * z + 2.0);
    // The cubic of the principal branch with p negated, which selects the other root.
    w = ((-0.1527777777777778 * p - 0.3333333333333333) * p - 1.0) * p - 1.0;
    if (p < 1e-4) return w;
  }
  if (!halley(z, &w))
    sysenv_fatal(sys, kSrc, __LINE__, "LambertW1: No convergence at z=%g, exiting.\n", z);
  return w;
}

namespace {

const double kEps = 2.220446049250313e-16;  // 2^-52

// Stops on a step within rounding, on a candidate at a bracket end, or on a non-finite one, so NaN
// cannot keep a loop running.
bool settled(double next, double x, double lo, double hi) {
  return std::fabs(next - x) <= kEps * std::fmax(std::fabs(next), 1.0) || next <= lo ||
         next >= hi || !mathext_isfinite(next);
}

// f < 0: the root lies above x.
void shrink(double f, double x, double *lo, double *hi) {
  if (f < 0.0) {
    *lo = x;
  } else {
    *hi = x;
  }
}

}  // namespace

double mathext_bisect(sysenv *sys, mathext_rootfn fn, void *data, double lo, double hi,
                      double start) {
  sysenv_assert(sys, kSrc, __LINE__, lo <= hi);
  double x = std::fmax(std::fmin(start, hi), lo);
  for (;;) {
    double f = 0.0;
    fn(data, &f, nullptr, x);
    shrink(f, x, &lo, &hi);
    const double m = (lo + hi) / 2.0;
    if (settled(m, x, lo, hi)) return m;
    x = m;
  }
}

double mathext_newtonbisect(sysenv *sys, mathext_rootfn fn, void *data, double lo, double hi,
                            double start) {
  sysenv_assert(sys, kSrc, __LINE__, lo <= hi);
  double x = std::fmax(std::fmin(start, hi), lo);
  double f = 0.0, df = 0.0;
  int32_t has = fn(data, &f, &df, x);
  int evals = 1, stalls = 0;
  shrink(f, x, &lo, &hi);
  for (;;) {
    // has is tested first, since df may be stale without it. Flat and falling slopes also go to
    // bisection.
    if (!has || df < 1e-14) break;
    double xn = x - f / df;
    // An overshoot is pulled back inside: x = 0 and hi = 1 give 0.95. If f = 0, x is hi itself and
    // the blends return it up to rounding, which settled accepts.
    if (xn >= hi) {
      if (0.95 * hi + 0.05 * x < hi) {
        xn = 0.95 * hi + 0.05 * x;
      } else if (0.75 * hi + 0.25 * x < hi) {
        xn = 0.75 * hi + 0.25 * x;
      } else {
        xn = (hi + x) / 2.0;
        ++stalls;
      }
    } else if (xn <= lo) {
      if (0.95 * lo + 0.05 * x > lo) {
        xn = 0.95 * lo + 0.05 * x;
      } else if (0.75 * lo + 0.25 * x > lo) {
        xn = 0.75 * lo + 0.25 * x;
      } else {
        xn = (lo + x) / 2.0;
        ++stalls;
      }
    }
    if (settled(xn, x, lo, hi)) return xn;
    x = xn;
    if (evals >= 20 || stalls >= 2) break;
    has = fn(data, &f, &df, x);
    ++evals;
    shrink(f, x, &lo, &hi);
  }
  // Bisection starts from the newest candidate on the bracket already narrowed.
  return mathext_bisect(sys, fn, data, lo, hi, x);
}
