// The referees of the presolve tests must be right themselves: the
// brute-force solver against known optima and the KKT checker, the
// certificate checkers against valid and broken certificates, and the cone
// tests against complementary boundary pairs and weak duality.
#include <gtest/gtest.h>

#include <random>

#include "presolve/cones.h"
#include "presolve/lp.h"

namespace assets_test {

using namespace prtest;

// max x0 + 2 x1 s.t. x0 + x1 <= 4, x0 + 3 x1 <= 6, x >= 0: optimum at (3, 1).
Lp twobytwo() {
  Lp lp(2, 2);
  lp.at(0, 0) = lp.at(0, 1) = lp.at(1, 0) = 1, lp.at(1, 1) = 3;
  lp.row(0, -kInf, 4), lp.row(1, -kInf, 6);
  lp.col(0, 0, kInf), lp.col(1, 0, kInf);
  lp.cx = {-1, -2};
  return lp;
}

// min x1 + x2 + 0.5 (x0 - x2) + 2 s.t. x0 - x2 = 1, x0 in [0, 3], x1 in
// [-1, 1], x2 free, x3 free and in no row: optimum 0.5 at (0, -1, -1, 0).
Lp mixedkeys() {
  Lp lp(1, 4);
  lp.at(0, 0) = 1, lp.at(0, 2) = -1;
  lp.row(0, 1, 1);
  lp.col(0, 0, 3), lp.col(1, -1, 1);
  lp.cx = {0, 1, 1, 0}, lp.cc = {0.5}, lp.cfix = 2;
  return lp;
}

// x0 + x1 >= 5 with x in [0, 2]^2.
Lp infeasible() {
  Lp lp(1, 2);
  lp.at(0, 0) = lp.at(0, 1) = 1;
  lp.row(0, 5, kInf);
  lp.col(0, 0, 2), lp.col(1, 0, 2);
  return lp;
}

// min -x0 s.t. x0 - x1 <= 1, x >= 0.
Lp unbounded() {
  Lp lp(1, 2);
  lp.at(0, 0) = 1, lp.at(0, 1) = -1;
  lp.row(0, -kInf, 1);
  lp.col(0, 0, kInf), lp.col(1, 0, kInf);
  lp.cx = {-1, 0};
  return lp;
}

// The unbounded problem with x1 ranged on [2, 1]: nothing is feasible.
Lp crossed() {
  Lp lp = unbounded();
  lp.bkx[1] = KVR_BK_RA, lp.blx[1] = 2, lp.bux[1] = 1;
  return lp;
}

TEST(PresolveAssets, BruteForceSolverKnownProblems) {
  struct Case {
    const char *name;
    Lp lp;
    LpStatus status;
    double obj;
  } cases[] = {{"2x2", twobytwo(), LpStatus::Optimal, -5},
               {"mixed keys", mixedkeys(), LpStatus::Optimal, 0.5},
               {"infeasible", infeasible(), LpStatus::Infeasible, 0},
               {"unbounded", unbounded(), LpStatus::Unbounded, 0},
               {"crossed column", crossed(), LpStatus::Infeasible, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const BruteResult r = brute_solve(c.lp);
    ASSERT_EQ(r.status, c.status);
    if (c.status != LpStatus::Optimal) continue;
    EXPECT_NEAR(r.obj, c.obj, 1e-9);
    EXPECT_NEAR(c.lp.primalobj(r.sol.xx), c.obj, 1e-9);
    const auto faults = kkt_faults(c.lp, r.sol);
    EXPECT_TRUE(faults.empty()) << faults.front();
  }
  const BruteResult r = brute_solve(twobytwo());
  EXPECT_EQ(r.sol.xx, (std::vector<double>{3, 1}));
}

// Random problems of up to 4 variables and 3 rows with every bound key: each
// optimum the enumeration finds passes the independent KKT check.
TEST(PresolveAssets, BruteForceOptimaPassKkt) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> coef(-3, 3), key(0, 4), size(1, 4);
  int optimal = 0;
  for (int trial = 0; trial < 60; ++trial) {
    Lp lp(size(gen) - 1, size(gen));
    for (double &a : lp.a) a = coef(gen);
    auto bounds = [&](int k, double *lo, double *up) {
      const double l = coef(gen), u = l + std::abs(coef(gen));
      switch (k) {
        case KVR_BK_LO: *lo = l, *up = kInf; break;
        case KVR_BK_UP: *lo = -kInf, *up = u; break;
        case KVR_BK_FX: *lo = *up = l; break;
        case KVR_BK_FR: *lo = -kInf, *up = kInf; break;
        default: *lo = l, *up = u + 1; break;
      }
    };
    for (int i = 0; i < lp.m; ++i) {
      double lo, up;
      bounds(key(gen), &lo, &up);
      lp.row(i, lo, up);
      lp.cc[i] = coef(gen) / 2.0;
    }
    for (int j = 0; j < lp.n; ++j) {
      double lo, up;
      bounds(key(gen), &lo, &up);
      lp.col(j, lo, up);
      lp.cx[j] = coef(gen);
    }
    const BruteResult r = brute_solve(lp);
    if (r.status != LpStatus::Optimal) continue;
    ++optimal;
    const auto faults = kkt_faults(lp, r.sol);
    EXPECT_TRUE(faults.empty()) << "trial " << trial << ": " << faults.front();
  }
  EXPECT_GT(optimal, 15);
}

TEST(PresolveAssets, KktCheckerFindsEachFault) {
  const Lp lp = twobytwo();
  const LpSol good = brute_solve(lp).sol;
  ASSERT_TRUE(kkt_faults(lp, good).empty());
  struct Mutation {
    const char *name;
    void (*apply)(LpSol &);
  } mutations[] = {
      {"activity", [](LpSol &s) { s.xc[0] += 1; }},
      {"bound", [](LpSol &s) { s.xx[1] = -0.5, s.xc = {2.5, 1.5}; }},
      {"dual sign", [](LpSol &s) { s.suc[0] = -s.suc[0], s.slc[0] = 0; }},
      {"missing bound dual", [](LpSol &s) { s.slc[1] += 1, s.y[1] += 1; }},
      {"stationarity", [](LpSol &s) { s.slx[0] += 1; }},
      {"complementarity", [](LpSol &s) { s.xx = {2, 0}, s.xc = {2, 2}; }},
  };
  for (const Mutation &m : mutations) {
    LpSol s = good;
    m.apply(s);
    EXPECT_FALSE(kkt_faults(lp, s).empty()) << m.name;
  }
}

TEST(PresolveAssets, CertificateCheckers) {
  const Lp inf = infeasible();
  LpSol farkas(1, 2);
  farkas.y = {1}, farkas.slc = {1}, farkas.sux = {1, 1};
  EXPECT_TRUE(farkas_faults(inf, farkas).empty());
  LpSol weak = farkas;
  weak.y = {0.5}, weak.slc = {0.5}, weak.sux = {0.5, 0.5};
  EXPECT_TRUE(farkas_faults(inf, weak).empty());
  LpSol bad = farkas;
  bad.sux = {1, 0};
  EXPECT_FALSE(farkas_faults(inf, bad).empty());
  LpSol zero(1, 2);
  EXPECT_FALSE(farkas_faults(inf, zero).empty());  // no positive dual objective

  const Lp unb = unbounded();
  EXPECT_TRUE(ray_faults(unb, {1, 1}).empty());
  EXPECT_FALSE(ray_faults(unb, {1, 0}).empty());   // leaves the row's upper bound
  EXPECT_FALSE(ray_faults(unb, {0, 1}).empty());   // no descent
  EXPECT_FALSE(ray_faults(unb, {-1, -1}).empty()); // leaves the lower bounds
}

TEST(PresolveAssets, ConeMembershipAndComplementarity) {
  struct Pair {
    uint32_t type;
    std::vector<double> x, s, par, outside;
  } pairs[] = {
      {AFCOCO_TYPE_RPLUS, {0, 2}, {5, 0}, {}, {-1, 2}},
      {AFCOCO_TYPE_RMINUS, {0, -2}, {-5, 0}, {}, {1, 0}},
      {AFCOCO_TYPE_ZERO, {0, 0}, {3, -2}, {}, {0, 1e-3}},
      {AFCOCO_TYPE_INFNORM, {1, 1, -0.5}, {1, -1, 0}, {}, {1, 1.1, 0}},
      {AFCOCO_TYPE_ONENORM, {1, -1, 0}, {1, 1, -0.5}, {}, {1, 0.6, 0.6}},
      {AFCOCO_TYPE_QUAD, {1, 1, 0}, {1, -1, 0}, {}, {1, 0.8, 0.8}},
      {AFCOCO_TYPE_RQUAD, {1, 0, 0}, {0, 1, 0}, {}, {1, 0, 0.1}},
      {AFCOCO_TYPE_PEXP, {1, 1, 0}, {1, -1, -1}, {}, {0.9, 1, 0}},
      {AFCOCO_TYPE_DEXP, {1, -1, -1}, {1, 1, 0}, {}, {0.9, -1, -1}},
      {AFCOCO_TYPE_PPOW, {1, 1, 1}, {0.5, 0.5, -1}, {1, 1}, {1, 1, 1.1}},
      {AFCOCO_TYPE_DPOW, {0.5, 0.5, -1}, {1, 1, 1}, {3, 3}, {0.5, 0.5, 1.1}},
      {AFCOCO_TYPE_PGM, {4, 1, 2}, {0.25, 1, -1}, {}, {4, 1, 2.1}},
      {AFCOCO_TYPE_DGM, {0.25, 1, -1}, {4, 1, 2}, {}, {0.25, -1, 0}},
  };
  for (const Pair &p : pairs) {
    SCOPED_TRACE(p.type);
    EXPECT_TRUE(in_cone(p.type, p.x, p.par));
    EXPECT_TRUE(in_dualcone(p.type, p.s, p.par));
    EXPECT_FALSE(in_cone(p.type, p.outside, p.par));
    EXPECT_NEAR(complementarity(p.x, p.s), 0.0, 1e-12);
    EXPECT_EQ(dual_type(dual_type(p.type)), p.type);
  }
  EXPECT_TRUE(in_cone(AFCOCO_TYPE_FREE, {-3, 7}, {}));
  EXPECT_TRUE(in_cone(AFCOCO_TYPE_PEXP, {0.5, 0, -3}, {}));  // the closure at x1 = 0
  EXPECT_FALSE(in_cone(AFCOCO_TYPE_PEXP, {0.5, 0, 1}, {}));
}

// Weak duality: x in a cone and s in its dual cone never have x's < 0.
TEST(PresolveAssets, SampledPointsObeyWeakDuality) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-2, 2);
  const std::vector<double> alpha{0.2, 0.5};
  int pairs = 0;
  for (uint32_t type = 0; type < AFCOCO_NUMTYPES; ++type) {
    const bool three = type == AFCOCO_TYPE_PEXP || type == AFCOCO_TYPE_DEXP;
    const size_t n = three ? 3 : 4;
    std::vector<std::vector<double>> in, dual;
    for (int k = 0; k < 4000; ++k) {
      std::vector<double> v(n);
      for (double &e : v) e = u(gen);
      if (in_cone(type, v, alpha, 0)) in.push_back(v);
      if (in_dualcone(type, v, alpha, 0)) dual.push_back(v);
    }
    for (const auto &x : in)
      for (const auto &s : dual) {
        ASSERT_GE(complementarity(x, s), -1e-12) << "type " << type;
        ++pairs;
      }
  }
  EXPECT_GT(pairs, 10000);
}

}  // namespace assets_test
