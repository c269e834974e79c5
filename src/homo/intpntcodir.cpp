#include "homo/intpntcodir.h"

#include <algorithm>
#include <cmath>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "homo/intpntco.h"
#include "homo/intpntconewton.h"
#include "math/eig.h"
#include "math/kosm.h"
#include "math/mathenv.h"

namespace {

const char *const kSrc = "src/homo/intpntcodir";
const double kH = 0.7071067811865475;  // turn of a rotated head pair

double *carve(intpntco_work *w, int64_t *pos, double *buf, int64_t n) {
  double *p = nullptr;
  w->menv->ops.slice(w->menv, kSrc, __LINE__, pos, 0, buf, n, &p);
  return p;
}

double dot(int64_t n, const double *a, const double *b) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

// Turns the head pair of every rotated cone of a cone-part vector (from the
// first cone member).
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

// Negative barrier gradient, -grad F(x), of an exponential or a power cone.
void expgrad(const double *x, double *g) {
  const double l = std::log(x[0] / x[1]), q = l - x[2] / x[1];
  g[0] = (q + 1.0) / (x[0] * q);
  g[1] = -(1.0 - 2.0 * l + x[2] / x[1]) / (x[1] * q);
  g[2] = -1.0 / (x[1] * q);
}

void powgrad(const double *x, double a, double *g) {
  const double r = std::pow(x[0], a) * std::pow(x[1], 1.0 - a), p = r * r;
  const double phi = p - x[2] * x[2];
  g[0] = 2.0 * a * p / (x[0] * phi) + (1.0 - a) / x[0];
  g[1] = 2.0 * (1.0 - a) * p / (x[1] * phi) + a / x[1];
  g[2] = -2.0 * x[2] / phi;
}

// Membership of a moved point in the exponential and power cones and their
// duals (side 0 primal, 1 dual).
bool inexp(const double *p, int side) {
  if (side == 0) return p[1] > 0.0 && p[1] * std::exp(p[2] / p[1]) <= p[0];
  return p[2] < 0.0 && -p[2] * std::exp((p[2] - p[1]) / -p[2]) <= p[0];
}

bool inpow(const double *p, double a, int side) {
  if (!(p[0] > 0.0 && p[1] > 0.0)) return false;
  if (side == 0) return std::fabs(p[2]) <= std::pow(p[0], a) * std::pow(p[1], 1.0 - a);
  return std::fabs(p[2]) <= std::pow(p[0] / a, a) * std::pow(p[1] / (1.0 - a), 1.0 - a);
}

// The step along u from p, cut back to the cone by bisection when the current
// step leaves it.
template <class In>
double bisectstep(const double *p, const double *u, double alpha, In in) {
  auto ok = [&](double t) {
    const double q[3] = {p[0] + t * u[0], p[1] + t * u[1], p[2] + t * u[2]};
    return in(q);
  };
  if (ok(alpha)) return alpha;
  if (alpha < 1e-05) return 0.0;
  double lo = 0.0, hi = alpha;
  while (hi - lo >= 1e-05) {
    const double mid = (lo + hi) / 2.0;
    if (ok(mid))
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

// ---------------------------------------------------------------------------
// Right-hand side.

double intpntco_scaledrhs(intpntco_work *work, const intpntco_scaling *sc, double *r1, double *r2,
                          double *r3, double *r4, double alpha, double *r5, double *r6,
                          int64_t *slicepos, double *slicebuf) {
  const int32_t n = work->numvar, m = work->numcon, nf = work->numfxli;
  const int32_t kl = intpntco_conebase(work);
  const int64_t nz = intpntco_nbz(work);
  const double tau = sc->tklambda / sc->tauscale;
  const double *x = work->xpoint;
  for (int32_t i = 0; i < m; ++i) r1[i] = alpha * tau * work->b[i] - alpha * sc->ax[i];
  for (int64_t i = 0; i < nz; ++i) r2[i] = -alpha * (work->bndslack[i] - tau * work->bz[i]);
  intpntco_mapvars(work, r2, const_cast<double *>(x), 0, -alpha);
  for (int32_t i = 0; i < nf; ++i) r3[i] = -alpha * (x[work->fxidx[i]] - tau * work->bfx[i]);
  for (int32_t j = 0; j < n; ++j) r4[j] = -alpha * (tau * work->c[j] - sc->aty[j]);
  intpntco_mapvars(work, work->bnddual, r4, 1, alpha);
  for (int32_t i = 0; i < nf; ++i) r4[work->fxidx[i]] += alpha * work->fxdual[i];
  if (work->numcone > 0) {
    intpntco_qconescale(work, sc->qconefactor, sc->qconepoint, r4 + kl, 1);
    intpntco_3dconescale(work, sc->cone3dmi, r4 + kl, 1);
    intpntco_coneaxpy(work->conecounts, work->conestart, sc->conelambda, r4 + kl, alpha);
  }
  double *rb = r4 + n;
  if (work->numsdpblock > 0) {
    // The residual norms of the point formed R'(barA'y - tau C)R already:
    // the same bits when alpha is 1. (Scaled first, a residual at the
    // rounding floor of barA'y would round differently: on small blocks,
    // where the congruence is cheap, the centered direction forms its own.)
    if ((alpha == 1.0 || intpntco_largesdp(work)) && sc->sdpdualok && sc->sdpdualsc &&
        sc->sdpdualtau == tau) {
      const double *from = sc->sdpdualsc;
      intpntco_byranges(work, work->sdpvarlen, [&](int64_t lo, int64_t hi) {
        for (int64_t j = lo; j < hi; ++j) rb[j] = alpha * from[j];
      });
    } else {
      const double one = 1.0;
      const double *from = sc->atybar;
      intpntco_byranges(work, work->sdpvarlen, [&](int64_t lo, int64_t hi) {
        for (int64_t j = lo; j < hi; ++j) rb[j] = alpha * from[j];
      });
      intpntco_sdpscaleplusc(work, sc->sdpscalemat, rb, &one, -alpha * tau, sc->sdpcscaled, rb,
                             slicepos, slicebuf);
    }
    for (int32_t k = 0; k < work->numsdpblock; ++k) {
      const int64_t nk = work->sdpdim[k];
      double *blk = rb + work->sdppackstart[k];
      const double *lam = sc->sdplambda + work->sdpvecstart[k];
      for (int64_t j = 0; j < nk; ++j) blk[j * nk - j * (j - 1) / 2] += alpha * lam[j];
    }
  }
  for (int64_t i = 0; i < nz; ++i) r5[i] = -alpha * (work->bnddual[i] + work->bndslackdual[i]);
  *r6 = -alpha * (sc->tklambda * sc->tauscale + sc->cx - sc->by);
  return sc->cx - sc->by;
}

// ---------------------------------------------------------------------------
// Search direction.

int32_t intpntco_searchdir(double gamma, intpntco_work *work, intpntco_scaling *sc, double *dx,
                           double *dxbar, double *conedstep, double *conedual, double *sdpdstep,
                           double *sdpdual,
                           double *dz, double *dy, double *bndrowstep, double *dfx,
                           double *bnddstep, double *dtau, double *dkappa, uint8_t refine,
                           uint8_t centering, uint8_t secondorder, uint8_t correctoronly,
                           int64_t *slicepos, double *slicebuf) {
  double start = 0.0;
  intpntco_timerstart(work, &start);
  const int32_t n = work->numvar, m = work->numcon, nf = work->numfxli;
  const int32_t kl = intpntco_conebase(work);
  const int64_t nz = intpntco_nbz(work), sl = work->sdpvarlen, nd = n + sl, pos0 = *slicepos;
  const bool normal = !correctoronly;
  const double theta = sc->tauscale, ltk = sc->tklambda;
  double *ry = carve(work, slicepos, slicebuf, m);
  double *rz = carve(work, slicepos, slicebuf, nz);
  double *rfx = carve(work, slicepos, slicebuf, nf);
  double *rx = carve(work, slicepos, slicebuf, nd);
  double *rb = carve(work, slicepos, slicebuf, nz);
  double *gx = carve(work, slicepos, slicebuf, nd);
  // The reduced right-hand side takes rx's place once rx is spent; only its
  // scalar part needs room of its own meanwhile.
  double *xr = carve(work, slicepos, slicebuf, n);
  double *gz = carve(work, slicepos, slicebuf, nz);
  double *r_z = carve(work, slicepos, slicebuf, nz);
  double *gfx = carve(work, slicepos, slicebuf, nf);
  double *gy = carve(work, slicepos, slicebuf, m);
  if (!centering) gamma = 0.0;
  if (!secondorder) {
    *dtau = 0.0;
    mathenv_zero(n - kl, dx + kl, 1);
    intpntco_parzero(work, sl, dxbar);
    mathenv_zero(nz, dz, 1);
  }
  const double t = gamma * sc->mu;
  // Residual part.
  double rg = 0.0;
  if (normal) {
    intpntco_scaledrhs(work, sc, ry, rz, rfx, rx, 1.0 - gamma, rb, &rg, slicepos, slicebuf);
  } else {
    mathenv_zero(m, ry, 1);
    mathenv_zero(nz, rz, 1);
    mathenv_zero(nf, rfx, 1);
    mathenv_zero(nd, rx, 1);
    mathenv_zero(nz, rb, 1);
  }
  *dkappa = normal ? (t - *dtau) / ltk - ltk : -*dtau / ltk;
  // Complementarity part, cone by cone.
  if (work->numcone > 0) {
    const uint32_t *cs = work->conestart;
    const int32_t Q = work->conecounts[1], R = work->conecounts[2];
    const int32_t T = work->conecounts[3] + work->conecounts[4];
    for (int32_t j = 0; j < n - kl; ++j) conedstep[j] = -dx[kl + j];
    for (int32_t k = 0; k < Q + R; ++k) {
      const int64_t p = cs[k] - cs[0], len = cs[k + 1] - cs[k];
      if (len < 1) continue;
      const double *l = sc->conelambda + p;
      double *r = conedstep + p;
      if (normal) r[0] += t;
      // r := l \ r, the inverse of the arrow product with l.
      const double det = l[0] * l[0] - dot(len - 1, l + 1, l + 1);
      const double u0 = (l[0] * r[0] - dot(len - 1, l + 1, r + 1)) / det;
      r[0] = u0;
      for (int64_t j = 1; j < len; ++j) r[j] = (r[j] - u0 * l[j]) / l[0];
      if (normal)
        for (int64_t j = 0; j < len; ++j) r[j] -= l[j];
    }
    for (int32_t k = Q + R; k < Q + R + T; ++k) {
      const int64_t p = cs[k] - cs[0];
      const double *l = sc->conelambda + p;
      double *r = conedstep + p;
      if (normal) {
        double g[3];
        if (k < Q + R + work->conecounts[3])
          expgrad(work->xpoint + cs[k], g);
        else
          powgrad(work->xpoint + cs[k], work->conepowparam[k], g);
        for (int i = 0; i < 3; ++i) r[i] += t * g[i];
        intpntco_apply3dfactor(sc->cone3dmi + 9 * static_cast<int64_t>(k - Q - R), r, 1);
        for (int i = 0; i < 3; ++i) r[i] -= l[i];
      } else {
        for (int i = 0; i < 3; ++i) r[i] = -l[i];
      }
    }
    turnrotated(work, conedstep);
  }
  for (int32_t k = 0; k < work->numsdpblock; ++k) {
    const int64_t nk = work->sdpdim[k];
    const double *l = sc->sdplambda + work->sdpvecstart[k];
    const int64_t base = work->sdppackstart[k];
    intpntco_bypackedcols(work, nk, [&](int64_t j, int64_t i0, int64_t i1, int64_t q0) {
      for (int64_t i = i0, q = base + q0; i < i1; ++i, ++q) {
        if (i == j)
          sdpdstep[q] = normal ? (t - dxbar[q]) / l[j] - l[j] : -dxbar[q] / l[j];
        else
          sdpdstep[q] = -2.0 * dxbar[q] / (l[i] + l[j]);
      }
    });
  }
  const double *lz = sc->bndlambda, *D = sc->zscale;
  for (int64_t i = 0; i < nz; ++i)
    bnddstep[i] = normal ? (t - dz[i]) / lz[i] - lz[i] : -dz[i] / lz[i];
  // Tau column.
  for (int32_t j = 0; j < n; ++j) gx[j] = -sc->cscaled[j] / theta;
  intpntco_byranges(work, sl, [&](int64_t lo, int64_t hi) {
    for (int64_t j = lo; j < hi; ++j) gx[n + j] = -sc->sdpcscaled[j] / theta;
  });
  for (int64_t i = 0; i < nz; ++i) gz[i] = work->bz[i] * D[i] / theta;
  for (int32_t i = 0; i < nf; ++i) gfx[i] = work->bfx[i] / theta;
  for (int32_t i = 0; i < m; ++i) gy[i] = work->b[i] / theta;
  // Right-hand side in reduced-system order.
  for (int64_t i = 0; i < nz; ++i) rb[i] -= D[i] * bnddstep[i];
  mathenv_zero(n, xr, 1);
  intpntco_mapvars(work, rb, xr, 1, 1.0);
  intpntco_qconescale(work, sc->qconefactor, sc->qconepoint, xr + kl, 1);
  intpntco_3dconescale(work, sc->cone3dmi, xr + kl, 1);
  for (int32_t j = 0; j < n; ++j) xr[j] += rx[j];
  for (int32_t j = 0; j < n - kl; ++j) xr[kl + j] += conedstep[j];
  double *const r_x = rx;
  intpntco_byranges(work, sl, [&](int64_t lo, int64_t hi) {
    for (int64_t j = lo; j < hi; ++j) r_x[n + j] = rx[n + j] + sdpdstep[j];
  });
  mathenv_copy(n, xr, 1, r_x, 1);
  for (int64_t i = 0; i < nz; ++i) r_z[i] = D[i] * rz[i];
  const double rtau = (rg + dot(nz, work->bz, rb)) / theta - *dkappa;
  const int32_t st = intpntco_solvenewton(work, sc, dx, dxbar, dz, dfx, dy, dtau, gx, gz, gfx, gy,
                                          r_x, r_z, rfx, ry, &rtau, 0, refine, slicepos, slicebuf,
                                          sl > 0 ? sdpdual : nullptr);
  if (st != 0) {
    *slicepos = pos0;
    intpntco_timerstop(work, INTPNT_TIMER_SEARCHDIR, nullptr, &start);
    return st;
  }
  // Dual steps.
  for (int32_t j = 0; j < n - kl; ++j) conedstep[j] -= dx[kl + j];
  intpntco_byranges(work, sl, [&](int64_t lo, int64_t hi) {
    for (int64_t j = lo; j < hi; ++j) sdpdstep[j] -= dxbar[j];
  });
  for (int64_t i = 0; i < nz; ++i) bnddstep[i] -= dz[i];
  *dkappa -= *dtau;
  for (int64_t i = 0; i < nz; ++i) bndrowstep[i] = D[i] * dz[i] + rb[i];
  if (work->numcone > 0) {
    turnrotated(work, dx + kl);
    turnrotated(work, conedstep);
  }
  intpntco_timerstop(work, INTPNT_TIMER_SEARCHDIR, nullptr, &start);
  // The unscaled dual step of the cone members, from the dual rows.
  if (work->conecounts[3] + work->conecounts[4] > 0) {
    double *u = rx;
    const double eta = 1.0 - gamma, dt = *dtau / theta;
    mathenv_zero(n, u, 1);
    for (int32_t j = kl; j < n; ++j)
      u[j] = normal ? (work->tkweight * eta + dt) * work->c[j] -
                          eta * (sc->aty[j] + work->sconepoint[j - kl])
                    : work->c[j] * dt;
    intpntco_atmul(work, u, dy, 1.0, -1.0);
    intpntco_mapvars(work, bndrowstep, u, 1, -1.0);
    for (int32_t i = 0; i < nf; ++i) u[work->fxidx[i]] -= dfx[i];
    if (normal) {
      intpntco_mapvars(work, work->bnddual, u, 1, -eta);
      for (int32_t i = 0; i < nf; ++i) u[work->fxidx[i]] += -eta * work->fxdual[i];
    }
    mathenv_copy(n - kl, u + kl, 1, conedual, 1);
  }
  // The same for the semidefinite blocks: dS = (tau eta + dtau) C - barA' dy
  // - eta (barA' y + S).
  if (sl > 0 && sdpdual) {
    const double eta = 1.0 - gamma, dt = *dtau / theta;
    const double ct = normal ? work->tkweight * eta + dt : dt;
    if (work->sdpc)
      kosm_mulpar(work->sdpc, work->pool, work->numthreads, sdpdual, &ct, 0.0, 1.0);
    else
      intpntco_parzero(work, sl, sdpdual);
    kosm_mulpar(work->sdpa, work->pool, work->numthreads, sdpdual, dy, 1.0, -1.0);
    if (normal)
      intpntco_byranges(work, sl, [&](int64_t lo, int64_t hi) {
        for (int64_t j = lo; j < hi; ++j) sdpdual[j] -= eta * (sc->atybar[j] + work->sbar[j]);
      });
  }
  *slicepos = pos0;
  return 0;
}

// ---------------------------------------------------------------------------
// Step coefficients and step lengths.

void intpntco_dircoefs(const intpntco_work *work, const intpntco_scaling *sc, const double *dx,
                       const double *dxbar, const double *dz, const double *conedstep,
                       const double *sdpdstep, const double *bnddstep, double dtau, double dkappa,
                       double *gap, double *dxds, double *lxs, double *xs, double *a, double *b,
                       double *c, double *d, double *e, double *f) {
  const int32_t kl = intpntco_conebase(work);
  const int64_t nz = intpntco_nbz(work);
  *gap = intpntco_gapdir(work, sc, dx, dxbar, conedstep, sdpdstep, dtau, dkappa, dz, bnddstep);
  *dxds = dtau * dkappa + dot(work->numvar - kl, dx + kl, conedstep) +
          intpntco_packeddot(work, dxbar, sdpdstep) + dot(nz, dz, bnddstep);
  if (work->numcone > 0) {
    const uint32_t *cs = work->conestart;
    const int32_t QR = work->conecounts[1] + work->conecounts[2];
    // <p, q>_J: heads times heads minus tails dotted.
    auto jdot = [](int64_t len, const double *p, const double *q) {
      return len < 1 ? 0.0 : p[0] * q[0] - dot(len - 1, p + 1, q + 1);
    };
    for (int32_t k = 0; k < QR; ++k) {
      const int64_t p = cs[k] - cs[0], len = cs[k + 1] - cs[k];
      const double *l = sc->conelambda + p, *x = dx + cs[k], *s = conedstep + p;
      lxs[k] = dot(len, l, x) + dot(len, l, s);
      xs[k] = dot(len, x, s);
      a[k] = 2.0 * jdot(len, l, x);
      b[k] = 2.0 * jdot(len, l, s);
      c[k] = jdot(len, x, x);
      d[k] = jdot(len, s, s);
    }
  }
  for (int32_t k = 0; k < work->numsdpblock; ++k) {
    const int64_t nk = work->sdpdim[k], pk = work->sdppackstart[k];
    const double *l = sc->sdplambda + work->sdpvecstart[k];
    // e over the diagonal; f is the packed inner product (by pieces on the
    // task's threads).
    double ek = 0.0;
    for (int64_t j = 0, q = pk; j < nk; q += nk - j, ++j) ek += l[j] * (dxbar[q] + sdpdstep[q]);
    e[k] = ek;
    f[k] = intpntco_packedblockdot(work, nk, dxbar + pk, sdpdstep + pk);
  }
}

namespace {

// Lower triangle of diag(lambda)^(-1/2) D diag(lambda)^(-1/2), D packed.
// The square roots are taken once each and kept in row 0 above the diagonal,
// which nothing reads.
void fillscaled(const intpntco_work *work, const double *D, const double *lambda, double *full,
                int32_t n) {
  if (n < 1) return;
  const int64_t n64 = n;
  for (int64_t i = 1; i < n64; ++i) full[i * n64] = std::sqrt(lambda[i]);
  const double r0 = std::sqrt(lambda[0]);
  // Pieces of the packed triangle on the task's threads; only column 0
  // writes a place (0, 0) the others read, and it reads r0 instead.
  intpntco_bypackedcols(work, n64, [&](int64_t j, int64_t i0, int64_t i1, int64_t q) {
    double *col = full + j * n64;
    const double rj = j == 0 ? r0 : full[j * n64];
    for (int64_t i = i0; i < i1; ++i, ++q)
      col[i] = i == j ? D[q] / lambda[j] : D[q] / (full[i * n64] * rj);
  });
}

// From this order on the step's smallest eigenvalue comes from a Lanczos
// estimate confirmed by one Cholesky factorization (a few dozen products with
// the matrix instead of its reduction to tridiagonal form).
const int32_t kLanczosOrder = 100, kLanczosSteps = 150;

// A lower bound on the smallest eigenvalue of the lower triangle in full,
// within a relative 1e-7 of it: the Lanczos estimate theta lowered a little,
// and the factorization of full - sigma I to prove that nothing lies below.
// A bound whose step stays below provefrom is taken unproven (full intact):
// the estimate is the proven bound whenever the proof holds, and such a step
// only steers the centering. False (full spent) when the estimate does not
// settle or the proof fails.
// ws holds the estimate's workspace (null: one from the pool for the call).
bool lanczosbound(intpntco_work *work, double *full, int32_t n, double provefrom, double *ws,
                  double *l) {
  mathenv *env = work->menv;
  const int32_t kmax = std::min(n, kLanczosSteps);
  bufenv *pool = env->buf;
  double *own = nullptr;
  if (!ws) {
    own = static_cast<double *>(bufenv_getbuf(
        kSrc, __LINE__, pool, static_cast<size_t>(intpntco_lanczosworksize(n)) * sizeof(double)));
    if (!own) return false;
    ws = own;
  }
  double theta = 0.0;
  // The estimate's steps are a product of a few dozen microseconds each: a
  // loop launch per step cost more than it saved (orders 500 to 1600), so
  // they share them on a team. Both sides of every block that takes the
  // estimate run at once, each on its share of the pool's threads (not of
  // numthreads, which counts two task slots per thread: teams of twice the
  // threads left half their members without one).
  int32_t large = 0;
  for (int32_t k = 0; k < work->numsdpblock; ++k) large += work->sdpdim[k] >= kLanczosOrder;
  const int32_t threads = work->pool ? cotton_getnumthreads(work->pool) : 1;
  const int32_t team = threads / std::max(1, 2 * large);
  const int32_t settled = eig_lanczosmin(env, n, full, n, kmax, &theta, ws, work->pool, team);
  if (own) bufenv_release(kSrc, __LINE__, pool, &own);
  if (!settled || !std::isfinite(theta)) return false;
  const double sigma = theta - 1e-7 * std::max(std::fabs(theta), 1.0);
  if (sigma < 0.0 && -1.0 / sigma < provefrom) {
    *l = sigma;
    return true;
  }
  for (int64_t j = 0; j < n; ++j) full[j * (n + 1)] -= sigma;
  // The proof on the task's threads: its cuts depend on the order alone, so
  // the verdict is the same at every thread count.
  int32_t st = 0;
  env->ops.ppotrf(env, work->pool, work->numthreads, MATHENV_LOWER, n, full, n, &st);
  if (st != 0) return false;
  *l = sigma;
  return true;
}

}  // namespace

int64_t intpntco_lanczosworksize(int32_t n) {
  return n < kLanczosOrder ? 0 : eig_lanczosminwork(n, std::min(n, kLanczosSteps));
}

void intpntco_sdpmaxstep(intpntco_work *work, const double *D, const double *lambda, double *out,
                         double *full, double *lanczos, int32_t n, double provefrom,
                         int32_t *status) {
  if (n < 1) {
    *out = 1.0;
    return;
  }
  mathenv *env = work->menv;
  fillscaled(work, D, lambda, full, n);
  double l = 0.0;
  if (n < kLanczosOrder || !lanczosbound(work, full, n, provefrom, lanczos, &l)) {
    fillscaled(work, D, lambda, full, n);
    // With threads, the reduction on a team of all the pool's threads
    // (members the other side holds join as it lets them go); else, or when
    // that does not apply, the back end's serial driver. At order 800 on
    // eight threads the team took 19-21 ms, the driver 33-34 ms, a team of
    // half the threads 22-25 ms.
    const int32_t threads = work->pool ? cotton_getnumthreads(work->pool) : 1;
    const int32_t done = eig_symmin(env, n, full, &l, work->pool, threads);
    if (done < 0) fillscaled(work, D, lambda, full, n);
    if (done != 1) env->ops.syevmin(env, MATHENV_LOWER, &l, n, full, n, status);
  }
  if (env->ops.atomicget(env, status) == 0) *out = l >= 0.0 ? 1.0 : -1.0 / l;
}

void intpntco_parbody_solve(int32_t i, void *user) {
  auto *rec = static_cast<intpntco_steprec *>(user);
  intpntco_work *w = rec->work;
  const int32_t nb = w->numsdpblock, k = i < nb ? i : i - nb;
  const int64_t side = i < nb ? 0 : 1;
  const double *dir = rec->dirs[side] + w->sdppackstart[k];
  double *full = rec->full + side * w->sdpfullstart[nb] + w->sdpfullstart[k];
  const int64_t *ls = w->sdplanczosstart;
  double *lanczos = w->sdplanczoswork ? w->sdplanczoswork + side * ls[nb] + ls[k] : nullptr;
  intpntco_sdpmaxstep(w, dir, rec->scaling->sdplambda + w->sdpvecstart[k], rec->out + i, full,
                      lanczos, static_cast<int32_t>(w->sdpdim[k]), rec->provefrom,
                      &w->parstatus);
}

int32_t intpntco_maxstep(intpntco_work *work, const intpntco_scaling *sc, const double *dx,
                         const double *dxbar, const double *dz, const double *conedstep,
                         const double *conedual, const double *sdpdstep, const double *bnddstep,
                         double dtau, double dkappa, const double *a, const double *b,
                         const double *c, const double *d, double provefrom, double *alphap,
                         double *alphad, int64_t *slicepos, double *slicebuf) {
  const int32_t kl = intpntco_conebase(work);
  const int64_t nz = intpntco_nbz(work);
  double ap = 1.0, ad = 1.0;
  const double *lz = sc->bndlambda;
  for (int64_t i = 0; i < nz; ++i) {
    if (dz[i] < 0.0) ap = std::min(ap, -lz[i] / dz[i]);
    if (bnddstep[i] < 0.0) ad = std::min(ad, -lz[i] / bnddstep[i]);
  }
  const double ltk = sc->tklambda;
  if (ap * dtau + ltk < 0.0) ap = std::min(ap, -ltk / dtau);
  if (ad * dkappa + ltk < 0.0) ad = std::min(ad, -ltk / dkappa);
  if (work->numcone > 0) {
    const uint32_t *cs = work->conestart;
    const int32_t Q = work->conecounts[1], R = work->conecounts[2];
    const int32_t E = work->conecounts[3], P = work->conecounts[4];
    // The exact boundary step of a quadratic cone with scaled point l and
    // J-determinant det along u, when the current step fails the cheap tests.
    auto qstep = [](int64_t len, const double *l, double det, const double *u, double ca, double cc,
                    double alpha) {
      if (!(u[0] * alpha + l[0] < 0.0 || (cc * alpha + ca) * alpha + det < 0.0)) return alpha;
      const double sig = std::sqrt(det);
      double s1 = 0.0, rho = 0.0;
      if (len >= 2) {
        s1 = dot(len - 1, l + 1, u + 1);
        const double t = -(u[0] - s1 / (sig + l[0]));
        for (int64_t j = 1; j < len; ++j) {
          const double v = sig * u[j] + t * l[j];
          rho += v * v;
        }
        rho = std::sqrt(rho);
      }
      const double ak = -1.0 / ((u[0] * l[0] - s1 - rho) / det);
      return ak > 0.0 ? std::min(alpha, ak) : alpha;
    };
    for (int32_t k = 0; k < Q + R; ++k) {
      const int64_t p = cs[k] - cs[0], len = cs[k + 1] - cs[k];
      if (len < 1) continue;
      const double *l = sc->conelambda + p, det = sc->conelambdadet[k];
      ap = qstep(len, l, det, dx + cs[k], a[k], c[k], ap);
      ad = qstep(len, l, det, conedstep + p, b[k], d[k], ad);
    }
    for (int32_t k = Q + R; k < Q + R + E + P; ++k) {
      double u[3] = {dx[cs[k]], dx[cs[k] + 1], dx[cs[k] + 2]};
      intpntco_apply3dfactor(sc->cone3dmi + 9 * static_cast<int64_t>(k - Q - R), u, 0);
      const double *x = work->xpoint + cs[k], *s = work->sconepoint + (cs[k] - kl);
      const double *v = conedual + (cs[k] - kl);
      if (k < Q + R + E) {
        ap = bisectstep(x, u, ap, [](const double *q) { return inexp(q, 0); });
        ad = bisectstep(s, v, ad, [](const double *q) { return inexp(q, 1); });
      } else {
        const double pa = work->conepowparam[k];
        ap = bisectstep(x, u, ap, [pa](const double *q) { return inpow(q, pa, 0); });
        ad = bisectstep(s, v, ad, [pa](const double *q) { return inpow(q, pa, 1); });
      }
    }
  }
  int32_t st = 0;
  const int32_t nb = work->numsdpblock;
  if (nb > 0) {
    const int64_t pos0 = *slicepos, fl = work->sdpfullstart[nb];
    double *out = carve(work, slicepos, slicebuf, 2 * static_cast<int64_t>(nb));
    double *full = carve(work, slicepos, slicebuf, 2 * fl);
    intpntco_steprec rec{work, sc, {dxbar, sdpdstep}, full, out, provefrom};
    // Timed here, on the caller: the two sides run side by side.
    double start = 0.0;
    intpntco_timerstart(work, &start);
    cotton_for32(work->pool, work->numthreads > 1, 0, 2 * nb, 1, intpntco_parbody_solve, &rec);
    intpntco_timerstop(work, INTPNT_TIMER_STEPEIG, nullptr, &start);
    st = work->menv->ops.atomicget(work->menv, &work->parstatus);
    if (st == 0) {
      for (int32_t k = 0; k < nb; ++k) {
        ap = std::min(ap, out[k]);
        ad = std::min(ad, out[nb + k]);
      }
    }
    *slicepos = pos0;
  }
  if (st != 0) {
    // A step the semidefinite blocks could not confirm is never offered.
    *alphap = *alphad = 0.0;
    return st == 1 ? 1 : INTPNTCO_STA_PARALLEL;
  }
  *alphap = ap;
  *alphad = ad;
  return 0;
}
