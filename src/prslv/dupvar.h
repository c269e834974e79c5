// Parallel columns of presolve: the cost-ratio test that decides whether two
// parallel columns (or a column singleton and its row) act as one, and the
// sweep over the column singletons of one row.
#ifndef KOVRA_PRSLV_DUPVAR_H
#define KOVRA_PRSLV_DUPVAR_H

#include <cstdint>

#include "prslv/prslv.h"

struct stkbuf;

// 1 when a/b and c/d are equal: |a/b - c/d| <= sqrt(tols) tols max(1, |a/b|, |c/d|).
int32_t dupvar_sameratio(const prslv_ctx *ctx, const prslv_param *param, double a, double b,
                         double c, double d);

// The k column singletons list of one row, scale[j] their coefficients:
// singletons of equal cost ratio are merged and dominated ones fixed;
// nfixed receives the number fixed. The merges and pair tests need the
// duplicate-column reductions, which presolve does not make yet: nothing
// changes and nfixed is 0.
int32_t dupvar_rowsingletons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, int32_t k,
                             const int32_t *list, const double *scale, int32_t *nfixed,
                             stkbuf *stk);

#endif  // KOVRA_PRSLV_DUPVAR_H
