// Merging of the tail members of ACCs with a 2-norm (quadratic, rotated
// quadratic and power cones) that play the same role, by rotations that
// leave the norm unchanged: free members alone in one shared row, members
// tied by doubleton equalities to one shared variable, and members in no
// row that carry a cost.
#ifndef KOVRA_PRSLV_CHECKACCMERGE_H
#define KOVRA_PRSLV_CHECKACCMERGE_H

#include <cstdint>

#include "prslv/prslv.h"

struct spmat;

// One sweep over the active ACCs in index order, rewriting the row store
// acolt (and A by columns) where members merge. Nothing is done while the
// kept solution is updated by the reductions or the problem status is set.
// 0, 1 when no scratch was had, or the result of a reduction.
int32_t checkpro_mergeacctails(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                               prslv_stats *stats, prslv_work *work, spmat *acolt);

#endif  // KOVRA_PRSLV_CHECKACCMERGE_H
