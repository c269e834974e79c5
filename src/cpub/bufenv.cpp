// Buffer pool over the system context.
#include "cpub/bufenv.h"

#include <sched.h>

#include <new>

#include "cpub/sysenv.h"
#include "cpub/threading.h"

static const char *const kSrc = "src/cpub/bufenv";

namespace {

// Works only on a pointer exactly as bufenv_getbuf returned it, and not on the inline bytes, which
// have no header below them.
bufenv_header *header_of(void *buffer) { return static_cast<bufenv_header *>(buffer) - 1; }

// Pools always have BUFENV_SHARDS shards; the constant lets the division fold.
// The calling thread's shard, set up on its first use. Two threads that hash
// alike may meet there: one sets it up while the other waits.
bufenv_shard &my_shard(bufenv *pool) {
  const uint64_t k = threading_threadhash() % uint64_t{BUFENV_SHARDS};
  std::atomic<uint8_t> &ready = pool->ready[k];
  bufenv_shard &shard = pool->shards[k];
  // This acquire load pairs with the release store of 2 below, so a thread that sees 2 also sees
  // the initialised lock and the emptied lists.
  if (__builtin_expect(ready.load(std::memory_order_acquire) == 2, 1)) return shard;
  uint8_t state = 0;
  // Only the thread that moves the state from 0 to 1 initialises the shard; a second
  // initialisation could drop buffers already listed or reset a lock in use.
  if (ready.compare_exchange_strong(state, 1, std::memory_order_acquire)) {
    pthread_mutex_init(&shard.lock, nullptr);
    for (auto &head : shard.heads) head = nullptr;
    ready.store(2, std::memory_order_release);
  } else {
    while (ready.load(std::memory_order_acquire) != 2) sched_yield();
  }
  return shard;
}

// A lock or unlock failure is a broken invariant: a fatal assertion.
void shard_lock(bufenv *pool, bufenv_shard &shard) {
  if (__builtin_expect(pthread_mutex_lock(&shard.lock) != 0, 0))
    sysenv_assert(pool->sys, kSrc, __LINE__, 0);
}

void shard_unlock(bufenv *pool, bufenv_shard &shard) {
  if (__builtin_expect(pthread_mutex_unlock(&shard.lock) != 0, 0))
    sysenv_assert(pool->sys, kSrc, __LINE__, 0);
}

}  // namespace

int32_t bufenv_sizeclass(uint64_t alignment, size_t n) {
  uint64_t need;
  if (__builtin_add_overflow(n, alignment + sizeof(bufenv_header), &need) ||
      need > (uint64_t{1} << 63))
    return -1;
  // For alignment 64 and n = 100, need is 100 + 64 + 24 = 188; 187 takes 8 bits, so the class is 8
  // and the block has 256 bytes. Subtracting 1 keeps an exact power of two in its own class.
  return need <= 1 ? 0 : 64 - __builtin_clzll(need - 1);
}

bufenv *bufenv_create(sysenv *sys, uint64_t alignment, int16_t zeroflag) {
  void *raw = sysenv_alloc(sys, kSrc, __LINE__, 1, sizeof(bufenv));
  if (!raw) return nullptr;
  auto *pool = new (raw) bufenv{};
  pool->sys = sys;
  pool->alignment = alignment ? alignment : 1;
  pool->zeroflag = zeroflag;
  pool->shards = static_cast<bufenv_shard *>(
      sysenv_alloc(sys, kSrc, __LINE__, BUFENV_SHARDS, sizeof(bufenv_shard)));
  if (!pool->shards) {
    // nshards is still 0 here, so bufenv_destroy skips the shard loop.
    bufenv_destroy(&pool);
    return nullptr;
  }
  pool->nshards = BUFENV_SHARDS;
  return pool;
}

void bufenv_destroy(bufenv **ppool) {
  if (!ppool || !*ppool) return;
  bufenv *pool = *ppool;
  sysenv *sys = pool->sys;
  // The lists are walked without locking, so no other thread may still be using the pool.
  for (int32_t s = 0; s < pool->nshards; ++s) {
    if (pool->ready[s].load(std::memory_order_acquire) != 2) continue;
    bufenv_shard &shard = pool->shards[s];
    for (bufenv_header *head : shard.heads) {
      while (head) {
        // The link lies inside the block about to be freed, so it is read first.
        bufenv_header *next = head->next;
        sysenv_free(sys, kSrc, __LINE__, head->raw);
        head = next;
      }
    }
    pthread_mutex_destroy(&shard.lock);
  }
  sysenv_free(sys, kSrc, __LINE__, pool->shards);
  pool->~bufenv();
  sysenv_free(sys, kSrc, __LINE__, pool);
  *ppool = nullptr;
}

void *bufenv_getbuf(const char *path, int32_t line, bufenv *pool, size_t n) {
  if (n == 0) return pool->inlinebytes;
  int32_t k = bufenv_sizeclass(pool->alignment, n);
  if (k < 0) return nullptr;
  bufenv_shard &shard = my_shard(pool);
  shard_lock(pool, shard);
  bufenv_header *h = shard.heads[k];
  if (h) {
    shard.heads[k] = h->next;
    h->next = nullptr;
    shard_unlock(pool, shard);
    return h + 1;
  }
  size_t size = size_t{1} << k;
  void *raw = pool->zeroflag ? sysenv_calloc(pool->sys, path, line, 1, size)
                             : sysenv_alloc(pool->sys, path, line, 1, size);
  void *buffer = nullptr;
  if (raw) {
    // The first multiple of the alignment strictly above raw + 24.
    uintptr_t at = reinterpret_cast<uintptr_t>(raw) + sizeof(bufenv_header);
    // With alignment 64 and raw at 1000, at is 1024, already a multiple, and the buffer moves a
    // full step to 1088. The header therefore takes at most 24 + alignment bytes with its padding,
    // the amount bufenv_sizeclass adds to n.
    buffer = static_cast<unsigned char *>(raw) + sizeof(bufenv_header) +
             (pool->alignment - at % pool->alignment);
    h = header_of(buffer);
    h->sizeclass = static_cast<int16_t>(k);
    h->zeroflag = pool->zeroflag;
    h->reserved = 0;
    h->raw = raw;
    h->next = nullptr;
  }
  shard_unlock(pool, shard);
  return buffer;
}

void bufenv_releasebuf(const char *, int32_t, bufenv *pool, void **buffer) {
  void *p = *buffer;
  *buffer = nullptr;
  if (!p || p == pool->inlinebytes) return;
  bufenv_header *h = header_of(p);
  // This is the shard of the releasing thread, which may differ from the one that handed the
  // buffer out; the buffer then serves later requests there. Its size class comes from the header,
  // so the caller need not know it.
  bufenv_shard &shard = my_shard(pool);
  shard_lock(pool, shard);
  h->next = shard.heads[h->sizeclass];
  shard.heads[h->sizeclass] = h;
  shard_unlock(pool, shard);
}
