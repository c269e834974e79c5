// Interchangeable columns: the chains of parallel columns, the rescaling
// that makes them exact copies and its undoing, and the groups.
#include "simplex/usimplexdup.h"

#include <gtest/gtest.h>

#include "simplextest.h"

namespace dupcoltest {

using simplextest::Column;
using simplextest::Env;
using simplextest::Matrix;

constexpr int32_t LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX, FR = SIMPLEX_BK_FR,
                  RA = SIMPLEX_BK_RA;

// Rows 0..2 (row 2 free). Columns: 0 singleton 3 in row 0; 1 singleton -1
// in row 0 (already a copy of the logical); 2 singleton 1e-11 in row 1
// (too small); 3 head of a chain; 4 = -2 x column 3; 5 = 0.5 x column 3,
// ranged; 6 = column 3 but fixed; 7 = column 3 in the counted rows, with a
// different entry in the free row; 8 has the pattern of 3 but not its
// ratio.
struct Fixture {
  Env env;
  int32_t m = 3, n = 9;
  std::vector<Column> cols = {{{0, 3.0}},
                              {{0, -1.0}},
                              {{1, 1e-11}},
                              {{0, 1.0}, {1, 2.0}},
                              {{0, -2.0}, {1, -4.0}},
                              {{0, 0.5}, {1, 1.0}},
                              {{0, 1.0}, {1, 2.0}},
                              {{0, 1.0}, {1, 2.0}, {2, 7.0}},
                              {{0, 1.0}, {1, 1.0}}};
  Matrix A, At;
  std::vector<int32_t> bkc = {LO, UP, FR};
  std::vector<int32_t> bkx = {LO, UP, RA, LO, LO, RA, FX, FR, LO};
  std::vector<double> blx = {1, 0, 0, 0, 2, -1, 4, 0, 0};
  std::vector<double> bux = {0, 6, 1, 0, 0, 3, 4, 0, 0};
  std::vector<double> cx = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<int32_t> skx = {SIMPLEX_SK_LO, SIMPLEX_SK_UP, SIMPLEX_SK_LO, SIMPLEX_SK_BS,
                              SIMPLEX_SK_LO, SIMPLEX_SK_UP, SIMPLEX_SK_FX, SIMPLEX_SK_SB,
                              SIMPLEX_SK_LO};
  std::vector<double> xx = {1, 6, 0, 2.5, 2, 3, 4, 0.5, 0};
  std::vector<double> slx = {0.5, 0, 0, 0, 0.25, 0, 0, 0, 0}, sux = {0, 0.75, 0, 0, 0, 1, 0, 0, 0};
  std::vector<int32_t> heads, next;
  int32_t nchains = 0;

  Fixture() : A(env, m, cols) {
    At = A.transpose();
    heads.assign(n, -1), next.assign(n, -1);
    std::vector<int32_t> iw1(3 * n), iw2(n + 2 * m);
    std::vector<double> dw(2 * n);
    usimplex_dupchains(env.sys, m, n, A.a, At.a, bkc.data(), 1e-10, &nchains, heads.data(),
                       next.data(), static_cast<int64_t>(iw1.size()), iw1.data(),
                       static_cast<int64_t>(iw2.size()), iw2.data(),
                       static_cast<int64_t>(dw.size()), dw.data());
  }
  std::vector<int32_t> chainof(int32_t head) const {
    std::vector<int32_t> out;
    for (int32_t j = head; j != n; j = next[j]) out.push_back(j);
    return out;
  }
  double entry(int32_t j, int32_t t) const { return A.a->val[A.a->ptrb[j] + t]; }
};

TEST(DupColumns, ChainsIgnoreFreeRows) {
  Fixture f;
  // Chains, each in index order: the two singletons of row 0 (column 2's
  // pattern is its own), and columns 3..7; free row 2 does not count, so 7
  // belongs.
  ASSERT_EQ(f.nchains, 2);
  EXPECT_EQ(f.chainof(f.heads[0]), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(f.chainof(f.heads[1]), (std::vector<int32_t>{3, 4, 5, 6, 7}));
  EXPECT_EQ(f.next[8], f.n);
  EXPECT_EQ(f.next[2], f.n);
}

// Scaling makes exact copies and records only real changes; unscaling
// brings back data and solution (keys, statuses, values, bound duals).
TEST(DupColumns, ScaleAndUnscale) {
  Fixture f;
  simplex_param param = simplextest::defaultparam();
  param.hotstart = 1;
  const auto bkx0 = f.bkx, skx0 = f.skx;
  const auto blx0 = f.blx, bux0 = f.bux, cx0 = f.cx, xx0 = f.xx, slx0 = f.slx, sux0 = f.sux;
  std::vector<int32_t> idx(f.n);
  std::vector<double> fac(f.n);
  int32_t nscaled = -1;
  const std::vector<int32_t> heads(f.heads.begin(), f.heads.begin() + f.nchains);
  const int32_t r = usimplex_scalecols(f.env.sys, &param, f.m, f.n, f.A.a, f.At.a, f.cx.data(),
                                       f.bkx.data(), f.blx.data(), f.bux.data(), f.skx.data(),
                                       f.xx.data(), f.slx.data(), f.sux.data(), nullptr, &nscaled,
                                       idx.data(), fac.data(), f.nchains, heads.data(),
                                       f.next.data());
  ASSERT_EQ(r, nscaled);
  std::vector<std::pair<int32_t, double>> rec;
  for (int32_t t = 0; t < nscaled; ++t) rec.emplace_back(idx[t], fac[t]);
  ASSERT_EQ(heads[1], 3);
  // Column 0 by -1/3; columns 1, 2, 6 (fixed), 7 (ratio 1) untouched.
  EXPECT_EQ(rec, (std::vector<std::pair<int32_t, double>>{{0, -1.0 / 3.0}, {4, -0.5}, {5, 2.0}}));
  EXPECT_EQ(f.entry(0, 0), -1.0);
  EXPECT_EQ(f.entry(4, 0), 1.0);
  EXPECT_EQ(f.entry(4, 1), 2.0);
  EXPECT_EQ(f.entry(5, 1), 2.0);
  // Column 0: LO at 1 becomes UP at -3, its lower-bound status an upper one.
  EXPECT_EQ(f.bkx[0], UP);
  EXPECT_DOUBLE_EQ(f.bux[0], -3.0);
  EXPECT_EQ(f.skx[0], SIMPLEX_SK_UP);
  EXPECT_DOUBLE_EQ(f.xx[0], -3.0);
  EXPECT_DOUBLE_EQ(f.cx[0], -1.0 / 3.0);
  EXPECT_GE(f.sux[0], 0.0);
  EXPECT_EQ(f.slx[0], 0.0);
  // Column 5 (ranged [-1, 3] at its upper bound) by 2: [-0.5, 1.5].
  EXPECT_EQ(f.bkx[5], RA);
  EXPECT_DOUBLE_EQ(f.blx[5], -0.5);
  EXPECT_DOUBLE_EQ(f.bux[5], 1.5);
  EXPECT_DOUBLE_EQ(f.xx[5], 1.5);
  // The row-wise copy follows.
  Matrix At2 = f.A.transpose();
  for (int32_t i = 0; i < f.m; ++i)
    for (int64_t e = At2.a->ptrb[i]; e < At2.a->ptre[i]; ++e)
      EXPECT_EQ(f.At.a->val[f.At.a->ptrb[i] + (e - At2.a->ptrb[i])], At2.a->val[e]);

  usimplex_unscalecols(f.env.sys, f.m, f.n, f.A.a, f.At.a, f.cx.data(), f.bkx.data(),
                       f.blx.data(), f.bux.data(), f.skx.data(), f.xx.data(), f.slx.data(),
                       f.sux.data(), nullptr, nscaled, idx.data(), fac.data());
  EXPECT_EQ(f.bkx, bkx0);
  EXPECT_EQ(f.skx, skx0);
  for (int32_t j = 0; j < f.n; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(f.blx[j], blx0[j], 1e-15);
    EXPECT_NEAR(f.bux[j], bux0[j], 1e-15);
    EXPECT_NEAR(f.cx[j], cx0[j], 1e-15);
    EXPECT_NEAR(f.xx[j], xx0[j], 1e-15);
    EXPECT_NEAR(f.slx[j], slx0[j], 1e-15);
    EXPECT_NEAR(f.sux[j], sux0[j], 1e-15);
    for (size_t t = 0; t < f.cols[j].size(); ++t)
      EXPECT_NEAR(f.entry(j, static_cast<int32_t>(t)), f.cols[j][t].second, 1e-15);
  }
}

TEST(DupColumns, Groups) {
  Fixture f;
  int32_t resp = 0;
  usimplex_dupvec dup;
  usimplex_dupvecinit(&dup);
  const int32_t total =
      usimplex_dupvecgroups(f.env.sys, &resp, &dup, f.m, f.n, f.A.a, f.At.a, f.bkc.data(),
                            f.bkx.data(), f.nchains, f.heads.data(), f.next.data());
  ASSERT_EQ(resp, 0);
  ASSERT_EQ(dup.ngroups, 2);
  const int32_t m = f.m;
  // Row 0's logical with its two singletons; the chain without the fixed
  // column 6. The tiny singleton of row 1 stays out.
  std::vector<int32_t> g0(dup.members + dup.gstart[0], dup.members + dup.gend[0]);
  std::vector<int32_t> g1(dup.members + dup.gstart[1], dup.members + dup.gend[1]);
  std::sort(g1.begin(), g1.end());
  EXPECT_EQ(g0, (std::vector<int32_t>{0, m + 0, m + 1}));
  EXPECT_EQ(g1, (std::vector<int32_t>{m + 3, m + 4, m + 5, m + 7}));
  EXPECT_EQ(total, 7);
  EXPECT_EQ(dup.groupof[m + 6], 0);
  EXPECT_EQ(dup.groupof[m + 2], 0);
  EXPECT_EQ(dup.groupof[1], 0);
  EXPECT_EQ(dup.groupof[m + 4], 2);
  usimplex_dupvecfree(f.env.sys, &dup);
  EXPECT_EQ(dup.members, nullptr);

  // Without chains nothing is grouped, not even the singletons.
  EXPECT_EQ(usimplex_dupvecgroups(f.env.sys, &resp, &dup, f.m, f.n, f.A.a, f.At.a, f.bkc.data(),
                                  f.bkx.data(), 0, f.heads.data(), f.next.data()),
            0);
  EXPECT_EQ(dup.members, nullptr);

  // Out of memory: resp 1 and no groups.
  for (int32_t k = 0; k < 4; ++k) {
    f.env.failafter(k);
    resp = 0;
    EXPECT_EQ(usimplex_dupvecgroups(f.env.sys, &resp, &dup, f.m, f.n, f.A.a, f.At.a,
                                    f.bkc.data(), f.bkx.data(), f.nchains, f.heads.data(),
                                    f.next.data()),
              0);
    f.env.failafter(-1);
    EXPECT_EQ(resp, SIMPLEX_NOMEM);
    EXPECT_EQ(dup.members, nullptr);
  }
}

}  // namespace dupcoltest
