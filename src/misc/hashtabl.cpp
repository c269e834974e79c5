// Name hash table with chained buckets.
#include "misc/hashtabl.h"

#include <cstring>

#include "cpub/cstr.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/misc/hashtabl";

namespace {

int64_t bucketof(const hashtabl *t, const char *name) {
  return static_cast<int64_t>(cstr_hash(name)) & t->mask;
}

// Entry with the given name in its chain, or capacity.
int64_t lookup(const hashtabl *t, const int64_t *offsets, const char *text, const char *name) {
  for (int64_t k = t->buckets[bucketof(t, name)]; k != t->capacity; k = t->next[k])
    if (std::strcmp(text + offsets[k], name) == 0) return k;
  return t->capacity;
}

}  // namespace

hashtabl *hashtabl_create(sysenv *sys, int64_t capacity, int64_t factor) {
  if (capacity < 0 || factor < 0) return nullptr;
  // The bucket count must stay a representable power of two.
  const int64_t limit = int64_t{1} << 60;
  if (factor > 0 && capacity > limit / 4 / factor) return nullptr;
  const int64_t want = 4 * capacity * factor;
  int64_t nb = 2;
  while (nb < want) nb *= 2;

  auto *t = sysenv_allocn<hashtabl>(sys, kSrc, __LINE__, 1);
  if (!t) return nullptr;
  t->sys = sys;
  t->nbuckets = nb;
  t->mask = nb - 1;
  t->capacity = capacity;
  t->buckets = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(nb));
  t->next = capacity > 0 ? sysenv_allocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(capacity))
                         : nullptr;
  if (!t->buckets || (capacity > 0 && !t->next)) {
    hashtabl_destroy(&t);
    return nullptr;
  }
  for (int64_t k = 0; k < nb; ++k) t->buckets[k] = capacity;
  return t;
}

void hashtabl_destroy(hashtabl **t) {
  if (!t || !*t) return;
  sysenv_free((*t)->sys, kSrc, __LINE__, (*t)->buckets);
  sysenv_free((*t)->sys, kSrc, __LINE__, (*t)->next);
  sysenv_free((*t)->sys, kSrc, __LINE__, *t);
  *t = nullptr;
}

int32_t hashtabl_insert(hashtabl *t, const int64_t *offsets, const char *text, int32_t i) {
  if (i < 0 || i >= t->capacity) return 0;
  const char *name = text + offsets[i];
  if (lookup(t, offsets, text, name) != t->capacity) return 0;
  const int64_t b = bucketof(t, name);
  t->next[i] = t->buckets[b];
  t->buckets[b] = i;
  return 1;
}

void hashtabl_remove(hashtabl *t, const int64_t *offsets, const char *text, int32_t i) {
  if (i < 0 || i >= t->capacity) return;
  // Unlink entry i itself: another entry may carry an equal name only through
  // a caller's mistake, and must not be unlinked in its place.
  int64_t *link = &t->buckets[bucketof(t, text + offsets[i])];
  while (*link != t->capacity && *link != i) link = &t->next[*link];
  if (*link == i) *link = t->next[i];
}

int32_t hashtabl_contains(const hashtabl *t, const int64_t *offsets, const char *text,
                          const char *name) {
  return lookup(t, offsets, text, name) != t->capacity;
}

int32_t hashtabl_find(const hashtabl *t, const int64_t *offsets, const char *text,
                      const char *name, int32_t *i) {
  const int64_t k = lookup(t, offsets, text, name);
  if (k == t->capacity) return 0;
  *i = static_cast<int32_t>(k);
  return 1;
}

void hashtabl_stats(const hashtabl *t, const int64_t *, const char *, int64_t *nbuckets,
                    int64_t *nentries, int64_t *longest, int64_t *mean) {
  *nbuckets = *nentries = *longest = *mean = 0;
  if (!t) return;
  int64_t used = 0;
  for (int64_t b = 0; b < t->nbuckets; ++b) {
    int64_t len = 0;
    for (int64_t k = t->buckets[b]; k != t->capacity; k = t->next[k]) ++len;
    if (len > 0) ++used;
    if (len > *longest) *longest = len;
    *nentries += len;
  }
  *nbuckets = t->nbuckets;
  *mean = used > 0 ? *nentries / used : 0;
}
