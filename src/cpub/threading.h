// Thread identity helpers.
#ifndef KOVRA_CPUB_THREADING_H
#define KOVRA_CPUB_THREADING_H

#include <cstddef>
#include <cstdint>

// MurmurHash64A of a byte string.
uint64_t threading_murmur64a(const void *key, size_t len, uint64_t seed);
// Hash of the calling thread's identity (pthread_self), used to spread
// threads over the shards of a buffer pool.
uint64_t threading_threadhash();

#endif  // KOVRA_CPUB_THREADING_H
