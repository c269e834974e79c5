#include "prslv/dupvar.h"

#include <algorithm>
#include <cmath>

int32_t dupvar_sameratio(const prslv_ctx *, const prslv_param *param, double a, double b,
                         double c, double d) {
  const double r1 = a / b, r2 = c / d, tau = param->tols;
  const double scale = std::max({1.0, std::fabs(r1), std::fabs(r2)});
  return std::fabs(r1 - r2) <= std::sqrt(tau) * tau * scale;
}

int32_t dupvar_rowsingletons(const prslv_param *, prslv_ctx *, prslv_sol *, prslv_stats *,
                             prslv_work *, int32_t, const int32_t *, const double *,
                             int32_t *nfixed, stkbuf *) {
  *nfixed = 0;
  return 0;
}
