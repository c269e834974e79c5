// First step of the forward reformulation: every cone of a kind the interior
// point does not take is rewritten into ones it does. Dual exponential and
// dual power cones become primal ones, geometric-mean cones power cones,
// primal power cones are cut down to at most two left members and one right
// member (or become rotated quadratic cones), zero cones are split into
// one-member zero cones and free cones are dropped. Each rewrite pushes one
// change record.
#ifndef KOVRA_OPTIMIZE_CONIC_CONICTYPE_H
#define KOVRA_OPTIMIZE_CONIC_CONICTYPE_H

#include <cstdint>

struct conicref;

// One pass over the cones, cones appended by the pass included: 0, or 1 when
// memory ran out (rewrites done so far stay, each with its record).
int32_t conic_changeconetypes(conicref *ref);

// Power cone k in force with two left members of weight 1/2 (the caller
// checks the weights) to a rotated quadratic cone: 0 or 1.
int32_t conic_changeprimalpowertorotatedquadratic(conicref *ref, int32_t k);

#endif  // KOVRA_OPTIMIZE_CONIC_CONICTYPE_H
