/*
 * Checks the calls that grow and edit a conic problem record. Each test describes a small problem
 * in a Problem, has make build the record that Ref holds, runs the calls and compares the record's
 * counts, capacities and arrays with values worked out by hand. Control follows the order the
 * calls need: room is reserved first, then appends fill it and move the counts. The death tests
 * pin down what happens when that order or an argument is wrong.
 */
#include "optimize/conic/conicchg.h"

#include <gtest/gtest.h>

#include "conicfix.h"

namespace conicchg_test {

using namespace conicfix;

// Three variables ([1, 3], free, >= 0), three unit rows, two input cones.
Problem sample() {
  Problem p;
  p.var(box(1, 3));
  p.var(freebound());
  p.var(lower(0));
  // Row j is the unit row of variable j, so a member number below names both a row and its
  // variable. The two cones share rows 2 and 0 and have 3 + 2 = 5 members in total.
  for (int32_t j = 0; j < 3; ++j) p.unit(j);
  p.cone(CONE_QUAD, {0, 1, 2});
  p.cone(CONE_RQUAD, {2, 0});
  return p;
}

TEST(ConicChg, FixVariableRecord) {
  prtest::Env env;
  Problem p = sample();
  Ref ref(p.make(env));
  ASSERT_EQ(conic_fixvar(ref, 0), 0);
  // The record keeps the old bounds 1 and 3, which the fix overwrites with their midpoint 2. Two
  // 4-byte integers and two 8-byte doubles make the 24 bytes.
  EXPECT_EQ(record(ref, 0), Bytes().i32(CHG_FIX_VARIABLE).i32(0).f64(1.0).f64(3.0).b);
  EXPECT_EQ(record(ref, 0).size(), 24u);
  EXPECT_TRUE(conic_bit(ref->varbits, 0, CONIC_FX));
  EXPECT_EQ(ref->blx[0], 2.0);
  EXPECT_EQ(ref->bux[0], 2.0);
  // Lower counts 2, upper 4 and fixed 8, so a fixed variable that was ranged keeps its two bound
  // flags and gives 14.
  EXPECT_EQ(conic_varflags(ref, 0), 2 + 4 + 8);
  EXPECT_EQ(conic_varflags(ref, 2), 2);
}

TEST(ConicChg, ReserveGrowsEachPartByItsRule) {
  prtest::Env env;
  Problem p = sample();
  Ref ref(p.make(env));
  // Nothing asked: nothing allocated.
  uint32_t *off = ref->coneoff;
  ASSERT_EQ(conic_reserve(ref, 0, 0, 0, 0), 0);
  EXPECT_EQ(ref->coneoff, off);
  EXPECT_EQ(ref->addcone, nullptr);
  EXPECT_EQ(ref->addmem, nullptr);
  EXPECT_EQ(ref->addfrownz, nullptr);
  EXPECT_EQ(ref->addfcolidx, nullptr);
  // Cones: max(2 capacity, count + n); rows: max(2 count, count + n).
  ASSERT_EQ(conic_reserve(ref, 1, 3, 1, 2), 0);
  // Two cones at capacity 2 give max(4, 2 + 1) = 4 and three rows give max(6, 3 + 1) = 6. Added
  // members and entries start without capacity and get just the 3 and 2 asked for.
  EXPECT_EQ(ref->maxnumcone, 4);
  EXPECT_EQ(ref->maxaddmem, 3);
  EXPECT_EQ(ref->maxnumafe, 6);
  EXPECT_EQ(ref->maxaddfnz, 2);
  ASSERT_EQ(conic_reserve(ref, 5, 4, 5, 3), 0);
  // Reserving leaves the counts at 2 cones and 3 rows, so this is max(8, 2 + 5) = 8 cones and
  // max(6, 3 + 5) = 8 rows; doubling the row capacity would have given 12. Members and entries
  // double their capacity, to 6 and 4.
  EXPECT_EQ(ref->maxnumcone, 8);
  EXPECT_EQ(ref->maxaddmem, 6);
  EXPECT_EQ(ref->maxnumafe, 8);
  EXPECT_EQ(ref->maxaddfnz, 4);
  EXPECT_TRUE(conic_inforce(ref, 1));

  // A record without cones: capacity 0 and 3 wanted gives 3.
  Problem bare;
  bare.var(freebound());
  Ref none(bare.make(env));
  EXPECT_EQ(none->coneoff, nullptr);
  ASSERT_EQ(conic_reserve(none, 3, 0, 0, 0), 0);
  EXPECT_EQ(none->maxnumcone, 3);
  ASSERT_NE(none->coneoff, nullptr);
  EXPECT_EQ(none->coneoff[0], 0u);
}

TEST(ConicChg, ReserveVarsCapacities) {
  struct Case {
    int32_t nvar0, nvar;
    int64_t nentry;
    int32_t maxvar;
    // With three variables, one more gives max(6, 4) = 6 and five more give max(6, 8) = 8, while
    // asking for none leaves the capacity at 2. The entry capacities fit twice the request with a
    // floor of 8, and stay 0 when no entry is wanted.
    int64_t maxaij;
  } cases[] = {{0, 1, 2, 1, 8}, {3, 1, 5, 6, 10}, {3, 5, 0, 8, 0}, {2, 0, 4, 2, 8}};
  prtest::Env env;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.nvar0 << " " << c.nvar << " " << c.nentry);
    Problem p;
    for (int32_t j = 0; j < c.nvar0; ++j) p.var(lower(j));
    Ref ref(p.make(env));
    ASSERT_EQ(conic_reservevars(ref, c.nvar, c.nentry), 0);
    EXPECT_EQ(ref->maxnumvar, c.maxvar);
    EXPECT_EQ(ref->maxnumaij, c.maxaij);
    for (int32_t j = 0; j < c.nvar0; ++j) {
      EXPECT_EQ(ref->blx[j], j);
      EXPECT_TRUE(conic_bit(ref->varbits, j, CONIC_LO));
    }
  }
}

TEST(ConicChg, AppendsWriteWhereTheCountsSay) {
  prtest::Env env;
  Problem p = sample();
  Ref ref(p.make(env));
  ASSERT_EQ(conic_reservevars(ref, 2, 3), 0);
  // Exactly enough for the three cones below, with 3 + 1 + 3 = 7 members, and for three rows; the
  // rows use two of the four entries.
  ASSERT_EQ(conic_reserve(ref, 3, 7, 3, 4), 0);
  const double vals[] = {1.5, -2};
  const int32_t cons[] = {4, 7};
  // Only the lower bound is flagged as present, so the upper value 9 adds no flag.
  conic_appendvar(ref, 2, vals, cons, 1, 0, 3.0, -1, 9);
  conic_appendvar(ref, 0, nullptr, nullptr, 0, 1, 0.0, 0, 2);
  EXPECT_EQ(ref->numvar, 5);
  EXPECT_EQ(ref->numaij, 2);
  EXPECT_EQ(ref->aijrow[1], 7);
  EXPECT_EQ(ref->aijcol[1], 3);
  EXPECT_EQ(ref->aijval[1], -2);
  EXPECT_EQ(ref->cx[3], 3.0);
  EXPECT_EQ(conic_varflags(ref, 3), 2);
  EXPECT_EQ(conic_varflags(ref, 4), 4);

  const int64_t r3 = conic_appendscaledrow(ref, 1, -2.0);
  const int64_t r4 = conic_appendunitrow(ref, 4);
  const int64_t r5 = conic_appendconstrow(ref, 5.0);
  EXPECT_EQ(r3, 3);
  // The constant 0 times -2 is -0.0, which compares equal to 0.0, so the sign itself is not
  // tested.
  EXPECT_EQ(rowof(ref, r3), (std::pair<Terms, double>{{{1, -2.0}}, -0.0}));
  EXPECT_EQ(rowof(ref, r4), (std::pair<Terms, double>{{{4, 1.0}}, 0.0}));
  EXPECT_EQ(rowof(ref, r5), (std::pair<Terms, double>{{}, 5.0}));

  const int64_t q[] = {r3, r4, r5};
  EXPECT_EQ(conic_appendquadratic(ref, 3, q), 2);
  EXPECT_EQ(conic_appendlowercone(ref, 0, -4.0), 3);
  double *w = mathenv_allocdbl(env.menv, "test", __LINE__, 2);
  w[0] = 0.25;
  w[1] = 0.75;
  EXPECT_EQ(conic_appendprimalpower(ref, 3, 2, w, q), 4);
  EXPECT_EQ(ref->nummem, 5 + 7);
  EXPECT_EQ(members(ref, 2), (std::vector<int64_t>{3, 4, 5}));
  EXPECT_EQ(members(ref, 3), (std::vector<int64_t>{0}));
  EXPECT_EQ(conic_getcone(ref, 3)->val, -4.0);
  EXPECT_EQ(weights(ref, 4), (std::vector<double>{0.25, 0.75}));
  for (int32_t k = 0; k < 5; ++k) EXPECT_TRUE(conic_inforce(ref, k)) << k;
  conic_setoff(ref, 1);
  EXPECT_FALSE(conic_inforce(ref, 1));
  // Growing again keeps the added cones, rows and bits.
  ASSERT_EQ(conic_reserve(ref, 10, 10, 10, 10), 0);
  EXPECT_EQ(members(ref, 2), (std::vector<int64_t>{3, 4, 5}));
  EXPECT_EQ(rowof(ref, r3), (std::pair<Terms, double>{{{1, -2.0}}, -0.0}));
  EXPECT_FALSE(conic_inforce(ref, 1));
  EXPECT_TRUE(conic_inforce(ref, 4));
}

// A failing part keeps its old arrays; the other parts still grow.
TEST(ConicChg, ReserveUnderAllocationFailures) {
  Problem p = sample();
  int failures = oomsweep([&](prtest::Env &env) { return p.make(env); },
                          [](conicref *ref) {
                            const int32_t res = conic_reserve(ref, 2, 5, 3, 7);
                            // Checked before the result is returned, so the old members must be
                            // readable after a failed reserve as well as a successful one.
                            EXPECT_EQ(members(ref, 1), (std::vector<int64_t>{2, 0}));
                            return res;
                          });
  EXPECT_GE(failures, 5);
  failures = oomsweep([&](prtest::Env &env) { return p.make(env); },
                      [](conicref *ref) {
                        const int32_t res = conic_reservevars(ref, 2, 3);
                        EXPECT_EQ(ref->blx[0], 1.0);
                        return res;
                      });
  EXPECT_GE(failures, 4);
  failures = oomsweep([&](prtest::Env &env) { return p.make(env); },
                      [](conicref *ref) { return conic_fixvar(ref, 0); });
  EXPECT_GE(failures, 1);
}

TEST(ConicChg, ClearSolution) {
  prtest::Env env;
  Problem p = sample();
  p.var(fixed(4));
  p.cons.push_back(box(0, 1));
  p.bardims = {2};
  Ref ref(p.make(env));
  ASSERT_EQ(conic_allocresult(ref), 0);
  ref->skc[0] = 3;
  ref->y[0] = ref->suc[0] = 1;
  for (int32_t j = 0; j < 4; ++j) ref->skx[j] = 2, ref->xx[j] = ref->slx[j] = ref->sux[j] = 7;
  ref->barx[2] = ref->bars[0] = 1;
  ref->statusconic[1] = 7;
  for (int64_t i = 0; i < ref->nummem; ++i) ref->doty[i] = 9;
  conic_clearsolution(ref);
  EXPECT_EQ(ref->skc[0], 0);
  EXPECT_EQ(ref->y[0] + ref->suc[0] + ref->barx[2] + ref->bars[0], 0.0);
  // Only the variable fixed at 4 gets status 5. Its value is still cleared to 0 like the others,
  // not set to its bound.
  EXPECT_EQ((std::vector<int32_t>(ref->skx, ref->skx + 4)), (std::vector<int32_t>{0, 0, 0, 5}));
  for (int32_t j = 0; j < 4; ++j) EXPECT_EQ(ref->xx[j] + ref->slx[j] + ref->sux[j], 0.0);
  EXPECT_EQ(ref->statusconic[1], 0);
  for (int64_t i = 0; i < ref->nummem; ++i) EXPECT_EQ(ref->doty[i], 0.0);
}

TEST(ConicChgDeath, AppendsNeedReservedRoom) {
  prtest::Env env;
  Problem p = sample();
  Ref ref(p.make(env));
  const int64_t q[] = {0, 1};
  // Matches an assertion anywhere in that source, so the tests do not depend on which check fires.
  // Each death statement runs in a child process and leaves this record unchanged for the next
  // one.
  const char *where = "Assertion failed at src/optimize/conic/conicchg";
  EXPECT_DEATH(conic_appendquadratic(ref, 2, q), where);
  EXPECT_DEATH(conic_appendunitrow(ref, 0), where);
  EXPECT_DEATH(conic_appendvar(ref, 0, nullptr, nullptr, 0, 0, 0, 0, 0), where);
  ASSERT_EQ(conic_reserve(ref, 1, 1, 0, 0), 0);
  // There is now room for one cone but only one member, so two members do not fit. The next call
  // does fit, and is refused for having a single member.
  EXPECT_DEATH(conic_appendquadratic(ref, 2, q), where);
  EXPECT_DEATH(conic_appendrotatedquadratic(ref, 1, q), where);
  EXPECT_DEATH(conic_appendprimalpower(ref, 1, 1, nullptr, q), where);
  EXPECT_DEATH(conic_appendzerocone(ref, -1), where);
  EXPECT_DEATH(conic_getrow(ref, 3), "i: 3 < 3");
}

}  // namespace conicchg_test
