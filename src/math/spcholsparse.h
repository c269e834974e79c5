// Forward solves with a sparse block of right-hand sides: X = L^-1 B for B
// with m columns stored by rows, one row per column of L (counts, starts,
// column subscripts, values). Row r of X can only have entries in the B
// columns that occur in B's rows of r's subtree of the column elimination
// tree, so X is sparse too.
//
// Order of use: spchol_symbolicsparse twice (counts, then subscripts of X),
// spchol_analyzesparse (the per-supernode description the numeric phase
// reads), then X by spchol_factorsolve (together with L) or by
// spchol_solvesparsepull (on a factored L).
#ifndef KOVRA_MATH_SPCHOLSPARSE_H
#define KOVRA_MATH_SPCHOLSPARSE_H

#include <cstdint>

#include "cpub/workcount.h"

struct spchol;
struct cottont;

// Row structure of X. Count pass (xstart and xsub NULL): xcount[r] := the
// size of X's row r, xcolcount[s] := the entries of X in B column s. Fill
// pass: X's subscripts of row r at xsub[xstart[r] ..] (at most xcount[r] of
// them). Within a supernode every row's structure contains the previous
// column's; a row that is at most a quarter shorter than the next column's
// of its panel is padded to it, so that rows of equal size come in runs.
// *work: the flop estimate of the numeric solve. mode must be 0. 0, or 1
// when memory is short.
int32_t spchol_symbolicsparse(spchol *obj, int32_t mode, int32_t m, const int32_t *bcount,
                              const int64_t *bstart, const int32_t *bsub, int32_t *xcount,
                              int32_t *xcolcount, const int64_t *xstart, int32_t *xsub,
                              workcount *work);
// The description of X per supernode of total width F >= 2, at grpstart of
// its first panel in grpdesc: R (the size of the last column's row), the
// number of row runs, the R column subscripts (every row's subscripts are
// the last count of them), then per row run its length and count. Both
// arrays are allocated here and owned by the caller afterwards (sysenv_free);
// they are NULL when m < 1 or on failure. unused is not read. 0, or 1 when
// memory is short.
int32_t spchol_analyzesparse(spchol *obj, int32_t mode, int32_t unused, int32_t m,
                             const int32_t *xcount, const int64_t *xstart, const int32_t *xsub,
                             int64_t **grpstart, int32_t **grpdesc);
// X = L^-1 B on a factored L, B's values given on X's pattern (xval) and
// overwritten by X; the pull tasks of the factorization in mode ONLY_B.
// mode and flag must be 0. 0, or the status of the run (1 space, 4 kernel).
int32_t spchol_solvesparsepull(spchol *obj, cottont *pool, int32_t nthreads, int32_t mode,
                               int32_t flag, int32_t m, const int32_t *xcount,
                               const int64_t *xstart, const int32_t *xsub, double *xval,
                               const int64_t *grpstart, const int32_t *grpdesc);

// X = L^-1 B on a factored L without a prepared description (it is built
// here and freed again). unused is not read. 0, 1, or the run's status.
int32_t spchol_solvesparsedirect(spchol *obj, cottont *pool, int32_t nthreads, int32_t mode,
                                 int32_t unused, int32_t m, const int32_t *xcount,
                                 const int64_t *xstart, const int32_t *xsub, double *xval);

#endif  // KOVRA_MATH_SPCHOLSPARSE_H
