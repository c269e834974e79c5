#include "simplex/dsimplexupd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "cpub/spmat.h"
#include "lu/ludat.h"
#include "lu/luupd.h"
#include "simplex/dsimplexratio.h"
#include "simplex/dsimplexrow.h"
#include "simplex/usimplexfac.h"
#include "dsimplextest.h"

namespace dsimplexupd_test {

using dsimplextest::LuWork;
using dsimplextest::Vec;
using simplextest::Env;
using simplextest::Matrix;

constexpr double kT = 1e-6;  // tols of the dual kind

// A random state of the dual-infeasible phase: a random LP and basis,
// nonbasic variables at lower or upper bounds or free, reduced costs of
// random costs, the flags they give, and the auxiliary basic values.
struct Phase0 {
  Env env;
  simplextest::Lp lp;
  int32_t m, n;
  Matrix A, At;
  lu *o = nullptr;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  std::vector<int32_t> bkc, bkx, skc, skx, fill, removed, removedmark, candmark, candlist, dmc, dmx;
  std::vector<double> blc, buc, blx, bux, cc, cx, y, slc, slx, xc, xx, xb, wc, wx, candval;
  int32_t nremoved = 0, updcount = 0, numdbi = 0;
  double sumdbi = 0.0, obj = 0.0;
  dsimplex_state st{};
  dsimplex_candset cs{};
  LuWork w;

  Phase0(int32_t rows, int32_t cols, uint32_t seed)
      : lp(simplextest::randomlp(rows, cols, 4, rows / 2, seed)), m(rows), n(cols),
        A(env, rows, lp.cols), w(rows) {
    At = A.transpose();
    info.curkind = 2;
    param.tols[2] = kT;
    std::mt19937 gen(seed + 100);
    std::uniform_int_distribution<int32_t> kind(0, 2);
    auto setup = [&](int32_t len, std::vector<int32_t> &bk, std::vector<int32_t> &sk,
                     std::vector<double> &bl, std::vector<double> &bu, std::vector<double> &x) {
      bk.resize(len), sk.resize(len), bl.assign(len, -1.0), bu.assign(len, 1.0), x.assign(len, 0.0);
      for (int32_t k = 0; k < len; ++k) {
        const int32_t c = kind(gen);
        bk[k] = c == 0 ? SIMPLEX_BK_LO : c == 1 ? SIMPLEX_BK_UP : SIMPLEX_BK_FR;
        sk[k] = c == 0 ? SIMPLEX_SK_LO : c == 1 ? SIMPLEX_SK_UP : SIMPLEX_SK_SB;
        x[k] = c == 0 ? -1.0 : c == 1 ? 1.0 : 0.0;
      }
    };
    setup(m, bkc, skc, blc, buc, xc);
    setup(n, bkx, skx, blx, bux, xx);
    for (int32_t k : lp.basis) (k < m ? skc[k] : skx[k - m]) = SIMPLEX_SK_BS;
    cc = lp.cc, cx = lp.cx;
    fill.assign(m, 0), removed.assign(n, 0), removedmark.assign(n, 0);
    candmark.assign(m, 0), candlist.assign(m, 0), candval.assign(m, 0.0);
    cs = dsimplex_candset{0, candlist.data(), candmark.data(), candval.data()};
    wc.assign(m, 1.0), wx.assign(n, 1.0);
    xb.assign(m, 0.0);
    int64_t nnz = 0;
    for (const auto &c : lp.cols) nnz += static_cast<int64_t>(c.size());
    dsimplex_buildrowcopy(env.sys, &param, &info, m, n, A, At.a, fill.data(), skx.data());
    const dsimplex_bounds bnd{bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data()};
    EXPECT_EQ(ludat_create(env.sys, m, m, &o), 0);
    ludat_settol(o, LU_TOL_RELPIV, 0.5);
    factor();
    // Duals of the basis, reduced costs, flags and the auxiliary values.
    y = densey();
    slc.resize(m), slx.resize(n);
    for (int32_t i = 0; i < m; ++i) slc[i] = cc[i] + y[i];
    for (int32_t j = 0; j < n; ++j) slx[j] = cx[j] - spmat_dotvec(A, j, y.data());
    for (int32_t k : lp.basis) (k < m ? slc[k] : slx[k - m]) = 0.0;
    dmc.assign(m, 0), dmx.assign(n, 0);
    for (int32_t k = 0; k < m + n; ++k) {
      const int32_t f = flagof(k);
      (k < m ? dmc[k] : dmx[k - m]) = f;
      if (f) ++numdbi, sumdbi += std::fabs(rc(k));
    }
    xb = denseaux();
    st = dsimplex_state{m, n, A,
                        dsimplex_rowcopy{At.a, nnz, fill.data(), &nremoved, removed.data(),
                                         removedmark.data()},
                        bnd, bnd, cc.data(), cx.data(), cc.data(), cx.data(), y.data(),
                        slc.data(), slx.data(), xc.data(), xx.data(), xb.data(), skc.data(),
                        skx.data(), lp.basis.data(), wc.data(), wx.data()};
  }
  ~Phase0() { ludat_free(&o); }
  void factor() {
    ASSERT_EQ(usimplex_factor(env.sys, m, n, A, lp.basis.data(), o, 0, nullptr, 0, nullptr), 0);
  }
  double rc(int32_t k) const { return k < m ? slc[k] : slx[k - m]; }
  int32_t status(int32_t k) const { return k < m ? skc[k] : skx[k - m]; }
  // The flag the reduced cost gives a nonbasic variable.
  int32_t flagof(int32_t k) const {
    const int32_t sk = status(k);
    const double d = rc(k);
    if (sk == SIMPLEX_SK_BS) return 0;
    if (d < -kT && (sk == SIMPLEX_SK_SB || sk == SIMPLEX_SK_LO)) return 1;
    if (d > kT && (sk == SIMPLEX_SK_SB || sk == SIMPLEX_SK_UP)) return 2;
    return 0;
  }
  std::vector<double> densey() const {
    std::vector<double> cb(m);
    for (int32_t k = 0; k < m; ++k) {
      const int32_t v = lp.basis[k];
      cb[k] = v < m ? cc[v] : cx[v - m];
    }
    return dsimplextest::densesolve(dsimplextest::basismatrix(m, lp.cols, lp.basis), cb, true);
  }
  // B xb = sum over flagged k of -aux_k col_k.
  std::vector<double> denseaux() const {
    std::vector<double> rhs(m, 0.0);
    for (int32_t k = 0; k < m + n; ++k) {
      const int32_t f = k < m ? dmc[k] : dmx[k - m];
      if (!f) continue;
      const double a = f == 1 ? 1.0 : -1.0;
      const std::vector<double> col = dsimplextest::basiscol(m, lp.cols, k);
      for (int32_t i = 0; i < m; ++i) rhs[i] -= a * col[i];
    }
    return dsimplextest::densesolve(dsimplextest::basismatrix(m, lp.cols, lp.basis), rhs, false);
  }
};

// One pivot of the dual-infeasible phase, chosen by the ratio test, keeps
// duals, reduced costs, flags, their count and sum and the auxiliary basic
// values equal to a recomputation.
TEST(DualUpdateInfeasible, PivotMatchesRecomputation) {
  int32_t pivots = 0;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    for (int32_t code : {2, 4}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " pricing " << code);
      Phase0 f(40, 80, seed);
      const int32_t m = f.m, n = f.n;
      ASSERT_GT(f.numdbi, 0);
      // Leaving: the largest auxiliary infeasibility (zero bounds).
      int32_t r = -1;
      double worst = 1e-9;
      bool low = false;
      for (int32_t k = 0; k < m; ++k) {
        const int32_t v = f.lp.basis[k];
        const int32_t bk = v < m ? f.bkc[v] : f.bkx[v - m];
        if (simplex_haslower(bk) && -f.xb[k] > worst) worst = -f.xb[k], r = k, low = true;
        if (simplex_hasupper(bk) && f.xb[k] > worst) worst = f.xb[k], r = k, low = false;
      }
      ASSERT_GE(r, 0);
      Vec rhs(m), rho(m), alpha(n), col(m), spike(m), dxb(m), aux(m);
      rhs->val[r] = low ? -1.0 : 1.0, rhs->idx[0] = r, rhs->nnz = 1;
      ASSERT_EQ(dsimplex_btranrow(f.env.sys, &f.param, &f.info, 0, f.o, rhs.get(), rho.get(), f.w.get()), 0);
      dsimplex_pivotrow(f.env.sys, &f.param, &f.info, m, n, f.A, f.At, f.fill.data(), f.skx.data(),
                        rho.get(), alpha.get(), f.nremoved, f.removed.data());
      std::vector<int32_t> cidx(m + n), walk(2 * (m + n) + 2);
      std::vector<double> ch(m + n), ct(m + n), cl(m + n);
      dsimplex_candlist list{m + n, cidx.data(), ch.data(), ct.data(), cl.data()};
      const dsimplex_half slacks{f.skc.data(), f.bkc.data(), f.blc.data(), f.buc.data(),
                                 f.xc.data(), f.slc.data(), f.dmc.data()};
      const dsimplex_half cols{f.skx.data(), f.bkx.data(), f.blx.data(), f.bux.data(),
                               f.xx.data(), f.slx.data(), f.dmx.data()};
      const dsimplex_ratiotol tol{1e-9, kT, 1e-7, 0.5 * kT, worst};
      dsimplex_ratiostate rs{};
      minratio_slacks(f.env.sys, &f.param, &f.info, m, n, &tol, &slacks, SIMPLEX_SOL_UNKNOWN,
                      rho.get(), 0.0, 0, 0, 0, nullptr, &list, &rs);
      int32_t q = m + n, nflip = 0, top = 0;
      double step = 0.0;
      minratio_columns(f.env.sys, &f.param, &f.info, f.A, m, n, &tol, &cols, &slacks,
                       SIMPLEX_SOL_UNKNOWN, rho.get(), alpha.get(), f.lp.basis[r], low, 0, 0,
                       &list, &rs, walk.data(), &q, &step, &nflip, &top);
      if (q == m + n) continue;  // no breakpoint on this row
      EXPECT_EQ(nflip, 0);
      double dnew = 0.0;
      int32_t change = 1;
      dsimplex_checkleaving(m, n, SIMPLEX_SOL_UNKNOWN, f.slc.data(), f.slx.data(),
                            f.lp.basis.data(), kT, low, r, &q, &step, &dnew, &change, 0);
      ASSERT_EQ(change, 1);
      dsimplex_ftranentering(f.env.sys, &f.param, &f.info, m, n, f.A, q, spike.get(), col.get(),
                             0, f.o, f.w.get());
      const double alphar = col->val[r];
      ASSERT_GT(std::fabs(alphar), 1e-9);
      // The new basis: refactored from the list (the column replacement is
      // the bare loop's business).
      const int32_t jout = f.lp.basis[r];
      f.lp.basis[r] = q;
      f.factor();
      f.lp.basis[r] = jout;
      dsimplex_pivot pv{r, q, low, step, dnew, alphar, rs.sqslack, 1, 0};
      dsimplex_update_infeasible(f.env.sys, &f.param, code, &f.info, &f.st, 1e-9, 0.0, &pv,
                                 f.dmc.data(), f.dmx.data(), SIMPLEX_SOL_UNKNOWN, &f.numdbi,
                                 &f.sumdbi, &f.obj, rho.get(), alpha.get(), col.get(), dxb.get(),
                                 aux.get(), f.o, nullptr, &f.cs, 0, 0, 0, &f.updcount, f.w.get());
      ++pivots;
      ASSERT_EQ(f.lp.basis[r], q);
      const std::vector<double> yref = f.densey();
      const double ys = 1.0 + dsimplextest::maxabs(yref);
      for (int32_t i = 0; i < m; ++i) ASSERT_NEAR(f.y[i], yref[i], 1e-9 * ys);
      int32_t num = 0;
      double sum = 0.0;
      for (int32_t k = 0; k < m + n; ++k) {
        double d;
        if (k < m) {
          d = f.cc[k] + yref[k];
        } else {
          d = f.cx[k - m];
          for (const auto &[i, v] : f.lp.cols[k - m]) d -= v * yref[i];
        }
        if (f.status(k) == SIMPLEX_SK_BS) continue;
        ASSERT_NEAR(f.rc(k), d, 1e-9 * ys) << "variable " << k;
        const int32_t flag = k < m ? f.dmc[k] : f.dmx[k - m];
        if (std::fabs(std::fabs(d) - kT) > 1e-9) {
          EXPECT_EQ(flag, f.flagof(k)) << "variable " << k;
        }
        if (flag) ++num, sum += std::fabs(f.rc(k));
      }
      EXPECT_EQ(f.numdbi, num);
      EXPECT_NEAR(f.sumdbi, sum, 1e-12 * (1.0 + sum));
      const std::vector<double> xref = f.denseaux();
      const double xs = 1.0 + dsimplextest::maxabs(xref);
      if (f.numdbi > 0) {
        for (int32_t k = 0; k < m; ++k) ASSERT_NEAR(f.xb[k], xref[k], 1e-9 * xs) << "position " << k;
      }
    }
  }
  EXPECT_GE(pivots, 6);
}


// Two rows and two structurals; the basis holds both structurals (A = I)
// and no LU is needed (pricing codes 2 and 3).
struct Tiny {
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  Matrix A{env, 2, {{{0, 1.0}}, {{1, 1.0}}}};
  std::vector<int32_t> bkc{SIMPLEX_BK_LO, SIMPLEX_BK_LO}, bkx{SIMPLEX_BK_RA, SIMPLEX_BK_FR};
  std::vector<double> blc{0.0, 0.0}, buc{0.0, 0.0}, blx{-1.0, 0.0}, bux{3.0, 0.0};
  std::vector<int32_t> skc{SIMPLEX_SK_LO, SIMPLEX_SK_LO}, skx{SIMPLEX_SK_BS, SIMPLEX_SK_BS};
  std::vector<int32_t> basis{2, 3}, candmark{0, 0}, candlist{0, 0};
  std::vector<double> cc{0.0, 0.0}, cx{1.0, 2.0}, y{0.5, 0.25}, slc{0.5, 0.25}, slx{0.0, 0.0};
  std::vector<double> xc{0.0, 0.0}, xx{0.0, 0.0}, xb{1.0, 5.0}, wc{1.0, 1.0}, wx{4.0, 0.0};
  std::vector<double> candval{0.0, 0.0};
  dsimplex_candset cs{0, candlist.data(), candmark.data(), candval.data()};
  dsimplex_state st{};
  double obj = 0.0;
  Tiny() {
    info.curkind = 2;
    const dsimplex_bounds bnd{bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data()};
    st = dsimplex_state{2, 2, A, dsimplex_rowcopy{}, bnd, bnd, cc.data(), cx.data(), cc.data(),
                        cx.data(), y.data(), slc.data(), slx.data(), xc.data(), xx.data(),
                        xb.data(), skc.data(), skx.data(), basis.data(), wc.data(), wx.data()};
  }
  // A pivot on position r with entering logical q = r: rho = e_r, alpha
  // empty, the pivot column e_r with entry -1.
  void pivot(int32_t r, double thetad, double dnew, int32_t change, int32_t sidebysign) {
    Vec rho(2), alpha(2), col(2), tau(2);
    rho.set(r == 0 ? std::vector<double>{1.0, 0.0} : std::vector<double>{0.0, 1.0});
    col.set(r == 0 ? std::vector<double>{-1.0, 0.0} : std::vector<double>{0.0, -1.0});
    LuWork w(2);
    dsimplex_pivot pv{r, r, 0, thetad, dnew, -1.0, 1.0, change, sidebysign};
    dsimplex_update_feasible(env.sys, &param, &info, 2, &st, 1e-9, 1e-6, &pv, rho.get(),
                             alpha.get(), col.get(), tau.get(), 0, 0, &cs, &obj, nullptr,
                             nullptr, w.get(), SIMPLEX_SOL_DFEAS);
  }
};

// The leaving rules, a degenerate step and a step that only moves the duals.
TEST(DualUpdateFeasible, LeavingRulesAndDualOnlySteps) {
  {
    Tiny t;  // basischange 0: only the duals move
    t.pivot(0, 0.5, 0.75, 0, 0);
    EXPECT_EQ(t.y[0], 1.0);
    EXPECT_EQ(t.slc[0], 1.0);
    EXPECT_EQ(t.slx[0], 0.75);  // the leaving variable's reduced cost
    EXPECT_EQ(t.basis, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(t.xb, (std::vector<double>{1.0, 5.0}));
    EXPECT_EQ(t.obj, 0.0);
    EXPECT_EQ(t.info.kindcount[2].degiter, 0);
  }
  struct Case {
    int32_t r;
    double xr, dnew;
    int32_t wantsk;
    double wantx;
  };
  // Ranged, sidebysign set, d inside the tolerance: the nearer bound, the
  // upper one at equal distance; free: superbasic at 0.
  for (const Case c : {Case{0, 2.5, 0.0, SIMPLEX_SK_UP, 3.0}, Case{0, -0.5, 1e-7, SIMPLEX_SK_LO, -1.0},
                       Case{0, 1.0, 0.0, SIMPLEX_SK_UP, 3.0}, Case{0, 1.0, 2e-6, SIMPLEX_SK_LO, -1.0},
                       Case{1, 5.0, 0.0, SIMPLEX_SK_SB, 0.0}}) {
    Tiny t;
    t.xb[c.r] = c.xr;
    t.pivot(c.r, 0.0, c.dnew, 1, 1);
    EXPECT_EQ(t.info.kindcount[2].degiter, 1);  // a zero dual step is degenerate
    EXPECT_EQ(t.skx[c.r], c.wantsk) << c.xr;
    EXPECT_EQ(t.xx[c.r], c.wantx) << c.xr;
    EXPECT_EQ(t.basis[c.r], c.r);
    EXPECT_EQ(t.skc[c.r], SIMPLEX_SK_BS);
    // The logical enters at its value 0 plus the primal step.
    EXPECT_DOUBLE_EQ(t.xb[c.r], (c.xr - c.wantx) / -1.0);
  }
}

// A dense pivot row (over 0.3 n entries): nonbasic columns take d - theta
// alpha bit for bit, signed zeros included; basic ones keep their value
// whatever their entry holds (an infinite one too); the row comes back
// cleared. Seven columns, so the pass also has an odd tail.
TEST(DualUpdateFeasible, DenseRowKeepsBasicReducedCosts) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double th : {0.5, -0.5}) {
    Env env;
    simplex_param param = simplextest::defaultparam();
    simplex_info info = simplextest::resetinfo(env.sys);
    info.curkind = 2;
    const int32_t m = 3, n = 7;
    std::vector<simplextest::Column> cols;
    for (int32_t j = 0; j < n; ++j) cols.push_back({{j % m, 1.0}});
    Matrix A(env, m, cols);
    std::vector<int32_t> bkc(m, SIMPLEX_BK_LO), bkx(n, SIMPLEX_BK_RA);
    std::vector<double> blc(m, 0.0), buc(m, 0.0), blx(n, 0.0), bux(n, 1.0);
    std::vector<int32_t> skc{SIMPLEX_SK_BS, SIMPLEX_SK_LO, SIMPLEX_SK_LO};
    std::vector<int32_t> skx{SIMPLEX_SK_BS, SIMPLEX_SK_LO, SIMPLEX_SK_BS, SIMPLEX_SK_UP,
                             SIMPLEX_SK_LO, SIMPLEX_SK_SB, SIMPLEX_SK_LO};
    std::vector<int32_t> basis{0, m, m + 2}, candmark(m, 0), candlist(m, 0);
    std::vector<double> cc(m, 0.0), cx(n, 1.0), y(m, 0.0), slc(m, 0.0), xc(m, 0.0), xx(n, 0.0);
    std::vector<double> xb(m, 0.0), wc(m, 1.0), wx(n, 1.0), candval(m, 0.0);
    std::vector<double> slx{-0.0, 0.25, -0.0, 1.0, -0.0, 0.0, 2.0};
    const std::vector<double> arow{inf, 2.0, 1e300, -1.0, 0.0, 3.0, 0.5};
    const std::vector<double> before = slx;
    const dsimplex_bounds bnd{bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data()};
    dsimplex_state st{m, n, A, dsimplex_rowcopy{}, bnd, bnd, cc.data(), cx.data(), cc.data(),
                      cx.data(), y.data(), slc.data(), slx.data(), xc.data(), xx.data(),
                      xb.data(), skc.data(), skx.data(), basis.data(), wc.data(), wx.data()};
    dsimplex_candset cs{0, candlist.data(), candmark.data(), candval.data()};
    Vec rho(m), alpha(n), col(m), tau(m);
    alpha.set(arow);
    ASSERT_EQ(alpha->nnz, 6);
    LuWork w(m);
    double obj = 0.0;
    // No basis change: position 0's logical only takes its new reduced cost.
    dsimplex_pivot pv{0, m + 1, 0, th, 0.125, -1.0, 1.0, 0, 0};
    dsimplex_update_feasible(env.sys, &param, &info, 2, &st, 1e-9, 1e-6, &pv, rho.get(),
                             alpha.get(), col.get(), tau.get(), 0, 0, &cs, &obj, nullptr,
                             nullptr, w.get(), SIMPLEX_SOL_DFEAS);
    for (int32_t j = 0; j < n; ++j) {
      const double want = skx[j] == SIMPLEX_SK_BS ? before[j] : before[j] - th * arow[j];
      EXPECT_EQ(std::bit_cast<uint64_t>(slx[j]), std::bit_cast<uint64_t>(want)) << th << " " << j;
      EXPECT_EQ(alpha.val[j], 0.0) << j;
      EXPECT_EQ(alpha.mark[j], 0) << j;
    }
    EXPECT_EQ(alpha->nnz, 0);
    EXPECT_EQ(slc[0], 0.125);
  }
}

// The update with the bounds by position hands the weights' sweep of a
// dense column on to the basic values: the same bits as the plain route
// (values, objective, weights, candidate list and values), and the column
// comes back cleared. The primal steps cover one of at least 1 in size, a
// smaller one, one so small that some scaled entries round to zero, and a
// zero step.
TEST(DualUpdateFeasible, DenseColumnHandedOnMatchesPlainRoute) {
  const int32_t m = 40;
  std::mt19937 g(11);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  // Leaving x_r (box [-1, 0]) at 0 + gap moves to 0: the step is gap / alphar.
  for (const double gap : {3.0, 0.5, 1e-300, 0.0}) {
    for (const double density : {0.5, 1.0}) {
      struct Run {
        Env env;
        simplex_param param = simplextest::defaultparam();
        simplex_info info = simplextest::resetinfo(env.sys);
        Matrix A;
        std::vector<int32_t> bkc, bkx, skc, skx, basis, var, bk, list, cm, cl;
        std::vector<double> blc, buc, blx, bux, cc, cx, y, slc, slx, xc, xx, xb, wc, wx, lo, up,
            cost, cv;
        dsimplex_basisbounds bb{};
        dsimplex_candset cs{};
        dsimplex_state st{};
        double obj = 0.5;
        int32_t updcount = 3;
        explicit Run(const std::vector<simplextest::Column> &cols) : A(env, m, cols) {}
      };
      std::vector<simplextest::Column> cols;
      for (int32_t j = 0; j < m; ++j) cols.push_back({{j, 1.0}});
      std::vector<double> d(m, 0.0), xb0(m), wx0(m);
      for (int32_t i = 0; i < m; ++i) {
        if (U(g) < density) d[i] = (U(g) - 0.5) * (i % 3 == 0 ? 1e-30 : i % 3 == 1 ? 1e-10 : 1.0);
        xb0[i] = 2.0 * (U(g) - 0.5);
        wx0[i] = 1.0 + U(g);
      }
      const int32_t r = 7;
      d[r] = 1.0;
      xb0[r] = gap;
      std::vector<std::unique_ptr<Run>> runs;
      for (int32_t v = 0; v < 2; ++v) {
        runs.push_back(std::make_unique<Run>(cols));
        Run &u = *runs.back();
        u.info.curkind = 2;
        u.bkc.assign(m, SIMPLEX_BK_FX), u.bkx.assign(m, SIMPLEX_BK_RA);
        u.blc.assign(m, 0.0), u.buc.assign(m, 0.0), u.blx.assign(m, -1.0), u.bux.assign(m, 0.0);
        u.skc.assign(m, SIMPLEX_SK_LO), u.skx.assign(m, SIMPLEX_SK_BS);
        u.basis.resize(m);
        for (int32_t i = 0; i < m; ++i) u.basis[i] = m + i;
        u.var.assign(m + 1, 0), u.bk.assign(m + 1, 0), u.list.assign(m + 1, 0);
        u.lo.assign(m + 1, 0.0), u.up.assign(m + 1, 0.0), u.cost.assign(m + 1, 0.0);
        u.cm.assign(m + 1, 0), u.cl.assign(m + 1, 0), u.cv.assign(m + 1, 0.0);
        u.cc.assign(m, 0.0), u.cx.assign(m, 1.0), u.y.assign(m, 0.0), u.slc.assign(m, 0.0);
        u.slx.assign(m, 0.0), u.xc.assign(m, 0.0), u.xx.assign(m, 0.0), u.xb = xb0;
        u.wc.assign(m, 1.0), u.wx = wx0;
        for (int32_t i = 0; i < m; i += 5) u.cx[i] = -0.5;
        u.bb = dsimplex_basisbounds{false, {}, nullptr, nullptr, u.var.data(), u.bk.data(),
                                    u.lo.data(), u.up.data(), u.cost.data(), u.list.data(),
                                    false, -1};
        u.cs = dsimplex_candset{0, u.cl.data(), u.cm.data(), u.cv.data()};
        for (int32_t i = 0; i < m; i += 4) dsimplex_candput(&u.cs, i, 1.0);
        const dsimplex_bounds bnd{u.bkc.data(), u.blc.data(), u.buc.data(),
                                  u.bkx.data(), u.blx.data(), u.bux.data()};
        u.st = dsimplex_state{m, m, u.A, dsimplex_rowcopy{}, bnd, bnd, u.cc.data(), u.cx.data(),
                              u.cc.data(), u.cx.data(), u.y.data(), u.slc.data(), u.slx.data(),
                              u.xc.data(), u.xx.data(), u.xb.data(), u.skc.data(), u.skx.data(),
                              u.basis.data(), u.wc.data(), u.wx.data()};
        if (v == 1) u.st.bb = &u.bb;
        Vec rho(m), alpha(m), col(m), tau(m);
        col.set(d);
        std::fill(col.mark.begin(), col.mark.end(), 0);  // as the solve leaves it
        LuWork w(m);
        // Logical r (fixed at 0) enters; x_r leaves through its upper side.
        // Position r is priced last: listed in the pass, it would show in
        // the candidate order.
        dsimplex_pivot pv{r, r, 0, 0.0, 0.0, 1.0, 2.0, 1, 1};
        dsimplex_update_feasible(u.env.sys, &u.param, &u.info, 3, &u.st, 1e-9, 1e-6, &pv,
                                 rho.get(), alpha.get(), col.get(), tau.get(), 0, 0, &u.cs,
                                 &u.obj, &u.updcount, nullptr, w.get(), SIMPLEX_SOL_DFEAS);
        EXPECT_EQ(col.val, std::vector<double>(m + 1, 0.0)) << gap << " " << v;
        EXPECT_EQ(col.mark, std::vector<int32_t>(m + 1, 0)) << gap << " " << v;
        EXPECT_EQ(u.xx[r], 0.0);
      }
      const Run &a = *runs[0], &b = *runs[1];
      const auto bits = [](const std::vector<double> &x) {
        std::vector<uint64_t> out;
        for (const double e : x) out.push_back(std::bit_cast<uint64_t>(e));
        return out;
      };
      EXPECT_EQ(bits(a.xb), bits(b.xb)) << gap << " " << density;
      EXPECT_EQ(std::bit_cast<uint64_t>(a.obj), std::bit_cast<uint64_t>(b.obj)) << gap;
      EXPECT_EQ(bits(a.wx), bits(b.wx)) << gap << " " << density;
      EXPECT_EQ(bits(a.wc), bits(b.wc)) << gap << " " << density;
      ASSERT_EQ(a.cs.count, b.cs.count) << gap << " " << density;
      EXPECT_TRUE(std::equal(a.cl.begin(), a.cl.begin() + a.cs.count, b.cl.begin())) << gap;
      EXPECT_EQ(a.cm, b.cm) << gap << " " << density;
      EXPECT_EQ(bits(a.cv), bits(b.cv)) << gap << " " << density;
    }
  }
}

// Candidate values: raw infeasibilities for code 2, scaled by the weight for
// code 3 (raw with a zero weight); a position that becomes feasible keeps
// its membership with 0.0; 0.4 m listed entries are swept densely.
TEST(DualUpdateXb, CandidateValuesAndSweeps) {
  Tiny t;
  const dsimplex_bounds bnd{t.bkc.data(), t.blc.data(), t.buc.data(), t.bkx.data(), t.blx.data(),
                            t.bux.data()};
  Vec d(2);
  d.set({-3.0, 1.0});
  t.xb = {1.0, 0.0};
  dsimplex_update_xb(t.env.sys, SIMPLEX_SOL_DFEAS, 2, 2, 1e-9, 2.0, &bnd, t.cc.data(), t.cx.data(),
                     t.wc.data(), t.wx.data(), t.xb.data(), &t.obj, t.basis.data(), d.get(), &t.cs);
  EXPECT_EQ(t.xb, (std::vector<double>{-5.0, 2.0}));
  EXPECT_EQ(t.obj, -6.0 * 1.0 + 2.0 * 2.0);
  EXPECT_EQ(t.cs.count, 1);      // a free key is always feasible
  EXPECT_EQ(t.candval[0], 4.0);  // below -1 by 4, raw for code 2
  EXPECT_EQ(t.candmark[1], 0);
  EXPECT_EQ(d.val[0] + d.val[1], 0.0);
  EXPECT_EQ(d.mark[0] + d.mark[1], 0);
  EXPECT_EQ(d->nnz, 2);  // count and list stay for the caller

  d.set({5.0, 0.0});  // back inside: membership kept, value 0
  dsimplex_update_xb(t.env.sys, SIMPLEX_SOL_DFEAS, 3, 2, 1e-9, 1.0, &bnd, t.cc.data(), t.cx.data(),
                     t.wc.data(), t.wx.data(), t.xb.data(), &t.obj, t.basis.data(), d.get(), &t.cs);
  EXPECT_EQ(t.candmark[0], 1);
  EXPECT_EQ(t.candval[0], 0.0);
  d.set({-4.0, 0.0});  // code 3: e / sqrt(w) = 3 / 2
  dsimplex_update_xb(t.env.sys, SIMPLEX_SOL_DFEAS, 3, 2, 1e-9, 1.0, &bnd, t.cc.data(), t.cx.data(),
                     t.wc.data(), t.wx.data(), t.xb.data(), &t.obj, t.basis.data(), d.get(), &t.cs);
  EXPECT_EQ(t.candval[0], 1.5);
}

// The update with the bounds by position gives the bits of the plain one:
// values, objective, candidate values, marks and list order, over random
// states (slack and structural basics, every key, infinite values, some
// rows already in the set, listed and dense changes, zero bounds). Between calls the basis
// changes at a few rows, costs change and the bounds set is switched, so
// stale copies would show.
TEST(DualUpdateXb, BoundsByPositionMatchPlainUpdate) {
  Env env;
  std::mt19937 g(7);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  for (const int32_t m : {9, 60, 250}) {
    const int32_t n = 2 * m;
    std::vector<int32_t> bkc(m), bkx(n), bkc2(m), bkx2(n), basis(m);
    std::vector<double> blc(m), buc(m), blx(n), bux(n), blc2(m), buc2(m), blx2(n), bux2(n);
    std::vector<double> objc(m), objx(n), wc(m), wx(n);
    auto fill = [&](std::vector<int32_t> &bk, std::vector<double> &bl, std::vector<double> &bu) {
      for (size_t t = 0; t < bk.size(); ++t) {
        bk[t] = static_cast<int32_t>(g() % 5);
        bl[t] = -U(g);
        bu[t] = bk[t] == SIMPLEX_BK_FX ? bl[t] : U(g);
      }
    };
    fill(bkc, blc, buc), fill(bkx, blx, bux), fill(bkc2, blc2, buc2), fill(bkx2, blx2, bux2);
    for (int32_t i = 0; i < m; ++i) objc[i] = U(g) - 0.5, wc[i] = i % 7 == 0 ? 0.0 : 0.5 + U(g);
    for (int32_t j = 0; j < n; ++j) objx[j] = U(g) - 0.5, wx[j] = 0.5 + U(g);
    std::vector<int32_t> vars(m + n);
    for (int32_t k = 0; k < m + n; ++k) vars[k] = k;
    std::shuffle(vars.begin(), vars.end(), g);
    std::copy(vars.begin(), vars.begin() + m, basis.begin());
    const dsimplex_bounds sets[2] = {{bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data()},
                                     {bkc2.data(), blc2.data(), buc2.data(), bkx2.data(), blx2.data(), bux2.data()}};
    std::vector<int32_t> var(m + 1), bk(m + 1), list(m + 1);
    std::vector<double> bl(m + 1), bu(m + 1), cost(m + 1);
    dsimplex_basisbounds bb{false,     {},        nullptr,   nullptr,     var.data(),
                            bk.data(), bl.data(), bu.data(), cost.data(), list.data(),
                            false,     -1};
    std::vector<double> xb(m);
    for (double &x : xb) x = 3.0 * (U(g) - 0.5);
    // Infinite values meet every key, with and without the side they pass.
    for (int32_t i = 0; i < m; i += 4) xb[i] = i % 8 ? -HUGE_VAL : HUGE_VAL;
    std::vector<double> xb2 = xb;
    std::vector<int32_t> cm(m + 1), cl(m + 1), cm2(m + 1), cl2(m + 1);
    std::vector<double> cv(m + 1), cv2(m + 1);
    dsimplex_candset cs{0, cl.data(), cm.data(), cv.data()}, cs2{0, cl2.data(), cm2.data(), cv2.data()};
    for (int32_t i = 0; i < m; i += 3) dsimplex_candput(&cs, i, 1.0), dsimplex_candput(&cs2, i, 1.0);
    double obj = 0.25, obj2 = 0.25;
    for (int32_t round = 0; round < 24; ++round) {
      const double density = round % 3 == 0 ? 0.1 : round % 3 == 1 ? 0.5 : 1.0;
      std::vector<double> d(m, 0.0);
      for (int32_t i = 0; i < m; ++i)
        if (U(g) < density) d[i] = U(g) < 0.1 ? 0.0 : U(g) - 0.5;
      Vec a(m), b(m);
      a.set(d), b.set(d);
      if (round % 4 == 1) a->nnz = b->nnz = m;  // a dense vector without its list
      const int32_t solsta = round % 5 == 4 ? SIMPLEX_SOL_UNKNOWN : SIMPLEX_SOL_DFEAS;
      const int32_t code = round % 3 == 0 ? 2 : round % 3 == 1 ? 3 : 4;
      const dsimplex_bounds *bnd = &sets[(round / 6) % 2];
      const double mult = round % 2 ? 1.0 : -1.0;
      dsimplex_update_xb(env.sys, solsta, code, m, 1e-9, mult, bnd, objc.data(), objx.data(),
                         wc.data(), wx.data(), xb.data(), &obj, basis.data(), a.get(), &cs);
      dsimplex_update_xb(env.sys, solsta, code, m, 1e-9, mult, bnd, objc.data(), objx.data(),
                         wc.data(), wx.data(), xb2.data(), &obj2, basis.data(), b.get(), &cs2,
                         &bb);
      ASSERT_EQ(std::memcmp(xb.data(), xb2.data(), sizeof(double) * m), 0) << m << " " << round;
      ASSERT_EQ(std::memcmp(&obj, &obj2, sizeof obj), 0) << m << " " << round;
      ASSERT_EQ(cs.count, cs2.count) << m << " " << round;
      ASSERT_TRUE(std::equal(cl.begin(), cl.begin() + cs.count, cl2.begin())) << m << " " << round;
      ASSERT_EQ(cm, cm2) << m << " " << round;
      ASSERT_EQ(std::memcmp(cv.data(), cv2.data(), sizeof(double) * m), 0) << m << " " << round;
      EXPECT_EQ(b.val, std::vector<double>(m + 1, 0.0));
      EXPECT_EQ(b.mark, std::vector<int32_t>(m + 1, 0));
      // One exchange or a few: positions take variables that were
      // nonbasic, whose costs moved meanwhile; an entering variable's
      // position is copied afresh, as the updates ask.
      for (int32_t t = m; t < m + n; ++t) (vars[t] < m ? objc[vars[t]] : objx[vars[t] - m]) += 0.125;
      for (int32_t t = 0; t < (round % 4 < 2 ? 1 : 3); ++t) {
        const int32_t p = static_cast<int32_t>(g() % m);
        std::swap(basis[p], vars[m + g() % n]);
        dsimplex_basisentered(&bb, p);
      }
      // A change of a basic cost asks for fresh copies throughout.
      if (round % 7 == 6) objc[0] -= 0.5, objx[0] -= 0.5, bb.valid = false;
    }
  }
}

// The weight update's own cases: a single-entry column (no solve), the
// clamp, the reset of the approximate weights, and the scaling of the
// column by s exactly once.
TEST(DualWeights, ClampResetAndScaling) {
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  info.curkind = 2;
  const int32_t m = 3;
  std::vector<int32_t> basis{0, 1, 2};
  LuWork w(m);
  for (int32_t code : {3, 4}) {
    std::vector<double> wc{5.0, 5.0, 5.0}, wx;
    Vec rho(m), tau(m), col(m);
    col.set({0.0, 2.0, 0.0});
    int32_t count = 7;
    dsimplex_updateweights(env.sys, &param, &info, 2.0, 8.0, 3.0, 1, code, nullptr, m,
                           basis.data(), nullptr, 1, 0, rho.get(), tau.get(), col.get(), &count,
                           wc.data(), wx.data(), w.get());
    EXPECT_EQ(wc[1], 8.0 / 4.0 + 1.0) << code;
    EXPECT_EQ(count, 8);
    if (code == 4) {
      EXPECT_EQ(wc[0], 5.0);
    }
  }
  // Approximate weights: a counter above 200 resets every basic weight to
  // 2 first. With ratio 0.1 the entry a = 1 drives w + a^2 (ratio - 2)
  // below 1 (clamped into [1, 1 + 1e-8)); with ratio 3 the entry 1e11 gives
  // a^2 (ratio - 1) above 1e20 (clamped into (1 - 1e-8, 1]).
  struct Case {
    double ratio;
    int32_t counter;
    double lo, hi;  // the clamped weight of position 0
  };
  for (const Case c : {Case{0.1, 201, 1.0, 1.0 + 1e-8}, Case{3.0, 5, 1.0 - 1e-8, 1.0}}) {
    std::vector<double> wc{9.0, 9.0, 9.0}, wx;
    Vec rho(m), tau(m), col(m);
    col.set({c.ratio < 1.0 ? 1.0 : 1e11, 1e-10, 0.5});
    int32_t count = c.counter;
    const double alphar = 1e-10;
    dsimplex_updateweights(env.sys, &param, &info, alphar, c.ratio * alphar * alphar, 4.0, 1, 3,
                           nullptr, m, basis.data(), nullptr, 1, 0, rho.get(), tau.get(),
                           col.get(), &count, wc.data(), wx.data(), w.get());
    EXPECT_EQ(count, c.counter > 200 ? 1 : c.counter + 1);
    EXPECT_GE(wc[0], c.lo);
    EXPECT_LE(wc[0], c.hi);
    EXPECT_EQ(wc[1], c.ratio + 1.0);  // the entering weight
    const double base = c.counter > 200 ? 2.0 : 9.0;  // 2 after the reset
    EXPECT_EQ(wc[2], base + 0.25 * (c.ratio - 2.0));
    EXPECT_EQ(col.val[2], 2.0);  // every visited entry scaled by s once
    EXPECT_EQ(col.mark[0] + col.mark[1] + col.mark[2], 3);
  }
}

// Flags at the tolerance, flag 2 -> 1 of a free variable and boxed keys,
// on a dual-only step (basischange 0) of the dual-infeasible update: B = I
// (x0, x1 basic), rho = e_0, every other column has the entry 1 in row 0,
// T = 2^-20 so that reduced costs land exactly on +-T.
TEST(DualUpdateInfeasible, FlagRulesAtTheTolerance) {
  const double T = std::ldexp(1.0, -20);
  struct Var {
    int32_t sk, bk, flag;
    double d;
    int32_t wantflag;
    double alpha = 1.0;
  };
  const int32_t FR = SIMPLEX_BK_FR, LO = SIMPLEX_BK_LO, RA = SIMPLEX_BK_RA;
  const int32_t SB = SIMPLEX_SK_SB, LW = SIMPLEX_SK_LO;
  struct Case {
    double theta;
    Var slack0;
    std::vector<Var> vars;  // x2, x3, ...
  };
  const std::vector<Case> cases = {
      // slack with flag 1 reaching +T exactly: flag 2; a structural one
      // loses it; a structural with flag 2 at +T keeps it; no flag at -T
      // stays none; a ranged variable is never flagged.
      {1.0, {SB, FR, 1, T - 1.0, 2},
       {{SB, FR, 1, T - 1.0, 0, -1.0}, {SB, FR, 2, 1.0 + T, 2}, {LW, LO, 0, 1.0 - T, 0}, {LW, RA, 0, 0.5, 0}}},
      // slack with flag 2 at +T exactly loses it; a free variable passes from
      // above T to below -T: flag 2 -> 1.
      {-1.0, {SB, FR, 2, 1.0 + T, 0}, {{SB, FR, 2, 0.5, 1, -1.0}}},
  };
  for (const Case &c : cases) {
    Env env;
    simplex_param param = simplextest::defaultparam();
    simplex_info info = simplextest::resetinfo(env.sys);
    info.curkind = 2;
    param.tols[2] = T;
    const int32_t m = 2, n = 2 + static_cast<int32_t>(c.vars.size());
    std::vector<simplextest::Column> cols = {{{0, 1.0}}, {{1, 1.0}}};
    for (const Var &v : c.vars) cols.push_back({{0, v.alpha}, {1, 0.5}});
    Matrix A(env, m, cols);
    std::vector<int32_t> basis{2, 3};
    lu *o = nullptr;
    ASSERT_EQ(ludat_create(env.sys, m, m, &o), 0);
    ASSERT_EQ(usimplex_factor(env.sys, m, n, A, basis.data(), o, 0, nullptr, 0, nullptr), 0);
    std::vector<int32_t> skc{c.slack0.sk, SIMPLEX_SK_SB}, bkc{c.slack0.bk, FR}, dmc{c.slack0.flag, 2};
    std::vector<int32_t> skx{SIMPLEX_SK_BS, SIMPLEX_SK_BS}, bkx{LO, LO}, dmx{0, 0};
    std::vector<double> slc{c.slack0.d, 3.0}, slx{0.0, 0.0};
    for (const Var &v : c.vars) skx.push_back(v.sk), bkx.push_back(v.bk), dmx.push_back(v.flag), slx.push_back(v.d);
    std::vector<double> blc(m, 0.0), buc(m, 1.0), blx(n, 0.0), bux(n, 1.0), cc(m, 0.0), cx(n, 0.0);
    std::vector<double> y(m, 0.0), xc(m, 0.0), xx(n, 0.0), xb{0.0, 0.0}, wc(m, 1.0), wx(n, 1.0);
    int32_t numdbi = 0;
    double sumdbi = 0.0;
    std::vector<double> aux0(m, 0.0);  // the auxiliary right-hand side the flags give
    auto auxof = [&](std::vector<double> &rhs, const std::vector<int32_t> &mc, const std::vector<int32_t> &mx) {
      std::fill(rhs.begin(), rhs.end(), 0.0);
      for (int32_t i = 0; i < m; ++i) rhs[i] += mc[i] == 1 ? 1.0 : mc[i] == 2 ? -1.0 : 0.0;
      for (int32_t j = 0; j < n; ++j) {
        const double a = mx[j] == 1 ? 1.0 : mx[j] == 2 ? -1.0 : 0.0;
        for (const auto &[i, v] : cols[j]) rhs[i] -= a * v;
      }
    };
    for (int32_t i = 0; i < m; ++i) if (dmc[i]) ++numdbi, sumdbi += std::fabs(slc[i]);
    for (int32_t j = 0; j < n; ++j) if (dmx[j]) ++numdbi, sumdbi += std::fabs(slx[j]);
    auxof(aux0, dmc, dmx);
    xb = aux0;  // B = I
    std::vector<int32_t> fill(m, 0), cm(m, 0), cl(m, 0);
    std::vector<double> cv(m, 0.0);
    dsimplex_candset cs{0, cl.data(), cm.data(), cv.data()};
    const dsimplex_bounds bnd{bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data()};
    dsimplex_state st{m, n, A, dsimplex_rowcopy{}, bnd, bnd, cc.data(), cx.data(), cc.data(),
                      cx.data(), y.data(), slc.data(), slx.data(), xc.data(), xx.data(), xb.data(),
                      skc.data(), skx.data(), basis.data(), wc.data(), wx.data()};
    Vec rho(m), alpha(n), col(m), dxb(m), aux(m);
    rho.set({1.0, 0.0});
    std::vector<double> a(n, 0.0);
    for (int32_t j = 2; j < n; ++j) a[j] = c.vars[j - 2].alpha;
    alpha.set(a);
    LuWork w(m);
    int32_t updcount = 0;
    double obj = 0.0;
    dsimplex_pivot pv{0, m + n, 0, c.theta, 0.0, 1.0, 1.0, 0, 0};
    dsimplex_update_infeasible(env.sys, &param, 2, &info, &st, 1e-9, 0.0, &pv, dmc.data(),
                               dmx.data(), SIMPLEX_SOL_UNKNOWN, &numdbi, &sumdbi, &obj, rho.get(),
                               alpha.get(), col.get(), dxb.get(), aux.get(), o, nullptr, &cs, 0, 0,
                               0, &updcount, w.get());
    EXPECT_EQ(dmc[0], c.slack0.wantflag) << c.theta;
    int32_t num = 0;
    double sum = 0.0;
    for (int32_t i = 0; i < m; ++i) if (dmc[i]) ++num, sum += std::fabs(slc[i]);
    for (size_t k = 0; k < c.vars.size(); ++k) EXPECT_EQ(dmx[2 + k], c.vars[k].wantflag) << c.theta << " x" << 2 + k;
    for (int32_t j = 0; j < n; ++j) if (dmx[j]) ++num, sum += std::fabs(slx[j]);
    EXPECT_EQ(numdbi, num);
    EXPECT_NEAR(sumdbi, sum, 1e-15);
    // xb solves the auxiliary problem of the new flags (B = I).
    std::vector<double> want(m);
    auxof(want, dmc, dmx);
    EXPECT_NEAR(xb[0], want[0], 1e-15) << c.theta;
    EXPECT_NEAR(xb[1], want[1], 1e-15) << c.theta;
    ludat_free(&o);
  }
}

// The update that removes the last flag reports the switch to dual
// feasibility and leaves the auxiliary change unapplied.
TEST(DualUpdateInfeasible, BecomesDualFeasible) {
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  info.curkind = 2;
  param.tols[2] = 1e-6;
  param.loglevel = 11;
  const int32_t m = 1, n = 2;
  Matrix A(env, m, {{{0, 1.0}}, {{0, 2.0}}});
  std::vector<int32_t> basis{1};
  lu *o = nullptr;
  ASSERT_EQ(ludat_create(env.sys, m, m, &o), 0);
  ASSERT_EQ(usimplex_factor(env.sys, m, n, A, basis.data(), o, 0, nullptr, 0, nullptr), 0);
  std::vector<int32_t> skc{SIMPLEX_SK_LO}, bkc{SIMPLEX_BK_LO}, dmc{0};
  std::vector<int32_t> skx{SIMPLEX_SK_BS, SIMPLEX_SK_LO}, bkx{SIMPLEX_BK_LO, SIMPLEX_BK_LO}, dmx{0, 1};
  std::vector<double> slc{0.5}, slx{0.0, -0.25}, z1{0.0}, z2{0.0, 0.0}, one1{1.0}, one2{1.0, 1.0};
  std::vector<double> xb{-1.0}, y{0.0}, xc{0.0}, xx{0.0, 0.0}, wc{1.0}, wx{1.0, 1.0};
  int32_t numdbi = 1;
  double sumdbi = 0.25;
  std::vector<int32_t> cm(1, 0), cl(1, 0);
  std::vector<double> cv(1, 0.0);
  dsimplex_candset cs{0, cl.data(), cm.data(), cv.data()};
  const dsimplex_bounds bnd{bkc.data(), z1.data(), one1.data(), bkx.data(), z2.data(), one2.data()};
  dsimplex_state st{m, n, A, dsimplex_rowcopy{}, bnd, bnd, z1.data(), z2.data(), z1.data(),
                    z2.data(), y.data(), slc.data(), slx.data(), xc.data(), xx.data(), xb.data(),
                    skc.data(), skx.data(), basis.data(), wc.data(), wx.data()};
  Vec rho(m), alpha(n), col(m), dxb(m), aux(m);
  rho.set({0.5});
  alpha.set({0.0, 1.0});
  LuWork w(m);
  int32_t refresh = 0, outcome = 0, recompute = 0, updcount = 0;
  const dsimplex_feasout fo{&refresh, &outcome, &recompute};
  double obj = 0.0;
  dsimplex_pivot pv{0, m + n, 0, -0.5, 0.0, 1.0, 1.0, 0, 0};  // x1: -0.25 + 0.5 = 0.25
  dsimplex_update_infeasible(env.sys, &param, 2, &info, &st, 1e-9, 0.0, &pv, dmc.data(),
                             dmx.data(), SIMPLEX_SOL_UNKNOWN, &numdbi, &sumdbi, &obj, rho.get(),
                             alpha.get(), col.get(), dxb.get(), aux.get(), o, &fo, &cs, 0, 0, 0,
                             &updcount, w.get());
  EXPECT_EQ(numdbi, 0);
  EXPECT_EQ(sumdbi, 0.0);
  EXPECT_EQ(dmx[1], 0);
  EXPECT_EQ(refresh * 100 + outcome * 10 + recompute, 121);
  EXPECT_EQ(xb[0], -1.0);  // the change is not applied
  EXPECT_EQ(dxb.val[0], 0.0);
  EXPECT_NE(env.log.find("Became dual feasible in update 1 0\n"), std::string::npos);
  ludat_free(&o);
}

}  // namespace dsimplexupd_test
