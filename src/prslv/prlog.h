// Presolve log and phases, reset of the kept solution, room for the ACC
// arrays of the kept solution, and the updates every reduction makes when it
// changes what is known about one variable.
#ifndef KOVRA_PRSLV_PRLOG_H
#define KOVRA_PRSLV_PRLOG_H

#include <cstdint>

#include "prslv/prslv.h"

struct stkbuf;

// Kind words of the change log.
enum : int32_t {
  PRLOG_NONE = 0,
  PRLOG_CURRENT = 1,
  PRLOG_FIXING = 2,
  PRLOG_INFEASIBLE = 3,
  PRLOG_MODIFIED = 4,
  PRLOG_FREEING = 5,
  PRLOG_SINGLETON = 6,
  PRLOG_FORCING = 7,
  PRLOG_ELIMINATE = 8,
  PRLOG_EMPTY = 9,
  PRLOG_RELAXING = 10,
  PRLOG_CONPIV = 11,
  PRLOG_DOMINATED = 12,
  PRLOG_UPDATED = 13,
  PRLOG_PERTURBED = 14,
  PRLOG_NUMKINDS = 15
};

// Prints through the sysenv when level < loglevel.
void prlog_printf(const prslv_param *param, prslv_ctx *ctx, int32_t level, const char *format,
                  ...) __attribute__((format(printf, 4, 5)));
void prlog_beginphase(const prslv_param *param, prslv_ctx *ctx, const char *name,
                      double *start);
// start may be NULL.
void prlog_endphase(const prslv_param *param, prslv_ctx *ctx, const prslv_stats *stats,
                    const char *name, int32_t result, const double *start);
// One change-log line for constraint i (variable j): number, index, name
// (at most 31 characters), kind word, key and bounds.
void prlog_logcon(const prslv_param *param, prslv_ctx *ctx, int32_t level, int32_t withnumber,
                  int32_t kind, int32_t i, double bl, double bu, int32_t bk);
void prlog_logvar(const prslv_param *param, prslv_ctx *ctx, int32_t level, int32_t withnumber,
                  int32_t kind, int32_t j, double bl, double bu, int32_t bk);
// Two-letter text of a bound key ("UN" for an unknown one).
const char *prlog_bkname(int32_t bk);

// Resets the kept solution before a finding writes a certificate into it:
// status keys from the bound keys, values and duals zero, every ACC's first
// status 8. 0, or 1 when the ACC arrays cannot be grown.
int32_t prlog_resetsol(prslv_ctx *ctx, prslv_sol *sol);
// Room for a more ACCs, b more status values and c more duals: 0, or 1 when
// out of memory (what could not be grown keeps its old array).
int32_t prlog_solaccgrow(sysenv *sys, mathenv *menv, const afcoco *acc, prslv_sol *sol,
                         int64_t a, int64_t b, int64_t c);
// Frees the ACC arrays of a kept solution.
void prlog_solaccfree(sysenv *sys, mathenv *menv, prslv_sol *sol);

// Moves x_j's contributions to the activity bounds of the rows of its column
// (count entries: rows, vals) from its current key and bounds to the new
// ones, and queues those rows. Called before the key and bounds change.
void prlog_updatecolact(const prslv_param *param, prslv_ctx *ctx, prslv_work *work, int32_t j,
                        int32_t count, const int32_t *rows, double newlo, double newup,
                        const double *vals, int32_t newkey);
// Stores key, cost and bounds of x_j and keeps the per-key counts.
void prlog_setvarbound(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, int32_t j,
                       int32_t newkey, double cost, double lo, double up);
// x_j leaves the per-key count of from for that of to.
void prlog_movekeycount(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, int32_t j,
                        int32_t from, int32_t to);
// Fixes x_j at value with the given cost, empties its column count.
void prlog_setvarfixed(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                       int32_t *varnz, int32_t j, double cost, double value);

// ---- Reductions ----
// Every reduction below pushes its record before it changes anything: a
// nonzero result of the push (1 out of space, 36 reduction limit) is
// returned with the problem unchanged. A finding of infeasibility is not a
// failure: prosta of the statistics is set and the result is 0.

// Stores key, bounds and cost of constraint i and keeps the per-key counts.
void prlog_setconbound(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, int32_t i,
                       int32_t bk, double cc, double bl, double bu);
// Marks constraint i removed: key FR, infinite bounds, cost cc, connz 0.
void prlog_freecon(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, int32_t *connz,
                   int32_t i, double cc);
// Removes constraint i (kind 1; its cost moves to its variables), or drops
// one side of a ranged row (kinds 2 and 3) when only that side may go.
// len, cols, vals: row i (fixed variables may be among them). With keepdual
// the removal may be refused (refused = 1, nothing changed).
int32_t prlog_removecon(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                        prslv_stats *stats, prslv_work *work, int32_t i, int32_t len,
                        const int32_t *cols, const double *vals, int32_t droplower,
                        int32_t dropupper, int32_t *refused);
// Constraint i becomes an equality at its lower (atlower nonzero, kind 9) or
// upper bound (kind 10). file and line are the caller's, named when the row
// lacks that bound.
int32_t prlog_fixconatbound(const char *file, int32_t line, const prslv_param *param,
                            prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats, prslv_work *work,
                            int32_t i, int32_t atlower);
// Whether fixing constraint i at the given bound keeps the kept primal
// values valid: always without keepprimal, else only when the kept row
// activity already sits at that bound (within tolx).
int32_t prlog_fixconallowed(const prslv_param *param, prslv_ctx *ctx, const prslv_sol *sol,
                            const prslv_work *work, int32_t i, int32_t atlower);
// Variable j, fixed at x, leaves all rows of its column (len entries rows,
// vals): the rows' counts, activity bounds and bounds absorb it, cfix its
// row costs. Pushes no record: the calling reduction has its own.
void prlog_fixvarinrows(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                        prslv_work *work, int32_t j, int32_t len, double x, const int32_t *rows,
                        const double *vals);
// Constraint i becomes an equality at value (kind 28).
int32_t prlog_fixconatvalue(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int32_t i, double value);
// Moves one bound of constraint i by delta (kind 78): a positive delta raises
// the upper bound, a negative one lowers the lower bound, an equality moves
// both. Counted as a primal perturbation. file and line are the caller's.
int32_t prlog_shiftconbound(const char *file, int32_t line, const prslv_param *param,
                            prslv_ctx *ctx, prslv_stats *stats, prslv_work *work, int32_t i,
                            double delta);

// The bounds row i alone implies on variable j (coefficient a) from the
// given activity arrays: key LO, UP, RA, FX (both within tolx) or FR, and
// the values (infinite where none).
void prlog_rowimpliedbounds(const prslv_param *param, prslv_ctx *ctx, const int32_t *ncilax,
                            const int32_t *nciuax, const double *lax, const double *uax,
                            double a, int32_t i, int32_t j, int32_t *key, double *lower,
                            double *upper);
// The same from the activity arrays of the work record.
void prlog_impliedbounds(const prslv_param *param, prslv_ctx *ctx, const prslv_work *work,
                         int32_t i, int32_t j, double a, int32_t *key, double *lower,
                         double *upper);
// The tightest lower and upper bounds that single rows of column j (count
// entries rows, vals) imply on x_j, and the rows that give them (row m and
// value 0 where none does). Free rows, rows that are not linear and rows with
// several infinite contributions on both sides are skipped.
void prlog_bestimpliedbounds(const prslv_param *param, prslv_ctx *ctx, const int32_t *rowlinear,
                             const int32_t *ncilax, const int32_t *nciuax, const double *lax,
                             const double *uax, int32_t j, int32_t count, const int32_t *rows,
                             const double *vals, int32_t *lowrow, double *lower, int32_t *uprow,
                             double *upper);
// 1 when row i (coefficient a on x_j) implies every finite bound of x_j
// within tolx, so that x_j may be taken as free; else 0.
int32_t prlog_impliedfree(const prslv_param *param, prslv_ctx *ctx, const int32_t *ncilax,
                          const int32_t *nciuax, const double *lax, const double *uax, double a,
                          int32_t i, int32_t j);
// Row i has no entries: removed when zero meets its bounds within tolx, else
// the problem is primal infeasible with a certificate. lax and uax (or none)
// only feed the log.
int32_t prlog_emptycon(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                       prslv_stats *stats, prslv_work *work, const double *lax, const double *uax,
                       int32_t i);
// Row i cannot meet its lower (lower = 1) or upper bound: the problem is
// primal infeasible; the certificate is written into the kept solution.
// count, cols, vals: row i.
int32_t prlog_rowinfeasible(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int32_t lower, int32_t count,
                            const int32_t *cols, const double *vals, int32_t i);
// The log lines of an infeasible row, and status 4.
void prlog_reportinfeascon(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                           double laxi, double uaxi, int32_t i, int32_t lower, int32_t count,
                           const int32_t *cols, const double *vals);
// Variable j with the bounds (key, lo, up) is infeasible: status 4 and the
// log lines; no certificate.
int32_t prlog_varboundsinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, int32_t j, int32_t key, double lo, double up);

// Ranged variable j whose bounds cross by more than tolx: status 4 and a
// certificate on its two bound duals. Nothing happens otherwise.
int32_t prlog_rangedvarinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, int32_t j);
// The direction x_j = e (e = 1 or -1) improves the objective without end:
// status 5 and the direction as certificate. Each non-free row i of the
// column (count entries rows, vals) absorbs the move through the position
// gly[i] (when its coefficient and e have the same sign) or guy[i] (when
// opposite): the row itself (index below m) or m + q for a column singleton
// q of the row with coefficient glyval[i] or guyval[i]; m + n is none.
int32_t prlog_vardualinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, double e, const prslv_work *work, int32_t j,
                            int32_t count, const int32_t *rows, const double *vals,
                            const int32_t *gly, const int32_t *guy, const double *glyval,
                            const double *guyval);
// The same for a column singleton j with entry a in row i, whose two
// positions are glypos and guypos with coefficients glyval and guyval.
int32_t prlog_singletonvardualinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                     prslv_stats *stats, double a, double e, double glyval,
                                     double guyval, const int32_t *varnz, int32_t i, int32_t j,
                                     int32_t glypos, int32_t guypos);
// Certificates from one ACC k: v is a dual vector of its entries (primal
// infeasibility, primal ill-posedness) or a primal direction of its members
// (dual ill-posedness, dual infeasibility). The kept solution has no basic
// block here.
int32_t prlog_accprimalinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, int64_t k, const double *v);
int32_t prlog_accprimalillposed(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                prslv_stats *stats, int64_t k, const double *v);
int32_t prlog_accdualillposed(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, int64_t k, const double *v);
int32_t prlog_accdualinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, int64_t k, const double *v);

// Fixes x_j at value (kind 6): its column (count entries rows, vals; entries
// in free rows left out unless allrows) leaves its rows, whose bounds absorb
// it.
int32_t prlog_fixvaratvalue(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int32_t j, double value,
                            int32_t count, const int32_t *rows, const double *vals,
                            int32_t allrows);

// Fixes x_j at its lower (atlower nonzero, kind 11) or upper bound (kind
// 12), or a free x_j at 0 (kind 17); its column (count entries) leaves its
// rows as with a value. logkind 12 logs the variable as dominated.
int32_t prlog_fixvar(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                     prslv_stats *stats, prslv_work *work, int32_t logkind, int32_t j,
                     int32_t count, const int32_t *rows, const double *vals, int32_t atlower,
                     int32_t allrows);
// Whether x_j may be fixed at the given bound: always without keepprimal,
// else only when the kept value already sits at it (within tolx).
int32_t prlog_fixvarallowed(const prslv_param *param, prslv_ctx *ctx, const prslv_sol *sol,
                            int32_t j, int32_t atlower);

// Singleton row i on variable j (column of j: count entries rows, vals):
// turns the row into bounds on x_j and frees it (kind 4), removes it when it
// adds nothing, fixes x_j when the bounds meet, or finds infeasibility.
int32_t prlog_singletonrow(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                           prslv_stats *stats, prslv_work *work, int32_t i, int32_t j,
                           int32_t count, const int32_t *rows, const double *vals);
// Singleton row i (entry a on j) contradicts x_j's bounds: status 4 and the
// certificate. line is the caller's.
int32_t prlog_singletonrowinfeas(int32_t line, const prslv_param *param, prslv_ctx *ctx,
                                 prslv_sol *sol, prslv_stats *stats, int32_t i, double a,
                                 int32_t j);

// Initial batches, one record each: every listed free row (kind 32; its cost
// moves to its variables), every listed fixed variable (kind 30), and
// singleton rows rows[k] with entry vals[k] on vars[k] turned into bounds
// (kind 31; each variable at most once). An empty list pushes nothing. They
// keep the counts but not the activity bounds, which the driver computes
// after them.
int32_t prlog_removefreecons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, const spmat *arow,
                             int32_t count, const int32_t *rows);
int32_t prlog_removefixedvars(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, prslv_work *work, int32_t count,
                              const int32_t *vars);
int32_t prlog_consingletons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int32_t count,
                            const int32_t *rows, const int32_t *vars, const double *vals);

// Bounds a singleton row gives its variable, merged with the variable's own:
// which exist, their values, and which came from the row. Shared by the
// reduction and its undo.
struct prlog_singbounds {
  bool hasl, hasu;    // a lower / upper bound exists
  double lo, up;      // their values (infinite where none)
  bool rowl, rowu;    // the bound came from the row
};
prlog_singbounds prlog_singletonbounds(double tolaij, int32_t bkc, double blc, double buc,
                                       int32_t bkx, double blx, double bux, double a);

// Forcing row i (kind 5): its bound (the lower one when atlower) can only be
// met with every variable at the bound that makes the activity extreme in
// that direction. Each variable is fixed there and leaves its rows, the row
// is removed. arow is A by rows; nfixed (may be NULL) receives the number
// of variables fixed.
int32_t prlog_forcingcon(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                         prslv_stats *stats, prslv_work *work, const spmat *arow, int32_t i,
                         int32_t atlower, int32_t *nfixed);

// Takes x_j out through row i (kind 8), j's only row that is not free as
// far as the reduction goes (rows of j's column other than i are the
// caller's to rewrite). An equality row expresses x_j through the row and
// x_j is fixed out; otherwise x_j becomes the row's activity over |a_ij|
// with the row's key and bounds. The row is removed either way; its other
// variables keep their entries and column counts (the caller's to update).
// The row and the column are passed whole. With keepdual the elimination
// may be refused (refused = 1, nothing changed).
int32_t prlog_elimvarbyrow(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                           prslv_stats *stats, prslv_work *work, int32_t i, int32_t j,
                           int32_t rowlen, const int32_t *rowcols, const double *rowvals,
                           int32_t collen, const int32_t *colrows, const double *colvals,
                           int32_t *refused);

// The root row's pattern while a chain is merged into it: patlen entries
// patidx, values scattered over all variables in patval, one bit per
// variable in patmask for those in the pattern.
struct prlog_pattern {
  int32_t patlen;
  int32_t *patidx;
  double *patval;
  uint32_t *patmask;
};

// Doubleton chain (kind 33): variable vars[t] lies in rows[t] and in the
// root row i0 only; each is substituted out of the root through its row
// (an equality fixes it out, any other row leaves it in the root as that
// row's scaled activity) and the rows are removed. Rows are read through
// acc; the root's new entries come back in pat for the caller to store,
// with the root's count and activity bounds already set from them. refused
// is always 0. Scratch from stk.
int32_t prlog_elimdoubletonchain(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                 prslv_stats *stats, prslv_work *work, prslv_access *acc,
                                 int32_t i0, int32_t k, const int32_t *rows, const int32_t *vars,
                                 int32_t *refused, prlog_pattern *pat, stkbuf *stk);

// Column singleton x_j (entry a in row i, cost matching the row's) acting as
// the row's slack (kind 19): the range a x_j covers leaves the row's
// bounds, x_j is fixed at 0, and a row left without bounds is removed, its
// cost going to its other variables. The row and x_j's column are passed
// whole.
int32_t prlog_conslack(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                       prslv_stats *stats, double a, prslv_work *work, int32_t i, int32_t j,
                       int32_t rowlen, const int32_t *rowcols, const double *rowvals,
                       int32_t collen, const int32_t *colrows, const double *colvals);

// The bounds x_k (key bkk, bounds blk, buk) gives x_j through a x_j + b x_k
// = r, merged with x_j's own: their values (infinite where none) and where
// each came from (j for x_j's own, k through the row, none). Shared by the
// doubleton reduction and its undo.
struct prlog_dbounds {
  double lo, up;
  int32_t losrc, upsrc;
};
prlog_dbounds prlog_doubletonbounds(int32_t bkj, double blj, double buj, int32_t bkk, double blk,
                                    double buk, double a, double b, double r, int32_t j,
                                    int32_t k, int32_t none);

// Equality row i = a x_j + b x_k where x_k is in no other row (kind 34):
// x_k goes, its bounds become bounds on x_j and its cost moves to x_j and
// the constant; the row is removed. collen, colrows, colvals: column j.
// Declined (declined = 1, nothing changed) when |a| toldoubleton > |b|.
int32_t prlog_doubletoneq(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                          prslv_stats *stats, prslv_work *work, double a, double b, int32_t i,
                          int32_t j, int32_t k, int32_t collen, const int32_t *colrows,
                          const double *colvals, int32_t *declined);

// Drops the lower (rellow), the upper (relupr) or both bounds of x_j, which
// its rows already imply (kinds 13, 14, 15); count, rows, vals: column j.
// With keepdual a bound whose kept multiplier is at least tols stays: then
// blocked (may be NULL) is 1 and nothing changes.
int32_t prlog_relaxvarbounds(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, int32_t j, int32_t count,
                             const int32_t *rows, const double *vals, int32_t rellow,
                             int32_t relupr, int32_t *blocked);

// Forcing variable j (kind 23): every dual-feasible y gives x_j a reduced
// cost of zero, pinning the duals of its rows at the bounds that gly (for
// the entries on the side atlower points to) or guy give: the row itself
// (below m) or m + q for a column singleton q; glyval and guyval hold the
// bounds. x_j is fixed at its lower bound (atlower) or upper bound (0 when
// free), every row of its column leaves with its dual moved into the costs
// of its variables, and each bounding singleton is fixed. Rows that do not
// bound their own dual are first fixed at the bound their dual points to.
// sumlo and sumup (may be NULL) are the caller's bounds of a_v'y per
// variable, kept in step with the costs. Rows and columns are read through
// rowcol on acc; m ints and m doubles of scratch come from stk.
int32_t prlog_forcingvar(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                         prslv_stats *stats, prslv_work *work, int32_t j, int32_t atlower,
                         const int32_t *gly, const int32_t *guy, const double *glyval,
                         const double *guyval, double *sumlo, double *sumup, prslv_access *acc,
                         prslv_rowcolfn rowcol, stkbuf *stk);

// Column singleton x_j (entry a) of the equality row i, with a bound (kind
// 29): x_j = (r - rest of the row) / a goes, the row keeps the rest with
// the image of x_j's bounds as its bounds, and x_j's cost moves to the
// row's cost and the constant. Declined (nothing changed, result 0) when
// |cx[j]| > 100 |a| and |a| < 0.01. tagname and tagline name the caller in
// the log.
int32_t prlog_eqcolsingleton(const char *tagname, int32_t tagline, const prslv_param *param,
                             prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats, double a,
                             prslv_work *work, int32_t i, int32_t j);

#endif  // KOVRA_PRSLV_PRLOG_H
