#include "basic/purif.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <vector>

#include "basic/purifcle.h"
#include "basic/purifpri.h"
#include "bitest.h"
#include "lu/ludat.h"

namespace purif_test {

using bitest::Problem;
using bitest::Solve;

class Purif : public testing::Test {
 protected:
  void SetUp() override { sys_ = bitest::makesys(); }
  void TearDown() override { sysenv_destroy(&sys_); }
  sysenv *sys_ = nullptr;
};

// The interior solution lies strictly inside an optimal face: the primal
// phase moves the superbasics onto bounds or into the basis, and the check
// accepts the basis without a clean step, in both modes that run it.
TEST_F(Purif, InteriorPointOfAnOptimalFaceBecomesAnOptimalBasis) {
  struct Case {
    int32_t m, p, z, mode;
    uint32_t seed;
  };
  for (const Case &k : {Case{6, 9, 5, 1, 1}, Case{40, 70, 30, 1, 2}, Case{40, 70, 30, 0, 3},
                        Case{120, 200, 90, 0, 4}}) {
    SCOPED_TRACE(testing::Message() << "m " << k.m << " mode " << k.mode);
    const Problem lp = bitest::face(k.m, k.p, k.z, k.seed);
    Solve run(sys_, lp);
    run.param.mode = k.mode;
    run.go();
    EXPECT_EQ(run.info.resp, 0);
    EXPECT_EQ(run.info.prosta, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(run.info.solsta, KVR_SOL_STA_OPTIMAL);
    EXPECT_LE(run.info.prmax, run.param.tolx);
    EXPECT_EQ(run.info.szp, k.p);
    EXPECT_EQ(run.info.szz, k.z);
    run.checkoptimal(1e-7);
    EXPECT_EQ(std::count(run.events.begin(), run.events.end(), PURIF_EV_CLEANSTART), 0);
    EXPECT_EQ(run.events.front(), PURIF_EV_START);
    EXPECT_EQ(run.events.back(), PURIF_EV_END);
    // The same run with the workspaces left to the driver.
    Solve own(sys_, lp);
    own.param.mode = k.mode;
    own.givework = false;
    own.isize = own.dsize = 0;
    own.go();
    EXPECT_EQ(own.info.solsta, KVR_SOL_STA_OPTIMAL);
    EXPECT_EQ(own.xx, run.xx);
  }
}

// No rows: every column is nonbasic on its own (the factor is empty). The
// columns inside their bounds (zero cost) end on a bound, a free one at
// zero, in every mode.
TEST_F(Purif, NoRowsEndsOptimalInEveryMode) {
  Problem lp;
  lp.m = 0;
  struct Col {
    int32_t bk, sk;
    double l, u, x, c;
  };
  const Col cols[] = {{KVR_BK_LO, KVR_SK_LOW, 1.0, 0.0, 1.0, 2.0},
                      {KVR_BK_UP, KVR_SK_UPR, 0.0, 3.0, 3.0, -1.0},
                      {KVR_BK_RA, KVR_SK_SUPBAS, -1.0, 1.0, 0.25, 0.0},
                      {KVR_BK_FR, KVR_SK_SUPBAS, 0.0, 0.0, 0.5, 0.0},
                      {KVR_BK_FX, KVR_SK_FIX, 2.0, 2.0, 2.0, 5.0}};
  for (const Col &k : cols) {
    lp.cols.push_back({});
    lp.bkx.push_back(k.bk);
    lp.iskx.push_back(k.sk);
    lp.blx.push_back(k.l);
    lp.bux.push_back(k.u);
    lp.x.push_back(k.x);
    lp.c.push_back(k.c);
    lp.slx.push_back(std::max(k.c, 0.0));
    lp.sux.push_back(std::max(-k.c, 0.0));
  }
  for (int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    Solve run(sys_, lp);
    run.param.mode = mode;
    run.go();
    EXPECT_EQ(run.info.resp, 0);
    EXPECT_EQ(run.info.solsta, KVR_SOL_STA_OPTIMAL);
    run.checkoptimal(1e-9);
    EXPECT_EQ(run.oskx[0], KVR_SK_LOW);
    EXPECT_EQ(run.oskx[1], KVR_SK_UPR);
    EXPECT_TRUE(run.oskx[2] == KVR_SK_LOW || run.oskx[2] == KVR_SK_UPR);
    EXPECT_EQ(run.xx[3], 0.0);
    // Each phase that runs still closes with its end event.
    const auto ran = [&](int32_t ev) {
      return std::count(run.events.begin(), run.events.end(), ev) == 1;
    };
    EXPECT_EQ(ran(PURIF_EV_PRIMALEND), mode < 2);
    EXPECT_EQ(ran(PURIF_EV_DUALEND), mode != 1);
    EXPECT_EQ(run.events.back(), PURIF_EV_END);
  }
}

// The polish on an optimal basis with one nonbasic column pulled off its
// bound and marked superbasic (a key violation): the column lands on a
// bound or in the basis, and the point stays feasible with the basis
// equations holding.
TEST_F(Purif, PolishRemovesAKeyViolation) {
  const Problem lp = bitest::face(30, 50, 25, 11);
  Solve run(sys_, lp);
  run.param.mode = 1;
  run.go();
  ASSERT_EQ(run.info.solsta, KVR_SOL_STA_OPTIMAL);
  const int32_t m = lp.m, n = lp.n();
  int32_t j = -1;
  for (int32_t k = 0; k < n && j < 0; ++k)
    if (run.oskx[k] == KVR_SK_LOW && lp.bkx[k] == KVR_BK_RA) j = k;
  ASSERT_GE(j, 0);
  run.oskx[j] = KVR_SK_SUPBAS;
  run.xx[j] = lp.blx[j] + 1e-3;
  run.info.prosta = run.info.solsta = 0;  // as the driver's check loop leaves them
  int64_t wi = 0, wd = 0;
  purifpri_worksize(m, n, &wi, &wd);
  std::vector<int32_t> iw(wi);
  std::vector<double> dw(wd);
  std::vector<int32_t> bkc(m, KVR_BK_FX);
  purifpri_polish(0.0, sys_, &run.param, m, n, lp.c.data(), run.arow, run.acol, bkc.data(),
                  lp.b.data(), lp.b.data(), lp.bkx.data(), lp.blx.data(), lp.bux.data(), nullptr,
                  lp.iskx.data(), run.basis.data(), nullptr, run.oskx.data(), nullptr,
                  run.xx.data(), run.xb.data(), run.o, &run.info, nullptr, nullptr, wi, iw.data(),
                  wd, dw.data());
  EXPECT_EQ(run.info.resp, 0);
  EXPECT_NE(run.oskx[j], KVR_SK_SUPBAS);
  std::vector<double> r(lp.b);
  for (int32_t k = 0; k < n; ++k)
    for (const auto &[i, a] : lp.cols[k]) r[i] -= a * run.xx[k];
  for (int32_t k = 0; k < m; ++k)
    if (run.basis[k].vt == PURIF_VT_ART) r[run.basis[k].j] -= run.xb[k];
  for (double v : r) EXPECT_NEAR(v, 0.0, 1e-9);
  for (int32_t k = 0; k < n; ++k) {
    if (lp.bkx[k] != KVR_BK_FR) {
      EXPECT_GE(run.xx[k], lp.blx[k] - 1e-9) << k;
    }
    if (lp.bkx[k] == KVR_BK_RA) {
      EXPECT_LE(run.xx[k], lp.bux[k] + 1e-9) << k;
    }
    if (run.oskx[k] == KVR_SK_LOW) {
      EXPECT_NEAR(run.xx[k], lp.blx[k], 1e-9) << k;
    }
  }
  for (int32_t k = 0; k < m; ++k)
    if (run.basis[k].vt == PURIF_VT_COL) {
      EXPECT_EQ(run.oskx[run.basis[k].j], KVR_SK_BAS);
    }
}

// A column that can move without end in an improving direction proves
// dual infeasibility in mode 1: the ray stays in the null space of A, keeps
// the bounds' directions and lowers the objective.
TEST_F(Purif, ImprovingRayGivesADualInfeasibilityCertificate) {
  Problem lp;
  lp.m = 1;
  lp.cols = {{{0, 1.0}}, {{0, -1.0}}, {{0, 1.0}}};
  lp.c = {-1.0, 0.0, 0.0};
  lp.b = {1.0};
  lp.bkx = {KVR_BK_LO, KVR_BK_LO, KVR_BK_LO};
  lp.blx = {0.0, 0.0, 0.0};
  lp.bux = {0.0, 0.0, 0.0};
  lp.iskx = {KVR_SK_SUPBAS, KVR_SK_SUPBAS, KVR_SK_SUPBAS};
  lp.x = {1.0, 1.0, 1.0};
  lp.y = {0.0};
  lp.slx = lp.sux = {0.0, 0.0, 0.0};
  Solve run(sys_, lp);
  run.param.mode = 1;
  run.go();
  EXPECT_EQ(run.info.resp, 0);
  EXPECT_EQ(run.info.prosta, KVR_PRO_STA_DUAL_INFEAS);
  EXPECT_EQ(run.info.solsta, KVR_SOL_STA_DUAL_INFEAS_CER);
  EXPECT_EQ(run.info.certflag, 1);
  const std::vector<double> &r = run.xx;
  EXPECT_NEAR(r[0] - r[1] + r[2], 0.0, 1e-12);
  for (double v : r) EXPECT_GE(v, -1e-12);
  EXPECT_LT(bitest::objective(lp, r), -1e-6);
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), PURIF_EV_CLEANSTART), 0);
}

// A callback answer at the start event ends the run before anything else:
// the answer is the outcome and only the end event follows.
TEST_F(Purif, CallbackAtStartStopsEverything) {
  const Problem lp = bitest::face(10, 15, 6, 7);
  Solve run(sys_, lp);
  run.stopat = PURIF_EV_START;
  run.answer = 55;
  run.go();
  EXPECT_EQ(run.info.resp, 55);
  EXPECT_EQ(run.events, (std::vector<int32_t>{PURIF_EV_START, PURIF_EV_END}));
  EXPECT_EQ(run.info.priter, 0);
  EXPECT_EQ(run.info.prosta, 0);
  EXPECT_FALSE(ludat_isfactored(run.o));
}

// An input key outside the status keys ends the run with resp 12.
TEST_F(Purif, UnknownInputKeyIsReported) {
  Problem lp = bitest::face(5, 7, 3, 8);
  lp.iskx[4] = 9;
  Solve run(sys_, lp);
  run.go();
  EXPECT_EQ(run.info.resp, 12);
  EXPECT_EQ(run.info.solsta, 0);
  EXPECT_EQ(run.events.back(), PURIF_EV_END);
}

// A fake classic simplex that records the start it is handed and reports
// progress and an optimum.
struct Fake {
  int32_t calls = 0;
  std::vector<int32_t> codes, skc;
  bool luready = true;
  static void run(void *ctx, purif_simplexcall *call) {
    auto *f = static_cast<Fake *>(ctx);
    ++f->calls;
    f->codes.assign(call->basis, call->basis + call->m);
    f->skc.assign(call->skc, call->skc + call->m);
    f->luready = ludat_isfactored(call->o);
    purif_simplexstats st{};
    st.primaliter = 7;
    st.primalobj = 2.5;
    call->progress(call->cbdata, 39, &st);
    call->progress(call->cbdata, 44, &st);
    call->resp = 0;
    call->prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
    call->solsta = KVR_SOL_STA_OPTIMAL;
  }
};

// When the check rejects the basis (here the interior point is not
// optimal: one column at its lower bound has a negative reduced cost) the
// clean step hands the basis to the simplex, takes its outcome back and
// counts its iterations; with no iterations allowed it runs no simplex; and
// a clean step whose workspace cannot be had reports out of space.
TEST_F(Purif, RejectedBasisGoesToTheCleanStep) {
  Problem lp = bitest::face(12, 18, 8, 9);
  int32_t low = -1;
  for (int32_t j = 0; j < lp.n(); ++j)
    if (lp.iskx[j] == KVR_SK_LOW && low < 0) low = j;
  lp.c[low] -= 5.0;
  {
    Fake fake;
    Solve run(sys_, lp);
    run.ctx.simplex = Fake::run;
    run.ctx.simplexctx = &fake;
    run.go();
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(run.info.resp, 0);
    EXPECT_EQ(run.info.solsta, KVR_SOL_STA_OPTIMAL);
    EXPECT_EQ(run.info.cliterp, 7);
    EXPECT_EQ(run.info.clpobj, 2.5);
    for (int32_t code : {PURIF_EV_CLEANSTART, PURIF_EV_CLEANPRIMALSTART, PURIF_EV_CLEANPRIMALEND,
                         PURIF_EV_CLEANEND})
      EXPECT_EQ(std::count(run.events.begin(), run.events.end(), code), 1) << code;
    // Columns as m + j, rows whose artificial is basic as their index and BAS.
    for (int32_t k = 0; k < lp.m; ++k) {
      const purif_bas &b = run.basis[k];
      EXPECT_EQ(fake.codes[k], b.vt == PURIF_VT_COL ? lp.m + b.j : b.j);
      if (b.vt == PURIF_VT_ART) {
        EXPECT_EQ(fake.skc[b.j], KVR_SK_BAS);
      }
    }
  }
  {
    Fake fake;
    Solve run(sys_, lp);
    run.ctx.simplex = Fake::run;
    run.ctx.simplexctx = &fake;
    run.param.maxiter = 0;
    run.go();
    EXPECT_EQ(fake.calls, 0);
    EXPECT_EQ(run.info.resp, 0);
    EXPECT_EQ(run.info.solsta, 0);
    EXPECT_EQ(std::count(run.events.begin(), run.events.end(), PURIF_EV_CLEANEND), 1);
  }
  {
    sysenv *sys = bitest::makesys(true);
    Fake fake;
    {
      Solve run(sys, lp);
      run.ctx.simplex = Fake::run;
      run.ctx.simplexctx = &fake;
      // The checks fit in the caller's work, the clean step's copy does not.
      int64_t di = 0;
      purifpri_worksize(lp.m, lp.n(), &run.isize, &di);
      run.dsize = std::max<int64_t>(di, lp.n());
      int64_t ci = 0, cd = 0;
      purif_cleanworksize(lp.m, lp.n(), &ci, &cd);
      ASSERT_GT(cd, run.dsize);
      run.onevent = [&](int32_t code) {
        if (code == PURIF_EV_PRIMALEND) sys->memman->maxallocs = 0;
      };
      run.go();
      sys->memman->maxallocs = -1;
      EXPECT_EQ(run.info.resp, 1);
      EXPECT_EQ(fake.calls, 0);
    }
    sysenv_destroy(&sys);
  }
}

}  // namespace purif_test
