/*
 * Runs the triplet routines for symmetric matrices on small inputs and compares the results with
 * hand-computed values or with a std::map that does the same summing. A matrix is passed as
 * parallel row, column and value arrays plus a begin and end position, and the merging routines
 * compress those arrays in place and report the new end or count. The fixture builds the sysenv,
 * bufenv and mathenv that some of these calls need. Random values are small integers, so sums are
 * exact and can be compared with plain equality.
 */
#include "math/symmat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"

namespace symmat_test_cpp {

struct Triplets {
  std::vector<int32_t> i, j;
  std::vector<double> v;
  int32_t size() const { return static_cast<int32_t>(i.size()); }
  // Takes the first n entries only, because a merge shortens the content but not the vectors: the
  // tail past the new end is leftover data and must stay out of a comparison.
  std::vector<std::tuple<int32_t, int32_t, double>> list(int32_t n) const {
    std::vector<std::tuple<int32_t, int32_t, double>> r;
    for (int32_t k = 0; k < n; ++k) r.emplace_back(i[k], j[k], v[k]);
    return r;
  }
};
using List = std::vector<std::tuple<int32_t, int32_t, double>>;

class SymmatTest : public testing::Test {
 protected:
  // The order matters: the buffer environment is built on sys, and the math environment on both.
  // TearDown therefore destroys them in reverse.
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    menv = mathenv_create(sys, buf);
  }
  void TearDown() override {
    mathenv_destroy(&menv);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  // Runs symmat_normalize over the whole list from position 0, so the returned end is also the
  // number of entries left. Without withval the value pointer is null and t.v stays as it was. The
  // work arrays are sized by n, 4 * n integers and n doubles, and hold garbage on purpose.
  int32_t normalize(int32_t n, Triplets &t, bool withval) {
    std::vector<int32_t> iw(4 * n, 77);  // need not be zero on entry
    std::vector<double> dw(n, 5.0);
    // The -1 can be no valid end, so a call that forgets to store its result is told apart from
    // one that returns 0 for empty input.
    int32_t newend = -1;
    symmat_normalize(sys, n, 0, t.size(), &newend, t.i.data(), t.j.data(),
                     withval ? t.v.data() : nullptr, 4 * n, iw.data(), n, dw.data());
    return newend;
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *menv = nullptr;
};

TEST_F(SymmatTest, NormalizeMergesIntoTheLowerTriangleByColumn) {
  // (0,1) lies in the upper triangle and is mirrored to (1,0), where 2.0 joins the 3.0 already
  // there and gives 5.0.
  Triplets t{{0, 1, 2}, {1, 0, 2}, {2.0, 3.0, 1.0}};
  ASSERT_EQ(normalize(3, t, true), 2);
  EXPECT_EQ(t.list(2), (List{{1, 0, 5.0}, {2, 2, 1.0}}));

  // Columns come out in the order in which they are first met, not sorted: the two (2,2) entries
  // add up to 4.0 and stay ahead of column 0.
  Triplets order{{2, 1, 2}, {2, 0, 2}, {1.0, 2.0, 3.0}};  // column 2 is met first
  ASSERT_EQ(normalize(3, order, true), 2);
  EXPECT_EQ(order.list(2), (List{{2, 2, 4.0}, {1, 0, 2.0}}));

  // After mirroring, the entries are (3,0), (3,0), (3,1), (3,1), which leaves two positions.
  Triplets novals{{0, 3, 3, 1}, {3, 0, 1, 3}, {0, 0, 0, 0}};  // duplicates simply dropped
  ASSERT_EQ(normalize(4, novals, false), 2);
  EXPECT_EQ(novals.i[0], 3);
  EXPECT_EQ(novals.j[0], 0);
  EXPECT_EQ(novals.i[1], 3);
  EXPECT_EQ(novals.j[1], 1);

  Triplets none;
  EXPECT_EQ(normalize(2, none, true), 0);
}

TEST_F(SymmatTest, NormalizeAgreesWithAMapOnRandomInput) {
  std::mt19937 rng(3);
  for (int round = 0; round < 10; ++round) {
    const int32_t n = 9;
    Triplets t;
    std::map<std::pair<int32_t, int32_t>, double> want;
    std::vector<int32_t> firstcol;
    // The lower triangle of order 9 has 45 positions, so 60 draws are certain to contain
    // duplicates.
    for (int k = 0; k < 60; ++k) {
      const int32_t a = rng() % n, b = rng() % n;
      const double v = static_cast<int>(rng() % 9) - 4;
      t.i.push_back(a), t.j.push_back(b), t.v.push_back(v);
      // A position whose values cancel to 0.0 still has its key in want, so normalize must keep
      // such entries for the sizes to agree.
      want[{std::max(a, b), std::min(a, b)}] += v;
    }
    const int32_t end = normalize(n, t, true);
    ASSERT_EQ(static_cast<size_t>(end), want.size());
    std::map<std::pair<int32_t, int32_t>, double> got;
    for (int32_t k = 0; k < end; ++k) {
      EXPECT_GE(t.i[k], t.j[k]);
      EXPECT_EQ(got.count({t.i[k], t.j[k]}), 0u);
      got[{t.i[k], t.j[k]}] = t.v[k];
      // At the start of a new column, no earlier entry may belong to it. The entry at k - 1 was
      // just seen to differ, so the scan can stop before it.
      if (k > 0 && t.j[k] != t.j[k - 1]) {  // columns come in one run each
        for (int32_t p = 0; p < k - 1; ++p) EXPECT_NE(t.j[p], t.j[k]);
      }
    }
    EXPECT_EQ(got, want);
  }
}

TEST_F(SymmatTest, SortMergeSortsAndSums) {
  Triplets t{{1, 0, 1}, {0, 0, 0}, {2.0, 1.0, 3.0}};
  int64_t count = -1;
  ASSERT_EQ(symmat_sortmerge(sys, buf, menv, 0, 3, t.i.data(), t.j.data(), t.v.data(), &count), 1);
  ASSERT_EQ(count, 2);
  // Entries are ordered by row, then by column, and the two (1,0) values 2.0 and 3.0 merge into
  // 5.0.
  EXPECT_EQ(t.list(2), (List{{0, 0, 1.0}, {1, 0, 5.0}}));

  std::mt19937 rng(9);
  Triplets r;
  std::map<std::pair<int32_t, int32_t>, double> want;
  for (int k = 0; k < 500; ++k) {
    const int32_t a = rng() % 12, b = rng() % 12;
    const double v = static_cast<int>(rng() % 7) - 3;
    r.i.push_back(a), r.j.push_back(b), r.v.push_back(v);
    // The key is not folded into the lower triangle as in the normalize test: sortmerge leaves
    // (a,b) and (b,a) as separate entries.
    want[{a, b}] += v;
  }
  ASSERT_EQ(symmat_sortmerge(sys, buf, menv, 0, r.size(), r.i.data(), r.j.data(), r.v.data(),
                             &count),
            1);
  ASSERT_EQ(static_cast<size_t>(count), want.size());
  size_t k = 0;
  for (auto [pos, v] : want) {  // map order is (subi, subj) order
    EXPECT_EQ(r.i[k], pos.first);
    EXPECT_EQ(r.j[k], pos.second);
    EXPECT_EQ(r.v[k], v);
    ++k;
  }
}

TEST_F(SymmatTest, SortMergeLeavesTheTripletsIntactWhenTheValuesCannotFollow) {
  // Count the fresh blocks a limited sysenv can still make after its pool.
  auto limited = [](int64_t limit) {
    return sysenv_create(1, 10, limit, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  // Under a limit of 100, takes blocks until bufenv_getbuf returns null; spare is how many fitted.
  // A limit of 100 - spare + blocks then leaves room for just that number: with spare at 90, say,
  // the limits tried below are 12 and 13.
  sysenv *probe = limited(100);
  bufenv *pb = bufenv_create(probe, 64, 0);
  int64_t spare = 0;
  std::vector<void *> got;
  for (void *p; (p = bufenv_getbuf("t", __LINE__, pb, 1 << 20)) != nullptr; ++spare)
    got.push_back(p);
  for (void *p : got) bufenv_releasebuf("t", __LINE__, pb, &p);
  bufenv_destroy(&pb);
  sysenv_destroy(&probe);

  // Room for the sort's two buffers only: the values cannot follow, and the
  // triplets stay as they were. One block more and the same call succeeds.
  for (int64_t blocks : {2, 3}) {
    sysenv *tight = limited(100 - spare + blocks);
    bufenv *small = bufenv_create(tight, 64, 0);
    // The limit reaches the sort through small and the m built on it; the sys passed along is the
    // fixture's own.
    mathenv *m = mathenv_create(sys, small);
    Triplets t{{3, 1, 2, 1}, {0, 1, 2, 1}, {1.0, 2.0, 3.0, 4.0}};
    const Triplets before = t;
    int64_t count = -1;
    const int32_t ok =
        symmat_sortmerge(sys, small, m, 0, 4, t.i.data(), t.j.data(), t.v.data(), &count);
    if (blocks == 2) {
      EXPECT_EQ(ok, 0);
      // A failed call leaves count unwritten as well, so the caller must look at the return value
      // first.
      EXPECT_EQ(count, -1);
      EXPECT_EQ(t.list(4), before.list(4));
    } else {
      EXPECT_EQ(ok, 1);
      EXPECT_EQ(t.list(3), (List{{1, 1, 6.0}, {2, 2, 3.0}, {3, 0, 1.0}}));
    }
    mathenv_destroy(&m);
    bufenv_destroy(&small);
    sysenv_destroy(&tight);
  }
}

TEST_F(SymmatTest, ProductsAndQuadraticForm) {
  // Q = [[2, 1], [1, 4]]
  const int32_t i[3] = {0, 1, 1}, j[3] = {0, 0, 1};
  const double v[3] = {2.0, 1.0, 4.0}, x[2] = {1.0, 1.0};
  // An off-diagonal entry is stored once but counts twice: 2 + 2 * 1 + 4 = 8, and the factor 0.5
  // makes it 4.
  EXPECT_EQ(symmat_quadform(0, 3, i, j, v, x, 0.5), 4.0);

  // With beta 0 the old y must be overwritten, not multiplied, since 0 * NaN is still NaN. Q x is
  // (3, 5).
  double y[2] = {std::nan(""), std::nan("")};
  symmat_symv(2, 0, 3, i, j, v, 1.0, 0.0, x, y);
  EXPECT_EQ(y[0], 3.0);
  EXPECT_EQ(y[1], 5.0);
  // Here beta is 1, so the earlier result takes part: 3 - 2 * 3 = -3 and 5 - 2 * 5 = -5.
  symmat_symv(2, 0, 3, i, j, v, -2.0, 1.0, x, y);
  EXPECT_EQ(y[0], -3.0);
  EXPECT_EQ(y[1], -5.0);

  double q = 0.0, z[2] = {1.0, 1.0};
  // The product is added to z although beta is 0: 1 + 2 * 3 = 7, where applying beta would give 6.
  symmat_symvquad(2, 0, 3, i, j, v, 2.0, 0.0, x, z, &q);  // no beta step with q
  EXPECT_EQ(z[0], 7.0);
  EXPECT_EQ(q, 8.0);  // not scaled by alpha
  // Zeroed before the call, so the check holds whether the routine adds to q or stores into it.
  q = 0.0;
  symmat_symvquad(2, 0, 3, i, j, v, 2.0, 0.0, x, nullptr, &q);
  EXPECT_EQ(q, 8.0);
  symmat_symvquad(2, 0, 3, i, j, v, 1.0, 0.0, x, z, nullptr);  // as symv
  EXPECT_EQ(z[1], 5.0);

  double d[2] = {1.0, 1.0};
  // Each diagonal value is scaled by 0.5 and added to twice the old d: 0.5 * 2 + 2 = 3 and 0.5 * 4
  // + 2 = 4.
  symmat_diagaxpby(2, 0, 3, i, j, v, 0.5, 2.0, d);
  EXPECT_EQ(d[0], 3.0);
  EXPECT_EQ(d[1], 4.0);
  // The last argument 1 keeps the 2.0 at index 0 out of the sum. The next call ends before the
  // entry (1,1), so nothing is left to add.
  EXPECT_EQ(symmat_diagsum(0, 3, i, j, v, 1), 4.0);
  EXPECT_EQ(symmat_diagsum(0, 2, i, j, v, 1), 0.0);
  EXPECT_EQ(symmat_isdiagonal(0, 3, i, j), 0);
  EXPECT_EQ(symmat_isdiagonal(0, 1, i, j), 1);
  EXPECT_EQ(symmat_isdiagonal(0, 0, i, j), 1);
}

TEST_F(SymmatTest, MasksAndRenumbering) {
  const int32_t i[3] = {0, 2, 1}, j[3] = {0, 1, 1};
  const int32_t mask[3] = {1, 1, 0};
  // An empty range counts as fully masked, while a null mask hides nothing. Nonzero means masked
  // here, and one unmasked index is enough to keep an entry visible, as (2,1) with mask[2] = 0
  // shows.
  EXPECT_EQ(symmat_allmasked(0, 0, i, j, nullptr), 1);
  EXPECT_EQ(symmat_allmasked(0, 1, i, j, nullptr), 0);
  EXPECT_EQ(symmat_allmasked(0, 1, i, j, mask), 1);
  EXPECT_EQ(symmat_allmasked(0, 2, i, j, mask), 0);

  int32_t a[4] = {0, 2, 1, 3}, b[4] = {0, 1, 1, 0};
  double v[4] = {1, 2, 3, 4};
  const int32_t map[4] = {1, 5, 0, 2};  // index 1 is dropped (maps past the limit 3)
  int32_t newend = -1;
  // (0,0) becomes (1,1) and (3,0) becomes (2,1). The other two touch index 1, which maps to 5, and
  // are dropped even where their second index maps below the limit. Comparing through a map leaves
  // the order of the kept entries open.
  symmat_remapdrop(0, 4, &newend, a, b, v, 3, map);
  ASSERT_EQ(newend, 2);
  std::map<std::pair<int32_t, int32_t>, double> kept;
  for (int k = 0; k < newend; ++k) kept[{a[k], b[k]}] = v[k];
  EXPECT_EQ(kept, (std::map<std::pair<int32_t, int32_t>, double>{{{1, 1}, 1.0}, {{2, 1}, 4.0}}));

  int32_t c[2] = {0, 2}, e[2] = {1, 1};
  // The plain remap has no limit and drops nothing, so the 5 is stored as it is.
  symmat_remap(0, 2, c, e, map);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(e[0], 5);
}

TEST_F(SymmatTest, DefinitenessQuickTest) {
  struct Case {
    std::vector<int32_t> i, j;
    std::vector<double> v;
    int32_t mode, ok, failpos, diagonly;
  };
  const double eps = 1e-12;
  // The failpos values are positions in the triplet list, not matrix indices: in the coupling case
  // (1,0) is stored first and 0 is expected. For the failing minor, 1 * 1 - 3 * 3 = -8 is blamed
  // on the entry (1,0) at position 1.
  const Case cases[] = {
      {{0, 1, 1}, {0, 0, 1}, {2, 1, 4}, 1, 1, -1, 0},     // [[2,1],[1,4]]: passes
      {{0, 1, 1}, {0, 0, 1}, {1, 3, 1}, 1, 0, 1, 0},      // |1 3; 3 1|: 2x2 minor fails
      {{0, 1}, {0, 1}, {-1, 2}, 1, 0, 0, 0},              // negative diagonal
      {{0, 1}, {0, 1}, {-1, -2}, -1, 1, -1, 0},           // negative semidefinite
      {{1, 0}, {0, 0}, {0.5, 1}, 1, 0, 0, 0},             // coupling to a zero diagonal
      {{0, 1}, {0, 1}, {0, 0}, 1, 1, -1, 1},              // zero matrix: diagonal only
      {{0, 1, 1}, {0, 0, 1}, {-1, 3, 1}, 1, 1, -1, 0},    // index 0 masked below
  };
  // Nonzero hides an index. In the last case this removes the diagonal -1 and its coupling 3,
  // leaving the 1 at index 1, yet diagonly is still expected to be 0.
  const int32_t mask[2] = {1, 0};
  int c = 0;
  for (const Case &k : cases) {
    SCOPED_TRACE(c);
    // Starts as garbage, because with the keep argument 0 the caller does not have to clear the
    // work array.
    std::vector<double> work(2, 99.0);
    int32_t diag = -1, pos = -1;
    const int32_t ok = symmat_checkdefinite(
        k.mode, 0, static_cast<int32_t>(k.i.size()), k.i.data(), k.j.data(), eps, eps,
        k.v.data(), c == 6 ? mask : nullptr, &diag, &pos, 0, work.data());
    EXPECT_EQ(ok, k.ok);
    if (!ok) {
      EXPECT_EQ(pos, k.failpos);
    }
    EXPECT_EQ(diag, k.diagonly);
    ++c;
  }
  // keep: work is used as given and cleared at the end.
  const int32_t i[1] = {0}, j[1] = {0};
  const double v[1] = {3.0};
  // With keep set, the array must come in as zeros, unlike the 99.0 used above.
  std::vector<double> work(2, 0.0);
  int32_t diag, pos;
  EXPECT_EQ(symmat_checkdefinite(1, 0, 1, i, j, eps, eps, v, nullptr, &diag, &pos, 1, work.data()),
            1);
  EXPECT_EQ(work[0], 0.0);
}

TEST_F(SymmatTest, PrintAndWriteFile) {
  const int32_t i[2] = {0, 3}, j[2] = {0, 1};
  const double v[2] = {1.5, -2.0};
  std::string out;
  // Printed text is appended to out through the user pointer. The lambda captures nothing, which
  // is what lets it convert to a plain function pointer.
  sysenv_setmsgcallback(sys, 0, &out,
                        [](void *u, const char *t) { *static_cast<std::string *>(u) += t; });
  symmat_print(sys, "Q", 0, 2, i, j, v);
  const std::string want =
      "Symmetric matrix: Q  begin=0  end=2\n0      0      1.5000e+00\n3      1      -2.0000e+00\n";
  EXPECT_EQ(out, want);

  const std::string path = testing::TempDir() + "symmat_write.txt";
  // The file must hold the same text as the printed form, so one expected string serves both. A
  // return of 0 means success.
  EXPECT_EQ(symmat_writefile(sys, path.c_str(), "Q", 0, 2, i, j, v), 0);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), want);
  std::remove(path.c_str());
  // A file that cannot be opened is reported, not taken for success.
  EXPECT_NE(symmat_writefile(sys, "/nonexistent-dir/q.txt", "Q", 0, 2, i, j, v), 0);
}

}  // namespace symmat_test_cpp
