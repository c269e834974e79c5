// Whole runs of the LP interior point through its driver on standard forms
// with the real factor object: small problems with known optima and
// certificates, netlib problems, the settings that change a run, and
// failures at every allocation.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <string>
#include <vector>

#include "homo/homoptlp.h"
#include "homo/homslv.h"
#include "homslvfixture.h"
#include "lpstdform.h"

namespace homslv_test {

using namespace homslvfixture;

// min -x1 - x2: x1 + 2 x2 + s1 = 4, 3 x1 + x2 + s2 = 6.
Lp twoRows() {
  return plain(2, {{{0, 1.0}, {1, 3.0}}, {{0, 2.0}, {1, 1.0}}, {{0, 1.0}}, {{1, 1.0}}},
               {-1.0, -1.0, 0.0, 0.0}, {4.0, 6.0});
}

// min -x1 - 2 x2: x1 + x2 = 3, 0 <= x <= 2.
Lp boxed() {
  Lp lp = plain(1, {{{0, 1.0}}, {{0, 1.0}}}, {-1.0, -2.0}, {3.0});
  lpstdform::setkinds(lp, {1, 1}, {2.0, 2.0});
  return lp;
}

// min z: z - x1 + x2 = 0, x1 + x2 = 2, x >= 0, z free (columns x1, x2, z).
Lp freeColumn() {
  Lp lp = plain(2, {{{0, -1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{0, 1.0}}}, {0.0, 0.0, 1.0},
                {0.0, 2.0});
  lpstdform::setkinds(lp, {0, 0, 2}, {0.0, 0.0, 0.0});
  return lp;
}

// min -x1 - x2: x1 + s1 = 1, x2 + s2 = 1, x1 + x2 + s3 = 2 (a degenerate vertex).
Lp degenerate() {
  return plain(3,
               {{{0, 1.0}, {2, 1.0}}, {{1, 1.0}, {2, 1.0}}, {{0, 1.0}}, {{1, 1.0}}, {{2, 1.0}}},
               {-1.0, -1.0, 0.0, 0.0, 0.0}, {1.0, 1.0, 2.0});
}

// x1 + x2 = -1, x >= 0.
Lp primalInfeasible() { return plain(1, {{{0, 1.0}}, {{0, 1.0}}}, {1.0, 1.0}, {-1.0}); }

// min -x1: x1 - x2 = 0, x >= 0.
Lp dualInfeasible() { return plain(1, {{{0, 1.0}}, {{0, -1.0}}}, {-1.0, 0.0}, {0.0}); }

struct Case {
  const char *name;
  Lp (*make)();
  int32_t prosta, solsta;
  double objective;
  std::vector<double> x;  // expected optimal x (empty: not checked)
};

const Case kCases[] = {
    {"two rows", twoRows, 1, 1, -2.8, {1.6, 1.2, 0.0, 0.0}},
    {"boxed", boxed, 1, 1, -5.0, {1.0, 2.0}},
    {"free column", freeColumn, 1, 1, -2.0, {0.0, 2.0, -2.0}},
    {"degenerate vertex", degenerate, 1, 1, -2.0, {1.0, 1.0, 0.0, 0.0, 0.0}},
    {"primal infeasible", primalInfeasible, 4, 5, 0.0, {}},
    {"dual infeasible", dualInfeasible, 5, 6, 0.0, {}},
};

// The answer of a run checked against its case: statuses, objective and x,
// or the certificate.
void checkcase(const Case &k, const Caller &cl) {
  EXPECT_EQ(cl.res.resp, 0);
  EXPECT_EQ(cl.res.prosta, k.prosta);
  EXPECT_EQ(cl.res.solsta, k.solsta);
  EXPECT_TRUE(cl.unchanged());
  const int32_t n = cl.lp.n();
  if (k.solsta == 1) {
    EXPECT_NEAR(cl.objective(), k.objective, 1e-8 * std::max(1.0, std::fabs(k.objective)));
    EXPECT_NEAR(cl.res.pobj, k.objective, 1e-8 * std::max(1.0, std::fabs(k.objective)));
    for (int32_t j = 0; j < n; ++j) EXPECT_NEAR(cl.x[j], k.x[j], 1e-6) << j;
    EXPECT_LT(cl.primalresidual(), 1e-8);
  } else if (k.solsta == 5) {
    // A'y <= 0 (the duals of x >= 0 make up the rest) and b'y > 0.
    double by = 0.0;
    for (int32_t i = 0; i < cl.lp.m; ++i) by += cl.lp.b[i] * cl.y[i];
    EXPECT_GT(by, 0.0);
    for (double v : cl.aty()) EXPECT_LE(v, 1e-8 * by);
  } else if (k.solsta == 6) {
    // x >= 0, A x = 0 and c'x < 0.
    double cx = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      EXPECT_GE(cl.x[j], 0.0);
      cx += cl.lp.c[j] * cl.x[j];
    }
    EXPECT_LT(cx, 0.0);
    std::vector<double> ax(cl.lp.m, 0.0);
    for (int32_t j = 0; j < n; ++j)
      for (const auto &[i, a] : cl.lp.cols[j]) ax[i] += a * cl.x[j];
    for (double v : ax) EXPECT_LE(std::fabs(v), 1e-8 * -cx);
  }
}

TEST_F(HomslvTest, SmallProblemsEndWithTheirStatusesScaledOrNot) {
  for (const Case &k : kCases) {
    double objectives[2] = {};
    for (int32_t scaling : {0, 1}) {
      SCOPED_TRACE(std::string(k.name) + (scaling ? " scaled" : ""));
      Caller cl(sys, menv, k.make());
      homslv_param p = defaults();
      p.scaling = scaling;
      solve(cl, p);
      checkcase(k, cl);
      objectives[scaling] = cl.res.pobj;
      printf("%s sc=%d iter=%d pobj=%.12g dobj=%.12g resp=%d sol=%d x0=%g skz=%d ncor=%d\n", k.name, scaling, cl.res.iter, cl.res.pobj, cl.res.dobj, cl.res.resp, cl.res.solsta, cl.x[0], cl.skz.empty()?-1:cl.skz.back(), cl.res.ncount1);
    }
    if (k.solsta == 1) EXPECT_NEAR(objectives[0], objectives[1], 1e-8 * std::fabs(objectives[0]));
  }
}

}  // namespace homslv_test

namespace homslv_test {

struct Netlib {
  const char *name;
  double optimum;
};

const Netlib kNetlib[] = {{"afiro", -4.6475314286e+02},
                          {"sc50a", -6.4575077059e+01},
                          {"blend", -3.0812149846e+01},
                          {"adlittle", 2.2549496316e+05}};

// The standard form of a netlib file of the test data.
Lp netlib(const char *name) {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Lp lp;
  EXPECT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  EXPECT_EQ(KVR_maketask(env, 0, 0, &task), KVR_RES_OK);
  KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
  const std::string path = std::string(KOVRA_TEST_DATA) + "/netlib/" + name + ".mps.gz";
  EXPECT_EQ(KVR_readdata(task, path.c_str()), KVR_RES_OK) << path;
  lp = lpstdform::fromtask(task);
  KVR_deletetask(&task);
  KVR_deleteenv(&env);
  return lp;
}

TEST_F(HomslvTest, NetlibProblemsReachTheirOptimaScaledOrNot) {
  for (const Netlib &nl : kNetlib) {
    const Lp lp = netlib(nl.name);
    double objectives[2] = {};
    for (int32_t scaling : {0, 1}) {
      SCOPED_TRACE(std::string(nl.name) + (scaling ? " scaled" : ""));
      Caller cl(sys, menv, lp);
      homslv_param p = defaults();
      p.scaling = scaling;
      if (getenv("STALL")) p.stallregu = 1;
      if (getenv("DBGLOG") && scaling == 1 && std::string(nl.name) == getenv("DBGLOG")) { p.loglevel = atoi(getenv("DBGLVL")); sysenv_setmsgcallback(sys, 0, nullptr, [](void *, const char *t) { fputs(t, stdout); }); }
      solve(cl, p);
      printf("%s sc=%d iter=%d pobj=%.12g dobj=%.12g resp=%d sol=%d ncor=%d reg=%d\n", nl.name, scaling, cl.res.iter, cl.res.pobj, cl.res.dobj, cl.res.resp, cl.res.solsta, cl.res.ncount1, cl.res.ncount4);
      EXPECT_EQ(cl.res.resp, 0);
      EXPECT_EQ(cl.res.solsta, 1);
      EXPECT_NEAR(cl.res.pobj, nl.optimum, 1e-8 * std::fabs(nl.optimum));
      EXPECT_NEAR(cl.objective(), nl.optimum, 1e-8 * std::fabs(nl.optimum));
      EXPECT_TRUE(cl.unchanged());
      objectives[scaling] = cl.res.pobj;
    }
    EXPECT_NEAR(objectives[0], objectives[1], 1e-8 * std::fabs(nl.optimum));
  }
}

}  // namespace homslv_test
