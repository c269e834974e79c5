// Chains of split free variables: pairs of parallel columns with a negative
// ratio and lower bounds 0 (one free variable modelled as the difference of
// two nonnegative ones), linked by equality rows with a zero right-hand
// side, collapse into the first pair (kind 76), and the undo in both
// postsolves.
#ifndef KOVRA_PRSLV_PRLOGPAIR_H
#define KOVRA_PRSLV_PRLOGPAIR_H

#include <cstdint>

#include "prslv/postsolv.h"
#include "prslv/prslv.h"

// The n + 1 pairs b[0..2n+1] (b[2k+1]'s column is a negative multiple of
// b[2k]'s) and the n linking rows: row k holds the chain merged so far and
// pair k + 1, whose first variable has a negative and second a positive
// coefficient there. colrows and colvals hold the columns of the 2n + 2
// variables one after another, varnz entries each. Every chain variable
// leaves its rows and is fixed at 0, the linking rows are removed, and b[0]
// and b[1] come back with one combined column (count, rows, vals; b[1]'s is
// ratio times it) and combined costs and upper bounds. 0, 1 when a work
// array cannot be had, or the code of the push, with nothing changed.
int32_t prlog_mergepairchain(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, int32_t n, const int32_t *b,
                             const int32_t *links, const int32_t *colrows,
                             const double *colvals, double *ratio, int32_t *count,
                             int32_t *rows, double *vals);

// Kind 76: the pairs and linking rows come back; each link's dual is chosen
// so that both pairs keep dual feasible reduced costs.
int32_t postsolv_mergepairchain(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                                const double *dbls);

#endif  // KOVRA_PRSLV_PRLOGPAIR_H
