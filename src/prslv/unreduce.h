// Postsolve set-up and release: working copies of the reduced problem's keys,
// bounds and costs that postsolve turns back record by record, the two
// factors that scale the bound and cost terms an undo puts back, and the
// restore of the problem as it was before presolve.
#ifndef KOVRA_PRSLV_UNREDUCE_H
#define KOVRA_PRSLV_UNREDUCE_H

#include <cstdint>

#include "prslv/prslv.h"

// Takes the eight copies from the context's buffer pool (keys, lower bounds,
// upper bounds and costs of the constraints, then of the variables), sets the
// factors from the solution status (a certificate gets 0 and 0) and starts the
// walk of the reduction stack. 0, or 1 when a copy cannot be had (those
// obtained are handed out for prslv_postrelease). A status outside 0..8 is fatal.
int32_t prslv_postsetup(prslv_ctx *ctx, int32_t solsta, double *cfix, double **pcc, double **pcx,
                        int32_t **pbkc, double **pblc, double **pbuc, int32_t **pbkx,
                        double **pblx, double **pbux, double *primalscale, double *dualscale);
// Gives the copies back (none is skipped) and clears the pointers.
void prslv_postrelease(prslv_ctx *ctx, double **pcc, double **pcx, int32_t **pbkc, double **pblc,
                       double **pbuc, int32_t **pbkx, double **pblx, double **pbux);
// Puts back cfix, costs, bounds and keys saved when presolve started and
// empties the reduction stack. The constraint matrix is not restored.
void unreduce_release(const prslv_param *param, prslv_ctx *ctx);

#endif  // KOVRA_PRSLV_UNREDUCE_H
