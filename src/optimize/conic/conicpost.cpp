/*
 * Carries the result of the canonical problem back to the variables, rows, cones and semidefinite
 * blocks held in ref. Multipliers are read from slots, one for each finite bound of a column, and
 * negated on the way. The steps share ref's arrays and their order matters: columns needs the y
 * and xx that constraints and variables wrote, fixedduals adds to bound duals that columns has
 * just assigned, and dropactivity reads the matrices semidefinite copied. Activities of dropped
 * rows start at zero in constraints and are then accumulated by columns and dropactivity.
 */
#include "optimize/conic/conicpost.h"

#include <algorithm>
#include <cmath>

#include <kovra.h>

#include "cpub/bitvec.h"
#include "cpub/sysenv.h"
#include "math/kosm.h"
#include "optimize/conic/canonical.h"
#include "optimize/conic/conicchg.h"
#include "optimize/conic/conicref.h"

static const char *const kSrc = "src/optimize/conic/conicpost";

namespace {

// One mapping run. A certificate is a direction rather than a point, so each constant (right-hand
// side, cost, fixed value, shift) is multiplied by v and vanishes when v is 0.
struct Post {
  const canonical *can;
  conicref *ref;
  sysenv *sys;
  double v;        // 1, or 0 for a certificate
  int32_t M = 0;   // columns of the cone part

  // M is the number of cone columns, so a conepos of M or more means no place there. The numcone
  // test comes first so that conepos is not read when there are no cones.
  bool direct(int32_t j) const { return can->numcone > 0 && can->conepos[j] < M; }
  // The count itself, one past the last valid index, marks "not mapped"; rowmap, conemap and
  // barmap use the same convention.
  bool linear(int32_t j) const { return can->linmap[j] != ref->numvar; }
  bool dropped(int32_t i) const { return can->rowmap[i] == can->numrow; }

  void constraints() {
    for (int32_t i = 0; i < ref->numcon; ++i) {
      if (dropped(i)) {
        ref->skc[i] = KVR_SK_SUPBAS;
        ref->y[i] = ref->xc[i] = ref->slc[i] = ref->suc[i] = 0.0;
        continue;
      }
      const double y = can->y[can->rowmap[i]];
      // The row's dual is split by sign so that slc - suc = r with at most one of them non-zero.
      // With cc = 2, v = 1 and y = -5, r is -3, giving slc = 0 and suc = 3.
      const double r = ref->cc[i] * v + y;
      ref->y[i] = y;
      ref->skc[i] = KVR_SK_FIX;
      // A row that was kept is an equality, so its activity is its right-hand side and need not be
      // summed.
      ref->xc[i] = ref->blc[i] * v;
      ref->slc[i] = std::max(r, 0.0);
      ref->suc[i] = std::max(-r, 0.0);
    }
  }

  void cones() {
    const int32_t lin = can->numlin1 + can->numlin2;
    for (int32_t i = 0; i < ref->numcone; ++i) {
      if (can->numcone == 0 || can->conemap[i] == ref->numcone) {
        ref->statusconic[i] = 0;
        continue;
      }
      const int32_t k = can->conemap[i];
      sysenv_assert(sys, kSrc, __LINE__, ref->statusconic && 0 <= k && k < can->numcone);
      const int32_t st = can->conesta[k];
      sysenv_assert(sys, kSrc, __LINE__, 0 <= st && st <= 10);
      ref->statusconic[i] = st;
      const conic_cone *c = conic_getcone(ref, i);
      sysenv_assert(sys, kSrc, __LINE__,
                    can->conebeg[k] + c->dim == can->conebeg[k + 1] && can->conebeg[k] >= lin);
      if (c->dim <= 0) continue;
      sysenv_assert(sys, kSrc, __LINE__, ref->doty != nullptr);
      // conedual starts at the first column after the linear ones, while conebeg counts from
      // column 0. With lin = 5 and conebeg[k] = 8 the cone's duals begin at entry 3.
      const double *from = can->conedual + (can->conebeg[k] - lin);
      std::copy(from, from + c->dim, ref->doty + c->first);
    }
  }

  // Key of a bounded column from its slots: the first slot whose bound is
  // active decides, the column's first slot looked at first.
  void directmember(int32_t j) {
    const int32_t p = can->conebeg[0] + can->conepos[j];
    sysenv_assert(sys, kSrc, __LINE__, can->linmap[j] == ref->numvar);
    const double s = can->memscale[j], t = can->memshift[j];
    const bool lo = conic_bit(ref->varbits, j, CONIC_LO), up = conic_bit(ref->varbits, j, CONIC_UP);
    ref->slx[j] = ref->sux[j] = 0.0;
    ref->skx[j] = KVR_SK_SUPBAS;
    if (lo || up) {
      // A column's slots are consecutive, its own lower bound first, and an absent bound takes no
      // slot. With s < 0, both bounds present and q = 6, slot 6 belongs to the upper bound of x_j
      // and slot 7 to the lower one.
      const int32_t q = can->colslot[p];
      // With s < 0 the column's lower bound comes from x_j's upper bound.
      const bool upfirst = s < 0;
      const bool firstup = upfirst ? up : !lo;
      const int32_t loslot = upfirst ? (up ? q + 1 : q) : q;
      const int32_t upslot = upfirst ? q : (lo ? q + 1 : q);
      // The slot's multiplier is per unit of the column; the factor |s| turns it into one per unit
      // of x_j. With s = -2 a slot dual of -0.5 gives 1.
      if (lo) ref->slx[j] = -std::fabs(s) * can->slotdual[loslot];
      if (up) ref->sux[j] = -std::fabs(s) * can->slotdual[upslot];
      const bool two = lo && up;
      if (can->slotsta[q] == 3)
        ref->skx[j] = firstup ? KVR_SK_UPR : KVR_SK_LOW;
      else if (two && can->slotsta[q + 1] == 3)
        ref->skx[j] = firstup ? KVR_SK_LOW : KVR_SK_UPR;
    }
    // Inverts column = s x_j + t. With s = -1, t = 3, v = 1 and a column value of 1, x_j is 2.
    ref->xx[j] = (can->x[p] - t * v) / s;
  }

  // Handles a variable with its own linear column, which is x_j times a sign and has no shift.
  // Fixed variables must not get here, as they have no column.
  void linearvar(int32_t j) {
    const int32_t k = can->linmap[j];
    sysenv_assert(sys, kSrc, __LINE__,
                  !conic_bit(ref->varbits, j, CONIC_FX) && 0 <= k && k < can->numcol);
    const int32_t q = can->colslot[k];
    const double sg = can->varsign[j];
    const bool lo = conic_bit(ref->varbits, j, CONIC_LO), up = conic_bit(ref->varbits, j, CONIC_UP);
    ref->xx[j] = sg * can->x[k];
    // The column is -x_j, so its lower-bound slot is the upper bound of x_j: the dual goes to sux,
    // and status codes 3 and 4 trade places while others pass unchanged.
    if (sg < 0) {
      ref->slx[j] = 0.0;
      ref->sux[j] = -can->slotdual[q];
      const int32_t st = can->slotsta[q];
      ref->skx[j] = st == 3 ? 4 : st == 4 ? 3 : st;
      return;
    }
    sysenv_assert(sys, kSrc, __LINE__, lo);
    ref->slx[j] = -can->slotdual[q];
    if (up) {
      ref->sux[j] = -can->slotdual[q + 1];
      // An active upper slot decides the key; otherwise the lower slot's status stands for the
      // variable.
      ref->skx[j] = can->slotsta[q + 1] == 3 ? KVR_SK_UPR : can->slotsta[q];
    } else {
      ref->sux[j] = 0.0;
      ref->skx[j] = can->slotsta[q];
    }
  }

  // Each variable takes exactly one branch. One without a column sits at its lower bound, and the
  // zero duals set here are placeholders that columns and fixedduals fill in.
  void variables() {
    for (int32_t j = 0; j < ref->numvar; ++j) {
      if (direct(j)) {
        directmember(j);
      } else if (linear(j)) {
        linearvar(j);
      } else {
        ref->skx[j] = KVR_SK_FIX;
        ref->xx[j] = ref->blx[j] * v;
        ref->slx[j] = ref->sux[j] = 0.0;
      }
    }
  }

  // Activities of dropped rows; reduced costs of removed variables.
  void columns() {
    for (int32_t j = 0; j < ref->numvar0 && ref->acolnz; ++j) {
      const int64_t beg = ref->acolbeg[j], end = beg + ref->acolnz[j];
      for (int64_t q = beg; q < end; ++q)
        if (dropped(ref->arowidx[q])) ref->xc[ref->arowidx[q]] += ref->aval[q] * ref->xx[j];
      if (direct(j) || linear(j)) continue;
      // The reduced cost c_j v - y'a_j is split by sign like the row duals. With c_j = 1, v = 1
      // and a single entry 3 whose y is 2, b is -5, so sux becomes 5.
      double b = ref->cx[j] * v;
      for (int64_t q = beg; q < end; ++q) b -= ref->y[ref->arowidx[q]] * ref->aval[q];
      ref->slx[j] = std::max(b, 0.0);
      ref->sux[j] = std::max(-b, 0.0);
    }
    // Added entries on a dropped row (those of replaced semidefinite variables)
    // count in its activity too.
    for (int64_t t = 0; t < ref->numaij; ++t)
      if (dropped(ref->aijrow[t])) ref->xc[ref->aijrow[t]] += ref->aijval[t] * ref->xx[ref->aijcol[t]];
  }

  // Each cone dual reaches the fixed variables of its member rows, which have
  // no column to carry it.
  void fixedduals() {
    for (int32_t i = 0; i < ref->numcone; ++i) {
      if (!conic_inforce(ref, i)) continue;
      const conic_cone *c = conic_getcone(ref, i);
      const int64_t *mem = conic_getmem(ref, i);
      for (int32_t m = 0; m < c->dim; ++m) {
        const conic_rowview row = conic_getrow(ref, mem[m]);
        const double d = ref->doty[c->first + m];
        for (int32_t t = 0; t < row.nz; ++t) {
          const int32_t w = row.idx[t];
          if (!conic_bit(ref->varbits, w, CONIC_FX)) continue;
          const double e = row.val[t] * d;
          // Lowers slx - sux by e while keeping both non-negative, since each can only grow. A
          // coefficient of 2 and a dual of 1.5 give e = 3, which is added to sux.
          ref->slx[w] -= std::min(e, 0.0);
          ref->sux[w] += std::max(e, 0.0);
        }
      }
    }
  }

  // The semidefinite terms of a dropped row's activity: <A, X> over the
  // blocks of the variables left semidefinite (X packed by columns, lower
  // triangle); those of replaced variables are among the added entries.
  int32_t dropactivity() {
    // Rows of bara are semidefinite variables and its columns are constraints. A first pass finds
    // the largest block, so one set of work arrays serves them all.
    const kosm *a = ref->bara;
    if (!a || can->numbar <= 0) return 0;
    const int32_t nvar = std::min(ref->numbarvar, kosm_getnumrow(a));
    int64_t most = 0;
    for (int32_t j = 0; j < nvar; ++j)
      for (int32_t q = 0; q < kosm_getrownumblocks(a, j); ++q) {
        int32_t col;
        int64_t n;
        kosm_getblock(a, j, q, &col, &n);
        most = std::max(most, n);
      }
    conic_scratch scratch(ref);
    int32_t *r = scratch.take<int32_t>(most + 1), *c = scratch.take<int32_t>(most + 1);
    double *val = scratch.take<double>(most + 1);
    if (!r || !c || !val) return 1;
    for (int32_t j = 0; j < nvar; ++j) {
      if (bitvec_test(ref->barvarbits, j)) continue;
      const int64_t d = ref->bardim[j];
      const double *X = ref->barx + ref->barptr[j];
      for (int32_t q = 0; q < kosm_getrownumblocks(a, j); ++q) {
        int32_t col;
        int64_t n;
        kosm_getblock(a, j, q, &col, &n);
        if (!dropped(col)) continue;
        kosm_getblockdata(a, j, q, r, c, val);
        double sum = 0;
        // Only the lower triangle is stored, so an off-diagonal entry counts twice. For order 3,
        // row 2 and column 1 lie at 1*3 - 1 + 2 = 4, after the three entries of column 0 and the
        // diagonal of column 1.
        for (int64_t t = 0; t < n; ++t)
          sum += (r[t] == c[t] ? 1 : 2) * val[t] * X[c[t] * d - c[t] * (c[t] + 1) / 2 + r[t]];
        ref->xc[col] += sum;
      }
    }
    return 0;
  }

  // Blocks lie end to end in can, so running sums of the packed sizes locate them: orders 2 and 3
  // give starts 0, 3 and 9. The blocks of a variable that is not mapped are left untouched.
  int32_t semidefinite() {
    if (can->numbar <= 0) return 0;
    int64_t *start = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, can->numbar + 1);
    if (!start) return 1;
    start[0] = 0;
    for (int32_t k = 0; k < can->numbar; ++k) start[k + 1] = start[k] + kosm_packedsize(can->bardim[k]);
    for (int32_t j = 0; j < ref->numbarvar; ++j) {
      const int32_t k = can->barmap[j];
      if (k == ref->numbarvar) continue;
      sysenv_assert(sys, kSrc, __LINE__, 0 <= k && k < can->numbar);
      const int64_t n = kosm_packedsize(can->bardim[k]);
      std::copy(can->barx + start[k], can->barx + start[k] + n, ref->barx + ref->barptr[j]);
      std::copy(can->bars + start[k], can->bars + start[k] + n, ref->bars + ref->barptr[j]);
    }
    sysenv_free(sys, kSrc, __LINE__, start);
    return 0;
  }
};

}  // namespace

// Returns 0, or 1 when an allocation fails. Both statuses are cleared first, so a failure to
// allocate the result arrays leaves them at 0 rather than at values from an earlier run.
int32_t conic_poststep(const canonical *can, conicref *ref) {
  sysenv *sys = ref->sys;
  ref->prosta = ref->solsta = 0;
  if (conic_allocresult(ref)) return 1;
  sysenv_assert(sys, kSrc, __LINE__, ref->numvar == 0 || ref->xx != nullptr);
  ref->prosta = can->prosta;
  ref->solsta = can->solsta;
  // Only a certificate drops the constants; every other status keeps them.
  const bool cert = can->solsta >= KVR_SOL_STA_PRIM_INFEAS_CER && can->solsta <= KVR_SOL_STA_DUAL_ILLPOSED_CER;
  Post post{can, ref, sys, cert ? 0.0 : 1.0};
  // Without cones M keeps its 0 and conebeg is not read. M must be set before the first step that
  // asks direct.
  if (can->numcone > 0) post.M = can->conebeg[can->numcone] - can->conebeg[0];
  post.constraints();
  post.cones();
  post.variables();
  post.columns();
  post.fixedduals();
  if (post.semidefinite()) return 1;
  return post.dropactivity();
}
