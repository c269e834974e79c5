/*
 * Reduces quadratic and rotated quadratic cones in which at most two members vary. Both entry
 * points drop head bounds the cone implies, evaluate the members and count the varying ones; the
 * outcome is one-member cones on the varying rows, a certificate when the constants cannot meet
 * the cone, or no reduction. A replacement goes in the order reserve, record, append, switch off:
 * a failed reserve or record then leaves the cone in force, and the record can name the first new
 * cone by the current numcone.
 */
#include "optimize/conic/conicredq.h"

#include <cmath>

#include <kovra.h>

#include "cpub/sysenv.h"
#include "math/mathext_cone.h"
#include "optimize/conic/conicchg.h"
#include "optimize/conic/conicnorm.h"
#include "optimize/conic/conicred.h"

static const char *const kSrc = "src/optimize/conic/conicredq";

namespace {

const double kRoot2 = 1.4142135623730951;

double sumsq(int32_t n, const double *x) {
  double s = 0;
  for (int32_t i = 0; i < n; ++i) s += x[i] * x[i];
  return s;
}

// Records of kinds 8 and 10: the cone, the non-constant member, the first new
// cone and every member's constant part.
int32_t pushonemember(conicref *ref, int32_t kind, int32_t k, int32_t v, const conic_members &m) {
  conic_chg w;
  if (conic_chgbegin(ref, kind, 16 + 8 * static_cast<uint64_t>(m.d), &w)) return 1;
  conic_chgi32(&w, k);
  conic_chgi32(&w, v);
  conic_chgi32(&w, ref->numcone);
  conic_chgf64s(&w, m.d, m.cst);
  return conic_chgend(&w);
}

// Member v lies in [-sqrt(s), sqrt(s)]: two one-member cones, or a zero cone
// when the interval is too thin.
void appendinterval(conicref *ref, int64_t row, double s) {
  // s = 16 gives the interval [-4, 4]. s can be slightly negative when the caller accepted
  // constants just outside the cone; the zero cone then avoids the square root.
  if (2 * s > conic_tolsquare(ref)) {
    conic_appendlowercone(ref, row, -std::sqrt(s));
    conic_appenduppercone(ref, row, std::sqrt(s));
  } else {
    conic_appendzerocone(ref, row);
  }
}

// Status keys of the variables a certificate left unknown, from their bounds
// and the bound duals it gave them.
void certkeys(conicref *ref) {
  for (int32_t j = 0; j < ref->numvar; ++j) {
    if (ref->skx[j] != KVR_SK_UNK) continue;
    const bool lo = conic_bit(ref->varbits, j, CONIC_LO), up = conic_bit(ref->varbits, j, CONIC_UP);
    const double sl = ref->slx[j], su = ref->sux[j];
    int32_t key = KVR_SK_SUPBAS;
    if (lo && !up)
      key = sl > 0 ? KVR_SK_LOW : KVR_SK_SUPBAS;
    else if (up && !lo)
      key = su > 0 ? KVR_SK_UPR : KVR_SK_SUPBAS;
    else if (lo && up && sl > 0 && su > 0)
      key = sl > su ? KVR_SK_LOW : KVR_SK_UPR;
    ref->skx[j] = key;
  }
}

int32_t infeasible(conicref *ref, int32_t k, const double *s, int32_t conesta) {
  if (conic_certificate(ref, k, s, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER)) return 1;
  ref->statusconic[k] = conesta;
  return 0;
}

}  // namespace

int32_t conic_reducequadratic(conicref *ref, int32_t k) {
  sysenv *sys = ref->sys;
  const conic_cone *cone = conic_getcone(ref, k);
  sysenv_assert(sys, kSrc, __LINE__, cone->ct == CONE_QUAD && cone->dim >= 1);
  conic_scratch scratch(ref);
  conic_members m;
  if (conic_evalmembers(ref, k, &scratch, &m)) return 1;
  const int32_t d = m.d;
  // The statuses taken above stay valid, since dropping a bound fixes no variable.
  if (m.status[0] == 1 && conic_dropheadbound(ref, m.row[0], 0)) return 1;
  int32_t nonconst = 0, v = -1;
  for (int32_t i = 0; i < d; ++i)
    if (m.status[i] != 0) {
      ++nonconst;
      v = i;
    }
  if (nonconst == 0) return conic_normalizequadratic(ref, k);
  if (nonconst >= 2) return 0;

  if (v == 0) {
    // Only the head varies: it must be at least the norm of the constant tail.
    if (conic_reserve(ref, 1, 1, 0, 0)) return 1;
    // A constant tail of 3 and 4 gives head >= 5.
    const double r = std::sqrt(sumsq(d - 1, m.cst + 1));
    if (r > 0) {
      if (pushonemember(ref, CHG_QUADRATIC_ONE_MEMBER, k, 0, m)) return 1;
      conic_appendlowercone(ref, m.row[0], r);
    } else {
      if (conic_pushints(ref, CHG_QUADRATIC_ONLY_HEAD, {k, ref->numcone})) return 1;
      conic_appendlowercone(ref, m.row[0], 0.0);
    }
    conic_setoff(ref, k);
    return 0;
  }

  // A constant head and one varying tail member v.
  double *p = scratch.take<double>(d), *q = scratch.take<double>(d), *r = scratch.take<double>(d);
  if (!p || !q || !r) return 1;
  // Zero is the value of the varying member that asks least of the head, so the cone can be met
  // exactly when p lies in it.
  for (int32_t i = 0; i < d; ++i) p[i] = i == v ? 0.0 : m.cst[i];
  double dist;
  mathext_projquadcone(sys, ref->mathenv, d, p, q, r, &dist);
  if (dist <= conic_tolproj(ref)) {
    // This is what the head leaves for the square of member v: a head of 5 and a constant 3 give
    // 25 - 9 = 16.
    const double s = m.cst[0] * m.cst[0] - sumsq(d - 1, p + 1);
    if (conic_reserve(ref, 2, 2, 0, 0)) return 1;
    if (pushonemember(ref, CHG_QUADRATIC_ONE_MEMBER, k, v, m)) return 1;
    appendinterval(ref, m.row[v], s);
    conic_setoff(ref, k);
    return 0;
  }
  // r is the polar part of p, so -r lies in the dual cone and its product with p is -||r||^2 < 0,
  // which proves the conflict. Entry v is 0 because p[v] is, so the varying row adds nothing to
  // the bound duals.
  for (int32_t i = 0; i < d; ++i) p[i] = -r[i];
  if (infeasible(ref, k, p, 8)) return 1;
  certkeys(ref);
  return 0;
}

int32_t conic_reducerotatedquadratic(conicref *ref, int32_t k) {
  sysenv *sys = ref->sys;
  if (ref->prosta) return 0;
  const conic_cone *cone = conic_getcone(ref, k);
  sysenv_assert(sys, kSrc, __LINE__, cone->ct == CONE_RQUAD && cone->dim >= 2);
  const int64_t head0 = conic_getmem(ref, k)[0], head1 = conic_getmem(ref, k)[1];
  if (conic_dropheadbound(ref, head0, 0)) return 1;
  if (ref->prosta == 0 && conic_dropheadbound(ref, head1, 0)) return 1;
  conic_scratch scratch(ref);
  conic_members m;
  if (conic_evalmembers(ref, k, &scratch, &m)) return 1;
  const int32_t d = m.d;
  const int32_t C = (m.status[0] == 0) + (m.status[1] == 0);
  int32_t T = 0, Z = 0, v = -1;
  for (int32_t i = 2; i < d; ++i) {
    if (m.status[i] != 0) {
      v = i;
    } else {
      ++T;
      Z += m.cst[i] == 0;
    }
  }
  const int32_t nonconst = d - C - T;
  if (nonconst == 0 || nonconst >= 3) return 0;
  if (nonconst == 2) {
    // With a constant head the varying pair includes a tail member, and a nonzero tail constant
    // ties the two heads through their product; neither case splits into separate bounds.
    if (C > 0 || T > Z) return 0;
    // Two varying heads and a zero tail: both heads are only nonnegative.
    if (conic_reserve(ref, 2, 2, 0, 0)) return 1;
    if (conic_pushints(ref, CHG_ROTATED_QUADRATIC_BOTH_HEADS, {k, ref->numcone})) return 1;
    conic_appendlowercone(ref, m.row[0], 0.0);
    conic_appendlowercone(ref, m.row[1], 0.0);
    conic_setoff(ref, k);
    return 0;
  }

  double *s = scratch.take<double>(d);
  if (!s) return 1;
  if (C == 2) {
    // Both heads constant: after the rotation a quadratic cone with a constant head.
    double *p = scratch.take<double>(d), *q = scratch.take<double>(d), *r = scratch.take<double>(d);
    if (!p || !q || !r) return 1;
    // The rotation turns 2 c0 c1 into p0^2 - p1^2: heads 2 and 1 give 4, so over a zero tail
    // member v lies in [-2, 2].
    p[0] = (m.cst[0] + m.cst[1]) / kRoot2;
    p[1] = (m.cst[0] - m.cst[1]) / kRoot2;
    for (int32_t i = 2; i < d; ++i) p[i] = i == v ? 0.0 : m.cst[i];
    double dist;
    mathext_projquadcone(sys, ref->mathenv, d, p, q, r, &dist);
    if (dist <= ref->tolzero) {
      const double sq = p[0] * p[0] - sumsq(d - 1, p + 1);
      if (conic_reserve(ref, 2, 2, 0, 0)) return 1;
      if (pushonemember(ref, CHG_ROTATED_QUADRATIC_ONE_MEMBER, k, v, m)) return 1;
      appendinterval(ref, m.row[v], sq);
      conic_setoff(ref, k);
      return 0;
    }
    // The rotation is its own inverse, so applying it to -r gives the duals of the original heads.
    s[0] = -(r[0] + r[1]) / kRoot2;
    s[1] = (r[1] - r[0]) / kRoot2;
    for (int32_t i = 2; i < d; ++i) s[i] = -r[i];
    return infeasible(ref, k, s, 8);
  }

  // One constant head h, the other head w varies, the tail is constant.
  const int32_t h = m.status[0] == 0 ? 0 : 1, w = 1 - h;
  const double ch = m.cst[h], S = sumsq(d - 2, m.cst + 2);
  for (int32_t i = 0; i < d; ++i) s[i] = 0;
  if (ch < 0) {
    // A dual of 1 on this head alone gives the product ch, which is negative.
    s[h] = 1;
    return infeasible(ref, k, s, 7);
  }
  if (ch == 0 && S > 0) {
    const double tol = conic_tolcert(ref);
    // The heads satisfy 2 s_h s_w = 2 S, which covers the tail's S, so s lies in the dual cone.
    // The constant head contributes 0 and the tail -S.
    s[w] = tol;
    s[h] = S / tol;
    for (int32_t i = 2; i < d; ++i) s[i] = -m.cst[i];
    return infeasible(ref, k, s, 7);
  }
  if (conic_reserve(ref, 1, 1, 0, 0)) return 1;
  double b = 0;
  if (ch > 0 && S > 0) {
    if (pushonemember(ref, CHG_ROTATED_QUADRATIC_ONE_MEMBER, k, w, m)) return 1;
    // From 2 ch w >= S: ch = 2 and S = 4 give w >= 1. With a zero tail the bound stays 0.
    b = S / (2 * ch);
  } else if (ch > 0) {
    if (conic_pushints(ref, CHG_ROTATED_QUADRATIC_ONLY_ONE_LOWER, {k, w, ref->numcone})) return 1;
  } else {
    if (conic_pushints(ref, CHG_ROTATED_QUADRATIC_ONE_HEAD, {k, h, ref->numcone})) return 1;
  }
  conic_appendlowercone(ref, m.row[w], b);
  conic_setoff(ref, k);
  return 0;
}
