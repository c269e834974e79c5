/*
 * Checks an incremental MD5 against known digests and against itself under different chunk sizes.
 * A digest takes an init, any number of updates and a final call that writes 16 bytes, which are
 * then turned into text for comparison. The contexts are local, so the tests are independent.
 */
#include "cpub/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace md5_test_cpp {

std::string hex(const uint8_t d[16]) {
  static const char *const kDigits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    s += kDigits[d[i] >> 4];
    s += kDigits[d[i] & 15];
  }
  return s;
}

std::string repeat(const std::string &s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// The chunk size must be above 0, or the loop would not advance on non-empty text. Empty text
// makes no update call at all.
std::string digestof(const std::string &text, size_t chunk) {
  md5_ctx ctx;
  md5_init(&ctx);
  for (size_t at = 0; at < text.size(); at += chunk)
    md5_update(&ctx, text.data() + at, static_cast<int32_t>(std::min(chunk, text.size() - at)));
  uint8_t d[16];
  md5_final(&ctx, d);
  return hex(d);
}

TEST(Md5, Rfc1321Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &[text, want] : vectors) EXPECT_EQ(digestof(text, 1000), want) << text;
}

TEST(Md5, ChunkedFeedingGivesTheSameDigest) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>(i * 7 + 3);
  const std::string whole = digestof(text, text.size());
  // MD5 works on 64-byte blocks and keeps the last 8 bytes of the final one for the length, so
  // sizes next to 56 and 64 stress the buffering of partial blocks.
  for (size_t chunk : {1, 55, 56, 63, 64, 65, 128})
    EXPECT_EQ(digestof(text, chunk), whole) << "chunks of " << chunk;
  // Lengths around the padding boundary.
  EXPECT_EQ(digestof(std::string(56, 'a'), 7), digestof(std::string(56, 'a'), 56));
}

TEST(Md5, EmptyAndNegativeUpdatesChangeNothing) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, "abc", 3);
  md5_update(&ctx, "xyz", 0);
  // A length of zero or below is ignored, so the digest remains that of "abc" alone.
  md5_update(&ctx, "xyz", -5);
  uint8_t d[16];
  md5_final(&ctx, d);
  EXPECT_EQ(hex(d), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, FormatJoinsBytesWithDashes) {
  md5_ctx ctx;
  md5_init(&ctx);
  uint8_t d[16];
  md5_final(&ctx, d);  // d4 1d 8c d9 8f 00 b2 04 e9 80 09 98 ec f8 42 7e
  char buf[49];
  md5_format(d, sizeof buf, buf);
  // Bytes below 16 are padded with a blank, not a zero: 00 becomes " 0" and 09 becomes " 9".
  EXPECT_STREQ(buf, "D4-1D-8C-D9-8F- 0-B2- 4-E9-80- 9-98-EC-F8-42-7E");
}

}  // namespace md5_test_cpp
