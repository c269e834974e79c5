// Primal phase of basis identification: every superbasic column (strictly
// between its bounds) moves to one of its bounds or into the basis, one at a
// time, keeping the basic variables within their bounds (a two-sided ratio
// test), and the point is checked at the end. Also the primal polish the
// driver runs when superbasics remain after its first check.
//
// The basis header must hold columns and artificials only (no row
// variables); row input keys are not supported.
#ifndef KOVRA_BASIC_PURIFPRI_H
#define KOVRA_BASIC_PURIFPRI_H

#include <cstdint>

#include "basic/purif.h"

struct sysenv;
struct spmat;
struct lu;

void purifpri_worksize(int32_t m, int32_t n, int64_t *isize, int64_t *dsize);

// From this many superbasic columns on, the phase first pivots batches of
// them on small triangular blocks of the basis before the whole basis.
constexpr int32_t PURIFPRI_SWEEPMIN = 1000;

// Brings the first nrowc places into triangular block form: unit columns
// and then column singletons in front (*utri places), row singletons at
// the back (*ltri places); basis entries (and xb) swap so that each sits on
// the position of its row. The columns at the first k places then touch
// only the first k rows for k <= *utri and k >= nrowc - *ltri.
// iwork purifpri_triworksize ints.
void purifpri_triangularize(sysenv *sys, const purif_param *param, int32_t m, int32_t nrowc,
                            int32_t n, int32_t *iinv, int32_t *inew, const spmat *arow,
                            const spmat *acol, purif_bas *basis, const int32_t *oskx, double *xb,
                            int32_t *ltri, int32_t *utri, int64_t isize, int32_t *iwork);
int64_t purifpri_triworksize(int32_t m, int32_t n);

// Sheds from the block of the first *nrowc places the rows that no
// superbasic row or column touches and that a unit column or a basic column
// covers on its own (a matched pair no unmatched basic column reaches): they
// move to the back places with exactly those basis entries (and xb) on their
// positions, and *nrowc shrinks to the rest. Afterwards no basis entry at the
// front places touches a back row. Unchanged when the covers do not fill the
// back rows. iwork purifpri_permworksize (*nrowc) ints.
void purifpri_basisperm(sysenv *sys, int32_t *nrowc, int32_t *iinv, int32_t *inew,
                        int32_t nsbrow, const int32_t *sbrows, int32_t nsbcol,
                        const int32_t *sbcols, const spmat *acol, purif_bas *basis, double *xb,
                        const int32_t *oskx, int64_t isize, int32_t *iwork);
int64_t purifpri_permworksize(int32_t nrowc);

void purifpri_optimize(double cf, sysenv *sys, const purif_param *param, int32_t m, int32_t n,
                       const double *c, spmat *arow, spmat *acol, const int32_t *bkc,
                       const double *blc, const double *buc, const int32_t *bkx,
                       const double *blx, const double *bux, const int32_t *iskc,
                       const int32_t *iskx, purif_bas *basis, int32_t *oskc, int32_t *oskx,
                       double *xc, double *xx, double *xb, lu *o, purif_info *info, void *cbdata,
                       purif_callback cb, int64_t isize, int32_t *iwork, int64_t dsize,
                       double *dwork, int32_t sweepmin = PURIFPRI_SWEEPMIN);

// Primal statistics of the point into info (prnum, prmax, prsum, probj, the
// residuals). dwork m doubles.
void purifpri_checkprimal(double cf, sysenv *sys, const purif_param *param, int32_t m, int32_t n,
                          const double *c, const spmat *acol, const int32_t *bkc,
                          const double *blc, const double *buc, const int32_t *bkx,
                          const double *blx, const double *bux, const int32_t *oskc,
                          const int32_t *iskx, const purif_bas *basis, const int32_t *oskx,
                          const double *xc, const double *xx, const double *xb, purif_info *info,
                          int64_t dsize, double *dwork);

// The pivoting loop over the listed columns (walked from the last), on the
// first nrowc places of the row order. f: pivot-size factor; tolr: the
// ratio tolerance; flag 0 applies the step-size and growth limits.
void purifpri_pivotloop(double f, sysenv *sys, const purif_param *param, double tolr,
                        int32_t flag, int32_t m, int32_t nrowc, int32_t n, const int32_t *iinv,
                        const int32_t *inew, int32_t count, const int32_t *list, const double *c,
                        const spmat *acol, const int32_t *bkc, const double *blc,
                        const double *buc, const int32_t *bkx, const double *blx,
                        const double *bux, const int32_t *iskc, const int32_t *iskx,
                        purif_bas *basis, int32_t *oskc, int32_t *oskx, double *xc, double *xx,
                        double *xb, lu *o, purif_info *info, void *cbdata, purif_callback cb,
                        int64_t isize, int32_t *iwork, int64_t dsize, double *dwork);
// Work of the loop on m rows: ints and doubles; the refactorizations take
// lufac_worksize (m, m) more past it.
void purifpri_loopworksize(int32_t m, int32_t n, int64_t *isize, int64_t *dsize);

// Two-sided ratio test for entering column j with transformed column alpha
// (nz entries at the places alist, alpha indexed by place). Status: 0 no
// block in the chosen direction, 1 / 2 the basic variable at *r leaves at its
// lower / upper bound, 3 / 4 j reaches its lower / upper bound (or zero when
// free). *theta is the signed step of xx[j].
int32_t purifpri_chuzr(double tol, double dj, const purif_param *param, int32_t m,
                       const int32_t *iinv, const int32_t *bkc, const double *blc,
                       const double *buc, const int32_t *bkx, const double *blx,
                       const double *bux, const int32_t *iskc, const int32_t *iskx,
                       const purif_bas *basis, const double *xx, const double *xb, int32_t j,
                       int32_t nz, const double *alpha, const int32_t *alist, int32_t *r,
                       double *maxalpha, double *theta);

// The primal polish: a phase-one sweep over the nonbasic columns that
// removes bound violations of basic variables and key violations of
// nonbasic columns (UNK, or SUPBAS off a free column's zero). Workspaces of
// purifpri_worksize.
void purifpri_polish(double cf, sysenv *sys, const purif_param *param, int32_t m, int32_t n,
                     const double *c, spmat *arow, spmat *acol, const int32_t *bkc,
                     const double *blc, const double *buc, const int32_t *bkx, const double *blx,
                     const double *bux, const int32_t *iskc, const int32_t *iskx,
                     purif_bas *basis, int32_t *oskc, int32_t *oskx, double *xc, double *xx,
                     double *xb, lu *o, purif_info *info, void *cbdata, purif_callback cb,
                     int64_t isize, int32_t *iwork, int64_t dsize, double *dwork);

// Stricter than purif_isillconditioned: also max |U| and max |L| above 1e8.
int32_t purifpri_isillconditioned(const lu *o);

// Sets every LOW or UPR column on its bound and, with flag, every SUPBAS
// column on its nearer bound.
void purifpri_resetsuperbasic(double tol, sysenv *sys, const purif_param *param, int32_t flag,
                              int32_t n, const int32_t *bkx, const double *blx, const double *bux,
                              int32_t *oskx, double *xx);

#endif  // KOVRA_BASIC_PURIFPRI_H
