#include "api/kovraqopol.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "api/kovra.h"
#include "api/kovradat.h"
#include "api/kovrainput.h"
#include "api/kovrasol.h"

// The conic interior point ends with each quadratic cone's primal and dual
// points complementary only to the square root of the final gap: the F rows'
// duals then differ from -Fx by about sqrt(mu), which leaves the QP's reduced
// costs c + Qx - A'y - s off by that much and the dual objective further off
// still. On the active set the optimality conditions are one linear system;
// solving it gives x, y and s that meet them to rounding.

namespace {

bool lower(int32_t bk) { return bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA; }
bool upper(int32_t bk) { return bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA; }

// A point of the QP in minimizing form (duals and c, Q negated for a
// maximization).
struct point {
  std::vector<double> x, xc, y, slc, suc, slx, sux;
};

struct qp {
  int32_t n = 0, m = 0;
  std::vector<double> c;
  std::vector<int32_t> qi, qj;  // lower triangle
  std::vector<double> qv;
  std::vector<int64_t> cb;  // columns of A
  std::vector<int32_t> ci;
  std::vector<double> cv;
  const int32_t *bkc, *bkx;
  const double *blc, *buc, *blx, *bux;

  void qx(const std::vector<double> &x, std::vector<double> &out) const {
    for (size_t k = 0; k < qv.size(); ++k) {
      out[qi[k]] += qv[k] * x[qj[k]];
      if (qi[k] != qj[k]) out[qj[k]] += qv[k] * x[qi[k]];
    }
  }
  void ax(const std::vector<double> &x, std::vector<double> &out) const {
    std::fill(out.begin(), out.end(), 0.0);
    for (int32_t j = 0; j < n; ++j)
      for (int64_t p = cb[j]; p < cb[j + 1]; ++p) out[ci[p]] += cv[p] * x[j];
  }
  // c + Qx - A'y
  void reduced(const point &s, std::vector<double> &g) const {
    g = c;
    qx(s.x, g);
    for (int32_t j = 0; j < n; ++j)
      for (int64_t p = cb[j]; p < cb[j + 1]; ++p) g[j] -= cv[p] * s.y[ci[p]];
  }

  // The largest primal and dual violations and the relative gap.
  struct kkt {
    double pv, dv, gap;
    double worst() const { return std::max({pv, dv, gap}); }
  };
  kkt error(const point &s) const {
    double pv = 0.0, dv = 0.0;
    auto bound = [&](int32_t bk, double bl, double bu, double v, double sl, double su) {
      if (lower(bk)) pv = std::max(pv, bl - v);
      if (upper(bk)) pv = std::max(pv, v - bu);
      dv = std::max({dv, -sl, -su});
      if (!lower(bk)) dv = std::max(dv, std::fabs(sl));
      if (!upper(bk)) dv = std::max(dv, std::fabs(su));
    };
    // pobj - dobj = c'x + x'Qx less the bounds' terms.
    std::vector<double> g, q(static_cast<size_t>(n), 0.0);
    reduced(s, g);
    qx(s.x, q);
    double pobj = 0.0, gap = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      bound(bkx[j], blx[j], bux[j], s.x[j], s.slx[j], s.sux[j]);
      dv = std::max(dv, std::fabs(g[j] - s.slx[j] + s.sux[j]));
      pobj += (c[j] + 0.5 * q[j]) * s.x[j];
      gap += (c[j] + q[j]) * s.x[j];
      if (lower(bkx[j])) gap -= s.slx[j] * blx[j];
      if (upper(bkx[j])) gap += s.sux[j] * bux[j];
    }
    for (int32_t i = 0; i < m; ++i) {
      bound(bkc[i], blc[i], buc[i], s.xc[i], s.slc[i], s.suc[i]);
      dv = std::max(dv, std::fabs(s.y[i] - s.slc[i] + s.suc[i]));
      if (lower(bkc[i])) gap -= s.slc[i] * blc[i];
      if (upper(bkc[i])) gap += s.suc[i] * buc[i];
    }
    return {pv, dv, std::fabs(gap) / (1.0 + std::fabs(pobj))};
  }
};

// LU factors of a dense p x p matrix in place, by Gaussian elimination with
// partial pivoting (piv: the row swapped in at each step); false on a zero
// pivot.
bool densefactor(int32_t p, std::vector<double> &K, std::vector<int32_t> &piv) {
  const size_t P = static_cast<size_t>(p);
  piv.resize(P);
  for (size_t k = 0; k < P; ++k) {
    size_t best = k;
    for (size_t i = k + 1; i < P; ++i)
      if (std::fabs(K[i * P + k]) > std::fabs(K[best * P + k])) best = i;
    if (K[best * P + k] == 0.0) return false;
    piv[k] = static_cast<int32_t>(best);
    if (best != k)
      for (size_t j = 0; j < P; ++j) std::swap(K[k * P + j], K[best * P + j]);
    const double d = K[k * P + k];
    for (size_t i = k + 1; i < P; ++i) {
      const double f = K[i * P + k] / d;
      K[i * P + k] = f;
      if (f == 0.0) continue;
      for (size_t j = k + 1; j < P; ++j) K[i * P + j] -= f * K[k * P + j];
    }
  }
  return true;
}

void densesolve(int32_t p, const std::vector<double> &F, const std::vector<int32_t> &piv,
                std::vector<double> &r) {
  const size_t P = static_cast<size_t>(p);
  // The swaps moved whole rows, multipliers included: all of them first.
  for (size_t k = 0; k < P; ++k) std::swap(r[k], r[static_cast<size_t>(piv[k])]);
  for (size_t k = 0; k < P; ++k)
    for (size_t i = k + 1; i < P; ++i) r[i] -= F[i * P + k] * r[k];
  for (size_t k = P; k-- > 0;) {
    double s = r[k];
    for (size_t j = k + 1; j < P; ++j) s -= F[k * P + j] * r[j];
    r[k] = s / F[k * P + k];
  }
}

int32_t polish(kvrtaskt *task, const kovraqopol_tol &tol, bool keepbetter) {
  const taskdata &d = task->data;
  solblock &sol = task->sols;
  const int32_t w = KVR_SOL_ITR;
  const int32_t n = d.numvar, m = d.numcon;
  const double sigma = d.objsense == KVR_OBJECTIVE_SENSE_MAXIMIZE ? -1.0 : 1.0;

  point old;
  old.x.assign(sol.xx[w], sol.xx[w] + n);
  old.xc.assign(sol.xc[w], sol.xc[w] + m);
  auto take = [&](std::vector<double> &v, const double *src, int32_t len) {
    v.resize(static_cast<size_t>(len));
    for (int32_t k = 0; k < len; ++k) v[k] = sigma * src[k];
  };
  take(old.y, sol.y[w], m);
  take(old.slc, sol.slc[w], m);
  take(old.suc, sol.suc[w], m);
  take(old.slx, sol.slx[w], n);
  take(old.sux, sol.sux[w], n);

  // The active set: a bound is active where its dual exceeds its slack.
  // vside: 0 free to move, 1 at its lower bound, 2 at its upper one;
  // rside likewise for the rows (3 for an equality).
  std::vector<int32_t> vside(static_cast<size_t>(n), 0), rside(static_cast<size_t>(m), 0);
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = d.bkx[j];
    if (bk == KVR_BK_FX) {
      vside[j] = 1;
      continue;
    }
    const double dl = lower(bk) ? old.x[j] - d.blx[j] : 1e300;
    const double du = upper(bk) ? d.bux[j] - old.x[j] : 1e300;
    if (lower(bk) && old.slx[j] > dl && (!upper(bk) || dl <= du)) vside[j] = 1;
    else if (upper(bk) && old.sux[j] > du) vside[j] = 2;
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t bk = d.bkc[i];
    const double dl = lower(bk) ? old.xc[i] - d.blc[i] : 1e300;
    const double du = upper(bk) ? d.buc[i] - old.xc[i] : 1e300;
    if (bk == KVR_BK_FX) rside[i] = 3;
    else if (lower(bk) && old.slc[i] > dl && (!upper(bk) || dl <= du)) rside[i] = 1;
    else if (upper(bk) && old.suc[i] > du) rside[i] = 2;
  }

  qp Q;
  Q.n = n;
  Q.m = m;
  Q.bkc = d.bkc;
  Q.bkx = d.bkx;
  Q.blc = d.blc;
  Q.buc = d.buc;
  Q.blx = d.blx;
  Q.bux = d.bux;
  Q.c.assign(d.c, d.c + n);
  for (double &v : Q.c) v *= sigma;
  for (int32_t k = d.qobjbeg; k < d.qobjend; ++k) {
    Q.qi.push_back(d.qsubi[k]);
    Q.qj.push_back(d.qsubj[k]);
    Q.qv.push_back(sigma * d.qval[k]);
  }
  Q.cb.assign(static_cast<size_t>(n) + 1, 0);
  std::vector<int32_t> sub(static_cast<size_t>(m) + 1);
  std::vector<double> val(static_cast<size_t>(m) + 1);
  for (int32_t j = 0; j < n; ++j) {
    int32_t nz = 0;
    if (KVR_getacol(task, j, &nz, sub.data(), val.data()) != KVR_RES_OK) return 0;
    Q.ci.insert(Q.ci.end(), sub.begin(), sub.begin() + nz);
    Q.cv.insert(Q.cv.end(), val.begin(), val.begin() + nz);
    Q.cb[j + 1] = static_cast<int64_t>(Q.ci.size());
  }

  // The new point: active variables on their bounds, inactive rows with
  // no dual; then the step for the free variables and the active rows'
  // duals.
  std::vector<int32_t> vpos(static_cast<size_t>(n)), rpos(static_cast<size_t>(m));
  auto attempt = [&](point &s) {
  int32_t nI = 0, nR = 0;
  for (int32_t j = 0; j < n; ++j) vpos[j] = vside[j] ? -1 : nI++;
  for (int32_t i = 0; i < m; ++i) rpos[i] = rside[i] ? nR++ : -1;
  const int32_t p = nI + nR;
  if (nI == 0 || p > kKovraqopolMaxDim) return false;
  s = old;
  for (int32_t j = 0; j < n; ++j)
    if (vside[j]) s.x[j] = vside[j] == 1 ? d.blx[j] : d.bux[j];
  for (int32_t i = 0; i < m; ++i)
    if (!rside[i]) s.y[i] = 0.0;
  const size_t P = static_cast<size_t>(p);
  std::vector<double> K(P * P, 0.0);
  for (size_t k = 0; k < Q.qv.size(); ++k) {
    const int32_t a = vpos[Q.qi[k]], b = vpos[Q.qj[k]];
    if (a < 0 || b < 0) continue;
    K[static_cast<size_t>(a) * P + b] += Q.qv[k];
    if (a != b) K[static_cast<size_t>(b) * P + a] += Q.qv[k];
  }
  for (int32_t j = 0; j < n; ++j) {
    if (vpos[j] < 0) continue;
    for (int64_t e = Q.cb[j]; e < Q.cb[j + 1]; ++e) {
      const int32_t r = rpos[Q.ci[e]];
      if (r < 0) continue;
      K[static_cast<size_t>(nI + r) * P + vpos[j]] = Q.cv[e];
      K[static_cast<size_t>(vpos[j]) * P + nI + r] = -Q.cv[e];
    }
  }
  double big = 1.0;
  for (double v : K) big = std::max(big, std::fabs(v));
  // Factors of the slightly regularized matrix; refinement against the
  // exact one.
  const double delta = 1e-9 * big;
  for (size_t k = 0; k < P; ++k) K[k * P + k] += k < static_cast<size_t>(nI) ? delta : -delta;
  std::vector<int32_t> piv;
  if (!densefactor(p, K, piv)) return false;
  std::vector<double> g, rhs(P), z(P);
  // The residual of the system at s, then a few refined solves against the
  // exact matrix.
  auto residual = [&]() {
    Q.reduced(s, g);
    Q.ax(s.x, s.xc);
    for (int32_t j = 0; j < n; ++j)
      if (vpos[j] >= 0) rhs[vpos[j]] = -g[j];
    for (int32_t i = 0; i < m; ++i) {
      if (rpos[i] < 0) continue;
      const double b = rside[i] == 2 ? d.buc[i] : d.blc[i];
      rhs[nI + rpos[i]] = b - s.xc[i];
    }
  };
  // A degenerate active set leaves the system singular: the refinement
  // need not shrink the residual at every pass, and can drift off. The
  // iterate with the smallest residual is kept.
  auto rnorm = [&]() {
    double v = 0.0;
    for (double e : rhs) v = std::max(v, std::fabs(e));
    return v;
  };
  std::vector<double> bestx = s.x, besty = s.y;
  residual();
  double best = rnorm();
  for (int32_t pass = 0; pass < 20; ++pass) {
    z = rhs;
    densesolve(p, K, piv, z);
    for (int32_t j = 0; j < n; ++j)
      if (vpos[j] >= 0) s.x[j] += z[vpos[j]];
    for (int32_t i = 0; i < m; ++i)
      if (rpos[i] >= 0) s.y[i] += z[nI + rpos[i]];
    residual();
    const double now = rnorm();
    if (!(now < best)) continue;
    best = now;
    bestx = s.x;
    besty = s.y;
  }
  s.x = bestx;
  s.y = besty;
  Q.reduced(s, g);
  Q.ax(s.x, s.xc);
  for (int32_t j = 0; j < n; ++j) {
    s.slx[j] = s.sux[j] = 0.0;
    if (vside[j] == 0) continue;
    if (d.bkx[j] == KVR_BK_FX) {
      s.slx[j] = std::max(g[j], 0.0);
      s.sux[j] = std::max(-g[j], 0.0);
    } else if (vside[j] == 1) {
      s.slx[j] = g[j];
    } else {
      s.sux[j] = -g[j];
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    s.slc[i] = s.suc[i] = 0.0;
    if (rside[i] == 3) {
      s.slc[i] = std::max(s.y[i], 0.0);
      s.suc[i] = std::max(-s.y[i], 0.0);
    } else if (rside[i] == 1) {
      s.slc[i] = s.y[i];
    } else if (rside[i] == 2) {
      s.suc[i] = -s.y[i];
    }
  }
  return true;
  };

  // Rounds of the active set: a bound whose dual came out with the wrong
  // sign is released, one the step crossed is taken on; the best point
  // of all rounds is kept.
  const qp::kkt before = Q.error(old);
  point s, cand;
  qp::kkt after{0.0, 0.0, 0.0};
  bool have = false;
  for (int32_t round = 0; round < 6; ++round) {
    if (!attempt(cand)) break;
    const qp::kkt e = Q.error(cand);
    bool finite = std::isfinite(e.worst());
    for (int32_t j = 0; j < n && finite; ++j) finite = std::isfinite(cand.x[j]);
    for (int32_t i = 0; i < m && finite; ++i) finite = std::isfinite(cand.y[i]);
    if (!finite) break;
    if (!have || e.worst() < after.worst()) {
      s = cand;
      after = e;
      have = true;
    }
    bool changed = false;
    auto adjust = [&](int32_t &side, int32_t bk, double bl, double bu, double v, double sl,
                      double su) {
      if (side == 3 || bk == KVR_BK_FX) return;
      const double t = 1e-12 * (1.0 + std::fabs(v));
      int32_t want = side;
      if (side == 1 && sl < -1e-12) want = 0;
      if (side == 2 && su < -1e-12) want = 0;
      if (side == 0 && lower(bk) && v < bl - t) want = 1;
      if (side == 0 && upper(bk) && v > bu + t) want = 2;
      changed = changed || want != side;
      side = want;
    };
    for (int32_t j = 0; j < n; ++j)
      adjust(vside[j], d.bkx[j], d.blx[j], d.bux[j], cand.x[j], cand.slx[j], cand.sux[j]);
    for (int32_t i = 0; i < m; ++i)
      adjust(rside[i], d.bkc[i], d.blc[i], d.buc[i], cand.xc[i], cand.slc[i], cand.suc[i]);
    if (!changed) break;
  }
  double normb = 0.0, normc = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    if (lower(d.bkc[i])) normb = std::max(normb, std::fabs(d.blc[i]));
    if (upper(d.bkc[i])) normb = std::max(normb, std::fabs(d.buc[i]));
  }
  for (int32_t j = 0; j < n; ++j) normc = std::max(normc, std::fabs(d.c[j]));
  // No part of the error may grow beyond rounding: a point that trades a
  // primal violation for a smaller dual one is no polish.
  const bool better = have && after.worst() < before.worst() &&
                      after.pv <= std::max(before.pv, 1e-12 * (1.0 + normb)) &&
                      after.dv <= std::max(before.dv, 1e-12 * (1.0 + normc)) &&
                      after.gap <= std::max(before.gap, 1e-12);
  if (!better) return 0;
  const bool meets = after.pv <= tol.pfeas * (1.0 + normb) && after.dv <= tol.dfeas * (1.0 + normc) &&
                     after.gap <= tol.relgap;
  if (!meets && !keepbetter) return 0;

  std::copy(s.x.begin(), s.x.end(), sol.xx[w]);
  std::copy(s.xc.begin(), s.xc.end(), sol.xc[w]);
  auto put = [&](double *dst, const std::vector<double> &v) {
    for (size_t k = 0; k < v.size(); ++k) dst[k] = sigma * v[k];
  };
  put(sol.y[w], s.y);
  put(sol.slc[w], s.slc);
  put(sol.suc[w], s.suc);
  put(sol.slx[w], s.slx);
  put(sol.sux[w], s.sux);
  return meets ? 2 : 1;
}

}  // namespace

int32_t kovraqopol_polish(kvrtaskt *task, const kovraqopol_tol &tol, int32_t keepbetter) {
  const taskdata &d = task->data;
  if (d.qobjend <= d.qobjbeg || kovradat_hasqcon(task) || kovradat_isconic(task)) return 0;
  try {
    return polish(task, tol, keepbetter != 0);
  } catch (const std::bad_alloc &) {
    return 0;
  }
}
