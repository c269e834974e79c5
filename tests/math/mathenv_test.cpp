/*
 * Checks the math environment's kernels by calling them on small vectors and matrices whose
 * results can be worked out by hand. The fixture builds a system environment, a buffer pool on it
 * and a math environment on both. Tests then go either through the mathenv_ functions or through
 * the function table menv->ops. Much of the checking concerns edge cases: scalars of 0 and -1 over
 * NaN data, strides, empty vectors, padding that must stay untouched, and pools that cannot
 * allocate. Assertion failures are checked as death tests, after a handler has been set that
 * prints the message to stderr.
 */
#include "math/mathenv.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <random>
#include <limits>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "math/mathext.h"

namespace mathenv_test_cpp {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class MathenvTest : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    menv = mathenv_create(sys, buf);
    ASSERT_NE(menv, nullptr);
  }
  // Releases in reverse order of creation, because menv works with the pool and the pool was made
  // on sys. mathenv_destroy also has to null the caller's pointer.
  void TearDown() override {
    mathenv_destroy(&menv);
    EXPECT_EQ(menv, nullptr);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *menv = nullptr;
};

TEST_F(MathenvTest, LeadingDimensionRoundsToTheRowAlignment) {
  // Sizes up to 1 come back unchanged and larger ones round up to an even number. A result that
  // would be a multiple of 2048 gets 2 more: 2047 rounds to 2048 and becomes 2050, while 4100
  // stays.
  const struct {
    int32_t n, ld;
  } cases[] = {{-3, -3}, {0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 6}, {2047, 2050}, {2048, 2050},
               {2049, 2050}, {4096, 4098}, {4095, 4098}, {4100, 4100}};
  for (auto c : cases) EXPECT_EQ(mathenv_ld(menv, c.n), c.ld) << c.n;
}

TEST_F(MathenvTest, AllocationAndFlag) {
  double *p = mathenv_allocdbl(menv, "t", __LINE__, 5);
  ASSERT_NE(p, nullptr);
  p[4] = 1.0;
  mathenv_freedbl(menv, "t", __LINE__, &p);
  EXPECT_EQ(p, nullptr);
  mathenv_freedbl(menv, "t", __LINE__, &p);  // NULL does nothing

  // Starts from a nonzero value so that reading 0 afterwards proves the clearing took place.
  int32_t flag = 7;
  mathenv_clearflag(menv, nullptr, &flag);
  EXPECT_EQ(mathenv_readflag(menv, &flag), 0);
}

TEST_F(MathenvTest, PermuteGathersThroughAPoolBuffer) {
  double x[4] = {10, 20, 30, 40};
  const int64_t perm[4] = {2, 0, 3, 1};
  int32_t flag = 0;
  // Gathers, not scatters: new x[i] is old x[perm[i]], so perm[0] = 2 brings 30 to the front.
  // Scattering would give 20, 40, 10, 30.
  mathenv_permute(menv, 4, x, perm, &flag);
  EXPECT_EQ(std::vector<double>(x, x + 4), (std::vector<double>{30, 10, 40, 20}));
  EXPECT_EQ(flag, 0);

  // A pool that can make no fresh block: the flag goes up and x stays.
  sysenv *tight = sysenv_create(1, 10, 4, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(tight, nullptr);
  bufenv *empty = bufenv_create(tight, 64, 0);
  ASSERT_NE(empty, nullptr);
  ASSERT_EQ(bufenv_getbuf("t", __LINE__, empty, 8), nullptr);
  // The environment itself is allocated from sys, which still has memory; only its pool is
  // exhausted. So creation works and the failure shows up when permute asks for its work buffer.
  mathenv *m2 = mathenv_create(sys, empty);
  mathenv_permute(m2, 4, x, perm, &flag);
  EXPECT_EQ(mathenv_readflag(m2, &flag), 1);
  // Still the order left by the first call; a second gather would have put 40 here.
  EXPECT_EQ(x[0], 30.0);
  mathenv_destroy(&m2);
  bufenv_destroy(&empty);
  sysenv_destroy(&tight);
}

TEST_F(MathenvTest, StridedLevelOneEntries) {
  double x[6] = {1, 2, 3, 4, 5, 6}, y[6] = {0, 0, 0, 0, 0, 0};
  mathenv_copy(3, x, 2, y, 1);
  EXPECT_EQ(std::vector<double>(y, y + 3), (std::vector<double>{1, 3, 5}));
  mathenv_copy32(2, x, 1, y + 3, 1);
  EXPECT_EQ(y[4], 2.0);
  mathenv_copy(0, x, 1, y, 1);  // nothing
  // The count is of entries written, not of the span: 3 entries at stride 2 are y[0], y[2] and
  // y[4], so y[5] keeps its 0.
  mathenv_fill(3, y, 2, 9.0);
  EXPECT_EQ(y[4], 9.0);
  EXPECT_EQ(y[5], 0.0);

  double z[4] = {kNaN, kInf, 2.0, -3.0};
  mathenv_scal32(2, z + 2, 1, -1.0);
  EXPECT_EQ(z[2], -2.0);
  EXPECT_EQ(z[3], 3.0);
  // A factor of 0 has to store zeros instead of multiplying, since 0 times NaN or infinity is NaN.
  mathenv_scal32(4, z, 1, 0.0);  // zeros over NaN and infinity
  for (double v : z) EXPECT_EQ(v, 0.0);
  double w[4] = {1, 2, 3, 4};
  mathenv_scal(2, w, 2, 3.0);
  EXPECT_EQ(std::vector<double>(w, w + 4), (std::vector<double>{3, 2, 9, 4}));
  mathenv_zero(2, w, 3);
  EXPECT_EQ(w[0], 0.0);
  EXPECT_EQ(w[3], 0.0);
  EXPECT_EQ(w[2], 9.0);

  // A 2x2 block of a 3x3 column-major matrix with leading dimension 3.
  double a[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  // Only positions 0, 1, 3 and 4 are cleared. Positions 2 and 5 are the third row, which lies
  // between the block's columns in memory and must survive.
  mathenv_zeromatrix(menv, 2, 2, a, 3);
  EXPECT_EQ(std::vector<double>(a, a + 9), (std::vector<double>{0, 0, 1, 0, 0, 1, 1, 1, 1}));
}

TEST_F(MathenvTest, SparseLevelOneEntries) {
  const double val[3] = {1.0, -2.0, kNaN};
  const int32_t i32[3] = {2, 0, 1};
  const int64_t i64[3] = {2, 0, 1};
  double y[3] = {1, 1, 1};
  // The count of 2 leaves out the NaN in val[2]. y[2] becomes 1 + 2*1 = 3 and y[0] becomes 1 +
  // 2*(-2) = -3.
  mathenv_axpyi32(2, val, i32, y, 2.0);
  EXPECT_EQ(std::vector<double>(y, y + 3), (std::vector<double>{-3, 1, 3}));
  mathenv_axpyi(3, val, i64, y, 0.0);  // alpha 0: not even the NaN arrives
  EXPECT_EQ(y[1], 1.0);
  mathenv_axpyi(2, val, i64, y, -1.0);
  EXPECT_EQ(y[0], -1.0);
  EXPECT_EQ(y[2], 2.0);

  const double x[3] = {1.0, 10.0, 100.0};
  // The index list applies to the dense vector only: val[0]*x[2] + val[1]*x[0] = 100 - 2.
  EXPECT_EQ(mathenv_doti32(2, val, i32, x), 100.0 - 2.0);
  EXPECT_EQ(mathenv_doti(2, val, i64, x), 98.0);
  EXPECT_EQ(mathenv_doti(0, val, i64, x), 0.0);

  double g[2];
  mathenv_gthr32(2, x, g, i32);
  EXPECT_EQ(g[0], 100.0);
  double s[3] = {0, 0, 0};
  mathenv_sctr32(2, val, i32, s);
  EXPECT_EQ(s[2], 1.0);
  EXPECT_EQ(s[0], -2.0);
}

TEST(MathenvBuild, ProcessorCodeChoosesTheBuild) {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  const struct {
    int32_t code, buildb;
  } cases[] = {{100, 1}, {120, 1}, {1000, 1}, {10, 0}, {110, 0}, {0, 0}, {101, 0}};
  for (auto c : cases) {
    // Overwrites the detected code before mathenv_create, so that each new table is built for the
    // code under test.
    sys->info.cpucode = c.code;
    mathenv *m = mathenv_create(sys, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mathenv_isbuildb(m), c.buildb) << c.code;
    EXPECT_EQ(m->alignment, 2);
    EXPECT_EQ(m->block, 8);
    EXPECT_EQ(m->ops.empty10, nullptr);
    EXPECT_EQ(m->ops.empty58, nullptr);
    // Every other position is filled.
    const auto *pos = reinterpret_cast<void *const *>(&m->ops);
    // Reads the table as an array of pointers, so this holds only while ops consists of 106
    // pointer-sized entries. Index i is position i + 1, hence 9 and 57 skip empty10 and empty58.
    for (int i = 0; i < 106; ++i) {
      if (i == 9 || i == 57) continue;
      EXPECT_NE(pos[i], nullptr) << "position " << i + 1;
    }
    mathenv_free(&m);
    EXPECT_EQ(m, nullptr);
  }
  mathenv_free(nullptr);
  // Out of memory (the allocation count is used up by the pool): no table.
  sysenv *tight = sysenv_create(1, 10, 4, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(tight, nullptr);
  bufenv *pool = bufenv_create(tight, 64, 0);
  ASSERT_EQ(bufenv_getbuf("t", __LINE__, pool, 8), nullptr);
  EXPECT_EQ(mathenv_create(tight, pool), nullptr);
  bufenv_destroy(&pool);
  sysenv_destroy(&tight);
  sysenv_destroy(&sys);
}

TEST_F(MathenvTest, StatusWordKeepsTheFirstFailure) {
  // The starting 9 must be wiped by atomicinit; otherwise it would count as the first failure and
  // 3 would never be stored.
  int32_t word = 9;
  menv->ops.atomicinit(menv, 1, &word);
  mathenv_failstatus(&word, 3);
  mathenv_failstatus(&word, 1);
  EXPECT_EQ(menv->ops.atomicpeek(menv, &word), 3);
  // Taking returns the value and resets the word, which is why the following read gives 0; the
  // peek before it left the 3 in place.
  EXPECT_EQ(menv->ops.atomictake(menv, &word), 3);
  EXPECT_EQ(menv->ops.atomicget(menv, &word), 0);
}

TEST_F(MathenvTest, WorkSlicesStartOnSixteenBytes) {
  alignas(16) double block[16];
  int64_t pos = 1;  // 8-byte but not 16-byte aligned: one word skipped
  double *a = nullptr, *b = nullptr;
  menv->ops.slice(menv, "t", __LINE__, &pos, 0, block, 3, &a);
  EXPECT_EQ(a, block + 2);
  EXPECT_EQ(pos, 5);
  // Position 5 is odd, so it is rounded up to 6; the 2 x 3 entries then end at 12.
  menv->ops.slicemat(menv, "t", __LINE__, &pos, 0, block, 2, 3, &b);
  EXPECT_EQ(b, block + 6);
  EXPECT_EQ(pos, 12);
  pos = 7;
  // An empty slice yields a null pointer and does not even align the position: 7 stays 7. A null
  // block is accepted only with size 0, as the death test below shows.
  menv->ops.slice2(menv, "t", __LINE__, &pos, 0, nullptr, 0, &a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(pos, 7);
  sysenv_setfatalhandler(sys, nullptr, [](void *, const char *, int32_t, const char *text,
                                          int32_t) { std::fprintf(stderr, "%s\n", text); });
  EXPECT_DEATH(menv->ops.slice(menv, "t", 1, &pos, 0, nullptr, 4, &a),
               "buf==NULL && slicesize!=0 slicesize: 4");
}

TEST_F(MathenvTest, VectorKernelsSpecialScalars) {
  const mathenv_ops &o = menv->ops;
  const double x[5] = {1, -2, 3, -4, 5};
  double y[5] = {kNaN, kNaN, kNaN, kNaN, kNaN};
  // Source and target are the same array here, so the call also covers scaling in place.
  o.scalcopy(5, 0.0, y, 1, y, 1);  // zeros without reading x
  for (double v : y) EXPECT_EQ(v, 0.0);
  for (double &v : y) v = kNaN;
  o.axpby(5, -1.0, x, 1, 0.0, y, 1);  // b = 0 overwrites NaN
  EXPECT_EQ(std::vector<double>(y, y + 5), (std::vector<double>{-1, 2, -3, 4, -5}));
  o.axpby(5, 0.0, x, 1, -1.0, y, 1);
  EXPECT_EQ(y[1], -2.0);
  o.axpby(2, 2.0, x, 2, 3.0, y, 1);  // strided: a x + b y
  EXPECT_EQ(y[0], 2.0 * 1 + 3.0 * 1);
  EXPECT_EQ(y[1], 2.0 * 3 + 3.0 * -2);
  double z[5];
  o.scalcopy64(5, -1.0, x, 1, z, 1);
  // z holds -x, so adding x cancels every entry exactly.
  o.axpy64(5, 1.0, x, 1, z, 1);
  EXPECT_TRUE(o.iszero64(5, z, 1));
  EXPECT_TRUE(o.iszero64(0, x, 1));
  EXPECT_FALSE(o.iszero64(5, x, 1));
  o.fillvec64(3, 2.5, z, 2);
  EXPECT_EQ(z[4], 2.5);
  // Multiplies entry by entry with a factor: -1 * 2.5 * 1 = -2.5. The division below then gives
  // -2.5 / -2 = 1.25.
  o.mulvec(2, -1.0, z, 1, x, 1);
  EXPECT_EQ(z[0], -2.5);
  o.divvec(1, z, 1, x + 1, 1);
  EXPECT_EQ(z[0], 1.25);

  // Reductions: unit stride, strided, and a stride of 0 or an empty vector.
  EXPECT_EQ(o.sumval(5, x, 1), 3.0);
  EXPECT_EQ(o.sumval64(3, x, 2), 9.0);
  EXPECT_EQ(o.asum(5, x, 1), 15.0);
  EXPECT_EQ(o.sumsq64(5, x, 1), 55.0);
  EXPECT_EQ(o.nrm2(2, x + 2, 1), 5.0);
  EXPECT_EQ(o.amax64(5, x, 1), 5.0);
  // Takes absolute values, here of -2 and -4, whereas maxval and minval compare with the sign.
  EXPECT_EQ(o.amax(2, x + 1, 2), 4.0);
  EXPECT_EQ(o.dot64(5, x, 1, x, 1), 55.0);
  EXPECT_EQ(o.dot(5, x, 1, x, 1), 55.0);
  EXPECT_EQ(o.maxval(menv, 5, x, 1), 5.0);
  EXPECT_EQ(o.minval(menv, 5, x, 1), -4.0);
  for (int32_t inc : {0, -1}) {
    EXPECT_EQ(o.amax(5, x, inc), 0.0);
    EXPECT_EQ(o.asum(5, x, inc), 0.0);
    EXPECT_EQ(o.nrm2(5, x, inc), 0.0);
  }
  EXPECT_EQ(o.isfinite64(5, x), 1);
  EXPECT_EQ(o.isfinite64(0, x), 1);
  // An empty vector counts as finite, but a negative length is answered with 0.
  EXPECT_EQ(o.isfinite64(-1, x), 0);
  const double bad[2] = {1.0, kInf};
  EXPECT_EQ(o.isfinite64(2, bad), 0);
  double p[4] = {10, 20, 30, 40};
  const int32_t perm[4] = {3, 2, 1, 0};
  int32_t status = 0;
  o.permvec(menv, 4, p, perm, &status);
  EXPECT_EQ(std::vector<double>(p, p + 4), (std::vector<double>{40, 30, 20, 10}));
  // Indices are 0-based: the first and last entries, 40 and 10, change places.
  o.swapentries(0, 3, p);
  EXPECT_EQ(p[0], 10.0);
}

TEST_F(MathenvTest, SortAscending) {
  std::vector<std::vector<double>> cases = {
      {5, 5, 5, 5}, {1, 2, 3, 4, 5}, {9, 7, 5, 3, 1, -1}, {3, 1, 2, 3, 1, 2, 3, 0}, {4}, {}};
  std::mt19937 gen(5);
  std::vector<double> big(1000);
  // Only 50 distinct values among 1000 entries, so the large case is full of duplicates. The fixed
  // seed makes it repeatable.
  for (auto &v : big) v = static_cast<double>(gen() % 50);
  cases.push_back(big);
  for (auto v : cases) {
    auto want = v;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(menv->ops.sortasc(menv, static_cast<int32_t>(v.size()), v.data()), 0);
    EXPECT_EQ(v, want);
  }
}

TEST_F(MathenvTest, DenseCopiesTransposesAndSums) {
  const mathenv_ops &o = menv->ops;
  // Row-major 6 x 3 with both leading dimensions 6: all six rows copied.
  std::vector<double> A(36), B(36, 0.0);
  for (int i = 0; i < 36; ++i) A[i] = i;
  o.gecopy(menv, MATHENV_ROWMAJOR, MATHENV_NOTRANS, 6, 3, A.data(), 6, B.data(), 6);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(B[i * 6 + j], j < 3 ? A[i * 6 + j] : 0.0);
  // Column-major 2 x 3 transposed into 3 x 2, by gecopy and getrans alike.
  const double M[6] = {1, 2, 3, 4, 5, 6};
  double T1[6], T2[6];
  // The sizes 2 and 3 describe the source; the target is 3 x 2 and so needs a leading dimension of
  // 3.
  o.gecopy(menv, MATHENV_COLMAJOR, MATHENV_TRANS, 2, 3, M, 2, T1, 3);
  o.getrans(menv, MATHENV_COLMAJOR, 2, 3, M, 2, T2, 3);
  EXPECT_EQ(std::vector<double>(T1, T1 + 6), (std::vector<double>{1, 3, 5, 2, 4, 6}));
  EXPECT_EQ(std::vector<double>(T2, T2 + 6), std::vector<double>(T1, T1 + 6));
  double R[3];
  o.getrans(menv, MATHENV_ROWMAJOR, 1, 3, M, 3, R, 1);  // 1 x n gives n x 1
  EXPECT_EQ(std::vector<double>(R, R + 3), (std::vector<double>{1, 2, 3}));
  // B := 2 op(A) + B, whole-block, per-column and transposed.
  double S[6] = {1, 1, 1, 1, 1, 1};
  o.geaxpy(menv, MATHENV_COLMAJOR, MATHENV_NOTRANS, 2, 3, 2.0, M, 2, S, 2);
  EXPECT_EQ(std::vector<double>(S, S + 6), (std::vector<double>{3, 5, 7, 9, 11, 13}));
  double S3[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The target's leading dimension is 3 for 2 rows, so every third entry is padding and must
  // remain 0.
  o.geaxpy(menv, MATHENV_COLMAJOR, MATHENV_NOTRANS, 2, 3, -1.0, M, 2, S3, 3);
  EXPECT_EQ(std::vector<double>(S3, S3 + 9), (std::vector<double>{-1, -2, 0, -3, -4, 0, -5, -6, 0}));
  double S4[6] = {0, 0, 0, 0, 0, 0};
  o.geaxpy(menv, MATHENV_ROWMAJOR, MATHENV_TRANS, 2, 3, 1.0, M, 3, S4, 2);
  EXPECT_EQ(std::vector<double>(S4, S4 + 6), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  // Packed lower triangle of order 3 into a 4 x 3 matrix, scaled; the upper stays.
  const double P[6] = {1, 2, 3, 4, 5, 6};
  double U[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  // The triangle is packed by columns: 1, 2, 3 fill column 0 from the diagonal down, 4, 5 column 1
  // and 6 column 2. The 9s above the diagonal and in the fourth row stay.
  o.tpunpack(menv, MATHENV_NOTRANS, 3, -2.0, P, U, 4);
  EXPECT_EQ(std::vector<double>(U, U + 12),
            (std::vector<double>{-2, -4, -6, 9, 9, -8, -10, 9, 9, 9, -12, 9}));
  o.tpunpack(menv, MATHENV_NOTRANS, 3, 0.0, P, U, 4);
  EXPECT_EQ(U[4], 9.0);
  EXPECT_EQ(U[5], 0.0);
  sysenv_setfatalhandler(sys, nullptr, [](void *, const char *, int32_t, const char *text,
                                          int32_t) { std::fprintf(stderr, "%s\n", text); });
  // A column-major source with 3 rows cannot have a leading dimension of 2. The next check shows
  // that maxval asserts on a stride of 0, where amax returns 0.
  EXPECT_DEATH(o.getrans(menv, MATHENV_COLMAJOR, 3, 2, M, 2, T1, 2), "Assertion failed");
  EXPECT_DEATH(o.maxval(menv, 2, M, 0), "Assertion failed");
}

TEST(Mathext, NaNAndFiniteTests) {
  // DBL_MIN / 2 is subnormal and must still count as finite; infinity is neither NaN nor finite.
  const struct {
    double x;
    int32_t isnan, isfinite;
  } cases[] = {{0.0, 0, 1},      {-DBL_MAX, 0, 1}, {DBL_MAX, 0, 1},
               {kInf, 0, 0},     {-kInf, 0, 0},    {kNaN, 1, 0},
               {DBL_MIN / 2, 0, 1}};
  for (auto c : cases) {
    EXPECT_EQ(mathext_isnan(c.x), c.isnan) << c.x;
    EXPECT_EQ(mathext_isfinite(c.x), c.isfinite) << c.x;
  }
}

}  // namespace mathenv_test_cpp
