// Presolve: removal of linearly dependent equality rows. The rows of key FX
// without semidefinite terms go to the dependency checker; a dependent row
// whose right-hand side agrees with the combination of the others is
// removed, one that disagrees (confirmed with a factorization of the
// checker's basis) proves the problem primal infeasible and writes a
// certificate y with y'A = 0 and y'b > 0. A dependent row that cannot be
// confirmed either way is kept for the optimizer to decide.
#ifndef KOVRA_PRSLV_LINBLK_H
#define KOVRA_PRSLV_LINBLK_H

#include <cstdint>

#include "prslv/prslv.h"
#include "prslv/reduce.h"

struct stkbuf;
struct spmat;

// Bytes of stack buffer the pass takes at most.
void linblk_worksize(const prslv_ctx *ctx, int64_t *bytes);

// acolt: A by rows. hook may be null; it is asked with events 31 (before;
// nonzero skips the check and is the result), 32 (progress, from the
// checker) and 33 (after). Returns a presolve result code.
int32_t linblk_check(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
                     prslv_work *work, spmat *acolt, stkbuf *stk, void *hookhandle,
                     prslv_progressfn hook);

#endif  // KOVRA_PRSLV_LINBLK_H
