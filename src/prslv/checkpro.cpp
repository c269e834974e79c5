#include "prslv/checkpro.h"

#include <kovra.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <type_traits>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/stkbuf.h"
#include "cpub/sysenv.h"
#include "math/mathext_cone.h"
#include "optimize/afcoco.h"
#include "prslv/checkacc.h"
#include "prslv/checkcon.h"
#include "prslv/checkdbl.h"
#include "prslv/dupcon.h"
#include "prslv/dupvar.h"
#include "prslv/linblk.h"
#include "prslv/prlog.h"
#include "prslv/prselim.h"
#include "prslv/prlogscale.h"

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
  // The dominated-variable pass (97 bytes a row, 41 a column) with a
  // forcing variable's scratch (12 a row) on top, beside the driver's work
  // sets.
  const int64_t dual = 120 * m + 56 * n + 512;
  return std::max({76 * m + 32 * n, 80 * m + 12 * std::max(m, n) + 24 * n, dual});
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
  // Only a reduction can stop the sweep, so the test follows each.
  const int32_t n = stats->prosta == 0 ? ctx->numvar : 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = ctx->bkx[j];
    if (bk == KVR_BK_FX || !work->islinear[j] || work->varnz[j] != 0) continue;
    sysenv_assert(ctx->sys, kSrc, __LINE__, work->accnz == nullptr || work->accnz[j] == 0);
    const double c = ctx->cx[j];
    if (bk == KVR_BK_RA && ctx->blx[j] > ctx->bux[j] + param->tolx) {
      r = prlog_rangedvarinfeas(param, ctx, sol, stats, j);
    } else if (c > tols && !prslv_haslower(bk)) {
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
    if (r || stats->prosta != 0) break;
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
    bool relax = param->relaxuse != 0;
    bool elimallowed = true;
    for (int64_t turn = 0;; ++turn) {
      if (turn == cap) {
        prlog_printf(param, ctx, 1, "Check problem stopped after %" PRId64 " turns\n", cap);
        break;
      }
      // With every row removed only the pass over the cones is left.
      if (stats->numfreecon == m) {
        r = checkpro_checkacc(param, ctx, sol, stats, work, acolt, stk);
        break;
      }
      const int32_t f0 = stats->numfreecon, x0 = stats->numfixvar;
      r = checkcon_checkcons(param, ctx, sol, stats, work, acolt, stk);
      if (r) break;
      if (clear()) {
        r = checkpro_checkacc(param, ctx, sol, stats, work, acolt, stk);
        if (r) break;
      }
      // From the ninth run of the dominated-variable pass on, only large
      // gains count as progress.
      const int32_t step = stats->slotcount[PRSLV_SLOT_DOMVAR] < 9 ? 0 : 100;
      changed = changed || stats->numfreecon > f0 + step || stats->numfixvar > x0 + step;
      if (clear() && changed) {
        r = checkpro_checkdual(param, ctx, sol, stats, work, acolt, stk);
        if (r) break;
      }
      // What the passes below change counts anew.
      changed = false;
      if (clear() && !param->updateprimal && !param->updatedual && empty() && relax) {
        int32_t k = 0;
        r = checkcon_relaxbounds(param, ctx, sol, stats, work, acolt, 1, &k, stk);
        if (r) break;
        relax = k > 0;
        changed = k > 0;
      }
      if (clear() && empty()) {
        // Parallel columns, then parallel rows.
        spmat *rows = const_cast<spmat *>(acolt);
        r = dupvar_check(param, ctx, sol, stats, work, rows, nullptr, nullptr, nullptr, stk);
        if (r == 0 && clear()) r = dupcon_check(param, ctx, sol, stats, work, rows, stk);
        if (r) break;
        changed = changed || !empty();
      }
      if (clear() && empty()) {
        r = checkpro_doubletonvars(param, ctx, sol, stats, work, const_cast<spmat *>(acolt), stk);
        if (r) break;
      }
      if (clear() && empty()) {
        // The passes over the whole problem.
        const int32_t f1 = stats->numfreecon, x1 = stats->numfixvar;
        if (param->relaxuse && !param->keepprimal && !param->keepdual) {
          r = checkcon_simplerelax(param, ctx, sol, stats, work, acolt);
          if (r) break;
          changed = changed || stats->numfreecon > f1 || stats->numfixvar > x1;
        }
        // One check for dependent equality rows per presolve.
        if (clear() && empty() && param->lindepuse && stats->lindepnumruns == 0 &&
            stats->numfreecon < m) {
          if (cbfunc) {
            r = cbfunc(cbhandle, PRSLV_EVENT_PROGRESS, stats);
            if (r) break;
          }
          const int32_t f2 = stats->numfreecon, x2 = stats->numfixvar;
          r = linblk_check(param, ctx, sol, stats, work, const_cast<spmat *>(acolt), stk, cbhandle,
                           cbfunc);
          if (r) break;
          changed = changed || stats->numfreecon > f2 || stats->numfixvar > x2;
        }
        // The eliminator, while it frees rows in numbers.
        if (clear() && empty() && elimallowed &&
            ((param->elimmaxnumtries < 0 && stats->elimnumruns < 2) ||
             stats->elimnumruns < param->elimmaxnumtries)) {
          int32_t tryelim = 0, ndoubleton = 0, nfree = 0;
          r = prselim_countimpliedfree(param, ctx, work, acolt, &tryelim, &ndoubleton, &nfree, stk);
          if (r) break;
          if (clear() && nfree > 0) {
            const int32_t f2 = stats->numfreecon, b2 = stats->numsimpdoubblocks;
            r = prselim_eliminate(param, ctx, sol, stats, work, const_cast<spmat *>(acolt), stk,
                                  cbhandle, cbfunc);
            elimallowed = stats->numfreecon - f2 >= 100;
            if (r) break;
            if (clear() && stats->numsimpdoubblocks > b2) {
              r = checkpro_checkacc(param, ctx, sol, stats, work, acolt, stk);
              if (r) break;
            }
          }
        }
        if (clear() && empty()) {
          r = checkpro_singletonvars(param, ctx, sol, stats, work, acolt, stk);
          if (r) break;
        }
        changed = changed || !empty() || stats->numfreecon > f1;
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

// ---------------------------------------------------------------- row and column access

void checkpro_getrowcol(prslv_access *acc, int32_t dir, int32_t i, int32_t *count, int32_t *idx,
                        double *val) {
  const spmat *mat = dir ? acc->acolt : acc->acol;
  // A row skips its fixed variables, a column its free rows.
  const int32_t *keys = dir ? acc->bkx : acc->bkc;
  const int32_t skip = dir ? KVR_BK_FX : KVR_BK_FR;
  const int32_t stored = dir ? acc->connz[i] : acc->varnz[i];
  *count = stored;
  int32_t nz = 0;
  for (int64_t p = mat->ptrb[i]; p < mat->ptre[i]; ++p) {
    const int32_t t = mat->sub[p];
    if (keys[t] == skip) continue;
    if (idx) {
      idx[nz] = t;
      if (val) val[nz] = mat->val[p];
    } else if (val) {
      val[nz] = mat->val[p];
    }
    ++nz;
  }
  if (dir) sysenv_assert(acc->sys, kSrc, __LINE__, nz == stored);
  else if (nz != stored) sysenv_fatal(acc->sys, kSrc, __LINE__, "i: %d num: %d nzi: %d", i, stored, nz);
}

// ---------------------------------------------------------------- the dominated-variable pass

namespace {

// The work arrays of one run of the pass, over m rows and n columns.
struct Dual {
  const prslv_param *param;
  prslv_ctx *ctx;
  prslv_sol *sol;
  prslv_stats *stats;
  prslv_work *work;
  const spmat *arow;
  stkbuf *stk;
  int32_t m, n, none;
  // Per row: bounds on y_i, their sources and the source's coefficient.
  double *ylo = nullptr, *yhi = nullptr, *yloa = nullptr, *yhia = nullptr;
  int32_t *ylosrc = nullptr, *yhisrc = nullptr;
  uint32_t *pinned = nullptr;
  // The rows pinned in this dominance pass and their bounds before.
  int32_t *pinlist = nullptr, npinned = 0;
  double *sav = nullptr;      // 4 per row: ylo, yhi, yloa, yhia
  int32_t *savsrc = nullptr;  // 2 per row: ylosrc, yhisrc
  // Per column: infinite contributions and finite sums of the bounds of a_j'y.
  int32_t *ninflo = nullptr, *ninfup = nullptr, *mark = nullptr, *cand = nullptr, *pend = nullptr;
  double *sumlo = nullptr, *sumup = nullptr;
  uint32_t *clean = nullptr;
  // The column bounds the forward fixing sweep found, for the backward one.
  // Fixing moves no bound of y; it voids the ones the fixed variable gave,
  // which turns a side that used one infinite, so that it allows nothing.
  // The kept values allow nothing there either: with them the forward sweep
  // left the column unfixed, and a side using a bound of a variable in two
  // or more rows certifies nothing. So they decide as bounds taken afresh
  // would. They live in the arrays the sweeps leave unused: the sums (dead
  // after tighten()) and mark (flags: 1 kept, 2 colbounds() held, 4 and 8
  // the two certificates).

  bool clear() const { return stats->prosta == 0; }
  bool inf(int32_t src) const { return src == none; }
  int32_t collen(int32_t j) const {
    return static_cast<int32_t>(ctx->acol->ptre[j] - ctx->acol->ptrb[j]);
  }
  const int32_t *colrows(int32_t j) const { return ctx->acol->sub + ctx->acol->ptrb[j]; }
  const double *colvals(int32_t j) const { return ctx->acol->val + ctx->acol->ptrb[j]; }

  void initbounds() {
    for (int32_t i = 0; i < m; ++i) {
      const checkcon_ybounds yb = checkcon_rowybounds(ctx, i);
      ylosrc[i] = yb.losrc, yhisrc[i] = yb.hisrc;
      ylo[i] = yb.lo, yhi[i] = yb.hi;
      yloa[i] = yb.loa, yhia[i] = yb.hia;
    }
  }

  // Each linear column singleton bounds the dual of its row.
  int32_t singletons() {
    int32_t r = 0;
    if (!clear()) return 0;
    for (int32_t j = 0; j < n; ++j) {
      if (work->varnz[j] != 1 || !work->islinear[j] || ctx->bkx[j] == KVR_BK_FX) continue;
      const int32_t len = collen(j);
      const int32_t *rows = colrows(j);
      const double *vals = colvals(j);
      for (int32_t k = 0; k < len; ++k) {
        const int32_t i = rows[k];
        if (!work->rowlinear[i] || ctx->bkc[i] == KVR_BK_FR) continue;
        checkcon_ybounds yb{ylosrc[i], yhisrc[i], ylo[i], yhi[i], yloa[i], yhia[i]};
        int32_t changed = 0;
        r = checkcon_dualsingleton(vals[k], param, ctx, sol, stats, work, &yb, &changed, i, j);
        ylosrc[i] = yb.losrc, yhisrc[i] = yb.hisrc;
        ylo[i] = yb.lo, yhi[i] = yb.hi;
        yloa[i] = yb.loa, yhia[i] = yb.hia;
        break;
      }
      if (r || !clear()) break;
    }
    return r;
  }

  // Row i's contribution a y_i to the two bounds of a_k'y, added (sign 1)
  // or taken out (-1).
  void contribute(int32_t k, double a, int32_t i, int32_t sign) {
    contribute(k, a, ylosrc[i], yhisrc[i], ylo[i], yhi[i], sign);
  }
  // The same from the row's dual bounds (lo from source losrc, hi from hisrc).
  void contribute(int32_t k, double a, int32_t losrc, int32_t hisrc, double lo, double hi,
                  int32_t sign) {
    const bool pos = a > 0;
    const int32_t ls = pos ? losrc : hisrc, us = pos ? hisrc : losrc;
    const double lv = pos ? lo : hi, uv = pos ? hi : lo;
    if (inf(ls)) ninflo[k] += sign; else sumlo[k] += sign * (a * lv);
    if (inf(us)) ninfup[k] += sign; else sumup[k] += sign * (a * uv);
  }

  void sums() {
    std::fill_n(ninflo, n, 0);
    std::fill_n(ninfup, n, 0);
    std::fill_n(sumlo, n, 0.0);
    std::fill_n(sumup, n, 0.0);
    bitvec_clearall(m, pinned);
    bitvec_setall(n, clean);
    const int32_t *sub = arow->sub;
    const double *val = arow->val;
    for (int32_t i = 0; i < m; ++i) {
      if (ctx->bkc[i] == KVR_BK_FR) continue;
      // Read once: the stores into the sums could alias them.
      const int64_t pb = arow->ptrb[i], pe = arow->ptre[i];
      if (!work->rowlinear[i])
        for (int64_t p = pb; p < pe; ++p) bitvec_clearbit(clean, sub[p]);
      const bool loinf = inf(ylosrc[i]), hiinf = inf(yhisrc[i]);
      const double lo = ylo[i], hi = yhi[i];
      // contribute() with the row's sides chosen once per sign, and the loop
      // taken apart by which sides are infinite.
      auto row = [&](auto loi, auto hii) {
        for (int64_t p = pb; p < pe; ++p) {
          const int32_t k = sub[p];
          const double a = val[p];
          if (a > 0) {
            if (loi) ninflo[k] += 1; else sumlo[k] += a * lo;
            if (hii) ninfup[k] += 1; else sumup[k] += a * hi;
          } else {
            if (hii) ninflo[k] += 1; else sumlo[k] += a * hi;
            if (loi) ninfup[k] += 1; else sumup[k] += a * lo;
          }
        }
      };
      using T = std::true_type;
      using F = std::false_type;
      if (loinf)
        hiinf ? row(T{}, T{}) : row(T{}, F{});
      else
        hiinf ? row(F{}, T{}) : row(F{}, F{});
    }
  }

  // Reduced-cost bounds: zmax = c - L, zmin = c - U.
  double zmax(int32_t j) const { return ctx->cx[j] - sumlo[j]; }
  double zmin(int32_t j) const { return ctx->cx[j] - sumup[j]; }

  int32_t dualinfeas(int32_t j, double e) {
    return prlog_vardualinfeas(param, ctx, sol, stats, e, work, j, collen(j), colrows(j),
                               colvals(j), ylosrc, yhisrc, yloa, yhia);
  }

  // The smallest |a_ij| over the rows of j that are not free (0 for none).
  double amin(int32_t j) const {
    double a = -1;
    for (int32_t k = 0; k < collen(j); ++k)
      if (ctx->bkc[colrows(j)[k]] != KVR_BK_FR)
        a = a < 0 ? std::fabs(colvals(j)[k]) : std::min(a, std::fabs(colvals(j)[k]));
    return std::max(a, 0.0);
  }

  // Whether every row of j can take the dual the forcing on the given side
  // pins, and sit at the bound that dual points to where the forcing fixes
  // it. Dual bounds that cross within the tolerance can leave neither.
  bool pinnable(int32_t j, int32_t side) const {
    const double ztol = param->tolaij, dtol = param->tols;
    for (int32_t k = 0; k < collen(j); ++k) {
      const int32_t i = colrows(j)[k];
      const double a = colvals(j)[k];
      if (ctx->bkc[i] == KVR_BK_FR) continue;
      if (std::fabs(a) <= ztol) return false;
      const bool lo = side ? a > ztol : a < -ztol;
      const int32_t src = lo ? ylosrc[i] : yhisrc[i];
      if (inf(src)) return false;
      const int32_t bk = ctx->bkc[i];
      if (bk == KVR_BK_FX || src == i) continue;
      const double w = ctx->cc[i] + (lo ? ylo[i] : yhi[i]);
      if (!((w >= -dtol && prslv_haslower(bk)) || (w <= dtol && prslv_hasupper(bk)))) return false;
    }
    return true;
  }

  // Accepts forcing variable j on the given side (1: its lower bound, where
  // the largest reduced cost vanishes; 0: its upper bound): pins the duals
  // of its rows and forces the rows whose other bound is their own.
  int32_t pin(int32_t j, int32_t side, int32_t *top, int32_t *npend) {
    const double ztol = param->tolaij, dtol = param->tols;
    mark[j] = 2;
    pend[2 * *npend] = j;
    pend[2 * *npend + 1] = side;
    *npend += 1;
    for (int32_t k = 0; k < collen(j); ++k) {
      const int32_t i = colrows(j)[k];
      if (ctx->bkc[i] == KVR_BK_FR || bitvec_test(pinned, i)) continue;
      bitvec_setbit(pinned, i);
      pinlist[npinned++] = i;
      sav[4 * i] = ylo[i], sav[4 * i + 1] = yhi[i], sav[4 * i + 2] = yloa[i];
      sav[4 * i + 3] = yhia[i];
      savsrc[2 * i] = ylosrc[i], savsrc[2 * i + 1] = yhisrc[i];
      const double a = colvals(j)[k];
      sysenv_assert(ctx->sys, kSrc, __LINE__, std::fabs(a) > ztol);
      const bool lo = side ? a > ztol : a < -ztol;
      const double v = lo ? ylo[i] : yhi[i];
      const int32_t src = lo ? ylosrc[i] : yhisrc[i], other = lo ? yhisrc[i] : ylosrc[i];
      if (src >= m && src < none) mark[src - m] = 2;
      if (other == i) {
        const double w = ctx->cc[i] + v;
        const int32_t bk = ctx->bkc[i];
        int32_t r = 0;
        if (w >= -dtol && prslv_haslower(bk)) {
          r = prlog_fixconatbound(kSrc, __LINE__, param, ctx, sol, stats, work, i, 1);
        } else if (w <= dtol && prslv_hasupper(bk)) {
          r = prlog_fixconatbound(kSrc, __LINE__, param, ctx, sol, stats, work, i, 0);
        } else {
          sysenv_assert(ctx->sys, kSrc, __LINE__, 0);
        }
        if (r) return r;
      }
      // Every column of the row now sees y_i at v.
      for (int64_t p = arow->ptrb[i]; p < arow->ptre[i]; ++p) {
        const int32_t q = arow->sub[p];
        const double aq = arow->val[p];
        if (mark[q] == 0 && work->islinear[q]) cand[(*top)++] = q, mark[q] = 1;
        contribute(q, aq, i, -1);
        sumlo[q] += aq * v;
        sumup[q] += aq * v;
      }
      // The pinned value stands on both sides while the pass lasts.
      if (lo) yhi[i] = v, yhisrc[i] = src, yhia[i] = yloa[i];
      else ylo[i] = v, ylosrc[i] = src, yloa[i] = yhia[i];
    }
    return 0;
  }

  // One dominance pass; restart is set when a proof of dual infeasibility
  // has to wait for the accepted forcing variables, applied says whether
  // one of them was. forcing allows forcing variables.
  int32_t dominance(bool allow, bool *restart, bool *applied) {
    *restart = false;
    *applied = false;
    const double dtol = param->tols, ztol = param->tolaij;
    sums();
    npinned = 0;
    int32_t top = 0, npend = 0, r = 0;
    for (int32_t j = 0; j < n; ++j) {
      const bool c = work->varnz[j] >= 2 && work->islinear[j];
      mark[j] = c ? 1 : 0;
      if (c) cand[top++] = j;
    }
    // Kept values forbid moving x_j or the rows' duals.
    const bool forcing = allow && !param->keepprimal && !param->keepdual;
    while (top > 0 && r == 0 && clear()) {
      const int32_t j = cand[--top];
      if (mark[j] != 1) continue;
      mark[j] = 0;
      const int32_t bk = ctx->bkx[j];
      double e = 0;
      if (ninflo[j] == 0 && !prslv_hasupper(bk) && zmax(j) < -dtol) e = 1.0;
      else if (ninfup[j] == 0 && !prslv_haslower(bk) && zmin(j) > dtol) e = -1.0;
      if (e != 0) {
        if (npend > 0) {
          *restart = true;
          break;
        }
        r = dualinfeas(j, e);
        break;
      }
      if (!forcing || bk == KVR_BK_FX || !bitvec_test(clean, j)) continue;
      int32_t side = -1;
      double z = 0;
      if (ninflo[j] == 0 && bk != KVR_BK_UP && bk != KVR_BK_RA && std::fabs(zmax(j)) <= dtol)
        side = 1, z = zmax(j);
      else if (ninfup[j] == 0 && (bk == KVR_BK_UP || bk == KVR_BK_FR) &&
               std::fabs(zmin(j)) <= dtol)
        side = 0, z = zmin(j);
      if (side < 0) continue;
      const double amn = amin(j);
      if (amn <= ztol || std::fabs(z) > dtol * amn || !pinnable(j, side)) continue;
      r = pin(j, side, &top, &npend);
    }
    // The accepted forcing variables whose pins all still hold.
    prslv_access acc{ctx->sys, work->connz, work->varnz, ctx->bkc, ctx->bkx, ctx->acol, arow};
    for (int32_t t = 0; t < npend && r == 0 && clear(); ++t) {
      const int32_t j = pend[2 * t], side = pend[2 * t + 1];
      if (ctx->bkx[j] == KVR_BK_FX) continue;
      bool ok = true;
      for (int32_t k = 0; k < collen(j) && ok; ++k) {
        const int32_t i = colrows(j)[k];
        const double a = colvals(j)[k];
        if (ctx->bkc[i] == KVR_BK_FR || std::fabs(a) <= ztol) continue;
        const bool hi = side ? a < 0 : a > 0;
        const int32_t src = hi ? yhisrc[i] : ylosrc[i];
        ok = src != none && (src == i || (src >= m && src - m != j && work->varnz[src - m] == 1));
      }
      if (!ok) continue;
      r = prlog_forcingvar(param, ctx, sol, stats, work, j, side, ylosrc, yhisrc, ylo, yhi, sumlo,
                           sumup, &acc, checkpro_getrowcol, stk);
      *applied = *applied || (r == 0 && ctx->bkx[j] == KVR_BK_FX);
    }
    // The rows left hold their own bounds again: a pin holds only as long
    // as the forcing variable that set it is applied. A row fixed at a
    // bound meanwhile no longer bounds its dual.
    for (int32_t t = 0; t < npinned; ++t) {
      const int32_t i = pinlist[t];
      if (ctx->bkc[i] == KVR_BK_FR) continue;
      ylo[i] = sav[4 * i], yhi[i] = sav[4 * i + 1], yloa[i] = sav[4 * i + 2];
      yhia[i] = sav[4 * i + 3];
      ylosrc[i] = savsrc[2 * i], yhisrc[i] = savsrc[2 * i + 1];
      if (ctx->bkc[i] == KVR_BK_FX) {
        if (ylosrc[i] == i) ylosrc[i] = none, ylo[i] = -PRSLV_INF;
        if (yhisrc[i] == i) yhisrc[i] = none, yhi[i] = PRSLV_INF;
      }
    }
    return r;
  }

  // Dual feasibility of the columns tightens the bounds on y.
  void tighten() {
    const double ztol = param->tolaij;
    for (int32_t j = 0; j < n; ++j) {
      if (work->varnz[j] < 2 || !work->islinear[j]) continue;
      const int32_t bk = ctx->bkx[j];
      const bool lf = ninflo[j] == 0, uf = ninfup[j] == 0;
      const bool uselo = lf && (bk == KVR_BK_LO || bk == KVR_BK_FR);
      const bool useup = uf && (bk == KVR_BK_UP || bk == KVR_BK_FR);
      if (!uselo && !useup) continue;
      const double c = ctx->cx[j], sl = sumlo[j], su = sumup[j];
      for (int32_t k = 0; k < collen(j); ++k) {
        const int32_t i = colrows(j)[k];
        const double a = colvals(j)[k];
        if (ctx->bkc[i] == KVR_BK_FR || std::fabs(a) <= ztol) continue;
        auto lower = [&](double v) {
          if (inf(ylosrc[i]) || v > ylo[i]) ylo[i] = v, ylosrc[i] = m + j, yloa[i] = a;
        };
        auto upper = [&](double v) {
          if (inf(yhisrc[i]) || v < yhi[i]) yhi[i] = v, yhisrc[i] = m + j, yhia[i] = a;
        };
        // z_j >= 0: a y_i <= c - (L - a y_i at its bound).
        if (uselo) {
          if (a > 0) upper((c - sl) / a + ylo[i]);
          else lower((c - sl) / a + yhi[i]);
        }
        if (useup) {
          if (a > 0) lower((c - su) / a + yhi[i]);
          else upper((c - su) / a + ylo[i]);
        }
      }
    }
  }

  // The bounds of a_j'y from the current dual bounds, leaving out those j
  // gave itself; lcert (ucert) tells whether every finite bound used comes
  // from a row's key or a column singleton. False as soon as every side
  // asked for (wantlo, wantup) has an infinite contribution: such a side
  // decides nothing.
  bool colbounds(int32_t j, bool wantlo, bool wantup, double *L, double *U, int32_t *nl,
                 int32_t *nu, bool *lcert, bool *ucert) const {
    double lsum = 0, usum = 0;
    int32_t lcount = 0, ucount = 0;
    bool lc = true, uc = true;
    auto cert = [&](int32_t src) {
      return src < m || work->varnz[src - m] == 1;
    };
    // A bound j gave itself proves nothing about j, and one a fixed column
    // gave holds no longer: that column's dual condition is gone.
    const int32_t self = m + j;
    auto gone = [&](int32_t src) {
      return src >= m && src < none && (src == self || ctx->bkx[src - m] == KVR_BK_FX);
    };
    const int32_t len = collen(j);
    const int32_t *rows = colrows(j);
    const double *vals = colvals(j);
    bool held = true;
    for (int32_t k = 0; k < len; ++k) {
      const int32_t i = rows[k];
      if (ctx->bkc[i] == KVR_BK_FR) continue;
      const double a = vals[k];
      const bool pos = a > 0;
      int32_t ls = pos ? ylosrc[i] : yhisrc[i], us = pos ? yhisrc[i] : ylosrc[i];
      if (gone(ls)) ls = none;
      if (gone(us)) us = none;
      if (inf(ls)) lcount += 1;
      else lsum += a * (pos ? ylo[i] : yhi[i]), lc = lc && cert(ls);
      if (inf(us)) ucount += 1;
      else usum += a * (pos ? yhi[i] : ylo[i]), uc = uc && cert(us);
      if ((!wantlo || lcount >= 1) && (!wantup || ucount >= 1)) {
        held = false;
        break;
      }
    }
    *L = lsum, *U = usum, *nl = lcount, *nu = ucount, *lcert = lc, *ucert = uc;
    return held;
  }

  // Fixes j where its reduced cost has a sign; with certificates, proves
  // dual infeasibility.
  // j is linear and in two or more rows (the callers test it).
  [[gnu::always_inline]] int32_t fixing(int32_t j, bool certify) {
    // Each step below needs a finite side: the lower one (nl == 0) to fix at
    // the upper bound or to certify towards a missing upper bound, the upper
    // one to fix at the lower bound or to certify towards a missing lower one.
    const int32_t bk0 = ctx->bkx[j];
    if (bk0 == KVR_BK_FX) return 0;
    const bool wantlo = prslv_hasupper(bk0) || certify;
    const bool wantup = bk0 == KVR_BK_LO || bk0 == KVR_BK_RA || (certify && !prslv_haslower(bk0));
    if (!wantlo && !wantup) return 0;
    // Both sweeps ask for the sides the certifying one wants (the lower one
    // always): the forward sweep's decisions read only its own sides, which
    // come out the same.
    const bool allup = bk0 == KVR_BK_LO || bk0 == KVR_BK_RA || !prslv_haslower(bk0);
    double L, U;
    int32_t nl, nu;
    bool lc, uc, held;
    if (certify && (mark[j] & 1)) {
      held = (mark[j] & 2) != 0, lc = (mark[j] & 4) != 0, uc = (mark[j] & 8) != 0;
      L = sumlo[j], U = sumup[j], nl = ninflo[j], nu = ninfup[j];
    } else {
      held = colbounds(j, true, allup, &L, &U, &nl, &nu, &lc, &uc);
      if (!certify) {
        mark[j] = 1 | (held ? 2 : 0) | (lc ? 4 : 0) | (uc ? 8 : 0);
        sumlo[j] = L, sumup[j] = U, ninflo[j] = nl, ninfup[j] = nu;
      }
    }
    if (!held) return 0;
    return fixheld(j, certify, L, U, nl, nu, lc, uc);
  }

  // The fixing's tests once the column's dual bounds held (out of line: most
  // columns stop before).
  [[gnu::noinline]] int32_t fixheld(int32_t j, bool certify, double L, double U, int32_t nl,
                                     int32_t nu, bool lc, bool uc) {
    const double dtol = param->tols, c = ctx->cx[j];
    auto fix = [&](bool atlower) {
      if (!prlog_fixvarallowed(param, ctx, sol, j, atlower)) return 0;
      return prlog_fixvar(param, ctx, sol, stats, work, 12, j, collen(j), colrows(j), colvals(j),
                          atlower, 0);
    };
    int32_t r = 0;
    int32_t bk = ctx->bkx[j];
    if (nl == 0 && c - L <= dtol && prslv_hasupper(bk) && bk != KVR_BK_FX) r = fix(false);
    if (r || !clear()) return r;
    bk = ctx->bkx[j];
    if (bk != KVR_BK_FX && nu == 0 && c - U >= -dtol && (bk == KVR_BK_LO || bk == KVR_BK_RA))
      r = fix(true);
    if (r || !clear() || !certify) return r;
    bk = ctx->bkx[j];
    if (bk == KVR_BK_FX) return 0;
    if (nl == 0 && c - L < -dtol && !prslv_hasupper(bk) && lc) return dualinfeas(j, 1.0);
    if (nu == 0 && c - U > dtol && !prslv_haslower(bk) && uc) return dualinfeas(j, -1.0);
    return 0;
  }
};

}  // namespace

int32_t checkpro_checkdual(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                           prslv_stats *stats, prslv_work *work, const spmat *acolt,
                           stkbuf *stk) {
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, "Check dual", &phase);
  if (!prslv_begintimer(ctx, param, stats, PRSLV_SLOT_DOMVAR, &start)) {
    prlog_endphase(param, ctx, stats, "Check dual", 0, &phase);
    return 0;
  }
  const int32_t m = ctx->numcon, n = ctx->numvar;
  Dual d{param, ctx, sol, stats, work, acolt, stk, m, n, m + n};
  auto dbl = [&](int32_t k) {
    return static_cast<double *>(stkbuf_push(stk, kSrc, __LINE__, sizeof(double) * std::max(k, 1), 8));
  };
  auto i32 = [&](int32_t k) {
    return static_cast<int32_t *>(
        stkbuf_push(stk, kSrc, __LINE__, sizeof(int32_t) * std::max(k, 1), 8));
  };
  auto bits = [&](int32_t k) {
    return static_cast<uint32_t *>(
        stkbuf_push(stk, kSrc, __LINE__, sizeof(uint32_t) * (k / 32 + 1), 8));
  };
  // The arrays every run fills first, then those only the pins touch
  // here and there: fewer pages of the stack are touched.
  d.ylo = dbl(m), d.yhi = dbl(m), d.yloa = dbl(m), d.yhia = dbl(m);
  d.ylosrc = i32(m), d.yhisrc = i32(m);
  d.pinned = bits(m);
  d.ninflo = i32(n), d.ninfup = i32(n), d.mark = i32(n), d.cand = i32(n);
  d.sumlo = dbl(n), d.sumup = dbl(n);
  d.clean = bits(n);
  d.pinlist = i32(m), d.sav = dbl(4 * m), d.savsrc = i32(2 * m), d.pend = i32(2 * n);
  int32_t r = 0;
  while (r == 0 && stats->prosta == 0) {
    const int32_t f0 = stats->numfreecon;
    d.initbounds();
    r = d.singletons();
    // A restart that applied nothing would find the same pins again: the
    // next one goes without forcing variables.
    bool restart = true, applied = false, allow = true;
    while (r == 0 && stats->prosta == 0 && restart) {
      r = d.dominance(allow, &restart, &applied);
      allow = allow && applied;
    }
    // The column bounds from the bounds as they stand now; a last dominance
    // pass that pinned no row left its sums as they are.
    if (r == 0 && stats->prosta == 0 && d.npinned > 0) d.sums();
    if (r == 0 && stats->prosta == 0 && n >= 1) d.tighten();
    std::fill_n(d.mark, n, 0);
    // Only linear columns in two or more rows can be fixed here.
    auto candidate = [&](int32_t j) { return work->varnz[j] >= 2 && work->islinear[j]; };
    // Fixing only shortens columns, so the backward sweep's candidates are
    // among the forward sweep's, tested again. Only a fixing can end a
    // sweep early, so the test follows each.
    int32_t ncand = 0;
    if (r == 0 && stats->prosta == 0) {
      for (int32_t j = 0; j < n; ++j) {
        if (!candidate(j)) continue;
        d.cand[ncand++] = j;
        r = d.fixing(j, false);
        if (r || stats->prosta != 0) break;
      }
    }
    // A column whose kept bounds did not hold is left as it is.
    if (r == 0 && stats->prosta == 0) {
      for (int32_t t = ncand - 1; t >= 0; --t) {
        const int32_t j = d.cand[t];
        if ((d.mark[j] & 3) == 1 || !candidate(j)) continue;
        r = d.fixing(j, true);
        if (r || stats->prosta != 0) break;
      }
    }
    if (r || stats->numfreecon <= f0) break;
  }
  stkbuf_popt(stk, kSrc, __LINE__, &d.pend);
  stkbuf_popt(stk, kSrc, __LINE__, &d.savsrc);
  stkbuf_popt(stk, kSrc, __LINE__, &d.sav);
  stkbuf_popt(stk, kSrc, __LINE__, &d.pinlist);
  stkbuf_popt(stk, kSrc, __LINE__, &d.clean);
  stkbuf_popt(stk, kSrc, __LINE__, &d.sumup);
  stkbuf_popt(stk, kSrc, __LINE__, &d.sumlo);
  stkbuf_popt(stk, kSrc, __LINE__, &d.cand);
  stkbuf_popt(stk, kSrc, __LINE__, &d.mark);
  stkbuf_popt(stk, kSrc, __LINE__, &d.ninfup);
  stkbuf_popt(stk, kSrc, __LINE__, &d.ninflo);
  stkbuf_popt(stk, kSrc, __LINE__, &d.pinned);
  stkbuf_popt(stk, kSrc, __LINE__, &d.yhisrc);
  stkbuf_popt(stk, kSrc, __LINE__, &d.ylosrc);
  stkbuf_popt(stk, kSrc, __LINE__, &d.yhia);
  stkbuf_popt(stk, kSrc, __LINE__, &d.yloa);
  stkbuf_popt(stk, kSrc, __LINE__, &d.yhi);
  stkbuf_popt(stk, kSrc, __LINE__, &d.ylo);
  prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_DOMVAR, &start);
  prlog_endphase(param, ctx, stats, "Check dual", r, &phase);
  return r;
}

// ---------------------------------------------------------------- distance from a dual cone

int32_t checkpro_projacc(prslv_ctx *ctx, int64_t accidx, int32_t dual, const double *point,
                         double *resid, double *dist) {
  sysenv *sys = ctx->sys;
  const afcoco *acc = ctx->afcoco;
  sysenv_assert(sys, kSrc, __LINE__, acc && accidx >= 0 && accidx < acc->num);
  const int64_t n = acc->n[accidx];
  sysenv_assert(sys, kSrc, __LINE__, n <= INT32_MAX);
  const int32_t n32 = static_cast<int32_t>(n);
  auto *proj = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(double) * std::max<int64_t>(n, 1)));
  if (!proj) return 1;
  mathenv *menv = ctx->mathenv;
  const afcoco_par *par = acc->par[accidx];
  auto powpar = [&] {
    sysenv_assert(sys, kSrc, __LINE__, par != nullptr && par->n <= n32);
    return static_cast<int32_t>(par->n);
  };
  int32_t rc = 0;
  // The quadratic cones are self-dual, the others swap with their partners.
  uint32_t type = acc->type[accidx];
  if (dual) {
    static const uint32_t partner[AFCOCO_NUMTYPES] = {0, 0, 0, 0, 0, 0, AFCOCO_TYPE_QUAD,
                                                      AFCOCO_TYPE_RQUAD, AFCOCO_TYPE_DEXP,
                                                      AFCOCO_TYPE_PEXP, AFCOCO_TYPE_DPOW,
                                                      AFCOCO_TYPE_PPOW, AFCOCO_TYPE_DGM,
                                                      AFCOCO_TYPE_PGM};
    type = type < AFCOCO_NUMTYPES ? partner[type] : 0;
  }
  switch (type) {
    case AFCOCO_TYPE_QUAD:
      rc = mathext_projquadcone(sys, menv, n, point, proj, resid, dist);
      break;
    case AFCOCO_TYPE_RQUAD:
      rc = mathext_projrquadcone(sys, ctx->bufenv, menv, n32, point, proj, resid, dist);
      break;
    case AFCOCO_TYPE_PEXP: rc = mathext_projpexpcone(sys, point, proj, resid, dist); break;
    case AFCOCO_TYPE_DEXP: rc = mathext_projdexpcone(sys, point, proj, resid, dist); break;
    case AFCOCO_TYPE_PPOW:
      rc = mathext_projppowcone(sys, menv, n32, powpar(), par->val, point, proj, resid, dist);
      break;
    case AFCOCO_TYPE_DPOW:
      rc = mathext_projdpowcone(sys, menv, n32, powpar(), par->val, point, proj, resid, dist);
      break;
    case AFCOCO_TYPE_PGM:
      rc = mathext_projpgmcone(sys, ctx->bufenv, menv, n32, point, proj, resid, dist);
      break;
    case AFCOCO_TYPE_DGM:
      rc = mathext_projdgmcone(sys, ctx->bufenv, menv, n32, point, proj, resid, dist);
      break;
    default: sysenv_assert(sys, kSrc, __LINE__, 0); break;
  }
  bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&proj));
  return rc;
}

int32_t checkpro_projdualcone(prslv_ctx *ctx, int64_t accidx, const double *point, double *resid,
                              double *dist) {
  return prslv_checkflag(ctx, checkpro_projacc(ctx, accidx, 1, point, resid, dist));
}

int32_t checkpro_projcone(prslv_ctx *ctx, int64_t accidx, const double *point, double *resid,
                          double *dist) {
  return prslv_checkflag(ctx, checkpro_projacc(ctx, accidx, 0, point, resid, dist));
}

// ---------------------------------------------------------------- variable scaling

int32_t checkpro_varscale(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                          prslv_stats *stats, prslv_work *work, spmat *acolt, stkbuf *stk) {
  const int32_t m = ctx->numcon, n = ctx->numvar;
  spmat *acol = ctx->acol;
  const uint64_t mm = std::max(m, 1), nn = std::max(n, 1);
  auto *R = static_cast<double *>(stkbuf_push(stk, kSrc, __LINE__, 8 * mm, 8));
  auto *S = static_cast<double *>(stkbuf_push(stk, kSrc, __LINE__, 8 * nn, 8));
  auto *cons = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * mm, 8));
  auto *rho = static_cast<double *>(stkbuf_push(stk, kSrc, __LINE__, 8 * mm, 8));
  auto *vars = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * nn, 8));
  auto *sigma = static_cast<double *>(stkbuf_push(stk, kSrc, __LINE__, 8 * nn, 8));
  std::fill_n(R, m, 1.0);
  std::fill_n(S, n, 1.0);
  auto live = [&](int32_t i) { return ctx->bkc[i] != KVR_BK_FR; };
  // The first entry of row i on a variable that is neither f nor fixed.
  auto partner = [&](int32_t i, int32_t f, double *a) {
    for (int64_t p = acolt->ptrb[i]; p < acolt->ptre[i]; ++p) {
      const int32_t j = acolt->sub[p];
      if (j != f && ctx->bkx[j] != KVR_BK_FX) {
        *a = acolt->val[p];
        return j;
      }
    }
    return -1;
  };
  int32_t r = 0, ngroups = 0;
  for (int32_t f = 0; f < n && r == 0; ++f) {
    if (ctx->bkx[f] == KVR_BK_FX || !work->islinear[f]) continue;
    bool wide = false;
    int32_t i = -1;
    double aif = 0;
    for (int64_t p = acol->ptrb[f]; p < acol->ptre[f]; ++p) {
      const int32_t row = acol->sub[p];
      if (!live(row)) continue;
      wide = wide || work->connz[row] > 2;
      if (i < 0 && ctx->bkc[row] == KVR_BK_FX && work->connz[row] == 2 && work->rowlinear[row])
        i = row, aif = acol->val[p];
    }
    if (wide || i < 0) continue;
    double aiF = 0;
    const int32_t F = partner(i, f, &aiF);
    if (F < 0 || !(std::fabs(aiF * S[F]) <= 0.01 * std::fabs(aif * S[f]))) continue;
    sysenv_printf(ctx->sys, "varscal: %e\n", S[F]);
    // The other rows of f hold besides f only fixed variables or linear
    // column singletons.
    bool fits = true;
    for (int64_t p = acol->ptrb[f]; p < acol->ptre[f] && fits; ++p) {
      const int32_t row = acol->sub[p];
      if (row == i || !live(row)) continue;
      for (int64_t q = acolt->ptrb[row]; q < acolt->ptre[row] && fits; ++q) {
        const int32_t j = acolt->sub[q];
        fits = j == f || ctx->bkx[j] == KVR_BK_FX || (work->varnz[j] == 1 && work->islinear[j]);
      }
    }
    if (!fits) continue;
    const double K = std::fabs(R[i] * aiF * S[f]);
    if (!(K > 0)) continue;
    int32_t nc = 0, nv = 0;
    cons[nc] = i, rho[nc++] = 1 / K;
    vars[nv] = f, sigma[nv++] = K;
    for (int64_t p = acol->ptrb[f]; p < acol->ptre[f] && fits; ++p) {
      const int32_t row = acol->sub[p];
      if (row == i || !live(row)) continue;
      double a = 0;
      const int32_t q = partner(row, f, &a);
      cons[nc] = row, rho[nc++] = 1 / K;
      if (q >= 0) vars[nv] = q, sigma[nv++] = K;
    }
    int32_t refused = 0;
    r = prlog_scalevars(param, ctx, sol, stats, work, nc, cons, rho, nv, vars, sigma, &refused);
    if (r || refused) continue;
    ++ngroups;
    for (int32_t t = 0; t < nc; ++t) R[cons[t]] *= rho[t];
    for (int32_t t = 0; t < nv; ++t) S[vars[t]] *= sigma[t];
  }
  if (ngroups > 0) {
    for (int32_t row = 0; row < m; ++row)
      for (int64_t p = acolt->ptrb[row]; p < acolt->ptre[row]; ++p)
        acolt->val[p] *= R[row] * S[acolt->sub[p]];
    for (int32_t j = 0; j < n; ++j)
      for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p) acol->val[p] *= R[acol->sub[p]] * S[j];
  }
  stkbuf_popt(stk, kSrc, __LINE__, &sigma);
  stkbuf_popt(stk, kSrc, __LINE__, &vars);
  stkbuf_popt(stk, kSrc, __LINE__, &rho);
  stkbuf_popt(stk, kSrc, __LINE__, &cons);
  stkbuf_popt(stk, kSrc, __LINE__, &S);
  stkbuf_popt(stk, kSrc, __LINE__, &R);
  return r;
}
