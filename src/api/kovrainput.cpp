#include "api/kovrainput.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "api/kovra.h"
#include "api/kovraa.h"
#include "api/kovrabound.h"
#include "api/kovraobj.h"
#include "api/kovraqterm.h"
#include "api/rescode.h"

static const char *const kSrc = "src/api/kovrainput";

// ---------------------------------------------------------------- classification

int32_t kovradat_hasqcon(const kvrtaskt *task) {
  const taskdata &d = task->data;
  if (!d.qconbeg) return 0;
  for (int32_t i = 0; i < d.numcon; ++i)
    if (d.qconend[i] > d.qconbeg[i]) return 1;
  return 0;
}

int32_t kovradat_noquadratic(const kvrtaskt *task) {
  return kovradat_getnumqobjnz(task) == 0 && !kovradat_hasqcon(task);
}

int32_t kovradat_isconic(const kvrtaskt *task) {
  const taskdata &d = task->data;
  return d.numcone > 0 || d.numbarvar > 0 || kovraacc_getnumacc(task) > 0;
}

int32_t kovradat_islinear(const kvrtaskt *task) {
  return kovradat_noquadratic(task) && !kovradat_isconic(task);
}

int32_t kovradat_hasdjc(const kvrtaskt *task) { return kovradjc_getnumdjc(task) > 0; }

int32_t kovradat_getprobtype(const kvrtaskt *task) {
  const bool quadratic = !kovradat_noquadratic(task);
  const bool conic = kovradat_isconic(task);
  if (quadratic && conic) return KVR_PROBTYPE_MIXED;
  if (quadratic) return kovradat_hasqcon(task) ? KVR_PROBTYPE_QCQO : KVR_PROBTYPE_QO;
  return conic ? KVR_PROBTYPE_CONIC : KVR_PROBTYPE_LO;
}

KVRrescode_enum kovradat_checkmixed(kvrtaskt *task) {
  if (!kovradat_noquadratic(task) && kovradat_isconic(task))
    return rescode_report_err_mixed_conic_and_nl(kSrc, __LINE__, task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getprobtype(kvrtask_t task, int32_t *probtype) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (probtype) *probtype = kovradat_getprobtype(task);
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- bulk input

namespace {

KVRrescode_enum nullarg(kvrtaskt *task, const char *name) {
  return rescode_report_err_null_pointer(kSrc, __LINE__, task, name);
}

int32_t shown(const kvrtaskt *task, int64_t index) {
  return static_cast<int32_t>(kovrasys_userindex(task, index));
}

// The capacity an append of num items on an empty class of capacity cap asks for.
int32_t grown(int32_t cap, int32_t num) {
  if (num <= cap) return cap;
  return static_cast<int32_t>(std::min<int64_t>(std::max(2 * int64_t{cap}, int64_t{num}), INT32_MAX));
}

// The columns' structure: pointers, row indices, no row twice in a column.
// Answers the total number of entries and the first column with a value the
// value checks must look at (numvar when none has): one at or above the check
// floor, NaN, or one at or below the truncation tolerance.
template <typename P>
KVRrescode_enum checkcolumns(kvrtaskt *task, int32_t numcon, int32_t numvar, const P *aptrb,
                             const P *aptre, const int32_t *asub, const double *aval,
                             int64_t *total, int32_t *valuesfrom) {
  KVRrescode_enum r = KVR_RES_OK;
  // A row met in column j is stamped j + 1, so no column clears its marks; the
  // pool's blocks go back all zero at the end.
  int32_t *marked = kovrabuf_get2<int32_t>(kSrc, __LINE__, task, numcon, &r);
  if (r != KVR_RES_OK) return r;
  const double floor = kovraa_checkfloor(task), tol = task->data.atrunctol;
  *total = 0;
  *valuesfrom = numvar;
  for (int32_t j = 0; j < numvar && r == KVR_RES_OK; ++j) {
    const int64_t b = aptrb[j], e = aptre[j];
    if (e < b) {
      r = rescode_report_err_inv_aptre(kSrc, __LINE__, task, shown(task, j));
      break;
    }
    if (b < 0) {
      r = rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, b, "aptrb");
      break;
    }
    if (e > b && (!asub || !aval)) {
      r = nullarg(task, !asub ? "asub" : "aval");
      break;
    }
    // A column whose indices rise and lie in range, the common case, can
    // hold no repeat: one pass without marks. Any other is walked again
    // with marks, which reports its first fault in order.
    bool odd = false, plain = true;
    int64_t prev = -1;
    for (int64_t s = b; s < e; ++s) {
      const double v = std::fabs(aval[s]);
      odd |= !(v < floor) | (v <= tol);
      const int32_t i = asub[s];
      plain &= (i > prev) & (i < numcon);
      prev = i;
    }
    if (odd && *valuesfrom == numvar) *valuesfrom = j;
    *total += e - b;
    if (plain) continue;
    const int32_t stamp = j + 1;
    for (int64_t s = b; s < e; ++s) {
      const int32_t i = asub[s];
      if (i < 0)
        r = rescode_report_err_index_is_too_small(kSrc, __LINE__, task, shown(task, i), "sub");
      else if (i >= numcon)
        r = rescode_report_err_index_is_too_large(kSrc, __LINE__, task, shown(task, i), "sub");
      else if (marked[i] == stamp)
        r = rescode_report_err_mul_a_element(kSrc, __LINE__, task, shown(task, i), shown(task, j));
      if (r != KVR_RES_OK) break;
      marked[i] = stamp;
    }
  }
  std::fill_n(marked, numcon, 0);
  kovrabuf_rel2(kSrc, __LINE__, task, &marked);
  return r;
}

// The values of the new problem, with the checks and warnings the item
// setters would give them (the new items are unnamed).
template <typename P>
KVRrescode_enum checkvalues(kvrtaskt *task, int32_t numcon, int32_t numvar, int32_t valuesfrom,
                            const double *c, double cfix, const P *aptrb, const P *aptre,
                            const int32_t *asub, const double *aval, const int32_t *bkc,
                            const double *blc, const double *buc, const int32_t *bkx,
                            const double *blx, const double *bux) {
  if (!std::isfinite(cfix)) return rescode_report_err_invalid_cfix(kSrc, __LINE__, task);
  KVRrescode_enum r = KVR_RES_OK;
  // Shown indices, with the origin read once rather than at every item.
  const int64_t origin = kovrasys_userindex(task, 0);
  auto at = [origin](int64_t index) { return static_cast<int32_t>(index + origin); };
  for (int32_t j = 0; c && j < numvar && r == KVR_RES_OK; ++j)
    r = kovradat_checkcjvalue(task, "", at(j), c[j]);
  if (r == KVR_RES_OK) r = kovrabound_checkrun(task, 0, numcon, origin, bkc, blc, buc);
  if (r == KVR_RES_OK) r = kovrabound_checkrun(task, 1, numvar, origin, bkx, blx, bux);
  if (r != KVR_RES_OK || numcon == 0) return r;
  const double floor = kovraa_checkfloor(task), tol = task->data.atrunctol;
  for (int32_t j = valuesfrom; j < numvar; ++j) {
    int64_t small = 0;
    for (int64_t s = aptrb[j]; s < aptre[j]; ++s) {
      const double v = aval[s];
      if (!(std::fabs(v) < floor)) {
        r = kovraa_checkvaluenamed(task, "", at(asub[s]), "", at(j), v);
        if (r != KVR_RES_OK) return r;
      }
      if (std::fabs(v) <= tol) ++small;
    }
    if (small > 0) {
      r = rescode_report_wrn_zeros_in_sparse_col(kSrc, __LINE__, task, small, "", at(j), "A");
      if (r != KVR_RES_OK) return r;
    }
  }
  return KVR_RES_OK;
}

// The items of the new problem, appended to the task just resized for them
// (nothing here can fail within those capacities), with objective and bounds.
void fill(kvrtaskt *task, int32_t numcon, int32_t numvar, const double *c, double cfix,
          const int32_t *bkc, const double *blc, const double *buc, const int32_t *bkx,
          const double *blx, const double *bux) {
  auto must = [task](KVRrescode_enum code) {
    kovrasys_taskassert(task, kSrc, __LINE__, code == KVR_RES_OK);
  };
  must(KVR_appendcons(task, numcon));
  must(KVR_appendvars(task, numvar));
  taskdata &d = task->data;
  d.cfix = cfix;
  if (c) std::copy_n(c, numvar, d.c);  // appending left the others at 0
  kovrabound_storerun(task, 0, numcon, bkc, blc, buc);
  kovrabound_storerun(task, 1, numvar, bkx, blx, bux);
}

// Everything is checked before the old problem goes, and the new one is made
// with room for all of it, so a call either replaces the problem or leaves it.
template <typename P>
KVRrescode_enum inputdata(kvrtaskt *task, int32_t maxnumcon, int32_t maxnumvar, int32_t numcon,
                          int32_t numvar, const double *c, double cfix, const P *aptrb,
                          const P *aptre, const int32_t *asub, const double *aval,
                          const int32_t *bkc, const double *blc, const double *buc,
                          const int32_t *bkx, const double *blx, const double *bux) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numcon < 0)
    return rescode_report_err_negative_append(kSrc, __LINE__, task, numcon, "constraints");
  if (numvar < 0)
    return rescode_report_err_negative_append(kSrc, __LINE__, task, numvar, "variables");
  if (maxnumcon < 0) return rescode_report_err_maxnumcon(kSrc, __LINE__, task, maxnumcon, 0);
  if (maxnumvar < 0) return rescode_report_err_maxnumvar(kSrc, __LINE__, task, maxnumvar, 0);
  if (numcon > 0 && (!bkc || !blc || !buc)) return nullarg(task, !bkc ? "bkc" : !blc ? "blc" : "buc");
  if (numvar > 0 && (!bkx || !blx || !bux)) return nullarg(task, !bkx ? "bkx" : !blx ? "blx" : "bux");
  const bool matrix = numcon > 0 && numvar > 0;
  if (matrix && (!aptrb || !aptre)) return nullarg(task, !aptrb ? "aptrb" : "aptre");

  const int32_t capcon = grown(maxnumcon, numcon), capvar = grown(maxnumvar, numvar);
  KVRrescode_enum r = KVR_RES_OK;
  int32_t valuesfrom = numvar;
  if (matrix) {
    // The common case: the columns are copied into a store of their own as
    // their structure is checked, in one pass over them. The value checks
    // follow as below; the task changes only when all have passed.
    sprmat32 *store = nullptr;
    if constexpr (std::is_same_v<P, int64_t>)
      store = kovraa_buildcols64(task, capcon, capvar, numcon, numvar, aptrb, aptre, asub, aval,
                                 &valuesfrom);
    else
      store = kovraa_buildcols(task, capcon, capvar, numcon, numvar, aptrb, aptre, asub, aval,
                               &valuesfrom);
    if (store) {
      r = checkvalues(task, numcon, numvar, valuesfrom, c, cfix, aptrb, aptre, asub, aval, bkc,
                      blc, buc, bkx, blx, bux);
      if (r == KVR_RES_OK) r = KVR_resizetask(task, capcon, capvar, 0, 0, 0);
      if (r == KVR_RES_OK) {
        fill(task, numcon, numvar, c, cfix, bkc, blc, buc, bkx, blx, bux);
        kovraa_installstore(task, &store);
      }
      kovraa_dropstore(&store);
      return r;
    }
  }
  // Any other: every check in order with its report.
  int64_t total = 0;
  if (matrix)
    r = checkcolumns(task, numcon, numvar, aptrb, aptre, asub, aval, &total, &valuesfrom);
  if (r == KVR_RES_OK)
    r = checkvalues(task, numcon, numvar, valuesfrom, c, cfix, aptrb, aptre, asub, aval, bkc,
                    blc, buc, bkx, blx, bux);
  if (r != KVR_RES_OK) return r;
  // The store takes 64-bit column pointers.
  const int64_t *pb = nullptr, *pe = nullptr;
  int64_t *wide = nullptr;
  if constexpr (std::is_same_v<P, int64_t>) {
    pb = aptrb;
    pe = aptre;
  } else if (matrix) {
    wide = kovrabuf_get<int64_t>(kSrc, __LINE__, task, 2 * int64_t{numvar}, &r);
    if (r != KVR_RES_OK) return r;
    std::copy_n(aptrb, numvar, wide);
    std::copy_n(aptre, numvar, wide + numvar);
    pb = wide;
    pe = wide + numvar;
  }
  r = KVR_resizetask(task, capcon, capvar, 0, total, 0);
  if (r == KVR_RES_OK) {
    fill(task, numcon, numvar, c, cfix, bkc, blc, buc, bkx, blx, bux);
    if (matrix)
      kovrasys_taskassert(task, kSrc, __LINE__,
                          kovraa_putcols(task, numvar, pb, pe, asub, aval) == KVR_RES_OK);
  }
  kovrabuf_rel(kSrc, __LINE__, task, &wide);
  return r;
}

}  // namespace

KVRrescode_enum KVR_inputdata(kvrtask_t task, int32_t maxnumcon, int32_t maxnumvar,
                              int32_t numcon, int32_t numvar, const double *c, double cfix,
                              const int32_t *aptrb, const int32_t *aptre, const int32_t *asub,
                              const double *aval, const int32_t *bkc, const double *blc,
                              const double *buc, const int32_t *bkx, const double *blx,
                              const double *bux) {
  return inputdata(task, maxnumcon, maxnumvar, numcon, numvar, c, cfix, aptrb, aptre, asub, aval,
                   bkc, blc, buc, bkx, blx, bux);
}

KVRrescode_enum KVR_inputdata64(kvrtask_t task, int32_t maxnumcon, int32_t maxnumvar,
                                int32_t numcon, int32_t numvar, const double *c, double cfix,
                                const int64_t *aptrb, const int64_t *aptre, const int32_t *asub,
                                const double *aval, const int32_t *bkc, const double *blc,
                                const double *buc, const int32_t *bkx, const double *blx,
                                const double *bux) {
  return inputdata(task, maxnumcon, maxnumvar, numcon, numvar, c, cfix, aptrb, aptre, asub, aval,
                   bkc, blc, buc, bkx, blx, bux);
}
