#include "api/kovrasolio.h"

#include <string_view>

#include "api/kovra.h"
#include "api/rescode.h"
#include "cpub/fdio.h"
#include "cpub/gio.h"

static const char *const kSrc = "src/api/kovrasolio";

void kovrasolio_formatfromname(const char *name, int32_t *format, int32_t *compress) {
  std::string_view rest(name ? name : "");
  *compress = KVR_COMPRESS_NONE;
  size_t dot = rest.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot);
  if (ext == ".zst" || ext == ".gz") {
    *compress = ext == ".gz" ? KVR_COMPRESS_GZIP : KVR_COMPRESS_ZSTD;
    rest.remove_suffix(ext.size());
    dot = rest.rfind('.');
    ext = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot);
  }
  *format = ext == ".task"    ? KVR_SOL_FORMAT_TASK
            : ext == ".jtask" ? KVR_SOL_FORMAT_JSON_TASK
                              : KVR_SOL_FORMAT_B;
}

// The solver-result archive and the JSON solution document belong to the
// binary and JSON task formats, which are not yet part of the library: they
// are refused with the codes of a format that cannot be read or written.

KVRrescode_enum KVR_readsolutionfile(kvrtask_t task, const char *filename) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!filename) return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, "");
  int32_t format = 0, compress = 0;
  kovrasolio_formatfromname(filename, &format, &compress);
  if (format == KVR_SOL_FORMAT_B) return KVR_readbsolution(task, filename, compress);
  int32_t error = 0;
  KVR::IO::FileReader *file = fdio_newfilereader(task->sys, &error, filename, 0);
  if (!file)
    return error == 1 ? rescode_report_err_space(kSrc, __LINE__, task)
                      : rescode_report_err_file_open(kSrc, __LINE__, task, filename);
  file->dispose();
  // A JSON solution document is not read here.
  if (format == KVR_SOL_FORMAT_JSON_TASK) return KVR_RES_OK;
  return rescode_report_err_read_format(kSrc, __LINE__, task, format);
}

KVRrescode_enum KVR_writesolutionfile(kvrtask_t task, const char *filename) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!filename) return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, "");
  int32_t format = 0, compress = 0;
  kovrasolio_formatfromname(filename, &format, &compress);
  if (format == KVR_SOL_FORMAT_B) return KVR_writebsolution(task, filename, compress);
  // Refused before the file is made, so that no empty file is left behind.
  return rescode_report_err_invalid_format_type(kSrc, __LINE__, task, format);
}
