// The dual simplex entry, its passes and the certification.
#include "simplex/dsimplexopt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/ludat.h"
#include "simplex/dsimplexcrash.h"
#include "simplex/dsimplexphase1.h"
#include "simplex/dsimplexrec.h"
#include "simplex/dsimplexstart.h"
#include "simplex/dsimplexupd.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexbnd.h"
#include "simplex/usimplexfac.h"
#include "simplex/usimplexrep.h"
#include "simplex/usimplexstat.h"
#include "simplex/usimplexval.h"

static const char *const kSrc = "src/simplex/dsimplexopt";

namespace {

bool final(int32_t solsta) {
  return solsta == SIMPLEX_SOL_OPTIMAL || solsta == SIMPLEX_SOL_PRIMCER ||
         solsta == SIMPLEX_SOL_DUALCER;
}

// A progress event through the dualized-problem mapping; the answer.
int32_t event(dsimplex_data *d, int32_t code) {
  usimplex_finishresult(d->info, &code);
  return d->cbfunc(d->sys, d->cbhandle, code, d->info);
}

// The duals of a pass's start: given ones when they are dual feasible,
// else y solving B'y = c_B (or y = 0 when that is already dual feasible on
// a dual form); slc, slx then hold the reduced costs, suc, sux zero.
void dualstart(dsimplex_data *d, const dsimplex_bounds *bnd) {
  sysenv *sys = d->sys;
  simplex_param *param = d->param;
  simplex_info *info = d->info;
  const int32_t m = d->numcon, n = d->numvar, k = info->curkind, hs = param->hotstart;
  const double tol = param->tols[k];
  auto fold = [&]() {
    for (int32_t i = 0; i < m; ++i) d->slc[i] -= d->suc[i], d->suc[i] = 0.0;
    for (int32_t j = 0; j < n; ++j) d->slx[j] -= d->sux[j], d->sux[j] = 0.0;
  };
  auto given = [&]() {
    for (int32_t i = 0; i < m; ++i) d->y[i] = d->slc[i] - d->suc[i] - d->cc[i];
  };
  if (info->dualsgiven) {
    given();
    fold();
    return;
  }
  bool zerobasic = true;
  if (!param->dualinfstart) {
    if (hs == 1 || hs == 3 || hs == 5 || hs == 6) {
      if (dsimplex_dualstartok(param, info, m, n, bnd, d->skc, d->skx, d->cc, d->slc, d->suc,
                               d->slx, d->sux, d->y)) {
        fold();
        return;
      }
      param->dualinfstart = 1;
    } else {
      given();
      zerobasic = hs == 0 || hs == 4;
    }
  }
  fold();
  if (zerobasic)
    for (int32_t i = 0; i < m; ++i) {
      const int32_t j = d->basis[i];
      (j < m ? d->slc[j] : d->slx[j - m]) = 0.0;
    }
  bool zero = info->dualform && hs == 0;
  for (int32_t i = 0; i < m && zero; ++i) {
    const int32_t bk = bnd->bkc[i];
    const double c = d->cc[i];
    if ((bk == SIMPLEX_BK_LO && c < -tol) || (bk == SIMPLEX_BK_UP && c > tol) ||
        (bk == SIMPLEX_BK_FR && std::fabs(c) > tol))
      zero = false;
  }
  if (zero) {
    for (int32_t i = 0; i < m; ++i) d->y[i] = 0.0;
  } else if (m > 0) {
    // Twice: the second solve refines the first.
    for (int32_t pass = 0; pass < 2; ++pass)
      usimplex_computey(sys, param, k, info, m, n, 0.0, d->cc, d->cx, d->acol,
                        nullptr, d->y, d->slc, d->slx, d->basis, d->o, nullptr, nullptr, d->rwsz,
                        d->rws);
  }
  usimplex_reducedcosts(sys, param, m, n, d->cc, d->cx, d->acol, nullptr, d->y, d->slc, d->slx);
}

// The dual crash of a pass; a changed basis is factored, its basic values
// and the reduced costs formed again.
void crashstart(dsimplex_data *d, const dsimplex_bounds *bnd, const dsimplex_bounds *org) {
  sysenv *sys = d->sys;
  simplex_param *param = d->param;
  simplex_info *info = d->info;
  const int32_t m = d->numcon, n = d->numvar, k = info->curkind;
  int32_t changed = 0;
  dsimplex_crash(d, bnd, org, &changed);
  if (changed <= 0 || info->resp != 0) return;
  int64_t fi = 0, fd = 0;
  if (usimplex_luworksize(sys, m, d->iwsz, d->rwsz, &fi, &fd) != 0)
    sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
  ludat_invalidate(d->o);
  int32_t repaired = 0, nart = 0, fixedleft = 0;
  usimplex_handlelresp(sys, param, k, info, m, n, d->acol, d->arow, bnd->bkc, d->cc, bnd->blc,
                       bnd->buc, bnd->bkx, d->cx, bnd->blx, bnd->bux, d->skc, d->skx, d->xc,
                       d->xx, d->y, d->basis, d->xb, 1, 1, d->o, 14, &repaired, 1, &nart,
                       nullptr, &fixedleft, nullptr, d->iwsz, d->iws, d->rwsz, d->rws);
  if (info->resp != 0 || !ludat_isfactored(d->o)) return;
  for (int32_t i = 0; i < m; ++i) d->xb[i] = 0.0;
  usimplex_scatterbasic(sys, m, d->basis, d->xc, d->xx, d->xb);
  usimplex_computexb(sys, param, k, info, m, n, 0.0, d->acol, nullptr, d->xc, d->xx, d->basis,
                     d->xb, d->o, nullptr, nullptr, d->rwsz, d->rws);
  usimplex_scatterbasic(sys, m, d->basis, d->xc, d->xx, d->xb);
  // The duals of the new basis (the crash's moves chose it); zero basic
  // reduced costs first, so that the solves correct y fully.
  for (int32_t i = 0; i < m; ++i) {
    const int32_t j = d->basis[i];
    (j < m ? d->slc[j] : d->slx[j - m]) = 0.0;
  }
  for (int32_t pass = 0; pass < 2; ++pass)
    usimplex_computey(sys, param, k, info, m, n, 0.0, d->cc, d->cx, d->acol, nullptr, d->y,
                      d->slc, d->slx, d->basis, d->o, nullptr, nullptr, d->rwsz, d->rws);
  usimplex_reducedcosts(sys, param, m, n, d->cc, d->cx, d->acol, nullptr, d->y, d->slc, d->slx);
}

// Working bounds of a run: propagated implied bounds, widened a little at
// random, on copies so that the caller's arrays stay untouched. Stamps and
// the change list tie the removal after the passes to the preparation.
struct WorkBounds {
  sysenv *sys;
  int32_t m, n;
  int32_t *bkc = nullptr, *bkx = nullptr;
  double *blc = nullptr, *buc = nullptr, *blx = nullptr, *bux = nullptr;
  int32_t *stamplc = nullptr, *stampuc = nullptr, *stamplx = nullptr, *stampux = nullptr;
  int32_t *chglist = nullptr;
  int32_t numchg = 0;
  bool changed = false;

  WorkBounds(sysenv *s, int32_t mm, int32_t nn) : sys(s), m(mm), n(nn) {}
  ~WorkBounds() {
    for (int32_t *a : {bkc, bkx, stamplc, stampuc, stamplx, stampux, chglist})
      sysenv_free(sys, kSrc, __LINE__, a);
    for (double *a : {blc, buc, blx, bux}) sysenv_free(sys, kSrc, __LINE__, a);
  }
  // False when memory runs short.
  bool allocate() {
    auto ia = [&](int64_t k) { return sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(k) + 1); };
    auto da = [&](int64_t k) { return sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(k) + 1); };
    bkc = ia(m), bkx = ia(n), stamplc = ia(m), stampuc = ia(m), stamplx = ia(n), stampux = ia(n);
    chglist = ia(2 * (static_cast<int64_t>(m) + n));
    blc = da(m), buc = da(m), blx = da(n), bux = da(n);
    return bkc && bkx && stamplc && stampuc && stamplx && stampux && chglist && blc && buc &&
           blx && bux;
  }
  dsimplex_bounds bounds() const { return dsimplex_bounds{bkc, blc, buc, bkx, blx, bux}; }

  void prepare(dsimplex_data *d) {
    std::copy(d->bkc, d->bkc + m, bkc), std::copy(d->blc, d->blc + m, blc);
    std::copy(d->buc, d->buc + m, buc), std::copy(d->bkx, d->bkx + n, bkx);
    std::copy(d->blx, d->blx + n, blx), std::copy(d->bux, d->bux + n, bux);
    int32_t ok = 0;
    usimplex_prepbounds(sys, d->param, d->info, 1, 1, &ok, m, n, nullptr, nullptr,
                        const_cast<spmat *>(d->acol), d->arow, d->bkc, d->blc, d->buc, d->bkx,
                        d->blx, d->bux, bkc, blc, buc, bkx, blx, bux, *d->prosta, *d->solsta,
                        d->skc, d->skx, d->xc, d->xx, d->y, d->slc, d->suc, d->slx, d->sux,
                        stamplc, stampuc, stamplx, stampux, &numchg, chglist);
    // Bounds proved infeasible are left to the passes on the caller's
    // bounds, which end with a certificate.
    if (!ok) return;
    auto same = [](const auto *a, const auto *b, int32_t k) {
      return k == 0 || std::memcmp(a, b, static_cast<size_t>(k) * sizeof(*a)) == 0;
    };
    changed = !(same(bkc, d->bkc, m) && same(blc, d->blc, m) && same(buc, d->buc, m) &&
                same(bkx, d->bkx, n) && same(blx, d->blx, n) && same(bux, d->bux, n));
  }

  // The result against the caller's bounds: negative when a certificate's
  // duals need repair, positive when a clean-up pass is needed.
  int32_t restore(dsimplex_data *d) {
    int32_t r = 0;
    usimplex_unprepbounds(sys, d->param, d->info, changed ? 1 : 0, &r, m, n, d->basis, nullptr,
                          nullptr, const_cast<spmat *>(d->acol), d->arow, d->bkc, d->blc, d->buc,
                          d->bkx, d->blx, d->bux, bkc, blc, buc, bkx, blx, bux, *d->prosta,
                          *d->solsta, d->skc, d->skx, d->xc, d->xx, d->y, d->slc, d->suc, d->slx,
                          d->sux, stamplc, stampuc, stamplx, stampux, &numchg, chglist);
    return r;
  }
};

void confirm(dsimplex_data *d, const dsimplex_bounds *caller, int32_t r);

}  // namespace

void dsimplex_run(dsimplex_data *d, const dsimplex_bounds *bnd, const dsimplex_bounds *org) {
  sysenv *sys = d->sys;
  simplex_param *param = d->param;
  simplex_info *info = d->info;
  const int32_t m = d->numcon, n = d->numvar, k = info->curkind;
  *d->prosta = *d->solsta = 0;
  if (info->resp != 0) return;
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  if (d->toplevel && d->cbfunc) (void)event(d, 46);
  info->resp = 0;
  info->primobj = info->primfeas = info->dualobj = info->dualfeas = 0.0;
  info->inithotstart[k] = param->hotstart != 0;
  info->initbasnum[k] = info->initbasnum[0];
  info->initbasrank[k] = info->initbasrank[0];
  info->initlufactored[k] = info->initlufactored[0];
  if (param->resetiter[k] || param->hotstart == 0) {
    info->kindcount[k].iter = info->kindcount[k].infiter = info->kindcount[k].degiter = 0;
  }
  if (param->hotstart == 0) ludat_invalidate(d->o);
  dsimplex_startbasis(sys, param, info, m, n, bnd, org, d->skc, d->skx, d->xc, d->xx, d->slc,
                      d->suc, d->slx, d->sux, d->basis, d->o);
  int64_t fi = 0, fd = 0;
  if (!ludat_isfactored(d->o)) {
    if (param->loglevel) sysenv_printf(sys, "%d: Refactorizing the basis\n", 30160);
    if (usimplex_luworksize(sys, m, d->iwsz, d->rwsz, &fi, &fd) != 0)
      sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
    if (info->resp == 0) {
      int32_t repaired = 0, nart = 0, fixedleft = 0;
      usimplex_handlelresp(sys, param, k, info, m, n, d->acol, d->arow, bnd->bkc, d->cc, bnd->blc,
                           bnd->buc, bnd->bkx, d->cx, bnd->blx, bnd->bux, d->skc, d->skx, d->xc,
                           d->xx, d->y, d->basis, d->xb, 1, 1, d->o, 14, &repaired, 1, &nart,
                           nullptr, &fixedleft, nullptr, d->iwsz, d->iws, d->rwsz, d->rws);
      info->initbasrank[k] = m - nart;
    }
  }
  bool alt = false;
  if (info->resp == 0 && param->hotstart != 8 && param->hotstart != 9) {
    dualstart(d, bnd);
    crashstart(d, bnd, org);
    if (info->resp != 0) {
      // Short of memory in the crash: the basis list may be incomplete.
      param->dualinfstart = 0;
      info->dualsgiven = 0;
      return;
    }
    // Basic reduced costs left by the solves send the pass to the
    // alternative loop first.
    const double t = std::max(param->tols[k], 1e-6);
    for (int32_t i = 0; i < m && !alt; ++i) {
      const int32_t j = d->basis[i];
      alt = std::fabs(j < m ? d->slc[j] : d->slx[j - m]) > t;
    }
    for (int64_t t = 0; t < std::min<int64_t>(2 * static_cast<int64_t>(m), d->rwsz2); ++t)
      d->rws2[t] = 0.0;
  }
  if (param->hotstart == 8 || param->hotstart == 9) {
    // The previous pass's multipliers become reduced costs again.
    for (int32_t i = 0; i < m; ++i) d->slc[i] -= d->suc[i], d->suc[i] = 0.0;
    for (int32_t j = 0; j < n; ++j) d->slx[j] -= d->sux[j], d->sux[j] = 0.0;
  }
  if (m > 0) usimplex_gatherbasic(sys, m, d->basis, d->xc, d->xx, d->xb);
  if (info->sbfix == 2)
    dsimplex_sbfix(param, info, m, n, bnd, d->skc, d->skx, d->xc, d->xx, d->slc, d->slx);
  if (d->toplevel && d->cbfunc) {
    const int32_t a = event(d, 47);
    if (info->resp == 0) info->resp = a;
  }
  usimplex_timerstart(sys, param, info, k, 32, &start);
  param->dualinfstart = 0;
  info->dualsgiven = 0;
  if (final(*d->solsta) || info->resp != 0) return;
  const int32_t hs = param->hotstart;
  if (hs == 8 || hs == 9 || alt) {
    dsimplex_dualpush(d, bnd, nullptr, alt && hs != 8 && hs != 9 ? 1 : 0);
    if (info->resp != 0 || final(*d->solsta) || hs == 8 || hs == 9) return;
  }
  dsimplex_select(d, bnd, org);
}

void dsimplex_certify(dsimplex_data *d, const dsimplex_bounds *bnd) {
  simplex_param *param = d->param;
  simplex_info *info = d->info;
  sysenv *sys = d->sys;
  const int32_t m = d->numcon, n = d->numvar;
  const int32_t deblev = param->loglevel;
  if (*d->solsta != SIMPLEX_SOL_PRIMCER) {
    info->sbfix = 0;
    param->loglevel = deblev;
    return;
  }
  double *zc = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(m) + 1);
  double *zx = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(n) + 1);
  if (!zc || !zx) {
    info->resp = SIMPLEX_NOMEM;
  } else {
    info->certifying = 1;
    info->certobj = info->dualobj;
    dsimplex_data z = *d;
    z.cc = zc, z.cx = zx, z.toplevel = 0, z.objconst = 0.0;
    param->hotstart = 8;
    dsimplex_run(&z, bnd, bnd);
    if (*d->solsta == SIMPLEX_SOL_PRIMCER) {
      *d->prosta = SIMPLEX_PRO_PINFEAS;
    } else {
      dsimplex_certsplit(m, n, bnd->bkc, d->skc, d->slc, d->suc, bnd->bkx, d->skx, d->slx,
                         d->sux);
      param->hotstart = 1;
      info->sbfix = 2;
      dsimplex_run(&z, bnd, bnd);
      if (info->resp == SIMPLEX_OBJCUT) {
        *d->solsta = SIMPLEX_SOL_PRIMCER;
        *d->prosta = SIMPLEX_PRO_PINFEAS;
      }
      if (*d->solsta != SIMPLEX_SOL_PRIMCER) {
        *d->prosta = *d->solsta = 0;
        if (info->resp == 0) info->resp = 9;
      }
    }
  }
  info->certifying = 0;
  sysenv_free(sys, kSrc, __LINE__, zc);
  sysenv_free(sys, kSrc, __LINE__, zx);
  info->sbfix = 0;
  param->loglevel = deblev;
}

namespace {

// A primal feasible result left for the caller's primal simplex.
bool handedover(const simplex_info *info, int32_t solsta) {
  return info->primalafterdual && info->cleanup && info->resp == 0 &&
         solsta == SIMPLEX_SOL_PFEAS;
}

// A result of the working bounds carried back to the caller's: a primal
// certificate goes through the certification; any other point that is not
// a ray gets one more pass from its basis on the caller's bounds, since the
// removal may have moved nonbasic values off the implied bounds (the pass
// ends at once when the point is still optimal). A stopped run only keeps
// what still holds.
void confirm(dsimplex_data *d, const dsimplex_bounds *caller, int32_t r) {
  simplex_param *param = d->param;
  simplex_info *info = d->info;
  const int32_t hotstart = param->hotstart, toplevel = d->toplevel;
  if (*d->solsta == SIMPLEX_SOL_DUALCER) return;
  if (info->resp != 0) {
    if (r != 0) {
      *d->solsta = *d->prosta = 0;
      info->cleanup = 1;
      info->sbfix = 0;
    }
    return;
  }
  if (*d->solsta == SIMPLEX_SOL_PRIMCER) {
    // The implied bounds hold every point of the caller's, so a certificate
    // they do not confirm was numerical: the passes go on from here.
    dsimplex_certify(d, caller);
    if (*d->solsta == SIMPLEX_SOL_PRIMCER || info->resp != 9) return;
    info->resp = 0;
  }
  if (handedover(info, *d->solsta)) return;
  param->hotstart = 1;
  info->sbfix = 2;
  d->toplevel = 0;
  const int32_t cleanup = info->cleanup;
  info->cleanup = 0;
  // The passes start from the basis reached, as a hot start: costs
  // perturbed afresh would move it off its optimum.
  const int32_t nohotstart = info->nohotstart;
  info->nohotstart = 0;
  for (int32_t pass = 0; pass < 3; ++pass) {
    dsimplex_run(d, caller, caller);
    info->sbfix = 0;
    if (info->cleanup || info->resp != 0 || final(*d->solsta)) break;
  }
  info->nohotstart = nohotstart;
  param->hotstart = hotstart;
  d->toplevel = toplevel;
  info->sbfix = 0;
  if (!final(*d->solsta) && (r != 0 || cleanup)) info->cleanup = 1;
}

}  // namespace

void dsimplex_optimize(dsimplex_data *d) {
  sysenv *sys = d->sys;
  simplex_param *param = d->param;
  simplex_info *info = d->info;
  const int32_t m = d->numcon, n = d->numvar;
  *d->prosta = *d->solsta = 0;
  const int32_t k = info->dualized ? 1 : 2;
  info->curkind = k;
  if (d->initstat) usimplex_kindstart(sys, info, k, m, n);
  const int32_t toplevel = d->toplevel;
  if (toplevel && d->cbfunc) info->resp = event(d, 45);
  const int32_t deblev = param->loglevel;
  info->nohotstart = param->hotstart == 0;
  if (toplevel) usimplex_printparam(sys, param, k, 1);
  int32_t reflimit = 0;
  ludat_getrefactorlimit(d->o, 1, &reflimit);
  if (param->refactorfreq[k] > 0) ludat_setrefactorlimit(d->o, 1, param->refactorfreq[k]);
  const dsimplex_bounds caller{d->bkc, d->blc, d->buc, d->bkx, d->blx, d->bux};
  WorkBounds wb(sys, m, n);
  if (info->resp == 0 && !param->lowerobjcutfinite && !param->upperobjcutfinite &&
      param->hotstart == 0) {
    if (wb.allocate())
      wb.prepare(d);
    else
      info->resp = SIMPLEX_NOMEM;
  }
  const dsimplex_bounds work = wb.changed ? wb.bounds() : caller;
  if (param->hotstart == 0 && param->dualphaseone > 0 && info->resp == 0) {
    dsimplex_data p = *d;
    p.bkc = work.bkc, p.blc = work.blc, p.buc = work.buc;
    p.bkx = work.bkx, p.blx = work.blx, p.bux = work.bux;
    (void)dsimplex_phase1(&p, param->dualphaseone >= 2, param->dualphaseone >= 3);
  }
  d->toplevel = toplevel;
  while (info->resp == 0 && !final(*d->solsta)) {
    dsimplex_run(d, &work, &caller);
    d->toplevel = 0;
    if (info->cleanup || param->hotstart == 8 || param->hotstart == 9 || info->resp != 0) break;
  }
  d->toplevel = toplevel;
  if (wb.changed) {
    const int32_t r = wb.restore(d);
    confirm(d, &caller, r);
  }
  if (param->hotstart != 8 && param->hotstart != 9 && *d->solsta == 0 && m > 0 &&
      ludat_isfactored(d->o)) {
    for (int32_t i = 0; i < m; ++i) d->xb[i] = 0.0;
    usimplex_scatterbasic(sys, m, d->basis, d->xc, d->xx, d->xb);
    usimplex_computexb(sys, param, k, info, m, n, 0.0, d->acol, nullptr, d->xc, d->xx, d->basis,
                       d->xb, d->o, nullptr, nullptr, d->rwsz, d->rws);
    usimplex_scatterbasic(sys, m, d->basis, d->xc, d->xx, d->xb);
  }
  if (handedover(info, *d->solsta)) info->primalclean = 1;
  ludat_setrefactorlimit(d->o, 1, reflimit);
  usimplex_kindend(sys, info, k);
  if (d->report) {
    usimplex_printresult(sys, param, info, m, n, *d->prosta, *d->solsta, k, 1);
    if (toplevel && d->cbfunc) {
      const int32_t a = event(d, 50);
      if (info->resp == 0) info->resp = a;
    }
  }
  param->loglevel = deblev;
}
