#include "optimize/conic/conicproj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "optimize/afcoco.h"
#include "presolve/cones.h"

namespace conicproj_test {

using V = std::vector<double>;

void expectnear(const V &a, const V &b, double tol) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << i;
}

TEST(ConicProj, QuadraticCone) {
  struct Case {
    V v, proj;
    double dist;
  } cases[] = {{{1, 3, 4}, {3, 1.8, 2.4}, 4 * 0.7071067811865475},
               {{-6, 3, 4}, {0, 0, 0}, std::hypot(-6.0, 5.0)},
               {{5, 3, 4}, {5, 3, 4}, 0}};
  for (const Case &c : cases) {
    V proj(3), polar(3);
    double dist;
    EXPECT_EQ(conicproj_quadcone(3, c.v.data(), proj.data(), polar.data(), &dist), 0);
    expectnear(proj, c.proj, 1e-15);
    EXPECT_NEAR(dist, c.dist, 1e-15);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(proj[i] + polar[i], c.v[i], 1e-15);
  }
  double dist;
  const double v[] = {1, 3};
  EXPECT_EQ(conicproj_quadcone(2, v, nullptr, nullptr, &dist), 0);
  EXPECT_NEAR(dist, 2 * 0.7071067811865475, 1e-15);
}

TEST(ConicProj, PowerConeExamples) {
  const double half[] = {0.5, 0.5};
  struct Case {
    V v, proj, polar;
    double dist;
  } cases[] = {{{-1, 2, 0}, {0, 2, 0}, {-1, 0, 0}, 1},
               {{1, 1, 1}, {1, 1, 1}, {0, 0, 0}, 0},
               {{0, 0, 1}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, {-1.0 / 3, -1.0 / 3, 2.0 / 3},
                std::sqrt(6.0) / 3}};
  for (const Case &c : cases) {
    V proj(3), polar(3);
    double dist;
    ASSERT_EQ(conicproj_ppowcone(3, 2, half, c.v.data(), proj.data(), polar.data(), &dist), 0);
    expectnear(proj, c.proj, 1e-12);
    expectnear(polar, c.polar, 1e-12);
    EXPECT_NEAR(dist, c.dist, 1e-12);
  }
  V out(3);
  EXPECT_EQ(conicproj_ppowcone(3, 2, half, nullptr, out.data(), out.data(), nullptr), 2);
}

// The Moreau decomposition on random points of every size and scale: the
// projection lies in the cone, minus the polar part in the dual cone, the two
// add up to the point and are orthogonal.
TEST(ConicProj, PowerConeDecomposition) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> U(-1, 1), W(0.05, 1);
  for (int trial = 0; trial < 3000; ++trial) {
    const int32_t nl = 1 + trial % 3, n = nl + 1 + (trial / 3) % 3;
    V a(nl);
    double sum = 0;
    for (double &w : a) sum += (w = W(gen));
    for (double &w : a) w /= sum;
    const double scale = std::pow(10.0, (trial % 7) - 3);
    V v(n);
    for (double &x : v) x = scale * U(gen);
    V proj(n), polar(n);
    double dist;
    ASSERT_EQ(conicproj_ppowcone(n, nl, a.data(), v.data(), proj.data(), polar.data(), &dist), 0);
    const double tol = 1e-8 * std::max(scale, 1e-3);
    V minuspolar(n);
    double dot = 0, nrm = 0;
    for (int32_t i = 0; i < n; ++i) {
      minuspolar[i] = -polar[i];
      dot += proj[i] * polar[i];
      nrm += (v[i] - proj[i]) * (v[i] - proj[i]);
      EXPECT_NEAR(proj[i] + polar[i], v[i], tol) << trial;
    }
    EXPECT_TRUE(prtest::in_cone(AFCOCO_TYPE_PPOW, proj, a, tol)) << trial;
    EXPECT_TRUE(prtest::in_dualcone(AFCOCO_TYPE_PPOW, minuspolar, a, tol)) << trial;
    EXPECT_NEAR(dot, 0, tol * scale) << trial;
    EXPECT_NEAR(dist, std::sqrt(nrm), tol) << trial;
  }
}

// The exponential projection is checked by what characterises it: proj in
// the cone, polar in the polar cone (polar . q <= 0 for the cone's unit rays:
// its boundary rays on a fine grid of slopes and the two rays of its face),
// the two orthogonal and summing to v.
TEST(ConicProj, ExponentialCone) {
  struct Case {
    V v, proj;
  } cases[] = {{{2, 1, 0}, {2, 1, 0}},      // 2 >= e^0: in the cone
               {{-1, -2, -3}, {0, 0, -3}},  // onto the face s = 0
               {{-1, 0, 1}, {0, 0, 0}}};    // in the polar cone
  for (const Case &c : cases) {
    V proj(3), polar(3);
    double dist;
    ASSERT_EQ(conicproj_expcone(c.v.data(), proj.data(), polar.data(), &dist), 0);
    expectnear(proj, c.proj, 1e-15);
  }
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
    if (trial % 4 == 1) v[0] = std::fabs(v[0]) * 20;  // points near the steep part
    if (trial % 4 == 2) v[1] = 1e-3 * std::fabs(v[1]);
    if (trial % 4 == 3) v[2] = 1e-2 * v[2];          // near the face
    V proj(3), polar(3);
    double dist;
    ASSERT_EQ(conicproj_expcone(v.data(), proj.data(), polar.data(), &dist), 0);
    const double scale = 1 + std::sqrt(prtest::complementarity(v, v));
    const double tol = 1e-9 * scale;
    // In the cone, compared in logarithms where the boundary is steep.
    const bool in = proj[1] > 0 && proj[0] > 0
                        ? proj[2] / proj[1] <= std::log(proj[0] / proj[1]) + 1e-12 * (1 + std::fabs(proj[2] / proj[1]))
                        : proj[1] >= -tol && proj[0] >= -tol && proj[2] <= tol;
    EXPECT_TRUE(in) << trial;
    double worst = 0;
    for (const V &q : rays) worst = std::max(worst, prtest::complementarity(polar, q));
    EXPECT_LE(worst, tol) << trial;
    EXPECT_NEAR(prtest::complementarity(proj, polar), 0, tol * scale) << trial;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(proj[i] + polar[i], v[i], 1e-12 * scale) << trial;
    EXPECT_NEAR(dist, std::sqrt(prtest::complementarity(polar, polar)), 1e-15 * scale);
    general += proj[1] > 0 && dist > 0;
  }
  EXPECT_GT(general, 500);
}

}  // namespace conicproj_test
