// Max-heap of items keyed by a caller's array.
#include "simplex/simplexheap.h"

namespace {

// Keeps the largest key at the root by moving items along one path: insertion and building swap an
// entry upwards, removal refills the root from the last position downwards. Only items move, so
// changing the key of a stored item between calls breaks the order.
void siftup(int32_t *items, const int32_t *key, int32_t p) {
  while (p > 0) {
    const int32_t parent = (p - 1) / 2;
    if (key[items[parent]] >= key[items[p]]) return;
    const int32_t t = items[parent];
    items[parent] = items[p];
    items[p] = t;
    p = parent;
  }
}

}  // namespace

void simplexheap_insert(int32_t *count, int32_t *items, const int32_t *key, int32_t item) {
  const int32_t p = (*count)++;
  items[p] = item;
  siftup(items, key, p);
}

void simplexheap_build(int32_t count, int32_t *items, const int32_t *key) {
  for (int32_t p = 1; p < count; ++p) siftup(items, key, p);
}

int32_t simplexheap_pop(int32_t *count, int32_t *items, const int32_t *key, int32_t *out) {
  if (*count <= 0) return 0;
  *out = items[0];
  const int32_t c = --*count;
  if (c == 0) return 1;
  const int32_t item = items[c];
  const int32_t k = key[item];
  int32_t p = 0;
  for (;;) {
    // The last item is held aside while larger children move up into the gap. Keys 9, 7, 8, 3
    // become 8, 7, 3.
    const int32_t l = 2 * p + 1, r = l + 1;
    if (l >= c) break;
    int32_t child = l;
    if (r < c && key[items[r]] > key[items[l]]) child = r;
    if (k >= key[items[child]]) break;
    items[p] = items[child];
    p = child;
  }
  items[p] = item;
  return 1;
}
