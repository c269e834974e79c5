/*
 * Runs the cone reduction pass and its handlers on small problems and compares the outcome with
 * values worked out by hand. Examples is a table: a case's build fills a Problem, make turns it
 * into a working conicref, conic_reducecones runs on it, and the loop at the end compares record
 * kinds, statuses and duals before calling the case's own check. HandlersUnderAllocationFailures
 * feeds similar problems to single steps under a limited allocator. EvalRow tests how a row splits
 * into a constant and its free terms.
 */
#include "optimize/conic/conicred.h"

#include <gtest/gtest.h>

#include <kovra.h>

#include "conicfix.h"
#include "optimize/conic/conicnorm.h"
#include "optimize/conic/conicredq.h"
#include "optimize/conic/conicredx.h"

namespace conicred_test {

using namespace conicfix;

// Square root of 2 to double precision, used to rotate the two heads of a rotated cone into the
// axes of a plain quadratic cone.
const double kRoot2 = 1.4142135623730951;

// The examples of the reduction pass: cone 0 is the cone examined; x0, x1, ...
// the variables. After the pass: the record kinds, the statuses and, for a
// certificate, the member duals of cone 0.
struct Case {
  const char *name;
  std::function<void(Problem &)> build;
  // Records in the order in which they were written, so a wrong order of reductions fails too.
  // Cases that end in a certificate expect no record at all.
  std::vector<int32_t> kinds;
  // Zero in both means that the pass reached no verdict and the problem is still open.
  int32_t prosta = 0, solsta = 0;
  // Left empty, the shared comparison is skipped; a check may still look at the duals with a
  // tolerance.
  std::vector<double> duals = {};
  std::function<void(const conicref *, prtest::Env &)> check = nullptr;
};

// The stored bound counts only while its bit is set, so tests read bounds through lo and up, which
// turn a missing bound into an infinity.
double lo(const conicref *ref, int32_t j) {
  return conic_bit(ref->varbits, j, CONIC_LO) ? ref->blx[j] : -kInf;
}
double up(const conicref *ref, int32_t j) {
  return conic_bit(ref->varbits, j, CONIC_UP) ? ref->bux[j] : kInf;
}

// Cone 0 over constants and unit rows of variables: each entry is either a
// constant (a double) or -(j + 1) for x_j ... kept simple by two helpers.
struct M {
  // Selects which of the other two fields is read: j when true, c when false.
  bool isvar;
  int32_t j;
  double c;
};
M x(int32_t j) { return {true, j, 0}; }
M c(double v) { return {false, 0, v}; }
// Adds one new row per member, even when a variable repeats, so on a problem without rows, row i
// is member i. The weights w matter for power cones and val is the right-hand side of bound cones.
void cone(Problem &p, uint32_t ct, std::vector<M> ms, std::vector<double> w = {}, double val = 0) {
  std::vector<int64_t> rows;
  for (const M &m : ms) rows.push_back(m.isvar ? p.unit(m.j) : p.constant(m.c));
  p.cone(ct, rows, std::move(w), val);
}

TEST(ConicRed, Examples) {
  const Case cases[] = {
      {"no cones", [](Problem &p) { p.var(freebound()); }, {}},
      {"three varying members are not examined",
       [](Problem &p) {
         for (int j = 0; j < 3; ++j) p.var(freebound());
         cone(p, CONE_QUAD, {x(0), x(1), x(2)});
       },
       {}},
      {"quadratic cone of dimension 1",
       [](Problem &p) {
         p.var(freebound());
         cone(p, CONE_QUAD, {x(0)});
       },
       {7, 21}, 0, 0, {},
       [](const conicref *ref, prtest::Env &) {
         // A quadratic cone of one member says x0 >= 0. Cone 0 gives way to the new cone 1, which
         // then becomes a bound. The second record holds the state before the change, flags 0 and
         // minus infinity, because x0 was free.
         EXPECT_EQ(record(ref, 0), Bytes().i32(7).i32(0).i32(1).b);
         EXPECT_EQ(lo(ref, 0), 0.0);
         EXPECT_EQ(record(ref, 1), Bytes().i32(21).i32(1).i32(0).u8(0).f64(-kInf).b);
       }},
      {"rotated cone of dimension 2",
       [](Problem &p) {
         p.var(freebound());
         p.var(upper(5));
         // With no tail the cone asks only that both heads are nonnegative, which gives two lower
         // bounds. The upper bound 5 on x1 must survive.
         cone(p, CONE_RQUAD, {x(0), x(1)});
       },
       {11, 21, 21}, 0, 0, {},
       [](const conicref *ref, prtest::Env &) {
         EXPECT_EQ(lo(ref, 0), 0.0);
         EXPECT_EQ(lo(ref, 1), 0.0);
         EXPECT_EQ(up(ref, 1), 5.0);
       }},
      {"lower cone gives a lower bound",
       [](Problem &p) {
         p.var(box(0, 10));
         // The row 2 x0 >= 4 gives x0 >= 2, which beats the old lower bound 0.
         p.cone(CONE_LOWER, {p.row({{0, 2.0}})}, {}, 4);
       },
       {21}, 0, 0, {},
       [](const conicref *ref, prtest::Env &) {
         // Flags 6 mean that both bounds were present, and 0.0 is the lower bound that was
         // replaced.
         EXPECT_EQ(record(ref, 0), Bytes().i32(21).i32(0).i32(0).u8(6).f64(0.0).b);
         EXPECT_EQ(lo(ref, 0), 2.0);
         EXPECT_FALSE(conic_inforce(ref, 0));
       }},
      {"lower cone fixes the variable",
       [](Problem &p) {
         // The new lower bound 2 lies 5e-9 below the upper bound, within the tolerance of 1e-8, so
         // the variable is fixed instead of being left with a tiny interval.
         p.var(box(0, 2 + 5e-9));
         p.cone(CONE_LOWER, {p.row({{0, 2.0}})}, {}, 4);
       },
       {23}, 0, 0, {},
       [](const conicref *ref, prtest::Env &env) {
         EXPECT_EQ(record(ref, 0),
                   Bytes().i32(23).i32(0).i32(0).u8(6).f64(0.0).f64(2 + 5e-9).b);
         // The value is the midpoint of the two bounds. The sum is written in this form because
         // the comparison is exact.
         EXPECT_EQ(ref->blx[0], (2 + (2 + 5e-9)) / 2);
         EXPECT_EQ(ref->bux[0], ref->blx[0]);
         // The two bound bits stay set, and the fixed bit adds 8 to the earlier 6.
         EXPECT_EQ(conic_varflags(ref, 0), 14);
         EXPECT_NE(env.printed.find("1. Fixing j: 0\n"), std::string::npos);
       }},
      {"lower cone against the upper bound",
       [](Problem &p) {
         p.var(box(0, 1));
         // 2 x0 >= 4 needs x0 >= 2 but the upper bound is 1.
         p.cone(CONE_LOWER, {p.row({{0, 2.0}})}, {}, 4);
       },
       {}, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER, {1},
       [](const conicref *ref, prtest::Env &) {
         EXPECT_EQ(ref->skx[0], KVR_SK_UPR);
         // The bound dual cancels the column: coefficient 2 times cone dual 1, minus 2, is 0. The
         // certificate value is 4 * 1 - 1 * 2 = 2, which is positive and proves infeasibility.
         EXPECT_EQ(ref->sux[0], 2.0);
         EXPECT_EQ(ref->slx[0], 0.0);
         EXPECT_EQ(ref->statusconic[0], 8);
       }},
      {"upper cone implied by the upper bound",
       [](Problem &p) {
         p.var(box(0, 3));
         // x0 + 1 <= 4 gives x0 <= 3, exactly the present bound, so there is nothing to tighten.
         p.cone(CONE_UPPER, {p.row({{0, 1.0}}, 1)}, {}, 4);
       },
       {26}},
      {"upper cone against the lower bound",
       [](Problem &p) {
         p.var(lower(5));
         // x1, the constraint and the second cone play no part in the contradiction 5 <= x0 <= 3.
         // They are here so that the certificate has to give a status to uninvolved items as well.
         p.var(freebound());
         p.cons.push_back(fixed(0));
         p.cone(CONE_UPPER, {p.row({{0, 1.0}})}, {}, 3);
         cone(p, CONE_QUAD, {x(1), x(1), x(1)});
       },
       {}, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER, {-1},
       [](const conicref *ref, prtest::Env &) {
         EXPECT_EQ(ref->skx[0], KVR_SK_LOW);
         EXPECT_EQ(ref->skx[1], KVR_SK_SUPBAS);
         EXPECT_EQ(ref->skc[0], KVR_SK_SUPBAS);
         // The sign is the mirror of the lower cone: cone dual -1 plus 1 from the lower bound
         // cancels the column, and 3 * (-1) + 5 * 1 = 2 is positive.
         EXPECT_EQ(ref->slx[0], 1.0);
         EXPECT_EQ(ref->statusconic[0], 8);
         EXPECT_EQ(ref->statusconic[1], 7);
       }},
      {"upper cone tightens and fixes",
       [](Problem &p) {
         p.var(box(1, 9));
         // 2 x0 - 1 <= 1 + 1e-9 gives x0 <= 1 + 5e-10, a hair above the lower bound 1. The
         // tightening and the fixing that follows leave separate records.
         p.cone(CONE_UPPER, {p.row({{0, 2.0}}, -1)}, {}, 1 + 1e-9);
       },
       {24, 14},
       0, 0, {},
       [](const conicref *ref, prtest::Env &) {
         EXPECT_EQ(record(ref, 0), Bytes().i32(24).i32(0).i32(0).u8(6).f64(9.0).b);
         EXPECT_TRUE(conic_bit(ref->varbits, 0, CONIC_FX));
         // Half of the remaining gap of 5e-10 above 1.
         EXPECT_NEAR(ref->blx[0], 1 + 2.5e-10, 1e-15);
       }},
      {"zero cone constant within tolerance",
       [](Problem &p) { p.cone(CONE_ZERO, {p.constant(1e-13)}); }, {20}},
      {"zero cone constant beyond tolerance",
       [](Problem &p) { p.cone(CONE_ZERO, {p.constant(-1e-11)}); },
       {}, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER, {1}},
      {"quadratic cone with a varying head",
       [](Problem &p) {
         p.var(freebound());
         // The constant tail has norm sqrt(9 + 16) = 5, so the cone reduces to x0 >= 5.
         cone(p, CONE_QUAD, {x(0), c(3), c(4)});
       },
       {8, 21}, 0, 0, {},
       [](const conicref *ref, prtest::Env &) {
         // The record names cone 0, the varying member 0 and the new cone 1, followed by the
         // member constants, with 0 standing in the place of the varying one.
         EXPECT_EQ(record(ref, 0), Bytes().i32(8).i32(0).i32(0).i32(1).f64(0).f64(3).f64(4).b);
         EXPECT_EQ(lo(ref, 0), 5.0);
       }},
      {"quadratic cone with one varying tail member",
       [](Problem &p) {
         p.var(freebound());
         // The head leaves sqrt(25 - 9) = 4 for the last member, so |x0 + 1| <= 4 and x0 lies
         // between -5 and 3. Two bound cones result, and the upper one is recorded first.
         p.cone(CONE_QUAD, {p.constant(5), p.constant(3), p.row({{0, 1.0}}, 1)});
       },
       {8, 24, 21}, 0, 0, {},
       [](const conicref *ref, prtest::Env &) {
         EXPECT_EQ(lo(ref, 0), -5.0);
         EXPECT_EQ(up(ref, 0), 3.0);
       }},
      {"quadratic cone whose tail interval is a point",
       [](Problem &p) {
         p.var(freebound());
         // sqrt(9 - 9) = 0 leaves x0 only the value 0. A single zero cone is made instead of two
         // bounds that meet, and it fixes x0.
         cone(p, CONE_QUAD, {c(3), c(3), x(0)});
       },
       {8, 19}, 0, 0, {},
       [](const conicref *ref, prtest::Env &) {
         EXPECT_EQ(conic_getcone(ref, 1)->ct, CONE_ZERO);
         EXPECT_TRUE(conic_bit(ref->varbits, 0, CONIC_FX));
         EXPECT_EQ(ref->blx[0], 0.0);
       }},
      {"quadratic cone with a head too small",
       [](Problem &p) {
         p.var(lower(2));
         // Head 1 cannot cover the constant 3, whatever x0 is. The duals (1, -1, 0) give 1 - 3 =
         // -2, and the 0 keeps x0 and its bound out of the proof.
         cone(p, CONE_QUAD, {c(1), c(3), x(0)});
       },
       {}, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER, {1, -1, 0},
       [](const conicref *ref, prtest::Env &) {
         EXPECT_EQ(ref->statusconic[0], 8);
         EXPECT_EQ(ref->skx[0], KVR_SK_SUPBAS);
       }},
      {"rotated cone with a constant head",
       [](Problem &p) {
         p.var(freebound());
         // 2 * 2 * x0 >= 4^2 gives x0 >= 4.
         cone(p, CONE_RQUAD, {c(2), x(0), c(4)});
       },
       {10, 21}, 0, 0, {},
       [](const conicref *ref, prtest::Env &) {
         EXPECT_EQ(record(ref, 0), Bytes().i32(10).i32(0).i32(1).i32(1).f64(2).f64(0).f64(4).b);
         EXPECT_EQ(lo(ref, 0), 4.0);
       }},
      {"rotated cone with a zero head",
       [](Problem &p) {
         p.var(freebound());
         // 0 >= 1 is impossible. The dual of x0 cannot be exactly 0, because the dual cone then
         // forces the tail dual to 0 as well. 1e8 and 1e-8 have product 1, enough for a tail dual
         // of -1, and leave just a tiny coefficient on the free x0.
         cone(p, CONE_RQUAD, {c(0), x(0), c(1)});
       },
       {}, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER, {1e8, 1e-8, -1},
       [](const conicref *ref, prtest::Env &) { EXPECT_EQ(ref->statusconic[0], 7); }},
      {"rotated cone with a negative head",
       [](Problem &p) {
         p.var(freebound());
         // A negative head breaks the cone by itself, so the dual touches member 0 alone.
         cone(p, CONE_RQUAD, {c(-1), x(0), c(0)});
       },
       {}, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER, {1, 0, 0},
       [](const conicref *ref, prtest::Env &) { EXPECT_EQ(ref->statusconic[0], 7); }},
      {"rotated cone with constant heads",
       [](Problem &p) {
         p.var(freebound());
         cone(p, CONE_RQUAD, {c(2), c(4), x(0), c(3)});
       },
       {10, 24, 21}, 0, 0, {},
       [](const conicref *ref, prtest::Env &) {
         // 2 * 2 * 4 - 3^2 = 7 >= x0^2.
         EXPECT_NEAR(up(ref, 0), std::sqrt(7.0), 1e-14);
         EXPECT_NEAR(lo(ref, 0), -std::sqrt(7.0), 1e-14);
       }},
      {"rotated cone with constant heads too small",
       [](Problem &p) {
         p.var(freebound());
         // 2 * 1 * 4 = 8 is less than 3^2 = 9, so no x0 helps.
         cone(p, CONE_RQUAD, {c(1), c(4), x(0), c(3)});
       },
       {}, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER, {},
       [](const conicref *ref, prtest::Env &) {
         // p = (5, -3, 0, 3)/(1, 1, 1, 1) rotated; the duals are -R r.
         const double p0 = 5 / kRoot2, p1 = -3 / kRoot2, t = std::sqrt(p1 * p1 + 9);
         // Here q is the projection of the rotated point p on the quadratic cone and r = p - q is
         // the residual. t is the tail norm, about 3.674, against a head p0 of about 3.536, so p
         // lies just outside. The projected head is the mean of the two, and the tail shrinks by
         // q0 / t.
         const double q0 = (t + p0) / 2, r0 = p0 - q0, r1 = p1 - q0 * p1 / t, r3 = 3 - q0 * 3 / t;
         const double *s = ref->doty;
         EXPECT_NEAR(s[0], -(r0 + r1) / kRoot2, 1e-14);
         EXPECT_NEAR(s[1], (r1 - r0) / kRoot2, 1e-14);
         // Exactly zero, without a tolerance: x0 is free, so its column must vanish from the
         // certificate.
         EXPECT_EQ(s[2], 0.0);
         EXPECT_NEAR(s[3], -r3, 1e-14);
         EXPECT_EQ(ref->statusconic[0], 8);
       }},
      {"power cone with a varying left member",
       [](Problem &p) {
         p.var(freebound());
         // x0^0.25 * 4^0.75 >= 2 gives x0 >= 2^4 / 4^3 = 0.25.
         cone(p, CONE_PPOW, {x(0), c(4), c(2)}, {0.25, 0.75});
       },
       {35, 21}, 0, 0, {},
       [](const conicref *ref, prtest::Env &) {
         // Unlike the quadratic record, this one leaves out the varying member and lists just the
         // constants 4 and 2.
         EXPECT_EQ(record(ref, 0), Bytes().i32(35).i32(0).i32(0).i32(1).f64(4).f64(2).b);
         EXPECT_NEAR(lo(ref, 0), 0.25, 1e-15);
       }},
      {"power cone with a varying right member",
       [](Problem &p) {
         p.var(freebound());
         // The product 2^(1/3) * 8^(2/3) = 4 * 2^(1/3), about 5.04, bounds x0 on both sides.
         cone(p, CONE_PPOW, {c(2), c(8), x(0)}, {1.0 / 3, 2.0 / 3});
       },
       {36, 24, 21}, 0, 0, {},
       [](const conicref *ref, prtest::Env &) {
         EXPECT_EQ(record(ref, 0), Bytes().i32(36).i32(0).i32(1).f64(2).f64(8).b);
         EXPECT_NEAR(up(ref, 0), 4 * std::cbrt(2.0), 1e-14);
         EXPECT_NEAR(lo(ref, 0), -4 * std::cbrt(2.0), 1e-14);
       }},
      {"power cone with a zero left member",
       [](Problem &p) {
         p.var(freebound());
         // The product is 0, so x0 = 0 is still feasible but nothing around it is. The duals (1,
         // 0, 0) give the value 0 and not a negative one, hence the ill-posed status instead of
         // infeasible.
         cone(p, CONE_PPOW, {c(0), c(8), x(0)}, {0.3, 0.7});
       },
       {}, KVR_PRO_STA_ILL_POSED, KVR_SOL_STA_PRIM_ILLPOSED_CER, {1, 0, 0}},
      {"power cone with a negative left member",
       [](Problem &p) {
         p.var(freebound());
         p.var(freebound());
         // Two members vary, yet the negative constant on the left already decides the case.
         cone(p, CONE_PPOW, {c(-1), x(0), x(1)}, {0.3, 0.7});
       },
       {}, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER, {1, 0, 0}},
      {"power cone of constants inside",
       [](Problem &p) { cone(p, CONE_PPOW, {c(1), c(1), c(0.5)}, {0.3, 0.7}); }, {1}},
      {"power cone of constants outside",
       [](Problem &p) { cone(p, CONE_PPOW, {c(1), c(1), c(2)}, {0.3, 0.7}); },
       {}, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER, {},
       [](const conicref *ref, prtest::Env &) {
         // The duals are minus the residual: a point of the dual cone.
         std::vector<double> s(ref->doty, ref->doty + 3);
         EXPECT_TRUE(prtest::in_dualcone(AFCOCO_TYPE_PPOW, s, {0.3, 0.7}, 1e-9));
         // A dual point has a nonnegative product with each point of the cone, so a negative
         // product proves that (1, 1, 2) lies outside.
         EXPECT_LT(s[0] * 1 + s[1] * 1 + s[2] * 2, 0.0);
       }},
      {"power cone with one left member",
       [](Problem &p) {
         for (int j = 0; j < 3; ++j) p.var(freebound());
         // With the single weight 1 the cone says x0 >= sqrt(x1^2 + 2^2), which has no power left
         // in it. It is changed although two members vary.
         cone(p, CONE_PPOW, {x(0), x(1), c(2)}, {1.0});
       },
       {32}},
      {"exponential head implies the lower bound",
       [](Problem &p) {
         p.var(lower(-1));
         p.var(freebound());
         // The head of an exponential cone is nonnegative, so 2 x0 + 1 >= 0 and x0 >= -0.5. The
         // weaker bound -1 is redundant.
         p.cone(CONE_PEXP, {p.row({{0, 2.0}}, 1), p.unit(1), p.constant(0)});
       },
       {17},
       0, 0, {},
       [](const conicref *ref, prtest::Env &) {
         EXPECT_EQ(record(ref, 0), Bytes().i32(17).i32(0).f64(-1.0).b);
         // The bound is dropped from the working copy; its value -1 remains in the record.
         EXPECT_FALSE(conic_bit(ref->varbits, 0, CONIC_LO));
       }},
      {"exponential head implies the upper bound",
       [](Problem &p) {
         p.var(upper(4));
         p.var(freebound());
         // 3 - x0 >= 0 gives x0 <= 3, which makes the upper bound 4 redundant. The negative
         // coefficient turns the implied side round.
         p.cone(CONE_PEXP, {p.row({{0, -1.0}}, 3), p.unit(1), p.constant(0)});
       },
       {18}},
      {"a head with a zero coefficient implies nothing",
       [](Problem &p) {
         p.var(upper(4));
         p.var(freebound());
         // The head is the constant 1 and says nothing about x0. Dividing by its coefficient would
         // be a division by zero, so the upper bound has to stay.
         p.cone(CONE_PEXP, {p.row({{0, 0.0}}, 1), p.unit(1), p.constant(0)});
       },
       {}},
      {"a zero coefficient leaves its row constant and gives no bound",
       [](Problem &p) {
         p.var(box(0, 1));
         p.cone(CONE_LOWER, {p.row({{0, 0.0}}, 1)}, {}, 0.5);
         p.cone(CONE_ZERO, {p.row({{0, 0.0}}, 0)});
         p.cone(CONE_UPPER, {p.row({{0, 0.0}}, 1)}, {}, 0);
       },
       {20, 22},
       0, 0, {},
       [](const conicref *ref, prtest::Env &) {
         // Both bound bits are still set and the fixed bit is not, so x0 keeps its whole box.
         EXPECT_EQ(conic_varflags(ref, 0), 6);
         EXPECT_EQ(ref->blx[0], 0.0);
         EXPECT_EQ(ref->bux[0], 1.0);
       }},
      {"quadratic cone made constant by fixings",
       [](Problem &p) {
         for (int j = 0; j < 3; ++j) p.var(freebound());
         cone(p, CONE_QUAD, {x(0), x(1), x(2), c(3)});
         // The zero cones fix x1 = 4 and x2 = 0. The first cone then has one varying member left
         // and gives x0 >= sqrt(16 + 0 + 9) = 5, which is why its records come after the two
         // fixings.
         p.cone(CONE_ZERO, {p.row({{1, 1.0}}, -4)});
         p.cone(CONE_ZERO, {p.unit(2)});
       },
       {19, 19, 8, 21}, 0, 0, {},
       [](const conicref *ref, prtest::Env &) { EXPECT_EQ(lo(ref, 0), 5.0); }},
      {"a cone examined too early comes back after a fixing",
       [](Problem &p) {
         p.var(freebound());
         p.var(freebound());
         p.cone(CONE_ZERO, {p.row({{1, 1.0}}, -2)});
         // Fixing x1 = 2 turns the tail into the constants 2 and 5, so x0 >= sqrt(4 + 25).
         cone(p, CONE_QUAD, {x(0), x(1), c(5)});
       },
       {19, 8, 21}, 0, 0, {},
       [](const conicref *ref, prtest::Env &) { EXPECT_NEAR(lo(ref, 0), std::sqrt(29.0), 1e-15); }},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    // Declared before the Ref so that it is destroyed after it: the environment must outlive the
    // memory taken from it.
    prtest::Env env;
    Problem p;
    t.build(p);
    Ref ref(p.make(env));
    // Zero is expected for infeasible problems too. The verdict is in prosta and solsta; the
    // return value tells whether the pass could run.
    ASSERT_EQ(conic_reducecones(ref), 0);
    EXPECT_EQ(kinds(ref), t.kinds);
    EXPECT_EQ(ref->prosta, t.prosta);
    EXPECT_EQ(ref->solsta, t.solsta);
    if (!t.duals.empty()) {
      ASSERT_TRUE(ref->hasresult);
      const conic_cone *k0 = conic_getcone(ref, 0);
      // doty is indexed by member position over all cones, so cone 0 owns the slice of length dim
      // that starts at first. The comparison is exact.
      EXPECT_EQ(std::vector<double>(ref->doty + k0->first, ref->doty + k0->first + k0->dim), t.duals);
    }
    if (t.check) t.check(ref, env);
  }
}

// Each change of a handler either happens whole or, out of memory, not at all.
TEST(ConicRed, HandlersUnderAllocationFailures) {
  struct Case {
    std::function<void(Problem &)> build;
    // Runs the change under test and returns 0 on success, nonzero when memory ran out.
    std::function<int32_t(conicref *)> step;
  } cases[] = {
      {[](Problem &p) {
         p.var(freebound());
         cone(p, CONE_QUAD, {x(0), c(3), c(4)});
       },
       [](conicref *ref) { return conic_reducequadratic(ref, 0); }},
      {[](Problem &p) {
         p.var(freebound());
         // Head 1 is below 3, so this case ends in a certificate and sweeps the failures on that
         // path as well.
         cone(p, CONE_QUAD, {c(1), c(3), x(0)});
       },
       [](conicref *ref) { return conic_reducequadratic(ref, 0); }},
      {[](Problem &p) {
         p.var(freebound());
         cone(p, CONE_RQUAD, {c(2), x(0), c(4)});
       },
       [](conicref *ref) { return conic_reducerotatedquadratic(ref, 0); }},
      {[](Problem &p) {
         p.var(freebound());
         cone(p, CONE_PPOW, {c(2), c(8), x(0)}, {1.0 / 3, 2.0 / 3});
       },
       [](conicref *ref) { return conic_reducepower(ref, 0); }},
      {[](Problem &p) {
         p.var(box(0, 10));
         p.cone(CONE_LOWER, {p.row({{0, 2.0}})}, {}, 4);
       },
       [](conicref *ref) { return conic_reducecones(ref); }},
      {[](Problem &p) {
         p.var(lower(-1));
         cone(p, CONE_PINF, {x(0), c(1)});
       },
       [](conicref *ref) { return conic_reduceinfnorm(ref, 0); }},
  };
  for (const Case &c : cases) {
    Problem p;
    c.build(p);
    EXPECT_GE(oomsweep([&](prtest::Env &env) { return p.make(env); },
                       [&](conicref *ref) {
                         const int32_t res = c.step(ref);
                         if (res) {
                           // A failed step must not leave a verdict behind, or a caller would take
                           // a half-made certificate for a result.
                           EXPECT_EQ(ref->prosta, 0);
                         }
                         return res;
                       }),
              1);
  }
}

TEST(ConicRed, EvalRow) {
  prtest::Env env;
  Problem p;
  p.var(fixed(2));
  p.var(freebound());
  p.var(lower(0));
  // With x0 fixed at 2 the row has no free term and the constant is 3 * 2 + 1 = 7.
  p.row({{0, 3.0}}, 1);
  // The fixed term moves into the constant, 2 + 0.5 = 2.5, and -2 x1 remains as the one free term.
  p.row({{0, 1.0}, {1, -2.0}}, 0.5);
  // The terms are deliberately not in variable order, with the fixed x0 between the two free ones.
  // The return value counts the free terms.
  p.row({{1, 1.0}, {0, 1.0}, {2, 4.0}});
  Ref ref(p.make(env));
  int32_t j;
  double a, cst;
  EXPECT_EQ(conic_evalrow(ref, 0, &j, &a, &cst), 0);
  EXPECT_EQ(cst, 7.0);
  EXPECT_EQ(conic_evalrow(ref, 1, &j, &a, &cst), 1);
  EXPECT_EQ(j, 1);
  EXPECT_EQ(a, -2.0);
  EXPECT_EQ(cst, 2.5);
  EXPECT_EQ(conic_evalrow(ref, 2, &j, &a, &cst), 2);
  EXPECT_EQ(j, 2);  // the last free term
  EXPECT_EQ(a, 4.0);
  // A row number outside 0 to 2 ends the process instead of reading beyond the rows.
  EXPECT_DEATH(conic_evalrow(ref, -1, &j, &a, &cst), "i: -1 < 3");
}

}  // namespace conicred_test
