// Parallel rows of presolve: "Checking for duplicate constraints" groups the
// rows into classes of parallel rows (eliminable column singletons left out
// of the comparison) by an exact partition. Each row of a class bounds one
// common quantity; incompatible bounds prove infeasibility, rows implied by
// the tightest two are dropped and those two merged, and then sides and
// singleton bounds the other rows imply are dropped.
#ifndef KOVRA_PRSLV_DUPCON_H
#define KOVRA_PRSLV_DUPCON_H

#include <cstdint>

#include "prslv/prslv.h"

struct spmat;
struct stkbuf;

// acolt is A by rows; rows of it found out of order are rebuilt.
int32_t dupcon_check(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                     prslv_stats *stats, prslv_work *work, spmat *acolt, stkbuf *stk);

#endif  // KOVRA_PRSLV_DUPCON_H
