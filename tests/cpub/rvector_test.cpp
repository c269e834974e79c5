/*
 * Runs the rvector kernels on vectors small enough to work out by hand and compares the results
 * exactly, which is possible because nearly all inputs and results are exact in binary. NaN and
 * infinity serve as markers: they spread through arithmetic, so they reveal a kernel that computes
 * where it should skip or overwrite. Dense updates come first, then index lists, reductions, step
 * lengths and sparse products, the last in 64-bit and 32-bit offset forms against the same
 * expected vectors. The closing tests cover the fingerprint, slicing of a shared buffer and the
 * checks that end the process. Those run as death tests in a child process, so the parent's
 * buffers and counters stay as they were.
 */
#include "cpub/rvector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cpub/sysenv.h"

namespace rvector_test_cpp {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

void tostderr(void *, const char *text) { std::fputs(text, stderr); }

// Plain == calls 0.0 and -0.0 equal, so comparing the bytes is the way to see the sign of a zero.
bool samebits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Rvector, SpecialFactorsWriteExactZerosAndLeaveUpdatesAlone) {
  const double x[3] = {kNaN, kInf, -kInf};
  double y[3] = {1.0, -2.0, 3.0};
  rvector_axpy(3, x, y, 0.0);  // a = 0: y untouched even by NaN
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[2], 3.0);
  rvector_spaxpy(1, x, std::vector<int32_t>{1}.data(), y, 0.0);
  EXPECT_EQ(y[1], -2.0);

  // Multiplying would not do here: 0 times NaN or infinity is NaN, and 0 times a negative number
  // is -0.0.
  rvector_scalcopy(3, x, y, 0.0);  // zeros, no NaN survives
  for (double v : y) EXPECT_TRUE(samebits(v, 0.0));
  double z[3] = {kNaN, kInf, 5.0};
  rvector_scal(3, z, 0.0);
  for (double v : z) EXPECT_TRUE(samebits(v, 0.0));

  const double pz[2] = {0.0, -0.0};
  double nz[2];
  // The sign must flip even on zeros; computing 0.0 - x would turn 0.0 into 0.0 instead of -0.0.
  rvector_negcopy(2, pz, nz);
  EXPECT_TRUE(samebits(nz[0], -0.0));
  EXPECT_TRUE(samebits(nz[1], 0.0));
  EXPECT_EQ(rvector_iszero(2, pz), 0);  // -0.0 is not zero bit for bit
  EXPECT_EQ(rvector_iszero(1, pz), 1);
  EXPECT_EQ(rvector_iszero(0, nullptr), 1);
}

TEST(Rvector, UpdatesAndIndexListKernels) {
  const double x[4] = {1.0, 2.0, 3.0, 4.0};
  const int32_t list[2] = {3, 1};
  struct Case {
    double a;
    double want0, want1;
  };
  // Each case gives the factor and the first two results, for example 10 + 2.5 * 1 = 12.5 and 20 +
  // 2.5 * 2 = 25.
  for (const Case &c : {Case{1.0, 11.0, 22.0}, Case{-1.0, 9.0, 18.0}, Case{2.5, 12.5, 25.0}}) {
    double y[4] = {10, 20, 30, 40};
    rvector_axpy(4, x, y, c.a);
    EXPECT_EQ(y[0], c.want0);
    EXPECT_EQ(y[1], c.want1);
    double w[4] = {10, 20, 30, 40};
    rvector_axpyidx(2, x, list, w, c.a);  // only listed positions
    EXPECT_EQ(w[0], 10.0);
    EXPECT_EQ(w[1], c.want1);
    // the consuming form empties the listed sources, and only those
    double src[4] = {1.0, 2.0, 3.0, 4.0}, u[4] = {10, 20, 30, 40};
    rvector_idxaxpyclear(2, src, list, u, c.a);
    EXPECT_EQ(u[1], c.want1);
    EXPECT_EQ(u[0], 10.0);
    EXPECT_EQ(src[1] + src[3], 0.0);
    EXPECT_EQ(src[0] + src[2], 4.0);
  }
  double keep[2] = {1.0, 2.0}, u[2] = {0.0, 0.0};
  rvector_idxaxpyclear(2, keep, std::vector<int32_t>{0, 1}.data(), u, 0.0);  // a = 0: untouched
  EXPECT_EQ(keep[0] + keep[1], 3.0);
  // gather with zeroing into a list of positions, marks and an output list
  double w[4] = {0, 5, 0, 7}, y[4] = {1, 1, 1, 1};
  int32_t mark[4] = {0, 1, 0, 1}, out[2], count = 0;
  // Adds -1 times w to y at positions 3 and 1, giving 1 - 7 = -6 and 1 - 5 = -4, and resets w and
  // the marks there. Each position is appended to out with the offset 100, so the first entry is 3
  // + 100 = 103, and count advances from 0 to 2.
  rvector_axpygatherlist(2, w, list, mark, y, &count, -1.0, out, 100);
  EXPECT_EQ(y[3], -6.0);
  EXPECT_EQ(y[1], -4.0);
  EXPECT_EQ(w[1] + w[3], 0.0);
  EXPECT_EQ(mark[1] + mark[3], 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(out[0], 103);

  // dropsmall keeps order and clears the dropped positions
  double v[6] = {1.0, 1e-10, -3.0, -1e-9, 2e-9, 0.0};
  int32_t l[5] = {0, 1, 2, 3, 4}, m[6] = {1, 1, 1, 1, 1, 1}, n = 5;
  // The bound is inclusive: -1e-9 at position 3 has exactly the limit's magnitude and goes, while
  // 2e-9 at position 4 stays. n is both input and output.
  rvector_dropsmall(&n, v, l, m, 1e-9);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(std::vector<int32_t>(l, l + 3), (std::vector<int32_t>{0, 2, 4}));
  EXPECT_EQ(v[1], 0.0);
  EXPECT_EQ(v[3], 0.0);
  EXPECT_EQ(m[3], 0);
  EXPECT_EQ(m[4], 1);
  rvector_dropsmall(&n, v, l, nullptr, 10.0);  // without marks
  EXPECT_EQ(n, 0);

  double s[3] = {0, 0, 0};
  // Here m is 1, so position 0 is written and position 2 is skipped.
  rvector_scatterbounded(2, s, x, 1, std::vector<int32_t>{0, 2}.data());  // list[1] >= m
  EXPECT_EQ(s[0], 1.0);
  EXPECT_EQ(s[2], 0.0);
}

TEST(Rvector, ReductionsAndExtrema) {
  const double x[4] = {3.0, -5.0, 5.0, 1.0};
  const int32_t list[2] = {3, 1};
  EXPECT_EQ(rvector_imaxabs(4, x), 1);  // first of the largest
  const double nans[2] = {kNaN, kNaN};
  // With nothing but NaN there is no largest entry and the result is n itself, so a caller must
  // compare it with n before using it as an index.
  EXPECT_EQ(rvector_imaxabs(2, nans), 2);
  EXPECT_EQ(rvector_imaxabs(0, x), 0);
  EXPECT_EQ(rvector_maxabs(4, x), 5.0);
  EXPECT_EQ(rvector_maxabs(0, x), 0.0);
  EXPECT_EQ(rvector_minabs(4, x), 1.0);
  EXPECT_EQ(rvector_max(4, x), 5.0);
  EXPECT_EQ(rvector_min(4, x), -5.0);
  EXPECT_EQ(rvector_maxidx(2, x, list), 1.0);
  EXPECT_EQ(rvector_minidx(2, x, list), -5.0);
  EXPECT_EQ(rvector_asum(4, x), 14.0);
  EXPECT_EQ(rvector_sumsq(4, x), 60.0);
  EXPECT_EQ(rvector_nrm2idx(2, x, list), std::sqrt(26.0));
  EXPECT_EQ(rvector_dotidx(2, x, x, list), 26.0);
  // Sums follow position order: the big terms cancel before the small one is added.
  const double c[3] = {1e16, -1e16, 1.0};
  // Doubles near 1e16 are 2 apart, so adding 1.0 before the big terms cancel would lose it and
  // give 0.
  EXPECT_EQ(rvector_sum(3, c), 1.0);
}

TEST(Rvector, RatioTests) {
  const double x[2] = {1.0, 2.0}, dx[2] = {-1.0, -4.0};
  // The longest step that keeps x + alpha * dx nonnegative, capped by the last argument: the
  // ratios are 1/1 and 2/4, so 0.5 wins over the cap of 10.
  EXPECT_EQ(rvector_maxstep(2, x, dx, 10.0), 0.5);
  EXPECT_EQ(rvector_maxstep(2, x, dx, 0.25), 0.25);
  double alpha = 10.0;
  const int32_t list[1] = {0};
  // alpha carries the cap in and the step out. Only position 0 is listed, so the tighter ratio at
  // position 1 does not count.
  rvector_maxstepidx(1, x, list, dx, &alpha);
  EXPECT_EQ(alpha, 1.0);
  double a1 = 10.0, a2 = 10.0;
  const double dpos[2] = {1.0, 1.0};
  // Two directions are tested in one call. dx limits a1 to 0.5, while dpos has no negative entry
  // and leaves a2 at its starting value.
  rvector_maxstep2(2, x, x, nullptr, dx, dpos, &a1, &a2);
  EXPECT_EQ(a1, 0.5);
  EXPECT_EQ(a2, 10.0);
}

TEST(Rvector, SparseProductsMatchDense) {
  // 3 vectors over 4 positions.
  const int64_t b[3] = {0, 2, 2}, e[3] = {2, 2, 5};
  const int32_t b32[3] = {0, 2, 2}, e32[3] = {2, 2, 5};
  // Vector 0 has entries at positions 3 and 0, vector 1 is empty (begin equals end), and vector 2
  // has entries at 1, 0 and 3. The positions are deliberately not ascending.
  const int32_t sub[5] = {3, 0, 1, 0, 3};
  const double val[5] = {1.0, 2.0, -1.0, 4.0, 0.5};
  const double x4[4] = {1.0, 2.0, 3.0, 4.0}, x3[3] = {1.0, -1.0, 2.0};
  // M^T x4: vector dots; M x3: scatter.
  const std::vector<double> mtx = {4.0 + 2.0, 0.0, -2.0 + 4.0 + 2.0};
  // Position 2 occurs in no vector, so its result is 0. Position 0 collects from two vectors: 2 *
  // 1 + 4 * 2 = 10.
  const std::vector<double> mx = {2.0 + 8.0, -2.0, 0.0, 1.0 + 1.0};
  for (int use32 : {0, 1}) {
    std::vector<double> y(3, kNaN), z(4, 1.0);
    if (use32) {
      // With the flag at 1 the result has one entry per vector, 3 here; with 0 it has one per
      // position, 4 here.
      rvector_spgemv32(nullptr, 1, 3, 4, b32, e32, 1.0, 0.0, sub, val, x4, y.data());
      // z starts at 1 and is scaled by 2 before the product is subtracted, so z[0] ends as 2 - 10
      // = -8.
      rvector_spgemv32(nullptr, 0, 3, 4, b32, e32, -1.0, 2.0, sub, val, x3, z.data());
    } else {
      rvector_spgemv(nullptr, 1, 3, 4, b, e, 1.0, 0.0, sub, val, x4, y.data());
      rvector_spgemv(nullptr, 0, 3, 4, b, e, -1.0, 2.0, sub, val, x3, z.data());
    }
    EXPECT_EQ(y, mtx);  // beta 0 clears the NaN
    for (int k = 0; k < 4; ++k) EXPECT_EQ(z[k], 2.0 - mx[k]);
  }
  // Factors for the products but none for y: y keeps its scale.
  {
    const double alpha = 2.0;
    std::vector<double> y(3, 1.0);
    const double *xp = x4;
    double *yp = y.data();
    rvector_spgemvmulti(nullptr, 1, 1, &alpha, 3, 4, b, e, sub, val, &xp, nullptr, &yp);
    // The first entry, for example, is 1 + 2 * 6 = 13.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(y[i], 1.0 + 2.0 * mtx[i]);
  }
  // Several right-hand sides, without factors: ys += op(M) xs.
  for (int32_t k : {1, 2, 3}) {
    // The right-hand sides share one input but have separate outputs, so a product added to the
    // wrong output shows up as a wrong sum.
    std::vector<std::vector<double>> ys(k, std::vector<double>(3, 1.0));
    std::vector<const double *> xp(k, x4);
    std::vector<double *> yp(k);
    for (int32_t r = 0; r < k; ++r) yp[r] = ys[r].data();
    rvector_spgemvmulti(nullptr, 1, k, nullptr, 3, 4, b, e, sub, val, xp.data(), nullptr,
                        yp.data());
    for (int32_t r = 0; r < k; ++r)
      for (int i = 0; i < 3; ++i) EXPECT_EQ(ys[r][i], 1.0 + mtx[i]);
    std::vector<std::vector<double>> zs(k, std::vector<double>(4, 0.0));
    std::vector<const double *> xq(k, x3);
    std::vector<double *> zp(k);
    for (int32_t r = 0; r < k; ++r) zp[r] = zs[r].data();
    rvector_spgemvmulti32(nullptr, 0, k, nullptr, 3, 4, b32, e32, sub, val, xq.data(), nullptr,
                          zp.data());
    for (int32_t r = 0; r < k; ++r) EXPECT_EQ(zs[r], mx);
  }
}

TEST(Rvector, Md5Fingerprint) {
  const double zero = 0.0;
  char buf[64];
  std::memset(buf, 'x', sizeof buf);
  // The text is 16 pairs joined by 15 dashes, 47 characters, or 48 bytes with the terminator. The
  // call still asks for 49, and with less it returns 0 and writes nothing.
  EXPECT_EQ(rvector_md5hex(1, &zero, 48, buf), 0);
  EXPECT_EQ(buf[0], 'x');
  ASSERT_EQ(rvector_md5hex(1, &zero, 49, buf), 1);
  // MD5 of eight zero bytes.
  EXPECT_STREQ(buf, "7D-EA-36-2B-3F-AC-8E- 0-95-6A-49-52-A3-D4-F4-74");
  EXPECT_EQ(std::strlen(buf), 47u);
}

TEST(Rvector, SlicesKeepTheirAlignmentPhase) {
  // The 16-byte alignment fixes the phase: even elements lie on a 16-byte boundary, odd ones 8
  // bytes past it. The expected padding below depends on this.
  alignas(16) double buf[16];
  uint64_t use = 1;
  double *out = nullptr;
  rvector_slice("t", 1, nullptr, &use, 16, buf, nullptr, 3, &out);
  // One element is already in use, so the slice would start at the odd buf[1]. It moves to buf[2],
  // and use becomes 1 + 1 + 3 = 5.
  EXPECT_EQ(out, &buf[2]);  // one padding element
  EXPECT_EQ(use, 5u);
  rvector_slice("t", 2, nullptr, &use, 16, buf, buf + 1, 2, &out);
  EXPECT_EQ(out, &buf[5]);  // same phase as ref: no padding
  EXPECT_EQ(use, 7u);
  rvector_slice("t", 3, nullptr, &use, 16, nullptr, nullptr, 0, &out);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(rvector_alignunit(), 2);
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  // With 7 elements used, one of padding and 10 requested, 18 exceeds the capacity of 16, and the
  // message spells out that sum.
  EXPECT_EXIT(
      {
        sysenv_setmsgcallback(sys, 0, nullptr, tostderr);
        rvector_slice("caller", 7, sys, &use, 16, buf, nullptr, 10, &out);
      },
      testing::ExitedWithCode(255), "use\\[0\\]\\+add\\+slicesize>size 7\\+1\\+10>16");
  sysenv_destroy(&sys);
}

TEST(Rvector, ChecksStopOnDuplicatesAndNaN) {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  const int64_t b[2] = {0, 2}, e[2] = {2, 5};
  const int32_t sub[5] = {1, 3, 3, 0, 3};
  // Filled with 9s to show that the check does not rely on a cleared work array. It hands the
  // array back as zeros.
  int32_t work[4] = {9, 9, 9, 9};
  rvector_checkdup("t", 1, sys, 1, 4, b, e, sub, nullptr, 4, work);  // first vector is fine
  EXPECT_EQ(std::vector<int32_t>(work, work + 4), std::vector<int32_t>(4, 0));
  // Vector 1 holds positions 3, 0 and 3, so including it makes position 3 a duplicate. The pattern
  // allows newlines because the listing and the verdict are on different lines.
  EXPECT_EXIT(
      {
        sysenv_setmsgcallback(sys, 0, nullptr, tostderr);
        rvector_checkdup("t", 1, sys, 2, 4, b, e, sub, nullptr, 4, work);
      },
      testing::ExitedWithCode(255), "sub: 3 0 3(.|\n)*duplicate elememt in 1 at 3 ptr: 2 5");

  const double x[3] = {1.0, kInf, kNaN};
  EXPECT_EXIT(
      {
        sysenv_setmsgcallback(sys, 0, nullptr, tostderr);
        rvector_checknan("here", 9, sys, 3, x);
      },
      testing::ExitedWithCode(255), "Floating point error at x\\[2\\]");
  // Without a context the check still ends the process with the same code.
  EXPECT_EXIT(rvector_checknan("here", 9, nullptr, 3, x), testing::ExitedWithCode(255), "");
  // Length 2 stops short of the NaN at index 2.
  rvector_checknan("here", 9, nullptr, 2, x);  // infinities pass
  sysenv_destroy(&sys);
}

}  // namespace rvector_test_cpp
