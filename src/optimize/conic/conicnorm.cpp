#include "optimize/conic/conicnorm.h"

#include <cmath>

#include <kovra.h>

#include "cpub/sysenv.h"
#include "math/mathext_cone.h"
#include "optimize/conic/conicchg.h"
#include "optimize/conic/conicred.h"

static const char *const kSrc = "src/optimize/conic/conicnorm";

namespace {

const double kRoot2 = 1.4142135623730951;

// Member classes, in the order the normalised cone lists them.
enum : int32_t { BELOW = 0, ABOVE = 1, BOXED = 2, FREE = 3, CONST = 4, ZERO = 5 };

int32_t classof(const conicref *ref, const conic_members &m, int32_t i) {
  if (m.status[i] == 0) return m.cst[i] == 0 ? ZERO : CONST;
  if (m.status[i] == 2) return FREE;
  const int32_t j = m.var[i];
  const bool lo = conic_bit(ref->varbits, j, CONIC_LO), up = conic_bit(ref->varbits, j, CONIC_UP);
  const bool pos = m.coef[i] >= 0;
  if (lo && up) return BOXED;
  if (lo) return pos ? BELOW : ABOVE;
  if (up) return pos ? ABOVE : BELOW;
  return FREE;
}

// A head that is a single variable with only an upper bound and a positive
// coefficient gets the lower bound the head's nonnegativity implies.
int32_t headlower(conicref *ref, int32_t k, int32_t p, const conic_members &m) {
  if (m.status[p] != 1) return 0;
  const int32_t j = m.var[p];
  if (conic_bit(ref->varbits, j, CONIC_UP) && !conic_bit(ref->varbits, j, CONIC_LO) &&
      m.coef[p] > 0)
    return conic_addlower(ref, k, p, j, m.coef[p], m.cst[p]);
  return 0;
}

// Appends the tail (positions from `from`) to R and Q group by group, each
// group in old order: single variables with one bound (negating those bounded
// above), with two bounds, the others, non-zero constants, zero constants.
void ordertail(const int32_t *cls, int32_t from, int32_t d, int32_t *R, double *Q, int32_t *n) {
  const int32_t groups[][2] = {{BELOW, ABOVE}, {BOXED, BOXED}, {FREE, FREE}, {CONST, CONST}, {ZERO, ZERO}};
  for (const auto &g : groups)
    for (int32_t i = from; i < d; ++i)
      if (cls[i] == g[0] || cls[i] == g[1]) {
        R[*n] = i;
        Q[*n] = cls[i] == ABOVE ? -1.0 : 1.0;
        ++*n;
      }
}

bool unchanged(int32_t d, const int32_t *R, const double *Q, int32_t T, int32_t Z) {
  if (T >= 2 || Z != 0) return false;
  for (int32_t i = 0; i < d; ++i)
    if (R[i] != i || Q[i] != 1.0) return false;
  return true;
}

// Replaces cone k by a cone of type ct over the reordered members: the first
// d - T in the order R with the signs Q (negated copies for -1), then one
// constant member holding the norm of the non-zero constants when there are any.
int32_t rebuild(conicref *ref, int32_t k, uint32_t ct, int32_t kind, const conic_members &m,
                const int32_t *R, const double *Q, int32_t T, int32_t Z, conic_scratch *scratch) {
  const int32_t d = m.d, W = d - T, X = T > Z ? 1 : 0;
  sysenv_assert(ref->sys, kSrc, __LINE__, W + X > (ct == CONE_RQUAD ? 1 : 0));
  int32_t nneg = 0;
  int64_t nterm = 0;
  for (int32_t p = 0; p < W; ++p)
    if (Q[p] < 0) {
      ++nneg;
      nterm += conic_getrow(ref, m.row[R[p]]).nz;
    }
  int64_t *list = scratch->take<int64_t>(W + X);
  if (!list || conic_reserve(ref, 1, W + X, X + nneg, nterm)) return 1;
  conic_chg w;
  if (conic_chgbegin(ref, kind, 12 * static_cast<uint64_t>(d) + 20, &w)) return 1;
  conic_chgi32(&w, k);
  conic_chgi32(&w, ref->numcone);
  conic_chgi32s(&w, d, R);
  conic_chgf64s(&w, d, Q);
  conic_chgi32(&w, T);
  conic_chgi32(&w, Z);
  if (conic_chgend(&w)) return 1;
  conic_setoff(ref, k);
  for (int32_t p = 0; p < W; ++p)
    list[p] = Q[p] > 0 ? m.row[R[p]] : conic_appendscaledrow(ref, m.row[R[p]], -1.0);
  if (X) {
    double s = 0;
    for (int32_t p = W; p < d; ++p) s += m.cst[R[p]] * m.cst[R[p]];
    list[W] = conic_appendconstrow(ref, std::sqrt(s));
  }
  if (ct == CONE_QUAD)
    conic_appendquadratic(ref, W + X, list);
  else
    conic_appendrotatedquadratic(ref, W + X, list);
  return 0;
}

// Asserts that R is a permutation; seen is work space of d entries.
void checkpermutation(sysenv *sys, int32_t d, const int32_t *R, int32_t *seen) {
  for (int32_t i = 0; i < d; ++i) seen[i] = 0;
  for (int32_t i = 0; i < d; ++i) {
    sysenv_assert(sys, kSrc, __LINE__, 0 <= R[i] && R[i] < d && !seen[R[i]]);
    seen[R[i]] = 1;
  }
}

}  // namespace

int32_t conic_addlower(conicref *ref, int32_t k, int32_t p, int32_t j, double a, double c) {
  sysenv_assert(ref->sys, kSrc, __LINE__, !conic_bit(ref->varbits, j, CONIC_LO) && a > 0);
  double lb = -c / a;
  if (lb == 0) lb = 0.0;  // no negative zero in the record
  conic_chg w;
  if (conic_chgbegin(ref, CHG_ADD_LOWER, 32, &w)) return 1;
  conic_chgi32(&w, k);
  conic_chgi32(&w, p);
  conic_chgi32(&w, j);
  conic_chgf64(&w, a);
  conic_chgf64(&w, lb);
  if (conic_chgend(&w)) return 1;
  conic_setbit(ref->varbits, j, CONIC_LO);
  ref->blx[j] = lb;
  return 0;
}

int32_t conic_normalizequadratic(conicref *ref, int32_t k) {
  sysenv *sys = ref->sys;
  sysenv_assert(sys, kSrc, __LINE__, conic_getcone(ref, k)->ct == CONE_QUAD);
  if (conic_getcone(ref, k)->dim == 0) return conic_removecone(ref, k);
  conic_scratch scratch(ref);
  conic_members m;
  if (conic_evalmembers(ref, k, &scratch, &m)) return 1;
  const int32_t d = m.d;
  int32_t *cls = scratch.take<int32_t>(d), *R = scratch.take<int32_t>(d);
  double *Q = scratch.take<double>(d);
  if (!cls || !R || !Q) return 1;
  if (headlower(ref, k, 0, m)) return 1;
  // The head keeps its place whatever its class; one limited only from above
  // becomes a row member in the cone-block layout.
  cls[0] = classof(ref, m, 0);
  int32_t n = cls[0] < CONST, T = 0, Z = 0, S = 0;
  for (int32_t i = 1; i < d; ++i) {
    cls[i] = classof(ref, m, i);
    n += cls[i] < CONST;
    T += cls[i] >= CONST;
    Z += cls[i] == ZERO;
    S += cls[i] <= BOXED;
  }
  if (n == 1) {
    sysenv_printf(sys, "Singleton in normalize quadratic k: %d d: %d\n", k, d);
    sysenv_assert(sys, kSrc, __LINE__, 0);
  }
  if (n == 0) {
    // All members constant: keep the cone out if they lie in it, else a certificate.
    double *q = scratch.take<double>(d), *r = scratch.take<double>(d);
    if (!q || !r) return 1;
    double dist;
    mathext_projquadcone(sys, ref->mathenv, d, m.cst, q, r, &dist);
    if (dist <= conic_tolbound(ref)) return conic_removecone(ref, k);
    for (int32_t i = 0; i < d; ++i) q[i] = -r[i];
    return conic_certificate(ref, k, q, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER);
  }
  if (S + T == 0) return 0;
  int32_t used = 1;
  R[0] = 0;
  Q[0] = 1.0;
  ordertail(cls, 1, d, R, Q, &used);
  sysenv_assert(sys, kSrc, __LINE__, used == d);
  checkpermutation(sys, d, R, cls);
  if (unchanged(d, R, Q, T, Z)) return 0;
  return rebuild(ref, k, CONE_QUAD, CHG_NORMALIZE_QUADRATIC, m, R, Q, T, Z, &scratch);
}

int32_t conic_normalizerotatedquadratic(conicref *ref, int32_t k) {
  sysenv *sys = ref->sys;
  const conic_cone *cone = conic_getcone(ref, k);
  sysenv_assert(sys, kSrc, __LINE__, cone->ct == CONE_RQUAD);
  if (cone->dim == 0) return conic_removecone(ref, k);
  sysenv_assert(sys, kSrc, __LINE__, cone->dim >= 2);
  conic_scratch scratch(ref);
  conic_members m;
  if (conic_evalmembers(ref, k, &scratch, &m)) return 1;
  const int32_t d = m.d;
  if (headlower(ref, k, 0, m) || headlower(ref, k, 1, m)) return 1;

  if (m.status[0] == 0 && m.status[1] == 0) {
    // Constant heads c0, c1: (c0 + c1)/sqrt 2 >= ||(tail, (c0 - c1)/sqrt 2)||.
    int64_t *list = scratch.take<int64_t>(d);
    if (!list || conic_reserve(ref, 1, d, 2, 0)) return 1;
    if (conic_pushints(ref, CHG_ROTATED_QUADRATIC_TO_QUADRATIC, {k, ref->numcone})) return 1;
    conic_setoff(ref, k);
    list[0] = conic_appendconstrow(ref, (m.cst[0] + m.cst[1]) / kRoot2);
    for (int32_t i = 2; i < d; ++i) list[i - 1] = m.row[i];
    list[d - 1] = conic_appendconstrow(ref, (m.cst[0] - m.cst[1]) / kRoot2);
    conic_appendquadratic(ref, d, list);
    return 0;
  }

  int32_t *cls = scratch.take<int32_t>(d), *R = scratch.take<int32_t>(d);
  double *Q = scratch.take<double>(d);
  if (!cls || !R || !Q) return 1;
  int32_t T = 0, Z = 0;
  bool allfree = true;
  for (int32_t i = 0; i < d; ++i) {
    cls[i] = classof(ref, m, i);
    allfree = allfree && cls[i] == FREE;
    if (i >= 2) {
      T += cls[i] >= CONST;
      Z += cls[i] == ZERO;
    }
  }
  if (allfree) return 0;
  // Heads: constant, bounded below, boxed, then free or limited only from above
  // (those become row members in the cone-block layout); head 0 first within a class.
  int32_t used = 0;
  for (int32_t want : {CONST, BELOW, BOXED, FREE})
    for (int32_t h = 0; h < 2; ++h)
      if (want == CONST   ? cls[h] >= CONST
          : want == FREE ? cls[h] == FREE || cls[h] == ABOVE
                         : cls[h] == want) {
        R[used] = h;
        Q[used++] = 1.0;
      }
  ordertail(cls, 2, d, R, Q, &used);
  sysenv_assert(sys, kSrc, __LINE__, used == d);
  checkpermutation(sys, d, R, cls);
  if (unchanged(d, R, Q, T, Z)) return 0;
  return rebuild(ref, k, CONE_RQUAD, CHG_NORMALIZE_ROTATED_QUADRATIC, m, R, Q, T, Z, &scratch);
}

int32_t conic_changeprimalpowertoquadratic(conicref *ref, int32_t k) {
  const conic_cone *cone = conic_getcone(ref, k);
  sysenv_assert(ref->sys, kSrc, __LINE__, cone->ct == CONE_PPOW && cone->npar == 1);
  const int32_t d = cone->dim;
  conic_scratch scratch(ref);
  int64_t *list = scratch.take<int64_t>(d);
  if (!list) return 1;
  const int64_t *mem = conic_getmem(ref, k);
  int64_t nterm = 0;
  for (int32_t i = 0; i < d; ++i) {
    list[i] = mem[i];
    nterm += conic_getrow(ref, mem[i]).nz;
  }
  if (conic_reserve(ref, 1, d, 2, nterm)) return 1;
  if (conic_pushints(ref, CHG_PRIMAL_POWER_TO_QUADRATIC, {k, ref->numcone})) return 1;
  conic_setoff(ref, k);
  // Weight 1 on the single left member: the quadratic cone on the same members.
  conic_appendquadratic(ref, d, list);
  return 0;
}

void conic_markconevars(const conicref *ref, uint32_t *bits, int32_t *counts) {
  bitvec_clearall(ref->numvar, bits);
  for (int32_t k = 0; k < ref->numcone; ++k) {
    if (!conic_inforce(ref, k)) continue;
    const conic_cone *c = conic_getcone(ref, k);
    sysenv_assert(ref->sys, kSrc, __LINE__, c->dim >= 1);
    const int64_t *mem = conic_getmem(ref, k);
    int32_t count = 0;
    for (int32_t i = 0; i < c->dim; ++i) {
      int32_t j;
      double a, cst;
      const int32_t st = conic_evalrow(ref, mem[i], &j, &a, &cst);
      if (st == 2) {
        ++count;
      } else if (st == 1) {
        if (bitvec_test(bits, j)) {
          ++count;
        } else {
          bitvec_setbit(bits, j);
          count += !conic_bit(ref->varbits, j, CONIC_LO) && !conic_bit(ref->varbits, j, CONIC_UP);
        }
      }
    }
    counts[k] = count;
  }
}
