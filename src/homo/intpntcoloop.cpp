#include "homo/intpntcoloop.h"

#include <algorithm>
#include <cmath>

#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "homo/intpnt.h"
#include "homo/intpntco.h"
#include "homo/intpntcoaff.h"
#include "homo/intpntcodir.h"
#include "homo/intpntcofin.h"
#include "homo/intpntconewton.h"
#include "homo/intpntcoscal.h"
#include "homo/intpntcoupd.h"
#include <initializer_list>

#include "cpub/cotton.h"
#include "cpub/spmat.h"
#include "cpub/workcount.h"
#include "math/kosm.h"
#include "math/mathenv.h"

namespace {

void checkterm(intpntco_work *w, intpntco_scaling *sc, const intpntco_loophooks *h, double v) {
  if (h && h->checkterm)
    h->checkterm(h->handle, w, sc, v);
  else
    intpntco_testterm(w, sc, v);
}

void trycert(intpntco_work *w, intpntco_scaling *sc, const intpntco_loophooks *h, int32_t mode,
             double v) {
  if (h && h->trycert) h->trycert(h->handle, w, sc, mode, v);
}

// min that takes the other operand when one is NaN.
double minnan(double a, double b) { return std::fmin(a, b); }

}  // namespace

void intpntco_logmeasures(intpntco_work *w, const intpntco_scaling *sc) {
  sysenv *sys = w->sys;
  const double tau = w->tkweight;
  const double cxt = std::fabs(sc->cx / tau), byt = std::fabs(sc->by / tau);
  const double relgap = std::fabs(sc->cx / tau - sc->by / tau) / (1.0 + minnan(cxt, byt));
  sysenv_printf(sys, "%-12s: %-12.4e  %-12s: %-12.4e", "pfeas", sc->pfeas, "dfeas", sc->dfeas);
  sysenv_printf(sys, "  %-12s: %-12.4e", "dfeassc", sc->dfeassc);
  sysenv_printf(sys, "  %-12s: %-12.4e\n", "gfeas", sc->gfeas);
  sysenv_printf(sys, "%-12s: %-12.4e  %-12s: %-12.4e\n", "pfeasinf", sc->pfeasinf, "dfeasinf",
                sc->dfeasinf);
  sysenv_printf(sys, "%-12s: %-12.4e  %-12s: %-12.4e", "cx", sc->cx, "by", sc->by);
  sysenv_printf(sys, "  %-12s: %-12.4e\n", "relgap", relgap);
  sysenv_printf(sys, "%-12s: %-12.4e", "cgap", sc->cgap);
  sysenv_printf(sys, "  %-12s: %-12.4e  %-12s: %-12.4e\n", "mu", sc->mu, "cmes", sc->cmes);
}

void intpntco_loopstart(intpntco_work *w) {
  sysenv_gettime(w->sys, &w->stats->times[4]);
  w->stopcode = 0;
  w->termprosta = 0;
  w->termsolsta = 0;
  w->tkweight = 1.0;
  if (w->param->loglevel < 0) w->param->loglevel = 0;
}

int32_t intpntco_loopframe(intpntco_work *w, intpntco_scaling *sc, const intpntco_loophooks *h) {
  const intpnt_param *p = w->param;
  sc->iter = 0;
  for (bool first = true;; first = false) {
    if (!first) {
      ++sc->iter;
      if (w->stopcode != 0) break;
    }
    if (w->termsolsta == 0) {
      checkterm(w, sc, h, 1.0);
      if (w->termsolsta == 0 && w->stopcode == 0) trycert(w, sc, h, 0, 1.0);
      if (w->stopcode == 0 && sc->iter >= p->maxiter) w->stopcode = 4;
    }
    intpntco_reportiter(w, sc, INTPNTCO_EVENT_ITER);
    if (w->stopcode != 0 || w->termsolsta != 0) {
      if (p->loglevel >= 1) sysenv_printf(w->sys, "Terminating\n");
      break;
    }
    if (p->loglevel >= 3) intpntco_logmeasures(w, sc);
    if (h && h->pass) h->pass(h->handle, w, sc);
  }
  return w->stopcode;
}

int32_t intpntco_loopend(intpntco_work *w, intpntco_scaling *sc, const intpntco_loophooks *h) {
  const int32_t code = w->stopcode;
  const double near = w->param->tolnearrel;
  if (code == 10) w->stopcode = 8;
  if ((code == 8 || code == 10) && w->termsolsta == 0) checkterm(w, sc, h, near);
  if (code == 10 || (code == 8 && w->termsolsta == 0)) trycert(w, sc, h, 1, near);
  intpntco_reportiter(w, sc, INTPNTCO_EVENT_END);
  intpnt_stats *st = w->stats;
  sysenv_gettime(w->sys, &st->times[5]);
  if (w->param->timinglevel >= 1) {
    sysenv_addelapsed(w->sys, &st->time[5], &st->times[5], &st->times[4]);
    st->ncalls[5] += 1;
  }
  return w->stopcode;
}

// ---------------------------------------------------------------------------
// Starting point.

namespace {

constexpr double kInvSqrt2 = 0.7071067811865475;

double absmax(int64_t n, const double *v) {
  double r = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const double a = std::fabs(v[i]);
    if (std::isnan(r) || a > r) r = a;
  }
  return r;
}

// Running maximum in which a NaN gives way to the next value.
double maxskipnan(double a, double b) { return std::isnan(a) || b > a ? b : a; }

int32_t numqr(const intpntco_work *w) { return w->conecounts[1] + w->conecounts[2]; }

// (u, v) -> ((u + v), (u - v))/sqrt 2 on the head pair of every rotated cone.
void rotate(intpntco_work *w, double *v, int64_t base) {
  const int32_t first = w->conecounts[1], last = first + w->conecounts[2];
  for (int32_t k = first; k < last; ++k) {
    double *h = v + (w->conestart[k] - base);
    const double u = h[0], t = h[1];
    h[0] = (u + t) * kInvSqrt2;
    h[1] = (u - t) * kInvSqrt2;
  }
}

}  // namespace

double intpntco_barrierdegree(const intpntco_work *w) {
  double nu = static_cast<double>(intpntco_nbz(w)) + 1.0 + w->conecounts[1] + w->conecounts[2] +
              3.0 * (w->conecounts[3] + w->conecounts[4]);
  for (int32_t k = 0; k < w->numsdpblock; ++k) nu += w->sdpdim[k];
  return nu;
}

void intpntco_startnorms(intpntco_work *w, intpntco_scaling *sc) {
  double nc = absmax(w->numvar, w->c);
  if (w->numsdpblock > 0 && w->sdpc) {
    double lo = 0.0, hi = 0.0;
    kosm_colabsrange(w->sdpc, &lo, &hi);
    nc = maxskipnan(nc, hi);
  }
  double nb = absmax(intpntco_nbz(w), w->bz);
  nb = maxskipnan(nb, absmax(w->numcon, w->b));
  nb = maxskipnan(nb, absmax(w->numfxli, w->bfx));
  sc->invnrmb = 1.0 / (1.0 + nb);
  sc->invnrmc = 1.0 / (1.0 + nc);
  sc->invnrmz = sc->invnrmc;
}

int32_t intpntco_startpoint(intpntco_work *w, intpntco_scaling *sc, double p, double d) {
  const int32_t ks = intpntco_ks(w), n = w->numvar;
  const int64_t nz = intpntco_nbz(w);
  double *x = w->xpoint;
  // s indexed by variable position (no cone part: never read).
  double *s = w->sconepoint ? w->sconepoint - ks : nullptr;
  for (int32_t j = 0; j < ks; ++j) x[j] = 0.0;
  for (int32_t i = 0; i < w->numcon; ++i) w->ydual[i] = 0.0;
  for (int64_t i = 0; i < nz; ++i) {
    w->bnddual[i] = 0.0;
    w->bndslack[i] = p;
    w->bndslackdual[i] = d;
  }
  for (int32_t j = ks; j < n; ++j) x[j] = s[j] = 0.0;
  const int32_t nq = w->conecounts[1], nr = w->conecounts[2];
  for (int32_t k = 0; k < nq; ++k) {
    x[w->conestart[k]] = p;
    s[w->conestart[k]] = d;
  }
  for (int32_t k = nq; k < nq + nr; ++k) {
    const uint32_t h = w->conestart[k];
    x[h] = x[h + 1] = p * kInvSqrt2;
    s[h] = s[h + 1] = d * kInvSqrt2;
  }
  // Three-dimensional cones at their central points, with their scalings.
  const int32_t nqr = nq + nr, n3 = w->conecounts[3] + w->conecounts[4];
  static const double kExp[3] = {1.290927709856958, 0.8051020015847954, -0.8278383990656787};
  for (int32_t t = 0; t < n3; ++t) {
    const int32_t k = nqr + t;
    const uint32_t h = w->conestart[k];
    double v[3];
    if (t < w->conecounts[3]) {
      for (int i = 0; i < 3; ++i) v[i] = kExp[i];
    } else {
      const double a = w->conepowparam[k];
      v[0] = std::sqrt(1.0 + a);
      v[1] = std::sqrt(2.0 - a);
      v[2] = 0.0;
    }
    for (int i = 0; i < 3; ++i) {
      x[h + i] = p * v[i];
      s[h + i] = d * v[i];
    }
    if (sc->cone3dm) {
      intpntco_3dscratch scr{};
      double value = 0.0;
      double *W = sc->cone3dm + 9 * t, *WI = sc->cone3dmi + 9 * t;
      if (t < w->conecounts[3])
        intpntco_expscaling(x + h, s + h, W, WI, &scr, &value);
      else
        intpntco_powscaling(x + h, s + h, W, WI, &scr, w->conepowparam[k], &value);
      double *lam = sc->conelambda + (h - ks);
      for (int i = 0; i < 3; ++i) lam[i] = x[h + i];
      intpntco_apply3dfactor(W, lam, 0);
    }
  }
  // Fixed members: their multipliers balance the dual slack.
  for (int32_t j = 0; j < w->numfxli; ++j) {
    const int32_t pos = w->fxidx[j];
    w->fxdual[j] = pos >= ks ? -s[pos] : 0.0;
  }
  for (int64_t i = 0; i < nz; ++i) {
    sc->bndlambda[i] = std::sqrt(w->bndslackdual[i] * w->bndslack[i]);
    sc->zscale[i] = std::sqrt(w->bndslackdual[i] / w->bndslack[i]);
  }
  // NT scaling of the quadratic and rotated cones, in the quadratic form.
  rotate(w, x, 0);
  rotate(w, s, 0);
  int32_t code = 0;
  const int64_t base = nqr > 0 ? w->conestart[0] : 0;
  for (int32_t k = 0; k < nqr; ++k) {
    const uint32_t h = w->conestart[k], e = w->conestart[k + 1];
    const double x0 = x[h], s0 = s[h];
    double g = x0 * s0, dx = x0 * x0, ds = s0 * s0;
    for (uint32_t i = h + 1; i < e; ++i) {
      g += x[i] * s[i];
      dx -= x[i] * x[i];
      ds -= s[i] * s[i];
    }
    if (dx < 0.0 || ds < 0.0) code = 6;
    if (code != 0) continue;
    const double rx = std::sqrt(dx), rs = std::sqrt(ds);
    const double eta = std::sqrt(rs) / std::sqrt(rx);
    const double hh = std::sqrt(g + rx * rs);
    const double D = std::sqrt(2.0) * hh + s0 / eta + eta * x0;
    sc->qconefactor[k] = eta;
    sc->conelambda[h - ks] = hh * kInvSqrt2;
    sc->qconepoint[h - base] = (s0 / eta + eta * x0) / (std::sqrt(2.0) * hh);
    for (uint32_t i = h + 1; i < e; ++i) {
      sc->conelambda[i - ks] = (s0 * x[i] + x0 * s[i] + (s[i] / eta + eta * x[i]) * hh * kInvSqrt2) / D;
      sc->qconepoint[i - base] = (s[i] / eta - eta * x[i]) / (std::sqrt(2.0) * hh);
    }
  }
  if (code == 0) {
    rotate(w, x, 0);
    rotate(w, s, 0);
  }
  // Semidefinite blocks: p I and d I.
  for (int32_t k = 0; k < w->numsdpblock; ++k) {
    const int32_t m = static_cast<int32_t>(w->sdpdim[k]);
    double *X = w->xbar + w->sdppackstart[k], *S = w->sbar + w->sdppackstart[k];
    int64_t q = 0;
    for (int32_t c = 0; c < m; ++c)
      for (int32_t r = c; r < m; ++r, ++q) {
        X[q] = r == c ? p : 0.0;
        S[q] = r == c ? d : 0.0;
      }
  }
  // The objective in the scaled space of the cones.
  if (sc->cscaled) {
    for (int32_t j = 0; j < n; ++j) sc->cscaled[j] = w->c ? w->c[j] : 0.0;
    if (code == 0 && n > ks) {
      intpntco_qconescale(w, sc->qconefactor, sc->qconepoint, sc->cscaled + ks, 1);
      intpntco_3dconescale(w, sc->cone3dmi, sc->cscaled + ks, 1);
    }
  }
  w->tkweight = w->kappa = std::sqrt(p * d);
  sc->tauscale = std::sqrt(w->kappa / w->tkweight);
  sc->tklambda = std::sqrt(w->kappa * w->tkweight);
  return code;
}

int32_t intpntco_sdpstart(intpntco_work *w, intpntco_scaling *sc) {
  if (w->numsdpblock < 1) return 0;
  intpntco_blockrec rec{w,
                        w->menv,
                        0.0,
                        nullptr,
                        nullptr,
                        sc->sdplambda,
                        w->xbar,
                        w->sbar,
                        sc->dualsteps ? nullptr : sc->sdpfwdmat,
                        sc->sdpscalemat,
                        sc->barwformed ? nullptr : sc->barw,
                        sc->sdptmp[0],
                        sc->sdptmp[1],
                        sc->sdptmp[2],
                        1,
                        &w->parstatus};
  cotton_for32(w->pool, w->numthreads > 1, 0, w->numsdpblock, 1, intpntco_parbody_block, &rec);
  const int32_t st = w->menv->ops.atomictake(w->menv, &w->parstatus);
  if (st == 0 && sc->dualsteps && sc->sdpfwdmat)
    for (int32_t k = 0; k < w->numsdpblock; ++k)
      if (w->sdpdim[k] > 0) sc->sdpfwdmat[w->sdpfullstart[k]] = HUGE_VAL;
  return st == 0 ? 0 : st == 1 ? 8 : 9;
}

void intpntco_startmagnitudes(intpntco_work *w, intpntco_scaling *sc) {
  double cs = absmax(w->numvar, sc->cscaled);
  if (w->numsdpblock > 0 && w->sdpc && sc->sdpcscaled) {
    // The semidefinite objective packed, in the dual scaled space.
    const double one = 1.0;
    kosm_mulpar(w->sdpc, w->pool, w->numthreads, sc->sdpcscaled, &one, 0.0, 1.0);
    int64_t pos = 0;
    intpntco_sdpscale(w, sc->sdpscalemat, sc->sdpcscaled, sc->sdpcscaled, 1, &pos, sc->scratch);
    cs = maxskipnan(cs, absmax(w->sdpvarlen, sc->sdpcscaled));
  }
  sc->nrmcs = cs;
  sc->regrel = 1e-14;
  sc->regsel = 0;
  sc->regabs = sc->regaux = 0.0;
  double amax = 0.0;
  if (spmat *a = w->acol)
    for (int32_t j = 0; j < spmat_getnvec(a) && j < w->numvar; ++j)
      for (int64_t q = a->ptrb[j]; q < a->ptre[j]; ++q) amax = maxskipnan(amax, std::fabs(a->val[q]));
  sc->maxacol = amax;
  sc->pnrm = maxskipnan(absmax(w->numvar, w->xpoint), absmax(w->sdpvarlen, w->xbar));
  sc->dnrm = 0.0;
}

int32_t intpntco_startmeasures(intpntco_work *w, intpntco_scaling *sc, double nu, double *cmes) {
  const int32_t ks = intpntco_ks(w), nqr = numqr(w);
  const int64_t nz = intpntco_nbz(w);
  double sum = sc->tklambda * sc->tklambda, t = sum;
  for (int32_t j = ks; j < w->numvar; ++j) sum += sc->conelambda[j - ks] * sc->conelambda[j - ks];
  if (w->numsdpblock > 0 && sc->sdplambda)
    for (int64_t i = 0; i < w->sdpvecstart[w->numsdpblock]; ++i)
      sum += sc->sdplambda[i] * sc->sdplambda[i];
  for (int64_t i = 0; i < nz; ++i) {
    const double v2 = sc->bndlambda[i] * sc->bndlambda[i];
    sum += v2;
    t = std::fmin(t, v2);
  }
  for (int32_t k = 0; k < nqr; ++k) {
    const double *v = sc->conelambda + (w->conestart[k] - ks);
    const int32_t len = static_cast<int32_t>(w->conestart[k + 1] - w->conestart[k]);
    double det = 0.0, nrm = 0.0;
    for (int32_t i = 0; i < len; ++i) {
      det += i == 0 ? v[i] * v[i] : -v[i] * v[i];
      nrm += v[i] * v[i];
    }
    if (sc->conelambdadet) sc->conelambdadet[k] = det;
    if (sc->conelambdanrm) sc->conelambdanrm[k] = nrm;
    if (nrm > 0.0) t = std::fmin(t, det * det / nrm);
  }
  sc->nu = nu;
  sc->cgap = sum;
  sc->mu = sum / nu;
  *cmes = t / sc->mu;
  sc->cmes = *cmes;
  return t < 0.0 && w->termsolsta == 0 ? 12 : 0;
}

// ---------------------------------------------------------------------------
// Set-up.

namespace {

const char *const kSrc = "src/homo/intpntcoloop";

struct sizes {
  int64_t m, n, ks, ncone, nz, nqr, nqrlen, n3, sl, vec, full, nf;
};

sizes sizesof(const intpntco_work *w) {
  sizes z{};
  z.m = w->numcon;
  z.n = w->numvar;
  z.ks = intpntco_ks(w);
  z.ncone = z.n - z.ks;
  z.nz = intpntco_nbz(w);
  z.nqr = numqr(w);
  z.nqrlen = z.nqr > 0 ? w->conestart[z.nqr] - w->conestart[0] : 0;
  z.n3 = w->conecounts[3] + w->conecounts[4];
  z.sl = w->sdpvarlen;
  z.vec = w->numsdpblock > 0 ? w->sdpvecstart[w->numsdpblock] : 0;
  z.full = w->numsdpblock > 0 ? w->sdpfullstart[w->numsdpblock] : 0;
  z.nf = w->numfxli;
  return z;
}

// The slices in their order; size only (pool null) or carve.
int64_t layout(const intpntco_work *w, intpntco_scaling *sc, double *pool, int64_t size,
               int64_t *cursor, int32_t *fail) {
  const sizes z = sizesof(w);
  int64_t cur = cursor ? *cursor : 0;
  auto take = [&](double **dst, int64_t n, bool zeroed) {
    const int64_t len = (n + 1) / 2 * 2;  // whole alignment units of two doubles
    if (pool) {
      if (cur + len > size) {
        *fail = 1;
        return;
      }
      *dst = pool + cur;
      if (zeroed)
        for (int64_t i = 0; i < n; ++i) (*dst)[i] = 0.0;
    }
    cur += len;
  };
  intpntco_scaling dummy{};
  intpntco_scaling *t = sc ? sc : &dummy;
  take(&t->ax, z.m, false);
  take(&t->aty, z.n, false);
  take(&t->atybar, z.sl, false);
  take(&t->conelambda, z.ncone, false);
  take(&t->sdplambda, z.vec, false);
  take(&t->bndlambda, z.nz, false);
  take(&t->conelambdadet, z.nqr, false);
  take(&t->zscale, z.nz, false);
  take(&t->qconefactor, z.nqr, false);
  take(&t->qconepoint, z.nqrlen, false);
  take(&t->cone3dm, 9 * z.n3, false);
  take(&t->cone3dmi, 9 * z.n3, false);
  take(&t->cone3dredfactor, 9 * z.n3, false);
  take(&t->cone3dredinvfactor, 9 * z.n3, false);
  take(&t->sdpscalemat, z.full, false);
  take(&t->xdiag, z.n, false);
  take(&t->xdiagfact, z.n, false);
  take(&t->fixvec1, z.nqrlen, true);
  take(&t->fixvec2, z.nqrlen, true);
  take(&t->fixcoef, 2 * z.nqr, true);
  take(&t->fixinvcoef, 2 * z.nqr, true);
  take(&t->cscaled, z.n, false);
  take(&t->sdpcscaled, z.sl, false);
  take(&t->sdpdualsc, z.sl, false);
  take(&t->taucol[0], z.n, false);
  take(&t->taucol[1], z.sl, false);
  take(&t->taucol[2], z.nz, false);
  take(&t->taucol[3], z.nf, false);
  take(&t->taucol[4], z.m, false);
  take(&t->finals, z.n, false);
  take(&t->finalsbar1, z.sl, false);
  take(&t->finalsbar2, z.sl, false);
  take(&t->finallambda, z.vec, false);
  take(&t->sdpfwdmat, z.full, false);
  take(&t->barw, z.sl + (z.sl > 0 ? z.m : 0), false);  // and the tau image kept after it
  take(&t->hdiag, z.n, false);
  t->scratchsize = z.full > 0 ? 2 * z.full + 32 : 0;
  take(&t->scratch, t->scratchsize, false);
  // The scratch's two halves serve the starting point's block update, then
  // its scaled objective, then the final projection: none overlaps another.
  // The block update's other two work arrays are W^-1 and W themselves,
  // which it writes only once it is done with them.
  const int64_t half = (z.full + 1) / 2 * 2;
  t->finalA = t->scratch;
  t->finalB = t->scratch ? t->scratch + half : nullptr;
  t->sdptmp[0] = t->finalA;
  t->sdptmp[1] = t->sdpscalemat;
  t->sdptmp[2] = t->sdpfwdmat;
  take(&t->conelambdanrm, z.nqr, false);
  if (cursor) *cursor = cur;
  return cur;
}

}  // namespace

int64_t intpntco_scalingpoolsize(const intpntco_work *w) {
  int32_t fail = 0;
  return layout(w, nullptr, nullptr, 0, nullptr, &fail);
}

int32_t intpntco_carvescaling(const intpntco_work *w, intpntco_scaling *sc, double *pool,
                              int64_t size, int64_t *cursor) {
  int32_t fail = 0;
  layout(w, sc, pool, size, cursor, &fail);
  sc->usexdiagfact = 0;
  sc->barwformed = 0;
  sc->barwkept = 0;
  sc->dualsteps = 0;
  return fail;
}

void intpntco_logproblem(intpntco_work *w) {
  if (w->param->loglevel < 2) return;
  sysenv *sys = w->sys;
  sysenv_printf(sys, "numcon        : %-8d numvar      : %-8d\n", w->numcon, w->numvar);
  sysenv_printf(sys, "numloli       : %-8d numrali     : %-8d\n", w->numloli, w->numrali);
  sysenv_printf(sys, "numloco       : %-8d numraco     : %-8d\n", w->numloco, w->numraco);
  sysenv_printf(sys, "numcone       : %-8d\n", w->numcone);
  sysenv_printf(sys, "Num. Q cones  : %-8d\n", w->conecounts[1]);
  sysenv_printf(sys, "Num. R cones  : %-8d\n", w->conecounts[2]);
  sysenv_printf(sys, "Num. EXP cones: %-8d\n", w->conecounts[3]);
  sysenv_printf(sys, "Num. pow cones: %-8d\n", w->conecounts[4]);
  sysenv_printf(sys, "||c||_inf   : %e\n", absmax(w->numvar, w->c));
  sysenv_printf(sys, "||b||_inf   : %e\n", absmax(w->numcon, w->b));
  sysenv_printf(sys, "||bz||_inf  : %e\n", absmax(intpntco_nbz(w), w->bz));
  sysenv_printf(sys, "||bfx||_inf : %e\n", absmax(w->numfxli, w->bfx));
}

int32_t intpntco_correctors(intpntco_work *w, double F, double S) {
  const sizes z = sizesof(w);
  int64_t C = 0;
  for (int32_t k = 0; k < w->numsdpblock; ++k) {
    const int64_t d = w->sdpdim[k];
    C += d * d * d;
  }
  const int64_t N = w->acol ? spmat_getnnz(w->acol) : 0;
  intpnt_flops f{};
  intpnt_flopestimate(F, S, N, C, z.m, z.n, z.nz, z.ncone, z.ks, z.sl, &f);
  for (int32_t slot : {24, 25}) {
    workcount_init(&w->stats->work[slot]);
    workcount_addu64(&w->stats->work[slot],
                     static_cast<uint64_t>(std::fmax(0.0, slot == 24 ? f.total : f.multcorr)));
  }
  const int32_t autocount = intpnt_autocorr(&f);
  const int32_t ncorr = intpnt_numcorr(w->param->maxnumcor, static_cast<int32_t>(z.n3), autocount);
  if (w->param->loglevel >= 1) {
    sysenv *sys = w->sys;
    const double T = f.total;
    sysenv_printf(sys, "Flop estimates:\n");
    sysenv_printf(sys, "factor flops        : %e\n", f.factor);
    sysenv_printf(sys, "initscaling flops   : %e\n", f.initscaling);
    sysenv_printf(sys, "initcorrector flops : %e\n", f.initcorrector);
    sysenv_printf(sys, "initsearch flops    : %e\n", f.initsearch);
    sysenv_printf(sys, "computesearch flops : %e\n", f.computesearch);
    sysenv_printf(sys, "stepsize flops      : %e\n", f.stepsize);
    sysenv_printf(sys, "update flops        : %e\n", f.update);
    sysenv_printf(sys, "multcorr flops      : %e\n", f.multcorr);
    sysenv_printf(sys, "ITERATION FLOPS     : %e\n", T);
    sysenv_printf(sys, "factor              : %1.3f\n", f.factor / T);
    sysenv_printf(sys, "initscaling         : %1.3f\n", f.initscaling / T);
    sysenv_printf(sys, "initcorrector flops : %1.3f\n", f.initcorrector / T);
    sysenv_printf(sys, "initsearch          : %1.3f\n", f.initsearch / T);
    sysenv_printf(sys, "computesearch       : %1.3f\n", f.computesearch / T);
    sysenv_printf(sys, "stepsize            : %1.3f\n", f.stepsize / T);
    sysenv_printf(sys, "update              : %1.3f\n", f.update / T);
    sysenv_printf(sys, "multcorr flops      : %1.3f\n", f.multcorr / T);
    sysenv_printf(sys, "number of corr.     : %d\n", autocount);
    sysenv_printf(sys, "Multiple corrector steps: %d\n", ncorr);
  }
  return ncorr;
}

namespace {

// The step length's Lanczos areas of the work record, each padded to a
// multiple of eight doubles (estimates side by side keep off each other's
// lines), and written once here: an estimate that runs more steps than the
// earlier ones then finds its pages resident, and no iteration faults one
// in. The starts are set even when no block is large enough for the
// estimate (no areas then). False when out of space.
bool placelanczos(intpntco_work *w, int64_t **starts, double **areas) {
  const int32_t nb = w->numsdpblock;
  int64_t *s = sysenv_allocn<int64_t>(w->sys, kSrc, __LINE__, static_cast<size_t>(nb) + 1);
  *starts = s;
  if (!s) return false;
  s[0] = 0;
  for (int32_t k = 0; k < nb; ++k)
    s[k + 1] = s[k] + (intpntco_lanczosworksize(static_cast<int32_t>(w->sdpdim[k])) + 7) / 8 * 8;
  if (s[nb] == 0) return true;
  double *a = sysenv_allocn<double>(w->sys, kSrc, __LINE__, 2 * static_cast<size_t>(s[nb]));
  *areas = a;
  if (!a) return false;
  std::fill(a, a + 2 * s[nb], 0.0);
  return true;
}

}  // namespace

int32_t intpntco_solve(intpntco_work *w, const intpntco_solvehooks *h, int32_t *ncorr) {
  intpntco_loopstart(w);
  intpntco_logproblem(w);
  // Zeroed, so that the last report after a failed allocation reads zeros.
  intpntco_scaling sc{};
  intpntco_loophooks loop = h->loop;
  intpntco_iteration *it = nullptr;
  const int64_t size = intpntco_scalingpoolsize(w);
  double *pool = size > 0 ? sysenv_allocn<double>(w->sys, kSrc, __LINE__, size) : nullptr;
  int64_t cursor = 0;
  if ((size > 0 && !pool) || intpntco_carvescaling(w, &sc, pool, size, &cursor) != 0)
    w->stopcode = 1;
  if (w->stopcode == 0) {
    *ncorr = intpntco_correctors(w, h->factorflops, h->solveflops);
    if (h->iterate) {
      it = intpntco_iterationnew(w, *ncorr);
      if (!it) w->stopcode = 1;
    }
  }
  // The block decompositions' workspace, unless the caller gave one, with
  // the scaling's scratch and W^-1 W^-T in the iteration's scratch.
  double *const giveneig = w->sdpeigwork, *owneig = nullptr;
  if (w->stopcode == 0 && it) intpntco_iterationplace(w, &sc, it);
  if (w->stopcode == 0 && !giveneig && !w->sdpeigwork && w->numsdpblock > 0) {
    const int64_t len = w->sdpeigstart[w->numsdpblock];
    owneig = sysenv_allocn<double>(w->sys, kSrc, __LINE__, static_cast<size_t>(len));
    w->sdpeigwork = owneig;
    if (!w->sdpeigwork) w->stopcode = 1;
  }
  // The step length's Lanczos areas, unless the caller gave them.
  int64_t *const givenlstart = w->sdplanczosstart, *ownlstart = nullptr;
  double *const givenlanczos = w->sdplanczoswork, *ownlanczos = nullptr;
  if (w->stopcode == 0 && !givenlanczos && w->numsdpblock > 0) {
    if (!placelanczos(w, &ownlstart, &ownlanczos)) w->stopcode = 1;
    w->sdplanczosstart = ownlstart;
    w->sdplanczoswork = ownlanczos;
  }
  if (w->stopcode == 0) {
    double t0 = 0.0;
    if (w->param->timinglevel >= 1) sysenv_gettime(w->sys, &t0);
    const double nu = intpntco_barrierdegree(w);
    intpntco_startnorms(w, &sc);
    const intpnt_param *p = w->param;
    const double ps = p->startpoint == 2 ? 1.0 : p->startprimal;
    const double ds = p->startpoint == 2 ? 1.0 : p->startdual;
    int32_t start = intpntco_startpoint(w, &sc, ps, ds);
    if (start == 0) start = intpntco_sdpstart(w, &sc);
    if (start == 0) intpntco_startmagnitudes(w, &sc);
    if (w->param->timinglevel >= 1) {
      sysenv_addelapsed(w->sys, &w->stats->time[1], nullptr, &t0);
      w->stats->ncalls[1] += 1;
    }
    if (start == 8) {
      sysenv_printf(w->sys, "%s(%d). Out of space\n", "src/homo/intpntco", 12561);
      w->stopcode = 1;
    } else if (start != 0) {
      sysenv_printf(w->sys, "Error initializing start-point: %d\n", start);
      w->stopcode = 8;
    } else {
      if (h->measures) h->measures(h->loop.handle, w, &sc);
      double cmes = 0.0;
      w->stopcode = intpntco_startmeasures(w, &sc, nu, &cmes);
    }
    if (w->stopcode == 0 && it) intpntco_iterationhooks(it, &loop);
    if (w->stopcode == 0) intpntco_loopframe(w, &sc, &loop);
  }
  intpntco_loopend(w, &sc, &loop);
  w->sdpeigwork = giveneig;
  sysenv_free(w->sys, kSrc, __LINE__, owneig);
  w->sdplanczosstart = givenlstart;
  w->sdplanczoswork = givenlanczos;
  sysenv_free(w->sys, kSrc, __LINE__, ownlstart);
  sysenv_free(w->sys, kSrc, __LINE__, ownlanczos);
  intpntco_iterationfree(w, it);
  sysenv_free(w->sys, kSrc, __LINE__, pool);
  return w->stopcode;
}

// ---------------------------------------------------------------------------
// The iteration.

struct intpntco_iteration {
  intpntco_loophooks outer;  // the caller's hooks, called through this record
  intpntco_passstate st;
  int32_t *keyslack, *keycone;
  double *buf;  // the slices of an iteration: directions, candidate, scratch
  int64_t bufsize, pos;
  int64_t scratchstart;  // where the scratch follows the directions and the candidate
  // The correctors' eigenvalue corrections (their work squares, as the
  // candidate's, are lent from the scratch when needed).
  double *lambda;
  intpntcoaff_dir ad;
  intpntcoaff_pass ap;
  intpntco_dir dir, corr, trial;
  intpntco_cand cand;
  // W^-1 W^-T is formed at the scratch's start (room for the full squares)
  // and kept there packed, with the tau column's constraint image after it,
  // through the pass's directions, whose slices then start past it (held).
  double *barw = nullptr;
  bool held = false;
};

namespace {

// Every block's full square side by side: the blocks are worked on in
// parallel, each at its own offset into the corrector's arrays.
int64_t fullsize(const intpntco_work *w) {
  return w->numsdpblock > 0 ? w->sdpfullstart[w->numsdpblock] : 0;
}

// The affine pass's 19 slices, each with its alignment padding: the pass's
// carving ends at the scratch's start at the latest.
int64_t affsize(const intpntco_work *w) {
  const int64_t n = w->numvar, nc = n - intpntco_ks(w), nz = intpntco_nbz(w);
  const int64_t pad = w->menv ? std::max(w->menv->alignment - 1, 0) : 0;
  return n + 3 * nz + 2 * nc + w->numcon + w->numfxli + 3 * w->sdpvarlen +
         6 * int64_t{std::max(w->numcone, 0)} + 2 * w->numsdpblock + 19 * pad;
}

// The step data of a direction: dxds and xdssdx into the scaling, the cone
// and block polynomials into dir; the J-products into q (4 per cone) when
// asked for.
void finishdir(intpntco_iteration *it, intpntco_work *w, intpntco_scaling *sc, intpntco_dir *d,
               double **q) {
  const int64_t nc = std::max(w->numcone, 0), nb = w->numsdpblock, pos0 = it->pos;
  double *p[8];
  for (int i = 0; i < 8; ++i) {
    p[i] = it->buf + it->pos;
    it->pos += i < 6 ? nc : nb;
  }
  intpntco_dircoefs(w, sc, d->dx, d->dxbar, d->dxsl, d->ds, d->dsbar, d->dssl, d->dtau, d->dkappa,
                    &sc->xdssdx, &sc->dxds, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
  const int32_t nqr = w->numcone > 0 ? w->conecounts[1] + w->conecounts[2] : 0;
  for (int32_t k = 0; k < nqr; ++k) {
    d->qdet1[k] = 0.5 * (p[2][k] + p[3][k]);
    d->qdet2[k] = 0.5 * (p[4][k] + p[5][k]);
    d->qnrm1[k] = p[0][k];
    d->qnrm2[k] = p[1][k];
  }
  for (int64_t j = 0; j < nb; ++j) {
    d->barc1[j] = p[6][j];
    d->barc2[j] = p[7][j];
  }
  if (q) {
    for (int i = 0; i < 4; ++i) q[i] = p[2 + i];
    return;  // the caller restores the cursor
  }
  it->pos = pos0;
}

void corrdirection(void *h, intpntco_work *w, intpntco_scaling *sc, intpntco_dir *c, double gamma) {
  auto *it = static_cast<intpntco_iteration *>(h);
  const int32_t st = intpntco_searchdir(gamma, w, sc, c->dx, c->dxbar, c->ds, c->dsu, c->dsbar,
                                        c->dsbaru, c->dxsl, c->dy, c->dzsl, c->dyfx, c->dssl, &c->dtau,
                                        &c->dkappa, 1, 0, 1, 1, &it->pos, it->buf);
  if (st != 0 && w->stopcode == 0) w->stopcode = st == 1 ? 1 : INTPNTCO_STA_STALL;
}

void finishhook(void *h, intpntco_work *w, intpntco_scaling *sc, intpntco_dir *d) {
  finishdir(static_cast<intpntco_iteration *>(h), w, sc, d, nullptr);
}

void steptoboundary(void *h, intpntco_work *w, intpntco_scaling *sc, const intpntco_dir *d,
                    double *tp, double *td) {
  auto *it = static_cast<intpntco_iteration *>(h);
  const int64_t pos0 = it->pos;
  const double dxds = sc->dxds, xdssdx = sc->xdssdx;
  double *q[4];
  finishdir(it, w, sc, const_cast<intpntco_dir *>(d), q);
  sc->dxds = dxds, sc->xdssdx = xdssdx;
  const int32_t st = intpntco_maxstep(w, sc, d->dx, d->dxbar, d->dxsl, d->ds, d->dsu, d->dsbar,
                                      d->dssl, d->dtau, d->dkappa, q[0], q[1], q[2], q[3], 0.0, tp,
                                      td, &it->pos, it->buf);
  if (st != 0 && w->stopcode == 0) w->stopcode = st;
  it->pos = pos0;
}

// The direction of a pass: affine direction and full-step test, centering
// and corrector (again from the affine direction when the short-step rule
// drops a part), then the multiple correctors of a first pass.
void passdirection(intpntco_iteration *it, intpntco_work *w, intpntco_scaling *sc,
                   intpntco_dir *dir, intpntco_passstate *st) {
  intpntcoaff_dir *ad = &it->ad;
  intpntcoaff_pass *ap = &it->ap;
  for (;;) {
    intpntcoaff_affine(w, sc, ad, ap, &it->pos, it->buf);
    if (w->stopcode != 0) return;
    if (intpntcoaff_affstep(w, sc, ad, ap, &it->pos, it->buf) != 0) return;
    const int32_t again = intpntcoaff_corrector(w, sc, ad, ap, &it->pos, it->buf);
    if (w->stopcode != 0) return;
    if (again == 0) break;
  }
  st->gamma = ap->gamma;
  st->affstatus = ap->affstatus;
  intpntcoaff_todir(w, ad, ap, ap->palpha, ap->dalpha, dir);
  sc->dxds = ap->dxds;
  sc->xdssdx = ap->xdssdx;
  if (st->retry == 0 && st->ncorr > 0) {
    const intpntco_corrhooks ch{it, corrdirection, finishhook, steptoboundary};
    intpntco_correctors(w, sc, &ch, dir, &it->corr, &it->trial, st->ncorr, st->gamma, nullptr,
                        nullptr, nullptr, it->lambda, &it->pos, it->buf);
  }
}

// The Newton solves of a direction read W^-1 W^-T where the pass formed it:
// their slices start past it, and it is given up at the end, when the
// candidate's lent arrays take its place. A restarted direction forms it
// again (the same bits: the scaling is the current point's still).
void direction(void *h, intpntco_work *w, intpntco_scaling *sc, intpntco_dir *dir,
               intpntco_passstate *st) {
  auto *it = static_cast<intpntco_iteration *>(h);
  const int64_t base = it->pos;
  if (it->held) {
    sysenv_assert(w->sys, kSrc, __LINE__, base <= it->scratchstart);
    if (!sc->barwkept && intpntco_sdpformww(w, sc->sdpscalemat, sc->barw) != 0) {
      w->stopcode = INTPNTCO_STA_PARALLEL;
      return;
    }
    sc->barwkept = 1;
    it->pos = std::max(base, it->scratchstart + w->sdpvarlen + w->numcon);
  }
  passdirection(it, w, sc, dir, st);
  if (it->held) {
    sc->barwkept = 0;
    it->pos = base;
  }
}

void pass(void *h, intpntco_work *w, intpntco_scaling *sc) {
  auto *it = static_cast<intpntco_iteration *>(h);
  it->st.retry = 0;
  // The low-rank patterns of the set-up take this iteration's values.
  if (!sc->lrv && w->lowrank) {
    sc->lrv = w->lowrank->lrv;
    sc->lrw = w->lowrank->lrw;
    sc->lrv2 = w->lowrank->lrv2;
    sc->lrw2 = w->lowrank->lrw2;
  }
  intpntcoscal_normaldata(w, sc);
  if (w->stopcode != 0) return;
  // W^-1 W^-T of the current point, read by the factorization (also after a
  // regularization increase, when the scratch has been used since) and,
  // where the pass formed it in the scratch, by the directions' Newton
  // solves.
  const bool keep = sc->barwformed && it->barw && sc->barw == it->barw;
  sc->barwkept = 0;
  if (sc->barwformed && intpntco_sdpformww(w, sc->sdpscalemat, sc->barw) != 0)
    w->stopcode = INTPNTCO_STA_PARALLEL;
  if (intpntcoaff_factor(w, sc) != 0) {
    // The loop tail counts this pass as well.
    --sc->iter;
    return;
  }
  struct release {
    intpntco_iteration *it;
    intpntco_scaling *sc;
    ~release() {
      it->held = false;
      sc->barwkept = 0;
    }
  } back{it, sc};
  if (keep && w->stopcode == 0) {
    it->held = true;
    sc->barwkept = 1;
  }
  it->pos = 0;
  intpntcoaff_carve(w, &it->ad, &it->ap, &it->pos, it->buf);
  it->ap.keyslack = it->keyslack;
  it->ap.keycone = it->keycone;
  int32_t fail = 0;
  for (intpntco_dir *d : {&it->dir, &it->corr, &it->trial})
    fail |= intpntco_carvedir(w, d, it->buf, it->bufsize, &it->pos);
  fail |= intpntco_carvecand(w, &it->cand, it->buf, it->bufsize, &it->pos, 0);
  if (fail) {
    w->stopcode = 1;
    return;
  }
  // The pass's direction is the affine pass's, which nothing reads once it
  // is handed over: the two share their vectors.
  {
    intpntco_dir &d = it->dir;
    const intpntcoaff_dir &a = it->ad;
    d.dx = a.dx;
    d.ds = a.ds;
    d.dsu = a.dsu;
    d.dxbar = a.dbarx;
    d.dsbar = a.dbars;
    d.dsbaru = a.dsbaru;
    d.dxsl = a.dxsl;
    d.dssl = a.dssl;
    d.dzsl = a.dzsl;
    d.dy = a.dy;
    d.dyfx = a.dyfx;
  }
  it->cand.keyslack = it->keyslack;
  it->cand.keycone = it->keycone;
  const double beta = std::max(w->param->tolpath, 1e-6);
  const intpntco_passhooks ph{it, direction};
  intpntco_steppass(w, sc, &ph, &it->st, &it->dir, &it->cand, beta, &it->pos, it->buf);
  it->pos = 0;
}

}  // namespace

intpntco_iteration *intpntco_iterationnew(intpntco_work *w, int32_t ncorr) {
  auto *it = sysenv_allocn<intpntco_iteration>(w->sys, kSrc, __LINE__, 1);
  if (!it) return nullptr;
  *it = intpntco_iteration{};
  it->st.ncorr = ncorr;
  const int64_t nz = intpntco_nbz(w), nc = std::max(w->numcone, 0);
  const int64_t full = fullsize(w), lam = w->numsdpblock > 0 ? w->sdpvecstart[w->numsdpblock] : 0;
  // Scratch of the solves and products: a generous multiple of every length,
  // the candidate's lent block arrays and the refinement's.
  const int64_t scratch = 16 * (w->numvar + w->numcon + nz + w->numfxli + w->sdpvarlen +
                                8 * nc + 2 * w->numsdpblock + 4 * full) + 4096 +
                          3 * full + 4 * w->sdpvarlen + intpntco_refinescratch(w);
  it->scratchstart = affsize(w) + 3 * intpntco_dirsize(w) + intpntco_candsize(w, 0);
  it->bufsize = it->scratchstart + scratch;
  it->buf = sysenv_allocn<double>(w->sys, kSrc, __LINE__, it->bufsize);
  it->keyslack = sysenv_allocn<int32_t>(w->sys, kSrc, __LINE__, nz + 1);
  it->keycone = sysenv_allocn<int32_t>(w->sys, kSrc, __LINE__, nc + 1);
  it->lambda = sysenv_allocn<double>(w->sys, kSrc, __LINE__, lam + 1);
  if (!it->buf || !it->keyslack || !it->keycone || !it->lambda) {
    intpntco_iterationfree(w, it);
    return nullptr;
  }
  std::fill(it->keyslack, it->keyslack + nz + 1, 0);
  std::fill(it->keycone, it->keycone + nc + 1, 0);
  return it;
}

double *intpntco_iterationscratch(intpntco_iteration *it, int64_t len) {
  const int64_t at = it->scratchstart;
  return at + len <= it->bufsize ? it->buf + at : nullptr;
}

void intpntco_iterationplace(intpntco_work *w, intpntco_scaling *sc, intpntco_iteration *it) {
  const int32_t nb = w->numsdpblock;
  // The scaling's scratch (the start's block update and scaled objective,
  // the final projection) and the final solution's packed blocks, then the
  // decompositions' workspace: all are idle between passes, and the pool's
  // own pages for them are never touched. The eigen route touches only the
  // workspace's first part; a block that falls back to the singular values
  // spends all of it, clear of the block update's arrays before it.
  const int64_t packed = (w->sdpvarlen + 1) / 2 * 2;
  // (The workspace starts on a whole cache line.)
  const int64_t front = sc->scratch ? (sc->scratchsize + 2 * packed + 7) / 8 * 8 : 0;
  const int64_t eig = !w->sdpeigwork && nb > 0 ? w->sdpeigstart[nb] : 0;
  double *const s = intpntco_iterationscratch(it, front + eig);
  if (s && sc->scratch) {
    const int64_t full = (sc->scratchsize - 32) / 2;
    sc->scratch = s;
    sc->finalA = sc->scratch;
    sc->finalB = sc->scratch + (full + 1) / 2 * 2;
    sc->sdptmp[0] = sc->finalA;
    sc->finalsbar1 = sc->scratch + sc->scratchsize;
    sc->finalsbar2 = sc->finalsbar1 + packed;
  }
  // The iteration's steps build S from the dual rows: W's pages stay
  // untouched, and the start's block update works in the scratch's halves.
  if (sc->scratch) {
    sc->sdptmp[2] = sc->finalB;
    sc->dualsteps = 1;
  }
  if (eig > 0) w->sdpeigwork = s ? s + front : intpntco_iterationscratch(it, eig);
  // W^-1 W^-T, formed at the start of every pass through its full squares
  // and kept packed through the pass's directions, with room for the tau
  // column's constraint image after it.
  if (nb > 0) {
    const int64_t len = std::max(w->sdpfullstart[nb], w->sdpvarlen + w->numcon);
    if (double *b = intpntco_iterationscratch(it, len)) {
      it->barw = b;
      sc->barw = b;
      sc->barwformed = 1;
    }
  }
}

void intpntco_iterationfree(intpntco_work *w, intpntco_iteration *it) {
  if (!it) return;
  sysenv_free(w->sys, kSrc, __LINE__, it->buf);
  sysenv_free(w->sys, kSrc, __LINE__, it->keyslack);
  sysenv_free(w->sys, kSrc, __LINE__, it->keycone);
  sysenv_free(w->sys, kSrc, __LINE__, it->lambda);
  sysenv_free(w->sys, kSrc, __LINE__, it);
}

namespace {

// Runs f with the feasibility tolerances of the termination test raised to
// the rounding floors of the current point's residuals where they lie below
// them (tau shrinking while the multipliers stay large): a residual at its
// floor is as small as the arithmetic can make it. The bound-pair residual
// keeps its own ratio. Everything is restored afterwards.
template <class F>
void withfloors(intpntco_iteration *it, intpntco_work *w, intpntco_scaling *sc, F f) {
  intpnt_param *par = w->param;
  const double tau = w->tkweight, P = par->tolpfeas, D = par->toldfeas, zfeas = sc->zfeas;
  const int64_t need = int64_t{std::max(w->numcon, 0)} + (w->numsdpblock > 0 ? w->sdpvarlen : 0);
  if (tau > 0.0 && it->pos + need <= it->bufsize) {
    double fp = 0.0, fd = 0.0;
    intpntco_residualfloors(w, w->xpoint, w->xbar, w->sconepoint, w->sbar, w->ydual, tau,
                            it->buf + it->pos, &fp, &fd);
    if (P > 0.0) par->tolpfeas = std::max(P, fp / ((1.0 / sc->invnrmb + 1.0) * tau));
    if (D > 0.0) {
      par->toldfeas = std::max(D, fd / ((1.0 / sc->invnrmc + 1.0) * tau));
      sc->zfeas = zfeas * (par->toldfeas / D);
    }
  }
  f();
  par->tolpfeas = P;
  par->toldfeas = D;
  sc->zfeas = zfeas;
}

}  // namespace

void intpntco_iterationhooks(intpntco_iteration *it, intpntco_loophooks *h) {
  it->outer = *h;
  h->handle = it;
  h->checkterm = [](void *p, intpntco_work *w, intpntco_scaling *sc, double v) {
    auto *it = static_cast<intpntco_iteration *>(p);
    withfloors(it, w, sc, [&] { checkterm(w, sc, &it->outer, v); });
  };
  h->trycert = [](void *p, intpntco_work *w, intpntco_scaling *sc, int32_t mode, double v) {
    auto *it = static_cast<intpntco_iteration *>(p);
    withfloors(it, w, sc, [&] { trycert(w, sc, &it->outer, mode, v); });
  };
  h->pass = pass;
}
