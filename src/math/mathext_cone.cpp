/*
 * Splits a vector v into its nearest point in a cone and its nearest point in the polar cone, two
 * orthogonal parts that add up to v, and reports the distance to the first. Quadratic and norm
 * cones are solved directly. Exponential and power cones start from cheap heuristic points, solve
 * an equation in one unknown with mathext_newtonbisect, and keep whichever candidate is nearer.
 * Several dual projections reuse the primal routine with signs flipped and the two outputs
 * exchanged. Results are 0 for success, 1 for no memory, 2 for bad arguments and 3 for a numerical
 * or sort failure; scratch buffers are released before returning.
 */
#include "math/mathext_cone.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "cpub/bufenv.h"
#include "math/mathenv.h"
#include "math/mathext.h"

namespace {

// Half the square root of 2: the factor of the 45 degree rotation and of the distance to a
// quadratic cone's boundary.
const double kHalfSqrt2 = 0.7071067811865475;

double dist3(const double *a, const double *b) {
  const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

void set3(double *p, double a, double b, double c) {
  p[0] = a;
  p[1] = b;
  p[2] = c;
}

// ||a - b|| over n entries.
double distn(int64_t n, const double *a, const double *b) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(s);
}

}  // namespace

// ---------------------------------------------------------------- quadratic cones

int32_t mathext_projquadcone(sysenv *, mathenv *env, int64_t n, const double *v, double *proj,
                             double *polar, double *dist) {
  // An empty vector counts as inside the cone; proj and polar are left untouched.
  if (n < 1) {
    if (dist) *dist = 0.0;
    return 0;
  }
  const mathenv_ops &ops = env->ops;
  const double t = v[0], d = ops.nrm2_64(n - 1, v + 1, 1);
  // The cone is d <= t and its polar is d <= -t. A point in one of them is its own projection
  // there and projects to the origin in the other.
  if (d <= t) {
    if (proj) ops.copy64(n, v, 1, proj, 1);
    if (polar) ops.zerovec64(n, polar, 1);
    if (dist) *dist = 0.0;
  } else if (d <= -t) {
    if (proj) ops.zerovec64(n, proj, 1);
    if (polar) ops.copy64(n, v, 1, polar, 1);
    if (dist) *dist = std::hypot(t, d);
  } else {
    // Here d > |t|, so d is positive and can be divided by. For t = 1 and d = 3, proj has head 2
    // and tail norm 2, polar has head -1 and tail norm 1, and the distance is 2 * 0.7071 = 1.414.
    const double p0 = (d + t) / 2.0;
    if (proj) {
      ops.scalcopy64(n - 1, p0 / d, v + 1, 1, proj + 1, 1);
      proj[0] = p0;
    }
    if (polar) {
      // v is read again after proj was written, so proj must not overlap v when both outputs are
      // wanted.
      ops.scalcopy64(n - 1, (d - t) / (2.0 * d), v + 1, 1, polar + 1, 1);
      polar[0] = (t - d) / 2.0;
    }
    if (dist) *dist = (d - t) * kHalfSqrt2;
  }
  return 0;
}

int32_t mathext_projrquadcone(sysenv *sys, bufenv *buf, mathenv *env, int32_t n, const double *v,
                              double *proj, double *polar, double *dist) {
  if (!v || !proj || !polar || n < 2) return 2;
  auto *w = static_cast<double *>(bufenv_getbuf("", 0, buf, static_cast<size_t>(n) * sizeof(double)));
  if (!w) return 1;
  // This rotation turns 2 v0 v1 into w0^2 - w1^2, which maps the rotated cone onto the ordinary
  // one. It preserves lengths, so dist needs no conversion.
  w[0] = (v[0] + v[1]) * kHalfSqrt2;
  w[1] = (v[0] - v[1]) * kHalfSqrt2;
  env->ops.copy64(n - 2, v + 2, 1, w + 2, 1);
  mathext_projquadcone(sys, env, n, w, proj, polar, dist);
  // The map is its own inverse, so applying it again to both results returns to the original
  // coordinates. Both old values are read before either is overwritten.
  for (double *p : {proj, polar}) {
    const double a = p[0], b = p[1];
    p[0] = (a + b) * kHalfSqrt2;
    p[1] = (a - b) * kHalfSqrt2;
  }
  bufenv_releasebuf("", 0, buf, reinterpret_cast<void **>(&w));
  return 0;
}

// ---------------------------------------------------------------- norm cones

int32_t mathext_projnormcone(mathenv *env, int32_t n, const double *v, double *out, double *rest,
                             double *dist, double sign) {
  // With sign 1 the cone is max |v_i| <= v0, with sign -1 it is max |v_i| <= -v0. The second is
  // the polar of the one-norm cone, which mathext_projdinfnormcone relies on.
  if (!v || !out || (sign != 1.0 && sign != -1.0)) return 2;
  if (n < 1) {
    if (dist) *dist = 0.0;
    return 0;
  }
  const mathenv_ops &ops = env->ops;
  const double t = sign * v[0];
  double m = 0.0, s = 0.0;
  // out doubles as scratch for the absolute values, while v is read again later, so the two must
  // not overlap.
  for (int32_t i = 1; i < n; ++i) {
    out[i] = std::fabs(v[i]);
    m = std::max(m, out[i]);
    s += out[i];
  }
  if (m <= t) {
    ops.copy(n, v, 1, out, 1);
    if (rest) ops.zerovec64(n, rest, 1);
    if (dist) *dist = 0.0;
    return 0;
  }
  // The head is at or below minus the one-norm of the rest, which places v in the polar cone; its
  // projection is the origin.
  if (t <= -s) {
    ops.zerovec64(n, out, 1);
    if (rest) ops.copy(n, v, 1, rest, 1);
    if (dist) *dist = ops.nrm2(n, v, 1);
    return 0;
  }
  // Only the values at or above the pivot can be clipped: they go to the
  // tail, which alone is sorted.
  const double p = std::max((m + t) / 2.0, std::max(t, 0.0));
  // k counts the entries moved to the front, those below the pivot. Clipping just the largest
  // entry would give the level (m + t) / 2, and the final level is never lower, so front entries
  // stay unclipped.
  int32_t k = 0;
  double front = 0.0;
  for (int32_t i = 1; i < n; ++i) {
    if (out[i] < p) {
      front += out[i];
      std::swap(out[i], out[1 + k]);
      ++k;
    }
  }
  // The tail is not empty: m is positive and at least the pivot at this point, so the largest
  // entry is in it and out[1 + k] exists.
  const int32_t st = ops.sortasc(env, n - 1 - k, out + 1 + k);
  if (st != 0) return st == 1 ? 1 : st == 2 ? 2 : 3;
  double S = 0.0;
  // S is the sum of the tail, found by subtraction when the front is clearly the shorter part and
  // by adding the tail otherwise.
  if (2 * k + 2 < n) {
    S = s - front;
  } else {
    for (int32_t i = 1 + k; i < n; ++i) S += out[i];
  }
  // The level is the mean of t and the n - 1 - k tail values. For v = (0, 10, 8, 5) and sign 1 it
  // starts at 23 / 4 = 5.75; 5 lies below, is dropped, and 18 / 3 = 6 holds, giving (6, 6, 6, 5).
  double theta = (S + t) / (n - k);
  // Dropping a value below the mean raises the mean, so a dropped entry need not come back. The
  // test on k keeps one entry in the tail and the index in range.
  while (out[1 + k] < theta && k != n - 2) {
    while (out[1 + k] < theta && k != n - 2) {
      S -= out[1 + k];
      ++k;
    }
    theta = (S + t) / (n - k);
  }
  out[0] = sign * theta;
  // Clips v itself, because out lost its signs and order in the partition and the sort.
  for (int32_t i = 1; i < n; ++i) out[i] = std::min(std::max(v[i], -theta), theta);
  if (rest) {
    double sum = 0.0;
    for (int32_t i = 1; i < n; ++i) {
      rest[i] = v[i] - out[i];
      sum += std::fabs(rest[i]);
    }
    // The head is built from the sum of the clipped amounts, so rest meets its own norm condition
    // with equality.
    rest[0] = -sign * sum;
  }
  if (dist) *dist = distn(n, v, out);
  return 0;
}

int32_t mathext_projinfnormcone(sysenv *, mathenv *env, int32_t n, const double *v, double *proj,
                                double *polar, double *dist) {
  return mathext_projnormcone(env, n, v, proj, polar, dist, 1.0);
}

int32_t mathext_projdinfnormcone(sysenv *, mathenv *env, int32_t n, const double *v,
                                 double *proj, double *polar, double *dist) {
  if (!proj || !polar || !v) return 2;
  // The outputs are exchanged: the one-norm projection arrives as the remainder. The distance is
  // left out here because it would belong to the other cone.
  const int32_t r = mathext_projnormcone(env, n, v, polar, proj, nullptr, -1.0);
  if (r != 0) return r;
  if (dist) *dist = distn(n, v, proj);
  return 0;
}

// ---------------------------------------------------------------- exponential cones

int32_t mathext_expconefn(void *data, double *h, double *dh, double rho) {
  // With the boundary point and normal point of slope rho scaled to reproduce v1 and v2, h is the
  // error left in the first entry times rho^2 - rho + 1. At its root the two points add up to v.
  const double *v = static_cast<const double *>(data);
  const double ep = std::exp(rho), em = std::exp(-rho);
  *h = (v[1] * rho - v[2]) * em - (rho * rho - rho + 1.0) * v[0] + ((rho - 1.0) * v[2] + v[1]) * ep;
  if (dh)
    *dh = v[0] * (1.0 - 2.0 * rho) + (v[2] * rho + v[1]) * ep + (v[2] - (rho - 1.0) * v[1]) * em;
  return 1;
}

int32_t mathext_projpexpcone(sysenv *sys, const double *v, double *proj, double *polar,
                             double *dist) {
  if (!v || !proj || !polar) return 2;
  const double v0 = v[0], v1 = v[1], v2 = v[2];
  // Heuristic points: the closing faces, or the point moved along the first
  // entry onto the boundary, whichever is nearer.
  double p[3] = {std::max(v0, 0.0), 0.0, std::min(v2, 0.0)};
  double dp = dist3(v, p);
  // Raises the first entry until v1 exp(v2 / v1) is reached. If v is already in the cone, c equals
  // v0, the distance is 0 and the point is v.
  if (v1 > 0.0) {
    const double c = std::max(v1 * std::exp(v2 / v1), v0);
    if (c - v0 < dp) {
      set3(p, c, v1, v2);
      dp = c - v0;
    }
  }
  double d[3] = {std::min(v0, 0.0), std::min(v1, 0.0), 0.0};
  double dd = dist3(v, d);
  // The matching move for the polar cone lowers the first entry to at most -v2 exp(v1 / v2 - 1).
  if (v2 > 0.0) {
    const double c = std::min(-v2 * std::exp(v1 / v2 - 1.0), v0);
    if (v0 - c < dd) {
      set3(d, c, v1, v2);
      dd = v0 - c;
    }
  }
  // Captures by reference, so it writes the points held at the moment of the call. Even result 3
  // therefore delivers the heuristic points and their distance.
  auto finish = [&](int32_t result) {
    set3(proj, p[0], p[1], p[2]);
    set3(polar, d[0], d[1], d[2]);
    if (dist) *dist = dp;
    return result;
  };
  const double nv = std::sqrt(v0 * v0 + v1 * v1 + v2 * v2);
  // e measures how far the heuristic pair is from an exact split: the inner product, then the
  // largest entry of p + d - v.
  double e = std::fabs(p[0] * d[0] + p[1] * d[1] + p[2] * d[2]);
  for (int i = 0; i < 3; ++i) e = std::max(e, std::fabs(p[i] + d[i] - v[i]));
  // With v1 and v2 both at most 0 the face points are exact. Otherwise a zero distance or a tiny e
  // settles the matter without a root search.
  if (std::max(v1, v2) <= 0.0 || dp <= 1e-12 || dd <= 1e-12 || e <= 1e-12 * std::max(nv, 1.0))
    return finish(0);

  // Bracket of rho, the ratio x2 / x1 of the projection.
  const double m1 = std::min(v1, 0.0), m2 = std::min(v2, 0.0);
  // Each heuristic distance is at least the part subtracted from it, since p[1] is not negative
  // and d[2] is not positive; the radicands are not negative apart from rounding.
  const double a = std::sqrt(dp * dp - m1 * m1), b = std::sqrt(dd * dd - m2 * m2);
  // L and U are hard limits that keep both candidate scales positive; lb and ub are tighter
  // estimates that may turn out infinite or cross.
  double L = -DBL_MAX, U = DBL_MAX, lb = -DBL_MAX, ub = DBL_MAX;
  if (v0 > 0.0 || v2 > 0.0) {
    // s is an upper limit for the second entry of the boundary point over the admissible rho. As
    // exp(rho) times that entry must be at least v0, rho is at least log(v0 / s).
    const double r =
        v1 >= v2 ? v2 / v1 : ((v2 - v1) + std::sqrt((v2 - v1) * v2 + v1 * v1)) / v2;
    const double s = ((r - 1.0) * v2 + v1) / ((r - 1.0) * r + 1.0);
    if (v0 > 0.0) lb = std::log(v0 / s);
    if (v2 > 0.0) {
      // Above this limit (rho - 1) v2 + v1 is positive, the condition tested again as tp further
      // down.
      L = 1.0 - v1 / v2;
      lb = std::max(lb, L);
      // The floor of 1e-12 keeps the argument of the logarithm positive.
      const double m = std::max(std::min(a + v0, b), 1e-12);
      const double rho1 = std::max(std::log(m / s), lb);
      double q = std::exp(rho1) / ((rho1 - 1.0) * rho1 + 1.0);
      if (rho1 < 2.0) q = std::min(q, 2.46301869964355);
      ub = std::max(m / (q * v2) + L, rho1);
    }
  }
  if (v0 < 0.0 || v1 > 0.0) {
    // The mirror case: s limits the third entry of the normal point, and exp(-rho) times that
    // entry must be at least -v0, which bounds rho from above.
    const double r = v2 >= v1 ? 1.0 - v1 / v2 : (v2 - std::sqrt((v2 - v1) * v2 + v1 * v1)) / v1;
    const double s = (v2 - r * v1) / ((r - 1.0) * r + 1.0);
    if (v0 < 0.0) ub = std::min(ub, std::log(s / (-v0)));
    if (v1 > 0.0) {
      // Below this limit v2 - rho v1 is positive, the condition tested again as td further down.
      U = v2 / v1;
      ub = std::min(ub, U);
      const double c = std::max(std::min(a, b - v0), 1e-12);
      const double rho2 = std::min(std::log(c / s), ub);
      double q = std::exp(-rho2) / ((rho2 - 1.0) * rho2 + 1.0);
      if (rho2 > -1.0) q = std::min(q, 0.9060939428196817);
      lb = std::max(lb, std::min(U - c / (q * v1), rho2));
    }
  }
  // NaN anywhere in v ends here: every comparison below fails on it.
  if (!mathext_isfinite(L) || !mathext_isfinite(U) || !(L <= U)) return finish(3);
  // An infinite estimate falls back to its hard limit. A NaN passes through std::min and std::max
  // as their first argument and is caught by the finiteness test that follows.
  const double lo = !(lb >= -DBL_MAX && lb <= DBL_MAX) && !mathext_isnan(lb) ? L : std::min(lb, U);
  const double hi = !(ub >= -DBL_MAX && ub <= DBL_MAX) && !mathext_isnan(ub) ? U : std::max(ub, L);
  if (!mathext_isfinite(lo) || !mathext_isfinite(hi)) return finish(3);
  // The two estimates are computed separately and may cross, so they are put in order.
  const double lo2 = std::min(lo, hi), hi2 = std::max(lo, hi);
  if (!(L <= lo2 && lo2 <= hi2 && hi2 <= U)) return finish(3);

  // The root of h on the bracket.
  double hlo = 0.0, hhi = 0.0;
  void *data = const_cast<double *>(v);
  mathext_expconefn(data, &hlo, nullptr, lo2);
  mathext_expconefn(data, &hhi, nullptr, hi2);
  const bool nlo = mathext_isnan(hlo) != 0, nhi = mathext_isnan(hhi) != 0;
  double rho;
  // The regular case: h changes sign from lo2 to hi2, as the root finder needs. The start leans
  // towards the end of smaller magnitude, so -1 and 10 give -0.95 + 0.5 = -0.45.
  if (!nlo && !nhi && hlo <= 0.0 && 0.0 <= hhi) {
    if (lo2 == hi2) {
      rho = lo2;
    } else {
      double start;
      if (std::fabs(lo2) < 1.1 * std::fabs(hi2)) {
        start = 0.95 * lo2 + 0.05 * hi2;
      } else if (std::fabs(hi2) < 1.1 * std::fabs(lo2)) {
        start = 0.05 * lo2 + 0.95 * hi2;
      } else {
        start = (lo2 + hi2) / 2.0;
      }
      start = std::min(std::max(start, lo2), hi2);
      rho = mathext_newtonbisect(sys, mathext_expconefn, data, lo2, hi2, start);
    }
  } else if ((hlo > 0.0 && hhi < 0.0) || (nlo && nhi)) {
    rho = (lo2 + hi2) / 2.0;
  } else if (hlo > 0.0 || nlo) {
    rho = lo2;
  } else {
    rho = hi2;
  }

  // Candidates on the boundary ray and the normal ray of slope rho.
  const double den = (rho - 1.0) * rho + 1.0;
  const double tp = (rho - 1.0) * v2 + v1;
  // A scale that is not positive would leave the cone, and an infinite exponential would spoil the
  // point, so such a candidate is skipped.
  if (tp > 0.0 && std::exp(rho) <= DBL_MAX) {
    const double s = tp / den;
    const double cand[3] = {std::exp(rho) * s, s, rho * s};
    const double dc = dist3(v, cand);
    // A candidate replaces the heuristic point when it is no farther from v. The polar point is
    // judged separately, so a poor rho cannot worsen either result.
    if (dc <= dp) {
      set3(p, cand[0], cand[1], cand[2]);
      dp = dc;
    }
  }
  const double td = v2 - rho * v1;
  if (td > 0.0 && std::exp(-rho) <= DBL_MAX) {
    const double w = td / den;
    const double cand[3] = {-std::exp(-rho) * w, (1.0 - rho) * w, w};
    const double dc = dist3(v, cand);
    if (dc <= dd) {
      set3(d, cand[0], cand[1], cand[2]);
      dd = dc;
    }
  }
  return finish(0);
}

int32_t mathext_projdexpcone(sysenv *sys, const double *v, double *proj, double *polar,
                             double *dist) {
  if (!v || !proj || !polar) return 2;
  // The dual cone is minus the polar cone: swap the roles on -v.
  const double w[3] = {-v[0], -v[1], -v[2]};
  // No distance is requested, since it would be measured to the wrong cone; it is computed from
  // proj after the signs are restored.
  const int32_t r = mathext_projpexpcone(sys, w, polar, proj, nullptr);
  if (r != 0) return r;
  for (int i = 0; i < 3; ++i) {
    proj[i] = -proj[i];
    polar[i] = -polar[i];
  }
  if (dist) *dist = dist3(v, proj);
  return 0;
}

// ---------------------------------------------------------------- power cones

namespace {

// One side of the power cone's heuristic. The primal side (dual false) clips
// the weighted entries from below at S a_i^(1/(2-a_i)), the dual side from
// above at -S a_i a_i^(1/(2-a_i)), shrinking S until the clipped point's
// weighted product reaches ||z||. Writes the weighted part to out, the factor
// of z to *scale and the distance of the point to *dist.
void powheuristic(int32_t nl, const double *alpha, const double *x, double N, bool dual,
                  double *out, double *scale, double *dist) {
  // The clipping level of entry i at scale S. For weight 0.5 the power is about 0.63, so the
  // primal floor is 0.63 S and the dual ceiling -0.315 S.
  auto level = [&](int32_t i, double S) {
    const double g = std::pow(alpha[i], 1.0 / (2.0 - alpha[i]));
    return dual ? -S * alpha[i] * g : S * g;
  };
  // The factor entry u contributes to the weighted product.
  auto base = [&](int32_t i, double u) { return dual ? -u / alpha[i] : u; };
  auto clipsat = [&](int32_t i, double t) { return dual ? t < x[i] : x[i] < t; };
  // With z = 0, clamping the weighted entries at zero is already the projection. This case is
  // split off because the code below divides by N.
  if (N == 0.0) {
    double s = 0.0;
    for (int32_t i = 0; i < nl; ++i) {
      out[i] = dual ? std::min(x[i], 0.0) : std::max(x[i], 0.0);
      s += (out[i] - x[i]) * (out[i] - x[i]);
    }
    *scale = 1.0;
    *dist = std::sqrt(s);
    return;
  }
  double S = 1.0, rhat = 0.0, P = 1.0;
  bool clipped = false;
  // The clipped set only shrinks as S falls, so nl + 2 passes suffice; the
  // bound also ends the loop on NaN input.
  for (int32_t pass = 0; pass < nl + 3; ++pass) {
    P = 1.0;
    double A = 0.0;
    for (int32_t i = 0; i < nl; ++i) {
      const double t = level(i, S);
      const double u = dual ? std::min(x[i], t) : std::max(x[i], t);
      P *= std::pow(base(i, u), alpha[i]);
      if (clipsat(i, t)) {
        // A collects the weight of the clipped entries. Their levels are proportional to S, so the
        // product varies as S^A while the clipped set stays the same.
        A += alpha[i];
        rhat = std::max(rhat, x[i] / t);
      }
    }
    if (A == 0.0) {
      clipped = false;
      break;
    }
    // Scales S so that the product meets N, but does not raise it. With weights (0.5, 0.5), x =
    // (0, 0) and N = 0.315, P is 0.63 and f is 0.5, which gives 0.315 in one pass.
    const double f = std::min(std::pow(N / P, 1.0 / A), 1.0);
    S *= f;
    clipped = true;
    // rhat is the largest ratio of a clipped entry to its level. If f is not below it, no clipped
    // entry is released and S is final.
    if (f >= rhat) break;
  }
  if (!clipped) {
    // Nothing was clipped, so x is kept and z is shortened where needed. If P >= N the point lies
    // in the cone and the distance is 0.
    const double q = std::min(P / N, 1.0);
    for (int32_t i = 0; i < nl; ++i) out[i] = x[i];
    *scale = q;
    *dist = (1.0 - q) * N;
    return;
  }
  double prod = 1.0, s1 = 0.0, s0 = N * N;
  for (int32_t i = 0; i < nl; ++i) {
    const double t = level(i, S);
    // The DBL_MIN bound keeps each entry strictly on its side of zero, so the powers take positive
    // arguments.
    out[i] = dual ? std::min({t, x[i], -DBL_MIN}) : std::max({t, x[i], DBL_MIN});
    prod *= std::pow(base(i, out[i]), alpha[i]);
    s1 += (out[i] - x[i]) * (out[i] - x[i]);
    const double off = dual ? std::max(x[i], 0.0) : std::max(-x[i], 0.0);
    // s0 is the squared distance of the rival point, which clamps x at zero and drops z entirely;
    // the nearer of the two is returned.
    s0 += off * off;
  }
  const double q = std::min(prod / N, 1.0);
  const double d1 = std::sqrt(s1 + ((1.0 - q) * N) * ((1.0 - q) * N)), d0 = std::sqrt(s0);
  if (d0 < d1) {
    for (int32_t i = 0; i < nl; ++i) out[i] = dual ? std::min(x[i], 0.0) : std::max(x[i], 0.0);
    *scale = 0.0;
    *dist = d0;
  } else {
    *scale = q;
    *dist = d1;
  }
}

}  // namespace

// The unknown r is the norm of the projection's z part, between 0 and N. Each weighted entry l
// solves l (l - x_i) = alpha_i r (N - r), and the root is where the weighted product of these
// entries equals r.
int32_t mathext_powconefn(void *data, double *f, double *df, double r) {
  const auto *pd = static_cast<const mathext_powconedata *>(data);
  const double N = pd->nrmz, c = 4.0 * r * (N - r);
  double sum = 0.0, acc = 0.0;
  bool deriv = df != nullptr;
  for (int32_t i = 0; i < pd->nl; ++i) {
    const double xi = pd->x[i], g = c * pd->alpha[i], h = std::sqrt(xi * xi + g);
    // For negative x_i the sum xi + h would cancel, so the equal quotient is used: xi = -3 and g =
    // 16 give h = 5 and l = 8 / 8 = 1.
    const double l = xi >= 0.0 ? (xi + h) / 2.0 : (g / 2.0) / (h - xi);
    // A zero entry, as at r = 0 with x_i <= 0, makes the product 0, so f is r. Returning 0 reports
    // no derivative and sends the finder to bisection.
    if (!(l > 0.0)) {
      *f = r;
      return 0;
    }
    sum += pd->alpha[i] * std::log(l);
    if (deriv) {
      // If l * h underflows to 0 the derivative is given up, but the value of f is still
      // completed.
      if (l * h > 0.0) {
        acc += pd->alpha[i] * pd->alpha[i] / (l * h);
      } else {
        deriv = false;
      }
    }
  }
  const double E = std::exp(sum);
  *f = r - E;
  if (!deriv) return 0;
  *df = 1.0 + acc * (2.0 * r - N) * E;
  return 1;
}

int32_t mathext_projpowconecore(sysenv *sys, mathenv *env, int32_t n, int32_t nl,
                                const double *alpha, const double *x, const double *z,
                                double *proj, double *polar, double *dist) {
  if (!x || !z || !proj || !polar || !alpha) return 2;
  const double N = env->ops.nrm2(n - nl, z, 1);
  double sp = 0.0, dp = 0.0, sd = 0.0, dd = 0.0;
  // The heuristics fill just the weighted parts of proj and polar; the z parts are kept as the
  // factors sp and sd until the end. x and z are read after these writes, so the outputs must not
  // overlap them.
  powheuristic(nl, alpha, x, N, false, proj, &sp, &dp);
  powheuristic(nl, alpha, x, N, true, polar, &sd, &dd);
  // A zero z or a heuristic distance near zero means the heuristic points are already good enough,
  // and no root is sought.
  if (N != 0.0 && dp > 1e-12 && dd > 1e-12) {
    mathext_powconedata data{x, z, N, nl, alpha};
    const double r = mathext_newtonbisect(sys, mathext_powconefn, &data, 0.0, N, N / 2.0);
    const double c = 4.0 * r * (N - r);
    double prodp = 1.0, prodd = 1.0, sump = 0.0, sumd = 0.0;
    for (int32_t i = 0; i < nl; ++i) {
      const double h = std::sqrt(x[i] * x[i] + alpha[i] * c);
      // u and w are the two roots of one quadratic and add up to x_i. For weights (0.5, 0.5), x =
      // (0, 0) and N = 1, r is 1/3, c is 8/9, h is 2/3, and u and w are 1/3 and -1/3.
      const double u = std::max((x[i] + h) / 2.0, DBL_MIN);
      const double w = std::min((x[i] - h) / 2.0, -DBL_MIN);
      prodp *= std::pow(u, alpha[i]);
      prodd *= std::pow(-w / alpha[i], alpha[i]);
      sump += (u - x[i]) * (u - x[i]);
      sumd += (w - x[i]) * (w - x[i]);
    }
    // The factors of z come from the products actually reached, capped at 1, rather than from r,
    // so rounding in r does not leave z too long. In the example above they are 1/3 and 2/3.
    const double qp = std::min(prodp / N, 1.0), qd = std::min(prodd / N, 1.0);
    const double distp = std::sqrt(sump + ((1.0 - qp) * N) * ((1.0 - qp) * N));
    const double distd = std::sqrt(sumd + ((1.0 - qd) * N) * ((1.0 - qd) * N));
    // The weighted part, its factor and its distance are replaced together and must stay matched.
    // The polar side is decided on its own; dd is not updated because nothing reads it later.
    if (distp <= dp) {
      for (int32_t i = 0; i < nl; ++i)
        proj[i] = std::max((x[i] + std::sqrt(x[i] * x[i] + alpha[i] * c)) / 2.0, DBL_MIN);
      sp = qp;
      dp = distp;
    }
    if (distd <= dd) {
      for (int32_t i = 0; i < nl; ++i)
        polar[i] = std::min((x[i] - std::sqrt(x[i] * x[i] + alpha[i] * c)) / 2.0, -DBL_MIN);
      sd = qd;
    }
  }
  for (int32_t i = nl; i < n; ++i) {
    proj[i] = sp * z[i - nl];
    polar[i] = sd * z[i - nl];
  }
  if (dist) *dist = dp;
  return 0;
}

int32_t mathext_projppowcone(sysenv *sys, mathenv *env, int32_t n, int32_t nl, const double *alpha,
                             const double *v, double *proj, double *polar, double *dist) {
  if (!v) return 2;
  return mathext_projpowconecore(sys, env, n, nl, alpha, v, v + nl, proj, polar, dist);
}

int32_t mathext_projdpowcone(sysenv *sys, mathenv *env, int32_t n, int32_t nl, const double *alpha,
                             const double *v, double *proj, double *polar, double *dist) {
  if (!v || !proj || !polar) return 2;
  // The dual cone and its polar are the primal cone's polar and the primal
  // cone with the weighted part negated.
  double pair[2];
  // Two weights fit the local pair, which avoids a buffer request; other counts borrow from
  // env->buf.
  double *negx = pair;
  if (nl != 2) {
    negx = static_cast<double *>(
        bufenv_getbuf("", 0, env->buf, static_cast<size_t>(std::max(nl, 1)) * sizeof(double)));
    if (!negx) return 1;
  }
  for (int32_t i = 0; i < nl; ++i) negx[i] = -v[i];
  // Exchanging the outputs puts the primal projection of the negated input in polar and its polar
  // part in proj. The distance is computed afterwards against the real input.
  const int32_t r = mathext_projpowconecore(sys, env, n, nl, alpha, negx, v + nl, polar, proj,
                                            nullptr);
  // Released before r is examined, so a failed projection returns the buffer as well.
  if (negx != pair) bufenv_releasebuf("", 0, env->buf, reinterpret_cast<void **>(&negx));
  if (r != 0) return r;
  // Just the weighted entries change sign back; the z part was passed in unnegated.
  for (int32_t i = 0; i < nl; ++i) {
    proj[i] = -proj[i];
    polar[i] = -polar[i];
  }
  if (dist) *dist = n < 1 ? 0.0 : distn(n, v, proj);
  return 0;
}

namespace {

// Treats the cone as a power cone with equal weights and one trailing entry: n = 5 gives four
// weights of 0.25. With n = 1 there are no weights, the loop is skipped and nothing is divided by
// zero.
int32_t gmcone(sysenv *sys, bufenv *buf, mathenv *env, int32_t n, const double *v, double *proj,
               double *polar, double *dist, bool dual) {
  const int32_t nl = n - 1;
  auto *alpha = static_cast<double *>(
      bufenv_getbuf("", 0, buf, static_cast<size_t>(std::max(nl, 1)) * sizeof(double)));
  if (!alpha) return 1;
  for (int32_t i = 0; i < nl; ++i) alpha[i] = 1.0 / nl;
  int32_t r;
  if (dual) {
    r = mathext_projdpowcone(sys, env, n, nl, alpha, v, proj, polar, dist);
  } else {
    // v is tested before v + nl is formed; the dual routine makes the same test itself.
    r = v ? mathext_projpowconecore(sys, env, n, nl, alpha, v, v + nl, proj, polar, dist) : 2;
  }
  bufenv_releasebuf("", 0, buf, reinterpret_cast<void **>(&alpha));
  return r;
}

}  // namespace

int32_t mathext_projpgmcone(sysenv *sys, bufenv *buf, mathenv *env, int32_t n, const double *v,
                            double *proj, double *polar, double *dist) {
  return gmcone(sys, buf, env, n, v, proj, polar, dist, false);
}

int32_t mathext_projdgmcone(sysenv *sys, bufenv *buf, mathenv *env, int32_t n, const double *v,
                            double *proj, double *polar, double *dist) {
  return gmcone(sys, buf, env, n, v, proj, polar, dist, true);
}
