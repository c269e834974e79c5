#include "api/kovranam.h"

#include "api/kovra.h"
#include "api/rescode.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/api/kovranam";

KVRrescode_enum kovranam_inittask(kvrtaskt *task) {
  task->names = namestore{};
  return KVR_RES_OK;
}

void kovranam_free(kvrtaskt *task) {
  sysenv_free(task->sys, kSrc, __LINE__, task->names.taskname);
  task->names.taskname = nullptr;
}

const char *kovranam_gettaskname(const kvrtaskt *task) {
  return task->names.taskname ? task->names.taskname : "";
}

KVRrescode_enum KVR_puttaskname(kvrtask_t task, const char *taskname) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  char *copy = nullptr;
  if (taskname) {
    copy = sysenv_strdup(task->sys, kSrc, __LINE__, taskname);
    if (!copy) return rescode_report_err_space(kSrc, __LINE__, task);
  }
  sysenv_free(task->sys, kSrc, __LINE__, task->names.taskname);
  task->names.taskname = copy;
  return KVR_RES_OK;
}
