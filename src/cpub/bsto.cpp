/*
 * Keeps a growing byte sequence in equal pages reached through a table of page pointers. A byte
 * offset splits into a page number (offset / pagesize) and a place in that page (offset %
 * pagesize), and appending and reading both walk the pages this way. Growth replaces only the
 * table, so the pages stay where they are until the store is destroyed.
 */
#include "cpub/bsto.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/bsto";

bsto *bsto_create(sysenv *sys, int64_t pagesize) {
  sysenv_assert(sys, kSrc, __LINE__, pagesize >= 0);
  auto *store = sysenv_callocn<bsto>(sys, kSrc, __LINE__, 1);
  if (!store) return nullptr;
  store->sys = sys;
  // A page size of 0 becomes 1, since every later offset calculation divides by it.
  store->pagesize = pagesize == 0 ? 1 : static_cast<uint64_t>(pagesize);
  return store;
}

void bsto_destroy(bsto **store) {
  if (!store || !*store) return;
  bsto *s = *store;
  for (uint64_t k = 0; k < s->npages; ++k) sysenv_free(s->sys, kSrc, __LINE__, s->pagetable[k]);
  sysenv_free(s->sys, kSrc, __LINE__, s->pagetable);
  sysenv_free(s->sys, kSrc, __LINE__, s);
  *store = nullptr;
}

bsto *bsto_clone(sysenv *sys, const bsto *store) {
  bsto *copy = bsto_create(sys, static_cast<int64_t>(store->pagesize));
  if (!copy) return nullptr;
  // Whole pages are appended, so a source of 150 bytes in two 100-byte pages gives a clone of size
  // 200.
  for (uint64_t k = 0; k < store->npages; ++k) {
    if (!bsto_append(copy, store->pagesize, store->pagetable[k])) {
      bsto_destroy(&copy);
      return nullptr;
    }
  }
  return copy;
}

int32_t bsto_reserve(bsto *store, uint64_t n) {
  if (n == 0) return 1;
  // One page more than strictly needed when size + n ends on a page boundary.
  uint64_t need = (store->size + n) / store->pagesize + 1;
  if (need > store->tablecap) {
    // The first table has at least 1024 entries; beyond that it grows to exactly the number of
    // pages needed.
    uint64_t cap = std::max<uint64_t>(need, 1024);
    auto *table = sysenv_allocn<uint8_t *>(store->sys, kSrc, __LINE__, cap);
    if (!table) return 0;
    if (store->npages) std::memcpy(table, store->pagetable, store->npages * sizeof(uint8_t *));
    sysenv_free(store->sys, kSrc, __LINE__, store->pagetable);
    store->pagetable = table;
    store->tablecap = cap;
  }
  while (store->npages < need) {
    auto *page = sysenv_allocn<uint8_t>(store->sys, kSrc, __LINE__, store->pagesize);
    // Pages added before the failure stay counted in npages, so a later call continues from there
    // and bsto_destroy frees them.
    if (!page) return 0;
    store->pagetable[store->npages++] = page;
  }
  return 1;
}

int32_t bsto_append(bsto *store, uint64_t n, const void *data) {
  if (n == 0) return 1;
  const uint64_t ps = store->pagesize;
  uint64_t page = store->size / ps, off = store->size % ps;
  auto *from = static_cast<const uint8_t *>(data);
  if (page < store->npages && off + n <= ps) {
    std::memcpy(store->pagetable[page] + off, from, n);
    store->size += n;
    return 1;
  }
  // All pages are obtained before any byte is copied, so a failed append leaves the size and the
  // stored bytes unchanged. With 100-byte pages and size 150, appending 120 bytes puts 50 in page
  // 1 and 70 in page 2.
  if (!bsto_reserve(store, n)) return 0;
  while (n > 0) {
    page = store->size / ps;
    off = store->size % ps;
    uint64_t k = std::min(n, ps - off);
    std::memcpy(store->pagetable[page] + off, from, k);
    store->size += k;
    from += k;
    n -= k;
  }
  return 1;
}

// The pages are kept, so later appends overwrite them from the start without allocating.
void bsto_clear(bsto *store) { store->size = 0; }

uint64_t bsto_size(const bsto *store) { return store->size; }

uint64_t bsto_capacity(const bsto *store) { return store->npages * store->pagesize; }

void bsto_read(const bsto *store, uint64_t offset, uint64_t n, void *dest) {
  const uint64_t ps = store->pagesize;
  auto *to = static_cast<uint8_t *>(dest);
  while (n > 0) {
    uint64_t page = offset / ps, off = offset % ps;
    uint64_t k = std::min(n, ps - off);
    std::memcpy(to, store->pagetable[page] + off, k);
    to += k;
    offset += k;
    n -= k;
  }
}

void bsto_dumppages(const bsto *store) {
  // Written as k + 1 < npages because npages - 1 would wrap around for a store without pages.
  for (uint64_t k = 0; k + 1 < store->npages; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "page%d.out", static_cast<int>(k));
    FILE *f = std::fopen(name, "wt");
    if (!f) continue;
    std::fwrite(store->pagetable[k], 1, store->pagesize, f);
    std::fclose(f);
  }
}
