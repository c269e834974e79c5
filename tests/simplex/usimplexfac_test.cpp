#include "simplex/usimplexfac.h"

#include <gtest/gtest.h>

#include <vector>

#include "lu/ludat.h"
#include "lu/lufac.h"
#include "lu/luupd.h"
#include "simplextest.h"

namespace usimplexfac_test {

using simplextest::Env;
using simplextest::Matrix;

struct Factor {
  Env env;
  Matrix A{env, 3, simplextest::smallfixture()};
  lu *o = nullptr;
  Factor() { EXPECT_EQ(ludat_create(env.sys, 3, 3, &o), 0); }
  ~Factor() { ludat_free(&o); }
  int32_t factor(const std::vector<int32_t> &basis, int32_t m = 3) {
    return usimplex_factor(env.sys, m, 4, A, basis.data(), o, 0, nullptr, 0, nullptr);
  }
};

TEST(SimplexFactor, BasisListsOfTheFixture) {
  struct Case {
    const char *name;
    std::vector<int32_t> basis;
    int32_t result;
  };
  const Case cases[] = {
      {"logicals", {0, 1, 2}, 0},
      {"mixed", {3, 1, 6}, 0},
      {"all structurals", {3, 4, 6}, 0},
      {"two equal entries", {3, 3, 2}, 26},
      {"a zero structural column", {0, 1, 5}, 26},
      {"an entry past the variables", {0, 7, 2}, 26},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Factor f;
    EXPECT_EQ(f.factor(c.basis), c.result);
    int32_t rank = 0;
    lufac_getrank(f.o, &rank);
    EXPECT_EQ(rank == 3, c.result == 0);
    EXPECT_EQ(ludat_isfactored(f.o), c.result == 0);
    EXPECT_EQ(f.o->hookdata, nullptr);  // the hooks leave with the call
  }
}

TEST(SimplexFactor, StorageIsSizedFromTheBasis) {
  Factor f;
  ASSERT_EQ(f.factor({0, 1, 2}), 0);
  EXPECT_EQ(ludat_getstoragesize(f.o), 3 * 3 + 1);
  // nnz(B) = 2 + 2 + 2 > m: three times the entries, at least twice the capacity.
  ASSERT_EQ(f.factor({3, 4, 6}), 0);
  EXPECT_EQ(ludat_getstoragesize(f.o), 20);
  // Enough already: unchanged.
  ASSERT_EQ(f.factor({0, 1, 2}), 0);
  EXPECT_EQ(ludat_getstoragesize(f.o), 20);
  // After an out-of-space factor: max(5m, cap) + cap.
  f.o->outofspace = 1;
  ASSERT_EQ(f.factor({0, 1, 2}), 0);
  EXPECT_EQ(ludat_getstoragesize(f.o), 40);
  // After more than two compactions: max(2m, cap / 10) + cap.
  f.o->stats.numgcinput = 3;
  ASSERT_EQ(f.factor({0, 1, 2}), 0);
  EXPECT_EQ(ludat_getstoragesize(f.o), 46);
}

TEST(SimplexFactor, WorkArraysOfTheCallerOrOwn) {
  Factor f;
  int64_t ineed = 0, dneed = 0;
  EXPECT_EQ(usimplex_luworksize(f.env.sys, 3, 0, 0, &ineed, &dneed), 1);
  EXPECT_EQ(ineed, 5 * 3 + 6 * 3 + 2);
  EXPECT_EQ(dneed, 3 + 2 * 3);
  EXPECT_EQ(usimplex_luworksize(f.env.sys, 3, ineed, dneed, nullptr, nullptr), 0);
  EXPECT_EQ(usimplex_luworksize(f.env.sys, 3, ineed, dneed - 1, nullptr, nullptr), 1);
  std::vector<int32_t> iw(ineed);
  std::vector<double> dw(dneed);
  const std::vector<int32_t> basis{3, 1, 6};
  // Caller arrays that hold the need are used: no allocation at all.
  ASSERT_EQ(f.factor(basis), 0);
  f.env.failafter(0);
  EXPECT_EQ(usimplex_factor(f.env.sys, 3, 4, f.A, basis.data(), f.o, ineed, iw.data(), dneed,
                            dw.data()),
            0);
  f.env.failafter(-1);
  // Short ones are replaced by the routine's own.
  EXPECT_EQ(usimplex_factor(f.env.sys, 3, 4, f.A, basis.data(), f.o, 3, iw.data(), 1, dw.data()), 0);
  EXPECT_EQ(f.factor({}, 0), 0);  // m = 0 factors nothing
}

// A basis whose fill needs more than three times its entries: the storage
// full answers are met by regrowing and factoring again.
TEST(SimplexFactor, StorageFullIsRetried) {
  Env env;
  const int32_t m = 300;
  const simplextest::Lp lp = simplextest::randomlp(m, m, 6, 0, 5);
  std::vector<simplextest::Column> cols = lp.cols;
  for (int32_t j = 0; j < m; ++j) {  // a diagonal that makes the matrix nonsingular
    auto d = std::find_if(cols[j].begin(), cols[j].end(), [j](const auto &e) { return e.first == j; });
    if (d == cols[j].end()) cols[j].push_back({j, 10.0});
    else d->second = 10.0;
    std::sort(cols[j].begin(), cols[j].end());
  }
  Matrix A(env, m, cols);
  std::vector<int32_t> basis(m);
  for (int32_t k = 0; k < m; ++k) basis[k] = m + k;
  lu *o = nullptr;
  ASSERT_EQ(ludat_create(env.sys, m, m, &o), 0);
  EXPECT_EQ(usimplex_factor(env.sys, m, m, A, basis.data(), o, 0, nullptr, 0, nullptr), 0);
  EXPECT_GT(ludat_getstoragesize(o), 3 * spmat_getnnz(A));
  EXPECT_TRUE(ludat_isfactored(o));
  // Every allocation failing in turn (work arrays, each storage resize):
  // out of memory, never an exit, and a later call succeeds.
  ludat_free(&o);
  ASSERT_EQ(ludat_create(env.sys, m, m, &o), 0);
  const int32_t failed = simplextest::allocsweep(
      env, 1, [&] { return usimplex_factor(env.sys, m, m, A, basis.data(), o, 0, nullptr, 0, nullptr); },
      [&] { EXPECT_FALSE(ludat_isfactored(o)); });
  EXPECT_GE(failed, 3);
  ludat_free(&o);
}

int32_t stop(void *, int32_t, int32_t, void *) { return 1; }

TEST(SimplexFactor, StoppedByTheProgressCallback) {
  Factor f;
  ludat_setprogresscb(f.o, nullptr, stop);
  EXPECT_EQ(f.factor({0, 1, 2}), 6);
}

TEST(SimplexFactor, QualityCheckOfAFreshFactor) {
  Env env;
  // A well scaled basis and one with a pivot of 1e-11.
  Matrix A(env, 2, {{{0, 1.0}, {1, 1.0}}, {{1, 2.0}}, {{0, 1e-11}}});
  lu *o = nullptr;
  ASSERT_EQ(ludat_create(env.sys, 2, 2, &o), 0);
  ludat_settol(o, LU_TOL_ABSPIV, 1e-14);
  EXPECT_EQ(simplex_improvelu(env.sys, o), 0);  // nothing factored
  const int32_t good[] = {2, 3}, poor[] = {4, 3};
  ASSERT_EQ(usimplex_factor(env.sys, 2, 3, A, good, o, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(simplex_improvelu(env.sys, o), 0);
  ASSERT_EQ(usimplex_factor(env.sys, 2, 3, A, poor, o, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(simplex_improvelu(env.sys, o), 1);
  EXPECT_EQ(ludat_getpivotmode(o), 2);
  EXPECT_EQ(ludat_gettol(o, LU_TOL_RELPIV), 0.001);
  // Refactored under the alternative rule it is not judged again.
  ASSERT_EQ(usimplex_factor(env.sys, 2, 3, A, poor, o, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(simplex_improvelu(env.sys, o), 0);
  ludat_free(&o);
}

}  // namespace usimplexfac_test
