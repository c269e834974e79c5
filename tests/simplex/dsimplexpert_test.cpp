#include "simplex/dsimplexpert.h"

#include <gtest/gtest.h>

#include <vector>

#include "dsimplextest.h"

namespace dsimplexpert_test {

using simplextest::Env;
using simplextest::Matrix;

struct PerturbSetup {
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  PerturbSetup() {
    info.curkind = 2;
    param.tols[2] = 1e-6;
    param.maxiter[2] = 1000;
    param.hotstart = 0;
  }
};

TEST(DualPerturbation, Level) {
  struct Case {
    int32_t degen, perturbok, iter, hotstart, sbfix;
    int32_t want, wantok;
  };
  for (const Case c : {Case{0, 1, 0, 0, 0, 0, 0}, Case{1, 0, 0, 0, 0, 0, 0}, Case{1, 1, 960, 0, 0, 0, 0},
                       Case{1, 1, 959, 0, 0, 3, 1}, Case{1, 1, 0, 1, 0, 2, 1}, Case{4, 1, 0, 0, 2, 1, 1}}) {
    PerturbSetup s;
    s.param.degen = c.degen;
    s.param.hotstart = c.hotstart;
    s.info.perturbok = c.perturbok;
    s.info.sbfix = c.sbfix;
    s.info.kindcount[2].iter = c.iter;
    EXPECT_EQ(dsimplex_perturblevel(&s.param, &s.info), c.want) << c.degen << " " << c.iter;
    EXPECT_EQ(s.info.perturbok, c.wantok);
  }
}

// Costs move towards dual feasibility by amounts within the base amount:
// up at a lower bound, down at an upper one, by the smaller bound magnitude
// for ranged variables; basic and fixed variables keep theirs.
TEST(DualPerturbation, InitialDirectionsAndAmounts) {
  PerturbSetup s;
  const int32_t m = 1, n = 6;
  Matrix A(s.env, m, std::vector<simplextest::Column>(n, simplextest::Column{{0, 1.0}}));
  const std::vector<int32_t> bkc{SIMPLEX_BK_LO}, skc{SIMPLEX_SK_LO};
  const std::vector<double> blc{0.0}, buc{0.0};
  const std::vector<int32_t> bkx{SIMPLEX_BK_LO, SIMPLEX_BK_UP, SIMPLEX_BK_RA, SIMPLEX_BK_RA,
                                 SIMPLEX_BK_FX, SIMPLEX_BK_LO};
  const std::vector<int32_t> skx{SIMPLEX_SK_LO, SIMPLEX_SK_UP, SIMPLEX_SK_LO, SIMPLEX_SK_UP,
                                 SIMPLEX_SK_FX, SIMPLEX_SK_BS};
  const std::vector<double> blx{0.0, 0.0, -1.0, 0.0, 1.0, 0.0}, bux{0.0, 5.0, 1.0, 4.0, 1.0, 0.0};
  for (const double cost : {0.0, 1.0}) {  // all costs zero, then all equal
    s.param.degen = 1;
    std::vector<double> cc{cost}, cx(n, cost);
    const std::vector<double> orig = cx;
    const double delta = dsimplex_perturbinit(s.env.sys, &s.param, &s.info, m, n, nullptr, 1.0, A,
                                              bkc.data(), blc.data(), buc.data(), bkx.data(),
                                              blx.data(), bux.data(), bkx.data(), bux.data(),
                                              skc.data(), skx.data(), cc.data(), cx.data());
    EXPECT_EQ(s.info.costshifted, 1);
    if (cost == 0.0) {
      EXPECT_DOUBLE_EQ(delta, 1e-5);  // min(1e-8, 10 tols), then max(10 delta, 10 tols)
      EXPECT_EQ(s.param.degen, 1);
    } else {
      EXPECT_EQ(s.param.degen, 2);  // equal costs above 0.01
    }
    const std::vector<double> sign{1.0, -1.0, -1.0, 1.0, 0.0, 0.0};  // |l| = |u|: lowered
    for (int32_t j = 0; j < n; ++j) {
      const double t = cx[j] - orig[j];
      if (sign[j] == 0.0) {
        EXPECT_EQ(t, 0.0) << j;
      } else {
        EXPECT_GT(t * sign[j], 0.0) << j << " " << cost;
        EXPECT_LE(std::fabs(t), delta * (1.0 + 1e-12)) << j;
      }
    }
    // A nonbasic activity at its lower bound moves up, but only when some
    // nonbasic activity has a cost.
    if (cost == 0.0) {
      EXPECT_EQ(cc[0], 0.0);
    } else {
      EXPECT_GT(cc[0], cost);
    }
  }
}

// Without its work arrays the initial perturbation moves nothing, but the
// costs count as shifted all the same.
TEST(DualPerturbation, InitialWithoutMemory) {
  PerturbSetup s;
  s.param.degen = 1;
  Matrix A(s.env, 1, {{{0, 1.0}}, {{0, 1.0}}});
  const std::vector<int32_t> bkc{SIMPLEX_BK_LO}, skc{SIMPLEX_SK_LO}, bkx{SIMPLEX_BK_LO, SIMPLEX_BK_LO};
  const std::vector<int32_t> skx{SIMPLEX_SK_LO, SIMPLEX_SK_LO};
  const std::vector<double> z{0.0, 0.0};
  std::vector<double> cc{1.0}, cx{1.0, 2.0};
  s.env.failafter(0);
  const double delta = dsimplex_perturbinit(s.env.sys, &s.param, &s.info, 1, 2, nullptr, 1.0, A,
                                            bkc.data(), z.data(), z.data(), bkx.data(), z.data(),
                                            z.data(), bkx.data(), z.data(), skc.data(), skx.data(),
                                            cc.data(), cx.data());
  s.env.failafter(-1);
  EXPECT_EQ(delta, 0.0);
  EXPECT_EQ(cc[0], 1.0);
  EXPECT_EQ(cx, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(s.info.costshifted, 1);
}

// On request only costs still near their saved values move, with their
// reduced costs; in the dual-infeasible phase only dual feasible variables.
// The objective at the nonbasic values changes by what the costs moved.
TEST(DualPerturbation, Request) {
  PerturbSetup s;
  const int32_t m = 1, n = 3;
  Matrix A(s.env, m, std::vector<simplextest::Column>(n, simplextest::Column{{0, 1.0}}));
  const std::vector<int32_t> skc{SIMPLEX_SK_UP}, skx{SIMPLEX_SK_LO, SIMPLEX_SK_LO, SIMPLEX_SK_UP};
  const std::vector<double> bux{0.0, 0.0, 1.0}, savedc{0.0}, savedx{1.0, 1.0, 1.0};
  const std::vector<double> xc{3.0}, xx{2.0, 5.0, 1.0};
  for (int32_t solsta : {3, 0}) {
    std::vector<double> cc{0.0}, cx{1.0, 1.0 + 2e-4, 1.0}, slc{0.0}, slx{0.5, 0.5, 0.5};
    const std::vector<double> cx0 = cx;
    const double change = dsimplex_perturbrequest(
        s.env.sys, &s.param, &s.info, solsta, 2, m, n, A, bux.data(), skc.data(), skx.data(),
        savedc.data(), savedx.data(), xc.data(), xx.data(), cc.data(), cx.data(), slc.data(),
        slx.data());
    double expect = cc[0] * xc[0];
    for (int32_t j = 0; j < n; ++j) expect += (cx[j] - cx0[j]) * xx[j];
    EXPECT_NEAR(change, expect, 1e-15);
    EXPECT_LT(cc[0], 0.0);
    EXPECT_EQ(slc[0], cc[0]);  // the reduced cost moves with the cost
    EXPECT_GT(cx[0], 1.0);
    EXPECT_LE(cx[0] - 1.0, 1e-4);
    EXPECT_NEAR(slx[0] - 0.5, cx[0] - 1.0, 1e-15);
    EXPECT_EQ(cx[1], 1.0 + 2e-4);  // already moved by more than 1e-4: left alone
    // At its upper bound with a reduced cost of the wrong sign: moved in the
    // feasible phase only.
    EXPECT_EQ(cx[2] < 1.0, solsta == 3) << solsta;
  }
}

TEST(DualPerturbation, DegeneracyTestAndReenable) {
  PerturbSetup s;
  dsimplex_perturbstate ps;
  dsimplex_perturbreset(&ps);
  struct Case {
    int32_t level, degiter, shifted;
    int32_t request, period;
  };
  for (const Case c : {Case{3, 300, 0, 3, 800}, Case{3, 160, 0, 2, 500}, Case{3, 20, 0, 0, 500},
                       Case{1, 480, 0, 1, 500}, Case{1, 480, 1, 3, 800}, Case{2, 400, 1, 3, 800},
                       Case{2, 400, 0, 2, 500}}) {
    dsimplex_perturbreset(&ps);
    ps.level = c.level;
    s.info.costshifted = c.shifted;
    s.info.kindcount[2].iter = 500;
    s.info.kindcount[2].degiter = c.degiter;
    dsimplex_degentest(&ps, &s.info);
    EXPECT_EQ(ps.request, c.request) << c.level << " " << c.degiter;
    EXPECT_EQ(ps.period, c.period);
    EXPECT_EQ(ps.deg0, c.degiter);
  }
  // Four recorded removals, then 1001 iterations: level 2 and no more
  // objective cut-off tests.
  dsimplex_perturbreset(&ps);
  for (int32_t k = 0; k < 4; ++k) {
    s.info.kindcount[2].iter = 100 + k;
    dsimplex_perturbremoved(&ps, &s.info);
  }
  s.info.kindcount[2].iter = 103 + 1000;
  dsimplex_perturbreenable(&ps, &s.info);
  EXPECT_EQ(ps.level, 0);
  s.info.kindcount[2].iter = 103 + 1001;
  dsimplex_perturbreenable(&ps, &s.info);
  EXPECT_EQ(ps.level, 2);
  EXPECT_EQ(s.info.inphase1, 1);
}

}  // namespace dsimplexpert_test
