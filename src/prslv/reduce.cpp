/*
 * Drives one presolve run over a problem context and offers services around it: cone step lengths,
 * matrix packing, grouping of duplicate columns and reports. reduce_presolve sets up a Run, which
 * allocates the work record and a row copy of the matrix, applies the initial reductions in a
 * fixed order, hands over to the detection passes and then finalizes, writing the solution itself
 * when nothing is left to solve. Two signals travel side by side: a nonzero return code ends the
 * remaining steps, and a nonzero stats->prosta says that the problem status is settled. Scratch
 * memory comes from one stack buffer, so pops must mirror pushes.
 */
#include "prslv/reduce.h"

#include <kovra.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "cpub/bitvec.h"
#include "cpub/bsto.h"
#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/stkbuf.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "math/kosm.h"
#include "math/mathenv.h"
#include "optimize/afcoco.h"
#include "optimize/optdat.h"
#include "prslv/checkcon.h"
#include "prslv/checkdbl.h"
#include "prslv/checkpro.h"
#include "prslv/dupvar.h"
#include "prslv/linblk.h"
#include "prslv/prlog.h"
#include "prslv/prslvstk.h"

static const char *const kSrc = "src/prslv/reduce";

// ---------------------------------------------------------------- ACC services

int64_t reduce_accsize(prslv_ctx *ctx, int64_t k) {
  const afcoco *acc = ctx->afcoco;
  // The power cones keep their count in a parameter block, which must exist before it is read. The
  // last two types derive it from the dimension: n = 5 gives 4. A type not listed here fails the
  // assertion.
  switch (acc->type[k]) {
    case AFCOCO_TYPE_QUAD: return 1;
    case AFCOCO_TYPE_RQUAD: return 2;
    case AFCOCO_TYPE_PPOW:
    case AFCOCO_TYPE_DPOW:
      sysenv_assert(ctx->sys, kSrc, __LINE__, acc->par[k] != nullptr);
      return acc->par[k]->n;
    case AFCOCO_TYPE_PGM:
    case AFCOCO_TYPE_DGM: return acc->n[k] - 1;
    default: sysenv_assert(ctx->sys, kSrc, __LINE__, 0); return 0;
  }
}

namespace {

// Distance of x + t d from the cone (or dual cone) of ACC k, NaN when it
// cannot be had; 1 when out of scratch. The quadratic cone's distance is
// found without forming the point, from the tail norms and their product.
struct StepDist {
  prslv_ctx *ctx;
  int64_t k, n;
  int32_t dual;
  const double *x, *d;
  // Both arrays are borrowed from reduce_accstep and overwritten by each call of at() for the
  // cones that need a projection; the quadratic cone leaves them alone.
  double *w, *resid;
  double x0, d0, xx, xd, dd;  // quadratic cone: heads, |x|^2, x.d, |d|^2 of the tails
  bool quad;

  int32_t at(double t, double *dist) const {
    if (quad) {
      const double w0 = x0 + t * d0;
      // The squared tail norm expands to xx + 2t xd + t^2 dd, so a trial step costs the same for
      // any dimension; rounding may take it just below zero, hence the clamp before the root. With
      // head 1 and tail norm 3 the distance is (3 - 1) / sqrt(2), about 1.41. With head -5 and
      // norm 3 the nearest point is the apex, and the distance is sqrt(34), about 5.83.
      const double r = std::sqrt(std::max(xx + 2 * t * xd + t * t * dd, 0.0));
      *dist = w0 >= -r ? std::max(r - w0, 0.0) / std::sqrt(2.0) : std::sqrt(r * r + w0 * w0);
      return 0;
    }
    for (int64_t i = 0; i < n; ++i) w[i] = x[i] + t * d[i];
    for (int64_t i = 0; i < n; ++i)
      if (!std::isfinite(w[i])) return *dist = NAN, 0;
    // Code 1 is passed on as out of scratch. Other nonzero codes only turn the distance into NaN,
    // which makes the search give up on this cone without failing the caller.
    const int32_t rc = checkpro_projacc(ctx, k, dual, w, resid, dist);
    if (rc == 1) return 1;
    if (rc != 0) *dist = NAN;
    return 0;
  }
};

}  // namespace

int32_t reduce_accstep(const prslv_param *param, prslv_ctx *ctx, int64_t k, int32_t primal,
                       const double *x, const double *d, double tmax, int32_t *ok, double *t) {
  // Looks for a step t that brings x + t d into the cone, or into its dual when primal is 0. On
  // entry *t is a first guess, on return the step reached, which is written even when *ok is 0.
  // Steps are only doubled, so the result is the first trial that fits and not the shortest step.
  // With a guess of 0.3 and tmax 3 the trials are 1, 2 and 4; if only 4 fits, *ok is 0 because 4
  // exceeds tmax.
  sysenv *sys = ctx->sys;
  const afcoco *acc = ctx->afcoco;
  const uint32_t type = acc->type[k];
  if (type < AFCOCO_TYPE_QUAD || type > AFCOCO_TYPE_DGM)
    sysenv_fatal(sys, kSrc, __LINE__, "acc->type[%ld]==%d", static_cast<long>(k),
                 static_cast<int>(type));
  const int64_t n = acc->n[k];
  // The quadratic cone is measured with tolx on both sides; tols applies only to the dual of the
  // other types.
  const double tol = primal || type == AFCOCO_TYPE_QUAD ? param->tolx : param->tols;
  const size_t bytes = sizeof(double) * static_cast<size_t>(std::max<int64_t>(n, 1));
  auto *w = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, bytes));
  auto *resid = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, bytes));
  // Either buffer may be missing when only one request succeeded, so each is tested before it is
  // given back.
  auto release = [&] {
    if (w) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&w));
    if (resid) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&resid));
  };
  if (!w || !resid) {
    release();
    return 1;
  }
  StepDist f{ctx, k, n, primal ? 0 : 1, x, d, w, resid, 0, 0, 0, 0, 0, type == AFCOCO_TYPE_QUAD};
  if (f.quad) {
    // Entry 0 is the head and the tail sums start at index 1, so a quadratic cone must have at
    // least one member.
    f.x0 = x[0], f.d0 = d[0];
    for (int64_t i = 1; i < n; ++i) f.xx += x[i] * x[i], f.xd += x[i] * d[i], f.dd += d[i] * d[i];
  }
  *ok = 1;
  double dist = 0;
  int32_t r = f.at(0, &dist);
  const double t0 = *t;
  // The start is compared with 0 and not with tol: a point that is outside by less than tol still
  // goes through the search and leaves with a step of at least 1.
  if (r == 0 && dist <= 0) {
    *t = std::max(t0, 0.0);
  } else if (r == 0) {
    // Doubling from max(1, t0); a step beyond tmax, a non-finite step or
    // distance, or too many doublings end the search without a step.
    double s = std::max(1.0, t0);
    *ok = 0;
    // Starting from 1 or more, a double overflows to infinity after at most 1024 doublings, so the
    // isfinite test stops the loop well before the turn count does.
    for (int32_t turn = 0; turn < 2100 && std::isfinite(s); ++turn) {
      r = f.at(s, &dist);
      if (r != 0 || !std::isfinite(dist)) break;
      if (dist <= tol) {
        *ok = s <= tmax;
        break;
      }
      // The test against tmax follows the distance test, so one trial beyond tmax is still
      // evaluated and its step returned, with *ok left at 0.
      if (s > tmax) break;
      s *= 2;
    }
    *t = s;
  }
  release();
  return r;
}

void reduce_checkaccstatus(const char *, int32_t, prslv_ctx *ctx, int32_t activeonly,
                           const int32_t *statusacc, const int64_t *start) {
  // Checks the ACC status array and stops fatally on an entry above 10; negative entries pass.
  // Types above AFCOCO_TYPE_FREE own one status for the whole cone, the others one for each
  // member. With start[k] = 4 and n = 3 the first sort reads slot 4 only, the second reads slots
  // 4, 5 and 6.
  const afcoco *acc = ctx->afcoco;
  if (!acc) return;
  for (int64_t k = 0; k < acc->num; ++k) {
    if (activeonly && !afcoco_isactive(acc, k)) continue;
    const int64_t count = acc->type[k] > AFCOCO_TYPE_FREE ? 1 : acc->n[k];
    for (int64_t t = 0; t < count; ++t) {
      const int32_t v = statusacc[start[k] + t];
      if (v > 10)
        sysenv_fatal(ctx->sys, kSrc, __LINE__, "accidx: %ld statusacc: %d t: %d",
                     static_cast<long>(k), v, static_cast<int>(t));
    }
  }
}

// ---------------------------------------------------------------- reports

void reduce_printsizes(const char *file, int32_t line, const prslv_param *param, prslv_ctx *ctx,
                       const prslv_stats *stats, const prslv_sol *sol, int32_t level) {
  // The table appears only when loglevel is greater than level: finalize passes 2, so it takes a
  // loglevel of 3 or more.
  if (level >= param->loglevel) return;
  sysenv_assert(ctx->sys, kSrc, __LINE__, stats->numravaraft >= 0);
  sysenv_printf(ctx->sys, "%s(%d)\n", file, line);
  prlog_printf(param, ctx, 0, "          Constraints         Variables\n");
  prlog_printf(param, ctx, 0, "         Before    After   Before    After\n");
  const prslv_stats &s = *stats;
  // Each row holds constraints before and after, then variables before and after. A constraint is
  // active unless it is free and a variable unless it is fixed: 100 constraints with 12 free ones
  // show 88.
  const struct {
    const char *name;
    int32_t v[4];
  } rows[] = {
      {"Fixed", {s.numfxconbef, s.numfxconaft, s.numfxvarbef, s.numfixvar}},
      {"Ranged", {s.numraconbef, s.numraconaft, s.numravarbef, s.numravaraft}},
      {"Lower", {s.numloconbef, s.numloconaft, s.numlovarbef, s.numlovaraft}},
      {"Upper", {s.numupconbef, s.numupconaft, s.numupvarbef, s.numupvaraft}},
      {"Free", {s.numfrconbef, s.numfreecon, s.numfrvarbef, s.numfrvaraft}},
      {"Active",
       {s.numconbef - s.numfrconbef, s.numconaft - s.numfreecon, s.numvarbef - s.numfxvarbef,
        s.numvaraft - s.numfixvar}},
  };
  for (const auto &r : rows)
    prlog_printf(param, ctx, 0, "%-6s %8d %8d %8d %8d\n", r.name, r.v[0], r.v[1], r.v[2], r.v[3]);
  prlog_printf(param, ctx, 0, "Problem status: %d\n", sol ? sol->prosta : 0);
}

void reduce_printstats(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                       int32_t result) {
  // A silent run leaves here without touching the timers, which is why reduce_presolve fills the
  // total slot itself before the call.
  if (param->loglevel < 1) return;
  sysenv *sys = ctx->sys;
  double phase = 0;
  prlog_beginphase(param, ctx, "Reduce summary", &phase);
  const prslv_stats &s = *stats;
  prlog_printf(param, ctx, 0, "          Constraints         Variables\n");
  prlog_printf(param, ctx, 0, "%12s %12s %12s %12s\n", "Before", "After", "Before", "After");
  const struct {
    const char *name;
    int32_t v[4];
  } rows[] = {
      {"Fixed", {s.numfxconbef, s.numfxconaft, s.numfxvarbef, s.numfixvar}},
      {"Ranged", {s.numraconbef, s.numraconaft, s.numravarbef, s.numravaraft}},
      {"Lower", {s.numloconbef, s.numloconaft, s.numlovarbef, s.numlovaraft}},
      {"Upper", {s.numupconbef, s.numupconaft, s.numupvarbef, s.numupvaraft}},
      {"Free", {s.numfrconbef, s.numfreecon, s.numfrvarbef, s.numfrvaraft}},
      {"Active",
       {s.numconbef - s.numfrconbef, s.numconaft - s.numfreecon, s.numvarbef - s.numfxvarbef,
        s.numvaraft - s.numfixvar}},
  };
  for (const auto &r : rows)
    prlog_printf(param, ctx, 0, "%-12s %12d %12d %12d %12d\n", r.name, r.v[0], r.v[1], r.v[2],
                 r.v[3]);
  // One buffer serves both lookups, so the result text is printed before the problem status is
  // looked up.
  char text[OPTDAT_RESTEXTLEN];
  prlog_printf(param, ctx, 0, "%-14s: %-s\n", "Reduce status", optdat_restext(result, text));
  optdat_prostaname(s.prosta, text);
  prlog_printf(param, ctx, 0, "%-14s: %-s\n", "Problem status", text);
  prlog_printf(param, ctx, 0, "Reductions\n");
  const struct {
    const char *name;
    int64_t v;
  } counts[] = {
      {"Number of constraint singletons", s.numconsin},
      {"Number of relaxed lower bounds", s.numrellow},
      {"Number of relaxed upper bounds", s.numrelupr},
      {"Number of relaxed ranged bounds", s.numrelra},
      {"Number of forcing constraints", s.numforcing},
      {"Number of duplicate cons.", s.numdupcon},
      {"  dropped.", s.numdupcondropped},
      {"  eliminations", s.numdupconelim},
      {"Number of duplicate vars.", s.numdupvar},
      {"Number of cons. rem. by dou.", s.numdoubcon},
      {"  dou. blocks", s.numsimpdoubblocks},
      {"Number of eliminations", s.numelim},
      {"Total", prslv_numreductions(ctx)},
  };
  for (const auto &c : counts)
    prlog_printf(param, ctx, 0, "%-40s: %-8" PRId64 "\n", c.name, c.v);
  if (param->timinglevel != 0) {
    // Slot 6 receives the time since this summary began, and must be filled before the loop below
    // adds up the slots.
    sysenv_elapsed(sys, &stats->slottime[6], nullptr, &phase);
    sysenv_elapsed(sys, &stats->slottime[PRSLV_SLOT_TOTAL], nullptr, &stats->starttime);
    // The floor keeps the percentages finite in a run too short to measure: a slot of 0.00002
    // seconds then shows as 20.0%.
    const double total = std::max(stats->slottime[PRSLV_SLOT_TOTAL], 1e-4);
    double accounted = 0;
    prlog_printf(param, ctx, 0, "Timing results\n");
    for (int32_t k = 0; k < PRSLV_SLOT_TOTAL; ++k) {
      accounted += stats->slottime[k];
      prlog_printf(param, ctx, 0, "%-16s : ", prslv_slotname(k));
      prlog_printf(param, ctx, 0, "%-12d   ", stats->slotcount[k]);
      prlog_printf(param, ctx, 0, "%-8.4f  (%.1f%%)\n", stats->slottime[k],
                   100.0 * stats->slottime[k] / total);
    }
    prlog_printf(param, ctx, 0, "%-16s : ", "Total");
    prlog_printf(param, ctx, 0, "%-12d   ", stats->slotcount[PRSLV_SLOT_TOTAL]);
    prlog_printf(param, ctx, 0, "%-8.4f  (Accounted=%.1f%%)\n", total, 100.0 * accounted / total);
    // Slots behind the total are listed without a share and stay out of the accounted sum.
    for (int32_t k = PRSLV_SLOT_TOTAL + 1; k < PRSLV_NUMSLOTS; ++k) {
      prlog_printf(param, ctx, 0, "%-16s : ", prslv_slotname(k));
      prlog_printf(param, ctx, 0, "%-12d   ", stats->slotcount[k]);
      prlog_printf(param, ctx, 0, "%-.4f\n", stats->slottime[k]);
    }
  } else {
    sysenv_elapsed(sys, &stats->slottime[PRSLV_SLOT_TOTAL], nullptr, &stats->starttime);
  }
  prlog_endphase(param, ctx, stats, "Reduce summary", result, &phase);
}

// ---------------------------------------------------------------- packing

namespace {

// Keeps the entries of vector k of mat whose index passes, in order, and
// cuts the vector to them; returns the new length.
template <typename Keep>
int32_t filtervec(spmat *mat, int32_t k, Keep keep) {
  const int64_t b = mat->ptrb[k], e = mat->ptre[k];
  // Most vectors keep every entry: nothing is written before the first one
  // that goes.
  int64_t q = b;
  while (q < e && keep(mat->sub[q])) ++q;
  if (q == e) return static_cast<int32_t>(e - b);
  // The write position q stays behind the read position p, so the vector is packed in place. With
  // indices 4, 7, 9, 12 and 7 to go, the scan above stops at q = 1, then 9 and 12 each move one
  // place left and the new length is 3.
  for (int64_t p = q + 1; p < e; ++p) {
    if (!keep(mat->sub[p])) continue;
    mat->sub[q] = mat->sub[p];
    mat->val[q] = mat->val[p];
    ++q;
  }
  spmat_shrinkvec(mat, k, static_cast<int32_t>(q - b));
  return static_cast<int32_t>(q - b);
}

void compactstore(spmat *mat, stkbuf *buf) {
  // Work space is sized by the number of vectors: one 32-bit and two 64-bit values for each. The
  // minimum of 1 keeps the requests nonzero for a matrix without vectors.
  const int32_t nv = std::max(mat->nvec, 1);
  auto *iwork = static_cast<int32_t *>(stkbuf_push(buf, kSrc, __LINE__, sizeof(int32_t) * nv, 8));
  auto *lwork = static_cast<int64_t *>(stkbuf_push(buf, kSrc, __LINE__, sizeof(int64_t) * 2 * nv, 8));
  spmat_compact(mat, iwork, lwork);
  stkbuf_popt(buf, kSrc, __LINE__, &lwork);
  stkbuf_popt(buf, kSrc, __LINE__, &iwork);
}

}  // namespace

void reduce_cleanacol(prslv_ctx *ctx, int32_t compact, const int32_t *keep, int64_t *nnz,
                      stkbuf *buf) {
  // Drops the entries in free rows from the columns, keeps the order of the rest and returns in
  // *nnz how many remain. This relies on keep being up to date, because a stale count that happens
  // to equal the stored length would leave free-row entries in place.
  spmat *acol = ctx->acol;
  *nnz = 0;
  for (int32_t j = 0; j < ctx->numvar; ++j) {
    if (keep[j] == 0 && ctx->bkx[j] == KVR_BK_FX) {
      // A fixed column with no entry left in a live row is emptied without a look at its entries.
      // A fixed column that still has such entries is filtered like the others.
      spmat_shrinkvec(acol, j, 0);
      continue;
    }
    // keep counts the column's entries in rows that are not free: when it
    // is the stored length there is nothing to drop.
    const int64_t len = acol->ptre[j] - acol->ptrb[j];
    if (keep[j] == len) {
      *nnz += len;
      continue;
    }
    *nnz += filtervec(acol, j, [ctx](int32_t i) { return ctx->bkc[i] != KVR_BK_FR; });
  }
  if (compact) compactstore(acol, buf);
}

void reduce_cleanrows(prslv_ctx *ctx, int32_t compact, spmat *rowmat, const int32_t *keep,
                      int64_t *nnz, stkbuf *buf) {
  *nnz = 0;
  for (int32_t i = 0; i < ctx->numcon; ++i) {
    // Unlike the column version this does not ask for the row's own bound key: a count of zero is
    // enough, and a free row that still has a count is only filtered.
    if (keep[i] == 0) {
      spmat_shrinkvec(rowmat, i, 0);
      continue;
    }
    // Likewise keep counts the row's entries in columns that are not fixed.
    const int64_t len = rowmat->ptre[i] - rowmat->ptrb[i];
    if (keep[i] == len) {
      *nnz += len;
      continue;
    }
    *nnz += filtervec(rowmat, i, [ctx](int32_t j) { return ctx->bkx[j] != KVR_BK_FX; });
  }
  if (compact) compactstore(rowmat, buf);
}

void reduce_dupcandidates(const prslv_param *param, prslv_ctx *ctx, prslv_work *work,
                          spmat *rowmat, int32_t flag, int32_t linearonly, int32_t *count,
                          int32_t *list, int32_t *group, stkbuf *stk) {
  // Picks the columns worth comparing and has them sorted into classes of parallel columns. Both
  // matrix copies are cleaned first, so entries in free rows and fixed columns cannot make two
  // columns look different. rowmat is then refilled from the marked columns, so the caller must
  // not count on its former contents.
  const int32_t m = ctx->numcon, n = ctx->numvar;
  int64_t nnz = 0;
  reduce_cleanacol(ctx, 0, work->varnz, &nnz, stk);
  reduce_cleanrows(ctx, 0, rowmat, work->connz, &nnz, stk);
  const uint64_t nn = std::max(n, 1), mm = std::max(m, 1);
  auto *mark = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * nn, 8));
  auto *q = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 12 * nn, 8));
  auto *heads = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * mm, 8));
  auto *dwork = static_cast<double *>(stkbuf_push(stk, kSrc, __LINE__, 16 * nn, 8));
  *count = 0;
  for (int32_t j = 0; j < n; ++j) {
    bool take = true;
    // With flag set a column needs at least two live entries. Without it the length does not
    // matter, so a linear column with a single entry is taken only when flag is 0.
    if (flag) take = work->varnz[j] > 1 && (!linearonly || work->islinear[j]);
    else if (linearonly) take = work->islinear[j] != 0;
    mark[j] = take;
    // Variables are numbered 0 to n - 1, so n can stand for no class yet.
    group[j] = n;
    if (take) list[(*count)++] = j;
  }
  spmat_refillmarked(ctx->acol, mark, rowmat);
  std::fill_n(heads, m, 0);
  if (*count > 0)
    spmat_parallelclasses(ctx->acol, nullptr, count, list, group, 3 * int64_t(n), param->toldup,
                          q, m, heads, 2 * int64_t(n), dwork);
  stkbuf_popt(stk, kSrc, __LINE__, &dwork);
  stkbuf_popt(stk, kSrc, __LINE__, &heads);
  stkbuf_popt(stk, kSrc, __LINE__, &q);
  stkbuf_popt(stk, kSrc, __LINE__, &mark);
}

// ---------------------------------------------------------------- the driver

namespace {

// Status key written for an item from its bound key when the presolve
// writes a solution or certificate itself.
int32_t derivedkey(int32_t bk, bool variable) {
  // A fixed row is reported at its lower bound while a fixed variable has a key of its own. Ranged
  // items also go to the lower bound, and an unexpected key is treated as free.
  switch (bk) {
    case KVR_BK_LO: return KVR_SK_LOW;
    case KVR_BK_UP: return KVR_SK_UPR;
    case KVR_BK_FX: return variable ? KVR_SK_FIX : KVR_SK_LOW;
    case KVR_BK_FR: return KVR_SK_SUPBAS;
    case KVR_BK_RA: return KVR_SK_LOW;
    default: return KVR_SK_SUPBAS;
  }
}

// Everything one run of the driver allocates, and the work record over it.
struct Run {
  // These first seven members are borrowed or copied and are filled by position in
  // reduce_presolve, so their order matters. What follows starts out empty, is set by allocate and
  // is given up by release.
  const prslv_param *param;
  prslv_ctx *ctx;
  prslv_sol *sol;
  prslv_stats *stats;
  sysenv *sys;
  int32_t m, n;
  // Vector i of this copy is constraint i. checkpro_checkinitial receives its address and may
  // replace it, so no pointer into it should be kept across that call.
  spmat *acolt = nullptr;
  // One block of 4m + 3n values, cut up in allocate: with 10 constraints and 20 variables that is
  // 100.
  int32_t *ints = nullptr;     // rowlinear, islinear, connz, varnz, ncilax, nciuax, keepfree
  double *laxuax = nullptr;    // lax, uax
  int64_t *accnz = nullptr;
  stkbuf *stk = nullptr;
  prslv_queue queue{};
  prslv_work work{};

  // True while no reduction has settled the problem status. Test it as well as the return code,
  // since an infeasible problem can come back with code 0.
  bool clear() const { return stats->prosta == 0; }

  // The work arrays, the row copy of A and the stack buffer: 0 or 1.
  int32_t allocate();
  void release();
  int32_t initialize();
  void countbefore();
  void setupcounts();
  int32_t rangedchecks();
  int32_t infeascertificate();
  int32_t freecons();
  int32_t fixedvars();
  int32_t initialsingletons();
  void activity();
  int32_t singletonchain();
  int32_t mainpasses(void *cbhandle, prslv_progressfn cbfunc);
  int32_t finalize(int32_t result);
  void countafter(int64_t nnz);
  int32_t writesolution();

  // An empty request is rounded up to one element, so a problem without constraints or variables
  // works too. The memory is not set, and callers use the pointer unchecked, so the buffer made in
  // allocate must cover the deepest nesting.
  template <typename T>
  T *push(int64_t count) {
    return static_cast<T *>(stkbuf_push(stk, kSrc, __LINE__, sizeof(T) * std::max<int64_t>(count, 1), 8));
  }
  template <typename T>
  void pop(T **p) {
    stkbuf_popt(stk, kSrc, __LINE__, p);
  }
};

// Words for a bit set of k bits: 31 bits give 1, 32 give 2, so an exact multiple of 32 has one
// word to spare.
int32_t words(int32_t k) { return k > 0 ? k / 32 + 1 : 0; }

// Returns 1 at the first failure and leaves what it has already obtained to release, which
// reduce_presolve calls in every case. The queue arrays are pushed last and stay at the bottom of
// the stack buffer until finalize pops them.
int32_t Run::allocate() {
  const int64_t m64 = m, n64 = n;
  // Not zeroed: the counts are set up from the matrix before any use; only
  // the activity counts, which the first reductions may update before they
  // are set up, start at zero.
  ints = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, std::max<int64_t>(4 * m64 + 3 * n64, 1));
  laxuax = mathenv_allocdbl(ctx->mathenv, kSrc, __LINE__, std::max<int64_t>(2 * m64, 1));
  accnz = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, std::max<int64_t>(n64, 1));
  if (!ints || !laxuax || !accnz) return 1;
  if (!spmat_transpose(ctx->acol, nullptr, 0, 0, &acolt) || !acolt) return 1;
  const int64_t wm = words(m), wn = words(n);
  int64_t bytes = 4 * std::max(7 * m64 + 4 * n64, 5 * m64 + 3 * n64 + wm + wn + 3) +
                  8 * std::max(4 * m64 + n64, 2 * n64) + 8;
  // The driver's own scratch: the work sets throughout, and at most the
  // singleton lists of the initial reductions on top of them.
  const int64_t own = 4 * (m64 + n64 + wm + wn) + 8 * (m64 + 5 * n64) + 16 * 16;
  int64_t lindep = 0;
  linblk_worksize(ctx, &lindep);
  // The largest need decides and not the sum, because the passes run one after another. A pass
  // that starts to need more scratch has to raise its own size function.
  bytes = std::max({bytes, own, checkpro_worksize(ctx), checkpro_worksize2(ctx),
                    own + dupvar_worksize(ctx), own + lindep, own + checkdbl_worksize(ctx)});
  stk = stkbuf_create(sys, 100, static_cast<uint64_t>(bytes), 8, 100, 0, 0, 0, 0);
  if (!stk) return 1;
  int32_t *p = ints;
  work.rowlinear = p, p += m;
  work.islinear = p, p += n;
  work.connz = p, p += m;
  work.varnz = p, p += n;
  work.ncilax = p, p += m;
  work.nciuax = p, p += m;
  work.keepfree = p;
  // Clears ncilax and nciuax in one go, which works only while the two are neighbours in the
  // block.
  std::fill_n(work.ncilax, 2 * m64, 0);
  work.lax = laxuax;
  work.uax = laxuax + m;
  work.accnz = accnz;
  work.queue = &queue;
  // finalize pops these four in the opposite order; a change here needs the same change there.
  queue.connext = push<int32_t>(m);
  queue.conmark = push<uint32_t>(wm);
  queue.varnext = push<int32_t>(n);
  queue.varmark = push<uint32_t>(wn);
  prslv_queueinit(ctx, &queue);
  return 0;
}

// Also runs when allocate failed midway or was never called, so each of these pointers may be
// null. The work record and the queue point into this memory and are dead afterwards.
void Run::release() {
  spmat_free(&acolt);
  sysenv_free(sys, kSrc, __LINE__, ints);
  ints = nullptr;
  mathenv_freedbl(ctx->mathenv, kSrc, __LINE__, &laxuax);
  stkbuf_destroy(&stk);
  sysenv_free(sys, kSrc, __LINE__, accnz);
  accnz = nullptr;
}

void Run::countbefore() {
  // The kind counters are only incremented here, so stats must have been cleared first, as
  // reduce_presolve does.
  prslv_stats &s = *stats;
  s.numconbef = m;
  s.numvarbef = n;
  s.numbarvarbef = ctx->numbarvar;
  for (int32_t i = 0; i < m; ++i) {
    switch (ctx->bkc[i]) {
      case KVR_BK_FR: ++s.numfrconbef; break;
      case KVR_BK_FX: ++s.numfxconbef; break;
      case KVR_BK_LO: ++s.numloconbef; break;
      case KVR_BK_UP: ++s.numupconbef; break;
      case KVR_BK_RA: ++s.numraconbef; break;
      default: break;
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    switch (ctx->bkx[j]) {
      case KVR_BK_FR: ++s.numfrvarbef; break;
      case KVR_BK_FX: ++s.numfxvarbef; break;
      case KVR_BK_LO: ++s.numlovarbef; break;
      case KVR_BK_UP: ++s.numupvarbef; break;
      case KVR_BK_RA: ++s.numravarbef; break;
      default: break;
    }
  }
  int64_t nnz = 0;
  for (int32_t j = 0; j < n; ++j) nnz += ctx->acol->ptre[j] - ctx->acol->ptrb[j];
  s.nnzbef = static_cast<int32_t>(nnz);
  // The after counts start as copies, because finalize prints the sizes before countafter has run.
  s.numconaft = s.numconbef;
  s.numfreecon = s.numfrconbef;
  s.numfxconaft = s.numfxconbef;
  s.numloconaft = s.numloconbef;
  s.numupconaft = s.numupconbef;
  s.numraconaft = s.numraconbef;
  s.numvaraft = s.numvarbef;
  s.numbarvaraft = s.numbarvarbef;
  s.numfrvaraft = s.numfrvarbef;
  s.numfixvar = s.numfxvarbef;
  s.numlovaraft = s.numlovarbef;
  s.numupvaraft = s.numupvarbef;
  s.numravaraft = s.numravarbef;
  s.nnzaft = s.nnzbef;
}

void Run::countafter(int64_t nnz) {
  // Rows and variables are not renumbered by the driver: numconaft is m and numvaraft is n, with
  // free rows and fixed variables included. The reports subtract those to get the active sizes.
  prslv_stats &s = *stats;
  s.numconaft = m;
  s.numvaraft = n;
  s.numbarvaraft = ctx->numbarvar;
  s.numfreecon = s.numfxconaft = s.numloconaft = s.numupconaft = s.numraconaft = 0;
  s.numfrvaraft = s.numfixvar = s.numlovaraft = s.numupvaraft = s.numravaraft = 0;
  for (int32_t i = 0; i < m; ++i) {
    switch (ctx->bkc[i]) {
      case KVR_BK_FR: ++s.numfreecon; break;
      case KVR_BK_FX: ++s.numfxconaft; break;
      case KVR_BK_LO: ++s.numloconaft; break;
      case KVR_BK_UP: ++s.numupconaft; break;
      case KVR_BK_RA: ++s.numraconaft; break;
      default: break;
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    switch (ctx->bkx[j]) {
      case KVR_BK_FR: ++s.numfrvaraft; break;
      case KVR_BK_FX: ++s.numfixvar; break;
      case KVR_BK_LO: ++s.numlovaraft; break;
      case KVR_BK_UP: ++s.numupvaraft; break;
      case KVR_BK_RA: ++s.numravaraft; break;
      default: break;
    }
  }
  s.nnzaft = static_cast<int32_t>(nnz);
}

void Run::setupcounts() {
  // Sets the counts on which the reductions build: live entries per row and column, and which rows
  // and variables are purely linear. It needs the row copy and must come before any reduction.
  const spmat *acol = ctx->acol;
  // The row copy holds every entry of A, so its lengths are the row counts.
  for (int32_t j = 0; j < n; ++j)
    work.varnz[j] = static_cast<int32_t>(acol->ptre[j] - acol->ptrb[j]);
  for (int32_t i = 0; i < m; ++i)
    work.connz[i] = static_cast<int32_t>(acolt->ptre[i] - acolt->ptrb[i]);
  std::fill_n(work.rowlinear, m, 1);
  if (ctx->bara && ctx->numbarvar > 0) {
    // A constraint with a semidefinite term is not linear.
    const int32_t *counts = kosm_getrowcounts(ctx->bara);
    const int64_t *starts = kosm_getrowstarts(ctx->bara);
    const int32_t *cols = kosm_getblockcols(ctx->bara);
    for (int32_t r = 0; r < ctx->numbarvar; ++r)
      for (int64_t p = starts[r]; p < starts[r] + counts[r]; ++p) work.rowlinear[cols[p]] = 0;
  }
  std::fill_n(work.islinear, n, 1);
  std::fill_n(work.accnz, n, 0);
  std::fill_n(work.keepfree, n, 0);
  if (afcoco *acc = ctx->afcoco) {
    for (int64_t k = 0; k < acc->num; ++k) {
      // Inactive cones leave no trace, so a variable that is a member only of those still counts
      // as linear.
      if (!afcoco_isactive(acc, k)) continue;
      const int64_t *member = afcoco_getidx(acc, k);
      const uint32_t type = acc->type[k];
      // This range test depends on the order of the type constants. The flags are joined with |=,
      // so one such cone is enough to mark a variable.
      const int32_t keep = type >= AFCOCO_TYPE_PEXP && type <= AFCOCO_TYPE_DPOW;
      for (int64_t t = 0; t < acc->n[k]; ++t) {
        // Counts memberships and not variables: one that belongs to two active cones gets 2.
        work.accnz[member[t]] += 1;
        work.islinear[member[t]] = 0;
        work.keepfree[member[t]] |= keep;
      }
    }
  }
}

int32_t Run::rangedchecks() {
  // Deals with ranged items whose bounds meet or cross. With tolx 1e-6 a row with bounds 2 and
  // 2.0000005 is fixed at the midpoint 2.00000025, one with bounds 3 and 2 is reported as
  // infeasible, and one with bounds 1 and 5 is left alone. For variables only crossed bounds
  // matter here, since fixedvars picks up the nearly equal ones. The loops end as soon as a status
  // is set.
  const double tolx = param->tolx;
  for (int32_t i = 0; i < m && clear(); ++i) {
    if (ctx->bkc[i] != KVR_BK_RA) continue;
    const double bl = ctx->blc[i], bu = ctx->buc[i];
    int32_t r = 0;
    if (bl <= bu + tolx && std::fabs(bu - bl) <= tolx) {
      r = prlog_fixconatvalue(param, ctx, sol, stats, &work, i, (bl + bu) / 2);
    } else if (bl > bu + tolx) {
      const int64_t b = acolt->ptrb[i];
      prlog_reportinfeascon(param, ctx, stats, bl, bu, i, 1,
                            static_cast<int32_t>(acolt->ptre[i] - b), acolt->sub + b,
                            acolt->val + b);
    }
    if (r) return r;
  }
  for (int32_t j = 0; j < n && clear(); ++j) {
    if (ctx->bkx[j] != KVR_BK_RA || !(ctx->bux[j] + tolx < ctx->blx[j])) continue;
    const int32_t r = prlog_varboundsinfeas(param, ctx, sol, stats, j, KVR_BK_RA, ctx->blx[j],
                                            ctx->bux[j]);
    if (r) return r;
  }
  return 0;
}

// Crossed ranged rows and variables: a certificate whose only nonzero duals
// are both bound duals of the crossed items.
int32_t Run::infeascertificate() {
  // All items are scanned again, because rangedchecks stops at the first crossed pair while the
  // certificate covers all of them. The crossing tests must use the same tolerance as there.
  const int32_t r = prlog_resetsol(ctx, sol);
  if (r) return r;
  const double tolx = param->tolx;
  auto crossedcon = [&](int32_t i) {
    return ctx->bkc[i] == KVR_BK_RA && ctx->buc[i] < ctx->blc[i] - tolx;
  };
  auto crossedvar = [&](int32_t j) {
    return ctx->bkx[j] == KVR_BK_RA && ctx->bux[j] < ctx->blx[j] - tolx;
  };
  if (sol->hassol) {
    sol->prosta = KVR_PRO_STA_PRIM_INFEAS;
    sol->solsta = KVR_SOL_STA_PRIM_INFEAS_CER;
    for (int32_t i = 0; i < m; ++i) {
      if (crossedcon(i)) {
        sol->skc[i] = KVR_SK_INF;
        // With y at zero and both bound duals at 1, a row with bounds 3 and 2 contributes 3 - 2 =
        // 1, and this positive value is what proves infeasibility.
        sol->slc[i] = sol->suc[i] = 1;
      } else if (sol->skc[i] == KVR_SK_UNK) {
        sol->skc[i] = derivedkey(ctx->bkc[i], false);
        sol->slc[i] = sol->suc[i] = 0;
      }
      sol->y[i] = 0;
    }
    for (int32_t j = 0; j < n; ++j) {
      if (crossedvar(j)) {
        sol->skx[j] = KVR_SK_INF;
        sol->slx[j] = sol->sux[j] = 1;
        if (sol->snx) sol->snx[j] = 0;
      } else if (sol->skx[j] == KVR_SK_UNK) {
        sol->skx[j] = derivedkey(ctx->bkx[j], true);
        sol->slx[j] = sol->sux[j] = 0;
        if (sol->snx) sol->snx[j] = 0;
      }
    }
  }
  if (sol->hasbas) {
    sol->bprosta = KVR_PRO_STA_PRIM_INFEAS;
    sol->bsolsta = KVR_SOL_STA_PRIM_INFEAS_CER;
    // In the basis a crossed row keeps the key KVR_SK_BAS and shows only through its duals, while
    // a crossed variable gets KVR_SK_INF.
    for (int32_t i = 0; i < m; ++i) {
      if (crossedcon(i)) sol->bslc[i] = sol->bsuc[i] = 1;
      sol->bskc[i] = KVR_SK_BAS;
      sol->by[i] = 0;
    }
    for (int32_t j = 0; j < n; ++j) {
      if (crossedvar(j)) {
        sol->bskx[j] = KVR_SK_INF;
        sol->bslx[j] = sol->bsux[j] = 1;
      } else if (sol->bskx[j] == KVR_SK_UNK) {
        sol->bskx[j] = derivedkey(ctx->bkx[j], true);
        sol->bslx[j] = sol->bsux[j] = 0;
      }
    }
  }
  return 0;
}

int32_t Run::freecons() {
  int32_t *list = push<int32_t>(m);
  int32_t count = 0;
  // The list is complete before the removal starts, so changes to the bound keys during the
  // removal cannot disturb this scan.
  for (int32_t i = 0; i < m; ++i)
    if (ctx->bkc[i] == KVR_BK_FR) list[count++] = i;
  const int32_t r = prlog_removefreecons(param, ctx, sol, stats, &work, acolt, count, list);
  pop(&list);
  return r;
}

int32_t Run::fixedvars() {
  double start = 0;
  prslv_begintimer(ctx, param, stats, 11, &start);
  int32_t *list = push<int32_t>(n);
  int32_t count = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = ctx->bkx[j];
    // Ranged variables whose bounds are close enough for prslv_isnear are removed along with those
    // already marked as fixed.
    if (bk == KVR_BK_FX || (bk == KVR_BK_RA && prslv_isnear(ctx, param, ctx->blx[j], ctx->bux[j])))
      list[count++] = j;
  }
  const int32_t r = prlog_removefixedvars(param, ctx, sol, stats, &work, count, list);
  pop(&list);
  prslv_endtimer(ctx, param, stats, sol, 11, &start);
  return r;
}

int32_t Run::initialsingletons() {
  // Turns rows with a single entry into variable bounds in bulk. For each variable the tightest
  // lower and upper bound are sought among its own bounds and its singleton rows, rows that supply
  // neither are removed, and the winners are then handed over as new bounds. One row can be the
  // best source on both sides.
  double start = 0;
  prslv_begintimer(ctx, param, stats, 12, &start);
  const double tolaij = param->tolaij;
  // A source is coded in one number: below m it is a row, m + j is the variable's own bound, and m
  // + n means none. With m = 10 and n = 4, variable 2 has its own bound as 12 and none as 14.
  const int32_t none = m + n;
  // Together with vars and vals these take 36 bytes per variable, and rows takes 4 per constraint.
  // With the bit set they must fit the 8 * (m + 5n) bytes set aside in allocate, so another list
  // here means a larger share there.
  int32_t *lowsrc = push<int32_t>(n), *uprsrc = push<int32_t>(n);
  double *lowval = push<double>(n), *uprval = push<double>(n);
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = ctx->bkx[j];
    lowsrc[j] = bk == KVR_BK_LO || bk == KVR_BK_RA ? m + j : none;
    uprsrc[j] = bk == KVR_BK_UP || bk == KVR_BK_RA ? m + j : none;
    // Copied even when the bound does not exist; the source code none keeps such a value from
    // being compared.
    lowval[j] = ctx->blx[j];
    uprval[j] = ctx->bux[j];
  }
  auto singleton = [&](int32_t i) {
    return ctx->bkc[i] != KVR_BK_FR && work.connz[i] == 1 && work.rowlinear[i];
  };
  // Best sources: rows visited from the last, ties kept, so a variable's own
  // bound beats the rows and among rows the higher index wins.
  int32_t *rows = push<int32_t>(m);
  uint32_t *hasrow = push<uint32_t>(bitvec_words(n));
  bitvec_clearall(n, hasrow);
  int32_t nrows = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (!singleton(i)) continue;
    rows[nrows++] = i;
    // The columns of the singleton rows: the only ones the removal below
    // has to look through.
    for (int64_t p = acolt->ptrb[i]; p < acolt->ptre[i]; ++p) bitvec_setbit(hasrow, acolt->sub[p]);
  }
  for (int32_t k = nrows - 1; k >= 0; --k) {
    const int32_t i = rows[k];
    int32_t j;
    double a;
    checkcon_findsingleton(ctx, acolt, i, &j, &a);
    // Dividing by so small a coefficient would give a useless bound, so the row is neither a
    // source nor removed here.
    if (std::fabs(a) <= tolaij) continue;
    const int32_t bk = ctx->bkc[i];
    const bool pos = a > 0;
    auto proposelow = [&](double v) {
      if (lowsrc[j] == none || v > lowval[j]) lowsrc[j] = i, lowval[j] = v;
    };
    auto proposeupr = [&](double v) {
      if (uprsrc[j] == none || v < uprval[j]) uprsrc[j] = i, uprval[j] = v;
    };
    // A negative coefficient swaps the sides: -2x <= 6 has only an upper bound, and 6 / -2 makes
    // it the lower bound x >= -3.
    if (pos ? prslv_haslower(bk) : prslv_hasupper(bk)) proposelow((pos ? ctx->blc[i] : ctx->buc[i]) / a);
    if (pos ? prslv_hasupper(bk) : prslv_haslower(bk)) proposeupr((pos ? ctx->buc[i] : ctx->blc[i]) / a);
  }
  // Singleton rows that are no best source are implied by the best ones.
  int32_t r = 0;
  const spmat *acol = ctx->acol;
  for (int32_t j = 0; j < n && r == 0; ++j) {
    // The bit set spares a walk through columns that no singleton row touches.
    if (ctx->bkx[j] == KVR_BK_FX || (lowsrc[j] == none && uprsrc[j] == none) ||
        !bitvec_test(hasrow, j))
      continue;
    for (int64_t p = acol->ptrb[j]; p < acol->ptre[j] && r == 0; ++p) {
      const int32_t i = acol->sub[p];
      if (!singleton(i) || std::fabs(acol->val[p]) <= tolaij) continue;
      if (i == lowsrc[j] || i == uprsrc[j]) continue;
      const int64_t b = acolt->ptrb[i];
      int32_t refused;
      r = prlog_removecon(param, ctx, sol, stats, &work, i,
                          static_cast<int32_t>(acolt->ptre[i] - b), acolt->sub + b,
                          acolt->val + b, 1, 1, &refused);
    }
  }
  // The best sources become bounds, the lower ones first.
  int32_t *vars = push<int32_t>(n);
  double *vals = push<double>(n);
  // The rows array is reused for the winners, since the list of singleton rows is done with. Each
  // singleton row has one column, so count stays within m. The test is repeated because the first
  // pass may already have used up a row that supplies both bounds.
  for (int32_t pass = 0; pass < 2 && r == 0 && clear(); ++pass) {
    const int32_t *src = pass == 0 ? lowsrc : uprsrc;
    int32_t count = 0;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t i = src[j];
      if (ctx->bkx[j] == KVR_BK_FX || i >= m || !singleton(i)) continue;
      int32_t jj;
      double a;
      checkcon_findsingleton(ctx, acolt, i, &jj, &a);
      rows[count] = i;
      vars[count] = j;
      vals[count] = a;
      ++count;
    }
    r = prlog_consingletons(param, ctx, sol, stats, &work, count, rows, vars, vals);
  }
  pop(&vals);
  pop(&vars);
  pop(&hasrow);
  pop(&rows);
  pop(&uprval);
  pop(&lowval);
  pop(&uprsrc);
  pop(&lowsrc);
  prslv_endtimer(ctx, param, stats, sol, 12, &start);
  return r;
}

void Run::activity() {
  // Reductions that ran earlier may have changed these counts, so everything is rebuilt from the
  // current bounds.
  std::fill_n(work.ncilax, m, 0);
  std::fill_n(work.nciuax, m, 0);
  std::fill_n(work.lax, m, 0.0);
  std::fill_n(work.uax, m, 0.0);
  const spmat *acol = ctx->acol;
  const int32_t *sub = acol->sub;
  const double *val = acol->val;
  double *lax = work.lax, *uax = work.uax;
  int32_t *ncilax = work.ncilax, *nciuax = work.nciuax;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = ctx->bkx[j];
    // Fixed variables are left out, so the sums cover only the variables that can still move.
    if (bk == KVR_BK_FX) continue;
    const double l = ctx->blx[j], u = ctx->bux[j];
    const int64_t pb = acol->ptrb[j], pe = acol->ptre[j];
    // The column's loop taken apart by which bounds it has.
    auto col = [&](auto lo, auto up) {
      for (int64_t p = pb; p < pe; ++p) {
        const int32_t i = sub[p];
        const double a = val[p];
        // lax and uax add up the finite parts of a row's smallest and largest activity, and the
        // two counters say how many infinite parts are missing; a sum is a true bound only when
        // its counter is 0. For 2x - 3y with x in [1, 4] and y >= 0, x adds 2 to lax and 8 to uax,
        // while y raises ncilax to 1 and adds 0 to uax.
        if (a > 0) {
          if (lo) lax[i] += a * l; else ncilax[i] += 1;
          if (up) uax[i] += a * u; else nciuax[i] += 1;
        } else if (a < 0) {
          if (up) lax[i] += a * u; else ncilax[i] += 1;
          if (lo) uax[i] += a * l; else nciuax[i] += 1;
        }
      }
    };
    using T = std::true_type;
    using F = std::false_type;
    // The bound tests are passed as types, so they are settled once per column and not repeated
    // for each entry.
    if (prslv_haslower(bk))
      prslv_hasupper(bk) ? col(T{}, T{}) : col(T{}, F{});
    else
      prslv_hasupper(bk) ? col(F{}, T{}) : col(F{}, F{});
  }
}

int32_t Run::singletonchain() {
  // Works off singleton rows with an explicit stack, as fixing a variable can leave other rows
  // with one entry. From x = 3, x + y = 5 and y + z = 9 the first row fixes x, the second then
  // fixes y at 2, and the third z at 7. A mark means that the row is on the stack, so no row is
  // there twice and m places are enough.
  const spmat *acol = ctx->acol;
  int32_t *mark = push<int32_t>(m), *stack = push<int32_t>(m);
  std::fill_n(mark, m, 0);
  int32_t top = 0;
  auto candidate = [&](int32_t i) {
    return !mark[i] && ctx->bkc[i] != KVR_BK_FR && work.connz[i] == 1 && work.rowlinear[i];
  };
  for (int32_t i = 0; i < m; ++i)
    if (candidate(i)) mark[i] = 1, stack[top++] = i;
  int32_t r = 0;
  while (top > 0 && r == 0 && clear()) {
    const int32_t i = stack[--top];
    mark[i] = 0;
    // The row may have changed between being stacked and being taken, so its state is tested
    // again.
    if (ctx->bkc[i] == KVR_BK_FR || work.connz[i] != 1) continue;
    int32_t j;
    double a;
    checkcon_findsingleton(ctx, acolt, i, &j, &a);
    if (std::fabs(a) <= param->tolaij) continue;  // too small to divide by
    const int64_t b = acol->ptrb[j];
    const int32_t len = static_cast<int32_t>(acol->ptre[j] - b);
    r = prlog_singletonrow(param, ctx, sol, stats, &work, i, j, len, acol->sub + b,
                           acol->val + b);
    // Only a variable that has become fixed shortens other rows; a mere tightening of its bounds
    // creates no new singletons, so the column need not be searched.
    if (r || !clear() || ctx->bkx[j] != KVR_BK_FX) continue;
    for (int64_t p = b; p < b + len; ++p)
      if (candidate(acol->sub[p])) mark[acol->sub[p]] = 1, stack[top++] = acol->sub[p];
  }
  pop(&stack);
  pop(&mark);
  return r;
}

int32_t Run::initialize() {
  // The order matters: counts come first because the reductions update them, the bulk removals
  // follow, and the row activities are built only after those. The singleton chain then starts
  // with valid activity data.
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, "Initialize", &phase);
  prslv_begintimer(ctx, param, stats, PRSLV_SLOT_SETUP, &start);
  // A key that names one bound while the dual of the opposite bound is above tolerance contradicts
  // itself, so it is set back to unknown.
  if (param->keepdual && param->updatedual && sol->hassol) {
    for (int32_t j = 0; j < n; ++j) {
      if ((sol->skx[j] == KVR_SK_LOW && sol->sux[j] > param->tols) ||
          (sol->skx[j] == KVR_SK_UPR && sol->slx[j] > param->tols))
        sol->skx[j] = KVR_SK_UNK;
    }
  }
  sysenv_assert(sys, kSrc, __LINE__, param->tolaij > 0);
  stats->prosta = 0;
  if (sol->hassol) sol->prosta = 0;
  if (sol->hasbas) sol->bprosta = 0;
  countbefore();
  setupcounts();
  int32_t r = 0;
  if (param->presolveuse) r = rangedchecks();
  // At this point a status can only stem from rangedchecks, so the certificate finds its crossed
  // bounds unchanged.
  if (r == 0 && stats->prosta == PRSLV_PRO_PRIMINFEAS) r = infeascertificate();
  if (r == 0 && clear()) r = freecons();
  if (r == 0 && clear()) r = fixedvars();
  if (r == 0 && clear() && param->presolveuse) r = initialsingletons();
  if (r == 0 && clear()) activity();
  // This chain does not depend on presolveuse: free rows, fixed variables and singleton rows are
  // handled even when presolve is switched off.
  if (r == 0 && clear()) r = singletonchain();
  prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_SETUP, &start);
  prlog_endphase(param, ctx, stats, "Initialize", r, &phase);
  return r;
}

// The detection passes after the initial reductions, and a log line naming
// those that ran.
int32_t Run::mainpasses(void *cbhandle, prslv_progressfn cbfunc) {
  // The row copy goes in by address here and by value in the later calls, which therefore see
  // whatever copy this pass leaves behind.
  int32_t r = checkpro_checkinitial(param, ctx, sol, stats, &work, &acolt, stk, cbhandle, cbfunc);
  if (r == 0 && clear())
    r = checkpro_checkproblem(param, ctx, sol, stats, &work, acolt, stk, cbhandle, cbfunc);
  if (r == 0 && clear() && param->relaxuse && !param->keepprimal && !param->keepdual)
    r = checkcon_simplerelax(param, ctx, sol, stats, &work, acolt);
  bool empties = false;
  if (r == 0 && clear()) {
    // Empty variables come last, since the passes before can still take away a column's remaining
    // entries.
    r = checkpro_emptyvars(param, ctx, sol, stats, &work);
    empties = true;
  }
  if (param->loglevel > 1) {
    static const struct {
      int32_t slot;
      const char *name;
    } passes[] = {{PRSLV_SLOT_CHECKINITIAL, "Check initial"},
                  {PRSLV_SLOT_CHECKPRO, "Check problem"},
                  {PRSLV_SLOT_CONLIST, "Constraints"},
                  {PRSLV_SLOT_SINGLETONVARS, "Check singleton variables"},
                  {PRSLV_SLOT_SIMPLERELAX, "Simple relax"},
                  {PRSLV_SLOT_RELAXING, "Relaxing"},
                  {PRSLV_SLOT_DOMVAR, "Check dual"}};
    char line[256];
    // With every pass listed the line has 148 characters, which fits. len grows by the length
    // snprintf reports and not by what was stored, so more or longer names need a larger buffer.
    int len = std::snprintf(line, sizeof line, "Presolve passes run:");
    const char *sep = " ";
    for (const auto &p : passes) {
      if (stats->slotcount[p.slot] == 0) continue;
      len += std::snprintf(line + len, sizeof line - len, "%s%s", sep, p.name);
      sep = ", ";
    }
    if (empties) std::snprintf(line + len, sizeof line - len, "%sCheck empty variables", sep);
    prlog_printf(param, ctx, 1, "%s\n", line);
  }
  return r;
}

// Every variable fixed and every row removed: the problem is solved here.
int32_t Run::writesolution() {
  // The status is set before anything can fail, so a failed reset returns its code with this
  // status in place.
  stats->prosta = PRSLV_PRO_PRIMDUALFEAS;
  const int32_t r = prlog_resetsol(ctx, sol);
  if (r) return r;
  if (sol->hassol && sol->prosta == 0) {
    sol->prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
    sol->solsta = KVR_SOL_STA_OPTIMAL;
    for (int32_t i = 0; i < m; ++i) {
      sol->y[i] = -ctx->cc[i];
      sol->skc[i] = KVR_SK_SUPBAS;
      sol->slc[i] = sol->suc[i] = 0;
    }
    for (int32_t j = 0; j < n; ++j) {
      if (ctx->bkx[j] != KVR_BK_FX) sysenv_fatal(sys, kSrc, __LINE__, "Not a fixed variable");
      sol->xx[j] = ctx->blx[j];
      sol->skx[j] = KVR_SK_FIX;
      // The cost is split by sign so that slx - sux equals cx: a cost of 4 gives 4 and 0, a cost
      // of -2.5 gives 0 and 2.5.
      sol->slx[j] = std::max(ctx->cx[j], 0.0);
      sol->sux[j] = std::max(-ctx->cx[j], 0.0);
      if (sol->snx) sol->snx[j] = 0;
    }
    if (m > 0) spmat_gemv(0, ctx->acol, nullptr, sol->xx, sol->xc, 1.0, 0.0);
  }
  if (sol->hasbas && sol->bprosta == 0) {
    if (m > 0 && !sol->by) sysenv_fatal(sys, kSrc, __LINE__, "sol->by==NULL");
    sol->bprosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
    sol->bsolsta = KVR_SOL_STA_OPTIMAL;
    // The basis is filled from the same fixed values and the same split of the costs, with rows
    // marked as basic where the solution above uses KVR_SK_SUPBAS.
    for (int32_t j = 0; j < n; ++j) {
      if (ctx->bkx[j] != KVR_BK_FX) sysenv_fatal(sys, kSrc, __LINE__, "Not a fixed variable");
      sol->bxx[j] = ctx->blx[j];
      sol->bskx[j] = KVR_SK_FIX;
    }
    if (m > 0) spmat_gemv(0, ctx->acol, nullptr, sol->bxx, sol->bxc, 1.0, 0.0);
    for (int32_t i = 0; i < m; ++i) {
      sol->by[i] = -ctx->cc[i];
      sol->bskc[i] = KVR_SK_BAS;
      sol->bslc[i] = sol->bsuc[i] = 0;
    }
    for (int32_t j = 0; j < n; ++j) {
      sol->bslx[j] = std::max(ctx->cx[j], 0.0);
      sol->bsux[j] = std::max(-ctx->cx[j], 0.0);
    }
  }
  return 0;
}

int32_t Run::finalize(int32_t result) {
  // Runs after a failed pass as well, as long as allocate succeeded, and undoes the four pushes
  // made there.
  pop(&queue.varmark);
  pop(&queue.varnext);
  pop(&queue.conmark);
  pop(&queue.connext);
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, "Finalize", &phase);
  prslv_begintimer(ctx, param, stats, 5, &start);
  reduce_printsizes(kSrc, __LINE__, param, ctx, stats, sol, 2);
  int64_t nnz = 0;
  // Must precede countafter, which takes the number of remaining entries from it.
  reduce_cleanacol(ctx, 0, work.varnz, &nnz, stk);
  stats->stkbytes = stats->stkbytes2 = static_cast<int64_t>(bsto_size(ctx->stkstore));
  countafter(nnz);
  // Solved means no semidefinite variable, no cone at all, even an inactive one, every variable
  // fixed and every row free. A problem without rows and variables qualifies, because neither loop
  // finds anything against it.
  bool solved = ctx->numbarvar == 0 && (!ctx->afcoco || ctx->afcoco->num == 0);
  for (int32_t j = 0; j < n && solved; ++j) solved = ctx->bkx[j] == KVR_BK_FX;
  for (int32_t i = 0; i < m && solved; ++i) solved = ctx->bkc[i] == KVR_BK_FR;
  if (solved && result == 0 && stats->prosta == 0) result = writesolution();
  prslv_endtimer(ctx, param, stats, sol, 5, &start);
  prlog_endphase(param, ctx, stats, "Finalize", result, &phase);
  return result;
}

}  // namespace

int32_t reduce_presolve(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                        prslv_stats *stats, void *cbhandle, prslv_progressfn cbfunc, void *a7,
                        void *a8, void *namehandle, prslv_namefn namefunc) {
  // Finalizing follows whenever allocate succeeded, whatever the passes returned, and release
  // follows in any case. The begin and end events are sent even for a run that fails.
  sysenv *sys = ctx->sys;
  prslv_clearstats(sys, stats);
  sysenv_gettime(sys, &stats->starttime);
  double reducestart = 0;
  prlog_beginphase(param, ctx, "Reduce", &reducestart);
  ctx->reserved2[0] = a7;
  ctx->reserved2[1] = a8;
  ctx->namehandle = namehandle;
  ctx->namefunc = namefunc;
  if (cbfunc) cbfunc(cbhandle, PRSLV_EVENT_BEGIN, nullptr);
  if (param->loglevel > 1) {
    prlog_printf(param, ctx, 0, "Timing level               : %d\n", param->timinglevel);
    prlog_printf(param, ctx, 0, "Update primal              : %d\n", param->updateprimal);
    prlog_printf(param, ctx, 0, "Update dual                : %d\n", param->updatedual);
    prlog_printf(param, ctx, 0, "Keep primal                : %d\n", param->keepprimal);
    prlog_printf(param, ctx, 0, "Keep dual                  : %d\n", param->keepdual);
    prlog_printf(param, ctx, 0, "Max num. reductions        : %" PRId64 "\n",
                 param->maxnumreductions);
    prlog_printf(param, ctx, 0, "tolx                       : %.2e\n", param->tolx);
  }
  Run run{param, ctx, sol, stats, sys, ctx->numcon, ctx->numvar};
  // The original problem is saved before the first step that can change it.
  int32_t r = prslv_saveorg(ctx) ? PRSLV_RES_NOSPACE : PRSLV_RES_OK;
  if (r == 0) r = run.allocate();
  if (r == 0) {
    r = run.initialize();
    // With presolveuse 0 the detection passes do not run.
    if (r == 0 && stats->prosta == 0 && param->presolveuse) r = run.mainpasses(cbhandle, cbfunc);
    r = run.finalize(r);
  }
  run.release();
  sysenv_elapsed(sys, &stats->slottime[PRSLV_SLOT_TOTAL], nullptr, &stats->starttime);
  reduce_printstats(param, ctx, stats, r);
  if (cbfunc) {
    // The answer of the end event becomes the result only when the run itself returned 0, so a
    // callback cannot hide an earlier code.
    const int32_t answer = cbfunc(cbhandle, PRSLV_EVENT_END, stats);
    if (r == 0) r = answer;
  }
  // Set after the end event, so the callback does not yet see this flag; an out-of-space answer
  // from the callback itself sets it too.
  if (r == PRSLV_RES_NOSPACE) stats->outofspace = 1;
  prlog_endphase(param, ctx, stats, "Reduce", r, &reducestart);
  return r;
}
