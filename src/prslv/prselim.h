// The eliminator of implied free variables: a column whose bounds its rows
// already imply is solved for from one of its rows (the pivot row) and
// substituted out of its other rows and the objective. An equality pivot row
// goes with the column; an inequality pivot row goes and the column stays as
// a variable for the row's activity. Candidates come in order of a fill
// score from a bucket queue and are taken only within a fill budget and
// under numerical tests. Rows that become singletons on the way are turned
// into bounds. Changed entries wait in the pending store (prselimpend) until
// the end of the run.
#ifndef KOVRA_PRSLV_PRSELIM_H
#define KOVRA_PRSLV_PRSELIM_H

#include <cstdint>

#include "prslv/prslv.h"
#include "prslv/reduce.h"

struct spmat;
struct stkbuf;

// One run over the problem; rowmat is A by rows. 0, 1 when a work buffer or
// the pending store cannot be had, the code of a reduction, or the progress
// function's answer (events 29 at the start, 35 after the main loop, 30 at
// the end). Both stores are packed and up to date afterwards.
int32_t prselim_eliminate(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                          prslv_stats *stats, prslv_work *work, spmat *rowmat, stkbuf *stk,
                          void *cbhandle, prslv_progressfn cbfunc);

// Counts the equality rows of two entries and the columns whose bounds the
// rows imply (one side of one row per bound, within tolx), and whether the
// eliminator should try (always 1). Always 0.
int32_t prselim_countimpliedfree(const prslv_param *param, prslv_ctx *ctx, prslv_work *work,
                                 const spmat *rowmat, int32_t *tryelim, int32_t *numdoubleton,
                                 int32_t *numfree, stkbuf *stk);

#endif  // KOVRA_PRSLV_PRSELIM_H
