// The dual of a working problem (simplex.h), stated in the same working form
// so that either simplex solves it unchanged, and the way back.
//
// Full dual of min c'x + cc'xc + cfix, xc = A x, with m rows and n columns:
// rows j < n (one per variable, FX at c_j) and n + i (one per constraint
// activity, FX at cc_i); columns y_i (i), slc_i (m+i), suc_i (2m+i),
// slx_j (3m+j), sux_j (3m+n+j). A bound dual whose bound is absent is fixed
// at 0. Its optimum is the negated primal optimum.
//
// The compact form (method 0) folds the bound duals of one-sided rows and
// of variables into the bounds of y and of the dual rows; removed rows and
// columns are moved behind the kept ones (rowmap/colmap: old -> new
// position, rowinv/colinv: new -> old), so the simplex sees only the first
// M rows and N columns.
#ifndef KOVRA_DUALIZE_DUALIZE_H
#define KOVRA_DUALIZE_DUALIZE_H

#include <cstdint>

struct sysenv;
struct spmat;
struct simplex_param;
struct simplex_info;

enum {
  DUALIZE_COMPACT = 0,
  DUALIZE_STANDARD = 1,
};

struct dualizer {
  sysenv *sys;
  int32_t formed;    // 1 once the dual is built
  int32_t method;    // DUALIZE_COMPACT or DUALIZE_STANDARD
  int32_t hotstart;  // the run's starting-basis mode, translated on the way in
  int32_t cleanup;   // set on the way back: 7 asks the driver for a clean-up run
  // The primal problem, borrowed from the driver (never freed here, except
  // the row-wise copy when it was made here).
  int32_t m, n;
  spmat *A, *At;
  int32_t ownat;
  int32_t *bkc, *skc, *bkx, *skx;
  double *blc, *buc, *cc, *blx, *bux, *c;
  double cfix;
  double *rowwork;
  double *xc, *xx, *y, *slc, *suc, *slx, *sux;
  double *roww, *colw;
  // The dual problem, owned. Arrays have the full sizes; the simplex sees
  // the first M rows and N columns.
  int32_t M, N, Mfull, Nfull;
  spmat *D, *Dt;        // the full dual and its row-wise copy
  spmat *Dc, *Dct;      // the compact dual and its row-wise copy (method 0)
  int64_t *dptrb, *dptre;
  int32_t *dsub;
  double *dval;
  int32_t *dbkc, *dskc, *dbkx, *dskx;
  double *dblc, *dbuc, *dcc, *dblx, *dbux, *dc;
  double dcfix, dshift;
  double *dxc, *dy, *dslc, *dsuc, *dxx, *dslx, *dsux;
  double *drowwork;
  double *droww, *dcolw;  // pricing weights, all 1.0
  int32_t *rowmap, *rowinv, *colmap, *colinv;
  // Entries of the full dual that the compaction removed (old numbering).
  int64_t nrem;
  int32_t *remcol, *remrow;
  double *remval;
  int32_t *iscratch;  // Mfull + Nfull
  double *dscratch;   // Mfull + Nfull
  int32_t *iblock;    // every int array of the dual
  double *dblock;     // every double array of the dual
};

// Size estimate of the dual for the driver's choice: rows m + n and columns
// 3m + 2n; with compaction (compactflag 0) every row that is not RA takes
// off one row and two columns and every variable two columns (one when RA);
// FX variables are counted in *nfixed. dualnnz = nnz(A) + dualcols.
// isupply >= m (asserted).
void dualize_getsize(sysenv *sys, int32_t compactflag, int32_t m, int32_t n, int32_t *nfixed,
                     const spmat *A, const int32_t *bkc, const int32_t *bkx, int32_t *dualrows,
                     int32_t *dualcols, int64_t *dualnnz, int64_t *nnzA, int64_t isupply,
                     int32_t *iwork);

// Builds the dual of the working problem (At may be null: then it is made
// here). 0 success; 1 out of memory (nothing left allocated, *dual null).
// A method other than 0 or 1 is fatal.
int32_t dualize_form(sysenv *sys, const simplex_param *param, dualizer **dual, int32_t method,
                     int32_t hotstart, int32_t m, int32_t n, simplex_info *info, spmat *A,
                     spmat *At, int32_t *bkc, int32_t *skc, double *blc, double *buc,
                     int32_t *bkx, int32_t *skx, double *blx, double *bux, double *c, double *cc,
                     double *rowwork, double *xc, double *xx, double *y, double *slc, double *suc,
                     double *slx, double *sux, double *roww, double *colw, double cfix);

// Frees everything the dualizer owns and clears the pointer; null is a no-op.
void dualize_free(dualizer **dual);

// Switching the simplex driver to the dual problem and mapping the dual's
// solution back onto the primal arrays.
// Switches the driver's view to the dual: translates the statuses, the
// starting-basis mode (dual->hotstart) and the tolerances (tolx <-> tols of
// every kind), builds the dual's starting point from the primal one, and
// hands out the dual's arrays. Every out-pointer may be null. Returns 0.
int32_t dualize_getdual(sysenv *sys, dualizer *dual, simplex_info *info, simplex_param *param,
                        int32_t kind, int32_t *prosta, int32_t *solsta, int32_t *numcon,
                        int32_t *numvar, spmat **A, spmat **At, int32_t **bkc, int32_t **skc,
                        double **blc, double **buc, int32_t **bkx, int32_t **skx, double **blx,
                        double **bux, double **cc, double **c, double *cfix, double **rowwork,
                        double **xc, double **xx, double **y, double **slc, double **suc,
                        double **slx, double **sux, double **roww, double **colw);

// Maps the dual's solution back onto the primal arrays (values, keys with
// exactly m basic, duals, statuses), swaps the tolerances back and hands the
// primal arrays out again. Sets dual->cleanup. Returns 0.
int32_t dualize_getprimal(sysenv *sys, dualizer *dual, simplex_param *param, simplex_info *info,
                          int32_t kind, int32_t *prosta, int32_t *solsta, int32_t *numcon,
                          int32_t *numvar, spmat **A, spmat **At, int32_t **bkc, int32_t **skc,
                          double **blc, double **buc, int32_t **bkx, int32_t **skx, double **blx,
                          double **bux, double **cc, double **c, double *cfix, double **rowwork,
                          double **xc, double **xx, double **y, double **slc, double **suc,
                          double **slx, double **sux, double **roww, double **colw);

#endif  // KOVRA_DUALIZE_DUALIZE_H
