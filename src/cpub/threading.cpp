// Thread identity helpers.
#include "cpub/threading.h"

#include <pthread.h>

#include <cstring>

uint64_t threading_murmur64a(const void *key, size_t len, uint64_t seed) {
  const uint64_t m = 0xc6a4a7935bd1e995ULL;
  const int r = 47;
  uint64_t h = seed ^ (len * m);
  const auto *data = static_cast<const unsigned char *>(key);
  // Only whole words: with len = 13 the loop covers bytes 0 to 7 and the switch mixes in the
  // remaining 5.
  const unsigned char *end = data + (len / 8) * 8;
  for (; data != end; data += 8) {
    uint64_t k;
    // Copying allows a key of any alignment. The word is in native byte order, so hashes differ
    // between little- and big-endian machines.
    std::memcpy(&k, data, 8);
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
  }
  // Entry is at the highest tail byte and falls through to data[0], whose case also multiplies; a
  // length divisible by 8 skips it all.
  switch (len & 7) {
    case 7:
      h ^= uint64_t(data[6]) << 48;
      [[fallthrough]];
    case 6:
      h ^= uint64_t(data[5]) << 40;
      [[fallthrough]];
    case 5:
      h ^= uint64_t(data[4]) << 32;
      [[fallthrough]];
    case 4:
      h ^= uint64_t(data[3]) << 24;
      [[fallthrough]];
    case 3:
      h ^= uint64_t(data[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= uint64_t(data[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= uint64_t(data[0]);
      h *= m;
  }
  h ^= h >> r;
  h *= m;
  h ^= h >> r;
  return h;
}

uint64_t threading_threadhash() {
  // The identity never changes for a thread: hash it once.
  static thread_local const uint64_t hash = [] {
    uint64_t id = static_cast<uint64_t>(pthread_self());
    return threading_murmur64a(&id, sizeof id, 0xc70f6907);
  }();
  return hash;
}
