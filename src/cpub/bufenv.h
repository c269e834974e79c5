// Buffer pool: thread-safe temporary work buffers. Given-back buffers stay on
// per-shard free lists by power-of-two size class and are handed out again, so
// work arrays in inner loops cost no allocator call. A thread always uses the
// shard its identity hashes to. The shards are allocated with the pool but a
// shard's lock and lists are set up only when a thread first uses it, so a
// pool that one thread uses touches one shard, not all of them.
#ifndef KOVRA_CPUB_BUFENV_H
#define KOVRA_CPUB_BUFENV_H

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

struct sysenv;

enum { BUFENV_SHARDS = 513, BUFENV_CLASSES = 65 };

// The 24 bytes just below every buffer handed out.
struct bufenv_header {
  int16_t sizeclass;
  int16_t zeroflag;
  int32_t reserved;
  void *raw;            // the 2^sizeclass-byte block, for release
  bufenv_header *next;  // free-list link; NULL while handed out
};
static_assert(sizeof(bufenv_header) == 24);

struct bufenv_shard {
  pthread_mutex_t lock;
  bufenv_header *heads[BUFENV_CLASSES];
  // Keeps neighbouring shards off each other's cache lines.
  char pad[64 - (sizeof(pthread_mutex_t) + BUFENV_CLASSES * sizeof(void *)) % 64];
};

struct bufenv {
  sysenv *sys;
  unsigned char inlinebytes[8];  // handed out for zero-length requests
  uint64_t alignment;
  int16_t zeroflag;  // nonzero: fresh blocks are zeroed
  int32_t nshards;
  bufenv_shard *shards;
  // Per shard: 0 not set up, 1 being set up by a thread, 2 ready.
  std::atomic<uint8_t> ready[BUFENV_SHARDS];
};

// NULL when memory is short. Callers use alignment 64.
bufenv *bufenv_create(sysenv *sys, uint64_t alignment, int16_t zeroflag);
// Releases every buffer on the free lists (not those still handed out) and the pool.
void bufenv_destroy(bufenv **pool);
// A buffer of at least n bytes at a multiple of the alignment, or NULL when
// memory is short. n = 0 gives the pool's inline bytes (nothing to be written).
// Recycled buffers keep their old contents, also in a zeroing pool.
void *bufenv_getbuf(const char *path, int32_t line, bufenv *pool, size_t n);
// Gives a buffer back and sets the pointer to NULL.
void bufenv_releasebuf(const char *path, int32_t line, bufenv *pool, void **buffer);

// Size class of an n-byte request (smallest k with 2^k >= alignment + n + 24),
// or -1 when no block can hold it.
int32_t bufenv_sizeclass(uint64_t alignment, size_t n);

// Typed release helper.
template <typename T>
inline void bufenv_release(const char *path, int32_t line, bufenv *pool, T **buffer) {
  void *p = *buffer;
  bufenv_releasebuf(path, line, pool, &p);
  *buffer = nullptr;
}

#endif  // KOVRA_CPUB_BUFENV_H
