// Append-only symmetric matrix store. Each matrix is stored as its entry
// count n (8 bytes), n rows (int32), n columns (int32) and n values (double).
#include "cpub/aossm.h"

#include <algorithm>

#include "cpub/bsto.h"
#include "cpub/sysenv.h"

// Packs sparse matrices one after another into a single byte store and keeps, per matrix, its
// starting offset and a caller-supplied tag in two parallel arrays. Appending grows those arrays
// when they are full, then writes the record at the current end of the store. Reading goes from
// index to offset to the record's count, from which the positions of the three arrays follow.
static const char *const kSrc = "src/cpub/aossm";

aossm *aossm_create(sysenv *sys) {
  aossm *a = static_cast<aossm *>(sysenv_calloc(sys, kSrc, __LINE__, 1, sizeof(aossm)));
  if (a) a->sys = sys;
  return a;
}

void aossm_destroy(aossm **pa) {
  if (!pa || !*pa) return;
  aossm *a = *pa;
  bsto_destroy(&a->store);
  sysenv_free(a->sys, kSrc, __LINE__, a->offsets);
  sysenv_free(a->sys, kSrc, __LINE__, a->tags);
  sysenv_free(a->sys, kSrc, __LINE__, a);
  *pa = nullptr;
}

int64_t aossm_count(const aossm *a) { return a->count; }
int64_t aossm_capacity(const aossm *a) { return a->capacity; }

// Sets the capacity exactly, so it can also shrink down to the count. The store is created on the
// first nonzero capacity, which is why an append always passes through here before it touches the
// store.
int32_t aossm_grow(aossm *a, int64_t capacity) {
  if (a->count > a->capacity) return AOSSM_DAMAGED;
  sysenv_assert(a->sys, kSrc, __LINE__, capacity >= a->count);
  if (capacity > 0 && !a->store) {
    a->store = bsto_create(a->sys, 128000);
    if (!a->store) return AOSSM_NOMEMORY;
  }
  int64_t *offsets = nullptr;
  int32_t *tags = nullptr;
  if (capacity > 0) {
    offsets = static_cast<int64_t *>(sysenv_calloc(a->sys, kSrc, __LINE__, capacity, 8));
    tags = static_cast<int32_t *>(sysenv_calloc(a->sys, kSrc, __LINE__, capacity, 4));
    // The old arrays stay in place until both new ones exist, so running out of memory here loses
    // no entries.
    if (!offsets || !tags) {
      sysenv_free(a->sys, kSrc, __LINE__, offsets);
      sysenv_free(a->sys, kSrc, __LINE__, tags);
      return AOSSM_NOMEMORY;
    }
    std::copy_n(a->offsets, a->count, offsets);
    std::copy_n(a->tags, a->count, tags);
  }
  sysenv_free(a->sys, kSrc, __LINE__, a->offsets);
  sysenv_free(a->sys, kSrc, __LINE__, a->tags);
  a->offsets = offsets;
  a->tags = tags;
  a->capacity = capacity;
  return AOSSM_OK;
}

int32_t aossm_append(aossm *a, int32_t tag, int64_t n, const int32_t *rows, const int32_t *cols,
                     const double *values, int64_t *index) {
  if (a->count == a->capacity) {
    // Capacities reached by appending alone run 512, 1024, 2048.
    const int32_t r = aossm_grow(a, a->capacity == 0 ? 512 : 2 * a->capacity);
    if (r) return r;
  }
  const uint64_t u = static_cast<uint64_t>(n);
  // Reserving the whole record before the count goes up means a failure leaves no half-written
  // matrix behind.
  if (!bsto_reserve(a->store, 16 * u + 8)) return AOSSM_NOMEMORY;
  const int64_t k = a->count++;
  *index = k;
  // Must be taken before the first bsto_append, while the store's size is still this record's
  // start.
  a->offsets[k] = static_cast<int64_t>(bsto_size(a->store));
  a->tags[k] = tag;
  bsto_append(a->store, 8, &n);
  bsto_append(a->store, 4 * u, rows);
  bsto_append(a->store, 4 * u, cols);
  bsto_append(a->store, 8 * u, values);
  return AOSSM_OK;
}

static void checkindex(aossm *a, int64_t i, int32_t line) {
  sysenv_assert(a->sys, kSrc, line, 0 <= i && i < a->count);
}

int32_t aossm_gettag(aossm *a, int64_t i) {
  checkindex(a, i, __LINE__);
  return a->tags[i];
}

int64_t aossm_getlength(aossm *a, int64_t i) {
  checkindex(a, i, __LINE__);
  int64_t n = 0;
  bsto_read(a->store, static_cast<uint64_t>(a->offsets[i]), 8, &n);
  return n;
}

void aossm_get(aossm *a, int64_t i, int64_t *n, int32_t *rows, int32_t *cols, double *values) {
  const int64_t len = aossm_getlength(a, i);
  if (n) *n = len;
  const uint64_t at = static_cast<uint64_t>(a->offsets[i]), u = static_cast<uint64_t>(len);
  // An empty matrix leaves the output arrays untouched.
  if (!u) return;
  if (rows) bsto_read(a->store, at + 8, 4 * u, rows);
  if (cols) bsto_read(a->store, at + 8 + 4 * u, 4 * u, cols);
  // With n = 3 the rows start at byte 8, the columns at 20 and the values at 32 of a 56-byte
  // record.
  if (values) bsto_read(a->store, at + 8 + 8 * u, 8 * u, values);
}
