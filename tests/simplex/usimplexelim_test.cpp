// Column elimination for a feasibility start and its restoration.
#include <gtest/gtest.h>

#include "simplextest.h"

#include "simplex/usimplexelim.h"

namespace elimtest {

using simplextest::Column;

constexpr int32_t LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX,
                  FR = SIMPLEX_BK_FR, RA = SIMPLEX_BK_RA;

struct Elim {
  simplextest::Env env;
  int32_t m, n;
  simplextest::Matrix A;
  std::vector<int32_t> bkc, bkx, list, sbkc, sbkx, skx;
  std::vector<double> blc, buc, blx, bux, cc, cx, lo, up, scc, scx, xc, xx;
  Elim(int32_t rows, const std::vector<Column> &cols)
      : m(rows), n(static_cast<int32_t>(cols.size())), A(env, rows, cols) {
    list.assign(n, 0), sbkc.assign(m, -1), sbkx.assign(n, -1), skx.assign(n, SIMPLEX_SK_LO);
    lo.assign(n, 0.0), up.assign(n, 0.0), scc.assign(m, 0.0), scx.assign(n, 0.0);
    xc.assign(m, 0.0), xx.assign(n, 0.0);
  }
  int32_t eliminate() {
    return usimplex_elimcols(env.sys, m, n, A, bkc.data(), blc.data(), buc.data(), bkx.data(),
                             blx.data(), bux.data(), cc.data(), cx.data(), list.data(), lo.data(),
                             up.data(), scc.data(), scx.data(), sbkc.data(), sbkx.data(), m,
                             3 * m);
  }
  // The logicals form the basis with the activities of xx.
  void restore(simplex_param *param, int32_t count) {
    std::vector<int32_t> basis(m);
    std::vector<double> xb(m, 0.0);
    for (int32_t i = 0; i < m; ++i) basis[i] = i;
    for (int32_t j = 0; j < n; ++j)
      for (int64_t e = A.a->ptrb[j]; e < A.a->ptre[j]; ++e)
        xb[A.a->sub[e]] += A.a->val[e] * xx[j];
    usimplex_restorecols(env.sys, param, m, n, A, bkc.data(), blc.data(), buc.data(),
                         bkx.data(), blx.data(), bux.data(), cc.data(), cx.data(), skx.data(),
                         xc.data(), xx.data(), count, list.data(), lo.data(), up.data(),
                         scc.data(), scx.data(), sbkc.data(), sbkx.data(), basis.data(),
                         xb.data(), 2 * m);
  }
};

// Variable 0 goes by the decrease test (an upper-bounded column in a <=
// row); the restoration must move it down into the row, not up.
TEST(ColumnElimination, DecreaseOfVariableZeroRestoresFeasibility) {
  Elim e(1, {{{0, 1.0}}, {{0, 1.0}}});
  e.bkc = {UP}, e.blc = {0}, e.buc = {2};
  e.bkx = {UP, RA}, e.blx = {0, 0}, e.bux = {5, 1};
  e.cc = {0}, e.cx = {3, -1};
  ASSERT_EQ(e.eliminate(), 1);
  EXPECT_EQ(e.list[0], -1);
  EXPECT_EQ(e.bkx[0], FX);
  EXPECT_EQ(e.blx[0], 5.0);
  EXPECT_EQ(e.bkc[0], FR);
  EXPECT_EQ(e.cx, (std::vector<double>{0, 0}));
  e.xx = {5.0, 1.0};  // a feasible point of the reduced problem
  simplex_param param = simplextest::defaultparam();
  param.hotstart = 0;
  e.restore(&param, 1);
  EXPECT_EQ(param.hotstart, 4);
  EXPECT_EQ(e.bkx, (std::vector<int32_t>{UP, RA}));
  EXPECT_EQ(e.bux[0], 5.0);
  EXPECT_EQ(e.bkc[0], UP);
  EXPECT_EQ(e.skx[0], SIMPLEX_SK_SB);
  EXPECT_DOUBLE_EQ(e.xx[0], 1.0);
  EXPECT_DOUBLE_EQ(e.xc[0], 2.0);
  EXPECT_EQ(e.cx, (std::vector<double>{3, -1}));
}

// Which columns go: an increase of a lower-bounded column in >= rows, a
// free column fixed at 0, never RA, FX or empty columns, and a row freed by
// one column counts as free for the next.
TEST(ColumnElimination, WhichColumnsGo) {
  Elim e(2, {{{0, 2.0}}, {{0, 1.0}, {1, -1.0}}, {}, {{1, 1.0}}, {{1, 1.0}}, {{0, 1.0}}});
  e.bkc = {LO, LO}, e.blc = {1, 1}, e.buc = {0, 0};
  e.bkx = {LO, FR, LO, RA, FX, LO}, e.blx = {-1, 0, 0, 0, 2, 0}, e.bux = {0, 0, 0, 1, 2, 0};
  e.cc = {1, 1}, e.cx = {1, 1, 1, 1, 1, 1};
  ASSERT_EQ(e.eliminate(), 3);
  // Column 0 (+) frees row 0; column 1 then passes on row 1 by decreasing
  // (a < 0 in a >= row); column 5 sits in the freed row 0.
  EXPECT_EQ(std::vector<int32_t>(e.list.begin(), e.list.begin() + 3),
            (std::vector<int32_t>{1, -2, 6}));
  EXPECT_EQ(e.bkx, (std::vector<int32_t>{FX, FX, LO, RA, FX, FX}));
  EXPECT_EQ(e.blx[0], -1.0);
  EXPECT_EQ(e.blx[1], 0.0);
  EXPECT_EQ(e.bkc, (std::vector<int32_t>{FR, FR}));
  EXPECT_EQ(e.sbkc, (std::vector<int32_t>{LO, LO}));
  EXPECT_EQ(e.scc, (std::vector<double>{1, 1}));
  // Restored from x = (fixed values, 0, 0.5, 2, fixed 0): every row back
  // within its bounds.
  e.xx = {-1.0, 0.0, 0.0, 0.5, 2.0, 0.0};
  simplex_param param = simplextest::defaultparam();
  e.restore(&param, 3);
  EXPECT_EQ(e.bkc, (std::vector<int32_t>{LO, LO}));
  EXPECT_GE(e.xc[0], 1.0 - 1e-12);
  EXPECT_GE(e.xc[1], 1.0 - 1e-12);
  EXPECT_EQ(e.bkx, (std::vector<int32_t>{LO, FR, LO, RA, FX, LO}));
}

TEST(ColumnElimination, NothingToRemoveKeepsTheCosts) {
  Elim e(1, {{{0, 1.0}}});
  e.bkc = {FX}, e.blc = {1}, e.buc = {1};
  e.bkx = {LO}, e.blx = {0}, e.bux = {0};
  e.cc = {2}, e.cx = {3};
  EXPECT_EQ(e.eliminate(), 0);
  EXPECT_EQ(e.cc, (std::vector<double>{2}));
  EXPECT_EQ(e.cx, (std::vector<double>{3}));
  EXPECT_EQ(e.scc, (std::vector<double>{0}));
}

}  // namespace elimtest
