/*
 * Keeps two kinds of scratch memory for a task. The table moves its arrays between a free list and
 * an in-use list of the same element size: kovrabuf_acquire takes a fitting node or allocates one,
 * kovrabuf_release puts it back, and kovrabuf_discardall frees the idle ones and marks the rest.
 * The table has to be made before the first acquire that asks for elements. The pool calls go
 * through poolget, which turns a bad size or a refused block into a space error in *response.
 */
#include "api/kovrabuf.h"

#include "api/kovra.h"
#include "api/rescode.h"
#include "cpub/bufenv.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/api/kovrabuf";

KVRrescode_enum kovrabuf_maketable(kvrtaskt *task) {
  if (task->buftable) return KVR_RES_OK;
  // A null link stands for an empty list, so the heads have to start out zeroed.
  task->buftable = sysenv_callocn<taskbuftable>(task->sys, kSrc, __LINE__, 1);
  return task->buftable ? KVR_RES_OK : KVR_RES_ERR_SPACE;
}

static void freenode(kvrtaskt *task, taskbufnode *node) {
  sysenv_free(task->sys, kSrc, __LINE__, node->data);
  sysenv_free(task->sys, kSrc, __LINE__, node);
}

static void freelist(kvrtaskt *task, taskbufnode *head) {
  taskbufnode *node = head->next;
  while (node) {
    // The link is read before freenode releases the node that holds it.
    taskbufnode *next = node->next;
    freenode(task, node);
    node = next;
  }
  head->next = nullptr;
}

KVRrescode_enum kovrabuf_freetable(kvrtaskt *task) {
  taskbuftable *t = task->buftable;
  if (!t) return KVR_RES_OK;
  for (int32_t s = 0; s < TASKBUF_SIZES; ++s) freelist(task, &t->heads[s]);
  sysenv_free(task->sys, kSrc, __LINE__, t);
  task->buftable = nullptr;
  return KVR_RES_OK;
}

KVRrescode_enum kovrabuf_discardall(kvrtaskt *task) {
  taskbuftable *t = task->buftable;
  if (!t) return KVR_RES_OK;
  for (int32_t s = 0; s < TASKBUF_SIZES; ++s) {
    // Blocks in use can't be freed here because their holders still have the pointers; the mark
    // makes kovrabuf_release free them.
    for (taskbufnode *n = t->heads[TASKBUF_SIZES + s].next; n; n = n->next) n->discard = 1;
    freelist(task, &t->heads[s]);
  }
  return KVR_RES_OK;
}

void kovrabuf_acquire(const char *file, int32_t line, kvrtaskt *task, int64_t n, int32_t s,
                      int32_t zeroed, void **out, KVRrescode_enum *response) {
  *out = nullptr;
  // A code already in *response passes through untouched, so several acquires can be chained and
  // checked once.
  if (*response != KVR_RES_OK || n <= 0 || s <= 0) return;
  taskbuftable *t = task->buftable;
  if (!t) sysenv_fatal(task->sys, kSrc, __LINE__, "No buffers is available");
  sysenv_assert(task->sys, kSrc, __LINE__, s < TASKBUF_SIZES);

  // Reduced to 0 or 1, since the search compares it for equality with the stored flag.
  zeroed = zeroed ? 1 : 0;
  taskbufnode *inuse = &t->heads[TASKBUF_SIZES + s];
  // The free list ascends by length, so the first fit is the smallest: with lengths 10, 50 and
  // 200, a request for 40 takes the 50.
  for (taskbufnode *prev = &t->heads[s], *node = prev->next; node;
       prev = node, node = node->next) {
    if (node->length >= static_cast<uint64_t>(n) && node->zeroed == zeroed) {
      prev->next = node->next;
      node->next = inuse->next;
      inuse->next = node;
      *out = node->data;
      return;
    }
  }

  auto *node = static_cast<taskbufnode *>(KVR_callocdbgtask(task, 1, sizeof(taskbufnode), file, line));
  void *data = node ? KVR_callocdbgtask(task, static_cast<size_t>(n), static_cast<size_t>(s), file,
                                        line)
                    : nullptr;
  if (!data) {
    KVR_freedbgtask(task, node, file, line);
    *response = rescode_report_err_space(file, line, task);
    return;
  }
  node->length = static_cast<uint64_t>(n);
  node->discard = 0;
  node->zeroed = zeroed;
  node->data = data;
  // In-use nodes go in at the front; their order carries no meaning.
  node->next = inuse->next;
  inuse->next = node;
  *out = data;
}

void kovrabuf_acquirebydim(const char *file, int32_t line, kvrtaskt *task, int64_t a, int64_t b,
                           int32_t s, int32_t zeroed, void **out, KVRrescode_enum *response) {
  int64_t n = a * kovradat_getmaxnumcon(task) + b * kovradat_getmaxnumvar(task);
  kovrabuf_acquire(file, line, task, n, s, zeroed, out, response);
}

KVRrescode_enum kovrabuf_release(kvrtaskt *task, int32_t s, int32_t zeroed, void **block) {
  if (!block || !*block) return KVR_RES_OK;
  taskbuftable *t = task->buftable;
  sysenv_assert(task->sys, kSrc, __LINE__, t != nullptr && s > 0 && s < TASKBUF_SIZES);
  // The search covers the in-use list of size s alone, so s must equal the size given to the
  // acquire.
  taskbufnode *prev = &t->heads[TASKBUF_SIZES + s], *node = prev->next;
  while (node && node->data != *block) {
    prev = node;
    node = node->next;
  }
  // A block the table never handed out for this size is a fault of the caller.
  sysenv_assert(task->sys, kSrc, __LINE__, node != nullptr);
  prev->next = node->next;
  if (node->discard) {
    freenode(task, node);
    return KVR_RES_OK;
  }
  // The caller's word is stored as it is; a later zeroed request gets the block without any
  // clearing.
  node->zeroed = zeroed ? 1 : 0;
  taskbufnode *at = &t->heads[s];
  while (at->next && at->next->length < node->length) at = at->next;
  // Placed before nodes of equal length, which keeps the ascending order the search needs.
  node->next = at->next;
  at->next = node;
  return KVR_RES_OK;
}

static void *poolget(const char *file, int32_t line, kvrtaskt *task, bufenv *pool, int64_t n,
                     int64_t size, KVRrescode_enum *response) {
  if (*response != KVR_RES_OK) return nullptr;
  uint64_t bytes = 0;
  void *p = nullptr;
  // Negative arguments and products beyond 64 bits leave p null: 2^61 elements of 8 bytes would
  // need 2^64 bytes.
  if (n >= 0 && size >= 0 &&
      !__builtin_mul_overflow(static_cast<uint64_t>(n), static_cast<uint64_t>(size), &bytes))
    p = bufenv_getbuf(file, line, pool, bytes);
  if (!p) *response = rescode_report_err_space(file, line, task);
  return p;
}

void *kovrabuf_getbuf(const char *file, int32_t line, kvrtaskt *task, int64_t n, int64_t size,
                      KVRrescode_enum *response) {
  return poolget(file, line, task, task->buf0, n, size, response);
}

void *kovrabuf_getbuf2(const char *file, int32_t line, kvrtaskt *task, int64_t n, int64_t size,
                       KVRrescode_enum *response) {
  return poolget(file, line, task, task->buf1, n, size, response);
}

void kovrabuf_relbuf(const char *file, int32_t line, kvrtaskt *task, void **block) {
  bufenv_releasebuf(file, line, task->buf0, block);
}

void kovrabuf_relbuf2(const char *file, int32_t line, kvrtaskt *task, void **block) {
  bufenv_releasebuf(file, line, task->buf1, block);
}
