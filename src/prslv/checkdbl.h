// The first sweep of the detection passes ("Check initial") with its
// elimination of doubleton equalities that pair a column singleton with
// another variable, and the merging of chains of rows linked by doubleton
// variables into a root row ("Check doubleton variables").
#ifndef KOVRA_PRSLV_CHECKDBL_H
#define KOVRA_PRSLV_CHECKDBL_H

#include <cstdint>

#include "prslv/prslv.h"
#include "prslv/reduce.h"

struct stkbuf;

// One sweep over the rows settles what a single look at each can (nearly
// fixed ranges, rows whose variables occur nowhere else, infeasible,
// redundant and forcing rows); then every doubleton equality a x_J + b x_K
// = r with x_K a column singleton and |a| >= 1e-4 |b| takes x_J out of the
// problem, the singleton-variable pass runs, and the shape of what is left
// decides whether the dependent-row check and the eliminator run now. The
// row store *acolt is rebuilt (a new store) when a doubleton was taken out;
// the progress function (may be NULL) is asked with event 35 before the
// dependent-row check.
int32_t checkpro_checkinitial(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, prslv_work *work, spmat **acolt, stkbuf *stk,
                              void *cbhandle, prslv_progressfn cbfunc);

// Chains of rows linked by linear variables with two entries whose bounds
// the two rows imply: each safe chain is merged into its root row (kind
// 33), the row store and the touched columns are rewritten, and the
// touched columns and the new roots get the parallel-column and
// column-singleton checks. Roots still bounded on one side are tried again.
int32_t checkpro_doubletonvars(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                               prslv_stats *stats, prslv_work *work, spmat *acolt, stkbuf *stk);

// Bytes of stack buffer the two passes take (besides what the passes they
// call take after them).
int64_t checkdbl_worksize(const prslv_ctx *ctx);

#endif  // KOVRA_PRSLV_CHECKDBL_H
