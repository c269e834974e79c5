#include "simplex/dsimplexrec.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cpub/spmat.h"
#include "lu/ludat.h"
#include "simplex/usimplexfac.h"
#include "dsimplextest.h"

namespace dsimplexrec_test {

using simplextest::Env;
using simplextest::Matrix;

double residual(const simplextest::Lp &lp, const std::vector<double> &xc,
                const std::vector<double> &xx) {
  std::vector<double> r(xc);
  for (int32_t j = 0; j < lp.n; ++j)
    for (const auto &[i, v] : lp.cols[j]) r[i] -= v * xx[j];
  return dsimplextest::maxabs(r);
}

// A consistent basic solution perturbed by 1e-6 (a few positions: the
// sparse solve; all of them: the dense one) is repaired in one call.
TEST(DualRecompute, BasicValues) {
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  info.curkind = 2;
  const simplextest::Lp lp = simplextest::randomlp(120, 200, 4, 60, 3);
  const int32_t m = lp.m, n = lp.n;
  Matrix A(env, m, lp.cols);
  lu *o = nullptr;
  ASSERT_EQ(ludat_create(env.sys, m, m, &o), 0);
  struct Free {
    lu **o;
    ~Free() { ludat_free(o); }
  } guard{&o};
  ASSERT_EQ(usimplex_factor(env.sys, m, n, A, lp.basis.data(), o, 0, nullptr, 0, nullptr), 0);
  std::vector<int32_t> iw(3 * m), mark(m, 0);
  std::vector<double> d1(2 * m), d2(2 * m);
  auto repair = [&](std::vector<double> &xc, std::vector<double> &xx, std::vector<double> &xb) {
    dsimplex_recomputexb(env.sys, &param, &info, m, n, A, xc.data(), xx.data(), lp.basis.data(),
                         xb.data(), o, 3 * m, iw.data(), m, mark.data(), 2 * m, d1.data(), 2 * m,
                         d2.data());
  };
  // The residual of the values with xb scattered in.
  auto scattered = [&](std::vector<double> xc, std::vector<double> xx, const std::vector<double> &xb) {
    for (int32_t k = 0; k < m; ++k) (lp.basis[k] < m ? xc[lp.basis[k]] : xx[lp.basis[k] - m]) = xb[k];
    return residual(lp, xc, xx);
  };
  std::vector<double> xc = lp.xc, xx = lp.xx, xb(m, 0.0);
  repair(xc, xx, xb);  // from zero basic values: a plain solve
  const double scale = 1.0 + std::max(dsimplextest::maxabs(xc), dsimplextest::maxabs(xx));
  ASSERT_LE(scattered(xc, xx, xb), 1e-12 * scale);
  for (int32_t every : {40, 1}) {
    std::vector<double> pb = xb;
    for (int32_t k = 0; k < m; k += every) pb[k] += 1e-6 * (k % 2 ? 1.0 : -1.0);
    std::vector<double> pc = xc, px = xx;
    ASSERT_GT(scattered(pc, px, pb), 1e-7);
    repair(pc, px, pb);
    for (int32_t k = 0; k < m; ++k) ASSERT_EQ(mark[k], 0);
    EXPECT_LE(scattered(pc, px, pb), 1e-12 * scale) << every;
  }
  // A residual at most 1e-18 everywhere: no solve, xb as it was.
  std::vector<double> zc(m, 0.0), zx(n, 0.0), zb(m, 0.0);
  for (int32_t i = 0; i < m; ++i) zc[i] = 1e-19;
  repair(zc, zx, zb);
  EXPECT_EQ(zb, std::vector<double>(m, 0.0));
}

// Restore, shift and no-shift on a small basis with known duals.
TEST(DualRecompute, DualsRestoreAndShift) {
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  info.curkind = 2;
  param.tols[2] = 1e-6;
  const double Tp = 100.0 * 1e-6;
  // Two rows; x0 basic in row 0, logical 1 basic; x1, x2 nonbasic at lower.
  Matrix A(env, 2, {{{0, 2.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 1.0}}});
  const std::vector<int32_t> basis{2, 1};
  lu *o = nullptr;
  ASSERT_EQ(ludat_create(env.sys, 2, 2, &o), 0);
  ASSERT_EQ(usimplex_factor(env.sys, 2, 3, A, basis.data(), o, 0, nullptr, 0, nullptr), 0);
  const std::vector<int32_t> skc{SIMPLEX_SK_LO, SIMPLEX_SK_BS};
  const std::vector<int32_t> skx{SIMPLEX_SK_BS, SIMPLEX_SK_LO, SIMPLEX_SK_LO};
  // Saved costs: y0 = c0 / 2 = 1; dx1 = c1 - y0 = -0.5 T', dx2 = c2 - y1 = -T'.
  const std::vector<double> savedc{0.0, 0.0}, savedx{2.0, 1.0 - 0.5 * Tp, -Tp};
  std::vector<double> work(4);
  struct Case {
    int32_t solsta, shift;
    double dx1, c1;  // after the call
  };
  for (const Case c : {Case{3, 0, -0.5 * Tp, 1.0 - 0.5 * Tp}, Case{3, 1, 0.0, 1.0},
                       Case{0, 1, -0.5 * Tp, 1.0 - 0.5 * Tp}}) {
    std::vector<double> cc{5.0, 5.0}, cx{9.0, 9.0, 9.0}, y{0.0, 0.0}, slc(2, 7.0), slx(3, 7.0);
    info.costshifted = 1;
    dsimplex_recomputeduals(env.sys, &param, &info, c.solsta, 2, 3, basis.data(), o,
                            savedc.data(), savedx.data(), cc.data(), cx.data(), A, y.data(),
                            skc.data(), skx.data(), slc.data(), slx.data(), 1, c.shift,
                            static_cast<int64_t>(work.size()), work.data());
    EXPECT_NEAR(y[0], 1.0, 1e-15);
    EXPECT_NEAR(y[1], 0.0, 1e-15);
    EXPECT_NEAR(slx[1], c.dx1, 1e-15) << c.solsta << c.shift;
    EXPECT_NEAR(cx[1], c.c1, 1e-15);
    EXPECT_NEAR(slx[2], -Tp, 1e-15);  // at -T' exactly: never shifted
    EXPECT_EQ(cx[2], -Tp);
    EXPECT_EQ(cx[0], 2.0);  // the basic reduced cost is exactly 0 already
    EXPECT_EQ(info.costshifted, c.shift && c.solsta ? 1 : 0);
  }
  ludat_free(&o);
}

// The split of reduced costs into bound multipliers.
TEST(DualRecompute, SplitDuals) {
  Env env;
  // One row; variable j has column (1) and cost 1; y = 0.25.
  Matrix A(env, 1, {{{0, 1.0}}});
  struct Case {
    int32_t solsta, sk, bk;
    double d, lo, up;
  };
  for (const Case c : {
           Case{1, SIMPLEX_SK_LO, SIMPLEX_BK_LO, -0.5, 0.0, 0.0},
           Case{0, SIMPLEX_SK_LO, SIMPLEX_BK_LO, -0.5, -0.5, 0.0},  // wrong sign shows
           Case{3, SIMPLEX_SK_UP, SIMPLEX_BK_UP, -0.5, 0.0, 0.5},
           Case{2, SIMPLEX_SK_UP, SIMPLEX_BK_UP, 0.5, 0.0, -0.5},
           Case{1, SIMPLEX_SK_BS, SIMPLEX_BK_LO, 0.5, 0.5, 0.0},
           Case{1, SIMPLEX_SK_BS, SIMPLEX_BK_UP, 0.5, 0.0, -0.5},
           Case{1, SIMPLEX_SK_SB, SIMPLEX_BK_FR, -0.5, -0.5, 0.0},
           Case{1, SIMPLEX_SK_SB, SIMPLEX_BK_LO, -0.5, -0.5, 0.0},
           Case{1, SIMPLEX_SK_FX, SIMPLEX_BK_FX, 99.0, 0.75, 0.0},   // cx - a y = 0.75
           Case{5, SIMPLEX_SK_FX, SIMPLEX_BK_FX, 99.0, 0.0, 0.25},   // -a y alone
       }) {
    const std::vector<double> cx{1.0}, y{0.25}, xb{};
    const std::vector<int32_t> bkc{SIMPLEX_BK_FR}, bkx{c.bk}, skc{SIMPLEX_SK_BS}, skx{c.sk};
    std::vector<double> xc{0.0}, xx{0.0}, slc{0.0}, suc{0.0}, slx{c.d}, sux{0.0};
    const std::vector<int32_t> basis{0};
    const std::vector<double> xbv{3.0};
    dsimplex_splitduals(env.sys, c.solsta, 1, 1, cx.data(), A, bkc.data(), bkx.data(), xc.data(),
                        xx.data(), y.data(), skc.data(), slc.data(), suc.data(), skx.data(),
                        slx.data(), sux.data(), basis.data(), xbv.data());
    EXPECT_EQ(slx[0], c.lo) << c.solsta << " " << c.sk << " " << c.bk << " " << c.d;
    EXPECT_EQ(sux[0], c.up) << c.solsta << " " << c.sk << " " << c.bk << " " << c.d;
    EXPECT_EQ(xc[0], 3.0);  // xb written back
  }
}

// The split before a certificate's confirming pass: by status, and by the
// bounds the key has for the others.
TEST(DualRecompute, CertificateSplit) {
  struct Case {
    int32_t bk, sk;
    double d, sl, su;
  };
  const Case cases[] = {
      {SIMPLEX_BK_FX, SIMPLEX_SK_FX, -2.0, 0.0, 2.0}, {SIMPLEX_BK_FX, SIMPLEX_SK_FX, 2.0, 2.0, 0.0},
      {SIMPLEX_BK_UP, SIMPLEX_SK_UP, 3.0, 0.0, -3.0}, {SIMPLEX_BK_LO, SIMPLEX_SK_LO, -1.0, -1.0, 0.0},
      {SIMPLEX_BK_RA, SIMPLEX_SK_BS, -1.0, 0.0, 1.0}, {SIMPLEX_BK_LO, SIMPLEX_SK_SB, -1.0, 0.0, 0.0},
      {SIMPLEX_BK_UP, SIMPLEX_SK_BS, 1.0, 0.0, 0.0},  {SIMPLEX_BK_RA, SIMPLEX_SK_SB, 4.0, 4.0, 0.0},
      {SIMPLEX_BK_FR, SIMPLEX_SK_SB, 4.0, 0.0, 0.0},
  };
  for (const Case &c : cases) {
    // The case as the activity and as the variable.
    double slc = c.d, suc = 9.0, slx = c.d, sux = 9.0;
    dsimplex_certsplit(1, 1, &c.bk, &c.sk, &slc, &suc, &c.bk, &c.sk, &slx, &sux);
    EXPECT_EQ(slc, c.sl) << c.bk << " " << c.sk;
    EXPECT_EQ(suc, c.su) << c.bk << " " << c.sk;
    EXPECT_EQ(slx, c.sl);
    EXPECT_EQ(sux, c.su);
  }
}

}  // namespace dsimplexrec_test
