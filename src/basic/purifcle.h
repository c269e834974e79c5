// The clean step of basis identification: when the check does not accept
// the identified basis, the classic simplex finishes it from that basis as
// a hot start. The simplex lives above this folder, so the caller hands in
// an entry (purif_context) that runs it on a purif_simplexcall. Also the
// small operations on basis headers and status keys the stages share.
#ifndef KOVRA_BASIC_PURIFCLE_H
#define KOVRA_BASIC_PURIFCLE_H

#include <cstdint>

#include "basic/purif.h"

struct sysenv;
struct spmat;
struct lu;

// What the simplex reports with its progress events.
struct purif_simplexstats {
  int64_t primaliter, primaldegiter, dualiter, dualdegiter;
  double primalobj, primalval;  // objective and its second value
  double dualobj, dualval;
};

// Progress of the simplex: events 39 (primal start), 42 (primal progress),
// 44 (primal end), 45, 48, 50 likewise for the dual simplex; nonzero stops it.
typedef int32_t (*purif_simplexprogress)(void *data, int32_t event, const purif_simplexstats *st);

// One run of the classic simplex from a given basis.
struct purif_simplexcall {
  // Settings, for every optimizer slot.
  int32_t maxiter, logfreq;
  double tolx, tols, tolpiv;
  int32_t optchoice;  // 0 automatic, 1 primal, 2 dual, 3 passed on
  // The problem: rows xc = A xx with bounds, every row a constraint.
  int32_t m, n;
  double cf;
  const double *cc;  // m zeros
  const double *c;
  spmat *acol, *arow;
  int32_t *bkc;
  double *blc, *buc;
  int32_t *bkx;
  double *blx, *bux;
  // The starting basis: one code per position, row i as i, column j as m + j;
  // on return the final basis in the same codes.
  int32_t *basis;
  double *xb;  // m doubles of scratch
  lu *o;
  // Start point in, solution out.
  int32_t *skc, *skx;
  double *xc, *xx, *y, *slc, *suc, *slx, *sux;
  void *cbdata;
  purif_simplexprogress progress;
  // Outcome: the simplex's response, statuses and final iteration counts.
  int32_t resp, prosta, solsta;
  purif_simplexstats stats;
};

// The record behind purifcle_simplexcb.
struct purifcle_cbdata {
  int32_t flag;       // nonzero: every event is forwarded as 21
  double dualshift;   // added to the dual simplex's reported value
  const purif_param *param;
  purif_info *info;
  void *cbdata;
  purif_callback cb;
};

// The clean step. Workspaces of purif_cleanworksize.
void purifcle_clean(double cf, sysenv *sys, const purif_context *ctx, const purif_param *param,
                    int32_t m, int32_t n, const double *c, spmat *arow, spmat *acol,
                    const int32_t *bkc, const double *blc, const double *buc, const int32_t *bkx,
                    const double *blx, const double *bux, const int32_t *iskc,
                    const int32_t *iskx, purif_bas *basis, int32_t *oskc, int32_t *oskx,
                    double *xx, double *xb, double *y, lu **luptr, purif_info *info, void *cbdata,
                    purif_callback cb, int64_t isize, int32_t *iwork, int64_t dsize,
                    double *dwork);

// Maps the simplex's events onto the clean step's and its statistics into the record.
int32_t purifcle_simplexcb(void *data, int32_t event, const purif_simplexstats *st);

// Columns left SUPBAS whose input key is neither BAS nor SUPBAS get it back.
void purifcle_restorekeys(int32_t m, int32_t n, const int32_t *iskc, const int32_t *iskx,
                          int32_t *oskc, int32_t *oskx);
// Entries of column j whose row has inew below nrowc.
int32_t purifcle_countinblock(const spmat *acol, int32_t j, int32_t nrowc, const int32_t *inew);
// Each listed position holding a unit column of another row swaps with that
// row's position until it holds its own unit column or a column.
void purifcle_alignunitcols(sysenv *sys, int32_t count, const int32_t *list, purif_bas *basis);
void purifcle_swapbasis(int32_t a, int32_t b, purif_bas *basis);
// For the listed rows (all when count >= m): entries whose column is not FIX.
void purifcle_rowcounts(int32_t m, const spmat *arow, const int32_t *oskx, int32_t count,
                        const int32_t *rows, int32_t *counts);
// Doubles the LU's relative pivot tolerance within [0.1, 0.9] when below 0.9.
void purifcle_raiserelpivtol(lu *o);

#endif  // KOVRA_BASIC_PURIFCLE_H
