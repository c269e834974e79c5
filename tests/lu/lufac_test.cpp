#include "lu/lufac.h"

#include <gtest/gtest.h>

#include <string>
#include <memory>
#include <random>
#include <vector>

#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "checkall.h"
#include "lutest.h"

namespace lufac_test {

using lutest::Input;
using lutest::Matrix;

class LuFactor : public testing::Test {
 protected:
  void SetUp() override { sys_ = lutest::makesys(); }
  void TearDown() override { sysenv_destroy(&sys_); }
  lu *make(int32_t n) {
    lu *o = nullptr;
    EXPECT_EQ(ludat_create(sys_, n, n, &o), 0);
    return o;
  }
  sysenv *sys_ = nullptr;
};

struct Case {
  Matrix a;
  bool singular;
  bool diagonal;
};

std::vector<Case> table() {
  return {
      {lutest::identity(40), false, true},
      {lutest::permuteddiagonal(40, 3), false, true},
      {lutest::lowertriangular(40), false, false},
      {lutest::randomsparse(500, 5, 11, true), false, false},
      {lutest::denserows(300, 12, true), false, false},
      {lutest::equalcolumns(80, 13), true, false},
      {lutest::tinycolumn(80, 17, 1e-13), true, false},
  };
}

// Every input path in both pivot modes: the nonsingular inputs end ready with
// rank n and L U equal to the input; the singular ones stop at rank n - 1 and
// are completed by one artificial column.
TEST_F(LuFactor, TableOfInputsByEveryPathAndMode) {
  for (const Case &c : table())
    for (Input in : {Input::Col, Input::Entry, Input::Mapped, Input::Hooks})
      for (int32_t mode : {1, 2}) {
        SCOPED_TRACE(c.a.name + " by " + lutest::inputname(in) + " in mode " +
                     std::to_string(mode));
        const int32_t n = c.a.nrow;
        lu *o = make(n);
        ludat_setpivotmode(o, mode);
        const int32_t tri0 = o->stats.numtrifactor;
        ASSERT_EQ(lutest::factorize(o, c.a, in), 0);
        int32_t rank = -1;
        lufac_getrank(o, &rank);
        if (!c.singular) {
          EXPECT_EQ(rank, n);
          EXPECT_TRUE(ludat_isfactored(o));
          lutest::checkfactor(o, c.a);
          if (c.diagonal) {
            EXPECT_EQ(o->stats.numtrifactor, tri0 + 1);
            EXPECT_EQ(o->stats.tripivots, n);
            EXPECT_EQ(o->stats.nnzl, 0);
          }
          EXPECT_EQ(o->stats.nnzu, o->nzu);
        } else {
          EXPECT_EQ(rank, n - 1);
          EXPECT_EQ(o->factormode, LU_FACTORING);
          std::vector<int32_t> before(o->q, o->q + n), marks(n, -1);
          const double diag = 2.5;
          ASSERT_EQ(lufac_completerank(o, 1, &diag, n, marks.data()), 0);
          EXPECT_TRUE(ludat_isfactored(o));
          int32_t completed = 0;
          for (int32_t j = 0; j < n; ++j) {
            if (marks[j] == n) continue;
            ++completed;
            EXPECT_EQ(before[marks[j]], n) << "the completed row had no pivot";
            EXPECT_EQ(o->q[marks[j]], j);
          }
          EXPECT_EQ(completed, 1);
          lutest::checkfactor(o, c.a, &marks, diag);
        }
        ludat_free(&o);
        EXPECT_EQ(o, nullptr);
      }
}

// A matrix without a dominant diagonal, where threshold pivoting lets the
// entries grow, and pools just large enough: every capacity either answers 12
// or gives a correct factor, so compaction, column rebuilds and the drop
// fallback all meet the check.
TEST_F(LuFactor, TightPoolsGiveTwelveOrACorrectFactor) {
  for (const Matrix &a : {lutest::randomsparse(120, 6, 21, false), lutest::denserows(150, 22, true)})
  for (int32_t mode : {1, 2}) {
    int32_t successes = 0, failures = 0, compacted = 0, fellback = 0;
    for (int32_t cap = static_cast<int32_t>(a.nnz()); cap < 12 * a.nnz(); cap += cap / 9 + 1) {
      SCOPED_TRACE(a.name + " capacity " + std::to_string(cap) + " mode " + std::to_string(mode));
      lu *o = make(a.nrow);
      ludat_setpivotmode(o, mode);
      ASSERT_EQ(ludat_setnrow(o, a.nrow), 0);
      ASSERT_EQ(ludat_setncol(o, a.ncol), 0);
      ASSERT_EQ(ludat_resizestorage(o, cap), 0);
      lutest::Work w(a.nrow, a.ncol);
      lutest::HookData h;
      ASSERT_EQ(lutest::feed(o, a, Input::Col, &h), 0);
      const int32_t r = w.factor(o);
      if (r == 12) {
        ++failures;
        fellback += o->droplwhilefactor;
        int32_t suggested = 0;
        ludat_suggestcapacity(o, &suggested);
        EXPECT_GT(suggested, cap);
      } else {
        ASSERT_EQ(r, 0);
        int32_t rank = 0;
        lufac_getrank(o, &rank);
        if (rank == a.nrow) {
          lutest::checkfactor(o, a, nullptr, 1.0, 1e-12, true);
          ++successes;
          compacted += o->numgc > 0;
        }
      }
      ludat_free(&o);
    }
    EXPECT_GT(successes, 0);
    EXPECT_GT(compacted, 0);
    EXPECT_GT(failures, 0);
    EXPECT_GT(fellback, 0);
  }
}

// Random matrices of every kind through random input paths, pivot modes and
// starting capacities: each ends in a factor equal to the input (completed
// when singular) whatever storage paths it took on the way.
TEST_F(LuFactor, RandomSweep) {
  std::mt19937 gen(2024);
  const int64_t count = checkall_size(60, 3000);
  for (int64_t run = 0; run < count; ++run) {
    const int32_t n = std::uniform_int_distribution<int32_t>(1, 160)(gen);
    const int32_t per = std::uniform_int_distribution<int32_t>(1, 9)(gen);
    const uint32_t seed = static_cast<uint32_t>(gen());
    const int32_t kind = static_cast<int32_t>(gen() % 3);
    Matrix a = kind == 0   ? lutest::randomsparse(n, per, seed, true)
               : kind == 1 ? lutest::randomsparse(n, per, seed, false)
                           : lutest::denserows(std::max(n, 4), seed, gen() % 2 == 0);
    const Input in = static_cast<Input>(gen() % 4);
    const int32_t mode = 1 + static_cast<int32_t>(gen() % 2);
    const int32_t cap = static_cast<int32_t>(a.nnz() + static_cast<int64_t>(gen() % (5 * a.nnz() + 10)));
    SCOPED_TRACE(testing::Message() << "run " << run << ": " << a.name << " n " << a.nrow << " by "
                                    << lutest::inputname(in) << " mode " << mode << " capacity " << cap);
    std::unique_ptr<lu, void (*)(lu *)> o(make(a.nrow), [](lu *p) { ludat_free(&p); });
    ludat_setpivotmode(o.get(), mode);
    // The completion lays out the ready column copy, which may need more room
    // than the factorization did: 12, and the caller grows the pools.
    int32_t r = 12;
    bool completed = false;
    std::vector<int32_t> marks(a.ncol);
    for (int32_t round = 0; r == 12 && round < 10; ++round) {
      ASSERT_EQ(lutest::factorize(o.get(), a, in, std::max(cap, ludat_getstoragesize(o.get()))), 0);
      if (o->rank == a.nrow) break;
      ASSERT_EQ(o->factormode, LU_FACTORING);
      const double one = 1.0;
      completed = true;
      r = lufac_completerank(o.get(), 1, &one, a.ncol, marks.data());
      if (r == 12) {
        EXPECT_EQ(o->factormode, LU_INVALID);
        EXPECT_EQ(ludat_getoutofspace(o.get()), 1);
        int32_t c = 0;
        ludat_suggestcapacity(o.get(), &c);
        ASSERT_EQ(ludat_resizestorage(o.get(), c), 0);
      }
    }
    lutest::checkfactor(o.get(), a, completed ? &marks : nullptr, 1.0, 1e-12, true);
    if (testing::Test::HasFailure()) break;
  }
}

// An update that cancels an entry exactly takes it out of both patterns: the
// column that lost it is a singleton and needs no L column.
TEST_F(LuFactor, CancelledEntryLeavesRowAndColumn) {
  Matrix a{"cancel", 3, 3, {{{0, 1}, {1, 1}, {2, 1}}, {{0, 1}, {1, 1}, {2, 2}}, {{0, 1}, {1, 2}, {2, 1}}}};
  lu *o = make(3);
  ASSERT_EQ(lutest::factorize(o, a, Input::Col), 0);
  EXPECT_EQ(o->q[0], 2);  // the first Markowitz candidate
  EXPECT_EQ(o->nzl, 2);
  lutest::checkfactor(o, a);
  ludat_free(&o);
}

// With a double workspace of only 2 ncol (the least of mode 1) there is no
// room for the multipliers: each row of a pivot column finds a_iq itself and is
// swept row by row. The factor is exact and takes the pivots the full workspace
// gives.
TEST_F(LuFactor, NoRoomForTheMultipliers) {
  const Matrix cancel{"cancel", 3, 3, {{{0, 1}, {1, 1}, {2, 1}}, {{0, 1}, {1, 1}, {2, 2}}, {{0, 1}, {1, 2}, {2, 1}}}};
  for (const Matrix &a : {cancel, lutest::randomsparse(500, 5, 11, true), lutest::denserows(300, 12, true)}) {
    SCOPED_TRACE(a.name);
    const int32_t n = a.nrow;
    lu *full = make(n), *least = make(n);
    ASSERT_EQ(lutest::factorize(full, a, Input::Col), 0);
    ASSERT_EQ(ludat_setncol(least, n), 0);
    ASSERT_EQ(ludat_setnrow(least, n), 0);
    ASSERT_EQ(ludat_resizestorage(least, ludat_getstoragesize(full)), 0);
    ASSERT_EQ(lutest::feed(least, a, Input::Col, nullptr), 0);
    lutest::Work w(n, n);
    w.dw.resize(2 * static_cast<size_t>(n));
    ASSERT_EQ(w.factor(least), 0);
    lutest::checkfactor(least, a);
    EXPECT_EQ(std::vector<int32_t>(least->q, least->q + n), std::vector<int32_t>(full->q, full->q + n));
    ludat_free(&full);
    ludat_free(&least);
  }
}

// Hook input: one entry at or below droptol (or a NaN) at each place of the
// pool, the first ones, the middle and the last, leaves the factor, which is
// then that of the matrix without it (a lower triangular one: no fill, so
// the raised droptol touches only the input).
TEST_F(LuFactor, HookInputDropsSmallEntriesAtEveryPlace) {
  const Matrix base = lutest::lowertriangular(23);
  const int32_t nnz = static_cast<int32_t>(base.nnz());
  std::vector<int32_t> places;
  for (int32_t p = 0; p < 9; ++p) places.push_back(p);
  for (int32_t p = nnz / 2 - 2; p < nnz / 2 + 2; ++p) places.push_back(p);
  for (int32_t p = nnz - 5; p < nnz; ++p) places.push_back(p);
  for (int32_t p : places)
    for (double small : {0.3, -0.25, std::nan("")}) {
      Matrix a = base, kept = base;
      kept.name = a.name = "place " + std::to_string(p) + " value " + std::to_string(small);
      SCOPED_TRACE(a.name);
      int32_t j = 0, t = p;
      while (t >= static_cast<int32_t>(a.cols[j].size())) t -= static_cast<int32_t>(a.cols[j++].size());
      if (a.cols[j][t].row == j) continue;  // the diagonal stays
      a.cols[j][t].value = small;
      kept.cols[j].erase(kept.cols[j].begin() + t);
      lu *o = make(a.nrow);
      ASSERT_EQ(ludat_settol(o, LU_TOL_DROP, 0.3), 0);
      ASSERT_EQ(lutest::factorize(o, a, Input::Hooks), 0);
      EXPECT_EQ(o->nzin, nnz);
      EXPECT_EQ(o->nzu + o->nzl + a.nrow, nnz - 1);
      lutest::checkfactor(o, kept);
      ludat_free(&o);
    }
}

// Fill whose magnitude is at or below droptol is not stored.
TEST_F(LuFactor, FillAtDroptolIsNotStored) {
  Matrix a{"tiny fill", 3, 3,
           {{{0, 1.0}, {1, 1e-7}}, {{0, 1.0}, {2, 1.0}}, {{1, 1.0}, {2, 1e-7}}}};
  lu *o = make(3);
  ASSERT_EQ(lutest::factorize(o, a, Input::Col), 0);
  EXPECT_EQ(o->q[1], 2);
  EXPECT_EQ(o->nzl, 1);  // the dropped fill would have needed a second L entry
  lutest::checkfactor(o, a);
  ludat_free(&o);
}

// Columns of count 3 examined from the highest index down: with searchlimit 5
// the first pivot comes from the first column (cost 8); a sixth column offers
// cost 6 and wins only when the limit allows it to be examined.
TEST_F(LuFactor, SearchStopsAtTheSearchLimit) {
  const int32_t n = 12;
  Matrix a{"search limit", n, n, std::vector<std::vector<lutest::Entry>>(n)};
  const std::vector<std::vector<int32_t>> narrow = {
      {0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}, {1, 4, 7}, {2, 5, 8}};
  std::vector<int32_t> count(n, 0);
  for (int32_t t = 0; t < 6; ++t)
    for (int32_t i : narrow[t]) {
      a.cols[6 + t].push_back({i, 1.0 + 0.1 * i + 0.01 * t});
      count[i]++;
    }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t want = i == 0 ? 4 : 5;
    for (int32_t t = 0; count[i] < want; ++t, ++count[i])
      a.cols[(i + t) % 6].push_back({i, 2.0 + 0.3 * i - 0.2 * t});
  }
  for (int32_t j = 0; j < 6; ++j) ASSERT_GE(a.cols[j].size(), 4u);
  for (int32_t limit : {5, 6}) {
    lu *o = make(n);
    o->searchlimit = limit;
    ASSERT_EQ(lutest::factorize(o, a, Input::Col), 0);
    ASSERT_EQ(o->stpf > 0, true);
    const int32_t first = o->lseq[0];
    if (limit == 5) {
      EXPECT_EQ(o->q[first], 11);
    } else {
      EXPECT_EQ(o->q[first], 6);
      EXPECT_EQ(first, 0);
    }
    EXPECT_EQ(o->stats.numtrifactor, 0);
    lutest::checkfactor(o, a);
    ludat_free(&o);
  }
}

// An active part whose entries are all below the absolute pivot tolerance
// yields no pivot: the factorization stops short.
TEST_F(LuFactor, TinyKernelStopsShort) {
  Matrix a{"tiny kernel", 3, 3, {{{0, 1.0}, {1, 1e-9}, {2, 1e-9}}, {{1, 1e-9}, {2, 1e-9}}, {{1, 1e-9}, {2, 2e-9}}}};
  lu *o = make(3);
  ASSERT_EQ(lutest::factorize(o, a, Input::Col), 0);
  int32_t rank = 0;
  lufac_getrank(o, &rank);
  EXPECT_EQ(rank, 1);
  EXPECT_FALSE(ludat_isfactored(o));
  double mn = -1, mx = -1;
  EXPECT_EQ(lufac_getnormstatschecked(o, &mn, &mx, nullptr, nullptr), 22);
  EXPECT_EQ(mn, -1.0);  // untouched
  // Both completions: one value for all new pivots, or one per row.
  for (int32_t nvalues : {3, 1}) {
    if (nvalues == 1) {
      ASSERT_EQ(lutest::factorize(o, a, Input::Col), 0);
    }
    std::vector<int32_t> marks(3);
    const double diag[3] = {4.0, 5.0, 6.0};
    ASSERT_EQ(lufac_completerank(o, nvalues, diag, 3, marks.data()), 0);
    int32_t completed = 0;
    for (int32_t j = 0; j < 3; ++j)
      if (marks[j] != 3) {
        ++completed;
        EXPECT_EQ(o->udiag[marks[j]], diag[nvalues == 1 ? 0 : marks[j]]);
      }
    EXPECT_EQ(completed, 2);
    ASSERT_EQ(lufac_getnormstatschecked(o, &mn, &mx, nullptr, nullptr), 0);
    EXPECT_EQ(mn, 1.0);
    if (nvalues == 1) lutest::checkfactor(o, a, &marks, diag[0]);
  }
  ludat_free(&o);
}

// Input that does not fit: addcol checks the room before dropping small
// entries; addentry and the mapped input stop at the full pool, the mapped
// one also at a row past nrow.
TEST_F(LuFactor, InputBeyondThePool) {
  lu *o = make(4);
  ASSERT_EQ(ludat_setnrow(o, 4), 0);
  ASSERT_EQ(ludat_setncol(o, 4), 0);
  ASSERT_EQ(ludat_resizestorage(o, 3), 0);
  lufac_begininput(o);
  const double v[4] = {1.0, 1e-20, 1e-20, 1e-20};
  const int32_t rows[4] = {0, 1, 2, 3};
  EXPECT_EQ(lufac_addcol(o, 0, 4, v, rows), 12);
  EXPECT_EQ(o->uendc, 0);
  EXPECT_EQ(lufac_addcol(o, 0, 3, v, rows), 0);
  EXPECT_EQ(o->uendc, 1);
  EXPECT_EQ(lufac_addentry(o, 1, 1, 2.0), 0);
  EXPECT_EQ(lufac_addentry(o, 2, 2, 0.0), 0);  // dropped: needs no room
  EXPECT_EQ(lufac_addentry(o, 2, 2, 3.0), 0);
  EXPECT_EQ(lufac_addentry(o, 3, 3, 4.0), 12);
  lufac_begininput(o);
  const int32_t map[3] = {0, 9, 2};
  const int32_t idx[3] = {0, 1, 2};
  const double w[3] = {1.0, 1.0, 1.0};
  EXPECT_EQ(lufac_addcolmapped(o, 0, 3, w, idx, 10, map), 16);
  EXPECT_EQ(o->uendc, 1);  // the entry before the stop stays
  EXPECT_EQ(lufac_addcolmapped(o, 1, 3, w, idx, 9, map), 0);  // row 9 skipped
  EXPECT_EQ(lufac_addcolmapped(o, 2, 3, w, idx, 9, map), 12);
  ludat_free(&o);
}

// The capacity estimate grows the pools from the fill of the kernel, and
// leaves them alone when the column singletons take everything.
TEST_F(LuFactor, CapacityEstimate) {
  for (const Matrix &a : {lutest::lowertriangular(60), lutest::randomsparse(300, 5, 61, true)}) {
    SCOPED_TRACE(a.name);
    lu *o = make(a.nrow);
    ASSERT_EQ(ludat_setnrow(o, a.nrow), 0);
    ASSERT_EQ(ludat_setncol(o, a.ncol), 0);
    const int32_t cap = static_cast<int32_t>(a.nnz()) + 5;
    ASSERT_EQ(ludat_resizestorage(o, cap), 0);
    lutest::HookData h;
    ASSERT_EQ(lutest::feed(o, a, Input::Entry, &h), 0);
    lufac_estimatecapacity(o);
    const bool triangular = a.name == "lower triangular";
    EXPECT_EQ(ludat_getstoragesize(o) == cap, triangular);
    lutest::Work w(a.nrow, a.ncol);
    if (!triangular) {
      EXPECT_EQ(w.factor(o), 0);
      lutest::checkfactor(o, a);
    }
    ludat_free(&o);
  }
}

// The progress trace prints the sizes once and a line per report.
TEST_F(LuFactor, ProgressTrace) {
  std::string text;
  sysenv_setmsgcallback(sys_, 0, &text, [](void *d, const char *t) {
    *static_cast<std::string *>(d) += t;
  });
  const Matrix a = lutest::randomsparse(400, 8, 71, false);
  lu *o = make(a.nrow);
  o->traceprogress = 1;
  lutest::factorize(o, a, Input::Col, 1 << 21);
  EXPECT_NE(text.find("nrow    : 400"), std::string::npos) << text;
  EXPECT_NE(text.find("left: "), std::string::npos);
  EXPECT_NE(text.find("#col resizes   : "), std::string::npos);
  ludat_free(&o);
  sysenv_setmsgcallback(sys_, 0, nullptr, lutest::tostderr);
}

// The growth and failure codes, each followed by a fresh input that factors.
TEST_F(LuFactor, FailureCodesAndRecovery) {
  const Matrix a = lutest::randomsparse(300, 5, 31, true);
  const int32_t n = a.nrow;
  lutest::Work w(n, n);
  lutest::HookData h;
  auto recover = [&](lu *o) {
    int32_t c = 0;
    ludat_suggestcapacity(o, &c);
    ASSERT_EQ(ludat_resizestorage(o, std::max(c, ludat_getstoragesize(o) + 1)), 0);
    ASSERT_EQ(lutest::factorize(o, a, Input::Col, ludat_getstoragesize(o)), 0);
    lutest::checkfactor(o, a);
  };
  lu *o = make(n);
  ASSERT_EQ(lutest::factorize(o, a, Input::Col, 1 << 20), 0);
  // The smallest capacity that works, then half of it.
  int32_t lo = static_cast<int32_t>(a.nnz()), hi = 1 << 20;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    ASSERT_EQ(ludat_resizestorage(o, mid), 0);
    ASSERT_EQ(lutest::feed(o, a, Input::Col, &h), 0);
    const int32_t r = w.factor(o);
    (r == 0 ? hi : lo) = mid;
  }
  ASSERT_EQ(ludat_resizestorage(o, hi / 2), 0);
  int32_t r = lutest::feed(o, a, Input::Col, &h);
  if (r == 0) r = w.factor(o);
  EXPECT_EQ(r, 12);
  recover(o);

  // Hook counts that sum exactly to the capacity.
  ASSERT_EQ(ludat_resizestorage(o, static_cast<int32_t>(a.nnz())), 0);
  ASSERT_EQ(lutest::feed(o, a, Input::Hooks, &h), 0);
  EXPECT_EQ(w.factor(o), 21);
  lufac_sethooks(o, nullptr, nullptr, nullptr);
  recover(o);

  // A callback that stops at stage 0 leaves the input as it was.
  ludat_setprogresscb(o, nullptr, [](void *, int32_t stage, int32_t, void *) {
    return stage == 0 ? 1 : 0;
  });
  ASSERT_EQ(lutest::feed(o, a, Input::Col, &h), 0);
  EXPECT_EQ(w.factor(o), 19);
  EXPECT_EQ(o->factormode, LU_INPUT);
  ludat_setprogresscb(o, nullptr, nullptr);
  EXPECT_EQ(w.factor(o), 0);
  lutest::checkfactor(o, a);

  // A work limit below the work needed.
  workcount limit;
  workcount_setu64(&limit, 10);
  ludat_setworklimit(o, &limit);
  ASSERT_EQ(lutest::feed(o, a, Input::Col, &h), 0);
  EXPECT_EQ(w.factor(o), 20);
  ludat_setworklimit(o, nullptr);
  recover(o);

  // Workspaces below the stated sizes.
  ASSERT_EQ(lutest::feed(o, a, Input::Col, &h), 0);
  EXPECT_EQ(lufac_factor(o, 3 * n - 1, w.iw.data(), static_cast<int64_t>(w.dw.size()),
                         w.dw.data()),
            10);
  EXPECT_EQ(lufac_factor(o, static_cast<int64_t>(w.iw.size()), w.iw.data(), n - 1, w.dw.data()),
            11);
  EXPECT_EQ(o->factormode, LU_INPUT);
  // Enough for the triangular phases, not for the pivot loop.
  EXPECT_EQ(lufac_factor(o, static_cast<int64_t>(w.iw.size()) - 1, w.iw.data(),
                         static_cast<int64_t>(w.dw.size()), w.dw.data()),
            10);
  recover(o);
  ludat_free(&o);
}

// The progress callback sees stage 2 during a long pivot loop and stage 3 at
// the end; nonzero at stage 2 stops the loop with 19.
TEST_F(LuFactor, ProgressCallbackStages) {
  const Matrix a = lutest::randomsparse(500, 8, 41, false);
  struct Seen {
    int32_t stages[4] = {0, 0, 0, 0};
    bool stop = false;
  } seen;
  lu *o = make(a.nrow);
  ludat_setprogresscb(o, &seen, [](void *d, int32_t stage, int32_t, void *) {
    auto *s = static_cast<Seen *>(d);
    s->stages[stage]++;
    return s->stop && stage == 2 ? 1 : 0;
  });
  EXPECT_EQ(lutest::factorize(o, a, Input::Col, 1 << 21), 0);
  EXPECT_EQ(seen.stages[0], 1);
  EXPECT_GE(seen.stages[2], 1);
  EXPECT_EQ(seen.stages[3], 1);
  seen.stop = true;
  EXPECT_EQ(lutest::factorize(o, a, Input::Col, 1 << 21), 19);
  ludat_free(&o);
}

// The factorization allocates nothing; the capacity estimate does, and its
// pools then hold the whole factorization.
TEST_F(LuFactor, FactorAllocatesNothing) {
  sysenv *counted = lutest::makesys(1, int64_t{1} << 40);
  ASSERT_NE(counted, nullptr);
  const Matrix a = lutest::randomsparse(500, 5, 51, true);
  lu *o = nullptr;
  ASSERT_EQ(ludat_create(counted, a.nrow, a.ncol, &o), 0);
  ASSERT_EQ(ludat_setnrow(o, a.nrow), 0);
  ASSERT_EQ(ludat_setncol(o, a.ncol), 0);
  ASSERT_EQ(ludat_resizestorage(o, static_cast<int32_t>(a.nnz())), 0);
  lutest::Work w(a.nrow, a.ncol);
  lutest::HookData h;
  ASSERT_EQ(lutest::feed(o, a, Input::Col, &h), 0);
  lufac_estimatecapacity(o);
  EXPECT_GT(ludat_getstoragesize(o), a.nnz());
  const int64_t before = sysenv_getallocsleft(counted);
  EXPECT_EQ(w.factor(o), 0);
  EXPECT_EQ(sysenv_getallocsleft(counted), before);
  lutest::checkfactor(o, a);
  ludat_free(&o);
  sysenv_destroy(&counted);
}

}  // namespace lufac_test
