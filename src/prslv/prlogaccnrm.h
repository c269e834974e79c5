// Reductions of presolve that rotate free norm entries of an ACC with a
// 2-norm (quadratic, rotated quadratic and power cones): parallel entries
// merged into one (kind 73), entries tied by doubleton equalities to one
// variable turned into constants but one (kind 74), and the bounds of the
// other variables of such doubletons moved onto the shared variable (kind
// 40). A plane rotation leaves the norm unchanged, so the ACC itself is not
// touched. The undo steps serve the solution postsolve only.
#ifndef KOVRA_PRSLV_PRLOGACCNRM_H
#define KOVRA_PRSLV_PRLOGACCNRM_H

#include <cstdint>

#include "prslv/postsolv.h"
#include "prslv/prslv.h"

// Norm entries idx[positions[t]] (t < a) of ACC accidx whose columns are
// m[t] times that of the entry at p0 merge into it one by one. Their costs
// rotate, they leave all rows (varnz 0, row counts and activity bounds
// updated) and stay in the ACC. out receives the factor by which the caller
// must scale the column of the entry at p0 (its activity bounds are updated
// here). All entries are free and in no other ACC.
int32_t prlog_accdupvars(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                         prslv_stats *stats, prslv_work *work, int64_t accidx, int32_t p0,
                         int32_t a, const int32_t *positions, const double *m, double *out);

// Norm entries z_t = idx[positions[t]] (t < k, k >= 2) of ACC accidx, each
// free, in this ACC only and in one equality row rows[t] = a[t] z_t + b[t]
// x_j: after rotating the entries, rows[t] for t >= 1 read z'_t = const and
// rows[0] z'_0 + out x_j = const. Bounds, costs and activity bounds of the
// rows are set here; the caller writes the coefficients (1 for each entry,
// out for x_j in rows[0], x_j gone from the others and from rows[0] when out
// is 0).
int32_t prlog_accnrm2doubleton(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                               prslv_stats *stats, prslv_work *work, int64_t accidx, int32_t j,
                               int32_t k, const int32_t *rows, const int32_t *positions,
                               const double *a, const double *b, double *out);

// Equality rows rows[t] = av[t] x_{others[t]} + aj[t] x_j (t < n): the
// bounds the others give x_j through them move onto x_j where tighter than
// its own, and the others become free. Bounds that cross prove primal
// infeasibility (certificate in sol, nothing pushed). 0, 1 out of scratch
// or certificate room, or the push result. Never to be used when a basis
// will be postsolved: the record has no basis undo.
int32_t prlog_normdoubletons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, int32_t j, int32_t n,
                             const int32_t *rows, const int32_t *others, const double *av,
                             const double *aj, prslv_access *acc, prslv_rowcolfn column);

// Undo steps (solution postsolve) of kinds 73, 74 and 40.
int32_t postsolv_accdupvars(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                            const double *dbls);
int32_t postsolv_accnrm2doubleton(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                                  const double *dbls);
int32_t postsolv_normdoubletons(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                                const double *dbls);

#endif  // KOVRA_PRSLV_PRLOGACCNRM_H
