/*
 * Eliminates affine conic constraints (ACCs) from a problem in presolve, or swaps them for smaller
 * ones, and puts their primal and dual values back in postsolve. A prlog_ reduction opens a
 * numbered record with prslv_push, saves the keys, bounds and column entries it is about to
 * overwrite, changes the members' bounds and commits; the cone is then deactivated, though its
 * index list stays readable. The matching postsolv_ function reads that record in the same layout,
 * restores the bounds and moves duals between the members' bound duals (slx, sux) and the cone's
 * slice of doty. Changing a record's field order, or a test that decides whether a bound was
 * added, therefore means changing both halves. Two kinds of step recur in postsolve: sliding x
 * along a direction into the cone, and sliding the dual along a direction into the dual cone, both
 * through reduce_accstep.
 */
#include "prslv/prlogacc.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "math/mathext.h"
#include "optimize/afcoco.h"
#include "prslv/checkpro.h"
#include "prslv/prlog.h"
#include "prslv/prslvstk.h"
#include "prslv/reduce.h"

static const char *const kSrc = "src/prslv/prlogacc";

namespace {

// Either flag alone makes this true. The reductions assert it false shortly before they commit, so
// callers that maintain a stored solution must not reach them.
bool updating(const prslv_param *param) { return param->updateprimal || param->updatedual; }

// Gives tol to the power 1.5, a stricter limit than tol itself when tol is below 1: a tol of 1e-6
// becomes 1e-9. It decides when a head member's upper bound counts as zero.
double tol15(double tol) { return tol * std::sqrt(tol); }

// Two scratch vectors of n doubles from the pool, given back on scope exit.
struct Pooled {
  bufenv *buf;
  double *a = nullptr, *b = nullptr;
  Pooled(bufenv *pool, int64_t n) : buf(pool) {
    // An empty cone still asks the pool for one double, so the request is never for zero bytes.
    const size_t bytes = sizeof(double) * static_cast<size_t>(std::max<int64_t>(n, 1));
    // Either request may fail on its own. The constructor reports nothing, so users have to test
    // ok() before touching a or b.
    a = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, buf, bytes));
    b = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, buf, bytes));
  }
  ~Pooled() {
    // Only the buffer that was obtained is given back, which also covers the case where the first
    // request worked and the second failed.
    if (a) bufenv_releasebuf(kSrc, __LINE__, buf, reinterpret_cast<void **>(&a));
    if (b) bufenv_releasebuf(kSrc, __LINE__, buf, reinterpret_cast<void **>(&b));
  }
  // A copy would hold the same two pointers and release them a second time.
  Pooled(const Pooled &) = delete;
  Pooled &operator=(const Pooled &) = delete;
  bool ok() const { return a && b; }
};

// The column save of the members idx[0..n): the entries of their columns in
// rows that are not free, rows to ints and values to dbls; the count found
// must be each member's varnz. Answers the entries saved.
int64_t savecolumns(const prslv_param *param, prslv_ctx *ctx, const prslv_work *work,
                    const int64_t *idx, int64_t n, int32_t *ints, double *dbls) {
  // Entries are packed member after member without separators, so a reader needs the saved varnz
  // of each member to find where its part ends. Counts 2, 0, 1 give three entries, the first two
  // for the first member and the last for the third.
  const spmat *acol = ctx->acol;
  int64_t q = 0;
  for (int64_t t = 0; t < n; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    // A member already taken out of its rows has a count of 0 although its column is still stored
    // in acol, so the column must not be scanned.
    if (work->varnz[e] == 0) continue;
    int32_t found = 0;
    for (int64_t p = acol->ptrb[e]; p < acol->ptre[e]; ++p) {
      // varnz does not count entries in free rows; saving one would make the count check below
      // fail.
      if (ctx->bkc[acol->sub[p]] == KVR_BK_FR) continue;
      ints[q] = acol->sub[p];
      dbls[q++] = acol->val[p];
      ++found;
    }
    // Callers size their record from the sum of varnz before this runs. A mismatch would shift the
    // entries of the members that follow, so the run stops instead of writing a misaligned record.
    if (found != work->varnz[e]) {
      prlog_logvar(param, ctx, 0, 0, PRLOG_CURRENT, e, ctx->blx[e], ctx->bux[e], ctx->bkx[e]);
      sysenv_fatal(ctx->sys, kSrc, __LINE__, "varnz[%d]: %d != %d", e, work->varnz[e], found);
    }
  }
  return q;
}

}  // namespace

// ---------------------------------------------------------------- common operations

void prlog_chgvarbounds(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                        prslv_work *work, int32_t j, double cost, double lb, double ub,
                        int32_t key) {
  // Central routine for changing a member's cost, key and bounds. Work on the rows is done first,
  // while ctx still holds the old key and bounds, and the new fields are stored at the end. When
  // key is KVR_BK_FX, lb is the value that is folded into the rows.
  sysenv *sys = ctx->sys;
  const int32_t g = ctx->bkx[j];
  const double l = ctx->blx[j], u = ctx->bux[j];
  if (key != g) prlog_movekeycount(param, ctx, stats, j, g, key);
  // With key and bounds unchanged for a lower-bounded or free variable, row activities stay valid
  // and just the cost has to be stored.
  if (key == g && ((g == KVR_BK_LO && l == lb && u == ub) || (g == KVR_BK_FR && u == ub))) {
    ctx->cx[j] = cost;
    return;
  }
  const spmat *acol = ctx->acol;
  const int64_t b = acol->ptrb[j], e = acol->ptre[j];
  if (g == KVR_BK_FX) {
    // A fixed variable must already be out of its rows. Shifting the row bounds once more would
    // subtract a x_j twice.
    sysenv_assert(sys, kSrc, __LINE__, work->varnz[j] == 0);
  } else if (key == KVR_BK_FX) {
    // The member leaves its rows: their bounds and the constant take a x_j,
    // so the reduced rows stay right once fixed columns are packed away.
    const bool act = work->ncilax && work->nciuax && work->lax && work->uax;
    // Worked case: a = 2, lb = 3, cc[i] = 0.5 and row bounds [10, 20] give h = 6, so cfix grows by
    // 3 and the row becomes [4, 14].
    for (int64_t p = b; p < e; ++p) {
      const int32_t i = acol->sub[p];
      const int32_t rk = ctx->bkc[i];
      // Free rows were not counted in varnz and have no bound to shift, so they are passed over as
      // in savecolumns.
      if (rk == KVR_BK_FR) continue;
      const double a = acol->val[p];
      // The row lost an entry, which may open new reductions on it, hence the queueing.
      work->connz[i] -= 1;
      prslv_queuecon(work->queue, i);
      // The activity was built with the old key and bounds g, l, u, so it has to be taken off with
      // those same values and not with the new ones.
      if (act && a != 0) checkpro_removeactivity(ctx, work, i, j, g, l, u, a);
      const double h = a * lb;
      ctx->cfix += ctx->cc[i] * h;
      // A side that does not exist is left untouched, so its stored infinity is not disturbed by
      // the shift.
      if (prslv_haslower(rk)) ctx->blc[i] -= h;
      if (prslv_hasupper(rk)) ctx->buc[i] -= h;
      prlog_logcon(param, ctx, 3, 1, PRLOG_MODIFIED, i, ctx->blc[i], ctx->buc[i], rk);
    }
    // Marks the column as gone from the rows. Later savecolumns calls skip it, and a later call
    // here for the same fixed variable passes the assertion above.
    work->varnz[j] = 0;
  } else if (e > b) {
    // The variable stays in its rows, so their activities are updated from the old range to the
    // new one before the stored range is replaced.
    prlog_updatecolact(param, ctx, work, j, static_cast<int32_t>(e - b), acol->sub + b, lb, ub,
                       acol->val + b, key);
  }
  // Stored last on purpose: the steps above read the old key and bounds from ctx.
  ctx->cx[j] = cost;
  ctx->bkx[j] = key;
  ctx->blx[j] = lb;
  ctx->bux[j] = ub;
  prlog_logvar(param, ctx, 3, 1, PRLOG_CURRENT, j, lb, ub, key);
}

// Takes active cone k out of the problem. Members are queued because losing a cone may make them
// eligible for other reductions. The cone is switched off but not erased: the postsolv_ functions
// still look up its size and index list by the same k.
void prlog_accremove(prslv_ctx *ctx, prslv_work *work, int64_t k) {
  afcoco *acc = ctx->afcoco;
  sysenv_assert(ctx->sys, kSrc, __LINE__, acc && k >= 0 && k < acc->num);
  sysenv_assert(ctx->sys, kSrc, __LINE__, afcoco_isactive(acc, k));
  const int64_t *idx = afcoco_getidx(acc, k);
  for (int64_t t = 0; t < acc->n[k]; ++t) {
    const int64_t j = idx[t];
    prslv_queuevar(work->queue, static_cast<int32_t>(j));
    sysenv_assert(ctx->sys, kSrc, __LINE__, work->accnz[j] > 0);
    // Keeps the rule that islinear is 1 exactly when no active cone holds the variable;
    // prlog_accappend asserts the same rule.
    if (--work->accnz[j] == 0) work->islinear[j] = 1;
  }
  afcoco_deactivate(acc, k);
}

// Adds a cone and updates the members' counters, the counterpart of prlog_accremove. Callers that
// replace a cone write acc->num into their record beforehand, because the new cone takes that
// index. After this call they no longer free par themselves.
void prlog_accappend(int32_t line, int32_t loglevel, prslv_ctx *ctx, prslv_work *work, int64_t n,
                     uint32_t type, afcoco_par *par, const int64_t *idx) {
  if (loglevel >= 1) sysenv_printf(ctx->sys, "%s(%d) ACC append\n", kSrc, line);
  afcoco_append(ctx->afcoco, type, n, par, idx);
  for (int64_t t = 0; t < n; ++t) {
    const int64_t j = idx[t];
    // Checked before the counters move, so a broken accnz and islinear pair is caught before this
    // cone hides it.
    sysenv_assert(ctx->sys, kSrc, __LINE__, (work->accnz[j] == 0) == (work->islinear[j] == 1));
    prslv_queuevar(work->queue, static_cast<int32_t>(j));
    work->accnz[j] += 1;
    work->islinear[j] = 0;
  }
}

namespace {

// The end of every reduction that removes ACC k: the record is committed
// (no kept solution is updated by these reductions), then the ACC goes.
int32_t commitremove(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                     prslv_work *work, int64_t k, int32_t **ints, double **dbls) {
  // The record must be completely filled in before this call, since the commit closes it. The
  // return value is always 0, which lets a reduction return this call directly.
  sysenv_assert(ctx->sys, kSrc, __LINE__, !updating(param));
  prslv_commit(ctx, param, stats, ints, dbls);
  stats->numaccremoved += 1;
  prlog_accremove(ctx, work, k);
  return 0;
}

// A head the cone kept nonnegative that gets the lower bound 0 once the ACC
// goes: its old key had no lower bound at or above 0.
bool needslower(int32_t bk, double l) {
  // Free and upper-bounded keys qualify, as does a lower bound of -1; a range [2, 5] and a fixed
  // variable do not. Postsolve calls this again with the saved key and bound to learn whether the
  // reduction added the 0, so both uses depend on the same answer.
  return bk == KVR_BK_FR || bk == KVR_BK_UP || ((bk == KVR_BK_LO || bk == KVR_BK_RA) && l < 0);
}

// A head the cone kept nonnegative keeps x_j >= 0 as a bound once its ACC
// goes: [0, inf) for a member without an upper bound, [0, u] with one.
void headfromzero(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                  prslv_work *work, int32_t j) {
  if (!needslower(ctx->bkx[j], ctx->blx[j])) return;
  // An existing upper bound survives: (-inf, 5] becomes the range [0, 5], while a free variable
  // becomes [0, inf) with key KVR_BK_LO.
  const bool up = prslv_hasupper(ctx->bkx[j]);
  prlog_chgvarbounds(param, ctx, stats, work, j, ctx->cx[j], 0.0, up ? ctx->bux[j] : PRSLV_INF,
                     up ? KVR_BK_RA : KVR_BK_LO);
}

}  // namespace

// ---------------------------------------------------------------- tail members at zero

int32_t prlog_accfixnormvar(const prslv_param *param, prslv_ctx *ctx, prslv_sol *,
                            prslv_stats *stats, prslv_work *work, int32_t j, int32_t atlower,
                            int32_t atupper) {
  // Fixes a variable that no longer appears in a row at its lower bound, its upper bound or 0, and
  // moves its cost into the constant. The cone that holds it stays active; removing or shrinking
  // that cone is left to other reductions.
  sysenv *sys = ctx->sys;
  sysenv_assert(sys, kSrc, __LINE__, work->varnz[j] == 0 && ctx->bkx[j] != KVR_BK_FX);
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 36, 4, 3, 0, 0, &ints, &dbls);
  if (r) return r;
  // Cost, key and both bounds are about to be overwritten, so they are recorded first, together
  // with the flags that tell postsolve which bound was chosen.
  ints[0] = j;
  ints[1] = ctx->bkx[j];
  ints[2] = atlower;
  ints[3] = atupper;
  dbls[0] = ctx->cx[j];
  dbls[1] = ctx->blx[j];
  dbls[2] = ctx->bux[j];
  stats->numaccfixnorm += 1;
  prlog_logvar(param, ctx, 5, 1, PRLOG_FIXING, j, ctx->blx[j], ctx->bux[j], ctx->bkx[j]);
  const double x = atlower ? ctx->blx[j] : atupper ? ctx->bux[j] : 0.0;
  // With cost 3 and value 2 the constant grows by 6 and the stored cost becomes 0, so the
  // objective does not change and the cost is not counted twice.
  ctx->cfix += ctx->cx[j] * x;
  prlog_chgvarbounds(param, ctx, stats, work, j, 0.0, x, x, KVR_BK_FX);
  work->varnz[j] = 0;
  sysenv_assert(sys, kSrc, __LINE__, !updating(param));
  prslv_commit(ctx, param, stats, &ints, &dbls);
  return 0;
}

// Replaces cone k by a shorter cone without the tail members that are fixed at zero, which add
// nothing to its norm. Room for the new cone, the member list and the exponents are obtained
// before the record is opened, so running out of memory leaves the problem as it was.
int32_t prlog_acccompress(const char *file, int32_t line, const prslv_param *param,
                          prslv_ctx *ctx, prslv_sol *, prslv_stats *stats, prslv_work *work,
                          int64_t k) {
  sysenv *sys = ctx->sys;
  afcoco *acc = ctx->afcoco;
  if (param->loglevel != 0)
    sysenv_printf(sys, "%s(%d): Primal compress accidx: %d\n", file, line, static_cast<int>(k));
  const uint32_t type = acc->type[k];
  sysenv_assert(sys, kSrc, __LINE__, type == AFCOCO_TYPE_QUAD || type == AFCOCO_TYPE_RQUAD ||
                                         (type >= AFCOCO_TYPE_PPOW && type <= AFCOCO_TYPE_DGM));
  // h is used as the number of leading members, the heads; positions from h on are the tail whose
  // norm the heads have to cover.
  const int64_t h = reduce_accsize(ctx, k), n = acc->n[k];
  const int64_t *idx = afcoco_getidx(acc, k);
  // A tail member counts as zero when it is fixed and its value is within tolx of 0; one that is
  // merely bounded near zero stays.
  auto zerofixed = [&](int64_t j) {
    return ctx->bkx[j] == KVR_BK_FX && std::fabs(ctx->blx[j]) <= param->tolx;
  };
  int64_t z = 0;
  for (int64_t t = h; t < n; ++t) z += zerofixed(idx[t]);
  sysenv_assert(sys, kSrc, __LINE__, z > 0 && h < n);
  if (!afcoco_grow(acc, 1, n - z)) return 1;
  idx = afcoco_getidx(acc, k);  // the pool may have moved
  auto *list = static_cast<int64_t *>(
      bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(int64_t) * static_cast<size_t>(n)));
  if (!list) return 0;
  afcoco_par *par = nullptr;
  // Power cones carry exponents for their heads. No head is dropped here, so the exponents are
  // copied unchanged.
  if (type == AFCOCO_TYPE_PPOW || type == AFCOCO_TYPE_DPOW) {
    par = afcoco_newpar(acc, acc->par[k]->n, acc->par[k]->val);
    if (!par) {
      bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&list));
      return 1;
    }
  }
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 55, 2, 0, 0, 0, &ints, &dbls);
  if (r) {
    // The new cone has not been built yet, so the exponent copy is still owned here and has to be
    // freed by hand.
    if (par) afcoco_freepar(acc, &par);
    bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&list));
    return r;
  }
  ints[0] = static_cast<int32_t>(k);
  // The index the shortened cone will get, taken before the append. Postsolve reads that cone's
  // dual through it.
  ints[1] = static_cast<int32_t>(acc->num);
  int64_t len = 0;
  // Heads are kept even when fixed at zero, because their position has a meaning, and the order is
  // preserved. With n = 5, h = 1 and two tail members at zero, three members remain.
  for (int64_t t = 0; t < n; ++t)
    if (t < h || !zerofixed(idx[t])) list[len++] = idx[t];
  sysenv_assert(sys, kSrc, __LINE__, len == n - z);
  sysenv_assert(sys, kSrc, __LINE__, !updating(param));
  prslv_commit(ctx, param, stats, &ints, &dbls);
  stats->numacccompress += 1;
  prlog_accremove(ctx, work, k);
  prlog_accappend(__LINE__, param->loglevel, ctx, work, len, type, par, list);
  bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&list));
  return 0;
}

// For a cone whose tail is zero the norm is 0, so what is left is that the heads are nonnegative.
// That becomes a bound on each head and the cone goes. The caller must have established the zero
// tail.
int32_t prlog_accnormzero(const char *, int32_t, const prslv_param *param, prslv_ctx *ctx,
                          prslv_sol *, prslv_stats *stats, prslv_work *work, int64_t k) {
  afcoco *acc = ctx->afcoco;
  const int64_t h = reduce_accsize(ctx, k);
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 56, h + 1, h, 0, 0, &ints, &dbls);
  if (r) return r;
  ints[0] = static_cast<int32_t>(k);
  const int64_t *idx = afcoco_getidx(acc, k);
  for (int64_t t = 0; t < h; ++t) {
    const int32_t j = static_cast<int32_t>(idx[t]);
    // Key and lower bound are read before headfromzero overwrites them. Upper bounds are not
    // recorded because an existing one is not changed.
    const int32_t bk = ctx->bkx[j];
    const double l = ctx->blx[j];
    ints[1 + t] = bk;
    dbls[t] = l;
    headfromzero(param, ctx, stats, work, j);
  }
  return commitremove(param, ctx, stats, work, k, &ints, &dbls);
}

// ---------------------------------------------------------------- fixed and redundant ACCs

int32_t prlog_accallfixed(const prslv_param *param, prslv_ctx *ctx, prslv_sol *,
                          prslv_stats *stats, prslv_work *work, int64_t k) {
  // Drops a cone whose members are all fixed. No bound changes, so the record needs nothing but k.
  // Cone numbers are stored as 32-bit integers, hence the limit checked here and in the other
  // reductions.
  sysenv_assert(ctx->sys, kSrc, __LINE__, k <= INT32_MAX);
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 44, 1, 0, 0, 0, &ints, &dbls);
  if (r) return r;
  ints[0] = static_cast<int32_t>(k);
  return commitremove(param, ctx, stats, work, k, &ints, &dbls);
}

// Drops a cone that a direction d, one value for each member, shows to be unnecessary. Bounds are
// left alone; postsolve later moves the members along d until the cone holds.
int32_t prlog_accredundant(const prslv_param *param, prslv_ctx *ctx, prslv_sol *,
                           prslv_stats *stats, prslv_work *work, int64_t k, const double *d) {
  sysenv *sys = ctx->sys;
  if (param->loglevel != 0) sysenv_printf(sys, "Dual is redundant accidx: %ld\n", static_cast<long>(k));
  sysenv_assert(sys, kSrc, __LINE__, k <= INT32_MAX);
  const int32_t n = static_cast<int32_t>(ctx->afcoco->n[k]);
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 63, 1, n, 0, 0, &ints, &dbls);
  if (r) return r;
  prlog_printf(param, ctx, 0, "Redundant ACC due to dual certificate\n");
  prlog_printf(param, ctx, 0, "acc : %d\n", static_cast<int>(k));
  prlog_printf(param, ctx, 0, "n   : %d\n", n);
  ints[0] = static_cast<int32_t>(k);
  // The direction is copied into the record because postsolve needs it again.
  std::copy_n(d, n, dbls);
  return commitremove(param, ctx, stats, work, k, &ints, &dbls);
}

// ---------------------------------------------------------------- ACCs at zero

namespace {

// A missing side cannot exclude 0. The comparison is exact: [-1, inf) contains 0 but [1e-9, 2]
// does not, since no tolerance is applied.
bool zeroinbounds(int32_t bk, double l, double u) {
  return (!prslv_haslower(bk) || l <= 0) && (!prslv_hasupper(bk) || u >= 0);
}

}  // namespace

// Fixes all members of a cone at zero and removes it. This holds only for members that have left
// their rows and belong to no other cone, as asserted below, so the cost is the sole term
// postsolve needs for the cone's dual.
int32_t prlog_acczero(const prslv_param *param, prslv_ctx *ctx, prslv_sol *, prslv_stats *stats,
                      prslv_work *work, int64_t k) {
  sysenv *sys = ctx->sys;
  afcoco *acc = ctx->afcoco;
  sysenv_assert(sys, kSrc, __LINE__, k <= INT32_MAX);
  const int64_t n = acc->n[k];
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 53, n + 1, 2 * n, 0, 0, &ints, &dbls);
  if (r) return r;
  prlog_printf(param, ctx, 0, "ACC primal is zero\n");
  prlog_printf(param, ctx, 0, "acc : %d\n", static_cast<int>(k));
  prlog_printf(param, ctx, 0, "n   : %d\n", static_cast<int>(n));
  ints[0] = static_cast<int32_t>(k);
  const int64_t *idx = afcoco_getidx(acc, k);
  for (int64_t t = 0; t < n; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    sysenv_assert(sys, kSrc, __LINE__, zeroinbounds(ctx->bkx[e], ctx->blx[e], ctx->bux[e]));
    sysenv_assert(sys, kSrc, __LINE__, work->varnz[e] == 0 && work->accnz[e] == 1);
    ints[1 + t] = ctx->bkx[e];
    dbls[t] = ctx->blx[e];
    dbls[n + t] = ctx->bux[e];
    // No row has to be shifted since varnz is 0 and the value is 0. The cost stays in place, and
    // postsolve reads it back as the dual.
    if (ctx->bkx[e] != KVR_BK_FX)
      prlog_setvarbound(param, ctx, stats, e, KVR_BK_FX, ctx->cx[e], 0.0, 0.0);
  }
  return commitremove(param, ctx, stats, work, k, &ints, &dbls);
}

// Handles a head held at zero, which forces the whole tail to zero. Record 46 covers the quadratic
// cone, where all members go to zero; record 47 covers the other allowed types, where the listed
// head positions and the tail go to zero and other heads stay variable.
int32_t prlog_acczerohead(const prslv_param *param, prslv_ctx *ctx, prslv_sol *,
                          prslv_stats *stats, prslv_work *work, int64_t k, int64_t m,
                          const int64_t *positions) {
  sysenv *sys = ctx->sys;
  afcoco *acc = ctx->afcoco;
  const uint32_t type = acc->type[k];
  sysenv_assert(sys, kSrc, __LINE__, type == AFCOCO_TYPE_QUAD ||
                                         (type >= AFCOCO_TYPE_PPOW && type <= AFCOCO_TYPE_DGM));
  const bool quad = type == AFCOCO_TYPE_QUAD;
  const int64_t n = acc->n[k], h = reduce_accsize(ctx, k);
  const int64_t *idx = afcoco_getidx(acc, k);
  int64_t nz = 0;
  for (int64_t t = 0; t < n; ++t) nz += work->varnz[idx[t]];
  // Integers hold k, the optional m with the positions, then n keys, n counts and the rows;
  // doubles hold n lower bounds, n upper bounds and the values. A quadratic cone with n = 3 and nz
  // = 4 takes 11 integers and 10 doubles; with a listed head in another cone type the integers
  // become 13.
  const int64_t nint = 2 * n + 1 + nz + (quad ? 0 : m + 1), ndbl = 2 * n + nz;
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, quad ? 46 : 47, nint, ndbl, 0, 0, &ints, &dbls);
  if (r) return r;
  int64_t pi = 0, pd = 0;
  ints[pi++] = static_cast<int32_t>(k);
  if (!quad) {
    ints[pi++] = static_cast<int32_t>(m);
    for (int64_t q = 0; q < m; ++q) ints[pi++] = static_cast<int32_t>(positions[q]);
  }
  for (int64_t t = 0; t < n; ++t) ints[pi++] = ctx->bkx[idx[t]];
  for (int64_t t = 0; t < n; ++t) ints[pi++] = work->varnz[idx[t]];
  for (int64_t t = 0; t < n; ++t) dbls[pd++] = ctx->blx[idx[t]];
  for (int64_t t = 0; t < n; ++t) dbls[pd++] = ctx->bux[idx[t]];
  // Columns have to be saved before the fixing below, which sets varnz to 0 and would make
  // savecolumns skip them.
  const int64_t saved = savecolumns(param, ctx, work, idx, n, ints + pi, dbls + pd);
  pi += saved, pd += saved;
  sysenv_assert(sys, kSrc, __LINE__, pi == nint && pd == ndbl);
  // The listed heads, then the tail (every member of a quadratic cone).
  std::vector<bool> listed(static_cast<size_t>(n), quad);
  // Turns the list of positions into flags. A quadratic cone starts with every flag set, so its
  // members all go to zero and positions is not read.
  for (int64_t q = 0; q < m && !quad; ++q) listed[static_cast<size_t>(positions[q])] = true;
  for (int64_t t = 0; t < n; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    if (t < h && !listed[static_cast<size_t>(t)]) {
      // An unlisted head remains in the problem with its column and keeps just the sign condition
      // the cone gave it.
      headfromzero(param, ctx, stats, work, e);
      continue;
    }
    // Fixing at 0 takes the entries out of the rows without moving the row bounds, because a times
    // 0 is 0.
    if (ctx->bkx[e] != KVR_BK_FX) prlog_chgvarbounds(param, ctx, stats, work, e, ctx->cx[e], 0, 0, KVR_BK_FX);
    work->varnz[e] = 0;
  }
  return commitremove(param, ctx, stats, work, k, &ints, &dbls);
}

// ---------------------------------------------------------------- forcing ACCs

int32_t prlog_accprimalforcing(const char *file, int32_t line, const prslv_param *param,
                               prslv_ctx *ctx, prslv_stats *stats, prslv_work *work, int64_t k,
                               const int32_t *side, const double *v) {
  // Fixes each unfixed member at the point the cone forces: side 3 means its lower bound, 4 its
  // upper bound and 2 zero. Members already fixed stay as they are. The vector v goes into the
  // record as the direction along which postsolve searches for the cone's dual.
  sysenv *sys = ctx->sys;
  afcoco *acc = ctx->afcoco;
  if (param->loglevel != 0)
    sysenv_printf(sys, "%s(%d): accprimalforcing type: %d\n", file, line,
                  static_cast<int>(acc->type[k]));
  sysenv_assert(sys, kSrc, __LINE__, k <= INT32_MAX && acc->n[k] <= INT32_MAX);
  const int64_t n = acc->n[k];
  const int64_t *idx = afcoco_getidx(acc, k);
  int64_t nz = 0;
  for (int64_t t = 0; t < n; ++t) nz += work->varnz[idx[t]];
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 43, 3 * n + 1 + nz, 3 * n + nz, 0, 0, &ints, &dbls);
  if (r) return r;
  prlog_printf(param, ctx, 0, "Forcing acc: %d\n", static_cast<int>(k));
  prlog_printf(param, ctx, 0, "n          : %d\n", static_cast<int>(n));
  ints[0] = static_cast<int32_t>(k);
  // The fixed-length part takes 1 + 3n integers and 3n doubles, so the column entries start at
  // these offsets.
  int64_t pi = 1 + 3 * n, pd = 3 * n;
  for (int64_t t = 0; t < n; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    const int32_t bk = ctx->bkx[e];
    sysenv_assert(sys, kSrc, __LINE__, side[t] != 3 || prslv_haslower(bk));
    sysenv_assert(sys, kSrc, __LINE__, side[t] != 4 || prslv_hasupper(bk));
    ints[1 + t] = bk;
    ints[1 + n + t] = work->varnz[e];
    ints[1 + 2 * n + t] = side[t];
    dbls[t] = ctx->blx[e];
    dbls[n + t] = ctx->bux[e];
    dbls[2 * n + t] = v[t];
  }
  pi += savecolumns(param, ctx, work, idx, n, ints + pi, dbls + pd);
  // Rows and values are equal in number and the integer part has one extra leading field, k, so
  // the final double count is the integer count minus one.
  pd = pi - 1;
  sysenv_assert(sys, kSrc, __LINE__, pi == 3 * n + 1 + nz && pd == 3 * n + nz);
  for (int64_t t = 0; t < n; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    if (ctx->bkx[e] == KVR_BK_FX) continue;
    sysenv_assert(sys, kSrc, __LINE__, side[t] >= 2 && side[t] <= 4);
    const double x = side[t] == 4 ? ctx->bux[e] : side[t] == 3 ? ctx->blx[e] : 0.0;
    // A nonzero x moves the row bounds by a x inside prlog_chgvarbounds; postsolve adds the same
    // amounts back from the saved columns.
    prlog_chgvarbounds(param, ctx, stats, work, e, ctx->cx[e], x, x, KVR_BK_FX);
    work->varnz[e] = 0;
  }
  return commitremove(param, ctx, stats, work, k, &ints, &dbls);
}

// ---------------------------------------------------------------- singleton ACCs

namespace {

// Bounds derived for the one member that is not fixed.
struct Derived {
  // Position of the member inside the cone, not a variable number; -1 until a setter has run. lo
  // and up mean something only while haslo or hasup is set.
  int64_t p = -1;
  bool haslo = false, hasup = false;
  double lo = 0, up = 0;
  void both(int64_t q, double l, double u) { p = q, haslo = hasup = true, lo = l, up = u; }
  void lower(int64_t q, double l) { p = q, haslo = true, lo = l; }
  void upper(int64_t q, double u) { p = q, hasup = true, up = u; }
};

// Normalized exponent i of a power ACC.
double weight(const afcoco_par *par, int64_t i) {
  // Exponents may be stored without summing to 1. Values 1 and 3 give weights 0.25 and 0.75.
  double s = 0;
  for (int64_t t = 0; t < par->n; ++t) s += par->val[t];
  return par->val[i] / s;
}

// Outcome of the derivation: bounds, a certificate of infeasibility, or no
// reduction (the cone is then left to the optimizer).
enum class Outcome { Bounds, Infeasible, Leave };

// Solves the cone for its single unfixed member, given the values of the others. It changes no
// problem data: the answer goes to dv, or to cert when the fixed values alone contradict the cone.
// Leave is returned whenever a tolerance or an overflow makes the bound doubtful, so the cone then
// simply stays.
Outcome derive(const prslv_param *param, prslv_ctx *ctx, int64_t k, Derived *dv,
               double *cert) {
  const afcoco *acc = ctx->afcoco;
  const double eps = param->tolx, eps15 = tol15(eps);
  const int64_t n = acc->n[k];
  const int64_t *idx = afcoco_getidx(const_cast<afcoco *>(acc), k);
  auto fixed = [&](int64_t t) { return ctx->bkx[idx[t]] == KVR_BK_FX; };
  auto mid = [&](int64_t t) { return (ctx->blx[idx[t]] + ctx->bux[idx[t]]) / 2; };
  auto lx = [&](int64_t t) { return ctx->blx[idx[t]]; };
  auto smallup = [&](int64_t t) {
    return prslv_hasupper(ctx->bkx[idx[t]]) && ctx->bux[idx[t]] <= eps15;
  };
  int64_t free = -1;
  // Callers must pass a cone with at most one unfixed member; with several, the last would be
  // picked.
  for (int64_t t = 0; t < n; ++t)
    if (!fixed(t)) free = t;
  if (free < 0) return Outcome::Leave;
  switch (acc->type[k]) {
    case AFCOCO_TYPE_QUAD: {
      double s = 0;
      for (int64_t t = 1; t < n; ++t)
        if (fixed(t)) s += mid(t) * mid(t);
      if (free == 0) {
        // A free head must reach the norm of the fixed tail: tail values 3 and 4 give the lower
        // bound 5.
        dv->lower(0, std::sqrt(s));
        return Outcome::Bounds;
      }
      // A free tail member gets what the head leaves over. Head 5 and fixed tail 3 give v = 2 and
      // r = 4, so the member lies in [-4, 4].
      const double h = mid(0), v = h - std::sqrt(s);
      if (v < -eps) {
        // (1, -b / |b|) on the fixed tail b: its product with any point of
        // the bounds is v < 0.
        const double nb = std::sqrt(s);
        // The unfixed member keeps weight 0, so its unknown value cannot affect the product.
        std::fill_n(cert, n, 0.0);
        cert[0] = 1;
        for (int64_t t = 1; t < n; ++t)
          if (t != free) cert[t] = -mid(t) / nb;
        return Outcome::Infeasible;
      }
      // On the boundary or within the tolerance gap: no sound bounds.
      if (v <= eps15) return Outcome::Leave;
      const double r = std::sqrt(std::max(0.0, h * h - s));
      dv->both(free, -r, r);
      return Outcome::Bounds;
    }
    case AFCOCO_TYPE_RQUAD: {
      // A head at zero belongs to the zero-root reductions.
      if (smallup(0) || smallup(1)) return Outcome::Leave;
      if (fixed(0) && fixed(1)) {
        const double c = 0.7071067811865475;
        // Rotating the two roots by 45 degrees turns 2ab into nn^2 - dd^2, so the plain quadratic
        // formula applies. Roots 2 and 2 with no other tail value give nn^2 = 8 and dd = 0, hence
        // a range of plus or minus sqrt(8).
        const double a = lx(0), b = lx(1), nn = (a + b) * c, dd = (a - b) * c;
        double q = dd * dd;
        for (int64_t t = 2; t < n; ++t)
          if (t != free) q += lx(t) * lx(t);
        const double v = nn - std::sqrt(q);
        // Written as a negated comparison so that a NaN also ends in Leave.
        if (!(v > eps15)) return Outcome::Leave;
        const double r = std::sqrt(std::max(0.0, nn * nn - q));
        dv->both(free, -r, r);
        return Outcome::Bounds;
      }
      double s = 0;
      for (int64_t t = 2; t < n; ++t) s += lx(t) * lx(t);
      const int64_t other = free == 0 ? 1 : 0;
      const double h = lx(other);
      if (!(h > eps15)) return Outcome::Leave;
      // From 2 h x >= s: tail squares summing to 16 and a fixed root of 2 give the lower bound 4.
      // The check on h above keeps this division away from zero.
      dv->lower(free, s / (2 * h));
      return Outcome::Bounds;
    }
    case AFCOCO_TYPE_PEXP: {
      // An x0 at zero is not a case for the logarithm or the division below; prlog_accpexpzerox0
      // uses the same threshold to take it.
      if (smallup(0)) return Outcome::Leave;
      if (fixed(0) && fixed(1)) {
        const double x0 = lx(0), x1 = lx(1);
        if (!(x0 > eps && x1 > eps)) return Outcome::Leave;
        // The cone is x0 >= x1 exp(x2 / x1), so for fixed x0 and x1 it caps x2. With x0 = 4 and x1
        // = 2 the cap is 2 ln 2, about 1.386.
        dv->upper(2, x1 * std::log(x0 / x1));
        return Outcome::Bounds;
      }
      if (fixed(0)) {
        const double x0 = lx(0), x2 = lx(2);
        if (!(x0 > eps)) return Outcome::Leave;
        // Setting w = -x2 / x1 in x0 = x1 exp(x2 / x1) gives w exp(w) = -x2 / x0 = z, so the
        // limits of x1 come from the Lambert function as -x2 / w.
        const double z = -x2 / x0;
        if (z < -0.36787944117144233) {
          // x2 can be at most x0 / e. For x0 = 1 and x2 = 0.5 the product with this vector is
          // 0.368 - 0.5, about -0.132, and the negative sign proves infeasibility. The zero leaves
          // the unknown x1 out.
          cert[0] = 0.36787944117144233, cert[1] = 0, cert[2] = -1;
          return Outcome::Infeasible;
        }
        sysenv *sys = ctx->sys;
        if (x2 < -eps) {
          // A negative x2 gives one upper limit. With x0 = 1 and x2 = -e, z is e and its Lambert
          // value is 1, so x1 lies in [0, e].
          dv->both(1, 0, -x2 / LambertW(sys, z));
        } else if (x2 <= eps) {
          // At x2 = 0 the exponential is 1 and the cone reads x1 <= x0. Treating this case apart
          // avoids dividing 0 by 0.
          dv->both(1, 0, x0);
        } else {
          // For positive x2 the feasible x1 form an interval away from zero, and the two Lambert
          // branches give its two ends.
          const double lo = -x2 / LambertW1(sys, z), up = -x2 / LambertW(sys, z);
          // Rejects reversed ends, and NaN too because the comparison is negated.
          if (!(lo >= 0 && lo <= up)) return Outcome::Leave;
          dv->both(1, lo, up);
        }
        return std::isfinite(dv->lo) && std::isfinite(dv->up) ? Outcome::Bounds : Outcome::Leave;
      }
      const double x1 = lx(1), x2 = lx(2);
      if (!(x1 > eps)) return Outcome::Leave;
      const double lo = x1 * std::exp(x2 / x1);
      // exp can overflow for a large ratio x2 / x1; an infinite lower bound would be useless, so
      // the cone stays.
      if (!std::isfinite(lo)) return Outcome::Leave;
      dv->lower(0, lo);
      return Outcome::Bounds;
    }
    case AFCOCO_TYPE_PPOW:
    case AFCOCO_TYPE_DPOW: {
      const afcoco_par *par = acc->par[k];
      const int64_t h = par->n;
      const bool dual = acc->type[k] == AFCOCO_TYPE_DPOW;
      double prod = 1, v = 0;
      for (int64_t t = 0; t < h; ++t) {
        if (t == free) continue;
        const double a = weight(par, t), x = mid(t);
        if (x < 0) return Outcome::Leave;
        // For the dual power cone the base is the head divided by its weight. The free head is
        // skipped here and solved for below.
        prod *= std::pow(dual ? x / a : x, a);
      }
      for (int64_t t = h; t < n; ++t)
        if (t != free) v += mid(t) * mid(t);
      v = std::sqrt(v);
      if (free >= h) {
        if (!(prod - v >= 0)) return Outcome::Leave;
        // This is sqrt(prod^2 - v^2) in factored form, which avoids squaring large numbers and
        // subtracting near-equal ones. prod = 5 and v = 3 give sqrt(2) * sqrt(8) = 4.
        const double r = std::sqrt(prod - v) * std::sqrt(prod + v);
        if (mathext_isnan(r)) return Outcome::Leave;
        dv->both(free, -r, r);
        return Outcome::Bounds;
      }
      if (!(prod > 0)) return Outcome::Leave;
      const double a = weight(par, free);
      // Solves x^a * prod >= v for the free head. v = 6, prod = 3 and a = 0.5 give 4; in the dual
      // cone the base is x / a, so the result is scaled to 2.
      double lo = std::pow(v / prod, 1 / a);
      if (dual) lo *= a;
      if (!std::isfinite(lo)) return Outcome::Leave;
      dv->lower(free, lo);
      return Outcome::Bounds;
    }
    default: return Outcome::Leave;  // the dual exponential and geometric-mean cones
  }
}

}  // namespace

// Turns a cone with one unfixed member into bounds on that member and removes the cone. When
// derive answers Leave, nothing is recorded and 0 is returned with the cone intact; when it
// answers Infeasible, the certificate is reported instead.
int32_t prlog_accsingleton(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                           prslv_stats *stats, prslv_work *work, int64_t k) {
  sysenv *sys = ctx->sys;
  afcoco *acc = ctx->afcoco;
  prlog_printf(param, ctx, 0, "Singleton ACC: %ld type: %d\n", static_cast<long>(k),
               static_cast<int>(acc->type[k]));
  const int64_t n = acc->n[k];
  Derived dv;
  auto *cert = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(double) * static_cast<size_t>(n)));
  if (!cert) return 1;
  const Outcome out = derive(param, ctx, k, &dv, cert);
  int32_t r = 0;
  if (out == Outcome::Infeasible) r = prlog_accprimalinfeas(param, ctx, sol, stats, k, cert);
  bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&cert));
  if (out != Outcome::Bounds || r != 0) return r;
  // A nonzero prosta means the problem status has already been decided, so no further reduction is
  // made.
  if (stats->prosta != 0 || (!dv.haslo && !dv.hasup)) return 0;
  sysenv_assert(sys, kSrc, __LINE__, dv.p >= 0 && dv.p < n);
  const int32_t j = static_cast<int32_t>(afcoco_getidx(acc, k)[dv.p]);
  int32_t *ints;
  double *dbls;
  r = prslv_push(ctx, param, stats, 54, 3, 2, 0, 0, &ints, &dbls);
  if (r) return r;
  stats->numaccsingleton += 1;
  const int32_t g = ctx->bkx[j];
  // Position and old key go with the old bounds: postsolve compares them with the tightened bounds
  // to see whose bound, the member's own or the cone's, carries the dual.
  ints[0] = static_cast<int32_t>(k);
  ints[1] = static_cast<int32_t>(dv.p);
  ints[2] = g;
  dbls[0] = ctx->blx[j];
  dbls[1] = ctx->bux[j];
  bool haslo = prslv_haslower(g), hasup = prslv_hasupper(g);
  double lo = haslo ? ctx->blx[j] : -PRSLV_INF, up = hasup ? ctx->bux[j] : PRSLV_INF;
  // Derived bounds only tighten. An old range [0, 10] with a derived [-4, 4] becomes [0, 4]: the
  // lower side stays the member's own and the upper side is now the cone's.
  if (dv.haslo && (!haslo || dv.lo > lo)) lo = dv.lo, haslo = true;
  if (dv.hasup && (!hasup || dv.up < up)) up = dv.up, hasup = true;
  const int32_t key = haslo && hasup ? KVR_BK_RA : haslo ? KVR_BK_LO : KVR_BK_UP;
  prlog_chgvarbounds(param, ctx, stats, work, j, ctx->cx[j], lo, up, key);
  sysenv_assert(sys, kSrc, __LINE__, !updating(param));
  prslv_commit(ctx, param, stats, &ints, &dbls);
  prlog_accremove(ctx, work, k);
  // The merged bounds may cross, so this check has to come after they are stored.
  r = prlog_rangedvarinfeas(param, ctx, sol, stats, j);
  if (r || stats->prosta != 0) return r;
  // A range that has shrunk to nearly a point is fixed at its middle, as a separate reduction
  // after this record has been committed.
  if ((key == KVR_BK_RA || key == KVR_BK_FX) && prslv_isnear(ctx, param, ctx->blx[j], ctx->bux[j])) {
    const spmat *acol = ctx->acol;
    const int64_t b = acol->ptrb[j];
    return prlog_fixvaratvalue(param, ctx, sol, stats, work, j, (ctx->blx[j] + ctx->bux[j]) / 2,
                               static_cast<int32_t>(acol->ptre[j] - b), acol->sub + b,
                               acol->val + b, 0);
  }
  return 0;
}

// ---------------------------------------------------------------- undo steps

namespace {

// First dual value of cone k. The slice can be used for removed cones as well, which is where the
// undo steps write.
double *accdual(postsolv_frame *f, int64_t k) { return f->doty + f->doty_p[k]; }
// Returns a reference, so an undo step can assign the status as well as read it.
int32_t &accstatus(postsolv_frame *f, int64_t k) { return f->statusacc[f->statusacc_p[k]]; }

// The reduced cost w of a member restored as fixed at bl goes into its bound
// duals as far as the sign of bl allows; answers what is left for the ACC.
double splitfixed(postsolv_frame *f, int32_t j, double bl, double w) {
  // A positive value sits at its lower side and takes positive w, a negative value takes negative
  // w, and 0 takes both. For bl = 2, w = 3 goes fully to slx and 0 is left, while w = -3 fits
  // neither dual and -3 is left for the cone.
  f->skx[j] = KVR_SK_FIX;
  f->slx[j] = bl >= 0 ? std::max(w, 0.0) : 0.0;
  f->sux[j] = bl <= 0 ? std::max(-w, 0.0) : 0.0;
  return w - f->slx[j] + f->sux[j];
}

// A value s charged to a fixed member e keeps e's reduced cost.
void charge(postsolv_frame *f, int32_t e, double s) {
  // Giving s to the cone lowers slx - sux by s. A positive s raises sux and a negative s raises
  // slx, so neither dual can become negative: s = -2 adds 2 to slx.
  f->slx[e] -= std::min(s, 0.0);
  f->sux[e] += std::max(s, 0.0);
  f->skx[e] = KVR_SK_FIX;
}

}  // namespace

// Restores cost, key and bounds of a variable fixed by prlog_accfixnormvar, then gives its cost to
// the dual of the bound it was fixed at.
int32_t postsolv_accfixnormvar(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t j = I[0], atlower = I[2], atupper = I[3];
  // The fixed value is still in the lower bound and has to be read before the old bound is put
  // back.
  const double x = f->pblx[j];
  f->pbkx[j] = I[1];
  f->pcx[j] = D[0];
  f->pblx[j] = D[1];
  f->pbux[j] = D[2];
  const double s = f->dualscale;
  if (atlower && !atupper) {
    f->pcfix -= x * f->pcx[j];
    f->skx[j] = KVR_SK_LOW;
    // The reduced problem saw a cost of 0, so the returning scaled cost joins the net dual slx -
    // sux. The whole amount goes to the lower side and the upper dual is cleared.
    f->slx[j] = f->slx[j] - f->sux[j] + s * f->pcx[j];
    f->sux[j] = 0;
    sysenv_assert(sys, kSrc, __LINE__, prslv_haslower(I[1]));
  } else if (atupper && !atlower) {
    f->pcfix -= x * f->pcx[j];
    f->skx[j] = KVR_SK_UPR;
    f->sux[j] = f->sux[j] - f->slx[j] - s * f->pcx[j];
    f->slx[j] = 0;
    sysenv_assert(sys, kSrc, __LINE__, prslv_hasupper(I[1]));
  } else {
    f->skx[j] = KVR_SK_SUPBAS;
    f->slx[j] = f->sux[j] = 0;
  }
  return 0;
}

// Fixed members absorb their reduced cost in their own bound duals, so a zero dual is enough for
// the removed cone and nothing else needs restoring.
int32_t postsolv_accallfixed(postsolv_frame *f, int32_t, const int32_t *I, const double *) {
  const int64_t k = I[0];
  std::fill_n(accdual(f, k), f->ctx->afcoco->n[k], 0.0);
  accstatus(f, k) = 7;
  return 0;
}

// Copies the dual of the shortened cone kc back to the original cone k by variable number, with 0
// for the members that were dropped. Members (4, 7, 9) against (4, 9) with duals (5, -1) give (5,
// 0, -1).
int32_t postsolv_acccompress(postsolv_frame *f, int32_t, const int32_t *I, const double *) {
  prslv_ctx *ctx = f->ctx;
  afcoco *acc = ctx->afcoco;
  const int64_t k = I[0], kc = I[1];
  auto *s = static_cast<double *>(bufenv_getbuf(
      kSrc, __LINE__, ctx->bufenv, sizeof(double) * static_cast<size_t>(std::max(ctx->numvar, 1))));
  if (!s) return 1;
  const int64_t *idx = afcoco_getidx(acc, k), *idxc = afcoco_getidx(acc, kc);
  // The scratch array covers all variables but is not cleared as a whole. Zeroing the entries of k
  // first, then writing those of kc, leaves 0 for the dropped members.
  for (int64_t t = 0; t < acc->n[k]; ++t) s[idx[t]] = 0;
  for (int64_t t = 0; t < acc->n[kc]; ++t) s[idxc[t]] = accdual(f, kc)[t];
  for (int64_t t = 0; t < acc->n[k]; ++t) accdual(f, k)[t] = s[idx[t]];
  accstatus(f, k) = accstatus(f, kc);
  bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&s));
  return 0;
}

// Undoes prlog_accnormzero: restores the heads' keys and lower bounds and hands the cone the dual
// of lower bounds that existed only because the reduction added them.
int32_t postsolv_accnormzero(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  prslv_ctx *ctx = f->ctx;
  afcoco *acc = ctx->afcoco;
  const int64_t k = I[0], n = acc->n[k], h = reduce_accsize(ctx, k);
  const int64_t *idx = afcoco_getidx(acc, k);
  double *d = accdual(f, k);
  for (int64_t t = 0; t < h; ++t) {
    const int32_t j = static_cast<int32_t>(idx[t]);
    const int32_t bk = I[1 + t];
    f->pbkx[j] = bk;
    f->pblx[j] = D[t];
    const double l = D[t];
    // The 0 was the cone's bound here, so its dual moves to the cone, and the member can no longer
    // be reported at its lower bound.
    if ((bk == KVR_BK_LO && l < 0) || bk == KVR_BK_FR) {
      f->skx[j] = KVR_SK_SUPBAS;
      d[t] = f->slx[j];
      f->slx[j] = 0;
    } else if (bk == KVR_BK_UP || (bk == KVR_BK_RA && l < 0)) {
      if (f->skx[j] == KVR_SK_LOW) f->skx[j] = KVR_SK_SUPBAS;
      d[t] = f->slx[j];
      f->slx[j] = 0;
    } else if (bk == KVR_BK_FX) {
      d[t] = 0;
    }
    // A status at the lower bound must not outlive the restoration of a key that has no lower
    // bound.
    sysenv_assert(ctx->sys, kSrc, __LINE__, f->skx[j] != KVR_SK_LOW || prslv_haslower(bk));
  }
  std::fill(d + h, d + n, 0.0);
  return 0;
}

// Undoes prlog_accredundant by moving the members from their current x along the saved direction
// until they lie in the cone. Bounds were not changed, so none are restored.
int32_t postsolv_accredundant(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  prslv_ctx *ctx = f->ctx;
  afcoco *acc = ctx->afcoco;
  const int64_t k = I[0], n = acc->n[k];
  const size_t bytes = sizeof(double) * static_cast<size_t>(std::max<int64_t>(n, 1));
  auto *w = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, bytes));
  if (!w) return 1;
  const int64_t *idx = afcoco_getidx(acc, k);
  for (int64_t t = 0; t < n; ++t) w[t] = f->xx[idx[t]];
  int32_t ok = 0;
  double step = 0;
  // The argument 1 asks for a step into the cone itself; the dual restorations pass 0 for the dual
  // cone.
  const int32_t r = reduce_accstep(f->param, ctx, k, 1, w, D, 1e12, &ok, &step);
  if (r == 0 && ok) {
    for (int64_t t = 0; t < n; ++t) f->xx[idx[t]] += step * D[t];
    // The cone now holds through the step and needs no multiplier.
    std::fill_n(accdual(f, k), n, 0.0);
    accstatus(f, k) = 7;
  } else if (r == 0) {
    // No step reaches the cone (extreme values from the optimizer): the
    // direction itself proves dual ill-posedness.
    postsolv_dualillposed(ctx, f->prosta, f->solsta, f->skc, f->skx, f->statusacc,
                          f->statusacc_p, f->xc, f->xx, f->y, f->doty, f->doty_p, f->slc, f->suc,
                          f->slx, f->sux, k, D);
  }
  bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&w));
  return r;
}

// Splits the dual of the tightened member. Where the active bound was the cone's, its dual becomes
// the member's entry in the cone dual, and the other entries follow from the requirement that the
// cone dual and x have product zero. Where the member's own bound was at least as tight, the dual
// stays with it.
int32_t postsolv_accsingleton(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  prslv_ctx *ctx = f->ctx;
  sysenv *sys = ctx->sys;
  afcoco *acc = ctx->afcoco;
  const int64_t k = I[0], p = I[1], n = acc->n[k];
  const int32_t g = I[2];
  const double oldl = D[0], oldu = D[1];
  const int64_t *idx = afcoco_getidx(acc, k);
  auto K = [&](int64_t t) { return static_cast<int32_t>(idx[t]); };
  const int32_t j = K(p);
  double *d = accdual(f, k);
  // These still hold the tightened bounds while the old ones are in D. That difference drives the
  // choices below, so the old bounds are written back at the very end.
  const double *blx = f->pblx, *bux = f->pbux;
  auto mid = [&](int64_t t) { return (blx[K(t)] + bux[K(t)]) / 2; };
  sysenv_assert(sys, kSrc, __LINE__, f->pbkx[j] != KVR_BK_FX && p >= 0 && p < n);
  accstatus(f, k) = 0;
  // Takes the lower-bound dual off the member and returns it. The status changes with it, which
  // callers use to detect that the member sat at the cone's bound; moveup mirrors this for the
  // upper side.
  auto movelo = [&] {
    if (f->skx[j] == KVR_SK_LOW) f->skx[j] = KVR_SK_SUPBAS;
    const double s = f->slx[j];
    f->slx[j] = 0;
    return s;
  };
  auto moveup = [&] {
    if (f->skx[j] == KVR_SK_UPR) f->skx[j] = KVR_SK_SUPBAS;
    const double s = f->sux[j];
    f->sux[j] = 0;
    return s;
  };
  const bool glo = prslv_haslower(g), gup = prslv_hasupper(g);
  const uint32_t type = acc->type[k];
  switch (type) {
    case AFCOCO_TYPE_QUAD:
    case AFCOCO_TYPE_PPOW:
    case AFCOCO_TYPE_DPOW: {
      accstatus(f, k) = 7;
      const int64_t h = reduce_accsize(ctx, k);
      const afcoco_par *par = acc->par[k];
      auto alpha = [&](int64_t t) { return type == AFCOCO_TYPE_QUAD ? 1.0 : weight(par, t); };
      if (p < h) {
        double s = 0;
        for (int64_t t = h; t < n; ++t) s += mid(t) * mid(t);
        const int32_t sk = f->skx[j];
        // The lower bound belongs to the cone when the member had none or a looser one. Otherwise
        // sigma is 0, and so are the entries derived from it.
        const double sigma = !glo || oldl < blx[j] ? movelo() : 0.0;
        // The member at the bound the cone gave: the cone is tight.
        if (f->skx[j] != sk) accstatus(f, k) = 8;
        const double xp = blx[j];
        d[p] = sigma;
        double rho = 1;
        if (type != AFCOCO_TYPE_QUAD) {
          rho = alpha(p);
          for (int64_t t = 0; t < h; ++t) {
            if (t == p) continue;
            // On the boundary of a power cone dual times x divided by weight is equal for all
            // heads. With equal weights, sigma = 2, xp = 4 and the other head at 1, that head gets
            // 8.
            const double si = alpha(t) * sigma * xp / (bux[K(t)] * alpha(p));
            charge(f, K(t), si);
            d[t] = si;
          }
        }
        if (s <= 0) {
          for (int64_t t = h; t < n; ++t) {
            f->skx[K(t)] = KVR_SK_FIX;
            f->slx[K(t)] = f->sux[K(t)] = 0;
            d[t] = 0;
          }
        } else {
          // Scales the tail duals so that the total product with x is zero. Quadratic cone with
          // tail (3, 4), xp = 5 and sigma = 1: tau = 0.2, tail duals -0.6 and -0.8, and 5 - 1.8 -
          // 3.2 = 0.
          const double tau = sigma * xp / (rho * s);
          sysenv_assert(sys, kSrc, __LINE__, !mathext_isnan(tau));
          for (int64_t t = h; t < n; ++t) {
            const double si = -bux[K(t)] * tau;
            charge(f, K(t), si);
            d[t] = si;
          }
        }
      } else {
        // rr is the radius the heads allow: the head itself in a quadratic cone, otherwise the
        // weighted product. r is then the same half-width derive computed, rebuilt from the fixed
        // values.
        double rr = 1;
        if (type == AFCOCO_TYPE_QUAD) {
          rr = blx[K(0)];
        } else {
          for (int64_t t = 0; t < h; ++t) {
            const double x = blx[K(t)];
            rr *= std::pow(type == AFCOCO_TYPE_DPOW ? x / alpha(t) : x, alpha(t));
          }
        }
        double v = 0;
        for (int64_t t = h; t < n; ++t)
          if (t != p) v += mid(t) * mid(t);
        v = std::sqrt(v);
        const double r = std::sqrt(std::max((v + rr) * (rr - v), 0.0));
        const int32_t sk = f->skx[j];
        // A side whose own bound is missing or wider than the derived one passes its dual to the
        // cone; a tighter own bound keeps it.
        const double slo = !glo || oldl < -r ? movelo() : 0.0;
        const double sup = !gup || r < oldu ? moveup() : 0.0;
        if (f->skx[j] != sk) accstatus(f, k) = 8;
        const double sigma = slo - sup, a = std::fabs(sigma);
        // A member strictly inside its derived range carries no dual.
        const double c = r > 0 ? a / r : 0.0;
        for (int64_t t = 0; t < h; ++t) {
          // Head 5, fixed tail 3, so r = 4; with sigma = 4 the ratio c is 1, the head gets 5, the
          // fixed tail member -3 and the free one 4, and 5 equals the norm of (-3, 4).
          const double si = alpha(t) * rr * rr * c / bux[K(t)];
          f->sux[K(t)] += si;
          f->skx[K(t)] = KVR_SK_FIX;
          d[t] = si;
        }
        d[p] = sigma;
        f->skx[j] = KVR_SK_SUPBAS;
        for (int64_t t = h; t < n; ++t) {
          if (t == p) continue;
          const double si = -blx[K(t)] * c;
          charge(f, K(t), si);
          d[t] = si;
        }
      }
      break;
    }
    case AFCOCO_TYPE_RQUAD: {
      accstatus(f, k) = 7;
      if (p < 2) {
        const int64_t o = 1 - p;
        double s = 0;
        for (int64_t t = 2; t < n; ++t) s += blx[K(t)] * blx[K(t)];
        // With a tail at zero the other root and the tail need no dual, so at most the free root's
        // own entry is nonzero.
        if (std::sqrt(s) <= f->param->tolx) {
          std::fill_n(d, n, 0.0);
          if (!glo || oldl <= blx[j]) {
            if (f->skx[j] == KVR_SK_LOW) f->skx[j] = KVR_SK_SUPBAS, accstatus(f, k) = 8;
            d[p] = f->slx[j];
            f->slx[j] = 0;
          }
        } else if (glo && !(oldl < blx[j])) {
          // The member's own lower bound was the tighter one: its dual stays.
          std::fill_n(d, n, 0.0);
        } else {
          if (f->skx[j] == KVR_SK_LOW) f->skx[j] = KVR_SK_SUPBAS, accstatus(f, k) = 8;
          const double sigma = f->slx[j];
          d[p] = sigma;
          f->slx[j] = 0;
          const double xo = blx[K(o)];
          // Tail squares of 16 from one member 4, the other root at 2 and sigma = 1 give so = 2
          // and a tail dual of -2. That is on the boundary, 2 * 1 * 2 = 4, and the product with x
          // = (4, 2, 4) is 4 + 4 - 8 = 0.
          const double so = s * sigma / (2 * xo * xo);
          d[o] = so;
          f->sux[K(o)] += so;
          f->skx[K(o)] = KVR_SK_FIX;
          for (int64_t t = 2; t < n; ++t) {
            const double si = -blx[K(t)] * sigma / xo;
            d[t] = si;
            charge(f, K(t), si);
          }
        }
      } else {
        // keptlo and keptup start as the member's full duals and drop to 0 on a side that belongs
        // to the cone, so what the member keeps is written back once the entries are known.
        double slo = 0, sup = 0, keptlo = f->slx[j], keptup = f->sux[j];
        if (!glo || oldl < blx[j]) {
          if (f->skx[j] == KVR_SK_LOW || f->skx[j] == KVR_SK_FIX)
            f->skx[j] = KVR_SK_SUPBAS, accstatus(f, k) = 8;
          slo = f->slx[j], keptlo = 0;
        }
        if (!gup || bux[j] < oldu) {
          if (f->skx[j] == KVR_SK_UPR || f->skx[j] == KVR_SK_FIX)
            f->skx[j] = KVR_SK_SUPBAS, accstatus(f, k) = 8;
          sup = f->sux[j], keptup = 0;
        }
        const double c = 0.7071067811865475;
        const double a0 = blx[K(0)], b0 = blx[K(1)], nn = (a0 + b0) * c, dd = (a0 - b0) * c;
        double q = dd * dd;
        for (int64_t t = 2; t < n; ++t)
          if (t != p) q += blx[K(t)] * blx[K(t)];
        const double r = std::sqrt(std::max(nn * nn - q, 0.0));
        const double mm = sup + slo;
        // These are the two root duals in rotated form. Rotated back by the next steps they come
        // to b0 * mm / r for the first root and a0 * mm / r for the second. With r = 0 they are
        // set to 0 instead of dividing.
        const double u = r > 0 ? nn * mm / r : 0.0, w = r > 0 ? -dd * mm / r : 0.0;
        d[0] = (u + w) * c;
        f->sux[K(0)] += d[0];
        d[1] = (u - w) * c;
        f->sux[K(1)] += d[1];
        for (int64_t t = 2; t < n; ++t) {
          if (t == p) {
            d[p] = slo - sup;
            f->slx[j] = keptlo;
            f->sux[j] = keptup;
          } else {
            const double si = r > 0 ? -blx[K(t)] * mm / r : 0.0;
            d[t] = si;
            charge(f, K(t), si);
          }
        }
      }
      break;
    }
    case AFCOCO_TYPE_PEXP: {
      accstatus(f, k) = 7;
      if (p == 0) {
        const double sigma = f->slx[j];
        if ((!glo || oldl < blx[j]) && sigma > 0) {
          const double q = blx[j] * sigma;
          // The boundary of the dual exponential cone fixes s2 from sigma, and s1 makes the
          // product with x zero. x = (2, 2, 0) with sigma = 1 gives (1, -1, -1), whose product is
          // 2 - 2 + 0.
          const double s2 = -q / blx[K(1)];
          const double s1 = -(blx[K(2)] * s2 + q) / blx[K(1)];
          d[0] = sigma, d[1] = s1, d[2] = s2;
          f->slx[j] = 0;
          charge(f, K(1), s1);
          charge(f, K(2), s2);
        } else {
          d[0] = d[1] = d[2] = 0;
        }
        if (f->skx[j] != KVR_SK_UPR) f->skx[j] = KVR_SK_SUPBAS;
      } else if (p == 1) {
        const double slo = !glo || oldl < blx[j] ? movelo() : 0.0;
        const double sup = !gup || bux[j] < oldu ? moveup() : 0.0;
        const double sigma = slo - sup;
        const double x0 = blx[K(0)], x2 = blx[K(2)], z = -x2 / x0, tol = f->param->tolx;
        // Fills the dual for x1 at an end of its interval. wv is the Lambert value that produced
        // that end, so it has to come from the same branch as in derive; s0 then follows from the
        // zero product with x.
        auto curved = [&](double wv, double x1) {
          const double s2 = sigma / (wv + 1);
          const double s0 = -(x2 * s2 + x1 * sigma) / x0;
          d[0] = s0, d[1] = sigma, d[2] = s2;
          f->sux[K(0)] += s0;
          f->skx[K(0)] = KVR_SK_FIX;
          charge(f, K(2), s2);
        };
        if (x2 > tol) {
          // A positive sigma means x1 sits at the lower end, which came from LambertW1; otherwise
          // it is the upper end, from LambertW.
          if (sigma > 0) curved(LambertW1(sys, z), blx[j]);
          else curved(LambertW(sys, z), bux[j]);
        } else if (x2 >= -tol) {
          // With x2 near 0 the cone gave x1 <= x0, whose multiplier is (-sigma, sigma, sigma). A
          // positive sigma comes from the lower bound 0 instead and stays on x1 alone.
          if (sigma <= 0) {
            d[0] = -sigma, d[1] = sigma, d[2] = sigma;
            f->sux[K(0)] -= sigma;
            f->skx[K(0)] = KVR_SK_FIX;
            charge(f, K(2), sigma);
          } else {
            d[0] = 0, d[1] = sigma, d[2] = 0;
          }
        } else if (sigma <= 0) {
          curved(LambertW(sys, z), bux[j]);
        } else {
          // At the lower bound 0 the cone reduces to x1 >= 0, so no other member takes part.
          d[0] = 0, d[1] = sigma, d[2] = 0;
        }
        f->skx[j] = KVR_SK_SUPBAS;
      } else {
        // Either the member's own upper bound was no looser than the derived one and keeps its
        // dual, or there is no dual to move.
        if ((gup && oldu <= bux[j]) || f->sux[j] <= 0) {
          d[0] = d[1] = d[2] = 0;
        } else {
          const double sigma = f->sux[j];
          // x2 enters with -sigma, s0 comes from the slope of the boundary and s1 closes the
          // product to zero. x = (1, 1, 0) with sigma = 1 gives (1, -1, -1).
          const double s0 = blx[K(1)] * sigma / blx[K(0)];
          const double s1 = (sigma * bux[j] - blx[K(0)] * s0) / bux[K(1)];
          d[0] = s0, d[1] = s1, d[2] = -sigma;
          f->sux[K(0)] += s0;
          f->skx[K(0)] = KVR_SK_FIX;
          charge(f, K(1), s1);
          f->sux[j] = 0;
        }
        if (f->skx[j] != KVR_SK_LOW) f->skx[j] = KVR_SK_SUPBAS;
      }
      break;
    }
    default: sysenv_assert(sys, kSrc, __LINE__, 0); break;
  }
  // Must stay after the switch, which reads the tightened bounds of j through blx and bux.
  f->pbkx[j] = g;
  f->pblx[j] = oldl;
  f->pbux[j] = oldu;
  sysenv_assert(sys, kSrc, __LINE__, f->skx[j] != KVR_SK_LOW || prslv_haslower(g));
  return 0;
}

// Undoes prlog_acczero. The members had no row entries and no other cone, so the scaled cost is
// the whole reduced cost and becomes the cone dual, while both bound duals are cleared.
int32_t postsolv_acczero(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  afcoco *acc = f->ctx->afcoco;
  const int64_t k = I[0], n = acc->n[k];
  const int64_t *idx = afcoco_getidx(acc, k);
  double *d = accdual(f, k);
  for (int64_t t = 0; t < n; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    f->pbkx[e] = I[1 + t];
    f->pblx[e] = D[t];
    f->pbux[e] = D[n + t];
    f->skx[e] = KVR_SK_SUPBAS;
    f->slx[e] = f->sux[e] = 0;
    d[t] = f->pcx[e] * f->dualscale;
  }
  accstatus(f, k) = 8;
  return 0;
}

// Undoes prlog_acczerohead for both record kinds. For each member put at zero it rebuilds the
// reduced cost w from cost, saved column and row duals, then raises the zero heads along d until w
// + step * d lies in the dual cone.
int32_t postsolv_acczerohead(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D) {
  prslv_ctx *ctx = f->ctx;
  sysenv *sys = ctx->sys;
  afcoco *acc = ctx->afcoco;
  const bool quad = rtype == 46;
  const int64_t k = I[0], n = acc->n[k], h = reduce_accsize(ctx, k);
  const int64_t m = quad ? 0 : I[1];
  const int32_t *pos = quad ? nullptr : I + 2;
  // Offsets repeat the write order of the reduction: record 47 has m and the positions between k
  // and the keys, record 46 does not.
  const int32_t *bk = I + (quad ? 1 : 2 + m), *nzs = bk + n, *rows = nzs + n;
  const double *bl = D, *bu = D + n, *vals = D + 2 * n;
  const int64_t *idx = afcoco_getidx(acc, k);
  Pooled scratch(ctx->bufenv, n);
  if (!scratch.ok()) return 1;
  double *w = scratch.a, *d = scratch.b;
  std::fill_n(d, n, 0.0);
  // Marks the listed heads. The loop below reads these marks to recognise unlisted heads, and the
  // same marks then serve as the step direction.
  for (int64_t q = 0; q < m; ++q) d[pos[q]] = 1;
  int64_t col = 0;
  for (int64_t t = 0; t < n; ++t) {
    const int32_t j = static_cast<int32_t>(idx[t]);
    const bool unlisted = !quad && t < h && d[t] == 0;
    const int32_t cnt = nzs[t];
    f->pbkx[j] = bk[t];
    f->pblx[j] = bl[t];
    f->pbux[j] = bu[t];
    if (unlisted) {
      // Its column stayed in the problem; the lower bound 0 it was given
      // is the cone's, so that bound's dual belongs to the ACC.
      w[t] = 0;
      if (needslower(bk[t], bl[t])) {
        if (f->skx[j] == KVR_SK_LOW) f->skx[j] = KVR_SK_SUPBAS;
        w[t] = f->slx[j];
        f->slx[j] = 0;
      }
      // Skips this head's saved entries; without it the following members would read the wrong
      // rows and values.
      col += cnt;
      continue;
    }
    w[t] = f->dualscale * f->pcx[j];
    for (int32_t q = 0; q < cnt; ++q, ++col) {
      // The column returns to its row: the activity regains a x and the reduced cost loses a y.
      const int32_t i = rows[col];
      f->xc[i] += vals[col] * f->xx[j];
      w[t] -= vals[col] * f->y[i];
    }
    if (bk[t] == KVR_BK_FX) {
      // A member that was fixed originally may keep part of w in its own bound duals; the
      // remainder goes to the cone.
      w[t] = splitfixed(f, j, bl[t], w[t]);
    } else {
      f->skx[j] = KVR_SK_SUPBAS;
      f->slx[j] = f->sux[j] = 0;
    }
  }
  if (quad) {
    double s = 0;
    for (int64_t t = 1; t < n; ++t) s += w[t] * w[t];
    // The head dual of a quadratic cone has to cover the tail norm, so the direction is scaled to
    // that norm and moderate steps are enough even for large duals.
    d[0] = std::sqrt(s);
  }
  int32_t ok = 0;
  double step = 0;
  const int32_t r = reduce_accstep(f->param, ctx, k, 0, w, d, 1e12, &ok, &step);
  if (r == 0 && ok) {
    double *y = accdual(f, k);
    for (int64_t t = 0; t < n; ++t) y[t] = w[t] + step * d[t];
    for (int64_t t = 0; t < h; ++t)
      if (d[t] != 0) f->sux[idx[t]] += step * d[t];
    accstatus(f, k) = 8;
  } else if (r == 0) {
    if (quad) {
      sysenv_printf(sys, "undoaccprimalquadraticzeroroot\n");
      for (int64_t t = 0; t < n; ++t)
        sysenv_printf(sys, "xx[%ld] = %e w = %e d = %e\n", static_cast<long>(idx[t]),
                      f->xx[idx[t]], w[t], d[t]);
    }
    // The heads at zero carry the certificate.
    for (int64_t t = 0; t < n; ++t) d[t] = t < h && (quad || d[t] != 0) ? 1.0 : 0.0;
    postsolv_primalillposed(__LINE__, f->param, ctx, f->prosta, f->solsta, f->pbkc, f->pbkx,
                            f->skc, f->skx, f->statusacc, f->statusacc_p, f->xc, f->xx, f->y,
                            f->doty, f->doty_p, f->slc, f->suc, f->slx, f->sux, k, d);
  }
  return r;
}

// Undoes prlog_accprimalforcing. Row activities, row bounds and reduced costs are rebuilt from the
// saved columns, duals are assigned by side, and then one step along v puts the remainder w into
// the dual cone while keeping the bound duals nonnegative.
int32_t postsolv_accprimalforcing(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  prslv_ctx *ctx = f->ctx;
  sysenv *sys = ctx->sys;
  afcoco *acc = ctx->afcoco;
  const int64_t k = I[0], n = acc->n[k];
  const int32_t *bk = I + 1, *nzs = I + 1 + n, *side = I + 1 + 2 * n, *rows = I + 1 + 3 * n;
  const double *bl = D, *bu = D + n, *vals = D + 3 * n;
  const int64_t *idx = afcoco_getidx(acc, k);
  Pooled scratch(ctx->bufenv, n);
  if (!scratch.ok()) return 1;
  double *w = scratch.a, *v = scratch.b;
  // rstart collects the smallest step the bound duals permit. big is the largest remaining |w|, at
  // least 1, and is used to scale v.
  double rstart = 0, big = 1;
  int64_t col = 0;
  for (int64_t t = 0; t < n; ++t) {
    const int32_t j = static_cast<int32_t>(idx[t]);
    f->pbkx[j] = bk[t];
    f->pblx[j] = bl[t];
    f->pbux[j] = bu[t];
    v[t] = D[2 * n + t];
    w[t] = f->dualscale * f->pcx[j];
    // A member fixed at a nonzero value left a x in its rows' bounds.
    const double x = bk[t] == KVR_BK_FX ? 0.0 : side[t] == 4 ? bu[t] : side[t] == 3 ? bl[t] : 0.0;
    for (int32_t q = 0; q < nzs[t]; ++q, ++col) {
      const int32_t i = rows[col];
      const double a = vals[col];
      f->xc[i] += a * f->xx[j];
      w[t] -= a * f->y[i];
      if (x != 0 && f->pbkc[i] != KVR_BK_FR) {
        // Reverses the shift done when the member was fixed: a = 2 and x = 3 put 6 back on each
        // existing side.
        if (prslv_haslower(f->pbkc[i])) f->pblc[i] += a * x;
        if (prslv_hasupper(f->pbkc[i])) f->pbuc[i] += a * x;
      }
    }
    switch (side[t]) {
      case 2:
        f->skx[j] = bk[t] == KVR_BK_FX ? KVR_SK_FIX : KVR_SK_SUPBAS;
        f->slx[j] = f->sux[j] = 0;
        break;
      case 3:
        // The step later subtracts step * v from slx. With v <= 0 that can only add to it, so a
        // positive v would make the record unusable; side 4 has the mirrored condition.
        if (v[t] > 0) sysenv_fatal(sys, kSrc, __LINE__, "SK_LOW: ds[%d]=%e j=%d", int(t), v[t], j);
        if (v[t] == 0) {
          f->slx[j] = std::max(w[t], 0.0);
        } else {
          f->slx[j] = w[t];
          // slx may be negative for now if a large enough step repairs it. w = -6 and v = -2 raise
          // rstart to 3, where slx = -6 + 6 = 0.
          if (w[t] < rstart * v[t]) rstart = w[t] / v[t];
        }
        f->skx[j] = KVR_SK_LOW;
        f->sux[j] = 0;
        // What the bound dual has taken is removed, so w keeps just the part left for the cone.
        w[t] -= f->slx[j];
        break;
      case 4:
        if (v[t] < 0) sysenv_fatal(sys, kSrc, __LINE__, "SK_UPR: ds[%d]=%e j=%d", int(t), v[t], j);
        if (v[t] == 0) {
          f->sux[j] = std::max(-w[t], 0.0);
        } else {
          f->sux[j] = -w[t];
          if (rstart * v[t] < w[t]) rstart = w[t] / v[t];
        }
        f->skx[j] = KVR_SK_UPR;
        f->slx[j] = 0;
        w[t] += f->sux[j];
        break;
      default: {
        sysenv_assert(sys, kSrc, __LINE__, side[t] == 5);
        w[t] = splitfixed(f, j, bl[t], w[t]);
        break;
      }
    }
    big = std::max(big, std::fabs(w[t]));
  }
  // The step that keeps the bound duals of the sides nonnegative, and more
  // until w + t v lies in the dual cone; v scaled to the duals' size.
  for (int64_t t = 0; t < n; ++t) v[t] *= big;
  int32_t ok = 0;
  // The step is divided by big because v was multiplied by it; both scalings are undone after the
  // search so that step * v refers to the original v.
  double step = rstart / big;
  const int32_t r = reduce_accstep(f->param, ctx, k, 0, w, v, 1e12, &ok, &step);
  for (int64_t t = 0; t < n; ++t) v[t] /= big;
  step *= big;
  if (r == 0 && ok) {
    double *y = accdual(f, k);
    for (int64_t t = 0; t < n; ++t) {
      const int32_t j = static_cast<int32_t>(idx[t]);
      const double m = step * v[t];
      // The amount m that enters the cone dual is balanced on the bound the member sits at. A
      // fixed member uses whichever of its duals grows, depending on the sign of m.
      if (side[t] == 3) f->slx[j] -= m;
      else if (side[t] == 4) f->sux[j] += m;
      else if (side[t] == 5) (m > 0 ? f->sux[j] += m : f->slx[j] -= m);
      y[t] = w[t] + m;
    }
    accstatus(f, k) = 8;
  } else if (r == 0) {
    postsolv_primalillposed(__LINE__, f->param, ctx, f->prosta, f->solsta, f->pbkc, f->pbkx,
                            f->skc, f->skx, f->statusacc, f->statusacc_p, f->xc, f->xx, f->y,
                            f->doty, f->doty_p, f->slc, f->suc, f->slx, f->sux, k, v);
  }
  return r;
}

// ---------------------------------------------------------------- exponential cones

namespace {

// Largest ratio x2 / x0 the exponential cone admits, since x1 ln(x0 / x1) peaks at x1 = x0 / e. It
// appears in the infeasibility certificate.
const double kInvE = 0.36787944117144233;

// Member t of ACC k.
int32_t expmember(const prslv_ctx *ctx, int64_t k, int64_t t) {
  return static_cast<int32_t>(afcoco_getidx(ctx->afcoco, k)[t]);
}

// x_j >= 0 as a bound: a lower bound below thresh (or none) becomes 0.
void lowerzero(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, prslv_work *work,
               int32_t j, double thresh) {
  const int32_t bk = ctx->bkx[j];
  // thresh lets a caller accept a lower bound slightly below 0 as it stands. Postsolve must pass
  // the same threshold to addedlower, or it would move the dual of a bound that was not added.
  if (prslv_haslower(bk) && ctx->blx[j] >= thresh) return;
  const bool up = prslv_hasupper(bk);
  prlog_chgvarbounds(param, ctx, stats, work, j, ctx->cx[j], 0.0, up ? ctx->bux[j] : PRSLV_INF,
                     up ? KVR_BK_RA : KVR_BK_LO);
}

// x_j <= 0 as a bound: an upper bound above 0 (or none) becomes 0.
void upperzero(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, prslv_work *work,
               int32_t j) {
  const int32_t bk = ctx->bkx[j];
  // A fixed member is left alone even when its value is positive, and postsolve treats it
  // separately.
  if (bk == KVR_BK_FX || (prslv_hasupper(bk) && ctx->bux[j] <= 0)) return;
  const bool lo = prslv_haslower(bk);
  prlog_chgvarbounds(param, ctx, stats, work, j, ctx->cx[j], lo ? ctx->blx[j] : -PRSLV_INF, 0.0,
                     lo ? KVR_BK_RA : KVR_BK_UP);
}

// x_j = 0 as the range [0, 0], fixed by the settling that follows.
void rangezero(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, prslv_work *work,
               int32_t j) {
  if (ctx->bkx[j] != KVR_BK_FX)
    prlog_chgvarbounds(param, ctx, stats, work, j, ctx->cx[j], 0.0, 0.0, KVR_BK_RA);
}

// After an exponential ACC has become bounds: crossing bounds prove
// infeasibility, and ranges narrower than tolx are fixed at their middle.
int32_t settle(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
               prslv_work *work, const int32_t *members, int32_t count) {
  const spmat *acol = ctx->acol;
  for (int32_t q = 0; q < count; ++q) {
    // One member may already have decided the problem status; later members are then not examined.
    if (stats->prosta != 0) return 0;
    const int32_t e = members[q];
    if (ctx->bkx[e] == KVR_BK_FX) continue;
    int32_t r = prlog_rangedvarinfeas(param, ctx, sol, stats, e);
    if (r) return r;
    if (stats->prosta == 0 && ctx->bkx[e] == KVR_BK_RA && ctx->bux[e] - ctx->blx[e] <= param->tolx) {
      const int64_t b = acol->ptrb[e];
      r = prlog_fixvaratvalue(param, ctx, sol, stats, work, e, 0.5 * (ctx->blx[e] + ctx->bux[e]),
                              static_cast<int32_t>(acol->ptre[e] - b), acol->sub + b,
                              acol->val + b, 0);
      if (r) return r;
    }
  }
  return 0;
}

// A certificate y of ACC k (three values) through report.
template <typename Report>
int32_t expcertificate(prslv_ctx *ctx, double y0, double y1, double y2, Report report) {
  // The certificate lives in a pool buffer for the length of the report call, and is released
  // whether or not the report fails.
  auto *y = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, 3 * sizeof(double)));
  if (!y) return 1;
  y[0] = y0, y[1] = y1, y[2] = y2;
  const int32_t r = report(y);
  bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&y));
  return r;
}

// The record every exponential reduction pushes: k, then keys, lower and
// upper bounds of the three members. ints/dbls stay open for the commit.
int32_t exppush(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, int32_t kind,
                int64_t k, int32_t **ints, double **dbls) {
  // Six doubles hold the three lower bounds followed by the three upper ones, the layout ExpSaved
  // reads back. It must run before the bound changes.
  sysenv_assert(ctx->sys, kSrc, __LINE__, k <= INT32_MAX && ctx->afcoco->n[k] == 3);
  const int32_t r = prslv_push(ctx, param, stats, kind, 4, 6, 0, 0, ints, dbls);
  if (r) return r;
  (*ints)[0] = static_cast<int32_t>(k);
  for (int64_t t = 0; t < 3; ++t) {
    const int32_t j = expmember(ctx, k, t);
    (*ints)[1 + t] = ctx->bkx[j];
    (*dbls)[t] = ctx->blx[j];
    (*dbls)[3 + t] = ctx->bux[j];
  }
  return 0;
}

// The frame of every exponential reduction: the record, the bound changes
// (change, given the members), the ACC's removal and the settling of the
// first count members.
template <typename Change>
int32_t expreduce(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
                  prslv_work *work, int64_t k, int32_t kind, int32_t count, Change change) {
  // The variable numbers are copied out first, since both the bound changes and the settling after
  // the cone's removal need them.
  const int32_t m[3] = {expmember(ctx, k, 0), expmember(ctx, k, 1), expmember(ctx, k, 2)};
  int32_t *ints;
  double *dbls;
  const int32_t r = exppush(param, ctx, stats, kind, k, &ints, &dbls);
  if (r) return r;
  change(m);
  commitremove(param, ctx, stats, work, k, &ints, &dbls);
  // Settling comes after the commit because it may push records of its own. A count of 0 skips it.
  return count > 0 ? settle(param, ctx, sol, stats, work, m, count) : 0;
}

// False when there is no upper bound. The comparison is strict, so a bound equal to v does not
// count; lowabove works likewise on the lower side.
bool upbelow(const prslv_ctx *ctx, int32_t j, double v) {
  return prslv_hasupper(ctx->bkx[j]) && ctx->bux[j] < v;
}
bool lowabove(const prslv_ctx *ctx, int32_t j, double v) {
  return prslv_haslower(ctx->bkx[j]) && ctx->blx[j] > v;
}

}  // namespace

// Replaces a primal exponential cone whose x0 cannot exceed zero by bounds on its members, as
// record 49. Two contradictions are reported beforehand: x1 held above zero, which the cone meets
// only in the limit, and x2 held above zero.
int32_t prlog_accpexpzerox0(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int64_t k) {
  sysenv *sys = ctx->sys;
  if (param->loglevel != 0) sysenv_printf(sys, "ACCPRIMALEXPZEROX0\n");
  const int32_t m[3] = {expmember(ctx, k, 0), expmember(ctx, k, 1), expmember(ctx, k, 2)};
  sysenv_assert(sys, kSrc, __LINE__, prslv_hasupper(ctx->bkx[m[0]]) && ctx->bux[m[0]] <= tol15(param->tolx));
  // x0 = 0 leaves x1 = 0 and x2 <= 0.
  if (lowabove(ctx, m[1], param->tolx))
    return expcertificate(ctx, 1, 0, 0, [&](double *y) {
      return prlog_accprimalillposed(param, ctx, sol, stats, k, y);
    });
  if (lowabove(ctx, m[2], param->tolx))
    return expcertificate(ctx, kInvE, 0, -1, [&](double *y) {
      // For x0 = 0 the product with (1/e, 0, -1) is -x2, which is negative for an x2 held above 0.
      return prlog_accprimalinfeas(param, ctx, sol, stats, k, y);
    });
  return expreduce(param, ctx, sol, stats, work, k, 49, 3, [&](const int32_t *e) {
    lowerzero(param, ctx, stats, work, e[0], 0);
    // An x1 that must be below zero gets the range [0, u] with u negative. The crossing is
    // deliberate: settle finds it and reports the infeasibility.
    if (upbelow(ctx, e[1], -param->tolx))
      prlog_chgvarbounds(param, ctx, stats, work, e[1], ctx->cx[e[1]], 0.0, ctx->bux[e[1]], KVR_BK_RA);
    else
      rangezero(param, ctx, stats, work, e[1]);
    upperzero(param, ctx, stats, work, e[2]);
  });
}

// The same replacement for an x1 that cannot exceed zero, as record 50. Callers must have ruled
// out an x0 whose upper bound is clearly negative.
int32_t prlog_accpexpzerox1(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int64_t k) {
  sysenv *sys = ctx->sys;
  if (param->loglevel != 0) sysenv_printf(sys, "ACCPRIMALEXPZEROX1\n");
  const int32_t m[3] = {expmember(ctx, k, 0), expmember(ctx, k, 1), expmember(ctx, k, 2)};
  sysenv_assert(sys, kSrc, __LINE__, prslv_hasupper(ctx->bkx[m[1]]) && ctx->bux[m[1]] <= tol15(param->tolx));
  sysenv_assert(sys, kSrc, __LINE__, !upbelow(ctx, m[0], -param->tolx));
  // x1 = 0 leaves x0 >= 0 and x2 <= 0; an x2 held above 0 crosses and is
  // found infeasible by the settling.
  return expreduce(param, ctx, sol, stats, work, k, 50, 3, [&](const int32_t *e) {
    lowerzero(param, ctx, stats, work, e[0], 0);
    lowerzero(param, ctx, stats, work, e[1], 0);
    if (lowabove(ctx, e[2], param->tolx) && ctx->bkx[e[2]] != KVR_BK_FX)
      prlog_chgvarbounds(param, ctx, stats, work, e[2], ctx->cx[e[2]], ctx->blx[e[2]], 0.0, KVR_BK_RA);
    else
      upperzero(param, ctx, stats, work, e[2]);
  });
}

// Replaces a dual exponential cone with s0 at zero by bounds, as record 64. The assertions require
// the upper bound of s0 to be zero within tolerance and s1 to be able to reach 0.
int32_t prlog_accdexpzeros0(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int64_t k) {
  sysenv *sys = ctx->sys;
  const int32_t m[3] = {expmember(ctx, k, 0), expmember(ctx, k, 1), expmember(ctx, k, 2)};
  const double u0 = ctx->bux[m[0]];
  sysenv_assert(sys, kSrc, __LINE__, prslv_hasupper(ctx->bkx[m[0]]) && u0 <= tol15(param->tolx) &&
                                         u0 >= -param->tolx);
  sysenv_assert(sys, kSrc, __LINE__, !upbelow(ctx, m[1], -param->tolx));
  // s0 = 0 leaves s2 = 0 and s1 >= 0.
  if (lowabove(ctx, m[2], param->tolx))
    return expcertificate(ctx, 1, 0, 0, [&](double *y) {
      return prlog_accprimalillposed(param, ctx, sol, stats, k, y);
    });
  if (upbelow(ctx, m[2], -param->tolx))
    return expcertificate(ctx, 1, 0, -1, [&](double *y) {
      return prlog_accprimalinfeas(param, ctx, sol, stats, k, y);
    });
  return expreduce(param, ctx, sol, stats, work, k, 64, 3, [&](const int32_t *e) {
    rangezero(param, ctx, stats, work, e[0]);
    // The threshold -tolx leaves a marginally negative lower bound in place; the undo of record 64
    // repeats this threshold.
    lowerzero(param, ctx, stats, work, e[1], -param->tolx);
    rangezero(param, ctx, stats, work, e[2]);
  });
}

// With s2 at zero the dual exponential cone is the quadrant s0, s1 >= 0, written as bounds in
// record 65. s2 gets the range [0, 0] and settle fixes it.
int32_t prlog_accdexpzeros2(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int64_t k) {
  sysenv *sys = ctx->sys;
  const int32_t m[3] = {expmember(ctx, k, 0), expmember(ctx, k, 1), expmember(ctx, k, 2)};
  sysenv_assert(sys, kSrc, __LINE__, !upbelow(ctx, m[0], -param->tolx) &&
                                         !upbelow(ctx, m[1], -param->tolx));
  // s2 = 0 leaves s0 >= 0 and s1 >= 0.
  return expreduce(param, ctx, sol, stats, work, k, 65, 3, [&](const int32_t *e) {
    lowerzero(param, ctx, stats, work, e[0], 0);
    lowerzero(param, ctx, stats, work, e[1], 0);
    rangezero(param, ctx, stats, work, e[2]);
  });
}

// Applies when s0 may grow without hindrance: a large enough s0 satisfies the dual exponential
// cone for s2 <= 0, so this sign is all that remains. Postsolve raises s0 from record 66.
int32_t prlog_accdexpfrees0(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int64_t k) {
  if (param->loglevel != 0) sysenv_printf(ctx->sys, "Dual EXP s0==0.0 accidx: %ld\n", static_cast<long>(k));
  const int32_t m[3] = {expmember(ctx, k, 0), expmember(ctx, k, 1), expmember(ctx, k, 2)};
  // s0 grows until the cone holds: only s2 <= 0 is left.
  if (lowabove(ctx, m[2], param->tolx))
    return expcertificate(ctx, 0, 0, -1, [&](double *y) {
      // The product of a dual cone point with (0, 0, -1) is -s2, which has to be nonnegative, so
      // an s2 held above zero proves infeasibility.
      return prlog_accprimalinfeas(param, ctx, sol, stats, k, y);
    });
  return expreduce(param, ctx, sol, stats, work, k, 66, 3,
                   [&](const int32_t *e) { upperzero(param, ctx, stats, work, e[2]); });
}

// Applies when s1 may grow: for negative s2 the term exp(s1 / s2 - 1) fades towards 0, so the
// signs of s0 and s2 are what is left. Postsolve raises s1 from record 67.
int32_t prlog_accdexpfrees1(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int64_t k) {
  sysenv *sys = ctx->sys;
  const int32_t m[3] = {expmember(ctx, k, 0), expmember(ctx, k, 1), expmember(ctx, k, 2)};
  sysenv_assert(sys, kSrc, __LINE__, !upbelow(ctx, m[0], -param->tolx) &&
                                         !lowabove(ctx, m[2], param->tolx));
  // s1 grows until the cone holds: s0 >= 0 and s2 <= 0 are left.
  return expreduce(param, ctx, sol, stats, work, k, 67, 3, [&](const int32_t *e) {
    lowerzero(param, ctx, stats, work, e[0], 0);
    upperzero(param, ctx, stats, work, e[2]);
  });
}

// Applies when x0 may grow: for x1 >= 0 some x0 always satisfies the primal exponential cone.
// Record 51 is the one exponential record that skips the settling, as its count is 0.
int32_t prlog_accpexpfreex0(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int64_t k) {
  const int32_t x1 = expmember(ctx, k, 1);
  sysenv_assert(ctx->sys, kSrc, __LINE__, !upbelow(ctx, x1, -param->tolx));
  // x0 grows until the cone holds: only x1 >= 0 is left.
  return expreduce(param, ctx, sol, stats, work, k, 51, 0,
                   [&](const int32_t *e) { lowerzero(param, ctx, stats, work, e[1], 0); });
}

// Applies when x2 may fall: this makes x1 exp(x2 / x1) as small as needed. Just x0 and x1 are
// changed and settled, hence the count of 2 for record 52.
int32_t prlog_accpexpfreex2(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int64_t k) {
  const int32_t m[2] = {expmember(ctx, k, 0), expmember(ctx, k, 1)};
  sysenv_assert(ctx->sys, kSrc, __LINE__, !upbelow(ctx, m[0], -param->tolx) &&
                                              !upbelow(ctx, m[1], -param->tolx));
  // x2 falls until the cone holds: x0 >= 0 and x1 >= 0 are left.
  return expreduce(param, ctx, sol, stats, work, k, 52, 2, [&](const int32_t *e) {
    lowerzero(param, ctx, stats, work, e[0], 0);
    lowerzero(param, ctx, stats, work, e[1], 0);
  });
}

// ---------------------------------------------------------------- undo of the exponential reductions

namespace {

// The saved key and bounds of member t of an exponential record.
struct ExpSaved {
  const int32_t *I;
  const double *D;
  int32_t bk(int64_t t) const { return I[1 + t]; }
  double bl(int64_t t) const { return D[t]; }
  double bu(int64_t t) const { return D[3 + t]; }
  // The reduction added a lower (upper) bound at 0 to member t.
  bool addedlower(int64_t t, double thresh = 0) const {
    // Has to agree with lowerzero, run on the saved values instead of the changed ones. It does
    // not look at whether the member was fixed, so callers test that separately.
    return !prslv_haslower(bk(t)) || bl(t) < thresh;
  }
  bool addedupper(int64_t t) const { return !prslv_hasupper(bk(t)) || bu(t) > 0; }
};

// Called before the step functions, because dualstep passes pbkx on when it has to report
// ill-posedness.
void exprestore(postsolv_frame *f, const ExpSaved &s, const int32_t *m) {
  for (int64_t t = 0; t < 3; ++t) {
    f->pbkx[m[t]] = s.bk(t);
    f->pblx[m[t]] = s.bl(t);
    f->pbux[m[t]] = s.bu(t);
  }
}

void expmembers(postsolv_frame *f, int64_t k, int32_t *m) {
  sysenv_assert(f->ctx->sys, kSrc, __LINE__, f->ctx->afcoco->n[k] == 3);
  for (int64_t t = 0; t < 3; ++t) m[t] = expmember(f->ctx, k, t);
}

// Changes a status only if it has the expected value, so a member resting at its other bound keeps
// that status.
void ifstatus(postsolv_frame *f, int32_t j, int32_t from, int32_t to) {
  if (f->skx[j] == from) f->skx[j] = to;
}

// The ACC dual w + t d with t the step into the dual cone; d rests on the
// bound dual of member at (sign +1: its upper, -1: its lower bound). No
// step: the members pinned at zero carry a primal ill-posedness certificate.
int32_t dualstep(postsolv_frame *f, int64_t k, const int32_t *m, double *w, double *d, int64_t at,
                 double sign) {
  int32_t ok = 0;
  double step = 0;
  const int32_t r = reduce_accstep(f->param, f->ctx, k, 0, w, d, 1e12, &ok, &step);
  if (r) return r;
  if (ok) {
    double *y = accdual(f, k);
    for (int64_t t = 0; t < 3; ++t) y[t] = w[t] + step * d[t];
    (sign > 0 ? f->sux : f->slx)[m[at]] += step;
    accstatus(f, k) = 8;
  } else {
    postsolv_primalillposed(__LINE__, f->param, f->ctx, f->prosta, f->solsta, f->pbkc, f->pbkx,
                            f->skc, f->skx, f->statusacc, f->statusacc_p, f->xc, f->xx, f->y,
                            f->doty, f->doty_p, f->slc, f->suc, f->slx, f->sux, k, d);
  }
  return 0;
}

// The members' values moved by t d into the ACC's own cone, t the step
// found; no step: d proves dual ill-posedness.
int32_t primalstep(postsolv_frame *f, int64_t k, const int32_t *m, const double *d, int32_t status) {
  // Works on a copy of the three values, so xx is untouched when no step is found.
  double x[3] = {f->xx[m[0]], f->xx[m[1]], f->xx[m[2]]};
  int32_t ok = 0;
  double step = 0;
  const int32_t r = reduce_accstep(f->param, f->ctx, k, 1, x, d, 1e12, &ok, &step);
  if (r) return r;
  if (ok) {
    for (int64_t t = 0; t < 3; ++t) f->xx[m[t]] += step * d[t];
    accstatus(f, k) = status;
  } else {
    postsolv_dualillposed(f->ctx, f->prosta, f->solsta, f->skc, f->skx, f->statusacc,
                          f->statusacc_p, f->xc, f->xx, f->y, f->doty, f->doty_p, f->slc, f->suc,
                          f->slx, f->sux, k, d);
  }
  return 0;
}

// The dual of an added lower bound of member j goes to the ACC.
double takelower(postsolv_frame *f, int32_t j) {
  const double v = f->slx[j];
  f->slx[j] = 0;
  return v;
}
// Returned with a minus sign since an upper-bound dual enters the reduced cost negatively: sux = 3
// yields -3. Sums with takelower then give the net dual.
double takeupper(postsolv_frame *f, int32_t j) {
  const double v = -f->sux[j];
  f->sux[j] = 0;
  return v;
}

// The third member's upper bound 0, where the reduction added it: its dual
// goes to the ACC (answered), the member leaves its upper status.
double thirdupper(postsolv_frame *f, const ExpSaved &s, const int32_t *m) {
  if (s.bk(2) == KVR_BK_FX) {
    f->skx[m[2]] = KVR_SK_FIX;
    return 0;
  }
  if (!s.addedupper(2)) return 0;
  ifstatus(f, m[2], KVR_SK_UPR, KVR_SK_SUPBAS);
  return takeupper(f, m[2]);
}

}  // namespace

// Undoes the eight exponential reductions, told apart by record kind. Kinds 49, 50, 64 and 65
// pinned a member at zero, so the cone dual is assembled in w and pushed into the dual cone. Kinds
// 51, 52, 66 and 67 had a member free to move, so that member's x is pushed into the cone and the
// dual consists of transferred bound duals.
int32_t postsolv_accexp(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D) {
  const int64_t k = I[0];
  int32_t m[3];
  expmembers(f, k, m);
  const ExpSaved s{I, D};
  double w[3] = {0, 0, 0}, d[3] = {0, 0, 0};
  const bool fx[3] = {s.bk(0) == KVR_BK_FX, s.bk(1) == KVR_BK_FX, s.bk(2) == KVR_BK_FX};
  switch (rtype) {
    case 49: {
      // x0 pinned at zero: both its bound duals belong to the cone.
      if (fx[0]) {
        f->skx[m[0]] = KVR_SK_FIX;
      } else {
        w[0] = f->slx[m[0]] - f->sux[m[0]];
        f->slx[m[0]] = f->sux[m[0]] = 0;
        f->skx[m[0]] = KVR_SK_SUPBAS;
      }
      f->skx[m[1]] = fx[1] ? KVR_SK_FIX : KVR_SK_SUPBAS;
      if (s.addedlower(1)) w[1] = takelower(f, m[1]);
      if (s.addedupper(1)) w[1] += takeupper(f, m[1]);
      w[2] = thirdupper(f, s, m);
      exprestore(f, s, m);
      // Raising the first dual entry helps to enter the dual exponential cone, and x0's upper
      // bound, which is zero within tolerance, can take the matching dual.
      d[0] = 1;
      return dualstep(f, k, m, w, d, 0, 1);
    }
    case 50: {
      if (s.addedlower(0)) {
        if (fx[0]) f->skx[m[0]] = KVR_SK_FIX;
        else ifstatus(f, m[0], KVR_SK_LOW, KVR_SK_SUPBAS);
        w[0] = takelower(f, m[0]);
      }
      if (s.addedlower(1)) {
        // x1 was pinned by its own upper bound at zero, so that is the bound it is reported at
        // once the added lower bound is gone.
        f->skx[m[1]] = fx[1] ? KVR_SK_FIX : KVR_SK_UPR;
        w[1] = takelower(f, m[1]);
      }
      if (s.addedupper(2)) {
        if (fx[2]) f->skx[m[2]] = KVR_SK_FIX;
        else ifstatus(f, m[2], KVR_SK_UPR, KVR_SK_SUPBAS);
        w[2] = takeupper(f, m[2]);
      }
      exprestore(f, s, m);
      d[1] = 1;
      return dualstep(f, k, m, w, d, 1, 1);
    }
    case 64:
    case 65: {
      // 64: s0 = 0 (its added lower bound's dual to the cone), s1 >= 0;
      // 65: s0, s1 >= 0. Both: s2 = 0.
      for (int64_t t = 0; t < 2; ++t) {
        const int32_t j = m[t];
        if (fx[t]) {
          f->skx[j] = KVR_SK_FIX;
        } else if (rtype == 64 && t == 0) {
          w[0] = takelower(f, j);
          f->skx[j] = KVR_SK_SUPBAS;
        } else if (s.addedlower(t, rtype == 64 ? -f->param->tolx : 0)) {
          // For kind 65 a member at its own upper bound keeps that status, because the reduction
          // did not touch its upper side.
          if (rtype == 64 || f->skx[j] != KVR_SK_UPR) f->skx[j] = KVR_SK_SUPBAS;
          w[t] = takelower(f, j);
        } else if (rtype == 64) {
          f->skx[j] = KVR_SK_SUPBAS;
        }
      }
      // In both kinds s2 was squeezed into [0, 0], so its upper dual goes to the cone; the lower
      // one follows if the member had no lower bound at or above 0.
      w[2] = takeupper(f, m[2]);
      if (fx[2]) {
        f->skx[m[2]] = KVR_SK_FIX;
      } else if (s.addedlower(2)) {
        ifstatus(f, m[2], KVR_SK_FIX, KVR_SK_SUPBAS);
        ifstatus(f, m[2], KVR_SK_LOW, KVR_SK_SUPBAS);
        w[2] += takelower(f, m[2]);
      } else {
        ifstatus(f, m[2], KVR_SK_FIX, KVR_SK_LOW);
      }
      exprestore(f, s, m);
      if (rtype == 64) {
        d[0] = 1;
        return dualstep(f, k, m, w, d, 0, 1);
      }
      // For kind 65 the third dual entry falls, and the lower-bound dual of s2 balances it, hence
      // the sign -1.
      d[2] = -1;
      return dualstep(f, k, m, w, d, 2, -1);
    }
    case 66:
    case 67: {
      // A lone s0 (s1) moves along its axis into the cone; the duals of the
      // bounds the cone stood for go to the ACC.
      double *y = accdual(f, k);
      std::fill_n(y, 3, 0.0);
      // Kind 66 gave s0 no bound, so there is nothing to take back from it; kind 67 did.
      if (rtype == 67 && s.addedlower(0) && !fx[0]) {
        ifstatus(f, m[0], KVR_SK_LOW, KVR_SK_SUPBAS);
        y[0] = takelower(f, m[0]);
      }
      y[2] = thirdupper(f, s, m);
      exprestore(f, s, m);
      d[rtype == 66 ? 0 : 1] = 1;
      return primalstep(f, k, m, d, rtype == 66 ? 8 : 7);
    }
    case 51:
    case 52: {
      // x0 grows (51) or x2 falls (52) into the cone; the duals of the lower
      // bounds the reduction added go to the ACC.
      double *y = accdual(f, k);
      std::fill_n(y, 3, 0.0);
      // Kind 51 changed just x1, kind 52 both x0 and x1, so the loop starts accordingly.
      for (int64_t t = rtype == 51 ? 1 : 0; t < 2; ++t) {
        if (!s.addedlower(t) || fx[t]) continue;
        ifstatus(f, m[t], KVR_SK_LOW, KVR_SK_SUPBAS);
        y[t] = takelower(f, m[t]);
      }
      exprestore(f, s, m);
      if (rtype == 51) d[0] = 1;
      else d[2] = -1;
      return primalstep(f, k, m, d, rtype == 51 ? 7 : 8);
    }
    default: sysenv_assert(f->ctx->sys, kSrc, __LINE__, false);
  }
  return 0;
}

// ---------------------------------------------------------------- rotated cones with a zero root

namespace {

// How far 0 lies outside the bounds of x_j.
double zeroviolation(const prslv_ctx *ctx, int32_t j) {
  // A range [2, 5] gives 2, [-5, -3] gives 3, and a range that contains 0 gives 0.
  const int32_t bk = ctx->bkx[j];
  double v = 0;
  if (prslv_haslower(bk)) v = std::max(v, ctx->blx[j]);
  if (prslv_hasupper(bk)) v = std::max(v, -ctx->bux[j]);
  return v;
}

// The other root keeps r >= 0 from the cone as a bound.
void rootfromzero(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, prslv_work *work,
                  int32_t o) {
  const int32_t bk = ctx->bkx[o];
  // A root whose lower bound is already at or above 0 needs no change. The undo step repeats this
  // test on the saved values.
  if (prslv_haslower(bk) && ctx->blx[o] >= 0) return;
  if (!prslv_hasupper(bk)) {
    prlog_chgvarbounds(param, ctx, stats, work, o, ctx->cx[o], 0.0, PRSLV_INF, KVR_BK_LO);
    return;
  }
  // An upper bound a hair below 0 (within tolx) pins the root there.
  const double u = ctx->bux[o];
  prlog_chgvarbounds(param, ctx, stats, work, o, ctx->cx[o], std::min(0.0, u), u, KVR_BK_RA);
}

}  // namespace

// For a rotated cone whose root j is held at zero, 2 x_j x_o >= |z|^2 forces z to zero. If z and
// x_j can all be zero they are fixed there, the other root keeps its sign condition, and the cone
// goes as record 45; otherwise infeasibility is reported if a certificate can be built.
int32_t prlog_rquadprimalzeroroot(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                  prslv_stats *stats, prslv_work *work, int64_t k, int32_t j) {
  sysenv *sys = ctx->sys;
  afcoco *acc = ctx->afcoco;
  const int64_t n = acc->n[k];
  const int64_t *idx = afcoco_getidx(acc, k);
  sysenv_assert(sys, kSrc, __LINE__, k <= INT32_MAX && n <= INT32_MAX && n >= 2);
  prlog_printf(param, ctx, 0, "Rotated quadratic with primal zero root. accidx: %d n: %ld\n",
               static_cast<int>(k), static_cast<long>(n));
  // j must be one of the first two members, the roots. op is then the position of the other one.
  const int64_t jp = idx[0] == j ? 0 : 1, op = 1 - jp;
  const int32_t o = static_cast<int32_t>(idx[op]);
  double c = zeroviolation(ctx, j);
  for (int64_t t = 2; t < n; ++t) c = std::max(c, zeroviolation(ctx, static_cast<int32_t>(idx[t])));
  if (c > param->tolx) {
    // The root at zero cannot carry a norm held away from zero: a dual
    // point that leans on the root and against the members' bounds.
    Pooled v(ctx->bufenv, n);
    if (!v.ok()) return 1;
    double *y = v.a, *d = v.b;
    std::fill_n(d, n, 0.0);
    for (int64_t t = 0; t < n; ++t) {
      const int32_t e = static_cast<int32_t>(idx[t]);
      const int32_t bk = ctx->bkx[e];
      // A member held above zero gets -1 and one held below zero gets 1, so each contributes
      // negatively to the product with x. The root's entry is then lifted until the vector lies in
      // the dual cone.
      y[t] = prslv_haslower(bk) && ctx->blx[e] > param->tolx    ? -1.0
             : prslv_hasupper(bk) && ctx->bux[e] < -param->tolx ? 1.0
                                                                 : 0.0;
    }
    y[jp] = d[jp] = 1;
    int32_t ok = 0;
    double step = 0;
    const int32_t r = reduce_accstep(param, ctx, k, 0, y, d, 1e16, &ok, &step);
    // Without a step there is no certificate: the ACC stays for the solver.
    if (r || !ok || stats->prosta != 0) return r;
    for (int64_t t = 0; t < n; ++t) y[t] += step * d[t];
    return prlog_accprimalinfeas(param, ctx, sol, stats, k, y);
  }
  int64_t nz = 0;
  for (int64_t t = 0; t < n; ++t) nz += work->varnz[idx[t]];
  // One integer more than the quadratic record 46, for the root j. With n = 3 and nz = 2 that is
  // 10 integers and 8 doubles.
  const int64_t nint = 2 * n + 2 + nz, ndbl = 2 * n + nz;
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 45, nint, ndbl, 0, 0, &ints, &dbls);
  if (r) return r;
  int64_t pi = 0, pd = 0;
  ints[pi++] = static_cast<int32_t>(k);
  ints[pi++] = j;
  for (int64_t t = 0; t < n; ++t) ints[pi++] = ctx->bkx[idx[t]];
  for (int64_t t = 0; t < n; ++t) ints[pi++] = work->varnz[idx[t]];
  for (int64_t t = 0; t < n; ++t) dbls[pd++] = ctx->blx[idx[t]];
  for (int64_t t = 0; t < n; ++t) dbls[pd++] = ctx->bux[idx[t]];
  const int64_t saved = savecolumns(param, ctx, work, idx, n, ints + pi, dbls + pd);
  sysenv_assert(sys, kSrc, __LINE__, pi + saved == nint && pd + saved == ndbl);
  // The root and the norm part at zero, out of their rows; the other root >= 0.
  for (int64_t t = 0; t < n; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    if (t == op) {
      rootfromzero(param, ctx, stats, work, o);
      continue;
    }
    if (ctx->bkx[e] != KVR_BK_FX) prlog_chgvarbounds(param, ctx, stats, work, e, ctx->cx[e], 0, 0, KVR_BK_FX);
    // Keeps the count at 0 for members that were fixed before and so did not pass through
    // prlog_chgvarbounds here.
    work->varnz[e] = 0;
  }
  return commitremove(param, ctx, stats, work, k, &ints, &dbls);
}

// For a rotated cone with a root j that has no upper bound and can rise: some x_j satisfies the
// cone for a positive other root, so the cone is dropped and both roots keep r >= 0. The tail is
// not touched, and record 60 holds the two roots alone.
int32_t prlog_rquaddualzeroroot(const prslv_param *param, prslv_ctx *ctx, prslv_sol *,
                                prslv_stats *stats, prslv_work *work, int64_t k, int32_t j) {
  sysenv *sys = ctx->sys;
  afcoco *acc = ctx->afcoco;
  const int64_t n = acc->n[k];
  const int64_t *idx = afcoco_getidx(acc, k);
  sysenv_assert(sys, kSrc, __LINE__, k <= INT32_MAX && n <= INT32_MAX && n >= 2);
  sysenv_assert(sys, kSrc, __LINE__, ctx->bkx[j] == KVR_BK_LO || ctx->bkx[j] == KVR_BK_FR);
  const int32_t o = static_cast<int32_t>(idx[0] == j ? idx[1] : idx[0]);
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 60, 4, 4, 0, 0, &ints, &dbls);
  if (r) return r;
  // Both roots' keys and bounds are saved here because rootfromzero changes them after the commit.
  ints[0] = static_cast<int32_t>(k), ints[1] = j, ints[2] = ctx->bkx[j], ints[3] = ctx->bkx[o];
  dbls[0] = ctx->blx[j], dbls[1] = ctx->bux[j], dbls[2] = ctx->blx[o], dbls[3] = ctx->bux[o];
  prlog_printf(param, ctx, 0, "Rotated quadratic with dual zero root.\n");
  prlog_printf(param, ctx, 0, "accidx: %d\n", static_cast<int>(k));
  prlog_printf(param, ctx, 0, "n:      %d\n", static_cast<int>(n));
  commitremove(param, ctx, stats, work, k, &ints, &dbls);
  // Both roots keep r >= 0: the lone one is raised in postsolve, which
  // needs the other one nonnegative.
  rootfromzero(param, ctx, stats, work, j);
  rootfromzero(param, ctx, stats, work, o);
  return 0;
}

// Undoes both rotated-cone reductions. Kind 60 raises x_j until the cone holds; kind 45 restores
// the columns and raises the root's dual entry until the cone dual is valid.
int32_t postsolv_rquadzeroroot(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D) {
  prslv_ctx *ctx = f->ctx;
  afcoco *acc = ctx->afcoco;
  const int64_t k = I[0], n = acc->n[k];
  const int32_t j = I[1];
  const int64_t *idx = afcoco_getidx(acc, k);
  const int64_t jp = idx[0] == j ? 0 : 1;
  sysenv_assert(ctx->sys, kSrc, __LINE__, idx[jp] == j);
  Pooled scratch(ctx->bufenv, n);
  if (!scratch.ok()) return 1;
  double *w = scratch.a, *d = scratch.b;
  std::fill_n(d, n, 0.0);
  double *y = accdual(f, k);
  if (rtype == 60) {
    // The lone root rises until the cone holds.
    const int64_t op = 1 - jp;
    const int32_t o = static_cast<int32_t>(idx[op]);
    const int32_t bkj = I[2], bko = I[3];
    f->pbkx[j] = bkj, f->pblx[j] = D[0], f->pbux[j] = D[1];
    f->pbkx[o] = bko, f->pblx[o] = D[2], f->pbux[o] = D[3];
    for (int64_t t = 0; t < n; ++t) w[t] = f->xx[idx[t]];
    double q = 0;
    for (int64_t t = 2; t < n; ++t) q += w[t] * w[t];
    // The cone needs 2 x_j x_o >= q, so q / 2 is the natural scale. q = 8 gives a direction of 4;
    // starting at x_j = 0 with x_o = 1, a step of 1 gives 2 * 4 * 1 = 8.
    d[jp] = 0.5 * q;
    int32_t ok = 0;
    double step = 0;
    const int32_t r = reduce_accstep(f->param, ctx, k, 1, w, d, 1e12, &ok, &step);
    if (r) return r;
    if (!ok) {
      postsolv_dualillposed(ctx, f->prosta, f->solsta, f->skc, f->skx, f->statusacc,
                            f->statusacc_p, f->xc, f->xx, f->y, f->doty, f->doty_p, f->slc,
                            f->suc, f->slx, f->sux, k, d);
      return 0;
    }
    f->xx[j] += step * d[jp];
    std::fill_n(y, n, 0.0);
    accstatus(f, k) = 7;
    // The duals of the lower bounds 0 the reduction added go to the ACC.
    const int64_t pos[2] = {jp, op};
    const int32_t bks[2] = {bkj, bko};
    const double bls[2] = {D[0], D[2]};
    for (int32_t q2 = 0; q2 < 2; ++q2) {
      const int32_t e = static_cast<int32_t>(idx[pos[q2]]);
      // Same test as in rootfromzero: a root whose own lower bound was at least 0 keeps its dual.
      if (prslv_haslower(bks[q2]) && bls[q2] >= 0) continue;
      if (f->skx[e] == KVR_SK_LOW) f->skx[e] = KVR_SK_SUPBAS;
      y[pos[q2]] += f->slx[e];
      f->slx[e] = 0;
    }
    return 0;
  }
  const int32_t *bk = I + 2, *nzs = bk + n, *rows = nzs + n;
  const double *bl = D, *bu = D + n, *vals = D + 2 * n;
  int64_t col = 0;
  for (int64_t t = 0; t < n; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    f->pbkx[e] = bk[t], f->pblx[e] = bl[t], f->pbux[e] = bu[t];
    if (t < 2 && t != jp) {
      // The other root stayed in the problem with its column; the lower
      // bound 0 it was given is the cone's, so that bound's dual belongs to
      // the ACC.
      col += nzs[t];
      w[t] = 0;
      if (!(prslv_haslower(bk[t]) && bl[t] >= 0)) {
        if (f->skx[e] == KVR_SK_LOW) f->skx[e] = KVR_SK_SUPBAS;
        w[t] = f->slx[e];
        f->slx[e] = 0;
      }
      continue;
    }
    w[t] = f->dualscale * f->pcx[e];
    for (int32_t q = 0; q < nzs[t]; ++q, ++col) {
      f->xc[rows[col]] += vals[col] * f->xx[e];
      w[t] -= vals[col] * f->y[rows[col]];
    }
    if (bk[t] == KVR_BK_FX) {
      w[t] = splitfixed(f, e, bl[t], w[t]);
    } else if (t == jp) {
      f->skx[e] = KVR_SK_UPR;
      f->slx[e] = 0;
      f->sux[e] = std::max(-w[t], 0.0);
      // The root's upper bound absorbs a negative reduced cost, so its entry in the cone dual
      // starts at max(w, 0).
      w[t] += f->sux[e];
    } else {
      f->skx[e] = KVR_SK_SUPBAS;
      f->slx[e] = f->sux[e] = 0;
    }
  }
  double q = 0;
  for (int64_t t = 2; t < n; ++t) q += w[t] * w[t];
  // The same scaling on the dual side, from the tail duals. If they are all 0 the direction is 0
  // as well.
  d[jp] = 0.5 * q;
  int32_t ok = 0;
  double step = 0;
  const int32_t r = reduce_accstep(f->param, ctx, k, 0, w, d, 1e12, &ok, &step);
  if (r) return r;
  if (ok) {
    for (int64_t t = 0; t < n; ++t) y[t] = w[t] + step * d[t];
    // The root's upper-bound dual balances the amount added to its cone dual.
    f->sux[j] += step * d[jp];
    accstatus(f, k) = 8;
  } else {
    // d was a scaled direction up to here; the ill-posedness report gets a plain unit vector on
    // the zero root.
    for (int64_t t = 0; t < n; ++t) d[t] = t == jp ? 1.0 : 0.0;
    postsolv_primalillposed(__LINE__, f->param, ctx, f->prosta, f->solsta, f->pbkc, f->pbkx,
                            f->skc, f->skx, f->statusacc, f->statusacc_p, f->xc, f->xx, f->y,
                            f->doty, f->doty_p, f->slc, f->suc, f->slx, f->sux, k, d);
  }
  return 0;
}

// ---------------------------------------------------------------- fixed heads folded into one

namespace {

// Exponent of head position i of a power or geometric-mean ACC k.
double headexp(const prslv_ctx *ctx, int64_t k, int64_t i, int64_t h) {
  // Power exponents are returned as stored, not normalized as in weight(). A geometric mean over h
  // heads gives each the exponent 1 / h.
  const uint32_t type = ctx->afcoco->type[k];
  if (type == AFCOCO_TYPE_PPOW || type == AFCOCO_TYPE_DPOW) return ctx->afcoco->par[k]->val[i];
  return 1.0 / double(h);
}

// The base of head value x at position i in the cone's product.
double headbase(uint32_t type, double x, double a, int64_t h) {
  switch (type) {
    case AFCOCO_TYPE_DPOW: return x / a;
    // The dual geometric mean has exponent 1 / h, so dividing by it is the same as multiplying by
    // h.
    case AFCOCO_TYPE_DGM: return x * double(h);
    default: return x;
  }
}

}  // namespace

// Folds two or more fixed heads into one fixed head and replaces the cone by a smaller one. A
// rotated cone with both roots fixed (record 59), and power or geometric-mean cones with no free
// head left (57), become quadratic cones; other mixes (58) become power cones.
int32_t prlog_accprimalfixings(const prslv_param *param, prslv_ctx *ctx, prslv_sol *,
                               prslv_stats *stats, prslv_work *work, int64_t k) {
  sysenv *sys = ctx->sys;
  afcoco *acc = ctx->afcoco;
  if (param->loglevel > 0) sysenv_printf(sys, "ACC primal fixings\n");
  const uint32_t type = acc->type[k];
  sysenv_assert(sys, kSrc, __LINE__, type == AFCOCO_TYPE_RQUAD ||
                                         (type >= AFCOCO_TYPE_PPOW && type <= AFCOCO_TYPE_DGM));
  const int64_t n = acc->n[k], h = reduce_accsize(ctx, k);
  int64_t f = 0;
  for (int64_t t = 0; t < h; ++t) f += ctx->bkx[afcoco_getidx(acc, k)[t]] == KVR_BK_FX;
  sysenv_assert(sys, kSrc, __LINE__, f >= 2 && k <= INT32_MAX);
  const bool all = f == h;
  // Of f fixed heads one remains: n = 5 with f = 3 gives a new cone of 3 members.
  const int64_t m = n - f + 1;
  if (!afcoco_grow(acc, 1, m)) return 1;
  const int64_t *idx = afcoco_getidx(acc, k);  // the pool may have moved
  auto *list = static_cast<int64_t *>(
      bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(int64_t) * static_cast<size_t>(n)));
  if (!list) return 1;
  auto release = [&] { bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&list)); };
  int32_t *ints;
  double *dbls;
  if (type == AFCOCO_TYPE_RQUAD) {
    // 2 x0 x1 >= |z|^2 with both roots fixed: a quadratic cone with head
    // sqrt(2 x0 x1).
    const int32_t x0 = static_cast<int32_t>(idx[0]), x1 = static_cast<int32_t>(idx[1]);
    const int32_t r = prslv_push(ctx, param, stats, 59, 2, 6, 0, 0, &ints, &dbls);
    if (r) return release(), r;
    ints[0] = static_cast<int32_t>(k);
    ints[1] = static_cast<int32_t>(acc->num);
    const double fields[6] = {ctx->cx[x0], ctx->cx[x1], ctx->blx[x0], ctx->blx[x1], ctx->bux[x0], ctx->bux[x1]};
    std::copy_n(fields, 6, dbls);
    list[0] = x0;
    for (int64_t t = 2; t < n; ++t) list[t - 1] = idx[t];
    // Both roots lose their values, so their objective share is moved to the constant and their
    // costs are set to 0 below.
    ctx->cfix += ctx->blx[x0] * ctx->cx[x0] + ctx->blx[x1] * ctx->cx[x1];
    // Roots 2 and 1 give the quadratic head sqrt(4) = 2. x0 carries this value and x1 is parked at
    // 0 outside the new cone.
    const double v = std::sqrt(2 * ctx->blx[x1] * ctx->blx[x0]);
    prlog_chgvarbounds(param, ctx, stats, work, x0, 0.0, v, v, KVR_BK_FX);
    prlog_chgvarbounds(param, ctx, stats, work, x1, 0.0, 0.0, 0.0, KVR_BK_FX);
    sysenv_assert(sys, kSrc, __LINE__, !updating(param));
    prslv_commit(ctx, param, stats, &ints, &dbls);
    prlog_accremove(ctx, work, k);
    prlog_accappend(__LINE__, param->loglevel, ctx, work, n - 1, AFCOCO_TYPE_QUAD, nullptr, list);
    return release(), 0;
  }
  // Power and geometric-mean cones: the fixed heads' product is one fixed
  // head t with exponent A, the sum of theirs.
  double *expo = nullptr;
  afcoco_par *par = nullptr;
  if (!all) {
    expo = static_cast<double *>(
        bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(double) * static_cast<size_t>(h)));
    // The new power cone has an exponent for each free head plus one for the merged head. With
    // every head fixed the result is quadratic and needs none.
    if (expo) par = afcoco_newpar(acc, h - f + 1, nullptr);
    if (!expo || !par) {
      if (expo) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&expo));
      return release(), 1;
    }
  }
  const int32_t r = prslv_push(ctx, param, stats, all ? 57 : 58, 2 * f + 3, 2 * f + 1, 0, 0, &ints, &dbls);
  if (r) {
    if (par) afcoco_freepar(acc, &par);
    if (expo) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&expo));
    return release(), r;
  }
  ints[0] = static_cast<int32_t>(k);
  ints[1] = static_cast<int32_t>(acc->num);
  ints[2] = static_cast<int32_t>(f);
  double A = 0, C = 0, logp = 0;
  int64_t q = 0, len = 1;
  int32_t first = -1;
  for (int64_t t = 0; t < h; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    const double a = headexp(ctx, k, t, h);
    // Free heads fill the new list from position 1 in their old order; position 0 is reserved for
    // the merged head. Postsolve depends on this order.
    if (ctx->bkx[e] != KVR_BK_FX) {
      expo[len] = a;
      list[len++] = e;
      continue;
    }
    // The merge works with logarithms and later divides by v, so fixed heads must be strictly
    // positive.
    sysenv_assert(sys, kSrc, __LINE__, a > 0 && ctx->blx[e] > 0);
    // The first fixed head stands for the merged one. Only its cost will change, so it is the one
    // cost saved.
    if (first < 0) first = e, dbls[0] = ctx->cx[e];
    ints[3 + q] = e;
    ints[3 + f + q] = ctx->bkx[e];
    dbls[1 + q] = ctx->blx[e];
    dbls[1 + f + q] = ctx->bux[e];
    ++q;
    A += a;
    C += ctx->cx[e] * ctx->blx[e];
    logp += a * std::log(headbase(type, ctx->blx[e], a, h));
  }
  sysenv_assert(sys, kSrc, __LINE__, q == f);
  // Weighted geometric mean of the fixed bases. Values 4 and 1 with exponents 0.25 each give A =
  // 0.5 and v = exp(0.25 ln 4 / 0.5) = 2, and 2^0.5 equals the product of the original factors.
  double v = std::exp(logp / A);
  // In the dual cones a head enters divided by its exponent, so the merged value is multiplied by
  // A to cancel that division in the new cone.
  if (!all && (type == AFCOCO_TYPE_DPOW || type == AFCOCO_TYPE_DGM)) v *= A;
  for (int64_t t = 0; t < h; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    if (ctx->bkx[e] != KVR_BK_FX) continue;
    // Cost C / v at value v contributes C, the sum of the old shares. The other fixed heads go to
    // 0, where their unchanged costs contribute nothing, so the constant needs no correction.
    if (e == first) prlog_chgvarbounds(param, ctx, stats, work, e, C / v, v, v, KVR_BK_FX);
    else prlog_chgvarbounds(param, ctx, stats, work, e, ctx->cx[e], 0.0, 0.0, KVR_BK_FX);
  }
  list[0] = first;
  for (int64_t t = h; t < n; ++t) list[len++] = idx[t];
  sysenv_assert(sys, kSrc, __LINE__, len == (all ? n - h + 1 : m) && !updating(param));
  prslv_commit(ctx, param, stats, &ints, &dbls);
  prlog_accremove(ctx, work, k);
  if (all) {
    prlog_accappend(__LINE__, param->loglevel, ctx, work, len, AFCOCO_TYPE_QUAD, nullptr, list);
  } else {
    expo[0] = A;
    afcoco_setpar(acc, par, expo);
    // The merged head's exponent differs from the others, so a geometric-mean cone cannot stay one
    // and turns into the power cone of the same primal or dual kind.
    const uint32_t nt = type == AFCOCO_TYPE_PPOW || type == AFCOCO_TYPE_PGM ? AFCOCO_TYPE_PPOW
                                                                             : AFCOCO_TYPE_DPOW;
    prlog_accappend(__LINE__, param->loglevel, ctx, work, len, nt, par, list);
    bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&expo));
  }
  return release(), 0;
}

// Undoes prlog_accprimalfixings: the dual of the merged head is shared among the original fixed
// heads so that the product of dual and x is preserved, and the remaining duals are copied to
// their old positions.
int32_t postsolv_accprimalfixings(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D) {
  prslv_ctx *ctx = f->ctx;
  afcoco *acc = ctx->afcoco;
  const int64_t k = I[0], kn = I[1], n = acc->n[k];
  const int64_t *idx = afcoco_getidx(acc, k);
  double *d = accdual(f, k);
  const double *dn = accdual(f, kn);
  accstatus(f, k) = accstatus(f, kn);
  const double sigma = f->dualscale;
  // A fixed head e of the old cone with its share s of the new head's dual.
  auto head = [&](int32_t e, double s) {
    f->skx[e] = KVR_SK_FIX;
    f->xx[e] = f->pblx[e] * f->primalscale;
    const double c = f->pcx[e] * sigma;
    f->slx[e] = std::max(c, 0.0);
    // Yields slx - sux = c - s with both parts nonnegative when s is: the cost goes by its sign,
    // the cone's share to the upper side.
    f->sux[e] = s - std::min(c, 0.0);
  };
  if (rtype == 59) {
    const int32_t x0 = static_cast<int32_t>(idx[0]), x1 = static_cast<int32_t>(idx[1]);
    f->pcx[x0] = D[0], f->pcx[x1] = D[1];
    f->pblx[x0] = D[2], f->pblx[x1] = D[3], f->pbux[x0] = D[4], f->pbux[x1] = D[5];
    f->pcfix -= D[2] * D[0] + D[3] * D[1];
    const double w = std::sqrt(2 * D[5] * D[2]) * dn[0];
    // Roots 2 and 1 with a new head dual of 3 give w = 6, s0 = 1.5 and s1 = 3. Then 2 * 1.5 * 3 =
    // 9 matches the square of 3, and 2 * 1.5 + 1 * 3 matches w.
    const double s0 = w / (2 * D[2]), s1 = w / (2 * D[3]);
    for (int32_t e : {x0, x1}) {
      f->skx[e] = KVR_SK_FIX;
      f->xx[e] = f->pblx[e] * f->primalscale;
      const double rc = f->pcx[e] * sigma - (e == x0 ? s0 : s1);
      f->slx[e] = std::max(rc, 0.0);
      f->sux[e] = -std::min(rc, 0.0);
    }
    d[0] = s0, d[1] = s1;
    std::copy(dn + 1, dn + n - 1, d + 2);
    return 0;
  }
  const int64_t h = reduce_accsize(ctx, k), nf = I[2];
  const int32_t *heads = I + 3, *keys = I + 3 + nf;
  const int32_t e0 = heads[0];
  // The merged value sits in the first head's lower bound and must be read before the loop below
  // restores the old bound.
  const double t = f->pblx[e0];
  f->pcx[e0] = D[0];
  const double q = t * dn[0];
  // Positions of the fixed heads in the old cone, and their exponent sum.
  double A = 0;
  std::vector<int64_t> pos(static_cast<size_t>(nf));
  // The recorded heads are in cone order, so one pass with a moving index finds their positions.
  for (int64_t p = 0, r = 0; p < h; ++p)
    if (r < nf && idx[p] == heads[r]) pos[static_cast<size_t>(r++)] = p;
  for (int64_t r = 0; r < nf; ++r) A += headexp(ctx, k, pos[static_cast<size_t>(r)], h);
  for (int64_t r = 0; r < nf; ++r) {
    const int32_t e = heads[r];
    const int64_t p = pos[static_cast<size_t>(r)];
    f->pbkx[e] = keys[r];
    f->pblx[e] = D[1 + r];
    f->pbux[e] = D[1 + nf + r];
    // Each head receives a share by exponent, divided by its value. With q = 2 and values 4 and 1
    // of equal exponent the shares are 0.25 and 1, and both products with x are 1, adding up to q.
    const double s = q * headexp(ctx, k, p, h) / (f->pblx[e] * A);
    head(e, s);
    d[p] = s;
  }
  // The free heads keep their duals, in their old positions; then the tail.
  int64_t j = 1;
  for (int64_t p = 0; p < h; ++p) {
    bool fixed = false;
    for (int64_t r = 0; r < nf && !fixed; ++r) fixed = pos[static_cast<size_t>(r)] == p;
    // j walks through the new cone's duals in the order in which the reduction listed the free
    // heads; the tail copy continues from where it ends.
    if (!fixed) d[p] = dn[j++];
  }
  std::copy(dn + j, dn + j + (n - h), d + h);
  return 0;
}

// ---------------------------------------------------------------- dual forcing

int32_t prlog_accdualforcing(const char *file, int32_t line, const prslv_param *param,
                             prslv_ctx *ctx, prslv_sol *, prslv_stats *stats, prslv_work *work,
                             int64_t k, const int32_t *flag, const double *d) {
  // Drops a cone whose dual is forced, keeping the direction d along which postsolve moves x back
  // into the cone. flag marks heads that are free and may be raised; the other heads keep the sign
  // condition as a bound. Record 61 holds keys and flags, then both bounds and d.
  sysenv *sys = ctx->sys;
  afcoco *acc = ctx->afcoco;
  const uint32_t type = acc->type[k];
  if (param->loglevel > 5)
    sysenv_printf(sys, "%s(%d): Dual forcing ACC. accidx: %d  type: %d\n", file, line,
                  static_cast<int>(k), static_cast<int>(type));
  const int64_t n = acc->n[k], h = reduce_accsize(ctx, k);
  sysenv_assert(sys, kSrc, __LINE__, k <= INT32_MAX && n <= INT32_MAX && h >= 1);
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 61, 2 * n + 1, 3 * n, 0, 0, &ints, &dbls);
  if (r) return r;
  prlog_printf(param, ctx, 3, "Forcing dual acc: %d\n", static_cast<int>(k));
  prlog_printf(param, ctx, 3, "n               : %d\n", static_cast<int>(n));
  const int64_t *idx = afcoco_getidx(acc, k);
  ints[0] = static_cast<int32_t>(k);
  for (int64_t t = 0; t < n; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    // A flag may be set only on a head with a free key, since postsolve moves it without checking
    // a bound.
    sysenv_assert(sys, kSrc, __LINE__, flag[t] == 0 || (t < h && ctx->bkx[e] == KVR_BK_FR));
    ints[1 + t] = ctx->bkx[e];
    ints[1 + n + t] = flag[t];
    dbls[t] = ctx->blx[e];
    dbls[n + t] = ctx->bux[e];
    dbls[2 * n + t] = d[t];
  }
  // The heads keep x >= 0 from the cone, but for the lone free ones, which
  // postsolve raises until the cone holds.
  for (int64_t t = 0; t < h; ++t)
    if (flag[t] == 0) headfromzero(param, ctx, stats, work, static_cast<int32_t>(idx[t]));
  return commitremove(param, ctx, stats, work, k, &ints, &dbls);
}

// Undoes prlog_accdualforcing. Bounds are restored, then x is moved along d into the cone; without
// a step, d is reported as proof of dual ill-posedness and the cone dual is not written.
int32_t postsolv_accdualforcing(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  prslv_ctx *ctx = f->ctx;
  afcoco *acc = ctx->afcoco;
  const int64_t k = I[0], n = acc->n[k], h = reduce_accsize(ctx, k);
  const int32_t *bk = I + 1, *flag = I + 1 + n;
  const double *bl = D, *bu = D + n, *d = D + 2 * n;
  const int64_t *idx = afcoco_getidx(acc, k);
  Pooled scratch(ctx->bufenv, n);
  if (!scratch.ok()) return 1;
  double *x = scratch.a;
  for (int64_t t = 0; t < n; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    f->pbkx[e] = bk[t], f->pblx[e] = bl[t], f->pbux[e] = bu[t];
    // The step search works on this copy, so xx changes only after a step has been found.
    x[t] = f->xx[e];
  }
  int32_t ok = 0;
  double step = 0;
  const int32_t r = reduce_accstep(f->param, ctx, k, 1, x, d, 1e12, &ok, &step);
  if (r) return r;
  if (!ok) {
    postsolv_dualillposed(ctx, f->prosta, f->solsta, f->skc, f->skx, f->statusacc, f->statusacc_p,
                          f->xc, f->xx, f->y, f->doty, f->doty_p, f->slc, f->suc, f->slx, f->sux,
                          k, d);
    return 0;
  }
  double *y = accdual(f, k);
  for (int64_t t = 0; t < n; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    f->xx[e] = x[t] + step * d[t];
    // The dual starts at 0 for each member, tail included; just the heads that were given a lower
    // bound receive a value below.
    y[t] = 0;
    // The dual of a lower bound 0 the reduction gave a head is the cone's.
    if (t < h && flag[t] == 0 && needslower(bk[t], bl[t])) {
      if (f->skx[e] == KVR_SK_LOW) f->skx[e] = KVR_SK_SUPBAS;
      y[t] = f->slx[e];
      f->slx[e] = 0;
    }
  }
  accstatus(f, k) = 7;
  return 0;
}
