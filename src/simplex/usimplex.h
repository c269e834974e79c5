// Bookkeeping shared by the classic simplex codes: the timers of a kind,
// the progress-event mapping of a run on the dualized problem, and the
// moves of basic values between the per-position and the per-variable form.
#ifndef KOVRA_SIMPLEX_USIMPLEX_H
#define KOVRA_SIMPLEX_USIMPLEX_H

#include <cstdint>

struct sysenv;
struct simplex_param;
struct simplex_info;

// With timinglevel nonzero: kindtimer[kind][slot] += now - *start. Callers
// read start from the system clock when the measured step begins.
void usimplex_timerstart(sysenv *sys, const simplex_param *param, simplex_info *info,
                         int32_t kind, int32_t slot, const double *start);

// Called right before each progress callback of the primal and dual
// simplex: swaps objective and feasibility within each reported pair
// (swapsign), exchanges the primal and dual pairs and maps the event code
// 39..44 <-> 45..50 (dualized), and totals the iterations of kinds 1 and 2
// into kind 3 with the final objective (sumiters).
void usimplex_finishresult(simplex_info *info, int32_t *event);

// posvals[k] = rowvals[basis[k]] for a logical, colvals[basis[k] - m] for a
// structural; scatter is the reverse (a repeated entry: the later position
// wins). Entries must be below m + n. Values are copied bit for bit.
void usimplex_gatherbasic(sysenv *sys, int32_t m, const int32_t *basis, const double *rowvals,
                          const double *colvals, double *posvals);
void usimplex_scatterbasic(sysenv *sys, int32_t m, const int32_t *basis, double *rowvals,
                           double *colvals, const double *posvals);

#endif  // KOVRA_SIMPLEX_USIMPLEX_H
