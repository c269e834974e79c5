// Writers of task archives: tar archives of named members whose numbers sit
// behind a 40-byte matrix header and whose texts are plain lines. This module
// writes the whole-task file (problem data with names, solutions, integer and
// double parameters) and the solver-result archive, which carries a task's
// information items and solutions (without its problem data) back to a task
// of the same dimensions.
//
// The writers read the task through its query operations only. They raise:
// a failing task operation's code as a KVRrescode_enum, std::bad_alloc, the
// tar writer's and the target's KVR::IO::Error.
#ifndef KOVRA_API_KOVRAWTASK_H
#define KOVRA_API_KOVRAWTASK_H

#include <kovra.h>

#include <cstdint>
#include <string_view>

#include "cpub/gio.h"
#include "cpub/tarfile.h"

struct kvrtaskt;

// The header fields every member of a task archive carries.
constexpr uint32_t kovrawtask_mode = 0600;
constexpr uint32_t kovrawtask_owner = 1001;
constexpr const char *kovrawtask_ownername = "kovra";

// The matrix header: magic, storage kind, reserved byte, element type, index
// code, d0, d1, element count and the extra field (an int64 for index code
// 11, else an int32 and four zero bytes).
constexpr uint64_t kovrawtask_headersize = 40;
constexpr int32_t kovrawtask_magic = 'K' | 'V' << 8 | 'R' << 16 | 'M' << 24;
enum : uint8_t {
  kovrawtask_kindflat = 0,
  kovrawtask_kindpairs = 2,
  kovrawtask_kindtriplets = 3,
  kovrawtask_kindcolumns = 4,
  kovrawtask_kinddense = 8,
  kovrawtask_kindrows = 12,
};
enum : uint8_t {
  kovrawtask_eltnone = 0,
  kovrawtask_eltbyte = 1,
  kovrawtask_eltint32 = 3,
  kovrawtask_eltint64 = 4,
  kovrawtask_eltdouble = 9,
};

struct kovrawtask_header {
  uint8_t kind, elt, code;
  int64_t d0, d1, count, extra;
};

// Appends the escaped form of name: a backslash doubled, tab, carriage
// return and line feed as \t, \r, \n, other bytes outside 0x20..0x7F as \xhh.
// A null name appends nothing.
void kovrawtask_appendescaped(KVR::IO::envstring &text, const char *name);
// One text member.
void kovrawtask_addtext(KVR::tarfile::TarWriter &tar, std::string_view name,
                        std::string_view text);
// Starts a matrix member of 40 + arraybytes bytes and writes its header; the
// caller writes exactly arraybytes more through tar.write.
void kovrawtask_beginmatrix(KVR::tarfile::TarWriter &tar, std::string_view name,
                            const kovrawtask_header &header, uint64_t arraybytes);

// "Task/INFO": writer version, task name, problem sizes, truncation
// tolerance, objective sense and objective name.
void kovrawtask_writeinfo(kvrtaskt *task, KVR::tarfile::TarWriter &tar);
// The members of every defined solution, "Task/solution/<name>/...", basic,
// interior and integer in that order; none for a task without items.
void kovrawtask_writesolutions(kvrtaskt *task, KVR::tarfile::TarWriter &tar);
// The six "Task/information/..." members: the names of all double, int and
// long information items, each list followed by the values.
void kovrawtask_writeinformation(kvrtaskt *task, KVR::tarfile::TarWriter &tar);
// The whole solver-result archive to writer, which is neither flushed nor
// closed here.
void kovrawtask_writesolverresult(kvrtaskt *task, KVR::IO::AbstractWriter &writer);

// The whole task: "Task/INFO", the problem data, the solutions and the
// integer and double parameters, then the closing blocks; writer is flushed
// but not closed, so a compressing caller still owns the end of its stream.
void kovrawtask_writetask(kvrtaskt *task, KVR::IO::AbstractWriter &writer);
// The same for the format dispatch: a stream that lost bytes answers
// KVR_RES_ERR_FILE_WRITE unreported (the dispatch names the file); any other
// failure is reported as KVR_RES_ERR_UNKNOWN. KVR_writetask is in kovra.h.
KVRrescode_enum kovrawtask_writedata(kvrtaskt *task, KVR::IO::AbstractWriter &writer);

#endif  // KOVRA_API_KOVRAWTASK_H
