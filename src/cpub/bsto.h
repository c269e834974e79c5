// Paged byte store: bytes are appended at the end and read back from any
// offset; growth adds fixed-size pages and never moves stored bytes.
#ifndef KOVRA_CPUB_BSTO_H
#define KOVRA_CPUB_BSTO_H

#include <cstdint>

struct sysenv;

struct bsto {
  sysenv *sys;
  uint64_t tablecap;
  uint64_t npages;
  uint64_t pagesize;  // at least 1
  uint8_t **pagetable;
  uint64_t size;  // bytes stored
};

bsto *bsto_create(sysenv *sys, int64_t pagesize);
void bsto_destroy(bsto **store);
// Copies every page of the source in full: the clone's size is npages × pagesize.
bsto *bsto_clone(sysenv *sys, const bsto *store);
int32_t bsto_append(bsto *store, uint64_t n, const void *data);  // 1, or 0 when out of memory
int32_t bsto_reserve(bsto *store, uint64_t n);                   // 1, or 0 when out of memory
void bsto_clear(bsto *store);
uint64_t bsto_size(const bsto *store);
uint64_t bsto_capacity(const bsto *store);
// The caller keeps offset + n within the bytes stored.
void bsto_read(const bsto *store, uint64_t offset, uint64_t n, void *dest);
// Debugging aid: every page but the last to "page<k>.out" in the working directory.
void bsto_dumppages(const bsto *store);

#endif  // KOVRA_CPUB_BSTO_H
