/*
 * Sets, clears and tests byte masks, through an index list where one is given and with memset
 * otherwise.
 */
#include "cpub/bytes.h"

#include <cstring>
#include <utility>

// The first byte whose state agrees with anyflag settles the answer, so n = 0 gives 0 for "any"
// and 1 for "all".
int32_t bytes_test(int32_t n, int32_t anyflag, const uint8_t *bytes) {
  for (int32_t i = 0; i < n; ++i)
    if ((bytes[i] != 0) == (anyflag != 0)) return anyflag ? 1 : 0;
  return anyflag ? 0 : 1;
}

void bytes_swap(uint8_t *bytes, int32_t i, int32_t j) { std::swap(bytes[i], bytes[j]); }

void bytes_setlisted(int32_t n, uint8_t value, uint8_t *bytes, const int32_t *indices) {
  if (n <= 0) return;
  if (!indices) {
    std::memset(bytes, value, static_cast<size_t>(n));
    return;
  }
  for (int32_t k = 0; k < n; ++k) bytes[indices[k]] = value;
}

void bytes_clearlisted(int32_t n, uint8_t *bytes, const int32_t *indices) {
  bytes_setlisted(n, 0, bytes, indices);
}

void bytes_clearmask(int32_t size, uint8_t *bytes, int32_t count, const int32_t *indices) {
  // At size 100, 49 indices go through the list and 50 take the memset; both leave the same mask
  // only if the list names every nonzero byte.
  if (indices && size >= 11 && count < size / 2)
    bytes_clearlisted(count, bytes, indices);
  else if (size > 0)
    std::memset(bytes, 0, static_cast<size_t>(size));
}
