#include "homo/intpntcofin.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "homo/intpntco.h"
#include "math/kosm.h"
#include "math/mathenv.h"
#include "math/mathext_cone.h"

namespace {

const char *const kSrc = "src/homo/intpntcofin";
const double kSqrt2 = 1.4142135623730951;

double *carve(intpntco_work *w, int64_t *pos, double *buf, int64_t n) {
  double *p = nullptr;
  w->menv->ops.slice(w->menv, kSrc, __LINE__, pos, 0, buf, n, &p);
  return p;
}

double maxnan(double a, double b) { return std::isnan(a) || a > b ? a : b; }

// Largest of a and b ignoring a NaN operand (the diagnostic measures), as
// fmax, inline: the rounding floors take it once per packed entry, and the
// library call cost more than the loop around it.
inline double maxnum(double a, double b) { return a > b || std::isnan(b) ? a : b; }

double norm2(int64_t n, const double *x) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += x[i] * x[i];
  return std::sqrt(s);
}

// The dual-cone rule of a quadratic cone with head h and tail norm n: the
// new head, and the factor f of the tail.
double quadrule(double h, double n, double *f) {
  *f = 1.0;
  if (n < 1e-16) return std::max(h, 0.0);
  if (n <= h) return h;
  *f = std::max((h + n) / (2.0 * n), 0.0);
  return n * *f;
}

// Projects the cone parts of a variable vector v onto the dual cones, in
// place; returns the largest change of an entry.
double projectdual(const intpntco_work *w, double *v) {
  if (w->numcone < 1) return 0.0;
  const uint32_t *cs = w->conestart;
  const int32_t Q = w->conecounts[1], R = w->conecounts[2], E = w->conecounts[3];
  const int32_t T = E + w->conecounts[4];
  double change = 0.0;
  auto put = [&](double *x, double value) {
    change = maxnan(change, std::fabs(value - *x));
    *x = value;
  };
  for (int32_t k = 0; k < Q + R; ++k) {
    double *h = v + cs[k];
    const int64_t len = cs[k + 1] - cs[k];
    if (len < 1) continue;
    // Rotated cones: the turned head pair, the turned second member leading the tail.
    const bool rot = k >= Q && len >= 2;
    const double u0 = rot ? (h[0] + h[1]) / kSqrt2 : h[0];
    const double u1 = rot ? (h[0] - h[1]) / kSqrt2 : 0.0;
    const int64_t first = rot ? 2 : 1;
    const double t = norm2(len - first, h + first);
    const double n = rot ? std::sqrt(u1 * u1 + t * t) : t;
    double f = 1.0;
    const double nh = quadrule(u0, n, &f);
    if (rot) {
      const double a = (nh + f * u1) / kSqrt2, b = (nh - f * u1) / kSqrt2;
      put(h, a);
      put(h + 1, b);
    } else {
      put(h, nh);
    }
    for (int64_t j = first; j < len; ++j) put(h + j, f * h[j]);
  }
  for (int32_t k = Q + R; k < Q + R + T; ++k) {
    double *x = v + cs[k];
    const double old[3] = {x[0], x[1], x[2]};
    double p[3], polar[3];
    int32_t r;
    if (k < Q + R + E) {
      r = mathext_projdexpcone(w->sys, old, p, polar, nullptr);
    } else {
      const double alpha[2] = {w->conepowparam[k], 1.0 - w->conepowparam[k]};
      r = mathext_projdpowcone(w->sys, w->menv, 3, 2, alpha, old, p, polar, nullptr);
    }
    // A point the projection cannot handle (NaN) stays as it is.
    if (r != 0) std::copy(old, old + 3, p);
    for (int i = 0; i < 3; ++i) put(x + i, p[i]);
  }
  return change;
}

// Cone infeasibility of the quadratic and rotated cones of a point whose
// member j is p[j - off].
double conemeasure(const intpntco_work *w, const double *p, int64_t off) {
  if (w->numcone < 1) return 0.0;
  const uint32_t *cs = w->conestart;
  const int32_t Q = w->conecounts[1], R = w->conecounts[2];
  double m = 0.0;
  for (int32_t k = 0; k < Q + R; ++k) {
    const double *h = p + (cs[k] - off);
    const int64_t len = cs[k + 1] - cs[k];
    if (len < 1) continue;
    double v;
    if (k < Q) {
      const double n = norm2(len - 1, h + 1);
      v = h[0] >= -n ? std::max(n - h[0], 0.0) / kSqrt2 : norm2(len, h);
    } else {
      const double u = (h[0] + (len > 1 ? h[1] : 0.0)) / kSqrt2;
      const double r = (h[0] - (len > 1 ? h[1] : 0.0)) / kSqrt2;
      const double t = len > 2 ? norm2(len - 2, h + 2) : 0.0;
      const double n = std::sqrt(r * r + t * t);
      v = u >= -n ? std::max(n - u, 0.0) / kSqrt2 : std::sqrt(u * u + r * r + t * t);
    }
    m = maxnum(m, v);
  }
  return m;
}

}  // namespace

// ---------------------------------------------------------------------------
// Final dual slacks.

int32_t intpntco_finalsolution(intpntco_work *work, intpntco_scaling *sc, int32_t certcheck,
                               double near) {
  double start = 0.0;
  intpntco_timerstart(work, &start);
  const int32_t n = work->numvar, nf = work->numfxli;
  const int32_t kl = intpntco_conebase(work);
  const int64_t sl = work->sdpvarlen;
  const bool sdp = work->numsdpblock > 0;
  const double tau = work->tkweight;
  double *s = sc->finals, *S1 = sc->finalsbar1, *S2 = sc->finalsbar2;
  auto finish = [&](int32_t code) {
    intpntco_timerstop(work, INTPNT_TIMER_TERM, nullptr, &start);
    return code;
  };
  // s := a (A'y + B z + P'w).
  auto dualpart = [&](double a) {
    mathenv_copy(n, sc->aty, 1, s, 1);
    intpntco_mapvars(work, work->bnddual, s, 1, 1.0);
    for (int32_t i = 0; i < nf; ++i) s[work->fxidx[i]] += work->fxdual[i];
    mathenv_scal(n, s, 1, a);
  };
  auto project = [&](double *x) {
    return intpntco_sdpproject(work, x, sc->finalA, sc->finalB, sc->finallambda);
  };
  // The certificate candidate: s = -(A'y + B z + P'w), S = -A_bar'y, both
  // projected; *r receives the residual of the ray: the largest change of s
  // from the cone members on and of S, and the linear entries, which carry no
  // dual slack and so must vanish by themselves. Without them a point whose
  // linear dual rows are far from met would pass as a certificate.
  auto certificate = [&](double *r) {
    dualpart(-1.0);
    double d = 0.0;
    for (int32_t j = 0; j < kl; ++j) {
      d = maxnan(d, std::fabs(s[j]));
      s[j] = 0.0;
    }
    *r = maxnan(d, projectdual(work, s));
    if (!sdp) return 0;
    for (int64_t j = 0; j < sl; ++j) S1[j] = -sc->atybar[j];
    const int32_t st = project(S1);
    if (st != 0) return st;
    double e = 0.0;
    for (int64_t j = 0; j < sl; ++j) e = maxnan(e, std::fabs(S1[j] + sc->atybar[j]));
    *r = maxnan(*r, e);
    return 0;
  };
  // The optimal candidate s = tau c - (A'y + B z + P'w) with the linear
  // entries 0, projected; returns the largest change.
  auto optimal = [&]() {
    dualpart(-1.0);
    for (int32_t j = 0; j < n; ++j) s[j] += tau * work->c[j];
    double d = 0.0;
    for (int32_t j = 0; j < kl; ++j) {
      d = maxnan(d, std::fabs(s[j]));
      s[j] = 0.0;
    }
    return maxnan(d, projectdual(work, s));
  };
  auto test = [&](double dfeas, double dfeasinf, int32_t *pro, int32_t *sol) {
    intpntco_termstatus(work->param, pro, sol, sc->pnrm, sc->dnrm, sc->invnrmb, sc->invnrmc,
                        sc->invnrmz, sc->cx, sc->by, sc->pfeas, dfeas, sc->zfeas, sc->pfeasinf,
                        dfeasinf, sc->gapres, tau, near);
  };
  auto store = [&](int32_t pro, int32_t sol, const char *msg) {
    mathenv_copy(n - kl, s + kl, 1, work->sconepoint, 1);
    mathenv_copy(sl, S1, 1, work->sbar, 1);
    work->termprosta = pro;
    work->termsolsta = sol;
    if (work->param->loglevel >= 1) sysenv_printf(work->sys, "%s", msg);
  };
  const char *const kCert = "Using -Aty as final s\n", *const kOpt = "Using c-Aty as final s\n";
  int32_t st = 0;
  double sinf = sc->dfeasinf;
  if (certcheck) {
    double r = 0.0;
    if ((st = certificate(&r)) != 0) return finish(st);
    sinf = maxnan(sc->zfeas, r);
  }
  double dres = optimal();
  int32_t pro = 0, sol = 0;
  test(dres, sinf, &pro, &sol);
  if (sol == 5 || sol == 7) {
    double r = 0.0;
    if ((st = certificate(&r)) != 0) return finish(st);
    store(pro, sol, kCert);
  } else if (pro != 0) {
    if (sdp) {
      const double one = 1.0;
      kosm_mulpar(work->sdpc, work->pool, work->numthreads, S2, &one, 0.0, tau);
      for (int64_t j = 0; j < sl; ++j) S2[j] -= sc->atybar[j];
      mathenv_copy(sl, S2, 1, S1, 1);
      if ((st = project(S1)) != 0) return finish(st);
      for (int64_t j = 0; j < sl; ++j) dres = maxnan(dres, std::fabs(S1[j] - S2[j]));
    }
    test(dres, sinf, &pro, &sol);
    if (sol == 5 || sol == 7) {
      // The second test found a certificate: store the certificate's values.
      double r = 0.0;
      if ((st = certificate(&r)) != 0) return finish(st);
      store(pro, sol, kCert);
    } else if (sol != 0) {
      store(pro, sol, kOpt);  // s and S1 still hold the optimal candidate
    }
  }
  return finish(0);
}

// ---------------------------------------------------------------------------
// Rounding floors of the residuals.

void intpntco_residualfloors(const intpntco_work *work, const double *x, const double *xbar,
                             const double *s, const double *sbar, const double *y, double tau,
                             double *scratch, double *fp, double *fd) {
  const int32_t m = work->numcon, n = work->numvar, kl = intpntco_conebase(work);
  const int64_t sl = work->numsdpblock > 0 ? work->sdpvarlen : 0;
  const double at = std::fabs(tau);
  double *row = scratch, *ent = scratch + m;
  for (int32_t i = 0; i < m; ++i) row[i] = at * std::fabs(work->b[i]);
  double d = 0.0;
  // Scalar columns: |A||x| into the rows; |A'||y| + |s| + tau |c| per column.
  const spmat *A = work->acol;
  for (int32_t j = 0; A && j < n; ++j) {
    double sum = at * std::fabs(work->c[j]) + (j >= kl ? std::fabs(s[j - kl]) : 0.0);
    for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) {
      const double a = std::fabs(A->val[e]);
      row[A->sub[e]] += a * std::fabs(x[j]);
      sum += a * std::fabs(y[A->sub[e]]);
    }
    d = maxnum(d, sum);
  }
  // Semidefinite blocks, packed by columns; off-diagonal values are stored
  // doubled, which is their weight in an inner product.
  if (sl > 0) {
    intpntco_byranges(work, sl, [&](int64_t lo, int64_t hi) {
      for (int64_t k = lo; k < hi; ++k) ent[k] = std::fabs(sbar[k]);
    });
    auto blocks = [&](const kosm *K, bool obj) {
      if (!K) return;
      int64_t off = 0;
      for (int32_t r = 0; r < K->numrow; ++r) {
        const int32_t dim = K->rowdim[r];
        for (int64_t b = K->rowstart[r], e = b + K->rowcount[r]; b < e; ++b) {
          const int32_t col = K->blockcol[b];
          const double yc = obj ? at : std::fabs(y[col]);
          for (int64_t q = K->blockstart[b], qe = q + K->blockcount[b]; q < qe; ++q) {
            const double a = std::fabs(K->val[q]);
            const int64_t p = off + K->pos[q];
            if (!obj) row[col] += a * std::fabs(xbar[p]);
            ent[p] += a * yc;  // doubled off the diagonal: an upper bound
          }
        }
        off += kosm_packedsize(dim);
      }
    };
    blocks(work->sdpa, false);
    blocks(work->sdpc, true);
    d = intpntco_parabsfmax(work, sl, ent, d);  // maxnum's rule: ent >= 0 or NaN
  }
  double p = 0.0;
  for (int32_t i = 0; i < m; ++i) p = maxnum(p, row[i]);
  const double eps = 2.220446049250313e-16;
  *fp = eps * p;
  *fd = eps * d;
}

// ---------------------------------------------------------------------------
// Iteration report.

int32_t intpntco_reportiter(intpntco_work *work, const intpntco_scaling *sc, int32_t code) {
  double start = 0.0;
  intpntco_timerstart(work, &start);
  intpnt_stats *st = work->stats;
  st->istat[36] = sc->iter;
  st->dstat[1] = sc->pobj;
  st->dstat[2] = sc->dobj;
  st->dstat[3] = sc->mu;
  st->dstat[4] = sc->pfeas;
  st->dstat[5] = sc->dfeas;
  st->dstat[6] = sc->gfeas * sc->tauscale;
  st->dstat[7] = sc->itermeasure;
  int32_t answer = 0;
  if (work->hook) {
    answer = work->hook(work->hookhandle, code, st);
    if (work->stopcode == 0) work->stopcode = answer;
  }
  intpntco_timerstop(work, INTPNT_TIMER_REPORT, nullptr, &start);
  return answer;
}

// ---------------------------------------------------------------------------
// Checks.

void intpntco_checkprimal(intpntco_work *work, double *pobj, double *bi, double *cni, double *eqi,
                          int64_t *slicepos, double tau, double *slicebuf) {
  const int32_t n = work->numvar, m = work->numcon, nf = work->numfxli;
  const int32_t kl = intpntco_ks(work);
  const int64_t nz = intpntco_nbz(work), pos0 = *slicepos;
  const double *x = work->xpoint, *xs = work->bndslack;
  sysenv *sys = work->sys;
  sysenv_printf(sys, "\nChecking primal solution\n");
  double obj = work->cfix * tau;
  for (int32_t j = 0; j < n; ++j) obj += work->c[j] * x[j];
  *pobj = obj;
  sysenv_printf(sys, "primal obj   : %.6e unscaled: %.6e\n", obj, work->param->objscale * obj);
  double b = 0.0;
  for (int32_t j = 0; j < kl; ++j) b = maxnum(b, -x[j]);
  for (int64_t i = kl; i < nz; ++i) b = maxnum(b, -xs[i]);
  *bi = b;
  sysenv_printf(sys, "primal bi    : %.1e\n", b);
  *cni = conemeasure(work, x, 0);
  sysenv_printf(sys, "primal cni   : %.1e\n", *cni);
  // Equation rows: constraints, bound rows, fixed variables.
  double *rc = carve(work, slicepos, slicebuf, m);
  double *rb = carve(work, slicepos, slicebuf, nz);
  double *rf = carve(work, slicepos, slicebuf, nf);
  for (int32_t i = 0; i < m; ++i) rc[i] = tau * work->b[i];
  intpntco_amul(work, rc, x, 1.0, -1.0);
  for (int64_t i = 0; i < nz; ++i) rb[i] = xs[i] - tau * work->bz[i];
  intpntco_mapvars(work, rb, const_cast<double *>(x), 0, 1.0);
  work->menv->ops.gthr(nf, x, rf, work->fxidx);
  for (int32_t i = 0; i < nf; ++i) rf[i] -= tau * work->bfx[i];
  const double nc = work->menv->ops.amax64(m, rc, 1), nb = work->menv->ops.amax64(nz, rb, 1);
  const double nfx = work->menv->ops.amax64(nf, rf, 1);
  *eqi = maxnum(maxnum(nc, nb), nfx);
  sysenv_printf(sys, "primal maxeqi: %.1e (%.1e,%.1e,%.1e)\n", *eqi, nc, nb, nfx);
  *slicepos = pos0;
}

void intpntco_checkdual(intpntco_work *work, double *dobj, double *bi, double *cni, double *eqi,
                        int64_t *slicepos, double tau, double *slicebuf) {
  const int32_t n = work->numvar, m = work->numcon, nf = work->numfxli;
  const int32_t kl = intpntco_ks(work);
  const int64_t nz = intpntco_nbz(work), pos0 = *slicepos;
  const double *z = work->bnddual, *zs = work->bndslackdual, *s = work->sconepoint;
  sysenv *sys = work->sys;
  sysenv_printf(sys, "\nChecking dual solution\n");
  double sy = 0.0, sz = 0.0, sw = 0.0;
  for (int32_t i = 0; i < m; ++i) sy += work->b[i] * work->ydual[i];
  for (int64_t i = 0; i < nz; ++i) sz += work->bz[i] * z[i];
  for (int32_t i = 0; i < nf; ++i) sw += work->bfx[i] * work->fxdual[i];
  const double cf = work->cfix * tau;
  sysenv_printf(sys, "(%e,%e,%e,%e)\n", sy, sz, sw, cf);
  *dobj = cf + sy + sz + sw;
  // Sign-constrained dual slacks: those of the bound entries; the cone
  // members' dual slacks are measured by the cones.
  double b = 0.0;
  for (int64_t i = 0; i < nz; ++i) b = maxnum(b, -zs[i]);
  *bi = b;
  *cni = conemeasure(work, s, kl);
  // Dual rows: tau c - A'y - B z - P'w - s, and z + zs on the bound entries.
  double *rd = carve(work, slicepos, slicebuf, n);
  for (int32_t j = 0; j < n; ++j) rd[j] = tau * work->c[j];
  intpntco_atmul(work, rd, work->ydual, 1.0, -1.0);
  intpntco_mapvars(work, const_cast<double *>(z), rd, 1, -1.0);
  work->menv->ops.axpyi(nf, -1.0, work->fxdual, work->fxidx, rd);
  for (int32_t j = kl; j < n; ++j) rd[j] -= s[j - kl];
  double e = work->menv->ops.amax64(n, rd, 1);
  for (int64_t i = 0; i < nz; ++i) e = maxnum(e, std::fabs(z[i] + zs[i]));
  *eqi = e;
  sysenv_printf(sys, "dual obj     : %.6e unscaled: %.6e\n", *dobj, work->param->objscale * *dobj);
  sysenv_printf(sys, "dual bi      : %.1e\n", b);
  sysenv_printf(sys, "dual maxcni  : %.1e\n", *cni);
  sysenv_printf(sys, "dual maxeqi  : %.1e\n", e);
  *slicepos = pos0;
}
