/*
 * Keeps the three solutions of a task (interior, basic, integer) in task->sols, where w picks the
 * slot, and serves them to the public API. Writers check the type, let kovrasol_alloc create the
 * slot on first use, copy the values in, and in the whole-solution, slice and single-item paths
 * drop the solution status to unknown. Readers report an undefined slot instead of creating it.
 * When bounds, the objective or the dimensions change, small status maps decide which claims
 * survive. Evaluation recomputes activities, then measures residuals, bounds and cones into
 * violations that the info functions reduce to maxima.
 */
#include "api/kovrasol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "api/kovra.h"
#include "api/kovraa.h"
#include "api/kovraacc.h"
#include "api/kovraafe.h"
#include "api/kovrabuf.h"
#include "api/kovraco.h"
#include "api/kovradef.h"
#include "api/kovradjc.h"
#include "api/kovradomain.h"
#include "api/kovrainfo.h"
#include "api/kovrainput.h"
#include "api/rescode.h"
#include "cpub/sysenv.h"
#include "math/mathext_cone.h"
#include "optimize/optconic.h"
#include "optimize/optdat.h"

static const char *const kSrc = "src/api/kovrasol";

namespace {

// These values serve directly as indices into the arrays of the solution block, and the loops over
// the types run from 0 to KOVRASOL_TYPES - 1.
constexpr int32_t kItr = KVR_SOL_ITR, kBas = KVR_SOL_BAS, kItg = KVR_SOL_ITG;

// Which arrays a solution type has.
bool hasduals(int32_t w) { return w != kItg; }  // y, slc, suc, slx, sux
bool hasconic(int32_t w) { return w == kItr; }  // snx, doty, barx, bars
// Conic constraint keys exist for the interior and the integer slot; the basic slot keeps a null
// skn, and kovrasol_resizecone releases whatever stands there.
bool hasskn(int32_t w) { return w != kBas; }

// Takes the pointer by reference and nulls it after the free, so a slot does not keep the address
// of freed memory and a later kovrasol_alloc or kovrasol_delete can run over the same slot again.
template <typename T>
void release(kvrtaskt *task, T *&p) {
  sysenv_free(task->sys, kSrc, __LINE__, p);
  p = nullptr;
}

// Frees the arrays of a slot other than the semidefinite ones.
void releasemain(kvrtaskt *task, int32_t w) {
  // The semidefinite pair barx and bars is left out because its length is tracked on its own in
  // barlen; kovrasol_alloc may replace that pair while the other arrays stay, or the other way
  // round.
  solblock &s = task->sols;
  release(task, s.xx[w]);
  release(task, s.xc[w]);
  release(task, s.skx[w]);
  release(task, s.skc[w]);
  release(task, s.skn[w]);
  release(task, s.y[w]);
  release(task, s.doty[w]);
  release(task, s.slc[w]);
  release(task, s.suc[w]);
  release(task, s.slx[w]);
  release(task, s.sux[w]);
  release(task, s.snx[w]);
}

}  // namespace

// ---------------------------------------------------------------- storage

KVRrescode_enum kovrasol_alloc(kvrtaskt *task, int32_t w) {
  // Makes slot w usable and does two independent jobs: an undefined slot gets its whole set of
  // arrays, and an interior slot whose semidefinite length no longer matches the task gets a new
  // barx and bars. On a defined slot with matching length nothing is allocated, so writers can
  // call this on each write.
  solblock &s = task->sols;
  s.unknown = 0;  // the caller may store statuses next
  const taskdata &d = task->data;
  // Both decisions are taken before any allocation. For example, an interior slot that is already
  // defined with barlen 3 on a task that now needs 9 gives fresh = false and barchange = true, so
  // the existing xx, y and keys stay in place.
  bool fresh = !s.defined[w];
  int64_t barn = hasconic(w) ? kovradat_getbarvarlentot(task) : 0;
  bool barchange = hasconic(w) && barn != s.barlen[w];

  // Every array is requested through b first and installed only after b.ok(), so running out of
  // memory leaves the pointers of the slot as they were.
  kovradat_arrays b(task);
  double *xx = nullptr, *xc = nullptr, *slx = nullptr, *sux = nullptr, *snx = nullptr;
  double *y = nullptr, *doty = nullptr, *slc = nullptr, *suc = nullptr;
  int32_t *skx = nullptr, *skc = nullptr, *skn = nullptr;
  if (fresh) {
    // Arrays are sized by the capacities maxnumvar, maxnumcon and maxnumcone rather than by the
    // current counts, so variables or constraints appended within the capacity find room without a
    // reallocation. Copies and loops elsewhere use the current counts.
    xx = b.get<double>(d.maxnumvar);
    xc = b.get<double>(d.maxnumcon);
    skx = b.get<int32_t>(d.maxnumvar);
    skc = b.get<int32_t>(d.maxnumcon);
    if (hasskn(w)) skn = b.get<int32_t>(d.maxnumcone);
    if (hasduals(w)) {
      slx = b.get<double>(d.maxnumvar);
      sux = b.get<double>(d.maxnumvar);
    }
    if (hasconic(w)) snx = b.get<double>(d.maxnumvar);
    if (hasduals(w)) y = b.get<double>(d.maxnumcon);
    // doty is one pool for the duals of the affine conic constraints. Its size follows the
    // capacity of the constraint pool, because kovrasol_getaccdoty addresses a block by its offset
    // in that pool.
    if (hasconic(w)) doty = b.get<double>(kovraacc_getpoolcapacity(task));
    if (hasduals(w)) {
      slc = b.get<double>(d.maxnumcon);
      suc = b.get<double>(d.maxnumcon);
    }
  }
  double *barx = barchange ? b.get<double>(barn) : nullptr;
  double *bars = barchange ? b.get<double>(barn) : nullptr;
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  // From here on the slot owns the arrays; they are freed through release() when the slot is
  // deleted or refilled.
  b.forget();

  if (fresh) {
    releasemain(task, w);  // whatever the slot still holds
    s.xx[w] = xx;
    s.xc[w] = xc;
    s.skx[w] = skx;  // zero-filled: every key KVR_SK_UNK
    s.skc[w] = skc;
    s.skn[w] = skn;
    s.slx[w] = slx;
    s.sux[w] = sux;
    s.snx[w] = snx;
    s.y[w] = y;
    s.doty[w] = doty;
    s.slc[w] = slc;
    s.suc[w] = suc;
    s.defined[w] = 1;
    // A new definition claims nothing about the problem.
    s.prosta[w] = KVR_PRO_STA_UNKNOWN;
    s.solsta[w] = KVR_SOL_STA_UNKNOWN;
  }
  if (barchange) {
    // The shorter of the two lengths is carried over. Growing from 3 to 9 copies 3 values,
    // shrinking from 9 to 3 copies the first 3. With an old length of 0 the copy is skipped, since
    // there may be no old array to read.
    int64_t keep = std::min(barn, s.barlen[w]);
    if (keep > 0) {
      std::memcpy(barx, s.barx[w], static_cast<size_t>(keep) * sizeof(double));
      std::memcpy(bars, s.bars[w], static_cast<size_t>(keep) * sizeof(double));
    }
    // The old pair is freed only after the copy above has read it, and barlen is set together with
    // the pointers because the readers rely on it as the true length of both arrays.
    release(task, s.barx[w]);
    release(task, s.bars[w]);
    s.barx[w] = barx;
    s.bars[w] = bars;
    s.barlen[w] = barn;
  }
  return KVR_RES_OK;
}

// Empties a slot, whether it is defined or not. The flag sols.unknown needs no update here: both
// statuses of the slot end as unknown, so a flag that was set stays true.
void kovrasol_delete(kvrtaskt *task, int32_t w) {
  solblock &s = task->sols;
  releasemain(task, w);
  release(task, s.barx[w]);
  release(task, s.bars[w]);
  s.barlen[w] = 0;
  s.defined[w] = 0;
  s.prosta[w] = KVR_PRO_STA_UNKNOWN;
  s.solsta[w] = KVR_SOL_STA_UNKNOWN;
}

void kovrasol_deleteall(kvrtaskt *task) {
  for (int32_t w = 0; w < KOVRASOL_TYPES; ++w) kovrasol_delete(task, w);
}

// The plain accessors do not check w; it must already be a valid solution type.
int32_t kovrasol_isdefined(const kvrtaskt *task, int32_t w) { return task->sols.defined[w]; }
int32_t kovrasol_getprosta(const kvrtaskt *task, int32_t w) { return task->sols.prosta[w]; }
int32_t kovrasol_getsolsta(const kvrtaskt *task, int32_t w) { return task->sols.solsta[w]; }
// Storing a status has to clear the unknown flag. Otherwise the next kovrasol_resetstatus would
// take its early return and leave the stored status standing after the problem has changed.
void kovrasol_putprosta(kvrtaskt *task, int32_t w, int32_t v) {
  task->sols.prosta[w] = v;
  task->sols.unknown = 0;
}
void kovrasol_putsolsta(kvrtaskt *task, int32_t w, int32_t v) {
  task->sols.solsta[w] = v;
  task->sols.unknown = 0;
}

// These lend the internal arrays. A pointer is null after a delete and for an item the type has no
// array for, such as y of the integer solution, and it goes stale as soon as the slot is resized
// or deleted.
double *kovrasol_getxx(kvrtaskt *t, int32_t w) { return t->sols.xx[w]; }
double *kovrasol_getxc(kvrtaskt *t, int32_t w) { return t->sols.xc[w]; }
double *kovrasol_gety(kvrtaskt *t, int32_t w) { return t->sols.y[w]; }
double *kovrasol_getslc(kvrtaskt *t, int32_t w) { return t->sols.slc[w]; }
double *kovrasol_getsuc(kvrtaskt *t, int32_t w) { return t->sols.suc[w]; }
double *kovrasol_getslx(kvrtaskt *t, int32_t w) { return t->sols.slx[w]; }
double *kovrasol_getsux(kvrtaskt *t, int32_t w) { return t->sols.sux[w]; }
double *kovrasol_getsnx(kvrtaskt *t, int32_t w) { return t->sols.snx[w]; }
int32_t *kovrasol_getskc(kvrtaskt *t, int32_t w) { return t->sols.skc[w]; }
int32_t *kovrasol_getskx(kvrtaskt *t, int32_t w) { return t->sols.skx[w]; }
int32_t *kovrasol_getskn(kvrtaskt *t, int32_t w) { return t->sols.skn[w]; }
double *kovrasol_getbarx(kvrtaskt *t, int32_t w) { return t->sols.barx[w]; }
double *kovrasol_getbars(kvrtaskt *t, int32_t w) { return t->sols.bars[w]; }

// The start of the dual block of affine conic constraint i. Blocks lie at the offsets of the
// constraint pool, which need not be the order of the constraint numbers; kovrasol_packdoty
// produces that order.
double *kovrasol_getaccdoty(kvrtaskt *t, int32_t w, int64_t i) {
  return t->sols.doty[w] + kovraacc_getoffset(t, i);
}

// Lends the arrays of a slot without copying. Outputs that are null are skipped. An undefined slot
// is not reported as an error here, so the caller has to be ready for null arrays.
KVRrescode_enum kovrasol_getsolutionptrs(kvrtaskt *task, int32_t w, int32_t *prosta,
                                         int32_t *solsta, int32_t **skc, int32_t **skx,
                                         int32_t **skn, double **xc, double **xx, double **y,
                                         double **slc, double **suc, double **slx,
                                         double **sux, double **snx) {
  KVRrescode_enum r = kovrasys_checkwhichsol(task, w);
  if (r != KVR_RES_OK) return r;
  const solblock &s = task->sols;
  if (prosta) *prosta = s.prosta[w];
  if (solsta) *solsta = s.solsta[w];
  if (skc) *skc = s.skc[w];
  if (skx) *skx = s.skx[w];
  if (skn) *skn = s.skn[w];
  if (xc) *xc = s.xc[w];
  if (xx) *xx = s.xx[w];
  if (y) *y = s.y[w];
  if (slc) *slc = s.slc[w];
  if (suc) *suc = s.suc[w];
  if (slx) *slx = s.slx[w];
  if (sux) *sux = s.sux[w];
  if (snx) *snx = s.snx[w];
  return KVR_RES_OK;
}

double kovrasol_getcfixfactor(const kvrtaskt *task, int32_t w) {
  int32_t solsta = task->sols.solsta[w];
  // The factor for constant terms such as bounds and the objective constant. Statuses 0 to 4 and 9
  // describe points and give 1; 5 to 8 are certificates, which are directions and satisfy the
  // system without its constants, so they give 0. A constraint with lower bound 10 is then
  // measured against 0.
  return (solsta >= 0 && solsta <= 4) || solsta == 9 ? 1.0 : 0.0;
}

// Gives the constraint arrays of the defined slots room for m entries and keeps the first numcon.
// The requests for the three types are gathered in one b and installed together, so the slots
// cannot end up with different capacities. Returns 1 on success and 0 when out of memory, not a
// response code.
int32_t kovrasol_resizecon(kvrtaskt *task, int32_t m) {
  solblock &s = task->sols;
  int64_t keep = task->data.numcon;
  kovradat_arrays b(task);
  for (int32_t w = 0; w < KOVRASOL_TYPES; ++w) {
    if (!s.defined[w]) continue;
    b.get<double>(m, &s.xc[w], keep);
    b.get<int32_t>(m, &s.skc[w], keep);
    // The integer slot stops here, as it has no y, slc or suc to grow.
    if (!hasduals(w)) continue;
    b.get<double>(m, &s.y[w], keep);
    b.get<double>(m, &s.slc[w], keep);
    b.get<double>(m, &s.suc[w], keep);
  }
  if (!b.ok()) return 0;
  b.install();
  return 1;
}

// The counterpart of kovrasol_resizecon for the variable arrays, with the same all-or-nothing
// installation and the same 1 or 0 result.
int32_t kovrasol_resizevar(kvrtaskt *task, int32_t m) {
  solblock &s = task->sols;
  int64_t keep = task->data.numvar;
  kovradat_arrays b(task);
  for (int32_t w = 0; w < KOVRASOL_TYPES; ++w) {
    if (!s.defined[w]) continue;
    b.get<double>(m, &s.xx[w], keep);
    b.get<int32_t>(m, &s.skx[w], keep);
    if (hasduals(w)) {
      b.get<double>(m, &s.slx[w], keep);
      b.get<double>(m, &s.sux[w], keep);
    }
    if (hasconic(w)) {
      // A defined interior slot got its snx in kovrasol_alloc. With entries to keep, a null snx
      // would mean there is nothing to copy them from.
      kovrasys_taskassert(task, kSrc, __LINE__, keep == 0 || s.snx[w] != nullptr);
      b.get<double>(m, &s.snx[w], keep);
    }
  }
  if (!b.ok()) return 0;
  b.install();
  return 1;
}

// Resizes the conic constraint keys of the two types that have them, again by one common
// installation.
int32_t kovrasol_resizecone(kvrtaskt *task, int32_t m) {
  solblock &s = task->sols;
  int64_t keep = task->data.numcone;
  kovradat_arrays b(task);
  for (int32_t w : {kItr, kItg})
    if (s.defined[w]) b.get<int32_t>(m, &s.skn[w], keep);
  if (!b.ok()) return 0;
  b.install();
  release(task, s.skn[kBas]);
  return 1;
}

// Brings barx and bars of the interior slot to n values, cutting or extending at the end. It does
// not ask whether the slot is defined, and it costs nothing when the length already fits, so the
// evaluation functions call it before they read the arrays over the full length of the task.
int32_t kovrasol_resizebar(kvrtaskt *task, int64_t n) {
  solblock &s = task->sols;
  if (n == s.barlen[kItr]) return 1;
  int64_t keep = std::min(n, s.barlen[kItr]);
  kovradat_arrays b(task);
  b.get<double>(n, &s.barx[kItr], keep);
  b.get<double>(n, &s.bars[kItr], keep);
  if (!b.ok()) return 0;
  b.install();
  s.barlen[kItr] = n;
  return 1;
}

// Writes the dual blocks one after another in the order of the constraint numbers. With dimensions
// 3 and 2 at pool offsets 4 and 0, out[0..2] comes from doty[4..6] and out[3..4] from doty[0..1].
// out must hold the sum of the dimensions.
void kovrasol_packdoty(kvrtaskt *task, int32_t w, double *out) {
  const double *doty = task->sols.doty[w];
  int64_t at = 0;
  for (int64_t i = 0, n = kovraacc_getnumacc(task); i < n; ++i) {
    int64_t dim = kovraacc_getdim(task, i);
    std::copy_n(doty + kovraacc_getoffset(task, i), dim, out + at);
    at += dim;
  }
}

// Replaces the dual pool by one of m entries whose blocks are packed in constraint order. The
// packing reads the old array through the current offsets, so it has to run while those still
// describe the old layout, and m must cover the sum of the dimensions. An undefined interior slot
// has no pool and counts as success.
int32_t kovrasol_resizedoty(kvrtaskt *task, int64_t m) {
  solblock &s = task->sols;
  if (!s.defined[kItr]) return 1;
  double *doty = m > 0 ? sysenv_callocn<double>(task->sys, kSrc, __LINE__, static_cast<size_t>(m))
                       : nullptr;
  if (m > 0 && !doty) return 0;
  if (doty) kovrasol_packdoty(task, kItr, doty);
  release(task, s.doty[kItr]);
  s.doty[kItr] = doty;
  return 1;
}

// ---------------------------------------------------------------- status rules

namespace {

// A map of status values: to[v] for 0 <= v < n; `other` for values outside
// (-1 keeps them).
struct statusmap {
  // One entry for each status value; n tells how many of the ten are in use.
  int8_t to[10];
  int8_t n;
  int8_t other;
  // With kConsSol, which has n = 6 and other = 0, status 4 becomes to[4] = 3 and status 7 becomes
  // 0. With kObjPro, which has n = 9 and other = -1, an unlisted value such as 12 comes back
  // unchanged.
  int32_t operator()(int32_t v) const {
    if (v >= 0 && v < n) return to[v];
    return other < 0 ? v : other;
  }
};

// Sends both statuses of one slot through their maps. The unknown flag is cleared because a mapped
// status can be different from unknown.
void applymaps(kvrtaskt *task, int32_t w, const statusmap &pro, const statusmap &sol) {
  solblock &s = task->sols;
  s.prosta[w] = pro(s.prosta[w]);
  s.solsta[w] = sol(s.solsta[w]);
  s.unknown = 0;
}

// Undefined slots are passed over, so they keep the status they have.
void mapdefined(kvrtaskt *task, const statusmap &pro, const statusmap &sol) {
  for (int32_t w = 0; w < KOVRASOL_TYPES; ++w)
    if (task->sols.defined[w]) applymaps(task, w, pro, sol);
}

// Problem statuses: 0 unknown, 1 primal and dual feasible, 2 primal feasible,
// 3 dual feasible, 4 primal infeasible, 5 dual infeasible, 6 both infeasible,
// 7 ill-posed, 8 primal infeasible or unbounded. Solution statuses: 0 unknown,
// 1 optimal, 2 primal feasible, 3 dual feasible, 4 primal and dual feasible,
// 5 to 8 certificates, 9 integer optimal.
constexpr statusmap kObjPro = {{0, 2, 2, 0, 4, 0, 4, 0, 0}, 9, -1};
// For a changed objective, what concerns the constraints alone survives. Problem status 1 (primal
// and dual feasible) falls to 2, 6 (both infeasible) falls to 4, and 3 and 5 are lost. Solution
// statuses 4 and 9 fall to 2 while 2 and 5 stay.
constexpr statusmap kObjSol = {{0, 0, 2, 0, 2, 5, 0, 0, 0, 2}, 10, -1};
// For a changed primal side, the mirror image: problem status 1 keeps its dual half and becomes 3,
// 6 becomes 5, and 2 and 4 are lost. Of the solution statuses, 3 and 4 end as 3 and the rest as 0,
// also for values outside the table.
constexpr statusmap kPrimalPro = {{0, 3, 0, 3, 0, 5, 5, 0, 0}, 9, -1};
constexpr statusmap kPrimalSol = {{0, 0, 0, 3, 3, 0, 0, 0, 0, 0}, 10, 0};
// For appended constraints, which can only shrink the primal feasible set. Primal infeasible (4)
// therefore stays, 6 falls to 4, and 1 falls to 3. The new rows get zero duals, so solution
// statuses 1, 3 and 4 keep dual feasibility as 3, and 5 stays. Values from 7 on in the problem map
// become 0.
constexpr statusmap kConsPro = {{0, 3, 0, 3, 4, 0, 4}, 7, 0};
constexpr statusmap kConsSol = {{0, 3, 0, 3, 3, 5}, 6, 0};
// For appended variables: problem statuses 1 and 2 end as 2, 4 and 6 as 4, and the dual claims 3
// and 5 are lost. Solution statuses 2 and 4 end as 2 and 5 stays. Values beyond the tables become
// 0.
constexpr statusmap kVarsPro = {{0, 2, 2, 0, 4, 0, 4}, 7, 0};
constexpr statusmap kVarsSol = {{0, 0, 2, 0, 2, 5}, 6, 0};

// The constraint-bound rule's maps; unnamed values stay.
constexpr statusmap kTightPro = {{0, 1, 2, 3, 4, 0, 4, 0, 8}, 9, -1};
// Used when the stored activity breaks a tightened bound: primal claims go, so problem status 1
// becomes 3 and 2 becomes 0, and a solution status of 1 or 4 is left with its dual half, 3.
constexpr statusmap kViolPro = {{0, 3, 0, 3, 4, 5, 6, 7, 8}, 9, -1};
constexpr statusmap kViolSol = {{0, 3, 0, 3, 3, 5, 0, 7, 8, 0}, 10, -1};
// The identity, for a step that changes the problem status and leaves the solution status alone.
constexpr statusmap kKeepSol = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10, -1};
// Used when a bound disappears: dual claims go, so problem status 1 becomes 2 and 3 becomes 0. A
// solution status of 1 or 4 is left with its primal half, 2.
constexpr statusmap kRemovedPro = {{0, 2, 2, 0, 4, 5, 6, 7, 8}, 9, -1};
constexpr statusmap kRemovedSol = {{0, 2, 2, 0, 2, 5, 6, 7, 8, 9}, 10, -1};
// Applied last, for a general bound change: optimality can no longer be claimed, so solution
// status 1 weakens to 4 and 9 to 2, while primal infeasibility (problem status 4, solution status
// 5) becomes unknown.
constexpr statusmap kBoundPro = {{0, 1, 2, 3, 0, 5, 5, 0, 8}, 9, -1};
constexpr statusmap kBoundSol = {{0, 4, 2, 3, 4, 0, 6, 7, 8, 2}, 10, -1};

// A free row has neither side; fixed and ranged rows have both. The dual measures and the dual
// objective use the same two tests to decide which bound duals may be nonzero.
bool haslower(int32_t bk) { return bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA; }
bool hasupper(int32_t bk) { return bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA; }

}  // namespace

void kovrasol_resetstatus(kvrtaskt *task) {
  if (!task || task->sols.unknown) return;  // already all unknown: a write per call stays cheap
  // Undefined slots are reset as well, so the flag set below holds for the whole block and can
  // justify the early return next time.
  for (int32_t w = 0; w < KOVRASOL_TYPES; ++w) {
    task->sols.prosta[w] = KVR_PRO_STA_UNKNOWN;
    task->sols.solsta[w] = KVR_SOL_STA_UNKNOWN;
  }
  task->sols.unknown = 1;
}

// Unlike kovrasol_resetstatus this touches defined slots only and leaves the unknown flag as it
// is. That keeps the flag correct: statuses become unknown here, which cannot make a set flag
// wrong.
void kovrasol_achanged(kvrtaskt *task) {
  if (!task) return;
  for (int32_t w = 0; w < KOVRASOL_TYPES; ++w) {
    if (!task->sols.defined[w]) continue;
    task->sols.prosta[w] = KVR_PRO_STA_UNKNOWN;
    task->sols.solsta[w] = KVR_SOL_STA_UNKNOWN;
  }
}

void kovrasol_objchanged(kvrtaskt *task) {
  if (task) mapdefined(task, kObjPro, kObjSol);
}

void kovrasol_primalchanged(kvrtaskt *task) {
  if (task) mapdefined(task, kPrimalPro, kPrimalSol);
}

// Must run after numcon has been raised and the arrays have room for it, since the new rows are
// taken to be the last num of numcon. With numcon 7 and num 2, rows 5 and 6 are filled.
void kovrasol_consappended(kvrtaskt *task, int32_t num) {
  mapdefined(task, kConsPro, kConsSol);
  solblock &s = task->sols;
  int32_t end = task->data.numcon;
  for (int32_t w = 0; w < KOVRASOL_TYPES; ++w) {
    if (!s.defined[w]) continue;
    for (int32_t i = end - num; i < end; ++i) {
      // New rows enter the basic solution as basic. A basis has as many basic items as there are
      // constraints, so 5 rows with 5 basic items plus 2 appended rows make 7 of 7, and the stored
      // basis still fits for a warm start.
      s.skc[w][i] = w == kBas ? KVR_SK_BAS : KVR_SK_UNK;
      s.xc[w][i] = 0.0;
      if (!hasduals(w)) continue;
      s.y[w][i] = s.slc[w][i] = s.suc[w][i] = 0.0;
    }
  }
}

// Needs numvar, the array sizes and the bounds of the new variables in place beforehand, because
// the bound keys are read to choose the starting values.
void kovrasol_varsappended(kvrtaskt *task, int32_t num) {
  mapdefined(task, kVarsPro, kVarsSol);
  solblock &s = task->sols;
  const taskdata &d = task->data;
  int32_t end = d.numvar;
  for (int32_t w = 0; w < KOVRASOL_TYPES; ++w) {
    if (!s.defined[w]) continue;
    kovrasys_taskassert(task, kSrc, __LINE__, end == 0 || (s.skx[w] && s.xx[w]));
    for (int32_t j = end - num; j < end; ++j) {
      // A fixed variable can take only one value, so it starts there with the matching key. A
      // variable with any other bound key starts at 0 with an unknown key, even if 0 lies outside
      // its bounds.
      bool fixed = d.bkx[j] == KVR_BK_FX;
      s.skx[w][j] = fixed ? KVR_SK_FIX : KVR_SK_UNK;
      s.xx[w][j] = fixed ? d.blx[j] : 0.0;
      if (hasduals(w)) s.slx[w][j] = s.sux[w][j] = 0.0;
      if (hasconic(w)) s.snx[w][j] = 0.0;
    }
  }
}

// Adjusts the statuses after the bounds of constraint i have changed. The new key and bounds are
// read from the task, so they must be stored before the call, while the old ones come as
// arguments. The steps below are cumulative: each map works on the result of the one before.
void kovrasol_conboundchanged(kvrtaskt *task, int32_t i, int32_t oldkey, double oldlo,
                              double oldup) {
  if (!task) return;
  const taskdata &d = task->data;
  int32_t key = d.bkc[i];
  // An absent side counts as -1e30 or 1e30 whatever the bound arrays hold. The old bound is
  // compared only if the old key had that side, so oldlo and oldup need no meaning otherwise.
  double lo = haslower(key) ? d.blc[i] : -1.0e30;
  double up = hasupper(key) ? d.buc[i] : 1.0e30;
  for (int32_t w = 0; w < KOVRASOL_TYPES; ++w) {
    if (!task->sols.defined[w]) continue;
    double x = task->sols.xc[w][i];
    // The basic solution is judged by the tolerance of the basis, the other two by the data
    // tolerance. A bound that moves by less than the tolerance does not count as tightened.
    double tol = kovraparam_getdouvalue(
        task, w == kBas ? KVR_DPAR_BASIS_TOL_X : KVR_DPAR_DATA_TOL_X);
    // A lower bound that is new or has risen. Take an optimal solution with activity 0.5, lower
    // bound raised from 0 to 1: 0.5 < 1 - tol, so the violation maps turn both statuses into 3,
    // and they stay 3 to the end. With activity 2 the violation step is skipped and the last step
    // turns optimal into 4.
    if (haslower(key) && (!haslower(oldkey) || lo > oldlo + tol)) {
      applymaps(task, w, kTightPro, kKeepSol);
      if (x < lo - tol) applymaps(task, w, kViolPro, kViolSol);
    }
    if (hasupper(key) && (!hasupper(oldkey) || up < oldup - tol)) {
      applymaps(task, w, kTightPro, kKeepSol);
      if (x > up + tol) applymaps(task, w, kViolPro, kViolSol);
    }
    // A side that vanished enlarges the feasible set: the point stays primal feasible, but its
    // dual value on that side may no longer be allowed.
    if ((haslower(oldkey) && !haslower(key)) || (hasupper(oldkey) && !hasupper(key)))
      applymaps(task, w, kRemovedPro, kRemovedSol);
    // The general weakening is left out when a free row becomes fixed or ranged. An optimal
    // solution whose activity lies within the new bounds then keeps its status, whereas a free row
    // that gets a single bound drops from 1 to 4.
    if (!(oldkey == KVR_BK_FR && (key == KVR_BK_FX || key == KVR_BK_RA)))
      applymaps(task, w, kBoundPro, kBoundSol);
  }
}

// ---------------------------------------------------------------- internal setters

namespace {

// With n = 0 the pointers are not looked at, so an empty task may pass null.
template <typename T>
void setitem(T *dst, int32_t n, const T *src) {
  if (n > 0) std::copy_n(src, n, dst);
}

}  // namespace

// The internal setters neither allocate nor check nor touch a status. The slot must be defined,
// the type must have the item, and v must hold as many values as the task has constraints or
// variables.
void kovrasol_setskc(kvrtaskt *t, int32_t w, const int32_t *v) {
  setitem(t->sols.skc[w], t->data.numcon, v);
}
void kovrasol_setskx(kvrtaskt *t, int32_t w, const int32_t *v) {
  setitem(t->sols.skx[w], t->data.numvar, v);
}
void kovrasol_setxc(kvrtaskt *t, int32_t w, const double *v) {
  setitem(t->sols.xc[w], t->data.numcon, v);
}
void kovrasol_setxx(kvrtaskt *t, int32_t w, const double *v) {
  setitem(t->sols.xx[w], t->data.numvar, v);
}
void kovrasol_sety(kvrtaskt *t, int32_t w, const double *v) {
  setitem(t->sols.y[w], t->data.numcon, v);
}
void kovrasol_setslc(kvrtaskt *t, int32_t w, const double *v) {
  setitem(t->sols.slc[w], t->data.numcon, v);
}
void kovrasol_setsuc(kvrtaskt *t, int32_t w, const double *v) {
  setitem(t->sols.suc[w], t->data.numcon, v);
}
void kovrasol_setslx(kvrtaskt *t, int32_t w, const double *v) {
  setitem(t->sols.slx[w], t->data.numvar, v);
}
void kovrasol_setsux(kvrtaskt *t, int32_t w, const double *v) {
  setitem(t->sols.sux[w], t->data.numvar, v);
}

// ---------------------------------------------------------------- whole solutions

namespace {

// Copies n entries of src (0 for a NULL src) into dst.
template <typename T>
void fill(T *dst, int32_t n, const T *src) {
  for (int32_t k = 0; k < n; ++k) dst[k] = src ? src[k] : T{0};
}

// A null dst means the caller does not want this item and is skipped without an error.
template <typename T>
void copyout(T *dst, int32_t n, const T *src) {
  if (dst && n > 0) std::copy_n(src, n, dst);
}

KVRrescode_enum undefined(kvrtaskt *task, int32_t w) {
  return rescode_report_err_undef_solution(kSrc, __LINE__, task, w);
}

}  // namespace

KVRrescode_enum KVR_putsolution(kvrtask_t task, int32_t whichsol, const int32_t *skc,
                                const int32_t *skx, const int32_t *skn, const double *xc,
                                const double *xx, const double *y, const double *slc,
                                const double *suc, const double *slx, const double *sux,
                                const double *snx) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // Stores a complete solution. An array passed as null is stored as zeros, not left as it was, so
  // a caller cannot use this to update a part; the slice functions are for that. Arguments a type
  // has no use for, such as duals of an integer solution, are ignored.
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r == KVR_RES_OK) r = kovrasol_alloc(task, whichsol);
  if (r != KVR_RES_OK) return r;
  solblock &s = task->sols;
  const taskdata &d = task->data;
  int32_t w = whichsol;
  fill(s.skc[w], d.numcon, skc);
  fill(s.xc[w], d.numcon, xc);
  if (hasduals(w)) {
    fill(s.y[w], d.numcon, y);
    fill(s.slc[w], d.numcon, slc);
    fill(s.suc[w], d.numcon, suc);
  }
  fill(s.skx[w], d.numvar, skx);
  fill(s.xx[w], d.numvar, xx);
  if (hasduals(w)) {
    fill(s.slx[w], d.numvar, slx);
    fill(s.sux[w], d.numvar, sux);
  }
  if (hasconic(w)) {
    fill(s.snx[w], d.numvar, snx);
    fill(s.skn[w], d.numcone, skn);
  }
  // Values from outside prove nothing about optimality, so the solution status is withdrawn. The
  // problem status of an already defined slot is kept, because the problem itself has not changed.
  s.solsta[w] = KVR_SOL_STA_UNKNOWN;
  if (w != kBas) return KVR_RES_OK;

  // A basis needs exactly one basic item per constraint, counted over constraints and variables
  // together. With 3 constraints and 2 basic keys the call returns the too-few warning with 2 and
  // 3 as its numbers. The solution has been stored by then and remains stored.
  int64_t basic = std::count(s.skc[w], s.skc[w] + d.numcon, int32_t{KVR_SK_BAS}) +
                  std::count(s.skx[w], s.skx[w] + d.numvar, int32_t{KVR_SK_BAS});
  int32_t given = static_cast<int32_t>(basic);
  if (basic < d.numcon)
    return rescode_report_wrn_too_few_basis_vars(kSrc, __LINE__, task, given, d.numcon);
  if (basic > d.numcon)
    return rescode_report_wrn_too_many_basis_vars(kSrc, __LINE__, task, given, d.numcon);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putsolutionnew(kvrtask_t task, int32_t whichsol, const int32_t *skc,
                                   const int32_t *skx, const int32_t *skn, const double *xc,
                                   const double *xx, const double *y, const double *slc,
                                   const double *suc, const double *slx, const double *sux,
                                   const double *snx, const double *doty) {
  KVRrescode_enum r =
      KVR_putsolution(task, whichsol, skc, skx, skn, xc, xx, y, slc, suc, slx, sux, snx);
  // The conic duals exist for the interior solution, so for the other types, or without doty, the
  // result of KVR_putsolution is final.
  if (r != KVR_RES_OK || whichsol != kItr || !doty) return r;
  // The reverse of kovrasol_packdoty: the caller passes the blocks back to back in constraint
  // order, and they are spread to their pool offsets. The array is fetched after KVR_putsolution
  // because that call may have created it.
  double *stored = task->sols.doty[kItr];
  int64_t at = 0;
  for (int64_t i = 0, n = kovraacc_getnumacc(task); i < n; ++i) {
    int64_t dim = kovraacc_getdim(task, i);
    std::copy_n(doty + at, dim, stored + kovraacc_getoffset(task, i));
    at += dim;
  }
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getsolution(kvrtask_t task, int32_t whichsol, int32_t *prosta,
                                int32_t *solsta, int32_t *skc, int32_t *skx, int32_t *skn,
                                double *xc, double *xx, double *y, double *slc, double *suc,
                                double *slx, double *sux, double *snx) {
  // Copies out the parts of a solution that are asked for. Items the type does not have are
  // skipped silently, so the caller's array keeps its earlier content there. Contrast the slice
  // getters, which report an error for such an item.
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r != KVR_RES_OK) return r;
  int32_t w = whichsol;
  const solblock &s = task->sols;
  if (!s.defined[w]) return undefined(task, w);
  const taskdata &d = task->data;
  if (prosta) *prosta = s.prosta[w];
  if (solsta) *solsta = s.solsta[w];
  copyout(skc, d.numcon, s.skc[w]);
  copyout(skx, d.numvar, s.skx[w]);
  if (w == kItr) copyout(skn, d.numcone, s.skn[w]);
  copyout(xc, d.numcon, s.xc[w]);
  copyout(xx, d.numvar, s.xx[w]);
  if (hasduals(w)) {
    copyout(y, d.numcon, s.y[w]);
    copyout(slc, d.numcon, s.slc[w]);
    copyout(suc, d.numcon, s.suc[w]);
    copyout(slx, d.numvar, s.slx[w]);
    copyout(sux, d.numvar, s.sux[w]);
  }
  if (hasconic(w)) copyout(snx, d.numvar, s.snx[w]);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getsolutionnew(kvrtask_t task, int32_t whichsol, int32_t *prosta,
                                   int32_t *solsta, int32_t *skc, int32_t *skx, int32_t *skn,
                                   double *xc, double *xx, double *y, double *slc, double *suc,
                                   double *slx, double *sux, double *snx, double *doty) {
  KVRrescode_enum r = KVR_getsolution(task, whichsol, prosta, solsta, skc, skx, skn, xc, xx, y,
                                      slc, suc, slx, sux, snx);
  // doty is handed out packed in constraint order, the same layout KVR_putsolutionnew reads, so
  // the output of one can be fed to the other.
  if (r == KVR_RES_OK && whichsol == kItr && doty) kovrasol_packdoty(task, kItr, doty);
  return r;
}

// ---------------------------------------------------------------- slices of one item

namespace {

// The items of the slice functions, numbered as the public solution items,
// and the two key items after them.
enum item : int32_t { XC = 0, XX, Y, SLC, SUC, SLX, SUX, SNX, SKC, SKX };

// Decides whether an item runs over constraints or variables, and with it the upper limit of its
// slices.
bool overcons(item it) { return it == XC || it == Y || it == SLC || it == SUC || it == SKC; }

int32_t countof(const kvrtaskt *task, item it) {
  return overcons(it) ? task->data.numcon : task->data.numvar;
}

// Maps a value item to the pointer in the slot. The default branch stands for SNX, so the key
// items SKC and SKX must not be passed; callers pick those arrays themselves.
double *&valuesof(kvrtaskt *task, item it, int32_t w) {
  solblock &s = task->sols;
  switch (it) {
    case XC: return s.xc[w];
    case XX: return s.xx[w];
    case Y: return s.y[w];
    case SLC: return s.slc[w];
    case SUC: return s.suc[w];
    case SLX: return s.slx[w];
    case SUX: return s.sux[w];
    default: return s.snx[w];
  }
}

// The type restriction of an item: 0, or the code reported for a solution
// type that lacks it.
KVRrescode_enum restriction(kvrtaskt *task, item it, int32_t w) {
  // The primal items exist for each type. For the integer solution the missing dual is reported
  // first, so asking it for snx gives the no-dual code and not the one for snx.
  if (it == XC || it == XX || it == SKC || it == SKX) return KVR_RES_OK;
  if (w == kItg) return rescode_report_err_no_dual_for_itg_sol(kSrc, __LINE__, task);
  if (it == SNX && w == kBas) return rescode_report_err_no_snx_for_bas_sol(kSrc, __LINE__, task);
  return KVR_RES_OK;
}

// first < 0: 1570; last above the count: 1571.
KVRrescode_enum slicecheck(kvrtaskt *task, int32_t first, int32_t last, int32_t count) {
  // Slices are half open, first up to but not including last. first > last is not an error: with 5
  // entries, first = 7 and last = 5 pass here, and the callers treat the range as empty.
  if (first < 0) return rescode_report_err_first(kSrc, __LINE__, task, first);
  if (last > count) return rescode_report_err_last(kSrc, __LINE__, task, last);
  return KVR_RES_OK;
}

bool primalitem(item it) { return it == XC || it == XX || it == SKC || it == SKX; }

const char *itemname(item it) {
  static const char *const names[] = {"xc", "xx", "y", "slc", "suc", "slx", "sux", "snx", "skc",
                                      "skx"};
  return names[it];
}

// A NULL array where values are to be read or written.
KVRrescode_enum nullarray(kvrtaskt *task, const char *argname) {
  return rescode_report_err_null_pointer(kSrc, __LINE__, task, argname);
}

// Common path of the slice and whole-item writers. The checks run before kovrasol_alloc, so a
// refused call does not define the slot.
template <typename T>
KVRrescode_enum putslice(kvrtaskt *task, item it, int32_t w, int32_t first, int32_t last,
                         const T *values) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, w);
  if (r == KVR_RES_OK) r = slicecheck(task, first, last, countof(task, it));
  if (r != KVR_RES_OK) return r;
  // An empty slice of a primal item succeeds at once. For a dual item the type is checked first,
  // so an empty slice of y for the integer solution is still refused.
  if (primalitem(it) && first >= last) return KVR_RES_OK;
  if ((r = restriction(task, it, w)) != KVR_RES_OK) return r;
  if (first >= last) return KVR_RES_OK;
  if (!values) return nullarray(task, itemname(it));
  if constexpr (std::is_same_v<T, int32_t>) {
    // Keys are checked all before anything is stored; the first bad one is reported.
    int32_t bad = -1;
    // The unsigned cast turns a negative key into a huge number, so one comparison catches keys
    // below 0 and above KVR_SK_INF. The reported index counts from the start of values: with first
    // = 10 and the bad key meant for entry 12, it is 2.
    for (int32_t k = 0; k < last - first; ++k)
      if (static_cast<uint32_t>(values[k]) > KVR_SK_INF && bad < 0) bad = k;
    if (bad >= 0)
      return it == SKC ? rescode_report_err_inv_skc(kSrc, __LINE__, task, bad)
                       : rescode_report_err_inv_skx(kSrc, __LINE__, task, bad);
  }
  // Writing one item of an undefined solution defines the whole of it, with statuses unknown. The
  // target pointer is looked up only after this call, since it may have just been created.
  if ((r = kovrasol_alloc(task, w)) != KVR_RES_OK) return r;
  task->sols.solsta[w] = KVR_SOL_STA_UNKNOWN;
  T *dst;
  if constexpr (std::is_same_v<T, int32_t>)
    dst = it == SKC ? task->sols.skc[w] : task->sols.skx[w];
  else
    dst = valuesof(task, it, w);
  std::copy_n(values, last - first, dst + first);
  return KVR_RES_OK;
}

// The reading twin of putslice. It does not allocate: an undefined solution is reported, and that
// before the range and the type restriction are looked at.
template <typename T>
KVRrescode_enum getslice(kvrtaskt *task, item it, int32_t w, int32_t first, int32_t last,
                         T *values) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, w);
  if (r != KVR_RES_OK) return r;
  if (!task->sols.defined[w]) return undefined(task, w);
  if ((r = slicecheck(task, first, last, countof(task, it))) != KVR_RES_OK) return r;
  if ((r = restriction(task, it, w)) != KVR_RES_OK) return r;
  if (first >= last) return KVR_RES_OK;
  if (!values) return nullarray(task, itemname(it));
  const T *src;
  if constexpr (std::is_same_v<T, int32_t>)
    src = it == SKC ? task->sols.skc[w] : task->sols.skx[w];
  else
    src = valuesof(task, it, w);
  std::copy_n(src + first, last - first, values);
  return KVR_RES_OK;
}

template <typename T>
KVRrescode_enum putwhole(kvrtaskt *task, item it, int32_t w, const T *values) {
  // The null test has to come before countof, which reads the dimensions from the task.
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return putslice(task, it, w, 0, countof(task, it), values);
}

template <typename T>
KVRrescode_enum getwhole(kvrtaskt *task, item it, int32_t w, T *values) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return getslice(task, it, w, 0, countof(task, it), values);
}

}  // namespace

// Expands to the four public functions of one item of doubles: put and get, for a slice and for
// the whole. They differ only in the item constant, so the checks and their order are the same for
// the eight items. The key items hold integers and are written out by hand below.
#define KOVRASOL_VALUEITEM(name, it)                                                         \
  KVRrescode_enum KVR_put##name##slice(kvrtask_t task, int32_t whichsol, int32_t first,      \
                                       int32_t last, const double *values) {                 \
    return putslice(task, it, whichsol, first, last, values);                                \
  }                                                                                          \
  KVRrescode_enum KVR_put##name(kvrtask_t task, int32_t whichsol, const double *values) {    \
    return putwhole(task, it, whichsol, values);                                             \
  }                                                                                          \
  KVRrescode_enum KVR_get##name##slice(kvrtask_t task, int32_t whichsol, int32_t first,      \
                                       int32_t last, double *values) {                       \
    return getslice(task, it, whichsol, first, last, values);                                \
  }                                                                                          \
  KVRrescode_enum KVR_get##name(kvrtask_t task, int32_t whichsol, double *values) {          \
    return getwhole(task, it, whichsol, values);                                             \
  }
KOVRASOL_VALUEITEM(xc, XC)
KOVRASOL_VALUEITEM(xx, XX)
KOVRASOL_VALUEITEM(y, Y)
KOVRASOL_VALUEITEM(slc, SLC)
KOVRASOL_VALUEITEM(suc, SUC)
KOVRASOL_VALUEITEM(slx, SLX)
KOVRASOL_VALUEITEM(sux, SUX)
KOVRASOL_VALUEITEM(snx, SNX)
#undef KOVRASOL_VALUEITEM

KVRrescode_enum KVR_putskcslice(kvrtask_t task, int32_t whichsol, int32_t first, int32_t last,
                                const int32_t *skc) {
  return putslice(task, SKC, whichsol, first, last, skc);
}
KVRrescode_enum KVR_putskxslice(kvrtask_t task, int32_t whichsol, int32_t first, int32_t last,
                                const int32_t *skx) {
  return putslice(task, SKX, whichsol, first, last, skx);
}
KVRrescode_enum KVR_putskc(kvrtask_t task, int32_t whichsol, const int32_t *skc) {
  return putwhole(task, SKC, whichsol, skc);
}
KVRrescode_enum KVR_putskx(kvrtask_t task, int32_t whichsol, const int32_t *skx) {
  return putwhole(task, SKX, whichsol, skx);
}
KVRrescode_enum KVR_getskcslice(kvrtask_t task, int32_t whichsol, int32_t first, int32_t last,
                                int32_t *skc) {
  return getslice(task, SKC, whichsol, first, last, skc);
}
KVRrescode_enum KVR_getskxslice(kvrtask_t task, int32_t whichsol, int32_t first, int32_t last,
                                int32_t *skx) {
  return getslice(task, SKX, whichsol, first, last, skx);
}

KVRrescode_enum KVR_getsolutionslice(kvrtask_t task, int32_t whichsol, int32_t solitem,
                                     int32_t first, int32_t last, double *values) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (solitem < KVR_SOL_ITEM_XC || solitem > KVR_SOL_ITEM_SNX)
    return rescode_report_err_solitem(kSrc, __LINE__, task, solitem, whichsol);
  // The public item number is cast straight to the enum, so both numberings must stay equal. The
  // range test above ends at SNX, which keeps the key items out of a call that reads doubles.
  return getslice(task, static_cast<item>(solitem), whichsol, first, last, values);
}

// Whole key arrays: whichsol, then an undefined solution, then the copy.
static KVRrescode_enum getkeys(kvrtaskt *task, int32_t w, item it, int32_t *keys) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, w);
  if (r != KVR_RES_OK) return r;
  if (!task->sols.defined[w]) return undefined(task, w);
  // A null array is accepted when there is nothing to copy, that is when the task has no
  // constraints or no variables.
  if (!keys && countof(task, it) > 0) return nullarray(task, itemname(it));
  if (it == SKC)
    copyout(keys, task->data.numcon, task->sols.skc[w]);
  else
    copyout(keys, task->data.numvar, task->sols.skx[w]);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getskc(kvrtask_t task, int32_t whichsol, int32_t *skc) {
  return getkeys(task, whichsol, SKC, skc);
}

KVRrescode_enum KVR_getskx(kvrtask_t task, int32_t whichsol, int32_t *skx) {
  return getkeys(task, whichsol, SKX, skx);
}

KVRrescode_enum KVR_getskn(kvrtask_t task, int32_t whichsol, int32_t *skn) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r != KVR_RES_OK) return r;
  // The two types without conic duals are refused before the test for an undefined solution, so
  // the answer for them does not depend on the state of the slot.
  if (whichsol == kItg) return rescode_report_err_no_dual_for_itg_sol(kSrc, __LINE__, task);
  if (whichsol == kBas) return rescode_report_err_no_snx_for_bas_sol(kSrc, __LINE__, task);
  if (!task->sols.defined[whichsol]) return undefined(task, whichsol);
  if (!skn && task->data.numcone > 0) return nullarray(task, "skn");
  copyout(skn, task->data.numcone, task->sols.skn[whichsol]);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getreducedcosts(kvrtask_t task, int32_t whichsol, int32_t first,
                                    int32_t last, double *redcosts) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r != KVR_RES_OK) return r;
  if (whichsol == kItg) return rescode_report_err_no_dual_for_itg_sol(kSrc, __LINE__, task);
  if (!task->sols.defined[whichsol]) return undefined(task, whichsol);
  if ((r = slicecheck(task, first, last, task->data.numvar)) != KVR_RES_OK) return r;
  if (first < last && !redcosts) return nullarray(task, "redcosts");
  const double *slx = task->sols.slx[whichsol], *sux = task->sols.sux[whichsol];
  // The reduced cost is the net dual of both bounds. With slx = 0.5 and sux = 2 the result is
  // -1.5. redcosts is indexed from 0, not from first.
  for (int32_t j = first; j < last; ++j) redcosts[j - first] = slx[j] - sux[j];
  return KVR_RES_OK;
}

static KVRrescode_enum getstatus(kvrtaskt *task, int32_t w, const int32_t *from, int32_t *out) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, w);
  if (r != KVR_RES_OK) return r;
  if (!task->sols.defined[w]) return undefined(task, w);
  if (out) *out = from[w];
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getprosta(kvrtask_t task, int32_t whichsol, int32_t *problemsta) {
  // The task has to be tested here already, since its arrays are named in the argument. For a null
  // task getstatus returns before it reads the null array.
  return getstatus(task, whichsol, task ? task->sols.prosta : nullptr, problemsta);
}

KVRrescode_enum KVR_getsolsta(kvrtask_t task, int32_t whichsol, int32_t *solutionsta) {
  return getstatus(task, whichsol, task ? task->sols.solsta : nullptr, solutionsta);
}

KVRrescode_enum KVR_solutiondef(kvrtask_t task, int32_t whichsol, int32_t *isdef) {
  // Cleared before the checks, so a failing call still leaves a definite 0 behind.
  if (isdef) *isdef = 0;
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r != KVR_RES_OK) return r;
  if (isdef) *isdef = task->sols.defined[whichsol];
  return KVR_RES_OK;
}

KVRrescode_enum KVR_deletesolution(kvrtask_t task, int32_t whichsol) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r != KVR_RES_OK) return r;
  // Deleting a solution that is not defined succeeds as well.
  kovrasol_delete(task, whichsol);
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- single items

KVRrescode_enum kovrasol_putconsol(kvrtaskt *task, int32_t i, int32_t w, int32_t sk, double x,
                                   double sl, double su) {
  // Stores the values of one constraint; like the slice writers it defines the slot if needed and
  // withdraws the solution status. The dual pair sl and su is dropped for the integer solution,
  // which has no arrays for it.
  KVRrescode_enum r = kovrasys_checkwhichsol(task, w);
  if (r == KVR_RES_OK) r = kovrasol_alloc(task, w);
  if (r == KVR_RES_OK) r = kovradat_checkconidx(task, "i", i);
  if (r != KVR_RES_OK) return r;
  solblock &s = task->sols;
  s.solsta[w] = KVR_SOL_STA_UNKNOWN;
  s.skc[w][i] = sk;
  s.xc[w][i] = x;
  if (hasduals(w)) {
    s.slc[w][i] = sl;
    s.suc[w][i] = su;
  }
  return KVR_RES_OK;
}

KVRrescode_enum kovrasol_putvarsol(kvrtaskt *task, int32_t j, int32_t w, int32_t sk, double x,
                                   double sl, double su, double sn) {
  KVRrescode_enum r = kovrasys_checkwhichsol(task, w);
  if (r == KVR_RES_OK) r = kovrasol_alloc(task, w);
  if (r == KVR_RES_OK) r = kovradat_checkvaridx(task, "j", j);
  if (r != KVR_RES_OK) return r;
  solblock &s = task->sols;
  s.solsta[w] = KVR_SOL_STA_UNKNOWN;
  s.skx[w][j] = sk;
  s.xx[w][j] = x;
  if (hasduals(w)) {
    s.slx[w][j] = sl;
    s.sux[w][j] = su;
  }
  // sn belongs to the interior solution; for the two other types it is ignored.
  if (hasconic(w)) s.snx[w][j] = sn;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putconsolutioni(kvrtask_t task, int32_t i, int32_t whichsol, int32_t sk,
                                    double x, double sl, double su) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return kovrasol_putconsol(task, i, whichsol, sk, x, sl, su);
}

KVRrescode_enum KVR_putvarsolutionj(kvrtask_t task, int32_t j, int32_t whichsol, int32_t sk,
                                    double x, double sl, double su, double sn) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return kovrasol_putvarsol(task, j, whichsol, sk, x, sl, su, sn);
}

KVRrescode_enum KVR_putsolutionyi(kvrtask_t task, int32_t i, int32_t whichsol, double y) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovradat_checkconidx(task, "i", i);
  if (r == KVR_RES_OK) r = kovrasys_checkwhichsol(task, whichsol);
  if (r == KVR_RES_OK) r = kovrasol_alloc(task, whichsol);
  if (r != KVR_RES_OK) return r;
  // The integer solution has no y. The value is dropped there and the call succeeds, and the test
  // keeps the null array from being written to.
  if (hasduals(whichsol)) task->sols.y[whichsol][i] = y;
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- ACC duals

KVRrescode_enum KVR_getaccdoty(kvrtask_t task, int32_t whichsol, int64_t accidx, double *doty) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraacc_checkidx(kSrc, __LINE__, task, accidx);
  // The index has been checked at this point, but its result is held back: if both the type and
  // the index are wrong, the code for the type is returned.
  if (whichsol != kItr) return rescode_report_err_no_doty(kSrc, __LINE__, task, whichsol);
  if (r != KVR_RES_OK) return r;
  if (!task->sols.defined[kItr]) return undefined(task, kItr);
  if (doty)
    std::copy_n(kovrasol_getaccdoty(task, kItr, accidx), kovraacc_getdim(task, accidx), doty);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putaccdoty(kvrtask_t task, int32_t whichsol, int64_t accidx,
                               const double *doty) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovraacc_checkidx(kSrc, __LINE__, task, accidx);
  if (r != KVR_RES_OK) return r;
  if (whichsol != kItr) return rescode_report_err_no_doty(kSrc, __LINE__, task, whichsol);
  if (!doty) return nullarray(task, "doty");
  // May define the interior solution or bring its semidefinite arrays to length. The target
  // address below is computed after it, because the pool may not have existed before.
  if ((r = kovrasol_alloc(task, kItr)) != KVR_RES_OK) return r;
  std::copy_n(doty, kovraacc_getdim(task, accidx), kovrasol_getaccdoty(task, kItr, accidx));
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getaccdotys(kvrtask_t task, int32_t whichsol, double *doty) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r != KVR_RES_OK) return r;
  if (!task->sols.defined[whichsol]) return undefined(task, whichsol);
  int64_t at = 0;
  for (int64_t i = 0, n = kovraacc_getnumacc(task); i < n; ++i) {
    // at advances by the dimension, so the blocks end up packed in constraint order. With a null
    // doty the loop only runs the checks. A type other than the interior one is refused by the
    // inner call, hence only when there is at least one constraint.
    r = KVR_getaccdoty(task, whichsol, i, doty ? doty + at : nullptr);
    if (r != KVR_RES_OK) return r;
    at += kovraacc_getdim(task, i);
  }
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- semidefinite values

KVRrescode_enum kovrasol_getbarslice(kvrtaskt *task, int32_t first, int32_t last,
                                     const double *stored, double *out) {
  if (first < 0)
    return rescode_report_err_index_is_too_small(kSrc, __LINE__, task, first, "first");
  if (last > task->data.numbarvar)
    return rescode_report_err_index_is_too_large(kSrc, __LINE__, task, last, "last");
  if (first >= last) return KVR_RES_OK;
  // The values wanted occupy start to end - 1 of the triangles laid end to end. With lengths 3 and
  // 6, the slice 0 to 2 gives start 0 and end 3 + 6 = 9.
  int64_t start = kovradat_getbarvaroffset(task, first);
  int64_t end = kovradat_getbarvaroffset(task, last - 1) +
                static_cast<int64_t>(kovradat_getbarvarlen(task, last - 1));
  int64_t have = task->sols.barlen[kItr];
  // Semidefinite variables may have been added after the solution was stored, so the stored arrays
  // can be shorter than the task. With 3 stored values and a slice from 0 to 9, 3 are copied and 6
  // set to zero; for a start of 9 the difference is -6, clamped to 0. Nothing is read when nothing
  // is stored.
  int64_t copied = std::clamp<int64_t>(have - start, 0, end - start);
  if (copied > 0) std::copy_n(stored + start, copied, out);
  std::fill(out + copied, out + (end - start), 0.0);
  return KVR_RES_OK;
}

namespace {

// Semidefinite values exist for the interior solution only: 3915 (barx) or
// 3916 (bars) for the other two types, 1236 for any other value.
KVRrescode_enum barwhichsol(kvrtaskt *task, int32_t w, bool primal) {
  if (w == kItr) return KVR_RES_OK;
  if (w == kBas || w == kItg)
    return primal ? rescode_report_err_no_barx_for_solution(kSrc, __LINE__, task, w)
                  : rescode_report_err_no_bars_for_solution(kSrc, __LINE__, task, w);
  return rescode_report_err_whichsol(kSrc, __LINE__, task, w);
}

KVRrescode_enum getbarj(kvrtaskt *task, int32_t w, int32_t j, double *out, bool primal) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = barwhichsol(task, w, primal);
  if (r != KVR_RES_OK) return r;
  if (!out) return nullarray(task, primal ? "barxj" : "barsj");
  const solblock &s = task->sols;
  // A single variable is a slice of length one, and the range check of the slice function takes
  // the place of an index check here.
  return kovrasol_getbarslice(task, j, j + 1, primal ? s.barx[kItr] : s.bars[kItr], out);
}

KVRrescode_enum putbarj(kvrtaskt *task, int32_t w, int32_t j, const double *in, bool primal) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovradat_checkbarvaridx(task, "j", j);
  if (r == KVR_RES_OK) r = barwhichsol(task, w, primal);
  if (r == KVR_RES_OK && !in) r = nullarray(task, primal ? "barxj" : "barsj");
  // Besides defining the slot, this call extends barx and bars to the present total length. The
  // assertion below depends on it when variable j was appended after the solution was first
  // stored.
  if (r == KVR_RES_OK) r = kovrasol_alloc(task, kItr);
  if (r != KVR_RES_OK) return r;
  solblock &s = task->sols;
  int64_t offset = kovradat_getbarvaroffset(task, j);
  int64_t len = static_cast<int64_t>(kovradat_getbarvarlen(task, j));
  kovrasys_taskassert(task, kSrc, __LINE__, offset + len <= s.barlen[kItr]);
  std::copy_n(in, len, (primal ? s.barx[kItr] : s.bars[kItr]) + offset);
  return KVR_RES_OK;
}

KVRrescode_enum getbarslice(kvrtaskt *task, int32_t w, int32_t first, int32_t last,
                            int64_t slicesize, double *out, bool primal) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = barwhichsol(task, w, primal);
  if (r == KVR_RES_OK) r = slicecheck(task, first, last, task->data.numbarvar);
  if (r != KVR_RES_OK || first >= last) return r;
  // The exact number of values in the slice. With lengths 3, 6 and 10 the offsets are 0, 3 and 9,
  // and the slice 1 to 3 needs 9 + 10 - 3 = 16. A slicesize of 15 is refused, a larger one than
  // needed is accepted.
  int64_t need = kovradat_getbarvaroffset(task, last - 1) +
                 static_cast<int64_t>(kovradat_getbarvarlen(task, last - 1)) -
                 kovradat_getbarvaroffset(task, first);
  if (slicesize < need) return rescode_report_err_slice_size(kSrc, __LINE__, task, slicesize);
  if (!out) return nullarray(task, primal ? "barxslice" : "barsslice");
  const solblock &s = task->sols;
  return kovrasol_getbarslice(task, first, last, primal ? s.barx[kItr] : s.bars[kItr], out);
}

}  // namespace

KVRrescode_enum KVR_getbarxj(kvrtask_t task, int32_t whichsol, int32_t j, double *barxj) {
  return getbarj(task, whichsol, j, barxj, true);
}
KVRrescode_enum KVR_getbarsj(kvrtask_t task, int32_t whichsol, int32_t j, double *barsj) {
  return getbarj(task, whichsol, j, barsj, false);
}
KVRrescode_enum KVR_putbarxj(kvrtask_t task, int32_t whichsol, int32_t j, const double *barxj) {
  return putbarj(task, whichsol, j, barxj, true);
}
KVRrescode_enum KVR_putbarsj(kvrtask_t task, int32_t whichsol, int32_t j, const double *barsj) {
  return putbarj(task, whichsol, j, barsj, false);
}
KVRrescode_enum KVR_getbarxslice(kvrtask_t task, int32_t whichsol, int32_t first, int32_t last,
                                 int64_t slicesize, double *barxslice) {
  return getbarslice(task, whichsol, first, last, slicesize, barxslice, true);
}
KVRrescode_enum KVR_getbarsslice(kvrtask_t task, int32_t whichsol, int32_t first, int32_t last,
                                 int64_t slicesize, double *barsslice) {
  return getbarslice(task, whichsol, first, last, slicesize, barsslice, false);
}

// ---------------------------------------------------------------- copies for a clone

KVRrescode_enum kovrasol_copy(kvrtaskt *target, kvrtaskt *source, int32_t w) {
  // An undefined source also empties the target slot, so no older solution survives there.
  if (!source->sols.defined[w]) {
    kovrasol_delete(target, w);
    return KVR_RES_OK;
  }
  const taskdata &sd = source->data, &td = target->data;
  // The arrays are copied by the counts of the target, so both tasks must have the same
  // dimensions; the clone's data have to be in place before its solutions.
  kovrasys_taskassert(target, kSrc, __LINE__,
                      sd.numcon == td.numcon && sd.numvar == td.numvar &&
                          sd.numcone == td.numcone &&
                          kovraacc_getnumacc(source) == kovraacc_getnumacc(target));
  const solblock &s = source->sols;
  // Statuses are not carried over by this function: KVR_putsolution sets the solution status of
  // the target to unknown.
  KVRrescode_enum r = KVR_putsolution(target, w, s.skc[w], s.skx[w], s.skn[w], s.xc[w], s.xx[w],
                                      s.y[w], s.slc[w], s.suc[w], s.slx[w], s.sux[w], s.snx[w]);
  if (r != KVR_RES_OK) return r;

  int64_t numacc = kovraacc_getnumacc(source);
  if (w == kItr && numacc > 0) {
    for (int64_t i = 0; i < numacc && r == KVR_RES_OK; ++i) {
      r = kovraacc_checkidx(kSrc, __LINE__, source, i);
      // Copied block by block, each through the offsets of its own task, so the two pools may be
      // laid out differently.
      if (r == KVR_RES_OK) r = KVR_putaccdoty(target, w, i, kovrasol_getaccdoty(source, w, i));
    }
  }
  // Only the interior solution has values of the semidefinite variables.
  int32_t numbarvar = sd.numbarvar;
  if (r != KVR_RES_OK || numbarvar == 0 || w != kItr) return r;
  int64_t largest = 0;
  for (int32_t j = 0; j < numbarvar; ++j)
    largest = std::max(largest, static_cast<int64_t>(kovradat_getbarvarlen(source, j)));
  // One buffer of the largest variable's length serves for each transfer, for barx and bars in
  // turn.
  double *work = sysenv_callocn<double>(target->sys, kSrc, __LINE__, static_cast<size_t>(largest));
  if (!work) return rescode_report_err_space(kSrc, __LINE__, target);
  for (int32_t j = 0; j < numbarvar && r == KVR_RES_OK; ++j) {
    // Going through the getter and the setter covers a source whose stored values are shorter than
    // its task, as the getter fills up with zeros, and it lets the first put size the target's
    // arrays.
    r = KVR_getbarxj(source, w, j, work);
    if (r == KVR_RES_OK) r = KVR_putbarxj(target, w, j, work);
    if (r == KVR_RES_OK) r = KVR_getbarsj(source, w, j, work);
    if (r == KVR_RES_OK) r = KVR_putbarsj(target, w, j, work);
  }
  sysenv_free(target->sys, kSrc, __LINE__, work);
  return r;
}

KVRrescode_enum kovrasol_copyall(kvrtaskt *target, kvrtaskt *source) {
  KVRrescode_enum r = KVR_RES_OK;
  // Stops at the first response code other than OK; slots copied before that stay in the target.
  for (int32_t w = 0; w < KOVRASOL_TYPES && r == KVR_RES_OK; ++w)
    r = kovrasol_copy(target, source, w);
  return r;
}

// ---------------------------------------------------------------- evaluation

namespace {

// One over the square root of 2. It serves for the distance to the boundary of the quadratic cone,
// for the rotation of the rotated cone and for undoing the scaling of svec.
const double kHalfSqrt2 = 0.7071067811865475;

// The dual sign rules are written for minimization. When maximizing, the duals have the opposite
// signs, and multiplying by -1 lets the same rules measure them.
double sigmaof(const kvrtaskt *task) {
  return task->data.objsense == KVR_OBJECTIVE_SENSE_MAXIMIZE ? -1.0 : 1.0;
}

// A work array of n doubles (at least one) from the task's first pool.
double *workarray(kvrtaskt *task, int64_t n, KVRrescode_enum *r) {
  // Asking for at least one element gives an empty item a real buffer too. Failure is reported
  // through r, and what was obtained must go back through giveback().
  return kovrabuf_get<double>(kSrc, __LINE__, task, std::max<int64_t>(n, 1), r);
}

void giveback(kvrtaskt *task, double **p) {
  // Accepts a pointer that was not filled, so the clean-up code can list its arrays without asking
  // which of them were taken.
  if (*p) kovrabuf_rel(kSrc, __LINE__, task, p);
}

// The larger magnitude; NaN wins, so that a NaN value never passes as feasible.
double maxabs(double acc, double x) {
  const double a = std::fabs(x);
  // std::max(acc, NaN) would return acc, as comparisons with NaN are false, and the NaN would
  // vanish from the maximum. Hence the explicit test on both sides, which also keeps a NaN once it
  // is in acc.
  return std::isnan(a) || std::isnan(acc) ? std::numeric_limits<double>::quiet_NaN()
                                          : std::max(acc, a);
}

// max(a, b), NaN when either is.
double nanmax(double a, double b) {
  return std::isnan(a) || std::isnan(b) ? std::numeric_limits<double>::quiet_NaN()
                                        : std::max(a, b);
}

double maxabsof(int64_t n, const double *x) {
  // An empty array gives 0, which the callers read as no violation.
  double m = 0.0;
  for (int64_t k = 0; k < n; ++k) m = maxabs(m, x[k]);
  return m;
}

// out += a Q x for the lower-triangle triplets beg..end-1 of the quadratic
// pool, applied symmetrically.
void addqx(const taskdata &d, int32_t beg, int32_t end, const double *x, double a, double *out) {
  for (int32_t p = beg; p < end; ++p) {
    // Only the lower triangle is stored, so an off-diagonal entry acts twice. For Q = [[2, 1], [1,
    // 4]] with entries 2, 1 and 4 and x = (1, 2), a = 1 adds 2 + 2 = 4 to out[0] and 1 + 8 = 9 to
    // out[1].
    const int32_t k = d.qsubi[p], l = d.qsubj[p];
    out[k] += a * d.qval[p] * x[l];
    if (k != l) out[l] += a * d.qval[p] * x[k];
  }
}

// x'Qx for the same triplets: the off-diagonal ones count twice.
double xqx(const taskdata &d, int32_t beg, int32_t end, const double *x) {
  double s = 0.0;
  for (int32_t p = beg; p < end; ++p) {
    const int32_t k = d.qsubi[p], l = d.qsubj[p];
    const double t = d.qval[p] * x[k] * x[l];
    // With the same Q and x = (1, 2) the sum is 2 + 2 * 2 + 16 = 22, which equals x times Qx = 1 *
    // 4 + 2 * 9. The factor one half of the quadratic terms is left to the callers.
    s += k == l ? t : 2.0 * t;
  }
  return s;
}

// Distance of (t, r), r >= 0 the norm of the tail, to the quadratic cone.
double pairdist(double t, double r) {
  // Three cases: inside the cone the distance is 0; beside it the nearest point lies on the
  // boundary; below it the nearest point is the origin. For (1, 3) the result is 2 * 0.7071 =
  // 1.414, for (-4, 3) it is 5. A NaN fails both comparisons and comes out as NaN from the last
  // line.
  if (t >= r) return 0.0;
  if (t >= -r) return (r - t) * kHalfSqrt2;
  return std::sqrt(t * t + r * r);
}

double norm2(int64_t n, const double *x) {
  double s = 0.0;
  for (int64_t k = 0; k < n; ++k) s += x[k] * x[k];
  return std::sqrt(s);
}

// A projection that did not succeed: out of work space, or a point it cannot
// handle (NaN in the values).
KVRrescode_enum projfailed(kvrtaskt *task, int32_t result) {
  if (result == 1) return rescode_report_err_space(kSrc, __LINE__, task);
  char text[64];
  std::snprintf(text, sizeof text, "cone projection failed: %d", static_cast<int>(result));
  return rescode_report_err_internal(kSrc, __LINE__, task, text);
}

// The integer square root of x >= 0.
int64_t isqrt(int64_t x) {
  // The floating-point root may be off by one for large x because of rounding, so the two loops
  // correct it down and up until r * r <= x < (r + 1) * (r + 1).
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(x)));
  while (r > 0 && r * r > x) --r;
  while ((r + 1) * (r + 1) <= x) ++r;
  return r;
}

}  // namespace

// Measures how far s * v lies outside a cone: the cone named by type when primal is nonzero, its
// dual cone when primal is 0. Inside, the result is 0. s carries the sign of the objective sense
// for duals. alpha and nl are read for the power cones alone and may be null and 0 otherwise.
KVRrescode_enum kovrasol_typeviol(kvrtaskt *task, int32_t type, int32_t primal, int64_t n,
                                  const double *v, int32_t nl, const double *alpha, double s,
                                  double *out) {
  const double as = std::fabs(s);
  double m = 0.0;
  switch (type) {
    // The whole space contains any primal value, and its dual cone is the origin, so a dual value
    // violates by its largest magnitude. The zero domain below is the same with the roles
    // exchanged.
    case KVR_DOMAIN_R:
      *out = primal ? 0.0 : as * maxabsof(n, v);
      return KVR_RES_OK;
    case KVR_DOMAIN_RZERO:
      *out = primal ? maxabsof(n, v) : 0.0;
      return KVR_RES_OK;
    case KVR_DOMAIN_RPLUS:
      // The nonnegative orthant is its own dual, so primal plays no part. m starts at 0 and
      // collects the most negative entry: s = -1 and v = (2, -1) give the values -2 and 1, m = -2
      // and a violation of 2.
      for (int64_t k = 0; k < n; ++k) m = std::min(m, s * v[k]);
      *out = std::max(0.0, -m);
      // std::min keeps m when the other value is NaN, so a NaN entry would pass unnoticed; this
      // separate scan finds it.
      if (std::any_of(v, v + n, [](double x) { return std::isnan(x); })) *out = std::nan("");
      return KVR_RES_OK;
    case KVR_DOMAIN_RMINUS:
      for (int64_t k = 0; k < n; ++k) m = std::max(m, s * v[k]);
      *out = std::max(0.0, m);
      if (std::any_of(v, v + n, [](double x) { return std::isnan(x); })) *out = std::nan("");
      return KVR_RES_OK;
    // The quadratic cone is self-dual as well. The first entry is the head and the norm of the
    // others the tail; an empty cone has no violation.
    case KVR_DOMAIN_QUADRATIC_CONE:
      *out = n < 1 ? 0.0 : pairdist(s * v[0], as * norm2(n - 1, v + 1));
      return KVR_RES_OK;
    case KVR_DOMAIN_RQUADRATIC_CONE: {
      // Rotating the first two entries by 45 degrees turns the condition 2ab >= |tail|^2 into an
      // ordinary quadratic cone without changing distances. For (2, 1, 2) the head is 3 * 0.7071 =
      // 2.121 and the tail sqrt(0.5 + 4) = 2.121: the point lies on the boundary, as 2 * 2 * 1 =
      // 2^2.
      const double a = n > 0 ? v[0] : 0.0, b = n > 1 ? v[1] : 0.0;
      const double u = s * (a - b) * kHalfSqrt2, tail = as * norm2(std::max<int64_t>(n - 2, 0), v + 2);
      *out = pairdist(s * (a + b) * kHalfSqrt2, std::sqrt(u * u + tail * tail));
      return KVR_RES_OK;
    }
    case KVR_DOMAIN_PRIMAL_EXP_CONE:
    case KVR_DOMAIN_DUAL_EXP_CONE: {
      if (n != 3) return rescode_report_err_internal(kSrc, __LINE__, task, "exponential cone size");
      const double w[3] = {s * v[0], s * v[1], s * v[2]};
      double proj[3], polar[3];
      // Chooses the cone to project on. A primal cone measured primally and a dual cone measured
      // dually both need the primal exponential cone, as the dual of the dual is the primal again;
      // the two mixed cases need the dual one.
      const bool pexp = (type == KVR_DOMAIN_PRIMAL_EXP_CONE) == (primal != 0);
      const int32_t r = pexp ? mathext_projpexpcone(task->sys, w, proj, polar, out)
                             : mathext_projdexpcone(task->sys, w, proj, polar, out);
      return r == 0 ? KVR_RES_OK : projfailed(task, r);
    }
    case KVR_DOMAIN_PRIMAL_POWER_CONE:
    case KVR_DOMAIN_DUAL_POWER_CONE:
    case KVR_DOMAIN_PRIMAL_GEO_MEAN_CONE:
    case KVR_DOMAIN_DUAL_GEO_MEAN_CONE: {
      // Tells the power cones from the geometric mean cones by the order of the domain constants,
      // so the two power types must stay numbered below the two geometric mean types.
      const bool power = type <= KVR_DOMAIN_DUAL_POWER_CONE;
      const bool pcone = (type == KVR_DOMAIN_PRIMAL_POWER_CONE ||
                          type == KVR_DOMAIN_PRIMAL_GEO_MEAN_CONE) == (primal != 0);
      KVRrescode_enum r = KVR_RES_OK;
      double *w = workarray(task, n, &r), *proj = workarray(task, n, &r);
      double *polar = workarray(task, n, &r), *a = power ? workarray(task, n, &r) : nullptr;
      if (r == KVR_RES_OK) {
        for (int64_t k = 0; k < n; ++k) w[k] = s * v[k];
        const int32_t nn = static_cast<int32_t>(n);
        int32_t res;
        if (power) {
          double sum = 0.0;
          for (int32_t k = 0; k < nl; ++k) sum += alpha[k];
          // The projection gets weights that sum to 1. Weights 2 and 6 become 0.25 and 0.75. They
          // are written to a work array because alpha belongs to the domain.
          for (int32_t k = 0; k < nl; ++k) a[k] = alpha[k] / sum;
          res = pcone ? mathext_projppowcone(task->sys, task->math, nn, nl, a, w, proj, polar, out)
                      : mathext_projdpowcone(task->sys, task->math, nn, nl, a, w, proj, polar, out);
        } else {
          res = pcone ? mathext_projpgmcone(task->sys, task->buf0, task->math, nn, w, proj, polar, out)
                      : mathext_projdgmcone(task->sys, task->buf0, task->math, nn, w, proj, polar, out);
        }
        if (res != 0) r = projfailed(task, res);
      }
      // The arrays go back in reverse order of taking, and also when one of them could not be
      // obtained or the projection failed.
      giveback(task, &a);
      giveback(task, &polar);
      giveback(task, &proj);
      giveback(task, &w);
      return r;
    }
    case KVR_DOMAIN_SVEC_PSD_CONE: {
      // svec lists the lower triangle column by column with the off-diagonal
      // entries scaled by sqrt(2); undo the scaling into a packed triangle.
      const int32_t d = static_cast<int32_t>((isqrt(8 * n + 1) - 1) / 2);
      // d is the order of the matrix, found from n = d(d + 1) / 2: for n = 6, 8 * 6 + 1 = 49 has
      // the root 7, and (7 - 1) / 2 = 3.
      KVRrescode_enum r = KVR_RES_OK;
      double *packed = workarray(task, n, &r);
      if (r != KVR_RES_OK) return r;
      int64_t p = 0;
      // For d = 3 the entries come in the order (0,0), (1,0), (2,0), (1,1), (2,1), (2,2); the
      // diagonal ones are copied as they are. The semidefinite cone is self-dual, so primal is not
      // consulted, and s is passed on to the eigenvalue-type measure.
      for (int32_t j = 0; j < d; ++j) {
        packed[p] = v[p];
        ++p;
        for (int32_t i = j + 1; i < d; ++i, ++p) packed[p] = v[p] * kHalfSqrt2;
      }
      *out = 0.0;
      const int32_t res =
          optconic_barvarviol(task->sys, task->buf0, task->math, &d, packed, 1, s, nullptr, out);
      giveback(task, &packed);
      if (res == 0) return KVR_RES_OK;
      if (res == 1) return rescode_report_err_space(kSrc, __LINE__, task);
      return kovradef_optrescode(kSrc, __LINE__, task, res);
    }
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "domain type: %d\n", static_cast<int>(type));
      sysenv_printf(task->sys, "%s", text);
      return rescode_report_err_internal(kSrc, __LINE__, task, text);
    }
  }
}

KVRrescode_enum kovrasol_coneviol(kvrtaskt *task, int32_t k, int32_t primal, const double *v,
                                  double *out, double s) {
  const taskdata &d = task->data;
  *out = -1.0;
  const int32_t beg = d.conebeg[k], n = d.coneend[k] - beg, ct = d.conetype[k];
  KVRrescode_enum r = KVR_RES_OK;
  double *w = workarray(task, n, &r);
  if (r != KVR_RES_OK) return r;
  // Gathers the members of cone k from the full vector v in the order of the member list, since
  // the position in the cone decides the role of an entry.
  for (int32_t i = 0; i < n; ++i) w[i] = v[d.conemembers[beg + i]];
  // A conic constraint with a parameter has two weights, the parameter and its complement: 0.3
  // gives 0.3 and 0.7. For cone types without a parameter the pair is passed along but not read.
  const double alpha[2] = {d.conepar[k], 1.0 - d.conepar[k]};
  int32_t type;
  switch (ct) {
    case KVR_CT_QUAD: type = KVR_DOMAIN_QUADRATIC_CONE; break;
    case KVR_CT_RQUAD: type = KVR_DOMAIN_RQUADRATIC_CONE; break;
    case KVR_CT_PEXP: type = KVR_DOMAIN_PRIMAL_EXP_CONE; break;
    case KVR_CT_DEXP: type = KVR_DOMAIN_DUAL_EXP_CONE; break;
    case KVR_CT_PPOW: type = KVR_DOMAIN_PRIMAL_POWER_CONE; break;
    case KVR_CT_DPOW: type = KVR_DOMAIN_DUAL_POWER_CONE; break;
    case KVR_CT_ZERO: type = KVR_DOMAIN_RZERO; break;
    default: type = -1 - ct; break;  // reported as an unknown type
  }
  r = kovrasol_typeviol(task, type, primal, n, w, 2, alpha, s, out);
  giveback(task, &w);
  return r;
}

KVRrescode_enum kovrasol_domainviol(kvrtaskt *task, int64_t dom, int32_t primal, const double *v,
                                    double *out, double s) {
  // par is null for a domain without weights, which then passes 0 and null.
  const kovradomain_power *par = kovradomain_getpar(task, dom);
  return kovrasol_typeviol(task, kovradomain_gettype(task, dom), primal,
                           kovradomain_getdim(task, dom), v,
                           par ? static_cast<int32_t>(par->nleft) : 0, par ? par->alpha : nullptr,
                           s, out);
}

KVRrescode_enum kovrasol_accviol(kvrtaskt *task, const double *xx, const double *barx,
                                 int64_t num, const int64_t *list, double *out, double f) {
  KVRrescode_enum r = KVR_RES_OK;
  for (int64_t k = 0; k < num && r == KVR_RES_OK; ++k) {
    // A null list stands for the constraints 0 to num - 1. Results are stored by position in the
    // list, so repeated indices are allowed and are measured again.
    const int64_t a = list ? list[k] : k;
    double *w = workarray(task, kovraacc_getdim(task, a), &r);
    if (r != KVR_RES_OK) break;
    // f scales the constant parts of the expression and is 0 for a certificate, which is measured
    // as a direction. The result is compared with the domain as a plain primal value, sign 1.
    r = kovraacc_evaluate(task, a, xx, barx, w, 1.0, f, f, 0.0);
    if (r == KVR_RES_OK) r = kovrasol_domainviol(task, kovraacc_getdomidx(task, a), 1, w, out + k, 1.0);
    giveback(task, &w);
  }
  return r;
}

KVRrescode_enum kovrasol_djcviol(kvrtaskt *task, const double *xx, const double *barx,
                                 int64_t num, const int64_t *list, double *out) {
  KVRrescode_enum r = KVR_RES_OK;
  for (int64_t k = 0; k < num && r == KVR_RES_OK; ++k) {
    const int64_t i = list ? list[k] : k;
    const int64_t nterm = kovradjc_getnumterm(task, i);
    const int64_t *doms = kovradjc_getdomains(task, i), *afes = kovradjc_getafes(task, i);
    const int64_t *terms = kovradjc_getterms(task, i);
    const double *b = kovradjc_getb(task, i);
    // No term can hold: an empty disjunction is violated.
    out[k] = nterm > 0 ? 0.0 : std::numeric_limits<double>::infinity();
    // The domains, rows and right-hand sides of a disjunction are stored flat over its terms. pos
    // counts domains and apos counts rows, and both run on from term to term, so they must not be
    // reset within the loop.
    int64_t pos = 0, apos = 0;
    for (int64_t t = 0; t < nterm && r == KVR_RES_OK; ++t) {
      // A term needs each of its domains to hold, so its value is the largest violation; the
      // disjunction needs one term, so it takes the smallest. Terms with violations (0.3, 0) and
      // (0.1, 0.05) give 0.3 and 0.1, hence 0.1. fmin skips a NaN term if another term has a
      // number.
      double value = 0.0;
      for (int64_t m = 0; m < terms[t] && r == KVR_RES_OK; ++m, ++pos) {
        const int64_t dom = doms[pos], n = kovradomain_getdim(task, dom);
        double *w = workarray(task, n, &r);
        if (r != KVR_RES_OK) break;
        r = kovraafe_evalrows(task, n, afes + apos, xx, barx, 1.0, 1.0, 0.0, w);
        for (int64_t e = 0; e < n; ++e) w[e] -= b[apos + e];
        double dv = 0.0;
        if (r == KVR_RES_OK) r = kovrasol_domainviol(task, dom, 1, w, &dv, 1.0);
        value = nanmax(value, dv);
        apos += n;
        giveback(task, &w);
      }
      // The disjunction holds as soon as one term does.
      out[k] = t == 0 ? value : std::fmin(out[k], value);
    }
  }
  return r;
}

KVRrescode_enum kovrasol_computeactivity(kvrtaskt *task, int32_t w, double *xcout, double *yout,
                                         double *rcout, double scale, double *barwork) {
  // Computes up to three vectors from solution w, null ones being skipped: the constraint
  // activities, a copy of y, and the dual expression scale * (c + Qx) - A'y minus the terms of
  // quadratic constraints. Tasks without quadratic terms are left to kovraco_activity.
  kovrasys_taskassert(task, kSrc, __LINE__, task->sols.defined[w]);
  if (kovradat_noquadratic(task))
    return kovraco_activity(task, w, xcout, nullptr, yout, rcout, scale, barwork);
  // The code below knows nothing of cones, so a task must not have both quadratic and conic parts.
  // The callers on the public path have run kovradat_checkmixed before.
  kovrasys_taskassert(task, kSrc, __LINE__, !kovradat_isconic(task));
  const taskdata &d = task->data;
  const double *xx = task->sols.xx[w], *y = w != kItg ? task->sols.y[w] : nullptr;
  if (xcout) std::fill(xcout, xcout + d.numcon, 0.0);
  if (yout && y) std::copy(y, y + d.numcon, yout);
  if (rcout) {
    // The objective part of the gradient. For c = 1, Q = 2, x = 3 and scale 1 it is 1 + 6 = 7;
    // with a column entry 4 and y = 0.5 the loop further down takes off 2 and leaves 5. With scale
    // 0, for a certificate, the objective drops out.
    for (int32_t j = 0; j < d.numvar; ++j) rcout[j] = scale * d.c[j];
    addqx(d, d.qobjbeg, d.qobjend, xx, scale, rcout);
  }
  if (kovradat_hasqcon(task)) {
    for (int32_t i = 0; i < d.numcon; ++i) {
      // A quadratic constraint reads one half x'Qx + a'x, so its activity takes the factor one
      // half, whereas its gradient Qx in the next line does not.
      if (xcout) xcout[i] += 0.5 * xqx(d, d.qconbeg[i], d.qconend[i], xx);
      if (rcout && y) addqx(d, d.qconbeg[i], d.qconend[i], xx, -y[i], rcout);
    }
  }
  // The linear matrix is needed for the activities and for A'y. If neither is wanted, or there are
  // no columns, borrowing it can be skipped.
  if (d.numvar < 1 || (!xcout && !(rcout && y))) return KVR_RES_OK;
  int64_t room = 0, spare = 0, *ptrb = nullptr, *ptre = nullptr;
  int32_t *sub = nullptr;
  double *val = nullptr;
  // The columns are borrowed and must be handed back by kovraa_returncols at the end, so there
  // must be no return between the two calls.
  KVRrescode_enum r = kovraa_lendcols(task, d.numvar, 0, &room, &spare, &ptrb, &ptre, &sub, &val);
  if (r != KVR_RES_OK || !ptrb) return r;
  for (int32_t j = 0; j < d.numvar; ++j) {
    double aty = 0.0;
    for (int64_t p = ptrb[j]; p < ptre[j]; ++p) {
      // One pass over the columns serves both products: entry p adds to the activity of its row
      // and to the inner product of column j with y.
      if (xcout) xcout[sub[p]] += val[p] * xx[j];
      if (y) aty += val[p] * y[sub[p]];
    }
    if (rcout && y) rcout[j] -= aty;
  }
  return kovraa_returncols(kSrc, __LINE__, task, 0, ptrb, ptre, sub, val);
}

KVRrescode_enum kovrasol_violations(kvrtaskt *task, int32_t w, double *pcon, double *pvar,
                                    double *pbarvar, double *dcon, double *dvar,
                                    double *dbarvar) {
  // Fills the requested vectors with one violation per constraint or variable. The output arrays
  // first serve as work space: after kovrasol_computeactivity pcon holds activities, dcon holds y
  // and dvar the dual expression, and the loops below replace them in place by violations.
  const taskdata &d = task->data;
  const solblock &s = task->sols;
  const double f = kovrasol_getcfixfactor(task, w), sigma = sigmaof(task);
  const int64_t L = kovradat_getbarvarlentot(task);
  // Outputs a type cannot provide are turned off, so they stay as the caller prepared them;
  // getsolinfo therefore zeroes its arrays beforehand.
  if (w == kItg) dcon = dvar = dbarvar = nullptr;
  if (w != kItr) dbarvar = nullptr;
  KVRrescode_enum r = KVR_RES_OK;
  double *work = nullptr;
  if (dbarvar && L > 0) work = workarray(task, L, &r);
  if (r == KVR_RES_OK) r = kovrasol_computeactivity(task, w, pcon, dcon, dvar, f, work);
  if (r == KVR_RES_OK && pcon) {
    for (int32_t i = 0; i < d.numcon; ++i) {
      const double xc = s.xc[w][i];
      // Two things can be wrong: the stored xc may differ from the recomputed activity, and it may
      // break its bounds. Activity 5, xc 4.9 and upper bound 4.5 give 0.1 and 0.4, so 0.4 is
      // stored. The term xc - xc is 0 for a finite number and NaN otherwise, which carries a NaN
      // into the result.
      pcon[i] = nanmax(std::fabs(pcon[i] - xc),
                       nanmax(optdat_boundviol(d.bkc[i], xc, f * d.blc[i], f * d.buc[i]), xc - xc));
    }
  }
  if (r == KVR_RES_OK && pvar)
    for (int32_t j = 0; j < d.numvar; ++j)
      pvar[j] = nanmax(optdat_boundviol(d.bkx[j], s.xx[w][j], f * d.blx[j], f * d.bux[j]),
                       s.xx[w][j] - s.xx[w][j]);  // a NaN value never measures 0
  if (r == KVR_RES_OK && pbarvar) r = kovraco_barvarpviol(task, w, d.numbarvar, nullptr, pbarvar);
  // Dual residual r plus the sign violations of the bound duals.
  auto dualviol = [&](int32_t bk, double res, double sl, double su) {
    // In a minimization the duals of existing bounds must not be negative, and the dual of an
    // absent bound must be 0. For a row with only a lower bound, res = 0.1, sl = -0.3 and su = 0.2
    // count as 0.1, 0.3 and 0.2, and the result is 0.3.
    const double pl = haslower(bk) ? -sigma * sl : std::fabs(sl);
    const double pu = hasupper(bk) ? -sigma * su : std::fabs(su);
    return nanmax(std::fabs(res), nanmax(pl, pu));
  };
  if (r == KVR_RES_OK && dcon)
    for (int32_t i = 0; i < d.numcon; ++i) {
      const double sl = s.slc[w][i], su = s.suc[w][i];
      // Dual feasibility of a row means y = slc - suc, and dcon[i] holds y at this point.
      dcon[i] = dualviol(d.bkc[i], dcon[i] - sl + su, sl, su);
    }
  if (r == KVR_RES_OK && dvar)
    for (int32_t j = 0; j < d.numvar; ++j) {
      const double sl = s.slx[w][j], su = s.sux[w][j];
      // The conic dual snx is part of the balance for the interior solution; the basic slot has no
      // such array to read.
      const double res = dvar[j] - sl + su - (w == kItr ? s.snx[w][j] : 0.0);
      dvar[j] = dualviol(d.bkx[j], res, sl, su);
    }
  if (r == KVR_RES_OK && dbarvar) {
    r = kovraco_barvardviol(task, w, d.numbarvar, nullptr, dbarvar);
    const double *bars = task->sols.bars[w];
    if (r == KVR_RES_OK && work && bars) {
      // Turns the work array from the dual expression of the semidefinite variables into its
      // difference to the stored bars, which should be 0. The larger of that residual and the
      // violation measured before counts for variable j.
      for (int64_t p = 0; p < L; ++p) work[p] -= bars[p];
      for (int32_t j = 0; j < d.numbarvar; ++j) {
        const int64_t off = kovradat_getbarvaroffset(task, j);
        const int64_t len = static_cast<int64_t>(kovradat_getbarvarlen(task, j));
        dbarvar[j] = maxabs(dbarvar[j], maxabsof(len, work + off));
      }
    }
  }
  // Reached on failure as well, so the work array goes back in each case; it is null when no
  // semidefinite duals were wanted.
  giveback(task, &work);
  return r;
}

namespace {

// The common checks of the evaluation functions; 0 when the solution may be
// evaluated.
KVRrescode_enum evalchecks(kvrtaskt *task, int32_t w) {
  KVRrescode_enum r = kovradat_checkmixed(task);
  if (r == KVR_RES_OK) r = kovrasys_checkwhichsol(task, w);
  if (r == KVR_RES_OK && !task->sols.defined[w]) r = undefined(task, w);
  return r;
}

// The order matters: the primal kinds stand before the dual ones, and peritem recognizes the dual
// ones by kind >= DCON.
enum violkind { PCON, PVAR, DCON, DVAR, DBARVAR };

KVRrescode_enum peritem(kvrtaskt *task, int32_t w, int32_t num, const int32_t *sub, double *viol,
                        violkind kind) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, w);
  if (r != KVR_RES_OK) return r;
  if (num > 0 && !sub) return nullarray(task, "sub");
  if (num > 0 && !viol) return nullarray(task, "viol");
  const taskdata &d = task->data;
  // The list is checked against the matching dimension before the results are picked by sub[k]
  // below, so that lookup cannot leave the work array.
  switch (kind) {
    case PCON:
    case DCON: r = kovradat_checkconlist(task, num, sub, "sub"); break;
    case PVAR:
    case DVAR: r = kovradat_checkvarlist(task, num, sub, "sub"); break;
    case DBARVAR: r = kovradat_checkbarvarlistuniq(task, 0, num, "barvaridxlist", sub); break;
  }
  if (r == KVR_RES_OK) r = kovradat_checkmixed(task);
  if (r != KVR_RES_OK) return r;
  if (!task->sols.defined[w]) return undefined(task, w);
  // An integer solution is refused for all three dual kinds, so the next test has only the basic
  // solution left to catch.
  if (kind >= DCON && w == kItg) return rescode_report_err_no_dual_for_itg_sol(kSrc, __LINE__, task);
  if (kind == DBARVAR && w == kBas)
    return rescode_report_err_no_bars_for_solution(kSrc, __LINE__, task, w);
  const int64_t len = kind == PCON || kind == DCON ? d.numcon : kind == DBARVAR ? d.numbarvar : d.numvar;
  double *work = workarray(task, len, &r);
  if (r != KVR_RES_OK) return r;
  // The violations are computed for the whole task and the wanted ones picked afterwards. A list
  // with one index thus costs as much as a full one, so it pays to ask for many at once.
  r = kovrasol_violations(task, w, kind == PCON ? work : nullptr, kind == PVAR ? work : nullptr,
                          nullptr, kind == DCON ? work : nullptr, kind == DVAR ? work : nullptr,
                          kind == DBARVAR ? work : nullptr);
  if (r == KVR_RES_OK)
    for (int32_t k = 0; k < num; ++k) viol[k] = work[sub[k]];
  giveback(task, &work);
  return r;
}

}  // namespace

KVRrescode_enum KVR_getprimalobj(kvrtask_t task, int32_t whichsol, double *primalobj) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // The objective value of the stored xx: one half x'Qx + c'x plus the constant, which is dropped
  // for a certificate. With Q = 2, c = 1, x = 3 and constant 5 this is 9 + 3 + 5 = 17. Tasks
  // without quadratic terms take the path through kovraco_primalobj.
  KVRrescode_enum r = evalchecks(task, whichsol);
  if (r != KVR_RES_OK) return r;
  if (!primalobj) return nullarray(task, "primalobj");
  *primalobj = -1.0e30;
  if (kovradat_noquadratic(task)) return kovraco_primalobj(task, whichsol, primalobj);
  const taskdata &d = task->data;
  const double *xx = task->sols.xx[whichsol];
  double lin = kovrasol_getcfixfactor(task, whichsol) * d.cfix;
  for (int32_t j = 0; j < d.numvar; ++j) lin += d.c[j] * xx[j];
  *primalobj = 0.5 * xqx(d, d.qobjbeg, d.qobjend, xx) + lin;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getdualobj(kvrtask_t task, int32_t whichsol, double *dualobj) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovradat_checkmixed(task);
  if (r != KVR_RES_OK) return r;
  // The integer type is refused before the slot is examined, so the answer is the same whether or
  // not an integer solution is defined.
  if (whichsol == kItg) return rescode_report_err_no_dual_for_itg_sol(kSrc, __LINE__, task);
  if ((r = evalchecks(task, whichsol)) != KVR_RES_OK) return r;
  if (!dualobj) return nullarray(task, "dualobj");
  *dualobj = 1.0e30;
  if (kovradat_noquadratic(task)) return kovraco_dualobj(task, whichsol, dualobj);
  const taskdata &d = task->data;
  const solblock &s = task->sols;
  const int32_t w = whichsol;
  const double *xx = s.xx[w];
  // With quadratic terms the dual objective depends on x too: the objective's one half x'Qx is
  // subtracted here, and each quadratic constraint adds one half y x'Qx further down.
  double l = kovrasol_getcfixfactor(task, w) * d.cfix - 0.5 * xqx(d, d.qobjbeg, d.qobjend, xx);
  for (int32_t i = 0; i < d.numcon; ++i) {
    // Only a side that exists contributes. The bound arrays may hold any number for an absent
    // side, and even a tiny dual times a huge bound would spoil the sum.
    if (haslower(d.bkc[i])) l += s.slc[w][i] * d.blc[i];
    if (hasupper(d.bkc[i])) l -= s.suc[w][i] * d.buc[i];
  }
  if (kovradat_hasqcon(task))
    for (int32_t i = 0; i < d.numcon; ++i)
      l += 0.5 * s.y[w][i] * xqx(d, d.qconbeg[i], d.qconend[i], xx);
  for (int32_t j = 0; j < d.numvar; ++j) {
    if (haslower(d.bkx[j])) l += s.slx[w][j] * d.blx[j];
    if (hasupper(d.bkx[j])) l -= s.sux[w][j] * d.bux[j];
  }
  *dualobj = l;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getpviolcon(kvrtask_t task, int32_t whichsol, int32_t num, const int32_t *sub,
                                double *viol) {
  return peritem(task, whichsol, num, sub, viol, PCON);
}

KVRrescode_enum KVR_getpviolvar(kvrtask_t task, int32_t whichsol, int32_t num, const int32_t *sub,
                                double *viol) {
  return peritem(task, whichsol, num, sub, viol, PVAR);
}

KVRrescode_enum KVR_getdviolcon(kvrtask_t task, int32_t whichsol, int32_t num, const int32_t *sub,
                                double *viol) {
  return peritem(task, whichsol, num, sub, viol, DCON);
}

KVRrescode_enum KVR_getdviolvar(kvrtask_t task, int32_t whichsol, int32_t num, const int32_t *sub,
                                double *viol) {
  return peritem(task, whichsol, num, sub, viol, DVAR);
}

KVRrescode_enum KVR_getdviolbarvar(kvrtask_t task, int32_t whichsol, int32_t num,
                                   const int32_t *sub, double *viol) {
  return peritem(task, whichsol, num, sub, viol, DBARVAR);
}

KVRrescode_enum KVR_getpviolbarvar(kvrtask_t task, int32_t whichsol, int32_t num,
                                   const int32_t *sub, double *viol) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r != KVR_RES_OK) return r;
  if (num > 0 && !sub) return nullarray(task, "sub");
  if (num > 0 && !viol) return nullarray(task, "viol");
  r = kovradat_checkbarvarlistuniq(task, 0, num, "barvaridxlist", sub);
  if (r != KVR_RES_OK) return r;
  if (!task->sols.defined[whichsol]) return undefined(task, whichsol);
  // The semidefinite primal measure goes directly to kovraco, which takes the index list and
  // writes in list order, so no vector over the whole task is needed here.
  return kovraco_barvarpviol(task, whichsol, num, sub, viol);
}

namespace {

KVRrescode_enum coneviols(kvrtaskt *task, int32_t w, int32_t num, const int32_t *sub, double *viol,
                          bool primal) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, w);
  if (r != KVR_RES_OK) return r;
  if (num > 0 && !sub) return nullarray(task, "sub");
  if (num > 0 && !viol) return nullarray(task, "viol");
  if ((r = kovradat_checkconelist(task, num, sub, "sub")) != KVR_RES_OK) return r;
  if (!task->sols.defined[w]) return undefined(task, w);
  if (!primal && w == kBas) return rescode_report_err_no_snx_for_bas_sol(kSrc, __LINE__, task);
  if (!primal && w == kItg) return rescode_report_err_no_dual_for_itg_sol(kSrc, __LINE__, task);
  // The primal check measures the members in xx, the dual one those in snx with the sign of the
  // objective sense. The tests above make sure snx exists, as only the interior solution has it.
  const double *v = primal ? task->sols.xx[w] : task->sols.snx[w];
  const double s = primal ? 1.0 : sigmaof(task);
  // Stops at the first failure; entries of viol after that one are not written.
  for (int32_t k = 0; k < num && r == KVR_RES_OK; ++k)
    r = kovrasol_coneviol(task, sub[k], primal, v, viol + k, s);
  return r;
}

}  // namespace

KVRrescode_enum KVR_getpviolcones(kvrtask_t task, int32_t whichsol, int32_t num,
                                  const int32_t *sub, double *viol) {
  return coneviols(task, whichsol, num, sub, viol, true);
}

KVRrescode_enum KVR_getdviolcones(kvrtask_t task, int32_t whichsol, int32_t num,
                                  const int32_t *sub, double *viol) {
  return coneviols(task, whichsol, num, sub, viol, false);
}

// ---------------------------------------------------------------- solution information

namespace {

// The outputs of the two public info functions, null where not wanted. Both fill it by position,
// so the order of the members is part of the contract with those initializers.
struct solinfo {
  double *pobj, *pviolcon, *pviolvar, *pviolbarvar, *pviolcone, *pviolacc, *pvioldjc, *pviolitg;
  double *dobj, *dviolcon, *dviolvar, *dviolbarvar, *dviolcone, *dviolacc;
};

// The largest violation of every cone, or of every ACC's dual block.
KVRrescode_enum maxconeviol(kvrtaskt *task, int32_t w, bool primal, double *out) {
  const double *v = primal ? task->sols.xx[w] : task->sols.snx[w];
  const double s = primal ? 1.0 : sigmaof(task);
  KVRrescode_enum r = KVR_RES_OK;
  double m = 0.0;
  for (int32_t k = 0; k < task->data.numcone && r == KVR_RES_OK; ++k) {
    double x = 0.0;
    r = kovrasol_coneviol(task, k, primal, v, &x, s);
    // maxabs keeps a NaN from a single cone in the total. After a failure the output is -1, which
    // no true violation can be.
    m = maxabs(m, x);
  }
  *out = r == KVR_RES_OK ? m : -1.0;
  return r;
}

// The semidefinite values a solution is measured with: the interior
// solution's barx, else zeros (only the interior solution has any).
const double *barxof(kvrtaskt *task, int32_t w, double **zeros, KVRrescode_enum *r) {
  const int64_t L = kovradat_getbarvarlentot(task);
  if (w == kItr) {
    // The stored array may be shorter than the task if semidefinite variables were added later. It
    // is extended first, as the evaluation reads all L values.
    if (!kovrasol_resizebar(task, L)) *r = rescode_report_err_space(kSrc, __LINE__, task);
    return task->sols.barx[w];
  }
  // For the basic and integer types a zero vector takes the place of the semidefinite values. The
  // caller has to give *zeros back; it stays null when no array was needed.
  if (L < 1) return nullptr;
  *zeros = workarray(task, L, r);
  if (*zeros) std::fill(*zeros, *zeros + L, 0.0);
  return *zeros;
}

// The largest primal violation of every ACC (or DJC), or the largest dual
// violation of every ACC's block of doty.
KVRrescode_enum maxaccviol(kvrtaskt *task, int32_t w, int32_t kind, double *out) {
  // kind is 0 for the primal side of the affine conic constraints, 1 for their duals and 2 for
  // disjunctions. With none of them present the result is 0.
  const bool djc = kind == 2;
  const int64_t num = djc ? kovradjc_getnumdjc(task) : kovraacc_getnumacc(task);
  *out = 0.0;
  if (num < 1) return KVR_RES_OK;
  KVRrescode_enum r = KVR_RES_OK;
  double *vals = workarray(task, num, &r), *zeros = nullptr;
  if (r == KVR_RES_OK && kind == 1) {
    const double s = sigmaof(task);
    for (int64_t a = 0; a < num && r == KVR_RES_OK; ++a)
      r = kovrasol_domainviol(task, kovraacc_getdomidx(task, a), 0,
                              kovrasol_getaccdoty(task, w, a), vals + a, s);
  } else if (r == KVR_RES_OK) {
    const double *barx = barxof(task, w, &zeros, &r);
    // barxof can fail for lack of memory and reports that through r, so r is tested again before
    // the values are used.
    if (r == KVR_RES_OK)
      r = djc ? kovrasol_djcviol(task, task->sols.xx[w], barx, num, nullptr, vals)
              : kovrasol_accviol(task, task->sols.xx[w], barx, num, nullptr, vals,
                                 kovrasol_getcfixfactor(task, w));
  }
  *out = r == KVR_RES_OK ? maxabsof(num, vals) : -1.0;
  giveback(task, &zeros);
  giveback(task, &vals);
  return r;
}

// Does the work of both info functions. newform adds the affine conic and disjunctive measures,
// and it returns at once when an objective cannot be computed; the older form goes on and marks
// the violations with -1.
KVRrescode_enum getsolinfo(kvrtaskt *task, int32_t w, const solinfo &o, bool newform) {
  double *all[] = {o.pobj,    o.pviolcon, o.pviolvar,   o.pviolbarvar, o.pviolcone,
                   o.pviolacc, o.pvioldjc, o.pviolitg,  o.dobj,        o.dviolcon,
                   o.dviolvar, o.dviolbarvar, o.dviolcone, o.dviolacc};
  // The outputs are zeroed even before the task is checked, so an early return leaves 0 and not
  // old values, and an item the solution type lacks keeps that 0.
  for (double *p : all)
    if (p) *p = 0.0;
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = evalchecks(task, w);
  if (r != KVR_RES_OK) return r;
  const taskdata &d = task->data;
  const int64_t L = kovradat_getbarvarlentot(task);
  const bool itr = w == kItr, itg = w == kItg, duals = !itg;
  if (newform && itr && !kovrasol_resizebar(task, L))
    return rescode_report_err_space(kSrc, __LINE__, task);
  if (o.pobj) r = KVR_getprimalobj(task, w, o.pobj);
  if (r == KVR_RES_OK && duals && o.dobj) r = KVR_getdualobj(task, w, o.dobj);
  if (r != KVR_RES_OK && newform) return r;

  // Work arrays, each only when its output is computed for this type.
  double *pc = nullptr, *pv = nullptr, *pb = nullptr, *dc = nullptr, *dv = nullptr, *db = nullptr;
  // Leaves the pointer null if the output is not wanted, the type lacks it or an earlier step
  // failed; kovrasol_violations skips what is null. The captured r makes one failure stop the
  // later requests.
  auto take = [&](double *out, bool computed, int64_t n, double **p) {
    if (out && computed && r == KVR_RES_OK) *p = workarray(task, n, &r);
    if (*p) std::fill(*p, *p + n, 0.0);  // what a solution type lacks measures 0
  };
  take(o.pviolcon, true, d.numcon, &pc);
  take(o.pviolvar, true, d.numvar, &pv);
  take(o.pviolbarvar, !(w == kBas), d.numbarvar, &pb);
  take(o.dviolcon, duals, d.numcon, &dc);
  take(o.dviolvar, duals, d.numvar, &dv);
  take(o.dviolbarvar, itr, d.numbarvar, &db);
  if (r == KVR_RES_OK) r = kovrasol_violations(task, w, pc, pv, pb, dc, dv, db);

  // Reduces a vector to its largest magnitude, or writes -1 after a failure. vals may be null in
  // that case and is then not read.
  auto setmax = [&](double *out, bool computed, int64_t n, const double *vals) {
    if (!out || !computed) return;
    *out = r == KVR_RES_OK ? maxabsof(n, vals) : -1.0;
  };
  setmax(o.pviolcon, true, d.numcon, pc);
  setmax(o.pviolvar, true, d.numvar, pv);
  setmax(o.pviolbarvar, w != kBas, d.numbarvar, pb);
  // Cones are measured one by one after the vector items. A failure in one measure passes on
  // through r, so those that follow report -1 instead of a value.
  if (o.pviolcone && w != kBas) {
    if (r == KVR_RES_OK) {
      r = maxconeviol(task, w, true, o.pviolcone);
    } else {
      *o.pviolcone = -1.0;
    }
  }
  if (newform && o.pviolacc && w != kBas) {
    if (r == KVR_RES_OK) {
      r = maxaccviol(task, w, 0, o.pviolacc);
    } else {
      *o.pviolacc = -1.0;
    }
  }
  // Disjunctions are measured for the integer solution here; for other types the output stays 0.
  if (newform && o.pvioldjc && itg) {
    if (r == KVR_RES_OK) {
      r = maxaccviol(task, w, 2, o.pvioldjc);
    } else {
      *o.pvioldjc = -1.0;
    }
  }
  setmax(o.dviolcon, duals, d.numcon, dc);
  setmax(o.dviolvar, duals, d.numvar, dv);
  setmax(o.dviolbarvar, itr, d.numbarvar, db);
  if (o.dviolcone && itr) {
    if (r == KVR_RES_OK) {
      r = maxconeviol(task, w, false, o.dviolcone);
    } else {
      *o.dviolcone = -1.0;
    }
  }
  if (newform && o.dviolacc && itr) {
    if (r == KVR_RES_OK) {
      r = maxaccviol(task, w, 1, o.dviolacc);
    } else {
      *o.dviolacc = -1.0;
    }
  }
  for (double **p : {&db, &dv, &dc, &pb, &pv, &pc}) giveback(task, p);

  if (itg && o.pviolitg) {
    const double *xx = task->sols.xx[w];
    double m = 0.0;
    for (int32_t j = 0; j < d.numvar; ++j) {
      if (d.vartype[j] != KVR_VAR_TYPE_INT) continue;
      const double x = xx[j];
      // The distance to the nearest integer: 2.7 gives min(0.7, 0.3) = 0.3 and an integral value
      // gives 0. Continuous variables are passed over. This step needs only xx and runs even if an
      // earlier measure failed.
      m = maxabs(m, std::min(x - std::floor(x), std::ceil(x) - x));
    }
    *o.pviolitg = m;
  }
  return r;
}

}  // namespace

KVRrescode_enum KVR_getsolutioninfo(kvrtask_t task, int32_t whichsol, double *pobj,
                                    double *pviolcon, double *pviolvar, double *pviolbarvar,
                                    double *pviolcone, double *pviolitg, double *dobj,
                                    double *dviolcon, double *dviolvar, double *dviolbarvar,
                                    double *dviolcone) {
  // The three null entries stand for the affine conic, disjunctive and affine conic dual measures,
  // which this form does not offer.
  const solinfo o{pobj,    pviolcon, pviolvar,    pviolbarvar, pviolcone, nullptr,  nullptr,
                  pviolitg, dobj,     dviolcon,    dviolvar,    dviolbarvar, dviolcone, nullptr};
  return getsolinfo(task, whichsol, o, false);
}

KVRrescode_enum KVR_getsolutioninfonew(kvrtask_t task, int32_t whichsol, double *pobj,
                                       double *pviolcon, double *pviolvar, double *pviolbarvar,
                                       double *pviolcone, double *pviolacc, double *pvioldjc,
                                       double *pviolitg, double *dobj, double *dviolcon,
                                       double *dviolvar, double *dviolbarvar, double *dviolcone,
                                       double *dviolacc) {
  const solinfo o{pobj,     pviolcon, pviolvar, pviolbarvar, pviolcone,   pviolacc,  pvioldjc,
                  pviolitg, dobj,     dviolcon, dviolvar,    dviolbarvar, dviolcone, dviolacc};
  return getsolinfo(task, whichsol, o, true);
}

KVRrescode_enum KVR_getprimalsolutionnorms(kvrtask_t task, int32_t whichsol, double *nrmxc,
                                           double *nrmxx, double *nrmbarx) {
  // Each norm is the largest magnitude, not a Euclidean length, and a NaN in an array shows up in
  // its norm.
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r != KVR_RES_OK) return r;
  if (!task->sols.defined[whichsol]) return undefined(task, whichsol);
  const taskdata &d = task->data;
  const int64_t L = kovradat_getbarvarlentot(task);
  // The semidefinite norm below reads L values, so the stored array is brought to that length
  // first.
  if (whichsol == kItr && !kovrasol_resizebar(task, L))
    return rescode_report_err_space(kSrc, __LINE__, task);
  if (nrmxc) *nrmxc = maxabsof(d.numcon, task->sols.xc[whichsol]);
  if (nrmxx) *nrmxx = maxabsof(d.numvar, task->sols.xx[whichsol]);
  if (nrmbarx)
    *nrmbarx = whichsol == kItr && d.numbarvar > 0 ? maxabsof(L, task->sols.barx[whichsol]) : 0.0;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getdualsolutionnorms(kvrtask_t task, int32_t whichsol, double *nrmy,
                                         double *nrmslc, double *nrmsuc, double *nrmslx,
                                         double *nrmsux, double *nrmsnx, double *nrmbars) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r != KVR_RES_OK) return r;
  if (!task->sols.defined[whichsol]) return undefined(task, whichsol);
  double *outs[] = {nrmy, nrmslc, nrmsuc, nrmslx, nrmsux, nrmsnx, nrmbars};
  // Zeroed once the slot is known to exist. An integer solution then succeeds with zeros, and a
  // basic one keeps 0 for snx and bars.
  for (double *p : outs)
    if (p) *p = 0.0;
  if (whichsol == kItg) return KVR_RES_OK;
  const taskdata &d = task->data;
  const solblock &s = task->sols;
  const int32_t w = whichsol;
  const int64_t L = kovradat_getbarvarlentot(task);
  if (w == kItr && !kovrasol_resizebar(task, L)) return rescode_report_err_space(kSrc, __LINE__, task);
  if (nrmy) {
    // The duals of the affine conic constraints count as part of y for the interior solution: a
    // largest |y| of 3 and a block of doty containing -5 give 5.
    double m = maxabsof(d.numcon, s.y[w]);
    if (w == kItr)
      for (int64_t a = 0; a < kovraacc_getnumacc(task); ++a)
        m = maxabs(m, maxabsof(kovraacc_getdim(task, a), kovrasol_getaccdoty(task, w, a)));
    *nrmy = m;
  }
  if (nrmslc) *nrmslc = maxabsof(d.numcon, s.slc[w]);
  if (nrmsuc) *nrmsuc = maxabsof(d.numcon, s.suc[w]);
  if (nrmslx) *nrmslx = maxabsof(d.numvar, s.slx[w]);
  if (nrmsux) *nrmsux = maxabsof(d.numvar, s.sux[w]);
  if (nrmsnx && w == kItr) *nrmsnx = maxabsof(d.numvar, s.snx[w]);
  if (nrmbars && w == kItr && d.numbarvar > 0) *nrmbars = maxabsof(L, s.bars[w]);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_updatesolutioninfo(kvrtask_t task, int32_t whichsol) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r != KVR_RES_OK) return r;
  const int32_t w = whichsol;
  if (!task->sols.defined[w]) return undefined(task, w);
  // The 14 results of the info function, in the order of its arguments. This order and that of the
  // norms in n must match the columns of the item table below.
  double v[14] = {};
  r = KVR_getsolutioninfonew(task, w, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                             &v[8], &v[9], &v[10], &v[11], &v[12], &v[13]);
  if (r != KVR_RES_OK) return r;
  double n[10] = {};  // xc, xx, barx, y, slc, suc, slx, sux, snx, bars
  r = KVR_getprimalsolutionnorms(task, w, &n[0], &n[1], &n[2]);
  // The dual norms of an integer solution are not requested; the table has no items for them
  // either.
  if (r == KVR_RES_OK && w != kItg)
    r = KVR_getdualsolutionnorms(task, w, &n[3], &n[4], &n[5], &n[6], &n[7], &n[8], &n[9]);
  if (r != KVR_RES_OK) return r;
  // The rows of the table follow the solution types, interior, basic, integer, and are picked by
  // w, as are the two short arrays after it.
  const int32_t none = -1;
  // The items of each solution type (none where a type has no such item).
  const int32_t items[3][24] = {
      {KVR_DINF_SOL_ITR_PRIMAL_OBJ, KVR_DINF_SOL_ITR_PVIOLCON, KVR_DINF_SOL_ITR_PVIOLVAR,
       KVR_DINF_SOL_ITR_PVIOLBARVAR, KVR_DINF_SOL_ITR_PVIOLCONES, KVR_DINF_SOL_ITR_PVIOLACC, none,
       none, KVR_DINF_SOL_ITR_DUAL_OBJ, KVR_DINF_SOL_ITR_DVIOLCON, KVR_DINF_SOL_ITR_DVIOLVAR,
       KVR_DINF_SOL_ITR_DVIOLBARVAR, KVR_DINF_SOL_ITR_DVIOLCONES, KVR_DINF_SOL_ITR_DVIOLACC,
       KVR_DINF_SOL_ITR_NRM_XC, KVR_DINF_SOL_ITR_NRM_XX, KVR_DINF_SOL_ITR_NRM_BARX,
       KVR_DINF_SOL_ITR_NRM_Y, KVR_DINF_SOL_ITR_NRM_SLC, KVR_DINF_SOL_ITR_NRM_SUC,
       KVR_DINF_SOL_ITR_NRM_SLX, KVR_DINF_SOL_ITR_NRM_SUX, KVR_DINF_SOL_ITR_NRM_SNX,
       KVR_DINF_SOL_ITR_NRM_BARS},
      {KVR_DINF_SOL_BAS_PRIMAL_OBJ, KVR_DINF_SOL_BAS_PVIOLCON, KVR_DINF_SOL_BAS_PVIOLVAR, none,
       none, none, none, none, KVR_DINF_SOL_BAS_DUAL_OBJ, KVR_DINF_SOL_BAS_DVIOLCON,
       KVR_DINF_SOL_BAS_DVIOLVAR, none, none, none, KVR_DINF_SOL_BAS_NRM_XC,
       KVR_DINF_SOL_BAS_NRM_XX, none, KVR_DINF_SOL_BAS_NRM_Y, KVR_DINF_SOL_BAS_NRM_SLC,
       KVR_DINF_SOL_BAS_NRM_SUC, KVR_DINF_SOL_BAS_NRM_SLX, KVR_DINF_SOL_BAS_NRM_SUX, none, none},
      {KVR_DINF_SOL_ITG_PRIMAL_OBJ, KVR_DINF_SOL_ITG_PVIOLCON, KVR_DINF_SOL_ITG_PVIOLVAR,
       KVR_DINF_SOL_ITG_PVIOLBARVAR, KVR_DINF_SOL_ITG_PVIOLCONES, KVR_DINF_SOL_ITG_PVIOLACC,
       KVR_DINF_SOL_ITG_PVIOLDJC, KVR_DINF_SOL_ITG_PVIOLITG, none, none, none, none, none, none,
       KVR_DINF_SOL_ITG_NRM_XC, KVR_DINF_SOL_ITG_NRM_XX, KVR_DINF_SOL_ITG_NRM_BARX, none, none,
       none, none, none, none, none}};
  const int32_t prosta[3] = {KVR_IINF_SOL_ITR_PROSTA, KVR_IINF_SOL_BAS_PROSTA,
                             KVR_IINF_SOL_ITG_PROSTA};
  const int32_t solsta[3] = {KVR_IINF_SOL_ITR_SOLSTA, KVR_IINF_SOL_BAS_SOLSTA,
                             KVR_IINF_SOL_ITG_SOLSTA};
  // Nothing is stored until each evaluation has succeeded, so a failure leaves the information
  // items of the task as they were.
  kovrainfo_putiinf(task, prosta[w], task->sols.prosta[w]);
  kovrainfo_putiinf(task, solsta[w], task->sols.solsta[w]);
  // Columns 0 to 13 take the objectives and violations from v, columns 14 to 23 the norms from n.
  // Column 17, for instance, is n[3], the norm of y.
  for (int32_t k = 0; k < 24; ++k)
    if (items[w][k] != none) kovrainfo_putdinf(task, items[w][k], k < 14 ? v[k] : n[k - 14]);
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- affine conic and disjunctive constraints

namespace {

// The checks of the ACC and DJC violation getters: whichsol, the list, the
// interior solution only, defined.
KVRrescode_enum listchecks(kvrtaskt *task, int32_t w, int64_t num, const int64_t *list,
                           double *viol, bool djc) {
  // The list is checked before the type restriction, so a bad index in a call for the basic
  // solution gives the index error.
  KVRrescode_enum r = kovrasys_checkwhichsol(task, w);
  if (r != KVR_RES_OK) return r;
  if (num > 0 && !list) return nullarray(task, djc ? "djcidxlist" : "accidxlist");
  if (num > 0 && !viol) return nullarray(task, "viol");
  r = djc ? kovradjc_checkidxlist(task, num, list) : kovraacc_checkidxlist(task, num, list);
  if (r != KVR_RES_OK) return r;
  if (w != kItr) return rescode_report_err_unallowed_whichsol(kSrc, __LINE__, task, w);
  if (!task->sols.defined[w]) return undefined(task, w);
  return KVR_RES_OK;
}

}  // namespace

KVRrescode_enum KVR_getpviolacc(kvrtask_t task, int32_t whichsol, int64_t numaccidx,
                                const int64_t *accidxlist, double *viol) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = listchecks(task, whichsol, numaccidx, accidxlist, viol, false);
  if (r != KVR_RES_OK) return r;
  double *zeros = nullptr;
  // listchecks has let only the interior solution through, so this brings barx to full length and
  // lends it, and zeros stays null.
  const double *barx = barxof(task, whichsol, &zeros, &r);
  if (r == KVR_RES_OK)
    r = kovrasol_accviol(task, task->sols.xx[whichsol], barx, numaccidx, accidxlist, viol,
                         kovrasol_getcfixfactor(task, whichsol));
  giveback(task, &zeros);
  return r;
}

KVRrescode_enum KVR_getdviolacc(kvrtask_t task, int32_t whichsol, int64_t numaccidx,
                                const int64_t *accidxlist, double *viol) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = listchecks(task, whichsol, numaccidx, accidxlist, viol, false);
  // The dual measure of each ACC's block of doty against its domain's dual cone.
  const double s = sigmaof(task);
  // If a check failed, r ends the loop before its first pass, so the list is not read. The result
  // for accidxlist[k] goes to viol[k].
  for (int64_t k = 0; k < numaccidx && r == KVR_RES_OK; ++k) {
    const int64_t a = accidxlist[k];
    r = kovrasol_domainviol(task, kovraacc_getdomidx(task, a), 0,
                            kovrasol_getaccdoty(task, whichsol, a), viol + k, s);
  }
  return r;
}

KVRrescode_enum KVR_getpvioldjc(kvrtask_t task, int32_t whichsol, int64_t numdjcidx,
                                const int64_t *djcidxlist, double *viol) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = listchecks(task, whichsol, numdjcidx, djcidxlist, viol, true);
  // Must return here: xx of an undefined slot may be null, and the steps below read it.
  if (r != KVR_RES_OK) return r;
  double *zeros = nullptr;
  const double *barx = barxof(task, whichsol, &zeros, &r);
  if (r == KVR_RES_OK)
    r = kovrasol_djcviol(task, task->sols.xx[whichsol], barx, numdjcidx, djcidxlist, viol);
  giveback(task, &zeros);
  return r;
}

namespace {

// F xx + barF . barX + f (g - b) of ACCs first..last-1 into activity, one
// after another.
KVRrescode_enum evaluateaccs(kvrtaskt *task, int32_t w, int64_t first, int64_t last,
                             double *activity) {
  // Evaluates with the factor of the solution status: for a certificate f is 0 and the constants g
  // and b drop out, leaving the linear part.
  KVRrescode_enum r = KVR_RES_OK;
  double *zeros = nullptr;
  const double *barx = barxof(task, w, &zeros, &r);
  const double f = kovrasol_getcfixfactor(task, w);
  int64_t pos = 0;
  for (int64_t a = first; a < last && r == KVR_RES_OK; ++a) {
    r = kovraacc_evaluate(task, a, task->sols.xx[w], barx, activity + pos, 1.0, f, f, 0.0);
    // pos moves on by the dimension, so with dimensions 3 and 2 the first constraint fills
    // activity[0..2] and the second activity[3..4]. The array must hold the sum of the dimensions
    // in the range.
    pos += kovraacc_getdim(task, a);
  }
  giveback(task, &zeros);
  return r;
}

}  // namespace

KVRrescode_enum KVR_evaluateacc(kvrtask_t task, int32_t whichsol, int64_t accidx,
                                double *activity) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r == KVR_RES_OK) r = kovraacc_checkidx(kSrc, __LINE__, task, accidx);
  if (r != KVR_RES_OK) return r;
  // Unlike the violation getters, this accepts each solution type; for the basic and the integer
  // one the semidefinite part is evaluated with zeros.
  if (!task->sols.defined[whichsol]) return undefined(task, whichsol);
  if (!activity && kovraacc_getdim(task, accidx) > 0) return nullarray(task, "activity");
  return evaluateaccs(task, whichsol, accidx, accidx + 1, activity);
}

KVRrescode_enum KVR_evaluateaccs(kvrtask_t task, int32_t whichsol, double *activity) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovrasys_checkwhichsol(task, whichsol);
  if (r != KVR_RES_OK) return r;
  if (!task->sols.defined[whichsol]) return undefined(task, whichsol);
  // A null array is an error only if there is something to write, that is when the constraints
  // have rows at all.
  if (!activity && kovraacc_getntot(task) > 0) return nullarray(task, "activity");
  return evaluateaccs(task, whichsol, 0, kovraacc_getnumacc(task), activity);
}
