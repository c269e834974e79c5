/*
 * Takes sparse symmetric matrices as triplets, validates them against the task's tolerances,
 * stores them and reads them back by index. An append runs kovrasymmat_check over its whole input,
 * copies out the entries above the tolerance if some must go, and hands the result to the store in
 * task->data.symmat. The list variant loops over the single append. The exported readers of one
 * matrix check its index first, which also covers a task without a store.
 */
#include "api/kovrasymmat.h"

#include <algorithm>
#include <cmath>

#include "api/kovra.h"
#include "api/kovradef.h"
#include "api/rescode.h"
#include "cpub/sossm.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/api/kovrasymmat";

sossm *kovrasymmat_getstore(const kvrtaskt *task) { return task->data.symmat; }

int64_t kovrasymmat_getnum(const kvrtaskt *task) {
  return task->data.symmat ? sossm_getnum(task->data.symmat) : 0;
}

int32_t kovrasymmat_getdim(const kvrtaskt *task, int64_t idx) {
  return sossm_getdim(task->data.symmat, idx);
}

namespace {

// The checks of one entry, in order; the first failure ends them. A large
// value only warns, unless the response handler turns the warning into a stop.
KVRrescode_enum checkentry(kvrtaskt *task, int32_t dim, int64_t t, int32_t i, int32_t j, double v,
                           double huge, double large) {
  if (i < 0 || i >= dim)
    return rescode_report_err_sym_mat_invalid_row_index(kSrc, __LINE__, task, i,
                                                        static_cast<int32_t>(t), dim);
  if (j < 0 || j >= dim)
    return rescode_report_err_sym_mat_invalid_col_index(kSrc, __LINE__, task, j,
                                                        static_cast<int32_t>(t), dim);
  if (i < j) return rescode_report_err_sym_mat_not_lower_tringular(kSrc, __LINE__, task, i, j);
  int32_t ui = static_cast<int32_t>(kovrasys_userindex(task, i));
  int32_t uj = static_cast<int32_t>(kovrasys_userindex(task, j));
  // The finite test must precede the magnitude tests: a NaN compares false with both limits and
  // would pass, and an infinity would be reported as merely huge.
  if (!std::isfinite(v)) return rescode_report_err_sym_mat_invalid_value(kSrc, __LINE__, task, ui, uj);
  // Huge is tested before large, so that a value beyond both limits is refused and not just warned
  // about.
  if (std::fabs(v) >= huge) return rescode_report_err_sym_mat_huge(kSrc, __LINE__, task, ui, uj, v);
  if (std::fabs(v) >= large) return rescode_report_wrn_sym_mat_large(kSrc, __LINE__, task, ui, uj, v);
  return KVR_RES_OK;
}

// The first position given twice: (row, column) and the two input positions.
// Column-major input without repetitions needs no sort.
KVRrescode_enum checkduplicates(kvrtaskt *task, int32_t dim, int64_t nz, const int32_t *subi,
                                const int32_t *subj) {
  // Numbers the positions column by column. With dim 4, position (2, 1) gives 1 * 4 + 2 = 6 and
  // (2, 2) gives 10. The product is formed in 64 bits because dim squared can exceed an int32.
  auto key = [&](int64_t t) { return int64_t{subj[t]} * dim + subi[t]; };
  bool increasing = true;
  // Strictly increasing keys prove that no position repeats. One equal or smaller key ends this
  // scan and sends the input to the sort.
  for (int64_t t = 1; t < nz && increasing; ++t) increasing = key(t) > key(t - 1);
  if (increasing) return KVR_RES_OK;
  kovradat_arrays scratch(task);
  int64_t *keys = scratch.get<int64_t>(nz);
  int64_t *order = scratch.get<int64_t>(nz);
  if (!scratch.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  for (int64_t t = 0; t < nz; ++t) {
    keys[t] = key(t);
    order[t] = t;
  }
  // Ties are ordered by input position, so the occurrences of one key lie side by side in input
  // order, as the scan below needs.
  std::sort(order, order + nz, [keys](int64_t a, int64_t b) {
    return keys[a] != keys[b] ? keys[a] < keys[b] : a < b;
  });
  int64_t first = -1, second = -1;
  // Keys 6, 7, 7, 6 give the order 0, 3, 1, 2. The pair (0, 3) is found first, then (1, 2)
  // replaces it because 2 < 3, so input positions 1 and 2 are reported.
  for (int64_t t = 1; t < nz; ++t) {
    if (keys[order[t]] != keys[order[t - 1]]) continue;
    // Of all repeated positions, the one whose second occurrence comes first.
    if (first < 0 || order[t] < second) {
      first = order[t - 1];
      second = order[t];
    }
  }
  if (first < 0) return KVR_RES_OK;
  return rescode_report_err_sym_mat_duplicate(kSrc, __LINE__, task, subi[first], subj[first],
                                              first, second);
}

}  // namespace

KVRrescode_enum kovrasymmat_check(kvrtaskt *task, int32_t dim, int64_t nz, const int32_t *subi,
                                  const int32_t *subj, const double *val, double tol,
                                  int64_t *ndrop) {
  *ndrop = 0;
  if (nz < 1) return KVR_RES_OK;
  double huge = kovraparam_getdouvalue(task, KVR_DPAR_DATA_SYM_MAT_TOL_HUGE);
  double large = kovraparam_getdouvalue(task, KVR_DPAR_DATA_SYM_MAT_TOL_LARGE);
  KVRrescode_enum failed = KVR_RES_OK;
  int64_t drop = 0;
  for (int64_t t = 0; t < nz; ++t) {
    KVRrescode_enum r = checkentry(task, dim, t, subi[t], subj[t], val[t], huge, large);
    if (r != KVR_RES_OK) {
      failed = r;
      continue;
    }
    // KVR_appendsparsesymmat skips entries with this same comparison and tolerance. The two must
    // agree, since its scratch arrays are sized from this count.
    if (std::fabs(val[t]) <= tol) ++drop;
  }
  // An index out of range could give two positions the same key, so the duplicate search waits
  // until the entries have passed. Entries that will be dropped take part in it: a position given
  // once with 5.0 and once with 0.0 is still a duplicate. On failure *ndrop stays 0.
  if (failed != KVR_RES_OK) return failed;
  KVRrescode_enum r = nz >= 2 ? checkduplicates(task, dim, nz, subi, subj) : KVR_RES_OK;
  if (r == KVR_RES_OK) *ndrop = drop;
  return r;
}

// ---------------------------------------------------------------- exported

KVRrescode_enum KVR_appendsparsesymmat(kvrtask_t task, int32_t dim, int64_t nz,
                                       const int32_t *subi, const int32_t *subj,
                                       const double *valij, int64_t *idx) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // A matrix has at least one row; its entry count is never negative.
  if (dim < 1) return rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, dim, "dim");
  if (nz < 0) return kovradat_checkcount(task, nz, "nz");
  // Null arrays are accepted when nz is 0. Otherwise the first missing one, in argument order, is
  // named in the report.
  if (nz > 0 && (!subi || !subj || !valij)) {
    const char *which = !subi ? "subi" : !subj ? "subj" : "valij";
    return rescode_report_err_null_pointer(kSrc, __LINE__, task, which);
  }
  double tol = kovraparam_getdouvalue(task, KVR_DPAR_DATA_SYM_MAT_TOL);
  int64_t ndrop = 0;
  KVRrescode_enum r = kovrasymmat_check(task, dim, nz, subi, subj, valij, tol, &ndrop);
  if (r != KVR_RES_OK) return r;
  nz = std::max<int64_t>(nz, 0);

  // Entries at or below the tolerance are left out, the rest kept in order.
  kovradat_arrays scratch(task);
  const int32_t *si = subi, *sj = subj;
  const double *sv = valij;
  int64_t kept = nz - ndrop;
  // With values 2.0, 0.0, 5.0 and a tolerance of 1.0, ndrop is 1, kept is 2, and entries 0 and 2
  // are copied. When nothing is dropped, the caller's arrays go to the store directly and no copy
  // is made.
  if (ndrop > 0) {
    int32_t *ki = scratch.get<int32_t>(kept);
    int32_t *kj = scratch.get<int32_t>(kept);
    double *kv = scratch.get<double>(kept);
    if (!scratch.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
    int64_t k = 0;
    for (int64_t t = 0; t < nz; ++t) {
      if (std::fabs(valij[t]) <= tol) continue;
      ki[k] = subi[t];
      kj[k] = subj[t];
      kv[k] = valij[t];
      ++k;
    }
    si = ki, sj = kj, sv = kv;
  }
  int64_t id = 0;
  // kept can be 0 here; a matrix without entries is still handed to the store for an index. *idx
  // is written on success only.
  r = kovradef_symmatrescode(kSrc, __LINE__, task,
                             sossm_append(task->data.symmat, dim, kept, si, sj, sv, &id));
  if (r == KVR_RES_OK && idx) *idx = id;
  return r;
}

KVRrescode_enum KVR_appendsparsesymmatlist(kvrtask_t task, int32_t num, const int32_t *dims,
                                           const int64_t *nz, const int32_t *subi,
                                           const int32_t *subj, const double *valij,
                                           int64_t *idx) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num < 1) return kovradat_checkcount(task, num, "num");
  if (!dims || !nz) return rescode_report_err_null_pointer(kSrc, __LINE__, task, !dims ? "dims" : "nz");
  int64_t at = 0;
  // The triplets of the matrices follow one another in the three arrays. For nz = {2, 0, 3} the
  // first matrix takes entries 0 and 1, the second none, the third 2 to 4. The offset advances by
  // the given count, not by what is kept after dropping.
  for (int32_t t = 0; t < num; ++t) {
    int64_t id = 0;
    const bool some = nz[t] > 0;
    KVRrescode_enum r = KVR_appendsparsesymmat(task, dims[t], nz[t], some ? subi + at : subi,
                                               some ? subj + at : subj,
                                               some ? valij + at : valij, &id);
    // The first failure ends the list. Matrices before t stay in the store, and their indices are
    // already in idx.
    if (r != KVR_RES_OK) return r;
    if (idx) idx[t] = id;
    if (some) at += nz[t];
  }
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getnumsymmat(kvrtask_t task, int64_t *num) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num) *num = kovrasymmat_getnum(task);
  return KVR_RES_OK;
}

// Without a store the count is 0, so every index is refused. Past this check the callers can use
// task->data.symmat without a null test.
static KVRrescode_enum checkmatrixidx(kvrtaskt *task, int64_t idx) {
  if (idx < 0) return rescode_report_err_index_is_too_small(kSrc, __LINE__, task, idx, "idx");
  if (idx >= kovrasymmat_getnum(task))
    return rescode_report_err_index_is_too_large(kSrc, __LINE__, task, idx, "idx");
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getsymmatinfo(kvrtask_t task, int64_t idx, int32_t *dim, int64_t *nz,
                                  int32_t *type) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkmatrixidx(task, idx);
  if (r != KVR_RES_OK) return r;
  if (type) *type = KVR_SYMMAT_TYPE_SPARSE;
  // The stored count, which is lower than the count given to the append when entries were dropped.
  if (nz) *nz = sossm_getnnz(task->data.symmat, idx);
  if (dim) *dim = sossm_getdim(task->data.symmat, idx);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getsparsesymmat(kvrtask_t task, int64_t idx, int64_t maxlen, int32_t *subi,
                                    int32_t *subj, double *valij) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkmatrixidx(task, idx);
  if (r != KVR_RES_OK) return r;
  int64_t n = sossm_getnnz(task->data.symmat, idx);
  // Tested before anything is written, so a short buffer leaves the caller's arrays untouched.
  if (maxlen < n) return rescode_report_err_max_len_is_too_small(kSrc, __LINE__, task, maxlen, "maxlen");
  if (n > 0) sossm_getmatrix(task->data.symmat, idx, nullptr, subi, subj, valij);
  return KVR_RES_OK;
}
