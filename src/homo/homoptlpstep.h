// Steps of the homogeneous LP interior point: steps to the boundary, the
// common step with its neighbourhood and gap safeguards, separate primal and
// dual steps, status keys from the affine direction, the second-order term,
// multiple centrality correctors and the trial point.
#ifndef KOVRA_HOMO_HOMOPTLPSTEP_H
#define KOVRA_HOMO_HOMOPTLPSTEP_H

#include <cstdint>

#include "homo/homoptlp.h"
#include "homo/homoptlpdir.h"
#include "homo/homoptlpeval.h"

// The step factors indexed by stepidx or by a backtracking count; past the
// last entry each further pass divides by 10.
extern const double homoptlp_steptable[12];

// The cone's quadratic forms along a direction: q(a) = xqx + a xqdx + a^2
// dxqdx for the primal point, the same with s for the dual one.
struct homoptlp_conestep {
  double xqx, xqdx, dxqdx;
  double sqs, sqds, dsqds;
};

// Largest steps in (0, 1/capinv] that keep x, xu, the cone point and tau,
// kappa (primal) and s, su, the cone point and tau, kappa (dual) feasible.
void homoptlp_maxstep(const homoptlp_ctx *ctx, const homoptlp_dir *dir, double capinv,
                      double *apmax, double *admax, homoptlp_conestep *cs);
// One common step from alpha0 backtracking over the step table: every pair
// product (and sqrt of the cone's forms) at least the neighbourhood target,
// with gapcheck also a sufficient decrease of the gap. 1 with the step in
// *alphap and *alphad, 0 (both 0) when it falls below minstep.
int32_t homoptlp_commonstep(homoptlp_ctx *ctx, const homoptlp_dir *dir, double alpha0,
                            double gamma, double sf, double beta, int32_t gapcheck,
                            const homoptlp_conestep *cs, double *alphap, double *alphad);
// Steps to the boundary with cap 1 (the common step without neighbourhood
// when the cone is present).
void homoptlp_boundarystep(homoptlp_ctx *ctx, const homoptlp_dir *dir, double *ap, double *ad);

// For callers outside the loop: the primal step to the boundary of the
// linear and upper parts of (x, xu) along (dx, dxu), at most 1/capinv; the
// steps of the linear parts of dir cut where tau or kappa would turn
// negative; and the range of x over keys 2 and of s over keys 3 (linear and
// upper parts; DBL_MAX and 0 when empty).
double homoptlp_primalmaxstep(const homoptlp_ctx *ctx, const double *x, const double *xu,
                              const double *dx, const double *dxu, double capinv);
void homoptlp_jointmaxstep(const homoptlp_ctx *ctx, const homoptlp_dir *dir, double capinv,
                           double *apmax, double *admax);
void homoptlp_keyranges(const homoptlp_ctx *ctx, double *xmin, double *xmax, double *smin,
                        double *smax);

// Keys from the affine direction: 2 where x changes relatively less than s,
// else 3; the cone positions 2. Returns the number of changed keys of the
// linear and upper parts.
int32_t homoptlp_updatekeys(const homoptlp_ctx *ctx, const homoptlp_dir *dir, int32_t *skx,
                            int32_t *sku);
// The free positions plus the keys 2 of the linear and upper parts.
int32_t homoptlp_countsbas(const homoptlp_ctx *ctx, const int32_t *skx, const int32_t *sku);

// Second-order term of the affine direction (whose cone parts are
// overwritten by W dx and W^-1 ds).
void homoptlp_secondorder(const homoptlp_ctx *ctx, homoptlp_dir *aff, double *r2, double *r2u,
                          double *r2tk);

// Weight of a corrector: maximize a subject to h_i + a g_i + v gc_i >= 0 for
// the 2 count constraints, from the vertex (1, 0) of -v <= 0, a <= 1, by a
// dual simplex on two slots. (0, 0) when the program is infeasible.
void homoptlp_corrweight(int32_t count, const double *h, const double *g, const double *gc,
                         double *a, double *v);
// Gondzio-type correctors on the direction dir of target mut (at most maxncor).
void homoptlp_correctors(homoptlp_ctx *ctx, homoptlp_dir *dir, double mut, int32_t maxncor);

// The steps of one attempt.
struct homoptlp_steps {
  double apmax, admax;  // steps to the boundary (cap 1/sf)
  double alphap, alphad;
  int32_t diffstep;     // separate primal and dual steps
};
// Step lengths: separate steps when usefast allows them and they pass the
// neighbourhood and gap tests, else the common step.
void homoptlp_steplengths(homoptlp_ctx *ctx, const homoptlp_dir *dir, double gamma, double eta,
                          double sf, int32_t usefast, homoptlp_steps *st);
// The trial point of a step (its vectors given by the caller) with its measures.
void homoptlp_trial(homoptlp_ctx *ctx, const homoptlp_dir *dir, const homoptlp_steps *st,
                    homoptlp_point *trial);

#endif  // KOVRA_HOMO_HOMOPTLPSTEP_H
