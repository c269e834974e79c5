// Arrays of 32-bit counters updated by several threads with atomic
// read-modify-write operations (sequentially consistent).
#ifndef KOVRA_CPUB_SYSATOMIC_H
#define KOVRA_CPUB_SYSATOMIC_H

#include <cstdint>

struct sysenv;

struct sysatomic {
  sysenv *sys;
  int32_t count;  // number of counters
  int32_t *data;  // data[0 .. count-1], 4-byte aligned
  void *block;    // the aligned block holding data, kept for freeing
};

// All counters 0; NULL when memory is short.
sysatomic *sysatomic_create(sysenv *sys, int32_t count);
void sysatomic_destroy(sysatomic **a);
// Plain stores data[i] = src[i] for start <= i < end; no other thread may use the array.
void sysatomic_setrange(sysatomic *a, int32_t start, int32_t end, const int32_t *src);
// The new value.
int32_t sysatomic_increment(sysatomic *a, int32_t i);
int32_t sysatomic_decrement(sysatomic *a, int32_t i);
// Full fence, then data[i].
int32_t sysatomic_load(sysatomic *a, int32_t i);
// Swaps in desired when data[i] equals expected; gives the value data[i] had.
int32_t sysatomic_cas(sysatomic *a, int32_t i, int32_t expected, int32_t desired);

#endif  // KOVRA_CPUB_SYSATOMIC_H
