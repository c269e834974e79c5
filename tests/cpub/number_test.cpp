#include "cpub/number.h"

#include <gtest/gtest.h>

#include <cmath>

namespace number_test_cpp {

TEST(Number, ResultsCarryOneDoubleOfPrecision) {
  struct Case {
    number_dd (*op)(double, double, double, double);
    double xh, xl, yh, yl, want;
  };
  const double tiny = std::ldexp(1.0, -60);
  const Case cases[] = {
      {number_add_dd, 1.0, tiny, 1.0, 0.0, 2.0},    // a low part is absorbed
      {number_sub_dd, 3.0, 0.5, 1.0, 0.25, 2.25},   // (3.5) - (1.25)
      {number_mul_dd, 1.0, 1e-20, 1.0, 1e-20, 1.0}, // 1 + 2e-20 rounds to 1
      {number_mul_dd, 2.0, 1.0, 3.0, 0.5, 10.0},    // 2*0.5 + (6 + 3); 1*0.5 left out
      {number_div_dd, 1.0, 0.0, 3.0, 0.0, 1.0 / 3.0},
      {number_div_dd, 6.0, 0.0, 4.0, 0.0, 1.5},
      {number_div_dd, 1.0, 0.5, 3.0, 0.0, 0.5},  // the dividend's low part counts
  };
  for (const Case &c : cases) {
    const number_dd r = c.op(c.xh, c.xl, c.yh, c.yl);
    EXPECT_DOUBLE_EQ(r.hi, c.want) << c.xh << " " << c.xl << " " << c.yh << " " << c.yl;
    EXPECT_EQ(r.lo, 0.0);
  }
  // Division is correctly rounded where it can be: bit for bit.
  EXPECT_EQ(number_div_dd(1.0, 0.0, 3.0, 0.0).hi, 1.0 / 3.0);
  EXPECT_EQ(number_div_dd(2.0, 0.0, 7.0, 0.0).hi, 2.0 / 7.0);
}

}  // namespace number_test_cpp
