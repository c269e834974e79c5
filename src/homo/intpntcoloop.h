// Conic interior point: the frame of the main loop. Each pass decides
// whether the run is over (termination test, certificate attempt, iteration
// limit), reports progress, logs the measures and hands over to the
// iteration proper; the loop end runs the relaxed test after a numerical
// failure and makes the last report. Also the starting point of the
// homogeneous model and the steps of the set-up that need no factor.
#ifndef KOVRA_HOMO_INTPNTCOLOOP_H
#define KOVRA_HOMO_INTPNTCOLOOP_H

#include <cstdint>

struct intpntco_work;
struct intpntco_scaling;

// Event codes of the progress report: every pass, and the end of the loop.
enum { INTPNTCO_EVENT_ITER = 5, INTPNTCO_EVENT_END = 6 };

// The parts of a pass that live elsewhere. Null entries: checkterm runs the
// termination test of the module, trycert and pass are skipped.
struct intpntco_loophooks {
  void *handle;
  // Termination test with relaxation v; writes termprosta and termsolsta.
  void (*checkterm)(void *handle, intpntco_work *work, intpntco_scaling *sc, double v);
  // Completion of the iterate into a solution or certificate (mode 0 at the
  // top of a pass, 1 after the loop); sets the statuses on success.
  void (*trycert)(void *handle, intpntco_work *work, intpntco_scaling *sc, int32_t mode,
                  double v);
  // One iteration from the scaling to the update: may set stopcode, or a
  // final status (full step).
  void (*pass)(void *handle, intpntco_work *work, intpntco_scaling *sc);
};

// Opens a run: the loop's start time, no code or status yet, tau 1, and a
// negative log level stored back as 0.
void intpntco_loopstart(intpntco_work *work);
// Runs passes until a stop code or a final status; iter counts the passes
// through the loop tail. Returns stopcode.
int32_t intpntco_loopframe(intpntco_work *work, intpntco_scaling *sc, const intpntco_loophooks *h);
// The loop end: code 10 becomes 8, after 8 or 10 the relaxed test and the
// final certificate attempt, the last report and the loop's time. Returns
// the final stopcode.
int32_t intpntco_loopend(intpntco_work *work, intpntco_scaling *sc, const intpntco_loophooks *h);
// The measure block of the log (log level 3 and up).
void intpntco_logmeasures(intpntco_work *work, const intpntco_scaling *sc);

// Barrier degree: one per bound slack, one for tau, one per quadratic or
// rotated cone, three per exponential or power cone, the order of each
// semidefinite block.
double intpntco_barrierdegree(const intpntco_work *work);
// The normalisation of the termination test: 1/(1 + nrm) of b (with the
// bound values and fixed values) and of c (with the semidefinite objective);
// a NaN in a running maximum gives way to the next value.
void intpntco_startnorms(intpntco_work *work, intpntco_scaling *sc);

// Starting point of the homogeneous model from the primal and dual start
// values p and d: linear parts and multipliers zero, every bound pair (p,
// d), quadratic cones (p, 0, ..), rotated cones (p, p, 0, ..)/sqrt 2,
// exponential and power cones at their central points, semidefinite blocks
// p I and d I, tau = kappa = sqrt(p d); with the scaled point and the NT
// scalings of the cones and bound pairs. Returns 0, or 6 when a quadratic
// or rotated cone start lies outside its cone (the later cones are then
// only checked). The semidefinite scalings are not set up here.
int32_t intpntco_startpoint(intpntco_work *work, intpntco_scaling *sc, double p, double d);
// The semidefinite scalings of the start point (blocks p I and d I): W, W^-1,
// W^-1 W^-T and the eigenvalues of the scaled blocks. 0, 8 out of space, or
// 9 another failure of a block.
int32_t intpntco_sdpstart(intpntco_work *work, intpntco_scaling *sc);
// After a start: the semidefinite objective in the scaled space, nrmcs, the
// largest magnitude of A, the point's magnitudes (pnrm of x and barx, dnrm
// 0) and the start regularization (relative 1e-14, absolute 0).
void intpntco_startmagnitudes(intpntco_work *work, intpntco_scaling *sc);
// Complementarity mu of the scaled start over the barrier degree nu, and
// its centrality (smallest scaled complementarity over mu, into *cmes).
// Returns 12 when that smallest complementarity is negative, else 0.
int32_t intpntco_startmeasures(intpntco_work *work, intpntco_scaling *sc, double nu,
                               double *cmes);

// Doubles that intpntco_carvescaling takes from its pool.
int64_t intpntco_scalingpoolsize(const intpntco_work *work);
// Points the vectors of the scaling record at slices of pool (size doubles,
// from *cursor on); the product-form vectors and coefficients start at
// zero. Returns 1, with the record partly set, when a slice would pass the
// end of the pool, else 0.
int32_t intpntco_carvescaling(const intpntco_work *work, intpntco_scaling *sc, double *pool,
                              int64_t size, int64_t *cursor);
// The problem statistics of the log (log level 2 and up).
void intpntco_logproblem(intpntco_work *work);
// Flop model of one iteration from the factor's factorization and solve
// flops (F, S) into work counters 24 and 25, its log (level 1 and up), and
// the number of multiple correctors of the run.
int32_t intpntco_correctors(intpntco_work *work, double F, double S);

// What the driver needs from the factor object and the measure routines.
struct intpntco_solvehooks {
  intpntco_loophooks loop;
  // Factorization and solve flops of the factor object after its set-up.
  double factorflops, solveflops;
  // Objectives, residuals and feasibility measures of the current point.
  void (*measures)(void *handle, intpntco_work *work, intpntco_scaling *sc);
  // Set: the iteration of this module is the pass (loop.pass is ignored).
  int32_t iterate;
};
// The main loop: set-up, starting point, initial measures, passes and the
// loop end; the work storage is released on every way out. Returns stopcode.
int32_t intpntco_solve(intpntco_work *work, const intpntco_solvehooks *hooks, int32_t *ncorr);

// The iteration proper as the loop's pass hook: scaling data, factorization,
// affine direction and full-step test, centering and corrector, multiple
// correctors, step length, update and recovery. Its state (counts across
// iterations, the direction and candidate slices, the status keys) lives in
// an iteration record whose storage is allocated once, before the loop.
struct intpntco_iteration;
// Allocates the record for the work record's sizes with ncorr correctors;
// null when out of space.
intpntco_iteration *intpntco_iterationnew(intpntco_work *work, int32_t ncorr);
void intpntco_iterationfree(intpntco_work *work, intpntco_iteration *it);
// The first len doubles of the record's scratch (after the directions and
// the candidate), free between passes; null when the scratch is shorter.
double *intpntco_iterationscratch(intpntco_iteration *it, int64_t len);
// Places in the record's scratch the scaling's scratch and final packed
// blocks, the block decompositions' workspace (unless the work record has
// one) and W^-1 W^-T (barw, formed there by the passes and read by their
// directions); each stays where it is when the scratch is too short.
void intpntco_iterationplace(intpntco_work *work, intpntco_scaling *sc, intpntco_iteration *it);
// Makes the iteration the pass of h; h's other hooks are kept (called
// through the record). intpntco_solve does so when asked to iterate.
void intpntco_iterationhooks(intpntco_iteration *it, intpntco_loophooks *h);

#endif  // KOVRA_HOMO_INTPNTCOLOOP_H
