// Sparse LU factorization B = L U (row and column permutations, unit lower
// triangular L, upper triangular U with a separate diagonal) of the matrix
// assembled in an LU object: input by triplets, columns, mapped columns or
// hooks; triangular (singleton) phases; the Markowitz pivot loop with
// threshold pivoting; finalization into the solve layout; completion of a
// rank-deficient factor; a symbolic capacity estimate; and accessors.
//
// A singular B stops short of nrow pivots and leaves a factor of lower rank
// in state 2, which the caller completes (lufac_completerank) or reports.
// lufac_factor allocates nothing: all structure lives in the pools and in the
// caller's workspaces (sizes from lufac_worksize).
#ifndef KOVRA_LU_LUFAC_H
#define KOVRA_LU_LUFAC_H

#include <cstdint>

#include "lu/ludat.h"

// Input.
int32_t lufac_begininput(lu *o);
int32_t lufac_addentry(lu *o, int32_t row, int32_t col, double value);
int32_t lufac_addcol(lu *o, int32_t col, int32_t n, const double *values, const int32_t *rows);
// Row of entry k is map[idx[k]]; rows at or above limit are skipped.
int32_t lufac_addcolmapped(lu *o, int32_t col, int32_t n, const double *values,
                           const int32_t *idx, int32_t limit, const int32_t *map);
// The input hooks replace the triplets; all NULL removes them.
void lufac_sethooks(lu *o, void *data, lu_colcounthook colcount, lu_colfillhook colfill);

// Workspaces of lufac_factor: 5 nrow + 6 ncol + 2 ints, nrow + 2 ncol doubles.
void lufac_worksize(int32_t nrow, int32_t ncol, int32_t *isize, int32_t *dsize);
void lufac_worksize64(int32_t nrow, int32_t ncol, int64_t *isize, int64_t *dsize);
int32_t lufac_factor(lu *o, int64_t isize, int32_t *iwork, int64_t dsize, double *dwork);

// Grows the pools from a symbolic fill estimate (square triplet input only).
void lufac_estimatecapacity(lu *o);

// Completes a factor of rank below nrow: every row without a pivot takes a
// free column with diagonal diag[0] (nvalues 1) or diag[row] (nvalues nrow);
// marks[column] is that row for the completed columns and fill for the others.
int32_t lufac_completerank(lu *o, int32_t nvalues, const double *diag, int32_t fill,
                           int32_t *marks);

// Completes a factor of rank below nrow with one pivot value for every
// added column (lufac_completerank with fill ncol).
int32_t lufac_dropcols(lu *o, int32_t *marks, double value);

int32_t lufac_getrank(const lu *o, int32_t *rank);
int32_t lufac_getpivot(const lu *o, int32_t k, int32_t *col, double *value);
int32_t lufac_getnormstats(const lu *o, double *mindiag, double *maxdiag, double *maxl,
                           double *maxu);
// As lufac_getnormstats, with the update etas in maxl and U scaled by its
// diagonal; 22 when the rank is below nrow.
int32_t lufac_getnormstatschecked(const lu *o, double *mindiag, double *maxdiag, double *maxl,
                                  double *maxu);
int32_t lufac_getrowlength(const lu *o, int32_t row, int32_t *length);

// Prints the table of the cumulative work statistics ("LU work statistics"):
// per task its count, work, seconds and work per microsecond.
void lufac_printstats(lu *o);

#endif  // KOVRA_LU_LUFAC_H
