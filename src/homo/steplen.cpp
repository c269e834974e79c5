#include "homo/steplen.h"

int32_t steplen_orthant(sysenv *, void *, int32_t, int64_t n, const double *x, const double *dx,
                        double *alpha) {
  // b = -step: an entry lowers the step when x_i < b dx_i, i.e. dx_i < 0 and
  // -x_i/dx_i below the current step.
  double b = -*alpha;
  for (int64_t i = 0; i < n; ++i)
    if (x[i] < b * dx[i]) b = x[i] / dx[i];
  *alpha = -b;
  return 1;
}
