// The primal simplex loop on hand-made and random problems, from the slack
// basis: optima (with a KKT check and a brute-force reference), certificates
// of infeasibility and unboundedness, and the stops.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>

#include "psimplextest.h"

namespace primalsimplextest {

using psimplextest::Problem;
using psimplextest::randomproblem;
using psimplextest::textbook;
using psimplextest::Solver;
using simplextest::Column;

constexpr int32_t LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX,
                  FR = SIMPLEX_BK_FR, RA = SIMPLEX_BK_RA;

TEST(PrimalSimplex, TextbookUnderEveryMethod) {
  const Problem p = textbook();
  for (int32_t sel : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    SCOPED_TRACE(sel);
    Solver r(p);
    r.param.selection[1] = sel;
    r.param.primalrestrictsel = sel >= 6 ? 60 : 40;
    r.solve();
    EXPECT_EQ(r.info.resp, 0);
    EXPECT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_EQ(r.prosta, SIMPLEX_PRO_PDFEAS);
    EXPECT_NEAR(r.xx[0], 3.0, 1e-12);
    EXPECT_NEAR(r.xx[1], 1.0, 1e-12);
    EXPECT_NEAR(r.objective(), -11.0, 1e-12);
    EXPECT_LT(psimplextest::kkt(r), 1e-9);
  }
}

// Equality rows that the slack basis violates: phase 1 is needed.
// min x + 2y + 3z s.t. x + y + z = 6, x - y = 1, y + 2z >= 4, 0 <= x, y, z <= 10.
Problem equalities() {
  Problem p;
  p.m = 3, p.n = 3;
  p.cols = {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, -1.0}, {2, 1.0}}, {{0, 1.0}, {2, 2.0}}};
  p.bkc = {FX, FX, LO}, p.blc = {6, 1, 4}, p.buc = {6, 1, 0};
  p.bkx = {RA, RA, RA}, p.blx = {0, 0, 0}, p.bux = {10, 10, 10};
  p.cx = {1, 2, 3}, p.cc = {0, 0, 0};
  return p;
}

// Beale's example, which cycles under the textbook largest-coefficient rule:
// min -3/4 x4 + 150 x5 - 1/50 x6 + 6 x7 over three rows.
Problem beale() {
  Problem p;
  p.m = 3, p.n = 4;
  p.cols = {{{0, 0.25}, {1, 0.5}}, {{0, -60.0}, {1, -90.0}},
            {{0, -1.0 / 25}, {1, -1.0 / 50}, {2, 1.0}}, {{0, 9.0}, {1, 3.0}}};
  p.bkc = {UP, UP, UP}, p.blc = {0, 0, 0}, p.buc = {0, 0, 1};
  p.bkx = {LO, LO, LO, LO}, p.blx = {0, 0, 0, 0}, p.bux = {0, 0, 0, 0};
  p.cx = {-0.75, 150, -0.02, 6}, p.cc = {0, 0, 0};
  return p;
}

// Every kind of bound on rows and columns: a ranged and a free row, a fixed
// row; a free, a fixed, an upper-bounded and a ranged variable.
Problem mixedbounds() {
  Problem p;
  p.m = 4, p.n = 4;
  p.cols = {{{0, 1.0}, {1, 1.0}, {3, 1.0}},
            {{0, 1.0}, {2, 1.0}, {3, -1.0}},
            {{1, 1.0}, {2, -1.0}},
            {{0, 2.0}, {1, -1.0}, {2, 1.0}, {3, 1.0}}};
  p.bkc = {RA, FR, FX, LO}, p.blc = {-2, 0, 1, -5}, p.buc = {3, 0, 1, 0};
  p.bkx = {FR, FX, UP, RA}, p.blx = {0, 0.5, 0, -1}, p.bux = {0, 0.5, 4, 2};
  p.cx = {1, 1, -1, -2}, p.cc = {0, 0.5, 0, 0};
  return p;
}

// Empty columns with costs pulling either way: one that enters goes
// straight to its other bound (no row limits it).
Problem emptycolumns() {
  Problem p = equalities();
  p.cols.push_back({}), p.bkx.push_back(RA), p.blx.push_back(-1), p.bux.push_back(2);
  p.cx.push_back(-3.0);
  p.cols.push_back({}), p.bkx.push_back(RA), p.blx.push_back(-4), p.bux.push_back(5);
  p.cx.push_back(0.5), p.n += 2;
  return p;
}

using psimplextest::bruteforce;

TEST(PrimalSimplex, HandFixtures) {
  struct Case {
    const char *name;
    Problem p;
  };
  const Case cases[] = {{"equalities", equalities()},
                        {"beale", beale()},
                        {"mixed", mixedbounds()},
                        {"empty columns", emptycolumns()}};
  for (const Case &c : cases) {
    const double ref = bruteforce(c.p);
    for (int32_t sel : {1, 2, 3, 5, 7, 9}) {
      SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(sel));
      Solver r(c.p);
      r.param.selection[1] = sel;
      r.param.primalrestrictsel = sel >= 6 ? 60 : 40;
      r.solve();
      EXPECT_EQ(r.info.resp, 0);
      ASSERT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
      EXPECT_NEAR(r.objective(), ref, 1e-9 * (1.0 + std::fabs(ref)));
      EXPECT_LT(psimplextest::kkt(r), 1e-9);
    }
  }
}

// The factor's relative pivot threshold (0.01 by default in a task) is no
// cut for the entering column: an entry of 0.005 still stops the step.
// min -x s.t. 0.005 x + 0.5 y <= 1, y - x <= 0, 0 <= x, y <= 1000: the row's
// entry in x's column is below 0.01, and passing over it would send x to
// 1000 and the row to 5.
TEST(PrimalSimplex, SmallColumnEntriesStillBlock) {
  Problem p;
  p.m = 2, p.n = 2;
  p.cols = {{{0, 0.005}, {1, -1.0}}, {{0, 0.5}, {1, 1.0}}};
  p.bkc = {UP, UP}, p.blc = {0, 0}, p.buc = {1, 0};
  p.bkx = {RA, RA}, p.blx = {0, 0}, p.bux = {1000, 1000};
  p.cx = {-1, 0}, p.cc = {0, 0};
  for (double threshold : {1e-6, 0.01, 0.5}) {
    SCOPED_TRACE(threshold);
    Solver r(p);
    r.param.lutolrelpiv[1] = threshold;
    r.param.degen = 0;
    r.solve();
    ASSERT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_NEAR(r.xx[0], 200.0, 1e-9);
    EXPECT_NEAR(r.xc[0], 1.0, 1e-12);
    EXPECT_EQ(r.info.kindcount[1].setbacks, 0);
    EXPECT_LE(r.iterations(), 3);
  }
}

// Optimal to the tolerance in the working units, not in the caller's: x1's
// scale of 1e-4 turns its reduced cost of -1e-10 into -1e-6 there, so x1
// must end basic or at its upper bound. min -4 x0 - (2 + 1e-10) x1 s.t.
// 2 x0 + x1 <= 1, 0 <= x <= 1. The largest |d| takes x0 first unless its
// random pick takes the second best, so several seeds run.
TEST(PrimalSimplex, PricedOutInTheCallersUnits) {
  Problem p;
  p.m = 1, p.n = 2;
  p.cols = {{{0, 2.0}}, {{0, 1.0}}};
  p.bkc = {UP}, p.blc = {0}, p.buc = {1};
  p.bkx = {RA, RA}, p.blx = {0, 0}, p.bux = {1, 1};
  p.cx = {-4, -2 - 1e-10}, p.cc = {0};
  for (int32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    Solver r(p);
    r.colscale = {1.0, 1e-4};
    r.info.randstate = seed;
    r.param.selection[1] = 2;
    r.param.degen = 0;
    r.solve();
    ASSERT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_NEAR(r.xx[1], 1.0, 1e-12);
    EXPECT_NEAR(r.xx[0], 0.0, 1e-12);
  }
  // A hot start from the basis that holds in the working units (x0 basic at
  // 1/2, the row at its upper bound) hands that basis back without a pivot.
  Solver h(p);
  h.colscale = {1.0, 1e-4};
  h.param.degen = 0;
  h.param.hotstart = 4;
  h.slackstart();
  h.skc = {SIMPLEX_SK_UP}, h.skx = {SIMPLEX_SK_BS, SIMPLEX_SK_LO};
  h.xc = {1.0}, h.xx = {0.5, 0.0}, h.basis = {1}, h.xb = {0.5};
  h.factor();
  h.iterate();
  ASSERT_EQ(h.solsta, SIMPLEX_SOL_OPTIMAL);
  EXPECT_EQ(h.iterations(), 0);
  EXPECT_NEAR(h.xx[0], 0.5, 1e-12);
  EXPECT_EQ(h.skx[1], SIMPLEX_SK_LO);
}

// Beale's problem has the optimum -1/20 at x4 = 1/25, x6 = 1, x7 = 0... with
// x5 = 0: the loop must not cycle on its degenerate start.
TEST(PrimalSimplex, BealeDoesNotCycle) {
  Solver r(beale());
  r.param.selection[1] = 2;  // the largest |d|, the rule Beale's example defeats
  r.param.degen = 0;
  r.solve();
  ASSERT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
  EXPECT_NEAR(r.objective(), -0.05, 1e-12);
  EXPECT_LT(r.iterations(), 50);
}

TEST(PrimalSimplex, SmallRandomAgainstVertexEnumeration) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const Problem p = randomproblem(3, 5, 2, seed);
    const double ref = bruteforce(p);
    ASSERT_LT(ref, DBL_MAX);
    Solver r(p);
    r.solve();
    EXPECT_EQ(r.info.resp, 0);
    ASSERT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_NEAR(r.objective(), ref, 1e-9 * (1.0 + std::fabs(ref)));
    EXPECT_LT(psimplextest::kkt(r), 1e-9);
  }
}

// Larger random problems with free, one-sided and boxed columns: the optimum
// passes the KKT check, and the methods and degeneracy settings agree.
TEST(PrimalSimplex, RandomOptimaAgreeAcrossMethods) {
  struct Size {
    int32_t m, n, per;
  };
  for (const Size sz : {Size{20, 60, 3}, Size{60, 200, 4}, Size{150, 500, 4}}) {
    for (uint32_t seed : {3u, 4u}) {
      SCOPED_TRACE(std::to_string(sz.m) + "x" + std::to_string(sz.n) + " seed " +
                   std::to_string(seed));
      const Problem p = randomproblem(sz.m, sz.n, sz.per, seed, true);
      double ref = 0.0;
      bool first = true;
      for (int32_t sel : {1, 2, 3, 5, 7, 9}) {
        for (int32_t degen : {0, 1}) {
          SCOPED_TRACE("method " + std::to_string(sel) + " degen " + std::to_string(degen));
          Solver r(p);
          r.param.selection[1] = sel;
          r.param.primalrestrictsel = sel >= 6 ? 60 : 40;
          r.param.degen = degen;
          r.solve();
          EXPECT_EQ(r.info.resp, 0);
          ASSERT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
          EXPECT_LT(psimplextest::kkt(r), 1e-9);
          if (first) ref = r.objective(), first = false;
          EXPECT_NEAR(r.objective(), ref, 1e-9 * (1.0 + std::fabs(ref)));
        }
      }
    }
  }
}

TEST(PrimalSimplex, InfeasibleGivesAVerifiedCertificate) {
  // x + y >= 3 and x - y = 0 with 0 <= x, y <= 1; and a random problem with
  // one row pushed beyond what its columns reach.
  Problem small;
  small.m = 2, small.n = 2;
  small.cols = {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, -1.0}}};
  small.bkc = {LO, FX}, small.blc = {3, 0}, small.buc = {0, 0};
  small.bkx = {RA, RA}, small.blx = {0, 0}, small.bux = {1, 1};
  small.cx = {1, 1}, small.cc = {0, 0};
  Problem big = randomproblem(40, 100, 3, 9);
  double reach = 0.0;
  for (int32_t j = 0; j < big.n; ++j)
    for (const auto &[i, a] : big.cols[j])
      if (i == 0) reach += std::fabs(a) * std::max(std::fabs(big.blx[j]), std::fabs(big.bux[j]));
  big.bkc[0] = LO, big.blc[0] = reach + 1.0;
  for (const Problem *p : {&small, &big}) {
    Solver r(*p);
    r.solve();
    EXPECT_EQ(r.info.resp, 0);
    ASSERT_EQ(r.solsta, SIMPLEX_SOL_PRIMCER);
    EXPECT_EQ(r.prosta, SIMPLEX_PRO_PINFEAS);
    double value = 0.0;
    EXPECT_LT(psimplextest::farkasviolation(*p, r.farkas, &value), 1e-9);
    EXPECT_GT(value, 1e-6);
  }
}

TEST(PrimalSimplex, UnboundedGivesARay) {
  // min -x - y s.t. x - y <= 1, x, y >= 0: the ray (1, 1) and others.
  Problem p;
  p.m = 1, p.n = 2;
  p.cols = {{{0, 1.0}}, {{0, -1.0}}};
  p.bkc = {UP}, p.blc = {0}, p.buc = {1};
  p.bkx = {LO, LO}, p.blx = {0, 0}, p.bux = {0, 0};
  p.cx = {-1, -1}, p.cc = {0};
  Problem q = randomproblem(30, 80, 3, 5, false);
  for (int32_t j = 0; j < q.n; ++j)
    if (q.bkx[j] == FR) q.cx[j] = -1.0;  // a free column in the objective
  // A free column with a cost and no rows is unbounded by itself.
  q.cols.push_back({}), q.bkx.push_back(FR), q.blx.push_back(0), q.bux.push_back(0);
  q.cx.push_back(-1.0), q.n += 1;
  for (const Problem *pp : {&p, &q}) {
    Solver r(*pp);
    r.solve();
    EXPECT_EQ(r.info.resp, 0);
    ASSERT_EQ(r.solsta, SIMPLEX_SOL_DUALCER);
    EXPECT_EQ(r.prosta, SIMPLEX_PRO_DINFEAS);
    // The ray: A r_x = r_c, r in the recession cone of the bounds, c'r < 0.
    const Problem &P = *pp;
    double cr = 0.0, big = 0.0;
    for (int32_t i = 0; i < P.m; ++i) cr += P.cc[i] * r.xc[i], big = std::max(big, std::fabs(r.xc[i]));
    for (int32_t j = 0; j < P.n; ++j) cr += P.cx[j] * r.xx[j], big = std::max(big, std::fabs(r.xx[j]));
    EXPECT_LT(cr, -1e-9 * big);
    for (int32_t i = 0; i < P.m; ++i) {
      EXPECT_NEAR(psimplextest::rowdot(P, r.xx, i), r.xc[i], 1e-9 * big);
      if (simplex_haslower(P.bkc[i])) {
        EXPECT_GE(r.xc[i], -1e-9 * big);
      }
      if (simplex_hasupper(P.bkc[i])) {
        EXPECT_LE(r.xc[i], 1e-9 * big);
      }
    }
    for (int32_t j = 0; j < P.n; ++j) {
      if (simplex_haslower(P.bkx[j])) {
        EXPECT_GE(r.xx[j], -1e-9 * big);
      }
      if (simplex_hasupper(P.bkx[j])) {
        EXPECT_LE(r.xx[j], 1e-9 * big);
      }
    }
  }
}

// Same seed, same path; the perturbed bounds come back bit for bit.
TEST(PrimalSimplex, ReproducibleAndBoundsRestored) {
  const Problem p = randomproblem(60, 200, 4, 11);
  int32_t iters = -1;
  for (int32_t k = 0; k < 2; ++k) {
    Solver r(p);
    r.param.degen = 1;
    r.slackstart();
    const auto blc = r.blc, buc = r.buc, blx = r.blx, bux = r.bux;
    r.iterate();
    ASSERT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_EQ(std::memcmp(blc.data(), r.blc.data(), sizeof(double) * p.m), 0);
    EXPECT_EQ(std::memcmp(buc.data(), r.buc.data(), sizeof(double) * p.m), 0);
    EXPECT_EQ(std::memcmp(blx.data(), r.blx.data(), sizeof(double) * p.n), 0);
    EXPECT_EQ(std::memcmp(bux.data(), r.bux.data(), sizeof(double) * p.n), 0);
    EXPECT_EQ(r.bkx, p.bkx);
    if (iters >= 0) {
      EXPECT_EQ(r.iterations(), iters);
    }
    iters = r.iterations();
  }
}

TEST(PrimalSimplex, IterationLimitRestoresTheProblem) {
  const Problem p = randomproblem(60, 200, 4, 12, false);
  for (int32_t limit : {0, 5}) {
    SCOPED_TRACE(limit);
    Solver r(p);
    r.param.maxiter[1] = limit;
    r.slackstart();
    const auto blc = r.blc, buc = r.buc, blx = r.blx, bux = r.bux;
    r.iterate();
    EXPECT_EQ(r.info.resp, SIMPLEX_MAXITER);
    EXPECT_EQ(r.iterations(), limit);
    EXPECT_EQ(blc, r.blc);
    EXPECT_EQ(buc, r.buc);
    EXPECT_EQ(blx, r.blx);
    EXPECT_EQ(bux, r.bux);
    EXPECT_EQ(r.bkx, p.bkx);
    // Values: nonbasic ones on their bounds, the rows consistent.
    for (int32_t i = 0; i < p.m; ++i)
      EXPECT_NEAR(psimplextest::rowdot(p, r.xx, i), r.xc[i], 1e-9);
    // At: the transpose of A again.
    for (int32_t i = 0; i < p.m; ++i) {
      int32_t len = 0;
      for (const auto &c : p.cols)
        for (const auto &e : c) len += e.first == i;
      EXPECT_EQ(r.At.a->ptre[i] - r.At.a->ptrb[i], len);
    }
  }
}

int32_t stopat3(sysenv *, void *handle, int32_t event, simplex_info *info) {
  static_cast<std::vector<int32_t> *>(handle)->push_back(event);
  return info->kindcount[1].iter >= 3 ? 77 : 0;
}

// The bounds as the loop holds them at its first progress event: the
// initial perturbation, before any reset takes it back.
struct SeenBounds {
  const Solver *r = nullptr;
  std::vector<double> blc, buc, blx, bux;
};

int32_t keepbounds(sysenv *, void *handle, int32_t, simplex_info *) {
  auto *s = static_cast<SeenBounds *>(handle);
  if (s->blx.empty()) s->blc = s->r->blc, s->buc = s->r->buc, s->blx = s->r->blx, s->bux = s->r->bux;
  return 77;
}

// The initial perturbation by the spread of the bounds, on three shapes:
// distinct nonzero bounds, most bounds nonzero: nothing moves; few nonzero
// bounds: only the zero ones, outward by at most 0.01 tols; a repeated
// nonzero bound: its copies move outward, except on a column whose cost is
// 1e6 or more.
TEST(PrimalSimplex, InitialPerturbationFollowsTheBounds) {
  const double tols = simplextest::defaultparam().tols[1];
  auto shaped = [](int32_t n, int32_t bk, double up, bool spread) {
    Problem p;
    p.m = 2, p.n = n;
    p.cols.assign(n, {});
    for (int32_t j = 0; j < n; ++j) p.cols[j] = {{0, 1.0}, {1, j % 2 ? 1.0 : 2.0}};
    p.bkc = {UP, UP}, p.blc = {0, 0}, p.buc = {3, 4};
    p.bkx.assign(n, bk), p.blx.assign(n, 0.0), p.bux.assign(n, up);
    if (spread)
      for (int32_t j = 0; j < n; ++j) p.bux[j] = 1.5 + j;
    p.cx.assign(n, -1.0), p.cc = {0, 0};
    p.cx[0] = 1e6;
    return p;
  };
  enum Expect { kNone, kZerosOnly, kRepeated };
  struct Case {
    const char *name;
    Problem p;
    Expect expect;
  };
  const Case cases[] = {{"distinct", shaped(6, RA, 0.0, true), kNone},
                        {"few nonzero", shaped(8, LO, 0.0, false), kZerosOnly},
                        {"repeated", shaped(8, RA, 1.0, false), kRepeated}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Solver r(c.p);
    SeenBounds seen;
    seen.r = &r;
    r.callback = keepbounds;
    r.cbhandle = &seen;
    r.param.logfreq[1] = 1;
    r.param.degen = 1;
    r.solve();
    ASSERT_FALSE(seen.blx.empty());
    EXPECT_EQ(seen.blc, c.p.blc);
    EXPECT_EQ(seen.buc, c.p.buc);  // 3 and 4: distinct, nonzero
    int32_t moved = 0;
    for (int32_t j = 0; j < c.p.n; ++j) {
      EXPECT_LE(seen.blx[j], 0.0);
      if (c.expect == kNone) {
        EXPECT_EQ(seen.blx[j], 0.0);
      }
      if (c.expect != kNone) {
        EXPECT_GE(seen.blx[j], -0.01 * tols);
      }
      if (c.expect == kZerosOnly) moved += seen.blx[j] < 0.0;
      if (c.p.bkx[j] != RA) continue;
      EXPECT_GE(seen.bux[j], c.p.bux[j]);
      if (c.expect != kRepeated || j == 0)
        EXPECT_EQ(seen.bux[j], c.p.bux[j]);
      else
        moved += seen.bux[j] > c.p.bux[j];
    }
    if (c.expect == kZerosOnly) {
      EXPECT_EQ(moved, c.p.n);
    }
    if (c.expect == kRepeated) {
      EXPECT_GE(moved, 5);  // the last copy in sorted order stays
    }
    // The run ends as it began: the entry bounds come back.
    EXPECT_EQ(r.blx, c.p.blx);
    EXPECT_EQ(r.bux, c.p.bux);
  }
}

// The starting method and mode by selection, kind of start and shape; rho is
// ((n - fixed) + 1.5 m) / m with m = 10 throughout.
TEST(PrimalSimplex, MethodChoiceFollowsTheShape) {
  struct Case {
    int32_t sel;
    bool hot;
    int32_t R, maxiter, n, nfixed, longest, dup;
    int32_t method, mode, wide;
  };
  const Case cases[] = {
      {0, false, 40, 1000, 40, 0, 2, 0, 1, 1, 0},       // short columns, rho 5.5
      {0, false, 40, 1000, 40, 20, 5, 0, 5, 10, 0},     // fixed columns drop rho to 3.5
      {0, false, 50, 1000, 30, 0, 5, 0, 7, 10, 0},      // rho 4.5
      {0, false, 49, 1000, 30, 0, 5, 0, 3, 10, 0},
      {0, false, 30, 1000, 50, 0, 5, 0, 7, 10, 0},      // rho 6.5
      {0, false, 29, 1000, 50, 0, 5, 0, 3, 10, 0},
      {0, false, 40, 1000, 100, 0, 5, 0, 1, 10, 0},     // rho 11.5
      {0, false, 40, 1000, 600, 0, 5, 0, 1, 1, 2},      // rho 61.5
      {0, false, 40, 1000, 20, 0, 5, 7, 5, 10, 0},      // groups count on hot runs only
      {0, true, 40, 1000, 20, 0, 5, 7, 1, 1, 0},        // members 7 > 0.3 n
      {0, true, 40, 1000, 20, 0, 5, 6, 3, 3, 0},        // members 6: rho 3.5 decides
      {0, true, 40, 2000, 20, 0, 5, 0, 7, 10, 0},
      {0, true, 50, 1000, 20, 0, 5, 0, 7, 10, 0},
      {0, true, 40, 1000, 100, 0, 5, 0, 1, 10, 0},
      {0, true, 40, 1000, 600, 0, 5, 0, 1, 1, 2},
      {0, true, 40, 1000, 600, 0, 5, 400, 1, 1, 2},     // wide whatever the branch
      {2, false, 51, 1000, 40, 0, 5, 0, 6, 6, 0},
      {2, false, 50, 1000, 40, 0, 5, 0, 2, 2, 0},
      {5, true, 51, 1000, 40, 0, 5, 0, 9, 9, 0},
      {8, false, 0, 1000, 40, 0, 5, 0, 8, 8, 0},
      {12, false, 30, 1000, 40, 0, 5, 0, 7, 7, 0},
      {12, false, 29, 1000, 40, 0, 5, 0, 3, 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.sel) + (c.hot ? " hot n " : " cold n ") + std::to_string(c.n) +
                 " dup " + std::to_string(c.dup));
    int32_t method = -1, mode = -1, wide = 0;
    psimplex_choosemethod(c.sel, c.hot, c.R, c.maxiter, 10, c.n, c.nfixed, c.longest, c.dup,
                          &method, &mode, &wide);
    EXPECT_EQ(method, c.method);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(wide, c.wide);
  }
}

TEST(PrimalSimplex, CallbackStopsTheLoop) {
  const Problem p = randomproblem(60, 200, 4, 13);
  std::vector<int32_t> events;
  Solver r(p);
  r.callback = stopat3;
  r.cbhandle = &events;
  r.param.logfreq[1] = 1;
  r.solve();
  EXPECT_EQ(r.info.resp, 77);
  EXPECT_EQ(r.iterations(), 3);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), 42);
  // With logfreq 0 the callback is never called.
  events.clear();
  Solver q(p);
  q.callback = stopat3;
  q.cbhandle = &events;
  q.param.logfreq[1] = 0;
  q.solve();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(q.solsta, SIMPLEX_SOL_OPTIMAL);
}

// A problem with many more rows than columns needs more work space than the
// buffers' minimum: the loop takes its own block, and an allocation failure
// there ends the call with resp 1 and the problem as it was.
TEST(PrimalSimplex, OutOfMemoryLeavesTheProblem) {
  const Problem p = randomproblem(60, 8, 3, 14);
  Solver r(p);
  int32_t failed = 0;
  for (int32_t k = 0; k < 50; ++k) {
    r.info = simplextest::resetinfo(r.env.sys);
    r.info.curkind = 1;
    r.slackstart();
    r.env.failafter(k);
    r.iterate();
    r.env.failafter(-1);
    if (r.info.resp != SIMPLEX_NOMEM) break;
    ++failed;
    EXPECT_EQ(r.blc, p.blc);
    EXPECT_EQ(r.bux, p.bux);
    EXPECT_EQ(r.bkx, p.bkx);
  }
  EXPECT_GE(failed, 1);
  EXPECT_EQ(r.info.resp, 0);
  EXPECT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
}

// Without a row-wise copy the pivot rows are formed column by column.
TEST(PrimalSimplex, WithoutARowCopy) {
  const Problem p = randomproblem(40, 120, 3, 15);
  double ref = 0.0;
  for (int32_t sel : {1, 2, 5, 7}) {
    for (bool rowcopy : {true, false}) {
      SCOPED_TRACE("method " + std::to_string(sel) + (rowcopy ? " with" : " without"));
      Solver r(p, rowcopy);
      r.param.selection[1] = sel;
      r.param.primalrestrictsel = 60;
      r.solve();
      ASSERT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
      EXPECT_LT(psimplextest::kkt(r), 1e-9);
      if (sel == 1 && rowcopy) ref = r.objective();
      EXPECT_NEAR(r.objective(), ref, 1e-9 * (1.0 + std::fabs(ref)));
    }
  }
}

// The weights of steepest edge (method 3) are the reference norms of the
// columns: with the framework taken at the slack basis, a nonbasic
// structural's weight is 1 plus the squares of B^-1 a_j over the positions
// that hold structurals. They stay so through phase 1, where the phase-1
// costs change in the same iterations (their update reuses the loop's
// vectors). Checked after every iteration of the first phase. In the
// second problem basic items leave at a bound they were violating: as
// nonbasics their reduced costs must drop the phase-1 cost they had, else
// the accuracy check rejects them when they are priced and penalizes their
// weights.
TEST(PrimalSimplex, SteepestEdgeWeightsStayExactInPhaseOne) {
  for (const Problem &p : {randomproblem(30, 80, 4, 21), randomproblem(30, 90, 4, 110)}) {
    const int32_t m = p.m, n = p.n;
    int32_t phaseone = 0, checked = 0;
    for (int32_t k = 1; k <= 200; ++k) {
      SCOPED_TRACE(k);
      Solver r(p);
      r.param.selection[1] = 3;
      r.param.primalrestrictsel = 0;
      r.param.degen = 0;
      r.param.maxiter[1] = k;
      r.solve();
      if (r.info.resp != SIMPLEX_MAXITER || r.solsta != SIMPLEX_SOL_UNKNOWN) break;
      phaseone = k;
      // [B | I] by positions, reduced to [I | B^-1] with row pivoting.
      std::vector<std::vector<double>> M(m, std::vector<double>(2 * m, 0.0));
      for (int32_t q = 0; q < m; ++q) {
        const int32_t b = r.basis[q];
        if (b < m)
          M[b][q] = -1.0;
        else
          for (const auto &[i, v] : p.cols[b - m]) M[i][q] = v;
        M[q][m + q] = 1.0;
      }
      for (int32_t c = 0; c < m; ++c) {
        int32_t piv = c;
        for (int32_t i = c + 1; i < m; ++i)
          if (std::fabs(M[i][c]) > std::fabs(M[piv][c])) piv = i;
        std::swap(M[c], M[piv]);
        const double d = M[c][c];
        for (double &v : M[c]) v /= d;
        for (int32_t i = 0; i < m; ++i) {
          if (i == c || M[i][c] == 0.0) continue;
          const double f = M[i][c];
          for (int32_t t = 0; t < 2 * m; ++t) M[i][t] -= f * M[c][t];
        }
      }
      for (int32_t j = 0; j < n; ++j) {
        if (r.skx[j] == SIMPLEX_SK_BS || r.skx[j] == SIMPLEX_SK_FX) continue;
        double w = 1.0;
        for (int32_t q = 0; q < m; ++q) {
          if (r.basis[q] < m) continue;
          double z = 0.0;
          for (const auto &[i, v] : p.cols[j]) z += M[q][m + i] * v;
          w += z * z;
        }
        EXPECT_NEAR(r.cw[j], w, 1e-9 * w) << "column " << j;
        ++checked;
      }
    }
    EXPECT_GE(phaseone, 10);
    EXPECT_GT(checked, 0);
  }
}

// The developer log: silent at level 0; at the top levels every line kind of
// the loop appears (and the debug checks that go with it run).
TEST(PrimalSimplex, LogLevels) {
  for (int32_t sel : {1, 5}) {
    for (int32_t phaseone : {1, 2}) {
      Solver quiet(equalities());
      quiet.param.selection[1] = sel;
      quiet.param.selectifmethod[1] = phaseone;
      quiet.solve();
      EXPECT_EQ(quiet.solsta, SIMPLEX_SOL_OPTIMAL);
      EXPECT_TRUE(quiet.env.log.empty()) << quiet.env.log;
      Solver loud(equalities());
      loud.param.selection[1] = sel;
      loud.param.selectifmethod[1] = phaseone;
      loud.param.loglevel = 11;
      loud.param.detaillog = 2;
      loud.solve();
      EXPECT_EQ(loud.solsta, SIMPLEX_SOL_OPTIMAL);
      EXPECT_NEAR(loud.objective(), quiet.objective(), 1e-12);
      for (const char *line : {"Iteration", "min(uii)", "pobj (upd)", "numpbi", "Sum pbi. (ci)",
                               "pivot(ftran)", "mins"})
        EXPECT_NE(loud.env.log.find(line), std::string::npos) << line;
      if (phaseone == 2) {
        EXPECT_NE(loud.env.log.find("targetinfj"), std::string::npos);
      }
    }
  }
  Solver two(textbook());  // phase 2 only: the lines after its ratio tests
  two.param.loglevel = 6;
  two.solve();
  EXPECT_EQ(two.solsta, SIMPLEX_SOL_OPTIMAL);
  for (const char *line : {"s(select)", "s(step)", "s(comp)", "skx : "})
    EXPECT_NE(two.env.log.find(line), std::string::npos) << line;
}

}  // namespace primalsimplextest
