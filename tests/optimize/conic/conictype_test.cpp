/*
 * Checks the pass that rewrites cones into simpler types. RewriteExamples compares the new cones,
 * rows, weights and records with exact expectations, and RewritesKeepTheCone samples points to
 * confirm that old and new cones describe the same set. The remaining tests cut off memory at
 * successive allocations or give a bad row number. A rewritten cone stays in the list but is no
 * longer in force, and its replacements are appended, so cone numbers stay stable and a
 * replacement can itself be rewritten later in the pass.
 */
#include "optimize/conic/conictype.h"

#include <gtest/gtest.h>

#include <random>

#include "conicfix.h"

namespace conictype_test {

using namespace conicfix;

// One over the square root of 2, the factor that cancels the 2 in the rotated cone's inequality.
const double kC = 0.7071067811865475;

// Cone 0 of type ct over the unit rows of n free variables.
Problem over(uint32_t ct, int32_t n, std::vector<double> w = {}) {
  Problem p;
  std::vector<int64_t> m;
  // Row j is the unit row of variable j, so in the tests below member numbers below n can be read
  // as variable numbers, and rows made by a rewrite start at n.
  for (int32_t j = 0; j < n; ++j) m.push_back(p.unit(p.var(freebound())));
  p.cone(ct, m, std::move(w));
  return p;
}

void expectweights(const conicref *ref, int32_t k, std::vector<double> w) {
  const std::vector<double> got = weights(ref, k);
  // The sizes must agree before the loop reads got by the indices of w.
  ASSERT_EQ(got.size(), w.size()) << "cone " << k;
  for (size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(got[i], w[i], 1e-15) << "cone " << k;
}

void expectcone(const conicref *ref, int32_t k, uint32_t ct, std::vector<int64_t> m) {
  EXPECT_EQ(conic_getcone(ref, k)->ct, ct) << "cone " << k;
  EXPECT_EQ(members(ref, k), m) << "cone " << k;
  // Suits final cones only; a cone that was itself rewritten has to be checked by its parts.
  EXPECT_TRUE(conic_inforce(ref, k)) << "cone " << k;
}

TEST(ConicType, RewriteExamples) {
  struct Case {
    const char *name;
    Problem problem;
    std::vector<int32_t> kinds;
    std::function<void(const conicref *)> check;
  } cases[] = {
      {"power 1/2 1/2 to rotated", over(CONE_PPOW, 3, {0.5, 0.5}), {33},
       [](const conicref *ref) {
         // sqrt(x0 * x1) >= |x2| is the same as 2 * (kC x0) * (kC x1) >= x2^2. The heads need the
         // scaled rows 3 and 4, while the tail keeps row 2.
         expectcone(ref, 1, CONE_RQUAD, {3, 4, 2});
         EXPECT_EQ(rowof(ref, 3).first, (Terms{{0, kC}}));
         EXPECT_EQ(rowof(ref, 4).first, (Terms{{1, kC}}));
         EXPECT_FALSE(conic_inforce(ref, 0));
         EXPECT_EQ(record(ref, 0), Bytes().i32(33).i32(0).i32(1).b);
       }},
      {"nearly equal weights", over(CONE_PPOW, 3, {0.5 + 5e-15, 0.5 - 5e-15}), {33}, nullptr},
      {"unequal weights", over(CONE_PPOW, 3, {0.5 + 1e-13, 0.5 - 1e-13}), {},
       [](const conicref *ref) { EXPECT_TRUE(conic_inforce(ref, 0)); }},
      {"three weights", over(CONE_PPOW, 4, {0.2, 0.3, 0.5}), {30},
       [](const conicref *ref) {
         EXPECT_EQ(ref->numvar, 5);
         EXPECT_EQ(rowof(ref, 4).first, (Terms{{4, 1.0}}));
         // The new variable must be free, because a bound on it could cut off points of the
         // original cone.
         EXPECT_FALSE(conic_bit(ref->varbits, 4, CONIC_LO) || conic_bit(ref->varbits, 4, CONIC_UP));
         expectcone(ref, 1, CONE_PPOW, {0, 4, 3});
         // With the new variable t = x4 the cone splits into x0^0.2 * t^0.8 >= |x3| and x1^0.375 *
         // x2^0.625 >= |t|. The weights of the second cone are 0.3 and 0.5 divided by their sum
         // 0.8.
         expectweights(ref, 1, {0.2, 0.8});
         expectcone(ref, 2, CONE_PPOW, {1, 2, 4});
         expectweights(ref, 2, {0.375, 0.625});
         EXPECT_EQ(record(ref, 0), Bytes().i32(30).i32(0).i32(1).i32(4).b);
       }},
      {"four equal weights", over(CONE_PPOW, 5, {0.25, 0.25, 0.25, 0.25}), {30, 33},
       [](const conicref *ref) {
         // Four left members need two new variables on top of the five. One record covers the
         // whole chain.
         EXPECT_EQ(ref->numvar, 7);
         expectcone(ref, 1, CONE_PPOW, {0, 5, 4});
         expectweights(ref, 1, {0.25, 0.75});
         expectcone(ref, 2, CONE_PPOW, {1, 6, 5});
         // What is left after the first member weighs 0.75, so 0.25 becomes 1/3 and the other two
         // together 2/3.
         expectweights(ref, 2, {1.0 / 3, 2.0 / 3});
         // The last link has equal weights and is rewritten once more, into the rotated cone 4
         // with the scaled rows 7 and 8.
         EXPECT_FALSE(conic_inforce(ref, 3));
         expectweights(ref, 3, {0.5, 0.5});
         expectcone(ref, 4, CONE_RQUAD, {7, 8, 6});
         EXPECT_EQ(members(ref, 3), (std::vector<int64_t>{2, 3, 6}));
       }},
      {"two left members, two right", over(CONE_PPOW, 4, {0.3, 0.7}), {31},
       [](const conicref *ref) {
         expectcone(ref, 1, CONE_PPOW, {0, 1, 4});
         expectweights(ref, 1, {0.3, 0.7});
         // The new variable stands between the two sides: the power product is at least x4, and x4
         // is at least the norm of members 2 and 3.
         expectcone(ref, 2, CONE_QUAD, {4, 2, 3});
         EXPECT_EQ(record(ref, 0), Bytes().i32(31).i32(0).i32(1).i32(4).b);
       }},
      {"three left members, three right", over(CONE_PPOW, 6, {0.2, 0.3, 0.5}), {30, 31},
       [](const conicref *ref) {
         // The left side is split first and cone 1 keeps all three right members: 2 + 3 = 5. The
         // right side is then split off with a second new variable, x7.
         EXPECT_EQ(conic_getcone(ref, 1)->dim, 5);
         expectweights(ref, 1, {0.2, 0.8});
         EXPECT_FALSE(conic_inforce(ref, 1));
         expectcone(ref, 3, CONE_PPOW, {0, 6, 7});
         expectcone(ref, 4, CONE_QUAD, {7, 3, 4, 5});
       }},
      {"dual geometric mean", over(CONE_DGM, 3), {39, 29, 33},
       [](const conicref *ref) {
         // Three rewrites in a row: cone 1 is the dual power cone, cone 2 the primal one and cone
         // 3 the rotated one.
         EXPECT_EQ(conic_getcone(ref, 1)->ct, CONE_DPOW);
         expectweights(ref, 2, {0.5, 0.5});
         // Going from the dual to the primal power cone divides a left member by its weight, 1 /
         // 0.5 = 2. The rotation then scales that row again, giving 2 * kC below.
         EXPECT_EQ(rowof(ref, 3).first, (Terms{{0, 2.0}}));
         expectcone(ref, 3, CONE_RQUAD, {5, 6, 2});
         EXPECT_EQ(rowof(ref, 5).first, (Terms{{0, 2.0 * kC}}));
       }},
      {"primal geometric mean", over(CONE_PGM, 3), {38, 33},
       [](const conicref *ref) { expectcone(ref, 2, CONE_RQUAD, {3, 4, 2}); }},
      {"dual exponential", over(CONE_DEXP, 3), {28},
       [](const conicref *ref) {
         // The head is scaled by e, and the other two members change both sign and place: row 4
         // comes from x2 and row 5 from x1.
         expectcone(ref, 1, CONE_PEXP, {3, 4, 5});
         EXPECT_EQ(rowof(ref, 3).first, (Terms{{0, 2.718281828459045}}));
         EXPECT_EQ(rowof(ref, 4).first, (Terms{{2, -1.0}}));
         EXPECT_EQ(rowof(ref, 5).first, (Terms{{1, -1.0}}));
       }},
      {"zero cone", over(CONE_ZEROVEC, 2), {15},
       [](const conicref *ref) {
         expectcone(ref, 1, CONE_ZERO, {0});
         expectcone(ref, 2, CONE_ZERO, {1});
         EXPECT_EQ(conic_getcone(ref, 2)->val, 0.0);
       }},
      {"empty zero cone", over(CONE_ZEROVEC, 0), {},
       [](const conicref *ref) { EXPECT_TRUE(conic_inforce(ref, 0)); }},
      {"free cone", over(CONE_FREE, 3), {16},
       [](const conicref *ref) {
         EXPECT_EQ(record(ref, 0), Bytes().i32(16).i32(0).b);
         // A free cone restricts nothing, so it is switched off and recorded without a
         // replacement.
         EXPECT_EQ(ref->numcone, 1);
         EXPECT_FALSE(conic_inforce(ref, 0));
       }},
      {"others stay", over(CONE_PEXP, 3), {}, nullptr},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    Ref ref(c.problem.make(env));
    ASSERT_EQ(conic_changeconetypes(ref), 0);
    EXPECT_EQ(kinds(ref), c.kinds);
    if (c.check) c.check(ref);
  }
}

// Random members m = A x + g; the original cone holds at x exactly when the
// new cones hold at x extended by the new variables: at the witness when it
// holds, and at no values of them when it does not.
TEST(ConicType, RewritesKeepTheCone) {
  struct Case {
    uint32_t ct;
    int32_t n;
    std::vector<double> w;
    // Values of the new variables that satisfy the new cones when m lies in the old one.
    std::function<std::vector<double>(const std::vector<double> &m)> witness;
  };
  // Builds the witness for a chain of splits. Each new variable is the weighted geometric mean of
  // the left members still to come, with rho the sum of their weights. For 0.2, 0.3, 0.5 there is
  // one, (m1^0.3 * m2^0.5)^(1/0.8). w is captured by value because the argument is gone when the
  // function runs.
  auto chain = [](std::vector<double> w) {
    return [w](const std::vector<double> &m) {
      std::vector<double> t;
      double rho = 1 - w[0];
      for (size_t i = 1; i + 1 < w.size(); ++i) {
        double logp = 0;
        // The logarithm needs positive left members, which is why the witness is called just for
        // points counted as inside.
        for (size_t l = i; l < w.size(); ++l) logp += w[l] * std::log(m[l]);
        t.push_back(std::exp(logp / rho));
        rho -= w[i];
      }
      return t;
    };
  };
  const Case cases[] = {
      {CONE_DEXP, 3, {}, nullptr},
      {CONE_DPOW, 3, {0.3, 0.7}, nullptr},
      {CONE_DPOW, 4, {0.5, 0.5}, nullptr},
      {CONE_PGM, 3, {}, nullptr},
      {CONE_DGM, 3, {}, nullptr},
      {CONE_PPOW, 3, {0.5, 0.5}, nullptr},
      {CONE_PPOW, 4, {0.2, 0.3, 0.5}, chain({0.2, 0.3, 0.5})},
      {CONE_PPOW, 5, {0.1, 0.2, 0.3, 0.4}, chain({0.1, 0.2, 0.3, 0.4})},
      {CONE_PPOW, 4, {0.3, 0.7},
       [](const std::vector<double> &m) {
         return std::vector<double>{std::pow(m[0], 0.3) * std::pow(m[1], 0.7)};
       }},
  };
  std::mt19937 gen(43);
  std::uniform_real_distribution<double> U(-0.5, 2), coef(-0.3, 0.3);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.ct << " n " << c.n);
    // Member i leans on x_i, so that the members vary independently.
    const int32_t nx = c.n;
    Problem p;
    for (int32_t j = 0; j < nx; ++j) p.var(freebound());
    std::vector<int64_t> m;
    for (int32_t i = 0; i < c.n; ++i)
      m.push_back(p.row({{i, 1 + coef(gen)}, {(i + 1) % nx, coef(gen)}}, coef(gen)));
    p.cone(c.ct, m, c.w);
    prtest::Env env;
    Ref ref(p.make(env));
    ASSERT_EQ(conic_changeconetypes(ref), 0);
    const int32_t nt = ref->numvar - nx;
    // New variables appear exactly in the cases that supply a witness for them.
    ASSERT_EQ(nt > 0, c.witness != nullptr);
    auto newcones = [&](const std::vector<double> &x) {
      for (int32_t k = 1; k < ref->numcone; ++k)
        if (conic_inforce(ref, k) && !incone(ref, k, x, 1e-9)) return false;
      return true;
    };
    int inside = 0, outside = 0;
    for (int sample = 0; sample < 2500; ++sample) {
      std::vector<double> x(nx);
      for (double &v : x) v = U(gen);
      // Points within 1e-6 of the boundary count as neither, so rounding cannot decide a sample.
      // The new cones are tested with the much smaller 1e-9.
      const bool in = incone(ref, 0, x, -1e-6), out = !incone(ref, 0, x, 1e-6);
      if (in) {
        ++inside;
        std::vector<double> xe = x;
        if (c.witness) {
          std::vector<double> mv;
          for (int64_t r : members(ref, 0)) mv.push_back(value(ref, r, x));
          for (double t : c.witness(mv)) xe.push_back(t);
        }
        EXPECT_TRUE(newcones(xe)) << "sample " << sample;
      } else if (out) {
        ++outside;
        // Random values can only look for a counterexample, hence 20 tries. Without new variables
        // each try would be the same, so one is enough.
        for (int tries = 0; tries < (nt ? 20 : 1); ++tries) {
          std::vector<double> xe = x;
          for (int32_t i = 0; i < nt; ++i) xe.push_back(3 * U(gen));
          EXPECT_FALSE(newcones(xe)) << "sample " << sample;
        }
      }
    }
    // Guards against a test that passes because hardly any sample fell on one of the sides.
    EXPECT_GT(inside, 20);
    EXPECT_GT(outside, 20);
  }
}

TEST(ConicType, SingleRewritesUnderAllocationFailures) {
  Problem problems[] = {over(CONE_DEXP, 3),
                        over(CONE_DPOW, 3, {0.3, 0.7}),
                        over(CONE_PPOW, 4, {0.2, 0.3, 0.5}),
                        over(CONE_PPOW, 4, {0.3, 0.7}),
                        over(CONE_PPOW, 3, {0.5, 0.5}),
                        over(CONE_ZEROVEC, 2),
                        over(CONE_FREE, 2)};
  for (Problem &p : problems) {
    SCOPED_TRACE(p.cones[0].ct);
    const int failures = oomsweep([&](prtest::Env &env) { return p.make(env); },
                                  [](conicref *ref) { return conic_changeconetypes(ref); });
    EXPECT_GE(failures, 1);
  }
}

// Out of memory in the middle of the pass: the rewrites done so far stay, each
// with its record.
TEST(ConicType, PassStopsAtTheFailure) {
  Problem p = over(CONE_FREE, 2);
  // Rows 2, 3 and 4 repeat the unit rows of variables 0, 1 and 0, to give the three-member cones
  // enough rows.
  for (int32_t j = 0; j < 3; ++j) p.unit(j % 2);
  p.cone(CONE_DEXP, {2, 3, 4});
  p.cone(CONE_PGM, {0, 1, 2});
  int failures = 0;
  for (int64_t n = 0; n < 100; ++n) {
    prtest::Env env;
    Ref ref(p.make(env));
    // Set after make, so that the budget of n allocations is spent by the pass alone.
    env.sys->memman->maxallocs = static_cast<int64_t>(env.sys->memman->table->serial) + n;
    const int32_t res = conic_changeconetypes(ref);
    env.sys->memman->maxallocs = -1;
    int32_t off = 0;
    for (int32_t k = 0; k < ref->numcone; ++k) off += !conic_inforce(ref, k);
    // A cone goes out of force together with the writing of its record, so the two counts agree
    // wherever the pass stops.
    EXPECT_EQ(numrecords(ref), static_cast<uint64_t>(off));
    if (res == 0) {
      // The last record, 33, belongs to the cone that the geometric mean was turned into; appended
      // cones are visited after the original ones.
      EXPECT_EQ(kinds(ref), (std::vector<int32_t>{16, 28, 38, 33}));
      break;
    }
    ++failures;
    EXPECT_EQ(res, 1);
  }
  EXPECT_GE(failures, 3);
}

TEST(ConicTypeDeath, MemberOutsideTheRows) {
  prtest::Env env;
  Problem p = over(CONE_DEXP, 3);
  // Row 7 does not exist, as the problem has three rows. The rewrite must stop at the range check
  // before it reads the row.
  p.cones[0].members[2] = 7;
  Ref ref(p.make(env));
  EXPECT_DEATH(conic_changeconetypes(ref), "i: 7 < 3");
}

}  // namespace conictype_test
