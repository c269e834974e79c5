// Setback tracker.
#include "simplex/usimplexback.h"

#include <algorithm>
#include <cmath>

// Judges a run by comparing its current state with a record the caller owns. The init call must
// fill that record before the first check, since each check reads it and may move it.
// Infeasibility decides first; merit counts only while both states are feasible.
void usimplex_setbackinit(sysenv *, simplex_progress *rec, int32_t iter, double infeas,
                          double merit) {
  rec->iter = iter;
  rec->infeas = infeas;
  rec->merit = merit;
  rec->setbacks = 0;
}

namespace {

constexpr double kEps = 1e-6;

double relchange(double x, double y) {
  const double d = std::max(std::fabs(x), std::fabs(y));
  // The guard avoids 0/0 when both values are zero.
  return d > 0.0 ? std::fabs(x - y) / d : 0.0;
}

// Both sides beyond eps in size, worse by more than eps and by 10 %.
bool markedlyworse(double rec, double cur, bool worse) {
  // From 10 to 10.5 is a change of 0.048 and passes; 10 to 12 gives 0.167 and counts.
  return (std::fabs(rec) > kEps || std::fabs(cur) > kEps) && worse && relchange(rec, cur) > 0.1;
}

}  // namespace

int32_t usimplex_setbackcheck(sysenv *, simplex_progress *rec, int32_t iter, double infeas,
                              double merit) {
  bool progress, setback;
  if (rec->infeas >= kEps) {
    progress = infeas < kEps || infeas < rec->infeas - kEps;
    setback = !progress && markedlyworse(rec->infeas, infeas, infeas > rec->infeas + kEps);
  } else if (infeas > kEps) {
    progress = false;
    setback = true;  // feasibility lost
  } else {
    progress = merit > rec->merit + kEps;
    setback = !progress && markedlyworse(rec->merit, merit, merit < rec->merit - kEps);
  }
  if (progress) {
    rec->iter = iter;
    rec->infeas = infeas;
    rec->merit = merit;
    return SIMPLEX_PROGRESS;
  }
  if (setback) {
    // Later checks compare against this worse state, so one loss is not counted again at every
    // check.
    rec->infeas = infeas;
    rec->merit = merit;
    rec->setbacks++;
    return SIMPLEX_SETBACK;
  }
  return SIMPLEX_NOCHANGE;
}
