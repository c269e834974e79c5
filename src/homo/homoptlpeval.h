// Evaluation of an iterate of the homogeneous LP interior point (scaling of
// the normal equations, complementarity, residuals and their norms), its
// starting point and the status test.
#ifndef KOVRA_HOMO_HOMOPTLPEVAL_H
#define KOVRA_HOMO_HOMOPTLPEVAL_H

#include <cstdint>

#include "homo/homoptlp.h"

// A point with its products and residuals: the current iterate (the
// record's own arrays) or a trial point.
struct homoptlp_point {
  double *x, *s, *xu, *su, *y, *yu;
  double tau, kappa;
  double *Ax, *Aty;              // m, n
  double *rp, *rpu, *rd, *rdu;   // m, nu, n, nu
  homoptlp_measures meas;
};

// out = beta out + alpha A x, and out = A'y, through the factor object.
void homoptlp_mulA(homoptlp_ctx *ctx, double beta, double alpha, double *out, const double *x);
void homoptlp_mulAt(homoptlp_ctx *ctx, double *out, const double *y);

// The record's iterate as a point (its arrays, tau, kappa and measures).
homoptlp_point homoptlp_current(homoptlp_ctx *ctx);
// Every measure of pt: the three parts (complementarity, primal, dual) run
// as three tasks on the pool, then the totals.
void homoptlp_measure(homoptlp_ctx *ctx, homoptlp_point *pt);
// Scaling of the normal equations for the iterate: d, its root, omega, the
// two upper-bound numbers, the cone's Nesterov-Todd values (theta, w, v)
// and its rank term, and the regularized form when regulevel > 0.
void homoptlp_scaling(homoptlp_ctx *ctx);
// Scaling and measures of the iterate; factor tolerance 5 from the residuals.
void homoptlp_evaluate(homoptlp_ctx *ctx);
// The starting point (the record's iterate, its keys, tau and kappa), from
// one affine step at a provisional point, or a fixed point when that
// factorization fails numerically. resp = 1 when space runs out.
void homoptlp_startpoint(homoptlp_ctx *ctx);
// 1 and prosta/solsta set when the iterate is optimal or an infeasibility
// certificate under the relaxations r (gap) and g (feasibility and
// certificates); 0 otherwise.
int32_t homoptlp_checkstatus(homoptlp_ctx *ctx, int32_t r, int32_t g);
// Whether the residuals, weighed by the iterate, move the objectives by at
// most a tenth of the feasibility tolerances, relative: to first order the
// primal objective is off by y'rp / tau^2 and the dual one by x'rd / tau^2
// (with the upper parts), and the feasibility tests alone pass with errors
// far above that where the multipliers are large.
bool homoptlp_objaccurate(const homoptlp_ctx *ctx);
// The estimate behind it: the larger of the two, relative to the objective.
double homoptlp_objerror(const homoptlp_ctx *ctx);

#endif  // KOVRA_HOMO_HOMOPTLPEVAL_H
