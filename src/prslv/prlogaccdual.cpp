#include "prslv/prlogaccdual.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>

#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "optimize/afcoco.h"
#include "prslv/prlog.h"
#include "prslv/prlogacc.h"
#include "prslv/prslvstk.h"
#include "prslv/reduce.h"

static const char *const kSrc = "src/prslv/prlogaccdual";

namespace {

constexpr double kHalfRoot2 = 0.7071067811865475;

bool updating(const prslv_param *param) { return param->updateprimal || param->updatedual; }

double tol15(double tol) { return tol * std::sqrt(tol); }

bool powertype(uint32_t type) { return type >= AFCOCO_TYPE_PPOW && type <= AFCOCO_TYPE_DGM; }

// The primal power and geometric-mean cones (the others are their duals).
bool primalside(uint32_t type) { return type == AFCOCO_TYPE_PPOW || type == AFCOCO_TYPE_PGM; }

// Exponent of head i of ACC k with h heads: the power cones' own (which need
// not sum to 1), 1/h for the geometric means.
double headexp(const afcoco *acc, int64_t k, int64_t i, int64_t h) {
  const uint32_t type = acc->type[k];
  if (type == AFCOCO_TYPE_PPOW || type == AFCOCO_TYPE_DPOW) return acc->par[k]->val[i];
  return 1.0 / double(h);
}

double expsum(const afcoco *acc, int64_t k, int64_t h) {
  double s = 0;
  for (int64_t i = 0; i < h; ++i) s += headexp(acc, k, i, h);
  return s;
}

// Scratch from the pool, given back on scope exit.
template <typename T>
struct Scratch {
  bufenv *buf;
  T *p;
  Scratch(bufenv *pool, int64_t n)
      : buf(pool),
        p(static_cast<T *>(bufenv_getbuf(kSrc, __LINE__, pool,
                                         sizeof(T) * static_cast<size_t>(std::max<int64_t>(n, 1))))) {}
  ~Scratch() {
    if (p) bufenv_releasebuf(kSrc, __LINE__, buf, reinterpret_cast<void **>(&p));
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
};

double *accdual(postsolv_frame *f, int64_t k) { return f->doty + f->doty_p[k]; }
int32_t &accstatus(postsolv_frame *f, int64_t k) { return f->statusacc[f->statusacc_p[k]]; }

// A member that postsolve puts off its bounds, inside the cone: no bound dual.
void interior(postsolv_frame *f, int32_t e) {
  f->skx[e] = KVR_SK_SUPBAS;
  f->slx[e] = f->sux[e] = 0;
}

// Member e, folded or dual-fixed away, becomes FX at 0 with its cost.
void tozero(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, prslv_work *work,
            int32_t e) {
  prlog_chgvarbounds(param, ctx, stats, work, e, ctx->cx[e], 0.0, 0.0, KVR_BK_FX);
}

// The record's end for a replaced or removed ACC k.
void commitremove(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                  prslv_work *work, int64_t k, int32_t **ints, double **dbls) {
  sysenv_assert(ctx->sys, kSrc, __LINE__, !updating(param));
  prslv_commit(ctx, param, stats, ints, dbls);
  prlog_accremove(ctx, work, k);
}

}  // namespace

bool prlog_accdualfixed(const prslv_ctx *ctx, const prslv_work *work, int64_t j) {
  return work->varnz[j] == 0 && work->accnz[j] == 1 && ctx->bkx[j] == KVR_BK_FR;
}

// ---------------------------------------------------------------- dual fixings

int32_t prlog_accdualfixings(const prslv_param *param, prslv_ctx *ctx, prslv_sol *,
                             prslv_stats *stats, prslv_work *work, int64_t k) {
  sysenv *sys = ctx->sys;
  afcoco *acc = ctx->afcoco;
  const uint32_t type = acc->type[k];
  const bool rotated = type == AFCOCO_TYPE_RQUAD;
  sysenv_assert(sys, kSrc, __LINE__, rotated || powertype(type));
  if (!rotated && !powertype(type)) return 0;
  const int64_t n = acc->n[k], h = reduce_accsize(ctx, k);
  sysenv_assert(sys, kSrc, __LINE__, k <= INT32_MAX && n <= INT32_MAX && h >= 2);
  int32_t *ints;
  double *dbls;
  if (rotated) {
    // 2 x0 x1 = u^2 - v^2 with u, v = (x0 +- x1)/sqrt 2: the quadratic cone
    // (u, v, z), the roots standing for u and v with their costs rotated.
    if (!afcoco_grow(acc, 1, n)) return 1;
    Scratch<int64_t> list(ctx->bufenv, n);
    if (!list.p) return 1;
    const int32_t r = prslv_push(ctx, param, stats, 69, 2, 2, 0, 0, &ints, &dbls);
    if (r) return r;
    const int64_t *idx = afcoco_getidx(acc, k);
    const int32_t x0 = static_cast<int32_t>(idx[0]), x1 = static_cast<int32_t>(idx[1]);
    for (int32_t e : {x0, x1})
      sysenv_assert(sys, kSrc, __LINE__, work->varnz[e] == 0 && ctx->bkx[e] == KVR_BK_FR);
    std::copy_n(idx, n, list.p);
    ints[0] = static_cast<int32_t>(k);
    ints[1] = static_cast<int32_t>(acc->num);
    const double c0 = ctx->cx[x0], c1 = ctx->cx[x1];
    dbls[0] = c0, dbls[1] = c1;
    ctx->cx[x0] = (c1 + c0) * kHalfRoot2;
    ctx->cx[x1] = (c0 - c1) * kHalfRoot2;
    commitremove(param, ctx, stats, work, k, &ints, &dbls);
    prlog_accappend(__LINE__, param->loglevel, ctx, work, n, AFCOCO_TYPE_QUAD, nullptr, list.p);
    return 0;
  }
  // Power and geometric-mean cones. Over the q dual-fixed heads F, with
  // exponents a_i summing to A, the heads' product s (sum over F of a_i
  // log x_i = A log s) costs at least T s: the means inequality holds with
  // equality where c_i x_i is proportional to a_i.
  const int64_t *idx = afcoco_getidx(acc, k);
  int64_t q = 0;
  for (int64_t t = 0; t < h; ++t) {
    if (!prlog_accdualfixed(ctx, work, idx[t])) continue;
    sysenv_assert(sys, kSrc, __LINE__, ctx->cx[idx[t]] > tol15(param->tols));
    ++q;
  }
  sysenv_assert(sys, kSrc, __LINE__, q >= 2);
  if (q < 2) return 0;
  const bool all = q == h;
  const int64_t m = n - q + 1;
  Scratch<int64_t> list(ctx->bufenv, n);
  Scratch<double> expo(ctx->bufenv, h);
  if (!list.p || !expo.p || !afcoco_grow(acc, 1, m)) return 1;
  afcoco_par *par = all ? nullptr : afcoco_newpar(acc, h - q + 1, nullptr);
  if (!all && !par) return 1;
  const int32_t r = prslv_push(ctx, param, stats, all ? 68 : 72, 2 * q + 3, 2 * q + 1, 0, 0, &ints, &dbls);
  if (r) {
    if (par) afcoco_freepar(acc, &par);
    return r;
  }
  idx = afcoco_getidx(acc, k);  // the pool may have moved
  ints[0] = static_cast<int32_t>(k);
  ints[1] = static_cast<int32_t>(acc->num);
  ints[2] = static_cast<int32_t>(q);
  double A = 0, logp = 0;
  int64_t saved = 0, len = 1;
  int32_t e0 = -1;
  for (int64_t t = 0; t < h; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    const double a = headexp(acc, k, t, h);
    if (!prlog_accdualfixed(ctx, work, e)) {
      expo.p[len] = a;
      list.p[len++] = e;
      continue;
    }
    sysenv_assert(sys, kSrc, __LINE__, a > 0);
    if (e0 < 0) e0 = e, dbls[0] = ctx->cx[e];
    ints[3 + saved] = e;
    ints[3 + q + saved] = ctx->bkx[e];
    dbls[1 + saved] = ctx->blx[e];
    dbls[1 + q + saved] = ctx->bux[e];
    ++saved;
    A += a;
    logp += a * std::log(primalside(type) ? ctx->cx[e] / a : ctx->cx[e]);
  }
  sysenv_assert(sys, kSrc, __LINE__, saved == q);
  const double T = primalside(type) ? A * std::exp(logp / A) : std::exp(logp / A);
  for (int64_t t = 0; t < q; ++t) {
    const int32_t e = ints[3 + t];
    if (e == e0) prlog_chgvarbounds(param, ctx, stats, work, e, T, -PRSLV_INF, PRSLV_INF, KVR_BK_FR);
    else tozero(param, ctx, stats, work, e);
  }
  list.p[0] = e0;
  for (int64_t t = h; t < n; ++t) list.p[len++] = idx[t];
  sysenv_assert(sys, kSrc, __LINE__, len == m);
  commitremove(param, ctx, stats, work, k, &ints, &dbls);
  if (all) {
    prlog_accappend(__LINE__, param->loglevel, ctx, work, len, AFCOCO_TYPE_QUAD, nullptr, list.p);
  } else {
    expo.p[0] = A;
    afcoco_setpar(acc, par, expo.p);
    prlog_accappend(__LINE__, param->loglevel, ctx, work, len,
                    primalside(type) ? AFCOCO_TYPE_PPOW : AFCOCO_TYPE_DPOW, par, list.p);
  }
  return 0;
}

int32_t postsolv_accdualfixings(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D) {
  prslv_ctx *ctx = f->ctx;
  sysenv *sys = ctx->sys;
  afcoco *acc = ctx->afcoco;
  const int64_t k = I[0], kn = I[1], n = acc->n[k];
  const int64_t *idx = afcoco_getidx(acc, k);
  double *d = accdual(f, k);
  const double *dn = accdual(f, kn);
  const double ds = f->dualscale;
  accstatus(f, k) = accstatus(f, kn);
  if (rtype == 69) {
    const int32_t x0 = static_cast<int32_t>(idx[0]), x1 = static_cast<int32_t>(idx[1]);
    f->pcx[x0] = D[0], f->pcx[x1] = D[1];
    const double u = f->xx[x0], v = f->xx[x1];
    f->xx[x0] = (v + u) * kHalfRoot2;
    f->xx[x1] = (u - v) * kHalfRoot2;
    d[0] = (dn[0] + dn[1]) * kHalfRoot2;
    d[1] = (dn[0] - dn[1]) * kHalfRoot2;
    std::copy(dn + 2, dn + n, d + 2);
    return 0;
  }
  const uint32_t type = acc->type[k];
  sysenv_assert(sys, kSrc, __LINE__, powertype(type));
  const int64_t h = reduce_accsize(ctx, k), q = I[2];
  const int32_t *heads = I + 3, *keys = I + 3 + q;
  const int32_t e0 = heads[0];
  // w: what the folded heads cost at the new head's value; each takes the
  // share of it its exponent gives.
  const double T = f->pcx[e0];
  f->pcx[e0] = D[0];
  const double w = T * f->xx[e0];
  const double A = rtype == 68 ? expsum(acc, k, h) : acc->par[kn]->val[0];
  sysenv_assert(sys, kSrc, __LINE__, rtype == 72 || q == h);
  int64_t r = 0, j = 1;
  for (int64_t p = 0; p < h; ++p) {
    const int32_t e = static_cast<int32_t>(idx[p]);
    if (r < q && heads[r] == e) {
      f->pbkx[e] = keys[r];
      f->pblx[e] = D[1 + r];
      f->pbux[e] = D[1 + q + r];
      interior(f, e);
      f->xx[e] = w * headexp(acc, k, p, h) / (f->pcx[e] * A);
      d[p] = f->pcx[e] * ds;
      ++r;
    } else {
      d[p] = dn[j++];  // a head that stayed in the new cone
    }
  }
  sysenv_assert(sys, kSrc, __LINE__, r == q);
  std::copy(dn + j, dn + j + (n - h), d + h);
  return 0;
}

// ---------------------------------------------------------------- dual singletons

namespace {

// Head j takes the cost c and the lower bound 0 the cone gave it.
void headcost(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats, prslv_work *work,
              int32_t j, double c) {
  const int32_t g = ctx->bkx[j];
  const double l = ctx->blx[j], u = ctx->bux[j];
  if (g == KVR_BK_FX) {
    ctx->cx[j] = c;
    return;
  }
  const bool up = prslv_hasupper(g);
  if (prslv_haslower(g) && l >= 0) prlog_chgvarbounds(param, ctx, stats, work, j, c, l, u, g);
  else prlog_chgvarbounds(param, ctx, stats, work, j, c, 0.0, up ? u : PRSLV_INF, up ? KVR_BK_RA : KVR_BK_LO);
}

// After the ACC goes, j's new bounds may cross or pin it.
int32_t settle(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
               prslv_work *work, int32_t j) {
  if (ctx->bkx[j] == KVR_BK_FX) return 0;
  const int32_t r = prlog_rangedvarinfeas(param, ctx, sol, stats, j);
  if (r || stats->prosta != 0) return r;
  if (ctx->bkx[j] == KVR_BK_RA && prslv_isnear(ctx, param, ctx->blx[j], ctx->bux[j])) {
    const spmat *acol = ctx->acol;
    const int64_t b = acol->ptrb[j];
    return prlog_fixvaratvalue(param, ctx, sol, stats, work, j, 0.5 * (ctx->blx[j] + ctx->bux[j]),
                               static_cast<int32_t>(acol->ptre[j] - b), acol->sub + b,
                               acol->val + b, 0);
  }
  return 0;
}

// The bound dual of a lower bound 0 that the reduction gave head j goes to
// the cone's dual on j.
void conelower(postsolv_frame *f, int32_t j, double *dj) {
  if (prslv_haslower(f->pbkx[j]) && f->pblx[j] > 0) return;
  *dj += f->slx[j];
  f->slx[j] = 0;
  if (f->skx[j] == KVR_SK_LOW) f->skx[j] = KVR_SK_SUPBAS;
}

}  // namespace

int32_t prlog_accdualsingleton(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                               prslv_stats *stats, prslv_work *work, int64_t k) {
  sysenv *sys = ctx->sys;
  afcoco *acc = ctx->afcoco;
  const uint32_t type = acc->type[k];
  prlog_printf(param, ctx, 0, "ACC dual singleton ACC: %ld type: %d\n", static_cast<long>(k),
               static_cast<int>(type));
  const int64_t n = acc->n[k];
  sysenv_assert(sys, kSrc, __LINE__, n > 2 && k <= INT32_MAX && n <= INT32_MAX);
  if (type == AFCOCO_TYPE_RPLUS || type == AFCOCO_TYPE_RMINUS) {
    sysenv_printf(sys, "%s(%d)\n", kSrc, __LINE__);
    sysenv_assert(sys, kSrc, __LINE__, 0);
    return 0;
  }
  // The geometric means have no rule here: they stay as they are.
  const bool rotated = type == AFCOCO_TYPE_RQUAD;
  if (!rotated && type != AFCOCO_TYPE_PPOW && type != AFCOCO_TYPE_DPOW) return 0;
  const int64_t h = reduce_accsize(ctx, k);
  sysenv_assert(sys, kSrc, __LINE__, h + 1 == n);
  const int64_t *idx = afcoco_getidx(acc, k);
  int64_t p = -1;
  for (int64_t t = 0; t < n; ++t) {
    if (prlog_accdualfixed(ctx, work, idx[t])) continue;
    sysenv_assert(sys, kSrc, __LINE__, p < 0);
    p = t;
  }
  sysenv_assert(sys, kSrc, __LINE__, p >= 0 && (!rotated || p < 2));
  if (p < 0 || (rotated && p >= 2)) return 0;
  const double *c = ctx->cx;
  // The cone's least dual on j (v) given the others' duals, their costs.
  double nu2 = 0;
  for (int64_t t = h; t < n; ++t)
    if (t != p && ctx->bkx[idx[t]] != KVR_BK_FX) nu2 += c[idx[t]] * c[idx[t]];
  double v = 0;
  if (rotated) {
    v = 0.5 * nu2 / c[idx[1 - p]];
  } else {
    const double S = expsum(acc, k, h);
    double logv = 0;
    for (int64_t t = 0; t < h; ++t) {
      if (t == p) continue;
      const double a = headexp(acc, k, t, h) / S;
      logv += a * std::log(type == AFCOCO_TYPE_PPOW ? c[idx[t]] / a : c[idx[t]]);
    }
    const double V = std::exp(logv);
    v = V;
    if (p < h) {
      const double ap = headexp(acc, k, p, h) / S;
      v = std::pow(std::sqrt(nu2) / V, 1.0 / ap);
      if (type == AFCOCO_TYPE_PPOW) v *= ap;
    }
  }
  const bool tail = p >= h;
  if (tail && !afcoco_grow(acc, 1, 2)) return 1;
  idx = afcoco_getidx(acc, k);
  const int32_t j = static_cast<int32_t>(idx[p]);
  const int64_t lead = rotated ? 2 : 3;
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, rotated ? 71 : 70, n + lead, 2 * n + 1, 0, 0, &ints, &dbls);
  if (r) return r;
  ints[0] = static_cast<int32_t>(k);
  if (!rotated) ints[1] = static_cast<int32_t>(acc->num);
  ints[lead - 1] = j;
  for (int64_t t = 0; t < n; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    ints[lead + t] = ctx->bkx[e];
    dbls[1 + t] = ctx->blx[e];
    dbls[1 + n + t] = ctx->bux[e];
  }
  if (tail) {
    // The heads fold into the first one, at cost v per unit of their product.
    const int32_t k0 = static_cast<int32_t>(idx[0]);
    const int64_t pair[2] = {k0, j};
    dbls[0] = ctx->cx[k0];
    prlog_chgvarbounds(param, ctx, stats, work, k0, v, -PRSLV_INF, PRSLV_INF, KVR_BK_FR);
    for (int64_t t = 1; t < n; ++t)
      if (t != p) tozero(param, ctx, stats, work, static_cast<int32_t>(idx[t]));
    commitremove(param, ctx, stats, work, k, &ints, &dbls);
    prlog_accappend(__LINE__, param->loglevel, ctx, work, 2, AFCOCO_TYPE_QUAD, nullptr, pair);
  } else {
    dbls[0] = ctx->cx[j];
    headcost(param, ctx, stats, work, j, ctx->cx[j] - v);
    for (int64_t t = 0; t < n; ++t)
      if (t != p) tozero(param, ctx, stats, work, static_cast<int32_t>(idx[t]));
    commitremove(param, ctx, stats, work, k, &ints, &dbls);
  }
  return settle(param, ctx, sol, stats, work, j);
}

int32_t postsolv_accdualsingleton(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D) {
  prslv_ctx *ctx = f->ctx;
  sysenv *sys = ctx->sys;
  afcoco *acc = ctx->afcoco;
  const bool rotated = rtype == 71;
  const int64_t k = I[0], n = acc->n[k];
  const int64_t lead = rotated ? 2 : 3;
  const int32_t j = I[lead - 1];
  const uint32_t type = acc->type[k];
  sysenv_assert(sys, kSrc, __LINE__, rotated ? type == AFCOCO_TYPE_RQUAD
                                             : type == AFCOCO_TYPE_PPOW || type == AFCOCO_TYPE_DPOW);
  const int64_t h = rotated ? 2 : reduce_accsize(ctx, k);
  const int64_t *idx = afcoco_getidx(acc, k);
  int64_t p = -1;
  for (int64_t t = 0; t < n; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    f->pbkx[e] = I[lead + t];
    f->pblx[e] = D[1 + t];
    f->pbux[e] = D[1 + n + t];
    if (e == j) p = t;
  }
  sysenv_assert(sys, kSrc, __LINE__, p >= 0 && (!rotated || p < 2));
  double *d = accdual(f, k);
  const double ds = f->dualscale;
  // Normalized head exponents (the rotated cone's roots count as one each).
  const double S = rotated ? 1.0 : expsum(acc, k, h);
  auto a = [&](int64_t t) { return rotated ? 1.0 : headexp(acc, k, t, h) / S; };
  if (p >= h) {
    // The tail member: the heads come back from the folded head's value,
    // where the means inequality holds with equality.
    const int32_t k0 = static_cast<int32_t>(idx[0]);
    const double P = f->pcx[k0];
    f->pcx[k0] = D[0];
    const double w = P * f->xx[k0];
    accstatus(f, k) = accstatus(f, I[1]);
    const double *dn = accdual(f, I[1]);
    for (int64_t t = 0; t < h; ++t) {
      const int32_t e = static_cast<int32_t>(idx[t]);
      interior(f, e);
      f->xx[e] = a(t) * w / f->pcx[e];
      d[t] = f->pcx[e] * ds;
    }
    d[p] = dn[1];
    return 0;
  }
  // A head: the others go to the point where the cone holds with equality
  // against j's value, their duals at their costs. A j fixed already may
  // have left the problem before this record: its value is its bound.
  if (f->pbkx[j] == KVR_BK_FX) f->xx[j] = f->pblx[j] * f->primalscale;
  const double delta = D[0] - f->pcx[j];
  f->pcx[j] = D[0];
  const double w = f->xx[j] * delta;
  accstatus(f, k) = 7;
  double nu2 = 0;
  for (int64_t t = h; t < n; ++t) nu2 += f->pcx[idx[t]] * f->pcx[idx[t]];
  for (int64_t t = 0; t < n; ++t) {
    const int32_t e = static_cast<int32_t>(idx[t]);
    if (t == p) {
      d[t] = delta * ds;
      conelower(f, j, &d[t]);
      continue;
    }
    interior(f, e);
    d[t] = f->pcx[e] * ds;
    if (t < h) f->xx[e] = a(t) * w / (f->pcx[e] * a(p));
    else f->xx[e] = nu2 == 0 ? 0.0 : -(rotated ? 2.0 : 1.0 / a(p)) * f->pcx[e] * w / nu2;
  }
  return 0;
}
