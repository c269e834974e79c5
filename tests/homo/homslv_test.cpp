// Whole runs of the LP interior point through its driver on standard forms
// with the real factor object: small problems with known optima and
// certificates, netlib problems, the settings that change a run, and
// failures at every allocation.
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cpub/memman.h"
#include "homo/homoptlp.h"
#include "homo/homslv.h"
#include "homo/ipfac.h"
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
  std::vector<int32_t> skz = {};  // expected keys of the upper parts
};

const Case kCases[] = {
    {"two rows", twoRows, 1, 1, -2.8, {1.6, 1.2, 0.0, 0.0}},
    {"boxed (x2 at its upper bound)", boxed, 1, 1, -5.0, {1.0, 2.0}, {2, 3}},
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
    if (!k.skz.empty()) {
      EXPECT_EQ(cl.skz, k.skz);
    }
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
      homslv_param p = flowparam();
      p.scaling = scaling;
      solve(cl, p);
      checkcase(k, cl);
      objectives[scaling] = cl.res.pobj;
    }
    if (k.solsta == 1) {
      EXPECT_NEAR(objectives[0], objectives[1], 1e-8 * std::fabs(objectives[0]));
    }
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
      homslv_param p = flowparam();
      p.scaling = scaling;
      solve(cl, p);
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

namespace homslv_test {

TEST_F(HomslvTest, IterationLimitAndACallbackStopEndTheRun) {
  {
    // maxiter 0: one status test and one callback.
    Caller cl(sys, menv, twoRows());
    homslv_param p = flowparam();
    p.maxiter = 0;
    Hook hook;
    solve(cl, p, &hook);
    EXPECT_EQ(cl.res.resp, 4);
    EXPECT_EQ(cl.res.iter, 0);
    EXPECT_EQ(hook.iterations(), 1);
    EXPECT_EQ(cl.res.solsta, 0);
    EXPECT_TRUE(cl.unchanged());
  }
  {
    // An answer at the first head stops before the loop factors anything:
    // the factor object reports nothing after it.
    Caller cl(sys, menv, twoRows());
    Hook hook;
    hook.stopat = 0;
    hook.answer = 6;
    solve(cl, flowparam(), &hook);
    EXPECT_EQ(cl.res.resp, 6);
    EXPECT_EQ(cl.res.iter, 0);
    ASSERT_FALSE(hook.codes.empty());
    EXPECT_EQ(hook.codes.back(), 1);
    EXPECT_EQ(hook.iterations(), 1);
    EXPECT_TRUE(cl.unchanged());
  }
}

TEST_F(HomslvTest, CorrectorBudgetOfZeroComputesNone) {
  const Lp lp = netlib("afiro");
  int32_t correctors[2] = {};
  for (int32_t k = 0; k < 2; ++k) {
    Caller cl(sys, menv, lp);
    homslv_param p = flowparam();
    p.maxncorpar = k == 0 ? 10 : 0;
    solve(cl, p);
    EXPECT_EQ(cl.res.solsta, 1);
    correctors[k] = cl.res.ncount1;
  }
  EXPECT_GT(correctors[0], 0);
  EXPECT_EQ(correctors[1], 0);
}

TEST_F(HomslvTest, GivenStartingPointIsTheFirstIterate) {
  Caller cl(sys, menv, twoRows());
  homslv_param p = flowparam();
  Hook hook;
  const homslv_problem pb = cl.problem();
  homslv_run run;
  homslv_prepare(&run, sys, buf, buf2, pool, menv, &p, &pb, &cl.res, cl.work.data(), &hook,
                 hookfn);
  ASSERT_EQ(cl.res.resp, 0);
  homoptlp_ctx &c = run.ctx;
  c.sptype = 2;
  std::fill(c.x, c.x + c.n, 1.0);
  std::fill(c.s, c.s + c.n, 1.0);
  std::fill(c.y, c.y + c.m, 0.0);
  c.tau = 2.0;
  c.kappa = 1.0;
  homslv_loop(&run);
  homslv_finish(&run);
  ASSERT_GT(hook.pobj.size(), 1u);
  EXPECT_EQ(hook.pobj[0], -1.0);  // c'x / tau of the given point
  EXPECT_EQ(cl.res.solsta, 1);
  EXPECT_NEAR(cl.res.pobj, -2.8, 1e-8);
}

TEST_F(HomslvTest, DualRayIsScaledByAtMostOneOverMinusCx) {
  // A dual-infeasible end: x is divided by max(-c'x, 1), z by tau.
  for (const double cx : {-0.5, -4.0}) {
    Caller cl(sys, menv, dualInfeasible());
    homslv_param p = flowparam();
    const homslv_problem pb = cl.problem();
    homslv_run run;
    homslv_prepare(&run, sys, buf, buf2, pool, menv, &p, &pb, &cl.res, cl.work.data(), nullptr,
                   nullptr);
    ASSERT_EQ(cl.res.resp, 0);
    run.looped = 1;
    run.ctx.prosta = 5;
    run.ctx.solsta = 6;
    run.ctx.meas.cx = cx;
    run.ctx.tau = 0.25;
    cl.x = {0.5, 0.5};
    cl.z = {1.0, 2.0};
    homslv_finish(&run);
    EXPECT_EQ(cl.res.solsta, 6);
    const double pf = 1.0 / std::max(-cx, 1.0);
    EXPECT_EQ(cl.x, (std::vector<double>{0.5 * pf, 0.5 * pf}));
    EXPECT_EQ(cl.z, (std::vector<double>{4.0, 8.0}));
  }
}

// The shape of a dual standard form built from bounds and right-hand sides
// of 1e5 to 1e7 beside unit costs: min 1e7 x0 + x1 + 2 x2 + x5 with
// x0 + x1 + x3 = 1.5e5, x0 + x2 = 1e5, x4 + x5 = 3e4, x1 <= 2e5 and x4 free.
// The driver divides c and b by powers of two; what it hands back is in the
// caller's units, as the run without scaling has it.
TEST_F(HomslvTest, LargeCostsAndRightHandSidesComeBackInTheCallersUnits) {
  Lp lp = plain(3,
                {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}}, {{1, 1.0}}, {{0, 1.0}}, {{2, 1.0}}, {{2, 1.0}}},
                {1e7, 1.0, 2.0, 0.0, 0.0, 1.0}, {1.5e5, 1e5, 3e4});
  lpstdform::setkinds(lp, {0, 1, 0, 0, 2, 0}, {0.0, 2e5, 0.0, 0.0, 0.0, 0.0});
  lp.cfix = 3.0;
  const double optimum = 2e5 + 3.0;
  Caller plainrun(sys, menv, lp), scaled(sys, menv, lp);
  for (Caller *cl : {&plainrun, &scaled}) {
    homslv_param p = flowparam();
    p.scaling = cl == &scaled;
    p.objscale = -1.0;  // as the flow runs a dual form
    const homslv_problem pb = cl->problem();
    Hook hook;
    homslv_run run;
    homslv_prepare(&run, sys, buf, buf2, pool, menv, &p, &pb, &cl->res, cl->work.data(), &hook,
                   hookfn);
    ASSERT_EQ(cl->res.resp, 0);
    if (cl == &scaled) {
      EXPECT_GT(run.cscale, 1.0);
      EXPECT_GT(run.bscale, 1.0);
    }
    homslv_loop(&run);
    homslv_finish(&run);
    EXPECT_EQ(cl->res.solsta, 1);
    EXPECT_TRUE(cl->unchanged());
    EXPECT_NEAR(cl->objective(), optimum, 1e-8 * optimum);
    EXPECT_NEAR(cl->res.pobj, -optimum, 1e-8 * optimum);
    EXPECT_NEAR(cl->res.dobj, -optimum, 1e-8 * optimum);
    ASSERT_FALSE(hook.pobj.empty());
    EXPECT_NEAR(hook.pobj.back(), -optimum, 1e-8 * optimum);
    EXPECT_LT(cl->primalresidual(), 1e-8 * 1.5e5);
  }
  // The duals: A'y + z (+ yu on the bounded column) = c.
  const std::vector<double> aty = scaled.aty();
  for (int32_t j = 0; j < lp.n(); ++j) {
    const double yu = j == 1 ? scaled.yu[0] : 0.0;
    EXPECT_NEAR(aty[j] + scaled.z[j] + yu, lp.c[j], 1e-8 * std::max(1.0, std::fabs(lp.c[j]))) << j;
  }
  auto near = [](const std::vector<double> &a, const std::vector<double> &b, double scale) {
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-6 * scale) << k;
  };
  near(scaled.x, plainrun.x, 1e5);
  near(scaled.xu, plainrun.xu, 1e5);
  near(scaled.y, plainrun.y, 1.0);
  near(scaled.z, plainrun.z, 1e7);
  near(scaled.yu, plainrun.yu, 1.0);
  near(scaled.zu, plainrun.zu, 1.0);
  EXPECT_NEAR(scaled.y[1], 2.0, 1e-8);
  EXPECT_NEAR(scaled.z[0], 1e7 - 2.0, 1e-8 * 1e7);
}

TEST_F(HomslvTest, FreeColumnsAloneMakeExtendedCopies) {
  for (const bool free : {false, true}) {
    SCOPED_TRACE(free ? "free column" : "no free column");
    Caller cl(sys, menv, free ? freeColumn() : twoRows());
    homslv_param p = flowparam();
    const homslv_problem pb = cl.problem();
    homslv_run run;
    homslv_prepare(&run, sys, buf, buf2, pool, menv, &p, &pb, &cl.res, cl.work.data(), nullptr,
                   nullptr);
    ASSERT_EQ(cl.res.resp, 0);
    const int32_t n = cl.lp.n();
    if (free) {
      EXPECT_NE(run.xacol, nullptr);
      EXPECT_EQ(run.ctx.A, run.xacol);
      EXPECT_EQ(run.ctx.n, n + 1);
      EXPECT_EQ(run.ctx.nf, 2);  // the column and the cone's root
      EXPECT_EQ(run.ctx.c[n], 0.0);
      EXPECT_EQ(run.ctx.A->ptre[n] - run.ctx.A->ptrb[n], 0);
      EXPECT_NE(run.conew, nullptr);
    } else {
      EXPECT_EQ(run.xacol, nullptr);
      EXPECT_EQ(run.xc, nullptr);
      EXPECT_EQ(run.ctx.A, cl.acol);
      EXPECT_EQ(run.ctx.c, cl.c.data());
      EXPECT_EQ(run.ctx.n, n);
      EXPECT_EQ(run.conew, nullptr);
    }
    homslv_loop(&run);
    homslv_finish(&run);
    EXPECT_EQ(cl.res.solsta, 1);
    EXPECT_EQ(cl.res.dims[1], free ? n + 1 : n);
    EXPECT_EQ(cl.acol->nvec, n);
    EXPECT_TRUE(cl.unchanged());
  }
}

TEST_F(HomslvTest, FourThreadsRepeatBitForBitAndAgreeWithOne) {
  // Runs 0 and 1 keep four threads however small the factorization; run 2
  // has one; run 3 has four under the default size rule, which makes these
  // small problems single-threaded, bit for bit as run 2.
  std::vector<Lp> lps = {freeColumn(), boxed(), netlib("afiro"), netlib("adlittle")};
  for (const Lp &lp : lps) {
    std::vector<double> x[4], y[4];
    double pobj[4] = {};
    for (int32_t run = 0; run < 4; ++run) {
      Caller cl(sys, menv, lp);
      homslv_param p = flowparam();
      p.scaling = 1;
      p.numthreads = run == 2 ? 1 : 4;
      if (run < 2) p.serialflops = 0.0;
      solve(cl, p);
      EXPECT_EQ(cl.res.solsta, 1);
      x[run] = cl.x;
      y[run] = cl.y;
      pobj[run] = cl.res.pobj;
    }
    EXPECT_EQ(x[0], x[1]);
    EXPECT_EQ(y[0], y[1]);
    EXPECT_EQ(pobj[0], pobj[1]);
    EXPECT_NEAR(pobj[0], pobj[2], 1e-10 * std::max(1.0, std::fabs(pobj[2])));
    EXPECT_EQ(x[3], x[2]);
    EXPECT_EQ(y[3], y[2]);
  }
}

// Boxed, plain and free columns in one problem.
Lp mixed() {
  Lp lp = plain(2, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}}, {{1, 2.0}}, {{0, 1.0}, {1, -1.0}}},
                {-1.0, -2.0, 1.0, 0.5}, {3.0, 1.0});
  lpstdform::setkinds(lp, {0, 1, 1, 2}, {0.0, 2.0, 4.0, 0.0});
  return lp;
}

TEST_F(HomslvTest, EveryAllocationFailureEndsCleanly) {
  // Each run fails the k-th allocation from the call on (pools, factor
  // object and all); a failed run answers 1 with statuses 0, leaves the
  // problem bit for bit and leaks nothing.
  sysenv *dsys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  bufenv *mbuf = bufenv_create(dsys, 64, 0);
  mathenv *dmenv = mathenv_create(dsys, mbuf);
  int32_t failures = 0;
  bool succeeded = false;
  for (int64_t k = 0; !succeeded && k < 20000; ++k) {
    uint64_t before = 0, after = 0, peak = 0;
    sysenv_getmemusage(dsys, &before, &peak);
    {
      bufenv *b1 = bufenv_create(dsys, 64, 0), *b2 = bufenv_create(dsys, 64, 1);
      Caller cl(dsys, dmenv, mixed());
      homslv_param p = flowparam();
      p.scaling = 1;
      const homslv_problem pb = cl.problem();
      dsys->memman->maxallocs = static_cast<int64_t>(dsys->memman->table->serial) + k;
      homslv_solve(dsys, b1, b2, pool, dmenv, &p, pb.cfix, pb.m, pb.n, pb.nblo, pb.nbup, pb.nfr,
                   pb.varidx, pb.c, pb.acol, pb.arow, pb.b, pb.bu, pb.skx, pb.skz, pb.x, pb.xu,
                   pb.y, pb.yu, pb.z, pb.zu, &cl.res, cl.work.data(), nullptr, nullptr);
      dsys->memman->maxallocs = -1;
      SCOPED_TRACE(k);
      EXPECT_TRUE(cl.unchanged());
      if (cl.res.resp == 0) {
        succeeded = true;
        EXPECT_EQ(cl.res.solsta, 1);
      } else {
        ++failures;
        EXPECT_EQ(cl.res.resp, 1);
        EXPECT_EQ(cl.res.prosta, 0);
        EXPECT_EQ(cl.res.solsta, 0);
      }
      bufenv_destroy(&b2);
      bufenv_destroy(&b1);
    }
    sysenv_getmemusage(dsys, &after, &peak);
    EXPECT_EQ(after, before) << k;
    if (HasFailure()) break;
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(failures, 20);
  mathenv_destroy(&dmenv);
  bufenv_destroy(&mbuf);
  EXPECT_EQ(sysenv_destroy(&dsys), 0);
}

// The factor object's factorization and solve, wrapped: a hook sees each
// call first, and its nonzero answer is returned instead of the call's own.
struct FactorHooks {
  ipfac_factorfn factor = nullptr;
  ipfac_solvefn solve = nullptr;
  std::function<int32_t(ipfac *)> onfactor, onsolve;
};
FactorHooks hooks;

int32_t hookedfactor(ipfac *f, int32_t a1, const double *a2, const spm32 *a3, const double *a4,
                     const void *a5, int32_t a6, int32_t a7, void *a8, ipfac_taufn a9,
                     ipfac_taufn a10, double a11, double a12, double a13, const spmat *a14,
                     const spmat *a15, const void *a16, const double *a17, const void *a18,
                     int32_t a19, const int32_t *a20, const double *a21, const double *a22,
                     int32_t a23, double *a24, int32_t a25, double *a26, double *a27, double *a28,
                     double *a29, double *a30, void *a31) {
  if (hooks.onfactor)
    if (const int32_t r = hooks.onfactor(f)) return r;
  return hooks.factor(f, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16,
                      a17, a18, a19, a20, a21, a22, a23, a24, a25, a26, a27, a28, a29, a30, a31);
}

int32_t hookedsolve(ipfac *f, const double *a1, int32_t a2, double *a3, double *a4, double *a5,
                    double *a6, double *a7, double *a8) {
  if (hooks.onsolve)
    if (const int32_t r = hooks.onsolve(f)) return r;
  return hooks.solve(f, a1, a2, a3, a4, a5, a6, a7, a8);
}

// Wraps f's factorization and solve with the given hooks.
void hook(ipfac *f, std::function<int32_t(ipfac *)> onfactor,
          std::function<int32_t(ipfac *)> onsolve) {
  hooks = FactorHooks{f->ops.factor, f->ops.solve, std::move(onfactor), std::move(onsolve)};
  f->ops.factor = hookedfactor;
  f->ops.solve = hookedsolve;
}

TEST_F(HomslvTest, EveryFailingFactorizationOrSolveEndsCleanly) {
  // Space (1) and a stop (2) at each call of the factor object in turn.
  for (const int32_t code : {1, 2}) {
    bool reached = false;
    for (int32_t k = 0; !reached && k < 1000; ++k) {
      SCOPED_TRACE(testing::Message() << "code " << code << " call " << k);
      Caller cl(sys, menv, mixed());
      homslv_param p = flowparam();
      p.scaling = 1;
      const homslv_problem pb = cl.problem();
      homslv_run run;
      homslv_prepare(&run, sys, buf, buf2, pool, menv, &p, &pb, &cl.res, cl.work.data(), nullptr,
                     nullptr);
      ASSERT_EQ(cl.res.resp, 0);
      // The factorization or solve fails at the k-th call.
      int32_t calls = 0;
      const auto failk = [&](ipfac *) { return calls++ == k ? code : 0; };
      hook(run.ctx.fac, failk, failk);
      homslv_loop(&run);
      homslv_finish(&run);
      EXPECT_TRUE(cl.unchanged());
      reached = calls <= k;
      if (reached) {
        EXPECT_EQ(cl.res.resp, 0);
      } else {
        EXPECT_EQ(cl.res.resp, code == 1 ? 1 : 6);
        if (code == 1) {
          EXPECT_EQ(cl.res.solsta, 0);
        }
      }
    }
    EXPECT_TRUE(reached);
  }
}

// Failures at level 0 raise the pivots' relative regularization 100-fold
// each, up to 1e-8, and then the regularization level goes up. The levels
// factor with the first raised value: with 1e-8 in force their directions,
// which are not refined, missed the primal residual by 1e-4 on dfl001's
// dual form and every trial was rejected.
TEST_F(HomslvTest, RegularizedLevelsFactorWithTheFirstRaisedPivotRegularization) {
  const Netlib &nl = kNetlib[0];
  Caller cl(sys, menv, netlib(nl.name));
  homslv_param p = flowparam();
  const homslv_problem pb = cl.problem();
  homslv_run run;
  homslv_prepare(&run, sys, buf, buf2, pool, menv, &p, &pb, &cl.res, cl.work.data(), nullptr,
                 nullptr);
  ASSERT_EQ(cl.res.resp, 0);
  // The factorizations from the call from on fail five times in a row; the
  // relative regularization of the pivots in force at each call.
  const int32_t from = 4;
  int32_t calls = 0;
  std::vector<double> tol;
  hook(
      run.ctx.fac,
      [&](ipfac *f) {
        tol.push_back(ipfac_getdparam(f, 3));
        const int32_t k = calls++;
        return k >= from && k < from + 5 ? 3 : 0;
      },
      nullptr);
  homslv_loop(&run);
  homslv_finish(&run);
  ASSERT_GT(tol.size(), static_cast<size_t>(from + 6));
  EXPECT_EQ(tol[from], 0.0);
  EXPECT_GT(tol[from + 1], 0.0);
  for (int32_t k = from + 2; k < from + 5; ++k) EXPECT_DOUBLE_EQ(tol[k], 100.0 * tol[k - 1]);
  EXPECT_DOUBLE_EQ(tol[from + 4], 1e-8);
  for (size_t k = from + 5; k < tol.size(); ++k) EXPECT_EQ(tol[k], tol[from + 1]) << k;
  EXPECT_EQ(cl.res.resp, 0);
  EXPECT_EQ(cl.res.solsta, 1);
  EXPECT_NEAR(cl.res.pobj, nl.optimum, 1e-8 * std::fabs(nl.optimum));
  EXPECT_TRUE(cl.unchanged());
}

}  // namespace homslv_test
