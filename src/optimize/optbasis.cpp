#include "optimize/optbasis.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>

#include "basic/bi.h"
#include "basic/purif.h"
#include "basic/purifcle.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "optimize/opttask.h"
#include "simplex/psimplexcheck.h"
#include "simplex/simplexclean.h"
#include "simplex/bsimplex.h"
#include "simplex/simplexopt.h"
#include "simplex/simplex.h"

namespace {

const char *const kSrc = "src/optimize/optbasis";

bool fromupper(double bl, double bu) { return std::fabs(bu) < std::fabs(bl); }
int32_t flipped(int32_t sk) {
  return sk == KVR_SK_LOW ? KVR_SK_UPR : sk == KVR_SK_UPR ? KVR_SK_LOW : sk;
}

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

// The classic simplex from the identified basis: the driver's primal
// simplex runs on the basis as a hot start (the phases leave it primal
// feasible).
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
  p.optimizer = 1;
  p.hotstart = 1;
  p.degen = 4;
  p.scaling = 1;
  p.solveform = 1;
  p.presolveuse = 0;
  p.savelu = 0;
  p.loglevel = 0;
  p.resetiter[1] = 1;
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

// The record the flow's event hook receives, refreshed from purif_info.
struct FlowHook {
  optslv_eventfn event;
  void *handle;
  bi_info bi;
};

int32_t flowcb(void *data, int32_t code, purif_info *p) {
  auto *h = static_cast<FlowHook *>(data);
  bi_info &b = h->bi;
  b.primaliter = p->priter;
  b.dualiter = p->duiter;
  b.cleanprimaliter = p->cliterp;
  b.cleanprimaldegiter = p->cldegp;
  b.cleandualiter = p->cliterd;
  b.cleandualdegiter = p->cldegd;
  b.initbasiscond = p->condest;
  b.start = p->tstart;
  b.end = p->tend;
  b.primalstart = p->prtstart;
  b.primalend = p->prtend;
  b.dualstart = p->dutstart;
  b.dualend = p->dutend;
  b.cleanstart = p->cltstart;
  b.cleanend = p->cltend;
  b.cleanprimalstart = p->clptstart;
  b.cleanprimalend = p->clptend;
  b.cleandualstart = p->cldtstart;
  b.cleandualend = p->cldtend;
  b.crashtime = p->tcrash;
  b.purifynumrow = p->iinf[PURIF_IINF_NROW];
  b.purifypnumnullrow = p->iinf[PURIF_IINF_PNULLROWS];
  b.purifypnumsingletoncol = p->iinf[PURIF_IINF_PSINGLETONCOLS];
  b.crashl11numrow = p->iinf[PURIF_IINF_L11ROWS];
  b.crashl22numrow = p->iinf[PURIF_IINF_L22ROWS];
  b.crashl33numrow = p->iinf[PURIF_IINF_L33ROWS];
  b.crashl33numcol = p->iinf[PURIF_IINF_L33COLS];
  b.crashsingularity = p->iinf[PURIF_IINF_SINGULARITY];
  if (code == PURIF_EV_PRIMALEND || code == PURIF_EV_END) {
    b.hasprimal = 1;
    b.primalobj = p->probj;
    b.primalfeas = p->prmax;
    b.hasdual = 1;
    b.dualobj = p->duobj;
    b.dualfeas = p->dumax;
  }
  return h->event ? h->event(h->handle, code, &b) : 0;
}

}  // namespace

int32_t optbasis_identify(const optslv_param *param, opttask *task, odat *od, int32_t ray,
                          optslv_eventfn event, void *eventhandle, int32_t *prosta,
                          int32_t *solsta) {
  sysenv *sys = task->sys;
  *prosta = *solsta = 0;
  const int32_t m = od->rnumcon, n = od->rnumvar;
  const int32_t nbup = od->nbup, b2 = od->nblo - nbup;
  const auto sz = [](int64_t v) { return static_cast<size_t>(std::max<int64_t>(v, 1)); };
  // The form's bounds and the interior point's keys by column.
  int32_t *ints = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, sz(3 * static_cast<int64_t>(n) + m));
  // ray 2: a Farkas ray of the interior point, identified by the dual
  // phase alone on the costless problem.
  const bool farkas = ray == 2;
  ray = ray == 1;
  double *dbls = sysenv_callocn<double>(sys, kSrc, __LINE__, sz(6 * static_cast<int64_t>(n) + 3 * static_cast<int64_t>(m)));
  purif_bas *basis = sysenv_callocn<purif_bas>(sys, kSrc, __LINE__, sz(m));
  od->bisk = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, sz(static_cast<int64_t>(n) + m));
  od->bix = sysenv_callocn<double>(sys, kSrc, __LINE__, sz(n));
  od->biy = sysenv_callocn<double>(sys, kSrc, __LINE__, sz(m));
  lu *o = nullptr;
  int32_t resp = 0;
  if (!ints || !dbls || !basis || !od->bisk || !od->bix || !od->biy ||
      ludat_create(sys, std::max(m, 1), std::max(m, 1), &o) != 0) {
    resp = 1;
  } else {
    int32_t *bkx = ints, *iskx = ints + n, *bkc = ints + 2 * static_cast<int64_t>(n);
    int32_t *oskx = od->bisk;
    double *blx = dbls, *bux = blx + n, *slx = bux + n, *sux = slx + n, *xb = sux + n;
    double *ytmp = xb + m, *rhs = ytmp + m, *zeroc = rhs + m;
    std::fill(bkc, bkc + m, static_cast<int32_t>(KVR_BK_FX));
    if (!ray) std::copy(od->b, od->b + m, rhs);
    for (int32_t k = 0; k < n; ++k) {
      const int32_t col = od->varidx[k];
      const double z = od->z[col];
      if (k < b2) {
        bkx[col] = KVR_BK_LO;
        iskx[col] = od->skx[col] == 3 ? KVR_SK_LOW : KVR_SK_SUPBAS;
        slx[col] = z;
      } else if (k < b2 + nbup) {
        const int32_t r = k - b2;
        bkx[col] = KVR_BK_RA;
        bux[col] = od->bu[r];
        const bool atl = od->skx[col] == 3, atu = od->skz[r] == 3;
        iskx[col] = atl && atu ? (z >= od->zu[r] ? KVR_SK_LOW : KVR_SK_UPR)
                    : atl      ? KVR_SK_LOW
                    : atu      ? KVR_SK_UPR
                               : KVR_SK_SUPBAS;
        slx[col] = z;
        sux[col] = od->zu[r];
      } else {
        bkx[col] = KVR_BK_FR;
        iskx[col] = KVR_SK_SUPBAS;
      }
    }
    if (ray) {
      // The recession problem: a boxed position cannot move, the others
      // move from zero as the ray does.
      const double big = 1e-9 * std::max(1.0, *std::max_element(od->x, od->x + std::max(n, 1),
                                                               [](double a, double b) {
                                                                 return std::fabs(a) < std::fabs(b);
                                                               }));
      for (int32_t col = 0; col < n; ++col) {
        slx[col] = sux[col] = 0.0;
        if (bkx[col] == KVR_BK_RA) {
          bux[col] = 0.0;
          iskx[col] = KVR_SK_LOW;
        } else if (bkx[col] == KVR_BK_LO) {
          iskx[col] = od->x[col] > big ? KVR_SK_SUPBAS : KVR_SK_LOW;
        }
      }
    }
    if (farkas) {
      // Keys and bound duals from the ray's reduced costs -A'y.
      const double tol = std::max(param->bitols, 1e-12);
      for (int32_t col = 0; col < n; ++col) {
        const double w = -spmat_dotvec(od->acol, col, od->y);
        slx[col] = std::max(w, 0.0);
        sux[col] = bkx[col] == KVR_BK_RA ? std::max(-w, 0.0) : 0.0;
        iskx[col] = bkx[col] != KVR_BK_FR && w > tol                        ? KVR_SK_LOW
                    : bkx[col] == KVR_BK_RA && w < -tol ? KVR_SK_UPR
                                                        : KVR_SK_SUPBAS;
      }
    }
    purif_param pp;
    purif_defaultparam(&pp);
    pp.mode = farkas ? 2 : ray ? 1 : 0;
    pp.wobj = 1.0;
    pp.unused1 = 1e-12;
    pp.tolapiv = 1e-8;
    pp.tollurpiv = std::max(param->bitollurpiv, 0.01);
    pp.tolx = param->bitolx;
    pp.tols = param->bitols;
    pp.loglevel = std::max(param->bilog, 0);
    pp.logfreq = param->bilogfreq;
    pp.cleanoptimizer = param->bicleanopt;
    pp.maxiter = param->bimaxiter;
    CleanCtx cctx{sys, task->menv};
    purif_context ctx{task->buf, task->buf2, task->menv, &cctx, cleanentry};
    int64_t wi = 0, wd = 0;
    purif_worksize(m, n, &wi, &wd);
    int32_t *iw = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, sz(wi));
    double *dw = sysenv_callocn<double>(sys, kSrc, __LINE__, sz(wd));
    FlowHook hook{event, eventhandle, bi_info{}};
    purif_info info{};
    if (!ray) std::copy(od->y, od->y + m, ytmp);
    purif_identifybasis(sys, &ctx, &pp, 1, ray || farkas ? 0.0 : od->cfix, m, n,
                        farkas ? zeroc : od->c, od->arow, od->acol,
                        bkc, rhs, rhs, bkx, blx, bux, nullptr, iskx, nullptr, od->x, ytmp, nullptr,
                        nullptr, slx, sux, basis, nullptr, oskx, nullptr, od->bix, xb, od->biy,
                        &o, &info, &hook, flowcb, iw ? wi : 0, iw, dw ? wd : 0, dw);
    sysenv_free(sys, kSrc, __LINE__, iw);
    sysenv_free(sys, kSrc, __LINE__, dw);
    resp = info.resp;
    if (resp == 0) {
      *prosta = info.prosta;
      *solsta = info.solsta;
      for (int32_t k = 0; k < m; ++k)
        if (basis[k].vt == PURIF_VT_ART) od->bisk[n + basis[k].j] = 1;
    }
  }
  ludat_free(&o);
  sysenv_free(sys, kSrc, __LINE__, ints);
  sysenv_free(sys, kSrc, __LINE__, dbls);
  sysenv_free(sys, kSrc, __LINE__, basis);
  return resp;
}

void optbasis_getsolution(const opttask *task, const odat *od, int32_t prosta, int32_t solsta,
                          optsol *bas) {
  const int32_t m = task->numcon, n = task->numvar, kept = od->numvarkept, rn = od->rnumvar;
  const int32_t *bkc = task->bkc, *bkx = task->bkx;
  const double *blc = task->blc, *buc = task->buc, *blx = task->blx, *bux = task->bux;
  const double *cc = task->cc;
  const bool ray = solsta == KVR_SOL_STA_DUAL_INFEAS_CER;
  const double f = ray ? 0.0 : 1.0;  // a ray carries no bounds
  const double fc = ray || solsta == KVR_SOL_STA_PRIM_INFEAS_CER ? 0.0 : 1.0;  // nor costs
  const double *x = od->bix, *yr = od->biy;
  const int32_t *sk = od->bisk;
  bas->prosta = prosta;
  bas->solsta = solsta;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = bkx[j], s = od->varmap[j];
    if (s >= kept) {
      bas->skx[j] = KVR_SK_FIX;
      bas->xx[j] = blx[j] * f;
      continue;
    }
    double v = x[s];
    int32_t k = sk[s];
    switch (bk) {
      case KVR_BK_LO: v = blx[j] * f + x[s]; break;
      case KVR_BK_UP: v = bux[j] * f - x[s], k = flipped(k); break;
      case KVR_BK_RA:
        if (fromupper(blx[j], bux[j]))
          v = bux[j] * f - x[s], k = flipped(k);
        else
          v = blx[j] * f + x[s];
        break;
      default: break;
    }
    bas->skx[j] = k;
    bas->xx[j] = v;
  }
  spmat_gemv(0, task->acol, task->arow, bas->xx, bas->xc, 1.0, 0.0);
  int32_t s = kept;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t bk = bkc[i];
    if (bk == KVR_BK_FR) {
      bas->skc[i] = KVR_SK_BAS;
      bas->y[i] = -cc[i] * f * fc;
      continue;
    }
    const int32_t r = od->conmap[i];
    bas->y[i] = ray ? 0.0 : yr[r];
    const bool art = sk[rn + r] != 0;
    if (bk == KVR_BK_FX) {
      bas->skc[i] = art ? KVR_SK_BAS : KVR_SK_FIX;
      continue;
    }
    const bool up = bk == KVR_BK_UP || (bk == KVR_BK_RA && fromupper(blc[i], buc[i]));
    const int32_t k = art ? KVR_SK_BAS : sk[s];
    bas->skc[i] = up ? flipped(k) : k;
    ++s;
  }
  // Bound duals from the reduced costs, by the keys.
  const auto split = [](int32_t k, double d, double *sl, double *su) {
    switch (k) {
      case KVR_SK_LOW: *sl = d, *su = 0.0; break;
      case KVR_SK_UPR: *sl = 0.0, *su = -d; break;
      default: *sl = std::max(d, 0.0), *su = std::max(-d, 0.0); break;
    }
  };
  for (int32_t i = 0; i < m; ++i)
    split(bas->skc[i], ray ? 0.0 : fc * cc[i] + bas->y[i], &bas->slc[i], &bas->suc[i]);
  for (int32_t j = 0; j < n; ++j) {
    const double d = ray ? 0.0 : fc * task->c[j] - spmat_dotvec(task->acol, j, bas->y);
    split(bas->skx[j], d, &bas->slx[j], &bas->sux[j]);
  }
}
