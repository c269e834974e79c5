// Triangular solves with the computed factor, in place on vectors in the
// factor's column order (the caller applies the ordering's permutation).
#ifndef KOVRA_MATH_SPCHOLTRISOLVE_H
#define KOVRA_MATH_SPCHOLTRISOLVE_H

#include <cstdint>

struct spchol;
struct cottont;

// L y = x, y over x. 0, or 1 when work storage is missing.
int32_t spchol_solvel(spchol *obj, cottont *pool, int32_t nthreads, double *x);
// L^T y = x, y over x. 0, or 1.
int32_t spchol_solvelt(spchol *obj, cottont *pool, int32_t nthreads, double *x);
// L Y = B for m column-major right-hand sides (leading dimension ldb); mode1
// must be nonzero and mode2 zero. 0, 1, or 4 when a dense kernel failed.
int32_t spchol_solvelmulti(spchol *obj, cottont *pool, int32_t nthreads, int32_t mode1,
                           int32_t mode2, int32_t m, double *B, int32_t ldb);
// L y = x for a sparse x whose reach (every column that can become nonzero,
// each after the columns it depends on, a wide panel's columns from the
// entry column to its last one together) is list. 0, or 1.
int32_t spchol_solvelsparse(spchol *obj, int32_t count, const int32_t *list, double *x);

// The forward and backward steps of panel j on x (x over its rows, its
// columns solved); v: scratch of the panel's rows.
void spcholtrisolve_forward(const spchol *obj, int32_t j, double *x, double *v);
void spcholtrisolve_backward(const spchol *obj, int32_t j, double *x, double *v);

#endif  // KOVRA_MATH_SPCHOLTRISOLVE_H
