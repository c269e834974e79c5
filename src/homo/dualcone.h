// Euclidean projections onto the dual exponential cone and the dual power
// cone of three members, as the final solution of the conic interior point
// needs them. They stand in for the dense-math cone projections until those
// exist; then the caller switches and this module goes.
//
// Exponential cone K: the closure of {x1 > 0, x0 >= x1 exp(x2 / x1)}; its
// dual: the closure of {s2 < 0, s0 >= -s2 exp(s1 / s2 - 1)}. Power cone with
// parameter 0 < a < 1: x0^a x1^(1-a) >= |x2|, x0, x1 >= 0; its dual:
// (s0/a)^a (s1/(1-a))^(1-a) >= |s2|, s0, s1 >= 0. Both duals are projected
// through the Moreau decomposition: proj_K*(v) = v + proj_K(-v).
#ifndef KOVRA_HOMO_DUALCONE_H
#define KOVRA_HOMO_DUALCONE_H

// p := the projection of v onto the primal cone; p and v may coincide.
void dualcone_projpexp(const double *v, double *p);
void dualcone_projppow(double a, const double *v, double *p);
// p := the projection of v onto the dual cone; p and v may coincide.
void dualcone_projdexp(const double *v, double *p);
void dualcone_projdpow(double a, const double *v, double *p);

#endif  // KOVRA_HOMO_DUALCONE_H
