/*
 * Builds small cone problems, runs the normalisation routines on cone 0 and checks the change
 * records, the replacement cone and its rows. A changed cone is taken out of force and its
 * replacement is appended as cone 1, so the tests read cone 1 and any row index past those the
 * problem defined. Fixed examples pin down exact record contents, a random test compares the old
 * and new cone point by point, and the last tests cover failing allocations and a broken
 * precondition.
 */
#include "optimize/conic/conicnorm.h"

#include <gtest/gtest.h>

#include <kovra.h>

#include <random>

#include "conicfix.h"

namespace conicnorm_test {

using namespace conicfix;

const double kRoot2 = 1.4142135623730951;

// Reads a normalisation record (kinds 2 and 3).
struct Norm {
  int32_t kind, cone, first;
  std::vector<int32_t> R;
  std::vector<double> Q;
  int32_t T, Z;
};
// The record is packed: three int32, d int32, d doubles, two int32, so 12d + 20 bytes. For d = 4
// that is 68, with the doubles starting at byte 28. This is not a multiple of 8, hence memcpy
// instead of a pointer cast. The record stores no length, so d must be the member count of the
// original cone.
Norm readnorm(const conicref *ref, uint64_t i, int32_t d) {
  const std::vector<uint8_t> r = record(ref, i);
  EXPECT_EQ(r.size(), 12u * d + 20);
  Norm n;
  n.R.resize(d);
  n.Q.resize(d);
  const uint8_t *p = r.data();
  std::memcpy(&n.kind, p, 4);
  std::memcpy(&n.cone, p + 4, 4);
  std::memcpy(&n.first, p + 8, 4);
  std::memcpy(n.R.data(), p + 12, 4 * d);
  std::memcpy(n.Q.data(), p + 12 + 4 * d, 8 * d);
  std::memcpy(&n.T, p + 12 + 12 * d, 4);
  std::memcpy(&n.Z, p + 16 + 12 * d, 4);
  return n;
}

TEST(ConicNorm, QuadraticExamples) {
  prtest::Env env;
  {
    // Three free variables: nothing to do.
    Problem p;
    std::vector<int64_t> m;
    for (int j = 0; j < 3; ++j) m.push_back(p.unit(p.var(freebound())));
    p.cone(CONE_QUAD, m);
    Ref ref(p.make(env));
    ASSERT_EQ(conic_normalizequadratic(ref, 0), 0);
    EXPECT_EQ(numrecords(ref), 0u);
    EXPECT_TRUE(conic_inforce(ref, 0));
  }
  {
    // (x0, 3, x1, 4), x1 boxed: (x0, x1, 5).
    Problem p;
    const int64_t r0 = p.unit(p.var(freebound())), r1 = p.constant(3);
    const int64_t r2 = p.unit(p.var(box(0, 1))), r3 = p.constant(4);
    p.cone(CONE_QUAD, {r0, r1, r2, r3});
    Ref ref(p.make(env));
    ASSERT_EQ(conic_normalizequadratic(ref, 0), 0);
    ASSERT_EQ(kinds(ref), (std::vector<int32_t>{2}));
    const Norm n = readnorm(ref, 0, 4);
    EXPECT_EQ(n.cone, 0);
    EXPECT_EQ(n.first, 1);
    // The varying members move ahead of the constants: members 1 and 2 trade places, while the
    // head stays first.
    EXPECT_EQ(n.R, (std::vector<int32_t>{0, 2, 1, 3}));
    EXPECT_EQ(n.Q, (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(n.T, 2);
    EXPECT_EQ(n.Z, 0);
    EXPECT_FALSE(conic_inforce(ref, 0));
    EXPECT_EQ(members(ref, 1), (std::vector<int64_t>{r0, r2, 4}));
    // The problem has rows 0 to 3, so row 4 is the appended one: no terms and the constant sqrt(9
    // + 16) = 5.
    EXPECT_EQ(rowof(ref, 4), (std::pair<Terms, double>{{}, 5.0}));
  }
  {
    // (x0, x1, 0), x1 >= 0: the zero member goes.
    Problem p;
    const int64_t r0 = p.unit(p.var(freebound())), r1 = p.unit(p.var(lower(0)));
    p.cone(CONE_QUAD, {r0, r1, p.constant(0)});
    Ref ref(p.make(env));
    ASSERT_EQ(conic_normalizequadratic(ref, 0), 0);
    const Norm n = readnorm(ref, 0, 3);
    EXPECT_EQ(n.R, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(n.T, 1);
    EXPECT_EQ(n.Z, 1);
    // Only the zero is dropped; both remaining members keep their own rows and no constant row
    // takes its place.
    EXPECT_EQ(members(ref, 1), (std::vector<int64_t>{r0, r1}));
  }
  {
    // (x0, -x1), x1 >= 0: the member is bounded above and is negated.
    Problem p;
    const int64_t r0 = p.unit(p.var(freebound()));
    // This variable gets no unit row, so -x1 is row 1 and the negated copy made by the
    // normalisation is row 2. The sign of a member after the head does not matter to a quadratic
    // cone, which is why the factor -1 is allowed.
    p.var(lower(0));
    p.cone(CONE_QUAD, {r0, p.row({{1, -1.0}})});
    Ref ref(p.make(env));
    ASSERT_EQ(conic_normalizequadratic(ref, 0), 0);
    const Norm n = readnorm(ref, 0, 2);
    EXPECT_EQ(n.Q, (std::vector<double>{1, -1}));
    EXPECT_EQ(n.T, 0);
    EXPECT_EQ(members(ref, 1), (std::vector<int64_t>{r0, 2}));
    EXPECT_EQ(rowof(ref, 2).first, (Terms{{1, 1.0}}));
  }
}

// A head variable with only an upper bound gets the lower bound its head
// implies, -c/a (for the head 2 x0 + 3: -1.5); a plain variable head gets 0.
TEST(ConicNorm, HeadGetsTheImpliedLowerBound) {
  prtest::Env env;
  struct Case {
    double a, c, bound;
  } cases[] = {{2, 3, -1.5}, {1, 0, 0.0}, {0.5, -2, 4}};
  for (const Case &t : cases) {
    Problem p;
    p.var(upper(10));
    p.var(box(0, 1));
    // The constant 0 is there to be dropped, which is what brings a kind 2 record after the kind 4
    // record of the bound.
    p.cone(CONE_QUAD, {p.row({{0, t.a}}, t.c), p.unit(1), p.constant(0)});
    Ref ref(p.make(env));
    ASSERT_EQ(conic_normalizequadratic(ref, 0), 0);
    ASSERT_EQ(kinds(ref), (std::vector<int32_t>{4, 2}));
    EXPECT_EQ(record(ref, 0), Bytes().i32(4).i32(0).i32(0).i32(0).f64(t.a).f64(t.bound).b);
    EXPECT_EQ(ref->blx[0], t.bound);
    // The variable started with an upper bound only, so the bit has to be set along with the value
    // in blx.
    EXPECT_TRUE(conic_bit(ref->varbits, 0, CONIC_LO));
    // With a = 1 and c = 0, -c/a is -0.0, which compares equal to 0.0. Only the sign bit shows
    // that a positive zero was stored.
    EXPECT_EQ(std::signbit(ref->blx[0]), std::signbit(t.bound));
  }
}

TEST(ConicNorm, ConstantQuadraticCones) {
  prtest::Env env;
  {
    Problem p;
    p.cone(CONE_QUAD, {p.constant(1), p.constant(3)});
    Ref ref(p.make(env));
    // Infeasibility is not an error return: the result is still 0 and the verdict is left in
    // prosta and solsta.
    ASSERT_EQ(conic_normalizequadratic(ref, 0), 0);
    EXPECT_EQ(ref->prosta, KVR_PRO_STA_PRIM_INFEAS);
    EXPECT_EQ(ref->solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
    // Residual of (1, 3): (-1, 1); the duals are its negative.
    EXPECT_EQ((std::vector<double>(ref->doty, ref->doty + 2)), (std::vector<double>{1, -1}));
    EXPECT_EQ(ref->statusconic[0], 0);
  }
  {
    Problem p;
    // A boundary case: 5 equals sqrt(9 + 16), and equality counts as satisfied, so the cone goes
    // without a verdict.
    p.cone(CONE_QUAD, {p.constant(5), p.constant(3), p.constant(4)});
    Ref ref(p.make(env));
    ASSERT_EQ(conic_normalizequadratic(ref, 0), 0);
    EXPECT_EQ(kinds(ref), (std::vector<int32_t>{1}));
    EXPECT_EQ(ref->prosta, 0);
  }
}

TEST(ConicNorm, RotatedExamples) {
  prtest::Env env;
  {
    // (2, 8, x0) becomes (10/sqrt 2, x0, -6/sqrt 2).
    Problem p;
    const int64_t r2 = p.unit(p.var(freebound()));
    p.cone(CONE_RQUAD, {p.constant(2), p.constant(8), r2});
    Ref ref(p.make(env));
    ASSERT_EQ(conic_normalizerotatedquadratic(ref, 0), 0);
    EXPECT_EQ(record(ref, 0), Bytes().i32(5).i32(0).i32(1).b);
    ASSERT_EQ(conic_getcone(ref, 1)->ct, CONE_QUAD);
    const std::vector<int64_t> m = members(ref, 1);
    EXPECT_EQ(m[1], r2);
    // With u = 2 and v = 8 the new constants are (u + v)/sqrt 2 and (u - v)/sqrt 2, and 100/2 -
    // 36/2 = 32 = 2uv. The comparison is exact, so multiplying by a rounded 1/sqrt 2 instead of
    // dividing could fail in the last bit.
    EXPECT_EQ(rowof(ref, m[0]).second, 10 / kRoot2);
    EXPECT_EQ(rowof(ref, m[2]).second, -6 / kRoot2);
    // Both admit exactly x0^2 <= 32.
    for (double x0 : {-5.66, -5.65, 0.0, 5.65, 5.66})
      EXPECT_EQ(incone(ref, 1, {x0}, 0), x0 * x0 <= 32) << x0;
  }
  {
    Problem p;
    std::vector<int64_t> m;
    for (int j = 0; j < 3; ++j) m.push_back(p.unit(p.var(freebound())));
    p.cone(CONE_RQUAD, m);
    Ref ref(p.make(env));
    ASSERT_EQ(conic_normalizerotatedquadratic(ref, 0), 0);
    // Free heads get no implied lower bound here, unlike a head variable that has only an upper
    // bound.
    EXPECT_EQ(numrecords(ref), 0u);
  }
  {
    // (x0, x1, 3, 4), x0, x1 >= 0: (x0, x1, 5).
    Problem p;
    const int64_t r0 = p.unit(p.var(lower(0))), r1 = p.unit(p.var(lower(0)));
    p.cone(CONE_RQUAD, {r0, r1, p.constant(3), p.constant(4)});
    Ref ref(p.make(env));
    ASSERT_EQ(conic_normalizerotatedquadratic(ref, 0), 0);
    const Norm n = readnorm(ref, 0, 4);
    EXPECT_EQ(n.kind, 3);
    EXPECT_EQ(n.T, 2);
    EXPECT_EQ(n.Z, 0);
    EXPECT_EQ(conic_getcone(ref, 1)->ct, CONE_RQUAD);
    const std::vector<int64_t> m = members(ref, 1);
    // Stops the test before m[2] is read if the constants were not merged into one member.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0], r0);
    EXPECT_EQ(m[1], r1);
    EXPECT_EQ(rowof(ref, m[2]).second, 5.0);
  }
  {
    // A free first head and a boxed second head trade places.
    Problem p;
    const int64_t r0 = p.unit(p.var(freebound())), r1 = p.unit(p.var(box(0, 2)));
    p.cone(CONE_RQUAD, {r0, r1, p.unit(p.var(freebound()))});
    Ref ref(p.make(env));
    ASSERT_EQ(conic_normalizerotatedquadratic(ref, 0), 0);
    // The heads enter only through their product, so swapping them keeps the cone. The new order
    // alone is enough to cause a record and a replacement, although there is no constant to merge.
    EXPECT_EQ(readnorm(ref, 0, 3).R, (std::vector<int32_t>{1, 0, 2}));
    EXPECT_EQ(members(ref, 1), (std::vector<int64_t>{r1, r0, 2}));
  }
  {
    // A power cone with one left member is the quadratic cone on its members.
    Problem p;
    std::vector<int64_t> m;
    for (int j = 0; j < 3; ++j) m.push_back(p.unit(p.var(freebound())));
    p.cone(CONE_PPOW, m, {1.0});
    Ref ref(p.make(env));
    ASSERT_EQ(conic_changeprimalpowertoquadratic(ref, 0), 0);
    EXPECT_EQ(record(ref, 0), Bytes().i32(32).i32(0).i32(1).b);
    EXPECT_EQ(conic_getcone(ref, 1)->ct, CONE_QUAD);
    // The same rows are reused in the same order; only the cone type changes.
    EXPECT_EQ(members(ref, 1), m);
  }
}

TEST(ConicNorm, MarkConeVars) {
  prtest::Env env;
  Problem p;
  for (int j = 0; j < 3; ++j) p.var(freebound());
  p.var(lower(0));
  p.var(fixed(1));
  // One row shared by cones 0 and 1, so x3 is new in the first and already seen in the second.
  const int64_t x3 = p.unit(3);
  p.cone(CONE_QUAD, {p.unit(0), x3, p.unit(4)});
  p.cone(CONE_QUAD, {p.unit(1), x3, p.row({{1, 1.0}, {2, 1.0}})});
  p.cone(CONE_QUAD, {p.unit(2)});
  Ref ref(p.make(env));
  conic_setoff(ref, 2);
  uint32_t bits[1];
  // Neither array starts at zero: bits has no initial value and counts holds -1. The call must
  // therefore clear what it writes, and the -1 left in counts[2] shows that a cone switched off is
  // skipped.
  int32_t counts[3] = {-1, -1, -1};
  conic_markconevars(ref, bits, counts);
  // Cone 0: x0 free and new (1), x3 bounded and new (0), a constant (0).
  // Cone 1: x1 free and new (1), x3 seen before (1), two free terms (1).
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[1], 3);
  EXPECT_EQ(counts[2], -1);
  // Variables 0, 1 and 3 are marked. Variable 2 occurs only in a two-term row and in the cone
  // switched off, and variable 4 is fixed, so neither is.
  EXPECT_EQ(bits[0], 0b1011u);
}

// For random cones of random member kinds (single variables with every bound
// pattern and sign, general rows, zero and non-zero constants) the normalised
// cone holds at exactly the points where the original does, and the added
// head bounds hold wherever the original holds.
TEST(ConicNorm, NormalisationKeepsTheCone) {
  std::mt19937 gen(4321);
  std::uniform_real_distribution<double> U(-2, 2);
  std::uniform_int_distribution<int> pick(0, 6), dim(2, 6);
  int changed = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const uint32_t ct = trial % 2 ? CONE_RQUAD : CONE_QUAD;
    Problem p;
    std::vector<int64_t> m;
    // A rotated cone has two heads, so it gets one more member: 3 to 7 instead of 2 to 6.
    const int d = dim(gen) + (ct == CONE_RQUAD);
    int nonconst = 0;
    for (int i = 0; i < d; ++i) {
      const int kind = pick(gen);
      // The product of two draws can be negative, so the parity of kind does not settle the sign:
      // draws 1.5 and -1 with an even kind give 1 - 1.5 = -0.5.
      const double a = kind % 2 ? -1 - U(gen) * U(gen) : 1 + U(gen) * U(gen);
      // Kind 5 is a zero constant anywhere. Kind 6 is a random constant in the first two places
      // and a general row of two free variables after them.
      if (kind == 5 || (kind == 6 && i < 2)) {
        m.push_back(p.constant(kind == 5 ? 0.0 : U(gen)));
        continue;
      }
      ++nonconst;
      const Bound b = kind < 2 ? lower(U(gen)) : kind < 4 ? upper(U(gen)) : kind == 4 ? box(-1, 1) : freebound();
      const int32_t j = p.var(b);
      m.push_back(kind == 6 ? p.row({{j, a}, {p.var(freebound()), U(gen)}}, U(gen)) : p.row({{j, a}}, U(gen)));
    }
    // A single varying member is the reduction pass's business.
    if (nonconst < 2) continue;
    p.cone(ct, m);
    prtest::Env env;
    Ref ref(p.make(env));
    const int32_t nv = ref->numvar;
    std::vector<double> bl(ref->blx, ref->blx + nv);
    // Taken before the call, with three bits per variable, to tell added lower bounds from those
    // already there.
    std::vector<uint32_t> bits(ref->varbits, ref->varbits + bitvec_words(3 * nv));
    const int32_t res = ct == CONE_QUAD ? conic_normalizequadratic(ref, 0)
                                        : conic_normalizerotatedquadratic(ref, 0);
    ASSERT_EQ(res, 0);
    ASSERT_EQ(ref->prosta, 0);
    // A cone still in force was left alone, so there is no cone 1 to compare with.
    if (conic_inforce(ref, 0)) continue;
    ++changed;
    ASSERT_EQ(ref->numcone, 2);
    for (int sample = 0; sample < 200; ++sample) {
      std::vector<double> x(nv);
      // Points ignore the variable bounds, so an original bound may well be violated; only bounds
      // the normalisation added must follow from the cone.
      for (double &v : x) v = 2 * U(gen);
      // Points within about 1e-7 of the boundary count as neither in nor out, since rounding could
      // decide them differently for the two cones.
      const bool in = incone(ref, 0, x, -1e-7), out = !incone(ref, 0, x, 1e-7);
      if (in) {
        EXPECT_TRUE(incone(ref, 1, x, 1e-9)) << trial;
        for (int32_t j = 0; j < nv; ++j) {
          if (!bitvec_test(bits.data(), 3 * j) && conic_bit(ref->varbits, j, CONIC_LO)) {
            EXPECT_GE(x[j], ref->blx[j] - 1e-9) << trial;
          }
        }
      }
      if (out) {
        EXPECT_FALSE(incone(ref, 1, x, 0)) << trial;
      }
    }
  }
  // Skipped and unchanged trials check nothing, so more than a third of the 300 must have led to a
  // real comparison.
  EXPECT_GT(changed, 100);
}

TEST(ConicNorm, AllocationFailures) {
  // Each build takes a different path: merging constants and negating a member, swapping heads,
  // turning a rotated cone into a quadratic one, and finding a constant cone infeasible.
  std::function<void(Problem &)> builds[] = {
      [](Problem &p) {
        p.var(freebound());
        p.var(box(0, 1));
        p.cone(CONE_QUAD, {p.unit(0), p.constant(3), p.row({{1, -1.0}}), p.constant(4)});
      },
      [](Problem &p) {
        p.var(lower(0));
        p.var(freebound());
        p.cone(CONE_RQUAD, {p.unit(1), p.unit(0), p.constant(2), p.constant(0)});
      },
      [](Problem &p) {
        p.var(freebound());
        p.cone(CONE_RQUAD, {p.constant(2), p.constant(8), p.unit(0)});
      },
      [](Problem &p) { p.cone(CONE_QUAD, {p.constant(1), p.constant(3)}); },
  };
  for (auto &build : builds) {
    Problem p;
    build(p);
    const uint32_t ct = p.cones[0].ct;
    EXPECT_GE(oomsweep([&](prtest::Env &env) { return p.make(env); },
                       [ct](conicref *ref) {
                         return ct == CONE_QUAD ? conic_normalizequadratic(ref, 0)
                                                : conic_normalizerotatedquadratic(ref, 0);
                       }),
              1);
  }
}

TEST(ConicNormDeath, SingleVaryingMember) {
  prtest::Env env;
  Problem p;
  p.var(freebound());
  // (x0, 3) only says x0 >= 3, which is a bound. Callers must reduce such a cone first, because
  // the normalisation aborts on it, naming the cone index 0 and the member count 2.
  p.cone(CONE_QUAD, {p.unit(0), p.constant(3)});
  Ref ref(p.make(env));
  EXPECT_DEATH(conic_normalizequadratic(ref, 0), "Singleton in normalize quadratic k: 0 d: 2");
}

}  // namespace conicnorm_test
