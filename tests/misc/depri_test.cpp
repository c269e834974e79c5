/*
 * Pins down the exact text of the debug printers for vectors and matrices. Most of them send their
 * output through the message callback of a sysenv, which the fixture collects in a string; take()
 * hands that string over and empties it, so each check sees only what was printed since the last
 * one. One printer writes to standard output and one writes a file, and these are read back from
 * there.
 */
#include "misc/depri.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cpub/sysenv.h"

namespace depri_test_cpp {

// Also copies the text to stderr, because EXPECT_EXIT matches its pattern against the stderr of
// the child process and cannot see the string.
void collect(void *user, const char *text) {
  *static_cast<std::string *>(user) += text;
  std::fputs(text, stderr);
}

struct DepriTest : testing::Test {
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    sysenv_setmsgcallback(sys, 0, &out, collect);
  }
  void TearDown() override { sysenv_destroy(&sys); }
  std::string take() {
    std::string s;
    s.swap(out);
    return s;
  }
  sysenv *sys = nullptr;
  std::string out;
};

TEST_F(DepriTest, VectorPrinters) {
  const int32_t i32[] = {1, -2};
  depri_printvec_i32(sys, "x", 2, i32);
  EXPECT_EQ(take(), "x: 1 -2\n");
  // A null label drops the prefix with its colon, and an empty vector still ends its line.
  depri_printvec_i32(sys, nullptr, 0, i32);
  EXPECT_EQ(take(), "\n");
  const int8_t i8[] = {-3};
  depri_printvec_i8(sys, "b", 1, i8);
  EXPECT_EQ(take(), "b: -3\n");
  const uint8_t u8[] = {200};
  depri_printvec_u8(sys, "u", 1, u8);
  EXPECT_EQ(take(), "u: 200\n");
  const int64_t i64[] = {1LL << 40};
  // 2 to the power 40 does not fit in 32 bits, so a narrowed value would be noticed.
  depri_printvec_i64(sys, "l", 1, i64);
  EXPECT_EQ(take(), "l: 1099511627776\n");
  const double f[] = {0.5, -0.0, 0.0, 2};
  depri_printvec_f64(sys, "d", 2, f);
  EXPECT_EQ(take(), "d: 0.500000 -0.000000\n");
  const int32_t idx[] = {3, 0};
  // Prints the value at each listed index, with the index in brackets: f[3] = 2 comes first, then
  // f[0] = 0.5.
  depri_printgather_f64(sys, "g", 2, f, idx);
  EXPECT_EQ(take(), "g: 2.000000[3] 0.500000[0]\n");
  depri_printgather_i32(sys, "h", 1, i32, idx + 1);
  EXPECT_EQ(take(), "h: 1[0]\n");
  // Since -0.0 == 0.0 is true, a simple comparison with zero would skip the entry at 1.
  depri_printnonzero_f64(sys, " %d:%g", "nz", 4, f);  // -0.0 printed, +0.0 not
  EXPECT_EQ(take(), "nz: 0:0.5 1:-0 3:2\n");
  depri_printfmt_f64(sys, " <%.1f>", "fm", 2, f);
  EXPECT_EQ(take(), "fm: <0.5> <-0.0>\n");
  const double c[] = {1.5};
  // The third argument decides whether the transpose mark follows the bracket; the fourth is the
  // length.
  depri_printmatlab_f64(sys, "c", 1, 1, c);
  EXPECT_EQ(take(), "c = [ 1.50000000000000e+00]';\n");
  depri_printmatlab_f64(sys, "c", 0, 1, c);
  EXPECT_EQ(take(), "c = [ 1.50000000000000e+00];\n");
}

TEST_F(DepriTest, AboveToleranceBreaksLinesEveryTenItems) {
  double x[30] = {};
  for (int i = 0; i < 25; ++i) x[i] = 1.0;
  // The first line takes nine items, 0 to 8, the second ten, 9 to 18, and the third the last six:
  // two breaks and the final newline make three.
  depri_printabove_f64(sys, "a", 30, x, 0.5);
  std::string s = take();
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 3);
  EXPECT_NE(s.find(" 1.000000[8]\n 1.000000[9]"), std::string::npos) << s;
  EXPECT_NE(s.find(" 1.000000[18]\n 1.000000[19]"), std::string::npos) << s;
  // Nine items out of nine: no extra break.
  depri_printabove_f64(sys, "a", 9, x, 0.5);
  s = take();
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 1);
}

TEST_F(DepriTest, MatrixPrinters) {
  // 2 x 3, column major with ld 2: [[1 3 5], [2 4 6]].
  const double m[] = {1, 2, 3, 4, 5, 6};
  depri_printmatrix_f64(sys, "M", 1, 0, 2, 3, m, 2);
  EXPECT_EQ(take(),
            "M: cmo: 1 trans: 0 numrow=2 numcol=3\n"
            "0: 1.000000e+00 3.000000e+00 5.000000e+00\n"
            "1: 2.000000e+00 4.000000e+00 6.000000e+00\n");
  // Without a label the whole header line is left out, not just the name.
  depri_printmatrix_f64(sys, nullptr, 1, 1, 2, 3, m, 2);  // columns of the same matrix
  EXPECT_EQ(take(),
            "0: 1.000000e+00 2.000000e+00\n"
            "1: 3.000000e+00 4.000000e+00\n"
            "2: 5.000000e+00 6.000000e+00\n");
  // With no columns the row numbers are still printed.
  depri_printmatrix_f64(sys, "E", 0, 0, 2, 0, m, 1);
  EXPECT_EQ(take(), "E: cmo: 0 trans: 0 numrow=2 numcol=0\n0:\n1:\n");

  const double packed[] = {1, 2, 3};
  // Each line is one value shorter than the one before: two, one, then none, which gives the blank
  // line.
  depri_printpacked_f64(sys, "P", 3, 2, packed);
  EXPECT_EQ(take(), "P:\n 1.000000e+00 2.000000e+00\n 3.000000e+00\n\n");
  const double sq[] = {1, 2, 3, 4};  // column major [[1 3], [2 4]]
  depri_printlower_f64(sys, "L", 2, 1, sq, 2);
  EXPECT_EQ(take(), "L:\n 1.000000e+00\n 2.000000e+00 4.000000e+00\n");
  // With the flag 0 the same array is read by rows, as [[1 2], [3 4]], so the last line starts
  // with 3 instead of 2.
  depri_printlower_f64(sys, "L", 2, 0, sq, 2);
  EXPECT_EQ(take(), "L:\n 1.000000e+00\n 3.000000e+00 4.000000e+00\n");
  // Entries below the diagonal are printed as zeros, not as the stored 2. The flag 0 is not
  // accepted by this printer.
  depri_printupper_f64(sys, "U", 2, 2, 1, sq, 2);
  EXPECT_EQ(take(), "U:\n 1.000000e+00 3.000000e+00\n 0.000000e+00 4.000000e+00\n");
  EXPECT_EXIT(depri_printupper_f64(sys, "U", 2, 2, 0, sq, 2), testing::ExitedWithCode(255),
              "Assertion failed");
}

TEST_F(DepriTest, StandardOutputAndFileWriters) {
  const int32_t v[] = {0, 7, 0, -1};
  testing::internal::CaptureStdout();
  depri_lognonzero_i32("nz", 4, v);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "nz: 7[1] -1[3]\n");
  // This printer takes no sysenv, so nothing may reach the callback.
  EXPECT_EQ(out, "");

  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char dir[] = "/tmp/kovra_depri_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string p = std::string(dir) + "/v.txt";
  const double x[] = {1.0, -0.25};
  depri_writevec_f64(sys, p.c_str(), 2, x);
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  // Numbers are right-aligned to 24 characters, and a minus sign uses up one of the leading
  // blanks.
  EXPECT_EQ(ss.str(), "   1.000000000000000e+00\n  -2.500000000000000e-01\n");
  depri_writevec_f64(sys, (std::string(dir) + "/no/such/dir").c_str(), 2, x);  // nothing happens
  std::remove(p.c_str());
  // A directory can be removed only when empty, hence after the file.
  rmdir(dir);
}

}  // namespace depri_test_cpp
