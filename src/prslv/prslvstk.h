// Reduction stack: every reduction presolve applies leaves one record (a kind
// 1..78 with an array of ints and an array of doubles); postsolve pops them
// newest first. Records lie back to back in a paged byte store: ints, then
// doubles, then, for a record whose counts differ from the fixed sizes of its
// kind, the two counts as 64-bit integers, so the store reads backwards.
#ifndef KOVRA_PRSLV_PRSLVSTK_H
#define KOVRA_PRSLV_PRSLVSTK_H

#include <cstdint>

#include "prslv/prslv.h"

enum { PRSLV_MAXRTYPE = 78 };

// The fixed sizes of a kind; codes outside 1..78 and 22, 25, 38, 42, 48 are fatal.
void prslv_rtypesizes(prslv_ctx *ctx, int32_t rtype, int64_t *fixint, int64_t *fixdbl);

// Opens a record of nint ints and ndbl doubles and hands out scratch arrays
// with room for max(nint, xint) ints and max(ndbl, xdbl) doubles (xint and
// xdbl are working room that is not stored). 0, 1 when out of memory, or 36
// when maxnumreductions records are stored; on a nonzero result nothing is
// opened. The caller fills the arrays, changes the problem, then commits.
int32_t prslv_push(prslv_ctx *ctx, const prslv_param *param, prslv_stats *stats, int32_t rtype,
                   int64_t nint, int64_t ndbl, int64_t xint, int64_t xdbl, int32_t **ints,
                   double **dbls);
// Appends the open record to the store (cannot fail) and clears both pointers.
void prslv_commit(prslv_ctx *ctx, const prslv_param *param, prslv_stats *stats, int32_t **ints,
                  double **dbls);
// Starts a walk from the newest record.
void prslv_startpop(prslv_ctx *ctx);
// 1 with the next record of the walk (its counts in stknint and stkndbl; the
// arrays stay valid until the next pop or push), 0 when the walk is done.
int32_t prslv_pop(prslv_ctx *ctx, int32_t *rtype, int32_t **ints, double **dbls);
// Empties the stack for good; the context is freed next.
void prslv_releasestack(prslv_ctx *ctx);
int64_t prslv_numreductions(const prslv_ctx *ctx);

#endif  // KOVRA_PRSLV_PRSLVSTK_H
