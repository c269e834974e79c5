#include "api/kovraco.h"

#include <algorithm>

#include "api/kovra.h"
#include "api/kovraa.h"
#include "api/kovradef.h"
#include "api/kovrasol.h"
#include "api/rescode.h"
#include "optimize/optconic.h"

static const char *const kSrc = "src/api/kovraco";

namespace {

bool haslower(int32_t bk) { return bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA; }
bool hasupper(int32_t bk) { return bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA; }

KVRrescode_enum barviol(kvrtaskt *task, int32_t w, int32_t n, const int32_t *list, double *viol,
                        bool dual) {
  if (w != KVR_SOL_ITR) return KVR_RES_OK;
  if (!kovrasol_resizebar(task, kovradat_getbarvarlentot(task)))
    return rescode_report_err_space(kSrc, __LINE__, task);
  const double scale = dual && task->data.objsense == KVR_OBJECTIVE_SENSE_MAXIMIZE ? -1.0 : 1.0;
  const double *packed = dual ? task->sols.bars[w] : task->sols.barx[w];
  const int32_t r = optconic_barvarviol(task->sys, task->buf0, task->math, task->data.barvardim,
                                        packed, n, scale, list, viol);
  if (r == 0) return KVR_RES_OK;
  if (r == 1) return rescode_report_err_space(kSrc, __LINE__, task);
  return kovradef_optrescode(kSrc, __LINE__, task, r);
}

}  // namespace

KVRrescode_enum kovraco_activity(kvrtaskt *task, int32_t w, double *xcout, void *, double *yout,
                                 double *rcout, double scale, double *barwork) {
  kovrasys_taskassert(task, kSrc, __LINE__, kovrasol_isdefined(task, w));
  const taskdata &d = task->data;
  const bool duals = w != KVR_SOL_ITG;
  const double *xx = task->sols.xx[w], *y = duals ? task->sols.y[w] : nullptr;
  if (xcout) std::fill(xcout, xcout + d.numcon, 0.0);
  if (yout && duals) std::copy(y, y + d.numcon, yout);
  if (rcout)
    for (int32_t j = 0; j < d.numvar; ++j) rcout[j] = scale * d.c[j];
  // No semidefinite coefficients are held, so the semidefinite dual is scale barC = 0.
  if (barwork && duals) std::fill(barwork, barwork + kovradat_getbarvarlentot(task), 0.0);
  if (d.numvar < 1 || (!xcout && !(rcout && duals))) return KVR_RES_OK;
  int64_t room = 0, spare = 0, *ptrb = nullptr, *ptre = nullptr;
  int32_t *sub = nullptr;
  double *val = nullptr;
  KVRrescode_enum r =
      kovraa_lendcols(task, d.numvar, 0, &room, &spare, &ptrb, &ptre, &sub, &val);
  if (r != KVR_RES_OK || !ptrb) return r;
  for (int32_t j = 0; j < d.numvar; ++j) {
    double aty = 0.0;
    for (int64_t p = ptrb[j]; p < ptre[j]; ++p) {
      if (xcout) xcout[sub[p]] += val[p] * xx[j];
      if (duals) aty += val[p] * y[sub[p]];
    }
    if (rcout && duals) rcout[j] -= aty;
  }
  return kovraa_returncols(kSrc, __LINE__, task, 0, ptrb, ptre, sub, val);
}

KVRrescode_enum kovraco_primalobj(kvrtaskt *task, int32_t w, double *pobj) {
  const taskdata &d = task->data;
  const double *xx = task->sols.xx[w];
  double v = kovrasol_getcfixfactor(task, w) * d.cfix;
  for (int32_t j = 0; j < d.numvar; ++j) v += d.c[j] * xx[j];
  *pobj = v;
  return KVR_RES_OK;
}

KVRrescode_enum kovraco_dualobj(kvrtaskt *task, int32_t w, double *dobj) {
  const taskdata &d = task->data;
  const solblock &s = task->sols;
  double v = kovrasol_getcfixfactor(task, w) * d.cfix;
  for (int32_t i = 0; i < d.numcon; ++i) {
    if (haslower(d.bkc[i])) v += s.slc[w][i] * d.blc[i];
    if (hasupper(d.bkc[i])) v -= s.suc[w][i] * d.buc[i];
  }
  for (int32_t j = 0; j < d.numvar; ++j) {
    if (haslower(d.bkx[j])) v += s.slx[w][j] * d.blx[j];
    if (hasupper(d.bkx[j])) v -= s.sux[w][j] * d.bux[j];
  }
  *dobj = v;
  return KVR_RES_OK;
}

KVRrescode_enum kovraco_barvarpviol(kvrtaskt *task, int32_t w, int32_t n, const int32_t *list,
                                    double *viol) {
  return barviol(task, w, n, list, viol, false);
}

KVRrescode_enum kovraco_barvardviol(kvrtaskt *task, int32_t w, int32_t n, const int32_t *list,
                                    double *viol) {
  return barviol(task, w, n, list, viol, true);
}
