// Hash table over names the caller keeps elsewhere: entry i's name is the
// zero-terminated text at text + offsets[i]. The table holds only bucket heads
// and chain links, never names; names in one table are distinct.
#ifndef KOVRA_MISC_HASHTABL_H
#define KOVRA_MISC_HASHTABL_H

#include <cstdint>

struct sysenv;

struct hashtabl {
  sysenv *sys;
  int64_t nbuckets;  // a power of two
  int64_t mask;      // nbuckets - 1
  int64_t capacity;  // entry slots; also the "empty" mark of buckets and chains
  int64_t *buckets;  // first entry of each chain
  int64_t *next;     // next entry in the same chain
};

// At least max(2, 4 x capacity x factor) buckets; NULL when out of memory.
hashtabl *hashtabl_create(sysenv *sys, int64_t capacity, int64_t factor);
void hashtabl_destroy(hashtabl **t);

// 1 when entry i was linked; 0 when i is out of range or its name is present.
int32_t hashtabl_insert(hashtabl *t, const int64_t *offsets, const char *text, int32_t i);
// Unlinks entry i (looked up under its current name); nothing when it is absent.
void hashtabl_remove(hashtabl *t, const int64_t *offsets, const char *text, int32_t i);
int32_t hashtabl_contains(const hashtabl *t, const int64_t *offsets, const char *text,
                          const char *name);
int32_t hashtabl_find(const hashtabl *t, const int64_t *offsets, const char *text,
                      const char *name, int32_t *i);
// Buckets, entries, longest chain and mean length of the non-empty chains.
void hashtabl_stats(const hashtabl *t, const int64_t *offsets, const char *text,
                    int64_t *nbuckets, int64_t *nentries, int64_t *longest, int64_t *mean);

#endif  // KOVRA_MISC_HASHTABL_H
