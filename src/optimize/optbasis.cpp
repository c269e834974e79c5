#include "optimize/optbasis.h"

#include <kovra.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "basic/bi.h"
#include "pivot/pivlpext.h"
#include "basic/purif.h"
#include "basic/purifcle.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/ludat.h"
#include "math/mathext.h"
#include "optimize/opttask.h"
#include "simplex/psimplexcheck.h"
#include "simplex/simplexclean.h"
#include "simplex/bsimplex.h"
#include "simplex/simplexopt.h"
#include "simplex/simplex.h"

namespace {

const char *const kSrc = "src/optimize/optbasis";

// What the clean step's simplex needs besides its call.
struct CleanCtx {
  sysenv *sys;
  mathenv *menv;
};

struct SimplexHook {
  purif_simplexcall *call;
};

int32_t simplexprogress(sysenv *, void *handle, int32_t event, simplex_info *info) {
  auto *h = static_cast<SimplexHook *>(handle);
  purif_simplexstats st{};
  st.primaliter = info->kindcount[1].iter;
  st.primaldegiter = info->kindcount[1].degiter;
  st.dualiter = info->kindcount[2].iter;
  st.dualdegiter = info->kindcount[2].degiter;
  st.primalobj = info->primobj;
  st.primalval = info->primfeas;
  st.dualobj = info->dualobj;
  st.dualval = info->dualfeas;
  return h->call->progress ? h->call->progress(h->call->cbdata, event, &st) : 0;
}

// The classic simplex from the identified basis as a hot start: the one the
// clean-optimizer setting names, else the simplex's own choice (a basis
// that is dual feasible but slightly primal infeasible goes to the dual).
void cleanentry(void *ctx, purif_simplexcall *call) {
  auto *cc = static_cast<CleanCtx *>(ctx);
  sysenv *sys = cc->sys;
  const int32_t m = call->m, n = call->n;
  simplex_param p;
  simplex_defaultparam(&p);
  for (int32_t k = 0; k < 4; ++k) {
    p.maxiter[k] = call->maxiter;
    p.logfreq[k] = call->logfreq;
    p.tolx[k] = call->tolx;
    p.tols[k] = call->tols;
  }
  p.optimizer = call->optchoice;
  p.hotstart = 1;
  p.degen = 4;
  p.scaling = 1;
  p.solveform = 1;
  p.presolveuse = 0;
  p.savelu = 0;
  p.loglevel = 0;
  p.resetiter[call->optchoice] = 1;
  simplex_info info;
  simplex_resetinfo(sys, &info);
  info.curkind = 1;
  int64_t i1 = 0, i2 = 0, d1 = 0, d2 = 0;
  {
    int32_t s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    simplex_worksize(sys, nullptr, m, n, &s1, &s2, &s3, &s4);
    i1 = s1, i2 = s2, d1 = s3, d2 = s4;
  }
  const auto sz = [](int64_t v) { return static_cast<size_t>(std::max<int64_t>(v, 1)); };
  int32_t *iw1 = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, sz(i1));
  int32_t *iw2 = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, sz(i2));
  double *dw1 = sysenv_callocn<double>(sys, kSrc, __LINE__, sz(d1));
  double *dw2 = sysenv_callocn<double>(sys, kSrc, __LINE__, sz(d2));
  double *cost = sysenv_callocn<double>(sys, kSrc, __LINE__, sz(static_cast<int64_t>(m) + n));
  double *wts = sysenv_callocn<double>(sys, kSrc, __LINE__, sz(static_cast<int64_t>(m) + n));
  if (!iw1 || !iw2 || !dw1 || !dw2 || !cost || !wts) {
    call->resp = 1;
  } else {
    std::copy(call->cc, call->cc + m, cost);
    std::copy(call->c, call->c + n, cost + m);
    std::fill(wts, wts + m + n, 1.0);
    for (int32_t k = 0; k < m; ++k) {
      const int32_t code = call->basis[k];
      call->xb[k] = code < m ? call->xc[code] : call->xx[code - m];
    }
    SimplexHook hook{call};
    int32_t prosta = 0, solsta = 0;
    // The driver runs on a basis object that holds the call's list and
    // factor for the time of the run.
    bsimplex *bo = bsimplex_create(sys, &p, m);
    if (!bo) {
      info.resp = 1;
    } else {
      std::copy(call->basis, call->basis + m, bo->basis);
      bo->basisdim = m;
      lu *own = bo->factor;
      bo->factor = call->o;
      p.compress = 0;
      simplex_problem prob{call->cf, cost, cost + m, call->bkc, call->blc, call->buc,
                           call->bkx, call->blx, call->bux};
      simplex_solution sol{call->skc, call->skx, call->xc, call->xx, call->y,
                           call->slc, call->suc, call->slx, call->sux};
      simplex_optimize(sys, nullptr, nullptr, cc->menv, &p, &info, m, n, &prob, call->acol,
                       call->arow, &prosta, &solsta, &sol, &bo, wts, wts + m, &hook,
                       simplexprogress, i1, iw1, i2, iw2, d1, dw1, d2, dw2);
      std::copy(bo->basis, bo->basis + m, call->basis);
      for (int32_t k = 0; k < m; ++k) {
        const int32_t code = call->basis[k];
        call->xb[k] = code < m ? call->xc[code] : call->xx[code - m];
      }
      bo->factor = own;
      bsimplex_free(&bo);
    }
    call->stats.primaliter = info.kindcount[1].iter;
    call->stats.primaldegiter = info.kindcount[1].degiter;
    call->stats.dualiter = info.kindcount[2].iter;
    call->stats.dualdegiter = info.kindcount[2].degiter;
    call->resp = info.resp;
    call->prosta = prosta;
    call->solsta = solsta;
  }
  for (void *q : {static_cast<void *>(iw1), static_cast<void *>(iw2), static_cast<void *>(dw1),
                  static_cast<void *>(dw2), static_cast<void *>(cost), static_cast<void *>(wts)})
    sysenv_free(sys, kSrc, __LINE__, q);
}

double now(sysenv *sys) {
  double t = 0.0;
  sysenv_gettime(sys, &t);
  return t;
}

// 2^-ceil(log2 t) for t >= 1, 2^ceil(-log2 t) below: the power of two that
// brings t nearest to 1 from below.
double pow2scale(double t) {
  constexpr double kLog2e = 1.4426950408889634;
  if (t >= 1.0) return 1.0 / mathext_ipow2(static_cast<int32_t>(std::ceil(std::log(t) * kLog2e)));
  return mathext_ipow2(static_cast<int32_t>(std::ceil(-std::log(t) * kLog2e)));
}

void scalematrix(spmat *a, int32_t nvec, const double *outer, const double *inner, bool undo) {
  for (int32_t v = 0; v < nvec; ++v)
    for (int64_t p = a->ptrb[v]; p < a->ptre[v]; ++p) {
      const double s = outer[v] * inner[a->sub[p]];
      a->val[p] = undo ? a->val[p] / s : a->val[p] * s;
    }
}

}  // namespace

void optbasis_violations(int32_t m, int32_t n, const spmat *acol, const double *c,
                         const double *b, const int32_t *bkx, const double *bux,
                         const purif_bas *basis, const int32_t *sk, const double *x,
                         const double *y, double *res, double *pviol, double *dviol) {
  double pv = 0.0, dv = 0.0;
  std::copy(b, b + m, res);
  for (int32_t j = 0; j < n; ++j) {
    const double v = x[j];
    if (v != 0.0) spmat_axpyvec(acol, j, res, -v);
    if (bkx[j] != KVR_BK_FR) pv = std::max(pv, -v);
    if (bkx[j] == KVR_BK_RA) pv = std::max(pv, v - bux[j]);
    const double d = c[j] - spmat_dotvec(acol, j, y);
    switch (sk[j]) {
      case KVR_SK_LOW: dv = std::max(dv, bkx[j] == KVR_BK_FR ? std::fabs(d) : -d); break;
      case KVR_SK_UPR: dv = std::max(dv, bkx[j] == KVR_BK_RA ? d : std::fabs(d)); break;
      case KVR_SK_FIX: break;
      default: dv = std::max(dv, std::fabs(d)); break;
    }
  }
  for (int32_t i = 0; i < m; ++i) pv = std::max(pv, std::fabs(res[i]));
  // A basic artificial stands for a basic slack of its equality row: the
  // row's dual must vanish.
  for (int32_t k = 0; k < m; ++k)
    if (basis[k].vt != PURIF_VT_COL) dv = std::max(dv, std::fabs(y[basis[k].j]));
  *pviol = pv;
  *dviol = dv;
}

namespace {

// Steps of the stage between its two events: the problem handed to the
// identification is the standard form scaled by powers of two (exact both
// ways), with each row's cheapest slack-like column priced out of the
// objective so that it can take the place of a basic artificial afterwards.
// Returns the identification's result; on 0 the basis is in od and the
// rows whose artificial stayed basic in list.
int32_t stage(const optslv_param *param, opttask *task, odat *od, int32_t ipprosta,
              int32_t dualflag, optslv_bistats *stats, optslv_eventfn event, void *eventhandle,
              purif_param *pp, int32_t *prosta, int32_t *solsta, int32_t *list,
              int32_t *nbasrow) {
  sysenv *sys = task->sys;
  const int32_t m = od->rnumcon, n = od->rnumvar;
  const int32_t nbup = od->nbup, b2 = od->nblo - nbup;
  const auto sz = [](int64_t v) { return static_cast<size_t>(std::max<int64_t>(v, 1)); };
  const int64_t m64 = m, n64 = n;
  int32_t *ints = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, sz(2 * n64 + 2 * m64));
  double *dbls = sysenv_callocn<double>(sys, kSrc, __LINE__, sz(6 * n64 + 6 * m64));
  purif_bas *basis = sysenv_callocn<purif_bas>(sys, kSrc, __LINE__, sz(m));
  int64_t wi = 0, wd = 0;
  purif_worksize(m, n, &wi, &wd);
  int32_t *iw = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, sz(wi));
  double *dw = sysenv_callocn<double>(sys, kSrc, __LINE__, sz(wd));
  lu *o = nullptr;
  int32_t b = 0;
  if (!ints || !dbls || !basis || !iw || !dw ||
      ludat_create(sys, std::max(m, 1), std::max(m, 1), &o) != 0) {
    b = 1;
  } else {
    int32_t *bkx = ints, *iskx = bkx + n64, *bkc = iskx + n64, *rem = bkc + m64;
    double *blx = dbls, *bux = blx + n64, *q = bux + n64, *cs = q + n64, *xs = cs + n64;
    double *collen = xs + n64;  // n: the columns' entry counts
    double *rhs = collen + n64, *r = rhs + m64, *ys = r + m64, *ratio = ys + m64;
    double *xb = ratio + m64;
    spmat *acol = od->acol, *arow = od->arow;
    const double *bu = od->bu;

    // Powers of two: rows by their largest entry, then columns by theirs
    // after the row scaling, and short boxes kept above the primal tolerance.
    for (int32_t i = 0; i < m; ++i)
      r[i] = pow2scale(std::sqrt(std::max(1.0, spmat_vecmaxabs(arow, i))));
    for (int32_t j = 0; j < n; ++j) {
      double t = 0.0;
      for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p)
        t = std::max(t, std::fabs(r[acol->sub[p]] * acol->val[p]));
      t = std::sqrt(t);
      q[j] = t > 1e-12 ? pow2scale(t) : 1.0;
      collen[j] = static_cast<double>(acol->ptre[j] - acol->ptrb[j]);
    }
    const double sqtolx = std::sqrt(param->bitolx);
    for (int32_t k = 0; k < nbup; ++k) {
      const int32_t j = od->varidx[b2 + k];
      // (A box of zero width, which the dual form can hold, keeps its scale.)
      if (bu[k] > 0.0 && bu[k] / q[j] <= sqtolx) {
        const double t = sqtolx / bu[k];
        q[j] = t > 1e-12 && t < 1e300 ? pow2scale(t) : 1.0;
      }
    }

    // The identification's problem of one type: keys, bounds, starting keys
    // and bound duals, scaled. Type 1 (a primal ray) works on the recession
    // problem: right-hand side and boxes zero, the ray's support away from
    // its bound.
    auto prepare = [&](int32_t type) {
      std::fill(bkc, bkc + m, static_cast<int32_t>(KVR_BK_FX));
      for (int32_t i = 0; i < m; ++i) rhs[i] = type == 1 ? 0.0 : r[i] * od->b[i];
      double big = 0.0;
      if (type == 1)
        for (int32_t j = 0; j < n; ++j) big = std::max(big, std::fabs(od->x[j]));
      big = 1e-9 * std::max(1.0, big);
      for (int32_t k = 0; k < n; ++k) {
        const int32_t col = od->varidx[k], sk = od->skx[col];
        double z1 = od->z[col], z2 = 0.0;
        if (sk < 0 || sk > 3) sysenv_fatal(sys, kSrc, __LINE__, "Impossible sk");
        if (k < b2) {
          bkx[col] = KVR_BK_LO;
          blx[col] = 0.0;
          bux[col] = DBL_MAX;
          iskx[col] = sk == 3 ? KVR_SK_LOW : KVR_SK_SUPBAS;
        } else if (k < b2 + nbup) {
          const int32_t u = k - b2, su = od->skz[u];
          bkx[col] = KVR_BK_RA;
          blx[col] = 0.0;
          bux[col] = bu[u] / q[col];
          z2 = od->zu[u];
          if (su < 0 || su > 3) sysenv_fatal(sys, kSrc, __LINE__, "Impossible sk");
          const bool atl = sk == 3, atu = su == 3;
          if (atl && atu) {
            if (z1 >= z2)
              iskx[col] = KVR_SK_LOW, z1 -= z2, z2 = 0.0;
            else
              iskx[col] = KVR_SK_UPR, z2 -= z1, z1 = 0.0;
          } else {
            iskx[col] = atl ? KVR_SK_LOW : atu ? KVR_SK_UPR : KVR_SK_SUPBAS;
          }
        } else {
          bkx[col] = KVR_BK_FR;
          blx[col] = -DBL_MAX;
          bux[col] = DBL_MAX;
          iskx[col] = KVR_SK_SUPBAS;
          z1 = 0.0;
        }
        if (type == 1) {
          z1 = z2 = 0.0;
          if (bkx[col] == KVR_BK_RA) {
            bux[col] = 0.0;
            iskx[col] = KVR_SK_LOW;
          } else if (bkx[col] == KVR_BK_LO) {
            iskx[col] = od->x[col] > big ? KVR_SK_SUPBAS : KVR_SK_LOW;
          }
        }
        xs[col] = od->x[col] / q[col];
        od->biz1[col] = z1 * q[col];
        od->biz2[col] = z2 * q[col];
      }
      // Type 2 (a Farkas ray y, on the costless problem): keys and bound
      // duals from the ray's reduced costs -A'y.
      if (type == 2) {
        const double tol = std::max(param->bitols, 1e-12);
        for (int32_t col = 0; col < n; ++col) {
          const double w = -spmat_dotvec(acol, col, ys);
          const bool ra = bkx[col] == KVR_BK_RA;
          od->biz1[col] = std::max(w, 0.0);
          od->biz2[col] = ra ? std::max(-w, 0.0) : 0.0;
          iskx[col] = bkx[col] != KVR_BK_FR && w > tol ? KVR_SK_LOW
                      : ra && w < -tol                 ? KVR_SK_UPR
                                                       : KVR_SK_SUPBAS;
        }
      }
    };

    // The dual shift by slack-like columns, on the scaled data.
    for (int32_t j = 0; j < n; ++j) cs[j] = q[j] * od->c[j];
    for (int32_t i = 0; i < m; ++i) ys[i] = od->y[i] / r[i];
    scalematrix(acol, n, q, r, false);
    scalematrix(arow, m, r, q, false);
    double shift = 0.0;
    for (int32_t i = 0; i < m; ++i) {
      rem[i] = -1;
      double best = 0.0, a = 0.0;
      for (int64_t p = arow->ptrb[i]; p < arow->ptre[i]; ++p) {
        const int32_t j = arow->sub[p];
        if (collen[j] != 1.0 || arow->val[p] == 0.0) continue;
        const double v = std::fabs(cs[j] / arow->val[p]);
        if (rem[i] < 0 || v < best) rem[i] = j, best = v, a = arow->val[p];
      }
      if (rem[i] < 0) continue;
      const double t = cs[rem[i]] / a;
      ratio[i] = t;
      ys[i] -= t;
      for (int64_t p = arow->ptrb[i]; p < arow->ptre[i]; ++p) cs[arow->sub[p]] -= t * arow->val[p];
      cs[rem[i]] = 0.0;
      shift += t * r[i] * od->b[i];
    }

    CleanCtx cctx{sys, task->menv};
    purif_context ctx{task->buf, task->buf2, task->menv, &cctx, cleanentry};
    optslv_bihook hook{stats, event, eventhandle, sys, dualflag, 1.0};
    purif_info info{};
    auto run = [&](int32_t type) {
      pp->mode = type;
      if (type == 2) {
        // A ray carries no costs: nothing to shift either.
        std::fill(cs, cs + n, 0.0);
        for (int32_t i = 0; i < m; ++i) ys[i] = od->y[i] / r[i];
      }
      prepare(type);
      const double h = type != 0 ? 0.0 : od->cfix + shift;
      info = purif_info{};
      purif_identifybasis(sys, &ctx, pp, 1, h, m, n, cs, arow, acol, bkc, rhs, rhs, bkx, blx, bux,
                          nullptr, iskx, nullptr, xs, ys, nullptr, nullptr, od->biz1, od->biz2,
                          basis, nullptr, od->bisk, nullptr, od->bix, xb, od->biy, &o, &info,
                          &hook, optslv_bicb, wi, iw, wd, dw);
      optslv_copybiinfo(stats, &info, PURIF_EV_END, dualflag);
    };
    int32_t type = 0;
    if (ipprosta == KVR_PRO_STA_DUAL_INFEAS || ipprosta == KVR_PRO_STA_PRIM_AND_DUAL_INFEAS)
      type = 1;
    else if (ipprosta == KVR_PRO_STA_PRIM_INFEAS)
      type = 2;
    run(type);
    // A ray the identification does not confirm: the problem as it stands,
    // through every phase and the clean step.
    if (ipprosta == KVR_PRO_STA_DUAL_INFEAS && info.prosta != KVR_PRO_STA_DUAL_INFEAS &&
        info.resp != 1 && info.resp != 5 && info.resp != 6) {
      type = 0;
      run(type);
    }
    b = info.resp;
    *prosta = info.prosta;
    *solsta = info.solsta;
    // An optimal basis: its point and duals once more from the factor, so
    // that the basic values and the duals hold to rounding.
    if (b == 0 && type == 0 && info.solsta == KVR_SOL_STA_OPTIMAL && m > 0 &&
        ludat_isfactored(o) && wd >= 2 * m64) {
      pivlpext_computebasicvalues(sys, m, acol, rhs, basis, nullptr, od->bix, xb, o, wd, dw);
      pivlpext_refineduals(sys, m, acol, cs, nullptr, od->biy, 0.0, basis, o, wd, dw);
    }

    // Undo: the duals get their shift back (not for a certificate, which
    // carries no objective), then the scaling goes.
    if (type == 0)
      for (int32_t i = 0; i < m; ++i)
        if (rem[i] >= 0) od->biy[i] += ratio[i];
    for (int32_t j = 0; j < n; ++j) {
      od->bix[j] *= q[j];
      od->biz1[j] /= q[j];
      od->biz2[j] /= q[j];
    }
    for (int32_t i = 0; i < m; ++i) od->biy[i] *= r[i];
    scalematrix(acol, n, q, r, true);
    scalematrix(arow, m, r, q, true);
    // A row whose artificial stayed basic: its slack-like column takes the
    // place (the same unit column up to its entry).
    if (b == 0) {
      for (int32_t k = 0; k < m; ++k) {
        if (basis[k].vt == PURIF_VT_COL) continue;
        const int32_t j = rem[basis[k].j];
        if (j >= 0 && od->bisk[j] != KVR_SK_BAS) {
          basis[k] = {PURIF_VT_COL, j};
          od->bisk[j] = KVR_SK_BAS;
          xb[k] = od->bix[j];
        }
      }
    }
    // The identification held its tolerances on the scaled problem, where a
    // column scaled down by q carries its reduced cost times q: the basis
    // must also hold them in the standard form's own units. Where it does
    // not, the clean step's simplex finishes it there, from that basis.
    if (b == 0 && type == 0 && *solsta == KVR_SOL_STA_OPTIMAL && m > 0) {
      for (int32_t i = 0; i < m; ++i) rhs[i] = od->b[i];
      for (int32_t j = 0; j < n; ++j)
        if (bkx[j] == KVR_BK_RA) bux[j] *= q[j];
      double pviol = 0.0, dviol = 0.0;
      optbasis_violations(m, n, acol, od->c, od->b, bkx, bux, basis, od->bisk, od->bix, od->biy,
                          dw, &pviol, &dviol);
      // With the identification's relative terms: large right-hand sides and
      // costs leave rounding in the residuals.
      double bmax = 1.0, cmax = 1.0;
      for (int32_t i = 0; i < m; ++i) bmax = std::max(bmax, std::fabs(od->b[i]));
      for (int32_t j = 0; j < n; ++j)
        if (od->bisk[j] == KVR_SK_BAS) cmax = std::max(cmax, std::fabs(od->c[j]));
      if (pviol > std::max(pp->tolx, bmax * pp->tolrelx) ||
          dviol > std::max(pp->tols, cmax * pp->tolrels)) {
        ludat_invalidate(o);
        purifcle_clean(od->cfix, sys, &ctx, pp, m, n, od->c, arow, acol, bkc, rhs, rhs, bkx, blx,
                       bux, nullptr, iskx, basis, nullptr, od->bisk, od->bix, xb, od->biy, &o,
                       &info, &hook, optslv_bicb, wi, iw, wd, dw);
        optslv_copybiinfo(stats, &info, PURIF_EV_END, dualflag);
        b = info.resp;
        *prosta = info.prosta;
        *solsta = info.solsta;
      }
    }
    // The rows whose artificial stayed basic are listed.
    if (b == 0) {
      int32_t nb = 0;
      for (int32_t k = 0; k < m; ++k)
        if (basis[k].vt != PURIF_VT_COL) list[nb++] = basis[k].j;
      *nbasrow = nb;
    }
  }
  ludat_free(&o);
  for (void *p : {static_cast<void *>(ints), static_cast<void *>(dbls), static_cast<void *>(basis),
                  static_cast<void *>(iw), static_cast<void *>(dw)})
    sysenv_free(sys, kSrc, __LINE__, p);
  return b;
}
}  // namespace

int32_t optbasis_identify(const optslv_param *param, opttask *task, odat *od, int32_t ipprosta,
                          int32_t dualflag, optslv_bistats *stats, optslv_eventfn event,
                          void *eventhandle, int32_t *prosta, int32_t *solsta, int32_t **basrows,
                          int32_t *nbasrow) {
  sysenv *sys = task->sys;
  *prosta = *solsta = 0;
  *basrows = nullptr;
  *nbasrow = 0;
  const int32_t m = od->rnumcon, n = od->rnumvar;
  const auto sz = [](int64_t v) { return static_cast<size_t>(std::max<int64_t>(v, 1)); };
  int32_t b = 0;
  int32_t *list = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, sz(m));
  od->bisk = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, sz(n));
  od->bix = sysenv_callocn<double>(sys, kSrc, __LINE__, sz(n));
  od->biy = sysenv_callocn<double>(sys, kSrc, __LINE__, sz(m));
  od->biz1 = sysenv_callocn<double>(sys, kSrc, __LINE__, sz(n));
  od->biz2 = sysenv_callocn<double>(sys, kSrc, __LINE__, sz(n));
  if (!list || !od->bisk || !od->bix || !od->biy || !od->biz1 || !od->biz2) {
    b = 1;
  } else {
    *stats = optslv_bistats{};
    stats->start = now(sys);
    purif_param pp;
    purif_defaultparam(&pp);
    pp.wobj = dualflag ? -pp.wobj : pp.wobj;
    pp.tolx = param->bitolx;
    pp.tols = param->bitols;
    pp.tolapiv = 1e-8;
    pp.tollurpiv = std::max(0.01, param->bitollurpiv);
    pp.unused1 = param->bitol1;
    pp.tolrelx = param->bitol2;
    pp.tolrels = param->bitol3;
    pp.loglevel = std::max(0, param->bilog);
    pp.logfreq = param->bilogfreq;
    pp.maxiter = param->bimaxiter;
    pp.cleanoptimizer = param->bicleanopt;
    pp.unused2 = param->biopt1;
    pp.unused3 = param->biopt2;
    b = event ? event(eventhandle, PURIF_EV_START, stats) : 0;
    if (b == 0) b = stage(param, task, od, ipprosta, dualflag, stats, event, eventhandle, &pp,
                          prosta, solsta, list, nbasrow);
  }
  if (stats) stats->end = now(sys);
  const int32_t a = event ? event(eventhandle, PURIF_EV_END, stats) : 0;
  if (b == 0) b = a;
  if (b == 0) {
    *basrows = list;
  } else {
    *nbasrow = 0;
    *prosta = *solsta = 0;
    sysenv_free(sys, kSrc, __LINE__, list);
  }
  return b;
}
