// Matrix-of-vectors store: lazy clean-up, element and term pool growth,
// exports, permutation, removal and cloning, against a model.
#include "cpub/smov.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "semidefenv.h"

namespace smov_test_cpp {

using Terms = std::vector<std::pair<int64_t, double>>;

// Exercises the store by driving one instance through its public calls and reading it back through
// the exports, then comparing the result with fixed values or with a std::map keyed by (row,
// column). A test calls make first, changes the store through put or the smov calls, and reads it
// with contents and terms; smov_check runs after changes as a consistency test of the store
// itself. The base fixture compares the bytes in use before and after, so a leak in the store
// fails the test that caused it.
class Smov : public SemidefEnv {
 protected:
  // The store goes before the base class part, which destroys the pools and the context it was
  // created from and counts the bytes still in use. When make was not reached or failed, smov_free
  // gets a null store, and the pointer must be null afterwards in either case.
  void TearDown() override {
    smov_free(&s);
    EXPECT_EQ(s, nullptr);
    SemidefEnv::TearDown();
  }
  // Creates the store with room for exactly rows and cols and then appends that many, so it starts
  // full in both directions and a further row or column needs smov_setmaxnumrow or
  // smov_setmaxnumcol first. elems and terms are only starting sizes of the pools.
  void make(int64_t rows, int64_t cols, int64_t elems, int64_t terms) {
    s = smov_create(sys, buf, bitbuf, rows, cols, elems, terms);
    ASSERT_NE(s, nullptr);
    smov_appendrows(s, rows);
    smov_appendcols(s, cols);
  }
  // Splits the pairs into the two parallel arrays the store takes and hands back its return code,
  // leaving the caller to assert on it. An empty t passes a count of 0, which removes the
  // position.
  int32_t put(int64_t row, int64_t col, const Terms &t) {
    std::vector<int64_t> ids;
    std::vector<double> w;
    for (auto &[i, x] : t) {
      ids.push_back(i);
      w.push_back(x);
    }
    return smov_append(s, row, col, static_cast<int64_t>(t.size()), ids.data(), w.data());
  }
  // Copies the terms out, so the result can still be compared after the store has moved or reused
  // its pools.
  static Terms terms(smov *t, int64_t e) {
    Terms out;
    const int64_t *ids = smov_gettermids(t, e);
    const double *w = smov_gettermweights(t, e);
    for (int64_t k = 0; k < smov_getnumterms(t, e); ++k) out.push_back({ids[k], w[k]});
    return out;
  }
  // Every position with its terms, read through the sorted row-major export.
  static std::map<std::pair<int64_t, int64_t>, Terms> contents(smov *t) {
    // Row i occupies elems[ptr[i]] up to but not including elems[ptr[i + 1]], hence one pointer
    // more than rows. The element capacity serves as an upper bound for the number of exported
    // positions.
    std::vector<int64_t> ptr(smov_getnumrow(t) + 1), elems(smov_getmaxnumelem(t));
    EXPECT_EQ(smov_rowmajor(t, 1, ptr.data(), elems.data()), 0);
    std::map<std::pair<int64_t, int64_t>, Terms> out;
    for (int64_t i = 0; i < smov_getnumrow(t); ++i)
      for (int64_t k = ptr[i]; k < ptr[i + 1]; ++k) {
        const int64_t e = elems[k];
        EXPECT_EQ(smov_getelemrow(t, e), i);
        // Strictly increasing columns prove both the sorting and that no position comes twice; the
        // map assignment below would silently merge a duplicate.
        if (k > ptr[i]) {
          EXPECT_LT(smov_getelemcol(t, elems[k - 1]), smov_getelemcol(t, e));
        }
        out[{i, smov_getelemcol(t, e)}] = terms(t, e);
      }
    return out;
  }
  smov *s = nullptr;
};

TEST_F(Smov, LaterPutWinsAndAnEmptyPutRemovesThePosition) {
  make(2, 3, 4, 0);
  ASSERT_EQ(put(0, 1, {{7, 1.0}}), 0);
  EXPECT_EQ(smov_getmaxnumterms(s), 1024);  // first put with terms into an empty pool
  ASSERT_EQ(put(0, 1, {{8, 2.0}, {9, 3.0}}), 0);
  ASSERT_EQ(put(0, 2, {{5, 1.0}}), 0);
  // Starting from -1 shows up a call that returns 0 without writing its outputs.
  int64_t count = -1, total = -1;
  ASSERT_EQ(smov_getrowinfo(s, 0, &count, &total), 0);
  EXPECT_EQ(count, 2);
  // Two terms at column 1 and one at column 2; the superseded term 7 no longer counts.
  EXPECT_EQ(total, 3);
  int64_t cols[4], elems[4];
  ASSERT_EQ(smov_getrowentries(s, 0, &count, cols, elems), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(cols[0], 1);
  EXPECT_EQ(terms(s, elems[0]), (Terms{{8, 2.0}, {9, 3.0}}));

  // The removal is read back first through the column and then through the row, since both views
  // must drop the position.
  ASSERT_EQ(put(0, 1, {}), 0);
  ASSERT_EQ(smov_getcolinfo(s, 1, &count, &total), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(total, 0);
  ASSERT_EQ(smov_getrowentries(s, 0, &count, cols, elems), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(cols[0], 2);
  smov_check(s);
}

TEST_F(Smov, FreedElementsAreReusedLastFreedFirst) {
  // Room for three elements is reported as a capacity of 4 further down, while the elements handed
  // out are numbered 1 to 3.
  make(2, 3, 3, 16);
  for (int64_t j = 0; j < 3; ++j) ASSERT_EQ(put(0, j, {{j, 1.0}}), 0);
  smov_clearrow(s, 0);  // frees 1, 2, 3 in that order
  EXPECT_EQ(s->numfree, 3);
  std::vector<int64_t> reused;
  for (int64_t j = 0; j < 3; ++j) {
    ASSERT_EQ(put(1, j, {{j, 1.0}}), 0);
    // The tail of row 1 is the element just put there, which tells which freed element was taken.
    reused.push_back(s->rowtail[1]);
  }
  EXPECT_EQ(reused, (std::vector<int64_t>{3, 2, 1}));
  EXPECT_EQ(smov_getmaxnumelem(s), 4);  // no growth was needed
  // This replaces position (1, 0), but the superseded element still holds its place when the new
  // one is needed. All three are taken, so the capacity doubles from 4 to 8 although only three
  // positions stay live.
  ASSERT_EQ(put(1, 0, {{9, 1.0}}), 0);
  EXPECT_EQ(smov_getmaxnumelem(s), 8);
  smov_check(s);
}

TEST_F(Smov, TermPoolRebuildHoldsTheLiveTermsAndTheNewOnes) {
  make(1, 2, 2, 0);
  Terms many, more;
  // The two lists differ in weight and have disjoint ids, 0 to 999 and 1000 to 5999, so terms
  // mixed up while the pool is rebuilt would be noticed.
  for (int64_t k = 0; k < 1000; ++k) many.push_back({k, 0.5});
  for (int64_t k = 0; k < 5000; ++k) more.push_back({k + 1000, 1.5});
  ASSERT_EQ(put(0, 0, many), 0);
  EXPECT_EQ(smov_getmaxnumterms(s), 1024);
  ASSERT_EQ(put(0, 1, more), 0);  // 5000 > 2 * 1024, with 1000 live terms
  // Doubling the pool to 2048 would not do: the 1000 live terms and the 5000 new ones must fit
  // together.
  EXPECT_GE(smov_getmaxnumterms(s), 6000);
  const auto c = contents(s);
  EXPECT_EQ(c.at({0, 0}), many);
  EXPECT_EQ(c.at({0, 1}), more);
}

TEST_F(Smov, ExportsSortedOrInOrderOfPutting) {
  make(2, 4, 8, 16);
  ASSERT_EQ(put(0, 3, {{1, 1.0}}), 0);
  ASSERT_EQ(put(0, 0, {{2, 1.0}}), 0);
  ASSERT_EQ(put(1, 2, {{3, 1.0}}), 0);
  ASSERT_EQ(put(0, 3, {{4, 1.0}}), 0);  // supersedes the first
  ASSERT_EQ(put(0, 1, {{5, 1.0}}), 0);
  // Exports the whole store and returns the columns of row 0 in export order. ptr[2] is the total
  // over both rows: five puts, one of which replaced another, leave 4 positions.
  auto cols = [&](int32_t sorted) {
    int64_t ptr[3], elems[8];
    EXPECT_EQ(smov_rowmajor(s, sorted, ptr, elems), 0);
    EXPECT_EQ(ptr[2], 4);
    std::vector<int64_t> out;
    for (int64_t k = ptr[0]; k < ptr[1]; ++k) out.push_back(smov_getelemcol(s, elems[k]));
    return out;
  };
  // The second put at column 3 moves that position behind column 0, so the order is that of the
  // latest puts and not of the first ones.
  EXPECT_EQ(cols(0), (std::vector<int64_t>{0, 3, 1}));
  EXPECT_EQ(cols(1), (std::vector<int64_t>{0, 1, 3}));
  int64_t ptr[5], elems[8];
  ASSERT_EQ(smov_colmajor(s, 1, ptr, elems), 0);
  // Each of the four columns holds one live position, so the pointers rise by one. A superseded
  // element still counted in column 3 would make the last pointer 5.
  EXPECT_EQ((std::vector<int64_t>(ptr, ptr + 5)), (std::vector<int64_t>{0, 1, 2, 3, 4}));
  int64_t n = -1;
  ASSERT_EQ(smov_getnumelems(s, &n), 0);
  EXPECT_EQ(n, 4);
}

TEST_F(Smov, PermuteThenRemoveTheLastColumn) {
  make(2, 3, 8, 16);
  // Puts term 10 at (0, 0), term 11 at (1, 1) and term 12 at (0, 2).
  for (int64_t j = 0; j < 3; ++j) ASSERT_EQ(put(j % 2, j, {{10 + j, 1.0}}), 0);
  const int32_t perm[] = {2, 0, 1};  // old column 1 goes last
  int64_t work[3];
  // perm[i] names the old column that becomes column i, so old 2 becomes 0, old 0 becomes 1 and
  // old 1 becomes 2. Removing the last column then drops term 11, the only one in row 1.
  smov_permutecols(s, perm, work);
  smov_removelastcols(s, 1);
  EXPECT_EQ(smov_getnumcol(s), 2);
  const auto c = contents(s);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c.at({0, 0}), (Terms{{12, 1.0}}));  // old column 2
  EXPECT_EQ(c.at({0, 1}), (Terms{{10, 1.0}}));  // old column 0
  smov_check(s);
}

TEST_F(Smov, PrintShowsBothListOrders) {
  make(2, 2, 4, 4);
  ASSERT_EQ(put(1, 0, {{1, 1.0}}), 0);
  ASSERT_EQ(put(1, 1, {{2, 1.0}}), 0);
  // The callback has to be in place before printing, because the text is collected only through
  // it.
  capture();
  smov_print(s, "F");
  EXPECT_EQ(printed,
            "Name: F maxnumrow: 2 maxnumcol: 2 numrow: 2 numcol: 2\nrowmajor\n0:\n1: 0 1\n\n"
            "colmajor\n0: 1\n1: 1\n");
}

// Random operations against a map from position to (order of putting, terms).
TEST_F(Smov, RandomOperationsMatchTheModel) {
  // A fixed seed makes a failing step repeatable.
  std::mt19937 rng(5);
  // Gives 0 to n - 1 and needs n above 0, since it takes a remainder by n. The other operations
  // keep at least two rows and columns for this reason.
  auto pick = [&](int64_t n) { return static_cast<int64_t>(rng() % static_cast<uint64_t>(n)); };
  // Small starting pools make the growth paths run early.
  make(3, 3, 2, 0);
  // seq comes from one counter for the whole store and rises with each non-empty put, so sorting a
  // row by it gives the order expected of the unsorted export.
  struct Held {
    int64_t seq;
    Terms t;
  };
  std::map<std::pair<int64_t, int64_t>, Held> model;
  int64_t seq = 0, nextid = 0;
  auto randterms = [&] {
    Terms t;
    // One list in five is empty and so removes its position. The others have 1 to 3 terms, or
    // about once in thirty up to 1500, more than the 1024 terms of a first pool. Ids are never
    // reused, so a stale term cannot pass for a current one, and weights in quarters are exact in
    // a double.
    for (int64_t k = pick(5) == 0 ? 0 : 1 + pick(rng() % 30 == 0 ? 1500 : 3); k > 0; --k)
      t.push_back({nextid++, static_cast<double>(pick(64)) / 4.0});
    return t;
  };
  // Mirrors a successful put: no terms erase the position, and a replacement gets a new seq, which
  // moves it to the end of its row's order.
  auto record = [&](int64_t r, int64_t c, Terms t) {
    if (t.empty())
      model.erase({r, c});
    else
      model[{r, c}] = {seq++, std::move(t)};
  };
  for (int step = 0; step < 4000; ++step) {
    // Sizes from before the operation; the cases that remove or permute still need the old ones
    // afterwards.
    const int64_t nrow = smov_getnumrow(s), ncol = smov_getnumcol(s);
    switch (pick(14)) {
      case 0:
      case 1:
      case 2:
      case 3: {
        const int64_t r = pick(nrow), c = pick(ncol);
        Terms t = randterms();
        ASSERT_EQ(put(r, c, t), 0);
        record(r, c, t);
        break;
      }
      case 4: {  // a list of elements, reserved at once
        const int64_t n = 1 + pick(4);
        std::vector<int64_t> rows, cols, nterms, starts, ids;
        std::vector<double> w;
        std::vector<Terms> ts;
        for (int64_t i = 0; i < n; ++i) {
          rows.push_back(pick(nrow));
          cols.push_back(pick(ncol));
          ts.push_back(randterms());
          // Taken before the terms are added, so it is the offset of this element's first term.
          // Counts of 2, 0 and 1 give starts 0, 2 and 2.
          starts.push_back(static_cast<int64_t>(ids.size()));
          nterms.push_back(static_cast<int64_t>(ts.back().size()));
          for (auto &[id, x] : ts.back()) {
            ids.push_back(id);
            w.push_back(x);
          }
        }
        // Reserving is optional: without it, smov_appendlist has to grow the pools on its own.
        if (pick(2)) {
          ASSERT_EQ(smov_reserve(s, n, static_cast<int64_t>(ids.size())), 0);
        }
        ASSERT_EQ(smov_appendlist(s, n, rows.data(), cols.data(), nterms.data(), starts.data(),
                                  ids.data(), w.data()),
                  0);
        // Replayed in list order, because a position may occur more than once in the list and the
        // last entry wins, even when that entry is empty.
        for (int64_t i = 0; i < n; ++i) record(rows[i], cols[i], ts[i]);
        break;
      }
      case 5: {  // clear a row, a column or a list of rows
        const int64_t how = pick(4);
        if (how == 0) {
          const int64_t r = pick(nrow);
          smov_clearrow(s, r);
          std::erase_if(model, [&](auto &kv) { return kv.first.first == r; });
        } else if (how == 1) {
          const int64_t c = pick(ncol);
          smov_clearcol(s, c);
          std::erase_if(model, [&](auto &kv) { return kv.first.second == c; });
        } else {
          // Both picks may be the same row, so a repeated row in the list must do no more than
          // clearing it once.
          std::vector<int64_t> rows64{pick(nrow), pick(nrow)};
          std::vector<int32_t> rows32(rows64.begin(), rows64.end());
          if (how == 2)
            smov_clearrows(s, 2, rows32.data());
          else
            smov_clearrows64(s, 2, rows64.data());
          std::erase_if(model, [&](auto &kv) {
            return kv.first.first == rows64[0] || kv.first.first == rows64[1];
          });
        }
        break;
      }
      case 6: {  // the last row or column goes
        const bool rows = pick(2);
        // With 3 as the smallest size that may shrink, at least 2 rows and 2 columns remain.
        if ((rows ? nrow : ncol) < 3) break;
        if (rows)
          smov_removelastrows(s, 1);
        else
          smov_removelastcols(s, 1);
        std::erase_if(model, [&](auto &kv) {
          return rows ? kv.first.first == nrow - 1 : kv.first.second == ncol - 1;
        });
        break;
      }
      case 7: {  // grow, keeping positions few enough to repeat
        if (nrow < 7) {
          // The capacity is raised only when it is used up. After a removal there is spare room,
          // so appending is tried both with and without growth.
          if (nrow == smov_getmaxnumrow(s)) {
            ASSERT_EQ(smov_setmaxnumrow(s, nrow + 1 + pick(3)), 0);
          }
          smov_appendrows(s, 1);
        }
        if (ncol < 7) {
          if (ncol == smov_getmaxnumcol(s)) {
            ASSERT_EQ(smov_setmaxnumcol(s, ncol + 1 + pick(3)), 0);
          }
          smov_appendcols(s, 1);
        }
        break;
      }
      case 8: {
        std::vector<int32_t> perm(ncol);
        std::iota(perm.begin(), perm.end(), 0);
        std::shuffle(perm.begin(), perm.end(), rng);
        std::vector<int64_t> work(ncol), where(ncol);
        smov_permutecols(s, perm.data(), work.data());
        // The inverse of perm, from old column to new one: perm {2, 0, 1} gives where[2] = 0,
        // where[0] = 1 and where[1] = 2.
        for (int64_t i = 0; i < ncol; ++i) where[perm[i]] = i;
        // Built as a second map, since renaming in place could overwrite positions that have not
        // moved yet.
        std::map<std::pair<int64_t, int64_t>, Held> moved;
        for (auto &[p, h] : model) moved[{p.first, where[p.second]}] = h;
        model.swap(moved);
        break;
      }
      case 9: {  // clone: same contents, independent of the source
        smov *c = smov_clone(sys, buf, bitbuf, s);
        ASSERT_NE(c, nullptr);
        smov_check(c);
        std::map<std::pair<int64_t, int64_t>, Terms> want;
        for (auto &[p, h] : model) want[p] = h.t;
        EXPECT_EQ(contents(c), want);
        // Freeing the clone must not disturb the source, which smov_check after the switch and the
        // later steps go on reading.
        smov_free(&c);
        break;
      }
      case 10: {  // one row or column read on its own
        const bool rows = pick(2);
        const int64_t k = pick(rows ? nrow : ncol);
        int64_t count = -1, total = -1;
        // Sized by the larger dimension so that the same buffers serve a row or a column.
        std::vector<int64_t> other(std::max(nrow, ncol) + 1), elems(std::max(nrow, ncol) + 1);
        ASSERT_EQ((rows ? smov_getrowinfo : smov_getcolinfo)(s, k, &count, &total), 0);
        int64_t wantcount = 0, wanttotal = 0;
        for (auto &[p, h] : model)
          if ((rows ? p.first : p.second) == k) {
            ++wantcount;
            wanttotal += static_cast<int64_t>(h.t.size());
          }
        ASSERT_EQ(count, wantcount);
        ASSERT_EQ(total, wanttotal);
        ASSERT_EQ((rows ? smov_getrowentries : smov_getcolentries)(s, k, &count, other.data(),
                                                                    elems.data()),
                  0);
        ASSERT_EQ(count, wantcount);
        for (int64_t t = 0; t < count; ++t) {
          const auto p = rows ? std::pair{k, other[t]} : std::pair{other[t], k};
          // model.at throws for a position the model does not hold, which also ends the test as a
          // failure.
          ASSERT_EQ(terms(s, elems[t]), model.at(p).t);
        }
        if (rows) {
          std::vector<int64_t> counts(ncol, 0);
          ASSERT_EQ(smov_countrowcols(s, k, counts.data()), 0);
          // A column counts 1 where the row holds a position and 0 elsewhere, however many terms
          // are there.
          for (int64_t j = 0; j < ncol; ++j) ASSERT_EQ(counts[j], model.count({k, j}));
        }
        break;
      }
      case 11: {  // unsorted row-major export: order of putting within each row
        std::vector<int64_t> ptr(nrow + 1), elems(smov_getmaxnumelem(s));
        ASSERT_EQ(smov_rowmajor(s, 0, ptr.data(), elems.data()), 0);
        for (int64_t i = 0; i < nrow; ++i) {
          std::vector<std::pair<int64_t, int64_t>> want;
          for (auto &[p, h] : model)
            if (p.first == i) want.push_back({h.seq, p.second});
          // Pairs compare by seq first, which is unique, so this is the order of putting.
          std::sort(want.begin(), want.end());
          ASSERT_EQ(ptr[i + 1] - ptr[i], static_cast<int64_t>(want.size()));
          for (size_t t = 0; t < want.size(); ++t)
            ASSERT_EQ(smov_getelemcol(s, elems[ptr[i] + t]), want[t].second);
        }
        break;
      }
      default: {  // everything, through the sorted exports and the count
        std::map<std::pair<int64_t, int64_t>, Terms> want;
        for (auto &[p, h] : model) want[p] = h.t;
        ASSERT_EQ(contents(s), want) << "step " << step;
        std::vector<int64_t> ptr(ncol + 1), elems(smov_getmaxnumelem(s));
        ASSERT_EQ(smov_colmajor(s, 1, ptr.data(), elems.data()), 0);
        ASSERT_EQ(ptr[ncol], static_cast<int64_t>(model.size()));
        int64_t n = -1;
        ASSERT_EQ(smov_getnumelems(s, &n), 0);
        ASSERT_EQ(n, static_cast<int64_t>(model.size()));
        break;
      }
    }
    // Runs after each operation, including those that broke out early, so damage is pinned to the
    // step that did it.
    smov_check(s);
  }
}

// Every allocation in turn fails: growth, pool rebuilds, clean-ups and
// exports report it, and the contents stay as they were.
TEST(SmovFaults, AllocationFailuresChangeNothing) {
  int64_t failures = 0;
  // Low limits already run out during set-up and are skipped; even then the destructor of FaultEnv
  // checks that nothing stays allocated. Higher limits move the first failure further into the
  // steps.
  for (int64_t limit = 0; limit < 80; limit += 2) {
    FaultEnv env(limit);
    if (!env.ok) continue;
    // One element and no terms to begin with, so the puts soon need allocations.
    smov *s = smov_create(env.sys, env.buf, env.bitbuf, 2, 2, 1, 0);
    if (!s) continue;
    smov_appendrows(s, 2);
    smov_appendcols(s, 2);
    std::map<std::pair<int64_t, int64_t>, Terms> model;
    std::mt19937 rng(static_cast<uint32_t>(limit));
    for (int step = 0; step < 60; ++step) {
      const int64_t nrow = smov_getnumrow(s), ncol = smov_getnumcol(s);
      int32_t r = 0;
      const int op = static_cast<int>(rng() % 4);
      if (op == 0 && nrow < 6) {
        // The row is appended only once room for it was granted; after a failure the number of
        // rows stays as it was.
        r = smov_setmaxnumrow(s, nrow + 1);
        if (!r) smov_appendrows(s, 1);
      } else if (op == 1) {
        // A reservation must leave the contents alone whether it succeeds or fails, so the model
        // is not touched here.
        r = smov_reserve(s, 1 + rng() % 4, rng() % 3000);
      } else {
        const int64_t row = rng() % nrow, col = rng() % ncol;
        // Every eleventh step puts 1500 terms to force the term pool to grow; the others put 0 to
        // 2, where 0 removes the position.
        const int64_t n = step % 11 == 0 ? 1500 : static_cast<int64_t>(rng() % 3);
        // The step number serves as the id of all its terms, so a mismatch tells which step they
        // came from.
        std::vector<int64_t> ids(n, step);
        std::vector<double> w(n, 0.5);
        const int64_t start = 0;
        // Both calls do the same here: addresses of single values act as lists of length one with
        // their terms starting at 0.
        r = op == 2 ? smov_append(s, row, col, n, ids.data(), w.data())
                    : smov_appendlist(s, 1, &row, &col, &n, &start, ids.data(), w.data());
        // The model follows only a successful call. After a failure the old terms must still be at
        // the position.
        if (!r) {
          Terms t;
          for (int64_t k = 0; k < n; ++k) t.push_back({step, 0.5});
          if (t.empty())
            model.erase({row, col});
          else
            model[{row, col}] = t;
        }
      }
      // 1 is the only failure code accepted here.
      ASSERT_TRUE(r == 0 || r == 1) << r;
      failures += r != 0;
      smov_check(s);
      // The full contents, when the export can get its work buffers.
      std::vector<int64_t> ptr(smov_getnumrow(s) + 1), elems(smov_getmaxnumelem(s));
      // The export allocates as well, so under a tight limit it may fail. That counts as one more
      // failure, and the comparison and the clone are left out for this step.
      if (smov_rowmajor(s, 1, ptr.data(), elems.data()) != 0) {
        ++failures;
        continue;
      }
      std::map<std::pair<int64_t, int64_t>, Terms> got;
      for (int64_t i = 0; i < smov_getnumrow(s); ++i)
        for (int64_t k = ptr[i]; k < ptr[i + 1]; ++k) {
          Terms t;
          for (int64_t m = 0; m < smov_getnumterms(s, elems[k]); ++m)
            t.push_back({smov_gettermids(s, elems[k])[m], smov_gettermweights(s, elems[k])[m]});
          got[{i, smov_getelemcol(s, elems[k])}] = t;
        }
      ASSERT_EQ(got, model) << "limit " << limit << " step " << step;
      // The clone may come back null, and smov_free is then called with that null. A partly built
      // clone that kept memory would show in the byte count of FaultEnv.
      smov *c = smov_clone(env.sys, env.buf, env.bitbuf, s);
      smov_free(&c);
    }
    // Must come before env goes out of scope, because its destructor destroys the pools and
    // compares the bytes.
    smov_free(&s);
  }
  // Guards the test itself: with limits that never bite, the checks above would pass without
  // trying a failure.
  EXPECT_GT(failures, 20);
}

}  // namespace smov_test_cpp
