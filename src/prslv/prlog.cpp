/*
 * Applies presolve reductions to the problem in ctx and writes infeasibility or ill-posedness
 * certificates, with log output for both. A reduction first asks prslv_push for record space, so a
 * failed push returns before bounds or costs change; it then stores the old data, edits keys,
 * bounds, costs and cfix, and commits. The routines share the counts connz and varnz, the activity
 * bounds lax and uax with their infinity counts, the per-key totals in stats, and the queues of
 * rows and variables to revisit. A kept solution, when present, is carried along. Callers must
 * check stats->prosta as well as the result, because a detected infeasibility still returns 0.
 */
#include "prslv/prlog.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "cpub/bitvec.h"
#include "cpub/stkbuf.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include <kovra.h>
#include "math/mathenv.h"
#include "ivec/i32vec.h"
#include "optimize/afcoco.h"
#include "optimize/optdat.h"
#include "prslv/checkpro.h"
#include "prslv/prslvstk.h"
#include "cpub/spmat.h"

static const char *const kSrc = "src/prslv/prlog";

// ---------------------------------------------------------------- log and phases

void prlog_printf(const prslv_param *param, prslv_ctx *ctx, int32_t level, const char *format,
                  ...) {
  // A message of a given level appears only when loglevel is strictly greater, so level 0 needs
  // loglevel 1 and level 3 needs loglevel 4. The item loggers below use the same test.
  if (level >= param->loglevel) return;
  va_list args;
  va_start(args, format);
  sysenv_vprintf(ctx->sys, format, args);
  va_end(args);
}

void prlog_beginphase(const prslv_param *param, prslv_ctx *ctx, const char *name,
                      double *start) {
  // The start time is written only when timing is on. prlog_endphase reads it under the same
  // condition, so the caller may leave it unset otherwise, but timinglevel must not change between
  // the two calls.
  if (param->timinglevel != 0) sysenv_gettime(ctx->sys, start);
  if (param->loglevel > 1) sysenv_printf(ctx->sys, "--- BEGIN %s\n", name);
}

void prlog_endphase(const prslv_param *param, prslv_ctx *ctx, const prslv_stats *stats,
                    const char *name, int32_t result, const double *start) {
  // From loglevel 2 on the status and END line are printed, since they go out at level 0. The two
  // totals go out at level 2 and are therefore still missing at loglevel 2; they need 3.
  if (param->loglevel < 2) return;
  prlog_printf(param, ctx, 0, "Problem status: %d\n", stats->prosta);
  prlog_printf(param, ctx, 2, "Total number of freed constraints : %d\n", stats->numfreecon);
  prlog_printf(param, ctx, 2, "Total number of fixed variables   : %d\n", stats->numfixvar);
  prlog_printf(param, ctx, 0, "--- END %s [%d]", name, result);
  if (param->timinglevel != 0 && start) {
    double since = 0, total = 0;
    sysenv_elapsed(ctx->sys, &since, nullptr, start);
    sysenv_elapsed(ctx->sys, &total, nullptr, &stats->starttime);
    // The floor of 1e-4 keeps the division below away from zero for a phase that ends at once. The
    // percentage is the share of the total time found in the slots 0 to 6: slots summing to 1.5
    // with a total of 2.0 print as 75.0%.
    const double t = std::max(total, 1e-4);
    double accounted = 0;
    for (int k = 0; k <= 6; ++k) accounted += stats->slottime[k];
    prlog_printf(param, ctx, 0, "[%.2f][%.2f][%.1f%%]", since, t, 100.0 * accounted / t);
  }
  prlog_printf(param, ctx, 0, "\n");
}

// An unknown key gives a printable word instead of failing, because dropcount and addcount log the
// item with its bad key before they assert.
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
  // The table is indexed directly by the PRLOG_ kind, so its order and those constants must change
  // together. A kind outside the range yields an empty word.
  static const char *const words[PRLOG_NUMKINDS] = {
      "",        "current", "fixing", "infeasible", "modified", "freeing",   "singleton",
      "forcing", "eliminate", "empty", "relaxing",  "conpiv",   "dominated", "updated",
      "perturbed"};
  return kind >= 0 && kind < PRLOG_NUMKINDS ? words[kind] : "";
}

// Appends to a bounded line; output past the end is dropped.
struct Line {
  char text[256];
  // Stays between 0 and the size of text. Reaching the size means the line is full, and add then
  // returns at once.
  size_t len = 0;
  void add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    if (len >= sizeof text) return;
    va_list args;
    va_start(args, format);
    const int w = std::vsnprintf(text + len, sizeof text - len, format, args);
    va_end(args);
    // vsnprintf returns the length the piece would have had, not what was stored, so the sum is
    // capped. With len 250 and a piece of 20 characters, five fit before the terminator, 270 is
    // cut to 256, and later pieces are dropped.
    if (w > 0) len = std::min(sizeof text, len + static_cast<size_t>(w));
  }
  // The none argument is itself a format, which lets the caller choose the padding of a missing
  // bound. Fixed notation is used strictly between 1e-5 and 100000 in magnitude; everything else,
  // zero included, is printed with an exponent so that the column width holds.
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
  // Leaving here keeps silent runs cheap: neither the name callback nor the formatting below runs
  // for a line that would not be printed.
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
  // The finished text is passed as an argument and not as the format, so a percent sign inside an
  // item's name is printed as it is.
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
  // A ranged item is placed at its lower bound, and a free item, like any key not listed, becomes
  // superbasic. No item is made basic here.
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
  // A linear ACC with 5 entries takes 5 status values, while a cone with 5 entries takes a single
  // one. The offsets built in prlog_resetsol depend on this count, so both must follow the same
  // rule.
  return acc->type[k] < AFCOCO_TYPE_INFNORM ? acc->n[k] : 1;
}

void zero(int64_t n, double *x) {
  if (n > 0 && x) std::fill_n(x, n, 0.0);
}

}  // namespace

// Clears the kept solution before a certificate is written into it. ACC arrays are grown first,
// then ACCs added since the last call get their offsets, and only then are values overwritten. A
// failed growth is returned before any status or value is reset. The problem status fields are
// left for the caller to set.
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
      // These are shortages, not sizes: 3 ACCs against room for 2 gives 1, and surplus room gives
      // 0. prlog_solaccgrow adds them to the present capacities.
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
      // Offsets are the running totals before the ACC is counted. A linear ACC with 3 entries
      // followed by a cone with 4 gets status offsets 0 and 3 and dual offsets 0 and 3, leaving
      // totals of 4 and 7. Starting at numacc keeps the offsets given out earlier.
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
      // A matrix variable of dimension d occupies d (d + 1) / 2 values, the size of one triangle,
      // and the variables lie one after another. Dimensions 2 and 3 take 3 and 6 values, so a
      // third would start at position 9.
      for (int32_t b = 0; b < ctx->numbarvar; ++b) {
        const int64_t d = ctx->barvardim[b];
        zero(d * (d + 1) / 2, sol->barx + pos);
        zero(d * (d + 1) / 2, sol->bars + pos);
        pos += d * (d + 1) / 2;
      }
    }
  }
  // The basic solution gets its numbers cleared but not its status keys. Each certificate writer
  // below that supports a basis sets bskc and bskx in full after this call.
  if (sol->hasbas) {
    for (double *x : {sol->bxc, sol->by, sol->bslc, sol->bsuc}) zero(m, x);
    for (double *x : {sol->bxx, sol->bslx, sol->bsux}) zero(n, x);
  }
  return 0;
}

int32_t prlog_solaccgrow(sysenv *sys, mathenv *menv, const afcoco *, prslv_sol *sol, int64_t a,
                         int64_t b, int64_t c) {
  // The arguments a, b and c are increments over the current capacities. The three blocks are
  // independent: when a later one fails, the earlier ones keep their larger arrays with matching
  // capacities, so sol stays consistent and a later call asks only for what is still short.
  if (a > 0) {
    const int64_t cap = sol->maxnumacc + a;
    auto *sp = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, cap);
    auto *dp = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, cap);
    // Both offset arrays must exist before either old one is released. Otherwise maxnumacc would
    // describe one array of the new size and one of the old.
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
    // The old block can go only after the values in use were copied above. Capacity is raised
    // last, together with the new pointer, so it always describes the array that sol holds.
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
  // Counts are cleared along with the pointers. A later prlog_resetsol then registers the ACCs
  // again from index 0 and sees the full need as shortage.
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
  // The old bounds are read from ctx, so this must run before prlog_setvarbound or
  // prlog_setvarfixed overwrites them. Called afterwards, it would subtract the new bounds from
  // sums that still contain the old ones.
  const int32_t oldkey = ctx->bkx[j];
  const double oldlo = ctx->blx[j], oldup = ctx->bux[j];
  if (newkey == oldkey && ((oldkey == KVR_BK_LO && newlo == oldlo && newup == oldup) ||
                           (oldkey == KVR_BK_FR && newup == oldup)))
    return;
  // Activities are optional. With one of the four arrays absent the rows are still queued, but no
  // sums are kept.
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
        // Example: a = 2 and a lower bound raised from 1 to 3. lax loses 2 and gains 6, while
        // ncilax goes up and down by one, so the smallest activity rises by 4 and the infinity
        // count is as before. If the new key has no lower bound, only the first half happens and
        // the row counts one more infinite term.
        if (oldl) work->lax[i] -= oldlo * a, work->ncilax[i] += 1;
        if (oldu) work->uax[i] -= oldup * a, work->nciuax[i] += 1;
        if (newl) work->lax[i] += a * newlo, work->ncilax[i] -= 1;
        if (newu) work->uax[i] += a * newup, work->nciuax[i] -= 1;
      } else {
        // A negative entry swaps the roles: the smallest activity comes from the variable's upper
        // bound. With a = -2 and an upper bound of 5, the term in lax is -10.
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

// Fixed variables share numfixvar with prlog_setvarfixed, so the total printed at the end of a
// phase covers every route by which a variable becomes fixed. Null marks a key outside the five,
// which the callers treat as an error.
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

// Moves only the totals. The key in ctx->bkx is neither read nor written, so the caller has to
// store the new key itself or the totals stop agreeing with the keys.
void prlog_movekeycount(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, int32_t j,
                        int32_t from, int32_t to) {
  dropcount(param, ctx, stats, j, from);
  addcount(param, ctx, stats, j, to);
}

// Replaces the cost and bounds of a variable and keeps the per-key totals in step. The old key
// must leave its total before bkx is overwritten. Activities, varnz and the stack are not touched,
// so the caller handles those, and handles the activities before this call.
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

// Marks the variable as fixed and gone from every row by setting varnz to 0. Callers that need the
// old varnz or the old bounds must read them first. A variable already counted as fixed may come
// through again: it is taken out of numfixvar and put back, so it is counted once.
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

// ---------------------------------------------------------------- reductions: shared helpers

namespace {

// Status of an item when a certificate is written from the bound keys.
int32_t certstatus(int32_t bk) {
  switch (bk) {
    case KVR_BK_LO: return KVR_SK_LOW;
    case KVR_BK_UP: return KVR_SK_UPR;
    case KVR_BK_FX: return KVR_SK_FIX;
    case KVR_BK_RA: return KVR_SK_LOW;
    default: return KVR_SK_SUPBAS;
  }
}

// True as soon as one half of the kept solution is maintained. Status keys are then updated, while
// code that touches activities or duals tests updateprimal or updatedual again by itself.
bool updating(const prslv_param *param, const prslv_sol *sol) {
  return (param->updateprimal || param->updatedual) && sol && sol->hassol;
}

int32_t *conkeycount(prslv_stats *stats, int32_t bk) {
  switch (bk) {
    case KVR_BK_LO: return &stats->numloconaft;
    case KVR_BK_UP: return &stats->numupconaft;
    case KVR_BK_FX: return &stats->numfxconaft;
    case KVR_BK_FR: return &stats->numfreecon;
    case KVR_BK_RA: return &stats->numraconaft;
    default: return nullptr;
  }
}

void printcon(prslv_ctx *ctx, int32_t i) {
  optdat_printbound(ctx->sys, "xc", i, ctx->bkc[i], 0.0, ctx->blc[i], ctx->buc[i]);
}

void printvar(prslv_ctx *ctx, int32_t j) {
  optdat_printbound(ctx->sys, "xx", j, ctx->bkx[j], 0.0, ctx->blx[j], ctx->bux[j]);
}

// Takes constraint i out of the count of its key; the count must be positive.
void dropconcount(prslv_ctx *ctx, prslv_stats *stats, int32_t i, bool freeing) {
  const int32_t bk = ctx->bkc[i];
  int32_t *count = conkeycount(stats, bk);
  if (!count) sysenv_fatal(ctx->sys, kSrc, __LINE__, "bkc[%d]=%d", i, bk);
  // A total of zero here means that stats and bkc have drifted apart. The freeing flag changes
  // only how this is reported for an equality row.
  if (*count <= 0) {
    switch (bk) {
      case KVR_BK_FR:
        sysenv_fatal(ctx->sys, kSrc, __LINE__, "%s(%d) j: %d %d", kSrc, __LINE__, i, *count);
      case KVR_BK_RA:
        printcon(ctx, i);
        sysenv_fatal(ctx->sys, kSrc, __LINE__, "%s(%d) i: %d %d", kSrc, __LINE__, i, *count);
      case KVR_BK_FX:
        if (freeing) {
          printcon(ctx, i);
          sysenv_fatal(ctx->sys, kSrc, __LINE__, "i: %d", i);
        }
        [[fallthrough]];
      default: sysenv_assert(ctx->sys, kSrc, __LINE__, 0);
    }
  }
  *count -= 1;
}

// A removed row hands its place in the basis on: when it was not basic and
// exactly one variable of the row is, that variable becomes superbasic.
void handbasis(prslv_sol *sol, int32_t i, int32_t len, const int32_t *cols) {
  // Must run before the caller overwrites skc of the row. Once the removed row is marked basic,
  // one basic variable too many would remain unless it steps back. Example: a nonbasic row over
  // variables 4, 7 and 9 with only 7 basic makes 7 superbasic; if 4 and 7 are both basic, nothing
  // changes.
  if (sol->skc[i] == KVR_SK_BAS) return;
  int32_t found = -1, nbas = 0;
  for (int32_t k = 0; k < len && nbas < 2; ++k)
    if (sol->skx[cols[k]] == KVR_SK_BAS) found = cols[k], ++nbas;
  if (nbas == 1) sol->skx[found] = KVR_SK_SUPBAS;
}

}  // namespace

// Replaces cost, key and sides of a row and moves it between the per-key totals. Only the row's
// own data changes: connz, the activities and the queue stay as they are, so callers that tighten
// or loosen a row queue it themselves.
void prlog_setconbound(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, int32_t i,
                       int32_t bk, double cc, double bl, double bu) {
  prlog_logcon(param, ctx, 3, 1, PRLOG_CURRENT, i, ctx->blc[i], ctx->buc[i], ctx->bkc[i]);
  dropconcount(ctx, stats, i, false);
  ctx->cc[i] = cc;
  ctx->bkc[i] = bk;
  ctx->blc[i] = bl;
  ctx->buc[i] = bu;
  prlog_logcon(param, ctx, 3, 1, PRLOG_MODIFIED, i, bl, bu, bk);
  int32_t *count = conkeycount(stats, bk);
  if (!count) sysenv_fatal(ctx->sys, kSrc, __LINE__, "bkc[%d]=%d", i, bk);
  *count += 1;
}

// Turns the row into a free one without entries. The argument cc is the cost that stays on the
// row; the reductions in this code pass 0 after moving the cost elsewhere, and passing the old
// value would count it twice. The varnz of the row's variables is not lowered here. A row that was
// already free keeps its place in numfreecon, since it is taken out and added back.
void prlog_freecon(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, int32_t *connz,
                   int32_t i, double cc) {
  prlog_logcon(param, ctx, 3, 1, PRLOG_CURRENT, i, ctx->blc[i], ctx->buc[i], ctx->bkc[i]);
  dropconcount(ctx, stats, i, true);
  stats->numfreecon += 1;
  connz[i] = 0;
  ctx->cc[i] = cc;
  ctx->bkc[i] = KVR_BK_FR;
  ctx->blc[i] = -PRSLV_INF;
  ctx->buc[i] = PRSLV_INF;
  prlog_logcon(param, ctx, 3, 1, PRLOG_FREEING, i, -PRSLV_INF, PRSLV_INF, KVR_BK_FR);
}

// ---------------------------------------------------------------- constraint removal and bounds

int32_t prlog_removecon(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                        prslv_stats *stats, prslv_work *work, int32_t i, int32_t len,
                        const int32_t *cols, const double *vals, int32_t droplower,
                        int32_t dropupper, int32_t *refused) {
  // Has three outcomes: refused is set and nothing has changed; a ranged row loses one side under
  // kind 2 or 3; or the whole row is freed under kind 1. The given columns may include fixed
  // variables, which are passed over.
  sysenv *sys = ctx->sys;
  sysenv_assert(sys, kSrc, __LINE__, i >= 0 && i < ctx->numcon);
  *refused = 0;
  const int32_t bk = ctx->bkc[i];
  // The dual the row carries moves to its variables' reduced costs.
  const auto rowdual = [&] {
    // The sign is chosen so that slx - sux - a d is the new reduced cost. With slc = 2, suc = 0,
    // an entry of 3 and a present reduced cost of 1, d is -2 and the result is 1 + 6 = 7.
    return (droplower ? -sol->slc[i] : 0.0) + (dropupper ? sol->suc[i] : 0.0);
  };
  if (param->keepdual && bk != KVR_BK_FR && sol && sol->hassol) {
    // Moving the row's dual must leave each variable a bound on the side its reduced cost calls
    // for. A result of 7 on a variable that has only an upper bound cannot be expressed, so the
    // removal is refused. Fixed variables can carry either sign and are skipped. The test precedes
    // the push, so a refusal leaves no trace.
    const double d = rowdual();
    for (int32_t k = 0; k < len; ++k) {
      const int32_t j = cols[k], jk = ctx->bkx[j];
      if (jk == KVR_BK_FX) continue;
      const double r = sol->slx[j] - (vals[k] * d + sol->sux[j]);
      if ((r > param->tols && !prslv_haslower(jk)) || (r < -param->tols && !prslv_hasupper(jk))) {
        *refused = 1;
        return 0;
      }
    }
  }
  int32_t *ints;
  double *dbls;
  // True when the row still has a side that was not asked to go. A row with only a lower side and
  // droplower set does not enter here, since nothing would be left of it.
  if ((!droplower && prslv_haslower(bk)) || (!dropupper && prslv_hasupper(bk))) {
    // One side only: the row keeps the other.
    sysenv_assert(sys, kSrc, __LINE__, (droplower || dropupper) && bk == KVR_BK_RA);
    // Kind 3 gives up the upper side and kind 2 the lower one, and the record holds just the
    // number that is lost. The key then changes from ranged to the remaining side, while both
    // numbers stay in blc and buc; the key alone says which of them counts.
    const int32_t rtype = dropupper ? 3 : 2;
    const int32_t r = prslv_push(ctx, param, stats, rtype, 1, 1, 0, 0, &ints, &dbls);
    if (r) return r;
    ints[0] = i;
    dbls[0] = rtype == 3 ? ctx->buc[i] : ctx->blc[i];
    prlog_setconbound(param, ctx, stats, i, rtype == 3 ? KVR_BK_LO : KVR_BK_UP, ctx->cc[i],
                      ctx->blc[i], ctx->buc[i]);
    prslv_queuecon(work->queue, i);
    prslv_commit(ctx, param, stats, &ints, &dbls);
    if (updating(param, sol)) {
      if (rtype == 2 && sol->skc[i] == KVR_SK_LOW) sol->skc[i] = KVR_SK_UNK, sol->slc[i] = 0;
      if (rtype == 3 && sol->skc[i] == KVR_SK_UPR) sol->skc[i] = KVR_SK_UNK, sol->suc[i] = 0;
    }
    return 0;
  }
  // The record is sized by connz, which counts the entries of variables that are not fixed. The
  // loop below has to find exactly that many.
  const int32_t nz = work->connz[i];
  const int32_t r = prslv_push(ctx, param, stats, 1, nz + 3, nz + 3, 0, 0, &ints, &dbls);
  if (r) return r;
  // Saved because prlog_freecon sets the cost in ctx to 0, and the dual update at the end still
  // needs it.
  const double rowcost = ctx->cc[i];
  ints[0] = i;
  ints[1] = bk;
  ints[2] = nz;
  dbls[0] = ctx->blc[i];
  dbls[1] = ctx->buc[i];
  dbls[2] = ctx->cc[i];
  int32_t count = 0;
  for (int32_t k = 0; k < len; ++k) {
    const int32_t j = cols[k];
    if (ctx->bkx[j] == KVR_BK_FX) continue;
    // Entries beyond the reserved length are counted but not written, so a wrong connz cannot
    // overrun the record and the message below can report both numbers.
    if (count < nz) {
      ints[3 + count] = j;
      dbls[3 + count] = vals[k];
    }
    ++count;
    sysenv_assert(sys, kSrc, __LINE__, work->varnz[j] > 0);
    if (--work->varnz[j] == 1) prslv_queuevar(work->queue, j);
    // The row's cost applies to its activity, which is the sum of its terms, so each variable
    // takes its share. A row cost of 2 and an entry of 3 add 6 to the variable's cost. It has to
    // happen before the row is freed, while cc is still in place.
    ctx->cx[j] += vals[k] * ctx->cc[i];
  }
  if (count != nz) {
    printcon(ctx, i);
    sysenv_fatal(sys, kSrc, __LINE__, "connz[%d]=%d nz=%d", i, nz, count);
  }
  prlog_freecon(param, ctx, stats, work->connz, i, 0.0);
  prslv_commit(ctx, param, stats, &ints, &dbls);
  if (updating(param, sol)) {
    // Reads the row's old status, so it comes before the next statement overwrites it.
    handbasis(sol, i, len, cols);
    sol->skc[i] = param->basisstatus ? KVR_SK_BAS : KVR_SK_UNK;
    if (param->updateprimal) sol->xc[i] = 0;
    if (param->updatedual) {
      // The code keeps slc - suc equal to y plus the row's cost. With slc = 3, suc = 0 and cost 1,
      // y is 2 and d is -3; when both sides go, the update below gives 2 - 3 + 1 = 0, which is
      // right for a row with neither multipliers nor cost.
      const double d = rowdual();
      for (int32_t k = 0; k < len; ++k) {
        const int32_t j = cols[k], jk = ctx->bkx[j];
        if (jk == KVR_BK_FX) continue;
        const double rc = sol->slx[j] - (vals[k] * d + sol->sux[j]);
        // The reduced cost is split by sign, and a side without a bound gets 0. A reduced cost of
        // 7 gives slx 7 and sux 0 on a ranged variable.
        sol->slx[j] = jk == KVR_BK_LO || jk == KVR_BK_RA ? std::max(rc, 0.0) : 0.0;
        sol->sux[j] = prslv_hasupper(jk) ? std::max(-rc, 0.0) : 0.0;
      }
      // The removed row keeps no cost: its dual sheds what the cost added.
      sol->y[i] += d + rowcost;
      if (droplower) sol->slc[i] = 0;
      if (dropupper) sol->suc[i] = 0;
    }
  }
  return 0;
}

int32_t prlog_fixconatvalue(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *, int32_t i, double value) {
  // Both old sides and the old key go into the record, since the value need not equal either of
  // them. The row is not queued here, unlike in prlog_fixconatbound.
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 28, 2, 2, 0, 0, &ints, &dbls);
  if (r) return r;
  ints[0] = i;
  ints[1] = ctx->bkc[i];
  dbls[0] = ctx->blc[i];
  dbls[1] = ctx->buc[i];
  prlog_setconbound(param, ctx, stats, i, KVR_BK_FX, ctx->cc[i], value, value);
  prslv_commit(ctx, param, stats, &ints, &dbls);
  if (updating(param, sol)) {
    if (sol->skc[i] != KVR_SK_BAS) sol->skc[i] = KVR_SK_FIX;
    if (param->updateprimal) sol->xc[i] = value;
    if (param->updatedual) {
      // On an equality the multiplier may have either sign, so it is split into the two sides: y =
      // -3 with a row cost of 1 gives t = -2, hence slc = 0 and suc = 2.
      const double t = sol->y[i] + ctx->cc[i];
      sol->slc[i] = std::max(t, 0.0);
      sol->suc[i] = std::max(-t, 0.0);
    }
  }
  return 0;
}

int32_t prlog_shiftconbound(const char *file, int32_t line, const prslv_param *param,
                            prslv_ctx *ctx, prslv_stats *stats, prslv_work *, int32_t i,
                            double delta) {
  sysenv_printf(ctx->sys, "%s(%d) i: %d delta: %e", file, line, i, delta);
  // A zero shift is not accepted: the direction of the shift decides below which side moves, and
  // each call is counted in numpert with its size added to totpert.
  sysenv_assert(ctx->sys, kSrc, __LINE__, delta != 0);
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 78, 1, 3, 0, 0, &ints, &dbls);
  if (r) return r;
  stats->numpert += 1;
  stats->totpert += std::fabs(delta);
  const int32_t bk = ctx->bkc[i];
  ints[0] = i;
  dbls[0] = ctx->blc[i];
  dbls[1] = ctx->buc[i];
  dbls[2] = delta;
  prlog_logcon(param, ctx, 0, 1, PRLOG_CURRENT, i, ctx->blc[i], ctx->buc[i], bk);
  double bl = ctx->blc[i], bu = ctx->buc[i];
  // An equality moves as a whole. Otherwise the shift can only widen the row: on sides 1 and 4, a
  // delta of 0.5 raises the upper side to 4.5 and a delta of -0.5 lowers the lower side to 0.5.
  // The side that moves must exist, which the asserts check.
  if (bk == KVR_BK_FX) {
    bl += delta, bu += delta;
  } else if (delta >= 0) {
    sysenv_assert(ctx->sys, kSrc, __LINE__, bk == KVR_BK_UP || bk == KVR_BK_RA);
    bu += delta;
  } else {
    sysenv_assert(ctx->sys, kSrc, __LINE__, bk == KVR_BK_LO || bk == KVR_BK_RA);
    bl += delta;
  }
  prlog_setconbound(param, ctx, stats, i, bk, ctx->cc[i], bl, bu);
  prlog_logcon(param, ctx, 0, 1, PRLOG_UPDATED, i, bl, bu, bk);
  prslv_commit(ctx, param, stats, &ints, &dbls);
  return 0;
}

int32_t prlog_fixconatbound(const char *file, int32_t line, const prslv_param *param,
                            prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats, prslv_work *work,
                            int32_t i, int32_t atlower) {
  // Turns an inequality into an equality at one of its sides. An equality is not accepted, and the
  // chosen side has to exist. A row from 2 to 7 taken at its lower side stores 7 in the record and
  // becomes 2 = 2.
  sysenv *sys = ctx->sys;
  sysenv_assert(sys, kSrc, __LINE__, i >= 0 && i < ctx->numcon);
  const int32_t bk = ctx->bkc[i];
  sysenv_assert(sys, kSrc, __LINE__, bk != KVR_BK_FX);
  if (atlower && !prslv_haslower(bk)) sysenv_fatal(sys, file, line, "i: %d", i);
  if (!atlower) sysenv_assert(sys, kSrc, __LINE__, prslv_hasupper(bk));
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, atlower ? 9 : 10, 2, 1, 0, 0, &ints, &dbls);
  if (r) return r;
  // The record keeps the side that is given up; the kept one is both now.
  ints[0] = i;
  ints[1] = bk;
  // The stored number may belong to a side the row never had, which is why the old key is kept
  // beside it.
  dbls[0] = atlower ? ctx->buc[i] : ctx->blc[i];
  const double b = atlower ? ctx->blc[i] : ctx->buc[i];
  prlog_setconbound(param, ctx, stats, i, KVR_BK_FX, ctx->cc[i], b, b);
  prslv_queuecon(work->queue, i);
  prslv_commit(ctx, param, stats, &ints, &dbls);
  if (updating(param, sol)) {
    sol->skc[i] = KVR_SK_FIX;
    if (param->updateprimal) sol->xc[i] = b;
    if (param->updatedual) {
      const double t = sol->y[i] + ctx->cc[i];
      sol->slc[i] = std::max(t, 0.0);
      sol->suc[i] = std::max(-t, 0.0);
    }
  }
  return 0;
}

int32_t prlog_fixconallowed(const prslv_param *param, prslv_ctx *ctx, const prslv_sol *sol,
                            const prslv_work *, int32_t i, int32_t atlower) {
  // Without keepprimal any side may be taken. With it, the kept activity must already lie at the
  // side, within tolx, so that turning the row into an equality does not make the kept point
  // infeasible. The kept solution must exist in that case, as it is read without a test.
  if (!param->keepprimal) return 1;
  const int32_t bk = ctx->bkc[i];
  if (atlower) {
    sysenv_assert(ctx->sys, kSrc, __LINE__, prslv_haslower(bk));
    return sol->xc[i] <= ctx->blc[i] + param->tolx;
  }
  sysenv_assert(ctx->sys, kSrc, __LINE__, prslv_hasupper(bk));
  return sol->xc[i] >= ctx->buc[i] - param->tolx;
}

void prlog_fixvarinrows(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                        prslv_work *work, int32_t j, int32_t len, double x, const int32_t *rows,
                        const double *vals) {
  sysenv *sys = ctx->sys;
  // Pushes no record of its own; a caller that wants the change undone must have stored the column
  // already, as prlog_forcingcon does. Rows that are free are skipped, so their sides, counts and
  // cost stay out of it.
  const bool act = work->ncilax && work->nciuax && work->lax && work->uax;
  const int32_t bk = ctx->bkx[j];
  for (int32_t k = 0; k < len; ++k) {
    const int32_t r = rows[k];
    const int32_t rk = ctx->bkc[r];
    if (rk == KVR_BK_FR) continue;
    const double a = vals[k];
    sysenv_assert(sys, kSrc, __LINE__, work->connz[r] > 0);
    work->connz[r] -= 1;
    prlog_logcon(param, ctx, 3, 1, PRLOG_CURRENT, r, ctx->blc[r], ctx->buc[r], rk);
    prslv_queuecon(work->queue, r);
    // x_j leaves the activity bounds as its current bounds put it there.
    if (act && a != 0) checkpro_removeactivity(ctx, work, r, j, bk, ctx->blx[j], ctx->bux[j], a);
    // The known term moves to the sides and its cost to the constant. For 4 <= 2x + y <= 10 with x
    // = 1.5, the sides become 1 and 7, and a row cost of 2 adds 6 to cfix.
    const double h = a * x;
    ctx->cfix += ctx->cc[r] * h;
    if (prslv_haslower(rk)) ctx->blc[r] -= h;
    if (prslv_hasupper(rk)) ctx->buc[r] -= h;
    prlog_logcon(param, ctx, 3, 1, PRLOG_MODIFIED, r, ctx->blc[r], ctx->buc[r], rk);
  }
  // Last, because the loop still needs the variable's old key and bounds to take it out of the
  // activities.
  prlog_setvarfixed(param, ctx, stats, work->varnz, j, ctx->cx[j], x);
}

// ---------------------------------------------------------------- implied bounds and infeasible rows

void prlog_rowimpliedbounds(const prslv_param *param, prslv_ctx *ctx, const int32_t *ncilax,
                            const int32_t *nciuax, const double *lax, const double *uax,
                            double a, int32_t i, int32_t j, int32_t *key, double *lower,
                            double *upper) {
  *key = KVR_BK_FR;
  *lower = -PRSLV_INF;
  *upper = PRSLV_INF;
  // Solves the row for x_j with all other variables at their most favourable bounds. The sums in
  // lax and uax contain only finite terms and include x_j's own when it is finite. The result is
  // therefore usable in two cases: no infinite term at all, or exactly one that belongs to x_j
  // itself.
  const int32_t kc = ctx->bkc[i], kx = ctx->bkx[j];
  if (a == 0 || kc == KVR_BK_FR) return;
  const bool xl = prslv_haslower(kx), xu = prslv_hasupper(kx);
  bool hl = false, hu = false;
  // Example: 2x + y >= 8 with 0 <= x <= 5 and 0 <= y <= 2. uax is 12, so x >= (8 - 12) / 2 + 5 =
  // 3; adding the bound of x back cancels its own share. Without an upper bound on x, uax is 2
  // with one infinite term, and (8 - 2) / 2 gives 3 directly.
  if (a > 0) {
    if (prslv_haslower(kc)) {
      if (!xu && nciuax[i] == 1) *lower = (ctx->blc[i] - uax[i]) / a, hl = true;
      else if (xu && nciuax[i] == 0) *lower = (ctx->blc[i] - uax[i]) / a + ctx->bux[j], hl = true;
    }
    if (prslv_hasupper(kc)) {
      if (!xl && ncilax[i] == 1) *upper = (ctx->buc[i] - lax[i]) / a, hu = true;
      else if (xl && ncilax[i] == 0) *upper = (ctx->buc[i] - lax[i]) / a + ctx->blx[j], hu = true;
    }
  } else {
    // Dividing by a negative entry turns the inequality round, so the row's lower side now limits
    // x_j from above. For -2x + y >= -6 with x >= 0 and 0 <= y <= 2, uax is 2 and x <= (-6 - 2) /
    // -2 + 0 = 4.
    if (prslv_haslower(kc)) {
      if (!xl && nciuax[i] == 1) *upper = (ctx->blc[i] - uax[i]) / a, hu = true;
      else if (xl && nciuax[i] == 0) *upper = (ctx->blc[i] - uax[i]) / a + ctx->blx[j], hu = true;
    }
    if (prslv_hasupper(kc)) {
      if (!xu && ncilax[i] == 1) *lower = (ctx->buc[i] - lax[i]) / a, hl = true;
      else if (xu && ncilax[i] == 0) *lower = (ctx->buc[i] - lax[i]) / a + ctx->bux[j], hl = true;
    }
  }
  // The fixed key is also given when the two implied bounds cross, because the difference is then
  // negative. The numbers are returned as computed, so a caller that receives this key may still
  // hold two different values and has to reconcile them.
  if (hl && hu)
    *key = *upper - *lower <= param->tolx ? KVR_BK_FX : KVR_BK_RA;
  else if (hl)
    *key = KVR_BK_LO;
  else if (hu)
    *key = KVR_BK_UP;
}

void prlog_impliedbounds(const prslv_param *param, prslv_ctx *ctx, const prslv_work *work,
                         int32_t i, int32_t j, double a, int32_t *key, double *lower,
                         double *upper) {
  prlog_rowimpliedbounds(param, ctx, work->ncilax, work->nciuax, work->lax, work->uax, a, i, j,
                         key, lower, upper);
}

void prlog_bestimpliedbounds(const prslv_param *param, prslv_ctx *ctx, const int32_t *rowlinear,
                             const int32_t *ncilax, const int32_t *nciuax, const double *lax,
                             const double *uax, int32_t j, int32_t count, const int32_t *rows,
                             const double *vals, int32_t *lowrow, double *lower, int32_t *uprow,
                             double *upper) {
  // The row index m stands for no row found. The value next to it is then 0 and means nothing, so
  // callers have to test the index first.
  const int32_t m = ctx->numcon;
  *lowrow = *uprow = m;
  *lower = *upper = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t r = rows[k];
    // A row with two or more infinite terms in both sums cannot bound a single variable. One with
    // ncilax = 2 but nciuax = 0 stays in, since its other sum can still give a bound.
    if (ctx->bkc[r] == KVR_BK_FR || !rowlinear[r] || (ncilax[r] > 1 && nciuax[r] > 1)) continue;
    int32_t key;
    double lo, up;
    prlog_rowimpliedbounds(param, ctx, ncilax, nciuax, lax, uax, vals[k], r, j, &key, &lo, &up);
    // Ties keep the earlier row.
    if (prslv_haslower(key) && (*lowrow == m || lo > *lower)) *lowrow = r, *lower = lo;
    if (prslv_hasupper(key) && (*uprow == m || up < *upper)) *uprow = r, *upper = up;
  }
}

int32_t prlog_impliedfree(const prslv_param *param, prslv_ctx *ctx, const int32_t *ncilax,
                          const int32_t *nciuax, const double *lax, const double *uax, double a,
                          int32_t i, int32_t j) {
  // Tells whether row i alone already enforces the bounds of x_j, so that they could be dropped
  // without changing the feasible set beyond tolx. A free variable passes trivially.
  int32_t key;
  double lo, up;
  prlog_rowimpliedbounds(param, ctx, ncilax, nciuax, lax, uax, a, i, j, &key, &lo, &up);
  const int32_t bk = ctx->bkx[j];
  const double tolx = param->tolx;
  if (prslv_haslower(bk)) {
    // The implied lower bound may fall short of the own one by tolx: with an own bound of 0 and
    // tolx 1e-6, an implied -1e-7 is enough. Variables with two bounds go on to the upper test and
    // need both.
    if (!(prslv_haslower(key) && ctx->blx[j] - tolx <= lo)) return 0;
    if (bk == KVR_BK_LO) return 1;
  }
  if (prslv_hasupper(bk)) return prslv_hasupper(key) && up <= ctx->bux[j] + tolx;
  return 1;
}

int32_t prlog_emptycon(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                       prslv_stats *stats, prslv_work *work, const double *lax, const double *uax,
                       int32_t i) {
  sysenv *sys = ctx->sys;
  const int32_t m = ctx->numcon, n = ctx->numvar;
  sysenv_assert(sys, kSrc, __LINE__, i >= 0 && i < m);
  const int32_t bk = ctx->bkc[i];
  const double tolx = param->tolx, blc = ctx->blc[i], buc = ctx->buc[i];
  // The activity of an empty row is 0, so the row is consistent when 0 lies between its sides
  // within tolx. Only one side is reported as violated, with the lower one taking precedence.
  const bool lowviolated = prslv_haslower(bk) && blc > tolx;
  const bool upviolated = !lowviolated && prslv_hasupper(bk) && buc < -tolx;
  if (!lowviolated && !upviolated) {
    prlog_logcon(param, ctx, 3, 1, PRLOG_EMPTY, i, blc, buc, bk);
    int32_t refused = 0;
    // Requires connz of the row to be 0, because prlog_removecon compares it with the empty list
    // given here. With no variables to take over a dual, a refusal cannot occur.
    const int32_t r = prlog_removecon(param, ctx, sol, stats, work, i, 0, nullptr, nullptr, 1, 1,
                                      &refused);
    sysenv_assert(sys, kSrc, __LINE__, refused == 0);
    return r;
  }
  // An empty row's activity is 0 whatever its activity arrays say.
  const double laxi = lax ? lax[i] : 0.0, uaxi = uax ? uax[i] : 0.0;
  prlog_logcon(param, ctx, 1, 1, PRLOG_EMPTY, i, blc, buc, bk);
  if (lowviolated)
    prlog_logcon(param, ctx, 1, 1, PRLOG_INFEASIBLE, i, blc, uaxi, KVR_BK_FX);
  else
    prlog_logcon(param, ctx, 1, 1, PRLOG_INFEASIBLE, i, laxi, buc, KVR_BK_FX);
  // y_i alone proves it: its dual objective blc y_i (or -buc |y_i|) exceeds 1.
  const double b = lowviolated ? 1 / (blc - tolx) : -1 / (-tolx - buc);
  // Example for the multiplier above: with tolx 0.1 and blc 0.5, b is 1 / 0.4 = 2.5 and the dual
  // objective 0.5 * 2.5 = 1.25. For buc = -0.5 it is -2.5. The strict comparisons that led here
  // keep the divisor positive. The status is stored before the reset, so it stands even if the
  // reset runs out of space.
  stats->prosta = PRSLV_PRO_PRIMINFEAS;
  const int32_t r = prlog_resetsol(ctx, sol);
  if (r) return r;
  const int32_t rowkey = bk == KVR_BK_FX ? KVR_SK_FIX : b > 0 ? KVR_SK_LOW : KVR_SK_UPR;
  if (sol->hassol) {
    prlog_printf(param, ctx, 1, "Problem is primal infeasible. con: %d\n", i);
    sol->prosta = KVR_PRO_STA_PRIM_INFEAS;
    sol->solsta = KVR_SOL_STA_PRIM_INFEAS_CER;
    for (int32_t k = 0; k < m; ++k)
      sol->skc[k] = ctx->bkc[k] == KVR_BK_FX ? KVR_SK_FIX : KVR_SK_SUPBAS;
    for (int32_t k = 0; k < n; ++k)
      sol->skx[k] = ctx->bkx[k] == KVR_BK_FX ? KVR_SK_FIX : KVR_SK_SUPBAS;
    sol->y[i] = b;
    (b > 0 ? sol->slc : sol->suc)[i] = std::fabs(b);
    sol->skc[i] = rowkey;
  }
  // In the basic certificate the rows are basic, except the one that carries the multiplier, and
  // the variables take the status of their bounds. prlog_resetsol has already cleared the numbers.
  if (sol->hasbas) {
    sol->bprosta = KVR_PRO_STA_PRIM_INFEAS;
    sol->bsolsta = KVR_SOL_STA_PRIM_INFEAS_CER;
    for (int32_t k = 0; k < m; ++k) sol->bskc[k] = KVR_SK_BAS;
    for (int32_t k = 0; k < n; ++k) sol->bskx[k] = certstatus(ctx->bkx[k]);
    sol->by[i] = b;
    (b > 0 ? sol->bslc : sol->bsuc)[i] = std::fabs(b);
    sol->bskc[i] = rowkey;
  }
  return 0;
}

void prlog_reportinfeascon(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                           double laxi, double uaxi, int32_t i, int32_t lower, int32_t count,
                           const int32_t *cols, const double *vals) {
  stats->prosta = PRSLV_PRO_PRIMINFEAS;
  prlog_printf(param, ctx, 0, "Infeasible in constraint '%s' (%d)\n", "", i + param->indexbase);
  prlog_logcon(param, ctx, 0, 1, PRLOG_CURRENT, i, ctx->blc[i], ctx->buc[i], ctx->bkc[i]);
  // The activity is shown as a one-sided range that misses the row: when the lower side is
  // violated, the largest activity is printed as an upper bound, and it lies below blc.
  prlog_logcon(param, ctx, 0, 1, PRLOG_INFEASIBLE, i, laxi, uaxi, lower ? KVR_BK_UP : KVR_BK_LO);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = cols[k];
    if (ctx->bkx[j] == KVR_BK_FX) continue;
    if (param->loglevel > 5)
      prlog_printf(param, ctx, 0, "a[%d,%d]=%e\n", i + param->indexbase, j + param->indexbase,
                   vals[k]);
    prlog_logvar(param, ctx, 5, 1, PRLOG_CURRENT, j, ctx->blx[j], ctx->bux[j], ctx->bkx[j]);
  }
}

int32_t prlog_rowinfeasible(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int32_t lower, int32_t count,
                            const int32_t *cols, const double *vals, int32_t i) {
  sysenv *sys = ctx->sys;
  const int32_t m = ctx->numcon, n = ctx->numvar;
  prlog_printf(param, ctx, 1, "Problem is primal infeasible : %d\n", i);
  sysenv_assert(sys, kSrc, __LINE__, i >= 0 && i < m);
  stats->prosta = PRSLV_PRO_PRIMINFEAS;
  // The activities serve the log line only, so a missing work structure gives zeros there and does
  // not affect the certificate.
  const bool act = work && work->lax && work->uax;
  prlog_reportinfeascon(param, ctx, stats, act ? work->lax[i] : 0.0, act ? work->uax[i] : 0.0, i,
                        lower, count, cols, vals);
  const int32_t r = prlog_resetsol(ctx, sol);
  if (r) return r;
  const int32_t bk = ctx->bkc[i];
  // The violated side has to exist, since the multiplier of 1 is placed on it further down.
  if (lower ? !prslv_haslower(bk) : !prslv_hasupper(bk)) sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
  const double y = lower ? 1.0 : -1.0;
  const int32_t rowkey = bk == KVR_BK_FX ? KVR_SK_FIX : lower ? KVR_SK_LOW : KVR_SK_UPR;
  if (sol->hassol) {
    sol->prosta = KVR_PRO_STA_PRIM_INFEAS;
    sol->solsta = KVR_SOL_STA_PRIM_INFEAS_CER;
    for (int32_t k = 0; k < m; ++k) {
      sysenv_assert(sys, kSrc, __LINE__, ctx->bkc[k] >= 0 && ctx->bkc[k] <= 4);
      sol->skc[k] = certstatus(ctx->bkc[k]);
      sol->y[k] = sol->slc[k] = sol->suc[k] = sol->xc[k] = 0;
    }
    for (int32_t j = 0; j < n; ++j) {
      sysenv_assert(sys, kSrc, __LINE__, ctx->bkx[j] >= 0 && ctx->bkx[j] <= 4);
      sol->skx[j] = certstatus(ctx->bkx[j]);
      sol->slx[j] = sol->sux[j] = 0;
      if (sol->snx) sol->snx[j] = 0;
    }
    sol->skc[i] = rowkey;
    (lower ? sol->slc : sol->suc)[i] = 1;
    sol->y[i] = y;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t j = cols[k];
      if (sol->skx[j] == KVR_SK_FIX) continue;
      // Each variable's bound multiplier cancels its term in the row. For 2x - 3z >= 10 with x <=
      // 1 and z >= 0, y is 1, so x gets sux = 2 and z gets slx = 3, and the dual objective 10 - 2
      // * 1 + 3 * 0 = 8 is positive. The bound used is the one that formed the row's extreme
      // activity; if it were absent, that activity would be infinite and the row not violated.
      const double s = -vals[k] * y;
      if (s > 0) {
        sysenv_assert(sys, kSrc, __LINE__, prslv_haslower(ctx->bkx[j]));
        sol->skx[j] = KVR_SK_LOW;
        sol->slx[j] = s;
      } else if (prslv_hasupper(ctx->bkx[j])) {
        sol->skx[j] = KVR_SK_UPR;
        sol->sux[j] = std::max(-s, 0.0);
      } else {
        printvar(ctx, j);
        sysenv_fatal(sys, kSrc, __LINE__, "j=%d lower=%d vali[k]=%e", j, lower, vals[k]);
      }
    }
  }
  if (sol->hasbas) {
    // The basic certificate repeats the same multipliers with all rows basic. Row i stays basic
    // although it carries a multiplier.
    sol->bprosta = KVR_PRO_STA_PRIM_INFEAS;
    sol->bsolsta = KVR_SOL_STA_PRIM_INFEAS_CER;
    for (int32_t k = 0; k < m; ++k) {
      sol->bskc[k] = KVR_SK_BAS;
      sol->bxc[k] = sol->bslc[k] = sol->bsuc[k] = sol->by[k] = 0;
    }
    for (int32_t j = 0; j < n; ++j) {
      sol->bskx[j] = certstatus(ctx->bkx[j]);
      sol->bxx[j] = sol->bslx[j] = sol->bsux[j] = 0;
    }
    (lower ? sol->bslc : sol->bsuc)[i] = 1;
    sol->by[i] = y;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t j = cols[k];
      if (sol->bskx[j] == KVR_SK_FIX) continue;
      const double s = -vals[k] * y;
      if (s >= 0) {
        if (!prslv_haslower(ctx->bkx[j]))
          sysenv_fatal(sys, kSrc, __LINE__, "j: %d i: %d by: %e vali: %e", j, i, y, vals[k]);
        sol->bskx[j] = KVR_SK_LOW;
        sol->bslx[j] = s;
      } else {
        sysenv_assert(sys, kSrc, __LINE__, prslv_hasupper(ctx->bkx[j]));
        sol->bskx[j] = KVR_SK_UPR;
        sol->bsux[j] = -s;
      }
    }
  }
  return 0;
}

int32_t prlog_varboundsinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *,
                              prslv_stats *stats, int32_t j, int32_t key, double lo, double up) {
  // Records and logs the conflict but writes no certificate, so the kept solution is unchanged
  // when this returns.
  stats->prosta = PRSLV_PRO_PRIMINFEAS;
  prlog_logvar(param, ctx, 0, 1, PRLOG_CURRENT, j, ctx->blx[j], ctx->bux[j], ctx->bkx[j]);
  prlog_logvar(param, ctx, 0, 1, PRLOG_INFEASIBLE, j, lo, up, key);
  return 0;
}

namespace {

// Status of a row or variable in a certificate from its key and bound duals.
int32_t dualkeystatus(int32_t bk, double sl, double su) {
  // A status at a bound needs both the bound and a positive multiplier on it, so a multiplier on
  // an absent side is ignored. If a ranged item has both multipliers positive, the lower bound
  // wins.
  if (bk == KVR_BK_FX) return KVR_SK_FIX;
  if ((bk == KVR_BK_LO || bk == KVR_BK_RA) && sl > 0) return KVR_SK_LOW;
  if ((bk == KVR_BK_UP || bk == KVR_BK_RA) && su > 0) return KVR_SK_UPR;
  return KVR_SK_SUPBAS;
}

// Status of a row or variable in a direction from its key and its move v.
int32_t raystatus(int32_t bk, double v, double tolx) {
  switch (bk) {
    case KVR_BK_FX: return KVR_SK_FIX;
    case KVR_BK_LO: return v <= tolx ? KVR_SK_LOW : KVR_SK_SUPBAS;
    case KVR_BK_RA: return v <= tolx ? KVR_SK_LOW : KVR_SK_UPR;
    case KVR_BK_UP: return v >= tolx ? KVR_SK_UPR : KVR_SK_SUPBAS;
    default: return KVR_SK_SUPBAS;
  }
}

// Status of a row that leaves the basis for a variable that enters it.
int32_t leavingstatus(int32_t bk) {
  switch (bk) {
    case KVR_BK_LO:
    case KVR_BK_RA: return KVR_SK_LOW;
    case KVR_BK_FX: return KVR_SK_FIX;
    default: return KVR_SK_UPR;
  }
}

// One row of an improving direction: row i with entry a moves by a e, and
// the move is absorbed at pos (the row itself below m, m + q for a column
// singleton q of the row) whose coefficient in the row is val. A row i of -1
// is skipped.
struct RayRow {
  int32_t i;
  double a;
  int32_t pos;
  double val;
};

// Checks the absorbing positions of the direction x_j = e (rows given by
// entry(k), k < count) and writes the direction into the kept solution.
template <typename Entry>
int32_t writeray(prslv_ctx *ctx, prslv_sol *sol, const int32_t *varnz, int32_t j, double e,
                 int32_t count, Entry entry) {
  sysenv *sys = ctx->sys;
  const int32_t m = ctx->numcon, n = ctx->numvar;
  // All rows are checked before prlog_resetsol wipes the kept solution. The entry callback is
  // called again for every later pass and has to return the same row each time.
  for (int32_t k = 0; k < count; ++k) {
    const RayRow row = entry(k);
    if (row.i < 0) continue;
    if (row.a == 0 || row.pos < 0 || row.pos >= m + n || row.pos == m + j)
      sysenv_fatal(sys, kSrc, __LINE__, "i: %d j: %d pos: %d aij: %e", row.i, j, row.pos, row.a);
    if (row.val == 0)
      sysenv_fatal(sys, kSrc, __LINE__, "%s p: %d aip: %e i: %d\n",
                   row.a * e > 0 ? "gly" : "guy", row.pos, row.val, row.i);
    // A singleton may absorb the move only if row i is the one row it appears in; otherwise its
    // own move would disturb a further row that nothing compensates.
    if (row.pos >= m && varnz[row.pos - m] != 1) {
      const int32_t q = row.pos - m;
      sysenv_fatal(sys, kSrc, __LINE__, "i: %d j: %d varnz[%d]: %d aip: %e aij: %e\n", row.i, j,
                   q, varnz[q], row.val, row.a);
    }
  }
  const int32_t r = prlog_resetsol(ctx, sol);
  if (r) return r;
  if (sol->hassol) {
    sol->prosta = KVR_PRO_STA_DUAL_INFEAS;
    sol->solsta = KVR_SOL_STA_DUAL_INFEAS_CER;
    for (int32_t k = 0; k < m; ++k) sol->skc[k] = certstatus(ctx->bkc[k]);
    for (int32_t k = 0; k < n; ++k) sol->skx[k] = certstatus(ctx->bkx[k]);
    sol->xx[j] = e;
    sol->skx[j] = KVR_SK_SUPBAS;
    for (int32_t k = 0; k < count; ++k) {
      const RayRow row = entry(k);
      if (row.i < 0) continue;
      if (row.pos < m) {
        sol->xc[row.pos] = row.a * e;
        sol->skc[row.pos] = KVR_SK_SUPBAS;
      } else {
        // The singleton moves so that the row stays still. With an entry of 2, e = 1 and a
        // singleton coefficient of 4, it moves by -0.5, and 2 * 1 + 4 * -0.5 = 0. When the row
        // itself absorbs the move, its activity simply changes by a e.
        sol->xx[row.pos - m] = -row.a * e / row.val;
        sol->skx[row.pos - m] = KVR_SK_SUPBAS;
      }
    }
  }
  if (sol->hasbas) {
    sol->bprosta = KVR_PRO_STA_DUAL_INFEAS;
    sol->bsolsta = KVR_SOL_STA_DUAL_INFEAS_CER;
    for (int32_t k = 0; k < m; ++k) sol->bskc[k] = KVR_SK_BAS;
    for (int32_t k = 0; k < n; ++k) sol->bskx[k] = certstatus(ctx->bkx[k]);
    sol->bxx[j] = e;
    sol->bskx[j] = KVR_SK_SUPBAS;
    for (int32_t k = 0; k < count; ++k) {
      const RayRow row = entry(k);
      if (row.i < 0) continue;
      if (row.pos < m) {
        sol->bxc[row.pos] = row.a * e;
      } else {
        // The singleton takes the row's place in the basis.
        sol->bxx[row.pos - m] = -row.a * e / row.val;
        sol->bskx[row.pos - m] = KVR_SK_BAS;
        // One item enters and one leaves, so the number of basic items stays at the number of
        // rows.
        sol->bskc[row.i] = leavingstatus(ctx->bkc[row.i]);
      }
    }
  }
  return 0;
}

// The ACC's type must be one of the cones (4..13).
void checkacctype(prslv_ctx *ctx, const afcoco *acc, int64_t k) {
  const uint32_t t = acc->type[k];
  if (t < AFCOCO_TYPE_INFNORM || t >= AFCOCO_NUMTYPES) {
    sysenv_printf(ctx->sys, "acc type: %d\n", static_cast<int>(t));
    sysenv_assert(ctx->sys, kSrc, __LINE__, 0);
  }
}

// A dual vector v of ACC k's entries proves primal infeasibility or primal
// ill-posedness: it is the ACC's dual and, negated, its members' bound duals.
int32_t accprimalcert(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                      prslv_stats *stats, int64_t k, const double *v, bool illposed) {
  sysenv *sys = ctx->sys;
  stats->prosta = illposed ? PRSLV_PRO_ILLPOSED : PRSLV_PRO_PRIMINFEAS;
  prlog_printf(param, ctx, 1,
               illposed ? "The primal problem is illposed.\n" : "Problem is primal infeasible.\n");
  const int32_t r = prlog_resetsol(ctx, sol);
  if (r) return r;
  // ACC certificates exist for the kept solution only; a basis must not be requested together with
  // ACCs. When no solution is kept either, the status in stats is the entire result.
  sysenv_assert(sys, kSrc, __LINE__, !sol->hasbas);
  if (!sol->hassol) return 0;
  sol->prosta = illposed ? KVR_PRO_STA_ILL_POSED : KVR_PRO_STA_PRIM_INFEAS;
  sol->solsta = illposed ? KVR_SOL_STA_PRIM_ILLPOSED_CER : KVR_SOL_STA_PRIM_INFEAS_CER;
  afcoco *acc = ctx->afcoco;
  sysenv_assert(sys, kSrc, __LINE__, acc && sol->statusacc && sol->doty && k >= 0 && k < acc->num);
  checkacctype(ctx, acc, k);
  sol->statusacc[sol->statusacc_p[k]] = 8;
  const int64_t dim = acc->n[k];
  const int64_t *member = afcoco_getidx(acc, k);
  std::copy_n(v, dim, sol->doty + sol->doty_p[k]);
  for (int64_t t = 0; t < dim; ++t) {
    // The bound multipliers cancel the ACC's dual in each member's column, so that v + slx - sux
    // is 0. An entry of -2 gives slx = 2, and an entry of 3 gives sux = 3.
    sol->slx[member[t]] = std::max(-v[t], 0.0);
    sol->sux[member[t]] = std::max(v[t], 0.0);
  }
  // Derived from the multipliers, so it has to follow the loop that writes them. Row multipliers
  // are still 0 from the reset, which leaves rows other than equalities superbasic.
  for (int32_t i = 0; i < ctx->numcon; ++i)
    sol->skc[i] = dualkeystatus(ctx->bkc[i], sol->slc[i], sol->suc[i]);
  for (int32_t j = 0; j < ctx->numvar; ++j)
    sol->skx[j] = dualkeystatus(ctx->bkx[j], sol->slx[j], sol->sux[j]);
  return 0;
}

// A direction v of ACC k's members proves dual infeasibility or dual
// ill-posedness: the members move by v, the rows by their columns.
int32_t accdualcert(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
                    int64_t k, const double *v, bool illposed) {
  sysenv *sys = ctx->sys;
  stats->prosta = illposed ? PRSLV_PRO_ILLPOSED : PRSLV_PRO_DUALINFEAS;
  if (illposed) prlog_printf(param, ctx, 1, "Problem is dual ill posed.\n");
  const int32_t r = prlog_resetsol(ctx, sol);
  if (r) return r;
  sysenv_assert(sys, kSrc, __LINE__, !sol->hasbas);
  if (!sol->hassol) return 0;
  sol->prosta = illposed ? KVR_PRO_STA_ILL_POSED : KVR_PRO_STA_DUAL_INFEAS;
  sol->solsta = illposed ? KVR_SOL_STA_DUAL_ILLPOSED_CER : KVR_SOL_STA_DUAL_INFEAS_CER;
  afcoco *acc = ctx->afcoco;
  sysenv_assert(sys, kSrc, __LINE__, acc && sol->statusacc && k >= 0 && k < acc->num);
  checkacctype(ctx, acc, k);
  sol->statusacc[sol->statusacc_p[k]] = 7;
  for (int32_t j = 0; j < ctx->numvar; ++j) sol->skx[j] = certstatus(ctx->bkx[j]);
  const spmat *acol = ctx->acol;
  const int64_t *member = afcoco_getidx(acc, k);
  for (int64_t t = 0; t < acc->n[k]; ++t) {
    // xc was cleared by the reset and collects the sum over all members, so a row that contains
    // several of them receives every share. A member moving by 2 with an entry of 3 adds 6.
    const int64_t p = member[t];
    sol->xx[p] = v[t];
    // Removed rows carry no activity: their undo adds the column back.
    for (int64_t q = acol->ptrb[p]; q < acol->ptre[p]; ++q)
      if (ctx->bkc[acol->sub[q]] != KVR_BK_FR) sol->xc[acol->sub[q]] += v[t] * acol->val[q];
    sol->skx[p] = raystatus(ctx->bkx[p], v[t], param->tolx);
  }
  // Needs the finished row activities, so it cannot be merged into the loop over the members.
  for (int32_t i = 0; i < ctx->numcon; ++i)
    sol->skc[i] = raystatus(ctx->bkc[i], sol->xc[i], param->tolx);
  return 0;
}

}  // namespace

int32_t prlog_rangedvarinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, int32_t j) {
  // Returns 0 both for consistent bounds and for a reported conflict; callers tell them apart by
  // stats->prosta. Bounds that cross by no more than tolx are left alone here, and
  // prlog_doubletoneq then fixes such a variable at the midpoint.
  const double blx = ctx->blx[j], bux = ctx->bux[j];
  if (ctx->bkx[j] != KVR_BK_RA || !(blx > bux + param->tolx)) return 0;
  prlog_logvar(param, ctx, 0, 1, PRLOG_INFEASIBLE, j, blx, bux, KVR_BK_RA);
  stats->prosta = PRSLV_PRO_PRIMINFEAS;
  const int32_t r = prlog_resetsol(ctx, sol);
  if (r) return r;
  // The two bound duals of x_j alone: blx - bux > 0 is the dual objective.
  if (sol->hassol) {
    sol->prosta = KVR_PRO_STA_PRIM_INFEAS;
    sol->solsta = KVR_SOL_STA_PRIM_INFEAS_CER;
    for (int32_t i = 0; i < ctx->numcon; ++i) sol->skc[i] = certstatus(ctx->bkc[i]);
    for (int32_t k = 0; k < ctx->numvar; ++k) sol->skx[k] = certstatus(ctx->bkx[k]);
    sol->skx[j] = KVR_SK_LOW;
    sol->slx[j] = sol->sux[j] = 1;
  }
  if (sol->hasbas) {
    sol->bprosta = KVR_PRO_STA_PRIM_INFEAS;
    sol->bsolsta = KVR_SOL_STA_PRIM_INFEAS_CER;
    for (int32_t i = 0; i < ctx->numcon; ++i) sol->bskc[i] = KVR_SK_BAS;
    for (int32_t k = 0; k < ctx->numvar; ++k) sol->bskx[k] = certstatus(ctx->bkx[k]);
    sol->bskx[j] = KVR_SK_LOW;
    sol->bslx[j] = sol->bsux[j] = 1;
  }
  return 0;
}

int32_t prlog_vardualinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, double e, const prslv_work *work, int32_t j,
                            int32_t count, const int32_t *rows, const double *vals,
                            const int32_t *gly, const int32_t *guy, const double *glyval,
                            const double *guyval) {
  stats->prosta = PRSLV_PRO_DUALINFEAS;
  prlog_printf(param, ctx, 1, "Variable %d makes the problem dual infeasible\n",
               j + param->indexbase);
  prlog_logvar(param, ctx, 1, 1, PRLOG_CURRENT, j, ctx->blx[j], ctx->bux[j], ctx->bkx[j]);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = rows[k];
    if (ctx->bkc[i] != KVR_BK_FR)
      prlog_logcon(param, ctx, 1, 1, PRLOG_CURRENT, i, ctx->blc[i], ctx->buc[i], ctx->bkc[i]);
  }
  // Free rows take no part in the direction.
  auto entry = [&](int32_t k) {
    const int32_t i = rows[k];
    if (ctx->bkc[i] == KVR_BK_FR) return RayRow{-1, 0, 0, 0};
    const double a = vals[k];
    // The sign of a e says in which direction x_j pushes the row, and that picks which of the two
    // recorded positions absorbs the push. The coefficient has to come from the array that belongs
    // to the chosen position.
    const bool same = a * e > 0;
    return RayRow{i, a, same ? gly[i] : guy[i], same ? glyval[i] : guyval[i]};
  };
  return writeray(ctx, sol, work->varnz, j, e, count, entry);
}

int32_t prlog_singletonvardualinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                     prslv_stats *stats, double a, double e, double glyval,
                                     double guyval, const int32_t *varnz, int32_t i, int32_t j,
                                     int32_t glypos, int32_t guypos) {
  sysenv *sys = ctx->sys;
  stats->prosta = PRSLV_PRO_DUALINFEAS;
  prlog_printf(param, ctx, 1,
               "Singleton variable %d in row %d makes the problem dual infeasible. cx[j]: %e  "
               "A[i,j]: %e cc[i]: %e\n",
               j + param->indexbase, i + param->indexbase, ctx->cx[j], a, ctx->cc[i]);
  prlog_logvar(param, ctx, 1, 1, PRLOG_CURRENT, j, ctx->blx[j], ctx->bux[j], ctx->bkx[j]);
  prlog_logcon(param, ctx, 1, 1, PRLOG_CURRENT, i, ctx->blc[i], ctx->buc[i], ctx->bkc[i]);
  sysenv_assert(sys, kSrc, __LINE__, ctx->bkc[i] != KVR_BK_FR);
  sysenv_assert(sys, kSrc, __LINE__, ctx->bkx[j] != KVR_BK_FX);
  // With a single entry the direction can disturb no row other than i, so one absorbing position
  // is enough for the whole certificate.
  sysenv_assert(sys, kSrc, __LINE__, varnz[j] == 1);
  const bool same = a * e > 0;
  const RayRow row{i, a, same ? glypos : guypos, same ? glyval : guyval};
  return writeray(ctx, sol, varnz, j, e, 1, [&row](int32_t) { return row; });
}

int32_t prlog_accprimalinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, int64_t k, const double *v) {
  return accprimalcert(param, ctx, sol, stats, k, v, false);
}

int32_t prlog_accprimalillposed(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                prslv_stats *stats, int64_t k, const double *v) {
  return accprimalcert(param, ctx, sol, stats, k, v, true);
}

int32_t prlog_accdualillposed(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, int64_t k, const double *v) {
  return accdualcert(param, ctx, sol, stats, k, v, true);
}

int32_t prlog_accdualinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, int64_t k, const double *v) {
  return accdualcert(param, ctx, sol, stats, k, v, false);
}

// ---------------------------------------------------------------- fixing a variable at a value

int32_t prlog_fixvaratvalue(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int32_t j, double value,
                            int32_t count, const int32_t *rows, const double *vals,
                            int32_t allrows) {
  sysenv *sys = ctx->sys;
  const int32_t m = ctx->numcon;
  // Counts first, because the record is allocated at its exact length. With allrows set, entries
  // in free rows are stored too; the loop below applies the same filter, and the assert after it
  // compares the two counts.
  int32_t n = 0;
  for (int32_t k = 0; k < count; ++k) {
    sysenv_assert(sys, kSrc, __LINE__, rows[k] >= 0 && rows[k] < m);
    n += allrows || ctx->bkc[rows[k]] != KVR_BK_FR;
  }
  int32_t *ints;
  double *dbls;
  // The layout is j, old key, n and the n rows, and beside it blx, bux and the n values. Three
  // rows therefore take 6 integers and 5 doubles. Both bounds are stored because the value may
  // differ from each of them.
  const int32_t r = prslv_push(ctx, param, stats, 6, n + 3, n + 2, 0, 0, &ints, &dbls);
  if (r) return r;
  stats->numfixatvalue += 1;
  const int32_t bk = ctx->bkx[j];
  const double bl = ctx->blx[j], bu = ctx->bux[j];
  ints[0] = j;
  ints[1] = bk;
  ints[2] = n;
  dbls[0] = bl;
  dbls[1] = bu;
  if (!(bk == KVR_BK_FX && bl == value && bu == value))
    prlog_logvar(param, ctx, 5, 1, PRLOG_CURRENT, j, bl, bu, bk);
  const bool act = work->ncilax && work->nciuax && work->lax && work->uax;
  int32_t stored = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = rows[k];
    const bool freerow = ctx->bkc[i] == KVR_BK_FR;
    if (freerow && !allrows) continue;
    const double a = vals[k];
    ints[3 + stored] = i;
    dbls[2 + stored] = a;
    ++stored;
    // Free rows are left out of the count, since prlog_freecon has already set theirs to 0 and it
    // would turn negative.
    if (!freerow) work->connz[i] -= 1;
    // x_j leaves the row: its contribution goes, nothing comes in its place.
    if (act && a != 0) {
      // A finite bound takes its term out of the sum, an infinite one takes itself off the
      // infinity count. Nothing is added in return, since the fixed term goes into the row's sides
      // below.
      const bool lo = prslv_haslower(bk), up = prslv_hasupper(bk);
      if (a > 0) {
        if (lo) work->lax[i] -= bl * a; else work->ncilax[i] -= 1;
        if (up) work->uax[i] -= bu * a; else work->nciuax[i] -= 1;
      } else {
        if (lo) work->uax[i] -= bl * a; else work->nciuax[i] -= 1;
        if (up) work->lax[i] -= bu * a; else work->ncilax[i] -= 1;
      }
    }
    if (!freerow) {
      // With an entry of 2 and a value of 3, both existing sides fall by 6 and the constant gains
      // 6 times the row's cost. Absent sides keep their number, as the key marks them unused.
      const double h = a * value;
      ctx->cfix += ctx->cc[i] * h;
      if (prslv_haslower(ctx->bkc[i])) ctx->blc[i] -= h;
      if (prslv_hasupper(ctx->bkc[i])) ctx->buc[i] -= h;
      prlog_logcon(param, ctx, 3, 1, PRLOG_MODIFIED, i, ctx->blc[i], ctx->buc[i], ctx->bkc[i]);
      prslv_queuecon(work->queue, i);
    } else if (work->connz[i] > 0) {
      ctx->cx[j] += a * ctx->cc[i];
    }
  }
  sysenv_assert(sys, kSrc, __LINE__, stored == n);
  prlog_setvarfixed(param, ctx, stats, work->varnz, j, ctx->cx[j], value);
  if (updating(param, sol)) {
    sol->skx[j] = KVR_SK_FIX;
    if (param->updateprimal) {
      // ctx already holds the value in both bounds at this point, so the midpoint is the value
      // itself. The kept activities lose the term just as the sides did, which keeps the distance
      // between them.
      sol->xx[j] = (ctx->blx[j] + ctx->bux[j]) * 0.5;
      for (int32_t k = 0; k < count; ++k)
        if (ctx->bkc[rows[k]] != KVR_BK_FR) sol->xc[rows[k]] -= sol->xx[j] * vals[k];
    }
    if (param->updatedual) {
      // No row is left to contribute to the reduced cost of x_j, so it is the plain cost less snx
      // where that array exists. A fixed variable accepts either sign.
      const double d = ctx->cx[j] - (sol->snx ? sol->snx[j] : 0.0);
      sol->slx[j] = std::max(d, 0.0);
      sol->sux[j] = std::max(-d, 0.0);
    }
  }
  prslv_commit(ctx, param, stats, &ints, &dbls);
  return 0;
}

int32_t prlog_fixvar(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                     prslv_stats *stats, prslv_work *work, int32_t logkind, int32_t j,
                     int32_t count, const int32_t *rows, const double *vals, int32_t atlower,
                     int32_t allrows) {
  sysenv *sys = ctx->sys;
  const int32_t m = ctx->numcon;
  const int32_t bk = ctx->bkx[j];
  sysenv_assert(sys, kSrc, __LINE__, bk != KVR_BK_FX);
  int32_t n = 0;
  for (int32_t k = 0; k < count; ++k) {
    sysenv_assert(sys, kSrc, __LINE__, rows[k] >= 0 && rows[k] < m);
    n += allrows || ctx->bkc[rows[k]] != KVR_BK_FR;
  }
  // A free variable goes to 0, any other to the bound asked for.
  int32_t rtype;
  double v, given;
  // The kind tells where the variable went, and the record stores only the bound that was given
  // up, because the one it was moved to survives in ctx as the fixed value. For a free variable
  // the atlower argument has no effect.
  if (bk == KVR_BK_FR) {
    rtype = 17, v = 0, given = 0;
  } else if (atlower) {
    sysenv_assert(sys, kSrc, __LINE__, prslv_haslower(bk));
    rtype = 11, v = ctx->blx[j], given = ctx->bux[j];
  } else {
    if (!prslv_hasupper(bk)) {
      prlog_logvar(param, ctx, 0, 1, PRLOG_CURRENT, j, ctx->blx[j], ctx->bux[j], bk);
      sysenv_assert(sys, kSrc, __LINE__, 0);
    }
    rtype = 12, v = ctx->bux[j], given = ctx->blx[j];
  }
  int32_t *ints;
  double *dbls;
  // One double less than in prlog_fixvaratvalue: a single bound, then the values. Row entries
  // therefore start at position 1 among the doubles and at position 3 among the integers.
  const int32_t r = prslv_push(ctx, param, stats, rtype, n + 3, n + 1, 0, 0, &ints, &dbls);
  if (r) return r;
  ints[0] = j;
  ints[1] = bk;
  ints[2] = n;
  dbls[0] = given;
  prlog_logvar(param, ctx, 3, 1, logkind == 12 ? PRLOG_DOMINATED : PRLOG_CURRENT, j, ctx->blx[j],
               ctx->bux[j], bk);
  const bool lo = prslv_haslower(bk), up = prslv_hasupper(bk);
  const double bl = ctx->blx[j], bu = ctx->bux[j];
  int32_t stored = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = rows[k];
    const bool freerow = ctx->bkc[i] == KVR_BK_FR;
    if (freerow && !allrows) continue;
    const double a = vals[k];
    ints[3 + stored] = i;
    dbls[1 + stored] = a;
    ++stored;
    if (!freerow) work->connz[i] -= 1;
    // The activity arrays are used without a test here, so work must hold them. A zero entry
    // contributes to neither sum and changes neither infinity count.
    if (a > 0) {
      if (lo) work->lax[i] -= bl * a; else work->ncilax[i] -= 1;
      if (up) work->uax[i] -= bu * a; else work->nciuax[i] -= 1;
    } else if (a < 0) {
      if (lo) work->uax[i] -= bl * a; else work->nciuax[i] -= 1;
      if (up) work->lax[i] -= bu * a; else work->ncilax[i] -= 1;
    }
    if (!freerow) {
      const double h = a * v;
      ctx->cfix += ctx->cc[i] * h;
      const int32_t rk = ctx->bkc[i];
      // The key stays the same, so the per-key totals are unchanged once this returns. Only the
      // sides the row really has are shifted; the other number passes through as it was.
      prlog_setconbound(param, ctx, stats, i, rk, ctx->cc[i],
                        prslv_haslower(rk) ? ctx->blc[i] - h : ctx->blc[i],
                        prslv_hasupper(rk) ? ctx->buc[i] - h : ctx->buc[i]);
      prslv_queuecon(work->queue, i);
    } else if (work->connz[i] != 0) {
      ctx->cx[j] += a * ctx->cc[i];
    }
  }
  sysenv_assert(sys, kSrc, __LINE__, stored == n);
  prlog_setvarfixed(param, ctx, stats, work->varnz, j, ctx->cx[j], v);
  prslv_commit(ctx, param, stats, &ints, &dbls);
  if (updating(param, sol)) {
    sol->skx[j] = KVR_SK_FIX;
    if (param->updateprimal) {
      // After prlog_setvarfixed the lower bound holds the chosen value, also when the variable was
      // fixed at its upper bound or at 0.
      sol->xx[j] = ctx->blx[j];
      for (int32_t k = 0; k < count; ++k)
        if (ctx->bkc[rows[k]] != KVR_BK_FR) sol->xc[rows[k]] -= sol->xx[j] * vals[k];
    }
    if (param->updatedual) {
      sol->slx[j] = std::max(ctx->cx[j], 0.0);
      sol->sux[j] = std::max(-ctx->cx[j], 0.0);
      if (sol->snx) sol->snx[j] = 0;
    }
  }
  return 0;
}

int32_t prlog_fixvarallowed(const prslv_param *param, prslv_ctx *ctx, const prslv_sol *sol,
                            int32_t j, int32_t atlower) {
  // Same rule as for rows: with keepprimal set, the kept value must already be at the bound within
  // tolx, and sol must be present.
  if (!param->keepprimal) return 1;
  const int32_t bk = ctx->bkx[j];
  if (atlower) {
    sysenv_assert(ctx->sys, kSrc, __LINE__, prslv_haslower(bk));
    return sol->xx[j] <= ctx->blx[j] + param->tolx;
  }
  sysenv_assert(ctx->sys, kSrc, __LINE__, prslv_hasupper(bk));
  return sol->xx[j] >= ctx->bux[j] - param->tolx;
}

// ---------------------------------------------------------------- constraint singletons

prlog_singbounds prlog_singletonbounds(double tolaij, int32_t bkc, double blc, double buc,
                                       int32_t bkx, double blx, double bux, double a) {
  // Starts from the variable's own bounds and tightens them. The flags rowl and rowu record that
  // the row supplied the side. The result may have lo above up; judging that is left to the
  // caller.
  prlog_singbounds b{};
  b.hasl = prslv_haslower(bkx);
  b.hasu = prslv_hasupper(bkx);
  b.lo = b.hasl ? blx : -PRSLV_INF;
  b.up = b.hasu ? bux : PRSLV_INF;
  // A candidate equal to the variable's own bound leaves the own bound.
  auto lower = [&b](double t) {
    if (!b.hasl || t > b.lo) b.lo = t, b.hasl = b.rowl = true;
  };
  auto upper = [&b](double u) {
    if (!b.hasu || u < b.up) b.up = u, b.hasu = b.rowu = true;
  };
  // Example: a = -2, a row from 2 to 6 and x between -2 and 5. The row gives x >= 6 / -2 = -3,
  // which is weaker than -2, and x <= 2 / -2 = -1, which replaces 5. An entry within tolaij of
  // zero leaves the variable's own bounds as the result.
  if (a > tolaij) {
    if (prslv_hasupper(bkc)) upper(buc / a);
    if (prslv_haslower(bkc)) lower(blc / a);
  } else if (a < -tolaij) {
    if (prslv_hasupper(bkc)) lower(buc / a);
    if (prslv_haslower(bkc)) upper(blc / a);
  }
  return b;
}

int32_t prlog_singletonrowinfeas(int32_t line, const prslv_param *param, prslv_ctx *ctx,
                                 prslv_sol *sol, prslv_stats *stats, int32_t i, double a,
                                 int32_t j) {
  sysenv *sys = ctx->sys;
  const int32_t m = ctx->numcon, n = ctx->numvar;
  prlog_printf(param, ctx, 0, "%s(%d): Infeasible in constraint '%s' (%d)\n", kSrc, line, "",
               i + param->indexbase);
  // The reset comes before the case is classified, so the kept solution is already overwritten if
  // the assert in the last branch fires.
  const int32_t r = prlog_resetsol(ctx, sol);
  if (r) return r;
  const int32_t bkc = ctx->bkc[i], bkx = ctx->bkx[j];
  const double blx = ctx->blx[j], bux = ctx->bux[j];
  // The two sides, each from the variable or the row, whichever is tighter.
  bool hasl = prslv_haslower(bkx), hasu = prslv_hasupper(bkx), rowl = false, rowu = false;
  double lo = hasl ? blx : -PRSLV_INF, up = hasu ? bux : PRSLV_INF;
  // A positive entry passes the row's lower side on as a lower bound of the variable; a negative
  // one passes the upper side instead.
  const bool rowlo = a > 0 ? prslv_haslower(bkc) : prslv_hasupper(bkc);
  const bool rowup = a > 0 ? prslv_hasupper(bkc) : prslv_haslower(bkc);
  if (rowlo) {
    const double t = (a > 0 ? ctx->blc[i] : ctx->buc[i]) / a;
    if (!hasl || t > lo) lo = t, hasl = rowl = true;
  }
  if (rowup) {
    const double u = (a > 0 ? ctx->buc[i] : ctx->blc[i]) / a;
    if (!hasu || u < up) up = u, hasu = rowu = true;
  }
  sysenv_assert(sys, kSrc, __LINE__, hasl && hasu && lo > up);
  double b;
  // The conflict must lie between one side from the row and one bound of the variable. Then b
  // gives the direction: 1 when the row pushes x_j above its upper bound, -1 when it pushes it
  // below its lower bound.
  if (prslv_hasupper(bkx) && rowl && lo > bux) {
    b = 1;
    prlog_logvar(param, ctx, 1, 1, PRLOG_INFEASIBLE, j, lo, bux, bkx);
  } else if (prslv_haslower(bkx) && rowu && up < blx) {
    b = -1;
    prlog_logvar(param, ctx, 1, 1, PRLOG_INFEASIBLE, j, blx, up, bkx);
  } else {
    sysenv_printf(sys, "a_ij: %e\n", a);
    printcon(ctx, i);
    printvar(ctx, j);
    sysenv_assert(sys, kSrc, __LINE__, 0);
    return 0;
  }
  stats->prosta = PRSLV_PRO_PRIMINFEAS;
  // Example: 2x >= 10 with x <= 3. b is 1, so y = 0.5 and s = -1, giving slc = 0.5 and sux = 1.
  // The dual objective 10 * 0.5 - 3 * 1 = 2 is positive, which proves the conflict.
  const double y = b / a, s = -a * y;
  if (sol->hassol) {
    sol->prosta = KVR_PRO_STA_PRIM_INFEAS;
    sol->solsta = KVR_SOL_STA_PRIM_INFEAS_CER;
    for (int32_t k = 0; k < m; ++k) {
      sol->skc[k] = certstatus(ctx->bkc[k]);
      sol->y[k] = sol->slc[k] = sol->suc[k] = sol->xc[k] = 0;
    }
    for (int32_t k = 0; k < n; ++k) {
      sol->skx[k] = certstatus(ctx->bkx[k]);
      sol->slx[k] = sol->sux[k] = sol->xx[k] = 0;
    }
    sol->y[i] = y;
    if (y > 0) {
      sol->slc[i] = y;
      if (sol->skc[i] != KVR_SK_FIX) sol->skc[i] = KVR_SK_LOW;
    } else {
      sol->suc[i] = -y;
      if (sol->skc[i] != KVR_SK_FIX) sol->skc[i] = KVR_SK_UPR;
    }
    if (s > 0) {
      sol->slx[j] = s;
      if (sol->skx[j] != KVR_SK_FIX) sol->skx[j] = KVR_SK_LOW;
    } else {
      sol->sux[j] = -s;
      if (sol->skx[j] != KVR_SK_FIX) sol->skx[j] = KVR_SK_UPR;
    }
  }
  if (sol->hasbas) {
    sol->bprosta = KVR_PRO_STA_PRIM_INFEAS;
    sol->bsolsta = KVR_SOL_STA_PRIM_INFEAS_CER;
    for (int32_t k = 0; k < m; ++k) {
      sol->bskc[k] = KVR_SK_BAS;
      sol->by[k] = sol->bslc[k] = sol->bsuc[k] = 0;
    }
    for (int32_t k = 0; k < n; ++k) {
      sol->bskx[k] = certstatus(ctx->bkx[k]);
      sol->bslx[k] = sol->bsux[k] = 0;
    }
    sol->by[i] = y;
    (y > 0 ? sol->bslc[i] : sol->bsuc[i]) = std::fabs(y);
    if (s > 0) {
      sol->bslx[j] = s;
      if (sol->bskx[j] != KVR_SK_FIX) sol->bskx[j] = KVR_SK_LOW;
    } else {
      sol->bsux[j] = -s;
      if (sol->bskx[j] != KVR_SK_FIX) sol->bskx[j] = KVR_SK_UPR;
    }
  }
  return 0;
}

int32_t prlog_singletonrow(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                           prslv_stats *stats, prslv_work *work, int32_t i, int32_t j,
                           int32_t count, const int32_t *rows, const double *vals) {
  sysenv *sys = ctx->sys;
  const double tolx = param->tolx;
  stats->numconsin += 1;
  const int32_t pos = i32vec_find(count, i, rows);
  sysenv_assert(sys, kSrc, __LINE__, pos < count);
  const double a = vals[pos];
  // May already find and report an infeasible row, so both its result and stats->prosta decide
  // whether to go on.
  int32_t r = checkpro_singletonrowinfeas(param, ctx, sol, stats, work, i, a, j);
  if (r || stats->prosta) return r;

  const int32_t bkc = ctx->bkc[i], bkx = ctx->bkx[j];
  const double blx = ctx->blx[j], bux = ctx->bux[j];
  int32_t k;
  double lj, uj;
  // An equality determines the variable directly and needs no activities. For other rows the
  // implied bounds rely on lax and uax of row i being up to date.
  if (bkc == KVR_BK_FX) {
    k = KVR_BK_FX;
    lj = ctx->blc[i] / a;
    uj = ctx->buc[i] / a;
  } else {
    prlog_impliedbounds(param, ctx, work, i, j, a, &k, &lj, &uj);
  }
  // Implied bounds that cross x_j's own: infeasible beyond tolx in row
  // units, otherwise clipped to the variable's bound.
  if (prslv_hasupper(k) && prslv_haslower(bkx) && blx - tolx > uj) {
    // The gap is measured in the row's own units, where the tolerance applies. With a = 0.001, buc
    // = 0.0005, blx = 1 and tolx = 0.001, the implied upper bound is 0.5, far below 1, yet the row
    // is exceeded by only 0.0005; so the bound is clipped to 1.
    double v;
    if (a >= 0) {
      sysenv_assert(sys, kSrc, __LINE__, prslv_hasupper(bkc));
      v = blx * a - ctx->buc[i];
    } else {
      sysenv_assert(sys, kSrc, __LINE__, prslv_haslower(bkc));
      v = ctx->blc[i] - blx * a;
    }
    if (v > tolx) return prlog_singletonrowinfeas(__LINE__, param, ctx, sol, stats, i, a, j);
    uj = blx;
  } else if (prslv_haslower(k) && prslv_hasupper(bkx) && bux + tolx < lj) {
    const double v = a >= 0 ? ctx->blc[i] - bux * a : bux * a - ctx->buc[i];
    if (v > tolx) return prlog_singletonrowinfeas(__LINE__, param, ctx, sol, stats, i, a, j);
    lj = bux;
  }
  // Sides that x_j's own bounds already give are dropped.
  if ((k == KVR_BK_LO || k == KVR_BK_RA) && prslv_haslower(bkx) && lj <= blx + tolx)
    k = k == KVR_BK_LO ? KVR_BK_FR : KVR_BK_UP;
  // Example: the row implies 0 to 4 and the variable has 0 to 9. The lower side is dropped first,
  // leaving an upper bound only, and 4 stays because it is tighter than 9. An implied fixing is
  // not reduced here, as the tests name only the other keys.
  if ((k == KVR_BK_UP || k == KVR_BK_RA) && prslv_hasupper(bkx) && uj >= bux - tolx)
    k = k == KVR_BK_UP ? KVR_BK_FR : KVR_BK_LO;

  // When the variable is basic and the row is not, their roles are exchanged before the removal.
  // prlog_removecon then finds the row basic and leaves the variable's status as set here.
  if (k == KVR_BK_FR) {
    // The row adds nothing: it is redundant.
    if (updating(param, sol) && sol->skx[j] == KVR_SK_BAS && sol->skc[i] != KVR_SK_BAS)
      sol->skc[i] = KVR_SK_BAS, sol->skx[j] = KVR_SK_SUPBAS;
    int32_t refused;
    return prlog_removecon(param, ctx, sol, stats, work, i, 1, &j, &a, 1, 1, &refused);
  }
  sysenv_assert(sys, kSrc, __LINE__, bkx != KVR_BK_FX);
  int32_t *ints;
  double *dbls;
  // The last two sizes equal the largest record that prlog_fixvaratvalue can ask for below, n + 3
  // integers and n + 2 doubles with n at most count. That second record follows when the merged
  // bounds meet.
  r = prslv_push(ctx, param, stats, 4, 5, 6, count + 3, count + 2, &ints, &dbls);
  if (r) return r;
  if (k == KVR_BK_RA && !(uj - lj > tolx))
    sysenv_fatal(sys, kSrc, __LINE__, "lj: %24.16e uj: %24.16e diff: %24.16e", lj, uj, uj - lj);
  sysenv_assert(sys, kSrc, __LINE__,
                !(prslv_haslower(k) && k != KVR_BK_FX && prslv_haslower(bkx) && lj <= blx + tolx));
  sysenv_assert(sys, kSrc, __LINE__,
                !(prslv_hasupper(k) && k != KVR_BK_FX && prslv_hasupper(bkx) && uj >= bux - tolx));
  prlog_logcon(param, ctx, 3, 1, PRLOG_SINGLETON, i, ctx->blc[i], ctx->buc[i], bkc);
  prlog_logvar(param, ctx, 3, 1, PRLOG_CURRENT, j, blx, bux, bkx);
  ints[0] = i;
  ints[1] = j;
  ints[2] = k;
  ints[3] = bkc;
  ints[4] = bkx;
  dbls[0] = ctx->blc[i];
  dbls[1] = ctx->buc[i];
  dbls[2] = blx;
  dbls[3] = bux;
  dbls[4] = a;
  dbls[5] = ctx->cc[i];

  // Merge the implied bounds with x_j's own.
  int32_t k2 = k;
  // The tighter of the implied and the own bound wins on each side, and the key grows to match. An
  // implied upper bound of 4 together with an own lower bound of 1 turns k2 from upper only into
  // ranged, with bounds 1 and 4.
  double lo = lj, up = uj;
  if (prslv_haslower(bkx)) {
    if (!prslv_haslower(k2) || blx > lo) {
      lo = blx;
      if (k2 == KVR_BK_UP || k2 == KVR_BK_FX) k2 = KVR_BK_RA;
      else if (k2 == KVR_BK_FR) k2 = KVR_BK_LO;
    }
  }
  if (prslv_hasupper(bkx)) {
    if (!prslv_hasupper(k2) || bux < up) {
      up = bux;
      k2 = prslv_haslower(k2) ? KVR_BK_RA : KVR_BK_UP;
    }
  }
  // Bounds closer than tolx count as one value, the midpoint, and lead to the fixing at the end.
  if (k2 == KVR_BK_RA || k2 == KVR_BK_FX) {
    if (std::fabs(up - lo) <= tolx) {
      lo = up = (lo + up) * 0.5;
      k2 = KVR_BK_FX;
    } else if (lo >= up) {
      lo = up = (lo + up) * 0.5;
    }
  }
  if (!prslv_haslower(k2)) lo = -PRSLV_INF;
  if (!prslv_hasupper(k2)) up = PRSLV_INF;

  const int32_t oldskc = updating(param, sol) ? sol->skc[i] : KVR_SK_UNK;
  const int32_t oldskx = updating(param, sol) ? sol->skx[j] : KVR_SK_UNK;
  // Uses the row's cost, so it must come before prlog_freecon clears it. With a row cost of 2 and
  // an entry of 3 the variable's cost rises by 6.
  ctx->cx[j] += ctx->cc[i] * a;
  prlog_freecon(param, ctx, stats, work->connz, i, 0.0);
  if (--work->varnz[j] == 1) prslv_queuevar(work->queue, j);
  // A variable whose bounds meet stays ranged until the fixing below has
  // recorded its column; should that fail, it is left ranged at lo.
  const int32_t setkey = k2 == KVR_BK_FX ? KVR_BK_RA : k2;
  prlog_updatecolact(param, ctx, work, j, count, rows, lo, up, vals, setkey);
  prlog_setvarbound(param, ctx, stats, j, setkey, ctx->cx[j], lo, up);
  // Closes this record before prlog_fixvaratvalue pushes its own. Postsolve walks the stack newest
  // first, so the fixing is undone first and the singleton row afterwards, against the bounds set
  // here.
  prslv_commit(ctx, param, stats, &ints, &dbls);

  if (updating(param, sol)) {
    sol->skc[i] = param->basisstatus ? KVR_SK_BAS : KVR_SK_UNK;
    if (k2 == KVR_BK_FX) {
      sol->skx[j] = KVR_SK_FIX;
    } else if (oldskx == KVR_SK_BAS && oldskc != KVR_SK_BAS) {
      // The variable inherits the place of the row that held it. With a negative entry the sides
      // swap: a row at its lower side means the variable is at its upper bound.
      if (oldskc == KVR_SK_SUPBAS) sol->skx[j] = KVR_SK_SUPBAS;
      else if (a >= 0) sol->skx[j] = oldskc;
      else if (oldskc == KVR_SK_LOW) sol->skx[j] = KVR_SK_UPR;
      else if (oldskc == KVR_SK_UPR) sol->skx[j] = KVR_SK_LOW;
    }
    if (param->updatedual) {
      // A row multiplier becomes a bound multiplier scaled by the entry, on the side the row's
      // side maps to. slc = 3 with a = 2 adds 6 to slx, and with a = -2 it adds 6 to sux.
      if (a >= 0) {
        if (prslv_hasupper(bkc)) sol->sux[j] += sol->suc[i] * a;
        if (prslv_haslower(bkc)) sol->slx[j] += sol->slc[i] * a;
      } else {
        if (prslv_hasupper(bkc)) sol->slx[j] -= sol->suc[i] * a;
        if (prslv_haslower(bkc)) sol->sux[j] -= sol->slc[i] * a;
      }
      sol->y[i] = -ctx->cc[i];
      sol->slc[i] = sol->suc[i] = 0;
    }
  }
  if (k2 == KVR_BK_FX) {
    r = prlog_fixvaratvalue(param, ctx, sol, stats, work, j, lo, count, rows, vals, 0);
    if (r) return r;
    prlog_logvar(param, ctx, 3, 1, PRLOG_FIXING, j, lo, lo, KVR_BK_FX);
  } else {
    prlog_logvar(param, ctx, 3, 1, PRLOG_MODIFIED, j, lo, up, k2);
  }
  if (param->updateprimal && sol && sol->hassol) sol->xc[i] = 0;
  return 0;
}

// ---------------------------------------------------------------- initial batches

int32_t prlog_removefreecons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, const spmat *arow,
                             int32_t count, const int32_t *rows) {
  if (count == 0) return 0;
  // The sum of connz sizes the record, so each row must still be complete: the loop asserts that
  // connz equals the row's stored length in arow, and no entry is filtered out.
  int64_t total = 0;
  for (int32_t k = 0; k < count; ++k) total += work->connz[rows[k]];
  int32_t *ints;
  double *dbls;
  // Per row: i, its length and its columns; its cost and its values.
  const int32_t r = prslv_push(ctx, param, stats, 32, total + 2 * count + 1, total + count, 0, 0,
                               &ints, &dbls);
  if (r) return r;
  int64_t pi = 0, pd = 0;
  ints[pi++] = count;
  for (int32_t k = 0; k < count; ++k) {
    // Example of the layout: one row 3 over the columns 1 and 4 gives the integers 1, 3, 2, 1, 4,
    // which are the count, the row, its length and its columns, beside the row's cost and two
    // values among the doubles.
    const int32_t i = rows[k];
    const int32_t nz = work->connz[i];
    const int64_t b = arow->ptrb[i], e = arow->ptre[i];
    prlog_logcon(param, ctx, 3, 1, PRLOG_CURRENT, i, ctx->blc[i], ctx->buc[i], ctx->bkc[i]);
    sysenv_assert(ctx->sys, kSrc, __LINE__, nz == e - b);
    ints[pi++] = i;
    ints[pi++] = nz;
    const double c = ctx->cc[i];
    dbls[pd++] = c;
    for (int64_t p = b; p < e; ++p) {
      const int32_t j = arow->sub[p];
      const double a = arow->val[p];
      ints[pi++] = j;
      dbls[pd++] = a;
      if (--work->varnz[j] == 1) prslv_queuevar(work->queue, j);
      ctx->cx[j] += a * c;
    }
    // The cost now lives in the variables' costs: the row keeps none, so
    // that it is counted once.
    prlog_freecon(param, ctx, stats, work->connz, i, 0.0);
    if (updating(param, sol)) {
      handbasis(sol, i, static_cast<int32_t>(e - b), arow->sub + b);
      sol->skc[i] = param->basisstatus ? KVR_SK_BAS : KVR_SK_UNK;
      if (param->updateprimal) sol->xc[i] = 0;
      // The row's dual carried its cost, which now lives in the columns.
      if (param->updatedual) sol->y[i] += c;
    }
  }
  // The reader of such a batch has no markers to find its way, so a record that is not filled
  // exactly would be misread. The other batches end with the same check.
  sysenv_assert(ctx->sys, kSrc, __LINE__, pi == ctx->stknint && pd == ctx->stkndbl);
  prslv_commit(ctx, param, stats, &ints, &dbls);
  return 0;
}

int32_t prlog_removefixedvars(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, prslv_work *work, int32_t count,
                              const int32_t *vars) {
  if (count == 0) return 0;
  sysenv *sys = ctx->sys;
  const spmat *acol = ctx->acol;
  // varnz counts a column's entries in rows that are not free, and the loop stores exactly those.
  // A variable with two such rows takes 5 integers (j, key, length, two rows) and 4 doubles (two
  // bounds, two values), plus one integer for the count of the batch.
  int64_t total = 0;
  for (int32_t k = 0; k < count; ++k) {
    sysenv_assert(sys, kSrc, __LINE__, vars[k] >= 0 && vars[k] < ctx->numvar);
    total += work->varnz[vars[k]];
  }
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 30, total + 3 * count + 1, total + 2 * count,
                               0, 0, &ints, &dbls);
  if (r) return r;
  int64_t pi = 0, pd = 0;
  ints[pi++] = count;
  const bool upd = updating(param, sol);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = vars[k];
    ints[pi++] = j;
    ints[pi++] = ctx->bkx[j];
    ints[pi++] = work->varnz[j];
    dbls[pd++] = ctx->blx[j];
    dbls[pd++] = ctx->bux[j];
    // Lies halfway between the bounds, so when these differ within rounding the error is shared by
    // both. The activity arrays are not adjusted in this batch; sums formed earlier would still
    // contain the variable.
    const double v = (ctx->blx[j] + ctx->bux[j]) * 0.5;
    int32_t stored = 0;
    for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p) {
      const int32_t i = acol->sub[p];
      sysenv_assert(sys, kSrc, __LINE__, i < ctx->numcon);
      // A free row has no sides to shift, and it is missing from varnz as well, so storing its
      // entry would break the length check below.
      if (ctx->bkc[i] == KVR_BK_FR) continue;
      const double a = acol->val[p];
      ints[pi++] = i;
      dbls[pd++] = a;
      ++stored;
      if (work->connz[i] <= 0)
        sysenv_fatal(sys, kSrc, __LINE__, "j: %d connz[%d]: %d", j, i, work->connz[i]);
      work->connz[i] -= 1;
      const double d = a * v;
      ctx->cfix += ctx->cc[i] * d;
      if (prslv_haslower(ctx->bkc[i])) ctx->blc[i] -= d;
      if (prslv_hasupper(ctx->bkc[i])) ctx->buc[i] -= d;
      prlog_logcon(param, ctx, 3, 1, PRLOG_MODIFIED, i, ctx->blc[i], ctx->buc[i], ctx->bkc[i]);
      if (upd && param->updateprimal) sol->xc[i] -= v * a;
    }
    sysenv_assert(sys, kSrc, __LINE__, stored == work->varnz[j]);
    prlog_setvarfixed(param, ctx, stats, work->varnz, j, ctx->cx[j], v);
    if (upd) {
      sol->skx[j] = KVR_SK_FIX;
      if (param->updateprimal) sol->xx[j] = v;
      if (param->updatedual) {
        const double d = ctx->cx[j] - (sol->snx ? sol->snx[j] : 0.0);
        sol->slx[j] = std::max(d, 0.0);
        sol->sux[j] = std::max(-d, 0.0);
      }
    }
  }
  sysenv_assert(sys, kSrc, __LINE__, pi == ctx->stknint && pd == ctx->stkndbl);
  prslv_commit(ctx, param, stats, &ints, &dbls);
  return 0;
}

int32_t prlog_consingletons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int32_t count,
                            const int32_t *rows, const int32_t *vars, const double *vals) {
  if (count == 0) return 0;
  sysenv *sys = ctx->sys;
  const double ptol = param->tolaij, tolx = param->tolx;
  // Evaluated once in the sizing pass and again in the pass that changes the problem, and both
  // must reach the same fixings. The vars list therefore should name each variable once: a
  // repeated one would meet bounds already tightened by its first row.
  auto bounds = [&](int32_t i, int32_t j, double a) {
    return prlog_singletonbounds(ptol, ctx->bkc[i], ctx->blc[i], ctx->buc[i], ctx->bkx[j],
                                 ctx->blx[j], ctx->bux[j], a);
  };
  // First pass: small violations are absorbed, crossings reported, and the
  // variables that end up fixed counted for the record's size.
  int64_t nfixed = 0, nother = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = rows[k], j = vars[k];
    const double a = vals[k];
    if (std::fabs(a) <= ptol) sysenv_fatal(sys, kSrc, __LINE__, "a[%d,%d]: %e", i, j, a);
    const int32_t r = checkpro_singletonrowinfeas(param, ctx, sol, stats, work, i, a, j);
    if (r || stats->prosta) return r;
    const prlog_singbounds b = bounds(i, j, a);
    if (b.hasl && b.hasu) {
      if (b.lo - b.up > tolx)
        return prlog_singletonrowinfeas(__LINE__, param, ctx, sol, stats, i, a, j);
      // A fixed variable also leaves its other rows, varnz - 1 of them, because row i itself is
      // gone by then. These entries and one length field are added to the record.
      if (std::fabs(b.lo - b.up) <= tolx) nfixed += 1, nother += work->varnz[j] - 1;
    }
  }
  int32_t *ints;
  double *dbls;
  // Four integers and seven doubles per row, plus the fixings. Two rows, one of which fixes a
  // variable with varnz 3, take 8 + 1 + 2 + 1 = 12 integers and 14 + 2 = 16 doubles. The push
  // follows the first pass, so an infeasible row ends the call with no record made.
  const int32_t r = prslv_push(ctx, param, stats, 31, 4 * int64_t(count) + nfixed + nother + 1,
                               7 * int64_t(count) + nother, 0, 0, &ints, &dbls);
  if (r) return r;
  prlog_printf(param, ctx, 0, "Number of constraint singletons     : %d\n", count);
  prlog_printf(param, ctx, 0, "Number variables fixed by singletons: %d\n",
               static_cast<int32_t>(nfixed));
  stats->numconsin += count;
  const bool upd = updating(param, sol);
  const spmat *acol = ctx->acol;
  int64_t pi = 0, pd = 0;
  ints[pi++] = count;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = rows[k], j = vars[k];
    const double a = vals[k];
    prlog_logcon(param, ctx, 3, 1, PRLOG_SINGLETON, i, ctx->blc[i], ctx->buc[i], ctx->bkc[i]);
    ints[pi++] = i;
    ints[pi++] = ctx->bkc[i];
    ints[pi++] = j;
    ints[pi++] = ctx->bkx[j];
    // The order of these seven values is part of the record, and they must be read before the row
    // is freed and the variable gets its new bounds.
    for (double v : {ctx->cc[i], a, ctx->blc[i], ctx->buc[i], ctx->cx[j], ctx->blx[j],
                     ctx->bux[j]})
      dbls[pd++] = v;
    const prlog_singbounds b = bounds(i, j, a);
    int32_t key;
    double lo = b.lo, up = b.up;
    if (b.hasl && b.hasu && std::fabs(b.lo - b.up) <= tolx) {
      key = KVR_BK_FX;
      up = lo;
    } else if (b.hasl && b.hasu) {
      key = KVR_BK_RA;
    } else if (b.hasl) {
      key = KVR_BK_LO, up = PRSLV_INF;
    } else if (b.hasu) {
      key = KVR_BK_UP, lo = -PRSLV_INF;
    } else {
      key = KVR_BK_FR, lo = -PRSLV_INF, up = PRSLV_INF;
    }
    const int32_t oldskc = upd ? sol->skc[i] : KVR_SK_UNK;
    // prlog_freecon zeroes the cost in ctx, but the dual transfer below needs the old one.
    const double rowcost = ctx->cc[i];
    ctx->cx[j] += ctx->cc[i] * a;
    prlog_freecon(param, ctx, stats, work->connz, i, 0.0);
    prlog_setvarbound(param, ctx, stats, j, key, ctx->cx[j], lo, up);
    if (--work->varnz[j] == 1) prslv_queuevar(work->queue, j);
    if (upd) {
      sol->skc[i] = param->basisstatus ? KVR_SK_BAS : KVR_SK_UNK;
      // Same hand-over of the row's status as in prlog_singletonrow, using the status saved before
      // the row was overwritten. A variable that was not basic keeps its own status.
      if (sol->skx[j] == KVR_SK_BAS && oldskc != KVR_SK_BAS) {
        if (oldskc == KVR_SK_SUPBAS) sol->skx[j] = KVR_SK_SUPBAS;
        else if (a >= 0) sol->skx[j] = oldskc;
        else if (oldskc == KVR_SK_LOW) sol->skx[j] = KVR_SK_UPR;
        else if (oldskc == KVR_SK_UPR) sol->skx[j] = KVR_SK_LOW;
      }
      if (param->updateprimal) sol->xc[i] = 0;
      if (param->updatedual) {
        // The row's dual with its cost (slc - suc) moves onto x_j.
        const double p = a * (sol->y[i] + rowcost) + sol->slx[j] - sol->sux[j];
        // With an entry of 2, a row multiplier of 3 and slx = 1, p is 7 and goes to the lower
        // bound. A side missing from the new key gets 0.
        sol->slx[j] = prslv_haslower(key) ? std::max(p, 0.0) : 0.0;
        sol->sux[j] = prslv_hasupper(key) ? std::max(-p, 0.0) : 0.0;
        sol->y[i] = -ctx->cc[i];
        sol->slc[i] = sol->suc[i] = 0;
      }
    }
    if (key != KVR_BK_FX) continue;
    // The variable leaves its other rows at once.
    const double q = ctx->blx[j];
    // varnz has already been lowered for row i, so this is the number of remaining rows. Row i is
    // free by now and is passed over in the loop like any other free row.
    ints[pi++] = work->varnz[j];
    int32_t stored = 0;
    for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p) {
      const int32_t rr = acol->sub[p];
      if (ctx->bkc[rr] == KVR_BK_FR) continue;
      const double arj = acol->val[p];
      ints[pi++] = rr;
      dbls[pd++] = arj;
      ++stored;
      work->connz[rr] -= 1;
      if (q != 0) {
        // The objective constant takes the row cost of the moved term, as
        // with every other fixing.
        ctx->cfix += ctx->cc[rr] * arj * q;
        if (prslv_haslower(ctx->bkc[rr])) ctx->blc[rr] -= arj * q;
        if (prslv_hasupper(ctx->bkc[rr])) ctx->buc[rr] -= arj * q;
      }
      if (upd && param->updateprimal) sol->xc[rr] -= q * arj;
    }
    // Must be tested before prlog_setvarfixed, which sets varnz to 0.
    sysenv_assert(sys, kSrc, __LINE__, stored == work->varnz[j]);
    prlog_setvarfixed(param, ctx, stats, work->varnz, j, ctx->cx[j], q);
    if (upd) {
      sol->skx[j] = KVR_SK_FIX;
      if (param->updateprimal) sol->xx[j] = q;
      if (param->updatedual) {
        const double d = ctx->cx[j] - (sol->snx ? sol->snx[j] : 0.0);
        sol->slx[j] = std::max(d, 0.0);
        sol->sux[j] = std::max(-d, 0.0);
      }
    }
  }
  sysenv_assert(sys, kSrc, __LINE__, pi == ctx->stknint && pd == ctx->stkndbl);
  prslv_commit(ctx, param, stats, &ints, &dbls);
  return 0;
}

// ---------------------------------------------------------------- forcing constraints

int32_t prlog_forcingcon(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                         prslv_stats *stats, prslv_work *work, const spmat *arow, int32_t i,
                         int32_t atlower, int32_t *nfixed) {
  sysenv *sys = ctx->sys;
  // Handles a row whose extreme activity just reaches one side, so that every variable in it has
  // to sit at the bound that produced the extreme. Each of them is fixed and the row is freed. The
  // choice of side and the fact that the row is forcing are the caller's to establish.
  if (!work->rowlinear[i]) sysenv_fatal(sys, kSrc, __LINE__, "Constraint is not linear");
  const int32_t bkc = ctx->bkc[i];
  sysenv_assert(sys, kSrc, __LINE__, atlower ? prslv_haslower(bkc) : prslv_hasupper(bkc));
  sysenv_assert(sys, kSrc, __LINE__, work->connz[i] > 0);
  const int64_t rb = arow->ptrb[i], re = arow->ptre[i];
  // c counts the variables to fix and sum the entries of their columns, row i included. Two
  // variables with 1 and 3 entries need 4 + 6 + 4 = 14 integers and 3 + 4 + 4 = 11 doubles.
  int32_t c = 0;
  int64_t sum = 0;
  for (int64_t p = rb; p < re; ++p) {
    const int32_t j = arow->sub[p];
    if (ctx->bkx[j] == KVR_BK_FX) continue;
    ++c;
    sum += work->varnz[j];
  }
  if (nfixed) *nfixed = c;
  int32_t *ints;
  double *dbls;
  const int32_t r =
      prslv_push(ctx, param, stats, 5, 4 + 3 * int64_t(c) + sum, 3 + 2 * int64_t(c) + sum, 0, 0,
                 &ints, &dbls);
  if (r) return r;
  stats->numforcing += 1;
  stats->numforcingvar += c;
  const double b = atlower ? ctx->blc[i] : ctx->buc[i];
  prlog_logcon(param, ctx, 3, 1, PRLOG_CURRENT, i, ctx->blc[i], ctx->buc[i], bkc);
  prlog_logcon(param, ctx, 3, 1, PRLOG_FORCING, i, b, b, KVR_BK_FX);
  // The row's cost reaches the constant through the fixings below, which
  // move every term of the row into its bounds.
  ints[0] = c;
  ints[1] = atlower ? 1 : 0;
  ints[2] = i;
  ints[3] = bkc;
  dbls[0] = ctx->cc[i];
  dbls[1] = ctx->blc[i];
  dbls[2] = ctx->buc[i];
  int64_t pi = 4, pd = 3;
  for (int64_t p = rb; p < re; ++p) {
    const int32_t j = arow->sub[p];
    if (ctx->bkx[j] == KVR_BK_FX) continue;
    // Heads of all variables are written before the first one is fixed, since fixing clears varnz
    // and overwrites key and bounds.
    ints[pi++] = j;
    ints[pi++] = work->varnz[j];
    ints[pi++] = ctx->bkx[j];
    dbls[pd++] = ctx->blx[j];
    dbls[pd++] = ctx->bux[j];
  }
  const bool upd = updating(param, sol);
  spmat *acol = ctx->acol;
  for (int64_t p = rb; p < re; ++p) {
    const int32_t j = arow->sub[p];
    if (ctx->bkx[j] == KVR_BK_FX) continue;
    const int64_t cb = acol->ptrb[j], ce = acol->ptre[j];
    int64_t at = ce;
    for (int64_t q = cb; q < ce && at == ce; ++q)
      if (acol->sub[q] == i) at = q;
    sysenv_assert(sys, kSrc, __LINE__, at < ce);
    const double a = acol->val[at];
    double x;
    // At the lower side the row needs its largest activity. For 2x - y >= 6 with 0 <= x <= 3 and y
    // >= 0 the maximum is 6, so x takes its upper bound 3 and y its lower bound 0. At the upper
    // side the choices are reversed.
    if (a == 0) x = ctx->bux[j];
    else if (atlower) x = a > 0 ? ctx->bux[j] : ctx->blx[j];
    else x = a > 0 ? ctx->blx[j] : ctx->bux[j];
    prlog_logvar(param, ctx, 3, 1, PRLOG_CURRENT, j, ctx->blx[j], ctx->bux[j], ctx->bkx[j]);
    // The column's entries in rows that are not free, row i first.
    const int64_t start = pi;
    ints[pi++] = i;
    dbls[pd++] = a;
    for (int64_t q = cb; q < ce; ++q) {
      if (q == at || ctx->bkc[acol->sub[q]] == KVR_BK_FR) continue;
      ints[pi++] = acol->sub[q];
      dbls[pd++] = acol->val[q];
    }
    const int32_t nz = static_cast<int32_t>(pi - start);
    if (nz != work->varnz[j])
      sysenv_fatal(sys, kSrc, __LINE__, "varnz[%d]: %d nz=%d", j, work->varnz[j], nz);
    // The kept activities of its other rows lose its term.
    if (upd && param->updateprimal)
      for (int64_t q = 1; q < nz; ++q) sol->xc[ints[start + q]] -= dbls[pd - nz + q] * x;
    // Receives the whole column, row i included, so the row's sides and the constant absorb its
    // term as well. Each call shifts the sides by a x, and once all variables are done the row is
    // left without entries.
    prlog_fixvarinrows(param, ctx, stats, work, j, static_cast<int32_t>(ce - cb), x,
                       acol->sub + cb, acol->val + cb);
    // The entries were copied into the record above; from here on the record is their source.
    spmat_shrinkvec(acol, j, 0);
    if (upd) {
      sol->skx[j] = KVR_SK_FIX;
      if (param->updateprimal) sol->xx[j] = x;
      if (param->updatedual) {
        sol->slx[j] = std::max(ctx->cx[j], 0.0);
        sol->sux[j] = std::max(-ctx->cx[j], 0.0);
      }
    }
  }
  sysenv_assert(sys, kSrc, __LINE__, pi == ctx->stknint && pd == ctx->stkndbl);
  // Has to wait until the loop is done: prlog_fixvarinrows skips free rows, so freeing row i
  // earlier would lose its cost from cfix.
  prlog_freecon(param, ctx, stats, work->connz, i, 0.0);
  if (upd) {
    sol->skc[i] = param->basisstatus ? KVR_SK_BAS : KVR_SK_UNK;
    if (param->updateprimal) sol->xc[i] = 0;
    if (param->updatedual) sol->y[i] = sol->slc[i] = sol->suc[i] = 0;
  }
  prslv_commit(ctx, param, stats, &ints, &dbls);
  return 0;
}

// ---------------------------------------------------------------- elimination through a row

int32_t prlog_elimvarbyrow(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                           prslv_stats *stats, prslv_work *work, int32_t i, int32_t j,
                           int32_t rowlen, const int32_t *rowcols, const double *rowvals,
                           int32_t collen, const int32_t *colrows, const double *colvals,
                           int32_t *refused) {
  sysenv *sys = ctx->sys;
  *refused = 0;
  const int32_t pos = i32vec_find(rowlen, j, rowcols);
  sysenv_assert(sys, kSrc, __LINE__, pos < rowlen);
  // The row is used to express x_j through the other variables. With an equality x_j disappears;
  // with an inequality it stays as a variable that stands for the row's activity divided by |a|.
  // Costs, sides and keys change here, but the matrix entries and the counts of the other rows and
  // variables are not touched.
  const double a = rowvals[pos];
  const int32_t bkc = ctx->bkc[i];
  const bool eq = bkc == KVR_BK_FX;
  const double tol = param->tols;
  // x_j's reduced cost over a, from the kept duals: the part of the row's
  // dual that x_j's elimination hands to the row's other variables.
  auto keptd = [&](double cj) {
    // Example: a cost of 6, a = 2, y_i = 1 and one other row with dual 2 and entry 4 give 3 - 1 -
    // 4 = -2. Free rows carry no dual and are left out.
    double d = cj / a - sol->y[i];
    for (int32_t k = 0; k < collen; ++k) {
      const int32_t r = colrows[k];
      if (r != i && ctx->bkc[r] != KVR_BK_FR) d -= sol->y[r] * colvals[k] / a;
    }
    return d;
  };
  const bool kept = sol && sol->hassol;
  if (param->keepdual && kept) {
    const double d = keptd(ctx->cx[j]);
    if (!eq) {
      // For an inequality x_j takes over the row's key, so its future multiplier needs a matching
      // side. An equality ends with x_j fixed, which accepts any sign. The loop after this asks
      // the same of the row's other variables, and a refusal happens before the push.
      const double f = sol->slc[i] + d - sol->suc[i];
      if ((f > tol && !prslv_haslower(bkc)) || (f < -tol && !prslv_hasupper(bkc))) *refused = 1;
    }
    for (int32_t k = 0; k < rowlen && !*refused; ++k) {
      const int32_t l = rowcols[k], lk = ctx->bkx[l];
      if (l == j || lk == KVR_BK_FX) continue;
      const double g = sol->slx[l] - (rowvals[k] * d + sol->sux[l]);
      if ((g > tol && !prslv_haslower(lk)) || (g < -tol && !prslv_hasupper(lk))) *refused = 1;
    }
    if (*refused) return 0;
  }
  const int32_t nz = work->connz[i], vz = work->varnz[j];
  int32_t *ints;
  double *dbls;
  // Seven integers and six doubles lead the record. The row contributes nz entries and the column
  // vz - 1, since row i is stored with the row, which gives nz + vz + 6 and nz + vz + 5.
  const int32_t r = prslv_push(ctx, param, stats, 8, int64_t(nz) + vz + 6, int64_t(nz) + vz + 5,
                               0, 0, &ints, &dbls);
  if (r) return r;
  stats->numelim += 1;
  prlog_logvar(param, ctx, 3, 1, PRLOG_ELIMINATE, j, ctx->blx[j], ctx->bux[j], ctx->bkx[j]);
  prlog_logcon(param, ctx, 3, 1, PRLOG_ELIMINATE, i, ctx->blc[i], ctx->buc[i], bkc);
  // Taken now because keptd reads the cost of x_j, the key of row i and its dual, and the code
  // below changes them.
  const double dkept = updating(param, sol) && param->updatedual ? keptd(ctx->cx[j]) : 0.0;
  ints[0] = i;
  ints[1] = j;
  ints[2] = nz;
  ints[3] = vz;
  ints[4] = 0;
  ints[5] = bkc;
  ints[6] = ctx->bkx[j];
  int64_t pi = 7, pd = 0;
  for (double v : {ctx->cc[i], ctx->blc[i], ctx->buc[i], ctx->cx[j], ctx->blx[j], ctx->bux[j]})
    dbls[pd++] = v;
  double found = 0;
  for (int32_t k = 0; k < rowlen; ++k) {
    const int32_t l = rowcols[k];
    if (ctx->bkx[l] == KVR_BK_FX) continue;
    sysenv_assert(sys, kSrc, __LINE__, pi < 7 + nz);
    ints[pi++] = l;
    dbls[pd++] = rowvals[k];
    if (l == j) found = rowvals[k];
  }
  sysenv_assert(sys, kSrc, __LINE__, pi == 7 + nz && found == a);
  for (int32_t k = 0; k < collen; ++k) {
    const int32_t rr = colrows[k];
    if (rr == i || ctx->bkc[rr] == KVR_BK_FR) continue;
    ints[pi++] = rr;
    dbls[pd++] = colvals[k];
  }
  sysenv_assert(sys, kSrc, __LINE__, pi == ctx->stknint && pd == ctx->stkndbl);

  // Substituting x_j moves its cost to the others. For 6x + y subject to 2x + 3y = 8, t is 3, so y
  // costs 1 - 9 = -8, and the constant gains 6 * 4 = 24 further down.
  const double t = ctx->cx[j] / a;
  for (int32_t k = 0; k < rowlen; ++k) {
    const int32_t l = rowcols[k];
    if (l != j && ctx->bkx[l] != KVR_BK_FX) ctx->cx[l] -= t * rowvals[k];
  }
  const double mid = eq ? (ctx->blc[i] + ctx->buc[i]) / 2 : 0.0;
  const double absa = std::fabs(a);
  // The constant part of x_j, mid / a, is also taken out of the sides of every other row that
  // contains it. With mid = 8, a = 2 and an entry of 5 those sides fall by 20. The variable itself
  // ends up fixed at 0 with no cost.
  if (eq) {
    ctx->cfix += mid * ctx->cc[i];
    ctx->cfix += ctx->cx[j] * (mid / a);
    for (int32_t k = 0; k < collen; ++k) {
      const int32_t rr = colrows[k];
      if (rr == i || ctx->bkc[rr] == KVR_BK_FR) continue;
      const double h = (mid / a) * colvals[k];
      ctx->cfix += ctx->cc[rr] * h;
      if (prslv_haslower(ctx->bkc[rr])) ctx->blc[rr] -= h;
      if (prslv_hasupper(ctx->bkc[rr])) ctx->buc[rr] -= h;
    }
    prlog_setvarfixed(param, ctx, stats, work->varnz, j, 0.0, 0.0);
  } else {
    // Example: 4 <= 2x + 3y <= 10 with a cost of 6 on x and a row cost of 1. The new x_j lies
    // between 2 and 5 and costs (3 + 1) * 2 = 8. Dividing by |a| and not by a lets the sides keep
    // their order and the row's key carry over unchanged.
    const double lo = prslv_haslower(bkc) ? ctx->blc[i] / absa : -PRSLV_INF;
    const double up = prslv_hasupper(bkc) ? ctx->buc[i] / absa : PRSLV_INF;
    prlog_setvarbound(param, ctx, stats, j, bkc, (t + ctx->cc[i]) * absa, lo, up);
  }
  prlog_freecon(param, ctx, stats, work->connz, i, 0.0);
  prslv_commit(ctx, param, stats, &ints, &dbls);

  if (updating(param, sol)) {
    if (eq) sol->skx[j] = KVR_SK_FIX;
    else sol->skx[j] = sol->skc[i];
    sol->skc[i] = param->basisstatus ? KVR_SK_BAS : KVR_SK_UNK;
    if (param->updateprimal) {
      if (eq) {
        for (int32_t k = 0; k < collen; ++k) {
          const int32_t rr = colrows[k];
          if (ctx->bkc[rr] != KVR_BK_FR) sol->xc[rr] -= colvals[k] * mid / a;
        }
        sol->xx[j] = ctx->blx[j];
      } else {
        // The kept activity of the row divided by |a| is the value of the variable in its new
        // meaning, so it must be read before xc of the row is cleared.
        sol->xx[j] = sol->xc[i] / absa;
      }
      sol->xc[i] = 0;
    }
    if (param->updatedual) {
      const double d = dkept;
      // A transfer within the tolerance counts as zero, and the other variables then keep their
      // multipliers and status.
      if (std::fabs(d) > tol) {
        for (int32_t k = 0; k < rowlen; ++k) {
          const int32_t l = rowcols[k], lk = ctx->bkx[l];
          if (l == j || lk == KVR_BK_FX) continue;
          // The same formula as in the refusal test, now stored. A status that points to the side
          // whose multiplier has just vanished is set to unknown.
          const double g = sol->slx[l] - (rowvals[k] * d + sol->sux[l]);
          if (lk == KVR_BK_LO || lk == KVR_BK_RA) {
            if (g >= 0 && sol->skx[l] == KVR_SK_UPR) sol->skx[l] = KVR_SK_UNK;
            sol->slx[l] = std::max(g, 0.0);
            if (lk == KVR_BK_RA) sol->sux[l] = std::max(-g, 0.0);
          } else if (lk == KVR_BK_UP) {
            if (g <= 0 && sol->skx[l] == KVR_SK_LOW) sol->skx[l] = KVR_SK_UNK;
            sol->sux[l] = std::max(-g, 0.0);
          }
        }
      }
      if (eq) {
        sol->slx[j] = std::max(ctx->cx[j], 0.0);
        sol->sux[j] = std::max(-ctx->cx[j], 0.0);
      } else {
        // The variable is the row's activity divided by |a|, so its multipliers are the row's
        // times |a|. With d = 0, slc = 3 and |a| = 2, slx becomes 6.
        const double g = d + sol->slc[i] - sol->suc[i];
        sol->slx[j] = std::max(g, 0.0) * absa;
        sol->sux[j] = std::max(-g, 0.0) * absa;
      }
      sol->y[i] = sol->slc[i] = sol->suc[i] = 0;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- doubleton chains

int32_t prlog_elimdoubletonchain(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                 prslv_stats *stats, prslv_work *work, prslv_access *acc,
                                 int32_t i0, int32_t k, const int32_t *rows, const int32_t *vars,
                                 int32_t *refused, prlog_pattern *pat, stkbuf *stk) {
  sysenv *sys = ctx->sys;
  *refused = 0;
  // Row lengths are asked for without index or value arrays, just to size the record. The rows are
  // read again during the elimination, and the assert near the end compares the two totals.
  int64_t total = 0;
  for (int32_t t = 0; t < k; ++t) {
    int32_t len = 0;
    prslv_getrowcol(acc, 1, rows[t], &len, nullptr, nullptr);
    total += len;
  }
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 33, 6 * int64_t(k) + 2 + total,
                               7 * int64_t(k) + total, 0, 0, &ints, &dbls);
  if (r) return r;
  prlog_printf(param, ctx, 5, "Eliminate variable doubleton chain. Number of variables: %d.\n",
               k);
  // Ints: k, i0, then blocks of k (rows, variables, row keys, variable keys,
  // lengths, equality flags), then the rows' columns. Doubles: blocks of k
  // (row costs, blc, buc, variable costs, blx, bux, root coefficients), then
  // the rows' values.
  int32_t *irow = ints + 2, *ivar = irow + k, *ibkc = ivar + k, *ibkx = ibkc + k;
  int32_t *ilen = ibkx + k, *ieq = ilen + k, *icol = ieq + k;
  double *dcc = dbls, *dblc = dcc + k, *dbuc = dblc + k, *dcx = dbuc + k, *dblx = dcx + k;
  double *dbux = dblx + k, *droot = dbux + k, *dval = droot + k;
  ints[0] = k;
  ints[1] = i0;
  // Stores what the elimination steps will overwrite in rows and bounds. Variable costs and root
  // coefficients are missing here on purpose, because earlier steps of the chain can still change
  // them.
  for (int32_t t = 0; t < k; ++t) {
    const int32_t rt = rows[t], vt = vars[t];
    prlog_logcon(param, ctx, 3, 1, PRLOG_CURRENT, rt, ctx->blc[rt], ctx->buc[rt], ctx->bkc[rt]);
    prlog_logvar(param, ctx, 3, 1, PRLOG_CURRENT, vt, ctx->blx[vt], ctx->bux[vt], ctx->bkx[vt]);
    irow[t] = rt;
    ivar[t] = vt;
    ibkc[t] = ctx->bkc[rt];
    ibkx[t] = ctx->bkx[vt];
    dcc[t] = ctx->cc[rt];
    dblc[t] = ctx->blc[rt];
    dbuc[t] = ctx->buc[rt];
    dblx[t] = ctx->blx[vt];
    dbux[t] = ctx->bux[vt];
  }
  // The root row's pattern.
  {
    // The root row is spread into a dense array with a mask, so that each step can look up a
    // variable directly. The mask has to be clear on entry: a bit left over would make a variable
    // look present. It is cleared again before returning.
    auto *vals = static_cast<double *>(
        stkbuf_push(stk, kSrc, __LINE__, sizeof(double) * std::max(ctx->numvar, 1), 8));
    int32_t len = 0;
    prslv_getrowcol(acc, 1, i0, &len, pat->patidx, vals);
    pat->patlen = len;
    for (int32_t q = 0; q < len; ++q) {
      pat->patval[pat->patidx[q]] = vals[q];
      bitvec_setbit(pat->patmask, pat->patidx[q]);
    }
    stkbuf_popt(stk, kSrc, __LINE__, &vals);
  }
  const bool upd = updating(param, sol);
  int64_t off = 0;
  for (int32_t t = 0; t < k; ++t) {
    const int32_t rt = rows[t], v = vars[t];
    sysenv_assert(sys, kSrc, __LINE__, ctx->bkx[v] != KVR_BK_FX);
    int32_t len = 0;
    prslv_getrowcol(acc, 1, rt, &len, icol + off, dval + off);
    ilen[t] = len;
    const int32_t *cols = icol + off;
    const double *vals = dval + off;
    off += len;
    const int32_t pos = i32vec_find(len, v, cols);
    sysenv_assert(sys, kSrc, __LINE__, pos < len);
    const double w = vals[pos], V = pat->patval[v];
    // Read only when the step is reached, since a previous step may have altered both numbers by
    // substitution. The record thus holds them as this step found them.
    dcx[t] = ctx->cx[v];
    droot[t] = V;
    sysenv_assert(sys, kSrc, __LINE__, std::fabs(w) >= param->tolaij);
    for (int32_t q = 0; q < len; ++q) {
      const int32_t l = cols[q];
      const double arl = vals[q];
      sysenv_assert(sys, kSrc, __LINE__, ctx->bkx[l] != KVR_BK_FX);
      // Row rt is about to vanish, so each of its variables loses one entry, v included.
      work->varnz[l] -= 1;
      sysenv_assert(sys, kSrc, __LINE__, work->varnz[l] >= 0);
      if (work->varnz[l] == 1) prslv_queuevar(work->queue, l);
      if (l == v) continue;
      // Replaces v by the rest of row rt divided by the pivot. With a cost of 6 on v, an entry of
      // 3 and w = 2, the other variable's cost falls by 9.
      ctx->cx[l] -= ctx->cx[v] * arl / w;
      if (bitvec_test(pat->patmask, l)) {
        // The same substitution in the root row. With V = 3 and the row v - 2l = 4, the
        // coefficient of l grows by 6.
        pat->patval[l] -= arl * V / w;
      } else {
        // A variable new to the root row gains an entry there, which offsets the one it has just
        // lost in row rt.
        bitvec_setbit(pat->patmask, l);
        pat->patidx[pat->patlen++] = l;
        pat->patval[l] = -arl * V / w;
        work->varnz[l] += 1;
      }
    }
    const double absw = std::fabs(w);
    // In an equality v is gone for good: its constant part m / w goes into the objective and the
    // root's sides. For v - 2l = 4 with a root coefficient of 3, the root sides fall by 12.
    // Clearing the mask bit is enough to drop v, as the final pass skips indexes whose bit is off.
    if (ctx->bkc[rt] == KVR_BK_FX) {
      ieq[t] = 1;
      const double m = (ctx->blc[rt] + ctx->buc[rt]) / 2;
      bitvec_clearbit(pat->patmask, v);
      ctx->cfix += ctx->cc[rt] * m + ctx->cx[v] * m / w;
      sysenv_assert(sys, kSrc, __LINE__, ctx->bkc[i0] != KVR_BK_FR);
      const double L = m * V / w;
      ctx->cfix += ctx->cc[i0] * L;
      if (prslv_haslower(ctx->bkc[i0])) ctx->blc[i0] -= L;
      if (prslv_hasupper(ctx->bkc[i0])) ctx->buc[i0] -= L;
      prlog_setvarfixed(param, ctx, stats, work->varnz, v, 0.0, 0.0);
      if (upd) {
        sol->skx[v] = KVR_SK_FIX;
        if (param->updateprimal) sol->xx[v] = 0, sol->xc[i0] -= L;
      }
    } else {
      // v stays in the root row as the activity of row rt over |w|.
      ieq[t] = 0;
      // With w = -2, V = 3, a cost of 5 and a row cost of 1, the root coefficient becomes -3 and
      // the cost 2 - 5 = -3. The sign change makes up for dividing by |w|, which in turn keeps the
      // sides of the row in order.
      pat->patval[v] = w > 0 ? V : -V;
      const int32_t key = ctx->bkc[rt];
      const double cost = ctx->cc[rt] * absw + (w > 0 ? ctx->cx[v] : -ctx->cx[v]);
      const double lo = prslv_haslower(key) ? ctx->blc[rt] / absw : -PRSLV_INF;
      const double up = prslv_hasupper(key) ? ctx->buc[rt] / absw : PRSLV_INF;
      prlog_setvarbound(param, ctx, stats, v, key, cost, lo, up);
      // The root row is now the one place where v occurs, so v becomes a column singleton and is
      // worth looking at again.
      work->varnz[v] = 1;
      prslv_queuevar(work->queue, v);
      if (upd) {
        sol->skx[v] = sol->skc[rt];
        if (param->updateprimal) sol->xx[v] = sol->xc[rt] / absw;
        if (param->updatedual) sol->slx[v] = sol->slc[rt] * absw, sol->sux[v] = sol->suc[rt] * absw;
      }
    }
    prlog_freecon(param, ctx, stats, work->connz, rt, 0.0);
    if (upd) {
      sol->skc[rt] = param->basisstatus ? KVR_SK_BAS : KVR_SK_SUPBAS;
      if (param->updateprimal) sol->xc[rt] = 0;
      if (param->updatedual) sol->y[rt] = sol->slc[rt] = sol->suc[rt] = 0;
    }
  }
  prslv_queuecon(work->queue, i0);
  // Many root coefficients may have changed, so its activity is rebuilt from nothing and not
  // corrected term by term.
  work->ncilax[i0] = work->nciuax[i0] = 0;
  work->lax[i0] = work->uax[i0] = 0;
  // Entries that cancelled out leave the root; the rest make its activity.
  int32_t kept = 0;
  for (int32_t q = 0; q < pat->patlen; ++q) {
    const int32_t l = pat->patidx[q];
    // Skips variables that equality steps removed and clears each mask bit on the way, which
    // leaves the mask empty for the next call.
    if (!bitvec_test(pat->patmask, l)) continue;
    bitvec_clearbit(pat->patmask, l);
    const double u = pat->patval[l];
    // Nearly cancelled coefficients are dropped, because a later division by one of them would
    // blow up rounding errors. The variable loses its entry in the root accordingly.
    if (std::fabs(u) <= param->tolaij) {
      work->varnz[l] -= 1;
      if (work->varnz[l] == 1) prslv_queuevar(work->queue, l);
      continue;
    }
    pat->patidx[kept++] = l;
    checkpro_addactivity(ctx, work, work->ncilax, work->nciuax, work->lax, work->uax,
                         ctx->blx[l], ctx->bux[l], u, i0, ctx->bkx[l]);
  }
  // pat now describes the new root row: kept indexes in patidx and coefficients in patval under
  // the variable's index. The root's entries are not written back into a matrix in this function.
  pat->patlen = kept;
  work->connz[i0] = kept;
  sysenv_assert(sys, kSrc, __LINE__, off == total);
  prslv_commit(ctx, param, stats, &ints, &dbls);
  return 0;
}

// ---------------------------------------------------------------- column singleton as a slack

int32_t prlog_conslack(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                       prslv_stats *stats, double a, prslv_work *work, int32_t i, int32_t j,
                       int32_t rowlen, const int32_t *rowcols, const double *rowvals,
                       int32_t collen, const int32_t *colrows, const double *colvals) {
  sysenv *sys = ctx->sys;
  const int32_t bkc = ctx->bkc[i], bkx = ctx->bkx[j];
  // The row's sides less the range a x_j covers; a side needs the bound of
  // x_j it uses.
  const bool pos = a >= 0;
  // Example: 2 <= y + 3x <= 10 with 0 <= x <= 2. The term 3x covers 0 to 6, so the rest must lie
  // between 2 - 6 = -4 and 10 - 0 = 10. A negative entry uses the opposite bounds, and a missing
  // bound makes that side vanish.
  const bool haslo = prslv_haslower(bkc) && (pos ? prslv_hasupper(bkx) : prslv_haslower(bkx));
  const bool hasup = prslv_hasupper(bkc) && (pos ? prslv_haslower(bkx) : prslv_hasupper(bkx));
  const double lo = haslo ? ctx->blc[i] - a * (pos ? ctx->bux[j] : ctx->blx[j]) : -PRSLV_INF;
  const double up = hasup ? ctx->buc[i] - a * (pos ? ctx->blx[j] : ctx->bux[j]) : PRSLV_INF;
  const int32_t key = haslo && hasup ? KVR_BK_RA : haslo ? KVR_BK_LO : hasup ? KVR_BK_UP : KVR_BK_FR;
  if (key == KVR_BK_FR) sysenv_assert(sys, kSrc, __LINE__, work->connz[i] > 0);
  // Entries need storing only when no side is left and the row disappears; x_j itself is not among
  // them. In the other cases the row stays in the matrix and the record ends after its fixed part.
  const int32_t n = key == KVR_BK_FR ? work->connz[i] - 1 : 0;
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 19, 5 + int64_t(n), 7 + int64_t(n), 0, 0,
                               &ints, &dbls);
  if (r) return r;
  prlog_printf(param, ctx, 5, "Constraint variable %d and variable %d is duplicate. %d\n",
               i + param->indexbase, j + param->indexbase, i + param->indexbase);
  prlog_logcon(param, ctx, 3, 1, PRLOG_CURRENT, i, ctx->blc[i], ctx->buc[i], bkc);
  prlog_logvar(param, ctx, 3, 1, PRLOG_CURRENT, j, ctx->blx[j], ctx->bux[j], bkx);
  ints[0] = i;
  ints[1] = bkc;
  ints[2] = j;
  ints[3] = bkx;
  ints[4] = n;
  dbls[0] = ctx->cc[i];
  dbls[1] = ctx->blc[i];
  dbls[2] = ctx->buc[i];
  dbls[3] = ctx->cx[j];
  dbls[4] = a;
  dbls[5] = ctx->blx[j];
  dbls[6] = ctx->bux[j];
  // Must run while ctx still has the old bounds of x_j. Fixing it at 0 swaps its old contribution
  // to the activities for a zero one.
  prlog_updatecolact(param, ctx, work, j, collen, colrows, 0.0, 0.0, colvals, KVR_BK_FX);
  work->connz[i] -= 1;
  prlog_setvarfixed(param, ctx, stats, work->varnz, j, 0.0, 0.0);
  if (key == KVR_BK_FR) {
    sysenv_assert(sys, kSrc, __LINE__, work->islinear[j] != 0);
    int32_t count = 0;
    for (int32_t q = 0; q < rowlen; ++q) {
      const int32_t v = rowcols[q];
      if (v == j || ctx->bkx[v] == KVR_BK_FX) continue;
      // Further entries are counted but not stored, so a disagreement with connz shows up in the
      // check below and not as an overrun.
      if (count < n) {
        ints[5 + count] = v;
        dbls[7 + count] = rowvals[q];
      }
      ++count;
      work->varnz[v] -= 1;
      sysenv_assert(sys, kSrc, __LINE__, work->varnz[v] >= 0);
      if (work->varnz[v] == 1) prslv_queuevar(work->queue, v);
      ctx->cx[v] += rowvals[q] * ctx->cc[i];
    }
    if (count != work->connz[i])
      sysenv_printf(sys, "i: %d nz: %d connz: %d\n", i, count, work->connz[i]);
    sysenv_assert(sys, kSrc, __LINE__, i < ctx->numcon && count == work->connz[i]);
    prlog_freecon(param, ctx, stats, work->connz, i, 0.0);
  } else {
    prlog_setconbound(param, ctx, stats, i, key, ctx->cc[i], lo, up);
  }
  prslv_commit(ctx, param, stats, &ints, &dbls);
  if (updating(param, sol)) {
    sol->skx[j] = KVR_SK_FIX;
    if (key == KVR_BK_FR) {
      sol->skc[i] = param->basisstatus ? KVR_SK_BAS : KVR_SK_UNK;
    } else {
      if (sol->skc[i] == KVR_SK_LOW && !prslv_haslower(key)) sol->skc[i] = KVR_SK_UNK;
      if (sol->skc[i] == KVR_SK_UPR && !prslv_hasupper(key)) sol->skc[i] = KVR_SK_UNK;
    }
    if (param->updateprimal) {
      // Uses the old value of x_j, which the last statement of this block then replaces by 0. Row
      // i is included by name because it may have become free just above.
      for (int32_t q = 0; q < collen; ++q)
        if (ctx->bkc[colrows[q]] != KVR_BK_FR || colrows[q] == i)
          sol->xc[colrows[q]] -= sol->xx[j] * colvals[q];
      if (key == KVR_BK_FR) sol->xc[i] = 0;
      sol->xx[j] = ctx->blx[j];
    }
    if (param->updatedual) {
      if (key == KVR_BK_FR) sol->y[i] = sol->slc[i] = sol->suc[i] = 0;
      sol->slx[j] = std::max(ctx->cx[j], 0.0);
      sol->sux[j] = std::max(-ctx->cx[j], 0.0);
    }
  }
  return 0;
}

// ---------------------------------------------------------------- doubleton equalities

prlog_dbounds prlog_doubletonbounds(int32_t bkj, double blj, double buj, int32_t bkk, double blk,
                                    double buk, double a, double b, double r, int32_t j,
                                    int32_t k, int32_t none) {
  // Solves a x_j + b x_k = r for x_j at each end of x_k. The index none must differ from j and k;
  // it marks a side nobody supplies, and the source tells later which variable's bound is in
  // force.
  prlog_dbounds d{prslv_haslower(bkj) ? blj : -PRSLV_INF, prslv_hasupper(bkj) ? buj : PRSLV_INF,
                  prslv_haslower(bkj) ? j : none, prslv_hasupper(bkj) ? j : none};
  const double Y = (r - blk * b) / a, Z = (r - buk * b) / a;
  const bool same = std::min(a, b) >= 0 || std::max(a, b) <= 0;
  // The strict comparison lets x_j keep its own bound on a tie, so k is named as the source only
  // when it really tightens.
  auto lower = [&](double v) {
    if (d.losrc == none || v > d.lo) d.lo = v, d.losrc = k;
  };
  auto upper = [&](double v) {
    if (d.upsrc == none || v < d.up) d.up = v, d.upsrc = k;
  };
  // With equal signs x_j falls as x_k rises, so the upper bound of x_k gives the lower bound of
  // x_j. For 2 x_j + x_k = 10 with x_k in 0 to 4, Z = 3 is the lower and Y = 5 the upper bound.
  // With opposite signs both move together.
  if (same) {
    if (prslv_hasupper(bkk)) lower(Z);
    if (prslv_haslower(bkk)) upper(Y);
  } else {
    if (prslv_hasupper(bkk)) upper(Z);
    if (prslv_haslower(bkk)) lower(Y);
  }
  return d;
}

int32_t prlog_doubletoneq(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                          prslv_stats *stats, prslv_work *work, double a, double b, int32_t i,
                          int32_t j, int32_t k, int32_t collen, const int32_t *colrows,
                          const double *colvals, int32_t *declined) {
  *declined = std::fabs(a) * param->toldoubleton > std::fabs(b);
  // Declines, with nothing changed, when the entry of the variable to be eliminated is small
  // compared with the other one, since dividing by it would enlarge costs. With a = 1 and
  // toldoubleton 0.01 any |b| below 0.01 is declined.
  if (*declined) return 0;
  int32_t *ints;
  double *dbls;
  int32_t r = prslv_push(ctx, param, stats, 34, 5, 11, 0, 0, &ints, &dbls);
  if (r) return r;
  stats->numdoubletoneq += 1;
  const int32_t n = ctx->numvar;
  const int32_t bkj = ctx->bkx[j], bkk = ctx->bkx[k];
  ints[0] = i;
  ints[1] = j;
  ints[2] = k;
  ints[3] = bkj;
  ints[4] = bkk;
  const double rhs = (ctx->blc[i] + ctx->buc[i]) * 0.5;
  const double fields[11] = {ctx->cc[i], ctx->blc[i], ctx->buc[i], ctx->cx[j],
                             ctx->blx[j], ctx->bux[j], ctx->cx[k], ctx->blx[k],
                             ctx->bux[k], a,          b};
  std::copy_n(fields, 11, dbls);
  const prlog_dbounds d = prlog_doubletonbounds(bkj, ctx->blx[j], ctx->bux[j], bkk, ctx->blx[k],
                                                ctx->bux[k], a, b, rhs, j, k, n);
  const bool hl = d.losrc != n, hu = d.upsrc != n;
  const int32_t key = hl && hu ? KVR_BK_RA : hl ? KVR_BK_LO : hu ? KVR_BK_UP : KVR_BK_FR;
  // Puts x_k = (rhs - a x_j) / b into the objective. For 2 x_j + x_k = 10 with costs 1 and 3, the
  // constant gains 30 and x_j ends with 1 - 6 = -5. Both expressions need the cost of x_k before
  // it is cleared.
  ctx->cfix += rhs * ctx->cc[i] + ctx->cx[k] * rhs / b;
  const double cost = ctx->cx[j] - ctx->cx[k] * a / b;
  const bool same = std::min(a, b) >= 0 || std::max(a, b) <= 0;
  const bool upd = updating(param, sol);
  double v1 = 0, v2 = 0;
  // Bound multipliers of x_k pass to x_j with the factor |a / b|, on the side its bound maps to.
  // With a = 2, b = 1 and sux = 3 on x_k, slx of x_j gains 6. They are worked out now because
  // x_k's multipliers are zeroed before this function ends.
  if (upd && param->updatedual) {
    if (same) v1 = a * sol->sux[k] / b, v2 = a * sol->slx[k] / b;
    else v1 = -a * sol->slx[k] / b, v2 = -a * sol->sux[k] / b;
  }
  prlog_freecon(param, ctx, stats, work->connz, i, 0.0);
  ctx->cx[k] = 0;
  // The old contribution of x_j goes out and the new one comes in while ctx still holds the old
  // bounds. Row i was freed just before, so it is skipped here.
  for (int32_t q = 0; q < collen; ++q) {
    const int32_t p = colrows[q];
    if (ctx->bkc[p] == KVR_BK_FR || colvals[q] == 0) continue;
    checkpro_removeactivity(ctx, work, p, j, bkj, ctx->blx[j], ctx->bux[j], colvals[q]);
    checkpro_addactivity(ctx, work, work->ncilax, work->nciuax, work->lax, work->uax, d.lo, d.up,
                         colvals[q], p, key);
  }
  prlog_setvarfixed(param, ctx, stats, work->varnz, k, 0.0, 0.0);
  prlog_setvarbound(param, ctx, stats, j, key, cost, d.lo, d.up);
  if (--work->varnz[j] == 1) prslv_queuevar(work->queue, j);
  // Committed before the checks at the end, since prlog_fixvaratvalue may push another record on
  // top of this one.
  prslv_commit(ctx, param, stats, &ints, &dbls);
  if (upd) {
    const int32_t skj = sol->skx[j], skk = sol->skx[k];
    if (!(skj == KVR_SK_BAS && skk == KVR_SK_BAS)) {
      // If x_k sat at the bound that now limits x_j, x_j takes the matching side. With equal
      // signs, x_k at its upper bound means x_j at its lower one. Otherwise a basic x_j loses that
      // status and a nonbasic one keeps what it had.
      int32_t s = KVR_SK_UNK;
      if (d.losrc == k && skk == (same ? KVR_SK_UPR : KVR_SK_LOW)) s = KVR_SK_LOW;
      else if (d.upsrc == k && skk == (same ? KVR_SK_LOW : KVR_SK_UPR)) s = KVR_SK_UPR;
      if (skj == KVR_SK_BAS || s != KVR_SK_UNK) sol->skx[j] = s;
    }
    if (param->updatedual) sol->slx[j] += v1, sol->sux[j] += v2;
    sol->skc[i] = param->basisstatus ? KVR_SK_BAS : KVR_SK_UNK;
    sol->skx[k] = KVR_SK_FIX;
    if (param->updateprimal) sol->xc[i] = 0, sol->xx[k] = 0;
    if (param->updatedual) {
      sol->slx[k] = sol->sux[k] = 0;
      sol->y[i] = -ctx->cc[i];
      sol->slc[i] = sol->suc[i] = 0;
    }
  }
  for (int32_t q = 0; q < collen; ++q)
    if (ctx->bkc[colrows[q]] != KVR_BK_FR) prslv_queuecon(work->queue, colrows[q]);
  // Bounds taken from two sources can cross or meet. A crossing beyond tolx is reported as
  // infeasible, and anything up to a width of tolx becomes a fixing at the midpoint. The variable
  // stays ranged until then, so the fixing can store its column.
  if (key != KVR_BK_RA || stats->prosta) return 0;
  r = prlog_rangedvarinfeas(param, ctx, sol, stats, j);
  if (r || stats->prosta) return r;
  if (ctx->bux[j] - ctx->blx[j] <= param->tolx)
    return prlog_fixvaratvalue(param, ctx, sol, stats, work, j, (ctx->blx[j] + ctx->bux[j]) * 0.5,
                               collen, colrows, colvals, 0);
  return 0;
}

// ---------------------------------------------------------------- bound relaxation

int32_t prlog_relaxvarbounds(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, int32_t j, int32_t count,
                             const int32_t *rows, const double *vals, int32_t rellow,
                             int32_t relupr, int32_t *blocked) {
  sysenv *sys = ctx->sys;
  const int32_t b = ctx->bkx[j];
  sysenv_assert(sys, kSrc, __LINE__, b != KVR_BK_FX);
  if (blocked) *blocked = 0;
  // A bound whose kept multiplier matters stays, and so does its partner.
  if (param->keepdual && sol && sol->hassol &&
      ((rellow && prslv_haslower(b) && sol->slx[j] >= param->tols) ||
       (relupr && prslv_hasupper(b) && sol->sux[j] >= param->tols))) {
    if (blocked) *blocked = 1;
    return 0;
  }
  // The record kind follows from what was asked and the new key from what remains. A ranged
  // variable losing its lower side gets kind 13 and keeps its upper bound; a variable with a lower
  // bound only, asked to lose both, gets kind 15 and becomes free. Asking for nothing that exists
  // is a fatal error.
  int32_t key = -1, rtype = 0;
  if (rellow && relupr) {
    if (b == KVR_BK_LO || b == KVR_BK_RA || b == KVR_BK_UP) key = KVR_BK_FR, rtype = 15;
  } else if (rellow) {
    if (b == KVR_BK_LO) key = KVR_BK_FR, rtype = 13;
    else if (b == KVR_BK_RA) key = KVR_BK_UP, rtype = 13;
  } else if (relupr) {
    if (b == KVR_BK_RA) key = KVR_BK_LO, rtype = 14;
    else if (b == KVR_BK_UP) key = KVR_BK_FR, rtype = 14;
  }
  if (rtype == 0)
    sysenv_fatal(sys, kSrc, __LINE__, "No relaxing  rellow: %d relupr: %d", rellow, relupr);
  // Both sides of a variable that has only one: the record keeps both values.
  const bool lower = rtype != 14, upper = rtype != 13;
  int32_t *ints;
  double *dbls;
  const int32_t r =
      prslv_push(ctx, param, stats, rtype, 2, rtype == 15 ? 2 : 1, 0, 0, &ints, &dbls);
  if (r) return r;
  (rtype == 13 ? stats->numrellow : rtype == 14 ? stats->numrelupr : stats->numrelra) += 1;
  ints[0] = j;
  ints[1] = b;
  int32_t d = 0;
  // The lower value precedes the upper one when both are stored, and kinds 13 and 14 store a
  // single number in the first place.
  if (lower) dbls[d++] = ctx->blx[j];
  if (upper) dbls[d++] = ctx->bux[j];
  prlog_logvar(param, ctx, 5, 1, PRLOG_CURRENT, j, ctx->blx[j], ctx->bux[j], b);
  prlog_logvar(param, ctx, 5, 1, PRLOG_RELAXING, j, ctx->blx[j], ctx->bux[j], key);
  // The bound values are passed on unchanged; the new key alone turns the dropped side into an
  // infinite term of the activities. As elsewhere this precedes prlog_setvarbound, which replaces
  // the old key.
  prlog_updatecolact(param, ctx, work, j, count, rows, ctx->blx[j], ctx->bux[j], vals, key);
  prlog_setvarbound(param, ctx, stats, j, key, ctx->cx[j], ctx->blx[j], ctx->bux[j]);
  if (work->varnz[j] == 1) prslv_queuevar(work->queue, j);
  prslv_commit(ctx, param, stats, &ints, &dbls);
  if (updating(param, sol)) {
    if ((sol->skx[j] == KVR_SK_LOW && !prslv_haslower(key)) ||
        (sol->skx[j] == KVR_SK_UPR && !prslv_hasupper(key)))
      sol->skx[j] = KVR_SK_UNK;
    if (param->updatedual) {
      if (!prslv_hasupper(key)) sol->sux[j] = 0;
      if (!prslv_haslower(key)) sol->slx[j] = 0;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- forcing variables

int32_t prlog_forcingvar(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                         prslv_stats *stats, prslv_work *work, int32_t j, int32_t atlower,
                         const int32_t *gly, const int32_t *guy, const double *glyval,
                         const double *guyval, double *sumlo, double *sumup, prslv_access *acc,
                         prslv_rowcolfn rowcol, stkbuf *stk) {
  sysenv *sys = ctx->sys;
  const int32_t m = ctx->numcon, n = ctx->numvar;
  const double p = param->tolaij, e = param->tols;
  prlog_logvar(param, ctx, 0, 1, PRLOG_FORCING, j, ctx->blx[j], ctx->bux[j], ctx->bkx[j]);
  // A column has at most one entry per row, so m elements are enough. release returns the two
  // buffers in the reverse order of their allocation, and every exit from here on goes through it.
  auto *crow = static_cast<int32_t *>(
      stkbuf_push(stk, kSrc, __LINE__, sizeof(int32_t) * std::max(m, 1), 8));
  auto *cval = static_cast<double *>(
      stkbuf_push(stk, kSrc, __LINE__, sizeof(double) * std::max(m, 1), 8));
  auto release = [&](int32_t r) {
    stkbuf_popt(stk, kSrc, __LINE__, &cval);
    stkbuf_popt(stk, kSrc, __LINE__, &crow);
    return r;
  };
  int32_t s = 0;
  rowcol(acc, 0, j, &s, crow, cval);
  // The position that bounds each row's dual on the side the fixing uses.
  auto lowside = [&](double a) {
    // Picks gly or guy for a row from the sign of its entry and from the bound x_j is fixed at. An
    // entry within tolaij has no usable sign.
    if (std::fabs(a) <= p) sysenv_fatal(sys, kSrc, __LINE__, "Impossible");
    return atlower ? a > p : a < -p;
  };
  // Rows that do not bound their own dual sit at the bound their dual's
  // sign points to.
  for (int32_t t = 0; t < s && stats->prosta == 0; ++t) {
    const int32_t r = crow[t];
    sysenv_assert(sys, kSrc, __LINE__, ctx->bkc[r] != KVR_BK_FR);
    const bool lo = lowside(cval[t]);
    const int32_t b = lo ? gly[r] : guy[r];
    sysenv_assert(sys, kSrc, __LINE__, b >= 0 && b < m + n);
    if (ctx->bkc[r] == KVR_BK_FX || b == r) continue;
    // An inequality whose dual is bounded by some other item has to hold as an equality before
    // that item can be used. u combines the value for the chosen position with the row's cost:
    // non-negative means the lower side, non-positive the upper. Each row changed here gets its
    // own record beneath the one pushed below, so it is undone after it.
    const double u = (lo ? glyval[r] : guyval[r]) + ctx->cc[r];
    const int32_t bk = ctx->bkc[r];
    int32_t res;
    if (prslv_haslower(bk) && u >= -e) {
      res = prlog_fixconatbound(kSrc, __LINE__, param, ctx, sol, stats, work, r, 1);
    } else if (prslv_hasupper(bk) && u <= e) {
      res = prlog_fixconatbound(kSrc, __LINE__, param, ctx, sol, stats, work, r, 0);
    } else {
      sysenv_assert(sys, kSrc, __LINE__, 0);
      res = 0;
    }
    if (res) return release(res);
  }
  if (stats->prosta) return release(0);
  // Sums the row lengths to size the record. Two rows with 3 and 4 entries take 10 + 3 + 7 = 20
  // integers and 12 + 2 + 7 = 21 doubles.
  int64_t T = 0;
  for (int32_t t = 0; t < s; ++t) {
    int32_t c = 0;
    rowcol(acc, 1, crow[t], &c, nullptr, nullptr);
    T += c;
  }
  int32_t *ints;
  double *dbls;
  int32_t res = prslv_push(ctx, param, stats, 23, 5 * int64_t(s) + 3 + T,
                           6 * int64_t(s) + 2 + T, 0, 0, &ints, &dbls);
  if (res) return release(res);
  prlog_printf(param, ctx, 3, "Forcing variable %d.\n", j + param->indexbase);
  stats->numforcevar += 1;
  stats->numforcevarcon += s;
  const int32_t bkj = ctx->bkx[j];
  ints[0] = j;
  ints[1] = bkj;
  ints[2] = s;
  dbls[0] = ctx->blx[j];
  dbls[1] = ctx->bux[j];
  int64_t off = 0;
  // All rows are copied before any is removed, because the next loop changes costs that later rows
  // would otherwise store in altered form. The fields lie in blocks of s: rows, keys, positions,
  // keys of the positions and lengths, followed by the columns. The doubles hold triples per row,
  // bound pairs and costs of the positions, then the values.
  for (int32_t t = 0; t < s; ++t) {
    const int32_t r = crow[t];
    const bool lo = lowside(cval[t]);
    const int32_t b = lo ? gly[r] : guy[r];
    sysenv_assert(sys, kSrc, __LINE__, b >= 0);
    if (b >= m + n) {
      printcon(ctx, r);
      sysenv_fatal(sys, kSrc, __LINE__, "No bounding singleton j: %d i: %d\n", j, r);
    }
    if (b >= m) sysenv_assert(sys, kSrc, __LINE__, work->varnz[b - m] == 1);
    ints[3 + t] = r;
    ints[s + 3 + t] = ctx->bkc[r];
    ints[2 * s + 3 + t] = b;
    dbls[2 + 3 * t] = ctx->cc[r];
    dbls[3 + 3 * t] = ctx->blc[r];
    dbls[4 + 3 * t] = ctx->buc[r];
    if (b < m) {
      ints[3 * s + 3 + t] = ctx->bkc[b];
      dbls[3 * s + 2 + 2 * t] = ctx->blc[b];
      dbls[3 * s + 3 + 2 * t] = ctx->buc[b];
      dbls[5 * s + 2 + t] = ctx->cc[b];
    } else {
      const int32_t q = b - m;
      ints[3 * s + 3 + t] = ctx->bkx[q];
      dbls[3 * s + 2 + 2 * t] = ctx->blx[q];
      dbls[3 * s + 3 + 2 * t] = ctx->bux[q];
      dbls[5 * s + 2 + t] = ctx->cx[q];
    }
    int32_t c = 0;
    int32_t *idx = ints + 5 * s + 3 + off;
    double *val = dbls + 6 * s + 2 + off;
    rowcol(acc, 1, r, &c, idx, val);
    ints[4 * s + 3 + t] = c;
    off += c;
  }
  off = 0;
  for (int32_t t = 0; t < s; ++t) {
    const int32_t r = ints[3 + t], b = ints[2 * s + 3 + t], c = ints[4 * s + 3 + t];
    int32_t *idx = ints + 5 * s + 3 + off;
    double *val = dbls + 6 * s + 2 + off;
    off += c;
    // Swaps a column and its value together to a fixed slot: x_j goes to 0 and the bounding
    // singleton to 1. Code that uses the record can then find both without a search, as the use of
    // val[1] below does.
    auto front = [&](int32_t v, int32_t at) {
      for (int32_t k = at; k < c; ++k) {
        if (idx[k] != v) continue;
        std::swap(idx[k], idx[at]);
        std::swap(val[k], val[at]);
        return;
      }
      sysenv_assert(sys, kSrc, __LINE__, 0);
    };
    front(j, 0);
    // The dual value given to the row. Bounded by a row, it is minus that row's cost, so the cost
    // moves into the variables. Bounded by a singleton, it is the one that makes the singleton's
    // reduced cost 0: a cost of 6 with coefficient 2 gives 3, and a variable with entry 4 then
    // loses 12.
    double lambda;
    if (b < m) {
      lambda = -ctx->cc[b];
    } else {
      const int32_t q = b - m;
      sysenv_assert(sys, kSrc, __LINE__, work->varnz[q] == 1 && q != j);
      front(q, 1);
      if (ctx->bkc[r] != KVR_BK_FX)
        sysenv_fatal(sys, kSrc, __LINE__,
                     "i: %d j: %d not fixed constraint jb: %d cc: %e cx: %e aij: %e", r, j, b,
                     ctx->cc[r], ctx->cx[q], val[1]);
      lambda = ctx->cx[q] / val[1];
      // The row's cost and the singleton's, on the equality's right-hand side.
      ctx->cfix += (ctx->cc[r] + lambda) * 0.5 * (ctx->blc[r] + ctx->buc[r]);
    }
    for (int32_t k = 0; k < c; ++k) {
      const int32_t v = idx[k];
      const double d = val[k] * lambda;
      ctx->cx[v] -= d;
      // The running sums over the columns are optional, and they shift with the cost so that they
      // remain valid for the variables that stay.
      if (sumlo) sumlo[v] -= d;
      if (sumup) sumup[v] -= d;
      sysenv_assert(sys, kSrc, __LINE__, work->varnz[v] > 0);
      if (--work->varnz[v] == 1) prslv_queuevar(work->queue, v);
    }
    if (b >= m) {
      const int32_t q = b - m, kq = ctx->bkx[q];
      // The singleton has at most one finite bound here and is fixed at it, or at 0 when free. Its
      // old key and bounds are already in the record.
      sysenv_assert(sys, kSrc, __LINE__, kq != KVR_BK_RA && kq != KVR_BK_FX);
      const double x = kq == KVR_BK_FR ? 0.0 : prslv_haslower(kq) ? ctx->blx[q] : ctx->bux[q];
      prlog_setvarfixed(param, ctx, stats, work->varnz, q, ctx->cx[q], x);
    }
    prlog_freecon(param, ctx, stats, work->connz, r, 0.0);
  }
  // Every row that contained x_j was taken out in the loop, so no entry may be left. Only then can
  // x_j be fixed without touching a row.
  sysenv_assert(sys, kSrc, __LINE__, work->varnz[j] == 0);
  prlog_setvarfixed(param, ctx, stats, work->varnz, j, ctx->cx[j],
                    bkj == KVR_BK_FR ? 0.0 : atlower ? ctx->blx[j] : ctx->bux[j]);
  if (updating(param, sol)) {
    // The reduced costs of the fixed variables are their final costs, since all their rows are
    // gone. This is why the update runs after both loops.
    auto fixed = [&](int32_t v) {
      sysenv_assert(sys, kSrc, __LINE__, ctx->bkx[v] == KVR_BK_FX);
      sol->skx[v] = KVR_SK_FIX;
      if (param->updateprimal) sol->xx[v] = 0.5 * (ctx->blx[v] + ctx->bux[v]);
      if (param->updatedual) {
        sol->slx[v] = std::max(ctx->cx[v], 0.0);
        sol->sux[v] = std::max(-ctx->cx[v], 0.0);
        if (sol->snx) sol->snx[v] = 0;
      }
    };
    fixed(j);
    for (int32_t t = 0; t < s; ++t) {
      const int32_t r = ints[3 + t], b = ints[2 * s + 3 + t];
      if (b >= m) fixed(b - m);
      sol->skc[r] = param->basisstatus ? KVR_SK_BAS : KVR_SK_UNK;
      if (param->updateprimal) sol->xc[r] = 0;
      if (param->updatedual) sol->y[r] = sol->slc[r] = sol->suc[r] = 0;
    }
  }
  prslv_commit(ctx, param, stats, &ints, &dbls);
  return release(0);
}

// ---------------------------------------------------------------- column singleton in an equality row

int32_t prlog_eqcolsingleton(const char *tagname, int32_t tagline, const prslv_param *param,
                             prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats, double a,
                             prslv_work *work, int32_t i, int32_t j) {
  sysenv *sys = ctx->sys;
  const double c = ctx->cx[j];
  // A costly variable behind a tiny coefficient would put a huge cost on
  // the row.
  if (std::fabs(c) > 100 * std::fabs(a) && std::fabs(a) < 0.01) return 0;
  // When the test above applies, the function returns 0 with nothing pushed and nothing changed: a
  // cost of 1 on an entry of 0.005 is skipped, since 1 > 0.5 and 0.005 < 0.01. The key of x_j
  // tells whether the reduction took place.
  int32_t *ints;
  double *dbls;
  const int32_t res = prslv_push(ctx, param, stats, 29, 3, 7, 0, 0, &ints, &dbls);
  if (res) return res;
  prlog_printf(param, ctx, 5, "%s(%d): Singleton in equality. i: %d j: %d.\n", tagname, tagline,
               i, j);
  stats->numeqcolsingleton += 1;
  const int32_t k = ctx->bkx[j];
  const double l = ctx->blx[j], u = ctx->bux[j];
  ints[0] = i;
  ints[1] = j;
  ints[2] = k;
  const double fields[7] = {ctx->cc[i], ctx->blc[i], ctx->buc[i], c, l, u, a};
  std::copy_n(fields, 7, dbls);
  // Needs the old bounds, so it comes before x_j is fixed at 0.
  checkpro_removeactivity(ctx, work, i, j, k, l, u, a);
  const double r = (ctx->blc[i] + ctx->buc[i]) * 0.5;
  // Substitutes x_j = (r - rest) / a. With rest + 2x = 10 and a cost of 4, the constant gains 20
  // and the rest of the row costs -2. The old row cost applied to an activity that was always r,
  // so it moves to the constant in full.
  ctx->cfix += (c * (1 / a) + ctx->cc[i]) * r;
  // The rest of the row, r - a x_j, over the bounds of x_j.
  int32_t key = k;
  double bl = -PRSLV_INF, bu = PRSLV_INF;
  if (a >= 0) {
    sysenv_assert(sys, kSrc, __LINE__, k != KVR_BK_FR);
    if (k == KVR_BK_LO) key = KVR_BK_UP;
    if (k == KVR_BK_UP) key = KVR_BK_LO;
    // For rest + 2x = 10 with 1 <= x <= 3, the rest lies between 4 and 8: the upper bound of x
    // gives the lower side. A negative entry does not exchange the sides, so in that branch the
    // key of x_j is taken over as it is.
    if (prslv_hasupper(k)) bl = r - a * u;
    if (prslv_haslower(k)) bu = r - a * l;
  } else {
    if (prslv_haslower(k)) bl = r - a * l;
    if (prslv_hasupper(k)) bu = r - a * u;
  }
  prlog_setvarfixed(param, ctx, stats, work->varnz, j, 0.0, 0.0);
  prlog_setconbound(param, ctx, stats, i, key, -c * (1 / a), bl, bu);
  // The row stays in the problem, now as a constraint on its remaining variables, with one entry
  // less. Its new key was set just above from the bounds of x_j, so it need no longer be an
  // equality.
  work->connz[i] -= 1;
  prslv_commit(ctx, param, stats, &ints, &dbls);
  prslv_queuecon(work->queue, i);
  if (updating(param, sol)) {
    // The row steps into the place of x_j. With a positive entry a variable at its lower bound
    // puts the rest of the row at its upper side, hence the swap. A basic row stays basic.
    if (sol->skc[i] != KVR_SK_BAS) {
      int32_t sk = sol->skx[j];
      if (a >= 0 && sk == KVR_SK_LOW) sk = KVR_SK_UPR;
      else if (a >= 0 && sk == KVR_SK_UPR) sk = KVR_SK_LOW;
      sol->skc[i] = sk;
    }
    sol->skx[j] = KVR_SK_FIX;
    if (param->updatedual) {
      // Dividing by |a| turns the bound multipliers into row multipliers: sux = 6 with a = 2 gives
      // slc = 3. The negative branch puts a minus sign in front so that the results stay
      // non-negative.
      if (a >= 0) {
        sol->slc[i] = sol->sux[j] / a;
        sol->suc[i] = sol->slx[j] / a;
      } else {
        sol->slc[i] = -sol->slx[j] / a;
        sol->suc[i] = -sol->sux[j] / a;
      }
      sol->slx[j] = sol->sux[j] = 0;
    }
    if (param->updateprimal) {
      // The activity of the shortened row is what the right-hand side leaves after the term of
      // x_j, so the kept value is used before it is cleared.
      sol->xc[i] = r - a * sol->xx[j];
      sol->xx[j] = 0;
    }
  }
  return 0;
}
