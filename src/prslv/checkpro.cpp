#include "prslv/checkpro.h"

#include <kovra.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "cpub/bitvec.h"
#include "cpub/spmat.h"
#include "cpub/stkbuf.h"
#include "cpub/sysenv.h"
#include "prslv/checkcon.h"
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

// ---------------------------------------------------------------- scratch sizes

int64_t checkpro_worksize(const prslv_ctx *ctx) {
  const int64_t m = ctx->numcon, n = ctx->numvar;
  return std::max(76 * m + 32 * n, 80 * m + 12 * std::max(m, n) + 24 * n);
}

int64_t checkpro_worksize2(const prslv_ctx *ctx) {
  return 40 * int64_t(ctx->numcon) + 64 * int64_t(ctx->numvar) + 176;
}

// ---------------------------------------------------------------- empty and singleton variables

int32_t checkpro_emptyvars(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                           prslv_stats *stats, prslv_work *work) {
  double phase = 0;
  prlog_beginphase(param, ctx, "Check empty variables", &phase);
  const spmat *acol = ctx->acol;
  const double tols = param->tols;
  int32_t r = 0;
  for (int32_t j = 0; j < ctx->numvar && r == 0 && stats->prosta == 0; ++j) {
    const int32_t bk = ctx->bkx[j];
    if (bk == KVR_BK_FX || !work->islinear[j] || work->varnz[j] != 0) continue;
    sysenv_assert(ctx->sys, kSrc, __LINE__, work->accnz == nullptr || work->accnz[j] == 0);
    if (bk == KVR_BK_RA && ctx->blx[j] > ctx->bux[j] + param->tolx) {
      r = prlog_rangedvarinfeas(param, ctx, sol, stats, j);
      continue;
    }
    const double c = ctx->cx[j];
    if (c > tols && !prslv_haslower(bk)) {
      r = prlog_vardualinfeas(param, ctx, sol, stats, -1.0, work, j, 0, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr);
    } else if (c < -tols && !prslv_hasupper(bk)) {
      r = prlog_vardualinfeas(param, ctx, sol, stats, 1.0, work, j, 0, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr);
    } else {
      // A free variable is fixed at 0; otherwise at the bound the cost
      // prefers, the lower one when the cost is negligible and it has one.
      const bool atlower = bk == KVR_BK_FR ? true
                           : c > tols      ? true
                           : c < -tols     ? false
                                           : bk != KVR_BK_UP;
      const int64_t b = acol->ptrb[j];
      r = prlog_fixvar(param, ctx, sol, stats, work, 9, j, static_cast<int32_t>(acol->ptre[j] - b),
                       acol->sub + b, acol->val + b, atlower, 0);
    }
  }
  prlog_endphase(param, ctx, stats, "Check empty variables", r, &phase);
  return r;
}

int32_t checkpro_singletonvars(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                               prslv_stats *stats, prslv_work *work, const spmat *acolt,
                               stkbuf *stk) {
  sysenv *sys = ctx->sys;
  const int32_t m = ctx->numcon;
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, "Check singleton variables", &phase);
  prslv_begintimer(ctx, param, stats, PRSLV_SLOT_SINGLETONVARS, &start);
  auto *list = static_cast<int32_t *>(
      stkbuf_push(stk, kSrc, __LINE__, sizeof(int32_t) * std::max(m, 1), 8));
  auto *mask = static_cast<uint32_t *>(
      stkbuf_push(stk, kSrc, __LINE__, sizeof(uint32_t) * (m / 32 + 1), 8));
  bitvec_clearall(m, mask);
  int32_t count = 0;
  for (int32_t j = 0; j < ctx->numvar; ++j) {
    if (work->varnz[j] != 1 || !work->islinear[j]) continue;
    int32_t i;
    double a;
    prslv_getcolfirst(ctx, j, &i, &a);
    if (bitvec_test(mask, i)) continue;
    bitvec_setbit(mask, i);
    list[count++] = i;
  }
  stkbuf_popt(stk, kSrc, __LINE__, &mask);
  int32_t r = 0;
  for (int32_t t = count - 1; t >= 0 && r == 0 && stats->prosta == 0; --t) {
    const int32_t i = list[t];
    sysenv_assert(sys, kSrc, __LINE__, i >= 0 && i < m);
    if (ctx->bkc[i] != KVR_BK_FR)
      r = checkcon_colsingletons(param, ctx, sol, stats, work, acolt, i, stk);
  }
  stkbuf_popt(stk, kSrc, __LINE__, &list);
  prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_SINGLETONVARS, &start);
  prlog_endphase(param, ctx, stats, "Check singleton variables", r, &phase);
  return r;
}

// ---------------------------------------------------------------- the check loop

int32_t checkpro_checkproblem(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, prslv_work *work, const spmat *acolt,
                              stkbuf *stk, void *cbhandle, prslv_progressfn cbfunc) {
  sysenv *sys = ctx->sys;
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, "Check problem", &phase);
  prslv_begintimer(ctx, param, stats, PRSLV_SLOT_CHECKPRO, &start);
  sysenv_assert(sys, kSrc, __LINE__, param->tols >= 0 && param->tolaij >= 0);
  const int32_t m = ctx->numcon, n = ctx->numvar;
  prslv_queue *queue = work->queue;
  auto clear = [&] { return stats->prosta == 0; };
  auto empty = [&] { return prslv_queueempty(queue) != 0; };
  int32_t r = 0;
  if (clear()) r = checkcon_checkcons(param, ctx, sol, stats, work, acolt, stk);
  if (r == 0 && clear()) {
    for (int32_t i = m - 1; i >= 0; --i)
      if (ctx->bkc[i] != KVR_BK_FR) prslv_queuecon(queue, i);
    // Every pass queues work only after a real change, so the loop ends;
    // the cap guards against two passes undoing each other's work.
    const int64_t cap = 2 * (int64_t(m) + n) + 100;
    bool changed = true;
    for (int64_t turn = 0;; ++turn) {
      if (turn == cap) {
        prlog_printf(param, ctx, 1, "Check problem stopped after %" PRId64 " turns\n", cap);
        break;
      }
      // With every row removed only the passes over the cones are left.
      if (stats->numfreecon == m) break;
      const int32_t f0 = stats->numfreecon, x0 = stats->numfixvar;
      r = checkcon_checkcons(param, ctx, sol, stats, work, acolt, stk);
      if (r) break;
      // From the ninth run of the dominated-variable pass on, only large
      // gains count as progress.
      const int32_t step = stats->slotcount[PRSLV_SLOT_DOMVAR] < 9 ? 0 : 100;
      changed = changed || stats->numfreecon > f0 + step || stats->numfixvar > x0 + step;
      if (clear()) {
        // What the passes below change counts anew.
        changed = false;
        if (empty()) {
          // The passes over the whole problem.
          const int32_t f1 = stats->numfreecon;
          r = checkpro_singletonvars(param, ctx, sol, stats, work, acolt, stk);
          if (r) break;
          changed = changed || !empty() || stats->numfreecon > f1;
        }
      }
      if (clear() && cbfunc) {
        const int32_t answer = cbfunc(cbhandle, PRSLV_EVENT_PROGRESS, stats);
        if (answer) {
          r = answer;
          break;
        }
      }
      if (!clear() || (empty() && !changed)) break;
    }
  }
  prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_CHECKPRO, &start);
  prlog_endphase(param, ctx, stats, "Check problem", r, &phase);
  return r;
}
