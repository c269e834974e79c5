// The constraint matrix of a task: value checks, truncation, duplicates and
// zero warnings of the row and column writers, the nonzero capacity, the
// getters' ranges and room, and the copies lent to the optimizers.
#include "api/kovraa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "cpub/spmat.h"

namespace kovraa_test {

struct Reports {
  std::vector<KVRrescode_enum> codes;
  std::vector<std::string> texts;
  static int32_t KVR_CALL fn(void *h, KVRrescode_enum code, const char *text) {
    auto *self = static_cast<Reports *>(h);
    self->codes.push_back(code);
    self->texts.push_back(text);
    return 0;
  }
};

class AMatrix : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_putresponsefunc(task, Reports::fn, &rep), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(task, 4), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 5), KVR_RES_OK);
  }
  void TearDown() override {
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  double at(int32_t i, int32_t j) {
    double v = -1;
    EXPECT_EQ(KVR_getaij(task, i, j, &v), KVR_RES_OK);
    return v;
  }
  std::vector<int32_t> row(int32_t i) {
    int32_t nz = -1;
    std::vector<int32_t> sub(8);
    EXPECT_EQ(KVR_getarow(task, i, &nz, sub.data(), nullptr), KVR_RES_OK);
    sub.resize(nz);
    return sub;
  }
  int64_t nnz() {
    int64_t n = -1;
    EXPECT_EQ(KVR_getnumanz64(task, &n), KVR_RES_OK);
    return n;
  }
  // A defined solution with optimal statuses, to see the status rules act.
  void optimalsolution() {
    ASSERT_EQ(KVR_putsolution(task, KVR_SOL_BAS, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              KVR_RES_OK);
    kovrasol_putsolsta(task, KVR_SOL_BAS, KVR_SOL_STA_OPTIMAL);
  }
  int32_t solsta() { return kovrasol_getsolsta(task, KVR_SOL_BAS); }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Reports rep;
};

// Each bad or large value through the entry, list, row and column forms: a
// refused value changes nothing, a large one is warned about and stored.
TEST_F(AMatrix, ValuesAreCheckedAlikeByEveryForm) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    KVRrescode_enum code;
  } cases[] = {{nan, KVR_RES_ERR_INVALID_AIJ},
               {-inf, KVR_RES_ERR_INVALID_AIJ},
               {1e20, KVR_RES_ERR_HUGE_AIJ},
               {-2e10, KVR_RES_OK},  // large: the warning, then stored
               {3.0, KVR_RES_OK}};
  const int32_t i = 1, j = 2;
  const int64_t b = 0, e = 1;
  for (const Case &c : cases) {
    for (int32_t form = 0; form < 4; ++form) {
      ASSERT_EQ(KVR_putaij(task, i, j, 0.5), KVR_RES_OK);
      rep.codes.clear();
      const KVRrescode_enum r = form == 0   ? KVR_putaij(task, i, j, c.v)
                                : form == 1 ? KVR_putaijlist(task, 1, &i, &j, &c.v)
                                : form == 2 ? KVR_putarowslice64(task, i, i + 1, &b, &e, &j, &c.v)
                                            : KVR_putacol(task, j, 1, &i, &c.v);
      EXPECT_EQ(r, c.code) << c.v << " form " << form;
      EXPECT_EQ(at(i, j), c.code == KVR_RES_OK ? c.v : 0.5) << c.v << " form " << form;
      if (c.v == -2e10) {
        EXPECT_EQ(rep.codes, std::vector<KVRrescode_enum>{KVR_RES_WRN_LARGE_AIJ});
      }
    }
  }
}

TEST_F(AMatrix, TruncationToleranceDropsAndDeletesSmallEntries) {
  ASSERT_EQ(KVR_putaij(task, 0, 0, 2.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putaij(task, 0, 0, 1e-13), KVR_RES_OK);  // at or below 1e-12: deletes
  EXPECT_EQ(nnz(), 0);

  double tol = 0;
  EXPECT_EQ(KVR_putatruncatetol(task, 1e-15), KVR_RES_ERR_TOO_SMALL_A_TRUNCATION_VALUE);
  EXPECT_EQ(KVR_putatruncatetol(task, std::nan("")), KVR_RES_ERR_TOO_SMALL_A_TRUNCATION_VALUE);
  ASSERT_EQ(KVR_getatruncatetol(task, &tol), KVR_RES_OK);
  EXPECT_EQ(tol, 1e-12);
  EXPECT_EQ(KVR_putatruncatetol(task, 1e-14), KVR_RES_OK);
  EXPECT_EQ(KVR_putatruncatetol(task, 1e-12), KVR_RES_OK);

  // Raising the tolerance deletes what it now covers, and A has changed.
  ASSERT_EQ(KVR_putaij(task, 1, 1, 1e-8), KVR_RES_OK);
  ASSERT_EQ(KVR_putaij(task, 1, 2, -1e-6), KVR_RES_OK);
  ASSERT_EQ(KVR_putaij(task, 1, 3, 1e-5), KVR_RES_OK);
  optimalsolution();
  ASSERT_EQ(KVR_putatruncatetol(task, 1e-6), KVR_RES_OK);
  EXPECT_EQ(row(1), std::vector<int32_t>{3});
  EXPECT_EQ(solsta(), KVR_SOL_STA_UNKNOWN);
  // Lowering it keeps everything.
  ASSERT_EQ(KVR_putatruncatetol(task, 1e-10), KVR_RES_OK);
  EXPECT_EQ(nnz(), 1);
}

// Rows given in any order are stored; an index twice is refused and changes
// nothing; entries at or below the tolerance go with a warning that counts them.
TEST_F(AMatrix, RowsAndColumnsTakeAnyOrderRefuseRepeatsAndCountZeros) {
  const int32_t unsorted[] = {3, 1}, twice[] = {1, 1}, three[] = {0, 2, 4};
  const double v2[] = {1.0, 2.0}, v3[] = {5.0, 0.0, 6.0};
  ASSERT_EQ(KVR_putarow(task, 0, 2, unsorted, v2), KVR_RES_OK);
  EXPECT_EQ(at(0, 3), 1.0);
  EXPECT_EQ(at(0, 1), 2.0);
  EXPECT_EQ(KVR_putarow(task, 0, 2, twice, v2), KVR_RES_ERR_DUPLICATE_AIJ);
  EXPECT_EQ(row(0).size(), 2u);

  rep.codes.clear();
  rep.texts.clear();
  ASSERT_EQ(KVR_putarow(task, 2, 3, three, v3), KVR_RES_OK);
  EXPECT_EQ(row(2), (std::vector<int32_t>{0, 4}));
  ASSERT_EQ(rep.codes, std::vector<KVRrescode_enum>{KVR_RES_WRN_ZEROS_IN_SPARSE_ROW});
  EXPECT_EQ(rep.texts[0].rfind("1 ", 0), 0u) << rep.texts[0];

  rep.codes.clear();
  const int32_t rows[] = {0, 2, 3};
  ASSERT_EQ(KVR_putacol(task, 4, 3, rows, v3), KVR_RES_OK);
  EXPECT_EQ(rep.codes, std::vector<KVRrescode_enum>{KVR_RES_WRN_ZEROS_IN_SPARSE_COL});
  const int32_t rowtwice[] = {2, 2};
  EXPECT_EQ(KVR_putacol(task, 4, 2, rowtwice, v2), KVR_RES_ERR_DUPLICATE_AIJ);
  EXPECT_EQ(at(3, 4), 6.0);
}

// Rows of every length, short ones compared entry against entry and long
// ones marked in a bit set: a repeat anywhere is refused and named, the row
// keeps what it held, and the same indices without the repeat are taken.
TEST_F(AMatrix, RepeatsAreFoundInRowsOfEveryLength) {
  ASSERT_EQ(KVR_appendvars(task, 45), KVR_RES_OK);  // 50 variables
  const int32_t kept[] = {7, 3};
  const double keptval[] = {1.5, 2.5};
  ASSERT_EQ(KVR_putarow(task, 1, 2, kept, keptval), KVR_RES_OK);
  const struct {
    int32_t n, first, second;  // the repeat: entry second repeats entry first
  } cases[] = {{2, 0, 1}, {8, 0, 7}, {8, 3, 4}, {9, 0, 8}, {16, 5, 15},
               {17, 0, 16}, {17, 15, 16}, {40, 20, 39}, {40, 0, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " entries, " << c.second << " repeats " << c.first);
    // Descending indices, so that no row passes as sorted.
    std::vector<int32_t> sub(c.n);
    std::vector<double> val(c.n, 1.0);
    for (int32_t s = 0; s < c.n; ++s) sub[s] = 49 - s;
    const int32_t repeated = sub[c.first];
    const std::string name = "twice" + std::to_string(c.n) + "_" + std::to_string(c.first);
    ASSERT_EQ(KVR_putvarname(task, repeated, name.c_str()), KVR_RES_OK);
    std::vector<int32_t> bad = sub;
    bad[c.second] = repeated;
    rep.texts.clear();
    EXPECT_EQ(KVR_putarow(task, 1, c.n, bad.data(), val.data()), KVR_RES_ERR_DUPLICATE_AIJ);
    ASSERT_FALSE(rep.texts.empty());
    EXPECT_NE(rep.texts.back().find("'" + name + "'"), std::string::npos) << rep.texts.back();
    EXPECT_EQ(row(1), (std::vector<int32_t>{7, 3}));
    // Without the repeat the row is taken, and the next one again refused.
    ASSERT_EQ(KVR_putarow(task, 2, c.n, sub.data(), val.data()), KVR_RES_OK);
    int32_t nz = 0;
    ASSERT_EQ(KVR_getarownumnz(task, 2, &nz), KVR_RES_OK);
    EXPECT_EQ(nz, c.n);
    EXPECT_EQ(KVR_putarow(task, 3, c.n, bad.data(), val.data()), KVR_RES_ERR_DUPLICATE_AIJ);
  }
  // A column the same way, long enough for the bit set.
  ASSERT_EQ(KVR_appendcons(task, 36), KVR_RES_OK);  // 40 constraints
  std::vector<int32_t> rows(30);
  std::vector<double> ones(30, 1.0);
  for (int32_t s = 0; s < 30; ++s) rows[s] = 39 - s;
  rows[29] = rows[12];
  EXPECT_EQ(KVR_putacol(task, 0, 30, rows.data(), ones.data()), KVR_RES_ERR_DUPLICATE_AIJ);
  int32_t nz = -1;
  ASSERT_EQ(KVR_getacolnumnz(task, 0, &nz), KVR_RES_OK);
  EXPECT_EQ(nz, 0);
  rows[29] = 0;
  EXPECT_EQ(KVR_putacol(task, 0, 30, rows.data(), ones.data()), KVR_RES_OK);
}

// Rows of 1 to 13 entries, in order and not, with one odd entry at each
// place: an error leaves the row and the store as they were (also when the
// row was being copied into the store's free room as it was checked), a
// warning stores the row; the matrix read back at the end holds exactly the
// rows taken.
TEST_F(AMatrix, OddEntriesAreFoundAtEveryPlace) {
  ASSERT_EQ(KVR_appendvars(task, 15), KVR_RES_OK);  // 20 variables
  // Both sweeps: the wide one where the processor has it, and the SSE2 one.
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide sweep" : "SSE2 sweep");
    kovraa_usewidesweep(wide);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const int32_t numvar = 20;
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_MAX_NUM_WARNINGS, 100000), KVR_RES_OK);
    const struct {
      int32_t index;  // -2: the entry's own index
      double value;
      KVRrescode_enum code, warning;
    } kinds[] = {{-1, 1.0, KVR_RES_ERR_INDEX_IS_TOO_SMALL, KVR_RES_OK},
                 {numvar, 1.0, KVR_RES_ERR_INDEX_IS_TOO_LARGE, KVR_RES_OK},
                 {-2, nan, KVR_RES_ERR_INVALID_AIJ, KVR_RES_OK},
                 {-2, -inf, KVR_RES_ERR_INVALID_AIJ, KVR_RES_OK},
                 {-2, 1e20, KVR_RES_ERR_HUGE_AIJ, KVR_RES_OK},
                 {-2, -2e10, KVR_RES_OK, KVR_RES_WRN_LARGE_AIJ},
                 {-2, 0.0, KVR_RES_OK, KVR_RES_WRN_ZEROS_IN_SPARSE_ROW},
                 {-2, 1e-13, KVR_RES_OK, KVR_RES_WRN_ZEROS_IN_SPARSE_ROW},
                 // At and just inside the thresholds (large 1e10, truncation 1e-12).
                 {-2, 1e10, KVR_RES_OK, KVR_RES_WRN_LARGE_AIJ},
                 {-2, -std::nextafter(1e10, 0.0), KVR_RES_OK, KVR_RES_OK},
                 {-2, 1e-12, KVR_RES_OK, KVR_RES_WRN_ZEROS_IN_SPARSE_ROW},
                 {-2, std::nextafter(1e-12, 1.0), KVR_RES_OK, KVR_RES_OK}};
    // What each row should hold.
    std::vector<std::vector<std::pair<int32_t, double>>> want(4);
    auto put = [&](int32_t i, const std::vector<int32_t> &sub, const std::vector<double> &val) {
      const KVRrescode_enum r =
          KVR_putarow(task, i, static_cast<int32_t>(sub.size()), sub.data(), val.data());
      if (r == KVR_RES_OK) {
        want[i].clear();
        for (size_t s = 0; s < sub.size(); ++s)
          if (std::fabs(val[s]) > 1e-12) want[i].push_back({sub[s], val[s]});
      }
      return r;
    };
    // Row 1 back to its two entries, row 2 back to empty.
    auto reset = [&](int32_t i) { return i == 1 ? put(1, {7, 3}, {1.5, 2.5}) : put(2, {}, {}); };
    ASSERT_EQ(put(0, {4, 2}, {1.0, 2.0}), KVR_RES_OK);
    ASSERT_EQ(reset(1), KVR_RES_OK);
    for (int32_t n = 1; n <= 13; ++n)
      for (bool ascending : {true, false})
        for (int32_t at = 0; at < n; ++at)
          for (const auto &k : kinds) {
            SCOPED_TRACE(testing::Message() << n << (ascending ? " ascending" : " descending")
                                            << " entries, odd at " << at << ": " << k.value);
            std::vector<int32_t> sub(n);
            std::vector<double> val(n);
            for (int32_t s = 0; s < n; ++s) {
              sub[s] = ascending ? s + 3 : 18 - s;
              val[s] = 1.0 + s;
            }
            if (k.index != -2) sub[at] = k.index;
            val[at] = k.value;
            rep.codes.clear();
            // Row 2 starts empty: the row goes to the free room.
            const int32_t i = at % 2 ? 1 : 2;
            EXPECT_EQ(put(i, sub, val), k.code);
            if (k.warning != KVR_RES_OK) {
              EXPECT_EQ(rep.codes, std::vector<KVRrescode_enum>{k.warning});
            } else if (k.code == KVR_RES_OK) {
              EXPECT_TRUE(rep.codes.empty());
            }
            if (k.code == KVR_RES_OK) {
              ASSERT_EQ(reset(i), KVR_RES_OK);
            }
          }
    // The whole matrix, read back by rows.
    int64_t total = 0;
    for (const auto &w : want) total += static_cast<int64_t>(w.size());
    EXPECT_EQ(nnz(), total);
    std::vector<int64_t> ptrb(4), ptre(4);
    std::vector<int32_t> sub(total);
    std::vector<double> val(total);
    ASSERT_EQ(KVR_getarowslice64(task, 0, 4, total, ptrb.data(), ptre.data(), sub.data(), val.data()),
              KVR_RES_OK);
    for (int32_t i = 0; i < 4; ++i) {
      std::vector<std::pair<int32_t, double>> got;
      for (int64_t s = ptrb[i]; s < ptre[i]; ++s) got.push_back({sub[s], val[s]});
      EXPECT_EQ(got, want[i]) << "row " << i;
    }
  }
  kovraa_usewidesweep(true);
  // Without variables every index is too large.
  kvrtask_t novars = nullptr;
  ASSERT_EQ(KVR_maketask(env, 0, 0, &novars), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(novars, 1), KVR_RES_OK);
  const int32_t five[] = {0, 1, 2, 3, 4};
  const double ones[] = {1, 1, 1, 1, 1};
  for (int32_t n : {1, 5})
    EXPECT_EQ(KVR_putarow(novars, 0, n, five, ones), KVR_RES_ERR_INDEX_IS_TOO_LARGE) << n;
  EXPECT_EQ(KVR_deletetask(&novars), KVR_RES_OK);
}

// Every pair of places in rows of 2 to 17 entries holding one index twice is
// refused; the row without the repeat is taken.
TEST_F(AMatrix, RepeatsAreFoundAtEveryPairOfPlaces) {
  ASSERT_EQ(KVR_appendvars(task, 45), KVR_RES_OK);  // 50 variables
  // Both sweeps: the wide one where the processor has it, and the SSE2 one.
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide sweep" : "SSE2 sweep");
    kovraa_usewidesweep(wide);
    for (int32_t n = 2; n <= 17; ++n) {
      std::vector<int32_t> sub(n);
      const std::vector<double> val(n, 1.0);
      // Scattered, so that no row passes as sorted.
      for (int32_t s = 0; s < n; ++s) sub[s] = (s * 7 + 5) % 50;
      for (int32_t first = 0; first < n; ++first)
        for (int32_t second = first + 1; second < n; ++second) {
          std::vector<int32_t> bad = sub;
          bad[second] = bad[first];
          EXPECT_EQ(KVR_putarow(task, 2 + (second % 2), n, bad.data(), val.data()),
                    KVR_RES_ERR_DUPLICATE_AIJ)
              << n << " entries, " << second << " repeats " << first;
        }
      EXPECT_EQ(nnz(), 0) << n;
      ASSERT_EQ(KVR_putarow(task, 2, n, sub.data(), val.data()), KVR_RES_OK) << n;
      ASSERT_EQ(KVR_putarow(task, 2, 0, nullptr, nullptr), KVR_RES_OK);
    }
  }
  kovraa_usewidesweep(true);
}

// A slice or list with one bad item writes none of its items.
TEST_F(AMatrix, SlicesAndListsWriteAllOrNothing) {
  const int32_t sub[] = {0, 1, 2, 9};
  const double val[] = {1, 2, 3, 4};
  const int32_t ptrb[] = {0, 1, 2}, ptre[] = {1, 2, 4};
  const int32_t list[] = {3, 0, 1};
  optimalsolution();
  EXPECT_EQ(KVR_putarowslice(task, 0, 3, ptrb, ptre, sub, val), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(KVR_putarowlist(task, 3, list, ptrb, ptre, sub, val), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(KVR_putacolslice(task, 0, 3, ptrb, ptre, sub, val), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  const int32_t backwards[] = {0, 1, 0};
  EXPECT_EQ(KVR_putarowslice(task, 0, 3, ptrb, backwards, sub, val), KVR_RES_ERR_INV_APTRE);
  EXPECT_EQ(nnz(), 0);
  EXPECT_EQ(solsta(), KVR_SOL_STA_OPTIMAL);

  const int32_t bad[] = {0, 7};
  EXPECT_EQ(KVR_putacollist(task, 2, bad, ptrb, ptre, sub, val), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(KVR_putarowslice(task, -1, 2, ptrb, ptre, sub, val), KVR_RES_ERR_FIRST);
  EXPECT_EQ(KVR_putarowslice(task, 0, 5, ptrb, ptre, sub, val), KVR_RES_ERR_LAST);
  EXPECT_EQ(KVR_putarowslice(task, 2, 2, nullptr, nullptr, nullptr, nullptr), KVR_RES_OK);
  EXPECT_EQ(KVR_putarow(task, 0, 1, nullptr, val), KVR_RES_ERR_NULL_POINTER);
  EXPECT_EQ(nnz(), 0);

  // Written, they downgrade the statuses.
  const int32_t goodptre[] = {1, 2, 3};
  ASSERT_EQ(KVR_putarowslice(task, 0, 3, ptrb, goodptre, sub, val), KVR_RES_OK);
  EXPECT_EQ(nnz(), 3);
  EXPECT_EQ(solsta(), KVR_SOL_STA_UNKNOWN);
}

TEST_F(AMatrix, NonzeroCapacity) {
  const int32_t sub[] = {0, 1, 2, 3, 4};
  const double val[] = {1, 2, 3, 4, 5};
  for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(KVR_putarow(task, i, 5, sub, val), KVR_RES_OK);
  int64_t cap = 0;
  EXPECT_EQ(KVR_putmaxnumanz(task, -1), KVR_RES_ERR_TOO_SMALL_MAXNUMANZ);
  // Room below the stored entries (plus one slot per constraint) is refused.
  EXPECT_EQ(KVR_putmaxnumanz(task, 15), KVR_RES_ERR_INTERNAL);
  EXPECT_EQ(nnz(), 20);
  const int32_t before = kovrainfo_getiinf(task, KVR_IINF_STO_NUM_A_REALLOC);
  ASSERT_EQ(KVR_putmaxnumanz(task, 16), KVR_RES_OK);
  ASSERT_EQ(KVR_getmaxnumanz64(task, &cap), KVR_RES_OK);
  EXPECT_EQ(cap, 20);  // 16 and one slot per constraint
  EXPECT_EQ(kovrainfo_getiinf(task, KVR_IINF_STO_NUM_A_REALLOC), before + 1);
  // Single entries grow the pool as they need.
  for (int32_t j = 0; j < 5; ++j) ASSERT_EQ(KVR_putaij(task, 3, j, 9.0), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(task, 30), KVR_RES_OK);
  for (int32_t i = 4; i < 34; ++i) ASSERT_EQ(KVR_putaij(task, i, i % 5, i), KVR_RES_OK);
  EXPECT_EQ(nnz(), 50);
  EXPECT_GT(kovrainfo_getiinf(task, KVR_IINF_STO_NUM_A_REALLOC), before + 1);
}

TEST_F(AMatrix, GettersCheckRangesAndRoom) {
  const int32_t sub[] = {4, 0, 2};
  const double val[] = {1, 2, 3};
  ASSERT_EQ(KVR_putarow(task, 1, 3, sub, val), KVR_RES_OK);
  ASSERT_EQ(KVR_putarow(task, 2, 2, sub, val), KVR_RES_OK);
  EXPECT_EQ(at(3, 3), 0.0);  // never set

  double v = -1;
  EXPECT_EQ(KVR_getaij(task, -1, 0, &v), KVR_RES_ERR_INDEX_IS_TOO_SMALL);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(KVR_getaij(task, 0, 5, &v), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  std::vector<int32_t> pb(4), pe(4), s(8), ti(8), tj(8);
  std::vector<double> x(8);
  EXPECT_EQ(KVR_getarowslice(task, 0, 4, 4, pb.data(), pe.data(), s.data(), x.data()),
            KVR_RES_ERR_NEGATIVE_SURPLUS);
  // The rows that fit are read.
  EXPECT_EQ(pb[1], 0);
  EXPECT_EQ(pe[1], 3);
  EXPECT_EQ(std::vector<int32_t>(s.begin(), s.begin() + 3), (std::vector<int32_t>{4, 0, 2}));
  EXPECT_EQ(KVR_getarowslice(task, 0, 4, 5, pb.data(), pe.data(), s.data(), x.data()),
            KVR_RES_OK);
  EXPECT_EQ(pb, (std::vector<int32_t>{0, 0, 3, 5}));
  EXPECT_EQ(pe, (std::vector<int32_t>{0, 3, 5, 5}));
  EXPECT_EQ(KVR_getarowslice(task, 0, 5, 5, pb.data(), pe.data(), s.data(), x.data()),
            KVR_RES_ERR_LAST);
  EXPECT_EQ(KVR_getarowslicetrip(task, 0, 5, 8, ti.data(), tj.data(), x.data()), KVR_RES_ERR_LAST);
  EXPECT_EQ(KVR_getacolslicetrip(task, -1, 2, 8, ti.data(), tj.data(), x.data()),
            KVR_RES_ERR_FIRST);
  EXPECT_EQ(KVR_getatrip(task, 4, ti.data(), tj.data(), x.data()), KVR_RES_ERR_NEGATIVE_SURPLUS);

  int32_t n = -1;
  EXPECT_EQ(KVR_getapiecenumnz(task, 1, 1, 0, 5, &n), KVR_RES_OK);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(KVR_getapiecenumnz(task, 1, 3, 0, 3, &n), KVR_RES_OK);
  EXPECT_EQ(n, 3);  // (1,0), (1,2), (2,0)
  const struct {
    int32_t fi, li, fj, lj;
    KVRrescode_enum code;
  } pieces[] = {{-1, 1, 0, 1, KVR_RES_ERR_FIRSTI},
                {0, 5, 0, 1, KVR_RES_ERR_LASTI},
                {0, 1, -1, 1, KVR_RES_ERR_FIRSTJ},
                {0, 1, 0, 6, KVR_RES_ERR_LASTJ}};
  for (const auto &p : pieces) {
    EXPECT_EQ(KVR_getapiecenumnz(task, p.fi, p.li, p.fj, p.lj, &n), p.code);
    EXPECT_EQ(n, 0);
  }
  int64_t n64 = -1;
  EXPECT_EQ(KVR_getacolslicenumnz64(task, 0, 6, &n64), KVR_RES_ERR_LAST);
  EXPECT_EQ(KVR_getacolslicenumnz64(task, 0, 3, &n64), KVR_RES_OK);
  EXPECT_EQ(n64, 3);
}

// The optimizers' copies: columns with spare room, and a view whose columns
// list their rows in increasing order however they were put.
TEST_F(AMatrix, LentCopiesAndNormalisedViews) {
  const int32_t rows[] = {3, 0, 2}, cols[] = {4, 1};
  const double val[] = {1, 2, 3};
  ASSERT_EQ(KVR_putacol(task, 1, 3, rows, val), KVR_RES_OK);
  ASSERT_EQ(KVR_putarow(task, 1, 2, cols, val), KVR_RES_OK);

  int64_t room = 0, spare = 0, *pb = nullptr, *pe = nullptr;
  int32_t *sub = nullptr;
  double *x = nullptr;
  ASSERT_EQ(kovraa_lendcols(task, 7, 2, &room, &spare, &pb, &pe, &sub, &x), KVR_RES_OK);
  EXPECT_EQ(room, 7);  // five entries and two spare
  EXPECT_EQ(spare, 2);
  EXPECT_EQ(pe[1] - pb[1], 4);
  kovraa_returncols(__FILE__, __LINE__, task, 1, pb, pe, sub, x);

  ASSERT_EQ(KVR_putacol(task, 1, 3, rows, val), KVR_RES_OK);  // rows 3, 0, 2 as written
  spmat view{};
  ASSERT_EQ(kovraa_getspmat(task, 1, 6, &view), KVR_RES_OK);
  EXPECT_EQ(view.nvec, 5);
  EXPECT_EQ(view.vlen, 4);
  EXPECT_EQ(view.ffree, 4);
  std::vector<int32_t> c1(view.sub + view.ptrb[1], view.sub + view.ptre[1]);
  EXPECT_EQ(c1, (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(view.val[view.ptrb[1]], 2.0);
  kovraa_putspmat(task, &view);
  EXPECT_EQ(view.sub, nullptr);
  EXPECT_EQ(view.nvec, 0);
}

// A by rows or by columns as a dense table, each vector's indices checked
// to be distinct, and strictly increasing when sorted is asked.
using Dense = std::vector<std::vector<double>>;
Dense readdense(kvrtask_t task, bool rows, bool sorted) {
  int32_t m = 0, n = 0;
  EXPECT_EQ(KVR_getnumcon(task, &m), KVR_RES_OK);
  EXPECT_EQ(KVR_getnumvar(task, &n), KVR_RES_OK);
  Dense a(m, std::vector<double>(n, 0.0));
  const int32_t count = rows ? m : n;
  std::vector<int64_t> pb(count + 1), pe(count + 1);
  std::vector<int32_t> sub(m * n + 1);
  std::vector<double> val(m * n + 1);
  const KVRrescode_enum r =
      rows ? KVR_getarowslice64(task, 0, m, m * n, pb.data(), pe.data(), sub.data(), val.data())
           : KVR_getacolslice64(task, 0, n, m * n, pb.data(), pe.data(), sub.data(), val.data());
  EXPECT_EQ(r, KVR_RES_OK);
  for (int32_t k = 0; k < count; ++k)
    for (int64_t s = pb[k]; s < pe[k]; ++s) {
      double &x = rows ? a[k][sub[s]] : a[sub[s]][k];
      EXPECT_EQ(x, 0.0) << "index " << sub[s] << " twice in vector " << k;
      EXPECT_NE(val[s], 0.0);
      x = val[s];
      if (sorted && s > pb[k]) {
        EXPECT_LT(sub[s - 1], sub[s]) << "vector " << k;
      }
    }
  return a;
}

// Single entries queued over packed columns: the newest write of an entry
// wins, within one list as across calls, and a tiny value deletes. Read by
// rows the queue is applied while the store turns (every row then sorted),
// read by columns it is merged in place; both give the same matrix.
TEST_F(AMatrix, QueuedEntriesOverPackedOnesReadEitherWay) {
  for (const bool rows : {true, false}) {
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(t, 4), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(t, 5), KVR_RES_OK);
    const int32_t c1[] = {3, 0, 2}, c4[] = {1, 3};
    const double v1[] = {1, 2, 3}, v4[] = {4, 5};
    ASSERT_EQ(KVR_putacol(t, 1, 3, c1, v1), KVR_RES_OK);
    ASSERT_EQ(KVR_putacol(t, 4, 2, c4, v4), KVR_RES_OK);
    Dense want(4, std::vector<double>(5, 0.0));
    want[3][1] = 1, want[0][1] = 2, want[2][1] = 3, want[1][4] = 4, want[3][4] = 5;
    const struct {
      int32_t i, j;
      double v;
    } writes[] = {{0, 1, 7},     {0, 1, 8},     // packed entry replaced twice
                  {2, 1, 1e-13},                // packed entry deleted
                  {3, 3, 1},     {3, 3, 2},     // new entry written twice
                  {2, 2, 4},     {2, 2, 0},     // new entry written, then deleted
                  {1, 0, 6},     {3, 0, 9},     {0, 0, -1}, {1, 0, 0.5}};
    for (const auto &w : writes) {
      ASSERT_EQ(KVR_putaij(t, w.i, w.j, w.v), KVR_RES_OK);
      want[w.i][w.j] = std::fabs(w.v) <= 1e-12 ? 0.0 : w.v;
    }
    // One list naming an entry twice: the later value stays.
    const int32_t li[] = {1, 3, 1}, lj[] = {4, 2, 4};
    const double lv[] = {10, 11, 12};
    ASSERT_EQ(KVR_putaijlist(t, 3, li, lj, lv), KVR_RES_OK);
    want[1][4] = 12, want[3][2] = 11;
    EXPECT_EQ(readdense(t, rows, rows), want) << (rows ? "rows" : "columns");
    EXPECT_EQ(readdense(t, !rows, false), want) << (rows ? "rows" : "columns");
    int64_t n = 0;
    ASSERT_EQ(KVR_getnumanz64(t, &n), KVR_RES_OK);
    EXPECT_EQ(n, 9);
    ASSERT_EQ(KVR_deletetask(&t), KVR_RES_OK);
  }
}

// Removing constraints and variables while single entries are queued: the
// queued entries go or follow their row and column like packed ones.
TEST_F(AMatrix, RemovalWithEntriesQueued) {
  const int32_t r0[] = {1, 4}, c2[] = {0, 1, 3};
  const double v[] = {1, 2, 3};
  ASSERT_EQ(KVR_putarow(task, 0, 2, r0, v), KVR_RES_OK);
  ASSERT_EQ(KVR_putacol(task, 2, 3, c2, v), KVR_RES_OK);
  Dense want = readdense(task, true, true);
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 5; ++j)
      if ((i + 2 * j) % 3 == 0) {
        ASSERT_EQ(KVR_putaij(task, i, j, 10.0 * i + j + 0.5), KVR_RES_OK);
        want[i][j] = 10.0 * i + j + 0.5;
      }
  ASSERT_EQ(KVR_putaij(task, 1, 2, 0.0), KVR_RES_OK);  // a packed entry, queued for deletion
  want[1][2] = 0.0;
  const int32_t cons[] = {2}, vars[] = {3, 0};
  ASSERT_EQ(KVR_removecons(task, 1, cons), KVR_RES_OK);
  ASSERT_EQ(KVR_removevars(task, 2, vars), KVR_RES_OK);
  want.erase(want.begin() + 2);
  for (auto &r : want) {
    r.erase(r.begin() + 3);
    r.erase(r.begin());
  }
  EXPECT_EQ(readdense(task, true, true), want);
  EXPECT_EQ(readdense(task, false, false), want);
}

// A single entry is a change of A: the solutions' statuses follow.
TEST_F(AMatrix, SingleEntriesDowngradeTheSolutions) {
  optimalsolution();
  EXPECT_EQ(KVR_putaij(task, 0, 9, 1.0), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(solsta(), KVR_SOL_STA_OPTIMAL);
  ASSERT_EQ(KVR_putaij(task, 0, 1, 1.0), KVR_RES_OK);
  EXPECT_EQ(solsta(), KVR_SOL_STA_UNKNOWN);
}

}  // namespace kovraa_test
