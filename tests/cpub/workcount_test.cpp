/*
 * These tests check a signed big-integer counter held as 16-bit limbs, lowest first, with a kind
 * that marks normal values, Infinity, NaN and errors. Random operands are run through both the
 * counter and the compiler's 128-bit integers, and the results must agree. Numbers too wide for
 * that are divided and then rebuilt from quotient and remainder. Fixed cases cover carries between
 * limbs, signs, overflow, the special kinds and text output. The conversion back to 128 bits also
 * checks that a result is in its normal form.
 */
#include "cpub/workcount.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace workcount_test_cpp {

using i128 = __int128;
using u128 = unsigned __int128;

// Builds a counter from limbs directly, independent of the setters.
workcount fromi128(i128 v) {
  workcount w;
  std::memset(&w, 0xA5, sizeof w);  // stale words above len must not matter
  // Negating in the unsigned type also works for the most negative value, whose magnitude has no
  // signed counterpart.
  u128 m = v < 0 ? -static_cast<u128>(v) : static_cast<u128>(v);
  w.len = 0;
  while (m) {
    // Each 32-bit word holds only 16 bits of the number: 65536 becomes the limbs 0 and 1 with len
    // 2. Zero ends up with len 0.
    w.limbs[w.len++] = static_cast<uint32_t>(m & 0xFFFF);
    m >>= 16;
  }
  w.sign = v < 0 ? -1 : 1;
  w.kind = WORKCOUNT_NORMAL;
  return w;
}

i128 toi128(const workcount &w) {
  EXPECT_EQ(w.kind, WORKCOUNT_NORMAL);
  EXPECT_LE(w.len, 8);
  if (w.len > 0) {
    // A normal value has no zero limb on top, and zero has len 0 with sign 1. Every arithmetic
    // check that goes through here tests this as well, and eight limbs are the most that fit in
    // 128 bits.
    EXPECT_NE(w.limbs[w.len - 1], 0u);
  } else {
    EXPECT_EQ(w.sign, 1);
  }
  u128 m = 0;
  for (int k = w.len - 1; k >= 0; --k) m = (m << 16) | w.limbs[k];
  return w.sign < 0 ? -static_cast<i128>(m) : static_cast<i128>(m);
}

std::string dec(i128 v) {
  if (v == 0) return "0";
  u128 m = v < 0 ? -static_cast<u128>(v) : static_cast<u128>(v);
  std::string s;
  while (m) {
    // Digits come out lowest first, so each is put in front of the others.
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  }
  return v < 0 ? "-" + s : s;
}

i128 floordiv(i128 a, i128 b) {
  i128 q = a / b;
  // C++ division truncates toward zero, but the counter rounds down. For -7 / 2 the quotient is -3
  // with remainder -1, the signs differ, and the result becomes -4.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A random value of up to `bits` bits (both signs), biased toward extreme limbs.
i128 randval(std::mt19937_64 &rng, int bits) {
  static const uint32_t special[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF};
  // With bits = 112 this picks 1 to 7 limbs, so short and long operands meet. The count must stay
  // below 8 for the signed result to hold the value.
  const int nlimbs = 1 + static_cast<int>(rng() % static_cast<uint64_t>(bits / 16));
  u128 m = 0;
  for (int k = 0; k < nlimbs; ++k) {
    const uint32_t limb = rng() % 3 == 0 ? special[rng() % 5] : static_cast<uint32_t>(rng() & 0xFFFF);
    m = (m << 16) | limb;
  }
  return rng() % 2 ? -static_cast<i128>(m) : static_cast<i128>(m);
}

TEST(Workcount, ArithmeticMatchesInt128PastTwoTo64) {
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 rng(42);
  char buf[64];
  for (int it = 0; it < 20000; ++it) {
    // Magnitudes below 2^112 keep every sum and difference far inside the 128-bit reference type.
    const i128 x = randval(rng, 112), y = randval(rng, 112);
    const workcount a = fromi128(x), b = fromi128(y);
    workcount r;

    workcount_copy(&r, &a);
    workcount_add(&r, &b);
    ASSERT_EQ(toi128(r), x + y) << dec(x) << " + " << dec(y);
    workcount_copy(&r, &a);
    workcount_sub(&r, &b);
    ASSERT_EQ(toi128(r), x - y) << dec(x) << " - " << dec(y);
    workcount_sum(&r, &a, &b);
    ASSERT_EQ(toi128(r), x + y);
    ASSERT_EQ(workcount_compare(&a, &b), x < y ? -1 : x > y ? 1 : 0);

    // The shift leaves magnitudes of at most 2^56, so a product is at most 2^112.
    const i128 xs = x >> 56, ys = y >> 56;  // small enough for an exact product
    const workcount as = fromi128(xs), bs = fromi128(ys);
    workcount_copy(&r, &as);
    workcount_mul(&r, &bs);
    ASSERT_EQ(toi128(r), xs * ys) << dec(xs) << " * " << dec(ys);

    // Only positive divisors are compared, because zero and negative ones give NaN.
    if (y > 0) {
      workcount_copy(&r, &a);
      workcount_div(&r, &b);
      ASSERT_EQ(toi128(r), floordiv(x, y)) << dec(x) << " / " << dec(y);
    }

    const int32_t i = static_cast<int32_t>(rng()), j = static_cast<int32_t>(rng());
    workcount_copy(&r, &a);
    workcount_addmuli32(&r, i, j);
    ASSERT_EQ(toi128(r), x + static_cast<i128>(i) * j);
    workcount_submuli32(&r, i, j);
    workcount_addi64(&r, static_cast<int64_t>(rng()));
    // The value is arbitrary and may be negative here, yet times 0 it must become a zero with sign
    // 1, which toi128 checks.
    workcount_muli32(&r, 0);
    ASSERT_EQ(toi128(r), 0);

    // For numbers the returned length leaves out the terminator.
    ASSERT_EQ(workcount_format(1, sizeof buf, buf, &a), static_cast<int32_t>(dec(x).size()));
    ASSERT_EQ(std::string(buf), dec(x));
    ASSERT_DOUBLE_EQ(workcount_todouble(&a), static_cast<double>(x));
  }
}

// Quotient and remainder of numbers up to 2^256 - 1, checked by q*b + r = a.
// Limbs near 0, 2^15 and 2^16 make the rare digit corrections happen.
TEST(Workcount, DivmodReconstructsWideDividends) {
  std::mt19937_64 rng(9);
  static const uint32_t special[] = {0, 1, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
  auto fill = [&](workcount &w, int len) {
    w.len = static_cast<int16_t>(len);
    for (int k = 0; k < len; ++k)
      w.limbs[k] = rng() % 2 ? special[rng() % 6] : static_cast<uint32_t>(rng() & 0xFFFF);
    // Setting the lowest bit keeps the top limb from being zero, which the normal form demands.
    w.limbs[len - 1] |= 1;
    w.sign = 1;
    w.kind = WORKCOUNT_NORMAL;
  };
  for (int it = 0; it < 40000; ++it) {
    workcount a, b, q, r, back;
    fill(a, 1 + static_cast<int>(rng() % WORKCOUNT_MAXLIMBS));
    fill(b, 1 + static_cast<int>(rng() % static_cast<uint64_t>(a.len)));
    // The dividend is passed in r, and the remainder comes back in the same place.
    workcount_copy(&r, &a);
    std::memset(&q, 0xFF, sizeof q);  // the quotient's old limbs must not leak in
    workcount_divmod(&q, &r, &b);
    ASSERT_EQ(q.kind, WORKCOUNT_NORMAL);
    // A remainder from 0 to b - 1 together with q * b + r = a fixes the quotient uniquely, so no
    // second division is needed to check it.
    ASSERT_LT(workcount_compare(&r, &b), 0);
    ASSERT_EQ(r.sign, 1);
    workcount_copy(&back, &q);
    workcount_mul(&back, &b);
    workcount_add(&back, &r);
    ASSERT_EQ(back.kind, WORKCOUNT_NORMAL);
    ASSERT_EQ(workcount_compare(&back, &a), 0) << it;
  }
}

TEST(Workcount, SettersAndLimbs) {
  workcount a;
  // 65535 is the largest value that fits one limb. The next one carries into a second, and 2^48
  // needs the fourth.
  workcount_setu64(&a, 65535);
  EXPECT_EQ(a.len, 1);
  workcount_setu64(&a, 65536);
  ASSERT_EQ(a.len, 2);
  EXPECT_EQ(a.limbs[0], 0u);
  EXPECT_EQ(a.limbs[1], 1u);
  workcount_setu64(&a, uint64_t{1} << 48);
  EXPECT_EQ(a.len, 4);
  workcount_seti64(&a, INT64_MIN);
  EXPECT_EQ(toi128(a), static_cast<i128>(INT64_MIN));
  workcount_seti32(&a, -5);
  EXPECT_EQ(toi128(a), -5);
  workcount_init(&a);
  EXPECT_EQ(a.len, 0);
  EXPECT_EQ(a.sign, 1);
}

TEST(Workcount, SignedAdditionAndCompare) {
  const struct {
    // With unlike signs the magnitudes are subtracted and the larger one gives the sign, so -10 +
    // 3 is -7. The sum 5 + -5 must come out as a zero with sign 1.
    int64_t a, b, sum;
  } cases[] = {{-10, 3, -7}, {10, -3, 7}, {3, -10, -7}, {5, -5, 0}, {0, -4, -4}, {-4, 0, -4}};
  for (const auto &c : cases) {
    workcount a, b;
    workcount_seti64(&a, c.a);
    workcount_seti64(&b, c.b);
    workcount_add(&a, &b);
    EXPECT_EQ(toi128(a), c.sum) << c.a << " + " << c.b;
  }
  const struct {
    int64_t a, b;
    // The last pair has a longer number on the left, 70000 needing two limbs, that is still
    // smaller because it is negative.
    int32_t want;
  } cmp[] = {{0, -5, 1}, {-5, -3, -1}, {7, 7, 0}, {-70000, 3, -1}};
  for (const auto &c : cmp) {
    workcount a, b;
    workcount_seti64(&a, c.a);
    workcount_seti64(&b, c.b);
    EXPECT_EQ(workcount_compare(&a, &b), c.want) << c.a << " vs " << c.b;
  }
  workcount a;
  workcount_seti64(&a, 6);
  workcount_add(&a, &a);  // aliasing
  EXPECT_EQ(toi128(a), 12);
  workcount_sub(&a, &a);
  EXPECT_EQ(toi128(a), 0);
}

TEST(Workcount, OverflowAndSpecialKinds) {
  workcount max, one, a, b;
  // All limbs full is the largest value the counter can hold, so adding 1 or doubling it must turn
  // into Infinity.
  for (int k = 0; k < WORKCOUNT_MAXLIMBS; ++k) max.limbs[k] = 0xFFFF;
  max.len = WORKCOUNT_MAXLIMBS;
  max.sign = 1;
  max.kind = WORKCOUNT_NORMAL;
  workcount_setu64(&one, 1);
  workcount_copy(&a, &max);
  workcount_add(&a, &one);
  EXPECT_EQ(a.kind, WORKCOUNT_INFINITY);
  EXPECT_EQ(a.sign, 1);
  workcount_copy(&a, &max);
  workcount_sub(&a, &one);  // no overflow downward
  EXPECT_EQ(a.kind, WORKCOUNT_NORMAL);
  workcount_copy(&a, &max);
  workcount_mulu64(&a, 2);
  EXPECT_EQ(a.kind, WORKCOUNT_INFINITY);

  workcount inf, ninf, nan, err;
  // The Infinity left by the overflow above serves as the operand, so its limbs are whatever that
  // operation left behind.
  workcount_copy(&inf, &a);
  workcount_copy(&ninf, &a);
  ninf.sign = -1;
  workcount_init(&nan);
  nan.kind = WORKCOUNT_NAN;
  workcount_init(&err);
  err.kind = WORKCOUNT_ERROR;

  workcount_copy(&b, &inf);
  workcount_add(&b, &ninf);
  // Opposite infinities cancel to NaN, and an error outranks a NaN.
  EXPECT_EQ(b.kind, WORKCOUNT_NAN);
  workcount_copy(&b, &inf);
  workcount_sub(&b, &inf);
  EXPECT_EQ(b.kind, WORKCOUNT_NAN);
  workcount_copy(&b, &nan);
  workcount_add(&b, &err);
  EXPECT_EQ(b.kind, WORKCOUNT_ERROR);
  workcount_copy(&b, &inf);
  workcount_addu64(&b, 5);
  EXPECT_EQ(b.kind, WORKCOUNT_INFINITY);
  workcount_setu64(&b, 5);
  workcount_sub(&b, &inf);
  EXPECT_EQ(b.kind, WORKCOUNT_INFINITY);
  EXPECT_EQ(b.sign, -1);
  workcount_copy(&b, &ninf);
  workcount_muli32(&b, -3);
  EXPECT_EQ(b.kind, WORKCOUNT_INFINITY);
  EXPECT_EQ(b.sign, 1);
  // Infinity times 0 is a normal zero here, not NaN as in floating point.
  workcount_copy(&b, &inf);
  workcount_muli32(&b, 0);
  EXPECT_EQ(b.kind, WORKCOUNT_NORMAL);
  EXPECT_EQ(b.len, 0);

  // Zero plus Infinity is Infinity, and stays so when multiplied.
  workcount_init(&b);
  workcount_add(&b, &inf);
  workcount_muli32(&b, 5);
  EXPECT_EQ(b.kind, WORKCOUNT_INFINITY);

  // Division: b <= 0 gives NaN; Infinity over a number stays; a number over
  // Infinity is zero.
  const struct {
    int64_t a, b, q;
  } divs[] = {{-7, 2, -4}, {7, 2, 3}, {-1, 2, -1}, {6, 3, 2}, {-6, 3, -2}, {0, 5, 0}};
  for (const auto &c : divs) {
    workcount_seti64(&b, c.a);
    workcount_divu64(&b, static_cast<uint64_t>(c.b));
    EXPECT_EQ(toi128(b), c.q) << c.a << " / " << c.b;
  }
  for (int64_t d : {0, -2}) {
    workcount_seti64(&a, d);
    workcount_seti64(&b, 7);
    workcount_div(&b, &a);
    EXPECT_EQ(b.kind, WORKCOUNT_NAN) << d;
  }
  workcount_copy(&b, &inf);
  workcount_divu64(&b, 3);
  EXPECT_EQ(b.kind, WORKCOUNT_INFINITY);
  workcount_setu64(&b, 3);
  workcount_div(&b, &inf);
  EXPECT_EQ(toi128(b), 0);
  workcount_copy(&b, &inf);
  workcount_div(&b, &inf);
  EXPECT_EQ(b.kind, WORKCOUNT_NAN);

  // Infinity converts to 0.0, so a caller has to look at kind before trusting the double.
  EXPECT_EQ(workcount_todouble(&inf), 0.0);
}

TEST(Workcount, Log2AndDouble) {
  // The result is the position of the highest set bit, rounded down: 65535 gives 15 and 65536
  // gives 16. Zero has no such bit and gives -1.
  const struct {
    uint64_t v;
    int32_t log2;
  } cases[] = {{0, -1}, {1, 0}, {65535, 15}, {65536, 16}, {uint64_t{1} << 63, 63}};
  for (const auto &c : cases) {
    workcount a;
    workcount_setu64(&a, c.v);
    EXPECT_EQ(workcount_log2(&a), c.log2) << c.v;
    EXPECT_EQ(workcount_todouble(&a), static_cast<double>(c.v));
  }
}

TEST(Workcount, Format) {
  char buf[256];
  workcount a;
  // Mode 0 is hexadecimal, mode 1 decimal, and mode 2 lists the limbs from the top with colons, so
  // 2^32 is 1:0:0. The size must include the terminator: the 13 digits of 2^40 fit in 14 bytes but
  // not in 13.
  const struct {
    int32_t mode;
    int64_t value;
    int64_t size;
    const char *text;  // nullptr: did not fit
    int32_t result;
  } cases[] = {
      {1, int64_t{1} << 40, 256, "1099511627776", 13},
      {1, int64_t{1} << 40, 5, nullptr, 0},
      {1, int64_t{1} << 40, 14, "1099511627776", 13},
      {1, int64_t{1} << 40, 13, nullptr, 0},
      {2, -(65536 + 1), 256, "-1:1", 4},
      {2, int64_t{1} << 32, 256, "1:0:0", 5},
      {2, int64_t{1} << 32, 5, nullptr, 0},
      {0, 255, 256, "FF", 2},
      {0, -0xABCDEF12345, 256, "-ABCDEF12345", 12},
      {1, 0, 256, "0", 1},
      {2, 0, 2, "0", 1},
      {1, -9, 256, "-9", 2},
  };
  for (const auto &c : cases) {
    workcount_seti64(&a, c.value);
    EXPECT_EQ(workcount_format(c.mode, c.size, buf, &a), c.result) << c.mode << " " << c.value;
    if (c.text) {
      EXPECT_STREQ(buf, c.text);
    }
  }
  EXPECT_EQ(workcount_format(1, 0, buf, &a), 0);
  buf[0] = 'x';
  EXPECT_EQ(workcount_format(1, 1, buf, &a), 0);
  // With room for a single byte the buffer still ends up as an empty string.
  EXPECT_EQ(buf[0], '\0');

  // For the special kinds the result does count the terminator, unlike for numbers: Infinity has 8
  // letters and returns 9.
  const struct {
    int32_t kind, sign;
    const char *text;
    int32_t result;
  } specials[] = {{WORKCOUNT_INFINITY, 1, "Infinity", 9},
                  {WORKCOUNT_INFINITY, -1, "-Infinity", 10},
                  {WORKCOUNT_NAN, 1, "NAN", 4},
                  {WORKCOUNT_ERROR, 1, "Error", 6}};
  for (const auto &s : specials) {
    a.kind = s.kind;
    a.sign = static_cast<int16_t>(s.sign);
    EXPECT_EQ(workcount_format(0, 64, buf, &a), s.result);
    EXPECT_STREQ(buf, s.text);
    EXPECT_EQ(workcount_format(0, s.result - 1, buf, &a), 0);  // no room for the terminator
  }
}

}  // namespace workcount_test_cpp
