// The conic optimizer: its entry (choice between solving the problem as posed
// and solving its dual), the flow through the conic reformulation, the
// interior point and back, the dual form, and the solution checks shared with
// the solution evaluation (a diagnostic check of a linear solution and how far
// symmetric matrices lie outside the semidefinite cone).
#ifndef KOVRA_OPTIMIZE_OPTCONIC_H
#define KOVRA_OPTIMIZE_OPTCONIC_H

#include <cstdint>

#include "cpub/workcount.h"
#include "homo/intpnt.h"
#include "prslv/prslv.h"

struct sysenv;
struct bufenv;
struct mathenv;
struct kosm;
struct afcoco;
struct canonical;
struct cottont;

// Settings of one conic optimizer run, filled by optconic_defaultparam and then
// from the task's parameters. Fields marked reserved keep their defaults.
struct optconic_param {
  int32_t maxiter;         // 200
  int32_t reserved1;       // 0
  int32_t reserved2;       // 0
  int32_t numthreads;      // worker slots
  int32_t timinglevel;     // 0
  int32_t solveform;       // 1 primal, -1 dual, 0 free
  int32_t ordermethod;     // 0 free, 1..5 a fixed ordering
  int32_t gpnumseeds;
  int64_t reserved3;
  double tolzero;          // 1e-13
  int32_t offcoltrh;       // dense-column threshold, 30
  int32_t scaling;         // 1
  double tolnearrel;       // 1.0
  double tolpfeas, toldfeas;  // 1e-10
  double tolaux;           // 1e-10
  double tolrelgap, tolmured, tolinfeas, tolpath;  // 1e-8
  double tolstepsize;      // 1e-10
  double tolaux2;          // 10.0
  int8_t exploitprimal, exploitdual;  // must stay 0
  int32_t freestart;       // 1 free starting point, 0 constant
  double psafe, dsafe;     // 1.0
  double tolaux3;          // 10.0
  double tolaux4, tolaux5; // 0.1, 0.25
  double steprel;          // 0.9999
  double steprel2;         // 0.9999
  int32_t diffstep;        // 1
  int32_t maxnumcor;       // -1
  int32_t purify;          // 1 none, 2 primal, 3 dual, 4 both, 5 automatic
  double reserved4[5];     // 0.1, 100, 100, 100, 1
  int32_t presolveloglevel;
  int32_t presolveuse;
  int32_t lindepuse, lindepabsworktrh, lindeprelworktrh;
  int32_t elimmaxnumtries, elimmaxfill;  // -1
  int32_t presolvemaxnumpass;
  int64_t presolvemaxnumreductions;      // -1
  double presolvetolx;      // 1e-8
  double presolvetolpert;   // 1e-6
  double presolvetols;      // 1e-8
  double presolvetolaij;    // 1e-12
  double presolvetolabslindep;  // 1e-6
  double presolvetolrellindep;  // 1e-10
  double reserved5[2];      // 1e-8, 0.01
};
int32_t optconic_defaultparam(optconic_param *param);

// Measures of one run, read by the caller's progress function. Time values
// are seconds of the system context's clock.
enum : int32_t {
  OPTCONIC_NUMWORK = 32,
  OPTCONIC_NUMDOU = 16,
  OPTCONIC_NUMINT = 48,
  OPTCONIC_NUMLONG = 32,  // from 9 on: nanosecond clocks
  OPTCONIC_NUMTIME = 48
};
struct optconic_info {
  int32_t solvedual;        // 1 when the dual form was solved
  double head[6];           // [0] the run's start; the interior point's head times
  workcount work[OPTCONIC_NUMWORK];
  double dstat[OPTCONIC_NUMDOU];  // 1, 2 objectives; 3, 4 feasibility; 6 optimality status
  int32_t istat[OPTCONIC_NUMINT]; // 27 dense factor order; 36 iterations; 42, 43 purification
  int64_t lstat[OPTCONIC_NUMLONG];  // 4 factor nonzeros
  double time[OPTCONIC_NUMTIME];    // 9 ordering time
  double starttime, endtime;
  prslv_stats presolve;  // filled by presolve and postsolve when presolve runs
};
void optconic_resetinfo(optconic_info *info);

// Events the entry sends upstream around a run.
enum : int32_t { OPTCONIC_EV_BEGIN = 4, OPTCONIC_EV_END = 7 };

// Upstream progress function: (handle, internal event code, information) ->
// 0 to go on, nonzero to stop.
typedef int32_t (*optconic_progressfn)(void *handle, int32_t event, optconic_info *info);

// The callback record the entry hands to the flow.
struct optconic_cbrec {
  sysenv *sys;
  optconic_info *info;
  void *handle;
  optconic_progressfn func;
};

// Where the optimizer runs.
struct optconic_env {
  sysenv *sys;
  cottont *pool;
  bufenv *buf, *buf2;
  mathenv *math;
  const char *statname;  // statistics name, "" when unset
};

// The problem in the optimizer's input form, which the optimizer only reads.
// A is by columns in pool form: columns j hold sub/val[ptrb[j] .. ptre[j]),
// poolsize the pool length and poolfree its free entries at the end. Cone
// items are over variables; their types are 2..13.
struct optconic_problem {
  int32_t numcon, numvar, numbarvar;
  double cfix;
  double *c;
  kosm *barc;  // one column; rows = bar variables (none without them)
  int64_t poolsize, poolfree;
  int64_t *ptrb, *ptre;
  int32_t *sub;
  double *val;
  kosm *bara;  // rows = bar variables, columns = constraints
  int32_t *bkc;
  double *blc, *buc;
  int32_t *bkx;
  double *blx, *bux;
  afcoco *cones;
  int32_t *bardim;
};

// The results, caller-owned: the interior solution in the problem's terms.
// Per cone item: one key (types 4..13) or one per member (types 2, 3) at
// skn + sknptr[k], member duals at doty + dotyptr[k].
struct optconic_result {
  int32_t prosta, solsta;
  int32_t *skc, *skx, *skn;
  const int64_t *sknptr;
  double *xc, *xx, *barx, *y, *doty;
  const int64_t *dotyptr;
  double *slc, *suc, *slx, *sux, *bars;
};

// A basic solution slot handed through to presolve; the flow only clears its statuses.
struct optconic_basic {
  int32_t prosta, solsta;
  int32_t *skc, *skx;
  double *xc, *xx, *y, *slc, *suc, *slx, *sux;
};

// Solves the problem, as posed or through its dual (by the settings' solve
// form and, when free, a structural estimate of the two normal-equation
// systems), announcing the run to the progress function with events 4 and 7.
// Returns an internal result: 0, 1 out of space, or the flow's code.
int32_t optconic_optimize(const optconic_env *env, const optconic_param *param,
                          const optconic_problem *prob, int32_t initsol, optconic_result *res,
                          optconic_basic *basic, optconic_info *info, void *handle,
                          optconic_progressfn func);

// The form the structural estimate picks for a problem without bar
// variables: 1 primal, -1 dual, 0 when out of space.
int32_t optconic_chooseform(sysenv *sys, const optconic_problem *prob);

// The flow on one form; dualind = 1 when prob is the dual built by
// optconic_solvedual (the primal and dual tolerances then trade places).
int32_t optconic_solve(const optconic_env *env, const optconic_param *param, int32_t dualind,
                       const optconic_problem *prob, optconic_result *res, optconic_basic *basic,
                       optconic_info *info, optconic_cbrec *cbrec);

// Builds the dual of a problem without bar variables, solves it with the flow
// and maps its solution back into res.
int32_t optconic_solvedual(const optconic_env *env, const optconic_param *param,
                           const optconic_problem *prob, optconic_result *res,
                           optconic_info *info, optconic_cbrec *cbrec);

// The dual and its results, built by optconic_builddual: constraints one per
// variable (fixed at c), variables in the order constraint duals, extra duals
// of ranged constraints, bound duals of variables, cone duals; owned arrays
// released by optconic_freedual. optconic_mapdual carries the dual's results
// (res of the record) back into the primal's.
struct optconic_dual {
  optconic_problem prob;
  optconic_result res;
  void *owned;
};
int32_t optconic_builddual(sysenv *sys, mathenv *math, const optconic_problem *prob,
                           optconic_dual *dual);
void optconic_mapdual(sysenv *sys, const optconic_problem *prob, const optconic_dual *dual,
                      optconic_result *res);
void optconic_freedual(optconic_dual *dual);

// Callbacks of the interior point and of presolve: copy the statistics into
// the information record (the interior point's), then ask the upstream function.
int32_t optconic_intpntcb(void *cbrec, int32_t event, intpnt_stats *stats);
int32_t optconic_presolvecb(void *cbrec, int32_t event, void *stats);

// The interior point the flow runs; tests put a double of it here. The
// default is the conic interior point.
typedef int32_t (*optconic_intpntfn)(const optconic_env *env, canonical *can,
                                     intpnt_param *param, intpnt_stats *stats,
                                     intpnt_callbackfn cbfunc, void *cbhandle);
extern optconic_intpntfn optconic_intpnt;
int32_t optconic_defaultintpnt(const optconic_env *env, canonical *can, intpnt_param *param,
                               intpnt_stats *stats, intpnt_callbackfn cbfunc, void *cbhandle);

// Diagnostic check of a solution of a linear problem (keys 0 LO .. 4 RA):
// residuals, bound violations, complementarity (solsta 1, log level 9 and
// up) and both objectives, printed on the system context's message
// callbacks; changes nothing.
void optconic_checklinear(sysenv *sys, bufenv *buf, mathenv *env, int32_t loglevel,
                          int32_t numcon, double tolp, double toleq, double told, double toldeq,
                          double tolc, double cfix, int32_t numvar, const double *cc,
                          const double *c, const int64_t *ptrb, const int64_t *ptre,
                          const int32_t *sub, const double *val, const int32_t *bkc,
                          const double *blc, const double *buc, const int32_t *bkx,
                          const double *blx, const double *bux, int32_t solsta,
                          const int32_t *skc, const int32_t *skx, const double *xc,
                          const double *xx, const double *y, const double *slc,
                          const double *suc, const double *slx, const double *sux);

// For k matrices, each the packed lower triangle (column after column) of a
// d x d block with d = dims[j]: viol[i] = max(0, -lambda_min(scale * block)),
// the block being list[i] (or i without a list). The blocks lie one after
// another in packed, in index order, so a listed block is read at its own
// offset. A Cholesky attempt settles blocks above order 2 that are positive
// definite. Returns 0, 1 when work space is missing, 12 when the eigenvalue
// kernel fails; the violations after a failure stay 0.
int32_t optconic_barvarviol(sysenv *sys, bufenv *buf, mathenv *env, const int32_t *dims,
                            const double *packed, int32_t k, double scale, const int32_t *list,
                            double *viol);

#endif  // KOVRA_OPTIMIZE_OPTCONIC_H
