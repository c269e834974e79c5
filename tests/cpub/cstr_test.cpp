/*
 * Pins the exact results of the cstr functions: formatting, number parsing, searching, in-place
 * editing, tokenizing, bounded copying and hashing. Tests share no state; each runs the calls on
 * local buffers or literals and compares return value, stored output and resulting text. Several
 * edits run one after another on the same buffer, so a later expectation depends on the earlier
 * calls in that test. Much of the weight lies on edges such as empty and null text, full buffers,
 * and numbers just past a type's range.
 */
#include "cpub/cstr.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace cstr_test_cpp {

TEST(CstrFormat, BytesAndIntegers) {
  char buf[64];
  // The sum is 1074791425, one unit at each power of 1024. A first argument of 1 splits it into
  // four groups, while 0 prints it as one plain number.
  cstr_formatbytes(1, sizeof buf, buf, (1ull << 30) + (1ull << 20) + (1ull << 10) + 1);
  EXPECT_STREQ(buf, "1:1:1:1");
  cstr_formatbytes(0, sizeof buf, buf, 1074791425ull);
  EXPECT_STREQ(buf, "1074791425");
  // The count of 20 is the minus sign plus 19 digits. INT64_MIN has no positive counterpart in
  // int64_t, so simply negating it before printing would overflow.
  EXPECT_EQ(cstr_formati64(sizeof buf, buf, INT64_MIN), 20);
  EXPECT_STREQ(buf, "-9223372036854775808");
  EXPECT_EQ(cstr_snprintf(4, buf, "%s", "abcdef"), 6);  // count of the full text
  EXPECT_STREQ(buf, "abc");
}

TEST(CstrParse, ToIntAndToLong) {
  struct Case {
    const char *text;
    int32_t ok;
    int32_t value;
  };
  // Empty text succeeds with 0, yet "x" fails with 0, so only the return value tells them apart. A
  // failed parse still stores something: the leading digits (12 for "12x") or the nearest limit.
  // 4294967297 is 2^32 + 1 and would turn into 1 if cut to 32 bits without a range check.
  const Case ints[] = {
      {"42", 1, 42},           {"-7", 1, -7},           {"", 1, 0},
      {"12x", 0, 12},          {"12 ", 0, 12},          {"x", 0, 0},
      {"2147483647", 1, INT32_MAX}, {"-2147483648", 1, INT32_MIN},
      {"2147483648", 0, INT32_MAX}, {"4294967297", 0, INT32_MAX},
      {"-4294967297", 0, INT32_MIN}, {"99999999999999999999", 0, INT32_MAX},
  };
  for (const Case &c : ints) {
    // No row expects -99, so the check on v also proves that failing calls write their result.
    int32_t v = -99;
    EXPECT_EQ(cstr_toint(c.text, &v), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
  }
  int64_t l;
  EXPECT_EQ(cstr_tolong("4294967297", &l), 1);
  EXPECT_EQ(l, 4294967297ll);
  EXPECT_EQ(cstr_tolong("-9223372036854775808", &l), 1);
  EXPECT_EQ(l, INT64_MIN);
  EXPECT_EQ(cstr_tolong("9223372036854775808", &l), 0);
  EXPECT_EQ(cstr_tolong("5-", &l), 0);
}

TEST(CstrParse, ToDouble) {
  struct Case {
    const char *text;
    int32_t ok;
    double value;
  };
  const Case cases[] = {
      {"7", 1, 7.0},     {"0", 1, 0.0},      {"x", 0, -1},    {"", 0, -1},
      {"1.5 ", 1, 1.5},  {"1.5 x", 1, 1.5},  {"-2.5e3", 1, -2500.0},
      {"1.5e", 0, -1},   {"1.5.", 0, -1},    {"1..", 0, -1},  {"..", 0, -1},
      {"12abc", 0, -1},  {"5.", 1, 5.0},
  };
  for (const Case &c : cases) {
    // The -1 in failing rows is a placeholder: v is compared only when the parse succeeds.
    double v = -1;
    EXPECT_EQ(cstr_todouble(c.text, &v), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(CstrParse, ParseIntHexAndFixedFields) {
  const char *end;
  const char *t = "  -42abc";
  EXPECT_EQ(cstr_parseint(t, &end), -42);
  EXPECT_EQ(end, t + 2);  // the sign is not skipped
  t = "\t17x";
  EXPECT_EQ(cstr_parseint(t, &end), 17);
  EXPECT_EQ(end, t + 3);

  uint64_t h;
  EXPECT_EQ(cstr_hextou64("ff", &h, 0), 1);
  EXPECT_EQ(h, 0xFFu);
  EXPECT_EQ(cstr_hextou64("DEADbeef00112233FF", &h, 0), 1);
  EXPECT_EQ(h, 0xDEADBEEF00112233u);  // at most 16 digits
  // The last argument caps the digits read, so 2 takes just "ab". With 0, the 16-digit limit above
  // still holds.
  EXPECT_EQ(cstr_hextou64("abcd", &h, 2), 1);
  EXPECT_EQ(h, 0xABu);
  // A non-hex character ends the number without failing it, whereas cstr_parsei64 below rejects
  // "12a".
  EXPECT_EQ(cstr_hextou64("1g2", &h, 0), 1);
  EXPECT_EQ(h, 1u);

  int64_t v;
  EXPECT_EQ(cstr_parsei64("+12", &v, 0), 1);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(cstr_parsei64("-5", &v, 0), 1);
  EXPECT_EQ(v, -5);
  // Reaching the cap of 3 counts as success even though more digits follow.
  EXPECT_EQ(cstr_parsei64("12345", &v, 3), 1);
  EXPECT_EQ(v, 123);
  EXPECT_EQ(cstr_parsei64("12a", &v, 0), 0);
  EXPECT_EQ(cstr_parsei64("-", &v, 0), 0);
  EXPECT_EQ(cstr_parsei64("99999999999999999999", &v, 0), 0);  // would overflow
  int32_t w;
  EXPECT_EQ(cstr_parsei32("-2147483648", &w, 0), 1);
  EXPECT_EQ(w, INT32_MIN);
  EXPECT_EQ(cstr_parsei32("3000000000", &w, 0), 0);
}

TEST(CstrEdit, SearchAndMatch) {
  char text[] = "name=value";
  EXPECT_EQ(cstr_findany(text, "=:"), text + 4);
  EXPECT_EQ(cstr_findany(text, "#"), nullptr);
  char empty[] = "";
  EXPECT_EQ(cstr_findany(empty, "#"), nullptr);

  // pos is both input and output: the search begins there and the match index replaces it. "lo"
  // occurs at 3 and 6, so starting from 4 finds the second one.
  int32_t pos = 0;
  EXPECT_EQ(cstr_contains("lo", "hello lo", &pos), 1);
  EXPECT_EQ(pos, 3);
  pos = 4;
  EXPECT_EQ(cstr_contains("lo", "hello lo", &pos), 1);
  EXPECT_EQ(pos, 6);
  EXPECT_EQ(cstr_contains("xy", "hello", nullptr), 0);
  // The null cases are not symmetric: nothing is found in a null text, but a null search string
  // counts as found.
  EXPECT_EQ(cstr_contains("a", nullptr, nullptr), 0);
  EXPECT_EQ(cstr_contains(nullptr, "a", nullptr), 1);

  struct Wild {
    const char *text, *pattern;
    int32_t match;
  };
  // The star needs at least one character to match: "a*" accepts "abc", but "ab*" rejects "ab".
  const Wild wild[] = {{"abc", "a?c", 1}, {"abc", "a*", 1},  {"ab", "ab*", 0}, {"abc", "abc", 1},
                       {"abc", "ab", 0},  {"ab", "abc", 0},  {"", "", 1},     {"abc", "?b?", 1},
                       {"abc", "a?d", 0}};
  for (const Wild &w : wild)
    EXPECT_EQ(cstr_wildmatch(w.text, w.pattern), w.match) << w.text << " ~ " << w.pattern;
}

TEST(CstrEdit, InPlaceEdits) {
  char a[] = "a-b-c";
  cstr_removechar(a, '-');
  EXPECT_STREQ(a, "abc");
  char b[] = "a b c";
  cstr_replacechar(b, ' ', '_');
  EXPECT_STREQ(b, "a_b_c");

  char s[] = "xxab";
  // The result is the length left after stripping, not the number of characters removed.
  EXPECT_EQ(cstr_stripleading(s, 'x'), 2);
  EXPECT_STREQ(s, "ab");
  EXPECT_EQ(cstr_stripleading(s, 'q'), 2);
  EXPECT_EQ(cstr_stripleading(s, '\0'), 2);
  EXPECT_EQ(cstr_stripleading(nullptr, 'x'), 0);
  char t[] = "ab  ";
  EXPECT_EQ(cstr_striptrailing(t, ' '), 2);
  EXPECT_STREQ(t, "ab");
  char all[] = "xxx";
  EXPECT_EQ(cstr_stripleading(all, 'x'), 0);
  EXPECT_STREQ(all, "");

  char ins[16] = "abef";
  cstr_insert(ins, "cd", 2);
  EXPECT_STREQ(ins, "abcdef");
  // A position past the end appends. The 16-byte array matters because the text grows in place.
  cstr_insert(ins, "!", 100);
  EXPECT_STREQ(ins, "abcdef!");

  char up[] = "abcdef";
  cstr_toupper_n(3, up);
  EXPECT_STREQ(up, "ABCdef");
  cstr_toupper_n(50, up);
  EXPECT_STREQ(up, "ABCDEF");
  EXPECT_STREQ(cstr_tolower(up), "abcdef");
  EXPECT_STREQ(cstr_toupper(up), "ABCDEF");

  char d1[] = "abcdef";
  cstr_delete(d1, 2, 2);
  EXPECT_STREQ(d1, "abef");
  char d2[] = "abcdef";
  // Only two characters remain from index 4, so a count of 5 just cuts the tail. A start past the
  // end or a zero count changes nothing.
  cstr_delete(d2, 4, 5);
  EXPECT_STREQ(d2, "abcd");
  cstr_delete(d2, 10, 1);
  cstr_delete(d2, 1, 0);
  EXPECT_STREQ(d2, "abcd");
}

TEST(CstrEdit, Token) {
  const char *line = " name = 5";
  char tok[16];
  int32_t start = 0, end = 0;
  // The first set is skipped before the token and the second set ends it. start is also the index
  // where scanning begins; afterwards start and end bound the token as a half-open range, here 1
  // to 5.
  EXPECT_EQ(cstr_token(line, " ", " =", tok, &start, &end), 4);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 5);
  EXPECT_STREQ(tok, "name");
  // Next token after the separator: skip blanks and '='.
  start = end;
  cstr_token(line, " =", " ", tok, &start, &end);
  EXPECT_STREQ(tok, "5");
  EXPECT_EQ(end, 9);
  start = end;
  // At the end of the line the length is 0 and start stays at 9. The token buffer may be null when
  // only the positions matter.
  EXPECT_EQ(cstr_token(line, " ", " ", nullptr, &start, &end), 0);
  EXPECT_EQ(start, 9);
}

TEST(CstrCopy, BoundedCopyAndJoin) {
  // The array is filled with z so that the terminator seen after the copy must come from the call.
  char buf[8] = "zzzzzzz";
  EXPECT_EQ(cstr_copybounded(4, buf, "abcdef"), buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(cstr_copybounded(1, buf, "abcdef"), buf);
  EXPECT_STREQ(buf, "");
  buf[0] = 'q';
  EXPECT_EQ(cstr_copybounded(0, buf, "abcdef"), nullptr);
  EXPECT_EQ(buf[0], 'q');
  EXPECT_EQ(cstr_copybounded(8, buf, nullptr), buf);
  EXPECT_STREQ(buf, "");

  char cat[6] = "abc";
  size_t needed = 0;
  // Five characters plus the terminator fill the six bytes exactly.
  EXPECT_EQ(cstr_catbounded(6, cat, "de", &needed), cat);
  EXPECT_STREQ(cat, "abcde");
  char cat2[6] = "abc";
  EXPECT_EQ(cstr_catbounded(6, cat2, "def", &needed), nullptr);
  // needed is the joined length without its terminator, so a buffer of needed + 1 bytes would do.
  // The failed call leaves the destination as it was.
  EXPECT_EQ(needed, 6u);
  EXPECT_STREQ(cat2, "abc");

  char join[16];
  EXPECT_STREQ(cstr_concat(join, "dir/", "file"), "dir/file");
  EXPECT_STREQ(cstr_concat(join, join, ".mps"), "dir/file.mps");  // dest is a

  char sub[8];
  // The bounds are half-open: 1 to 4 takes indexes 1, 2 and 3, and equal bounds give empty text.
  cstr_substr("abcdef", 1, 4, sub);
  EXPECT_STREQ(sub, "bcd");
  cstr_substr("abcdef", 4, 4, sub);
  EXPECT_STREQ(sub, "");

  EXPECT_EQ(cstr_len(nullptr), 0u);
  EXPECT_EQ(cstr_len("abc"), 3u);
  EXPECT_EQ(cstr_length("abcd"), 4);

  const char *p = "a,b,c";
  // Count 0 returns the start of the text itself, even though no comma stands there.
  EXPECT_EQ(cstr_nthchr(p, 0, ','), p);
  EXPECT_EQ(cstr_nthchr(p, 1, ','), p + 1);
  EXPECT_EQ(cstr_nthchr(p, 2, ','), p + 3);
  EXPECT_EQ(cstr_nthchr(p, 3, ','), nullptr);
}

TEST(CstrCopy, GraphicAndHash) {
  EXPECT_EQ(cstr_isgraphic("", 0), 1);
  EXPECT_EQ(cstr_isgraphic("x_1", 0), 1);
  EXPECT_EQ(cstr_isgraphic("a b", 0), 0);
  EXPECT_EQ(cstr_isgraphic("a\tb", 0), 0);
  EXPECT_EQ(cstr_isgraphic("a\x01", 0), 0);
  EXPECT_EQ(cstr_isgraphic("x_1", 1), 0);
  EXPECT_EQ(cstr_isgraphic("", 1), 1);

  EXPECT_EQ(cstr_hash(""), 0u);
  EXPECT_EQ(cstr_hash("abc"), 3619532528u);
  // The literal is split because a hex escape takes every hex digit that follows, so "\xC3b" would
  // be read as a single escape.
  EXPECT_EQ(cstr_hash("a\xC3" "b"), 4176507233u);  // byte above 0x7F counts negative
}

}  // namespace cstr_test_cpp
