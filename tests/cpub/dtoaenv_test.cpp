/*
 * Checks the conversions between decimal text and doubles that run on a dtoaenv: parsing, digit
 * generation in modes 0 to 5, and the two formatters. Fixed tables pin syntax, rounding ties,
 * range errors and buffer limits, while seeded random runs compare against to_chars, printf and
 * strtod or read the digits back. The fixture gives each test a fresh environment and wraps the
 * calls in helpers that turn results into comparable values. The last test works without the
 * fixture, since it needs memory tracking and a nearly used-up pool.
 */
#include "cpub/dtoaenv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "checkall.h"
#include "cpub/sysenv.h"

namespace dtoaenv_test_cpp {

// Results are compared as bit patterns because == treats -0.0 and 0.0 as equal and a NaN as
// unequal to itself. memcpy reads the bits without breaking the aliasing rules.
uint64_t bitsof(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}
double frombits(uint64_t b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

// The dtoaenv is created from the sysenv, so it is destroyed first. Both destroy calls take the
// address of the pointer, and the dtoaenv one is checked to reset it to null.
class Dtoa : public ::testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    env = dtoaenv_create(sys);
    ASSERT_NE(env, nullptr);
  }
  void TearDown() override {
    dtoaenv_destroy(&env);
    EXPECT_EQ(env, nullptr);
    sysenv_destroy(&sys);
  }
  // Parses text; returns the value, the characters used and errno.
  double parse(const char *text, ptrdiff_t *used = nullptr, int *err = nullptr) {
    char *end = nullptr;
    // strtod-style functions set errno on a range error but do not clear it on success, so an old
    // value would look like a new error.
    errno = 0;
    double v = dtoaenv_strtod(env, text, &end);
    if (used) *used = end - text;
    if (err) *err = errno;
    return v;
  }
  std::string digits(int mode, int nd, double x, int *decpt, int *sign = nullptr) {
    // s only receives the sign when the caller does not ask for it. Returning a std::string copies
    // the digits, so the caller can hold several results across further conversions.
    int s;
    const char *d = dtoaenv_dtoa(env, mode, nd, decpt, sign ? sign : &s, x);
    return d;
  }
  // Reads the digits of a dtoa result back.
  double readback(const std::string &d, int decpt, int sign) {
    // The digits stand for a fraction scaled by a power of ten: "123" with decpt 3 becomes
    // "0.123e3". An empty digit string means the value rounded to zero and is read as "0.0".
    std::string t = (sign ? "-0." : "0.") + (d.empty() ? std::string("0") : d) + "e" +
                    std::to_string(decpt);
    return parse(t.c_str());
  }
  sysenv *sys = nullptr;
  dtoaenv *env = nullptr;
};

TEST_F(Dtoa, ParsesSyntaxAndEndPositions) {
  struct Case {
    const char *text;
    double value;
    ptrdiff_t used;
  };
  // A used count of 0 means no number was found, and even "-" then yields positive zero. An
  // incomplete exponent is given back, so "1e+" uses one character, and "0x10" stops after its
  // zero. Leading zeros do not make an exponent large, and a zero mantissa stays zero under a huge
  // one.
  const Case cases[] = {
      {"", 0.0, 0},           {"   ", 0.0, 0},         {"-", 0.0, 0},
      {"- 5", 0.0, 0},        {".", 0.0, 0},           {"e5", 0.0, 0},
      {"  -0", -0.0, 4},      {"000", 0.0, 3},         {".5", 0.5, 2},
      {"5.", 5.0, 2},         {"1e", 1.0, 1},          {"1e+", 1.0, 1},
      {"1.5E3x", 1500.0, 5},  {"0x10", 0.0, 1},        {"\t\n+2.25e-1 ", 0.225, 10},
      {"0.000e99999", 0.0, 11}, {"1e0000000000000000002", 100.0, 21},
  };
  for (const Case &c : cases) {
    ptrdiff_t used;
    double v = parse(c.text, &used);
    EXPECT_EQ(bitsof(v), bitsof(c.value)) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
}

TEST_F(Dtoa, ParsesInfinityNanAndPayloads) {
  struct Case {
    const char *text;
    uint64_t bits;
    ptrdiff_t used;
  };
  // Hex digits in parentheses replace the low bits of the NaN, and a second group moves the first
  // into the upper word, as in 0x7FF00005 00000006. A zero payload keeps the default pattern,
  // since an empty mantissa would mean infinity. Without a closing parenthesis the payload still
  // counts, but only "nan" is consumed.
  const Case cases[] = {
      {"INF", 0x7FF0000000000000ull, 3},
      {"-Infinity", 0xFFF0000000000000ull, 9},
      {"infinit", 0x7FF0000000000000ull, 3},
      {"nan", 0x7FF8000000000000ull, 3},
      {"-nan", 0xFFF8000000000000ull, 4},
      {"nan(0)", 0x7FF8000000000000ull, 6},
      {"nan(abc)", 0x7FF0000000000ABCull, 8},
      {"nan(12", 0x7FF0000000000012ull, 3},
      {"NaN( 0x5 6)", 0x7FF0000500000006ull, 11},
      {"nan(7z) tail)", 0x7FF0000000000007ull, 7},
  };
  for (const Case &c : cases) {
    ptrdiff_t used;
    double v = parse(c.text, &used);
    EXPECT_EQ(bitsof(v), c.bits) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
}

TEST_F(Dtoa, RangeErrorsSetErrno) {
  struct Case {
    const char *text;
    uint64_t bits;
    int err;
  };
  // ERANGE covers more than overflow and results of zero: a nonzero subnormal such as 4.9e-324
  // sets it too, although a usable value comes back. The smallest normal number and a literal zero
  // with any exponent in the table leave errno at 0.
  const Case cases[] = {
      {"1e400", 0x7FF0000000000000ull, ERANGE},
      {"-1e400", 0xFFF0000000000000ull, ERANGE},
      {"1e-400", 0, ERANGE},
      {"4.9e-324", 1, ERANGE},
      {"2.4703282292062327e-324", 0, ERANGE},  // just below half the smallest subnormal
      {"2.4703282292062328e-324", 1, ERANGE},  // just above it
      {"1e99999999999", 0x7FF0000000000000ull, ERANGE},
      {"1.7976931348623158e308", 0x7FEFFFFFFFFFFFFFull, 0},
      {"1.7976931348623159e308", 0x7FF0000000000000ull, ERANGE},  // past the overflow threshold
      {"2.2250738585072014e-308", 0x0010000000000000ull, 0},
      {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFFull, ERANGE},
      {"0e-999", 0, 0},
  };
  for (const Case &c : cases) {
    int err;
    double v = parse(c.text, nullptr, &err);
    EXPECT_EQ(bitsof(v), c.bits) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
  }
}

TEST_F(Dtoa, HardInputsReadToNearest) {
  // The two 16-digit integers are ties that go opposite ways: 9007199254740993 rounds down to
  // ...992 and 9007199254740995 rounds up to ...996, each time to the even mantissa.
  const char *cases[] = {
      "0.1",
      "4.9406564584124654e-324",
      "1.7976931348623157e308",
      "9007199254740993",  // exact halfway: goes to the even neighbour
      "9007199254740995",
      "12345678901234567",
      "123456789012345678901234567890",
      "2.2250738585072012e-308",
      "7.2057594037927933e16",
      "1e23",
      "8.98846567431158e307",
      "0.30000000000000004440892098500626161694526672363281250000000000001",
      "1.00000000000000011102230246251565404236316680908203125",  // halfway, ties to even
      "1.00000000000000011102230246251565404236316680908203125000000000000000001",
  };
  for (const char *c : cases) EXPECT_EQ(bitsof(parse(c)), bitsof(std::strtod(c, nullptr))) << c;

  // 500 significant digits, and 3000 (beyond what is kept exactly) with a
  // deciding digit at the very end.
  std::string t = "1." + std::string(498, '3') + "e-5";
  EXPECT_EQ(bitsof(parse(t.c_str())), bitsof(std::strtod(t.c_str(), nullptr)));
  // This is 1 + 2^-53, exactly midway between 1.0 and the next double. Zeros after it keep the
  // tie, which goes to 1.0. A single 1 after 3000 zeros must tip it upward, so discarded digits
  // still have to leave a trace.
  std::string half = "1.00000000000000011102230246251565404236316680908203125";
  std::string longhalf = half + std::string(3000, '0') + "1";
  EXPECT_EQ(bitsof(parse(longhalf.c_str())), bitsof(std::nextafter(1.0, 2.0)));
  EXPECT_EQ(bitsof(parse((half + std::string(3000, '0')).c_str())), bitsof(1.0));
}

TEST_F(Dtoa, DigitModes) {
  struct Case {
    int mode, nd;
    double x;
    const char *digits;
    // Position of the decimal point relative to the first digit: "12" with 0 is 0.12, and "12"
    // with 4 is 1200.
    int decpt;
  };
  // In mode 2 nd counts significant digits, with 0 acting as 1; in mode 3 it counts places after
  // the point, and -2 rounds to hundreds. Ties go to even: 0.125 gives 12 and 0.375 gives 38. 1e23
  // lies exactly midway between two doubles, so mode 0 may use it while mode 1 returns sixteen
  // nines. A mode 3 result that rounds to nothing is empty with decpt -nd. Trailing zeros are
  // dropped.
  const Case cases[] = {
      {0, 0, 0.1, "1", 0},
      {0, 0, 1e23, "1", 24},
      {1, 0, 1e23, "9999999999999999", 23},
      {0, 0, 5e-324, "5", -323},
      {0, 0, 1.7976931348623157e308, "17976931348623157", 309},
      {0, 0, 123.0, "123", 3},
      {2, 2, 0.125, "12", 0},
      {2, 2, 0.375, "38", 0},
      {2, 3, 1234.5, "123", 4},
      {2, 0, 9.5, "1", 2},
      {2, 1, 0.96, "1", 1},
      {2, 20, 0.1, "10000000000000000555", 0},
      {3, 1, 0.001, "", -1},
      {3, 2, 0.004, "", -2},
      {3, 2, 0.006, "1", -1},
      {3, 2, 0.005, "1", -1},  // 0.005 is a little above the half
      {3, 0, 0.5, "", 0},      // an exact half rounds to zero
      {3, 2, 1234.5678, "123457", 4},
      {3, -2, 1234.5678, "12", 4},
      {4, 5, 0.1, "1", 0},
      {4, 3, 2.0 / 3.0, "667", 0},
      {5, 3, 0.25, "25", 0},
      {5, 1, 0.04, "", -1},
      {0, 0, -0.0, "0", 1},
      {0, 0, INFINITY, "Infinity", 9999},
      {2, 5, NAN, "NaN", 9999},
  };
  for (const Case &c : cases) {
    int decpt = 0;
    std::string d = digits(c.mode, c.nd, c.x, &decpt);
    EXPECT_EQ(d, c.digits) << "mode " << c.mode << " nd " << c.nd << " x " << c.x;
    EXPECT_EQ(decpt, c.decpt) << "mode " << c.mode << " nd " << c.nd << " x " << c.x;
  }
  int decpt, sign;
  // The digit string carries no minus sign, so negative zero and negative NaN show only in sign.
  digits(0, 0, -0.0, &decpt, &sign);
  EXPECT_EQ(sign, 1);
  digits(0, 0, -NAN, &decpt, &sign);
  EXPECT_EQ(sign, 1);
}

TEST_F(Dtoa, ResultLivesUntilTheNextCall) {
  int decpt, sign;
  // a points at text held by the environment. The parse below works on that same environment and
  // must not reuse the storage; the copy keeps the expected digits for comparison.
  const char *a = dtoaenv_dtoa(env, 0, 0, &decpt, &sign, 3.25);
  std::string copy = a;
  parse("1.2345678901234567890123e-200");  // other work on the environment
  EXPECT_STREQ(a, copy.c_str());
}

TEST_F(Dtoa, FormatE) {
  char buf[64];
  struct Case {
    int n;
    double x;
    const char *text;
  };
  // n counts digits after the point, so 2 gives three significant digits, 6.67e-1. Trailing zeros
  // and an unneeded point are left out, and negative infinity prints without its sign.
  const Case cases[] = {
      {15, 1.5, "1.5e+0"},        {15, 100.0, "1e+2"},  {15, 0.001234, "1.234e-3"},
      {15, -0.0, "-0e+0"},        {2, 2.0 / 3.0, "6.67e-1"}, {15, -INFINITY, "Infinity"},
      {15, NAN, "NaN"},           {15, 1e-300, "1e-300"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(dtoaenv_formate(env, c.n, sizeof buf, buf, c.x), 1);
    EXPECT_STREQ(buf, c.text);
  }
  // The size check depends on n rather than on the text at hand: "1e+0" would need five bytes, yet
  // 23 are refused for n = 15.
  EXPECT_EQ(dtoaenv_formate(env, 15, 23, buf, 1.0), 0);
  EXPECT_EQ(dtoaenv_formate(env, 2, 15, buf, 1.0), 0);
  // The longest result fills the 24 bytes exactly.
  char exact[24];
  ASSERT_EQ(dtoaenv_formate(env, 15, sizeof exact, exact, -1.234567890123456e-100), 1);
  EXPECT_STREQ(exact, "-1.234567890123456e-100");
  // Sign, first digit and point take 3 characters, the fraction 15 and "e-100" 5, which makes 23
  // plus the terminator.
  EXPECT_EQ(std::strlen(exact), 23u);
}

TEST_F(Dtoa, FormatF) {
  char buf[32];
  struct Case {
    int count;
    double x;
    const char *text;
  };
  // Finite values keep their point even with no digits after it, as in "12.". Surplus digits are
  // cut in the 3.14159 row, giving 3.1415 instead of 3.1416.
  const Case cases[] = {
      {2, 1e20, "100000000000000000000."}, {2, -0.0625, "-0.06"}, {3, 12.0, "12."},
      {0, 0.5, "0."},                       {4, 3.14159, "3.1415"}, {2, 0.0, "0."},
      {5, 1.5e-3, "0.0015"},                {1, NAN, "NaN"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(dtoaenv_formatf(env, c.count, sizeof buf, buf, c.x), 1) << c.x;
    EXPECT_STREQ(buf, c.text);
  }
  EXPECT_EQ(dtoaenv_formatf(env, 2, 15, buf, 1.0), 0);
  // Infinities and NaN need no room for digits.
  char small[16];
  ASSERT_EQ(dtoaenv_formatf(env, 12, sizeof small, small, -INFINITY), 1);
  EXPECT_STREQ(small, "Infinity");
  // The size passed is 24 although buf holds 32 bytes, so the refusal comes from the argument. 1e5
  // has decpt 6, the middle term of the sum.
  EXPECT_EQ(dtoaenv_formatf(env, 20, 24, buf, 1e5), 0);  // 20 + 6 + 3 > 24
  EXPECT_EQ(dtoaenv_formatf(env, 13, 16, buf, 0.5), 0);  // decpt 0 needs count + 4
}

// Digits of to_chars in scientific form: the oracle for modes 0 and 2.
std::string oracle(double x, int precision, int *decpt) {
  char buf[64];
  // Without a precision to_chars gives the shortest text that reads back to the same double, which
  // is what mode 0 promises. It writes no terminator, so one is added before strchr runs.
  auto r = precision < 0 ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific)
                         : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific,
                                         precision);
  *r.ptr = 0;
  // Scientific form puts the point after the first digit, decpt before it, hence the added 1: 123
  // prints as 1.23e+02 and gives decpt 3.
  char *e = std::strchr(buf, 'e');
  *decpt = std::atoi(e + 1) + 1;
  std::string d;
  for (char *c = buf; c < e; ++c)
    if (*c >= '0' && *c <= '9') d += *c;
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  return d;
}

TEST_F(Dtoa, RandomDoublesRoundTripInEveryMode) {
  // The fixed seed makes a failing value reproducible, and the loop ends after about ten failures
  // to keep the log readable.
  std::mt19937_64 rng(20261217);
  const int64_t kCount = checkall_size(20000, 1000000);
  int failures = 0;
  for (int64_t i = 0; i < kCount && failures < 10; ++i) {
    // Every other double has a moderate binary exponent (|x| within 2^-100 and
    // 2^100), where most conversions run on narrow integers; the others take
    // any bit pattern.
    uint64_t bits = rng();
    // The mask keeps the sign and the 52 mantissa bits. The new exponent field runs from 923 to
    // 1122, which with the bias of 1023 means 2^-100 to 2^99.
    if (i & 1) bits = (bits & 0x800FFFFFFFFFFFFFull) | ((923 + (bits >> 52) % 200) << 52);
    double x = frombits(bits);
    if (!std::isfinite(x)) continue;
    int dp0, sign;
    std::string d0 = digits(0, 0, x, &dp0, &sign);
    int odp;
    std::string o = oracle(std::fabs(x), -1, &odp);
    if (d0 != o || dp0 != odp) {
      ++failures;
      ADD_FAILURE() << "mode 0 of " << x << ": " << d0 << " " << dp0 << " vs " << o << " " << odp;
    }
    if (bitsof(readback(d0, dp0, sign)) != bitsof(x)) {
      ++failures;
      ADD_FAILURE() << "mode 0 does not read back: " << x;
    }
    // Modes 1, 4, 5 stop at a round-trip string; 2 and 3 at 17 significant digits.
    const int modes[5][2] = {{1, 0}, {2, 17}, {3, 18 - dp0}, {4, 17}, {5, 18 - dp0}};
    for (const auto &m : modes) {
      int dp;
      std::string d = digits(m[0], m[1], x, &dp, &sign);
      if (bitsof(readback(d, dp, sign)) != bitsof(x)) {
        ++failures;
        ADD_FAILURE() << "mode " << m[0] << " does not read back: " << x;
      }
    }
    // Mode 2 with fewer digits agrees with the correctly rounded oracle.
    int nd = 1 + static_cast<int>(i % 17);
    int dp2;
    std::string d2 = digits(2, nd, x, &dp2, &sign);
    std::string o2 = oracle(std::fabs(x), nd - 1, &odp);
    if (d2 != o2 || dp2 != odp) {
      ++failures;
      ADD_FAILURE() << "mode 2/" << nd << " of " << x << ": " << d2 << " vs " << o2;
    }
  }
  EXPECT_EQ(failures, 0);
}

// Digits and decimal point of the C library's exact "%.*e" and "%.*f" texts.
std::string printfdigits(const char *fmt, int precision, double x, int *decpt) {
  char buf[2048];
  std::snprintf(buf, sizeof buf, fmt, precision, x);
  std::string d;
  int intdigits = 0;
  bool point = false;
  char *c = buf;
  // One loop serves both formats: it collects digits up to the exponent or the end and counts
  // those before the point.
  for (; *c && *c != 'e'; ++c) {
    if (*c == '.') {
      point = true;
    } else {
      d += *c;
      if (!point) ++intdigits;
    }
  }
  int exp = *c == 'e' ? std::atoi(c + 1) : 0;
  // Leading zeros move the point: 0.00123 at five places gives digits 000123, one of them before
  // the point and three leading zeros, so decpt is 1 - 3 = -2. Text made only of zeros returns
  // empty with -precision, the form mode 3 uses.
  size_t lead = d.find_first_not_of('0');
  if (lead == std::string::npos) {
    *decpt = -precision;
    return "";
  }
  *decpt = intdigits - static_cast<int>(lead) + exp;
  d = d.substr(lead);
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  return d;
}

TEST_F(Dtoa, LongFixedDigitOutputsAreExact) {
  std::mt19937_64 rng(99);
  int failures = 0;
  for (int i = 0; i < 20000 && failures < 10; ++i) {
    uint64_t bits = rng();
    if (i & 1) bits = (bits & 0x000FFFFFFFFFFFFFull) | ((923 + (bits >> 52) % 200) << 52);
    double x = std::fabs(frombits(bits));
    if (!std::isfinite(x)) continue;
    // 18 to 77 digits is more than a round trip needs, so the exact binary value has to be
    // expanded.
    int nd = 18 + static_cast<int>(rng() % 60);
    int dp, odp;
    std::string d = digits(2, nd, x, &dp);
    std::string o = printfdigits("%.*e", nd - 1, x, &odp);
    if (d != o || dp != odp) {
      ++failures;
      ADD_FAILURE() << "mode 2/" << nd << " of " << x << ": " << d << " " << dp << " vs " << o;
    }
    int places = static_cast<int>(rng() % 41);
    d = digits(3, places, x, &dp);
    o = printfdigits("%.*f", places, x, &odp);
    if (d != o || dp != odp) {
      ++failures;
      ADD_FAILURE() << "mode 3/" << places << " of " << x << ": " << d << " " << dp << " vs " << o
                    << " " << odp;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST_F(Dtoa, RandomDecimalTextAgreesWithStrtod) {
  std::mt19937_64 rng(42);
  int failures = 0;
  for (int i = 0; i < 200000 && failures < 10; ++i) {
    int nd = 1 + static_cast<int>(rng() % 40);
    std::string t;
    if (rng() % 2) t += '-';
    // The point is left out when this is 0 or nd, so plain integers are covered as well.
    int point = static_cast<int>(rng() % (nd + 1));
    for (int k = 0; k < nd; ++k) {
      if (k == point && k > 0) t += '.';
      t += static_cast<char>('0' + rng() % 10);
    }
    // Exponents from -350 to 349 reach past both ends of the double range, so overflow and
    // underflow occur among ordinary values.
    int exp = static_cast<int>(rng() % 700) - 350;
    t += "e" + std::to_string(exp);
    char *e1, *e2;
    errno = 0;
    double a = dtoaenv_strtod(env, t.c_str(), &e1);
    int err1 = errno;
    errno = 0;
    double b = std::strtod(t.c_str(), &e2);
    int err2 = errno;
    // Both end pointers refer to the same text and can be compared directly. For errno, only the
    // presence of ERANGE has to agree.
    if (bitsof(a) != bitsof(b) || e1 != e2 || (err1 == ERANGE) != (err2 == ERANGE)) {
      ++failures;
      ADD_FAILURE() << t << ": " << a << " vs " << b << " errno " << err1 << "/" << err2;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(DtoaMemory, BlocksBeyondThePoolAreReleasedSilently) {
  // A tracking memory manager counts the bytes in use.
  sysenv *sys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(sys, nullptr);
  std::string printed;
  // The lambda captures nothing so that it can serve as a plain function pointer; the string
  // arrives through the user pointer. printed has to stay alive until the sysenv is destroyed.
  sysenv_setmsgcallback(sys, 0, &printed, [](void *u, const char *t) {
    *static_cast<std::string *>(u) += t;
  });
  uint64_t before, after;
  // Measured after the sysenv exists but before the dtoaenv does, so equal counts at the end mean
  // the dtoaenv returned everything it took.
  sysenv_getmemusage(sys, &before, nullptr);
  dtoaenv *env = dtoaenv_create(sys);
  ASSERT_NE(env, nullptr);
  // Leave the pool nearly used up, as a long-lived environment would: long
  // texts and extreme exponents then take blocks beyond it.
  env->poolnext = env->poolbase + env->poolcells - 3;
  for (int i = 0; i < 20; ++i) {
    std::string t = "0." + std::string(900 + i, '9') + "e-300";
    EXPECT_EQ(bitsof(dtoaenv_strtod(env, t.c_str(), nullptr)), bitsof(1e-300));
    std::string u = std::string(700, '7') + "e-" + std::to_string(1000 + i);
    EXPECT_EQ(bitsof(dtoaenv_strtod(env, u.c_str(), nullptr)),
              bitsof(std::strtod(u.c_str(), nullptr)));
  }
  int decpt, sign;
  // The value is 2^-1074, whose decimal expansion ends at place 1074. With 1100 places requested,
  // the exact digits come out in full with no zeros added.
  EXPECT_STREQ(dtoaenv_dtoa(env, 3, 1100, &decpt, &sign, 5e-324), "4940656458412465441765687928682213723650598026143247644255856825006755072702087518652998363616359923797965646954457177309266567103559397963987747960107818781263007131903114045278458171678489821036887186360569987307230500063874091535649843873124733972731696151400317153853980741262385655911710266585566867681870395603106249319452715914924553293054565444011274801297099995419319894090804165633245247571478690147267801593552386115501348035264934720193790268107107491703332226844753335720832431936092382893458368060106011506169809753078342277318329247904982524730776375927247874656084778203734469699533647017972677717585125660551199131504891101451037862738167250955837389733598993664809941164205702637090279242767544565229087538682506419718265533447265625");
  // The environment must be gone before the second measurement, since its own memory would
  // otherwise be counted.
  dtoaenv_destroy(&env);
  sysenv_getmemusage(sys, &after, nullptr);
  EXPECT_EQ(after, before);
  EXPECT_EQ(printed, "");
  sysenv_destroy(&sys);
}

}  // namespace dtoaenv_test_cpp
