/*
 * Keeps a task's quadratic terms in the triplet arrays qsubi, qsubj and qval: slots below
 * freestart hold segments and abandoned gaps, and the last qfree slots are unused. A setter of
 * whole segments checks its input, takes scratch space, makes room through resize, writes the
 * terms above the tolerance and lets normalize tidy the segment, so errors are reported before old
 * terms are overwritten. Compaction rewrites the segment ranges, so an offset read before resize
 * is stale after it. The getters read the segments, and templates on the count type serve several
 * 32-bit and 64-bit pairs.
 */
#include "api/kovraqterm.h"

#include <algorithm>
#include <cmath>

#include "api/kovra.h"
#include "api/rescode.h"
#include "cpub/sysenv.h"
#include "math/symmat.h"

static const char *const kSrc = "src/api/kovraqterm";

namespace {

// The location reported is this helper's own line, so the argument name is what tells the calls
// apart.
KVRrescode_enum nullarg(kvrtaskt *task, const char *name) {
  return rescode_report_err_null_pointer(kSrc, __LINE__, task, name);
}

// The index as the user counts it, for messages only; the stored triplets keep internal indices.
int32_t shown(const kvrtaskt *task, int64_t index) {
  return static_cast<int32_t>(kovrasys_userindex(task, index));
}

// Counts the slots owned by segments. Gaps left by moved or shortened segments are not included,
// so the result can be below freestart.
int64_t livecount(const taskdata &d) {
  int64_t live = d.qobjend - d.qobjbeg;
  if (d.qconbeg)
    for (int32_t i = 0; i < d.numcon; ++i) live += d.qconend[i] - d.qconbeg[i];
  return live;
}

// First slot past everything handed out. A segment can grow in place only if it ends here.
int32_t freestart(const taskdata &d) { return d.maxnumqnz - d.qfree; }

// Leaves the capacity and the ranges alone; the caller must set them to match or install new
// arrays.
void freearrays(kvrtaskt *task) {
  taskdata &d = task->data;
  sysenv_free(task->sys, kSrc, __LINE__, d.qsubi);
  sysenv_free(task->sys, kSrc, __LINE__, d.qsubj);
  sysenv_free(task->sys, kSrc, __LINE__, d.qval);
  d.qsubi = d.qsubj = nullptr;
  d.qval = nullptr;
}

// The pool resize. With dropcons the constraints' terms are left out and
// every constraint's range becomes empty (only when the resize succeeds).
KVRrescode_enum resize(kvrtaskt *task, bool relative, int64_t n, bool dropcons) {
  taskdata &d = task->data;
  // With dropcons the constraints' terms do not count as live, so their slots can serve the new
  // terms without growth.
  const int64_t live = dropcons ? d.qobjend - d.qobjbeg : livecount(d);
  if (!relative && n < live) return rescode_report_err_maxnumqnz(kSrc, __LINE__, task);
  const int64_t target = relative ? live + n : n;
  // Slots are addressed by int32_t, so a larger capacity could not be indexed.
  if (target > INT32_MAX) return rescode_report_err_int64_to_int32_cast(kSrc, __LINE__, task);
  auto dropranges = [&d, dropcons] {
    if (dropcons && d.qconbeg) std::fill_n(d.qconbeg, d.numcon, 0), std::fill_n(d.qconend, d.numcon, 0);
  };
  // Nothing is live and no room is wanted, so the arrays go altogether. A later setter finds qfree
  // at 0 and allocates anew.
  if (target == 0) {
    freearrays(task);
    d.maxnumqnz = d.qfree = d.qobjbeg = d.qobjend = 0;
    dropranges();
    return KVR_RES_OK;
  }
  // A relative request counts from the live terms, not from the capacity: with 6 live slots of 10,
  // asking for 3 gives 9 and keeps the 10, while asking for 7 grows the pool to 13.
  const int64_t cap = relative ? std::max<int64_t>(target, d.maxnumqnz) : target;
  // True for a smaller capacity as well as a larger one; either way the new arrays replace the
  // old.
  const bool grows = cap != d.maxnumqnz;
  const int64_t size = grows ? cap : live;  // new pools, or room to compact through
  auto *nsubi = sysenv_callocn<int32_t>(task->sys, kSrc, __LINE__, static_cast<size_t>(size));
  auto *nsubj = sysenv_callocn<int32_t>(task->sys, kSrc, __LINE__, static_cast<size_t>(size));
  auto *nval = sysenv_callocn<double>(task->sys, kSrc, __LINE__, static_cast<size_t>(size));
  // A size of 0 may yield null pointers and is no failure. The allocations are tested before the
  // first range changes, which keeps the pool intact when memory runs out.
  if (size > 0 && (!nsubi || !nsubj || !nval)) {
    sysenv_free(task->sys, kSrc, __LINE__, nsubi);
    sysenv_free(task->sys, kSrc, __LINE__, nsubj);
    sysenv_free(task->sys, kSrc, __LINE__, nval);
    return rescode_report_err_space(kSrc, __LINE__, task);
  }
  int32_t at = 0;
  // Appends one segment at the packed end and rewrites its range through the references. The
  // copies read from the old start, so b may change only after them.
  auto move = [&](int32_t &b, int32_t &e) {
    const int32_t len = e - b;
    std::copy_n(d.qsubi + b, len, nsubi + at);
    std::copy_n(d.qsubj + b, len, nsubj + at);
    std::copy_n(d.qval + b, len, nval + at);
    b = at;
    e = at + len;
    at += len;
  };
  // An objective in slots 4 to 6 and a constraint in slots 9 and 10 end up in 0 to 2 and in 3 and
  // 4.
  move(d.qobjbeg, d.qobjend);
  if (!dropcons && d.qconbeg)
    for (int32_t i = 0; i < d.numcon; ++i) move(d.qconbeg[i], d.qconend[i]);
  dropranges();
  if (grows) {
    freearrays(task);
    d.qsubi = nsubi;
    d.qsubj = nsubj;
    d.qval = nval;
    d.maxnumqnz = static_cast<int32_t>(cap);
  } else {
    // The capacity fits, so the packed terms return to the old arrays. The detour is needed
    // because segments need not lie in the order they are packed: packing in place could overwrite
    // one not yet moved.
    std::copy_n(nsubi, at, d.qsubi);
    std::copy_n(nsubj, at, d.qsubj);
    std::copy_n(nval, at, d.qval);
    sysenv_free(task->sys, kSrc, __LINE__, nsubi);
    sysenv_free(task->sys, kSrc, __LINE__, nsubj);
    sysenv_free(task->sys, kSrc, __LINE__, nval);
  }
  // The gaps are gone, so everything behind the packed terms is free.
  d.qfree = d.maxnumqnz - at;
  return KVR_RES_OK;
}

// Work space of the normalisation, from the task's buffer table.
struct scratch {
  // Null until getscratch fills them, because KVR_putqcon calls releasescratch even when it failed
  // before getting that far.
  int32_t *iwork = nullptr;
  double *dwork = nullptr;
};

KVRrescode_enum getscratch(kvrtaskt *task, scratch *s) {
  const int64_t n = task->data.numvar;
  KVRrescode_enum r = KVR_RES_OK;
  void *iw = nullptr, *dw = nullptr;
  // The sizes must match what normalize passes on: four int32_t and one double per variable.
  kovrabuf_acquire(kSrc, __LINE__, task, 4 * n, sizeof(int32_t), 0, &iw, &r);
  kovrabuf_acquire(kSrc, __LINE__, task, n, sizeof(double), 0, &dw, &r);
  s->iwork = static_cast<int32_t *>(iw);
  s->dwork = static_cast<double *>(dw);
  return r;
}

void releasescratch(kvrtaskt *task, scratch *s) {
  void *iw = s->iwork, *dw = s->dwork;
  kovrabuf_release(task, sizeof(int32_t), 0, &iw);
  kovrabuf_release(task, sizeof(double), 0, &dw);
  s->iwork = nullptr;
  s->dwork = nullptr;
}

// Lower triangle, grouped by column, duplicates summed; answers the new end.
int32_t normalize(kvrtaskt *task, const scratch &s, int32_t b, int32_t e) {
  taskdata &d = task->data;
  int32_t end = b;
  // The new end lies below e when duplicates merge. The slots in between become gaps, since qfree
  // is not raised here.
  symmat_normalize(task->sys, d.numvar, b, e, &end, d.qsubi, d.qsubj, d.qval, 4 * int64_t{d.numvar},
                   s.iwork, d.numvar, s.dwork);
  return end;
}

// Writes the terms of magnitude above tol from slot p on; answers the end.
int32_t writeterms(taskdata &d, int32_t p, int64_t num, const int32_t *subi, const int32_t *subj,
                   const double *val, double tol) {
  for (int64_t t = 0; t < num; ++t) {
    // The negated comparison would drop a NaN too. Only kept terms take a slot, so the end is at
    // most p + num, and the caller must have that much room.
    if (!(std::fabs(val[t]) > tol)) continue;
    d.qsubi[p] = subi[t];
    d.qsubj[p] = subj[t];
    d.qval[p] = val[t];
    ++p;
  }
  return p;
}

// The terms of the objective (k < 0) or of constraint k: indices in range,
// lower triangle, finite values.
KVRrescode_enum checkterms(kvrtaskt *task, int32_t k, int64_t num, const int32_t *subi,
                           const int32_t *subj, const double *val) {
  const int32_t n = task->data.numvar;
  const char *iname = k < 0 ? "qosubi" : "qcsubi";
  const char *jname = k < 0 ? "qosubj" : "qcsubj";
  // The first bad term ends the scan and is the one reported. The setters call this before they
  // touch a segment.
  for (int64_t t = 0; t < num; ++t) {
    const int32_t at = static_cast<int32_t>(t);
    const int32_t i = subi[t], j = subj[t];
    if (i < 0) return rescode_report_err_index_arr_is_too_small(kSrc, __LINE__, task, i, iname, at, 0);
    if (i >= n) return rescode_report_err_index_arr_is_too_large(kSrc, __LINE__, task, i, iname, at, n);
    if (j < 0) return rescode_report_err_index_arr_is_too_small(kSrc, __LINE__, task, j, jname, at, 0);
    if (j >= n) return rescode_report_err_index_arr_is_too_large(kSrc, __LINE__, task, j, jname, at, n);
    // The diagonal, i == j, passes; only entries strictly above it are refused.
    if (i < j)
      return k < 0 ? rescode_report_err_qobj_upper_triangle(kSrc, __LINE__, task, shown(task, i),
                                                            shown(task, j))
                   : rescode_report_err_qcon_upper_triangle(kSrc, __LINE__, task, shown(task, k),
                                                            shown(task, i), shown(task, j));
    if (!std::isfinite(val[t]))
      return k < 0 ? rescode_report_err_inv_qobj_val(kSrc, __LINE__, task, val[t], at)
                   : rescode_report_err_inv_qcon_val(kSrc, __LINE__, task, val[t], at);
  }
  return KVR_RES_OK;
}

// Creates the ranges on first use, sized by maxnumcon rather than numcon, so constraints within
// that capacity need no new arrays. KVR_putqconk reads the fresh ranges at once, so they rely on
// zeroed memory to be empty.
KVRrescode_enum makeconranges(kvrtaskt *task) {
  taskdata &d = task->data;
  if (d.qconbeg) return KVR_RES_OK;
  const auto n = static_cast<size_t>(d.maxnumcon);
  d.qconbeg = sysenv_callocn<int32_t>(task->sys, kSrc, __LINE__, n);
  d.qconend = sysenv_callocn<int32_t>(task->sys, kSrc, __LINE__, n);
  // Both arrays or neither: the other functions test qconbeg alone.
  if (d.qconbeg && d.qconend) return KVR_RES_OK;
  sysenv_free(task->sys, kSrc, __LINE__, d.qconbeg);
  sysenv_free(task->sys, kSrc, __LINE__, d.qconend);
  d.qconbeg = d.qconend = nullptr;
  return rescode_report_err_space(kSrc, __LINE__, task);
}

// 0 <= index < count, shown as given.
KVRrescode_enum checkgiven(kvrtaskt *task, int64_t index, int64_t count, const char *name) {
  if (index < 0) return rescode_report_err_index_is_too_small(kSrc, __LINE__, task, index, name);
  if (index >= count)
    return rescode_report_err_index_is_too_large(kSrc, __LINE__, task, index, name);
  return KVR_RES_OK;
}

// For a 64-bit C the count is stored directly. Otherwise a count that does not fit int32_t is an
// error even when out is null, and out is written only on success.
template <typename C>
KVRrescode_enum narrowcount(kvrtaskt *task, int64_t n, C *out) {
  if constexpr (sizeof(C) == sizeof(int64_t)) {
    if (out) *out = n;
    return KVR_RES_OK;
  } else {
    int32_t narrow = 0;
    KVRrescode_enum r = kovrasys_toint32(task, kSrc, __LINE__, &narrow, n);
    if (r == KVR_RES_OK && out) *out = narrow;
    return r;
  }
}

// Copies a segment into the caller's arrays (each may be NULL).
void copysegment(const taskdata &d, int32_t b, int32_t e, int32_t *subi, int32_t *subj,
                 double *val) {
  if (subi) std::copy(d.qsubi + b, d.qsubi + e, subi);
  if (subj) std::copy(d.qsubj + b, d.qsubj + e, subj);
  if (val) std::copy(d.qval + b, d.qval + e, val);
}

// The count is stored before the capacity is tested, so a caller whose arrays are too short still
// learns the length: with 3 terms and maxnumqonz 2, numqonz becomes 3 and the call fails. An empty
// objective accepts null arrays.
template <typename C>
KVRrescode_enum getobjective(kvrtaskt *task, C maxnumqonz, C *numqonz, int32_t *qosubi,
                             int32_t *qosubj, double *qoval) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const taskdata &d = task->data;
  const int64_t len = d.qobjend - d.qobjbeg;
  KVRrescode_enum r = narrowcount(task, len, numqonz);
  if (r != KVR_RES_OK) return r;
  if (maxnumqonz < len) return rescode_report_err_negative_surplus(kSrc, __LINE__, task);
  if (len > 0 && (!qosubi || !qosubj || !qoval))
    return nullarg(task, !qosubi ? "qosubi" : !qosubj ? "qosubj" : "qoval");
  copysegment(d, d.qobjbeg, d.qobjend, qosubi, qosubj, qoval);
  return KVR_RES_OK;
}

// The count is set to 0 first, so a bad k leaves 0 there. A short capacity still reports the
// length needed, as in getobjective, but null arrays are skipped instead of refused.
template <typename C>
KVRrescode_enum getconstraint(kvrtaskt *task, int32_t k, C maxnumqcnz, C *numqcnz,
                              int32_t *qcsubi, int32_t *qcsubj, double *qcval) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numqcnz) *numqcnz = 0;
  const taskdata &d = task->data;
  KVRrescode_enum r = checkgiven(task, k, d.numcon, "k");
  if (r != KVR_RES_OK) return r;
  const int64_t len = kovradat_getnumqconnz(task, k);
  if (maxnumqcnz < len) {
    // The result is ignored so that the short capacity is the error answered.
    narrowcount(task, len, numqcnz);
    return rescode_report_err_negative_surplus(kSrc, __LINE__, task);
  }
  // Without allocated ranges len is 0, and this test keeps the null qconbeg from being read.
  if (len > 0) copysegment(d, d.qconbeg[k], d.qconend[k], qcsubi, qcsubj, qcval);
  return narrowcount(task, len, numqcnz);
}

template <typename C>
KVRrescode_enum getconnumnz(kvrtaskt *task, int32_t k, C *numqcnz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numqcnz) *numqcnz = 0;
  KVRrescode_enum r = checkgiven(task, k, task->data.numcon, "k");
  return r == KVR_RES_OK ? narrowcount(task, kovradat_getnumqconnz(task, k), numqcnz) : r;
}

}  // namespace

// ---------------------------------------------------------------- internal

KVRrescode_enum kovradat_resizeqpool(kvrtaskt *task, int32_t relative, int64_t n) {
  return resize(task, relative != 0, n, false);
}

int32_t kovradat_getmaxnumqnz(const kvrtaskt *task) { return task->data.maxnumqnz; }

int64_t kovradat_getnumqobjnz(const kvrtaskt *task) {
  return task->data.qobjend - task->data.qobjbeg;
}

// The index is used unchecked, so it must lie in 0 to numcon - 1.
int64_t kovradat_getnumqconnz(const kvrtaskt *task, int32_t i) {
  const taskdata &d = task->data;
  return d.qconbeg ? d.qconend[i] - d.qconbeg[i] : 0;
}

void kovraqterm_freepool(kvrtaskt *task) {
  taskdata &d = task->data;
  freearrays(task);
  d.maxnumqnz = d.qfree = d.qobjbeg = d.qobjend = 0;
}

// ---------------------------------------------------------------- setters

KVRrescode_enum KVR_putqobj(kvrtask_t task, int32_t numqonz, const int32_t *qosubi,
                            const int32_t *qosubj, const double *qoval) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  taskdata &d = task->data;
  if (numqonz < 0) return kovradat_checkcount(task, numqonz, "numqonz");
  if (numqonz == 0) {
    // Only the range is emptied; its slots stay a gap until the next compaction.
    d.qobjend = d.qobjbeg;
    kovrasol_resetstatus(task);
    return KVR_RES_OK;
  }
  if (!qosubi) return nullarg(task, "qosubi");
  if (!qosubj) return nullarg(task, "qosubj");
  if (!qoval) return nullarg(task, "qoval");
  KVRrescode_enum r = checkterms(task, -1, numqonz, qosubi, qosubj, qoval);
  if (r != KVR_RES_OK) return r;
  scratch s;
  // Scratch is taken before any slot is written, because terms written without normalisation would
  // break the form a segment must have.
  if ((r = getscratch(task, &s)) != KVR_RES_OK) {
    releasescratch(task, &s);
    return r;
  }
  // Fewer terms than the segment holds are written over it; more move it to
  // the free area.
  const bool moves = numqonz >= d.qobjend - d.qobjbeg;
  // The old objective still counts as live and is copied along, so a failed resize leaves it
  // intact. The request is for numqonz slots beyond it.
  if (moves && d.qfree < numqonz) r = resize(task, true, numqonz, false);
  if (r == KVR_RES_OK) {
    // The free area's start is read only now, since the resize may have moved it.
    if (moves) d.qobjbeg = d.qobjend = freestart(d);
    const double tol = kovraparam_getdouvalue(task, KVR_DPAR_DATA_TOL_QIJ);
    const int32_t end = writeterms(d, d.qobjbeg, numqonz, qosubi, qosubj, qoval, tol);
    // Claims only the slots written. With freestart at 6 of 10 and four terms, one of them within
    // the tolerance, slots 6 to 8 are taken and qfree drops from 4 to 1. If two of those merge,
    // qobjend becomes 8 and slot 8 is a gap.
    if (moves) d.qfree -= end - d.qobjbeg;
    d.qobjend = normalize(task, s, d.qobjbeg, end);
    kovrasol_resetstatus(task);
  }
  releasescratch(task, &s);
  return r;
}

KVRrescode_enum KVR_putqconk(kvrtask_t task, int32_t k, int32_t numqcnz, const int32_t *qcsubi,
                             const int32_t *qcsubj, const double *qcval) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  taskdata &d = task->data;
  KVRrescode_enum r = checkgiven(task, k, d.numcon, "k");
  if (r == KVR_RES_OK) r = kovradat_checkcount(task, numqcnz, "numqcnz");
  if (r != KVR_RES_OK) return r;
  if (numqcnz == 0) {
    if (d.qconbeg) d.qconbeg[k] = d.qconend[k] = 0;
    kovrasol_resetstatus(task);
    return KVR_RES_OK;
  }
  if (!qcsubi) return nullarg(task, "qcsubi");
  if (!qcsubj) return nullarg(task, "qcsubj");
  if (!qcval) return nullarg(task, "qcval");
  scratch s;
  r = getscratch(task, &s);
  if (r == KVR_RES_OK) r = checkterms(task, k, numqcnz, qcsubi, qcsubj, qcval);
  if (r == KVR_RES_OK) r = makeconranges(task);
  // An empty constraint takes this path too, since numqcnz is at least 1 here and its range owns
  // no slots to write over.
  const bool moves = r == KVR_RES_OK && numqcnz >= kovradat_getnumqconnz(task, k);
  // A growing pool leaves room for at least its old capacity once more.
  if (moves && d.qfree < numqcnz)
    r = resize(task, true, std::max<int64_t>(d.maxnumqnz, numqcnz), false);
  if (r == KVR_RES_OK) {
    if (moves) {
      d.qconbeg[k] = d.qconend[k] = freestart(d);
      // The full count is claimed, so the slots of terms that are dropped or merged become gaps.
      d.qfree -= numqcnz;
    }
    const double tol = kovraparam_getdouvalue(task, KVR_DPAR_DATA_TOL_QIJ);
    const int32_t end = writeterms(d, d.qconbeg[k], numqcnz, qcsubi, qcsubj, qcval, tol);
    d.qconend[k] = normalize(task, s, d.qconbeg[k], end);
    kovrasol_resetstatus(task);
  }
  releasescratch(task, &s);
  return r;
}

// Replaces the terms of all constraints at once by a counting sort on the constraint index: one
// pass checks and counts, the counts become segment starts, and a second pass places the terms,
// which may come in any order.
KVRrescode_enum KVR_putqcon(kvrtask_t task, int32_t numqcnz, const int32_t *qcsubk,
                            const int32_t *qcsubi, const int32_t *qcsubj, const double *qcval) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  taskdata &d = task->data;
  if (numqcnz < 0) return kovradat_checkcount(task, numqcnz, "numqcnz");
  if (numqcnz > 0) {
    if (!qcsubk) return nullarg(task, "qcsubk");
    if (!qcsubi) return nullarg(task, "qcsubi");
    if (!qcsubj) return nullarg(task, "qcsubj");
    if (!qcval) return nullarg(task, "qcval");
  }
  numqcnz = std::max(numqcnz, 0);
  KVRrescode_enum r = KVR_RES_OK;
  // The counters are incremented without being cleared first, so this buffer must arrive zeroed,
  // and it is zeroed again before its release.
  int32_t *count = kovrabuf_get2<int32_t>(kSrc, __LINE__, task, d.numcon, &r);
  const int32_t n = d.numvar;
  for (int32_t t = 0; r == KVR_RES_OK && t < numqcnz; ++t) {
    const int32_t k = qcsubk[t], i = qcsubi[t], j = qcsubj[t];
    if (k < 0 || k >= d.numcon)
      r = rescode_report_err_inv_qcon_subk(kSrc, __LINE__, task, shown(task, t), shown(task, k));
    else if (i < 0)
      r = rescode_report_err_qcon_subi_too_small(kSrc, __LINE__, task, shown(task, t),
                                                 shown(task, i), shown(task, 0));
    else if (i >= n)
      r = rescode_report_err_qcon_subi_too_large(kSrc, __LINE__, task, shown(task, t),
                                                 shown(task, i), shown(task, n));
    else if (j < 0 || j >= n)
      r = rescode_report_err_inv_qcon_subj(kSrc, __LINE__, task, shown(task, t), shown(task, j));
    else if (i < j)
      r = rescode_report_err_qcon_upper_triangle(kSrc, __LINE__, task, shown(task, k),
                                                 shown(task, i), shown(task, j));
    else if (!std::isfinite(qcval[t]))
      r = rescode_report_err_inv_qcon_val(kSrc, __LINE__, task, qcval[t], t);
    else
      count[k] += 1;
  }
  scratch s;
  if (r == KVR_RES_OK) r = makeconranges(task);
  if (r == KVR_RES_OK) r = getscratch(task, &s);
  // Every old constraint term goes; the pool is compacted with room for the new.
  if (r == KVR_RES_OK) r = resize(task, true, numqcnz, true);
  if (r == KVR_RES_OK) {
    // The starts are running sums of the counts: from slot 6, counts of 2, 0 and 3 give starts 6,
    // 8 and 8.
    int32_t at = freestart(d);
    for (int32_t k = 0; k < d.numcon; ++k) {
      d.qconbeg[k] = d.qconend[k] = at;
      at += count[k];
    }
    d.qfree -= numqcnz;
    const double tol = kovraparam_getdouvalue(task, KVR_DPAR_DATA_TOL_QIJ);
    for (int32_t t = 0; t < numqcnz; ++t) {
      if (!(std::fabs(qcval[t]) > tol)) continue;
      // The end of each range serves as its write cursor. It cannot run into the next range,
      // because the counts include the terms skipped here.
      const int32_t p = d.qconend[qcsubk[t]]++;
      d.qsubi[p] = qcsubi[t];
      d.qsubj[p] = qcsubj[t];
      d.qval[p] = qcval[t];
    }
    for (int32_t k = 0; k < d.numcon; ++k)
      if (count[k] > 0) d.qconend[k] = normalize(task, s, d.qconbeg[k], d.qconend[k]);
    kovrasol_resetstatus(task);
  }
  releasescratch(task, &s);
  // Runs after errors as well, as the check may have counted some terms before it failed.
  if (count) std::fill_n(count, d.numcon, 0);
  kovrabuf_rel2(kSrc, __LINE__, task, &count);
  return r;
}

// Sets one entry after a linear search of the objective, so the cost grows with the segment's
// length. A value within the tolerance removes the entry, or only resets the solution status when
// there is none.
KVRrescode_enum KVR_putqobjij(kvrtask_t task, int32_t i, int32_t j, double qoij) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  taskdata &d = task->data;
  KVRrescode_enum r = kovradat_checkvaridx(task, "i", i);
  if (r == KVR_RES_OK) r = kovradat_checkvaridx(task, "j", j);
  if (r != KVR_RES_OK) return r;
  if (i < j)
    return rescode_report_err_qobj_upper_triangle(kSrc, __LINE__, task, shown(task, i),
                                                  shown(task, j));
  if (!std::isfinite(qoij)) return rescode_report_err_inv_qobj_val(kSrc, __LINE__, task, qoij, 0);
  int32_t found = -1;
  for (int32_t p = d.qobjbeg; p < d.qobjend && found < 0; ++p)
    if ((d.qsubi[p] == i && d.qsubj[p] == j) || (d.qsubi[p] == j && d.qsubj[p] == i)) found = p;
  const double tol = kovraparam_getdouvalue(task, KVR_DPAR_DATA_TOL_QIJ);
  if (std::fabs(qoij) > tol && found >= 0) {
    d.qval[found] = qoij;
  } else if (std::fabs(qoij) > tol) {
    // The objective grows by one slot: in place when it ends where the free
    // area starts, else after a compaction (with room for twice its length),
    // moving it to the free area when it still cannot grow in place.
    const bool inplace = d.qobjend == freestart(d) && d.qfree >= 1;
    if (!inplace) {
      const int32_t len = d.qobjend - d.qobjbeg;
      // Room for the copy and for further growth. With 3 objective and 4 constraint terms filling
      // a pool of 7, the capacity becomes 15, the objective is copied to slots 7 to 9 and the new
      // term goes to slot 10. The 4 slots left let the next insertions happen in place.
      r = resize(task, true, 2 * int64_t{len} + 2, false);
      if (r != KVR_RES_OK) return r;
      // Compaction puts the objective in front, so it borders the free area only when no
      // constraint has terms.
      if (d.qobjend != freestart(d)) {
        const int32_t at = freestart(d);
        std::copy_n(d.qsubi + d.qobjbeg, len, d.qsubi + at);
        std::copy_n(d.qsubj + d.qobjbeg, len, d.qsubj + at);
        std::copy_n(d.qval + d.qobjbeg, len, d.qval + at);
        d.qobjbeg = at;
        d.qobjend = at + len;
        d.qfree -= len;
      }
    }
    const int32_t p = d.qobjend++;
    d.qsubi[p] = i;
    d.qsubj[p] = j;
    d.qval[p] = qoij;
    d.qfree -= 1;
  } else if (found >= 0) {
    // The last entry fills the hole. The slot given up is not added to qfree and stays a gap.
    const int32_t last = --d.qobjend;
    d.qsubi[found] = d.qsubi[last];
    d.qsubj[found] = d.qsubj[last];
    d.qval[found] = d.qval[last];
  }
  kovrasol_resetstatus(task);
  return KVR_RES_OK;
}

// A value below the live count is refused, negative ones included. Asking for the present capacity
// still compacts the pool, and 0 with no live terms frees it.
KVRrescode_enum KVR_putmaxnumqnz(kvrtask_t task, int64_t maxnumqnz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return resize(task, false, maxnumqnz, false);
}

// ---------------------------------------------------------------- getters

KVRrescode_enum KVR_getmaxnumqnz64(kvrtask_t task, int64_t *maxnumqnz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // This is the capacity, with gaps and free slots included, not the number of terms.
  if (maxnumqnz) *maxnumqnz = task->data.maxnumqnz;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getmaxnumqnz(kvrtask_t task, int32_t *maxnumqnz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (maxnumqnz) *maxnumqnz = task->data.maxnumqnz;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getnumqobjnz64(kvrtask_t task, int64_t *numqonz) {
  if (!task) {
    if (numqonz) *numqonz = -1;
    return KVR_RES_ERR_NULL_TASK;
  }
  if (numqonz) *numqonz = kovradat_getnumqobjnz(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getnumqobjnz(kvrtask_t task, int32_t *numqonz) {
  // The -1 stays for a null task and for a count that does not fit int32_t.
  if (numqonz) *numqonz = -1;
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return narrowcount(task, kovradat_getnumqobjnz(task), numqonz);
}

KVRrescode_enum KVR_getnumqconknz64(kvrtask_t task, int32_t k, int64_t *numqcnz) {
  return getconnumnz(task, k, numqcnz);
}

KVRrescode_enum KVR_getnumqconknz(kvrtask_t task, int32_t k, int32_t *numqcnz) {
  return getconnumnz(task, k, numqcnz);
}

KVRrescode_enum KVR_getqobj64(kvrtask_t task, int64_t maxnumqonz, int64_t *numqonz,
                              int32_t *qosubi, int32_t *qosubj, double *qoval) {
  return getobjective(task, maxnumqonz, numqonz, qosubi, qosubj, qoval);
}

KVRrescode_enum KVR_getqobj(kvrtask_t task, int32_t maxnumqonz, int32_t *numqonz,
                            int32_t *qosubi, int32_t *qosubj, double *qoval) {
  return getobjective(task, maxnumqonz, numqonz, qosubi, qosubj, qoval);
}

KVRrescode_enum KVR_getqconk64(kvrtask_t task, int32_t k, int64_t maxnumqcnz, int64_t *numqcnz,
                               int32_t *qcsubi, int32_t *qcsubj, double *qcval) {
  return getconstraint(task, k, maxnumqcnz, numqcnz, qcsubi, qcsubj, qcval);
}

KVRrescode_enum KVR_getqconk(kvrtask_t task, int32_t k, int32_t maxnumqcnz, int32_t *numqcnz,
                             int32_t *qcsubi, int32_t *qcsubj, double *qcval) {
  return getconstraint(task, k, maxnumqcnz, numqcnz, qcsubi, qcsubj, qcval);
}

KVRrescode_enum KVR_getqobjij(kvrtask_t task, int32_t i, int32_t j, double *qoij) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const taskdata &d = task->data;
  KVRrescode_enum r = checkgiven(task, i, d.numvar, "i");
  if (r == KVR_RES_OK) r = checkgiven(task, j, d.numvar, "j");
  if (r != KVR_RES_OK) return r;
  double sum = 0.0;
  // Either triangle is accepted here, unlike in KVR_putqobjij, and a position that is not stored
  // reads as 0.
  for (int32_t p = d.qobjbeg; p < d.qobjend; ++p)
    if ((d.qsubi[p] == i && d.qsubj[p] == j) || (d.qsubi[p] == j && d.qsubj[p] == i))
      sum += d.qval[p];
  if (qoij) *qoij = sum;
  return KVR_RES_OK;
}

void kovraqterm_removevars(kvrtaskt *task, const int32_t *inverse, int32_t kept) {
  taskdata &d = task->data;
  // The write position p never passes the read position s, so no unread triplet is overwritten.
  // Removing variable 1 of 3 gives the inverse 0, 2, 1 and kept 2: the triplet at (2,0) becomes
  // (1,0), while (1,1) becomes (2,2) and is dropped.
  auto compact = [&d, inverse, kept](int32_t b, int32_t e) {
    int32_t p = b;
    for (int32_t s = b; s < e; ++s) {
      const int32_t i = inverse ? inverse[d.qsubi[s]] : d.qsubi[s];
      const int32_t j = inverse ? inverse[d.qsubj[s]] : d.qsubj[s];
      if (i >= kept || j >= kept) continue;
      d.qsubi[p] = i;
      d.qsubj[p] = j;
      d.qval[p] = d.qval[s];
      ++p;
    }
    return p;
  };
  // Only the ends of the segments move. The slots behind them become gaps, since qfree is not
  // raised.
  d.qobjend = compact(d.qobjbeg, d.qobjend);
  if (d.qconbeg)
    for (int32_t k = 0; k < d.numcon; ++k) d.qconend[k] = compact(d.qconbeg[k], d.qconend[k]);
}
