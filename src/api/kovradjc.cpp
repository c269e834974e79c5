#include "api/kovradjc.h"

#include "api/kovra.h"
#include "api/rescode.h"

int64_t kovradjc_getnumdjc(const kvrtaskt *task) { return task->data.djcs.numdjc; }
int64_t kovradjc_getmaxnumdjc(const kvrtaskt *task) { return task->data.djcs.maxnumdjc; }

KVRrescode_enum kovradjc_checkidx(const char *file, int32_t line, kvrtaskt *task, int64_t i) {
  int64_t num = task->data.djcs.numdjc;
  if (i >= 0 && i < num) return KVR_RES_OK;
  return rescode_report_err_djc_invalid_index(file, line, task, i, num);
}
