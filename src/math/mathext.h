// Scalar numeric helpers shared by the library: exact powers of two, integer
// logarithms, the NaN and finiteness tests that screen numeric input, a Givens
// rotation, both real branches of the Lambert W function and a safeguarded
// Newton root finder. A broken precondition ends the process (fatal path).
#ifndef KOVRA_MATH_MATHEXT_H
#define KOVRA_MATH_MATHEXT_H

#include <cstdint>

struct sysenv;

// 1 when x is NaN, else 0.
int32_t mathext_isnan(double x);
// 1 when -DBL_MAX <= x <= DBL_MAX: 0 for both infinities and NaN.
int32_t mathext_isfinite(double x);

// 2^n, exact for -1023 <= n <= 1023; +inf above, 0 below.
double mathext_ipow2(int32_t n);
// x > 1: the number k of doublings of 1 until 2^k > x (so 2 gives 2);
// x < 1: 1 minus the number of halvings of 1 until the value is below x
// (0.5 gives -1, 0.75 gives 0); x = 1 gives 0.
int32_t mathext_ilog2(sysenv *sys, double x);
// Decimal counterpart of mathext_ilog2, by repeated products of 10 and 0.1.
int32_t mathext_ilog10(sysenv *sys, double x);
// r = sqrt(b^2 + a^2), c = a / r, s = -b / r.
void mathext_givens(double *c, double *s, double *r, double a, double b);
// Principal branch W0(z), z >= -1/e.
double LambertW(sysenv *sys, double z);
// Branch W-1(z), -1/e <= z < 0.
double LambertW1(sysenv *sys, double z);

// f(data, &value, &derivative or NULL, x): nonzero when it also wrote a usable
// derivative. The finders assume f increases through its root on [lo, hi].
typedef int32_t (*mathext_rootfn)(void *data, double *f, double *df, double x);
double mathext_bisect(sysenv *sys, mathext_rootfn fn, void *data, double lo, double hi,
                      double start);
// Newton steps kept inside the shrinking bracket; bisection after 20
// evaluations, two stalls, or when no derivative is usable.
double mathext_newtonbisect(sysenv *sys, mathext_rootfn fn, void *data, double lo, double hi,
                            double start);

#endif  // KOVRA_MATH_MATHEXT_H
