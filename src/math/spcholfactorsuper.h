// Factorization of the panels of one supernode after its updates were
// pulled in: the dense Cholesky factor of each diagonal block with the pivot
// treatment of the object, the triangular solve of the rows below (the
// right-hand-side rows included), and inside a supernode of several panels
// the updates of later panels by earlier ones.
//
// On entry the perturbation row of a panel holds the assembled diagonal and
// the diagonal entries hold 0 minus the updates; on return the diagonal holds
// the pivots and the perturbation row the amount added to each pivot.
#ifndef KOVRA_MATH_SPCHOLFACTORSUPER_H
#define KOVRA_MATH_SPCHOLFACTORSUPER_H

#include <cstdint>

struct spchol;
struct cottont;

// Pivot of one column under treatment 1 (relative tolerance, floor, scale)
// or 2 (k: largest magnitude below the diagonal). a: the updated diagonal;
// *pert: the assembled diagonal on entry, the amount added on return. The
// pivot, or -1 after setting *status to 3 (the column is clearly negative
// or not a number).
double spcholfactorsuper_pivot1(const spchol *obj, double a, double *pert, int32_t *status);
double spcholfactorsuper_pivot2(double a, double *pert, double k, int32_t *status);

// Factors the n x n row-major block A (leading dimension lda) in place with
// treatment 1; p: its n perturbation values.
void spcholfactorsuper_diagblock(spchol *obj, int32_t n, double *A, int32_t lda, double *p,
                                 int32_t *status);
// Panel j: diagonal block, then all rows below it.
void spcholfactorsuper_panel(spchol *obj, int32_t j, int32_t *status);
// Panel j column by column with treatment 2 over all its rows.
void spcholfactorsuper_panelcolumns(spchol *obj, int32_t j, int32_t *status);
// The single-column supernode j with the object's treatment.
void spcholfactorsuper_column(spchol *obj, int32_t j, int32_t *status);
// Panels s + a .. s + b - 1 of the supernode whose first panel is s, by
// recursive halving on the pool (0 <= a < b <= panels of the supernode).
void spcholfactorsuper_group(spchol *obj, cottont *pool, int32_t nthreads, int32_t s, int32_t a,
                             int32_t b, int32_t *status);
// Solves the rows of panels s + i0 .. s + c - 1 held in panels s + a ..
// s + b - 1 (a < b <= i0 < c).
void spcholfactorsuper_solverows(spchol *obj, cottont *pool, int32_t nthreads, int32_t s,
                                 int32_t a, int32_t b, int32_t i0, int32_t c, int32_t *status);
// The supernode whose first panel is s, panel after panel on the calling
// thread's share of the pool: each panel first takes the updates of the
// earlier panels of the supernode, then is factored (column by column under
// treatment 2).
void spcholfactorsuper_serial(spchol *obj, cottont *pool, int32_t nthreads, int32_t s,
                              int32_t *status);

#endif  // KOVRA_MATH_SPCHOLFACTORSUPER_H
