/*
 * Exercises a text builder that gathers strings, code points, numbers and printf-style output and
 * hands the text out as UTF-8 or as int32_t code points. The append calls for numbers take their
 * field layout as arguments, while the add calls for numbers use the layout stored by the set
 * functions. take() reads the text and resets the builder, so one object serves many cases in a
 * row. An error survives that reset and makes later reads come back empty or null.
 */
#include "cpub/strbld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpub/sysenv.h"

namespace strbld_test_cpp {

struct StrbldTest : testing::Test {
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    b = strbld_create(sys);
    ASSERT_NE(b, nullptr);
  }
  void TearDown() override {
    strbld_destroy(&b);
    EXPECT_EQ(b, nullptr);
    sysenv_destroy(&sys);
  }
  // The text so far, then a fresh text.
  std::string take() {
    // After an error the builder gives a null pointer, which std::string must not be built from;
    // the marker makes such a case fail with a readable text.
    const char *t = strbld_utf8(b);
    std::string s = t ? t : "<null>";
    strbld_reset(b);
    return s;
  }
  sysenv *sys = nullptr;
  strbld *b = nullptr;
};

TEST_F(StrbldTest, TextsInFields) {
  strbld_setsfill(b, '*');
  // Width 5 leaves three fill characters for "ab". Justify 1 centres with the odd one behind: 3 /
  // 2 = 1 in front, 2 after.
  strbld_appendutf8(b, "ab", 5, 1);
  EXPECT_EQ(strbld_length(b), 5u);
  EXPECT_EQ(take(), "*ab**");
  strbld_setsfill(b, '*');
  // Justify 2 puts the fill in front and 0 puts it behind. A width below the text length, as for
  // "long", cuts nothing.
  strbld_appendutf8(b, "ab", 5, 2);
  strbld_appendutf8(b, "ab", 4, 0);
  strbld_appendutf8(b, "", 0, 0);
  strbld_appendutf8(b, "long", 2, 2);
  EXPECT_EQ(take(), "***abab**long");

  // The literal is split because a hex escape takes as many hex digits as follow, and 'A' is one.
  strbld_appendutf8(b, "\xC3\xA9" "A", 0, 0);
  EXPECT_EQ(strbld_length(b), 2u);
  const int32_t *codes = strbld_codes(b);
  EXPECT_EQ(codes[0], 0xE9);
  EXPECT_EQ(codes[1], 0x41);
  EXPECT_EQ(codes[2], 0);
  EXPECT_EQ(take(), "\xC3\xA9" "A");
  // Forms that are not strict UTF-8 (overlong, surrogate) append as '.'.
  strbld_appendutf8(b, "\xC0\xAF" "a\xED\xA0\x80", 0, 0);
  // One '.' stands for a whole bad sequence, not for each byte: two bytes before the 'a' and three
  // after it give one dot each.
  EXPECT_EQ(take(), ".a.");

  const int32_t wide[] = {0x20AC, 'x', 0};
  // The width counts code points, not bytes: two of them in a field of 4 leave two blanks behind.
  strbld_appendcodes(b, wide, 4);
  strbld_addlist(b, "p", "q", nullptr);
  strbld_addwlist(b, wide, wide, nullptr);
  strbld_appendchar(b, 'z', 3);
  strbld_appendcode(b, 0x1F600, 1);
  strbld_newline(b);
  EXPECT_EQ(take(), "\xE2\x82\xAC" "x  pq\xE2\x82\xAC" "x\xE2\x82\xAC" "xzzz\xF0\x9F\x98\x80\n");
}

TEST_F(StrbldTest, Integers) {
  // The base is a code, not a radix: 0 decimal, 1 hexadecimal, 2 octal, 3 binary. In the other
  // bases a negative value prints as its unsigned bit pattern, so -1 gives eight f digits.
  struct Case {
    int32_t value, width, base, justify;
    const char *text;
  } cases[] = {
      {5, 4, 3, 2, "0101"},
      {33554432, 0, 3, 2, "10000000000000000000000000"},
      {0, 0, 3, 2, "0"},
      {-1, 0, 1, 2, "ffffffff"},
      {8, 0, 2, 2, "10"},
      {-42, 6, 0, 0, "-42___"},
      {7, 4, 0, 1, "07__"},
  };
  for (const Case &c : cases) {
    // '0' fills in front and '_' behind. For 7 in width 4, centred, the three spare places split
    // into one '0' and two '_'.
    strbld_appendint(b, c.value, c.width, c.base, '0', '_', c.justify);
    EXPECT_EQ(take(), c.text) << c.value;
  }
  strbld_appendint64(b, -1, 0, 1, ' ', ' ', 2);
  EXPECT_EQ(take(), "ffffffffffffffff");
  strbld_appenduint64(b, 18446744073709551615ull, 0, 0, ' ', ' ', 2);
  EXPECT_EQ(take(), "18446744073709551615");
  // The writers with digits of their own agree with the C library ones.
  for (int64_t v : {int64_t{0}, int64_t{-9}, int64_t{123456789012}, INT64_MIN}) {
    // INT64_MIN has no positive counterpart in int64_t, so it tests sign handling that a plain
    // negation would overflow.
    for (int32_t base : {0, 1, 2, 3}) {
      strbld_appendint64(b, v, 30, base, '.', ',', 1);
      std::string lib = take();
      strbld_appendint64d(b, v, 30, base, '.', ',', 1);
      EXPECT_EQ(take(), lib) << v << " base " << base;
      strbld_appenduint64(b, static_cast<uint64_t>(v), 3, base, '.', ',', 0);
      lib = take();
      strbld_appenduint64d(b, static_cast<uint64_t>(v), 3, base, '.', ',', 0);
      EXPECT_EQ(take(), lib);
    }
  }
  // Width, fill and base stay set between the add calls, so the second number reuses width 3 while
  // the new fill and base take effect.
  strbld_setiwidth(b, 3);
  strbld_setifill(b, 0x07);  // not printable: blank
  strbld_addint(b, 9);
  strbld_setifill(b, '#');
  strbld_setibase(b, 1);
  strbld_addint(b, 255);
  EXPECT_EQ(take(), "  9#ff");
}

TEST_F(StrbldTest, Doubles) {
  // Type 1 prints fixed notation, 0 exponent notation, and 2 picks one by the size of the value. A
  // nonzero digits is the column where the integer part ends: -1.5 with digits 3 gets one blank in
  // front, then blanks up to the width.
  struct Case {
    int32_t width, precision, digits, type, justify;
    double value;
    const char *text;
  } cases[] = {
      {0, 6, 0, 1, 2, 2.5, "2.5"},
      {0, 6, 0, 0, 2, 0.0, "0"},
      {0, 6, 0, 0, 2, 1e-25, "0"},
      {0, 6, 0, 0, 2, 1234.5, "1.2345e+3"},
      {0, 6, 0, 0, 2, 100, "1e+2"},
      {0, 6, 0, 0, 2, -0.00125, "-1.25e-3"},
      {0, 6, 0, 2, 2, 5.25, "5.25"},          // 4 <= |x| < 8: fixed
      {0, 3, 0, 2, 2, 0.5, "5e-1"},           // below 1: exponent form
      {0, 6, 0, 1, 2, 1.5, "1.5"},
      {8, 6, 0, 1, 0, 1.5, "1.5     "},       // digits 0: nothing before
      {8, 6, 3, 1, 0, -1.5, " -1.5   "},      // integer part lines up at column 3
      {8, 6, 0, 1, 1, 1.5, "  1.5   "},
      {8, 6, 4, 1, 2, 12.25, "  12.25 "},     // decimal points line up
  };
  for (const Case &c : cases) {
    strbld_appenddouble(b, c.width, c.precision, c.digits, c.type, c.justify, c.value);
    EXPECT_EQ(take(), c.text) << c.value;
  }
  strbld_setdtype(b, 1);
  strbld_setdprecision(b, 2);
  strbld_setdwidth(b, 6);
  strbld_setdfill(b, '.');
  strbld_adddouble(b, 3.14159);
  EXPECT_EQ(take(), "..3.14");
}

TEST_F(StrbldTest, FormatEngine) {
  // The letters in braces take their arguments in the order written, ahead of the value. Precision
  // 3 means three significant digits in exponent form, so the 7 characters of 1.23e+3 get three
  // blanks.
  strbld_printf(b, "%{wp}e", 10, 3, 1234.5);
  EXPECT_EQ(take(), "   1.23e+3");
  static const int32_t w[] = {'w', 0};
  strbld_printf(b, "a%%b %i %l %L|%s|%ws|", -3, int64_t{1} << 40, ~uint64_t{0}, "t\xC3\xA9", w);
  EXPECT_EQ(take(), "a%b -3 1099511627776 18446744073709551615|t\xC3\xA9|w|");
  static const int32_t y[] = {'y', 0};
  // The first conversion reads width 5, justify 1, front fill '<', back fill '>' and then 17. The
  // 'f' modifier takes the base code, and 1 turns 17 into hexadecimal 11.
  strbld_printf(b, "[%{wjgG}i][%{f}i][%{wj}s][%{w}ws][%f]", 5, 1, '<', '>', 17, 1, 17, 4, 2, "x",
                3, y, 0.5);
  EXPECT_EQ(take(), "[<17>>][11][   x][y  ][0.5]");
  const void *ptr = reinterpret_cast<const void *>(0x1234);
  // The 'z' modifiers take no argument; if they did, %i would no longer receive the 1.
  strbld_printf(b, "%{zz}p|%i", ptr, 1);
  char expect[64];
  std::snprintf(expect, sizeof expect, "%p|1", ptr);
  EXPECT_EQ(take(), expect);
  strbld_printf(b, "%I %U %u", int64_t{-5}, uint64_t{6}, uint32_t{7});
  EXPECT_EQ(take(), "-5 6 7");

  // A bad modifier skips a text conversion without taking its text.
  strbld_printf(b, "a%{p}sb%s", "text");
  // The single argument must be left for the second conversion. The skipped one sets no error,
  // unlike the bad formats below.
  EXPECT_EQ(strbld_geterror(b), 0);
  EXPECT_EQ(take(), "abtext");

  struct Bad {
    const char *format;
  } bads[] = {{"x%{p}i"}, {"x%{q}e"}, {"x%q"}, {"x%wz"}, {"x%{w"}};
  for (const Bad &bad : bads) {
    // A builder with an error stays unusable even after a reset, so sharing one would let the
    // first format decide the result of the rest.
    strbld *e = strbld_create(sys);
    strbld_printf(e, bad.format, 1, 2, 3);
    EXPECT_EQ(strbld_geterror(e), STRBLD_ERR_FORMAT) << bad.format;
    EXPECT_EQ(strbld_utf8(e), nullptr);
    strbld_destroy(&e);
  }
}

TEST_F(StrbldTest, ReadingOutAndErrors) {
  strbld_adds(b, "abcdef");
  char out[8];
  // The size includes the terminator, so 4 leaves room for three characters.
  EXPECT_EQ(strbld_getutf8(b, 4, out), 3u);
  EXPECT_STREQ(out, "abc");
  int32_t codes[8];
  EXPECT_EQ(strbld_getcodes(b, 8, codes), 6u);
  EXPECT_EQ(codes[5], 'f');
  EXPECT_EQ(codes[6], 0);
  // The work array grows for a long text; the text survives the growth.
  std::string longtext(5000, 'q');
  strbld_adds(b, longtext.c_str());
  EXPECT_EQ(std::string(strbld_utf8(b)), "abcdef" + longtext);
  // 6 + 5000 characters and the terminator make 5007.
  EXPECT_GE(strbld_capacity(b), 5007u);

  strbld_appendcode(b, 'x', 0x8000001);  // above the limit
  EXPECT_EQ(strbld_geterror(b), STRBLD_ERR_SPACE);
  EXPECT_EQ(strbld_length(b), 0u);
  strbld_reset(b);
  // The failed append has dropped the earlier text as well, and the reset does not clear the
  // error.
  EXPECT_EQ(strbld_geterror(b), STRBLD_ERR_SPACE);
  strbld_adds(b, "more");
  // A nonzero byte goes in first, so the empty string below proves that the terminator was
  // written.
  out[0] = 'z';
  EXPECT_EQ(strbld_getutf8(b, 8, out), 0u);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(strbld_getcodes(b, 8, codes), 0u);
  EXPECT_EQ(strbld_codes(b), nullptr);
}

}  // namespace strbld_test_cpp
