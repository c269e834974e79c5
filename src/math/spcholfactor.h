// Numeric factorization of the sparse Cholesky object: loading a matrix into
// the panel storage, the factorization itself (optionally carrying dense
// right-hand sides as extra rows, so that L^-1 W comes out of the same run),
// and the parallel run of the pull tasks behind both.
#ifndef KOVRA_MATH_SPCHOLFACTOR_H
#define KOVRA_MATH_SPCHOLFACTOR_H

#include <cstdint>

#include "cpub/workcount.h"

struct spchol;
struct cottont;
struct spchol_pulljob;

// L := the matrix given by columns in the factor's order (column j holds the
// entries (i, j) with i <= j, each in L's structure), everything else zero.
// rowform must be 0. 0, or 1 when work storage is missing (L is then zero).
int32_t spchol_loadmatrix(spchol *obj, int32_t rowform, const int32_t *count,
                          const int64_t *start, const int32_t *row, const double *val);
// Factors L in place. *count (when given): pivots that needed a
// perturbation; perturbations[j] (when given): the amount added to pivot j.
// Status: 0, 1 work storage missing, 3 a pivot failed the pivot test, 4 a
// dense kernel failed.
int32_t spchol_factor(spchol *obj, cottont *pool, int32_t *count, double *perturbations);
// As spchol_factor, and W := L^-1 W for nc column-major right-hand sides
// (leading dimension ldw, rows in factor order); flag, mode and wspare must
// be 0, wcolmajor nonzero, nsolve equal to nc. With nb > 0 also X = L^-1 B
// in place of B's values for a sparse block stored by rows (bcount, bstart,
// bsub; its structure, padded, from spchol_symbolicsparse and its groups
// from spchol_analyzesparse); bwork: the block's flop count.
int32_t spchol_factorsolve(spchol *obj, cottont *pool, int32_t *count, double *perturbations,
                           int32_t flag, int32_t mode, int32_t nb, const int32_t *bcount,
                           const int64_t *bstart, const int32_t *bsub, double *bval,
                           workcount *bwork, const int64_t *grpstart, const int32_t *grpdesc,
                           int32_t wcolmajor, int32_t wspare, int32_t nc, int32_t nsolve,
                           double *W, int32_t ldw);
// The parallel run of one factorization; the tasks report through the job's
// status word.
void spchol_factorpanels(spchol_pulljob *job, int32_t *count, double *perturbations);

#endif  // KOVRA_MATH_SPCHOLFACTOR_H
