#include "prslv/checkdbl.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/stkbuf.h"
#include "cpub/sysenv.h"
#include "prslv/checkcon.h"
#include "prslv/checkpro.h"
#include "prslv/dupvar.h"
#include "prslv/linblk.h"
#include "prslv/prlog.h"
#include "prslv/prlogdbl.h"

static const char *const kSrc = "src/prslv/checkdbl";

namespace {

constexpr int32_t kSlotDoubletonVars = 21;

template <typename T>
T *pusht(stkbuf *stk, int32_t line, int64_t count) {
  return static_cast<T *>(
      stkbuf_push(stk, kSrc, line, sizeof(T) * static_cast<uint64_t>(std::max<int64_t>(count, 1)), 8));
}

// The eliminator of implied free variables, where the initial check hands
// over to it: nothing is done yet.
int32_t eliminate(const prslv_param *, prslv_ctx *, prslv_sol *, prslv_stats *, prslv_work *,
                  spmat *, stkbuf *, void *, prslv_progressfn) {
  return 0;
}

// Row i whose live variables are bounded, linear and in row i only: those
// variables with their coefficients, for the one-row subproblem.
int32_t rowofsingletons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                        prslv_stats *stats, prslv_work *work, const spmat *acolt, int32_t i) {
  const int64_t b = acolt->ptrb[i], e = acolt->ptre[i];
  for (int64_t p = b; p < e; ++p) {
    const int32_t j = acolt->sub[p];
    if (ctx->bkx[j] == KVR_BK_FX) continue;
    if (ctx->bkx[j] == KVR_BK_FR || work->varnz[j] > 1 || !work->islinear[j]) return 0;
  }
  const size_t len = static_cast<size_t>(std::max<int64_t>(e - b, 1));
  auto *vars = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, 4 * len));
  auto *vals = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, 8 * len));
  int32_t r = PRSLV_RES_NOSPACE;
  if (vars && vals) {
    int32_t q = 0;
    for (int64_t p = b; p < e; ++p) {
      const int32_t j = acolt->sub[p];
      if (ctx->bkx[j] == KVR_BK_FX || work->varnz[j] != 1 || acolt->val[p] == 0) continue;
      vars[q] = j, vals[q] = acolt->val[p], ++q;
    }
    r = q > 0 ? prlog_rowsubproblem(param, ctx, sol, stats, work, i, q, vars, vals) : 0;
  }
  if (vals) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&vals));
  if (vars) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&vars));
  return r;
}

// The sweep over the rows.
int32_t sweep(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
              prslv_work *work, const spmat *acolt) {
  const int32_t m = ctx->numcon;
  const double tolx = param->tolx;
  int32_t r = 0;
  for (int32_t i = 0; i < m && r == 0 && stats->prosta == 0; ++i) {
    if (ctx->bkc[i] == KVR_BK_FR) continue;
    if (ctx->bkc[i] == KVR_BK_RA && prslv_isnear(ctx, param, ctx->blc[i], ctx->buc[i])) {
      r = prlog_fixconatvalue(param, ctx, sol, stats, work, i, ctx->blc[i]);
      if (r) break;
    }
    if (!work->rowlinear[i]) continue;
    if (work->connz[i] > 0) {
      r = rowofsingletons(param, ctx, sol, stats, work, acolt, i);
      if (r || stats->prosta) break;
    }
    if (ctx->bkc[i] == KVR_BK_FR) continue;
    r = checkpro_rowinfeas(param, ctx, sol, stats, work, acolt, i);
    if (r || stats->prosta) break;
    if (ctx->bkc[i] == KVR_BK_FR) continue;
    const int32_t bk = ctx->bkc[i];
    const bool lowred = !prslv_haslower(bk) ||
                        (work->ncilax[i] == 0 && work->lax[i] >= ctx->blc[i] - tolx);
    const bool uprred = !prslv_hasupper(bk) ||
                        (work->nciuax[i] == 0 && work->uax[i] <= ctx->buc[i] + tolx);
    if (lowred && uprred) {
      const int64_t b = acolt->ptrb[i];
      int32_t refused = 0;
      r = prlog_removecon(param, ctx, sol, stats, work, i, static_cast<int32_t>(acolt->ptre[i] - b),
                          acolt->sub + b, acolt->val + b, 1, 1, &refused);
      if (r) break;
    }
    if (ctx->bkc[i] == KVR_BK_FR) continue;
    int32_t onlow = 0, onupr = 0;
    checkcon_isforcing(kSrc, __LINE__, param, ctx, work, acolt, i, &onlow, &onupr);
    if (onlow || onupr) r = prlog_forcingcon(param, ctx, sol, stats, work, acolt, i, onlow, nullptr);
  }
  return r;
}

// The doubleton equalities of column singletons: x_J leaves through its
// row, x_K takes over its column.
int32_t doubletons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
                   prslv_work *work, spmat **acolt, stkbuf *stk) {
  sysenv *sys = ctx->sys;
  spmat *acol = ctx->acol;
  const int32_t m = ctx->numcon, n = ctx->numvar;
  int32_t *rowlist = pusht<int32_t>(stk, __LINE__, m);
  int32_t *ti = pusht<int32_t>(stk, __LINE__, m), *tk = pusht<int32_t>(stk, __LINE__, m),
          *tj = pusht<int32_t>(stk, __LINE__, m);
  double *dense = pusht<double>(stk, __LINE__, m);
  uint32_t *mask = pusht<uint32_t>(stk, __LINE__, bitvec_words(m));
  uint32_t *inlist = pusht<uint32_t>(stk, __LINE__, bitvec_words(m));
  // The entry of row i (two live entries) other than x_J: K, or n.
  auto partner = [&](int32_t i, int32_t J, double *aK) {
    const spmat *rows = *acolt;
    for (int64_t p = rows->ptrb[i]; p < rows->ptre[i]; ++p) {
      const int32_t k = rows->sub[p];
      if (k == J || ctx->bkx[k] == KVR_BK_FX) continue;
      *aK = rows->val[p];
      return k;
    }
    return n;
  };
  int32_t count = 0;
  for (int32_t J = 0; J < n && count < m; ++J) {
    if (work->varnz[J] < 2 || !work->islinear[J] || ctx->bkx[J] == KVR_BK_FX) continue;
    for (int64_t p = acol->ptrb[J]; p < acol->ptre[J]; ++p) {
      const int32_t i = acol->sub[p];
      if (ctx->bkc[i] != KVR_BK_FX || work->connz[i] != 2 || !work->rowlinear[i]) continue;
      double aK = 0;
      const int32_t K = partner(i, J, &aK);
      if (K == n || work->varnz[K] != 1 || !work->islinear[K]) continue;
      if (!(std::fabs(acol->val[p]) >= 1e-4 * std::fabs(aK))) continue;
      ti[count] = i, tk[count] = K, tj[count] = J, ++count;
      break;
    }
  }
  int32_t r = 0, done = 0;
  if (count > 0) {
    bitvec_clearall(m, mask);
    bitvec_clearall(m, inlist);
    std::fill_n(dense, m, 0.0);
    prslv_access acc{sys, work->connz, work->varnz, ctx->bkc, ctx->bkx, acol, *acolt};
    for (int32_t t = count - 1; t >= 0 && r == 0 && stats->prosta == 0; --t) {
      const int32_t i = ti[t], K = tk[t], J = tj[t];
      // An earlier elimination may have changed the row or the pair.
      if (ctx->bkc[i] != KVR_BK_FX || work->connz[i] != 2 || work->varnz[K] != 1 ||
          ctx->bkx[K] == KVR_BK_FX || ctx->bkx[J] == KVR_BK_FX || work->varnz[J] < 2)
        continue;
      prslv_dblock blk{};
      blk.n = 1;
      blk.rows = &i;
      blk.vars = &J;
      blk.linear = work->islinear[K];
      blk.acc = &acc;
      blk.colfn = checkpro_getrowcol;
      blk.rootrows = rowlist;
      blk.rootvals = dense;
      blk.rootmask = mask;
      blk.inlist = inlist;
      r = prlog_elimdoubletonblock(param, ctx, sol, stats, work, K, &blk);
      if (r) break;
      ++done;
      sysenv_assert(sys, kSrc, __LINE__,
                    ctx->bkx[J] == KVR_BK_FX && ctx->bkx[K] != KVR_BK_FX && ctx->bkc[i] == KVR_BK_FR);
      // Column K takes J's storage, which is long enough for the new column.
      spmat_swapvecs(acol, K, J);
      if (acol->ptre[K] - acol->ptrb[K] < blk.rootlen)
        sysenv_assert(sys, kSrc, __LINE__, spmat_resizevec(acol, K, blk.rootlen) != 0);
      const int64_t b = acol->ptrb[K];
      for (int32_t q = 0; q < blk.rootlen; ++q) {
        const int32_t s = rowlist[q];
        acol->sub[b + q] = s;
        acol->val[b + q] = dense[s];
        dense[s] = 0;
      }
      spmat_shrinkvec(acol, K, blk.rootlen);
      spmat_shrinkvec(acol, J, 0);
      if (ctx->bkx[K] == KVR_BK_RA || ctx->bkx[K] == KVR_BK_FX) {
        const double gap = ctx->bux[K] - ctx->blx[K];
        if (gap < -param->tolx) {
          r = prlog_rangedvarinfeas(param, ctx, sol, stats, K);
        } else if (gap <= param->tolx && ctx->bkx[K] != KVR_BK_FX) {
          r = prlog_fixvaratvalue(param, ctx, sol, stats, work, K,
                                  (ctx->blx[K] + ctx->bux[K]) * 0.5, blk.rootlen,
                                  acol->sub + b, acol->val + b, 0);
        }
      }
    }
  }
  stkbuf_popt(stk, kSrc, __LINE__, &inlist);
  stkbuf_popt(stk, kSrc, __LINE__, &mask);
  stkbuf_popt(stk, kSrc, __LINE__, &dense);
  stkbuf_popt(stk, kSrc, __LINE__, &tj);
  stkbuf_popt(stk, kSrc, __LINE__, &tk);
  stkbuf_popt(stk, kSrc, __LINE__, &ti);
  stkbuf_popt(stk, kSrc, __LINE__, &rowlist);
  if (done > 0) {
    spmat *fresh = nullptr;
    if (!spmat_transpose(acol, nullptr, 0, 0, &fresh) || !fresh) return r ? r : PRSLV_RES_NOSPACE;
    spmat_free(acolt);
    *acolt = fresh;
  }
  return r;
}

}  // namespace

int64_t checkdbl_worksize(const prslv_ctx *ctx) {
  const int64_t m = std::max(ctx->numcon, 1), n = std::max(ctx->numvar, 1);
  const int64_t wm = bitvec_words(m) + 1, wn = bitvec_words(n) + 1;
  // Each push is rounded up to 8 bytes and carries a header.
  const int64_t initial = 16 * m + 8 * m + 8 * wm + 7 * 64;
  const int64_t chains = 4 * (2 * m + 5 * n + 2 * m) + 8 * (2 * n) + 4 * (wm + wn) + 8 * n +
                         4 * wn + 16 * 64;
  return std::max(initial, chains);
}

int32_t checkpro_checkinitial(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                              prslv_stats *stats, prslv_work *work, spmat **acolt, stkbuf *stk,
                              void *cbhandle, prslv_progressfn cbfunc) {
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, "Check initial", &phase);
  prslv_begintimer(ctx, param, stats, PRSLV_SLOT_CHECKINITIAL, &start);
  const int32_t m = ctx->numcon, n = ctx->numvar;
  int32_t r = sweep(param, ctx, sol, stats, work, *acolt);
  if (r == 0 && stats->prosta == 0) r = doubletons(param, ctx, sol, stats, work, acolt, stk);
  prlog_printf(param, ctx, 2, "%-40s: %-8d\n", "Number of cons. rem. by dou.", stats->numdoubcon);
  if (r == 0 && stats->prosta == 0)
    r = checkpro_singletonvars(param, ctx, sol, stats, work, *acolt, stk);
  if (r == 0 && stats->prosta == 0 &&
      (param->elimmaxnumtries < 0 || stats->elimnumruns < param->elimmaxnumtries)) {
    // Many doubleton equalities or free variables make the dependent-row
    // check and the eliminator worth running now.
    int32_t d2 = 0, d4 = 0, f = 0;
    auto recount = [&] {
      d2 = d4 = f = 0;
      for (int32_t i = 0; i < m; ++i) {
        if (ctx->bkc[i] != KVR_BK_FX || !work->rowlinear[i]) continue;
        d2 += work->connz[i] == 2;
        d4 += work->connz[i] == 4;
      }
      for (int32_t j = 0; j < n; ++j) f += ctx->bkx[j] == KVR_BK_FR && work->islinear[j];
    };
    recount();
    if (d2 + f < m / 5) {
      if (d4 >= m / 10) r = eliminate(param, ctx, sol, stats, work, *acolt, stk, cbhandle, cbfunc);
    } else {
      if (d4 <= m / 10 && param->lindepuse && stats->numfreecon < m) {
        if (cbfunc) r = cbfunc(cbhandle, PRSLV_EVENT_PROGRESS, stats);
        if (r == 0 && stats->prosta == 0)
          r = linblk_check(param, ctx, sol, stats, work, *acolt, stk, cbhandle, cbfunc);
      }
      recount();
      if (!(d2 + f < m / 5 && d4 < m / 10) && r == 0 && stats->prosta == 0)
        r = eliminate(param, ctx, sol, stats, work, *acolt, stk, cbhandle, cbfunc);
    }
  }
  prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_CHECKINITIAL, &start);
  prlog_endphase(param, ctx, stats, "Check initial", r, &phase);
  return r;
}
