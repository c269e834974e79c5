// Backward solves B^T y = c with a ready LU factor: first U^T, then the etas
// of the column replacements newest first, then L^T
// (y = L^-T R_1^T .. R_k^T U^-T c). The right-hand side lives in column
// space, the result in row space; sparse vectors and markers are as for the
// forward solves (lufslv.h). Also the reach of one pivot row through U, which
// the column replacement uses to find the rows it eliminates.
//
// All solves assert the ready state (callers test ludat_isfactored first),
// return 0 and allocate nothing.
#ifndef KOVRA_LU_LUBSLV_H
#define KOVRA_LU_LUBSLV_H

#include <cstdint>

struct lu;

// y = B^-T c; c (column space) is zero on return; c and y are distinct.
int32_t lubslv_btrandense(lu *o, double *c, double *y);

// Complete sparse solve: cin (column space, its n columns in inidx) is
// consumed; y (row space, zero on entry) and outidx (nrow entries, also the
// search stack) take the result. U^T drops values not above tol |udiag|, the
// etas and L^T drop with tolerance 6. The marker (max(nrow, ncol) ints) is
// zero on entry and holds 1 exactly on the result on return; iwork holds
// 2 nrow ints and at least ncol, dwork nrow doubles (zero on entry and
// return). Needs nrow >= ncol. The second double is not read.
int32_t lubslv_btransparse(lu *o, int32_t n, double *cin, const int32_t *inidx, int32_t *nout,
                           double *y, double tol, double, int32_t *outidx, int32_t *mark,
                           int64_t leni, int32_t *iwork, int64_t lend, double *dwork);
// One right-hand side of lubslv_btransparsepair: cin (column space, its n
// columns in inidx) is consumed; y (row space, zero on entry), outidx (nrow
// entries) and *nout take the result; iwork (leni >= 2 nrow ints) and dwork
// (lend >= nrow doubles, zero on entry and return) are its own.
struct lubslv_rhs {
  int32_t n;
  double *cin;
  const int32_t *inidx;
  int32_t *nout;
  double *y;
  int32_t *outidx;
  int32_t *iwork;
  double *dwork;
};
// Two complete sparse solves, as lubslv_btransparse for a and then for b,
// in every bit of values, patterns and the work counted, but with the etas
// and the plain sweeps of L^T walked once for both. The marker
// (max(nrow, ncol) ints) is zero on entry and on return. Needs nrow >= ncol.
int32_t lubslv_btransparsepair(lu *o, double tol, lubslv_rhs *a, lubslv_rhs *b, int32_t *mark,
                               int64_t leni, int64_t lend);
// The same without dropping in U^T; the marker (lenM ints) is zero on return.
int32_t lubslv_btransparsenodrop(lu *o, int32_t n, double *cin, const int32_t *inidx,
                                 int32_t *nout, double *y, int32_t *outidx, int64_t leni,
                                 int32_t *iwork, int32_t lenm, int32_t *mark, int64_t lend,
                                 double *dwork);
// First half: U^T only; topo holds ncol ints, the marker ncol ints (zero on
// entry and return).
int32_t lubslv_btransparseu(lu *o, int32_t n, double *cin, const int32_t *inidx, int32_t *nout,
                            double *y, double tol, int32_t *outidx, int64_t lent, int32_t *topo,
                            int32_t lenm, int32_t *mark);
// Second half: the etas and L^T in place on the sparse vector (*nz, y, idx;
// idx holds nrow entries). The marker (lenS >= max(nrow, ncol) ints) is zero
// on entry and on return; iwork 2 nrow ints, dwork nrow doubles (zero on
// entry and return).
int32_t lubslv_btransparsel(lu *o, int32_t *nz, double *y, int32_t *idx, int64_t leni,
                            int32_t *iwork, int32_t lens, int32_t *mark, int64_t lend,
                            double *dwork);
// Variant of the second half with the caller's drop tolerance: the marker
// holds 1 exactly on the pattern on entry and on return. idx may be null,
// and the pattern is then known by the marker alone (the L^T phase is a
// plain sweep).
int32_t lubslv_btransparselmark(lu *o, int32_t *nz, double *y, int32_t *idx, int32_t *mark,
                                int64_t leni, double tol, int32_t *iwork, int64_t lend,
                                double *dwork);

// Reach of row invq[k] through U (*nreach rows in reach, nrow ints, the row
// first, every row after all rows that feed it): the rows whose U rows can
// receive a nonzero while the row is eliminated. With nz not null also
// z with z^T U = e_k^T (zval in row space on the pattern zidx). stack holds
// nrow ints (lenR); the marker (max(nrow, ncol) ints) and dwork (nrow
// doubles) are zero on entry and on return. Needs a square factor.
int32_t lubslv_ureach(lu *o, int32_t k, int32_t *nreach, int32_t *reach, int32_t *nz,
                      double *zval, int32_t *zidx, int64_t lenr, int32_t *stack, int32_t lenm,
                      int32_t *mark, int64_t lend, double *dwork);

#endif  // KOVRA_LU_LUBSLV_H
