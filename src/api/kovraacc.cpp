#include "api/kovraacc.h"

#include <algorithm>

#include "api/kovra.h"
#include "api/rescode.h"

int64_t kovraacc_getnumacc(const kvrtaskt *task) { return task->data.accs.numacc; }
int64_t kovraacc_getmaxnumacc(const kvrtaskt *task) { return task->data.accs.maxnumacc; }
int64_t kovraacc_getpoolcapacity(const kvrtaskt *task) { return task->data.accs.poolcap; }
int64_t kovraacc_getoffset(const kvrtaskt *task, int64_t i) { return task->data.accs.offset[i]; }

int64_t kovraacc_getdim(const kvrtaskt *task, int64_t i) {
  return kovradomain_getdim(task, task->data.accs.domidx[i]);
}

int64_t kovraacc_getntot(const kvrtaskt *task) {
  int64_t total = 0;
  for (int64_t i = 0; i < task->data.accs.numacc; ++i) total += kovraacc_getdim(task, i);
  return total;
}

int64_t kovraacc_getmaxdim(const kvrtaskt *task) {
  int64_t largest = 0;
  for (int64_t i = 0; i < task->data.accs.numacc; ++i)
    largest = std::max(largest, kovraacc_getdim(task, i));
  return largest;
}

KVRrescode_enum kovraacc_checkidx(const char *file, int32_t line, kvrtaskt *task, int64_t i) {
  int64_t num = task->data.accs.numacc;
  if (i >= 0 && i < num) return KVR_RES_OK;
  return rescode_report_err_acc_invalid_index(file, line, task, i, num);
}
