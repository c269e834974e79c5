#include "homo/intpntcoupd.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/kosm.h"
#include "homo/intpntco.h"
#include "homo/intpntcofin.h"
#include "math/mathenv.h"

// ---------------------------------------------------------------------------
// Step length.

namespace {

int64_t nslack(const intpntco_work *w) { return intpntco_nbz(w); }

// e = M' d for a nine-double matrix by rows.
void transmul(const double *M, const double *d, double *e) {
  for (int c = 0; c < 3; ++c) e[c] = M[c] * d[0] + M[3 + c] * d[1] + M[6 + c] * d[2];
}

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

bool intpntco_expgrad(const double *p, double *h) {
  if (!(p[0] > 0.0 && p[1] > 0.0)) return false;
  const double L = std::log(p[0] / p[1]), q = p[2] / p[1], psi = L - q;
  if (!(psi > 0.0)) return false;
  h[0] = (psi + 1.0) / (p[0] * psi);
  h[1] = -(1.0 - 2.0 * L + q) / (psi * p[1]);
  h[2] = -1.0 / (psi * p[1]);
  return true;
}

bool intpntco_powgrad(double a, const double *p, double *h) {
  if (!(p[0] > 0.0 && p[1] > 0.0)) return false;
  const double phi = std::pow(p[0], a) * std::pow(p[1], 1.0 - a);
  const double D = phi * phi - p[2] * p[2];
  if (!(D > 0.0)) return false;
  h[0] = 2.0 * a * phi * phi / (p[0] * D) + (1.0 - a) / p[0];
  h[1] = 2.0 * (1.0 - a) * phi * phi / (p[1] * D) + a / p[1];
  h[2] = -2.0 * p[2] / D;
  return true;
}

int64_t intpntco_numstepblocks(const intpntco_work *w) {
  return nslack(w) + 1 + (w->numcone > 0 ? w->numcone : 0) + w->numsdpblock;
}

bool intpntco_stepblockok(const intpntco_work *w, const intpntco_scaling *sc,
                          const intpntco_dir *dir, int64_t k, double t, double thr) {
  const int64_t ns = nslack(w);
  if (k < ns) {
    const double v = sc->bndlambda[k];
    return (v + t * dir->dxsl[k]) * (v + t * dir->dssl[k]) >= thr;
  }
  if (k == ns) {
    const double v = sc->tklambda;
    return (v + t * dir->dtau) * (v + t * dir->dkappa) >= thr;
  }
  const int64_t c = k - ns - 1;
  const int32_t ncone = w->numcone > 0 ? w->numcone : 0;
  if (c < ncone) {
    const auto i = static_cast<int32_t>(c);
    const int32_t nqr = w->conecounts[1] + w->conecounts[2];
    if (i < nqr) {
      const double P = sc->conelambdadet[i] + t * dir->qdet1[i] + t * t * dir->qdet2[i];
      const double Q = sc->conelambdanrm[i] + t * dir->qnrm1[i] + t * t * dir->qnrm2[i];
      return P >= 0.0 && Q > 0.0 && P * P >= thr * Q;
    }
    // Exponential and power cones: the local complementarity 1/r of the
    // trial pair, with r = g'h over the barrier degree.
    const int32_t b = i - nqr, ks = intpntco_ks(w);
    const uint32_t m = w->conestart[i];
    double e[3], p[3], q[3], h[3];
    transmul(sc->cone3dmi + 9 * static_cast<int64_t>(b), dir->dx + m, e);
    for (int l = 0; l < 3; ++l) {
      p[l] = w->xpoint[m + l] + t * e[l];
      q[l] = w->sconepoint[m - ks + l] + t * dir->dsu[m - ks + l];
    }
    intpntco_3dscratch scr{};
    double degree = 3.0;
    if (b < w->conecounts[3]) {
      if (!(q[2] < 0.0)) return false;  // outside the dual cone's domain
      intpntco_expdualgrad(&scr, q[0], q[1], q[2], 1.0);
      if (!intpntco_expgrad(p, h)) return false;
    } else {
      const double a = w->conepowparam[i];
      if (intpntco_powdualgrad(&scr, a, q[0], q[1], q[2], 1.0) != 0) return false;
      if (!intpntco_powgrad(a, p, h)) return false;
      degree = 1.0 + 2.0 * std::max(a, 1.0 - a);
    }
    const double r = dot3(scr.xs, h) / degree;
    return r > 0.0 && thr * r <= 1.0;
  }
  const auto j = static_cast<int32_t>(c - ncone);
  const double *lam = sc->sdplambda + w->sdpvecstart[j];
  double c0 = 0.0;
  for (uint32_t i = 0; i < w->sdpdim[j]; ++i) c0 += lam[i] * lam[i];
  return c0 + t * dir->barc1[j] + t * t * dir->barc2[j] >= thr;
}

double intpntco_neighbourstep(const intpntco_work *w, const intpntco_scaling *sc,
                              const intpntco_dir *dir, double gamma, double beta, int64_t *probes) {
  const double tol = w->param->tolstepsize;
  if (probes) *probes = 0;
  // A NaN primal step gives way to the dual one; a NaN dual step (or both)
  // gives no step: a NaN would keep the bisection from ever closing.
  double amax = std::isnan(dir->palpha)   ? dir->dalpha
                : std::isnan(dir->dalpha) ? dir->dalpha
                                          : std::min(dir->palpha, dir->dalpha);
  if (!(amax > tol)) return 0.0;
  amax = std::min(amax, std::numeric_limits<double>::max());
  const int64_t nblocks = intpntco_numstepblocks(w);
  const double scale = sc->cgap * beta / sc->nu;
  double lo = 0.0, hi = amax;
  double trial = 0.95 * amax;
  if (std::isnan(trial) || 2.0 * amax - 1.0 > trial) trial = 2.0 * amax - 1.0;
  // Beyond 1, 2 amax - 1 would pass the boundary: the first trial is at most amax.
  trial = std::min(trial, amax);
  int64_t passcount = 0, k = 0;
  for (;;) {
    if (lo > tol && ((2.0 * lo >= hi && 2.0 * (1.0 - hi) >= 1.0 - lo) || hi - lo <= 1e-4))
      return lo;
    const double thr = scale * (1.0 - (1.0 - gamma) * trial);
    if (probes) ++*probes;
    if (intpntco_stepblockok(w, sc, dir, k, trial, thr)) {
      ++passcount;
      if (++k == nblocks) k = 0;
      if (passcount == nblocks) {
        lo = trial;
        trial = (lo + hi) / 2.0;
        passcount = 0;
      }
    } else {
      hi = trial;
      trial = (lo + hi) / 2.0;
      passcount = 0;
    }
    if (!(hi > tol)) return 0.0;
  }
}

// ---------------------------------------------------------------------------
// Candidate point.

namespace {

constexpr double kInvSqrt2 = 0.7071067811865475;

struct candsizes {
  int64_t m, n, ks, ncone, nz, nqr, nqrlen, n3, sl, vec, full, nf;
};

candsizes candsizesof(const intpntco_work *w) {
  candsizes z{};
  z.m = w->numcon;
  z.n = w->numvar;
  z.ks = intpntco_ks(w);
  z.ncone = z.n - z.ks;
  z.nz = intpntco_nbz(w);
  z.nqr = w->numcone > 0 ? w->conecounts[1] + w->conecounts[2] : 0;
  z.nqrlen = z.nqr > 0 ? w->conestart[z.nqr] - w->conestart[0] : 0;
  z.n3 = w->numcone > 0 ? w->conecounts[3] + w->conecounts[4] : 0;
  z.sl = w->sdpvarlen;
  z.vec = w->numsdpblock > 0 ? w->sdpvecstart[w->numsdpblock] : 0;
  z.full = w->numsdpblock > 0 ? w->sdpfullstart[w->numsdpblock] : 0;
  z.nf = w->numfxli;
  return z;
}

int64_t candlayout(const intpntco_work *w, intpntco_cand *c, double *pool, int64_t size,
                   int64_t *cursor, int32_t *fail, bool blocks) {
  const candsizes z = candsizesof(w);
  blocks = blocks || w->numsdpblock == 0;  // nothing to lend without blocks
  int64_t cur = cursor ? *cursor : 0;
  auto take = [&](double **dst, int64_t n) {
    const int64_t len = (n + 1) / 2 * 2;
    if (pool) {
      if (cur + len > size) {
        *fail = 1;
        return;
      }
      *dst = pool + cur;
    }
    cur += len;
  };
  intpntco_cand dummy{};
  intpntco_cand *t = c ? c : &dummy;
  take(&t->x, z.n);
  take(&t->s, z.ncone);
  if (blocks) {
    take(&t->xbar, z.sl);
    take(&t->sbar, z.sl);
  }
  take(&t->bndslack, z.nz);
  take(&t->bndslackdual, z.nz);
  take(&t->bnddual, z.nz);
  take(&t->ydual, z.m);
  take(&t->fxdual, z.nf);
  take(&t->conelambda, z.ncone);
  take(&t->bndlambda, z.nz);
  take(&t->zscale, z.nz);
  take(&t->qconefactor, z.nqr);
  take(&t->qconepoint, z.nqrlen);
  take(&t->cone3dm, 9 * z.n3);
  take(&t->cone3dmi, 9 * z.n3);
  take(&t->sdplambda, z.vec);
  take(&t->conelambdadet, z.nqr);
  take(&t->conelambdanrm, z.nqr);
  take(&t->work, z.n);
  if (blocks) {
    for (double *&a : t->sdptmp) take(&a, z.full);
    // The block update leaves the new W^-1 and W in its second and third
    // work arrays, spent by then: the candidate's scalings live there, and
    // the packed W^-1 W^-T in the first.
    t->sdpscalemat = t->sdptmp[1];
    t->sdpfwdmat = t->sdptmp[2];
    if (c) t->sdpwwpacked = t->sdptmp[0];
  } else if (c) {
    t->xbar = t->sbar = t->sdpwwpacked = t->atybar = nullptr;
    for (double *&a : t->sdptmp) a = nullptr;
    t->sdpscalemat = t->sdpfwdmat = nullptr;
  }
  take(&t->ax, z.m);
  take(&t->aty, z.n);
  if (blocks) take(&t->atybar, z.sl);
  if (cursor) *cursor = cur;
  return cur;
}

}  // namespace

int64_t intpntco_candsize(const intpntco_work *w, int32_t blocks) {
  int32_t fail = 0;
  return candlayout(w, nullptr, nullptr, 0, nullptr, &fail, blocks != 0);
}

int32_t intpntco_carvecand(const intpntco_work *w, intpntco_cand *c, double *pool, int64_t size,
                           int64_t *cursor, int32_t blocks) {
  int32_t fail = 0;
  candlayout(w, c, pool, size, cursor, &fail, blocks != 0);
  return fail;
}

int32_t intpntco_candidate(intpntco_work *w, const intpntco_scaling *sc, const intpntco_dir *dir,
                           double alpha, intpntco_cand *c) {
  const candsizes z = candsizesof(w);
  // Tau and kappa.
  {
    const double T = sc->tklambda + alpha * dir->dtau, K = sc->tklambda + alpha * dir->dkappa;
    c->tauscale = sc->tauscale * std::sqrt(K / T);
    c->tklambda = std::sqrt(T * K);
    c->tau = c->tklambda / c->tauscale;
    c->kappa = c->tklambda * c->tauscale;
  }
  // Bound pairs: the scaled primal and dual slacks both equal vsl.
  for (int64_t i = 0; i < z.nz; ++i) {
    const double X = sc->bndlambda[i] + alpha * dir->dxsl[i];
    const double S = sc->bndlambda[i] + alpha * dir->dssl[i];
    c->zscale[i] = sc->zscale[i] * std::sqrt(S) / std::sqrt(X);
    c->bndlambda[i] = std::sqrt(X) * std::sqrt(S);
    c->bndslack[i] = c->bndlambda[i] / c->zscale[i];
    c->bndslackdual[i] = c->bndlambda[i] * c->zscale[i];
  }
  const int64_t ks = z.ks;
  // Quadratic and rotated cones, in the quadratic form of the scaled space.
  const int64_t base = z.nqr > 0 ? w->conestart[0] : 0;
  for (int64_t k = 0; k < z.nqr; ++k) {
    const int64_t h = w->conestart[k], e = w->conestart[k + 1], n = e - h;
    if (n < 1) return INTPNTCO_UPD_BOUNDARY;
    const double *v = sc->conelambda + (h - ks), *dxv = dir->dx + h, *dsv = dir->ds + (h - ks);
    double *u = c->conelambda + (h - ks);  // u, then v+
    double *zz = c->work + h;              // z
    double du = 0.0, dz = 0.0;
    for (int64_t i = 0; i < n; ++i) {
      u[i] = v[i] + alpha * dxv[i];
      zz[i] = v[i] + alpha * dsv[i];
      du += i == 0 ? u[i] * u[i] : -u[i] * u[i];
      dz += i == 0 ? zz[i] * zz[i] : -zz[i] * zz[i];
    }
    // Inside means a positive head as well: det > 0 alone admits -K.
    if (!(du > 0.0) || !(dz > 0.0) || !(u[0] > 0.0) || !(zz[0] > 0.0))
      return INTPNTCO_UPD_BOUNDARY;
    const double su = std::sqrt(du), sz = std::sqrt(dz), r = std::sqrt(su * sz);
    c->qconefactor[k] = sc->qconefactor[k] * std::sqrt(sz / su);
    double uz = 0.0;
    for (int64_t i = 0; i < n; ++i) {
      u[i] /= su;
      zz[i] /= sz;
      uz += u[i] * zz[i];
    }
    const double g = std::sqrt((uz + 1.0) / 2.0);
    // The scaling point of (u, z), composed with the current one w.
    const double *wc = sc->qconepoint + (h - base);
    double *wn = c->qconepoint + (h - base);
    const double w0 = wc[0];
    const double wb0 = (zz[0] + u[0]) / (2.0 * g);
    double p = w0 * wb0;
    for (int64_t i = 1; i < n; ++i) p += wc[i] * (zz[i] - u[i]) / (2.0 * g);
    const double cc = (p + wb0) / (w0 + 1.0);
    wn[0] = p;
    for (int64_t i = 1; i < n; ++i) wn[i] = (zz[i] - u[i]) / (2.0 * g) + cc * wc[i];
    // The new scaled point in the coordinates of the new scaling point.
    double wd = w0 * (zz[0] - u[0]);
    for (int64_t i = 1; i < n; ++i) wd += wc[i] * (zz[i] + u[i]);
    const double c2 = wd / (2.0 * g * (p + 1.0));
    const double a1 = (1.0 - c2) / 2.0, a2 = (1.0 + c2) / 2.0;
    const double t0 = a1 * zz[0] - a2 * u[0];
    double wt = w0 * t0;
    for (int64_t i = 1; i < n; ++i) {
      zz[i] = a1 * zz[i] + a2 * u[i];  // t_r, in place of z
      wt += wc[i] * zz[i];
    }
    const double c3 = (wt + t0) / (w0 + 1.0);
    u[0] = r * g;
    for (int64_t i = 1; i < n; ++i) u[i] = r * (zz[i] + c3 * wc[i]);
  }
  // Exponential and power cones: the new pair, its scaling and v+ = W+' x+.
  for (int64_t b = 0; b < z.n3; ++b) {
    const int64_t k = z.nqr + b, m = w->conestart[k];
    double e[3];
    transmul(sc->cone3dmi + 9 * b, dir->dx + m, e);
    double *xn = c->x + m, *sn = c->s + (m - ks);
    for (int l = 0; l < 3; ++l) {
      xn[l] = w->xpoint[m + l] + alpha * e[l];
      sn[l] = w->sconepoint[m - ks + l] + alpha * dir->dsu[m - ks + l];
    }
    intpntco_3dscratch scr{};
    double value = 0.0;
    double *M = c->cone3dm + 9 * b, *MI = c->cone3dmi + 9 * b;
    const int32_t st = b < w->conecounts[3]
                           ? intpntco_expscaling(xn, sn, M, MI, &scr, &value)
                           : intpntco_powscaling(xn, sn, M, MI, &scr, w->conepowparam[k], &value);
    if (st != 0) return INTPNTCO_UPD_SCALING;
    double *vn = c->conelambda + (m - ks);
    for (int l = 0; l < 3; ++l) vn[l] = xn[l];
    intpntco_apply3dfactor(M, vn, 0);
  }
  // The quadratic and rotated members of x+ and s+ from v+ and the new scaling.
  if (z.nqrlen > 0) {
    const int64_t h0 = w->conestart[0], len = z.nqrlen;
    for (int pass = 0; pass < 2; ++pass) {
      double *out = pass == 0 ? c->x + h0 : c->s + (h0 - ks);
      for (int64_t i = 0; i < len; ++i) out[i] = c->conelambda[h0 - ks + i];
      // v+ is in the quadratic form: the kernels of the rotated cones expect
      // the stored form, which the turn of the head pair gives.
      for (int64_t k = w->conecounts[1]; k < z.nqr; ++k) {
        double *hd = out + (w->conestart[k] - h0);
        if (w->conestart[k + 1] - w->conestart[k] < 2) continue;
        const double a = hd[0], bb = hd[1];
        hd[0] = (a + bb) * kInvSqrt2;
        hd[1] = (a - bb) * kInvSqrt2;
      }
      intpntco_qconescale(w, c->qconefactor, c->qconepoint, out, pass == 0 ? 1 : 0);
    }
  }
  // The unscaled parts: linear variables and the multipliers.
  for (int64_t j = 0; j < ks; ++j) c->x[j] = w->xpoint[j] + alpha * dir->dx[j];
  for (int64_t i = 0; i < z.m; ++i) c->ydual[i] = w->ydual[i] + alpha * dir->dy[i];
  for (int64_t i = 0; i < z.nz; ++i) c->bnddual[i] = w->bnddual[i] + alpha * dir->dzsl[i];
  for (int64_t i = 0; i < z.nf; ++i) c->fxdual[i] = w->fxdual[i] + alpha * dir->dyfx[i];
  // Semidefinite blocks: the block update from the current scaling. The new
  // S comes from the dual rows (S + alpha dS unscaled) when the direction
  // has that step: rebuilt through the scaling, whose condition grows like
  // 1/mu, its rounding would pile up in the dual residual.
  if (w->numsdpblock > 0) {
    const bool dualgiven = dir->dsbaru != nullptr;
    if (dualgiven)
      intpntco_byranges(w, z.sl, [&](int64_t lo, int64_t hi) {
        for (int64_t i = lo; i < hi; ++i) c->sbar[i] = w->sbar[i] + alpha * dir->dsbaru[i];
      });
    c->sbarstep = dualgiven ? dir->dsbaru : nullptr;
    for (int64_t i = 0; i < z.vec; ++i) c->sdplambda[i] = sc->sdplambda[i];
    // The first stage reads the current scalings only; the second writes the
    // candidate's. W itself is read only to form S through the scaling.
    intpntco_blockrec rec{w,
                          w->menv,
                          alpha,
                          dir->dxbar,
                          dir->dsbar,
                          c->sdplambda,
                          c->xbar,
                          c->sbar,
                          dualgiven ? nullptr : sc->sdpfwdmat,
                          sc->sdpscalemat,
                          c->sdpwwpacked,
                          c->sdptmp[0],
                          c->sdptmp[1],
                          c->sdptmp[2],
                          0,
                          &w->parstatus,
                          dualgiven ? 1 : 0,
                          1};
    cotton_for32(w->pool, w->numthreads > 1, 0, w->numsdpblock, 1, intpntco_parbody_block, &rec);
    const int32_t st = w->menv->ops.atomictake(w->menv, &w->parstatus);
    if (st == 1) return INTPNTCO_UPD_SPACE;
    if (st != 0) return INTPNTCO_UPD_SDP;
    c->sdpstaged = 1;
  }
  return INTPNTCO_UPD_OK;
}

void intpntco_takecand(intpntco_work *w, intpntco_scaling *sc, const intpntco_cand *c) {
  const candsizes z = candsizesof(w);
  auto copy = [w](int64_t n, const double *from, double *to) {
    intpntco_byranges(w, n, [&](int64_t lo, int64_t hi) {
      std::copy(from + lo, from + hi, to + lo);
    });
  };
  copy(z.ncone, c->conelambda, sc->conelambda);
  copy(z.nqrlen, c->qconepoint, sc->qconepoint);
  copy(z.nqr, c->qconefactor, sc->qconefactor);
  copy(9 * z.n3, c->cone3dm, sc->cone3dm);
  copy(9 * z.n3, c->cone3dmi, sc->cone3dmi);
  copy(z.nz, c->bndlambda, sc->bndlambda);
  copy(z.nz, c->zscale, sc->zscale);
  sc->tklambda = c->tklambda;
  sc->tauscale = c->tauscale;
  copy(z.n, c->x, w->xpoint);
  copy(z.ncone, c->s, w->sconepoint);
  copy(z.sl, c->xbar, w->xbar);
  copy(z.sl, c->sbar, w->sbar);
  copy(z.nz, c->bndslack, w->bndslack);
  copy(z.nz, c->bndslackdual, w->bndslackdual);
  copy(z.nz, c->bnddual, w->bnddual);
  copy(z.nf, c->fxdual, w->fxdual);
  copy(z.m, c->ydual, w->ydual);
  w->tkweight = c->tau;
  w->kappa = c->kappa;
  copy(z.nqr, c->conelambdadet, sc->conelambdadet);
  copy(z.nqr, c->conelambdanrm, sc->conelambdanrm);
  copy(z.vec, c->sdplambda, sc->sdplambda);
  if (!sc->barwformed && c->sdpwwpacked) copy(z.sl, c->sdpwwpacked, sc->barw);
  if (!c->sbarstep) {
    copy(z.full, c->sdpfwdmat, sc->sdpfwdmat);
  } else if (sc->sdpfwdmat) {
    // W was not formed: an infinity in each block makes a later step that
    // would form S through it fail instead of reading a stale scaling.
    for (int32_t k = 0; k < w->numsdpblock; ++k)
      if (w->sdpdim[k] > 0) sc->sdpfwdmat[w->sdpfullstart[k]] = HUGE_VAL;
  }
  copy(z.full, c->sdpscalemat, sc->sdpscalemat);
  copy(z.m, c->ax, sc->ax);
  copy(z.n, c->aty, sc->aty);
  copy(z.sl, c->atybar, sc->atybar);
  // The validation's residual norms left the candidate's scaled dual part
  // in sdpdualsc.
  sc->sdpdualok = sc->sdpdualsc && c->atybarscok ? 1 : 0;
  sc->sdpdualtau = c->atybarsctau;
}

// ---------------------------------------------------------------------------
// Validated update.

namespace {

double absmaxskip(int64_t n, const double *v) {
  double r = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const double a = std::fabs(v[i]);
    if (std::isnan(r) || a > r) r = a;
  }
  return r;
}

double firstornext(double a, double b) { return std::isnan(a) || b > a ? b : a; }

// Minimum in which a NaN candidate leaves the running value unchanged.
void lower(double *m, double v) {
  if (v < *m) *m = v;
}

// The scaling record seen through the candidate's scalings and products.
intpntco_scaling candview(const intpntco_scaling *sc, intpntco_cand *c) {
  intpntco_scaling t = *sc;
  t.ax = c->ax;
  t.aty = c->aty;
  t.atybar = c->atybar;
  t.conelambda = c->conelambda;
  t.sdplambda = c->sdplambda;
  t.bndlambda = c->bndlambda;
  t.tklambda = c->tklambda;
  t.tauscale = c->tauscale;
  t.zscale = c->zscale;
  t.qconefactor = c->qconefactor;
  t.qconepoint = c->qconepoint;
  t.cone3dm = c->cone3dm;
  t.cone3dmi = c->cone3dmi;
  t.sdpscalemat = c->sdpscalemat;
  return t;
}

}  // namespace

int32_t intpntco_validate(intpntco_work *w, intpntco_scaling *sc, intpntco_cand *c, double alpha,
                          double gamma, double beta, int64_t *slicepos, double *slicebuf) {
  double start = 0.0;
  intpntco_timerstart(w, &start);
  const int64_t pos0 = *slicepos;
  auto finish = [&](int32_t kind) {
    *slicepos = pos0;
    intpntco_timerstop(w, INTPNT_TIMER_VALIDATE, nullptr, &start);
    return kind;
  };
  const candsizes z = candsizesof(w);
  const intpnt_param *par = w->param;
  const bool sdp = w->numsdpblock > 0;
  mathenv *env = w->menv;
  const double rho = 1.0 - 0.2 * alpha * (1.0 - gamma);
  const double nb = 1.0 / sc->invnrmb;
  // The gap of the scaled candidate: tau kappa, the cones', the bounds' and
  // the semidefinite blocks' (added by the caller's function, in order).
  auto gapof = [&](auto addsdp) {
    double g = c->tklambda * c->tklambda;
    for (int64_t i = 0; i < z.ncone; ++i) g += c->conelambda[i] * c->conelambda[i];
    addsdp(g);
    for (int64_t i = 0; i < z.nz; ++i) g += c->bndlambda[i] * c->bndlambda[i];
    return g;
  };
  // Test P: the primal residual fell enough, reached its tolerance, or sits
  // at the rounding floor of its own terms.
  auto primalpasses = [&](double pfeas, double floor) {
    return pfeas <= std::max({rho * sc->pfeas, (1.0 + nb) * par->tolpfeas * c->tau, floor});
  };
  // 0. A gap or primal residual that fails for sure rejects the candidate
  // before the decomposition of its blocks' update. The products and floors
  // it forms hold for the candidate's point, which the second stage leaves
  // as it was: the later tests take them as they stand.
  bool haveax = false, havefloors = false;
  double fp = 0.0, fd = 0.0;
  if (sdp && c->sdpstaged) {
    // A candidate whose S came from the dual rows leaves W out: the steps
    // from it on come with their dual rows as well.
    intpntco_blockrec rec{w, env, alpha, nullptr, nullptr, c->sdplambda, c->xbar, c->sbar,
                          c->sbarstep ? nullptr : c->sdpfwdmat, c->sdpscalemat, c->sdpwwpacked,
                          c->sdptmp[0],
                          c->sdptmp[1], c->sdptmp[2], 0, &w->parstatus, 0, 2};
    const double ge = gapof([&](double &acc) { acc += intpntco_sdpstagedgap(w, &rec); });
    const double lim = rho * sc->cgap;
    if (!(ge * (1.0 - 1e-8) <= lim)) return finish(INTPNTCO_UPD_GAP);
    if (ge * (1.0 + 1e-8) <= lim) {
      intpntco_amul(w, c->ax, c->x, 0.0, 1.0);
      kosm_multrans(w->sdpa, c->ax, c->xbar, 1.0, 1.0);
      const double pf = intpntco_primalresidual(w, c->ax, c->x, c->bndslack, c->tau, slicepos,
                                                slicebuf);
      double *fs0 = nullptr;
      env->ops.slice(env, "src/homo/intpntcoupd", __LINE__, slicepos, 0, slicebuf, z.m + z.sl,
                     &fs0);
      intpntco_residualfloors(w, c->x, c->xbar, c->s, c->sbar, c->ydual, c->tau, fs0, &fp, &fd);
      *slicepos = pos0;
      haveax = havefloors = true;
      if (!primalpasses(pf, fp)) return finish(INTPNTCO_UPD_RESIDUAL);
    }
    c->sdpstaged = 0;
    // The second stage does not read the new S: when sbar is the last
    // slice held and S + alpha dS forms it again (the same bits), the
    // decompositions' workspace starts in its place.
    const bool respend = c->sbarstep && c->sbar + z.sl == slicebuf + *slicepos;
    if (respend) *slicepos = c->sbar - slicebuf;
    double *const eig = w->sdpeigwork;
    w->sdpeigwork = intpntco_freeeigwork(w, slicepos, slicebuf);
    cotton_for32(w->pool, w->numthreads > 1, 0, w->numsdpblock, 1, intpntco_parbody_block, &rec);
    w->sdpeigwork = eig;
    *slicepos = pos0;
    if (respend)
      intpntco_byranges(w, z.sl, [&](int64_t lo, int64_t hi) {
        for (int64_t i = lo; i < hi; ++i) c->sbar[i] = w->sbar[i] + alpha * c->sbarstep[i];
      });
    const int32_t st = env->ops.atomictake(env, &w->parstatus);
    if (st == 0 && rec.WWp == rec.T1) intpntco_sdppackinplace(w, rec.T1);
    if (st == 1) return finish(INTPNTCO_UPD_SPACE);
    if (st != 0) return finish(INTPNTCO_UPD_SDP);
  }
  // 1. The gap.
  const double g = gapof([&](double &acc) {
    for (int64_t i = 0; i < z.vec; ++i) acc += c->sdplambda[i] * c->sdplambda[i];
  });
  if (!(g <= rho * sc->cgap)) return finish(INTPNTCO_UPD_GAP);
  // 2. Products and objectives.
  double t = 0.0;
  if (!haveax) {
    intpntco_amul(w, c->ax, c->x, 0.0, 1.0);
    if (sdp) {
      intpntco_timerstart(w, &t);
      kosm_multrans(w->sdpa, c->ax, c->xbar, 1.0, 1.0);
      intpntco_timerstop(w, INTPNT_TIMER_SDPAX, nullptr, &t);
    }
  }
  intpntco_atmul(w, c->aty, c->ydual, 0.0, 1.0);
  if (sdp) {
    intpntco_timerstart(w, &t);
    kosm_mulpar(w->sdpa, w->pool, w->numthreads, c->atybar, c->ydual, 0.0, 1.0);
    intpntco_timerstop(w, INTPNT_TIMER_SDPATY, nullptr, &t);
  }
  double cx = 0.0, by = 0.0;
  for (int64_t j = 0; j < z.n; ++j) cx += w->c[j] * c->x[j];
  if (sdp && w->sdpc) kosm_multrans(w->sdpc, &cx, c->xbar, 1.0, 1.0);
  for (int64_t i = 0; i < z.m; ++i) by += w->b[i] * c->ydual[i];
  for (int64_t i = 0; i < z.nz; ++i) by += w->bz[i] * c->bnddual[i];
  for (int64_t i = 0; i < z.nf; ++i) by += w->bfx[i] * c->fxdual[i];
  // 3. The candidate's residuals, the scaled ones in its own scaling.
  intpntco_scaling view = candview(sc, c);
  // The candidate's first work square held L_X for its block update and is
  // idle from then on unless it holds the candidate's W^-1 W^-T: the
  // congruences below take it as their first square.
  double *const square = c->sdpwwpacked != c->sdptmp[0] ? c->sdptmp[0] : nullptr;
  // The candidate's residual norms keep their scaled dual part in the
  // current point's place: it stays invalid unless the candidate is taken.
  sc->sdpdualok = 0;
  intpntco_residualnorms(w, &view, c->x, c->xbar, c->s, c->sbar, c->bndslack, c->ydual, c->bnddual,
                         c->bndslackdual,
                         c->fxdual, c->tau, c->kappa, cx, by, slicepos, slicebuf, square);
  c->atybarscok = view.sdpdualok;
  c->atybarsctau = view.sdpdualtau;
  // 4. Residual tests. A residual at the rounding floor of its own terms
  // passes: no step can lower it, and a tolerance below that floor (tau
  // shrinking while the multipliers stay large) would refuse every step.
  if (!havefloors) {
    double *fs = nullptr;
    env->ops.slice(env, "src/homo/intpntcoupd", __LINE__, slicepos, 0, slicebuf, z.m + z.sl, &fs);
    intpntco_residualfloors(w, c->x, c->xbar, c->s, c->sbar, c->ydual, c->tau, fs, &fp, &fd);
    *slicepos = pos0;
  }
  // Largest magnitudes; a NaN stays once seen.
  auto keep = [](double *acc, double a) {
    if (!(a <= *acc) && !std::isnan(*acc)) *acc = a;
  };
  double Ed = 0.0;
  for (int64_t i = 0; i < z.nz; ++i)
    keep(&Ed, std::fabs(w->bnddual[i] + w->bndslackdual[i]) / c->zscale[i]);
  const double tp = c->tau;
  const double nc = 1.0 / sc->invnrmc, nc2 = 1.0 / sc->invnrmz;
  const double nmax = std::fmax(nb, nc);
  const bool P = primalpasses(view.pfeas, fp);
  const bool D2 = Ed <= 0.0 || view.zfeassc <= rho * Ed ||
                  view.zfeas <= (1.0 + nc2) * par->toldfeas * tp;
  const bool G = view.gfeassc <= rho * sc->gfeassc * sc->tauscale / c->tauscale ||
                 view.gfeas <= (1.0 + nmax) * par->tolrelgap * tp;
  if (!(P && D2 && G)) return finish(INTPNTCO_UPD_RESIDUAL);
  // The dual test: a residual within its tolerance passes without the
  // current point's dual residuals in the new scaling, which cost a
  // transposed congruence per block.
  bool D = view.dfeas <= std::max((1.0 + nc) * par->toldfeas * tp, fd);
  if (!D) {
    double *r = nullptr;
    env->ops.slice(env, "src/homo/intpntcoupd", __LINE__, slicepos, 0, slicebuf, z.n + z.sl, &r);
    const double tau = w->tkweight;
    for (int64_t j = 0; j < z.n; ++j) r[j] = sc->aty[j] - tau * w->c[j];
    for (int64_t j = z.ks; j < z.n; ++j) r[j] += w->sconepoint[j - z.ks];
    intpntco_mapvars(w, w->bnddual, r, 1, 1.0);
    for (int64_t i = 0; i < z.nf; ++i) r[w->fxidx[i]] += w->fxdual[i];
    if (w->numcone > 0) {
      intpntco_qconescale(w, c->qconefactor, c->qconepoint, r + z.ks, 1);
      intpntco_3dconescale(w, c->cone3dmi, r + z.ks, 1);
    }
    if (sdp) {
      double *rb = r + z.n;
      const double mt = -tau;
      intpntco_byranges(w, z.sl, [&](int64_t lo, int64_t hi) {
        for (int64_t j = lo; j < hi; ++j) rb[j] = sc->atybar[j] + w->sbar[j];
      });
      if (w->sdpc) kosm_mulpar(w->sdpc, w->pool, w->numthreads, rb, &mt, 1.0, 1.0);
      // The candidate's own scaled dual residual (kept by its residual
      // norms) is nearly a multiple of this one, so its largest place
      // usually holds this one's largest too: one entry there often proves
      // the test without the transposed congruence of every block.
      if (view.sdpdualok && view.sdpdualsc && view.dfeassc >= 0.0) {
        const int64_t pos1 = *slicepos;
        double *sums = nullptr;
        env->ops.slice(env, "src/homo/intpntcoupd", __LINE__, slicepos, 0, slicebuf,
                       2 * int64_t{intpntco_maxsdpdim(w)}, &sums);
        const double lb = std::max(
            intpntco_parinfnorm(w, z.n, r),
            intpntco_sdpentrybound(w, c->sdpscalemat, rb, view.sdpdualsc, c->sdplambda, sums));
        *slicepos = pos1;
        D = lb > 0.0 && view.dfeassc <= rho * lb;
      }
      if (!D) intpntco_sdpscale(w, c->sdpscalemat, rb, rb, 1, slicepos, slicebuf, square);
    }
    if (!D) {
      const double Ad = intpntco_parinfnorm(w, z.n + z.sl, r);  // keep's rule
      D = Ad <= 0.0 || view.dfeassc <= rho * Ad;
    }
  }
  if (!D) return finish(INTPNTCO_UPD_RESIDUAL);
  // 5. Centrality against beta g+/nu.
  const double thr = g / sc->nu * beta;
  double m = c->tklambda * c->tklambda;
  int32_t kind = 0;
  for (int64_t i = 0; i < z.nz && m >= thr; ++i) lower(&m, c->bndlambda[i] * c->bndlambda[i]);
  for (int64_t k = 0; k < z.nqr && m >= thr && kind == 0; ++k) {
    const int64_t h = w->conestart[k], n = w->conestart[k + 1] - h;
    const double *v = c->conelambda + (h - z.ks);
    double det = 0.0, nrm = 0.0;
    for (int64_t i = 0; i < n; ++i) {
      det += i == 0 ? v[i] * v[i] : -v[i] * v[i];
      nrm += v[i] * v[i];
    }
    c->conelambdadet[k] = det;
    c->conelambdanrm[k] = nrm;
    if (n < 1 || !(nrm > 0.0)) {
      kind = INTPNTCO_UPD_EMPTYCONE;
    } else if (!(det > 0.0)) {
      kind = INTPNTCO_UPD_CENTRALITY;  // not strictly inside: det^2 alone would pass it
    } else {
      lower(&m, det * det / nrm);
    }
  }
  for (int64_t b = 0; b < z.n3 && m >= thr && kind == 0; ++b) {
    const int64_t k = z.nqr + b, h = w->conestart[k];
    const double *p = c->x + h, *q = c->s + (h - z.ks);
    intpntco_3dscratch scr{};
    double hg[3];
    const bool isexp = b < w->conecounts[3];
    const double a = isexp ? 0.0 : w->conepowparam[k];
    bool inside = false;
    if (isexp) {
      inside = q[2] < 0.0 && intpntco_expgrad(p, hg);
      if (inside) intpntco_expdualgrad(&scr, q[0], q[1], q[2], 1.0);
    } else {
      inside = intpntco_powgrad(a, p, hg) &&
               intpntco_powdualgrad(&scr, a, q[0], q[1], q[2], 1.0) == 0;
    }
    const double deg = isexp ? 3.0 : 1.0 + 2.0 * std::max(a, 1.0 - a);
    const double cc = inside ? deg / dot3(scr.xs, hg) : NAN;
    lower(&m, cc);
    if (!(cc >= thr)) {
      if (par->loglevel >= 1)
        sysenv_printf(w->sys, isexp ? "%d: exp-cone centrality failed. alpha=%e\n"
                                    : "%d: pow-cone centrality failed. alpha=%e\n",
                      isexp ? 8421 : 8442, alpha);
      kind = INTPNTCO_UPD_CENTRALITY;
    }
  }
  if (kind == 0)
    for (int32_t j = 0; j < w->numsdpblock; ++j) {
      const double *lam = c->sdplambda + w->sdpvecstart[j];
      double lmin = lam[0];
      for (uint32_t i = 1; i < w->sdpdim[j]; ++i) lmin = std::min(lmin, lam[i]);
      if (w->sdpdim[j] > 0) lower(&m, lmin * lmin);
    }
  if (kind == 0 && !(m >= thr)) kind = INTPNTCO_UPD_CENTRALITY;
  if (kind != 0) return finish(kind);
  // 6. Acceptance.
  if (par->loglevel >= 4)
    sysenv_printf(w->sys, "%-12s: %-12.4e  %-12s: %-12.4e\n", "dxds", sc->dxds, "xdssdx/(g-1)",
                  sc->xdssdx / (gamma - 1.0));
  intpntco_takecand(w, sc, c);
  *slicepos = pos0;
  // The objective in the new scaling.
  for (int64_t j = 0; j < z.n; ++j) sc->cscaled[j] = w->c[j];
  if (w->numcone > 0) {
    intpntco_qconescale(w, sc->qconefactor, sc->qconepoint, sc->cscaled + z.ks, 1);
    intpntco_3dconescale(w, sc->cone3dmi, sc->cscaled + z.ks, 1);
  }
  double nrmcs = absmaxskip(z.n, sc->cscaled);
  if (sdp && w->sdpc && sc->sdpcscaled) {
    const double one = 1.0;
    kosm_mulpar(w->sdpc, w->pool, w->numthreads, sc->sdpcscaled, &one, 0.0, 1.0);
    intpntco_sdpscale(w, sc->sdpscalemat, sc->sdpcscaled, sc->sdpcscaled, 1, slicepos, slicebuf,
                      square);
    nrmcs = firstornext(nrmcs, intpntco_parabsfmax(w, z.sl, sc->sdpcscaled, 0.0));
  }
  sc->nrmcs = nrmcs;
  // absmaxskip's rule on the packed part, on the task's threads.
  sc->pnrm = firstornext(absmaxskip(z.n, w->xpoint), intpntco_parabsfmax(w, z.sl, w->xbar, 0.0));
  sc->dnrm = firstornext(firstornext(absmaxskip(z.m, w->ydual), absmaxskip(z.nz, w->bnddual)),
                         absmaxskip(z.nf, w->fxdual));
  sc->cx = cx;
  sc->by = by;
  sc->pfeasinf = view.pfeasinf;
  sc->pfeas = view.pfeas;
  sc->dfeasinf = view.dfeasinf;
  sc->dfeas = view.dfeas;
  sc->zfeas = view.zfeas;
  sc->zfeassc = view.zfeassc;
  sc->gfeas = view.gfeas;
  sc->gfeassc = view.gfeassc;
  sc->dfeassc = view.dfeassc;
  sc->gapresnorm = view.gapresnorm;
  sc->gapres = view.gapres;
  sc->cgap = g;
  sc->mu = g / sc->nu;
  sc->cmes = m / sc->mu;
  sc->pobj = par->objscale * (w->cfix + cx / w->tkweight);
  sc->dobj = par->objscale * (w->cfix + by / w->tkweight);
  if (c->keyslack && w->skx) std::copy(c->keyslack, c->keyslack + z.nz, w->skx);
  if (c->keycone && w->skc && w->numcone > 0) std::copy(c->keycone, c->keycone + w->numcone, w->skc);
  return finish(INTPNTCO_UPD_OK);
}

// ---------------------------------------------------------------------------
// Recovery and stall.

void intpntco_steppass(intpntco_work *w, intpntco_scaling *sc, const intpntco_passhooks *hooks,
                       intpntco_passstate *st, intpntco_dir *dir, intpntco_cand *cand, double beta,
                       int64_t *slicepos, double *slicebuf) {
  const intpnt_param *par = w->param;
  sysenv *sys = w->sys;
  const double tol = par->tolstepsize;
  intpnt_stats *stats = w->stats;
  double tstart = 0.0;
  auto timerstop = [&]() { intpntco_timerstop(w, INTPNT_TIMER_UPDATE, nullptr, &tstart); };
  st->attempts = 0;
  for (;;) {
    // The direction of the pass (again after a restart).
    hooks->direction(hooks->handle, w, sc, dir, st);
    // A full affine step that gave a final status ends the pass.
    if (w->stopcode == 0 && w->termsolsta != 0) return;
    if (w->stopcode != 0) {
      if (par->loglevel != 0) sysenv_printf(sys, "%d: Search direction computation failed\n", 13159);
      return;
    }
    intpntco_timerstart(w, &tstart);
    const double gamma = st->gamma;
    double alpha = intpntco_neighbourstep(w, sc, dir, gamma, beta, nullptr);
    const int32_t retry0 = st->retry;
    enum { ACCEPT, RESTART, GIVEUP, STOP } next = GIVEUP;
    bool exhausted = !(alpha > 0.0);
    // A candidate carved without its block arrays has them lent from the
    // scratch while it is updated and validated: the direction's solves
    // are done by then, so the two share pages.
    const int64_t lentpos = *slicepos;
    const bool lent = !exhausted && w->numsdpblock > 0 && !cand->sdptmp[0];
    if (lent) {
      const int64_t full = w->sdpfullstart[w->numsdpblock], sl = w->sdpvarlen;
      auto lend = [&](double **a, int64_t len) {
        w->menv->ops.slice(w->menv, "src/homo/intpntcoupd", __LINE__, slicepos, 0, slicebuf, len,
                           a);
      };
      // sbar last: the validation may lend it on to the decompositions. The
      // candidate's A'y takes the tau column's reduced solve, which the
      // next direction forms again before it reads it.
      lend(&cand->xbar, sl);
      for (double *&a : cand->sdptmp) lend(&a, full);
      lend(&cand->sbar, sl);
      cand->atybar = sc->taucol[1];
      cand->sdpscalemat = cand->sdptmp[1];
      cand->sdpfwdmat = cand->sdptmp[2];
      cand->sdpwwpacked = sc->barwformed ? nullptr : cand->sdptmp[0];
    }
    if (!exhausted) {
      st->gamma = gamma - 1.0;
      double control = alpha;
      int32_t boundary = 0;
      bool decided = false;
      while (!decided) {
        const double prev = control;
        control = alpha;
        ++st->attempts;
        int32_t kind = intpntco_candidate(w, sc, dir, alpha, cand);
        if (kind == INTPNTCO_UPD_OK)
          kind = intpntco_validate(w, sc, cand, alpha, gamma, beta, slicepos, slicebuf);
        boundary = kind == INTPNTCO_UPD_BOUNDARY || kind == INTPNTCO_UPD_EMPTYCONE ? boundary + 1 : 0;
        switch (kind) {
          case INTPNTCO_UPD_OK:
            next = ACCEPT;
            decided = true;
            break;
          case INTPNTCO_UPD_CENTRALITY:
          case INTPNTCO_UPD_GAP:
            if (par->loglevel >= 1) {
              if (kind == INTPNTCO_UPD_GAP)
                sysenv_printf(sys, "The complementarity gap is inceasing.\n");
              sysenv_printf(sys, "Centrality error alpha: %e.\n", alpha);
            }
            if (retry0 == 0 && alpha < 0.99) {
              next = RESTART;
              decided = true;
            } else {
              alpha /= 2.0;
            }
            break;
          case INTPNTCO_UPD_RESIDUAL:
            if (st->retry == 1) {
              alpha /= 2.0;
            } else {
              next = RESTART;
              decided = true;
            }
            break;
          case INTPNTCO_UPD_SDP:
            // A new semidefinite block that is not numerically positive
            // definite: the step reached the cone's boundary in rounding,
            // as a quadratic cone's failure does; a shorter step along the
            // same direction is what can succeed.
            if (par->loglevel >= 1) sysenv_printf(sys, "UPDATE SDP FAILED.\n");
            alpha /= 2.0;
            break;
          case INTPNTCO_UPD_SCALING:
            next = st->retry == 0 ? RESTART : GIVEUP;
            decided = true;
            break;
          case INTPNTCO_UPD_SPACE:
            sysenv_printf(sys, "%s(%d). Out of space\n", "src/homo/intpntco", 13078);
            next = STOP;
            decided = true;
            break;
          default: {  // the boundary (and a cone without a scaled point)
            const double old = alpha;
            alpha *= 0.9999;
            control = prev;
            if (par->loglevel >= 1)
              sysenv_printf(sys, "Stepped to boundary. Reducing alpha from %1.5f to %1.5f\n.", old,
                            alpha);
            break;
          }
        }
        // A long series of boundary failures means the step search and the
        // update disagree: the attempts are exhausted rather than shrinking
        // the step by 0.01% tens of thousands of times.
        if (!decided && (!(tol < control) || boundary >= INTPNTCO_MAXBOUNDARY)) {
          exhausted = true;
          decided = true;
        }
      }
    }
    if (lent) {
      cand->xbar = cand->sbar = cand->sdpwwpacked = cand->atybar = nullptr;
      for (double *&a : cand->sdptmp) a = nullptr;
      cand->sdpscalemat = cand->sdpfwdmat = nullptr;
      *slicepos = lentpos;
    }
    if (exhausted) next = st->retry == 0 ? RESTART : GIVEUP;
    timerstop();
    switch (next) {
      case ACCEPT:
        sc->itermeasure = st->affstatus;
        st->nreg = 0;
        return;
      case STOP:
        w->stopcode = 1;
        return;
      case RESTART:
        if (intpnt_stats_getint(stats, 39) < 0) intpnt_stats_setint(stats, 39, sc->iter);
        st->retry = 1;
        st->ncorr = 0;
        continue;
      case GIVEUP:
        break;
    }
    // The iteration is given up: a larger regularization, or the stall.
    if (!(sc->regabs < 1.0) || st->nreg > 1) {
      if (par->loglevel >= 4)
        sysenv_printf(sys, "The optimizer is stalled with tau: %e and kappa: %e.\n", w->tkweight,
                      w->kappa);
      w->stopcode = 8;
    } else {
      sc->regabs = std::max(1000.0 * sc->regabs, 1e-12);
      if (par->loglevel >= 4) sysenv_printf(sys, "Increasing regularization: %e.\n", sc->regabs);
      ++st->nreg;
      if (intpnt_stats_getint(stats, 41) < 0) intpnt_stats_setint(stats, 41, sc->iter);
    }
    st->retry = 1;
    return;
  }
}

// ---------------------------------------------------------------------------
// Multiple centrality correctors.

namespace {

// Every piece of a direction with its length, in one order.
template <typename F>
void eachpiece(const candsizes &z, int32_t nb, intpntco_dir *d, F f) {
  f(&d->dx, z.n);
  f(&d->ds, z.ncone);
  f(&d->dsu, z.ncone);
  f(&d->dxbar, z.sl);
  f(&d->dsbar, z.sl);
  f(&d->dsbaru, z.sl);
  f(&d->dxsl, z.nz);
  f(&d->dssl, z.nz);
  f(&d->dzsl, z.nz);
  f(&d->dy, z.m);
  f(&d->dyfx, z.nf);
  f(&d->qdet1, z.nqr);
  f(&d->qdet2, z.nqr);
  f(&d->qnrm1, z.nqr);
  f(&d->qnrm2, z.nqr);
  f(&d->barc1, nb);
  f(&d->barc2, nb);
}

double clampto(double p, double lo, double hi) { return p < lo ? lo : p > hi ? hi : p; }

// Projection onto the second-order cone, in place.
void socproject(double *z, int64_t n) {
  double r = 0.0;
  for (int64_t j = 1; j < n; ++j) r += z[j] * z[j];
  r = std::sqrt(r);
  if (r < 1e-16) {
    z[0] = std::max(z[0], 0.0);
  } else if (r > z[0]) {
    const double f = std::max((r + z[0]) / (2.0 * r), 0.0);
    for (int64_t j = 1; j < n; ++j) z[j] *= f;
    z[0] = f * r;
  }
}

}  // namespace

int64_t intpntco_dirsize(const intpntco_work *w) {
  const candsizes z = candsizesof(w);
  int64_t total = 0;
  intpntco_dir d{};
  eachpiece(z, w->numsdpblock, &d, [&](double **, int64_t n) { total += (n + 1) / 2 * 2; });
  return total;
}

int32_t intpntco_carvedir(const intpntco_work *w, intpntco_dir *d, double *pool, int64_t size,
                          int64_t *cursor) {
  const candsizes z = candsizesof(w);
  int32_t fail = 0;
  eachpiece(z, w->numsdpblock, d, [&](double **p, int64_t n) {
    const int64_t len = (n + 1) / 2 * 2;
    if (*cursor + len > size) {
      fail = 1;
      return;
    }
    *p = pool + *cursor;
    *cursor += len;
  });
  return fail;
}

void intpntco_copydir(const intpntco_work *w, const intpntco_dir *src, intpntco_dir *dst) {
  const candsizes z = candsizesof(w);
  intpntco_dir from = *src;
  double **srcp[17];
  int i = 0;
  eachpiece(z, w->numsdpblock, &from, [&](double **p, int64_t) { srcp[i++] = p; });
  i = 0;
  eachpiece(z, w->numsdpblock, dst, [&](double **p, int64_t n) {
    const double *a = *srcp[i++];
    if (a && *p && n > 0) std::copy(a, a + n, *p);
  });
  dst->dtau = src->dtau;
  dst->dkappa = src->dkappa;
  dst->palpha = src->palpha;
  dst->dalpha = src->dalpha;
}

int32_t intpntco_corrtargets(intpntco_work *w, const intpntco_scaling *sc,
                             const intpntco_dir *dir, double lo, double hi, intpntco_dir *corr,
                             double *A, double *V, double *V2, double *lambda, int64_t *slicepos,
                             double *slicebuf) {
  const candsizes z = candsizesof(w);
  {
    const double p = (sc->tklambda + dir->dtau) * (sc->tklambda + dir->dkappa);
    corr->dtau = clampto(p, lo, hi) - p;
  }
  for (int64_t i = 0; i < z.nz; ++i) {
    const double v = sc->bndlambda[i];
    const double p = (v + dir->dxsl[i]) * (v + dir->dssl[i]);
    corr->dxsl[i] = clampto(p, lo, hi) - p;
  }
  for (int64_t j = 0; j < z.n; ++j) corr->dx[j] = 0.0;
  for (int64_t k = 0; k < z.nqr; ++k) {
    const int64_t h = w->conestart[k], n = w->conestart[k + 1] - h;
    const double *v = sc->conelambda + (h - z.ks), *dx = dir->dx + h, *ds = dir->ds + (h - z.ks);
    double *t = corr->dx + h;
    if (n < 1) continue;
    // The Jordan product of the two trial points.
    const double a = v[0] + dx[0], b = v[0] + ds[0];
    double w0 = a * b;
    for (int64_t j = 1; j < n; ++j) {
      w0 += (v[j] + dx[j]) * (v[j] + ds[j]);
      t[j] = b * (v[j] + dx[j]) + a * (v[j] + ds[j]);
    }
    // Its two eigenvalues into [lo, hi]: project w - lo e onto the cone,
    // reflect through (hi - lo) e, project again and reflect back.
    t[0] = w0 - lo;
    socproject(t, n);
    t[0] = (hi - lo) - t[0];
    for (int64_t j = 1; j < n; ++j) t[j] = -t[j];
    socproject(t, n);
    t[0] = hi - t[0];
    for (int64_t j = 1; j < n; ++j) t[j] = -t[j];
    // t = z - w.
    t[0] -= w0;
    for (int64_t j = 1; j < n; ++j) t[j] -= b * (v[j] + dx[j]) + a * (v[j] + ds[j]);
  }
  if (w->numsdpblock < 1) return 0;
  // Semidefinite blocks: the symmetric product of the trial blocks, then its
  // eigenvalues clamped block by block.
  for (int32_t k = 0; k < w->numsdpblock; ++k) {
    const int32_t n = static_cast<int32_t>(w->sdpdim[k]);
    const int64_t pk = w->sdppackstart[k], len = static_cast<int64_t>(n) * (n + 1) / 2;
    double *X = nullptr, *S = nullptr;
    const int64_t pos0 = *slicepos;
    w->menv->ops.slice(w->menv, "src/homo/intpntcoupd", __LINE__, slicepos, 0, slicebuf, len, &X);
    w->menv->ops.slice(w->menv, "src/homo/intpntcoupd", __LINE__, slicepos, 0, slicebuf, len, &S);
    for (int64_t q = 0; q < len; ++q) X[q] = dir->dxbar[pk + q], S[q] = dir->dsbar[pk + q];
    const double *lam = sc->sdplambda + w->sdpvecstart[k];
    for (int32_t j = 0, q = 0; j < n; q += n - j, ++j) {
      X[q] += lam[j];
      S[q] += lam[j];
    }
    const int32_t st = intpntco_sdpjordan(w, X, S, corr->dxbar + pk, n, slicepos, slicebuf);
    *slicepos = pos0;
    if (st != 0) return st;
  }
  double start = 0.0;
  intpntco_timerstart(w, &start);
  intpntco_block2rec rec{w, corr->dxbar, A, V, V2, lambda, lo, hi, &w->parstatus};
  const int64_t pos0 = *slicepos;
  double *const eig = w->sdpeigwork;
  w->sdpeigwork = intpntco_freeeigwork(w, slicepos, slicebuf);
  cotton_for32(w->pool, w->numthreads > 1, 0, w->numsdpblock, 1, intpntco_parbody_block2, &rec);
  w->sdpeigwork = eig;
  *slicepos = pos0;
  w->menv->ops.atomicget(w->menv, &w->parstatus);  // a full fence; the flag stays for the update
  intpntco_timerstop(w, INTPNT_TIMER_SDPPROJECT, nullptr, &start);
  return 0;
}

void intpntco_corrcentre(intpntco_work *w, const intpntco_scaling *sc, intpntco_dir *corr,
                         const double *lambda) {
  const candsizes z = candsizesof(w);
  double sum = corr->dtau;
  for (int64_t i = 0; i < z.nz; ++i) sum += corr->dxsl[i];
  for (int64_t k = 0; k < z.nqr; ++k)
    if (w->conestart[k + 1] > w->conestart[k]) sum += corr->dx[w->conestart[k]];
  for (int64_t i = 0; i < z.vec; ++i) sum += lambda[i];
  const double m = sum / sc->nu;
  corr->dtau = m - corr->dtau;
  for (int64_t i = 0; i < z.nz; ++i) corr->dxsl[i] = m - corr->dxsl[i];
  for (int64_t k = 0; k < z.nqr; ++k) {
    const int64_t h = w->conestart[k], e = w->conestart[k + 1];
    if (e <= h) continue;
    corr->dx[h] = m - corr->dx[h];
    for (int64_t j = h + 1; j < e; ++j) corr->dx[j] = -corr->dx[j];
  }
  for (int64_t j = 0; j < z.ks; ++j) corr->dx[j] = 0.0;
  for (int32_t k = 0; k < w->numsdpblock; ++k) {
    const int32_t n = static_cast<int32_t>(w->sdpdim[k]);
    double *T = corr->dxbar + w->sdppackstart[k];
    for (int32_t j = 0, q = 0; j < n; ++j)
      for (int32_t i = j; i < n; ++i, ++q) T[q] = (i == j ? m : 0.0) - T[q];
  }
}

int32_t intpntco_correctors(intpntco_work *w, intpntco_scaling *sc, const intpntco_corrhooks *h,
                            intpntco_dir *dir, intpntco_dir *corr, intpntco_dir *trial,
                            int32_t ncorr, double gamma, double *A, double *V, double *V2,
                            double *lambda, int64_t *slicepos, double *slicebuf) {
  if (ncorr < 1) return 0;
  double start = 0.0;
  intpntco_timerstart(w, &start);
  const candsizes z = candsizesof(w);
  const double lo = sc->mu * gamma / 10.0, hi = sc->mu * gamma * 10.0, etac = 1.0 - gamma;
  auto minstep = [](double p, double d) { return std::isnan(p) ? d : std::isnan(d) ? d : std::min(p, d); };
  double alphacur = minstep(dir->palpha, dir->dalpha);
  int32_t k = 0;
  intpnt_stats *stats = w->stats;
  while (w->stopcode == 0) {
    intpnt_stats_setint(stats, 42, intpnt_stats_getint(stats, 42) + 1);
    int32_t st = 0;
    if (A || z.full == 0) {
      st = intpntco_corrtargets(w, sc, dir, lo, hi, corr, A, V, V2, lambda, slicepos, slicebuf);
    } else {
      // The targets' work squares hold nothing afterwards: lent from the
      // scratch for this call only.
      const int64_t pos0 = *slicepos;
      double *sq[3];
      for (double *&a : sq)
        w->menv->ops.slice(w->menv, "src/homo/intpntcoupd", __LINE__, slicepos, 0, slicebuf,
                           z.full, &a);
      st = intpntco_corrtargets(w, sc, dir, lo, hi, corr, sq[0], sq[1], sq[2], lambda, slicepos,
                                slicebuf);
      *slicepos = pos0;
    }
    if (st != 0) {
      w->stopcode = st == 1 ? 1 : INTPNTCO_STA_PARALLEL;
      break;
    }
    intpntco_corrcentre(w, sc, corr, lambda);
    h->corrdirection(h->handle, w, sc, corr, gamma);
    // The trial direction: the current one plus alphacur times the corrector.
    intpntco_dir cur = *dir;
    intpntco_dir add = *corr;
    auto combine = [&](double *const *a, double *const *b, double *const *out, int64_t n) {
      if (!*a || !*b || !*out) return;
      for (int64_t i = 0; i < n; ++i) (*out)[i] = (*a)[i] + alphacur * (*b)[i];
    };
    combine(&cur.dx, &add.dx, &trial->dx, z.n);
    combine(&cur.ds, &add.ds, &trial->ds, z.ncone);
    combine(&cur.dsu, &add.dsu, &trial->dsu, z.ncone);
    combine(&cur.dxbar, &add.dxbar, &trial->dxbar, z.sl);
    combine(&cur.dsbar, &add.dsbar, &trial->dsbar, z.sl);
    combine(&cur.dsbaru, &add.dsbaru, &trial->dsbaru, z.sl);
    combine(&cur.dxsl, &add.dxsl, &trial->dxsl, z.nz);
    combine(&cur.dssl, &add.dssl, &trial->dssl, z.nz);
    combine(&cur.dzsl, &add.dzsl, &trial->dzsl, z.nz);
    combine(&cur.dy, &add.dy, &trial->dy, z.m);
    combine(&cur.dyfx, &add.dyfx, &trial->dyfx, z.nf);
    trial->dtau = dir->dtau + alphacur * corr->dtau;
    trial->dkappa = dir->dkappa + alphacur * corr->dkappa;
    const double dxds = sc->dxds, xdssdx = sc->xdssdx;
    h->finish(h->handle, w, sc, trial);
    const double tdxds = sc->dxds, txdssdx = sc->xdssdx;
    sc->dxds = dxds;
    sc->xdssdx = xdssdx;
    double tp = 0.0, td = 0.0;
    h->steptoboundary(h->handle, w, sc, trial, &tp, &td);
    const double alphanew = minstep(tp, td);
    if (!(alphanew > alphacur)) break;
    const double rdec = 1.0 - alphanew * etac;
    const double impr = 1.0 - rdec / (1.0 - alphacur * etac);
    intpnt_stats_setint(stats, 43, intpnt_stats_getint(stats, 43) + 1);
    ++k;
    if (w->param->loglevel >= 4)
      sysenv_printf(w->sys, "multcorr step %d: alpha=%1.3e,  impr=%1.3f,  residual decr=%1.3e\n",
                    k, alphanew, impr, rdec);
    trial->palpha = tp;
    trial->dalpha = td;
    intpntco_copydir(w, trial, dir);
    sc->dxds = tdxds;
    sc->xdssdx = txdssdx;
    if (impr < 0.001) break;
    alphacur = alphanew;
    if (k >= ncorr) break;
  }
  intpntco_timerstop(w, INTPNT_TIMER_MULTCORR, nullptr, &start);
  return k;
}
