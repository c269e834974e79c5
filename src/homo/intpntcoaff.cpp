#include "homo/intpntcoaff.h"

#include <algorithm>
#include <cmath>

#include "cpub/cotton.h"
#include "cpub/sossm.h"
#include "cpub/sysenv.h"
#include "homo/intpntco.h"
#include "homo/intpntcodir.h"
#include "homo/intpntcoloop.h"
#include "homo/intpntconewton.h"
#include "homo/intpntcoscal.h"
#include "homo/intpntcoupd.h"
#include "homo/ipfac.h"
#include "math/kosm.h"
#include "math/mathenv.h"
#include "math/mathenvcpu.h"

namespace {

const char *const kSrc = "src/homo/intpntcoaff";
const double kH = 0.7071067811865475;

double *carve(intpntco_work *w, int64_t *pos, double *buf, int64_t n) {
  double *p = nullptr;
  w->menv->ops.slice(w->menv, kSrc, __LINE__, pos, 0, buf, n, &p);
  return p;
}

int32_t loglevel(const intpntco_work *w) { return std::max(w->param->loglevel, 0); }

// min(a, b), the other value when one is NaN.
double nanmin(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

double dot(int64_t n, const double *a, const double *b) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

double maxabs(int64_t n, const double *x) {
  double v = 0.0;
  for (int64_t i = 0; i < n; ++i) v = std::max(v, std::fabs(x[i]));
  return v;
}

void turnrotated(const intpntco_work *w, double *v) {
  const uint32_t *cs = w->conestart;
  const int32_t Q = w->conecounts[1], R = w->conecounts[2];
  for (int32_t k = Q; k < Q + R; ++k) {
    if (cs[k + 1] - cs[k] < 2) continue;
    double *h = v + (cs[k] - cs[0]);
    const double a = h[0], b = h[1];
    h[0] = (a + b) * kH;
    h[1] = (a - b) * kH;
  }
}

int32_t threedcount(const intpntco_work *w) {
  return w->numcone > 0 ? w->conecounts[3] + w->conecounts[4] : 0;
}

// A failed direction solve: out of space stays 1, anything else is a stall.
void dirfailed(intpntco_work *w, int32_t st) {
  if (w->stopcode == 0) w->stopcode = st == 1 ? 1 : INTPNTCO_STA_STALL;
}

void stepdata(intpntco_work *w, intpntco_scaling *sc, intpntcoaff_dir *d, intpntcoaff_pass *p) {
  intpntco_dircoefs(w, sc, d->dx, d->dbarx, d->dxsl, d->ds, d->dbars, d->dssl, d->dtau, d->dkappa,
                    &p->xdssdx, &p->dxds, p->lxs, p->xs, p->qa, p->qb, p->qc, p->qd, p->bare,
                    p->barf);
}

// An affine step longer than this tests the point it reaches for optimality.
const double kFullStep = 0.9999;

// The update's gap test: a step alpha must bring the gap to at most
// 1 - kGapFall alpha (1 - gamma) times what it was.
const double kGapFall = 0.2;

// Steps to the boundary of the direction into *pa, *da (semidefinite steps
// below provefrom unproven); a failed semidefinite kernel becomes stopcode.
void boundary(intpntco_work *w, intpntco_scaling *sc, intpntcoaff_dir *d, intpntcoaff_pass *p,
              double provefrom, double *pa, double *da, int64_t *slicepos, double *slicebuf) {
  const int32_t st = intpntco_maxstep(w, sc, d->dx, d->dbarx, d->dxsl, d->ds, d->dsu, d->dbars,
                                      d->dssl, d->dtau, d->dkappa, p->qa, p->qb, p->qc, p->qd,
                                      provefrom, pa, da, slicepos, slicebuf);
  if (st != 0 && w->stopcode == 0) w->stopcode = st;
}

}  // namespace

// ---------------------------------------------------------------------------
// Factorization.

int32_t intpntcoaff_factor(intpntco_work *w, intpntco_scaling *sc) {
  if (w->stopcode != 0) {
    ++sc->iter;
    return w->stopcode;
  }
  ipfac *f = w->factor;
  for (int32_t retry = 0;; ++retry) {
    double start = 0.0;
    intpntco_timerstart(w, &start);
    ipfac_putdparam(f, 1, sc->regrel);
    ipfac_putdparam(f, 3, sc->regaux);
    ipfac_putdparam(f, 2, sc->regabs);
    const int32_t r =
        f->ops.numfactor(f, sc->hdiag, sc->lrv, sc->lrw, sc->lrv2, sc->lrw2, 0.0, sc->barw, w->acol,
                         nullptr, w->sdpa, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                         nullptr);
    // Diagonal boosts in the very first factorization: regularize from now on.
    const bool boosted = sc->iter == 0 && ipfac_getstatint(f, 18) >= 1;
    if (boosted) sc->regabs = 1e-12;
    int32_t code = 0;
    bool retryable = false;
    if (r == 0) {
      if (boosted) ipfac_putdparam(f, 2, 1e-12);
    } else if (r == 1) {
      code = 1;
    } else if (r == 2) {
      code = INTPNTCO_STA_FACTORFAIL;
    } else {
      code = INTPNTCO_STA_FACTORRETRY;
      retryable = true;
    }
    intpntco_timerstop(w, INTPNTCO_TIMER_FACTOR, nullptr, &start);
    w->stopcode = code;
    if (retryable && retry < 5) {
      w->stopcode = 0;
      sc->regabs = std::max(100.0 * sc->regabs, 1e-12);
      sc->regaux = 0.0;
      if (loglevel(w) >= 4)
        sysenv_printf(w->sys, "Increasing IPFAC_RTOL_ABSSREGU to %e %e\n", sc->regabs, 0.0);
      continue;
    }
    if (code != 0) ++sc->iter;
    return code;
  }
}

void intpntcoaff_carve(intpntco_work *w, intpntcoaff_dir *d, intpntcoaff_pass *p,
                       int64_t *slicepos, double *slicebuf) {
  const int32_t n = w->numvar, kl = intpntco_ks(w);
  const int64_t nz = intpntco_nbz(w), sl = w->sdpvarlen;
  d->dx = carve(w, slicepos, slicebuf, n);
  d->dxsl = carve(w, slicepos, slicebuf, nz);
  d->ds = carve(w, slicepos, slicebuf, n - kl);
  d->dsu = carve(w, slicepos, slicebuf, n - kl);
  d->dssl = carve(w, slicepos, slicebuf, nz);
  d->dy = carve(w, slicepos, slicebuf, w->numcon);
  d->dzsl = carve(w, slicepos, slicebuf, nz);
  d->dyfx = carve(w, slicepos, slicebuf, w->numfxli);
  d->dbarx = carve(w, slicepos, slicebuf, sl);
  d->dbars = carve(w, slicepos, slicebuf, sl);
  d->dsbaru = carve(w, slicepos, slicebuf, sl);
  d->dtau = d->dkappa = 0.0;
  double **per[6] = {&p->lxs, &p->xs, &p->qa, &p->qb, &p->qc, &p->qd};
  for (double **q : per) *q = carve(w, slicepos, slicebuf, w->numcone);
  p->bare = carve(w, slicepos, slicebuf, w->numsdpblock);
  p->barf = carve(w, slicepos, slicebuf, w->numsdpblock);
  p->usecentering = 1;
  p->usecorrector = 1;
  p->aalphacomp = 1.0;
  p->affstatus = 0.0;
}

// ---------------------------------------------------------------------------
// Affine direction.

int32_t intpntcoaff_taucolumn(intpntco_work *w, intpntco_scaling *sc, int64_t *slicepos,
                              double *slicebuf) {
  const int32_t n = w->numvar, m = w->numcon, nf = w->numfxli;
  const int64_t nz = intpntco_nbz(w), sl = w->sdpvarlen, pos0 = *slicepos;
  const double theta = sc->tauscale;
  double *gx = carve(w, slicepos, slicebuf, n + sl);
  double *gz = carve(w, slicepos, slicebuf, nz);
  double *gfx = carve(w, slicepos, slicebuf, nf);
  double *gy = carve(w, slicepos, slicebuf, m);
  for (int32_t j = 0; j < n; ++j) gx[j] = -sc->cscaled[j] / theta;
  intpntco_byranges(w, sl, [&](int64_t lo, int64_t hi) {
    for (int64_t j = lo; j < hi; ++j) gx[n + j] = -sc->sdpcscaled[j] / theta;
  });
  for (int64_t i = 0; i < nz; ++i) gz[i] = w->bz[i] * sc->zscale[i] / theta;
  for (int32_t i = 0; i < nf; ++i) gfx[i] = w->bfx[i] / theta;
  for (int32_t i = 0; i < m; ++i) gy[i] = w->b[i] / theta;
  double *const *t = sc->taucol;
  const int32_t st = intpntco_solvereduced(w, sc, t[0], t[1], t[2], t[3], t[4], gx, gz, gfx, gy,
                                           slicepos, slicebuf);
  *slicepos = pos0;
  return st;
}

void intpntcoaff_affine(intpntco_work *w, intpntco_scaling *sc, intpntcoaff_dir *d,
                        intpntcoaff_pass *p, int64_t *slicepos, double *slicebuf) {
  if (w->stopcode != 0) return;
  double start = 0.0;
  intpntco_timerstart(w, &start);
  int32_t st = intpntcoaff_taucolumn(w, sc, slicepos, slicebuf);
  if (st == 0)
    st = intpntco_searchdir(0.0, w, sc, d->dx, d->dbarx, d->ds, d->dsu, d->dbars, d->dsbaru,
                            d->dxsl, d->dy,
                            d->dzsl, d->dyfx, d->dssl, &d->dtau, &d->dkappa, 1, 0, 0, 0, slicepos,
                            slicebuf);
  intpntco_timerstop(w, INTPNTCO_TIMER_INITDIR, nullptr, &start);
  if (st != 0) {
    dirfailed(w, st);
    return;
  }
  double tstep = 0.0, tbnd = 0.0;
  intpntco_timerstart(w, &tstep);
  intpntco_timerstart(w, &tbnd);
  auto stop = [&]() {
    intpntco_timerstop(w, INTPNTCO_TIMER_STEPTOBND, nullptr, &tbnd);
    intpntco_timerstop(w, INTPNTCO_TIMER_AFFSTEP, nullptr, &tstep);
  };
  stepdata(w, sc, d, p);
  // Status keys of the iterate.
  const int64_t nz = intpntco_nbz(w);
  for (int64_t i = 0; i < nz; ++i)
    p->keyslack[i] = std::fabs(d->dssl[i]) < std::fabs(d->dxsl[i]) ? 3 : 2;
  const int32_t QR = w->numcone > 0 ? w->conecounts[1] + w->conecounts[2] : 0;
  for (int32_t k = QR; k < w->numcone; ++k) p->keycone[k] = 0;
  const uint32_t *cs = w->conestart;
  for (int32_t k = 0; k < QR; ++k) {
    const int64_t q = cs[k] - cs[0], len = cs[k + 1] - cs[k];
    const double *v = sc->conelambda + q, *px = d->dx + cs[k], *pd = d->ds + q;
    double rest = 0.0, pn = 0.0, dn = 0.0;
    for (int64_t j = 1; j < len; ++j) {
      rest += v[j] * v[j];
      pn += (v[j] + px[j]) * (v[j] + px[j]);
      dn += (v[j] + pd[j]) * (v[j] + pd[j]);
    }
    rest = std::sqrt(rest), pn = std::sqrt(pn), dn = std::sqrt(dn);
    const double lead = v[0], lmin = lead - rest;
    if (!(lmin > 0.0)) {
      // A scaled point on the boundary: the iterate cannot move on.
      if (loglevel(w) >= 4)
        sysenv_printf(w->sys, "k: %d lambdamin: %e x[0]: %e ||x[1]||: %e\n", k, lmin, lead, rest);
      w->stopcode = INTPNTCO_STA_STALL;
      stop();
      return;
    }
    const double pl = lead + px[0], dl = lead + pd[0];
    if (pl - pn >= 0.1 * lmin)
      p->keycone[k] = 7;
    else if (dl - dn >= 0.1 * lmin)
      p->keycone[k] = 8;
    else if (pn + pl >= 0.1 * (lead + rest) && dn + dl >= 0.1 * (lead + rest))
      p->keycone[k] = 9;
    else
      p->keycone[k] = 10;
  }
  // The affine step is taken only through the full-step test; below it, it
  // only sets the centering, which the unproven bound serves as well.
  boundary(w, sc, d, p, kFullStep, &p->paalpha, &p->daalpha, slicepos, slicebuf);
  stop();
}

// ---------------------------------------------------------------------------
// Affine statistics and the full-step test.

namespace {

// The point the affine step of length a reaches, its measures and the
// termination test; on success it replaces the iterate.
void fullstep(intpntco_work *w, intpntco_scaling *sc, intpntcoaff_dir *d, intpntcoaff_pass *p,
              double a, int64_t *slicepos, double *slicebuf) {
  const int32_t n = w->numvar, m = w->numcon, nf = w->numfxli, kl = intpntco_ks(w);
  const int64_t nz = intpntco_nbz(w), sl = w->sdpvarlen, nc = n - kl, pos0 = *slicepos;
  const double theta = sc->tauscale;
  double *x = carve(w, slicepos, slicebuf, n), *s = carve(w, slicepos, slicebuf, nc);
  double *X = carve(w, slicepos, slicebuf, sl), *S = carve(w, slicepos, slicebuf, sl);
  double *xsl = carve(w, slicepos, slicebuf, nz), *ssl = carve(w, slicepos, slicebuf, nz);
  double *zsl = carve(w, slicepos, slicebuf, nz), *y = carve(w, slicepos, slicebuf, m);
  double *yfx = carve(w, slicepos, slicebuf, nf), *v = carve(w, slicepos, slicebuf, nc);
  double *ax = carve(w, slicepos, slicebuf, m), *aty = carve(w, slicepos, slicebuf, n);
  double *atybar = carve(w, slicepos, slicebuf, sl);
  const double tau = w->tkweight + a * d->dtau / theta;
  const double kappa = w->kappa + a * d->dkappa * theta;
  const double *D = sc->zscale;
  for (int64_t i = 0; i < nz; ++i) {
    xsl[i] = w->bndslack[i] + a * d->dxsl[i] / D[i];
    ssl[i] = w->bndslackdual[i] + a * d->dssl[i] * D[i];
    zsl[i] = w->bnddual[i] + a * d->dzsl[i];
  }
  for (int32_t j = 0; j < kl; ++j) x[j] = w->xpoint[j] + a * d->dx[j];
  if (nc > 0) {
    // Back to the space of x (W^-1) and of s (W), rotated cones untouched first.
    mathenv_copy(nc, d->dx + kl, 1, v, 1);
    turnrotated(w, v);
    intpntco_qconescale(w, sc->qconefactor, sc->qconepoint, v, 1);
    intpntco_3dconescale(w, sc->cone3dmi, v, 0);
    for (int64_t j = 0; j < nc; ++j) x[kl + j] = w->xpoint[kl + j] + a * v[j];
    mathenv_copy(nc, d->ds, 1, v, 1);
    turnrotated(w, v);
    intpntco_qconescale(w, sc->qconefactor, sc->qconepoint, v, 0);
    intpntco_3dconescale(w, sc->cone3dm, v, 1);
    for (int64_t j = 0; j < nc; ++j) s[j] = w->sconepoint[j] + a * v[j];
  }
  for (int32_t i = 0; i < m; ++i) y[i] = w->ydual[i] + a * d->dy[i];
  for (int32_t i = 0; i < nf; ++i) yfx[i] = w->fxdual[i] + a * d->dyfx[i];
  if (sl > 0) {
    intpntco_sdpscale(w, sc->sdpscalemat, d->dbarx, X, 0, slicepos, slicebuf);
    for (int64_t j = 0; j < sl; ++j) X[j] = w->xbar[j] + a * X[j];
    // The dual blocks from the dual rows the direction satisfies: the
    // blocks' scaling is held only in its primal form.
    // S + dS = C (tau + dtau) - barA'(y + dy) for the affine direction.
    const double tfull = w->tkweight + d->dtau / theta;
    for (int32_t i = 0; i < m; ++i) ax[i] = w->ydual[i] + d->dy[i];
    kosm_mulpar(w->sdpc, w->pool, w->numthreads, S, &tfull, 0.0, 1.0);
    kosm_mulpar(w->sdpa, w->pool, w->numthreads, S, ax, 1.0, -1.0);
    for (int64_t j = 0; j < sl; ++j) S[j] = w->sbar[j] + a * (S[j] - w->sbar[j]);
  }
  intpntco_work tw = *w;
  tw.xpoint = x, tw.xbar = X, tw.sconepoint = s, tw.sbar = S;
  tw.bndslack = xsl, tw.bndslackdual = ssl, tw.bnddual = zsl, tw.ydual = y, tw.fxdual = yfx;
  tw.tkweight = tau, tw.kappa = kappa;
  intpntco_scaling ts = *sc;
  ts.ax = ax, ts.aty = aty, ts.atybar = atybar;
  intpntco_trialresiduals(&tw, &ts, slicepos, slicebuf);
  const double magp = std::max(maxabs(n, x), maxabs(sl, X));
  const double magd = std::max(std::max(maxabs(m, y), maxabs(nz, zsl)), maxabs(nf, yfx));
  double cgap = dot(nc, x + kl, s) + dot(nz, xsl, ssl) + tau * kappa;
  if (sl > 0) cgap += intpntco_packeddot(w, X, S);
  int32_t prosta = 0, solsta = 0;
  intpntco_termstatus(w->param, &prosta, &solsta, magp, magd, sc->invnrmb, sc->invnrmc,
                      sc->invnrmz, ts.cx, ts.by, ts.pfeas, ts.dfeas, ts.zfeas, ts.pfeasinf,
                      ts.dfeasinf, ts.gapres, tau, 1.0);
  if (solsta != 0) {
    mathenv_copy(n, x, 1, w->xpoint, 1);
    mathenv_copy(nc, s, 1, w->sconepoint, 1);
    intpntco_parcopy(w, sl, X, w->xbar);
    intpntco_parcopy(w, sl, S, w->sbar);
    mathenv_copy(nz, xsl, 1, w->bndslack, 1);
    mathenv_copy(nz, ssl, 1, w->bndslackdual, 1);
    mathenv_copy(nz, zsl, 1, w->bnddual, 1);
    mathenv_copy(m, y, 1, w->ydual, 1);
    mathenv_copy(nf, yfx, 1, w->fxdual, 1);
    w->tkweight = tau;
    w->kappa = kappa;
    w->termprosta = prosta;
    w->termsolsta = solsta;
    const double os = w->param->objscale;
    if (prosta == 1) {
      sc->pobj = os * (ts.cx / tau + w->cfix);
      sc->dobj = os * (ts.by / tau + w->cfix);
      sc->pfeas = ts.pfeas, sc->dfeas = ts.dfeas;
      sc->pfeasinf = ts.pfeasinf, sc->dfeasinf = ts.dfeasinf;
    } else {
      sc->pobj = os * ts.cx;
      sc->dobj = os * ts.by;
      sc->pfeas = sc->pfeasinf = ts.pfeasinf;
      sc->dfeas = sc->dfeasinf = ts.dfeasinf;
    }
    sc->zfeas = ts.zfeas;
    sc->gfeas = ts.gfeas;
    sc->cgap = cgap;
    sc->mu = cgap / intpntco_barrierdegree(w);
    sc->cmes = -1.0;  // no centrality is measured at a full step
    sc->cx = ts.cx;
    sc->by = ts.by;
    if (w->skx) std::copy(p->keyslack, p->keyslack + nz, w->skx);
    if (w->skc) std::copy(p->keycone, p->keycone + w->numcone, w->skc);
    if (loglevel(w) >= 1) sysenv_printf(w->sys, "Terminating after full step.\n");
  }
  *slicepos = pos0;
}

}  // namespace

int32_t intpntcoaff_affstep(intpntco_work *w, intpntco_scaling *sc, intpntcoaff_dir *d,
                            intpntcoaff_pass *p, int64_t *slicepos, double *slicebuf) {
  if (w->stopcode == 0) {
    p->aalpha = nanmin(p->paalpha, p->daalpha);
    p->affstatus = (d->dtau - d->dkappa) / sc->tklambda;
    if (loglevel(w) >= 4) {
      const int32_t n = w->numvar, kl = intpntco_ks(w);
      const int64_t nz = intpntco_nbz(w);
      double cdx = dot(n, w->c, d->dx);
      if (w->numsdpblock > 0) kosm_multrans(w->sdpc, &cdx, d->dbarx, 1.0, 1.0);
      // The bound rows of the lower-bounded and ranged linear variables are
      // left out here (a diagnostic only).
      const double bdy = dot(w->numcon, w->b, d->dy) + dot(nz - kl, w->bz, d->dzsl) +
                         dot(w->numfxli, w->bfx, d->dyfx);
      sysenv_printf(w->sys, "%-12s: %-12.4e  %-12s: %-12.4e  %-12s: %-12.4e\n", "paalpha",
                    p->paalpha, "daalpha", p->daalpha, "aalpha", p->aalpha);
      sysenv_printf(w->sys, "%-12s: %-12.4e  ", "status", p->affstatus);
      sysenv_printf(w->sys, "%-12s: %-12.4e  %-12s: %-12.4e  %-12s: %-12.4e\n", "c'dx", cdx,
                    "b'dy", bdy, "dxds", p->dxds);
    }
    p->aalphacomp = 1.0 - p->aalpha;
    if (p->aalpha > kFullStep) {
      if (loglevel(w) >= 1) sysenv_printf(w->sys, "Testing optimality of full affine step.\n");
      fullstep(w, sc, d, p, p->aalpha, slicepos, slicebuf);
    }
  }
  if (w->termsolsta != 0) {
    if (w->stopcode == 0) sc->itermeasure = p->affstatus;
    return 1;
  }
  return w->stopcode != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Centering and corrector.

double intpntcoaff_gamma(const intpntcoaff_pass *p) {
  if (!p->usecentering) return 0.0;
  const double c = p->aalphacomp;
  return std::max(c * std::min(c * c, 0.25), 1e-16);
}

namespace {

// From this order a block's Jordan product may come from the square of X.
const int32_t kSquareOrder = 200;
const int64_t kColumnTile = 16;

// Whether the packed S of order n is D - X off the diagonal, bit for bit:
// X + S is diagonal. The affine direction has this form (its dual step is
// -lambda - dX in the scaled space), a NaN never.
// The test runs by pieces on the task's threads, each column's run without
// a branch inside (a piece ends at the end of a column that fails).
bool diagonalsum(const intpntco_work *w, int64_t n, const double *X, const double *S) {
  auto col = [n](int64_t j) { return j * n - j * (j - 1) / 2; };
  const int64_t len = n * (n + 1) / 2;
  bool part[INTPNTCO_MAXPIECES];
  intpntco_bypieces(w, len, [&](int32_t p, int64_t lo, int64_t hi) {
    int64_t a = 0, b = n;  // the column holding lo: col(a) <= lo < col(b)
    while (b - a > 1) {
      const int64_t c = (a + b) / 2;
      (col(c) <= lo ? a : b) = c;
    }
    bool all = true;
    for (int64_t j = a, q = lo; all && q < hi; ++j) {
      const int64_t q1 = std::min(hi, col(j + 1));
      for (int64_t r = std::max(q, col(j) + 1); r < q1; ++r) all &= S[r] == -X[r];
      q = q1;
    }
    part[p] = all;
  });
  for (int32_t p = 0; len > 0 && p < intpntco_numpieces(len); ++p)
    if (!part[p]) return false;
  return true;
}

struct squarerec {
  const double *X;  // packed lower triangle
  double *A, *C, *out;
  const double *d;  // diagonal of X + S
  int64_t n;
  int32_t phase;    // 0: X into A (both triangles), 1: the product into out
};

// Column tiles [lo, hi) of one phase; every entry is written by one column,
// so the split does not change the result.
void squaretiles(int64_t lo, int64_t hi, void *user) {
  const auto *r = static_cast<const squarerec *>(user);
  const int64_t n = r->n;
  for (int64_t j = lo * kColumnTile; j < std::min(hi * kColumnTile, n); ++j) {
    const int64_t pj = sossm_packedpos(n, j, j) - j;  // packed column j, offset by j
    if (r->phase == 0) {
      for (int64_t i = j; i < n; ++i) r->A[i + j * n] = r->A[j + i * n] = r->X[pj + i];
    } else {
      // (X S + S X)/2 = (X D + D X)/2 - X^2 when S = D - X.
      for (int64_t i = j; i < n; ++i)
        r->out[pj + i] = 0.5 * (r->d[i] + r->d[j]) * r->X[pj + i] - r->C[i + j * n];
    }
  }
}

// out := (X S + S X)/2 of one packed block of order n whose X + S is
// diagonal: a symmetric rank-n update (half the work of the general product)
// and a diagonal scaling. out may be X. Two n x n slices and one of n from
// slicebuf. Returns 0, 1, or INTPNTCO_STA_PARALLEL.
int32_t squarejordan(intpntco_work *w, const double *X, const double *S, double *out, int32_t n,
                     int64_t *slicepos, double *slicebuf) {
  double start = 0.0;
  intpntco_timerstart(w, &start);
  mathenv *env = w->menv;
  const int64_t n64 = n, pos0 = *slicepos;
  double *A = carve(w, slicepos, slicebuf, n64 * n64);
  double *C = carve(w, slicepos, slicebuf, n64 * n64);
  double *d = carve(w, slicepos, slicebuf, n64);
  for (int64_t j = 0; j < n64; ++j) {
    const int64_t q = sossm_packedpos(n64, j, j);
    d[j] = X[q] + S[q];
  }
  const int32_t nt = w->numthreads;
  const bool split = nt >= 2 && w->pool != nullptr;
  squarerec rec{X, A, C, out, d, n64, 0};
  const int64_t tiles = (n64 + kColumnTile - 1) / kColumnTile;
  auto sweep = [&](int32_t phase) {
    rec.phase = phase;
    if (split)
      cotton_parallelrange_i64(w->pool, 0, tiles, 1, mathenvcpu_splitlevels(w->pool, nt) + 1,
                               squaretiles, &rec);
    else
      squaretiles(0, tiles, &rec);
  };
  sweep(0);
  env->ops.psyrk(env, w->pool, nt, MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, n, n, 1.0, A,
                 n, 0.0, C, n, &w->parstatus);
  int32_t st = env->ops.atomicget(env, &w->parstatus);
  if (st == 0) sweep(1);
  *slicepos = pos0;
  intpntco_timerstop(w, INTPNT_TIMER_SDPJORDAN, nullptr, &start);
  return st == 0 || st == 1 ? st : INTPNTCO_STA_PARALLEL;
}

}  // namespace

int32_t intpntcoaff_correctorterm(intpntco_work *w, const intpntco_scaling *sc,
                                  intpntcoaff_dir *d, int64_t *slicepos, double *slicebuf) {
  const int64_t nz = intpntco_nbz(w);
  for (int64_t i = 0; i < nz; ++i) d->dxsl[i] *= d->dssl[i];
  if (w->numcone > 0) {
    const uint32_t *cs = w->conestart;
    const int32_t QR = w->conecounts[1] + w->conecounts[2];
    for (int32_t k = 0; k < QR; ++k) {
      const int64_t len = cs[k + 1] - cs[k];
      double *pv = d->dx + cs[k];
      const double *q = d->ds + (cs[k] - cs[0]);
      const double w0 = dot(len, pv, q);
      for (int64_t j = 1; j < len; ++j) pv[j] = pv[0] * q[j] + q[0] * pv[j];
      pv[0] = w0;
    }
    intpntcoscal_thirdorder(w, sc, d->dx, d->ds);
  }
  for (int32_t k = 0; k < w->numsdpblock; ++k) {
    const int64_t o = w->sdppackstart[k];
    const auto n = static_cast<int32_t>(w->sdpdim[k]);
    const int32_t st =
        n >= kSquareOrder && diagonalsum(w, n, d->dbarx + o, d->dbars + o)
            ? squarejordan(w, d->dbarx + o, d->dbars + o, d->dbarx + o, n, slicepos, slicebuf)
            : intpntco_sdpjordan(w, d->dbarx + o, d->dbars + o, d->dbarx + o, n, slicepos,
                                 slicebuf);
    if (st != 0) return st;
  }
  d->dtau *= d->dkappa;
  return 0;
}

int32_t intpntcoaff_corrector(intpntco_work *w, intpntco_scaling *sc, intpntcoaff_dir *d,
                              intpntcoaff_pass *p, int64_t *slicepos, double *slicebuf) {
  if (w->stopcode != 0) return 0;
  p->palpha = p->dalpha = 0.0;
  p->gamma = intpntcoaff_gamma(p);
  auto failed = [&](int32_t st) {
    dirfailed(w, st);
    if (loglevel(w) != 0) sysenv_printf(w->sys, "%d: Search direction computation failed\n", 13159);
    return 0;
  };
  if (p->usecorrector) {
    double start = 0.0;
    intpntco_timerstart(w, &start);
    const int32_t st = intpntcoaff_correctorterm(w, sc, d, slicepos, slicebuf);
    intpntco_timerstop(w, INTPNTCO_TIMER_INITCOR, nullptr, &start);
    if (st != 0) {
      if (w->stopcode == 0) w->stopcode = st;
      return failed(st);
    }
  }
  if (loglevel(w) >= 4)
    sysenv_printf(w->sys, "%-12s: %-12d  %-12s: %-12.4e  %-12s: %-12.4e\n", "Correc.",
                  p->usecorrector, "eta", 1.0 - p->gamma, "gamma", p->gamma);
  const int32_t st = intpntco_searchdir(
      p->gamma, w, sc, d->dx, d->dbarx, d->ds, d->dsu, d->dbars, d->dsbaru, d->dxsl, d->dy,
      d->dzsl, d->dyfx,
      d->dssl, &d->dtau, &d->dkappa, 1, p->usecentering ? 1 : 0, p->usecorrector ? 1 : 0, 0,
      slicepos, slicebuf);
  if (st != 0) return failed(st);
  double tbnd = 0.0;
  intpntco_timerstart(w, &tbnd);
  stepdata(w, sc, d, p);
  boundary(w, sc, d, p, 0.0, &p->palpha, &p->dalpha, slicepos, slicebuf);
  intpntco_timerstop(w, INTPNTCO_TIMER_STEPTOBND, nullptr, &tbnd);
  if (w->stopcode != 0 || threedcount(w) == 0) return 0;
  // Short steps on exponential or power cones: drop the corrector, then the
  // centering, and compute the direction again. The corrector goes as well
  // when its third-order term (unlike the symmetric cones' Jordan product)
  // has turned the gap's slope along the direction from (gamma - 1) times
  // the gap to above what the update's gap test asks of a short step: no
  // shorter step then passes that test, and the step search would halve the
  // step to nothing and give the iteration up.
  const double alpha = nanmin(p->palpha, p->dalpha);
  const bool flat =
      p->usecorrector && !(p->xdssdx < -kGapFall * (1.0 - p->gamma) * sc->cgap);
  if ((alpha < 0.1 * p->aalpha || flat) && (p->usecorrector || p->usecentering)) {
    const char *what = p->usecorrector ? "corrector" : "centering";
    if (p->usecorrector)
      p->usecorrector = 0;
    else
      p->usecentering = 0;
    if (loglevel(w) >= 2) {
      if (alpha < 0.1 * p->aalpha)
        sysenv_printf(w->sys, "Disabling %s because of short stepsize: alpha=%e, aalpha=%e.\n",
                      what, alpha, p->aalpha);
      else
        sysenv_printf(w->sys, "Disabling corrector because the gap falls too slowly: %e.\n",
                      p->xdssdx / sc->cgap);
    }
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The direction record of the step and update.

void intpntcoaff_todir(const intpntco_work *w, const intpntcoaff_dir *s,
                       const intpntcoaff_pass *p, double palpha, double dalpha,
                       intpntco_dir *d) {
  const int32_t n = w->numvar, kl = intpntco_ks(w);
  const int64_t nz = intpntco_nbz(w), sl = w->sdpvarlen, nc = n - kl;
  auto copy = [](int64_t len, const double *from, double *to) {
    if (len > 0 && from && to && from != to) std::copy(from, from + len, to);
  };
  copy(n, s->dx, d->dx);
  copy(nc, s->ds, d->ds);
  copy(nc, s->dsu, d->dsu);
  copy(sl, s->dbarx, d->dxbar);
  copy(sl, s->dbars, d->dsbar);
  copy(sl, s->dsbaru, d->dsbaru);
  copy(nz, s->dxsl, d->dxsl);
  copy(nz, s->dssl, d->dssl);
  copy(nz, s->dzsl, d->dzsl);
  copy(w->numcon, s->dy, d->dy);
  copy(w->numfxli, s->dyfx, d->dyfx);
  d->dtau = s->dtau;
  d->dkappa = s->dkappa;
  const int32_t nqr = w->numcone > 0 ? w->conecounts[1] + w->conecounts[2] : 0;
  for (int32_t k = 0; k < nqr; ++k) {
    d->qdet1[k] = 0.5 * (p->qa[k] + p->qb[k]);
    d->qdet2[k] = 0.5 * (p->qc[k] + p->qd[k]);
    d->qnrm1[k] = p->lxs[k];
    d->qnrm2[k] = p->xs[k];
  }
  for (int32_t j = 0; j < w->numsdpblock; ++j) {
    d->barc1[j] = p->bare[j];
    d->barc2[j] = p->barf[j];
  }
  d->palpha = palpha;
  d->dalpha = dalpha;
}
