// Problem checks of presolve: the check loop that runs the detection passes
// until none makes progress, the empty- and singleton-variable checks, the
// scratch they need, the entry-by-entry update of the row activity bounds,
// and the two infeasibility tests of a row against its activity bounds (a
// violation within tolpert moves the row's bound instead).
#ifndef KOVRA_PRSLV_CHECKPRO_H
#define KOVRA_PRSLV_CHECKPRO_H

#include <cstdint>

#include "prslv/prslv.h"
#include "prslv/reduce.h"

struct stkbuf;

// The check loop ("Check problem"): drains the work sets through the
// constraint checks, then runs the passes over the whole problem while
// both sets are empty, and repeats until the problem status is decided,
// every row is removed, or a turn changes nothing (at most 2 (m + n) + 100
// turns). The progress function (may be NULL) is called with event 35
// after each turn; a nonzero answer ends the loop with that answer.
int32_t checkpro_checkproblem(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, prslv_work *work, const spmat *acolt,
                              stkbuf *stk, void *cbhandle, prslv_progressfn cbfunc);

// Linear variables without an entry in any row that is not free: fixed at
// the bound their cost prefers, or proof of unboundedness (a cost pushing
// towards a missing bound) or of infeasibility (crossed bounds).
int32_t checkpro_emptyvars(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                           prslv_stats *stats, prslv_work *work);
// Every row holding a linear column singleton gets the column-singleton
// checks once, the row found last first.
int32_t checkpro_singletonvars(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                               prslv_stats *stats, prslv_work *work, const spmat *acolt,
                               stkbuf *stk);
// Bytes of stack buffer the checks of a problem of this size may take.
int64_t checkpro_worksize(const prslv_ctx *ctx);
int64_t checkpro_worksize2(const prslv_ctx *ctx);

// Takes the contribution of one entry a of variable j (key bk, bounds l, u)
// out of the activity bounds of row i. A coefficient of zero counts as
// negative, so a removal exactly undoes an add.
void checkpro_removeactivity(prslv_ctx *ctx, prslv_work *work, int32_t i, int32_t j, int32_t bk,
                             double l, double u, double a);
// Adds the contribution of one entry to row i of the given arrays (those of
// the work record or a pass's private copies).
void checkpro_addactivity(prslv_ctx *ctx, prslv_work *work, int32_t *ncilax, int32_t *nciuax,
                          double *lax, double *uax, double l, double u, double a, int32_t i,
                          int32_t bk);

// Row i against its activity bounds: when a side cannot be met (confirmed by
// an exact recount, which is kept), a violation up to tolpert moves that
// bound, a larger one makes the problem primal infeasible with a certificate.
int32_t checkpro_rowinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                           prslv_stats *stats, prslv_work *work, const spmat *rowmat, int32_t i);
// Singleton row i (entry a on variable j) against x_j's bounds: a violation
// above tolx and up to tolpert moves the row's bound; anything else is left
// to the caller.
int32_t checkpro_singletonrowinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                    prslv_stats *stats, prslv_work *work, int32_t i, double a,
                                    int32_t j);

// "Check dual", the dominated-variable pass: bounds on the rows' duals from
// their keys, their column singletons and the other columns bound every
// reduced cost; a variable whose reduced cost has a sign is fixed at the
// bound it favours, one whose reduced cost improves without end towards a
// missing bound proves dual infeasibility, and one whose reduced cost is
// zero is a forcing variable. Refused (nothing done) once the pass has run
// maxnumpass times.
int32_t checkpro_checkdual(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                           prslv_stats *stats, prslv_work *work, const spmat *acolt,
                           stkbuf *stk);

// The row (dir nonzero) or column access of the reductions: count gets
// connz[i] or varnz[i], idx and val (each may be NULL) the entries on
// variables that are not fixed (rows) or in rows that are not free
// (columns), packed in stored order. A count that differs from what is
// found is fatal.
void checkpro_getrowcol(prslv_access *acc, int32_t dir, int32_t i, int32_t *count, int32_t *idx,
                        double *val);

// How far point (the entries of ACC accidx) lies from the dual cone of the
// ACC: resid = point minus its projection onto that cone (its negation
// lies in the ACC's own cone), dist its norm. 0, or 1 when no scratch
// buffer could be had (nothing written).
int32_t checkpro_projdualcone(prslv_ctx *ctx, int64_t accidx, const double *point, double *resid,
                              double *dist);
// The same for the ACC's own cone.
int32_t checkpro_projcone(prslv_ctx *ctx, int64_t accidx, const double *point, double *resid,
                          double *dist);
// Either cone (dual nonzero: the dual cone), with the projection's own
// result: 0, 1 no scratch, 2 or 3 the projection failed (as on NaN input).
int32_t checkpro_projacc(prslv_ctx *ctx, int64_t accidx, int32_t dual, const double *point,
                         double *resid, double *dist);

// Rescales the groups of rows and columns that hang together through an
// equality of two entries whose partner's scaled coefficient is at most 1%
// of the variable's, for variables whose rows have at most two live
// entries (kind 41 per group); then scales both stores. No pass calls it.
int32_t checkpro_varscale(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                          prslv_stats *stats, prslv_work *work, spmat *acolt, stkbuf *stk);

#endif  // KOVRA_PRSLV_CHECKPRO_H
