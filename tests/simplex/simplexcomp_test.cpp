#include "simplex/simplexcomp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "simplextest.h"

namespace simplexcomp_test {

using simplextest::Column;
using simplextest::Env;
using simplextest::Matrix;

enum { LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX, FR = SIMPLEX_BK_FR, RA = SIMPLEX_BK_RA };

// The vectors of a matrix as (index, value) lists, in stored order.
std::vector<Column> contents(const spmat *a) {
  std::vector<Column> out(spmat_getnvec(a));
  for (int32_t j = 0; j < spmat_getnvec(a); ++j)
    for (int64_t s = a->ptrb[j]; s < a->ptre[j]; ++s) out[j].push_back({a->sub[s], a->val[s]});
  return out;
}

// The working problem with a solution block, and everything it holds as a
// comparable value.
struct Problem {
  Env &env;
  int32_t m, n;
  Matrix A, At;
  std::vector<int32_t> bkc, bkx, skc, skx;
  std::vector<double> cc, cx, blc, buc, blx, bux, xc, xx, y, slc, suc, slx, sux;
  double cfix = 0.0;
  simplex_param param = simplextest::defaultparam();
  simplex_comp *rec = nullptr;
  spmat *Aout = nullptr, *Atout = nullptr;

  Problem(Env &e, int32_t rows, const std::vector<Column> &cols)
      : env(e), m(rows), n(static_cast<int32_t>(cols.size())), A(e, rows, cols), bkc(m, RA),
        bkx(n, LO), skc(m, SIMPLEX_SK_BS), skx(n, SIMPLEX_SK_LO), cc(m), cx(n), blc(m), buc(m, 1.0),
        blx(n), bux(n, 1e30), xc(m), xx(n), y(m), slc(m), suc(m), slx(n), sux(n) {
    At = A.transpose();
  }
  ~Problem() {
    simplex_freecompress(env.sys, &rec);
    spmat_free(&Aout);
    spmat_free(&Atout);
  }
  struct Snapshot {
    int32_t m, n;
    std::vector<Column> A, At;
    std::vector<int32_t> bkc, bkx, skc, skx;
    std::vector<double> cc, cx, blc, buc, blx, bux, xc, xx, y, slc, suc, slx, sux;
    double cfix;
    bool operator==(const Snapshot &) const = default;
  };
  Snapshot snap() const {
    return {m, n, contents(A.a), contents(At.a), bkc, bkx, skc, skx, cc, cx, blc, buc, blx, bux,
            xc, xx, y, slc, suc, slx, sux, cfix};
  }
  int32_t compress(int32_t allfixed, int32_t dropfree, bool copy = false) {
    return simplex_compress(env.sys, &param, nullptr, &m, &n, nullptr, allfixed, dropfree,
                            cc.data(), cx.data(), &cfix, A.a, At.a, copy ? &Aout : nullptr,
                            copy ? &Atout : nullptr, bkc.data(), blc.data(), buc.data(),
                            bkx.data(), blx.data(), bux.data(), skc.data(), skx.data(), xc.data(),
                            xx.data(), y.data(), slc.data(), suc.data(), slx.data(), sux.data(),
                            &rec);
  }
  void uncompress(int32_t solsta, int32_t keepvalues = 0, int32_t keepcosts = 0) {
    simplex_info info = simplextest::resetinfo(env.sys);
    const bool copy = Aout != nullptr;
    simplex_uncompress(env.sys, nullptr, &info, keepvalues, keepcosts, 0, n, cc.data(), cx.data(),
                       &cfix, A.a, At.a, copy ? &Aout : nullptr, copy ? &Atout : nullptr,
                       bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data(), 0,
                       solsta, skc.data(), skx.data(), xc.data(), xx.data(), y.data(), slc.data(),
                       suc.data(), slx.data(), sux.data(), nullptr, nullptr, &m, &n, &rec);
    EXPECT_EQ(info.resp, 0);
  }
};

// Row 0: 3 x0 + x1 = 10 with x0 fixed at 2 (cost 5); row 1: x1 + x2 <= 5.
struct FixedExample : Problem {
  explicit FixedExample(Env &e) : Problem(e, 2, {{{0, 3.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 1.0}}}) {
    bkc = {FX, UP};
    blc = {10.0, -1e30};
    buc = {10.0, 5.0};
    bkx[0] = FX;
    blx[0] = bux[0] = 2.0;
    cx = {5.0, 1.0, 2.0};
    cfix = 0.5;
  }
};

TEST(SimplexCompress, FixedVariableFoldsIntoBoundsAndConstant) {
  Env env;
  FixedExample p(env);
  const auto before = p.snap();
  ASSERT_EQ(p.compress(1, 0), 0);
  ASSERT_NE(p.rec, nullptr);
  EXPECT_EQ(p.n, 2);
  EXPECT_EQ(p.m, 2);
  EXPECT_EQ(p.blc[0], 4.0);
  EXPECT_EQ(p.buc[0], 4.0);
  EXPECT_EQ(p.cfix, 10.5);
  EXPECT_EQ(p.cx[0], 1.0);  // x1 and x2 moved to the front
  EXPECT_EQ(p.cx[1], 2.0);
  EXPECT_EQ(spmat_getnvec(p.A.a), 2);
  EXPECT_EQ(contents(p.A.a)[0], (Column{{0, 1.0}, {1, 1.0}}));
  // A solve of the compressed problem: x1 = 4 basic, x2 at 0.
  p.xx[0] = 4.0;
  p.skx[0] = SIMPLEX_SK_BS;
  p.xc = {4.0, 4.0};
  p.skc = {SIMPLEX_SK_FX, SIMPLEX_SK_BS};
  p.y = {-1.0, 0.0};
  p.uncompress(SIMPLEX_SOL_OPTIMAL);
  EXPECT_EQ(p.n, 3);
  EXPECT_EQ(p.blc[0], 10.0);
  EXPECT_EQ(p.buc[0], 10.0);
  EXPECT_EQ(p.cfix, 0.5);
  EXPECT_EQ(p.xx[0], 2.0);
  EXPECT_EQ(p.skx[0], SIMPLEX_SK_FX);
  EXPECT_EQ(p.xx[1], 4.0);
  EXPECT_EQ(p.xc[0], 10.0);  // at its fixed bound
  EXPECT_EQ(p.slx[0], 8.0);  // 5 - 3 * (-1)
  const auto after = p.snap();
  EXPECT_EQ(after.A, before.A);
  EXPECT_EQ(after.At, before.At);
  EXPECT_EQ(after.cx, before.cx);
}

// Row 0 is free with cost 1 and entries 2 (x0) and -1 (x1).
TEST(SimplexCompress, FreeRowFoldsIntoCosts) {
  Env env;
  Problem p(env, 2, {{{0, 2.0}, {1, 1.0}}, {{0, -1.0}}});
  p.bkc = {FR, RA};
  p.cc = {1.0, 0.0};
  p.cx = {3.0, 4.0};
  ASSERT_EQ(p.compress(1, 1), 0);
  EXPECT_EQ(p.m, 1);
  EXPECT_EQ(p.cx[0], 5.0);
  EXPECT_EQ(p.cx[1], 3.0);
  EXPECT_EQ(spmat_getvlen(p.A.a), 1);
  p.xx = {0.5, 2.0};
  p.y[0] = 0.25;
  p.uncompress(SIMPLEX_SOL_OPTIMAL);
  EXPECT_EQ(p.m, 2);
  EXPECT_EQ(p.cx[0], 3.0);
  EXPECT_EQ(p.cx[1], 4.0);
  EXPECT_EQ(p.skc[0], SIMPLEX_SK_BS);
  EXPECT_EQ(p.y[0], -1.0);
  EXPECT_EQ(p.y[1], 0.25);
  EXPECT_EQ(p.xc[0], 2.0 * 0.5 - 2.0);
}

TEST(SimplexCompress, NothingToRemoveAndBasicFixedAtHotStart) {
  Env env;
  {
    Problem p(env, 2, {{{0, 1.0}}, {{1, 1.0}}});
    const auto before = p.snap();
    EXPECT_EQ(p.compress(1, 0), 0);
    EXPECT_EQ(p.rec, nullptr);
    EXPECT_TRUE(p.snap() == before);
  }
  {
    FixedExample p(env);
    p.param.hotstart = 1;
    p.skx[0] = SIMPLEX_SK_BS;
    EXPECT_EQ(p.compress(0, 0), 0);  // the basic fixed variable stays
    EXPECT_EQ(p.rec, nullptr);
    EXPECT_EQ(p.n, 3);
    EXPECT_EQ(p.compress(1, 0), 0);  // unless all fixed ones go
    EXPECT_EQ(p.n, 2);
    p.uncompress(SIMPLEX_SOL_OPTIMAL);
  }
}

// Removed items first, in the middle and last: the kept ones move to the
// front in order and the removed ones fill the end from the last place
// down, in both modes; the undo puts every kept item's values back.
TEST(SimplexCompress, KeptItemsInOrderThenRemovedFromTheEnd) {
  Env env;
  for (const bool copy : {false, true}) {
    std::vector<Column> cols;
    for (int32_t j = 0; j < 6; ++j) cols.push_back({{j % 5, 1.0 + j}});
    Problem p(env, 5, cols);
    for (int32_t i : {0, 3}) p.bkc[i] = FR;
    for (int32_t j : {0, 2, 5}) p.bkx[j] = FX, p.blx[j] = p.bux[j] = 1.0;
    for (int32_t i = 0; i < 5; ++i) p.slc[i] = 100.0 + i;
    for (int32_t j = 0; j < 6; ++j) p.slx[j] = 200.0 + j;
    const auto before = p.snap();
    ASSERT_EQ(p.compress(1, 1, copy), 0);
    ASSERT_EQ(p.m, 3);
    ASSERT_EQ(p.n, 3);
    EXPECT_EQ(p.slc, (std::vector<double>{101, 102, 104, 103, 100}));
    EXPECT_EQ(p.bkc, (std::vector<int32_t>{RA, RA, RA, FR, FR}));
    EXPECT_EQ(p.slx, (std::vector<double>{201, 203, 204, 205, 202, 200}));
    EXPECT_EQ(p.bkx, (std::vector<int32_t>{LO, LO, LO, FX, FX, FX}));
    p.uncompress(SIMPLEX_SOL_OPTIMAL);
    EXPECT_EQ(p.bkc, before.bkc);
    EXPECT_EQ(p.bkx, before.bkx);
    for (int32_t i : {1, 2, 4}) EXPECT_EQ(p.slc[i], before.slc[i]);
    for (int32_t j : {1, 3, 4}) EXPECT_EQ(p.slx[j], before.slx[j]);
  }
}

// Copy mode leaves A and At and builds compressed copies; certificate
// statuses give removed items zero values and duals.
TEST(SimplexCompress, CopyModeAndCertificates) {
  for (int32_t solsta : {SIMPLEX_SOL_PRIMCER, SIMPLEX_SOL_DUALCER}) {
    Env env;
    FixedExample p(env);
    const auto before = p.snap();
    ASSERT_EQ(p.compress(1, 0, true), 0);
    ASSERT_NE(p.Aout, nullptr);
    EXPECT_EQ(contents(p.A.a), before.A);
    EXPECT_EQ(contents(p.Aout), (std::vector<Column>{{{0, 1.0}, {1, 1.0}}, {{1, 1.0}}}));
    EXPECT_EQ(contents(p.Atout), (std::vector<Column>{{{0, 1.0}}, {{0, 1.0}, {1, 1.0}}}));
    p.uncompress(solsta);
    EXPECT_EQ(p.Aout, nullptr);
    EXPECT_EQ(p.Atout, nullptr);
    EXPECT_EQ(p.xx[0], 0.0);
    EXPECT_EQ(p.blc[0], 10.0);
    EXPECT_EQ(p.cfix, 0.5);
  }
  Env env;
  Problem p(env, 2, {{{0, 2.0}, {1, 1.0}}, {{0, -1.0}}});
  p.bkc = {FR, RA};
  p.cc = {1.0, 0.0};
  ASSERT_EQ(p.compress(1, 1), 0);
  p.uncompress(SIMPLEX_SOL_DUALCER);
  EXPECT_EQ(p.y[0], 0.0);
  p.cc = {1.0, 0.0};
  ASSERT_EQ(p.compress(1, 1), 0);
  p.uncompress(SIMPLEX_SOL_DUALCER, 0, 1);  // keepcosts
  EXPECT_EQ(p.y[0], -1.0);
}

// Every failing allocation leaves the problem exactly as on entry, in both
// modes (the matrices are touched only after the last allocation that can
// fail in place).
TEST(SimplexCompress, AllocationFailureLeavesEverything) {
  for (bool copy : {false, true}) {
    Env env;
    Problem p(env, 3, {{{0, 3.0}, {2, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 1.0}, {2, 2.0}}, {{2, 1.0}}});
    p.bkc = {FX, FR, UP};
    p.blc = {10.0, 0.0, -1e30};
    p.buc = {10.0, 0.0, 5.0};
    p.cc = {0.0, 1.0, 0.0};
    p.bkx[0] = p.bkx[3] = FX;
    p.blx[0] = p.bux[0] = 2.0;
    p.blx[3] = p.bux[3] = -1.0;
    p.cx = {5.0, 1.0, 2.0, 3.0};
    const auto before = p.snap();
    const int32_t fails = simplextest::allocsweep(
        env, 1, [&] { return p.compress(1, 1, copy); },
        [&] {
          EXPECT_EQ(p.rec, nullptr);
          EXPECT_EQ(p.Aout, nullptr);
          EXPECT_TRUE(p.snap() == before);
        });
    EXPECT_GT(fails, 5);
    ASSERT_NE(p.rec, nullptr);
    p.uncompress(SIMPLEX_SOL_OPTIMAL);
    const auto after = p.snap();
    EXPECT_EQ(after.A, before.A);
    EXPECT_EQ(after.At, before.At);
    EXPECT_EQ(after.blc, before.blc);
    EXPECT_EQ(after.cx, before.cx);
    EXPECT_EQ(after.cfix, before.cfix);
  }
}

// The in-place restore hands back the pair a transpose there and back
// gives: A's columns sorted by row and At's rows by column, both packed from
// the pool's start, whatever order A's columns had before.
TEST(SimplexCompress, RestoreSortsBothMatrices) {
  Env env;
  Problem p(env, 3, {{{2, 1.0}, {0, 3.0}}, {{1, 1.0}, {0, 1.0}}, {{2, 2.0}, {1, 4.0}}, {{2, 1.0}}});
  p.bkc = {RA, FR, RA};
  p.bkx[1] = FX;
  p.blx[1] = p.bux[1] = 0.5;
  const auto before = p.snap();
  ASSERT_EQ(p.compress(1, 1), 0);
  ASSERT_NE(p.rec, nullptr);
  p.uncompress(SIMPLEX_SOL_OPTIMAL, 1, 1);
  const std::vector<Column> sorted = {
      {{0, 3.0}, {2, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 4.0}, {2, 2.0}}, {{2, 1.0}}};
  EXPECT_EQ(contents(p.A.a), sorted);
  EXPECT_EQ(contents(p.At.a), before.At);
  for (const spmat *a : {p.A.a, p.At.a}) {
    int64_t c = spmat_getpoolstart(a);
    for (int32_t j = 0; j < spmat_getnvec(a); c = a->ptre[j++]) EXPECT_EQ(a->ptrb[j], c);
    EXPECT_EQ(a->ffree, c);
  }
}

// Every netlib problem of the test data with random variables fixed and
// random rows made free: the round trip restores matrix, bounds, costs and
// constant bit for bit.
TEST(SimplexCompress, NetlibRoundTrip) {
  const auto paths = simplextest::netlibpaths();
  ASSERT_GE(paths.size(), 10u);
  std::mt19937 gen(3);
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    simplextest::NetlibLp lp;
    ASSERT_TRUE(simplextest::readnetlib(path, lp));
    Env env;
    Problem p(env, lp.m, lp.cols);
    p.bkc = lp.bkc, p.blc = lp.blc, p.buc = lp.buc;
    p.bkx = lp.bkx, p.blx = lp.blx, p.bux = lp.bux, p.cx = lp.cx, p.cfix = lp.cfix;
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    for (int32_t j = 0; j < p.n; ++j)
      if (gen() % 5 == 0) p.bkx[j] = FX, p.blx[j] = p.bux[j] = u(gen);
    for (int32_t i = 0; i < p.m; ++i) {
      p.cc[i] = gen() % 3 == 0 ? u(gen) : 0.0;
      if (gen() % 10 == 0) p.bkc[i] = FR;
    }
    const auto before = p.snap();
    ASSERT_EQ(p.compress(1, 1), 0);
    ASSERT_NE(p.rec, nullptr);
    EXPECT_LT(p.n, lp.n);
    p.uncompress(SIMPLEX_SOL_OPTIMAL, 1, 1);
    const auto after = p.snap();
    EXPECT_EQ(after.m, before.m);
    EXPECT_EQ(after.n, before.n);
    EXPECT_TRUE(after.A == before.A);
    EXPECT_TRUE(after.At == before.At);
    EXPECT_EQ(after.bkc, before.bkc);
    EXPECT_EQ(after.blc, before.blc);
    EXPECT_EQ(after.buc, before.buc);
    EXPECT_EQ(after.bkx, before.bkx);
    EXPECT_EQ(after.blx, before.blx);
    EXPECT_EQ(after.bux, before.bux);
    EXPECT_EQ(after.cc, before.cc);
    EXPECT_EQ(after.cx, before.cx);
    EXPECT_EQ(after.cfix, before.cfix);
  }
}

// An undo that leaves the matrices compressed (their owner drops them)
// completes the removed rows and columns from the saved entries with the
// same bits as the undo that rebuilds them: columns in shuffled row order,
// random values in the solution, netlib problems with random fixings and
// free rows.
TEST(SimplexCompress, DroppedMatricesGiveTheSameSolution) {
  const auto paths = simplextest::netlibpaths();
  ASSERT_GE(paths.size(), 10u);
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-3.0, 3.0), big(-1e4, 1e4);
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    simplextest::NetlibLp lp;
    ASSERT_TRUE(simplextest::readnetlib(path, lp));
    std::vector<Column> cols = lp.cols;
    for (Column &c : cols) std::shuffle(c.begin(), c.end(), gen);
    std::vector<int32_t> fixed(lp.n), freerow(lp.m);
    for (int32_t &f : fixed) f = gen() % 5 == 0;
    for (int32_t &f : freerow) f = gen() % 4 == 0;
    const uint32_t seed = gen();
    auto make = [&](Env &env) {
      auto p = std::make_unique<Problem>(env, lp.m, cols);
      p->bkc = lp.bkc, p->blc = lp.blc, p->buc = lp.buc;
      p->bkx = lp.bkx, p->blx = lp.blx, p->bux = lp.bux, p->cx = lp.cx, p->cfix = lp.cfix;
      std::mt19937 g(seed);
      for (int32_t j = 0; j < p->n; ++j)
        if (fixed[j]) p->bkx[j] = FX, p->blx[j] = p->bux[j] = u(g);
      for (int32_t i = 0; i < p->m; ++i) {
        p->cc[i] = g() % 3 == 0 ? u(g) : 0.0;
        if (freerow[i]) p->bkc[i] = FR;
      }
      for (auto *v : {&p->xc, &p->y, &p->slc, &p->suc, &p->xx, &p->slx, &p->sux})
        for (double &x : *v) x = big(g);
      return p;
    };
    Env env1, env2;
    auto rebuilt = make(env1), dropped = make(env2);
    ASSERT_EQ(rebuilt->compress(1, 1), 0);
    ASSERT_EQ(dropped->compress(1, 1), 0);
    ASSERT_NE(dropped->rec, nullptr);
    dropped->rec->dropmatrices = 1;
    rebuilt->uncompress(SIMPLEX_SOL_OPTIMAL);
    dropped->uncompress(SIMPLEX_SOL_OPTIMAL);
    auto a = rebuilt->snap(), b = dropped->snap();
    a.A = b.A = {};
    a.At = b.At = {};
    EXPECT_TRUE(a == b);
  }
}

}  // namespace simplexcomp_test
