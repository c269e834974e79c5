/*
 * Checks the small dense kernels against results from CBLAS and LAPACKE, from plain loops and from
 * the kernels themselves on split input. The first test gives a kernel and the back end copies of
 * one random start and compares whole buffers, padding included. The second demands equal bits
 * when a call is cut into pieces, and the third covers the Cholesky factor and the index returned
 * on failure. Matrices come from fixed seeds.
 */
#include "math/smallblas.h"

#include <cblas.h>
#include <lapacke.h>

#include <cmath>
#include <limits>
#include <vector>

#include "math/mathenvcpu.h"
#include "mathtest.h"

namespace smallblas_test {

using mathtest::maxdiff;
using mathtest::randmat;

const double kNan = std::numeric_limits<double>::quiet_NaN();
const int32_t kOrders[] = {MATHENV_COLMAJOR, MATHENV_ROWMAJOR};
const int32_t kTrans[] = {MATHENV_NOTRANS, MATHENV_TRANS};
const int32_t kUplo[] = {MATHENV_LOWER, MATHENV_UPPER};
const int32_t kSides[] = {MATHENV_LEFT, MATHENV_RIGHT};

// A triangle that is far from singular: random entries, a diagonal of 2..3.
std::vector<double> triangle(int32_t n, int32_t ld, unsigned seed) {
  auto T = randmat(int64_t{ld} * n, seed);
  for (int64_t i = 0; i < n; ++i) T[i + i * ld] = 2.0 + std::fabs(T[i + i * ld]);
  return T;
}

// Every option of each routine against the back end, on shapes with odd sizes
// (the four-way sums' tails) and padded leading dimensions; b = 0 over NaN
// must not read the output.
TEST(SmallblasTest, EveryOptionMatchesTheBackEnd) {
  // Nine lines of 11 entries hold each operand below in either order: op(A) is 7 x 6, so A takes 6
  // or 7 lines. The longest vector of step 3, eight entries in syr, ends at index 21.
  const int32_t m = 7, n = 5, k = 6, pad = 2, ld = 9 + pad;
  const auto A = randmat(ld * 9, 1), B = randmat(ld * 9, 2), C0 = randmat(ld * 9, 3);
  const auto T = triangle(9, ld, 4);
  for (const double b : {0.0, -1.5}) {
    auto start = C0;
    // With b = 0 BLAS sets the output instead of scaling it. As 0 * NaN is NaN, a kernel that
    // computes b * c would carry NaN into its result.
    if (b == 0.0)
      for (auto &c : start) c = kNan;
    for (const int32_t o : kOrders)
      for (const int32_t ta : kTrans) {
        for (const int32_t tb : kTrans) {
          auto C = start, R = start;
          smallblas_gemm(o, ta, tb, m, n, k, 0.7, A.data(), ld, B.data(), ld, b, C.data(), ld);
          cblas_dgemm(mathenvcpu_order(o), mathenvcpu_trans(ta), mathenvcpu_trans(tb), m, n, k,
                      0.7, A.data(), ld, B.data(), ld, b, R.data(), ld);
          EXPECT_LT(maxdiff(C, R), 1e-14) << "gemm " << o << " " << ta << " " << tb << " " << b;
        }
        for (const int32_t u : kUplo) {
          // Only the triangle is written: NaN elsewhere stays in both.
          auto C = start, R = start;
          smallblas_syrk(o, u, ta, n, k, 0.7, A.data(), ld, b, C.data(), ld);
          cblas_dsyrk(mathenvcpu_order(o), mathenvcpu_uplo(u), mathenvcpu_trans(ta), n, k, 0.7,
                      A.data(), ld, b, R.data(), ld);
          for (size_t i = 0; i < C.size(); ++i) {
            // With b = 0, NaN only in C means the old output was read; NaN only in R means C was
            // written outside the chosen triangle.
            ASSERT_EQ(std::isnan(C[i]), std::isnan(R[i])) << "syrk " << i;
            if (!std::isnan(C[i])) {
              EXPECT_NEAR(C[i], R[i], 1e-14) << "syrk " << o << " " << u;
            }
          }
        }
        auto y = start, r = start;
        smallblas_gemv(o, ta, m, n, 0.7, A.data(), ld, B.data(), 2, b, y.data(), 3);
        cblas_dgemv(mathenvcpu_order(o), mathenvcpu_trans(ta), m, n, 0.7, A.data(), ld, B.data(),
                    2, b, r.data(), 3);
        EXPECT_LT(maxdiff(y, r), 1e-14) << "gemv " << o << " " << ta << " " << b;
      }
  }
  for (const int32_t o : kOrders)
    for (const int32_t u : kUplo) {
      for (const int32_t t : kTrans)
        for (const int32_t d : {MATHENV_NONUNIT, MATHENV_UNIT}) {
          for (const int32_t s : kSides) {
            auto X = C0, R = C0;
            // The triangle has order 7 on the left and 5 on the right, a leading part of T. Under
            // MATHENV_UNIT the diagonal counts as 1, so reading the stored one, at least 2, would
            // change X.
            smallblas_trsm(o, s, u, t, d, m, n, -0.5, T.data(), ld, X.data(), ld);
            cblas_dtrsm(mathenvcpu_order(o), mathenvcpu_side(s), mathenvcpu_uplo(u),
                        mathenvcpu_trans(t), mathenvcpu_diag(d), m, n, -0.5, T.data(), ld,
                        R.data(), ld);
            EXPECT_LT(maxdiff(X, R), 1e-12) << "trsm " << o << " " << s << " " << u << " " << t;
          }
          auto x = C0, r = C0;
          smallblas_trsv(o, u, t, d, 8, T.data(), ld, x.data(), 2);
          cblas_dtrsv(mathenvcpu_order(o), mathenvcpu_uplo(u), mathenvcpu_trans(t),
                      mathenvcpu_diag(d), 8, T.data(), ld, r.data(), 2);
          EXPECT_LT(maxdiff(x, r), 1e-12) << "trsv " << o << " " << u << " " << t << " " << d;
        }
      auto S = C0, R = C0;
      smallblas_syr(o, u, 8, 0.3, A.data(), 3, S.data(), ld);
      cblas_dsyr(mathenvcpu_order(o), mathenvcpu_uplo(u), 8, 0.3, A.data(), 3, R.data(), ld);
      EXPECT_LT(maxdiff(S, R), 1e-14) << "syr " << o << " " << u;
    }
  // Level 1, with a negative increment walking from the end.
  for (const int32_t inc : {1, 2, -1}) {
    auto y = C0;
    auto r = C0;
    smallblas_axpy(9, 0.25, A.data(), inc, y.data(), 1);
    // For inc = -1 BLAS starts at the far end: y[0] pairs with A[8] and y[8] with A[0]. One
    // product and one sum per entry leave nothing to reorder, hence the exact comparison; the dot
    // product may add its nine terms in another order and gets a tolerance.
    for (int32_t i = 0; i < 9; ++i) r[i] += 0.25 * A[inc > 0 ? i * inc : 8 - i];
    EXPECT_EQ(y, r) << inc;
    double dot = 0.0;
    for (int32_t i = 0; i < 9; ++i) dot += A[inc > 0 ? i * inc : 8 - i] * B[i];
    EXPECT_NEAR(smallblas_dot(9, A.data(), inc, B.data(), 1), dot, 1e-14) << inc;
  }
}

// An entry does not depend on how many other lines the call holds: a product,
// a solve and a matrix-vector product cut into two calls give the same bits.
// This is what keeps the parallel kernels' pieces equal to the whole call.
TEST(SmallblasTest, EntriesDoNotDependOnTheCut) {
  const int32_t m = 13, n = 11, k = 9, ld = 13;
  const auto A = randmat(ld * 13, 5), B = randmat(ld * 13, 6), C0 = randmat(ld * 13, 7);
  const auto T = triangle(13, ld, 8);
  for (const int32_t ta : kTrans)
    for (const int32_t tb : kTrans) {
      // The three calls cover C as blocks of 13 x 5, 6 x 6 and 7 x 6. The depth k is never split,
      // because cutting the sum of an entry could change its rounding.
      auto whole = C0, cut = C0;
      smallblas_gemm(MATHENV_COLMAJOR, ta, tb, m, n, k, 0.5, A.data(), ld, B.data(), ld, 1.0,
                     whole.data(), ld);
      // Columns 0..4 and 5..10 of C; then rows 0..5 and 6..12 of the second part.
      const int32_t c = 5, r = 6;
      // Column c of op(B) starts c lines into a plain B, but c entries into the first line of a
      // transposed one. For row r of op(A) it is the reverse.
      const double *B2 = tb == MATHENV_TRANS ? B.data() + c : B.data() + c * ld;
      const double *A2 = ta == MATHENV_TRANS ? A.data() + r * ld : A.data() + r;
      smallblas_gemm(MATHENV_COLMAJOR, ta, tb, m, c, k, 0.5, A.data(), ld, B.data(), ld, 1.0,
                     cut.data(), ld);
      smallblas_gemm(MATHENV_COLMAJOR, ta, tb, r, n - c, k, 0.5, A.data(), ld, B2, ld, 1.0,
                     cut.data() + c * ld, ld);
      smallblas_gemm(MATHENV_COLMAJOR, ta, tb, m - r, n - c, k, 0.5, A2, ld, B2, ld, 1.0,
                     cut.data() + r + c * ld, ld);
      EXPECT_EQ(whole, cut) << ta << " " << tb;
    }
  for (const int32_t s : kSides) {
    // Lines of B: rows (side right) or columns (left), the first 4 apart.
    auto whole = C0, cut = C0;
    smallblas_trsm(MATHENV_ROWMAJOR, s, MATHENV_LOWER, MATHENV_TRANS, MATHENV_NONUNIT, m, n, 1.0,
                   T.data(), ld, whole.data(), ld);
    const bool right = s == MATHENV_RIGHT;
    const int32_t lines = right ? m : n;
    // The first call takes 4 lines, the second the other 9 of 13 rows (right) or 7 of 11 columns
    // (left). T is passed whole both times, since each line is solved against the full triangle.
    for (const int32_t lo : {0, 4}) {
      const int32_t count = lo == 0 ? 4 : lines - 4;
      smallblas_trsm(MATHENV_ROWMAJOR, s, MATHENV_LOWER, MATHENV_TRANS, MATHENV_NONUNIT,
                     right ? count : m, right ? n : count, 1.0, T.data(), ld,
                     cut.data() + (right ? lo * ld : lo), ld);
    }
    EXPECT_EQ(whole, cut) << s;
  }
  auto whole = C0, cut = C0;
  smallblas_gemv(MATHENV_ROWMAJOR, MATHENV_NOTRANS, m, n, -1.0, A.data(), ld, B.data(), 1, 1.0,
                 whole.data(), 1);
  smallblas_gemv(MATHENV_ROWMAJOR, MATHENV_NOTRANS, 8, n, -1.0, A.data(), ld, B.data(), 1, 1.0,
                 cut.data(), 1);
  smallblas_gemv(MATHENV_ROWMAJOR, MATHENV_NOTRANS, m - 8, n, -1.0, A.data() + 8 * ld, ld,
                 B.data(), 1, 1.0, cut.data() + 8, 1);
  EXPECT_EQ(whole, cut);
}

TEST(SmallblasTest, CholeskyMatchesTheBackEndAndNamesTheFailedPivot) {
  for (const int32_t n : {1, 6, 31})
    for (const int32_t u : kUplo) {
      const int32_t ld = n + 1;
      const auto A = mathtest::spdmat(n, ld, 9);
      auto F = A, R = A;
      EXPECT_EQ(smallblas_potrf(u, n, F.data(), ld), 0);
      EXPECT_EQ(LAPACKE_dpotrf_work(LAPACK_COL_MAJOR, u == MATHENV_LOWER ? 'L' : 'U', n, R.data(),
                                    ld),
                0);
      EXPECT_LT(maxdiff(F, R), 1e-13) << n << " " << u;
      // Order 1 has no entry (3, 3) to spoil.
      if (n < 6) continue;
      // A leading minor of order 4 that is not positive definite.
      auto bad = A;
      // The leading 3 x 3 part is unchanged and still factors. The fourth pivot becomes -1 minus a
      // sum of squares, and 4 is its one-based index. The diagonal belongs to both triangles, so
      // one change serves both values of u.
      bad[3 + 3 * ld] = -1.0;
      EXPECT_EQ(smallblas_potrf(u, n, bad.data(), ld), 4) << u;
      // The rejected pivot stays in place; the NaN of its square root would fail this comparison.
      EXPECT_LE(bad[3 + 3 * ld], 0.0);
    }
}

}  // namespace smallblas_test
