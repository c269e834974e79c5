/*
 * Scales a group of rows and columns in place and records the factors so that a solution can be
 * mapped back. The forward routine tests every listed row and variable before it changes anything,
 * then pushes one record: the two counts, the row indices, the column indices, and in the doubles
 * the rho values followed by the sigma values. The undo reads exactly that layout, so the two
 * routines must change together.
 */
#include "prslv/prlogscale.h"

#include <kovra.h>

#include "cpub/sysenv.h"
#include "prslv/prlog.h"
#include "prslv/prslvstk.h"

static const char *const kSrc = "src/prslv/prlogscale";

int32_t prlog_scalevars(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                        prslv_stats *stats, prslv_work *work, int32_t ncon, const int32_t *cons,
                        const double *rho, int32_t nvar, const int32_t *vars, const double *sigma,
                        int32_t *refused) {
  sysenv *sys = ctx->sys;
  *refused = 0;
  // A kept solution would need the same change; a row cost would no longer
  // price the row's activity.
  bool ok = !param->updateprimal && !param->updatedual;
  // Factors must be positive: a negative one would turn a lower side into an upper one, while the
  // bound keys stay as they are here.
  for (int32_t t = 0; t < ncon && ok; ++t) ok = ctx->cc[cons[t]] == 0 && rho[t] > 0;
  for (int32_t t = 0; t < nvar && ok; ++t) ok = work->islinear[vars[t]] && sigma[t] > 0;
  if (!ok) {
    *refused = 1;
    return 0;
  }
  (void)sol;
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 41, 2 + int64_t(ncon) + nvar,
                               int64_t(ncon) + nvar, 0, 0, &ints, &dbls);
  if (r) return r;
  ints[0] = ncon, ints[1] = nvar;
  const bool act = work->lax && work->uax;
  for (int32_t t = 0; t < ncon; ++t) {
    const int32_t i = cons[t];
    sysenv_assert(sys, kSrc, __LINE__, i >= 0 && i < ctx->numcon);
    ints[2 + t] = i, dbls[t] = rho[t];
    // Column scaling leaves activity bounds alone, because a_ij * sigma_j times x_j / sigma_j is
    // the old product; only rho enters.
    if (act) work->lax[i] *= rho[t], work->uax[i] *= rho[t];
    if (prslv_haslower(ctx->bkc[i])) ctx->blc[i] *= rho[t];
    if (prslv_hasupper(ctx->bkc[i])) ctx->buc[i] *= rho[t];
    prslv_queuecon(work->queue, i);
  }
  for (int32_t t = 0; t < nvar; ++t) {
    const int32_t j = vars[t];
    sysenv_assert(sys, kSrc, __LINE__, j >= 0 && j < ctx->numvar);
    ints[2 + ncon + t] = j, dbls[ncon + t] = sigma[t];
    // With sigma 2, a cost of 3 and an upper bound of 10 become 6 and 5, and the cost at the bound
    // stays 30.
    ctx->cx[j] *= sigma[t];
    if (prslv_haslower(ctx->bkx[j])) ctx->blx[j] /= sigma[t];
    if (prslv_hasupper(ctx->bkx[j])) ctx->bux[j] /= sigma[t];
  }
  prslv_commit(ctx, param, stats, &ints, &dbls);
  return 0;
}

int32_t postsolv_scalevars(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  const int32_t ncon = I[0], nvar = I[1];
  for (int32_t t = 0; t < ncon; ++t) {
    const int32_t i = I[2 + t];
    const double rho = D[t];
    if (prslv_haslower(f->pbkc[i])) f->pblc[i] /= rho;
    if (prslv_hasupper(f->pbkc[i])) f->pbuc[i] /= rho;
    f->xc[i] /= rho;
    f->y[i] *= rho, f->slc[i] *= rho, f->suc[i] *= rho;
  }
  for (int32_t t = 0; t < nvar; ++t) {
    const int32_t j = I[2 + ncon + t];
    const double sigma = D[ncon + t];
    f->pcx[j] /= sigma;
    if (prslv_haslower(f->pbkx[j])) f->pblx[j] *= sigma;
    if (prslv_hasupper(f->pbkx[j])) f->pbux[j] *= sigma;
    f->xx[j] *= sigma;
    f->slx[j] /= sigma, f->sux[j] /= sigma;
  }
  return 0;
}
