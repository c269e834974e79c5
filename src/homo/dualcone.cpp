#include "homo/dualcone.h"

#include <cmath>

namespace {

double dist2(const double *a, const double *b) {
  const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

void set(double *p, double a, double b, double c) {
  p[0] = a;
  p[1] = b;
  p[2] = c;
}

// The sign of h(rho), whose root gives the boundary point s (e^rho, 1, rho)
// nearest to w, scaled by e^-|rho| so that it does not overflow.
double hsign(const double *w, double r) {
  const double q = r * r - r + 1.0, t = (r - 1.0) * w[2] + w[1], u = w[1] * r - w[2];
  if (r >= 0.0) {
    const double e = std::exp(-r);
    return u * e * e - q * w[0] * e + t;
  }
  const double e = std::exp(r);
  return u - q * w[0] * e + t * e * e;
}

// The projection of w onto the exponential cone and onto its polar (w is
// their sum). Each comes from the better of its heuristic points and of the
// boundary point that the root of h gives; the two are formed separately so
// that neither loses digits to the other's cancellation.
void pexp(const double *w, double *proj, double *polar) {
  // Inside the cone, or inside its polar (minus the dual cone).
  if ((w[1] > 0.0 && w[1] * std::exp(w[2] / w[1]) <= w[0]) ||
      (w[1] == 0.0 && w[0] >= 0.0 && w[2] <= 0.0)) {
    set(proj, w[0], w[1], w[2]);
    set(polar, 0.0, 0.0, 0.0);
    return;
  }
  if ((w[2] > 0.0 && w[2] * std::exp(w[1] / w[2] - 1.0) <= -w[0]) ||
      (w[2] == 0.0 && w[0] <= 0.0 && w[1] <= 0.0)) {
    set(proj, 0.0, 0.0, 0.0);
    set(polar, w[0], w[1], w[2]);
    return;
  }
  // Heuristics: the faces x1 = 0 and y2 = 0, and the points moved along the
  // first member onto the boundary.
  set(proj, std::fmax(w[0], 0.0), 0.0, std::fmin(w[2], 0.0));
  set(polar, std::fmin(w[0], 0.0), std::fmin(w[1], 0.0), 0.0);
  double dp = dist2(proj, w), dd = dist2(polar, w);
  auto offer = [&](double *best, double *bd, double a, double b, double c) {
    const double q[3] = {a, b, c};
    const double d = dist2(q, w);
    if (std::isfinite(d) && d <= *bd) {
      *bd = d;
      set(best, a, b, c);
    }
  };
  if (w[1] > 0.0) offer(proj, &dp, std::fmax(w[0], w[1] * std::exp(w[2] / w[1])), w[1], w[2]);
  if (w[2] > 0.0)
    offer(polar, &dd, std::fmin(w[0], -w[2] * std::exp(w[1] / w[2] - 1.0)), w[1], w[2]);
  if (w[1] <= 0.0 && w[2] <= 0.0) return;
  // The root of h on the interval where both parts have a positive scale,
  // (1 - w1/w2, w2/w1) as far as w2 > 0 and w1 > 0 bound it; h increases
  // there. Open ends are found by doubling.
  double lo = w[2] > 0.0 ? 1.0 - w[1] / w[2] : -HUGE_VAL;
  double hi = w[1] > 0.0 ? w[2] / w[1] : HUGE_VAL;
  for (double step = 1.0; std::isinf(lo) && step < 1e3; step *= 2.0)
    if (hsign(w, std::fmin(hi, 0.0) - step) <= 0.0) lo = std::fmin(hi, 0.0) - step;
  for (double step = 1.0; std::isinf(hi) && step < 1e3; step *= 2.0)
    if (hsign(w, std::fmax(lo, 0.0) + step) >= 0.0) hi = std::fmax(lo, 0.0) + step;
  if (!(std::isfinite(lo) && std::isfinite(hi) && lo <= hi && hsign(w, lo) <= 0.0 &&
        hsign(w, hi) >= 0.0))
    return;
  for (int i = 0; i < 200 && hi - lo > 1e-15 * std::fmax(1.0, std::fabs(lo)); ++i) {
    const double mid = 0.5 * (lo + hi);
    (hsign(w, mid) < 0.0 ? lo : hi) = mid;
  }
  const double r = 0.5 * (lo + hi), q = r * r - r + 1.0;
  const double tp = (r - 1.0) * w[2] + w[1], td = w[2] - r * w[1];
  if (tp > 0.0 && std::exp(r) <= 1e300) {
    const double sp = tp / q;
    offer(proj, &dp, sp * std::exp(r), sp, sp * r);
  }
  if (td > 0.0 && std::exp(-r) <= 1e300) {
    const double sd = td / q;
    offer(polar, &dd, -std::exp(-r) * sd, (1.0 - r) * sd, sd);
  }
}

}  // namespace

void dualcone_projpexp(const double *v, double *p) {
  const double w[3] = {v[0], v[1], v[2]};
  double polar[3];
  pexp(w, p, polar);
}

void dualcone_projppow(double a, const double *v, double *p) {
  const double w[3] = {v[0], v[1], v[2]};
  if (w[0] >= 0.0 && w[1] >= 0.0 &&
      std::pow(w[0], a) * std::pow(w[1], 1.0 - a) >= std::fabs(w[2])) {
    set(p, w[0], w[1], w[2]);
    return;
  }
  if (w[0] <= 0.0 && w[1] <= 0.0 &&
      std::pow(-w[0] / a, a) * std::pow(-w[1] / (1.0 - a), 1.0 - a) >= std::fabs(w[2])) {
    set(p, 0.0, 0.0, 0.0);
    return;
  }
  const double z = std::fabs(w[2]);
  if (z == 0.0) {
    set(p, std::fmax(w[0], 0.0), std::fmax(w[1], 0.0), 0.0);
    return;
  }
  // The boundary point has |x2| = r with x_i = (w_i + sqrt(w_i^2 + 4 al_i r (|w2| - r))) / 2
  // and x0^a x1^(1-a) = r; that difference falls through 0 once on (0, |w2|).
  // (For a negative w_i the root is formed without cancellation.)
  auto root = [](double wi, double c) {
    const double d = std::sqrt(wi * wi + c);
    return wi >= 0.0 ? 0.5 * (wi + d) : (d - wi > 0.0 ? 0.5 * c / (d - wi) : 0.0);
  };
  auto member = [&](double r, double *x) {
    x[0] = root(w[0], 4.0 * a * r * (z - r));
    x[1] = root(w[1], 4.0 * (1.0 - a) * r * (z - r));
    return std::pow(x[0], a) * std::pow(x[1], 1.0 - a) - r;
  };
  double lo = 0.0, hi = z, x[2];
  for (int i = 0; i < 200 && hi - lo > 1e-16 * z; ++i) {
    const double mid = 0.5 * (lo + hi);
    (member(mid, x) > 0.0 ? lo : hi) = mid;
  }
  const double r = lo;
  member(r, x);
  set(p, x[0], x[1], std::copysign(r, w[2]));
}

void dualcone_projdexp(const double *v, double *p) {
  // The dual cone is minus the polar cone: the projection is minus the polar
  // part of -v.
  const double m[3] = {-v[0], -v[1], -v[2]};
  double proj[3], polar[3];
  pexp(m, proj, polar);
  set(p, -polar[0], -polar[1], -polar[2]);
}

void dualcone_projdpow(double a, const double *v, double *p) {
  const double m[3] = {-v[0], -v[1], -v[2]};
  double q[3];
  dualcone_projppow(a, m, q);
  set(p, v[0] + q[0], v[1] + q[1], v[2] + q[2]);
}
