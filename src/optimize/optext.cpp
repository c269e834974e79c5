/*
 * Evaluates up to three outputs at one point, skipping those whose pointer is null; row activities
 * use the row copy of A when there is one and the columns otherwise.
 */
#include "optimize/optext.h"

#include <algorithm>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "optimize/opttask.h"

namespace {
const char *const kSrc = "src/optimize/optext";
}

int32_t optext_evaluate(const opttask *task, const double *x, const double *y, double *xc,
                        double *ycopy, double *sred, double tau, int64_t capacity) {
  const int32_t m = task->numcon, n = task->numvar;
  // A negative capacity is clamped to 0 first, since the unsigned cast would turn it into a huge
  // room that passes the check.
  sysenv_checkspace(task->sys, kSrc, __LINE__, static_cast<uint64_t>(m),
                    static_cast<uint64_t>(std::max<int64_t>(capacity, 0)));
  if (xc) {
    std::fill(xc, xc + m, 0.0);
    if (task->arow) {
      for (int32_t i = 0; i < m; ++i) xc[i] = spmat_dotvec(task->arow, i, x);
    } else {
      // Columns add into xc piece by piece, so this branch depends on the zero fill above.
      for (int32_t j = 0; j < n; ++j) spmat_axpyvec(task->acol, j, xc, x[j]);
    }
  }
  if (ycopy) std::copy(y, y + m, ycopy);
  if (sred) {
    for (int32_t j = 0; j < n; ++j) sred[j] = tau * task->c[j] - spmat_dotvec(task->acol, j, y);
  }
  return 0;
}
