#include "prslv/checkpro.h"

#include <kovra.h>

#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "prslv/prlog.h"

static const char *const kSrc = "src/prslv/checkpro";

namespace {

// One entry's contribution, added (sign 1) or taken out (sign -1).
void contribution(int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int32_t i,
                  int32_t bk, double l, double u, double a, int32_t sign) {
  const bool lo = prslv_haslower(bk), up = prslv_hasupper(bk);
  if (a > 0) {
    if (lo) lax[i] += sign * (a * l); else ncilax[i] += sign;
    if (up) uax[i] += sign * (a * u); else nciuax[i] += sign;
  } else {
    if (up) lax[i] += sign * (a * u); else ncilax[i] += sign;
    if (lo) uax[i] += sign * (a * l); else nciuax[i] += sign;
  }
}

}  // namespace

void checkpro_removeactivity(prslv_ctx *, prslv_work *work, int32_t i, int32_t, int32_t bk,
                             double l, double u, double a) {
  contribution(work->ncilax, work->nciuax, work->lax, work->uax, i, bk, l, u, a, -1);
}

void checkpro_addactivity(prslv_ctx *, prslv_work *, int32_t *ncilax, int32_t *nciuax,
                          double *lax, double *uax, double l, double u, double a, int32_t i,
                          int32_t bk) {
  contribution(ncilax, nciuax, lax, uax, i, bk, l, u, a, 1);
}

namespace {

// The side of row i that its activity bounds cannot meet: 1 the upper
// bound (the smallest activity exceeds it), -1 the lower, 0 none; d is the
// signed violation.
int32_t violatedside(const prslv_param *param, const prslv_ctx *ctx, const prslv_work *work,
                     int32_t i, double *d) {
  const int32_t bk = ctx->bkc[i];
  if (prslv_hasupper(bk) && work->ncilax[i] == 0 && work->lax[i] > ctx->buc[i] + param->tolx) {
    *d = work->lax[i] - ctx->buc[i];
    return 1;
  }
  if (prslv_haslower(bk) && work->nciuax[i] == 0 && work->uax[i] < ctx->blc[i] - param->tolx) {
    *d = work->uax[i] - ctx->blc[i];
    return -1;
  }
  return 0;
}

}  // namespace

int32_t checkpro_rowinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                           prslv_stats *stats, prslv_work *work, const spmat *rowmat, int32_t i) {
  double d = 0;
  if (violatedside(param, ctx, work, i, &d) == 0) return 0;
  // The maintained sums may have drifted: decide on an exact recount.
  prslv_rowactivity(ctx, rowmat, i, &work->ncilax[i], &work->nciuax[i], &work->lax[i],
                    &work->uax[i]);
  const int32_t side = violatedside(param, ctx, work, i, &d);
  if (side == 0) return 0;
  if (std::fabs(d) <= param->tolpert)
    return prlog_shiftconbound(kSrc, __LINE__, param, ctx, stats, work, i, d);
  const int64_t b = rowmat->ptrb[i];
  return prlog_rowinfeasible(param, ctx, sol, stats, work, side < 0,
                             static_cast<int32_t>(rowmat->ptre[i] - b), rowmat->sub + b,
                             rowmat->val + b, i);
}

int32_t checkpro_singletonrowinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *,
                                    prslv_stats *stats, prslv_work *work, int32_t i, double a,
                                    int32_t j) {
  sysenv_assert(ctx->sys, kSrc, __LINE__, work->connz[i] == 1);
  sysenv_assert(ctx->sys, kSrc, __LINE__, std::fabs(a) > param->tolaij);
  const int32_t bk = ctx->bkx[j];
  // The variable bound that gives the smallest and the largest activity.
  const bool pos = a > 0;
  const bool hassmall = pos ? prslv_haslower(bk) : prslv_hasupper(bk);
  const bool haslarge = pos ? prslv_hasupper(bk) : prslv_haslower(bk);
  const double small = a * (pos ? ctx->blx[j] : ctx->bux[j]);
  const double large = a * (pos ? ctx->bux[j] : ctx->blx[j]);
  if (prslv_hasupper(ctx->bkc[i]) && hassmall) {
    const double t = small - ctx->buc[i];
    if (param->tolx < t && t <= param->tolpert)
      return prlog_shiftconbound(kSrc, __LINE__, param, ctx, stats, work, i, t);
  }
  if (prslv_haslower(ctx->bkc[i]) && haslarge) {
    const double t = large - ctx->blc[i];
    if (t < -param->tolx && -t <= param->tolpert)
      return prlog_shiftconbound(kSrc, __LINE__, param, ctx, stats, work, i, t);
  }
  return 0;
}
