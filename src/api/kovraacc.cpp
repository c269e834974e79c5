/*
 * Keeps the affine conic constraints (ACCs) of a task and answers the calls that append, redefine,
 * read and evaluate them. An ACC is a domain index plus an offset into two parallel pools, one of
 * AFE indices and one of b values, and its length is the dimension of its domain. The appending
 * and redefining calls check their whole input first, then reserve pool room, and write last, so a
 * rejected call leaves the stored ACCs as they were. Segments can lie in the pools in any order
 * and with gaps; when the pools grow, the live segments are packed together. The views and
 * evaluations walk the ACCs in order and look up each listed AFE, so the running row number is
 * separate from the AFE index.
 */
#include "api/kovraacc.h"

#include <algorithm>
#include <cmath>

#include "api/kovra.h"
#include "api/kovrabarf.h"
#include "api/rescode.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/api/kovraacc";

int64_t kovraacc_getnumacc(const kvrtaskt *task) { return task->data.accs.numacc; }
int64_t kovraacc_getmaxnumacc(const kvrtaskt *task) { return task->data.accs.maxnumacc; }
int64_t kovraacc_getpoolcapacity(const kvrtaskt *task) { return task->data.accs.poolcap; }
// Neither this nor the next getters check i; a caller holding an index from outside runs
// kovraacc_checkidx first.
int64_t kovraacc_getdomidx(const kvrtaskt *task, int64_t i) { return task->data.accs.domidx[i]; }
int64_t kovraacc_getoffset(const kvrtaskt *task, int64_t i) { return task->data.accs.offset[i]; }

// The dimension is not stored with the ACC but read through its domain, so assigning domidx[i]
// changes the ACC's length at once. Code that needs the former length must read it before that
// assignment.
int64_t kovraacc_getdim(const kvrtaskt *task, int64_t i) {
  return kovradomain_getdim(task, task->data.accs.domidx[i]);
}

// Points into the pool itself. The pointer goes stale when reserve replaces the pools, or when a
// redefinition moves this ACC to another segment.
const int64_t *kovraacc_getafeidx(const kvrtaskt *task, int64_t i) {
  return task->data.accs.afeidx + task->data.accs.offset[i];
}

const double *kovraacc_getb(const kvrtaskt *task, int64_t i) {
  return task->data.accs.b + task->data.accs.offset[i];
}

// Adds the current dimensions, which can be less than the used part of the pools: abandoned
// segments and the tails of shortened ones are not counted.
int64_t kovraacc_getntot(const kvrtaskt *task) {
  int64_t total = 0;
  for (int64_t i = 0; i < task->data.accs.numacc; ++i) total += kovraacc_getdim(task, i);
  return total;
}

int64_t kovraacc_getmaxdim(const kvrtaskt *task) {
  int64_t largest = 0;
  for (int64_t i = 0; i < task->data.accs.numacc; ++i)
    largest = std::max(largest, kovraacc_getdim(task, i));
  return largest;
}

// The caller hands in its own file and line, so the report names the place of the check rather
// than this helper. With 3 ACCs the indices 0 to 2 pass, and 3 is reported.
KVRrescode_enum kovraacc_checkidx(const char *file, int32_t line, kvrtaskt *task, int64_t i) {
  int64_t num = task->data.accs.numacc;
  if (i >= 0 && i < num) return KVR_RES_OK;
  return rescode_report_err_acc_invalid_index(file, line, task, i, num);
}

KVRrescode_enum kovraacc_checkidxlist(kvrtaskt *task, int64_t n, const int64_t *list) {
  for (int64_t k = 0; k < n; ++k) {
    KVRrescode_enum r = kovraacc_checkidx(kSrc, __LINE__, task, list[k]);
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

// Answers 1 when the ACC rows, taken in order, are exactly AFEs 0, 1, 2 and so on to the last.
// With 5 AFEs the lists {0,1} and {2,3,4} qualify, while {0,1} and {3,2,4} do not. The F views use
// this to hand over to the AFE functions for the whole of F.
int32_t kovraacc_isidentity(const kvrtaskt *task) {
  const accstore &s = task->data.accs;
  // The comparison of counts is needed as well as the loop: lists {0,1} in a task with 5 AFEs
  // match row by row but cover just part of them.
  if (kovraacc_getntot(task) != kovraafe_getnumafe(task)) return 0;
  int64_t row = 0;
  for (int64_t i = 0; i < s.numacc; ++i) {
    const int64_t *afes = kovraacc_getafeidx(task, i);
    for (int64_t k = 0, n = kovraacc_getdim(task, i); k < n; ++k, ++row)
      if (afes[k] != row) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- capacity and pools

namespace {

KVRrescode_enum nullarg(kvrtaskt *task, const char *name) {
  return rescode_report_err_null_pointer(kSrc, __LINE__, task, name);
}

// Room for m more positions at the end of the pools. When they grow, the
// segments are copied ACC by ACC to the front of the new pools, and the
// solution's duals follow the same layout.
KVRrescode_enum reserve(kvrtaskt *task, int64_t m) {
  // Needs a valid domain in each of the numacc slots, because the copying below asks for their
  // dimensions. The appending calls therefore reserve before appendslots adds slots with domain
  // -1.
  accstore &s = task->data.accs;
  if (s.poolfree >= m) return KVR_RES_OK;
  // At least doubles the pools, and adds m when that is more. With poolcap 4 and poolfree 1, a
  // request for 3 gives 8; if the live segments take 3 positions, 5 are free afterwards.
  int64_t cap = s.poolcap + std::max(s.poolcap, m);
  auto *afe = sysenv_callocn<int64_t>(task->sys, kSrc, __LINE__, static_cast<size_t>(cap));
  auto *b = sysenv_callocn<double>(task->sys, kSrc, __LINE__, static_cast<size_t>(cap));
  // The duals are resized last of the three and while the old offsets still stand. A failed pool
  // allocation thus leaves them untouched, and after this condition nothing else can fail.
  if (!afe || !b || !kovrasol_resizedoty(task, cap)) {
    sysenv_free(task->sys, kSrc, __LINE__, afe);
    sysenv_free(task->sys, kSrc, __LINE__, b);
    return rescode_report_err_space(kSrc, __LINE__, task);
  }
  // Packing by the current dimension drops the gaps left by moved, shortened or dropped ACCs. The
  // offset is overwritten after both copies, since both read from the old position.
  int64_t at = 0;
  for (int64_t i = 0; i < s.numacc; ++i) {
    int64_t n = kovraacc_getdim(task, i);
    std::copy_n(s.afeidx + s.offset[i], n, afe + at);
    std::copy_n(s.b + s.offset[i], n, b + at);
    s.offset[i] = at;
    at += n;
  }
  sysenv_free(task->sys, kSrc, __LINE__, s.afeidx);
  sysenv_free(task->sys, kSrc, __LINE__, s.b);
  s.afeidx = afe;
  s.b = b;
  s.poolcap = cap;
  // Computed from the packed length rather than from the old poolfree, so the reclaimed gaps count
  // as free again.
  s.poolfree = cap - at;
  return KVR_RES_OK;
}

// A fresh segment of n positions at the end of the pools (reserved before).
int64_t freshsegment(kvrtaskt *task, int64_t n) {
  accstore &s = task->data.accs;
  kovrasys_taskassert(task, kSrc, __LINE__, s.poolfree >= n);
  // The used part is a prefix of the pools, so its end is the capacity less the free room. With
  // poolcap 8 and poolfree 5, a segment of 2 starts at 3 and leaves 3 free.
  int64_t at = s.poolcap - s.poolfree;
  s.poolfree -= n;
  return at;
}

// Writes ACC i's AFEs and b (zeros for NULL) into its segment.
void fill(kvrtaskt *task, int64_t i, const int64_t *afes, const double *b) {
  accstore &s = task->data.accs;
  // The length comes from the domain, so the caller must have set domidx[i], and an offset with
  // enough room for it, before calling.
  int64_t n = kovraacc_getdim(task, i);
  std::copy_n(afes, n, s.afeidx + s.offset[i]);
  if (b)
    std::copy_n(b, n, s.b + s.offset[i]);
  else
    std::fill_n(s.b + s.offset[i], n, 0.0);
}

// NaN or infinite -> KVR_RES_ERR_INVALID_B with the position; NULL is zeros.
KVRrescode_enum checkb(kvrtaskt *task, int64_t n, const double *b) {
  for (int64_t j = 0; b && j < n; ++j)
    if (!std::isfinite(b[j])) return rescode_report_err_invalid_b(kSrc, __LINE__, task, j);
  return KVR_RES_OK;
}

// num new slots, not filled yet (domain -1).
KVRrescode_enum appendslots(kvrtaskt *task, int64_t num) {
  accstore &s = task->data.accs;
  // Capacity grows like the pools: from 4 full slots one more ACC leads to 8, and ten more lead to
  // 14. This is the one step here that can fail, and it comes before the names and counts change.
  if (s.numacc + num > s.maxnumacc) {
    KVRrescode_enum r = KVR_putmaxnumacc(task, s.maxnumacc + std::max(s.maxnumacc, num));
    if (r != KVR_RES_OK) return r;
  }
  // The names are extended while numacc still holds the old count; the count is raised once the
  // new slots have their placeholder values.
  kovranam_appendaccs(task, num);
  std::fill_n(s.domidx + s.numacc, num, int64_t{-1});
  std::fill_n(s.offset + s.numacc, num, int64_t{0});
  s.numacc += num;
  return KVR_RES_OK;
}

// The ACCs from first on take the domains in order and the next dimension's
// worth of AFEs (from afes, or first AFE + 0, 1, ... for a run) and of b.
void fillnew(kvrtaskt *task, int64_t first, int64_t num, const int64_t *domains,
             const int64_t *afes, int64_t afefirst, const double *b) {
  accstore &s = task->data.accs;
  int64_t at = 0;
  for (int64_t t = 0; t < num; ++t) {
    int64_t i = first + t;
    // The domain has to be in place before the next line, which reads the dimension through it.
    // The segments come from room that the caller reserved for the sum of these dimensions.
    s.domidx[i] = domains[t];
    int64_t n = kovraacc_getdim(task, i);
    s.offset[i] = freshsegment(task, n);
    if (afes) {
      std::copy_n(afes + at, n, s.afeidx + s.offset[i]);
    } else {
      // The run continues across ACCs. With afefirst 10 and dimensions 2 and 3, the first ACC gets
      // AFEs 10 and 11 and the second gets 12, 13 and 14.
      for (int64_t k = 0; k < n; ++k) s.afeidx[s.offset[i] + k] = afefirst + at + k;
    }
    if (b)
      std::copy_n(b + at, n, s.b + s.offset[i]);
    else
      std::fill_n(s.b + s.offset[i], n, 0.0);
    at += n;
  }
}

}  // namespace

// Sets how many ACCs fit in the domain, offset and name arrays. The pools are not sized here; they
// grow in reserve, and are released here when the capacity is set to 0 with no ACC left.
KVRrescode_enum KVR_putmaxnumacc(kvrtask_t task, int64_t maxnumacc) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  accstore &s = task->data.accs;
  const int64_t m = maxnumacc;
  // Emptying also frees pools reserved ahead of any capacity (an append that
  // failed after reserving them), so it runs even when the capacity is 0.
  if (m == 0 && s.numacc == 0) {
    for (void *p : {static_cast<void *>(s.domidx), static_cast<void *>(s.offset),
                    static_cast<void *>(s.afeidx), static_cast<void *>(s.b)})
      sysenv_free(task->sys, kSrc, __LINE__, p);
    // The pointers and the capacities are cleared together, so a later append starts from an empty
    // store and allocates again.
    s.domidx = s.offset = s.afeidx = nullptr;
    s.b = nullptr;
    s.maxnumacc = s.poolcap = s.poolfree = 0;
    kovranam_resizeaccs(task, nullptr);
    return KVR_RES_OK;
  }
  // A request for 0 while ACCs exist gets past this line, as the capacity is then at least 1, and
  // ends in the error below. A negative capacity ends there too.
  if (m == s.maxnumacc) return KVR_RES_OK;
  // ACCs are only dropped all at once, so a capacity never shrinks otherwise.
  if (m < s.maxnumacc)
    return rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, m, "maxnumacc");
  // The sum is the bytes per ACC: one 64-bit entry each for the name, the domain index and the
  // offset.
  if (!kovradat_fits(m, 8 + 8 + 8)) return rescode_report_err_space(kSrc, __LINE__, task);
  kovradat_arrays b(task);
  int64_t *names = b.get<int64_t>(m);
  b.get<int64_t>(m, &s.domidx, s.numacc);
  b.get<int64_t>(m, &s.offset, s.numacc);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  // Reached once ok() has confirmed the new arrays. The capacity is raised last, after the arrays
  // and the name table have been switched over.
  b.install();
  b.forget();
  kovranam_resizeaccs(task, names);
  s.maxnumacc = m;
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- appending

KVRrescode_enum KVR_appendaccs(kvrtask_t task, int64_t numaccs, const int64_t *domidxs,
                               int64_t numafeidx, const int64_t *afeidxlist, const double *b) {
  // Takes one flat AFE list, cut up by the dimensions of the domains. Domains of dimension 3 and 2
  // need numafeidx 5: the first new ACC takes entries 0 to 2 and the second takes 3 and 4, and b
  // is cut the same way.
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numaccs < 0)
    return rescode_report_err_negative_append(kSrc, __LINE__, task, numaccs,
                                              "affine conic constraints");
  if (numaccs > 0 && !domidxs) return nullarg(task, "domidxs");
  if (numafeidx > 0 && !afeidxlist) return nullarg(task, "afeidxlist");
  // The domain indices must be checked before their dimensions are summed below.
  KVRrescode_enum r = kovradomain_checkidxlist(task, numaccs, domidxs);
  if (r == KVR_RES_OK) r = kovraafe_checkidxlist(task, 0, numafeidx, afeidxlist, "afeidxlist");
  if (r != KVR_RES_OK) return r;
  int64_t sum = kovradomain_sumdim(task, numaccs, domidxs);
  if (sum != numafeidx)
    return rescode_report_err_acc_afe_domain_mismatch(kSrc, __LINE__, task, numafeidx, sum);
  if ((r = checkb(task, numafeidx, b)) != KVR_RES_OK) return r;
  // After the reservation the remaining failure is in appendslots, before it adds anything. A
  // failure there leaves larger pools but no half-made ACC.
  if ((r = reserve(task, numafeidx)) != KVR_RES_OK) return r;
  int64_t first = task->data.accs.numacc;
  if ((r = appendslots(task, numaccs)) != KVR_RES_OK) return r;
  fillnew(task, first, numaccs, domidxs, afeidxlist, 0, b);
  // An append of zero ACCs changes nothing in the problem, so the solution status is kept.
  if (numaccs > 0) kovrasol_resetstatus(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_appendacc(kvrtask_t task, int64_t domidx, int64_t numafeidx,
                              const int64_t *afeidxlist, const double *b) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return KVR_appendaccs(task, 1, &domidx, numafeidx, afeidxlist, b);
}

// A run of AFEs first .. first + n - 1: the first always checked, the last when n > 0.
static KVRrescode_enum checkrun(kvrtaskt *task, int64_t first, int64_t n) {
  KVRrescode_enum r = kovraafe_checkidx(kSrc, __LINE__, task, first);
  // Indices between two valid ends are valid as well, so the two ends suffice. The callers have
  // already matched n with a sum of dimensions. For a domain of dimension 0 the first index must
  // still exist.
  if (r == KVR_RES_OK && n > 0) r = kovraafe_checkidx(kSrc, __LINE__, task, first + n - 1);
  return r;
}

KVRrescode_enum KVR_appendaccseq(kvrtask_t task, int64_t domidx, int64_t numafeidx,
                                 int64_t afeidx, const double *b) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovradomain_checkidx(kSrc, __LINE__, task, domidx);
  if (r != KVR_RES_OK) return r;
  int64_t n = kovradomain_getdim(task, domidx);
  if (numafeidx != n)
    return rescode_report_err_acc_afe_domain_mismatch(kSrc, __LINE__, task, numafeidx, n);
  if ((r = checkrun(task, afeidx, numafeidx)) != KVR_RES_OK) return r;
  if ((r = checkb(task, numafeidx, b)) != KVR_RES_OK) return r;
  if ((r = reserve(task, numafeidx)) != KVR_RES_OK) return r;
  accstore &s = task->data.accs;
  // Starting from no capacity, appending one ACC at a time gives capacities of 1, 2, 4, 8 and so
  // on, so the arrays are reallocated rarely.
  if (s.numacc == s.maxnumacc) {
    r = KVR_putmaxnumacc(task, s.maxnumacc + std::max<int64_t>(s.maxnumacc, 1));
    if (r != KVR_RES_OK) return r;
  }
  int64_t first = s.numacc;
  if ((r = appendslots(task, 1)) != KVR_RES_OK) return r;
  fillnew(task, first, 1, &domidx, nullptr, afeidx, b);
  kovrasol_resetstatus(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_appendaccsseq(kvrtask_t task, int64_t numaccs, const int64_t *domidxs,
                                  int64_t numafeidx, int64_t afeidx, const double *b) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numaccs < 0)
    return rescode_report_err_negative_append(kSrc, __LINE__, task, numaccs,
                                              "affine conic constraints");
  if (numaccs > 0 && !domidxs) return nullarg(task, "domidxs");
  KVRrescode_enum r = kovradomain_checkidxlist(task, numaccs, domidxs);
  if (r != KVR_RES_OK) return r;
  // The sum equals the length of the AFE run, and it must match before checkrun uses numafeidx to
  // find the last AFE of the run.
  int64_t sum = kovradomain_sumdim(task, numaccs, domidxs);
  if (sum != numafeidx)
    return rescode_report_err_acc_afe_domain_mismatch(kSrc, __LINE__, task, numafeidx, sum);
  if ((r = checkrun(task, afeidx, numafeidx)) != KVR_RES_OK) return r;
  if ((r = checkb(task, numafeidx, b)) != KVR_RES_OK) return r;
  if ((r = reserve(task, numafeidx)) != KVR_RES_OK) return r;
  int64_t first = task->data.accs.numacc;
  if ((r = appendslots(task, numaccs)) != KVR_RES_OK) return r;
  fillnew(task, first, numaccs, domidxs, nullptr, afeidx, b);
  if (numaccs > 0) kovrasol_resetstatus(task);
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- redefining

KVRrescode_enum KVR_putacclist(kvrtask_t task, int64_t numaccs, const int64_t *accidxs,
                               const int64_t *domidxs, int64_t numafeidx,
                               const int64_t *afeidxlist, const double *b) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numaccs > 0 && (!accidxs || !domidxs)) return nullarg(task, !accidxs ? "accidxs" : "domidxs");
  if (numafeidx > 0 && !afeidxlist) return nullarg(task, "afeidxlist");
  KVRrescode_enum r = kovraacc_checkidxlist(task, numaccs, accidxs);
  if (r == KVR_RES_OK) r = kovradomain_checkidxlist(task, numaccs, domidxs);
  if (r == KVR_RES_OK) r = kovraafe_checkidxlist(task, 0, numafeidx, afeidxlist, "afeidxlist");
  if (r != KVR_RES_OK) return r;
  int64_t sum = kovradomain_sumdim(task, numaccs, domidxs);
  if (sum != numafeidx)
    return rescode_report_err_acc_afe_domain_mismatch(kSrc, __LINE__, task, numafeidx, sum);
  if ((r = checkb(task, numafeidx, b)) != KVR_RES_OK) return r;
  // Room for the whole list is taken up front, as if each ACC moved. This keeps the pools from
  // being repacked inside the loop and guarantees freshsegment its room, even when an ACC is
  // listed twice; the later entry then wins.
  if ((r = reserve(task, numafeidx)) != KVR_RES_OK) return r;
  accstore &s = task->data.accs;
  int64_t at = 0;
  for (int64_t t = 0; t < numaccs; ++t) {
    int64_t i = accidxs[t];
    // Read before the domain changes, since afterwards the same call gives the new dimension.
    int64_t old = kovraacc_getdim(task, i);
    // The comparison below is with the length just before, not with the room the segment once had.
    // An ACC going from dimension 5 to 3 stays in place, and going on to 4 it takes 4 fresh
    // positions. The old ones stay unused until reserve packs the pools.
    s.domidx[i] = domidxs[t];
    int64_t n = kovraacc_getdim(task, i);
    // A longer list moves to a fresh segment; a shorter one stays in place.
    if (old < n) s.offset[i] = freshsegment(task, n);
    fill(task, i, afeidxlist + at, b ? b + at : nullptr);
    at += n;
  }
  if (numaccs > 0) kovrasol_resetstatus(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putacc(kvrtask_t task, int64_t accidx, int64_t domidx, int64_t numafeidx,
                           const int64_t *afeidxlist, const double *b) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return KVR_putacclist(task, 1, &accidx, &domidx, numafeidx, afeidxlist, b);
}

KVRrescode_enum KVR_putaccb(kvrtask_t task, int64_t accidx, int64_t lengthb, const double *b) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraacc_checkidx(kSrc, __LINE__, task, accidx);
  if (r != KVR_RES_OK) return r;
  // A null b means all zeros, and lengthb is then ignored; otherwise it must equal the dimension.
  int64_t n = kovraacc_getdim(task, accidx);
  if (b && lengthb != n)
    return rescode_report_err_acc_afe_domain_mismatch(kSrc, __LINE__, task, lengthb, n);
  if ((r = checkb(task, n, b)) != KVR_RES_OK) return r;
  accstore &s = task->data.accs;
  if (b)
    std::copy_n(b, n, s.b + s.offset[accidx]);
  else
    std::fill_n(s.b + s.offset[accidx], n, 0.0);
  kovrasol_resetstatus(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putaccbj(kvrtask_t task, int64_t accidx, int64_t j, double bj) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraacc_checkidx(kSrc, __LINE__, task, accidx);
  if (r != KVR_RES_OK) return r;
  int64_t n = kovraacc_getdim(task, accidx);
  // Here j is the position within the ACC, not an AFE index. For dimension 3 the valid positions
  // are 0 to 2, and the stored value sits at the ACC's offset plus j.
  if (j < 0 || j >= n)
    return rescode_report_err_acc_invalid_entry_index(kSrc, __LINE__, task, j, accidx, n);
  if (!std::isfinite(bj)) return rescode_report_err_invalid_b(kSrc, __LINE__, task, j);
  task->data.accs.b[task->data.accs.offset[accidx] + j] = bj;
  kovrasol_resetstatus(task);
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- reading

KVRrescode_enum KVR_getnumacc(kvrtask_t task, int64_t *num) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num) *num = task->data.accs.numacc;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getaccn(kvrtask_t task, int64_t accidx, int64_t *n) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // The index is checked even if the output pointer is null, so a bad index is still reported. The
  // other single-ACC getters work the same way.
  KVRrescode_enum r = kovraacc_checkidx(kSrc, __LINE__, task, accidx);
  if (r == KVR_RES_OK && n) *n = kovraacc_getdim(task, accidx);
  return r;
}

KVRrescode_enum KVR_getaccdomain(kvrtask_t task, int64_t accidx, int64_t *domidx) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraacc_checkidx(kSrc, __LINE__, task, accidx);
  if (r == KVR_RES_OK && domidx) *domidx = task->data.accs.domidx[accidx];
  return r;
}

KVRrescode_enum KVR_getaccafeidxlist(kvrtask_t task, int64_t accidx, int64_t *afeidxlist) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraacc_checkidx(kSrc, __LINE__, task, accidx);
  if (r == KVR_RES_OK && afeidxlist)
    std::copy_n(kovraacc_getafeidx(task, accidx), kovraacc_getdim(task, accidx), afeidxlist);
  return r;
}

KVRrescode_enum KVR_getaccb(kvrtask_t task, int64_t accidx, double *b) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraacc_checkidx(kSrc, __LINE__, task, accidx);
  if (r == KVR_RES_OK && b)
    std::copy_n(kovraacc_getb(task, accidx), kovraacc_getdim(task, accidx), b);
  return r;
}

KVRrescode_enum KVR_getaccntot(kvrtask_t task, int64_t *n) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (n) *n = kovraacc_getntot(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getaccs(kvrtask_t task, int64_t *domidxlist, int64_t *afeidxlist,
                            double *b) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // Output positions are running sums of the dimensions, not pool offsets, so the caller's arrays
  // come out without gaps and in ACC order. They need room for the total that KVR_getaccntot
  // gives.
  int64_t at = 0;
  for (int64_t i = 0; i < task->data.accs.numacc; ++i) {
    int64_t n = kovraacc_getdim(task, i);
    if (domidxlist) domidxlist[i] = task->data.accs.domidx[i];
    if (afeidxlist) std::copy_n(kovraacc_getafeidx(task, i), n, afeidxlist + at);
    if (b) std::copy_n(kovraacc_getb(task, i), n, b + at);
    at += n;
  }
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- views over the ACC rows

KVRrescode_enum KVR_getaccfnumnz(kvrtask_t task, int64_t *accfnnz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // When the ACC rows are the AFEs in order, the count for all of F is the answer and the walk
  // over the rows is spared.
  if (kovraacc_isidentity(task)) return KVR_getafefnumnz(task, accfnnz);
  int64_t total = 0;
  for (int64_t i = 0; i < task->data.accs.numacc; ++i) {
    const int64_t *afes = kovraacc_getafeidx(task, i);
    for (int64_t k = 0, n = kovraacc_getdim(task, i); k < n; ++k) {
      int32_t c = 0;
      KVRrescode_enum r = KVR_getafefrownumnz(task, afes[k], &c);
      if (r != KVR_RES_OK) return r;
      // An AFE counts once for each time it is listed: one with 2 nonzeros used by two ACCs adds
      // 4.
      total += c;
    }
  }
  if (accfnnz) *accfnnz = total;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getaccftrip(kvrtask_t task, int64_t *frow, int32_t *fcol, double *fval) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (kovraacc_isidentity(task)) return KVR_getafeftrip(task, frow, fcol, fval);
  // Here at is the position of the next triplet and row is the number of the ACC row, which runs
  // on from one ACC to the next.
  int64_t at = 0, row = 0;
  for (int64_t i = 0; i < task->data.accs.numacc; ++i) {
    const int64_t *afes = kovraacc_getafeidx(task, i);
    for (int64_t k = 0, n = kovraacc_getdim(task, i); k < n; ++k, ++row) {
      int32_t c = 0;
      // The count c is fetched even when the column and value outputs are null, because at must
      // move on by it in any case.
      KVRrescode_enum r = KVR_getafefrow(task, afes[k], &c, fcol ? fcol + at : nullptr,
                                         fval ? fval + at : nullptr);
      if (r != KVR_RES_OK) return r;
      // The row written is the ACC row, not the AFE index. If row 2 has 3 nonzeros and at is 5,
      // entries 5 to 7 of frow become 2.
      if (frow) std::fill_n(frow + at, c, row);
      at += c;
    }
  }
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getaccgvector(kvrtask_t task, double *g) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  int64_t row = 0;
  // A null g ends the loop before its first pass, and the call still succeeds.
  for (int64_t i = 0; g && i < task->data.accs.numacc; ++i) {
    const int64_t *afes = kovraacc_getafeidx(task, i);
    for (int64_t k = 0, n = kovraacc_getdim(task, i); k < n; ++k)
      g[row++] = kovraafe_getg(task, afes[k]);
  }
  return KVR_RES_OK;
}

// barF over the ACC rows: row by row, each row's entries by ascending variable.
KVRrescode_enum KVR_getaccbarfnumblocktriplets(kvrtask_t task, int64_t *numtrip) {
  // Cleared before the task is checked, so the caller finds 0 there after any failure.
  if (numtrip) *numtrip = 0;
  if (!task) return KVR_RES_ERR_NULL_TASK;
  int64_t total = 0;
  KVRrescode_enum r = KVR_RES_OK;
  for (int64_t i = 0; r == KVR_RES_OK && i < task->data.accs.numacc; ++i) {
    const int64_t *afes = kovraacc_getafeidx(task, i);
    for (int64_t k = 0, n = kovraacc_getdim(task, i); r == KVR_RES_OK && k < n; ++k)
      r = kovrabarf_rowcount(task, afes[k], &total);
  }
  if (r == KVR_RES_OK && numtrip) *numtrip = total;
  return r;
}

KVRrescode_enum KVR_getaccbarfblocktriplet(kvrtask_t task, int64_t maxnumtrip, int64_t *numtrip,
                                           int64_t *acc_afe, int32_t *bar_var, int32_t *blk_row,
                                           int32_t *blk_col, double *blk_val) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!numtrip) return nullarg(task, "numtrip");
  *numtrip = 0;
  // Room for all of them, or nothing is written.
  int64_t total = 0;
  KVRrescode_enum r = KVR_getaccbarfnumblocktriplets(task, &total);
  // With no triplets the call succeeds whatever maxnumtrip is, and numtrip stays 0.
  if (r != KVR_RES_OK || total == 0) return r;
  if (maxnumtrip < total)
    return rescode_report_err_arg_is_too_small(kSrc, __LINE__, task, maxnumtrip, "maxnumtrip");
  // Here num is the fill position carried from call to call, while row numbers the ACC rows. Both
  // afes[k], the AFE to read, and row are passed on, as they differ unless the lists are in
  // identity order.
  int64_t num = 0, row = 0;
  for (int64_t i = 0; r == KVR_RES_OK && i < task->data.accs.numacc; ++i) {
    const int64_t *afes = kovraacc_getafeidx(task, i);
    for (int64_t k = 0, n = kovraacc_getdim(task, i); r == KVR_RES_OK && k < n; ++k, ++row)
      r = kovrabarf_rowtriplets(task, afes[k], row, maxnumtrip, &num, acc_afe, bar_var, blk_row,
                                blk_col, blk_val);
  }
  *numtrip = num;
  return r;
}

// ---------------------------------------------------------------- evaluation

KVRrescode_enum kovraacc_evaluate(kvrtaskt *task, int64_t i, const double *x, const double *barx,
                                  double *out, double alpha, double beta, double c,
                                  double gamma) {
  int64_t n = kovraacc_getdim(task, i);
  const double *b = kovraacc_getb(task, i);
  // With gamma 0 the old content of out is not read, so it may be uninitialised; multiplying a NaN
  // by 0 would keep the NaN. With gamma 0, c 1 and b 2 the entry starts at -2. This must come
  // before the AFE rows are evaluated into the same array.
  for (int64_t k = 0; k < n; ++k) out[k] = (gamma != 0.0 ? gamma * out[k] : 0.0) - c * b[k];
  return kovraafe_evalrows(task, n, kovraacc_getafeidx(task, i), x, barx, alpha, beta, 1.0, out);
}

KVRrescode_enum kovraacc_addadjoint(kvrtaskt *task, int64_t i, const double *y, double *xout,
                                    double *barsout, double sigma) {
  // The last two arguments are in the opposite order to this function's own: sigma goes before
  // barsout. Entry k of y belongs to position k of the ACC, not to AFE k.
  return kovraafe_addadjoint(task, kovraacc_getdim(task, i), kovraacc_getafeidx(task, i), y, xout,
                             sigma, barsout);
}

// Pairs the constant g of each listed AFE with y by position: values 2 and -1 with y of 3 and 4
// give 2. An AFE listed twice contributes twice.
double kovraacc_gdot(const kvrtaskt *task, int64_t i, const double *y) {
  const int64_t *afes = kovraacc_getafeidx(task, i);
  double sum = 0.0;
  for (int64_t k = 0, n = kovraacc_getdim(task, i); k < n; ++k)
    sum += kovraafe_getg(task, afes[k]) * y[k];
  return sum;
}

KVRrescode_enum kovraacc_countfcols(kvrtaskt *task, int64_t *count) {
  // The counts are cleared once here and then handed from ACC to ACC, so count needs numvar
  // entries and the caller need not prepare them.
  std::fill_n(count, task->data.numvar, int64_t{0});
  KVRrescode_enum r = KVR_RES_OK;
  for (int64_t i = 0; r == KVR_RES_OK && i < task->data.accs.numacc; ++i)
    r = kovraafe_countfcols(task, kovraacc_getdim(task, i), kovraacc_getafeidx(task, i), count);
  return r;
}

KVRrescode_enum kovraacc_countbarfcols(kvrtaskt *task, int64_t *count) {
  std::fill_n(count, task->data.numbarvar, int64_t{0});
  KVRrescode_enum r = KVR_RES_OK;
  for (int64_t i = 0; r == KVR_RES_OK && i < task->data.accs.numacc; ++i)
    r = kovrabarf_countcols(task, kovraacc_getdim(task, i), kovraacc_getafeidx(task, i), count);
  return r;
}

// ---------------------------------------------------------------- emptying and copies

void kovraacc_droplast(kvrtaskt *task, int64_t num) {
  accstore &s = task->data.accs;
  kovrasys_taskassert(task, kSrc, __LINE__, 0 <= num && num <= s.numacc);
  // Only the count goes down. The capacity and the pool room of the dropped ACCs stay as they are,
  // until reserve packs the pools or the emptied store is released by KVR_putmaxnumacc with 0.
  s.numacc -= num;
  kovranam_dropaccindex(task);
}

// The domains and AFEs must already be in the target under the same indices, because
// KVR_appendaccs checks the copied indices against the target. On a failure the ACCs appended so
// far stay there.
KVRrescode_enum kovraacc_clone(kvrtaskt *target, kvrtaskt *source) {
  kovrasys_taskassert(target, kSrc, __LINE__, target->data.accs.numacc == 0);
  const accstore &s = source->data.accs;
  if (s.numacc == 0) return KVR_RES_OK;
  // This call refuses to lower a capacity, so the target must not have a larger one than the
  // number of ACCs copied.
  KVRrescode_enum r = KVR_putmaxnumacc(target, s.numacc);
  for (int64_t i = 0; r == KVR_RES_OK && i < s.numacc; ++i)
    r = KVR_appendaccs(target, 1, s.domidx + i, kovraacc_getdim(source, i),
                       kovraacc_getafeidx(source, i), kovraacc_getb(source, i));
  return r;
}
