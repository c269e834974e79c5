#include "prslv/linblk.h"

#include <kovra.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cpub/spmat.h"
#include "cpub/stkbuf.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "cpub/workcount.h"
#include "lu/lubslv.h"
#include "lu/ludat.h"
#include "lu/lufslv.h"
#include "math/lindep.h"
#include "prslv/prlog.h"

static const char *const kSrc = "src/prslv/linblk";

namespace {

constexpr int32_t kSlot = 4;  // timing slot "Lin. dep."

struct Hook {
  void *handle;
  prslv_progressfn fn;
  prslv_stats *stats;
};

int32_t progress(void *data, int32_t) {
  auto *h = static_cast<Hook *>(data);
  return h && h->fn ? h->fn(h->handle, PRSLV_EVENT_LINDEP, h->stats) : 0;
}

double rownorm(const spmat *rows, int32_t i) {
  double v = 0;
  for (int64_t p = rows->ptrb[i]; p < rows->ptre[i]; ++p) v = std::max(v, std::fabs(rows->val[p]));
  return v;
}

struct Pass {
  const prslv_param *param;
  prslv_ctx *ctx;
  prslv_sol *sol;
  prslv_stats *stats;
  prslv_work *work;
  spmat *acolt;
  stkbuf *stk;
  int32_t m, n;
  int32_t *excl = nullptr, *basis = nullptr, *deps = nullptr, *passed = nullptr;
  double *rhs = nullptr, *ref = nullptr, *w = nullptr, *c = nullptr;
  lu *o = nullptr;
  bool factored = false;

  double tol(int32_t r) const {
    return std::max(param->tolabslindep,
                    param->tolrellindep * std::max(std::fabs(rhs[r]), rownorm(acolt, r)));
  }
  double mid(int32_t i) const {
    // Free rows have infinite bounds; they are excluded and get w_i = 0.
    return excl[i] ? 0.0 : 0.5 * (ctx->blc[i] + ctx->buc[i]);
  }
  // Creates and factors the checker's basis once: 0, or a result code.
  int32_t factor(int32_t *flag) {
    *flag = 0;
    if (factored) return 0;
    if (!o) {
      const int32_t rc = ludat_create(ctx->sys, m, m, &o);
      if (rc) {
        o = nullptr;
        return rc == 9 ? PRSLV_RES_NOSPACE : 12;
      }
    }
    const int32_t rc = lindep_refactor(ctx->sys, ctx->bufenv, param->loglevel, 1, 0, m, n,
                                       ctx->acol, excl, basis, o, nullptr, flag);
    factored = rc == 0;
    return rc;
  }
  // w = B^-T (sign e_r); c is consumed.
  void solve(int32_t r, double sign) {
    std::fill(c, c + m, 0.0);
    std::fill(w, w + m, 0.0);
    c[r] = sign;
    sysenv_assert(ctx->sys, kSrc, __LINE__, lubslv_btrandense(o, c, w) == 0);
  }
  void certificate();
  void movedual(int32_t ndep);
  void handoverbasis(int32_t ndep);
};

// The certificate is w itself: y'A = 0 on every live column, y'b > 0.
void Pass::certificate() {
  const double *y = w;
  if (sol->hassol && sol->prosta == 0) {
    sol->prosta = KVR_PRO_STA_PRIM_INFEAS;
    sol->solsta = KVR_SOL_STA_PRIM_INFEAS_CER;
    for (int32_t i = 0; i < m; ++i) {
      sol->y[i] = y[i];
      const int32_t bk = ctx->bkc[i];
      sol->skc[i] = bk == KVR_BK_LO || bk == KVR_BK_RA ? KVR_SK_LOW
                    : bk == KVR_BK_UP                 ? KVR_SK_UPR
                    : bk == KVR_BK_FX                 ? KVR_SK_FIX
                                                      : KVR_SK_SUPBAS;
      sol->xc[i] = sol->slc[i] = sol->suc[i] = 0;
      if (bk == KVR_BK_FX) (y[i] >= 0 ? sol->slc : sol->suc)[i] = std::fabs(y[i]);
    }
    for (int32_t j = 0; j < n; ++j) {
      const double s = spmat_dotvec(ctx->acol, j, y);
      sol->xx[j] = sol->slx[j] = sol->sux[j] = 0;
      switch (ctx->bkx[j]) {
        case KVR_BK_LO: sol->skx[j] = KVR_SK_LOW, sol->slx[j] = -s; break;
        case KVR_BK_UP: sol->skx[j] = KVR_SK_UPR, sol->sux[j] = s; break;
        case KVR_BK_FX: sol->skx[j] = KVR_SK_FIX; break;
        case KVR_BK_RA:
          if (s > 0) sol->skx[j] = KVR_SK_UPR, sol->sux[j] = s;
          else sol->skx[j] = KVR_SK_LOW, sol->slx[j] = -s;
          break;
        default: sol->skx[j] = KVR_SK_SUPBAS;
      }
    }
  }
  if (sol->hasbas && sol->bprosta == 0) {
    sol->bprosta = KVR_PRO_STA_PRIM_INFEAS;
    sol->bsolsta = KVR_SOL_STA_PRIM_INFEAS_CER;
    for (int32_t i = 0; i < m; ++i) {
      sol->by[i] = y[i];
      sol->bskc[i] = KVR_SK_BAS;
      sol->bxc[i] = sol->bslc[i] = sol->bsuc[i] = 0;
      (y[i] >= 0 ? sol->bslc : sol->bsuc)[i] = std::fabs(y[i]);
    }
    for (int32_t j = 0; j < n; ++j) {
      const double s = spmat_dotvec(ctx->acol, j, y);
      sol->bxx[j] = sol->bslx[j] = sol->bsux[j] = 0;
      switch (ctx->bkx[j]) {
        case KVR_BK_LO: sol->bskx[j] = KVR_SK_LOW, sol->bslx[j] = -s; break;
        case KVR_BK_UP: sol->bskx[j] = KVR_SK_UPR, sol->bsux[j] = s; break;
        case KVR_BK_FX: sol->bskx[j] = KVR_SK_FIX; break;
        case KVR_BK_RA:
          if (s >= 0) sol->bskx[j] = KVR_SK_UPR, sol->bsux[j] = s;
          else sol->bskx[j] = KVR_SK_LOW, sol->bslx[j] = -s;
          break;
        default: sol->bskx[j] = KVR_SK_SUPBAS;
      }
    }
  }
}

// A removed row r equals Σ_{i≠r} w_i a_i (w from B^T w = e_r, w_r = -1), so
// the multiplier u_r = slc_r - suc_r it carries moves onto those rows as
// u_r w_i; A'(slc - suc) stays as it was, and row r leaves with none.
void Pass::movedual(int32_t ndep) {
  int32_t flag = 0;
  if (factor(&flag) || flag) return;
  for (int32_t k = 0; k < ndep; ++k) {
    const int32_t r = deps[k];
    if (!passed[k] || basis[r] != r) continue;
    solve(r, 1.0);
    const double u = sol->slc[r] - sol->suc[r];
    for (int32_t i = 0; i < m; ++i) {
      if (i == r || w[i] == 0) continue;
      const double d = sol->slc[i] - sol->suc[i] + u * w[i];
      sol->y[i] += u * w[i];
      sol->slc[i] = std::max(d, 0.0);
      sol->suc[i] = std::max(-d, 0.0);
    }
    sol->y[r] -= u;
    sol->slc[r] = sol->suc[r] = 0;
  }
}

// The key a variable leaving the basis takes: at a bound when its value is
// there, else superbasic.
int32_t leavingkey(int32_t bk, double v, double bl, double bu, double tol, bool values) {
  if (bk == KVR_BK_FX) return KVR_SK_FIX;
  if (values && prslv_haslower(bk) && std::fabs(v - bl) <= tol) return KVR_SK_LOW;
  if (values && prslv_hasupper(bk) && std::fabs(v - bu) <= tol) return KVR_SK_UPR;
  return KVR_SK_SUPBAS;
}

// A dependent row whose slack is nonbasic leaves with one basic variable, and
// not any one: deleting row r and basis position k keeps B nonsingular only
// when (B^-1 e_r)_k is nonzero. For the rows R to remove, W = B^-1 E_R is
// eliminated with row pivoting; the pivot positions C have det W[C,R] != 0,
// so B with the slacks of R in place of C is nonsingular, and the removals
// then take those slacks with their rows. A basis that cannot be factored
// is left to the removal's own rule.
void Pass::handoverbasis(int32_t ndep) {
  sysenv *sys = ctx->sys;
  int32_t nr = 0;
  for (int32_t k = 0; k < ndep; ++k) nr += passed[k] && sol->skc[deps[k]] != KVR_SK_BAS;
  // W is dense: m doubles per row.
  if (nr == 0 || int64_t{nr} * m > (int64_t{1} << 25)) return;
  int32_t *ib = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, 4 * static_cast<size_t>(m) + 2 * nr);
  double *W = sysenv_allocn<double>(sys, kSrc, __LINE__, (static_cast<size_t>(nr) + 1) * m);
  lu *f = nullptr;
  const auto done = [&] {
    if (f) ludat_free(&f);
    sysenv_free(sys, kSrc, __LINE__, W);
    sysenv_free(sys, kSrc, __LINE__, ib);
  };
  if (!ib || !W) return done();
  int32_t *flag = ib, *pos = ib + m, *used = ib + 2 * m, *leaving = ib + 3 * m;
  int32_t *rows = ib + 4 * m, *piv = rows + nr;
  std::fill(leaving, leaving + m, 0);
  nr = 0;
  for (int32_t k = 0; k < ndep; ++k) {
    if (!passed[k]) continue;
    leaving[deps[k]] = 1;
    if (sol->skc[deps[k]] != KVR_SK_BAS) rows[nr++] = deps[k];
  }
  // The working basis: removed rows keep their artificials, then the basic
  // slacks and columns; anything but m members is left alone. Positions that
  // must stay: the artificials of removed rows and the basic slacks of rows
  // removed now (they leave with their rows).
  int32_t nb = 0;
  std::fill(used, used + m, 0);
  for (int32_t i = 0; i < m; ++i) {
    flag[i] = ctx->bkc[i] == KVR_BK_FR && work->connz[i] == 0 ? 1 : 0;
    if (flag[i] || sol->skc[i] == KVR_SK_BAS) used[nb] = flag[i] || leaving[i], pos[nb++] = i;
  }
  for (int32_t j = 0; j < n && nb <= m; ++j)
    if (sol->skx[j] == KVR_SK_BAS) {
      if (nb < m) pos[nb] = m + j;
      ++nb;
    }
  int32_t added = 0;
  if (nb != m || ludat_create(sys, m, m, &f) != 0) return done();
  if (lindep_refactor(sys, ctx->bufenv, 0, 1, 0, m, n, ctx->acol, flag, pos, f,
                      nullptr, &added) != 0)
    return done();
  double *b = W + static_cast<size_t>(nr) * m;
  std::fill(b, b + m, 0.0);
  for (int32_t t = 0; t < nr; ++t) {
    b[rows[t]] = 1.0;
    lufslv_ftrandense(f, b, W + static_cast<size_t>(t) * m);
  }
  const bool values = param->updateprimal != 0;
  const auto key = [&](int32_t k) {
    const int32_t v = pos[k];
    if (v < m)
      return leavingkey(ctx->bkc[v], sol->xc[v], ctx->blc[v], ctx->buc[v], param->tolx, values);
    const int32_t j = v - m;
    return leavingkey(ctx->bkx[j], sol->xx[j], ctx->blx[j], ctx->bux[j], param->tolx, values);
  };
  for (int32_t t = 0; t < nr; ++t) {
    const double *w = W + static_cast<size_t>(t) * m;
    double big = 0;
    for (int32_t k = 0; k < m; ++k)
      if (!used[k]) big = std::max(big, std::fabs(w[k]));
    if (!(big > 1e-9)) return done();
    // Among pivots within a factor 100 of the largest: a fixed one first (an
    // equality row's slack moves neither the primal nor the sign of a dual),
    // then one at a bound; the largest within each.
    int32_t best = -1, bestrank = 0;
    for (int32_t k = 0; k < m; ++k) {
      if (used[k] || std::fabs(w[k]) < 0.01 * big) continue;
      const int32_t kk = key(k);
      const int32_t rank = kk == KVR_SK_FIX ? 2 : kk == KVR_SK_SUPBAS ? 0 : 1;
      if (best < 0 || rank > bestrank ||
          (rank == bestrank && std::fabs(w[k]) > std::fabs(w[best])))
        best = k, bestrank = rank;
    }
    used[best] = 1;
    piv[t] = best;
    for (int32_t u = t + 1; u < nr; ++u) {
      double *x = W + static_cast<size_t>(u) * m;
      const double g = x[best] / w[best];
      if (g != 0)
        for (int32_t k = 0; k < m; ++k) x[k] -= g * w[k];
    }
  }
  for (int32_t t = 0; t < nr; ++t) {
    const int32_t v = pos[piv[t]], s = key(piv[t]);
    (v < m ? sol->skc[v] : sol->skx[v - m]) = s;
    sol->skc[rows[t]] = KVR_SK_BAS;
  }
  done();
}

}  // namespace

void linblk_worksize(const prslv_ctx *ctx, int64_t *bytes) {
  int64_t own = 0;
  lindep_worksize(ctx->numcon, ctx->numvar, &own);
  *bytes = 48 * static_cast<int64_t>(ctx->numcon) + 64 + own;
}

int32_t linblk_check(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol, prslv_stats *stats,
                     prslv_work *work, spmat *acolt, stkbuf *stk, void *hookhandle,
                     prslv_progressfn hook) {
  sysenv *sys = ctx->sys;
  double start = 0, phase = 0;
  sysenv_gettime(sys, &start);
  int32_t r = hook ? hook(hookhandle, PRSLV_EVENT_LINDEPBEGIN, stats) : 0;
  prlog_beginphase(param, ctx, "Check for linear dependencies", &phase);
  stats->lindepnumruns += 1;
  stats->lindepskipped = 0;
  const int32_t m = ctx->numcon, n = ctx->numvar;
  lindep_work lw{};
  workcount_init(&lw.flops);
  if (m > 0 && r == 0) {
    auto pushi = [&] { return static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * int64_t(m), 8)); };
    auto pushd = [&] { return static_cast<double *>(stkbuf_push(stk, kSrc, __LINE__, 8 * int64_t(m), 8)); };
    Pass p{param, ctx, sol, stats, work, acolt, stk, m, n};
    p.excl = pushi(), p.basis = pushi(), p.deps = pushi(), p.passed = pushi();
    p.rhs = pushd(), p.ref = pushd(), p.w = pushd(), p.c = pushd();
    int64_t nnz = 0;
    reduce_cleanacol(ctx, 0, work->varnz, &nnz, stk);
    reduce_cleanrows(ctx, 0, acolt, work->connz, &nnz, stk);
    for (int32_t i = 0; i < m; ++i) {
      const bool in = ctx->bkc[i] == KVR_BK_FX && work->rowlinear[i] != 0;
      p.excl[i] = in ? 0 : 1;
      p.rhs[i] = in ? ctx->blc[i] : 0.0;
      p.ref[i] = 0;
    }
    lindep_param lp;
    lindep_setdefaults(&lp);
    lp.printlevel = param->loglevel >= 4 ? 10 : 0;
    lp.tolaij = param->tolaij;
    lp.tolcrash = 1e-7;
    lp.tolunused = std::max(param->tolx, param->tolabslindep);
    lp.tolabsdep = param->tolabslindep;
    lp.tolreldep = param->tolrellindep;
    lp.wrkabs = param->lindepabsworktrh;
    lp.wrkrel = param->lindeprelworktrh;
    Hook h{hookhandle, hook, stats};
    int32_t ndep = 0;
    const int32_t rc = lindep_check(sys, ctx->bufenv, &lp, &lw, m, n, acolt, ctx->acol, p.rhs,
                                    p.excl, p.basis, &ndep, p.deps, p.ref, &h, progress);
    stats->lindeppivots += lw.nprobe;
    const int32_t b = workcount_log2(&lw.flops);
    stats->lindepworklog2 = b == stats->lindepworklog2 ? b + 1 : std::max(b, stats->lindepworklog2);
    bool scan = rc == 0;
    if (rc == 1 || rc == 10 || rc == 26 || rc == 32) {
      prlog_printf(param, ctx, 1,
                   "The linear dependency checker was terminated prematurely. resp: %d \n", rc);
      stats->lindepskipped = 1;
      scan = rc == 26 || rc == 32;
      if (!scan) r = rc == 1 ? PRSLV_RES_NOSPACE : 0;
    } else if (rc == 9) {
      r = 0;
    } else if (rc != 0) {
      r = rc;
    }
    if (scan) {
      prlog_printf(param, ctx, 1, "Number of linearly dependent constraints: %d\n", ndep);
      for (int32_t k = 0; k < ndep; ++k) {
        const int32_t q = p.deps[k];
        p.passed[k] = std::fabs(p.ref[q] - p.rhs[q]) <= p.tol(q);
      }
      // A dependent row is removed only once it is known consistent; one that
      // cannot be verified stays for the optimizer to decide.
      bool skip = false;
      for (int32_t k = 0; k < ndep && r == 0; ++k) {
        const int32_t q = p.deps[k];
        if (p.passed[k]) continue;
        int32_t flag = 0;
        int32_t code = 0;
        if (!p.factored && stats->prosta == 0) code = p.factor(&flag);
        if (code == 26) {
          prlog_printf(param, ctx, 1, "Singular basis on infeasible problem.\n");
          skip = true;
          break;
        }
        if (p.basis[q] != q) {
          skip = true;
          break;
        }
        if (code) {
          r = code == 1 ? PRSLV_RES_NOSPACE : code;
          break;
        }
        if (stats->prosta != 0) break;
        p.solve(q, p.mid(q) < p.ref[q] ? 1.0 : -1.0);
        double s = 0;
        for (int32_t i = 0; i < m; ++i)
          if (p.w[i] != 0) s += p.w[i] * p.mid(i);
        if (std::fabs(s) <= p.tol(q)) {
          p.passed[k] = 1;
          continue;
        }
        // Normalise so that y'b > 0 whatever the sign the solve gave.
        if (s < 0)
          for (int32_t i = 0; i < m; ++i) p.w[i] = -p.w[i];
        prlog_printf(param, ctx, 1, "Problem is primal infeasible. con: %d\n", q + param->indexbase);
        stats->prosta = PRSLV_PRO_PRIMINFEAS;
        const int32_t rs = prlog_resetsol(ctx, sol);
        if (rs) r = rs;
        else p.certificate();
        break;
      }
      if (skip) stats->lindepskipped = 1;
      if (r == 0 && stats->prosta == 0 && !skip && param->updatedual && sol->hassol)
        p.movedual(ndep);
      if (p.o) ludat_free(&p.o);
      if (r == 0 && stats->prosta == 0 && (param->updateprimal || param->updatedual) &&
          sol->hassol)
        p.handoverbasis(ndep);
      for (int32_t k = 0; k < ndep && r == 0 && stats->prosta == 0; ++k) {
        if (!p.passed[k]) continue;
        const int32_t q = p.deps[k];
        const int64_t at = acolt->ptrb[q];
        int32_t refused = 0;
        r = prlog_removecon(param, ctx, sol, stats, work, q,
                            static_cast<int32_t>(acolt->ptre[q] - at), acolt->sub + at,
                            acolt->val + at, 1, 1, &refused);
        if (r == 0 && stats->prosta == 0 && !refused) stats->lindepnumremoved += 1;
      }
    }
    stkbuf_popt(stk, kSrc, __LINE__, &p.c);
    stkbuf_popt(stk, kSrc, __LINE__, &p.w);
    stkbuf_popt(stk, kSrc, __LINE__, &p.ref);
    stkbuf_popt(stk, kSrc, __LINE__, &p.rhs);
    stkbuf_popt(stk, kSrc, __LINE__, &p.passed);
    stkbuf_popt(stk, kSrc, __LINE__, &p.deps);
    stkbuf_popt(stk, kSrc, __LINE__, &p.basis);
    stkbuf_popt(stk, kSrc, __LINE__, &p.excl);
  }
  sysenv_addelapsed(sys, &stats->slottime[kSlot], nullptr, &start);
  stats->slotcount[kSlot] += 1;
  if (stats->lindepskipped) stats->lindepnumtrunc += 1;
  char flops[64];
  if (workcount_format(1, sizeof flops, flops, &lw.flops) == 0) std::snprintf(flops, sizeof flops, "?");
  prlog_printf(param, ctx, 1, "Number flops executed in dependency checker: %s\n", flops);
  reduce_printsizes(kSrc, __LINE__, param, ctx, stats, sol, 9);
  prlog_endphase(param, ctx, stats, "Check for linear dependencies", r, &phase);
  if (hook) {
    const int32_t answer = hook(hookhandle, PRSLV_EVENT_LINDEPEND, stats);
    if (r == 0) r = answer;
  }
  return r;
}
