// Symmetric matrix store: records, growth, clearing, cloning and the two
// products with packed matrices, plus a randomized comparison with a model.
#include "cpub/sossm.h"

#include <algorithm>
#include <random>
#include <vector>

#include "cpub/bsto.h"
#include "semidefenv.h"

namespace sossm_test_cpp {

// Checks the store with matrices in triplet form: three vectors of equal length, where entry k has
// the value val[k] at row subi[k] and column subj[k] of the lower triangle. The tests append such
// matrices, read them back with expectsame and compare the two packed products with worked numbers
// or a dense reference. Ids count up from 0, so a vector of these matrices indexed by id serves as
// the model.
struct Matrix {
  int32_t dim = 0;
  std::vector<int32_t> subi, subj;
  std::vector<double> val;
};

class Sossm : public SemidefEnv {
 protected:
  // The store is freed before the base class destroys the pool it was created from and compares
  // the bytes in use.
  void TearDown() override {
    sossm_free(&s);
    EXPECT_EQ(s, nullptr);
    SemidefEnv::TearDown();
  }
  // Expects success and returns the new id. The value -1 stays if the store did not write one, and
  // no id the tests expect is negative.
  int64_t append(const Matrix &m) {
    int64_t id = -1;
    EXPECT_EQ(sossm_append(s, m.dim, static_cast<int64_t>(m.val.size()), m.subi.data(),
                           m.subj.data(), m.val.data(), &id),
              0);
    return id;
  }
  void expectsame(sossm *t, int64_t id, const Matrix &m) {
    // The kind is checked first, because reading a record through the getter of the other kind
    // ends the process.
    ASSERT_EQ(sossm_iskind(t, id, 'E'), 1);
    ASSERT_EQ(sossm_getdim(t, id), m.dim);
    int64_t nnz = -1;
    Matrix got;
    got.subi.resize(m.val.size());
    got.subj.resize(m.val.size());
    got.val.resize(m.val.size());
    ASSERT_EQ(sossm_getmatrix(t, id, &nnz, got.subi.data(), got.subj.data(), got.val.data()), 0);
    ASSERT_EQ(nnz, static_cast<int64_t>(m.val.size()));
    EXPECT_EQ(got.subi, m.subi);
    EXPECT_EQ(got.subj, m.subj);
    // Compared exactly, as storing a value involves no arithmetic.
    EXPECT_EQ(got.val, m.val);
  }
  sossm *s = nullptr;
};

TEST_F(Sossm, EmptyMatrixAndTheWorkedInnerProduct) {
  s = sossm_create(sys, buf);
  ASSERT_NE(s, nullptr);
  // Nothing is allocated for records before the first append.
  EXPECT_EQ(sossm_getcapacity(s), 0);
  EXPECT_EQ(s->pages, nullptr);

  const int64_t empty = append(Matrix{3, {}, {}, {}});
  EXPECT_EQ(empty, 0);
  EXPECT_EQ(sossm_getcapacity(s), 512);
  EXPECT_EQ(sossm_getnnz(s, empty), 0);
  // A matrix without entries still takes a record of 8 bytes. Each entry adds 16 bytes: two 32-bit
  // indices and a double.
  EXPECT_EQ(bsto_size(s->pages), 8u);
  // A matrix of order 3 has 3 * 4 / 2 = 6 packed values. r starts at -1, so the 0 has to come from
  // the call.
  double x[6] = {1, 2, 3, 4, 5, 6}, r = -1;
  ASSERT_EQ(sossm_dotpacked(s, empty, x, &r), 0);
  EXPECT_EQ(r, 0.0);
  ASSERT_EQ(sossm_addtopacked(s, empty, x, 2.0), 0);
  EXPECT_EQ(x[5], 6.0);

  // (0,0) = 1 and (1,0) = 3 against X packed as (2, 5, 7): 1*2 + 2*3*5.
  const int64_t id = append(Matrix{2, {0, 1}, {0, 0}, {1.0, 3.0}});
  const double packed[3] = {2, 5, 7};
  ASSERT_EQ(sossm_dotpacked(s, id, packed, &r), 0);
  EXPECT_EQ(r, 32.0);
  double y[3] = {0, 0, 0};
  // Adds -2 * 1 at (0,0) and -2 * 3 at (1,0), which gives -6 and not -12.
  ASSERT_EQ(sossm_addtopacked(s, id, y, -2.0), 0);  // off-diagonal counted once
  EXPECT_EQ(y[0], -2.0);
  EXPECT_EQ(y[1], -6.0);
  EXPECT_EQ(y[2], 0.0);
}

TEST_F(Sossm, GrowthClearAndRecordsAcrossPages) {
  s = sossm_create(sys, buf);
  const Matrix small{1, {0}, {0}, {1.0}};
  // 512 records fill the first capacity exactly, and only the next append doubles it.
  for (int k = 0; k < 512; ++k) ASSERT_EQ(append(small), k);
  EXPECT_EQ(sossm_getcapacity(s), 512);
  EXPECT_EQ(append(small), 512);
  EXPECT_EQ(sossm_getcapacity(s), 1024);

  // 9000 entries take 144008 bytes: more than one 128000-byte page.
  Matrix big;
  big.dim = 9000;
  // The column k / 2 never exceeds the row k, so all entries lie in the lower triangle. The values
  // all differ, so data misplaced at a page boundary would show.
  for (int32_t k = 0; k < 9000; ++k) {
    big.subi.push_back(k);
    big.subj.push_back(k / 2);
    big.val.push_back(k * 0.5);
  }
  const int64_t id = append(big);
  expectsame(s, id, big);

  sossm_clear(s);
  EXPECT_EQ(sossm_getnum(s), 0);
  EXPECT_EQ(sossm_getcapacity(s), 0);
  EXPECT_EQ(s->pages, nullptr);
  // After clearing, ids start at 0 again and the first record is back at offset 0.
  EXPECT_EQ(append(big), 0);
  expectsame(s, 0, big);
  EXPECT_EQ(s->offset[0], 0);
}

TEST_F(Sossm, KindFRecordsAndKindChecks) {
  s = sossm_create(sys, buf);
  const int32_t sub[] = {4, 7};
  const double val[] = {1.5, -2.5};
  int64_t id = -1;
  // A record of kind F has one index per entry instead of a row and a column.
  ASSERT_EQ(sossm_appendf(s, 5, 2, sub, val, &id), 0);
  EXPECT_EQ(sossm_iskind(s, id, 'F'), 1);
  EXPECT_EQ(sossm_iskind(s, id, 'E'), 0);
  int32_t gsub[2];
  double gval[2];
  int64_t nnz = -1;
  ASSERT_EQ(sossm_getmatrixf(s, id, &nnz, gsub, gval), 0);
  EXPECT_EQ(nnz, 2);
  EXPECT_EQ(gsub[1], 7);
  EXPECT_EQ(gval[1], -2.5);
  // The death tests match what goes to stderr, and the assertion text gets there through this
  // callback.
  capture();
  // The call runs in a child process, so its exit leaves the store here usable for the next check.
  EXPECT_EXIT(sossm_getmatrix(s, id, &nnz, nullptr, nullptr, nullptr),
              testing::ExitedWithCode(255), "Assertion failed at src/cpub/sossm");
  // Id 1 is one past the only record, so this tests the upper end of the range.
  EXPECT_EXIT(sossm_getdim(s, 1), testing::ExitedWithCode(255), "Assertion failed");
}

TEST_F(Sossm, PackedPositionsDoNotOverflowForLargeOrders) {
  const int64_t n = 100000;
  // The last position is 100000 * 100001 / 2 - 1 = 5000049999, more than 32 bits can hold. Columns
  // are packed one after another, so the last row of column 0 is at n - 1.
  EXPECT_EQ(sossm_packedpos(n, n - 1, n - 1), n * (n + 1) / 2 - 1);
  EXPECT_EQ(sossm_packedpos(n, n - 1, 0), n - 1);
}

TEST_F(Sossm, CloneOfAnEmptyStoreHasNoPages) {
  s = sossm_create(sys, buf);
  sossm *c = sossm_clone(sys, buf, s);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->pages, nullptr);
  EXPECT_EQ(sossm_getcapacity(c), 0);
  sossm_free(&c);
}

// Random matrices appended, read back, multiplied with a dense reference,
// cleared and cloned; the clone must equal the store and stay independent.
TEST_F(Sossm, RandomAppendsMatchTheModel) {
  std::mt19937 rng(7);
  s = sossm_create(sys, buf);
  std::vector<Matrix> model;
  for (int step = 0; step < 2500; ++step) {
    // Out of 20 draws, 0 clears, 1 clones, 2 to 11 append and the rest multiply. An empty model
    // always appends, because choosing a record takes a remainder by its size.
    const int op = static_cast<int>(rng() % 20);
    if (op == 0) {
      sossm_clear(s);
      model.clear();
      continue;
    }
    if (op == 1) {
      sossm *c = sossm_clone(sys, buf, s);
      ASSERT_NE(c, nullptr);
      ASSERT_EQ(sossm_getnum(c), static_cast<int64_t>(model.size()));
      for (size_t k = 0; k < model.size(); ++k) expectsame(c, static_cast<int64_t>(k), model[k]);
      const Matrix extra{2, {1}, {0}, {4.0}};
      int64_t id = -1;
      // Appended to the clone only. The count of the source, checked after the clone is freed,
      // must not have changed.
      ASSERT_EQ(sossm_append(c, extra.dim, 1, extra.subi.data(), extra.subj.data(),
                             extra.val.data(), &id),
                0);
      EXPECT_EQ(id, static_cast<int64_t>(model.size()));
      expectsame(c, id, extra);
      sossm_free(&c);
      ASSERT_EQ(sossm_getnum(s), static_cast<int64_t>(model.size()));
      continue;
    }
    if (op < 12 || model.empty()) {
      Matrix m;
      m.dim = 1 + static_cast<int32_t>(rng() % 6);
      // Mostly 0 to 7 entries, so empty matrices occur too, and about one in ten draws up to 2999
      // to fill pages quickly.
      const int nnz = static_cast<int>(rng() % (rng() % 10 == 0 ? 3000 : 8));
      for (int k = 0; k < nnz; ++k) {
        const int32_t i = static_cast<int32_t>(rng() % m.dim);
        m.subi.push_back(i);
        // A column between 0 and i keeps the entry in the lower triangle. Positions may repeat
        // within a matrix; the products then add the entries up, as the reference below does.
        m.subj.push_back(static_cast<int32_t>(rng() % (i + 1)));
        // Small whole numbers, like the values of x below, keep the sums exact in a double, so
        // results can be compared with equality.
        m.val.push_back(static_cast<double>(rng() % 17) - 8.0);
      }
      ASSERT_EQ(append(m), static_cast<int64_t>(model.size()));
      model.push_back(m);
      continue;
    }
    const int64_t id = static_cast<int64_t>(rng() % model.size());
    const Matrix &m = model[id];
    expectsame(s, id, m);
    // Dense reference: <M, X> with X symmetric and packed.
    const int64_t n = m.dim, len = n * (n + 1) / 2;
    std::vector<double> x(len);
    for (auto &v : x) v = static_cast<double>(rng() % 9) - 4.0;
    double want = 0.0;
    // Starts as a copy of x, since sossm_addtopacked adds in place. The inner product is taken
    // first because x is overwritten afterwards.
    std::vector<double> add(x);
    for (size_t k = 0; k < m.val.size(); ++k) {
      const int64_t p = sossm_packedpos(n, m.subi[k], m.subj[k]);
      // An entry off the diagonal stands for both (i, j) and (j, i), so it counts twice here but
      // is added only once to the packed matrix.
      want += (m.subi[k] == m.subj[k] ? 1.0 : 2.0) * m.val[k] * x[p];
      add[p] += 0.5 * m.val[k];
    }
    double r = 0;
    ASSERT_EQ(sossm_dotpacked(s, id, x.data(), &r), 0);
    EXPECT_EQ(r, want);
    ASSERT_EQ(sossm_addtopacked(s, id, x.data(), 0.5), 0);
    EXPECT_EQ(x, add);
  }
}

// Every allocation in turn fails: a failing append, product or clone reports
// it and leaves the store as it was.
TEST(SossmFaults, AllocationFailuresChangeNothing) {
  int64_t failures = 0;
  for (int64_t limit = 0; limit < 60; ++limit) {
    FaultEnv env(limit);
    // When set-up itself runs out there is nothing to test, but the destructor of env still checks
    // the bytes.
    if (!env.ok) continue;
    sossm *s = sossm_create(env.sys, env.buf);
    if (!s) continue;
    std::mt19937 rng(static_cast<uint32_t>(limit));
    std::vector<Matrix> model;
    for (int step = 0; step < 40; ++step) {
      Matrix m;
      m.dim = 3;
      // Every seventh step may draw up to 19999 entries, about 320000 bytes and so several pages;
      // the others have at most 3.
      for (int k = static_cast<int>(rng() % (step % 7 == 0 ? 20000 : 4)); k > 0; --k) {
        m.subi.push_back(2);
        m.subj.push_back(static_cast<int32_t>(rng() % 3));
        m.val.push_back(1.0);
      }
      int64_t id = -1;
      const int32_t r = sossm_append(s, m.dim, static_cast<int64_t>(m.val.size()), m.subi.data(),
                                     m.subj.data(), m.val.data(), &id);
      // 3 is the only failure code accepted here.
      ASSERT_TRUE(r == 0 || r == 3) << r;
      if (r == 0) model.push_back(m);
      failures += r != 0;
      // A failed append must not leave a record behind or use up an id.
      ASSERT_EQ(sossm_getnum(s), static_cast<int64_t>(model.size()));
      if (!model.empty()) {
        const int64_t k = static_cast<int64_t>(rng() % model.size());
        // With all values positive a product cannot be -7, so finding it afterwards proves that a
        // failed call left the output alone.
        double x[6] = {1, 1, 1, 1, 1, 1}, dot = -7.0;
        const int32_t rd = sossm_dotpacked(s, k, x, &dot);
        const int32_t ra = sossm_addtopacked(s, k, x, 1.0);
        failures += (rd != 0) + (ra != 0);
        // With X all ones the product counts diagonal entries once, others twice.
        double want = 0;
        // All entries are in row 2, so column 2 is the diagonal.
        for (int32_t j : model[k].subj) want += j == 2 ? 1.0 : 2.0;
        EXPECT_EQ(dot, rd ? -7.0 : want);
        // x[5] is the packed position of (2,2). It grows by 1 for each diagonal entry, or stays 1
        // when the call failed, so a half-done addition would be noticed.
        EXPECT_EQ(x[5], ra ? 1.0 : 1.0 + static_cast<double>(std::count(
                                              model[k].subj.begin(), model[k].subj.end(), 2)));
      }
      // A null clone is an accepted outcome, and sossm_free is then called with null.
      sossm *c = sossm_clone(env.sys, env.buf, s);
      if (c) {
        EXPECT_EQ(sossm_getnum(c), sossm_getnum(s));
      }
      sossm_free(&c);
    }
    // Reads each record again after all the failures. Comparing the columns is enough to tell the
    // records apart, since the row is 2 and the value 1.0 in all of them. The read must succeed
    // even when the limit is used up.
    for (size_t k = 0; k < model.size(); ++k) {
      std::vector<int32_t> si(model[k].val.size()), sj(model[k].val.size());
      std::vector<double> v(model[k].val.size());
      int64_t nnz = -1;
      ASSERT_EQ(sossm_getmatrix(s, static_cast<int64_t>(k), &nnz, si.data(), sj.data(), v.data()), 0);
      ASSERT_EQ(sj, model[k].subj);
    }
    // Has to happen before env is destroyed, which takes the pool away and counts the bytes.
    sossm_free(&s);
  }
  EXPECT_GT(failures, 20);
}

}  // namespace sossm_test_cpp
