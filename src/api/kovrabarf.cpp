/*
 * Keeps the semidefinite coefficients of a task's affine expressions in one sparse store at
 * task->data.afe.barf, whose rows are the expressions, whose columns are the semidefinite
 * variables and whose elements are lists of weighted symmetric-matrix ids. The capacity and append
 * hooks create the store on the first nonzero reservation and keep its rows and columns in step
 * with the task. The put functions check their arguments before touching the store, and reset the
 * solution status after a change. Evaluation, triplet output and the row getter fetch a row's
 * elements through readrow into scratch arrays, then read the terms from the store by element id.
 * Functions that may run with no store test for NULL first and treat it as all rows empty.
 */
#include "api/kovrabarf.h"

#include <algorithm>

#include "api/kovra.h"
#include "api/kovrabarcnbara.h"
#include "api/kovradef.h"
#include "api/rescode.h"
#include "cpub/smov.h"
#include "cpub/sossm.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/api/kovrabarf";

namespace {

// NULL until a nonzero row or column capacity is reserved, and looked up afresh by each function
// because the hooks may create or free it.
smov *store(const kvrtaskt *task) { return task->data.afe.barf; }

// Out of memory -> KVR_RES_ERR_SPACE (no report); any other status is fatal.
KVRrescode_enum smovcode(kvrtaskt *task, int32_t status) {
  if (status == SMOV_OK) return KVR_RES_OK;
  if (status == SMOV_NOMEMORY) return KVR_RES_ERR_SPACE;
  kovrasys_stoptask(task, kSrc, __LINE__, "sr: %d", status);
  return KVR_RES_ERR_INTERNAL;
}

KVRrescode_enum nullarg(kvrtaskt *task, const char *name) {
  return rescode_report_err_null_pointer(kSrc, __LINE__, task, name);
}

// A store of rows rows and cols columns in use, within the task's capacities.
KVRrescode_enum make(kvrtaskt *task, int64_t maxrows, int64_t maxcols) {
  // The store is created empty, so the rows and columns the task already has are appended at once.
  // An append hook that ran while there was no store did nothing, and this step makes up for it.
  // The task's field is set last, after creation has succeeded.
  smov *s = smov_create(task->sys, task->buf0, task->buf1, maxrows, maxcols, 0, 0);
  if (!s) return rescode_report_err_space(kSrc, __LINE__, task);
  smov_appendrows(s, task->data.afe.numafe);
  smov_appendcols(s, task->data.numbarvar);
  task->data.afe.barf = s;
  return KVR_RES_OK;
}

}  // namespace

// ---------------------------------------------------------------- capacities

void kovrabarf_free(kvrtaskt *task) { smov_free(&task->data.afe.barf); }

// The store exists as soon as either capacity is nonzero, so the first reservation of rows creates
// it with whatever column capacity the task holds at that moment, possibly 0. With 10 rows
// reserved and maxnumbarvar 0 the store is 10 by 0, and a later kovrabarf_reservecols only raises
// its column capacity.
KVRrescode_enum kovrabarf_reserverows(kvrtaskt *task, int64_t n) {
  smov *s = store(task);
  if (!s) return n == 0 ? KVR_RES_OK : make(task, n, task->data.maxnumbarvar);
  // Capacity 0 frees the store when no columns are reserved either; else the
  // rows in use are none already and the capacity may stay.
  if (n == 0) {
    if (task->data.maxnumbarvar == 0) kovrabarf_free(task);
    return KVR_RES_OK;
  }
  if (smov_setmaxnumrow(s, n) != SMOV_OK) return rescode_report_err_space(kSrc, __LINE__, task);
  return KVR_RES_OK;
}

// Mirror of kovrabarf_reserverows. Whichever of the two finds both capacities at 0 frees the
// store, so maxnumafe must already be up to date when the column capacity goes to 0.
KVRrescode_enum kovrabarf_reservecols(kvrtaskt *task, int64_t n) {
  smov *s = store(task);
  if (!s) return n == 0 ? KVR_RES_OK : make(task, task->data.afe.maxnumafe, n);
  if (n == 0) {
    if (task->data.afe.maxnumafe == 0) kovrabarf_free(task);
    return KVR_RES_OK;
  }
  if (smov_setmaxnumcol(s, n) != SMOV_OK) return rescode_report_err_space(kSrc, __LINE__, task);
  return KVR_RES_OK;
}

// Without a store there is nothing to extend; make later takes the row count from numafe. The same
// holds for the columns and numbarvar in kovrabarf_appendcols.
void kovrabarf_appendrows(kvrtaskt *task, int64_t num) {
  if (store(task)) smov_appendrows(store(task), num);
}

void kovrabarf_appendcols(kvrtaskt *task, int64_t num) {
  if (store(task)) smov_appendcols(store(task), num);
}

void kovrabarf_permutecols(kvrtaskt *task, const int32_t *order, int64_t *work) {
  if (store(task)) smov_permutecols(store(task), order, work);
}

void kovrabarf_droplastcols(kvrtaskt *task, int32_t num) {
  if (store(task)) smov_removelastcols(store(task), num);
}

// ---------------------------------------------------------------- evaluation

namespace {

// The entries (variables and element ids) of one row in row-list order, in
// scratch arrays of numbarvar entries.
struct rowentries {
  int64_t count = 0;
  int64_t *cols = nullptr, *elems = nullptr;
};

// Arrays of numbarvar entries suffice because a row holds at most one element per variable. They
// belong to b, so row is usable only until b is dropped or destroyed. The store must exist, since
// it is not tested here.
KVRrescode_enum readrow(kvrtaskt *task, int64_t afe, kovradat_arrays &b, rowentries *row) {
  int64_t n = task->data.numbarvar;
  row->cols = b.get<int64_t>(n);
  row->elems = b.get<int64_t>(n);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  return smovcode(task, smov_getrowentries(store(task), afe, &row->count, row->cols, row->elems));
}

}  // namespace

// Computes, for each listed row, the sum over its entries and their terms of weight times the
// product of the term's matrix with the variable's packed block in barx. A row with one entry of
// terms (weight 2, product 3) and (weight -1, product 4) gives 2 * 3 - 4 = 2. An index may be
// listed more than once, since each k has its own output.
KVRrescode_enum kovrabarf_evalrows(kvrtaskt *task, int64_t n, const int64_t *afes,
                                   const double *barx, double *out) {
  // Zeroed before the early return, so that a task without variables or store still yields defined
  // values.
  std::fill_n(out, n, 0.0);
  if (task->data.numbarvar == 0 || !store(task)) return KVR_RES_OK;
  smov *s = store(task);
  kovradat_arrays b(task);
  for (int64_t k = 0; k < n; ++k) {
    rowentries row;
    KVRrescode_enum r = readrow(task, afes[k], b, &row);
    if (r != KVR_RES_OK) return r;
    double sum = 0.0;
    for (int64_t e = 0; e < row.count; ++e) {
      int64_t el = row.elems[e];
      const int64_t *ids = smov_gettermids(s, el);
      const double *w = smov_gettermweights(s, el);
      // barx holds the blocks of all variables one after another; the offset selects the block of
      // this entry's variable.
      const double *x = barx + kovradat_getbarvaroffset(task, static_cast<int32_t>(row.cols[e]));
      for (int64_t t = 0; t < smov_getnumterms(s, el); ++t) {
        double v = 0.0;
        r = kovradef_symmatrescode(kSrc, __LINE__, task,
                                   sossm_dotpacked(task->data.symmat, ids[t], x, &v));
        if (r != KVR_RES_OK) {
          // The partial sum of the failing row is stored; the rows after it keep the 0 from the
          // initial fill.
          out[k] = sum;
          return r;
        }
        sum += w[t] * v;
      }
    }
    out[k] = sum;
    // Gives back this row's scratch before the next row asks for its own; otherwise the arrays of
    // all n rows would pile up until the return.
    b.drop();
  }
  return KVR_RES_OK;
}

// Transpose of kovrabarf_evalrows: each term's matrix, scaled by weight * sigma * y[k], is added
// into the packed block of its variable. With weight 2, sigma -1 and y[k] 3 the matrix enters with
// factor -6. bars is accumulated into and never cleared here, so the caller sets its starting
// value; after a failure it keeps what was added so far.
KVRrescode_enum kovrabarf_addadjoint(kvrtaskt *task, int64_t n, const int64_t *afes,
                                     const double *y, double sigma, double *bars) {
  if (task->data.numbarvar == 0 || !store(task)) return KVR_RES_OK;
  smov *s = store(task);
  for (int64_t k = 0; k < n; ++k) {
    // Declared inside the loop so that the row's scratch is released at the end of each pass,
    // which evalrows achieves with drop.
    kovradat_arrays b(task);
    rowentries row;
    KVRrescode_enum r = readrow(task, afes[k], b, &row);
    for (int64_t e = 0; r == KVR_RES_OK && e < row.count; ++e) {
      int64_t el = row.elems[e];
      const int64_t *ids = smov_gettermids(s, el);
      const double *w = smov_gettermweights(s, el);
      double *x = bars + kovradat_getbarvaroffset(task, static_cast<int32_t>(row.cols[e]));
      for (int64_t t = 0; r == KVR_RES_OK && t < smov_getnumterms(s, el); ++t)
        r = kovradef_symmatrescode(kSrc, __LINE__, task,
                                   sossm_addtopacked(task->data.symmat, ids[t], x,
                                                     w[t] * sigma * y[k]));
    }
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

// Hands the same count pointer to the store for every listed row and does not initialise it, so
// the caller must. With no store it is left as it was.
KVRrescode_enum kovrabarf_countcols(kvrtaskt *task, int64_t n, const int64_t *afes,
                                    int64_t *count) {
  if (!store(task)) return KVR_RES_OK;
  for (int64_t k = 0; k < n; ++k) {
    KVRrescode_enum r = smovcode(task, smov_countrowcols(store(task), afes[k], count));
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

// One pass over all rows in use. Rows of 0, 2 and 3 entries give numrows 2, numentries 5 and
// maxrowentries 3. The two maxima are taken independently and may come from different rows. Any
// output may be NULL, and none is written when a row fails.
KVRrescode_enum kovrabarf_getstats(kvrtaskt *task, int64_t *numrows, int64_t *numentries,
                                   int64_t *numterms, int64_t *maxrowentries,
                                   int64_t *maxrowterms) {
  int64_t rows = 0, entries = 0, terms = 0, maxe = 0, maxt = 0;
  smov *s = store(task);
  // The test of s is part of the loop condition, so a missing store skips the loop and reports
  // zeros.
  for (int64_t i = 0; s && i < task->data.afe.numafe; ++i) {
    int64_t c = 0, t = 0;
    KVRrescode_enum r = smovcode(task, smov_getrowinfo(s, i, &c, &t));
    if (r != KVR_RES_OK) return r;
    if (c > 0) ++rows;
    entries += c;
    terms += t;
    maxe = std::max(maxe, c);
    maxt = std::max(maxt, t);
  }
  if (numrows) *numrows = rows;
  if (numentries) *numentries = entries;
  if (numterms) *numterms = terms;
  if (maxrowentries) *maxrowentries = maxe;
  if (maxrowterms) *maxrowterms = maxt;
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- block triplets of rows

namespace {

// The row's entries ordered by variable.
KVRrescode_enum sortedrow(kvrtaskt *task, int64_t afe, kovradat_arrays &b, rowentries *row) {
  // Sorts an index array rather than the data, because cols and elems have to move together. For
  // cols 7, 2, 5 the order becomes 1, 2, 0, and applying it to both arrays gives cols 2, 5, 7 with
  // their elements still matched.
  KVRrescode_enum r = readrow(task, afe, b, row);
  if (r != KVR_RES_OK) return r;
  int64_t *order = b.get<int64_t>(row->count);
  int64_t *tmp = b.get<int64_t>(row->count);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  for (int64_t e = 0; e < row->count; ++e) order[e] = e;
  const int64_t *cols = row->cols;
  // The comparison reads row->cols, so the sort has to finish before the loop below overwrites
  // that array.
  std::sort(order, order + row->count, [cols](int64_t x, int64_t y) { return cols[x] < cols[y]; });
  for (int64_t *a : {row->cols, row->elems}) {
    for (int64_t e = 0; e < row->count; ++e) tmp[e] = a[order[e]];
    std::copy_n(tmp, row->count, a);
  }
  return KVR_RES_OK;
}

// The triplets of one element into the outputs from *num.
KVRrescode_enum elemtriplets(kvrtaskt *task, int64_t el, int64_t tag, int64_t maxnum,
                             int64_t *num, int64_t *rowout, int32_t *barvar, int32_t *subk,
                             int32_t *subl, double *val) {
  // Appends at position *num and advances it only on success, so successive calls fill the outputs
  // without gaps. With maxnum 10 and *num 7 the room passed on is 3. The value tag goes into
  // rowout for every triplet, which leaves the caller free to choose how the row is labelled.
  smov *s = store(task);
  int64_t at = *num, count = 0;
  // NULL outputs are passed on as NULL instead of being offset, so that they are still recognised
  // as not wanted.
  KVRrescode_enum r = kovrabarcnbara_expandterms(
      task, smov_getnumterms(s, el), smov_gettermids(s, el), smov_gettermweights(s, el),
      maxnum - at, "maxnumtrip", subk ? subk + at : nullptr, subl ? subl + at : nullptr,
      val ? val + at : nullptr, &count);
  if (r != KVR_RES_OK) return r;
  if (rowout) std::fill_n(rowout + at, count, tag);
  if (barvar) std::fill_n(barvar + at, count, static_cast<int32_t>(smov_getelemcol(s, el)));
  *num += count;
  return KVR_RES_OK;
}

}  // namespace

// Appends one row's triplets behind the *num already present, variables ascending. *num is both
// input and output: the caller sets it before the first row and may then call for row after row.
// When an element does not fit, the triplets of the elements before it stay written and counted.
KVRrescode_enum kovrabarf_rowtriplets(kvrtaskt *task, int64_t afe, int64_t tag, int64_t maxnum,
                                      int64_t *num, int64_t *rowout, int32_t *barvar,
                                      int32_t *subk, int32_t *subl, double *val) {
  if (task->data.numbarvar == 0 || !store(task)) return KVR_RES_OK;
  kovradat_arrays b(task);
  rowentries row;
  KVRrescode_enum r = sortedrow(task, afe, b, &row);
  for (int64_t e = 0; r == KVR_RES_OK && e < row.count; ++e)
    r = elemtriplets(task, row.elems[e], tag, maxnum, num, rowout, barvar, subk, subl, val);
  return r;
}

// Adds to *num instead of setting it, which lets KVR_getafebarfnumblocktriplets sum over rows with
// one counter. The order of entries does not affect the count, so the unsorted readrow is enough.
KVRrescode_enum kovrabarf_rowcount(kvrtaskt *task, int64_t afe, int64_t *num) {
  if (task->data.numbarvar == 0 || !store(task)) return KVR_RES_OK;
  smov *s = store(task);
  kovradat_arrays b(task);
  rowentries row;
  KVRrescode_enum r = readrow(task, afe, b, &row);
  for (int64_t e = 0; r == KVR_RES_OK && e < row.count; ++e) {
    int64_t count = 0;
    r = kovrabarcnbara_countterms(task, smov_getnumterms(s, row.elems[e]),
                                  smov_gettermids(s, row.elems[e]), &count);
    *num += count;
  }
  return r;
}

// ---------------------------------------------------------------- putting

namespace {

// The term segment start .. start + count - 1 of lists of length len.
KVRrescode_enum checksegment(kvrtaskt *task, int64_t count, int64_t start, int64_t len) {
  if (count < 0) return rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, count, "numterm");
  if (start < 0) return rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, start, "ptrterm");
  // Written as a subtraction because start + count could overflow for large inputs; start > len is
  // tested first so that len - start is not negative. With len 5 and start 3, a count of 2 passes
  // and a count of 3 is refused.
  if (start > len || count > len - start)
    return rescode_report_err_argument_is_too_large(kSrc, __LINE__, task, count, "numterm");
  return KVR_RES_OK;
}

// Entries e = 0..n-1 of variable vars[e] with the term segments of the lists.
KVRrescode_enum checkentries(kvrtaskt *task, int64_t n, const int32_t *vars,
                             const int64_t *numterm, const int64_t *ptrterm, int64_t lenterm,
                             const int64_t *termidx, const double *termweight, int64_t *total) {
  *total = 0;
  // Checks the segment of every entry before its terms are read, and adds up the term counts in
  // *total. Segments may overlap: two entries that both use start 0 and count 2 of a list of
  // length 2 give a total of 4, so the total can exceed lenterm and is the figure to reserve by.
  if (n > 0 && (!numterm || !ptrterm)) return nullarg(task, !numterm ? "numterm" : "ptrterm");
  if (lenterm > 0 && (!termidx || !termweight)) return nullarg(task, !termidx ? "termidx" : "termweight");
  for (int64_t e = 0; e < n; ++e) {
    KVRrescode_enum r = checksegment(task, numterm[e], ptrterm[e], lenterm);
    // Entries without terms skip the term check, since the lists may be NULL when lenterm is 0.
    if (r == KVR_RES_OK && numterm[e] > 0)
      r = kovradat_checktermlist(task, vars[e], numterm[e], termidx + ptrterm[e],
                                 termweight + ptrterm[e]);
    if (r != KVR_RES_OK) return r;
    *total += numterm[e];
  }
  return KVR_RES_OK;
}

}  // namespace

// Every check runs before smov_append, so a refused argument leaves the store and the solution
// status unchanged. numterm 0 is accepted, and the term arrays may then be NULL.
KVRrescode_enum KVR_putafebarfentry(kvrtask_t task, int64_t afeidx, int32_t barvaridx,
                                    int64_t numterm, const int64_t *termidx,
                                    const double *termweight) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraafe_checkidx(kSrc, __LINE__, task, afeidx);
  if (r == KVR_RES_OK) r = kovradat_checkbarvaridx(task, "barvaridx", barvaridx);
  if (r == KVR_RES_OK && numterm < 0)
    r = rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, numterm, "numterm");
  if (r == KVR_RES_OK && numterm > 0 && (!termidx || !termweight))
    r = nullarg(task, !termidx ? "termidx" : "termweight");
  if (r == KVR_RES_OK) r = kovradat_checktermlist(task, barvaridx, numterm, termidx, termweight);
  if (r != KVR_RES_OK) return r;
  r = smovcode(task, smov_append(store(task), afeidx, barvaridx, numterm, termidx, termweight));
  if (r == KVR_RES_OK) kovrasol_resetstatus(task);
  return r;
}

KVRrescode_enum KVR_putafebarfentrylist(kvrtask_t task, int64_t numafeidx, const int64_t *afeidx,
                                        const int32_t *barvaridx, const int64_t *numterm,
                                        const int64_t *ptrterm, int64_t lenterm,
                                        const int64_t *termidx, const double *termweight) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // Counts below 1 end here with whatever kovradat_checkcount answers, before any array is looked
  // at.
  if (numafeidx < 1) return kovradat_checkcount(task, numafeidx, "numafeidx");
  if (!afeidx || !barvaridx) return nullarg(task, !afeidx ? "afeidx" : "barvaridx");
  KVRrescode_enum r = kovraafe_checkidxlist(task, 0, numafeidx, afeidx, "afeidx");
  if (r == KVR_RES_OK) r = kovradat_checkbarvarlistuniq(task, 0, numafeidx, "barvaridxlist", barvaridx);
  int64_t total = 0;
  if (r == KVR_RES_OK)
    r = checkentries(task, numafeidx, barvaridx, numterm, ptrterm, lenterm, termidx, termweight,
                     &total);
  if (r != KVR_RES_OK) return r;
  kovradat_arrays b(task);
  int64_t *cols = b.get<int64_t>(numafeidx);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  // The store takes 64-bit column indices while the interface has 32-bit ones, hence the widened
  // copy.
  for (int64_t e = 0; e < numafeidx; ++e) cols[e] = barvaridx[e];
  // The whole list goes to the store in one call after all entries have been checked, so a bad
  // entry late in the list does not leave the earlier ones applied.
  r = smovcode(task, smov_appendlist(store(task), numafeidx, afeidx, cols, numterm, ptrterm,
                                     termidx, termweight));
  if (r == KVR_RES_OK) kovrasol_resetstatus(task);
  return r;
}

// Replaces a whole row: the old entries are cleared and the given ones appended in the given
// order. numentr 0 simply empties the row.
KVRrescode_enum KVR_putafebarfrow(kvrtask_t task, int64_t afeidx, int32_t numentr,
                                  const int32_t *barvaridx, const int64_t *numterm,
                                  const int64_t *ptrterm, int64_t lenterm, const int64_t *termidx,
                                  const double *termweight) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraafe_checkidx(kSrc, __LINE__, task, afeidx);
  if (r == KVR_RES_OK && numentr < 0)
    r = rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, numentr, "numentr");
  if (r == KVR_RES_OK && numentr > 0 && !barvaridx) r = nullarg(task, "barvaridx");
  if (r == KVR_RES_OK) r = kovradat_checkbarvarlistuniq(task, 1, numentr, "barvaridx", barvaridx);
  int64_t total = 0;
  if (r == KVR_RES_OK)
    r = checkentries(task, numentr, barvaridx, numterm, ptrterm, lenterm, termidx, termweight,
                     &total);
  if (r != KVR_RES_OK) return r;
  smov *s = store(task);
  // With room for every entry and term reserved, the puts cannot fail.
  if ((r = smovcode(task, smov_reserve(s, numentr, total))) != KVR_RES_OK) return r;
  smov_clearrow(s, afeidx);
  for (int32_t e = 0; e < numentr; ++e) {
    int32_t status = smov_append(s, afeidx, barvaridx[e], numterm[e], termidx + ptrterm[e],
                                 termweight + ptrterm[e]);
    kovrasys_taskassert(task, kSrc, __LINE__, status == SMOV_OK);
  }
  kovrasol_resetstatus(task);
  return KVR_RES_OK;
}

// Turns loose triplets into entries: they are grouped by row and variable, each group becomes one
// new matrix in the symmetric-matrix store, and the entry of that row and variable is put as this
// matrix with weight 1.
KVRrescode_enum KVR_putafebarfblocktriplet(kvrtask_t task, int64_t numtrip, const int64_t *afeidx,
                                           const int32_t *barvaridx, const int32_t *subk,
                                           const int32_t *subl, const double *valkl) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numtrip < 1) return kovradat_checkcount(task, numtrip, "numtrip");
  if (!afeidx || !barvaridx || !subk || !subl || !valkl)
    return nullarg(task, !afeidx ? "afeidx" : !barvaridx ? "barvaridx" : !subk ? "subk"
                                                          : !subl ? "subl" : "valkl");
  KVRrescode_enum r = kovraafe_checkidxlist(task, 0, numtrip, afeidx, "afeidx");
  if (r == KVR_RES_OK) r = kovradat_checkbarvarlistuniq(task, 0, numtrip, "barvaridx", barvaridx);
  if (r == KVR_RES_OK) r = kovradat_checkblockindex(task, numtrip, barvaridx, "blkidxk", subk);
  if (r == KVR_RES_OK) r = kovradat_checkblockindex(task, numtrip, barvaridx, "blkidxl", subl);
  if (r != KVR_RES_OK) return r;

  kovradat_arrays b(task);
  // Four keys per triplet. Row and variable come first so that the triplets of one entry end up
  // adjacent; k and l follow so that equal positions within an entry are adjacent too.
  int64_t *keys = b.get<int64_t>(4 * numtrip);
  int64_t *perm = b.get<int64_t>(numtrip);
  int32_t *rk = b.get<int32_t>(numtrip);
  int32_t *rl = b.get<int32_t>(numtrip);
  double *rv = b.get<double>(numtrip);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  for (int64_t t = 0; t < numtrip; ++t) {
    int64_t *key = keys + 4 * t;
    key[0] = afeidx[t];
    key[1] = barvaridx[t];
    key[2] = subk[t];
    key[3] = subl[t];
  }
  if ((r = kovrabarcnbara_group(task, numtrip, 4, keys, perm)) != KVR_RES_OK) return r;
  // Because of the grouping, comparing neighbours finds every repeated position. Equal items keep
  // their input order, so perm[t - 1] is the earlier occurrence. This runs before the first matrix
  // is appended, so a duplicate leaves the task as it was.
  for (int64_t t = 1; t < numtrip; ++t) {
    const int64_t *x = keys + 4 * perm[t - 1], *y = keys + 4 * perm[t];
    if (std::equal(x, x + 4, y))
      return rescode_report_err_sym_mat_duplicate(kSrc, __LINE__, task, subk[perm[t]],
                                                  subl[perm[t]], perm[t - 1], perm[t]);
  }
  const double one = 1.0;
  // Each pass handles one run s .. t - 1 of equal row and variable. Input pairs (5,0), (2,1),
  // (5,0) are permuted to 0, 2, 1, giving a first run of two triplets for (5,0) and a second of
  // one for (2,1). The rk, rl and rv arrays are refilled from 0 for each run; numtrip entries
  // cover even a single run of everything.
  for (int64_t s = 0; s < numtrip;) {
    int64_t i = afeidx[perm[s]], t = s;
    int32_t j = barvaridx[perm[s]];
    for (; t < numtrip && afeidx[perm[t]] == i && barvaridx[perm[t]] == j; ++t) {
      rk[t - s] = subk[perm[t]];
      rl[t - s] = subl[perm[t]];
      rv[t - s] = valkl[perm[t]];
    }
    int64_t idx = 0;
    r = KVR_appendsparsesymmat(task, task->data.barvardim[j], t - s, rk, rl, rv, &idx);
    if (r == KVR_RES_OK) r = KVR_putafebarfentry(task, i, j, 1, &idx, &one);
    // Returns at once without undoing anything: entries put for earlier runs remain, as does a
    // matrix appended for this run.
    if (r != KVR_RES_OK) return r;
    s = t;
  }
  return KVR_RES_OK;
}

// The parameter's own address serves as a list of length one, so the index check and the status
// reset happen in the list version.
KVRrescode_enum KVR_emptyafebarfrow(kvrtask_t task, int64_t afeidx) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return KVR_emptyafebarfrowlist(task, 1, &afeidx);
}

KVRrescode_enum KVR_emptyafebarfrowlist(kvrtask_t task, int64_t numafeidx,
                                        const int64_t *afeidxlist) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // An empty list, or a negative count, is accepted as nothing to do, and the solution status is
  // then kept.
  if (numafeidx < 1) return KVR_RES_OK;
  if (!afeidxlist) return nullarg(task, "afeidxlist");
  KVRrescode_enum r = kovraafe_checkidxlist(task, 0, numafeidx, afeidxlist, "afeidxlist");
  if (r != KVR_RES_OK) return r;
  smov_clearrows64(store(task), numafeidx, afeidxlist);
  kovrasol_resetstatus(task);
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- reading

KVRrescode_enum KVR_getafebarfnumrowentries(kvrtask_t task, int64_t afeidx, int32_t *numentr) {
  return KVR_getafebarfrowinfo(task, afeidx, numentr, nullptr);
}

// Gives the sizes a caller needs for the arrays of KVR_getafebarfrow: numentr for the per-entry
// arrays, numterm for termidx and termweight. Either output may be NULL, and neither is written on
// failure.
KVRrescode_enum KVR_getafebarfrowinfo(kvrtask_t task, int64_t afeidx, int32_t *numentr,
                                      int64_t *numterm) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraafe_checkidx(kSrc, __LINE__, task, afeidx);
  int64_t count = 0, terms = 0;
  if (r == KVR_RES_OK) r = smovcode(task, smov_getrowinfo(store(task), afeidx, &count, &terms));
  if (r != KVR_RES_OK) return r;
  if (numentr) *numentr = static_cast<int32_t>(count);
  if (numterm) *numterm = terms;
  return KVR_RES_OK;
}

// Returns the entries in row-list order, not sorted by variable, with their terms packed one after
// another. Entries of 2, 0 and 3 terms get ptrterm 0, 2, 2 and fill 5 term positions. The result
// has the layout KVR_putafebarfrow accepts, with the total term count as lenterm. Each output may
// be NULL; no lengths are passed, so the caller has to size the arrays beforehand.
KVRrescode_enum KVR_getafebarfrow(kvrtask_t task, int64_t afeidx, int32_t *barvaridx,
                                  int64_t *ptrterm, int64_t *numterm, int64_t *termidx,
                                  double *termweight) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraafe_checkidx(kSrc, __LINE__, task, afeidx);
  if (r != KVR_RES_OK) return r;
  kovradat_arrays b(task);
  rowentries row;
  if ((r = readrow(task, afeidx, b, &row)) != KVR_RES_OK) return r;
  smov *s = store(task);
  int64_t at = 0;
  for (int64_t e = 0; e < row.count; ++e) {
    int64_t el = row.elems[e], n = smov_getnumterms(s, el);
    if (barvaridx) barvaridx[e] = static_cast<int32_t>(row.cols[e]);
    if (ptrterm) ptrterm[e] = at;
    if (numterm) numterm[e] = n;
    if (termidx) std::copy_n(smov_gettermids(s, el), n, termidx + at);
    if (termweight) std::copy_n(smov_gettermweights(s, el), n, termweight + at);
    at += n;
  }
  return KVR_RES_OK;
}

namespace {

// Every element, variable by variable, each variable's by ascending AFE.
KVRrescode_enum colmajor(kvrtaskt *task, kovradat_arrays &b, int64_t *count, int64_t **elems) {
  // The element list is owned by b and must not be used after b is gone. ptr gets one position
  // more than there are columns and is not handed back, since callers only need the sequence of
  // elements.
  smov *s = store(task);
  KVRrescode_enum r = smovcode(task, smov_getnumelems(s, count));
  if (r != KVR_RES_OK) return r;
  int64_t *ptr = b.get<int64_t>(smov_getnumcol(s) + 1);
  *elems = b.get<int64_t>(*count);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  return smovcode(task, smov_colmajor(s, 1, ptr, *elems));
}

}  // namespace

KVRrescode_enum KVR_getafebarfnumblocktriplets(kvrtask_t task, int64_t *numtrip) {
  // Set before the task is checked, so the output is 0 on every error path; the total is written
  // only when all rows were counted.
  if (numtrip) *numtrip = 0;
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (task->data.numbarvar == 0 || !store(task)) return KVR_RES_OK;
  int64_t total = 0;
  KVRrescode_enum r = KVR_RES_OK;
  for (int64_t i = 0; r == KVR_RES_OK && i < task->data.afe.numafe; ++i)
    r = kovrabarf_rowcount(task, i, &total);
  if (r == KVR_RES_OK && numtrip) *numtrip = total;
  return r;
}

// Lists all triplets variable by variable, unlike kovrabarf_rowtriplets, which works along a
// single row. numtrip is mandatory, while the other outputs may be NULL.
KVRrescode_enum KVR_getafebarfblocktriplet(kvrtask_t task, int64_t maxnumtrip, int64_t *numtrip,
                                           int64_t *afeidx, int32_t *barvaridx, int32_t *subk,
                                           int32_t *subl, double *valkl) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!numtrip) return nullarg(task, "numtrip");
  *numtrip = 0;
  if (task->data.numbarvar == 0 || !store(task)) return KVR_RES_OK;
  // Room for all of them, or nothing is written.
  int64_t total = 0;
  KVRrescode_enum r = KVR_getafebarfnumblocktriplets(task, &total);
  if (r != KVR_RES_OK) return r;
  // Counting first costs a second pass over the store but gives the complete total up front;
  // elemtriplets alone would notice the shortage only after filling part of the arrays.
  if (maxnumtrip < total)
    return rescode_report_err_arg_is_too_small(kSrc, __LINE__, task, maxnumtrip, "maxnumtrip");
  kovradat_arrays b(task);
  int64_t count = 0, *elems = nullptr, num = 0;
  if ((r = colmajor(task, b, &count, &elems)) != KVR_RES_OK) return r;
  smov *s = store(task);
  // The element's own row serves as the tag, so afeidx receives real expression indices.
  for (int64_t e = 0; r == KVR_RES_OK && e < count; ++e)
    r = elemtriplets(task, elems[e], smov_getelemrow(s, elems[e]), maxnumtrip, &num, afeidx,
                     barvaridx, subk, subl, valkl);
  *numtrip = num;
  return r;
}

// ---------------------------------------------------------------- clone

KVRrescode_enum kovrabarf_clone(kvrtaskt *target, kvrtaskt *source) {
  // Copies through the public getter and setter, so every row is checked against the target. The
  // target must therefore already have its expressions, variables and matrices, and since term ids
  // are copied unchanged they have to denote the same matrices there.
  if (!store(source) || source->data.numbarvar == 0) return KVR_RES_OK;
  // Row by row, so that every row keeps the order of its entries.
  KVRrescode_enum r = KVR_RES_OK;
  for (int64_t i = 0; r == KVR_RES_OK && i < source->data.afe.numafe; ++i) {
    int32_t n = 0;
    int64_t terms = 0;
    r = KVR_getafebarfrowinfo(source, i, &n, &terms);
    // Empty rows are skipped without touching the target's row, which relies on that row being
    // empty already. After a failure the continue leads to the loop condition, which ends the
    // loop.
    if (r != KVR_RES_OK || n == 0) continue;
    // Scratch for one row, taken from the target and released at the end of each pass.
    kovradat_arrays b(target);
    int32_t *vars = b.get<int32_t>(n);
    int64_t *ptr = b.get<int64_t>(n);
    int64_t *cnt = b.get<int64_t>(n);
    int64_t *ids = b.get<int64_t>(terms);
    double *w = b.get<double>(terms);
    if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, target);
    r = KVR_getafebarfrow(source, i, vars, ptr, cnt, ids, w);
    if (r == KVR_RES_OK) r = KVR_putafebarfrow(target, i, n, vars, cnt, ptr, terms, ids, w);
  }
  return r;
}
