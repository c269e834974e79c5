/*
 * Finds reductions of one ACC that follow from its members' costs, bounds and counts of rows and
 * cones. Each check tests its conditions, picks a member or row, and leaves the change itself to a
 * prlog function, whose result is passed back. A result of 0 does not tell whether the problem
 * status was set, so the loop over the heads' rows and the folding step also test stats->prosta.
 * The members are read through the index list of the ACC, heads first and tail after them.
 */
#include "prslv/checkaccdual.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>

#include "cpub/bufenv.h"
#include "optimize/afcoco.h"
#include "prslv/prlog.h"
#include "prslv/prlogacc.h"
#include "prslv/prlogaccdual.h"
#include "prslv/reduce.h"

static const char *const kSrc = "src/prslv/checkaccdual";

namespace {

// Equals tol to the power 1.5, much stricter than a small tol itself: 1e-8 gives 1e-12.
double tol15(double tol) { return tol * std::sqrt(tol); }

// Relies on the power and geometric mean types being numbered without a gap from PPOW to DGM.
bool powertype(uint32_t type) { return type >= AFCOCO_TYPE_PPOW && type <= AFCOCO_TYPE_DGM; }

int32_t member(afcoco *acc, int64_t k, int64_t t) {
  return static_cast<int32_t>(afcoco_getidx(acc, k)[t]);
}

}  // namespace

int32_t checkpro_accmemberrow(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, prslv_work *work, int32_t j, bool up) {
  // With a second cone or row, moving j would have effects that the cost test below does not
  // weigh.
  if (work->accnz[j] != 1 || work->varnz[j] != 1) return 0;
  int32_t i = -1;
  double a = 0;
  prslv_getcolfirst(ctx, j, &i, &a);
  if (i < 0 || a == 0) return 0;
  const int32_t rk = ctx->bkc[i];
  if (rk == KVR_BK_FX) return 0;
  // The cost of the move per unit of the row's activity.
  const double v = ctx->cx[j] / a + ctx->cc[i];
  const double tols = param->tols;
  // A negative coefficient turns the direction round. With a = -2, cx = -1, cc = 0 and up set, v
  // is 0.5 and the row falls, so raising j gains and the row goes to its lower bound.
  const bool rowup = (a > 0) == up;
  if (rowup && v <= tols && (rk == KVR_BK_UP || rk == KVR_BK_RA))
    return prlog_fixconatbound(kSrc, __LINE__, param, ctx, sol, stats, work, i, 0);
  if (!rowup && v >= -tols && (rk == KVR_BK_LO || rk == KVR_BK_RA))
    return prlog_fixconatbound(kSrc, __LINE__, param, ctx, sol, stats, work, i, 1);
  return 0;
}

int32_t checkpro_accleadrows(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, int64_t k) {
  afcoco *acc = ctx->afcoco;
  const int64_t h = reduce_accsize(ctx, k);
  // A rotated cone's root is not fixed at its bound: the interior point ends
  // slower on the rotated cones with a fixed root this leaves (as with both
  // roots fixed, which the pass leaves too).
  const bool fixroots = acc->type[k] != AFCOCO_TYPE_RQUAD;
  for (int64_t t = 0; t < h; ++t) {
    const int32_t j = member(acc, k, t);
    if (work->accnz[j] != 1) continue;
    const int32_t bk = ctx->bkx[j];
    int32_t r = 0;
    if (work->varnz[j] == 1 && (bk == KVR_BK_LO || bk == KVR_BK_FR))
      r = checkpro_accmemberrow(param, ctx, sol, stats, work, j, true);
    else if (fixroots && work->varnz[j] == 0 && (bk == KVR_BK_UP || bk == KVR_BK_RA) &&
             ctx->cx[j] <= 0)
      r = prlog_fixvar(param, ctx, sol, stats, work, 0, j, 0, nullptr, nullptr, 0, 0);
    if (r || stats->prosta != 0) return r;
  }
  return 0;
}

int32_t checkpro_accdualredundant(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                  prslv_stats *stats, prslv_work *work, int64_t k) {
  afcoco *acc = ctx->afcoco;
  if (acc->type[k] == AFCOCO_TYPE_RQUAD) return 0;  // its lone roots rise apart
  const int64_t n = acc->n[k], h = reduce_accsize(ctx, k);
  for (int64_t t = 0; t < h; ++t) {
    const int32_t j = member(acc, k, t);
    if (work->varnz[j] != 0 || work->accnz[j] != 1 || prslv_hasupper(ctx->bkx[j]) ||
        ctx->cx[j] >= tol15(param->tols))
      continue;
    auto *y = static_cast<double *>(
        bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(double) * static_cast<size_t>(n)));
    if (!y) return 1;
    // The vector handed on is the unit vector of head t: with n = 4 and t = 1 it is 0, 1, 0, 0.
    std::fill_n(y, n, 0.0);
    y[t] = 1.0;
    const int32_t r = prlog_accredundant(param, ctx, sol, stats, work, k, y);
    bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&y));
    // The first head that qualifies ends the search, as one is enough to make the ACC redundant.
    return r;
  }
  return 0;
}

int32_t checkpro_accfreeleads(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, prslv_work *work, int64_t k) {
  afcoco *acc = ctx->afcoco;
  const uint32_t type = acc->type[k];
  const int64_t h = reduce_accsize(ctx, k);
  const double t15 = tol15(param->tols);
  // The folding divides by the heads' costs: the earlier checks took those
  // at or below zero; one left (within tolerance) keeps the ACC as it is.
  int64_t fixed = 0;
  bool cheap = false;
  for (int64_t t = 0; t < h; ++t) {
    const int32_t j = member(acc, k, t);
    if (!prlog_accdualfixed(ctx, work, j)) continue;
    ++fixed;
    cheap = cheap || ctx->cx[j] <= t15;
  }
  // A rotated cone folds whatever its heads cost; a power type folds only if each dual-fixed head
  // costs more than t15.
  if (fixed > 1 && (type == AFCOCO_TYPE_RQUAD || (powertype(type) && !cheap))) {
    const int32_t r = prlog_accdualfixings(param, ctx, sol, stats, work, k);
    if (r || stats->prosta != 0) return r;
  }
  const int64_t n = acc->n[k];
  if (!afcoco_isactive(acc, k) || h + 1 != n || n < 3) return 0;
  // Counting stops at the second member that is not dual-fixed, so p is used only when others is
  // exactly 1.
  int64_t p = -1, others = 0;
  for (int64_t t = 0; t < n && others < 2; ++t) {
    if (prlog_accdualfixed(ctx, work, member(acc, k, t))) continue;
    p = t, ++others;
  }
  if (others != 1) return 0;
  if (type == AFCOCO_TYPE_RQUAD) {
    // The open member must be a root. 1 - p is then the other root, whose cost has to exceed t15:
    // p = 0 looks at position 1.
    if (p >= 2 || ctx->cx[member(acc, k, 1 - p)] <= t15) return 0;
  } else if (cheap) {
    return 0;
  }
  return prlog_accdualsingleton(param, ctx, sol, stats, work, k);
}
