// Forward solves B x = b with a ready LU factor: first L, then the etas of
// the column replacements oldest first, then U (B^-1 = U^-1 R_k .. R_1 L^-1).
//
// The right-hand side lives in row space (one entry per row), the result in
// column space: the value of pivot row i goes to x[q[i]]. Sparse vectors are
// a count, a dense value array of full length (zero outside the pattern), a
// pattern list and, where asked, an int marker of full length; each routine
// says what the marker holds on entry and on return. All solves assert the
// ready state (callers test ludat_isfactored first) and allocate nothing.
//
// A complete sparse solve that keeps the spike for a column replacement:
// mark the pattern of b; lufslv_ftransparse; copy the spike (count, list,
// values) for luupd_replacecolftran; clear the marker at the pattern;
// lufslv_ftransparse2 with the same values and pattern.
#ifndef KOVRA_LU_LUFSLV_H
#define KOVRA_LU_LUFSLV_H

#include <cstdint>

struct lu;

// x = B^-1 b; b (row space) is zero on return; b and x are distinct.
int32_t lufslv_ftrandense(lu *o, double *b, double *x);
// The same, but a component whose numerator is not below bound |udiag| is
// stored as 0.0 (and the solve goes on with it): 17 when that happened, else 0.
int32_t lufslv_ftrandensebounded(lu *o, double *b, double *x, double bound);

// In place: x = R_k .. R_1 L^-1 x, the spike. *nz and idx grow to the new
// pattern (idx holds nrow entries); the marker holds 1 exactly on the pattern
// on entry and on return; iwork has 2 nrow ints (lenI); dwork nrow doubles,
// zero on entry and on return (lenD is not read).
int32_t lufslv_ftransparse(lu *o, int32_t *nz, double *x, int32_t *idx, int32_t *mark,
                           int64_t leni, int32_t *iwork, int64_t lend, double *dwork);
// xout = U^-1 win (win consumed, its n rows in inidx); the result pattern
// (column indices) goes to outidx (nrow entries, also the search stack);
// values not above droptol |udiag| are dropped. topo (lenT >= nrow) and the
// marker (lenM >= nrow) are scratch; the marker is zero on entry and return
// and the result is not marked. tol1 is not read.
int32_t lufslv_ftransparse2(lu *o, int32_t n, double *win, const int32_t *inidx, int32_t *nout,
                            double *xout, double tol1, double droptol, int32_t *outidx,
                            int64_t lent, int32_t *topo, int64_t lenm, int32_t *mark);
// lufslv_ftransparse2 for two right-hand sides of the same factor, side k
// in n[k], win[k], inidx[k] and out in nout[k], xout[k], outidx[k]: the
// same results and work counts as two calls, side 0 first. pair holds 2
// nrow doubles at a 16-byte boundary, zero on entry and on return; a sweep
// that serves both sides reads each row's two values from it side by side
// (see lugslv_usolveorderpair).
int32_t lufslv_ftransparse2pair(lu *o, const int32_t *n, double *const *win,
                                const int32_t *const *inidx, int32_t *nout, double *const *xout,
                                double droptol, int32_t *const *outidx, int64_t lent,
                                int32_t *topo, int64_t lenm, int32_t *mark, double *pair);
// Complete sparse forward solve with dropping by the tolerances 5 and 6 of
// the object: x (row space, its n rows in idx) is consumed; xout and outidx
// take the result. iwork 2 nrow ints, the marker at least max(nrow, ncol)
// ints and dwork nrow doubles, the last two zero on entry and on return. The
// two doubles are not read.
int32_t lufslv_ftransparsedrop(lu *o, int32_t n, double *x, int32_t *idx, int32_t *nout,
                               double *xout, double, double, int32_t *outidx, int64_t leni,
                               int32_t *iwork, int64_t lenm, int32_t *mark, int64_t lend,
                               double *dwork);

#endif  // KOVRA_LU_LUFSLV_H
