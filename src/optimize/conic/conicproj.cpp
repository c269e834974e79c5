#include "optimize/conic/conicproj.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

double norm(int64_t n, const double *x) {
  double s = 0;
  for (int64_t i = 0; i < n; ++i) s += x[i] * x[i];
  return std::sqrt(s);
}

// A cheap candidate point for one side of the power cone: the primal side
// (sign +1) clips the weighted part from below, the dual side (sign -1) from
// above, scaling a common factor until the point lies on the cone's boundary.
// Returns the weighted part in out, the factor of z and the distance.
void heuristic(int32_t nl, const double *alpha, const double *x, double N, int sign, double *out,
               double *scale, double *dist) {
  auto weight = [&](int32_t i) {
    const double a = alpha[i];
    return sign > 0 ? std::pow(a, 1.0 / (2.0 - a)) : a * std::pow(a, 1.0 / (2.0 - a));
  };
  // Value entering the product for a weighted entry u.
  auto factor = [&](int32_t i, double u) { return sign > 0 ? u : -u / alpha[i]; };
  if (N == 0) {
    double s = 0;
    for (int32_t i = 0; i < nl; ++i) {
      out[i] = sign > 0 ? std::max(x[i], 0.0) : std::min(x[i], 0.0);
      s += (out[i] - x[i]) * (out[i] - x[i]);
    }
    *scale = 1;
    *dist = std::sqrt(s);
    return;
  }
  double S = 1, rhat = 0, P = 1;
  bool clipped = false;
  for (int iter = 0; iter < 200; ++iter) {
    P = 1;
    double A = 0;
    for (int32_t i = 0; i < nl; ++i) {
      const double t = sign * S * weight(i);
      const bool below = sign > 0 ? x[i] < t : t < x[i];
      const double u = below ? t : x[i];
      P *= std::pow(factor(i, u), alpha[i]);
      if (below) {
        A += alpha[i];
        rhat = std::max(rhat, x[i] / t);
      }
    }
    if (A == 0) break;
    const double f = std::min(std::pow(N / P, 1.0 / A), 1.0);
    S *= f;
    if (f >= rhat) {
      clipped = true;
      break;
    }
  }
  if (!clipped) {
    const double q = std::min(P / N, 1.0);
    for (int32_t i = 0; i < nl; ++i) out[i] = x[i];
    *scale = q;
    *dist = (1 - q) * N;
    return;
  }
  double prod = 1, s1 = 0, s0 = N * N;
  for (int32_t i = 0; i < nl; ++i) {
    const double t = sign * S * weight(i);
    out[i] = sign > 0 ? std::max({t, x[i], DBL_MIN}) : std::min({t, x[i], -DBL_MIN});
    prod *= std::pow(factor(i, out[i]), alpha[i]);
    s1 += (out[i] - x[i]) * (out[i] - x[i]);
    const double off = sign > 0 ? std::max(-x[i], 0.0) : std::max(x[i], 0.0);
    s0 += off * off;
  }
  const double q = std::min(prod / N, 1.0);
  const double d1 = std::sqrt(s1 + ((1 - q) * N) * ((1 - q) * N)), d0 = std::sqrt(s0);
  if (d0 < d1) {
    for (int32_t i = 0; i < nl; ++i) out[i] = sign > 0 ? std::max(x[i], 0.0) : std::min(x[i], 0.0);
    *scale = 0;
    *dist = d0;
  } else {
    *scale = q;
    *dist = d1;
  }
}

// r minus the weighted product of the candidate entries at norm r of the
// projected z; increasing through its root in (0, N).
double rootfn(int32_t nl, const double *alpha, const double *x, double N, double r) {
  const double c = 4 * r * (N - r);
  double logsum = 0;
  for (int32_t i = 0; i < nl; ++i) {
    const double g = c * alpha[i], h = std::sqrt(x[i] * x[i] + g);
    const double l = x[i] >= 0 ? (x[i] + h) / 2 : (g / 2) / (h - x[i]);
    if (!(l > 0)) return r;
    logsum += alpha[i] * std::log(l);
  }
  return r - std::exp(logsum);
}

}  // namespace

int32_t conicproj_quadcone(int64_t n, const double *v, double *proj, double *polar, double *dist) {
  const double t = n > 0 ? v[0] : 0.0, d = n > 1 ? norm(n - 1, v + 1) : 0.0;
  if (d <= t) {
    for (int64_t i = 0; i < n; ++i) {
      if (proj) proj[i] = v[i];
      if (polar) polar[i] = 0;
    }
    if (dist) *dist = 0;
  } else if (d <= -t) {
    for (int64_t i = 0; i < n; ++i) {
      if (proj) proj[i] = 0;
      if (polar) polar[i] = v[i];
    }
    if (dist) *dist = std::hypot(t, d);
  } else {
    const double p0 = (d + t) / 2;
    if (proj) {
      proj[0] = p0;
      for (int64_t i = 1; i < n; ++i) proj[i] = v[i] * p0 / d;
    }
    if (polar) {
      polar[0] = (t - d) / 2;
      for (int64_t i = 1; i < n; ++i) polar[i] = v[i] * (d - t) / (2 * d);
    }
    if (dist) *dist = (d - t) * 0.7071067811865475;
  }
  return 0;
}

int32_t conicproj_ppowcone(int32_t n, int32_t nl, const double *alpha, const double *v,
                           double *proj, double *polar, double *dist) {
  if (!v || !proj || !polar || !alpha) return 2;
  const double *x = v, *z = v + nl;
  const double N = norm(n - nl, z);
  double sp, dp, sd, dd;
  heuristic(nl, alpha, x, N, +1, proj, &sp, &dp);
  heuristic(nl, alpha, x, N, -1, polar, &sd, &dd);
  if (N != 0 && dp > 1e-12 && dd > 1e-12) {
    // The norm r of the projected z solves rootfn(r) = 0; bisection keeps it bracketed.
    double lo = 0, hi = N;
    for (int iter = 0; iter < 200 && hi - lo > 1e-17 * N; ++iter) {
      const double mid = 0.5 * (lo + hi);
      (rootfn(nl, alpha, x, N, mid) > 0 ? hi : lo) = mid;
    }
    const double r = 0.5 * (lo + hi), c = 4 * r * (N - r);
    double prodp = 1, prodd = 1, sump = 0, sumd = 0;
    for (int32_t i = 0; i < nl; ++i) {
      const double h = std::sqrt(x[i] * x[i] + alpha[i] * c);
      const double u = std::max((x[i] + h) / 2, DBL_MIN), w = std::min((x[i] - h) / 2, -DBL_MIN);
      prodp *= std::pow(u, alpha[i]);
      prodd *= std::pow(-w / alpha[i], alpha[i]);
      sump += (u - x[i]) * (u - x[i]);
      sumd += (w - x[i]) * (w - x[i]);
    }
    const double qp = std::min(prodp / N, 1.0), qd = std::min(prodd / N, 1.0);
    const double distp = std::sqrt(sump + ((1 - qp) * N) * ((1 - qp) * N));
    const double distd = std::sqrt(sumd + ((1 - qd) * N) * ((1 - qd) * N));
    if (distp <= dp) {
      for (int32_t i = 0; i < nl; ++i)
        proj[i] = std::max((x[i] + std::sqrt(x[i] * x[i] + alpha[i] * c)) / 2, DBL_MIN);
      sp = qp;
      dp = distp;
    }
    if (distd <= dd) {
      for (int32_t i = 0; i < nl; ++i)
        polar[i] = std::min((x[i] - std::sqrt(x[i] * x[i] + alpha[i] * c)) / 2, -DBL_MIN);
      sd = qd;
    }
  }
  for (int32_t i = nl; i < n; ++i) {
    proj[i] = sp * v[i];
    polar[i] = sd * v[i];
  }
  if (dist) *dist = dp;
  return 0;
}

namespace {

// The exponential cone's boundary ray of slope rho = t/s carries the point
// s (e^rho, 1, rho); its normal ray is lambda (-1, e^rho (1 - rho), e^rho).
// v = s a + lambda b with s, lambda > 0 gives s and lambda as functions of rho
// (below); the remaining equation r0 = s e^rho - lambda has exactly one root.
struct ExpSplit {
  double r0, s0, t0;
  double s(double rho) const { return (s0 - t0 + rho * t0) / (rho * rho - rho + 1); }
  double lambda(double rho) const {
    return (t0 - rho * s0) * std::exp(-rho) / (rho * rho - rho + 1);
  }
  double f(double rho) const { return s(rho) * std::exp(rho) - lambda(rho) - r0; }
};

}  // namespace

int32_t conicproj_expcone(const double *v, double *proj, double *polar, double *dist) {
  const double r0 = v[0], s0 = v[1], t0 = v[2];
  double p[3];
  if ((s0 > 0 && r0 > 0 && t0 / s0 <= std::log(r0 / s0)) || (s0 == 0 && r0 >= 0 && t0 <= 0)) {
    p[0] = r0, p[1] = s0, p[2] = t0;  // in the cone
  } else if ((t0 > 0 && r0 < 0 && std::log(t0) + s0 / t0 <= 1 + std::log(-r0)) ||
             (t0 == 0 && r0 <= 0 && s0 <= 0)) {
    p[0] = p[1] = p[2] = 0;  // in the polar cone
  } else if (s0 <= 0 && t0 <= 0) {
    // Onto the face s = 0, r >= 0, t <= 0.
    p[0] = std::max(r0, 0.0), p[1] = 0, p[2] = t0;
  } else {
    // The interval of slopes with s > 0 and lambda > 0; f < 0 at its lower
    // end and f > 0 at its upper end, so bisection finds the root.
    const ExpSplit e{r0, s0, t0};
    double lo, hi;
    if (t0 > 0) {
      lo = 1 - s0 / t0;
      hi = s0 > 0 ? t0 / s0 : lo + 1;
      if (s0 <= 0)
        while (e.f(hi) < 0 && hi < 700) hi = lo + 2 * (hi - lo);
    } else {
      hi = t0 < 0 ? t0 / s0 : 0.0;
      lo = hi - 1;
      while (e.f(lo) > 0 && lo > -700) lo = hi - 2 * (hi - lo);
    }
    for (int iter = 0; iter < 200; ++iter) {
      const double mid = 0.5 * (lo + hi);
      if (mid <= lo || mid >= hi) break;
      (e.f(mid) < 0 ? lo : hi) = mid;
    }
    // s itself cancels badly near the ends of the interval, so the point is
    // the projection onto the ray of the root's slope (scaled so that no term
    // overflows); a point slightly off the root is then off by its square.
    const double rho = 0.5 * (lo + hi), sc = rho > 0 ? std::exp(-rho) : 1.0;
    const double a[3] = {rho > 0 ? 1.0 : std::exp(rho), sc, rho * sc};
    const double f = std::max((r0 * a[0] + s0 * a[1] + t0 * a[2]) / (a[0] * a[0] + a[1] * a[1] + a[2] * a[2]), 0.0);
    p[0] = f * a[0], p[1] = f * a[1], p[2] = f * a[2];
    // The face s = 0 closes the cone: take it when it is nearer.
    const double face[3] = {std::max(r0, 0.0), 0.0, std::min(t0, 0.0)};
    auto dist2 = [&](const double *q) {
      return (r0 - q[0]) * (r0 - q[0]) + (s0 - q[1]) * (s0 - q[1]) + (t0 - q[2]) * (t0 - q[2]);
    };
    if (dist2(face) < dist2(p)) p[0] = face[0], p[1] = face[1], p[2] = face[2];
  }
  double q[3] = {r0 - p[0], s0 - p[1], t0 - p[2]};
  for (int i = 0; i < 3; ++i) {
    if (proj) proj[i] = p[i];
    if (polar) polar[i] = q[i];
  }
  if (dist) *dist = norm(3, q);
  return 0;
}
