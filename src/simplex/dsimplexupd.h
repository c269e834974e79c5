// The dual simplex's updates after a pivot: duals, reduced costs, basic
// values, objective value, leaving-row candidates and pricing weights, in
// the dual-feasible phase (update_feasible) and the dual-infeasible phase
// (update_infeasible, on the auxiliary problem with zero bounds).
//
// Both run after the column replacement: the LU already holds the new
// basis (column r replaced by the entering column).
#ifndef KOVRA_SIMPLEX_DSIMPLEXUPD_H
#define KOVRA_SIMPLEX_DSIMPLEXUPD_H

#include <cstdint>

#include "simplex/dsimplex.h"

struct sysenv;
struct spmat;
struct lu;
struct simplex_param;
struct simplex_info;

struct dsimplex_bounds {
  const int32_t *bkc;
  const double *blc, *buc;
  const int32_t *bkx;
  const double *blx, *bux;
};

// The row copy and its removed-columns list (usimplexrow.h).
struct dsimplex_rowcopy {
  spmat *At;
  int64_t nnz;
  int32_t *fill;
  int32_t *nremoved;
  int32_t *removed;
  int32_t *removedmark;
};

// The bounds and costs of the basic variables by position. The basic-value
// updates sweep the positions in order; read through the basis, they are
// four scattered loads per row. A position's copy is taken when it is
// first met with its current variable, from one bounds set and one pair of
// cost arrays (another set or pair starts afresh). The bounds stay as they
// are while the copies are in use; a position whose variable enters is
// copied afresh, and the owner clears valid wherever costs may change.
// Once a dense change has met them, all positions are copied (full), so
// that the dense passes need no test per row; then at most one position,
// pending, whose variable has entered since, waits for its copy. A
// position whose variable enters is reported by dsimplex_basisentered.
struct dsimplex_basisbounds {
  bool valid;
  dsimplex_bounds src;        // the set the copies are of
  const double *objc, *objx;  // the costs they are of
  int32_t *var;               // var[i]: the variable position i holds a copy of
  int32_t *bk;
  double *lo, *up;  // the bounds, -inf and +inf for a side the key lacks
  double *cost;
  int32_t *list;  // m ints of work
  bool full;        // every position holds its copy but pending
  int32_t pending;  // the position waiting for its copy, or -1
};

// Position r's variable has entered: its copy is due. While full, one such
// position waits as pending; a second one ends the full state.
inline void dsimplex_basisentered(dsimplex_basisbounds *bb, int32_t r) {
  bb->var[r] = -1;
  if (!bb->full) return;
  if (bb->pending >= 0 && bb->pending != r)
    bb->full = false;
  else
    bb->pending = r;
}

// The working state the updates read and write. slc/slx hold the reduced
// costs during a run; cc/cx are the working costs, objc/objx the costs the
// objective value is measured with; wc/wx the pricing weights.
struct dsimplex_state {
  int32_t m, n;
  const spmat *A;
  dsimplex_rowcopy rc;
  dsimplex_bounds bnd;    // decide the leaving variable's new status
  dsimplex_bounds price;  // measure the candidates' infeasibility
  const double *objc, *objx;
  double *cc, *cx;
  double *y, *slc, *slx, *xc, *xx, *xb;
  int32_t *skc, *skx, *basis;
  double *wc, *wx;
  dsimplex_basisbounds *bb = nullptr;  // optional
};

// The pivot of one iteration.
struct dsimplex_pivot {
  int32_t r, q;         // leaving position, entering variable
  int32_t leaonlow;     // the leaving variable leaves through its lower bound
  double thetad;        // dual step
  double dnew;          // the leaving variable's reduced cost after the step
  double alphar;        // pivot element
  double beta;          // |rho|^2
  int32_t basischange;  // 0: the step only moves the duals
  int32_t sidebysign;   // the leaving status follows the sign of dnew
};

// xb += mult delta over delta's list (dense from 0.4 m entries), with the
// objective value and the candidate values of the touched positions; the
// values and marks of delta are cleared (count and list are left). Pricing
// code 1 does nothing, 12 only clears delta. solsta 0 measures against
// zero bounds. bb, when given, serves the bounds and costs of the basic
// variables.
void dsimplex_update_xb(sysenv *sys, int32_t solsta, int32_t pricecode, int32_t m, double tolp,
                        double mult, const dsimplex_bounds *bnd, const double *objc,
                        const double *objx, const double *wc, const double *wx, double *xb,
                        double *obj, const int32_t *basis, dsimplex_vec *delta,
                        dsimplex_candset *cs, dsimplex_basisbounds *bb = nullptr);

// Carries the weights over to the new basis (codes 3 approximate, 4 and 12
// exact with the solve B tau = rho) and multiplies every visited entry of
// the pivot column by s, marking it. tau is empty on entry (its values
// zero) and holds the solve afterwards. cs may be null.
void dsimplex_updateweights(sysenv *sys, const simplex_param *param, simplex_info *info,
                            double alphar, double beta, double s, int32_t r, int32_t pricecode,
                            const dsimplex_candset *cs, int32_t m, const int32_t *basis, lu *o,
                            int32_t q, int32_t leaonlow, dsimplex_vec *rho, dsimplex_vec *tau,
                            dsimplex_vec *col, int32_t *updcount, double *wc, double *wx,
                            dsimplex_luwork *w);

// The update of the dual-feasible phase. rho is consumed unless the weights
// need it (codes 4 and 12 with a basis change); alpha is consumed; col
// comes unmarked, as the entering column's solve leaves it, and is left
// scaled by the primal step and marked for the caller to clear where the
// basic values are not updated (keepxb, code 1).
void dsimplex_update_feasible(sysenv *sys, const simplex_param *param, simplex_info *info,
                              int32_t pricecode, dsimplex_state *st, double tolp, double told,
                              dsimplex_pivot *pv, dsimplex_vec *rho, dsimplex_vec *alpha,
                              dsimplex_vec *col, dsimplex_vec *tau, int32_t keepxb,
                              int32_t costshift, dsimplex_candset *cs, double *obj,
                              int32_t *updcount, lu *o, dsimplex_luwork *w, int32_t solsta);

// Optional outputs set when the update makes the basis dual feasible: to
// 1, 2 and 1.
struct dsimplex_feasout {
  int32_t *refresh;
  int32_t *outcome;
  int32_t *recompute;
};

// The update of the dual-infeasible phase: keeps the flags dualmark (0
// feasible, 1 below -tols, 2 above tols), their count numdbi and sum sumdbi
// exact, solves for the change of the auxiliary basic values and reports
// the switch to dual feasibility. auxrhs and dxb are empty on entry; after
// a weighted update auxrhs holds tau for the caller to clear.
void dsimplex_update_infeasible(sysenv *sys, const simplex_param *param, int32_t pricecode,
                                simplex_info *info, dsimplex_state *st, double tolp,
                                double xfree, dsimplex_pivot *pv, int32_t *dualmarkc,
                                int32_t *dualmarkx, int32_t solsta, int32_t *numdbi,
                                double *sumdbi, double *obj, dsimplex_vec *rho,
                                dsimplex_vec *alpha, dsimplex_vec *col, dsimplex_vec *dxb,
                                dsimplex_vec *auxrhs, lu *o, const dsimplex_feasout *fo,
                                dsimplex_candset *cs, int32_t partialmode, int32_t boxed,
                                int32_t costshift, int32_t *updcount, dsimplex_luwork *w);

#endif  // KOVRA_SIMPLEX_DSIMPLEXUPD_H
