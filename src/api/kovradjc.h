// Disjunctive constraints: the task's DJC store. For now the store is its
// counts with the reads that the name store needs; DJCs are appended by the
// DJC functions.
#ifndef KOVRA_API_KOVRADJC_H
#define KOVRA_API_KOVRADJC_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

struct djcstore {
  int64_t numdjc;     // DJCs 0..numdjc-1 exist
  int64_t maxnumdjc;  // length of the per-DJC arrays
};

int64_t kovradjc_getnumdjc(const kvrtaskt *task);
int64_t kovradjc_getmaxnumdjc(const kvrtaskt *task);
// 0 <= i < numdjc, else KVR_RES_ERR_DJC_INVALID_INDEX reported with i and numdjc.
KVRrescode_enum kovradjc_checkidx(const char *file, int32_t line, kvrtaskt *task, int64_t i);

#endif  // KOVRA_API_KOVRADJC_H
