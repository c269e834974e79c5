// Polish of an optimal interior solution of a convex QP without quadratic
// rows: one Newton step on the optimality conditions of the active set read
// off the solution, kept only where it lowers the KKT error.
#ifndef KOVRA_API_KOVRAQOPOL_H
#define KOVRA_API_KOVRAQOPOL_H

#include <cstdint>

struct kvrtaskt;

// Largest active-set system (free variables plus active rows) polished; the
// step is solved densely.
constexpr int32_t kKovraqopolMaxDim = 800;

// Polishes the interior solution of the task in place when it is optimal,
// the task has a quadratic objective and neither quadratic rows nor conic
// parts. Returns 1 when the polished point was kept. Allocation failures
// leave the solution as it was.
int32_t kovraqopol_polish(kvrtaskt *task);

#endif  // KOVRA_API_KOVRAQOPOL_H
