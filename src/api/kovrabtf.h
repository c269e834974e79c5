// The binary solution file: a task's interior, basic and integer solutions
// with its dimensions, item names and information items, in the binary
// archive. A file loads back only into a task of the same dimensions.
// KVR_writebsolution and KVR_readbsolution are declared in kovra.h.
#ifndef KOVRA_API_KOVRABTF_H
#define KOVRA_API_KOVRABTF_H

#include <cstdint>

#include <kovra.h>

#include "cpub/baio.h"
#include "cpub/gio.h"

struct kvrtaskt;

namespace KVR::btf {

// A required entry is missing or has another signature, a value is short, or
// a status name is unknown.
class FormatError : public IO::Error {
 public:
  using Error::Error;
};
// The file was written by a library of another major or minor version.
class VersionMismatchError : public IO::Error {
 public:
  using Error::Error;
};
// The file's dimensions differ from the task's.
class SolutionMismatchError : public IO::Error {
 public:
  using Error::Error;
};

// All entries of the file, in order.
void writefile(kvrtaskt *task, baio::Writer &archive);
// The pattern entries and the solution blocks.
void writesolutions(kvrtaskt *task, baio::Writer &archive);
// Reads a whole file and only then replaces the task's solutions and
// information items; on any failure the task keeps what it had. storestatus:
// the statuses in the file become those of the stored solutions.
void readsolution(kvrtaskt *task, baio::Reader &archive, bool storestatus);

}  // namespace KVR::btf

// Writes the file to writer and finishes the archive (the writer stays open).
// Failures leave as exceptions: a failed task call as its KVRrescode_enum,
// std::bad_alloc, KVR::IO::Error.
void kovrabtf_writesolution(kvrtaskt *task, KVR::IO::AbstractWriter *writer);
// Reads a file from reader; exceptions as above.
void kovrabtf_readsolution(kvrtaskt *task, KVR::IO::BufferedReader *reader, bool storestatus);

// Inside a catch block: the response code of the exception in flight, with
// its report (the code itself when it is one; the failing call has reported it).
KVRrescode_enum kovrabtf_caughtcode(kvrtaskt *task, const char *file, int32_t line);
// The same for a read: a damaged or cut file (archive, tar or compressed
// stream) answers KVR_RES_ERR_TASK_INVALID.
KVRrescode_enum kovrabtf_caughtreadcode(kvrtaskt *task, const char *file, int32_t line);

// Opens filename, decompresses it as compress says, buffers it and hands it
// to body; a file that cannot be opened and whatever body throws become the
// task's response code.
KVRrescode_enum kovrabtf_readfile(kvrtaskt *task, const char *filename, int32_t compress,
                                  void (*body)(kvrtaskt *, KVR::IO::BufferedReader &));
// The writing twin: body writes to the buffered, compressing chain, which is
// then closed so that a lost last byte is reported too.
KVRrescode_enum kovrabtf_writefile(kvrtaskt *task, const char *filename, int32_t compress,
                                   void (*body)(kvrtaskt *, KVR::IO::AbstractWriter &));

#endif  // KOVRA_API_KOVRABTF_H
