// Forward changes of the conic reformulation: they turn the presolved conic
// problem into the shape the cone-block layout takes. Nearly equal bounds
// are merged, crossing bounds end the changes with a certificate of primal
// infeasibility, the cones are rewritten, reduced and normalised, inequality
// rows get slack variables, free variables outside the cones go into one
// quadratic cone, and semidefinite variables of order 1 and 2 become a
// variable and a rotated quadratic cone. Every change is recorded first.
//
// Afterwards every constraint is an equality or free, every variable outside
// the cones has a bound, and every cone in force is quadratic, rotated
// quadratic, primal exponential, primal power or an infinity-norm cone.
#ifndef KOVRA_OPTIMIZE_CONIC_CONICFWD_H
#define KOVRA_OPTIMIZE_CONIC_CONICFWD_H

#include <cstdint>

struct conicref;
struct conic_input;

// Makes the working copy of in and runs the changes: 0 when they finished
// (prosta is set when they proved the problem infeasible or ill-posed), 1 when
// memory ran out, or the code of a failed step. The record stays releasable
// with conic_free in every case.
int32_t conic_forward(const conic_input *in, conicref *ref);

// The pass over the cones after their constant members were reduced: each
// cone in force, those appended by the pass included, is brought into one of
// the six shapes the layout takes, removed, or proves the problem infeasible.
// One-member cones left by the reduction become constraints, are dropped when
// their constant member satisfies them, or prove infeasibility when it does
// not. 0, 1 when memory ran out, or the code of a failed step.
int32_t conic_conepass(conicref *ref);

#endif  // KOVRA_OPTIMIZE_CONIC_CONICFWD_H
