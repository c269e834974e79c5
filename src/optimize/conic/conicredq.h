// Reduction of quadratic and rotated quadratic cones with constant members:
// from the constant parts of the members each handler decides whether the
// cone becomes one-member cones on its only non-constant member, is dropped,
// or proves the problem primal infeasible. The driver of the reduction pass
// examines the one-member cones next, so a lone single-variable member ends as
// bounds on that variable.
#ifndef KOVRA_OPTIMIZE_CONIC_CONICREDQ_H
#define KOVRA_OPTIMIZE_CONIC_CONICREDQ_H

#include <cstdint>

struct conicref;

// 0 (also when nothing changed or a certificate was written), 1 out of memory.
int32_t conic_reducequadratic(conicref *ref, int32_t k);
int32_t conic_reducerotatedquadratic(conicref *ref, int32_t k);

#endif  // KOVRA_OPTIMIZE_CONIC_CONICREDQ_H
