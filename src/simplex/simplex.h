// The classic simplex: its settings and results records, and the working
// problem that every routine of the classic simplex shares.
//
// Modules of src/simplex:
//   simplex      these records, their defaults and reset
//   simplexcomp  compression of fixed variables and free rows
//   simplexcrash crash basis from row and column marks
//   simplexobj   objective values of a solution and in-place permutations
//   usimplex     shared bookkeeping: timers, progress events, basic-value
//                gather and scatter
//   usimplexvec  sparse work vectors, the pseudo-random generator and small
//                numeric tests
//   usimplexfac  basis list -> LU factor (storage sizing, column hooks,
//                result codes) and the factor quality check
//   usimplexrep  reaction to LU responses; basis repair with artificials
//   usimplexval  basic values, duals and reduced costs by residual correction
//   bsimplex     the basis object kept between optimizations
//   usimplexcand candidate lists of the pricing
//   usimplexratio bucketed long-step ratio test of both variants
//   usimplexrow  lazy row-wise copy of the nonbasic columns
//   usimplexback setback tracker
//   usimplexcrash triangular and maximum-transversal stages of the crash
//   usimplexbnd  implied bounds, their widening and their removal
//   usimplexstat run statistics and printed reports
//   usimplexscale scale factors, applying and removing them
//   psimplex     the primal simplex's iteration loop
//   psimplexprice pricing and the restricted column set
//   psimplexratio the primal ratio test
//   psimplexpivot the primal basis change
//   psimplexrow  row-wise copy of the nonbasic columns and the pivot row
//   psimplexcheck final dual check and work-buffer sizes
//   simplexheap  max-heap of items over a key array, without positions
//   dsimplex     the dual simplex: conventions and work vectors
//   dsimplexrow  row of B^-1, pivot row, row copy and entering column
//   dsimplexratio dual ratio test, its chooser, ray and leaving checks
//   dsimplexupd  updates after a pivot in both dual phases, weights
//   dsimplexrec  recomputations and final multipliers
//   dsimplexexit status of a stopped run, end of the dual-infeasible phase
//   dsimplexpert cost perturbation against dual degeneracy
//   dsimplexprice leaving-row pricing, weight start-up and switch
//   dsimplexsafe accuracy checks, basis-repair statuses, bad-event monitor
//   dsimplexstart start basis of a pass, given multipliers, workspace sizes
//   dsimplexsel  the iteration loops: leaving-row pricing and basic reduced costs
//   dsimplexopt  the entry: passes, dual start, certification
//   simplexclean the clean-up pass's one-row dual step, event forwarders,
//                run workspace sizes and primal ratio test
//   simplexcleanset the clean-up's set-up (duals made to agree with the
//                basis, or a ray) and its dual clean-up
//   simplexcleanopt the clean-up pass: re-optimizes a finished basic solution
//   simplexopt   the driver: every stage of a classic simplex optimization
//                (it sits above the dualizer of src/dualize, which it calls)
//   simplexchoice the driver's decisions: start measures, compression,
//                dualization and the choice of the variant
//   usimplexpair pair-row reformulation and its restore
//
// The working problem (m constraints, n variables), held in plain arrays
// owned by the caller:
//   minimize cfix + cc'xc + c'xx  subject to  A xx - xc = 0,
//   blc <= xc <= buc as bkc says, blx <= xx <= bux as bkx says.
// The constraint activities xc are variables of their own (the logicals);
// the basis-matrix column of logical i is -e_i. A maximization arrives with
// c, cc and cfix negated. Duals: y = slc - suc - cc, so the reduced cost of
// logical i is cc[i] + y[i] and that of variable j is c[j] - A_j'y =
// slx[j] - sux[j]; a reduced cost d >= 0 is the lower dual d, d < 0 the
// upper dual -d.
//
// Index space of basis entries: k < m is the logical of constraint k,
// m + j is variable j; m + n means no index, m no basis position.
//
// Kinds: several settings and counters exist once per kind, indexed 0..3:
// 1 the primal and 2 the dual simplex as the user sees them (a primal simplex
// run on the dualized problem counts as kind 2), 0 the driver's own work,
// 3 totals and other users of the machinery.
#ifndef KOVRA_SIMPLEX_SIMPLEX_H
#define KOVRA_SIMPLEX_SIMPLEX_H

#include <cstdint>

#include "cpub/workcount.h"
#include "prslv/prslv.h"

struct sysenv;

// Bound keys (the public KVR_BK_ values). A lower bound exists for LO, FX
// and RA, an upper bound for UP, FX and RA.
enum {
  SIMPLEX_BK_LO = 0,
  SIMPLEX_BK_UP = 1,
  SIMPLEX_BK_FX = 2,
  SIMPLEX_BK_FR = 3,
  SIMPLEX_BK_RA = 4,
};

inline bool simplex_haslower(int32_t bk) {
  return bk == SIMPLEX_BK_LO || bk == SIMPLEX_BK_FX || bk == SIMPLEX_BK_RA;
}
inline bool simplex_hasupper(int32_t bk) {
  return bk == SIMPLEX_BK_UP || bk == SIMPLEX_BK_FX || bk == SIMPLEX_BK_RA;
}

// How far x lies outside the bounds bk gives it, 0 inside.
inline double simplex_boundviol(int32_t bk, double x, double l, double u) {
  double v = 0.0;
  if (simplex_haslower(bk) && l - x > v) v = l - x;
  if (simplex_hasupper(bk) && x - u > v) v = x - u;
  return v;
}

// Status keys (the public KVR_SK_ values).
enum {
  SIMPLEX_SK_UN = 0,  // unknown
  SIMPLEX_SK_BS = 1,  // basic
  SIMPLEX_SK_SB = 2,  // superbasic: nonbasic between its bounds, or free
  SIMPLEX_SK_LO = 3,  // nonbasic at the lower bound
  SIMPLEX_SK_UP = 4,  // nonbasic at the upper bound
  SIMPLEX_SK_FX = 5,  // nonbasic at its fixed value
  SIMPLEX_SK_IF = 6,  // infeasible
};

// Problem status (prosta) and solution status (solsta) of a result; a
// problem counts as solved when solsta is OPTIMAL, PRIMCER or DUALCER.
enum {
  SIMPLEX_PRO_UNKNOWN = 0,
  SIMPLEX_PRO_PDFEAS = 1,
  SIMPLEX_PRO_PFEAS = 2,
  SIMPLEX_PRO_DFEAS = 3,
  SIMPLEX_PRO_PINFEAS = 4,
  SIMPLEX_PRO_DINFEAS = 5,
};
enum {
  SIMPLEX_SOL_UNKNOWN = 0,
  SIMPLEX_SOL_OPTIMAL = 1,
  SIMPLEX_SOL_PFEAS = 2,
  SIMPLEX_SOL_DFEAS = 3,
  SIMPLEX_SOL_PRIMCER = 5,
  SIMPLEX_SOL_DUALCER = 6,
};

// Internal result codes of the classic simplex (simplex_info.resp).
enum {
  SIMPLEX_OK = 0,
  SIMPLEX_NOMEM = 1,            // out of memory
  SIMPLEX_MAXITER = 4,          // iteration limit
  SIMPLEX_MAXTIME = 5,          // time limit
  SIMPLEX_STOPPED = 6,          // stopped by the progress callback
  SIMPLEX_OBJCUT = 15,          // objective cut reached
  SIMPLEX_SURPLUS = 20,         // more basic keys than the basis holds
  SIMPLEX_LUFAIL = 23,          // the LU cannot take the size, or failed otherwise
  SIMPLEX_SINGULAR = 26,        // basis singular
  SIMPLEX_SETBACKS = 27,        // too many setbacks
  SIMPLEX_LUFULL = 30,          // LU entry storage full
  SIMPLEX_PIVTOL = 31,          // pivot tolerance exhausted in phase one
  SIMPLEX_INTERNAL = 33,        // internal stop
  SIMPLEX_CONDOVERFLOW = 34,    // a condition estimate overflowed
};

// Progress events: 37 and 38 when the driver starts and ends, 39..44 from
// the primal and 45..50 from the dual simplex, in the same order (39 and 45
// start a run, 44 and 50 end one).
enum {
  SIMPLEX_EVT_BEGIN = 37,
  SIMPLEX_EVT_END = 38,
  SIMPLEX_EVT_PRIMAL_FIRST = 39,
  SIMPLEX_EVT_PRIMAL_LAST = 44,
  SIMPLEX_EVT_DUAL_FIRST = 45,
  SIMPLEX_EVT_DUAL_LAST = 50,
};

struct simplex_info;
// The caller's progress callback: nonzero asks the run to stop.
typedef int32_t (*simplex_progressfn)(sysenv *sys, void *handle, int32_t event,
                                      simplex_info *info);

// Timer slots of simplex_info.kindtimer (their printed labels belong to the
// run statistics).
enum {
  SIMPLEX_NTIMERS = 35,
  SIMPLEX_TIMER_DUALS = 6,       // "Time forming s"
  SIMPLEX_TIMER_LUFACTOR = 8,    // "LU factor"
  SIMPLEX_TIMER_XB = 19,         // "Forming XB"
  SIMPLEX_TIMER_DUALOBJ = 28,    // "Dual obj"
};

// Settings of one optimization, filled by the caller (simplex_defaultparam,
// then the task's parameters). Arrays of four are per kind.
struct simplex_param {
  int32_t optimizer;        // 0 free, 1 primal, 2 dual, 3 clean-and-optimize path
  int32_t cleanoptimizer;   // optimizer of the clean-and-optimize step
  int32_t hotstart;         // 0 none, 1 given (judged), 4 primal feasible or keys only,
                            // 5 dual feasible, 6 feasibility unknown, 7..9 clean-step modes
  int32_t degen;            // degeneration handling 0..4
  int32_t reformulation;    // 0 free, 1 on, 2 off, 3 aggressive
  int32_t scaling;          // 0 scale, 1 no scaling
  int32_t scalingmethod;    // 0 powers of two, 1 free
  int32_t compress;         // the driver may compress the problem
  int32_t maximize;         // the user's objective is maximized (costs arrive negated)
  int32_t savelu;           // keep the basis factor for a later hot start
  int32_t nonsingular;
  int32_t solveform;        // 0 free, 1 the primal, 2 the dual
  int32_t switchoptimizer;  // exchange primal and dual for a dualized problem
  int32_t reserved;         // must be 0
  int32_t primalrestrictsel;
  int32_t dualrestrictsel;
  int32_t hotstartsk;       // use the status keys only
  int32_t nofactoruse;      // do not reuse a stored basis factor
  int32_t dupvec;           // interchangeable columns: 0 off, 1 free, 2 on
  int32_t primalphaseone;   // set by the caller (no default)
  int32_t dualphaseone;     // set by the caller (no default)
  int32_t crash[4];
  int32_t maxiter[4];
  double maxtime[4];        // seconds
  int32_t resetiter[4];     // clear the kind's iteration counters when its simplex starts
  int32_t maxrecheck[4];    // re-verifications before a final status is accepted unconfirmed
  int32_t maxsetbacks[4];
  int32_t selectifmethod[4];  // phase-one pricing of infeasibilities (0 means 1)
  int32_t selection[4];     // pricing: 0 free, 1 partial, 2 full, 3 ase, 4 se, 5 devex
  int32_t refactorfreq[4];  // 0 automatic
  double tolx[4];           // primal feasibility tolerance
  double tols[4];           // dual feasibility tolerance
  double lutolrelpiv[4];    // relative pivot tolerance of the basis factor
  double tolpiv[4];         // absolute pivot tolerance of the dual ratio test
  int32_t lowerobjcutfinite;
  double lowerobjcut;       // set by the caller (no default)
  int32_t upperobjcutfinite;
  double upperobjcut;       // set by the caller (no default)
  int32_t presolveloglevel;
  int32_t presolveuse;      // 0 off, 1 on, 2 free
  int32_t lindepuse;
  int32_t lindepabsworktrh;
  int32_t lindeprelworktrh;
  int32_t eliminatormaxfill;  // set by the caller (no default)
  int32_t eliminatormaxnumtries;
  int64_t maxnumreductions;   // -1 unlimited
  double presolvetolx;
  double presolvetols;
  double presolvetolaij;      // smallest matrix entry the presolve keeps
  double presolvetolabslindep;
  double presolvetolrellindep;
  int32_t loglevel;         // 0 silent ("deblev" in the printed parameters)
  int32_t detaillog;        // detail messages: bound resets, inserted artificials
  int32_t timinglevel;      // nonzero: timers are taken
  int32_t logfreq[4];
  double tolabspiv;         // absolute pivot tolerance; also the relative pivot
                            // threshold of a new basis object
  int32_t flipmode;         // dual long steps: 0 cover the slope, 1 integral steps, 2 as walked
  int32_t dualinfstart;     // the dual simplex's start is dual infeasible (set during a set-up)
  // The clean-up pass: basis tolerances (the task's basis tolerances on x
  // and s), the zero tolerance of reduced costs and steps, the smallest
  // pivot a column matching accepts, and the reduced cost below which a
  // basic entry's dual is cleaned to zero.
  double basistolx, basistols;
  double cleantol, cleanpivtol, cleandualtol;
};

// Per-kind iteration counters.
struct simplex_kindcount {
  int32_t iter;      // iterations
  int32_t infiter;   // infeasible iterations
  int32_t degiter;   // degenerate iterations
  int32_t flipiter;  // bound flips
  int32_t setbacks;
  int32_t start1, start2;  // values given when the kind's run starts
};

// Results and statistics of one optimization (simplex_resetinfo).
struct simplex_info {
  int32_t resp;  // result code (SIMPLEX_ codes above)
  double kindstart[4];  // time stamps of the start and end of a kind's run
  double kindtime[4];
  simplex_kindcount kindcount[4];
  // The reported measures: objective and feasibility of the primal and of
  // the dual simplex, in this order.
  double primobj, primfeas, dualobj, dualfeas;
  int32_t negobj;    // report the negated objective
  int32_t solvalid;  // the working solution is usable
  int32_t restrictrun, mergedsolve;
  int32_t siftactive;  // the sifting cycles are running
  int32_t nestedrun;  // a nested run of the primal simplex is in progress
  int32_t presolved;
  int32_t cbsel1;  // report cbval1 instead of the primal objective
  double cbval1;
  int32_t dualcbsel1;  // report dualcbval1 instead of the dual objective
  double dualcbval1;
  int32_t cbsel2;  // report cbval2 instead of the primal infeasibility
  double cbval2;
  int32_t dualcbsel2;  // report dualcbval2 as the dual infeasibility
  double dualcbval2;
  int32_t dualized;  // the working problem is the dual of the user's
  int32_t swapsign;  // exchange objective and feasibility within each reported pair
  int32_t sumiters;  // total the iterations of both variants in kind 3
  int32_t logdue;    // a log line is due
  double objref;     // the value reported as the final objective
  int32_t curkind;   // the kind running
  int32_t mergedsetup;
  int32_t ownrowcopy;  // the driver built the row-wise copy and frees it
  int32_t nohotstart;
  int32_t dualchoice;  // 0 keep the primal, 1 dualize, 2 undecided, 3 no verdict yet
  int32_t primalclean;
  // The caller of the dual simplex runs the primal simplex on a primal
  // feasible basis that the dual leaves dual infeasible (then primalclean).
  int32_t primalafterdual;
  int32_t perturbed;
  int32_t wideproblem;
  int32_t primaldone;
  int32_t perturbok;
  int32_t objcuthigh, objcutlow;
  int32_t stopfeasible;
  int32_t skipobjcut;
  int32_t longsteps;
  int32_t phaseonecode;
  int32_t sizes[4];  // numcon, numvar at entry; numcon, numvar of the working problem
  int64_t quecount[4], quelen[4];  // pricing-queue searches and entries searched
  int32_t luupdstat[2];
  double kindtimer[4][SIMPLEX_NTIMERS];
  int32_t kindlu[4][3];  // the third counts basis repairs
  prslv_stats presolvestats;
  int32_t inithotstart[4], initbasnum[4], initbasrank[4], initlufactored[4];
  int32_t lastrefresh, prevsetsize, prevpoolsize;
  // Work measures that steer the pricing and the pivot-row products.
  workcount btrannz;    // nonzeros of the rows of B^-1 formed for pivot rows
  workcount pivrownz;   // nonzeros of the pivot rows formed
  workcount pricework;  // work of the full pricing method
  workcount colwork;    // column work of the pivot rows
  int32_t randstate;    // state of usimplex_rand
  // Dual simplex: the working costs differ from the saved ones (a shift or
  // a perturbation); steepest-edge solve statistics (entries of the solves,
  // updated positions with a nonzero solve entry, those of them that are
  // leaving-row candidates); entries of the entering columns.
  int32_t costshifted;
  int64_t senz;
  workcount sework;
  int32_t seupd, secand;
  int32_t entnz;
  workcount entwork;
  int32_t sbfix;     // the dual simplex's handling of superbasic starts (2: fixed first)
  int32_t inphase1;  // the dual simplex stays in its first phase: no objective cut-off test
  int32_t dualform;   // the problem given to the simplex is the dual form of the user's
  int32_t cleanup;    // the result still needs a clean-up pass (perturbed or shifted costs)
  int32_t certifying;  // the dual simplex confirms a primal infeasibility certificate
  double certobj;      // the objective reached when the certification started
  int32_t dualsgiven;  // the dual simplex's next set-up takes y from slc - suc - cc
};

void simplex_defaultparam(simplex_param *param);
// Resets every result; sizes and presolvestats are left as they are.
void simplex_resetinfo(sysenv *sys, simplex_info *info);
void simplex_setseed(simplex_info *info, int32_t seed);

#endif  // KOVRA_SIMPLEX_SIMPLEX_H
