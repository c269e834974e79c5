/*
 * Checks four small parts of the simplex code through their results alone: filling a parameter
 * record, resetting a run's info record, mapping a finished run's event and measures, and moving
 * basic values between position order and row/column order. The record tests first fill the memory
 * with a known byte pattern, so a field the routine leaves alone can be told from one it sets. The
 * event tests start from a freshly reset info record for each case, because the routine changes
 * both the record and the event in place. Expected numbers are written out literally and compared
 * exactly, with no tolerance, so a changed default or event number has to be changed here too.
 */
#include "simplex/simplex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpub/sysenv.h"
#include "simplex/usimplex.h"
#include "simplextest.h"

namespace simplex_test {

// Pairs a field's name with a pointer to member and its expected value, so one loop can check many
// fields and print the name of the one that differs.
struct IntField {
  const char *name;
  int32_t simplex_param::*field;
  int32_t value;
};
struct DblField {
  const char *name;
  double simplex_param::*field;
  double value;
};

TEST(SimplexRecords, DefaultsAreTheTable) {
  simplex_param p;
  // The pattern makes a skipped field visible: an int32_t left alone reads 0x5a5a5a5a, which
  // matches none of the expected defaults. The copy taken next keeps that state for the checks on
  // untouched fields at the end.
  std::memset(&p, 0x5a, sizeof p);
  simplex_param sentinel = p;
  simplex_defaultparam(&p);
  const IntField ints[] = {
      {"optimizer", &simplex_param::optimizer, 0},
      {"cleanoptimizer", &simplex_param::cleanoptimizer, 0},
      {"hotstart", &simplex_param::hotstart, 0},
      {"degen", &simplex_param::degen, 1},
      {"reformulation", &simplex_param::reformulation, 0},
      {"scaling", &simplex_param::scaling, 0},
      {"scalingmethod", &simplex_param::scalingmethod, 0},
      {"compress", &simplex_param::compress, 1},
      {"maximize", &simplex_param::maximize, 0},
      {"savelu", &simplex_param::savelu, 0},
      {"nonsingular", &simplex_param::nonsingular, 1},
      {"solveform", &simplex_param::solveform, 0},
      {"switchoptimizer", &simplex_param::switchoptimizer, 0},
      {"reserved", &simplex_param::reserved, 0},
      {"primalrestrictsel", &simplex_param::primalrestrictsel, 50},
      {"dualrestrictsel", &simplex_param::dualrestrictsel, 0},
      {"hotstartsk", &simplex_param::hotstartsk, 0},
      {"nofactoruse", &simplex_param::nofactoruse, 0},
      {"dupvec", &simplex_param::dupvec, 0},
      {"lowerobjcutfinite", &simplex_param::lowerobjcutfinite, 0},
      {"upperobjcutfinite", &simplex_param::upperobjcutfinite, 0},
      {"presolveloglevel", &simplex_param::presolveloglevel, 0},
      {"presolveuse", &simplex_param::presolveuse, 2},
      {"lindepuse", &simplex_param::lindepuse, 0},
      {"lindepabsworktrh", &simplex_param::lindepabsworktrh, 0},
      {"lindeprelworktrh", &simplex_param::lindeprelworktrh, 0},
      {"eliminatormaxnumtries", &simplex_param::eliminatormaxnumtries, -1},
      {"loglevel", &simplex_param::loglevel, 0},
      {"detaillog", &simplex_param::detaillog, 0},
      {"timinglevel", &simplex_param::timinglevel, 0},
  };
  for (const IntField &f : ints) EXPECT_EQ(p.*f.field, f.value) << f.name;
  const DblField dbls[] = {
      {"presolvetolx", &simplex_param::presolvetolx, 1e-6},
      {"presolvetols", &simplex_param::presolvetols, 1e-6},
      {"presolvetolaij", &simplex_param::presolvetolaij, 1e-12},
      {"presolvetolabslindep", &simplex_param::presolvetolabslindep, 1e-6},
      {"presolvetolrellindep", &simplex_param::presolvetolrellindep, 1e-10},
      {"tolabspiv", &simplex_param::tolabspiv, 0.001},
  };
  for (const DblField &f : dbls) EXPECT_EQ(p.*f.field, f.value) << f.name;
  EXPECT_EQ(p.maxnumreductions, -1);
  // These fields are arrays of four, and every slot must get the same default. The trace adds the
  // slot number to a failure message.
  for (int32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(p.crash[k], 0);
    EXPECT_EQ(p.maxiter[k], 10000000);
    EXPECT_EQ(p.maxtime[k], 0.0);
    EXPECT_EQ(p.resetiter[k], 0);
    EXPECT_EQ(p.maxrecheck[k], 5);
    EXPECT_EQ(p.maxsetbacks[k], 200);
    EXPECT_EQ(p.selectifmethod[k], 0);
    EXPECT_EQ(p.selection[k], 0);
    EXPECT_EQ(p.refactorfreq[k], 0);
    EXPECT_EQ(p.tolx[k], 1e-6);
    EXPECT_EQ(p.tols[k], 1e-6);
    EXPECT_EQ(p.lutolrelpiv[k], 1e-6);
    EXPECT_EQ(p.logfreq[k], 0);
  }
  // What has no default is left to the caller.
  EXPECT_EQ(p.primalphaseone, sentinel.primalphaseone);
  EXPECT_EQ(p.dualphaseone, sentinel.dualphaseone);
  // Compared as bytes, since the claim is that the storage was not written, not that two numbers
  // are equal.
  EXPECT_EQ(std::memcmp(&p.lowerobjcut, &sentinel.lowerobjcut, sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&p.upperobjcut, &sentinel.upperobjcut, sizeof(double)), 0);
  EXPECT_EQ(p.eliminatormaxfill, sentinel.eliminatormaxfill);
}

TEST(SimplexRecords, ResetLeavesSizesAndPresolveStatistics) {
  simplextest::Env env;
  simplex_info info;
  std::memset(&info, 0x5a, sizeof info);
  // Kept to show later which parts of the record survive the reset.
  const simplex_info before = info;
  simplex_resetinfo(env.sys, &info);
  EXPECT_EQ(info.resp, 0);
  EXPECT_EQ(info.solvalid, 1);
  EXPECT_EQ(info.logdue, 1);
  EXPECT_EQ(info.dualchoice, 3);
  EXPECT_EQ(info.perturbok, 1);
  EXPECT_EQ(info.randstate, 23456);
  EXPECT_EQ(info.dualized, 0);
  EXPECT_EQ(info.curkind, 0);
  EXPECT_EQ(info.objref, 0.0);
  EXPECT_EQ(info.primobj, 0.0);
  EXPECT_EQ(info.dualcbval2, 0.0);
  EXPECT_EQ(info.prevpoolsize, 0);
  for (int32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const simplex_kindcount &c = info.kindcount[k];
    EXPECT_EQ(c.iter + c.infiter + c.degiter + c.flipiter + c.setbacks + c.start1 + c.start2, 0);
    EXPECT_EQ(info.kindtime[k], 0.0);
    for (double t : info.kindtimer[k]) EXPECT_EQ(t, 0.0);
    EXPECT_EQ(info.kindlu[k][2], 0);
    EXPECT_EQ(info.quecount[k] + info.quelen[k], 0);
    EXPECT_EQ(info.initbasrank[k], 0);
  }
  // The work counters are compared with a freshly initialised one, so the test does not depend on
  // how a workcount is laid out.
  workcount zero;
  workcount_init(&zero);
  for (const workcount *w : {&info.btrannz, &info.pivrownz, &info.pricework, &info.colwork})
    EXPECT_EQ(workcount_compare(w, &zero), 0);
  // Sizes, presolve statistics and kindstart must still hold the fill bytes: a reset between runs
  // must not lose them.
  EXPECT_EQ(std::memcmp(info.sizes, before.sizes, sizeof info.sizes), 0);
  EXPECT_EQ(std::memcmp(&info.presolvestats, &before.presolvestats, sizeof info.presolvestats), 0);
  EXPECT_EQ(std::memcmp(info.kindstart, before.kindstart, sizeof info.kindstart), 0);
  // The seed has to be set after the reset, because the reset itself writes 23456 to randstate.
  simplex_setseed(&info, 77);
  EXPECT_EQ(info.randstate, 77);
}

// The progress report of a run: what the callback sees after the mapping.
TEST(SimplexEvents, FinishResultMapsEventsAndMeasures) {
  // One run of usimplex_finishresult: the flags and the event going in, then the event and the
  // four measures expected back.
  struct Case {
    const char *name;
    int32_t dualized, swapsign, sumiters, negobj;
    int32_t event, want;
    double primobj, primfeas, dualobj, dualfeas;  // expected afterwards
  };
  // Before: primal pair (1, 2), dual pair (-3, 4), objref 9.
  const Case cases[] = {
      {"nothing set", 0, 0, 0, 0, 44, 44, 1, 2, -3, 4},
      {"dualized end of a primal run", 1, 0, 0, 0, 44, 50, -3, 4, 1, 2},
      {"dualized start of a dual run", 1, 0, 0, 0, 45, 39, -3, 4, 1, 2},
      {"dualized, driver event", 1, 0, 0, 0, 37, 37, -3, 4, 1, 2},
      {"swapsign", 0, 1, 0, 0, 42, 42, 2, 1, 4, 3},
      {"swapsign and dualized", 1, 1, 0, 0, 40, 46, 4, 3, 2, 1},
      {"sumiters sets the dual objective", 0, 0, 1, 0, 48, 48, 1, 2, 9, 4},
      {"sumiters with negobj", 0, 0, 1, 1, 39, 39, -9, 2, -3, 4},
      {"sumiters outside the run events", 0, 0, 1, 0, 38, 38, 1, 2, -3, 4},
  };
  // The two flags combine. With swapsign, (1, 2) and (-3, 4) become (2, 1) and (4, 3); dualized
  // then exchanges the pairs, giving (4, 3) and (2, 1), and event 40 becomes 46.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    simplextest::Env env;
    simplex_info info = simplextest::resetinfo(env.sys);
    info.dualized = c.dualized;
    info.swapsign = c.swapsign;
    info.sumiters = c.sumiters;
    info.negobj = c.negobj;
    info.primobj = 1, info.primfeas = 2, info.dualobj = -3, info.dualfeas = 4;
    info.objref = 9;
    // With sumiters, slot 3 receives the sum of slots 1 and 2: 5 + 7 = 12 iterations and 1 + 2 = 3
    // degenerate ones. This also holds for event 38, where the objectives are left as they were.
    info.kindcount[1].iter = 5, info.kindcount[2].iter = 7;
    info.kindcount[1].degiter = 1, info.kindcount[2].degiter = 2;
    int32_t e = c.event;
    usimplex_finishresult(&info, &e);
    EXPECT_EQ(e, c.want);
    EXPECT_EQ(info.primobj, c.primobj);
    EXPECT_EQ(info.primfeas, c.primfeas);
    EXPECT_EQ(info.dualobj, c.dualobj);
    EXPECT_EQ(info.dualfeas, c.dualfeas);
    EXPECT_EQ(info.kindcount[3].iter, c.sumiters ? 12 : 0);
    EXPECT_EQ(info.kindcount[3].degiter, c.sumiters ? 3 : 0);
  }
}

// Walks past both ends of the run events. 39 to 44 move up by 6 and 45 to 50 move down by 6, so 41
// and 47 map to one another, while 36 to 38 and 51 stay unchanged.
TEST(SimplexEvents, EveryRunEventMapsToItsCounterpart) {
  simplextest::Env env;
  for (int32_t e = 36; e <= 51; ++e) {
    simplex_info info = simplextest::resetinfo(env.sys);
    info.dualized = 1;
    int32_t got = e;
    usimplex_finishresult(&info, &got);
    const int32_t want = e >= 39 && e <= 44 ? e + 6 : (e >= 45 && e <= 50 ? e - 6 : e);
    EXPECT_EQ(got, want) << e;
  }
}

TEST(SimplexBasicValues, GatherAndScatter) {
  const int32_t m = 3;
  // An entry below m names a row, and one from m upwards names column entry - m. With m = 3, entry
  // 4 reads cols[1], entry 1 reads rows[1] and entry 3 reads cols[0].
  const int32_t basis[] = {4, 1, 3};
  const double rows[] = {10, 11, 12}, cols[] = {20, -0.0, 22};
  double pos[3] = {};
  usimplex_gatherbasic(nullptr, m, basis, rows, cols, pos);
  // -0.0 == 0.0 is true, so the sign bit needs its own check to show that the value was copied and
  // not computed anew.
  EXPECT_TRUE(pos[0] == 0.0 && std::signbit(pos[0]));  // bit for bit
  EXPECT_EQ(pos[1], 11);
  EXPECT_EQ(pos[2], 20);
  double r[3] = {0, 0, 0}, c[3] = {0, 0, 0};
  const double back[] = {5, 6, 7};
  // The inverse of the gather: position 0 goes to c[1], position 1 to r[1] and position 2 to c[0].
  usimplex_scatterbasic(nullptr, m, basis, r, c, back);
  EXPECT_EQ(r[1], 6);
  EXPECT_EQ(c[0], 7);
  EXPECT_EQ(c[1], 5);
  // A repeated entry: the later position wins.
  const int32_t twice[] = {0, 0, 2};
  // Positions 0 and 1 both write r[0], first 5 and then 6, which fixes the order of the loop as
  // ascending.
  usimplex_scatterbasic(nullptr, m, twice, r, c, back);
  EXPECT_EQ(r[0], 6);
  // m = 0 touches nothing.
  usimplex_gatherbasic(nullptr, 0, nullptr, nullptr, nullptr, nullptr);
  usimplex_scatterbasic(nullptr, 0, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace simplex_test
