// Names of a task: the task name, the objective name and one name per item of
// seven classes, all item and objective names in one character pool addressed
// by offsets; per-class name indexes for lookup by name; the hooks that keep
// names in step with appends, removals and capacity changes; and the name
// rules of the file formats.
//
// Offset 0 of the pool is the empty name: an unnamed item has offset 0.
// Replaced and removed names stay in the pool as garbage until the pool grows,
// which compacts it. A class's name index, while it exists, holds exactly its
// items with non-empty names and keeps the names of the class unique; without
// an index, names are not compared when they are set.
#ifndef KOVRA_API_KOVRANAM_H
#define KOVRA_API_KOVRANAM_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <kovra.h>

struct kvrtaskt;
struct hashtabl;

// Name classes of the store (not the public problem-item constants).
enum {
  KOVRANAM_CON = 0,
  KOVRANAM_VAR = 1,
  KOVRANAM_CONE = 2,
  KOVRANAM_BARVAR = 3,
  KOVRANAM_DOMAIN = 4,
  KOVRANAM_ACC = 5,
  KOVRANAM_DJC = 6,
  KOVRANAM_CLASSES = 7
};

struct namestore {
  int64_t objname;                     // offset of the objective name
  int64_t *offsets[KOVRANAM_CLASSES];  // per class, one offset per capacity slot
  hashtabl *index[KOVRANAM_CLASSES];   // name index of a class, or NULL
  int64_t poolsize;                    // bytes of the pool
  int64_t surplus;                     // free bytes at the end of the pool
  char *pool;
  char *taskname;  // a separate copy; NULL reads as ""
};

// Life of the store: a pool holding the empty name; 0, or KVR_RES_ERR_SPACE
// without a report. kovranam_free discards the indexes and the pool (the
// offset arrays go with the capacities); kovranam_freetaskname the task name.
KVRrescode_enum kovranam_init(kvrtaskt *task);
void kovranam_free(kvrtaskt *task);
void kovranam_freetaskname(kvrtaskt *task);

// Count and capacity of a class; another class number is fatal.
int64_t kovranam_count(const kvrtaskt *task, int32_t k);
int64_t kovranam_capacity(const kvrtaskt *task, int32_t k);

// The stored name of an item ("" when unnamed); indexes are not checked.
const char *kovranam_getname(const kvrtaskt *task, int32_t k, int64_t i);
const char *kovranam_getconname(const kvrtaskt *task, int32_t i);
const char *kovranam_getvarname(const kvrtaskt *task, int32_t j);
const char *kovranam_getconename(const kvrtaskt *task, int32_t k);
const char *kovranam_getbarvarname(const kvrtaskt *task, int32_t j);
const char *kovranam_getdomainname(const kvrtaskt *task, int64_t i);
const char *kovranam_getaccname(const kvrtaskt *task, int64_t i);
const char *kovranam_getdjcname(const kvrtaskt *task, int64_t i);
const char *kovranam_getobjname(const kvrtaskt *task);
// The task name, NULL without one.
const char *kovranam_gettaskname(const kvrtaskt *task);

// Sets the name of item i of class k (NULL or "" unnames it). With the
// class's index the name must be free (KVR_RES_ERR_DUP_NAME); the plain form
// discards the index and compares nothing. A pool that cannot grow gives
// KVR_RES_ERR_SPACE; nothing has changed then.
KVRrescode_enum kovranam_putname(kvrtaskt *task, int32_t k, int64_t i, const char *name);
KVRrescode_enum kovranam_putnameplain(kvrtaskt *task, int32_t k, int64_t i, const char *name);
// The plain form for items first .. first + num - 1 at once: item first + t
// gets the zero-ended text at text + offsets[t] (not in the task's pool).
// The pool grows at most once; when it cannot, no name has changed.
KVRrescode_enum kovranam_putnamesplain(kvrtaskt *task, int32_t k, int64_t first, int64_t num,
                                       const char *text, const int64_t *offsets);
// The objective name always takes a fresh slot; NULL is the empty name.
KVRrescode_enum kovranam_putobjname(kvrtaskt *task, const char *name);

// Append hooks: items count .. count + num - 1 of the class become unnamed.
// Called once the capacity suffices and before the count grows.
void kovranam_append(kvrtaskt *task, int32_t k, int64_t num);
void kovranam_appendcons(kvrtaskt *task, int64_t num);
void kovranam_appendvars(kvrtaskt *task, int64_t num);
void kovranam_appendcones(kvrtaskt *task, int64_t num);
void kovranam_appendbarvars(kvrtaskt *task, int64_t num);
void kovranam_appenddomains(kvrtaskt *task, int64_t num);
void kovranam_appendaccs(kvrtaskt *task, int64_t num);
void kovranam_appenddjcs(kvrtaskt *task, int64_t num);

// Capacity hooks: the caller hands over a zero-filled offset array of the new
// capacity (NULL for capacity 0); the class's offsets move into it and the
// old array is freed. Never fails.
void kovranam_resize(kvrtaskt *task, int32_t k, int64_t *offsets);
void kovranam_resizecons(kvrtaskt *task, int64_t *offsets);
void kovranam_resizevars(kvrtaskt *task, int64_t *offsets);
void kovranam_resizecones(kvrtaskt *task, int64_t *offsets);
void kovranam_resizebarvars(kvrtaskt *task, int64_t *offsets);
void kovranam_resizedomains(kvrtaskt *task, int64_t *offsets);
void kovranam_resizeaccs(kvrtaskt *task, int64_t *offsets);
void kovranam_resizedjcs(kvrtaskt *task, int64_t *offsets);

// Removal hooks: the class's names are reordered by a removal order (kept
// items first, then the removed ones: new entry i = old entry order[i]), with
// a scratch of at least count entries; the caller then cuts the tail.
void kovranam_remove(kvrtaskt *task, int32_t k, const int32_t *order, int64_t *scratch,
                     int64_t scratchlen);
void kovranam_removecons(kvrtaskt *task, const int32_t *order, int64_t *scratch,
                         int64_t scratchlen);
void kovranam_removevars(kvrtaskt *task, const int32_t *order, int64_t *scratch,
                         int64_t scratchlen);
void kovranam_removecones(kvrtaskt *task, const int32_t *order, int64_t *scratch,
                          int64_t scratchlen);
void kovranam_removebarvars(kvrtaskt *task, const int32_t *order, int64_t *scratch,
                            int64_t scratchlen);

// Drop hooks: discard the name index of one class.
void kovranam_dropindex(kvrtaskt *task, int32_t k);
void kovranam_dropconindex(kvrtaskt *task);
void kovranam_dropvarindex(kvrtaskt *task);
void kovranam_dropconeindex(kvrtaskt *task);
void kovranam_dropbarvarindex(kvrtaskt *task);
void kovranam_dropaccindex(kvrtaskt *task);
void kovranam_dropdjcindex(kvrtaskt *task);

// Copies: every name of source to target (which has as many items per class),
// and single names for derived tasks. The first failure ends a copy.
KVRrescode_enum kovranam_copynames(kvrtaskt *target, kvrtaskt *source);
KVRrescode_enum kovranam_copyobjname(kvrtaskt *target, const kvrtaskt *source);
KVRrescode_enum kovranam_copyconname(kvrtaskt *target, int32_t ti, const kvrtaskt *source,
                                     int32_t si);
KVRrescode_enum kovranam_copyvarname(kvrtaskt *target, int32_t tj, const kvrtaskt *source,
                                     int32_t sj);
KVRrescode_enum kovranam_copyconename(kvrtaskt *target, int32_t tk, const kvrtaskt *source,
                                      int32_t sk);
KVRrescode_enum kovranam_copyvarnames(kvrtaskt *target, const kvrtaskt *source);

// Two items of class k with the same non-empty name (i1, i2), or both the
// class's count. Answers 0, or the code of a failed scratch request.
KVRrescode_enum kovranam_findduplicate(kvrtaskt *task, int32_t k, int32_t *i1, int32_t *i2);

// Item tags of the infeasibility report.
const char *kovranam_conletter();
const char *kovranam_accletter();
const char *kovranam_varletter();

// ---------------------------------------------------------------- file-format rules

// 1 when the text exists, is not empty and every byte is printable and not
// white space (the MPS rule).
int32_t kovranam_isgraphicname(const char *name);
// 1 when every name asked for is non-empty and keeps the MPS rule: the
// objective name first with includeobj, then the classes of classlist (ended
// by the first value above 6; NULL: all seven in order).
int32_t kovranam_allgraphic(const kvrtaskt *task, int32_t includeobj, const int32_t *classlist);
// Reports the first pair of equal names among constraints, variables, cones
// and semidefinite variables as a warning; *found = 1 when there was one.
KVRrescode_enum kovranam_warnduplicates(kvrtaskt *task, int32_t *reserved, int32_t *found);
// The stored name of an item, or with generic set "C", "X", "K", "BARX", "A"
// (or "OBJ") and the 1-based item number, cut to size - 1 characters.
KVRrescode_enum kovranam_outputconname(kvrtaskt *task, int32_t generic, int32_t i, int32_t size,
                                       char *buffer);
KVRrescode_enum kovranam_outputvarname(kvrtaskt *task, int32_t generic, int32_t j, int32_t size,
                                       char *buffer);
KVRrescode_enum kovranam_outputconename(kvrtaskt *task, int32_t generic, int32_t k, int32_t size,
                                        char *buffer);
KVRrescode_enum kovranam_outputbarvarname(kvrtaskt *task, int32_t generic, int32_t j,
                                          int32_t size, char *buffer);
KVRrescode_enum kovranam_outputaccname(kvrtaskt *task, int32_t generic, int64_t i, int32_t size,
                                       char *buffer);
KVRrescode_enum kovranam_outputobjname(kvrtaskt *task, int32_t generic, int32_t size,
                                       char *buffer);

// ---------------------------------------------------------------- names in text

// A name as it may appear in a report or a log line: control bytes (below
// 0x20, and 0x7F) are written as \n, \r, \t or \xHH, so that a name can
// neither break a line nor forge one. Other bytes pass unchanged.
class kovranam_shown {
 public:
  kovranam_shown(kvrtaskt *task, const char *name);
  ~kovranam_shown();
  kovranam_shown(const kovranam_shown &) = delete;
  kovranam_shown &operator=(const kovranam_shown &) = delete;
  const char *text() const { return text_; }

 private:
  kvrtaskt *task_;
  const char *text_;
  char *owned_;
  char small_[128];
};

// The escaped form of name into buffer (at most size - 1 bytes and a NUL,
// never cutting an escape); answers the length of the whole escaped form.
size_t kovranam_escape(const char *name, size_t size, char *buffer);
// The whole escaped form of name (NULL reads as "").
std::string kovranam_escaped(const char *name);

#endif  // KOVRA_API_KOVRANAM_H
