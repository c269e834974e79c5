/*
 * Turns a four-word key into a repeatable sequence of non-negative 32-bit integers. Creation
 * spreads the key over the state array and marks it used up, so the first draw rebuilds the array.
 * Each draw then tempers one word, with another rebuild after 624. Draws change the record without
 * a lock, so threads sharing one must take turns.
 */
#include "math/randomgen.h"

#include "cpub/sysenv.h"

static const char *const kSrc = "src/math/randomgen";

namespace {

constexpr int32_t kM = 397;
constexpr uint32_t kMatrix = 0x9908b0dfu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7fffffffu;

// Arithmetic right shift of the word read as signed.
inline uint32_t sra(uint32_t x, int k) { return static_cast<uint32_t>(static_cast<int32_t>(x) >> k); }
// State words are stored signed but combined unsigned, where overflow wraps instead of being
// undefined.
inline uint32_t u(int32_t x) { return static_cast<uint32_t>(x); }
inline int32_t s(uint32_t x) { return static_cast<int32_t>(x); }

void seed(randomgen *g, const int32_t key[4]) {
  int32_t *mt = g->mt;
  mt[0] = s(19650218u);
  for (int32_t i = 1; i < RANDOMGEN_N; ++i) {
    const uint32_t p = u(mt[i - 1]);
    mt[i] = s(1812433253u * (p ^ sra(p, 30)) + static_cast<uint32_t>(i));
  }
  int32_t i = 1, j = 0;
  for (int32_t k = 0; k < RANDOMGEN_N; ++k) {
    const uint32_t p = u(mt[i - 1]);
    mt[i] = s((u(mt[i]) ^ ((p ^ sra(p, 30)) * 1664525u)) + u(key[j]) + static_cast<uint32_t>(j));
    if (++i >= RANDOMGEN_N) {
      mt[0] = mt[RANDOMGEN_N - 1];
      i = 1;
    }
    if (++j >= 4) j = 0;
  }
  // The key pass takes 624 steps over words 1 to 623, so it wraps and leaves i at 2; these 623
  // steps continue there and change each of those words once.
  for (int32_t k = 0; k < RANDOMGEN_N - 1; ++k) {
    const uint32_t p = u(mt[i - 1]);
    mt[i] = s((u(mt[i]) ^ ((p ^ sra(p, 30)) * 1566083941u)) - static_cast<uint32_t>(i));
    if (++i >= RANDOMGEN_N) {
      mt[0] = mt[RANDOMGEN_N - 1];
      i = 1;
    }
  }
  mt[0] = s(kUpper);
  g->mti = RANDOMGEN_N;
}

inline uint32_t twist(uint32_t a, uint32_t b, uint32_t far) {
  const uint32_t y = (a & kUpper) | (b & kLower);
  return far ^ sra(y, 1) ^ ((b & 1u) ? kMatrix : 0u);
}

void regenerate(randomgen *g) {
  int32_t *mt = g->mt;
  int32_t k = 0;
  for (; k < RANDOMGEN_N - kM; ++k) mt[k] = s(twist(u(mt[k]), u(mt[k + 1]), u(mt[k + kM])));
  // From k = 227 the far word is mt[k - 227], already rewritten by this pass, so the ascending
  // order matters.
  for (; k < RANDOMGEN_N - 1; ++k)
    mt[k] = s(twist(u(mt[k]), u(mt[k + 1]), u(mt[k + kM - RANDOMGEN_N])));
  mt[RANDOMGEN_N - 1] = s(twist(u(mt[RANDOMGEN_N - 1]), u(mt[0]), u(mt[kM - 1])));
  g->mti = 0;
}

}  // namespace

randomgen *randomgen_createkey(sysenv *sys, int32_t k0, int32_t k1, int32_t k2, int32_t k3) {
  randomgen *g = sysenv_allocn<randomgen>(sys, kSrc, __LINE__, 1);
  if (!g) return nullptr;
  g->sys = sys;
  g->key[0] = k0;
  g->key[1] = k1;
  g->key[2] = k2;
  g->key[3] = k3;
  seed(g, g->key);
  return g;
}

randomgen *randomgen_create(sysenv *sys) {
  return randomgen_createkey(sys, 0x123, 0x234, 0x345, 0x456);
}

int32_t randomgen_next(randomgen *g) {
  if (g->mti >= RANDOMGEN_N) regenerate(g);
  uint32_t y = u(g->mt[g->mti++]);
  y ^= sra(y, 11);
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  // The sign-filled shift keeps bit 31 in place, so the xor clears it and the result cannot be
  // negative.
  y ^= sra(y, 18);
  return s(y);
}

void randomgen_free(randomgen **gen) {
  if (!gen || !*gen) return;
  randomgen *g = *gen;
  sysenv_free(g->sys, kSrc, __LINE__, g);
}
