#include "api/kovrabuf.h"

#include "api/kovra.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/api/kovrabuf";

KVRrescode_enum kovrabuf_maketable(kvrtaskt *task) {
  if (task->buftable) return KVR_RES_OK;
  task->buftable = sysenv_callocn<taskbuftable>(task->sys, kSrc, __LINE__, 1);
  return task->buftable ? KVR_RES_OK : KVR_RES_ERR_SPACE;
}

void kovrabuf_freetable(kvrtaskt *task) {
  taskbuftable *t = task->buftable;
  if (!t) return;
  for (auto &head : t->heads) {
    taskbufnode *node = head.next;
    while (node) {
      taskbufnode *next = node->next;
      sysenv_free(task->sys, kSrc, __LINE__, node->data);
      sysenv_free(task->sys, kSrc, __LINE__, node);
      node = next;
    }
    head.next = nullptr;
  }
  sysenv_free(task->sys, kSrc, __LINE__, t);
  task->buftable = nullptr;
}
