#include "api/kovradomain.h"

#include "api/kovra.h"
#include "api/rescode.h"

int64_t kovradomain_getnumdomain(const kvrtaskt *task) { return task->data.domains.numdomain; }

int64_t kovradomain_getmaxnumdomain(const kvrtaskt *task) {
  return task->data.domains.maxnumdomain;
}

int64_t kovradomain_getdim(const kvrtaskt *task, int64_t d) { return task->data.domains.n[d]; }

KVRrescode_enum kovradomain_checkidx(const char *file, int32_t line, kvrtaskt *task, int64_t d) {
  int64_t num = task->data.domains.numdomain;
  if (d >= 0 && d < num) return KVR_RES_OK;
  return rescode_report_err_domain_invalid_index(file, line, task, d, num);
}
