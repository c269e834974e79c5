// Names of task items. For now only the task name: the per-class name pool and
// its indexes join this store later.
#ifndef KOVRA_API_KOVRANAM_H
#define KOVRA_API_KOVRANAM_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

struct namestore {
  char *taskname;  // owned by the task; NULL reads as ""
};

// Gives the task an empty name store; 0, or KVR_RES_ERR_SPACE without a report.
KVRrescode_enum kovranam_inittask(kvrtaskt *task);
// Releases everything the name store holds (the task name too).
void kovranam_free(kvrtaskt *task);
// The task name, "" when none is set.
const char *kovranam_gettaskname(const kvrtaskt *task);

#endif  // KOVRA_API_KOVRANAM_H
