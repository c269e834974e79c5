/*
 * Computes MD5 incrementally over a caller-owned context. Initialise it first, add data in pieces
 * of any size, then finish once; a further message needs a fresh initialisation. Updates gather
 * bytes in the context's buffer until a 64-byte block is complete, and each block is folded into
 * the four state words. The bit count doubles as the record of how full the buffer is.
 */
#include "cpub/md5.h"

#include <cstdio>
#include <cstring>

namespace {

// Per-step additive constants: floor(2^32 × |sin(i + 1)|).
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

// Rotation amounts, four per round.
constexpr int kS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// s must lie in 1 .. 31, as a shift by 32 is undefined; the table's amounts run from 4 to 23.
inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Builds the word low byte first, so the result depends on neither the host's byte order nor the
// alignment of p.
inline uint32_t load32(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void store32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

void md5_init(md5_ctx *ctx) {
  // A zero count also marks the buffer as empty, so its bytes need no clearing.
  ctx->count[0] = ctx->count[1] = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

void md5_transform(md5_ctx *ctx, const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load32(block + 4 * i);
  uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int k;
    // Each round reads all 16 words once in its own order: round 1 starts with words 1, 6, 11,
    // round 2 with 5, 8, 11.
    switch (round) {
      case 0: f = (b & c) | (~b & d); k = i; break;
      case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
    }
    // The order matters: d and c shift along before b changes, and the sum still reads the old a,
    // which is replaced last.
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + x[k] + kT[i], kS[round][i % 4]);
    a = t;
  }
  ctx->state[0] += a;
  ctx->state[1] += b;
  ctx->state[2] += c;
  ctx->state[3] += d;
}

void md5_update(md5_ctx *ctx, const void *data, int32_t n) {
  if (n <= 0) return;
  const auto *in = static_cast<const uint8_t *>(data);
  // Bytes already buffered, taken before the count moves on.
  const uint32_t used = (ctx->count[0] >> 3) & 63;
  const uint32_t bitsadd = static_cast<uint32_t>(n) << 3;
  ctx->count[0] += bitsadd;
  // A sum smaller than its addend has wrapped, so one carries into the high word. The next line
  // adds the bits lost in the shift: n = 2^29 gives bitsadd 0 and a high part of 1.
  if (ctx->count[0] < bitsadd) ++ctx->count[1];
  ctx->count[1] += static_cast<uint32_t>(n) >> 29;

  uint32_t len = static_cast<uint32_t>(n), i = 0;
  const uint32_t room = 64 - used;
  // With 60 bytes buffered and n = 100, 4 bytes complete the first block, 64 are hashed straight
  // from the input and 32 are kept.
  if (len >= room) {
    std::memcpy(ctx->buffer + used, in, room);
    md5_transform(ctx, ctx->buffer);
    for (i = room; i + 63 < len; i += 64) md5_transform(ctx, in + i);
    std::memcpy(ctx->buffer, in + i, len - i);
  } else {
    std::memcpy(ctx->buffer + used, in, len);
  }
}

void md5_final(md5_ctx *ctx, uint8_t digest[16]) {
  uint8_t length[8];
  // The length is stored before padding, because md5_update counts the padding too.
  store32(length, ctx->count[0]);
  store32(length + 4, ctx->count[1]);
  const uint32_t used = (ctx->count[0] >> 3) & 63;
  static const uint8_t kPad[64] = {0x80};
  // Padding is 1 to 64 bytes and ends at offset 56, leaving 8 for the length: used = 55 needs 1,
  // used = 56 needs 64.
  const uint32_t padlen = used < 56 ? 56 - used : 120 - used;
  md5_update(ctx, kPad, static_cast<int32_t>(padlen));
  md5_update(ctx, length, 8);
  for (int i = 0; i < 4; ++i) store32(digest + 4 * i, ctx->state[i]);
}

void md5_format(const uint8_t digest[16], size_t size, char *buffer) {
  size_t pos = 0;
  // snprintf returns the untruncated length, so pos can pass size; the loop test then stops before
  // size - pos could wrap.
  for (int i = 0; i < 16 && pos < size; ++i)
    pos += static_cast<size_t>(
        std::snprintf(buffer + pos, size - pos, i < 15 ? "%2X-" : "%2X", digest[i]));
}
