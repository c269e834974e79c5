// Euclidean projections onto the quadratic, the primal power and the primal
// exponential cone, as the reformulation needs them to decide whether constant
// cone members are feasible and to build certificates when they are not. They follow the
// conventions of the dense-math cone projections (proj = the projection onto
// the cone, polar = the projection onto the polar cone, v = proj + polar,
// dist = ||v - proj||) and stand in for them until the dense-math environment
// provides them; then the callers switch and this module goes.
#ifndef KOVRA_OPTIMIZE_CONIC_CONICPROJ_H
#define KOVRA_OPTIMIZE_CONIC_CONICPROJ_H

#include <cstdint>

// Quadratic cone v0 >= ||v1..||; proj, polar and dist may be NULL. Returns 0.
int32_t conicproj_quadcone(int64_t n, const double *v, double *proj, double *polar, double *dist);

// Primal power cone prod v_i^a_i >= ||v_nl..||, v_0..v_nl-1 >= 0, with nl
// weights a summing to 1; dist may be NULL. Returns 0, or 2 for a missing array.
int32_t conicproj_ppowcone(int32_t n, int32_t nl, const double *alpha, const double *v,
                           double *proj, double *polar, double *dist);

// Primal exponential cone v0 >= v1 exp(v2 / v1), v1 > 0 (and its closure);
// proj, polar and dist may be NULL. Returns 0.
int32_t conicproj_expcone(const double *v, double *proj, double *polar, double *dist);

#endif  // KOVRA_OPTIMIZE_CONIC_CONICPROJ_H
