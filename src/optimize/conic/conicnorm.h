// Normalisation of quadratic and rotated quadratic cones before the cone-block
// set-up sees them. The members are put in a fixed order (heads; members that
// are a single variable with one bound; with two bounds; all others; one
// member for all non-zero constants), a single-variable member limited from
// above is negated so that every such member is bounded below, the constant
// tail members are merged into one member holding the norm of their values,
// and zero constants are dropped. The cone is unchanged by these steps, and
// the back-transformation maps the solution back through the recorded
// permutation and signs. Also here: a rotated cone with constant heads becomes
// a quadratic cone, a power cone with one left member a quadratic cone, and
// the count of the members that are not a first-seen bounded variable.
#ifndef KOVRA_OPTIMIZE_CONIC_CONICNORM_H
#define KOVRA_OPTIMIZE_CONIC_CONICNORM_H

#include <cstdint>

struct conicref;

// Each: 0 (also when nothing was to be done or a certificate was written), or
// 1 when memory ran out.
int32_t conic_normalizequadratic(conicref *ref, int32_t k);
int32_t conic_normalizerotatedquadratic(conicref *ref, int32_t k);
int32_t conic_changeprimalpowertoquadratic(conicref *ref, int32_t k);

// The head member p of cone k is a j + c >= 0 with a > 0 and j has no lower
// bound: gives j the lower bound -c/a the head implies. 0, or 1 when the
// record could not be stored.
int32_t conic_addlower(conicref *ref, int32_t k, int32_t p, int32_t j, double a, double c);

// Clears bits (one per variable) and then, for every cone in force in index
// order and its members in order, sets the bit of the single free variable of
// a member row the first time it is seen. counts[k] receives the number of
// members of cone k that are not such a first-seen bounded variable.
void conic_markconevars(const conicref *ref, uint32_t *bits, int32_t *counts);

#endif  // KOVRA_OPTIMIZE_CONIC_CONICNORM_H
