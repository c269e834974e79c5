#include "prslv/checkcon.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/stkbuf.h"
#include "cpub/sysenv.h"
#include "optimize/optdat.h"
#include "prslv/checkpro.h"
#include "prslv/dupvar.h"
#include "prslv/prlog.h"

static const char *const kSrc = "src/prslv/checkcon";

void checkcon_bestimpliedbounds(prslv_ctx *ctx, const spmat *acolt, const int32_t *rowlinear,
                                const int32_t *ncilax, const int32_t *nciuax, const double *lax,
                                const double *uax, int32_t *lowsrc, int32_t *uprsrc,
                                double *lowbnd, double *uprbnd) {
  const int32_t m = ctx->numcon, n = ctx->numvar;
  const int32_t none = 2 * (m + n);
  for (int32_t j = 0; j < n; ++j) lowsrc[j] = uprsrc[j] = none;
  auto offerlow = [&](int32_t j, double v, int32_t src) {
    if (lowsrc[j] == none || v >= lowbnd[j]) lowbnd[j] = v, lowsrc[j] = src;
  };
  auto offerupr = [&](int32_t j, double v, int32_t src) {
    if (uprsrc[j] == none || v <= uprbnd[j]) uprbnd[j] = v, uprsrc[j] = src;
  };
  const int32_t *bkx = ctx->bkx;
  const double *blx = ctx->blx, *bux = ctx->bux;
  const int32_t *sub = acolt->sub;
  const double *val = acolt->val;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t bk = ctx->bkc[i];
    if (!rowlinear[i] || bk == KVR_BK_FR) continue;
    const int64_t b = acolt->ptrb[i], e = acolt->ptre[i];
    // Read once: the stores into the bounds could alias them.
    const int32_t nl = ncilax[i], nu = nciuax[i];
    // The upper side bounds the smallest activity.
    if (prslv_hasupper(bk) && nl <= 1) {
      const double d = ctx->buc[i] - lax[i];
      const int32_t src = m + i;
      if (nl == 0) {
        for (int64_t p = b; p < e; ++p) {
          const int32_t j = sub[p];
          const double a = val[p];
          if (bkx[j] == KVR_BK_FX || a == 0) continue;
          if (a < 0) offerlow(j, d / a + bux[j], src);
          else offerupr(j, d / a + blx[j], src);
        }
      } else {
        // Only the one variable without the bound gets one.
        for (int64_t p = b; p < e; ++p) {
          const int32_t j = sub[p];
          const double a = val[p];
          if (bkx[j] == KVR_BK_FX || a == 0) continue;
          if (a < 0 && !prslv_hasupper(bkx[j])) {
            offerlow(j, d / a, src);
            break;
          } else if (a > 0 && !prslv_haslower(bkx[j])) {
            offerupr(j, d / a, src);
            break;
          }
        }
      }
    }
    // The lower side bounds the largest activity.
    if (prslv_haslower(bk) && nu <= 1) {
      const double d = ctx->blc[i] - uax[i];
      if (nu == 0) {
        for (int64_t p = b; p < e; ++p) {
          const int32_t j = sub[p];
          const double a = val[p];
          if (bkx[j] == KVR_BK_FX || a == 0) continue;
          if (a > 0) offerlow(j, d / a + bux[j], i);
          else offerupr(j, d / a + blx[j], i);
        }
      } else {
        for (int64_t p = b; p < e; ++p) {
          const int32_t j = sub[p];
          const double a = val[p];
          if (bkx[j] == KVR_BK_FX || a == 0) continue;
          if (a < 0 && !prslv_haslower(bkx[j])) {
            offerupr(j, d / a, i);
            break;
          } else if (a > 0 && !prslv_hasupper(bkx[j])) {
            offerlow(j, d / a, i);
            break;
          }
        }
      }
    }
  }
}

void checkcon_findsingleton(prslv_ctx *ctx, const spmat *acolt, int32_t i, int32_t *j,
                            double *a) {
  sysenv_assert(ctx->sys, kSrc, __LINE__, acolt != nullptr && i >= 0 && i < ctx->numcon);
  for (int64_t p = acolt->ptrb[i]; p < acolt->ptre[i]; ++p) {
    if (ctx->bkx[acolt->sub[p]] == KVR_BK_FX) continue;
    *j = acolt->sub[p];
    *a = acolt->val[p];
    return;
  }
  spmat_printvec("acolt", acolt, i);
  sysenv_fatal(ctx->sys, kSrc, __LINE__, "Constraint singleton not found i=%d\n", i);
}

// ---------------------------------------------------------------- forcing rows

void checkcon_isforcing(const char *file, int32_t line, const prslv_param *param,
                        prslv_ctx *ctx, const prslv_work *work, const spmat *acolt, int32_t i,
                        int32_t *onlow, int32_t *onupr) {
  sysenv *sys = ctx->sys;
  const double tol = param->tolx;
  *onlow = *onupr = 0;
  if (work->connz[i] <= 0) return;
  const int32_t bk = ctx->bkc[i];
  *onlow = prslv_haslower(bk) && work->nciuax[i] == 0 && work->uax[i] <= ctx->blc[i] + tol;
  *onupr = prslv_hasupper(bk) && work->ncilax[i] == 0 && ctx->buc[i] - tol <= work->lax[i];
  const spmat *acol = ctx->acol;
  for (int64_t p = acolt->ptrb[i]; p < acolt->ptre[i] && (*onlow || *onupr); ++p) {
    const int32_t j = acolt->sub[p];
    const int32_t kx = ctx->bkx[j];
    if (kx == KVR_BK_FX) continue;
    const double a = acolt->val[p];
    // A zero entry says nothing of where x_j must sit.
    if (a == 0) {
      *onlow = *onupr = 0;
      break;
    }
    int32_t ik;
    double il, iu;
    prlog_impliedbounds(param, ctx, work, i, j, a, &ik, &il, &iu);
    const double blx = ctx->blx[j], bux = ctx->bux[j];
    // x_j sits at its bound u (or l) when the row implies a bound beyond it.
    auto atupper = [&] { return prslv_haslower(ik) && bux - tol <= il; };
    auto atlower = [&] { return prslv_hasupper(ik) && iu <= blx + tol; };
    // The activity bounds say x_j has the bound; corrupted counts if not.
    auto corrupt = [&] {
      sysenv_printf(sys, "%s(%d)\n", file, line);
      sysenv_printf(sys, "aij: %e onlow: %d onupr: %d\n", a, *onlow, *onupr);
      optdat_printbound(sys, "xx", j, kx, 0.0, blx, bux);
      sysenv_assert(sys, kSrc, __LINE__, 0);
    };
    if (*onlow) {
      if (a > 0) {
        if (!prslv_hasupper(kx)) corrupt();
        *onlow = atupper();
      } else {
        if (!prslv_haslower(kx)) sysenv_fatal(sys, kSrc, __LINE__, "i: %d j: %d aij: %e", i, j, a);
        *onlow = atlower();
      }
    }
    if (*onupr) {
      if (a < 0) {
        if (!prslv_hasupper(kx)) corrupt();
        *onupr = atupper();
      } else {
        if (!prslv_haslower(kx)) corrupt();
        *onupr = atlower();
      }
    }
    if (!*onlow && !*onupr) break;
    // The room the row leaves x_j, times its largest coefficient, must be
    // negligible: x_j is fixed there in every row.
    double D = 0;
    for (int64_t q = acol->ptrb[j]; q < acol->ptre[j]; ++q)
      if (ctx->bkc[acol->sub[q]] != KVR_BK_FR) D = std::max(D, acol->val[q]);
    const bool il_ = prslv_haslower(ik), iu_ = prslv_hasupper(ik);
    const double l = il_ && prslv_haslower(kx) ? std::max(il, blx) : il_ ? il : blx;
    const double u = iu_ && prslv_hasupper(kx) ? std::min(iu, bux) : iu_ ? iu : bux;
    if (tol < (u - l) * D) *onlow = *onupr = 0;
  }
}

// ---------------------------------------------------------------- column singletons

namespace {

// What the column-singleton checks of one row share.
struct Singletons {
  const prslv_param *param;
  prslv_ctx *ctx;
  prslv_sol *sol;
  prslv_stats *stats;
  prslv_work *work;
  int32_t i;

  bool clear() const { return stats->prosta == 0; }
  bool removed() const { return ctx->bkc[i] == KVR_BK_FR; }

  // Fixes x_j at a bound when the kept primal values allow it; 0 or the
  // reduction's code. label is the log kind.
  int32_t fixvar(int32_t j, bool atlower, int32_t label) const {
    if (!prlog_fixvarallowed(param, ctx, sol, j, atlower)) return 0;
    const spmat *acol = ctx->acol;
    const int64_t b = acol->ptrb[j];
    return prlog_fixvar(param, ctx, sol, stats, work, label, j,
                        static_cast<int32_t>(acol->ptre[j] - b), acol->sub + b, acol->val + b,
                        atlower, 0);
  }
  // Fixes the row at a bound when the kept primal values allow it.
  int32_t fixrow(bool atlower, bool *done) const {
    *done = false;
    if (!prlog_fixconallowed(param, ctx, sol, work, i, atlower)) return 0;
    *done = true;
    return prlog_fixconatbound(kSrc, __LINE__, param, ctx, sol, stats, work, i, atlower);
  }
};

}  // namespace

int32_t checkcon_dualsingleton(double a, const prslv_param *param, prslv_ctx *ctx,
                               prslv_sol *sol, prslv_stats *stats, prslv_work *work,
                               checkcon_ybounds *yb, int32_t *changed, int32_t i, int32_t j) {
  sysenv *sys = ctx->sys;
  const Singletons s{param, ctx, sol, stats, work, i};
  const int32_t m = ctx->numcon, none = m + ctx->numvar, self = m + j;
  const int32_t k = ctx->bkx[j];
  const double c = ctx->cx[j], tol = param->tols, taij = param->tolaij;
  const bool big = std::fabs(a) > taij;
  *changed = 0;
  // A source still holds while it is the row or a singleton of it.
  auto usable = [&](int32_t src) {
    return src != none && (src < m || work->varnz[src - m] == 1);
  };
  auto report = [&](double e) {
    return prlog_singletonvardualinfeas(param, ctx, sol, stats, a, e, yb->loa, yb->hia,
                                        work->varnz, i, j, yb->losrc, yb->hisrc);
  };
  auto recordlo = [&](double r) {
    yb->lo = r, yb->losrc = self, yb->loa = a, *changed = 1;
  };
  auto recordhi = [&](double r) {
    yb->hi = r, yb->hisrc = self, yb->hia = a, *changed = 1;
  };
  int32_t res = 0;
  const bool caseA = big && ((k == KVR_BK_LO && a < 0) || (k == KVR_BK_UP && a > 0));
  const bool caseB = big && ((k == KVR_BK_LO && a > 0) || (k == KVR_BK_UP && a < 0));
  if (k == KVR_BK_FR && big) {
    // A free singleton's reduced cost vanishes: y = c / a.
    const double r = c / a;
    if (yb->hisrc != none && yb->hisrc != self && r > yb->hi + tol) {
      if (usable(yb->hisrc)) res = report(a < 0 ? 1.0 : -1.0);
    } else if (yb->losrc != none && yb->losrc != self && r < yb->lo - tol &&
               usable(yb->losrc)) {
      res = report(a < 0 ? -1.0 : 1.0);
    }
    if (res) return res;
    if (s.clear() && !(yb->losrc == self && yb->hisrc == self)) {
      if (yb->losrc != self && yb->hisrc != self) *changed = 1;
      yb->lo = yb->hi = r;
      yb->losrc = yb->hisrc = self;
      yb->loa = yb->hia = a;
    }
  } else if (caseA) {
    // y >= c / a.
    const double r = c / a;
    bool stop = false;
    if (yb->hisrc != none) {
      const bool conflict = (a >= 0 && yb->hi * a < c - tol) || (a <= 0 && c + tol < yb->hi * a);
      if (conflict && usable(yb->hisrc)) {
        res = report(k == KVR_BK_LO ? 1.0 : -1.0);
        if (res) return res;
      } else if (yb->losrc == none || yb->lo + tol < r) {
        recordlo(r);
      }
    }
    if (!s.clear() || yb->losrc == self) stop = true;
    if (!stop && yb->losrc == none) {
      recordlo(r);
      stop = true;
    }
    if (!stop && r <= yb->lo) {
      // The recorded bound implies this singleton's condition: its reduced
      // cost has a fixed sign.
      if (k != KVR_BK_LO && k != KVR_BK_UP) sysenv_fatal(sys, kSrc, __LINE__, "Impossible");
      res = s.fixvar(j, k == KVR_BK_LO, 12);
      if (res) return res;
    } else if (!stop) {
      // The singleton that gave the recorded bound is dominated.
      const int32_t src = yb->losrc;
      if (src >= m && work->varnz[src - m] == 1) {
        const int32_t jp = src - m, kp = ctx->bkx[jp];
        if (kp == KVR_BK_RA || kp == KVR_BK_FX) sysenv_fatal(sys, kSrc, __LINE__, "Unexpected ranged");
        if (kp != KVR_BK_FR) {
          res = s.fixvar(jp, kp == KVR_BK_LO, 12);
          if (res) return res;
          if (ctx->bkx[jp] == KVR_BK_FX && s.clear()) yb->losrc = none;
        }
      }
      if (yb->losrc == none || yb->lo + tol < r) recordlo(r);
    }
  } else if (caseB) {
    // y <= c / a.
    const double r = c / a;
    if (yb->losrc != none &&
        ((a >= 0 && c + tol < yb->lo * a) || (a <= 0 && yb->lo * a < c - tol)) &&
        usable(yb->losrc)) {
      res = report(k == KVR_BK_LO ? 1.0 : -1.0);
      if (res) return res;
    }
    if (s.clear() && yb->hisrc != self) {
      if (yb->hisrc == none) {
        recordhi(r);
      } else {
        if (k == KVR_BK_UP && a <= 0 && yb->hi * a >= c) res = s.fixvar(j, false, 12);
        else if (k == KVR_BK_LO && a >= 0 && yb->hi * a <= c) res = s.fixvar(j, true, 12);
        if (res) return res;
        if (ctx->bkx[j] != KVR_BK_FX) {
          if (yb->hisrc < m) {
            // The row's own bound: its dual's sign is forced by this one.
            const double t = ctx->cc[i] + r;
            bool done = false;
            if (t >= 0 && prslv_haslower(ctx->bkc[i])) {
              yb->losrc = none;
              res = s.fixrow(true, &done);
            } else if (t <= 0 && prslv_hasupper(ctx->bkc[i])) {
              yb->hisrc = none;
              res = s.fixrow(false, &done);
            }
            if (res) return res;
            if (done && s.clear()) *changed = 1;
          } else if (r <= yb->hi) {
            const int32_t jp = yb->hisrc - m, kp = ctx->bkx[jp];
            if (work->varnz[jp] == 1 && kp != KVR_BK_FR) {
              sysenv_assert(sys, kSrc, __LINE__, kp == KVR_BK_LO || kp == KVR_BK_UP);
              res = s.fixvar(jp, kp == KVR_BK_LO, 12);
              if (res) return res;
              if (ctx->bkx[jp] == KVR_BK_FX && s.clear()) yb->hisrc = none;
            }
          }
          if (yb->hisrc == none || r < yb->hi - tol) {
            sysenv_assert(sys, kSrc, __LINE__, ctx->bkx[j] != KVR_BK_FX);
            recordhi(r);
          }
        }
      }
    }
  }
  // The row by the sign of its dual.
  if (!s.clear() || s.removed()) return res;
  bool done = false;
  const double cci = ctx->cc[i];
  if (ctx->bkc[i] != KVR_BK_FX && yb->losrc != i && yb->losrc != none &&
      (ctx->bkc[i] == KVR_BK_LO || ctx->bkc[i] == KVR_BK_RA) && yb->lo + cci >= -tol &&
      work->rowlinear[i]) {
    res = s.fixrow(true, &done);
    if (res) return res;
  }
  if (s.clear() && ctx->bkc[i] != KVR_BK_FX && yb->hisrc != i && yb->hisrc != none &&
      (ctx->bkc[i] == KVR_BK_UP || ctx->bkc[i] == KVR_BK_RA) && yb->hi + cci <= tol &&
      work->rowlinear[i])
    res = s.fixrow(false, &done);
  return res;
}

namespace {

// Equality row i with two live entries, one of them on a linear column
// singleton that is not free: the singleton goes, the row with it, and its
// bounds pass to the other column (unless that one must stay unbounded).
int32_t doubletonsingleton(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                           prslv_stats *stats, prslv_work *work, const spmat *acolt, int32_t i) {
  sysenv *sys = ctx->sys;
  const int64_t b = acolt->ptrb[i], e = acolt->ptre[i];
  int64_t pk = e, ph = e;
  for (int64_t p = b; p < e && pk == e; ++p) {
    const int32_t j = acolt->sub[p], kj = ctx->bkx[j];
    if (work->islinear[j] && work->varnz[j] == 1 && kj != KVR_BK_FR && kj != KVR_BK_FX) pk = p;
  }
  if (pk == e) return 0;
  for (int64_t p = b; p < e; ++p)
    if (p != pk && ctx->bkx[acolt->sub[p]] != KVR_BK_FX) ph = p;
  sysenv_assert(sys, kSrc, __LINE__, ph < e);
  // A zero entry leaves nothing to divide by.
  if (acolt->val[ph] == 0 || std::fabs(acolt->val[pk]) <= param->tolaij) return 0;
  const int32_t k = acolt->sub[pk], h = acolt->sub[ph];
  if (work->keepfree && work->keepfree[h]) {
    // Unless the bounds pin it at zero from above, which the cone's own
    // reductions then take apart.
    const int32_t none = ctx->numvar;
    const prlog_dbounds d = prlog_doubletonbounds(
        ctx->bkx[h], ctx->blx[h], ctx->bux[h], ctx->bkx[k], ctx->blx[k], ctx->bux[k],
        acolt->val[ph], acolt->val[pk], 0.5 * (ctx->blc[i] + ctx->buc[i]), h, k, none);
    if (d.upsrc == none || d.up > param->tolx * std::sqrt(param->tolx)) return 0;
  }
  const spmat *acol = ctx->acol;
  const int64_t cb = acol->ptrb[h];
  int32_t declined = 0;
  const int32_t r = prlog_doubletoneq(param, ctx, sol, stats, work, acolt->val[ph],
                                      acolt->val[pk], i, h, k,
                                      static_cast<int32_t>(acol->ptre[h] - cb), acol->sub + cb,
                                      acol->val + cb, &declined);
  if (r == 0 && stats->prosta == 0 && !declined && work->islinear[h] && work->varnz[h] == 1)
    prslv_queuevar(work->queue, h);
  return r;
}

}  // namespace

int32_t checkcon_colsingletons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                               prslv_stats *stats, prslv_work *work, const spmat *acolt,
                               int32_t i, stkbuf *stk) {
  sysenv *sys = ctx->sys;
  const Singletons s{param, ctx, sol, stats, work, i};
  const int32_t m = ctx->numcon, n = ctx->numvar, none = m + n;
  const spmat *acol = ctx->acol;
  double start = 0;
  prslv_begintimer(ctx, param, stats, PRSLV_SLOT_COLSINGLETONS, &start);
  const int64_t rb = acolt->ptrb[i];
  const int32_t rowlen = static_cast<int32_t>(acolt->ptre[i] - rb);
  const int32_t *rowcols = acolt->sub + rb;
  const double *rowvals = acolt->val + rb;
  // Every check below starts from a linear column singleton of the row;
  // most rows have none, and then there is nothing to do.
  int32_t first = 0;
  while (first < rowlen && !(work->varnz[rowcols[first]] == 1 && work->islinear[rowcols[first]]))
    ++first;
  if (first == rowlen) {
    prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_COLSINGLETONS, &start);
    return 0;
  }
  // The row's singletons and their coefficients (by column) share one block.
  const uint64_t nn = static_cast<uint64_t>(std::max(n, 1));
  const uint64_t listbytes = (sizeof(int32_t) * nn + 7) / 8 * 8;
  auto *block = static_cast<unsigned char *>(
      stkbuf_push(stk, kSrc, __LINE__, listbytes + sizeof(double) * nn, 8));
  auto *list = reinterpret_cast<int32_t *>(block);
  auto *coef = reinterpret_cast<double *>(block + listbytes);
  auto column = [&](int32_t j, int32_t *len, const int32_t **rows, const double **vals) {
    const int64_t b = acol->ptrb[j];
    *len = static_cast<int32_t>(acol->ptre[j] - b);
    *rows = acol->sub + b;
    *vals = acol->val + b;
  };
  const bool carried = param->updateprimal || param->updatedual;
  // The linear column singletons of the row; one whose cost matches the
  // row's acts as the row's slack and goes at once.
  int32_t count = 0, r = 0;
  bool anyfree = false;
  for (int32_t p = first; p < rowlen && r == 0 && s.clear() && !s.removed(); ++p) {
    const int32_t j = rowcols[p];
    if (work->varnz[j] != 1 || !work->islinear[j]) continue;
    // A singleton whose bounds the row implies is taken as free; the free
    // singletons' path below then settles the row. Not while a solution is
    // carried along, where bounds stay as the relaxation pass leaves them:
    // a kept status at a dropped bound would no longer fit.
    if (!carried && ctx->bkx[j] != KVR_BK_FR && work->rowlinear[i] &&
        std::fabs(rowvals[p]) > param->tolaij &&
        prlog_impliedfree(param, ctx, work->ncilax, work->nciuax, work->lax, work->uax,
                          rowvals[p], i, j)) {
      int32_t len, blocked = 0;
      const int32_t *rows;
      const double *vals;
      column(j, &len, &rows, &vals);
      r = prlog_relaxvarbounds(param, ctx, sol, stats, work, j, len, rows, vals, 1, 1, &blocked);
      if (r || !s.clear()) break;
    }
    // Not in a row with semidefinite terms: the slack's undo rebuilds the
    // row's activity from its linear entries.
    if (ctx->bkc[i] != KVR_BK_FX && work->rowlinear[i]) {
      int32_t ii;
      double ap = 0;
      prslv_getcolfirst(ctx, j, &ii, &ap);
      if (dupvar_sameratio(ctx, param, ctx->cc[i], -1.0, ctx->cx[j], ap)) {
        int32_t len;
        const int32_t *rows;
        const double *vals;
        column(j, &len, &rows, &vals);
        r = prlog_conslack(param, ctx, sol, stats, ap, work, i, j, rowlen, rowcols, rowvals, len,
                           rows, vals);
      }
      if (work->varnz[j] != 1) continue;
    }
    list[count++] = j;
    coef[j] = rowvals[p];
    anyfree = anyfree || ctx->bkx[j] == KVR_BK_FR;
  }
  bool freesingletons = r == 0 && s.clear() && (s.removed() || anyfree);
  if (r == 0 && s.clear() && !freesingletons) {
    // Several singletons: those of equal cost ratio act as one.
    if (count >= 2) {
      int32_t nfixed = 0;
      r = dupvar_rowsingletons(param, ctx, sol, stats, work, count, list, coef, &nfixed, stk);
      for (int32_t t = 0; t < count && nfixed > 0 && !freesingletons; ++t)
        freesingletons = ctx->bkx[list[t]] == KVR_BK_FR;
    }
    if (r == 0 && s.clear() && !freesingletons && count >= 1 && !s.removed()) {
      // Bounds on the row's dual, singleton by singleton.
      checkcon_ybounds yb = checkcon_rowybounds(ctx, i);
      for (int32_t t = 0; t < count && r == 0 && s.clear() && !s.removed(); ++t) {
        const int32_t j = list[t];
        if (ctx->bkx[j] == KVR_BK_FX || work->varnz[j] <= 0) continue;
        int32_t changed = 0;
        r = checkcon_dualsingleton(coef[j], param, ctx, sol, stats, work, &yb, &changed, i, j);
      }
      // Each remaining singleton against the final bounds.
      const double tol = param->tols;
      for (int32_t t = 0; t < count && r == 0 && s.clear() && !s.removed(); ++t) {
        const int32_t j = list[t], kj = ctx->bkx[j];
        if (kj == KVR_BK_FX) continue;
        const double a = coef[j], c = ctx->cx[j];
        int32_t at = -1;  // 1 fix at the lower bound, 0 at the upper, -1 not
        if (yb.losrc != none && yb.losrc != m + j) {
          const double d = c - yb.lo * a;
          if (a <= 0 && (kj == KVR_BK_LO || kj == KVR_BK_RA) && d >= -tol) at = 1;
          else if (a >= 0 && prslv_hasupper(kj) && d <= tol) at = 0;
        } else if (yb.hisrc != none && yb.hisrc != m + j) {
          const double d = c - yb.hi * a;
          if (a <= 0 && prslv_hasupper(kj) && d <= tol) at = 0;
          else if (a >= 0 && prslv_haslower(kj) && d >= -tol) at = 1;
        }
        if (at >= 0) r = s.fixvar(j, at == 1, 9);
      }
      // The row by the sign of its dual.
      const int32_t bk = ctx->bkc[i];
      bool done = false;
      if (r == 0 && s.clear() && !s.removed() && bk != KVR_BK_FX && work->rowlinear[i]) {
        if (yb.losrc != i && yb.losrc != none && (bk == KVR_BK_LO || bk == KVR_BK_RA) &&
            yb.lo + ctx->cc[i] >= -tol)
          r = s.fixrow(true, &done);
        else if (yb.hisrc != i && yb.hisrc != none && prslv_hasupper(bk) &&
                 yb.hi + ctx->cc[i] <= tol)
          r = s.fixrow(false, &done);
      }
    }
  }
  if (freesingletons) {
    // A free singleton: an inequality row is first fixed by the sign of the
    // dual the singleton implies; an equality row lets it be substituted out.
    for (int32_t t = 0; t < count && r == 0 && s.clear() && !s.removed(); ++t) {
      const int32_t j = list[t];
      if (ctx->bkx[j] != KVR_BK_FR || std::fabs(coef[j]) <= param->tolaij) continue;
      if (ctx->bkc[i] != KVR_BK_FX) {
        checkcon_ybounds yb = checkcon_rowybounds(ctx, i);
        int32_t changed = 0;
        r = checkcon_dualsingleton(coef[j], param, ctx, sol, stats, work, &yb, &changed, i, j);
        if (r || !s.clear() || ctx->bkc[i] != KVR_BK_FX) continue;
      }
      if (!work->rowlinear[i]) continue;
      int32_t len, refused = 0;
      const int32_t *rows;
      const double *vals;
      column(j, &len, &rows, &vals);
      r = prlog_elimvarbyrow(param, ctx, sol, stats, work, i, j, rowlen, rowcols, rowvals, len,
                             rows, vals, &refused);
      if (r || !s.clear() || refused) continue;
      sysenv_assert(sys, kSrc, __LINE__, s.removed() && ctx->bkx[j] == KVR_BK_FX);
      work->varnz[j] = 0;
      for (int32_t p = 0; p < rowlen; ++p) {
        const int32_t l = rowcols[p];
        if (l == j || ctx->bkx[l] == KVR_BK_FX) continue;
        if (--work->varnz[l] == 1 && work->islinear[l]) {
          int32_t rl;
          double al;
          prslv_getcolfirst(ctx, l, &rl, &al);
          prslv_queuecon(work->queue, rl);
          prslv_queuevar(work->queue, l);
        }
      }
    }
  }
  // A doubleton equation loses its column singleton.
  if (r == 0 && s.clear() && !s.removed() && work->rowlinear[i] &&
      ctx->bkc[i] == KVR_BK_FX && work->connz[i] == 2)
    r = doubletonsingleton(param, ctx, sol, stats, work, acolt, i);
  // A bounded singleton still in an equality row stands for the rest of the
  // row: the row takes the image of its bounds and becomes an inequality
  // whose other singletons the next check of the row sees. Only a cost-free
  // one, so that the row is left without a cost of its own: with costed rows
  // the eliminator's substitutions leave modszk1 a reduced problem on which
  // the conic interior point stalls and its relaxed test accepts a point
  // 1.3e-4 from the optimum (the LP interior point and the dual simplex
  // solve the same reduced problem right).
  if (r == 0 && s.clear() && !s.removed() && work->rowlinear[i] && ctx->bkc[i] == KVR_BK_FX) {
    for (int32_t p = 0; p < rowlen && r == 0 && s.clear(); ++p) {
      const int32_t j = rowcols[p], kj = ctx->bkx[j];
      if (work->varnz[j] != 1 || !work->islinear[j] || kj == KVR_BK_FX || kj == KVR_BK_FR ||
          ctx->cx[j] != 0 || !(std::fabs(rowvals[p]) > param->tolaij))
        continue;
      r = prlog_eqcolsingleton(kSrc, __LINE__, param, ctx, sol, stats, rowvals[p], work, i, j);
      if (ctx->bkx[j] == KVR_BK_FX) break;
    }
  }
  stkbuf_popt(stk, kSrc, __LINE__, &block);
  prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_COLSINGLETONS, &start);
  return r;
}

// ---------------------------------------------------------------- the constraint check loop

namespace {

// The checks of one popped row; 0 or a reduction's code.
int32_t checkrow(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
                 prslv_work *work, const spmat *acolt, int32_t i, stkbuf *stk) {
  int32_t r = checkcon_colsingletons(param, ctx, sol, stats, work, acolt, i, stk);
  auto gone = [&] { return stats->prosta != 0 || ctx->bkc[i] == KVR_BK_FR || !work->rowlinear[i]; };
  if (r || gone()) return r;
  const int64_t b = acolt->ptrb[i];
  const int32_t len = static_cast<int32_t>(acolt->ptre[i] - b);
  const spmat *acol = ctx->acol;
  const int32_t nz = work->connz[i];
  if (nz == 1) {
    int32_t j;
    double a;
    checkcon_findsingleton(ctx, acolt, i, &j, &a);
    if (std::fabs(a) <= param->tolaij) return 0;  // too small to divide by
    const int64_t cb = acol->ptrb[j];
    return prlog_singletonrow(param, ctx, sol, stats, work, i, j,
                              static_cast<int32_t>(acol->ptre[j] - cb), acol->sub + cb,
                              acol->val + cb);
  }
  if (nz == 0) return prlog_emptycon(param, ctx, sol, stats, work, work->lax, work->uax, i);
  r = checkpro_rowinfeas(param, ctx, sol, stats, work, acolt, i);
  if (r || gone()) return r;
  // Sides the activity bounds already meet.
  const int32_t bk = ctx->bkc[i];
  const double tolx = param->tolx;
  const bool lowred = (bk == KVR_BK_LO || bk == KVR_BK_RA) && work->ncilax[i] == 0 &&
                      ctx->blc[i] - tolx <= work->lax[i];
  const bool uprred = (bk == KVR_BK_UP || bk == KVR_BK_RA) && work->nciuax[i] == 0 &&
                      work->uax[i] <= ctx->buc[i] + tolx;
  if (lowred || uprred) {
    int32_t refused = 0;
    r = prlog_removecon(param, ctx, sol, stats, work, i, len, acolt->sub + b, acolt->val + b,
                        lowred, uprred, &refused);
    if (r || stats->prosta) return r;
  }
  if (ctx->bkc[i] != KVR_BK_FR) {
    int32_t onlow = 0, onupr = 0;
    checkcon_isforcing(kSrc, __LINE__, param, ctx, work, acolt, i, &onlow, &onupr);
    if (onlow || onupr) {
      r = prlog_forcingcon(param, ctx, sol, stats, work, acolt, i, onlow, nullptr);
      if (r || stats->prosta) return r;
    }
  }
  if (ctx->bkc[i] == KVR_BK_FX && work->connz[i] == 2 && work->rowlinear[i])
    r = doubletonsingleton(param, ctx, sol, stats, work, acolt, i);
  return r;
}

}  // namespace

int32_t checkcon_checkcons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                           prslv_stats *stats, prslv_work *work, const spmat *acolt,
                           stkbuf *stk) {
  sysenv *sys = ctx->sys;
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, "Constraints", &phase);
  prslv_begintimer(ctx, param, stats, PRSLV_SLOT_CONLIST, &start);
  prslv_queue *queue = work->queue;
  const int32_t m = ctx->numcon, n = ctx->numvar;
  int32_t r = 0;
  while (r == 0 && stats->prosta == 0 && !prslv_queueempty(queue)) {
    // Column singletons send their rows to be checked.
    int32_t j, pops = 0;
    while (prslv_popvar(queue, &j)) {
      sysenv_assert(sys, kSrc, __LINE__, ++pops <= n && j >= 0 && j < n);
      if (work->varnz[j] != 1 || !work->islinear[j]) continue;
      int32_t i;
      double a;
      prslv_getcolfirst(ctx, j, &i, &a);
      sysenv_assert(sys, kSrc, __LINE__, i >= 0 && i < m);
      prslv_queuecon(queue, i);
    }
    int32_t i;
    while (r == 0 && stats->prosta == 0 && prslv_popcon(queue, &i)) {
      if (ctx->bkc[i] == KVR_BK_FR || !work->rowlinear[i]) continue;
      r = checkrow(param, ctx, sol, stats, work, acolt, i, stk);
    }
  }
  prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_CONLIST, &start);
  prlog_endphase(param, ctx, stats, "Constraints", r, &phase);
  return r;
}

// ---------------------------------------------------------------- relaxation of implied bounds

namespace {

// Of two redundant bounds only one goes: the upper one when it is the
// larger in magnitude, else the lower one.
void magnitude(const prslv_ctx *ctx, int32_t j, bool *lower, bool *upper) {
  if (!*lower || !*upper) return;
  if (std::fabs(ctx->blx[j]) < std::fabs(ctx->bux[j])) *lower = false;
  else *upper = false;
}

}  // namespace

int32_t checkcon_simplerelax(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, const spmat *) {
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, "Simple relax", &phase);
  prslv_begintimer(ctx, param, stats, PRSLV_SLOT_SIMPLERELAX, &start);
  const spmat *acol = ctx->acol;
  const double tol = param->tolx;
  const int64_t before = ctx->stknum;
  int32_t r = 0;
  // Only a relaxation can stop the sweep, so the test follows each column
  // that is looked at.
  const int32_t n = work->relaxidle == before || stats->prosta != 0 ? 0 : ctx->numvar;
  for (int32_t j = 0; j < n; ++j) {
    // Only ranged variables are looked at (the loop below asks for RA).
    if (ctx->bkx[j] != KVR_BK_RA) continue;
    const int64_t b = acol->ptrb[j], e = acol->ptre[j];
    if (b == e) continue;
    // A variable that has lost a bound is not looked at again.
    for (int64_t p = b; p < e && r == 0 && stats->prosta == 0 && ctx->bkx[j] == KVR_BK_RA; ++p) {
      const int32_t i = acol->sub[p];
      if (!work->rowlinear[i] || ctx->bkc[i] == KVR_BK_FR) continue;
      // A row with an unbounded contribution on each side implies no bound
      // on a ranged variable: the call would return the infinite ones.
      int32_t ik = KVR_BK_FR;
      double il = -PRSLV_INF, iu = PRSLV_INF;
      if (work->ncilax[i] == 0 || work->nciuax[i] == 0)
        prlog_impliedbounds(param, ctx, work, i, j, acol->val[p], &ik, &il, &iu);
      const double l = ctx->blx[j], u = ctx->bux[j];
      bool lower = l - tol <= il, upper = iu <= u + tol;
      magnitude(ctx, j, &lower, &upper);
      // Leaving one small and one huge bound helps nobody.
      lower = lower && std::fabs(u) <= std::max(10 * std::fabs(l), 100.0);
      upper = upper && std::fabs(l) <= std::max(10 * std::fabs(u), 100.0);
      if (!lower && !upper) continue;
      r = prlog_relaxvarbounds(param, ctx, sol, stats, work, j, static_cast<int32_t>(e - b),
                               acol->sub + b, acol->val + b, lower, upper, nullptr);
    }
    if (r || stats->prosta != 0) break;
  }
  work->relaxidle = r == 0 && stats->prosta == 0 && ctx->stknum == before ? before : -1;
  prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_SIMPLERELAX, &start);
  prlog_endphase(param, ctx, stats, "Simple relax", r, &phase);
  return r;
}

int32_t checkcon_relaxbounds(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, const spmat *acolt,
                             int32_t second, int32_t *count, stkbuf *stk) {
  sysenv *sys = ctx->sys;
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, "Relaxing", &phase);
  prslv_begintimer(ctx, param, stats, PRSLV_SLOT_RELAXING, &start);
  *count = 0;
  const int32_t m = ctx->numcon, n = ctx->numvar;
  const int32_t none = 2 * (m + n);
  const double tol = param->tolx, tol2 = param->tols;
  const spmat *acol = ctx->acol;
  auto i32 = [&](int32_t k) {
    return static_cast<int32_t *>(
        stkbuf_push(stk, kSrc, __LINE__, sizeof(int32_t) * std::max(k, 1), 8));
  };
  auto dbl = [&](int32_t k) {
    return static_cast<double *>(stkbuf_push(stk, kSrc, __LINE__, sizeof(double) * std::max(k, 1), 8));
  };
  int32_t *lowsrc = i32(n), *uprsrc = i32(n);
  double *lowbnd = dbl(n), *uprbnd = dbl(n);
  int32_t *nl = i32(m), *nu = i32(m);
  double *lx = dbl(m), *ux = dbl(m);
  int32_t *stack = i32(n);
  auto column = [&](int32_t j, int32_t *len, const int32_t **rows, const double **vals) {
    const int64_t b = acol->ptrb[j];
    *len = static_cast<int32_t>(acol->ptre[j] - b);
    *rows = acol->sub + b;
    *vals = acol->val + b;
  };
  auto relax = [&](int32_t j, bool lower, bool upper) {
    int32_t len;
    const int32_t *rows;
    const double *vals;
    column(j, &len, &rows, &vals);
    return prlog_relaxvarbounds(param, ctx, sol, stats, work, j, len, rows, vals, lower, upper,
                                nullptr);
  };
  int32_t r = 0;
  checkcon_bestimpliedbounds(ctx, acolt, work->rowlinear, work->ncilax, work->nciuax, work->lax,
                             work->uax, lowsrc, uprsrc, lowbnd, uprbnd);
  const int32_t *bkx = ctx->bkx;
  const double *blx = ctx->blx, *bux = ctx->bux;
  auto lowcand = [&](int32_t j) {
    return lowsrc[j] != none && (!prslv_haslower(bkx[j]) || blx[j] + tol <= lowbnd[j]);
  };
  auto uprcand = [&](int32_t j) {
    return uprsrc[j] != none && (!prslv_hasupper(bkx[j]) || uprbnd[j] <= bux[j] - tol);
  };
  bool any = false;
  for (int32_t j = 0; j < n && !any; ++j)
    any = bkx[j] != KVR_BK_FX && (lowcand(j) || uprcand(j));
  if (any) {
    // Activity bounds as if every variable had the tightest bounds one row
    // implies on it.
    std::copy_n(work->ncilax, m, nl);
    std::copy_n(work->nciuax, m, nu);
    std::copy_n(work->lax, m, lx);
    std::copy_n(work->uax, m, ux);
    // A row side that implied a bound must not be found redundant with the
    // help of that bound: its count holds the marker, which is never 0.
    auto mark = [&](int32_t s) {
      if (s < m) nl[s] = none;
      else if (s < 2 * m) nu[s - m] = none;
    };
    for (int32_t j = 0; j < n; ++j) {
      if (bkx[j] == KVR_BK_FX) continue;
      const bool lc = lowcand(j), uc = uprcand(j);
      const bool hl = prslv_haslower(bkx[j]), hu = prslv_hasupper(bkx[j]);
      if (lowsrc[j] != none) mark(lowsrc[j]);
      for (int64_t p = acol->ptrb[j]; lc && p < acol->ptre[j]; ++p) {
        const int32_t k = acol->sub[p];
        const double a = acol->val[p];
        if (ctx->bkc[k] == KVR_BK_FR) continue;
        if (hl) {
          (a > 0 ? lx : ux)[k] += a * (lowbnd[j] - blx[j]);
        } else if (a <= 0) {
          if (nu[k] != none) nu[k] -= 1, ux[k] += a * lowbnd[j];
        } else if (nl[k] != none) {
          nl[k] -= 1, lx[k] += a * lowbnd[j];
        }
      }
      if (uprsrc[j] != none) mark(uprsrc[j]);
      for (int64_t p = acol->ptrb[j]; uc && p < acol->ptre[j]; ++p) {
        const int32_t k = acol->sub[p];
        const double a = acol->val[p];
        if (ctx->bkc[k] == KVR_BK_FR) continue;
        if (hu) {
          (a > 0 ? ux : lx)[k] += a * (uprbnd[j] - bux[j]);
        } else if (a <= 0) {
          if (nl[k] != none) nl[k] -= 1, lx[k] += a * uprbnd[j];
        } else if (nu[k] != none) {
          nu[k] -= 1, ux[k] += a * uprbnd[j];
        }
      }
    }
    // Whether a reduction was tried below: until then the implied bounds
    // stand as computed.
    bool touched = false;
    // Row sides the tightened activity meets.
    for (int32_t i = 0; i < m && stats->prosta == 0; ++i) {
      const int32_t bk = ctx->bkc[i];
      if (bk == KVR_BK_FX || bk == KVR_BK_FR || !work->rowlinear[i]) continue;
      const bool lower = (bk == KVR_BK_LO || bk == KVR_BK_RA) && nl[i] == 0 &&
                         ctx->blc[i] - tol <= lx[i];
      const bool upper = (bk == KVR_BK_UP || bk == KVR_BK_RA) && nu[i] == 0 &&
                         ux[i] <= ctx->buc[i] + tol;
      if (!lower && !upper) continue;
      const int64_t b = acolt->ptrb[i];
      int32_t refused = 0;
      touched = true;
      r = prlog_removecon(param, ctx, sol, stats, work, i, static_cast<int32_t>(acolt->ptre[i] - b),
                          acolt->sub + b, acolt->val + b, lower, upper, &refused);
      if (r) break;
      if (stats->prosta == 0) *count += 1;
    }
    // Implied free column singletons.
    int32_t top = 0;
    for (int32_t j = 0; j < n; ++j) {
      if (work->varnz[j] != 1 || !work->islinear[j]) continue;
      sysenv_assert(sys, kSrc, __LINE__, bkx[j] != KVR_BK_FX);
      stack[top++] = j;
    }
    const bool ok = r == 0;
    while (ok && r == 0 && top > 0 && stats->prosta == 0) {
      const int32_t j = stack[--top];
      if (work->varnz[j] != 1) continue;
      int32_t i;
      double a;
      prslv_getcolfirst(ctx, j, &i, &a);
      sysenv_assert(sys, kSrc, __LINE__, ctx->bkc[i] != KVR_BK_FR);
      if (!work->rowlinear[i] || (nl[i] >= 2 && nu[i] >= 2)) continue;
      if (!prlog_impliedfree(param, ctx, nl, nu, lx, ux, a, i, j)) continue;
      if (ctx->bkc[i] != KVR_BK_FX) {
        // The singleton fixes the row's dual; the row sits at the side it
        // points to.
        const double d = ctx->cx[j] / a + ctx->cc[i];
        const int32_t bk = ctx->bkc[i];
        if (d >= -tol2 && (bk == KVR_BK_LO || bk == KVR_BK_RA)) {
          if (!prlog_fixconallowed(param, ctx, sol, work, i, 1)) continue;
          touched = true;
          r = prlog_fixconatbound(kSrc, __LINE__, param, ctx, sol, stats, work, i, 1);
        } else if (d <= tol2 && (bk == KVR_BK_UP || bk == KVR_BK_RA)) {
          if (!prlog_fixconallowed(param, ctx, sol, work, i, 0)) continue;
          touched = true;
          r = prlog_fixconatbound(kSrc, __LINE__, param, ctx, sol, stats, work, i, 0);
        }
        if (r) break;
      }
      if (stats->prosta != 0 || ctx->bkc[i] != KVR_BK_FX) continue;
      const int64_t rb = acolt->ptrb[i];
      const int32_t rowlen = static_cast<int32_t>(acolt->ptre[i] - rb);
      const int32_t *rowcols = acolt->sub + rb;
      int32_t len, refused = 0;
      const int32_t *rows;
      const double *vals;
      column(j, &len, &rows, &vals);
      touched = true;
      r = prlog_elimvarbyrow(param, ctx, sol, stats, work, i, j, rowlen, rowcols,
                             acolt->val + rb, len, rows, vals, &refused);
      if (r || stats->prosta != 0 || refused) continue;
      sysenv_assert(sys, kSrc, __LINE__, ctx->bkc[i] == KVR_BK_FR && bkx[j] == KVR_BK_FX);
      *count += 1;
      work->varnz[j] = 0;
      for (int32_t p = 0; p < rowlen; ++p) {
        const int32_t k = rowcols[p];
        if (k == j || bkx[k] == KVR_BK_FX) continue;
        if (--work->varnz[k] == 1 && work->islinear[k]) {
          stack[top++] = k;
          prslv_queuevar(work->queue, k);
        }
      }
    }
    // Variable bounds that one row implies.
    if (second && r == 0 && stats->prosta == 0) {
      if (touched)
        checkcon_bestimpliedbounds(ctx, acolt, work->rowlinear, work->ncilax, work->nciuax,
                                   work->lax, work->uax, lowsrc, uprsrc, lowbnd, uprbnd);
      for (int32_t j = 0; j < n; ++j) {
        const int32_t bk = bkx[j];
        if (bk == KVR_BK_FX || !work->islinear[j] || work->varnz[j] <= 1) continue;
        const bool cl = (bk == KVR_BK_LO || bk == KVR_BK_RA) && lowsrc[j] != none &&
                        blx[j] - tol <= lowbnd[j];
        const bool cu = prslv_hasupper(bk) && uprsrc[j] != none && uprbnd[j] <= bux[j] + tol;
        if (!cl && !cu) continue;
        const bool hl = prslv_haslower(bk), hu = prslv_hasupper(bk);
        bool lower = false, upper = false;
        for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p) {
          if ((lower || !hl) && (upper || !hu)) break;
          const int32_t k = acol->sub[p];
          if (ctx->bkc[k] == KVR_BK_FR || !work->rowlinear[k]) continue;
          int32_t ik;
          double il, iu;
          prlog_impliedbounds(param, ctx, work, k, j, acol->val[p], &ik, &il, &iu);
          lower = lower || (prslv_haslower(ik) && hl && blx[j] - tol <= il);
          upper = upper || (prslv_hasupper(ik) && hu && iu <= bux[j] + tol);
        }
        // No variable is left with one small and one huge bound; a lower
        // (upper) bound alone goes only when it is huge.
        if (bk == KVR_BK_RA) {
          lower = lower && std::fabs(bux[j]) <= std::max(5 * std::fabs(blx[j]), 1.0);
          upper = upper && std::fabs(blx[j]) <= std::max(5 * std::fabs(bux[j]), 1.0);
        } else {
          lower = lower && bk == KVR_BK_LO && std::fabs(blx[j]) >= 1e6;
          upper = upper && bk == KVR_BK_UP && std::fabs(bux[j]) >= 1e6;
        }
        if (lower && upper) {
          sysenv_assert(sys, kSrc, __LINE__, bk == KVR_BK_RA);
          magnitude(ctx, j, &lower, &upper);
        }
        if (!lower && !upper) continue;
        r = relax(j, lower, upper);
        if (r || stats->prosta != 0) break;
        *count += 1;
      }
    }
  }
  stkbuf_popt(stk, kSrc, __LINE__, &stack);
  stkbuf_popt(stk, kSrc, __LINE__, &ux);
  stkbuf_popt(stk, kSrc, __LINE__, &lx);
  stkbuf_popt(stk, kSrc, __LINE__, &nu);
  stkbuf_popt(stk, kSrc, __LINE__, &nl);
  stkbuf_popt(stk, kSrc, __LINE__, &uprbnd);
  stkbuf_popt(stk, kSrc, __LINE__, &lowbnd);
  stkbuf_popt(stk, kSrc, __LINE__, &uprsrc);
  stkbuf_popt(stk, kSrc, __LINE__, &lowsrc);
  prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_RELAXING, &start);
  prlog_endphase(param, ctx, stats, "Relaxing", r, &phase);
  return r;
}
