/*
 * Keeps the symmetric-matrix terms of a task's bar variables in two sparse stores: barC with a
 * single row, and barA with a row per constraint, both with a column per bar variable. An entry at
 * a position is a list of matrix indexes with weights, the matrices themselves staying in the
 * task's symmat storage. The hooks keep the stores in step as constraints and bar variables are
 * resized, appended, removed or cloned, and the two stores are created and freed together. The put
 * functions check their arguments, write entries and then reset the solution status. The read
 * functions either address one log entry by its index or build a sorted view first, and block
 * triplets are formed by expanding and merging an entry's terms.
 */
#include "api/kovrabarcnbara.h"

#include <algorithm>
#include <cstdio>

#include "api/kovra.h"
#include "api/kovrasymmat.h"
#include "api/rescode.h"
#include "cpub/hyposm.h"
#include "cpub/sossm.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/api/kovrabarcnbara";

hyposm *kovrabarcnbara_getbarcstore(const kvrtaskt *task) { return task->data.barc; }
hyposm *kovrabarcnbara_getbarastore(const kvrtaskt *task) { return task->data.bara; }

// A missing store means that there is no capacity for bar variables, so it counts as room for 0
// terms.
int64_t kovrabarcnbara_getbarcmaxterms(const kvrtaskt *task) {
  return task->data.barc ? hyposm_getmaxterms(task->data.barc) : 0;
}

int64_t kovrabarcnbara_getbaramaxterms(const kvrtaskt *task) {
  return task->data.bara ? hyposm_getmaxterms(task->data.bara) : 0;
}

// j is not checked here, so the caller must pass an index that is already known to be in range.
int32_t kovrabarcnbara_getbarvardim(const kvrtaskt *task, int32_t j) {
  return task->data.barvardim[j];
}

// Turns a status of the store into a response code. Success and lack of memory are the two
// expected outcomes; anything else trips the task assertion and comes back as an internal error.
KVRrescode_enum kovrabarcnbara_storerescode(kvrtaskt *task, int32_t status) {
  if (status == HYPOSM_OK) return KVR_RES_OK;
  if (status == HYPOSM_NOMEMORY) return KVR_RES_ERR_SPACE;
  // Rows and columns were checked before the store was asked.
  kovrasys_taskassert(task, kSrc, __LINE__, 0);
  return KVR_RES_ERR_INTERNAL;
}

// ---------------------------------------------------------------- hooks

void kovrabarcnbara_free(kvrtaskt *task) {
  hyposm_free(&task->data.barc);
  hyposm_free(&task->data.bara);
}

// n is the new capacity, not the number of bar variables. Zero drops both stores, the first
// nonzero n creates them, and later calls move only the column capacity.
KVRrescode_enum kovrabarcnbara_resizebarvars(kvrtaskt *task, int32_t n) {
  taskdata &d = task->data;
  if (n == 0) {
    kovrabarcnbara_free(task);
    return KVR_RES_OK;
  }
  if (!d.barc) {
    hyposm *c = hyposm_create(task->sys, d.symmat, 1, n, 0);
    // barA is tried only when barC was created, so the single test of a below catches the failure
    // of either one.
    hyposm *a = c ? hyposm_create(task->sys, d.symmat, d.maxnumcon, n, 0) : nullptr;
    if (!a) {
      hyposm_free(&c);
      return rescode_report_err_space(kSrc, __LINE__, task);
    }
    // New stores start empty and must catch up with what the task already holds: one row for barC,
    // the present constraints for barA, and the present bar variables with their dimensions for
    // both.
    hyposm_appendrows(c, 1);
    hyposm_appendrows(a, d.numcon);
    hyposm_appendcols(c, d.numbarvar, d.barvardim);
    hyposm_appendcols(a, d.numbarvar, d.barvardim);
    // The task gets the stores only once both exist, so a failed creation never leaves it with one
    // of the two.
    d.barc = c;
    d.bara = a;
    return KVR_RES_OK;
  }
  // Both dimension arrays are obtained before either store is touched. A shortage therefore leaves
  // barC and barA at the same old column capacity.
  kovradat_arrays b(task);
  int32_t *dc = b.get<int32_t>(n);
  int32_t *da = b.get<int32_t>(n);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  // From here the arrays go to the stores, so the scratch set has to let go of them first.
  b.forget();
  hyposm_setmaxnumcol(d.barc, n, dc);
  hyposm_setmaxnumcol(d.bara, n, da);
  return KVR_RES_OK;
}

// Only barA has a row per constraint; barC stays at its one row, so the constraint hooks leave it
// alone.
void kovrabarcnbara_resizecons(kvrtaskt *task, int32_t n) {
  if (task->data.bara) hyposm_setmaxnumrow(task->data.bara, n);
}

void kovrabarcnbara_appendcons(kvrtaskt *task, int32_t num) {
  if (task->data.bara) hyposm_appendrows(task->data.bara, num);
}

void kovrabarcnbara_appendbarvars(kvrtaskt *task, int32_t num, const int32_t *dims) {
  // Testing barC is enough for both stores, since they exist together or not at all.
  if (!task->data.barc) return;
  hyposm_appendcols(task->data.barc, num, dims);
  hyposm_appendcols(task->data.bara, num, dims);
}

void kovrabarcnbara_removecons(kvrtaskt *task, const int32_t *inverse) {
  if (task->data.bara) hyposm_remaprows(task->data.bara, inverse);
}

void kovrabarcnbara_droplastcons(kvrtaskt *task, int32_t num) {
  if (task->data.bara) hyposm_removelastrows(task->data.bara, num);
}

// inverse is handed to the store to move its entries, while order[k] names the old column that
// becomes column k. work needs room for the store's column count as it stands after the remapping.
void kovrabarcnbara_removebarvars(kvrtaskt *task, const int32_t *order, const int32_t *inverse,
                                  int32_t *work) {
  taskdata &d = task->data;
  if (!d.barc) return;
  // The dimensions go through work because an in-place copy would overwrite values still to be
  // read. With dimensions 2, 3, 4 and order 2, 0, 1 the result is 4, 2, 3; in place, column 1
  // would read the 4 just written to column 0.
  for (hyposm *h : {d.barc, d.bara}) {
    hyposm_remapcols(h, inverse);
    // Each column keeps the dimension of its variable.
    for (int32_t k = 0; k < h->numcol; ++k) work[k] = h->coldim[order[k]];
    std::copy_n(work, h->numcol, h->coldim);
  }
}

void kovrabarcnbara_droplastbarvars(kvrtaskt *task, int32_t num) {
  if (!task->data.barc) return;
  hyposm_removelastcols(task->data.barc, num);
  hyposm_removelastcols(task->data.bara, num);
}

// Replaces the target's stores by copies of the source's. Nothing happens when the source has no
// bar variables or either side has no store, so the target must have been given its bar variable
// capacity beforehand.
KVRrescode_enum kovrabarcnbara_clone(kvrtaskt *target, kvrtaskt *source) {
  taskdata &t = target->data;
  const taskdata &s = source->data;
  if (s.numbarvar == 0 || !s.barc || !t.barc) return KVR_RES_OK;
  // The copies are made with the target's system environment and symmat storage, so they refer to
  // the target's matrices and not to the source's.
  hyposm *c = hyposm_clone(target->sys, t.symmat, s.barc);
  hyposm *a = c ? hyposm_clone(target->sys, t.symmat, s.bara) : nullptr;
  kovradat_arrays b(target);
  int32_t *dc = b.get<int32_t>(t.maxnumbarvar);
  int32_t *da = b.get<int32_t>(t.maxnumbarvar);
  // Every allocation is settled before the target changes: a shortage drops the partial copies and
  // leaves the target's old stores in place.
  if (!a || !b.ok()) {
    hyposm_free(&c);
    hyposm_free(&a);
    return rescode_report_err_space(kSrc, __LINE__, target);
  }
  b.forget();
  // The copies take the target's capacities, which may differ from the source's.
  hyposm_setmaxnumcol(c, t.maxnumbarvar, dc);
  hyposm_setmaxnumcol(a, t.maxnumbarvar, da);
  // Only barA follows the constraint capacity; barC needs no more than its one row.
  hyposm_setmaxnumrow(a, t.maxnumcon);
  kovrabarcnbara_free(target);
  t.barc = c;
  t.bara = a;
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- grouping

KVRrescode_enum kovrabarcnbara_group(kvrtaskt *task, int64_t n, int32_t nkeys,
                                     const int64_t *keys, int64_t *perm) {
  // Fills perm so that items with equal keys are adjacent and groups come in the order of their
  // first item, at each key level in turn. For keys (5,1), (3,2), (5,0) the answer is 0, 2, 1:
  // item 2 joins item 0 because both start with 5, and item 1 follows.
  if (n < 1) return KVR_RES_OK;
  kovradat_arrays b(task);
  // first[l * n + e]: the first item (by input position) with e's first l + 1 keys.
  int64_t *first = b.get<int64_t>(n * nkeys);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  auto key = [keys, nkeys](int64_t e, int32_t l) { return keys[e * nkeys + l]; };
  for (int64_t e = 0; e < n; ++e) perm[e] = e;
  // Sorting by key value makes the items that share a prefix a contiguous run, at each prefix
  // length. The order of the runs is still by value here: the example gives 1, 2, 0.
  std::sort(perm, perm + n, [&](int64_t x, int64_t y) {
    for (int32_t l = 0; l < nkeys; ++l)
      if (key(x, l) != key(y, l)) return key(x, l) < key(y, l);
    return x < y;
  });
  // For each prefix length the runs are walked and every member is marked with the smallest input
  // position in its run. In the example, level 0 marks items 0 and 2 with 0 and item 1 with 1.
  for (int32_t l = 0; l < nkeys; ++l) {
    for (int64_t s = 0; s < n;) {
      // The run's first element need not have the smallest position, because later keys decided
      // the order within the run. Hence low is taken over the whole run.
      int64_t t = s + 1, low = perm[s];
      auto sameprefix = [&](int64_t x, int64_t y) {
        for (int32_t m = 0; m <= l; ++m)
          if (key(x, m) != key(y, m)) return false;
        return true;
      };
      while (t < n && sameprefix(perm[s], perm[t])) low = std::min(low, perm[t++]);
      for (int64_t u = s; u < t; ++u) first[l * n + perm[u]] = low;
      s = t;
    }
  }
  // Comparing the marks instead of the keys orders the groups by first appearance. Items equal in
  // all keys have equal marks at each level and fall back to input position, so duplicates end up
  // adjacent with the earlier one first.
  std::sort(perm, perm + n, [&](int64_t x, int64_t y) {
    for (int32_t l = 0; l < nkeys; ++l)
      if (first[l * n + x] != first[l * n + y]) return first[l * n + x] < first[l * n + y];
    return x < y;
  });
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- expansion

namespace {

// Total stored entries of the terms' matrices.
int64_t termsnnz(kvrtaskt *task, int64_t nterms, const int64_t *ids) {
  // Positions shared by several matrices are counted once per matrix, so this is an upper bound on
  // the merged count and serves as the scratch size.
  int64_t total = 0;
  for (int64_t t = 0; t < nterms; ++t) total += sossm_getnnz(task->data.symmat, ids[t]);
  return total;
}

// The terms' weighted triplets into k, l, v (termsnnz entries), one matrix
// after another; with several matrices, sorted by (k, l) and merged. Answers
// the number of triplets, or -1 when scratch is missing.
int64_t gather(kvrtaskt *task, int64_t nterms, const int64_t *ids, const double *weights,
               int32_t *k, int32_t *l, double *v) {
  int64_t at = 0;
  for (int64_t t = 0; t < nterms; ++t) {
    int64_t nnz = 0;
    // A null v asks for the positions alone. The weights are then not read either, which lets the
    // counting pass leave them out.
    sossm_getmatrix(task->data.symmat, ids[t], &nnz, k + at, l + at, v ? v + at : nullptr);
    if (v)
      for (int64_t p = at; p < at + nnz; ++p) v[p] *= weights[t];
    at += nnz;
  }
  // A single matrix is left in the order in which it is stored, without sorting or merging.
  if (nterms < 2) return at;
  kovradat_arrays b(task);
  int64_t *order = b.get<int64_t>(at);
  int32_t *sk = b.get<int32_t>(at);
  int32_t *sl = b.get<int32_t>(at);
  double *sv = v ? b.get<double>(at) : nullptr;
  // Nothing is reported here; the callers turn -1 into an out of space error.
  if (!b.ok()) return -1;
  for (int64_t p = 0; p < at; ++p) order[p] = p;
  // Sorting indexes keeps k, l and v unmoved, so the merge below can read all three through order.
  std::sort(order, order + at, [k, l](int64_t x, int64_t y) {
    return k[x] != k[y] ? k[x] < k[y] : l[x] < l[y];
  });
  int64_t m = 0;
  for (int64_t p = 0; p < at; ++p) {
    int64_t e = order[p];
    // Equal positions are neighbours after the sort, so comparing with the last written triplet
    // suffices. With (0,0) value 2, (1,0) value 4 and (1,0) value 3 the result is (0,0) value 2
    // and (1,0) value 7. A sum that cancels to zero still keeps its triplet, so the count depends
    // on positions alone.
    if (m > 0 && sk[m - 1] == k[e] && sl[m - 1] == l[e]) {
      if (v) sv[m - 1] += v[e];
      continue;
    }
    sk[m] = k[e];
    sl[m] = l[e];
    if (v) sv[m] = v[e];
    ++m;
  }
  std::copy_n(sk, m, k);
  std::copy_n(sl, m, l);
  if (v) std::copy_n(sv, m, v);
  return m;
}

}  // namespace

// Counts the triplets that kovrabarcnbara_expandterms would produce for the same terms, so the two
// must follow the same merging rule.
KVRrescode_enum kovrabarcnbara_countterms(kvrtaskt *task, int64_t nterms, const int64_t *ids,
                                          int64_t *count) {
  *count = 0;
  if (nterms < 1) return KVR_RES_OK;
  // One matrix needs no merging, which agrees with gather's early exit and saves the scratch.
  if (nterms == 1) {
    *count = sossm_getnnz(task->data.symmat, ids[0]);
    return KVR_RES_OK;
  }
  int64_t total = termsnnz(task, nterms, ids);
  kovradat_arrays b(task);
  int32_t *k = b.get<int32_t>(total);
  int32_t *l = b.get<int32_t>(total);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  int64_t m = gather(task, nterms, ids, nullptr, k, l, nullptr);
  if (m < 0) return rescode_report_err_space(kSrc, __LINE__, task);
  *count = m;
  return KVR_RES_OK;
}

// Writes the weighted sum of the terms as triplets. The output arrays may be null one by one, and
// count stays 0 on failure.
KVRrescode_enum kovrabarcnbara_expandterms(kvrtaskt *task, int64_t nterms, const int64_t *ids,
                                           const double *weights, int64_t room,
                                           const char *argname, int32_t *subk, int32_t *subl,
                                           double *val, int64_t *count) {
  *count = 0;
  // Scratch is sized for the unmerged total, while the caller needs room only for the merged
  // count. In the case of three triplets that merge to two, a room of 2 is enough.
  int64_t total = termsnnz(task, nterms, ids);
  kovradat_arrays b(task);
  int32_t *k = b.get<int32_t>(total);
  int32_t *l = b.get<int32_t>(total);
  double *v = b.get<double>(total);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  int64_t m = gather(task, nterms, ids, weights, k, l, v);
  if (m < 0) return rescode_report_err_space(kSrc, __LINE__, task);
  // The size is known only after merging, so the check comes here, before anything is copied into
  // the caller's arrays.
  if (room < m) return rescode_report_err_arg_is_too_small(kSrc, __LINE__, task, room, argname);
  if (subk) std::copy_n(k, m, subk);
  if (subl) std::copy_n(l, m, subl);
  if (val) std::copy_n(v, m, val);
  *count = m;
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- putting

namespace {

KVRrescode_enum nullarg(kvrtaskt *task, const char *name) {
  return rescode_report_err_null_pointer(kSrc, __LINE__, task, name);
}

KVRrescode_enum negative(kvrtaskt *task, int64_t value, const char *name) {
  return rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, value, name);
}

// A term list of num terms: present when num > 0, num not negative.
KVRrescode_enum checkterms(kvrtaskt *task, int64_t num, const int64_t *sub, const double *weights) {
  if (num < 0) return negative(task, num, "num");
  if (num > 0 && !sub) return nullarg(task, "sub");
  if (num > 0 && !weights) return nullarg(task, "weights");
  return KVR_RES_OK;
}

// Writes one entry and resets the solution status, since the stored solutions belong to the data
// as it was. When the store refuses, the status stays as it is.
KVRrescode_enum putentry(kvrtaskt *task, hyposm *h, int32_t i, int32_t j, int64_t num,
                         const int64_t *sub, const double *weights) {
  KVRrescode_enum r = kovrabarcnbara_storerescode(task, hyposm_putentry(h, i, j, num, sub, weights));
  if (r == KVR_RES_OK) kovrasol_resetstatus(task);
  return r;
}

}  // namespace

KVRrescode_enum KVR_putbarcj(kvrtask_t task, int32_t j, int64_t num, const int64_t *sub,
                             const double *weights) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovradat_checkbarvaridx(task, "barvaridx", j);
  // j is checked first because the check of the matrix list takes it as an argument; the same
  // order holds for barA below.
  if (r == KVR_RES_OK) r = checkterms(task, num, sub, weights);
  if (r == KVR_RES_OK) r = kovradat_checksymmatlist(task, j, "idx", num, sub);
  if (r == KVR_RES_OK) r = kovradat_checkweights(task, "weights", num, weights);
  if (r != KVR_RES_OK) return r;
  // Row 0 is the only row of barC.
  return putentry(task, task->data.barc, 0, j, num, sub, weights);
}

KVRrescode_enum KVR_putbaraij(kvrtask_t task, int32_t i, int32_t j, int64_t num,
                              const int64_t *sub, const double *weights) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovradat_checkconidx(task, "i", i);
  if (r == KVR_RES_OK) r = kovradat_checkbarvaridx(task, "j", j);
  if (r == KVR_RES_OK) r = checkterms(task, num, sub, weights);
  if (r == KVR_RES_OK) r = kovradat_checksymmatlist(task, j, "sub", num, sub);
  if (r == KVR_RES_OK) r = kovradat_checkweights(task, "alpha", num, weights);
  if (r != KVR_RES_OK) return r;
  return putentry(task, task->data.bara, i, j, num, sub, weights);
}

// The terms of position t are those from alphaptrb[t] up to but not including alphaptre[t]. With
// starts 0, 2 and ends 2, 3 the first position gets terms 0 and 1 and the second gets term 2.
KVRrescode_enum KVR_putbaraijlist(kvrtask_t task, int64_t num, const int32_t *subi,
                                  const int32_t *subj, const int64_t *alphaptrb,
                                  const int64_t *alphaptre, const int64_t *matidx,
                                  const double *weights) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num < 1) return kovradat_checkcount(task, num, "num");
  if (!subi || !subj || !alphaptrb || !alphaptre)
    return nullarg(task, !subi ? "subi" : !subj ? "subj" : !alphaptrb ? "alphaptrb" : "alphaptre");
  // Each position is checked and stored before the next is looked at. An error therefore stops the
  // loop with the earlier positions already written.
  for (int64_t t = 0; t < num; ++t) {
    if (alphaptrb[t] < 0) return negative(task, alphaptrb[t], "alphaptrb");
    if (alphaptre[t] < alphaptrb[t]) return negative(task, alphaptre[t], "alphaptre");
    int64_t n = alphaptre[t] - alphaptrb[t];
    // An empty range passes null for both arrays, which checkterms accepts for zero terms.
    KVRrescode_enum r = KVR_putbaraij(task, subi[t], subj[t], n, n ? matidx + alphaptrb[t] : nullptr,
                                      n ? weights + alphaptrb[t] : nullptr);
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putbararowlist(kvrtask_t task, int64_t num, const int32_t *subi,
                                   const int64_t *ptrb, const int64_t *ptre, const int32_t *subj,
                                   const int64_t *nummat, const int64_t *matidx,
                                   const double *weights) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num < 1) return kovradat_checkcount(task, num, "num");
  // The store takes a 32-bit row count, so num must fit before anything else is done.
  int32_t rows = 0;
  KVRrescode_enum r = kovrasys_toint32(task, kSrc, __LINE__, &rows, num);
  if (r != KVR_RES_OK) return r;
  if (!subi || !ptrb || !ptre) return nullarg(task, !subi ? "subi" : !ptrb ? "ptrb" : "ptre");
  r = kovradat_checkconlist(task, num, subi, "subi");
  if (r != KVR_RES_OK) return r;
  // Unlike the position arrays, the terms have no start pointers: at is advanced by each nummat.
  // With counts 2, 1, 3 the positions use terms 0 to 1, term 2 and terms 3 to 5.
  int64_t at = 0;  // the terms of all positions follow one another
  for (int64_t t = 0; t < num; ++t) {
    if (ptrb[t] < 0) return negative(task, ptrb[t], "ptrb");
    if (ptre[t] < ptrb[t]) return negative(task, ptre[t], "ptre");
    if (ptre[t] > ptrb[t] && (!subj || !nummat)) return nullarg(task, !subj ? "subj" : "nummat");
    for (int64_t p = ptrb[t]; p < ptre[t]; ++p) {
      // A negative count must be refused before it is added to at, or later positions would be
      // checked against the wrong terms.
      if (nummat[p] < 0) return negative(task, nummat[p], "nummat");
      r = kovradat_checkbarvaridx(task, "subj", subj[p]);
      // The term arrays are required only at a position that has terms.
      if (r == KVR_RES_OK && nummat[p] > 0 && (!matidx || !weights))
        r = nullarg(task, !matidx ? "matidx" : "weights");
      if (r == KVR_RES_OK) r = kovradat_checksymmatlist(task, subj[p], "matidx", nummat[p], matidx + at);
      if (r == KVR_RES_OK) r = kovradat_checkweights(task, "weights", nummat[p], weights + at);
      if (r != KVR_RES_OK) return r;
      at += nummat[p];
    }
  }
  // The store validates and reserves everything before it changes.
  r = kovrabarcnbara_storerescode(task, hyposm_putrowlist(task->data.bara, rows, subi, ptrb, ptre,
                                                          subj, nummat, matidx, weights));
  if (r == KVR_RES_OK) kovrasol_resetstatus(task);
  return r;
}

// ---------------------------------------------------------------- block triplets in

namespace {

// Block triplets of barC (subi NULL) or barA: checks, grouping by position,
// then one new matrix with weight 1 per (constraint,) variable in the order
// the positions first appear.
KVRrescode_enum putblocktriplets(kvrtaskt *task, int64_t num, const int32_t *subi,
                                 const int32_t *subj, const int32_t *subk, const int32_t *subl,
                                 const double *val) {
  if (num < 1) return kovradat_checkcount(task, num, "num");
  // A null subi selects barC, so the barA entry point must rule out a missing array before it
  // calls this.
  const bool isa = subi != nullptr;
  if (!subj || !subk || !subl || !val)
    return nullarg(task, !subj ? "subj" : !subk ? "subk" : !subl ? "subl" : "val");
  KVRrescode_enum r = KVR_RES_OK;
  if (isa) r = kovradat_checkconlist(task, num, subi, "subi");
  if (r == KVR_RES_OK) r = kovradat_checkbarvarlistuniq(task, 0, num, "subj", subj);
  // The bar variable indexes have to be valid before the loop below uses them to look up
  // dimensions.
  if (r != KVR_RES_OK) return r;
  char name[512];
  // Triplets must lie in the lower triangle of a block of dimension d. For d = 3 the indexes run
  // from 0 to 2, so (2,1) is accepted and (1,2) is refused.
  for (int64_t t = 0; t < num; ++t) {
    int32_t d = task->data.barvardim[subj[t]];
    for (int32_t side = 0; side < 2; ++side) {
      int32_t v = side == 0 ? subk[t] : subl[t];
      std::snprintf(name, sizeof name, side == 0 ? "subk[%ld]" : "subl[%ld]", static_cast<long>(t));
      if (v < 0) return rescode_report_err_index_is_too_small(kSrc, __LINE__, task, v, name);
      if (v >= d) return rescode_report_err_index_is_too_large(kSrc, __LINE__, task, v, name);
    }
    if (subk[t] < subl[t])
      return rescode_report_err_upper_triangle(kSrc, __LINE__, task, subk[t], subl[t]);
  }

  kovradat_arrays b(task);
  // Each triplet gets four keys in the order constraint, variable, k, l, with 0 for the constraint
  // in barC. Grouping on them brings together both the triplets of one position and repeated
  // elements.
  int64_t *keys = b.get<int64_t>(4 * num);
  int64_t *perm = b.get<int64_t>(num);
  int32_t *rk = b.get<int32_t>(num);
  int32_t *rl = b.get<int32_t>(num);
  double *rv = b.get<double>(num);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  for (int64_t t = 0; t < num; ++t) {
    int64_t *key = keys + 4 * t;
    key[0] = isa ? subi[t] : 0;
    key[1] = subj[t];
    key[2] = subk[t];
    key[3] = subl[t];
  }
  if ((r = kovrabarcnbara_group(task, num, 4, keys, perm)) != KVR_RES_OK) return r;
  // Repeated elements are refused and not summed. Grouping made them neighbours in input order, so
  // the report gives the earlier position first. This runs before any matrix is appended, so a
  // duplicate leaves the task unchanged.
  for (int64_t t = 1; t < num; ++t) {
    const int64_t *x = keys + 4 * perm[t - 1], *y = keys + 4 * perm[t];
    if (std::equal(x, x + 4, y))
      return rescode_report_err_sym_mat_duplicate(kSrc, __LINE__, task, subk[perm[t]],
                                                  subl[perm[t]], perm[t - 1], perm[t]);
  }
  const double one = 1.0;
  // Each run with the same position becomes one matrix. With variables 1, 0, 1 in barC the grouped
  // order is 0, 2, 1, so variable 1 gets a matrix of two elements and then variable 0 one of a
  // single element.
  for (int64_t s = 0; s < num;) {
    int64_t t = s;
    int32_t i = isa ? subi[perm[s]] : 0, j = subj[perm[s]];
    for (; t < num && subj[perm[t]] == j && (!isa || subi[perm[t]] == i); ++t) {
      rk[t - s] = subk[perm[t]];
      rl[t - s] = subl[perm[t]];
      rv[t - s] = val[perm[t]];
    }
    int64_t idx = 0;
    // The matrix must be appended first, because the entry refers to it by the index returned in
    // idx. A failure ends the loop, and matrices and entries from earlier runs remain.
    r = KVR_appendsparsesymmat(task, task->data.barvardim[j], t - s, rk, rl, rv, &idx);
    if (r == KVR_RES_OK) r = isa ? KVR_putbaraij(task, i, j, 1, &idx, &one)
                                 : KVR_putbarcj(task, j, 1, &idx, &one);
    if (r != KVR_RES_OK) return r;
    s = t;
  }
  return KVR_RES_OK;
}

}  // namespace

KVRrescode_enum KVR_putbarcblocktriplet(kvrtask_t task, int64_t num, const int32_t *subj,
                                        const int32_t *subk, const int32_t *subl,
                                        const double *valjkl) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return putblocktriplets(task, num, nullptr, subj, subk, subl, valjkl);
}

KVRrescode_enum KVR_putbarablocktriplet(kvrtask_t task, int64_t num, const int32_t *subi,
                                        const int32_t *subj, const int32_t *subk,
                                        const int32_t *subl, const double *valijkl) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // Checked here because a null subi would be taken as barC further down. With num below 1 the
  // call goes on and the count check gives the answer.
  if (num > 0 && !subi) return nullarg(task, "subi");
  return putblocktriplets(task, num, subi, subj, subk, subl, valijkl);
}

// ---------------------------------------------------------------- reading

namespace {

// The sorted view of a store: each position once with its latest entry, by
// column and then row. The arrays live in the caller's scratch set.
struct view {
  // The number of distinct positions, which can be less than the allocated length when a position
  // was written more than once.
  int64_t count = 0;
  int32_t *rows = nullptr, *cols = nullptr;
  // Indexes of entries in the store's log, usable with the entry readers.
  int64_t *ids = nullptr;
};

// Builds the view in arrays of b, so v may be used only while b lives.
KVRrescode_enum makeview(kvrtaskt *task, hyposm *h, kovradat_arrays &b, view *v) {
  // This is the length of the log, superseded entries included, and so bounds the number of
  // positions.
  int64_t nnz = hyposm_getnumnz(h);
  // The scratch length the sort is given: 10 rows, 4 columns and 6 entries make 2 * 10 + 5 * 6 =
  // 50. The cast keeps the doubling out of 32-bit range limits.
  int64_t work = 2 * static_cast<int64_t>(std::max(h->numrow, h->numcol)) + 5 * nnz;
  v->rows = b.get<int32_t>(nnz);
  v->cols = b.get<int32_t>(nnz);
  v->ids = b.get<int64_t>(nnz);
  int32_t *w = b.get<int32_t>(work);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  // An empty log skips the sort and leaves count at its initial 0.
  if (nnz > 0) hyposm_sortedindex(h, &v->count, v->rows, v->cols, v->ids, 0, work, w);
  return KVR_RES_OK;
}

// Goes through the sorted view because the log length would count a rewritten position twice.
KVRrescode_enum countpositions(kvrtaskt *task, hyposm *h, int64_t *count) {
  *count = 0;
  if (!h) return KVR_RES_OK;
  kovradat_arrays b(task);
  view v;
  KVRrescode_enum r = makeview(task, h, b, &v);
  if (r == KVR_RES_OK) *count = v.count;
  return r;
}

KVRrescode_enum sparsity(kvrtaskt *task, hyposm *h, int64_t maxnumnz, int64_t *numnz, int64_t *idx) {
  if (!numnz) return nullarg(task, "numnz");
  *numnz = 0;
  if (!h) return KVR_RES_OK;
  kovradat_arrays b(task);
  view v;
  KVRrescode_enum r = makeview(task, h, b, &v);
  if (r != KVR_RES_OK) return r;
  // The limit applies even when idx is null, so a call that only wants the number still has to
  // pass a large enough maxnumnz. On failure numnz stays 0.
  if (v.count > maxnumnz)
    return rescode_report_err_arg_is_too_small(kSrc, __LINE__, task, maxnumnz, "maxnz");
  *numnz = v.count;
  if (idx) std::copy_n(v.ids, v.count, idx);
  return KVR_RES_OK;
}

// An entry index of the log: 0 <= idx < entries (no entries without a store).
KVRrescode_enum checkentry(kvrtaskt *task, hyposm *h, int64_t idx) {
  // The store is tested before it is asked for its length. Success thus also tells the callers
  // that the store exists, and they use it without another test.
  if (h && idx >= 0 && idx < hyposm_getnumnz(h)) return KVR_RES_OK;
  return rescode_report_err_invalid_idx(kSrc, __LINE__, task, idx);
}

// The terms of entry e into scratch of the store's largest term count.
KVRrescode_enum readterms(kvrtaskt *task, hyposm *h, int64_t e, kovradat_arrays &b,
                          int64_t *nterms, int64_t **ids, double **weights) {
  // The head is read first for the number of terms, which sizes the two arrays; the second read
  // fills them. Both arrays belong to b and must not outlive it.
  hyposm_getentryhead(h, e, nullptr, nullptr, nterms);
  *ids = b.get<int64_t>(*nterms);
  *weights = b.get<double>(*nterms);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  hyposm_getentry(h, e, nullptr, nullptr, nullptr, *ids, *weights);
  return KVR_RES_OK;
}

// Adds to num without clearing it, so the caller has to start it at 0.
KVRrescode_enum countblocktriplets(kvrtaskt *task, hyposm *h, int64_t *num) {
  if (task->data.numbarvar == 0 || !h) return KVR_RES_OK;
  kovradat_arrays b(task);
  view v;
  KVRrescode_enum r = makeview(task, h, b, &v);
  for (int64_t p = 0; r == KVR_RES_OK && p < v.count; ++p) {
    // A scratch set per position limits the memory held to the terms of one entry at a time.
    kovradat_arrays tb(task);
    int64_t nterms = 0, count = 0, *ids = nullptr;
    double *weights = nullptr;
    r = readterms(task, h, v.ids[p], tb, &nterms, &ids, &weights);
    if (r == KVR_RES_OK) r = kovrabarcnbara_countterms(task, nterms, ids, &count);
    if (r == KVR_RES_OK) *num += count;
  }
  return r;
}

// Writes the triplets of all positions one after another, by column and then row. num doubles as
// the write offset and grows only after a position is complete.
KVRrescode_enum getblocktriplets(kvrtaskt *task, hyposm *h, int64_t maxnum, int64_t *num,
                                 int32_t *subi, int32_t *subj, int32_t *subk, int32_t *subl,
                                 double *val) {
  if (!num) return nullarg(task, "num");
  *num = 0;
  if (task->data.numbarvar == 0 || !h) return KVR_RES_OK;
  kovradat_arrays b(task);
  view v;
  KVRrescode_enum r = makeview(task, h, b, &v);
  for (int64_t p = 0; r == KVR_RES_OK && p < v.count; ++p) {
    kovradat_arrays tb(task);
    int64_t nterms = 0, count = 0, *ids = nullptr;
    double *weights = nullptr;
    int64_t at = *num;
    r = readterms(task, h, v.ids[p], tb, &nterms, &ids, &weights);
    // Each position gets the room that is left. With maxnum 5 and positions of 3 and 4 triplets,
    // the first is written, the second finds room for 2 and fails, and num stays at 3.
    if (r == KVR_RES_OK)
      r = kovrabarcnbara_expandterms(task, nterms, ids, weights, maxnum - at, "maxnum",
                                     subk ? subk + at : nullptr, subl ? subl + at : nullptr,
                                     val ? val + at : nullptr, &count);
    if (r != KVR_RES_OK) break;
    // Every triplet of the position repeats its row and column. Callers for barC pass no subi, as
    // its row is fixed.
    if (subi) std::fill_n(subi + at, count, v.rows[p]);
    if (subj) std::fill_n(subj + at, count, v.cols[p]);
    *num += count;
  }
  return r;
}

}  // namespace

KVRrescode_enum KVR_getnumbarcnz(kvrtask_t task, int64_t *nz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  int64_t count = 0;
  KVRrescode_enum r = countpositions(task, task->data.barc, &count);
  // nz is written only on success and may be null.
  if (r == KVR_RES_OK && nz) *nz = count;
  return r;
}

KVRrescode_enum KVR_getnumbaranz(kvrtask_t task, int64_t *nz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  int64_t count = 0;
  KVRrescode_enum r = countpositions(task, task->data.bara, &count);
  if (r == KVR_RES_OK && nz) *nz = count;
  return r;
}

// idxj receives entry indexes and not variable numbers; KVR_getbarcidxj turns one into its
// variable.
KVRrescode_enum KVR_getbarcsparsity(kvrtask_t task, int64_t maxnumnz, int64_t *numnz,
                                    int64_t *idxj) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return sparsity(task, task->data.barc, maxnumnz, numnz, idxj);
}

KVRrescode_enum KVR_getbarasparsity(kvrtask_t task, int64_t maxnumnz, int64_t *numnz,
                                    int64_t *idxij) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return sparsity(task, task->data.bara, maxnumnz, numnz, idxij);
}

KVRrescode_enum KVR_getbarcidxinfo(kvrtask_t task, int64_t idx, int64_t *num) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkentry(task, task->data.barc, idx);
  if (r == KVR_RES_OK && num) hyposm_getentryhead(task->data.barc, idx, nullptr, nullptr, num);
  return r;
}

KVRrescode_enum KVR_getbaraidxinfo(kvrtask_t task, int64_t idx, int64_t *num) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkentry(task, task->data.bara, idx);
  if (r == KVR_RES_OK && num) hyposm_getentryhead(task->data.bara, idx, nullptr, nullptr, num);
  return r;
}

KVRrescode_enum KVR_getbarcidxj(kvrtask_t task, int64_t idx, int32_t *j) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkentry(task, task->data.barc, idx);
  if (r == KVR_RES_OK && j) hyposm_getentryhead(task->data.barc, idx, nullptr, j, nullptr);
  return r;
}

KVRrescode_enum KVR_getbaraidxij(kvrtask_t task, int64_t idx, int32_t *i, int32_t *j) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkentry(task, task->data.bara, idx);
  // Null i or j is handed on as it is, in the way the other readers leave out heads they do not
  // want.
  if (r == KVR_RES_OK) hyposm_getentryhead(task->data.bara, idx, i, j, nullptr);
  return r;
}

KVRrescode_enum KVR_getbarcidx(kvrtask_t task, int64_t idx, int64_t maxnum, int32_t *j,
                               int64_t *num, int64_t *sub, double *weights) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  hyposm *h = task->data.barc;
  KVRrescode_enum r = checkentry(task, h, idx);
  if (r != KVR_RES_OK) return r;
  int64_t n = 0;
  hyposm_getentryhead(h, idx, nullptr, j, &n);
  // num and j are set before the room check, so a call that fails for lack of room still tells how
  // many terms the entry has.
  if (num) *num = n;
  if (maxnum < n) return rescode_report_err_invalid_max_num(kSrc, __LINE__, task, maxnum);
  hyposm_getentry(h, idx, nullptr, nullptr, nullptr, sub, weights);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getbaraidx(kvrtask_t task, int64_t idx, int64_t maxnum, int32_t *i,
                               int32_t *j, int64_t *num, int64_t *sub, double *weights) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  hyposm *h = task->data.bara;
  KVRrescode_enum r = checkentry(task, h, idx);
  if (r != KVR_RES_OK) return r;
  int64_t n = 0;
  hyposm_getentryhead(h, idx, i, j, &n);
  // Here i and j are already set when the room check fails, but num is written only on success;
  // KVR_getbaraidxinfo gives the size beforehand.
  if (maxnum < n) return rescode_report_err_invalid_max_num(kSrc, __LINE__, task, maxnum);
  hyposm_getentry(h, idx, nullptr, nullptr, nullptr, sub, weights);
  if (num) *num = n;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getnumbarcblocktriplets(kvrtask_t task, int64_t *num) {
  // num is cleared even when the task is null, while the barA counterpart leaves it untouched on
  // failure.
  if (num) *num = 0;
  if (!task) return KVR_RES_ERR_NULL_TASK;
  int64_t count = 0;
  KVRrescode_enum r = countblocktriplets(task, task->data.barc, &count);
  if (r == KVR_RES_OK && num) *num = count;
  return r;
}

KVRrescode_enum KVR_getnumbarablocktriplets(kvrtask_t task, int64_t *num) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  int64_t count = 0;
  KVRrescode_enum r = countblocktriplets(task, task->data.bara, &count);
  if (r == KVR_RES_OK && num) *num = count;
  return r;
}

KVRrescode_enum KVR_getbarcblocktriplet(kvrtask_t task, int64_t maxnum, int64_t *num,
                                        int32_t *subj, int32_t *subk, int32_t *subl,
                                        double *valjkl) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // barC has no constraint index to give, so the row output is passed as null.
  return getblocktriplets(task, task->data.barc, maxnum, num, nullptr, subj, subk, subl, valjkl);
}

KVRrescode_enum KVR_getbarablocktriplet(kvrtask_t task, int64_t maxnum, int64_t *num,
                                        int32_t *subi, int32_t *subj, int32_t *subk,
                                        int32_t *subl, double *valijkl) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return getblocktriplets(task, task->data.bara, maxnum, num, subi, subj, subk, subl, valijkl);
}
