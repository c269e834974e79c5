// Opening files on behalf of a task or an environment.
#ifndef KOVRA_API_KOVRAIO_H
#define KOVRA_API_KOVRAIO_H

#include <cstdint>

#include <kovra.h>

struct kvrenvt;
struct kvrtaskt;
struct sysfile;

// Opens name for writing (append: at the end) on the task's system context,
// plain when kind is 0. Failures are reported on the task: KVR_RES_ERR_SPACE,
// KVR_RES_ERR_FILE_OPEN or KVR_RES_ERR_INVALID_FILE_NAME with the name.
KVRrescode_enum kovraio_openfile(kvrtaskt *task, const char *name, int32_t write,
                                 int32_t append, int32_t kind, sysfile **file);
// The same on the environment's system context; the mapped status, no report.
KVRrescode_enum kovraio_openfileenv(kvrenvt *env, const char *name, int32_t read,
                                    int32_t write, int32_t append, int32_t kind, sysfile **file);

#endif  // KOVRA_API_KOVRAIO_H
