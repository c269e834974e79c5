#include "math/mathext_cone.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "mathtest.h"
#include "optimize/afcoco.h"
#include "presolve/cones.h"

namespace mathext_cone_test {

using V = std::vector<double>;
const double kR = 0.7071067811865475;

class ConeProj : public mathtest::KernelTest {
 protected:
  // Projects v onto the cone of an AFCOCO type (weights a for power cones).
  int32_t project(uint32_t type, const V &v, const V &a, V *proj, V *polar, double *dist) {
    const int32_t n = static_cast<int32_t>(v.size()), nl = static_cast<int32_t>(a.size());
    proj->assign(v.size(), 0.0);
    polar->assign(v.size(), 0.0);
    double *p = proj->data(), *q = polar->data();
    switch (type) {
      case AFCOCO_TYPE_QUAD: return mathext_projquadcone(sys, env, n, v.data(), p, q, dist);
      case AFCOCO_TYPE_RQUAD: return mathext_projrquadcone(sys, buf, env, n, v.data(), p, q, dist);
      case AFCOCO_TYPE_INFNORM: return mathext_projinfnormcone(sys, env, n, v.data(), p, q, dist);
      case AFCOCO_TYPE_ONENORM: return mathext_projdinfnormcone(sys, env, n, v.data(), p, q, dist);
      case AFCOCO_TYPE_PEXP: return mathext_projpexpcone(sys, v.data(), p, q, dist);
      case AFCOCO_TYPE_DEXP: return mathext_projdexpcone(sys, v.data(), p, q, dist);
      case AFCOCO_TYPE_PPOW:
        return mathext_projppowcone(sys, env, n, nl, a.data(), v.data(), p, q, dist);
      case AFCOCO_TYPE_DPOW:
        return mathext_projdpowcone(sys, env, n, nl, a.data(), v.data(), p, q, dist);
      case AFCOCO_TYPE_PGM: return mathext_projpgmcone(sys, buf, env, n, v.data(), p, q, dist);
      case AFCOCO_TYPE_DGM: return mathext_projdgmcone(sys, buf, env, n, v.data(), p, q, dist);
      default: return -1;
    }
  }
};

void expectnear(const V &a, const V &b, double tol, const char *what) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " entry " << i;
}

// The exponential cones compared in logarithms, where the boundary is steep.
bool inexp(const V &x, bool dual, double tol) {
  const double h = dual ? -x[2] : x[1];  // the scale entry
  const double r = dual ? x[1] / x[2] - 1.0 : x[2] / x[1];
  if (h > 0 && x[0] > 0) return r + std::log(h) <= std::log(x[0]) + 1e-10 * (1 + std::fabs(r));
  if (h > tol) return x[0] >= h * std::exp(r) - tol;
  return dual ? x[2] <= tol && x[0] >= -tol && x[1] >= -tol
              : x[1] >= -tol && x[0] >= -tol && x[2] <= tol;
}

bool member(uint32_t type, const V &x, const V &a, double tol) {
  if (type == AFCOCO_TYPE_PEXP || type == AFCOCO_TYPE_DEXP)
    return inexp(x, type == AFCOCO_TYPE_DEXP, tol);
  return prtest::in_cone(type, x, a, tol);
}

TEST_F(ConeProj, WorkedExamples) {
  struct Case {
    uint32_t type;
    V v, a, proj, polar;
    double dist;
  } cases[] = {
      {AFCOCO_TYPE_QUAD, {1, 3, 4}, {}, {3, 1.8, 2.4}, {-2, 1.2, 1.6}, 4 * kR},
      {AFCOCO_TYPE_QUAD, {-6, 3, 4}, {}, {0, 0, 0}, {-6, 3, 4}, std::hypot(-6.0, 5.0)},
      {AFCOCO_TYPE_QUAD, {5, 3, 4}, {}, {5, 3, 4}, {0, 0, 0}, 0},
      {AFCOCO_TYPE_RQUAD, {1, 1, 0}, {}, {1, 1, 0}, {0, 0, 0}, 0},
      {AFCOCO_TYPE_INFNORM, {0, 3, -1}, {}, {1.5, 1.5, -1}, {-1.5, 1.5, 0}, 1.5 * std::sqrt(2.0)},
      {AFCOCO_TYPE_ONENORM, {0, 3, -1}, {}, {1.5, 1.5, 0}, {-1.5, 1.5, -1}, std::sqrt(5.5)},
      {AFCOCO_TYPE_PEXP, {1, 1, 0}, {}, {1, 1, 0}, {0, 0, 0}, 0},
      {AFCOCO_TYPE_PEXP, {-1, -1, -1}, {}, {0, 0, -1}, {-1, -1, 0}, std::sqrt(2.0)},
      {AFCOCO_TYPE_PPOW, {1, 1, 1}, {0.5, 0.5}, {1, 1, 1}, {0, 0, 0}, 0},
      {AFCOCO_TYPE_PPOW,
       {0, 0, 1},
       {0.5, 0.5},
       {1.0 / 3, 1.0 / 3, 1.0 / 3},
       {-1.0 / 3, -1.0 / 3, 2.0 / 3},
       std::sqrt(6.0) / 3},
      // z = 0: the orthant parts.
      {AFCOCO_TYPE_PPOW, {-2, 3, 0}, {0.3, 0.7}, {0, 3, 0}, {-2, 0, 0}, 2},
      {AFCOCO_TYPE_PGM, {0, 0, 1}, {}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, {-1.0 / 3, -1.0 / 3, 2.0 / 3},
       std::sqrt(6.0) / 3},
  };
  for (const Case &c : cases) {
    V proj, polar;
    double dist = -1;
    SCOPED_TRACE(testing::Message() << "type " << c.type << " v0 " << c.v[0]);
    ASSERT_EQ(project(c.type, c.v, c.a, &proj, &polar, &dist), 0);
    expectnear(proj, c.proj, 1e-12, "proj");
    expectnear(polar, c.polar, 1e-12, "polar");
    EXPECT_NEAR(dist, c.dist, 1e-12);
  }
}

TEST_F(ConeProj, DualConesMirrorThePrimalOnes) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> U(-2, 2);
  for (int trial = 0; trial < 50; ++trial) {
    const V v = {U(gen), U(gen), U(gen)}, m = {-v[0], -v[1], -v[2]};
    V p, q, pp, pq;
    double d;
    // The dual exponential projection of v is minus the polar part of -v.
    ASSERT_EQ(project(AFCOCO_TYPE_DEXP, v, {}, &p, &q, &d), 0);
    ASSERT_EQ(project(AFCOCO_TYPE_PEXP, m, {}, &pp, &pq, nullptr), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], -pq[i]);
    // The dual geometric-mean cone is the dual power cone with equal weights.
    ASSERT_EQ(project(AFCOCO_TYPE_DGM, v, {}, &p, &q, &d), 0);
    ASSERT_EQ(project(AFCOCO_TYPE_DPOW, v, {0.5, 0.5}, &pp, &pq, nullptr), 0);
    expectnear(p, pp, 0, "dgm");
  }
}

TEST_F(ConeProj, InvalidArgumentsWriteNothing) {
  const double v[3] = {0, 3, -1};
  double out[3] = {7, 7, 7}, rest[3] = {7, 7, 7}, dist = 7;
  EXPECT_EQ(mathext_projnormcone(env, 3, v, out, rest, &dist, 0.5), 2);
  EXPECT_EQ(mathext_projnormcone(env, 3, nullptr, out, rest, &dist, 1.0), 2);
  EXPECT_EQ(mathext_projpexpcone(sys, v, nullptr, rest, &dist), 2);
  EXPECT_EQ(mathext_projdexpcone(sys, v, out, nullptr, &dist), 2);
  EXPECT_EQ(mathext_projrquadcone(sys, buf, env, 3, v, out, nullptr, &dist), 2);
  EXPECT_EQ(mathext_projdinfnormcone(sys, env, 3, v, nullptr, rest, &dist), 2);
  EXPECT_EQ(mathext_projpgmcone(sys, buf, env, 3, nullptr, out, rest, &dist), 2);
  EXPECT_EQ(mathext_projdpowcone(sys, env, 3, 2, v, nullptr, out, rest, &dist), 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i], 7);
    EXPECT_EQ(rest[i], 7);
  }
  EXPECT_EQ(dist, 7);
}

// NaN in a point gives result 3 from the exponential bracket and never ends
// the process; the other cones pass NaN through. Infinite entries and norms
// that overflow end as well.
TEST_F(ConeProj, NanAndInfinitePoints) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const V pts[] = {{nan, 1, 1}, {1, nan, 1},   {1, 1, nan},       {nan, nan, nan},
                   {2, 1, nan}, {inf, 1, 1},   {1, -inf, 1},      {1, 1, inf},
                   {-inf, 1, 2}, {1e200, 1e200, 1e200}};
  int failed = 0;
  for (const V &v : pts) {
    for (uint32_t type : {AFCOCO_TYPE_PEXP, AFCOCO_TYPE_DEXP}) {
      V p, q;
      double d;
      const int32_t r = project(type, v, {}, &p, &q, &d);
      EXPECT_TRUE(r == 0 || r == 3);
      failed += r == 3;
    }
    for (uint32_t type : {AFCOCO_TYPE_QUAD, AFCOCO_TYPE_RQUAD, AFCOCO_TYPE_INFNORM,
                          AFCOCO_TYPE_ONENORM, AFCOCO_TYPE_PPOW, AFCOCO_TYPE_DPOW,
                          AFCOCO_TYPE_PGM, AFCOCO_TYPE_DGM}) {
      V p, q;
      double d;
      const int32_t r = project(type, v, {0.4, 0.6}, &p, &q, &d);
      EXPECT_TRUE(r == 0 || r == 3) << type;
    }
  }
  EXPECT_GT(failed, 0);
}

// The Moreau decomposition on random points of every cone, at many scales,
// with points on the boundary, at the apex and in awkward regions: proj lies
// in K, -polar in K*, proj + polar = v, proj . polar = 0, dist = ||polar||.
TEST_F(ConeProj, MoreauDecomposition) {
  const uint32_t types[] = {AFCOCO_TYPE_QUAD, AFCOCO_TYPE_RQUAD, AFCOCO_TYPE_INFNORM,
                            AFCOCO_TYPE_ONENORM, AFCOCO_TYPE_PEXP, AFCOCO_TYPE_DEXP,
                            AFCOCO_TYPE_PPOW, AFCOCO_TYPE_DPOW, AFCOCO_TYPE_PGM,
                            AFCOCO_TYPE_DGM};
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> U(-1, 1), W(0.05, 1);
  for (uint32_t type : types) {
    const bool exp = type == AFCOCO_TYPE_PEXP || type == AFCOCO_TYPE_DEXP;
    const bool pow = type == AFCOCO_TYPE_PPOW || type == AFCOCO_TYPE_DPOW;
    for (int trial = 0; trial < 1500; ++trial) {
      const int32_t n = exp ? 3 : 2 + trial % 5;
      V a;
      if (pow) {
        const int32_t nl = 1 + trial % (n - 1);
        double sum = 0;
        for (int32_t i = 0; i < nl; ++i) sum += a.emplace_back(W(gen));
        for (double &w : a) w /= sum;
      }
      const double scale = std::pow(10.0, (trial % 13) - 6);
      V v(n);
      for (double &x : v) x = scale * U(gen);
      const int kind = trial % 9;
      if (kind == 1) {
        std::fill(v.begin(), v.end(), 0.0);  // the apex
      } else if (kind == 2) {
        // A boundary point: the projection of a random point.
        V p, q;
        ASSERT_EQ(project(type, v, a, &p, &q, nullptr), 0);
        v = p;
      } else if (kind == 3) {
        v[0] = 50 * std::fabs(v[0]);  // deep inside for most cones
      } else if (kind == 4 && exp) {
        v[1] = 1e-4 * std::fabs(v[1]);  // the steep part of the exponential cone
      } else if (kind == 5 && exp) {
        v[2] = 1e-3 * v[2];  // near the closing face
      } else if (kind == 6) {
        v[0] = -50 * std::fabs(v[0]);  // deep in the polar cone for most cones
      } else if (kind == 7) {
        v[n - 1] = 0;
      }
      V proj, polar;
      double dist = -1;
      SCOPED_TRACE(testing::Message() << "type " << type << " trial " << trial);
      ASSERT_EQ(project(type, v, a, &proj, &polar, &dist), 0);
      double nrm = 0;
      for (double x : v) nrm += x * x;
      nrm = std::sqrt(nrm);
      // The exponential and power projections stop at an absolute 1e-12.
      const double tol = 1e-9 * nrm + (exp || type >= AFCOCO_TYPE_PPOW ? 1e-12 : 1e-300);
      V minuspolar(n);
      double dot = 0, pn = 0;
      for (int32_t i = 0; i < n; ++i) {
        minuspolar[i] = -polar[i];
        dot += proj[i] * polar[i];
        pn += polar[i] * polar[i];
        EXPECT_NEAR(proj[i] + polar[i], v[i], tol);
      }
      EXPECT_TRUE(member(type, proj, a, tol));
      EXPECT_TRUE(member(prtest::dual_type(type), minuspolar, a, tol));
      EXPECT_NEAR(dot, 0, tol * std::max(nrm, 1e-300));
      EXPECT_NEAR(dist, std::sqrt(pn), tol);
    }
  }
}

// Huge and tiny magnitudes: no overflow to NaN and the decomposition holds.
TEST_F(ConeProj, ExtremeMagnitudes) {
  // (The norms are formed without scaling, so magnitudes stay within 1e+-150.)
  const V pts[] = {{1e150, -1e150, 1e150},  {-1e150, 1e150, 1e150}, {1e-150, 1e-150, -1e-150},
                   {-1e-150, 2e-150, 1e-150}, {1, 1e-200, 1},         {1, 1, 700},
                   {-1, 1, -700},            {1e-10, 1e10, 1e10}};
  for (uint32_t type : {AFCOCO_TYPE_QUAD, AFCOCO_TYPE_RQUAD, AFCOCO_TYPE_INFNORM,
                        AFCOCO_TYPE_ONENORM, AFCOCO_TYPE_PEXP, AFCOCO_TYPE_DEXP,
                        AFCOCO_TYPE_PPOW, AFCOCO_TYPE_DPOW, AFCOCO_TYPE_PGM, AFCOCO_TYPE_DGM}) {
    for (const V &v : pts) {
      V p, q;
      double d;
      SCOPED_TRACE(testing::Message() << "type " << type << " v " << v[0] << " " << v[1] << " "
                                      << v[2]);
      ASSERT_EQ(project(type, v, {0.25, 0.75}, &p, &q, &d), 0);
      const double nrm = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
      const double tol = 1e-9 * nrm + (type >= AFCOCO_TYPE_PEXP ? 1e-12 : 0.0);
      for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(p[i]) && std::isfinite(q[i]));
        EXPECT_NEAR(p[i] + q[i], v[i], tol);
      }
      EXPECT_TRUE(member(type, p, {0.25, 0.75}, tol));
    }
  }
}

// The exponential projection against what characterises it, independently of
// the membership formulas: polar . q <= 0 for the cone's unit rays (its
// boundary rays on a fine grid of slopes and the two rays of its face).
TEST_F(ConeProj, ExponentialPolarAgainstRays) {
  std::vector<V> rays = {{1, 0, 0}, {0, 0, -1}};
  for (double rho = -40; rho <= 40; rho += 0.02) {
    const double n = std::sqrt(std::exp(2 * rho) + 1 + rho * rho);
    rays.push_back({std::exp(rho) / n, 1 / n, rho / n});
  }
  std::mt19937 gen(77);
  std::uniform_real_distribution<double> U(-3, 3);
  int general = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    V v = {U(gen), U(gen), U(gen)};
    if (trial % 4 == 1) v[0] = std::fabs(v[0]) * 20;  // near the steep part
    if (trial % 4 == 2) v[1] = 1e-3 * std::fabs(v[1]);
    if (trial % 4 == 3) v[2] = 1e-2 * v[2];  // near the face
    V proj, polar;
    double dist;
    ASSERT_EQ(project(AFCOCO_TYPE_PEXP, v, {}, &proj, &polar, &dist), 0);
    const double scale = 1 + std::sqrt(prtest::complementarity(v, v)), tol = 1e-9 * scale;
    EXPECT_TRUE(inexp(proj, false, tol)) << trial;
    double worst = 0;
    for (const V &q : rays) worst = std::max(worst, prtest::complementarity(polar, q));
    EXPECT_LE(worst, tol) << trial;
    EXPECT_NEAR(prtest::complementarity(proj, polar), 0, tol * scale) << trial;
    // The two parts are formed separately; where the ray's slope is steep
    // (|rho| near 25) the polar candidate loses digits to cancellation.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(proj[i] + polar[i], v[i], 1e-8 * scale) << trial;
    EXPECT_NEAR(dist, std::sqrt(prtest::complementarity(polar, polar)), 1e-8 * scale);
    general += proj[1] > 0 && dist > 0;
  }
  EXPECT_GT(general, 500);
}

}  // namespace mathext_cone_test
