/*
 * Reads and writes the linear part of the objective in the task record: the coefficients c, the
 * constant cfix and the sense. A coefficient setter first checks its whole request and only then
 * stores it, so a refused call leaves c as it was. After storing it calls kovrasol_objchanged
 * once; a changed sense calls kovrasol_resetstatus instead, and a new cfix calls neither. The
 * getters copy out of the same record.
 */
#include "api/kovraobj.h"

#include <cmath>

#include "api/kovra.h"
#include "api/rescode.h"

static const char *const kSrc = "src/api/kovraobj";

namespace {

KVRrescode_enum nullarg(kvrtaskt *task, const char *name) {
  return rescode_report_err_null_pointer(kSrc, __LINE__, task, name);
}

// The range is half-open and its two ends are not compared with each other: with four variables,
// (1, 4) means items 1, 2 and 3, while (3, 1) passes and the callers treat it as empty.
KVRrescode_enum checkrange(kvrtaskt *task, int32_t first, int32_t last) {
  if (first < 0) return rescode_report_err_first(kSrc, __LINE__, task, first);
  if (last > task->data.numvar) return rescode_report_err_last(kSrc, __LINE__, task, last);
  return KVR_RES_OK;
}

// Stores where the value differs from the stored one.
void store(kvrtaskt *task, int32_t j, double value) {
  double &c = task->data.c[j];
  // 0.0 and -0.0 compare equal, so storing one over the other leaves the old sign.
  if (c != value) c = value;
}

}  // namespace

double *kovradat_getc(kvrtaskt *task) { return task->data.c; }
double kovradat_getcfix(const kvrtaskt *task) { return task->data.cfix; }

KVRrescode_enum kovradat_checkcjvalue(kvrtaskt *task, const char *name, int32_t j, double value) {
  const double m = std::fabs(value);
  const double huge = kovraparam_getdouvalue(task, KVR_DPAR_DATA_TOL_C_HUGE);
  const double large = kovraparam_getdouvalue(task, KVR_DPAR_DATA_TOL_CJ_LARGE);
  if (m <= huge && m <= large) return KVR_RES_OK;  // NaN fails the test
  if (std::isnan(value)) return rescode_report_err_nan_in_c(kSrc, __LINE__, task, name, j);
  if (!std::isfinite(value)) return rescode_report_err_invalid_cj(kSrc, __LINE__, task, name, j);
  // The value is finite from here on. With limits of, say, 1e20 and 1e8, a value of -1e21 is an
  // error and 1e9 gets only the warning.
  if (m > huge) return rescode_report_err_huge_c(kSrc, __LINE__, task, value, name, j);
  return rescode_report_wrn_large_cj(kSrc, __LINE__, task, value, name, j);
}

KVRrescode_enum kovradat_checkcj(kvrtaskt *task, int32_t j, double value) {
  // The index check must come first, because the name lookup below does not check its index.
  KVRrescode_enum r = kovradat_checkvaridx(task, "j", j);
  if (r != KVR_RES_OK) return r;
  return kovradat_checkcjvalue(task, kovranam_getvarname(task, j),
                               static_cast<int32_t>(kovrasys_userindex(task, j)), value);
}

KVRrescode_enum KVR_putcj(kvrtask_t task, int32_t j, double cj) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovradat_checkcj(task, j, cj);
  if (r != KVR_RES_OK) return r;
  store(task, j, cj);
  kovrasol_objchanged(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putclist(kvrtask_t task, int32_t num, const int32_t *subj, const double *val) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num < 0) return kovradat_checkcount(task, num, "num");
  if (num > 0) {
    if (!subj) return nullarg(task, "subj");
    if (!val) return nullarg(task, "val");
    // Checking all entries before the first store means that a bad last entry changes nothing. An
    // index may occur twice in subj; the later value then stays.
    for (int32_t k = 0; k < num; ++k) {
      KVRrescode_enum r = kovradat_checkcj(task, subj[k], val[k]);
      if (r != KVR_RES_OK) return r;
    }
    for (int32_t k = 0; k < num; ++k) store(task, subj[k], val[k]);
  }
  kovrasol_objchanged(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putcslice(kvrtask_t task, int32_t first, int32_t last, const double *slice) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkrange(task, first, last);
  // A NULL slice is accepted for an empty range, since nothing is read from it.
  if (r == KVR_RES_OK && first < last && !slice) r = nullarg(task, "slice");
  for (int32_t j = first; r == KVR_RES_OK && j < last; ++j)
    r = kovradat_checkcj(task, j, slice[j - first]);
  if (r != KVR_RES_OK) return r;
  for (int32_t j = first; j < last; ++j) store(task, j, slice[j - first]);
  kovrasol_objchanged(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putcfix(kvrtask_t task, double cfix) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!std::isfinite(cfix)) return rescode_report_err_invalid_cfix(kSrc, __LINE__, task);
  task->data.cfix = cfix;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putobjsense(kvrtask_t task, int32_t sense) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // The cast turns a negative sense into a large unsigned number (-1 becomes 4294967295), so one
  // comparison refuses both ends.
  if (static_cast<uint32_t>(sense) > KVR_OBJECTIVE_SENSE_MAXIMIZE)
    return rescode_report_err_invalid_objective_sense(kSrc, __LINE__, task, sense);
  // Setting the sense it already has keeps the solution statuses.
  if (sense != task->data.objsense) {
    task->data.objsense = sense;
    kovrasol_resetstatus(task);
  }
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getcj(kvrtask_t task, int32_t j, double *cj) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovradat_checkvaridx(task, "j", j);
  if (r == KVR_RES_OK && cj) *cj = task->data.c[j];
  return r;
}

KVRrescode_enum KVR_getclist(kvrtask_t task, int32_t num, const int32_t *subj, double *c) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // A negative num counts as an empty request here, unlike in KVR_putclist.
  if (num <= 0) return KVR_RES_OK;
  if (!subj) return nullarg(task, "subj");
  if (!c) return nullarg(task, "c");
  for (int32_t k = 0; k < num; ++k) {
    KVRrescode_enum r = kovradat_checkvaridx(task, "j", subj[k]);
    if (r != KVR_RES_OK) return r;
    // Each index is checked just before its copy, so after a bad one c holds the entries that came
    // before it.
    c[k] = task->data.c[subj[k]];
  }
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getcslice(kvrtask_t task, int32_t first, int32_t last, double *c) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkrange(task, first, last);
  if (r != KVR_RES_OK || first >= last) return r;
  if (!c) return nullarg(task, "c");
  for (int32_t j = first; j < last; ++j) c[j - first] = task->data.c[j];
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getc(kvrtask_t task, double *c) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return KVR_getcslice(task, 0, task->data.numvar, c);
}

KVRrescode_enum KVR_getcfix(kvrtask_t task, double *cfix) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (cfix) *cfix = task->data.cfix;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getobjsense(kvrtask_t task, int32_t *sense) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (sense) *sense = task->data.objsense;
  return KVR_RES_OK;
}
