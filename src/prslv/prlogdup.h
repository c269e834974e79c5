// Reductions of parallel rows and columns with their undo: two rows whose
// parts outside their slacks are parallel become one (kind 18) or prove
// infeasibility, two parallel columns of equal cost ratio become one
// variable (kind 16), a dominated column is fixed, an unbounded direction
// along a pair is a dual-infeasibility certificate, and of a split pair in a
// doubleton row one variable goes (kind 75).
#ifndef KOVRA_PRSLV_PRLOGDUP_H
#define KOVRA_PRSLV_PRLOGDUP_H

#include <cstdint>

#include "prslv/postsolv.h"
#include "prslv/prslv.h"

struct spmat;

// Rows K and L with slack positions I and J (below m the row itself, m + p
// the column singleton p of an equality row), mK v'x + a_I s_I = o_I and
// mL v'x + a_J s_J = o_J: the bound of s_J that is tighter moves onto s_I,
// row L is freed (a singleton slack of L fixed at 0), kind 18; s_I is fixed
// as well when its new bounds meet. arow is A by rows.
int32_t prlog_dupcons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                      prslv_stats *stats, prslv_work *work, const spmat *arow, double mK,
                      double mL, int32_t K, int32_t L, int32_t I, int32_t J);
// The same pair whose slack bounds cannot be met together: status 4 and a
// certificate on the two rows.
int32_t prlog_dupconsinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int32_t K, double mK,
                            double mL, int32_t L, int32_t I, int32_t J);

// Merges x_k into x_j as z = x_j + mult x_k (column k = mult column j over
// the rows that are not free; costs in the same ratio), kind 16. A merge
// whose merged variable is free while x_j or x_k has no bound to fix x_k at
// is declined: declined (may be NULL) is 1 and nothing changes.
int32_t prlog_dupvars(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                      prslv_stats *stats, prslv_work *work, int32_t j, double mult, int32_t k,
                      int32_t *declined);
// Fixes x_k at its lower (atlower) or upper bound: x_j dominates it.
int32_t prlog_dupvarsfix(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                         prslv_stats *stats, prslv_work *work, int32_t j, double mult, int32_t k,
                         int32_t atlower);
// The direction x_j = x, x_k = -v x leaves every row unchanged and improves
// the objective without end: status 5 and the direction as certificate.
// rows: the count rows of x_j's column.
int32_t prlog_dupvarsdualinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                prslv_stats *stats, double v, double x, prslv_work *work,
                                int32_t j, int32_t k, int32_t count, const int32_t *rows);

// Of the split pair x_j, x_k (coefficients 1/d and 1/e in a doubleton row,
// both with lower bound 0) whose common activity row o bounds from one
// side, one variable is fixed at 0 and the other loses its lower bound
// (kind 75). No kept solution may be updated.
int32_t prlog_dompair(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                      prslv_stats *stats, prslv_work *work, int32_t j, double d, double e,
                      int32_t jcount, const int32_t *jrows, const double *jvals, int32_t k,
                      int32_t kcount, const int32_t *krows, const double *kvals, int32_t o);

// Undo steps of kinds 16, 18 and 75 (both postsolves).
int32_t postsolv_dupvars(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                         const double *dbls);
int32_t postsolv_dupcons(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                         const double *dbls);
int32_t postsolv_dompair(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                         const double *dbls);

#endif  // KOVRA_PRSLV_PRLOGDUP_H
