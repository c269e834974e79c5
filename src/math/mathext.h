// Plain floating-point tests used by the stores and kernels.
#ifndef KOVRA_MATH_MATHEXT_H
#define KOVRA_MATH_MATHEXT_H

#include <cstdint>

// 1 when x is NaN, else 0.
int32_t mathext_isnan(double x);
// 1 when -DBL_MAX <= x <= DBL_MAX: 0 for both infinities and NaN.
int32_t mathext_isfinite(double x);

#endif  // KOVRA_MATH_MATHEXT_H
