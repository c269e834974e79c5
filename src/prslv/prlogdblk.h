// Simplification of a block of doubleton equality rows (kind 37): rows
// O_l x_{M_l} + Q_l x_root = rhs_l sharing one root column; each M_l is
// substituted out of its other rows, so that it keeps only its own row and
// the root carries the combined coefficients. Rows and variables stay; the
// undo is for solutions only (the basis postsolve has none, so a presolve
// whose basis is to be postsolved does not use it).
#ifndef KOVRA_PRSLV_PRLOGDBLK_H
#define KOVRA_PRSLV_PRLOGDBLK_H

#include <cstdint>

#include "prslv/postsolv.h"
#include "prslv/prslv.h"

// nb block rows rows[l] with their variables vars[l]; colrows and colvals
// hold the columns of the variables one after another (lens[l] entries
// each, the block row first, its value O_l). The root column is rootlen
// entries rootrows and rootvals. Outputs: the root's new column (newlen,
// newrows, newvals) and the touched rows (ntouched, touched; m entries
// room each). 0, 1 when a work array cannot be had, or the code of the
// push, with nothing changed.
int32_t prlog_simpdoubletonblock(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                 prslv_stats *stats, prslv_work *work, int32_t root, int32_t nb,
                                 const int32_t *rows, const int32_t *vars, const int32_t *lens,
                                 const int32_t *colrows, const double *colvals, int32_t rootlen,
                                 const int32_t *rootrows, const double *rootvals,
                                 int32_t *newlen, int32_t *newrows, double *newvals,
                                 int32_t *ntouched, int32_t *touched);

// Kind 37, solution postsolve: the rows' activities and bounds take the
// substituted terms back and the block rows' duals absorb the other rows'.
int32_t postsolv_simpdoubletonblock(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                                    const double *dbls);

#endif  // KOVRA_PRSLV_PRLOGDBLK_H
