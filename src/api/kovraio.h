// Opening files on behalf of a task or an environment.
#ifndef KOVRA_API_KOVRAIO_H
#define KOVRA_API_KOVRAIO_H

#include <cstdint>
#include <functional>

#include <kovra.h>

struct kvrenvt;
struct kvrtaskt;
struct sysfile;
namespace KVR::IO {
class AbstractReader;
class AbstractWriter;
class BufferedWriter;
}  // namespace KVR::IO

// Opens name for writing (append: at the end) on the task's system context,
// plain when kind is 0. Failures are reported on the task: KVR_RES_ERR_SPACE,
// KVR_RES_ERR_FILE_OPEN or KVR_RES_ERR_INVALID_FILE_NAME with the name.
KVRrescode_enum kovraio_openfile(kvrtaskt *task, const char *name, int32_t write,
                                 int32_t append, int32_t kind, sysfile **file);
// The same on the environment's system context; the mapped status, no report.
KVRrescode_enum kovraio_openfileenv(kvrenvt *env, const char *name, int32_t read,
                                    int32_t write, int32_t append, int32_t kind, sysfile **file);

// Format (KVR_DATA_FORMAT_...) and compression (KVR_COMPRESS_...) of a file
// from its name: a final ".gz" or ".zst" gives the compression and is cut
// off once, then the extension gives the format; an unknown or missing
// extension means MPS. Extensions are case-sensitive.
void kovraio_formatfromname(const char *name, int32_t *format, int32_t *compress);
// KVR_COMPRESS_GZIP for a final ".gz", KVR_COMPRESS_ZSTD for ".zst", else
// KVR_COMPRESS_NONE.
int32_t kovraio_compressfromname(const char *name);

// Reads a problem of format (KVR_DATA_FORMAT_...) from reader into the task:
// the begin-read event, emptying the task, the format's reader, the read
// sizes, the reading time and the end-read event. Formats without a reader in
// this version answer KVR_RES_ERR_READ_FORMAT.
KVRrescode_enum kovraio_readdispatch(kvrtaskt *task, KVR::IO::AbstractReader *reader,
                                     int32_t format);
// Writes the task's problem in format to writer, after refusing what the
// format cannot hold (unless KVR_IPAR_WRITE_IGNORE_INCOMPATIBLE_ITEMS). A
// failed write of the stream answers KVR_RES_ERR_FILE_WRITE unreported.
KVRrescode_enum kovraio_writedispatch(kvrtaskt *task, KVR::IO::AbstractWriter *writer,
                                      const char *name, int32_t format);

// Runs a text writer's body on a buffer over target. A code the body throws is
// its answer; otherwise every pending byte must reach the target, and a short
// file answers KVR_RES_ERR_FILE_WRITE unreported. Out of memory and unknown
// failures are reported on the task.
KVRrescode_enum kovraio_writebuffered(kvrtaskt *task, KVR::IO::AbstractWriter *target,
                                      const std::function<void(KVR::IO::BufferedWriter *)> &body);

#endif  // KOVRA_API_KOVRAIO_H
