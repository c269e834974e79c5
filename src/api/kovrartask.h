// Readers of task archives: the tools every member reader shares (member-name
// tests, the matrix-header check with byte swapping, name lists and escaped
// names), the "Task/INFO" reader, the solution and information members, the
// solver-result archive, which puts a result computed elsewhere back into a
// task of the same dimensions, and the whole-task file.
//
// The readers fill the task through its building operations and solution
// setters only. They fail by raising: a refused archive reports
// KVR_RES_ERR_TASK_INVALID or KVR_RES_ERR_TASK_INCOMPATIBLE where the check
// fails and raises the code as a KVRrescode_enum; a failing task operation's
// code is raised as it is; KVR::task::MatrixHeaderError,
// KVR::task::NumberConvError, the tar reader's errors and std::bad_alloc pass
// through. The solution and result readers read and check everything they
// read before the first change to the task, so a refused archive leaves the
// task as it was; the whole-task reader fills the task as it goes.
#ifndef KOVRA_API_KOVRARTASK_H
#define KOVRA_API_KOVRARTASK_H

#include <kovra.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "cpub/gio.h"
#include "cpub/tarfile.h"

struct kvrtaskt;

namespace KVR::task {

// A matrix header does not have the magic, kind, element type, index code or
// dimensions the reader expects.
class MatrixHeaderError : public IO::Error {
 public:
  using Error::Error;
};
// A number in the archive has no digits.
class NumberConvError {};

}  // namespace KVR::task

// Read flag of the solver-result reader: the statuses of the solutions are
// not stored.
constexpr int32_t kovrartask_nostatus = 0x20000;
// Index code that the header check accepts whatever it is.
constexpr int32_t kovrartask_anycode = 0xffff;

// A matrix header as read, its numbers in native byte order; swapped tells
// that the arrays behind it come from the other byte order.
struct kovrartask_header {
  uint8_t kind = 0, elt = 0, code = 0;
  int64_t d0 = 0, d1 = 0, count = 0, extra = 0;
  bool swapped = false;
};

// Whether the '/'-separated components of name begin with components, each
// matched whole. exact: name has no further component.
bool kovrartask_matchpath(std::string_view name, bool exact,
                          std::initializer_list<std::string_view> components);
// Reads the current member's 40-byte header: the magic must be the native or
// the byte-reversed one (MatrixHeaderError otherwise); nothing else is checked.
void kovrartask_readheaderfields(KVR::tarfile::TarReader &tar, kovrartask_header &header);
// Reads the current member's 40-byte header and checks it: kind, element type
// and (unless kovrartask_anycode) index code must be as given, and d0, d1 too
// unless negative.
void kovrartask_readmatrixheader(KVR::tarfile::TarReader &tar, kovrartask_header &header,
                                 int32_t kind, int32_t elt, int32_t code, int64_t d0, int64_t d1);
// Reads n elements of size bytes (1, 4 or 8) of the current member, swapped
// into native order when the header says so.
void kovrartask_readarray(KVR::tarfile::TarReader &tar, const kovrartask_header &header,
                          void *data, uint64_t size, uint64_t n);
// The rest of the current member as one text. The text grows with the bytes
// that arrive, so a member that claims more than it holds costs no more.
void kovrartask_readmember(KVR::tarfile::TarReader &tar, KVR::IO::envstring &text);

// Decodes one escaped name (\\ \n \r \t \xhh; a backslash before any other
// character gives that character) into name.
void kovrartask_unescapename(std::string_view line, KVR::IO::envstring &name);
// Name lists: one escaped name per line-feed-ended line, given to the task's
// name setter for items 0, 1, ... up to count (a last line without a line
// feed is no name).
void kovrartask_putvarnames(int64_t size, const char *text, int32_t count, kvrtaskt *task);
void kovrartask_putconnames(int64_t size, const char *text, int32_t count, kvrtaskt *task);
void kovrartask_putbarvarnames(int64_t size, const char *text, int32_t count, kvrtaskt *task);
void kovrartask_putconenames(int64_t size, const char *text, int32_t count, kvrtaskt *task);
void kovrartask_putdomainnames(int64_t size, const char *text, int64_t count, kvrtaskt *task);
void kovrartask_putdjcnames(int64_t size, const char *text, int64_t count, kvrtaskt *task);
void kovrartask_putaccnames(int64_t size, const char *text, int64_t count, kvrtaskt *task);

// What "Task/INFO" tells. The caller presets the values; a key that the
// member lacks leaves its value, hastol alone is cleared by the reader.
struct kovrartask_info {
  int32_t numvar = 0, numcon = 0, numcone = 0, numbarvar = 0;
  int64_t numanz = 0, numqnz = 0, numafe = 0, numfnz = 0, numdomain = 0, numdjc = 0, numacc = 0,
          numsymmat = 0;
  double atruncatetol = 1e-12;
  bool hastol = false;
  int32_t objsense = 0;
};
// Reads the current member, which must be "Task/INFO". wholetask: the task
// and objective names are set, and numanz and objsense are required;
// resultmode: only numvar and numcon are required.
void kovrartask_readinfo(kvrtaskt *task, KVR::tarfile::TarReader &tar, bool wholetask,
                         bool resultmode, kovrartask_info &info);
// The decimal number at the start of the text (after white space), read by
// the task's own conversion whatever the locale; NumberConvError when
// nothing of it converts.
void kovrartask_parsedouble(kvrtaskt *task, std::string_view text, double *value);

// The solution members from the current member on, up to the first member
// not under Task/solution; then every solution read is put into the task.
void kovrartask_readsolutions(kvrtaskt *task, KVR::tarfile::TarReader &tar, bool storestatus);
// The six information members, the first at the member after the current
// one; the named items are stored into the task.
void kovrartask_readinformation(kvrtaskt *task, KVR::tarfile::TarReader &tar);
// Item indices by name without prefix; false for an unknown name.
bool kovrartask_douinfindex(std::string_view name, int32_t *index);
bool kovrartask_intinfindex(std::string_view name, int32_t *index);
bool kovrartask_lintinfindex(std::string_view name, int32_t *index);

// A solver-result archive from its first member on: the truncation tolerance,
// the information items and the solutions, applied once all of them were
// read. The task must have the archive's numbers of variables, constraints,
// cones and matrix variables.
void kovrartask_readresultmembers(kvrtaskt *task, int32_t flags, KVR::tarfile::TarReader &tar);
// The same from a reader, which is neither closed nor freed here.
void kovrartask_readsolverresult(kvrtaskt *task, int32_t flags, KVR::IO::AbstractReader &reader);

// Read flags of the whole-task reader: the task's problem data is emptied
// first; the parameters of the archive are applied (else read and dropped).
constexpr int32_t kovrartask_cleardata = 0x8000;
constexpr int32_t kovrartask_applyparams = 0x0002;

// A whole-task archive from reader (neither closed nor freed here) into the
// task: its names and problem data, its solutions with their statuses, and
// its integer and double parameters as flags say. A size of "Task/INFO"
// reaches the task only once members have backed it with their bytes, and a
// member's counts must add up to its size and to one another, so memory grows
// with what was read. A failed read leaves what was applied before it.
void kovrartask_readtaskarchive(kvrtaskt *task, int32_t flags, KVR::IO::AbstractReader &reader);
// The same for the format dispatch, with the response code: a refused
// archive, a bad matrix header and a stream that is no tar archive give
// KVR_RES_ERR_TASK_INVALID, a task operation its own code, anything else
// KVR_RES_ERR_UNKNOWN, all reported. KVR_readtask is in kovra.h.
KVRrescode_enum kovrartask_readtaskstream(kvrtaskt *task, int32_t flags,
                                          KVR::IO::AbstractReader &reader);

#endif  // KOVRA_API_KOVRARTASK_H
