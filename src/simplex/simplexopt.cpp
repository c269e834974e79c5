#include "simplex/simplexopt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpub/containers.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/ludat.h"
#include "prslv/postsolv.h"
#include "prslv/prslv.h"
#include "prslv/reduce.h"
#include "prslv/unreduce.h"
#include "simplex/bsimplex.h"
#include "simplex/dsimplexopt.h"
#include "dualize/dualize.h"
#include "simplex/psimplexopt.h"
#include "simplex/simplexchoice.h"
#include "simplex/simplexclean.h"
#include "simplex/simplexcleanopt.h"
#include "simplex/simplexcomp.h"
#include "simplex/usimplexfac.h"
#include "simplex/usimplexpair.h"
#include "simplex/usimplexrep.h"
#include "simplex/usimplexscale.h"

static const char *const kSrc = "src/simplex/simplexopt";

namespace {

// A copy of A packed from slot 0 in vector order, with room for pool
// slots: vectors that follow each other in A move in one copy.
spmat *packedcopy(const spmat *A, int64_t pool) {
  spmat *cp = spmat_create(A->sys, A->menv, A->maxnvec, A->maxvlen);
  if (!cp) return nullptr;
  if (!spmat_allocpool(kSrc, __LINE__, cp, pool)) {
    spmat_free(&cp);
    return nullptr;
  }
  cp->nvec = A->nvec;
  cp->vlen = A->vlen;
  int64_t at = 0;
  for (int32_t i = 0; i < A->nvec;) {
    int32_t e = i + 1;
    while (e < A->nvec && A->ptrb[e] == A->ptre[e - 1]) ++e;
    const int64_t start = A->ptrb[i], len = A->ptre[e - 1] - start;
    for (int32_t k = i; k < e; ++k) {
      cp->ptrb[k] = A->ptrb[k] - start + at;
      cp->ptre[k] = A->ptre[k] - start + at;
    }
    if (len > 0) {
      std::memcpy(cp->sub + at, A->sub + start, sizeof(int32_t) * static_cast<size_t>(len));
      std::memcpy(cp->val + at, A->val + start, sizeof(double) * static_cast<size_t>(len));
    }
    at += len;
    i = e;
  }
  cp->ffree = at;
  return cp;
}

bool issolved(int32_t s) {
  return s == SIMPLEX_SOL_OPTIMAL || s == SIMPLEX_SOL_PRIMCER || s == SIMPLEX_SOL_DUALCER;
}

// One work buffer: the caller's when it is large enough, else the driver's.
template <typename T>
struct WorkBuf {
  int64_t callercap = 0;
  T *caller = nullptr;
  int64_t owncap = 0;
  T *own = nullptr;
  int64_t cap = 0;
  T *p = nullptr;

  // false when memory is short.
  bool fit(sysenv *sys, int64_t size) {
    if (callercap >= size && caller) {
      cap = callercap;
      p = caller;
      return true;
    }
    if (owncap < size || !own) {
      sysenv_free(sys, kSrc, __LINE__, own);
      own = nullptr;
      owncap = 0;
      if (size > 0) {
        // Not zeroed: the optimizers take the buffers as scratch (a caller's
        // come as they are, and each run finds the last one's contents).
        own = sysenv_allocn<T>(sys, kSrc, __LINE__, static_cast<size_t>(size));
        if (!own) {
          cap = 0;
          p = nullptr;
          return false;
        }
        owncap = size;
      }
    }
    cap = owncap;
    p = own;
    return true;
  }
  void release(sysenv *sys) {
    sysenv_free(sys, kSrc, __LINE__, own);
    own = nullptr;
    owncap = 0;
  }
};

// The working problem and everything the stages share. Pointers start at
// the caller's arrays; the transformations may point them elsewhere.
struct Driver {
  sysenv *sys;
  bufenv *buf, *buf2;
  mathenv *menv;
  simplex_param *param;
  simplex_info *info;
  int32_t m, n;
  double cfix;
  double *cc, *c;
  int32_t *bkc;
  double *blc, *buc;
  int32_t *bkx;
  double *blx, *bux;
  spmat *A, *At;
  int32_t *skc, *skx;
  double *xc, *xx, *y, *slc, *suc, *slx, *sux;
  bsimplex *bo;
  double *roww, *colw;
  int32_t *prosta, *solsta;
  void *cbh;
  simplex_progressfn cb;
  WorkBuf<int32_t> ib1, ib2;
  WorkBuf<double> db1, db2;
  double *xb = nullptr;
  double *rowwork = nullptr;  // m doubles of scratch, the dual's while dualized
  double objscale = 1.0;
  double *rowscale = nullptr, *colscale = nullptr;

  int32_t &resp() { return info->resp; }
  lu *factor() { return bsimplex_getlu(bo); }
  int32_t *basis() { return bsimplex_getbasis(bo); }

  bool buffers() {
    int32_t s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    simplex_worksize(sys, nullptr, m, n, &s1, &s2, &s3, &s4);
    const bool ok = ib1.fit(sys, s1) && ib2.fit(sys, s2) && db1.fit(sys, s3) && db2.fit(sys, s4);
    if (!ok) resp() = SIMPLEX_NOMEM;
    return ok;
  }

  int32_t event(int32_t code) { return cb ? cb(sys, cbh, code, info) : 0; }

  void primal() {
    bsimplex_dropweights(bo);
    psimplex_optimize(sys, menv, param, info, 1, 1, objscale, cfix, 1, m, n, rowscale, colscale,
                      cc, c, A, At, bkc, blc, buc, bkx, blx, bux, prosta, solsta, skc, skx, xc,
                      xx, y, slc, suc, slx, sux, basis(), xb, roww, colw, factor(), cbh, cb,
                      ib1.cap, ib1.p, ib2.cap, ib2.p, db1.cap, db1.p, db2.cap, db2.p);
    info->primaldone = 2;
  }

  void dual(int32_t resetstats) {
    int32_t kind = bsimplex_restoreweights(sys, bo, m, n, roww, colw) ? bo->weightskind : 2;
    dsimplex_data d{sys,     menv,    param,   info,    resetstats, 1,       objscale,
                    cfix,    1,       m,       n,       0,          colscale, cc,
                    c,       A,       At,      bkc,     blc,        buc,     bkx,
                    blx,     bux,     prosta,  solsta,  skc,        skx,     xc,
                    xx,      y,       slc,     suc,     slx,        sux,     basis(),
                    xb,      &kind,   roww,    colw,    factor(),   cbh,     cb,
                    ib1.cap, ib1.p,   ib2.cap, ib2.p,   db1.cap,    db1.p,   db2.cap,
                    db2.p};
    info->primalafterdual = 1;
    dsimplex_optimize(&d);
    info->primalafterdual = 0;
    if (kind == 2)
      bsimplex_dropweights(bo);
    else
      bsimplex_saveweights(bo, kind, m, roww, colw);
  }

  void startstats() {
    info->initbasnum[0] = info->initbasrank[0] = m;
    info->initlufactored[0] = 1;
  }

  // A superbasic entry other than a free one at zero asks for a primal
  // clean-up after the dual simplex.
  bool hassuperbasic() const {
    const double tolx = param->tolx[0];
    for (int32_t i = 0; i < m; ++i)
      if (skc[i] == SIMPLEX_SK_SB && !(bkc[i] == SIMPLEX_BK_FR && std::fabs(xc[i]) < tolx))
        return true;
    for (int32_t j = 0; j < n; ++j)
      if (skx[j] == SIMPLEX_SK_SB && !(bkx[j] == SIMPLEX_BK_FR && std::fabs(xx[j]) < tolx))
        return true;
    return false;
  }

  // A mapped-back solution of the dual that still needs work: its basis is
  // factored, repaired and re-optimized.
  void cleanupafterdual() {
    if (!buffers()) return;
    param->hotstart = 7;
    info->initlufactored[0] = 0;
    int32_t bn = 0;
    resp() = bsimplex_factorbasis(param->loglevel, param->timinglevel, bo, 1, 1, m, m, n, A, skc,
                                  skx, &bn, nullptr, nullptr, ib1.cap, ib1.p, db1.cap, db1.p);
    if (resp() == SIMPLEX_SINGULAR) resp() = 0;
    if (resp() != 0 || m == 0) return;
    sysenv_assert(sys, kSrc, __LINE__,
                  usimplex_luworksize(sys, m, ib1.cap, db1.cap, nullptr, nullptr) == 0);
    int32_t nart = 0;
    usimplex_repairbasis(sys, param, 0, info, m, n, A, bkc, cc, blc, buc, bkx, c, blx, bux, skc,
                         skx, xc, xx, y, basis(), nullptr, 0, 0, factor(), 1, &nart, nullptr,
                         nullptr, nullptr, ib1.cap, ib1.p, db1.cap, db1.p);
    if (resp() != 0) return;
    bo->basisdim = m;
    info->initbasrank[0] = m - nart;
    simplex_cleanandoptimize(sys, menv, param, info, m, n, objscale, cfix, nullptr, nullptr, cc,
                             c, A, At, bkc, blc, buc, bkx, blx, bux, *solsta, prosta, solsta, skc,
                             skx, xc, xx, y, slc, suc, slx, sux, bo, xb, roww, colw, factor(),
                             cbh, cb, static_cast<int32_t>(ib1.cap), ib1.p,
                             static_cast<int32_t>(ib2.cap), ib2.p,
                             static_cast<int32_t>(db1.cap), db1.p,
                             static_cast<int32_t>(db2.cap), db2.p, 0);
  }

  // The variant runs with their clean-up runs.
  void runoptimizers() {
    const int32_t hs = param->hotstart;
    int32_t opt = param->optimizer;
    if (opt > 3) sysenv_fatal(sys, kSrc, __LINE__, "Optimizer : %d\n", opt);
    bool runprimal = false, rundual = false;
    if (opt == 0) {
      rundual = hs == 5 || hs == 8 || hs == 9;
      runprimal = !(hs == 5 || hs == 8);
    } else {
      runprimal = opt == 1;
      rundual = opt == 2;
    }
    if (!issolved(*solsta) && resp() == 0 && hs >= 7 && hs <= 9) {
      bsimplex_dropweights(bo);
      simplex_cleanandoptimize(
          sys, menv, param, info, m, n, objscale, cfix, rowscale, colscale, cc, c, A, At, bkc,
          blc, buc, bkx, blx, bux, *solsta, prosta, solsta, skc, skx, xc, xx, y, slc, suc, slx,
          sux, bo, xb, roww, colw, factor(), cbh, cb, static_cast<int32_t>(ib1.cap), ib1.p,
          static_cast<int32_t>(ib2.cap), ib2.p, static_cast<int32_t>(db1.cap), db1.p,
          static_cast<int32_t>(db2.cap), db2.p, 2);
      return;
    }
    sysenv_assert(sys, kSrc, __LINE__, opt != 3);
    if (runprimal && resp() == 0) primal();
    if (rundual && resp() == 0) {
      dual(info->primaldone != 2);
      if (resp() == 0 && *solsta != SIMPLEX_SOL_PRIMCER && *solsta != SIMPLEX_SOL_DUALCER &&
          (hassuperbasic() || info->primalclean)) {
        startstats();
        param->hotstart = 1;
        if (info->primalclean) info->wideproblem = 2;
        info->primalclean = 0;
        primal();
      }
      info->wideproblem = 2;
    }
    if (resp() == 0 && *solsta != SIMPLEX_SOL_UNKNOWN && *solsta != SIMPLEX_SOL_PRIMCER &&
        *solsta != SIMPLEX_SOL_DUALCER) {
      if (info->primalclean == 0 || info->primaldone == 2) {
        if (info->perturbed && info->wideproblem != 2) {
          param->hotstart = 1;
          param->selection[2] = 2;
          *prosta = *solsta = 3;
          startstats();
          dual(0);
          info->wideproblem = 2;
        }
      } else {
        param->hotstart = 1;
        param->selection[1] = 1;
        *prosta = *solsta = 2;
        startstats();
        primal();
      }
    }
  }
};

// The problem without constraints: each variable at the bound its cost
// prefers; a cost no bound stops gives a ray of one nonzero.
void trivialsolve(int32_t n, const double *c, const int32_t *bkx, const double *blx,
                  const double *bux, int32_t *skx, double *xx, double *slx, double *sux,
                  int32_t *prosta, int32_t *solsta) {
  *solsta = SIMPLEX_SOL_OPTIMAL;
  *prosta = SIMPLEX_PRO_PDFEAS;
  int32_t unbounded = -1;
  for (int32_t j = 0; j < n; ++j) {
    xx[j] = 0.0;
    skx[j] = SIMPLEX_SK_SB;
    slx[j] = sux[j] = 0.0;
    const double cj = c[j];
    const bool lo = simplex_haslower(bkx[j]), up = simplex_hasupper(bkx[j]);
    if (cj > 0.0 && lo) {
      xx[j] = blx[j];
      skx[j] = SIMPLEX_SK_LO;
      slx[j] = cj;
    } else if (cj < 0.0 && up) {
      xx[j] = bux[j];
      skx[j] = SIMPLEX_SK_UP;
      sux[j] = -cj;
    } else if (cj == 0.0) {
      if (lo) xx[j] = blx[j];
      if (up) xx[j] = bux[j];
    } else {
      unbounded = j;
    }
  }
  if (unbounded < 0) return;
  *solsta = SIMPLEX_SOL_DUALCER;
  *prosta = SIMPLEX_PRO_DINFEAS;
  std::fill(xx, xx + n, 0.0);
  skx[unbounded] = SIMPLEX_SK_SB;
  xx[unbounded] = c[unbounded] > 0.0 ? -1.0 : 1.0;
}

// Whether the result holds in the caller's units: an optimal point is
// primal and dual feasible with a small gap, a dual certificate is a
// direction of descent the bounds allow, a primal one a dual ray whose bound
// term is positive. Other statuses are not claims and pass. ax: m doubles.
bool resultholds(const simplex_param *param, int32_t m, int32_t n, const simplex_problem *prob,
                 const spmat *A, int32_t solsta, const simplex_solution *sol, double *ax) {
  // Relative tolerances: the dual equations' residuals are held tighter
  // than the signs of the bound duals. They are set for the default
  // feasibility and optimality tolerances (1e-6) and widen with looser ones.
  double wx = 1.0, ws = 1.0;
  for (int32_t k = 1; k <= 2; ++k) {
    if (param->tolx[k] > 1e-6) wx = std::max(wx, param->tolx[k] / 1e-6);
    if (param->tols[k] > 1e-6) ws = std::max(ws, param->tols[k] / 1e-6);
  }
  const double kTolP = 1e-7 * wx, kTolD = 1e-5 * ws, kTolR = 1e-6 * ws,
               kTolGap = 1e-8 * std::max(wx, ws);
  const bool opt = solsta == SIMPLEX_SOL_OPTIMAL;
  const bool dcer = solsta == SIMPLEX_SOL_DUALCER, pcer = solsta == SIMPLEX_SOL_PRIMCER;
  if (!opt && !dcer && !pcer) return true;
  auto finite = [](double v) { return std::isfinite(v); };
  // A x: for a ray here, for an optimal point in the column pass below.
  if (opt || dcer) std::fill(ax, ax + m, 0.0);
  if (dcer) {
    for (int32_t j = 0; j < n; ++j) {
      if (!finite(sol->xx[j])) return false;
      if (sol->xx[j] != 0.0) spmat_axpyvec(A, j, ax, sol->xx[j]);
    }
    // Normalized by the ray's size: the cost must fall, the bounds hold.
    double big = 0.0, slope = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      big = std::max(big, std::fabs(sol->xx[j]));
      slope += prob->c[j] * sol->xx[j];
    }
    for (int32_t i = 0; i < m; ++i) {
      big = std::max(big, std::fabs(ax[i]));
      slope += prob->cc[i] * ax[i];
    }
    if (!(big > 0.0) || !(slope < 0.0)) return false;
    double cbig = 0.0;
    for (int32_t j = 0; j < n; ++j) cbig = std::max(cbig, std::fabs(prob->c[j]));
    for (int32_t i = 0; i < m; ++i) cbig = std::max(cbig, std::fabs(prob->cc[i]));
    if (-slope / big <= 1e-9 * std::max(1.0, cbig)) return false;
    const double tol = kTolP * big;
    for (int32_t j = 0; j < n; ++j) {
      if (simplex_haslower(prob->bkx[j]) && sol->xx[j] < -tol) return false;
      if (simplex_hasupper(prob->bkx[j]) && sol->xx[j] > tol) return false;
    }
    for (int32_t i = 0; i < m; ++i) {
      if (simplex_haslower(prob->bkc[i]) && ax[i] < -tol) return false;
      if (simplex_hasupper(prob->bkc[i]) && ax[i] > tol) return false;
    }
    return true;
  }
  // Bound duals: nonnegative, zero on a missing bound. The bound term of
  // the dual objective; for a primal certificate also the ray's A'y.
  const double w = pcer ? 0.0 : 1.0;
  double dobj = 0.0, dbig = 0.0;
  auto bounddual = [&](int32_t bk, double bl, double bu, double sl, double su, double size) {
    if (!finite(sl) || !finite(su)) return false;
    dbig = std::max(dbig, std::max(std::fabs(sl), std::fabs(su)));
    if (sl < -kTolD * size || su < -kTolD * size) return false;
    if (!simplex_haslower(bk) && std::fabs(sl) > kTolD * size) return false;
    if (!simplex_hasupper(bk) && std::fabs(su) > kTolD * size) return false;
    if (simplex_haslower(bk)) dobj += sl * bl;
    if (simplex_hasupper(bk)) dobj -= su * bu;
    return true;
  };
  // slc - suc - y = cc and A'y + slx - sux = c (zero costs for a ray), the
  // columns' bound duals checked with their A'y.
  for (int32_t i = 0; i < m; ++i) {
    if (!bounddual(prob->bkc[i], prob->blc[i], prob->buc[i], sol->slc[i], sol->suc[i],
                   1.0 + std::fabs(sol->y[i]) + w * std::fabs(prob->cc[i])))
      return false;
    const double r = sol->slc[i] - sol->suc[i] - sol->y[i] - w * prob->cc[i];
    if (!(std::fabs(r) <= kTolR * (1.0 + std::fabs(sol->y[i]) + std::fabs(sol->slc[i]) +
                                   std::fabs(sol->suc[i]))))
      return false;
  }
  // One sweep of each column gives both its part of A x (an optimal
  // point's) and its A'y, in the order of the separate passes.
  const double *y = sol->y;
  for (int32_t j = 0; j < n; ++j) {
    const int64_t b = A->ptrb[j], e = A->ptre[j];
    const int32_t *sub = A->sub;
    const double *val = A->val;
    double aty = 0.0;
    const double xj = opt ? sol->xx[j] : 0.0;
    if (!finite(xj)) return false;
    if (xj != 0.0) {
      for (int64_t t = b; t < e; ++t) {
        ax[sub[t]] += xj * val[t];
        aty = aty + val[t] * y[sub[t]];
      }
    } else {
      for (int64_t t = b; t < e; ++t) aty = aty + val[t] * y[sub[t]];
    }
    if (!bounddual(prob->bkx[j], prob->blx[j], prob->bux[j], sol->slx[j], sol->sux[j],
                   1.0 + std::fabs(aty) + w * std::fabs(prob->c[j])))
      return false;
    const double r = aty + sol->slx[j] - sol->sux[j] - w * prob->c[j];
    const double size = 1.0 + std::fabs(aty) + std::fabs(sol->slx[j]) + std::fabs(sol->sux[j]);
    if (!(std::fabs(r) <= kTolR * size))
      return false;
  }
  if (pcer) return dobj > 1e-9 * std::max(1.0, dbig);
  double pobj = prob->cfix;
  for (int32_t i = 0; i < m; ++i) {
    const double v = sol->xc[i];
    if (!finite(v)) return false;
    if (std::fabs(v - ax[i]) > kTolP * (1.0 + std::fabs(ax[i]))) return false;
    if (simplex_haslower(prob->bkc[i]) && v < prob->blc[i] - kTolP * (1.0 + std::fabs(prob->blc[i])))
      return false;
    if (simplex_hasupper(prob->bkc[i]) && v > prob->buc[i] + kTolP * (1.0 + std::fabs(prob->buc[i])))
      return false;
    pobj += prob->cc[i] * v;
  }
  for (int32_t j = 0; j < n; ++j) {
    const double v = sol->xx[j];
    if (simplex_haslower(prob->bkx[j]) && v < prob->blx[j] - kTolP * (1.0 + std::fabs(prob->blx[j])))
      return false;
    if (simplex_hasupper(prob->bkx[j]) && v > prob->bux[j] + kTolP * (1.0 + std::fabs(prob->bux[j])))
      return false;
    pobj += prob->c[j] * v;
  }
  dobj += prob->cfix;
  return std::fabs(pobj - dobj) <= kTolGap * (1.0 + std::fabs(pobj) + std::fabs(dobj));
}

// Relays the optimizers' events to the caller across the runs of one
// optimization: the begin event once, the end event held back for the
// caller of the runs to give once, and the counters and the times of each
// kind with the earlier runs' added.
struct Relay {
  void *handle;
  simplex_progressfn fn;
  int32_t runs;  // runs started
  bool ended;    // the latest run reached its end event
  simplex_kindcount base[4];
  double spent[4];
  bool earlier;  // a run was kept: base and spent may be nonzero
};

// to += sign * from, counter by counter.
void addcounts(simplex_kindcount &to, const simplex_kindcount &from, int32_t sign) {
  to.iter += sign * from.iter, to.infiter += sign * from.infiter;
  to.degiter += sign * from.degiter, to.flipiter += sign * from.flipiter;
  to.setbacks += sign * from.setbacks;
}

void addearlier(simplex_info *info, const Relay &r, int32_t sign) {
  for (int32_t k = 0; k < 4; ++k) {
    addcounts(info->kindcount[k], r.base[k], sign);
    info->kindstart[k] -= sign * r.spent[k];
  }
}

int32_t relayevent(sysenv *sys, void *handle, int32_t event, simplex_info *info) {
  auto *r = static_cast<Relay *>(handle);
  if (event == SIMPLEX_EVT_END) {
    r->ended = true;
    return 0;
  }
  if (event == SIMPLEX_EVT_BEGIN && r->runs > 1) return 0;
  // Before any run is kept there is nothing to add (all zeros).
  if (!r->earlier) return r->fn(sys, r->handle, event, info);
  addearlier(info, *r, 1);
  const int32_t res = r->fn(sys, r->handle, event, info);
  addearlier(info, *r, -1);
  return res;
}

// What a finished run adds to the earlier runs' counters and times (info0:
// the statistics on entry).
void keeprun(sysenv *sys, Relay *r, const simplex_info *info, const simplex_info *info0) {
  double now = 0.0;
  sysenv_gettime(sys, &now);
  r->earlier = true;
  for (int32_t k = 0; k < 4; ++k) {
    addcounts(r->base[k], info->kindcount[k], 1);
    addcounts(r->base[k], info0->kindcount[k], -1);
    if (info->kindstart[k] != info0->kindstart[k]) {
      const double end = info->kindtime[k] >= info->kindstart[k] ? info->kindtime[k] : now;
      r->spent[k] += std::max(0.0, end - info->kindstart[k]);
    }
  }
}

}  // namespace

static void optimizeonce(sysenv *sys, bufenv *buf, bufenv *buf2, mathenv *menv, simplex_param *param,
                      simplex_info *info, int32_t numcon, int32_t numvar, simplex_problem *prob,
                      spmat *A, spmat *At, int32_t *prosta, int32_t *solsta, simplex_solution *sol,
                      bsimplex **basisobj, double *roww, double *colw, void *cbhandle,
                      simplex_progressfn callback, int64_t iwsize1, int32_t *iws1,
                      int64_t iwsize2, int32_t *iws2, int64_t dwsize1, double *dws1,
                      int64_t dwsize2, double *dws2) {
  const int32_t hotstart0 = param->hotstart;
  param->loglevel = std::max(0, param->loglevel);
  const int32_t log = param->loglevel;
  // The breakdown timers of the optimizers and of the factor are read only by
  // the result tables printed from log level 1 on; below it the clock is left
  // alone (a few reads an iteration). The presolve keeps the caller's level.
  struct TimingLevel {
    simplex_param *param;
    int32_t level;
    ~TimingLevel() { param->timinglevel = level; }
  } timing{param, param->timinglevel};
  if (log < 1) param->timinglevel = 0;
  sysenv_printbegin(sys, "simplex", 1, log);
  info->initbasnum[0] = info->initbasrank[0] = info->initlufactored[0] = 0;
  for (int32_t k = 0; k < 4; k += 2) {
    info->sizes[k] = numcon;
    info->sizes[k + 1] = numvar;
  }
  *prosta = *solsta = 0;

  Driver d{sys,       buf,       buf2,      menv,     param,    info,     numcon,   numvar,
           prob->cfix, prob->cc, prob->c,   prob->bkc, prob->blc, prob->buc, prob->bkx,
           prob->blx, prob->bux, A,         At,       sol->skc, sol->skx, sol->xc,  sol->xx,
           sol->y,    sol->slc,  sol->suc,  sol->slx, sol->sux, nullptr,  roww,     colw,
           prosta,    solsta,    cbhandle,  callback, {},       {},       {},       {}};
  d.ib1.callercap = iwsize1;
  d.ib1.caller = iws1;
  d.ib2.callercap = iwsize2;
  d.ib2.caller = iws2;
  d.db1.callercap = dwsize1;
  d.db1.caller = dws1;
  d.db2.callercap = dwsize2;
  d.db2.caller = dws2;
  const int32_t m0 = numcon, n0 = numvar;

  // Keys outside the status codes (an infeasible key, garbage) are unknown
  // to every later stage.
  for (int32_t i = 0; i < m0; ++i)
    if (d.skc[i] < SIMPLEX_SK_UN || d.skc[i] > SIMPLEX_SK_FX) d.skc[i] = SIMPLEX_SK_UN;
  for (int32_t j = 0; j < n0; ++j)
    if (d.skx[j] < SIMPLEX_SK_UN || d.skx[j] > SIMPLEX_SK_FX) d.skx[j] = SIMPLEX_SK_UN;

  const bool givenbasis = param->hotstart >= 1 && param->hotstart <= 6;
  if (givenbasis)
    for (int32_t i = 0; i < m0; ++i) d.y[i] = d.slc[i] - d.suc[i] - d.cc[i];
  info->resp = 0;

  if (m0 < 1) {
    trivialsolve(n0, d.c, d.bkx, d.blx, d.bux, d.skx, d.xx, d.slx, d.sux, prosta, solsta);
    if (*basisobj) (*basisobj)->basisdim = 0;
    info->resp = d.event(SIMPLEX_EVT_END);
    sysenv_printend(sys, "simplex", 1, log, nullptr);
    return;
  }

  info->resp = d.event(SIMPLEX_EVT_BEGIN);
  double *resid = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(m0));
  if (!resid && info->resp == 0) info->resp = SIMPLEX_NOMEM;
  d.rowwork = resid;
  sysenv_assert(sys, kSrc, __LINE__, param->reserved == 0);
  const int32_t hs = param->hotstart;
  if (hs >= 7 && hs <= 9) param->hotstartsk = 0;

  bool presolveon = param->presolveuse == 1 || (param->presolveuse == 2 && param->maxiter[0] > 50);
  if (hs >= 7 && hs <= 9) presolveon = false;

  int32_t warm[4] = {0, 0, 0, 0};
  if (info->resp == 0 && givenbasis) {
    simplex_startmeasure ms{};
    simplex_analysestart(sys, param, m0, n0, d.cc, d.c, A, d.bkc, d.blc, d.buc, d.bkx, d.blx,
                         d.bux, d.skc, d.skx, d.xc, d.xx, d.y, d.slc, d.suc, d.slx, d.sux, resid,
                         &ms);
    param->nonsingular = 1;
    simplex_warmflags(param, info, *solsta, presolveon, &ms, warm);
  } else if (info->resp == 0) {
    simplex_startmeasure ms{};
    simplex_warmflags(param, info, *solsta, presolveon, &ms, warm);
  }
  if (param->hotstart != 0) param->reformulation = 2;

  // The basis object: the caller's, or one for this call.
  bsimplex *ownbo = nullptr;
  if (!*basisobj && info->resp == 0) {
    ownbo = bsimplex_create(sys, param, m0);
    if (!ownbo) info->resp = SIMPLEX_NOMEM;
  }
  d.bo = *basisobj ? *basisobj : ownbo;

  // Basic values by position: room for the largest working problem (the
  // dual of a reformulated one).
  d.xb = sysenv_callocn<double>(sys, kSrc, __LINE__, 2 * static_cast<size_t>(m0) + n0 + 1);
  if (!d.xb && info->resp == 0) info->resp = SIMPLEX_NOMEM;

  // Pair rows: the arrays may be replaced by those of the reformulated problem.
  usimplex_pairdata pairs{};
  const bool pairmadeAt = d.At == nullptr;
  spmat *const callerA = A;
  if (info->resp == 0)
    usimplex_pairreduce(sys, menv, info, param, &pairs, &d.m, &d.n, &d.bo, &d.A, &d.At, &d.bkc,
                        &d.skc, &d.blc, &d.buc, &d.bkx, &d.skx, &d.blx, &d.bux, &d.cc, &d.c,
                        &d.cfix, &d.rowwork, &d.xc, &d.xx, &d.y, &d.slc, &d.suc, &d.slx, &d.sux,
                        &d.roww, &d.colw, d.ib1.cap, d.ib1.p, d.ib2.cap, d.ib2.p, d.db1.cap,
                        d.db1.p);
  // The working problem's sizes and arrays from here on.
  const int32_t mw = d.m, nw = d.n;
  A = d.A;
  spmat *const atentry = d.At;

  // Without presolve: ranged entries with equal bounds run as fixed ones.
  int32_t *ranged = nullptr;
  int32_t nranged = 0;
  bool ownrowcopy = false;
  spmat *callerAt = At;
  auto makerowcopy = [&](spmat *Aw) {
    if (info->resp != 0) return;
    if (d.At && spmat_getmaxsze(d.At) >= spmat_getnnz(Aw) && Aw == A) return;
    spmat *t = nullptr;
    if (!spmat_transpose(Aw, nullptr, 0, 0, &t)) {
      info->resp = SIMPLEX_NOMEM;
      return;
    }
    d.At = t;
    ownrowcopy = true;
    info->ownrowcopy = 1;
  };

  // Presolve: a copy of A, the context, and the reductions. A result the
  // basis cannot be mapped back through (or a problem settled by the
  // reductions alone) is undone and the problem solved as posed.
  prslv_ctx *pctx = nullptr;
  prslv_param pp{};
  spmat *Apre = nullptr;
  double *savedcc = nullptr, *savedc = nullptr;
  bool presolved = false;
  if (info->resp == 0 && presolveon) {
    const int64_t nnz = spmat_getnnz(A);
    Apre = spmat_clone(A, nnz + nnz / 3 + mw + 1);
    pctx = Apre ? prslv_create(sys, buf, buf2, menv, mw, nw) : nullptr;
    if (!pctx) {
      info->resp = SIMPLEX_NOMEM;
    } else {
      prslv_defaultparam(&pp);
      pp.loglevel = std::max(0, param->presolveloglevel);
      pp.timinglevel = timing.level;
      pp.maxnumreductions = param->maxnumreductions;
      pp.tolpiv = 1e-8;
      pp.tolpivrel = param->tolabspiv;
      pp.presolveuse = 1;
      pp.lindepuse = param->lindepuse;
      pp.lindepabsworktrh = param->lindepabsworktrh;
      pp.lindeprelworktrh = param->lindeprelworktrh;
      pp.elimmaxnumtries = param->eliminatormaxnumtries;
      if (pp.elimmaxnumtries < 0 &&
          (param->hotstart == 0 || warm[0] || warm[1] || warm[2] || warm[3]))
        pp.elimmaxnumtries = 1;
      pp.elimmaxfill = param->eliminatormaxfill;
      pp.tolx = param->presolvetolx;
      pp.tols = param->presolvetols;
      pp.tolaij = param->presolvetolaij;
      pp.tolabslindep = param->presolvetolabslindep;
      pp.tolrellindep = param->presolvetolrellindep;
      pp.updateprimal = warm[0];
      pp.updatedual = warm[1];
      pp.keepprimal = warm[2];
      pp.keepdual = warm[3];
      pctx->numcon = mw;
      pctx->numvar = nw;
      pctx->cc = d.cc;
      pctx->cx = d.c;
      pctx->cfix = d.cfix;
      pctx->acol = Apre;
      pctx->bkc = d.bkc;
      pctx->blc = d.blc;
      pctx->buc = d.buc;
      pctx->bkx = d.bkx;
      pctx->blx = d.blx;
      pctx->bux = d.bux;
      prslv_sol px{};
      px.hassol = 1;
      px.skc = d.skc;
      px.skx = d.skx;
      px.xc = d.xc;
      px.xx = d.xx;
      px.y = d.y;
      px.slc = d.slc;
      px.suc = d.suc;
      px.slx = d.slx;
      px.sux = d.sux;
      simplex_presolvelogrec rec{cbhandle, callback, sys, info};
      const int32_t r = reduce_presolve(&pp, pctx, &px, &info->presolvestats, &rec,
                                        simplex_presolvelog, nullptr, nullptr, nullptr, nullptr);
      d.cfix = pctx->cfix;
      const bool keep = r == 0 && info->presolvestats.prosta == PRSLV_PRO_UNKNOWN &&
                        postsolv_basisundoable(pctx);
      if (r != 0 && r != PRSLV_RES_REDUCTIONLIMIT) {
        info->resp = r;
      } else if (!keep) {
        unreduce_release(&pp, pctx);
        d.cfix = pctx->cfix;
        prslv_free(&pctx);
        spmat_free(&Apre);
        presolveon = false;
      }
    }
    if (info->resp == 0 && pctx) {
      presolved = true;
      info->presolved = 1;
      d.A = Apre;
      savedcc = sysenv_allocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(mw));
      savedc = sysenv_allocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(std::max(nw, 1)));
      if (!savedcc || !savedc) {
        info->resp = SIMPLEX_NOMEM;
      } else {
        std::memcpy(savedcc, d.cc, sizeof(double) * mw);
        std::memcpy(savedc, d.c, sizeof(double) * nw);
        // The constraint costs fold into the variable costs. Without any,
        // each fold adds +0.0 (which only turns a -0.0 cost into +0.0).
        const bool nocc = std::all_of(d.cc, d.cc + mw, [](double v) { return v == 0.0; });
        if (nocc)
          for (int32_t j = 0; j < nw; ++j) d.c[j] += 0.0;
        else
          for (int32_t j = 0; j < nw; ++j) d.c[j] += spmat_dotvec(Apre, j, d.cc);
        if (param->hotstart != 0)
          for (int32_t i = 0; i < mw; ++i) d.y[i] += d.cc[i];
        std::fill(d.cc, d.cc + mw, 0.0);
      }
      d.At = nullptr;
      makerowcopy(Apre);
    }
  }
  // Without presolve the stages write A in place (compression, scaling),
  // so they get a copy: the caller's A is only read.
  spmat *ownA = nullptr;
  if (info->resp == 0 && !presolved && A == callerA) {
    const int64_t nnz = spmat_getnnz(A);
    ownA = packedcopy(A, nnz + nnz / 3 + mw + 1);
    if (!ownA) info->resp = SIMPLEX_NOMEM;
    else d.A = A = ownA;
  }
  if (info->resp == 0 && !presolved) {
    ranged = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(mw) + nw);
    if (!ranged) info->resp = SIMPLEX_NOMEM;
    for (int32_t i = 0; ranged && i < mw; ++i)
      if (d.bkc[i] == SIMPLEX_BK_RA && d.blc[i] == d.buc[i]) {
        d.bkc[i] = SIMPLEX_BK_FX;
        ranged[nranged++] = i;
      }
    for (int32_t j = 0; ranged && j < nw; ++j)
      if (d.bkx[j] == SIMPLEX_BK_RA && d.blx[j] == d.bux[j]) {
        d.bkx[j] = SIMPLEX_BK_FX;
        ranged[nranged++] = mw + j;
      }
    makerowcopy(A);
  }

  // Compression of fixed variables and free rows.
  simplex_comp *comp = nullptr;
  if (info->resp == 0 && !issolved(*solsta)) {
    int32_t allfixed = 0, dropfree = 0;
    if (simplex_compressrule(param, presolveon, d.m, d.n, d.A, d.bkc, d.skc, d.bkx, d.skx,
                             &allfixed, &dropfree))
      info->resp = simplex_compress(sys, param, nullptr, &d.m, &d.n, &d.bo, allfixed, dropfree,
                                    d.cc, d.c, &d.cfix, d.A, d.At, nullptr, nullptr, d.bkc, d.blc,
                                    d.buc, d.bkx, d.blx, d.bux, d.skc, d.skx, d.xc, d.xx, d.y,
                                    d.slc, d.suc, d.slx, d.sux, &comp);
  }
  if (info->resp == 0 && !issolved(*solsta) && d.m == 0)
    trivialsolve(d.n, d.c, d.bkx, d.blx, d.bux, d.skx, d.xx, d.slx, d.sux, prosta, solsta);
  info->sizes[2] = d.m;
  info->sizes[3] = d.n;
  if (param->hotstart >= 1 && param->hotstart <= 6)
    for (int32_t i = 0; i < d.m; ++i) d.y[i] = d.slc[i] - d.suc[i] - d.cc[i];

  // The work buffers wait until presolve and compression have sized the
  // working problem: nothing before here reads them.
  if (info->resp == 0) d.buffers();
  // Dualization: the working problem becomes the dual when the rule says so.
  dualizer *dz = nullptr;
  if (info->resp == 0 && !issolved(*solsta) && d.ib1.p) {
    int32_t opt = param->optimizer;
    int32_t yes = simplex_dualizeprecheck(param, d.m, d.n, &opt);
    if (yes == 2) {
      int32_t nfix = 0, md = 0, nd = 0;
      int64_t dnnz = 0, annz = 0;
      dualize_getsize(sys, 0, d.m, d.n, &nfix, d.A, d.bkc, d.bkx, &md, &nd, &dnnz, &annz,
                      d.ib1.cap, d.ib1.p);
      yes = simplex_dualizeverdict(param, info, opt, d.m, d.n, md, nd, nfix);
    }
    if (yes == 1) {
      param->optimizer = opt;
      info->resp = dualize_form(sys, param, &dz, DUALIZE_COMPACT, param->hotstart, d.m, d.n,
                                info, d.A, d.At, d.bkc, d.skc, d.blc, d.buc, d.bkx, d.skx,
                                d.blx, d.bux, d.c, d.cc, d.rowwork, d.xc, d.xx, d.y, d.slc,
                                d.suc, d.slx, d.sux, d.roww, d.colw, d.cfix);
      if (info->resp == 0) {
        dualize_getdual(sys, dz, info, param, 0, prosta, solsta, &d.m, &d.n, &d.A, &d.At,
                        &d.bkc, &d.skc, &d.blc, &d.buc, &d.bkx, &d.skx, &d.blx, &d.bux, &d.cc,
                        &d.c, &d.cfix, &d.rowwork, &d.xc, &d.xx, &d.y, &d.slc, &d.suc, &d.slx,
                        &d.sux, &d.roww, &d.colw);
        info->dualized = 1;
        param->hotstart = dz->hotstart;
        info->sizes[2] = d.m;
        info->sizes[3] = d.n;
        if (!issolved(*solsta) && d.m == 0)
          trivialsolve(d.n, d.c, d.bkx, d.blx, d.bux, d.skx, d.xx, d.slx, d.sux, prosta, solsta);
      }
    }
  }

  if (info->resp == 0) d.buffers();

  // Solved already (by the compression's trivial solve): the basis of the keys.
  if (info->resp == 0 && issolved(*solsta) && d.m > 0 && !ludat_isfactored(d.factor())) {
    int32_t bn = 0;
    info->resp = bsimplex_factorbasis(log, param->timinglevel, d.bo, 0, 1, d.m, d.m, d.n, d.A,
                                      d.skc, d.skx, &bn, nullptr, nullptr, d.ib1.cap, d.ib1.p,
                                      d.db1.cap, d.db1.p);
    if (info->resp == 0) {
      int32_t repaired = 0, nart = 0;
      usimplex_handlelresp(sys, param, 0, info, d.m, d.n, d.A, nullptr, d.bkc, d.cc, d.blc,
                           d.buc, d.bkx, d.c, d.blx, d.bux, d.skc, d.skx, d.xc, d.xx, d.y,
                           d.basis(), nullptr, 0, 0, d.factor(), 14, &repaired, 1, &nart,
                           nullptr, nullptr, nullptr, d.ib1.cap, d.ib1.p, d.db1.cap, d.db1.p);
      if (repaired) *prosta = *solsta = 0;
    }
  }

  // Scaling.
  int32_t scaled = 0;
  double *scalework = nullptr;
  if (info->resp == 0 && !issolved(*solsta) && param->scaling != 1) {
    const size_t M = static_cast<size_t>(d.m), N = static_cast<size_t>(d.n);
    // Not zeroed: the factors start at 1 and the statistics are cleared
    // where they are gathered.
    d.rowscale = sysenv_allocn<double>(sys, kSrc, __LINE__, M + 1);
    d.colscale = sysenv_allocn<double>(sys, kSrc, __LINE__, N + 1);
    scalework = sysenv_allocn<double>(sys, kSrc, __LINE__, 3 * M + 2 * N + 1);
    if (!d.rowscale || !d.colscale || !scalework) {
      info->resp = SIMPLEX_NOMEM;
    } else {
      d.rowscale[M] = d.colscale[N] = 0.0;
      usimplex_scalefactors(sys, param, d.m, d.n, d.cc, d.c, d.A, d.At, d.bkc, d.blc, d.buc,
                            d.bkx, d.blx, d.bux, &scaled, &d.objscale, d.rowscale, d.colscale,
                            d.ib1.cap, d.ib1.p, static_cast<int64_t>(3 * M + 2 * N + 1),
                            scalework);
      usimplex_scale(sys, param, info, d.m, d.n, d.objscale, &d.cfix, d.cc, d.c, d.A, d.At,
                     d.bkc, d.blc, d.buc, d.bkx, d.blx, d.bux, d.xc, d.xx, d.y, d.slc, d.suc,
                     d.slx, d.sux, scaled, param->hotstart != 0, d.rowscale, d.colscale);
    }
    if (!scaled) {
      d.objscale = 1.0;
      sysenv_free(sys, kSrc, __LINE__, d.rowscale);
      sysenv_free(sys, kSrc, __LINE__, d.colscale);
      d.rowscale = d.colscale = nullptr;
    }
  }

  if (info->resp == 0 && !issolved(*solsta)) {
    // Basis verification: the stored factor is kept when it still belongs
    // to the keys and the matrix.
    if (log) sysenv_printf(sys, "Verify the basis. hotstart: %d\n", param->hotstart);
    int32_t bn = 0;
    int32_t r = bsimplex_factorbasis(
        log, param->timinglevel, d.bo, param->savelu ? 2 : 1, 1, d.m, d.m, d.n, d.A,
        param->hotstart ? d.skc : nullptr, param->hotstart ? d.skx : nullptr, &bn, nullptr,
        nullptr, d.ib1.cap, d.ib1.p, d.db1.cap, d.db1.p);
    if (r == SIMPLEX_SINGULAR) r = 0;
    info->resp = r;
    if (log) sysenv_printf(sys, "done verifying basis\n");
    if (ludat_isfactored(d.factor())) {
      if (log) sysenv_printf(sys, "LU is factored.\n");
      info->initlufactored[0] = 1;
      info->initbasrank[0] = d.m;
    } else if (log) {
      sysenv_printf(sys, "LU is ***NOT*** factored.\n");
    }
    if (log) sysenv_printf(sys, "simplex_verifybasis resp: %d\n", info->resp);
  }

  if (info->resp == 0 && !issolved(*solsta)) {
    const int32_t h = param->hotstart;
    if (param->optimizer == 0 && !(h >= 7 && h <= 9))
      simplex_chooseoptimizer(sys, param, info, d.m, d.n, d.cc, d.c, d.A, d.bkc, d.blc, d.buc,
                              d.bkx, d.blx, d.bux, d.skc, d.skx, d.xc, d.xx, d.y, d.slc, d.suc,
                              d.slx, d.sux, d.bo, d.xb, d.rowwork, d.ib1.cap, d.ib1.p, d.db1.cap,
                              d.db1.p);
  }
  if (info->resp == 0 && !issolved(*solsta)) {
    ludat_setrefactorlimit(d.factor(), 1, 0);
    d.runoptimizers();
    // The optimizers leave their final list in the object's array.
    d.bo->basisdim = d.m;
  }
  if (log) {
    sysenv_printf(sys, "%d: Back from simplex resp: %d prosta: %d solsta: %d\n", 1, info->resp,
                  *prosta, *solsta);
    sysenv_printf(sys, "%d: LU isfactored: %s\n", 1, ludat_isfactored(d.factor()) ? "YES" : "NO");
  }
  if (d.m > 0 && d.bo) {
    const int32_t rc = info->resp;
    const bool luisok = (rc == 0 || rc == 4 || rc == 5 || rc == 15) && info->solvalid &&
                        ludat_isfactored(d.factor()) && bsimplex_getbasisdim(d.bo) == d.m;
    if (bsimplex_updatebasis(log, d.bo, d.m, d.A, luisok ? 1 : 0) != 0 && info->resp == 0)
      info->resp = SIMPLEX_NOMEM;
  }
  if (d.bo) ludat_setprogresscb(d.factor(), nullptr, nullptr);

  // Undo, in reverse order. The problem is always unscaled; only the
  // solution may be meaningless after a failure. A presolved problem's
  // matrices (the presolve's copy of A and its row copy) are dropped after
  // the undo, which reads neither: they keep their scaled values and stay
  // compressed.
  const bool dropmatrices = presolved;
  if (scaled) {
    // An in-place compression's undo rebuilds At from A, so only A needs
    // its units back then. Matrices about to be dropped keep their scaled
    // values, unless the dual's mapping back still reads them.
    const bool keepscaled = dropmatrices && !dz;
    const bool rebuildsAt = comp && !comp->copymode && !dz;
    spmat *atback = keepscaled || rebuildsAt ? nullptr : d.At;
    spmat *aback = keepscaled ? nullptr : d.A;
    usimplex_unscale(sys, param, info, d.m, d.n, d.objscale, &d.cfix, d.cc, d.c, aback, atback,
                     d.bkc, d.blc, d.buc, d.bkx, d.blx, d.bux, d.xc, d.xx, d.y, d.slc, d.suc,
                     d.slx, d.sux, scaled, d.rowscale, d.colscale);
  }
  d.objscale = 1.0;
  sysenv_free(sys, kSrc, __LINE__, d.rowscale);
  sysenv_free(sys, kSrc, __LINE__, d.colscale);
  d.rowscale = d.colscale = nullptr;
  sysenv_free(sys, kSrc, __LINE__, scalework);

  if (dz) {
    dualize_getprimal(sys, dz, param, info, 0, prosta, solsta, &d.m, &d.n, &d.A, &d.At, &d.bkc,
                      &d.skc, &d.blc, &d.buc, &d.bkx, &d.skx, &d.blx, &d.bux, &d.cc, &d.c,
                      &d.cfix, &d.rowwork, &d.xc, &d.xx, &d.y, &d.slc, &d.suc, &d.slx, &d.sux,
                      &d.roww, &d.colw);
    info->dualized = 0;
    info->negobj = 0;
    // The object's list belongs to the dual.
    d.bo->basisdim = 0;
    ludat_invalidate(d.factor());
    if (dz->cleanup == 7 && info->resp == 0) d.cleanupafterdual();
    param->hotstart = dz->hotstart;
    dualize_free(&dz);
    d.buffers();
  }
  if (comp) {
    comp->dropmatrices = dropmatrices;
    simplex_uncompress(sys, nullptr, info, 0, 0, 0, 0, d.cc, d.c, &d.cfix, d.A, d.At, nullptr,
                       nullptr, d.bkc, d.blc, d.buc, d.bkx, d.blx, d.bux, 0, *solsta, d.skc,
                       d.skx, d.xc, d.xx, d.y, d.slc, d.suc, d.slx, d.sux, &d.bo, nullptr, &d.m,
                       &d.n, &comp);
  }

  int32_t postresp = 0;
  if (pctx) {
    if (savedcc && savedc) {
      std::memcpy(d.cc, savedcc, sizeof(double) * mw);
      std::memcpy(d.c, savedc, sizeof(double) * nw);
      if (*solsta != SIMPLEX_SOL_DUALCER) {
        const double w = *solsta == SIMPLEX_SOL_PRIMCER ? 0.0 : 1.0;
        for (int32_t i = 0; i < mw; ++i) d.y[i] -= w * d.cc[i];
      }
    }
    if (info->resp == 0) {
      // The basis object keeps the reduced problem's list and factor: every
      // later use checks them against the keys and the matrix it is given.
      postresp = postsolv_basis(&pp, pctx, &info->presolvestats, *solsta, d.skc, d.skx, d.xc,
                                d.xx, d.y, d.slc, d.suc, d.slx, d.sux);
    }
    unreduce_release(&pp, pctx);
    d.cfix = pctx->cfix;
    prslv_free(&pctx);
    d.m = mw;
    d.n = nw;
  }
  for (int32_t k = 0; k < nranged; ++k) {
    const int32_t e = ranged[k];
    if (e < mw) {
      d.bkc[e] = SIMPLEX_BK_RA;
      if (d.skc[e] == SIMPLEX_SK_FX)
        d.skc[e] = d.slc[e] <= d.suc[e] ? SIMPLEX_SK_UP : SIMPLEX_SK_LO;
    } else {
      const int32_t j = e - mw;
      d.bkx[j] = SIMPLEX_BK_RA;
      if (d.skx[j] == SIMPLEX_SK_FX)
        d.skx[j] = d.slx[j] <= d.sux[j] ? SIMPLEX_SK_UP : SIMPLEX_SK_LO;
    }
  }
  if (ownrowcopy) spmat_free(&d.At);
  d.At = atentry;
  info->ownrowcopy = 0;
  spmat_free(&Apre);
  if (info->resp == 0) info->resp = postresp;

  sysenv_free(sys, kSrc, __LINE__, ranged);
  usimplex_pairrestore(sys, menv, info, &pairs, &d.m, &d.n, &d.bo, &d.A, &d.At, &d.bkc, &d.skc,
                       &d.blc, &d.buc, &d.bkx, &d.skx, &d.blx, &d.bux, &d.cc, &d.c, &d.cfix,
                       &d.rowwork, *solsta, &d.xc, &d.xx, &d.y, &d.slc, &d.suc, &d.slx, &d.sux,
                       &d.roww, &d.colw, m0 + n0);
  // A row-wise copy the pair search made for a caller without one.
  if (pairmadeAt && d.At != callerAt) spmat_free(&d.At);
  if (ownA) {
    spmat_free(&ownA);
    d.A = callerA;
  }
  d.ib1.release(sys);
  d.ib2.release(sys);
  d.db1.release(sys);
  d.db2.release(sys);
  param->hotstart = hotstart0;
  bsimplex_free(&ownbo);

  const int32_t e = d.event(SIMPLEX_EVT_END);
  if (info->resp == 0) info->resp = e;
  sysenv_printend(sys, "simplex", 1, log, nullptr);
  sysenv_free(sys, kSrc, __LINE__, resid);
  sysenv_free(sys, kSrc, __LINE__, d.xb);
  sysenv_free(sys, kSrc, __LINE__, savedcc);
  sysenv_free(sys, kSrc, __LINE__, savedc);
  prob->cfix = d.cfix;
}

void simplex_optimize(sysenv *sys, bufenv *buf, bufenv *buf2, mathenv *menv, simplex_param *param,
                      simplex_info *info, int32_t numcon, int32_t numvar, simplex_problem *prob,
                      spmat *A, spmat *At, int32_t *prosta, int32_t *solsta, simplex_solution *sol,
                      bsimplex **basisobj, double *roww, double *colw, void *cbhandle,
                      simplex_progressfn callback, int64_t iwsize1, int32_t *iws1,
                      int64_t iwsize2, int32_t *iws2, int64_t dwsize1, double *dws1,
                      int64_t dwsize2, double *dws2) {
  const simplex_param param0 = *param;
  const simplex_info info0 = *info;
  // The factor's tolerances as the caller set them: the optimizers move
  // them while they run; every run starts from these, and they come back
  // at the end.
  constexpr int32_t kLuTols = 4;
  constexpr int32_t kLuTolIdx[kLuTols] = {LU_TOL_ABSPIV, LU_TOL_RELPIV, LU_TOL_3, LU_TOL_REPLACE};
  double lutols[kLuTols] = {};
  int32_t pivotmode = 1;
  if (*basisobj) {
    lu *o = bsimplex_getlu(*basisobj);
    for (int32_t t = 0; t < kLuTols; ++t) lutols[t] = ludat_gettol(o, kLuTolIdx[t]);
    pivotmode = ludat_getpivotmode(o);
  }
  const bool hadobj = *basisobj != nullptr;
  auto restorelu = [&]() {
    if (!hadobj || !*basisobj) return;
    lu *o = bsimplex_getlu(*basisobj);
    for (int32_t t = 0; t < kLuTols; ++t) ludat_settol(o, kLuTolIdx[t], lutols[t]);
    ludat_setpivotmode(o, pivotmode);
  };
  Relay relay{cbhandle, callback, 0, false, {}, {}, false};
  auto run = [&]() {
    ++relay.runs;
    relay.ended = false;
    optimizeonce(sys, buf, buf2, menv, param, info, numcon, numvar, prob, A, At, prosta, solsta,
                 sol, basisobj, roww, colw, callback ? &relay : nullptr,
                 callback ? relayevent : nullptr, iwsize1, iws1, iwsize2, iws2, dwsize1, dws1,
                 dwsize2, dws2);
  };
  // The statistics cover every run; the end event comes once, after the last.
  auto finish = [&]() {
    restorelu();
    addearlier(info, relay, 1);
    if (callback && relay.ended) {
      const int32_t e = callback(sys, cbhandle, SIMPLEX_EVT_END, info);
      if (info->resp == 0) info->resp = e;
    }
  };
  run();
  if ((info->resp != 0 && info->resp != SIMPLEX_SETBACKS) || numcon < 1) return finish();
  // Measuring the optimizers' own results: KOVRA_SIMPLEX_NO_RERUN=1 keeps
  // the first run's answer, failed check or not (tests and benchmarks only).
  if (const char *v = miscutl_getenv("KOVRA_SIMPLEX_NO_RERUN"); v && v[0] == '1')
    return finish();
  // Scratch: the check clears it where it reads it.
  double *ax = sysenv_allocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(numcon));
  if (!ax) {
    info->resp = SIMPLEX_NOMEM;
    return finish();
  }
  // A claim that fails in the caller's units is not reported: the problem
  // is solved again from nothing by the dual simplex, first as configured,
  // then without presolve and scaling; a claim none of them backs becomes
  // an unknown status.
  // held: the latest run's result passed the check, which need not run again.
  bool held = false;
  for (int32_t attempt = 0; attempt < 2; ++attempt) {
    const bool setbacks = info->resp == SIMPLEX_SETBACKS;
    if (!setbacks && info->resp != 0) break;
    if (!setbacks && resultholds(&param0, numcon, numvar, prob, A, *solsta, sol, ax)) {
      held = true;
      break;
    }
    if (param0.loglevel > 0)
      sysenv_printf(sys, setbacks ? "Too many set-backs: solving again\n"
                                  : "Result fails the check in the problem's units (status %d): "
                                    "solving again\n",
                    *solsta);
    keeprun(sys, &relay, info, &info0);
    *param = param0;
    *info = info0;
    param->optimizer = 2;
    param->hotstart = 0;
    if (attempt == 1) {
      param->presolveuse = 0;
      param->scaling = 1;
    }
    // Nothing of the failed run's basis is reused; the object itself (and
    // its factor, which callers may hold) stays.
    if (*basisobj) {
      (*basisobj)->basisdim = 0;
      restorelu();
      ludat_invalidate(bsimplex_getlu(*basisobj));
      bsimplex_dropweights(*basisobj);
    }
    run();
    *param = param0;
  }
  if (info->resp == 0 && !held &&
      !resultholds(&param0, numcon, numvar, prob, A, *solsta, sol, ax))
    *prosta = *solsta = SIMPLEX_SOL_UNKNOWN;
  sysenv_free(sys, kSrc, __LINE__, ax);
  finish();
}
