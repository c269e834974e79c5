// Bulk input of a linear problem (KVR_inputdata) and the classification of
// the problem a task holds (KVR_getprobtype and the predicates below, which
// the optimizer dispatch and the solution functions use to choose a path).
#ifndef KOVRA_API_KOVRAINPUT_H
#define KOVRA_API_KOVRAINPUT_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

// 1 when true, else 0; no checks.
// No quadratic terms, cones, semidefinite variables or affine conic constraints.
int32_t kovradat_islinear(const kvrtaskt *task);
// No quadratic terms in the objective or in any constraint.
int32_t kovradat_noquadratic(const kvrtaskt *task);
// Some constraint has quadratic terms.
int32_t kovradat_hasqcon(const kvrtaskt *task);
// Cones, semidefinite variables or affine conic constraints.
int32_t kovradat_isconic(const kvrtaskt *task);
int32_t kovradat_hasdjc(const kvrtaskt *task);
// The KVR_PROBTYPE_... value of the task.
int32_t kovradat_getprobtype(const kvrtaskt *task);
// KVR_RES_ERR_MIXED_CONIC_AND_NL, reported, when quadratic terms meet conic parts.
KVRrescode_enum kovradat_checkmixed(kvrtaskt *task);

#endif  // KOVRA_API_KOVRAINPUT_H
