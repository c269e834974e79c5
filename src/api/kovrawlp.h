// LP files: writing a task's linear and quadratic problem with integer
// variables as LP text that the LP reader reads back.
#ifndef KOVRA_API_KOVRAWLP_H
#define KOVRA_API_KOVRAWLP_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

namespace KVR::IO {
class AbstractWriter;
class ostream;
}  // namespace KVR::IO

// Writes the task to writer; generic non-zero asks for generated names.
KVRrescode_enum kovrawlp_write(kvrtaskt *task, int32_t generic, KVR::IO::AbstractWriter *writer);
// The checks and the sections, into os.
KVRrescode_enum kovrawlp_writetask(kvrtaskt *task, int32_t generic, KVR::IO::ostream &os);
// 1 when name is written as it stands and reads back as the same plain name.
int32_t kovrawlp_isvalidname(const char *name);

#endif  // KOVRA_API_KOVRAWLP_H
