/*
 * Stores the disjunctive constraints (DJCs) of a task and implements the calls that define and
 * read them. Each DJC owns one segment in each of three pools, for domain indices, AFE indices and
 * term sizes; the b values lie parallel to the AFE pool and share its segments. A definition goes
 * through fixed stages: check all the lists, reserve room in all the pools, then write, so that a
 * refused call leaves the stored definitions as they were. Replaced lists leave gaps in the pools,
 * which are squeezed out when a pool has to grow.
 */
#include "api/kovradjc.h"

#include <algorithm>
#include <cmath>

#include "api/kovra.h"
#include "api/rescode.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/api/kovradjc";

namespace {

// A segment is a half-open range kept as two neighbouring positions, start and end. With seg = 0,
// 3, 3, 5, DJC 1 covers positions 3 and 4 and has length 2. The index is not checked here or in
// the accessors built on this, so callers validate it first.
int64_t seglen(const int64_t *seg, int64_t i) { return seg[2 * i + 1] - seg[2 * i]; }

KVRrescode_enum nullarg(kvrtaskt *task, const char *name) {
  return rescode_report_err_null_pointer(kSrc, __LINE__, task, name);
}

}  // namespace

int64_t kovradjc_getnumdjc(const kvrtaskt *task) { return task->data.djcs.numdjc; }
int64_t kovradjc_getmaxnumdjc(const kvrtaskt *task) { return task->data.djcs.maxnumdjc; }

int64_t kovradjc_getnumdomain(const kvrtaskt *task, int64_t i) {
  return seglen(task->data.djcs.domseg, i);
}
int64_t kovradjc_getnumafe(const kvrtaskt *task, int64_t i) {
  return seglen(task->data.djcs.afeseg, i);
}
int64_t kovradjc_getnumterm(const kvrtaskt *task, int64_t i) {
  return seglen(task->data.djcs.termseg, i);
}

// The pointer leads straight into the pool. It goes stale when the pool is reallocated by a later
// definition or freed by setting the capacity to 0.
const int64_t *kovradjc_getdomains(const kvrtaskt *task, int64_t i) {
  const djcstore &s = task->data.djcs;
  return s.domains.idx + s.domseg[2 * i];
}
const int64_t *kovradjc_getafes(const kvrtaskt *task, int64_t i) {
  const djcstore &s = task->data.djcs;
  return s.afes.idx + s.afeseg[2 * i];
}
const int64_t *kovradjc_getterms(const kvrtaskt *task, int64_t i) {
  const djcstore &s = task->data.djcs;
  return s.terms.idx + s.termseg[2 * i];
}
const double *kovradjc_getb(const kvrtaskt *task, int64_t i) {
  const djcstore &s = task->data.djcs;
  // b has no segments of its own: entry k belongs to AFE entry k of the same DJC, so the AFE start
  // serves for both.
  return s.b + s.afeseg[2 * i];
}

namespace {
// Sums the live segments instead of using cap - free, which would also count the gaps left by
// replaced lists.
int64_t total(const kvrtaskt *task, const int64_t *seg) {
  int64_t sum = 0;
  for (int64_t i = 0; i < task->data.djcs.numdjc; ++i) sum += seglen(seg, i);
  return sum;
}
}  // namespace

int64_t kovradjc_getnumdomaintot(const kvrtaskt *task) { return total(task, task->data.djcs.domseg); }
int64_t kovradjc_getnumafetot(const kvrtaskt *task) { return total(task, task->data.djcs.afeseg); }
int64_t kovradjc_getnumtermtot(const kvrtaskt *task) { return total(task, task->data.djcs.termseg); }

// Takes the caller's file and line, so the report points at the call that received the index.
KVRrescode_enum kovradjc_checkidx(const char *file, int32_t line, kvrtaskt *task, int64_t i) {
  int64_t num = task->data.djcs.numdjc;
  if (i >= 0 && i < num) return KVR_RES_OK;
  return rescode_report_err_djc_invalid_index(file, line, task, i, num);
}

// Stops at the first bad index, so one call makes at most one report. A count of zero or less
// passes without reading list.
KVRrescode_enum kovradjc_checkidxlist(kvrtaskt *task, int64_t n, const int64_t *list) {
  for (int64_t k = 0; k < n; ++k) {
    KVRrescode_enum r = kovradjc_checkidx(kSrc, __LINE__, task, list[k]);
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- capacity and pools

KVRrescode_enum KVR_putmaxnumdjc(kvrtask_t task, int64_t maxnumdjc) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  djcstore &s = task->data.djcs;
  const int64_t m = maxnumdjc;
  if (m == s.maxnumdjc) return KVR_RES_OK;
  // Giving up all capacity is allowed once no DJC is left, and it is the one way here to hand the
  // pool memory back. The pointers are cleared and cap and free zeroed together, so the next
  // reservation starts from an empty pool.
  if (m == 0 && s.numdjc == 0) {
    for (int64_t **p : {&s.domseg, &s.afeseg, &s.termseg, &s.domains.idx, &s.afes.idx, &s.terms.idx}) {
      sysenv_free(task->sys, kSrc, __LINE__, *p);
      *p = nullptr;
    }
    sysenv_free(task->sys, kSrc, __LINE__, s.b);
    s.b = nullptr;
    s.domains.cap = s.domains.free = s.afes.cap = s.afes.free = s.terms.cap = s.terms.free = 0;
    s.maxnumdjc = 0;
    kovranam_resizedjcs(task, nullptr);
    return KVR_RES_OK;
  }
  // DJCs are only dropped all at once, so a capacity never shrinks otherwise.
  if (m < s.maxnumdjc)
    return rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, m, "maxnumdjc");
  // A name offset and three segments of two positions per DJC.
  if (!kovradat_fits(m, 8 + 3 * 16)) return rescode_report_err_space(kSrc, __LINE__, task);
  kovradat_arrays b(task);
  int64_t *names = b.get<int64_t>(m);
  // Each DJC needs a start and an end, hence 2 * m positions; the last argument covers the
  // segments in use, 2 * numdjc positions.
  b.get<int64_t>(2 * m, &s.domseg, 2 * s.numdjc);
  b.get<int64_t>(2 * m, &s.afeseg, 2 * s.numdjc);
  b.get<int64_t>(2 * m, &s.termseg, 2 * s.numdjc);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  b.install();
  b.forget();
  kovranam_resizedjcs(task, names);
  s.maxnumdjc = m;
  return KVR_RES_OK;
}

namespace {

// Room for m more positions in a pool (with b for the AFE pool). When it
// grows, every DJC's segment is copied, DJC by DJC, to the front.
KVRrescode_enum reserve(kvrtaskt *task, kovradjc_pool &pool, int64_t *seg, double **b, int64_t m) {
  // Only the unused tail counts as free, not the gaps between segments. A pool with many gaps can
  // therefore be rebuilt although its live entries would leave room.
  if (pool.free >= m) return KVR_RES_OK;
  djcstore &s = task->data.djcs;
  // At least doubles the pool, so repeated small additions do not copy it each time. With cap 10,
  // free 2 and m = 5 the new cap is 20; if 6 entries are live, 14 are free afterwards. Live
  // entries never exceed the old cap, so at least m positions are free.
  int64_t cap = pool.cap + std::max(pool.cap, m);
  auto *idx = sysenv_callocn<int64_t>(task->sys, kSrc, __LINE__, static_cast<size_t>(cap));
  double *nb = b ? sysenv_callocn<double>(task->sys, kSrc, __LINE__, static_cast<size_t>(cap)) : nullptr;
  // Both arrays must exist before any segment is touched. On failure the pool, its segments and b
  // stay as they were.
  if (!idx || (b && !nb)) {
    sysenv_free(task->sys, kSrc, __LINE__, idx);
    sysenv_free(task->sys, kSrc, __LINE__, nb);
    return rescode_report_err_space(kSrc, __LINE__, task);
  }
  int64_t at = 0;
  for (int64_t i = 0; i < s.numdjc; ++i) {
    // Start and length are read before the segment is overwritten with its new place, because the
    // update happens in seg itself.
    int64_t start = seg[2 * i], n = seglen(seg, i);
    std::copy_n(pool.idx + start, n, idx + at);
    if (b) std::copy_n(*b + start, n, nb + at);
    seg[2 * i] = at;
    seg[2 * i + 1] = at + n;
    at += n;
  }
  sysenv_free(task->sys, kSrc, __LINE__, pool.idx);
  pool.idx = idx;
  if (b) {
    sysenv_free(task->sys, kSrc, __LINE__, *b);
    *b = nb;
  }
  pool.cap = cap;
  pool.free = cap - at;
  return KVR_RES_OK;
}

// A failure in a later pool leaves the earlier ones larger but with the same contents, so there is
// nothing to undo. The AFE pool passes b along so that both arrays move in step.
KVRrescode_enum reserveall(kvrtaskt *task, int64_t nd, int64_t na, int64_t nt) {
  djcstore &s = task->data.djcs;
  KVRrescode_enum r = reserve(task, s.domains, s.domseg, nullptr, nd);
  if (r == KVR_RES_OK) r = reserve(task, s.afes, s.afeseg, &s.b, na);
  if (r == KVR_RES_OK) r = reserve(task, s.terms, s.termseg, nullptr, nt);
  return r;
}

// DJC i's list of m entries: a longer list than it had takes a fresh segment
// (reserved before), a shorter one stays in place.
int64_t place(kvrtaskt *task, kovradjc_pool &pool, int64_t *seg, int64_t i, int64_t m) {
  if (seglen(seg, i) < m) {
    kovrasys_taskassert(task, kSrc, __LINE__, pool.free >= m);
    // The fresh segment begins at the unused tail: with cap 10 and free 4 it starts at 6, and a
    // list of 3 takes 6 to 8 and leaves 1 free. The old segment becomes a gap that is not added
    // back to free.
    seg[2 * i] = pool.cap - pool.free;
    pool.free -= m;
  }
  // A shortened list gives up its surplus for good: if a segment of 5 is cut to 2, a later list of
  // 4 counts as longer and moves to the tail. A list of length 0 keeps its start and needs no
  // room.
  seg[2 * i + 1] = seg[2 * i] + m;
  return seg[2 * i];
}

// Cannot fail or report, so it may run only after the lists were checked and reserveall made room
// for them. A NULL b stands for zeros, which must be written out because the positions may hold
// values of an earlier definition.
void write(kvrtaskt *task, int64_t i, int64_t nd, const int64_t *domains, int64_t na,
           const int64_t *afes, const double *b, int64_t nt, const int64_t *terms) {
  djcstore &s = task->data.djcs;
  int64_t at = place(task, s.domains, s.domseg, i, nd);
  std::copy_n(domains, nd, s.domains.idx + at);
  at = place(task, s.afes, s.afeseg, i, na);
  std::copy_n(afes, na, s.afes.idx + at);
  if (b)
    std::copy_n(b, na, s.b + at);
  else
    std::fill_n(s.b + at, na, 0.0);
  at = place(task, s.terms, s.termseg, i, nt);
  std::copy_n(terms, nt, s.terms.idx + at);
}

// The checks of a definition over whole lists, before anything changes.
KVRrescode_enum checklists(kvrtaskt *task, int64_t nd, const int64_t *domains, int64_t na,
                           const int64_t *afes, const double *b, int64_t nt,
                           const int64_t *terms) {
  if (nd > 0 && !domains) return nullarg(task, "domidxlist");
  if (na > 0 && !afes) return nullarg(task, "afeidxlist");
  if (nt > 0 && !terms) return nullarg(task, "termsizelist");
  if (nt < 0) return rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, nt, "numterms");
  // The index checks have to come before the dimensions are summed below, since that sum looks the
  // domains up by these indices.
  KVRrescode_enum r = kovradomain_checkidxlist(task, nd, domains);
  if (r == KVR_RES_OK) r = kovraafe_checkidxlist(task, 0, na, afes, "afeidxlist");
  if (r != KVR_RES_OK) return r;
  int64_t termsum = 0;
  for (int64_t t = 0; t < nt; ++t) {
    if (terms[t] < 0) return rescode_report_err_djc_invalid_term_size(kSrc, __LINE__, task, terms[t]);
    termsum += terms[t];
  }
  // The sizes must chain together: terms split the domains, and domains split the AFEs. Term sizes
  // 2, 1 need 3 domains, and if those have dimensions 1, 1, 2, the AFE list needs 4 entries.
  int64_t dimsum = kovradomain_sumdim(task, std::max<int64_t>(nd, 0), domains);
  if (dimsum != na) return rescode_report_err_djc_afe_domain_mismatch(kSrc, __LINE__, task, na, dimsum);
  // This also turns away a negative domain count, as the term sizes were checked to be
  // non-negative and their sum cannot match it.
  if (termsum != nd)
    return rescode_report_err_djc_domain_termsize_mismatch(kSrc, __LINE__, task, nd, termsum);
  for (int64_t k = 0; b && k < na; ++k)
    if (!std::isfinite(b[k])) return rescode_report_err_invalid_b(kSrc, __LINE__, task, k);
  return KVR_RES_OK;
}

}  // namespace

KVRrescode_enum KVR_appenddjcs(kvrtask_t task, int64_t num) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num < 0)
    return rescode_report_err_negative_append(kSrc, __LINE__, task, num, "disjunctive constraints");
  if (num == 0) return KVR_RES_OK;
  djcstore &s = task->data.djcs;
  // Compares with the room left instead of adding num to the count, which could overflow for a
  // huge num.
  if (num > s.maxnumdjc - s.numdjc) {
    // Past the machine's memory long before the sum could overflow.
    if (!kovradat_fits(s.numdjc + std::min(num, INT64_MAX / 2), 8 + 3 * 16))
      return rescode_report_err_space(kSrc, __LINE__, task);
    // Grows by the current capacity or by num, whichever is larger. With capacity 4, 3 in use and
    // 2 to append, the capacity becomes 8.
    KVRrescode_enum r = KVR_putmaxnumdjc(task, s.maxnumdjc + std::max(s.maxnumdjc, num));
    if (r != KVR_RES_OK) return r;
  }
  kovranam_appenddjcs(task, num);
  // New DJCs start with the empty segment 0, 0 in each pool. The positions may hold ranges of DJCs
  // dropped earlier, which would otherwise come back to life.
  for (int64_t *seg : {s.domseg, s.afeseg, s.termseg}) std::fill_n(seg + 2 * s.numdjc, 2 * num, 0);
  s.numdjc += num;
  kovrasol_resetstatus(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putdjc(kvrtask_t task, int64_t djcidx, int64_t numdomidx,
                           const int64_t *domidxlist, int64_t numafeidx, const int64_t *afeidxlist,
                           const double *b, int64_t numterms, const int64_t *termsizelist) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovradjc_checkidx(kSrc, __LINE__, task, djcidx);
  if (r == KVR_RES_OK)
    r = checklists(task, numdomidx, domidxlist, numafeidx, afeidxlist, b, numterms, termsizelist);
  // Asks for room for the full lists even if the old segments could take them. This may grow a
  // pool early, but guarantees what place asserts.
  if (r == KVR_RES_OK) r = reserveall(task, numdomidx, numafeidx, numterms);
  if (r != KVR_RES_OK) return r;
  write(task, djcidx, numdomidx, domidxlist, numafeidx, afeidxlist, b, numterms, termsizelist);
  kovrasol_resetstatus(task);
  return KVR_RES_OK;
}

// Defines DJCs idxfirst to idxlast - 1 from concatenated lists, where termsindjc tells how many
// terms belong to each. An empty range still needs a valid idxfirst and, since its terms add up to
// 0, is accepted only with empty lists.
KVRrescode_enum KVR_putdjcslice(kvrtask_t task, int64_t idxfirst, int64_t idxlast,
                                int64_t numdomidx, const int64_t *domidxlist, int64_t numafeidx,
                                const int64_t *afeidxlist, const double *b, int64_t numterms,
                                const int64_t *termsizelist, const int64_t *termsindjc) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const djcstore &s = task->data.djcs;
  if (idxfirst < 0 || idxfirst >= s.numdjc)
    return rescode_report_err_djc_invalid_index(kSrc, __LINE__, task, idxfirst, s.numdjc);
  if (idxfirst < idxlast && (idxlast < 1 || idxlast > s.numdjc))
    return rescode_report_err_djc_invalid_index(kSrc, __LINE__, task, idxlast - 1, s.numdjc);
  KVRrescode_enum r =
      checklists(task, numdomidx, domidxlist, numafeidx, afeidxlist, b, numterms, termsizelist);
  if (r != KVR_RES_OK) return r;
  int64_t count = std::max<int64_t>(idxlast - idxfirst, 0), sum = 0;
  if (count > 0 && !termsindjc) return nullarg(task, "termsindjc");
  for (int64_t k = 0; k < count; ++k) {
    if (termsindjc[k] < 0)
      return rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, termsindjc[k],
                                                      "termsindjc");
    sum += termsindjc[k];
  }
  if (sum != numterms)
    return rescode_report_err_djc_total_num_terms_mismatch(kSrc, __LINE__, task, numterms, sum);
  // One reservation covers the whole slice before the first write. Reserving per DJC could run out
  // of memory halfway and leave the slice partly replaced.
  if ((r = reserveall(task, numdomidx, numafeidx, numterms)) != KVR_RES_OK) return r;
  // DJC by DJC: its terms, the domains they take, the AFEs those take.
  int64_t t = 0, d = 0, a = 0;
  for (int64_t k = 0; k < count; ++k) {
    int64_t nt = termsindjc[k], nd = 0;
    // The sizes of this DJC's terms give its number of domains, and their dimensions its number of
    // AFEs. With termsindjc 2, 1 and termsizelist 1, 2, 1, the first DJC takes 3 domains and the
    // second takes 1.
    for (int64_t u = t; u < t + nt; ++u) nd += termsizelist[u];
    int64_t na = kovradomain_sumdim(task, nd, domidxlist + d);
    write(task, idxfirst + k, nd, domidxlist + d, na, afeidxlist + a, b ? b + a : nullptr, nt,
          termsizelist + t);
    t += nt, d += nd, a += na;
  }
  // The checks above matched the totals of all three lists, so the cursors must end exactly at
  // their ends.
  kovrasys_taskassert(task, kSrc, __LINE__, t == numterms && d == numdomidx && a == numafeidx);
  if (count > 0) kovrasol_resetstatus(task);
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- reading

KVRrescode_enum KVR_getnumdjc(kvrtask_t task, int64_t *num) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num) *num = task->data.djcs.numdjc;
  return KVR_RES_OK;
}

namespace {

// seg is evaluated by the caller before the task is checked here, which is why the callers pass
// nullptr for a NULL task.
KVRrescode_enum getcount(kvrtaskt *task, int64_t i, int64_t *out, const int64_t *seg) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovradjc_checkidx(kSrc, __LINE__, task, i);
  if (r == KVR_RES_OK && out) *out = seglen(seg, i);
  return r;
}

// Takes the segments as a member pointer, so nothing of the task is read until it is known to be
// non-NULL. An output of NULL is an error only when there is something to copy.
template <typename T>
KVRrescode_enum getlist(kvrtaskt *task, int64_t i, T *out, const char *name,
                        const T *(*list)(const kvrtaskt *, int64_t), int64_t *djcstore::*seg) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovradjc_checkidx(kSrc, __LINE__, task, i);
  if (r != KVR_RES_OK) return r;
  int64_t n = seglen(task->data.djcs.*seg, i);
  if (n > 0 && !out) return nullarg(task, name);
  std::copy_n(list(task, i), n, out);
  return KVR_RES_OK;
}

}  // namespace

KVRrescode_enum KVR_getdjcnumdomain(kvrtask_t task, int64_t djcidx, int64_t *numdomain) {
  return getcount(task, djcidx, numdomain, task ? task->data.djcs.domseg : nullptr);
}
KVRrescode_enum KVR_getdjcnumafe(kvrtask_t task, int64_t djcidx, int64_t *numafe) {
  return getcount(task, djcidx, numafe, task ? task->data.djcs.afeseg : nullptr);
}
KVRrescode_enum KVR_getdjcnumterm(kvrtask_t task, int64_t djcidx, int64_t *numterm) {
  return getcount(task, djcidx, numterm, task ? task->data.djcs.termseg : nullptr);
}

KVRrescode_enum KVR_getdjcdomainidxlist(kvrtask_t task, int64_t djcidx, int64_t *domidxlist) {
  return getlist(task, djcidx, domidxlist, "domidxlist", kovradjc_getdomains, &djcstore::domseg);
}
KVRrescode_enum KVR_getdjcafeidxlist(kvrtask_t task, int64_t djcidx, int64_t *afeidxlist) {
  return getlist(task, djcidx, afeidxlist, "afeidxlist", kovradjc_getafes, &djcstore::afeseg);
}
KVRrescode_enum KVR_getdjcb(kvrtask_t task, int64_t djcidx, double *b) {
  // Uses the AFE segments for the length, as b holds one value per AFE entry.
  return getlist(task, djcidx, b, "b", kovradjc_getb, &djcstore::afeseg);
}
KVRrescode_enum KVR_getdjctermsizelist(kvrtask_t task, int64_t djcidx, int64_t *termsizelist) {
  return getlist(task, djcidx, termsizelist, "termsizelist", kovradjc_getterms,
                 &djcstore::termseg);
}

KVRrescode_enum KVR_getdjcnumdomaintot(kvrtask_t task, int64_t *numdomaintot) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numdomaintot) *numdomaintot = kovradjc_getnumdomaintot(task);
  return KVR_RES_OK;
}
KVRrescode_enum KVR_getdjcnumafetot(kvrtask_t task, int64_t *numafetot) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numafetot) *numafetot = kovradjc_getnumafetot(task);
  return KVR_RES_OK;
}
KVRrescode_enum KVR_getdjcnumtermtot(kvrtask_t task, int64_t *numtermtot) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numtermtot) *numtermtot = kovradjc_getnumtermtot(task);
  return KVR_RES_OK;
}

// Writes the lists of all DJCs one after another, in the layout KVR_putdjcslice reads, with
// numterms in the role of termsindjc. Any output may be NULL and is skipped. The others need room
// for the totals reported by the three calls above, and numterms for one entry per DJC.
KVRrescode_enum KVR_getdjcs(kvrtask_t task, int64_t *domidxlist, int64_t *afeidxlist, double *b,
                            int64_t *termsizelist, int64_t *numterms) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  int64_t d = 0, a = 0, t = 0;
  for (int64_t i = 0; i < task->data.djcs.numdjc; ++i) {
    int64_t nd = kovradjc_getnumdomain(task, i), na = kovradjc_getnumafe(task, i);
    int64_t nt = kovradjc_getnumterm(task, i);
    if (domidxlist) std::copy_n(kovradjc_getdomains(task, i), nd, domidxlist + d);
    if (afeidxlist) std::copy_n(kovradjc_getafes(task, i), na, afeidxlist + a);
    if (b) std::copy_n(kovradjc_getb(task, i), na, b + a);
    if (termsizelist) std::copy_n(kovradjc_getterms(task, i), nt, termsizelist + t);
    if (numterms) numterms[i] = nt;
    // The cursors advance even for outputs that are skipped, so each list is placed independently
    // of the others.
    d += nd, a += na, t += nt;
  }
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- emptying and copies

void kovradjc_droplast(kvrtaskt *task, int64_t num) {
  djcstore &s = task->data.djcs;
  kovrasys_taskassert(task, kSrc, __LINE__, 0 <= num && num <= s.numdjc);
  s.numdjc -= num;
  kovranam_dropdjcindex(task);
}

// Copies through the public calls, so each definition is checked against the target. The domains
// and AFEs it refers to must therefore be in the target already. The first failure ends the loop
// and leaves the target with all DJCs appended, the remaining ones empty.
KVRrescode_enum kovradjc_clone(kvrtaskt *target, kvrtaskt *source) {
  kovrasys_taskassert(target, kSrc, __LINE__, target->data.djcs.numdjc == 0);
  int64_t num = source->data.djcs.numdjc;
  if (num == 0) return KVR_RES_OK;
  KVRrescode_enum r = KVR_putmaxnumdjc(target, num);
  if (r == KVR_RES_OK) r = KVR_appenddjcs(target, num);
  for (int64_t i = 0; r == KVR_RES_OK && i < num; ++i)
    r = KVR_putdjc(target, i, kovradjc_getnumdomain(source, i), kovradjc_getdomains(source, i),
                   kovradjc_getnumafe(source, i), kovradjc_getafes(source, i),
                   kovradjc_getb(source, i), kovradjc_getnumterm(source, i),
                   kovradjc_getterms(source, i));
  return r;
}
