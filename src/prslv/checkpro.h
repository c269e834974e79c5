// Problem checks of presolve: the entry-by-entry update of the row activity
// bounds, and the two infeasibility tests of a row against its activity
// bounds (a violation within tolpert moves the row's bound instead).
#ifndef KOVRA_PRSLV_CHECKPRO_H
#define KOVRA_PRSLV_CHECKPRO_H

#include <cstdint>

#include "prslv/prslv.h"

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

#endif  // KOVRA_PRSLV_CHECKPRO_H
