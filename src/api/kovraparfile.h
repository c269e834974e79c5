// Parameter files: every parameter of a task as text, between a "BEGIN KOVRA"
// and an "END KOVRA" line, one "name value" pair a line. KVR_readparamfile and
// KVR_writeparamfile are declared in kovra.h.
#ifndef KOVRA_API_KOVRAPARFILE_H
#define KOVRA_API_KOVRAPARFILE_H

#include <cstdio>

#include <kovra.h>

struct kvrtaskt;

// Reads parameter lines from an open text file into the task, as
// KVR_readparamfile does once the file is open (no open or timing lines).
KVRrescode_enum kovraparfile_read(kvrtaskt *task, FILE *file);

#endif  // KOVRA_API_KOVRAPARFILE_H
