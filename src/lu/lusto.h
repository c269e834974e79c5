// Entry storage of the LU object: power-of-two row and column slots in the
// two pools, their moves and reuse through per-size free lists, compaction
// of the U rows and the rebuild of the U column copy from the rows.
//
// During a factorization the column copy holds the pattern of the active rows
// only (values are read from the rows through posr); after it the column copy
// holds every U entry with its value.
#ifndef KOVRA_LU_LUSTO_H
#define KOVRA_LU_LUSTO_H

#include <cstdint>

struct lu;

// Gives row i a slot for n entries (n = 0 releases it): 0, or 12 when even a
// compaction leaves no room. The row may move; so may every row on compaction.
int32_t lusto_resizerow(lu *o, int32_t i, int32_t n);
void lusto_moverow(lu *o, int32_t i, int32_t position, int32_t size);
// The same for column j; a shortage rebuilds the column copy first.
int32_t lusto_resizecol(lu *o, int32_t j, int32_t n);
void lusto_movecol(lu *o, int32_t j, int32_t position, int32_t size);
// Compaction of the U rows, then a rebuild of the column copy: 0 or 12.
int32_t lusto_collectrows(lu *o, const char *path, int32_t line);
// Rebuild of the column copy from the rows: 0 or 12 (then outofspace is set
// and the factor is invalid). work (may be NULL) receives the work done.
int32_t lusto_buildcols(lu *o, const char *path, int32_t line, uint64_t *work);
// Empties the free lists of the row slots (rows = 1) or column slots.
void lusto_clearfreelists(lu *o, int32_t rows);

// Slot sizes: the growth rule (smallest power of two not below n, capped),
// the first layout of the factorization and the compaction in the ready
// state, and the column rebuild in the ready state (always room for one more).
int32_t lusto_growsize(int32_t n, int32_t cap);
int32_t lusto_initsize(int32_t n, int32_t cap);
int32_t lusto_readycolsize(int32_t n, int32_t cap);

#endif  // KOVRA_LU_LUSTO_H
