#include "api/kovraio.h"

#include <string_view>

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

// From the last '.' of the last path component to the end; empty without one.
static std::string_view nameextension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  size_t slash = name.rfind('/');
  if (slash != std::string_view::npos && slash > dot) return {};
  return name.substr(dot);
}

static int32_t compressofextension(std::string_view ext) {
  if (ext == ".gz") return KVR_COMPRESS_GZIP;
  if (ext == ".zst") return KVR_COMPRESS_ZSTD;
  return KVR_COMPRESS_NONE;
}

void kovraio_formatfromname(const char *name, int32_t *format, int32_t *compress) {
  static const struct {
    std::string_view ext;
    int32_t format;
  } table[] = {
      {".mps", KVR_DATA_FORMAT_MPS},      {".lp", KVR_DATA_FORMAT_LP},
      {".opf", KVR_DATA_FORMAT_OP},       {".fmps", KVR_DATA_FORMAT_FREE_MPS},
      {".task", KVR_DATA_FORMAT_TASK},    {".ptf", KVR_DATA_FORMAT_PTF},
      {".cbf", KVR_DATA_FORMAT_CB},       {".jtask", KVR_DATA_FORMAT_JSON_TASK},
  };
  *format = 0;
  *compress = 0;
  std::string_view rest(name ? name : "");
  std::string_view ext = nameextension(rest);
  *compress = compressofextension(ext);
  if (*compress != KVR_COMPRESS_NONE) {
    rest.remove_suffix(ext.size());
    ext = nameextension(rest);
  }
  *format = KVR_DATA_FORMAT_MPS;
  for (const auto &entry : table)
    if (ext == entry.ext) *format = entry.format;
}

int32_t kovraio_compressfromname(const char *name) {
  return compressofextension(nameextension(name ? name : ""));
}
