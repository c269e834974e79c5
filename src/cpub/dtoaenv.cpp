// Decimal conversion with exact big-integer arithmetic.
//
// Text to double: short inputs take an exact floating-point path; the others
// get an extended-precision estimate that is accepted when it lies clearly away
// from a rounding boundary, and otherwise corrected by comparing the exact
// decimal value with the candidate's half-ulp boundaries in big integers.
//
// Double to text: exact digit generation on the scaled value and the half-gaps
// to the neighbours, with shortest-string stopping rules for modes 0, 1, 4 and
// 5 and half-even rounding of the last digit in modes 2 and 3. It runs on
// 128-bit integers when every quantity fits (doubles of everyday size) and on
// big integers otherwise; both give the same digits.
#include "cpub/dtoaenv.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/dtoaenv";

// Block header; the 32-bit words follow it, least significant first.
struct dtoaenv_bigint {
  dtoaenv_bigint *next;
  int32_t k;
  int32_t maxwds;
  int32_t sign;
  int32_t wds;
};

namespace {

using Big = dtoaenv_bigint;

inline uint32_t *W(Big *b) { return reinterpret_cast<uint32_t *>(b + 1); }
inline const uint32_t *W(const Big *b) { return reinterpret_cast<const uint32_t *>(b + 1); }

inline uint64_t cellsfor(int32_t k) { return ((uint64_t{4} << k) + 35) / 8; }

inline bool inpool(const dtoaenv *env, const void *p) {
  auto *c = static_cast<const uint64_t *>(p);
  return c >= env->poolbase && c < env->poolbase + env->poolcells;
}

Big *balloc(dtoaenv *env, int32_t k) {
  sysenv_assert(env->sys, kSrc, __LINE__, k >= 0 && k < DTOAENV_CLASSES);
  Big *b = env->freelists[k];
  if (b) {
    env->freelists[k] = b->next;
  } else {
    uint64_t cells = cellsfor(k);
    if (static_cast<uint64_t>(env->poolnext - env->poolbase) + cells <= env->poolcells) {
      b = reinterpret_cast<Big *>(env->poolnext);
      env->poolnext += cells;
    } else {
      // Beyond the pool: a block of its own, recycled through the free lists and
      // released when the environment is destroyed.
      b = static_cast<Big *>(sysenv_calloc(env->sys, kSrc, __LINE__, cells, 8));
      if (!b) sysenv_fatal(env->sys, kSrc, __LINE__, "Out of memory in decimal conversion.");
    }
  }
  b->next = nullptr;
  b->k = k;
  b->maxwds = 1 << k;
  b->sign = 0;
  b->wds = 0;
  return b;
}

void bfree(dtoaenv *env, Big *b) {
  if (!b) return;
  b->next = env->freelists[b->k];
  env->freelists[b->k] = b;
}

int32_t classfor(int32_t words) {
  int32_t k = 0;
  while ((1 << k) < words) ++k;
  return k;
}

Big *bnew(dtoaenv *env, int32_t words) { return balloc(env, classfor(words < 1 ? 1 : words)); }

void trim(Big *b) {
  while (b->wds > 0 && W(b)[b->wds - 1] == 0) --b->wds;
}

Big *bcopy(dtoaenv *env, const Big *a) {
  Big *b = balloc(env, a->k);
  b->sign = a->sign;
  b->wds = a->wds;
  std::memcpy(W(b), W(a), sizeof(uint32_t) * static_cast<size_t>(a->wds));
  return b;
}

Big *fromu64(dtoaenv *env, uint64_t v) {
  Big *b = balloc(env, 1);
  W(b)[0] = static_cast<uint32_t>(v);
  W(b)[1] = static_cast<uint32_t>(v >> 32);
  b->wds = 2;
  trim(b);
  return b;
}

// b * m + a, in place when it fits.
Big *multadd(dtoaenv *env, Big *b, uint32_t m, uint32_t a) {
  uint64_t carry = a;
  uint32_t *x = W(b);
  for (int32_t i = 0; i < b->wds; ++i) {
    uint64_t y = static_cast<uint64_t>(x[i]) * m + carry;
    x[i] = static_cast<uint32_t>(y);
    carry = y >> 32;
  }
  if (carry) {
    if (b->wds >= b->maxwds) {
      Big *b1 = balloc(env, b->k + 1);
      std::memcpy(W(b1), W(b), sizeof(uint32_t) * static_cast<size_t>(b->wds));
      b1->wds = b->wds;
      bfree(env, b);
      b = b1;
    }
    W(b)[b->wds++] = static_cast<uint32_t>(carry);
  }
  return b;
}

Big *mult(dtoaenv *env, const Big *a, const Big *b) {
  if (a->wds < b->wds) std::swap(a, b);
  int32_t wc = a->wds + b->wds;
  Big *c = bnew(env, wc);
  uint32_t *xc = W(c);
  std::memset(xc, 0, sizeof(uint32_t) * static_cast<size_t>(wc));
  const uint32_t *xa = W(a), *xb = W(b);
  for (int32_t j = 0; j < b->wds; ++j) {
    uint64_t y = xb[j];
    if (!y) continue;
    uint64_t carry = 0;
    for (int32_t i = 0; i < a->wds; ++i) {
      uint64_t z = xa[i] * y + xc[i + j] + carry;
      xc[i + j] = static_cast<uint32_t>(z);
      carry = z >> 32;
    }
    xc[j + a->wds] = static_cast<uint32_t>(carry);
  }
  c->wds = wc;
  trim(c);
  return c;
}

// b * 5^k through the cached squares 5^4, 5^8, ...
Big *pow5mult(dtoaenv *env, Big *b, int32_t k) {
  static const uint32_t p05[3] = {5, 25, 125};
  if (k & 3) b = multadd(env, b, p05[(k & 3) - 1], 0);
  k >>= 2;
  if (!k) return b;
  if (!env->pow5) env->pow5 = fromu64(env, 625);
  Big *p5 = env->pow5;
  for (;;) {
    if (k & 1) {
      Big *b1 = mult(env, b, p5);
      bfree(env, b);
      b = b1;
    }
    k >>= 1;
    if (!k) break;
    if (!p5->next) p5->next = mult(env, p5, p5);
    p5 = p5->next;
  }
  return b;
}

// b * 2^n as a new block; b is released.
Big *lshift(dtoaenv *env, Big *b, int32_t n) {
  if (n <= 0 || b->wds == 0) return b;
  int32_t words = n >> 5, bits = n & 31;
  Big *c = bnew(env, b->wds + words + 1);
  uint32_t *xc = W(c);
  const uint32_t *xb = W(b);
  std::memset(xc, 0, sizeof(uint32_t) * static_cast<size_t>(words));
  if (bits) {
    uint32_t carry = 0;
    for (int32_t i = 0; i < b->wds; ++i) {
      xc[words + i] = (xb[i] << bits) | carry;
      carry = xb[i] >> (32 - bits);
    }
    xc[words + b->wds] = carry;
    c->wds = words + b->wds + 1;
  } else {
    std::memcpy(xc + words, xb, sizeof(uint32_t) * static_cast<size_t>(b->wds));
    c->wds = words + b->wds;
  }
  trim(c);
  bfree(env, b);
  return c;
}

int cmp(const Big *a, const Big *b) {
  if (a->wds != b->wds) return a->wds < b->wds ? -1 : 1;
  const uint32_t *xa = W(a), *xb = W(b);
  for (int32_t i = a->wds - 1; i >= 0; --i)
    if (xa[i] != xb[i]) return xa[i] < xb[i] ? -1 : 1;
  return 0;
}

// Sign of a + b - c, without a block for the sum.
int cmpsum(const Big *a, const Big *b, const Big *c) {
  int32_t n = a->wds > b->wds ? a->wds : b->wds;
  if (n + 1 < c->wds) return -1;
  if (n > c->wds) return 1;
  // Walk from the top keeping the difference (a + b - c) in a small window:
  // once it is 2 or more, or -2 or less, in units of the current word, lower
  // words cannot change its sign.
  const uint32_t *xa = W(a), *xb = W(b), *xc = W(c);
  int64_t d = 0;
  for (int32_t i = (n > c->wds ? n : c->wds) - 1; i >= 0; --i) {
    int64_t t = static_cast<int64_t>(i < a->wds ? xa[i] : 0) + (i < b->wds ? xb[i] : 0) -
                (i < c->wds ? xc[i] : 0);
    d = d * (int64_t{1} << 32) + t;
    if (d >= 2) return 1;
    if (d <= -2) return -1;
  }
  return d > 0 ? 1 : d < 0 ? -1 : 0;
}

// Quotient digit of b / S (known to be below 10) with b left as the remainder.
// S's top word lies in [2^27, 2^28) and b has no more words than S.
int32_t quorem(Big *b, const Big *S) {
  int32_t n = S->wds;
  if (b->wds < n) return 0;
  uint32_t *bx = W(b);
  const uint32_t *sx = W(S);
  uint32_t q = bx[n - 1] / (sx[n - 1] + 1);
  if (q) {
    uint64_t borrow = 0, carry = 0;
    for (int32_t i = 0; i < n; ++i) {
      uint64_t ys = static_cast<uint64_t>(sx[i]) * q + carry;
      carry = ys >> 32;
      uint64_t y = static_cast<uint64_t>(bx[i]) - (ys & 0xFFFFFFFFu) - borrow;
      borrow = (y >> 32) & 1;
      bx[i] = static_cast<uint32_t>(y);
    }
    trim(b);
  }
  if (cmp(b, S) >= 0) {
    ++q;
    uint64_t borrow = 0;
    for (int32_t i = 0; i < n; ++i) {
      uint64_t y = static_cast<uint64_t>(bx[i]) - sx[i] - borrow;
      borrow = (y >> 32) & 1;
      bx[i] = static_cast<uint32_t>(y);
    }
    trim(b);
  }
  return static_cast<int32_t>(q);
}

int32_t hibit(const Big *b) {  // number of significant bits
  if (b->wds == 0) return 0;
  return 32 * (b->wds - 1) + (32 - __builtin_clz(W(b)[b->wds - 1]));
}

// ---------------------------------------------------------------------------
// Double to text.

// A digit string in a block of its own: the class-tagged block, characters
// stored where the words would be.
char *rvalloc(dtoaenv *env, size_t len) {
  Big *b = bnew(env, static_cast<int32_t>((len + 1 + 3) / 4));
  return reinterpret_cast<char *>(W(b));
}

void rvfree(dtoaenv *env, char *s) {
  if (!s) return;
  Big *b = reinterpret_cast<Big *>(s) - 1;
  bfree(env, b);
}

const char *setresult(dtoaenv *env, const char *digits, size_t len) {
  char *s = rvalloc(env, len);
  std::memcpy(s, digits, len);
  s[len] = 0;
  env->lastresult = s;
  return s;
}

// Adds one to the last digit, carrying through nines. Returns true when the
// carry ran out of digits (all nines): the text becomes "1" one place higher.
bool roundup(char *digits, int32_t *len) {
  int32_t i = *len - 1;
  while (i >= 0 && digits[i] == '9') --i;
  if (i < 0) {
    digits[0] = '1';
    *len = 1;
    return true;
  }
  ++digits[i];
  *len = i + 1;
  return false;
}

enum { kMaxDigits = 800 };

}  // namespace

dtoaenv *dtoaenv_create(sysenv *sys) {
  auto *env = sysenv_callocn<dtoaenv>(sys, kSrc, __LINE__, 1);
  if (!env) return nullptr;
  env->freelists = sysenv_callocn<Big *>(sys, kSrc, __LINE__, DTOAENV_CLASSES);
  // Not zeroed: a block is set up when it is handed out, from the pool or
  // from a free list alike.
  env->poolbase = sysenv_allocn<uint64_t>(sys, kSrc, __LINE__, DTOAENV_POOLCELLS);
  if (!env->freelists || !env->poolbase) {
    sysenv_free(sys, kSrc, __LINE__, env->freelists);
    sysenv_free(sys, kSrc, __LINE__, env->poolbase);
    sysenv_free(sys, kSrc, __LINE__, env);
    return nullptr;
  }
  env->sys = sys;
  env->poolcells = DTOAENV_POOLCELLS;
  env->poolnext = env->poolbase;
  return env;
}

void dtoaenv_destroy(dtoaenv **penv) {
  if (!penv || !*penv) return;
  dtoaenv *env = *penv;
  sysenv *sys = env->sys;
  rvfree(env, env->lastresult);
  env->lastresult = nullptr;
  // Blocks taken beyond the pool are released here; pool blocks go with the pool.
  for (int32_t k = 0; k < DTOAENV_CLASSES; ++k) {
    for (Big *b = env->freelists[k]; b;) {
      Big *next = b->next;
      if (!inpool(env, b)) sysenv_free(sys, kSrc, __LINE__, b);
      b = next;
    }
  }
  for (Big *b = env->pow5; b;) {
    Big *next = b->next;
    if (!inpool(env, b)) sysenv_free(sys, kSrc, __LINE__, b);
    b = next;
  }
  sysenv_free(sys, kSrc, __LINE__, env->freelists);
  sysenv_free(sys, kSrc, __LINE__, env->poolbase);
  sysenv_free(sys, kSrc, __LINE__, env);
  *penv = nullptr;
}

namespace {

// Digit generation runs on one of two number kinds with the same operations:
// big integers in the environment's blocks, or 128-bit integers when every
// quantity of the conversion stays below 2^127 (doubles of everyday size).
// R/S is the scaled value, Mp/S and Mm/S the half-gaps to the neighbours.

struct BigNums {
  dtoaenv *env;
  Big *R, *S, *Mp, *Mm;  // Mm NULL: both half-gaps are equal
  int32_t digit() { return quorem(R, S); }
  int cmplow() const { return cmp(R, Mm ? Mm : Mp); }
  int cmphigh() const { return cmpsum(R, Mp, S); }
  int cmptwice() {  // sign of 2R - S
    R = lshift(env, R, 1);
    return cmp(R, S);
  }
  int cmpfive() {  // sign of R - 5S
    Big *S5 = multadd(env, bcopy(env, S), 5, 0);
    int c = cmp(R, S5);
    bfree(env, S5);
    return c;
  }
  bool rzero() const { return R->wds == 0; }
  void next(bool gaps) {
    R = multadd(env, R, 10, 0);
    if (gaps) {
      Mp = multadd(env, Mp, 10, 0);
      if (Mm) Mm = multadd(env, Mm, 10, 0);
    }
  }
  void release() {
    bfree(env, R);
    bfree(env, S);
    bfree(env, Mp);
    bfree(env, Mm);
  }
};

using u128 = unsigned __int128;
const u128 kLimit128 = static_cast<u128>(1) << 127;

struct SmallNums {
  u128 R, S, Mp, Mm;
  int32_t digit() {
    int32_t d = 0;
    while (R >= S) {
      R -= S;
      ++d;
    }
    return d;
  }
  static int sgn(u128 a, u128 b) { return a < b ? -1 : a > b ? 1 : 0; }
  int cmplow() const { return sgn(R, Mm); }
  int cmphigh() const { return sgn(R + Mp, S); }
  int cmptwice() { return sgn(2 * R, S); }
  int cmpfive() { return sgn(R, 5 * S); }
  bool rzero() const { return R == 0; }
  void next(bool gaps) {
    R *= 10;
    if (gaps) {
      Mp *= 10;
      Mm *= 10;
    }
  }
  void release() {}
};

// Sets up the 128-bit numbers for f * 2^e scaled by 10^-k; false when they
// would not fit. On success k is exact: 10^k <= x < 10^(k+1).
bool setup128(uint64_t f, int32_t e, bool boundary, int32_t *kio, SmallNums *n) {
  int32_t k = *kio;
  if (k > 36 || k < -36) return false;
  if (e >= 0) {
    if (e + 56 > 120) return false;
    n->R = static_cast<u128>(f) << (e + (boundary ? 2 : 1));
    n->S = boundary ? 4 : 2;
    n->Mp = static_cast<u128>(1) << (e + (boundary ? 1 : 0));
    n->Mm = static_cast<u128>(1) << e;
  } else {
    if (2 - e > 120) return false;
    n->R = static_cast<u128>(boundary ? 4 * f : 2 * f);
    n->S = static_cast<u128>(1) << ((boundary ? 2 : 1) - e);
    n->Mp = boundary ? 2 : 1;
    n->Mm = 1;
  }
  u128 p = 1;
  for (int32_t i = 0; i < (k < 0 ? -k : k); ++i) p *= 10;
  if (k > 0) {
    if (n->S > (kLimit128 - 1) / 10 / p) return false;
    n->S *= p;
  } else if (k < 0) {
    if (n->R > (kLimit128 - 1) / 100 / p) return false;
    n->R *= p;
    n->Mp *= p;
    n->Mm *= p;
  }
  if (n->S > (kLimit128 - 1) / 10) return false;
  for (;;) {
    if (n->R < n->S) {
      --k;
      n->R *= 10;
      n->Mp *= 10;
      n->Mm *= 10;
      continue;
    }
    if (n->R / 10 < n->S) break;
    if (n->S > (kLimit128 - 1) / 100) return false;
    ++k;
    n->S *= 10;
  }
  *kio = k;
  return true;
}

// The digit loop of every mode. k is exact on entry. Writes the digits (no
// trailing zeros), their count and the decimal point position.
template <typename Nums>
void generate(Nums &n, int32_t mode, int32_t ndigits, uint64_t f, int32_t k, char *digits,
              int32_t *len, int32_t *decpt) {
  int32_t point = k + 1;
  *len = 0;
  const bool shortest = mode == 0 || mode == 1 || mode == 4 || mode == 5;
  int32_t ilim;  // digit limit; < 0 none
  if (mode == 0 || mode == 1) {
    ilim = -1;
  } else if (mode == 2 || mode == 4) {
    ilim = ndigits < 1 ? 1 : ndigits;
  } else {
    int64_t lim = static_cast<int64_t>(point) + ndigits;
    if (lim <= 0) {
      // Nothing at or above the requested position: empty unless the value rounds
      // up to one unit of that position (an exact half rounds to zero).
      if (lim == 0 && n.cmpfive() > 0) {
        digits[(*len)++] = '1';
        *decpt = -ndigits + 1;
      } else {
        *decpt = -ndigits;
      }
      return;
    }
    ilim = lim > kMaxDigits ? kMaxDigits : static_cast<int32_t>(lim);
  }
  if (ilim > kMaxDigits) ilim = kMaxDigits;

  bool carried = false;
  int32_t count = 0;
  if (shortest) {
    // The boundaries count as inside when an even mantissa would win the tie on
    // reading back; mode 1 never takes them.
    const bool inclusive = mode != 1 && (f & 1) == 0;
    for (;;) {
      int32_t d = n.digit();
      int c1 = n.cmplow();
      bool low = inclusive ? c1 <= 0 : c1 < 0;
      int c2 = n.cmphigh();
      bool high = inclusive ? c2 >= 0 : c2 > 0;
      if (!low && !high && count + 1 == ilim) low = high = true;  // at the limit: round
      digits[count++] = static_cast<char>('0' + d);
      if (low && high) {
        int c3 = n.cmptwice();
        if (c3 > 0 || (c3 == 0 && (d & 1))) carried = roundup(digits, &count);
        break;
      }
      if (low) break;
      if (high) {
        carried = roundup(digits, &count);
        break;
      }
      n.next(true);
    }
  } else {
    for (;;) {
      int32_t d = n.digit();
      digits[count++] = static_cast<char>('0' + d);
      if (n.rzero()) break;
      if (count == ilim) {
        int c3 = n.cmptwice();
        if (c3 > 0 || (c3 == 0 && (d & 1))) carried = roundup(digits, &count);
        break;
      }
      n.next(false);
    }
  }
  if (carried) ++point;
  while (count > 1 && digits[count - 1] == '0') --count;
  *len = count;
  *decpt = point;
}

}  // namespace

const char *dtoaenv_dtoa(dtoaenv *env, int32_t mode, int32_t ndigits, int32_t *decpt,
                         int32_t *sign, double x) {
  rvfree(env, env->lastresult);
  env->lastresult = nullptr;
  if (mode < 0 || mode > 5) mode = 0;
  // Beyond these bounds no double has digits left to give.
  if (ndigits > 100000) ndigits = 100000;
  if (ndigits < -100000) ndigits = -100000;
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  *sign = static_cast<int32_t>(bits >> 63);
  const int32_t bexp = static_cast<int32_t>((bits >> 52) & 0x7FF);
  const uint64_t frac = bits & ((uint64_t{1} << 52) - 1);
  if (bexp == 0x7FF) {
    *decpt = 9999;
    return frac ? setresult(env, "NaN", 3) : setresult(env, "Infinity", 8);
  }
  if (bexp == 0 && frac == 0) {
    *decpt = 1;
    return setresult(env, "0", 1);
  }

  // x = f * 2^e
  const uint64_t f = bexp ? frac | (uint64_t{1} << 52) : frac;
  const int32_t e = bexp ? bexp - 1075 : -1074;
  const bool boundary = frac == 0 && bexp > 1;  // the gap below is half the gap above
  int32_t k = static_cast<int32_t>(std::floor(std::log10(std::fabs(x))));
  char digits[kMaxDigits + 8];
  int32_t len = 0;

  SmallNums small;
  if (setup128(f, e, boundary, &k, &small)) {
    generate(small, mode, ndigits, f, k, digits, &len, decpt);
    return setresult(env, digits, static_cast<size_t>(len));
  }

  BigNums n{env, nullptr, nullptr, nullptr, nullptr};
  if (e >= 0) {
    n.R = lshift(env, fromu64(env, f), e + (boundary ? 2 : 1));
    n.S = fromu64(env, boundary ? 4 : 2);
    n.Mp = lshift(env, fromu64(env, 1), e + (boundary ? 1 : 0));
    n.Mm = boundary ? lshift(env, fromu64(env, 1), e) : nullptr;
  } else {
    n.R = fromu64(env, boundary ? 4 * f : 2 * f);
    n.S = lshift(env, fromu64(env, 1), (boundary ? 2 : 1) - e);
    n.Mp = fromu64(env, boundary ? 2 : 1);
    n.Mm = boundary ? fromu64(env, 1) : nullptr;
  }
  // Scale by 10^k so that R/S lies in [1, 10).
  if (k > 0) {
    n.S = lshift(env, pow5mult(env, n.S, k), k);
  } else if (k < 0) {
    n.R = lshift(env, pow5mult(env, n.R, -k), -k);
    n.Mp = lshift(env, pow5mult(env, n.Mp, -k), -k);
    if (n.Mm) n.Mm = lshift(env, pow5mult(env, n.Mm, -k), -k);
  }
  for (;;) {
    if (cmp(n.R, n.S) < 0) {
      --k;
      n.next(true);
      continue;
    }
    // R >= 10 S? Decided by the bit lengths unless they are close.
    int32_t hr = hibit(n.R), hs = hibit(n.S);
    bool big;
    if (hr < hs + 3) {
      big = false;
    } else if (hr > hs + 4) {
      big = true;
    } else {
      Big *S10 = multadd(env, bcopy(env, n.S), 10, 0);
      big = cmp(n.R, S10) >= 0;
      bfree(env, S10);
    }
    if (!big) break;
    ++k;
    n.S = multadd(env, n.S, 10, 0);
  }
  // Give S's top word exactly four leading zero bits for the quotient digits.
  int32_t shift = (28 - (hibit(n.S) & 31) + 32) & 31;
  n.R = lshift(env, n.R, shift);
  n.S = lshift(env, n.S, shift);
  n.Mp = lshift(env, n.Mp, shift);
  if (n.Mm) n.Mm = lshift(env, n.Mm, shift);

  generate(n, mode, ndigits, f, k, digits, &len, decpt);
  n.release();
  return setresult(env, digits, static_cast<size_t>(len));
}

// ---------------------------------------------------------------------------
// Text to double.

namespace {

const double kTens[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^n in extended precision (n >= 0): exact up to 10^27, a few ulps beyond.
long double tenpow(int32_t n) {
  static const long double small[28] = {
      1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
      1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
      1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
  static const long double big[9] = {1e16L,  1e32L,   1e64L,   1e128L, 1e256L,
                                     1e512L, 1e1024L, 1e2048L, 1e4096L};
  if (n < 28) return small[n];
  long double r = small[n & 15];
  n >>= 4;
  for (int i = 0; n && i < 9; ++i, n >>= 1)
    if (n & 1) r *= big[i];
  return r;
}

struct Decimal {
  char digits[kMaxDigits + 2];
  int32_t nd;     // significant digits kept (no leading or trailing zeros)
  int64_t e10;    // value = digits * 10^e10
};

// Sign of V - h * 2^p, V the exact decimal value, given A = D * 5^max(e10, 0)
// and P5 = 5^max(-e10, 0).
int cmpvalue(dtoaenv *env, const Big *A, const Big *P5, int64_t e10, uint64_t h, int64_t p) {
  Big *b = fromu64(env, h);
  Big *rhs = mult(env, b, P5);
  bfree(env, b);
  Big *lhs = bcopy(env, A);
  int64_t mn = e10 < p ? e10 : p;
  lhs = lshift(env, lhs, static_cast<int32_t>(e10 - mn));
  rhs = lshift(env, rhs, static_cast<int32_t>(p - mn));
  int c = cmp(lhs, rhs);
  bfree(env, lhs);
  bfree(env, rhs);
  return c;
}

double fromparts(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

uint64_t tobits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// The correctly rounded |value| of dec, starting from an estimate.
double correct(dtoaenv *env, const Decimal &dec, double x) {
  Big *D = fromu64(env, 0);
  for (int32_t i = 0; i < dec.nd;) {
    uint32_t chunk = 0, scale = 1;
    for (int32_t j = 0; j < 9 && i < dec.nd; ++j, ++i) {
      chunk = chunk * 10 + static_cast<uint32_t>(dec.digits[i] - '0');
      scale *= 10;
    }
    D = multadd(env, D, scale, chunk);
  }
  Big *A = dec.e10 > 0 ? pow5mult(env, D, static_cast<int32_t>(dec.e10)) : D;
  Big *P5 = pow5mult(env, fromu64(env, 1), dec.e10 < 0 ? static_cast<int32_t>(-dec.e10) : 0);

  if (!(x > 0)) x = fromparts(1);  // the smallest subnormal
  if (std::isinf(x)) x = fromparts(0x7FEFFFFFFFFFFFFFull);
  for (;;) {
    uint64_t bits = tobits(x);
    int32_t bexp = static_cast<int32_t>(bits >> 52);
    uint64_t m = bits & ((uint64_t{1} << 52) - 1);
    int64_t q = -1074;
    if (bexp > 0) {
      m |= uint64_t{1} << 52;
      q = bexp - 1075;
    }
    int c = cmpvalue(env, A, P5, dec.e10, 2 * m + 1, q - 1);
    if (c > 0 || (c == 0 && (m & 1))) {
      x = fromparts(bits + 1);  // the next double up; past the largest it is infinity
      if (std::isinf(x) || c == 0) break;
      continue;
    }
    if (c == 0) break;
    if (m == (uint64_t{1} << 52) && bexp > 1)
      c = cmpvalue(env, A, P5, dec.e10, 4 * m - 1, q - 2);
    else
      c = cmpvalue(env, A, P5, dec.e10, 2 * m - 1, q - 1);
    if (c < 0 || (c == 0 && (m & 1))) {
      x = fromparts(bits - 1);  // the next double down (0 below the smallest)
      if (x == 0 || c == 0) break;
      continue;
    }
    break;
  }
  bfree(env, A);
  bfree(env, P5);
  return x;
}

// An extended-precision estimate, and whether it certainly rounds to the right
// double (far enough from every rounding boundary).
double estimate(const Decimal &dec, bool *sure) {
  uint64_t d19 = 0;
  int32_t used = dec.nd < 19 ? dec.nd : 19;
  for (int32_t i = 0; i < used; ++i) d19 = d19 * 10 + static_cast<uint64_t>(dec.digits[i] - '0');
  int64_t e = dec.e10 + (dec.nd - used);
  long double r = static_cast<long double>(d19);
  if (e > 0)
    r *= tenpow(static_cast<int32_t>(e));
  else if (e < 0)
    r /= tenpow(static_cast<int32_t>(-e));
  double x = static_cast<double>(r);
  *sure = false;
  if (std::isfinite(x) && std::fabs(x) >= 0x1p-1021 && std::fabs(x) < 0x1p1023) {
    long double up = (static_cast<long double>(x) + std::nextafter(x, INFINITY)) / 2;
    long double down = (static_cast<long double>(x) + std::nextafter(x, 0.0)) / 2;
    long double margin = r * 0x1p-57L;
    *sure = r - down > margin && up - r > margin;
  }
  return x;
}

bool isspace_(char c) { return c == ' ' || (c >= 9 && c <= 13); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool startsnocase(const char *s, const char *word) {
  for (; *word; ++s, ++word)
    if (lower(*s) != *word) return false;
  return true;
}
int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// NaN with an optional "(hex payload)"; s points after "nan".
double parsenan(const char *s, const char **end) {
  const uint64_t dflt = 0x7FF8000000000000ull;
  *end = s;
  if (*s != '(') return fromparts(dflt);
  const char *p = s + 1;
  while (*p >= 1 && *p <= 32) ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  uint64_t payload = 0;
  uint32_t low = 0;
  bool split = false, digits = false, gap = false;
  for (;; ++p) {
    char c = *p;
    if (c == 0) break;  // no closing parenthesis: end stays after "nan"
    int v = hexval(c);
    if (v >= 0) {
      if (gap && !split) {
        payload <<= 32;  // the low half moves up; digits now fill the low half only
        split = true;
        low = 0;
      }
      if (split)
        low = (low << 4) | static_cast<uint32_t>(v);
      else
        payload = (payload << 4) | static_cast<uint64_t>(v);
      digits = true;
      continue;
    }
    if (c >= 1 && c <= 32) {
      if (digits) gap = true;
      continue;
    }
    const char *close = std::strchr(p, ')');
    if (close) *end = close + 1;
    break;
  }
  if (split) payload = (payload & 0xFFFFFFFF00000000ull) | low;
  uint32_t hi20 = static_cast<uint32_t>(payload >> 32) & 0xFFFFF;
  uint32_t lo = static_cast<uint32_t>(payload);
  if (hi20 == 0 && lo == 0) return fromparts(dflt);
  return fromparts((uint64_t{0x7FF00000u | hi20} << 32) | lo);
}

}  // namespace

double dtoaenv_strtod(dtoaenv *env, const char *text, char **end) {
  const char *s = text;
  if (end) *end = const_cast<char *>(text);
  while (isspace_(*s)) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') {
    neg = *s == '-';
    ++s;
  }
  const double sgn = neg ? -1.0 : 1.0;

  Decimal dec;
  dec.nd = 0;
  int64_t intdigits = 0;  // significant digits before the point
  int64_t leadfrac = 0;   // zeros after the point before the first significant digit
  bool anydigit = false, seenpoint = false, sticky = false;
  int64_t total = 0;  // significant digits seen
  for (;; ++s) {
    char c = *s;
    if (c == '.' && !seenpoint) {
      seenpoint = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    anydigit = true;
    if (total == 0 && c == '0') {
      if (seenpoint) ++leadfrac;
      continue;
    }
    if (!seenpoint) ++intdigits;
    if (dec.nd < kMaxDigits)
      dec.digits[dec.nd++] = c;
    else if (c != '0')
      sticky = true;
    ++total;
  }
  if (!anydigit) {
    // A lone point is no number; otherwise try inf and nan.
    const char *t = seenpoint ? nullptr : s;
    if (t && startsnocase(t, "inf")) {
      t += startsnocase(t, "infinity") ? 8 : 3;
      if (end) *end = const_cast<char *>(t);
      return sgn * INFINITY;
    }
    if (t && startsnocase(t, "nan")) {
      const char *e;
      double v = parsenan(t + 3, &e);
      if (end) *end = const_cast<char *>(e);
      return neg ? -v : v;
    }
    return 0.0;
  }
  int64_t exp10 = 0;
  if (*s == 'e' || *s == 'E') {
    const char *t = s + 1;
    bool eneg = false;
    if (*t == '+' || *t == '-') {
      eneg = *t == '-';
      ++t;
    }
    if (*t >= '0' && *t <= '9') {
      while (*t == '0') ++t;
      int64_t v = 0;
      int32_t n = 0;
      for (; *t >= '0' && *t <= '9'; ++t, ++n)
        if (n < 9) v = v * 10 + (*t - '0');
      if (n > 8 || v > 19999) v = 19999;
      exp10 = eneg ? -v : v;
      s = t;
    }
  }
  if (end) *end = const_cast<char *>(s);
  if (total == 0) return sgn * 0.0;

  if (sticky) dec.digits[dec.nd++] = '1';
  // value = 0.d1d2... * 10^(intdigits - leadfrac + exp10)
  int64_t point = intdigits - leadfrac + exp10;
  while (dec.nd > 1 && dec.digits[dec.nd - 1] == '0') --dec.nd;
  dec.e10 = point - dec.nd;

  if (point > 310) {
    errno = ERANGE;
    return sgn * INFINITY;
  }
  if (point < -325) {
    errno = ERANGE;
    return sgn * 0.0;
  }
  double x;
  if (dec.nd <= 15 && dec.e10 >= -22 && dec.e10 <= 22 + 15 - dec.nd) {
    // Exact digits and an exact power of ten: one rounding.
    uint64_t d = 0;
    for (int32_t i = 0; i < dec.nd; ++i) d = d * 10 + static_cast<uint64_t>(dec.digits[i] - '0');
    x = static_cast<double>(d);
    if (dec.e10 < 0)
      x /= kTens[-dec.e10];
    else if (dec.e10 <= 22)
      x *= kTens[dec.e10];
    else
      x = (x * kTens[dec.e10 - 22]) * kTens[22];
  } else {
    bool sure;
    x = estimate(dec, &sure);
    if (!sure) x = correct(env, dec, x);
  }
  if (std::isinf(x) || x == 0 || x < 0x1p-1022) errno = ERANGE;
  return sgn * x;
}

// ---------------------------------------------------------------------------
// Formatting.

int32_t dtoaenv_formate(dtoaenv *env, int32_t n, uint64_t size, char *buffer, double x) {
  if (static_cast<int64_t>(size) < static_cast<int64_t>(n) + 9 || size < 16) return 0;
  int32_t decpt, sign;
  const char *d = dtoaenv_dtoa(env, 2, n < 100000 ? n + 1 : 100000, &decpt, &sign, x);
  char *o = buffer;
  if (decpt == 9999) {
    std::strcpy(o, d);
    return 1;
  }
  if (sign) *o++ = '-';
  *o++ = d[0];
  if (d[1]) {
    *o++ = '.';
    for (const char *c = d + 1; *c; ++c) *o++ = *c;
  }
  *o++ = 'e';
  *o++ = decpt >= 1 ? '+' : '-';
  int32_t e = decpt - 1 < 0 ? 1 - decpt : decpt - 1;
  char rev[12];
  int32_t k = 0;
  do {
    rev[k++] = static_cast<char>('0' + e % 10);
    e /= 10;
  } while (e);
  while (k) *o++ = rev[--k];
  *o = 0;
  return 1;
}

int32_t dtoaenv_formatf(dtoaenv *env, int32_t count, uint64_t size, char *buffer, double x) {
  if (count < 0) count = 0;
  if (size < 16) return 0;
  int32_t decpt, sign;
  const char *d = dtoaenv_dtoa(env, 0, 0, &decpt, &sign, x);
  if (decpt == 9999) {
    std::strcpy(buffer, d);
    return 1;
  }
  int64_t adec = decpt < 0 ? -static_cast<int64_t>(decpt) : decpt;
  if (static_cast<int64_t>(size) < count + adec + 3) return 0;
  if (decpt == 0 && static_cast<int64_t>(size) < static_cast<int64_t>(count) + 4) return 0;
  char *o = buffer;
  if (sign) *o++ = '-';
  size_t len = std::strlen(d);
  if (decpt <= 0) {
    *o++ = '0';
    *o++ = '.';
    int32_t after = 0;
    for (; after < -decpt && after < count; ++after) *o++ = '0';
    for (size_t i = 0; i < len && after < count; ++i, ++after) *o++ = d[i];
  } else {
    for (int32_t i = 0; i < decpt; ++i) *o++ = static_cast<size_t>(i) < len ? d[i] : '0';
    *o++ = '.';
    int32_t after = 0;
    for (size_t i = static_cast<size_t>(decpt); i < len && after < count; ++i, ++after)
      *o++ = d[i];
  }
  *o = 0;
  return 1;
}
