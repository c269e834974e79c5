// Euclidean projections onto the quadratic, rotated quadratic, infinity-norm,
// one-norm, exponential, power and geometric-mean cones.
//
// Every projection reads a point v (nothing in v changes) and writes up to
// three outputs: proj, the projection onto the cone K; polar, the projection
// onto the polar cone -K* (by the Moreau decomposition v - proj); dist,
// ||v - proj||. Results: 0 success, 1 no work buffer, 2 an invalid argument
// (a required array NULL, a sign not +-1; nothing is written), 3 the
// projection could not be computed (a failed bracket or sort, as when v holds
// NaN). Which outputs may be NULL is said per function.
//
// Cones (x0 the first entry):
//   quadratic            x0 >= ||x1..||
//   rotated quadratic    2 x0 x1 >= ||x2..||^2, x0, x1 >= 0
//   infinity-norm        x0 >= max |xi|, i >= 1; its dual, the one-norm cone x0 >= sum |xi|
//   primal exponential   closure of {x1 > 0, x0 >= x1 exp(x2 / x1)}
//   dual exponential     closure of {x2 < 0, x0 >= -x2 exp(x1 / x2 - 1)}
//   primal power         prod x_i^a_i >= ||z||, x >= 0 (x the first nl entries, z the rest,
//                        weights a_i in (0, 1) summing to 1)
//   dual power           prod (x_i / a_i)^a_i >= ||z||, x >= 0
//   geometric mean       the power cones with nl = n - 1 and equal weights
#ifndef KOVRA_MATH_MATHEXT_CONE_H
#define KOVRA_MATH_MATHEXT_CONE_H

#include <cstdint>

struct sysenv;
struct bufenv;
struct mathenv;

// proj, polar and dist may be NULL. Always 0.
int32_t mathext_projquadcone(sysenv *sys, mathenv *env, int64_t n, const double *v, double *proj,
                             double *polar, double *dist);
// Rotates the first two entries into a quadratic cone; n doubles of work from
// buf. dist may be NULL.
int32_t mathext_projrquadcone(sysenv *sys, bufenv *buf, mathenv *env, int32_t n, const double *v,
                              double *proj, double *polar, double *dist);
// polar and dist may be NULL.
int32_t mathext_projinfnormcone(sysenv *sys, mathenv *env, int32_t n, const double *v, double *proj,
                                double *polar, double *dist);
// The one-norm cone; dist may be NULL.
int32_t mathext_projdinfnormcone(sysenv *sys, mathenv *env, int32_t n, const double *v,
                                 double *proj, double *polar, double *dist);
// out := the projection onto sign K for the infinity-norm cone K (sign +1 or
// -1), rest := v - out. out also serves as work space, so it is overwritten
// even when the result is not 0. rest and dist may be NULL.
int32_t mathext_projnormcone(mathenv *env, int32_t n, const double *v, double *out, double *rest,
                             double *dist, double sign);
// v has 3 entries; dist may be NULL.
int32_t mathext_projpexpcone(sysenv *sys, const double *v, double *proj, double *polar,
                             double *dist);
int32_t mathext_projdexpcone(sysenv *sys, const double *v, double *proj, double *polar,
                             double *dist);
// The function whose root rho (the ratio x2 / x1 of the projection) gives the
// exponential-cone projection of the 3 entries at v: *h and *dh at rho.
// Always 1 (the derivative is written).
int32_t mathext_expconefn(void *v, double *h, double *dh, double rho);

// Power cones of n entries, the first nl weighted by alpha (normalised by the
// caller); dist may be NULL. The dual cone takes nl doubles of work from the
// table's pool unless nl = 2.
int32_t mathext_projppowcone(sysenv *sys, mathenv *env, int32_t n, int32_t nl, const double *alpha,
                             const double *v, double *proj, double *polar, double *dist);
int32_t mathext_projdpowcone(sysenv *sys, mathenv *env, int32_t n, int32_t nl, const double *alpha,
                             const double *v, double *proj, double *polar, double *dist);
// Geometric-mean cones: the weights 1 / (n - 1) are made in n - 1 doubles from buf.
int32_t mathext_projpgmcone(sysenv *sys, bufenv *buf, mathenv *env, int32_t n, const double *v,
                            double *proj, double *polar, double *dist);
int32_t mathext_projdgmcone(sysenv *sys, bufenv *buf, mathenv *env, int32_t n, const double *v,
                            double *proj, double *polar, double *dist);
// The primal power-cone projection of the point (x, z), x of nl entries and z
// of n - nl: proj = (p, sp z), polar = (d, sd z). dist may be NULL.
int32_t mathext_projpowconecore(sysenv *sys, mathenv *env, int32_t n, int32_t nl,
                                const double *alpha, const double *x, const double *z,
                                double *proj, double *polar, double *dist);

// Root data of mathext_powconefn: the point and its weights.
struct mathext_powconedata {
  const double *x;
  const double *z;
  double nrmz;
  int32_t nl;
  const double *alpha;
};
// f(r) = r - prod l_i(r)^a_i for the weighted entries l_i at norm r of the
// projected z; 1 when *df was written (df non-NULL and usable), else 0.
int32_t mathext_powconefn(void *data, double *f, double *df, double r);

#endif  // KOVRA_MATH_MATHEXT_CONE_H
