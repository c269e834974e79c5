// Cone projections of 10^6 random points (entries uniform in [-1, 1]) against
// a straightforward reference: plain loops for the quadratic cones, and
// bisection to full precision on the same scalar equations for the norm,
// exponential and power cones (the dual cones through the Moreau
// decomposition of -v, as the library does).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/mathext_cone.h"

namespace {

// Projects the same seeded points with the library and with the reference code, one benchmark
// argument per cone. Each reference first handles points inside the cone and points that project
// to the apex, then solves one scalar equation by bisection and builds the projection from its
// root. The dual exponential, dual power and one-norm versions reuse another cone's reference.
// Results are only summed to keep the work alive; the two sides are not compared for accuracy.
const int64_t kPoints = 1000000;

struct Ctx {
  sysenv *sys;
  bufenv *buf;
  mathenv *env;
};

Ctx &ctx() {
  static Ctx c = [] {
    Ctx r;
    // The order matters: the pool is built on the context, and the math environment on both.
    r.sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    r.buf = bufenv_create(r.sys, 64, 0);
    r.env = mathenv_create(r.sys, r.buf);
    return r;
  }();
  return c;
}

// Fills the set for dimension n on first use and returns the same one afterwards. The seed is n
// itself, so both benchmarks see identical points. n indexes an array of 8, so it must stay below
// 8; at n = 5 a set takes 40 MB.
const std::vector<double> &points(int32_t n) {
  static std::vector<double> pts[8];
  if (pts[n].empty()) {
    std::mt19937_64 rng(static_cast<uint64_t>(n));
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    pts[n].resize(static_cast<size_t>(kPoints * n));
    for (double &x : pts[n]) x = u(rng);
  }
  return pts[n];
}

double norm(int32_t n, const double *x) {
  double s = 0;
  for (int32_t i = 0; i < n; ++i) s += x[i] * x[i];
  return std::sqrt(s);
}

// Bisection on an increasing function to the last bit.
template <typename F>
double bisect(double lo, double hi, F f) {
  // Stops when the midpoint falls on an end, that is, when lo and hi are neighbouring doubles. A
  // root at 0 is the slow case: from hi = 1 it takes about 1075 halvings to pass through the
  // subnormals, well within the cap.
  for (int it = 0; it < 2000; ++it) {
    const double m = 0.5 * (lo + hi);
    if (m <= lo || m >= hi) break;
    (f(m) < 0 ? lo : hi) = m;
  }
  return 0.5 * (lo + hi);
}

// ---------------------------------------------------------------- references

void refquad(int32_t n, const double *v, double *p) {
  // The cone is t >= |x|. If d is 0, one of the first two tests holds, so the division by d below
  // cannot meet a zero. For v = (0, 3, 4), d is 5, the root is 2.5 and the result is (2.5, 1.5,
  // 2).
  const double t = v[0], d = norm(n - 1, v + 1);
  if (d <= t) {
    std::copy(v, v + n, p);
  } else if (d <= -t) {
    std::fill(p, p + n, 0.0);
  } else {
    // The point (r, r u), u = vbar / d, nearest to v: r - t + r - d = 0.
    const double r = bisect(0.0, d, [&](double r) { return 2 * r - t - d; });
    p[0] = r;
    for (int32_t i = 1; i < n; ++i) p[i] = v[i] * r / d;
  }
}

void refrquad(int32_t n, const double *v, double *p) {
  // A rotation by 45 degrees turns 2 v0 v1 into w0^2 - w1^2, which makes the cone an ordinary
  // quadratic one. The map keeps distances and is its own inverse, so the same two lines lead
  // back. The arrays limit n to 16.
  const double c = std::sqrt(0.5);
  double w[16], q[16];
  w[0] = (v[0] + v[1]) * c;
  w[1] = (v[0] - v[1]) * c;
  std::copy(v + 2, v + n, w + 2);
  refquad(n, w, q);
  p[0] = (q[0] + q[1]) * c;
  p[1] = (q[0] - q[1]) * c;
  std::copy(q + 2, q + n, p + 2);
}

// theta with theta - t = sum (|v_i| - theta)+.
void refinf(int32_t n, const double *v, double *p, double sign) {
  // A sign of -1 projects onto the negated cone: only the first entry needs flipping, because the
  // others enter through their absolute values.
  const double t = sign * v[0];
  double m = 0, s = 0;
  for (int32_t i = 1; i < n; ++i) m = std::max(m, std::fabs(v[i])), s += std::fabs(v[i]);
  if (m <= t) {
    std::copy(v, v + n, p);
    return;
  }
  if (t <= -s) {
    std::fill(p, p + n, 0.0);
    return;
  }
  // At the lower end the function is negative and at m it is positive, as the two tests above have
  // ruled out the other cases. For v = (0, 1, 0.2) the root is 0.5, since 0.5 = (1 - 0.5) + 0, and
  // the result is (0.5, 0.5, 0.2).
  const double th = bisect(std::max(t, 0.0), m, [&](double th) {
    double e = 0;
    for (int32_t i = 1; i < n; ++i) e += std::max(std::fabs(v[i]) - th, 0.0);
    return th - t - e;
  });
  p[0] = sign * th;
  for (int32_t i = 1; i < n; ++i) p[i] = std::min(std::max(v[i], -th), th);
}

void refonenorm(int32_t n, const double *v, double *p) {
  double q[16];
  refinf(n, v, q, -1.0);  // onto -K for the infinity-norm cone K, the polar
  // What remains of v after its projection onto the polar cone. For v = (0, 1, 0.2), q is (-0.5,
  // 0.5, 0.2) and p is (0.5, 0.5, 0), which lies on the cone's boundary.
  for (int32_t i = 0; i < n; ++i) p[i] = v[i] - q[i];
}

// Zero where v splits into s (e^r, 1, r) on the cone's surface plus t (-e^-r, 1 - r, 1) in its
// polar. The last two coordinates give s and t in terms of r, and putting them into the first
// gives this expression, scaled by r^2 - r + 1.
double hexp(const double *v, double r) {
  return (v[1] * r - v[2]) * std::exp(-r) - (r * r - r + 1) * v[0] +
         ((r - 1) * v[2] + v[1]) * std::exp(r);
}

void refpexp(const double *v, double *p) {
  if ((v[1] > 0 && v[1] * std::exp(v[2] / v[1]) <= v[0]) ||
      (v[1] <= 0 && v[2] <= 0 && v[0] >= 0 && v[1] == 0)) {
    std::copy(v, v + 3, p);
    return;
  }
  if ((v[2] > 0 && -v[2] * std::exp(v[1] / v[2] - 1) >= v[0]) ||
      (v[2] == 0 && v[0] <= 0 && v[1] <= 0)) {
    std::fill(p, p + 3, 0.0);
    return;
  }
  // The nearest point lies on the flat face where the middle entry is 0. With this case gone, v[1]
  // or v[2] is positive, so at least one end of the bracket below is known.
  if (v[1] <= 0 && v[2] <= 0) {
    p[0] = std::max(v[0], 0.0), p[1] = 0, p[2] = v[2];
    return;
  }
  // The slopes where both the point and the normal have positive scale.
  double lo = v[2] > 0 ? 1 - v[1] / v[2] : -1.0, hi = v[1] > 0 ? v[2] / v[1] : 1.0;
  // An end without a bound is moved out in doubling steps, at most 512 from the other end, until
  // the sign of hexp is right for bisection.
  if (v[2] <= 0)
    for (double step = 1; hexp(v, lo) > 0 && step < 1e3; step *= 2) lo = hi - step;
  if (v[1] <= 0)
    for (double step = 1; hexp(v, hi) < 0 && step < 1e3; step *= 2) hi = lo + step;
  const double r = bisect(lo, hi, [&](double r) { return hexp(v, r); });
  const double s = ((r - 1) * v[2] + v[1]) / ((r - 1) * r + 1);
  p[0] = std::exp(r) * s, p[1] = s, p[2] = r * s;
  const double face[3] = {std::max(v[0], 0.0), 0.0, std::min(v[2], 0.0)};
  auto d2 = [&](const double *q) {
    return (v[0] - q[0]) * (v[0] - q[0]) + (v[1] - q[1]) * (v[1] - q[1]) +
           (v[2] - q[2]) * (v[2] - q[2]);
  };
  // The flat face wins if it is nearer or if s is not positive; the negated test also catches a
  // NaN.
  if (!(s > 0) || d2(face) < d2(p)) std::copy(face, face + 3, p);
}

void refdexp(const double *v, double *p) {
  const double m[3] = {-v[0], -v[1], -v[2]};
  double q[3];
  refpexp(m, q);
  // Subtracting the polar part means adding the projection of -v. For v = (-1, 0, 0) the point (1,
  // 0, 0) is already in the primal cone, so the sum is 0.
  for (int i = 0; i < 3; ++i) p[i] = v[i] + q[i];
}

void refppow(int32_t n, int32_t nl, const double *a, const double *v, double *p) {
  const double N = norm(n - nl, v + nl);
  double logp = 0;
  bool nonneg = true;
  for (int32_t i = 0; i < nl; ++i) {
    nonneg = nonneg && v[i] >= 0;
    // A zero entry gives a logarithm of minus infinity and so a product of 0, which makes the
    // point inside only if N is 0 as well.
    logp += a[i] * std::log(std::max(v[i], 0.0));
  }
  if (nonneg && std::exp(logp) >= N) {
    std::copy(v, v + n, p);
    return;
  }
  if (N == 0) {
    for (int32_t i = 0; i < n; ++i) p[i] = i < nl ? std::max(v[i], 0.0) : 0.0;
    return;
  }
  // The positive root of x (x - v_i) = a_i r (N - r). For negative v_i the second form avoids
  // subtracting nearly equal numbers: with v_i = -3 and c = 16, h is 5 and both forms give 1.
  auto x = [&](int32_t i, double r) {
    const double c = 4 * a[i] * r * (N - r), h = std::sqrt(v[i] * v[i] + c);
    return v[i] >= 0 ? (v[i] + h) / 2 : (c / 2) / (h - v[i]);
  };
  const double r = bisect(0.0, N, [&](double r) {
    double s = 0;
    for (int32_t i = 0; i < nl; ++i) s += a[i] * std::log(x(i, r));
    return r - std::exp(s);
  });
  for (int32_t i = 0; i < nl; ++i) p[i] = x(i, r);
  // Scales the tail from norm N to norm r and keeps its direction; N is not 0 here.
  for (int32_t i = nl; i < n; ++i) p[i] = v[i] * r / N;
  // The apex side: the orthant point with z = 0 may be nearer.
  double d0 = N * N, d1 = (N - r) * (N - r);
  for (int32_t i = 0; i < nl; ++i) {
    d0 += std::min(v[i], 0.0) * std::min(v[i], 0.0);
    d1 += (p[i] - v[i]) * (p[i] - v[i]);
  }
  if (d0 < d1)
    for (int32_t i = 0; i < n; ++i) p[i] = i < nl ? std::max(v[i], 0.0) : 0.0;
}

void refdpow(int32_t n, int32_t nl, const double *a, const double *v, double *p) {
  // The dual cone's projection: v plus the primal projection of (-x, z)
  // reflected; for the dual, the projection of -v onto the primal cone.
  double m[16], q[16];
  for (int32_t i = 0; i < n; ++i) m[i] = -v[i];
  refppow(n, nl, a, m, q);
  for (int32_t i = 0; i < n; ++i) p[i] = v[i] + q[i];
}

// ---------------------------------------------------------------- benchmarks

enum Cone { QUAD, RQUAD, INF, ONE, PEXP, DEXP, PPOW, DPOW, PGM, DGM };

// The exponential and power cones use 3 entries, the others 5.
int32_t dim(Cone c) { return c == PEXP || c == DEXP || c == PPOW || c == DPOW ? 3 : 5; }

void BM_kovra(benchmark::State &state) {
  const Cone c = static_cast<Cone>(state.range(0));
  const int32_t n = dim(c);
  const std::vector<double> &pts = points(n);
  std::vector<double> proj(static_cast<size_t>(n)), polar(static_cast<size_t>(n));
  const double alpha[2] = {0.3, 0.7};
  // Points and context are fetched before the timed loop, since their first use is expensive.
  Ctx &x = ctx();
  for (auto _ : state) {
    double sum = 0;
    for (int64_t k = 0; k < kPoints; ++k) {
      const double *v = pts.data() + k * n;
      double *p = proj.data(), *q = polar.data();
      double dist = 0;
      // The library calls also receive outputs for the polar part and the distance, while the
      // references produce the projection alone.
      switch (c) {
        case QUAD: mathext_projquadcone(x.sys, x.env, n, v, p, q, &dist); break;
        case RQUAD: mathext_projrquadcone(x.sys, x.buf, x.env, n, v, p, q, &dist); break;
        case INF: mathext_projinfnormcone(x.sys, x.env, n, v, p, q, &dist); break;
        case ONE: mathext_projdinfnormcone(x.sys, x.env, n, v, p, q, &dist); break;
        case PEXP: mathext_projpexpcone(x.sys, v, p, q, &dist); break;
        case DEXP: mathext_projdexpcone(x.sys, v, p, q, &dist); break;
        case PPOW: mathext_projppowcone(x.sys, x.env, n, 2, alpha, v, p, q, &dist); break;
        case DPOW: mathext_projdpowcone(x.sys, x.env, n, 2, alpha, v, p, q, &dist); break;
        case PGM: mathext_projpgmcone(x.sys, x.buf, x.env, n, v, p, q, &dist); break;
        case DGM: mathext_projdgmcone(x.sys, x.buf, x.env, n, v, p, q, &dist); break;
      }
      sum += p[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_reference(benchmark::State &state) {
  const Cone c = static_cast<Cone>(state.range(0));
  const int32_t n = dim(c);
  const std::vector<double> &pts = points(n);
  std::vector<double> proj(static_cast<size_t>(n));
  const double alpha[2] = {0.3, 0.7}, gm[4] = {0.25, 0.25, 0.25, 0.25};
  for (auto _ : state) {
    double sum = 0;
    for (int64_t k = 0; k < kPoints; ++k) {
      const double *v = pts.data() + k * n;
      double *p = proj.data();
      switch (c) {
        case QUAD: refquad(n, v, p); break;
        case RQUAD: refrquad(n, v, p); break;
        case INF: refinf(n, v, p, 1.0); break;
        case ONE: refonenorm(n, v, p); break;
        case PEXP: refpexp(v, p); break;
        case DEXP: refdexp(v, p); break;
        case PPOW: refppow(n, 2, alpha, v, p); break;
        case DPOW: refdpow(n, 2, alpha, v, p); break;
        // The geometric mean cone is run as a power cone with four equal weights of 0.25, which
        // matches n = 5 only.
        case PGM: refppow(n, n - 1, gm, v, p); break;
        case DGM: refdpow(n, n - 1, gm, v, p); break;
      }
      sum += p[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void cones(benchmark::internal::Benchmark *b) {
  // Passes each enumerator as a number that the benchmarks cast back, so a new cone must stand
  // between QUAD and DGM to be run.
  for (int c = QUAD; c <= DGM; ++c) b->Arg(c);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_kovra)->Apply(cones);
BENCHMARK(BM_reference)->Apply(cones);

}  // namespace

BENCHMARK_MAIN();
