// Conic interior point: the stages of one iteration between the scaling and
// the step-length search. The factorization of the normal equations with a
// rising absolute regularization (intpntcoaff_factor), the affine direction
// with its status keys and step lengths (intpntcoaff_affine), the affine
// statistics and the test of the full affine step (intpntcoaff_affstep),
// and the centered, corrected direction with the short-step rule
// (intpntcoaff_corrector). The iteration's pass calls them in this order.
//
// Directions are in the scaled space of the iterate, rotated cones with
// their lead pair turned as in conelambda; the bound-entry parts dxsl, dssl
// are scaled by zscale, dzsl and the unscaled cone dual dsu are not.
#ifndef KOVRA_HOMO_INTPNTCOAFF_H
#define KOVRA_HOMO_INTPNTCOAFF_H

#include <cstdint>

struct intpntco_work;
struct intpntco_scaling;

enum {
  INTPNTCO_TIMER_FACTOR = 18,     // "Solver factor"
  INTPNTCO_TIMER_INITDIR = 19,    // "Solver init. dir."
  INTPNTCO_TIMER_AFFSTEP = 20,    // "Solver aff. step size"
  INTPNTCO_TIMER_INITCOR = 21,    // "Solver init. cor."
  INTPNTCO_TIMER_STEPTOBND = 56,  // "Step to boundary"
  INTPNTCO_STA_FACTORFAIL = 6,    // the factorization failed for good
  INTPNTCO_STA_STALL = 8,         // numerical failure or stall
  INTPNTCO_STA_FACTORRETRY = 10,  // the factorization failed after its retries
};

// The direction of a pass.
struct intpntcoaff_dir {
  double *dx;          // numvar
  double *dxsl, *dssl, *dzsl;  // one per bound entry
  double *ds, *dsu;    // cone part (numvar - ks)
  double *dy;          // numcon
  double *dyfx;        // numfxli
  double *dbarx, *dbars;  // packed semidefinite part
  double *dsbaru;      // packed: the unscaled dual step of the semidefinite blocks
  double dtau, dkappa;
};

// The switches and results of the direction cycle of one iteration, and
// the step data of its last direction (carved with the direction).
struct intpntcoaff_pass {
  int32_t usecentering, usecorrector;
  int32_t retry;        // the pass repeats an iteration after a failed update
  double aalpha;        // affine step: min(paalpha, daalpha)
  double aalphacomp;    // 1 - aalpha
  double affstatus;     // (dtau - dkappa) / sqrt(tau kappa) of the affine direction
  double gamma;         // centering of the pass
  double paalpha, daalpha, palpha, dalpha;
  double xdssdx, dxds;  // gap change along the direction and dx'ds
  // Per quadratic or rotated cone (numcone each) and per semidefinite block.
  double *lxs, *xs, *qa, *qb, *qc, *qd, *bare, *barf;
  // Status keys the iterate gets when its step is accepted: per bound entry
  // 3 (dual step shorter) or 2; per Q or R cone 7 to 10; other cones 0.
  int32_t *keyslack, *keycone;
};

// Factors the normal equations of the current scaling (hdiag, lrv, lrw,
// lrv2, lrw2, barw) through the factor object, raising regabs by 100 (from
// at least 1e-12) up to five times after a numerical failure. On failure
// iter is counted and stopcode is 1 (out of space), 6, or 10 after the
// retries. Returns stopcode.
int32_t intpntcoaff_factor(intpntco_work *work, intpntco_scaling *sc);

// Carves the direction and the step data from the slice buffer and resets
// the switches for a new direction cycle. The key arrays are the caller's.
void intpntcoaff_carve(intpntco_work *work, intpntcoaff_dir *dir, intpntcoaff_pass *pass,
                       int64_t *slicepos, double *slicebuf);

// The reduced solve of the tau column of the current factorization into
// taucol; once per factorization, before the first direction. Returns 0 or
// the solve's status.
int32_t intpntcoaff_taucolumn(intpntco_work *work, intpntco_scaling *sc, int64_t *slicepos,
                              double *slicebuf);

// The affine direction, its step data, the status keys and the affine
// steps to the boundary (paalpha, daalpha). Nothing while stopcode is set;
// a failed solve sets stopcode, and so does a quadratic or rotated cone
// whose scaled point is not interior (8, a stall).
void intpntcoaff_affine(intpntco_work *work, intpntco_scaling *sc, intpntcoaff_dir *dir,
                        intpntcoaff_pass *pass, int64_t *slicepos, double *slicebuf);

// The affine statistics (aalpha, affstatus, their log) and, when aalpha
// exceeds 0.9999, the test of the point the affine step reaches: a point
// that passes the termination test replaces the iterate and sets the final
// statuses. Returns 1 when the pass ends here (a final status or a stop
// code), 0 when it goes on to the corrector.
int32_t intpntcoaff_affstep(intpntco_work *work, intpntco_scaling *sc, intpntcoaff_dir *dir,
                            intpntcoaff_pass *pass, int64_t *slicepos, double *slicebuf);

// gamma of the pass from the affine step.
double intpntcoaff_gamma(const intpntcoaff_pass *pass);

// The corrector term of the affine direction, in place: bound entries
// dxsl dssl, the Jordan products of the quadratic and rotated cones over
// dx, the third-order terms of the exponential and power cones, the
// semidefinite products over dbarx, and dtau dkappa. Returns 0, or the
// status of a failed semidefinite product.
int32_t intpntcoaff_correctorterm(intpntco_work *work, const intpntco_scaling *sc,
                                  intpntcoaff_dir *dir, int64_t *slicepos, double *slicebuf);

// The combined direction of the pass with its step data and its steps to
// the boundary (palpha, dalpha), then the short-step rule of problems with
// exponential or power cones. Returns 1 when the rule switched the
// corrector or the centering off and the direction must be computed again
// from the affine one; 0 otherwise (stopcode tells a failure).
int32_t intpntcoaff_corrector(intpntco_work *work, intpntco_scaling *sc, intpntcoaff_dir *dir,
                              intpntcoaff_pass *pass, int64_t *slicepos, double *slicebuf);

struct intpntco_dir;
// The direction of the pass as the step search, the update and the
// correctors read it: every piece copied into dst (carved by
// intpntco_carvedir), the steps to the boundary, and the cone and block
// step polynomials from the pass's step data. For a quadratic or rotated
// cone the norm polynomial is that of u.z (u, z the scaled primal and dual
// trial points, which is |v+|^2 of the new scaled point) and the det
// polynomial is the mean of det u and det z (det v+ is their geometric
// mean; the steps to the boundary keep both positive). The semidefinite
// polynomial is the block's complementarity along the direction.
void intpntcoaff_todir(const intpntco_work *work, const intpntcoaff_dir *src,
                       const intpntcoaff_pass *pass, double palpha, double dalpha,
                       intpntco_dir *dst);

#endif  // KOVRA_HOMO_INTPNTCOAFF_H
