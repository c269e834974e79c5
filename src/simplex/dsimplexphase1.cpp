// The dual phase one on the artificial-bounds and the zero-fixed problems.
#include "simplex/dsimplexphase1.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "simplex/dsimplexopt.h"
#include "simplex/dsimplexupd.h"
#include "simplex/psimplexcheck.h"
#include "simplex/psimplexopt.h"
#include "simplex/simplexcomp.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexstat.h"
#include "simplex/usimplexvec.h"

// Looks for a dual feasible starting basis by solving auxiliary problems written over the caller's
// own bound arrays. A stage saves the arrays, rewrites the bounds, lets solve compress, run and
// uncompress the problem, then restores the arrays and moves nonbasic values onto the real bounds.
// The artificial-bounds stage runs first when asked for; the zero-fixed stage follows if it did
// not end dual feasible. Both report through *d->solsta and info->resp, and a nonzero resp keeps a
// later stage from solving. The basis reaches the next pass through the status keys and
// param->hotstart, which is set to 1.
static const char *const kSrc = "src/simplex/dsimplexphase1";

namespace {

// The arrays a stage changes, writable, and their saved copies.
struct Arrays {
  // These pointers alias the caller's arrays in Phase and own memory in Saved, where release frees
  // them.
  int32_t *bkc, *bkx;
  double *blc, *buc, *blx, *bux, *cc, *cx;
};

struct Saved {
  sysenv *sys;
  int32_t m, n;
  bool costs;
  Arrays a{};
  // The extra element keeps the sizes nonzero when m or n is 0. After a partial failure the
  // pointers obtained stay in a, so release must be called in that case too.
  bool alloc(bool withcosts) {
    costs = withcosts;
    const size_t um = static_cast<size_t>(m) + 1, un = static_cast<size_t>(n) + 1;
    a.bkc = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, um);
    a.bkx = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, un);
    a.blc = sysenv_callocn<double>(sys, kSrc, __LINE__, um);
    a.buc = sysenv_callocn<double>(sys, kSrc, __LINE__, um);
    a.blx = sysenv_callocn<double>(sys, kSrc, __LINE__, un);
    a.bux = sysenv_callocn<double>(sys, kSrc, __LINE__, un);
    if (costs) {
      a.cc = sysenv_callocn<double>(sys, kSrc, __LINE__, um);
      a.cx = sysenv_callocn<double>(sys, kSrc, __LINE__, un);
    }
    return a.bkc && a.bkx && a.blc && a.buc && a.blx && a.bux && (!costs || (a.cc && a.cx));
  }
  void release() {
    for (int32_t *p : {a.bkc, a.bkx})
      if (p) sysenv_free(sys, kSrc, __LINE__, p);
    for (double *p : {a.blc, a.buc, a.blx, a.bux, a.cc, a.cx})
      if (p) sysenv_free(sys, kSrc, __LINE__, p);
    // Cleared pointers make a second release harmless.
    a = Arrays{};
  }
  void save(const Arrays &w) { copy(w, a); }
  void restore(const Arrays &w) { copy(a, w); }
  void copy(const Arrays &f, const Arrays &t) const {
    std::copy(f.bkc, f.bkc + m, t.bkc), std::copy(f.bkx, f.bkx + n, t.bkx);
    std::copy(f.blc, f.blc + m, t.blc), std::copy(f.buc, f.buc + m, t.buc);
    std::copy(f.blx, f.blx + n, t.blx), std::copy(f.bux, f.bux + n, t.bux);
    if (costs) std::copy(f.cc, f.cc + m, t.cc), std::copy(f.cx, f.cx + n, t.cx);
  }
};

// Variables with two finite bounds: a reduced cost of either sign is dual feasible at one of them,
// so they put no condition on a dual feasible basis.
bool fixedlike(int32_t bk) { return bk == SIMPLEX_BK_FX || bk == SIMPLEX_BK_RA; }

struct Phase {
  dsimplex_data *d;
  sysenv *sys;
  simplex_param *param;
  simplex_info *info;
  int32_t m, n, k;
  double tol;
  Arrays w;
  spmat *A, *At;

  // Compresses the auxiliary problem, solves it, maps the result back.
  void solve(double cfix, int32_t toplevel, bool primal) {
    // The compression works in place on w and the solution arrays; cm and cn become the reduced
    // sizes until the uncompression.
    int32_t cm = m, cn = n;
    simplex_comp *rec = nullptr;
    info->resp = simplex_compress(sys, param, nullptr, &cm, &cn, nullptr, 1, 0, w.cc, w.cx,
                                  &cfix, A, At, nullptr, nullptr, w.bkc, w.blc, w.buc, w.bkx,
                                  w.blx, w.bux, d->skc, d->skx, d->xc, d->xx, d->y, d->slc,
                                  d->suc, d->slx, d->sux, &rec);
    if (info->resp == 0) {
      // The copy changes sizes, bounds and reporting only; its solution pointers are those of d,
      // so the run writes its result straight into the caller's arrays.
      dsimplex_data z = *d;
      z.numcon = cm, z.numvar = cn, z.objconst = cfix, z.toplevel = toplevel, z.report = 0;
      z.initstat = 0;
      z.bkc = w.bkc, z.blc = w.blc, z.buc = w.buc, z.bkx = w.bkx, z.blx = w.blx, z.bux = w.bux;
      // The auxiliary problem only gives a start: a run that stalls on it
      // is cut off and the stage ends without a dual feasible basis.
      const int32_t maxiter = param->maxiter[k];
      // For m = 200 and n = 300 the run gets 1000 + 2500 = 3500 iterations beyond those already
      // counted.
      const int64_t cap = info->kindcount[k].iter + 1000 + 5 * static_cast<int64_t>(m + n);
      const bool capped = cap < maxiter;
      if (capped) param->maxiter[k] = static_cast<int32_t>(cap);
      if (!primal) {
        const dsimplex_bounds b{w.bkc, w.blc, w.buc, w.bkx, w.blx, w.bux};
        dsimplex_run(&z, &b, &b);
      } else {
        runprimal(&z);
      }
      param->maxiter[k] = maxiter;
      // Only a limit introduced here is turned into an ordinary end with unknown status. If the
      // caller's own limit was the smaller one, its stop remains in resp.
      if (capped && info->resp == SIMPLEX_MAXITER) info->resp = 0, *d->solsta = 0;
    }
    const int32_t solsta = *d->solsta;
    // Reached after a stop as well, because the callers restore and read the arrays in full
    // numbering.
    simplex_uncompress(sys, nullptr, info, 1, 1, 0, 0, w.cc, w.cx, &cfix, A, At, nullptr,
                       nullptr, w.bkc, w.blc, w.buc, w.bkx, w.blx, w.bux, 0, solsta, d->skc,
                       d->skx, d->xc, d->xx, d->y, d->slc, d->suc, d->slx, d->sux, nullptr,
                       nullptr, &cm, &cn, &rec);
    // The factor and the list belong to the compressed numbering: the next
    // pass starts from the status keys.
    ludat_invalidate(d->o);
    // Rows use indices 0..m-1 and columns m..m+n-1 in the basis list. Places left over get m + n,
    // which belongs to no variable.
    int32_t nb = 0;
    for (int32_t i = 0; i < m; ++i)
      if (d->skc[i] == SIMPLEX_SK_BS && nb < m) d->basis[nb++] = i;
    for (int32_t j = 0; j < n; ++j)
      if (d->skx[j] == SIMPLEX_SK_BS && nb < m) d->basis[nb++] = m + j;
    for (int32_t p = nb; p < m; ++p) d->basis[p] = m + n;
  }

  // The primal simplex on the swapped kind, with its own workspaces.
  void runprimal(dsimplex_data *z) {
    // The primal needs workspaces of its own size, computed from the compressed counts.
    int64_t i1 = 0, i2 = 0, d1 = 0, d2 = 0;
    psimplex_worksize(z->numcon, z->numvar, &i1, &i2, &d1, &d2);
    int32_t *iw1 = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(i1) + 1);
    int32_t *iw2 = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(i2) + 1);
    double *dw1 = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(d1) + 1);
    double *dw2 = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(d2) + 1);
    if (iw1 && iw2 && dw1 && dw2) {
      // The primal runs with dualized flipped, so the entry s of crash and selection is overridden
      // for that setting. Flag, entries, hotstart and curkind must all be put back, or the
      // following dual pass would run with the primal's settings.
      const int32_t dualized = info->dualized;
      const int32_t s = dualized ? 2 : 1;
      const int32_t crash0 = param->crash[s], sel0 = param->selection[s];
      info->dualized = !dualized;
      param->crash[s] = 0, param->selection[s] = 1;
      const int32_t hot = param->hotstart;
      psimplex_optimize(sys, static_cast<mathenv *>(z->optctx), param, info, 0, z->toplevel,
                        z->objscale, z->objconst, 0, z->numcon, z->numvar, nullptr, z->colscale,
                        z->cc, z->cx, A, At, w.bkc, w.blc, w.buc, w.bkx, w.blx, w.bux, z->prosta,
                        z->solsta, z->skc, z->skx, z->xc, z->xx, z->y, z->slc, z->suc, z->slx,
                        z->sux, z->basis, z->xb, z->wc, z->wx, z->o, z->cbhandle, z->cbfunc, i1,
                        iw1, i2, iw2, d1, dw1, d2, dw2);
      param->hotstart = hot;
      info->dualized = dualized;
      info->curkind = k;
      param->crash[s] = crash0, param->selection[s] = sel0;
    } else {
      info->resp = SIMPLEX_NOMEM;
    }
    for (int32_t *p : {iw1, iw2})
      if (p) sysenv_free(sys, kSrc, __LINE__, p);
    for (double *p : {dw1, dw2})
      if (p) sysenv_free(sys, kSrc, __LINE__, p);
  }

  // Values onto the real bounds after the artificial-bounds stage.
  static void place(int32_t cnt, const int32_t *bk, const double *l, const double *u,
                    int32_t *sk, double *x) {
    // Basic variables fall through untouched. A nonbasic one whose bound was artificial goes to a
    // real bound, or to 0 as superbasic if it is free: with a real lower bound of 3 only, a
    // variable that ended at its artificial upper bound gets status LO and value 3.
    for (int32_t i = 0; i < cnt; ++i) {
      const int32_t b = bk[i];
      if (sk[i] == SIMPLEX_SK_LO && simplex_haslower(b)) {
        x[i] = l[i];
      } else if (sk[i] == SIMPLEX_SK_UP && simplex_hasupper(b)) {
        x[i] = u[i];
      } else if (sk[i] == SIMPLEX_SK_FX && b == SIMPLEX_BK_FX) {
        x[i] = l[i];
      } else if (sk[i] >= SIMPLEX_SK_LO && sk[i] <= SIMPLEX_SK_FX) {
        if (b == SIMPLEX_BK_LO || b == SIMPLEX_BK_RA)
          sk[i] = SIMPLEX_SK_LO, x[i] = l[i];
        else if (b == SIMPLEX_BK_UP)
          sk[i] = SIMPLEX_SK_UP, x[i] = u[i];
        else if (b == SIMPLEX_BK_FX)
          sk[i] = SIMPLEX_SK_FX, x[i] = l[i];
        else
          sk[i] = SIMPLEX_SK_SB, x[i] = 0.0;
      }
    }
  }

  // Values onto the real bounds after the zero-fixed stage.
  void placezero(int32_t cnt, const int32_t *bk, const double *l, const double *u,
                 const double *sl, const double *su, int32_t *sk, double *x) const {
    for (int32_t i = 0; i < cnt; ++i) {
      if (sk[i] == SIMPLEX_SK_LO) {
        x[i] = l[i];
      } else if (sk[i] == SIMPLEX_SK_UP) {
        x[i] = u[i];
      } else if (sk[i] == SIMPLEX_SK_FX) {
        // A ranged variable that was fixed at zero now needs a side, and the sign of its net
        // reduced cost picks it. A value of 0 goes to the lower bound, a clearly negative one to
        // the upper, which keeps it dual feasible.
        if (bk[i] == SIMPLEX_BK_FX)
          x[i] = l[i];
        else if (sl[i] - su[i] > -tol)
          sk[i] = SIMPLEX_SK_LO, x[i] = l[i];
        else
          sk[i] = SIMPLEX_SK_UP, x[i] = u[i];
      }
    }
  }

  // Tests the net reduced costs against the bound kinds in w, so the real bounds must be restored
  // first. Fixed and ranged variables pass with either sign.
  bool dualfeasible() const {
    auto ok = [&](int32_t bk, double dd) {
      switch (bk) {
        case SIMPLEX_BK_LO: return dd >= -tol;
        case SIMPLEX_BK_UP: return dd <= tol;
        case SIMPLEX_BK_FR: return std::fabs(dd) <= tol;
        default: return true;
      }
    };
    for (int32_t i = 0; i < m; ++i)
      if (!ok(w.bkc[i], d->slc[i] - d->suc[i])) return false;
    for (int32_t j = 0; j < n; ++j)
      if (!ok(w.bkx[j], d->slx[j] - d->sux[j])) return false;
    return true;
  }

  // The artificial-bounds stage; true when it ends dual feasible.
  bool artificial(bool useprimal, int32_t *toplevel) {
    // Copies of the costs are kept as well, so restore brings back cc and cx along with the
    // bounds.
    Saved s{sys, m, n, true};
    const double aux = info->dualform ? -1.0 : 1.0;
    bool feasible = false;
    if (!s.alloc(true)) {
      info->resp = SIMPLEX_NOMEM;
    } else if (info->resp == 0) {
      s.save(w);
      int32_t c = 0;
      int64_t z = 0;
      // Counts nonempty columns that are neither fixed nor ranged. With none, the stage solves
      // nothing and returns false, which hands over to the zero-fixed stage.
      for (int32_t j = 0; j < n; ++j) {
        const int64_t len = A->ptre[j] - A->ptrb[j];
        if (!fixedlike(w.bkx[j]) && len > 0) ++c, z += len;
      }
      if (c > 0) {
        // The bounds of these variables are about to become fixed at zero, so a nonbasic status
        // from the given basis has to become FX to match.
        if (param->hotstart != 0) {
          for (int32_t i = 0; i < m; ++i)
            if (fixedlike(w.bkc[i]) && d->skc[i] != SIMPLEX_SK_BS) d->skc[i] = SIMPLEX_SK_FX;
          for (int32_t j = 0; j < n; ++j)
            if (fixedlike(w.bkx[j]) && d->skx[j] != SIMPLEX_SK_BS) d->skx[j] = SIMPLEX_SK_FX;
        }
        const double avg = static_cast<double>(z) / c;
        // For the dual run each kind ends up ranged or fixed, which lets a basis be made dual
        // feasible by choosing sides. For the primal run one-sided and free variables keep their
        // kind, with the finite bound moved to 0.
        auto box = [&](int32_t *bk, double *l, double *u, double scale) {
          switch (*bk) {
            case SIMPLEX_BK_LO:
              *l = 0.0;
              // The box grows with the column length: 6 entries against an average of 3 give scale
              // 2, so a draw of 0.5 puts the upper bound at 2.
              if (!useprimal) *bk = SIMPLEX_BK_RA, *u = scale * usimplex_rand(&info->randstate) + 1.0;
              break;
            case SIMPLEX_BK_UP:
              *u = 0.0;
              if (!useprimal) *bk = SIMPLEX_BK_RA, *l = -(scale * usimplex_rand(&info->randstate) + 1.0);
              break;
            case SIMPLEX_BK_FR:
              if (!useprimal) {
                // Two separate statements fix the order of the draws, so the same random state
                // gives the same box.
                const double r1 = usimplex_rand(&info->randstate);
                const double r2 = usimplex_rand(&info->randstate);
                *bk = SIMPLEX_BK_RA, *l = -10000.0 * (r1 + 1.0), *u = 10000.0 * (r2 + 1.0);
              }
              break;
            default: *bk = SIMPLEX_BK_FX, *l = *u = 0.0; break;
          }
        };
        for (int32_t i = 0; i < m; ++i) box(&w.bkc[i], &w.blc[i], &w.buc[i], 1.0);
        for (int32_t j = 0; j < n; ++j)
          box(&w.bkx[j], &w.blx[j], &w.bux[j],
              static_cast<double>(A->ptre[j] - A->ptrb[j]) / avg);
        if (!useprimal) info->sbfix = 2;
        solve(aux, *toplevel, useprimal);
        // Set again because the run may have changed it; dsimplex_phase1 puts the entry value back
        // after the stage.
        if (!useprimal) info->sbfix = 2;
        param->hotstart = 1;
        // The bounds must be real again before values are placed and signs tested. The status of
        // the auxiliary run is then dropped: dual feasible is assumed and withdrawn if a reduced
        // cost has the wrong sign.
        s.restore(w);
        *d->solsta = SIMPLEX_SOL_DFEAS;
        place(m, w.bkc, w.blc, w.buc, d->skc, d->xc);
        place(n, w.bkx, w.blx, w.bux, d->skx, d->xx);
        if (!dualfeasible()) *d->solsta = 0;
        *toplevel = 0;
        // A stop during the run overrides a passed sign test.
        feasible = info->resp == 0 && *d->solsta == SIMPLEX_SOL_DFEAS;
      }
    }
    s.release();
    return feasible;
  }

  void zerofixed(int32_t toplevel) {
    // The costs are not copied here, so restore brings back the bounds only.
    Saved s{sys, m, n, false};
    if (!s.alloc(false)) {
      info->resp = SIMPLEX_NOMEM;
    } else if (info->resp == 0) {
      s.save(w);
      // Ranged variables become fixed at 0 along with the fixed ones; one-sided and free variables
      // keep their bounds.
      for (int32_t i = 0; i < m; ++i)
        if (fixedlike(w.bkc[i])) w.bkc[i] = SIMPLEX_BK_FX, w.blc[i] = w.buc[i] = 0.0;
      for (int32_t j = 0; j < n; ++j)
        if (fixedlike(w.bkx[j])) w.bkx[j] = SIMPLEX_BK_FX, w.blx[j] = w.bux[j] = 0.0;
      solve(d->objconst, toplevel, false);
      s.restore(w);
      // An optimum of the auxiliary problem proves only dual feasibility for the real one, so it
      // is reported as DFEAS. DFEAS and the dual certificate pass through, and other statuses
      // become 0.
      const int32_t st = *d->solsta;
      // A ray of the auxiliary problem is one of the real problem: its
      // values stay as they are.
      if (st != SIMPLEX_SOL_DUALCER) {
        placezero(m, w.bkc, w.blc, w.buc, d->slc, d->suc, d->skc, d->xc);
        placezero(n, w.bkx, w.blx, w.bux, d->slx, d->sux, d->skx, d->xx);
      }
      *d->solsta = st == SIMPLEX_SOL_OPTIMAL ? SIMPLEX_SOL_DFEAS
                   : st == SIMPLEX_SOL_DFEAS || st == SIMPLEX_SOL_DUALCER ? st
                                                                          : 0;
      param->hotstart = 1;
    }
    s.release();
  }
};

}  // namespace

int32_t dsimplex_phase1(dsimplex_data *d, int32_t artificial, int32_t useprimal) {
  const int32_t m = d->numcon, n = d->numvar;
  // Without rows or columns nothing is touched, not even statistics or the phase flag.
  if (m == 0 || n == 0) return 0;
  simplex_info *info = d->info;
  simplex_param *param = d->param;
  const int32_t k = info->curkind;
  const int32_t sbfix = info->sbfix;
  info->inphase1 = 1;
  if (d->initstat) usimplex_kindstart(d->sys, info, k, m, n);
  int32_t toplevel = d->toplevel;
  if (toplevel && d->cbfunc) {
    int32_t code = 45;
    usimplex_finishresult(info, &code);
    // A nonzero answer lands in resp, which both stages test before they change a bound.
    info->resp = d->cbfunc(d->sys, d->cbhandle, code, info);
  }
  // The stages change the problem in place and restore it before return.
  Phase p{d, d->sys, param, info, m, n, k, param->tols[k],
          Arrays{const_cast<int32_t *>(d->bkc), const_cast<int32_t *>(d->bkx),
                 const_cast<double *>(d->blc), const_cast<double *>(d->buc),
                 const_cast<double *>(d->blx), const_cast<double *>(d->bux), d->cc, d->cx},
          const_cast<spmat *>(d->acol), d->arow};
  bool done = false;
  if (artificial) {
    done = p.artificial(useprimal != 0, &toplevel);
    // The stage may leave sbfix at 2, so the entry value returns before the zero-fixed stage runs.
    info->sbfix = sbfix;
  }
  // A stop in the first stage also leaves done false; zerofixed then sees the nonzero resp and
  // solves nothing.
  if (!done) p.zerofixed(toplevel);
  info->inphase1 = 0;
  info->kindcount[k].infiter += info->kindcount[k].iter;
  // This is the counter of the whole kind, so without initstat it includes iterations made before
  // this call.
  return info->kindcount[k].iter;
}
