// The dual phase of basis identification: basic variables whose dual value
// is not zero (dual superbasics: a column's reduced cost, an artificial's
// row dual) are removed by moving the duals y and the reduced costs d,
// keeping every nonbasic reduced cost on its feasible side, until each has
// a zero dual value or has left the basis for a nonbasic column. Rows that
// only their artificial covers are handled without a factor (the crash),
// long lists block by block (triangularization, reduction, components),
// the rest by one factorization and the pivoting loop. Also the dual check
// of a basis and the final dual correction.
//
// The problem is the LP flow's standard form: every row an equality whose
// only row variable is its artificial; no row keys, no row activities.
#ifndef KOVRA_BASIC_PURIFDUA_H
#define KOVRA_BASIC_PURIFDUA_H

#include <cstdint>

#include "basic/purif.h"

struct sysenv;
struct spmat;
struct lu;

// Dual check of a basis with row duals y: the reduced costs w = c - A'y
// (w = -A'y on a Farkas ray, prosta 4), their violations against the
// nonbasic keys (dunum, dumax, dusum above tols), the basic residuals
// (dubmax, dubsum), |y| (dunormy), |c| over basic columns (ducbmax,
// ducbsum) and the dual objective times wobj (duobj). dwork n doubles.
void prf_duainflp(sysenv *sys, const purif_param *param, int32_t m, int32_t n, const double *c,
                  double cfix, const spmat *arow, const spmat *acol, const int32_t *bkc,
                  const double *blc, const double *buc, const int32_t *bkx, const double *blx,
                  const double *bux, const purif_bas *basis, const int32_t *oskc,
                  const int32_t *oskx, const double *y, purif_info *info, int64_t rsize,
                  double *dwork);

// Workspace of purifdua_optimize.
void purifdua_worksize(int32_t m, int32_t n, int64_t *isize, int64_t *dsize);

// The phase. finalcheck: correct the duals and check them at the end (the
// driver checks itself). Row arrays (iskc, oskc, xc) must be NULL. The LU
// holds a factor of the whole basis on return unless the phase stopped
// early; the outcome is resp, prosta and solsta of info.
void purifdua_optimize(sysenv *sys, const purif_param *param, int32_t finalcheck, int32_t m,
                       int32_t n, const double *c, double cfix, spmat *arow, const spmat *acol,
                       const int32_t *bkc, const double *blc, const double *buc,
                       const int32_t *bkx, const double *blx, const double *bux,
                       const int32_t *iskc, const int32_t *iskx, const double *y,
                       const double *slc, const double *suc, const double *slx, const double *sux,
                       purif_bas *basis, int32_t *oskc, int32_t *oskx, double *xc, double *xx,
                       double *xb, double *yout, lu *o, purif_info *info, void *cbdata,
                       purif_callback cb, int64_t isize, int32_t *iwork, int64_t rsize,
                       double *dwork);

// y += B^-T res when the basic residuals res = c_j - (A_j'y + d_j) (-y_i for
// an artificial) exceed tols. dwork 2m doubles; the LU must be factored.
void purifdua_correctduals(double tols, sysenv *sys, int32_t m, const spmat *acol, const double *c,
                           const purif_bas *basis, const double *d, double *y, lu *o,
                           int64_t rsize, double *dwork);

// The state the steps of the phase share. The block is the first places of
// iinv (inew its inverse); after unit-column alignment a place stands for a
// basis position and the row of the same number. marker: msize >= max(m, n)
// ints, zero between calls.
struct purifdua_ctx {
  sysenv *sys;
  const purif_param *param;
  int32_t m, n;
  spmat *arow;  // entries within a row are reordered by the pivoting loop
  const spmat *acol;
  const int32_t *bkx;
  const double *blx, *bux;
  const double *r;  // mode 2: b - A xx; else zeros
  const int32_t *iskx;
  purif_bas *basis;
  int32_t *oskx;
  double *xx, *xb, *yout, *d;
  lu *o;
  purif_info *info;
  void *cbdata;
  purif_callback cb;
  int32_t *iinv, *inew;
  int64_t msize;
  int32_t *marker;
};

// The dual value of the basic variable at position p (0 for a column whose
// input key is SUPBAS).
double purifdua_dualvalue(const purifdua_ctx *x, int32_t p);
// The positions iinv[k], k < nz, holding dual superbasics; their number.
int32_t purifdua_scan(const purifdua_ctx *x, int32_t nz, int32_t *list);

// Rows at the first nz places covered only by their aligned artificial:
// one-row dual steps toward a zero row dual, then column singletons with a
// zero reduced cost replace artificials. iwork 3n + 2m + 1 ints.
void purifdua_crash(const purifdua_ctx *x, int32_t nz, int64_t isize, int32_t *iwork);
// The ratio test of one crash row (delta the dual value, t the mode-2
// residual): 1 a step is chosen (or resp set), 0 the residual needs a step
// no column allows (primal infeasible). Entering vt 2: the row itself.
int32_t purifdua_crashratio(double delta, double t, const purifdua_ctx *x, const int32_t *colcnt,
                            int64_t len, const double *val, const int32_t *idx, int32_t vt,
                            int32_t j, int32_t *evt, int32_t *ej, double *step);

// Lower-triangular leading (ltri1 places) and upper-triangular trailing
// (ltri2 places) parts of the block; 0 and 0 when it is singular.
// iwork 3m + n ints.
void purifdua_blockanalysis(const purifdua_ctx *x, int32_t nz, int32_t *ltri1, int32_t *ltri2,
                            int64_t isize, int32_t *iwork);
// Cuts from the block what the listed dual superbasics do not need; may
// shrink *nrowc. iwork 6 nrowc ints.
void purifdua_blockreduce(const purifdua_ctx *x, int32_t *nrowc, int32_t nsb, int32_t *list,
                          int64_t isize, int32_t *iwork);
// Column singletons of the block replace artificials. iwork n ints.
void purifdua_insertsingletons(const purifdua_ctx *x, int32_t nrowc, int64_t isize,
                               int32_t *iwork);
// Independent components of the block, each factored and pivoted alone.
void purifdua_decompose(const purifdua_ctx *x, int32_t nrowc, int32_t nsb, int32_t *list,
                        int64_t isize, int32_t *iwork, int64_t dsize, double *dwork);
// The block in triangular order, cut into segments of more than 1000 dual
// superbasics; with finish the last segment too, else its list stays.
void purifdua_triangularize(const purifdua_ctx *x, int32_t finish, int32_t nz, int32_t *nsb,
                            int32_t *list, int64_t isize, int32_t *iwork, int64_t dsize,
                            double *dwork);

// Reorders each block row so that the entries of basic block columns off
// the list come first; rowstart the count of those, rownorm the largest
// |a| of the rest.
void purifdua_preparerows(const purifdua_ctx *x, int32_t nz, int32_t count, const int32_t *list,
                          int32_t *rowstart, double *rownorm);
// The dual pivoting loop on the factored block of nz places over the listed
// positions (worked from the last). iwork 14m + n + 2, dwork 6m + n.
void purifdua_pivotloop(double factor, const purifdua_ctx *x, int32_t nz, int32_t nsb,
                        int32_t *list, int64_t isize, int32_t *iwork, int64_t dsize,
                        double *dwork);
// Loop work on m rows and n columns.
void purifdua_loopworksize(int32_t m, int32_t n, int64_t *isize, int64_t *dsize);
// The ratio test of the loop for the leaving (lvt, lj) with dual value
// delta, mode-2 residual t and pivot row alpha (dense over columns, na
// entries listed in apat): 1 decided, 0 primal infeasible.
int32_t purifdua_ratiotest(double delta, double t, const purifdua_ctx *x, int32_t na,
                           const double *alpha, const int32_t *apat, int32_t lvt, int32_t lj,
                           int32_t *evt, int32_t *ej, double *step, double *amax);

#endif  // KOVRA_BASIC_PURIFDUA_H
