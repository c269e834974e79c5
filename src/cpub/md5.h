// MD5 digest (RFC 1321), used for content fingerprints in debug output.
#ifndef KOVRA_CPUB_MD5_H
#define KOVRA_CPUB_MD5_H

#include <cstddef>
#include <cstdint>

struct md5_ctx {
  uint32_t count[2];  // message length in bits, low word first
  uint32_t state[4];  // A, B, C, D
  uint8_t buffer[64]; // partial block
};

void md5_init(md5_ctx *ctx);
// Adds n bytes; nothing for n <= 0.
void md5_update(md5_ctx *ctx, const void *data, int32_t n);
// The compression function on one 64-byte block.
void md5_transform(md5_ctx *ctx, const uint8_t block[64]);
// Pads, and writes the 16-byte digest.
void md5_final(md5_ctx *ctx, uint8_t digest[16]);

// The digest as 16 hexadecimal bytes joined by "-" ("%2X", so bytes below 0x10 show
// a leading blank); size must exceed 48.
void md5_format(const uint8_t digest[16], size_t size, char *buffer);

#endif  // KOVRA_CPUB_MD5_H
