// Memory manager under each system context. Debug level 0 is the production
// mode: every request goes straight to the heap (mimalloc). Any other debug level keeps a
// registry of every block (caller's path and line, serial number, end guard),
// byte totals, an optional log and a leak report at deletion.
#ifndef KOVRA_CPUB_MEMMAN_H
#define KOVRA_CPUB_MEMMAN_H

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The heap under every block. The release build takes its blocks from
// mimalloc; the sanitizer build (KOVRA_LIBC_HEAP) from the C library, so that
// AddressSanitizer and its leak checker see every block of the library. All
// blocks of the library come through these seven calls, defined in memman.cpp
// so that the heap's header stays out of every other translation unit. The
// aligned calls take a power of two (smaller ones are raised to a pointer's size).
void *memman_heapmalloc(size_t n);
void *memman_heapzalloc(size_t n);
void *memman_heapcalloc(size_t count, size_t size);
void *memman_heaprealloc(void *block, size_t n);
void memman_heapfree(void *block);
void *memman_heapmallocaligned(size_t n, size_t alignment);
void *memman_heapcallocaligned(size_t count, size_t size, size_t alignment);

// The four allocation functions a system context is created with (carried, handed on).
typedef void *(*sysenv_mallocfn)(void *handle, size_t size);
typedef void *(*sysenv_callocfn)(void *handle, size_t count, size_t size);
typedef void *(*sysenv_reallocfn)(void *handle, void *block, size_t size);
typedef void (*sysenv_freefn)(void *handle, void *block);

// Fatal handler: (user data, source path, line, text, code).
typedef void (*memman_fatalfn)(void *user, const char *path, int32_t line, const char *text,
                               int32_t code);
// Log function: (user data, text).
typedef void (*memman_logfn)(void *user, const char *text);

// One registered block.
struct memman_entry {
  int16_t inuse;
  uint64_t serial;
  char *file;
  int32_t line;
  uint64_t rawsize;
  uint64_t alignment;
  unsigned char *raw;
  uint8_t seed;
  unsigned char *block;  // the caller's block inside raw
};

// The block table of registry mode.
struct memman_table {
  int32_t level2;
  int32_t loglevel;
  uint64_t serial;
  memman_entry *entries;
  int64_t freehead;  // equal to capacity when no entry is free
  int64_t *nextfree;
  int64_t count;
  int64_t capacity;
  // Entry indices by block address (open addressing, linear probing, -1 empty):
  // a block is found without reading its memory, so releasing a stale or
  // foreign address is refused instead of reading freed memory.
  int64_t *lookup;
  uint64_t lookupmask;  // slots - 1; slots a power of two, at least 2 × capacity
};

// Room for the log file's name, terminator included.
enum { MEMMAN_LOGNAME = 2048 };

struct memman {
  char begintag[8];
  char name[24];
  int32_t haslock;
  pthread_mutex_t *lock;
  void *handle;
  sysenv_mallocfn fmalloc;
  sysenv_callocfn fcalloc;
  sysenv_reallocfn frealloc;
  sysenv_freefn ffree;
  void *fataluser;
  memman_fatalfn fatalfn;
  void *loguser;
  memman_logfn logfn;
  memman_table *table;
  uint64_t maxbytes;
  uint64_t curbytes;
  int32_t debuglevel;
  int64_t maxallocs;
  char logname[MEMMAN_LOGNAME];
  FILE *logfile;
  char endtag[8];
};

// Extra bytes of a registry block beyond the request and its alignment: the
// 64-byte head (entry index in its last 8 bytes) and the 32-byte end guard, less one.
enum { MEMMAN_HEAD = 64, MEMMAN_GUARD = 32 };

memman *memman_create(const char *path, int32_t line, int32_t mode, int32_t debuglevel,
                      int64_t alloclimit, void *handle, sysenv_mallocfn fmalloc,
                      sysenv_callocfn fcalloc, sysenv_reallocfn frealloc, sysenv_freefn ffree);
// Gives the number of leaked blocks (0 in direct mode) and sets the pointer to NULL.
int64_t memman_delete(const char *path, int32_t line, memman **mm);

// Allocation. count × size and every size sum are overflow-checked: an
// overflowing or zero request gives NULL, as does one beyond PTRDIFF_MAX bytes
// or beyond the machine's physical memory (no request that large can be met,
// and a heap that maps it lazily would only fail once it is touched).
void *memman_allocblock(const char *path, int32_t line, memman *mm, size_t count, size_t size,
                        size_t alignment, int32_t zero);
// The machine's physical memory in bytes, read once from the system.
size_t memman_physicalbytes();
// Blocks of MEMMAN_HUGEBLOCK bytes and more take the out-of-line path: they
// are backed by huge pages where the system offers them (transparent huge
// pages on request): one page fault and one TLB entry for 2 MB instead of
// 512; and a zeroed one gets its whole pages as the system's zero pages
// instead of being cleared, so an untouched block costs no memory.
// memman_hugepages asks for huge pages on the whole 2 MB pages inside a
// block; it changes nothing else.
enum : size_t { MEMMAN_HUGEBLOCK = size_t{4} << 20 };
void memman_hugepages(void *block, size_t n);
// Whether the heap takes the memory it maps from now on in huge pages: a
// setting of the whole process's heap, on from the first manager's
// creation; the memory the heap had mapped by then follows it too. With huge
// pages on, blocks from 1 MB up to MEMMAN_HUGEBLOCK still keep small pages on
// the 2 MB pages they cover whole.
void memman_heaphugepages(int32_t on);
inline void *memman_alloc(const char *path, int32_t line, memman *mm, size_t count, size_t size);
inline void *memman_calloc(const char *path, int32_t line, memman *mm, size_t count, size_t size);
void *memman_allocaligned(const char *path, int32_t line, memman *mm, size_t count, size_t size,
                          size_t alignment);
void *memman_realloc(const char *path, int32_t line, memman *mm, void *block, size_t newsize);
void memman_freeblock(const char *path, int32_t line, memman *mm, int32_t flag, void *block);
inline void memman_free(const char *path, int32_t line, memman *mm, void *block);
void memman_freealigned(const char *path, int32_t line, memman *mm, void *block);
char *memman_strdup(const char *path, int32_t line, memman *mm, const char *text);

// Handlers, log and queries.
void memman_setfatalhandler(memman *mm, memman_fatalfn fn, void *user);
void memman_setlogfunc(memman *mm, memman_logfn fn, void *user);
void memman_setloglevel(memman *mm, int32_t first, int32_t second);
void memman_getusage(const memman *mm, uint64_t *current, uint64_t *maximum);
void *memman_gethandle(const memman *mm);
sysenv_mallocfn memman_getmalloc(const memman *mm);
sysenv_callocfn memman_getcalloc(const memman *mm);
sysenv_reallocfn memman_getrealloc(const memman *mm);
sysenv_freefn memman_getfree(const memman *mm);
int32_t memman_getdebuglevel(const memman *mm);
// Allocations the limit still allows (-1: no limit).
int64_t memman_getallocsleft(memman *mm);
// Checks the end guard of every live block (registry mode); a damaged guard
// is fatal. Answers 0.
int32_t memman_check(const char *path, int32_t line, memman *mm);
// Opens the log; a name that does not fit in MEMMAN_LOGNAME is refused, never
// cut (a cut name would open another file). 0, or -1 when no log was opened.
int32_t memman_openlog(memman *mm, const char *path, const char *header);
void memman_closelog(memman *mm);
void memman_logtext(memman *mm, const char *text);

// Reports the failure, calls the fatal handler and ends the process with -99.
// Callers must not hold the manager's lock.
[[noreturn]] void memman_fatal(const char *path, int32_t line, memman *mm, const char *message);

// The direct mode of the three hot calls is inline: with debugging off an
// allocation costs the heap call and nothing else.
inline void *memman_alloc(const char *path, int32_t line, memman *mm, size_t count, size_t size) {
  size_t n;
  if (__builtin_mul_overflow(count, size, &n) || n == 0 || n > PTRDIFF_MAX) return nullptr;
  if (__builtin_expect(mm->debuglevel == 0 && n < MEMMAN_HUGEBLOCK, 1)) return memman_heapmalloc(n);
  return memman_allocblock(path, line, mm, count, size, 1, 0);
}

inline void *memman_calloc(const char *path, int32_t line, memman *mm, size_t count, size_t size) {
  size_t n;
  if (__builtin_mul_overflow(count, size, &n) || n == 0 || n > PTRDIFF_MAX) return nullptr;
  if (__builtin_expect(mm->debuglevel == 0 && n < MEMMAN_HUGEBLOCK, 1)) return memman_heapzalloc(n);
  return memman_allocblock(path, line, mm, count, size, 1, 1);
}

inline void memman_free(const char *path, int32_t line, memman *mm, void *block) {
  if (__builtin_expect(mm->debuglevel == 0, 1))
    memman_heapfree(block);
  else
    memman_freeblock(path, line, mm, 0, block);
}

#endif  // KOVRA_CPUB_MEMMAN_H
