/*
 * Checks the operations on column-wise sparse matrices against dense row-major copies and small
 * matrices built by hand. Column j holds nzs[j] entries from ptr[j] on in the shared arrays sub
 * and val, and the random matrices leave gaps between columns, so code that assumes packed storage
 * gives wrong results. Text sent to the message callback gathers in one string of the fixture,
 * which a test takes and clears between dumps. Tests free their matrices before the fixture tears
 * down the environments these were created with.
 */
#include "math/spm32.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "cpub/sysfile.h"
#include "math/mathenv.h"

namespace spm32_test_cpp {

// The user pointer is the fixture's string, registered in SetUp. Appending matters because a dump
// may arrive in several messages.
void collect(void *user, const char *text) {
  *static_cast<std::string *>(user) += text;
  std::fputs(text, stderr);  // fatal messages reach the death tests
}

struct Spm32Test : testing::Test {
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    math = mathenv_create(sys, buf);
    ASSERT_NE(math, nullptr);
    sysenv_setmsgcallback(sys, 0, &out, collect);
  }
  // Destroys in the reverse order of creation, since the math environment was built on the buffers
  // and both on the sysenv.
  void TearDown() override {
    mathenv_destroy(&math);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  // The swap leaves the collected text empty, so the next call returns just what was printed after
  // this one.
  std::string take() {
    std::string s;
    s.swap(out);
    return s;
  }
  // Random matrix with gaps between the columns; dense copy (row-major) in d.
  spm32 *random(int32_t nrow, int32_t ncol, uint32_t seed, std::vector<double> &d) {
    // A fixed seed with plain remainders, not a library distribution, gives the same matrix with
    // any standard library.
    std::mt19937 rng(seed);
    // A column takes at most two gap slots and nrow entries. For 5 rows and 4 columns that is 4 *
    // (2 + 5) = 28 slots at worst, against a capacity of 45.
    const int64_t cap = 2 * static_cast<int64_t>(nrow) * ncol + ncol + 1;
    // spm32_create takes the columns before the rows, the reverse of this helper's own parameters.
    spm32 *a = spm32_create(sys, math, ncol, nrow, cap);
    d.assign(static_cast<size_t>(nrow) * ncol, 0.0);
    int64_t at = 0;
    for (int32_t j = 0; j < ncol; ++j) {
      at += rng() % 3;  // leave a gap
      a->ptr[j] = at;
      for (int32_t r = 0; r < nrow; ++r)
        if (rng() % 3 == 0) {
          // Values run from -8.5 to 9.5 in steps of one, so a stored entry is never zero, and
          // halves are exact in binary, which lets tests compare with EXPECT_EQ.
          const double v = static_cast<int32_t>(rng() % 19) - 9.0 + 0.5;
          a->sub[at] = r;
          a->val[at++] = v;
          d[static_cast<size_t>(r) * ncol + j] = v;
        }
      a->nzs[j] = static_cast<int32_t>(at - a->ptr[j]);
    }
    return a;
  }
  // Adds instead of assigning, so a row stored twice in a column shows up as a wrong sum. Slots in
  // the gaps are not read, since each column ends at ptr + nzs.
  static std::vector<double> dense(const spm32 *a) {
    std::vector<double> d(static_cast<size_t>(a->nrow) * a->ncol, 0.0);
    for (int32_t j = 0; j < a->ncol; ++j)
      for (int64_t p = a->ptr[j]; p < a->ptr[j] + a->nzs[j]; ++p)
        d[static_cast<size_t>(a->sub[p]) * a->ncol + j] += a->val[p];
    return d;
  }
  // Requires each column to start where the previous one ends and its rows to increase strictly,
  // which also rules out duplicate rows.
  static void expectpackedincreasing(const spm32 *a) {
    int64_t s = 0;
    for (int32_t j = 0; j < a->ncol; ++j) {
      EXPECT_EQ(a->ptr[j], s);
      for (int32_t q = 1; q < a->nzs[j]; ++q) EXPECT_LT(a->sub[s + q - 1], a->sub[s + q]);
      s += a->nzs[j];
    }
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *math = nullptr;
  std::string out;
};

TEST_F(Spm32Test, CreateCopyAndAccessors) {
  std::vector<double> d;
  spm32 *a = random(5, 4, 1, d);
  spm32 *c = spm32_copy(0, a);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(spm32_getnrow(c), 5);
  EXPECT_EQ(spm32_getncol(c), 4);
  EXPECT_EQ(c->maxnnz, a->maxnnz);
  EXPECT_EQ(spm32_getnnz(c), spm32_getnnz(a));
  for (int32_t j = 0; j < 4; ++j) {
    EXPECT_EQ(c->ptr[j], a->ptr[j]);  // same starts, gaps kept
    EXPECT_EQ(spm32_getcolnnz(c, j), a->nzs[j]);
    EXPECT_EQ(spm32_getcolsub(c, j), spm32_getsub(c) + c->ptr[j]);
    EXPECT_EQ(spm32_getcolval(c, j), spm32_getval(c) + c->ptr[j]);
  }
  EXPECT_EQ(dense(c), d);
  spm32_free(&c);
  // Freeing clears the caller's pointer, and the second call checks that freeing a null pointer is
  // harmless.
  EXPECT_EQ(c, nullptr);
  spm32_free(&c);

  spm32 *e = spm32_create(sys, math, 0, 0, 0);  // nothing to allocate
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(spm32_getnnz(e), 0);
  EXPECT_EQ(spm32_maxabs(e), 0.0);
  spm32_free(&e);
  spm32_free(&a);
}

TEST_F(Spm32Test, OutOfMemoryGivesNullAndLeavesNothing) {
  // Differs from the fixture's sysenv in the second argument, with which the memory manager keeps
  // the allocation table whose serial number is needed below.
  sysenv *dsys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(dsys->memman->table, nullptr);
  spm32 *src = spm32_create(dsys, math, 4, 3, 6);
  // -1 stands for spm32_create, 0 for a plain copy and 1 for a transposed copy.
  for (int32_t transposed : {-1, 0, 1}) {
    spm32 *made = nullptr;
    for (int64_t k = 0; !made; ++k) {
      uint64_t before, peak, after;
      sysenv_getmemusage(dsys, &before, &peak);
      // Lets k more allocations through before one fails. With k = 0 the first fails, with k = 1
      // the second, and so on until the call succeeds, so each allocation in turn gets to be the
      // failing one.
      dsys->memman->maxallocs = static_cast<int64_t>(dsys->memman->table->serial) + k;
      made = transposed < 0 ? spm32_create(dsys, math, 4, 3, 6) : spm32_copy(transposed, src);
      sysenv_getmemusage(dsys, &after, &peak);
      // Compared just after a failure, when whatever was allocated before the failing step must
      // have been given back. After a success the new matrix itself holds memory.
      if (!made) {
        EXPECT_EQ(after, before) << transposed << " " << k;
      }
      // Ends the loop if the call keeps failing however many allocations are allowed.
      ASSERT_LT(k, 10);
    }
    dsys->memman->maxallocs = -1;
    spm32_free(&made);
  }
  spm32_free(&src);
  sysenv_destroy(&dsys);
}

TEST_F(Spm32Test, TransposesMatchTheDenseTranspose) {
  std::vector<double> d;
  spm32 *a = random(7, 9, 2, d);
  std::vector<double> dt(d.size());
  // The transpose has 9 rows of 7, so entry (r, j) moves from r * 9 + j to j * 7 + r.
  for (int32_t r = 0; r < 7; ++r)
    for (int32_t j = 0; j < 9; ++j) dt[static_cast<size_t>(j) * 7 + r] = d[static_cast<size_t>(r) * 9 + j];

  spm32 *t = spm32_copy(1, a);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->nrow, 9);
  EXPECT_EQ(t->ncol, 7);
  EXPECT_EQ(dense(t), dt);
  expectpackedincreasing(t);

  // Back again through the outside-array forms.
  spm32 *b = spm32_create(sys, math, 9, 7, a->maxnnz);
  // The two sizes are the columns and rows of the source, here t with 7 and 9; the target b has
  // them the other way round.
  spm32_transposefrom(7, 9, t->nzs, t->ptr, t->sub, t->val, b);
  EXPECT_EQ(dense(b), d);
  expectpackedincreasing(b);

  std::vector<int32_t> nzs(7), sub(a->maxnnz);
  std::vector<int64_t> ptr(7);
  // -99 lies outside the range of the random values, so an entry that was not written fails the
  // comparison.
  std::vector<double> val(a->maxnnz, -99.0);
  spm32_transposeto(a, 7, 9, nzs.data(), ptr.data(), sub.data(), val.data());
  for (int32_t r = 0; r < 7; ++r) {
    EXPECT_EQ(nzs[r], t->nzs[r]);
    for (int32_t q = 0; q < nzs[r]; ++q) {
      EXPECT_EQ(sub[ptr[r] + q], t->sub[t->ptr[r] + q]);
      EXPECT_EQ(val[ptr[r] + q], t->val[t->ptr[r] + q]);
    }
  }
  // Pattern only: values untouched.
  spm32 *p = spm32_create(sys, math, 7, 9, a->maxnnz);
  // 5.0 cannot occur in the source, whose values all end in .5, so any value copied by mistake
  // would be noticed.
  for (int64_t q = 0; q < p->maxnnz; ++q) p->val[q] = 5.0;
  spm32_transposefrom(9, 7, a->nzs, a->ptr, a->sub, nullptr, p);
  for (int32_t r = 0; r < 7; ++r) {
    EXPECT_EQ(p->nzs[r], t->nzs[r]);
    for (int32_t q = 0; q < p->nzs[r]; ++q) EXPECT_EQ(p->val[p->ptr[r] + q], 5.0);
  }

  // Permuted transpose: b(k, r) = a(r, perm[k]).
  const int32_t perm[9] = {4, 0, 8, 2, 7, 1, 3, 6, 5};
  spm32 *pt = spm32_create(sys, math, 7, 9, a->maxnnz);
  spm32_permtranspose(a, perm, pt);
  const std::vector<double> dp = dense(pt);
  // Row k of the result is column perm[k] of a: perm[0] = 4 puts column 4 into row 0.
  for (int32_t k = 0; k < 9; ++k)
    for (int32_t r = 0; r < 7; ++r)
      EXPECT_EQ(dp[static_cast<size_t>(k) * 7 + r], d[static_cast<size_t>(r) * 9 + perm[k]]);
  // Just the packed starts are checked here, not the order of the rows inside a column.
  int64_t s = 0;
  for (int32_t r = 0; r < 7; ++r) {
    EXPECT_EQ(pt->ptr[r], s);
    s += pt->nzs[r];
  }

  spm32_free(&pt);
  spm32_free(&p);
  spm32_free(&b);
  spm32_free(&t);
  spm32_free(&a);
}

TEST_F(Spm32Test, TransposeOfAMatrixWithoutRowsLeavesTheTargetAlone) {
  spm32 *a = spm32_create(sys, math, 3, 0, 4);
  spm32 *b = spm32_create(sys, math, 0, 3, 4);
  // The target has no columns but room for four entries, so there is a slot in which a stray write
  // would show.
  b->sub[0] = 42;
  spm32_transpose(a, b);
  EXPECT_EQ(b->sub[0], 42);
  EXPECT_EQ(spm32_maxabs(a), 0.0);  // columns but no rows
  spm32_free(&a);
  spm32_free(&b);
}

TEST_F(Spm32Test, ProductsMatchDenseReferences) {
  std::vector<double> d;
  spm32 *a = random(6, 8, 3, d);
  spm32 *t = spm32_copy(1, a);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> x8(8), x6(6);
  // Both vectors mix signs and contain an exact zero, at x8[4] and x6[2].
  for (int32_t j = 0; j < 8; ++j) x8[j] = 0.25 * j - 1.0;
  for (int32_t r = 0; r < 6; ++r) x6[r] = 1.0 - 0.5 * r;

  const struct {
    double alpha, beta;
  } cases[] = {{1.0, 0.0}, {-2.0, 1.5}, {0.5, -1.0}};
  // Each product runs twice, once with a in the first slot and once with its transpose t in the
  // second; both have to give the same result.
  for (auto c : cases) {
    for (int via = 0; via < 2; ++via) {
      // y = alpha A x + beta y
      std::vector<double> y(6), ref(6);
      for (int32_t r = 0; r < 6; ++r) {
        // With beta zero the old y must be overwritten, not scaled, because 0 * NaN is still NaN
        // and would fail the comparison.
        y[r] = c.beta == 0.0 ? nan : 3.0 - r;
        double s = 0.0;
        for (int32_t j = 0; j < 8; ++j) s += d[static_cast<size_t>(r) * 8 + j] * x8[j];
        // Computed before the call, which overwrites y. With beta 1.5 the first row adds 1.5 * 3 =
        // 4.5 to the scaled product.
        ref[r] = c.alpha * s + (c.beta == 0.0 ? 0.0 : c.beta * y[r]);
      }
      if (via == 0)
        spm32_mul(a, nullptr, x8.data(), y.data(), c.alpha, c.beta);
      else
        spm32_mul(nullptr, t, x8.data(), y.data(), c.alpha, c.beta);
      for (int32_t r = 0; r < 6; ++r) EXPECT_NEAR(y[r], ref[r], 1e-12) << via << " " << r;

      // y = alpha A' x + beta y
      std::vector<double> z(8), reft(8);
      for (int32_t j = 0; j < 8; ++j) {
        z[j] = c.beta == 0.0 ? nan : 1.0 + j;
        double s = 0.0;
        for (int32_t r = 0; r < 6; ++r) s += d[static_cast<size_t>(r) * 8 + j] * x6[r];
        reft[j] = c.alpha * s + (c.beta == 0.0 ? 0.0 : c.beta * z[j]);
      }
      if (via == 0)
        spm32_multrans(a, nullptr, x6.data(), z.data(), c.alpha, c.beta);
      else
        spm32_multrans(nullptr, t, x6.data(), z.data(), c.alpha, c.beta);
      for (int32_t j = 0; j < 8; ++j) EXPECT_NEAR(z[j], reft[j], 1e-12) << via << " " << j;
    }
  }
  spm32_free(&t);
  spm32_free(&a);
}

TEST_F(Spm32Test, EmptyProductsScaleOnlyThroughM) {
  // M with rows but no columns: y = beta y. Mt without rows: y untouched.
  spm32 *m = spm32_create(sys, math, 0, 2, 0);
  double y[2] = {1.0, 2.0};
  spm32_mul(m, nullptr, nullptr, y, 1.0, 3.0);
  EXPECT_EQ(y[0], 3.0);
  EXPECT_EQ(y[1], 6.0);
  spm32 *mt = spm32_create(sys, math, 2, 0, 0);
  // Both matrices describe the same product with two rows and no columns, yet here y stays 3 and 6
  // instead of becoming 9 and 18. Passing null for x works in both calls because there are no
  // columns to read it for.
  spm32_mul(nullptr, mt, nullptr, y, 1.0, 3.0);
  EXPECT_EQ(y[0], 3.0);
  EXPECT_EQ(y[1], 6.0);
  spm32_free(&m);
  spm32_free(&mt);
}

TEST_F(Spm32Test, ScalingsAndColumnKernels) {
  std::vector<double> d;
  spm32 *a = random(5, 6, 4, d);
  const double dr[5] = {1, -2, 0.5, 3, 4}, dc[6] = {2, 1, -1, 0.25, 3, 5};
  spm32_scalerows(a, dr);
  spm32_scalecols(a, dc);
  const std::vector<double> s = dense(a);
  double mx = 0.0;
  for (int32_t r = 0; r < 5; ++r)
    for (int32_t j = 0; j < 6; ++j) {
      // Exact equality holds because halves times these small factors have no rounding error.
      EXPECT_EQ(s[static_cast<size_t>(r) * 6 + j], d[static_cast<size_t>(r) * 6 + j] * dr[r] * dc[j]);
      mx = std::max(mx, std::fabs(s[static_cast<size_t>(r) * 6 + j]));
    }
  EXPECT_EQ(spm32_maxabs(a), mx);

  // Column kernels on the column with most entries.
  int32_t j = 0;
  for (int32_t k = 1; k < 6; ++k)
    if (a->nzs[k] > a->nzs[j]) j = k;
  // With an empty column the loops below would check nothing and still pass.
  ASSERT_GT(a->nzs[j], 0);
  double x[5] = {1, 2, 3, 4, 5}, y[5] = {0, 0, 0, 0, 0};
  double dot = 0.0;
  for (int32_t q = 0; q < a->nzs[j]; ++q) dot += a->val[a->ptr[j] + q] * x[a->sub[a->ptr[j] + q]];
  EXPECT_DOUBLE_EQ(spm32_dotcol(a, j, x), dot);
  spm32_axpycol(a, j, y, 2.0);
  for (int32_t q = 0; q < a->nzs[j]; ++q)
    EXPECT_EQ(y[a->sub[a->ptr[j] + q]], 2.0 * a->val[a->ptr[j] + q]);
  // Replaces the column's values with x at its rows, so row r now holds r + 1. The original values
  // are lost, which is why the dot product and the update come first.
  spm32_gathercol(a, j, x);
  for (int32_t q = 0; q < a->nzs[j]; ++q) EXPECT_EQ(a->val[a->ptr[j] + q], a->sub[a->ptr[j] + q] + 1.0);
  double z[5] = {0, 0, 0, 0, 0};
  spm32_scattercol(a, j, z);
  for (int32_t q = 0; q < a->nzs[j]; ++q) EXPECT_EQ(z[a->sub[a->ptr[j] + q]], a->sub[a->ptr[j] + q] + 1.0);
  spm32_zerocol(a, j);
  for (int32_t q = 0; q < a->nzs[j]; ++q) EXPECT_EQ(a->val[a->ptr[j] + q], 0.0);
  spm32_zerovals(a);
  EXPECT_EQ(spm32_maxabs(a), 0.0);
  spm32_free(&a);
}

TEST_F(Spm32Test, AatCountMatchesBruteForce) {
  for (uint32_t seed : {5u, 6u, 7u}) {
    std::vector<double> d;
    spm32 *a = random(9, 11, seed, d);
    // Dropping the count is enough to empty the column; its entries stay behind as a wider gap.
    a->nzs[3] = 0;  // an empty column
    // Two integers per column and three per row: 22 + 27 = 49.
    std::vector<int32_t> work(2 * 11 + 3 * 9);
    int64_t nnz = -1;
    workcount flops;
    spm32_aatcount(a, &nnz, &flops, static_cast<int64_t>(work.size()), work.data());
    int64_t ref = 0;
    uint64_t rf = 0;
    // A column with n entries adds n * (n + 1) to the work, so one with three entries adds 12.
    for (int32_t j = 0; j < 11; ++j) rf += static_cast<uint64_t>(a->nzs[j]) * (a->nzs[j] + 1);
    std::vector<char> pat(81, 0);
    // Marks each pair of different rows that share a column, once however many columns they share.
    // Rows increase within a column, so the larger index comes first: rows 1, 4, 6 mark (4,1),
    // (6,1) and (6,4). The count is therefore the part of A A' strictly below the diagonal.
    for (int32_t j = 0; j < 11; ++j)
      for (int32_t p = 0; p < a->nzs[j]; ++p)
        for (int32_t q = 0; q < p; ++q) pat[a->sub[a->ptr[j] + p] * 9 + a->sub[a->ptr[j] + q]] = 1;
    for (char c : pat) ref += c;
    EXPECT_EQ(nnz, ref);
    EXPECT_EQ(workcount_todouble(&flops), static_cast<double>(rf));
    spm32_free(&a);
  }
}

TEST_F(Spm32Test, DuplicateColumns) {
  // Columns 0, 2 and 3 share rows {1, 4}; column 3 also holds row 2, which the mask hides.
  spm32 *a = spm32_create(sys, math, 4, 5, 10);
  const int32_t rows[] = {1, 4, 0, 1, 4, 1, 2, 4};
  const int32_t nz[] = {2, 1, 2, 3};
  int64_t at = 0;
  for (int32_t j = 0; j < 4; ++j) {
    a->ptr[j] = at;
    a->nzs[j] = nz[j];
    // Values are left unset, since the comparison concerns the row pattern.
    for (int32_t q = 0; q < nz[j]; ++q) a->sub[at] = rows[at], ++at;
  }
  const int32_t mask[5] = {0, 0, 1, 0, 0};
  // The -7 in link is no valid column, so an element left unwritten would fail the checks below.
  int32_t list[4] = {0, 1, 2, 3}, nlist = 4, link[4] = {-7, -7, -7, -7};
  int32_t w1[4], w2[5];
  // Returns the number of columns dropped from the list, here 2 and 3, while the first of each
  // group stays.
  EXPECT_EQ(spm32_dupcols(a, mask, &nlist, list, link, 4, w1, 5, w2), 2);
  EXPECT_EQ(nlist, 2);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 1);
  // The links form a ring through each group, 0 to 2 to 3 and back to 0; column 1 has no duplicate
  // and points to itself.
  EXPECT_EQ(link[0], 2);
  EXPECT_EQ(link[2], 3);
  EXPECT_EQ(link[3], 0);
  EXPECT_EQ(link[1], 1);
  spm32_free(&a);
}

// The 2 x 3 matrix [1 0 2; 0 -3 0] with its columns packed.
spm32 *small(sysenv *sys, mathenv *math) {
  // Three columns and two rows, with room for exactly the three entries. The caller frees the
  // result.
  spm32 *a = spm32_create(sys, math, 3, 2, 3);
  a->nzs[0] = 1, a->nzs[1] = 1, a->nzs[2] = 1;
  a->ptr[0] = 0, a->ptr[1] = 1, a->ptr[2] = 2;
  a->sub[0] = 0, a->sub[1] = 1, a->sub[2] = 0;
  a->val[0] = 1.0, a->val[1] = -3.0, a->val[2] = 2.0;
  return a;
}

TEST_F(Spm32Test, TextDumps) {
  spm32 *a = small(sys, math);
  spm32_print(a, "A");
  EXPECT_EQ(take(),
            "A. nvec: 3 vlen: 2\n"
            "0:   1.0000000000000000e+00[0]\n"
            "1:  -3.0000000000000000e+00[1]\n"
            "2:   2.0000000000000000e+00[0]\n");
  spm32_printcol(a, "A", 1);
  EXPECT_EQ(take(), "A[1]: -3.000000e+00[1]\n");
  // Matlab indices start at one, so the entry in row 0 of column 2 prints as A(1,3), unlike the
  // zero-based dumps above.
  spm32_printmatlab(a, "A");
  EXPECT_EQ(take(),
            "A = sparse(2,3);\n"
            "A(1,1) = 1.00000000000000e+00;\n"
            "A(2,2) = -3.00000000000000e+00;\n"
            "A(1,3) = 2.00000000000000e+00;\n");
  int32_t work[3];
  // Each line pairs an entry count with the number of columns that have it: all three columns hold
  // one entry.
  spm32_printcounthist(a, 3, work);
  EXPECT_EQ(take(), "1       : 3       \n");
  spm32_free(&a);
}

std::string slurp(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST_F(Spm32Test, TripletFile) {
  spm32 *a = small(sys, math);
  char dir[] = "/tmp/spm32XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/a.trip";
  // The first line gives rows, columns and entries; the others hold a zero-based row, a zero-based
  // column and the value. Zero means success here.
  EXPECT_EQ(spm32_writetriplets(a, path.c_str()), 0);
  EXPECT_EQ(slurp(path),
            "2 3 3\n"
            "0 0    1.000000000000000e+00\n"
            "1 1   -3.000000000000000e+00\n"
            "0 2    2.000000000000000e+00\n");

  // A link at the name is not followed: reported, and its target left alone.
  const std::string target = std::string(dir) + "/target", link = std::string(dir) + "/link";
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_NE(spm32_writetriplets(a, link.c_str()), 0);
  EXPECT_EQ(slurp(target), "keep");
  // A path that cannot be opened is reported too.
  EXPECT_NE(spm32_writetriplets(a, (std::string(dir) + "/no/such/file").c_str()), 0);
  // A full device is a write failure, not silence.
  if (access("/dev/full", W_OK) == 0) {
    // This device opens normally and fails on writing. A short output may sit in a buffer until it
    // is flushed or closed, so an error that appears that late has to be reported as well.
    EXPECT_NE(spm32_writetriplets(a, "/dev/full"), 0);
  }

  // rmdir removes just an empty directory, so the files have to go first.
  unlink(link.c_str());
  unlink(target.c_str());
  unlink(path.c_str());
  rmdir(dir);
  spm32_free(&a);
}

// Collects the written file in a string through a writer callback that gets the string as its
// handle. Returning n tells the writer that all bytes were accepted. The result arrives through
// ok, where 1 is success, unlike the zero of spm32_writetriplets.
std::string matlab(sysenv *sys, const spm32 *a, int32_t transposed, int32_t *ok) {
  std::string text;
  sysfile *f = nullptr;
  int32_t status = 0;
  sysfile_openwriterfn(
      sys,
      [](void *h, const void *data, uint64_t n) -> uint64_t {
        static_cast<std::string *>(h)->append(static_cast<const char *>(data), n);
        return n;
      },
      &text, 1, &f, &status);
  *ok = spm32_writematlab(a, transposed, f, "M");
  // Closed before the string is returned, so that output still buffered in the file reaches it.
  sysfile_close(&f);
  return text;
}

TEST_F(Spm32Test, MatlabFile) {
  int32_t ok = 0;
  spm32 *e = spm32_create(sys, math, 0, 0, 0);
  EXPECT_EQ(matlab(sys, e, 0, &ok), "M = sparse([],[],[],0,0);\n");
  EXPECT_EQ(ok, 1);
  spm32_free(&e);

  spm32 *a = small(sys, math);
  EXPECT_EQ(matlab(sys, a, 0, &ok),
            "M = sparse([1,2,1],[1,2,3],[1.000000e+00,-3.000000e+00,2.000000e+00],2,3);\n");
  // The transposed form swaps the row and column lists and the two dimensions; the values keep
  // their order.
  EXPECT_EQ(matlab(sys, a, 1, &ok),
            "M = sparse([1,2,3],[1,2,1],[1.000000e+00,-3.000000e+00,2.000000e+00],3,2);\n");
  spm32_free(&a);

  // Line breaks after each group of four while more than four remain.
  spm32 *b = spm32_create(sys, math, 1, 9, 9);
  b->nzs[0] = 9;
  for (int32_t r = 0; r < 9; ++r) b->sub[r] = r, b->val[r] = r;
  const std::string t = matlab(sys, b, 0, &ok);
  // The 41 characters cover the list of row indices, where rows 0 to 8 appear as 1 to 9 and the
  // three dots are Matlab's line continuation.
  EXPECT_EQ(t.substr(0, 41), "M = sparse([1,2,3,4, ...\n5,6,7,8, ...\n9],");
  spm32_free(&b);
}

using Spm32DeathTest = Spm32Test;

TEST_F(Spm32DeathTest, MisuseIsFatal) {
  std::vector<double> d;
  spm32 *a = random(3, 4, 8, d);
  // A has 3 rows and 4 columns, so its transpose needs 3 columns and 4 rows; this target is one
  // row short.
  spm32 *wrong = spm32_create(sys, math, 3, 3, a->maxnnz);
  double y[4] = {0, 0, 0, 0};
  // Without a matrix there is no sysenv: the report goes to standard output.
  EXPECT_EXIT(spm32_mul(nullptr, nullptr, y, y, 1.0, 0.0), testing::ExitedWithCode(255), "");
  EXPECT_EXIT(spm32_transpose(a, wrong), testing::ExitedWithCode(255), "Assertion failed");
  // Column 4 is one past the last, since the four columns are numbered 0 to 3.
  EXPECT_EXIT(spm32_scattercol(a, 4, y), testing::ExitedWithCode(255), "Assertion failed");
  int32_t work[4];
  int64_t nnz;
  workcount fl;
  // Four integers of work space are too few: by the size used in the count test, 2 * 4 + 3 * 3 =
  // 17 would be given.
  EXPECT_EXIT(spm32_aatcount(a, &nnz, &fl, 4, work), testing::ExitedWithCode(255),
              "Assertion failed");
  spm32_free(&wrong);
  spm32_free(&a);
}

}  // namespace spm32_test_cpp
