// The pass over the affine conic constraints (ACCs) of presolve: each ACC's
// members, bounds and costs are examined for infeasibility and for the
// reductions they allow.
#ifndef KOVRA_PRSLV_CHECKACC_H
#define KOVRA_PRSLV_CHECKACC_H

#include <cstdint>

#include "prslv/prslv.h"

struct spmat;
struct stkbuf;

// "Check ACC": checkpro_checkaccidx on every ACC in index order until a
// call fails or the problem status is set. Without ACCs the phase is only
// opened and closed.
int32_t checkpro_checkacc(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                          prslv_stats *stats, prslv_work *work, const spmat *acolt,
                          stkbuf *stk);
// The checks of one ACC k: infeasibility from the most favourable primal
// point or from the free-standing members' costs, fixing of free-standing
// tail members, relaxation of redundant head bounds, and removal of
// all-fixed, zero-tailed and singleton ACCs and of zero-fixed tail members.
// 0 (also when nothing changed), 1 when no buffer was had, or the result of
// a reduction.
int32_t checkpro_checkaccidx(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, int64_t k);

#endif  // KOVRA_PRSLV_CHECKACC_H
