// Conic interior point: the step of a pass. One step length for both sides,
// the longest at which every block stays in a wide neighbourhood of the
// central path; the candidate point with its new scalings; its validation
// against the gap, residual and centrality tests; and the recovery from a
// failed step (shorter steps, a repeated pass, a larger regularization, and
// the stall).
#ifndef KOVRA_HOMO_INTPNTCOUPD_H
#define KOVRA_HOMO_INTPNTCOUPD_H

#include <cstdint>

struct intpntco_work;
struct intpntco_scaling;

// The final direction of a pass in the scaled space, with the step data the
// direction computation leaves: per quadratic or rotated cone the linear and
// quadratic coefficients of det and of the squared norm of the scaled point
// along the direction; per semidefinite block those of its complementarity.
// dx covers all numvar entries (cone members scaled), ds and dsu the cone
// members from ks on (dsu unscaled, for the exponential and power cones).
struct intpntco_dir {
  double *dx, *ds, *dsu;
  double *dxbar, *dsbar;      // packed, scaled
  double *dxsl, *dssl;        // per bound entry, scaled
  double *dzsl, *dy, *dyfx;   // multipliers (bound entries, rows, fixed members)
  double dtau, dkappa;        // scaled
  double *qdet1, *qdet2, *qnrm1, *qnrm2;
  double *barc1, *barc2;
  double palpha, dalpha;      // steps to the boundary
};

// ---- Step length ----
// The blocks of the search: bound pairs, tau-kappa, the quadratic and
// rotated cones, the exponential, the power cones, the semidefinite blocks.
int64_t intpntco_numstepblocks(const intpntco_work *work);
// Whether block k is inside the neighbourhood at step t: its complementarity
// along the direction is at least thr.
bool intpntco_stepblockok(const intpntco_work *work, const intpntco_scaling *sc,
                          const intpntco_dir *dir, int64_t k, double t, double thr);
// Negative barrier gradients at an interior point p of the exponential cone
// (p0 >= p1 exp(p2/p1)) and of the power cone with exponent a
// (p0^a p1^(1-a) >= |p2|); false when p is not inside.
bool intpntco_expgrad(const double *p, double *h);
bool intpntco_powgrad(double a, const double *p, double *h);
// The step: bisection on [0, min(palpha, dalpha)] with one block probed at a
// time, cyclically, the failing block first at the next trial; the target
// at t is cgap beta (1 - (1 - gamma) t)/nu. 0 when no step was found (or the
// steps to the boundary are not numbers). *probes counts the block tests.
double intpntco_neighbourstep(const intpntco_work *work, const intpntco_scaling *sc,
                              const intpntco_dir *dir, double gamma, double beta, int64_t *probes);

#endif  // KOVRA_HOMO_INTPNTCOUPD_H
