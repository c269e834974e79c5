/*
 * Hands out work buffers in strict last-in first-out order and reports misuse as a fatal error.
 * Push and pop each have a short path that tests its conditions before touching any state, and
 * otherwise hand the untouched call to a full path that covers heap mode, tracing, size checks and
 * errors. Both paths keep the same arrays indexed by buffer number, so a buffer pushed by one can
 * be popped by the other. Size checks form a second stack, whose limits bound the running sum of
 * requested sizes rather than the bytes used in the area.
 */
#include "cpub/stkbuf.h"

#include "cpub/cstr.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/stkbuf";

stkbuf *stkbuf_create(sysenv *sys, uint64_t maxbufs, uint64_t extra, uint64_t maxalign,
                      uint64_t maxsizechecks, int32_t option1, int32_t printlevel,
                      int32_t option2, int32_t heapmode) {
  // Zeroed memory matters here: if a later allocation fails, stkbuf_destroy sees nbufs at 0 and
  // null for what was not allocated, such as heapraw in stack mode or area in heap mode.
  auto *s = sysenv_callocn<stkbuf>(sys, kSrc, __LINE__, 1);
  if (!s) return nullptr;
  s->sys = sys;
  s->maxbufs = maxbufs;
  s->maxalign = maxalign;
  s->maxsizechecks = maxsizechecks;
  // Each buffer gets maxalign bytes for its alignment gap. With extra 1000, maxbufs 4 and maxalign
  // 64 the area has 1257 bytes, so four buffers totalling 1000 bytes fit whatever their permitted
  // alignments.
  s->areasize = extra + maxbufs * maxalign + 1;
  s->option1 = option1;
  s->printlevel = printlevel;
  s->option2 = option2;
  s->heapmode = heapmode;
  bool ok = true;
  if (!heapmode) {
    s->area = sysenv_allocn<uint8_t>(sys, kSrc, __LINE__, s->areasize);
    ok = s->area != nullptr;
  }
  s->bufptrs = sysenv_allocn<void *>(sys, kSrc, __LINE__, maxbufs + 1);
  s->limits = sysenv_allocn<uint64_t>(sys, kSrc, __LINE__, maxsizechecks + 1);
  s->ids = sysenv_allocn<uint64_t>(sys, kSrc, __LINE__, maxsizechecks + 1);
  s->sizes = sysenv_allocn<uint64_t>(sys, kSrc, __LINE__, maxbufs + 1);
  s->consumed = sysenv_allocn<uint64_t>(sys, kSrc, __LINE__, maxbufs + 1);
  if (heapmode) {
    s->heapraw = sysenv_allocn<void *>(sys, kSrc, __LINE__, maxbufs + 1);
    ok = ok && s->heapraw;
  }
  ok = ok && s->bufptrs && s->limits && s->ids && s->sizes && s->consumed;
  // stkbuf_destroy sets s to null, so the return below reports the failure.
  if (!ok) stkbuf_destroy(&s);
  return s;
}

void stkbuf_destroy(stkbuf **stack) {
  if (!stack || !*stack) return;
  stkbuf *s = *stack;
  if (s->nbufs) sysenv_fatal(s->sys, kSrc, __LINE__, "Buffers left");
  sysenv_free(s->sys, kSrc, __LINE__, s->area);
  sysenv_free(s->sys, kSrc, __LINE__, s->bufptrs);
  sysenv_free(s->sys, kSrc, __LINE__, s->limits);
  sysenv_free(s->sys, kSrc, __LINE__, s->ids);
  sysenv_free(s->sys, kSrc, __LINE__, s->sizes);
  sysenv_free(s->sys, kSrc, __LINE__, s->consumed);
  sysenv_free(s->sys, kSrc, __LINE__, s->heapraw);
  sysenv_free(s->sys, kSrc, __LINE__, s);
  *stack = nullptr;
}

// Places a buffer of size bytes pad bytes above the area's top and records it.
static inline uint8_t *stackplace(stkbuf *s, uint64_t pad, uint64_t size) {
  uint8_t *buffer = s->area + s->areaused + pad;
  s->areaused += pad + size;
  s->stackuse += size;
  s->consumed[s->nbufs] = pad + size;
  s->sizes[s->nbufs] = size;
  s->bufptrs[s->nbufs++] = buffer;
  return buffer;
}

[[gnu::noinline]] static void *pushany(stkbuf *s, const char *path, int32_t line, uint64_t size,
                                           uint64_t alignment) {
  // A larger alignment could need a wider gap than the area was sized for.
  if (alignment > s->maxalign) sysenv_fatal(s->sys, path, line, "Incorrect alignment");
  if (alignment == 0) alignment = 1;
  // Runs from the newest check to the oldest. All open checks are tested, because an inner budget
  // may reach beyond the limit of an outer one.
  for (uint64_t k = s->nsizechecks; k-- > 0;) {
    if (s->stackuse + size > s->limits[k])
      sysenv_fatal(s->sys, path, line,
                   "Failed size check. numsizechecks: %d k: %d Checking id: %d stackuse: %lu "
                   "sizechecks: %lu size: %lu",
                   static_cast<int>(s->nsizechecks), static_cast<int>(k),
                   static_cast<int>(s->ids[k]), static_cast<unsigned long>(s->stackuse),
                   static_cast<unsigned long>(s->limits[k]), static_cast<unsigned long>(size));
  }
  // The bookkeeping arrays hold maxbufs + 1 entries.
  if (s->nbufs > s->maxbufs)
    sysenv_fatal(s->sys, path, line, "Too many buffers %lu", static_cast<unsigned long>(s->nbufs + 1));
  uint8_t *buffer;
  if (s->heapmode) {
    void *raw = nullptr, *aligned = nullptr;
    sysenv_alignedblocks(s->sys, kSrc, __LINE__, size, 1, alignment, &raw, &aligned);
    if (!raw)
      sysenv_fatal(s->sys, path, line, "Out of memory in stack buffer %lu",
                   static_cast<unsigned long>(size + alignment));
    // The raw block is what gets freed later, so it is kept beside the aligned address. No area is
    // consumed, but stackuse still grows, which keeps the size checks working in heap mode.
    buffer = static_cast<uint8_t *>(aligned);
    s->heapraw[s->nbufs] = raw;
    s->sizes[s->nbufs] = size;
    s->consumed[s->nbufs] = 0;
    s->stackuse += size;
  } else {
    uint64_t room = s->areasize - s->areaused;
    // Splitting the test keeps size + maxalign from wrapping around. With room 100 and maxalign
    // 16, size 84 passes and 85 fails. The full maxalign is demanded instead of the actual gap, so
    // the padding chosen below fits at any address.
    if (size > room || s->maxalign > room - size)
      sysenv_fatal(s->sys, path, line, "Out of space in stack buffer %d %d",
                   static_cast<int>(s->maxalign + size),
                   static_cast<int>(s->areasize - s->areaused));
    // The address itself is rounded, not the offset, because the start of the area need not be
    // aligned. At address 1003 with alignment 8 the remainder is 3 and the pad 5; the modulo also
    // serves alignments that are not powers of two.
    uint64_t rem = sysenv_ptrtoaddr(s->area + s->areaused) % alignment;
    return stackplace(s, rem ? alignment - rem : 0, size);
  }
  s->bufptrs[s->nbufs++] = buffer;
  return buffer;
}

[[gnu::noinline]] static void popany(stkbuf *s, const char *path, int32_t line, void **buffer) {
  if (s->nbufs == 0) sysenv_fatal(s->sys, path, line, "numbufs<=0");
  void *expected = s->bufptrs[s->nbufs - 1];
  if (*buffer != expected)
    sysenv_fatal(s->sys, path, line, "buffer error -- expected: %p input: %p", expected, *buffer);
  if (s->printlevel >= 6)
    sysenv_printf(s->sys, "stkbuf:push:%s(%d): %lu %p stkuse: %lu\n", path, line,
                  static_cast<unsigned long>(s->nbufs), *buffer,
                  static_cast<unsigned long>(s->stackuse));
  // Lowered first, so that nbufs now indexes the slot of the buffer being popped.
  --s->nbufs;
  if (s->heapmode)
    sysenv_free(s->sys, kSrc, __LINE__, s->heapraw[s->nbufs]);
  else
    s->areaused -= s->consumed[s->nbufs];
  // Guards the unsigned subtraction below against wrapping around.
  if (s->stackuse < s->sizes[s->nbufs])
    sysenv_fatal(s->sys, path, line, "stackuse: %lu %lu", static_cast<unsigned long>(s->stackuse),
                 static_cast<unsigned long>(s->consumed[s->nbufs]));
  s->stackuse -= s->sizes[s->nbufs];
  // Once the last buffer is gone the sum of requested sizes must be back at zero.
  sysenv_assert(s->sys, kSrc, __LINE__, s->nbufs > 0 || s->stackuse == 0);
  *buffer = nullptr;
}

// The common push first: stack mode, no size check open, a power-of-two
// alignment and room left (the presolve pushes and pops by the thousand);
// everything else, failures included, takes the full path.
void *stkbuf_push(stkbuf *s, const char *path, int32_t line, uint64_t size, uint64_t alignment) {
  const uint64_t a = alignment ? alignment : 1;
  const uint64_t room = s->areasize - s->areaused;
  // The order counts: room - size is only evaluated once size > room has been ruled out.
  if (s->heapmode || s->nsizechecks != 0 || s->nbufs > s->maxbufs || a > s->maxalign ||
      (a & (a - 1)) != 0 || size > room || s->maxalign > room - size)
    return pushany(s, path, line, size, alignment);
  const uintptr_t at = reinterpret_cast<uintptr_t>(s->area + s->areaused);
  // For a power of two this equals the modulo in pushany: address 1003 with a = 8 gives -1003 & 7
  // = 5.
  return stackplace(s, (uintptr_t{0} - at) & (a - 1), size);
}

// The common pop first: stack mode, no traces, the top buffer.
void stkbuf_pop(stkbuf *s, const char *path, int32_t line, void **buffer) {
  const uint64_t k = s->nbufs;
  // These are the cases popany traces, rejects or handles for heap mode. The last one, a sole
  // buffer whose size differs from stackuse, is sent there to reach its closing assertion.
  if (k == 0 || s->heapmode || s->printlevel >= 6 || *buffer != s->bufptrs[k - 1] ||
      s->stackuse < s->sizes[k - 1] || (k == 1 && s->stackuse != s->sizes[0])) {
    popany(s, path, line, buffer);
    return;
  }
  s->nbufs = k - 1;
  s->areaused -= s->consumed[k - 1];
  s->stackuse -= s->sizes[k - 1];
  *buffer = nullptr;
}

void stkbuf_pushsizecheck(stkbuf *s, const char *path, int32_t line, uint64_t size) {
  sysenv_assert(s->sys, path, line, s->nsizechecks < s->maxsizechecks);
  if (s->printlevel >= 6)
    sysenv_printf(s->sys, "stkbuf:pushsizecheck:%s(%d):id:%d:size: %d\n", path, line,
                  static_cast<int>(s->nextid), static_cast<int>(size));
  // The limit is absolute: with stackuse 300 and a budget of 200 it is 500. Popping gives budget
  // back, so pushing 150, popping it and pushing 200 passes.
  s->limits[s->nsizechecks] = s->stackuse + size;
  s->ids[s->nsizechecks] = s->nextid;
  ++s->nsizechecks;
  // Ids are not reused after a pop, so the id in a failure message tells which pushsizecheck call,
  // counted from 0, set the limit.
  ++s->nextid;
}

void stkbuf_popsizecheck(stkbuf *s, const char *path, int32_t line) {
  sysenv_assert(s->sys, path, line, s->nsizechecks > 0);
  --s->nsizechecks;
}

void stkbuf_printalive(stkbuf *s) {
  char text[64];
  cstr_formatbytes(0, sizeof text, text, s->nbufs);
  sysenv_printf(s->sys, "stkbuf: Number of buffers alive: %s\n", text);
}
