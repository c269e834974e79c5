#include "simplex/dsimplexexit.h"

#include <gtest/gtest.h>

#include <vector>

#include "simplex/simplex.h"

namespace dsimplexexit_test {

// One row (its logical basic, ranged [0, 1]) and two variables at their
// lower bounds.
struct State {
  std::vector<int32_t> bkc{SIMPLEX_BK_RA}, bkx{SIMPLEX_BK_LO, SIMPLEX_BK_RA};
  std::vector<double> blc{0.0}, buc{1.0}, blx{0.0, -1.0}, bux{0.0, 2.0};
  std::vector<int32_t> basis{0}, skc{SIMPLEX_SK_BS}, skx{SIMPLEX_SK_LO, SIMPLEX_SK_LO};
  std::vector<double> xb{0.5}, slc{0.0}, slx{1.0, 0.0}, xc{9.0}, xx{9.0, 9.0};
  dsimplex_bounds bounds() const {
    return {bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data()};
  }
};

// A stopped run keeps what its point satisfies.
TEST(DualExit, StoppedStatus) {
  struct Case {
    double xb, d0;
    int32_t sk1;
    double d1;
    int32_t solsta, prosta;
  };
  const Case cases[] = {
      {0.5, 1.0, SIMPLEX_SK_LO, 0.0, 1, 1},
      {1.0 + 1e-7, 1.0, SIMPLEX_SK_LO, -1e-7, 1, 1},  // within both tolerances
      {1.5, 1.0, SIMPLEX_SK_LO, 0.0, 3, 3},           // primal infeasible
      {0.5, -1.0, SIMPLEX_SK_LO, 0.0, 0, 0},          // wrong sign at the lower bound
      {1.5, 1.0, SIMPLEX_SK_UP, 1e-3, 0, 0},          // both wrong: unknown
      {0.5, 1.0, SIMPLEX_SK_SB, -1e-3, 0, 0},
      {0.5, 1.0, SIMPLEX_SK_UP, -1e-3, 1, 1},
  };
  for (const Case &c : cases) {
    State s;
    s.xb[0] = c.xb, s.slx = {c.d0, c.d1}, s.skx[1] = c.sk1;
    const dsimplex_bounds b = s.bounds();
    int32_t prosta = -1, solsta = -1;
    dsimplex_stoppedstatus(1, 2, &b, s.basis.data(), s.xb.data(), s.skc.data(), s.skx.data(),
                           s.slc.data(), s.slx.data(), 1e-6, 1e-6, &prosta, &solsta);
    EXPECT_EQ(solsta, c.solsta) << c.xb << " " << c.d0 << " " << c.d1;
    EXPECT_EQ(prosta, c.prosta) << c.xb << " " << c.d0 << " " << c.d1;
  }
}

// Marked entries move to the bound their mark asks for; with nothing to
// move, the marks become the ray and the basic entries take xb.
TEST(DualExit, DualInfeasibleEnd) {
  State s;
  std::vector<int32_t> mc{0}, mx{2, 1};  // x0 (LO) can go to its lower, x1 (RA) to its upper
  const dsimplex_bounds b = s.bounds();
  EXPECT_EQ(dsimplex_dualinfend(1, 2, &b, s.basis.data(), s.xb.data(), mc.data(), mx.data(),
                                s.skc.data(), s.skx.data(), s.xc.data(), s.xx.data()),
            2);
  EXPECT_EQ(s.skx, (std::vector<int32_t>{SIMPLEX_SK_LO, SIMPLEX_SK_UP}));
  EXPECT_EQ(s.xx, (std::vector<double>{0.0, 2.0}));
  EXPECT_EQ(mx, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(s.xc[0], 9.0);
  // x0 free with mark 1: no bound to take it; x1 unmarked.
  State t;
  t.bkx[0] = SIMPLEX_BK_FR, t.skx[0] = SIMPLEX_SK_SB;
  std::vector<int32_t> nc{0}, nx{1, 0};
  const dsimplex_bounds tb = t.bounds();
  EXPECT_EQ(dsimplex_dualinfend(1, 2, &tb, t.basis.data(), t.xb.data(), nc.data(), nx.data(),
                                t.skc.data(), t.skx.data(), t.xc.data(), t.xx.data()),
            0);
  EXPECT_EQ(t.xx, (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(t.xc, (std::vector<double>{0.5}));
  EXPECT_EQ(t.skx[0], SIMPLEX_SK_SB);
}

}  // namespace dsimplexexit_test
