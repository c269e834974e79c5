// The numerical safeguards of the dual simplex loop: the accuracy checks
// of the leaving value and of the pivot element, the confirmation that the
// leaving row is still infeasible, the pivot threshold raise, the statuses
// of variables a basis repair removed, and the bad-event monitor with its
// limit. The loop carries out the measures (refresh, refactorization, redo)
// these rules ask for.
#ifndef KOVRA_SIMPLEX_DSIMPLEXSAFE_H
#define KOVRA_SIMPLEX_DSIMPLEXSAFE_H

#include <cstdint>

#include "simplex/usimplexback.h"

struct sysenv;
struct lu;
struct simplex_param;
struct simplex_info;

// What a check asks of the loop.
struct dsimplex_action {
  int32_t refresh;
  int32_t refactor;
  int32_t redo;  // the pass is redone after the refactorization
};

// The LU's relative pivot threshold up by half, at most 0.1; it applies
// from the next factorization.
void dsimplex_raiserelpiv(lu *o);

// The leaving value recomputed from the pivot row (rrow) against xb[r],
// with p passes since the last refresh and u column replacements since the
// last factorization. Nothing when a refactorization is due already or
// |rrow| <= 0.01.
dsimplex_action dsimplex_checkleavingvalue(double rrow, double xbr, int32_t p, int32_t u,
                                           int32_t refactordue);

// The pivot element of the entering column (acol) against the pivot row's
// (arow).
dsimplex_action dsimplex_checkpivot(double acol, double arow, int32_t u, int32_t refactordue);

// Whether the leaving row is still infeasible by its recomputed value rrow
// (solsta 3: against its bound l or u by the side it leaves through;
// solsta 0: against +-tolp1), or close enough to x to be taken anyway.
// forced: the redo rule remembered this variable after nine redone passes.
bool dsimplex_confirmrow(int32_t solsta, int32_t leaonlow, double l, double u, double x,
                         double rrow, double tolp, double tolp1, int32_t forced);

// Passes in a row that ended without a pivot (abandoned or redone), and
// the basic variable of the chosen row remembered after ten of them.
struct dsimplex_redo {
  int32_t count;
  int32_t var;  // -1: none
};

// Whether the redo rule lets an unconfirmed row of basic variable j through.
bool dsimplex_redoforced(const dsimplex_redo *rd, int32_t j);

// At the end of a pass with a chosen row of basic variable j: a pivot
// restarts the count; the tenth pass in a row without one remembers j,
// restarts the count and answers 1 (a bad event).
int32_t dsimplex_redoend(dsimplex_redo *rd, int32_t pivoted, int32_t j);

// The reaction to a leaving row that its recomputed value does not
// confirm. Without a refresh at this iteration count a refresh is enough
// (the pass is abandoned). With one, the factor is to blame: refactor and
// redo the pass with the LU's relative pivot threshold raised (o) and
// tolp1 times 10 up to 10, which at 10 answers *badevent 1.
dsimplex_action dsimplex_unconfirmed(int32_t freshnow, lu *o, double *tolp1, int32_t *badevent);

// The nonbasic status and value of a variable a basis repair removed, by
// its bound key and reduced cost d.
void dsimplex_removedstatus(int32_t bk, double l, double u, double d, double told, int32_t *sk,
                            double *x);

// The bad-event monitor at the end of a pass: the first call records the
// state and zeroes the count, later ones compare with the record (sum of
// dual infeasibilities, dual objective over objscale). Returns -1 on a
// setback (counted), 1 on progress, 0 otherwise; the count goes to the
// kind's setbacks.
int32_t dsimplex_monitor(sysenv *sys, simplex_info *info, simplex_progress *rec, int32_t *first,
                         double sumdbi, double dualobj);

// Whether a monitor call with this sum of dual infeasibilities reads its
// objective, now or from the record later: only at a sum of at most the
// tracker's 1e-6 (above it the sums alone are compared, and a record taken
// there is judged by its sum again).
bool dsimplex_monitorreadsobj(double sumdbi);

// After the first monitored pass: more bad events than maxsetbacks end the
// run (resp 27, both statuses 0). Returns true when it ended.
bool dsimplex_badeventlimit(sysenv *sys, const simplex_param *param, simplex_info *info,
                            const simplex_progress *rec, int32_t *prosta, int32_t *solsta);

#endif  // KOVRA_SIMPLEX_DSIMPLEXSAFE_H
