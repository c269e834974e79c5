/*
 * Turns an iterate of the homogeneous LP method into the numbers the rest of the solver works
 * from: cone and bound scalings, residuals, complementarity, objectives, and a verdict on
 * termination. The context holds the iterate, and homoptlp_evaluate first derives the scaling from
 * it, then measures it and writes the measures back to the context. The accuracy and status checks
 * read only those stored measures, so they describe the point of the last evaluation. The start
 * point uses the same path once: it evaluates a provisional point, factors, takes the affine step
 * and pulls the result back inside the bounds and the cone.
 */
#include "homo/homoptlpeval.h"

#include <algorithm>
#include <cmath>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "homo/homoptlpdir.h"
#include "homo/ipfac.h"
#include "math/mathenv.h"
#include "math/spm32.h"

namespace {

const char *const kSrc = "src/homo/homoptlpeval";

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

double sumsq(const double *x, int64_t n) { return dot(x, x, n); }

// The three parts of an evaluation, each writing its own fields.
struct evaltask {
  // Shared by three tasks that may run at the same time. Each writes its own measures and arrays,
  // and only comptask writes total and minimum, so they must be read after the invoke. A new
  // result needs exactly one writing task.
  homoptlp_ctx *ctx;
  homoptlp_point *pt;
  double total, minimum;  // of the complementarity task
};

// Complementarity: total, smallest pair product (the cone counts
// sqrt(xqx sqs)), the cone's forms and lpval.
void comptask(void *arg) {
  auto *t = static_cast<evaltask *>(arg);
  const homoptlp_ctx *ctx = t->ctx;
  homoptlp_point *pt = t->pt;
  const int32_t nl = ctx->nl, nu = ctx->nu, nf = ctx->nf;
  // The tau-kappa product is a pair like the others and starts both the sum and the minimum, so
  // minimum is defined even with nl = nu = nf = 0.
  double total = pt->tau * pt->kappa, minimum = total;
  for (int32_t j = 0; j < nl; ++j) {
    const double p = pt->x[j] * pt->s[j];
    total += p;
    minimum = std::min(minimum, p);
  }
  for (int32_t k = 0; k < nu; ++k) {
    const double p = pt->xu[k] * pt->su[k];
    total += p;
    minimum = std::min(minimum, p);
  }
  pt->meas.xqx = pt->meas.sqs = 0.0;
  if (nf > 0) {
    const double *xc = pt->x + nl, *sc = pt->s + nl;
    const int32_t r = nf - 1;
    // Root squared minus the members' squared norm, positive strictly inside the cone: one member
    // 3 and root 5 give 25 - 9 = 16. The square root below and the divisions in homoptlp_scaling
    // rely on an interior point.
    pt->meas.xqx = xc[r] * xc[r] - sumsq(xc, r);
    pt->meas.sqs = sc[r] * sc[r] - sumsq(sc, r);
    total += dot(xc, sc, nf);
    minimum = std::min(minimum, std::sqrt(pt->meas.xqx * pt->meas.sqs));
  }
  t->total = total;
  t->minimum = minimum;
  // Smallest product over the mean that homoptlp_measure stores as mu. Products 1, 2 and 3 with K
  // = 3 have mean 2 and give 0.5; a small value means some pair lags far behind the rest.
  pt->meas.lpval = minimum / (total / ctx->K);
}

// Primal: c'x, A x and the primal residuals.
void primaltask(void *arg) {
  auto *t = static_cast<evaltask *>(arg);
  homoptlp_ctx *ctx = t->ctx;
  homoptlp_point *pt = t->pt;
  const int32_t m = ctx->m, nl = ctx->nl, nu = ctx->nu;
  pt->meas.cx = dot(ctx->c, pt->x, ctx->n);
  homoptlp_mulA(ctx, 0.0, 1.0, pt->Ax, pt->x);
  // The largest entry of A x and x_U + xu before tau b and tau u are subtracted.
  // homoptlp_checkstatus needs it for the infeasibility test, where x is judged as a ray and the
  // right-hand side does not count.
  double inf = maxabs(pt->Ax, m), pf = 0.0;
  for (int32_t i = 0; i < m; ++i) pt->rp[i] = pt->Ax[i] - pt->tau * ctx->b[i];
  for (int32_t k = 0; k < nu; ++k) {
    // The variables with an upper bound are the last nu of the nl linear ones, so bound k belongs
    // to variable nl - nu + k. The other loops over nu use the same offset.
    const double v = pt->x[nl - nu + k] + pt->xu[k];
    inf = std::max(inf, std::fabs(v));
    pt->rpu[k] = v - pt->tau * ctx->u[k];
  }
  pf = std::max(maxabs(pt->rp, m), maxabs(pt->rpu, nu));
  pt->meas.pfeasinff = inf;
  pt->meas.pfeasf = pf;
  pt->meas.rp2 = sumsq(pt->rp, m) + sumsq(pt->rpu, nu);
  // How much the primal residual can shift the objective, as a signed sum whose terms may cancel;
  // homoptlp_objerror uses it with its dual counterpart xrd.
  pt->meas.yrp = std::fabs(dot(pt->y, pt->rp, m) + dot(pt->yu, pt->rpu, nu));
}

// Dual: b'y + u'yu, A'y and the dual residuals.
void dualtask(void *arg) {
  auto *t = static_cast<evaltask *>(arg);
  homoptlp_ctx *ctx = t->ctx;
  homoptlp_point *pt = t->pt;
  const int32_t n = ctx->n, nl = ctx->nl, nu = ctx->nu;
  pt->meas.bty = dot(ctx->b, pt->y, ctx->m);
  pt->meas.by = pt->meas.bty + dot(ctx->u, pt->yu, nu);
  homoptlp_mulAt(ctx, pt->Aty, pt->y);
  double *rd = pt->rd;
  // rd is built in two stages. It first holds s + A'y + E yu, whose norm is the ray residual
  // dfeasinff, and only then loses tau c to become the true dual residual. Subtracting tau c
  // earlier would spoil dfeasinff.
  for (int32_t j = 0; j < n; ++j) rd[j] = pt->s[j] + pt->Aty[j];
  for (int32_t k = 0; k < nu; ++k) {
    rd[nl - nu + k] += pt->yu[k];
    pt->rdu[k] = pt->su[k] + pt->yu[k];
  }
  pt->meas.dfeasinff = std::max(maxabs(rd, n), maxabs(pt->rdu, nu));
  for (int32_t j = 0; j < n; ++j) rd[j] -= pt->tau * ctx->c[j];
  pt->meas.dfeasf = std::max(maxabs(rd, n), maxabs(pt->rdu, nu));
  pt->meas.rd2 = sumsq(rd, n) + sumsq(pt->rdu, nu);
  pt->meas.xrd = std::fabs(dot(pt->x, rd, n) + dot(pt->xu, pt->rdu, nu));
}

// Provisional point: x0 and s0 on every bounded pair and the cone's root,
// the cone's members 0, y = yu = 0, every key 2, tau = kappa = sqrt(x0 s0).
void provisional(homoptlp_ctx *ctx, double x0, double s0) {
  // Gives every pair the same product x0 s0, tau-kappa and the cone included. With x0 = 1 and s0 =
  // 100 each product is 100 and tau = kappa = 10.
  const int32_t n = ctx->n, nl = ctx->nl, nu = ctx->nu;
  std::fill(ctx->x, ctx->x + nl, x0);
  std::fill(ctx->s, ctx->s + nl, s0);
  std::fill(ctx->x + nl, ctx->x + n, 0.0);
  std::fill(ctx->s + nl, ctx->s + n, 0.0);
  if (ctx->nf > 0) {
    ctx->x[n - 1] = x0;
    ctx->s[n - 1] = s0;
  }
  std::fill(ctx->xu, ctx->xu + nu, x0);
  std::fill(ctx->su, ctx->su + nu, s0);
  std::fill(ctx->y, ctx->y + ctx->m, 0.0);
  std::fill(ctx->yu, ctx->yu + nu, 0.0);
  std::fill(ctx->skx, ctx->skx + n, 2);
  std::fill(ctx->sku, ctx->sku + nu, 2);
  ctx->tau = ctx->kappa = std::sqrt(x0 * s0);
}

// 0.9 of the nonnegative part (a NaN counting as 0) plus 0.1 v0.
void pullback(double *v, int32_t len, double v0) {
  // The result is at least 0.1 v0, hence strictly positive for v0 > 0. With v0 = 1, an entry of -3
  // becomes 0.1 and an entry of 2 becomes 1.9.
  for (int32_t i = 0; i < len; ++i) v[i] = 0.9 * (v[i] > 0.0 ? v[i] : 0.0) + 0.1 * v0;
}

// The cone part (members, then the root) pulled inside: root 0.9 max(root,
// |members|) + 0.1 v0, members times 0.9.
void pullbackcone(double *v, int32_t nf, double v0) {
  if (nf < 1) return;
  const int32_t r = nf - 1;
  const double nrm = std::sqrt(sumsq(v, r));
  // Leaves the root at least 0.1 v0 above the members' norm. Members of norm 5 with root 3 and v0
  // = 1 end with root 4.6 and norm 4.5, strictly inside.
  v[r] = 0.9 * std::max(v[r], nrm) + 0.1 * v0;
  for (int32_t i = 0; i < r; ++i) v[i] *= 0.9;
}

// Used for log output only. Over all n entries it also covers the cone's members, which may be
// negative at an interior point. Two empty ranges give HUGE_VAL.
double smallest(const double *a, int64_t na, const double *b, int64_t nb) {
  double v = HUGE_VAL;
  for (int64_t i = 0; i < na; ++i) v = std::min(v, a[i]);
  for (int64_t i = 0; i < nb; ++i) v = std::min(v, b[i]);
  return v;
}

}  // namespace

// Takes beta before alpha, while the factor object's call takes alpha first. A failed product
// trips the assertion and is not reported through resp.
void homoptlp_mulA(homoptlp_ctx *ctx, double beta, double alpha, double *out, const double *x) {
  homoptlp_timer t(ctx, HOMOPTLP_T_AX);
  ipfac *f = ctx->fac;
  const int32_t st = f->ops.mula(f, ctx->A, ctx->At, 1, x, ctx->n, alpha, beta, out, ctx->m);
  sysenv_assert(ctx->sys, kSrc, __LINE__, st == 0);
  ++ctx->nax;
}

void homoptlp_mulAt(homoptlp_ctx *ctx, double *out, const double *y) {
  homoptlp_timer t(ctx, HOMOPTLP_T_ATY);
  ipfac *f = ctx->fac;
  const int32_t st = f->ops.mulaty(f, ctx->A, 1, y, 0, out, 0, 1.0, 0.0);
  sysenv_assert(ctx->sys, kSrc, __LINE__, st == 0);
  ++ctx->naty;
}

homoptlp_point homoptlp_current(homoptlp_ctx *ctx) {
  // The initializers are positional, so their order must follow the fields of homoptlp_point. The
  // residual arrays are the context's own, which is why homoptlp_evaluate can read ctx->rp after
  // measuring pt.
  return {ctx->x,  ctx->s,   ctx->xu, ctx->su,  ctx->y,  ctx->yu,  ctx->tau, ctx->kappa,
          ctx->Ax, ctx->Aty, ctx->rp, ctx->rpu, ctx->rd, ctx->rdu, ctx->meas};
}

void homoptlp_measure(homoptlp_ctx *ctx, homoptlp_point *pt) {
  evaltask t{ctx, pt, 0.0, 0.0};
  const cotton_invokefn fns[3] = {comptask, primaltask, dualtask};
  void *const args[3] = {&t, &t, &t};
  // With one thread no pool is passed. The lines after this call combine results of all three
  // tasks, so they cannot move above it.
  cotton_invoke32(ctx->nthreads > 1 ? ctx->pool : nullptr, 3, fns, args);
  homoptlp_measures &ms = pt->meas;
  const double g = ms.by - ms.cx - pt->kappa;
  ms.gfeasf = std::fabs(g);
  ms.meritfeasif = std::max({ms.pfeasf, ms.dfeasf, ms.gfeasf});
  // The gap residual is weighted by tau / kappa, in line with the tau unknown being scaled by
  // sqrt(tau/kappa) in the Newton system. Needs kappa > 0.
  ms.meritfeas2f = std::sqrt(ms.rp2 + ms.rd2 + pt->tau * g * g / pt->kappa);
  // The iterate carries the factor tau, so the objectives are divided by it; the products x s
  // carry it twice, hence tau * tau in the gap below.
  ms.pobj = ms.cx / pt->tau + ctx->cf;
  ms.dobj = ms.by / pt->tau + ctx->cf;
  ms.cgap = t.total;
  ms.mu = t.total / ctx->K;
  const double os = ctx->objscale;
  const double po = os * ms.pobj, dobj = os * ms.dobj;
  // objscale also carries the driver's scaling of b and c: the gap in the
  // caller's units.
  const double a =
      std::fabs(os) * std::max(0.0, t.total - pt->tau * pt->kappa) / (pt->tau * pt->tau);
  // Takes the smaller of the complementarity gap and the objective difference, relative to the
  // smaller objective but at least 1. For objectives 200 and 199 and a complementarity gap of 0.5
  // this is 0.5 / 199, about 0.0025. fmin passes over a NaN in one of the two.
  ms.relgap = std::fmin(a, std::fabs(po - dobj)) /
              std::max(1.0, std::min(std::fabs(po), std::fabs(dobj)));
}

// Needs x, s, xu and su strictly positive and the cone parts strictly interior. The linear
// variables come in two ranges, those without an upper bound below u0 and those with one from u0
// to nl, followed by the cone.
void homoptlp_scaling(homoptlp_ctx *ctx) {
  const int32_t n = ctx->n, nl = ctx->nl, nu = ctx->nu, nf = ctx->nf, u0 = nl - nu;
  const double *x = ctx->x, *s = ctx->s;
  double *d = ctx->d;
  const int32_t lvl = ctx->regulevel;
  ctx->regux = ctx->reguy = 0.0;
  if (lvl > 0) {
    // Each level multiplies the regularization by sqrt(10). Level 1 gives regux = 1e-4 and no
    // reguy; level 3 gives regux = 1e-3 and reguy = 1e-5.
    const double f = std::pow(10.0, (lvl - 1) / 2.0);
    ctx->regux = f * 1e-4;
    ctx->reguy = lvl >= 2 ? f * 1e-6 : 0.0;
  }
  const double rx2 = ctx->regux * ctx->regux;
  // Flooring s / x at regux squared caps d: at level 1 no entry exceeds 1e8.
  for (int32_t j = 0; j < u0; ++j) d[j] = lvl > 0 ? 1.0 / std::max(rx2, s[j] / x[j]) : x[j] / s[j];
  double sum1 = 0.0, sum2 = 0.0;
  for (int32_t k = 0; k < nu; ++k) {
    const int32_t j = u0 + k;
    const double xu = ctx->xu[k], su = ctx->su[k], u = ctx->u[k];
    // Equals s / x + su / xu, the inverse scaling of a variable with both bounds. When it falls
    // below the floor, d is capped as above and no longer matches the closed form for sum2, so
    // that term then uses d itself.
    const double inv = (x[j] * su + xu * s[j]) / (x[j] * xu);
    const bool reg = lvl > 0 && inv < rx2;
    d[j] = reg ? 1.0 / rx2 : x[j] * xu / (x[j] * su + xu * s[j]);
    const double om = su * u / xu;
    ctx->omega[k] = om;
    // Collects u'omega, the part of the tau pivot that comes from the upper bounds.
    sum1 += u * om;
    // u omega - omega^2 d without the cancellation of its two terms.
    sum2 += reg ? om * (u - om * d[j]) : u * u * su * s[j] / (x[j] * su + xu * s[j]);
  }
  ctx->unorm1 = std::sqrt(sum1);
  ctx->unorm2 = std::sqrt(sum2);
  for (int32_t j = 0; j < nl; ++j) {
    ctx->wsqrt[j] = std::sqrt(d[j]);
    ctx->xinv[j] = 1.0 / x[j];
  }
  // Set before the early return so that coneg is valid without a cone and without regularization.
  ctx->coneg = 1.0;
  if (nf < 1) return;
  // Nesterov-Todd scaling of the free cone.
  const int32_t r = nf - 1;
  const double *xc = x + nl, *sc = s + nl;
  // Computed afresh instead of taken from meas, because homoptlp_evaluate runs the scaling before
  // the measures of this point exist.
  const double xqx = xc[r] * xc[r] - sumsq(xc, r), sqs = sc[r] * sc[r] - sumsq(sc, r);
  const double xs = dot(xc, sc, nf), tq = std::sqrt(xqx * sqs);
  const double gc = std::sqrt(2.0 * (xs + tq));
  const double theta = std::sqrt(std::sqrt(sqs / xqx));
  double *w = ctx->w;
  // The division by gc makes w_root^2 - |w_F|^2 = 1, as homoptlp_conew requires. With zero members
  // and roots x = 1, s = 4: theta = 2, gc = 4, the root of w is (2 + 2) / 4 = 1, and v has root 2,
  // the square root of 1 * 4.
  for (int32_t i = 0; i < r; ++i) w[i] = (sc[i] / theta - theta * xc[i]) / gc;
  w[r] = (theta * xc[r] + sc[r] / theta) / gc;
  // The scaled point v = theta W x. Its root has the cancellation-free form
  // (xqx theta^2 + x's) / gc, but netlib solves through the dual form end
  // less accurately with it (dfl001 1.4e-5 off, greenbeb stalls), so v is
  // formed as the product.
  std::copy(xc, xc + nf, ctx->v);
  homoptlp_conew(nf, w, ctx->v);
  for (int32_t i = 0; i < nf; ++i) ctx->v[i] *= theta;
  ctx->theta = theta;
  const double wf = std::sqrt(sumsq(w, r));
  // The smallest eigenvalue of theta^2 W^2. Multiplying that block by coneg^2 lifts it to
  // lambdamin + regux^2, so the cone gets a floor comparable to the linear variables'. If
  // lambdamin equals regux^2, coneg^2 is 2.
  ctx->lambdamin = theta * theta * (w[r] - wf) * (w[r] - wf);
  if (lvl > 0) ctx->coneg = std::sqrt(rx2 / ctx->lambdamin + 1.0);
  // Cone block of the scaling: diag (I + 2 (Jw)(Jw)' - 2 e e'), the inverse
  // of theta^2 W^2, damped by 1/coneg^2 when regularized.
  const double diag = std::sqrt(xqx / sqs) / (ctx->coneg * ctx->coneg);
  for (int32_t i = 0; i < nf; ++i) {
    d[nl + i] = diag;
    ctx->wsqrt[nl + i] = std::sqrt(diag);
  }
  // Column 0 receives Jw, the members negated and the root kept, and column 1 the unit vector of
  // the root. With the weights in conew2 they add the rank-two part to diag I. Only values are
  // written here, so the sparsity pattern must already be in place.
  double *val = spm32_getcolval(ctx->conew, 0);
  for (int32_t i = 0; i < r; ++i) val[i] = -w[i];
  val[r] = w[r];
  spm32_getcolval(ctx->conew, 1)[0] = 1.0;
  ctx->conew2[0] = 2.0 * diag;
  ctx->conew2[1] = -2.0 * diag;
  (void)n;
}

void homoptlp_evaluate(homoptlp_ctx *ctx) {
  homoptlp_timer t(ctx, HOMOPTLP_T_EVALUATE);
  homoptlp_scaling(ctx);
  homoptlp_point pt = homoptlp_current(ctx);
  homoptlp_measure(ctx, &pt);
  ctx->meas = pt.meas;
  const double g = ctx->meas.by - ctx->meas.cx - ctx->kappa;
  // Refreshed at every evaluation, so the parameter shrinks along with the primal and gap
  // residuals.
  ipfac_putdparam(ctx->fac, 5, 0.01 * std::sqrt(sumsq(ctx->rp, ctx->m) + g * g));
}

// On return the scaling and the measures still belong to the provisional point, so
// homoptlp_evaluate must run again before they are used for the final one.
void homoptlp_startpoint(homoptlp_ctx *ctx) {
  homoptlp_timer timer(ctx, HOMOPTLP_T_START);
  sysenv *sys = ctx->sys;
  const int32_t n = ctx->n, m = ctx->m, nl = ctx->nl, nu = ctx->nu, nf = ctx->nf;
  const double bnorm = std::max(maxabs(ctx->b, m), maxabs(ctx->u, nu));
  const double cnorm = maxabs(ctx->c, n);
  double x0 = 1.0, s0 = 1.0;
  // Enlarges the side whose data dominate, up to 1000. With bnorm = 1 and cnorm = 199, s0 = 200 /
  // 2 = 100 and x0 stays 1.
  if (bnorm <= cnorm)
    s0 = std::min(1000.0, (cnorm + 1.0) / (bnorm + 1.0));
  else
    x0 = std::min(1000.0, (bnorm + 1.0) / (cnorm + 1.0));
  provisional(ctx, x0, s0);

  double *bufs[6] = {};
  const int64_t sizes[6] = {n, n, nu, nu, nu, m};
  for (int32_t k = 0; k < 6; ++k) {
    // At least one element is requested, so a null pointer means lack of space even when nu or m
    // is 0. The loop goes on after a failure; the release loop at the end skips null entries.
    bufs[k] = static_cast<double *>(
        bufenv_getbuf(kSrc, __LINE__, ctx->buf, sizeof(double) * std::max<int64_t>(sizes[k], 1)));
    if (!bufs[k]) ctx->resp = HOMOPTLP_SPACE;
  }
  homoptlp_dir dir{bufs[0], bufs[1], bufs[2], bufs[3], bufs[4], bufs[5], 0.0, 0.0};
  // The order matters: homoptlp_factor uses the scaling that this evaluation leaves in the
  // context.
  if (ctx->resp == HOMOPTLP_OK) homoptlp_evaluate(ctx);
  if (ctx->resp == HOMOPTLP_OK) homoptlp_factor(ctx, &dir);
  if (ctx->resp == HOMOPTLP_OK) {
    if (ctx->loglevel >= 1) {
      sysenv_printf(sys, "Initial factor\n");
      sysenv_printf(sys, "||dx||: %e ||ds||: %e\n", maxabs(dir.dx, n), maxabs(dir.ds, n));
      sysenv_printf(sys, "||dz||: %e ||dt||: %e\n", maxabs(dir.dxu, nu), maxabs(dir.dsu, nu));
      sysenv_printf(sys, "min(primal): %e\n", smallest(dir.dx, n, dir.dxu, nu));
      sysenv_printf(sys, "min(dual):   %e\n", smallest(dir.ds, n, dir.dsu, nu));
    }
    mathenv *me = ctx->menv;
    cottont *pool = ctx->pool;
    const int32_t nt = ctx->nthreads;
    // The full affine step is taken with no step length control. It may leave the bounds or the
    // cone, and the pullbacks below restore the interior.
    me->ops.paxpy(me, pool, nt, n, 1.0, dir.dx, 1, ctx->x, 1);
    me->ops.paxpy(me, pool, nt, n, 1.0, dir.ds, 1, ctx->s, 1);
    me->ops.paxpy(me, pool, nt, nu, 1.0, dir.dxu, 1, ctx->xu, 1);
    me->ops.paxpy(me, pool, nt, nu, 1.0, dir.dsu, 1, ctx->su, 1);
    me->ops.paxpy(me, pool, nt, m, 1.0, dir.dy, 1, ctx->y, 1);
    me->ops.paxpy(me, pool, nt, nu, 1.0, dir.dyu, 1, ctx->yu, 1);
    pullback(ctx->x, nl, x0);
    pullback(ctx->s, nl, s0);
    pullback(ctx->xu, nu, x0);
    pullback(ctx->su, nu, s0);
    pullbackcone(ctx->x + nl, nf, x0);
    pullbackcone(ctx->s + nl, nf, s0);
    for (int32_t i = 0; i < m; ++i) ctx->y[i] *= 0.9;
    for (int32_t k = 0; k < nu; ++k) ctx->yu[k] *= 0.9;
    // The direction's dtau and dkappa are not applied. tau restarts at 1, and kappa is set after
    // the pullbacks, when x's is positive.
    ctx->tau = 1.0;
    ctx->kappa = dot(ctx->x, ctx->s, n) / ctx->K;
    if (ctx->loglevel >= 1) {
      sysenv_printf(sys, "min(primal): %e\n", smallest(ctx->x, n, ctx->xu, nu));
      sysenv_printf(sys, "min(dual):   %e\n", smallest(ctx->s, n, ctx->su, nu));
      sysenv_printf(sys, "tau: %e kappa: %e\n", ctx->tau, ctx->kappa);
    }
  } else if (ctx->resp == HOMOPTLP_FACFAIL) {
    // A failed start factorization is no error: a fixed point replaces it.
    ctx->resp = HOMOPTLP_OK;
    // With bnorm = 1 and cnorm = 7, r is the fourth root of 16, which is 2, and the ratio is 4.
    // The point then has x0 = 2, s0 = 8 and tau = kappa = 4.
    const double r = std::sqrt(std::sqrt((bnorm + 1.0) * (cnorm + 1.0)));
    if (bnorm <= cnorm)
      provisional(ctx, r, std::min(1000.0, (cnorm + 1.0) / (bnorm + 1.0)) * r);
    else
      provisional(ctx, std::min(1000.0, (bnorm + 1.0) / (cnorm + 1.0)) * r, r);
  }
  for (double *&p : bufs)
    if (p) bufenv_release(kSrc, __LINE__, ctx->buf, &p);
}

double homoptlp_objerror(const homoptlp_ctx *ctx) {
  const homoptlp_measures &ms = ctx->meas;
  const double tau = ctx->tau, os = std::fabs(ctx->objscale);
  const double scale = std::max(1.0, std::min(std::fabs(os * ms.pobj), std::fabs(os * ms.dobj)));
  // Multiplier and residual each carry a factor tau, hence the division by tau squared. The scale
  // is the one used for relgap.
  return os * std::max(ms.yrp, ms.xrd) / (tau * tau * scale);
}

bool homoptlp_objaccurate(const homoptlp_ctx *ctx) {
  return homoptlp_objerror(ctx) <= 0.5 * std::min(ctx->tolrpf, ctx->tolrdf);
}

// Tests optimality first and the infeasibility certificates only if that fails. Returns 1 with
// prosta and solsta set, or 0 with both left at 0.
int32_t homoptlp_checkstatus(homoptlp_ctx *ctx, int32_t r, int32_t g) {
  homoptlp_timer timer(ctx, HOMOPTLP_T_STATUS);
  sysenv *sys = ctx->sys;
  const homoptlp_measures &ms = ctx->meas;
  const int32_t lvl = ctx->loglevel;
  ctx->prosta = ctx->solsta = 0;
  // r moves only the gap tolerance, while g also moves the feasibility and certificate tests. With
  // r = -1 and g = -1, rr is 1e-4, so a tolrgap of 1e-8 is tested as 1e-12.
  double rr = r == 0 ? 1.0 : r > 0 ? 100.0 : r == -1 ? 0.01 : 0.001;
  if (g < 0) rr *= 0.01;
  const double gg = g > 0 ? 100.0 : 1.0;
  const double tau = ctx->tau;
  // The residuals are those of the homogeneous system, so the tolerance is multiplied by tau
  // instead of dividing them by it. The floor of 1e-12 keeps the test attainable as tau goes to 0.
  const double ptol = gg * std::max(1e-12, (ctx->nrmabu + 1.0) * ctx->tolrpf * tau);
  const double dtol = gg * std::max(1e-12, (ctx->nrmall + 1.0) * ctx->tolrdf * tau);
  if (lvl >= 9) sysenv_printf(sys, "### relax: %e relaxing: %d\n", gg, g);
  if (lvl >= 10)
    sysenv_printf(sys,
                  "### pfeasf: %8.1e dfeasf: %8.1e tau: %e tolrpf: %6.1e tolrdf: %6.1e tolrgap: "
                  "%6.1e by: %e\n",
                  ms.pfeasf, ms.dfeasf, tau, ctx->tolrpf, ctx->tolrdf, ctx->tolrgap, ms.by);
  if (lvl >= 9) {
    sysenv_printf(sys, "### Primal feasible: %e <= %e\n", ms.pfeasf, ptol);
    sysenv_printf(sys, "### Dual feasible  : %e <= %e\n", ms.dfeasf, dtol);
  }
  if (ms.pfeasf <= ptol && ms.dfeasf < dtol) {
    if (lvl >= 10)
      sysenv_printf(sys, "Relgap: %e tolrtigh: %e tolrgap: %e\n", ms.relgap, ctx->tolrtigh,
                    ctx->tolrgap);
    if (ms.relgap <= rr * ctx->tolrgap) {
      ctx->prosta = ctx->solsta = 1;
      if (lvl >= 6) sysenv_printf(sys, "New solution status: %d\n", ctx->solsta);
      return 1;
    }
  }
  const double eps = ctx->tolinfeas;
  if (lvl >= 11) sysenv_printf(sys, "Infeas. check. by: %e cx: %e\n", ms.by, ms.cx);
  // Limits the weight on the ray residual: g < 0 keeps it at 1 or more, making certificates harder
  // to accept, and g > 0 at 1 or less, making them easier.
  auto clamp = [g](double v) { return g < 0 ? std::max(v, 1.0) : g > 0 ? std::min(v, 1.0) : v; };
  bool dualcert = false, primalcert = false;
  if (ms.cx < 0.0) {
    const double rt = clamp(ctx->normc / std::max({1.0, ctx->normA, ctx->normbu}));
    if (lvl >= 10) {
      sysenv_printf(sys,
                    "Dual infeas. check. cx : %e pfeasinff: %.2e rtemp: %.2e tau: %.2e %.2e\n",
                    ms.cx, ms.pfeasinff, rt, tau, ctx->normbu * tau);
      sysenv_printf(sys, "Dual infeas. check. tol: %.2e rel: %.2e rtemp: %.2e\n", eps,
                    ms.pfeasinff / (-ms.cx), rt);
    }
    // A ray with cx < 0 and nearly zero A x proves dual infeasibility. The second way in accepts a
    // tau that has collapsed, provided -cx is not negligible against tau * normc.
    dualcert = rt * ms.pfeasinff < eps * (-ms.cx) ||
               (tau <= gg * eps && std::sqrt(gg * eps) * tau * ctx->normc <= -ms.cx);
  }
  if (ms.by > 0.0) {
    const double rt = clamp(ctx->normbu / std::max({1.0, ctx->normA, ctx->normc}));
    // The mirror image for the primal: by > 0 with a small dual ray residual, or a collapsed tau
    // with by large enough against tau * normbu.
    primalcert = eps * ms.by >= rt * ms.dfeasinff ||
                 (tau <= gg * eps && ms.by >= std::sqrt(gg * eps) * tau * ctx->normbu);
    if (lvl >= 10)
      sysenv_printf(sys,
                    "Primal infeasibility check: by: %e  eps: %e. dfeasinff: %e rtemp: %e "
                    "Checking: %e by*eps >= dfeasinff*rtemp: %e\n",
                    ms.by, eps, ms.dfeasinff, rt, eps * ms.by, rt * ms.dfeasinff);
  }
  // If both certificates hold, the one with the smaller residual per unit of objective wins, and a
  // tie goes to the dual one. The divisions are defined because the flags imply cx < 0 and by > 0.
  if (dualcert && primalcert && ms.pfeasinff / (-ms.cx) > ms.dfeasinff / ms.by) dualcert = false;
  if (dualcert) {
    ctx->prosta = 5;
    ctx->solsta = 6;
  } else if (primalcert) {
    ctx->prosta = 4;
    ctx->solsta = 5;
  }
  if (lvl >= 6 && ctx->solsta != 0) sysenv_printf(sys, "New solution status: %d\n", ctx->solsta);
  return ctx->solsta != 0 ? 1 : 0;
}
