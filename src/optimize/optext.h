// Evaluation of a point of the LP flow's problem record: row activities and
// reduced costs.
#ifndef KOVRA_OPTIMIZE_OPTEXT_H
#define KOVRA_OPTIMIZE_OPTEXT_H

#include <cstdint>

struct opttask;

// For each output that is not NULL: xc = A x (m), ycopy = y (m), sred =
// tau c - A'y (n). capacity is the room of the m-sized outputs (at least m,
// else a fatal error). 0.
int32_t optext_evaluate(const opttask *task, const double *x, const double *y, double *xc,
                        double *ycopy, double *sred, double tau, int64_t capacity);

#endif  // KOVRA_OPTIMIZE_OPTEXT_H
