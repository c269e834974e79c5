// The dual simplex entry: one call solves the working problem from the
// slack basis or a given one, in passes of set-up and iteration loop, and
// finishes the result against the caller's bounds.
//
// A cold start without an active objective cut-off works on implied
// bounds of its own (tighter, widened a little at random; the caller's
// arrays stay untouched). After the passes they are removed again: a
// certificate then goes through the certification, any other point through
// one more pass from its basis on the caller's bounds.
//
// Outcome: *solsta 1 optimal, 5 primal infeasibility certificate (prosta
// 4: y and the multipliers hold the Farkas row), 6 dual infeasibility
// certificate (prosta 5: xc, xx hold the ray), 0 or 3 when stopped; a
// stop is in info->resp (1 memory, 4 iteration limit, 9 certificate not
// confirmed, 15 objective cut-off, 27 too many
// bad events, or the callback's nonzero answer).
#ifndef KOVRA_SIMPLEX_DSIMPLEXOPT_H
#define KOVRA_SIMPLEX_DSIMPLEXOPT_H

#include <cstdint>

#include "simplex/simplex.h"

struct sysenv;
struct spmat;
struct lu;

// The arguments of a dual simplex run. During a run slc and slx hold the
// reduced costs (suc, sux zero); at the end the bound multipliers.
struct dsimplex_data {
  sysenv *sys;
  void *optctx;
  simplex_param *param;
  simplex_info *info;
  int32_t initstat;  // reset the kind's statistics at entry
  int32_t toplevel;  // the outermost call: settings printed, events 45 and 50
  double objscale, objconst;
  int32_t report;  // closing summary and end event
  int32_t numcon, numvar, pcount;
  const double *colscale;
  double *cc, *cx;
  const spmat *acol;
  spmat *arow;  // the full transpose of acol again at return
  const int32_t *bkc;
  const double *blc, *buc;
  const int32_t *bkx;
  const double *blx, *bux;
  int32_t *prosta, *solsta;
  int32_t *skc, *skx;
  double *xc, *xx, *y, *slc, *suc, *slx, *sux;
  int32_t *basis;
  double *xb;
  int32_t *selmode;  // may be null
  double *wc, *wx;
  lu *o;
  void *cbhandle;
  simplex_progressfn cbfunc;
  int64_t iwsz;
  int32_t *iws;
  int64_t iwsz2;
  int32_t *iws2;
  int64_t rwsz;
  double *rws;
  int64_t rwsz2;
  double *rws2;
};

// Whole run: passes until a final status or a stop.
void dsimplex_optimize(dsimplex_data *d);

struct dsimplex_bounds;

// One pass on the bounds bnd (org: the caller's own, read by the pricing
// of the dual-feasible phase): start basis, factor, duals, then the loop.
void dsimplex_run(dsimplex_data *d, const dsimplex_bounds *bnd, const dsimplex_bounds *org);

// The main iteration loop (leaving row by pricing the infeasibilities).
void dsimplex_select(dsimplex_data *d, const dsimplex_bounds *bnd, const dsimplex_bounds *org);

// The alternative loop: basic variables with a nonzero reduced cost
// leave, one after the other from an ordered list, until every basic
// reduced cost is zero. tolsovr (may be null) replaces the dual tolerance;
// allowmove lets the dual scan move nonbasic entries to the bound their
// sign asks for.
void dsimplex_dualpush(dsimplex_data *d, const dsimplex_bounds *bnd, const double *tolsovr,
                       int32_t allowmove);

// The workspaces the loop carves its vectors from (dsimplex_worksize
// reports at least these).
void dsimplex_selectsize(int32_t m, int32_t n, int64_t *iwsz, int64_t *iwsz2, int64_t *rwsz,
                         int64_t *rwsz2);

// The repair of a primal infeasibility certificate: a zero-cost pass
// from the certificate's basis confirms it (solsta 5, prosta 4) or the
// statuses become 0 with info->resp 9.
void dsimplex_certify(dsimplex_data *d, const dsimplex_bounds *bnd);

#endif  // KOVRA_SIMPLEX_DSIMPLEXOPT_H
