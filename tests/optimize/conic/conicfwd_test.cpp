#include "optimize/conic/conicfwd.h"

#include <gtest/gtest.h>

#include <kovra.h>

#include "conicfix.h"
#include "optimize/conic/conicblk.h"

namespace conicfwd_test {

using namespace conicfix;

const double kRoot2 = 1.4142135623730951;

// The forward changes on a fresh record over p.
conicref *forward(prtest::Env &env, Problem &p) {
  conicref *ref = conic_createref(env.sys, env.buf, env.menv);
  EXPECT_EQ(conic_forward(p.input(), ref), 0);
  return ref;
}

// Added matrix entries of variable j as (constraint, value).
std::vector<std::pair<int32_t, double>> entries(const conicref *ref, int32_t j) {
  std::vector<std::pair<int32_t, double>> out;
  for (int64_t t = 0; t < ref->numaij; ++t)
    if (ref->aijcol[t] == j) out.push_back({ref->aijrow[t], ref->aijval[t]});
  return out;
}

// A certificate on cone k proves infeasibility: the duals lie in the cone's
// dual, the bound duals balance them (c = 0, no rows), and the dual objective
// (bound values times bound duals, less the members' constants, each net of
// the cone's bound b for one-member cones, times their duals) is positive.
void expectcertificate(const conicref *ref, int32_t k) {
  ASSERT_TRUE(ref->hasresult);
  const conic_cone *c = conic_getcone(ref, k);
  const int64_t *mem = conic_getmem(ref, k);
  std::vector<double> s(ref->doty + c->first, ref->doty + c->first + c->dim);
  if (c->ct == CONE_LOWER) {
    EXPECT_GE(s[0], 0);
  } else if (c->ct == CONE_UPPER) {
    EXPECT_LE(s[0], 0);
  } else if (c->ct == CONE_PEXP) {
    EXPECT_TRUE(prtest::in_dualcone(AFCOCO_TYPE_PEXP, s, {}, 1e-12));
  }
  std::vector<double> red(ref->numvar, 0.0);
  double obj = 0;
  for (int32_t i = 0; i < c->dim; ++i) {
    const auto [terms, g] = rowof(ref, mem[i]);
    obj -= (g - (c->ct >= CONE_UPPER ? c->val : 0.0)) * s[i];
    for (auto [j, a] : terms) red[j] -= a * s[i];
  }
  for (int32_t j = 0; j < ref->numvar; ++j) {
    EXPECT_NEAR(ref->slx[j] - ref->sux[j], red[j], 1e-12) << j;
    if (conic_bit(ref->varbits, j, CONIC_LO)) obj += ref->blx[j] * ref->slx[j];
    if (conic_bit(ref->varbits, j, CONIC_UP)) obj -= ref->bux[j] * ref->sux[j];
  }
  EXPECT_GT(obj, 0);
  EXPECT_EQ(ref->prosta, KVR_PRO_STA_PRIM_INFEAS);
  EXPECT_EQ(ref->solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
}

TEST(ConicFwd, NearlyEqualAndCrossingBounds) {
  {
    // A ranged row 5e-9 wide becomes an equality at its middle; one 2e-8 wide
    // stays ranged and gets a slack with its bounds.
    prtest::Env env;
    Problem p;
    p.var(lower(0));
    p.con(box(1, 1 + 5e-9), {{0, 1.0}});
    p.con(box(1, 1 + 2e-8), {{0, 1.0}});
    p.var(box(2, 2 + 5e-9));
    Ref ref(forward(env, p));
    EXPECT_EQ(kinds(ref), (std::vector<int32_t>{13, 14, 0}));
    EXPECT_EQ(record(ref, 0), Bytes().i32(13).i32(0).f64(1).f64(1 + 5e-9).b);
    EXPECT_EQ(ref->blc[0], (1 + 5e-9 + 1) * 0.5);
    EXPECT_EQ(ref->buc[0], ref->blc[0]);
    EXPECT_TRUE(conic_bit(ref->conbits, 0, CONIC_FX));
    EXPECT_TRUE(conic_bit(ref->varbits, 1, CONIC_FX));
    EXPECT_EQ(record(ref, 2), Bytes().i32(0).i32(2).i32(0).i32(0).i32(1).i32(1).b);
    EXPECT_EQ(ref->blx[2], 1);
    EXPECT_EQ(ref->bux[2], 1 + 2e-8);
  }
  // Crossing bounds of a variable, then of a constraint: a certificate and no
  // further step (the lower-only row, the free variable and the semidefinite
  // variable are left as they are).
  for (bool con : {false, true}) {
    prtest::Env env;
    Problem p;
    p.var(con ? lower(0) : box(2, 1));
    p.var(freebound());
    p.con(lower(1), {{0, 1.0}});
    p.con(con ? box(3, 2) : fixed(0), {{1, 1.0}});
    p.bar(1);
    p.cone(CONE_QUAD, {p.unit(0), p.unit(1)});
    Ref ref(forward(env, p));
    EXPECT_EQ(ref->prosta, KVR_PRO_STA_PRIM_INFEAS);
    EXPECT_EQ(ref->solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
    EXPECT_EQ(kinds(ref), std::vector<int32_t>{});
    EXPECT_EQ(ref->numvar, 2);
    EXPECT_FALSE(bitvec_test(ref->barvarbits, 0));
    EXPECT_EQ(ref->skx[0], con ? KVR_SK_SUPBAS : KVR_SK_INF);
    EXPECT_EQ(ref->skx[1], KVR_SK_SUPBAS);
    EXPECT_EQ(ref->skc[0], KVR_SK_SUPBAS);
    EXPECT_EQ(ref->skc[1], con ? KVR_SK_INF : KVR_SK_SUPBAS);
    EXPECT_EQ(con ? ref->slc[1] : ref->slx[0], 1.0);
    EXPECT_EQ(con ? ref->suc[1] : ref->sux[0], 1.0);
    EXPECT_EQ(ref->statusconic[0], 7);
  }
}

TEST(ConicFwd, Slacks) {
  prtest::Env env;
  Problem p;
  p.var(lower(0));
  p.var(lower(0));
  p.con(upper(7), {{0, 1.0}});
  p.con(fixed(2), {{1, 1.0}});
  p.con(lower(3), {{0, 1.0}, {1, 1.0}});
  p.con(freebound(), {{0, 1.0}});
  p.con(box(-1, 4), {{1, 2.0}});
  p.concost = {5, 0, 2, 0, 1};
  p.cfix = 0.5;
  Ref ref(forward(env, p));
  // Lower-only row 2, upper-only row 0, ranged row 4; slacks from variable 2.
  EXPECT_EQ(kinds(ref), std::vector<int32_t>{0});
  EXPECT_EQ(record(ref, 0), Bytes().i32(0).i32(2).i32(1).i32(2).i32(1).i32(0).i32(1).i32(4).b);
  ASSERT_EQ(ref->numvar, 5);
  EXPECT_EQ(entries(ref, 2), (std::vector<std::pair<int32_t, double>>{{2, -1.0}}));
  EXPECT_EQ(entries(ref, 3), (std::vector<std::pair<int32_t, double>>{{0, 1.0}}));
  EXPECT_EQ(entries(ref, 4), (std::vector<std::pair<int32_t, double>>{{4, -1.0}}));
  EXPECT_EQ(std::vector<double>(ref->cx + 2, ref->cx + 5), (std::vector<double>{2, -5, 1}));
  EXPECT_EQ(conic_varflags(ref, 2), 2);
  EXPECT_EQ(conic_varflags(ref, 3), 2);
  EXPECT_EQ(conic_varflags(ref, 4), 6);
  EXPECT_EQ(ref->blx[4], -1);
  EXPECT_EQ(ref->bux[4], 4);
  EXPECT_EQ(ref->cfix, 0.5 + 3 * 2 + 7 * 5);
  EXPECT_EQ(std::vector<double>(ref->cc, ref->cc + 5), std::vector<double>(5, 0.0));
  EXPECT_EQ(std::vector<double>(ref->blc, ref->blc + 5), (std::vector<double>{7, 2, 3, -kInf, 0}));
  EXPECT_EQ(std::vector<double>(ref->buc, ref->buc + 5), (std::vector<double>{7, 2, 3, kInf, 0}));
  for (int32_t i : {0, 1, 2, 4}) EXPECT_TRUE(conic_bit(ref->conbits, i, CONIC_FX)) << i;
  EXPECT_FALSE(conic_bit(ref->conbits, 3, CONIC_LO) || conic_bit(ref->conbits, 3, CONIC_UP));
}

TEST(ConicFwd, FreeVariablesAndSmallSemidefinite) {
  prtest::Env env;
  Problem p;
  for (int j = 0; j < 3; ++j) p.var(freebound());
  p.var(lower(1));   // 3: head of a cone
  p.var(freebound());  // 4: its single-variable member, left out
  p.cone(CONE_QUAD, {p.unit(3), p.unit(4)});
  p.con(fixed(1), {{0, 1.0}});
  p.con(fixed(2), {{1, 1.0}});
  const int32_t a = p.bar(1), b = p.bar(2);
  p.bar(3);
  p.barobj[a] = {{0, 0, 3}};
  p.barcon[a] = {{0, {{0, 0, 2}}}, {1, {{0, 0, 5}}}};
  p.barobj[b] = {{0, 0, 1}, {1, 0, 0.5}, {1, 1, 2}};
  p.barcon[b] = {{1, {{0, 0, 4}, {1, 0, 3}}}};
  Ref ref(forward(env, p));
  EXPECT_EQ(kinds(ref), (std::vector<int32_t>{6, 42, 43}));
  // Variable 5 heads a new quadratic cone (cone 1) over x0, x1, x2.
  EXPECT_EQ(record(ref, 0), Bytes().i32(6).i32(5).i32(1).b);
  const conic_cone *fc = conic_getcone(ref, 1);
  EXPECT_EQ(fc->ct, CONE_QUAD);
  ASSERT_EQ(fc->dim, 4);
  std::vector<Terms> rows;
  for (int64_t r : members(ref, 1)) rows.push_back(rowof(ref, r).first);
  EXPECT_EQ(rows, (std::vector<Terms>{{{5, 1.0}}, {{0, 1.0}}, {{1, 1.0}}, {{2, 1.0}}}));
  EXPECT_EQ(conic_varflags(ref, 5), 0);
  // The 1 x 1 variable: x6 >= 0 with cost 3 and entries 2 and 5.
  EXPECT_EQ(record(ref, 1), Bytes().i32(42).i32(0).i32(6).b);
  EXPECT_EQ(conic_varflags(ref, 6), 2);
  EXPECT_EQ(ref->cx[6], 3);
  EXPECT_EQ(entries(ref, 6), (std::vector<std::pair<int32_t, double>>{{0, 2.0}, {1, 5.0}}));
  // The 2 x 2 variable: free x7 = X00, x8 = X11, x9 = sqrt 2 X10 in a rotated cone.
  EXPECT_EQ(record(ref, 2), Bytes().i32(43).i32(1).i32(7).i32(2).b);
  EXPECT_EQ(std::vector<double>(ref->cx + 7, ref->cx + 10), (std::vector<double>{1, 2, 0.5 * kRoot2}));
  EXPECT_EQ(entries(ref, 7), (std::vector<std::pair<int32_t, double>>{{1, 4.0}}));
  EXPECT_EQ(entries(ref, 8), (std::vector<std::pair<int32_t, double>>{}));
  EXPECT_EQ(entries(ref, 9), (std::vector<std::pair<int32_t, double>>{{1, 3 * kRoot2}}));
  EXPECT_EQ(conic_getcone(ref, 2)->ct, CONE_RQUAD);
  rows.clear();
  for (int64_t r : members(ref, 2)) rows.push_back(rowof(ref, r).first);
  EXPECT_EQ(rows, (std::vector<Terms>{{{7, 1.0}}, {{8, 1.0}}, {{9, 1.0}}}));
  EXPECT_EQ(ref->barvarbits[0] & 7u, 3u);  // the 3 x 3 variable stays
}

// The cone pass on records made directly: cone 0 is the cone examined.
TEST(ConicFwd, ConePass) {
  struct Case {
    const char *name;
    std::function<void(Problem &)> build;
    std::vector<int32_t> kinds;
    bool certificate = false;
  };
  const Case cases[] = {
      {"constant exponential cone inside",
       [](Problem &p) { p.cone(CONE_PEXP, {p.constant(2), p.constant(1), p.constant(0)}); }, {1}},
      {"constant exponential cone outside",
       [](Problem &p) { p.cone(CONE_PEXP, {p.constant(1), p.constant(1), p.constant(1)}); }, {}, true},
      {"power cone with equal weights",
       [](Problem &p) {
         for (int j = 0; j < 3; ++j) p.var(lower(0));
         p.cone(CONE_PPOW, {p.unit(0), p.unit(1), p.unit(2)}, {0.5, 0.5});
       },
       {33}},
      {"power cone with weights equal to 1e-15",
       [](Problem &p) {
         for (int j = 0; j < 3; ++j) p.var(lower(0));
         p.cone(CONE_PPOW, {p.unit(0), p.unit(1), p.unit(2)}, {0.5 + 1e-15, 0.5 - 1e-15});
       },
       {33}},
      {"power cone with unequal weights",
       [](Problem &p) {
         for (int j = 0; j < 3; ++j) p.var(lower(0));
         p.cone(CONE_PPOW, {p.unit(0), p.unit(1), p.unit(2)}, {0.6, 0.4});
       },
       {}},
      {"power cone with one exponent",
       [](Problem &p) {
         for (int j = 0; j < 3; ++j) p.var(freebound());
         p.cone(CONE_PPOW, {p.unit(0), p.unit(1), p.unit(2)}, {1.0});
       },
       {32}},
      {"two-member infinity-norm cones",
       [](Problem &p) {
         p.var(freebound());
         p.var(freebound());
         p.cone(CONE_DINF, {p.unit(0), p.unit(1)});
         p.cone(CONE_PINF, {p.unit(1), p.unit(0)});
       },
       {41, 40}},
      {"empty cones",
       [](Problem &p) {
         for (uint32_t ct : {CONE_PEXP, CONE_PPOW, CONE_PGM, CONE_PINF, CONE_DINF, CONE_ZEROVEC})
           p.cone(ct, {}, ct == CONE_PPOW ? std::vector<double>{0.3, 0.7} : std::vector<double>{});
       },
       {1, 1, 1, 1, 1, 1}},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    prtest::Env env;
    Problem p;
    t.build(p);
    Ref ref(p.make(env));
    ASSERT_EQ(conic_conepass(ref), 0);
    EXPECT_EQ(kinds(ref), t.kinds);
    if (t.certificate) {
      expectcertificate(ref, 0);
    } else {
      EXPECT_EQ(ref->prosta, 0);
    }
  }
  // The two-dimensional infinity-norm cones became quadratic cones over the same rows.
  prtest::Env env;
  Problem p;
  p.var(freebound());
  p.var(freebound());
  p.cone(CONE_DINF, {p.unit(0), p.unit(1)});
  Ref ref(p.make(env));
  ASSERT_EQ(conic_conepass(ref), 0);
  EXPECT_EQ(record(ref, 0), Bytes().i32(41).i32(0).i32(1).b);
  EXPECT_EQ(conic_getcone(ref, 1)->ct, CONE_QUAD);
  EXPECT_EQ(members(ref, 1), members(ref, 0));
}

// One-member cones the reduction could not turn into bounds: a row that is not
// a single positive term becomes a constraint; a constant row is kept out when
// it satisfies the cone and proves infeasibility when it does not.
TEST(ConicFwd, LeftOverOneMemberCones) {
  struct Case {
    const char *name;
    uint32_t ct;
    Terms terms;
    double g, b;
    std::vector<int32_t> kinds;
    Bound con = {};        // the constraint made, for kind 44
    double dual = 0;       // the certificate's member dual, when there is one
  };
  const Case cases[] = {
      {"lower, two terms", CONE_LOWER, {{0, 1.0}, {1, 1.0}}, -1, 2, {44}, lower(3)},
      {"upper, negative coefficient", CONE_UPPER, {{0, -2.0}}, 1, 5, {44}, upper(4)},
      {"zero, two terms", CONE_ZERO, {{0, 1.0}, {1, -1.0}}, 2, 0, {44}, fixed(-2)},
      {"lower, constant inside", CONE_LOWER, {{2, 3.0}}, 0, 2, {22}},
      {"upper, constant inside", CONE_UPPER, {}, 1, 1, {22}},
      {"zero, constant zero", CONE_ZERO, {{2, 0.0}}, 0, 0, {20}},
      {"lower, constant outside", CONE_LOWER, {{2, 1.0}}, 0, 2, {}, {}, 1},
      {"upper, constant outside", CONE_UPPER, {}, 3, 1, {}, {}, -1},
      {"zero, positive constant", CONE_ZERO, {}, 0.5, 0, {}, {}, -1},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    prtest::Env env;
    Problem p;
    p.var(lower(0));
    p.var(lower(0));
    p.var(fixed(1));
    p.con(fixed(0), {{0, 1.0}});
    p.cone(t.ct, {p.row(t.terms, t.g)}, {}, t.b);
    Ref ref(p.make(env));
    ASSERT_EQ(conic_conepass(ref), 0);
    EXPECT_EQ(kinds(ref), t.kinds);
    if (t.dual != 0) {
      expectcertificate(ref, 0);
      EXPECT_EQ(ref->doty[0], t.dual);
      continue;
    }
    EXPECT_FALSE(conic_inforce(ref, 0));
    if (t.kinds[0] != CHG_CONE_TO_ROW) continue;
    EXPECT_EQ(record(ref, 0), Bytes().i32(44).i32(0).i32(1).b);
    ASSERT_EQ(ref->numcon, 2);
    EXPECT_EQ(conic_bit(ref->conbits, 1, CONIC_LO), t.con.lo);
    EXPECT_EQ(conic_bit(ref->conbits, 1, CONIC_UP), t.con.up);
    EXPECT_EQ(conic_bit(ref->conbits, 1, CONIC_FX), t.con.fx);
    EXPECT_EQ(t.con.lo ? ref->blc[1] : ref->buc[1], t.con.lo ? t.con.l : t.con.u);
    EXPECT_EQ(ref->cc[1], 0);
    Terms got;
    for (int64_t q = 0; q < ref->numaij; ++q) {
      EXPECT_EQ(ref->aijrow[q], 1);
      got.push_back({ref->aijcol[q], ref->aijval[q]});
    }
    EXPECT_EQ(got, t.terms);
  }
}

// Through the whole forward pass: one-member cones on rows of two variables
// (a zero cone's split and a quadratic cone whose tail is constant) end as
// equality and inequality constraints with a slack; a lower cone whose row
// became constant after it was examined proves infeasibility.
TEST(ConicFwd, OneMemberConesThroughTheForwardPass) {
  {
    prtest::Env env;
    Problem p;
    p.var(freebound());
    p.var(freebound());
    p.cone(CONE_ZEROVEC, {p.row({{0, 1.0}, {1, 1.0}}, -1), p.row({{0, 1.0}, {1, -1.0}})});
    p.cone(CONE_QUAD, {p.row({{0, 1.0}, {1, 1.0}}), p.constant(3), p.constant(4)});
    Ref ref(forward(env, p));
    EXPECT_EQ(ref->prosta, 0);
    // Split, the quadratic cone's lower cone, three constraints, their slack,
    // and the cone of the two variables, now outside every cone.
    EXPECT_EQ(kinds(ref), (std::vector<int32_t>{15, 8, 44, 44, 44, 0, 6}));
    EXPECT_EQ(ref->numcon, 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(conic_bit(ref->conbits, i, CONIC_FX));
    ASSERT_EQ(ref->numcone, 6);
    for (int32_t k = 0; k < 5; ++k) EXPECT_FALSE(conic_inforce(ref, k)) << k;
  }
  {
    prtest::Env env;
    Problem p;
    p.var(freebound());
    p.var(freebound());
    p.cone(CONE_ZERO, {p.row({{0, 1.0}}, -1)});
    p.cone(CONE_ZERO, {p.row({{1, 1.0}}, -1)});
    p.cone(CONE_QUAD, {p.row({{0, 1.0}, {1, 1.0}}), p.constant(3), p.constant(4)});
    Ref ref(forward(env, p));
    // The quadratic cone goes first and leaves x0 + x1 >= 5; the zero cones
    // then fix both variables at 1.
    EXPECT_EQ(kinds(ref), (std::vector<int32_t>{8, 19, 19}));
    expectcertificate(ref, 3);
    EXPECT_EQ(ref->statusconic[3], 8);
  }
}

// Every allocation of the forward pass fails in turn: the pass answers 1 and
// the record releases everything (the environment checks for leaks).
TEST(ConicFwd, AllocationFailures) {
  Problem p;
  p.var(lower(0));
  p.var(freebound());
  p.var(freebound());
  p.var(box(0, 3));
  p.var(upper(2));
  p.con(lower(1), {{0, 1.0}, {3, 1.0}});
  p.con(upper(2), {{4, 1.0}});
  p.con(box(0, 1), {{1, 1.0}});
  p.con(fixed(0), {{2, 1.0}});
  p.cone(CONE_QUAD, {p.unit(0), p.row({{1, 1.0}}, 1), p.constant(2)});
  p.cone(CONE_DPOW, {p.unit(3), p.unit(0), p.unit(1)}, {0.3, 0.7});
  p.cone(CONE_ZEROVEC, {p.row({{1, 1.0}, {2, 1.0}})});
  p.cone(CONE_PINF, {p.unit(1), p.unit(2)});
  const int32_t a = p.bar(1), b = p.bar(2);
  p.barcon[a] = {{0, {{0, 0, 1}}}};
  p.barobj[b] = {{1, 0, 1}};
  p.barcon[b] = {{3, {{0, 0, 1}, {1, 1, 1}}}};
  int failures = 0;
  for (int64_t n = 0; n < 400; ++n) {
    prtest::Env env;
    conicref *ref = conic_createref(env.sys, env.buf, env.menv);
    ASSERT_NE(ref, nullptr);
    env.sys->memman->maxallocs = static_cast<int64_t>(env.sys->memman->table->serial) + n;
    const int32_t res = conic_forward(p.input(), ref);
    env.sys->memman->maxallocs = -1;
    conic_free(&ref);
    if (res == 0) break;
    EXPECT_EQ(res, 1);
    ++failures;
  }
  EXPECT_GT(failures, 30);
  EXPECT_LT(failures, 400);
}

TEST(ConicFwdDeath, ConesNoPassLeaves) {
  prtest::Env env;
  Problem p;
  p.var(freebound());
  p.cone(CONE_DEXP, {p.unit(0), p.unit(0), p.unit(0)});
  Ref ref(p.make(env));
  EXPECT_DEATH(conic_conepass(ref), "type = 4 d: 3");
}

}  // namespace conicfwd_test
