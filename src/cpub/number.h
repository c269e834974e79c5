// Arithmetic of pair numbers (high, low), meaning high + low. Every result
// carries the precision of one double: its low part is always exactly 0.
// The operations run in a fixed order without fused multiply-add, so results
// are reproducible bit for bit.
#ifndef KOVRA_CPUB_NUMBER_H
#define KOVRA_CPUB_NUMBER_H

struct number_dd {
  double hi;
  double lo;
};

number_dd number_add_dd(double xh, double xl, double yh, double yl);
number_dd number_sub_dd(double xh, double xl, double yh, double yl);
// The product of the two low parts is left out.
number_dd number_mul_dd(double xh, double xl, double yh, double yl);
// Quotient with one correction step that takes the divisor's low part into account.
number_dd number_div_dd(double xh, double xl, double yh, double yl);

#endif  // KOVRA_CPUB_NUMBER_H
