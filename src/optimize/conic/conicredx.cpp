/*
 * Looks at one cone at a time and uses the constants among its members to shrink or settle it. The
 * power handler evaluates the members into scratch space and branches on which of them are
 * constant. Where it replaces the cone it reserves space, writes the change record, appends the
 * one-member cones and only then switches the old cone off. Its asserts rely on the type rewrites
 * having run first.
 */
#include "optimize/conic/conicredx.h"

#include <algorithm>
#include <cmath>

#include <kovra.h>

#include "cpub/sysenv.h"
#include "math/mathext_cone.h"
#include "optimize/conic/conicchg.h"
#include "optimize/conic/conicnorm.h"
#include "optimize/conic/conicred.h"

static const char *const kSrc = "src/optimize/conic/conicredx";

int32_t conic_reduceexp(conicref *ref, int32_t k) {
  const conic_cone *c = conic_getcone(ref, k);
  sysenv_assert(ref->sys, kSrc, __LINE__, c->ct == CONE_PEXP && c->dim == 3);
  const int64_t head0 = conic_getmem(ref, k)[0], head1 = conic_getmem(ref, k)[1];
  if (conic_dropheadbound(ref, head0, 1)) return 1;
  return conic_dropheadbound(ref, head1, 1);
}

int32_t conic_reduceinfnorm(conicref *ref, int32_t k) {
  const conic_cone *c = conic_getcone(ref, k);
  sysenv_assert(ref->sys, kSrc, __LINE__, (c->ct == CONE_PINF || c->ct == CONE_DINF) && c->dim >= 1);
  return conic_dropheadbound(ref, conic_getmem(ref, k)[0], 0);
}

int32_t conic_reducepower(conicref *ref, int32_t k) {
  sysenv *sys = ref->sys;
  const conic_cone *cone = conic_getcone(ref, k);
  sysenv_assert(sys, kSrc, __LINE__, cone->ct == CONE_PPOW);
  const int32_t d = cone->dim, nl = cone->npar;
  const double *alpha = cone->par;
  if (d == 0) return conic_removecone(ref, k);
  if (nl == 1) return conic_changeprimalpowertoquadratic(ref, k);
  // The rewrites left two left members of unequal weight and one right member.
  sysenv_assert(sys, kSrc, __LINE__, nl == 2 && d <= 3);
  sysenv_assert(sys, kSrc, __LINE__, std::fabs(2 * alpha[0] - 1) > 1e-14);

  conic_scratch scratch(ref);
  conic_members m;
  double *s = scratch.take<double>(d);
  if (!s || conic_evalmembers(ref, k, &scratch, &m)) return 1;
  for (int32_t i = 0; i < d; ++i) s[i] = 0;
  int32_t negative = 0;
  // A left member fixed below zero leaves the cone no point. With constant -2 and s = 1 there, the
  // weighted sum is -2, while points of the cone give at least 0.
  for (int32_t i = 0; i < nl; ++i)
    if (m.status[i] == 0 && m.cst[i] < 0) {
      s[i] = 1;
      ++negative;
    }
  if (negative > 0)
    return conic_certificate(ref, k, s, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER);

  int32_t A = 0;
  for (int32_t i = 0; i < d; ++i) A += m.status[i] == 0;
  if (A == d) {
    double *q = scratch.take<double>(d), *r = scratch.take<double>(d);
    if (!q || !r) return 1;
    double dist;
    sysenv_assert(sys, kSrc, __LINE__, mathext_projppowcone(sys, ref->mathenv, d, nl, alpha, m.cst, q, r, &dist) == 0);
    if (dist <= conic_tolbound(ref)) return conic_removecone(ref, k);
    for (int32_t i = 0; i < d; ++i) s[i] = -r[i];
    return conic_certificate(ref, k, s, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER);
  }
  if (A != 2 || d != 3) return 0;

  if (m.status[2] != 0) {
    // Both left members constant: |right| <= B = c0^a0 c1^a1.
    const double c0 = m.cst[0], c1 = m.cst[1];
    // Negative constants have returned above, so this catches a zero, which would make B zero and
    // pin the right member to 0.
    if (c0 <= 0 || c1 <= 0) {
      s[c0 <= 0 ? 0 : 1] = 1;
      return conic_certificate(ref, k, s, KVR_PRO_STA_ILL_POSED, KVR_SOL_STA_PRIM_ILLPOSED_CER);
    }
    // With weights 0.25 and 0.75 and constants 16 and 1, B = 2 * 1 = 2, so the right member may
    // range from -2 to 2.
    const double B = std::pow(c0, alpha[0]) * std::pow(c1, alpha[1]);
    if (conic_reserve(ref, 2, 2, 0, 0)) return 1;
    conic_chg w;
    if (conic_chgbegin(ref, CHG_PRIMAL_POWER_TWO_FIXED_LEFT, 28, &w)) return 1;
    conic_chgi32(&w, k);
    // This is the index of the first cone appended below, so it has to be read before the appends.
    conic_chgi32(&w, ref->numcone);
    conic_chgf64(&w, c0);
    conic_chgf64(&w, c1);
    if (conic_chgend(&w)) return 1;
    conic_appendlowercone(ref, m.row[2], -B);
    conic_appenduppercone(ref, m.row[2], B);
    conic_setoff(ref, k);
    return 0;
  }

  // Left member h and the right member constant, left member v varies:
  // x_v^a_v >= |c2| c_h^-a_h.
  const int32_t h = m.status[0] == 0 ? 0 : 1, v = 1 - h;
  const double ch = m.cst[h], c2 = m.cst[2];
  // When both constants are 0 the cone only asks x_v >= 0, so that case goes on and gets b = 0.
  if (ch <= 0 && c2 != 0) {
    s[h] = 1;
    return conic_certificate(ref, k, s, KVR_PRO_STA_ILL_POSED, KVR_SOL_STA_PRIM_ILLPOSED_CER);
  }
  if (conic_reserve(ref, 1, 1, 0, 0)) return 1;
  conic_chg w;
  if (conic_chgbegin(ref, CHG_PRIMAL_POWER_TO_LOWER, 32, &w)) return 1;
  conic_chgi32(&w, k);
  conic_chgi32(&w, v);
  conic_chgi32(&w, ref->numcone);
  conic_chgf64(&w, ch);
  conic_chgf64(&w, c2);
  if (conic_chgend(&w)) return 1;
  // The floor of 1e-14 keeps a zero c_h from producing 0 times infinity. With weights 0.75 on h
  // and 0.25 on v, c_h = 16 and c2 = 4: 16^-0.75 = 1/8, times 4 is 0.5, and 0.5^4 = 0.0625.
  const double b = std::pow(std::fabs(c2) * std::pow(std::max(ch, 1e-14), -alpha[h]), 1 / alpha[v]);
  conic_appendlowercone(ref, m.row[v], b);
  conic_setoff(ref, k);
  return 0;
}
