// Cone-block set-up: turns the reformulated problem (equality constraints,
// bounded variables, affine rows and cones of six types) into the layout of
// the interior point's problem. It numbers the equality rows, lays out the
// linear variables and one slot per member of every cone block, orders the
// blocks, decides for every member whether it is a plain variable, a constant
// or a new slack tied to its row, and counts members by their bounds. The
// order of cones and members decides which member claims a variable, so the
// layout is the same every time for the same record. A single-variable member
// whose bounds its block cannot take at its place (bounded above only, bounded
// after a member without bound slots, any bound in an infinity-norm block)
// becomes a row member, its variable a linear one; so does a constant member
// of an infinity-norm block. Other combinations the interior point does not
// take are internal errors.
#ifndef KOVRA_OPTIMIZE_CONIC_CONICBLK_H
#define KOVRA_OPTIMIZE_CONIC_CONICBLK_H

#include <cstdint>

#include "optimize/conic/canonical.h"

struct conicref;
struct sysenv;
struct mathenv;

// Fills the layout (every output zero or none first): 0, or 1 when memory ran
// out; arrays already made stay in the layout for conic_freeconeblocks.
int32_t conic_setupconeblocks(const conicref *ref, conic_coneblocks *out);
// Frees the arrays of a layout (doubles through the dense-math environment)
// and zeroes it.
void conic_freeconeblocks(sysenv *sys, mathenv *menv, conic_coneblocks *blocks);

// Member classes.
enum : int32_t { CONIC_MEMBER_CONST = 0, CONIC_MEMBER_DIRECT = 1, CONIC_MEMBER_SLACK = 2 };
// Class of a member row: constant (every variable fixed), direct (exactly one
// variable j is not fixed and claims[j] equals the marker, that is j is not
// yet claimed) or slack. Terms with a zero coefficient do not count. b
// receives the constant part; for a direct member j and a receive the
// variable and its coefficient.
int32_t conic_classifymember(const conicref *ref, int64_t row, int32_t marker,
                             const int32_t *claims, double *b, int32_t *j, double *a);

#endif  // KOVRA_OPTIMIZE_CONIC_CONICBLK_H
