/*
 * Checks how a progress record rates a new infeasibility and merit as progress, setback or no
 * change. Init seeds the record, and each check compares with it and may update it, so the order
 * of calls matters.
 */
#include "simplex/usimplexback.h"

#include <gtest/gtest.h>

#include <vector>

namespace usimplexback_test {

TEST(SimplexSetback, Cases) {
  struct Case {
    const char *what;
    // The first pair seeds the record and the second is checked against it; a larger merit is
    // better.
    double recinf, recmerit, inf, merit;
    int32_t want;
  };
  const std::vector<Case> cases = {
      {"infeasible, 5.3 after 5.0: below 10 %", 5.0, 0.0, 5.3, 0.0, SIMPLEX_NOCHANGE},
      {"infeasible, 6.0 after 5.0", 5.0, 0.0, 6.0, 0.0, SIMPLEX_SETBACK},
      {"infeasible, smaller", 5.0, 0.0, 4.0, 0.0, SIMPLEX_PROGRESS},
      {"infeasible, now feasible", 5.0, 0.0, 0.0, -1e9, SIMPLEX_PROGRESS},
      {"feasibility lost", 0.0, 3.0, 1e-3, 3.0, SIMPLEX_SETBACK},
      {"infeasibility exactly 1e-6: merit decides", 0.0, 3.0, 1e-6, 3.0, SIMPLEX_NOCHANGE},
      {"merit better", 0.0, 3.0, 0.0, 4.0, SIMPLEX_PROGRESS},
      {"merit much worse", 0.0, 3.0, 0.0, 2.0, SIMPLEX_SETBACK},
      {"merit a little worse", 0.0, 3.0, 0.0, 2.9, SIMPLEX_NOCHANGE},
      {"tiny merits never a setback", 0.0, 1e-6, 0.0, -1e-6, SIMPLEX_NOCHANGE},
      {"tiny merits, the other way", 0.0, 5e-7, 0.0, -5e-7, SIMPLEX_NOCHANGE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    simplex_progress rec;
    usimplex_setbackinit(nullptr, &rec, 10, c.recinf, c.recmerit);
    EXPECT_EQ(rec.setbacks, 0);
    EXPECT_EQ(usimplex_setbackcheck(nullptr, &rec, 20, c.inf, c.merit), c.want);
    // Only progress moves the iteration; a setback leaves it at 10.
    EXPECT_EQ(rec.iter, c.want == SIMPLEX_PROGRESS ? 20 : 10);
    EXPECT_EQ(rec.setbacks, c.want == SIMPLEX_SETBACK ? 1 : 0);
    // Unlike the iteration, the stored state also follows a setback: 6.0 after 5.0 stores 6.0.
    const bool moved = c.want != SIMPLEX_NOCHANGE;
    EXPECT_EQ(rec.infeas, moved ? c.inf : c.recinf);
    EXPECT_EQ(rec.merit, moved ? c.merit : c.recmerit);
  }
}

// A further setback is measured against the state of the previous one.
TEST(SimplexSetback, MeasuredFromTheLastSetback) {
  simplex_progress rec;
  usimplex_setbackinit(nullptr, &rec, 1, 5.0, 0.0);
  EXPECT_EQ(usimplex_setbackcheck(nullptr, &rec, 2, 6.0, 0.0), SIMPLEX_SETBACK);
  // 6.3 is 5 % above the stored 6.0; against the initial 5.0 it would be 26 %, a setback.
  EXPECT_EQ(usimplex_setbackcheck(nullptr, &rec, 3, 6.3, 0.0), SIMPLEX_NOCHANGE);
  EXPECT_EQ(usimplex_setbackcheck(nullptr, &rec, 4, 7.0, 0.0), SIMPLEX_SETBACK);
  EXPECT_EQ(rec.setbacks, 2);
  // No check made progress, so the initial iteration stands.
  EXPECT_EQ(rec.iter, 1);
}

}  // namespace usimplexback_test
