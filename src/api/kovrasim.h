// A linear task through the classic simplex: the task's simplex
// parameters become the simplex's settings, the task's arrays are lent to
// the driver without copies, a warm start comes from the basic solution and
// the basis object the task keeps, and the basic solution is written in
// place. The progress hook turns the simplex's statistics into the
// simplex information items.
#ifndef KOVRA_API_KOVRASIM_H
#define KOVRA_API_KOVRASIM_H

#include <kovra.h>

#include <cstdint>

struct kvrtaskt;
struct sysenv;
struct simplex_info;

// Solves the task's linear problem with the optimizer KVR_IPAR_OPTIMIZER
// names (primal, dual or free simplex). The response code of the run; the
// task's data are as on entry afterwards, also after a failure.
KVRrescode_enum kovrasim_optimize(kvrtaskt *task);

// The simplex's progress hook; handle is the run's context.
int32_t kovrasim_progresscb(sysenv *sys, void *handle, int32_t event, simplex_info *info);

#endif  // KOVRA_API_KOVRASIM_H
