// System context: the first argument of almost every function of the library.
// Owns the memory manager, the fatal-error path, the message callbacks and a
// small system-information block.
#ifndef KOVRA_CPUB_SYSENV_H
#define KOVRA_CPUB_SYSENV_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The memory manager; also declares the four allocation-function types
// (sysenv_mallocfn, sysenv_callocfn, sysenv_reallocfn, sysenv_freefn).
#include "cpub/memman.h"

// Fatal handler: (user data, source path, line, message text, code).
typedef void (*sysenv_fatalfn)(void *user, const char *path, int32_t line, const char *text,
                               int32_t code);
// Message callback: (user data, text).
typedef void (*sysenv_msgfn)(void *user, const char *text);

struct sysenv_fatalhandler {
  void *user;
  sysenv_fatalfn fn;
};

// The system-information block, copied as a whole by sysenv_copysysinfo.
struct sysenv_sysinfo {
  int32_t platform;
  int32_t numthreads;
  int32_t cpucode;
  char pathsep;
  char libpathvar[80];
  char sharedlibsuffix[83];
};

enum { SYSENV_MSGSLOTS = 10 };

struct sysenv {
  int32_t sysinfovalid;
  int32_t mode;
  struct memman *memman;
  struct sysenv_fatalhandler *fatalhandler;
  struct sysenv_sysinfo info;
  int32_t option;
  int64_t spincount;
  void *msguser[SYSENV_MSGSLOTS];
  sysenv_msgfn msgfunc[SYSENV_MSGSLOTS];
};

// Creation and teardown.
sysenv *sysenv_create(int32_t mode, int32_t debuglevel, int64_t alloclimit, int32_t numthreads,
                      void *handle, sysenv_mallocfn fmalloc, sysenv_callocfn fcalloc,
                      sysenv_reallocfn frealloc, sysenv_freefn ffree);
sysenv *sysenv_createnolimit(int32_t mode, int32_t debuglevel, int32_t numthreads, void *handle,
                             sysenv_mallocfn fmalloc, sysenv_callocfn fcalloc,
                             sysenv_reallocfn frealloc, sysenv_freefn ffree);
int32_t sysenv_destroy(sysenv **sys);
int32_t sysenv_copysysinfo(const sysenv *src, sysenv *dst);
// Processor code of a processor identifier (sysenv_detectcpu's procid).
int32_t sysenv_cpucode(int32_t procid);

// libc defaults used when an allocation function is missing at creation.
void *sysenv_libcmalloc(void *handle, size_t size);
void *sysenv_libccalloc(void *handle, size_t count, size_t size);
void *sysenv_libcrealloc(void *handle, void *block, size_t size);
void sysenv_libcfree(void *handle, void *block);

// Getters and setters.
int32_t sysenv_getnumthreads(const sysenv *sys);
int32_t sysenv_getsysinfo(sysenv *sys, sysenv_sysinfo **info);
int32_t sysenv_getplatformname(const sysenv *sys, char *buffer);
int32_t sysenv_getdebuglevel(const sysenv *sys);
// Allocations the limit of the memory manager still allows (-1: no limit).
int64_t sysenv_getallocsleft(sysenv *sys);
void *sysenv_getallochandle(const sysenv *sys);
sysenv_mallocfn sysenv_getmalloc(const sysenv *sys);
sysenv_callocfn sysenv_getcalloc(const sysenv *sys);
sysenv_reallocfn sysenv_getrealloc(const sysenv *sys);
sysenv_freefn sysenv_getfree(const sysenv *sys);
void sysenv_setoption(sysenv *sys, int32_t option);
void sysenv_setspincount(sysenv *sys, int64_t spincount);
int64_t sysenv_getspincount(const sysenv *sys);
void sysenv_setfatalhandler(sysenv *sys, void *user, sysenv_fatalfn fn);
void sysenv_getmemusage(const sysenv *sys, uint64_t *current, uint64_t *maximum);
int32_t sysenv_checkmem(sysenv *sys, const char *path, int32_t line);
// 0, or -1 when no log was opened (a name longer than the log's room is refused).
int32_t sysenv_openmemlog(sysenv *sys, const char *path, const char *header);
void sysenv_memlogtext(sysenv *sys, const char *text);

// Allocation. Every request carries the caller's source path and line.
// count × size is overflow-checked: an overflowing or zero request gives NULL.
// The three hot calls are inline (below): with debugging off they are the
// heap call and nothing more.
inline void *sysenv_calloc(sysenv *sys, const char *path, int32_t line, size_t count, size_t size);
inline void *sysenv_alloc(sysenv *sys, const char *path, int32_t line, size_t count, size_t size);
void *sysenv_realloc(sysenv *sys, const char *path, int32_t line, void *block, size_t newsize);
inline void sysenv_free(sysenv *sys, const char *path, int32_t line, void *block);
void *sysenv_allocaligned(sysenv *sys, const char *path, int32_t line, size_t n, size_t alignment);
void sysenv_freealigned(sysenv *sys, const char *path, int32_t line, void *block);
void *sysenv_allocsticky(sysenv *sys, const char *path, int32_t line, size_t n, int32_t *error);
void sysenv_alignedblocks(sysenv *sys, const char *path, int32_t line, size_t n, size_t elemsize,
                          size_t alignment, void **raw, void **aligned);

// Typed helpers over sysenv_alloc / sysenv_calloc.
template <typename T>
inline T *sysenv_allocn(sysenv *sys, const char *path, int32_t line, size_t n) {
  return static_cast<T *>(sysenv_alloc(sys, path, line, n, sizeof(T)));
}
template <typename T>
inline T *sysenv_callocn(sysenv *sys, const char *path, int32_t line, size_t n) {
  return static_cast<T *>(sysenv_calloc(sys, path, line, n, sizeof(T)));
}

// Assertions and fatal errors. sysenv_fatal never returns.
[[noreturn]] void sysenv_assertfailed(sysenv *sys, const char *path, int32_t line);
// Inline: a holding assertion costs its test, not a call (they sit in the
// per-reduction and per-iteration paths).
inline void sysenv_assert(sysenv *sys, const char *path, int32_t line, int condition) {
  if (__builtin_expect(condition == 0, 0)) sysenv_assertfailed(sys, path, line);
}
void sysenv_checkspace(sysenv *sys, const char *path, int32_t line, uint64_t demand,
                       uint64_t supply);
[[noreturn]] void sysenv_fatal(sysenv *sys, const char *path, int32_t line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Messages through the callback slots.
void sysenv_printf(sysenv *sys, const char *format, ...) __attribute__((format(printf, 2, 3)));
void sysenv_vprintf(sysenv *sys, const char *format, va_list args);
void sysenv_setmsgcallback(sysenv *sys, int32_t flag, void *user, sysenv_msgfn fn);
void sysenv_removemsgcallback(sysenv *sys, int32_t flag, sysenv_msgfn fn);
void sysenv_printbegin(sysenv *sys, const char *name, int32_t level, int32_t threshold);
void sysenv_printend(sysenv *sys, const char *name, int32_t level, int32_t threshold,
                     const double *seconds);
void sysenv_printlevel(sysenv *sys, int32_t level, int32_t threshold, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int32_t sysenv_snprintf(sysenv *sys, size_t size, char *buffer, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int32_t sysenv_vsnprintf(sysenv *sys, size_t size, char *buffer, const char *format, va_list args);

// Conversions.
int32_t sysenv_i64toi32(const char *path, int32_t line, sysenv *sys, int64_t value);
int32_t sysenv_fitsi32(const sysenv *sys, int64_t value);
int32_t sysenv_ptrdifftoi32(sysenv *sys, ptrdiff_t value);
int64_t sysenv_i64cast(const sysenv *sys, int64_t value);
size_t sysenv_i64tosize(const sysenv *sys, int64_t value);
int64_t sysenv_sizetoi64(const sysenv *sys, uint64_t value);
int64_t sysenv_i32toi64(const sysenv *sys, int32_t value);
uintptr_t sysenv_ptrtoaddr(const void *p);
double sysenv_i64todbl(const sysenv *sys, int64_t value);

// Strings and environment.
char *sysenv_strdup(sysenv *sys, const char *path, int32_t line, const char *text);
char *sysenv_strndup(sysenv *sys, const char *path, int32_t line, const char *text, size_t n);
int32_t sysenv_strcat2(sysenv *sys, char **result, const char *a, const char *b);
int32_t sysenv_strcat3(sysenv *sys, char **result, const char *a, const char *b, const char *c);
int32_t sysenv_strlen(const sysenv *sys, const char *text);
int32_t sysenv_getenv(sysenv *sys, const char *name, char **value);
void sysenv_libname(const char *name, int32_t major, int32_t minor, size_t size, char *buffer);
int32_t sysenv_utf8towide(sysenv *sys, int64_t capacity, int64_t *length, uint32_t *buffer,
                          int64_t *position, const char *text);
int32_t sysenv_widetoutf8(sysenv *sys, int64_t capacity, int64_t *length, char *buffer,
                          int64_t *position, const uint32_t *text);

// Memory and addresses.
void sysenv_memcpy(const char *path, int32_t line, sysenv *sys, void *dst, const void *src,
                   size_t n);
int32_t *sysenv_i32at(const sysenv *sys, int32_t *array, int64_t i);
int32_t sysenv_rangesoverlap(uint64_t lena, uint64_t starta, uint64_t lenb, uint64_t startb);
void *sysenv_carveaddr(sysenv *sys, int64_t n, int64_t *used, int64_t capacity, void *base);

// The processor: whether it runs AVX2 instructions (kernels with an AVX2
// copy pick it once).
bool sysenv_hasavx2();

// Fatal: a sysenv record freed through itself.
[[noreturn]] void sysenv_freeself(sysenv *sys, const char *path, int32_t line);

inline void *sysenv_calloc(sysenv *sys, const char *path, int32_t line, size_t count, size_t size) {
  return memman_calloc(path, line, sys->memman, count, size);
}

inline void *sysenv_alloc(sysenv *sys, const char *path, int32_t line, size_t count, size_t size) {
  return memman_alloc(path, line, sys->memman, count, size);
}

inline void sysenv_free(sysenv *sys, const char *path, int32_t line, void *block) {
  if (__builtin_expect(block == static_cast<void *>(sys), 0)) sysenv_freeself(sys, path, line);
  memman_free(path, line, sys->memman, block);
}

#endif  // KOVRA_CPUB_SYSENV_H
