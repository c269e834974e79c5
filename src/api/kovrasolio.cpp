/*
 * Reads and writes a task's solution in one of three file forms, picked from the file name alone.
 * Both entry points first reject a null task or name, then let kovrasolio_formatfromname split the
 * name into format and compression, and hand the work to the matching reader or writer. The
 * solver-result form goes through kovrabtf, which receives a lambda that does the actual transfer.
 */
#include "api/kovrasolio.h"

#include <string_view>

#include "api/kovra.h"
#include "api/kovrabtf.h"
#include "api/kovrartask.h"
#include "api/kovrawtask.h"
#include "api/rescode.h"
#include "cpub/gio.h"

static const char *const kSrc = "src/api/kovrasolio";

// A null name counts as empty, so both outputs are set on every call. "run.task.gz" first yields
// ".gz", then ".task" from what is left, giving the TASK format with GZIP; "run.gz" has no second
// extension and becomes a gzipped binary file. Matching is case-sensitive.
void kovrasolio_formatfromname(const char *name, int32_t *format, int32_t *compress) {
  std::string_view rest(name ? name : "");
  *compress = KVR_COMPRESS_NONE;
  size_t dot = rest.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot);
  if (ext == ".zst" || ext == ".gz") {
    *compress = ext == ".gz" ? KVR_COMPRESS_GZIP : KVR_COMPRESS_ZSTD;
    // The compression suffix has to go before the second search, or rfind would find the same dot
    // again.
    rest.remove_suffix(ext.size());
    dot = rest.rfind('.');
    ext = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot);
  }
  *format = ext == ".task"    ? KVR_SOL_FORMAT_TASK
            : ext == ".jtask" ? KVR_SOL_FORMAT_JSON_TASK
                              : KVR_SOL_FORMAT_B;
}

namespace {

// A solver-result archive into the task; the statuses in it are not stored.
KVRrescode_enum readresult(kvrtask_t task, const char *filename, int32_t compress) {
  return kovrabtf_readfile(task, filename, compress, [](kvrtaskt *t, KVR::IO::BufferedReader &r) {
    kovrartask_readsolverresult(t, kovrartask_nostatus, r);
  });
}

KVRrescode_enum writeresult(kvrtask_t task, const char *filename, int32_t compress) {
  return kovrabtf_writefile(task, filename, compress, [](kvrtaskt *t, KVR::IO::AbstractWriter &w) {
    kovrawtask_writesolverresult(t, w);
  });
}

}  // namespace

KVRrescode_enum KVR_readsolutionfile(kvrtask_t task, const char *filename) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!filename) return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, "");
  int32_t format = 0, compress = 0;
  kovrasolio_formatfromname(filename, &format, &compress);
  if (format == KVR_SOL_FORMAT_B) return KVR_readbsolution(task, filename, compress);
  if (format == KVR_SOL_FORMAT_TASK) return readresult(task, filename, compress);
  // The JSON solution document is read like KVR_readjsonsol reads it.
  return KVR_readjsonsol(task, filename);
}

KVRrescode_enum KVR_writesolutionfile(kvrtask_t task, const char *filename) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!filename) return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, "");
  int32_t format = 0, compress = 0;
  kovrasolio_formatfromname(filename, &format, &compress);
  if (format == KVR_SOL_FORMAT_B) return KVR_writebsolution(task, filename, compress);
  if (format == KVR_SOL_FORMAT_TASK) return writeresult(task, filename, compress);
  // The JSON solution document, compressed as the name says.
  return KVR_writejsonsol(task, filename);
}
