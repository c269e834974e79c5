// Bootstrap system context: direct mimalloc allocation, assertions, fatal path
// and message slots. The full version with the memory manager replaces this.
#include "cpub/sysenv.h"

#include <mimalloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char *const kSrc = "src/cpub/sysenv";

sysenv *sysenv_create(int32_t mode, int32_t, int64_t, int32_t numthreads, void *,
                      sysenv_mallocfn, sysenv_callocfn, sysenv_reallocfn, sysenv_freefn) {
  auto *sys = static_cast<sysenv *>(mi_calloc(1, sizeof(sysenv)));
  if (!sys) return nullptr;
  sys->fatalhandler = static_cast<sysenv_fatalhandler *>(mi_calloc(1, sizeof(sysenv_fatalhandler)));
  sys->mode = mode;
  sys->option = 1;
  sys->sysinfovalid = 1;
  sys->info.numthreads = numthreads < 0 ? 1 : numthreads;
  sys->info.cpucode = 10;
  sys->info.pathsep = ':';
  std::strcpy(sys->info.libpathvar, "LD_LIBRARY_PATH");
  std::strcpy(sys->info.sharedlibsuffix, ".so");
  return sys;
}

int32_t sysenv_destroy(sysenv **sys) {
  if (!sys || !*sys) return 0;
  mi_free((*sys)->fatalhandler);
  mi_free(*sys);
  *sys = nullptr;
  return 0;
}

void *sysenv_calloc(sysenv *, const char *, int32_t, size_t count, size_t size) {
  size_t n;
  if (__builtin_mul_overflow(count, size, &n) || n == 0) return nullptr;
  return mi_calloc(count, size);
}

void *sysenv_alloc(sysenv *, const char *, int32_t, size_t count, size_t size) {
  size_t n;
  if (__builtin_mul_overflow(count, size, &n) || n == 0) return nullptr;
  return mi_malloc(n);
}

void *sysenv_realloc(sysenv *, const char *, int32_t, void *block, size_t newsize) {
  if (newsize == 0) {
    mi_free(block);
    return nullptr;
  }
  return mi_realloc(block, newsize);
}

void sysenv_free(sysenv *, const char *, int32_t, void *block) { mi_free(block); }

void sysenv_assert(sysenv *sys, const char *path, int32_t line, int condition) {
  if (!condition) sysenv_fatal(sys, path, line, "Assertion failed at %s(%d).", path, line);
}

void sysenv_checkspace(sysenv *sys, const char *path, int32_t line, uint64_t demand,
                       uint64_t supply) {
  if (demand > supply)
    sysenv_fatal(sys, path, line, " %s(%d): Space. demand: %lu supply: %lu.\n", path, line,
                 (unsigned long)demand, (unsigned long)supply);
}

void sysenv_fatal(sysenv *sys, const char *path, int32_t line, const char *format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (!sys) {
    std::printf("\n\nFatal error\nFile : %s\nLine : %d\nMsg. : %s\n", path, line, text);
    std::fflush(stdout);
    std::exit(-1);
  }
  if (sys->fatalhandler && sys->fatalhandler->fn)
    sys->fatalhandler->fn(sys->fatalhandler->user, path, line, text, -1);
  sysenv_printf(sys, "\n\nFatal error");
  sysenv_printf(sys, "\nFile : %s", path);
  sysenv_printf(sys, "\nLine : %d", line);
  sysenv_printf(sys, "\nMsg. : %s\n", text);
  std::exit(-1);
}

void sysenv_vprintf(sysenv *sys, const char *format, va_list args) {
  char text[1048];
  std::vsnprintf(text, sizeof text, format, args);
  for (int i = 0; i < SYSENV_MSGSLOTS; ++i)
    if (sys->msgfunc[i]) sys->msgfunc[i](sys->msguser[i], text);
}

void sysenv_printf(sysenv *sys, const char *format, ...) {
  va_list args;
  va_start(args, format);
  sysenv_vprintf(sys, format, args);
  va_end(args);
}

void sysenv_setmsgcallback(sysenv *sys, int32_t flag, void *user, sysenv_msgfn fn) {
  if (flag) return;
  sys->msguser[0] = user;
  sys->msgfunc[0] = fn;
}

int32_t sysenv_getnumthreads(const sysenv *sys) { return sys ? sys->info.numthreads : -1; }

int32_t sysenv_i64toi32(const char *path, int32_t line, sysenv *sys, int64_t value) {
  if (value != static_cast<int32_t>(value))
    sysenv_fatal(sys, path, line, "integer64 to integer32 conversion");
  return static_cast<int32_t>(value);
}

void sysenv_memcpy(const char *, int32_t, sysenv *, void *dst, const void *src, size_t n) {
  if (n) std::memcpy(dst, src, n);
}

// Keeps the bootstrap's tag in use until the full module replaces it.
const char *sysenv_sourcetag() { return kSrc; }
