// Affine conic constraints: the task's ACC store. ACC i requires the vector
// of its AFEs, minus its constant b, to lie in its domain. Every ACC owns a
// segment of two shared pools (AFE indices and b); the same positions index
// the ACC dual values of the interior solution. Segments are given out at
// increasing positions; the pools are compacted, ACC by ACC, when they grow.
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
// Domain, offset, dimension, AFE list and b of ACC i (0 <= i < numacc, unchecked).
int64_t kovraacc_getdomidx(const kvrtaskt *task, int64_t i);
int64_t kovraacc_getoffset(const kvrtaskt *task, int64_t i);
int64_t kovraacc_getdim(const kvrtaskt *task, int64_t i);
const int64_t *kovraacc_getafeidx(const kvrtaskt *task, int64_t i);
const double *kovraacc_getb(const kvrtaskt *task, int64_t i);
// Sum of the dimensions of all ACCs, and the largest one (0 without ACCs).
int64_t kovraacc_getntot(const kvrtaskt *task);
int64_t kovraacc_getmaxdim(const kvrtaskt *task);
// 0 <= i < numacc, else KVR_RES_ERR_ACC_INVALID_INDEX reported with i and numacc.
KVRrescode_enum kovraacc_checkidx(const char *file, int32_t line, kvrtaskt *task, int64_t i);
// The check on every entry in order, stopping at the first bad one.
KVRrescode_enum kovraacc_checkidxlist(kvrtaskt *task, int64_t n, const int64_t *list);
// 1 when the ACC rows, in order, are exactly the AFEs 0 .. numafe - 1.
int32_t kovraacc_isidentity(const kvrtaskt *task);

// out[k] = alpha (F_{a_k} x + barF_{a_k} . barX) + beta g_{a_k} - c b_k + gamma out[k]
// over the rows k of ACC i.
KVRrescode_enum kovraacc_evaluate(kvrtaskt *task, int64_t i, const double *x, const double *barx,
                                  double *out, double alpha, double beta, double c, double gamma);
// xout += sigma F_a^T y and barsout += the barF adjoint over ACC i's AFEs.
KVRrescode_enum kovraacc_addadjoint(kvrtaskt *task, int64_t i, const double *y, double *xout,
                                    double *barsout, double sigma);
// sum_k g_{a_k} y_k over ACC i.
double kovraacc_gdot(const kvrtaskt *task, int64_t i, const double *y);
// count (numvar, resp. numbarvar entries) zeroed, then 1 added per F (barF)
// entry of every row of every ACC.
KVRrescode_enum kovraacc_countfcols(kvrtaskt *task, int64_t *count);
KVRrescode_enum kovraacc_countbarfcols(kvrtaskt *task, int64_t *count);

// The last num ACCs dropped (the task is being emptied).
void kovraacc_droplast(kvrtaskt *task, int64_t num);
// Appends the ACCs of source to target, which has none.
KVRrescode_enum kovraacc_clone(kvrtaskt *target, kvrtaskt *source);

#endif  // KOVRA_API_KOVRAACC_H
