// Conic interior point: the end of a run and its diagnostics. The final dual
// slacks rebuilt to lie in the dual cones (intpntco_finalsolution), the
// per-iteration report to the progress hook (intpntco_reportiter), and the
// printed checks of a primal and a dual point (intpntco_checkprimal,
// intpntco_checkdual).
#ifndef KOVRA_HOMO_INTPNTCOFIN_H
#define KOVRA_HOMO_INTPNTCOFIN_H

#include <cstdint>

struct intpntco_work;
struct intpntco_scaling;

// Builds the optimal candidate s = tau c - A'y - B z - P'w (and, with
// certcheck, the certificate candidate s = -(A'y + B z + P'w)) projected onto
// the dual cones, judges them with the termination test (near as its
// relaxation) and stores the chosen one in sconepoint and sbar, with the
// statuses in termprosta and termsolsta. 0; or the status of a failed
// semidefinite projection (1, or 23), with nothing stored.
int32_t intpntco_finalsolution(intpntco_work *work, intpntco_scaling *scaling, int32_t certcheck,
                               double near);

// Rounding floors of the primal and dual residuals of a point (x with its
// packed part xbar, the cone duals s from the first cone member on with the
// packed part sbar, the multipliers y, the weight tau): the unit roundoff
// times the largest sum of magnitudes of the terms that make up one entry of
// A x - tau b (*fp) or of A'y + s - tau c (*fd). A residual at its floor
// cannot be lowered by any step: the arithmetic does not resolve it.
// scratch: numcon + sdpvarlen doubles.
void intpntco_residualfloors(const intpntco_work *work, const double *x, const double *xbar,
                             const double *s, const double *sbar, const double *y, double tau,
                             double *scratch, double *fp, double *fd);

// Copies the iteration's measures into the statistics and calls the progress
// hook with the event code; the hook's first answer becomes the stop code
// while that is 0. Returns the hook's answer (0 without a hook).
int32_t intpntco_reportiter(intpntco_work *work, const intpntco_scaling *scaling, int32_t code);

// Print and return the objective, the bound, cone and equation
// infeasibilities of the primal point (x, bound slacks) and of the dual
// point (y, z, zs, w, s) of the work record, with tau the homogenising
// weight (1.0 for a plain point).
void intpntco_checkprimal(intpntco_work *work, double *pobj, double *bi, double *cni, double *eqi,
                          int64_t *slicepos, double tau, double *slicebuf);
void intpntco_checkdual(intpntco_work *work, double *dobj, double *bi, double *cni, double *eqi,
                        int64_t *slicepos, double tau, double *slicebuf);

#endif  // KOVRA_HOMO_INTPNTCOFIN_H
