// JSON documents of a task: the emitter through which every byte is written,
// the words of enumerated values, the task document with its problem-data
// sections, and the solution document; solutions, parameters and information
// items. KVR_writejsonsol is declared in kovra.h.
#ifndef KOVRA_API_KOVRAWJSON_H
#define KOVRA_API_KOVRAWJSON_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <kovra.h>

#include "cpub/gio.h"

struct kvrtaskt;

namespace KVR::json {

// Writes keys, strings, numbers and flat arrays into a buffered writer and
// decides the only layout question: line breaks and indentation (pretty) or
// none. Callers write braces and brackets themselves through raw(). Once the
// buffered writer could not pass its buffer on, further bytes are dropped.
class Emitter {
 public:
  Emitter(kvrtaskt *task, IO::BufferedWriter *writer, bool pretty)
      : task(task), out(writer), pretty(pretty) {}

  // Pretty form: LF and depth * indent + extra blanks; else nothing.
  void newline(int32_t extra);
  void writekey(std::string_view key);
  void beginmember(std::string_view key, bool separator);
  void endmember() { --depth; }
  void writestring(std::string_view text);
  void writeint(int32_t value);
  void writeint(int64_t value);
  void writedouble(double value);
  void writearray(const int32_t *values, size_t n);
  void writearray(const int64_t *values, size_t n);
  void writearray(const double *values, size_t n);
  template <typename V>
  void writemember(std::string_view key, const V &value, bool separator) {
    beginmember(key, separator);
    endmember();
    writevalue(value);
  }
  template <typename T>
  void writemember(std::string_view key, const T *values, size_t n, bool separator) {
    beginmember(key, separator);
    endmember();
    writearray(values, n);
  }
  // Key and integer without comma or line break (the one-line INFO object).
  void writekeyvalue(std::string_view key, int32_t value);
  void writekeyvalue(std::string_view key, int64_t value);

  void raw(char c) {
    // A full buffer that could not be flushed stores nothing more.
    if (out.w->ok) *out++ = c;
  }
  void raw(std::string_view text) {
    for (char c : text) raw(c);
  }

  kvrtaskt *task;
  IO::BufferedWriterIterator out;
  bool pretty;
  int32_t indent = 3;
  int32_t depth = 0;

 private:
  void writevalue(std::string_view text) { writestring(text); }
  void writevalue(const char *text) { writestring(text); }
  void writevalue(const std::string &text) { writestring(text); }
  void writevalue(int32_t v) { writeint(v); }
  void writevalue(int64_t v) { writeint(v); }
  void writevalue(double v) { writedouble(v); }
  template <typename T, typename A>
  void writevalue(const std::vector<T, A> &v) {
    writearray(v.data(), v.size());
  }
};

}  // namespace KVR::json

// Words of enumerated values; the empty word for a value outside its table.
std::string kovrawjson_boundkeyword(int32_t value);
std::string kovrawjson_vartypeword(int32_t value);
std::string kovrawjson_objsenseword(int32_t value);
std::string kovrawjson_conetypeword(int32_t value);
std::string kovrawjson_domaintypeword(int32_t value);
std::string kovrawjson_soltypeword(int32_t value);
std::string kovrawjson_prostaword(int32_t value);
std::string kovrawjson_solstaword(int32_t value);
std::string kovrawjson_stakeyword(int32_t value);
// Major, minor and revision; a failing KVR_getversion is thrown as its code.
std::vector<int32_t> kovrawjson_versiontriple();

// Member writers: each writes at most one member of the enclosing object and
// returns the separator flag for the next one (true once it wrote). They
// only read the task; a failing task call is thrown as its KVRrescode_enum.
bool kovrawjson_writeparameters(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writeiparam(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writedparam(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writeinformation(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writesolutions(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
// The task document's counts and version, and its problem data: the section
// writers below, in the order in which they stand in "Task/data".
bool kovrawjson_writetaskinfo(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writetaskdata(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writevar(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writecon(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writebarvar(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writeobjective(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writea(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writebara(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
// "AFE" holds "numafe" and the members of the next three.
bool kovrawjson_writeafe(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writef(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writeg(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writebarf(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writedomains(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writeacc(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writedjc(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writematrixstore(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
// Quadratic terms of the constraints (the objective's are in "objective").
bool kovrawjson_writeqconk(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writeqcone(kvrtaskt *task, KVR::json::Emitter &e, bool separator);
bool kovrawjson_writeonesolution(kvrtaskt *task, KVR::json::Emitter &e, int32_t whichsol,
                                 bool separator);

// The JSON solution document of the task: its name, its defined solutions and
// all information items. Failures leave as exceptions: a failed task call as
// its KVRrescode_enum, std::bad_alloc, KVR::IO::Error; bytes the writer did
// not take raise KVR::IO::OutputError. The writer is not closed.
void kovrawjson_writesolution(kvrtaskt *task, KVR::IO::AbstractWriter *writer);
// The JSON task document: the whole task (problem data with names, defined
// solutions, integer and double parameters), failing as the solution
// document does.
void kovrawjson_writetask(kvrtaskt *task, KVR::IO::AbstractWriter *writer);
// The task document for the write dispatch: 0, KVR_RES_ERR_FILE_WRITE
// unreported when bytes were lost (the caller names the file), or
// KVR_RES_ERR_UNKNOWN reported for any other failure.
KVRrescode_enum kovrawjson_writedata(kvrtaskt *task, KVR::IO::AbstractWriter *writer);

#endif  // KOVRA_API_KOVRAWJSON_H
