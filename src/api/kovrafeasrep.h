// Feasibility repair: KVR_primalrepair widens the bounds of an infeasible
// linear task by the least weighted amount, found by solving a penalty
// problem built in place in the task and removed again afterwards.
#ifndef KOVRA_API_KOVRAFEASREP_H
#define KOVRA_API_KOVRAFEASREP_H

#include <kovra.h>

struct kvrtaskt;

// All information items and internal statistics of source into target.
void kovrafeasrep_copyinfo(kvrtaskt *target, kvrtaskt *source);

#endif  // KOVRA_API_KOVRAFEASREP_H
