// The condition estimate of a ready LU factor.
#include "lu/lucond.h"

#include <cmath>

#include "cpub/sysenv.h"
#include "lu/lubslv.h"
#include "lu/ludat.h"
#include "lu/lufslv.h"

// Bounds the 1-norm of the inverse from below by alternating two solves: a forward solve on a
// trial vector of 1-norm 1, then a backward solve on the signs of its result, whose largest entry
// picks the next unit vector. It stops after five rounds or once the norm or the signs stop
// moving.
static const char *const kSrc = "src/lu/lucond";

int32_t lucond_estimate(lu *o, double *estimate, double *x, int64_t dsize, double *work) {
  *estimate = -1.0;
  if (o->nrow != o->ncol) return 25;
  const int32_t n = o->nrow;
  if (!ludat_isfactored(o) || n == 0) return 15;
  sysenv_assert(o->sys, kSrc, __LINE__, 2 * static_cast<int64_t>(n) <= dsize);
  double *v = work, *s = work + n;
  for (int32_t i = 0; i < n; ++i) {
    v[i] = 1.0 / n;
    s[i] = 0.0;
  }
  double g = 0.0, prev = 0.0;
  for (int32_t iter = 0; iter < 5; ++iter) {
    if (lufslv_ftrandensebounded(o, v, x, 1e24) == 17) return 18;
    g = 0.0;
    for (int32_t i = 0; i < n; ++i) g += std::fabs(x[i]);
    bool changed = false;
    for (int32_t i = 0; i < n; ++i) {
      const double sign = x[i] < 0.0 ? -1.0 : (x[i] > 0.0 ? 1.0 : 0.0);
      if (std::fabs(s[i] - sign) > 1e-14) changed = true;
      s[i] = sign;
    }
    if (!(g > prev && changed)) break;
    // z = B^-T s into v; the solve consumes its input, so it gets a copy.
    for (int32_t i = 0; i < n; ++i) x[i] = s[i];
    lubslv_btrandense(o, x, v);
    int32_t j = 0;
    for (int32_t i = 1; i < n; ++i)
      if (std::fabs(v[i]) > std::fabs(v[j])) j = i;
    // The first trial vector is uniform rather than a unit vector, so this test waits until one
    // column has been tried.
    if (iter > 0 && std::fabs(v[j]) <= g) break;
    for (int32_t i = 0; i < n; ++i) v[i] = 0.0;
    v[j] = 1.0;
    prev = g;
  }
  *estimate = g;
  return 0;
}
