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

// Undo steps of the kinds whose reductions undo inline (below).
int32_t undo_removecon(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D);
int32_t undo_droppedside(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D);
int32_t undo_fixconatbound(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D);
int32_t undo_fixconatvalue(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D);
int32_t undo_shiftconbound(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D);
int32_t undo_removefreecons(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D);

constexpr auto kKinds = [] {
  std::array<postsolv_kind, PRSLV_MAXRTYPE + 1> t{};
  t[20].flags = t[21].flags = POSTSOLV_PASSOVER;
  // The undo steps of these kinds report results of their own.
  t[4].flags = t[35].flags = POSTSOLV_CHECKRESULT;
  auto both = [&t](int32_t k, postsolv_undofn fn) { t[k].solution = t[k].basis = fn; };
  both(1, undo_removecon);
  both(2, undo_droppedside);
  both(3, undo_droppedside);
  both(4, postsolv_singletonrow);
  for (int32_t k : {6, 11, 12, 17}) both(k, postsolv_fixvar);
  both(9, undo_fixconatbound);
  both(10, undo_fixconatbound);
  both(28, undo_fixconatvalue);
  both(30, postsolv_removefixedvars);
  both(31, postsolv_consingletons);
  both(32, undo_removefreecons);
  both(78, undo_shiftconbound);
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

// ---------------------------------------------------------------- undo steps

namespace {

int32_t boundstatus(int32_t bk, bool lower) {
  if (bk == KVR_BK_FX) return KVR_SK_FIX;
  return lower ? KVR_SK_LOW : KVR_SK_UPR;
}

}  // namespace

namespace {

// Kind 1: the row comes back with its cost, which leaves its variables' costs.
int32_t undo_removecon(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  const int32_t i = I[0], k = I[2];
  f->pbkc[i] = I[1];
  f->pblc[i] = D[0];
  f->pbuc[i] = D[1];
  f->pcc[i] = D[2];
  if (f->basis)
    f->xc[i] = 0;
  else
    f->skc[i] = I[1] == KVR_BK_FX ? KVR_SK_FIX : KVR_SK_SUPBAS;
  f->y[i] = -f->pcc[i] * f->dualscale;
  for (int32_t t = 0; t < k; ++t) {
    const int32_t j = I[3 + t];
    const double a = D[3 + t];
    f->pcx[j] -= a * f->pcc[i];
    f->xc[i] += a * f->xx[j];
  }
  return 0;
}

// Kinds 2 and 3: the dropped side of a ranged row comes back.
int32_t undo_droppedside(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D) {
  const int32_t i = I[0];
  f->pbkc[i] = KVR_BK_RA;
  (rtype == 2 ? f->pblc : f->pbuc)[i] = D[0];
  return 0;
}

// Kinds 9 and 10: the side given up comes back; the row sits at the side it
// kept. A basic row stays basic in a basis.
int32_t undo_fixconatbound(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D) {
  const int32_t i = I[0];
  f->pbkc[i] = I[1];
  (rtype == 9 ? f->pbuc : f->pblc)[i] = D[0];
  if (!f->basis || f->skc[i] != KVR_SK_BAS) f->skc[i] = rtype == 9 ? KVR_SK_LOW : KVR_SK_UPR;
  return 0;
}

// Kind 28: the row sits at the bound its dual points to.
int32_t undo_fixconatvalue(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  const int32_t i = I[0], bk = I[1];
  f->pbkc[i] = bk;
  f->pblc[i] = D[0];
  f->pbuc[i] = D[1];
  const bool atlower = (f->slc[i] - f->suc[i]) * f->dualscale >= 0;
  if (f->basis) {
    f->xc[i] = f->pblc[i] * f->primalscale;
    if (f->skc[i] != KVR_SK_BAS)
      f->skc[i] = bk == KVR_BK_FX ? KVR_SK_FIX : atlower ? KVR_SK_LOW : KVR_SK_UPR;
    return 0;
  }
  if (atlower || !prslv_hasupper(bk)) {
    f->skc[i] = KVR_SK_LOW;
    f->xc[i] = f->pblc[i] * f->primalscale;
  } else {
    f->skc[i] = KVR_SK_UPR;
    f->xc[i] = f->pbuc[i] * f->primalscale;
  }
  return 0;
}

// Kind 78: the row's bounds before the shift.
int32_t undo_shiftconbound(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  f->pblc[I[0]] = D[0];
  f->pbuc[I[0]] = D[1];
  return 0;
}

// Kind 32: each free row gets its activity and its cost back; the cost
// leaves the variables' costs again and shows in the row's dual.
int32_t undo_removefreecons(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  const int32_t count = I[0];
  int64_t pi = 1, pd = 0;
  for (int32_t r = 0; r < count; ++r) {
    const int32_t i = I[pi++], k = I[pi++];
    const double c = D[pd++];
    f->pcc[i] = c;
    f->y[i] -= c * f->dualscale;
    for (int32_t t = 0; t < k; ++t) {
      const int32_t j = I[pi++];
      const double a = D[pd++];
      f->xc[i] += a * f->xx[j];
      f->pcx[j] -= a * c;
    }
  }
  return 0;
}

}  // namespace

int32_t postsolv_fixvar(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t j = I[0], n = I[2];
  f->pbkx[j] = I[1];
  double v = 0;
  int32_t h = 1;
  switch (rtype) {
    case 6:
      v = f->pblx[j];
      f->pblx[j] = D[0];
      f->pbux[j] = D[1];
      h = 2;
      break;
    case 11:
      v = f->pblx[j];
      f->pbux[j] = D[0];
      f->skx[j] = KVR_SK_LOW;
      sysenv_assert(sys, kSrc, __LINE__, prslv_haslower(I[1]));
      break;
    case 12:
      v = f->pbux[j];
      f->pblx[j] = D[0];
      f->skx[j] = KVR_SK_UPR;
      sysenv_assert(sys, kSrc, __LINE__, prslv_hasupper(I[1]));
      break;
    case 17:
      f->pbkx[j] = KVR_BK_FR;
      f->pblx[j] = -PRSLV_INF;
      f->pbux[j] = PRSLV_INF;
      f->skx[j] = KVR_SK_SUPBAS;
      break;
    default: return 0;
  }
  double s = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = I[3 + k];
    const double a = D[h + k], t = a * v;
    if (f->pbkc[i] != KVR_BK_FR) {
      if (prslv_haslower(f->pbkc[i])) f->pblc[i] += t;
      if (prslv_hasupper(f->pbkc[i])) f->pbuc[i] += t;
      s += a * f->y[i];
    } else {
      f->pcx[j] -= a * f->pcc[i];
    }
    f->xc[i] += t * f->primalscale;
  }
  // The reduced cost of the empty column, less what the rows take.
  const double m = f->slx[j] - (s + f->sux[j]);
  const int32_t bk = f->pbkx[j];
  if (bk == KVR_BK_FX) {
    if (rtype == 6) f->skx[j] = KVR_SK_FIX;
    f->slx[j] = std::max(m, 0.0);
    f->sux[j] = std::max(-m, 0.0);
  } else if (bk == KVR_BK_FR) {
    f->skx[j] = KVR_SK_SUPBAS;
    f->slx[j] = f->sux[j] = 0;
  } else if (rtype == 12) {
    f->slx[j] = 0, f->sux[j] = -m;
  } else if (rtype == 11) {
    f->slx[j] = m, f->sux[j] = 0;
  } else if (m >= 0) {
    f->skx[j] = KVR_SK_LOW;
    f->slx[j] = prslv_haslower(bk) ? m : 0.0;
    f->sux[j] = 0;
  } else {
    f->skx[j] = KVR_SK_UPR;
    f->slx[j] = 0;
    f->sux[j] = prslv_hasupper(bk) ? -m : 0.0;
  }
  return 0;
}

int32_t postsolv_singletonrow(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  const int32_t i = I[0], j = I[1], k = I[2];
  f->pbkc[i] = I[3];
  f->pblc[i] = D[0];
  f->pbuc[i] = D[1];
  f->pbkx[j] = I[4];
  f->pblx[j] = D[2];
  f->pbux[j] = D[3];
  f->pcc[i] = D[5];
  const double a = D[4], sd = f->dualscale;
  f->pcx[j] -= f->pcc[i] * a;
  f->y[i] = -sd * f->pcc[i];
  f->xc[i] = f->xx[j] * a;
  const bool eq = f->pbkc[i] == KVR_BK_FX;
  // The bound duals the row's bounds produced move from x_j to the row.
  auto movedual = [&] {
    if (prslv_haslower(k)) {
      const double w = f->slx[j] / a;
      f->y[i] += w;
      if (a > 0) f->slc[i] += w; else f->suc[i] -= w;
      f->slx[j] = 0;
    }
    if (prslv_hasupper(k)) {
      const double w = f->sux[j] / a;
      f->y[i] -= w;
      if (a > 0) f->suc[i] += w; else f->slc[i] -= w;
      f->sux[j] = 0;
    }
  };
  if (!f->basis) {
    if (f->skx[j] == KVR_SK_FIX) {
      if (I[4] == KVR_BK_FX) {
        f->skc[i] = KVR_SK_SUPBAS;
        movedual();
        return PRSLV_RES_NOUNDO;
      }
      f->skx[j] = f->slx[j] >= f->sux[j] ? KVR_SK_LOW : KVR_SK_UPR;
    }
    if (f->skx[j] == KVR_SK_LOW && prslv_haslower(k)) {
      f->skc[i] = eq ? KVR_SK_FIX : boundstatus(I[3], a > 0);
      f->skx[j] = KVR_SK_SUPBAS;
    } else if (f->skx[j] == KVR_SK_UPR && prslv_hasupper(k)) {
      f->skc[i] = eq ? KVR_SK_FIX : boundstatus(I[3], a <= 0);
      f->skx[j] = KVR_SK_SUPBAS;
    } else {
      f->skc[i] = KVR_SK_SUPBAS;
    }
    movedual();
    return 0;
  }
  if (f->skx[j] == KVR_SK_FIX) {
    if (I[4] == KVR_BK_FX)
      sysenv_fatal(f->ctx->sys, kSrc, __LINE__, "Column was fixed. Hence, the row is empty.");
    const double w = f->slx[j] - f->sux[j];
    if (w >= 0)
      f->skx[j] = KVR_SK_LOW, f->slx[j] = w, f->sux[j] = 0;
    else
      f->skx[j] = KVR_SK_UPR, f->slx[j] = 0, f->sux[j] = -w;
  }
  movedual();
  const bool atlower = f->skx[j] == KVR_SK_LOW && prslv_haslower(k);
  if ((f->skx[j] == KVR_SK_UPR && prslv_hasupper(k)) || atlower) {
    f->skc[i] = eq ? KVR_SK_FIX : boundstatus(I[3], atlower ? a > 0 : a <= 0);
    f->skx[j] = KVR_SK_BAS;
    const double s = f->pcc[i] * sd + f->y[i];
    f->slc[i] = std::max(s, 0.0);
    f->suc[i] = std::max(-s, 0.0);
  }
  return 0;
}

int32_t postsolv_removefixedvars(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t count = I[0];
  int64_t pi = 1, pd = 0;
  for (int32_t r = 0; r < count; ++r) {
    const int32_t j = I[pi++], bk = I[pi++], k = I[pi++];
    sysenv_assert(sys, kSrc, __LINE__, bk != KVR_BK_FR);
    f->pbkx[j] = bk;
    f->pblx[j] = D[pd++];
    f->pbux[j] = D[pd++];
    const double v = (f->pblx[j] + f->pbux[j]) * 0.5;
    double s = 0;
    for (int32_t t = 0; t < k; ++t) {
      const int32_t i = I[pi++];
      const double a = D[pd++], g = a * v;
      if (f->pbkc[i] == KVR_BK_FR) {
        f->pcx[j] += f->pcc[i] * a;
      } else {
        if (prslv_haslower(f->pbkc[i])) f->pblc[i] += g;
        if (prslv_hasupper(f->pbkc[i])) f->pbuc[i] += g;
        s += a * f->y[i];
      }
      f->xc[i] += g * f->primalscale;
    }
    const double d = (f->slx[j] - f->sux[j]) - s;
    f->slx[j] = std::max(d, 0.0);
    f->sux[j] = std::max(-d, 0.0);
    if (bk == KVR_BK_FX) {
      f->skx[j] = KVR_SK_FIX;
    } else if (f->sux[j] >= f->slx[j]) {
      sysenv_assert(sys, kSrc, __LINE__, prslv_hasupper(bk));
      f->skx[j] = KVR_SK_UPR;
    } else {
      sysenv_assert(sys, kSrc, __LINE__, prslv_haslower(bk));
      f->skx[j] = KVR_SK_LOW;
    }
  }
  return 0;
}

int32_t postsolv_consingletons(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const double ps = f->primalscale, ds = f->dualscale;
  const int32_t count = I[0];
  int64_t pi = 1, pd = 0;
  for (int32_t r = 0; r < count; ++r) {
    const int32_t i = I[pi], bkc = I[pi + 1], j = I[pi + 2], bkx = I[pi + 3];
    pi += 4;
    sysenv_assert(sys, kSrc, __LINE__, bkc >= 0 && bkc < 5 && bkx >= 0 && bkx < 5);
    const double cc = D[pd], a = D[pd + 1];
    const double q = f->pblx[j];
    const bool fixed = f->pbkx[j] == KVR_BK_FX;
    f->pbkc[i] = bkc;
    f->pcc[i] = cc;
    f->pblc[i] = D[pd + 2];
    f->pbuc[i] = D[pd + 3];
    f->pbkx[j] = bkx;
    f->pcx[j] = D[pd + 4];
    f->pblx[j] = D[pd + 5];
    f->pbux[j] = D[pd + 6];
    pd += 7;
    // The row is back with its cost: its dual starts at the value that cost
    // asks of a row strictly inside its bounds.
    f->y[i] = -cc * ds;
    const prlog_singbounds b =
        prlog_singletonbounds(f->param->tolaij, bkc, f->pblc[i], f->pbuc[i], bkx, f->pblx[j],
                              f->pbux[j], a);
    if (fixed) {
      f->xx[j] = q * ps;
      double p = f->slx[j] - f->sux[j];
      const int32_t k = I[pi++];
      for (int32_t t = 0; t < k; ++t) {
        const int32_t rr = I[pi++];
        const double arj = D[pd++];
        f->xc[rr] += arj * q * ps;
        if (prslv_haslower(f->pbkc[rr])) f->pblc[rr] += arj * q;
        if (prslv_hasupper(f->pbkc[rr])) f->pbuc[rr] += arj * q;
        p -= arj * f->y[rr];
      }
      if (p >= 0)
        f->skx[j] = KVR_SK_LOW, f->slx[j] = p, f->sux[j] = 0;
      else
        f->skx[j] = KVR_SK_UPR, f->slx[j] = 0, f->sux[j] = -p;
    }
    f->xc[i] = a * f->xx[j];
    if (b.rowl) {
      const double w = f->slx[j] / a;
      f->y[i] += w;
      f->slx[j] = 0;
      if (a > 0) f->slc[i] += w; else f->suc[i] -= w;
    }
    if (b.rowu) {
      const double w = -f->sux[j] / a;
      f->y[i] += w;
      f->sux[j] = 0;
      if (a > 0) f->suc[i] -= w; else f->slc[i] += w;
    }
    const bool lowtaken = f->skx[j] == KVR_SK_LOW && b.rowl;
    if (lowtaken || (f->skx[j] == KVR_SK_UPR && b.rowu)) {
      if (bkc == KVR_BK_FX)
        f->skc[i] = KVR_SK_FIX;
      else if (lowtaken)
        f->skc[i] = a > 0 ? KVR_SK_LOW : KVR_SK_UPR;
      else
        f->skc[i] = a > 0 ? KVR_SK_UPR : KVR_SK_LOW;
      f->skx[j] = f->basis ? KVR_SK_BAS : KVR_SK_SUPBAS;
      const double t = cc * ds + f->y[i];
      f->slc[i] = std::max(t, 0.0);
      f->suc[i] = std::max(-t, 0.0);
    }
  }
  return 0;
}
