// Weighted term store: appending and replacing entries, removals, renumbering,
// the latest and earliest readers, and cloning, against a model.
#include "cpub/hyposm.h"

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "semidefenv.h"

namespace hyposm_test_cpp {

// A copy of one stored entry: its position and its terms, with ids and w running in parallel.
// Comparison is exact even for the doubles, which works because weights are stored and read back,
// not calculated.
struct Entry {
  int32_t row, col;
  std::vector<int64_t> ids;
  std::vector<double> w;
  bool operator==(const Entry &) const = default;
};

// The tests drive one store, h, and compare what entries() reads back with a list of Entry values.
// An entry's index in that list is its id in the store, so the order of the entries matters as
// much as their content.
class Hyposm : public SemidefEnv {
 protected:
  // The store was made from sys, so it has to be freed before the base class takes the environment
  // down. hyposm_free also sets the pointer to null.
  void TearDown() override {
    hyposm_free(&h);
    EXPECT_EQ(h, nullptr);
    SemidefEnv::TearDown();
  }
  // Creating the store sets capacities only; the rows and columns exist once they are appended.
  // The columns get the sizes 1, 2, 3 and so on, so that they can be told apart.
  void make(int32_t rows, int32_t cols, int64_t maxnz) {
    h = hyposm_create(sys, nullptr, rows, cols, maxnz);
    ASSERT_NE(h, nullptr);
    hyposm_appendrows(h, rows);
    std::vector<int32_t> dims(cols);
    std::iota(dims.begin(), dims.end(), 1);
    hyposm_appendcols(h, cols, dims.data());
  }
  static std::vector<Entry> entries(hyposm *t) {
    std::vector<Entry> out;
    for (int64_t k = 0; k < hyposm_getnumnz(t); ++k) {
      Entry e{};
      int64_t n = -1;
      // The number of terms is asked for first, because the two arrays must be large enough before
      // hyposm_getentry fills them.
      hyposm_getentryhead(t, k, &e.row, &e.col, &n);
      e.ids.resize(n);
      e.w.resize(n);
      hyposm_getentry(t, k, nullptr, nullptr, nullptr, e.ids.data(), e.w.data());
      out.push_back(e);
    }
    return out;
  }
  // The weights are all 0.5, so tests that use this helper tell entries apart by their ids.
  int32_t put(int32_t row, int32_t col, std::vector<int64_t> ids) {
    std::vector<double> w(ids.size(), 0.5);
    return hyposm_putentry(h, row, col, static_cast<int64_t>(ids.size()), ids.data(), w.data());
  }
  // Sorted index with a work array of exactly the size the sort needs.
  std::vector<std::array<int64_t, 3>> sortedindex(hyposm *t, int64_t workpos = 3) {
    const int64_t n = hyposm_getnumnz(t);
    const int64_t size =
        workpos + 2 * std::max(hyposm_getnumrow(t), hyposm_getnumcol(t)) + 5 * n;
    // The extra element keeps the pointers valid when there are no entries. The call is told size,
    // without the extra unit, so the work space counts as exactly enough.
    std::vector<int32_t> rows(n + 1), cols(n + 1), work(size + 1);
    std::vector<int64_t> ids(n + 1);
    int64_t count = -1;
    hyposm_sortedindex(t, &count, rows.data(), cols.data(), ids.data(), workpos, size,
                       work.data());
    std::vector<std::array<int64_t, 3>> out;
    // Column first, then row, is the order of the index itself and also that of a std::map keyed
    // by such pairs.
    for (int64_t k = 0; k < count; ++k) out.push_back({cols[k], rows[k], ids[k]});
    return out;
  }
  hyposm *h = nullptr;
};

TEST_F(Hyposm, EntryCapacityGrowsFrom0To128AndThenDoubles) {
  make(2, 2, 0);
  // Growth goes to 128 or to double the old capacity, whichever is larger: 0 and 64 both give 128,
  // and 100 gives 200.
  for (auto [start, want] : {std::pair<int64_t, int64_t>{0, 128}, {64, 128}, {100, 200}}) {
    hyposm_free(&h);
    make(2, 2, start);
    // Filling the store exactly to its capacity must not make it grow; the next put does.
    for (int64_t k = 0; k < start; ++k) ASSERT_EQ(put(0, 0, {1}), 0);
    EXPECT_EQ(h->maxnumnz, start);
    ASSERT_EQ(put(1, 1, {2}), 0);
    EXPECT_EQ(h->maxnumnz, want) << "from " << start;
  }
  // A row list reserves for all its entries at once: 3 entries, capacity 0.
  hyposm_free(&h);
  make(2, 2, 0);
  const int32_t row = 1, cols[] = {0, 1, 0};
  // The half-open range from pb to pe covers three entries, and nterms splits ids into 4, nothing,
  // and 5 6. An entry without terms is still stored, and so are both entries for column 0.
  const int64_t pb = 0, pe = 3, nterms[] = {1, 0, 2}, ids[] = {4, 5, 6};
  const double w[] = {1, 2, 3};
  ASSERT_EQ(hyposm_putrowlist(h, 1, &row, &pb, &pe, cols, nterms, ids, w), 0);
  EXPECT_EQ(h->maxnumnz, 128);
  EXPECT_EQ(entries(h), (std::vector<Entry>{{1, 0, {4}, {1}}, {1, 1, {}, {}}, {1, 0, {5, 6}, {2, 3}}}));
}

TEST_F(Hyposm, RangeErrorsAreReportedAndChangeNothing) {
  make(2, 3, 4);
  capture();
  // The return value tells what was out of range: 2 for the row, 3 for the column. With 2 rows and
  // 3 columns, row 2 and column 3 are the first invalid ones.
  EXPECT_EQ(put(2, 0, {1}), 2);
  EXPECT_EQ(put(-1, 0, {1}), 2);
  EXPECT_EQ(put(0, 3, {1}), 3);
  const int64_t one = 1;
  const double half = 0.5;
  EXPECT_EQ(hyposm_putentry64(h, int64_t{1} << 32, 0, 1, &one, &half), 2);  // not wrapped to 0
  // Cut to 32 bits, this column would become 1, which is valid, so the check has to be made on the
  // full 64-bit value.
  EXPECT_EQ(hyposm_putentry64(h, 0, (int64_t{1} << 32) + 1, 1, &one, &half), 3);
  EXPECT_EQ(hyposm_getnumnz(h), 0);
  EXPECT_NE(printed.find("r=2\n"), std::string::npos);
  EXPECT_NE(printed.find("r=3\n"), std::string::npos);

  // A row list with a bad column loses none of the rows it would replace.
  ASSERT_EQ(put(0, 1, {5, 6}), 0);
  ASSERT_EQ(put(1, 2, {7}), 0);
  const auto before = entries(h);
  const int32_t rows[] = {0, 1};
  const int64_t pb[] = {0, 1}, pe[] = {1, 2};
  // The entry for row 0 is valid and the bad column comes with row 1, so the whole list has to be
  // checked before the first old row is cleared.
  const int32_t badcols[] = {0, 3};
  const int64_t nterms[] = {1, 1}, ids[] = {8, 9};
  const double w[] = {1.0, 2.0};
  EXPECT_EQ(hyposm_putrowlist(h, 2, rows, pb, pe, badcols, nterms, ids, w), 3);
  EXPECT_EQ(entries(h), before);
  const int32_t badrows[] = {0, 2};
  const int32_t cols[] = {0, 1};
  EXPECT_EQ(hyposm_putrowlist(h, 2, badrows, pb, pe, cols, nterms, ids, w), 2);
  EXPECT_EQ(entries(h), before);
  ASSERT_EQ(hyposm_putrowlist(h, 2, rows, pb, pe, cols, nterms, ids, w), 0);
  // The three old terms are gone, since a row list replaces the rows it names.
  EXPECT_EQ(entries(h), (std::vector<Entry>{{0, 0, {8}, {1.0}}, {1, 1, {9}, {2.0}}}));
}

TEST_F(Hyposm, ClearrowsTakesARangeOnlyForConsecutiveLists) {
  make(7, 1, 0);
  // Row r holds one entry with the term r, so the rows that are left show directly what was
  // cleared.
  for (int32_t r = 0; r < 7; ++r) ASSERT_EQ(put(r, 0, {r}), 0);
  const int32_t consecutive[] = {3, 4, 5};
  ASSERT_EQ(hyposm_clearrows(h, 3, consecutive), 0);
  EXPECT_EQ(hyposm_getnumnz(h), 4);
  for (int32_t r : {3, 4, 5}) ASSERT_EQ(put(r, 0, {r}), 0);
  // Rows 5 and 3 enclose row 4, which is not listed and must survive. Putting rows 3 to 5 back
  // placed them after row 6, which explains the order 0, 1, 2, 6, 4.
  const int32_t apart[] = {5, 3};
  ASSERT_EQ(hyposm_clearrows(h, 2, apart), 0);
  std::vector<int32_t> left;
  for (const Entry &e : entries(h)) left.push_back(e.row);
  EXPECT_EQ(left, (std::vector<int32_t>{0, 1, 2, 6, 4}));
}

TEST_F(Hyposm, LatestAndEarliestReadersOfARepeatedPosition) {
  make(3, 2, 0);
  int64_t count = -1;
  std::vector<int32_t> none(1);
  std::vector<int64_t> noids(1);
  // With no entries the sort needs 2 * 3 units for the larger dimension; starting at position 1,
  // that makes 7.
  std::vector<int32_t> work(2 * 3 + 1);
  hyposm_sortedindex(h, &count, none.data(), none.data(), noids.data(), 1, 7, work.data());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(hyposm_getmaxterms(h), 0);
  int64_t *colptr = nullptr, *list = nullptr;
  ASSERT_EQ(hyposm_colindex(h, &colptr, &list), 0);
  // Two columns give three pointers, all 0 when nothing is stored.
  EXPECT_EQ(std::vector<int64_t>(colptr, colptr + 3), (std::vector<int64_t>{0, 0, 0}));
  // The two arrays come from the environment and belong to the caller, who frees them even when
  // the index is empty.
  sysenv_free(sys, "test", __LINE__, colptr);
  sysenv_free(sys, "test", __LINE__, list);

  ASSERT_EQ(put(2, 1, {1}), 0);  // id 0
  ASSERT_EQ(put(0, 1, {2}), 0);  // id 1
  ASSERT_EQ(put(2, 1, {3, 4}), 0);  // id 2: same position as id 0
  EXPECT_EQ(hyposm_getnumnz(h), 3);
  EXPECT_EQ(hyposm_getmaxterms(h), 2);
  // The sorted index keeps the latest entry of a repeated position, so column 1, row 2 shows id 2
  // and not id 0.
  EXPECT_EQ(sortedindex(h), (std::vector<std::array<int64_t, 3>>{{1, 0, 1}, {1, 2, 2}}));
  ASSERT_EQ(hyposm_colindex(h, &colptr, &list), 0);
  // The column index keeps the earliest entry instead. Column 0 is empty, and column 1 owns list
  // positions 0 and 1, holding ids 0 and 1 in order of id, not of row.
  EXPECT_EQ(std::vector<int64_t>(colptr, colptr + 3), (std::vector<int64_t>{0, 0, 2}));
  EXPECT_EQ(std::vector<int64_t>(list, list + 2), (std::vector<int64_t>{0, 1}));
  sysenv_free(sys, "test", __LINE__, colptr);
  sysenv_free(sys, "test", __LINE__, list);
}

TEST_F(Hyposm, SortedindexDemandsTheSortsWorkSpace) {
  make(4, 2, 0);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(put(k, 1, {k}), 0);
  std::vector<int32_t> rows(3), cols(3), work(64);
  std::vector<int64_t> ids(3);
  int64_t count = 0;
  capture();
  // 2 * 4 + 5 * 3 = 23 units are needed from position 2.
  EXPECT_EXIT(hyposm_sortedindex(h, &count, rows.data(), cols.data(), ids.data(), 2, 24,
                                 work.data()),
              testing::ExitedWithCode(255), "Space. demand: 23 supply: 22");
  // Size 25 less position 2 leaves exactly the 23 units needed. The failing call above ran in a
  // child process, so the store is still usable here.
  hyposm_sortedindex(h, &count, rows.data(), cols.data(), ids.data(), 2, 25, work.data());
  EXPECT_EQ(count, 3);
  // Three entries have the ids 0 to 2, so 3 is the first invalid one, and asking for it ends the
  // process.
  EXPECT_EXIT(hyposm_getentry(h, 3, nullptr, nullptr, nullptr, nullptr, nullptr),
              testing::ExitedWithCode(255), "idx error: 3 numnz: 3");
}

TEST_F(Hyposm, RemapcolsLeavesTheColumnOrders) {
  make(1, 3, 0);
  ASSERT_EQ(put(0, 0, {1}), 0);
  // Old column j becomes map[j], so the entry moves from column 0 to 2, while the sizes 1 and 3
  // stay with columns 0 and 2.
  const int32_t map[] = {2, 1, 0};
  hyposm_remapcols(h, map);
  EXPECT_EQ(entries(h)[0].col, 2);
  EXPECT_EQ(hyposm_getcolnnz(h, 0), 1);
  EXPECT_EQ(hyposm_getcolnnz(h, 2), 3);
}

// Random operations against a list of entries in the order of appending.
TEST_F(Hyposm, RandomOperationsMatchTheModel) {
  std::mt19937 rng(11);
  // Gives a number from 0 to n - 1, so n has to be positive.
  auto pick = [&](int64_t n) { return static_cast<int32_t>(rng() % static_cast<uint64_t>(n)); };
  make(4, 3, 0);
  std::vector<Entry> model;
  capture();
  // Ids are not reused during the run, so terms that end up in the wrong entry show as a
  // difference.
  int64_t nextid = 1;
  auto terms = [&](Entry &e) {
    // Usually 0 to 3 terms; about one time in twenty the range is 0 to 39, so that long entries
    // occur as well.
    const int n = pick(rng() % 20 == 0 ? 40 : 4);
    for (int t = 0; t < n; ++t) {
      e.ids.push_back(nextid++);
      e.w.push_back(pick(100) / 4.0);
    }
  };
  for (int step = 0; step < 3000; ++step) {
    const int32_t nrow = hyposm_getnumrow(h), ncol = hyposm_getnumcol(h);
    switch (pick(12)) {
      case 0:
      case 1:
      case 2:
      case 3: {  // single put, sometimes out of range
        // Adding 1 lets the row or the column fall one past the end now and then.
        Entry e{pick(nrow + 1), pick(ncol + 1), {}, {}};
        terms(e);
        // The row is checked first: when both are out of range the result is 2.
        const int32_t want = e.row >= nrow ? 2 : e.col >= ncol ? 3 : 0;
        const int64_t n = static_cast<int64_t>(e.ids.size());
        const int32_t got = pick(2) ? hyposm_putentry(h, e.row, e.col, n, e.ids.data(), e.w.data())
                                    : hyposm_putentry64(h, e.row, e.col, n, e.ids.data(), e.w.data());
        ASSERT_EQ(got, want);
        if (!want) model.push_back(e);
        break;
      }
      case 4: {  // row list
        std::vector<int32_t> rows, cols;
        std::vector<int64_t> pb, pe, nterms, ids;
        std::vector<double> w;
        std::vector<Entry> add;
        const int n = 1 + pick(3);
        // The same row may be drawn twice in one list, which the store has to handle.
        for (int i = 0; i < n; ++i) rows.push_back(pick(nrow));
        for (int i = 0; i < n; ++i) {
          // A row that gets no new entries has pb equal to pe, and it still loses its old ones.
          pb.push_back(static_cast<int64_t>(cols.size()));
          for (int k = pick(3); k > 0; --k) {
            Entry e{rows[i], pick(ncol), {}, {}};
            terms(e);
            cols.push_back(e.col);
            nterms.push_back(static_cast<int64_t>(e.ids.size()));
            ids.insert(ids.end(), e.ids.begin(), e.ids.end());
            w.insert(w.end(), e.w.begin(), e.w.end());
            add.push_back(e);
          }
          pe.push_back(static_cast<int64_t>(cols.size()));
        }
        ASSERT_EQ(hyposm_putrowlist(h, n, rows.data(), pb.data(), pe.data(), cols.data(),
                                    nterms.data(), ids.data(), w.data()),
                  0);
        // The old entries of all listed rows go before the new ones are added. For a row listed
        // twice, the entries of the first mention therefore stay when the second is handled.
        std::erase_if(model, [&](const Entry &e) {
          return std::find(rows.begin(), rows.end(), e.row) != rows.end();
        });
        model.insert(model.end(), add.begin(), add.end());
        break;
      }
      case 5: {  // clear rows: a consecutive run or a scattered list
        std::vector<int32_t> rows;
        if (pick(2)) {
          const int32_t first = pick(nrow);
          // The run holds 1 to 3 rows and is cut off at the last row; the other branch may repeat
          // rows or list them in any order.
          for (int32_t r = first; r < std::min(nrow, first + 1 + pick(3)); ++r) rows.push_back(r);
        } else {
          for (int k = 1 + pick(3); k > 0; --k) rows.push_back(pick(nrow));
        }
        ASSERT_EQ(hyposm_clearrows(h, static_cast<int32_t>(rows.size()), rows.data()), 0);
        std::erase_if(model, [&](const Entry &e) {
          return std::find(rows.begin(), rows.end(), e.row) != rows.end();
        });
        break;
      }
      case 6: {  // trailing rows or columns go; new ones come
        if (pick(2)) {
          // At least two rows and two columns remain, so pick() does not get a zero and puts can
          // still succeed.
          if (nrow < 3) break;
          hyposm_removelastrows(h, 1);
          std::erase_if(model, [&](const Entry &e) { return e.row >= nrow - 1; });
        } else {
          if (ncol < 3) break;
          hyposm_removelastcols(h, 1);
          std::erase_if(model, [&](const Entry &e) { return e.col >= ncol - 1; });
        }
        break;
      }
      case 7: {  // grow, keeping the matrix small so that positions repeat
        if (nrow < 8) {
          // Appending needs free capacity, so the limit is raised first when it has been reached.
          if (nrow >= h->maxnumrow) hyposm_setmaxnumrow(h, nrow + 2);
          hyposm_appendrows(h, 1);
        }
        if (ncol < 6) {
          if (ncol >= h->maxnumcol) {
            // The new array has the length of the raised limit. It is passed on to the store
            // without being filled or freed here, unlike the arrays from hyposm_colindex.
            auto *dims = static_cast<int32_t *>(
                sysenv_alloc(sys, "test", __LINE__, ncol + 2, sizeof(int32_t)));
            hyposm_setmaxnumcol(h, ncol + 2, dims);
          }
          const int32_t dim = 1 + pick(5);
          hyposm_appendcols(h, 1, &dim);
        }
        break;
      }
      case 8: {  // renumbering through permutations
        std::vector<int32_t> map(pick(2) ? nrow : ncol);
        // The length tells which dimension was drawn. When both are equal this picks the rows, and
        // the map fits either way.
        const bool rows = static_cast<int32_t>(map.size()) == nrow;
        std::iota(map.begin(), map.end(), 0);
        std::shuffle(map.begin(), map.end(), rng);
        if (rows)
          hyposm_remaprows(h, map.data());
        else
          hyposm_remapcols(h, map.data());
        // The map is read as old number to new number. The entries keep their order and their ids.
        for (Entry &e : model) (rows ? e.row : e.col) = map[rows ? e.row : e.col];
        break;
      }
      case 9:
        // The requested capacity is at least the current number of entries, so this changes the
        // room and not the content.
        ASSERT_EQ(hyposm_setmaxnumnz(h, h->numnz + pick(300)), 0);
        break;
      case 10: {  // clone
        hyposm *c = hyposm_clone(sys, nullptr, h);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(entries(c), model);
        EXPECT_EQ(hyposm_getnumrow(c), nrow);
        EXPECT_EQ(hyposm_getnumcol(c), ncol);
        for (int32_t j = 0; j < ncol; ++j) EXPECT_EQ(hyposm_getcolnnz(c, j), hyposm_getcolnnz(h, j));
        hyposm_free(&c);
        break;
      }
      case 11: {  // the two readers
        std::map<std::pair<int64_t, int64_t>, int64_t> latest, earliest;
        for (int64_t k = 0; k < static_cast<int64_t>(model.size()); ++k) {
          // Assigning overwrites an earlier id and so keeps the latest, while try_emplace leaves
          // an existing id alone and keeps the earliest.
          latest[{model[k].col, model[k].row}] = k;
          earliest.try_emplace({model[k].col, model[k].row}, k);
        }
        std::vector<std::array<int64_t, 3>> want;
        for (auto &[p, k] : latest) want.push_back({p.first, p.second, k});
        // The work position varies from 0 to 3, so the sort has to respect the start it is given.
        ASSERT_EQ(sortedindex(h, pick(4)), want);
        int64_t *colptr = nullptr, *list = nullptr;
        ASSERT_EQ(hyposm_colindex(h, &colptr, &list), 0);
        std::vector<int64_t> wantptr{0}, wantlist;
        for (int32_t j = 0; j < ncol; ++j) {
          std::vector<int64_t> ks;
          for (auto &[p, k] : earliest)
            if (p.first == j) ks.push_back(k);
          std::sort(ks.begin(), ks.end());  // in increasing entry id
          wantlist.insert(wantlist.end(), ks.begin(), ks.end());
          // The running length closes column j and opens the next, so an empty column repeats the
          // previous pointer.
          wantptr.push_back(static_cast<int64_t>(wantlist.size()));
        }
        EXPECT_EQ(std::vector<int64_t>(colptr, colptr + ncol + 1), wantptr);
        EXPECT_EQ(std::vector<int64_t>(list, list + wantlist.size()), wantlist);
        sysenv_free(sys, "test", __LINE__, colptr);
        sysenv_free(sys, "test", __LINE__, list);
        break;
      }
    }
    ASSERT_EQ(hyposm_getnumnz(h), static_cast<int64_t>(model.size())) << "step " << step;
    // Comparing all the entries copies the whole store, so it is done on every tenth step; the
    // count and the largest number of terms are compared on each step.
    if (step % 10 == 0) {
      ASSERT_EQ(entries(h), model) << "step " << step;
    }
    size_t maxterms = 0;
    for (const Entry &e : model) maxterms = std::max(maxterms, e.ids.size());
    ASSERT_EQ(hyposm_getmaxterms(h), static_cast<int64_t>(maxterms));
  }
}

// Every allocation in turn fails: a failing put, row list, index or clone
// reports it and leaves the entries as they were.
TEST(HyposmFaults, AllocationFailuresChangeNothing) {
  int64_t failures = 0;
  for (int64_t limit = 0; limit < 40; ++limit) {
    FaultEnv env(limit);
    // With a small limit the environment or the store itself may already fail to be made, which
    // leaves nothing to test for that limit.
    if (!env.ok) continue;
    hyposm *h = hyposm_create(env.sys, nullptr, 3, 2, 0);
    if (!h) continue;
    hyposm_appendrows(h, 3);
    const int32_t dims[] = {2, 3};
    hyposm_appendcols(h, 2, dims);
    std::vector<Entry> model;
    // Seeding with the limit gives each round its own sequence of operations and keeps it
    // repeatable.
    std::mt19937 rng(static_cast<uint32_t>(limit));
    for (int step = 0; step < 60; ++step) {
      const int32_t row = static_cast<int32_t>(rng() % 3), col = static_cast<int32_t>(rng() % 2);
      // Now and then a large entry, so that the page store must grow.
      const int64_t n = step % 9 == 0 ? 9000 : 1 + static_cast<int64_t>(rng() % 3);
      std::vector<int64_t> ids(n, step);
      std::vector<double> w(n, 1.0);
      int32_t r;
      if (rng() % 2) {
        r = hyposm_putentry(h, row, col, n, ids.data(), w.data());
        // The model follows successful calls only, so an entry left behind by a failed one would
        // show as a difference.
        if (!r) model.push_back({row, col, ids, w});
      } else {
        const int64_t pb = 0, pe = 1;
        r = hyposm_putrowlist(h, 1, &row, &pb, &pe, &col, &n, ids.data(), w.data());
        if (!r) {
          // The old entries of the row may go only when the list has been stored; after a failure
          // they all have to be there still.
          std::erase_if(model, [&](const Entry &e) { return e.row == row; });
          model.push_back({row, col, ids, w});
        }
      }
      // Row and column are within range here, so the range codes 2 and 3 cannot occur: the result
      // is 0, or 1 for a failed allocation.
      ASSERT_TRUE(r == 0 || r == 1) << r;
      failures += r != 0;
      ASSERT_EQ(hyposm_getnumnz(h), static_cast<int64_t>(model.size()));
      // Starting from null keeps the two frees below valid when the index fails before it sets the
      // pointers.
      int64_t *colptr = nullptr, *list = nullptr;
      failures += hyposm_colindex(h, &colptr, &list) != 0;
      sysenv_free(env.sys, "test", __LINE__, colptr);
      sysenv_free(env.sys, "test", __LINE__, list);
      hyposm *c = hyposm_clone(env.sys, nullptr, h);
      if (c) {
        EXPECT_EQ(hyposm_getnumnz(c), hyposm_getnumnz(h));
      }
      // c is null when cloning failed, so this call relies on a null store being accepted.
      hyposm_free(&c);
    }
    for (int64_t k = 0; k < hyposm_getnumnz(h); ++k) {
      int32_t row = -1, col = -1;
      int64_t n = -1;
      hyposm_getentryhead(h, k, &row, &col, &n);
      ASSERT_EQ(row, model[k].row);
      ASSERT_EQ(col, model[k].col);
      ASSERT_EQ(n, static_cast<int64_t>(model[k].ids.size()));
    }
    hyposm_free(&h);
  }
  // Without this check the test would also pass if no allocation had failed at all.
  EXPECT_GT(failures, 20);
}

}  // namespace hyposm_test_cpp
