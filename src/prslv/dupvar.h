// Parallel columns of presolve: the cost-ratio test that decides whether two
// parallel columns (or a column singleton and its row) act as one, the pair
// test that fixes a dominated column or proves unboundedness along a pair,
// the sweep over a list of mutually parallel columns, and the pass that
// finds the classes of parallel columns by an exact partition.
#ifndef KOVRA_PRSLV_DUPVAR_H
#define KOVRA_PRSLV_DUPVAR_H

#include <cstdint>

#include "prslv/prslv.h"

struct stkbuf;
struct spmat;

// 1 when a/b and c/d are equal: |a/b - c/d| <= sqrt(tols) tols max(1, |a/b|, |c/d|).
int32_t dupvar_sameratio(const prslv_ctx *ctx, const prslv_param *param, double a, double b,
                         double c, double d);

// Column g (cost cg, scale ag) against column e (cost ce, scale ae), which
// absorbs shifts along the pair: g is fixed at the bound its cost ratio
// prefers, or the problem is dual infeasible along the pair.
int32_t dupvar_dominatedpair(double cg, double ag, double ce, double ae, const prslv_param *param,
                             prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
                             prslv_work *work, int32_t g, int32_t e);

// The k column singletons list of one row, scale[j] their coefficients:
// singletons of equal cost ratio are merged and dominated ones fixed;
// nfixed receives the number fixed by the pair tests.
int32_t dupvar_rowsingletons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, int32_t k,
                             const int32_t *list, const double *scale, int32_t *nfixed,
                             stkbuf *stk);

// One class of k parallel columns with their scales (indexed by variable):
// a split pair of a doubleton row loses one variable, otherwise the sweep.
int32_t dupvar_checkclass(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                          prslv_stats *stats, prslv_work *work, int32_t k, const int32_t *members,
                          const double *scale, stkbuf *stk);

// "Checking for duplicate variables": classes of parallel linear columns
// (two or more entries, rows removed left out) handled one by one. With
// ncls given, the classes that still have two members not fixed come back:
// ncls heads in clshead, members chained by clsnext (n ends a chain).
// acolt is A by rows; rows of it may be brought up to date.
int32_t dupvar_check(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
                     prslv_work *work, spmat *acolt, int32_t *ncls, int32_t *clshead,
                     int32_t *clsnext, stkbuf *stk);

// The same for the k columns in cols, whose row indices are ascending;
// every stored entry counts.
int32_t dupvar_checkpartial(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int32_t k, const int32_t *cols,
                            stkbuf *stk);

// Bytes of stack buffer the duplicate passes take on a problem of this size.
int64_t dupvar_worksize(const prslv_ctx *ctx);

#endif  // KOVRA_PRSLV_DUPVAR_H
