// Stack buffers: work buffers handed out last-in first-out from one area
// reserved in advance (or, in heap mode, one block each), with nested checks
// that make a fatal error of any push beyond a declared budget.
#ifndef KOVRA_CPUB_STKBUF_H
#define KOVRA_CPUB_STKBUF_H

#include <cstdint>

struct sysenv;

struct stkbuf {
  sysenv *sys;
  uint64_t maxbufs;
  uint64_t maxalign;
  uint64_t maxsizechecks;
  uint64_t areasize;  // extra + maxbufs × maxalign + 1
  int32_t option1;
  int32_t printlevel;  // traces at 6 and above
  int32_t option2;
  int32_t heapmode;
  uint64_t areaused;  // alignment gaps included
  uint64_t stackuse;  // sum of requested sizes
  uint64_t nbufs;
  uint8_t *area;
  void **bufptrs;
  uint64_t nsizechecks;
  uint64_t nextid;
  uint64_t *limits;
  uint64_t *ids;
  uint64_t *sizes;
  uint64_t *consumed;
  void **heapraw;
};

stkbuf *stkbuf_create(sysenv *sys, uint64_t maxbufs, uint64_t extra, uint64_t maxalign,
                      uint64_t maxsizechecks, int32_t option1, int32_t printlevel,
                      int32_t option2, int32_t heapmode);
void stkbuf_destroy(stkbuf **stack);
void *stkbuf_push(stkbuf *stack, const char *path, int32_t line, uint64_t size,
                  uint64_t alignment);
void stkbuf_pop(stkbuf *stack, const char *path, int32_t line, void **buffer);
void stkbuf_pushsizecheck(stkbuf *stack, const char *path, int32_t line, uint64_t size);
void stkbuf_popsizecheck(stkbuf *stack, const char *path, int32_t line);
void stkbuf_printalive(stkbuf *stack);

// Typed pop: clears the caller's pointer.
template <typename T>
inline void stkbuf_popt(stkbuf *stack, const char *path, int32_t line, T **buffer) {
  void *p = *buffer;
  stkbuf_pop(stack, path, line, &p);
  *buffer = nullptr;
}

#endif  // KOVRA_CPUB_STKBUF_H
