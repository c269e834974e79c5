// Reduction of exponential, power and infinity-norm cones with constant
// members. Exponential and infinity-norm cones only lose variable bounds that
// their heads imply. A power cone (by now at most two left members and one
// right member) is dropped when all members are constant and feasible,
// becomes one-member cones when two members are constant, becomes a quadratic
// cone when it has one left member, and proves primal infeasibility or
// ill-posedness when its constant left members allow no point.
#ifndef KOVRA_OPTIMIZE_CONIC_CONICREDX_H
#define KOVRA_OPTIMIZE_CONIC_CONICREDX_H

#include <cstdint>

struct conicref;

// Each: 0, or 1 when memory ran out.
int32_t conic_reduceexp(conicref *ref, int32_t k);
int32_t conic_reducepower(conicref *ref, int32_t k);
int32_t conic_reduceinfnorm(conicref *ref, int32_t k);

#endif  // KOVRA_OPTIMIZE_CONIC_CONICREDX_H
