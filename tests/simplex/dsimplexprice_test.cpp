#include "simplex/dsimplexprice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lu/ludat.h"
#include "simplex/simplex.h"
#include "simplex/usimplexfac.h"
#include "dsimplextest.h"

namespace dsimplexprice_test {

using simplextest::Env;

// A loop's pricing state over m basis positions holding the logicals
// 0..m-1 with bounds [0, 1] (ranged), values xb and unit weights.
struct Pricing {
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  int32_t m;
  std::vector<int32_t> bkc, bkx{0}, basis, lastpiv, clist, cmark, tlist, tmark;
  std::vector<double> blc, buc, blx{0.0}, bux{0.0}, xb, wc, wx{1.0}, cval, tscore;
  dsimplex_candset cs{};
  usimplex_candlist top{};
  dsimplex_pricer pr{};
  explicit Pricing(int32_t m_, int32_t select)
      : m(m_), bkc(m, SIMPLEX_BK_RA), basis(m), lastpiv(m), clist(m), cmark(m, 0), tlist(m),
        tmark(m, 0), blc(m, 0.0), buc(m, 1.0), xb(m, 0.5), wc(m, 1.0), cval(m, 0.0),
        tscore(m, 0.0) {
    info.curkind = 2;
    for (int32_t i = 0; i < m; ++i) basis[i] = i;
    cs = {0, clist.data(), cmark.data(), cval.data()};
    usimplex_candinit(0, 0, m, 0, tlist.data(), tmark.data(), tscore.data(), &top);
    pr.lastpiv = lastpiv.data(), pr.cs = &cs, pr.top = &top;
    param.selection[2] = select;
    double fill;
    int32_t exact;
    dsimplex_priceinit(&param, &info, m, nullptr, &pr, &fill, &exact);
  }
  dsimplex_bounds bounds() const {
    return {bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data()};
  }
  int32_t price(int32_t solsta, int32_t *dir) {
    const dsimplex_bounds b = bounds();
    return dsimplex_price(env.sys, &info, &pr, solsta, 1e-6, &b, basis.data(), xb.data(),
                          wc.data(), wx.data(), 1.0, dir);
  }
};

// Codes by select_method: free choice is exact steepest edge from a cold
// start, approximate from a warm one unless the weights are exact already.
TEST(DualPricing, CodeChoice) {
  struct Case {
    int32_t select, hotstart, state;  // state -1: no selmode
    int32_t code, exact;
    double fill;
  };
  const Case cases[] = {{0, 0, -1, 4, 1, 2.0}, {0, 1, -1, 3, 0, 2.0}, {5, 1, 4, 4, 0, 2.0},
                        {0, 1, 2, 3, 0, 2.0},  {1, 0, -1, 1, 0, 1.0}, {2, 0, -1, 2, 0, 1.0},
                        {3, 0, -1, 3, 0, 2.0}, {4, 1, 2, 4, 1, 2.0},  {7, 0, -1, 4, 1, 2.0}};
  for (const Case &c : cases) {
    Pricing p(4, c.select);
    p.param.hotstart = c.hotstart;
    double fill;
    int32_t exact;
    int32_t state = c.state;
    dsimplex_priceinit(&p.param, &p.info, 4, c.state < 0 ? nullptr : &state, &p.pr, &fill,
                       &exact);
    EXPECT_EQ(p.pr.pricecode, c.code) << c.select << " " << c.hotstart << " " << c.state;
    EXPECT_EQ(exact, c.exact) << c.select << " " << c.hotstart << " " << c.state;
    EXPECT_EQ(fill, c.fill);
  }
}

// The full rebuild picks the largest scaled infeasibility (the first of
// equal ones) and lists every infeasible position; the dual-infeasible
// phase measures against zero.
TEST(DualPricing, RebuildAndDirection) {
  Pricing p(6, 3);
  p.xb = {0.5, 1.5, -0.5, 1.5, 0.9, -2.0};
  p.wc = {1.0, 1.0, 1.0, 1.0, 1.0, 16.0};  // position 5: 2 / 4 = 0.5, a tie with 1 and 3
  int32_t dir = 0;
  EXPECT_EQ(p.price(3, &dir), 1);
  EXPECT_EQ(dir, -1);
  EXPECT_EQ(p.cs.count, 4);
  EXPECT_EQ(p.cval[4], 0.0);
  EXPECT_EQ(p.cval[5], 0.5);
  // Against zero: 0.5, 1.5, 0.9 lie above, -0.5 and -2 below.
  p.cs.count = 0;
  std::fill(p.cmark.begin(), p.cmark.end(), 0);
  p.wc.assign(6, 1.0);
  EXPECT_EQ(p.price(0, &dir), 5);
  EXPECT_EQ(dir, 1);
  EXPECT_EQ(p.cs.count, 6);
  // A stored value the updates failed to clear names a feasible row: an
  // internal error.
  p.xb.assign(6, 0.5);
  EXPECT_DEATH(p.price(3, &dir), "Error in dsimplex_select");
  // Nothing infeasible: no leaving row, an empty set.
  for (int32_t i = 0; i < 6; ++i) p.cval[i] = 0.0;
  EXPECT_EQ(p.price(3, &dir), -1);
  EXPECT_EQ(p.cs.count, 0);
}

// List pricing over few candidates prices them all and takes the best;
// members whose value went to zero leave the set; a set of zeros is
// rebuilt.
TEST(DualPricing, ListScan) {
  Pricing p(200, 2);
  // Position 175 worst, each by more than the 5% noise of the prices.
  for (int32_t i = 0; i < 8; ++i) p.xb[25 * i] = 1.0 + 0.1 * (i + 1) * (i + 1);
  int32_t dir = 0;
  EXPECT_EQ(p.price(3, &dir), 175);  // the rebuild fills the set
  EXPECT_EQ(p.cs.count, 8);
  for (int32_t round = 0; round < 20; ++round) EXPECT_EQ(p.price(3, &dir), 175) << round;
  // The updates found 175 and 150 feasible.
  p.xb[175] = p.xb[150] = 0.5;
  p.cval[175] = p.cval[150] = 0.0;
  EXPECT_EQ(p.price(3, &dir), 125);
  EXPECT_EQ(p.cmark[175], 0);
  EXPECT_EQ(p.cs.count, 6);
  // Every stored value zero though positions are infeasible: the rebuild.
  for (int32_t t = 0; t < p.cs.count; ++t) p.cval[p.clist[t]] = 0.0;
  EXPECT_EQ(p.price(3, &dir), 125);
  EXPECT_EQ(p.cs.count, 6);
  EXPECT_EQ(p.info.quecount[2], 22);  // every scan of a nonempty set
}

// Partial pricing keeps the ten largest of what it scanned and returns the
// largest; the next scan continues where this one stopped.
TEST(DualPricing, Partial) {
  Pricing p(1000, 1);
  // 25 infeasible rows among the first 100, growing with the position.
  for (int32_t i = 0; i < 25; ++i) p.xb[4 * i] = 1.0 + 0.01 * (i + 1);
  int32_t dir = 0;
  const int32_t r = p.price(3, &dir);
  // m / 50 = 20 positions passed with ten members: the scan stopped before
  // seeing everything; the best it saw is the last infeasible one scanned.
  EXPECT_GT(p.pr.start, 20);
  EXPECT_LT(p.pr.start, 100);
  EXPECT_EQ(r % 4, 0);
  EXPECT_LE(p.top.count, 10);
  for (int32_t t = 0; t < p.top.count; ++t)
    EXPECT_LE(p.tscore[p.tlist[t]], p.xb[r] - 1.0 + 1e-15);
  EXPECT_EQ(dir, -1);
  // With nothing infeasible left, no row.
  p.xb.assign(1000, 0.5);
  EXPECT_EQ(p.price(3, &dir), -1);
}

// Exact weights are 1 + |row i of B^-1|^2 (against a dense solve); with
// logicals only the fill value stays.
TEST(DualPricing, ExactWeights) {
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  info.curkind = 2;
  const std::vector<simplextest::Column> cols{{{0, 2.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 3.0}}};
  simplextest::Matrix A(env, 2, cols);
  lu *o = nullptr;
  ASSERT_EQ(ludat_create(env.sys, 2, 2, &o), 0);
  dsimplextest::Vec rhs(2), rho(2);
  dsimplextest::LuWork w(2);
  for (const std::vector<int32_t> &basis : {std::vector<int32_t>{2, 3}, std::vector<int32_t>{0, 1}}) {
    ASSERT_EQ(usimplex_factor(env.sys, 2, 3, A, basis.data(), o, 0, nullptr, 0, nullptr), 0);
    std::vector<int32_t> skc{1, 1}, skx{3, 3, 3};
    for (int32_t b : basis) (b < 2 ? skc[b] : skx[b - 2]) = 1;
    if (basis[0] >= 2) skc = {3, 3};
    std::vector<double> wc(2, 9.0), wx(3, 9.0);
    int32_t state = 2;
    dsimplex_initweights(env.sys, &param, &info, 2, 3, basis.data(), skc.data(), skx.data(), o,
                         2.0, 1, 4, &state, wc.data(), wx.data(), rhs.get(), rho.get(), w.get());
    EXPECT_EQ(state, 4);
    const auto B = dsimplextest::basismatrix(2, cols, basis);
    for (int32_t i = 0; i < 2; ++i) {
      // Row i of B^-1 solves B' r = e_i.
      std::vector<double> e(2, 0.0);
      e[i] = 1.0;
      const std::vector<double> r = dsimplextest::densesolve(B, e, true);
      const double want = 1.0 + r[0] * r[0] + r[1] * r[1];
      const int32_t j = basis[i];
      EXPECT_NEAR(j < 2 ? wc[j] : wx[j - 2], want, 1e-14) << i;
    }
    for (int32_t t = 0; t < 2; ++t) EXPECT_EQ(rho->mark[t], 0);
  }
  ludat_free(&o);
}

// The exact weights give way to approximate ones after a window of dense,
// seldom useful updates.
TEST(DualPricing, SwitchToApproximate) {
  Pricing p(100, 0);
  EXPECT_EQ(p.pr.pricecode, 4);
  EXPECT_EQ(p.pr.window, 5000);
  int32_t switched = 0;
  for (int32_t it = 0; it < 5000; ++it) {
    p.info.senz += 60;  // 60% of m per update
    p.info.seupd += 1;
    switched += dsimplex_priceswitch(&p.param, &p.info, &p.pr, p.basis.data(), p.wc.data(),
                                     p.wx.data());
  }
  EXPECT_EQ(switched, 1);
  EXPECT_EQ(p.pr.pricecode, 3);
  EXPECT_EQ(p.wc[7], 2.0);
  EXPECT_EQ(p.info.senz, 0);
  // Sparse updates keep the exact weights.
  Pricing q(100, 0);
  for (int32_t it = 0; it < 5000; ++it) {
    q.info.senz += 10;
    dsimplex_priceswitch(&q.param, &q.info, &q.pr, q.basis.data(), q.wc.data(), q.wx.data());
  }
  EXPECT_EQ(q.pr.pricecode, 4);
}

}  // namespace dsimplexprice_test
