#include "basic/purifdua.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pivot/pivlpext.h"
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
      run.junk = 7;  // the phases may not count on a clean workspace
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

// Rows that only an artificial covers and that keep both the artificial
// and a nonzero dual through the crash: row i meets three link columns,
// each shared with a row of its own that also holds a singleton column of
// the opposite sign. The crash pushes row i's dual until a link column
// blocks; the link's other row then pushes along its singleton (fewer
// block entries), lifting the link's reduced cost off zero, so no link
// ever qualifies as a crash column and row i stays a pure artificial with
// its dual. All columns sit at their lower bound 0 with b = 0.
Problem stuck(int32_t npure, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  Problem lp;
  lp.m = 4 * npure;
  const auto add = [&](lpstdform::Col col) {
    lp.cols.push_back(col);
    lp.bkx.push_back(KVR_BK_LO);
    lp.blx.push_back(0.0);
    lp.bux.push_back(0.0);
    lp.iskx.push_back(KVR_SK_LOW);
    lp.x.push_back(0.0);
    lp.slx.push_back(0.3 + u01(gen));
    lp.sux.push_back(0.0);
  };
  for (int32_t i = 0; i < npure; ++i) {
    for (int32_t t = 0; t < 3; ++t) {
      const int32_t k = npure + 3 * i + t;
      const double s = gen() % 2 ? 1.0 : -1.0;
      add({{i, (gen() % 2 ? 1.0 : -1.0) * (1.0 + u01(gen))}, {k, s * (1.0 + u01(gen))}});
      add({{k, -s * (1.0 + u01(gen))}});
    }
  }
  lp.y.resize(lp.m);
  for (double &v : lp.y) v = 2.0 * u01(gen) - 1.0;
  for (int32_t j = 0; j < lp.n(); ++j) lp.c.push_back(lp.dot(j, lp.y) + lp.slx[j]);
  lp.b.assign(lp.m, 0.0);
  return lp;
}

// 98 pure artificials after the null block's reduction are handled with
// the rest of the block, 99 are first split into their own pieces: both
// roads end in the same optimal basic solution.
TEST_F(PurifDual, PureArtificialBlockEitherSideOfTheSplitEndsOptimal) {
  for (const int32_t npure : {98, 99}) {
    const Problem lp = stuck(npure, 3u + npure);
    for (int32_t mode : {0, 2}) {
      SCOPED_TRACE(testing::Message() << "pure " << npure << " mode " << mode);
      std::string log;
      sysenv_setmsgcallback(sys_, 0, &log, [](void *h, const char *t) {
        static_cast<std::string *>(h)->append(t);
      });
      Solve run(sys_, lp);
      run.param.mode = mode;
      run.param.loglevel = 4;
      run.go();
      sysenv_setmsgcallback(sys_, 0, nullptr, bitest::tostderr);
      EXPECT_EQ(run.info.resp, 0);
      EXPECT_EQ(run.info.solsta, KVR_SOL_STA_OPTIMAL);
      EXPECT_EQ(std::count(run.events.begin(), run.events.end(), PURIF_EV_CLEANSTART), 0);
      run.checkoptimal(1e-7);
      // The split of the pure artificials comes before the triangularization.
      const size_t split = log.find("Decomp."), tri = log.find("BEGIN Dual triangularize");
      ASSERT_NE(tri, std::string::npos);
      EXPECT_EQ(split < tri, npure >= 99);
    }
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
      if (lp.bkx[j] == KVR_BK_LO) {
        EXPECT_GE(w, -1e-9) << j;  // lower bound 0: no gain
      } else if (lp.bkx[j] == KVR_BK_FR) {
        EXPECT_NEAR(w, 0.0, 1e-9) << j;
      }
    }
    EXPECT_EQ(run.info.dunum, 0);
  }
}

// The dual phase stops on a nonzero answer at its start event: nothing
// after the set-up runs, the end event still comes and keeps the answer.
TEST_F(PurifDual, AnswerAtTheStartEventStopsThePhase) {
  const Problem lp = degenerate(40, 10, false, 3);
  Solve run(sys_, lp);
  run.param.mode = 0;
  run.stopat = PURIF_EV_DUALSTART;
  run.answer = 7;
  run.go();
  EXPECT_EQ(run.info.resp, 7);
  EXPECT_EQ(run.info.duiter, 0);
  const auto at = std::find(run.events.begin(), run.events.end(), PURIF_EV_DUALSTART);
  ASSERT_NE(at, run.events.end());
  EXPECT_EQ(*(at + 1), PURIF_EV_DUALEND);
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), PURIF_EV_CLEANSTART), 0);
}

// A replacement the LU refuses (code 13: here every pivot is below the
// LU's absolute threshold) leaves the basis header as it was, so the
// factor keeps describing the header: a solve with it inverts the header.
TEST_F(PurifDual, RefusedReplacementKeepsFactorAndHeaderInStep) {
  for (int32_t m : {6}) {
    SCOPED_TRACE(m);
    const Problem lp = degenerate(m, m, false, 9u + m);
    lpstdform::Lp s;
    s.m = m;
    s.cols = lp.cols;
    mathenv *menv = mathenv_create(sys_, nullptr);
    spmat *acol = lpstdform::store(sys_, menv, s, false), *arow = lpstdform::store(sys_, menv, s, true);
    const int32_t n = lp.n();
    std::vector<purif_bas> basis(m);
    for (int32_t i = 0; i < m; ++i) basis[i] = {PURIF_VT_ART, i};
    std::vector<int32_t> oskx(lp.iskx), iinv(m), inew(m), marker(std::max(m, n), 0);
    for (int32_t i = 0; i < m; ++i) iinv[i] = inew[i] = i;
    std::vector<double> xx(lp.x), xb(m, 0.0), yout(lp.y), d(n), r(m, 0.0);
    for (int32_t j = 0; j < n; ++j) d[j] = lp.slx[j] - lp.sux[j];
    lu *o = nullptr;
    ASSERT_EQ(ludat_create(sys_, m, m, &o), 0);
    int64_t wi = 0, wd = 0;
    purifdua_loopworksize(m, n, &wi, &wd);
    std::vector<int32_t> iw(wi, 0);
    std::vector<double> dw(wd, 0.0);
    int32_t nart = 0;
    ASSERT_EQ(pivlpext_refactor(sys_, 0, m, m, n, nullptr, nullptr, acol, basis.data(), nullptr,
                                oskx.data(), nullptr, xx.data(), xb.data(), nullptr, 0, o, &nart,
                                wi, iw.data(), wd, dw.data()),
              0);
    std::fill(dw.begin(), dw.end(), 0.0);
    ludat_settol(o, LU_TOL_ABSPIV, 1e30);
    purif_param param;
    purif_defaultparam(&param);
    param.mode = 0;
    param.logfreq = 0;
    purif_info info{};
    purifdua_ctx x{sys_, &param, m, n, arow, acol, lp.bkx.data(), lp.blx.data(), lp.bux.data(),
                   r.data(), lp.iskx.data(), basis.data(), oskx.data(), xx.data(), xb.data(),
                   yout.data(), d.data(), o, &info, nullptr, nullptr, iinv.data(), inew.data(),
                   static_cast<int64_t>(marker.size()), marker.data()};
    std::vector<int32_t> list(m);
    const int32_t nsb = purifdua_scan(&x, m, list.data());
    ASSERT_EQ(nsb, m);
    purifdua_pivotloop(100.0, &x, m, nsb, list.data(), wi, iw.data(), wd, dw.data());
    EXPECT_EQ(info.resp, 0);
    for (const purif_bas &b : basis) EXPECT_EQ(b.vt, PURIF_VT_ART);
    for (int32_t j = 0; j < n; ++j) EXPECT_EQ(oskx[j], lp.iskx[j]) << j;
    EXPECT_GT(info.duiter, 0);
    ASSERT_TRUE(ludat_isfactored(o));
    // B (B^-1 e_k) = e_k with B the header's matrix.
    std::vector<double> e(m), z(m);
    for (int32_t k = 0; k < m; ++k) {
      std::fill(e.begin(), e.end(), 0.0);
      e[k] = 1.0;
      lufslv_ftrandense(o, e.data(), z.data());
      std::vector<double> bz(m, 0.0);
      for (int32_t p = 0; p < m; ++p) {
        if (basis[p].vt == PURIF_VT_ART)
          bz[basis[p].j] += z[p];
        else
          for (const auto &[i, a] : lp.cols[basis[p].j]) bz[i] += a * z[p];
      }
      for (int32_t i = 0; i < m; ++i) EXPECT_NEAR(bz[i], i == k ? 1.0 : 0.0, 1e-10) << k;
    }
    ludat_free(&o);
    spmat_free(&acol);
    spmat_free(&arow);
    mathenv_destroy(&menv);
  }
}

// Decisions of the loop's ratio test on one pivot row over three columns
// (keys, reduced costs and alpha per case): which variable enters and the
// step the duals take.
TEST_F(PurifDual, RatioTestDecisions) {
  struct Case {
    const char *what;
    int32_t lvt, lkey;  // leaving variable: vt, and input key for a column
    double delta, t;
    std::vector<int32_t> keys;
    std::vector<double> d, alpha;
    int32_t ok, evt, ej;
    double step;
  };
  const int32_t L = KVR_SK_LOW, U = KVR_SK_UPR, B = KVR_SK_BAS;
  const std::vector<Case> cases = {
      {"no candidate: the artificial itself", PURIF_VT_ART, 0, 0.5, 0.0, {B, B, B}, {0, 0, 0},
       {1, 1, 1}, 1, PURIF_VT_ART, 9, -0.5},
      {"the nearest reduced cost blocks", PURIF_VT_ART, 0, 2.0, 0.0, {L, L, L}, {1.0, 0.3, 2.0},
       {-1.0, -1.0, 0.5}, 1, PURIF_VT_COL, 1, 0.3},
      {"an upper column mirrors", PURIF_VT_ART, 0, -2.0, 0.0, {U, L, L}, {-0.4, 5.0, 5.0},
       {-1.0, 0.0, 0.0}, 1, PURIF_VT_COL, 0, -0.4},
      {"a column at its lower bound zeroes itself before it blocks", PURIF_VT_COL, L, 0.2, 0.0,
       {L, L, L}, {1.0, 1.0, 1.0}, {1.0, 0.0, 0.0}, 1, PURIF_VT_COL, 7, -0.2},
      {"a residual no column absorbs", PURIF_VT_ART, 0, 0.5, 1.0, {L, L, L}, {1.0, 1.0, 1.0},
       {1.0, 2.0, 3.0}, 0, 0, 0, 0.0},
      {"a residual with a candidate", PURIF_VT_ART, 0, 0.5, -1.0, {L, L, L}, {1.0, 0.5, 1.0},
       {1.0, 1.0, 0.0}, 1, PURIF_VT_COL, 1, -0.5},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const int32_t n = 8;
    std::vector<int32_t> oskx(n, KVR_SK_BAS), iskx(n, KVR_SK_LOW), apat;
    std::vector<double> d(n, 0.0), alpha(n, 0.0);
    for (int32_t j = 0; j < 3; ++j) {
      oskx[j] = k.keys[j];
      iskx[j] = k.keys[j] == KVR_SK_BAS ? KVR_SK_LOW : k.keys[j];
      d[j] = k.d[j];
      alpha[j] = k.alpha[j];
      apat.push_back(j);
    }
    iskx[7] = k.lkey == 0 ? KVR_SK_LOW : k.lkey;
    purif_param param;
    purif_defaultparam(&param);
    purifdua_ctx x{};
    x.sys = sys_;
    x.param = &param;
    x.n = n;
    x.iskx = iskx.data();
    x.oskx = oskx.data();
    x.d = d.data();
    int32_t evt = -1, ej = -1;
    double step = 0.0, amax = 0.0;
    const int32_t lj = k.lvt == PURIF_VT_ART ? 9 : 7;
    const int32_t ok = purifdua_ratiotest(k.delta, k.t, &x, 3, alpha.data(), apat.data(), k.lvt,
                                          lj, &evt, &ej, &step, &amax);
    EXPECT_EQ(ok, k.ok);
    if (!ok) continue;
    EXPECT_EQ(evt, k.evt);
    EXPECT_EQ(ej, k.ej);
    EXPECT_DOUBLE_EQ(step, k.step);
  }
}

}  // namespace purifdua_test
