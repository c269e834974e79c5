// Postsolve: walks the reduction stack newest first and undoes each record on
// a solution (or certificate) of the reduced problem, or on a basis, so that
// it becomes one of the problem as posed. The undo of each record kind is
// found in one dispatch table; the reductions add their undo steps to it.
#ifndef KOVRA_PRSLV_POSTSOLV_H
#define KOVRA_PRSLV_POSTSOLV_H

#include <cstdint>

#include "prslv/prslv.h"

// Everything an undo step works on: the postsolve copies of the reduced
// problem (turned back record by record), the two factors of the bound and
// cost terms it puts back, the solution, and the popped record's counts.
struct postsolv_frame {
  const prslv_param *param;
  prslv_ctx *ctx;
  prslv_stats *stats;
  int32_t basis;  // 0 in the solution postsolve, 1 in the basis postsolve
  double pcfix;
  double *pcc, *pcx;
  int32_t *pbkc;
  double *pblc, *pbuc;
  int32_t *pbkx;
  double *pblx, *pbux;
  double primalscale, dualscale;
  int32_t *prosta, *solsta;  // none in the basis postsolve
  int32_t *skc, *skx;
  int32_t *statusacc;  // ACC arrays: none in the basis postsolve
  const int64_t *statusacc_p;
  double *xc, *xx, *y;
  double *doty;
  const int64_t *doty_p;
  double *slc, *suc, *slx, *sux;
  int64_t nint, ndbl;  // counts of the popped record
};

// Undoes one record: 0, 1 when scratch space is short (ends the walk), or
// another code that ends the walk for the kinds flagged POSTSOLV_CHECKRESULT.
typedef int32_t (*postsolv_undofn)(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                                   const double *dbls);

enum : int32_t {
  POSTSOLV_PASSOVER = 1,    // no reduction produces the kind; its records are skipped
  POSTSOLV_CHECKRESULT = 2  // a nonzero result of the undo ends the walk
};

struct postsolv_kind {
  postsolv_undofn solution;  // none: the solution postsolve ends with result 24
  postsolv_undofn basis;     // none: the basis postsolve stops, fatally
  int32_t flags;
};

// Undo steps named by the reductions that push their kinds (the same step
// serves both postsolves; frame->basis tells them apart).
// Kinds 6, 11, 12, 17: a variable fixed at a value, a bound or zero.
int32_t postsolv_fixvar(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                        const double *dbls);
// Kind 4: a singleton row turned into bounds; 24 when the record is inconsistent.
int32_t postsolv_singletonrow(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                              const double *dbls);
// Kind 30: the batch of fixed variables.
int32_t postsolv_removefixedvars(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                                 const double *dbls);
// Kind 31: the batch of constraint singletons.
int32_t postsolv_consingletons(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                               const double *dbls);

// Kind 5: a forcing row; its dual is the one that gives every variable of
// the row a reduced cost of the right sign.
int32_t postsolv_forcingcon(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                            const double *dbls);
// Kind 8: a variable taken out through a row.
int32_t postsolv_elimvarbyrow(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                              const double *dbls);
// Kind 33: a doubleton chain merged into its root row.
int32_t postsolv_elimdoubletonchain(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                                    const double *dbls);
// Kind 19: a column singleton that acted as a row's slack.
int32_t postsolv_conslack(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                          const double *dbls);
// Kind 34: a doubleton equality with a column singleton.
int32_t postsolv_doubletoneq(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                             const double *dbls);

// Kinds 13, 14, 15: a relaxed lower, upper or both bounds put back.
int32_t postsolv_relaxvarbounds(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                                const double *dbls);

// Kind 23: a forcing variable; its rows come back with the duals that
// pinned them, and x_j moves off its bound as far as they need.
int32_t postsolv_forcingvar(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                            const double *dbls);

// Kind 29: a column singleton of an equality row; the same for a basis.
int32_t postsolv_eqcolsingleton(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                                const double *dbls);

// The dispatch table, indexed by kind 0..78.
const postsolv_kind *postsolv_kinds();

// Postsolve of a solution: 0, 1 out of space, 24 a record kind without an
// undo, or the result of an undo step that reports one.
int32_t postsolv_solution(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                          int32_t *prosta, int32_t *solsta, int32_t *skc, int32_t *skx,
                          int32_t *statusacc, const int64_t *statusacc_p, double *xc, double *xx,
                          double *y, double *doty, const int64_t *doty_p, double *slc,
                          double *suc, double *slx, double *sux);
// Whether every reduction on the stack has an undo on a basis (walks the stack).
bool postsolv_basisundoable(prslv_ctx *ctx);
// Postsolve of a basis: as above with basic keys; a kind without a basis undo is fatal.
int32_t postsolv_basis(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                       int32_t solsta, int32_t *skc, int32_t *skx, double *xc, double *xx,
                       double *y, double *slc, double *suc, double *slx, double *sux);

// Turns the solution into a primal ill-posedness certificate whose dual ray
// is w on the entries of ACC k.
void postsolv_primalillposed(int32_t line, const prslv_param *param, prslv_ctx *ctx,
                             int32_t *prosta, int32_t *solsta, const int32_t *pbkc,
                             const int32_t *pbkx, int32_t *skc, int32_t *skx, int32_t *statusacc,
                             const int64_t *statusacc_p, double *xc, double *xx, double *y,
                             double *doty, const int64_t *doty_p, double *slc, double *suc,
                             double *slx, double *sux, int64_t k, const double *w);
// Turns the solution into a dual ill-posedness certificate whose primal
// direction is w on the members of ACC k.
void postsolv_dualillposed(prslv_ctx *ctx, int32_t *prosta, int32_t *solsta, int32_t *skc,
                           int32_t *skx, int32_t *statusacc, const int64_t *statusacc_p,
                           double *xc, double *xx, double *y, double *doty,
                           const int64_t *doty_p, double *slc, double *suc, double *slx,
                           double *sux, int64_t k, const double *w);

#endif  // KOVRA_PRSLV_POSTSOLV_H
