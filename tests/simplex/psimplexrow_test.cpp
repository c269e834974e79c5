// The pivot row of the primal simplex, formed through the row-wise copy
// (kept up to date lazily over random basis changes) and column by column,
// against a dense rho'A_N.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "simplextest.h"

#include "cpub/spmat.h"
#include "simplex/psimplexrow.h"
#include "simplex/usimplexrow.h"

namespace primalrowtest {

TEST(PrimalPivotRow, MatchesDenseProductOverBasisChanges) {
  simplextest::Env env;
  std::mt19937 gen(21);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int32_t m = 80, n = 240;
  simplextest::Lp lp = simplextest::randomlp(m, n, 4, 40, 17);
  simplextest::Matrix A(env, m, lp.cols);
  simplextest::Matrix At = A.transpose();
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  info.curkind = 1;
  std::vector<int32_t> skx(n, SIMPLEX_SK_LO), basis = lp.basis;
  for (int32_t k : basis)
    if (k >= m) skx[k - m] = SIMPLEX_SK_BS;
  for (int32_t j = 0; j < n; j += 17)
    if (skx[j] != SIMPLEX_SK_BS) skx[j] = SIMPLEX_SK_FX;
  int64_t nnz = 0;
  psimplex_rowcopy(env.sys, &info, &param, m, n, A, At.a, &nnz, skx.data(), 0, 0, nullptr);
  std::vector<int32_t> extralist(n), extramarks(n), rowidx(n), rowmarks(n), setlist, setflags(n);
  std::vector<double> rowvals(n, 0.0), rho(m, 0.0);
  std::vector<int32_t> rhoidx;
  int32_t extracount = 0;
  for (int32_t j = 0; j < n; ++j)
    if (gen() % 3 == 0) setlist.push_back(j), setflags[j] = 1;
  double worst = 0.0;
  for (int32_t it = 0; it < 200; ++it) {
    // A random exchange: a nonbasic, non-fixed column enters, position pos leaves.
    const int32_t pos = static_cast<int32_t>(gen() % m);
    int32_t j;
    do j = static_cast<int32_t>(gen() % n);
    while (skx[j] == SIMPLEX_SK_BS || skx[j] == SIMPLEX_SK_FX);
    const int32_t leaving = basis[pos];
    if (leaving >= m) skx[leaving - m] = SIMPLEX_SK_UP;
    skx[j] = SIMPLEX_SK_BS;
    basis[pos] = m + j;
    usimplex_rowcopyupdate(env.sys, &param, &info, m, n, skx.data(), A, At.a, nnz, nullptr,
                           &extracount, extralist.data(), extramarks.data(), m + j, leaving);
    // rho: one entry, a few, or dense.
    rhoidx.clear();
    const int32_t want = it % 3 == 0 ? 1 : it % 3 == 1 ? 5 : m;
    std::vector<char> used(m, 0);
    while (static_cast<int32_t>(rhoidx.size()) < want) {
      const int32_t i = static_cast<int32_t>(gen() % m);
      if (used[i]) continue;
      used[i] = 1;
      rhoidx.push_back(i);
      rho[i] = u(gen);
    }
    for (int32_t restricted : {0, 1}) {
      int32_t rowcount = 0;
      psimplex_pivotrow(env.sys, &param, &info, m, A, At.a, static_cast<int32_t>(rhoidx.size()),
                        rho.data(), rhoidx.data(), &rowcount, rowvals.data(), rowidx.data(),
                        rowmarks.data(), extracount, extralist.data(), restricted,
                        static_cast<int32_t>(setlist.size()), setlist.data(), setflags.data());
      for (int32_t k = 0; k < n; ++k) {
        if (skx[k] == SIMPLEX_SK_BS || skx[k] == SIMPLEX_SK_FX) continue;
        if (restricted && !setflags[k]) continue;
        double ref = 0.0;
        for (const auto &[i, a] : lp.cols[k]) ref += a * rho[i];
        const double got = rowmarks[k] ? rowvals[k] : 0.0;
        worst = std::max(worst, std::fabs(got - ref));
      }
      // Off the list the row stays clear: the next row's sums start there.
      for (int32_t k = 0; k < n; ++k) {
        if (!rowmarks[k]) {
          ASSERT_TRUE(rowvals[k] == 0.0 && !std::signbit(rowvals[k])) << k;
        }
      }
      for (int32_t t = 0; t < rowcount; ++t) {
        ASSERT_EQ(rowmarks[rowidx[t]], 1);
        rowmarks[rowidx[t]] = 0, rowvals[rowidx[t]] = 0.0;
      }
      for (int32_t k = 0; k < n; ++k) ASSERT_EQ(rowmarks[k], 0);
    }
    for (int32_t i : rhoidx) rho[i] = 0.0;
  }
  EXPECT_LT(worst, 1e-12);
  EXPECT_GT(extracount, 0);
}

// A row copy over no column leaves every row empty; a single-entry rho on an
// empty row gives an empty pivot row.
TEST(PrimalPivotRow, EmptyCopyAndEmptyRow) {
  simplextest::Env env;
  simplextest::Matrix A(env, 3, simplextest::smallfixture());
  simplextest::Matrix At = A.transpose();
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  std::vector<int32_t> skx = {SIMPLEX_SK_BS, SIMPLEX_SK_FX, SIMPLEX_SK_BS, SIMPLEX_SK_BS};
  int64_t nnz = -1;
  psimplex_rowcopy(env.sys, &info, &param, 3, 4, A, At.a, &nnz, skx.data(), 0, 0, nullptr);
  EXPECT_EQ(nnz, 0);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(At.a->ptre[i], At.a->ptrb[i]);
  std::vector<double> rho = {0.0, 2.0, 0.0}, rowvals(4, 0.0);
  std::vector<int32_t> rhoidx = {1}, rowidx(4), rowmarks(4, 0), none(4, 0);
  int32_t rowcount = -1;
  psimplex_pivotrow(env.sys, &param, &info, 3, A, At.a, 1, rho.data(), rhoidx.data(), &rowcount,
                    rowvals.data(), rowidx.data(), rowmarks.data(), 0, none.data(), 0, 0,
                    none.data(), none.data());
  EXPECT_EQ(rowcount, 0);
}

// A member of the restricted set whose product cancels to zero is left off
// the row and leaves its place clear, so a row formed next through the
// row-wise copy (clearing only what was listed) gets every sum exactly.
TEST(PrimalPivotRow, CancelledMemberLeavesTheRowClear) {
  simplextest::Env env;
  const std::vector<simplextest::Column> cols = {{{0, 1.0}, {1, -1.0}}, {{0, 2.0}}, {{1, 3.0}}};
  simplextest::Matrix A(env, 2, cols);
  simplextest::Matrix At = A.transpose();
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  std::vector<int32_t> skx(3, SIMPLEX_SK_LO), setlist = {0, 1, 2}, setflags(3, 1), none(3, 0);
  int64_t nnz = 0;
  psimplex_rowcopy(env.sys, &info, &param, 2, 3, A, At.a, &nnz, skx.data(), 0, 0, nullptr);
  std::vector<double> rho = {0.5, 0.5}, rowvals(3, 0.0);
  std::vector<int32_t> rhoidx = {0, 1}, rowidx(3), rowmarks(3, 0);
  int32_t rowcount = 0;
  // Restricted: rho is dense, so column by column.
  psimplex_pivotrow(env.sys, &param, &info, 2, A, At.a, 2, rho.data(), rhoidx.data(), &rowcount,
                    rowvals.data(), rowidx.data(), rowmarks.data(), 0, none.data(), 1, 3,
                    setlist.data(), setflags.data());
  ASSERT_EQ(rowcount, 2);
  EXPECT_EQ(rowmarks[0], 0);
  EXPECT_TRUE(rowvals[0] == 0.0 && !std::signbit(rowvals[0]));
  for (int32_t t = 0; t < rowcount; ++t) rowmarks[rowidx[t]] = 0, rowvals[rowidx[t]] = 0.0;
  // Through the row-wise copy: the cancelled column is listed with +0.
  psimplex_pivotrow(env.sys, &param, &info, 2, A, At.a, 2, rho.data(), rhoidx.data(), &rowcount,
                    rowvals.data(), rowidx.data(), rowmarks.data(), 0, none.data(), 0, 0,
                    none.data(), none.data());
  ASSERT_EQ(rowcount, 3);
  const double want[3] = {0.0, 1.0, 1.5};
  for (int32_t j = 0; j < 3; ++j) {
    EXPECT_EQ(rowmarks[j], 1);
    EXPECT_EQ(std::memcmp(&rowvals[j], &want[j], sizeof(double)), 0) << j;
  }
}

// The column dot product adds its terms one at a time in the column's
// order, whatever the column's length: with magnitudes spread over sixteen
// decades, any other order or grouping of the sums shows in the bits.
TEST(PrimalPivotRow, ColumnDotKeepsTheOrderOfTheSum) {
  simplextest::Env env;
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int32_t> decade(-8, 8);
  auto wide = [&] { return u(gen) * std::pow(10.0, decade(gen)); };
  std::vector<double> v(30);
  for (double &x : v) x = wide();
  std::vector<simplextest::Column> cols;
  for (int32_t j = 0; j < 200; ++j) {
    simplextest::Column c;
    for (int32_t t = 0; t < j % 10; ++t) c.push_back({(7 * j + 3 * t) % 30, wide()});
    cols.push_back(c);
  }
  simplextest::Matrix A(env, 30, cols);
  for (int32_t j = 0; j < 200; ++j) {
    double want = 0.0;
    for (const auto &[i, x] : cols[j]) want += x * v[i];
    const double got = psimplex_coldot(A, j, v.data());
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "column " << j;
  }
}

// The pivot row over the restricted set summed row by row: the same list in
// the same order and the same bits as the product per member, with rho
// sparse (its rows sorted) or dense, after a change of the set, and with
// magnitudes over sixteen decades so that any other order of a member's
// terms shows. Columns that do not list their rows in order keep the
// products.
TEST(PrimalPivotRow, SetRowsGiveTheColumnProducts) {
  simplextest::Env env;
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int32_t> decade(-8, 8);
  auto wide = [&] { return u(gen) * std::pow(10.0, decade(gen)); };
  const int32_t m = 60, n = 300;
  for (bool sorted : {true, false}) {
    std::vector<simplextest::Column> cols(n);
    for (int32_t j = 0; j < n; ++j) {
      // Rows ascending; the unsorted matrix swaps one column's first two.
      for (int32_t i = static_cast<int32_t>(gen() % 7); i < m; i += 1 + static_cast<int32_t>(gen() % 9))
        cols[j].push_back({i, wide()});
      if (cols[j].size() < 2) cols[j] = {{j % 30, wide()}, {30 + j % 30, wide()}};
    }
    if (!sorted) std::swap(cols[n / 2][0], cols[n / 2][1]);
    simplextest::Matrix A(env, m, cols);
    simplextest::Matrix At = A.transpose();
    simplex_param param = simplextest::defaultparam();
    simplex_info info = simplextest::resetinfo(env.sys);
    int64_t nnz = 0;
    for (const auto &c : cols) nnz += static_cast<int64_t>(c.size());
    std::vector<int64_t> ptr(m + 1);
    std::vector<int32_t> sub(nnz), order(m);
    std::vector<double> val(nnz);
    psimplex_setrows rows;
    rows.ptr = ptr.data(), rows.sub = sub.data(), rows.val = val.data(), rows.order = order.data();
    std::vector<int32_t> setlist, setflags(n, 0), none(n, 0);
    auto newset = [&](int32_t every) {
      for (int32_t j : setlist) setflags[j] = 0;
      setlist.clear();
      for (int32_t j = 0; j < n; ++j)
        if (gen() % every == 0) setlist.push_back(j), setflags[j] = 1;
      psimplex_setrowsstale(&rows);
    };
    newset(2);
    std::vector<double> rho(m, 0.0);
    bool built = false;
    for (int32_t it = 0; it < 40; ++it) {
      if (it == 20) newset(3);
      std::vector<int32_t> rhoidx;
      const int32_t want = std::vector<int32_t>{1, 3, 6, 20, m}[it % 5];
      while (static_cast<int32_t>(rhoidx.size()) < want) {
        const int32_t i = static_cast<int32_t>(gen() % m);
        if (rho[i] != 0.0) continue;
        rho[i] = wide();
        rhoidx.push_back(i);
      }
      std::vector<double> vals[2] = {std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
      std::vector<int32_t> idx[2] = {std::vector<int32_t>(n), std::vector<int32_t>(n)},
                           marks[2] = {std::vector<int32_t>(n, 0), std::vector<int32_t>(n, 0)};
      int32_t count[2] = {0, 0}, state[2] = {0, 0};
      const int32_t start = info.randstate;
      for (int32_t w : {0, 1}) {
        info.randstate = start;
        psimplex_pivotrow(env.sys, &param, &info, m, A, At.a, want, rho.data(), rhoidx.data(),
                          &count[w], vals[w].data(), idx[w].data(), marks[w].data(), n + 1,
                          none.data(), 1, static_cast<int32_t>(setlist.size()), setlist.data(),
                          setflags.data(), w ? &rows : nullptr);
        state[w] = info.randstate;
      }
      built = built || rows.built;
      ASSERT_EQ(count[0], count[1]) << it;
      EXPECT_EQ(state[0], state[1]);
      for (int32_t t = 0; t < count[0]; ++t) ASSERT_EQ(idx[0][t], idx[1][t]) << it;
      EXPECT_EQ(std::memcmp(vals[0].data(), vals[1].data(), sizeof(double) * n), 0) << it;
      EXPECT_EQ(marks[0], marks[1]) << it;
      for (int32_t i : rhoidx) rho[i] = 0.0;
    }
    EXPECT_EQ(rows.sorted, sorted ? 1 : 0);
    EXPECT_EQ(built, sorted);
  }
}

}  // namespace primalrowtest
