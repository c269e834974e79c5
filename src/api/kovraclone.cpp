// Task cloning: a new task in the source's environment filled with a copy of
// everything the source holds. The linear, quadratic and cone data go through
// the exported setters, so every value is checked again on the way in; the
// stores without such a path (symmetric matrices, semidefinite coefficients,
// affine expressions, domains, conic and disjunctive constraints, names and
// solutions) are copied by their own copy operations.
#include <algorithm>

#include "api/kovra.h"
#include "api/kovrabarcnbara.h"
#include "api/kovraqterm.h"
#include "api/rescode.h"
#include "cpub/sossm.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/api/kovraclone";

namespace {

// The constraint and variable data: objective, bounds, types and the columns
// of A, through scratch of max(maxnumcon, maxnumvar) entries.
KVRrescode_enum copylinear(kvrtaskt *t, kvrtaskt *s) {
  const taskdata &d = s->data;
  const int32_t nc = d.numcon, nv = d.numvar;
  kovradat_arrays b(s);
  const int64_t len = std::max(d.maxnumcon, d.maxnumvar);
  double *v1 = b.get<double>(len);
  double *v2 = b.get<double>(len);
  int32_t *i1 = b.get<int32_t>(len);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, s);

  KVRrescode_enum r = nv > 0 ? KVR_putcslice(t, 0, nv, d.c) : KVR_RES_OK;
  if (r == KVR_RES_OK) r = KVR_putcfix(t, d.cfix);
  if (r == KVR_RES_OK && nc > 0) r = KVR_getconboundslice(s, 0, nc, i1, v1, v2);
  if (r == KVR_RES_OK && nc > 0) r = KVR_putconboundslice(t, 0, nc, i1, v1, v2);
  if (r == KVR_RES_OK && nv > 0) r = KVR_getvarboundslice(s, 0, nv, i1, v1, v2);
  if (r == KVR_RES_OK && nv > 0) r = KVR_putvarboundslice(t, 0, nv, i1, v1, v2);
  if (r == KVR_RES_OK && nv > 0) {
    for (int32_t j = 0; j < nv; ++j) i1[j] = j;
    r = KVR_putvartypelist(t, nv, i1, d.vartype);
  }
  for (int32_t j = 0; j < nv && r == KVR_RES_OK; ++j) {
    int32_t nz = 0;
    r = KVR_getacol(s, j, &nz, i1, v1);
    if (r == KVR_RES_OK && nz > 0) r = KVR_putacol(t, j, nz, i1, v1);
  }
  if (r != KVR_RES_OK) return r;
  // A sense the target cannot take is reported; the copy goes on regardless.
  KVR_putobjsense(t, d.objsense);
  return KVR_RES_OK;
}

// The quadratic terms of the objective and of every constraint.
KVRrescode_enum copyquadratic(kvrtaskt *t, kvrtaskt *s) {
  int64_t most = 0, len = 0;
  KVRrescode_enum r = KVR_getnumqobjnz64(s, &most);
  for (int32_t k = 0; k < s->data.numcon && r == KVR_RES_OK; ++k) {
    r = KVR_getnumqconknz64(s, k, &len);
    most = std::max(most, len);
  }
  if (r != KVR_RES_OK || most == 0) return r;
  if (most > INT32_MAX) return rescode_report_err_int64_to_int32_cast(kSrc, __LINE__, s);
  kovradat_arrays b(t);
  int32_t *qi = b.get<int32_t>(most);
  int32_t *qj = b.get<int32_t>(most);
  double *qv = b.get<double>(most);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, t);
  r = KVR_getqobj64(s, most, &len, qi, qj, qv);
  if (r == KVR_RES_OK && len > 0) r = KVR_putqobj(t, static_cast<int32_t>(len), qi, qj, qv);
  for (int32_t k = 0; k < s->data.numcon && r == KVR_RES_OK; ++k) {
    r = KVR_getqconk64(s, k, most, &len, qi, qj, qv);
    if (r == KVR_RES_OK && len > 0) r = KVR_putqconk(t, k, static_cast<int32_t>(len), qi, qj, qv);
  }
  return r;
}

KVRrescode_enum copycones(kvrtaskt *t, kvrtaskt *s) {
  const int32_t n = s->data.numcone;
  if (n == 0) return KVR_RES_OK;
  kovradat_arrays b(s);
  int32_t *members = b.get<int32_t>(s->data.numvar);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, s);
  KVRrescode_enum r = KVR_RES_OK;
  for (int32_t k = 0; k < n && r == KVR_RES_OK; ++k) {
    int32_t ct = 0, num = 0;
    double par = 0.0;
    r = KVR_getcone(s, k, &ct, &par, &num, members);
    if (r == KVR_RES_OK) r = KVR_appendcone(t, ct, par, num, members);
  }
  return r;
}

// The symmetric matrices under the same indices, then the semidefinite
// variables and their coefficients.
KVRrescode_enum copysemidefinite(kvrtaskt *t, kvrtaskt *s) {
  const taskdata &d = s->data;
  if (d.symmat && sossm_getnum(d.symmat) > 0) {
    sossm *copy = sossm_clone(t->sys, t->buf0, d.symmat);
    if (!copy) return rescode_report_err_space(kSrc, __LINE__, t);
    sossm_free(&t->data.symmat);
    t->data.symmat = copy;
  }
  KVRrescode_enum r = KVR_putmaxnumbarvar(t, d.maxnumbarvar);
  if (r == KVR_RES_OK && d.numbarvar > 0) r = KVR_appendbarvars(t, d.numbarvar, d.barvardim);
  if (r == KVR_RES_OK && d.numbarvar > 0) r = kovrabarcnbara_clone(t, s);
  return r;
}

KVRrescode_enum copyproblem(kvrtaskt *t, kvrtaskt *s) {
  const taskdata &d = s->data;
  int64_t maxnumanz = 0;
  KVRrescode_enum r = KVR_getmaxnumanz64(s, &maxnumanz);
  if (r == KVR_RES_OK) r = KVR_putatruncatetol(t, d.atrunctol);
  // The capacity read back holds a spare slot per constraint, which the
  // setter adds again.
  if (r == KVR_RES_OK) r = KVR_putmaxnumanz(t, std::max<int64_t>(0, maxnumanz - d.maxnumcon));
  if (r == KVR_RES_OK) r = KVR_putmaxnumcone(t, d.maxnumcone);
  if (r == KVR_RES_OK) r = kovradat_resizeqpool(t, 0, kovradat_getmaxnumqnz(s));
  if (r == KVR_RES_OK) r = KVR_appendvars(t, d.numvar);
  if (r == KVR_RES_OK) r = KVR_appendcons(t, d.numcon);
  if (r == KVR_RES_OK) r = kovraparam_copyparams(t, s);
  if (r == KVR_RES_OK) r = copylinear(t, s);
  if (r == KVR_RES_OK) r = copyquadratic(t, s);
  // The puts may have grown the quadratic pool; it ends as large as the source's.
  if (r == KVR_RES_OK) r = kovradat_resizeqpool(t, 0, kovradat_getmaxnumqnz(s));
  if (r == KVR_RES_OK) r = copycones(t, s);
  if (r == KVR_RES_OK) r = copysemidefinite(t, s);
  if (r == KVR_RES_OK) r = kovradomain_clone(t, s);
  if (r == KVR_RES_OK) r = kovraafe_clone(t, s);
  if (r == KVR_RES_OK) r = kovraacc_clone(t, s);
  if (r == KVR_RES_OK) r = kovradjc_clone(t, s);
  if (r == KVR_RES_OK) r = kovranam_copynames(t, s);
  if (r == KVR_RES_OK) r = kovrasol_copyall(t, s);
  return r;
}

}  // namespace

KVRrescode_enum KVR_clonetask(kvrtask_t task, kvrtask_t *clonedtask) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!clonedtask) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "clonedtask");
  if (*clonedtask == task) return rescode_report_err_identical_tasks(kSrc, __LINE__, task);
  *clonedtask = nullptr;
  kvrenv_t env = nullptr;
  KVRrescode_enum r = KVR_getenv(task, &env);
  if (r == KVR_RES_OK) r = KVR_maketask(env, task->data.maxnumcon, task->data.maxnumvar, clonedtask);
  if (r != KVR_RES_OK) return r;
  // A failure from here on leaves the partly filled task to the caller.
  return copyproblem(*clonedtask, task);
}
