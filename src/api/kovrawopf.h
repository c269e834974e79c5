// OPF writer: a task's linear and quadratic problem, old-style cones,
// integer marks, parameters and solutions as OPF text that the OPF reader
// reads back.
#ifndef KOVRA_API_KOVRAWOPF_H
#define KOVRA_API_KOVRAWOPF_H

#include <cstdint>
#include <string>

#include <kovra.h>

struct kvrtaskt;

namespace KVR::IO {
class AbstractWriter;
}  // namespace KVR::IO

// What to write; each field from the task parameter of the same meaning.
struct OpfWriteOptions {
  int32_t genericnames = 0;
  int32_t linelength = 80;
  int32_t hints = 1;
  int32_t parameters = 0;
  int32_t header = 1;
  int32_t problem = 1;
  int32_t solutions = 0;
  int32_t solbas = 1;
  int32_t solitr = 1;
  int32_t solitg = 1;
};

// The options as the task's parameters give them.
OpfWriteOptions kovrawopf_options(kvrtaskt *task);

// Writes the task through a 32 KiB buffer of its own onto target.
// KVR_RES_ERR_FILE_WRITE (not reported) when the target did not take every
// byte; a refused item's or a failed call's code otherwise.
KVRrescode_enum kovrawopf_write(kvrtaskt *task, const OpfWriteOptions &options,
                                KVR::IO::AbstractWriter *target);

// One name as written: bare when allowed and its bytes permit, else in
// double quotes with escapes; letter and index before it when letter is set.
void kovrawopf_encodename(std::string &out, const char *name, bool bare, int64_t index,
                          const char *letter);

#endif  // KOVRA_API_KOVRAWOPF_H
