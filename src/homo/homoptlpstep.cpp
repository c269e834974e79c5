/*
 * Turns a search direction of the homogeneous LP interior point into the next trial point. A
 * direction may first be improved by centrality correctors, then gets its step lengths, and
 * homoptlp_trial builds and measures the point they lead to. The ratio tests find how far the
 * direction can go before a sign or the cone is violated, and the step routines back off from
 * there over homoptlp_steptable until the pair products are balanced enough. homoptlp_maxstep
 * leaves the cone's form coefficients in a homoptlp_conestep, so the later cone tests need no new
 * inner products. The iterate in ctx is read here and not written.
 */
#include "homo/homoptlpstep.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"

const double homoptlp_steptable[12] = {1.0, 0.9999, 0.999, 0.99, 0.9, 0.8,
                                       0.7, 0.5,    0.4,   0.3,  0.2, 0.1};

namespace {

const char *const kSrc = "src/homo/homoptlpstep";

// Vectors longer than this are updated by the parallel axpy.
constexpr int32_t kParallelAxpy = 1 << 21;

double dot(const double *x, const double *y, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += x[i] * y[i];
  return s;
}

// Factor of backtracking pass k from the one before it.
double stepfactor(int32_t k, double prev, double scale) {
  // Pass 12 gives 0.01 scale (the last entry 0.1 divided by 10) and pass 13 gives 0.001 scale, so
  // prev must be the value returned for pass k - 1. For k < 12 it is not used, and a first call
  // may pass 0.
  return k < 12 ? homoptlp_steptable[k] * scale : prev / 10.0;
}

// Smallest steps in (0, cap] with x + a dx >= 0 and s + a ds >= 0, over n
// pairs, into *ap and *ad (which come in as bounds).
void ratios(const double *x, const double *dx, const double *s, const double *ds, int64_t n,
            double cap, double *ap, double *ad) {
  // A pair blocks the current step exactly when it blocks a smaller one than
  // the step found so far: one division per improvement.
  double a = std::min(*ap, cap), b = std::min(*ad, cap);
  for (int64_t i = 0; i < n; ++i) {
    // With x >= 0 the test can hold only for dx < 0, so the division is never by zero. From a = 1,
    // the pair x = 1, dx = -4 cuts a to 0.25; a later pair x = 1, dx = -2 is then at 0.5 and needs
    // no division.
    if (x[i] + a * dx[i] < 0.0) a = std::min(a, -x[i] / dx[i]);
    // Tested against b and not a: the two sides shrink independently, which the separate steps of
    // homoptlp_steplengths build on.
    if (s[i] + b * ds[i] < 0.0) b = std::min(b, -s[i] / ds[i]);
  }
  *ap = a;
  *ad = b;
}

// Largest step of a cone point (members, root last) inside the cone, at
// most cap: first the root's sign, then q >= 0 by bisection to a bracket of
// 1e-4. Also its form coefficients.
double conestep(const double *z, const double *dz, int32_t nf, double cap, double *q0,
                double *q1, double *q2) {
  // The root is the last of the nf entries. With nf = 1 the sums over the other members are empty
  // and the form is just the root squared.
  const int32_t r = nf - 1;
  *q0 = z[r] * z[r] - dot(z, z, r);
  *q1 = 2.0 * (z[r] * dz[r] - dot(z, dz, r));
  *q2 = dz[r] * dz[r] - dot(dz, dz, r);
  double a = cap;
  // q >= 0 also holds in the mirrored cone with a negative root, so the root's sign has to bound
  // the step before q is looked at.
  if (z[r] + a * dz[r] < 0.0) a = -z[r] / dz[r];
  auto q = [&](double t) { return *q0 + t * (*q1 + t * *q2); };
  // Testing the end of the step is enough: the cone is convex, so when both ends lie in it the
  // points between do too.
  if (q(a) < 0.0) {
    double lo = 0.0, hi = a;
    // For a point that starts in the cone, lo keeps q >= 0 and hi keeps q < 0. A bracket of length
    // 1 takes 14 halvings (2^-14 is about 6.1e-5). Returning lo puts the error on the inner side;
    // a true step shorter than the final bracket can come back as 0.
    while (hi - lo >= 1e-4) {
      const double mid = 0.5 * (lo + hi);
      if (q(mid) >= 0.0) lo = mid;
      else hi = mid;
    }
    a = lo;
  }
  return a;
}

double coneform(double q0, double q1, double q2, double a) { return q0 + a * (q1 + a * q2); }

// Gives back the pool buffers of a list when it goes.
class bufset {
 public:
  explicit bufset(bufenv *pool) : pool_(pool) {}
  // Runs on each way out of the owning function, so pointers from get are dead afterwards; a
  // result that must live on has to be copied out first.
  ~bufset() {
    for (int32_t i = 0; i < count_; ++i) bufenv_releasebuf(kSrc, __LINE__, pool_, &held_[i]);
  }
  // A copy would release the same buffers a second time.
  bufset(const bufset &) = delete;
  bufset &operator=(const bufset &) = delete;
  // The memory is not initialized here. A null result sets failed_, so a caller can make its
  // requests in a row and test failed() once before using them. Asking for at least one element
  // keeps an empty part, such as nu = 0, from becoming a request for zero bytes.
  template <typename T>
  T *get(int64_t n) {
    void *p = bufenv_getbuf(kSrc, __LINE__, pool_, sizeof(T) * std::max<int64_t>(n, 1));
    if (!p) failed_ = true;
    else held_[count_++] = p;
    return static_cast<T *>(p);
  }
  bool failed() const { return failed_; }

 private:
  bufenv *pool_;
  // One set may serve at most 24 requests. homoptlp_correctors makes 18: six arrays and two
  // directions of six vectors.
  void *held_[24] = {};
  int32_t count_ = 0;
  bool failed_ = false;
};

// A direction's six vectors from a buffer set.
homoptlp_dir newdir(bufset &bs, const homoptlp_ctx *ctx) {
  homoptlp_dir d{};
  d.dx = bs.get<double>(ctx->n);
  d.ds = bs.get<double>(ctx->n);
  d.dxu = bs.get<double>(ctx->nu);
  d.dsu = bs.get<double>(ctx->nu);
  d.dyu = bs.get<double>(ctx->nu);
  d.dy = bs.get<double>(ctx->m);
  return d;
}

// out = a + w b, for all parts of a direction.
void combine(const homoptlp_ctx *ctx, const homoptlp_dir &a, double w, const homoptlp_dir &b,
             homoptlp_dir *out) {
  const int32_t n = ctx->n, nu = ctx->nu, m = ctx->m;
  for (int32_t j = 0; j < n; ++j) {
    out->dx[j] = a.dx[j] + w * b.dx[j];
    out->ds[j] = a.ds[j] + w * b.ds[j];
  }
  for (int32_t k = 0; k < nu; ++k) {
    out->dxu[k] = a.dxu[k] + w * b.dxu[k];
    out->dsu[k] = a.dsu[k] + w * b.dsu[k];
    out->dyu[k] = a.dyu[k] + w * b.dyu[k];
  }
  for (int32_t i = 0; i < m; ++i) out->dy[i] = a.dy[i] + w * b.dy[i];
  out->dtau = a.dtau + w * b.dtau;
  out->dkappa = a.dkappa + w * b.dkappa;
}

// Copies values into the buffers out already points to. Assigning the struct instead would make
// both directions share one set of arrays.
void copydir(const homoptlp_ctx *ctx, const homoptlp_dir &a, homoptlp_dir *out) {
  std::copy(a.dx, a.dx + ctx->n, out->dx);
  std::copy(a.ds, a.ds + ctx->n, out->ds);
  std::copy(a.dxu, a.dxu + ctx->nu, out->dxu);
  std::copy(a.dsu, a.dsu + ctx->nu, out->dsu);
  std::copy(a.dyu, a.dyu + ctx->nu, out->dyu);
  std::copy(a.dy, a.dy + ctx->m, out->dy);
  out->dtau = a.dtau;
  out->dkappa = a.dkappa;
}

// Target of a pair product outside [bmin, bmax]: its distance to the
// nearer end; 0 inside.
double target(double v, double bmin, double bmax) {
  // The sign tells the side: for the range [0.1, 10] a product of 0.04 gives -0.06 and one of 12
  // gives 2. homoptlp_correctors reads an exact 0 as no target.
  return v < bmin ? v - bmin : v > bmax ? v - bmax : 0.0;
}

// Solves [a1 a2; b1 b2] [t1; t2] = [r1; r2].
void solve2(double a1, double a2, double b1, double b2, double r1, double r2, double *t1,
            double *t2) {
  // Cramer's rule without a test of det: a singular system yields an infinity or NaN, and
  // homoptlp_corrweight tests its vertex with isfinite before returning it.
  const double det = a1 * b2 - a2 * b1;
  *t1 = (r1 * b2 - a2 * r2) / det;
  *t2 = (a1 * r2 - r1 * b1) / det;
}

}  // namespace

void homoptlp_maxstep(const homoptlp_ctx *ctx, const homoptlp_dir *dir, double capinv,
                      double *apmax, double *admax, homoptlp_conestep *cs) {
  const int32_t nl = ctx->nl, nu = ctx->nu, nf = ctx->nf;
  // With capinv = 0.9 the cap is 1.111. homoptlp_steplengths passes sf here and multiplies by sf
  // again when it backtracks, so an unblocked direction is first tried at the full step 1.
  const double cap = 1.0 / capinv;
  double ap = cap, ad = cap;
  ratios(ctx->x, dir->dx, ctx->s, dir->ds, nl, cap, &ap, &ad);
  ratios(ctx->xu, dir->dxu, ctx->su, dir->dsu, nu, cap, &ap, &ad);
  *cs = homoptlp_conestep{};
  if (nf > 0) {
    ap = std::min(ap, conestep(ctx->x + nl, dir->dx + nl, nf, cap, &cs->xqx, &cs->xqdx,
                               &cs->dxqdx));
    ad = std::min(ad, conestep(ctx->s + nl, dir->ds + nl, nf, cap, &cs->sqs, &cs->sqds,
                               &cs->dsqds));
  }
  // tau and kappa belong to both sides, so a block by either one cuts ap and ad alike.
  if (ctx->tau + cap * dir->dtau < 0.0) {
    const double a = -ctx->tau / dir->dtau;
    ap = std::min(ap, a);
    ad = std::min(ad, a);
  }
  if (ctx->kappa + cap * dir->dkappa < 0.0) {
    const double a = -ctx->kappa / dir->dkappa;
    ap = std::min(ap, a);
    ad = std::min(ad, a);
  }
  *apmax = ap;
  *admax = ad;
  if (ctx->loglevel >= 9) sysenv_printf(ctx->sys, "%-12s: %-12.4e  %-12s: %-12.4e\n", "axf", ap, "asf", ad);
}

int32_t homoptlp_commonstep(homoptlp_ctx *ctx, const homoptlp_dir *dir, double alpha0,
                            double gamma, double sf, double beta, int32_t gapcheck,
                            const homoptlp_conestep *cs, double *alphap, double *alphad) {
  const int32_t n = ctx->n, nl = ctx->nl, nu = ctx->nu, nf = ctx->nf;
  const double cgap = ctx->meas.cgap, K = ctx->K, tau = ctx->tau, kappa = ctx->kappa;
  double lin = 0.0, quad = 0.0;
  // Along the direction the gap is cgap + alpha lin + alpha^2 quad. The products are formed when a
  // test below reads them: for the gap check, or when cgap is so small that the target uses this
  // exact form.
  if (cgap <= 1e-8 || gapcheck) {
    lin = dot(ctx->x, dir->ds, n) + dot(ctx->s, dir->dx, n) + dot(ctx->xu, dir->dsu, nu) +
          dot(ctx->su, dir->dxu, nu) + kappa * dir->dtau + tau * dir->dkappa;
    quad = dot(dir->dx, dir->ds, n) + dot(dir->dxu, dir->dsu, nu) + dir->dtau * dir->dkappa;
  }
  double alpha = 0.0;
  for (int32_t k = 0;; ++k) {
    alpha = k < 12 ? alpha0 * sf * homoptlp_steptable[k] : alpha / 10.0;
    if (alpha <= ctx->minstep) break;
    // The left side is the relative change of the gap per unit of step. With gamma = 0.1 it must
    // be -0.45 or lower, half of the decrease 1 - gamma aimed at; otherwise a shorter step is
    // tried.
    if (gapcheck && (lin + alpha * quad) / cgap > -0.5 * (1.0 - gamma)) {
      if (ctx->loglevel >= 1)
        sysenv_printf(ctx->sys, "!!!! Decrease in GAP failure %e > %e a: %e dxds: %e xdssdx: %e\n",
                      (lin + alpha * quad) / cgap, -0.5 * (1.0 - gamma), alpha, quad, lin);
      continue;
    }
    // The target is beta times the mean product expected after the step. For cgap = 1, K = 10,
    // beta = 1e-3, gamma = 0.1 and alpha = 0.5 the gap is put at 0.55 and t at 5.5e-5. With beta =
    // 0 the target is 0 and the tests only rule out negative products.
    const double t = cgap > 1e-8 ? (1.0 - (1.0 - gamma) * alpha) * cgap * beta / K
                                 : (alpha * alpha * quad + alpha * lin + cgap) * beta / K;
    if ((tau + alpha * dir->dtau) * (kappa + alpha * dir->dkappa) < t) continue;
    if (nf > 0) {
      // Both signs are tested before the square root: two negative forms have a positive product
      // and would otherwise pass.
      const double qp = coneform(cs->xqx, cs->xqdx, cs->dxqdx, alpha);
      const double qd = coneform(cs->sqs, cs->sqds, cs->dsqds, alpha);
      if (qp < 0.0 || qd < 0.0 || std::sqrt(qp * qd) < t) continue;
    }
    bool ok = true;
    for (int32_t j = 0; j < nl && ok; ++j)
      ok = (ctx->x[j] + alpha * dir->dx[j]) * (ctx->s[j] + alpha * dir->ds[j]) >= t;
    for (int32_t k2 = 0; k2 < nu && ok; ++k2)
      ok = (ctx->xu[k2] + alpha * dir->dxu[k2]) * (ctx->su[k2] + alpha * dir->dsu[k2]) >= t;
    if (!ok) continue;
    *alphap = *alphad = alpha;
    return 1;
  }
  *alphap = *alphad = 0.0;
  return 0;
}

double homoptlp_primalmaxstep(const homoptlp_ctx *ctx, const double *x, const double *xu,
                              const double *dx, const double *dxu, double capinv) {
  const double cap = 1.0 / capinv;
  double a = cap, unused = cap;
  // ratios handles two sides at once, so the primal pair goes in twice and the second result is
  // dropped.
  ratios(x, dx, x, dx, ctx->nl, cap, &a, &unused);
  ratios(xu, dxu, xu, dxu, ctx->nu, cap, &a, &unused);
  return a;
}

void homoptlp_jointmaxstep(const homoptlp_ctx *ctx, const homoptlp_dir *dir, double capinv,
                           double *apmax, double *admax) {
  const double cap = 1.0 / capinv;
  double ap = cap, ad = cap;
  // The cone is left out, unlike in homoptlp_maxstep, so with nf > 0 these steps do not show
  // whether the cone points stay inside.
  ratios(ctx->x, dir->dx, ctx->s, dir->ds, ctx->nl, cap, &ap, &ad);
  ratios(ctx->xu, dir->dxu, ctx->su, dir->dsu, ctx->nu, cap, &ap, &ad);
  for (const auto &[v, dv] : {std::pair{ctx->tau, dir->dtau}, std::pair{ctx->kappa, dir->dkappa}})
    if (v + cap * dv < 0.0) {
      ap = std::min(ap, -v / dv);
      ad = std::min(ad, -v / dv);
    }
  *apmax = ap;
  *admax = ad;
}

void homoptlp_keyranges(const homoptlp_ctx *ctx, double *xmin, double *xmax, double *smin,
                        double *smax) {
  *xmin = *smin = DBL_MAX;
  *xmax = *smax = 0.0;
  auto take = [&](int32_t key, double x, double s) {
    if (key == 2) {
      *xmin = std::min(*xmin, x);
      *xmax = std::max(*xmax, x);
    } else if (key == 3) {
      *smin = std::min(*smin, s);
      *smax = std::max(*smax, s);
    }
  };
  for (int32_t j = 0; j < ctx->nl; ++j) take(ctx->skx[j], ctx->x[j], ctx->s[j]);
  for (int32_t k = 0; k < ctx->nu; ++k) take(ctx->sku[k], ctx->xu[k], ctx->su[k]);
}

void homoptlp_boundarystep(homoptlp_ctx *ctx, const homoptlp_dir *dir, double *ap, double *ad) {
  homoptlp_conestep cs;
  homoptlp_maxstep(ctx, dir, 1.0, ap, ad, &cs);
  // With a cone both steps become one common value, 0 if the backtracking falls to minstep.
  // Without a cone they stay exact and may differ.
  if (ctx->nf > 0) {
    const double a0 = std::min(*ap, *ad);
    homoptlp_commonstep(ctx, dir, a0, 0.0, 1.0, 0.0, 0, &cs, ap, ad);
  }
}

int32_t homoptlp_updatekeys(const homoptlp_ctx *ctx, const homoptlp_dir *dir, int32_t *skx,
                            int32_t *sku) {
  const int32_t nl = ctx->nl, nu = ctx->nu, n = ctx->n;
  int32_t changes = 0;
  auto key = [&](double x, double s, double dx, double ds, int32_t *k) {
    // The same as |ds| / s >= |dx| / x without the divisions. With x = 1, dx = -0.1, s = 0.01 and
    // ds = -0.009 the sides are 0.009 and 0.001, so the key is 2. A tie, such as dx = ds = 0, also
    // gives 2.
    const int32_t nk = x * std::fabs(ds) >= s * std::fabs(dx) ? 2 : 3;
    changes += nk != *k;
    *k = nk;
  };
  for (int32_t j = 0; j < nl; ++j) key(ctx->x[j], ctx->s[j], dir->dx[j], dir->ds[j], &skx[j]);
  for (int32_t k = 0; k < nu; ++k)
    key(ctx->xu[k], ctx->su[k], dir->dxu[k], dir->dsu[k], &sku[k]);
  // Filled outside the lambda, so the cone positions do not enter the count of changes.
  std::fill(skx + nl, skx + n, 2);
  return changes;
}

int32_t homoptlp_countsbas(const homoptlp_ctx *ctx, const int32_t *skx, const int32_t *sku) {
  int32_t count = ctx->nf;
  for (int32_t j = 0; j < ctx->nl; ++j) count += skx[j] == 2;
  for (int32_t k = 0; k < ctx->nu; ++k) count += sku[k] == 2;
  return count;
}

void homoptlp_secondorder(const homoptlp_ctx *ctx, homoptlp_dir *aff, double *r2, double *r2u,
                          double *r2tk) {
  const int32_t n = ctx->n, nl = ctx->nl, nu = ctx->nu, nf = ctx->nf;
  // Has to be formed first: a and b below point into aff, and the cone part of dx and ds is
  // overwritten through them.
  const double dxds = dot(aff->dx, aff->ds, n) + dot(aff->dxu, aff->dsu, nu) +
                      aff->dtau * aff->dkappa;
  for (int32_t j = 0; j < nl; ++j) r2[j] = aff->dx[j] * aff->ds[j];
  for (int32_t k = 0; k < nu; ++k) r2u[k] = aff->dxu[k] * aff->dsu[k];
  *r2tk = aff->dtau * aff->dkappa;
  if (nf > 0) {
    // Jordan product of W dx and W^-1 ds (theta cancels).
    double *a = aff->dx + nl, *b = aff->ds + nl, *rc = r2 + nl;
    homoptlp_conew(nf, ctx->w, a);
    homoptlp_conewinv(nf, ctx->w, b);
    const int32_t r = nf - 1;
    // The product of the cone's algebra with the root last: each member is mixed with the other
    // factor's root, and the root gets the full inner product.
    for (int32_t i = 0; i < r; ++i) rc[i] = a[r] * b[i] + a[i] * b[r];
    rc[r] = dot(a, b, nf);
  }
  // The shift is applied only when the affine term exceeds a tenth of the gap. For dxds = 0.5 and
  // K = 10, delta is -0.05.
  if (std::fabs(dxds) > 0.1 * ctx->meas.cgap) {
    const double delta = -dxds / ctx->K;
    for (int32_t j = 0; j < nl; ++j) r2[j] += delta;
    // The identity of the cone's algebra has zero members beside its root, so the shift touches
    // the root alone, at the last position n - 1.
    if (nf > 0) r2[n - 1] += delta;
    for (int32_t k = 0; k < nu; ++k) r2u[k] = 2.0 * r2u[k] + delta;
    *r2tk += delta;
  }
}

void homoptlp_corrweight(int32_t count, const double *h, const double *g, const double *gc,
                         double *a, double *v) {
  // Slot constraints p a + q v <= r; the vertex is their intersection.
  double p[2] = {0.0, 1.0}, q[2] = {-1.0, 0.0}, r[2] = {0.0, 1.0};
  // l holds the multipliers of the objective on the two slot constraints. They stay non-negative,
  // which keeps the vertex optimal for the constraints in the slots.
  double va = 1.0, vv = 0.0, l[2] = {0.0, 1.0};
  const int64_t checks = 2 * int64_t{count};
  // Counts constraints met in a row since the last pivot; once it reaches checks, the vertex
  // satisfies the full set. With count = 0 the loop is skipped and (1, 0) is returned.
  int64_t passed = 0;
  bool infeasible = false;
  // A guard against cycling through rounding; a full cycle passes far sooner.
  for (int32_t pass = 0; pass < 100 && checks > 0; ++pass) {
    for (int64_t i = 0; i < checks && !infeasible; ++i) {
      const double pi = -g[i], qi = -gc[i], ri = h[i];
      // The relative slack of 1e-6 helps keep a constraint already in a slot from being taken as
      // violated again through rounding.
      if (pi * va + qi * vv <= 1.000001 * ri) {
        ++passed;
        continue;
      }
      double t1 = 0.0, t2 = 0.0;
      // Writes the violated normal as t1 and t2 times the slot normals. If neither is positive no
      // point meets the three constraints; otherwise the slot with the smaller l / t gives way.
      // Take h = (1, 1), g = (-2, 0), gc = (1, 0): (1, 0) violates 1 - 2a + v >= 0, t is (1, 2),
      // slot 0 is replaced and the vertex moves to (1, 1).
      solve2(p[0], p[1], q[0], q[1], pi, qi, &t1, &t2);
      int32_t slot = -1;
      if (t1 > 0.0 && t2 > 0.0)
        slot = l[0] / t1 < l[1] / t2 ? 0 : 1;
      else if (t1 > 0.0)
        slot = 0;
      else if (t2 > 0.0)
        slot = 1;
      if (slot < 0) {
        infeasible = true;
        break;
      }
      p[slot] = pi;
      q[slot] = qi;
      r[slot] = ri;
      solve2(p[0], q[0], p[1], q[1], r[0], r[1], &va, &vv);
      solve2(p[0], p[1], q[0], q[1], 1.0, 0.0, &l[0], &l[1]);
      passed = 0;
    }
    if (infeasible || passed >= checks) break;
  }
  if (infeasible || passed < checks || !std::isfinite(va) || !std::isfinite(vv)) {
    *a = *v = 0.0;
    return;
  }
  *a = va;
  *v = vv;
}

void homoptlp_correctors(homoptlp_ctx *ctx, homoptlp_dir *dir, double mut, int32_t maxncor) {
  homoptlp_timer timer(ctx, HOMOPTLP_T_CORRECTOR);
  const int32_t n = ctx->n, nl = ctx->nl, nu = ctx->nu;
  const int32_t npairs = nl + nu;
  bufset bs(ctx->buf);
  int32_t *list = bs.get<int32_t>(npairs);
  double *t = bs.get<double>(n), *tu = bs.get<double>(nu);
  double *h = bs.get<double>(2 * int64_t{npairs}), *g = bs.get<double>(2 * int64_t{npairs});
  double *gc = bs.get<double>(2 * int64_t{npairs});
  homoptlp_dir dc = newdir(bs, ctx), sum = newdir(bs, ctx);
  if (bs.failed()) {
    ctx->resp = HOMOPTLP_SPACE;
    return;
  }
  double ap = 0.0, ad = 0.0;
  homoptlp_boundarystep(ctx, dir, &ap, &ad);
  double alpha0 = std::min(ap, ad);
  // With mut = 1e-3 and betanb = 0.1, products between 1e-4 and 1e-2 are left alone.
  const double bmin = mut * ctx->betanb, bmax = mut / ctx->betanb;
  if (ctx->loglevel >= 10)
    sysenv_printf(ctx->sys, "%-12s: %-12.4e  %-12s: %-12.4e  %-12s: %-12.4e  %-12s: %-s\n", "bmin",
                  bmin, "mutarget", mut, "bmax", bmax, "Neigh.", "");
  const double *x = ctx->x, *s = ctx->s, *xu = ctx->xu, *su = ctx->su;
  std::fill(t + nl, t + n, 0.0);  // the cone has no targets
  // An accepted sum is swapped in; the caller's buffers get the result at the end.
  const homoptlp_dir own = *dir;
  for (int32_t made = 0; alpha0 < 0.99999 && made < maxncor; ++made) {
    int32_t count = 0;
    double total = 0.0;
    for (int32_t j = 0; j < nl; ++j) {
      t[j] = target((x[j] + dir->dx[j]) * (s[j] + dir->ds[j]), bmin, bmax);
      if (t[j] != 0.0) list[count++] = j;
      total += t[j];
    }
    for (int32_t k = 0; k < nu; ++k) {
      tu[k] = target((xu[k] + dir->dxu[k]) * (su[k] + dir->dsu[k]), bmin, bmax);
      if (tu[k] != 0.0) list[count++] = nl + k;
      total += tu[k];
    }
    sysenv_assert(ctx->sys, kSrc, __LINE__, count <= npairs);
    const double ttk =
        target((ctx->tau + dir->dtau) * (ctx->kappa + dir->dkappa), bmin, bmax);
    total += ttk;
    // count covers the linear and upper pairs, so a target on tau and kappa alone does not start a
    // corrector.
    if (count == 0) break;
    ++ctx->numcor;
    if (ctx->loglevel >= 10)
      sysenv_printf(ctx->sys, "%-12s: %-12.4e  %-12s: %-12d  %-12s: %-12.4e\n", "alpha", alpha0,
                    "Size", count, "sum", total);
    const homoptlp_corr corr{t, tu, ttk};
    homoptlp_direction(ctx, &corr, total / ctx->K, 0.0, 0.0, &dc);
    if (ctx->resp != HOMOPTLP_OK) break;
    const double e = dot(dc.dx, dc.ds, n) + dot(dc.dxu, dc.dsu, nu) + dc.dtau * dc.dkappa;
    if (ctx->loglevel >= 10)
      sysenv_printf(ctx->sys, "%-12s: %-12.4e  %-12s: %-12.4e\n", "mu", total / ctx->K,
                    "dxc'dsc", e);
    // The corrector's own product term may be at most an eighth of the current gap; otherwise it
    // is dropped and the direction so far stands.
    if (8.0 * std::fabs(e) > ctx->meas.cgap) break;
    // The weight of the corrector from the listed pairs.
    for (int32_t i = 0; i < count; ++i) {
      const int32_t j = list[i];
      const bool up = j >= nl;
      const int32_t k = j - nl;
      // Two rows per pair, x side then s side: h is the current value, g its change along dir and
      // gc its change along the corrector.
      h[2 * i] = up ? xu[k] : x[j];
      g[2 * i] = up ? dir->dxu[k] : dir->dx[j];
      gc[2 * i] = up ? dc.dxu[k] : dc.dx[j];
      h[2 * i + 1] = up ? su[k] : s[j];
      g[2 * i + 1] = up ? dir->dsu[k] : dir->ds[j];
      gc[2 * i + 1] = up ? dc.dsu[k] : dc.ds[j];
    }
    double a = 0.0, v = 0.0;
    homoptlp_corrweight(count, h, g, gc, &a, &v);
    // The zeros that homoptlp_corrweight returns on failure stop here as well, since v > 1e-8 a is
    // then false.
    if (!(a >= alpha0 && v > 1e-8 * a)) break;
    // x + a dx + v dxc equals x + a (dx + (v / a) dxc). With a = 0.8 and v = 0.4 the corrector
    // therefore enters with weight 0.5, and the step length is found anew.
    combine(ctx, *dir, v / a, dc, &sum);
    homoptlp_boundarystep(ctx, &sum, &ap, &ad);
    const double anew = std::min(ap, ad);
    if (anew < alpha0) break;
    // sum now owns the old direction's buffers and serves as scratch in the next round.
    std::swap(*dir, sum);
    const double old = alpha0;
    alpha0 = anew;
    // The gain is kept, but one below 5 percent ends the loop: from 0.8 the step has to reach 0.84
    // to go on to another corrector.
    if (!(anew >= 1.05 * old)) break;
  }
  // After an odd number of swaps the result lies in buffers that bs is about to release, so its
  // values move to the caller's arrays. After an even number it is already there.
  if (dir->dx != own.dx) {
    homoptlp_dir out = own;
    copydir(ctx, *dir, &out);
    *dir = out;
  }
}

void homoptlp_steplengths(homoptlp_ctx *ctx, const homoptlp_dir *dir, double gamma, double eta,
                          double sf, int32_t usefast, homoptlp_steps *st) {
  homoptlp_timer timer(ctx, HOMOPTLP_T_STEP);
  const int32_t nl = ctx->nl, nu = ctx->nu, nf = ctx->nf;
  const double tau = ctx->tau, kappa = ctx->kappa, K = ctx->K, cgap = ctx->meas.cgap;
  // For betal below 1 this lies between betal and its square root: betal = 1e-8 with lpval = 1e-3
  // gives 1e-5.
  const double beta =
      std::min(std::sqrt(ctx->betal), std::max(ctx->meas.lpval / 100.0, ctx->betal));
  homoptlp_conestep cs;
  homoptlp_maxstep(ctx, dir, sf, &st->apmax, &st->admax, &cs);
  const double apmax = st->apmax, admax = st->admax;
  const double taup = tau + apmax * dir->dtau, taud = tau + admax * dir->dtau;
  st->diffstep = 0;
  // Separate steps are tried only when tau would end within 10 percent on the two sides.
  if (usefast && 0.9 * taup <= taud && taud <= 1.1 * taup) {
    const int32_t r = nf - 1;
    const double *xc = ctx->x + nl, *sc = ctx->s + nl, *dxc = dir->dx + nl, *dsc = dir->ds + nl;
    const double xs = nf > 0 ? dot(xc, sc, nf) : 0.0, sdx = nf > 0 ? dot(sc, dxc, nf) : 0.0;
    const double xds = nf > 0 ? dot(xc, dsc, nf) : 0.0, dxds = nf > 0 ? dot(dxc, dsc, nf) : 0.0;
    (void)r;
    double f = 0.0, ap = 0.0, ad = 0.0, total = 0.0;
    bool found = false;
    for (int32_t k = 0;; ++k) {
      f = stepfactor(k, f, sf);
      ap = apmax * f;
      ad = admax * f;
      if (std::max(ap, ad) <= ctx->minstep) break;
      // tau takes the step of the side whose boundary tau is smaller, and kappa the other one.
      // homoptlp_trial repeats this choice from the same apmax and admax; the two must agree, or
      // the products tested here are not those of the point built.
      const double at = taud >= taup ? ap : ad, ak = taud >= taup ? ad : ap;
      double minimum = (tau + at * dir->dtau) * (kappa + ak * dir->dkappa);
      total = minimum;
      for (int32_t j = 0; j < nl; ++j) {
        const double v = (ctx->x[j] + ap * dir->dx[j]) * (ctx->s[j] + ad * dir->ds[j]);
        minimum = std::min(minimum, v);
        total += v;
      }
      for (int32_t k2 = 0; k2 < nu; ++k2) {
        const double v = (ctx->xu[k2] + ap * dir->dxu[k2]) * (ctx->su[k2] + ad * dir->dsu[k2]);
        minimum = std::min(minimum, v);
        total += v;
      }
      if (nf > 0) {
        const double qp = coneform(cs.xqx, cs.xqdx, cs.dxqdx, ap);
        const double qd = coneform(cs.sqs, cs.sqds, cs.dsqds, ad);
        if (qp < 0.0 || qd < 0.0) continue;
        minimum = std::min(minimum, std::sqrt(qp * qd));
        total += xs + ap * sdx + ad * xds + ap * ad * dxds;
      }
      // Asks that the smallest product be at least beta times the mean total / K.
      if (beta * total <= minimum * K) {
        found = true;
        break;
      }
    }
    if (found) {
      const double tp = tau + ap * dir->dtau, td = tau + ad * dir->dtau;
      const double ratio = taup <= taud ? tp / td : td / tp;
      // ratio stands for bringing both sides to one tau. With eta = 0.9 and a shorter step of 0.8,
      // the new gap may be at most 0.64 cgap; otherwise the common step below is used.
      if (!((1.0 - 0.5 * eta * std::min(ap, ad)) * cgap < ratio * total)) {
        st->alphap = ap;
        st->alphad = ad;
        st->diffstep = 1;
      }
    }
  }
  if (!st->diffstep)
    homoptlp_commonstep(ctx, dir, std::min(apmax, admax), gamma, sf, beta, ctx->regulevel > 0,
                        &cs, &st->alphap, &st->alphad);
  if (ctx->loglevel >= 2) {
    sysenv_printf(ctx->sys, "%-12s: %-12.4e  %-12s: %-12.4e", "apmax", apmax, "admax", admax);
    sysenv_printf(ctx->sys, "  %-12s: %-12.4e", "alphas", std::min(st->alphap, st->alphad));
    sysenv_printf(ctx->sys, "  %-12s: %-12.4e  %-12s: %-12.4e\n", "alphap", st->alphap, "alphad",
                  st->alphad);
  }
}

void homoptlp_trial(homoptlp_ctx *ctx, const homoptlp_dir *dir, const homoptlp_steps *st,
                    homoptlp_point *trial) {
  homoptlp_timer timer(ctx, HOMOPTLP_T_TRIAL);
  const int32_t n = ctx->n, m = ctx->m, nu = ctx->nu;
  mathenv *me = ctx->menv;
  cottont *pool = ctx->pool;
  const int32_t nt = ctx->nthreads;
  const double ap = st->alphap, ad = st->alphad;
  // v + a dv into the trial's array: one pass, or the parallel axpy on long ones.
  auto step = [&](const double *v, double a, const double *dv, double *out, int32_t len) {
    if (len <= kParallelAxpy || nt <= 1) {
      for (int32_t i = 0; i < len; ++i) out[i] = v[i] + a * dv[i];
    } else {
      // The axpy adds in place, so out must hold v first.
      std::copy(v, v + len, out);
      me->ops.paxpy(me, pool, nt, len, a, dv, 1, out, 1);
    }
  };
  step(ctx->x, ap, dir->dx, trial->x, n);
  step(ctx->xu, ap, dir->dxu, trial->xu, nu);
  step(ctx->y, ad, dir->dy, trial->y, m);
  step(ctx->yu, ad, dir->dyu, trial->yu, nu);
  step(ctx->s, ad, dir->ds, trial->s, n);
  step(ctx->su, ad, dir->dsu, trial->su, nu);
  if (!st->diffstep) {
    trial->tau = ctx->tau + ap * dir->dtau;
    trial->kappa = ctx->kappa + ap * dir->dkappa;
  } else {
    sysenv_assert(ctx->sys, kSrc, __LINE__, ctx->regulevel == 0);
    const double taup = ctx->tau + st->apmax * dir->dtau, taud = ctx->tau + st->admax * dir->dtau;
    const double at = taud >= taup ? ap : ad, ak = taud >= taup ? ad : ap;
    trial->tau = ctx->tau + at * dir->dtau;
    trial->kappa = ctx->kappa + ak * dir->dkappa;
    // Both parts homogeneous in the smaller tau.
    const double tp = ctx->tau + ap * dir->dtau, td = ctx->tau + ad * dir->dtau;
    // With tp = 0.5 and td = 0.4 the primal vectors shrink by 0.8: x = 1 becomes 0.8, and x / tau
    // stays 2 with tau now 0.4. The other branch does the same for the dual vectors.
    if (td < tp) {
      const double f = td / tp;
      for (int32_t j = 0; j < n; ++j) trial->x[j] *= f;
      for (int32_t k = 0; k < nu; ++k) trial->xu[k] *= f;
      trial->kappa *= f;
    } else {
      const double f = tp / td;
      for (int32_t i = 0; i < m; ++i) trial->y[i] *= f;
      for (int32_t k = 0; k < nu; ++k) {
        trial->yu[k] *= f;
        trial->su[k] *= f;
      }
      for (int32_t j = 0; j < n; ++j) trial->s[j] *= f;
      trial->kappa *= f;
    }
    if (ctx->loglevel >= 10)
      sysenv_printf(ctx->sys, "%-12s: %-12.4e  %-12s: %-12d\n", "fp*fd", td < tp ? td / tp : tp / td,
                    "btaup", td < tp ? 1 : 0);
  }
  // Comes last because the rescaling above still changes the vectors and kappa.
  homoptlp_measure(ctx, trial);
}
