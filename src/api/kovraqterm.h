// Quadratic terms: the objective's and each constraint's symmetric matrix,
// given by its lower triangle, in one pool of triplets. Each owns one
// segment of the pool; a segment that grows moves to the free area at the
// end, and abandoned slots come back when the pool is compacted. Within a
// segment every position occurs once, in the lower triangle, grouped by
// column. The exported setters and getters are declared in kovra.h.
#ifndef KOVRA_API_KOVRAQTERM_H
#define KOVRA_API_KOVRAQTERM_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

// Compacts the pool, live segments first (objective, then constraints in
// index order). Relative: room for n more slots, growing only when they do
// not fit. Absolute: capacity n, not below the live count
// (KVR_RES_ERR_MAXNUMQNZ). A failure leaves the pool as it was.
KVRrescode_enum kovradat_resizeqpool(kvrtaskt *task, int32_t relative, int64_t n);
int32_t kovradat_getmaxnumqnz(const kvrtaskt *task);
// Entries of the objective's segment.
int64_t kovradat_getnumqobjnz(const kvrtaskt *task);
// Entries of constraint i's segment (0 while no constraint has any).
int64_t kovradat_getnumqconnz(const kvrtaskt *task, int32_t i);
// Frees the pool; the task then has no quadratic terms.
void kovraqterm_freepool(kvrtaskt *task);
// Variable removal: both indices of every live triplet rewritten through
// inverse (old index -> new; NULL keeps them), the triplets of variables renumbered at or
// beyond kept dropped, each segment compacted in place. A map that keeps
// the order of the kept variables keeps every segment normalized.
void kovraqterm_removevars(kvrtaskt *task, const int32_t *inverse, int32_t kept);

#endif  // KOVRA_API_KOVRAQTERM_H
