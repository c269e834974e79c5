// PTF writer: a task's problem (without quadratic terms), its defined
// solutions and, on request, its parameters as one PTF document that the PTF
// reader reads back into the same task.
#ifndef KOVRA_API_KOVRAWPTF_H
#define KOVRA_API_KOVRAWPTF_H

#include <cstdint>
#include <string>

#include <kovra.h>

struct kvrtaskt;

namespace KVR::IO {
class AbstractWriter;
class BufferedWriter;
}  // namespace KVR::IO

// The dispatcher's entry: writes the document through a 32 KiB buffer of its
// own onto target. KVR_RES_ERR_FILE_WRITE (not reported) when the target did
// not take every byte; the code of a failed task call otherwise.
KVRrescode_enum kovrawptf_write(kvrtaskt *task, KVR::IO::AbstractWriter *target,
                                const char *name = nullptr);

// The encoded form of one name as it stands in the document: plain, quoted
// with escapes, or the generated "@" prefix index when empty; dup appends
// "@" prefix index to a name shared with another item.
void kovrawptf_encodename(std::string &out, const char *name, const char *prefix, int64_t index,
                          bool dup);

#endif  // KOVRA_API_KOVRAWPTF_H
