// Affine conic constraints: the task's ACC store. Every ACC owns a segment of
// two shared pools (AFE indices and b); the same positions index the ACC dual
// values of the solutions. For now the store is its counts, per-ACC arrays and
// pools with the reads that the name store and the solutions need; ACCs are
// appended by the ACC functions.
#ifndef KOVRA_API_KOVRAACC_H
#define KOVRA_API_KOVRAACC_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

struct accstore {
  int64_t numacc;     // ACCs 0..numacc-1 exist
  int64_t maxnumacc;  // length of the per-ACC arrays
  int64_t *domidx;    // domain of each ACC; its dimension is the ACC's
  int64_t *offset;    // start of each ACC's segment in the pools
  int64_t *afeidx;    // AFE-index pool
  double *b;          // b pool
  int64_t poolcap;    // length of both pools
  int64_t poolfree;   // positions at the end not given to any segment
};

int64_t kovraacc_getnumacc(const kvrtaskt *task);
int64_t kovraacc_getmaxnumacc(const kvrtaskt *task);
// Length of the pools, and so of the interior solution's ACC duals.
int64_t kovraacc_getpoolcapacity(const kvrtaskt *task);
// Offset and dimension of ACC i (0 <= i < numacc, unchecked).
int64_t kovraacc_getoffset(const kvrtaskt *task, int64_t i);
int64_t kovraacc_getdim(const kvrtaskt *task, int64_t i);
// Sum of the dimensions of all ACCs, and the largest one (0 without ACCs).
int64_t kovraacc_getntot(const kvrtaskt *task);
int64_t kovraacc_getmaxdim(const kvrtaskt *task);
// 0 <= i < numacc, else KVR_RES_ERR_ACC_INVALID_INDEX reported with i and numacc.
KVRrescode_enum kovraacc_checkidx(const char *file, int32_t line, kvrtaskt *task, int64_t i);

#endif  // KOVRA_API_KOVRAACC_H
