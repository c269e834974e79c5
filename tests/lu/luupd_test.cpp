#include "lu/luupd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cpub/sysenv.h"
#include "lu/lubas.h"
#include "lu/lubslv.h"
#include "lu/lucond.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "lu/lufslv.h"
#include "lu/lugslv.h"
#include "lutest.h"

namespace luupd_test {

using lutest::Entry;
using lutest::Input;
using lutest::Matrix;
using lutest::Space;

using Owned = std::unique_ptr<lu, void (*)(lu *)>;

class LuUpdate : public testing::Test {
 protected:
  void SetUp() override { sys_ = lutest::makesys(); }
  void TearDown() override { sysenv_destroy(&sys_); }
  Owned make(int32_t n) {
    lu *o = nullptr;
    EXPECT_EQ(ludat_create(sys_, n, n, &o), 0);
    return Owned(o, [](lu *p) { ludat_free(&p); });
  }
  sysenv *sys_ = nullptr;
};

// B x with B by columns.
std::vector<double> times(const Matrix &a, const std::vector<double> &x) {
  std::vector<double> y(a.nrow, 0.0);
  for (int32_t j = 0; j < a.ncol; ++j)
    for (const Entry &e : a.cols[j]) y[e.row] += e.value * x[j];
  return y;
}

std::vector<double> timestransposed(const Matrix &a, const std::vector<double> &y) {
  std::vector<double> x(a.ncol, 0.0);
  for (int32_t j = 0; j < a.ncol; ++j)
    for (const Entry &e : a.cols[j]) x[j] += e.value * y[e.row];
  return x;
}

// Relative residuals of a dense forward and backward solve and of a sparse
// forward solve of a unit vector with the factor of a; with dropres also
// those of the solves of the unit vector that drop by the absolute
// tolerance 6 (forward, and backward with the unit vector in column space).
double residual(lu *o, const Matrix &a, std::mt19937 &gen, double *dropres = nullptr) {
  const int32_t n = a.nrow;
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  std::vector<double> b(n), x(n), c;
  for (double &v : b) v = val(gen);
  c = b;
  const std::vector<double> rhs = b;
  lufslv_ftrandense(o, b.data(), x.data());
  double worst = lutest::relerr(times(a, x), rhs);
  lubslv_btrandense(o, c.data(), x.data());
  worst = std::max(worst, lutest::relerr(timestransposed(a, x), rhs));
  Space sp(n);
  std::vector<double> e(n, 0.0), xs(n, 0.0);
  std::vector<int32_t> idx(n), out(n);
  const int32_t i = static_cast<int32_t>(gen() % static_cast<uint32_t>(n));
  e[i] = 1.0;
  idx[0] = i;
  int32_t nz = 1, nout = 0;
  sp.mark[i] = 1;
  lufslv_ftransparse(o, &nz, e.data(), idx.data(), sp.mark.data(), 2 * n, sp.iw.data(), n,
                     sp.dw.data());
  for (int32_t t = 0; t < nz; ++t) sp.mark[idx[t]] = 0;
  lufslv_ftransparse2(o, nz, e.data(), idx.data(), &nout, xs.data(), 0.0, 0.0, out.data(), n,
                      sp.topo.data(), n, sp.mark.data());
  std::vector<double> unit(n, 0.0);
  unit[i] = 1.0;
  worst = std::max(worst, lutest::relerr(times(a, xs), unit));
  if (!dropres) return worst;
  std::fill(xs.begin(), xs.end(), 0.0);
  e[i] = 1.0;
  idx[0] = i;
  lufslv_ftransparsedrop(o, 1, e.data(), idx.data(), &nout, xs.data(), 0.0, 0.0, out.data(), 2 * n,
                         sp.iw.data(), n, sp.mark.data(), n, sp.dw.data());
  *dropres = lutest::relerr(times(a, xs), unit);
  std::fill(xs.begin(), xs.end(), 0.0);
  e[i] = 1.0;
  lubslv_btransparse(o, 1, e.data(), idx.data(), &nout, xs.data(), 0.0, 0.0, out.data(),
                     sp.mark.data(), 2 * n, sp.iw.data(), n, sp.dw.data());
  for (int32_t t = 0; t < nout; ++t) sp.mark[out[t]] = 0;
  *dropres = std::max(*dropres, lutest::relerr(timestransposed(a, xs), unit));
  return worst;
}

// A column dominant at row k with a few small entries: B stays
// diagonally dominant and well conditioned.
std::vector<Entry> dominantcolumn(int32_t n, int32_t k, int32_t extra, double scale,
                                  std::mt19937 &gen) {
  std::vector<Entry> col{{k, scale * (1.0 + extra)}};
  std::vector<char> used(n, 0);
  used[k] = 1;
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  for (int32_t t = 0; t < extra; ++t) {
    const int32_t i = static_cast<int32_t>(gen() % static_cast<uint32_t>(n));
    if (used[i]) continue;
    used[i] = 1;
    col.push_back({i, val(gen)});
  }
  return col;
}

// Replaces columns at random on a factor of the columns of a with a
// refactor limit, while it lasts and at most reps times (untransformed and as
// spikes in turn): column(rep, k, gen) gives each new column, check() looks
// at the factor after each replacement, and the solves must stay within
// 1e-9 of the updated B. Returns the count of replacements made.
template <class Column, class Check>
int32_t replaceatrandom(lu *o, Matrix &a, int32_t reps, uint32_t seed, const Column &column,
                        const Check &check) {
  const int32_t n = a.nrow;
  Space sp(n);
  std::mt19937 gen(seed);
  int32_t done = 0;
  for (int32_t rep = 0; rep < reps && ludat_isfactored(o); ++rep) {
    SCOPED_TRACE(rep);
    const int32_t k = static_cast<int32_t>(gen() % static_cast<uint32_t>(n));
    const std::vector<Entry> col = column(rep, k, gen);
    if (lutest::replace(o, sp, k, col, rep % 2 == 1) != 0) break;
    a.cols[k] = col;
    ++done;
    check();
    double dropres = 0.0;
    EXPECT_LE(residual(o, a, gen, &dropres), 1e-9);
    EXPECT_LE(dropres, 1e-9);
    if (testing::Test::HasFailure()) break;
  }
  return done;
}

// The rule as stated, from the public work statistics: due when
// (nzl + nzu) (4 numupd - 4) >= 4 upd + 6 fac, with more than 10 etas; fac
// sums the factorization tasks of the current set.
int32_t referencerule(const lu *o, const workcount &upd, const workcount *fac = nullptr) {
  workcount f, w;
  if (fac) {
    workcount_copy(&f, fac);
  } else {
    workcount_init(&f);
    for (int32_t t = LUT_INPUT; t <= LUT_FINALIZE; ++t) {
      ludat_getworkcount(o, t, 0, &w);
      workcount_add(&f, &w);
    }
  }
  workcount s, t;
  workcount_copy(&s, &upd);
  workcount_mulu64(&s, 4);
  workcount_mulu64(&f, 6);
  workcount_add(&s, &f);
  workcount_setu64(&t, static_cast<uint64_t>(o->nzl) + static_cast<uint64_t>(o->nzu));
  workcount_mulu64(&t, o->numupd >= 1 ? 4 * static_cast<uint64_t>(o->numupd) - 4 : 0);
  return workcount_compare(&t, &s) >= 0 && o->lupds > 10 ? 1 : 0;
}

// 200 replacements, untransformed and as spikes, on a 500 x 500 factor:
// every solve stays within 1e-9 of the updated B, refactoring when a code
// asks for it; the automatic rule never advises it while at most 10 etas
// are stored, and its running totals agree with the statistics at every
// answer and after it.
TEST_F(LuUpdate, TwoHundredReplacementsKeepTheSolves) {
  Matrix a = lutest::randomsparse(500, 5, 81, true);
  const int32_t n = a.nrow;
  Owned o = make(n);
  ASSERT_EQ(lutest::factorize(o.get(), a, Input::Col), 0);
  Space sp(n);
  std::mt19937 gen(82);
  int32_t codes[24] = {};
  int32_t etas = 0;
  workcount upd;  // nzl + nzu summed over the updates since the factorization
  workcount_init(&upd);
  for (int32_t rep = 0; rep < 200; ++rep) {
    SCOPED_TRACE(rep);
    const int32_t k = static_cast<int32_t>(gen() % static_cast<uint32_t>(n));
    const std::vector<Entry> col = dominantcolumn(n, k, 1 + rep % 12, 50.0, gen);
    const int32_t code = lutest::replace(o.get(), sp, k, col, rep % 2 == 1);
    ASSERT_TRUE(code == 0 || code == 23 || code == 14 || code == 13) << code;
    ASSERT_TRUE(sp.clean());
    codes[code]++;
    a.cols[k] = col;
    etas = std::max(etas, o->lupds);
    if (code == 23) {
      EXPECT_GT(o->lupds, 10);
    }
    if (code == 0 || code == 23) {
      // The answer is decided before this update's size joins the total.
      ASSERT_EQ(code == 23 ? 1 : 0, referencerule(o.get(), upd));
    }
    if (ludat_isfactored(o.get())) {
      workcount_addu64(&upd, static_cast<uint64_t>(o->nzl) + static_cast<uint64_t>(o->nzu));
      ASSERT_EQ(luupd_needrefactor(o.get()), referencerule(o.get(), upd));
    }
    if (code == 0 || code == 23) {
      double dropres = 0.0;
      ASSERT_LE(residual(o.get(), a, gen, &dropres), 1e-9);
      ASSERT_LE(dropres, 1e-9);
    }
    if (code != 0) {
      if (code == 14 && !ludat_isfactored(o.get())) {
        int32_t c = 0;
        ludat_suggestcapacity(o.get(), &c);
        ASSERT_EQ(ludat_resizestorage(o.get(), c), 0);
      }
      ASSERT_EQ(lutest::factorize(o.get(), a, Input::Col, ludat_getstoragesize(o.get())), 0);
      workcount_init(&upd);
      ASSERT_LE(residual(o.get(), a, gen), 1e-9);
    }
  }
  EXPECT_GT(codes[0], 100);
  EXPECT_GT(codes[23], 0);
  EXPECT_GT(etas, 10);
  // Against the dense solve at the end.
  std::vector<double> b(n), x(n);
  for (int32_t i = 0; i < n; ++i) b[i] = std::sin(1.0 + i);
  const std::vector<double> ref = lutest::densesolve(lutest::dense(a), n, b, false);
  lufslv_ftrandense(o.get(), b.data(), x.data());
  EXPECT_LE(lutest::relerr(x, ref), 1e-9);
}

// The plain U sweeps walk the pivot order as an array kept beside the list:
// each replacement leaves its row's old place behind and appends the row,
// and a full array is closed up. On a factor of 8 rows (budget 2, so the
// sparse solves sweep) the live places are the list after every
// replacement, past two compactions, with each place's column, and the
// solves stay right; a sweep that keeps every value (a negative tolerance)
// passes over the left places too, giving each column once.
TEST_F(LuUpdate, OrderArrayFollowsTheListThroughCompactions) {
  Matrix a = lutest::randomsparse(8, 3, 17, true);
  const int32_t n = a.nrow;
  Owned o = make(n);
  ASSERT_EQ(lutest::factorize(o.get(), a, Input::Col, 1000), 0);
  ludat_setrefactorlimit(o.get(), 1, 40);
  const int32_t done = replaceatrandom(
      o.get(), a, 30, 18,
      [n](int32_t, int32_t k, std::mt19937 &gen) { return dominantcolumn(n, k, 2, 10.0, gen); },
      [&] {
        std::vector<int32_t> list, arr;
        for (int32_t r = o->upermfirst; r != n && list.size() <= static_cast<size_t>(n);
             r = o->upermf[r])
          list.push_back(r);
        ASSERT_LE(o->uordn, 2 * n);
        for (int32_t t = 0; t < o->uordn; ++t)
          if (o->uordpos[o->uord[2 * t]] == t) {
            arr.push_back(o->uord[2 * t]);
            EXPECT_EQ(o->uord[2 * t + 1], o->q[o->uord[2 * t]]);
          }
        EXPECT_EQ(arr, list);
        Space sp(n);
        std::vector<double> x[2];
        for (int s = 0; s < 2; ++s) {
          std::vector<double> e(n);
          std::vector<int32_t> idx(n), out(n);
          for (int32_t i = 0; i < n; ++i) e[i] = 1.0 + (idx[i] = i);
          x[s].assign(n, 0.0);
          int32_t nout = 0;
          lufslv_ftransparse2(o.get(), n, e.data(), idx.data(), &nout, x[s].data(), 0.0,
                              s == 0 ? 0.0 : -1.0, out.data(), n, sp.topo.data(), n,
                              sp.mark.data());
          std::vector<int32_t> seen(n, 0);
          for (int32_t t = 0; t < nout; ++t) EXPECT_EQ(seen[out[t]]++, 0) << out[t];
          if (s == 1) {
            EXPECT_EQ(nout, n);
          }
        }
        EXPECT_EQ(x[0], x[1]);
      });
  EXPECT_GE(done, 2 * n + 1);
}

// The plain U sweeps give the leading places of the order whose columns are
// empty a short node. On a factor of 12 rows, half of them slack columns,
// the count covers the slacks' places after the factorization and never a
// place with entries after a replacement, also past compactions and when a
// slack is replaced by a slack again, and the rows among those places are
// counted; the sweeping solves stay right.
TEST_F(LuUpdate, EmptyLeadingColumnsStayEmptyThroughUpdates) {
  const int32_t n = 12;
  Matrix a = lutest::randomsparse(n, 4, 23, true);
  for (int32_t j = 0; j < n / 2; ++j) a.cols[j] = {{j, 1.0}};
  Owned o = make(n);
  ASSERT_EQ(lutest::factorize(o.get(), a, Input::Col, 1000), 0);
  ASSERT_GE(o->uordempty, n / 2);
  ASSERT_LT(o->uordempty, n);
  EXPECT_EQ(o->uordemptyrows, o->uordempty);
  EXPECT_GT(o->uusec[o->uord[2 * o->uordempty + 1]], 0);
  ludat_setrefactorlimit(o.get(), 1, 60);
  const int32_t done = replaceatrandom(
      o.get(), a, 40, 24,
      [n](int32_t rep, int32_t k, std::mt19937 &gen) {
        return rep % 3 == 0 ? std::vector<Entry>{{k, 2.0}} : dominantcolumn(n, k, 3, 10.0, gen);
      },
      [&] {
        ASSERT_LE(o->uordempty, o->uordn);
        int32_t rows = 0;
        for (int32_t t = 0; t < o->uordempty; ++t)
          if (o->uordpos[o->uord[2 * t]] == t) {
            EXPECT_EQ(o->uusec[o->uord[2 * t + 1]], 0) << t;
            ++rows;
          }
        EXPECT_EQ(o->uordemptyrows, rows);
      });
  EXPECT_GE(done, 2 * n + 1);
}

// A factor with more than 8 entries a node takes the wide loops in the
// update's elimination, the row reach and the solves: replacements by dense
// columns keep every solve right.
TEST_F(LuUpdate, DenseFactorTakesTheWideLoops) {
  Matrix a = lutest::randomsparse(40, 30, 31, true);
  const int32_t n = a.nrow;
  Owned o = make(n);
  ASSERT_EQ(lutest::factorize(o.get(), a, Input::Col), 0);
  ASSERT_GE(o->nzu, 8 * n);
  Space sp(n);
  std::mt19937 gen(32);
  int32_t done = 0;
  for (int32_t rep = 0; rep < 20; ++rep) {
    SCOPED_TRACE(rep);
    const int32_t k = static_cast<int32_t>(gen() % static_cast<uint32_t>(n));
    const std::vector<Entry> col = dominantcolumn(n, k, 5 + rep % 30, 50.0, gen);
    const int32_t code = lutest::replace(o.get(), sp, k, col, rep % 2 == 1);
    ASSERT_TRUE(code == 0 || code == 23) << code;
    a.cols[k] = col;
    ++done;
    ASSERT_GE(o->nzu, 8 * n);
    // The dropping solves lose up to 1e-12 an entry over dense columns.
    double dropres = 0.0;
    ASSERT_LE(residual(o.get(), a, gen, &dropres), 1e-9);
    ASSERT_LE(dropres, 1e-8);
  }
  EXPECT_EQ(done, 20);
}

// With a refactor limit of 3 the third replacement answers 23, also when no
// eta was stored (the identity's replacements touch no other row).
TEST_F(LuUpdate, RefactorLimit) {
  for (const Matrix &a0 : {lutest::identity(20), lutest::randomsparse(60, 4, 91, true)}) {
    SCOPED_TRACE(a0.name);
    Matrix a = a0;
    Owned o = make(a.nrow);
    ASSERT_EQ(lutest::factorize(o.get(), a, Input::Col, 1000), 0);
    ludat_setrefactorlimit(o.get(), 1, 3);
    Space sp(a.nrow);
    std::mt19937 gen(92);
    for (int32_t rep = 0; rep < 3; ++rep) {
      const int32_t k = 3 * rep + 1;
      std::vector<Entry> col = a.cols[k];
      for (Entry &e : col) e.value *= 3.0;
      EXPECT_EQ(lutest::replace(o.get(), sp, k, col, rep == 1), rep == 2 ? 23 : 0);
      a.cols[k] = col;
    }
    EXPECT_EQ(o->numupd, 3);
    if (a.name == "identity") {
      EXPECT_EQ(o->lupds, 0);
    }
    EXPECT_TRUE(ludat_isfactored(o.get()));
    EXPECT_LE(residual(o.get(), a, gen), 1e-12);
  }
}

// Pools are not zeroed when they are sized: a factor whose fresh pools hold
// garbage gives bit for bit the codes and solves of one whose pools hold
// zeros, through replacements, collections and regrown pools.
TEST_F(LuUpdate, PoolContentsBeforeUseDoNotMatter) {
  Matrix a = lutest::randomsparse(200, 5, 61, true);
  const int32_t n = a.nrow;
  Owned zero = make(n), junk = make(n);
  auto fill = [](lu *o, bool garbage) {
    for (int32_t k = 0; k < o->wsze; ++k) {
      o->valr[k] = o->valc[k] = garbage ? std::nan("") : 0.0;
      o->subj[k] = o->posc[k] = o->subi[k] = o->posr[k] = garbage ? -777 : 0;
    }
  };
  auto refactor = [&](lu *o, bool garbage) {
    if (!ludat_isfactored(o) && ludat_getoutofspace(o)) {
      int32_t c = 0;
      ludat_suggestcapacity(o, &c);
      EXPECT_EQ(ludat_resizestorage(o, c), 0);
      fill(o, garbage);
    }
    return lutest::factorize(o, a, Input::Col, ludat_getstoragesize(o));
  };
  const int32_t cap = static_cast<int32_t>(a.nnz() + a.nnz() / 2);
  for (lu *o : {zero.get(), junk.get()}) {
    ASSERT_EQ(ludat_resizestorage(o, cap), 0);
    fill(o, o == junk.get());
    ASSERT_EQ(lutest::factorize(o, a, Input::Col, cap), 0);
  }
  Space sz(n), sj(n);
  std::mt19937 gen(62);
  std::vector<double> b(n), xz(n), xj(n);
  for (int32_t i = 0; i < n; ++i) b[i] = std::cos(1.0 + i);
  for (int32_t rep = 0; rep < 150; ++rep) {
    SCOPED_TRACE(rep);
    const int32_t k = static_cast<int32_t>(gen() % static_cast<uint32_t>(n));
    const std::vector<Entry> col = dominantcolumn(n, k, 2 + rep % 10, 50.0, gen);
    const int32_t cz = lutest::replace(zero.get(), sz, k, col, rep % 2 == 0);
    ASSERT_EQ(lutest::replace(junk.get(), sj, k, col, rep % 2 == 0), cz);
    a.cols[k] = col;
    if (cz != 0) {
      ASSERT_EQ(refactor(zero.get(), false), 0);
      ASSERT_EQ(refactor(junk.get(), true), 0);
    }
    std::vector<double> bz = b, bj = b;
    lufslv_ftrandense(zero.get(), bz.data(), xz.data());
    lufslv_ftrandense(junk.get(), bj.data(), xj.data());
    ASSERT_EQ(std::memcmp(xz.data(), xj.data(), sizeof(double) * n), 0);
  }
  EXPECT_GT(zero->stats.numgc, 0);
}

// The rule's exact comparison at its edges, also where the totals pass
// 64 bits and are carried into the counters.
TEST(LuRefactorRule, EdgesAndLargeTotals) {
  const uint64_t big = UINT64_MAX - 5;
  struct Case {
    const char *name;
    int32_t lupds, numupd, nzl, nzu;
    std::vector<uint64_t> upd, fac;  // the amounts added to each total
    int32_t due;
  } const cases[] = {
      // size 100 x steps 4 * 5 - 4 = 1600 against 4 upd + 6 fac.
      {"equal", 11, 5, 60, 40, {100}, {200}, 1},
      {"one short", 11, 5, 60, 40, {100}, {201}, 0},
      {"ten etas", 10, 5, 60, 40, {0}, {0}, 0},
      {"no update", 11, 0, 60, 40, {0}, {0}, 1},
      // size (2^32 - 2) x steps (2^33 - 8) = 2^65 - 3 2^34 + 16.
      {"product past 64 bits", 11, INT32_MAX, INT32_MAX, INT32_MAX, {(1ull << 63) - (1ull << 34)}, {}, 1},
      {"sum past 64 bits", 11, INT32_MAX, INT32_MAX, INT32_MAX, {1ull << 63}, {}, 0},
      {"carried", 11, INT32_MAX, INT32_MAX, INT32_MAX, {big, big, big}, {big, 7}, 0},
      {"carried, small size", 11, 5, 60, 40, {big, big}, {1}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto o = std::make_unique<lu>();
    o->lupds = c.lupds;
    o->numupd = c.numupd;
    o->nzl = c.nzl;
    o->nzu = c.nzu;
    lutotal_reset(&o->updwork);
    lutotal_reset(&o->facwork);
    workcount upd, fac;
    workcount_init(&upd);
    workcount_init(&fac);
    for (uint64_t v : c.upd) {
      lutotal_add(&o->updwork, v);
      workcount_addu64(&upd, v);
    }
    for (uint64_t v : c.fac) {
      lutotal_add(&o->facwork, v);
      workcount_addu64(&fac, v);
    }
    workcount got;
    lutotal_get(&o->updwork, &got);
    EXPECT_EQ(workcount_compare(&got, &upd), 0);
    EXPECT_EQ(referencerule(o.get(), upd, &fac), c.due);
    EXPECT_EQ(luupd_needrefactor(o.get()), c.due);
  }
}

// The replacement that fills the eta file (2 n etas) answers 14 and leaves
// a factor that solves.
TEST_F(LuUpdate, FullEtaFileAnswersFourteen) {
  const int32_t n = 6;
  Matrix a = lutest::randomsparse(n, 3, 95, true);
  Owned o = make(n);
  ASSERT_EQ(lutest::factorize(o.get(), a, Input::Col, 2000), 0);
  Space sp(n);
  std::mt19937 gen(96);
  int32_t code = 0, reps = 0;
  for (int32_t tries = 0; o->lupds < o->mlu && tries < 1000; ++tries) {
    // A column whose pivot row has entries: its elimination stores an eta.
    int32_t k = static_cast<int32_t>(gen() % n);
    if (o->uuser[o->invq[k]] == 0) continue;
    ++reps;
    std::vector<Entry> col;
    std::uniform_real_distribution<double> val(0.1, 1.0);
    for (int32_t i = 0; i < n; ++i) col.push_back({i, i == k ? 10.0 : val(gen)});
    const int32_t lupds = o->lupds;
    code = lutest::replace(o.get(), sp, k, col, reps % 2 == 0);
    a.cols[k] = col;
    ASSERT_EQ(o->lupds, lupds + 1) << "replacement " << reps;
    if (o->lupds < o->mlu) {
      ASSERT_TRUE(code == 0 || code == 23) << code;
    }
  }
  EXPECT_EQ(o->lupds, 2 * n) << reps << " replacements";
  EXPECT_EQ(code, 14);
  EXPECT_TRUE(ludat_isfactored(o.get()));
  EXPECT_LE(residual(o.get(), a, gen), 1e-12);
  std::vector<double> b(n, 1.0), x(n);
  const std::vector<double> ref = lutest::densesolve(lutest::dense(a), n, b, false);
  lufslv_ftrandense(o.get(), b.data(), x.data());
  EXPECT_LE(lutest::relerr(x, ref), 1e-12);
}

// A new column equal to another one of B gives a pivot of rounding size:
// 13, the factor unchanged, and the solves after it bit-identical to those
// before; the column was consumed.
TEST_F(LuUpdate, TinyPivotIsRejected) {
  Matrix a = lutest::randomsparse(60, 4, 97, true);
  const int32_t n = a.nrow;
  Owned o = make(n);
  ASSERT_EQ(lutest::factorize(o.get(), a, Input::Col), 0);
  Space sp(n);
  std::mt19937 gen(98);
  for (int32_t rep = 0; rep < 5; ++rep) {
    const int32_t k = 7 * rep + 2;
    const std::vector<Entry> col = dominantcolumn(n, k, 3, 50.0, gen);
    ASSERT_EQ(lutest::replace(o.get(), sp, k, col, false), 0);
    a.cols[k] = col;
  }
  ASSERT_GT(o->lupds, 0);
  auto solves = [&]() {
    std::vector<double> out;
    for (int32_t t = 0; t < 3; ++t) {
      std::vector<double> b(n), x(n), c;
      for (int32_t i = 0; i < n; ++i) b[i] = std::cos(1.0 + i * (t + 1));
      c = b;
      lufslv_ftrandense(o.get(), b.data(), x.data());
      out.insert(out.end(), x.begin(), x.end());
      lubslv_btrandense(o.get(), c.data(), x.data());
      out.insert(out.end(), x.begin(), x.end());
    }
    return out;
  };
  const std::vector<double> before = solves();
  const int32_t numupd = o->numupd, lupds = o->lupds, nzu = o->nzu;
  for (bool ftran : {false, true}) {
    const int32_t k = 40 + ftran;
    EXPECT_EQ(lutest::replace(o.get(), sp, k, a.cols[11], ftran), 13);
    EXPECT_TRUE(sp.clean());
    EXPECT_TRUE(ludat_isfactored(o.get()));
    EXPECT_EQ(o->numupd, numupd);
    EXPECT_EQ(o->lupds, lupds);
    EXPECT_EQ(o->nzu, nzu);
    EXPECT_EQ(solves(), before);
  }
  // The spike given to the replacement is zero afterwards.
  std::vector<double> v(n, 0.0);
  std::vector<int32_t> list(n);
  int32_t nz = 0;
  for (const Entry &e : a.cols[11]) {
    v[e.row] = e.value;
    list[nz++] = e.row;
  }
  EXPECT_EQ(luupd_replacecol(o.get(), 30, 30, nz, v.data(), list.data(),
                             static_cast<int32_t>(sp.iw.size()), sp.iw.data(),
                             static_cast<int32_t>(sp.mark.size()), sp.mark.data(),
                             static_cast<int32_t>(sp.dw.size()), sp.dw.data()),
            13);
  for (double x : v) EXPECT_EQ(x, 0.0);
}

// Pools without room for the new column: 14 with an invalid factor, and
// outofspace set while fewer than 101 replacements were made since the
// factorization (the caller then grows the pools), clear from 101 on.
TEST_F(LuUpdate, NoRoomAnswersFourteenAndInvalidates) {
  const int32_t n = 60;
  const Matrix a = lutest::identity(n);
  for (int32_t before : {0, 100, 101}) {
    SCOPED_TRACE(before);
    Owned o = make(n);
    ASSERT_EQ(lutest::factorize(o.get(), a, Input::Col, 130), 0);
    Space sp(n);
    for (int32_t rep = 0; rep < before; ++rep) {
      const int32_t k = rep % n;
      ASSERT_EQ(lutest::replace(o.get(), sp, k, {{k, 2.0 + rep}}, rep % 2 == 0), 0);
    }
    ASSERT_EQ(o->numupd, before);
    EXPECT_EQ(o->lupds, 0);
    std::vector<Entry> full;
    for (int32_t i = 0; i < n; ++i) full.push_back({i, i == 5 ? 10.0 : 0.5});
    EXPECT_EQ(lutest::replace(o.get(), sp, 5, full, before == 100), 14);
    EXPECT_TRUE(sp.clean());
    EXPECT_FALSE(ludat_isfactored(o.get()));
    EXPECT_EQ(o->factormode, LU_INVALID);
    EXPECT_EQ(ludat_getoutofspace(o.get()), before < 101 ? 1 : 0);
  }
}

// The cases of the stability test and of the spike on a 2 x 2 factor
// U = [1 1; 0 1]: replacing column 0 by (a0, a1) eliminates row 0 with the
// multiplier 1, so that the new pivot is a0 - a1, H = 1 and I = |a1|.
TEST_F(LuUpdate, PivotTestAndSpikeCases) {
  const Matrix a{"2x2", 2, 2, {{{0, 1.0}}, {{0, 1.0}, {1, 1.0}}}};
  struct Case {
    double a0, a1, tol4;
    int32_t code;
    double pivot;
    int32_t ucount;  // entries of the new U column
  } const cases[] = {
      {3.0, 2.0, 0.5, 13, 1.0, 0},             // |p| equal to tol4 H I: rejected
      {3.0, 2.0, 0.49, 0, 1.0, 1},             // just above it
      {3.0, 1e-13, 1e-14, 0, 3.0 - 1e-13, 0},  // at droptol: not in U, but in the total
      {1e-15, 0.0, 1e-14, 13, 0.0, 0},         // the pivot entry leaves the spike: p = 0
      {2.0 + 2e-8, 2.0, 1e-20, 0, (2.0 + 2e-8) - 2.0, 1},  // cancelled, above abspivtol
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a0 << " " << c.a1 << " " << c.tol4);
    Owned o = make(2);
    ASSERT_EQ(lutest::factorize(o.get(), a, Input::Col, 100), 0);
    ASSERT_EQ(o->q[0], 0);
    ASSERT_EQ(o->uuser[0], 1);
    ludat_settol(o.get(), LU_TOL_REPLACE, c.tol4);
    Space sp(2);
    std::vector<Entry> col{{0, c.a0}};
    if (c.a1 != 0.0) col.push_back({1, c.a1});
    EXPECT_EQ(lutest::replace(o.get(), sp, 0, col, false), c.code);
    EXPECT_TRUE(sp.clean());
    if (c.code != 0) {
      EXPECT_EQ(o->lupds, 0);
      EXPECT_EQ(o->udiag[0], 1.0);
      continue;
    }
    EXPECT_EQ(o->udiag[0], c.pivot);
    EXPECT_EQ(o->uusec[0], c.ucount);
    EXPECT_EQ(o->lupds, 1);
    EXPECT_EQ(o->lupdrow[0], 0);
    EXPECT_EQ(o->upermlast, 0);
    EXPECT_EQ(o->upermdirty, 1);
    lubas_checku(o.get(), "test", __LINE__);
  }
  // |p| equal to abspivtol passes the absolute test; the identity's row r0
  // is empty, so there is no multiplier and no eta.
  Owned o = make(4);
  ASSERT_EQ(lutest::factorize(o.get(), lutest::identity(4), Input::Col, 100), 0);
  Space sp(4);
  EXPECT_EQ(lutest::replace(o.get(), sp, 2, {{2, 1e-8}}, true), 0);
  EXPECT_EQ(o->udiag[o->invq[2]], 1e-8);
  EXPECT_EQ(o->lupds, 0);
  EXPECT_EQ(o->numupd, 1);
  EXPECT_EQ(lutest::replace(o.get(), sp, 1, {{1, 0.99e-8}}, true), 13);
}

// A rank-deficient factor completed by artificial columns reaches the ready
// state and solves with them.
TEST_F(LuUpdate, DropColsCompletesARankDeficientFactor) {
  const Matrix a = lutest::equalcolumns(80, 13);
  Owned o = make(a.nrow);
  ASSERT_EQ(lutest::factorize(o.get(), a, Input::Col), 0);
  ASSERT_EQ(o->rank, a.nrow - 1);
  ASSERT_EQ(o->factormode, LU_FACTORING);
  std::vector<int32_t> marks(a.ncol, -1);
  ASSERT_EQ(lufac_dropcols(o.get(), marks.data(), 3.0), 0);
  EXPECT_TRUE(ludat_isfactored(o.get()));
  int32_t marked = 0;
  for (int32_t j = 0; j < a.ncol; ++j)
    if (marks[j] != a.ncol) ++marked;
  EXPECT_EQ(marked, 1);
  lutest::checkfactor(o.get(), a, &marks, 3.0);
}

// Neither the solves nor the replacements allocate.
TEST(LuUpdateAlloc, SolvesAndUpdatesAllocateNothing) {
  sysenv *sys = lutest::makesys(1, int64_t{1} << 40);
  ASSERT_NE(sys, nullptr);
  Matrix a = lutest::randomsparse(200, 5, 99, true);
  const int32_t n = a.nrow;
  lu *o = nullptr;
  ASSERT_EQ(ludat_create(sys, n, n, &o), 0);
  ASSERT_EQ(lutest::factorize(o, a, Input::Col, 20000), 0);
  Space sp(n);
  std::mt19937 gen(100);
  const int64_t before = sysenv_getallocsleft(sys);
  for (int32_t rep = 0; rep < 30; ++rep) {
    const int32_t k = static_cast<int32_t>(gen() % static_cast<uint32_t>(n));
    const std::vector<Entry> col = dominantcolumn(n, k, 6, 50.0, gen);
    ASSERT_EQ(lutest::replace(o, sp, k, col, rep % 2 == 0), 0);
    a.cols[k] = col;
    double dropres = 0.0;
    EXPECT_LE(residual(o, a, gen, &dropres), 1e-10);
    EXPECT_LE(dropres, 1e-8);
  }
  std::vector<double> x(n), w(2 * n);
  double est = 0.0;
  EXPECT_EQ(lucond_estimate(o, &est, x.data(), 2 * n, w.data()), 0);
  EXPECT_EQ(sysenv_getallocsleft(sys), before);
  ludat_free(&o);
  sysenv_destroy(&sys);
}

// Solves on a factor that is not ready and workspaces below the stated
// sizes are programming errors.
TEST(LuUpdateFatal, PreconditionsAreFatal) {
  sysenv *sys = lutest::makesys();
  lu *o = nullptr;
  ASSERT_EQ(ludat_create(sys, 4, 4, &o), 0);
  ASSERT_EQ(lutest::factorize(o, lutest::lowertriangular(4), Input::Col, 100), 0);
  Space sp(4);
  std::vector<double> b(4, 1.0), x(4);
  std::vector<int32_t> list{0, 1, 2, 3};
  std::vector<int32_t> reach(4);
  int32_t nreach = 0;
  lubslv_ureach(o, 1, &nreach, reach.data(), nullptr, nullptr, nullptr, 4, sp.iw.data(), 12,
                sp.mark.data(), 8, sp.dw.data());
  EXPECT_DEATH(luupd_update(o, 1, 1, nreach, reach.data(), 4, b.data(), list.data(), 7,
                            sp.iw.data(), 12, sp.mark.data(), 8, sp.dw.data()),
               "Space. demand: 8 supply: 7");
  int32_t nz = 0;
  EXPECT_DEATH(lubslv_btransparsel(o, &nz, b.data(), list.data(), 8, sp.iw.data(), 3,
                                   sp.mark.data(), 4, sp.dw.data()),
               "Space. demand: 4 supply: 3");
  ludat_invalidate(o);
  EXPECT_DEATH(lufslv_ftrandense(o, b.data(), x.data()), "Assertion failed at src/lu/lufslv");
  EXPECT_DEATH(lubslv_btrandense(o, b.data(), x.data()), "Assertion failed at src/lu/lubslv");
  ludat_free(&o);
  sysenv_destroy(&sys);
}

// The sparse U solve of the factor against the same solve over the U order
// list, which forms each keep threshold |udiag| tol afresh: through
// replacements that change pivots by orders of magnitude, with tolerances
// that drop values, three of them in turn (the factor keeps the thresholds
// of two), both give the same values in the same pattern order, by the
// reach and by the plain sweep.
TEST_F(LuUpdate, SparseUSolvesKeepTheirThresholdsThroughReplacements) {
  Matrix a = lutest::randomsparse(120, 4, 91, true);
  const int32_t n = a.nrow;
  Owned o = make(n);
  ASSERT_EQ(lutest::factorize(o.get(), a, Input::Col), 0);
  Space sp(n);
  std::mt19937 gen(92);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  const double tols[] = {0.02, 0.3, 0.02, 1e-3, 0.3};
  int32_t compared = 0;
  for (int32_t rep = 0; rep < 30; ++rep) {
    SCOPED_TRACE(rep);
    const int32_t k = static_cast<int32_t>(gen() % static_cast<uint32_t>(n));
    const double scale = rep % 3 == 0 ? 0.05 : rep % 3 == 1 ? 40.0 : 1.0;
    const std::vector<Entry> col = dominantcolumn(n, k, 1 + rep % 5, scale, gen);
    const int32_t code = lutest::replace(o.get(), sp, k, col, rep % 2 == 1);
    if (code == 13) continue;
    a.cols[k] = col;
    if (code != 0 && code != 23) {
      ASSERT_EQ(lutest::factorize(o.get(), a, Input::Col, ludat_getstoragesize(o.get())), 0);
    }
    for (const double tol : tols) {
      for (const int32_t nz : {2, n / 2}) {
        std::vector<int32_t> in(n);
        for (int32_t i = 0; i < n; ++i) in[i] = i;
        std::shuffle(in.begin(), in.end(), gen);
        in.resize(nz);
        std::vector<double> w1(n, 0.0);
        for (int32_t i : in) w1[i] = val(gen);
        std::vector<double> w2 = w1, x1(n, 0.0), x2(n, 0.0);
        std::vector<int32_t> out1(n), out2(n);
        int32_t n1 = 0, n2 = 0;
        ASSERT_EQ(lufslv_ftransparse2(o.get(), nz, w1.data(), in.data(), &n1, x1.data(), 0.0, tol,
                                      out1.data(), n, sp.topo.data(), n, sp.mark.data()),
                  0);
        const lugslv_factor f{o->ufirc, o->uusec, o->valc, o->subi, o->nzu};
        lugslv_stats st;
        lugslv_usolve(sys_, 0, n, o->upermlast, o->upermb, o->q, tol, o->udiag, f, nz, w2.data(),
                      in.data(), &n2, x2.data(), out2.data(), &st, n, sp.topo.data(), n,
                      sp.mark.data());
        ASSERT_EQ(n1, n2) << tol;
        for (int32_t t = 0; t < n1; ++t) ASSERT_EQ(out1[t], out2[t]) << tol;
        for (int32_t i = 0; i < n; ++i)
          ASSERT_EQ(std::bit_cast<uint64_t>(x1[i]), std::bit_cast<uint64_t>(x2[i])) << tol;
        ASSERT_TRUE(sp.clean());
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 200);
}

}  // namespace luupd_test
