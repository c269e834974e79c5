#include "simplex/bsimplex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lu/ludat.h"
#include "lu/lufac.h"
#include "simplextest.h"

namespace bsimplex_test {

using simplextest::Column;
using simplextest::Env;
using simplextest::Matrix;

constexpr int32_t BS = SIMPLEX_SK_BS, LO = SIMPLEX_SK_LO;

// Four rows and six columns; the basic keys (logical 0, columns 1, 3 and 4)
// give a nonsingular basis. extra rows are appended with entries in the
// nonbasic columns 0, 2 and 5 only.
std::vector<Column> columns(int32_t extra = 0) {
  std::vector<Column> c{{{0, 1.0}, {2, 1.0}}, {{1, 2.0}, {3, -1.0}}, {{0, -1.0}, {1, 1.0}, {3, 2.0}},
                        {{2, 3.0}},           {{0, 0.5}, {3, 1.0}}, {{1, 4.0}}};
  for (int32_t r = 0; r < extra; ++r) {
    c[0].push_back({4 + r, 1.0});
    c[2].push_back({4 + r, -2.0});
    c[5].push_back({4 + r, 0.5});
  }
  return c;
}

struct Object {
  Env env;
  simplex_param param = simplextest::defaultparam();
  Matrix A;
  bsimplex *o = nullptr;
  int32_t m = 4, n = 6;
  std::vector<int32_t> skc{BS, LO, LO, LO}, skx{LO, BS, LO, BS, BS, LO};
  std::vector<int32_t> iwork;
  std::vector<double> dwork;
  int32_t bnumcon = -1;
  int32_t *list = nullptr;
  lu *factor = nullptr;
  explicit Object(int32_t maxdim = 4) : A(env, 4, columns()) {
    o = bsimplex_create(env.sys, &param, maxdim);
    EXPECT_NE(o, nullptr);
    iwork.assign(64, 0);
    dwork.assign(64, 0.0);
  }
  ~Object() { bsimplex_free(&o); }
  int32_t factorbasis(int32_t verify, int32_t fixextra = 0, int32_t deblev = 0, int32_t newdim = 0,
                      bool counts = true) {
    return bsimplex_factorbasis(deblev, 0, o, verify, fixextra, newdim, m, n, A, skc.data(),
                                skx.data(), counts ? &bnumcon : nullptr, &list, &factor,
                                static_cast<int64_t>(iwork.size()), iwork.data(),
                                static_cast<int64_t>(dwork.size()), dwork.data());
  }
  // Problem with `extra` rows appended (their logicals basic).
  void addrows(int32_t extra) {
    A = Matrix(env, 4 + extra, columns(extra));
    m = 4 + extra;
    skc.resize(m, BS);
  }
  int32_t numfactor() const { return o->factor->stats.numfactor; }
  std::vector<int32_t> basis() const { return {o->basis, o->basis + o->basisdim}; }
};

TEST(SimplexBasisObject, CreatedEmpty) {
  Object b;
  EXPECT_EQ(b.o->maxdim, 4);
  EXPECT_EQ(bsimplex_getbasisdim(b.o), 0);
  EXPECT_EQ(b.o->weightsvalid, 0);
  EXPECT_EQ(b.o->weightskind, 2);
  EXPECT_EQ(bsimplex_getlu(b.o), b.o->factor);
  EXPECT_EQ(ludat_gettol(b.o->factor, LU_TOL_RELPIV), b.param.tolabspiv);
  EXPECT_FALSE(ludat_isfactored(b.o->factor));
  bsimplex *none = nullptr;
  bsimplex_free(&none);
  // Every allocation of the creation failing in turn: NULL, nothing left.
  simplextest::allocsweep(
      b.env, 1,
      [&] {
        bsimplex *x = bsimplex_create(b.env.sys, &b.param, 7);
        const int32_t r = x ? 0 : 1;
        bsimplex_free(&x);
        return r;
      },
      [] {});
}

TEST(SimplexBasisObject, SameKeysAndMatrixFactorOnce) {
  Object b;
  ASSERT_EQ(b.factorbasis(2), 0);
  EXPECT_EQ(b.bnumcon, 4);
  EXPECT_EQ(b.basis(), (std::vector<int32_t>{0, 5, 7, 8}));
  EXPECT_EQ(b.list, bsimplex_getbasis(b.o));
  EXPECT_EQ(b.factor, b.o->factor);
  EXPECT_TRUE(ludat_isfactored(b.factor));
  EXPECT_EQ(b.numfactor(), 1);
  ASSERT_EQ(b.factorbasis(2, 0, 1), 0);
  EXPECT_EQ(b.numfactor(), 1);
  EXPECT_NE(b.env.log.find("First LU check: 1 numcon: 4\n"), std::string::npos);
  EXPECT_NE(b.env.log.find("Second LU check: 1 lu_verify: 2\n"), std::string::npos);
  EXPECT_NE(b.env.log.find("luisok : 1 r: 0 numcon: 4 bnumcon: 4\n"), std::string::npos);
  // A changed value of a nonbasic column changes nothing.
  b.A.a->val[b.A.a->ptrb[5]] = 8.0;
  ASSERT_EQ(b.factorbasis(2), 0);
  EXPECT_EQ(b.numfactor(), 1);
  // The entries of a basic column in another order are the same column.
  spmat *a = b.A.a;
  std::swap(a->sub[a->ptrb[4]], a->sub[a->ptrb[4] + 1]);
  std::swap(a->val[a->ptrb[4]], a->val[a->ptrb[4] + 1]);
  ASSERT_EQ(b.factorbasis(2), 0);
  EXPECT_EQ(b.numfactor(), 1);
  // One changed value of a basic column: the second check fails, and at
  // level 1 the factor is only dropped, at level 2 refactored.
  b.A.a->val[b.A.a->ptrb[3]] = 3.5;
  b.env.log.clear();
  ASSERT_EQ(b.factorbasis(1, 0, 1), 0);
  EXPECT_NE(b.env.log.find("Second LU check: 0 lu_verify: 1\n"), std::string::npos);
  EXPECT_FALSE(ludat_isfactored(b.o->factor));
  EXPECT_EQ(b.numfactor(), 1);
  ASSERT_EQ(b.factorbasis(2), 0);
  EXPECT_EQ(b.numfactor(), 2);
  EXPECT_TRUE(ludat_isfactored(b.o->factor));
  EXPECT_EQ(b.o->colval[b.o->colptr[2]], 3.5);  // position 2 holds column 3
  // Level 0 verifies nothing and leaves the factor alone.
  ASSERT_EQ(b.factorbasis(0), 0);
  EXPECT_TRUE(ludat_isfactored(b.o->factor));
}

TEST(SimplexBasisObject, KeyCounts) {
  {  // fewer basic keys than rows
    Object b;
    b.skx[4] = LO;
    EXPECT_EQ(b.factorbasis(2), 26);
    EXPECT_EQ(b.bnumcon, 3);
    EXPECT_FALSE(ludat_isfactored(b.o->factor));
  }
  for (int32_t maxdim : {4, 6}) {
    SCOPED_TRACE(maxdim);
    // One basic key too many: 20 without fixextra, and the keys stay.
    Object b(maxdim);
    b.skc[1] = BS;
    EXPECT_EQ(b.factorbasis(2), 20);
    EXPECT_EQ(b.skx[4], BS);
    EXPECT_FALSE(ludat_isfactored(b.o->factor));
    // With fixextra the last in scan order (structurals after logicals)
    // becomes superbasic and the rest factors.
    EXPECT_EQ(b.factorbasis(2, 1), 0);
    EXPECT_EQ(b.skx[4], SIMPLEX_SK_SB);
    EXPECT_EQ(b.bnumcon, 4);
    EXPECT_EQ(b.basis(), (std::vector<int32_t>{0, 1, 5, 7}));
    EXPECT_TRUE(ludat_isfactored(b.o->factor));
    // An unchanged list with one more basic key elsewhere.
    b.skx[5] = BS;
    EXPECT_EQ(b.factorbasis(2), 20);
    EXPECT_EQ(b.skx[5], BS);
    EXPECT_EQ(b.factorbasis(2, 1), 0);
    EXPECT_EQ(b.skx[5], SIMPLEX_SK_SB);
    EXPECT_EQ(b.numfactor(), 1);
  }
}

TEST(SimplexBasisObject, WeightsFollowTheList) {
  Object b(6);
  ASSERT_EQ(b.factorbasis(2), 0);
  const std::vector<double> roww{1, 2, 3, 4, 5, 6}, colw{10, 11, 12, 13, 14, 15};
  bsimplex_saveweights(b.o, 1, 4, roww.data(), colw.data());
  EXPECT_EQ(b.o->weightskind, 1);
  std::vector<double> r(4, 0.0), c(6, 0.0);
  EXPECT_EQ(bsimplex_restoreweights(b.env.sys, b.o, 4, 6, r.data(), c.data()), 1);
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(c[1], 11);
  EXPECT_EQ(c[4], 14);
  EXPECT_EQ(c[0], 0);  // nonbasic: untouched
  // The same keys: the weights stay.
  ASSERT_EQ(b.factorbasis(2), 0);
  EXPECT_EQ(b.o->weightsvalid, 1);
  // Rows added as basic logicals: they stay too.
  b.addrows(2);
  ASSERT_EQ(b.factorbasis(2, 0, 1), 0);
  EXPECT_NE(b.env.log.find("Basis dim is larger: 4 numcon: 6\n"), std::string::npos);
  EXPECT_EQ(b.o->weightsvalid, 1);
  EXPECT_EQ(b.bnumcon, 6);
  EXPECT_TRUE(ludat_isfactored(b.o->factor));
  // A row removed: dropped.
  b.m = 5;
  b.skc.resize(5);
  b.A = Matrix(b.env, 5, columns(1));
  ASSERT_EQ(b.factorbasis(2), 0);
  EXPECT_EQ(b.o->weightsvalid, 0);
  EXPECT_EQ(bsimplex_restoreweights(b.env.sys, b.o, 5, 6, r.data(), c.data()), 0);
  // A changed list drops them as well.
  bsimplex_saveweights(b.o, 2, 5, roww.data(), colw.data());
  b.skc[4] = LO;
  b.skx[5] = BS;
  ASSERT_EQ(b.factorbasis(2), 0);
  EXPECT_EQ(b.o->weightsvalid, 0);
  bsimplex_saveweights(nullptr, 1, 0, nullptr, nullptr);
  bsimplex_dropweights(nullptr);
  EXPECT_EQ(bsimplex_restoreweights(b.env.sys, nullptr, 0, 0, nullptr, nullptr), 0);
}

TEST(SimplexBasisObject, GrowthKeepsTheList) {
  Object b;
  ASSERT_EQ(b.factorbasis(2), 0);
  const std::vector<int32_t> list = b.basis();
  lu *old = b.o->factor;
  // Growth that fails at each of its allocations leaves the object as it was.
  b.addrows(2);
  simplextest::allocsweep(b.env, 1, [&] { return b.factorbasis(0, 0, 0, 8, false); }, [&] {
    EXPECT_EQ(b.o->maxdim, 4);
    EXPECT_EQ(b.o->factor, old);
    EXPECT_EQ(b.basis(), list);
    EXPECT_TRUE(ludat_isfactored(b.o->factor));
  });
  EXPECT_EQ(b.o->maxdim, 8);
  EXPECT_EQ(std::vector<int32_t>(b.list, b.list + 4), list);
  EXPECT_EQ(ludat_getmaxnrow(b.o->factor), 8);
  ASSERT_EQ(b.factorbasis(2), 0);
  EXPECT_EQ(b.bnumcon, 6);
  EXPECT_TRUE(ludat_isfactored(b.o->factor));
}

// Out of memory anywhere in a refactorization: result 1, never an exit;
// the object stays usable and a later call succeeds.
TEST(SimplexBasisObject, AllocationFailuresOfARefactorization) {
  Object b;
  const int32_t failed = simplextest::allocsweep(b.env, 1, [&] { return b.factorbasis(2); }, [&] {
    EXPECT_EQ(b.o->colcap, 0);
    EXPECT_EQ(b.basis(), (std::vector<int32_t>{0, 5, 7, 8}));
  });
  EXPECT_GE(failed, 9);  // work arrays, the LU storage and the stored columns
  EXPECT_TRUE(ludat_isfactored(b.o->factor));
  // bsimplex_updatebasis alone: no stored columns are left to point into.
  Object c;
  ASSERT_EQ(c.factorbasis(2), 0);
  c.o->colcap = 0;  // as if the columns had never been stored
  c.env.failafter(0);
  EXPECT_EQ(bsimplex_updatebasis(0, c.o, 4, c.A, 1), 1);
  c.env.failafter(-1);
  EXPECT_EQ(c.o->colcap, 0);
  EXPECT_EQ(c.o->colsub, nullptr);
  for (int32_t i = 0; i <= 4; ++i) EXPECT_EQ(c.o->colptr[i], 0);
  // The next verification fails on the missing columns and refactors.
  ASSERT_EQ(c.factorbasis(2), 0);
  EXPECT_EQ(c.numfactor(), 2);
}

TEST(SimplexBasisObject, Remap) {
  Object b;
  ASSERT_EQ(b.factorbasis(2), 0);  // list 0, 5, 7, 8
  const std::vector<int32_t> rowmap{0, -1, 1, 2}, colmap{0, -1, 1, 2, 3, 4};
  EXPECT_EQ(bsimplex_remapbasis(b.o, 4, 6, 6, rowmap.data(), colmap.data()), 0);
  EXPECT_EQ(b.basis(), (std::vector<int32_t>{0, 4 + 6, 4 + 2, 4 + 3}));
  EXPECT_EQ(bsimplex_remapbasis(b.o, 3, 6, 6, rowmap.data(), colmap.data()), 0);
  EXPECT_EQ(b.o->basisdim, 0);
}

TEST(SimplexBasisObject, NormEstimates) {
  Object b;
  std::vector<double> y(4), work(12);
  const int32_t logicals[] = {0, 1, 2, 3};
  double est = 0.0;
  EXPECT_EQ(bsimplex_normest(b.env.sys, 4, b.A, logicals, &est, y.data(), 8, work.data()), 0);
  EXPECT_EQ(est, 1.0);
  ASSERT_EQ(b.factorbasis(2), 0);
  // |B|_1 = 3 (columns 1 and 3); the estimate is a lower bound.
  EXPECT_EQ(bsimplex_normest(b.env.sys, 4, b.A, b.o->basis, &est, y.data(), 8, work.data()), 0);
  EXPECT_LE(est, 3.0);
  EXPECT_GE(est, 1.0);
  double nb = 0.0, nbi = 0.0;
  EXPECT_EQ(bsimplex_condest(b.env.sys, b.o->factor, 4, b.o->basis, b.A, &nb, &nbi, 12,
                             work.data()),
            0);
  EXPECT_EQ(nb, est);
  EXPECT_GT(nbi, 0.0);
  EXPECT_DEATH(bsimplex_condest(b.env.sys, b.o->factor, 4, b.o->basis, b.A, &nb, &nbi, 11,
                                work.data()),
               "Space. demand: 12 supply: 11");
  // No rows: 1.0 without the estimator.
  Object e(0);
  EXPECT_EQ(bsimplex_invnormest(e.o->factor, &est, nullptr, 0, nullptr), 0);
  EXPECT_EQ(est, 1.0);
  EXPECT_EQ(bsimplex_normest(e.env.sys, 0, e.A, nullptr, &est, nullptr, 0, nullptr), 0);
  EXPECT_EQ(est, 0.0);
}

// B lower bidiagonal with -1e9 below the diagonal: B^-1 holds 1e27.
TEST(SimplexBasisObject, OverflowingEstimate) {
  Env env;
  const simplex_param param = simplextest::defaultparam();
  std::vector<Column> cols;
  for (int32_t j = 0; j < 4; ++j) {
    cols.push_back({{j, 1.0}});
    if (j < 3) cols[j].push_back({j + 1, -1e9});
  }
  Matrix A(env, 4, cols);
  bsimplex *o = bsimplex_create(env.sys, &param, 4);
  std::vector<int32_t> skc(4, LO), skx(4, BS), iw(8);
  std::vector<double> dw(12);
  ASSERT_EQ(bsimplex_factorbasis(0, 0, o, 2, 0, 4, 4, 4, A, skc.data(), skx.data(), nullptr,
                                 nullptr, nullptr, 8, iw.data(), 4, dw.data()),
            26);  // without bnumcon the list is not built
  int32_t bn = 0;
  ASSERT_EQ(bsimplex_factorbasis(0, 0, o, 2, 0, 4, 4, 4, A, skc.data(), skx.data(), &bn, nullptr,
                                 nullptr, 8, iw.data(), 4, dw.data()),
            0);
  double nb = 0.0, nbi = 0.0;
  EXPECT_EQ(bsimplex_condest(env.sys, o->factor, 4, o->basis, A, &nb, &nbi, 12, dw.data()), 34);
  EXPECT_EQ(nbi, -1.0);
  bsimplex_free(&o);
  EXPECT_EQ(o, nullptr);
}

}  // namespace bsimplex_test
