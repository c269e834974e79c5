// Constraint checks of presolve: the loop that classifies every queued row
// (its column singletons, empty, singleton, infeasible, redundant and
// forcing rows, doubleton equations), the bounds that a row's column
// singletons put on its dual, the forcing test, the tightest bounds that
// single row sides imply on every variable, and the live entry of a
// singleton row.
#ifndef KOVRA_PRSLV_CHECKCON_H
#define KOVRA_PRSLV_CHECKCON_H

#include <kovra.h>

#include <cstdint>

#include "prslv/prslv.h"

struct stkbuf;

// Drains the work sets: each queued variable that is a column singleton
// queues its row, each queued row that is not free and is linear is
// checked and reduced. Stops when both sets are empty or a problem status
// is found; 0 or the first nonzero code of a reduction. Scratch from stk.
int32_t checkcon_checkcons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                           prslv_stats *stats, prslv_work *work, const spmat *acolt,
                           stkbuf *stk);

// Whether row i is forcing: onlow when the largest activity cannot exceed
// its lower bound (every variable must sit where the activity is largest),
// onupr likewise at its upper bound; each also needs every variable's own
// bound to be implied by the row and the room left to it to be negligible.
// file and line name the caller in the diagnostic of a corrupted row.
void checkcon_isforcing(const char *file, int32_t line, const prslv_param *param,
                        prslv_ctx *ctx, const prslv_work *work, const spmat *acolt, int32_t i,
                        int32_t *onlow, int32_t *onupr);

// Bounds on the dual y of one row (its full dual is y + cc[i]) from its key
// and its column singletons: per side the source (the row itself i,
// numcon + j for singleton j, numcon + numvar for none), the bound and the
// source's coefficient in the row (-1 for the row itself). A bound is
// meaningful only where it has a source.
struct checkcon_ybounds {
  int32_t losrc, hisrc;
  double lo, hi;
  double loa, hia;
};

// The bounds row i's key alone gives: a row with a lower bound only bounds
// y from below, one with an upper bound only from above.
inline checkcon_ybounds checkcon_rowybounds(const prslv_ctx *ctx, int32_t i) {
  const int32_t none = ctx->numcon + ctx->numvar;
  checkcon_ybounds yb{none, none, -PRSLV_INF, PRSLV_INF, -1.0, -1.0};
  const int32_t bk = ctx->bkc[i];
  if (bk == KVR_BK_LO || bk == KVR_BK_FR) yb.losrc = i, yb.lo = -ctx->cc[i];
  if (bk == KVR_BK_UP || bk == KVR_BK_FR) yb.hisrc = i, yb.hi = -ctx->cc[i];
  return yb;
}

// Applies column singleton j (coefficient a in row i) to the bounds yb: a
// conflict between them proves dual infeasibility, a singleton whose
// condition is implied is fixed, one implied by the new bound is fixed, and
// a row whose dual sign is forced is fixed at the bound it points to.
// changed is 1 when a bound was recorded. 0 or a reduction's code.
int32_t checkcon_dualsingleton(double a, const prslv_param *param, prslv_ctx *ctx,
                               prslv_sol *sol, prslv_stats *stats, prslv_work *work,
                               checkcon_ybounds *yb, int32_t *changed, int32_t i, int32_t j);

// The column singletons of row i: those acting as the row's slack are taken
// out, the others bound the row's dual; dominated ones are fixed, the row is
// fixed by the sign of its dual, a free singleton is substituted out of an
// equality row, and a doubleton equation with a singleton loses it.
int32_t checkcon_colsingletons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                               prslv_stats *stats, prslv_work *work, const spmat *acolt,
                               int32_t i, stkbuf *stk);

// For every variable, the tightest lower and upper bound that one side of
// one linear row implies, from the given activity arrays, and its source: i
// for the lower side of row i, numcon + i for the upper side, and
// 2 (numcon + numvar) for none (the bound is then left untouched). Ties go
// to the later candidate: the higher row, and within a row the lower side.
void checkcon_bestimpliedbounds(prslv_ctx *ctx, const spmat *acolt, const int32_t *rowlinear,
                                const int32_t *ncilax, const int32_t *nciuax, const double *lax,
                                const double *uax, int32_t *lowsrc, int32_t *uprsrc,
                                double *lowbnd, double *uprbnd);
// The first entry of row i whose variable is not fixed; fatal when none.
void checkcon_findsingleton(prslv_ctx *ctx, const spmat *acolt, int32_t i, int32_t *j,
                            double *a);

// "Simple relax": bounds of ranged variables that one row implies are
// dropped, never leaving one small and one huge bound.
int32_t checkcon_simplerelax(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, const spmat *acolt);
// "Relaxing": with every variable at the tightest bounds single rows imply,
// drops the row sides that become redundant and substitutes implied free
// column singletons out; with second set, it then drops variable bounds
// that one row implies. count receives the number of reductions made.
int32_t checkcon_relaxbounds(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, const spmat *acolt,
                             int32_t second, int32_t *count, stkbuf *stk);

#endif  // KOVRA_PRSLV_CHECKCON_H
