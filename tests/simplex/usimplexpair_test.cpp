// Pair-row reformulation: every pattern reformulated, solved and restored
// gives the unreduced optimum with exactly m basic keys and KKT; the pairs
// that must not be taken; what the restore copies by solution status.
#include <gtest/gtest.h>

#include <string>

#include "psimplextest.h"

#include "simplex/bsimplex.h"
#include "simplex/usimplexpair.h"

namespace usimplexpairtest {

using psimplextest::Problem;

constexpr int32_t LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX,
                  FR = SIMPLEX_BK_FR, RA = SIMPLEX_BK_RA;

// The driver's side: the unreduced problem in arrays it owns, handed to the
// reformulation by pointer.
struct PairRun {
  // Declared first so that it outlives the members made from its sys.
  simplextest::Env env;
  Problem p;
  simplextest::Matrix Am;
  simplex_param param = simplextest::defaultparam();
  simplex_info info;
  usimplex_pairdata pd{};
  // These vectors own the unreduced problem and its solution. The p-prefixed pointers below start
  // at their data and are what reduce may redirect, so the vectors must not be resized once the
  // constructor has set the pointers.
  std::vector<int32_t> bkc, skc, bkx, skx;
  std::vector<double> blc, buc, blx, bux, cc, cx, rw1, xc, xx, y, slc, suc, slx, sux, rw2, cw;
  int32_t m, n;
  // bo0 remembers the original object, so that a restore can be checked to bring back that one and
  // not an equal copy.
  bsimplex *bo = nullptr, *bo0 = nullptr;
  // A borrows the matrix owned by Am, while At is freed by the destructor.
  spmat *A = nullptr, *At = nullptr;
  int32_t *pbkc, *pskc, *pbkx, *pskx;
  double *pblc, *pbuc, *pblx, *pbux, *pcc, *pcx, *prw1, *pxc, *pxx, *py, *pslc, *psuc, *pslx,
      *psux, *prw2, *pcw;
  // A nonzero start value, so that a restore that merely clears it is noticed.
  double cfix = 0.5;

  explicit PairRun(const Problem &prob)
      : p(prob), Am(env, prob.m, prob.cols), info(simplextest::resetinfo(env.sys)), m(prob.m),
        n(prob.n) {
    param.reformulation = 1;
    bkc = p.bkc, blc = p.blc, buc = p.buc, bkx = p.bkx, blx = p.blx, bux = p.bux;
    cc = p.cc, cx = p.cx;
    skc.assign(m, 0), skx.assign(n, 0);
    for (auto *v : {&rw1, &xc, &y, &slc, &suc, &rw2}) v->assign(m, 0.0);
    for (auto *v : {&xx, &slx, &sux, &cw}) v->assign(n, 0.0);
    bo = bo0 = bsimplex_create(env.sys, &param, m);
    A = Am.a;
    pbkc = bkc.data(), pskc = skc.data(), pbkx = bkx.data(), pskx = skx.data();
    pblc = blc.data(), pbuc = buc.data(), pblx = blx.data(), pbux = bux.data();
    pcc = cc.data(), pcx = cx.data(), prw1 = rw1.data(), pxc = xc.data(), pxx = xx.data();
    py = y.data(), pslc = slc.data(), psuc = suc.data(), pslx = slx.data(), psux = sux.data();
    prw2 = rw2.data(), pcw = cw.data();
  }
  ~PairRun() {
    // Frees whatever bo points to at this moment; after a successful reduce, restore has to run
    // first to put bo0 back.
    bsimplex_free(&bo);
    spmat_free(&At);
  }
  int32_t reduce() {
    // Everything the reformulation may replace goes in by address. No work arrays are lent: all
    // three lengths are 0.
    return usimplex_pairreduce(env.sys, env.menv, &info, &param, &pd, &m, &n, &bo, &A, &At,
                               &pbkc, &pskc, &pblc, &pbuc, &pbkx, &pskx, &pblx, &pbux, &pcc,
                               &pcx, &cfix, &prw1, &pxc, &pxx, &py, &pslc, &psuc, &pslx, &psux,
                               &prw2, &pcw, 0, nullptr, 0, nullptr, 0, nullptr);
  }
  int32_t solvereduced() {
    // The reformulated problem as the simplex sees it.
    psimplextest::Entry e(
        psimplextest::fromarrays(m, n, A, pbkc, pblc, pbuc, pbkx, pblx, pbux, pcc, pcx));
    // The solution is written through the current pointers, where restore picks it up; m and n are
    // the reduced sizes here.
    e.optimize();
    EXPECT_EQ(e.info.resp, 0);
    e.copyto(pskc, pxc, py, pslc, psuc, pskx, pxx, pslx, psux);
    return e.solsta;
  }
  void restore(int32_t solsta) {
    // The final n is passed by value, so it is the size in force before the call writes through
    // &n.
    usimplex_pairrestore(env.sys, env.menv, &info, &pd, &m, &n, &bo, &A, &At, &pbkc, &pskc,
                         &pblc, &pbuc, &pbkx, &pskx, &pblx, &pbux, &pcc, &pcx, &cfix, &prw1,
                         solsta, &pxc, &pxx, &py, &pslc, &psuc, &pslx, &psux, &prw2, &pcw, n);
  }
  void expectinstalledback() const {
    EXPECT_EQ(m, p.m);
    EXPECT_EQ(n, p.n);
    // Comparing addresses shows that the caller's own storage is back, not a copy with equal
    // contents.
    EXPECT_EQ(A, Am.a);
    EXPECT_EQ(At, nullptr);
    EXPECT_EQ(bo, bo0);
    EXPECT_EQ(pxx, xx.data());
    EXPECT_EQ(pbkc, bkc.data());
    EXPECT_EQ(cfix, 0.5);
    EXPECT_EQ(bkx, p.bkx);
    EXPECT_EQ(blc, p.blc);
    EXPECT_EQ(buc, p.buc);
    EXPECT_EQ(cx, p.cx);
  }
  double objective() const {
    // Reads the unreduced xx, so it is meaningful only after restore. Neither cfix nor the row
    // costs cc enter; cc is zero in the problems solved here.
    double z = 0.0;
    for (int32_t j = 0; j < p.n; ++j) z += p.cx[j] * xx[j];
    return z;
  }
  int32_t basics() const {
    return static_cast<int32_t>(std::count(skc.begin(), skc.end(), SIMPLEX_SK_BS) +
                                std::count(skx.begin(), skx.end(), SIMPLEX_SK_BS));
  }
  double kkt() const {
    psimplextest::Solver s(p);
    // Only activities, values and row duals are handed over; the restored bound duals are not part
    // of this check.
    s.xc = xc, s.xx = xx, s.y = y;
    return psimplextest::kkt(s);
  }
};

// Variables K (0), L (1), x (2), w (3); rows r1 (0), r2 (1) hold the pair
// of the pattern (beta 2, s 1.5), rows 2 and 3 tie L to x and w.
Problem pairproblem(int32_t pattern, int32_t lkey, int32_t kkey, double kcost) {
  const double s = 1.5, beta = 2.0;
  struct Shape {
    double a, b, c, d;
    int32_t k1, k2;
    double bnd1, bnd2;
  };
  // Patterns 1 to 4 all say K >= |1.5 L - 2|, and 5 to 8 say K >= |1.5 L + 2|, with different row
  // signs. Pattern 1 has -K + 1.5 L <= 2 and -K - 1.5 L <= -2, that is K >= 1.5 L - 2 and K >= 2 -
  // 1.5 L.
  const Shape shapes[8] = {
      {-1, -1, s, -s, UP, UP, beta, -beta}, {-1, 1, s, s, UP, LO, beta, beta},
      {1, -1, -s, -s, LO, UP, -beta, -beta}, {1, 1, -s, s, LO, LO, -beta, beta},
      {-1, -1, s, -s, UP, UP, -beta, beta}, {-1, 1, s, s, UP, LO, -beta, -beta},
      {1, -1, -s, -s, LO, UP, beta, beta},  {1, 1, -s, s, LO, LO, beta, -beta}};
  const Shape &h = shapes[pattern - 1];
  Problem p;
  p.m = 4, p.n = 4;
  // The tying rows read L + x >= 1 and -3 <= -2 L + x + w <= 4.
  p.cols = {{{0, h.a}, {1, h.b}},
            {{0, h.c}, {1, h.d}, {2, 1.0}, {3, -2.0}},
            {{2, 1.0}, {3, 1.0}},
            {{3, 1.0}}};
  p.bkc = {h.k1, h.k2, LO, RA};
  // The side that a row's key does not use is filled with 0.
  p.blc = {h.k1 == LO ? h.bnd1 : 0.0, h.k2 == LO ? h.bnd2 : 0.0, 1.0, -3.0};
  p.buc = {h.k1 == UP ? h.bnd1 : 0.0, h.k2 == UP ? h.bnd2 : 0.0, 0.0, 4.0};
  p.bkx = {kkey, lkey, RA, UP};
  p.blx = {0.0, lkey == UP ? 0.0 : -3.0, -1.0, 0.0};
  p.bux = {0.0, lkey == LO ? 0.0 : 2.5, 4.0, 2.0};
  // L must cost nothing, or the pair is not taken. Since K >= 0, x >= -1 and w <= 2, the objective
  // stays bounded even with L free.
  p.cx = {kcost, 0.0, 0.5, -1.0};
  p.cc.assign(4, 0.0);
  return p;
}

TEST(PairReformulation, EveryPatternRestoresAnOptimalBasis) {
  for (int32_t pattern = 1; pattern <= 8; ++pattern) {
    for (int32_t lkey : {LO, UP, RA, FR}) {
      for (int32_t variant = 0; variant < 2; ++variant) {
        // The two costs move the optimum. In patterns 1 to 4, K at 0.25 gives L = 2, K = 1, x =
        // -1, w = 2 with value -2.25, off the kink; K at 1 gives L = 4/3, K = 0, where both pair
        // rows are tight.
        const Problem p = pairproblem(pattern, lkey, variant ? LO : FR, variant ? 1.0 : 0.25);
        SCOPED_TRACE("pattern " + std::to_string(pattern) + " L key " + std::to_string(lkey) +
                     " variant " + std::to_string(variant));
        const double ref = psimplextest::bruteforce(p);
        ASSERT_LT(ref, 1e300);
        PairRun r(p);
        ASSERT_EQ(r.reduce(), 1);
        // The pair's two rows go, while the number of columns stays.
        EXPECT_EQ(r.m, 2);
        EXPECT_EQ(r.n, 4);
        EXPECT_EQ(r.pd.npairs, 1);
        EXPECT_EQ(r.pd.pairk[0], 0);
        EXPECT_EQ(r.pd.pairl[0], 1);
        const int32_t solsta = r.solvereduced();
        ASSERT_EQ(solsta, SIMPLEX_SOL_OPTIMAL);
        r.restore(solsta);
        r.expectinstalledback();
        EXPECT_NEAR(r.objective(), ref, 1e-9 * (1.0 + std::fabs(ref)));
        EXPECT_LT(r.kkt(), 1e-9);
        // The reduced basis has two keys fewer, so restore must supply the missing basic ones.
        EXPECT_EQ(r.basics(), p.m);
      }
    }
  }
}

// min t s.t. t >= x, t >= -x, x <= 10, 3 <= x <= 5: 3.
TEST(PairReformulation, AbsoluteValueModel) {
  Problem p;
  p.m = 3, p.n = 2;
  // The pair here has both bounds 0, the case beta = 0. Row 2, x <= 10, is the one that remains.
  p.cols = {{{0, 1.0}, {1, 1.0}}, {{0, -1.0}, {1, 1.0}, {2, 1.0}}};
  p.bkc = {LO, LO, UP}, p.blc = {0, 0, 0}, p.buc = {0, 0, 10};
  p.bkx = {FR, RA}, p.blx = {0, 3}, p.bux = {0, 5};
  p.cx = {1, 0}, p.cc = {0, 0, 0};
  PairRun r(p);
  ASSERT_EQ(r.reduce(), 1);
  EXPECT_EQ(r.m, 1);
  ASSERT_EQ(r.solvereduced(), SIMPLEX_SOL_OPTIMAL);
  r.restore(SIMPLEX_SOL_OPTIMAL);
  EXPECT_NEAR(r.objective(), 3.0, 1e-12);
  EXPECT_NEAR(r.xx[1], 3.0, 1e-12);
  EXPECT_LT(r.kkt(), 1e-9);
  EXPECT_EQ(r.basics(), 3);
}

TEST(PairReformulation, PairsThatAreNotTaken) {
  // This base is reducible as it stands; each edit breaks a single condition. The bound case shows
  // that even a difference of 1e-9 counts.
  const Problem base = pairproblem(1, RA, FR, 1.0);
  struct Case {
    const char *name;
    std::function<void(Problem &)> edit;
  };
  const Case cases[] = {
      {"K in a third row", [](Problem &p) { p.cols[0].push_back({2, 1.0}); }},
      {"bound magnitudes differ", [](Problem &p) { p.buc[1] = -2.0 - 1e-9; }},
      {"cost on L", [](Problem &p) { p.cx[1] = 1.0; }},
      {"K bounded above", [](Problem &p) { p.bkx[0] = RA, p.bux[0] = 9.0; }},
      {"negative cost on K", [](Problem &p) { p.cx[0] = -1.0; }},
      {"cost on a pair row", [](Problem &p) { p.cc[0] = 1.0; }},
      {"L fixed", [](Problem &p) { p.bkx[1] = FX, p.blx[1] = p.bux[1] = 1.0; }},
      {"not parallel", [](Problem &p) { p.cols[1][1].second = -1.6; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Problem p = base;
    // Edited before PairRun copies the problem into its arrays.
    c.edit(p);
    PairRun r(p);
    EXPECT_EQ(r.reduce(), 0);
    // Finding no pair is a normal outcome, not an error.
    EXPECT_EQ(r.info.resp, 0);
    EXPECT_EQ(r.m, p.m);
    EXPECT_EQ(r.A, r.Am.a);
    // The transpose is handed out even when no pair is taken.
    ASSERT_NE(r.At, nullptr);
    EXPECT_EQ(spmat_getnnz(r.At), spmat_getnnz(r.A));
    EXPECT_EQ(r.pbkc, r.bkc.data());
    EXPECT_EQ(r.bkc, p.bkc);
    EXPECT_EQ(r.blc, p.blc);
  }
  // Off, empty, or after a failure: reformulation switched off.
  PairRun off(base);
  off.param.reformulation = 2;
  EXPECT_EQ(off.reduce(), 0);
  // When switched off, the call returns without building the transpose.
  EXPECT_EQ(off.At, nullptr);
  PairRun failed(base);
  failed.info.resp = SIMPLEX_NOMEM;
  EXPECT_EQ(failed.reduce(), 0);
  // An error already present in info also turns the option off for later calls.
  EXPECT_EQ(failed.param.reformulation, 2);
}

TEST(PairReformulation, RestoreCopiesBySolutionStatus) {
  const Problem p = pairproblem(2, RA, LO, 1.0);
  for (int32_t solsta : {SIMPLEX_SOL_PRIMCER, SIMPLEX_SOL_DUALCER}) {
    SCOPED_TRACE(solsta);
    PairRun r(p);
    ASSERT_EQ(r.reduce(), 1);
    // The returned status is ignored, because the loop dictates the one given to restore.
    r.solvereduced();
    // Marks the caller's own arrays directly, not through py and pxx. An entry still at 7.0 after
    // restore was not written.
    std::fill(r.y.begin(), r.y.end(), 7.0);
    std::fill(r.xx.begin(), r.xx.end(), 7.0);
    r.restore(solsta);
    r.expectinstalledback();
    if (solsta == SIMPLEX_SOL_PRIMCER) {
      for (double v : r.xx) EXPECT_EQ(v, 7.0);
      EXPECT_NE(r.y[2], 7.0);
    } else {
      for (double v : r.y) EXPECT_EQ(v, 7.0);
      // x is limited to [-1, 4], so 7.0 cannot be a genuine value.
      EXPECT_NE(r.xx[2], 7.0);
    }
  }
}

TEST(PairReformulation, OutOfMemoryLeavesTheProblem) {
  const Problem p = pairproblem(3, LO, FR, 1.0);
  for (int64_t k = 0; k < 40; ++k) {
    PairRun r(p);
    // Armed after construction, so that only allocations made by reduce can fail.
    r.env.failafter(k);
    const int32_t got = r.reduce();
    // Switched off again before restore and the destructor run.
    r.env.failafter(-1);
    if (got == 1) {
      // No solution exists here; the call only puts the original objects back before the
      // destructor.
      r.restore(SIMPLEX_SOL_UNKNOWN);
      break;
    }
    SCOPED_TRACE(k);
    EXPECT_EQ(r.info.resp, SIMPLEX_NOMEM);
    EXPECT_EQ(r.m, p.m);
    EXPECT_EQ(r.pbkc, r.bkc.data());
    EXPECT_EQ(r.bo, r.bo0);
    EXPECT_EQ(r.bkc, p.bkc);
    EXPECT_EQ(r.blc, p.blc);
  }
}

}  // namespace usimplexpairtest
