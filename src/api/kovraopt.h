// The optimize entry: KVR_optimize and KVR_optimizetrm, the core run around
// any optimizer (events, resets, the choice between the mixed-integer and the
// continuous optimizers, solution information) and the continuous dispatch.
#ifndef KOVRA_API_KOVRAOPT_H
#define KOVRA_API_KOVRAOPT_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

// One local run without the remote branch and the reports; termination codes
// split off as in KVR_optimizetrm. The mixed-integer optimizer solves its
// relaxations through it.
KVRrescode_enum kovraopt_optimizecoretrm(kvrtaskt *task, KVRrescode_enum *trmcode);
KVRrescode_enum kovraopt_optimizecore(kvrtaskt *task);
// Picks the continuous optimizer by KVR_IPAR_OPTIMIZER and the problem's class.
KVRrescode_enum kovraopt_optimizecont(kvrtaskt *task);
// The relaxation mark of the mixed-integer optimizer's own task: it lifts the
// checks of the optimizer choice.
void kovraopt_setrelaxation(kvrtaskt *task);
int32_t kovraopt_isrelaxation(const kvrtaskt *task);

// Remembers that the host named the remote server itself (KVR_putzelmarhost);
// only such a server is honoured, never one from a parameter or task file.
void kovraopt_noteremotehost(kvrtaskt *task, const char *host);
// Forgets what was noted for a task that goes away.
void kovraopt_forgettask(kvrtaskt *task);

#endif  // KOVRA_API_KOVRAOPT_H
