/*
 * Checks the sparse kernels reached through the env->ops function table against hand-computed
 * values, plain dense loops, or one another. The first test runs the indexed vector kernels on
 * tiny arrays, several of them in both the 32-bit and the 64-bit index form. The second builds a
 * small random matrix with randcsr, mirrors it densely, and uses the mirror to judge the transpose
 * and the serial and partitioned products. The last looks at how rows are split into chunks, then
 * compares the chunked product with the serial one. A partition handle comes from csrpart, is used
 * by pcsrmv and ends with csrpartfree.
 */
#include "math/sparseblas.h"

#include <vector>

#include "mathtest.h"

namespace sparseblas_test {

using SparseblasTest = mathtest::KernelTest;

TEST_F(SparseblasTest, LevelOneAgainstDenseLoops) {
  const mathenv_ops &o = env->ops;
  const double x[3] = {2.0, -3.0, 4.0};
  // Unsorted on purpose: the picked entries are d[4]=3, d[0]=1 and d[2]=2. The data are small
  // integers, so exact comparison works.
  const int32_t idx[3] = {4, 0, 2};
  const int64_t idx64[3] = {4, 0, 2};
  const double d[5] = {1, -1, 2, -2, 3};
  EXPECT_EQ(o.doti(3, x, idx, d), 2 * 3 + -3 * 1 + 4 * 2);
  EXPECT_EQ(o.doti64(3, x, idx64, d), 11.0);
  EXPECT_EQ(o.doti(0, x, idx, d), 0.0);
  EXPECT_EQ(o.dotsel(3, d, d, idx), 9 + 1 + 4);
  EXPECT_EQ(o.amaxi(3, d, idx), 3.0);
  EXPECT_EQ(o.asumi(3, d, idx), 6.0);
  EXPECT_EQ(o.sumsqi(3, d, idx), 14.0);
  EXPECT_EQ(o.sumsqi64(3, d, idx64), 14.0);
  // idx + 1 skips the first index, leaving entries 0 and 2 of d: sqrt(1 + 4).
  EXPECT_EQ(o.nrm2i(2, d, idx + 1), std::sqrt(5.0));
  EXPECT_EQ(o.nrm2i64(0, d, idx64), 0.0);

  double y[5] = {0, 0, 0, 0, 0};
  // Entry i of x lands at y[idx[i]]: 2*2 at 4, 2*-3 at 0, 2*4 at 2. Positions 1 and 3 must stay
  // untouched.
  o.axpyi(3, 2.0, x, idx, y);
  EXPECT_EQ(std::vector<double>(y, y + 5), (std::vector<double>{-6, 0, 8, 0, 4}));
  o.axpyi64(3, 0.0, x, idx64, y);  // nothing
  o.axpyi64(3, -1.0, x, idx64, y);
  EXPECT_EQ(std::vector<double>(y, y + 5), (std::vector<double>{-3, 0, 4, 0, 2}));
  o.scali(2, 0.5, y, idx + 1);
  EXPECT_EQ(y[0], -1.5);
  EXPECT_EQ(y[2], 2.0);

  // Gather-and-zero, then scatter back, restores the dense array.
  double z[5] = {1, 2, 3, 4, 5}, g[3];
  // g receives {5, 1, 3}, in index order rather than array order.
  o.gthrz(3, z, g, idx);
  EXPECT_EQ(std::vector<double>(z, z + 5), (std::vector<double>{0, 2, 0, 4, 0}));
  o.sctr(3, g, idx, z);
  EXPECT_EQ(std::vector<double>(z, z + 5), (std::vector<double>{1, 2, 3, 4, 5}));
  double g64[3];
  o.gthr64(3, z, g64, idx64);
  o.gthr(3, z, g, idx);
  EXPECT_EQ(std::vector<double>(g, g + 3), std::vector<double>(g64, g64 + 3));
  o.zeroi(1, z, idx);
  EXPECT_EQ(z[4], 0.0);

  // Selected rows of a row-major matrix; selected entries of every column.
  const double A[6] = {1, 2, 3, 4, 5, 6};  // row-major 3 x 2, column-major 2 x 3
  // Descending, so B shows that the output follows the order of the list: row 2 first, then row 0.
  const int32_t rows[2] = {2, 0};
  double B[4];
  o.gesel(env, 2, 0, 0, 2, rows, MATHENV_NOTRANS, A, 2, B, 2);
  EXPECT_EQ(std::vector<double>(B, B + 4), (std::vector<double>{5, 6, 1, 2}));
  const int32_t one[1] = {1};
  double C[3];
  // Here A is read as columns {1,2}, {3,4}, {5,6}, and entry 1 of each is taken.
  o.gesel(env, 0, 3, 1, 1, one, MATHENV_NOTRANS, A, 2, C, 1);
  EXPECT_EQ(std::vector<double>(C, C + 3), (std::vector<double>{2, 4, 6}));
}

// A random row-compressed m x n matrix (lines are rows) with some empty rows.
struct Csr {
  // Row i occupies positions starts[i] up to starts[i] + counts[i] of indices and values; column
  // numbers are zero-based.
  std::vector<int32_t> counts, indices;
  std::vector<int64_t> starts;
  std::vector<double> values;
};

// Rows with i % 5 == 3 stay empty, and their start equals that of the next row. Column numbers
// ascend within a row, and values are nonzero integers from -9 to 9, so a nonzero in the dense
// mirror marks exactly a stored entry.
Csr randcsr(int32_t m, int32_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Csr a;
  for (int32_t i = 0; i < m; ++i) {
    a.starts.push_back(static_cast<int64_t>(a.indices.size()));
    int32_t c = 0;
    for (int32_t j = 0; j < n; ++j)
      if (i % 5 != 3 && gen() % 3 == 0) {
        a.indices.push_back(j);
        a.values.push_back(static_cast<double>(gen() % 9 + 1) * (gen() % 2 ? 1.0 : -1.0));
        ++c;
      }
    a.counts.push_back(c);
  }
  return a;
}

TEST_F(SparseblasTest, CompressedTransposeAndProducts) {
  const int32_t m = 23, n = 17;
  const Csr a = randcsr(m, n, 94);
  std::vector<double> dense(static_cast<size_t>(m) * n, 0.0);
  for (int32_t i = 0; i < m; ++i)
    for (int64_t e = a.starts[i]; e < a.starts[i] + a.counts[i]; ++e)
      dense[i * n + a.indices[e]] = a.values[e];

  // Transpose: column form with ascending row numbers.
  std::vector<int32_t> cc(n), ri(a.indices.size());
  std::vector<int64_t> cs(n);
  std::vector<double> cv(a.values.size());
  env->ops.csrtrans(env, n, m, a.counts.data(), a.starts.data(), a.indices.data(),
                    a.values.data(), cc.data(), cs.data(), ri.data(), cv.data());
  for (int32_t j = 0; j < n; ++j) {
    int32_t prev = -1, count = 0;
    for (int32_t i = 0; i < m; ++i)
      if (dense[i * n + j] != 0.0) {
        // Scanning rows in ascending order predicts the slot of each entry: the column's start
        // plus the entries already seen in it.
        const int64_t pos = cs[j] + count++;
        EXPECT_EQ(ri[pos], i);
        EXPECT_GT(ri[pos], prev);
        EXPECT_EQ(cv[pos], dense[i * n + j]);
        prev = i;
      }
    EXPECT_EQ(cc[j], count);
  }

  // Long enough for either direction, as the input has n entries untransposed and m transposed.
  const auto x = mathtest::randmat(std::max(m, n), 95);
  for (const int32_t trans : {MATHENV_NOTRANS, MATHENV_TRANS}) {
    const bool tr = trans == MATHENV_TRANS;
    const int32_t outlen = tr ? n : m, inlen = tr ? m : n;
    for (const double b : {0.0, -1.0, 0.5}) {
      // With b zero the old y is NaN, because the kernel must overwrite y instead of scaling it: 0
      // * NaN would still be NaN. The expected value leaves out b * y0 for the same reason.
      std::vector<double> y0(outlen, b == 0.0 ? std::nan("") : 1.5), want(outlen);
      for (int32_t i = 0; i < outlen; ++i) {
        double s = 0.0;
        for (int32_t j = 0; j < inlen; ++j) s += (tr ? dense[j * n + i] : dense[i * n + j]) * x[j];
        want[i] = 2.0 * s + (b == 0.0 ? 0.0 : b * y0[i]);
      }
      auto y = y0;
      env->ops.csrmv(env, MATHENV_ROWMAJOR, trans, m, n, 2.0, a.counts.data(), a.starts.data(),
                     a.indices.data(), a.values.data(), x.data(), b, y.data());
      EXPECT_LT(mathtest::maxdiff(y, want), 1e-12);
      // The same matrix held column-wise: the transposed form of the product.
      y = y0;
      // Read as columns, the same arrays describe the n x m transpose, so the dimensions swap and
      // the trans flag flips while the expected result stays the same.
      env->ops.csrmv(env, MATHENV_COLMAJOR, tr ? MATHENV_NOTRANS : MATHENV_TRANS, n, m, 2.0,
                     a.counts.data(), a.starts.data(), a.indices.data(), a.values.data(),
                     x.data(), b, y.data());
      EXPECT_LT(mathtest::maxdiff(y, want), 1e-12);
      // One chunk (fewer than a million entries): the parallel product agrees.
      mathenv_csrpart *h = nullptr;
      ASSERT_EQ(env->ops.csrpart(env, pool, 4, MATHENV_ROWMAJOR, m, n, a.counts.data(),
                                 a.starts.data(), a.indices.data(), &h),
                0);
      EXPECT_EQ(h->nchunks, 1);
      y = y0;
      // Counts, starts and indices are not passed again; the handle stands for the structure, and
      // only the values are given per call.
      EXPECT_EQ(env->ops.pcsrmv(env, pool, h, trans, 2.0, a.values.data(), x.data(), b, y.data()),
                0);
      EXPECT_LT(mathtest::maxdiff(y, want), 1e-12);
      env->ops.csrpartfree(env, &h);
      EXPECT_EQ(h, nullptr);
    }
  }
}

TEST_F(SparseblasTest, PartitionIntoRowChunks) {
  // 1000 rows of 5000 entries over 100 columns, 4 threads: 4 chunks of 250 rows.
  const int32_t m = 1000, n = 100;
  // Only the row sizes matter for the split, so no index array is built and null is passed for it.
  // The 5 million entries give each of the 4 chunks 1.25 million.
  std::vector<int32_t> counts(m, 5000);
  std::vector<int64_t> starts(m);
  for (int32_t i = 0; i < m; ++i) starts[i] = int64_t{i} * 5000;
  mathenv_csrpart *h = nullptr;
  ASSERT_EQ(env->ops.csrpart(env, pool, 4, MATHENV_ROWMAJOR, m, n, counts.data(), starts.data(),
                             nullptr, &h),
            0);
  ASSERT_EQ(h->nchunks, 4);
  // Bounds hold nchunks + 1 row numbers; chunk k covers rows bounds[k] up to, but not including,
  // bounds[k + 1].
  EXPECT_EQ(std::vector<int32_t>(h->bounds, h->bounds + 5),
            (std::vector<int32_t>{0, 250, 500, 750, 1000}));
  env->ops.csrpartfree(env, &h);

  // Chunked products, not transposed and transposed, against the serial one.
  const int32_t rows = 4000, cols = 300;
  Csr a;
  std::mt19937 gen(96);
  for (int32_t i = 0; i < rows; ++i) {
    a.starts.push_back(static_cast<int64_t>(a.indices.size()));
    a.counts.push_back(cols);
    for (int32_t j = 0; j < cols; ++j) {
      a.indices.push_back(j);
      a.values.push_back(static_cast<double>(gen() % 7) - 3.0);
    }
  }
  ASSERT_EQ(env->ops.csrpart(env, pool, 4, MATHENV_ROWMAJOR, rows, cols, a.counts.data(),
                             a.starts.data(), a.indices.data(), &h),
            0);
  EXPECT_EQ(h->nchunks, 1);  // 1.2 million entries: one chunk of at least a million
  h->nchunks = 3;            // cut by hand to exercise the chunked paths
  const int32_t cut[4] = {0, 1000, 2500, rows};
  std::copy(cut, cut + 2, h->bounds);
  // Keeps the handle's own array so that it can be put back before the handle is freed; cut lives
  // on the stack and must not reach csrpartfree.
  int32_t *bounds = h->bounds;
  h->bounds = const_cast<int32_t *>(cut);
  const auto x = mathtest::randmat(rows, 97);
  for (const int32_t trans : {MATHENV_NOTRANS, MATHENV_TRANS}) {
    const int32_t outlen = trans == MATHENV_TRANS ? cols : rows;
    std::vector<double> ys(outlen, 1.0), yp(outlen, 1.0);
    env->ops.csrmv(env, MATHENV_ROWMAJOR, trans, rows, cols, 0.5, a.counts.data(),
                   a.starts.data(), a.indices.data(), a.values.data(), x.data(), -1.0, ys.data());
    // Chunks of 1000, 1500 and 1500 rows. Untransposed, each has its own output rows; transposed,
    // all of them contribute to the same 300 outputs, and b must still be applied just once. The
    // sums may be added in another order, hence a tolerance.
    EXPECT_EQ(env->ops.pcsrmv(env, pool, h, trans, 0.5, a.values.data(), x.data(), -1.0,
                              yp.data()),
              0);
    EXPECT_LT(mathtest::maxdiff(ys, yp), 1e-10);
  }
  h->bounds = bounds;
  env->ops.csrpartfree(env, &h);
}

}  // namespace sparseblas_test
