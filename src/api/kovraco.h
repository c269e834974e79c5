// The conic evaluation of a stored solution for tasks without quadratic
// terms: activities and reduced costs, the primal and dual objective values
// and the semidefinite violations. Only the interior solution has
// semidefinite values and ACC duals; for the others their terms are zero.
#ifndef KOVRA_API_KOVRACO_H
#define KOVRA_API_KOVRACO_H

#include <cstdint>

#include <kovra.h>

#include "optimize/optconic.h"

struct kvrtaskt;

// For a defined solution (each output may be NULL): xcout = A xx + <barA_i,
// barX>; yout = y (not for the integer solution); rcout = scale c - A'y (A'y
// not for the integer solution) - the ACC rows' adjoint of doty; barwork (not
// for the integer solution) = scale barC - sum y_i barA_i - the barF adjoint
// of doty, over the total packed length.
KVRrescode_enum kovraco_activity(kvrtaskt *task, int32_t whichsol, double *xcout, void *unused,
                                 double *yout, double *rcout, double scale, double *barwork);
// c'xx + f cfix + sum <barC_j, barX_j>, f the solution's certificate factor.
KVRrescode_enum kovraco_primalobj(kvrtaskt *task, int32_t whichsol, double *pobj);
// f cfix + the bound terms slc_i blc_i (lower sides) - suc_i buc_i (upper
// sides) over constraints and variables + sum doty_a'(b_a - g_a) over ACCs.
KVRrescode_enum kovraco_dualobj(kvrtaskt *task, int32_t whichsol, double *dobj);
// Semidefinite violations of the listed (NULL: the first n) semidefinite
// variables of the interior solution: of barx with scale 1, and of bars with
// scale +1 minimizing, -1 maximizing. The other solutions write nothing.
KVRrescode_enum kovraco_barvarpviol(kvrtaskt *task, int32_t whichsol, int32_t n,
                                    const int32_t *list, double *viol);
KVRrescode_enum kovraco_barvardviol(kvrtaskt *task, int32_t whichsol, int32_t n,
                                    const int32_t *list, double *viol);
// bars += value barC over the packed blocks of all semidefinite variables.
KVRrescode_enum kovraco_addbarcdual(kvrtaskt *task, double *bars, double value);
// v += x bars of the solution (nothing when it has no semidefinite duals).
void kovraco_barsaxpy(kvrtaskt *task, int32_t whichsol, double *v, double x);

// The single conic problem a task becomes: the task's variables followed by
// one column per member of each conic ACC, the task's constraints followed by
// one row per member of each zero cone and one row per member of each ACC, the
// task's bar variables followed by one per semidefinite ACC, and one conic
// block per old-style cone (other than zero cones) and per conic ACC. The
// problem minimizes: c, cfix and barc carry the objective sign. The solution
// arrays receive the optimizer's results in this numbering. The record is the
// optimizer's problem and result records in one: it is built in place and
// handed to the optimizer as both, without a copy.
struct kovraco_problem : optconic_problem, optconic_result {
  int32_t numblock;  // conic blocks
  int64_t nummem;    // their members
  int64_t barlen;    // packed length of all bar variables
};

// Builds the problem of the task; on failure the record may hold part of its
// arrays, which kovraco_freeproblem releases.
KVRrescode_enum kovraco_buildproblem(kvrtaskt *task, kovraco_problem *prob);
void kovraco_freeproblem(kvrtaskt *task, kovraco_problem *prob);

// The conic optimizer's settings from the task's parameters.
void kovraco_fillparam(kvrtaskt *task, optconic_param *param);
// Solves the task with the conic optimizer into its interior solution.
KVRrescode_enum kovraco_optimize(kvrtaskt *task);
// Progress hook of the conic optimizer; handle is a kovraco_cbctx.
struct kovraco_cbctx {
  kvrtaskt *task;
  void *reserved;
  const double *start;  // when the conic path began
};
int32_t kovraco_intpntcb(void *handle, int32_t event, optconic_info *info);
// Copies the conic optimizer's measures into the task's information items.
void kovraco_putintpntinfo(kvrtaskt *task, const optconic_info *info, const double *start);
// b + a + b / 3: room for a pool of b entries that may grow by a and a third.
int64_t kovraco_poolcapacity(int32_t a, int64_t b);

#endif  // KOVRA_API_KOVRACO_H
