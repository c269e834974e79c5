// Setback tracker of the primal and dual simplex: the best state seen since
// the last refactorization, and the verdict on the current one. A run that
// loses feasibility, or whose infeasibility or objective gets markedly worse,
// has had a numerical setback.
#ifndef KOVRA_SIMPLEX_USIMPLEXBACK_H
#define KOVRA_SIMPLEX_USIMPLEXBACK_H

#include <cstdint>

struct sysenv;

struct simplex_progress {
  int32_t iter;     // iteration of the last progress
  double infeas;    // smaller is better; below 1e-6 counts as feasible
  double merit;     // larger is better (callers pass the negated objective)
  int32_t setbacks;
};

enum {
  SIMPLEX_SETBACK = -1,
  SIMPLEX_NOCHANGE = 0,
  SIMPLEX_PROGRESS = 1,
};

void usimplex_setbackinit(sysenv *sys, simplex_progress *rec, int32_t iter, double infeas,
                          double merit);
// Progress replaces the record; a setback moves infeas and merit to the
// current state (iter stays) and counts it; no significant change keeps it.
// A change counts as significant beyond 1e-6 and a relative change of 0.1.
int32_t usimplex_setbackcheck(sysenv *sys, simplex_progress *rec, int32_t iter, double infeas,
                              double merit);

#endif  // KOVRA_SIMPLEX_USIMPLEXBACK_H
