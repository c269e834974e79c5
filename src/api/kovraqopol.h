// Polish of an optimal interior solution of a convex QP without quadratic
// rows: one Newton step on the optimality conditions of the active set read
// off the solution, kept only where it lowers the KKT error.
#ifndef KOVRA_API_KOVRAQOPOL_H
#define KOVRA_API_KOVRAQOPOL_H

#include <cstdint>

struct kvrtaskt;

// Largest active-set system (free variables plus active rows) polished; the
// step is solved densely.
constexpr int32_t kKovraqopolMaxDim = 1500;

// What a polished point must meet to count as optimal: violations of the
// bounds and of the reduced costs, absolute under 1 + the largest bound and
// 1 + the largest |c_j|, and the gap relative to 1 + |pobj|.
struct kovraqopol_tol {
  double pfeas, dfeas, relgap;
};

// Polishes the interior solution of the task in place when the task has a
// quadratic objective and neither quadratic rows nor conic parts. The
// polished point replaces the solution when its KKT error is lower and,
// unless keepbetter, it meets tol. Returns 0 when the solution is left as it
// was, 1 when it was replaced, 2 when it was replaced and meets tol.
// Allocation failures leave the solution as it was.
int32_t kovraqopol_polish(kvrtaskt *task, const kovraqopol_tol &tol, int32_t keepbetter);

#endif  // KOVRA_API_KOVRAQOPOL_H
