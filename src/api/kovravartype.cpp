/*
 * Sets and reads the type of one variable or of a list of them. A setter checks index and type
 * first, then store writes data.vartype and keeps data.numintvar in step, and
 * kovrasol_primalchanged is called once at the end. Getters check only the index and read through
 * kovradat_getvartype, which copes with a missing type array.
 */
#include "api/kovravartype.h"

#include "api/kovra.h"
#include "api/rescode.h"

static const char *const kSrc = "src/api/kovravartype";

namespace {

// 0 <= j < numvar, shown as given.
KVRrescode_enum checkindex(kvrtaskt *task, int32_t j, const char *name) {
  if (j < 0) return rescode_report_err_index_is_too_small(kSrc, __LINE__, task, j, name);
  if (j >= task->data.numvar)
    return rescode_report_err_index_is_too_large(kSrc, __LINE__, task, j, name);
  return KVR_RES_OK;
}

KVRrescode_enum checkentry(kvrtaskt *task, int32_t j, int32_t vartype) {
  KVRrescode_enum r = checkindex(task, j, "j");
  if (r != KVR_RES_OK) return r;
  // Taken as unsigned, -1 becomes 4294967295, so this one comparison refuses negative types along
  // with those that are too large.
  if (static_cast<uint32_t>(vartype) > KVR_VAR_TYPE_INT)
    return rescode_report_err_inv_var_type(kSrc, __LINE__, task, vartype, "vartype",
                                           static_cast<int32_t>(kovrasys_userindex(task, j)),
                                           kovranam_getvarname(task, j));
  return KVR_RES_OK;
}

// The old type leaves the count before the new one enters. Setting an integer variable to integer
// therefore changes nothing, and an index repeated in a list ends with its last type and a
// matching count.
void store(kvrtaskt *task, int32_t j, int32_t vartype) {
  taskdata &d = task->data;
  if (d.vartype[j] == KVR_VAR_TYPE_INT) d.numintvar -= 1;
  if (vartype == KVR_VAR_TYPE_INT) d.numintvar += 1;
  d.vartype[j] = vartype;
}

}  // namespace

int32_t kovradat_getvartype(const kvrtaskt *task, int32_t j) {
  return task->data.vartype ? task->data.vartype[j] : KVR_VAR_TYPE_CONT;
}

// A change of type changes the feasible set: the solutions' statuses follow
// as for any other change of the variables' domains.
KVRrescode_enum KVR_putvartype(kvrtask_t task, int32_t j, int32_t vartype) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkentry(task, j, vartype);
  if (r != KVR_RES_OK) return r;
  store(task, j, vartype);
  kovrasol_primalchanged(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putvartypelist(kvrtask_t task, int32_t num, const int32_t *subj,
                                   const int32_t *vartype) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num <= 0) return kovradat_checkcount(task, num, "num");
  if (!subj) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "subj");
  if (!vartype) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "vartype");
  // All entries are checked before the first is stored, so a bad one leaves the types and the
  // count untouched.
  for (int32_t k = 0; k < num; ++k) {
    KVRrescode_enum r = checkentry(task, subj[k], vartype[k]);
    if (r != KVR_RES_OK) return r;
  }
  for (int32_t k = 0; k < num; ++k) store(task, subj[k], vartype[k]);
  kovrasol_primalchanged(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getvartype(kvrtask_t task, int32_t j, int32_t *vartype) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkindex(task, j, "j");
  // A null vartype turns the call into a mere check of the index.
  if (r == KVR_RES_OK && vartype) *vartype = kovradat_getvartype(task, j);
  return r;
}

KVRrescode_enum KVR_getvartypelist(kvrtask_t task, int32_t num, const int32_t *subj,
                                   int32_t *vartype) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num < 1) return KVR_RES_OK;
  if (!subj) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "subj");
  // From the last entry to the first.
  for (int32_t k = num - 1; k >= 0; --k) {
    // If subj[k] is bad, the entries after k are already written and those up to k are not.
    KVRrescode_enum r = checkindex(task, subj[k], "subj");
    if (r != KVR_RES_OK) return r;
    if (vartype) vartype[k] = kovradat_getvartype(task, subj[k]);
  }
  return KVR_RES_OK;
}
