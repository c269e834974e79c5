#include "api/kovraremove.h"

#include <algorithm>

#include "api/kovra.h"
#include "api/kovrabarcnbara.h"
#include "api/rescode.h"
#include "cpub/sysenv.h"
#include "ivec/i32vec.h"

static const char *const kSrc = "src/api/kovraremove";

void kovraremove_order(int32_t n, int32_t num, const int32_t *sorted, int32_t *order,
                       int32_t *inverse) {
  int32_t k = 0;
  for (int32_t i = 0, t = 0; i < n; ++i) {
    if (t < num && sorted[t] == i)
      ++t;
    else
      order[k++] = i;
  }
  for (int32_t t = 0; t < num; ++t) order[k++] = sorted[t];
  for (k = 0; k < n; ++k) inverse[order[k]] = k;
}

namespace {

// new a[k] = old a[order[k]] for k < n, through work.
template <typename T>
void gather(int32_t n, T *a, const int32_t *order, T *work) {
  if (!a) return;
  for (int32_t k = 0; k < n; ++k) work[k] = a[order[k]];
  std::copy_n(work, n, a);
}

// The listed indices sorted without repetitions into sorted; a repetition
// is reported as KVR_RES_ERR_NON_UNIQUE_ARRAY with argname.
KVRrescode_enum sortunique(kvrtaskt *task, int32_t num, const int32_t *subset, int32_t *sorted,
                           const char *argname) {
  std::copy_n(subset, num, sorted);
  if (i32vec_sortunique(num, sorted) != num)
    return rescode_report_err_non_unique_array(kSrc, __LINE__, task, argname);
  return KVR_RES_OK;
}

}  // namespace

// ---------------------------------------------------------------- semidefinite variables

KVRrescode_enum KVR_removebarvars(kvrtask_t task, int32_t num, const int32_t *subset) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num < 1) return KVR_RES_OK;
  if (!subset) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "subset");
  taskdata &d = task->data;
  const int32_t n = d.numbarvar;
  // Every bad entry is reported; the code of the last report is answered.
  KVRrescode_enum last = KVR_RES_OK;
  for (int32_t t = 0; t < num; ++t) {
    if (subset[t] < 0)
      last = rescode_report_err_index_arr_is_too_small(kSrc, __LINE__, task, subset[t], "sub", t, 0);
    else if (subset[t] >= n)
      last = rescode_report_err_index_arr_is_too_large(kSrc, __LINE__, task, subset[t], "sub", t, n);
  }
  if (last != KVR_RES_OK) return last;

  // The interior solution's values move with their variables.
  solblock &s = task->sols;
  const int32_t itr = KVR_SOL_ITR;
  kovradat_arrays b(task);
  int32_t *sorted = b.get<int32_t>(num);
  int32_t *order = b.get<int32_t>(n);
  int32_t *inverse = b.get<int32_t>(n);
  int32_t *work32 = b.get<int32_t>(n);
  int64_t *work64 = b.get<int64_t>(n);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  KVRrescode_enum r = sortunique(task, num, subset, sorted, "sub");
  if (r != KVR_RES_OK) return r;
  kovraremove_order(n, num, sorted, order, inverse);
  int64_t kept = 0;
  for (int32_t k = 0; k < n - num; ++k) kept += static_cast<int64_t>(kovradat_getbarvarlen(task, order[k]));
  bool values = s.barlen[itr] > 0;
  kovradat_arrays nb(task);
  double *barx = values ? nb.get<double>(kept) : nullptr;
  double *bars = values ? nb.get<double>(kept) : nullptr;
  if (!nb.ok()) return rescode_report_err_space(kSrc, __LINE__, task);

  if (values) {
    // Blocks in the new order; what lies beyond the stored length reads as 0.
    int64_t at = 0;
    for (int32_t k = 0; k < n - num; ++k) {
      int64_t from = d.barvaroffset[order[k]];
      int64_t len = static_cast<int64_t>(kovradat_getbarvarlen(task, order[k]));
      int64_t have = std::clamp<int64_t>(s.barlen[itr] - from, 0, len);
      std::copy_n(s.barx[itr] + from, have, barx + at);
      std::copy_n(s.bars[itr] + from, have, bars + at);
      at += len;
    }
  }
  kovrabarcnbara_removebarvars(task, order, inverse, work32);
  kovraafe_permutebarvars(task, order, work64);
  kovranam_removebarvars(task, order, work64, n);
  gather(n, d.barvardim, order, work32);
  int64_t off = 0;
  for (int32_t k = 0; k < n; ++k) {
    d.barvaroffset[k] = off;
    off += static_cast<int64_t>(kovradat_getbarvarlen(task, k));
  }
  kovrasol_resetstatus(task);
  kovrabarcnbara_droplastbarvars(task, num);
  kovraafe_droplastbarvars(task, num);
  kovranam_dropbarvarindex(task);
  d.numbarvar -= num;
  if (values) {
    nb.forget();
    sysenv_free(task->sys, kSrc, __LINE__, s.barx[itr]);
    sysenv_free(task->sys, kSrc, __LINE__, s.bars[itr]);
    s.barx[itr] = barx;
    s.bars[itr] = bars;
    s.barlen[itr] = kept;
  }
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- old-style cones

KVRrescode_enum KVR_removecones(kvrtask_t task, int32_t num, const int32_t *subset) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  taskdata &d = task->data;
  const int32_t n = d.numcone;
  if (num > 0 && !subset) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "subset");
  for (int32_t t = 0; t < num; ++t)
    if (subset[t] < 0 || subset[t] >= n)
      return rescode_report_err_cone_index(kSrc, __LINE__, task, subset[t]);
  if (num < 1) return KVR_RES_OK;

  if (num != 1 || subset[0] != n - 1) {
    kovradat_arrays b(task);
    int32_t *sorted = b.get<int32_t>(num);
    int32_t *order = b.get<int32_t>(n);
    int32_t *inverse = b.get<int32_t>(n);
    int32_t *work32 = b.get<int32_t>(n);
    double *workd = b.get<double>(n);
    int64_t *work64 = b.get<int64_t>(n);
    if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
    KVRrescode_enum r = sortunique(task, num, subset, sorted, "subset");
    if (r != KVR_RES_OK) return r;
    kovraremove_order(n, num, sorted, order, inverse);
    gather(n, d.conetype, order, work32);
    gather(n, d.conebeg, order, work32);
    gather(n, d.coneend, order, work32);
    gather(n, d.conepar, order, workd);
    kovranam_removecones(task, order, work64, n);
    // The cones' status keys in the solutions follow their cones.
    for (int32_t w = 0; w < KOVRASOL_TYPES; ++w)
      if (task->sols.defined[w]) gather(n, task->sols.skn[w], order, work32);
    for (int32_t k = 0; k < n; ++k)
      for (int32_t p = d.conebeg[k]; p < d.coneend[k]; ++p) d.conemark[d.conemembers[p]] = k + 1;
  }
  // The members of the last num cones are free again; their pool entries
  // stay as dead space until the pool is rebuilt.
  for (int32_t k = n - num; k < n; ++k)
    for (int32_t p = d.conebeg[k]; p < d.coneend[k]; ++p) d.conemark[d.conemembers[p]] = 0;
  kovrasol_resetstatus(task);
  d.numcone -= num;
  kovranam_dropconeindex(task);
  return KVR_RES_OK;
}
