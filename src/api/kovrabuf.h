// Scratch storage of a task. Two kinds:
// - the task's two work-buffer pools (the second hands out zero-filled blocks,
//   and its users give them back all zero);
// - the task's table of reusable typed arrays, kept per element size on free
//   and in-use lists, so that repeated operations reuse their arrays until the
//   problem is emptied or the task deleted.
#ifndef KOVRA_API_KOVRABUF_H
#define KOVRA_API_KOVRABUF_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

struct taskbufnode {
  uint64_t length;  // elements the block was allocated for
  int32_t discard;  // 1: free the block on release instead of keeping it
  int32_t zeroed;   // 1: the block holds only zero bytes
  void *data;
  taskbufnode *next;
};

enum { TASKBUF_SIZES = 9 };

// Heads 0..8: free lists by element size, each by ascending length;
// heads 9..17: in-use lists. Only a head's link is used.
struct taskbuftable {
  taskbufnode heads[2 * TASKBUF_SIZES];
};

// Creates the task's table unless it has one; 0, or KVR_RES_ERR_SPACE (no report).
KVRrescode_enum kovrabuf_maketable(kvrtaskt *task);
// Frees the blocks on the free lists and the table. Blocks still handed out
// are their holders' to give back first.
KVRrescode_enum kovrabuf_freetable(kvrtaskt *task);

// A block of at least n elements of size s (s in 1..8) from the table, zero-
// filled when zeroed is 1. With *response nonzero, or n·s = 0, *out is NULL
// and nothing happens; an allocation failure is reported as KVR_RES_ERR_SPACE
// and stored in *response.
void kovrabuf_acquire(const char *file, int32_t line, kvrtaskt *task, int64_t n, int32_t s,
                      int32_t zeroed, void **out, KVRrescode_enum *response);
// kovrabuf_acquire with n = a·maxnumcon + b·maxnumvar.
void kovrabuf_acquirebydim(const char *file, int32_t line, kvrtaskt *task, int64_t a, int64_t b,
                           int32_t s, int32_t zeroed, void **out, KVRrescode_enum *response);
// Gives a block back; zeroed 1 says the caller left it all zero. NULL is
// ignored; *block is left as it is.
KVRrescode_enum kovrabuf_release(kvrtaskt *task, int32_t s, int32_t zeroed, void **block);
// Frees the free blocks and marks the blocks in use for discard on release.
KVRrescode_enum kovrabuf_discardall(kvrtaskt *task);

// Blocks of n·size bytes from the first (plain) or second (zero-filled) work
// pool. With *response nonzero they answer NULL and do nothing; a pool that
// cannot supply the block is reported as KVR_RES_ERR_SPACE into *response.
void *kovrabuf_getbuf(const char *file, int32_t line, kvrtaskt *task, int64_t n, int64_t size,
                      KVRrescode_enum *response);
void *kovrabuf_getbuf2(const char *file, int32_t line, kvrtaskt *task, int64_t n, int64_t size,
                       KVRrescode_enum *response);
// Gives a pool block back and sets *block to NULL (NULL is ignored).
void kovrabuf_relbuf(const char *file, int32_t line, kvrtaskt *task, void **block);
void kovrabuf_relbuf2(const char *file, int32_t line, kvrtaskt *task, void **block);

// Typed forms of the pool calls.
template <typename T>
inline T *kovrabuf_get(const char *file, int32_t line, kvrtaskt *task, int64_t n,
                       KVRrescode_enum *response) {
  return static_cast<T *>(kovrabuf_getbuf(file, line, task, n, sizeof(T), response));
}
template <typename T>
inline T *kovrabuf_get2(const char *file, int32_t line, kvrtaskt *task, int64_t n,
                        KVRrescode_enum *response) {
  return static_cast<T *>(kovrabuf_getbuf2(file, line, task, n, sizeof(T), response));
}
template <typename T>
inline void kovrabuf_rel(const char *file, int32_t line, kvrtaskt *task, T **block) {
  void *p = *block;
  kovrabuf_relbuf(file, line, task, &p);
  *block = nullptr;
}
template <typename T>
inline void kovrabuf_rel2(const char *file, int32_t line, kvrtaskt *task, T **block) {
  void *p = *block;
  kovrabuf_relbuf2(file, line, task, &p);
  *block = nullptr;
}

#endif  // KOVRA_API_KOVRABUF_H
