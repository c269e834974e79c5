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

// After the first monitored pass: more bad events than maxsetbacks end the
// run (resp 27, both statuses 0). Returns true when it ended.
bool dsimplex_badeventlimit(sysenv *sys, const simplex_param *param, simplex_info *info,
                            const simplex_progress *rec, int32_t *prosta, int32_t *solsta);

#endif  // KOVRA_SIMPLEX_DSIMPLEXSAFE_H
