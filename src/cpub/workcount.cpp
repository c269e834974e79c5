// Multi-precision work counter. Magnitudes are base-65536 digits in 32-bit
// words, so every digit product and carry fits in plain 32/64-bit arithmetic.
#include "cpub/workcount.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kBase = 65536;
constexpr uint32_t kMask = 0xFFFF;

// Compares two magnitudes given as digit arrays with their lengths.
int cmpmag(const uint32_t *x, int xl, const uint32_t *y, int yl) {
  // Comparing lengths first is valid only while neither magnitude has a zero top digit, which is
  // why results are trimmed with toplen.
  if (xl != yl) return xl < yl ? -1 : 1;
  for (int k = xl - 1; k >= 0; --k)
    if (x[k] != y[k]) return x[k] < y[k] ? -1 : 1;
  return 0;
}

int toplen(const uint32_t *x, int n) {
  while (n > 0 && x[n - 1] == 0) --n;
  return n;
}

// The limbs are left as they were, because len alone bounds what may be read.
void setzero(workcount *a) {
  a->len = 0;
  a->sign = 1;
  a->kind = WORKCOUNT_NORMAL;
}

// Error wins over NaN; returns true when the result kind was decided here.
bool combinebad(workcount *a, int32_t bkind) {
  if (a->kind == WORKCOUNT_ERROR || bkind == WORKCOUNT_ERROR) {
    a->kind = WORKCOUNT_ERROR;
    return true;
  }
  if (a->kind == WORKCOUNT_NAN || bkind == WORKCOUNT_NAN) {
    a->kind = WORKCOUNT_NAN;
    return true;
  }
  // From here the caller has only Normal and Infinity to tell apart.
  return false;
}

// x -= y for magnitudes with |x| >= |y|; returns the new length of x.
int submag(uint32_t *x, int xl, const uint32_t *y, int yl) {
  int32_t borrow = 0;
  for (int k = 0; k < xl; ++k) {
    // Subtracting 1 from 65536 (digits 0, 1) gives t = -1 at the low digit, stored as 65535 with a
    // borrow; the next digit becomes 1 - 0 - 1 = 0 and toplen cuts the length to 1.
    int32_t t = static_cast<int32_t>(x[k]) - (k < yl ? static_cast<int32_t>(y[k]) : 0) - borrow;
    borrow = t < 0;
    x[k] = static_cast<uint32_t>(t + (borrow ? static_cast<int32_t>(kBase) : 0));
    // Once y is used up and no borrow is left, the higher digits of x stay as they are.
    if (k >= yl && !borrow) break;
  }
  return toplen(x, xl);
}

// Magnitude division u / v (v has n >= 1 digits, u has m >= n digits):
// quotient digits into q (m - n + 1 of them) and remainder into r (n digits).
void divmag(const uint32_t *u, int m, const uint32_t *v, int n, uint32_t *q, uint32_t *r) {
  // A one-digit divisor needs its own path, as the general one reads the divisor's second digit,
  // vn[n - 2].
  if (n == 1) {
    uint32_t rem = 0;
    for (int k = m - 1; k >= 0; --k) {
      // rem is below v[0] and so below 65536, which keeps the shifted value within 32 bits.
      uint32_t cur = (rem << 16) | u[k];
      q[k] = cur / v[0];
      rem = cur % v[0];
    }
    r[0] = rem;
    return;
  }
  // Normalise so that the divisor's top digit has its high bit set.
  int s = __builtin_clz(v[n - 1]) - 16;
  uint32_t vn[WORKCOUNT_MAXLIMBS];
  uint32_t un[WORKCOUNT_MAXLIMBS + 1];
  for (int k = n - 1; k > 0; --k) vn[k] = ((v[k] << s) | (v[k - 1] >> (16 - s))) & kMask;
  vn[0] = (v[0] << s) & kMask;
  // Shifting the dividend left can push bits out of its top digit, so un has one digit more than
  // u. Both operands shift by the same s, which leaves the quotient unchanged and scales the
  // remainder by 2^s.
  un[m] = u[m - 1] >> (16 - s);
  for (int k = m - 1; k > 0; --k) un[k] = ((u[k] << s) | (u[k - 1] >> (16 - s))) & kMask;
  un[0] = (u[0] << s) & kMask;
  if (s == 0) un[m] = 0;

  for (int j = m - n; j >= 0; --j) {
    // Schoolbook long division from the top: each quotient digit is estimated from the two leading
    // digits of the running remainder and the leading digit of the divisor. The high bit set in
    // that divisor digit keeps the estimate close.
    int64_t num = static_cast<int64_t>(un[j + n]) * kBase + un[j + n - 1];
    int64_t qhat = num / vn[n - 1];
    int64_t rhat = num % vn[n - 1];
    // The divisor's second digit corrects the estimate, leaving it at most one too large. For 2^32
    // / 65537 the last step estimates 65536, is cut to 65535 here, and the remainder ends as 1.
    while (qhat >= kBase || qhat * vn[n - 2] > rhat * kBase + un[j + n - 2]) {
      --qhat;
      rhat += vn[n - 1];
      // From here on rhat * kBase exceeds any possible left side of the test, so more rounds would
      // change nothing.
      if (rhat >= kBase) break;
    }
    // Multiply and subtract.
    int64_t borrow = 0;
    int64_t carry = 0;
    for (int i = 0; i < n; ++i) {
      int64_t p = qhat * vn[i] + carry;
      carry = p >> 16;
      int64_t t = static_cast<int64_t>(un[i + j]) - (p & kMask) - borrow;
      borrow = t < 0;
      un[i + j] = static_cast<uint32_t>(t + (borrow ? kBase : 0));
    }
    int64_t t = static_cast<int64_t>(un[j + n]) - carry - borrow;
    if (t < 0) {
      // qhat was one too large: add the divisor back.
      un[j + n] = static_cast<uint32_t>(t + kBase);
      --qhat;
      uint32_t c = 0;
      for (int i = 0; i < n; ++i) {
        uint32_t sum = un[i + j] + vn[i] + c;
        un[i + j] = sum & kMask;
        c = sum >> 16;
      }
      // The carry out of this digit is masked away; it cancels the borrow that made t negative.
      un[j + n] = (un[j + n] + c) & kMask;
    } else {
      un[j + n] = static_cast<uint32_t>(t);
    }
    q[j] = static_cast<uint32_t>(qhat);
  }
  // Undoes the normalising shift; the remainder is smaller than the divisor, so it fits in n
  // digits.
  for (int k = 0; k < n; ++k)
    r[k] = s == 0 ? un[k] : (((un[k] >> s) | (un[k + 1] << (16 - s))) & kMask);
}

}  // namespace

void workcount_init(workcount *a) { setzero(a); }

void workcount_copy(workcount *a, const workcount *b) {
  // A self-copy must stop here, since memcpy may not be given overlapping ranges.
  if (a == b) return;
  std::memcpy(a->limbs, b->limbs, sizeof(uint32_t) * static_cast<size_t>(b->len));
  a->len = b->len;
  a->sign = b->sign;
  a->kind = b->kind;
}

void workcount_setu64(workcount *a, uint64_t v) {
  setzero(a);
  // Yields at most four digits and none for 0, so the top digit is non-zero: 0x12345 becomes
  // 0x2345, 1.
  while (v) {
    a->limbs[a->len++] = static_cast<uint32_t>(v & kMask);
    v >>= 16;
  }
}

void workcount_seti64(workcount *a, int64_t v) {
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude 2^63 has
  // no signed form.
  workcount_setu64(a, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
  if (v < 0) a->sign = -1;
}

void workcount_seti32(workcount *a, int32_t v) { workcount_seti64(a, v); }

int32_t workcount_compare(const workcount *a, const workcount *b) {
  if (a->sign != b->sign) return a->sign < b->sign ? -1 : 1;
  int m = cmpmag(a->limbs, a->len, b->limbs, b->len);
  // For two negatives the larger magnitude is the smaller number: -5 against -3 gives m = 1 and
  // the result -1.
  return a->sign > 0 ? m : -m;
}

// Adds the magnitude of b under the sign s and ignores b->sign, so one routine serves both
// workcount_add and workcount_sub.
void workcount_addsigned(workcount *a, const workcount *b, int16_t s) {
  if (combinebad(a, b->kind)) return;
  if (a->kind == WORKCOUNT_INFINITY || b->kind == WORKCOUNT_INFINITY) {
    if (b->kind != WORKCOUNT_INFINITY) return;  // Infinity plus a number
    if (a->kind != WORKCOUNT_INFINITY) {
      a->kind = WORKCOUNT_INFINITY;
      a->sign = s;
    } else if (a->sign != s) {
      a->kind = WORKCOUNT_NAN;  // Infinity minus Infinity
    }
    return;
  }
  // Copy b's digits first: b may be a itself.
  uint32_t bl[WORKCOUNT_MAXLIMBS];
  const int bn = b->len;
  std::memcpy(bl, b->limbs, sizeof(uint32_t) * static_cast<size_t>(bn));
  const int an = a->len;
  if (bn == 0) return;
  if (a->sign == s || an == 0) {
    // A zero carries sign +1, so it has to take over s: 0 plus -5 must give -5.
    if (an == 0) a->sign = s;
    const int n = std::max(an, bn);
    uint32_t carry = 0;
    for (int k = 0; k < n; ++k) {
      // The largest sum is 65535 + 65535 + 1 = 131071, so the carry is 0 or 1 and a new top digit
      // can only be 1.
      uint32_t t = (k < an ? a->limbs[k] : 0) + (k < bn ? bl[k] : 0) + carry;
      a->limbs[k] = t & kMask;
      carry = t >> 16;
    }
    if (carry) {
      // A carry out of the sixteenth digit is an overflow past 256 bits; the sign stays, so the
      // Infinity has the direction of the sum.
      if (n == WORKCOUNT_MAXLIMBS) {
        a->len = WORKCOUNT_MAXLIMBS;
        a->kind = WORKCOUNT_INFINITY;
        return;
      }
      a->limbs[n] = 1;
      a->len = static_cast<int16_t>(n + 1);
    } else {
      a->len = static_cast<int16_t>(n);
    }
    return;
  }
  if (cmpmag(a->limbs, an, bl, bn) >= 0) {
    a->len = static_cast<int16_t>(submag(a->limbs, an, bl, bn));
    // A full cancellation such as -5 plus 5 must return to sign +1, because workcount_compare
    // looks at the sign before the digits.
    if (a->len == 0) a->sign = 1;
  } else {
    // submag needs the larger magnitude on the left, so |b| - |a| is formed in a scratch copy and
    // takes b's side: 3 plus -5 gives 2 with sign -1.
    uint32_t x[WORKCOUNT_MAXLIMBS];
    std::memcpy(x, bl, sizeof(uint32_t) * static_cast<size_t>(bn));
    int n = submag(x, bn, a->limbs, an);
    std::memcpy(a->limbs, x, sizeof(uint32_t) * static_cast<size_t>(n));
    a->len = static_cast<int16_t>(n);
    a->sign = s;
  }
}

void workcount_add(workcount *a, const workcount *b) { workcount_addsigned(a, b, b->sign); }

void workcount_sub(workcount *a, const workcount *b) {
  workcount_addsigned(a, b, static_cast<int16_t>(-b->sign));
}

void workcount_sum(workcount *c, const workcount *a, const workcount *b) {
  // a may be c too, in which case the second copy does nothing.
  workcount tmp;
  workcount_copy(&tmp, b);  // b may be c
  workcount_copy(c, a);
  workcount_add(c, &tmp);
}

void workcount_mul(workcount *a, const workcount *b) {
  if (combinebad(a, b->kind)) return;
  // Computed before a is changed, so that b may be a itself.
  const int16_t sign = static_cast<int16_t>(a->sign * b->sign);
  const bool ainf = a->kind == WORKCOUNT_INFINITY;
  const bool binf = b->kind == WORKCOUNT_INFINITY;
  if (ainf || binf) {
    // Only a genuine zero annihilates an Infinity; the length an Infinity
    // carries from its past is not its value.
    if ((!ainf && a->len == 0) || (!binf && b->len == 0)) {
      setzero(a);
    } else {
      a->kind = WORKCOUNT_INFINITY;
      a->sign = sign;
    }
    return;
  }
  if (a->len == 0 || b->len == 0) {
    setzero(a);
    return;
  }
  // Products are gathered per column with carries left for later. A column gets at most 16
  // products below 2^32, far from overflowing 64 bits. The separate array also keeps a's digits
  // intact while they are still being read.
  uint64_t acc[2 * WORKCOUNT_MAXLIMBS] = {};
  for (int j = 0; j < b->len; ++j)
    for (int k = 0; k < a->len; ++k)
      acc[j + k] += static_cast<uint64_t>(a->limbs[k]) * b->limbs[j];
  // A product has at most an + bn digits, so no carry is left after the last column; its top digit
  // may be zero and is trimmed below.
  const int n = a->len + b->len;
  uint64_t carry = 0;
  for (int k = 0; k < n; ++k) {
    acc[k] += carry;
    carry = acc[k] >> 16;
    acc[k] &= kMask;
  }
  int len = n;
  while (len > 0 && acc[len - 1] == 0) --len;
  if (len > WORKCOUNT_MAXLIMBS) {
    a->kind = WORKCOUNT_INFINITY;  // keeps its (non-zero) length
    a->sign = sign;
    return;
  }
  for (int k = 0; k < len; ++k) a->limbs[k] = static_cast<uint32_t>(acc[k]);
  a->len = static_cast<int16_t>(len);
  a->sign = sign;
}

// r is both dividend and remainder. q must be a different object from r and b, since it is zeroed
// before their digits are read. Infinity on either side counts as NaN here; workcount_div sorts
// those cases out before calling.
void workcount_divmod(workcount *q, workcount *r, const workcount *b) {
  int32_t bad = WORKCOUNT_NORMAL;
  if (r->kind == WORKCOUNT_ERROR || b->kind == WORKCOUNT_ERROR)
    bad = WORKCOUNT_ERROR;
  else if (r->kind != WORKCOUNT_NORMAL || b->kind != WORKCOUNT_NORMAL || b->len == 0 ||
           b->sign < 0 || r->sign < 0)
    bad = WORKCOUNT_NAN;
  if (bad != WORKCOUNT_NORMAL) {
    setzero(q);
    q->kind = bad;
    r->kind = bad;
    return;
  }
  setzero(q);
  // With a smaller dividend the quotient is 0 and r already is the remainder; divmag also requires
  // at least as many digits in r as in b.
  if (cmpmag(r->limbs, r->len, b->limbs, b->len) < 0) return;
  uint32_t qd[WORKCOUNT_MAXLIMBS] = {};
  uint32_t rd[WORKCOUNT_MAXLIMBS];
  divmag(r->limbs, r->len, b->limbs, b->len, qd, rd);
  // The top quotient digit can be zero: 65536 / 2 gives the digits 32768, 0 and so length 1.
  const int qn = toplen(qd, r->len - b->len + 1);
  std::memcpy(q->limbs, qd, sizeof(uint32_t) * static_cast<size_t>(qn));
  q->len = static_cast<int16_t>(qn);
  const int rn = toplen(rd, b->len);
  std::memcpy(r->limbs, rd, sizeof(uint32_t) * static_cast<size_t>(rn));
  r->len = static_cast<int16_t>(rn);
  r->sign = 1;
}

void workcount_div(workcount *a, const workcount *b) {
  if (combinebad(a, b->kind)) return;
  if (b->sign < 0 || b->len == 0) {
    a->kind = WORKCOUNT_NAN;
    return;
  }
  const bool ainf = a->kind == WORKCOUNT_INFINITY;
  const bool binf = b->kind == WORKCOUNT_INFINITY;
  if (ainf && binf) {
    a->kind = WORKCOUNT_NAN;
    return;
  }
  if (ainf) return;
  if (binf) {
    setzero(a);
    return;
  }
  const int16_t s = a->sign;
  workcount q;
  // workcount_divmod takes no negative dividend, so the magnitude is divided and the sign put back
  // afterwards.
  a->sign = 1;
  workcount_divmod(&q, a, b);
  if (q.len > 0) q.sign = s;
  // Moves a truncated negative quotient down to the floor: -7 / 2 gives 3 remainder 1, then -3,
  // then -4. For -1 / 2 the quotient is a plain 0 and becomes -1.
  if (s < 0 && a->len > 0) workcount_addi64(&q, -1);
  workcount_copy(a, &q);
}

void workcount_addu64(workcount *a, uint64_t v) {
  workcount t;
  workcount_setu64(&t, v);
  workcount_add(a, &t);
}

void workcount_subu64(workcount *a, uint64_t v) {
  workcount t;
  workcount_setu64(&t, v);
  workcount_sub(a, &t);
}

void workcount_mulu64(workcount *a, uint64_t v) {
  workcount t;
  workcount_setu64(&t, v);
  workcount_mul(a, &t);
}

// A v of 0 turns an ordinary or infinite a into NaN.
void workcount_divu64(workcount *a, uint64_t v) {
  workcount t;
  workcount_setu64(&t, v);
  workcount_div(a, &t);
}

void workcount_addi64(workcount *a, int64_t v) {
  workcount t;
  workcount_seti64(&t, v);
  workcount_add(a, &t);
}

void workcount_addmuli32(workcount *a, int32_t x, int32_t y) {
  // Widening before the multiplication keeps the product exact; its largest magnitude is 2^62.
  workcount_addi64(a, static_cast<int64_t>(x) * y);
}

void workcount_submuli32(workcount *a, int32_t x, int32_t y) {
  workcount t;
  workcount_seti64(&t, static_cast<int64_t>(x) * y);
  workcount_sub(a, &t);
}

void workcount_muli32(workcount *a, int32_t x) {
  workcount t;
  workcount_seti32(&t, x);
  workcount_mul(a, &t);
}

double workcount_todouble(const workcount *a) {
  // The special kinds all read as 0.0, so a caller that must tell them from zero has to look at
  // kind.
  if (a->kind != WORKCOUNT_NORMAL) return 0.0;
  double x = 0.0;
  for (int k = a->len - 1; k >= 0; --k) x = x * 65536.0 + a->limbs[k];
  return a->sign < 0 ? -x : x;
}

int32_t workcount_log2(const workcount *a) {
  if (a->len <= 0) return -1;
  // Full digits below the top one count 16 bits each: 65536 has length 2 and top digit 1, giving
  // 16 + 0 = 16.
  return 16 * (a->len - 1) + (31 - __builtin_clz(a->limbs[a->len - 1]));
}

int32_t workcount_format(int32_t mode, int64_t size, char *buffer, const workcount *a) {
  if (size <= 0) return 0;
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  if (a->kind != WORKCOUNT_NORMAL) {
    const char *word = a->kind == WORKCOUNT_INFINITY ? (a->sign < 0 ? "-Infinity" : "Infinity")
                       : a->kind == WORKCOUNT_NAN    ? "NAN"
                                                     : "Error";
    // The terminator is counted in the result, so NaN returns 4.
    const int64_t need = static_cast<int64_t>(std::strlen(word)) + 1;
    if (need <= size) {
      std::memcpy(buffer, word, static_cast<size_t>(need));
      return static_cast<int32_t>(need);
    }
    std::memcpy(buffer, word, static_cast<size_t>(size));  // cut, no terminator
    return 0;
  }
  if (a->len == 0) {
    buffer[0] = '0';
    buffer[1] = '\0';
    return 1;
  }
  int64_t pos = 0;
  if (a->sign < 0) buffer[pos++] = '-';
  if (mode == 2) {
    for (int k = a->len - 1; k >= 0; --k) {
      int n = std::snprintf(buffer + pos, static_cast<size_t>(size - pos),
                            k == a->len - 1 ? "%u" : ":%u", a->limbs[k]);
      // snprintf reports the length it wanted, so a value reaching the space left means the text
      // was cut.
      if (n < 0 || n >= size - pos) return 0;
      pos += n;
    }
    return static_cast<int32_t>(pos);
  }
  if (mode != 0 && mode != 1) {
    buffer[0] = '\0';
    return 0;
  }
  static const char kDigits[] = "0123456789ABCDEF";
  workcount r, q, base;
  workcount_copy(&r, a);
  r.sign = 1;
  workcount_setu64(&base, mode == 0 ? 16 : 10);
  // Marks where the digits start, so that the reversal leaves a minus sign in front.
  const int64_t first = pos;
  while (r.len > 0) {
    // Keeps one byte for the terminator; when space runs out the buffer holds reversed,
    // unterminated digits and only the 0 result is of use.
    if (pos >= size - 1) return 0;
    workcount_divmod(&q, &r, &base);
    // The remainder is one digit of the text, and a zero remainder has no limb to read. For 120 in
    // decimal the digits come out as 0, 2, 1 and are reversed at the end.
    buffer[pos++] = kDigits[r.len ? r.limbs[0] : 0];
    workcount_copy(&r, &q);
  }
  std::reverse(buffer + first, buffer + pos);
  buffer[pos] = '\0';
  return static_cast<int32_t>(pos);
}
