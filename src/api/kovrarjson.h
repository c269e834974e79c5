// Reading JSON documents: a single-pass tokenizer whose callers ask, at every
// place, for exactly the kind of value they expect (key, string, word,
// integer, double, array, array of arrays) or skip it, and the readers of the
// solution and task documents. Plain code: every function returns 0 or the
// first response code, reported once where the error was found.
// KVR_readjsonsol and KVR_readjsonstring are declared in kovra.h.
#ifndef KOVRA_API_KOVRARJSON_H
#define KOVRA_API_KOVRARJSON_H

#include <cstdint>
#include <cstring>

#include <kovra.h>

#include "cpub/sysenv.h"

struct kvrtaskt;
struct stream;
struct sysfile;

// Tokenizer state: the 1-based line and byte column of the next unread byte.
struct jsonreader {
  int32_t line;
  int32_t column;
  stream *s;
};

// A growable array from the environment's allocator, doubling when full.
template <typename T>
struct jarray {
  explicit jarray(sysenv *sys) : sys(sys) {}
  jarray(const jarray &) = delete;
  jarray &operator=(const jarray &) = delete;
  ~jarray() { release(); }

  // false when the array cannot grow.
  bool push(T v) {
    if (size == capacity && !grow()) return false;
    data[size++] = v;
    return true;
  }
  void clear() { size = 0; }
  void release() {
    if (data) sysenv_free(sys, "src/api/kovrarjson", __LINE__, data);
    data = nullptr;
    size = capacity = 0;
    given = false;
  }
  // Takes the other's contents; the other is left empty.
  void take(jarray &o) {
    release();
    data = o.data;
    size = o.size;
    capacity = o.capacity;
    given = o.given;
    o.data = nullptr;
    o.size = o.capacity = 0;
    o.given = false;
  }

  sysenv *sys;
  T *data = nullptr;
  int64_t size = 0;
  int64_t capacity = 0;
  bool given = false;  // the member was in the document

 private:
  bool grow() {
    const int64_t cap = capacity ? 2 * capacity : 16;
    void *p = data ? sysenv_realloc(sys, "src/api/kovrarjson", __LINE__, data,
                                    static_cast<size_t>(cap) * sizeof(T))
                   : sysenv_alloc(sys, "src/api/kovrarjson", __LINE__, static_cast<size_t>(cap),
                                  sizeof(T));
    if (!p) return false;
    data = static_cast<T *>(p);
    capacity = cap;
    return true;
  }
};

// Sub-arrays concatenated in values; sub-array k is values[offsets[k] ..
// offsets[k+1]), so m sub-arrays have m + 1 offsets.
template <typename T>
struct jarrays {
  explicit jarrays(sysenv *sys) : values(sys), offsets(sys) {}
  int64_t count() const { return offsets.size > 0 ? offsets.size - 1 : 0; }
  int64_t length(int64_t k) const { return offsets.data[k + 1] - offsets.data[k]; }
  const T *row(int64_t k) const { return values.data + offsets.data[k]; }
  void release() {
    values.release();
    offsets.release();
  }
  jarray<T> values;
  jarray<int64_t> offsets;
};

// Names each followed by a NUL byte, with the offset of each name's first
// byte and a final offset equal to the byte count.
struct jnames {
  explicit jnames(sysenv *sys) : bytes(sys), offsets(sys) {}
  jarray<char> bytes;
  jarray<int64_t> offsets;
};

// A table of words and their codes, ended by an entry with a null word.
struct jword {
  const char *word;
  int32_t code;
};

// One solution as read from a document, before it reaches the task.
struct jsolution {
  explicit jsolution(sysenv *sys)
      : skx(sys), skc(sys), skn(sys), xx(sys), xc(sys), slx(sys), sux(sys), snx(sys), slc(sys),
        suc(sys), y(sys), doty(sys), barx(sys), bars(sys) {}
  int32_t prosta = 0;
  int32_t prostagiven = 0;
  int32_t solsta = 0;
  int32_t solstagiven = 0;
  jarray<int32_t> skx, skc, skn;
  jarray<double> xx, xc, slx, sux, snx, slc, suc, y;
  jarrays<double> doty, barx, bars;
};

// Input functions of the document stream: from a sysfile holding the file
// (a read error looks like the end), or from a text {text, position, length}.
struct jsonstring {
  const char *text;
  uint64_t position;
  uint64_t length;
};
uint64_t kovrarjson_filereadfunc(void *file, void *buffer, uint64_t n);
uint64_t kovrarjson_stringreadfunc(void *handle, void *buffer, uint64_t n);

// ---- the tokenizer; each reader skips white space first ----

// The next byte after white space, not consumed; -1 at the end.
int32_t kovrarjson_skipspace(jsonreader *r);
// A key of at most 63 plain ASCII bytes and the colon after it, into key.
KVRrescode_enum kovrarjson_readkey(kvrtaskt *task, jsonreader *r, char key[64]);
// A string's decoded bytes, appended to out (no NUL added).
KVRrescode_enum kovrarjson_readstring(kvrtaskt *task, jsonreader *r, jarray<char> &out);
// A string that must be a word of table: its code.
KVRrescode_enum kovrarjson_readword(kvrtaskt *task, jsonreader *r, const jword *table,
                                    jarray<char> &scratch, int32_t *code);
// An array of words into out (emptied first; left empty on failure).
KVRrescode_enum kovrarjson_readwords(kvrtaskt *task, jsonreader *r, const jword *table,
                                     jarray<char> &scratch, jarray<int32_t> &out);
// An array of strings into a name list (emptied first; left empty on failure).
KVRrescode_enum kovrarjson_readnames(kvrtaskt *task, jsonreader *r, jnames &out);
KVRrescode_enum kovrarjson_readint32(kvrtaskt *task, jsonreader *r, int32_t *value);
KVRrescode_enum kovrarjson_readint64(kvrtaskt *task, jsonreader *r, int64_t *value);
KVRrescode_enum kovrarjson_readdouble(kvrtaskt *task, jsonreader *r, jarray<char> &scratch,
                                      double *value);
// Arrays of numbers, appended to out.
KVRrescode_enum kovrarjson_readint32array(kvrtaskt *task, jsonreader *r, jarray<int32_t> &out);
KVRrescode_enum kovrarjson_readint64array(kvrtaskt *task, jsonreader *r, jarray<int64_t> &out);
KVRrescode_enum kovrarjson_readdoublearray(kvrtaskt *task, jsonreader *r, jarray<char> &scratch,
                                           jarray<double> &out);
// Arrays of arrays (emptied first; left empty on failure).
KVRrescode_enum kovrarjson_readint32arrays(kvrtaskt *task, jsonreader *r, jarrays<int32_t> &out);
KVRrescode_enum kovrarjson_readint64arrays(kvrtaskt *task, jsonreader *r, jarrays<int64_t> &out);
KVRrescode_enum kovrarjson_readdoublearrays(kvrtaskt *task, jsonreader *r, jarray<char> &scratch,
                                            jarrays<double> &out);
// Skippers: a string, number, array or object; an array or object; a string.
KVRrescode_enum kovrarjson_skipvalue(kvrtaskt *task, jsonreader *r);
KVRrescode_enum kovrarjson_skipnested(kvrtaskt *task, jsonreader *r);
KVRrescode_enum kovrarjson_skipstring(kvrtaskt *task, jsonreader *r);

// ---- solutions ----

// The value of "Task/solutions" into slots indexed by solution type
// (KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG); a slot is null until its member
// is read. The caller frees the slots with kovrarjson_freesolution.
KVRrescode_enum kovrarjson_readsolutions(kvrtaskt *task, jsonreader *r, jsolution *slots[3]);
KVRrescode_enum kovrarjson_readsolutionobject(kvrtaskt *task, jsonreader *r,
                                              jarray<char> &scratch, jsolution **slot);
void kovrarjson_freesolution(kvrtaskt *task, jsolution **slot);
// The collected solutions against the problem sizes: the first inconsistency.
KVRrescode_enum kovrarjson_checksolutions(int32_t n, int32_t c, int32_t numcone, int64_t numacc,
                                          int32_t d, const int32_t *dims,
                                          jsolution *const slots[3], kvrtaskt *task);
// Stores one checked solution as solution type whichsol.
KVRrescode_enum kovrarjson_putsolution(const jsolution *sol, int32_t whichsol, kvrtaskt *task);
// A solution document from a stream or from a file held in memory: its
// solutions are stored only when all of them fit the task.
KVRrescode_enum kovrarjson_readsolution(kvrtaskt *task, stream *s);
KVRrescode_enum kovrarjson_readsolfile(kvrtaskt *task, sysfile *file);

// ---- task documents ----

// Everything a task document holds, collected before anything reaches the
// task (defined in kovrarjson.cpp).
struct jtaskdata;
// Checks the collected document against the sizes it implies itself and,
// only when all is consistent, replaces the task's problem with it, stores its
// solutions and, when applyparams, applies its parameters. Sets the task's
// name first, whatever the checks find.
KVRrescode_enum kovrarjson_commit(jtaskdata *data, kvrtaskt *task, int32_t applyparams);
// A task document from a stream or from a file held in memory: read whole,
// then committed. The callers have emptied the task's problem.
KVRrescode_enum kovrarjson_readtask(kvrtaskt *task, stream *s, int32_t applyparams);
KVRrescode_enum kovrarjson_readtaskfile(kvrtaskt *task, sysfile *file, int32_t applyparams);

#endif  // KOVRA_API_KOVRARJSON_H
