#include "homo/intpntcoupd.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "homo/intpntco.h"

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
