// Constraint checks of presolve: the tightest bounds that single row sides
// imply on every variable, and the live entry of a singleton row.
#ifndef KOVRA_PRSLV_CHECKCON_H
#define KOVRA_PRSLV_CHECKCON_H

#include <cstdint>

#include "prslv/prslv.h"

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

#endif  // KOVRA_PRSLV_CHECKCON_H
