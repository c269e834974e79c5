#include "prslv/prlog.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include <kovra.h>
#include "math/mathenv.h"
#include "optimize/afcoco.h"

static const char *const kSrc = "src/prslv/prlog";

// ---------------------------------------------------------------- log and phases

void prlog_printf(const prslv_param *param, prslv_ctx *ctx, int32_t level, const char *format,
                  ...) {
  if (level >= param->loglevel) return;
  va_list args;
  va_start(args, format);
  sysenv_vprintf(ctx->sys, format, args);
  va_end(args);
}

void prlog_beginphase(const prslv_param *param, prslv_ctx *ctx, const char *name,
                      double *start) {
  if (param->timinglevel != 0) sysenv_gettime(ctx->sys, start);
  if (param->loglevel > 1) sysenv_printf(ctx->sys, "--- BEGIN %s\n", name);
}

void prlog_endphase(const prslv_param *param, prslv_ctx *ctx, const prslv_stats *stats,
                    const char *name, int32_t result, const double *start) {
  if (param->loglevel < 2) return;
  prlog_printf(param, ctx, 0, "Problem status: %d\n", stats->prosta);
  prlog_printf(param, ctx, 2, "Total number of freed constraints : %d\n", stats->numfreecon);
  prlog_printf(param, ctx, 2, "Total number of fixed variables   : %d\n", stats->numfixvar);
  prlog_printf(param, ctx, 0, "--- END %s [%d]", name, result);
  if (param->timinglevel != 0 && start) {
    double since = 0, total = 0;
    sysenv_elapsed(ctx->sys, &since, nullptr, start);
    sysenv_elapsed(ctx->sys, &total, nullptr, &stats->starttime);
    const double t = std::max(total, 1e-4);
    double accounted = 0;
    for (int k = 0; k <= 6; ++k) accounted += stats->slottime[k];
    prlog_printf(param, ctx, 0, "[%.2f][%.2f][%.1f%%]", since, t, 100.0 * accounted / t);
  }
  prlog_printf(param, ctx, 0, "\n");
}

const char *prlog_bkname(int32_t bk) {
  switch (bk) {
    case KVR_BK_LO: return "LO";
    case KVR_BK_UP: return "UP";
    case KVR_BK_FX: return "FX";
    case KVR_BK_FR: return "FR";
    case KVR_BK_RA: return "RA";
    default: return "UN";
  }
}

namespace {

const char *kindword(int32_t kind) {
  static const char *const words[PRLOG_NUMKINDS] = {
      "",        "current", "fixing", "infeasible", "modified", "freeing",   "singleton",
      "forcing", "eliminate", "empty", "relaxing",  "conpiv",   "dominated", "updated",
      "perturbed"};
  return kind >= 0 && kind < PRLOG_NUMKINDS ? words[kind] : "";
}

// Appends to a bounded line; output past the end is dropped.
struct Line {
  char text[256];
  size_t len = 0;
  void add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    if (len >= sizeof text) return;
    va_list args;
    va_start(args, format);
    const int w = std::vsnprintf(text + len, sizeof text - len, format, args);
    va_end(args);
    if (w > 0) len = std::min(sizeof text, len + static_cast<size_t>(w));
  }
  void bound(double v, bool has, const char *none) {
    if (!has)
      add(none, "NONE");
    else if (std::fabs(v) <= 1e-5 || std::fabs(v) >= 100000)
      add("%-18.6e", v);
    else
      add("%-18.6f", v);
  }
};

void logitem(const prslv_param *param, prslv_ctx *ctx, int32_t level, int32_t withnumber,
             int32_t kind, int32_t which, int32_t k, double bl, double bu, int32_t bk) {
  if (level >= param->loglevel) return;
  // The name source's text is copied into a bounded buffer.
  char name[32] = "";
  if (ctx->namefunc) {
    const char *text = ctx->namefunc(ctx->namehandle, which, k);
    if (text) std::snprintf(name, sizeof name, "%.31s", text);
  }
  Line line;
  if (withnumber)
    line.add("%-6ld ", static_cast<long>(ctx->stknum));
  else
    line.add("%-6s ", "");
  line.add("%c %-10d %16s %-10s", which == 0 ? 'C' : 'V', k + param->indexbase, name,
           kindword(kind));
  line.add(" bk: %-2s bl: ", prlog_bkname(bk));
  line.bound(bl, prslv_haslower(bk), "%-18s");
  line.add(" bu: ");
  line.bound(bu, prslv_hasupper(bk), "%-18s ");
  line.add("\n");
  sysenv_printf(ctx->sys, "%s", line.text);
}

}  // namespace

void prlog_logcon(const prslv_param *param, prslv_ctx *ctx, int32_t level, int32_t withnumber,
                  int32_t kind, int32_t i, double bl, double bu, int32_t bk) {
  logitem(param, ctx, level, withnumber, kind, 0, i, bl, bu, bk);
}

void prlog_logvar(const prslv_param *param, prslv_ctx *ctx, int32_t level, int32_t withnumber,
                  int32_t kind, int32_t j, double bl, double bu, int32_t bk) {
  logitem(param, ctx, level, withnumber, kind, 1, j, bl, bu, bk);
}

// ---------------------------------------------------------------- the kept solution

namespace {

// Status key of an item from its bound key.
int32_t keystatus(int32_t bk) {
  switch (bk) {
    case KVR_BK_LO: return KVR_SK_LOW;
    case KVR_BK_UP: return KVR_SK_UPR;
    case KVR_BK_FX: return KVR_SK_FIX;
    case KVR_BK_RA: return KVR_SK_LOW;
    default: return KVR_SK_SUPBAS;
  }
}

// Status values of an ACC: one per entry for the linear types, else one.
int64_t accstatuscount(const afcoco *acc, int64_t k) {
  return acc->type[k] < AFCOCO_TYPE_INFNORM ? acc->n[k] : 1;
}

void zero(int64_t n, double *x) {
  if (n > 0 && x) std::fill_n(x, n, 0.0);
}

}  // namespace

int32_t prlog_resetsol(prslv_ctx *ctx, prslv_sol *sol) {
  sysenv *sys = ctx->sys;
  const afcoco *acc = ctx->afcoco;
  const int64_t numacc = acc ? acc->num : 0;
  const int64_t m = ctx->numcon, n = ctx->numvar;
  if (sol->hassol) {
    if (numacc > 0) {
      int64_t nstatus = 0, ndual = 0;
      for (int64_t k = 0; k < numacc; ++k) {
        nstatus += accstatuscount(acc, k);
        ndual += acc->n[k];
      }
      const int64_t a = std::max<int64_t>(numacc - sol->maxnumacc, 0);
      const int64_t b = std::max<int64_t>(nstatus - sol->maxnumstatusacc, 0);
      const int64_t c = std::max<int64_t>(ndual - sol->maxnumdoty, 0);
      if (a > 0 || b > 0 || c > 0) {
        const int32_t r = prlog_solaccgrow(sys, ctx->mathenv, acc, sol, a, b, c);
        if (r != 0) return r;
      }
      // Register the ACCs appended since the last reset.
      sysenv_assert(sys, kSrc, __LINE__, sol->maxnumacc >= numacc);
      sysenv_assert(sys, kSrc, __LINE__, sol->statusacc && sol->statusacc_p);
      sysenv_assert(sys, kSrc, __LINE__, sol->doty_p && (sol->doty || ndual == 0));
      for (int64_t k = sol->numacc; k < numacc; ++k) {
        sol->statusacc_p[k] = sol->numstatusacc;
        sol->doty_p[k] = sol->numdoty;
        sol->numstatusacc += accstatuscount(acc, k);
        sol->numdoty += acc->n[k];
      }
      sol->numacc = std::max(sol->numacc, numacc);
      sysenv_assert(sys, kSrc, __LINE__,
                    sol->numstatusacc <= sol->maxnumstatusacc && sol->numdoty <= sol->maxnumdoty);
    }
    for (int64_t i = 0; i < m; ++i) sol->skc[i] = keystatus(ctx->bkc[i]);
    for (int64_t j = 0; j < n; ++j) sol->skx[j] = keystatus(ctx->bkx[j]);
    for (double *x : {sol->xc, sol->y, sol->slc, sol->suc}) zero(m, x);
    for (double *x : {sol->xx, sol->slx, sol->sux}) zero(n, x);
    for (int64_t k = 0; k < numacc; ++k) {
      // A linear ACC gets the reset status on each of its entries.
      const uint32_t t = acc->type[k];
      if (t >= AFCOCO_NUMTYPES) {
        sysenv_printf(sys, "acc type: %d\n", static_cast<int>(t));
        sysenv_assert(sys, kSrc, __LINE__, 0);
      }
      std::fill_n(sol->statusacc + sol->statusacc_p[k], accstatuscount(acc, k), 8);
      zero(acc->n[k], sol->doty + sol->doty_p[k]);
    }
    if (ctx->numbarvar > 0) {
      sysenv_assert(sys, kSrc, __LINE__, sol->barx && sol->bars);
      int64_t pos = 0;
      for (int32_t b = 0; b < ctx->numbarvar; ++b) {
        const int64_t d = ctx->barvardim[b];
        zero(d * (d + 1) / 2, sol->barx + pos);
        zero(d * (d + 1) / 2, sol->bars + pos);
        pos += d * (d + 1) / 2;
      }
    }
  }
  if (sol->hasbas) {
    for (double *x : {sol->bxc, sol->by, sol->bslc, sol->bsuc}) zero(m, x);
    for (double *x : {sol->bxx, sol->bslx, sol->bsux}) zero(n, x);
  }
  return 0;
}

int32_t prlog_solaccgrow(sysenv *sys, mathenv *menv, const afcoco *, prslv_sol *sol, int64_t a,
                         int64_t b, int64_t c) {
  if (a > 0) {
    const int64_t cap = sol->maxnumacc + a;
    auto *sp = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, cap);
    auto *dp = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, cap);
    if (!sp || !dp) {
      sysenv_free(sys, kSrc, __LINE__, sp);
      sysenv_free(sys, kSrc, __LINE__, dp);
      return 1;
    }
    if (sol->numacc > 0) {
      std::copy_n(sol->statusacc_p, sol->numacc, sp);
      std::copy_n(sol->doty_p, sol->numacc, dp);
    }
    sysenv_free(sys, kSrc, __LINE__, sol->statusacc_p);
    sysenv_free(sys, kSrc, __LINE__, sol->doty_p);
    sol->statusacc_p = sp;
    sol->doty_p = dp;
    sol->maxnumacc = cap;
  }
  if (b > 0) {
    // On failure the old values stay where they are.
    const int64_t cap = sol->maxnumstatusacc + b;
    auto *p = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, cap);
    if (!p) return 1;
    if (sol->numstatusacc > 0) std::copy_n(sol->statusacc, sol->numstatusacc, p);
    sysenv_free(sys, kSrc, __LINE__, sol->statusacc);
    sol->statusacc = p;
    sol->maxnumstatusacc = cap;
  }
  if (c > 0) {
    const int64_t cap = sol->maxnumdoty + c;
    double *p = mathenv_allocdbl(menv, kSrc, __LINE__, cap);
    if (!p) return 1;
    // Duals are packed in ACC order: the values in use move as one block.
    if (sol->numdoty > 0) std::copy_n(sol->doty, sol->numdoty, p);
    mathenv_freedbl(menv, kSrc, __LINE__, &sol->doty);
    sol->doty = p;
    sol->maxnumdoty = cap;
  }
  return 0;
}

void prlog_solaccfree(sysenv *sys, mathenv *menv, prslv_sol *sol) {
  sysenv_free(sys, kSrc, __LINE__, sol->statusacc);
  sysenv_free(sys, kSrc, __LINE__, sol->statusacc_p);
  sysenv_free(sys, kSrc, __LINE__, sol->doty_p);
  mathenv_freedbl(menv, kSrc, __LINE__, &sol->doty);
  sol->statusacc = nullptr;
  sol->statusacc_p = sol->doty_p = nullptr;
  sol->maxnumacc = sol->numacc = 0;
  sol->maxnumstatusacc = sol->numstatusacc = 0;
  sol->maxnumdoty = sol->numdoty = 0;
}

// ---------------------------------------------------------------- variable bound updates

void prlog_updatecolact(const prslv_param *param, prslv_ctx *ctx, prslv_work *work, int32_t j,
                        int32_t count, const int32_t *rows, double newlo, double newup,
                        const double *vals, int32_t newkey) {
  const int32_t oldkey = ctx->bkx[j];
  const double oldlo = ctx->blx[j], oldup = ctx->bux[j];
  if (newkey == oldkey && ((oldkey == KVR_BK_LO && newlo == oldlo && newup == oldup) ||
                           (oldkey == KVR_BK_FR && newup == oldup)))
    return;
  const bool act = work->ncilax && work->nciuax && work->lax && work->uax;
  const bool oldl = prslv_haslower(oldkey), oldu = prslv_hasupper(oldkey);
  const bool newl = prslv_haslower(newkey), newu = prslv_hasupper(newkey);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = rows[k];
    const double a = vals[k];
    if (ctx->bkc[i] == KVR_BK_FR) continue;
    prslv_queuecon(work->queue, i);
    if (act && a != 0) {
      // An old finite contribution dropped is one more infinite one; a new
      // finite contribution takes one away.
      if (a > 0) {
        if (oldl) work->lax[i] -= oldlo * a, work->ncilax[i] += 1;
        if (oldu) work->uax[i] -= oldup * a, work->nciuax[i] += 1;
        if (newl) work->lax[i] += a * newlo, work->ncilax[i] -= 1;
        if (newu) work->uax[i] += a * newup, work->nciuax[i] -= 1;
      } else {
        if (oldu) work->lax[i] -= oldup * a, work->ncilax[i] += 1;
        if (oldl) work->uax[i] -= oldlo * a, work->nciuax[i] += 1;
        if (newu) work->lax[i] += a * newup, work->ncilax[i] -= 1;
        if (newl) work->uax[i] += a * newlo, work->nciuax[i] -= 1;
      }
    }
    if (ctx->bkc[i] == KVR_BK_LO && 3 < param->loglevel) {
      prlog_logcon(param, ctx, 3, 1, PRLOG_CURRENT, i, ctx->blc[i], ctx->buc[i], ctx->bkc[i]);
      prlog_logcon(param, ctx, 3, 1, PRLOG_MODIFIED, i, ctx->blc[i], ctx->buc[i], ctx->bkc[i]);
    }
  }
}

namespace {

int32_t *keycount(prslv_stats *stats, int32_t bk) {
  switch (bk) {
    case KVR_BK_LO: return &stats->numlovaraft;
    case KVR_BK_UP: return &stats->numupvaraft;
    case KVR_BK_FX: return &stats->numfixvar;
    case KVR_BK_FR: return &stats->numfrvaraft;
    case KVR_BK_RA: return &stats->numravaraft;
    default: return nullptr;
  }
}

// Takes j out of the count of its key bk; the count must be positive.
void dropcount(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, int32_t j,
               int32_t bk) {
  int32_t *count = keycount(stats, bk);
  if (!count) {
    prlog_logvar(param, ctx, 0, 0, PRLOG_CURRENT, j, ctx->blx[j], ctx->bux[j], bk);
    sysenv_assert(ctx->sys, kSrc, __LINE__, 0);
    return;
  }
  if (*count <= 0) {
    if (bk == KVR_BK_FR || bk == KVR_BK_RA)
      sysenv_fatal(ctx->sys, kSrc, __LINE__, "%s(%d) j: %d %d\n", kSrc, __LINE__, j, *count);
    sysenv_assert(ctx->sys, kSrc, __LINE__, 0);
  }
  *count -= 1;
}

void addcount(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, int32_t j,
              int32_t bk) {
  int32_t *count = keycount(stats, bk);
  if (!count) {
    prlog_logvar(param, ctx, 0, 0, PRLOG_CURRENT, j, ctx->blx[j], ctx->bux[j], bk);
    sysenv_assert(ctx->sys, kSrc, __LINE__, 0);
    return;
  }
  *count += 1;
}

}  // namespace

void prlog_setvarbound(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, int32_t j,
                       int32_t newkey, double cost, double lo, double up) {
  dropcount(param, ctx, stats, j, ctx->bkx[j]);
  ctx->cx[j] = cost;
  ctx->bkx[j] = newkey;
  ctx->blx[j] = lo;
  ctx->bux[j] = up;
  prlog_logvar(param, ctx, 3, 1, PRLOG_CURRENT, j, lo, up, newkey);
  addcount(param, ctx, stats, j, newkey);
}

void prlog_setvarfixed(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                       int32_t *varnz, int32_t j, double cost, double value) {
  prlog_logvar(param, ctx, 3, 1, PRLOG_CURRENT, j, ctx->blx[j], ctx->bux[j], ctx->bkx[j]);
  dropcount(param, ctx, stats, j, ctx->bkx[j]);
  stats->numfixvar += 1;
  varnz[j] = 0;
  ctx->cx[j] = cost;
  ctx->bkx[j] = KVR_BK_FX;
  ctx->blx[j] = ctx->bux[j] = value;
  prlog_logvar(param, ctx, 3, 1, PRLOG_FIXING, j, value, value, KVR_BK_FX);
}
