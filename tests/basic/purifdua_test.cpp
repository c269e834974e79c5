#include "basic/purifdua.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "basic/pivlpext.h"
#include "bitest.h"
#include "cpub/spmat.h"
#include "lpstdform.h"
#include "lu/ludat.h"
#include "lu/lufslv.h"
#include "math/mathenv.h"

namespace purifdua_test {

using bitest::Problem;
using bitest::Solve;

// An optimal face whose interior point leaves the dual degenerate: the
// columns strictly inside their bounds cover only the first rows, so the
// start basis keeps artificials with nonzero row duals there.
//  - nnull rows at the end that no inside column touches (null rows);
//  - paired: inside column j covers rows 2j and 2j+1, so half of the
//    first rows keep an artificial next to a basic column.
// Every row has a column at a bound with a dominant entry in it, and more
// columns at bounds have random entries.
Problem degenerate(int32_t m, int32_t nnull, bool paired, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  Problem lp;
  lp.m = m;
  const int32_t covered = m - nnull;
  const int32_t np = paired ? covered / 2 : covered;
  std::uniform_int_distribution<int32_t> anyrow(0, m - 1), coverrow(0, std::max(covered - 1, 0));
  const auto add = [&](lpstdform::Col col, bool inside, int32_t kind) {
    const int32_t j = lp.n();
    lp.cols.push_back(col);
    double l = 0.0, u = 0.0, x = 0.0, d = 0.0;
    int32_t bk = KVR_BK_LO, sk = KVR_SK_LOW;
    if (inside) {
      sk = KVR_SK_SUPBAS;
      x = 0.5 + u01(gen);
      if (kind == 1) bk = KVR_BK_RA, u = x + 0.5 + u01(gen);
    } else {
      d = 0.2 + u01(gen);
      if (kind == 1) {
        bk = KVR_BK_RA;
        u = 1.0 + u01(gen);
        x = u;
        sk = KVR_SK_UPR;
        d = -d;
      }
    }
    (void)j;
    lp.bkx.push_back(bk);
    lp.blx.push_back(l);
    lp.bux.push_back(u);
    lp.iskx.push_back(sk);
    lp.x.push_back(x);
    lp.c.push_back(0.0);
    lp.slx.push_back(std::max(d, 0.0));
    lp.sux.push_back(std::max(-d, 0.0));
  };
  for (int32_t j = 0; j < np; ++j) {
    lpstdform::Col col;
    if (paired) {
      col.push_back({2 * j, 3.0 + u01(gen)});
      col.push_back({2 * j + 1, 1.0 + u01(gen)});
    } else {
      col.push_back({j, 3.0 + u01(gen)});
      const int32_t i = coverrow(gen);
      if (i != j) col.push_back({i, u01(gen) - 0.5});
    }
    add(col, true, j % 3 == 1);
  }
  for (int32_t i = 0; i < m; ++i) {
    lpstdform::Col col{{i, (i % 2 ? 1.0 : -1.0) * (2.0 + u01(gen))}};
    const int32_t r = anyrow(gen);
    if (r != i) col.push_back({r, u01(gen) - 0.5});
    add(col, false, i % 4 == 3);
  }
  for (int32_t t = 0; t < m / 2; ++t) {
    lpstdform::Col col;
    for (int32_t e = 0; e < 2; ++e) {
      const int32_t r = anyrow(gen);
      if (std::none_of(col.begin(), col.end(), [r](const auto &p) { return p.first == r; }))
        col.push_back({r, u01(gen) - 0.5});
    }
    add(col, false, t % 3 == 2);
  }
  lp.y.resize(m);
  for (double &v : lp.y) v = 2.0 * u01(gen) - 1.0;
  for (int32_t j = 0; j < lp.n(); ++j) lp.c[j] = lp.dot(j, lp.y) + lp.slx[j] - lp.sux[j];
  lp.b.assign(m, 0.0);
  for (int32_t j = 0; j < lp.n(); ++j)
    for (const auto &[i, a] : lp.cols[j]) lp.b[i] += a * lp.x[j];
  return lp;
}

class PurifDual : public testing::Test {
 protected:
  void SetUp() override { sys_ = bitest::makesys(); }
  void TearDown() override { sysenv_destroy(&sys_); }
  sysenv *sys_ = nullptr;
};

// Through the driver: the dual phase removes the dual superbasics itself,
// so the check accepts the basis without a clean step, in both modes that
// run it. The cases sit on both sides of the null-block threshold and of
// the long-list threshold.
TEST_F(PurifDual, DegenerateDualsEndInAnOptimalBasisWithoutACleanStep) {
  struct Case {
    int32_t m, nnull;
    bool paired;
  };
  for (const Case &k : {Case{40, 10, false}, Case{300, 97, false}, Case{300, 98, false},
                        Case{2000, 0, true}, Case{2002, 0, true}}) {
    const Problem lp = degenerate(k.m, k.nnull, k.paired, 7u + static_cast<uint32_t>(k.m + k.nnull));
    double obj[2] = {0.0, 0.0};
    for (int32_t mode : {0, 2}) {
      SCOPED_TRACE(testing::Message() << "m " << k.m << " null " << k.nnull << " mode " << mode);
      Solve run(sys_, lp);
      run.param.mode = mode;
      run.go();
      EXPECT_EQ(run.info.resp, 0);
      EXPECT_EQ(run.info.prosta, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
      EXPECT_EQ(run.info.solsta, KVR_SOL_STA_OPTIMAL);
      EXPECT_GT(run.info.duiter + run.info.dumoves, 0);
      EXPECT_EQ(std::count(run.events.begin(), run.events.end(), PURIF_EV_CLEANSTART), 0);
      run.checkoptimal(1e-7);
      obj[mode / 2] = bitest::objective(lp, run.xx);
    }
    EXPECT_NEAR(obj[0], obj[1], 1e-7 * (1.0 + std::fabs(obj[0])));
  }
}

// Mode 2 on a problem whose rows cannot be met: a row covered only by its
// artificial has a residual no column at a bound can absorb. The phase
// stops with a Farkas ray: -A'y within the nonbasic keys, b'y > 0.
TEST_F(PurifDual, ResidualNoColumnAbsorbsGivesAPrimalInfeasibilityCertificate) {
  for (int32_t nnull : {3, 120}) {
    SCOPED_TRACE(testing::Message() << "null rows " << nnull);
    Problem lp = degenerate(nnull + 20, nnull, false, 5u + nnull);
    // The last row asks for a negative sum of nonnegative columns.
    const int32_t last = lp.m - 1;
    lp.b[last] = -5.0;
    for (int32_t j = 0; j < lp.n(); ++j)
      for (auto &[i, a] : lp.cols[j])
        if (i == last) a = std::fabs(a);
    for (int32_t j = 0; j < lp.n(); ++j)
      if (std::any_of(lp.cols[j].begin(), lp.cols[j].end(),
                      [&](const auto &e) { return e.first == last; })) {
        lp.bkx[j] = KVR_BK_LO;
        lp.iskx[j] = KVR_SK_LOW;
        lp.x[j] = 0.0;
      }
    // The ray as the interior point leaves it: y on the last row, the
    // bound duals -A'y.
    std::fill(lp.y.begin(), lp.y.end(), 0.0);
    lp.y[last] = -1.0;
    std::fill(lp.c.begin(), lp.c.end(), 0.0);
    for (int32_t j = 0; j < lp.n(); ++j) {
      const double w = -lp.dot(j, lp.y);
      lp.slx[j] = std::max(w, 0.0);
      lp.sux[j] = std::max(-w, 0.0);
    }
    Solve run(sys_, lp);
    run.param.mode = 2;
    run.go();
    EXPECT_EQ(run.info.resp, 0);
    EXPECT_EQ(run.info.prosta, KVR_PRO_STA_PRIM_INFEAS);
    EXPECT_EQ(run.info.solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
    EXPECT_EQ(run.info.certflag, 1);
    double by = 0.0;
    for (int32_t i = 0; i < lp.m; ++i) by += lp.b[i] * run.y[i];
    EXPECT_GT(by, 1e-6);
    for (int32_t j = 0; j < lp.n(); ++j) {
      const double w = -lp.dot(j, run.y);
      if (lp.bkx[j] == KVR_BK_LO) EXPECT_GE(w, -1e-9) << j;  // lower bound 0: no gain
      if (lp.bkx[j] == KVR_BK_FR) EXPECT_NEAR(w, 0.0, 1e-9) << j;
    }
    EXPECT_EQ(run.info.dunum, 0);
  }
}

}  // namespace purifdua_test
