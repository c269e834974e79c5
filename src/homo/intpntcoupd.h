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
  double *dsbaru;             // packed, unscaled dual step (null: from dsbar)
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

// ---- Candidate point ----
// The candidate of an update attempt, in slices of the loop's pool carved
// once per update loop: the new point with its scaled point and scalings
// (laid out as the current ones), and the measures the validation forms.
struct intpntco_cand {
  double tau, kappa, tklambda, tauscale;
  double *x, *s;                        // numvar; cone members from ks
  double *xbar, *sbar;                  // packed
  double *bndslack, *bndslackdual, *bnddual;  // per bound entry
  double *ydual, *fxdual;
  double *conelambda;                   // scaled point of the cone members
  double *bndlambda, *zscale;           // per bound entry
  double *qconefactor, *qconepoint;     // per cone, per member
  double *cone3dm, *cone3dmi;           // nine per 3-d cone
  double *sdplambda;                    // per order
  double *sdpfwdmat, *sdpscalemat;      // full storage: W and W^-1
  double *sdpwwpacked;
  double *conelambdadet, *conelambdanrm;  // per quadratic or rotated cone
  double *work;                         // numvar: the unscaling of the cones
  double *sdptmp[3];                    // full storage each
  // Products and measures of the validation.
  double *ax, *aty, *atybar;
  // Whether the validation's residual norms kept R'(barA'y - tau C)R (in
  // sdpdualsc of the scaling record), and its tau.
  int32_t atybarscok = 0;
  double atybarsctau = 0.0;
  double cgap, cx, by, pfeas, dfeas, dfeassc, dfeas2, dfeas2sc, gfeas, gfeassc;
  double pfeasinf, dfeasinf, resaux, cmes;
  // The status keys of the pass (per bound entry, per cone), copied into the
  // work record's skx and skc with an accepted candidate; null: none.
  const int32_t *keyslack, *keycone;
  // 1 while the semidefinite blocks' update waits for its second stage
  // (the decomposition): the candidate leaves it so, the validation finishes it.
  int32_t sdpstaged = 0;
  // The unscaled dual step that sbar was formed from (sbar = S + alpha
  // step), null when the update formed it: the validation may then lend
  // sbar's pages to the decomposition and form it again.
  const double *sbarstep = nullptr;
};
// Doubles intpntco_carvecand takes; it returns 1 when a slice would pass the
// end of the pool, else 0. sdpwwpacked is the first full-storage work array
// (packed in place once the blocks' update is done). Without blocks the
// packed block arrays (xbar, sbar, atybar) and the three work arrays are
// left null: intpntco_steppass then lends them from its slices while it
// updates and validates (intpntco_correctors lends its own squares), so
// they share pages with the direction's scratch; atybar takes the tau
// column's packed part, spent once the direction is formed.
int64_t intpntco_candsize(const intpntco_work *work, int32_t blocks = 1);
int32_t intpntco_carvecand(const intpntco_work *work, intpntco_cand *cand, double *pool,
                           int64_t size, int64_t *cursor, int32_t blocks = 1);

// Failure kinds of an update attempt.
enum {
  INTPNTCO_UPD_OK = 0,
  INTPNTCO_UPD_CENTRALITY = 1,
  INTPNTCO_UPD_GAP = 2,
  INTPNTCO_UPD_EMPTYCONE = 3,
  INTPNTCO_UPD_RESIDUAL = 4,
  INTPNTCO_UPD_NOSTEP = 5,
  INTPNTCO_UPD_BOUNDARY = 6,
  INTPNTCO_UPD_SPACE = 8,
  INTPNTCO_UPD_SDP = 9,
  INTPNTCO_UPD_SCALING = 10,
};
// The candidate at step alpha, taken in the scaled space of every block: the
// new scaled point of each block and its new scaling, and the primal and
// dual values from them. The current point is not touched. Returns 0, or
// the failure kind: 6 a quadratic or rotated cone left its interior (or has
// no members), 10 the scaling of an exponential or power cone failed, 8 out
// of space and 9 another failure in a semidefinite block.
int32_t intpntco_candidate(intpntco_work *work, const intpntco_scaling *sc, const intpntco_dir *dir,
                           double alpha, intpntco_cand *cand);

// Validation of the candidate at step alpha of a pass with centering gamma
// (beta the neighbourhood fraction): the gap must fall to rho = 1 - 0.2
// alpha (1 - gamma) of its value, the primal, dual, bound-dual and gap
// residuals in proportion (or to their tolerances), and every block must lie
// in the neighbourhood beta g+/nu. An accepted candidate becomes the current
// point with its measures (0); otherwise nothing changes and the failure
// kind is returned: 2 gap, 4 residuals, 3 a cone without members or with a
// zero scaled point, 1 centrality (also a quadratic cone whose new scaled
// point is not strictly inside, and measures that are not numbers). Scratch
// slices come from slicebuf at *slicepos, restored on return.
int32_t intpntco_validate(intpntco_work *work, intpntco_scaling *sc, intpntco_cand *cand,
                          double alpha, double gamma, double beta, int64_t *slicepos,
                          double *slicebuf);

// ---- Recovery ----
// What a pass of an iteration keeps across its attempts and the iterations.
struct intpntco_passstate {
  int32_t retry;      // 0 at the start of an iteration, 1 after a restart or a given-up pass
  int32_t ncorr;      // correctors of the run; 0 after the first restart
  int32_t nreg;       // regularization increases since the last accepted step
  double gamma;       // centering of the pass, lowered by 1 during the update
  double affstatus;   // the pass's affine status value, reported as statistic 7
  int32_t attempts;   // update attempts of the last pass (diagnostics)
};
// The direction of a pass, computed with the iteration's factorization: it
// fills dir and gamma, and may set stopcode (a failed computation).
struct intpntco_passhooks {
  void *handle;
  void (*direction)(void *handle, intpntco_work *work, intpntco_scaling *sc, intpntco_dir *dir,
                    intpntco_passstate *st);
};
// Consecutive boundary failures after which an update gives up shrinking
// its step by 0.9999 and counts as exhausted.
enum { INTPNTCO_MAXBOUNDARY = 50 };
// The part of an iteration from the direction to the new point: step length,
// update attempts and their reactions (shorter steps, one restart of the
// pass with retry set and no correctors, giving the iteration up with a
// larger absolute regularization sc->regabs, 1e-12 and then a thousand times
// more, and the stall: stopcode 8 when the regularization has reached 1 or
// grown twice without an accepted step). Out of space ends the run with 1.
// The cursor of the pool is restored on return.
void intpntco_steppass(intpntco_work *work, intpntco_scaling *sc, const intpntco_passhooks *hooks,
                       intpntco_passstate *st, intpntco_dir *dir, intpntco_cand *cand, double beta,
                       int64_t *slicepos, double *slicebuf);

// ---- Multiple centrality correctors ----
// Doubles of one direction's pieces and step data, and their carving (1 when
// a slice would pass the end of the pool).
int64_t intpntco_dirsize(const intpntco_work *work);
int32_t intpntco_carvedir(const intpntco_work *work, intpntco_dir *dir, double *pool, int64_t size,
                          int64_t *cursor);
// dst := src, every piece and the step data.
void intpntco_copydir(const intpntco_work *work, const intpntco_dir *src, intpntco_dir *dst);
// The complementarity targets of a corrector: for the full step along dir,
// each block's product of its primal and dual trial points (the Jordan
// product for a quadratic cone and a semidefinite block) moved into [lo, hi]
// by the correction written into corr: dtau (tau-kappa), dxsl (bound pairs),
// the cone entries of dx (quadratic and rotated cones), dxbar (semidefinite
// blocks; the eigenvalue corrections into lambda, per order). A, V, V2 are
// full-storage areas. 0, or the failure of a semidefinite product (1 or 23).
int32_t intpntco_corrtargets(intpntco_work *work, const intpntco_scaling *sc,
                             const intpntco_dir *dir, double lo, double hi, intpntco_dir *corr,
                             double *A, double *V, double *V2, double *lambda, int64_t *slicepos,
                             double *slicebuf);
// Centres the targets: with m their mean over the barrier degree (the cone
// heads and the semidefinite corrections counted), each becomes m minus
// itself (the other cone entries their negatives, the blocks m I - T).
void intpntco_corrcentre(intpntco_work *work, const intpntco_scaling *sc, intpntco_dir *corr,
                         const double *lambda);
// What the correctors take from the direction computation.
struct intpntco_corrhooks {
  void *handle;
  // The direction for the complementarity targets in corr (no residual
  // part), in place.
  void (*corrdirection)(void *handle, intpntco_work *work, intpntco_scaling *sc, intpntco_dir *corr,
                        double gamma);
  // The step data of a direction (its cone and block polynomials, dxds, xdssdx).
  void (*finish)(void *handle, intpntco_work *work, intpntco_scaling *sc, intpntco_dir *dir);
  // The primal and dual steps to the boundary along a direction.
  void (*steptoboundary)(void *handle, intpntco_work *work, intpntco_scaling *sc,
                         const intpntco_dir *dir, double *tp, double *td);
};
// Up to ncorr correctors on the pass's direction dir (with its palpha and
// dalpha): each is added scaled by the current step and kept only when it
// lengthens the step; the rounds end at the first that does not, once the
// improvement is below 0.001, or after ncorr accepted. corr and trial are
// carved directions; the semidefinite work areas as for the targets (null A,
// V and V2: slices of the scratch for each round's targets). A failed
// semidefinite product sets stopcode. Returns the correctors accepted.
int32_t intpntco_correctors(intpntco_work *work, intpntco_scaling *sc, const intpntco_corrhooks *h,
                            intpntco_dir *dir, intpntco_dir *corr, intpntco_dir *trial,
                            int32_t ncorr, double gamma, double *A, double *V, double *V2,
                            double *lambda, int64_t *slicepos, double *slicebuf);

// Makes the candidate the current point: its scalings, scaled point, point,
// per-block data and products (the measures are the validation's to copy).
void intpntco_takecand(intpntco_work *work, intpntco_scaling *sc, const intpntco_cand *cand);

#endif  // KOVRA_HOMO_INTPNTCOUPD_H
