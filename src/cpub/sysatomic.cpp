/*
 * Keeps an array of 32-bit counters in one aligned block and applies atomic operations to single
 * elements through std::atomic_ref. The elements are plain int32_t, so creation and
 * sysatomic_setrange can fill them with ordinary stores, which must finish before other threads
 * touch the array. Indexes are not checked against count.
 */
#include "cpub/sysatomic.h"

#include <atomic>
#include <cstdint>

#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/sysatomic";

sysatomic *sysatomic_create(sysenv *sys, int32_t count) {
  if (count < 0) return nullptr;
  auto *a = static_cast<sysatomic *>(sysenv_calloc(sys, kSrc, __LINE__, 1, sizeof(sysatomic)));
  if (!a) return nullptr;
  // One spare counter keeps the block non-empty for zero counters.
  a->block = sysenv_allocaligned(sys, kSrc, __LINE__, 4 * static_cast<size_t>(count) + 4, 4);
  if (!a->block) {
    sysenv_free(sys, kSrc, __LINE__, a);
    return nullptr;
  }
  sysenv_assert(sys, kSrc, __LINE__, reinterpret_cast<uintptr_t>(a->block) % 4 == 0);
  a->sys = sys;
  a->count = count;
  a->data = static_cast<int32_t *>(a->block);
  // Ordinary stores are enough here, because no other thread can hold the array before it is
  // returned.
  for (int32_t i = 0; i < count; ++i) a->data[i] = 0;
  return a;
}

void sysatomic_destroy(sysatomic **a) {
  if (!a || !*a) return;
  // The context pointer is read out first, since the record holding it is freed below.
  sysenv *sys = (*a)->sys;
  sysenv_freealigned(sys, kSrc, __LINE__, (*a)->block);
  sysenv_free(sys, kSrc, __LINE__, *a);
  *a = nullptr;
}

void sysatomic_setrange(sysatomic *a, int32_t start, int32_t end, const int32_t *src) {
  for (int32_t i = start; i < end; ++i) a->data[i] = src[i];
}

int32_t sysatomic_increment(sysatomic *a, int32_t i) {
  // fetch_add gives the value before the addition, so adding 1 yields this thread's own result:
  // the first increment of a zero counter returns 1.
  return std::atomic_ref<int32_t>(a->data[i]).fetch_add(1, std::memory_order_seq_cst) + 1;
}

int32_t sysatomic_decrement(sysatomic *a, int32_t i) {
  return std::atomic_ref<int32_t>(a->data[i]).fetch_sub(1, std::memory_order_seq_cst) - 1;
}

int32_t sysatomic_load(sysatomic *a, int32_t i) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return std::atomic_ref<int32_t>(a->data[i]).load(std::memory_order_seq_cst);
}

int32_t sysatomic_cas(sysatomic *a, int32_t i, int32_t expected, int32_t desired) {
  std::atomic_ref<int32_t>(a->data[i]).compare_exchange_strong(expected, desired,
                                                              std::memory_order_seq_cst);
  return expected;  // on failure holds the value found
}
