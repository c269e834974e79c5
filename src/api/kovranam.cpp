/*
 * Keeps the names of a task's items in one character pool: an item holds a byte offset to its
 * NUL-ended name, and offset 0 stands for no name. New names go to the pool's free tail, surplus
 * bytes long, and growpool compacts the pool when the tail is too short. The first lookup by name
 * builds a hash index for the class; kovranam_putname keeps it current, while the plain setters,
 * resizing and removal drop it. The append and remove hooks expect the item count from before the
 * change. Exported functions check their arguments, then use this store.
 */
#include "api/kovranam.h"

#include <algorithm>
#include <cstring>

#include "api/kovra.h"
#include "api/rescode.h"
#include "cpub/cstr.h"
#include "cpub/i64arr.h"
#include "cpub/sysenv.h"
#include "misc/hashtabl.h"

static const char *const kSrc = "src/api/kovranam";

namespace {

// A null text counts as length 0, so a null name and an empty name take the same path in the
// setters that use this.
size_t lengthof(const char *text) { return text ? std::strlen(text) : 0; }

int64_t *&offsetsof(kvrtaskt *task, int32_t k) { return task->names.offsets[k]; }

void checkclass(const kvrtaskt *task, int32_t k) {
  // The assertion is given a constant 0, so it fails whenever a class number is outside the range.
  if (k < 0 || k >= KOVRANAM_CLASSES)
    kovrasys_taskassert(const_cast<kvrtaskt *>(task), kSrc, __LINE__, 0);
}

// Item kind in the report of a name that is taken already.
const char *kindtext(int32_t k) {
  // Covers the classes that can have an index, since kovranam_putname reports a taken name only
  // for an indexed class.
  switch (k) {
    case KOVRANAM_CON: return "KVR_PI_CON";
    case KOVRANAM_VAR: return "KVR_PI_VAR";
    case KOVRANAM_CONE: return "KVR_PI_CONE";
    default: return "symmetric matrix variable";
  }
}

// Grows and compacts the pool so that at least need bytes are free. Live
// names move, in class and index order, to the front; indexes stay valid as
// they hold item numbers only.
KVRrescode_enum growpool(kvrtaskt *task, int64_t need) {
  namestore &s = task->names;
  // An unnamed item is counted with one byte too, although place gives it none. The sum is thus an
  // upper bound of the live bytes, never too small.
  int64_t used = static_cast<int64_t>(lengthof(kovranam_getobjname(task))) + 1;
  for (int32_t k = 0; k < KOVRANAM_CLASSES; ++k)
    for (int64_t i = 0, n = kovranam_count(task, k); i < n; ++i)
      used += static_cast<int64_t>(lengthof(kovranam_getname(task, k, i))) + 1;
  // The free part gets at least as much as the used part, so repeated growth stays rare. With used
  // 20 and need 5 the size is 20 + 20 + 1 = 41; the last byte added is the shared NUL at offset 0.
  // At most 21 bytes are then filled, which leaves 20 or more free.
  int64_t size = used + std::max(used, need) + 1;
  const taskdata &d = task->data;
  // Room for about eight bytes per item of these four classes, by capacity and not by count. The
  // first real name thus already makes a pool that fits the expected size of the task. The 64-bit
  // start keeps the sum from overflowing 32 bits.
  int64_t floor = 8 * (int64_t{d.maxnumcon} + d.maxnumvar + d.maxnumbarvar + d.maxnumcone);
  if (size <= floor) size = floor;

  auto *buf = sysenv_callocn<char>(task->sys, kSrc, __LINE__, static_cast<size_t>(size));
  if (!buf) return rescode_report_err_space(kSrc, __LINE__, task);

  // Writing starts at 1 because byte 0 must stay a NUL: it is the empty name that offset 0 points
  // to.
  int64_t e = 1;
  // Copies one live name to the new buffer and rewrites its offset through the reference. An empty
  // name is not copied; its offset becomes 0, so the byte that an empty objective name may have
  // taken is given back here.
  auto place = [&](int64_t &offset) {
    const char *name = s.pool + offset;
    size_t len = std::strlen(name);
    if (len == 0) {
      offset = 0;
      return;
    }
    std::memcpy(buf + e, name, len + 1);
    offset = e;
    e += static_cast<int64_t>(len) + 1;
  };
  place(s.objname);
  for (int32_t k = 0; k < KOVRANAM_CLASSES; ++k)
    for (int64_t i = 0, n = kovranam_count(task, k); i < n; ++i) place(s.offsets[k][i]);
  kovrasys_taskassert(task, kSrc, __LINE__, size >= e);

  // A pointer into the pool got before this call, from kovranam_getname for example, must not be
  // used after it: the old block is freed here, or its names are moved in the branch below.
  if (s.poolsize < size) {
    sysenv_free(task->sys, kSrc, __LINE__, s.pool);
    s.pool = buf;
    s.poolsize = size;
  } else {
    // The old block is large enough, so the packed names go back into it and the buffer is
    // dropped. The copy goes through the buffer because names are placed in class and index order,
    // which need not be their order in the pool.
    std::memcpy(s.pool, buf, static_cast<size_t>(e));
    sysenv_free(task->sys, kSrc, __LINE__, buf);
  }
  // What lies behind the last copied NUL is free again, including the bytes of replaced, shortened
  // or removed names.
  s.surplus = s.poolsize - e;
  kovrasys_taskassert(task, kSrc, __LINE__, s.surplus >= need);
  return KVR_RES_OK;
}

// Writes name (len bytes and a NUL) to a fresh slot at the end of the used
// part; the caller has made room.
int64_t freshslot(kvrtaskt *task, const char *name, size_t len) {
  namestore &s = task->names;
  // The free part is the tail, so its start is the pool size less the surplus. With size 41 and
  // surplus 20 the name "abc" gets slot 21, its NUL lands at 24 and the surplus falls to 16.
  int64_t slot = s.poolsize - s.surplus;
  s.surplus -= static_cast<int64_t>(len) + 1;
  std::memmove(s.pool + slot, name, len);
  s.pool[slot + static_cast<int64_t>(len)] = '\0';
  return slot;
}

// Overwrites the slot of offset with a name no longer than the slot's.
void inplace(kvrtaskt *task, int64_t offset, const char *name, size_t len) {
  // The surplus stays as it is: bytes left over behind a shorter name are lost until growpool
  // packs the pool.
  char *at = task->names.pool + offset;
  std::memmove(at, name, len);
  at[len] = '\0';
}

// The class's duplicate error of an index build.
KVRrescode_enum reportduplicate(kvrtaskt *task, int32_t k, int32_t i1, int32_t i2) {
  // The name is shown escaped, so that control characters in it cannot break up the message.
  kovranam_shown shown(task, kovranam_getname(task, k, i1));
  int64_t u1 = kovrasys_userindex(task, i1), u2 = kovrasys_userindex(task, i2);
  switch (k) {
    case KOVRANAM_CON:
      return rescode_report_err_duplicate_constraint_names(kSrc, __LINE__, task, u1, u2,
                                                           shown.text());
    case KOVRANAM_VAR:
      return rescode_report_err_duplicate_variable_names(kSrc, __LINE__, task, u1, u2,
                                                         shown.text());
    case KOVRANAM_CONE:
      return rescode_report_err_duplicate_cone_names(kSrc, __LINE__, task, u1, u2, shown.text());
    default:
      return rescode_report_err_duplicate_barvariable_names(kSrc, __LINE__, task, u1, u2,
                                                            shown.text());
  }
}

// Builds the name index of class k (0..3) after a search for duplicates.
KVRrescode_enum buildindex(kvrtaskt *task, int32_t k) {
  int32_t i1 = 0, i2 = 0;
  // The search runs before the old index is dropped and before anything is allocated, so a class
  // with two equal names ends with an error and no new table. An i2 equal to the count means that
  // no pair was found.
  KVRrescode_enum r = kovranam_findduplicate(task, k, &i1, &i2);
  if (r != KVR_RES_OK) return r;
  int64_t n = kovranam_count(task, k);
  if (i2 < n) return reportduplicate(task, k, i1, i2);
  kovranam_dropindex(task, k);
  // Sized by the class's capacity, so items appended later within that capacity are already
  // allowed for.
  hashtabl *t = hashtabl_create(task->sys, kovranam_capacity(task, k), 1);
  if (!t) return rescode_report_err_space(kSrc, __LINE__, task);
  namestore &s = task->names;
  for (int32_t i = 0; i < n; ++i) {
    // Unnamed items stay out of the index. They all share the empty name at offset 0 and would
    // clash with each other.
    if (s.offsets[k][i] == 0) continue;
    if (!hashtabl_insert(t, s.offsets[k], s.pool, i)) {
      kovrasys_stoptask(task, kSrc, __LINE__, "Could not assigne nam: %s k: %d",
                        s.pool + s.offsets[k][i], i);
      hashtabl_destroy(&t);
      return KVR_RES_ERR_INTERNAL;
    }
  }
  // Set only when the table is complete. A null entry here is what tells lookup to build and
  // kovranam_putname to take the plain path.
  s.index[k] = t;
  return KVR_RES_OK;
}

}  // namespace

// ---------------------------------------------------------------- store life

KVRrescode_enum kovranam_init(kvrtaskt *task) {
  namestore &s = task->names;
  s = namestore{};
  // The pool starts as a single NUL, the empty name for offset 0, with no surplus. The first name
  // that is set therefore always goes through growpool.
  s.pool = sysenv_callocn<char>(task->sys, kSrc, __LINE__, 1);
  if (!s.pool) return KVR_RES_ERR_SPACE;
  s.poolsize = 1;
  s.surplus = 0;
  s.objname = 0;
  return KVR_RES_OK;
}

void kovranam_free(kvrtaskt *task) {
  namestore &s = task->names;
  // A null pool marks a store that was not set up or is freed already, so a second call does
  // nothing. The offset arrays and the task name are not released here; the task name has its own
  // function below.
  if (!s.pool) return;
  for (int32_t k = 0; k < KOVRANAM_CLASSES; ++k) kovranam_dropindex(task, k);
  sysenv_free(task->sys, kSrc, __LINE__, s.pool);
  s.pool = nullptr;
  s.poolsize = 0;
  s.surplus = 0;
  s.objname = 0;
}

void kovranam_freetaskname(kvrtaskt *task) {
  sysenv_free(task->sys, kSrc, __LINE__, task->names.taskname);
  task->names.taskname = nullptr;
}

// The number of items in use, read from the task's own data: the store keeps no count itself. The
// hooks depend on whether that number has been changed yet.
int64_t kovranam_count(const kvrtaskt *task, int32_t k) {
  const taskdata &d = task->data;
  switch (k) {
    case KOVRANAM_CON: return d.numcon;
    case KOVRANAM_VAR: return d.numvar;
    case KOVRANAM_CONE: return d.numcone;
    case KOVRANAM_BARVAR: return d.numbarvar;
    case KOVRANAM_DOMAIN: return d.domains.numdomain;
    case KOVRANAM_ACC: return d.accs.numacc;
    case KOVRANAM_DJC: return d.djcs.numdjc;
    default: checkclass(task, k); return 0;
  }
}

// The number of items the class has room for, as opposed to the number in use. buildindex takes
// the table size from it.
int64_t kovranam_capacity(const kvrtaskt *task, int32_t k) {
  const taskdata &d = task->data;
  switch (k) {
    case KOVRANAM_CON: return d.maxnumcon;
    case KOVRANAM_VAR: return d.maxnumvar;
    case KOVRANAM_CONE: return d.maxnumcone;
    case KOVRANAM_BARVAR: return d.maxnumbarvar;
    case KOVRANAM_DOMAIN: return d.domains.maxnumdomain;
    case KOVRANAM_ACC: return d.accs.maxnumacc;
    case KOVRANAM_DJC: return d.djcs.maxnumdjc;
    default: checkclass(task, k); return 0;
  }
}

// ---------------------------------------------------------------- reading

const char *kovranam_getname(const kvrtaskt *task, int32_t k, int64_t i) {
  const namestore &s = task->names;
  // Without a pool there is nothing for an offset to point into, so the name reads as empty. With
  // a pool the index is not checked here; the caller must pass an item that exists.
  if (!s.pool) return "";
  return s.pool + s.offsets[k][i];
}

const char *kovranam_getconname(const kvrtaskt *t, int32_t i) {
  return kovranam_getname(t, KOVRANAM_CON, i);
}
const char *kovranam_getvarname(const kvrtaskt *t, int32_t j) {
  return kovranam_getname(t, KOVRANAM_VAR, j);
}
const char *kovranam_getconename(const kvrtaskt *t, int32_t k) {
  kovrasys_taskassert(const_cast<kvrtaskt *>(t), kSrc, __LINE__, k >= 0 && k < t->data.numcone);
  return kovranam_getname(t, KOVRANAM_CONE, k);
}
const char *kovranam_getbarvarname(const kvrtaskt *t, int32_t j) {
  return kovranam_getname(t, KOVRANAM_BARVAR, j);
}
const char *kovranam_getdomainname(const kvrtaskt *t, int64_t i) {
  return kovranam_getname(t, KOVRANAM_DOMAIN, i);
}
const char *kovranam_getaccname(const kvrtaskt *t, int64_t i) {
  return kovranam_getname(t, KOVRANAM_ACC, i);
}
const char *kovranam_getdjcname(const kvrtaskt *t, int64_t i) {
  return kovranam_getname(t, KOVRANAM_DJC, i);
}

const char *kovranam_getobjname(const kvrtaskt *task) {
  const namestore &s = task->names;
  return s.pool ? s.pool + s.objname : "";
}

// Null when no task name is set, unlike the other readers, which give an empty string. Callers
// have to allow for that.
const char *kovranam_gettaskname(const kvrtaskt *task) { return task->names.taskname; }

// ---------------------------------------------------------------- setting

KVRrescode_enum kovranam_putname(kvrtaskt *task, int32_t k, int64_t i, const char *name) {
  namestore &s = task->names;
  size_t oldlen = 0, newlen = 0;
  // Leaves the loop once the name fits its old slot or the free tail. After a growth the loop runs
  // again, because growpool has moved the names and the lengths and surplus must be read anew; the
  // second pass then finds enough room.
  for (;;) {
    // Without an index there is nothing to keep in step and no duplicate check: equal names are
    // accepted here and come to light when buildindex runs.
    if (!s.index[k]) return kovranam_putnameplain(task, k, i, name);
    kovrasys_taskassert(task, kSrc, __LINE__, s.pool != nullptr && i >= 0);
    int64_t n = kovranam_count(task, k);
    if (i >= n) {
      kovrasys_stoptask(task, kSrc, __LINE__, "nameclass: %d i: %d < %d", k,
                        static_cast<int32_t>(i), static_cast<int32_t>(n));
      return KVR_RES_ERR_INTERNAL;
    }
    oldlen = std::strlen(s.pool + s.offsets[k][i]);
    newlen = lengthof(name);
    int64_t need = static_cast<int64_t>(newlen) + 1;
    // The old length is that of the current name, not of the slot. If "abc" was shortened to "ab",
    // a later "xyz" needs a fresh slot, although its three letters would fit the old bytes.
    if (newlen <= oldlen || s.surplus >= need) break;
    KVRrescode_enum r = growpool(task, need);
    if (r != KVR_RES_OK) return r;
    if (s.surplus < need) {
      kovrasys_stoptask(task, kSrc, __LINE__, "lname: %d namesurp: %d\n",
                        static_cast<int32_t>(newlen), static_cast<int32_t>(s.surplus));
      return KVR_RES_ERR_INTERNAL;
    }
  }
  hashtabl *index = s.index[k];
  int64_t *offsets = s.offsets[k];
  int32_t item = static_cast<int32_t>(i);
  if (newlen == 0) {
    // The item leaves the index before its offset is cleared. The table holds item numbers only
    // and reads the name through the offsets and the pool, so it needs the old name still in
    // place.
    if (oldlen > 0) hashtabl_remove(index, offsets, s.pool, item);
    offsets[i] = 0;
    return KVR_RES_OK;
  }
  int32_t other = -1;
  // The check comes before any change to the item, so a refused name leaves the old name and the
  // index as they were. A hit on the item itself is allowed: setting the same name again is no
  // duplicate.
  if (hashtabl_find(index, offsets, s.pool, name, &other) && other != item) {
    kovranam_shown shown(task, name);
    return rescode_report_err_dup_name(kSrc, __LINE__, task, shown.text(), kindtext(k));
  }
  // Taken out under the old name first, then the name is replaced, then the item goes in again
  // below. Overwriting first would leave an entry filed under a name the pool no longer holds.
  if (oldlen > 0) hashtabl_remove(index, offsets, s.pool, item);
  if (newlen <= oldlen)
    inplace(task, offsets[i], name, newlen);
  else
    offsets[i] = freshslot(task, name, newlen);
  if (!hashtabl_insert(index, offsets, s.pool, item)) {
    kovranam_shown shown(task, name);
    kovrasys_stoptask(task, kSrc, __LINE__, "Should not fail i: %d name: %s", item,
                      shown.text());
    return KVR_RES_ERR_INTERNAL;
  }
  return KVR_RES_OK;
}

KVRrescode_enum kovranam_putnameplain(kvrtaskt *task, int32_t k, int64_t i, const char *name) {
  namestore &s = task->names;
  // This path does not update the index, so it is dropped at once; the next lookup builds it again
  // from the names as they are then.
  kovranam_dropindex(task, k);
  if (!name) {
    // Unlike an empty string, a null name returns before the pool is read at all.
    s.offsets[k][i] = 0;
    return KVR_RES_OK;
  }
  size_t oldlen = std::strlen(s.pool + s.offsets[k][i]);
  size_t newlen = std::strlen(name);
  if (newlen > oldlen) {
    int64_t need = static_cast<int64_t>(newlen) + 1;
    if (s.surplus < need) {
      KVRrescode_enum r = growpool(task, need);
      if (r != KVR_RES_OK) return r;
      if (s.surplus < need) {
        kovrasys_stoptask(task, kSrc, __LINE__,
                          "Not room for the name. lname: %d namesurp: %d\n",
                          static_cast<int32_t>(newlen), static_cast<int32_t>(s.surplus));
        return KVR_RES_ERR_INTERNAL;
      }
    }
    // The offset is written after growpool has run. The old slot, if there was one, becomes unused
    // until the next compaction.
    s.offsets[k][i] = freshslot(task, name, newlen);
  } else if (newlen == 0) {
    s.offsets[k][i] = 0;
  } else {
    inplace(task, s.offsets[k][i], name, newlen);
  }
  return KVR_RES_OK;
}

KVRrescode_enum kovranam_putnamesplain(kvrtaskt *task, int32_t k, int64_t first, int64_t num,
                                       const char *text, const int64_t *offsets) {
  namestore &s = task->names;
  // Dropped even when num is zero or negative, as the return comes after it.
  kovranam_dropindex(task, k);
  if (num <= 0) return KVR_RES_OK;
  // The room for every name longer than its item's present one, had at once
  // (unnamed items, offset 0, are the common case: fresh ones).
  auto oldlength = [&](int64_t at) { return at == 0 ? size_t{0} : std::strlen(s.pool + at); };
  // Adds up the room for the names that need a fresh slot, so that the pool grows once at most.
  // For two unnamed items that get "a" and "bb" the sum is 2 + 3 = 5. Names that fit their old
  // slot add nothing.
  int64_t need = 0;
  for (int64_t t = 0; t < num; ++t) {
    const size_t newlen = std::strlen(text + offsets[t]);
    if (newlen > oldlength(s.offsets[k][first + t])) need += static_cast<int64_t>(newlen) + 1;
  }
  if (s.surplus < need) {
    KVRrescode_enum r = growpool(task, need);
    if (r != KVR_RES_OK) return r;
  }
  for (int64_t t = 0; t < num; ++t) {
    const char *name = text + offsets[t];
    // Read again in this pass, since growpool may have given the item another offset. The choice
    // between fresh slot and overwriting must match the count above, or the room reserved would
    // not be enough; growpool keeps every length, so it does.
    int64_t &at = s.offsets[k][first + t];
    const size_t newlen = std::strlen(name);
    if (newlen == 0)
      at = 0;
    else if (newlen > oldlength(at))
      at = freshslot(task, name, newlen);
    else
      inplace(task, at, name, newlen);
  }
  return KVR_RES_OK;
}

KVRrescode_enum kovranam_putobjname(kvrtaskt *task, const char *name) {
  namestore &s = task->names;
  size_t len = lengthof(name);
  int64_t need = static_cast<int64_t>(len) + 1;
  if (s.surplus < need) {
    KVRrescode_enum r = growpool(task, need);
    if (r != KVR_RES_OK) return r;
  }
  // The objective name always takes a fresh slot, even when it would fit the old one or is empty,
  // where it takes one byte. The old slot is given back at the next compaction.
  s.objname = freshslot(task, name ? name : "", len);
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- hooks

void kovranam_append(kvrtaskt *task, int32_t k, int64_t num) {
  kovrasys_taskassert(task, kSrc, __LINE__, num >= 0);
  if (num < 1) return;
  int64_t *offsets = offsetsof(task, k);
  if (!offsets) {
    kovrasys_stoptask(task, kSrc, __LINE__, "Unexpected NULL nameptr[%d]: %p num: %ld\n", k,
                      static_cast<void *>(offsets), static_cast<long>(num));
    return;
  }
  // The count must still be the old one and the offset array must already have room for num more.
  // With 3 items and num 2 the entries 3 and 4 are cleared; called after the count was raised, it
  // would clear entries 5 and 6 and leave the new items with stray offsets.
  int64_t n = kovranam_count(task, k);
  std::fill(offsets + n, offsets + n + num, int64_t{0});
}

void kovranam_appendcons(kvrtaskt *t, int64_t num) { kovranam_append(t, KOVRANAM_CON, num); }
void kovranam_appendvars(kvrtaskt *t, int64_t num) { kovranam_append(t, KOVRANAM_VAR, num); }
void kovranam_appendcones(kvrtaskt *t, int64_t num) { kovranam_append(t, KOVRANAM_CONE, num); }
void kovranam_appendbarvars(kvrtaskt *t, int64_t num) {
  kovranam_append(t, KOVRANAM_BARVAR, num);
}
void kovranam_appenddomains(kvrtaskt *t, int64_t num) {
  kovranam_append(t, KOVRANAM_DOMAIN, num);
}
void kovranam_appendaccs(kvrtaskt *t, int64_t num) { kovranam_append(t, KOVRANAM_ACC, num); }
void kovranam_appenddjcs(kvrtaskt *t, int64_t num) { kovranam_append(t, KOVRANAM_DJC, num); }

// Takes over the new offset array and frees the old one. The new array needs room for the items in
// use, whose offsets are copied; entries beyond them are not set here but by kovranam_append.
void kovranam_resize(kvrtaskt *task, int32_t k, int64_t *offsets) {
  int64_t *&old = offsetsof(task, k);
  int64_t n = kovranam_count(task, k);
  // Null arrays are accepted only while the class is empty. On this failure the new array is not
  // taken over, so it still belongs to the caller.
  if (n > 0 && (!old || !offsets)) {
    kovrasys_stoptask(task, kSrc, __LINE__, "nameclass: %d\n", k);
    return;
  }
  // The index was sized for the old capacity, so it goes along with the old array.
  kovranam_dropindex(task, k);
  if (n > 0) i64arr_copy(static_cast<uint64_t>(n), old, offsets);
  i64arr_free(task->sys, kSrc, __LINE__, &old);
  old = offsets;
}

void kovranam_resizecons(kvrtaskt *t, int64_t *o) { kovranam_resize(t, KOVRANAM_CON, o); }
void kovranam_resizevars(kvrtaskt *t, int64_t *o) { kovranam_resize(t, KOVRANAM_VAR, o); }
void kovranam_resizecones(kvrtaskt *t, int64_t *o) { kovranam_resize(t, KOVRANAM_CONE, o); }
void kovranam_resizebarvars(kvrtaskt *t, int64_t *o) { kovranam_resize(t, KOVRANAM_BARVAR, o); }
void kovranam_resizedomains(kvrtaskt *t, int64_t *o) { kovranam_resize(t, KOVRANAM_DOMAIN, o); }
void kovranam_resizeaccs(kvrtaskt *t, int64_t *o) { kovranam_resize(t, KOVRANAM_ACC, o); }
void kovranam_resizedjcs(kvrtaskt *t, int64_t *o) { kovranam_resize(t, KOVRANAM_DJC, o); }

// Reorders the offsets by order, for a class from which items are about to go. It runs while the
// count is still the old one, as all old offsets have to be permuted. The scratch array must hold
// that many entries, and the count must fit 32 bits because the permutation uses 32-bit indexes.
void kovranam_remove(kvrtaskt *task, int32_t k, const int32_t *order, int64_t *scratch,
                     int64_t scratchlen) {
  int64_t n = kovranam_count(task, k);
  kovrasys_taskassert(task, kSrc, __LINE__, scratchlen >= n && n <= INT32_MAX);
  // Items change their numbers here, so the numbers in the index would point to the wrong names.
  kovranam_dropindex(task, k);
  if (n > 0) i64arr_permute(static_cast<int32_t>(n), offsetsof(task, k), order, scratch);
}

void kovranam_removecons(kvrtaskt *t, const int32_t *order, int64_t *scratch, int64_t len) {
  kovranam_remove(t, KOVRANAM_CON, order, scratch, len);
}
void kovranam_removevars(kvrtaskt *t, const int32_t *order, int64_t *scratch, int64_t len) {
  kovranam_remove(t, KOVRANAM_VAR, order, scratch, len);
}
void kovranam_removecones(kvrtaskt *t, const int32_t *order, int64_t *scratch, int64_t len) {
  kovranam_remove(t, KOVRANAM_CONE, order, scratch, len);
}
void kovranam_removebarvars(kvrtaskt *t, const int32_t *order, int64_t *scratch, int64_t len) {
  kovranam_remove(t, KOVRANAM_BARVAR, order, scratch, len);
}

// Called freely by the setters and hooks, also for a class that has no index at the time.
void kovranam_dropindex(kvrtaskt *task, int32_t k) { hashtabl_destroy(&task->names.index[k]); }
void kovranam_dropconindex(kvrtaskt *t) { kovranam_dropindex(t, KOVRANAM_CON); }
void kovranam_dropvarindex(kvrtaskt *t) { kovranam_dropindex(t, KOVRANAM_VAR); }
void kovranam_dropconeindex(kvrtaskt *t) { kovranam_dropindex(t, KOVRANAM_CONE); }
void kovranam_dropbarvarindex(kvrtaskt *t) { kovranam_dropindex(t, KOVRANAM_BARVAR); }
void kovranam_dropaccindex(kvrtaskt *t) { kovranam_dropindex(t, KOVRANAM_ACC); }
void kovranam_dropdjcindex(kvrtaskt *t) { kovranam_dropindex(t, KOVRANAM_DJC); }

// ---------------------------------------------------------------- copies

KVRrescode_enum kovranam_copynames(kvrtaskt *target, kvrtaskt *source) {
  kovrasys_taskassert(source, kSrc, __LINE__, target != source);
  const char *taskname = kovranam_gettaskname(source);
  KVRrescode_enum r = KVR_puttaskname(target, taskname ? taskname : "");
  if (r == KVR_RES_OK) r = kovranam_putobjname(target, kovranam_getobjname(source));
  for (int32_t k = 0; k < KOVRANAM_CLASSES && r == KVR_RES_OK; ++k)
    for (int64_t i = 0, n = kovranam_count(source, k); i < n && r == KVR_RES_OK; ++i)
      r = kovranam_putname(target, k, i, kovranam_getname(source, k, i));
  return r;
}

KVRrescode_enum kovranam_copyobjname(kvrtaskt *target, const kvrtaskt *source) {
  kovrasys_taskassert(target, kSrc, __LINE__, target != source);
  return kovranam_putobjname(target, kovranam_getobjname(source));
}

KVRrescode_enum kovranam_copyconname(kvrtaskt *target, int32_t ti, const kvrtaskt *source,
                                     int32_t si) {
  kovrasys_taskassert(target, kSrc, __LINE__, target != source);
  // The plain setter is used, so the target's index of this class is dropped and equal names are
  // not refused.
  return kovranam_putnameplain(target, KOVRANAM_CON, ti, kovranam_getconname(source, si));
}

KVRrescode_enum kovranam_copyvarname(kvrtaskt *target, int32_t tj, const kvrtaskt *source,
                                     int32_t sj) {
  kovrasys_taskassert(target, kSrc, __LINE__, target != source);
  return kovranam_putnameplain(target, KOVRANAM_VAR, tj, kovranam_getvarname(source, sj));
}

KVRrescode_enum kovranam_copyconename(kvrtaskt *target, int32_t tk, const kvrtaskt *source,
                                      int32_t sk) {
  kovrasys_taskassert(target, kSrc, __LINE__, target != source);
  return kovranam_putnameplain(target, KOVRANAM_CONE, tk, kovranam_getconename(source, sk));
}

// Copies the first numvar names of the source, so the target must have at least as many variables.
// Ends at the first error.
KVRrescode_enum kovranam_copyvarnames(kvrtaskt *target, const kvrtaskt *source) {
  KVRrescode_enum r = KVR_RES_OK;
  for (int32_t j = 0; j < source->data.numvar && r == KVR_RES_OK; ++j)
    r = kovranam_copyvarname(target, j, source, j);
  return r;
}

// ---------------------------------------------------------------- duplicates

// A radix partition of the names byte by byte. Lists of items that agree so
// far sit on a stack; walking a list moves each item into the bucket of its
// next byte, and the buckets touched replace the list. Two items whose names
// end in the same list have equal names.
KVRrescode_enum kovranam_findduplicate(kvrtaskt *task, int32_t k, int32_t *i1, int32_t *i2) {
  int64_t count = kovranam_count(task, k);
  // The item count serves as the end mark in the lists and as the answer for no duplicate. Callers
  // test i2 against it.
  int32_t n = static_cast<int32_t>(count);
  *i1 = *i2 = n;
  if (n < 2) return KVR_RES_OK;

  KVRrescode_enum r = KVR_RES_OK;
  int32_t *len = kovrabuf_get<int32_t>(kSrc, __LINE__, task, n, &r);
  int32_t *pos = kovrabuf_get<int32_t>(kSrc, __LINE__, task, n, &r);
  int32_t *next = kovrabuf_get<int32_t>(kSrc, __LINE__, task, n, &r);
  // One entry per item is enough: the lists on the stack share no item and none is empty, so there
  // are at most n of them.
  int32_t *stack = kovrabuf_get<int32_t>(kSrc, __LINE__, task, n, &r);
  // At most 255 buckets can be touched in one walk, as a NUL ends a name and never counts as one
  // of its bytes.
  int32_t *touched = kovrabuf_get<int32_t>(kSrc, __LINE__, task, 255, &r);
  // Hands all five buffers back; used by the failure exit and the normal one, while the early
  // return above comes before any was taken.
  auto release = [&]() {
    kovrabuf_rel(kSrc, __LINE__, task, &len);
    kovrabuf_rel(kSrc, __LINE__, task, &pos);
    kovrabuf_rel(kSrc, __LINE__, task, &next);
    kovrabuf_rel(kSrc, __LINE__, task, &stack);
    kovrabuf_rel(kSrc, __LINE__, task, &touched);
  };
  if (r != KVR_RES_OK) {
    release();
    return r;
  }

  const char *pool = task->names.pool;
  const int64_t *offsets = task->names.offsets[k];
  auto byteat = [&](int32_t j) {
    return static_cast<unsigned char>(pool[offsets[j] + pos[j]]);
  };
  // Bucket of a byte: its value as a signed 8-bit number plus 128.
  auto bucketof = [](unsigned char c) { return static_cast<int32_t>(static_cast<int8_t>(c)) + 128; };

  for (int32_t j = 0; j < n; ++j) {
    pos[j] = 0;
    len[j] = static_cast<int32_t>(std::strlen(pool + offsets[j]));
  }
  int32_t heads[256];
  std::fill(heads, heads + 256, n);
  for (int32_t j = 0; j < n; ++j) {
    // An empty name never enters a list, so unnamed items do not count as duplicates of each
    // other.
    if (pos[j] >= len[j]) continue;
    int32_t b = bucketof(byteat(j));
    pos[j] += 1;
    next[j] = heads[b];
    heads[b] = j;
  }
  int32_t top = 0;
  for (int32_t b = 0; b < 256; ++b) {
    if (heads[b] == n) continue;
    // The bucket head is set back to n after its list is stacked. The walk below relies on every
    // head being n at its start, as that is how it knows a bucket is touched for the first time.
    stack[top++] = heads[b];
    heads[b] = n;
  }

  int32_t first = n, second = n;
  // Each round walks the top list and replaces it by finer ones. For "ab", "ab", "a" the first
  // list is 2, 1, 0; item 2 ends there and drops out, items 1 and 0 move to bucket 'b'. The next
  // round finds both at their end and gives the pair 0 and 1.
  while (top > 0 && second == n) {
    int32_t ntouched = 0;
    first = n;
    for (int32_t j = stack[top - 1]; j != n;) {
      // Saved first, because moving the item to a bucket overwrites its next link.
      int32_t after = next[j];
      if (pos[j] < len[j]) {
        int32_t b = bucketof(byteat(j));
        pos[j] += 1;
        if (heads[b] == n) touched[ntouched++] = b;
        next[j] = heads[b];
        heads[b] = j;
      } else if (first == n) {
        first = j;
      } else {
        second = j;
        break;
      }
      j = after;
    }
    if (second != n) break;
    // The list just walked is popped before the new ones are pushed. Its items have been spread
    // over them or have ended, so the stack stays within its n entries.
    top -= 1;
    for (int32_t t = 0; t < ntouched; ++t) {
      stack[top++] = heads[touched[t]];
      heads[touched[t]] = n;
    }
  }
  // The pair comes in list order, not in index order: lists are filled from the front, so for two
  // items both named "a" the result is i1 = 1 and i2 = 0.
  if (second != n) {
    *i1 = first;
    *i2 = second;
  }
  release();
  return KVR_RES_OK;
}

const char *kovranam_conletter() { return "c"; }
const char *kovranam_accletter() { return "a"; }
const char *kovranam_varletter() { return "x"; }

// ---------------------------------------------------------------- names in text

size_t kovranam_escape(const char *name, size_t size, char *buffer) {
  // total counts the full escaped length, written the part put into the buffer. The return value
  // is the full length without the NUL, so a call with size 0 measures and a result of size or
  // more means the text was cut.
  size_t total = 0, written = 0;
  // Read as unsigned bytes, so values from 0x80 up, such as the parts of a UTF-8 character, are
  // copied and not taken for control characters.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name ? name : ""); *p;
       ++p) {
    char piece[5];
    size_t n = 1;
    unsigned char c = *p;
    // These three get their short forms, other control characters become four characters, such as
    // \x07 for byte 7. A backslash in the name is copied unchanged.
    if (c == '\n' || c == '\r' || c == '\t') {
      piece[0] = '\\';
      piece[1] = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
      n = 2;
    } else if (c < 0x20 || c == 0x7F) {
      static const char hex[] = "0123456789ABCDEF";
      piece[0] = '\\';
      piece[1] = 'x';
      piece[2] = hex[c >> 4];
      piece[3] = hex[c & 15];
      n = 4;
    } else {
      piece[0] = static_cast<char>(c);
    }
    // A piece is written whole or not at all, with one byte kept for the NUL. Once one does not
    // fit, written falls behind total and nothing more is written. With size 3, 'a', tab and 'b'
    // give "a" and return 4; the 'b' is not put in after the gap.
    if (size > 0 && written == total && written + n < size) {
      std::memcpy(buffer + written, piece, n);
      written += n;
    }
    total += n;
  }
  if (size > 0) buffer[written] = '\0';
  return total;
}

// Makes a name printable for a message with as little work as possible: a name without control
// characters is used directly, a short escaped one goes to the built-in buffer, a longer one to
// the heap. In the first case text_ points at the caller's string, which must outlive this object
// and must not move.
kovranam_shown::kovranam_shown(kvrtaskt *task, const char *name)
    : task_(task), text_(name ? name : ""), owned_(nullptr), small_{} {
  bool clean = true;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text_); *p && clean; ++p)
    clean = *p >= 0x20 && *p != 0x7F;
  if (clean) return;
  size_t total = kovranam_escape(text_, sizeof small_, small_);
  if (total < sizeof small_) {
    text_ = small_;
    return;
  }
  owned_ = sysenv_callocn<char>(task_->sys, kSrc, __LINE__, total + 1);
  if (owned_) {
    // text_ is still the raw name during this call and is switched to the copy only afterwards.
    kovranam_escape(text_, total + 1, owned_);
    text_ = owned_;
  } else {
    // Without memory the name is shown cut, still escaped.
    kovranam_escape(text_, sizeof small_ - 3, small_);
    size_t n = std::strlen(small_);
    std::memcpy(small_ + n, "...", 4);
    text_ = small_;
  }
}

// owned_ is null unless the heap copy was made, so the other cases have nothing of their own to
// release.
kovranam_shown::~kovranam_shown() { sysenv_free(task_->sys, kSrc, __LINE__, owned_); }

// ---------------------------------------------------------------- file-format rules

namespace {

// Printable ASCII without the blank: blanks separate fields in MPS files, and a name with one in
// it could be read as two.
bool mpsbyte(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

// An empty or null name is refused too, so an unnamed item does not pass.
bool mpsname(const char *name) {
  if (!name || !*name) return false;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p)
    if (!mpsbyte(*p)) return false;
  return true;
}

bool lpbyte(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  if (c >= 0x21 && c <= 0x29) return true;  // ! " # $ % & ' ( )
  switch (c) {
    case ',': case '.': case '/': case ';': case '?': case '@': case '_': case '`':
    case '{': case '|': case '}': case '~': return true;
    default: return false;
  }
}

// A non-empty name under the LP rule.
bool lpname(const char *name) {
  auto *p = reinterpret_cast<const unsigned char *>(name);
  // A leading digit is refused, as the name would begin like a number. An empty name passes this
  // function, so callers have to deal with it first.
  if (*p >= '0' && *p <= '9') return false;
  for (; *p; ++p)
    if (!lpbyte(*p)) return false;
  return true;
}

}  // namespace

int32_t kovranam_isgraphicname(const char *name) { return mpsname(name) ? 1 : 0; }

int32_t kovranam_allgraphic(const kvrtaskt *task, int32_t includeobj, const int32_t *classlist) {
  if (includeobj && !mpsname(kovranam_getobjname(task))) return 0;
  static const int32_t all[] = {0, 1, 2, 3, 4, 5, 6, 7};
  // The list ends at the first number that is not a class, for instance -1. The result is 0 as
  // soon as one name fails, and an unnamed item fails as well.
  for (const int32_t *k = classlist ? classlist : all; *k >= 0 && *k < KOVRANAM_CLASSES; ++k)
    for (int64_t i = 0, n = kovranam_count(task, *k); i < n; ++i)
      if (!mpsname(kovranam_getname(task, *k, i))) return 0;
  return 1;
}

KVRrescode_enum kovranam_warnduplicates(kvrtaskt *task, int32_t *reserved, int32_t *found) {
  *reserved = 0;
  *found = 0;
  // Stops at the first class with a duplicate, so one warning at most is given per call. The
  // indexes are shown in the user's numbering. Unlike buildindex, no hash index is made.
  for (int32_t k = KOVRANAM_CON; k <= KOVRANAM_BARVAR; ++k) {
    int32_t i1 = 0, i2 = 0;
    KVRrescode_enum r = kovranam_findduplicate(task, k, &i1, &i2);
    if (r != KVR_RES_OK) return r;
    if (i2 >= kovranam_count(task, k)) continue;
    *found = 1;
    kovranam_shown shown(task, kovranam_getname(task, k, i1));
    int32_t u1 = static_cast<int32_t>(kovrasys_userindex(task, i1));
    int32_t u2 = static_cast<int32_t>(kovrasys_userindex(task, i2));
    switch (k) {
      case KOVRANAM_CON:
        return rescode_report_wrn_duplicate_constraint_names(kSrc, __LINE__, task, u1, u2,
                                                             shown.text());
      case KOVRANAM_VAR:
        return rescode_report_wrn_duplicate_variable_names(kSrc, __LINE__, task, u1, u2,
                                                           shown.text());
      case KOVRANAM_CONE:
        return rescode_report_wrn_duplicate_cone_names(kSrc, __LINE__, task, u1, u2,
                                                       shown.text());
      default:
        return rescode_report_wrn_duplicate_barvariable_names(kSrc, __LINE__, task, u1, u2,
                                                              shown.text());
    }
  }
  return KVR_RES_OK;
}

static KVRrescode_enum genericname(const char *prefix, int64_t i, int32_t size, char *buffer) {
  // Numbers start at 1 in the text: index 0 with prefix "C" gives "C1". With no buffer or a size
  // of 0 nothing is written and the call still succeeds.
  if (size > 0 && buffer)
    cstr_snprintf(static_cast<size_t>(size), buffer, "%s%lld", prefix,
                  static_cast<long long>(i + 1));
  return KVR_RES_OK;
}

KVRrescode_enum kovranam_outputconname(kvrtaskt *task, int32_t generic, int32_t i, int32_t size,
                                       char *buffer) {
  // The generic name is made from the index alone, without checking that the item exists; the
  // stored name goes through the exported reader, which does check. The functions below work the
  // same way with other prefixes.
  if (generic) return genericname("C", i, size, buffer);
  return KVR_getconname(task, i, size, buffer);
}

KVRrescode_enum kovranam_outputvarname(kvrtaskt *task, int32_t generic, int32_t j, int32_t size,
                                       char *buffer) {
  if (generic) return genericname("X", j, size, buffer);
  return KVR_getvarname(task, j, size, buffer);
}

KVRrescode_enum kovranam_outputconename(kvrtaskt *task, int32_t generic, int32_t k, int32_t size,
                                        char *buffer) {
  if (generic) return genericname("K", k, size, buffer);
  return KVR_getconename(task, k, size, buffer);
}

KVRrescode_enum kovranam_outputbarvarname(kvrtaskt *task, int32_t generic, int32_t j,
                                          int32_t size, char *buffer) {
  if (generic) return genericname("BARX", j, size, buffer);
  return KVR_getbarvarname(task, j, size, buffer);
}

KVRrescode_enum kovranam_outputaccname(kvrtaskt *task, int32_t generic, int64_t i, int32_t size,
                                       char *buffer) {
  if (generic) return genericname("A", i, size, buffer);
  return KVR_getaccname(task, i, size, buffer);
}

KVRrescode_enum kovranam_outputobjname(kvrtaskt *task, int32_t generic, int32_t size,
                                       char *buffer) {
  if (generic) {
    // There is a single objective, so its generic name has no number.
    if (size > 0 && buffer) cstr_snprintf(static_cast<size_t>(size), buffer, "%s", "OBJ");
    return KVR_RES_OK;
  }
  return KVR_getobjname(task, size, buffer);
}

// ---------------------------------------------------------------- exported: setting

namespace {

// 1203 / 1204 for an index outside the class's items, as a user index.
KVRrescode_enum checkitem(kvrtaskt *task, int32_t k, int64_t i, const char *argname) {
  // The lower bound is tested first, so a negative index gets its own error code. Both messages
  // show the index in the user's numbering.
  if (i < 0)
    return rescode_report_err_index_is_too_small(kSrc, __LINE__, task,
                                                 kovrasys_userindex(task, i), argname);
  if (i >= kovranam_count(task, k))
    return rescode_report_err_index_is_too_large(kSrc, __LINE__, task,
                                                 kovrasys_userindex(task, i), argname);
  return KVR_RES_OK;
}

// A checked name setter: the index check's code, or the store's.
KVRrescode_enum putchecked(kvrtaskt *task, int32_t k, int64_t i, const char *name,
                           KVRrescode_enum check) {
  // The check has already run when this is entered, as the caller passes its result. It must come
  // out clean before kovranam_putname uses the index on the offsets.
  if (check != KVR_RES_OK) return check;
  return kovranam_putname(task, k, i, name);
}

// Copies a name of length len into a buffer of size bytes: 1750 when it does not fit.
KVRrescode_enum copyname(kvrtaskt *task, const char *name, int32_t size, char *buffer) {
  // With no buffer the call succeeds whatever the size.
  if (!buffer) return KVR_RES_OK;
  size_t len = std::strlen(name);
  // Strictly less, because the NUL needs a byte: a name of 5 characters needs a size of 6. A name
  // that does not fit is not cut; the buffer gets an empty string and the error tells the length.
  if (size > 0 && len < static_cast<size_t>(size)) {
    std::memcpy(buffer, name, len + 1);
    return KVR_RES_OK;
  }
  if (size > 0) buffer[0] = '\0';
  kovranam_shown shown(task, name);
  return rescode_report_err_name_max_len(kSrc, __LINE__, task, shown.text(),
                                         static_cast<int64_t>(len), size);
}

KVRrescode_enum getchecked(kvrtaskt *task, int32_t k, int64_t i, const char *argname,
                           int32_t size, char *buffer) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkitem(task, k, i, argname);
  if (r != KVR_RES_OK) return r;
  return copyname(task, kovranam_getname(task, k, i), size, buffer);
}

KVRrescode_enum lenchecked(kvrtaskt *task, int32_t k, int64_t i, const char *argname,
                           int32_t *len) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkitem(task, k, i, argname);
  if (r != KVR_RES_OK) return r;
  if (len) *len = static_cast<int32_t>(std::strlen(kovranam_getname(task, k, i)));
  return KVR_RES_OK;
}

// The outputs are set before anything can fail: asgn to 0 and index to the item count, which is no
// valid item. A name that is not found is not an error; the call returns OK with these values.
KVRrescode_enum lookup(kvrtaskt *task, int32_t k, const char *name, int32_t *asgn,
                       int32_t *index) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  int32_t n = static_cast<int32_t>(kovranam_count(task, k));
  if (asgn) *asgn = 0;
  if (index) *index = n;
  if (!name || !name[0]) return rescode_report_err_blank_name(kSrc, __LINE__, task);
  // The index is built on the first lookup and reused until something drops it. If the class holds
  // two equal names, the build fails and so does the lookup, whatever name was asked for.
  if (!task->names.index[k]) {
    KVRrescode_enum r = buildindex(task, k);
    if (r != KVR_RES_OK) return r;
  }
  int32_t item = n;
  if (hashtabl_find(task->names.index[k], task->names.offsets[k], task->names.pool, name,
                    &item)) {
    if (asgn) *asgn = 1;
    if (index) *index = item;
  }
  return KVR_RES_OK;
}

}  // namespace

KVRrescode_enum KVR_putconname(kvrtask_t task, int32_t i, const char *name) {
  // The null test has to come before the next line, because the index check in its argument list
  // reads the task.
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return putchecked(task, KOVRANAM_CON, i, name, checkitem(task, KOVRANAM_CON, i, "i"));
}

KVRrescode_enum KVR_putvarname(kvrtask_t task, int32_t j, const char *name) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return putchecked(task, KOVRANAM_VAR, j, name, kovradat_checkvaridx(task, "j", j));
}

KVRrescode_enum KVR_putconename(kvrtask_t task, int32_t j, const char *name) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // The check takes a list of cones, so the single index is passed as a list of one.
  return putchecked(task, KOVRANAM_CONE, j, name, kovradat_checkconelist(task, 1, &j, "k"));
}

KVRrescode_enum KVR_putbarvarname(kvrtask_t task, int32_t j, const char *name) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return putchecked(task, KOVRANAM_BARVAR, j, name, kovradat_checkbarvaridx(task, "j", j));
}

KVRrescode_enum KVR_putdomainname(kvrtask_t task, int64_t domidx, const char *name) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return putchecked(task, KOVRANAM_DOMAIN, domidx, name,
                    kovradomain_checkidx(kSrc, __LINE__, task, domidx));
}

KVRrescode_enum KVR_putdjcname(kvrtask_t task, int64_t djcidx, const char *name) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return putchecked(task, KOVRANAM_DJC, djcidx, name,
                    kovradjc_checkidx(kSrc, __LINE__, task, djcidx));
}

KVRrescode_enum KVR_putaccname(kvrtask_t task, int64_t accidx, const char *name) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return putchecked(task, KOVRANAM_ACC, accidx, name,
                    kovraacc_checkidx(kSrc, __LINE__, task, accidx));
}

// ---------------------------------------------------------------- exported: reading

KVRrescode_enum KVR_getconname(kvrtask_t task, int32_t i, int32_t sizename, char *name) {
  return getchecked(task, KOVRANAM_CON, i, "i", sizename, name);
}
KVRrescode_enum KVR_getvarname(kvrtask_t task, int32_t j, int32_t sizename, char *name) {
  return getchecked(task, KOVRANAM_VAR, j, "j", sizename, name);
}
KVRrescode_enum KVR_getconename(kvrtask_t task, int32_t i, int32_t sizename, char *name) {
  return getchecked(task, KOVRANAM_CONE, i, "k", sizename, name);
}
KVRrescode_enum KVR_getbarvarname(kvrtask_t task, int32_t i, int32_t sizename, char *name) {
  return getchecked(task, KOVRANAM_BARVAR, i, "j", sizename, name);
}
KVRrescode_enum KVR_getaccname(kvrtask_t task, int64_t accidx, int32_t sizename, char *name) {
  return getchecked(task, KOVRANAM_ACC, accidx, "accidx", sizename, name);
}
KVRrescode_enum KVR_getdomainname(kvrtask_t task, int64_t domidx, int32_t sizename, char *name) {
  return getchecked(task, KOVRANAM_DOMAIN, domidx, "domidx", sizename, name);
}
KVRrescode_enum KVR_getdjcname(kvrtask_t task, int64_t djcidx, int32_t sizename, char *name) {
  return getchecked(task, KOVRANAM_DJC, djcidx, "djcidx", sizename, name);
}

KVRrescode_enum KVR_getconnamelen(kvrtask_t task, int32_t i, int32_t *len) {
  return lenchecked(task, KOVRANAM_CON, i, "i", len);
}
KVRrescode_enum KVR_getvarnamelen(kvrtask_t task, int32_t i, int32_t *len) {
  return lenchecked(task, KOVRANAM_VAR, i, "j", len);
}
KVRrescode_enum KVR_getconenamelen(kvrtask_t task, int32_t i, int32_t *len) {
  return lenchecked(task, KOVRANAM_CONE, i, "k", len);
}
KVRrescode_enum KVR_getbarvarnamelen(kvrtask_t task, int32_t i, int32_t *len) {
  return lenchecked(task, KOVRANAM_BARVAR, i, "j", len);
}
KVRrescode_enum KVR_getaccnamelen(kvrtask_t task, int64_t accidx, int32_t *len) {
  return lenchecked(task, KOVRANAM_ACC, accidx, "accidx", len);
}
KVRrescode_enum KVR_getdomainnamelen(kvrtask_t task, int64_t domidx, int32_t *len) {
  return lenchecked(task, KOVRANAM_DOMAIN, domidx, "domidx", len);
}
KVRrescode_enum KVR_getdjcnamelen(kvrtask_t task, int64_t djcidx, int32_t *len) {
  return lenchecked(task, KOVRANAM_DJC, djcidx, "djcidx", len);
}

KVRrescode_enum KVR_getconnameindex(kvrtask_t task, const char *somename, int32_t *asgn,
                                    int32_t *index) {
  return lookup(task, KOVRANAM_CON, somename, asgn, index);
}
KVRrescode_enum KVR_getvarnameindex(kvrtask_t task, const char *somename, int32_t *asgn,
                                    int32_t *index) {
  return lookup(task, KOVRANAM_VAR, somename, asgn, index);
}
KVRrescode_enum KVR_getconenameindex(kvrtask_t task, const char *somename, int32_t *asgn,
                                     int32_t *index) {
  return lookup(task, KOVRANAM_CONE, somename, asgn, index);
}
KVRrescode_enum KVR_getbarvarnameindex(kvrtask_t task, const char *somename, int32_t *asgn,
                                       int32_t *index) {
  return lookup(task, KOVRANAM_BARVAR, somename, asgn, index);
}

// ---------------------------------------------------------------- task and objective names

KVRrescode_enum KVR_puttaskname(kvrtask_t task, const char *taskname) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  char *copy = nullptr;
  if (taskname) {
    // The copy is made before the old name is freed. The old name therefore survives a lack of
    // memory, and the caller may pass the task's own current name. A null name clears it.
    copy = sysenv_strdup(task->sys, kSrc, __LINE__, taskname);
    if (!copy) return rescode_report_err_space(kSrc, __LINE__, task);
  }
  kovranam_freetaskname(task);
  task->names.taskname = copy;
  return KVR_RES_OK;
}

// A task or objective name into a buffer of size bytes: 1289 when it does not fit.
static KVRrescode_enum copysized(kvrtaskt *task, const char *name, int32_t size, char *buffer) {
  size_t len = std::strlen(name);
  // Differs from copyname above: the size is tested even when there is no buffer, and a buffer
  // that is too small is left untouched. A name of length 3 needs a size of 4.
  if (size <= 0 || len >= static_cast<size_t>(size))
    return rescode_report_err_max_len_is_too_small(kSrc, __LINE__, task, size, "maxlen");
  if (buffer) std::memcpy(buffer, name, len + 1);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_gettaskname(kvrtask_t task, int32_t sizetaskname, char *taskname) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const char *name = kovranam_gettaskname(task);
  // The task name may be null; the user then gets an empty string.
  return copysized(task, name ? name : "", sizetaskname, taskname);
}

KVRrescode_enum KVR_gettasknamelen(kvrtask_t task, int32_t *len) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (len) *len = static_cast<int32_t>(lengthof(kovranam_gettaskname(task)));
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putobjname(kvrtask_t task, const char *objname) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return kovranam_putobjname(task, objname);
}

KVRrescode_enum KVR_getobjname(kvrtask_t task, int32_t sizeobjname, char *objname) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return copysized(task, kovranam_getobjname(task), sizeobjname, objname);
}

KVRrescode_enum KVR_getobjnamelen(kvrtask_t task, int32_t *len) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (len) *len = static_cast<int32_t>(std::strlen(kovranam_getobjname(task)));
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getmaxnamelen(kvrtask_t task, int32_t *maxlen) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // Covers the task name, the objective name and the names of all classes. The NUL is not counted,
  // so a buffer needs one byte more than the result.
  size_t longest = std::max(lengthof(kovranam_getobjname(task)),
                            lengthof(kovranam_gettaskname(task)));
  for (int32_t k = 0; k < KOVRANAM_CLASSES; ++k)
    for (int64_t i = 0, n = kovranam_count(task, k); i < n; ++i)
      longest = std::max(longest, std::strlen(kovranam_getname(task, k, i)));
  if (maxlen) *maxlen = static_cast<int32_t>(std::min<size_t>(longest, INT32_MAX));
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- name check for the host

KVRrescode_enum KVR_analyzenames(kvrtask_t task, int32_t, int32_t nametype) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // Any other name type has no rule here, so the call succeeds without looking at a name.
  if (nametype != KVR_NAME_TYPE_MPS && nametype != KVR_NAME_TYPE_LP) return KVR_RES_OK;
  // The names are tested in the order objective, constraints, variables and, for MPS, cones. The
  // call returns with an error at the first bad one, so later ones are not reported.
  bool mps = nametype == KVR_NAME_TYPE_MPS;
  // An empty objective or constraint name is valid for LP, an empty variable name is not.
  auto valid = [mps](const char *name, bool emptyok) {
    if (mps) return mpsname(name);
    // The empty name is handled here, before lpname, which would accept it. emptyok matters for LP
    // alone: under the MPS rule above an empty name always fails.
    return *name ? lpname(name) : emptyok;
  };
  const char *obj = kovranam_getobjname(task);
  if (!valid(obj, true)) {
    kovranam_shown shown(task, obj);
    return rescode_report_err_invalid_obj_name(kSrc, __LINE__, task, shown.text());
  }
  for (int32_t i = 0; i < task->data.numcon; ++i) {
    const char *name = kovranam_getconname(task, i);
    if (valid(name, true)) continue;
    kovranam_shown shown(task, name);
    return rescode_report_err_invalid_con_name(
        kSrc, __LINE__, task, shown.text(), static_cast<int32_t>(kovrasys_userindex(task, i)));
  }
  for (int32_t j = 0; j < task->data.numvar; ++j) {
    const char *name = kovranam_getvarname(task, j);
    if (valid(name, false)) continue;
    kovranam_shown shown(task, name);
    return rescode_report_err_invalid_var_name(
        kSrc, __LINE__, task, shown.text(), static_cast<int32_t>(kovrasys_userindex(task, j)));
  }
  if (!mps) return KVR_RES_OK;
  for (int32_t k = 0; k < task->data.numcone; ++k) {
    const char *name = kovranam_getconename(task, k);
    if (mpsname(name)) continue;
    kovranam_shown shown(task, name);
    return rescode_report_err_invalid_cone_name(
        kSrc, __LINE__, task, shown.text(), static_cast<int32_t>(kovrasys_userindex(task, k)));
  }
  return KVR_RES_OK;
}

std::string kovranam_escaped(const char *name) {
  // The first call measures, the second writes. For 'a' and a newline the string has 3 characters
  // and the size passed is 4; the fourth byte is the string's own end, where the same NUL is
  // written again.
  std::string out(kovranam_escape(name, 0, nullptr), '\0');
  kovranam_escape(name, out.size() + 1, out.data());
  return out;
}
