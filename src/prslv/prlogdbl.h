// Reductions of whole equality blocks and of self-contained rows, with their
// undo steps: a block of doubleton equalities around a shared root variable
// whose partners are substituted out of the problem (kind 35), and a row
// whose live variables occur nowhere else, solved on its own as a one-row
// LP and removed with its variables fixed (kind 77).
#ifndef KOVRA_PRSLV_PRLOGDBL_H
#define KOVRA_PRSLV_PRLOGDBL_H

#include <cstdint>

#include "prslv/postsolv.h"
#include "prslv/prslv.h"

// A block of n equality rows rows[l], each holding the root and one entry
// on its own variable vars[l]. Columns are read through colfn (direction 0)
// on acc. The root's new column comes back as rootlen rows in rootrows
// (room for numcon), values by row in the dense rootvals (zero outside the
// listed rows on entry and on return outside them), with the rows of the
// kept entries no longer marked in rootmask; inlist (numcon bits, clear on
// entry and on return) is scratch. When vanished is given, the rows that
// are not free and lost the root's entry are listed there.
struct prslv_dblock {
  int32_t n;
  const int32_t *rows, *vars;
  int32_t linear;  // the root is in no ACC (log only)
  prslv_access *acc;
  prslv_rowcolfn colfn;
  int32_t rootlen;
  int32_t *rootrows;
  double *rootvals;
  uint32_t *rootmask;
  uint32_t *inlist;
  int32_t numvanished;
  int32_t *vanished;
};

// Substitutes every vars[l] = (rhs_l - Q_l x_root) / O_l out of the problem
// (kind 35): the block rows and their variables leave, the root takes the
// bounds and costs they imply and a changed entry in every other row of
// theirs. The caller stores the returned column into its matrix and checks
// a root that ends ranged for crossed or meeting bounds. The push result is
// returned before any change.
int32_t prlog_elimdoubletonblock(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                 prslv_stats *stats, prslv_work *work, int32_t root,
                                 prslv_dblock *block);
// Undo of kind 35 (both postsolves).
int32_t postsolv_elimdoubletonblock(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                                    const double *dbls);

// The one-row LP min sum ratio_t y_t with sum y_t = rhs and bounds on y
// (present where the masks have the bit): status 0 optimal with y, the row
// dual and the statuses (0 at lower, 1 at upper, 2 basic, 3 free at zero),
// 1 infeasible, 2 unbounded or not solved, 4 out of space.
typedef void (*prlog_rowsolverfn)(sysenv *sys, bufenv *buf, int32_t n, const double *ratio,
                                  const double *lower, const double *upper, double tol,
                                  double tolratio, double rhs, const uint32_t *lowmask,
                                  const uint32_t *uprmask, int32_t *status, double *y,
                                  double *dual, int32_t *basic, int32_t *xstatus);
// Installs the one-row solver the reduction below calls (NULL: the built-in
// one, which solves nothing and answers 2); returns the one it replaces.
prlog_rowsolverfn prlog_setrowsolver(prlog_rowsolverfn fn);

// Row i whose q live variables vars (coefficients coefs) are bounded, in no
// ACC and in no other row: solved on its own, every variable fixed at its
// optimal value and the row removed (kind 77). When the row cannot be met,
// the problem is primal infeasible only if the row's activity bounds show
// it; that, and a row the solver does not settle, change nothing. 0, 1 out
// of space, or the result of a reduction.
int32_t prlog_rowsubproblem(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int32_t i, int32_t q,
                            const int32_t *vars, const double *coefs);
// Undo of kind 77 (both postsolves).
int32_t postsolv_rowsubproblem(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                               const double *dbls);

#endif  // KOVRA_PRSLV_PRLOGDBL_H
