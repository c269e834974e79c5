#include "api/kovraremove.h"

#include <algorithm>

#include "api/kovra.h"
#include "api/kovraa.h"
#include "api/kovrabarcnbara.h"
#include "api/kovraqterm.h"
#include "api/rescode.h"
#include "cpub/sysenv.h"
#include "ivec/i32vec.h"
#include "simplex/bsimplex.h"

static const char *const kSrc = "src/api/kovraremove";

void kovraremove_order(int32_t n, int32_t num, const int32_t *sorted, int32_t *order,
                       int32_t *inverse) {
  int32_t k = 0;
  for (int32_t i = 0, t = 0; i < n; ++i) {
    if (t < num && sorted[t] == i)
      ++t;
    else
      order[k++] = i;
  }
  for (int32_t t = 0; t < num; ++t) order[k++] = sorted[t];
  for (k = 0; k < n; ++k) inverse[order[k]] = k;
}

namespace {

// new a[k] = old a[order[k]] for k < n, through work.
template <typename T>
void gather(int32_t n, T *a, const int32_t *order, T *work) {
  if (!a) return;
  for (int32_t k = 0; k < n; ++k) work[k] = a[order[k]];
  std::copy_n(work, n, a);
}

// The listed indices sorted without repetitions into sorted; a repetition
// is reported as KVR_RES_ERR_NON_UNIQUE_ARRAY with argname.
KVRrescode_enum sortunique(kvrtaskt *task, int32_t num, const int32_t *subset, int32_t *sorted,
                           const char *argname) {
  std::copy_n(subset, num, sorted);
  if (i32vec_sortunique(num, sorted) != num)
    return rescode_report_err_non_unique_array(kSrc, __LINE__, task, argname);
  return KVR_RES_OK;
}

// The entries of a constraint or variable list in order, the first bad one
// reported: 1221 below 0, 1222 at or above n.
KVRrescode_enum checkentries(kvrtaskt *task, int32_t num, const int32_t *subset, int32_t n) {
  for (int32_t t = 0; t < num; ++t) {
    if (subset[t] < 0)
      return rescode_report_err_index_arr_is_too_small(kSrc, __LINE__, task, subset[t], "subset",
                                                       t, 0);
    if (subset[t] >= n)
      return rescode_report_err_index_arr_is_too_large(kSrc, __LINE__, task, subset[t], "subset",
                                                       t, n);
  }
  return KVR_RES_OK;
}

// Whether the list names the last num of n items in order: then nothing is
// renumbered and the tail is cut off.
bool istail(int32_t num, const int32_t *subset, int32_t n) {
  for (int32_t t = 0; t < num; ++t)
    if (subset[t] != n - num + t) return false;
  return true;
}

// Scratch of a constraint or variable removal over n items.
struct scratch {
  int32_t *sorted, *order, *inverse, *work32;
  double *workd;
  int64_t *work64, *perm64;
};

KVRrescode_enum getscratch(kvrtaskt *task, kovradat_arrays *b, int32_t num, int32_t n,
                           scratch *s) {
  s->sorted = b->get<int32_t>(num);
  s->order = b->get<int32_t>(n);
  s->inverse = b->get<int32_t>(n);
  s->work32 = b->get<int32_t>(n);
  s->workd = b->get<double>(n);
  s->work64 = b->get<int64_t>(n);
  s->perm64 = b->get<int64_t>(n);
  return b->ok() ? KVR_RES_OK : rescode_report_err_space(kSrc, __LINE__, task);
}

// Whether variable j may leave its old-style cone: the members that define
// a cone's shape (the head of a quadratic cone, the two heads of a rotated
// quadratic cone, every member of an exponential or power cone) may not.
bool mayleavecone(const taskdata &d, int32_t k, int32_t j) {
  const int32_t at = static_cast<int32_t>(
      std::find(d.conemembers + d.conebeg[k], d.conemembers + d.coneend[k], j) -
      (d.conemembers + d.conebeg[k]));
  switch (d.conetype[k]) {
    case KVR_CT_QUAD: return at >= 1;
    case KVR_CT_RQUAD: return at >= 2;
    case KVR_CT_PEXP:
    case KVR_CT_DEXP:
    case KVR_CT_PPOW:
    case KVR_CT_DPOW: return false;
    default: return true;
  }
}

}  // namespace

// ---------------------------------------------------------------- constraints

KVRrescode_enum KVR_removecons(kvrtask_t task, int32_t num, const int32_t *subset) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  taskdata &d = task->data;
  const int32_t n = d.numcon;
  if (num > n) return rescode_report_err_argument_is_too_large(kSrc, __LINE__, task, num, "num");
  if (num < 1) return KVR_RES_OK;
  if (!subset) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "subset");
  KVRrescode_enum r = checkentries(task, num, subset, n);
  if (r != KVR_RES_OK) return r;

  kovradat_arrays b(task);
  scratch s{};
  const bool renumber = !istail(num, subset, n);
  if (renumber) {
    r = getscratch(task, &b, num, n, &s);
    if (r == KVR_RES_OK) r = sortunique(task, num, subset, s.sorted, "subset");
    if (r != KVR_RES_OK) return r;
  }
  // A's pending writes and its column form are what may fail; nothing of the
  // problem changes from here on unless everything can.
  r = renumber ? kovraa_commitcolform(task) : kovraa_commit(task);
  if (r != KVR_RES_OK) return r;
  auto check = [task](bool ok) { kovrasys_taskassert(task, kSrc, __LINE__, ok); };
  bsimplex_free(&d.basis);  // a warm-start basis knows the old numbering

  if (renumber) {
    kovraremove_order(n, num, s.sorted, s.order, s.inverse);
    gather(n, d.bkc, s.order, s.work32);
    gather(n, d.blc, s.order, s.workd);
    gather(n, d.buc, s.order, s.workd);
    gather(n, d.concost, s.order, s.workd);
    check(kovraa_renumberrows(task, s.inverse) == KVR_RES_OK);
    kovrabarcnbara_removecons(task, s.inverse);
    kovranam_removecons(task, s.order, s.work64, n);
    // The quadratic triplets stay where they are; their ranges move.
    gather(n, d.qconbeg, s.order, s.work32);
    gather(n, d.qconend, s.order, s.work32);
    solblock &sol = task->sols;
    for (int32_t w = 0; w < KOVRASOL_TYPES; ++w) {
      if (!sol.defined[w]) continue;
      gather(n, sol.skc[w], s.order, s.work32);
      for (double *v : {sol.xc[w], sol.y[w], sol.slc[w], sol.suc[w]})
        gather(n, v, s.order, s.workd);
    }
  }
  // The last num constraints go, free, with the status rule of a bound change.
  for (int32_t i = n - num; i < n; ++i)
    check(KVR_putconboundlistconst(task, 1, &i, KVR_BK_FR, 0.0, 0.0) == KVR_RES_OK);
  check(kovraa_droprows(task, num) == KVR_RES_OK);
  kovrabarcnbara_droplastcons(task, num);
  kovranam_dropconindex(task);
  d.numcon -= num;
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- variables

KVRrescode_enum KVR_removevars(kvrtask_t task, int32_t num, const int32_t *subset) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  taskdata &d = task->data;
  const int32_t n = d.numvar;
  if (num > n) return rescode_report_err_argument_is_too_large(kSrc, __LINE__, task, num, "num");
  if (num < 1) return KVR_RES_OK;
  if (!subset) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "subset");
  for (int32_t t = 0; t < num; ++t) {
    KVRrescode_enum r = checkentries(task, 1, subset + t, n);
    if (r != KVR_RES_OK) return r;
    const int32_t j = subset[t];
    const int32_t k = d.conemark && d.numcone > 0 ? d.conemark[j] - 1 : -1;
    if (k >= 0 && !mayleavecone(d, k, j))
      return rescode_report_err_remove_cone_variable(kSrc, __LINE__, task, j,
                                                     kovranam_getvarname(task, j), k,
                                                     kovranam_getconename(task, k));
  }

  kovradat_arrays b(task);
  scratch s{};
  const bool renumber = !istail(num, subset, n);
  KVRrescode_enum r = KVR_RES_OK;
  if (renumber) {
    r = getscratch(task, &b, num, n, &s);
    if (r == KVR_RES_OK) r = sortunique(task, num, subset, s.sorted, "subset");
    if (r != KVR_RES_OK) return r;
  }
  // What may fail comes first and changes nothing the getters show: the
  // pending writes of A and F, and their column forms.
  r = renumber ? kovraa_commitcolform(task) : kovraa_commit(task);
  if (r == KVR_RES_OK) r = kovraafe_commit(task);
  if (r == KVR_RES_OK && renumber) r = kovraafe_tocolumns(task);
  if (r != KVR_RES_OK) return r;
  auto check = [task](bool ok) { kovrasys_taskassert(task, kSrc, __LINE__, ok); };
  bsimplex_free(&d.basis);  // a warm-start basis knows the old numbering

  const int32_t kept = n - num;
  if (renumber) {
    kovraremove_order(n, num, s.sorted, s.order, s.inverse);
    gather(n, d.c, s.order, s.workd);
    gather(n, d.bkx, s.order, s.work32);
    gather(n, d.blx, s.order, s.workd);
    gather(n, d.bux, s.order, s.workd);
    gather(n, d.vartype, s.order, s.work32);
    check(kovraa_renumbercols(task, s.order, s.work64) == KVR_RES_OK);
    kovraafe_permutevars(task, s.order, s.perm64, s.work64);
    kovraqterm_removevars(task, s.inverse, kept);
    // Cone members are renumbered and the removed ones leave their cones.
    if (d.numcone > 0) {
      std::fill_n(d.conemark, n, 0);
      for (int32_t k = 0; k < d.numcone; ++k) {
        int32_t p = d.conebeg[k];
        for (int32_t q = d.conebeg[k]; q < d.coneend[k]; ++q) {
          const int32_t j = s.inverse[d.conemembers[q]];
          if (j >= kept) continue;
          d.conemembers[p++] = j;
          d.conemark[j] = k + 1;
        }
        d.coneend[k] = p;
      }
    }
    solblock &sol = task->sols;
    for (int32_t w = 0; w < KOVRASOL_TYPES; ++w) {
      if (!sol.defined[w]) continue;
      gather(n, sol.skx[w], s.order, s.work32);
      for (double *v : {sol.xx[w], sol.slx[w], sol.sux[w], sol.snx[w]})
        gather(n, v, s.order, s.workd);
    }
    kovranam_removevars(task, s.order, s.work64, n);
  } else {
    for (int32_t j = kept; j < n; ++j) {
      const int32_t k = d.conemark && d.numcone > 0 ? d.conemark[j] - 1 : -1;
      if (k < 0) continue;
      d.coneend[k] = static_cast<int32_t>(
          std::remove(d.conemembers + d.conebeg[k], d.conemembers + d.coneend[k], j) -
          d.conemembers);
      d.conemark[j] = 0;
    }
    kovraqterm_removevars(task, nullptr, kept);
  }
  // The last num variables go: continuous, fixed at 0 by the primal rule.
  for (int32_t j = kept; j < n; ++j) {
    if (d.vartype[j] == KVR_VAR_TYPE_INT) d.numintvar -= 1;
    d.vartype[j] = KVR_VAR_TYPE_CONT;
  }
  for (int32_t j = kept; j < n; ++j)
    check(KVR_putvarboundlistconst(task, 1, &j, KVR_BK_FX, 0.0, 0.0) == KVR_RES_OK);
  check(kovraa_dropcols(task, num) == KVR_RES_OK);
  check(kovraafe_droplastvars(task, num) == KVR_RES_OK);
  kovranam_dropvarindex(task);
  d.numvar -= num;
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- semidefinite variables

KVRrescode_enum KVR_removebarvars(kvrtask_t task, int32_t num, const int32_t *subset) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num < 1) return KVR_RES_OK;
  if (!subset) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "subset");
  taskdata &d = task->data;
  const int32_t n = d.numbarvar;
  // Every bad entry is reported; the code of the last report is answered.
  KVRrescode_enum last = KVR_RES_OK;
  for (int32_t t = 0; t < num; ++t) {
    if (subset[t] < 0)
      last = rescode_report_err_index_arr_is_too_small(kSrc, __LINE__, task, subset[t], "sub", t, 0);
    else if (subset[t] >= n)
      last = rescode_report_err_index_arr_is_too_large(kSrc, __LINE__, task, subset[t], "sub", t, n);
  }
  if (last != KVR_RES_OK) return last;

  // The interior solution's values move with their variables.
  solblock &s = task->sols;
  const int32_t itr = KVR_SOL_ITR;
  kovradat_arrays b(task);
  int32_t *sorted = b.get<int32_t>(num);
  int32_t *order = b.get<int32_t>(n);
  int32_t *inverse = b.get<int32_t>(n);
  int32_t *work32 = b.get<int32_t>(n);
  int64_t *work64 = b.get<int64_t>(n);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  KVRrescode_enum r = sortunique(task, num, subset, sorted, "sub");
  if (r != KVR_RES_OK) return r;
  kovraremove_order(n, num, sorted, order, inverse);
  int64_t kept = 0;
  for (int32_t k = 0; k < n - num; ++k) kept += static_cast<int64_t>(kovradat_getbarvarlen(task, order[k]));
  bool values = s.barlen[itr] > 0;
  kovradat_arrays nb(task);
  double *barx = values ? nb.get<double>(kept) : nullptr;
  double *bars = values ? nb.get<double>(kept) : nullptr;
  if (!nb.ok()) return rescode_report_err_space(kSrc, __LINE__, task);

  if (values) {
    // Blocks in the new order; what lies beyond the stored length reads as 0.
    int64_t at = 0;
    for (int32_t k = 0; k < n - num; ++k) {
      int64_t from = d.barvaroffset[order[k]];
      int64_t len = static_cast<int64_t>(kovradat_getbarvarlen(task, order[k]));
      int64_t have = std::clamp<int64_t>(s.barlen[itr] - from, 0, len);
      std::copy_n(s.barx[itr] + from, have, barx + at);
      std::copy_n(s.bars[itr] + from, have, bars + at);
      at += len;
    }
  }
  kovrabarcnbara_removebarvars(task, order, inverse, work32);
  kovraafe_permutebarvars(task, order, work64);
  kovranam_removebarvars(task, order, work64, n);
  gather(n, d.barvardim, order, work32);
  int64_t off = 0;
  for (int32_t k = 0; k < n; ++k) {
    d.barvaroffset[k] = off;
    off += static_cast<int64_t>(kovradat_getbarvarlen(task, k));
  }
  kovrasol_resetstatus(task);
  kovrabarcnbara_droplastbarvars(task, num);
  kovraafe_droplastbarvars(task, num);
  kovranam_dropbarvarindex(task);
  d.numbarvar -= num;
  if (values) {
    nb.forget();
    sysenv_free(task->sys, kSrc, __LINE__, s.barx[itr]);
    sysenv_free(task->sys, kSrc, __LINE__, s.bars[itr]);
    s.barx[itr] = barx;
    s.bars[itr] = bars;
    s.barlen[itr] = kept;
  }
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- old-style cones

KVRrescode_enum KVR_removecones(kvrtask_t task, int32_t num, const int32_t *subset) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  taskdata &d = task->data;
  const int32_t n = d.numcone;
  if (num > 0 && !subset) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "subset");
  for (int32_t t = 0; t < num; ++t)
    if (subset[t] < 0 || subset[t] >= n)
      return rescode_report_err_cone_index(kSrc, __LINE__, task, subset[t]);
  if (num < 1) return KVR_RES_OK;

  if (num != 1 || subset[0] != n - 1) {
    kovradat_arrays b(task);
    int32_t *sorted = b.get<int32_t>(num);
    int32_t *order = b.get<int32_t>(n);
    int32_t *inverse = b.get<int32_t>(n);
    int32_t *work32 = b.get<int32_t>(n);
    double *workd = b.get<double>(n);
    int64_t *work64 = b.get<int64_t>(n);
    if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
    KVRrescode_enum r = sortunique(task, num, subset, sorted, "subset");
    if (r != KVR_RES_OK) return r;
    kovraremove_order(n, num, sorted, order, inverse);
    gather(n, d.conetype, order, work32);
    gather(n, d.conebeg, order, work32);
    gather(n, d.coneend, order, work32);
    gather(n, d.conepar, order, workd);
    kovranam_removecones(task, order, work64, n);
    // The cones' status keys in the solutions follow their cones.
    for (int32_t w = 0; w < KOVRASOL_TYPES; ++w)
      if (task->sols.defined[w]) gather(n, task->sols.skn[w], order, work32);
    for (int32_t k = 0; k < n; ++k)
      for (int32_t p = d.conebeg[k]; p < d.coneend[k]; ++p) d.conemark[d.conemembers[p]] = k + 1;
  }
  // The members of the last num cones are free again; their pool entries
  // stay as dead space until the pool is rebuilt.
  for (int32_t k = n - num; k < n; ++k)
    for (int32_t p = d.conebeg[k]; p < d.coneend[k]; ++p) d.conemark[d.conemembers[p]] = 0;
  kovrasol_resetstatus(task);
  d.numcone -= num;
  kovranam_dropconeindex(task);
  return KVR_RES_OK;
}
