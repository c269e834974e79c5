#include "basic/purifpri.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bitest.h"
#include "cpub/spmat.h"
#include "lpstdform.h"
#include "lu/ludat.h"
#include "math/mathenv.h"

namespace purifpri_test {

using bitest::Problem;

// A start basis in near-triangular form with nsb superbasic columns:
// basic column j has a dominant entry on row j and one on row j + 1 (a
// chain of column singletons), the first few also entries among the first
// rows (a block that is not triangular). Superbasic columns touch rows
// drawn toward the end of the chain, so that they become ready in batches.
// Costs are A'y: every feasible point of the face is optimal.
Problem chain(int32_t m, int32_t nsb, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  Problem lp;
  lp.m = m;
  const int32_t head = 12;
  std::uniform_int_distribution<int32_t> headrow(0, head - 1);
  for (int32_t j = 0; j < m; ++j) {
    lpstdform::Col col{{j, 4.0 + u01(gen)}};
    if (j + 1 < m) col.push_back({j + 1, u01(gen) - 0.5});
    if (j < head) {
      const int32_t i = headrow(gen);
      if (i != j && i != j + 1) col.push_back({i, u01(gen) - 0.5});
    }
    lp.cols.push_back(col);
  }
  for (int32_t t = 0; t < nsb; ++t) {
    lpstdform::Col col;
    const int32_t cnt = 1 + t % 3;
    for (int32_t s = 0; s < cnt; ++s) {
      const int32_t i = m - 1 - static_cast<int32_t>(std::pow(u01(gen), 3.0) * (m - 1));
      if (std::none_of(col.begin(), col.end(), [i](const auto &e) { return e.first == i; }))
        col.push_back({i, u01(gen) - 0.5});
    }
    lp.cols.push_back(col);
  }
  const int32_t n = lp.n();
  lp.y.resize(m);
  for (double &v : lp.y) v = 2.0 * u01(gen) - 1.0;
  for (int32_t j = 0; j < n; ++j) {
    const bool basic = j < m;
    const bool boxed = j % 4 != 3;
    const double l = -1.0 + (j % 2);
    // Basic values close to a bound, so that many steps end in a pivot.
    const double x = basic ? l + 0.02 + 0.2 * u01(gen) : l + 0.2 + 0.6 * u01(gen);
    lp.bkx.push_back(boxed ? KVR_BK_RA : KVR_BK_LO);
    lp.blx.push_back(l);
    lp.bux.push_back(boxed ? l + 1.0 : 0.0);
    lp.x.push_back(x);
    lp.iskx.push_back(basic ? KVR_SK_BAS : KVR_SK_SUPBAS);
    lp.c.push_back(lp.dot(j, lp.y));
  }
  lp.b.assign(m, 0.0);
  for (int32_t j = 0; j < n; ++j)
    for (const auto &[i, a] : lp.cols[j]) lp.b[i] += a * lp.x[j];
  return lp;
}

// One run of the phase on the chain's start basis.
struct Outcome {
  purif_info info{};
  std::vector<int32_t> oskx;
  std::vector<double> xx;
  std::vector<purif_bas> basis;
  std::string log;
};

void capture(void *h, const char *text) { static_cast<std::string *>(h)->append(text); }

Outcome phase(sysenv *sys, const Problem &lp, int32_t sweepmin) {
  const int32_t m = lp.m, n = lp.n();
  Outcome run;
  sysenv_setmsgcallback(sys, 0, &run.log, capture);
  lpstdform::Lp s;
  s.m = m;
  s.cols = lp.cols;
  mathenv *menv = mathenv_create(sys, nullptr);
  spmat *acol = lpstdform::store(sys, menv, s, false), *arow = lpstdform::store(sys, menv, s, true);
  lu *o = nullptr;
  EXPECT_EQ(ludat_create(sys, m, m, &o), 0);
  purif_param param{};
  purif_defaultparam(&param);
  param.mode = 1;
  param.loglevel = 4;  // the block sections show in the log
  param.logfreq = 0;
  param.tolx = param.tols = 1e-9;
  run.basis.resize(m);
  for (int32_t k = 0; k < m; ++k) run.basis[k] = {PURIF_VT_COL, k};
  run.oskx = lp.iskx;
  run.xx = lp.x;
  std::vector<double> xb(m, 0.0);
  std::vector<int32_t> bkc(m, KVR_BK_FX);
  int64_t wi = 0, wd = 0;
  purifpri_worksize(m, n, &wi, &wd);
  std::vector<int32_t> iw(wi);
  std::vector<double> dw(wd);
  purifpri_optimize(0.0, sys, &param, m, n, lp.c.data(), arow, acol, bkc.data(), lp.b.data(),
                    lp.b.data(), lp.bkx.data(), lp.blx.data(), lp.bux.data(), nullptr,
                    lp.iskx.data(), run.basis.data(), nullptr, run.oskx.data(), nullptr,
                    run.xx.data(), xb.data(), o, &run.info, nullptr, nullptr, wi, iw.data(), wd,
                    dw.data(), sweepmin);
  ludat_free(&o);
  spmat_free(&acol);
  spmat_free(&arow);
  mathenv_destroy(&menv);
  sysenv_setmsgcallback(sys, 0, nullptr, bitest::tostderr);
  return run;
}

class Purifpri : public testing::Test {
 protected:
  void SetUp() override { sys_ = bitest::makesys(); }
  void TearDown() override { sysenv_destroy(&sys_); }
  sysenv *sys_ = nullptr;
};

// From 1000 superbasics on, batches pivot on triangular front blocks of the
// basis; below, the whole basis. Either way every bounded superbasic ends
// on a bound or in the basis, the point stays feasible with A x = b, and the
// objective of the optimal face is kept.
TEST_F(Purifpri, ManySuperbasicsPivotInBlocksToTheSameResult) {
  const int32_t m = 1300;
  for (const int32_t nsb : {999, 1000, 2600}) {
    SCOPED_TRACE(testing::Message() << "superbasics " << nsb);
    const Problem lp = chain(m, nsb, 7u + nsb);
    const Outcome blocks = phase(sys_, lp, PURIFPRI_SWEEPMIN);
    const Outcome whole = phase(sys_, lp, INT32_MAX);
    EXPECT_EQ(blocks.log.find("Decompose") != std::string::npos, nsb >= 1000);
    EXPECT_EQ(whole.log.find("Decompose"), std::string::npos);
    if (nsb < 1000) {
      EXPECT_EQ(blocks.xx, whole.xx);
    }
    const double obj = bitest::objective(lp, lp.x);
    for (const Outcome *r : {&blocks, &whole}) {
      EXPECT_EQ(r->info.resp, 0);
      EXPECT_EQ(r->info.prosta, 0);
      EXPECT_EQ(r->info.prnum, 0);
      EXPECT_LE(r->info.prresmax, 1e-9);
      int32_t nbas = 0;
      for (int32_t j = 0; j < lp.n(); ++j) {
        EXPECT_NE(r->oskx[j], KVR_SK_SUPBAS) << j;
        nbas += r->oskx[j] == KVR_SK_BAS;
        EXPECT_GE(r->xx[j], lp.blx[j] - 1e-9) << j;
        if (lp.bkx[j] == KVR_BK_RA) {
          EXPECT_LE(r->xx[j], lp.bux[j] + 1e-9) << j;
        }
        if (r->oskx[j] == KVR_SK_LOW) {
          EXPECT_NEAR(r->xx[j], lp.blx[j], 1e-9) << j;
        }
        if (r->oskx[j] == KVR_SK_UPR) {
          EXPECT_NEAR(r->xx[j], lp.bux[j], 1e-9) << j;
        }
      }
      int32_t nart = 0;
      for (const purif_bas &b : r->basis) nart += b.vt == PURIF_VT_ART;
      EXPECT_EQ(nbas + nart, m);
      std::vector<double> res(lp.b);
      for (int32_t j = 0; j < lp.n(); ++j)
        for (const auto &[i, a] : lp.cols[j]) res[i] -= a * r->xx[j];
      for (double v : res) EXPECT_NEAR(v, 0.0, 1e-8);
      EXPECT_NEAR(bitest::objective(lp, r->xx), obj, 1e-8 * (1.0 + std::fabs(obj)));
    }
  }
}

// Through the driver: an interior point of an optimal face with well over
// a thousand superbasics after the crash becomes an optimal basis without
// the clean step.
TEST_F(Purifpri, DriverWithManySuperbasicsEndsOptimal) {
  const Problem lp = bitest::face(300, 1500, 200, 11u);
  bitest::Solve run(sys_, lp);
  run.param.mode = 1;
  run.go();
  EXPECT_EQ(run.info.resp, 0);
  EXPECT_EQ(run.info.solsta, KVR_SOL_STA_OPTIMAL);
  EXPECT_LE(run.info.prmax, run.param.tolx);
  run.checkoptimal(1e-7);
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), PURIF_EV_CLEANSTART), 0);
}

}  // namespace purifpri_test
