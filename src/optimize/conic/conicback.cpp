/*
 * Carries the solution of the reformulated problem back to the original one. conic_backtransform
 * copies the result into working arrays, goes through the stored change records from last to first
 * and lets undo() send each to the step that reverses it, then copies the original-sized leading
 * parts out. The small functions at the top are the shared tools for those steps: they read fields
 * of the open record and read or adjust rows, duals and cone flags in the conic_bt state. Work
 * owns the arrays and releases them on every way out.
 */
#include "optimize/conic/conicback.h"

#include <algorithm>
#include <type_traits>

#include <kovra.h>

#include "cpub/bitvec.h"
#include "cpub/stkrec.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "optimize/conic/conicchg.h"

static const char *const kSrc = "src/optimize/conic/conicback";

// The typed readers take from the record that is currently open, so they are valid only between
// stkrec_open and stkrec_close. The fields carry no type tag here: the reader must ask for the
// sizes in the order in which they were written.
int32_t conic_bti32(conic_bt *bt) {
  int32_t v;
  stkrec_get(bt->ref->changes, sizeof v, &v);
  return v;
}
double conic_btf64(conic_bt *bt) {
  double v;
  stkrec_get(bt->ref->changes, sizeof v, &v);
  return v;
}
uint8_t conic_btbyte(conic_bt *bt) {
  uint8_t v;
  stkrec_get(bt->ref->changes, sizeof v, &v);
  return v;
}
// A count of zero or less reads nothing and leaves v untouched, so v may then be null.
void conic_bti32s(conic_bt *bt, int64_t n, int32_t *v) {
  if (n > 0) stkrec_get(bt->ref->changes, static_cast<uint64_t>(n) * sizeof(int32_t), v);
}
void conic_btf64s(conic_bt *bt, int64_t n, double *v) {
  if (n > 0) stkrec_get(bt->ref->changes, static_cast<uint64_t>(n) * sizeof(double), v);
}

const conic_cone *conic_btcone(const conic_bt *bt, int32_t k) { return conic_getcone(bt->ref, k); }

int64_t conic_btmember(const conic_bt *bt, int32_t k, int32_t q) {
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= q && q < conic_btcone(bt, k)->dim);
  const int64_t r = conic_getmem(bt->ref, k)[q];
  conic_checkrow(bt->ref, r);
  return r;
}

// Takes every variable at its lower bound field blx, which is its value when it is fixed. With g =
// 1 and one term 2x where blx is 3 the result is 7. There is no test for fixedness, so callers
// must know that the row is constant.
double conic_bteval(const conic_bt *bt, int64_t r) {
  const conic_rowview row = conic_getrow(bt->ref, r);
  double v = row.g;
  for (int32_t t = 0; t < row.nz; ++t) v += row.val[t] * bt->ref->blx[row.idx[t]];
  return v;
}

// Changes slx - sux by t while adding only non-negative amounts to either side. For t = -2, sux
// grows by 2 and slx stays.
void conic_btshift(conic_bt *bt, int32_t j, double t) {
  if (t >= 0)
    bt->slx[j] += t;
  else
    bt->sux[j] -= t;
}

// Spreads a member's dual z over the variables of its row, each receiving -val * z. With val = 3
// and z = 2 the shift is -6, which raises sux by 6. fixedonly consults the working bits, not those
// of the reformulated problem, so it sees what earlier undo steps changed.
void conic_btrowdual(conic_bt *bt, int64_t r, double z, bool fixedonly) {
  const conic_rowview row = conic_getrow(bt->ref, r);
  for (int32_t t = 0; t < row.nz; ++t) {
    const int32_t j = row.idx[t];
    if (fixedonly && !conic_bit(bt->varbits, j, CONIC_FX)) continue;
    conic_btshift(bt, j, -row.val[t] * z);
  }
}

double conic_btcoef(const conic_bt *bt, int64_t r, int32_t j) {
  const conic_rowview row = conic_getrow(bt->ref, r);
  // Returns the first match; a variable that does not occur is an error, not a zero coefficient.
  const int32_t *at = std::find(row.idx, row.idx + row.nz, j);
  sysenv_assert(bt->sys, kSrc, __LINE__, at != row.idx + row.nz);
  return row.val[at - row.idx];
}

// A set bit means that the cone is ignored. These flags live in the working copy, so undo steps
// can switch cones on and off without touching ref.
void conic_btactivate(conic_bt *bt, int32_t k) {
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= k && k < bt->ref->numcone);
  bitvec_clearbit(bt->coneignored, k);
}
void conic_btignore(conic_bt *bt, int32_t k) {
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= k && k < bt->ref->numcone);
  bitvec_setbit(bt->coneignored, k);
}
bool conic_btignored(const conic_bt *bt, int32_t k) {
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= k && k < bt->ref->numcone);
  return bitvec_test(bt->coneignored, k);
}

void conic_btzero(conic_bt *bt, int32_t k, int32_t q, int32_t n) {
  const int64_t f = conic_btfirst(bt, k);
  // A negative n is taken as zero; otherwise the end would lie before the start and the fill would
  // run out of range.
  std::fill(bt->doty + f + q, bt->doty + f + q + std::max(n, 0), 0.0);
}

namespace {

// The working copies, made and released together.
struct Work {
  // Starts with null pointers, so the destructor can also run after make() has failed halfway.
  conic_bt bt{};
  mathenv *menv;
  explicit Work(conicref *ref) : menv(ref->mathenv) {
    bt.ref = ref;
    bt.sys = ref->sys;
  }
  ~Work() {
    sysenv *sys = bt.sys;
    sysenv_free(sys, kSrc, __LINE__, bt.varbits);
    sysenv_free(sys, kSrc, __LINE__, bt.coneignored);
    sysenv_free(sys, kSrc, __LINE__, bt.conestatus);
    sysenv_free(sys, kSrc, __LINE__, bt.skc);
    sysenv_free(sys, kSrc, __LINE__, bt.skx);
    for (double **p : {&bt.y, &bt.xc, &bt.slc, &bt.suc, &bt.xx, &bt.slx, &bt.sux, &bt.barx, &bt.bars,
                       &bt.doty})
      mathenv_freedbl(menv, kSrc, __LINE__, p);
  }
  // The arrays are raw pointers, and a copy would free them a second time.
  Work(const Work &) = delete;
  Work &operator=(const Work &) = delete;

  // Sizes everything for the reformulated problem, which the undo steps work on, not for the
  // original. Later allocations are still tried after a failure; the single result tells whether
  // all succeeded.
  bool make() {
    conicref *ref = bt.ref;
    sysenv *sys = bt.sys;
    const int32_t m = ref->numcon, n = ref->numvar, nc = ref->numcone;
    const int64_t nb = ref->barsize0;
    bool ok = true;
    auto ints = [&](int64_t count, auto **p, bool zero) {
      using T = std::remove_reference_t<decltype(**p)>;
      // Nothing to hold is not a failure: the pointer stays null and ok is unchanged.
      if (count <= 0) return;
      *p = zero ? sysenv_callocn<T>(sys, kSrc, __LINE__, static_cast<size_t>(count))
                : sysenv_allocn<T>(sys, kSrc, __LINE__, static_cast<size_t>(count));
      ok = ok && *p;
    };
    auto dbls = [&](int64_t count, double **p) {
      *p = mathenv_allocdbl(menv, kSrc, __LINE__, count);
      ok = ok && (count <= 0 || *p);
    };
    ints(bitvec_words(3 * static_cast<int64_t>(n)), &bt.varbits, false);
    ints(nc / 32 + 1, &bt.coneignored, true);
    // Zeroed because fill() writes a status only for cones in force; the others must start from a
    // defined value. The cone duals in doty are cleared below for the same reason.
    ints(nc, &bt.conestatus, true);
    ints(m, &bt.skc, false);
    ints(n, &bt.skx, false);
    for (double **p : {&bt.y, &bt.xc, &bt.slc, &bt.suc}) dbls(m, p);
    for (double **p : {&bt.xx, &bt.slx, &bt.sux}) dbls(n, p);
    dbls(nb, &bt.barx);
    dbls(nb, &bt.bars);
    dbls(ref->nummem, &bt.doty);
    if (bt.doty) std::fill(bt.doty, bt.doty + ref->nummem, 0.0);
    return ok;
  }

  // Requires a successful make(). Bounds, flags and solution values are copied so that the undo
  // steps can change them freely and ref keeps the solver's result.
  void fill() {
    conicref *ref = bt.ref;
    const int32_t m = ref->numcon, n = ref->numvar, nc = ref->numcone;
    const int64_t nb = ref->barsize0;
    if (n > 0) bitvec_copy(3 * static_cast<int64_t>(n), ref->varbits, bt.varbits);
    if (nc > 0) bitvec_copy(nc, ref->coneoff, bt.coneignored);
    std::copy(ref->skc, ref->skc + m, bt.skc);
    std::copy(ref->y, ref->y + m, bt.y);
    std::copy(ref->xc, ref->xc + m, bt.xc);
    std::copy(ref->slc, ref->slc + m, bt.slc);
    std::copy(ref->suc, ref->suc + m, bt.suc);
    std::copy(ref->skx, ref->skx + n, bt.skx);
    std::copy(ref->xx, ref->xx + n, bt.xx);
    std::copy(ref->slx, ref->slx + n, bt.slx);
    std::copy(ref->sux, ref->sux + n, bt.sux);
    std::copy(ref->barx, ref->barx + nb, bt.barx);
    std::copy(ref->bars, ref->bars + nb, bt.bars);
    for (int32_t k = 0; k < nc; ++k) {
      // Cones that are not in force have no result of their own. They keep zero status and zero
      // duals until an undo step fills them in.
      if (!conic_inforce(ref, k)) continue;
      const conic_cone *c = conic_getcone(ref, k);
      sysenv_assert(bt.sys, kSrc, __LINE__, ref->statusconic[k] >= 0);
      bt.conestatus[k] = ref->statusconic[k];
      if (c->dim > 0) std::copy(ref->doty + c->first, ref->doty + c->first + c->dim, bt.doty + c->first);
    }
    bt.m = m;
    bt.n = n;
    bt.workcones = nc;
  }
};

void unknownkind(conic_bt *bt, int32_t kind) {
  sysenv *sys = bt->sys;
  sysenv_printf(sys, "CHG_ROTATED_QUADRATIC_ONLY_ONE_LOWER: %d\n", CHG_ROTATED_QUADRATIC_ONLY_ONE_LOWER);
  sysenv_printf(sys, "CHG_PRIMAL_POWER_TO_LOWER_ZERO:       %d\n", 34);
  sysenv_printf(sys, "CHG_PRIMAL_POWER_TO_LOWER:            %d\n", CHG_PRIMAL_POWER_TO_LOWER);
  sysenv_printf(sys, "CHG_PRIMAL_GEO_MEAN_TO_PRIMAL_POW:    %d\n", CHG_PRIMAL_GEO_MEAN_TO_PRIMAL_POW);
  sysenv_printf(sys, "CHG_MAX:                              %d\n", CHG_MAX);
  sysenv_printf(sys, "Unknown: %d\n", kind);
  sysenv_assert(sys, kSrc, __LINE__, 0);
}

// Each record's kind selects one undo step. Where related changes share a step that must tell them
// apart, the kind is passed on or turned into a flag, as for the removed lower and upper bounds. A
// new kind needs a case here, or it ends in unknownkind.
void undo(conic_bt *bt, int32_t kind) {
  switch (kind) {
    case CHG_SLACKS: conic_undoslacks(bt); break;
    case CHG_REMOVE_CONE:
    case CHG_REMOVE_REDUNDANT_CONE: conic_undoremovecone(bt); break;
    case CHG_NORMALIZE_QUADRATIC:
    case CHG_NORMALIZE_ROTATED_QUADRATIC: conic_undonormalize(bt, kind); break;
    case CHG_ADD_LOWER: conic_undoaddlower(bt); break;
    case CHG_ROTATED_QUADRATIC_TO_QUADRATIC: conic_undorquadtoquad(bt); break;
    case CHG_FREE_TO_QUADRATIC: conic_undofreetoquadratic(bt); break;
    case CHG_QUADRATIC_ONLY_HEAD: conic_undoquadheadonly(bt); break;
    case CHG_QUADRATIC_ONE_MEMBER: conic_undoquadonemember(bt); break;
    case CHG_ROTATED_QUADRATIC_ONE_HEAD: conic_undorquadoneheadzero(bt); break;
    case CHG_ROTATED_QUADRATIC_ONE_MEMBER: conic_undorquadonemember(bt); break;
    case CHG_ROTATED_QUADRATIC_BOTH_HEADS: conic_undorquadheadsonly(bt); break;
    case CHG_ROTATED_QUADRATIC_ONLY_ONE_LOWER: conic_undorquadonelower(bt); break;
    case CHG_FIX_CONSTRAINT: conic_undofixconstraint(bt); break;
    case CHG_FIX_VARIABLE: conic_undofixvariable(bt); break;
    case CHG_SPLIT_ZERO: conic_undosplitzero(bt); break;
    case CHG_REMOVE_FREE: conic_undodropfree(bt); break;
    case CHG_REMOVE_LOWER: conic_undofreebound(bt, true); break;
    case CHG_REMOVE_UPPER: conic_undofreebound(bt, false); break;
    case CHG_ZERO_FIXES_VARIABLE:
    case CHG_LOWER_FROM_CONE:
    case CHG_LOWER_FIXES_VARIABLE:
    case CHG_UPPER_FROM_CONE: conic_undoconetobound(bt, kind); break;
    case CHG_ZERO_ALL_FIXED:
    case CHG_LOWER_ALL_FIXED: conic_undoconesatisfied(bt); break;
    // This kind must not occur in the records; meeting it is treated as an internal error.
    case 25: sysenv_assert(bt->sys, kSrc, __LINE__, 0); break;
    case CHG_DUAL_EXP_TO_PRIMAL_EXP: conic_undodualexp(bt); break;
    case CHG_DUAL_POWER_TO_PRIMAL_POWER: conic_undodualpower(bt); break;
    case CHG_POWER_TO_TWO_LEFT: conic_undotwoleft(bt); break;
    case CHG_POWER_SPLIT_RIGHT: conic_undosplitright(bt); break;
    case CHG_PRIMAL_POWER_TO_QUADRATIC: conic_undopowertoquad(bt); break;
    case CHG_PRIMAL_POWER_TO_ROTATED_QUADRATIC: conic_undopowertorquad(bt); break;
    case CHG_PRIMAL_POWER_TO_LOWER: conic_undopowertolower(bt); break;
    case CHG_PRIMAL_POWER_TWO_FIXED_LEFT: conic_undopowertwofixed(bt); break;
    case 37: conic_undosplitbutone(bt); break;
    case CHG_PRIMAL_GEO_MEAN_TO_PRIMAL_POW:
    case CHG_DUAL_GEO_MEAN_TO_DUAL_POW:
    case CHG_2D_PRIMAL_INF_NORM_TO_QUADRATIC:
    case CHG_2D_DUAL_INF_NORM_TO_QUADRATIC: conic_undosamecone(bt); break;
    case CHG_BAR_ONE_TO_VARIABLE: conic_undobarone(bt); break;
    case CHG_BAR_TWO_TO_ROTATED_QUADRATIC: conic_undobartwo(bt); break;
    case CHG_CONE_TO_ROW: conic_undoconetorow(bt); break;
    default: unknownkind(bt, kind);
  }
}

}  // namespace

int32_t conic_backtransform(conicref *ref, int32_t *prosta, int32_t *solsta, const conic_btout *out) {
  sysenv *sys = ref->sys;
  *prosta = *solsta = 0;
  sysenv_assert(sys, kSrc, __LINE__, ref->hasresult);
  Work work(ref);
  // Returning here leaves both status outputs at zero and writes nothing to out.
  if (!work.make()) return 1;
  conic_bt *bt = &work.bt;
  if (ref->solsta > 10) sysenv_fatal(sys, kSrc, __LINE__, "Invalid solsta: %d\n", ref->solsta);
  *prosta = ref->prosta;
  *solsta = ref->solsta;
  const int32_t p = ref->prosta;
  // The factor is 0 for the infeasible and ill-posed statuses and 1 for all others, an unknown
  // status included. It must be set before the undo loop starts.
  bt->btfactor = p == KVR_PRO_STA_PRIM_INFEAS || p == KVR_PRO_STA_DUAL_INFEAS ||
                         p == KVR_PRO_STA_PRIM_AND_DUAL_INFEAS || p == KVR_PRO_STA_ILL_POSED
                     ? 0.0
                     : 1.0;
  work.fill();

  stkrec *stack = ref->changes;
  // Last change first, because each change was applied to the result of those before it. The index
  // is unsigned, so it is tested before it is lowered: three records give 2, 1, 0, and an empty
  // stack gives no pass.
  for (uint64_t i = stkrec_count(stack); i-- > 0;) {
    stkrec_open(stack, i);
    // The kind is the first field of a record and is read here, so undo steps must not read it
    // again.
    undo(bt, conic_bti32(bt));
    stkrec_close(stack);
  }

  // Only the leading original rows and variables are returned. This relies on the reformulation
  // placing what it adds behind them and keeping their numbering.
  const int32_t m = ref->numcon0, n = ref->numvar0;
  std::copy(bt->y, bt->y + m, out->y);
  std::copy(bt->skc, bt->skc + m, out->skc);
  std::copy(bt->xc, bt->xc + m, out->xc);
  std::copy(bt->slc, bt->slc + m, out->slc);
  std::copy(bt->suc, bt->suc + m, out->suc);
  std::copy(bt->skx, bt->skx + n, out->skx);
  std::copy(bt->xx, bt->xx + n, out->xx);
  std::copy(bt->slx, bt->slx + n, out->slx);
  std::copy(bt->sux, bt->sux + n, out->sux);
  std::copy(bt->barx, bt->barx + ref->barsize0, out->barx);
  std::copy(bt->bars, bt->bars + ref->barsize0, out->bars);
  for (int32_t k = 0; k < ref->numcone0; ++k) {
    const int32_t st = bt->conestatus[k];
    // Checked before it is handed out: a cone whose undo step left a value outside 0 to 10 stops
    // the run here.
    sysenv_assert(sys, kSrc, __LINE__, 0 <= st && st < 11);
    out->conestatus[k] = st;
    // The duals are packed by first in the working array but by conestart in the output, so the
    // two offsets may differ for the same cone.
    const conic_cone *c = conic_getcone(ref, k);
    if (c->dim > 0)
      std::copy(bt->doty + c->first, bt->doty + c->first + c->dim, out->conedual + out->conestart[k]);
  }
  return bt->result;
}
