/*
 * Appends, redefines and reads the old-style cones of a task and keeps each variable in at most
 * one of them. An append or a redefinition first checks type, size, parameter and member indices,
 * then holds the members against the per-variable marks, and changes a cone only after that, so a
 * refused call leaves membership as it was. Storing takes slots from the front of the free tail of
 * the pool, sets the marks and tells the solutions that the primal side changed. Offsets, marks
 * and the free count must stay in step, because the next check and the next compaction rely on
 * them.
 */
#include "api/kovracone.h"

#include <algorithm>
#include <cmath>

#include "api/kovra.h"
#include "api/rescode.h"

static const char *const kSrc = "src/api/kovracone";

namespace {

// Reports name variables and cones by user index, so an internal index is converted here and
// narrowed to 32 bits.
int32_t shown(const kvrtaskt *task, int64_t index) {
  return static_cast<int32_t>(kovrasys_userindex(task, index));
}

KVRrescode_enum nullarg(kvrtaskt *task, const char *name) {
  return rescode_report_err_null_pointer(kSrc, __LINE__, task, name);
}

// Free slots form the tail of the pool, so the first one lies at the pool size less their number:
// 10 slots with 4 free start at 6. Slots abandoned ahead of the tail are not in conefree until a
// compaction recovers them.
int32_t freestart(const taskdata &d) { return d.maxnumvar - d.conefree; }

// The members of a cone to be stored: a list, or a run start .. start + n - 1.
struct members {
  // Null stands for a run, and with a list start is not read. For example {nullptr, 5} yields 5,
  // 6, 7 for t = 0, 1, 2.
  const int32_t *list;
  int32_t start;
  int32_t operator[](int32_t t) const { return list ? list[t] : start + t; }
};

// No member is in another cone than `self` (-1: any cone counts), and none
// repeats. A run needs no repetition test.
KVRrescode_enum checkmembers(kvrtaskt *task, int32_t self, int32_t nummem, members m) {
  const taskdata &d = task->data;
  KVRrescode_enum r = KVR_RES_OK;
  int32_t *seen = nullptr;
  // Only a list needs the flags, one per variable. Its indices must have been checked against
  // numvar before, since they index the flags and the marks directly.
  if (m.list && nummem > 0) {
    seen = kovrabuf_get2<int32_t>(kSrc, __LINE__, task, d.numvar, &r);
    if (r != KVR_RES_OK) return r;
  }
  int32_t t = 0;
  for (; t < nummem; ++t) {
    const int32_t v = m[t];
    // Without a mark array no variable is in a cone. Mark 3 means cone 2, so redefining cone 2
    // (self + 1 = 3) accepts its own old members, while an append with self = -1 compares with 0
    // and refuses every nonzero mark.
    const int32_t mark = d.conemark ? d.conemark[v] : 0;
    if (mark != 0 && mark != self + 1) {
      const int32_t other = mark - 1;
      if (self < 0)
        r = rescode_report_err_cone_overlap_append(kSrc, __LINE__, task,
                                                   kovranam_getvarname(task, v), shown(task, v),
                                                   kovranam_getconename(task, other),
                                                   shown(task, other));
      else
        r = rescode_report_err_cone_overlap(
            kSrc, __LINE__, task, kovranam_getvarname(task, v), shown(task, v),
            kovranam_getconename(task, self), shown(task, self),
            kovranam_getconename(task, other), shown(task, other));
      break;
    }
    if (seen) {
      if (seen[v]) {
        r = rescode_report_err_cone_rep_var(kSrc, __LINE__, task, kovranam_getvarname(task, v),
                                            shown(task, v));
        break;
      }
      seen[v] = 1;
    }
  }
  if (seen) {
    // The flag array must go back all zero, as the pool it comes from hands out zeroed memory.
    // Clearing members 0 to t - 1 is enough even after a repeat, because the flag of member t was
    // then set by an earlier entry.
    for (int32_t s = 0; s < t; ++s) seen[m[s]] = 0;
    kovrabuf_rel2(kSrc, __LINE__, task, &seen);
  }
  return r;
}

// Appends cone numcone with the given members; the caller has checked them
// and made room in the cone arrays and the pool.
void storecone(kvrtaskt *task, int32_t ct, double conepar, int32_t nummem, members m) {
  taskdata &d = task->data;
  kovrasys_taskassert(task, kSrc, __LINE__, d.numcone < d.maxnumcone && d.conefree >= nummem);
  const int32_t c = d.numcone;
  d.conetype[c] = ct;
  d.conepar[c] = conepar;
  d.conebeg[c] = freestart(d);
  d.coneend[c] = d.conebeg[c] + nummem;
  kovranam_appendcones(task, 1);
  for (int32_t t = 0; t < nummem; ++t) {
    d.conemembers[d.conebeg[c] + t] = m[t];
    d.conemark[m[t]] = c + 1;
  }
  d.numcone += 1;
  // The free count drops last, because conebeg above was computed from it. The members took the
  // front of the tail, so the tail only gets shorter.
  d.conefree -= nummem;
}

// Room for `cones` more cones with `total` members: the pool is compacted
// when short (a change of layout only), then the cone capacity grows.
KVRrescode_enum makeroom(kvrtaskt *task, int32_t cones, int64_t total, int32_t grow) {
  taskdata &d = task->data;
  KVRrescode_enum r = KVR_RES_OK;
  // With no cone capacity there is no pool to compact; raising the capacity from zero creates one
  // with maxnumvar free slots. After a compaction the room suffices, since the checked members are
  // in no cone yet and all cones together hold at most numvar variables.
  if (d.maxnumcone > 0 && d.conefree < total) r = kovradat_compactconemembers(task, d.numcone);
  if (r == KVR_RES_OK && int64_t{d.numcone} + cones > d.maxnumcone)
    r = KVR_putmaxnumcone(task, grow);
  return r;
}

// The checks of a run of nummem variables from j.
KVRrescode_enum checkrun(kvrtaskt *task, int32_t ct, double conepar, int32_t nummem, int64_t j) {
  if (j < 0) return rescode_report_err_index_is_too_small(kSrc, __LINE__, task, j, "j");
  // j is 64 bits wide, so the sum cannot wrap for a start near the 32-bit limit. A negative nummem
  // gets past this test and is refused by the type check that follows.
  if (j + nummem > task->data.numvar)
    return rescode_report_err_appending_too_big_cone(kSrc, __LINE__, task);
  KVRrescode_enum r = kovradat_checkconetype(task, ct, nummem, conepar);
  // The cast loses nothing: the run has been shown to end within numvar, which is a 32-bit count.
  if (r == KVR_RES_OK) r = checkmembers(task, -1, nummem, {nullptr, static_cast<int32_t>(j)});
  return r;
}

}  // namespace

// ---------------------------------------------------------------- internal

int32_t kovradat_getconetype(const kvrtaskt *task, int32_t k) { return task->data.conetype[k]; }
double kovradat_getconepar(const kvrtaskt *task, int32_t k) { return task->data.conepar[k]; }
int32_t kovradat_getconelen(const kvrtaskt *task, int32_t k) {
  return task->data.coneend[k] - task->data.conebeg[k];
}
const int32_t *kovradat_getconemembers(const kvrtaskt *task, int32_t k) {
  return task->data.conemembers + task->data.conebeg[k];
}
const int32_t *kovradat_getconemembership(const kvrtaskt *task) { return task->data.conemark; }

void kovradat_countconetypes(const kvrtaskt *task, int32_t counts[KOVRACONE_TYPES]) {
  std::fill_n(counts, KOVRACONE_TYPES, 0);
  for (int32_t k = 0; k < task->data.numcone; ++k) counts[task->data.conetype[k]] += 1;
}

namespace {

// Least (or exact) member count and constant name of each type. A power
// cone holds its two weighted members at the least.
struct typerule {
  int32_t count;
  bool exact;
  const char *name;
};
// The cone type is the index, so the rows must stay in the order of the type constants. A new type
// needs its row here and a larger KOVRACONE_TYPES.
const typerule kRules[KOVRACONE_TYPES] = {
    {1, false, "KVR_CT_QUAD"}, {2, false, "KVR_CT_RQUAD"}, {3, true, "KVR_CT_PEXP"},
    {3, true, "KVR_CT_DEXP"},  {2, false, "KVR_CT_PPOW"},  {2, false, "KVR_CT_DPOW"},
    {0, false, "KVR_CT_ZERO"}};

}  // namespace

// ct indexes the rule table unchecked, so it must be a valid type. Four members pass for
// KVR_CT_QUAD, which needs at least 1, but fail for KVR_CT_PEXP, which needs exactly 3.
bool kovradat_conesizeok(int32_t ct, int32_t nummem, const char **ctname) {
  const typerule &rule = kRules[ct];
  if (ctname) *ctname = rule.name;
  return rule.exact ? nummem == rule.count : nummem >= rule.count;
}

KVRrescode_enum kovradat_checkconetype(kvrtaskt *task, int32_t ct, int32_t nummem,
                                       double conepar) {
  // The unsigned cast turns a negative type into a huge number, so one comparison refuses both
  // ends before the rule table is indexed.
  if (static_cast<uint32_t>(ct) >= KOVRACONE_TYPES)
    return rescode_report_err_cone_type(kSrc, __LINE__, task, ct);
  const typerule &rule = kRules[ct];
  if (!kovradat_conesizeok(ct, nummem, nullptr))
    return rescode_report_err_cone_size(kSrc, __LINE__, task, rule.exact ? "Exactly" : "At least",
                                        rule.count, rule.name);
  // Written as a negated range test so that a NaN parameter is refused too. For other cone types
  // the parameter is stored without a check.
  if ((ct == KVR_CT_PPOW || ct == KVR_CT_DPOW) && !(conepar > 0.0 && conepar < 1.0))
    return rescode_report_err_cone_parameter(kSrc, __LINE__, task, conepar);
  return KVR_RES_OK;
}

KVRrescode_enum kovradat_compactconemembers(kvrtaskt *task, int32_t skip) {
  taskdata &d = task->data;
  // Without variables no cone can have a member, so the whole pool is free.
  if (d.numvar == 0) {
    d.conefree = d.maxnumvar;
    return KVR_RES_OK;
  }
  KVRrescode_enum r = KVR_RES_OK;
  // Cones need not lie in the pool in index order, so packing in place could overwrite members not
  // yet moved. If cone 0 has moved to slots 5 to 7 and cone 1 sits at 2 to 4, packing cone 0 into
  // 0 to 2 would destroy slot 2. The scratch list avoids that.
  int32_t *list = kovrabuf_get<int32_t>(kSrc, __LINE__, task, d.numvar, &r);
  if (r != KVR_RES_OK) return r;
  int32_t at = 0;
  for (int32_t k = 0; k < d.numcone; ++k) {
    // The skipped cone ends up with an empty range, but its marks are not touched here; the caller
    // must clear them.
    const int32_t len = k == skip ? 0 : d.coneend[k] - d.conebeg[k];
    kovrasys_taskassert(task, kSrc, __LINE__, at + len <= d.numvar);
    std::copy_n(d.conemembers + d.conebeg[k], len, list + at);
    d.conebeg[k] = at;
    d.coneend[k] = at + len;
    at += len;
  }
  std::copy_n(list, at, d.conemembers);
  d.conefree = d.maxnumvar - at;
  kovrabuf_rel(kSrc, __LINE__, task, &list);
  return KVR_RES_OK;
}

// KVR_getcone reports a bad index through this check, as too small or too large, while KVR_putcone
// and KVR_getnumconemem report it as a cone index error.
KVRrescode_enum kovradat_checkconeindex(kvrtaskt *task, int32_t k, const char *argname) {
  if (k < 0)
    return rescode_report_err_index_is_too_small(kSrc, __LINE__, task, shown(task, k), argname);
  if (k >= task->data.numcone)
    return rescode_report_err_index_is_too_large(kSrc, __LINE__, task, shown(task, k), argname);
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- exported

KVRrescode_enum KVR_appendcone(kvrtask_t task, int32_t ct, double conepar, int32_t nummem,
                               const int32_t *submem) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovradat_checkconetype(task, ct, nummem, conepar);
  if (r != KVR_RES_OK) return r;
  if (nummem > 0 && !submem) return nullarg(task, "submem");
  for (int32_t t = 0; t < nummem; ++t)
    if ((r = kovradat_checkvaridx(task, "submem", submem[t])) != KVR_RES_OK) return r;
  r = checkmembers(task, -1, nummem, {submem, 0});
  const int32_t n = task->data.numcone;
  // Doubling keeps repeated single appends cheap, and the 1 gets it started from nothing: with the
  // capacity full each time, it goes 1, 2, 4, 8.
  if (r == KVR_RES_OK) r = makeroom(task, 1, nummem, std::max(1, 2 * n));
  if (r != KVR_RES_OK) return r;
  storecone(task, ct, conepar, nummem, {submem, 0});
  kovrasol_primalchanged(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_appendconeseq(kvrtask_t task, int32_t ct, double conepar, int32_t nummem,
                                  int32_t j) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkrun(task, ct, conepar, nummem, j);
  const int32_t n = task->data.numcone;
  if (r == KVR_RES_OK) r = makeroom(task, 1, nummem, std::max(1, 2 * n));
  if (r != KVR_RES_OK) return r;
  storecone(task, ct, conepar, nummem, {nullptr, j});
  kovrasol_primalchanged(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_appendconesseq(kvrtask_t task, int32_t num, const int32_t *ct,
                                   const double *conepar, const int32_t *nummem, int32_t j) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num <= 0) return num < 0 ? rescode_report_err_negative_append(kSrc, __LINE__, task, num, "cones")
                               : KVR_RES_OK;
  if (!ct) return nullarg(task, "ct");
  if (!conepar) return nullarg(task, "conepar");
  if (!nummem) return nullarg(task, "nummem");
  // Runs follow one another, so they cannot overlap among themselves.
  int64_t at = j;
  // Every run is checked before the first is stored, so a bad run late in the list leaves no cones
  // from this call behind. at is 64 bits wide so that the running start cannot wrap.
  for (int32_t t = 0; t < num; ++t) {
    KVRrescode_enum r = checkrun(task, ct[t], conepar[t], nummem[t], at);
    if (r != KVR_RES_OK) return r;
    at += nummem[t];
  }
  const int32_t n = task->data.numcone;
  // Enough for all new cones at once: 4 cones plus 1 give max(8, 5) = 8, and 4 plus 10 give max(8,
  // 14) = 14.
  const int64_t grow = std::max(2 * int64_t{n}, int64_t{n} + num);
  if (grow > INT32_MAX) return rescode_report_err_int64_to_int32_cast(kSrc, __LINE__, task);
  KVRrescode_enum r = makeroom(task, num, at - j, static_cast<int32_t>(grow));
  if (r != KVR_RES_OK) return r;
  for (int32_t t = 0; t < num; ++t) {
    storecone(task, ct[t], conepar[t], nummem[t], {nullptr, j});
    j += nummem[t];
  }
  kovrasol_primalchanged(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putcone(kvrtask_t task, int32_t k, int32_t ct, double conepar, int32_t nummem,
                            const int32_t *submem) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  taskdata &d = task->data;
  if (k < 0 || k >= d.numcone) return rescode_report_err_cone_index(kSrc, __LINE__, task, k);
  KVRrescode_enum r = kovradat_checkconetype(task, ct, nummem, conepar);
  if (r != KVR_RES_OK) return r;
  if (nummem > 0 && !submem) return nullarg(task, "submem");
  for (int32_t t = 0; t < nummem; ++t)
    if ((r = kovradat_checkvaridx(task, "submem", submem[t])) != KVR_RES_OK) return r;
  if ((r = checkmembers(task, k, nummem, {submem, 0})) != KVR_RES_OK) return r;

  // Fewer members are written over the old slots, so going from 4 to 3 abandons one slot.
  // Otherwise the cone takes fresh slots at the free end and leaves its old ones for a later
  // compaction.
  const bool inplace = nummem < d.coneend[k] - d.conebeg[k];
  if (!inplace && d.conefree < nummem) {
    // Compaction drops k's old members from the pool; their marks go by scan.
    if ((r = kovradat_compactconemembers(task, k)) != KVR_RES_OK) return r;
    for (int32_t v = 0; v < d.numvar; ++v)
      if (d.conemark[v] == k + 1) d.conemark[v] = 0;
  } else {
    // The old members are read from the pool here, so their marks must be cleared before the new
    // list overwrites the slots. A variable that stays in the cone gets its mark back below.
    for (int32_t p = d.conebeg[k]; p < d.coneend[k]; ++p) d.conemark[d.conemembers[p]] = 0;
  }
  if (!inplace) {
    d.conebeg[k] = freestart(d);
    d.conefree -= nummem;
  }
  d.coneend[k] = d.conebeg[k] + nummem;
  for (int32_t t = 0; t < nummem; ++t) {
    d.conemembers[d.conebeg[k] + t] = submem[t];
    d.conemark[submem[t]] = k + 1;
  }
  d.conetype[k] = ct;
  d.conepar[k] = conepar;
  kovrasol_primalchanged(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getcone(kvrtask_t task, int32_t k, int32_t *ct, double *conepar,
                            int32_t *nummem, int32_t *submem) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovradat_checkconeindex(task, k, "k");
  if (r != KVR_RES_OK) return r;
  const taskdata &d = task->data;
  if (ct) *ct = d.conetype[k];
  if (conepar) *conepar = d.conepar[k];
  if (nummem) *nummem = d.coneend[k] - d.conebeg[k];
  // submem needs room for the full member count, which a caller can learn first from
  // KVR_getnumconemem or KVR_getconeinfo.
  if (submem) std::copy(d.conemembers + d.conebeg[k], d.conemembers + d.coneend[k], submem);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getconeinfo(kvrtask_t task, int32_t k, int32_t *ct, double *conepar,
                                int32_t *nummem) {
  return KVR_getcone(task, k, ct, conepar, nummem, nullptr);
}

KVRrescode_enum KVR_getnumconemem(kvrtask_t task, int32_t k, int32_t *nummem) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (k < 0 || k >= task->data.numcone)
    return rescode_report_err_cone_index(kSrc, __LINE__, task, k);
  if (nummem) *nummem = task->data.coneend[k] - task->data.conebeg[k];
  return KVR_RES_OK;
}
