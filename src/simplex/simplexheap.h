// A max-heap of integer items over a caller's key array, without a position
// array: count, items and key are the caller's; items[0] is the root and the
// children of position p are 2p + 1 and 2p + 2. After each call
// key[items[parent(p)]] >= key[items[p]]. Ties keep an item above an equal
// child, and between equal children the left one moves up. Owns no memory.
#ifndef KOVRA_SIMPLEX_SIMPLEXHEAP_H
#define KOVRA_SIMPLEX_SIMPLEXHEAP_H

#include <cstdint>

// Puts item at position *count, grows the count and sifts it up.
void simplexheap_insert(int32_t *count, int32_t *items, const int32_t *key, int32_t item);
// Makes a heap of the first count items in place (sift up of 1, 2, ...).
void simplexheap_build(int32_t count, int32_t *items, const int32_t *key);
// 0 on an empty heap (nothing changes); else *out = the root, the count
// shrinks, the heap is restored and the answer is 1.
int32_t simplexheap_pop(int32_t *count, int32_t *items, const int32_t *key, int32_t *out);

#endif  // KOVRA_SIMPLEX_SIMPLEXHEAP_H
