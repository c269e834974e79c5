#include "homo/homoptlpdir.h"

#include <algorithm>
#include <cmath>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "homo/homoptlpeval.h"
#include "homo/ipfac.h"
#include "math/smallblas.h"

namespace {

const char *const kSrc = "src/homo/homoptlpdir";

double *getbuf(homoptlp_ctx *ctx, int64_t n) {
  return static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, ctx->buf, sizeof(double) * std::max<int64_t>(n, 1)));
}

double dot(const double *x, const double *y, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += x[i] * y[i];
  return s;
}

double maxabs(const double *x, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s = std::max(s, std::fabs(x[i]));
  return s;
}

// The factor object's status of a factorization or a solve as the loop's
// response: 1 space, 2 stopped, anything else the given numerical code.
int32_t facresp(int32_t st, int32_t numerical) {
  if (st == 0) return HOMOPTLP_OK;
  if (st == 1) return HOMOPTLP_SPACE;
  if (st == 2) return HOMOPTLP_FACSTOP;
  return numerical;
}

// The cost column the factorization may take its tau pivot from. The pivot
// is a difference of two squared norms of D^(1/2) c; where D is large on
// large entries of c (free variables of a large cost, basic ones) both grow
// far past their difference, which then drowns in rounding, and a wrong
// pivot spoils the gap row of every direction of the factorization. c - A'z
// has the same pivot for any z (A'z lies in the range the pivot projects
// out); with z = y/tau it is (s - rd)/tau, small where D is large. A
// regularized factorization adds to A D A', which breaks that identity.
const double *pivotcost(homoptlp_ctx *ctx) {
  const int32_t n = ctx->n;
  if (!ctx->ctau || !(ctx->tau > 0.0) || ctx->reguy != 0.0) return nullptr;
  const double *c = ctx->c, *d = ctx->d, *aty = ctx->Aty;
  const double inv = 1.0 / ctx->tau;
  double plain = 0.0, shifted = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double e = c[j] - aty[j] * inv;
    ctx->ctau[j] = e;
    plain += d[j] * c[j] * c[j];
    shifted += d[j] * e * e;
  }
  return shifted < plain ? ctx->ctau : nullptr;
}

// Right-hand sides of the reduced system into dir: dx holds the n-side, dy
// the m-side and dyu the upper elimination values h; returns the tau-row
// scalar, *border the border term -(u'h). zc: the cone part of the
// corrector term already mapped to theta W Arw(v)^-1 r2 (NULL without).
double rhs(const homoptlp_ctx *ctx, const homoptlp_corr *corr, const double *zc, double mut,
           double eta, double cw, homoptlp_dir *dir, double *border) {
  const int32_t n = ctx->n, m = ctx->m, nl = ctx->nl, nu = ctx->nu, nf = ctx->nf;
  const double tau = ctx->tau;
  const double *x = ctx->x, *s = ctx->s, *c = ctx->c, *aty = ctx->Aty, *xinv = ctx->xinv;
  const double *r2 = corr ? corr->r2 : nullptr, *r2u = corr ? corr->r2u : nullptr;
  double *q = dir->dx, *p = dir->dy, *h = dir->dyu;
  // One pass over the linear positions, with or without the second-order term.
  auto linear = [&](auto r2at) {
    for (int32_t j = 0; j < nl; ++j)
      q[j] = eta * (tau * c[j] - aty[j]) + (cw - eta) * s[j] - (mut - r2at(j)) * xinv[j];
  };
  if (r2)
    linear([r2](int32_t j) { return r2[j]; });
  else
    linear([](int32_t) { return 0.0; });
  for (int32_t j = nl; j < n; ++j) q[j] = eta * (tau * c[j] - aty[j]) + (cw - eta) * s[j];
  const int32_t u0 = nl - nu;
  double uh = 0.0;
  for (int32_t k = 0; k < nu; ++k) {
    const int32_t j = u0 + k;
    const double xu = ctx->xu[k], su = ctx->su[k], yu = ctx->yu[k];
    const double q0u = mut - (r2u ? r2u[k] : 0.0);
    h[k] = -eta * (yu + su + ctx->rpu[k] * su / xu) + cw * su - q0u / xu;
    q[j] -= eta * yu + h[k];
    uh += ctx->u[k] * h[k];
  }
  if (nf > 0) {
    // -mut x^-1 = -mut J x / xqx, plus the mapped corrector term.
    const double *xc = x + nl;
    const double f = mut / ctx->meas.xqx;
    double *qc = q + nl;
    for (int32_t i = 0; i < nf - 1; ++i) qc[i] += f * xc[i];
    qc[nf - 1] -= f * xc[nf - 1];
    if (zc)
      for (int32_t i = 0; i < nf; ++i) qc[i] += zc[i];
  }
  for (int32_t i = 0; i < m; ++i) p[i] = eta * (tau * ctx->b[i] - ctx->Ax[i]);
  *border = -uh;
  return -eta * (ctx->meas.by - ctx->meas.cx) + (eta - cw) * ctx->kappa +
         (mut - (corr ? corr->r2tk : 0.0)) / tau;
}

// The rest of the direction from dx, dy and the scaled tau unknown in
// dir->dtau.
void recover(const homoptlp_ctx *ctx, const homoptlp_corr *corr, const double *zc, double mut,
             double eta, double cw, homoptlp_dir *dir) {
  const int32_t nl = ctx->nl, nu = ctx->nu, nf = ctx->nf;
  const double tau = ctx->tau, kappa = ctx->kappa;
  const double *x = ctx->x, *s = ctx->s, *xinv = ctx->xinv;
  const double *r2 = corr ? corr->r2 : nullptr, *r2u = corr ? corr->r2u : nullptr;
  dir->dtau *= std::sqrt(tau / kappa);
  const double dtau = dir->dtau;
  double *dx = dir->dx, *ds = dir->ds;
  auto linear = [&](auto r2at) {
    for (int32_t j = 0; j < nl; ++j)
      ds[j] = -cw * s[j] - (s[j] * dx[j] - mut + r2at(j)) * xinv[j];
  };
  if (r2)
    linear([r2](int32_t j) { return r2[j]; });
  else
    linear([](int32_t) { return 0.0; });
  const int32_t u0 = nl - nu;
  for (int32_t k = 0; k < nu; ++k) {
    const int32_t j = u0 + k;
    const double xu = ctx->xu[k], su = ctx->su[k];
    dir->dxu[k] = -eta * ctx->rpu[k] - dx[j] + ctx->u[k] * dtau;
    dir->dsu[k] = (mut - cw * xu * su - (r2u ? r2u[k] : 0.0) - su * dir->dxu[k]) / xu;
    dir->dyu[k] = -eta * ctx->rdu[k] - dir->dsu[k];
  }
  dir->dkappa = (mut - (corr ? corr->r2tk : 0.0)) / tau - cw * kappa - kappa / tau * dtau;
  if (nf > 0) {
    // ds = -theta^2 W^2 dx + mut x^-1 - cw s - theta W z.
    const double *w = ctx->w, *xc = x + nl, *sc = s + nl, *dxc = dx + nl;
    double *dsc = ds + nl;
    const double t2 = ctx->theta * ctx->theta;
    const double wdx = dot(w, dxc, nf), f = mut / ctx->meas.xqx;
    for (int32_t i = 0; i < nf; ++i) {
      const double jdx = i == nf - 1 ? dxc[i] : -dxc[i];
      const double jx = i == nf - 1 ? xc[i] : -xc[i];
      dsc[i] = -t2 * (2.0 * wdx * w[i] - jdx) + f * jx - cw * sc[i];
    }
    if (zc)
      for (int32_t i = 0; i < nf; ++i) dsc[i] -= zc[i];
  }
}

// Residuals of the linear equations of the system for dir (the lines above
// each set of 0): rp' (m), rpu' (nu), rd' (n), rdu' (nu); returns g'.
double residuals(homoptlp_ctx *ctx, double eta, const homoptlp_dir *dir, double *rp, double *rpu,
                 double *rd, double *rdu) {
  const int32_t n = ctx->n, m = ctx->m, nl = ctx->nl, nu = ctx->nu;
  homoptlp_mulA(ctx, 0.0, 1.0, rp, dir->dx);
  for (int32_t i = 0; i < m; ++i) rp[i] += eta * ctx->rp[i] - ctx->b[i] * dir->dtau;
  homoptlp_mulAt(ctx, rd, dir->dy);
  for (int32_t j = 0; j < n; ++j) rd[j] += dir->ds[j] - ctx->c[j] * dir->dtau + eta * ctx->rd[j];
  for (int32_t k = 0; k < nu; ++k) {
    const int32_t j = nl - nu + k;
    rd[j] += dir->dyu[k];
    rpu[k] = dir->dx[j] + dir->dxu[k] - ctx->u[k] * dir->dtau + eta * ctx->rpu[k];
    rdu[k] = dir->dyu[k] + dir->dsu[k] + eta * ctx->rdu[k];
  }
  return dot(ctx->b, dir->dy, m) + dot(ctx->u, dir->dyu, nu) - dot(ctx->c, dir->dx, n) -
         dir->dkappa + eta * (ctx->meas.by - ctx->meas.cx - ctx->kappa);
}

// How far the residuals of a direction are above what it must reach: each
// part (primal, dual, gap) over its bound.
struct excess {
  double r[3];
  double worst() const { return std::max({r[0], r[1], r[2]}); }
  // Better: the worst part falls to less than half and no part climbs above
  // both its bound and where it was. A correction that gains less meets a
  // system too ill-conditioned for refinement to help: it only moves the step.
  bool better(const excess &was) const {
    for (int32_t k = 0; k < 3; ++k)
      if (r[k] > std::max(1.0, was.r[k])) return false;
    return worst() < 0.5 * was.worst();
  }
};

excess measure(const homoptlp_ctx *ctx, const double *rp, const double *rpu, const double *rd,
               const double *rdu, double rg, const double bound[3]) {
  const int32_t n = ctx->n, m = ctx->m, nu = ctx->nu;
  const double p = std::max(maxabs(rp, m), maxabs(rpu, nu));
  const double d = std::max(maxabs(rd, n), maxabs(rdu, nu));
  return {{p / bound[0], d / bound[1], std::fabs(rg) / bound[2]}};
}

// What the residuals of a direction for eta must reach (primal, dual, gap):
// a tenth of what the step removes, but no less than a tenth of the
// termination tolerances: below that the error does not show.
void bounds(const homoptlp_ctx *ctx, double eta, double bound[3]) {
  const homoptlp_measures &ms = ctx->meas;
  const double tau = ctx->tau;
  bound[0] = 0.1 * std::max(eta * ms.pfeasf, (ctx->nrmabu + 1.0) * ctx->tolrpf * tau);
  bound[1] = 0.1 * std::max(eta * ms.dfeasf, (ctx->nrmall + 1.0) * ctx->tolrdf * tau);
  bound[2] = 0.1 * std::max(eta * ms.gfeasf,
                            ctx->tolrgap * std::max({1.0, std::fabs(ms.cx), std::fabs(ms.by)}));
}

// The correction c of the reduced system with the residuals (rp, rpu, rd,
// rdu, rg) as its right-hand side and no complementarity terms: K c is
// about minus the residuals. A non-zero status of the solve leaves c
// undefined.
int32_t correction(homoptlp_ctx *ctx, const double *rp, const double *rpu, const double *rd,
                   const double *rdu, double rg, homoptlp_dir *cp, double *work) {
  const int32_t n = ctx->n, m = ctx->m, nl = ctx->nl, nu = ctx->nu, nf = ctx->nf;
  const double tau = ctx->tau;
  ipfac *f = ctx->fac;
  homoptlp_dir &c = *cp;
  const double *s = ctx->s, *xinv = ctx->xinv;
  double uh = 0.0;
  for (int32_t j = 0; j < n; ++j) c.dx[j] = -rd[j];
  for (int32_t k = 0; k < nu; ++k) {
    const int32_t j = nl - nu + k;
    c.dyu[k] = -(rdu[k] + rpu[k] * ctx->su[k] / ctx->xu[k]);
    c.dx[j] -= c.dyu[k];
    uh += ctx->u[k] * c.dyu[k];
  }
  for (int32_t i = 0; i < m; ++i) c.dy[i] = -rp[i];
  double border = -uh, taurow = -rg;
  int32_t st = 0;
  {
    homoptlp_timer t(ctx, HOMOPTLP_T_SOLVE);
    st = f->ops.solve(f, &border, 0, c.dx, nullptr, c.dy, &taurow, work, nullptr);
  }
  if (st != 0) return st;
  c.dtau = taurow * std::sqrt(tau / ctx->kappa);
  for (int32_t j = 0; j < nl; ++j) c.ds[j] = -s[j] * c.dx[j] * xinv[j];
  for (int32_t k = 0; k < nu; ++k) {
    const int32_t j = nl - nu + k;
    c.dxu[k] = -rpu[k] - c.dx[j] + ctx->u[k] * c.dtau;
    c.dsu[k] = -ctx->su[k] * c.dxu[k] / ctx->xu[k];
    c.dyu[k] = -rdu[k] - c.dsu[k];
  }
  c.dkappa = -ctx->kappa / tau * c.dtau;
  if (nf > 0) {
    const double *w = ctx->w, *dxc = c.dx + nl;
    double *dsc = c.ds + nl;
    const double t2 = ctx->theta * ctx->theta, wdx = dot(w, dxc, nf);
    for (int32_t i = 0; i < nf; ++i)
      dsc[i] = -t2 * (2.0 * wdx * w[i] - (i == nf - 1 ? dxc[i] : -dxc[i]));
  }
  return 0;
}

// dir += sign c.
void adddir(const homoptlp_ctx *ctx, double sign, const homoptlp_dir &c, homoptlp_dir *dir) {
  const int32_t n = ctx->n, m = ctx->m, nu = ctx->nu;
  for (int32_t j = 0; j < n; ++j) {
    dir->dx[j] += sign * c.dx[j];
    dir->ds[j] += sign * c.ds[j];
  }
  for (int32_t k = 0; k < nu; ++k) {
    dir->dxu[k] += sign * c.dxu[k];
    dir->dsu[k] += sign * c.dsu[k];
    dir->dyu[k] += sign * c.dyu[k];
  }
  for (int32_t i = 0; i < m; ++i) dir->dy[i] += sign * c.dy[i];
  dir->dtau += sign * c.dtau;
  dir->dkappa += sign * c.dkappa;
}

// x'y and y += a x through the small kernels, in runs their 32-bit lengths
// hold: the Krylov basis's long products.
double longdot(const double *x, const double *y, int64_t n) {
  constexpr int64_t kRun = INT32_MAX;
  double s = 0.0;
  for (int64_t k = 0; k < n; k += kRun)
    s += smallblas_dot(static_cast<int32_t>(std::min(n - k, kRun)), x + k, 1, y + k, 1);
  return s;
}

void longaxpy(double a, const double *x, double *y, int64_t n) {
  constexpr int64_t kRun = INT32_MAX;
  for (int64_t k = 0; k < n; k += kRun)
    smallblas_axpy(static_cast<int32_t>(std::min(n - k, kRun)), a, x + k, 1, y + k, 1);
}

// The weighted 2-norm of the residuals (the bounds as unit) at which the
// Krylov refinement ends a cycle.
constexpr double kKrylovTarget = 0.5;

// Doubles the Krylov basis may hold (256 MiB).
constexpr int64_t kKrylovDoubles = int64_t{1} << 25;

}  // namespace

double homoptlp_refine(homoptlp_ctx *ctx, double eta, homoptlp_dir *dir, int32_t maxit) {
  const int32_t n = ctx->n, m = ctx->m, nu = ctx->nu;
  double bound[3];
  bounds(ctx, eta, bound);
  double *rp = getbuf(ctx, m), *rd = getbuf(ctx, n), *rpu = getbuf(ctx, nu), *rdu = getbuf(ctx, nu);
  double *work = getbuf(ctx, n);
  homoptlp_dir c{getbuf(ctx, n), getbuf(ctx, n), getbuf(ctx, nu), getbuf(ctx, nu),
                 getbuf(ctx, nu), getbuf(ctx, m), 0.0, 0.0};
  double *held[] = {rp, rd, rpu, rdu, work, c.dx, c.ds, c.dxu, c.dsu, c.dyu, c.dy};
  bool ok = true;
  for (double *p : held) ok = ok && p;
  if (!ok) ctx->resp = HOMOPTLP_SPACE;
  double rg = ok ? residuals(ctx, eta, dir, rp, rpu, rd, rdu) : 0.0;
  excess ex{};
  if (ok) ex = measure(ctx, rp, rpu, rd, rdu, rg, bound);
  for (int32_t it = 0; ok && it < maxit && ex.worst() > 1.0; ++it) {
    if (correction(ctx, rp, rpu, rd, rdu, rg, &c, work) != 0) break;  // the direction stays
    // Take the correction, and give it back if the residuals grew.
    adddir(ctx, 1.0, c, dir);
    rg = residuals(ctx, eta, dir, rp, rpu, rd, rdu);
    const excess now = measure(ctx, rp, rpu, rd, rdu, rg, bound);
    if (!now.better(ex)) {
      adddir(ctx, -1.0, c, dir);
      break;
    }
    ex = now;
  }
  for (double *&p : held)
    if (p) bufenv_release(kSrc, __LINE__, ctx->buf, &p);
  return ok ? ex.worst() : 0.0;
}

double homoptlp_krylovrefine(homoptlp_ctx *ctx, double eta, homoptlp_dir *dir, int32_t maxit,
                             int32_t restarts) {
  const int32_t n = ctx->n, m = ctx->m, nu = ctx->nu;
  double bound[3];
  bounds(ctx, eta, bound);
  // Residuals packed as rp (m), rpu (nu), rd (n), rdu (nu), rg; corrections
  // as dx, ds (n), dxu, dsu, dyu (nu), dy (m), dtau, dkappa.
  const int64_t nr = int64_t{m} + n + 2 * int64_t{nu} + 1;
  const int64_t nz = 2 * int64_t{n} + 3 * int64_t{nu} + m + 2;
  // The basis keeps two vectors a step: on large problems its length is cut
  // so that they take at most kKrylovDoubles.
  const int64_t fits = std::max<int64_t>(kKrylovDoubles / (nr + nz), 10);
  const int32_t k = static_cast<int32_t>(std::clamp<int64_t>(
      std::min<int64_t>(maxit, fits), 1, HOMOPTLP_KRYLOVMAX));
  const int64_t ldh = k + 1;
  double *r = getbuf(ctx, nr), *u = getbuf(ctx, nr), *wt = getbuf(ctx, nr);
  double *e = getbuf(ctx, nz), *H = getbuf(ctx, ldh * k + 4 * ldh), *work = getbuf(ctx, n);
  double *held[] = {r, u, wt, e, H, work};
  // The basis and its preconditioned vectors, taken from the pool as the
  // cycles reach them.
  double *V[HOMOPTLP_KRYLOVMAX + 1] = {}, *Z[HOMOPTLP_KRYLOVMAX] = {};
  bool ok = true;
  for (double *p : held) ok = ok && p;
  double *cs = H + ldh * k, *sn = cs + ldh, *g = sn + ldh, *yk = g + ldh;
  auto view = [&](double *z) {
    return homoptlp_dir{z,
                        z + n,
                        z + 2 * n,
                        z + 2 * n + nu,
                        z + 2 * n + 2 * nu,
                        z + 2 * n + 3 * nu,
                        z[nz - 2],
                        z[nz - 1]};
  };
  // out := the residuals of d for eta, packed.
  auto resid = [&](double eta_, const homoptlp_dir *d, double *out) {
    out[nr - 1] = residuals(ctx, eta_, d, out, out + m, out + m + nu, out + m + nu + n);
  };
  auto measured = [&] {
    return measure(ctx, r, r + m, r + m + nu, r + m + nu + n, r[nr - 1], bound);
  };
  excess ex{};
  // The factor's own refinement off while it preconditions: the Krylov
  // method does better what it would do, at one solve a step.
  ipfac *f = ctx->fac;
  const int32_t inner = f->iparam[IPFAC_IPAR_MAXREFINE];
  f->iparam[IPFAC_IPAR_MAXREFINE] = 0;
  if (ok) {
    V[0] = getbuf(ctx, nr);
    ok = V[0] != nullptr;
  }
  if (ok) {
    for (int64_t i = 0; i < nr; ++i) wt[i] = 1.0 / bound[i < m + nu ? 0 : (i < nr - 1 ? 1 : 2)];
    resid(eta, dir, r);
    ex = measured();
  }
  // GMRES on the full system K e = -r, in the 2-norm weighted by the bounds
  // (which bounds every part's excess from above), with the factor's solve
  // as right preconditioner. The preconditioned vectors are kept (flexible
  // form), so that the correction takes no further solve.
  for (int32_t cycle = 0; ok && cycle <= restarts && ex.worst() > 1.0; ++cycle) {
    double beta = 0.0;
    for (int64_t i = 0; i < nr; ++i) {
      V[0][i] = -wt[i] * r[i];
      beta += V[0][i] * V[0][i];
    }
    beta = std::sqrt(beta);
    if (!(beta > 0.0) || !std::isfinite(beta)) break;
    for (int64_t i = 0; i < nr; ++i) V[0][i] /= beta;
    g[0] = beta;
    int32_t cols = 0;
    for (int32_t j = 0; j < k; ++j) {
      if (!Z[j]) Z[j] = getbuf(ctx, nz);
      if (!V[j + 1]) V[j + 1] = getbuf(ctx, nr);
      if (!Z[j] || !V[j + 1]) {
        ok = false;
        break;
      }
      for (int64_t i = 0; i < nr; ++i) u[i] = V[j][i] / wt[i];
      double *zj = Z[j];
      homoptlp_dir c = view(zj);
      if (correction(ctx, u, u + m, u + m + nu, u + m + nu + n, u[nr - 1], &c, work) != 0) break;
      // K z_j is about -u: the sign only turns that of H's columns.
      zj[nz - 2] = c.dtau;
      zj[nz - 1] = c.dkappa;
      double *vn = V[j + 1];
      const homoptlp_dir cz = view(zj);
      resid(0.0, &cz, vn);
      for (int64_t i = 0; i < nr; ++i) vn[i] *= wt[i];
      double *hj = H + j * ldh;
      for (int32_t i = 0; i <= j; ++i) {
        hj[i] = longdot(vn, V[i], nr);
        longaxpy(-hj[i], V[i], vn, nr);
      }
      const double hn = std::sqrt(longdot(vn, vn, nr));
      hj[j + 1] = hn;
      for (int32_t i = 0; i < j; ++i) {
        const double a = cs[i] * hj[i] + sn[i] * hj[i + 1];
        hj[i + 1] = -sn[i] * hj[i] + cs[i] * hj[i + 1];
        hj[i] = a;
      }
      const double rr = std::hypot(hj[j], hj[j + 1]);
      if (!(rr > 0.0) || !std::isfinite(rr)) break;
      cs[j] = hj[j] / rr;
      sn[j] = hj[j + 1] / rr;
      hj[j] = rr;
      hj[j + 1] = 0.0;
      g[j + 1] = -sn[j] * g[j];
      g[j] *= cs[j];
      cols = j + 1;
      if (std::fabs(g[j + 1]) <= kKrylovTarget || hn <= 1e-14 * beta) break;
      for (int64_t i = 0; i < nr; ++i) vn[i] /= hn;
    }
    if (!ok || cols == 0) break;
    for (int32_t i = cols - 1; i >= 0; --i) {
      double a = g[i];
      for (int32_t l = i + 1; l < cols; ++l) a -= H[i + l * ldh] * yk[l];
      yk[i] = a / H[i + i * ldh];
    }
    std::fill(e, e + nz, 0.0);
    for (int32_t j = 0; j < cols; ++j) longaxpy(yk[j], Z[j], e, nz);
    // Take the correction, and give it back unless the residuals fell; a
    // cycle that did not halve them ends the refinement.
    const homoptlp_dir ce = view(e);
    adddir(ctx, 1.0, ce, dir);
    resid(eta, dir, r);
    const excess now = measured();
    if (ctx->loglevel >= 1)
      sysenv_printf(ctx->sys,
                    "Krylov refinement: %d steps, residuals %.1e -> %.1e times their bound\n",
                    cols, ex.worst(), now.worst());
    if (!(now.worst() < ex.worst())) {
      adddir(ctx, -1.0, ce, dir);
      break;
    }
    const bool halved = now.worst() < 0.5 * ex.worst();
    ex = now;
    if (!halved) break;
  }
  f->iparam[IPFAC_IPAR_MAXREFINE] = inner;
  if (!ok) ctx->resp = HOMOPTLP_SPACE;
  for (double *&p : V)
    if (p) bufenv_release(kSrc, __LINE__, ctx->buf, &p);
  for (double *&p : Z)
    if (p) bufenv_release(kSrc, __LINE__, ctx->buf, &p);
  for (double *&p : held)
    if (p) bufenv_release(kSrc, __LINE__, ctx->buf, &p);
  return ctx->resp == HOMOPTLP_OK ? ex.worst() : 0.0;
}

void homoptlp_conesolve(int32_t nf, const double *u, double *v) {
  if (nf < 1) return;
  const int32_t r = nf - 1;
  const double ur = u[r];
  const double zr = (ur * v[r] - dot(u, v, r)) / (ur * ur - dot(u, u, r));
  v[r] = zr;
  const double inv = 1.0 / ur;
  if (inv == 0.0) {
    std::fill(v, v + r, 0.0);
  } else if (inv != 1.0) {
    for (int32_t i = 0; i < r; ++i) v[i] = (v[i] - zr * u[i]) * inv;
  } else {
    for (int32_t i = 0; i < r; ++i) v[i] -= zr * u[i];
  }
}

void homoptlp_conew(int32_t nf, const double *w, double *z) {
  if (nf < 1) return;
  const int32_t r = nf - 1;
  const double t = dot(w, z, r), zr = z[r];
  const double f = zr + t / (w[r] + 1.0);
  for (int32_t i = 0; i < r; ++i) z[i] += f * w[i];
  z[r] = w[r] * zr + t;
}

void homoptlp_conewinv(int32_t nf, const double *w, double *z) {
  if (nf < 1) return;
  const int32_t r = nf - 1;
  const double t = dot(w, z, r), zr = z[r];
  const double f = zr - t / (w[r] + 1.0);
  for (int32_t i = 0; i < r; ++i) z[i] -= f * w[i];
  z[r] = w[r] * zr - t;
}

void homoptlp_parbody_factor(void *handle, int32_t, int32_t mode, int32_t, double *v) {
  const auto *ctx = static_cast<const homoptlp_ctx *>(handle);
  const int32_t nl = ctx->nl, nf = ctx->nf;
  const double *ws = ctx->wsqrt;
  if (mode == 0) {
    for (int32_t j = 0; j < nl; ++j) v[j] *= ws[j];
  } else {
    for (int32_t j = 0; j < nl; ++j) v[j] /= ws[j];
  }
  if (nf < 1) return;
  double *vc = v + nl;
  const double f = ctx->theta * ctx->coneg;
  if (mode == 0) {
    homoptlp_conewinv(nf, ctx->w, vc);
    for (int32_t i = 0; i < nf; ++i) vc[i] /= f;
  } else {
    homoptlp_conew(nf, ctx->w, vc);
    for (int32_t i = 0; i < nf; ++i) vc[i] *= f;
  }
}

void homoptlp_factor(homoptlp_ctx *ctx, homoptlp_dir *dir) {
  ipfac *f = ctx->fac;
  double *work = getbuf(ctx, ctx->n);
  if (!work) {
    ctx->resp = HOMOPTLP_SPACE;
    return;
  }
  double border = 0.0;
  double taurow = rhs(ctx, nullptr, nullptr, 0.0, 1.0, 1.0, dir, &border);
  f->wtaupivot = pivotcost(ctx);
  sysenv_assert(ctx->sys, kSrc, __LINE__, f->ops.factor != nullptr);
  ipfac_putdparam(f, 2, ctx->reguy * ctx->reguy);
  const bool cone = ctx->nf > 0;
  int32_t st = 0;
  {
    homoptlp_timer t(ctx, HOMOPTLP_T_FACTOR);
    st = f->ops.factor(f, 1, ctx->d, cone ? ctx->conew : nullptr, cone ? ctx->conew2 : nullptr,
                       nullptr, 0, 0, ctx, homoptlp_parbody_factor, nullptr, ctx->unorm1,
                       ctx->unorm2, std::sqrt(ctx->tau / ctx->kappa), ctx->A, ctx->At, nullptr,
                       ctx->c, nullptr, ctx->nu, ctx->uposlist, ctx->omega, ctx->b, 1, &border, 0,
                       dir->dx, nullptr, dir->dy, &taurow, work, nullptr);
  }
  ctx->resp = facresp(st, HOMOPTLP_FACFAIL);
  if (ctx->resp == HOMOPTLP_OK) {
    if (ctx->iter == 0 && ctx->loglevel >= 1 && ipfac_getstatint(f, 18) > 0)
      sysenv_printf(ctx->sys, "Number of boosted pivots: %d\n", ipfac_getstatint(f, 18));
    dir->dtau = taurow;
    recover(ctx, nullptr, nullptr, 0.0, 1.0, 1.0, dir);
  }
  bufenv_release(kSrc, __LINE__, ctx->buf, &work);
  if (ctx->resp == HOMOPTLP_OK) homoptlp_checkdirection(5087, ctx, 0.0, 1.0, 1.0, dir);
}

void homoptlp_direction(homoptlp_ctx *ctx, const homoptlp_corr *corr, double mut, double eta,
                        double cw, homoptlp_dir *dir) {
  ipfac *f = ctx->fac;
  const int32_t nf = ctx->nf, nl = ctx->nl;
  double *work = getbuf(ctx, ctx->n);
  double *zc = corr && nf > 0 ? getbuf(ctx, nf) : nullptr;
  if (!work || (corr && nf > 0 && !zc)) {
    ctx->resp = HOMOPTLP_SPACE;
  } else {
    if (zc) {
      // theta W Arw(v)^-1 r2 on the cone.
      std::copy(corr->r2 + nl, corr->r2 + nl + nf, zc);
      homoptlp_conesolve(nf, ctx->v, zc);
      homoptlp_conew(nf, ctx->w, zc);
      for (int32_t i = 0; i < nf; ++i) zc[i] *= ctx->theta;
    }
    double border = 0.0;
    double taurow = rhs(ctx, corr, zc, mut, eta, cw, dir, &border);
    int32_t st = 0;
    {
      homoptlp_timer t(ctx, HOMOPTLP_T_SOLVE);
      st = f->ops.solve(f, &border, 0, dir->dx, nullptr, dir->dy, &taurow, work, nullptr);
    }
    ctx->resp = facresp(st, HOMOPTLP_SOLVEFAIL);
    if (ctx->resp == HOMOPTLP_OK) {
      dir->dtau = taurow;
      recover(ctx, corr, zc, mut, eta, cw, dir);
    }
  }
  if (zc) bufenv_release(kSrc, __LINE__, ctx->buf, &zc);
  if (work) bufenv_release(kSrc, __LINE__, ctx->buf, &work);
}

void homoptlp_checkdirection(int32_t tag, homoptlp_ctx *ctx, double mut, double eta, double cw,
                             const homoptlp_dir *dir) {
  if (ctx->loglevel < 2) return;
  sysenv *sys = ctx->sys;
  const int32_t n = ctx->n, m = ctx->m, nu = ctx->nu, nl = ctx->nl;
  if (ctx->loglevel >= 9) sysenv_printf(sys, "%-12s: %-d\n", "Check", tag);
  const double cgap = ctx->meas.cgap;
  const double lin = dot(ctx->x, dir->ds, n) + dot(ctx->s, dir->dx, n) +
                     dot(ctx->xu, dir->dsu, nu) + dot(ctx->su, dir->dxu, nu) +
                     ctx->tau * dir->dkappa + ctx->kappa * dir->dtau;
  const double er = cw * cgap + lin - mut * ctx->K;
  const double dxds =
      dot(dir->dx, dir->ds, n) + dot(dir->dxu, dir->dsu, nu) + dir->dtau * dir->dkappa;
  sysenv_printf(sys, "%-12s: %-12.4e", "xds+sdx", lin);
  sysenv_printf(sys, "  %-12s: %-12.4e", "er(xds+sdx)", er);
  sysenv_printf(sys, "  %-12s: %-12.4e", "rer(xds+sdx)", er / cgap);
  sysenv_printf(sys, "  %-12s: %-12.4e", "dx'ds", dxds);
  sysenv_printf(sys, "  %-12s: %-12.4e\n", "re(dx'ds)", dxds / cgap);
  sysenv_printf(sys, "%-12s: %-12.4e\n", "dtau", dir->dtau);
  // Residuals of the linear equations of the system.
  double *ax = getbuf(ctx, m), *aty = getbuf(ctx, n);
  if (!ax || !aty) {
    ctx->resp = HOMOPTLP_SPACE;
  } else {
    homoptlp_mulA(ctx, 0.0, 1.0, ax, dir->dx);
    homoptlp_mulAt(ctx, aty, dir->dy);
    double pres = 0.0, presi = 0.0, dres = 0.0, dresi = 0.0, presup = 0.0, dresup = 0.0;
    for (int32_t i = 0; i < m; ++i) {
      const double r = ax[i] - ctx->b[i] * dir->dtau + eta * ctx->rp[i];
      pres += r * r;
      presi = std::max(presi, std::fabs(r));
    }
    for (int32_t j = 0; j < n; ++j) aty[j] += dir->ds[j] - ctx->c[j] * dir->dtau + eta * ctx->rd[j];
    for (int32_t k = 0; k < nu; ++k) {
      const int32_t j = nl - nu + k;
      aty[j] += dir->dyu[k];
      const double rpu = dir->dx[j] + dir->dxu[k] - ctx->u[k] * dir->dtau + eta * ctx->rpu[k];
      const double rdu = dir->dyu[k] + dir->dsu[k] + eta * ctx->rdu[k];
      presup = std::max(presup, std::fabs(rpu));
      dresup = std::max(dresup, std::fabs(rdu));
      pres += rpu * rpu;
      dres += rdu * rdu;
    }
    for (int32_t j = 0; j < n; ++j) dres += aty[j] * aty[j];
    dresi = maxabs(aty, n);
    const double gres = dot(ctx->b, dir->dy, m) + dot(ctx->u, dir->dyu, nu) -
                        dot(ctx->c, dir->dx, n) - dir->dkappa +
                        eta * (ctx->meas.by - ctx->meas.cx - ctx->kappa);
    if (ctx->loglevel >= 9)
      sysenv_printf(sys, "%-12s: %-12.4e  %-12s: %-12.4e  %-12s: %-12.4e\n", "pres",
                    std::sqrt(pres), "dres", std::sqrt(dres), "gres", std::fabs(gres));
    sysenv_printf(sys, "%-12s: %-12.4e  %-12s: %-12.4e  %-12s: %-12.4e", "presi", presi, "dresi",
                  dresi, "gresi", std::fabs(gres));
    sysenv_printf(sys, "  %-12s: %-12.4e  %-12s: %-12.4e\n", "presupi", presup, "dresupi",
                  dresup);
  }
  if (ax) bufenv_release(kSrc, __LINE__, ctx->buf, &ax);
  if (aty) bufenv_release(kSrc, __LINE__, ctx->buf, &aty);
}
