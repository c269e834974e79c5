// Undo of the changes that touch the linear part (slacks, merged bounds,
// dropped bounds), of those that only remove, split or append cones, of
// one-member cones turned into bounds or rows, and of the rewrites whose new
// cone has the old cone's member duals (geometric-mean, small infinity-norm
// cones, small semidefinite variables).
#include <kovra.h>

#include "cpub/bitvec.h"
#include "cpub/sysenv.h"
#include "optimize/conic/conicback.h"
#include "optimize/conic/conicchg.h"

// Takes change records back one at a time: a function reads its record's entries in a fixed order
// and turns the current solution in bt (values, duals, statuses) into one for the problem before
// that change. Variables, rows and cones that a change appended are the last ones when its record
// comes up, so their results are copied out and bt->n, bt->m or bt->workcones is lowered. The
// asserts on those counts hold only if the undo runs in exact reverse order. Entries of no use
// here are still read, to keep the reading position right for what follows.
static const char *const kSrc = "src/optimize/conic/conicundo";

// The record holds the variable count before the slacks, then three counted row lists: slack
// measured from the lower bound, slack measured from the upper bound, and slack equal to the row
// activity. Slacks were numbered in that order, so the walk runs from the last slack down to s0.
// With s0 = 10 and counts 2, 1 and 3 the slacks are 10-11, 12 and 13-15.
void conic_undoslacks(conic_bt *bt) {
  conicref *ref = bt->ref;
  conic_scratch scratch(ref);
  int32_t *list[3];
  for (int32_t **p : {&list[0], &list[1], &list[2]}) *p = scratch.take<int32_t>(ref->numcon + 1);
  if (!list[0] || !list[1] || !list[2]) {
    conic_btfail(bt, 1);
    return;
  }
  const int32_t s0 = conic_bti32(bt);
  int32_t cnt[3];
  for (int32_t g = 0; g < 3; ++g) {
    cnt[g] = conic_bti32(bt);
    sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= cnt[g] && cnt[g] <= ref->numcon);
    conic_bti32s(bt, cnt[g], list[g]);
  }
  int32_t t = s0 + cnt[0] + cnt[1] + cnt[2];
  // The slacks are the last variables once every later change is undone.
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= s0 && t == bt->n);
  for (int32_t q = cnt[2]; q-- > 0;) {
    const int32_t i = list[2][q];
    --t;
    // This slack is the activity itself and had both row bounds, so everything carries over
    // unchanged.
    bt->skc[i] = bt->skx[t];
    bt->xc[i] = bt->xx[t];
    bt->slc[i] = bt->slx[t];
    bt->suc[i] = bt->sux[t];
  }
  for (int32_t q = cnt[1]; q-- > 0;) {
    const int32_t i = list[1][q];
    --t;
    // The slack is the upper bound minus the activity, so its lower bound is the row's upper one:
    // LOW becomes UPR and the slack's lower dual becomes the row's upper dual. With buc 10,
    // btfactor 1 and slack 3 the activity is 7.
    bt->skc[i] = bt->skx[t] == KVR_SK_LOW ? KVR_SK_UPR : bt->skx[t];
    bt->xc[i] = ref->buc[i] * bt->btfactor - bt->xx[t];
    bt->slc[i] = 0.0;
    bt->suc[i] = bt->slx[t];
  }
  for (int32_t q = cnt[0]; q-- > 0;) {
    const int32_t i = list[0][q];
    --t;
    bt->skc[i] = bt->skx[t];
    bt->xc[i] = ref->blc[i] * bt->btfactor + bt->xx[t];
    bt->slc[i] = bt->slx[t];
    bt->suc[i] = 0.0;
  }
  bt->n = s0;
}

// A row that was given equal bounds gets its two sides back, so FIX must become one side. The
// larger dual decides and a tie goes to the lower side: slc 0 and suc 2 give UPR, 0 and 0 give
// LOW.
void conic_undofixconstraint(conic_bt *bt) {
  const int32_t i = conic_bti32(bt);
  conic_btf64(bt);
  conic_btf64(bt);
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= i && i < bt->m);
  // A comparison with a NaN is false: such a row becomes upper.
  if (bt->skc[i] == KVR_SK_FIX) bt->skc[i] = bt->slc[i] >= bt->suc[i] ? KVR_SK_LOW : KVR_SK_UPR;
}

// Same choice of side as for rows, but the variable also carries the CONIC_FX bit, which must
// still be set on entry and is cleared here.
void conic_undofixvariable(conic_bt *bt) {
  const int32_t j = conic_bti32(bt);
  conic_btf64(bt);
  conic_btf64(bt);
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= j && j < bt->n && conic_bit(bt->varbits, j, CONIC_FX));
  conic_clearbit(bt->varbits, j, CONIC_FX);
  if (bt->skx[j] == KVR_SK_FIX) bt->skx[j] = bt->slx[j] >= bt->sux[j] ? KVR_SK_LOW : KVR_SK_UPR;
}

void conic_undofreebound(conic_bt *bt, bool lower) {
  const int32_t j = conic_bti32(bt);
  conic_btf64(bt);
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= j && j < bt->n);
  // The bound was not in the reformulated problem: it has no dual.
  (lower ? bt->slx : bt->sux)[j] = 0.0;
}

namespace {

int32_t readcone(conic_bt *bt) {
  const int32_t k = conic_bti32(bt);
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= k && k < bt->workcones);
  return k;
}

void zeroall(conic_bt *bt, int32_t k) { conic_btzero(bt, k, 0, conic_btcone(bt, k)->dim); }

}  // namespace

// The solution has no duals for a removed cone. Zero lies in the dual of every cone, so it fits
// whatever the kind.
void conic_undoremovecone(conic_bt *bt) {
  const int32_t k = readcone(bt);
  sysenv_assert(bt->sys, kSrc, __LINE__, !conic_inforce(bt->ref, k));
  conic_btactivate(bt, k);
  bt->conestatus[k] = 7;
  zeroall(bt, k);
}

void conic_undofreetoquadratic(conic_bt *bt) {
  // The declarators are evaluated left to right, so the entries come off in record order; merging
  // the reads into one call's arguments would lose that.
  const int32_t t = conic_bti32(bt), c = conic_bti32(bt);
  sysenv_assert(bt->sys, kSrc, __LINE__, t + 1 == bt->n && c + 1 == bt->workcones);
  --bt->n;
  --bt->workcones;
}

// Member q of the zero cone became the one-member cone c + q, and these d cones are the last ones.
// With d = 3 and workcones 10, c is 7 and the duals come from cones 7, 8 and 9.
void conic_undosplitzero(conic_bt *bt) {
  const int32_t k = conic_bti32(bt), c = conic_bti32(bt);
  const conicref *ref = bt->ref;
  const int32_t d = conic_btcone(bt, k)->dim;
  sysenv_assert(bt->sys, kSrc, __LINE__, c + d == bt->workcones);
  bt->conestatus[k] = 8;
  const int64_t fk = conic_btfirst(bt, k);
  for (int32_t q = 0; q < d; ++q) {
    sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= c + q && c + q < ref->numcone);
    bt->doty[fk + q] = bt->doty[conic_btfirst(bt, c + q)];
    conic_btignore(bt, c + q);
  }
  bt->workcones -= d;
}

void conic_undodropfree(conic_bt *bt) {
  const int32_t k = readcone(bt);
  bt->conestatus[k] = 7;
  // The dual of a free cone is the origin alone, so zero is the only valid dual.
  zeroall(bt, k);
  conic_btignore(bt, k);
}

void conic_undoconesatisfied(conic_bt *bt) {
  const int32_t k = readcone(bt);
  bt->conestatus[k] = 7;
  // Clears member 0 only, which covers the cone because it has a single member.
  conic_btzero(bt, k, 0, 1);
  conic_btactivate(bt, k);
}

// The member is a x_j + constant with a the coefficient of x_j, so the bound's dual is a times the
// cone's dual. The dual is divided by a, handed to the cone and then taken off the variable, so it
// is not counted twice. A lower dual of 6 with a = 2 gives 3.
void conic_undoconetobound(conic_bt *bt, int32_t kind) {
  const int32_t k = readcone(bt), j = conic_bti32(bt);
  const uint8_t flags = conic_btbyte(bt);
  const bool two = kind == CHG_ZERO_FIXES_VARIABLE || kind == CHG_LOWER_FIXES_VARIABLE;
  conic_btf64(bt);
  // The two kinds that fixed the variable stored one more number; the reads must match the kind.
  if (two) conic_btf64(bt);
  sysenv *sys = bt->sys;
  sysenv_assert(sys, kSrc, __LINE__, (flags & 1) == 0 && 0 <= j && j < bt->n);
  const int64_t r = conic_btmember(bt, k, 0);
  const double a = conic_btcoef(bt, r, j);
  // The bound carried a / (the coefficient) of the member's dual.
  sysenv_assert(sys, kSrc, __LINE__, kind == CHG_ZERO_FIXES_VARIABLE ? a != 0 : a > 0);
  const int64_t fk = conic_btfirst(bt, k);
  // A reference: assigning d in the switch writes the cone's dual.
  double &d = bt->doty[fk];
  switch (kind) {
    case CHG_ZERO_FIXES_VARIABLE:
      bt->conestatus[k] = 8;
      // Both bounds came from the zero cone, whose dual is free in sign, so the net dual goes
      // back: slx 1, sux 7 and a = 2 give -3.
      d = (bt->slx[j] - bt->sux[j]) / a;
      conic_clearbit(bt->varbits, j, CONIC_FX);
      bt->skx[j] = KVR_SK_SUPBAS;
      bt->slx[j] = bt->sux[j] = 0.0;
      break;
    case CHG_LOWER_FROM_CONE:
      bt->conestatus[k] = bt->skx[j] == KVR_SK_LOW ? 8 : 7;
      d = bt->slx[j] / a;
      if (bt->skx[j] == KVR_SK_LOW) bt->skx[j] = KVR_SK_SUPBAS;
      bt->slx[j] = 0.0;
      break;
    case CHG_LOWER_FIXES_VARIABLE:
      bt->conestatus[k] = 8;
      d = bt->slx[j] / a;
      conic_clearbit(bt->varbits, j, CONIC_FX);
      // Only the lower bound came from the cone, so sux[j] stays on the variable. The comparison
      // needs slx[j] before the next line clears it.
      bt->skx[j] = bt->slx[j] >= bt->sux[j] ? KVR_SK_SUPBAS : KVR_SK_UPR;
      bt->slx[j] = 0.0;
      break;
    default:  // CHG_UPPER_FROM_CONE
      bt->conestatus[k] = bt->skx[j] == KVR_SK_UPR ? 8 : 2;
      // An upper bound comes from a member that must not be positive, so its dual is not positive
      // either: sux 6 and a = 2 give -3.
      d = -bt->sux[j] / a;
      if (bt->skx[j] == KVR_SK_UPR) bt->skx[j] = KVR_SK_SUPBAS;
      bt->sux[j] = 0.0;
  }
  conic_btrowdual(bt, r, d, true);
  conic_btactivate(bt, k);
}

void conic_undosamecone(conic_bt *bt) {
  const int32_t ko = readcone(bt), kn = conic_bti32(bt);
  sysenv *sys = bt->sys;
  sysenv_assert(sys, kSrc, __LINE__, bt->workcones == kn + 1 && !conic_inforce(bt->ref, ko));
  const int32_t d = conic_btcone(bt, ko)->dim;
  sysenv_assert(sys, kSrc, __LINE__, conic_btcone(bt, kn)->dim == d);
  bt->conestatus[ko] = bt->conestatus[kn];
  const int64_t fo = conic_btfirst(bt, ko), fn = conic_btfirst(bt, kn);
  for (int32_t q = 0; q < d; ++q) bt->doty[fo + q] = bt->doty[fn + q];
  conic_btactivate(bt, ko);
  --bt->workcones;
}

// A 1 by 1 matrix variable was a nonnegative scalar, whose lower-bound dual is the single entry of
// the dual matrix.
void conic_undobarone(conic_bt *bt) {
  const int32_t jb = conic_bti32(bt), t = conic_bti32(bt);
  const conicref *ref = bt->ref;
  sysenv_assert(bt->sys, kSrc, __LINE__, t + 1 == bt->n && 0 <= jb && jb < ref->numbarvar0);
  const int64_t p = ref->barptr[jb];
  bt->barx[p] = bt->xx[t];
  bt->bars[p] = bt->slx[t];
  --bt->n;
}

void conic_undobartwo(conic_bt *bt) {
  const double r = 0.7071067811865475;
  const int32_t jb = conic_bti32(bt), t = conic_bti32(bt), c = conic_bti32(bt);
  const conicref *ref = bt->ref;
  sysenv_assert(bt->sys, kSrc, __LINE__,
                t + 3 == bt->n && c + 1 == bt->workcones && 0 <= jb && jb < ref->numbarvar0);
  const int64_t p = ref->barptr[jb], fc = conic_btfirst(bt, c);
  // The variables are X00, X11 and sqrt 2 X10; packed order X00, X10, X11.
  bt->barx[p] = bt->xx[t];
  bt->barx[p + 1] = bt->xx[t + 2] * r;
  bt->barx[p + 2] = bt->xx[t + 1];
  bt->bars[p] = bt->doty[fc];
  // The matrix inner product counts the off-diagonal entry twice, 2 S10 X10, while the cone has s2
  // times sqrt 2 X10; equating them gives S10 = s2 / sqrt 2.
  bt->bars[p + 1] = r * bt->doty[fc + 2];
  bt->bars[p + 2] = bt->doty[fc + 1];
  conic_btignore(bt, c);
  bt->n -= 3;
  --bt->workcones;
}

void conic_undoconetorow(conic_bt *bt) {
  const int32_t k = readcone(bt), i = conic_bti32(bt);
  sysenv *sys = bt->sys;
  sysenv_assert(sys, kSrc, __LINE__, i + 1 == bt->m && !conic_inforce(bt->ref, k));
  sysenv_assert(sys, kSrc, __LINE__, conic_btcone(bt, k)->dim == 1);
  // The row's dual is the member's dual; the row had the fixed variables'
  // terms in the added entries, which the post-step leaves out of their
  // reduced costs.
  const double d = bt->y[i];
  bt->doty[conic_btfirst(bt, k)] = d;
  const int32_t key = bt->skc[i];
  // A row resting on a bound means the member is active; any other key gives 7.
  bt->conestatus[k] = key == KVR_SK_LOW || key == KVR_SK_UPR || key == KVR_SK_FIX ? 8 : 7;
  conic_btrowdual(bt, conic_btmember(bt, k, 0), d, true);
  conic_btactivate(bt, k);
  --bt->m;
}
