/*
 * Hands out and takes back memory for an environment or a task by forwarding to the sysenv
 * functions of its system context. The short forms pass this file's tag and their own line to the
 * dbg forms, which hold the checks. An environment is first resolved by kovraenv_defaultenv, and a
 * task is only tested for null.
 */
#include "api/kovraalc.h"

#include "api/kovra.h"
#include "api/rescode.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/api/kovraalc";

void *KVR_callocdbgenv(kvrenv_t env, size_t number, size_t size, const char *file,
                       int32_t line) {
  // The call receives the address of the local env and may change it, so env->sys is read only
  // after it has returned OK. On failure the caller gets a null block.
  if (kovraenv_defaultenv(&env) != KVR_RES_OK) return nullptr;
  return sysenv_calloc(env->sys, file, line, number, size);
}

void *KVR_callocenv(kvrenv_t env, size_t number, size_t size) {
  return KVR_callocdbgenv(env, number, size, kSrc, __LINE__);
}

void KVR_freedbgenv(kvrenv_t env, void *buffer, const char *file, int32_t line) {
  if (kovraenv_defaultenv(&env) != KVR_RES_OK) return;
  sysenv_free(env->sys, file, line, buffer);
}

void KVR_freeenv(kvrenv_t env, void *buffer) { KVR_freedbgenv(env, buffer, kSrc, __LINE__); }

KVRrescode_enum KVR_checkmemenv(kvrenv_t env, const char *file, int32_t line) {
  KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  sysenv_checkmem(env->sys, file, line);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_checkmemtask(kvrtask_t task, const char *file, int32_t line) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  sysenv_checkmem(task->sys, file, line);
  return KVR_RES_OK;
}

// A NULL task has no allocator: nothing is allocated and nothing freed.
void *KVR_callocdbgtask(kvrtask_t task, size_t number, size_t size, const char *file,
                        int32_t line) {
  if (!task) return nullptr;
  return sysenv_calloc(task->sys, file, line, number, size);
}

void *KVR_calloctask(kvrtask_t task, size_t number, size_t size) {
  return KVR_callocdbgtask(task, number, size, kSrc, __LINE__);
}

void KVR_freedbgtask(kvrtask_t task, void *buffer, const char *file, int32_t line) {
  if (!task) return;
  sysenv_free(task->sys, file, line, buffer);
}

void KVR_freetask(kvrtask_t task, void *buffer) { KVR_freedbgtask(task, buffer, kSrc, __LINE__); }

// Unlike the task functions above, this one reads task->sys without a null test, so the task must
// exist.
void *kovraalc_reallocdbgtask(kvrtaskt *task, void *block, size_t newsize, const char *file,
                              int32_t line) {
  return sysenv_realloc(task->sys, file, line, block, newsize);
}

KVRrescode_enum KVR_getmemusagetask(kvrtask_t task, uint64_t *meminuse, uint64_t *maxmemuse) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (meminuse) *meminuse = 0;
  if (maxmemuse) *maxmemuse = 0;
  // Both outputs are already zero here, so a caller that gets this error still reads 0 and not an
  // old value. Usage is given only at a debug level above 0.
  if (sysenv_getdebuglevel(task->sys) <= 0)
    return rescode_report_err_space_no_info(kSrc, __LINE__, task);
  uint64_t current = 0, peak = 0;
  sysenv_getmemusage(task->sys, &current, &peak);
  if (meminuse) *meminuse = current;
  if (maxmemuse) *maxmemuse = peak;
  return KVR_RES_OK;
}
