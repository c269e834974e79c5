// System context: creation over the memory manager, the allocation interface,
// assertions, the fatal path, message slots, and the small conversion, string
// and address services every module uses.
#include "cpub/sysenv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpub/sysinfo.h"
#include "cpub/unicodeio.h"

static const char *const kSrc = "src/cpub/sysenv";

namespace {

// Bytes the libc defaults keep in front of the caller's block.
constexpr size_t kLibcHead = 40;

// The processor code, probed once per process: the processor does not change
// under it, and a probe (CPUID, which a virtual machine traps) costs more than
// the rest of making a context.
int32_t processorcode() {
  // A function-local static is initialised once even when several threads arrive together; the
  // late ones wait for the result.
  static const int32_t code = [] {
    sysenv_cpurecord cpu{};
    sysenv_detectcpu(0, &cpu);
    return sysenv_cpucode(cpu.procid);
  }();
  return code;
}

unsigned char *libc_user(void *libcblock) {
  uintptr_t addr = reinterpret_cast<uintptr_t>(libcblock);
  // An address with bit 16 set is advanced by 16, any other by 32. With 16-aligned bases, 0x1010
  // and 0x1000 both give 0x1020. At least 16 bytes lie below the result, enough for the saved
  // pointer, and at most 32 of the 40 head bytes are used up.
  auto *user = static_cast<unsigned char *>(libcblock) + (32 - (addr & 16));
  std::memcpy(user - sizeof(void *), &libcblock, sizeof(void *));
  return user;
}

// Valid just for blocks made by these libc defaults, because it reads the pointer stored directly
// below the block.
void *libc_base(void *block) {
  void *base;
  std::memcpy(&base, static_cast<unsigned char *>(block) - sizeof(void *), sizeof(void *));
  return base;
}

// The memory manager's fatal conditions end through the system context.
void memman_tosysenv(void *user, const char *path, int32_t line, const char *text, int32_t) {
  // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
  // stands.
  sysenv_fatal(static_cast<sysenv *>(user), path, line, "%s", text);
}

}  // namespace

// libc defaults: the caller's block starts 16 to 32 bytes into the libc block
// (a multiple of 32 when libc gives multiples of 16), libc's address just below.
void *sysenv_libcmalloc(void *, size_t size) {
  size_t total;
  // A zero size or a total that would wrap around gives null without calling malloc.
  if (size == 0 || __builtin_add_overflow(size, kLibcHead, &total)) return nullptr;
  void *base = std::malloc(total);
  return base ? libc_user(base) : nullptr;
}

void *sysenv_libccalloc(void *, size_t count, size_t size) {
  size_t n, total;
  // The product is checked before the head is added, so neither step can wrap into a small
  // request.
  if (__builtin_mul_overflow(count, size, &n) || n == 0 ||
      __builtin_add_overflow(n, kLibcHead, &total))
    return nullptr;
  // The whole libc block is zeroed. The saved pointer written afterwards lies below the caller's
  // part, which therefore stays zero.
  void *base = std::calloc(total, 1);
  return base ? libc_user(base) : nullptr;
}

void *sysenv_libcrealloc(void *handle, void *block, size_t size) {
  // Size 0 with a block acts as a free and returns null, so null does not mean failure in that
  // case.
  if (size == 0 && block) {
    sysenv_libcfree(handle, block);
    return nullptr;
  }
  size_t total;
  if (__builtin_add_overflow(size, kLibcHead, &total)) return nullptr;
  if (!block) return sysenv_libcmalloc(handle, size);
  void *base = libc_base(block);
  // realloc keeps bytes at the same distance from the start of the libc block, so the caller's
  // data must be looked for at the old offset. Choosing a new offset from the moved address could
  // point 16 bytes away from the data.
  ptrdiff_t offset = static_cast<unsigned char *>(block) - static_cast<unsigned char *>(base);
  void *moved = std::realloc(base, total);
  // On failure the old block is still allocated and still belongs to the caller.
  if (!moved) return nullptr;
  auto *user = static_cast<unsigned char *>(moved) + offset;
  // The slot below the data came along with the old base address, and a later free would use it,
  // so it has to be rewritten.
  std::memcpy(user - sizeof(void *), &moved, sizeof(void *));
  return user;
}

void sysenv_libcfree(void *, void *block) {
  // The null test must come first, because libc_base reads memory just below the block.
  if (block) std::free(libc_base(block));
}

int32_t sysenv_cpucode(int32_t procid) {
  switch (procid) {
    case 9:
      return 110;
    case 10:
      return 100;
    case 11:
      return 120;
    case 104:
      return 1000;
    default:
      return 10;
  }
}

sysenv *sysenv_create(int32_t mode, int32_t debuglevel, int64_t alloclimit, int32_t numthreads,
                      void *handle, sysenv_mallocfn fmalloc, sysenv_callocfn fcalloc,
                      sysenv_reallocfn frealloc, sysenv_freefn ffree) {
  // The four functions are taken as a set. If even one is missing, all are replaced and the handle
  // is dropped, so a block is never allocated by one family and released by another.
  if (!fmalloc || !fcalloc || !frealloc || !ffree) {
    handle = nullptr;
    fmalloc = sysenv_libcmalloc;
    fcalloc = sysenv_libccalloc;
    frealloc = sysenv_libcrealloc;
    ffree = sysenv_libcfree;
  }
  // The manager comes first because the context itself is allocated from it; sysenv_destroy takes
  // them down in the opposite order.
  memman *mm = memman_create(kSrc, __LINE__, mode, debuglevel, alloclimit, handle, fmalloc, fcalloc,
                             frealloc, ffree);
  if (!mm) return nullptr;
  // The message slots are not set in this function, yet sysenv_vprintf calls each non-null one, so
  // the block has to arrive zeroed.
  auto *sys = static_cast<sysenv *>(memman_calloc(kSrc, __LINE__, mm, 1, sizeof(sysenv)));
  if (!sys) {
    memman_delete(kSrc, __LINE__, &mm);
    return nullptr;
  }
  sys->memman = mm;
  sys->fatalhandler = static_cast<sysenv_fatalhandler *>(
      memman_calloc(kSrc, __LINE__, mm, 1, sizeof(sysenv_fatalhandler)));
  // Failure undoes the earlier steps in reverse: the context goes back to the manager before the
  // manager is deleted.
  if (!sys->fatalhandler) {
    memman_free(kSrc, __LINE__, mm, sys);
    memman_delete(kSrc, __LINE__, &mm);
    return nullptr;
  }
  sys->mode = mode;
  sys->option = 1;
  sys->info.numthreads = numthreads;
  // Installed once the handler record exists, since sysenv_fatal exits without any message when
  // the record is null.
  memman_setfatalhandler(mm, memman_tosysenv, sys);

  sys->sysinfovalid = 1;
  sys->info.platform = 0;
  sys->info.pathsep = ':';
  std::strcpy(sys->info.libpathvar, "LD_LIBRARY_PATH");
  std::strcpy(sys->info.sharedlibsuffix, ".so");

  // Only -1 asks for detection; other values, 0 included, are stored as given. The core count is
  // preferred, the logical count is used when cores is 0, and the result is at least 1. For
  // example, cores 0 and logical 8 give 8 threads.
  if (numthreads == -1) {
    int32_t logical = 1, cores = 1, packages = 1;
    cpu_countcores(sys, &logical, &cores, &packages, 0);
    int32_t count = cores != 0 ? cores : logical;
    sys->info.numthreads = count > 0 ? count : 1;
  }
  sys->info.cpucode = processorcode();
  return sys;
}

sysenv *sysenv_createnolimit(int32_t mode, int32_t debuglevel, int32_t numthreads, void *handle,
                             sysenv_mallocfn fmalloc, sysenv_callocfn fcalloc,
                             sysenv_reallocfn frealloc, sysenv_freefn ffree) {
  return sysenv_create(mode, debuglevel, -1, numthreads, handle, fmalloc, fcalloc, frealloc, ffree);
}

int32_t sysenv_destroy(sysenv **psys) {
  if (!psys || !*psys) return 0;
  sysenv *sys = *psys;
  // The manager pointer is saved before the context that holds it is freed.
  memman *mm = sys->memman;
  memman_free(kSrc, __LINE__, mm, sys->fatalhandler);
  memman_free(kSrc, __LINE__, mm, sys);
  *psys = nullptr;
  // The manager goes last, after both blocks have been returned to it. A nonzero result from its
  // deletion is reported as 8.
  return memman_delete(kSrc, __LINE__, &mm) != 0 ? 8 : 0;
}

int32_t sysenv_copysysinfo(const sysenv *src, sysenv *dst) {
  // Copies the whole info record, thread count included, but not sysinfovalid: the target keeps
  // its own flag, which decides whether the getters show the data.
  dst->info = src->info;
  return 0;
}

// ---------------------------------------------------------------- getters

int32_t sysenv_getnumthreads(const sysenv *sys) { return sys ? sys->info.numthreads : -1; }

// Hands out a pointer into the context, not a copy, so it is usable only until sysenv_destroy and
// shows later changes.
int32_t sysenv_getsysinfo(sysenv *sys, sysenv_sysinfo **info) {
  if (!sys->sysinfovalid) {
    *info = nullptr;
    return 0;
  }
  *info = &sys->info;
  return 1;
}

int32_t sysenv_getplatformname(const sysenv *sys, char *buffer) {
  static const char *const names[] = {"Linux/64-X86",   "Linux/aarch64",  "MACOSX/64-X86",
                                      "MACOSX/aarch64", "Windows/32-X86", "Windows/64-X86"};
  if (!sys->sysinfovalid) return 0;
  int32_t p = sys->info.platform;
  // The copy has no size limit: the caller's buffer needs at least 15 bytes for the longest names,
  // such as "Windows/32-X86". When the function returns 0 the buffer is left untouched.
  std::strcpy(buffer, p >= 0 && p < 6 ? names[p] : "generic");
  return 1;
}

int32_t sysenv_getdebuglevel(const sysenv *sys) { return memman_getdebuglevel(sys->memman); }
int64_t sysenv_getallocsleft(sysenv *sys) { return memman_getallocsleft(sys->memman); }
void *sysenv_getallochandle(const sysenv *sys) { return memman_gethandle(sys->memman); }
sysenv_mallocfn sysenv_getmalloc(const sysenv *sys) { return memman_getmalloc(sys->memman); }
sysenv_callocfn sysenv_getcalloc(const sysenv *sys) { return memman_getcalloc(sys->memman); }
sysenv_reallocfn sysenv_getrealloc(const sysenv *sys) { return memman_getrealloc(sys->memman); }
sysenv_freefn sysenv_getfree(const sysenv *sys) { return memman_getfree(sys->memman); }
void sysenv_setoption(sysenv *sys, int32_t option) { sys->option = option; }
void sysenv_setspincount(sysenv *sys, int64_t spincount) { sys->spincount = spincount; }
int64_t sysenv_getspincount(const sysenv *sys) { return sys->spincount; }

// The handler runs before the standard fatal message. Returning from it does not cancel the exit,
// and a null fn leaves just the message.
void sysenv_setfatalhandler(sysenv *sys, void *user, sysenv_fatalfn fn) {
  if (!sys || !sys->fatalhandler) return;
  sys->fatalhandler->user = user;
  sys->fatalhandler->fn = fn;
}

void sysenv_getmemusage(const sysenv *sys, uint64_t *current, uint64_t *maximum) {
  memman_getusage(sys->memman, current, maximum);
}

int32_t sysenv_checkmem(sysenv *sys, const char *path, int32_t line) {
  return memman_check(path, line, sys->memman);
}

int32_t sysenv_openmemlog(sysenv *sys, const char *path, const char *header) {
  return memman_openlog(sys->memman, path, header);
}

void sysenv_memlogtext(sysenv *sys, const char *text) { memman_logtext(sys->memman, text); }

// ---------------------------------------------------------------- allocation

void *sysenv_realloc(sysenv *sys, const char *path, int32_t line, void *block, size_t newsize) {
  return memman_realloc(path, line, sys->memman, block, newsize);
}

// Nothing is freed here. The block to be freed is the context itself, which is why the same
// address is printed twice.
void sysenv_freeself(sysenv *sys, const char *path, int32_t line) {
  sysenv_fatal(sys, path, line, "Trying to free the sysenv. sys: %p == buffer: %p",
               static_cast<void *>(sys), static_cast<void *>(sys));
}

void *sysenv_allocaligned(sysenv *sys, const char *path, int32_t line, size_t n, size_t alignment) {
  return memman_allocaligned(path, line, sys->memman, n, 1, alignment);
}

void sysenv_freealigned(sysenv *sys, const char *path, int32_t line, void *block) {
  memman_freealigned(path, line, sys->memman, block);
}

void *sysenv_allocsticky(sysenv *sys, const char *path, int32_t line, size_t n, int32_t *error) {
  // An error that is already set makes the call return null without allocating. A caller can
  // therefore make a series of requests with one flag and test it once at the end.
  if (*error) return nullptr;
  void *block = memman_alloc(path, line, sys->memman, n, 1);
  // Null for a request of 0 bytes is not counted as an error.
  if (!block && n > 0) *error = 1;
  return block;
}

// Over-allocates by alignment elements and gives back two pointers: raw is the block as allocated,
// the one to release, and aligned is the place inside it where the n elements start.
void sysenv_alignedblocks(sysenv *sys, const char *path, int32_t line, size_t n, size_t elemsize,
                          size_t alignment, void **raw, void **aligned) {
  size_t count, step;
  void *block = nullptr;
  if (!__builtin_add_overflow(n, alignment, &count) &&
      !__builtin_mul_overflow(elemsize, alignment, &step))
    block = sysenv_alloc(sys, path, line, count, elemsize);
  *raw = block;
  *aligned = nullptr;
  // Also reached when the element count or the step overflowed, so both results are null then.
  if (!block) return;
  // The start moves to the next multiple of step, by 1 to step bytes. With n 10, elemsize 8 and
  // alignment 4, the block has 14 * 8 = 112 bytes and step is 32. If addr % 32 is 16, the start
  // moves 16 bytes. Even the full move of 32 leaves 80 bytes, exactly 10 elements.
  uintptr_t addr = reinterpret_cast<uintptr_t>(block);
  *aligned = static_cast<unsigned char *>(block) + (step - addr % step);
  sysenv_assert(sys, kSrc, __LINE__, reinterpret_cast<uintptr_t>(*aligned) % alignment == 0);
}

// ---------------------------------------------------------------- assertions and fatal errors

void sysenv_assertfailed(sysenv *sys, const char *path, int32_t line) {
  sysenv_fatal(sys, path, line, "Assertion failed at %s(%d).", path, line);
}

void sysenv_checkspace(sysenv *sys, const char *path, int32_t line, uint64_t demand,
                       uint64_t supply) {
  // Demand equal to supply passes.
  if (demand > supply)
    sysenv_fatal(sys, path, line, " %s(%d): Space. demand: %lu supply: %lu.\n", path, line,
                 static_cast<unsigned long>(demand), static_cast<unsigned long>(supply));
}

// Formats the message once, lets the installed handler see it, sends it to the message slots and
// exits. Callers count on not getting control back: the conversions, for instance, would otherwise
// go on with a truncated value.
void sysenv_fatal(sysenv *sys, const char *path, int32_t line, const char *format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Without a context there are no message slots, so the report goes straight to stdout.
  if (!sys) {
    std::printf("\n\nFatal error");
    std::printf("\nFile : %s", path);
    std::printf("\nLine : %d", line);
    std::printf("\nMsg. : %s\n", text);
    std::fflush(stdout);
    std::exit(-1);
  }
  if (!sys->fatalhandler) std::exit(-1);
  // The handler gets up to 2047 characters of text. The slots get less, because sysenv_vprintf
  // formats into 1048 bytes: after the 8-character prefix, 1039 characters of the message remain.
  if (sys->fatalhandler->fn) sys->fatalhandler->fn(sys->fatalhandler->user, path, line, text, -1);
  sysenv_printf(sys, "\n\nFatal error");
  sysenv_printf(sys, "\nFile : %s", path);
  sysenv_printf(sys, "\nLine : %d", line);
  sysenv_printf(sys, "\nMsg. : %s\n", text);
  std::exit(-1);
}

// ---------------------------------------------------------------- messages

void sysenv_vprintf(sysenv *sys, const char *format, va_list args) {
  char text[1048];
  // Formatting happens once, before the loop, because a va_list cannot be walked again for a
  // second slot. Longer text is cut to 1047 characters. The buffer is local, so a callback that
  // keeps the text must copy it.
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
  // A nonzero flag makes the call do nothing. Otherwise slot 0 is overwritten, replacing any
  // earlier callback there.
  if (flag) return;
  sys->msguser[0] = user;
  sys->msgfunc[0] = fn;
}

void sysenv_removemsgcallback(sysenv *sys, int32_t flag, sysenv_msgfn fn) {
  if (flag) return;
  for (int i = 0; i < SYSENV_MSGSLOTS; ++i) {
    // The search covers all slots but stops at the first match, so one call removes one
    // registration.
    if (sys->msgfunc[i] == fn) {
      sys->msguser[i] = nullptr;
      sys->msgfunc[i] = nullptr;
      return;
    }
  }
}

void sysenv_printbegin(sysenv *sys, const char *name, int32_t level, int32_t threshold) {
  // Printing needs level strictly below threshold: level 0 with threshold 1 prints, level 1 does
  // not. The end marker and sysenv_printlevel use the same test, so matching calls appear or
  // vanish together.
  if (level < threshold) sysenv_printf(sys, "--- BEGIN %s\n", name);
}

void sysenv_printend(sysenv *sys, const char *name, int32_t level, int32_t threshold,
                     const double *seconds) {
  if (level >= threshold) return;
  char elapsed[80] = "";
  // Without a time the brackets stay empty, as in "[]"; 1.234 seconds print as "[1.23]".
  if (seconds) std::snprintf(elapsed, sizeof elapsed, "%.2f", *seconds);
  sysenv_printf(sys, "--- END %s [%s]\n", name, elapsed);
}

void sysenv_printlevel(sysenv *sys, int32_t level, int32_t threshold, const char *format, ...) {
  if (level >= threshold) return;
  va_list args;
  va_start(args, format);
  sysenv_vprintf(sys, format, args);
  va_end(args);
}

int32_t sysenv_snprintf(sysenv *sys, size_t size, char *buffer, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int32_t n = sysenv_vsnprintf(sys, size, buffer, format, args);
  va_end(args);
  return n;
}

int32_t sysenv_vsnprintf(sysenv *, size_t size, char *buffer, const char *format, va_list args) {
  // The result is the length the full text would have, not the length stored. With size 4, "hello"
  // leaves "hel" in the buffer and returns 5, so a result of size or more means the text was cut.
  return std::vsnprintf(buffer, size, format, args);
}

// ---------------------------------------------------------------- conversions

int32_t sysenv_i64toi32(const char *path, int32_t line, sysenv *sys, int64_t value) {
  // Narrowing and comparing finds values that do not fit: 2147483648 narrows to -2147483648, which
  // differs, so the call is fatal. sysenv_fitsi32 makes the same test but reports the answer
  // instead.
  if (value != static_cast<int32_t>(value))
    sysenv_fatal(sys, path, line, "integer64 to integer32 conversion");
  return static_cast<int32_t>(value);
}

int32_t sysenv_fitsi32(const sysenv *, int64_t value) {
  return value == static_cast<int32_t>(value) ? 1 : 0;
}

int32_t sysenv_ptrdifftoi32(sysenv *sys, ptrdiff_t value) {
  if (value != static_cast<int32_t>(value))
    sysenv_fatal(sys, kSrc, __LINE__, "ptrdiff to integer32 conversion");
  return static_cast<int32_t>(value);
}

int64_t sysenv_i64cast(const sysenv *, int64_t value) { return value; }
// No range check: -1 becomes the largest size_t, so callers must rule out negative values
// themselves.
size_t sysenv_i64tosize(const sysenv *, int64_t value) { return static_cast<size_t>(value); }
int64_t sysenv_sizetoi64(const sysenv *, uint64_t value) { return static_cast<int64_t>(value); }
int64_t sysenv_i32toi64(const sysenv *, int32_t value) { return value; }
uintptr_t sysenv_ptrtoaddr(const void *p) { return reinterpret_cast<uintptr_t>(p); }
// Magnitudes above 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
double sysenv_i64todbl(const sysenv *, int64_t value) { return static_cast<double>(value); }

// ---------------------------------------------------------------- strings and environment

char *sysenv_strdup(sysenv *sys, const char *path, int32_t line, const char *text) {
  return memman_strdup(path, line, sys->memman, text);
}

char *sysenv_strndup(sysenv *sys, const char *path, int32_t line, const char *text, size_t n) {
  if (!text) text = "";
  // Looks at no more than n bytes, so the text need not be terminated within them. The copy always
  // is: "hello" with n 3 gives "hel".
  size_t len = strnlen(text, n);
  auto *copy = static_cast<char *>(sysenv_alloc(sys, path, line, len + 1, 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, len);
  copy[len] = '\0';
  return copy;
}

int32_t sysenv_strcat3(sysenv *sys, char **result, const char *a, const char *b, const char *c) {
  const char *parts[3] = {a ? a : "", b ? b : "", c ? c : ""};
  size_t lens[3], total = 1;
  // The total starts at 1 for the terminator, and each length is kept for the copy loop. "ab", "c"
  // and null give lengths 2, 1 and 0 and a total of 4.
  for (int i = 0; i < 3; ++i) total += lens[i] = std::strlen(parts[i]);
  char *text = static_cast<char *>(sysenv_alloc(sys, kSrc, __LINE__, total, 1));
  *result = text;
  if (!text) return 1;
  for (int i = 0; i < 3; ++i) {
    std::memcpy(text, parts[i], lens[i]);
    // text moves along as the write position, which is why the start of the block was stored in
    // *result beforehand.
    text += lens[i];
  }
  *text = '\0';
  return 0;
}

int32_t sysenv_strcat2(sysenv *sys, char **result, const char *a, const char *b) {
  return sysenv_strcat3(sys, result, a, b, nullptr);
}

int32_t sysenv_strlen(const sysenv *, const char *text) {
  return text ? static_cast<int32_t>(std::strlen(text)) : 0;
}

int32_t sysenv_getenv(sysenv *sys, const char *name, char **value) {
  *value = nullptr;
  const char *found = std::getenv(name);
  // An unset variable returns 14 and a failed allocation 1; *value is null in both cases.
  if (!found) return 14;
  size_t n = std::strlen(found) + 1;
  // The string from getenv belongs to the environment and may change with it, so the caller gets a
  // copy of its own to free.
  char *copy = static_cast<char *>(sysenv_calloc(sys, kSrc, __LINE__, n, 1));
  if (!copy) return 1;
  std::memcpy(copy, found, n);
  *value = copy;
  return 0;
}

void sysenv_libname(const char *name, int32_t major, int32_t minor, size_t size, char *buffer) {
  // Name "abc" with version 2 and 1 gives "libabc64.so.2.1", cut to fit size.
  std::snprintf(buffer, size, "lib%s64%s.%d.%d", name, ".so", major, minor);
}

// Code points travel as 32-bit values; the converters see them as int32.
int32_t sysenv_utf8towide(sysenv *, int64_t capacity, int64_t *length, uint32_t *buffer,
                          int64_t *position, const char *text) {
  uint64_t consumed = 0, invalid = 0;
  // A buffer without room for the terminating 0 is not written: only count.
  int32_t *dest = capacity > 0 ? reinterpret_cast<int32_t *>(buffer) : nullptr;
  uint64_t n = unicodeio_utf8toutf32(text ? text : "", dest, &consumed,
                                     static_cast<uint64_t>(capacity > 0 ? capacity : 0), &invalid);
  // Both counts are optional outputs, and they are filled in even when invalid input makes the
  // call return 12.
  if (length) *length = static_cast<int64_t>(n);
  if (position) *position = static_cast<int64_t>(consumed);
  return invalid ? 12 : 0;
}

int32_t sysenv_widetoutf8(sysenv *, int64_t capacity, int64_t *length, char *buffer,
                          int64_t *position, const uint32_t *text) {
  // Stands in for a null text as a string made of the terminator alone.
  static const int32_t empty = 0;
  uint64_t consumed = 0, invalid = 0;
  // As in the other direction, a capacity of 0 or less passes no destination.
  char *dest = capacity > 0 ? buffer : nullptr;
  uint64_t n = unicodeio_utf32toutf8(text ? reinterpret_cast<const int32_t *>(text) : &empty, dest,
                                     &consumed, static_cast<uint64_t>(capacity > 0 ? capacity : 0),
                                     &invalid);
  if (length) *length = static_cast<int64_t>(n);
  if (position) *position = static_cast<int64_t>(consumed);
  return invalid ? 12 : 0;
}

// ---------------------------------------------------------------- memory and addresses

void sysenv_memcpy(const char *, int32_t, sysenv *, void *dst, const void *src, size_t n) {
  // memcpy requires valid pointers even for a length of 0, so the test lets callers pass null with
  // nothing to copy.
  if (n) std::memcpy(dst, src, n);
}

int32_t *sysenv_i32at(const sysenv *, int32_t *array, int64_t i) { return array + i; }

bool sysenv_hasavx2() {
#if defined(__x86_64__)
  // Fills in the processor data that the query below reads; the explicit call matters if this runs
  // before static constructors have done so.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

int32_t sysenv_rangesoverlap(uint64_t lena, uint64_t starta, uint64_t lenb, uint64_t startb) {
  // Both comparisons include equality, so ranges that merely touch count as overlapping. Start 0
  // with length 10 against start 10 gives 1; against start 11 it gives 0.
  return starta <= startb + lenb && startb <= starta + lena ? 1 : 0;
}

// Takes room for n items of 8 bytes from a buffer counted in 4-byte units; used and capacity are
// in those units. It moves *used forward and returns the 8-byte aligned start.
void *sysenv_carveaddr(sysenv *sys, int64_t n, int64_t *used, int64_t capacity, void *base) {
  sysenv_assert(sys, kSrc, __LINE__, *used >= 0);
  sysenv_assert(sys, kSrc, __LINE__, *used <= capacity);
  auto *units = static_cast<unsigned char *>(base);
  uintptr_t at = reinterpret_cast<uintptr_t>(units + 4 * *used);
  sysenv_assert(sys, kSrc, __LINE__, at % 4 == 0);
  // A position that is 4-aligned but not 8-aligned costs one unit of padding. With an 8-aligned
  // base, *used 3 and n 2, the address is base + 12, so gap is 1, start is 4, *used becomes 8 and
  // the result is base + 16.
  int64_t gap = at % 8 ? 1 : 0;
  int64_t start = *used + gap;
  // The padding counts against capacity too, and the test comes before *used is changed.
  sysenv_assert(sys, kSrc, __LINE__, n >= 0 && start + 2 * n <= capacity);
  *used = start + 2 * n;
  sysenv_assert(sys, kSrc, __LINE__, *used <= capacity);
  return units + 4 * start;
}
