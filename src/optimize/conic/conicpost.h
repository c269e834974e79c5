// Post-step of the conic reformulation: carries the interior point's solution
// of the canonical problem into the result arrays of the reformulation record,
// in the numbering of the reformulated problem. It undoes what the cone-block
// layout did (column signs, member scales and shifts, dropped rows, removed
// variables, bounds split into slots); the recorded changes are undone
// afterwards by the back-transformation, which starts from these arrays.
#ifndef KOVRA_OPTIMIZE_CONIC_CONICPOST_H
#define KOVRA_OPTIMIZE_CONIC_CONICPOST_H

#include <cstdint>

struct canonical;
struct conicref;

// Fills prosta, solsta and the result arrays of ref from the output fields of
// can (only read): 0, or 1 when memory ran out. A certificate (solution status
// 5 to 8) is a ray: bounds, fixed values and shifts then add nothing.
int32_t conic_poststep(const canonical *can, conicref *ref);

#endif  // KOVRA_OPTIMIZE_CONIC_CONICPOST_H
