// The grouped ratio test on one row with three copies of a column: the
// breakpoints where a copy takes over, the slope that stops the walk, the
// entering variable's own bound, and the plain Harris choice without them.
#include "simplex/psimplexgroup.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "simplex/psimplexratio.h"
#include "simplex/simplex.h"
#include "simplex/usimplexdup.h"

namespace groupratiotest {

constexpr int32_t RA = SIMPLEX_BK_RA;

TEST(GroupRatio, WalkOverTheCopies) {
  // Row 0; variables 0, 1, 2 are copies (variable 0 basic at 2 on [0, 5];
  // 1 on [0, 3] and 2 on [0, 1] wait at their upper bounds); q is variable
  // 3 on [0, uq] entering upwards with alpha = +1, so the basic value falls.
  struct Case {
    const char *what;
    double c1;
    double uq;
    int32_t copystatus;
    int32_t outcome;
    double step;
    int32_t passed;
    double correction;
  } cases[] = {
      {"the last breakpoint is never passed", 0.0, 100.0, SIMPLEX_SK_UP, PSIMPLEX_LEAVELOWER, 5.0,
       1, 0.0},
      {"the swap costs more than the gain", 1.5, 100.0, SIMPLEX_SK_UP, PSIMPLEX_LEAVELOWER, 2.0,
       0, 0.0},
      {"a smaller slope still moves", 0.5, 100.0, SIMPLEX_SK_UP, PSIMPLEX_LEAVELOWER, 5.0, 1,
       1.5},
      {"q's own bound first", 0.5, 3.0, SIMPLEX_SK_UP, PSIMPLEX_TOUPPER, 3.0, 1, 0.5},
      {"no copy waiting: plain Harris", 0.0, 100.0, SIMPLEX_SK_LO, PSIMPLEX_LEAVELOWER, 2.0, 0,
       0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t m = 1;
    std::vector<int32_t> bkc = {SIMPLEX_BK_FR}, bkx = {RA, RA, RA, RA};
    std::vector<double> blc = {0}, buc = {0}, blx = {0, 0, 0, 0}, bux = {5, 3, 1, c.uq};
    std::vector<double> cc = {0}, cx = {0, c.c1, 0, -1};
    std::vector<int32_t> skc = {SIMPLEX_SK_LO}, skx = {SIMPLEX_SK_BS, c.copystatus,
                                                       c.copystatus, SIMPLEX_SK_LO};
    std::vector<int32_t> groupof = {0, 1, 1, 1, 0}, gstart = {0, 0, 0, 0}, gend = {3, 0, 0, 0};
    std::vector<int32_t> members = {m + 0, m + 1, m + 2, 0, 0};
    usimplex_dupvec dv{3, 1, groupof.data(), gstart.data(), gend.data(), members.data()};
    const int32_t cap = 8;
    std::vector<double> bpt(cap), cratio(cap);
    std::vector<int32_t> bpmember(cap), bppos(cap), bpstatus(cap), bporder(cap), cpos(cap),
        cside(cap);
    psimplex_groupwork gw{cap,          bpt.data(),   bpmember.data(), bppos.data(),
                          bpstatus.data(), bporder.data(), cpos.data(),  cside.data(),
                          cratio.data()};
    const std::vector<int32_t> basis = {m + 0};
    const std::vector<double> xb = {2.0};
    const double alpha[] = {1.0};
    const int32_t idx[] = {0};
    int32_t outcome = -1, leaving = -1, passed = -1;
    double step = 0, dq = 0, norm2 = 0, corr = -1;
    psimplex_groupratiotest(&dv, m, cc.data(), cx.data(), 1e-9, 1e-9, 1e-7, m + 3, 0.0, 0.0,
                            c.uq, RA, bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(),
                            bux.data(), skc.data(), skx.data(), 1, 1, alpha, idx, basis.data(),
                            xb.data(), &gw, &outcome, &leaving, &step, &dq, &norm2, &passed, &corr);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(leaving, outcome == PSIMPLEX_TOUPPER ? m : 0);
    EXPECT_NEAR(step, c.step, 1e-9);
    EXPECT_EQ(passed, c.passed);
    EXPECT_NEAR(corr, c.correction, 1e-12);
    EXPECT_EQ(dq, -1.0);
    if (passed > 0) {
      EXPECT_EQ(bpmember[bporder[0]], m + 1);
      EXPECT_EQ(bpstatus[bporder[0]], SIMPLEX_SK_LO);
    }
  }
}

}  // namespace groupratiotest
