// Parallel schedules of the sparse Cholesky: groups of leaf supernodes whose
// subtrees the numeric factorization takes as units, and the segments of
// the task-parallel triangular solves.
#ifndef KOVRA_MATH_SPCHOLSCHED_H
#define KOVRA_MATH_SPCHOLSCHED_H

#include <cstdint>

struct spchol;
struct spchol_symbolic;

// Leaf groups (nleafgroup, leafgroupstart, leafgroup) from the supernodal
// tree. 0, or 1 when memory is short.
int32_t spcholsched_leafgroups(spchol *obj, spchol_symbolic *sym, const int32_t *supwidth);
// The solve schedule (localsubstart, localsub, segstart, trailmapstart,
// trailmap) from the task tree. 0, or 1 when memory is short.
int32_t spcholsched_solve(spchol *obj, spchol_symbolic *sym, const int32_t *supwidth);

#endif  // KOVRA_MATH_SPCHOLSCHED_H
