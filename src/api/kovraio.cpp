#include "api/kovraio.h"

#include "api/kovra.h"
#include "api/msgtxt.h"
#include "api/rescode.h"
#include "cpub/sysfile.h"

static const char *const kSrc = "src/api/kovraio";

KVRrescode_enum kovraio_openfile(kvrtaskt *task, const char *name, int32_t write,
                                 int32_t append, int32_t kind, sysfile **file) {
  *file = nullptr;
  if (kovraparam_getintvalue(task, KVR_IPAR_LOG_LOCAL_INFO) == 1) msgtxt_openfile(task, name);
  int32_t status = 0;
  sysfile_open(task->sys, name, 0, !write, write, append, kind, 0, file, &status);
  switch (status) {
    case SYSFILE_OK: return KVR_RES_OK;
    case SYSFILE_NOMEM: return rescode_report_err_space(kSrc, __LINE__, task);
    case SYSFILE_OPEN: return rescode_report_err_file_open(kSrc, __LINE__, task, name);
    case SYSFILE_BADNAME:
      return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, name);
    default: return kovrasys_sysrescode(status);
  }
}

KVRrescode_enum kovraio_openfileenv(kvrenvt *env, const char *name, int32_t read,
                                    int32_t write, int32_t append, int32_t kind,
                                    sysfile **file) {
  *file = nullptr;
  int32_t status = 0;
  sysfile_open(env->sys, name, 0, read, write, append, kind, 0, file, &status);
  return kovrasys_sysrescode(status);
}
