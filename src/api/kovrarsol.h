// The text solution reader: KVR_readsolution (declared in kovra.h) reads the
// constraint and variable tables of a text solution file into one solution.
#ifndef KOVRA_API_KOVRARSOL_H
#define KOVRA_API_KOVRARSOL_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;
struct sysfile;

// Reads the tables of an open text file into solution whichsol (0, 1 or 2,
// checked by the caller), as KVR_readsolution does once the file is open.
KVRrescode_enum kovrarsol_read(kvrtaskt *task, int32_t whichsol, sysfile *file);

#endif  // KOVRA_API_KOVRARSOL_H
