#include "api/kovraco.h"

#include <algorithm>

#include "api/kovra.h"
#include "api/kovraa.h"
#include "api/kovraacc.h"
#include "api/kovradat.h"
#include "api/kovradef.h"
#include "api/kovrasol.h"
#include "api/rescode.h"
#include "cpub/hyposm.h"
#include "cpub/sossm.h"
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

// Visits every used position of a semidefinite coefficient store (barC or
// barA) with the terms of its latest entry: fn(row, col, nterms, ids,
// weights) returns a code, and the first failure stops the visit.
template <typename F>
KVRrescode_enum foreachentry(kvrtaskt *task, hyposm *h, F fn) {
  if (!h || hyposm_getnumnz(h) == 0) return KVR_RES_OK;
  const int64_t nnz = hyposm_getnumnz(h);
  const int64_t wsize = 2 * static_cast<int64_t>(std::max(h->numrow, h->numcol)) + 5 * nnz;
  const int64_t maxterms = std::max<int64_t>(hyposm_getmaxterms(h), 1);
  kovradat_arrays b(task);
  int32_t *rows = b.get<int32_t>(nnz), *cols = b.get<int32_t>(nnz), *w = b.get<int32_t>(wsize);
  int64_t *ids = b.get<int64_t>(nnz), *tids = b.get<int64_t>(maxterms);
  double *tw = b.get<double>(maxterms);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  int64_t count = 0;
  hyposm_sortedindex(h, &count, rows, cols, ids, 0, wsize, w);
  for (int64_t k = 0; k < count; ++k) {
    int64_t nterms = 0;
    hyposm_getentry(h, ids[k], nullptr, nullptr, &nterms, tids, tw);
    const KVRrescode_enum r = fn(rows[k], cols[k], nterms, tids, tw);
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

// sum_t w_t <M_t, X> for the terms of one entry and the packed block X.
KVRrescode_enum termsdot(kvrtaskt *task, int64_t nterms, const int64_t *ids, const double *w,
                         const double *x, double *out) {
  double sum = 0.0;
  for (int64_t t = 0; t < nterms; ++t) {
    double v = 0.0;
    const KVRrescode_enum r = kovradef_symmatrescode(
        kSrc, __LINE__, task, sossm_dotpacked(task->data.symmat, ids[t], x, &v));
    if (r != KVR_RES_OK) return r;
    sum += w[t] * v;
  }
  *out = sum;
  return KVR_RES_OK;
}

// X += a sum_t w_t M_t for the packed block X.
KVRrescode_enum termsadd(kvrtaskt *task, int64_t nterms, const int64_t *ids, const double *w,
                         double a, double *x) {
  for (int64_t t = 0; t < nterms; ++t) {
    const KVRrescode_enum r = kovradef_symmatrescode(
        kSrc, __LINE__, task, sossm_addtopacked(task->data.symmat, ids[t], x, a * w[t]));
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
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
  KVRrescode_enum r = KVR_RES_OK;
  const bool itr = w == KVR_SOL_ITR;
  if (barwork && duals) {
    // scale barC - sum_i y_i barA_i, block by block.
    std::fill(barwork, barwork + kovradat_getbarvarlentot(task), 0.0);
    r = foreachentry(task, d.barc, [&](int32_t, int32_t j, int64_t nt, const int64_t *ids,
                                       const double *wt) {
      return termsadd(task, nt, ids, wt, scale, barwork + kovradat_getbarvaroffset(task, j));
    });
    if (r == KVR_RES_OK)
      r = foreachentry(task, d.bara, [&](int32_t i, int32_t j, int64_t nt, const int64_t *ids,
                                         const double *wt) {
        return termsadd(task, nt, ids, wt, -y[i], barwork + kovradat_getbarvaroffset(task, j));
      });
  }
  if (r == KVR_RES_OK && xcout && itr && d.numbarvar > 0) {
    if (!kovrasol_resizebar(task, kovradat_getbarvarlentot(task)))
      return rescode_report_err_space(kSrc, __LINE__, task);
    // The semidefinite terms <barA_ij, barX_j> of the activities.
    const double *barx = task->sols.barx[w];
    r = foreachentry(task, d.bara, [&](int32_t i, int32_t j, int64_t nt, const int64_t *ids,
                                       const double *wt) {
      double v = 0.0;
      const KVRrescode_enum e =
          termsdot(task, nt, ids, wt, barx + kovradat_getbarvaroffset(task, j), &v);
      xcout[i] += v;
      return e;
    });
  }
  if (r == KVR_RES_OK && itr && (rcout || barwork)) {
    // Minus the adjoint of the ACC rows applied to the ACC duals.
    for (int64_t a = 0; a < kovraacc_getnumacc(task) && r == KVR_RES_OK; ++a)
      r = kovraacc_addadjoint(task, a, kovrasol_getaccdoty(task, w, a), rcout, barwork, -1.0);
  }
  if (r != KVR_RES_OK || d.numvar < 1 || (!xcout && !(rcout && duals))) return r;
  int64_t room = 0, spare = 0, *ptrb = nullptr, *ptre = nullptr;
  int32_t *sub = nullptr;
  double *val = nullptr;
  r = kovraa_lendcols(task, d.numvar, 0, &room, &spare, &ptrb, &ptre, &sub, &val);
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
  KVRrescode_enum r = KVR_RES_OK;
  if (w == KVR_SOL_ITR && d.numbarvar > 0) {
    if (!kovrasol_resizebar(task, kovradat_getbarvarlentot(task)))
      return rescode_report_err_space(kSrc, __LINE__, task);
    const double *barx = task->sols.barx[w];
    r = foreachentry(task, d.barc, [&](int32_t, int32_t j, int64_t nt, const int64_t *ids,
                                       const double *wt) {
      double t = 0.0;
      const KVRrescode_enum e =
          termsdot(task, nt, ids, wt, barx + kovradat_getbarvaroffset(task, j), &t);
      v += t;
      return e;
    });
  }
  *pobj = v;
  return r;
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
  if (w == KVR_SOL_ITR) {
    // The ACC terms doty'(b - g).
    for (int64_t a = 0; a < kovraacc_getnumacc(task); ++a) {
      const double *y = kovrasol_getaccdoty(task, w, a), *b = kovraacc_getb(task, a);
      for (int64_t k = 0, n = kovraacc_getdim(task, a); k < n; ++k) v += y[k] * b[k];
      v -= kovraacc_gdot(task, a, y);
    }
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
