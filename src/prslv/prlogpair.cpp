#include "prslv/prlogpair.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "prslv/checkpro.h"
#include "prslv/prlog.h"
#include "prslv/prslvstk.h"

static const char *const kSrc = "src/prslv/prlogpair";

namespace {

// Bound-source flags of a merged variable at a link: its own (scaled)
// upper bound kept, the linked variable's taken, or neither has one.
enum : int32_t { kOwn = 0, kLinked = 1, kNone = 2 };

// Merges the upper bound of a merged variable (key, ub) scaled by f with
// that of the linked variable (key bk, bound u) scaled by s.
int32_t combine(int32_t *key, double *ub, int32_t bk, double u, double s, double f) {
  const bool linked = prslv_hasupper(bk);
  if (prslv_hasupper(*key)) {
    if (linked && f * *ub >= s * u) {
      *ub = s * u;
      return kLinked;
    }
    *ub = f * *ub;
    return kOwn;
  }
  if (!linked) return kNone;
  *ub = s * u;
  *key = KVR_BK_RA;
  return kLinked;
}

// The status a pair variable takes from the merged one (s, with its flag
// f), and the one the merged variable carries down the chain. A merged
// variable at its upper bound leaves it at the bound of whichever variable
// gave it; statuses without a rule of their own leave both at the lower
// bound.
void transfer(int32_t s, int32_t f, int32_t *pair, int32_t *carried) {
  switch (s) {
    case KVR_SK_BAS:
    case KVR_SK_SUPBAS:
    case KVR_SK_LOW:
    case KVR_SK_UNK:
      *pair = *carried = s;
      return;
    case KVR_SK_UPR:
      if (f == kLinked) *pair = KVR_SK_UPR, *carried = KVR_SK_LOW;
      else if (f == kOwn) *pair = KVR_SK_LOW, *carried = KVR_SK_UPR;
      else *pair = *carried = KVR_SK_LOW;
      return;
    default:
      *pair = *carried = KVR_SK_LOW;
      return;
  }
}

}  // namespace

int32_t prlog_mergepairchain(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, int32_t n, const int32_t *b,
                             const int32_t *links, const int32_t *colrows,
                             const double *colvals, double *ratio, int32_t *count,
                             int32_t *rows, double *vals) {
  sysenv *sys = ctx->sys;
  const int32_t m = ctx->numcon, nv = 2 * n + 2;
  sysenv_assert(sys, kSrc, __LINE__, n > 0);
  sysenv_assert(sys, kSrc, __LINE__, !param->updateprimal && !param->updatedual);
  (void)sol;
  int64_t s2 = 0;
  for (int32_t t = 0; t < nv; ++t) s2 += work->varnz[b[t]];
  sysenv_assert(sys, kSrc, __LINE__, s2 <= INT32_MAX);
  bufenv *buf = ctx->bufenv;
  auto *mark = static_cast<uint32_t *>(
      bufenv_getbuf(kSrc, __LINE__, buf, sizeof(uint32_t) * bitvec_words(std::max(m, 1))));
  auto *list = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, buf, sizeof(int32_t) * std::max(m, 1)));
  auto *C = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, buf, sizeof(double) * std::max(m, 1)));
  auto *off = static_cast<int64_t *>(bufenv_getbuf(kSrc, __LINE__, buf, sizeof(int64_t) * (nv + 1)));
  auto giveback = [&] {
    for (void *p : {static_cast<void *>(mark), static_cast<void *>(list), static_cast<void *>(C),
                    static_cast<void *>(off)})
      if (p) bufenv_releasebuf(kSrc, __LINE__, buf, &p);
  };
  if (!mark || !list || !C || !off) {
    giveback();
    return 1;
  }
  const int64_t size = s2 + 8 * int64_t(n) + 6;
  int32_t *I;
  double *D;
  const int32_t r = prslv_push(ctx, param, stats, 76, size, size, 0, 0, &I, &D);
  if (r) {
    giveback();
    return r;
  }
  off[0] = 0;
  for (int32_t t = 0; t < nv; ++t) off[t + 1] = off[t] + work->varnz[b[t]];
  int64_t pi = 0, pd = 0;
  I[pi++] = n;
  for (int32_t k = 0; k < n; ++k) I[pi++] = links[k];
  for (int32_t t = 0; t < nv; ++t) I[pi++] = b[t];
  for (int32_t t = 0; t < nv; ++t) I[pi++] = ctx->bkx[b[t]];
  for (int32_t k = 0; k <= n; ++k) {
    sysenv_assert(sys, kSrc, __LINE__, work->varnz[b[2 * k]] == work->varnz[b[2 * k + 1]]);
    I[pi++] = work->varnz[b[2 * k]];
  }
  for (int64_t e = 0; e < s2; ++e) I[pi++] = colrows[e];
  for (int32_t t = 0; t < nv; ++t) {
    D[pd++] = ctx->cx[b[t]];
    D[pd++] = ctx->blx[b[t]];
    D[pd++] = ctx->bux[b[t]];
  }
  for (int64_t e = 0; e < s2; ++e) D[pd++] = colvals[e];
  const int64_t B = pi;
  sysenv_assert(sys, kSrc, __LINE__, B == 6 * int64_t(n) + 6 + s2 && pd == B);
  // Value of variable t at row q (0 when absent).
  auto at = [&](int32_t t, int32_t q) {
    for (int64_t e = off[t]; e < off[t + 1]; ++e)
      if (colrows[e] == q) return colvals[e];
    return 0.0;
  };

  bitvec_clearall(m, mark);
  int32_t len = 0;
  for (int64_t e = off[0]; e < off[1]; ++e) {
    list[len++] = colrows[e];
    bitvec_setbit(mark, colrows[e]);
    C[colrows[e]] = colvals[e];
  }
  sysenv_assert(sys, kSrc, __LINE__, off[1] > off[0]);
  const double first = at(1, colrows[off[0]]);
  sysenv_assert(sys, kSrc, __LINE__, first != 0);
  double rho = first / colvals[off[0]];
  const int32_t b0 = b[0], b1 = b[1];
  int32_t k0 = ctx->bkx[b0], k1 = ctx->bkx[b1];
  double u0 = prslv_hasupper(k0) ? ctx->bux[b0] : PRSLV_INF;
  double u1 = prslv_hasupper(k1) ? ctx->bux[b1] : PRSLV_INF;
  double c0 = ctx->cx[b0], c1 = ctx->cx[b1];
  const double tolaij = param->tolaij;
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t Q = links[k - 1], p = b[2 * k], q = b[2 * k + 1];
    sysenv_assert(sys, kSrc, __LINE__, Q >= 0 && Q < m && bitvec_test(mark, Q));
    const double w = C[Q], v = w * rho;
    const double ap = at(2 * k, Q), aq = at(2 * k + 1, Q);
    sysenv_assert(sys, kSrc, __LINE__, std::fabs(w) > tolaij && std::fabs(v) > tolaij);
    sysenv_assert(sys, kSrc, __LINE__, ap < -tolaij && aq > tolaij && rho <= 0);
    D[B + 2 * k - 2] = w;
    D[B + 2 * k - 1] = v;
    for (int32_t t = 0; t < len; ++t) C[list[t]] = w > 0 ? C[list[t]] / w : -C[list[t]] / w;
    const double sign = w > 0 ? -1.0 : 1.0;
    for (int64_t e = off[2 * k]; e < off[2 * k + 1]; ++e) {
      const int32_t row = colrows[e];
      if (!bitvec_test(mark, row)) {
        bitvec_setbit(mark, row);
        list[len++] = row;
        C[row] = 0;
      }
      C[row] += sign * colvals[e] / ap;
    }
    int32_t f0, f1;
    if (w > 0) {
      const double n0 = c0 / w - ctx->cx[p] / ap, n1 = ctx->cx[q] / aq - c1 / v;
      c0 = n0, c1 = n1;
      f0 = combine(&k0, &u0, ctx->bkx[p], ctx->bux[p], -ap, w);
      f1 = combine(&k1, &u1, ctx->bkx[q], ctx->bux[q], aq, -v);
    } else {
      const double n0 = ctx->cx[q] / aq - c0 / w, n1 = c1 / v - ctx->cx[p] / ap;
      c0 = n0, c1 = n1;
      f0 = combine(&k0, &u0, ctx->bkx[q], ctx->bux[q], aq, -w);
      f1 = combine(&k1, &u1, ctx->bkx[p], ctx->bux[p], -ap, v);
    }
    I[B + 2 * k - 2] = f0;
    I[B + 2 * k - 1] = f1;
    rho = -1;
  }
  for (int32_t k = 0; k < n; ++k) bitvec_clearbit(mark, links[k]);
  int32_t cnt = 0;
  for (int32_t t = 0; t < len; ++t) {
    const int32_t row = list[t];
    if (bitvec_test(mark, row) && std::fabs(C[row]) > tolaij) {
      list[cnt++] = row;
    } else {
      bitvec_clearbit(mark, row);
    }
  }
  // Every chain variable leaves its rows, fixed at 0.
  for (int32_t t = 0; t < nv; ++t) {
    const int32_t j = b[t];
    for (int64_t e = off[t]; e < off[t + 1]; ++e) {
      const int32_t row = colrows[e];
      sysenv_assert(sys, kSrc, __LINE__, work->connz[row] > 0);
      work->connz[row] -= 1;
      checkpro_removeactivity(ctx, work, row, j, ctx->bkx[j], ctx->blx[j], ctx->bux[j], colvals[e]);
      prslv_queuecon(work->queue, row);
    }
    prlog_setvarbound(param, ctx, stats, j, KVR_BK_FX, ctx->cx[j], 0.0, 0.0);
    work->varnz[j] = 0;
  }
  for (int32_t k = 0; k < n; ++k) {
    sysenv_assert(sys, kSrc, __LINE__, work->connz[links[k]] == 0);
    prlog_freecon(param, ctx, stats, work->connz, links[k], 0.0);
  }
  *ratio = -1;
  *count = cnt;
  for (int32_t t = 0; t < cnt; ++t) rows[t] = list[t], vals[t] = C[list[t]];
  const double l0 = D[3 * 0 + 1], l1 = D[3 * 1 + 1];
  prlog_setvarbound(param, ctx, stats, b0, k0, c0, l0, u0);
  prlog_setvarbound(param, ctx, stats, b1, k1, c1, l1, u1);
  work->varnz[b0] = work->varnz[b1] = cnt;
  for (int32_t t = 0; t < cnt; ++t) {
    const int32_t row = list[t];
    work->connz[row] += 2;
    checkpro_addactivity(ctx, work, work->ncilax, work->nciuax, work->lax, work->uax, l0, u0,
                         C[row], row, k0);
    checkpro_addactivity(ctx, work, work->ncilax, work->nciuax, work->lax, work->uax, l1, u1,
                         -C[row], row, k1);
    bitvec_clearbit(mark, row);
  }
  stats->numdupvar += 2 * n;
  prslv_commit(ctx, param, stats, &I, &D);
  giveback();
  return 0;
}

int32_t postsolv_mergepairchain(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t n = I[0], nv = 2 * n + 2;
  const int32_t *links = I + 1, *b = links + n, *keys = b + nv, *counts = keys + nv;
  const int32_t *rowidx = counts + n + 1;
  const double *vars = D, *colv = D + 3 * nv;
  int64_t s2 = 0;
  for (int32_t k = 0; k <= n; ++k) s2 += 2 * int64_t(counts[k]);
  const int64_t B = 6 * int64_t(n) + 6 + s2;
  // Start of variable t's column in the record.
  auto start = [&](int32_t t) {
    int64_t o = 0;
    for (int32_t u = 0; u < t; ++u) o += counts[u / 2];
    return o;
  };
  const double ds = f->dualscale;
  const int32_t b0 = b[0], b1 = b[1];
  int32_t s0 = f->skx[b0], s1 = f->skx[b1];
  double x0 = f->xx[b0], x1 = f->xx[b1];
  double l0 = f->slx[b0], l1 = f->slx[b1], u0 = f->sux[b0], u1 = f->sux[b1];
  auto restore = [&](int32_t t) {
    const int32_t j = b[t];
    f->pcx[j] = vars[3 * t];
    f->pblx[j] = vars[3 * t + 1];
    f->pbux[j] = vars[3 * t + 2];
    f->pbkx[j] = keys[t];
  };
  for (int32_t k = n; k >= 1; --k) {
    const int32_t K = links[k - 1], p = b[2 * k], q = b[2 * k + 1];
    const double w = D[B + 2 * k - 2], v = D[B + 2 * k - 1];
    const int32_t f0 = I[B + 2 * k - 2], f1 = I[B + 2 * k - 1];
    // Coefficients at K and the dual sums over the other rows.
    double ap = 0, aq = 0, tp = 0, tq = 0;
    for (int32_t side = 0; side < 2; ++side) {
      const int32_t t = 2 * k + side;
      const int64_t o = start(t);
      double a = 0, sum = 0;
      for (int64_t e = o; e < o + counts[k]; ++e) {
        if (rowidx[e] == K) a = colv[e];
        else sum += colv[e] * f->y[rowidx[e]];
      }
      if (side == 0) ap = a, tp = sum;
      else aq = a, tq = sum;
    }
    sysenv_assert(sys, kSrc, __LINE__, ap < 0 && aq > 0);
    restore(2 * k);
    restore(2 * k + 1);
    f->pbkc[K] = KVR_BK_FX;
    f->pblc[K] = f->pbuc[K] = 0;
    const double Pp = (f->pcx[p] * ds - tp) / ap, Pq = (f->pcx[q] * ds - tq) / aq;
    const double g = Pq - Pp;
    // z = y_K - Pp within what both sides allow: the side of x0 (b0 with
    // its partner) and that of x1.
    double lo0, hi0, lo1, hi1;
    if (w > 0) {
      const double d1 = f0 == kLinked ? u0 : 0.0, e1 = f1 == kLinked ? u1 : 0.0;
      lo0 = -d1, hi0 = l0 - d1;
      lo1 = g + e1 - l1, hi1 = g + e1;
    } else {
      const double d1 = f0 == kLinked ? u0 : 0.0, e1 = f1 == kLinked ? u1 : 0.0;
      lo0 = g + d1 - l0, hi0 = g + d1;
      lo1 = -e1, hi1 = l1 - e1;
    }
    const double lo = std::max(lo0, lo1), hi = std::min(hi0, hi1);
    double z = lo <= hi ? 0.5 * (lo + hi) : 0.5 * (std::max(lo0, lo1) + std::min(hi0, hi1));
    // Statuses and values of the four variables.
    int32_t sp, sq, c0, c1;
    if (w > 0) {
      transfer(s0, f0, &sp, &c0);
      transfer(s1, f1, &sq, &c1);
      f->xx[p] = -x0 / ap;
      f->xx[q] = x1 / aq;
      x0 = x0 / w;
      x1 = -x1 / v;
    } else {
      transfer(s0, f0, &sq, &c0);
      transfer(s1, f1, &sp, &c1);
      f->xx[p] = -x1 / ap;
      f->xx[q] = x0 / aq;
      x0 = -x0 / w;
      x1 = x1 / v;
    }
    if (f->basis) {
      // The values of z at which each of the four has a zero reduced cost:
      // p, q, then the two carried down the chain.
      const double zero[4] = {0.0, g, w > 0 ? l0 - u0 : g - l0 + u0,
                              w > 0 ? g - l1 + u1 : l1 - u1};
      int32_t *key[4] = {&sp, &sq, &c0, &c1};
      // A merged variable at its upper bound puts one of its two at that
      // bound; the other, a positive multiple of it, sits between its
      // bounds and is basic.
      auto between = [](int32_t s, int32_t fl, int32_t *pair, int32_t *carried) {
        if (s != KVR_SK_UPR) return;
        if (fl == kLinked) *carried = KVR_SK_BAS;
        else if (fl == kOwn) *pair = KVR_SK_BAS;
      };
      between(s0, f0, w > 0 ? &sp : &sq, &c0);
      between(s1, f1, w > 0 ? &sq : &sp, &c1);
      const double tol = 1e-9 * std::max({1.0, std::fabs(lo), std::fabs(hi), std::fabs(g)});
      // How far z would leave [lo, hi] to give candidate t a zero reduced cost.
      // (An interval empty by rounding still ranks the candidates.)
      auto outside = [&](int32_t t) { return std::max({lo - zero[t], zero[t] - hi, 0.0}); };
      // The link adds a row, so one more of the four is basic: the one whose
      // reduced cost can vanish with every other sign kept.
      const int32_t before = (s0 == KVR_SK_BAS) + (s1 == KVR_SK_BAS);
      int32_t after = (c0 == KVR_SK_BAS) + (c1 == KVR_SK_BAS) + (sp == KVR_SK_BAS) + (sq == KVR_SK_BAS);
      if (after < before + 1) {
        int32_t best = -1;
        for (int32_t t = 0; t < 4; ++t)
          if (*key[t] != KVR_SK_BAS && (best < 0 || outside(t) < outside(best))) best = t;
        *key[best] = KVR_SK_BAS;
        after += 1;
      }
      if (after > before + 1) {
        if (sq == KVR_SK_BAS) sq = KVR_SK_LOW;
        else sp = KVR_SK_LOW;
      }
      // A basic variable's reduced cost is zero: z moves to the zero point
      // of the basic one nearest the interval, if that stays within it.
      int32_t pick = -1;
      for (int32_t t = 0; t < 4; ++t)
        if (*key[t] == KVR_SK_BAS && (pick < 0 || outside(t) < outside(pick))) pick = t;
      if (pick >= 0) {
        if (outside(pick) <= tol) z = zero[pick];
        else if (lo <= hi) z = std::clamp(zero[pick], lo, hi);
      }
    }
    f->skx[p] = sp, f->skx[q] = sq;
    const double yk = Pp + z;
    // Reduced costs of the four variables, then their bound duals.
    const double dp = -ap * z, dq = aq * (g - z);
    const double db0 = w > 0 ? w * (l0 - u0 - z) : -w * (l0 - u0 + z - g);
    const double db1 = w > 0 ? -v * (l1 - u1 + z - g) : v * (l1 - u1 - z);
    f->slx[p] = std::max(dp, 0.0), f->sux[p] = std::max(-dp, 0.0);
    f->slx[q] = std::max(dq, 0.0), f->sux[q] = std::max(-dq, 0.0);
    l0 = std::max(db0, 0.0), u0 = std::max(-db0, 0.0);
    l1 = std::max(db1, 0.0), u1 = std::max(-db1, 0.0);
    s0 = c0, s1 = c1;
    f->y[K] = yk;
    f->skc[K] = KVR_SK_FIX;
    const double t = f->pcc[K] * ds + yk;
    f->slc[K] = std::max(t, 0.0);
    f->suc[K] = std::max(-t, 0.0);
    f->xc[K] = 0;
  }
  restore(0);
  restore(1);
  f->xx[b0] = x0, f->xx[b1] = x1;
  f->skx[b0] = s0, f->skx[b1] = s1;
  f->slx[b0] = l0, f->slx[b1] = l1;
  f->sux[b0] = u0, f->sux[b1] = u1;
  return 0;
}
