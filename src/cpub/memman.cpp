// Memory manager: direct heap calls at debug level 0, a registry of
// guarded blocks at any other level.
#include "cpub/memman.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifndef KOVRA_LIBC_HEAP
#include <mimalloc.h>
#endif

#include "cpub/cstr.h"

static const char *const kSrc = "src/cpub/memman";

#ifdef KOVRA_LIBC_HEAP
void *memman_heapmalloc(size_t n) { return std::malloc(n); }
void *memman_heapzalloc(size_t n) { return std::calloc(1, n); }
void *memman_heapcalloc(size_t count, size_t size) { return std::calloc(count, size); }
void *memman_heaprealloc(void *block, size_t n) { return std::realloc(block, n); }
void memman_heapfree(void *block) { std::free(block); }
void *memman_heapmallocaligned(size_t n, size_t alignment) {
  const size_t most = PTRDIFF_MAX;
  if ((alignment & (alignment - 1)) || alignment > most / 2 || n > most - alignment) return nullptr;
  if (alignment < sizeof(void *)) alignment = sizeof(void *);
  void *block = nullptr;
  return posix_memalign(&block, alignment, n) == 0 ? block : nullptr;
}
void *memman_heapcallocaligned(size_t count, size_t size, size_t alignment) {
  size_t n;
  if (__builtin_mul_overflow(count, size, &n)) return nullptr;
  void *block = memman_heapmallocaligned(n, alignment);
  if (block) std::memset(block, 0, n);
  return block;
}
#else
namespace {
void zeropages(void *block, size_t n);
void *smallpages(void *block, size_t n);
// Zeroed blocks from a megabyte up get the system's zero pages instead of
// being cleared, so they cost memory only where they are written (a solve's
// result arrays, say, that are filled only at its end).
constexpr size_t kZeroPageBlock = size_t{1} << 20;
void *zeroed(void *block, size_t n) {
  zeropages(block, n);
  return block;
}
}  // namespace
void *memman_heapmalloc(size_t n) { return smallpages(mi_malloc(n), n); }
void *memman_heapzalloc(size_t n) {
  return n < kZeroPageBlock ? mi_zalloc(n) : zeroed(smallpages(mi_malloc(n), n), n);
}
void *memman_heapcalloc(size_t count, size_t size) {
  size_t n;
  if (__builtin_mul_overflow(count, size, &n) || n < kZeroPageBlock) return mi_calloc(count, size);
  return zeroed(smallpages(mi_malloc(n), n), n);
}
void *memman_heaprealloc(void *block, size_t n) { return mi_realloc(block, n); }
void memman_heapfree(void *block) { mi_free(block); }
void *memman_heapmallocaligned(size_t n, size_t alignment) {
  return smallpages(mi_malloc_aligned(n, alignment), n);
}
void *memman_heapcallocaligned(size_t count, size_t size, size_t alignment) {
  size_t n;
  if (__builtin_mul_overflow(count, size, &n)) return nullptr;
  return smallpages(mi_calloc_aligned(count, size, alignment), n);
}
#endif

namespace {

// Log-function thresholds of the texts the manager reports.
enum : int32_t { kLevelOutOfSpace = 2, kLevelAlloc = 6, kLevelDeleting = 2, kLevelLeaks = 1 };

bool registry(const memman *mm) { return mm->debuglevel != 0; }

int32_t loglevel(const memman *mm) { return mm->table ? mm->table->loglevel : 0; }

void lock_release(memman *mm) {
  if (mm->haslock) pthread_mutex_unlock(mm->lock);
}

// Writes a text to the open log file, flushing at once.
void logfile_write(memman *mm, const char *text) {
  if (mm->logfile) {
    std::fputs(text, mm->logfile);
    std::fflush(mm->logfile);
  }
}

// Passes a text to the log function when the level reaches the threshold.
// Called without the lock: the function may allocate through this manager.
void logfn_call(memman *mm, const char *text, int32_t threshold) {
  if (mm->logfn && loglevel(mm) >= threshold) mm->logfn(mm->loguser, text);
}

void report(memman *mm, const char *text, int32_t threshold) {
  logfile_write(mm, text);
  logfn_call(mm, text, threshold);
}

void asctime_now(char *buffer) {
  std::time_t now = std::time(nullptr);
  struct tm parts;
  localtime_r(&now, &parts);
  asctime_r(&parts, buffer);
}

size_t physicalbytes() {
  static const size_t bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES), pagesize = sysconf(_SC_PAGESIZE);
    size_t total;
    if (pages <= 0 || pagesize <= 0 ||
        __builtin_mul_overflow(static_cast<size_t>(pages), static_cast<size_t>(pagesize), &total))
      return static_cast<size_t>(PTRDIFF_MAX);
    return total;
  }();
  return bytes;
}

size_t pagebytes() {
  static const size_t bytes = [] {
    const long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<size_t>(p) : size_t{4096};
  }();
  return bytes;
}

// The whole pages of the given size inside a block: [*b, *e), false when
// there are none.
bool innerpages(const void *block, size_t n, uintptr_t page, uintptr_t *b, uintptr_t *e) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(block);
  *b = (a + page - 1) & ~(page - 1);
  *e = (a + n) & ~(page - 1);
  return *e > *b;
}

// Clears a block fresh from the heap: its whole pages go back to the system,
// which maps them to its zero page until they are written (so a large zeroed
// block that is never touched costs no memory), and only the partial pages
// at its two ends are cleared by hand.
void zeropages(void *block, size_t n) {
  if (!block) return;
  const uintptr_t a = reinterpret_cast<uintptr_t>(block);
  uintptr_t b = 0, e = 0;
  if (innerpages(block, n, pagebytes(), &b, &e) &&
      madvise(reinterpret_cast<void *>(b), e - b, MADV_DONTNEED) == 0) {
    std::memset(block, 0, b - a);
    std::memset(reinterpret_cast<void *>(e), 0, a + n - e);
  } else {
    std::memset(block, 0, n);
  }
}

#ifndef KOVRA_LIBC_HEAP
// The heap may back its memory with 2 MiB pages (memman_heaphugepages): the
// many small arrays of a solve then cost one fault a huge page instead of
// one a 4 KiB page. Blocks from a megabyte up then keep small pages on the
// 2 MiB pages they cover whole, so that only what is written of them becomes
// resident; huge blocks get their own advice (memman_hugepages). The advice
// stops at 2 MiB bounds: a small-page range ending inside a 2 MiB page would
// take that whole page, and the arrays placed beside the block, off huge
// pages.
void *smallpages(void *block, size_t n) {
#ifdef MADV_NOHUGEPAGE
  if (block && n >= kZeroPageBlock && n < MEMMAN_HUGEBLOCK &&
      mi_option_is_enabled(mi_option_large_os_pages)) {
    uintptr_t b = 0, e = 0;
    if (innerpages(block, n, uintptr_t{1} << 21, &b, &e))
      madvise(reinterpret_cast<void *>(b), e - b, MADV_NOHUGEPAGE);
  }
#else
  (void)n;
#endif
  return block;
}

// The start and end of the mapping that holds addr, from /proc/self/maps,
// when it is an anonymous private read-write one; false otherwise.
bool anonmapping(uintptr_t addr, uintptr_t *start, uintptr_t *end) {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[8192];  // a line is at most a path's length and some 80 bytes
  size_t have = 0;
  bool found = false, eof = false;
  while (!found && !(eof && have == 0)) {
    if (!eof && have < sizeof buf) {
      const ssize_t got = read(fd, buf + have, sizeof buf - have);
      if (got < 0) break;
      eof = got == 0;
      have += static_cast<size_t>(got);
    }
    char *nl = static_cast<char *>(std::memchr(buf, '\n', have));
    if (!nl) {
      if (eof || have == sizeof buf) break;  // a torn or overlong line: give up
      continue;
    }
    *nl = 0;
    // "start-end perms offset dev inode [path]"
    char *p = buf;
    const uintptr_t b = std::strtoull(p, &p, 16);
    const uintptr_t e = *p == '-' ? std::strtoull(p + 1, &p, 16) : 0;
    if (b <= addr && addr < e) {
      char perms[5] = {};
      unsigned long long offset = 0, inode = 0;
      char dev[16] = {}, path[2] = {};
      const int n = std::sscanf(p, " %4s %llx %15s %llu %1s", perms, &offset, dev, &inode, path);
      found = n == 4 && inode == 0 && perms[0] == 'r' && perms[1] == 'w' && perms[3] == 'p';
      if (found) *start = b, *end = e;
      break;
    }
    const size_t used = static_cast<size_t>(nl + 1 - buf);
    std::memmove(buf, nl + 1, have - used);
    have -= used;
  }
  close(fd);
  return found;
}

// The whole 2 MiB pages of the heap's mapping at the first manager's
// creation, which follow the huge-page setting (memman_heaphugepages).
uintptr_t firstmapbegin = 0, firstmapend = 0;

// The heap may already hold memory it mapped before the first manager turned
// huge pages on (a host whose own allocator it is maps some at start-up):
// that mapping gets the advice too, so that a solve's arrays placed in it
// cost one fault a 2 MiB page as they do in memory mapped later.
void advisecurrentheap() {
#ifdef MADV_HUGEPAGE
  void *probe = mi_malloc(1);
  uintptr_t start = 0, end = 0, b = 0, e = 0;
  if (probe && anonmapping(reinterpret_cast<uintptr_t>(probe), &start, &end) &&
      innerpages(reinterpret_cast<void *>(start), end - start, uintptr_t{1} << 21, &b, &e) &&
      madvise(reinterpret_cast<void *>(b), e - b, MADV_HUGEPAGE) == 0)
    firstmapbegin = b, firstmapend = e;
  mi_free(probe);
#endif
}
#endif

// A block's registry entry index sits in the 8 bytes just below it.
int64_t *index_slot(void *block) { return static_cast<int64_t *>(block) - 1; }

void write_guard(unsigned char *raw, uint64_t rawsize, uint8_t seed) {
  unsigned char *guard = raw + rawsize - MEMMAN_GUARD;
  for (int i = 0; i < MEMMAN_GUARD; ++i) guard[i] = static_cast<unsigned char>(seed + i);
}

// ---- lookup of entries by block address ----

uint64_t home_slot(const memman_table *t, const void *block) {
  uint64_t h = reinterpret_cast<uintptr_t>(block) >> 4;
  h *= 0x9E3779B97F4A7C15ull;
  return (h ^ (h >> 29)) & t->lookupmask;
}

// Index of the entry that owns the block, or -1 when the block is not a live
// registry block.
int64_t live_entry(const memman *mm, const void *block) {
  const memman_table *t = mm->table;
  if (!t->lookup) return -1;
  for (uint64_t i = home_slot(t, block);; i = (i + 1) & t->lookupmask) {
    int64_t index = t->lookup[i];
    if (index < 0) return -1;
    if (t->entries[index].block == block) return index;
  }
}

void lookup_insert(memman_table *t, int64_t index) {
  uint64_t i = home_slot(t, t->entries[index].block);
  while (t->lookup[i] >= 0) i = (i + 1) & t->lookupmask;
  t->lookup[i] = index;
}

// Removes a present block, shifting back the entries after it so that no
// probe sequence is cut.
void lookup_remove(memman_table *t, const void *block) {
  uint64_t i = home_slot(t, block);
  while (t->entries[t->lookup[i]].block != block) i = (i + 1) & t->lookupmask;
  for (uint64_t j = (i + 1) & t->lookupmask; t->lookup[j] >= 0; j = (j + 1) & t->lookupmask) {
    uint64_t k = home_slot(t, t->entries[t->lookup[j]].block);
    bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
    if (stays) continue;
    t->lookup[i] = t->lookup[j];
    i = j;
  }
  t->lookup[i] = -1;
}

// Checks the end guard of an entry; on a mismatch releases the lock and is fatal.
void check_guard(const char *path, int32_t line, memman *mm, const memman_entry &e) {
  const unsigned char *guard = e.raw + e.rawsize - MEMMAN_GUARD;
  for (int i = 0; i < MEMMAN_GUARD; ++i) {
    unsigned expected = static_cast<unsigned char>(e.seed + i);
    if (guard[i] != expected) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "*** Block end guard violation. #%lu at %p. pos: %u expected: %u got %u",
                    static_cast<unsigned long>(e.serial), static_cast<void *>(e.raw),
                    static_cast<unsigned>(i), expected, static_cast<unsigned>(guard[i]));
      lock_release(mm);
      memman_fatal(path, line, mm, text);
    }
  }
}

void out_of_space(memman *mm, int32_t code, uint64_t n, const char *path, int32_t line,
                  bool locked) {
  char text[2400];
  std::snprintf(text, sizeof text,
                "%d: Out of space while trying to allocate a block of size %lu in file '%s(%d)'\n",
                code, static_cast<unsigned long>(n), path ? path : "", line);
  logfile_write(mm, text);
  if (locked) lock_release(mm);
  logfn_call(mm, text, kLevelOutOfSpace);
}

// Makes room for one more entry; false when memory is short.
bool table_grow(memman_table *t) {
  int64_t capacity = t->count < 512 ? 1024 : 2 * t->count;
  auto *entries =
      static_cast<memman_entry *>(memman_heapcalloc(capacity, sizeof(memman_entry)));
  auto *nextfree = static_cast<int64_t *>(memman_heapmalloc(capacity * sizeof(int64_t)));
  uint64_t slots = 1;
  while (slots < 2 * static_cast<uint64_t>(capacity)) slots *= 2;
  auto *lookup = static_cast<int64_t *>(memman_heapmalloc(slots * sizeof(int64_t)));
  if (!entries || !nextfree || !lookup) {
    memman_heapfree(entries);
    memman_heapfree(nextfree);
    memman_heapfree(lookup);
    return false;
  }
  if (t->count) std::memcpy(entries, t->entries, t->count * sizeof(memman_entry));
  memman_heapfree(t->entries);
  memman_heapfree(t->nextfree);
  memman_heapfree(t->lookup);
  t->entries = entries;
  t->nextfree = nextfree;
  t->capacity = capacity;
  t->freehead = capacity;
  t->lookup = lookup;
  t->lookupmask = slots - 1;
  for (uint64_t i = 0; i < slots; ++i) lookup[i] = -1;
  for (int64_t i = t->count - 1; i >= 0; --i) {
    if (!entries[i].inuse) {
      nextfree[i] = t->freehead;
      t->freehead = i;
    } else {
      lookup_insert(t, i);
    }
  }
  return true;
}

[[gnu::noinline]] void *registry_alloc(const char *path, int32_t line, memman *mm, uint64_t n,
                                       size_t alignment, int32_t zero) {
  uint64_t rawsize;
  if (__builtin_add_overflow(n, alignment, &rawsize) ||
      __builtin_add_overflow(rawsize, uint64_t{MEMMAN_HEAD + MEMMAN_GUARD - 1}, &rawsize) ||
      rawsize > physicalbytes()) {
    out_of_space(mm, 888, n, path, line, false);
    return nullptr;
  }
  char *file = static_cast<char *>(memman_heapmalloc(std::strlen(path ? path : "") + 1));
  if (!file) {
    out_of_space(mm, 927, n, path, line, false);
    return nullptr;
  }
  std::strcpy(file, path ? path : "");
  if (mm->haslock && pthread_mutex_lock(mm->lock) != 0) {
    memman_heapfree(file);
    return nullptr;
  }
  memman_table *t = mm->table;
  if (t->count == t->capacity && t->freehead == t->count && !table_grow(t)) {
    memman_heapfree(file);
    out_of_space(mm, 903, n, path, line, true);
    return nullptr;
  }
  if (mm->maxallocs >= 0 && t->serial >= static_cast<uint64_t>(mm->maxallocs)) {
    memman_heapfree(file);
    lock_release(mm);
    return nullptr;
  }
  const bool big = rawsize >= MEMMAN_HUGEBLOCK;
  auto *raw = static_cast<unsigned char *>(zero && !big ? memman_heapcalloc(1, rawsize)
                                                        : memman_heapmalloc(rawsize));
  if (zero && big) zeropages(raw, rawsize);
  if (!raw) {
    memman_heapfree(file);
    out_of_space(mm, 888, rawsize, path, line, true);
    return nullptr;
  }
  char allocline[2400];
  bool logged = mm->logfile || (mm->logfn && loglevel(mm) >= kLevelAlloc);
  if (logged) {
    char rawtext[64], curtext[64];
    cstr_formatbytes(1, sizeof rawtext, rawtext, rawsize);
    cstr_formatbytes(1, sizeof curtext, curtext, mm->curbytes);
    std::snprintf(allocline, sizeof allocline,
                  "%-10s #%-12lu at %-32p of size %-16s (%-16s) in file '%s(%d)'.\n", "Alloc",
                  static_cast<unsigned long>(t->serial), static_cast<void *>(raw), rawtext, curtext,
                  path ? path : "", path ? line : -1);
    logfile_write(mm, allocline);
  }
  int64_t index;
  if (t->freehead != t->capacity) {
    index = t->freehead;
    t->freehead = t->nextfree[index];
  } else {
    index = t->count++;
  }
  memman_entry &e = t->entries[index];
  e.inuse = 1;
  e.serial = t->serial++;
  e.file = file;
  e.line = line;
  e.rawsize = rawsize;
  e.alignment = alignment;
  e.raw = raw;
  e.seed = 32;

  uintptr_t base = reinterpret_cast<uintptr_t>(raw) + MEMMAN_HEAD;
  uintptr_t offset = MEMMAN_HEAD + (base % alignment ? alignment - base % alignment : 0);
  unsigned char *block = raw + offset;
  std::memcpy(index_slot(block), &index, sizeof index);
  write_guard(raw, rawsize, e.seed);
  e.block = block;
  lookup_insert(t, index);

  const char *failure = nullptr;
  if (block + MEMMAN_GUARD > raw + rawsize)
    failure = "Failure";
  else if (reinterpret_cast<uintptr_t>(block) % alignment)
    failure = "Alignment failure";
  else if (offset + n + MEMMAN_GUARD > rawsize)
    failure = "Size failure";
  if (failure) {
    lock_release(mm);
    memman_fatal(path, line, mm, failure);
  }
  mm->curbytes += rawsize;
  if (mm->maxbytes < mm->curbytes) mm->maxbytes = mm->curbytes;
  lock_release(mm);
  if (logged) logfn_call(mm, allocline, kLevelAlloc);
  return block;
}

}  // namespace

memman *memman_create(const char *, int32_t, int32_t, int32_t debuglevel, int64_t alloclimit,
                      void *handle, sysenv_mallocfn fmalloc, sysenv_callocfn fcalloc,
                      sysenv_reallocfn frealloc, sysenv_freefn ffree) {
  // The heap takes huge pages from the first manager on (the optimizer
  // turns them off for semidefinite solves: memman_heaphugepages).
  static const bool hugepages = [] {
    memman_heaphugepages(1);
#ifndef KOVRA_LIBC_HEAP
    advisecurrentheap();
#endif
    return true;
  }();
  (void)hugepages;
  auto *mm = static_cast<memman *>(memman_heapcalloc(1, sizeof(memman)));
  if (!mm) return nullptr;
  std::strcpy(mm->begintag, "begin");
  std::strcpy(mm->endtag, "end");
  mm->table = static_cast<memman_table *>(memman_heapcalloc(1, sizeof(memman_table)));
  if (!mm->table) {
    memman_heapfree(mm);
    return nullptr;
  }
  mm->table->level2 = -1;
  mm->debuglevel = debuglevel;
  mm->maxallocs = alloclimit;
  mm->handle = handle;
  mm->fmalloc = fmalloc;
  mm->fcalloc = fcalloc;
  mm->frealloc = frealloc;
  mm->ffree = ffree;
  mm->lock = static_cast<pthread_mutex_t *>(memman_heapmalloc(sizeof(pthread_mutex_t)));
  if (!mm->lock || pthread_mutex_init(mm->lock, nullptr) != 0) {
    memman_heapfree(mm->lock);
    mm->lock = nullptr;
    memman_delete(kSrc, __LINE__, &mm);
    return nullptr;
  }
  mm->haslock = 1;
  return mm;
}

int64_t memman_delete(const char *, int32_t, memman **pmm) {
  if (!pmm || !*pmm) return 0;
  memman *mm = *pmm;
  report(mm, "Deleting mem manager. Scanning memory\n", kLevelDeleting);
  char text[2400];
  // The peak is formatted only when the log file or the log function takes it.
  if (mm->logfile || (mm->logfn && loglevel(mm) >= kLevelLeaks)) {
    char bytes[64];
    cstr_formatbytes(1, sizeof bytes, bytes, mm->maxbytes);
    std::snprintf(text, sizeof text, "\nMaximum allocated: %s\n\n", bytes);
    report(mm, text, kLevelLeaks);
  }
  report(mm, "Checking leaks\n", kLevelLeaks);
  int64_t leaks = 0;
  memman_table *t = mm->table;
  if (t && registry(mm)) {
    for (int64_t i = 0; i < t->count; ++i) {
      const memman_entry &e = t->entries[i];
      if (!e.inuse) continue;
      if (leaks++ == 0) report(mm, "**** ALLOCATED  BLOCKS LEFT\n", kLevelLeaks);
      std::snprintf(text, sizeof text, "#%-lu at %p is allocated (leaking). Allocated at %s(%d).\n",
                    static_cast<unsigned long>(e.serial), static_cast<void *>(e.raw),
                    e.file ? e.file : "", e.line);
      report(mm, text, kLevelLeaks);
    }
  }
  report(mm, "Done checking leaks\n", kLevelLeaks);
  memman_closelog(mm);
  if (t) {
    // Leaked blocks stay allocated (they are reported, not released); their
    // path copies belong to the table and go with it.
    for (int64_t i = 0; i < t->count; ++i) memman_heapfree(t->entries[i].file);
    memman_heapfree(t->entries);
    memman_heapfree(t->nextfree);
    memman_heapfree(t->lookup);
    memman_heapfree(t);
  }
  if (mm->lock) {
    pthread_mutex_destroy(mm->lock);
    memman_heapfree(mm->lock);
  }
  memman_heapfree(mm);
  *pmm = nullptr;
  return leaks;
}

void *memman_allocblock(const char *path, int32_t line, memman *mm, size_t count, size_t size,
                        size_t alignment, int32_t zero) {
  size_t n;
  if (__builtin_mul_overflow(count, size, &n) || n == 0 || n > PTRDIFF_MAX) return nullptr;
  if (alignment == 0) alignment = 1;
  if (registry(mm)) return registry_alloc(path, line, mm, n, alignment, zero);
  if (n > physicalbytes()) return nullptr;
  if (n < MEMMAN_HUGEBLOCK)
    return alignment >= 2 ? (zero ? memman_heapcallocaligned(count, size, alignment)
                                  : memman_heapmallocaligned(n, alignment))
                          : (zero ? memman_heapcalloc(count, size) : memman_heapmalloc(n));
  void *block = alignment >= 2 ? memman_heapmallocaligned(n, alignment) : memman_heapmalloc(n);
  if (zero) zeropages(block, n);
  memman_hugepages(block, n);
  return block;
}

size_t memman_physicalbytes() { return physicalbytes(); }

void memman_heaphugepages(int32_t on) {
#ifndef KOVRA_LIBC_HEAP
  // The setting is the allocator's, for the whole process: written only on a
  // change, so that runs of like solves leave it alone.
  if (mi_option_is_enabled(mi_option_large_os_pages) != (on != 0)) {
    mi_option_set_enabled(mi_option_large_os_pages, on != 0);
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    // The heap's first mapping follows (pages already in place stay as they
    // are; the advice is for those written from now on).
    if (firstmapend > firstmapbegin)
      madvise(reinterpret_cast<void *>(firstmapbegin), firstmapend - firstmapbegin,
              on ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#endif
  }
#else
  (void)on;
#endif
}

void memman_hugepages(void *block, size_t n) {
#ifdef MADV_HUGEPAGE
  if (!block) return;
  uintptr_t b = 0, e = 0;
  // Advice only: a system without huge pages refuses it and nothing changes.
  if (innerpages(block, n, uintptr_t{1} << 21, &b, &e))
    madvise(reinterpret_cast<void *>(b), e - b, MADV_HUGEPAGE);
#else
  (void)block;
  (void)n;
#endif
}

void *memman_allocaligned(const char *path, int32_t line, memman *mm, size_t count, size_t size,
                          size_t alignment) {
  return memman_allocblock(path, line, mm, count, size, alignment, 0);
}

// Registry-mode release, kept out of line so the direct path stays a jump.
[[gnu::noinline]] static void registry_free(const char *path, int32_t line, memman *mm,
                                            void *block) {
  if (mm->haslock && pthread_mutex_lock(mm->lock) != 0) std::exit(-1);
  if (!block) {
    lock_release(mm);
    return;
  }
  int64_t index = live_entry(mm, block);
  if (index < 0) {
    char text[128];
    std::snprintf(text, sizeof text, "Invalid block to deallocate: %p.\n", block);
    lock_release(mm);
    memman_fatal(path, line, mm, text);
  }
  memman_table *t = mm->table;
  memman_entry &e = t->entries[index];
  check_guard(path, line, mm, e);
  mm->curbytes -= e.rawsize;
  lookup_remove(t, block);
  memman_heapfree(e.raw);
  memman_heapfree(e.file);
  e.inuse = 0;
  e.raw = nullptr;
  e.block = nullptr;
  e.file = nullptr;
  t->nextfree[index] = t->freehead;
  t->freehead = index;
  lock_release(mm);
}

void memman_freeblock(const char *path, int32_t line, memman *mm, int32_t, void *block) {
  if (!registry(mm)) {
    memman_heapfree(block);
    return;
  }
  registry_free(path, line, mm, block);
}

void memman_freealigned(const char *path, int32_t line, memman *mm, void *block) {
  memman_freeblock(path, line, mm, 1, block);
}

void *memman_realloc(const char *path, int32_t line, memman *mm, void *block, size_t newsize) {
  // New size 0 releases in both modes: mimalloc would hand back a small block.
  if (newsize == 0) {
    memman_freeblock(path, line, mm, 0, block);
    return nullptr;
  }
  if (!registry(mm)) return newsize > physicalbytes() ? nullptr : memman_heaprealloc(block, newsize);
  if (!block) return memman_allocblock(path, line, mm, newsize, 1, 1, 0);
  if (mm->haslock && pthread_mutex_lock(mm->lock) != 0)
    memman_fatal(path, line, mm, "Could not lock mutex");
  int64_t index = live_entry(mm, block);
  if (index < 0) {
    char text[128];
    std::snprintf(text, sizeof text, "Block at adr. %p is not allocated.\n",
                  static_cast<void *>(index_slot(block)));
    lock_release(mm);
    memman_fatal(path, line, mm, text);
  }
  memman_entry &e = mm->table->entries[index];
  if (e.alignment != 1) {
    char text[128];
    std::snprintf(text, sizeof text, "%d: Reallocate alignment: %d", 1261,
                  static_cast<int>(e.alignment));
    lock_release(mm);
    memman_fatal(path, line, mm, text);
  }
  check_guard(path, line, mm, e);
  uint64_t rawsize;
  unsigned char *raw = nullptr;
  if (!__builtin_add_overflow(newsize, uint64_t{MEMMAN_HEAD + MEMMAN_GUARD}, &rawsize) &&
      rawsize <= physicalbytes())
    raw = static_cast<unsigned char *>(memman_heaprealloc(e.raw, rawsize));
  if (!raw) {
    char text[2400];
    std::snprintf(text, sizeof text,
                  "Out of space while trying to reallocate a block of size %lu in file '%s(%d)'\n",
                  static_cast<unsigned long>(newsize + MEMMAN_HEAD + MEMMAN_GUARD),
                  path ? path : "", line);
    logfile_write(mm, text);
    lock_release(mm);
    logfn_call(mm, text, kLevelOutOfSpace);
    return nullptr;
  }
  mm->curbytes = mm->curbytes - e.rawsize + rawsize;
  if (mm->maxbytes < mm->curbytes) mm->maxbytes = mm->curbytes;
  e.rawsize = rawsize;
  e.raw = raw;
  e.seed = 32;
  unsigned char *moved = raw + MEMMAN_HEAD;
  std::memcpy(index_slot(moved), &index, sizeof index);
  write_guard(raw, rawsize, e.seed);
  lookup_remove(mm->table, block);
  e.block = moved;
  lookup_insert(mm->table, index);
  lock_release(mm);
  return moved;
}

char *memman_strdup(const char *path, int32_t line, memman *mm, const char *text) {
  if (!text) text = "";
  size_t n = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(memman_alloc(path, line, mm, n, 1));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

void memman_setfatalhandler(memman *mm, memman_fatalfn fn, void *user) {
  if (!mm || (mm->haslock && pthread_mutex_lock(mm->lock) != 0)) return;
  mm->fatalfn = fn;
  mm->fataluser = user;
  lock_release(mm);
}

void memman_setlogfunc(memman *mm, memman_logfn fn, void *user) {
  if (!mm || (mm->haslock && pthread_mutex_lock(mm->lock) != 0)) return;
  mm->logfn = fn;
  mm->loguser = user;
  lock_release(mm);
}

void memman_setloglevel(memman *mm, int32_t first, int32_t second) {
  if (!mm || !mm->table || (mm->haslock && pthread_mutex_lock(mm->lock) != 0)) return;
  mm->table->level2 = first;
  mm->table->loglevel = second;
  lock_release(mm);
}

void memman_getusage(const memman *mm, uint64_t *current, uint64_t *maximum) {
  if (current) *current = mm->curbytes;
  if (maximum) *maximum = mm->maxbytes;
}

void *memman_gethandle(const memman *mm) { return mm->handle; }
sysenv_mallocfn memman_getmalloc(const memman *mm) { return mm->fmalloc; }
sysenv_callocfn memman_getcalloc(const memman *mm) { return mm->fcalloc; }
sysenv_reallocfn memman_getrealloc(const memman *mm) { return mm->frealloc; }
sysenv_freefn memman_getfree(const memman *mm) { return mm->ffree; }
int32_t memman_getdebuglevel(const memman *mm) { return mm->debuglevel; }
int64_t memman_getallocsleft(memman *mm) {
  if (mm->maxallocs < 0) return -1;
  if (mm->haslock && pthread_mutex_lock(mm->lock) != 0) return 0;
  uint64_t used = mm->table ? mm->table->serial : 0;
  int64_t left = used >= static_cast<uint64_t>(mm->maxallocs)
                     ? 0
                     : mm->maxallocs - static_cast<int64_t>(used);
  lock_release(mm);
  return left;
}

// Registry mode: every live block's end guard is checked; a damaged one is
// fatal, as at its release. Direct mode has nothing to check.
int32_t memman_check(const char *path, int32_t line, memman *mm) {
  if (!mm || !registry(mm) || !mm->table) return 0;
  if (mm->haslock && pthread_mutex_lock(mm->lock) != 0) return 0;
  const memman_table *t = mm->table;
  for (int64_t i = 0; i < t->count; ++i)
    if (t->entries[i].inuse) check_guard(path, line, mm, t->entries[i]);
  lock_release(mm);
  return 0;
}

int32_t memman_openlog(memman *mm, const char *path, const char *header) {
  memman_closelog(mm);
  if (!path || std::strlen(path) >= sizeof mm->logname) return -1;
  if (mm->haslock && pthread_mutex_lock(mm->lock) != 0) return -1;
  std::memcpy(mm->logname, path, std::strlen(path) + 1);
  // Created private and never through a symbolic link planted under the name.
  int fd = ::open(mm->logname, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  mm->logfile = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (fd >= 0 && !mm->logfile) ::close(fd);
  if (mm->logfile) {
    char now[64];
    asctime_now(now);
    std::fprintf(mm->logfile, "Header: %s\n", header ? header : "");
    std::fprintf(mm->logfile, "\nFile opened: %s\n", now);
    std::fflush(mm->logfile);
  } else {
    mm->logname[0] = '\0';
  }
  int32_t opened = mm->logfile ? 0 : -1;
  lock_release(mm);
  return opened;
}

void memman_closelog(memman *mm) {
  if (!mm->logfile) return;
  if (mm->haslock && pthread_mutex_lock(mm->lock) != 0) return;
  if (mm->logfile) {
    mm->logname[0] = '\0';
    char now[64];
    asctime_now(now);
    std::fprintf(mm->logfile, "\nFile closed: %s\n", now);
    std::fclose(mm->logfile);
    mm->logfile = nullptr;
  }
  lock_release(mm);
}

void memman_logtext(memman *mm, const char *text) {
  if (mm->logfile && text) logfile_write(mm, text);
}

void memman_fatal(const char *path, int32_t line, memman *mm, const char *message) {
  char where[2400], what[2400];
  std::snprintf(where, sizeof where, "Fatal error in file '%s(%d)'\n", path ? path : "", line);
  std::snprintf(what, sizeof what, "Message(%s): %s\n", mm ? mm->name : "", message ? message : "");
  if (!mm) {
    std::fputs(where, stdout);
    std::fputs(what, stdout);
    std::fflush(stdout);
    std::exit(-99);
  }
  // The two texts reach the log function only when no handler takes over.
  int32_t threshold = mm->fatalfn ? 1001 : 1;
  report(mm, where, threshold);
  report(mm, what, threshold);
  // Closed without the lock, which a caller on the way here may still hold.
  if (mm->logfile) {
    std::fclose(mm->logfile);
    mm->logfile = nullptr;
    mm->logname[0] = '\0';
  }
  if (mm->fatalfn) mm->fatalfn(mm->fataluser, path, line, what, -1);
  std::exit(-99);
}
