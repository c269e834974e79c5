// Checks of one ACC that read its members' costs: the duals that members in
// one row or none fix, and the reductions they allow. They run inside
// checkpro_checkaccidx, for the cones with heads (quadratic, rotated,
// power and geometric mean).
#ifndef KOVRA_PRSLV_CHECKACCDUAL_H
#define KOVRA_PRSLV_CHECKACCDUAL_H

#include <cstdint>

#include "prslv/prslv.h"

// Member j of an ACC, in one row alone and in no other ACC, that the cone
// lets move without end upwards (up) or downwards: where the move costs
// nothing, the row goes to the bound the move pushes it to. 0 or the
// reduction's result.
int32_t checkpro_accmemberrow(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, prslv_work *work, int32_t j, bool up);

// Heads of ACC k in one row or none: a head without upper bound alone in a
// row fixes that row at the bound its rise reaches when rising costs
// nothing; a free-standing head bounded above at no gain from staying low
// is fixed at its upper bound (not a rotated cone's root).
int32_t checkpro_accleadrows(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, int64_t k);

// A free-standing head of ACC k (not a rotated cone) without upper bound and
// at no cost lifts any point into the cone: the ACC goes.
int32_t checkpro_accdualredundant(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                  prslv_stats *stats, prslv_work *work, int64_t k);

// Dual-fixed heads of ACC k (two or more) fold into one; then an ACC with
// one tail member and one member that is not dual-fixed becomes a cost
// change on that member.
int32_t checkpro_accfreeleads(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, prslv_work *work, int64_t k);

#endif  // KOVRA_PRSLV_CHECKACCDUAL_H
