/*
 * Carves bit vectors out of an integer workspace and fills, clears, copies, tests, lists and
 * prints them. Filling or clearing a whole vector also writes the spare bits past n, while
 * copying, the emptiness test, listing and printing look only at bits below n. No state is kept
 * between calls: the caller owns the words, the workspace and its fill mark.
 */
#include "cpub/bitvec.h"

#include <cstdio>
#include <cstring>

#include "ivec/i32vec.h"

static const char *const kSrc = "src/cpub/bitvec";

uint32_t *bitvec_carve(sysenv *sys, int32_t n, int32_t *used, int32_t size, int32_t *workspace) {
  const int64_t words = bitvec_words(n);
  // The sum is formed in 64 bits, so a large request fails the check instead of wrapping. A vector
  // of 32 bits already needs two words here, 32 / 32 + 1.
  sysenv_assert(sys, kSrc, __LINE__, static_cast<int64_t>(size) >= *used + words);
  int32_t *v = workspace + *used;
  *used += static_cast<int32_t>(words);
  return reinterpret_cast<uint32_t *>(v);
}

uint32_t *bitvec_carve_i64(sysenv *sys, int32_t n, int64_t *used, int64_t size,
                           int32_t *workspace) {
  const int64_t words = bitvec_words(n);
  sysenv_assert(sys, kSrc, __LINE__, size >= *used + words);
  int32_t *v = workspace + *used;
  *used += words;
  return reinterpret_cast<uint32_t *>(v);
}

void bitvec_setall(int64_t n, uint32_t *v) {
  if (n > 0) std::memset(v, 0xFF, static_cast<size_t>(bitvec_words(n)) * sizeof(uint32_t));
}

void bitvec_clearall(int64_t n, uint32_t *v) {
  if (n > 0) std::memset(v, 0, static_cast<size_t>(bitvec_words(n)) * sizeof(uint32_t));
}

void bitvec_clearrange(int32_t first, int32_t end, uint32_t *v) {
  i32vec_zero(end - first, reinterpret_cast<int32_t *>(v + first));
}

int32_t bitvec_iszerorange(int32_t first, int32_t end, const uint32_t *v) {
  for (int32_t w = first; w < end; ++w)
    if (v[w] != 0) return 0;
  return 1;
}

void bitvec_clearbits(int64_t start, int64_t end, uint32_t *v) {
  for (int64_t i = start; i < end; ++i) bitvec_clearbit(v, i);
}

void bitvec_copy(int64_t n, const uint32_t *src, uint32_t *dst) {
  for (int64_t i = 0; i < n; ++i) {
    if (bitvec_test(src, i))
      bitvec_setbit(dst, i);
    else
      bitvec_clearbit(dst, i);
  }
}

void bitvec_setidx_i32(int32_t k, uint32_t *v, const int32_t *idx) {
  for (int32_t j = 0; j < k; ++j) bitvec_setbit(v, idx[j]);
}

void bitvec_clearidx_i32(int32_t k, uint32_t *v, const int32_t *idx) {
  for (int32_t j = 0; j < k; ++j) bitvec_clearbit(v, idx[j]);
}

void bitvec_setidx_i64(int64_t k, uint32_t *v, const int64_t *idx) {
  for (int64_t j = 0; j < k; ++j) bitvec_setbit(v, idx[j]);
}

void bitvec_clearidx_i64(int64_t k, uint32_t *v, const int64_t *idx) {
  for (int64_t j = 0; j < k; ++j) bitvec_clearbit(v, idx[j]);
}

int32_t bitvec_isempty(int64_t n, const uint32_t *v) {
  const int64_t full = n / 32;
  for (int64_t w = 0; w < full; ++w)
    if (v[w] != 0) return 0;
  const int64_t rest = n % 32;
  // For n = 40, word 0 is tested whole and word 1 through the mask (1 << 8) - 1 = 0xFF, so spare
  // bits left set by bitvec_setall do not count.
  if (rest > 0 && (v[full] & ((1u << rest) - 1u)) != 0) return 0;
  return 1;
}

void bitvec_collect(const uint32_t *v, int32_t start, int32_t n, int32_t *count, int32_t *list) {
  int32_t c = *count;
  int32_t i = start;
  // Single bits up to a multiple of 4, then groups of four (skipping clear
  // groups; a group never straddles a word), then the tail bit by bit.
  for (; i < n && (i & 3) != 0; ++i)
    if (bitvec_test(v, i)) list[c++] = i;
  // With start = 5 and n = 14, bits 5 to 7 are tested singly, 8 to 11 as one group, 12 and 13 in
  // the tail. As i is a multiple of 4, the shift is at most 28.
  for (; i + 4 <= n; i += 4) {
    const uint32_t group = (v[i >> 5] >> (i & 31)) & 0xFu;
    if (group == 0) continue;
    for (int32_t b = 0; b < 4; ++b)
      if (group & (1u << b)) list[c++] = i + b;
  }
  for (; i < n; ++i)
    if (bitvec_test(v, i)) list[c++] = i;
  *count = c;
}

// Text goes out in chunks that fit the message buffer of sysenv_printf.
namespace {
struct Chunked {
  sysenv *sys;
  char text[257];
  int len = 0;
  void put(const char *s) {
    const int m = static_cast<int>(std::strlen(s));
    // Stopping at 256 leaves text[256] for the terminator. A single string must not exceed 256
    // characters, because flushing makes no more room than that.
    if (len + m > 256) flush();
    std::memcpy(text + len, s, static_cast<size_t>(m));
    len += m;
  }
  void flush() {
    if (len == 0) return;
    text[len] = '\0';
    sysenv_printf(sys, "%s", text);
    len = 0;
  }
};
}  // namespace

void bitvec_print(sysenv *sys, const char *name, int64_t n, const uint32_t *v) {
  sysenv_printf(sys, "%s: ", name);
  Chunked out{sys, {}};
  for (int64_t i = 0; i < n; ++i) out.put(bitvec_test(v, i) ? "1" : "0");
  out.put("\n");
  // Nothing flushes on destruction, so without this call the last partial chunk would be lost.
  out.flush();
}

void bitvec_printset(sysenv *sys, const char *name, int64_t n, const uint32_t *v) {
  sysenv_printf(sys, "%s: ", name);
  Chunked out{sys, {}};
  char item[24];
  for (int64_t i = 0; i < n; ++i) {
    if (!bitvec_test(v, i)) continue;
    std::snprintf(item, sizeof item, " %lld", static_cast<long long>(i));
    out.put(item);
  }
  out.put("\n");
  out.flush();
}
