/*
 * Supplies the low-level helpers the rest builds on: growable arrays and lists, bump-allocated
 * regions, a linked list, a string pool with an intern table on top, a bit set, and helpers for
 * paths, options, prompts and SIGINT. Containers take their memory from the sysenv they are
 * created with and keep that pointer to free it later. Failed allocations come back as null, -1 or
 * a status value, not as exceptions. Nothing here locks, so sharing a container between threads is
 * up to the caller.
 */
#include "cpub/containers.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/containers";

// ---- Growable typed arrays ----

namespace {

// file and line label the header's allocation with the caller's position, while the data is
// labelled with this one. The count is not set, as it relies on the zeroed header.
ioutils_array *arrcreate(sysenv *sys, uint64_t capacity, uint64_t elemsize, const char *file,
                         int32_t line) {
  auto *arr = static_cast<ioutils_array *>(sysenv_calloc(sys, file, line, 1, sizeof(ioutils_array)));
  if (!arr) return nullptr;
  // Capacity is never 0, because growth works by doubling and would stay at 0.
  if (capacity == 0) capacity = 1;
  arr->data = sysenv_calloc(sys, kSrc, __LINE__, capacity, elemsize);
  if (!arr->data) {
    sysenv_free(sys, kSrc, __LINE__, arr);
    return nullptr;
  }
  arr->sys = sys;
  arr->capacity = capacity;
  arr->elemsize = elemsize;
  return arr;
}

// Grows the data to newcap elements; false (array unchanged) on failure.
bool arrgrowto(ioutils_array *arr, uint64_t newcap) {
  // The byte size is checked before reallocating; a wrapped product would give a small block
  // recorded with a large capacity.
  uint64_t bytes;
  if (__builtin_mul_overflow(newcap, arr->elemsize, &bytes)) return false;
  void *data = sysenv_realloc(arr->sys, kSrc, __LINE__, arr->data, bytes);
  if (!data) return false;
  arr->data = data;
  arr->capacity = newcap;
  return true;
}

// The first of capacity × 2, × 4, ... that is at least capacity + n.
bool arrroomfor(ioutils_array *arr, uint64_t n) {
  uint64_t want;
  if (__builtin_add_overflow(arr->capacity, n, &want)) return false;
  uint64_t cap = arr->capacity;
  do {
    // Stops before a doubling would wrap around, which could otherwise keep the loop from ending.
    if (cap > UINT64_MAX / 2) return false;
    cap *= 2;
  } while (cap < want);
  return arrgrowto(arr, cap);
}

// Copies sizeof(T) bytes into a slot of elemsize bytes, so an array must be used with functions of
// the same element size it was created with. Returns 1 when stored, 0 for a null array or short
// memory.
template <typename T>
int32_t arrpush(ioutils_array *arr, T value) {
  if (!arr) return 0;
  if (arr->count + 1 > arr->capacity && !arrgrowto(arr, arr->capacity * 2)) return 0;
  std::memcpy(static_cast<uint8_t *>(arr->data) + arr->count * arr->elemsize, &value, sizeof(T));
  ++arr->count;
  return 1;
}

template <typename T>
int32_t arrappend(ioutils_array *arr, uint64_t n, const T *values) {
  if (!arr) return 0;
  if (arr->count + n > arr->capacity && !arrroomfor(arr, n)) return 0;
  // The test on n lets an empty append pass a null pointer, which memcpy does not allow even for 0
  // bytes. The values must not lie in this array, since growing may have moved its data.
  if (n) std::memcpy(static_cast<uint8_t *>(arr->data) + arr->count * arr->elemsize, values, n * arr->elemsize);
  arr->count += n;
  return 1;
}

// Returns 1 only when the array was made longer. Shrinking or keeping the length also returns 0,
// as failure does, so callers that care must compare the count.
int32_t arrresize(ioutils_array *arr, uint64_t n) {
  if (!arr || !arr->data) return 0;
  if (n <= arr->count) {
    arr->count = n;
    return 0;
  }
  if (n > arr->capacity && !arrroomfor(arr, n)) return 0;
  // Clearing is needed although new arrays start zeroed: reallocated space holds arbitrary bytes,
  // and a shortened or cleared array still holds its old values.
  std::memset(static_cast<uint8_t *>(arr->data) + arr->count * arr->elemsize, 0,
              (n - arr->count) * arr->elemsize);
  arr->count = n;
  return 1;
}

// Negative positions count from the end: with 5 elements, -1 reads element 4 and -6 is out of
// range. Out of range gives 0, which looks the same as a stored 0.
template <typename T>
T arrget(const ioutils_array *arr, int64_t i) {
  if (!arr || !arr->data) return T(0);
  int64_t count = static_cast<int64_t>(arr->count);
  if (i < 0) i += count;
  if (i < 0 || i >= count) return T(0);
  T value;
  std::memcpy(&value, static_cast<const uint8_t *>(arr->data) + i * arr->elemsize, sizeof(T));
  return value;
}

template <typename T>
void arrset(ioutils_array *arr, int64_t i, T value) {
  // Unlike arrget, negative positions are not counted from the end; they are ignored like any
  // other position outside the count.
  if (!arr || i < 0 || static_cast<uint64_t>(i) >= arr->count) return;
  std::memcpy(static_cast<uint8_t *>(arr->data) + i * arr->elemsize, &value, sizeof(T));
}

}  // namespace

ioutils_array *ioutils_arrcreate_i32(sysenv *sys, uint64_t capacity) {
  return arrcreate(sys, capacity, 4, kSrc, __LINE__);
}
ioutils_array *ioutils_arrcreate_i64(sysenv *sys, uint64_t capacity, const char *file, int32_t line) {
  return arrcreate(sys, capacity, 8, file, line);
}
ioutils_array *ioutils_arrcreate_i8(sysenv *sys, uint64_t capacity, const char *file, int32_t line) {
  return arrcreate(sys, capacity, 1, file, line);
}
ioutils_array *ioutils_arrcreate_f64(sysenv *sys, uint64_t capacity) {
  return arrcreate(sys, capacity, 8, kSrc, __LINE__);
}

// Generates the typed public functions for one suffix; they add only the type and, in most cases,
// a null check. Clearing keeps the memory for reuse. The data pointer lasts only until a push,
// append or resize that grows the array.
#define KOVRA_IOUTILS_ARRAY_DEFS(SUF, T)                                                          \
  void ioutils_arrdestroy_##SUF(ioutils_array *arr) {                                             \
    if (!arr) return;                                                                             \
    sysenv_free(arr->sys, kSrc, __LINE__, arr->data);                                             \
    sysenv_free(arr->sys, kSrc, __LINE__, arr);                                                   \
  }                                                                                               \
  int32_t ioutils_arrpush_##SUF(ioutils_array *arr, T value) { return arrpush<T>(arr, value); }   \
  int32_t ioutils_arrappend_##SUF(ioutils_array *arr, uint64_t n, const T *values) {              \
    return arrappend<T>(arr, n, values);                                                          \
  }                                                                                               \
  int32_t ioutils_arrresize_##SUF(ioutils_array *arr, uint64_t n) { return arrresize(arr, n); }   \
  void ioutils_arrclear_##SUF(ioutils_array *arr) {                                               \
    if (arr) arr->count = 0;                                                                      \
  }                                                                                               \
  T ioutils_arrget_##SUF(const ioutils_array *arr, int64_t i) { return arrget<T>(arr, i); }       \
  T *ioutils_arrdata_##SUF(ioutils_array *arr) { return arr ? static_cast<T *>(arr->data) : nullptr; } \
  void ioutils_arrset_##SUF(ioutils_array *arr, int64_t i, T value) { arrset<T>(arr, i, value); } \
  uint64_t ioutils_arrcount_##SUF(const ioutils_array *arr) { return arr ? arr->count : 0; }
KOVRA_IOUTILS_ARRAY_DEFS(i32, int32_t)
KOVRA_IOUTILS_ARRAY_DEFS(i64, int64_t)
KOVRA_IOUTILS_ARRAY_DEFS(i8, uint8_t)
KOVRA_IOUTILS_ARRAY_DEFS(f64, double)
#undef KOVRA_IOUTILS_ARRAY_DEFS

// ---- Lists ----

namespace {

// L is a list struct with sys, data, count and capacity, and T its element type. Capacity is at
// least 1 for the same reason as in the arrays.
template <typename L, typename T>
L *listcreate(sysenv *sys, uint64_t capacity) {
  auto *list = sysenv_callocn<L>(sys, kSrc, __LINE__, 1);
  if (!list) return nullptr;
  list->sys = sys;
  if (capacity == 0) capacity = 1;
  list->data = sysenv_callocn<T>(sys, kSrc, __LINE__, capacity);
  if (!list->data) {
    sysenv_free(sys, kSrc, __LINE__, list);
    return nullptr;
  }
  list->capacity = capacity;
  return list;
}

// A failed reallocation leaves the old data and capacity in place, so the list stays usable.
template <typename L, typename T>
bool listgrow(L *list, uint64_t newcap) {
  uint64_t bytes;
  if (__builtin_mul_overflow(newcap, sizeof(T), &bytes)) return false;
  auto *data = static_cast<T *>(sysenv_realloc(list->sys, kSrc, __LINE__, list->data, bytes));
  if (!data) return false;
  list->data = data;
  list->capacity = newcap;
  return true;
}

}  // namespace

// These functions report 0 for success and 1 for failure, the reverse of the arrays, and apart
// from destroy they check neither the list pointer nor the index. Extend only raises the count, so
// the caller must fill the new elements. It grows by the larger of capacity and n: capacity 8,
// count 5 and n = 20 give capacity 28.
#define KOVRA_IOUTILS_LIST_DEFS(SUF, T)                                                     \
  ioutils_list_##SUF *ioutils_listcreate_##SUF(sysenv *sys, uint64_t capacity) {            \
    return listcreate<ioutils_list_##SUF, T>(sys, capacity);                                \
  }                                                                                         \
  void ioutils_listdestroy_##SUF(ioutils_list_##SUF *list) {                                \
    if (!list) return;                                                                      \
    sysenv_free(list->sys, kSrc, __LINE__, list->data);                                     \
    sysenv_free(list->sys, kSrc, __LINE__, list);                                           \
  }                                                                                         \
  int32_t ioutils_listpush_##SUF(ioutils_list_##SUF *list, T value) {                       \
    if (list->count >= list->capacity &&                                                    \
        !listgrow<ioutils_list_##SUF, T>(list, list->capacity * 2))                         \
      return 1;                                                                             \
    list->data[list->count++] = value;                                                      \
    return 0;                                                                               \
  }                                                                                         \
  int32_t ioutils_listextend_##SUF(ioutils_list_##SUF *list, uint64_t n) {                  \
    if (list->count + n >= list->capacity &&                                                \
        !listgrow<ioutils_list_##SUF, T>(list, list->capacity + std::max(list->capacity, n))) \
      return 1;                                                                             \
    list->count += n;                                                                       \
    return 0;                                                                               \
  }                                                                                         \
  int32_t ioutils_listclear_##SUF(ioutils_list_##SUF *list) {                               \
    list->count = 0;                                                                        \
    return 0;                                                                               \
  }                                                                                         \
  T ioutils_listget_##SUF(const ioutils_list_##SUF *list, uint64_t i) { return list->data[i]; } \
  void ioutils_listset_##SUF(ioutils_list_##SUF *list, uint64_t i, T value) {               \
    list->data[i] = value;                                                                  \
  }                                                                                         \
  T *ioutils_listdata_##SUF(ioutils_list_##SUF *list) { return list->data; }                \
  uint64_t ioutils_listcount_##SUF(const ioutils_list_##SUF *list) { return list->count; }
KOVRA_IOUTILS_LIST_DEFS(i32, int32_t)
KOVRA_IOUTILS_LIST_DEFS(f64, double)
#undef KOVRA_IOUTILS_LIST_DEFS

// ---- Regions ----

ioutils_region *ioutils_regioncreate(sysenv *sys, uint64_t n, uint64_t elemsize) {
  // Header and data share one block. For 10 elements of 8 bytes h is 6, so 17 elements are
  // allocated, the header takes 56 bytes and base starts right after them. For elements of 64
  // bytes h is 0 and one element holds the header.
  if (elemsize == 0) return nullptr;
  // The header takes the first h + 1 elements of the block (at least 48 bytes).
  uint64_t h = elemsize <= 48 ? 48 / elemsize : 0;
  auto *block = static_cast<uint8_t *>(sysenv_calloc(sys, kSrc, __LINE__, n + h + 1, elemsize));
  if (!block) return nullptr;
  auto *region = reinterpret_cast<ioutils_region *>(block);
  // The header is rounded up to whole elements, so the data starts at a multiple of the element
  // size from the block's start.
  region->base = block + (h + 1) * elemsize;
  region->capacity = region->left = n * elemsize;
  region->used = 0;
  region->sys = sys;
  return region;
}

void ioutils_regiondestroy(ioutils_region **region) {
  if (!region || !*region) return;
  // sys must be read before the header is wiped, as it is needed to free the block.
  sysenv *sys = (*region)->sys;
  std::memset(*region, 0, sizeof(ioutils_region));
  sysenv_free(sys, kSrc, __LINE__, *region);
  *region = nullptr;
}

// Sets up a region whose header belongs to the caller, with data in a block of its own; pair it
// with regionrelease, not regiondestroy. Returns 1 when memory is short, leaving a region with
// nothing to take.
int32_t ioutils_regioninit(ioutils_region *region, sysenv *sys, uint64_t n, uint64_t elemsize) {
  // Counted in 4-byte words plus one, so even n = 0 allocates something. Three doubles make 7
  // words: capacity is 28 bytes, while left offers only the 24 asked for.
  uint64_t words = n * elemsize / 4 + 1;
  region->base = static_cast<uint8_t *>(sysenv_calloc(sys, kSrc, __LINE__, words, 4));
  region->sys = sys;
  region->used = 0;
  if (!region->base) {
    region->capacity = region->left = 0;
    return 1;
  }
  region->capacity = words * 4;
  region->left = n * elemsize;
  return 0;
}

void ioutils_regionrelease(ioutils_region *region) {
  sysenv_free(region->sys, kSrc, __LINE__, region->base);
  // Zeroing the header leaves no bytes to take, so a later take of one or more elements fails
  // instead of using freed memory.
  std::memset(region, 0, sizeof(ioutils_region));
}

uint64_t ioutils_regionleft(const ioutils_region *region) { return region->left; }

// Hands out the next bytes and moves used and left together. Blocks lie back to back without
// padding and cannot be returned one by one; a request larger than left changes nothing.
static void *regiontake(ioutils_region *region, uint64_t bytes) {
  if (region->left < bytes) return nullptr;
  void *p = region->base + region->used;
  region->used += bytes;
  region->left -= bytes;
  return p;
}
int32_t *ioutils_regiontake_i32(ioutils_region *region, uint64_t n) {
  return static_cast<int32_t *>(regiontake(region, 4 * n));
}
double *ioutils_regiontake_f64(ioutils_region *region, uint64_t n) {
  return static_cast<double *>(regiontake(region, 8 * n));
}

// A cursor starts at the beginning of what was taken, so asking it for the same types and counts
// in the same order finds the same blocks again.
void ioutils_regioncursor(ioutils_regioncur *cursor, ioutils_region *region) {
  cursor->region = region;
  cursor->offset = 0;
}

static void *cursortake(ioutils_regioncur *cursor, uint64_t bytes) {
  // The limit is used, not capacity: only bytes already taken from the region can be read back.
  if (cursor->offset + bytes > cursor->region->used) return nullptr;
  void *p = cursor->region->base + cursor->offset;
  cursor->offset += bytes;
  return p;
}
int32_t *ioutils_cursortake_i32(ioutils_regioncur *cursor, uint64_t n) {
  return static_cast<int32_t *>(cursortake(cursor, 4 * n));
}
double *ioutils_cursortake_f64(ioutils_regioncur *cursor, uint64_t n) {
  return static_cast<double *>(cursortake(cursor, 8 * n));
}

// Like cursortake but at a byte offset given by the caller, and without moving the cursor.
static void *regionat(const ioutils_regioncur *cursor, uint64_t offset, uint64_t bytes) {
  if (offset + bytes > cursor->region->used) return nullptr;
  return cursor->region->base + offset;
}
int32_t *ioutils_regionat_i32(const ioutils_regioncur *cursor, uint64_t offset, uint64_t n) {
  return static_cast<int32_t *>(regionat(cursor, offset, 4 * n));
}
double *ioutils_regionat_f64(const ioutils_regioncur *cursor, uint64_t offset, uint64_t n) {
  return static_cast<double *>(regionat(cursor, offset, 8 * n));
}

// ---- Doubly linked list ----

void dlist_init(dlist *list) {
  list->first = nullptr;
  list->count = 0;
}

// The node is embedded in the caller's data, so nothing is allocated. It must not be in a list
// already, as its links are overwritten.
void dlist_pushfront(dlist *list, dlist_node *node) {
  node->next = list->first;
  node->prev = nullptr;
  if (list->first) list->first->prev = node;
  list->first = node;
  ++list->count;
}

// The node must be in this list, which is not checked. Its own links stay as they were, so a loop
// can still read node->next after the removal.
void dlist_remove(dlist *list, dlist_node *node) {
  if (node->prev) node->prev->next = node->next;
  if (node->next) node->next->prev = node->prev;
  if (list->first == node) list->first = node->next;
  --list->count;
}

// ---- Error status ----

void errstat_init(errstat *err, sysenv *sys) {
  err->sys = sys;
  err->state = 0;
  err->line = 0;
  err->column = 0;
  err->source = "?";
  err->sourceline = 0;
  err->message = nullptr;
}

void errstat_set(errstat *err, const char *source, int32_t sourceline) {
  errstat_setcode(err, source, sourceline, 1);
}

void errstat_setcode(errstat *err, const char *source, int32_t sourceline, int32_t code) {
  // The first error wins: later calls change nothing, so the recorded place is where the trouble
  // began. Code 0 means no error and is ignored.
  if (err->state != 0 || code == 0) return;
  err->state = code;
  err->source = source;
  err->sourceline = sourceline;
}

void errstat_syntax(errstat *err, const char *source, int32_t sourceline, int64_t line,
                    int32_t column, const char *message) {
  if (err->state != 0) return;
  err->state = -1;
  err->line = line;
  err->column = column;
  err->source = source;
  err->sourceline = sourceline;
  // The message is copied, so the caller may reuse its buffer; source is kept as a bare pointer
  // and must outlive the status. If the copy fails, the text is still printed below.
  err->message = message ? sysenv_strdup(err->sys, kSrc, __LINE__, message) : nullptr;
  if (message)
    std::fprintf(stderr, "%s:%d: Syntax error %d:%d: %s\n", source, sourceline,
                 static_cast<int>(line), column, message);
  else
    std::fprintf(stderr, "%s:%d: Syntax error %d:%d\n", source, sourceline,
                 static_cast<int>(line), column);
}

void errstat_free(errstat *err) {
  sysenv_free(err->sys, kSrc, __LINE__, err->message);
  // Cleared so that a second free does not touch the old text. The state stays set, so the status
  // still reports its error.
  err->message = nullptr;
}

// ---- String pool ----

strpool *strpool_create(sysenv *sys) {
  auto *pool = sysenv_callocn<strpool>(sys, kSrc, __LINE__, 1);
  if (!pool) return nullptr;
  pool->sys = sys;
  pool->maxcount = 128;
  pool->textsize = 1024;
  // One slot more than there are strings, because each append also writes the end of the last
  // string.
  pool->start = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, pool->maxcount + 1);
  pool->text = sysenv_allocn<char>(sys, kSrc, __LINE__, pool->textsize);
  // Destroying through the pointer sets pool to null, which is then the return value.
  if (!pool->start || !pool->text) strpool_destroy(&pool);
  return pool;
}

void strpool_destroy(strpool **pool) {
  if (!pool || !*pool) return;
  strpool *p = *pool;
  sysenv_free(p->sys, kSrc, __LINE__, p->start);
  sysenv_free(p->sys, kSrc, __LINE__, p->text);
  sysenv_free(p->sys, kSrc, __LINE__, p);
  *pool = nullptr;
}

// Copies the text with its terminator to the end of one shared buffer and returns its index, or -1
// when memory is short. Each array's size is updated as soon as it has grown, so the pool stays
// valid if the second growth fails.
int64_t strpool_append(strpool *pool, const char *text) {
  int64_t len = static_cast<int64_t>(std::strlen(text)) + 1;
  if (pool->count == pool->maxcount) {
    int64_t cap = 2 * pool->maxcount;
    auto *start = static_cast<int64_t *>(
        sysenv_realloc(pool->sys, kSrc, __LINE__, pool->start, (cap + 1) * sizeof(int64_t)));
    if (!start) return -1;
    pool->start = start;
    pool->maxcount = cap;
  }
  if (pool->used + len > pool->textsize) {
    // Doubles, or goes straight to the needed size if that is larger: with 1000 of 1024 bytes
    // used, a string of 100 bytes gives 2049, and one of 5000 gives 6001.
    int64_t size = std::max(2 * pool->textsize, pool->used + len) + 1;
    auto *text = static_cast<char *>(sysenv_realloc(pool->sys, kSrc, __LINE__, pool->text, size));
    if (!text) return -1;
    pool->text = text;
    pool->textsize = size;
  }
  std::memcpy(pool->text + pool->used, text, len);
  pool->start[pool->count] = pool->used;
  pool->used += len;
  pool->start[pool->count + 1] = pool->used;
  return pool->count++;
}

// The index must come from an earlier append and is not checked. The pointer is good only until
// the next append, which may move the buffer.
const char *strpool_get(const strpool *pool, int64_t index) {
  return pool->text + pool->start[index];
}

// ---- Intern table ----

static uint64_t internhash(const char *text, int32_t bits) {
  uint64_t h = 5381;
  for (const char *p = text; *p; ++p)
    h = static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(*p))) + h * 65599u;
  return h & ((uint64_t{1} << bits) - 1);
}

// Makes 2^bits empty buckets and links every entry into them.
static bool internrehash(intern *t, int32_t bits) {
  int64_t nb = int64_t{1} << bits;
  // The new heads are allocated before any entry is relinked, so on failure the old chains are
  // still whole.
  auto *heads = sysenv_allocn<int64_t>(t->sys, kSrc, __LINE__, nb);
  if (!heads) return false;
  std::fill(heads, heads + nb, -1);
  for (int64_t e = 0; e < t->count; ++e) {
    uint64_t b = internhash(strpool_get(t->pool, t->entries[e].index), bits);
    // Each entry goes to the front of its chain. Entry numbers do not change, so numbers held by
    // callers survive a rehash.
    t->entries[e].next = heads[b];
    heads[b] = e;
  }
  sysenv_free(t->sys, kSrc, __LINE__, t->heads);
  t->heads = heads;
  t->bits = bits;
  return true;
}

intern *intern_create(sysenv *sys, int32_t bits) {
  if (bits < 0 || bits > 40) return nullptr;
  auto *t = sysenv_callocn<intern>(sys, kSrc, __LINE__, 1);
  if (!t) return nullptr;
  t->sys = sys;
  // Room for ten entries per bucket, the same load at which intern_intern doubles the buckets.
  t->capacity = 10 * (int64_t{1} << bits);
  t->entries = sysenv_allocn<intern_entry>(sys, kSrc, __LINE__, t->capacity);
  t->pool = strpool_create(sys);
  if (!t->entries || !t->pool || !internrehash(t, bits)) intern_destroy(&t);
  return t;
}

void intern_destroy(intern **table) {
  if (!table || !*table) return;
  intern *t = *table;
  strpool_destroy(&t->pool);
  sysenv_free(t->sys, kSrc, __LINE__, t->entries);
  sysenv_free(t->sys, kSrc, __LINE__, t->heads);
  sysenv_free(t->sys, kSrc, __LINE__, t);
  *table = nullptr;
}

int64_t intern_lookup(const intern *t, const char *text) {
  // Chains are linked by entry number and end at -1. Since any bucket may hold different strings,
  // the text itself decides.
  for (int64_t e = t->heads[internhash(text, t->bits)]; e >= 0; e = t->entries[e].next)
    if (std::strcmp(strpool_get(t->pool, t->entries[e].index), text) == 0) return e;
  return -1;
}

// Returns the entry of an equal string if there is one, so equal texts always share one number;
// otherwise adds it with value 0. On short memory it returns -1 and marks err, which may be null.
int64_t intern_intern(intern *t, const char *text, errstat *err) {
  int64_t e = intern_lookup(t, text);
  if (e >= 0) return e;
  // With 0 bits the eleventh string finds 10 entries in the single bucket, and the table goes to 2
  // buckets first.
  if (t->count >= 10 * (int64_t{1} << t->bits) && !internrehash(t, t->bits + 1)) {
    if (err) errstat_set(err, kSrc, __LINE__);
    return -1;
  }
  if (t->count == t->capacity) {
    auto *entries = static_cast<intern_entry *>(sysenv_realloc(
        t->sys, kSrc, __LINE__, t->entries, 2 * t->capacity * sizeof(intern_entry)));
    if (!entries) {
      if (err) errstat_set(err, kSrc, __LINE__);
      return -1;
    }
    t->entries = entries;
    t->capacity *= 2;
  }
  // Count and chain are touched only after the text is stored, so a failed append leaves no
  // half-made entry.
  int64_t index = strpool_append(t->pool, text);
  if (index < 0) {
    if (err) errstat_set(err, kSrc, __LINE__);
    return -1;
  }
  e = t->count++;
  // Hashed here and not earlier, because the rehash above may have changed the number of bits.
  uint64_t b = internhash(text, t->bits);
  t->entries[e] = intern_entry{t->heads[b], index, 0};
  t->heads[b] = e;
  return e;
}

const char *intern_text(const intern *t, int64_t entry) {
  return strpool_get(t->pool, t->entries[entry].index);
}

// Points into the entry array, so it is good only until an intern of a new string makes that array
// grow.
int64_t *intern_value(intern *t, int64_t entry) { return &t->entries[entry].value; }

// ---- Bit set ----

bitset *bitset_create(sysenv *sys, int64_t n) {
  if (n < 0) return nullptr;
  auto *set = sysenv_callocn<bitset>(sys, kSrc, __LINE__, 1);
  if (!set) return nullptr;
  set->sys = sys;
  // Whole 32-bit words plus one: n = 32 gives 2 words and n = 0 gives 1, so the allocation is
  // never empty and bit n itself has room.
  set->nwords = n / 32 + 1;
  set->words = sysenv_callocn<uint32_t>(sys, kSrc, __LINE__, set->nwords);
  if (!set->words) bitset_destroy(&set);
  return set;
}

void bitset_destroy(bitset **set) {
  if (!set || !*set) return;
  sysenv_free((*set)->sys, kSrc, __LINE__, (*set)->words);
  sysenv_free((*set)->sys, kSrc, __LINE__, *set);
  *set = nullptr;
}

// ---- Path, file-name and process helpers ----

int32_t strtab_find(int32_t n, const char *const *names, const char *key) {
  if (n < 1) return -1;
  if (std::strcmp(key, names[0]) == 0) return 0;
  if (std::strcmp(key, names[n - 1]) == 0) return n - 1;
  // Both ends were compared above, so the key can only lie strictly between lo and hi; the search
  // ends when they are neighbours.
  int32_t lo = 0, hi = n - 1;
  while (lo + 1 < hi) {
    int32_t mid = (lo + hi) / 2;
    int c = std::strcmp(key, names[mid]);
    if (c < 0)
      hi = mid;
    else if (c > 0)
      lo = mid;
    else
      return mid;
  }
  return -1;
}

// Gives the offsets of the file name and its last dot, and the length. "a/b.tar.gz" gives base 2,
// dot 7, length 10. For "dir.d/file" the dot belongs to the directory, so dot equals the length,
// 10, meaning no extension. Reading stops at maxlen even without a terminator.
void fname_parts(const char *path, int64_t maxlen, int64_t *base, int64_t *dot, int64_t *length) {
  int64_t len = 0, slash = -1, lastdot = -1;
  for (; len < maxlen && path[len]; ++len) {
    if (path[len] == '/') slash = len;
    if (path[len] == '.') lastdot = len;
  }
  *length = len;
  *base = slash + 1;
  *dot = lastdot > slash ? lastdot : len;
}

void fname_splitext(const char *name, int64_t maxlen, int64_t *dot, int64_t *length) {
  int64_t base;
  fname_parts(name, maxlen, &base, dot, length);
}

// Drops the line ending and returns the length left. An empty line and the end of the file both
// give 0, so callers need feof to tell them apart. A line longer than size - 1 comes in pieces
// over several calls.
int64_t file_readline(char *buffer, int32_t size, FILE *file) {
  if (size <= 0) return 0;
  buffer[0] = '\0';
  if (!std::fgets(buffer, size, file)) {
    buffer[0] = '\0';
    return 0;
  }
  size_t cut = std::strcspn(buffer, "\r\n");
  buffer[cut] = '\0';
  return static_cast<int64_t>(cut);
}

// Changes the caller's string: every space and tab is removed, inner ones too, so "my file" is
// looked up as "myfile". A file that cannot be opened for reading counts as absent.
int32_t file_exists(char *name) {
  char *to = name;
  for (char *p = name; *p; ++p)
    if (*p != ' ' && *p != '\t') *to++ = *p;
  *to = '\0';
  FILE *f = std::fopen(name, "r");
  if (!f) return 0;
  std::fclose(f);
  return 1;
}

int miscutl_waitkeyio(FILE *in, FILE *out, const char *path, int32_t line) {
  std::fprintf(out, "--- MORE --- %s:%d\n", path, line);
  std::fflush(out);
  int c = std::fgetc(in);
  // Code 3, q or Q ends the whole process with status 1; any other key, or EOF, goes back to the
  // caller.
  if (c == 3 || c == 'q' || c == 'Q') std::exit(1);
  return c;
}

int miscutl_waitmoreio(FILE *in, FILE *out, const char *path, int32_t line) {
  int c = miscutl_waitkeyio(in, out, path, line);
  // For l the prompt is printed once more, but no second key is read.
  if (c == 'l') {
    std::fprintf(out, "--- MORE --- %s:%d\n", path, line);
    std::fflush(out);
  }
  return c;
}

int miscutl_waitkey(const char *path, int32_t line) {
  return miscutl_waitkeyio(stdin, stdout, path, line);
}

int miscutl_waitmore(const char *path, int32_t line) {
  return miscutl_waitmoreio(stdin, stdout, path, line);
}

// Puts directory in front of path within path's own buffer, which must hold both strings, a slash
// and the terminator. "a" and "b" give "a/b"; no slash is added where one side already has it or
// directory is empty.
void path_join(const char *directory, char *path) {
  size_t dl = std::strlen(directory), pl = std::strlen(path);
  bool sep = dl > 0 && directory[dl - 1] != '/' && path[0] != '/';
  size_t shift = dl + (sep ? 1 : 0);
  // The tail is moved first, as copying the directory would overwrite it, and by memmove because
  // old and new places overlap.
  std::memmove(path + shift, path, pl + 1);
  std::memcpy(path, directory, dl);
  if (sep) path[dl] = '/';
}

// The directory keeps its slash, so the two parts put together give the path again: "a/b/c.txt"
// splits into "a/b/" and "c.txt". Either output may be null.
void path_split(const char *path, char *directory, char *file) {
  const char *slash = std::strrchr(path, '/');
  size_t dl = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  if (directory) {
    std::memcpy(directory, path, dl);
    directory[dl] = '\0';
  }
  if (file) std::strcpy(file, path + dl);
}

// extension comes without its dot, and path's buffer must have room for the result, which may be
// longer than before. Only a dot in the file name counts: "a.b/c" with "txt" becomes "a.b/c.txt".
void path_replaceext(char *path, const char *extension) {
  char directory[512], file[512];
  size_t pl = std::strlen(path);
  const char *slash = std::strrchr(path, '/');
  size_t dl = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  // A directory or file name too long for the local buffers leaves path unchanged, with no sign to
  // the caller.
  if (dl >= sizeof directory || pl - dl >= sizeof file) return;
  path_split(path, directory, file);
  char *dot = std::strrchr(file, '.');
  if (dot) *dot = '\0';
  // Built from the local copies, since snprintf must not read from the string it is writing. The 2
  // is for the dot and the terminator.
  std::snprintf(path, dl + std::strlen(file) + std::strlen(extension) + 2, "%s%s.%s", directory,
                file, extension);
}

// Works on the text alone and never asks the file system, so symbolic links are not followed.
// "/a/../../b" becomes "/b", while "a/../../b" becomes "../b".
void path_normalize(char *path) {
  bool absolute = path[0] == '/';
  // The output is written over the input, never ahead of it. starts[k] is the
  // output length before segment k; a '..' segment is kept only when there is
  // nothing to resolve it against (and dropped at the root).
  char *out = path;
  const char *in = path;
  size_t starts[1024];
  bool dotdot[1024];
  size_t depth = 0, w = 0;
  if (absolute) out[w++] = '/';
  while (*in) {
    while (*in == '/') ++in;
    if (!*in) break;
    const char *end = in;
    while (*end && *end != '/') ++end;
    size_t len = static_cast<size_t>(end - in);
    bool isdotdot = len == 2 && in[0] == '.' && in[1] == '.';
    if (len == 1 && in[0] == '.') {
      // dropped
    } else if (isdotdot && depth > 0 && !dotdot[depth - 1]) {
      // Going back to the length before the segment also removes the slash written with it: in
      // "a/b/.." the length falls from 3 to 1, leaving "a".
      w = starts[--depth];
    } else if (isdotdot && absolute && depth == 0) {
      // nothing above the root
    } else {
      if (depth < 1024) {
        starts[depth] = w;
        dotdot[depth++] = isdotdot;
      }
      if (w > 0 && out[w - 1] != '/') out[w++] = '/';
      // Source and target may overlap when the segment moves by less than its length, hence
      // memmove.
      std::memmove(out + w, in, len);
      w += len;
    }
    in = end;
  }
  // A relative path that cancels out, such as "a/..", becomes "."; an empty input stays empty.
  if (w == 0 && path[0]) out[w++] = '.';
  out[w] = '\0';
}

// Returns buffer, or null when it is too small or the working directory cannot be read. The size
// must cover the joined path before normalising, even if the result would be shorter.
char *path_absolute(const char *path, char *buffer, uint64_t size) {
  size_t pl = std::strlen(path);
  if (path[0] == '/') {
    if (size < pl + 1) return nullptr;
    std::memcpy(buffer, path, pl + 1);
  } else {
    if (!::getcwd(buffer, size)) return nullptr;
    size_t cl = std::strlen(buffer);
    if (cl + 1 + pl + 2 > size) return nullptr;
    buffer[cl] = '/';
    std::memcpy(buffer + cl + 1, path, pl + 1);
  }
  path_normalize(buffer);
  return buffer;
}

// The value starts after the first character found in separators, a set and not a string to match:
// with "=:" both "tol=1" and "tol:1" give "1".
static const char *optvalue(const char *separators, const char *text) {
  const char *p = std::strpbrk(text, separators);
  return p ? p + 1 : nullptr;
}

int32_t opt_getdouble(const char *separators, const char *text, double *value) {
  const char *v = optvalue(separators, text);
  if (!v) return 0;
  char *end;
  double d = std::strtod(v, &end);
  // At least one character must be read, and the number must end at a space or the end of the
  // text, so "1e-3 x" passes and "5mm" does not. On failure value is left alone.
  if (end == v || (*end != '\0' && *end != ' ')) return 0;
  *value = d;
  return 1;
}

int32_t opt_getint(const char *separators, const char *text, int32_t *value) {
  const char *v = optvalue(separators, text);
  if (!v) return 0;
  char *end;
  // strtol sets errno on overflow but never clears it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  long n = std::strtol(v, &end, 10);
  // The int32 limits are tested as well because long may be wider: 3000000000 fits a 64-bit long
  // but must be refused.
  if (end == v || (*end != '\0' && *end != ' ') || errno == ERANGE || n < INT32_MIN ||
      n > INT32_MAX)
    return 0;
  *value = static_cast<int32_t>(n);
  return 1;
}

// Copies the rest of the text, spaces included, cut to length characters, so buffer needs length +
// 1 bytes. "name=abcdef" with length 3 gives "abc" and still returns 1.
int32_t opt_getstring(const char *separators, const char *text, int32_t length, char *buffer) {
  const char *v = optvalue(separators, text);
  if (!v || length < 0) return 0;
  size_t n = std::min(std::strlen(v), static_cast<size_t>(length));
  std::memcpy(buffer, v, n);
  buffer[n] = '\0';
  return 1;
}

// options must end with a null pointer, which stops the loop.
void miscutl_usage(char **arguments, const char *const *options) {
  std::printf("\n\nusage: %s [ options ]", arguments[0]);
  for (const char *const *o = options; *o; ++o) std::printf("\n\t%s", *o);
  std::printf("\n");
}

// A volatile sig_atomic_t is the type the language lets a signal handler write while the program
// reads it.
static volatile sig_atomic_t sigintcounter = 0;

void sigint_handler(int) {
  sigintcounter = sigintcounter + 1;
  // Installed again each time, because on some systems a signal goes back to its default action
  // once delivered, and the next interrupt would then end the program.
  std::signal(SIGINT, sigint_handler);
}

void sigint_install() {
  // Reset before installing, so that an interrupt arriving right after the handler is in place is
  // not wiped out.
  sigintcounter = 0;
  std::signal(SIGINT, sigint_handler);
}

int32_t sigint_count() { return sigintcounter; }

// A nonzero flag leaves the handler as it is and returns null. Otherwise a null handler means
// interrupts are ignored, and the previous handler is returned so the caller can restore it; null
// also stands for failure.
sigint_handlerfn sigint_set(int32_t flag, sigint_handlerfn handler) {
  if (flag) return nullptr;
  sigint_handlerfn previous = std::signal(SIGINT, handler ? handler : SIG_IGN);
  return previous == SIG_ERR ? nullptr : previous;
}

const char *miscutl_getenv(const char *name) { return std::getenv(name); }

// tolerances must have room for three values.
void misc_defaulttols(int32_t *flag, double *tolerances) {
  *flag = 1;
  tolerances[0] = 1e-12;
  tolerances[1] = 1e-8;
  tolerances[2] = 0.01;
}

void sys_yield() { sched_yield(); }
