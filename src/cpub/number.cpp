/*
 * Computes on high and low parts but folds each result into one double.
 */
#include "cpub/number.h"

number_dd number_add_dd(double xh, double xl, double yh, double yl) {
  return {(xh + xl) + (yh + yl), 0.0};
}

number_dd number_sub_dd(double xh, double xl, double yh, double yl) {
  return {(xh + xl) - (yh + yl), 0.0};
}

number_dd number_mul_dd(double xh, double xl, double yh, double yl) {
  return {xh * yl + (yh * xh + xl * yh), 0.0};
}

number_dd number_div_dd(double xh, double xl, double yh, double yl) {
  // The quotient estimate e is refined by r times the remainder t; z is zero for finite products.
  const double r = 1.0 / yh;
  const double s = xl + xh;
  const double e = xh * r;
  const double p = e * yh;
  const double m = (-yh) * e;
  const double z = p + m;
  const double t = (m + s) - (yl * e + z);
  return {e + r * t, 0.0};
}
