// Iterative refinement of the linear solve: a factor that carries a
// regularization the system does not have is corrected towards the system's
// solution, and the rules that stop the steps.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "homo/ipfac.h"
#include "homo/ipfaclin.h"
#include "homo/ipfacrefine.h"
#include "ipfaclinfixture.h"

namespace ipfacrefine_test {

using namespace ipfaclinfixture;

class RefineTest : public LinTest {
 protected:
  // Object and factor for the problem; the factor's regularization is r.
  void prepare(bool dense, double r) { prepare(lpproblem(dense), r, {}); }
  void prepare(const Problem &p, double r, std::vector<double> w) {
    ASSERT_EQ(buildlp(p), 0);
    reg = r;
    groupw = std::move(w);
    std::mt19937 gen(21);
    ASSERT_EQ(factor(scaling(), taudata(7, true), random(gen, n), random(gen, m), 0.1, 0.0), 0);
    xin = random(gen, n);
    yin = random(gen, m);
  }
  int32_t count(const std::string &text) const {
    int32_t c = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++c;
    return c;
  }
  Mat xin, yin;
};

TEST_F(RefineTest, CorrectsARegularizedFactor) {
  for (int32_t kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind == 0 ? "no dense part" : kind == 1 ? "dense columns" : "dense groups");
    prepare(kind == 0 ? lpproblem(false) : kind == 1 ? lpproblem(true) : groupproblem(), 1e-4,
            kind == 2 ? std::vector<double>{0.8, -0.05} : std::vector<double>{});
    const Solution want = reference(xin, yin, 0.6, -0.4, 0.0);
    Solution plain, refined;
    ASSERT_EQ(solve(xin, yin, 0.6, -0.4, plain), 0);
    EXPECT_EQ(f->ncalls[136], 0);
    f->iparam[IPFAC_IPAR_MAXREFINE] = 6;
    ASSERT_EQ(solve(xin, yin, 0.6, -0.4, refined), 0);
    EXPECT_EQ(f->ncalls[136], 1);
    EXPECT_GT(error(plain, want), 1e-7);
    EXPECT_LT(error(refined, want), 1e-4 * error(plain, want));
  }
}

TEST_F(RefineTest, StoppingRules) {
  struct Case {
    const char *name;
    double factorreg, systemreg;  // the solve is exact when they agree
    int32_t maxit;
    const char *stop;  // the line that ends the steps, or NULL for the step limit
    int32_t steps;     // "Refine <it>" lines
  };
  const Case cases[] = {
      {"exact factor reaches the target", 0.0, 0.0, 3, "Termination is reached.\n", 1},
      {"step limit", 1e-4, 0.0, 1, nullptr, 1},
      {"slow correction stops for lack of improvement", 20.0, 0.0, 30,
       "Terminate due to lack of sufficient improvement\n", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prepare(false, c.factorreg);
    Solution plain;
    ASSERT_EQ(solve(xin, yin, 0.6, 0.0, plain), 0);
    f->iparam[IPFAC_IPAR_MAXREFINE] = c.maxit;
    f->iparam[IPFAC_IPAR_PRINTLEVEL] = 1;
    log.clear();
    Solution s;
    ASSERT_EQ(solve(xin, yin, 0.6, 0.0, s), 0);
    EXPECT_EQ(count("Refine     ||f||_2: "), 1) << log;
    if (c.steps >= 0) {
      EXPECT_EQ(count("||f||_2: ") - 1, c.steps) << log;
    }
    if (c.stop) {
      EXPECT_EQ(count(c.stop), 1) << log;
    } else {
      EXPECT_EQ(count("Termina"), 0) << log;
    }
    EXPECT_EQ(count("||x||: "), 1);
    EXPECT_EQ(count("Restore"), 0);
    const Solution want = reference(xin, yin, 0.6, 0.0, c.systemreg);
    if (c.factorreg == c.systemreg) {
      EXPECT_LT(error(s, want), 1e-12);
    } else {
      EXPECT_LT(error(s, want), 0.9 * error(plain, want));
    }
  }
}

TEST_F(RefineTest, ZeroRightHandSideRestoresAndStops) {
  // With |f|_0 = 0 the first correction can never be smaller: it is undone.
  prepare(true, 1e-3);
  f->iparam[IPFAC_IPAR_MAXREFINE] = 3;
  f->iparam[IPFAC_IPAR_PRINTLEVEL] = 1;
  log.clear();
  Solution s;
  ASSERT_EQ(solve(Mat(n, 0.0), Mat(m, 0.0), 0.0, 0.0, s), 0);
  EXPECT_EQ(count("Restore because norm of forward solution is increasing and terminate.\n"), 1)
      << log;
  EXPECT_EQ(s.x, Mat(n, 0.0));
  EXPECT_EQ(s.y, Mat(m, 0.0));
  EXPECT_EQ(s.tau, 0.0);
}

TEST_F(RefineTest, NoStepsAskedReturnsAtOnce) {
  prepare(false, 1.0);
  double t = 1.0;
  Mat x(n, 1.0), y(m, 1.0), xe(n, 2.0);
  EXPECT_EQ(ipfac_refine(f, 1.0, xin.data(), nullptr, yin.data(), &t, &t, x.data(), nullptr,
                         y.data(), nullptr, &t, xe.data()),
            0);
  EXPECT_EQ(f->ncalls[136], 0);
  EXPECT_EQ(x, Mat(n, 1.0));
}

}  // namespace ipfacrefine_test
