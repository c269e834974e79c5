// The linear solve of the homogeneous model against a dense solve of the full
// Newton system, the products with A for several columns, and what a failed
// solve leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "cpub/bufenv.h"
#include "homo/ipfac.h"
#include "homo/ipfaclin.h"
#include "ipfaclinfixture.h"
#include "ipfacproblem.h"

namespace ipfaclin_test {

using namespace ipfaclinfixture;

struct Case {
  const char *name;
  bool dense;
  bool sparse;  // a sparse vector in the tau row
  int32_t threads;
};

TEST_F(LinTest, FactorAndSolveMatchDenseNewtonSystem) {
  const Case cases[] = {{"no dense part", false, false, 1},
                        {"no dense part, sparse vector, 4 threads", false, true, 4},
                        {"dense columns with a duplicate", true, false, 1},
                        {"dense columns, sparse vector, 4 threads", true, true, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(buildlp(lpproblem(c.dense), c.threads), 0);
    ASSERT_EQ(f->densepart != nullptr, c.dense);
    const TauData td = taudata(3, c.sparse);
    std::mt19937 gen(11);
    const Mat tc = random(gen, n), tb = random(gen, m);
    ASSERT_EQ(factor(scaling(), td, tc, tb, 0.4, -0.2), 0);
    EXPECT_GT(f->diagtau, 0.0);
    // The factorization's own tau solve.
    EXPECT_LT(error(tausol, reference(tc, tb, 0.4, -0.2, reg)), 1e-9);
    // Solves with the factor, with and without a further tau term.
    for (double extra : {0.0, 0.7}) {
      const Mat xin = random(gen, n), yin = random(gen, m);
      Solution s;
      ASSERT_EQ(solve(xin, yin, -0.3, extra, s), 0);
      EXPECT_LT(error(s, reference(xin, yin, -0.3, extra, reg)), 1e-9);
    }
    EXPECT_EQ(f->ncalls[136], 0);  // no refinement asked for
  }
}

TEST_F(LinTest, TwoGroupsBesideADenseColumn) {
  // x block -W^-1 with W = D + sum of w_g g g' over the two groups.
  ASSERT_EQ(buildlp(groupproblem()), 0);
  ASSERT_EQ(kinds(), std::vector<int32_t>{IPFAC_DENSE_TWOGROUPS});
  groupw = {0.8, -0.05};
  std::mt19937 gen(15);
  const Mat tc = random(gen, n), tb = random(gen, m);
  TauData td = taudata(4, true);
  td.spidx = {3, n - 1};  // a sparse member of a group and the dense column
  ASSERT_EQ(factor(scaling(), td, tc, tb, 0.4, 0.2), 0);
  EXPECT_LT(error(tausol, reference(tc, tb, 0.4, 0.2, reg)), 1e-9);
  const Mat xin = random(gen, n), yin = random(gen, m);
  Solution s;
  ASSERT_EQ(solve(xin, yin, -0.3, 0.5, s), 0);
  EXPECT_LT(error(s, reference(xin, yin, -0.3, 0.5, reg)), 1e-9);
}

TEST_F(LinTest, WithoutColumnsOnlyTheBorderIsLeft) {
  // No plain columns: the normal equations are R = reg I with the tau border.
  ASSERT_EQ(buildlp(problem(5, {})), 0);
  const TauData td = taudata(2, false);
  std::mt19937 gen(3);
  const Mat tb = random(gen, m);
  ASSERT_EQ(factor(scaling(), td, Mat{}, tb, 0.5, 0.1), 0);
  EXPECT_LT(error(tausol, reference({}, tb, 0.5, 0.1, reg)), 1e-12);
  const Mat yin = random(gen, m);
  const int32_t products = f->ncalls[IPFAC_TIMER_AX];
  Solution s;
  ASSERT_EQ(solve({}, yin, -1.0, 0.0, s), 0);
  EXPECT_LT(error(s, reference({}, yin, -1.0, 0.0, reg)), 1e-12);
  EXPECT_EQ(f->ncalls[IPFAC_TIMER_AX], products);  // no product with A in the solve
  EXPECT_EQ(op.calls, 0);
}

TEST_F(LinTest, SolveOneAndFourThreadsAgree) {
  Solution s[2];
  for (int32_t k = 0; k < 2; ++k) {
    ASSERT_EQ(buildlp(lpproblem(true), k == 0 ? 1 : 4, 3), 0);
    std::mt19937 gen(2);
    const Mat tc = random(gen, n), tb = random(gen, m);
    ASSERT_EQ(factor(scaling(), taudata(5, true), tc, tb, 1.0, 0.0), 0);
    f->iparam[IPFAC_IPAR_TIMING] = k;  // timing changes nothing but the clocks
    ASSERT_EQ(solve(random(gen, n), random(gen, m), 0.5, 0.1, s[k]), 0);
    EXPECT_EQ(f->pcount[25], k);
  }
  EXPECT_LT(error(s[0], s[1]), 1e-13);
}

TEST_F(LinTest, FailedSolveLeavesItsRightHandSide) {
  // Each allocation of the solve fails in turn on a pool of its own; every
  // failed solve returns 1 and leaves xin, yin and tauin as they were.
  for (bool dense : {false, true}) {
    SCOPED_TRACE(dense ? "dense part" : "no dense part");
    ASSERT_EQ(buildlp(lpproblem(dense)), 0);
    std::mt19937 gen(8);
    const Mat tc = random(gen, n), tb = random(gen, m);
    ASSERT_EQ(factor(scaling(), taudata(2, true), tc, tb, 0.3, 0.0), 0);
    f->iparam[IPFAC_IPAR_MAXREFINE] = 2;
    const Mat xin = random(gen, n), yin = random(gen, m);
    bufenv *own = f->buf;
    int32_t failures = 0, status = 1;
    for (int64_t limit = 0; status != 0 && limit < 200; ++limit) {
      sysenv *lim = sysenv_create(1, 1, limit, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (!lim) continue;
      bufenv *pool = bufenv_create(lim, 64, 0);
      if (pool) {
        f->buf = pool;
        Solution s;
        status = solve(xin, yin, 0.25, 0.0, s);
        f->buf = own;
        if (status != 0) {
          ++failures;
          EXPECT_EQ(status, 1);
          EXPECT_EQ(s.x, xin);
          EXPECT_EQ(s.y, yin);
          EXPECT_EQ(s.tau, 0.25);
        }
        bufenv_destroy(&pool);
      }
      sysenv_destroy(&lim);
    }
    EXPECT_EQ(status, 0);
    EXPECT_GT(failures, 3);
  }
}

TEST_F(LinTest, AssemblyWithoutItsWorkVectorWritesNothing) {
  ASSERT_EQ(buildlp(lpproblem(true)), 0);
  std::mt19937 gen(8);
  ASSERT_EQ(factor(scaling(), taudata(2, false), random(gen, n), random(gen, m), 0.3, 0.0), 0);
  const Mat x = random(gen, n), y = random(gen, m), dense(ipfac_densesize(f), 1.0);
  Mat xo(n, 9.0), yo(m, 9.0);
  double to = 9.0;
  bufenv *own = f->buf;
  // The smallest allocation limit that makes the pool leaves none for its buffers.
  sysenv *lim = nullptr;
  bufenv *pool = nullptr;
  for (int64_t limit = 0; !pool && limit < 100; ++limit) {
    sysenv_destroy(&lim);
    lim = sysenv_create(1, 1, limit, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (lim) pool = bufenv_create(lim, 64, 0);
  }
  ASSERT_NE(pool, nullptr);
  f->buf = pool;
  EXPECT_EQ(ipfac_solveassemble(f, x.data(), nullptr, y.data(), dense.data(), 2.0, 0, xo.data(),
                                nullptr, yo.data(), &to),
            1);
  f->buf = own;
  EXPECT_EQ(xo, Mat(n, 9.0));
  EXPECT_EQ(yo, Mat(m, 9.0));
  EXPECT_EQ(to, 9.0);
  bufenv_destroy(&pool);
  sysenv_destroy(&lim);
}

// Products with A for k columns: every path against separate dense products.
TEST_F(LinTest, MulaEqualsSeparateProducts) {
  ASSERT_EQ(buildlp(lpproblem(true), 1, 3), 0);
  std::mt19937 gen(6);
  const int64_t ldx = n + 2, ldy = m + 1;
  for (int32_t k : {1, 2, 3, 4}) {
    SCOPED_TRACE(k);
    const Mat X = random(gen, static_cast<int32_t>(ldx * k));
    const Mat Y0 = random(gen, static_cast<int32_t>(ldy * k));
    Mat ref = Y0;
    for (int32_t c = 0; c < k; ++c) {
      for (int32_t i = 0; i < m; ++i) ref[c * ldy + i] *= -0.5;
      for (int32_t j = 0; j < n; ++j)
        for (const auto &[i, v] : pr.a[j]) ref[c * ldy + i] += 1.5 * v * X[c * ldx + j];
    }
    struct Path {
      int32_t threads;
      bool colstore, rowstore;
    };
    Mat byrows;
    for (const Path &p : {Path{1, true, true}, Path{1, false, true}, Path{4, true, true},
                          Path{1, true, false}}) {
      f->numthreads = p.threads;
      Mat Y = Y0;
      const int32_t before = f->ncalls[IPFAC_TIMER_AX];
      ASSERT_EQ(ipfac_mula(f, p.colstore ? col : nullptr, p.rowstore ? row : nullptr, k,
                           X.data(), ldx, 1.5, -0.5, Y.data(), ldy),
                0);
      EXPECT_EQ(f->ncalls[IPFAC_TIMER_AX] - before, k);
      EXPECT_LT(relerr(Y, ref), 1e-14);
      for (int32_t c = 0; c < k; ++c)  // the gaps between columns are not touched
        EXPECT_EQ(Y[c * ldy + m], Y0[c * ldy + m]);
      // With the rows stored, the same bits at one and four threads.
      if (!p.rowstore) continue;
      if (byrows.empty()) byrows = Y;
      EXPECT_EQ(Y, byrows) << p.threads << " threads";
    }
  }
  Mat Y(m, 3.0);
  const int32_t before = f->ncalls[IPFAC_TIMER_AX];
  EXPECT_EQ(ipfac_mula(f, col, row, 0, nullptr, n, 1.0, 0.0, Y.data(), m), 0);
  EXPECT_EQ(f->ncalls[IPFAC_TIMER_AX], before);
  EXPECT_EQ(Y, Mat(m, 3.0));
}

TEST_F(LinTest, DenseGatherAndScatterRoundTrip) {
  ASSERT_EQ(buildlp(lpproblem(true)), 0);
  ASSERT_EQ(factor(scaling(), taudata(1, false), Mat(n, 0.0), Mat(m, 0.0), 0.0, 0.0), 0);
  const int64_t ds = ipfac_densesize(f);
  ASSERT_EQ(ds, 3);  // one duplicate, two dense rows
  Mat x(n);
  for (int32_t j = 0; j < n; ++j) x[j] = j + 1.0;
  Mat g(ds, 7.0);
  ipfac_densegather(f, 2.0, x.data(), g.data());
  EXPECT_EQ(g, (Mat{2.0 * 15, 2.0 * 13, 2.0 * 14}));  // duplicate first, then the dense order
  ipfac_densegather(f, 2.0, nullptr, g.data());
  EXPECT_EQ(g, Mat(ds, 0.0));
  Mat back(n, -1.0);
  ipfac_densescatter(f, 0.5, Mat{4.0, 2.0, 6.0}.data(), back.data());
  EXPECT_EQ(back[12], 1.0);
  EXPECT_EQ(back[13], 3.0);
  EXPECT_EQ(back[14], 2.0);
  EXPECT_EQ(back[0], -1.0);
}

// The whole path through the operation table: the real set-up (with dense
// detection on and off) and numeric factorization, then solves.
class RealFactor : public ipfacproblem::Env {
 protected:
  // Factors p (set up already) with column scalings 0.5-1.4 and random tau
  // data from seed (with two sparse tau-row entries when sparsetau), then
  // solves a random system; both must match the dense Newton solve within
  // tol. check runs right after the factorization.
  void factorandsolve(const ipfacproblem::Problem &p, unsigned seed, bool sparsetau, double tol,
                      const std::function<void()> &check = {}) {
    const auto n = static_cast<int32_t>(p.cols.size());
    const int32_t m = p.m;
    std::vector<double> d(n);
    for (int32_t j = 0; j < n; ++j) d[j] = 0.5 + 0.15 * (j % 7);
    Operator op;
    for (double v : d) op.root.push_back(std::sqrt(v));
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    auto random = [&](int32_t len) {
      Mat v(len);
      for (double &e : v) e = uni(gen);
      return v;
    };
    TauData td;
    td.wtau = random(n);
    td.ytau = random(m);
    if (sparsetau) {
      td.spidx = {2, n - 1};
      td.spval = {0.5, -0.25};
    }
    const Mat tc = random(n), tb = random(m);
    Mat c = tc, b = tb, xextra(n);
    double k = 0.3, extra = -0.1;
    ASSERT_EQ(f->ops.factor(f, 1, d.data(), nullptr, nullptr, nullptr, 0, 0, &op, operatorcb,
                            nullptr, td.beta, 0.0, td.scal, col, row, nullptr, td.wtau.data(),
                            nullptr, static_cast<int32_t>(td.spidx.size()),
                            sparsetau ? td.spidx.data() : nullptr,
                            sparsetau ? td.spval.data() : nullptr, td.ytau.data(), 1, &extra, 0,
                            c.data(), nullptr, b.data(), &k, xextra.data(), nullptr),
              0);
    if (check) check();
    const Cols none;
    EXPECT_LT(solutionerror({c, b, xextra, k},
                            newtonsolve(m, p.cols, none, {}, d, td, tc, tb, 0.3, -0.1, 0.0)),
              tol);
    const Mat xin = random(n), yin = random(m);
    Mat x = xin, y = yin;
    double tau = -0.6;
    ASSERT_EQ(f->ops.solve(f, &extra, 0, x.data(), nullptr, y.data(), &tau, xextra.data(), nullptr),
              0);
    EXPECT_LT(solutionerror({x, y, xextra, tau},
                            newtonsolve(m, p.cols, none, {}, d, td, xin, yin, -0.6, -0.1, 0.0)),
              tol);
  }
};

TEST_F(RealFactor, SetUpFactorAndSolveThroughTheTable) {
  for (bool dense : {false, true}) {
    SCOPED_TRACE(dense ? "dense columns detected" : "no dense detection");
    // Random short columns, or a chain of them with full columns and a
    // multiple of one; singletons for full row rank.
    ipfacproblem::Problem p = ipfacproblem::lpshape(5, 30, 60);
    if (dense) {
      p.m = 200;
      p.cols.clear();
      for (int32_t i = 0; i + 2 < p.m; ++i)
        p.cols.push_back({{i, 1.0}, {i + 1, 0.5}, {i + 2, -1.0}});
    }
    for (int32_t i = 0; i < p.m; ++i) p.cols.push_back({{i, 1.0 + 0.01 * i}});
    std::mt19937 colgen(3);
    for (int32_t k = 0; dense && k < 3; ++k) p.cols.push_back(ipfacproblem::randcol(colgen, p.m, p.m));
    if (dense) {
      Col dup = p.cols.back();
      for (auto &e : dup) e.second *= -2.0;
      p.cols.push_back(dup);
    }
    load(p, dense ? 4 : 1);
    f->islp = 1;
    ipfac_putiparam(f, IPFAC_IPAR_DENSEDETECT, dense ? 1 : 0);
    ASSERT_EQ(setup(), 0) << log;
    ASSERT_EQ(f->densepart != nullptr, dense);
    factorandsolve(p, 17, true, 1e-8);
  }
}

// Rows that only the dense columns cover leave the sparse part singular
// there; the factorization shifts them (after a first pass boosted their
// pivots) and the solves take the shift out, so the solution is that of
// the unshifted system. Without dense-only rows nothing is shifted; with
// more of them than the factorization may shift, neither (and the solution
// is off by about 1e-6), until the limit is raised.
TEST_F(RealFactor, RowsOnlyDenseColumnsCoverAreShiftedAndTakenOut) {
  // Rows first, first + every, ... (count of them) only in dense columns.
  struct Case {
    const char *what;
    int32_t m, first, every, count, densecols, limit;
    bool shifted;
    double tol;
  };
  const Case cases[] = {
      {"every row sparse too", 200, 0, 1, 0, 4, IPFAC_SHIFTBASE, false, 1e-9},
      {"rows 50 and 120 only in dense columns", 200, 50, 70, 2, 4, IPFAC_SHIFTBASE, true, 1e-9},
      {"66 such rows, the default limit", 300, 21, 4, 66, 75, IPFAC_SHIFTBASE, false, 1e-3},
      {"66 such rows, the limit raised", 300, 21, 4, 66, 75, IPFAC_SHIFTCAP, true, 1e-9},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.what);
    ipfacproblem::Problem p;
    p.m = t.m;
    auto skipped = [&](int32_t i) {
      return i >= t.first && (i - t.first) % t.every == 0 && (i - t.first) / t.every < t.count;
    };
    for (int32_t i = 0; i + 2 < p.m; ++i)
      if (!skipped(i) && !skipped(i + 1) && !skipped(i + 2))
        p.cols.push_back({{i, 1.0}, {i + 1, 0.5}, {i + 2, -1.0}});
    for (int32_t i = 0; i < p.m; ++i)
      if (!skipped(i)) p.cols.push_back({{i, 1.0 + 0.01 * i}});
    std::mt19937 colgen(5);
    for (int32_t k = 0; k < t.densecols; ++k)
      p.cols.push_back(ipfacproblem::randcol(colgen, p.m, p.m));
    load(p, 1);
    f->islp = 1;
    ipfac_putiparam(f, IPFAC_IPAR_DENSEDETECT, 1);
    ipfac_putiparam(f, IPFAC_IPAR_SHIFTLIMIT, t.limit);
    ASSERT_EQ(setup(), 0) << log;
    ASSERT_NE(f->densepart, nullptr);
    factorandsolve(p, 23, false, t.tol, [&] { EXPECT_EQ(f->shiftrows > 0, t.shifted); });
  }
}

}  // namespace ipfaclin_test
