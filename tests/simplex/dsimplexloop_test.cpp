// The dual simplex kernels composed into a bare loop: leaving row by the
// largest infeasibility, row of B^-1, pivot row, ratio test, entering
// column, column replacement and the update, on covering LPs that are dual
// feasible at the slack basis. After every pivot the updated state is held
// against a dense recomputation, and the end against a brute-force optimum.
#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <vector>

#include "cpub/spmat.h"
#include "lu/ludat.h"
#include "lu/lufslv.h"
#include "lu/luupd.h"
#include "simplex/dsimplexratio.h"
#include "simplex/dsimplexrec.h"
#include "simplex/dsimplexrow.h"
#include "simplex/dsimplexupd.h"
#include "simplex/usimplexfac.h"
#include "dsimplextest.h"

namespace dsimplexloop_test {

using dsimplextest::LuWork;
using dsimplextest::Vec;
using simplextest::Column;
using simplextest::Env;
using simplextest::Matrix;

// min c'x, A x >= b, x >= 0 with A >= 0, b > 0, c > 0.
struct Covering {
  // cols[j] holds the (row, value) entries of x_j; covering() leaves them in increasing row order
  // with at most one entry per row.
  int32_t m, n;
  std::vector<Column> cols;
  std::vector<double> b, c;
  double ub = 0.0;  // > 0: every x_j <= ub as well
};

// Feasible by construction: every row gets a covering entry in some column. In a boxed problem
// that entry is 4.0, so with ub = 0.5 the column alone reaches 4.0 * 0.5 = 2.0, above any b, which
// is at most 1.5.
Covering covering(int32_t m, int32_t n, uint32_t seed, double ub = 0.0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.1, 1.0);
  std::uniform_int_distribution<int32_t> row(0, m - 1);
  Covering p{m, n, std::vector<Column>(n), std::vector<double>(m), std::vector<double>(n)};
  for (int32_t j = 0; j < n; ++j) {
    std::vector<double> col(m, 0.0);
    col[row(gen)] = u(gen);
    // This draw may name the same row as the first; its value then replaces the other and the
    // column keeps one random entry.
    col[row(gen)] = u(gen);
    for (int32_t i = 0; i < m; ++i)
      if (col[i] != 0.0) p.cols[j].push_back({i, col[i]});
    p.c[j] = u(gen) + 0.5;
  }
  for (int32_t i = 0; i < m; ++i) {
    p.b[i] = u(gen) + 0.5;
    p.cols[i % n].push_back({i, 0.0});  // every row covered by some column
  }
  for (auto &col : p.cols) {
    std::vector<double> d(m, 0.0);
    // The 0.0 pushed above marks the covering entry. It comes after the random entries of its
    // column, so 4.0 or 0.7 overwrites a random value in the same row. Going through d also
    // restores row order and removes duplicates.
    for (const auto &[i, v] : col) d[i] = v == 0.0 ? (ub > 0.0 ? 4.0 : 0.7) : v;
    col.clear();
    for (int32_t i = 0; i < m; ++i)
      if (d[i] != 0.0) col.push_back({i, d[i]});
  }
  // Boxed: the covering columns are dear, so that the cheap breakpoints
  // come first and long steps pass them.
  p.ub = ub;
  // The first min(m, n) columns are exactly those that got a covering entry, since i % n runs over
  // them. Their costs go from 0.6..1.5 to 4.6..5.5.
  if (ub > 0.0)
    for (int32_t j = 0; j < std::min(m, n); ++j) p.c[j] += 4.0;
  return p;
}

// The optimum by enumerating the vertices of {A x - s = 0, s >= b, x >= 0}.
double bruteforce(const Covering &p) {
  // Variables are numbered slacks first: k < m is the slack of row k, k >= m is x_(k-m). Each set
  // of m basic variables out of m + n is tried, which is 330 sets for 4 rows and 7 columns, so
  // this suits tiny problems alone.
  const int32_t m = p.m, total = p.m + p.n;
  double best = DBL_MAX;
  std::vector<int32_t> pick(m);
  for (int32_t i = 0; i < m; ++i) pick[i] = i;
  for (;;) {
    // Basic columns: the chosen; nonbasic slacks at b, nonbasic x at 0.
    std::vector<std::vector<double>> B;
    for (int32_t k : pick) B.push_back(dsimplextest::basiscol(m, p.cols, k));
    std::vector<char> basic(total, 0);
    for (int32_t k : pick) basic[k] = 1;
    std::vector<int32_t> free;  // nonbasic structurals that may sit at ub
    if (p.ub > 0.0)
      for (int32_t j = 0; j < p.n; ++j)
        if (!basic[m + j]) free.push_back(j);
    // Each bit pattern puts the free variables at 0 or ub. Without a box, free is empty and the
    // body runs once with bits = 0. The shift needs fewer than 32 free variables; the boxed
    // problems here have 7 columns.
    for (uint32_t bits = 0; bits < (1u << free.size()); ++bits) {
      std::vector<double> rhs(m, 0.0);
      double obj = 0.0;
      for (int32_t i = 0; i < m; ++i)
        if (!basic[i]) rhs[i] += p.b[i];  // -(-e_i) b_i
      for (size_t t = 0; t < free.size(); ++t) {
        if (!(bits >> t & 1u)) continue;
        const int32_t j = free[t];
        obj += p.c[j] * p.ub;
        for (const auto &[i, v] : p.cols[j]) rhs[i] -= v * p.ub;
      }
      // Singular choices show as non-finite or wildly large values.
      const std::vector<double> x = dsimplextest::densesolve(B, rhs, false);
      bool ok = true;
      for (int32_t t = 0; t < m && ok; ++t) {
        const int32_t k = pick[t];
        // A slack here is the row activity itself, not the surplus over b, so a basic slack must
        // reach b_k, while a basic x must lie between 0 and ub. Slacks carry no cost and add
        // nothing to obj.
        if (!std::isfinite(x[t]) || std::fabs(x[t]) > 1e8) ok = false;
        else if (k < m ? x[t] < p.b[k] - 1e-9 : x[t] < -1e-9) ok = false;
        else if (k >= m && p.ub > 0.0 && x[t] > p.ub + 1e-9) ok = false;
        else if (k >= m) obj += p.c[k - m] * x[t];
      }
      if (ok) best = std::min(best, obj);
    }
    // Steps to the next increasing combination: entries already at their highest value are passed
    // from the right, the next one goes up and the rest follow it. With m = 2 and total = 4, {0,
    // 3} becomes {1, 2}, and {2, 3} ends the search.
    int32_t t = m - 1;
    while (t >= 0 && pick[t] == total - m + t) --t;
    if (t < 0) break;
    ++pick[t];
    for (int32_t s = t + 1; s < m; ++s) pick[s] = pick[s - 1] + 1;
  }
  return best;
}

// The state of one solve. st and cs keep raw pointers into the vectors below and to nremoved, so
// after construction those vectors must not be resized nor the object copied. The covering problem
// is held by reference and must outlive the loop. basis[k] maps a basis position to a variable;
// keys, bounds, weights and reduced costs are stored by variable, xb by position.
struct Loop {
  // Stays ahead of A and info, which are initialised from it in declaration order.
  Env env;
  const Covering &p;
  int32_t m, n, pricecode;
  Matrix A, At;
  lu *o = nullptr;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  std::vector<int32_t> bkc, bkx, skc, skx, basis, fill, removed, removedmark, candmark, candlist;
  std::vector<double> blc, buc, blx, bux, cc, cx, y, slc, slx, xc, xx, xb, wc, wx, candval;
  int32_t nremoved = 0, updcount = 0, pivots = 0, flips = 0;
  double obj = 0.0;
  dsimplex_state st{};
  dsimplex_candset cs{};
  LuWork w;
  std::vector<int32_t> uiw, umark;
  std::vector<double> udw;

  Loop(const Covering &cov, int32_t code)
      : p(cov), m(cov.m), n(cov.n), pricecode(code), A(env, cov.m, cov.cols), w(cov.m) {
    At = A.transpose();
    info.curkind = 2;
    bkc.assign(m, SIMPLEX_BK_LO), blc = p.b, buc.assign(m, 1e30);
    bkx.assign(n, p.ub > 0.0 ? SIMPLEX_BK_RA : SIMPLEX_BK_LO), blx.assign(n, 0.0);
    bux.assign(n, p.ub > 0.0 ? p.ub : 1e30);
    // At the slack basis x = 0, so each activity is 0 and below its b > 0, while the reduced costs
    // c > 0 suit variables at their lower bound: primal infeasible but dual feasible, as the dual
    // simplex needs.
    skc.assign(m, SIMPLEX_SK_BS), skx.assign(n, SIMPLEX_SK_LO);
    basis.resize(m);
    for (int32_t i = 0; i < m; ++i) basis[i] = i;
    cc.assign(m, 0.0), cx = p.c, y.assign(m, 0.0), slc.assign(m, 0.0), slx = p.c;
    xc.assign(m, 0.0), xx.assign(n, 0.0), xb.assign(m, 0.0);
    wc.assign(m, 2.0), wx.assign(n, 1.0);  // 1 + |row of -I|^2 at the slack basis
    fill.assign(m, 0), removed.assign(n, 0), removedmark.assign(n, 0);
    candmark.assign(m, 0), candlist.assign(m, 0), candval.assign(m, 0.0);
    cs = dsimplex_candset{0, candlist.data(), candmark.data(), candval.data()};
    const int64_t nnz = [&] {
      int64_t s = 0;
      for (const auto &c : p.cols) s += static_cast<int64_t>(c.size());
      return s;
    }();
    dsimplex_buildrowcopy(env.sys, &param, &info, m, n, A, At.a, fill.data(), skx.data());
    const dsimplex_bounds bnd{bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data()};
    // Filled after the vectors have their final sizes; a later assign that reallocates would leave
    // these pointers dangling.
    st = dsimplex_state{m, n, A,
                        dsimplex_rowcopy{At.a, nnz, fill.data(), &nremoved, removed.data(),
                                         removedmark.data()},
                        bnd, bnd, cc.data(), cx.data(), cc.data(), cx.data(), y.data(),
                        slc.data(), slx.data(), xc.data(), xx.data(), xb.data(), skc.data(),
                        skx.data(), basis.data(), wc.data(), wx.data()};
    // EXPECT and not ASSERT, because a constructor cannot hold the return statement that ASSERT_EQ
    // expands to.
    EXPECT_EQ(ludat_create(env.sys, m, m, &o), 0);
    factor();
    int32_t is, ms, ds;
    luupd_worksize(m, m, &is, &ms, &ds);
    uiw.assign(is, 0), umark.assign(ms, 0), udw.assign(ds, 0.0);
  }
  ~Loop() { ludat_free(&o); }
  // A failed ASSERT_EQ returns from here but not from the caller; run() notices it through
  // HasFatalFailure after the pivot.
  void factor() {
    ASSERT_EQ(usimplex_factor(env.sys, m, n, A, basis.data(), o, 0, nullptr, 0, nullptr), 0);
  }

  // Dense references: duals, basic values and weights of the basis.
  void check(const char *where) {
    const auto B = dsimplextest::basismatrix(m, p.cols, basis);
    std::vector<double> cb(m), rhs(m, 0.0);
    for (int32_t k = 0; k < m; ++k) cb[k] = basis[k] < m ? cc[basis[k]] : cx[basis[k] - m];
    // The flag true selects the transposed system B'y = c_B. A basic slack has the column -e_i, so
    // y_i = -cc_i and its reduced cost cc_i + y_i vanishes.
    const std::vector<double> yref = dsimplextest::densesolve(B, cb, true);
    // Nonbasic columns move to the right-hand side with their sign turned: a slack's -e_i adds its
    // activity, a structural column is subtracted.
    for (int32_t i = 0; i < m; ++i) {
      if (skc[i] != SIMPLEX_SK_BS) rhs[i] += xc[i];
    }
    for (int32_t j = 0; j < n; ++j)
      if (skx[j] != SIMPLEX_SK_BS)
        for (const auto &[i, v] : p.cols[j]) rhs[i] -= v * xx[j];
    const std::vector<double> xref = dsimplextest::densesolve(B, rhs, false);
    // Scaling by 1 + the largest reference value keeps the tolerance absolute for small values and
    // relative for large ones.
    const double ys = 1.0 + dsimplextest::maxabs(yref), xs = 1.0 + dsimplextest::maxabs(xref);
    // Summed over the structurals alone, as the slack costs cc are all zero.
    double objref = 0.0;
    for (int32_t i = 0; i < m; ++i) {
      ASSERT_NEAR(y[i], yref[i], 1e-9 * ys) << where;
      ASSERT_NEAR(slc[i], cc[i] + yref[i], 1e-9 * ys) << where;
    }
    for (int32_t j = 0; j < n; ++j) {
      double d = cx[j];
      for (const auto &[i, v] : p.cols[j]) d -= v * yref[i];
      ASSERT_NEAR(slx[j], d, 1e-9 * ys) << where << " column " << j;
      if (skx[j] != SIMPLEX_SK_BS) objref += cx[j] * xx[j];
    }
    for (int32_t k = 0; k < m; ++k) {
      ASSERT_NEAR(xb[k], xref[k], 1e-9 * xs) << where << " position " << k;
      if (basis[k] >= m) objref += cx[basis[k] - m] * xref[k];
    }
    // For codes 1 and 12 run() recomputes xb through a call that is not given obj, so obj is not
    // compared for them.
    if (pricecode != 1 && pricecode != 12) {
      ASSERT_NEAR(obj, objref, 1e-9 * (1.0 + std::fabs(objref))) << where;
    }
    if (pricecode == 4 || pricecode == 12) {
      // Solving B'z = e_k yields row k of B^-1. The weight belongs to the variable in position k,
      // hence the lookup through basis[k].
      for (int32_t k = 0; k < m; ++k) {
        std::vector<double> e(m, 0.0);
        e[k] = 1.0;
        const std::vector<double> row = dsimplextest::densesolve(B, e, true);
        double w2 = 1.0;
        for (double v : row) w2 += v * v;
        const int32_t v = basis[k];
        ASSERT_NEAR(v < m ? wc[v] : wx[v - m], w2, 1e-6 * w2) << where << " weight " << k;
      }
    }
  }

  // Runs to optimality; returns the objective, or NaN when stuck.
  double run(int32_t maxiter) {
    Vec rhs(m), rho(m), alpha(n), col(m), spike(m), tau(m);
    std::vector<int32_t> cidx(m + n), walk(2 * (m + n) + 2);
    std::vector<double> ch(m + n), ct(m + n), cl(m + n);
    dsimplex_candlist list{m + n, cidx.data(), ch.data(), ct.data(), cl.data()};
    const dsimplex_half slacks{skc.data(), bkc.data(), blc.data(), buc.data(), xc.data(), slc.data(), nullptr};
    const dsimplex_half cols{skx.data(), bkx.data(), blx.data(), bux.data(), xx.data(), slx.data(), nullptr};
    const dsimplex_ratiotol tol0{1e-9, 1e-9, 1e-7, 5e-10, 0.0};
    double prevstep = 0.0;
    for (int32_t it = 0; it < maxiter; ++it) {
      // Leaving row: the largest infeasibility.
      int32_t r = -1;
      // Starting at 1e-9 makes smaller violations count as feasible, which is what ends the run.
      // In the first pass every xb is 0, so row k is short by b[k] and the row with the largest b
      // leaves with low = true.
      double worst = 1e-9;
      bool low = false;
      for (int32_t k = 0; k < m; ++k) {
        const int32_t v = basis[k];
        const double l = v < m ? blc[v] : blx[v - m];
        if (l - xb[k] > worst) worst = l - xb[k], r = k, low = true;
        // Slacks have no upper bound, so this side concerns boxed structurals only.
        if (v >= m && p.ub > 0.0 && xb[k] - p.ub > worst) worst = xb[k] - p.ub, r = k, low = false;
      }
      // With dual feasibility kept by the pivots, a primal feasible basis is optimal.
      if (r < 0) return obj;
      rhs->val[r] = low ? -1.0 : 1.0;
      rhs->idx[0] = r, rhs->nnz = 1;
      if (dsimplex_btranrow(env.sys, &param, &info, 0, o, rhs.get(), rho.get(), w.get()) != 0) return NAN;
      dsimplex_pivotrow(env.sys, &param, &info, m, n, A, At, fill.data(), skx.data(), rho.get(),
                        alpha.get(), nremoved, removed.data());
      dsimplex_ratiotol tol = tol0;
      tol.delta = worst;
      dsimplex_ratiostate rs{};
      rs.r = 0.0;
      minratio_slacks(env.sys, &param, &info, m, n, &tol, &slacks, SIMPLEX_SOL_DFEAS, rho.get(),
                      prevstep, 1, 0, 0, nullptr, &list, &rs);
      // m + n is no variable's number and so means that no entering variable was found; the run
      // then gives up with NaN.
      int32_t q = m + n, nflip = 0, top = 0;
      double step = prevstep;
      minratio_columns(env.sys, &param, &info, A, m, n, &tol, &cols, &slacks, SIMPLEX_SOL_DFEAS,
                       rho.get(), alpha.get(), basis[r], low, 1, 0, &list, &rs, walk.data(), &q,
                       &step, &nflip, &top);
      if (q == m + n) return NAN;
      if (nflip > 0) {
        // Flip the passed variables to their other bound and move xb by
        // -B^-1 (sum of their columns times the change), before the
        // exchange.
        std::vector<double> rowsum(m, 0.0), dx(m, 0.0);
        for (int32_t t = top; t < top + nflip; ++t) {
          const int32_t k = cidx[t];
          if (k < m) return NAN;  // logicals have no upper bound here
          const int32_t j = k - m;
          // The target must be read before the key is switched on the next line, since both depend
          // on the old key.
          const double to = skx[j] == SIMPLEX_SK_LO ? bux[j] : blx[j];
          skx[j] = skx[j] == SIMPLEX_SK_LO ? SIMPLEX_SK_UP : SIMPLEX_SK_LO;
          const double change = to - xx[j];
          xx[j] = to;
          // This is the cost change of the nonbasic variable itself; the basic values that move in
          // response are handled by the xb update, which also receives obj.
          obj += cx[j] * change;
          for (const auto &[i, v] : p.cols[j]) rowsum[i] += v * change;
        }
        // Counts pivots that flipped something, not the variables flipped.
        ++flips;
        lufslv_ftrandense(o, rowsum.data(), dx.data());
        Vec delta(m);
        delta.set(dx);
        const dsimplex_bounds bnd = st.bnd;
        dsimplex_update_xb(env.sys, SIMPLEX_SOL_DFEAS, pricecode == 1 || pricecode == 12 ? 2 : pricecode,
                           m, 1e-9, -1.0, &bnd, cc.data(), cx.data(), wc.data(), wx.data(),
                           xb.data(), &obj, basis.data(), delta.get(), &cs);
      }
      double dnew = 0.0;
      int32_t change = 1;
      dsimplex_checkleaving(m, n, SIMPLEX_SOL_DFEAS, slc.data(), slx.data(), basis.data(), 1e-9,
                            low, r, &q, &step, &dnew, &change, 0);
      // Saved after dsimplex_checkleaving, which gets step by address, so the next ratio test
      // starts from the step in its final form.
      prevstep = step;
      dsimplex_ftranentering(env.sys, &param, &info, m, n, A, q, spike.get(), col.get(), 0, o,
                             w.get());
      const double alphar = col->val[r];
      const int32_t code = luupd_replacecolftran(o, r, r, spike->nnz, spike->val, spike->idx,
                                                 static_cast<int64_t>(uiw.size()), uiw.data(),
                                                 static_cast<int32_t>(umark.size()), umark.data(),
                                                 static_cast<int32_t>(udw.size()), udw.data());
      spike.clear();
      if (code == 13 || !ludat_isfactored(o)) {  // the update needs the new basis's factor
        // The factor has to describe the basis with q in position r, but the update still needs
        // the old basis, as it makes the exchange itself. So q is put in just for factor() and
        // then taken out again.
        const int32_t out = basis[r];
        basis[r] = q;
        factor();
        basis[r] = out;
      }
      dsimplex_pivot pv{r, q, low, step, dnew, alphar, rs.sqslack, 1, 0};
      dsimplex_update_feasible(env.sys, &param, &info, pricecode, &st, 1e-9, 1e-9, &pv, rho.get(),
                               alpha.get(), col.get(), tau.get(), 0, 0, &cs, &obj, &updcount, o,
                               w.get(), SIMPLEX_SOL_DFEAS);
      rho.clear(), col.clear(), tau.clear();
      // By now basis holds q. Any nonzero code leads to a fresh factor, and this must precede the
      // recomputation of xb, which solves with it.
      if (code != 0) factor();
      if (pricecode == 1 || pricecode == 12) {
        // These codes leave the basic values to the caller.
        std::vector<int32_t> iw(3 * m), im(m);
        std::vector<double> d1(2 * m), d2(2 * m);
        dsimplex_recomputexb(env.sys, &param, &info, m, n, A, xc.data(), xx.data(), basis.data(),
                             xb.data(), o, 3 * m, iw.data(), m, im.data(), 2 * m, d1.data(),
                             2 * m, d2.data());
      }
      ++pivots;
      check("after a pivot");
      // The assertions in check() return only from check(), so the failure has to be asked for
      // here to stop the run.
      if (testing::Test::HasFatalFailure()) return NAN;
    }
    return NAN;
  }
};

// Three covering LPs, and three with boxed variables whose long steps flip
// bounds.
TEST(DualKernelLoop, SolvesCoveringLps) {
  int32_t flips = 0;
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    // Seeds 1 to 3 give 6 x 9 problems without upper bounds, seeds 4 to 6 give 4 x 7 problems with
    // every x_j <= 0.5.
    const Covering p = seed <= 3 ? covering(6, 9, seed) : covering(4, 7, seed, 0.5);
    const double ref = bruteforce(p);
    ASSERT_LT(ref, DBL_MAX);
    for (int32_t code : {1, 2, 3, 4, 12}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " pricing " << code);
      Loop loop(p, code);
      const double got = loop.run(100);
      ASSERT_FALSE(std::isnan(got));
      EXPECT_GE(loop.pivots, 3);
      // Computed from the point instead of taken from run(), whose obj is not held against the
      // point for codes 1 and 12.
      double objx = 0.0;  // the objective of the final point
      for (int32_t k = 0; k < p.m; ++k)
        if (loop.basis[k] >= p.m) objx += p.c[loop.basis[k] - p.m] * loop.xb[k];
      for (int32_t j = 0; j < p.n; ++j)
        if (loop.skx[j] != SIMPLEX_SK_BS) objx += p.c[j] * loop.xx[j];
      EXPECT_NEAR(objx, ref, 1e-9 * (1.0 + std::fabs(ref)));
      // The sign follows the key: at the lower bound the reduced cost may not be negative, at the
      // upper bound not positive.
      for (int32_t j = 0; j < p.n; ++j) {  // dual feasible
        if (loop.skx[j] == SIMPLEX_SK_LO) {
          EXPECT_GE(loop.slx[j], -1e-9);
        }
        if (loop.skx[j] == SIMPLEX_SK_UP) {
          EXPECT_LE(loop.slx[j], 1e-9);
        }
      }
      flips += loop.flips;
    }
  }
  // Without this the test could pass with the bound-flipping branch of run() never entered.
  EXPECT_GT(flips, 0);
}

// A longer run: the exact steepest-edge weights stay equal to a recomputed
// 1 + |row of B^-1|^2 over at least 50 pivots (checked after each).
TEST(DualKernelLoop, SteepestEdgeWeightsStayExact) {
  // Far too large for bruteforce(), so the run is judged by the checks after each pivot and by
  // reaching an end.
  const Covering p = covering(60, 120, 9);
  for (int32_t code : {4, 12}) {
    Loop loop(p, code);
    ASSERT_FALSE(std::isnan(loop.run(400))) << code;
    EXPECT_GE(loop.pivots, 50) << code;
  }
}

}  // namespace dsimplexloop_test
