/*
 * Stores the affine expressions F x + barF . barX + g of a task: F in a sparse matrix, g in a
 * plain array, barF behind the kovrabarf calls. Setters check indices and values first, then write
 * to the store and reset the solution status, so a stale solution is not taken for a current one.
 * The matrix is created when capacity first becomes nonzero; from then on an existing AFE implies
 * an existing F, while code that can run without AFEs tests for a null F. Evaluation and adjoint
 * routines read the same data by AFE index, and the hooks near the end keep F's and barF's columns
 * in step with the task's variables.
 */
#include "api/kovraafe.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "api/kovra.h"
#include "api/kovrabarf.h"
#include "api/rescode.h"
#include "cpub/bitvec.h"
#include "cpub/sysenv.h"
#include "misc/depri.h"
#include "sprmat/sprmat64.h"

static const char *const kSrc = "src/api/kovraafe";

int64_t kovraafe_getnumafe(const kvrtaskt *task) { return task->data.afe.numafe; }
// The index is not checked here; the caller must already know that 0 <= i < numafe.
double kovraafe_getg(const kvrtaskt *task, int64_t i) { return task->data.afe.g[i]; }

// Takes the caller's file and line, so that the report points at the place that asked for the
// check and not at this helper.
KVRrescode_enum kovraafe_checkidx(const char *file, int32_t line, kvrtaskt *task, int64_t i) {
  int64_t num = task->data.afe.numafe;
  if (i >= 0 && i < num) return KVR_RES_OK;
  return rescode_report_err_afe_invalid_index(file, line, task, i, num);
}

// Checks every index in order and stops at the first bad one. With distinct set, a repeated index
// is an error as well, reported under argname.
KVRrescode_enum kovraafe_checkidxlist(kvrtaskt *task, int32_t distinct, int64_t n,
                                      const int64_t *list, const char *argname) {
  // A list of at most one entry cannot repeat itself, so the bit set is skipped and no buffer can
  // fail to be allocated.
  if (!distinct || n <= 1) {
    for (int64_t k = 0; k < n; ++k) {
      KVRrescode_enum r = kovraafe_checkidx(kSrc, __LINE__, task, list[k]);
      if (r != KVR_RES_OK) return r;
    }
    return KVR_RES_OK;
  }
  KVRrescode_enum r = KVR_RES_OK;
  // One bit per AFE. The bits are tested without being cleared first, so this kind of buffer has
  // to arrive all zero and must be handed back that way.
  uint32_t *seen =
      kovrabuf_get2<uint32_t>(kSrc, __LINE__, task, bitvec_words(task->data.afe.numafe), &r);
  if (r != KVR_RES_OK) return r;
  int64_t k = 0;
  for (; k < n; ++k) {
    // The range check has to come before the bit test: an index outside 0 .. numafe - 1 would
    // address memory beyond the bit set.
    r = kovraafe_checkidx(kSrc, __LINE__, task, list[k]);
    if (r != KVR_RES_OK) break;
    if (bitvec_test(seen, list[k])) {
      r = rescode_report_err_index_is_not_unique(kSrc, __LINE__, task, list[k], argname);
      break;
    }
    bitvec_setbit(seen, list[k]);
  }
  // Exactly the first k entries had their bits set, on success (k == n) and on an early break
  // alike. For the list 4, 7, 4 the loop stops at k = 2, and clearing bits 4 and 7 empties the set
  // again.
  bitvec_clearidx_i64(k, seen, list);
  kovrabuf_rel2(kSrc, __LINE__, task, &seen);
  return r;
}

namespace {

// Turns a status of the sparse matrix code, where 0 means success, into a response code of the
// task. Matrix calls go through here unless they are asserted to succeed or need cleanup first.
KVRrescode_enum storecode(kvrtaskt *task, int32_t status) {
  return kovrasys_storerescode(kSrc, __LINE__, task, status);
}

KVRrescode_enum nullarg(kvrtaskt *task, const char *name) {
  return rescode_report_err_null_pointer(kSrc, __LINE__, task, name);
}

KVRrescode_enum toosmall(kvrtaskt *task, int64_t value, const char *name) {
  return rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, value, name);
}

// The value tests of an F entry (i, j): finite, below the huge tolerance; a
// large value warns (a warning the response handler turns into a stop fails).
struct ftests {
  // Read once when the object is built, so a long list of entries does not look the parameters up
  // for each value.
  double huge, large;
  explicit ftests(kvrtaskt *task)
      : huge(kovraparam_getdouvalue(task, KVR_DPAR_DATA_TOL_AIJ_HUGE)),
        large(kovraparam_getdouvalue(task, KVR_DPAR_DATA_TOL_AIJ_LARGE)) {}
  KVRrescode_enum check(kvrtaskt *task, int64_t i, int32_t j, double v) const {
    // Must come first: a NaN compares false with both tolerances and would otherwise pass as an
    // ordinary value.
    if (!std::isfinite(v)) return rescode_report_err_invalid_fij(kSrc, __LINE__, task, i, j);
    // Both bounds are inclusive. With large = 100 and huge = 1000, the value -500 gives the
    // warning and 1000 the error.
    if (std::fabs(v) >= huge) return rescode_report_err_huge_fij(kSrc, __LINE__, task, v, i, j);
    if (std::fabs(v) >= large) return rescode_report_wrn_large_fij(kSrc, __LINE__, task, v, i, j);
    return KVR_RES_OK;
  }
};

// Replaces row afe (row true, positions are variables) or column j of F by
// the checked entries, leaving out those at or below the truncation
// tolerance. A position given twice fails with KVR_RES_ERR_DUPLICATE_FIJ.
// On any failure F is unchanged.
template <typename Index>
KVRrescode_enum replacevec(kvrtaskt *task, bool row, int64_t k, int64_t n, const Index *pos,
                           const double *val) {
  // Positions are not range-checked in this function; the callers do that, and the bit set below
  // depends on it.
  afestore &a = task->data.afe;
  KVRrescode_enum r = KVR_RES_OK;
  // Nothing to check or copy, so pos and val may be null here; the row or column is simply
  // cleared.
  if (n == 0) {
    r = storecode(task, row ? sprmat64_clearrows(a.f, 1, &k) : sprmat64_clearcols(a.f, 1, &k));
    if (r == KVR_RES_OK) kovrasol_resetstatus(task);
    return r;
  }
  // Positions are variables when a row is replaced and AFEs when a column is, so the bit set is
  // sized by the opposite dimension.
  int64_t bound = row ? task->data.numvar : a.numafe;
  int64_t *idx = kovrabuf_get<int64_t>(kSrc, __LINE__, task, n, &r);
  double *kept = kovrabuf_get<double>(kSrc, __LINE__, task, n, &r);
  // The three requests share r, which is looked at once afterwards. The releases at the end are
  // reached on every path from here, including a failed request.
  uint32_t *seen = kovrabuf_get2<uint32_t>(kSrc, __LINE__, task, bitvec_words(bound), &r);
  int64_t m = 0, t = 0;
  if (r == KVR_RES_OK) {
    ftests tests(task);
    double tol = task->data.atrunctol;
    for (; t < n; ++t) {
      int64_t p = pos[t];
      int64_t i = row ? k : p;
      int32_t j = static_cast<int32_t>(row ? p : k);
      // Tested before the value, so a repeated position is reported as a duplicate even if its
      // second value is also bad.
      if (bitvec_test(seen, p)) {
        r = rescode_report_err_duplicate_fij(kSrc, __LINE__, task, i, j);
        break;
      }
      if ((r = tests.check(task, i, j, val[t])) != KVR_RES_OK) break;
      // Marked before the truncation test, so entries that are left out still count as given:
      // positions 3, 3 with values 0 and 5 fail as a duplicate instead of quietly keeping the 5.
      bitvec_setbit(seen, p);
      // m counts the kept entries and t the given ones. With tolerance 1e-6, the values 2, 1e-9, 3
      // at positions 0, 4, 5 become idx = 0, 5 and kept = 2, 3.
      if (std::fabs(val[t]) > tol) {
        idx[m] = p;
        kept[m++] = val[t];
      }
    }
    // Undoes the bits of entries 0 .. t - 1, the ones that were marked; entry t, where a break
    // happened, set none. The buffer goes back empty, as kovraafe_checkidxlist also leaves it.
    for (int64_t s = 0; s < t; ++s) bitvec_clearbit(seen, pos[s]);
  }
  // F is first touched here, after every entry has passed. If all were truncated, m is 0 and the
  // row or column is replaced by an empty one.
  if (r == KVR_RES_OK) {
    r = storecode(task, row ? sprmat64_putrow(a.f, k, m, idx, kept)
                            : sprmat64_putcol(a.f, k, m, idx, kept));
    if (r == KVR_RES_OK) kovrasol_resetstatus(task);
  }
  kovrabuf_rel(kSrc, __LINE__, task, &idx);
  kovrabuf_rel(kSrc, __LINE__, task, &kept);
  kovrabuf_rel2(kSrc, __LINE__, task, &seen);
  return r;
}

}  // namespace

// ---------------------------------------------------------------- capacity

KVRrescode_enum KVR_putmaxnumafe(kvrtask_t task, int64_t maxnumafe) {
  // Without a task there is nothing to attach a message to, so the bare code is returned; the
  // other entry points do the same.
  if (!task) return KVR_RES_ERR_NULL_TASK;
  afestore &a = task->data.afe;
  const int64_t n = maxnumafe;
  if (n == a.maxnumafe) return KVR_RES_OK;
  // Constraints may refer to AFEs only while some can exist.
  if (n < a.numafe || (n == 0 && (task->data.accs.numacc > 0 || task->data.djcs.numdjc > 0)))
    return toosmall(task, n, "maxnumafe");
  // g and the two row pointers of F, at the least.
  if (!kovradat_fits(n, 8 + 16)) return rescode_report_err_space(kSrc, __LINE__, task);
  // The test above has made sure that no AFE, ACC or DJC is left, so the storage can be given up.
  // barF goes first because it is the step that can fail, and a failure then leaves F and g in
  // place.
  if (n == 0) {
    KVRrescode_enum r = kovrabarf_reserverows(task, 0);
    if (r != KVR_RES_OK) return r;
    sprmat64_free(&a.f);
    sysenv_free(task->sys, kSrc, __LINE__, a.g);
    a.g = nullptr;
    a.maxnumafe = 0;
    return KVR_RES_OK;
  }
  // First nonzero capacity: F is created with room for as many columns as the task has for
  // variables.
  if (!a.f) {
    sprmat64 *f = sprmat64_create(task->sys, n, task->data.maxnumvar);
    if (!f) return rescode_report_err_space(kSrc, __LINE__, task);
    // Variables appended while F did not exist were not recorded in it, so it has to catch up to
    // numvar columns at once. a.f is set only after this succeeds, so a half-built matrix is never
    // visible.
    int32_t status = sprmat64_appendcols(f, task->data.numvar);
    if (status != 0) {
      sprmat64_free(&f);
      return storecode(task, status);
    }
    a.f = f;
  } else {
    KVRrescode_enum r = storecode(task, sprmat64_setmaxrows(a.f, n));
    if (r != KVR_RES_OK) return r;
  }
  KVRrescode_enum r = kovrabarf_reserverows(task, n);
  if (r != KVR_RES_OK) return r;
  // F and barF may keep their new row capacity: it is at least numafe.
  kovradat_arrays b(task);
  // The existing numafe values of g are carried over; positions beyond them get their value in
  // KVR_appendafes.
  b.get<double>(n, &a.g, a.numafe);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  b.install();
  b.forget();
  // Set after the last step that can fail, so an unsuccessful growth keeps the old, smaller
  // figure.
  a.maxnumafe = n;
  return KVR_RES_OK;
}

// Adds num AFEs with empty F rows and g = 0, enlarging the capacity when needed. numafe is raised
// at the very end, so a failure on the way leaves the count as it was.
KVRrescode_enum KVR_appendafes(kvrtask_t task, int64_t num) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num < 0)
    return rescode_report_err_negative_append(kSrc, __LINE__, task, num, "affine expressions");
  if (num == 0) return KVR_RES_OK;
  afestore &a = task->data.afe;
  // Keeps maxnumafe + num within a quarter of the int64 range, so neither numafe + num nor the
  // doubled capacity below can overflow.
  if (num > INT64_MAX / 4 - a.maxnumafe) return rescode_report_err_overflow(kSrc, __LINE__, task);
  if (a.numafe + num > a.maxnumafe) {
    // At least doubles, which keeps repeated small appends cheap. With 10 AFEs in a capacity of
    // 10, appending 3 gives 20, and appending 50 gives 60.
    KVRrescode_enum r = KVR_putmaxnumafe(task, a.maxnumafe + std::max(a.maxnumafe, num));
    if (r != KVR_RES_OK) return r;
  }
  KVRrescode_enum r = storecode(task, sprmat64_appendrows(a.f, num));
  if (r != KVR_RES_OK) return r;
  kovrabarf_appendrows(task, num);
  // The enlarged part of g holds no meaningful values until this fill.
  std::fill_n(a.g + a.numafe, num, 0.0);
  a.numafe += num;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getnumafe(kvrtask_t task, int64_t *numafe) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numafe) *numafe = task->data.afe.numafe;
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- g

KVRrescode_enum KVR_getafeg(kvrtask_t task, int64_t afeidx, double *g) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraafe_checkidx(kSrc, __LINE__, task, afeidx);
  if (r == KVR_RES_OK && g) *g = task->data.afe.g[afeidx];
  return r;
}

// The single place where g is written on behalf of a caller; the list, slice and clone routines go
// through it, and so share its finiteness test and status reset.
KVRrescode_enum KVR_putafeg(kvrtask_t task, int64_t afeidx, double g) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraafe_checkidx(kSrc, __LINE__, task, afeidx);
  if (r != KVR_RES_OK) return r;
  if (!std::isfinite(g)) return rescode_report_err_invalid_g(kSrc, __LINE__, task, afeidx);
  task->data.afe.g[afeidx] = g;
  kovrasol_resetstatus(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putafeglist(kvrtask_t task, int64_t numafeidx, const int64_t *afeidx,
                                const double *g) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numafeidx < 0) return toosmall(task, numafeidx, "numafeidx");
  if (numafeidx > 0 && (!afeidx || !g)) return nullarg(task, !afeidx ? "afeidx" : "g");
  // Entries are stored one at a time: if entry k is refused, entries 0 .. k - 1 stay stored. For
  // an index given twice the later value stands.
  for (int64_t k = 0; k < numafeidx; ++k) {
    KVRrescode_enum r = KVR_putafeg(task, afeidx[k], g[k]);
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

// Checks the half-open range [first, last). A range with first >= last passes if its ends are
// within bounds, and the callers treat it as empty.
static KVRrescode_enum checkslice(kvrtaskt *task, int64_t first, int64_t last) {
  if (first < 0) return rescode_report_err_first(kSrc, __LINE__, task, static_cast<int32_t>(first));
  if (last > task->data.afe.numafe)
    return rescode_report_err_last(kSrc, __LINE__, task, static_cast<int32_t>(last));
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getafegslice(kvrtask_t task, int64_t first, int64_t last, double *g) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkslice(task, first, last);
  if (r == KVR_RES_OK && first < last && g) std::copy(task->data.afe.g + first, task->data.afe.g + last, g);
  return r;
}

KVRrescode_enum KVR_putafegslice(kvrtask_t task, int64_t first, int64_t last,
                                 const double *slice) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkslice(task, first, last);
  if (r == KVR_RES_OK && first < last && !slice) r = nullarg(task, "slice");
  // slice[0] belongs to AFE first, not to AFE 0: for first = 5, AFE 7 takes slice[2]. As with the
  // list version, values before a refused one remain stored.
  for (int64_t i = first; r == KVR_RES_OK && i < last; ++i) r = KVR_putafeg(task, i, slice[i - first]);
  return r;
}

// ---------------------------------------------------------------- F, setting

KVRrescode_enum KVR_putafefrow(kvrtask_t task, int64_t afeidx, int32_t numnz,
                               const int32_t *varidx, const double *val) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraafe_checkidx(kSrc, __LINE__, task, afeidx);
  if (r == KVR_RES_OK && numnz < 0) r = toosmall(task, numnz, "numnz");
  if (r == KVR_RES_OK && numnz > 0 && (!varidx || !val)) r = nullarg(task, !varidx ? "varidx" : "val");
  if (r == KVR_RES_OK) r = kovradat_checkvarlistuniq(task, 1, numnz, "varidx", varidx);
  if (r != KVR_RES_OK) return r;
  return replacevec(task, true, afeidx, numnz, varidx, val);
}

KVRrescode_enum KVR_putafefcol(kvrtask_t task, int32_t varidx, int64_t numnz,
                               const int64_t *afeidx, const double *val) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = numnz < 0 ? toosmall(task, numnz, "numnz") : KVR_RES_OK;
  if (r == KVR_RES_OK && numnz > 0 && (!afeidx || !val)) r = nullarg(task, !afeidx ? "afeidx" : "val");
  // Repeats are let through on purpose (distinct is 0): replacevec detects them and can then
  // report the duplicate with both its row and column.
  if (r == KVR_RES_OK) r = kovraafe_checkidxlist(task, 0, numnz, afeidx, "afeidx");
  if (r == KVR_RES_OK) r = kovradat_checkvaridx(task, "varidx", varidx);
  if (r != KVR_RES_OK) return r;
  if (!task->data.afe.f) return KVR_RES_OK;  // no AFEs: the column is empty already
  return replacevec(task, false, varidx, numnz, afeidx, val);
}

// Replaces several rows of F at once. Row t takes the numnzrow[t] entries starting at ptrrow[t];
// the stretches need not follow one another. Every entry is checked before the store is called, so
// a refused value leaves F untouched.
KVRrescode_enum KVR_putafefrowlist(kvrtask_t task, int64_t numafeidx, const int64_t *afeidxlist,
                                   const int32_t *numnzrow, const int64_t *ptrrow,
                                   int64_t lenidxval, const int32_t *varidx, const double *val) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numafeidx < 1) return numafeidx < 0 ? toosmall(task, numafeidx, "numafeidx") : KVR_RES_OK;
  if (!afeidxlist || !numnzrow || !ptrrow)
    return nullarg(task, !afeidxlist ? "afeidxlist" : !numnzrow ? "numnzrow" : "ptrrow");
  if (lenidxval > 0 && (!varidx || !val)) return nullarg(task, !varidx ? "varidx" : "val");
  // Rows must be distinct here, since one row given twice would have two competing contents.
  KVRrescode_enum r = kovraafe_checkidxlist(task, 1, numafeidx, afeidxlist, "afeidxlist");
  if (r == KVR_RES_OK)
    r = kovradat_checkrowlists(task, numafeidx, numnzrow, "nzrow", ptrrow, "ptrrow", lenidxval,
                               varidx, "idxrow", task->data.numvar);
  if (r != KVR_RES_OK) return r;
  ftests tests(task);
  double tol = task->data.atrunctol;
  int64_t ndrop = 0, total = 0;
  for (int64_t t = 0; t < numafeidx; ++t) {
    for (int64_t p = ptrrow[t]; p < ptrrow[t] + numnzrow[t]; ++p) {
      if ((r = tests.check(task, afeidxlist[t], varidx[p], val[p])) != KVR_RES_OK) return r;
      // Counting first decides whether the caller's layout can be kept. The comparison is <=, so
      // explicit zeros are left out even with a tolerance of 0.
      if (std::fabs(val[p]) <= tol) ++ndrop;
    }
    total += numnzrow[t];
  }

  // The store takes int64 lengths and indices: widened, and compacted when
  // entries are left out.
  kovradat_arrays b(task);
  int64_t *len = b.get<int64_t>(numafeidx);
  int64_t *start = b.get<int64_t>(numafeidx);
  // With nothing dropped, the starts still refer to the caller's layout, gaps included, so the
  // whole of varidx is widened and val is used as it is. Otherwise only the kept entries need
  // room.
  int64_t *idx = b.get<int64_t>(ndrop > 0 ? total - ndrop : lenidxval);
  double *kept = ndrop > 0 ? b.get<double>(total - ndrop) : nullptr;
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  const double *values = val;
  if (ndrop == 0) {
    for (int64_t t = 0; t < numafeidx; ++t) {
      len[t] = numnzrow[t];
      start[t] = ptrrow[t];
    }
    for (int64_t p = 0; p < lenidxval; ++p) idx[p] = varidx[p];
  } else {
    // Packs the kept entries without gaps. Rows (1, 0) and (2) with tolerance 0 have total 3 and
    // ndrop 1; they become kept = 1, 2, start = 0, 1 and len = 1, 1. The test must match the
    // counting pass above, or the arrays would have the wrong size.
    int64_t at = 0;
    for (int64_t t = 0; t < numafeidx; ++t) {
      start[t] = at;
      for (int64_t p = ptrrow[t]; p < ptrrow[t] + numnzrow[t]; ++p) {
        if (std::fabs(val[p]) <= tol) continue;
        idx[at] = varidx[p];
        kept[at++] = val[p];
      }
      len[t] = at - start[t];
    }
    depri_printvec_i64(task->sys, "nzr", numafeidx, len);
    depri_printvec_i64(task->sys, "ptrr", numafeidx, start);
    values = kept;
  }
  r = storecode(task, sprmat64_putrowlist(task->data.afe.f, numafeidx, afeidxlist, len, start, idx,
                                          values));
  if (r == KVR_RES_OK) kovrasol_resetstatus(task);
  return r;
}

// The value tests run here, but truncation is left to the store, which is handed the tolerance
// along with the value.
KVRrescode_enum KVR_putafefentry(kvrtask_t task, int64_t afeidx, int32_t varidx, double value) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraafe_checkidx(kSrc, __LINE__, task, afeidx);
  if (r == KVR_RES_OK) r = kovradat_checkvaridx(task, "j", varidx);
  if (r == KVR_RES_OK) r = ftests(task).check(task, afeidx, varidx, value);
  if (r != KVR_RES_OK) return r;
  r = storecode(task, sprmat64_putentry(task->data.afe.f, afeidx, varidx, task->data.atrunctol, value));
  if (r == KVR_RES_OK) kovrasol_resetstatus(task);
  return r;
}

KVRrescode_enum KVR_putafefentrylist(kvrtask_t task, int64_t numentr, const int64_t *afeidx,
                                     const int32_t *varidx, const double *val) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numentr < 1) return numentr < 0 ? toosmall(task, numentr, "numentr") : KVR_RES_OK;
  if (!afeidx || !varidx || !val) return nullarg(task, !afeidx ? "afeidx" : !varidx ? "varidx" : "val");
  KVRrescode_enum r = kovraafe_checkidxlist(task, 0, numentr, afeidx, "afeidx");
  if (r == KVR_RES_OK) r = kovradat_checkvarlist(task, numentr, varidx, "varidx");
  ftests tests(task);
  // All values are tested before the first one is stored, so a bad entry anywhere in the list
  // leaves F unchanged.
  for (int64_t k = 0; r == KVR_RES_OK && k < numentr; ++k)
    r = tests.check(task, afeidx[k], varidx[k], val[k]);
  if (r != KVR_RES_OK) return r;
  kovradat_arrays b(task);
  int64_t *cols = b.get<int64_t>(numentr);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  // The matrix indexes columns by int64 while variables are int32, hence the widened copy.
  for (int64_t k = 0; k < numentr; ++k) cols[k] = varidx[k];
  r = storecode(task, sprmat64_putentrylist(task->data.afe.f, numentr, afeidx, cols, val,
                                            task->data.atrunctol));
  if (r == KVR_RES_OK) kovrasol_resetstatus(task);
  return r;
}

KVRrescode_enum KVR_emptyafefrow(kvrtask_t task, int64_t afeidx) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // The index is checked by the list version, which receives it as a list of one.
  return KVR_emptyafefrowlist(task, 1, &afeidx);
}

KVRrescode_enum KVR_emptyafefrowlist(kvrtask_t task, int64_t numafeidx,
                                     const int64_t *afeidxlist) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // A negative count is accepted as an empty list here, unlike in the putting functions, which
  // report it as too small.
  if (numafeidx < 1) return KVR_RES_OK;
  if (!afeidxlist) return nullarg(task, "afeidxlist");
  KVRrescode_enum r = kovraafe_checkidxlist(task, 0, numafeidx, afeidxlist, "afeidxlist");
  if (r != KVR_RES_OK) return r;
  r = storecode(task, sprmat64_clearrows(task->data.afe.f, numafeidx, afeidxlist));
  if (r == KVR_RES_OK) kovrasol_resetstatus(task);
  return r;
}

KVRrescode_enum KVR_emptyafefcol(kvrtask_t task, int32_t varidx) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // Checked here as well as in the list version, so that a bad index is reported under this
  // function's own argument name.
  KVRrescode_enum r = kovradat_checkvaridx(task, "varidx", varidx);
  if (r != KVR_RES_OK) return r;
  return KVR_emptyafefcollist(task, 1, &varidx);
}

KVRrescode_enum KVR_emptyafefcollist(kvrtask_t task, int64_t numvaridx, const int32_t *varidx) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numvaridx < 1) return KVR_RES_OK;
  if (!varidx) return nullarg(task, "varidx");
  KVRrescode_enum r = kovradat_checkvarlist(task, numvaridx, varidx, "varidxlist");
  // Without F there are no entries in any column, so valid indices leave nothing to do.
  if (r != KVR_RES_OK || !task->data.afe.f) return r;
  kovradat_arrays b(task);
  int64_t *cols = b.get<int64_t>(numvaridx);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  for (int64_t k = 0; k < numvaridx; ++k) cols[k] = varidx[k];
  r = storecode(task, sprmat64_clearcols(task->data.afe.f, numvaridx, cols));
  if (r == KVR_RES_OK) kovrasol_resetstatus(task);
  return r;
}

// ---------------------------------------------------------------- F, reading

KVRrescode_enum KVR_getafefnumnz(kvrtask_t task, int64_t *numnz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  int64_t n = 0;
  KVRrescode_enum r = storecode(task, sprmat64_getnnz(task->data.afe.f, &n));
  if (r == KVR_RES_OK && numnz) *numnz = n;
  return r;
}

KVRrescode_enum KVR_getafefrownumnz(kvrtask_t task, int64_t afeidx, int32_t *numnz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraafe_checkidx(kSrc, __LINE__, task, afeidx);
  int64_t n = 0;
  if (r == KVR_RES_OK) r = storecode(task, sprmat64_getrownumnz(task->data.afe.f, afeidx, &n));
  // A row has at most one entry per variable and numvar is an int32, so the narrowed count fits.
  if (r == KVR_RES_OK && numnz) *numnz = static_cast<int32_t>(n);
  return r;
}

KVRrescode_enum KVR_getafefrow(kvrtask_t task, int64_t afeidx, int32_t *numnz, int32_t *varidx,
                               double *val) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraafe_checkidx(kSrc, __LINE__, task, afeidx);
  int64_t n = 0;
  sprmat64 *f = task->data.afe.f;
  // The length is fetched first because it sizes the int64 buffer that the row's indices pass
  // through before being narrowed for the caller.
  if (r == KVR_RES_OK) r = storecode(task, sprmat64_getrownumnz(f, afeidx, &n));
  if (r != KVR_RES_OK) return r;
  kovradat_arrays b(task);
  int64_t *idx = b.get<int64_t>(n);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  if ((r = storecode(task, sprmat64_getrow(f, afeidx, &n, idx, val))) != KVR_RES_OK) return r;
  if (varidx)
    for (int64_t k = 0; k < n; ++k) varidx[k] = static_cast<int32_t>(idx[k]);
  if (numnz) *numnz = static_cast<int32_t>(n);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getafeftrip(kvrtask_t task, int64_t *afeidx, int32_t *varidx, double *val) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  sprmat64 *f = task->data.afe.f;
  if (!f) return KVR_RES_OK;
  int64_t n = 0;
  KVRrescode_enum r = storecode(task, sprmat64_torows(f));
  if (r == KVR_RES_OK) r = storecode(task, sprmat64_getnnz(f, &n));
  if (r != KVR_RES_OK || n == 0) return r;
  // The output arrays are required only once there is something to write; for an empty F they may
  // be null. Each needs room for n entries.
  if (!afeidx || !varidx || !val) return nullarg(task, !afeidx ? "afeidx" : !varidx ? "varidx" : "val");
  kovradat_arrays b(task);
  int64_t *cols = b.get<int64_t>(n);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  int64_t surplus = n;
  r = storecode(task, sprmat64_gettriplets(f, n, &surplus, afeidx, cols, val));
  for (int64_t k = 0; r == KVR_RES_OK && k < n; ++k) varidx[k] = static_cast<int32_t>(cols[k]);
  return r;
}

// ---------------------------------------------------------------- evaluation

KVRrescode_enum kovraafe_evalrows(kvrtaskt *task, int64_t n, const int64_t *afes, const double *x,
                                  const double *barx, double alpha, double beta, double gamma,
                                  double *out) {
  // The AFE indices are taken as valid; with n >= 1 this also guarantees that F exists.
  if (n < 1) return KVR_RES_OK;
  afestore &a = task->data.afe;
  // The loop below reads F row by row, so the matrix is first brought into row form.
  KVRrescode_enum r = storecode(task, sprmat64_torows(a.f));
  if (r != KVR_RES_OK) return r;
  kovradat_arrays b(task);
  double *s = b.get<double>(n);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  // The barF products of all rows are computed together into s, before out is written, so a
  // failure here leaves out unchanged.
  if ((r = kovrabarf_evalrows(task, n, afes, barx, s)) != KVR_RES_OK) return r;
  for (int64_t k = 0; k < n; ++k) {
    // With alpha = 2, F x = 3, s = 1, beta = 1 and g = 4 this gives 2 * (3 + 1) + 4 = 12; gamma =
    // 0.5 and an old out of 10 then make it 17.
    double v = alpha * (sprmat64_dotvec(a.f, afes[k], x) + s[k]) + beta * a.g[afes[k]];
    // When gamma is 0 the old out is not read, so it may be uninitialized; multiplying a NaN in it
    // by 0 would still give NaN.
    out[k] = gamma != 0.0 ? v + gamma * out[k] : v;
  }
  return KVR_RES_OK;
}

// The transpose of the evaluation without its g term: results are added to xout and barsout, which
// the caller must have initialized. Either may be null to skip that part.
KVRrescode_enum kovraafe_addadjoint(kvrtaskt *task, int64_t n, const int64_t *afes,
                                    const double *y, double *xout, double sigma, double *barsout) {
  if (n < 1) return KVR_RES_OK;
  afestore &a = task->data.afe;
  KVRrescode_enum r = storecode(task, sprmat64_torows(a.f));
  if (r != KVR_RES_OK) return r;
  if (xout)
    for (int64_t k = 0; k < n; ++k) sprmat64_axpyvec(a.f, afes[k], xout, sigma * y[k]);
  if (barsout) r = kovrabarf_addadjoint(task, n, afes, y, sigma, barsout);
  return r;
}

// Adds to count without zeroing it, so the caller can accumulate over several lists; an AFE that
// occurs repeatedly is counted each time.
KVRrescode_enum kovraafe_countfcols(kvrtaskt *task, int64_t n, const int64_t *afes,
                                    int64_t *count) {
  KVRrescode_enum r = KVR_RES_OK;
  for (int64_t k = 0; r == KVR_RES_OK && k < n; ++k)
    r = storecode(task, sprmat64_addrowcounts(task->data.afe.f, afes[k], count));
  return r;
}

KVRrescode_enum kovraafe_getbarfstats(kvrtaskt *task, int64_t *numrows, int64_t *numentries,
                                      int64_t *numterms, int64_t *maxrowentries,
                                      int64_t *maxrowterms) {
  // Every requested output has a defined value of 0 even if the call below writes nothing to it.
  // Null outputs are skipped.
  for (int64_t *out : {numrows, numentries, numterms, maxrowentries, maxrowterms})
    if (out) *out = 0;
  return kovrabarf_getstats(task, numrows, numentries, numterms, maxrowentries, maxrowterms);
}

// ---------------------------------------------------------------- hooks

void kovraafe_onappendvars(kvrtaskt *task, int32_t num) {
  // Has no way to return an error, so it asserts: the column capacity must have been raised
  // beforehand through kovraafe_onputmaxnumvar. Without F nothing is done, as KVR_putmaxnumafe
  // adds the columns when it creates the matrix.
  sprmat64 *f = task->data.afe.f;
  if (f) kovrasys_taskassert(task, kSrc, __LINE__, sprmat64_appendcols(f, num) == 0);
}

KVRrescode_enum kovraafe_onputmaxnumvar(kvrtaskt *task, int32_t n) {
  sprmat64 *f = task->data.afe.f;
  if (!f) return KVR_RES_OK;
  KVRrescode_enum r = storecode(task, sprmat64_setmaxcols(f, n));
  // F must have exactly one column per variable at this point; a mismatch means the two have
  // drifted apart, and the task is stopped.
  if (r == KVR_RES_OK && sprmat64_getnumcols(f) != task->data.numvar)
    kovrasys_stoptask(task, kSrc, __LINE__, "fnumcol: %d %d\n",
                      static_cast<int32_t>(sprmat64_getnumcols(f)), task->data.numvar);
  return r;
}

KVRrescode_enum kovraafe_commit(kvrtaskt *task) {
  sprmat64 *f = task->data.afe.f;
  return f ? storecode(task, sprmat64_commit(f)) : KVR_RES_OK;
}

KVRrescode_enum kovraafe_tocolumns(kvrtaskt *task) {
  sprmat64 *f = task->data.afe.f;
  return f ? storecode(task, sprmat64_tocolumns(f)) : KVR_RES_OK;
}

// The caller provides perm with room for one entry per column of F. kovraafe_tocolumns and
// kovraafe_commit have to run before this, because the permutation is asserted to succeed.
void kovraafe_permutevars(kvrtaskt *task, const int32_t *order, int64_t *perm, int64_t *work) {
  sprmat64 *f = task->data.afe.f;
  if (!f) return;
  int64_t n = sprmat64_getnumcols(f);
  for (int64_t k = 0; k < n; ++k) perm[k] = order[k];
  // In column form and committed, the permutation needs no memory.
  kovrasys_taskassert(task, kSrc, __LINE__, sprmat64_permutecols(f, perm, work) == 0);
}

KVRrescode_enum kovraafe_droplastvars(kvrtaskt *task, int32_t num) {
  sprmat64 *f = task->data.afe.f;
  if (!f) return KVR_RES_OK;
  kovrasys_taskassert(task, kSrc, __LINE__, 0 <= num && num <= sprmat64_getnumcols(f));
  return storecode(task, sprmat64_droplastcols(f, num));
}

// The semidefinite counterparts of the hooks above hand over to kovrabarf directly, with no test
// for F, since barF is not kept in that matrix.
void kovraafe_onappendbarvars(kvrtaskt *task, int32_t num) { kovrabarf_appendcols(task, num); }

KVRrescode_enum kovraafe_onputmaxnumbarvar(kvrtaskt *task, int32_t n) {
  return kovrabarf_reservecols(task, n);
}

void kovraafe_permutebarvars(kvrtaskt *task, const int32_t *order, int64_t *work) {
  kovrabarf_permutecols(task, order, work);
}

void kovraafe_droplastbarvars(kvrtaskt *task, int32_t num) { kovrabarf_droplastcols(task, num); }

// Returns the store to the state it has before any AFE capacity is requested. ACCs and DJCs refer
// to AFEs by index, so they must be dropped first.
void kovraafe_clear(kvrtaskt *task) {
  kovrasys_taskassert(task, kSrc, __LINE__,
                      task->data.accs.numacc == 0 && task->data.djcs.numdjc == 0);
  afestore &a = task->data.afe;
  kovrabarf_free(task);
  sprmat64_free(&a.f);
  sysenv_free(task->sys, kSrc, __LINE__, a.g);
  // Besides avoiding a dangling pointer, this lets a later KVR_putmaxnumafe start again from an
  // empty array.
  a.g = nullptr;
  a.numafe = a.maxnumafe = 0;
}

// Copies the AFEs through the ordinary setters, so the target's own tolerances decide what is
// accepted or truncated. The target must have no AFEs, and must already have the source's
// variables, because the row setter checks variable indices against it.
KVRrescode_enum kovraafe_clone(kvrtaskt *target, kvrtaskt *source) {
  const afestore &s = source->data.afe;
  kovrasys_taskassert(target, kSrc, __LINE__, target->data.afe.numafe == 0);
  if (s.numafe == 0) return KVR_RES_OK;
  // Reserving the exact number first means the append below does not have to grow the storage.
  KVRrescode_enum r = KVR_putmaxnumafe(target, s.numafe);
  if (r == KVR_RES_OK) r = KVR_appendafes(target, s.numafe);
  for (int64_t i = 0; r == KVR_RES_OK && i < s.numafe; ++i) r = KVR_putafeg(target, i, s.g[i]);
  int32_t numvar = source->data.numvar;
  if (r == KVR_RES_OK && numvar > 0) {
    kovradat_arrays b(target);
    // A row holds at most one entry per variable, so buffers of numvar entries are large enough
    // for every row and can be reused.
    int32_t *idx = b.get<int32_t>(numvar);
    double *val = b.get<double>(numvar);
    if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, target);
    for (int64_t i = 0; r == KVR_RES_OK && i < s.numafe; ++i) {
      int32_t n = 0;
      r = KVR_getafefrow(source, i, &n, idx, val);
      // Rows freshly appended are empty already, so empty source rows need no call.
      if (r == KVR_RES_OK && n > 0) r = KVR_putafefrow(target, i, n, idx, val);
    }
  }
  if (r == KVR_RES_OK && source->data.numbarvar > 0) r = kovrabarf_clone(target, source);
  return r;
}
