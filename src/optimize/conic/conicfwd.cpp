#include "optimize/conic/conicfwd.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <kovra.h>

#include "cpub/sysenv.h"
#include "math/kosm.h"
#include "math/mathext_cone.h"
#include "optimize/conic/conicchg.h"
#include "optimize/conic/conicnorm.h"
#include "optimize/conic/conicred.h"
#include "optimize/conic/conicredq.h"
#include "optimize/conic/conicref.h"
#include "optimize/conic/conictype.h"

static const char *const kSrc = "src/optimize/conic/conicfwd";

namespace {

const double kRoot2 = 1.4142135623730951;

// Crossing bounds of constraint i (con) or variable i: the certificate is the
// pair of bound duals 1, 1 on that item, every other key superbasic.
int32_t crossing(conicref *ref, bool con, int32_t i) {
  if (conic_allocresult(ref)) return 1;
  conic_clearsolution(ref);
  ref->prosta = KVR_PRO_STA_PRIM_INFEAS;
  ref->solsta = KVR_SOL_STA_PRIM_INFEAS_CER;
  for (int32_t r = 0; r < ref->numcon; ++r) ref->skc[r] = KVR_SK_SUPBAS;
  for (int32_t j = 0; j < ref->numvar; ++j) ref->skx[j] = KVR_SK_SUPBAS;
  for (int32_t k = 0; k < ref->numcone; ++k) ref->statusconic[k] = 7;
  if (con) {
    ref->slc[i] = ref->suc[i] = 1.0;
    ref->skc[i] = KVR_SK_INF;
  } else {
    ref->slx[i] = ref->sux[i] = 1.0;
    ref->skx[i] = KVR_SK_INF;
  }
  return 0;
}

bool twobounds(const uint32_t *bits, int32_t i) {
  return conic_bit(bits, i, CONIC_LO) && conic_bit(bits, i, CONIC_UP) &&
         !conic_bit(bits, i, CONIC_FX);
}

// Bounds that nearly meet become equal; bounds that cross end the changes.
int32_t bounds(conicref *ref) {
  for (int32_t i = 0; i < ref->numcon; ++i) {
    if (!twobounds(ref->conbits, i)) continue;
    const double l = ref->blc[i], u = ref->buc[i];
    if (l > u + ref->tolconfix) return crossing(ref, true, i);
    if (u - l > ref->tolconfix) continue;
    conic_chg w;
    if (conic_chgbegin(ref, CHG_FIX_CONSTRAINT, 24, &w)) return 1;
    conic_chgi32(&w, i);
    conic_chgf64(&w, l);
    conic_chgf64(&w, u);
    if (conic_chgend(&w)) return 1;
    ref->blc[i] = ref->buc[i] = (u + l) * 0.5;
    conic_setbit(ref->conbits, i, CONIC_FX);
  }
  for (int32_t j = 0; j < ref->numvar; ++j) {
    if (!twobounds(ref->varbits, j)) continue;
    if (ref->blx[j] > ref->bux[j] + ref->tolvarfix) return crossing(ref, false, j);
    if (ref->bux[j] - ref->blx[j] <= ref->tolvarfix && conic_fixvar(ref, j)) return 1;
  }
  return 0;
}

// A one-member cone the reduction left (its row has several terms, a
// coefficient that is not positive, or became constant after it was
// examined): a constant member is checked, any other becomes a constraint
// over the same row, which the slack step then turns into an equality.
int32_t settleone(conicref *ref, int32_t k) {
  const conic_cone *cone = conic_getcone(ref, k);
  const uint32_t ct = cone->ct;
  const double b = ct == CONE_ZERO ? 0.0 : cone->val;
  const int64_t e = conic_getmem(ref, k)[0];
  int32_t j;
  double a, c;
  if (conic_evalrow(ref, e, &j, &a, &c) == 0) {
    const double tol = ref->tolzero;
    const bool ok = ct == CONE_LOWER ? c >= b - tol : ct == CONE_UPPER ? c <= b + tol : std::fabs(c) <= tol;
    if (ok) {
      if (conic_pushints(ref, ct == CONE_ZERO ? CHG_ZERO_ALL_FIXED : CHG_LOWER_ALL_FIXED, {k})) return 1;
      conic_setoff(ref, k);
      return 0;
    }
    // The certificate's dual objective is (b - c) s.
    const double s = ct == CONE_LOWER ? 1.0 : ct == CONE_UPPER ? -1.0 : c > 0 ? -1.0 : 1.0;
    if (conic_certificate(ref, k, &s, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER)) return 1;
    if (ct != CONE_ZERO) ref->statusconic[k] = 8;
    return 0;
  }
  const int32_t nz = conic_getrow(ref, e).nz;
  if (conic_reservecons(ref, 1) || conic_reservevars(ref, 0, nz)) return 1;
  if (conic_pushints(ref, CHG_CONE_TO_ROW, {k, ref->numcon})) return 1;
  const conic_rowview row = conic_getrow(ref, e);
  const double rhs = b - row.g;
  conic_appendcon(ref, row.nz, row.idx, row.val, ct != CONE_UPPER, ct != CONE_LOWER, rhs, rhs);
  conic_setoff(ref, k);
  return 0;
}

// Exponential cone k: only when its three members are constants is anything done.
int32_t expcheck(conicref *ref, int32_t k) {
  sysenv *sys = ref->sys;
  sysenv_assert(sys, kSrc, __LINE__, conic_getcone(ref, k)->dim == 3);
  const int64_t *mem = conic_getmem(ref, k);
  double v[3];
  for (int32_t q = 0; q < 3; ++q) {
    sysenv_assert(sys, kSrc, __LINE__, 0 <= mem[q] && mem[q] < ref->maxnumafe);
    int32_t j;
    double a;
    if (conic_evalrow(ref, mem[q], &j, &a, &v[q]) != 0) return 0;
  }
  double proj[3], polar[3], dist;
  sysenv_assert(sys, kSrc, __LINE__, mathext_projpexpcone(sys, v, proj, polar, &dist) == 0);
  if (dist <= ref->tolvarfix) return conic_removecone(ref, k);
  const double s[3] = {-polar[0], -polar[1], -polar[2]};
  return conic_certificate(ref, k, s, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER);
}

// In two dimensions both infinity-norm cones are t >= |x|: a quadratic cone
// over the same members, normalised later in the same pass. In one they are
// t >= 0, a one-member cone settled later in the pass; the record and its
// undo (the new cone's duals are the old one's) are the same.
int32_t infnormsmall(conicref *ref, int32_t k, int32_t kind) {
  const int32_t d = conic_getcone(ref, k)->dim;
  if (conic_reserve(ref, 1, d, 0, 0)) return 1;
  if (conic_pushints(ref, kind, {k, ref->numcone})) return 1;
  const int64_t *mem = conic_getmem(ref, k);
  const int64_t m[2] = {mem[0], mem[d - 1]};
  if (d == 2)
    conic_appendquadratic(ref, 2, m);
  else
    conic_appendlowercone(ref, m[0], 0.0);
  conic_setoff(ref, k);
  return 0;
}

// The later members of a dual infinity-norm cone, by kind, for the debug line.
// The layout makes bounded single variables and constants row members, so no
// shape stops the run here.
void infnormcounts(conicref *ref, int32_t k) {
  const int32_t d = conic_getcone(ref, k)->dim;
  const int64_t *mem = conic_getmem(ref, k);
  int32_t lo = 0, up = 0, ra = 0, fr = 0, fx = 0;
  for (int32_t i = 1; i < d; ++i) {
    int32_t j;
    double a, c;
    const int32_t st = conic_evalrow(ref, mem[i], &j, &a, &c);
    if (st == 0) {
      ++fx;
    } else if (st == 2) {
      ++fr;
    } else {
      bool l = conic_bit(ref->varbits, j, CONIC_LO), u = conic_bit(ref->varbits, j, CONIC_UP);
      if (a < 0) std::swap(l, u);
      ++(l && u ? ra : l ? lo : u ? up : fr);
    }
  }
  sysenv_printf(ref->sys, "nonroots. d: %d numlo: %d numup: %d numra: %d numfr: %d numfx: %d\n", d,
                lo, up, ra, fr, fx);
}

// Quadratic and rotated quadratic cones are normalised. One with so few
// varying members that the reduction would have taken it (it came from a
// two-member infinity-norm cone, or its members became constant after the
// reduction saw it) goes through the reduction's handler first.
int32_t quadratic(conicref *ref, int32_t k, uint32_t ct) {
  const int32_t d = conic_getcone(ref, k)->dim;
  const int64_t *mem = conic_getmem(ref, k);
  int32_t varying = 0;
  for (int32_t i = 0; i < d; ++i) {
    int32_t j;
    double a, c;
    varying += conic_evalrow(ref, mem[i], &j, &a, &c) != 0;
  }
  int32_t res = 0;
  if (d > 0 && varying <= (ct == CONE_QUAD ? 1 : 2))
    res = ct == CONE_QUAD ? conic_reducequadratic(ref, k) : conic_reducerotatedquadratic(ref, k);
  if (res != 0 || ref->prosta != 0 || !conic_inforce(ref, k)) return res;
  return ct == CONE_QUAD ? conic_normalizequadratic(ref, k) : conic_normalizerotatedquadratic(ref, k);
}

int32_t power(conicref *ref, int32_t k) {
  const conic_cone *c = conic_getcone(ref, k);
  if (c->dim == 0) return conic_removecone(ref, k);
  if (c->npar == 1) return conic_changeprimalpowertoquadratic(ref, k);
  // Two members and no tail: both nonnegative, whatever the weights, which
  // is the rotated quadratic cone of dimension 2.
  if (c->npar == 2 && (c->dim == 2 || std::fabs(2 * c->par[0] - 1) <= 1e-14))
    return conic_changeprimalpowertorotatedquadratic(ref, k);
  // A power cone needs more members than exponents.
  sysenv_assert(ref->sys, kSrc, __LINE__, c->dim != c->npar);
  return 0;
}

// Constraints without fx become equalities over one slack variable each.
int32_t slacks(conicref *ref) {
  const int32_t m = ref->numcon;
  conic_scratch scratch(ref);
  int32_t *list = scratch.take<int32_t>(m + 1);
  if (!list) return 1;
  // Lower-only rows, then upper-only rows, then ranged rows, each in index order.
  int32_t n[3] = {0, 0, 0}, total = 0;
  for (int32_t pass = 0; pass < 3; ++pass)
    for (int32_t i = 0; i < m; ++i) {
      const bool lo = conic_bit(ref->conbits, i, CONIC_LO), up = conic_bit(ref->conbits, i, CONIC_UP);
      if (conic_bit(ref->conbits, i, CONIC_FX) || (pass == 0 ? !lo || up : pass == 1 ? lo || !up : !lo || !up))
        continue;
      list[total++] = i;
      ++n[pass];
    }
  if (total == 0) return 0;
  if (conic_reservevars(ref, total, total)) return 1;
  conic_chg w;
  if (conic_chgbegin(ref, CHG_SLACKS, 4 * (5 + static_cast<uint64_t>(total)), &w)) return 1;
  conic_chgi32(&w, ref->numvar);
  for (int32_t pass = 0, at = 0; pass < 3; at += n[pass++]) {
    conic_chgi32(&w, n[pass]);
    conic_chgi32s(&w, n[pass], list + at);
  }
  if (conic_chgend(&w)) return 1;
  for (int32_t q = 0; q < total; ++q) {
    const int32_t i = list[q];
    const double cost = ref->cc[i];
    uint32_t *bits = ref->conbits;
    if (q < n[0]) {
      // a'x - s = blc, s >= 0: the cost of the activity moves to s plus a constant.
      const double one = -1.0;
      conic_appendvar(ref, 1, &one, &i, 1, 0, cost, 0.0, 0.0);
      ref->cfix += ref->blc[i] * cost;
      ref->buc[i] = ref->blc[i];
      conic_setbit(bits, i, CONIC_UP);
    } else if (q < n[0] + n[1]) {
      // a'x + s = buc, s >= 0.
      const double one = 1.0;
      conic_appendvar(ref, 1, &one, &i, 1, 0, -cost, 0.0, 0.0);
      ref->cfix += ref->buc[i] * cost;
      ref->blc[i] = ref->buc[i];
      conic_setbit(bits, i, CONIC_LO);
    } else {
      // a'x - s = 0, blc <= s <= buc.
      const double one = -1.0;
      conic_appendvar(ref, 1, &one, &i, 1, 1, cost, ref->blc[i], ref->buc[i]);
      ref->blc[i] = ref->buc[i] = 0.0;
    }
    ref->cc[i] = 0.0;
    conic_setbit(bits, i, CONIC_FX);
  }
  return 0;
}

// Free variables that are no single-variable cone member go into one
// quadratic cone t >= ||x|| with a new free variable t, which restricts nothing.
int32_t freevars(conicref *ref) {
  conic_scratch scratch(ref);
  uint32_t *marked = scratch.take<uint32_t>(bitvec_words(ref->numvar + 1));
  int32_t *counts = scratch.take<int32_t>(ref->numcone + 1);
  int32_t *list = scratch.take<int32_t>(ref->numvar + 1);
  if (!marked || !counts || !list) return 1;
  conic_markconevars(ref, marked, counts);
  int32_t n = 0;
  for (int32_t j = 0; j < ref->numvar; ++j)
    if (!conic_bit(ref->varbits, j, CONIC_LO) && !conic_bit(ref->varbits, j, CONIC_UP) &&
        !bitvec_test(marked, j))
      list[n++] = j;
  if (n == 0) return 0;
  int64_t *rows = scratch.take<int64_t>(n + 1);
  if (!rows || conic_reservevars(ref, 1, 0) || conic_reserve(ref, 1, n + 1, n + 1, n + 1)) return 1;
  const int32_t t = ref->numvar;
  if (conic_pushints(ref, CHG_FREE_TO_QUADRATIC, {t, ref->numcone})) return 1;
  conic_appendvar(ref, 0, nullptr, nullptr, 0, 0, 0.0, 0.0, 0.0);
  rows[0] = conic_appendunitrow(ref, t);
  for (int32_t q = 0; q < n; ++q) rows[q + 1] = conic_appendunitrow(ref, list[q]);
  conic_appendquadratic(ref, n + 1, rows);
  return 0;
}

// The blocks of semidefinite variable j in a store, or 0 for a store without it.
int32_t numblocks(const kosm *a, int32_t j) {
  return a && j < kosm_getnumrow(a) ? kosm_getrownumblocks(a, j) : 0;
}

// Semidefinite variables of order 1 and 2 become a variable x >= 0, or three
// free variables (X00, X11, sqrt 2 X10) in a rotated quadratic cone.
int32_t smallbars(conicref *ref) {
  sysenv *sys = ref->sys;
  const kosm *bara = ref->bara, *barc = ref->barc;
  for (int32_t j = 0; j < ref->numbarvar; ++j) {
    if (bitvec_test(ref->barvarbits, j)) continue;
    const int32_t d = ref->bardim[j];
    sysenv_assert(sys, kSrc, __LINE__, d > 0);
    if (d > 2) continue;
    const int32_t nb = numblocks(bara, j);
    int64_t most = 0;
    for (int32_t q = 0; q < nb; ++q) {
      int32_t col;
      int64_t cnt;
      kosm_getblock(bara, j, q, &col, &cnt);
      most = std::max(most, cnt);
    }
    if (numblocks(barc, j) == 1) {
      int32_t col;
      int64_t cnt;
      kosm_getblock(barc, j, 0, &col, &cnt);
      most = std::max(most, cnt);
    }
    conic_scratch scratch(ref);
    int32_t *ei = scratch.take<int32_t>(most + 1), *ej = scratch.take<int32_t>(most + 1);
    double *ev = scratch.take<double>(most + 1);
    int32_t *con = scratch.take<int32_t>(3 * static_cast<int64_t>(nb) + 1);
    double *val = scratch.take<double>(3 * static_cast<int64_t>(nb) + 1);
    if (!ei || !ej || !ev || !con || !val) return 1;
    // Block q as coefficients of the new variables: X00, X11 and, for off-diagonal
    // entries counted twice in the trace product, sqrt 2 X10.
    auto coefs = [&](const kosm *a, int32_t q, double *out, bool *has) {
      int32_t col;
      int64_t cnt;
      kosm_getblock(a, j, q, &col, &cnt);
      kosm_getblockdata(a, j, q, ei, ej, ev);
      for (int64_t t = 0; t < cnt; ++t) {
        const int32_t v = ei[t] == ej[t] ? ei[t] : 2;
        out[v] += ei[t] == ej[t] ? ev[t] : ev[t] * kRoot2;
        has[v] = true;
      }
      return col;
    };
    double cost[3] = {0, 0, 0};
    bool costhas[3] = {false, false, false};
    if (numblocks(barc, j) == 1) coefs(barc, 0, cost, costhas);
    if (d == 1) {
      if (conic_reservevars(ref, 1, nb)) return 1;
      for (int32_t q = 0; q < nb; ++q) {
        double c[3] = {0, 0, 0};
        bool has[3] = {false, false, false};
        con[q] = coefs(bara, q, c, has);
        val[q] = c[0];
      }
      if (conic_pushints(ref, CHG_BAR_ONE_TO_VARIABLE, {j, ref->numvar})) return 1;
      conic_appendvar(ref, nb, val, con, 1, 0, cost[0], 0.0, 0.0);
    } else {
      if (conic_reservevars(ref, 3, 3 * static_cast<int64_t>(nb)) || conic_reserve(ref, 1, 3, 3, 3))
        return 1;
      // Entries of variable v at con/val + v*nb, counted in n[v].
      int32_t n[3] = {0, 0, 0};
      for (int32_t q = 0; q < nb; ++q) {
        double c[3] = {0, 0, 0};
        bool has[3] = {false, false, false};
        const int32_t col = coefs(bara, q, c, has);
        for (int32_t v = 0; v < 3; ++v)
          if (has[v]) {
            con[v * nb + n[v]] = col;
            val[v * nb + n[v]++] = c[v];
          }
      }
      const int32_t first = ref->numvar;
      if (conic_pushints(ref, CHG_BAR_TWO_TO_ROTATED_QUADRATIC, {j, first, ref->numcone})) return 1;
      for (int32_t v = 0; v < 3; ++v)
        conic_appendvar(ref, n[v], val + v * nb, con + v * nb, 0, 0, cost[v], 0.0, 0.0);
      sysenv_assert(sys, kSrc, __LINE__, ref->numvar == first + 3);
      int64_t rows[3];
      for (int32_t v = 0; v < 3; ++v) rows[v] = conic_appendunitrow(ref, first + v);
      conic_appendrotatedquadratic(ref, 3, rows);
    }
    bitvec_setbit(ref->barvarbits, j);
  }
  return 0;
}

}  // namespace

int32_t conic_conepass(conicref *ref) {
  sysenv *sys = ref->sys;
  int32_t res = 0;
  for (int32_t k = 0; k < ref->numcone && res == 0 && ref->prosta == 0; ++k) {
    if (!conic_inforce(ref, k)) continue;
    const conic_cone *c = conic_getcone(ref, k);
    const uint32_t ct = c->ct;
    const int32_t d = c->dim;
    switch (ct) {
      case CONE_QUAD:
      case CONE_RQUAD: res = quadratic(ref, k, ct); break;
      case CONE_PEXP: res = d == 0 ? conic_removecone(ref, k) : expcheck(ref, k); break;
      case CONE_PPOW: res = power(ref, k); break;
      case CONE_PGM:
      case CONE_ZEROVEC:
        // Rewritten or split before the reductions: only empty ones are left.
        sysenv_assert(sys, kSrc, __LINE__, d == 0);
        res = conic_removecone(ref, k);
        break;
      case CONE_PINF:
      case CONE_DINF:
        if (d == 0) {
          res = conic_removecone(ref, k);
        } else if (d <= 2) {
          res = infnormsmall(ref, k, ct == CONE_PINF ? CHG_2D_PRIMAL_INF_NORM_TO_QUADRATIC
                                                     : CHG_2D_DUAL_INF_NORM_TO_QUADRATIC);
        } else if (ct == CONE_DINF) {
          infnormcounts(ref, k);
        }
        break;
      case CONE_UPPER:
      case CONE_ZERO:
      case CONE_LOWER: res = settleone(ref, k); break;
      default: sysenv_fatal(sys, kSrc, __LINE__, "type = %d d: %d\n", static_cast<int32_t>(ct), d);
    }
  }
  return res;
}

int32_t conic_forward(const conic_input *in, conicref *ref) {
  if (conic_makecopy(ref, in)) return 1;
  int32_t res = conic_changeconetypes(ref);
  if (res == 0 && ref->prosta == 0) res = bounds(ref);
  if (res != 0 || ref->prosta != 0) return res;
  if (ref->numcone > 0) {
    res = conic_reducecones(ref);
    if (res == 0 && ref->prosta == 0) res = conic_conepass(ref);
    if (res != 0 || ref->prosta != 0) return res;
  }
  res = slacks(ref);
  if (res == 0) res = freevars(ref);
  if (res == 0) res = smallbars(ref);
  return res;
}
