/*
 * Checks how an input becomes a working copy and how its result arrays are allocated and released.
 * sample builds the problem that two of the tests share. AllocationFailures makes the calls one by
 * one, in the order create, copy, allocate result, free, while the others let make prepare the
 * copy.
 */
#include "optimize/conic/conicref.h"

#include <gtest/gtest.h>

#include "conicfix.h"

namespace conicref_test {

using namespace conicfix;

Problem sample() {
  Problem p;
  p.var(box(1, 3));
  p.var(freebound());
  p.cons.push_back(fixed(2));
  for (int32_t j = 0; j < 2; ++j) p.unit(j);
  // Row 1 appears twice and counts twice: 3 + 2 members give the 5 in nummem0.
  p.cone(CONE_QUAD, {1, 0, 1});
  p.cone(CONE_RQUAD, {0, 1});
  p.bardims = {3};
  return p;
}

TEST(ConicRef, WorkingCopyAndResult) {
  prtest::Env env;
  Problem p = sample();
  Ref ref(p.make(env));
  EXPECT_EQ(ref->tolconfix, 1e-8);
  EXPECT_EQ(ref->tolzero, 1e-12);
  EXPECT_EQ(conic_tolbound(ref), 1e-8);
  EXPECT_EQ(ref->nummem0, 5);
  // One triangle of a symmetric matrix of dimension 3 has 3 * 4 / 2 entries.
  EXPECT_EQ(ref->barsize0, 6);
  EXPECT_EQ(ref->numcone, 2);
  EXPECT_EQ(ref->maxnumafe, 2);
  EXPECT_EQ(members(ref, 1), (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(ref->blx[0], 1);
  EXPECT_EQ(conic_varflags(ref, 0), 6);
  EXPECT_TRUE(conic_bit(ref->conbits, 0, CONIC_FX));
  EXPECT_TRUE(conic_inforce(ref, 0) && conic_inforce(ref, 1));
  EXPECT_EQ(numrecords(ref), 0u);

  ASSERT_EQ(conic_allocresult(ref), 0);
  double *barx = ref->barx;
  ASSERT_EQ(conic_allocresult(ref), 0);
  // A second call keeps the existing arrays, so pointers into them stay valid.
  EXPECT_EQ(ref->barx, barx);
  EXPECT_EQ((std::vector<int64_t>(ref->barptr, ref->barptr + 2)), (std::vector<int64_t>{0, 6}));

  conicref *none = nullptr;
  conic_free(&none);
  conic_free(nullptr);
}

TEST(ConicRef, NoCones) {
  prtest::Env env;
  Problem p;
  p.var(lower(0));
  Ref ref(p.make(env));
  EXPECT_EQ(ref->nummem0, 0);
  EXPECT_EQ(ref->coneoff, nullptr);
  ASSERT_EQ(conic_allocresult(ref), 0);
  EXPECT_EQ(ref->doty, nullptr);
}

// Every allocation of the copy and the result may fail; the record stays
// releasable and nothing leaks (the environment checks).
TEST(ConicRef, AllocationFailures) {
  Problem p = sample();
  int failures = 0;
  for (int64_t n = 0; n < 60; ++n) {
    prtest::Env env;
    const conic_input *in = p.input();
    // The limit is a running total, so the allocations already made are added to n.
    env.sys->memman->maxallocs = static_cast<int64_t>(env.sys->memman->table->serial) + n;
    conicref *ref = conic_createref(env.sys, env.buf, env.menv);
    int32_t res = ref ? conic_makecopy(ref, in) : 1;
    if (res == 0) {
      res = conic_allocresult(ref);
      EXPECT_EQ(ref->hasresult, res == 0);
    }
    // Lifts the limit before the record is released.
    env.sys->memman->maxallocs = -1;
    conic_free(&ref);
    if (res == 0) break;
    ++failures;
  }
  EXPECT_GT(failures, 10);
}

}  // namespace conicref_test
