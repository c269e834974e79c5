/*
 * These tests check a text builder that formats printf-like reports into a string through a
 * buffered stream. Options stand in braces between the percent sign and the conversion letter, and
 * each option that needs a value takes it from the argument list in the order written, before the
 * value to print. A report follows a fixed cycle of reset, append, flush and read. The later tests
 * look at what is visible before a flush and at how a reset clears a failed growth.
 */
#include "cpub/utf8bld.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "cpub/sysenv.h"

namespace utf8bld_test_cpp {

class Utf8bld : public ::testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    b = utf8bld_create(sys);
    ASSERT_NE(b, nullptr);
  }
  void TearDown() override {
    utf8bld_destroy(b);
    sysenv_destroy(&sys);
  }
  struct Out {
    int32_t result;
    std::string text;
  };
  // One report cycle: reset, append, flush, read back.
  template <typename... A>
  Out report(const char *format, A... args) {
    utf8bld_reset(b);
    int32_t r = utf8bld_appendf(b, format, args...);
    // Without the flush, the tail of the text may still sit in the stream's buffer and be missing
    // from the string.
    stream_flush(b->stream);
    return {r, utf8bld_getstr(b)};
  }
  sysenv *sys = nullptr;
  utf8bld *b = nullptr;
};

// The call is evaluated once and its two results are checked separately, with the argument text
// printed on failure. The do-while wrapper makes the macro behave as one statement.
#define EXPECT_REPORT(expected_result, expected_text, ...)   \
  do {                                                       \
    Out o = report(__VA_ARGS__);                             \
    EXPECT_EQ(o.result, expected_result) << #__VA_ARGS__;    \
    EXPECT_EQ(o.text, std::string(expected_text)) << #__VA_ARGS__; \
  } while (0)

TEST_F(Utf8bld, IntegerFields) {
  // Justification 0 is left, 1 is centre and 2 is right; integers without one go right. In
  // "%{jw}i" with 3, 6, 5 the justification is 3, the width 6 and the value 5, and 3 is refused.
  EXPECT_REPORT(0, "   -42", "%{w}i", 6, -42);
  EXPECT_REPORT(0, "-42   ", "%{wj}i", 6, 0, -42);
  EXPECT_REPORT(0, "  -42 ", "%{wj}i", 6, 1, -42);  // centre: the odd space goes before
  EXPECT_REPORT(0, "-42", "%{w}i", 2, -42);
  EXPECT_REPORT(-1, "", "%{jw}i", 3, 6, 5);
  EXPECT_REPORT(0, "5", "%{jw}i", 3, 1, 5);  // no padding: justification not examined
  // Format 1 prints hexadecimal, 2 octal and 3 binary. A negative number is written as a minus
  // sign and its magnitude, not as two's complement bits.
  EXPECT_REPORT(0, "ff", "%{f}i", 1, 255);
  EXPECT_REPORT(0, "10", "%{f}i", 2, 8);
  EXPECT_REPORT(0, "101", "%{f}i", 3, 5);
  EXPECT_REPORT(0, "0", "%{f}i", 3, 0);
  EXPECT_REPORT(0, "-80000000", "%{f}i", 1, INT32_MIN);
  EXPECT_REPORT(0, "-2147483648", "%i", INT32_MIN);
  EXPECT_REPORT(0, "4294967295", "%u", UINT32_MAX);
  EXPECT_REPORT(0, "-9223372036854775808", "%l", INT64_MIN);
  EXPECT_REPORT(0, "-12", "%I", int64_t{-12});
  EXPECT_REPORT(0, "18446744073709551615", "%L", UINT64_MAX);
  EXPECT_REPORT(0, "ffffffffffffffff", "%{f}U", 1, UINT64_MAX);
  EXPECT_REPORT(0, "+7", "%{+}i", 7);
  EXPECT_REPORT(0, "  +7", "%{+w}i", 4, 7);
  EXPECT_REPORT(0, "0007", "%{gw}i", '0', 4, 7);
  EXPECT_REPORT(0, "7...", "%{Gwj}i", '.', 4, 0, 7);
  // The width counts characters, not bytes: three fill characters of three bytes each and one
  // digit make width 4.
  EXPECT_REPORT(0, "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80" "7", "%{gwj}i", 0x2500, 4, 2, 7);
}

TEST_F(Utf8bld, TextAndPointerFields) {
  EXPECT_REPORT(0, "  abc  ", "%{jw}s", 1, 7, "abc");
  // Five spaces are shared around the text, three before and two after, as the odd one goes in
  // front.
  EXPECT_REPORT(0, "   abc  ", "%{jw}s", 1, 8, "abc");
  EXPECT_REPORT(0, "ab    ", "%{w}s", 6, "ab");
  EXPECT_REPORT(0, "    ab", "%{wj}s", 6, 2, "ab");
  EXPECT_REPORT(-1, "", "%{jw}s", 5, 8, "abc");
  EXPECT_REPORT(0, "(nil)", "%s", static_cast<const char *>(nullptr));
  // A width on a byte string that is not plain ASCII is refused with -2, while the same text
  // passes without one. The %ws conversion takes code points and can pad them: three characters in
  // width 5 get two spaces.
  EXPECT_REPORT(-2, "", "%{w}s", 6, "\xC3\xA9");
  EXPECT_REPORT(0, "\xC3\xA9", "%s", "\xC3\xA9");
  EXPECT_REPORT(0, "ab...", "%{Gw}s", '.', 5, "ab");
  static const int32_t codes[] = {0xE9, 'x', 0x20AC, 0};
  EXPECT_REPORT(0, "\xC3\xA9x\xE2\x82\xAC  ", "%{w}ws", 5, codes);
  EXPECT_REPORT(0, "0x0000000000000000", "%p", static_cast<void *>(nullptr));
  EXPECT_REPORT(0, " 0x00000000000000ff", "%{w}p", 19, reinterpret_cast<void *>(0xff));
}

TEST_F(Utf8bld, DoubleFields) {
  // Without a precision the exponent form prints only the digits it needs. The slash drops the
  // exponent when it is zero, so 1.5 loses it and 12.5 keeps e+01.
  EXPECT_REPORT(0, "1.5e+00", "%e", 1.5);
  EXPECT_REPORT(0, "1.5", "%{/}e", 1.5);
  EXPECT_REPORT(0, "1e+02", "%e", 100.0);
  EXPECT_REPORT(0, "0e+00", "%e", 0.0);
  EXPECT_REPORT(0, "0", "%{/}e", 0.0);
  EXPECT_REPORT(0, "1.23e+03", "%{p}e", 2, 1234.5);
  EXPECT_REPORT(0, "1.500e+00", "%{p}e", 3, 1.5);
  EXPECT_REPORT(0, "1.500", "%{p/}e", 3, 1.5);
  EXPECT_REPORT(0, "1.25e+01", "%{p/}e", 2, 12.5);
  // Precision is capped, at 16 decimals in the exponent form and at 15 in the fixed form below.
  // The fixed form defaults to 5.
  EXPECT_REPORT(0, "1.0000000000000000e+00", "%{p}e", 40, 1.0);
  EXPECT_REPORT(0, "-3.75e-01", "%e", -0.375);
  EXPECT_REPORT(0, "1.5e+00   ", "%{w}e", 10, 1.5);  // exponent form: left by default
  EXPECT_REPORT(0, "   1.5e+00", "%{wj}e", 10, 7, 1.5);  // odd justification: right
  EXPECT_REPORT(0, "2.50000", "%f", 2.5);
  EXPECT_REPORT(0, "3", "%{p}f", 0, 2.7);
  EXPECT_REPORT(0, "0.00000", "%f", -0.0);
  EXPECT_REPORT(0, "-2.50000", "%f", -2.5);
  EXPECT_REPORT(0, "+2.50000", "%{+}f", 2.5);
  EXPECT_REPORT(0, "1.000000000000000", "%{p}f", 20, 1.0);
  EXPECT_REPORT(0, "   2.50000", "%{w}f", 10, 2.5);  // fixed form: right by default
  EXPECT_REPORT(0, "Optimizer terminated. Time:    0.25\n",
                "Optimizer terminated. Time: %{jwp}f\n", 2, 7, 2, 0.25);
  EXPECT_REPORT(-1, "", "%{p}f", -1, 1.0);
  std::string big = report("%f", 1.7976931348623157e308).text;
  // The largest double has 309 digits before the point, followed by the point and five decimals.
  EXPECT_EQ(big.size(), 309u + 1 + 5);
  EXPECT_REPORT(0, "inf", "%f", INFINITY);
  EXPECT_REPORT(0, "-nan", "%e", NAN);  // a NaN is not >= 0
}

TEST_F(Utf8bld, MalformedFormats) {
  EXPECT_REPORT(0, "100%", "100%%");
  // Text ahead of a bad conversion stays in the report. A malformed format gives -2, while -1
  // stands for a refused argument such as justification 9.
  EXPECT_REPORT(-2, "ab", "ab%d", 5);
  EXPECT_REPORT(-2, "", "%{x}i", 5);
  EXPECT_REPORT(-2, "", "%w", 5);
  EXPECT_REPORT(-2, "x", "x%");
  EXPECT_REPORT(-2, "", "%{w", 5);
  // The failing conversion ends the engine: later text and arguments stay unused.
  EXPECT_REPORT(-1, "a", "a%{jw}i b %i", 9, 4, 1, 2);
  // No modifier carries over to the next conversion.
  EXPECT_REPORT(0, "   1|2", "%{w}i|%i", 4, 1, 2);
}

TEST_F(Utf8bld, LongTextNeedsTheFlush) {
  std::string text(300, 'x');
  utf8bld_reset(b);
  ASSERT_EQ(utf8bld_appendf(b, "%s", text.c_str()), 0);
  // Only the first 256 characters have reached the string so far; the other 44 wait in the stream
  // for the flush.
  EXPECT_EQ(std::string(utf8bld_getstr(b)), text.substr(0, 256));
  stream_flush(b->stream);
  EXPECT_EQ(std::string(utf8bld_getstr(b)), text);
  utf8bld_reset(b);
  EXPECT_STREQ(utf8bld_getstr(b), "");
  EXPECT_EQ(utf8bld_getstr(nullptr), nullptr);
  utf8bld_reset(nullptr);
}

TEST_F(Utf8bld, NewlineFlushesALineFlushingPrinter) {
  stream_printersetlineflush(b->printer, 1);
  utf8bld_reset(b);
  ASSERT_EQ(utf8bld_appendf(b, "a\nb"), 0);
  // The newline pushed out everything up to and including itself, and the b is still buffered
  // because nothing was flushed by hand.
  EXPECT_STREQ(utf8bld_getstr(b), "a\n");
}

TEST_F(Utf8bld, ResetRecoversFromAFailedGrowth) {
  // A failed growth of the text leaves the builder's stream in error.
  utf8bld_reset(b);
  // Setting the error by hand imitates the failed growth. Appended text is then dropped and the
  // flush reports -1 until a reset clears the state.
  b->stream->error = 1;
  utf8bld_appendf(b, "lost %i", 1);
  EXPECT_EQ(stream_flush(b->stream), -1);
  EXPECT_STREQ(utf8bld_getstr(b), "");
  EXPECT_REPORT(0, "next report 2", "next report %i", 2);
}

TEST(Utf8bldMemory, FailedGrowthCutsTheTextAndResetRecovers) {
  // The smallest allocation limit that lets the builder be made leaves its
  // text no room to grow past 256 bytes.
  sysenv *sys = nullptr;
  utf8bld *b = nullptr;
  for (int64_t limit = 1; limit < 64 && !b; ++limit) {
    // The environment of the previous, failed attempt is freed before a larger limit is tried. The
    // loop ends with the first builder that could be created.
    sysenv_destroy(&sys);
    sys = sysenv_create(1, 1, limit, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (sys) b = utf8bld_create(sys);  // a failed creation leaves nothing behind
  }
  ASSERT_NE(b, nullptr);
  std::string text(300, 'x');
  utf8bld_reset(b);
  EXPECT_EQ(utf8bld_appendf(b, "%s%s", text.c_str(), text.c_str()), -1);
  EXPECT_EQ(stream_flush(b->stream), -1);
  // The 255 characters that remain and their terminator fill the 256 bytes.
  EXPECT_EQ(std::string(utf8bld_getstr(b)), text.substr(0, 255));
  // The next report starts afresh.
  utf8bld_reset(b);
  EXPECT_EQ(utf8bld_appendf(b, "next %i", 2), 0);
  EXPECT_EQ(stream_flush(b->stream), 0);
  EXPECT_STREQ(utf8bld_getstr(b), "next 2");
  utf8bld_destroy(b);
  sysenv_destroy(&sys);
}

TEST_F(Utf8bld, DestroyingABrokenBuilderEndsTheProcess) {
  EXPECT_EXIT(
      {
        utf8bld broken = *b;
        broken.sys = nullptr;
        utf8bld_destroy(&broken);
      },
      testing::ExitedWithCode(255), "");
}

}  // namespace utf8bld_test_cpp
