#include "simplex/dsimplexrow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "cpub/spmat.h"
#include "lu/ludat.h"
#include "simplex/usimplexfac.h"
#include "simplex/usimplexrow.h"
#include "simplex/usimplexvec.h"
#include "dsimplextest.h"

namespace dsimplexrow_test {

using dsimplextest::LuWork;
using dsimplextest::Vec;
using simplextest::Env;
using simplextest::Matrix;

// A random LP with a factored basis, its status keys (every 13th nonbasic
// column fixed) and a row copy kept by the lazy update.
struct Fixture {
  Env env;
  simplextest::Lp lp;
  int32_t m, n;
  Matrix A, At;
  lu *o = nullptr;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  std::vector<int32_t> skx, fill, removed, removedmark;
  int32_t nremoved = 0;
  int64_t nnz = 0;
  LuWork w;
  Fixture(int32_t rows, int32_t cols, uint32_t seed)
      : lp(simplextest::randomlp(rows, cols, 5, rows / 2, seed)), m(rows), n(cols),
        A(env, rows, lp.cols), w(rows) {
    At = A.transpose();
    info.curkind = 2;
    skx.assign(n, SIMPLEX_SK_LO);
    for (int32_t j = 0; j < n; j += 13) skx[j] = SIMPLEX_SK_FX;
    for (int32_t k : lp.basis)
      if (k >= m) skx[k - m] = SIMPLEX_SK_BS;
    for (const auto &c : lp.cols) nnz += static_cast<int64_t>(c.size());
    fill.assign(m, 0);
    removed.assign(n, 0);
    removedmark.assign(n, 0);
    dsimplex_buildrowcopy(env.sys, &param, &info, m, n, A, At.a, fill.data(), skx.data());
    EXPECT_EQ(ludat_create(env.sys, m, m, &o), 0);
    ludat_settol(o, LU_TOL_RELPIV, 0.5);  // a stable factor: the checks are at rounding level
    factor();
  }
  ~Fixture() { ludat_free(&o); }
  void factor() {
    ASSERT_EQ(usimplex_factor(env.sys, m, n, A, lp.basis.data(), o, 0, nullptr, 0, nullptr), 0);
  }
  // B^-1 a_q.
  void column(int32_t q, Vec &col) {
    Vec spike(m);
    dsimplex_ftranentering(env.sys, &param, &info, m, n, A, q, spike.get(), col.get(), 0, o, w.get());
  }
  // Exchanges a random nonbasic, non-fixed column for the basis position of
  // its largest pivot-column entry, keeping the row copy by the lazy update.
  void exchange(std::mt19937 &gen) {
    std::uniform_int_distribution<int32_t> pick(0, n - 1);
    for (;;) {
      const int32_t j = pick(gen);
      if (skx[j] != SIMPLEX_SK_LO) continue;
      Vec col(m);
      column(m + j, col);
      int32_t r = -1;
      double big = 0.0, colmax = 0.0;
      for (int32_t t = 0; t < col->nnz; ++t) {
        const int32_t i = col->idx[t];
        colmax = std::max(colmax, std::fabs(col->val[i]));
        if (std::fabs(col->val[i]) > big) big = std::fabs(col->val[i]), r = i;
      }
      if (r < 0 || big < 0.5) continue;
      const int32_t out = lp.basis[r];
      skx[j] = SIMPLEX_SK_BS;
      if (out >= m) skx[out - m] = SIMPLEX_SK_LO;
      usimplex_rowcopyupdate(env.sys, &param, &info, m, n, skx.data(), A, At.a, nnz, fill.data(),
                             &nremoved, removed.data(), removedmark.data(), m + j, out);
      lp.basis[r] = m + j;
      factor();
      return;
    }
  }
  // The dense pivot row of rho over the columns the row walk must serve:
  // nonbasic, non-fixed, and the listed removed ones.
  std::vector<double> denserow(const std::vector<double> &rho) const {
    std::vector<double> a(n, 0.0);
    for (int32_t j = 0; j < n; ++j)
      for (const auto &[i, v] : lp.cols[j]) a[j] += rho[i] * v;
    return a;
  }
  void pivotrow(Vec &rho, Vec &alpha, int32_t *scratch = nullptr) {
    dsimplex_pivotrow(env.sys, &param, &info, m, n, A, At, fill.data(), skx.data(), rho.get(),
                      alpha.get(), nremoved, removed.data(), scratch);
  }
  // alpha against the dense product on every column it must hold.
  void checkrow(const std::vector<double> &rho, Vec &alpha, double tol) {
    const std::vector<double> ref = denserow(rho);
    const double scale = 1.0 + dsimplextest::maxabs(ref);
    const bool dense = alpha->nnz == n;
    for (int32_t j = 0; j < n; ++j) {
      const bool served = removedmark[j] ? skx[j] != SIMPLEX_SK_FX
                                         : skx[j] != SIMPLEX_SK_BS && skx[j] != SIMPLEX_SK_FX;
      if (served) {
        EXPECT_NEAR(alpha->val[j], ref[j], tol * scale) << "column " << j;
        if (!dense && std::fabs(ref[j]) > 1e-9) {
          EXPECT_EQ(alpha->mark[j], 1) << "column " << j;
        }
      } else if (skx[j] == SIMPLEX_SK_FX) {
        EXPECT_EQ(alpha->val[j], 0.0) << "fixed column " << j;
      }
    }
    if (!dense) {
      for (int32_t t = 0; t < alpha->nnz; ++t) EXPECT_EQ(alpha->mark[alpha->idx[t]], 1);
    }
  }
};

// After 100 exchanges kept by the lazy row-copy update, the row of B^-1
// and the pivot row match dense references in every mode of the walk.
TEST(DualPivotRow, MatchesDenseAfterExchanges) {
  Fixture f(300, 600, 11);
  std::mt19937 gen(5);
  for (int32_t e = 1; e <= 100; ++e) {
    f.exchange(gen);
    if (e % 25 != 0) continue;
    ASSERT_GT(f.nremoved, 0);  // the removed-columns list is exercised
    const auto B = dsimplextest::basismatrix(f.m, f.lp.cols, f.lp.basis);
    for (int32_t r : {3, 150, 299}) {
      const double s = r % 2 ? -1.0 : 1.0;  // the sign of the leaving side
      Vec rhs(f.m), rho(f.m), alpha(f.n);
      rhs->val[r] = s, rhs->idx[0] = r, rhs->nnz = 1;
      ASSERT_EQ(dsimplex_btranrow(f.env.sys, &f.param, &f.info, 0, f.o, rhs.get(), rho.get(),
                                  f.w.get()), 0);
      std::vector<double> er(f.m, 0.0);
      er[r] = s;
      const std::vector<double> ref = dsimplextest::densesolve(B, er, true);
      const double scale = 1.0 + dsimplextest::maxabs(ref);
      // The residual of B' rho = s e_r is at rounding level; the distance
      // to the dense solve is bounded by it times the condition.
      for (int32_t k = 0; k < f.m; ++k) {
        double res = -er[k];
        for (int32_t i = 0; i < f.m; ++i) res += B[k][i] * rho->val[i];
        ASSERT_LE(std::fabs(res), 1e-12) << "position " << k;
      }
      for (int32_t i = 0; i < f.m; ++i) {
        ASSERT_NEAR(rho->val[i], ref[i], 1e-12 * scale) << "row " << i;
        if (rho->val[i] != 0.0) {
          EXPECT_EQ(rho->mark[i], 1);
        }
      }
      f.pivotrow(rho, alpha);
      f.checkrow(std::vector<double>(rho.val.begin(), rho.val.begin() + f.m), alpha, 1e-12);
    }
  }
  // Denser rows: one nonzero, a list walk that switches to dense
  // accumulation, and the walk over all rows (with zero rows between).
  // With scratch, the walk over all rows visits the packed nonzero rows:
  // the same row exactly, bit for bit.
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  struct Case {
    int32_t nonzeros;
    bool densealpha;
  };
  for (const Case c : {Case{1, false}, Case{100, true}, Case{200, true}, Case{300, true}}) {
    std::vector<double> rho(f.m, 0.0);
    for (int32_t t = 0; t < c.nonzeros; ++t) rho[(t * 7) % f.m] = val(gen);
    Vec r(f.m), alpha(f.n), packed(f.n);
    r.set(rho);
    const auto state = f.info.randstate;
    f.pivotrow(r, alpha);
    f.info.randstate = state;
    std::vector<int32_t> scratch(f.m, -1);
    f.pivotrow(r, packed, scratch.data());
    ASSERT_EQ(packed->nnz, alpha->nnz) << c.nonzeros;
    for (int32_t j = 0; j < f.n; ++j) ASSERT_EQ(packed.val[j], alpha.val[j]) << c.nonzeros;
    EXPECT_EQ(alpha->nnz == f.n, c.densealpha) << c.nonzeros;
    f.checkrow(rho, alpha, 1e-12);
    if (c.nonzeros == 1) {  // a scaled copy of the row's used part, in its order
      const int64_t b = f.At.a->ptrb[0];
      ASSERT_EQ(alpha->nnz, f.fill[0]);
      for (int32_t t = 0; t < f.fill[0]; ++t) {
        EXPECT_EQ(alpha->idx[t], f.At.a->sub[b + t]);
        EXPECT_EQ(alpha->val[alpha->idx[t]], rho[0] * f.At.a->val[b + t]);
      }
    }
  }
}

// A row of B^-1 with 0.4 m nonzeros or more whose rows reach fewer than
// 0.4 n columns: the pivot row comes listed in the order the walk (from its
// random start, over the rows cyclically) first meets the columns, with the
// sums in walk order, marked exactly on the list; reaching 0.4 n it is
// dense. With and without the packed rows, which are then handed on.
TEST(DualPivotRow, DenseRhoListsInWalkOrder) {
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  const int32_t m = 10, n = 40;
  // Columns 0-9 live in rows 0-5, columns 10-39 in rows 6-9.
  std::vector<simplextest::Column> cols(n);
  for (int32_t j = 0; j < 10; ++j) cols[j] = {{j % 6, 1.0 + j}, {(j + 3) % 6, 0.5 - j}};
  for (int32_t j = 10; j < n; ++j) cols[j] = {{6 + j % 4, 0.25 * j}, {6 + (j + 1) % 4, -1.0}};
  for (auto &c : cols) std::sort(c.begin(), c.end());
  Matrix A(env, m, cols);
  Matrix At = A.transpose();
  std::vector<int32_t> skx(n, SIMPLEX_SK_LO), fill(m);
  dsimplex_buildrowcopy(env.sys, &param, &info, m, n, A, At.a, fill.data(), skx.data());
  struct Case {
    int32_t first, last;  // the nonzero rows of rho
    bool dense;
  };
  for (const Case c : {Case{0, 5, false}, Case{6, 9, true}}) {
    for (const bool packed : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.first << " " << packed);
      std::vector<double> rho(m, 0.0);
      for (int32_t i = c.first; i <= c.last; ++i) rho[i] = 0.1 * (i + 1) - 0.35;
      Vec r(m), alpha(n);
      r.set(rho);
      int32_t state = info.randstate;
      const int32_t p = std::clamp(static_cast<int32_t>(m * usimplex_rand(&state)), 0, m - 1);
      std::vector<int32_t> scratch(m, -1), order;
      std::vector<double> ref(n, 0.0);
      std::vector<bool> seen(n, false);
      for (int32_t t = 0; t < m; ++t) {
        const int32_t i = (p + t) % m;
        if (rho[i] == 0.0) continue;
        for (int64_t s = At.a->ptrb[i]; s < At.a->ptrb[i] + fill[i]; ++s) {
          const int32_t j = At.a->sub[s];
          ref[j] += rho[i] * At.a->val[s];
          if (!seen[j]) seen[j] = true, order.push_back(j);
        }
      }
      dsimplex_nzlist nz{};
      dsimplex_pivotrow(env.sys, &param, &info, m, n, A, At, fill.data(), skx.data(), r.get(),
                        alpha.get(), 0, nullptr, packed ? scratch.data() : nullptr, &nz);
      for (int32_t j = 0; j < n; ++j) ASSERT_EQ(alpha.val[j], ref[j]) << j;
      // The packed rows are handed on: walk order, split where it wraps.
      if (packed) {
        std::vector<int32_t> rows;
        int32_t upper = 0;
        for (int32_t t = 0; t < m; ++t) {
          const int32_t i = (p + t) % m;
          if (rho[i] != 0.0) rows.push_back(i), upper += i >= p;
        }
        ASSERT_EQ(nz.list, scratch.data());
        EXPECT_EQ(std::vector<int32_t>(nz.list, nz.list + nz.count), rows);
        EXPECT_EQ(nz.split, upper);
      } else {
        EXPECT_EQ(nz.list, nullptr);
      }
      if (c.dense) {
        EXPECT_EQ(alpha->nnz, n);
        continue;
      }
      ASSERT_EQ(alpha->nnz, static_cast<int32_t>(order.size()));
      for (int32_t t = 0; t < alpha->nnz; ++t) EXPECT_EQ(alpha->idx[t], order[t]) << t;
      for (int32_t j = 0; j < n; ++j) EXPECT_EQ(alpha->mark[j], seen[j] ? 1 : 0) << j;
    }
  }
}

// A dense row of B^-1 whose widest row is a small part of the walk: that
// row alone decides "dense" only by its distinct columns. Row 0 holds
// columns 0-19, rows 1-39 each columns 20-24 (the walk reaches 215 entries,
// the dense share is 16 columns): dense. With row 0 listing columns 0-9
// twice, 15 columns are touched: listed in first-touch order. The sums are
// the walk's either way.
TEST(DualPivotRow, WideRowCountsDistinctColumns) {
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  const int32_t m = 40, n = 40;
  std::vector<simplextest::Column> cols(n);
  for (int32_t j = 0; j < 20; ++j) cols[j] = {{0, 1.0 + j}};
  for (int32_t j = 20; j < 25; ++j)
    for (int32_t i = 1; i < m; ++i) cols[j].push_back({i, 0.5 * i - j});
  Matrix A(env, m, cols);
  Matrix At = A.transpose();
  std::vector<int32_t> skx(n, SIMPLEX_SK_LO), fill(m);
  dsimplex_buildrowcopy(env.sys, &param, &info, m, n, A, At.a, fill.data(), skx.data());
  ASSERT_EQ(fill[0], 20);
  for (const bool repeated : {false, true}) {
    SCOPED_TRACE(repeated);
    if (repeated)
      for (int64_t s = At.a->ptrb[0]; s < At.a->ptrb[0] + fill[0]; ++s)
        At.a->sub[s] = At.a->sub[s] % 10;
    std::vector<double> rho(m);
    for (int32_t i = 0; i < m; ++i) rho[i] = 0.25 * (i % 7) - 0.6;
    Vec r(m), alpha(n);
    r.set(rho);
    int32_t state = info.randstate;
    const int32_t p = std::clamp(static_cast<int32_t>(m * usimplex_rand(&state)), 0, m - 1);
    std::vector<double> ref(n, 0.0);
    std::vector<int32_t> order;
    std::vector<bool> seen(n, false);
    for (int32_t t = 0; t < m; ++t) {
      const int32_t i = (p + t) % m;
      for (int64_t s = At.a->ptrb[i]; s < At.a->ptrb[i] + fill[i]; ++s) {
        const int32_t j = At.a->sub[s];
        ref[j] += rho[i] * At.a->val[s];
        if (!seen[j]) seen[j] = true, order.push_back(j);
      }
    }
    dsimplex_pivotrow(env.sys, &param, &info, m, n, A, At, fill.data(), skx.data(), r.get(),
                      alpha.get(), 0, nullptr);
    for (int32_t j = 0; j < n; ++j) ASSERT_EQ(alpha.val[j], ref[j]) << j;
    if (!repeated) {
      EXPECT_EQ(alpha->nnz, n);
      continue;
    }
    ASSERT_EQ(alpha->nnz, 15);
    for (int32_t t = 0; t < alpha->nnz; ++t) EXPECT_EQ(alpha->idx[t], order[t]) << t;
    for (int32_t j = 0; j < n; ++j) EXPECT_EQ(alpha->mark[j], seen[j] ? 1 : 0) << j;
  }
}

// The wide walk (rows reaching the dense share, no row alone there) in both
// of its forms: the sums, the decision and the list are the same whatever
// the hint. Row 0 holds columns 0-9 twice, rows 1-39 columns 20-24 (15
// columns touched, the dense share 16): listed. Column 25 in rows 1 and 8
// (rho equal there, entries opposite) makes 16 touched columns whose sums
// include an exact zero: dense, though the nonzero sums fall short, so the
// adding form has to count the touched columns and leaves the hint
// negative. Column 25 and a 26th, nonzero one make the nonzero sums reach
// the share: the adding form decides at once.
TEST(DualPivotRow, WideWalkFormsAgree) {
  Env env;
  simplex_param param = simplextest::defaultparam();
  const int32_t m = 40, n = 40;
  struct Case {
    int32_t extra;  // columns past 24
    bool dense, hintdrops;
  };
  for (const Case c : {Case{0, false, true}, Case{1, true, true}, Case{2, true, false}}) {
    std::vector<simplextest::Column> cols(n);
    for (int32_t j = 0; j < 20; ++j) cols[j] = {{0, 1.0 + j}};
    for (int32_t j = 20; j < 25; ++j)
      for (int32_t i = 1; i < m; ++i) cols[j].push_back({i, 0.5 * i - j});
    if (c.extra >= 1) cols[25] = {{1, 3.0}, {8, -3.0}};
    if (c.extra >= 2) cols[26] = {{2, 1.5}, {9, 0.75}};
    Matrix A(env, m, cols);
    Matrix At = A.transpose();
    std::vector<int32_t> skx(n, SIMPLEX_SK_LO), fill(m);
    simplex_info info = simplextest::resetinfo(env.sys);
    dsimplex_buildrowcopy(env.sys, &param, &info, m, n, A, At.a, fill.data(), skx.data());
    for (int64_t s = At.a->ptrb[0]; s < At.a->ptrb[0] + fill[0]; ++s)
      At.a->sub[s] = At.a->sub[s] % 10;
    std::vector<double> rho(m);
    for (int32_t i = 0; i < m; ++i) rho[i] = 0.25 * (i % 7) - 0.6;
    ASSERT_EQ(rho[1], rho[8]);
    const simplex_info start = info;
    std::vector<double> val0;
    std::vector<int32_t> list0;
    for (const int32_t h : {-2, 0, -1}) {  // -2: no hint
      SCOPED_TRACE(testing::Message() << c.extra << " " << h);
      info = start;
      Vec r(m), alpha(n);
      r.set(rho);
      int32_t hint = h;
      dsimplex_pivotrow(env.sys, &param, &info, m, n, A, At, fill.data(), skx.data(), r.get(),
                        alpha.get(), 0, nullptr, nullptr, nullptr, h == -2 ? nullptr : &hint);
      ASSERT_EQ(alpha->nnz, c.dense ? n : 15);
      if (c.extra >= 1) {
        EXPECT_EQ(alpha.val[25], 0.0);
        EXPECT_FALSE(std::signbit(alpha.val[25]));
      }
      if (h == 0) {
        EXPECT_EQ(hint, c.hintdrops ? -16 : 0);
      } else if (h == -1) {
        EXPECT_EQ(hint, 0);
      }
      std::vector<int32_t> list(alpha.idx.begin(), alpha.idx.begin() + (c.dense ? 0 : 15));
      if (!c.dense) {
        for (int32_t j = 0; j < n; ++j) EXPECT_EQ(alpha.mark[j], j < 10 || (j >= 20 && j < 25));
      }
      if (h == -2) {
        val0 = alpha.val, list0 = list;
        continue;
      }
      EXPECT_EQ(std::memcmp(alpha.val.data(), val0.data(), sizeof(double) * n), 0);
      EXPECT_EQ(list, list0);
    }
  }
}

// The main loop's rebuild rule: asked for, nearly every column listed, or
// enough listed columns whose dot products cost more than a rebuild
// (here 2m + n + 2 entries = 2000 + 5000 + 20000 = 27000).
TEST(DualRowCopy, RebuildRule) {
  struct Case {
    int32_t pending, nlisted;
    double work;
    bool due;
  } cases[] = {{1, 0, 0.0, true},       {0, 4999, 0.0, true},   {0, 300, 1e9, false},
               {0, 301, 27000.0, false}, {0, 301, 27001.0, true}, {0, 500, 100.0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.pending << " " << c.nlisted << " " << c.work);
    EXPECT_EQ(dsimplex_rowcopydue(c.pending, c.nlisted, 1000, 5000, c.work, 10000), c.due);
  }
  EXPECT_TRUE(dsimplex_rowcopydue(0, 0, 3, 1, 0.0, 0));  // n - 1 = 0 listed
}

// Small cases: a zero single entry, a fixed removed column, a removed column
// whose product vanishes, n = 0 and an empty right-hand side.
TEST(DualPivotRow, EdgeCases) {
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  const int32_t m = 2, n = 3;
  // column 1 is orthogonal to rho = (1, 1).
  std::vector<simplextest::Column> cols = {{{0, 1.0}}, {{0, 1.0}, {1, -1.0}}, {{1, 2.0}}};
  Matrix A(env, m, cols);
  Matrix At = A.transpose();
  std::vector<int32_t> skx = {SIMPLEX_SK_LO, SIMPLEX_SK_LO, SIMPLEX_SK_FX}, fill(m);
  dsimplex_buildrowcopy(env.sys, &param, &info, m, n, A, At.a, fill.data(), skx.data());
  EXPECT_EQ(fill[0] + fill[1], 3);  // the fixed column stays out

  Vec rho(m), alpha(n);
  rho->idx[0] = 1, rho->nnz = 1;  // listed, but 0.0
  dsimplex_pivotrow(env.sys, &param, &info, m, n, A, At, fill.data(), skx.data(), rho.get(),
                    alpha.get(), 0, nullptr);
  EXPECT_EQ(alpha->nnz, 0);

  // Column 1 listed as removed (its dot product is 0 and it was never
  // listed by the rows: with fill 0 nothing is); column 2 fixed: skipped.
  std::vector<int32_t> nofill = {0, 0}, removed = {1, 2};
  rho.set({1.0, 1.0});
  dsimplex_pivotrow(env.sys, &param, &info, m, n, A, At, nofill.data(), skx.data(), rho.get(),
                    alpha.get(), 2, removed.data());
  EXPECT_EQ(alpha->nnz, 0);
  EXPECT_EQ(alpha->val[1], 0.0);
  EXPECT_EQ(alpha->val[2], 0.0);

  Matrix A0(env, m, {});
  Matrix At0 = A0.transpose();
  EXPECT_EQ(dsimplex_buildrowcopy(env.sys, &param, &info, m, 0, A0, At0.a, fill.data(), nullptr), 0);
  EXPECT_EQ(fill[0] + fill[1], 0);

  lu *o = nullptr;
  ASSERT_EQ(ludat_create(env.sys, m, m, &o), 0);
  std::vector<int32_t> basis = {0, 1};
  ASSERT_EQ(usimplex_factor(env.sys, m, n, A, basis.data(), o, 0, nullptr, 0, nullptr), 0);
  LuWork w(m);
  Vec rhs(m), out(m);
  out->nnz = 5;
  EXPECT_EQ(dsimplex_btranrow(env.sys, &param, &info, 0, o, rhs.get(), out.get(), w.get()), 0);
  EXPECT_EQ(out->nnz, 0);
  ludat_free(&o);
}

// A list walk that lists every column in the middle of a row (row 0 holds
// column 2, row 1 all three; rows taken in either order by the random
// start): the list holds each column once and nothing is written past its
// n entries (the arrays here have exactly n).
TEST(DualPivotRow, ListFullMidRow) {
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  const int32_t m = 6, n = 3;
  std::vector<simplextest::Column> cols = {{{1, 1.0}}, {{1, 2.0}}, {{0, 1.0}, {1, 3.0}}};
  Matrix A(env, m, cols);
  Matrix At = A.transpose();
  std::vector<int32_t> skx(n, SIMPLEX_SK_LO), fill(m);
  for (int32_t i = 0; i < m; ++i)  // the full transpose: rows in column order
    fill[i] = static_cast<int32_t>(At.a->ptre[i] - At.a->ptrb[i]);
  Vec rho(m);
  for (int32_t round = 0; round < 8; ++round) {
    rho.set({2.0, 1.0, 0.0, 0.0, 0.0, 0.0});
    std::vector<int32_t> idx(n), mark(n, 0);
    std::vector<double> val(n, 0.0);
    dsimplex_vec alpha{0, idx.data(), mark.data(), val.data()};
    dsimplex_pivotrow(env.sys, &param, &info, m, n, A, At, fill.data(), skx.data(), rho.get(),
                      &alpha, 0, nullptr);
    ASSERT_EQ(alpha.nnz, n);
    std::vector<int32_t> listed(idx.begin(), idx.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(val, (std::vector<double>{1.0, 2.0, 5.0}));
  }
}

}  // namespace dsimplexrow_test
