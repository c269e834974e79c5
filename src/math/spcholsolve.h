// Grouped and task-parallel forms of the one-vector triangular solves with
// the factor, over the solve schedule of the analysis: tasks (runs of
// panels) form a forest; each task works in a private segment of a work area
// (its own columns, then its trailing rows) in the forward solve, and wide
// panel groups are solved by blocked dataflow (forward) and recursive
// halving (backward). The sequential forms are in spcholtrisolve.
#ifndef KOVRA_MATH_SPCHOLSOLVE_H
#define KOVRA_MATH_SPCHOLSOLVE_H

#include <cstdint>

struct spchol;
struct cottont;

// L y = x over the task forest. 0, or 1 when work storage is missing (x is
// then partly solved).
int32_t spcholsolve_forward(spchol *obj, cottont *pool, int32_t nthreads, double *x);
// L^T y = x: children tasks after their parents. 0, or 1.
int32_t spcholsolve_backward(spchol *obj, cottont *pool, int32_t nthreads, double *x);
// L^T y = x panel group by panel group, wide groups by recursive halving on
// the pool (the schedule with a single task after the sequential ones). 0, or 1.
int32_t spcholsolve_backwardgrouped(spchol *obj, cottont *pool, int32_t nthreads, double *x);

#endif  // KOVRA_MATH_SPCHOLSOLVE_H
