// Solutions of a task: the interior-point, basic and integer solution side by
// side, their storage, the rules by which their statuses are downgraded when
// the problem changes, and the access functions.
//
// A solution's arrays have the task's capacities as lengths, so appends within
// the capacities need no reallocation; only the first numcon, numvar and
// numcone entries mean anything. A solution type lacks some arrays (the
// integer solution has no duals, the basic solution no cone keys or conic
// duals): those stay NULL. An undefined solution has no arrays at all.
#ifndef KOVRA_API_KOVRASOL_H
#define KOVRA_API_KOVRASOL_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

enum { KOVRASOL_TYPES = 3 };

// One slot per solution type (KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG).
struct solblock {
  int32_t prosta[KOVRASOL_TYPES];
  int32_t solsta[KOVRASOL_TYPES];
  int32_t defined[KOVRASOL_TYPES];
  double *xx[KOVRASOL_TYPES];    // [maxnumvar] all types
  double *xc[KOVRASOL_TYPES];    // [maxnumcon] all types
  double *y[KOVRASOL_TYPES];     // [maxnumcon] interior and basic
  double *doty[KOVRASOL_TYPES];  // [ACC pool capacity] interior
  double *slc[KOVRASOL_TYPES];   // [maxnumcon] interior and basic
  double *suc[KOVRASOL_TYPES];
  double *slx[KOVRASOL_TYPES];   // [maxnumvar] interior and basic
  double *sux[KOVRASOL_TYPES];
  double *snx[KOVRASOL_TYPES];   // [maxnumvar] interior
  int32_t *skx[KOVRASOL_TYPES];  // [maxnumvar] all types
  int32_t *skc[KOVRASOL_TYPES];  // [maxnumcon] all types
  int32_t *skn[KOVRASOL_TYPES];  // [maxnumcone] interior and integer
  // Packed lower triangles of all semidefinite variables, interior only.
  int64_t barlen[KOVRASOL_TYPES];
  double *barx[KOVRASOL_TYPES];
  double *bars[KOVRASOL_TYPES];
  // 1 while every status above is known to be unknown, so that resetting
  // them again costs nothing. Set by kovrasol_resetstatus; anything
  // that stores a status other than unknown clears it, through this module
  // or after kovrasol_alloc (which clears it too).
  int32_t unknown;
};

// ---------------------------------------------------------------- storage

// Defines a solution (a no-op for the main arrays when it is defined). A new
// definition starts with unknown statuses and UNK keys. The interior
// solution's semidefinite arrays follow the current total packed length on
// every request. KVR_RES_ERR_SPACE, reported, leaves everything as it was.
KVRrescode_enum kovrasol_alloc(kvrtaskt *task, int32_t whichsol);
// Frees a solution's arrays; it becomes undefined with unknown statuses.
void kovrasol_delete(kvrtaskt *task, int32_t whichsol);
void kovrasol_deleteall(kvrtaskt *task);

int32_t kovrasol_isdefined(const kvrtaskt *task, int32_t whichsol);
int32_t kovrasol_getprosta(const kvrtaskt *task, int32_t whichsol);
int32_t kovrasol_getsolsta(const kvrtaskt *task, int32_t whichsol);
void kovrasol_putprosta(kvrtaskt *task, int32_t whichsol, int32_t prosta);
void kovrasol_putsolsta(kvrtaskt *task, int32_t whichsol, int32_t solsta);

// The arrays themselves (NULL when absent).
double *kovrasol_getxx(kvrtaskt *task, int32_t whichsol);
double *kovrasol_getxc(kvrtaskt *task, int32_t whichsol);
double *kovrasol_gety(kvrtaskt *task, int32_t whichsol);
double *kovrasol_getslc(kvrtaskt *task, int32_t whichsol);
double *kovrasol_getsuc(kvrtaskt *task, int32_t whichsol);
double *kovrasol_getslx(kvrtaskt *task, int32_t whichsol);
double *kovrasol_getsux(kvrtaskt *task, int32_t whichsol);
double *kovrasol_getsnx(kvrtaskt *task, int32_t whichsol);
int32_t *kovrasol_getskc(kvrtaskt *task, int32_t whichsol);
int32_t *kovrasol_getskx(kvrtaskt *task, int32_t whichsol);
int32_t *kovrasol_getskn(kvrtaskt *task, int32_t whichsol);
double *kovrasol_getbarx(kvrtaskt *task, int32_t whichsol);
double *kovrasol_getbars(kvrtaskt *task, int32_t whichsol);
// The duals of ACC i: doty at the ACC's offset.
double *kovrasol_getaccdoty(kvrtaskt *task, int32_t whichsol, int64_t i);
// Checks whichsol only; every non-NULL output receives a status or an array.
KVRrescode_enum kovrasol_getsolutionptrs(kvrtaskt *task, int32_t whichsol, int32_t *prosta,
                                         int32_t *solsta, int32_t **skc, int32_t **skx,
                                         int32_t **skn, double **xc, double **xx, double **y,
                                         double **slc, double **suc, double **slx,
                                         double **sux, double **snx);
// 1.0, or 0.0 for a certificate (statuses 5 to 8) and any value above 9: the
// factor of the objective constant and the bounds in certificate evaluations.
double kovrasol_getcfixfactor(const kvrtaskt *task, int32_t whichsol);

// Capacity changes: every defined solution gets arrays of the new capacity
// with the live entries copied. 1 on success; 0 when an allocation failed,
// and then nothing has changed.
int32_t kovrasol_resizecon(kvrtaskt *task, int32_t maxnumcon);
int32_t kovrasol_resizevar(kvrtaskt *task, int32_t maxnumvar);
int32_t kovrasol_resizecone(kvrtaskt *task, int32_t maxnumcone);
// The interior solution's semidefinite arrays made exactly n long (defined or not).
int32_t kovrasol_resizebar(kvrtaskt *task, int64_t n);
// The interior solution's ACC duals moved to a grown ACC pool of capacity m,
// packed in ACC order (the layout the ACC store takes next).
int32_t kovrasol_resizedoty(kvrtaskt *task, int64_t m);
// Every ACC's dual block of a solution, packed in ACC order.
void kovrasol_packdoty(kvrtaskt *task, int32_t whichsol, double *out);

// Copies for a clone: the source's solutions into a target with the same
// counts; an undefined source solution deletes the target's.
KVRrescode_enum kovrasol_copy(kvrtaskt *target, kvrtaskt *source, int32_t whichsol);
KVRrescode_enum kovrasol_copyall(kvrtaskt *target, kvrtaskt *source);

// ---------------------------------------------------------------- status rules

// After a change that voids every claim: all statuses of all slots to unknown.
void kovrasol_resetstatus(kvrtaskt *task);
// A single entry of A changed: the statuses of every defined solution to unknown.
void kovrasol_achanged(kvrtaskt *task);
// The linear objective changed.
void kovrasol_objchanged(kvrtaskt *task);
// Variable bounds or cones changed.
void kovrasol_primalchanged(kvrtaskt *task);
// num constraints / variables were appended (the counts include them): the
// statuses are downgraded and the new items get their starting values.
void kovrasol_consappended(kvrtaskt *task, int32_t num);
void kovrasol_varsappended(kvrtaskt *task, int32_t num);
// The bounds of constraint i changed from (oldkey, oldlo, oldup) to what the
// task now holds; the statuses follow the values each solution has for it.
void kovrasol_conboundchanged(kvrtaskt *task, int32_t i, int32_t oldkey, double oldlo,
                              double oldup);

// ---------------------------------------------------------------- internal access

// Unchecked writes of the optimizers: the caller has defined a solution of a
// type that has the item. Counts are the task's current ones.
void kovrasol_setskc(kvrtaskt *task, int32_t whichsol, const int32_t *values);
void kovrasol_setskx(kvrtaskt *task, int32_t whichsol, const int32_t *values);
void kovrasol_setxc(kvrtaskt *task, int32_t whichsol, const double *values);
void kovrasol_setxx(kvrtaskt *task, int32_t whichsol, const double *values);
void kovrasol_sety(kvrtaskt *task, int32_t whichsol, const double *values);
void kovrasol_setslc(kvrtaskt *task, int32_t whichsol, const double *values);
void kovrasol_setsuc(kvrtaskt *task, int32_t whichsol, const double *values);
void kovrasol_setslx(kvrtaskt *task, int32_t whichsol, const double *values);
void kovrasol_setsux(kvrtaskt *task, int32_t whichsol, const double *values);
// KVR_putconsolutioni and KVR_putvarsolutionj for the mixed-integer optimizer.
KVRrescode_enum kovrasol_putconsol(kvrtaskt *task, int32_t i, int32_t whichsol, int32_t sk,
                                   double x, double sl, double su);
KVRrescode_enum kovrasol_putvarsol(kvrtaskt *task, int32_t j, int32_t whichsol, int32_t sk,
                                   double x, double sl, double su, double sn);
// Blocks first..last-1 of the packed semidefinite vector stored (barlen long)
// into out; what lies beyond the stored length reads as 0.
KVRrescode_enum kovrasol_getbarslice(kvrtaskt *task, int32_t first, int32_t last,
                                     const double *stored, double *out);

// ---------------------------------------------------------------- evaluation

// A defined solution's activities (each output may be NULL): xcout = A xx
// (+ 1/2 xx'Q_i xx), yout = y (not for the integer solution), rcout = scale c
// (+ scale Q_0 xx) - A'y (- y_i Q_i xx), barwork the semidefinite dual part.
KVRrescode_enum kovrasol_computeactivity(kvrtaskt *task, int32_t whichsol, double *xcout,
                                         double *yout, double *rcout, double scale,
                                         double *barwork);
// Per-item violations into the given arrays (numcon, numvar, numbarvar
// long; NULL: not wanted). pcon, dcon and dvar also serve as scratch.
KVRrescode_enum kovrasol_violations(kvrtaskt *task, int32_t whichsol, double *pcon, double *pvar,
                                    double *pbarvar, double *dcon, double *dvar, double *dbarvar);
// Violation of s v (n values) against a domain of type KVR_DOMAIN_... (primal
// 1) or its dual cone (primal 0): a Euclidean distance to the cones, the
// largest entry for the linear sets. Power cones take nl leading entries and
// their weights alpha (normalised here).
KVRrescode_enum kovrasol_typeviol(kvrtaskt *task, int32_t type, int32_t primal, int64_t n,
                                  const double *v, int32_t nl, const double *alpha, double s,
                                  double *out);
// Violation of old-style cone k by the values v (indexed by variable: xx for
// primal, snx for dual) taken times s.
KVRrescode_enum kovrasol_coneviol(kvrtaskt *task, int32_t k, int32_t primal, const double *v,
                                  double *out, double s);

// The same for domain dom of the task (its type, dimension and weights).
KVRrescode_enum kovrasol_domainviol(kvrtaskt *task, int64_t dom, int32_t primal, const double *v,
                                    double *out, double s);
// Primal violations of the listed ACCs (NULL: ACCs 0..num-1): the domain
// measure of F xx + barF . barX + f (g - b). Stops at the first failure.
KVRrescode_enum kovrasol_accviol(kvrtaskt *task, const double *xx, const double *barx,
                                 int64_t num, const int64_t *list, double *out, double f);
// Primal violations of the listed DJCs (NULL: DJCs 0..num-1): the least over
// the terms of the largest domain measure within a term; an empty term holds
// (0), a DJC without terms never does (+infinity).
KVRrescode_enum kovrasol_djcviol(kvrtaskt *task, const double *xx, const double *barx,
                                 int64_t num, const int64_t *list, double *out);

#endif  // KOVRA_API_KOVRASOL_H
