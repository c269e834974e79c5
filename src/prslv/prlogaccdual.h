// Reductions of presolve on ACCs from the costs of their dual-fixed members
// (members in no row and no other ACC, free: their dual in the cone must
// equal their cost), and their undo in the postsolve of a solution.
#ifndef KOVRA_PRSLV_PRLOGACCDUAL_H
#define KOVRA_PRSLV_PRLOGACCDUAL_H

#include <cstdint>

#include "prslv/postsolv.h"
#include "prslv/prslv.h"

// Whether member j is dual-fixed: no row, no other ACC, key FR.
bool prlog_accdualfixed(const prslv_ctx *ctx, const prslv_work *work, int64_t j);

// Two or more dual-fixed heads of ACC k fold into one head, whose ACC
// replaces k: a rotated cone with both roots dual-fixed becomes the
// quadratic cone of the rotated roots (kind 69); a power or geometric-mean
// cone with every head dual-fixed the quadratic cone (t, z) with t at the
// least cost per unit of the heads' product (kind 68), with some heads not
// dual-fixed a power cone whose first head stands for the folded ones (kind
// 72). The folded heads of a power or geometric-mean cone must cost more
// than tols^1.5. 0, 1 out of space, or the push result.
int32_t prlog_accdualfixings(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, int64_t k);

// ACC k with one tail member, of dimension n > 2, all of whose members but
// one (j) are dual-fixed: the cone leaves j's dual one degree of freedom,
// which becomes a cost change on j. A head j of a power cone (kind 70) or a
// rotated cone (kind 71) takes the cost c_j - v (v the least cone dual it
// can have) and the lower bound 0, the others are fixed at 0 and the ACC
// goes; a tail j of a power cone gets the folded heads as one head: the ACC
// becomes the quadratic cone (first head, j) (kind 70). Geometric-mean cones
// are left as they are. 0, 1 out of space, or the result of a call.
int32_t prlog_accdualsingleton(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                               prslv_stats *stats, prslv_work *work, int64_t k);

// Undo steps (solution postsolve) of kinds 68, 69, 72 and of kinds 70, 71.
int32_t postsolv_accdualfixings(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                                const double *dbls);
int32_t postsolv_accdualsingleton(postsolv_frame *f, int32_t rtype, const int32_t *ints,
                                  const double *dbls);

#endif  // KOVRA_PRSLV_PRLOGACCDUAL_H
