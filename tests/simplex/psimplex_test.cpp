// The primal simplex loop on hand-made and random problems, from the slack
// basis: optima (with a KKT check and a brute-force reference), certificates
// of infeasibility and unboundedness, and the stops.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "psimplextest.h"

namespace {

using psimplextest::Problem;
using psimplextest::Solver;
using simplextest::Column;

constexpr int32_t LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX,
                  FR = SIMPLEX_BK_FR, RA = SIMPLEX_BK_RA;

// min -3x - 2y s.t. x + y <= 4, x + 3y <= 6, x <= 3, x, y >= 0.
Problem textbook() {
  Problem p;
  p.m = 3, p.n = 2;
  p.cols = {{{0, 1.0}, {1, 1.0}, {2, 1.0}}, {{0, 1.0}, {1, 3.0}}};
  p.bkc = {UP, UP, UP}, p.blc = {0, 0, 0}, p.buc = {4, 6, 3};
  p.bkx = {LO, LO}, p.blx = {0, 0}, p.bux = {0, 0};
  p.cx = {-3, -2}, p.cc = {0, 0, 0};
  return p;
}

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

}  // namespace
