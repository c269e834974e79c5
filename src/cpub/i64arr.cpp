// Arrays of 8-byte elements.
#include "cpub/i64arr.h"

#include <cstring>

#include "cpub/sysenv.h"

// Allocates, frees, copies, fills and permutes arrays of 64-bit integers, handing the caller's
// path and line on to the sysenv allocator with each allocation and release.
int64_t *i64arr_calloc(sysenv *sys, const char *path, int32_t line, uint64_t n) {
  return sysenv_callocn<int64_t>(sys, path, line, n);
}

int64_t *i64arr_alloc(sysenv *sys, const char *path, int32_t line, uint64_t n) {
  return sysenv_allocn<int64_t>(sys, path, line, n);
}

void i64arr_free(sysenv *sys, const char *path, int32_t line, int64_t **arr) {
  sysenv_free(sys, path, line, *arr);
  *arr = nullptr;
}

void i64arr_copy(uint64_t n, const int64_t *src, int64_t *dst) {
  if (n > 0) std::memcpy(dst, src, n * sizeof(int64_t));
}

void i64arr_fill(uint64_t n, int64_t value, int64_t *arr) {
  for (uint64_t k = 0; k < n; ++k) arr[k] = value;
}

void i64arr_permute(int32_t n, int64_t *x, const int32_t *perm, int64_t *scratch) {
  if (n <= 0) return;
  // Gathers into scratch first, since writing x in place would overwrite elements still to be
  // read. With x = {5, 6, 7} and perm = {2, 0, 1}, x becomes {7, 5, 6}.
  for (int32_t i = 0; i < n; ++i) scratch[i] = x[perm[i]];
  std::memcpy(x, scratch, static_cast<size_t>(n) * sizeof(int64_t));
}
