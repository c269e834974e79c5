// Settings and statistics records of the conic interior-point optimizer. The
// conic flow fills intpnt_param before a run; the optimizer writes counts,
// measures, times and work counters into the caller's intpnt_stats.
#ifndef KOVRA_HOMO_INTPNT_H
#define KOVRA_HOMO_INTPNT_H

#include <cstddef>
#include <cstdint>

#include "cpub/workcount.h"

struct intpnt_param {
  int32_t maxiter;       // iteration limit
  int32_t loglevel;      // log verbosity; negative counts as 0
  int32_t reserved;
  int32_t numthreads;    // threads of the factor object and the parallel loops
  int32_t ordermethod;   // ordering choice handed to the factor object
  int32_t gpnumseeds;    // seeds of the graph-partitioning ordering
  double tolzero;
  int32_t offcoltrh;     // dense-column threshold (0 switches detection off)
  int32_t scaling;       // problem scaling on (1) or off (0)
  int32_t purify;        // rounding mode: 0 none, 1 primal, 2 dual, 3 both
  double tolnearrel;     // relaxation of the final termination test
  double tolpfeas;       // primal feasibility tolerance
  double toldfeas;       // dual feasibility tolerance
  double tolaux;
  double tolrelgap;      // relative gap tolerance
  double tolmured;
  double tolinfeas;      // infeasibility tolerance
  double tolpath;
  double tolstepsize;
  double tolaux2;
  uint8_t exploitprimal;
  uint8_t exploitdual;
  int32_t startpoint;
  double startprimal;
  double startdual;
  double tolaux3, tolaux4, tolaux5;
  double tolrelstep;
  double tolaux6;
  int32_t auxint;
  int32_t maxnumcor;
  double tolaux7, tolaux8, tolaux9, tolaux10;
  double objscale;       // reported objectives are objscale times the internal ones
  // The factors the primal data and the objective were divided by (1 when
  // not): the termination test judges gaps and infeasibility rays in the
  // problem's own units, objscale times the internal objectives.
  double primalscale, dualscale;
  int32_t timinglevel;   // 1 or more: time the operations into the statistics
};

// Timer slots of intpnt_stats that the loop routines fill.
enum {
  INTPNT_TIMER_REPORT = 14,
  INTPNT_TIMER_TERM = 17,
  INTPNT_TIMER_UPDATE = 23,
  INTPNT_TIMER_SEARCHDIR = 22,
  INTPNT_TIMER_EIG = 48,
  INTPNT_TIMER_AX = 50,
  INTPNT_TIMER_SDPAX = 51,
  INTPNT_TIMER_ATY = 52,
  INTPNT_TIMER_SDPATY = 53,
  INTPNT_TIMER_CONESCALE = 54,
  INTPNT_TIMER_SDPSCALE = 55,
  INTPNT_TIMER_NEWTON = 57,
  INTPNT_TIMER_REDSOLVE = 58,
  INTPNT_TIMER_VALIDATE = 59,
  INTPNT_TIMER_SDPUPDATE = 60,
  INTPNT_TIMER_SDPJORDAN = 61,
  INTPNT_TIMER_SDPPROJECT = 62,
  INTPNT_TIMER_RESNORMS = 63,
  INTPNT_TIMER_EVALRES = 64,
  INTPNT_TIMER_ITREF = 65,
  INTPNT_TIMER_MULTCORR = 66,
  INTPNT_TIMER_STEPEIG = 67,  // smallest eigenvalues of the step-length tests
  INTPNT_NUMTIMERS = 69,
};

struct intpnt_stats {
  int32_t rescode;       // result code of the last run
  int32_t header[7];     // words kept for the caller
  double times[6];       // [4] loop start, [5] loop end
  int32_t istat[46];     // [36] iteration count, [40] refinement steps
  int64_t lstat[5];
  double dstat[8];       // [1] .. [7] measures of the last iteration report
  workcount work[26];
  double time[INTPNT_NUMTIMERS];    // accumulated seconds per timer slot
  int32_t ncalls[INTPNT_NUMTIMERS]; // calls per timer slot
  int64_t ticks[11];
  int64_t tickcount[11];
};


struct sysenv;
struct canonical;
struct spmat;
struct spm32;
struct intpntco_work;

// The defaults of every field that has one; purify is left to the caller.
void intpnt_defaultparam(intpnt_param *param);
// Zeroes the statistics, counters, times and ticks; the header stays.
void intpnt_initstats(intpnt_stats *stats);

// Slot accessors; the index is not checked.
inline int32_t intpnt_stats_getint(const intpnt_stats *s, uint32_t k) { return s->istat[k]; }
inline void intpnt_stats_setint(intpnt_stats *s, uint32_t k, int32_t v) { s->istat[k] = v; }
inline int64_t intpnt_stats_getlong(const intpnt_stats *s, uint32_t k) { return s->lstat[k]; }
inline void intpnt_stats_setlong(intpnt_stats *s, uint32_t k, int64_t v) { s->lstat[k] = v; }
inline double intpnt_stats_getdou(const intpnt_stats *s, uint32_t k) { return s->dstat[k]; }
inline void intpnt_stats_setdou(intpnt_stats *s, uint32_t k, double v) { s->dstat[k] = v; }
inline workcount *intpnt_stats_workptr(intpnt_stats *s, uint32_t k) { return &s->work[k]; }
inline double *intpnt_stats_timeptr(intpnt_stats *s, uint32_t k) { return &s->time[k]; }
inline void intpnt_stats_setcount(intpnt_stats *s, uint32_t k, int32_t v) { s->ncalls[k] = v; }
inline int64_t intpnt_stats_getticks(const intpnt_stats *s, uint32_t k) { return s->ticks[k]; }
inline void intpnt_stats_setticks(intpnt_stats *s, uint32_t k, int64_t v) { s->ticks[k] = v; }
void intpnt_stats_copywork(const intpnt_stats *s, uint32_t k, workcount *dest);
// time k := the time value at source.
void intpnt_stats_settime(sysenv *sys, intpnt_stats *s, uint32_t k, const double *source);
// Display names of an integer slot and of a timer slot; a slot without a
// name is written as its number.
void intpnt_stats_slotname(uint32_t k, size_t size, char *buffer);
void intpnt_stats_timername(uint32_t k, size_t size, char *buffer);

// Caller's progress callback: (handle, event code, statistics) -> stop answer.
typedef int32_t (*intpnt_callbackfn)(void *handle, int32_t code, intpnt_stats *stats);

// The caller's event code of a factor-object event.
int32_t intpnt_eventcode(uint32_t event);
// Relay of the factor object's events to the caller's callback: a non-zero
// answer is kept as the run's code and stops the factor object (answer 2).
struct intpnt_evrec {
  void *cbhandle;
  intpnt_callbackfn cbfunc;
  int32_t answer;
  intpnt_stats *stats;
};
void intpnt_eventcb(intpnt_evrec *rec, int32_t event, int32_t *answer);

// Flop model of one iteration, from the factor's factorization and solve
// flops (F, S), the entries of A (N), the sum of cubed semidefinite orders
// (C) and the sizes m = rows, n = columns, k = bound slacks, r = cone
// columns, q = linear columns, B = packed semidefinite length.
struct intpnt_flops {
  double factor, initscaling, initcorrector, initsearch, computesearch, stepsize, update;
  double total, multcorr;
};
void intpnt_flopestimate(double F, double S, int64_t N, int64_t C, int64_t m, int64_t n, int64_t k,
                         int64_t r, int64_t q, int64_t B, intpnt_flops *out);
// Multiple correctors chosen from the flop model: 10, 3, 1 or 0.
int32_t intpnt_autocorr(const intpnt_flops *f);
// The correctors of a run: none with exponential or power cones, else
// maxnumcor when it is 0 or more, else the automatic count.
int32_t intpnt_numcorr(int32_t maxnumcor, int32_t num3dcones, int32_t autocount);

// Power-of-two problem scaling of a canonical problem: rows by the largest
// entry of A and of their semidefinite blocks (with b), then the linear
// columns (c, their bound values), then each semidefinite variable's matrix
// indices by 2^k near 1/sqrt of the largest diagonal magnitude (at least 1)
// of its constraint blocks, as a congruence of its blocks in bara and barc.
// rowscale takes numrow factors, colscale numlin1 + numlin2, barscale
// intpnt_barscalesize doubles and ibarwork its *iwork int32. Returns 1.
int64_t intpnt_barscalesize(const canonical *can, int64_t *iwork);
int32_t intpnt_scale(sysenv *sys, canonical *can, double *rowscale, double *colscale,
                     double *barscale, int32_t *ibarwork);
// Undoes intpnt_scale on the data and maps a solution of the scaled problem
// (withsol != 0) back; exact, since every factor is a power of two.
void intpnt_unscale(canonical *can, const double *rowscale, const double *colscale,
                    double *barscale, int32_t withsol);

// The main loop's work record on a canonical problem: the sizes, the cone
// descriptors, the problem data and the solution arrays are the record's own
// (used in place, so a scaling of the problem is seen); what the record needs
// in another form (unsigned cone starts, the semidefinite start arrays, A as
// column and row stores over the problem's arrays)
// is made here and owned by the store.
struct intpnt_workstore {
  uint32_t *conestart;
  uint32_t *sdpdim;
  int64_t *sdpstarts;  // four arrays of numbar + 1
  int64_t *acolend;    // end of each column of A
  spmat *acol, *arow;
};
// 0, or 1 when memory ran out (the store then holds what was made). Fixed
// cone members must have no entries in A and no bound slots (asserted).
int32_t intpnt_fillwork(canonical *can, intpnt_param *param, intpnt_stats *stats,
                        intpntco_work *work, intpnt_workstore *store);
// Builds the row store of A again from the column store (after a scaling).
int32_t intpnt_refreshrows(intpnt_workstore *store);
void intpnt_freework(sysenv *sys, intpnt_workstore *store);

// The sparsity structure of the cones' part of the scaling handed to the
// factor object: the weighted low-rank columns lrv (two per quadratic or
// rotated cone, one for a quadratic cone with a fixed head, none for a
// rotated cone whose only special member is a fixed first one, three per
// exponential or power cone) with one weight each, and the two-sided terms
// lrv2/lrw2 of those rotated cones; the column flags (members of exponential
// and power cones are not active) and the group flags (their columns are
// kept together); and the counts of the quadratic (slots 6..9) and rotated
// (11..14) cones of dimension 1 to 4, plain cones in hist1, the others in
// hist2. Patterns only: the values are written every iteration.
struct intpnt_lowrank {
  spm32 *lrv, *lrv2, *lrw2;
  double *lrw;
  int32_t *active;     // numvar
  int32_t *groupkeep;  // one per lrv column
  int32_t hist1[35], hist2[35];
};
// 0, 1 when memory ran out (what was made stays in lr), or 2 for a cone the
// loop does not take (an exponential or power cone without three members).
// Without cones nothing is made.
int32_t intpnt_lowrank_setup(const intpntco_work *work, intpnt_lowrank *lr);
void intpnt_lowrank_free(sysenv *sys, intpnt_lowrank *lr);

// What the entry needs of the factor object and the main loop, behind one
// table so that the entry's own duties (statistics, scaling, codes, the
// solution's back-scaling, the release) stand on their own.
struct intpnt_seam {
  void *handle;
  // Creates the factor object on the (scaled) problem and runs its symbolic
  // set-up, relaying its events through rec: 0, 1 out of memory, 2
  // numerical failure, any other value a failed set-up.
  int32_t (*setup)(void *handle, canonical *can, const intpnt_param *param, intpnt_evrec *rec);
  // Runs the main loop: the run code; writes can's statuses and solution
  // (homogeneous, not divided by tau) and *tau.
  int32_t (*loop)(void *handle, canonical *can, intpnt_param *param, intpnt_stats *stats,
                  intpnt_callbackfn cbfunc, void *cbhandle, double *tau);
  // Frees what setup made; called on every exit after setup was called.
  void (*release)(void *handle);
  // Optional: receives the loop's work record over the scaled problem (with
  // the low-rank structure) before setup; it lives until the entry returns.
  void (*attach)(void *handle, intpntco_work *work);
};

// Solves the canonical problem: 0, 1 out of memory, 6 or 12 failed set-up,
// the callback's stop answer, or the main loop's code. The problem data is
// restored bit for bit on every exit.
int32_t intpnt_solve(canonical *can, intpnt_param *param, intpnt_stats *stats,
                     intpnt_callbackfn cbfunc, void *cbhandle, const intpnt_seam *seam);

#endif  // KOVRA_HOMO_INTPNT_H
