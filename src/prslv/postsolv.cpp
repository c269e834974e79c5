#include "prslv/postsolv.h"

#include <kovra.h>

#include <algorithm>
#include <array>

#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "optimize/afcoco.h"
#include "prslv/prlog.h"
#include "prslv/prslvstk.h"
#include "prslv/reduce.h"
#include "prslv/unreduce.h"

static const char *const kSrc = "src/prslv/postsolv";

namespace {

constexpr auto kKinds = [] {
  std::array<postsolv_kind, PRSLV_MAXRTYPE + 1> t{};
  t[20].flags = t[21].flags = POSTSOLV_PASSOVER;
  // The undo steps of these kinds report results of their own.
  t[4].flags = t[35].flags = POSTSOLV_CHECKRESULT;
  return t;
}();

bool iscertificate(int32_t solsta) { return solsta >= 5 && solsta <= 8; }

// Sets up the copies; the caller releases them whatever the result.
int32_t setup(postsolv_frame *f, int32_t solsta) {
  return prslv_postsetup(f->ctx, solsta, &f->pcfix, &f->pcc, &f->pcx, &f->pbkc, &f->pblc,
                         &f->pbuc, &f->pbkx, &f->pblx, &f->pbux, &f->primalscale,
                         &f->dualscale);
}

void release(postsolv_frame *f) {
  prslv_postrelease(f->ctx, &f->pcc, &f->pcx, &f->pbkc, &f->pblc, &f->pbuc, &f->pbkx, &f->pblx,
                    &f->pbux);
}

// Ends a walk: the undo's result ends it when it is 1 (out of space) or,
// for the kinds that report results, any nonzero value.
bool stops(const postsolv_kind &kind, int32_t r) {
  return r == PRSLV_RES_NOSPACE || (r != 0 && (kind.flags & POSTSOLV_CHECKRESULT));
}

void zerodoty(const afcoco *acc, double *doty, const int64_t *doty_p) {
  if (!acc || !doty) return;
  for (int64_t k = 0; k < acc->num; ++k) std::fill_n(doty + doty_p[k], acc->n[k], 0.0);
}

void zero(int64_t n, double *x) {
  if (n > 0 && x) std::fill_n(x, n, 0.0);
}

}  // namespace

const postsolv_kind *postsolv_kinds() { return kKinds.data(); }

int32_t postsolv_solution(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                          int32_t *prosta, int32_t *solsta, int32_t *skc, int32_t *skx,
                          int32_t *statusacc, const int64_t *statusacc_p, double *xc, double *xx,
                          double *y, double *doty, const int64_t *doty_p, double *slc,
                          double *suc, double *slx, double *sux) {
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, "Postsolve", &phase);
  sysenv_gettime(ctx->sys, &start);
  postsolv_frame f{};
  f.param = param;
  f.ctx = ctx;
  f.stats = stats;
  f.basis = 0;
  f.prosta = prosta;
  f.solsta = solsta;
  f.skc = skc;
  f.skx = skx;
  f.statusacc = statusacc;
  f.statusacc_p = statusacc_p;
  f.xc = xc;
  f.xx = xx;
  f.y = y;
  f.doty = doty;
  f.doty_p = doty_p;
  f.slc = slc;
  f.suc = suc;
  f.slx = slx;
  f.sux = sux;

  int32_t r = setup(&f, *solsta) ? PRSLV_RES_NOSPACE : PRSLV_RES_OK;
  if (r == PRSLV_RES_OK) {
    if (statusacc) reduce_checkaccstatus(kSrc, __LINE__, ctx, 1, statusacc, statusacc_p);
    int32_t rtype;
    int32_t *ints;
    double *dbls;
    while (prslv_pop(ctx, &rtype, &ints, &dbls)) {
      // An earlier undo may have turned the solution into a certificate.
      if (iscertificate(*solsta)) f.primalscale = f.dualscale = 0.0;
      const postsolv_kind &kind = kKinds[rtype];
      if (kind.flags & POSTSOLV_PASSOVER) continue;
      if (!kind.solution) {
        r = PRSLV_RES_NOUNDO;
        break;
      }
      f.nint = ctx->stknint;
      f.ndbl = ctx->stkndbl;
      const int32_t ur = kind.solution(&f, rtype, ints, dbls);
      if (stops(kind, ur)) {
        r = ur;
        break;
      }
    }
  }
  release(&f);
  sysenv_elapsed(ctx->sys, &stats->slottime[PRSLV_SLOT_POSTSOLVE], nullptr, &start);
  stats->slotcount[PRSLV_SLOT_POSTSOLVE] += 1;
  prlog_endphase(param, ctx, stats, "Postsolve", r, &phase);
  return r;
}

int32_t postsolv_basis(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                       int32_t solsta, int32_t *skc, int32_t *skx, double *xc, double *xx,
                       double *y, double *slc, double *suc, double *slx, double *sux) {
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, "Postsolve basis", &phase);
  sysenv_gettime(ctx->sys, &start);
  postsolv_frame f{};
  f.param = param;
  f.ctx = ctx;
  f.stats = stats;
  f.basis = 1;
  f.skc = skc;
  f.skx = skx;
  f.xc = xc;
  f.xx = xx;
  f.y = y;
  f.slc = slc;
  f.suc = suc;
  f.slx = slx;
  f.sux = sux;

  int32_t r = setup(&f, solsta) ? PRSLV_RES_NOSPACE : PRSLV_RES_OK;
  if (r == PRSLV_RES_OK) {
    int32_t rtype;
    int32_t *ints;
    double *dbls;
    while (prslv_pop(ctx, &rtype, &ints, &dbls)) {
      const postsolv_kind &kind = kKinds[rtype];
      if (kind.flags & POSTSOLV_PASSOVER) continue;
      if (!kind.basis) sysenv_fatal(ctx->sys, kSrc, __LINE__, "Unknown rtype: %d", rtype);
      f.nint = ctx->stknint;
      f.ndbl = ctx->stkndbl;
      const int32_t ur = kind.basis(&f, rtype, ints, dbls);
      if (stops(kind, ur)) {
        r = ur;
        break;
      }
    }
  }
  release(&f);
  sysenv_elapsed(ctx->sys, &stats->slottime[PRSLV_SLOT_BASISPOSTSOLVE], nullptr, &start);
  stats->slotcount[PRSLV_SLOT_BASISPOSTSOLVE] += 1;
  prlog_endphase(param, ctx, stats, "Postsolve basis", r, &phase);
  return r;
}

namespace {

// Status key of an item from its bound key and bound duals.
int32_t dualstatus(int32_t bk, double sl, double su) {
  if (bk == KVR_BK_FX) return KVR_SK_FIX;
  if (prslv_haslower(bk) && sl > 0) return KVR_SK_LOW;
  if (prslv_hasupper(bk) && su > 0) return KVR_SK_UPR;
  return KVR_SK_SUPBAS;
}

}  // namespace

void postsolv_primalillposed(int32_t line, const prslv_param *param, prslv_ctx *ctx,
                             int32_t *prosta, int32_t *solsta, const int32_t *pbkc,
                             const int32_t *pbkx, int32_t *skc, int32_t *skx, int32_t *statusacc,
                             const int64_t *statusacc_p, double *xc, double *xx, double *y,
                             double *doty, const int64_t *doty_p, double *slc, double *suc,
                             double *slx, double *sux, int64_t k, const double *w) {
  afcoco *acc = ctx->afcoco;
  const int64_t m = ctx->numcon, n = ctx->numvar;
  *prosta = PRSLV_PRO_ILLPOSED;
  prlog_printf(param, ctx, 1, "%s(%d): The primal problem is illposed.\n", kSrc, line);
  for (double *x : {xc, y, slc, suc}) zero(m, x);
  for (double *x : {xx, slx, sux}) zero(n, x);
  zerodoty(acc, doty, doty_p);
  *solsta = KVR_SOL_STA_PRIM_ILLPOSED_CER;
  statusacc[statusacc_p[k]] = 7;
  const int64_t dim = acc->n[k];
  std::copy_n(w, dim, doty + doty_p[k]);
  const int64_t *member = afcoco_getidx(acc, k);
  for (int64_t t = 0; t < dim; ++t) {
    slx[member[t]] = std::max(-w[t], 0.0);
    sux[member[t]] = std::max(w[t], 0.0);
  }
  for (int64_t i = 0; i < m; ++i) skc[i] = dualstatus(pbkc[i], slc[i], suc[i]);
  for (int64_t j = 0; j < n; ++j) skx[j] = dualstatus(pbkx[j], slx[j], sux[j]);
}

void postsolv_dualillposed(prslv_ctx *ctx, int32_t *prosta, int32_t *solsta, int32_t *skc,
                           int32_t *skx, int32_t *statusacc, const int64_t *statusacc_p,
                           double *xc, double *xx, double *y, double *doty,
                           const int64_t *doty_p, double *slc, double *suc, double *slx,
                           double *sux, int64_t k, const double *w) {
  afcoco *acc = ctx->afcoco;
  const int64_t m = ctx->numcon, n = ctx->numvar;
  // A primal direction carries no duals: the constraint duals go too.
  for (double *x : {xc, y, slc, suc}) zero(m, x);
  for (double *x : {xx, slx, sux}) zero(n, x);
  zerodoty(acc, doty, doty_p);
  if (m > 0) std::fill_n(skc, m, static_cast<int32_t>(KVR_SK_UNK));
  if (n > 0) std::fill_n(skx, n, static_cast<int32_t>(KVR_SK_UNK));
  *prosta = PRSLV_PRO_ILLPOSED;
  *solsta = KVR_SOL_STA_DUAL_ILLPOSED_CER;
  statusacc[statusacc_p[k]] = 7;
  const int64_t *member = afcoco_getidx(acc, k);
  for (int64_t t = 0; t < acc->n[k]; ++t) {
    skx[member[t]] = KVR_SK_SUPBAS;
    xx[member[t]] = w[t];
  }
}
