// The task's table of reusable work buffers, kept per element size so that
// repeated operations reuse their arrays until the problem is emptied.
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

// Heads 0..8: free lists by element size; heads 9..17: in-use lists.
struct taskbuftable {
  taskbufnode heads[2 * TASKBUF_SIZES];
};

// Creates the task's table unless it has one; 0, or KVR_RES_ERR_SPACE (no report).
KVRrescode_enum kovrabuf_maketable(kvrtaskt *task);
// Frees every buffer of the table and the table itself.
void kovrabuf_freetable(kvrtaskt *task);

#endif  // KOVRA_API_KOVRABUF_H
