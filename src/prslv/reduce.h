// Presolve driver services used by postsolve and the conic reductions: the
// head size of an ACC and the check of the per-ACC status values of a solution.
#ifndef KOVRA_PRSLV_REDUCE_H
#define KOVRA_PRSLV_REDUCE_H

#include <cstdint>

#include "prslv/prslv.h"

// Leading members of ACC k: 1 for the quadratic cone, 2 for the rotated one,
// the exponent count for the power cones, n - 1 for the geometric-mean cones.
int64_t reduce_accsize(prslv_ctx *ctx, int64_t k);
// Every status value of every (active) ACC must be at most 10; fatal otherwise.
void reduce_checkaccstatus(const char *file, int32_t line, prslv_ctx *ctx, int32_t activeonly,
                           const int32_t *statusacc, const int64_t *start);

#endif  // KOVRA_PRSLV_REDUCE_H
