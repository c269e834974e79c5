/*
 * Manages the size and lifetime of a task's problem data and supplies the index and value checks
 * for its arguments. A capacity change gets its new arrays first, resizes the stores kept
 * elsewhere and installs the arrays only after the steps that can fail. An append grows the
 * capacity if needed, lets the other stores append, fills its own slots and then raises the count.
 * Clearing runs the other way: counts reach zero before capacities, because a capacity below its
 * count is refused. KVR_resizetask builds an empty problem beside the old one and swaps them.
 */
#include "api/kovradat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "api/kovra.h"
#include "api/kovraa.h"
#include "api/kovrabarcnbara.h"
#include "api/kovraqterm.h"
#include "api/msgtxt.h"
#include "api/rescode.h"
#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/dtoaenv.h"
#include "cpub/i64arr.h"
#include "cpub/sossm.h"
#include "cpub/sysenv.h"
#include "cpub/utf8bld.h"
#include "math/mathenv.h"
#include "simplex/bsimplex.h"

static const char *const kSrc = "src/api/kovradat";

// ---------------------------------------------------------------- new arrays

bool kovradat_fits(int64_t count, uint64_t bytesperitem) {
  uint64_t total;
  return count <= 0 ||
         (!__builtin_mul_overflow(static_cast<uint64_t>(count), bytesperitem, &total) &&
          total <= memman_physicalbytes());
}

KVRrescode_enum kovradat_checkcount(kvrtaskt *task, int64_t num, const char *name) {
  return num < 0 ? rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, num, name)
                 : KVR_RES_OK;
}

// A length of zero or less gives null without counting as a failure, which is how a capacity of
// zero ends up with null arrays. A real failure clears ok_ and no later request sets it again, so
// callers can make all their requests and test once.
void *kovradat_arrays::request(int64_t n, size_t size, bool zero) {
  if (n <= 0) return nullptr;
  uint64_t bytes;
  // bytes_ adds up all requests of this object, so a set of arrays that would fit one by one but
  // not together is refused.
  if (__builtin_mul_overflow(static_cast<uint64_t>(n), uint64_t{size}, &bytes) ||
      __builtin_add_overflow(bytes_, bytes, &bytes_) || bytes_ > memman_physicalbytes()) {
    ok_ = false;
    return nullptr;
  }
  void *p = zero ? sysenv_calloc(task_->sys, kSrc, __LINE__, static_cast<size_t>(n), size)
                 : sysenv_alloc(task_->sys, kSrc, __LINE__, static_cast<size_t>(n), size);
  if (!p) ok_ = false;
  return p;
}

void kovradat_arrays::add(void *block, void **slot, int64_t keepbytes) {
  // The entry table has a fixed length, so one object can take at most 40 blocks.
  kovrasys_taskassert(task_, kSrc, __LINE__, count_ < 40);
  entries_[count_++] = {block, slot, keepbytes};
}

void kovradat_arrays::install() {
  for (int32_t k = 0; k < count_; ++k) {
    entry &e = entries_[k];
    // A block without a slot is left alone: its pointer is held by the code that requested it, as
    // with the name offsets and the rebuilt cone member pool.
    if (!e.slot) continue;
    // Copies only the items in use, not the old capacity. The new block holds them because every
    // caller has refused a capacity below its item count. A null on either side means there is
    // nothing to carry over.
    if (*e.slot && e.block && e.keepbytes > 0)
      std::memcpy(e.block, *e.slot, static_cast<size_t>(e.keepbytes));
    sysenv_free(task_->sys, kSrc, __LINE__, *e.slot);
    *e.slot = e.block;
    // The slot owns the block now; clearing the entry keeps drop from freeing an array the task is
    // using.
    e.block = nullptr;
  }
}

void kovradat_arrays::drop() {
  // Frees the blocks still listed here and leaves the slots as they are, so dropping before an
  // install leaves the task's old arrays in place.
  for (int32_t k = 0; k < count_; ++k) sysenv_free(task_->sys, kSrc, __LINE__, entries_[k].block);
  count_ = 0;
}

// ---------------------------------------------------------------- internal accessors

int32_t kovradat_getnumvar(const kvrtaskt *task) { return task->data.numvar; }
int32_t kovradat_getnumcon(const kvrtaskt *task) { return task->data.numcon; }
int32_t kovradat_getnumcone(const kvrtaskt *task) { return task->data.numcone; }
int32_t kovradat_getnumintvar(const kvrtaskt *task) { return task->data.numintvar; }
int32_t kovradat_getnumbarvar(const kvrtaskt *task) { return task->data.numbarvar; }
int32_t kovradat_getmaxnumvar(const kvrtaskt *task) { return task->data.maxnumvar; }
int32_t kovradat_getmaxnumcon(const kvrtaskt *task) { return task->data.maxnumcon; }
int32_t kovradat_getmaxnumcone(const kvrtaskt *task) { return task->data.maxnumcone; }
int32_t kovradat_getmaxnumbarvar(const kvrtaskt *task) { return task->data.maxnumbarvar; }
int32_t kovradat_getobjsense(const kvrtaskt *task) { return task->data.objsense; }
void kovradat_putobjsense(kvrtaskt *task, int32_t sense) { task->data.objsense = sense; }

// Number of entries in one triangle with its diagonal: dimension 3 gives 3 * 4 / 2 = 6. The
// product stays below 2^62 for the largest 32-bit dimension, so it cannot overflow.
static uint64_t packedlength(int64_t d) { return static_cast<uint64_t>(d * (d + 1) / 2); }

uint64_t kovradat_getbarvarlen(const kvrtaskt *task, int32_t j) {
  return packedlength(task->data.barvardim[j]);
}

int64_t kovradat_getbarvaroffset(const kvrtaskt *task, int32_t j) {
  return task->data.barvaroffset[j];
}

int64_t kovradat_getbarvarlentot(const kvrtaskt *task) {
  const taskdata &d = task->data;
  // The blocks lie end to end, so the last offset plus the last length is the total. With
  // dimensions 3 and 2 the offsets are 0 and 6, and the total is 6 + 3 = 9. With no variables
  // there is no last one to read.
  if (d.numbarvar == 0) return 0;
  int32_t last = d.numbarvar - 1;
  return d.barvaroffset[last] + static_cast<int64_t>(kovradat_getbarvarlen(task, last));
}

// ---------------------------------------------------------------- capacities

// The stores a capacity change must reach first (the constraint matrix, the
// semidefinite coefficients, the affine expressions' F and barF) are made on
// first need by their own functions; a task holds none of them until then.

// Bytes a task holds per item at the least: the arrays below, and for
// constraints and variables the constraint matrix's two row or column pointers.
constexpr uint64_t kConBytes = 8 + 8 + 4 + 8 + 8 + 16, kVarBytes = 8 + 8 + 4 + 8 + 8 + 4 + 16,
                   kConeBytes = 4 + 4 + 4 + 8 + 8, kBarvarBytes = 8 + 4 + 8;

KVRrescode_enum KVR_putmaxnumcon(kvrtask_t task, int32_t maxnumcon) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  taskdata &d = task->data;
  int32_t old = d.maxnumcon;
  if (maxnumcon == old) return KVR_RES_OK;
  // This also refuses a negative capacity, since the count is never below zero.
  if (maxnumcon < d.numcon)
    return rescode_report_err_maxnumcon(kSrc, __LINE__, task, maxnumcon, d.numcon);
  if (!kovradat_fits(maxnumcon, kConBytes)) return rescode_report_err_space(kSrc, __LINE__, task);
  kovrabarcnbara_resizecons(task, maxnumcon);

  int64_t keep = d.numcon;
  kovradat_arrays b(task);
  // Unfilled: every new item's field is set by the append that makes the
  // item, and nothing reads a slot past the item count (the name offsets
  // likewise: the name store's append clears them).
  b.getunfilled<double>(maxnumcon, &d.concost, keep);
  // The quadratic ranges of constraints are optional. While the task has none the pointers stay
  // null, and the append tests for that as well.
  if (d.qconbeg) {
    b.getunfilled<int32_t>(maxnumcon, &d.qconbeg, keep);
    b.getunfilled<int32_t>(maxnumcon, &d.qconend, keep);
  }
  // Requested without a slot, because the name store takes over the array itself once the others
  // are installed.
  int64_t *names = b.getunfilled<int64_t>(maxnumcon);
  b.getunfilled<int32_t>(maxnumcon, &d.bkc, keep);
  b.getunfilled<double>(maxnumcon, &d.blc, keep);
  b.getunfilled<double>(maxnumcon, &d.buc, keep);
  // One test covers all the requests above. The task's own arrays are still the old ones at this
  // point.
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  // The constraint matrix grows first and is shrunk back should the solutions
  // fail; it shrinks last, where nothing can fail.
  bool grow = maxnumcon > old;
  KVRrescode_enum r = grow ? kovraa_setmaxrows(task, maxnumcon) : KVR_RES_OK;
  if (r != KVR_RES_OK) return r;
  if (!kovrasol_resizecon(task, maxnumcon)) {
    if (grow) kovraa_setmaxrows(task, old);
    return rescode_report_err_space(kSrc, __LINE__, task);
  }
  if (!grow) kovraa_setmaxrows(task, maxnumcon);
  // No step from here on reports an error. The new capacity is recorded after the arrays that have
  // it are in place.
  b.install();
  b.forget();
  kovranam_resizecons(task, names);
  d.maxnumcon = maxnumcon;
  if (maxnumcon > old) msgtxt_expandmaxnumcon(task, old, maxnumcon);
  return KVR_RES_OK;
}

// Besides the per-variable arrays, this resizes the cone member pool and the cone marks, both of
// which have one slot per variable slot.
KVRrescode_enum KVR_putmaxnumvar(kvrtask_t task, int32_t maxnumvar) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  taskdata &d = task->data;
  int32_t old = d.maxnumvar;
  if (maxnumvar == old) return KVR_RES_OK;
  if (maxnumvar < d.numvar)
    return rescode_report_err_maxnumvar(kSrc, __LINE__, task, maxnumvar, d.numvar);
  if (!kovradat_fits(maxnumvar, kVarBytes)) return rescode_report_err_space(kSrc, __LINE__, task);
  if (maxnumvar > 0) {
    KVRrescode_enum r = kovraafe_onputmaxnumvar(task, maxnumvar);
    if (r != KVR_RES_OK) return r;
  }

  int64_t keep = d.numvar;
  kovradat_arrays b(task);
  // Unfilled: each set by KVR_appendvars (see KVR_putmaxnumcon).
  b.getunfilled<double>(maxnumvar, &d.c, keep);
  int64_t *names = b.getunfilled<int64_t>(maxnumvar);
  b.getunfilled<int32_t>(maxnumvar, &d.bkx, keep);
  b.getunfilled<double>(maxnumvar, &d.blx, keep);
  b.getunfilled<double>(maxnumvar, &d.bux, keep);
  // Read by the append (an integer slot's count), so zero-filled.
  b.get<int32_t>(maxnumvar, &d.vartype, keep);
  // The cone member pool is rebuilt compactly, cone after cone.
  bool cones = d.maxnumcone != 0 && maxnumvar > 0;
  int32_t *members = cones ? b.get<int32_t>(maxnumvar) : nullptr;
  if (cones) b.get<int32_t>(maxnumvar, &d.conemark, keep);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  // As with constraints, the matrix grows before the solutions are resized and returns to the old
  // width if they fail; shrinking waits until they have succeeded.
  bool grow = maxnumvar > old;
  KVRrescode_enum r = grow ? kovraa_setmaxcols(task, maxnumvar) : KVR_RES_OK;
  if (r != KVR_RES_OK) return r;
  if (!kovrasol_resizevar(task, maxnumvar)) {
    if (grow) kovraa_setmaxcols(task, old);
    return rescode_report_err_space(kSrc, __LINE__, task);
  }
  if (!grow) kovraa_setmaxcols(task, maxnumvar);
  b.install();
  b.forget();

  // Install has not touched the member pool, because the new array was requested without a slot.
  // The members are therefore copied from the old pool to the new one, and no cone can overwrite
  // another whatever their order. Slots abandoned by moved cones are recovered on the way.
  if (cones) {
    int32_t at = 0;
    for (int32_t k = 0; k < d.numcone; ++k) {
      int32_t len = d.coneend[k] - d.conebeg[k];
      std::copy_n(d.conemembers + d.conebeg[k], len, members + at);
      d.conebeg[k] = at;
      d.coneend[k] = at + len;
      at += len;
    }
    sysenv_free(task->sys, kSrc, __LINE__, d.conemembers);
    d.conemembers = members;
    d.conefree = maxnumvar - at;
  } else if (maxnumvar == 0) {
    // Pool and marks go with the last variable slot. If the task still has cone capacity, a later
    // growth of the variables allocates both again.
    sysenv_free(task->sys, kSrc, __LINE__, d.conemembers);
    sysenv_free(task->sys, kSrc, __LINE__, d.conemark);
    d.conemembers = d.conemark = nullptr;
    d.conefree = 0;
  }
  kovranam_resizevars(task, names);
  d.maxnumvar = maxnumvar;
  if (maxnumvar > old) msgtxt_expandmaxnumvar(task, old, maxnumvar);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putmaxnumcone(kvrtask_t task, int32_t maxnumcone) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  taskdata &d = task->data;
  int32_t old = d.maxnumcone;
  if (maxnumcone == old) return KVR_RES_OK;
  if (maxnumcone < d.numcone)
    return rescode_report_err_maxnumcone(kSrc, __LINE__, task, maxnumcone);
  if (!kovradat_fits(maxnumcone, kConeBytes)) return rescode_report_err_space(kSrc, __LINE__, task);

  int64_t keep = d.numcone;
  kovradat_arrays b(task);
  // From no cones to some, the member pool and marks start afresh.
  bool pool = old == 0 || maxnumcone == 0;
  if (pool) {
    // Members and marks are counted per variable, not per cone, so both take maxnumvar slots. When
    // the cone capacity drops to zero the length is 0, the new blocks are null and installing them
    // only frees the old arrays.
    int32_t n = maxnumcone == 0 ? 0 : d.maxnumvar;
    b.get<int32_t>(n, &d.conemembers);
    b.get<int32_t>(n, &d.conemark);
  }
  b.get<int32_t>(maxnumcone, &d.conebeg, keep);
  b.get<int32_t>(maxnumcone, &d.coneend, keep);
  b.get<int32_t>(maxnumcone, &d.conetype, keep);
  b.get<double>(maxnumcone, &d.conepar, keep);
  int64_t *names = b.get<int64_t>(maxnumcone);
  // Unlike the other capacities, a failure to resize the solutions' cone keys
  // leaves them alone too: nothing changes.
  if (!b.ok() || !kovrasol_resizecone(task, maxnumcone))
    return rescode_report_err_space(kSrc, __LINE__, task);
  b.install();
  b.forget();
  // A new pool is entirely free and a dropped one has no slots. When the cone capacity merely
  // changes between nonzero values, the pool and its free count stay as they are.
  if (pool) d.conefree = maxnumcone == 0 ? 0 : d.maxnumvar;
  kovranam_resizecones(task, names);
  d.maxnumcone = maxnumcone;
  if (maxnumcone > old) msgtxt_expandmaxnumcone(task, old, maxnumcone);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putmaxnumbarvar(kvrtask_t task, int32_t maxnumbarvar) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  taskdata &d = task->data;
  int32_t old = d.maxnumbarvar;
  if (maxnumbarvar == old) return KVR_RES_OK;
  if (maxnumbarvar < d.numbarvar)
    return rescode_report_err_maxnumbarvar(kSrc, __LINE__, task, maxnumbarvar, d.numbarvar);
  if (!kovradat_fits(maxnumbarvar, kBarvarBytes))
    return rescode_report_err_space(kSrc, __LINE__, task);

  int64_t keep = d.numbarvar;
  kovradat_arrays b(task);
  int64_t *names = b.get<int64_t>(maxnumbarvar);
  b.get<int32_t>(maxnumbarvar, &d.barvardim, keep);
  b.get<int64_t>(maxnumbarvar, &d.barvaroffset, keep);
  // The arrays are secured before the affine expressions and the semidefinite coefficients are
  // resized, so running out of memory here has changed nothing yet.
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  // The semidefinite coefficients and the barF columns follow the capacity.
  KVRrescode_enum r = kovraafe_onputmaxnumbarvar(task, maxnumbarvar);
  if (r == KVR_RES_OK) r = kovrabarcnbara_resizebarvars(task, maxnumbarvar);
  if (r != KVR_RES_OK) {
    if (old == 0) kovraafe_onputmaxnumbarvar(task, 0);
    return r;
  }
  b.install();
  b.forget();
  kovranam_resizebarvars(task, names);
  d.maxnumbarvar = maxnumbarvar;
  if (maxnumbarvar > old) msgtxt_expandmaxnumbarvar(task, old, maxnumbarvar);
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- resizing

namespace {

// The problem-data parts of a task record, moved out whole while a resize
// builds the new problem, so that a failure can put the old one back. A store
// of the problem data lives in these fields; the name pool, the task and
// objective names and every other field stay with the task.
struct problemparts {
  taskdata data;
  int64_t *nameoffsets[KOVRANAM_CLASSES];
  hashtabl *nameindex[KOVRANAM_CLASSES];
  solblock sols;
};

// Moves the parts into p, leaving the task with an empty problem: no items,
// no capacities, no stores. What emptying a problem keeps (constant term,
// sense, truncation tolerance) is kept.
void takeparts(kvrtaskt *task, problemparts *p) {
  // Only pointers and counts are copied, and the task's own are then reset, so the stores have one
  // owner at a time. Freeing through the task afterwards cannot reach what p holds.
  p->data = task->data;
  p->sols = task->sols;
  for (int32_t k = 0; k < KOVRANAM_CLASSES; ++k) {
    p->nameoffsets[k] = task->names.offsets[k];
    p->nameindex[k] = task->names.index[k];
    task->names.offsets[k] = nullptr;
    task->names.index[k] = nullptr;
  }
  task->data = taskdata{};
  task->sols = solblock{};
  task->data.cfix = p->data.cfix;
  task->data.objsense = p->data.objsense;
  task->data.atrunctol = p->data.atrunctol;
}

// Puts the parts back over a task that holds no problem data.
void putparts(kvrtaskt *task, problemparts *p) {
  task->data = p->data;
  task->sols = p->sols;
  for (int32_t k = 0; k < KOVRANAM_CLASSES; ++k) {
    task->names.offsets[k] = p->nameoffsets[k];
    task->names.index[k] = p->nameindex[k];
  }
}

}  // namespace

// Clearing only empties the symmetric matrix store, so that the task can be filled again. Here the
// store itself goes too, and a new one must be created before matrices can be added.
void kovradat_freedata(kvrtaskt *task) {
  kovradat_cleardata(task);
  sossm_free(&task->data.symmat);
}

KVRrescode_enum KVR_resizetask(kvrtask_t task, int32_t maxnumcon, int32_t maxnumvar,
                               int32_t maxnumcone, int64_t maxnumanz, int64_t maxnumqnz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // The sizes are checked before anything is moved. The lower limit reported is 0 and not the
  // present count, because the new problem starts empty and any size from zero up is allowed.
  if (maxnumcon < 0) return rescode_report_err_maxnumcon(kSrc, __LINE__, task, maxnumcon, 0);
  if (maxnumvar < 0) return rescode_report_err_maxnumvar(kSrc, __LINE__, task, maxnumvar, 0);
  if (maxnumcone < 0) return rescode_report_err_maxnumcone(kSrc, __LINE__, task, maxnumcone);
  if (maxnumanz < 0) return rescode_report_err_too_small_maxnumanz(kSrc, __LINE__, task, maxnumanz);
  if (maxnumqnz < 0) return rescode_report_err_maxnumqnz(kSrc, __LINE__, task);
  if (maxnumqnz > INT32_MAX) return rescode_report_err_int64_to_int32_cast(kSrc, __LINE__, task);

  // The new, empty problem is built beside the old one, which is dropped only
  // when every capacity could be had: a failed resize leaves the task as it was.
  problemparts old;
  takeparts(task, &old);
  // Moving the parts out left this pointer null, so the new problem needs a matrix store of its
  // own.
  task->data.symmat = sossm_create(task->sys, task->buf0);
  KVRrescode_enum r = task->data.symmat ? KVR_RES_OK : rescode_report_err_space(kSrc, __LINE__, task);
  if (r == KVR_RES_OK) r = KVR_putmaxnumcon(task, maxnumcon);
  if (r == KVR_RES_OK) r = KVR_putmaxnumvar(task, maxnumvar);
  if (r == KVR_RES_OK) r = KVR_putmaxnumcone(task, maxnumcone);
  if (r == KVR_RES_OK) r = KVR_putmaxnumanz(task, maxnumanz);
  if (r == KVR_RES_OK) r = KVR_putmaxnumqnz(task, maxnumqnz);
  if (r != KVR_RES_OK) {
    // The half-built problem is freed first: putting the old parts back overwrites the task's
    // fields without freeing them.
    kovradat_freedata(task);
    putparts(task, &old);
    return r;
  }
  problemparts fresh;
  // The freeing code works on a task, not on moved-out parts, so the new problem steps aside while
  // the old one is put back and freed. The constant term, sense and truncation tolerance survive
  // because they were copied into the new problem when the old one was first taken out.
  takeparts(task, &fresh);
  putparts(task, &old);
  kovradat_freedata(task);
  takeparts(task, &old);  // nothing is left in them
  putparts(task, &fresh);
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- counts

namespace {

// Shared body of the count getters, with the field chosen by a pointer to member. A null task is
// an error, while a null output is allowed and simply receives nothing.
template <typename T>
KVRrescode_enum readfield(kvrtaskt *task, T *out, T taskdata::*field) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (out) *out = task->data.*field;
  return KVR_RES_OK;
}

// 0 <= j < numbarvar: 1203 before 1204, argument "j".
KVRrescode_enum checkbarvar(kvrtaskt *task, int32_t j) {
  return kovradat_checkbarvaridx(task, "j", j);
}

}  // namespace

KVRrescode_enum KVR_getnumcon(kvrtask_t task, int32_t *numcon) {
  return readfield(task, numcon, &taskdata::numcon);
}
KVRrescode_enum KVR_getnumvar(kvrtask_t task, int32_t *numvar) {
  return readfield(task, numvar, &taskdata::numvar);
}
KVRrescode_enum KVR_getnumcone(kvrtask_t task, int32_t *numcone) {
  return readfield(task, numcone, &taskdata::numcone);
}
KVRrescode_enum KVR_getnumbarvar(kvrtask_t task, int32_t *numbarvar) {
  return readfield(task, numbarvar, &taskdata::numbarvar);
}
KVRrescode_enum KVR_getnumintvar(kvrtask_t task, int32_t *numintvar) {
  return readfield(task, numintvar, &taskdata::numintvar);
}
KVRrescode_enum KVR_getmaxnumcon(kvrtask_t task, int32_t *maxnumcon) {
  return readfield(task, maxnumcon, &taskdata::maxnumcon);
}
KVRrescode_enum KVR_getmaxnumvar(kvrtask_t task, int32_t *maxnumvar) {
  return readfield(task, maxnumvar, &taskdata::maxnumvar);
}
KVRrescode_enum KVR_getmaxnumcone(kvrtask_t task, int32_t *maxnumcone) {
  return readfield(task, maxnumcone, &taskdata::maxnumcone);
}
KVRrescode_enum KVR_getmaxnumbarvar(kvrtask_t task, int32_t *maxnumbarvar) {
  return readfield(task, maxnumbarvar, &taskdata::maxnumbarvar);
}

KVRrescode_enum KVR_getdimbarvarj(kvrtask_t task, int32_t j, int32_t *dimbarvarj) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkbarvar(task, j);
  if (r == KVR_RES_OK && dimbarvarj) *dimbarvarj = task->data.barvardim[j];
  return r;
}

KVRrescode_enum KVR_getlenbarvarj(kvrtask_t task, int32_t j, int64_t *lenbarvarj) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkbarvar(task, j);
  if (r == KVR_RES_OK && lenbarvarj)
    *lenbarvarj = static_cast<int64_t>(kovradat_getbarvarlen(task, j));
  return r;
}

// ---------------------------------------------------------------- emptying and teardown

void kovradat_cleardata(kvrtaskt *task) {
  // Leaves an empty task that can still be used: every item, capacity and solution goes, while
  // names of the task and the objective, the constant term and the sense are not touched here.
  if (!task) return;
  taskdata &d = task->data;
  auto check = [task](bool ok) { kovrasys_taskassert(task, kSrc, __LINE__, ok); };

  // The solutions and the basis go while the item counts still describe the problem they belong
  // to.
  kovrasol_deleteall(task);
  bsimplex_free(&d.basis);
  kovrasol_resetstatus(task);
  d.qobjbeg = d.qobjend = 0;
  if (d.qconbeg) {
    sysenv_free(task->sys, kSrc, __LINE__, d.qconbeg);
    sysenv_free(task->sys, kSrc, __LINE__, d.qconend);
    d.qconbeg = d.qconend = nullptr;
  }

  kovradomain_clear(task);

  // Old-style cones: their members become free variables again.
  for (int32_t k = 0; k < d.numcone; ++k)
    for (int32_t p = d.conebeg[k]; p < d.coneend[k]; ++p) d.conemark[d.conemembers[p]] = 0;
  // The loop above finds the marked variables through the member lists, so the count may drop only
  // after it.
  d.numcone = 0;
  kovranam_dropconeindex(task);

  // The constraint matrix goes whole; the other stores drop all variables,
  // then all constraints, as a removal of the last ones.
  kovraa_free(task);
  // The number to drop is the current count, so the count is set to zero only after the call. The
  // constraints and semidefinite variables below follow the same order.
  check(kovraafe_droplastvars(task, d.numvar) == KVR_RES_OK);
  d.numvar = 0;
  kovranam_dropvarindex(task);
  kovrabarcnbara_droplastcons(task, d.numcon);
  d.numcon = 0;
  kovranam_dropconindex(task);
  if (d.numbarvar > 0) {
    kovrasol_resetstatus(task);
    kovrabarcnbara_droplastbarvars(task, d.numbarvar);
    kovraafe_droplastbarvars(task, d.numbarvar);
    kovranam_dropbarvarindex(task);
    d.numbarvar = 0;
  }
  kovraacc_droplast(task, d.accs.numacc);
  kovradjc_droplast(task, d.djcs.numdjc);

  // The matrix went first: a store that still holds entries cannot shrink
  // to no rows and would report a failure.
  check(KVR_putmaxnumcon(task, 0) == KVR_RES_OK);
  // Each of these calls refuses a capacity below its item count, so the counts had to reach zero
  // first. A failure would mean that some store still held items, which the assertion catches.
  check(KVR_putmaxnumvar(task, 0) == KVR_RES_OK);
  check(KVR_putmaxnumcone(task, 0) == KVR_RES_OK);
  check(KVR_putmaxnumbarvar(task, 0) == KVR_RES_OK);
  check(KVR_putmaxnumacc(task, 0) == KVR_RES_OK);
  check(KVR_putmaxnumdjc(task, 0) == KVR_RES_OK);
  kovraafe_clear(task);  // the AFEs with their capacity
  // The store may be absent, for instance after KVR_resizetask failed to create one and clears the
  // half-built problem.
  if (d.symmat) sossm_clear(d.symmat);
  kovraqterm_freepool(task);
  kovrabuf_discardall(task);
  // The variables were dropped by count alone, without going through their types, so the number of
  // integer ones is reset by hand.
  d.numintvar = 0;
}

// A null handle, or one already set to null by an earlier deletion, counts as success. The
// environment pointer is copied out first because it is needed after the task's memory is gone.
KVRrescode_enum KVR_deletetask(kvrtask_t *handle) {
  if (!handle || !*handle) return KVR_RES_OK;
  kvrtaskt *task = *handle;
  kvrenvt *env = task->env;

  kovradat_freedata(task);
  kovranam_free(task);
  for (int32_t i = 0; i < MSGSTREAMS_COUNT; ++i) {
    // Pending text is flushed before the file is detached, and both happen while the stream
    // objects still exist.
    msgstreams_flushtask(task, i);
    KVR_linkfiletotaskstream(task, i, nullptr, 0);
  }
  kovraparam_freetask(task);
  utf8bld_destroy(task->report);
  task->report = nullptr;
  kovranam_freetaskname(task);
  msgstreams_destroy(&task->streams);
  kovrabuf_freetable(task);
  mathenv_destroy(&task->math);
  dtoaenv_destroy(&task->dtoa);
  bufenv_destroy(&task->buf0);
  bufenv_destroy(&task->buf1);
  // The allocator outlives the task record it has to free, so its pointer is kept in a local.
  // Everything taken from it must be returned before it is destroyed, since a nonzero result there
  // is reported as a space leak.
  sysenv *sys = task->sys;
  sysenv_free(sys, kSrc, __LINE__, task->lastmsg);
  task->sys2 = nullptr;
  sysenv_free(sys, kSrc, __LINE__, task);
  KVRrescode_enum r = sysenv_destroy(&sys) != 0 ? KVR_RES_ERR_SPACE_LEAKING : KVR_RES_OK;

  // Counting is the task's last touch of the environment: once counted,
  // another thread may free a delete-pending environment. Only the deletion
  // that leaves it without tasks does so.
  int32_t lastpending = 0;
  kovrasys_counttaskdeleted(env, &lastpending);
  *handle = nullptr;
  if (lastpending) KVR_deleteenv(&env);
  return r;
}

// ---------------------------------------------------------------- appending

namespace {

// The capacity an append needs: max(2 * base, count + num), within int32.
// A count beyond int32 cannot be held and is reported.
KVRrescode_enum growth(kvrtaskt *task, int64_t base, int64_t count, int64_t num,
                       int32_t *capacity) {
  // With base 100 and count 100, adding 5 gives max(200, 105) = 200 and adding 250 gives 350. A
  // base of 1.5 billion would double past 32 bits and is cut to INT32_MAX, which still covers
  // need, as that was tested against the same limit.
  int64_t need = count + num;
  if (need > INT32_MAX)
    return rescode_report_err_int64_to_int32_cast(kSrc, __LINE__, task);
  *capacity = static_cast<int32_t>(std::min<int64_t>(std::max(2 * base, need), INT32_MAX));
  return KVR_RES_OK;
}

}  // namespace

KVRrescode_enum KVR_appendcons(kvrtask_t task, int32_t num) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num < 0) return rescode_report_err_negative_append(kSrc, __LINE__, task, num, "constraints");
  if (num == 0) return KVR_RES_OK;
  taskdata &d = task->data;
  // The sum is formed in 64 bits so that a large num cannot wrap and hide the need to grow.
  if (int64_t{d.numcon} + num > d.maxnumcon) {
    int32_t grow = 0;
    KVRrescode_enum r = growth(task, d.maxnumcon, d.numcon, num, &grow);
    if (r == KVR_RES_OK) r = KVR_putmaxnumcon(task, grow);
    if (r != KVR_RES_OK) return r;
  }
  // The matrix append can fail, so it comes before the other stores and the count. If it does, the
  // task still has its old constraints, though perhaps a larger capacity.
  KVRrescode_enum r = kovraa_appendrows(task, num);
  if (r != KVR_RES_OK) return r;
  kovrabarcnbara_appendcons(task, num);
  kovranam_appendcons(task, num);
  // One fill per array: stores through the arrays could alias the counts, so
  // a loop over the items would reload them at every item.
  const int32_t first = d.numcon, end = d.numcon + num;
  std::fill(d.concost + first, d.concost + end, 0.0);
  // A new constraint is free and so restricts nothing until bounds are set, unlike a new variable,
  // which starts fixed at zero.
  std::fill(d.bkc + first, d.bkc + end, int32_t{KVR_BK_FR});
  std::fill(d.blc + first, d.blc + end, 0.0);  // not read while the key is free
  std::fill(d.buc + first, d.buc + end, 0.0);
  // No quadratic terms, whatever an earlier constraint in the slot had.
  if (d.qconbeg) {
    std::fill(d.qconbeg + first, d.qconbeg + end, 0);
    std::fill(d.qconend + first, d.qconend + end, 0);
  }
  // The count rises once the slots are filled, and the solutions are told after that.
  d.numcon = end;
  kovrasol_consappended(task, num);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_appendvars(kvrtask_t task, int32_t num) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num < 0) return rescode_report_err_negative_append(kSrc, __LINE__, task, num, "variables");
  if (num == 0) return KVR_RES_OK;
  taskdata &d = task->data;
  if (int64_t{d.numvar} + num > d.maxnumvar) {
    int32_t grow = 0;
    KVRrescode_enum r = growth(task, d.maxnumvar, d.numvar, num, &grow);
    if (r == KVR_RES_OK) r = KVR_putmaxnumvar(task, grow);
    if (r != KVR_RES_OK) return r;
  }
  // Comes first for the same reason as the row append in KVR_appendcons: it can fail, while the
  // steps after it report nothing.
  KVRrescode_enum r = kovraa_appendcols(task, num);
  if (r != KVR_RES_OK) return r;
  kovraafe_onappendvars(task, num);
  kovranam_appendvars(task, num);
  const int32_t first = d.numvar, end = d.numvar + num;
  if (d.conemark) std::fill(d.conemark + first, d.conemark + end, 0);  // in no cone
  std::fill(d.c + first, d.c + end, 0.0);
  std::fill(d.bkx + first, d.bkx + end, int32_t{KVR_BK_FX});
  std::fill(d.blx + first, d.blx + end, 0.0);
  std::fill(d.bux + first, d.bux + end, 0.0);
  // Takes out of the integer count any new slot that still holds the integer type, and so has to
  // run before the fill below erases those types. Slots holding integer, continuous, integer lower
  // the count by 2.
  d.numintvar -= static_cast<int32_t>(
      std::count(d.vartype + first, d.vartype + end, int32_t{KVR_VAR_TYPE_INT}));
  std::fill(d.vartype + first, d.vartype + end, int32_t{KVR_VAR_TYPE_CONT});
  d.numvar = end;
  kovrasol_varsappended(task, num);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_appendbarvars(kvrtask_t task, int32_t num, const int32_t *dim) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num < 0)
    return rescode_report_err_negative_append(kSrc, __LINE__, task, num, "matrix variables");
  if (num < 1) return KVR_RES_OK;
  if (!dim) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "dim");
  taskdata &d = task->data;
  // The packed lengths must add up within 64 bits: offsets index the solutions.
  int64_t total = kovradat_getbarvarlentot(task);
  // All dimensions are checked before anything grows, so one bad entry leaves the task unchanged.
  // total starts from the packed length already in use, so the overflow test covers old and new
  // variables together.
  for (int32_t k = 0; k < num; ++k) {
    if (dim[k] < 1) return rescode_report_err_bar_var_dim(kSrc, __LINE__, task, dim[k]);
    if (__builtin_add_overflow(total, static_cast<int64_t>(packedlength(dim[k])), &total))
      return rescode_report_err_overflow(kSrc, __LINE__, task);
  }
  if (int64_t{d.numbarvar} + num > d.maxnumbarvar) {
    int32_t grow = 0;
    // Growth is based on the number of variables, not on the capacity: 10 variables in a full
    // capacity of 10 plus one more give max(20, 11) = 20.
    KVRrescode_enum r = growth(task, d.numbarvar, d.numbarvar, num, &grow);
    if (r == KVR_RES_OK) r = KVR_putmaxnumbarvar(task, grow);
    if (r != KVR_RES_OK) return r;
  }
  kovrabarcnbara_appendbarvars(task, num, dim);
  kovraafe_onappendbarvars(task, num);
  kovranam_appendbarvars(task, num);
  // Read again while numbarvar is still the old count, so the first new block starts where the
  // existing ones end. Appending dimensions 3 and 2 to an empty task gives offsets 0 and 6.
  int64_t offset = kovradat_getbarvarlentot(task);
  for (int32_t k = 0; k < num; ++k) {
    int32_t j = d.numbarvar + k;
    d.barvardim[j] = dim[k];
    d.barvaroffset[j] = offset;
    offset += static_cast<int64_t>(packedlength(dim[k]));
  }
  d.numbarvar += num;
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- argument checks

namespace {

KVRrescode_enum toosmall(kvrtaskt *task, int64_t value, const char *argname) {
  return rescode_report_err_index_is_too_small(kSrc, __LINE__, task, value, argname);
}

KVRrescode_enum toolarge(kvrtaskt *task, int64_t value, const char *argname) {
  return rescode_report_err_index_is_too_large(kSrc, __LINE__, task, value, argname);
}

// 0 <= index < count, shown as a user index.
KVRrescode_enum checkone(kvrtaskt *task, int64_t index, int64_t count, const char *argname) {
  // The comparison uses the internal index, but the report shows the number the user knows, so the
  // conversion happens only on the way out.
  if (index < 0) return toosmall(task, kovrasys_userindex(task, index), argname);
  if (index >= count) return toolarge(task, kovrasys_userindex(task, index), argname);
  return KVR_RES_OK;
}

KVRrescode_enum checkfirst(kvrtaskt *task, int64_t n, const int32_t *list, int64_t count,
                           const char *argname) {
  for (int64_t k = 0; k < n; ++k) {
    KVRrescode_enum r = checkone(task, list[k], count, argname);
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

// A list against count, with no index twice: a bit set from the zero-filled
// pool marks the entries seen and goes back all zero.
KVRrescode_enum checkunique(kvrtaskt *task, int64_t n, const int32_t *list, int64_t count,
                            const char *argname) {
  KVRrescode_enum r = KVR_RES_OK;
  // One bit per possible index, so a long list costs one pass and not a comparison of pairs.
  uint32_t *seen = kovrabuf_get2<uint32_t>(kSrc, __LINE__, task, bitvec_words(count), &r);
  if (r != KVR_RES_OK) return r;
  int64_t k = 0;
  for (; k < n && r == KVR_RES_OK; ++k) {
    r = checkone(task, list[k], count, argname);
    // Leaving by break keeps k at the failing entry, so entries 0 to k - 1 are exactly those whose
    // bits were set.
    if (r != KVR_RES_OK) break;
    if (bitvec_test(seen, list[k])) {
      r = rescode_report_err_index_is_not_unique(kSrc, __LINE__, task,
                                                 kovrasys_userindex(task, list[k]), argname);
      break;
    }
    bitvec_setbit(seen, list[k]);
  }
  // Clearing by list entry costs only as much as was set. After a repeat at k, its bit belongs to
  // an earlier entry and is cleared with that one.
  bitvec_clearidx_i32(static_cast<int32_t>(k), seen, list);
  kovrabuf_rel2(kSrc, __LINE__, task, &seen);
  return r;
}

}  // namespace

KVRrescode_enum kovradat_checkvaridx(kvrtaskt *task, const char *argname, int32_t j) {
  return checkone(task, j, task->data.numvar, argname);
}

KVRrescode_enum kovradat_checkconidx(kvrtaskt *task, const char *argname, int32_t i) {
  return checkone(task, i, task->data.numcon, argname);
}

KVRrescode_enum kovradat_checkbarvaridx(kvrtaskt *task, const char *argname, int32_t j) {
  return checkone(task, j, task->data.numbarvar, argname);
}

KVRrescode_enum kovradat_checkconlist(kvrtaskt *task, int64_t n, const int32_t *list,
                                      const char *argname) {
  // Unlike the checks that stop at the first bad entry, this one goes through the whole list,
  // reports each bad index and returns the code of the last.
  KVRrescode_enum last = KVR_RES_OK;
  for (int64_t k = 0; k < n; ++k) {
    KVRrescode_enum r = checkone(task, list[k], task->data.numcon, argname);
    if (r != KVR_RES_OK) last = r;
  }
  return last;
}

KVRrescode_enum kovradat_checkvarlist(kvrtaskt *task, int64_t n, const int32_t *list,
                                      const char *argname) {
  return checkfirst(task, n, list, task->data.numvar, argname);
}

KVRrescode_enum kovradat_checkconelist(kvrtaskt *task, int64_t n, const int32_t *list,
                                       const char *argname) {
  return checkfirst(task, n, list, task->data.numcone, argname);
}

KVRrescode_enum kovradat_checkvarlistuniq(kvrtaskt *task, int32_t unique, int64_t n,
                                          const char *argname, const int32_t *list) {
  // Uniqueness is tested only on request. The plain path needs no scratch memory and also takes
  // empty lists.
  if (!unique || n <= 0) return checkfirst(task, n, list, task->data.numvar, argname);
  return checkunique(task, n, list, task->data.numvar, argname);
}

KVRrescode_enum kovradat_checkbarvarlistuniq(kvrtaskt *task, int32_t unique, int64_t n,
                                             const char *argname, const int32_t *list) {
  if (!unique || n <= 0) return checkfirst(task, n, list, task->data.numbarvar, argname);
  return checkunique(task, n, list, task->data.numbarvar, argname);
}

KVRrescode_enum kovradat_checkblockindex(kvrtaskt *task, int64_t n, const int32_t *barvar,
                                         const char *argname, const int32_t *index) {
  for (int64_t e = 0; e < n; ++e) {
    // Each index is held against the dimension of its own semidefinite variable: with barvar[e] of
    // dimension 3 only 0, 1 and 2 pass. The entries of barvar must have been checked before, since
    // they are used as indices here.
    KVRrescode_enum r = checkone(task, index[e], task->data.barvardim[barvar[e]], argname);
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

// NaN: 1450; any other value that is not finite: 1451.
static KVRrescode_enum checkweight(kvrtaskt *task, const char *argname, double v) {
  if (std::isnan(v)) return rescode_report_err_nan_in_double_data(kSrc, __LINE__, task, argname);
  if (!std::isfinite(v))
    return rescode_report_err_inf_in_double_data(kSrc, __LINE__, task, argname);
  return KVR_RES_OK;
}

KVRrescode_enum kovradat_checkweights(kvrtaskt *task, const char *argname, int64_t n,
                                      const double *values) {
  for (int64_t k = 0; k < n; ++k) {
    KVRrescode_enum r = checkweight(task, argname, values[k]);
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

// A matrix index into the symmetric-matrix store, shown as given, whose
// matrix has the dimension of semidefinite variable j.
static KVRrescode_enum checkmatrix(kvrtaskt *task, int32_t j, const char *argname, int64_t m) {
  sossm *store = task->data.symmat;
  // Without a store the count is 0, so every matrix index is refused as too large and the
  // dimension lookup below is not reached with a null store.
  int64_t count = store ? sossm_getnum(store) : 0;
  if (m < 0) return toosmall(task, m, argname);
  if (m >= count) return toolarge(task, m, argname);
  // The report names the matrix and its dimension.
  int32_t have = sossm_getdim(store, m);
  // A matrix of dimension 3 cannot be a coefficient of a variable of dimension 4, even though its
  // index is valid. j itself is not checked here.
  if (have != task->data.barvardim[j])
    return rescode_report_err_invalid_sym_mat_dim(kSrc, __LINE__, task, static_cast<int32_t>(m),
                                                  have);
  return KVR_RES_OK;
}

KVRrescode_enum kovradat_checksymmatlist(kvrtaskt *task, int32_t j, const char *argname,
                                         int64_t n, const int64_t *matidx) {
  for (int64_t k = 0; k < n; ++k) {
    KVRrescode_enum r = checkmatrix(task, j, argname, matidx[k]);
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

KVRrescode_enum kovradat_checktermlist(kvrtaskt *task, int32_t j, int64_t n,
                                       const int64_t *matidx, const double *weights) {
  KVRrescode_enum last = KVR_RES_OK;
  for (int64_t k = 0; k < n; ++k) {
    KVRrescode_enum r = checkmatrix(task, j, "termidx", matidx[k]);
    // The weight is looked at only when the matrix index is good, so a term gives at most one
    // report. The loop then goes on, and the code of the last bad term is returned.
    if (r == KVR_RES_OK) r = checkweight(task, "termweight", weights[k]);
    if (r != KVR_RES_OK) last = r;
  }
  return last;
}

KVRrescode_enum kovradat_checkrowlists(kvrtaskt *task, int64_t n, const int32_t *lengths,
                                       const char *lengthsname, const int64_t *starts,
                                       const char *startsname, int64_t total,
                                       const int32_t *columns, const char *columnsname,
                                       int64_t bound) {
  // The ranges of all rows are verified before a column is read, because the second loop follows
  // starts and lengths without further tests. A start equal to total is allowed and leaves room
  // only for an empty row.
  for (int64_t r = 0; r < n; ++r) {
    if (starts[r] < 0)
      return rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, starts[r], startsname);
    if (starts[r] > total)
      return rescode_report_err_argument_is_too_large(kSrc, __LINE__, task, starts[r], startsname);
    if (lengths[r] < 0)
      return rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, lengths[r],
                                                      lengthsname);
    // The sum is formed in 64 bits. With total 10, a start of 8 and a length of 3 reach 11 and are
    // refused, naming the length as the culprit.
    if (starts[r] + lengths[r] > total)
      return rescode_report_err_argument_is_too_large(kSrc, __LINE__, task, lengths[r],
                                                      lengthsname);
  }
  // Rows given with strictly ascending columns cannot repeat one; once a row
  // is not, every later row is searched for repeats with a bit set.
  bool ascending = true;
  for (int64_t r = 0; r < n; ++r) {
    const int32_t *cols = columns + starts[r];
    for (int32_t k = 0; k < lengths[r]; ++k) {
      // Column indices are reported as given, without the conversion to user indices made by the
      // single-index checks.
      if (cols[k] < 0) return toosmall(task, cols[k], columnsname);
      if (cols[k] >= bound) return toolarge(task, cols[k], columnsname);
      // Columns 2, 5, 5 clear the flag, and so do 5, 2: the flag only says that a repeat is
      // possible, and the bit set below decides. The flag is never set again for later rows.
      if (k > 0 && cols[k] <= cols[k - 1]) ascending = false;
    }
    if (ascending || lengths[r] == 0) continue;
    KVRrescode_enum rc = KVR_RES_OK;
    // The row's columns have all passed the range check by now, so they can index the bits. bound
    // / 32 + 1 words cover every column: a bound of 64 takes 3 words.
    uint32_t *seen = kovrabuf_get2<uint32_t>(kSrc, __LINE__, task, bound / 32 + 1, &rc);
    if (rc != KVR_RES_OK) return rc;
    int32_t k = 0;
    for (; k < lengths[r]; ++k) {
      if (bitvec_test(seen, cols[k])) {
        rc = rescode_report_err_index_is_not_unique(kSrc, __LINE__, task, cols[k], columnsname);
        break;
      }
      bitvec_setbit(seen, cols[k]);
    }
    // Clears the bits of this row only, so the same column may appear in another row, and the
    // buffer goes back all zero even after a repeat.
    bitvec_clearidx_i32(k, seen, cols);
    kovrabuf_rel2(kSrc, __LINE__, task, &seen);
    if (rc != KVR_RES_OK) return rc;
  }
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- tail removal

namespace {

template <typename Remove>
KVRrescode_enum removelast(kvrtaskt *task, int32_t count, int32_t k, Remove remove) {
  // Nothing to remove counts as success. There is no upper test: k must not exceed count, or the
  // list built below would start at a negative index.
  if (k <= 0) return KVR_RES_OK;
  kovradat_arrays b(task);
  int32_t *tail = b.getunfilled<int32_t>(k);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  // Lists the last k items in ascending order: count 10 and k 3 give 7, 8, 9.
  for (int32_t t = 0; t < k; ++t) tail[t] = count - k + t;
  return remove(task, k, tail);
}

}  // namespace

KVRrescode_enum kovradat_removelastcons(kvrtaskt *task, int32_t k) {
  // Goes through the exported removal, so removing from the tail follows the same path as removing
  // any other list of constraints.
  return removelast(task, task->data.numcon, k, KVR_removecons);
}

KVRrescode_enum kovradat_removelastvars(kvrtaskt *task, int32_t k) {
  return removelast(task, task->data.numvar, k, KVR_removevars);
}
