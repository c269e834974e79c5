/*
 * Rewrites cones into the few types and shapes that the later steps handle. One pass walks the
 * cone list and sends each cone in force to a helper by its type. A helper reserves space, writes
 * a change record, appends replacement cones over old, scaled or new rows, and switches the old
 * cone off. Replacements join the end of the same list, so the pass reaches them as well and can
 * rewrite them further.
 */
#include "optimize/conic/conictype.h"

#include <cmath>
#include <cstring>

#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "optimize/conic/conicchg.h"

static const char *const kSrc = "src/optimize/conic/conictype";

namespace {

const double kE = 2.718281828459045;
const double kRootHalf = 0.7071067811865475;
// Applied to 2w - 1, so a weight within 5e-15 of one half counts as equal.
const double kEqualWeights = 1e-14;

// Testing the first weight is enough because two weights sum to 1. The count is checked first, so
// par is not read for other shapes.
bool equalweights(const conic_cone *c) {
  return c->npar == 2 && std::fabs(2 * c->par[0] - 1) <= kEqualWeights;
}

// The members of cone k, each checked against the affine rows, copied so that
// a reserve that moves the member pool leaves them valid.
void copymembers(const conicref *ref, int32_t k, int32_t n, int64_t *out) {
  const int64_t *mem = conic_getmem(ref, k);
  for (int32_t i = 0; i < n; ++i) {
    conic_checkrow(ref, mem[i]);
    out[i] = mem[i];
  }
}

int64_t terms(const conicref *ref, int32_t n, const int64_t *rows) {
  int64_t t = 0;
  for (int32_t i = 0; i < n; ++i) t += conic_getrow(ref, rows[i]).nz;
  return t;
}

// A free variable without costs or matrix entries, and its unit row.
int64_t appendfreevar(conicref *ref) {
  // The new variable gets the index numvar had before the append. The caller must already have
  // reserved the variable, its row and the row's single term.
  const int32_t before = ref->numvar;
  conic_appendvar(ref, 0, nullptr, nullptr, 0, 0, 0.0, 0.0, 0.0);
  sysenv_assert(ref->sys, kSrc, __LINE__, ref->numvar == before + 1);
  return conic_appendunitrow(ref, before);
}

int32_t dualexp(conicref *ref, int32_t k) {
  sysenv_assert(ref->sys, kSrc, __LINE__, conic_getcone(ref, k)->dim == 3);
  int64_t r[3];
  copymembers(ref, k, 3, r);
  if (conic_reserve(ref, 1, 3, 3, terms(ref, 3, r))) return 1;
  // The new cone's index is recorded before the append moves numcone on. A failure up to here
  // leaves cone k in force and unchanged.
  if (conic_pushints(ref, CHG_DUAL_EXP_TO_PRIMAL_EXP, {k, ref->numcone})) return 1;
  // (s0, s1, s2) in the dual cone <=> (e s0, -s2, -s1) in the primal cone.
  const int64_t rows[3] = {conic_appendscaledrow(ref, r[0], kE), conic_appendscaledrow(ref, r[2], -1.0),
                           conic_appendscaledrow(ref, r[1], -1.0)};
  // A boundary point shows the mapping: (1, -1, -1) meets 1 = 1 * exp(1 - 1) in the dual cone and
  // becomes (e, 1, 1), where e = 1 * exp(1 / 1).
  conic_appendexp(ref, rows);
  conic_setoff(ref, k);
  return 0;
}

int32_t dualpower(conicref *ref, int32_t k) {
  const conic_cone *c = conic_getcone(ref, k);
  const int32_t n = c->dim, nl = c->npar;
  const double *w = c->par;
  sysenv_assert(ref->sys, kSrc, __LINE__, nl >= 0 && nl <= n && (w || nl == 0));
  conic_scratch scratch(ref);
  int64_t *m = scratch.take<int64_t>(n);
  if (!m) return 1;
  copymembers(ref, k, n, m);
  if (conic_reserve(ref, 1, n, nl, terms(ref, nl, m))) return 1;
  // An added power cone owns its weights, and conic_free releases them, so cone k's vector is
  // copied and not shared. Until the append takes the copy over, a failure has to free it here.
  double *wnew = mathenv_allocdbl(ref->mathenv, kSrc, __LINE__, nl);
  if ((nl > 0 && !wnew) || conic_pushints(ref, CHG_DUAL_POWER_TO_PRIMAL_POWER, {k, ref->numcone})) {
    mathenv_freedbl(ref->mathenv, kSrc, __LINE__, &wnew);
    return 1;
  }
  // (s, z) in the dual cone <=> (s_0/w_0, ..., s_nl-1/w_nl-1, z) in the primal one.
  for (int32_t i = 0; i < nl; ++i) {
    // Requires nonzero weights. With weights 0.25 and 0.75, members 1 and 3 both become 4, so the
    // norm of the right members may reach 4^0.25 * 4^0.75 = 4.
    m[i] = conic_appendscaledrow(ref, m[i], 1.0 / w[i]);
    wnew[i] = w[i];
  }
  conic_appendprimalpower(ref, n, nl, wnew, m);
  conic_setoff(ref, k);
  return 0;
}

int32_t geomean(conicref *ref, int32_t k, bool dual) {
  const int32_t n = conic_getcone(ref, k)->dim;
  sysenv_assert(ref->sys, kSrc, __LINE__, n >= 2);
  conic_scratch scratch(ref);
  int64_t *m = scratch.take<int64_t>(n);
  if (!m || conic_reserve(ref, 1, n, 0, 0)) return 1;
  copymembers(ref, k, n, m);
  double *w = mathenv_allocdbl(ref->mathenv, kSrc, __LINE__, n - 1);
  const int32_t kind = dual ? CHG_DUAL_GEO_MEAN_TO_DUAL_POW : CHG_PRIMAL_GEO_MEAN_TO_PRIMAL_POW;
  if (!w || conic_pushints(ref, kind, {k, ref->numcone})) {
    mathenv_freedbl(ref->mathenv, kSrc, __LINE__, &w);
    return 1;
  }
  // For n = 3 both weights are exactly 0.5, which lets the pass turn the power cone into a rotated
  // quadratic one later. For n = 4 there are three weights of 1/3.
  for (int32_t i = 0; i < n - 1; ++i) w[i] = 1.0 / (n - 1);
  if (dual)
    conic_appenddualpower(ref, n, n - 1, w, m);
  else
    conic_appendprimalpower(ref, n, n - 1, w, m);
  conic_setoff(ref, k);
  return 0;
}

int32_t zerovec(conicref *ref, int32_t k) {
  const int32_t n = conic_getcone(ref, k)->dim;
  if (n == 0) return 0;  // removed later with the other empty cones
  if (conic_reserve(ref, n, n, 0, 0)) return 1;
  // Only the first new index is recorded, as the zero cones follow in member order: dim 3 with
  // numcone 10 gives cones 10, 11 and 12.
  if (conic_pushints(ref, CHG_SPLIT_ZERO, {k, ref->numcone})) return 1;
  // The appends write beyond the used slots, so the members stay in place.
  const int64_t *m = conic_getmem(ref, k);
  for (int32_t i = 0; i < n; ++i) {
    conic_checkrow(ref, m[i]);
    conic_appendzerocone(ref, m[i]);
  }
  conic_setoff(ref, k);
  return 0;
}

int32_t freecone(conicref *ref, int32_t k) {
  if (conic_pushints(ref, CHG_REMOVE_FREE, {k})) return 1;
  conic_setoff(ref, k);
  return 0;
}

// k > 2 left members: a chain of k - 1 power cones with two left members each,
// linked by k - 2 new variables t_i (unit rows u_i):
//   t_1 <= m_0^w_0 ... ,  t_i <= m_i^(w_i/rho_i) t_(i+1)^(1 - w_i/rho_i),
// rho_i = 1 - w_0 - ... - w_(i-1), whose product is the product of all m_i^w_i.
int32_t chainsplit(conicref *ref, int32_t k) {
  sysenv *sys = ref->sys;
  sysenv_assert(sys, kSrc, __LINE__, conic_inforce(ref, k));
  const conic_cone *c = conic_getcone(ref, k);
  const int32_t n = c->dim, nl = c->npar;
  const double *w = c->par;
  sysenv_assert(sys, kSrc, __LINE__, nl > 2 && nl <= n);
  const int32_t nt = nl - 2;
  // The first cone holds two left members and all right members, and each of the nt others holds
  // three members. For nl = 4 and n = 5 that is 3 cones, 3 + 6 = 9 members and 2 linking
  // variables.
  if (conic_reserve(ref, nl - 1, (n - nl + 2) + 3 * static_cast<int64_t>(nt), nt, nt) ||
      conic_reservevars(ref, nt, 0))
    return 1;
  conic_scratch scratch(ref);
  int64_t *m = scratch.take<int64_t>(2 * static_cast<int64_t>(n));
  double *wv[64];
  double **wnew = nl - 1 <= 64 ? wv : scratch.take<double *>(nl - 1);
  if (!m || !wnew) return 1;
  int32_t got = 0;
  while (got < nl - 1 && (wnew[got] = mathenv_allocdbl(ref->mathenv, kSrc, __LINE__, 2))) ++got;
  const int32_t first = ref->numcone;
  if (got < nl - 1 || conic_pushints(ref, CHG_POWER_TO_TWO_LEFT, {k, first, ref->numvar})) {
    // got counts the vectors really made, so exactly those are freed, whichever of the two steps
    // failed.
    for (int32_t i = 0; i < got; ++i) mathenv_freedbl(ref->mathenv, kSrc, __LINE__, &wnew[i]);
    return 1;
  }
  copymembers(ref, k, n, m);
  int64_t *list = m + n;
  const int64_t u1 = ref->numafe;  // u_i is row u1 + i - 1
  for (int32_t i = 0; i < nt; ++i) appendfreevar(ref);

  // t_1 stands in for all left members after m_0 and carries their total weight, 1 - w_0.
  list[0] = m[0];
  list[1] = u1;
  for (int32_t i = nl; i < n; ++i) list[i - nl + 2] = m[i];
  wnew[0][0] = w[0];
  wnew[0][1] = 1 - w[0];
  conic_appendprimalpower(ref, n - nl + 2, 2, wnew[0], list);
  double rho = 1 - w[0];
  // Here rho is the weight still to be shared out. Weights 0.2, 0.2, 0.3, 0.3 give a first cone
  // (0.2, 0.8), then q = 0.2 / 0.8 = 0.25, and rho = 0.6 makes the last cone (0.5, 0.5).
  // Multiplied through, m_1 gets 0.8 * 0.25 = 0.2 and m_2 gets 0.8 * 0.75 * 0.5 = 0.3. With three
  // left members the loop does not run.
  for (int32_t i = 1; i <= nl - 3; ++i) {
    const double q = w[i] * (1 / rho);
    const int64_t members[3] = {m[i], u1 + i, u1 + i - 1};
    wnew[i][0] = q;
    wnew[i][1] = 1 - q;
    conic_appendprimalpower(ref, 3, 2, wnew[i], members);
    rho -= w[i];
  }
  const int64_t last[3] = {m[nl - 2], m[nl - 1], u1 + nt - 1};
  wnew[nl - 2][0] = w[nl - 2] * (1 / rho);
  wnew[nl - 2][1] = w[nl - 1] * (1 / rho);
  conic_appendprimalpower(ref, 3, 2, wnew[nl - 2], last);
  conic_setoff(ref, k);

  // The limit is computed from first and not from numcone, because the rewrites append cones of
  // their own that need no test.
  for (int32_t q = first; q < first + nl - 1; ++q)
    if (equalweights(conic_getcone(ref, q))) {
      const int32_t res = conic_changeprimalpowertorotatedquadratic(ref, q);
      if (res) return res;
    }
  return 0;
}

// At most two left members and two or more right members: a power cone on the
// left members and a new variable t, and a quadratic cone t >= ||right members||.
int32_t rightsplit(conicref *ref, int32_t k) {
  const conic_cone *c = conic_getcone(ref, k);
  const int32_t n = c->dim, nl = c->npar;
  const double *w = c->par;
  // For n = 5 and nl = 2 the results are the power cone (m_0, m_1, t) and the quadratic cone (t,
  // m_2, m_3, m_4), together n + 2 = 7 members.
  if (conic_reserve(ref, 2, n + 2, 1, 1) || conic_reservevars(ref, 1, 0)) return 1;
  conic_scratch scratch(ref);
  int64_t *m = scratch.take<int64_t>(2 * static_cast<int64_t>(n));
  if (!m) return 1;
  double *wnew = mathenv_allocdbl(ref->mathenv, kSrc, __LINE__, nl);
  if ((nl > 0 && !wnew) || conic_pushints(ref, CHG_POWER_SPLIT_RIGHT, {k, ref->numcone, ref->numvar})) {
    mathenv_freedbl(ref->mathenv, kSrc, __LINE__, &wnew);
    return 1;
  }
  copymembers(ref, k, n, m);
  int64_t *list = m + n;
  const int64_t u = appendfreevar(ref);
  for (int32_t i = 0; i < nl; ++i) {
    list[i] = m[i];
    wnew[i] = w[i];
  }
  list[nl] = u;
  conic_appendprimalpower(ref, nl + 1, nl, wnew, list);
  list[0] = u;
  for (int32_t i = nl; i < n; ++i) list[i - nl + 1] = m[i];
  conic_appendquadratic(ref, n - nl + 1, list);
  conic_setoff(ref, k);
  return 0;
}

int32_t primalpower(conicref *ref, int32_t k) {
  const conic_cone *c = conic_getcone(ref, k);
  sysenv_assert(ref->sys, kSrc, __LINE__, c->npar >= 0);
  // Equal weights are tested first because a rotated quadratic cone takes several right members
  // without a split. A chain can leave several right members on its first cone; if that one stays
  // a power cone, the pass splits it when it gets there.
  if (equalweights(c)) return conic_changeprimalpowertorotatedquadratic(ref, k);
  if (c->npar > 2) return chainsplit(ref, k);
  if (c->npar + 1 < c->dim) return rightsplit(ref, k);
  return 0;
}

}  // namespace

// m_0^(1/2) m_1^(1/2) >= ||z|| <=> 2 (m_0/sqrt 2)(m_1/sqrt 2) >= ||z||^2, m_0, m_1 >= 0.
int32_t conic_changeprimalpowertorotatedquadratic(conicref *ref, int32_t k) {
  sysenv *sys = ref->sys;
  sysenv_assert(sys, kSrc, __LINE__, conic_inforce(ref, k));
  const int32_t n = conic_getcone(ref, k)->dim;
  sysenv_assert(sys, kSrc, __LINE__, n >= 2);
  conic_scratch scratch(ref);
  int64_t *m = scratch.take<int64_t>(n);
  if (!m) return 1;
  copymembers(ref, k, n, m);
  if (conic_reserve(ref, 1, n, 2, terms(ref, n, m))) return 1;
  const int32_t knew = ref->numcone;
  if (conic_pushints(ref, CHG_PRIMAL_POWER_TO_ROTATED_QUADRATIC, {k, knew})) return 1;
  conic_setoff(ref, k);
  // With members 2 and 8 the old limit on the norm is sqrt(16) = 4. Scaled they are about 1.414
  // and 5.657, and twice their product is 16 = 4^2.
  m[0] = conic_appendscaledrow(ref, m[0], kRootHalf);
  m[1] = conic_appendscaledrow(ref, m[1], kRootHalf);
  conic_appendrotatedquadratic(ref, n, m);
  sysenv_assert(sys, kSrc, __LINE__, !conic_inforce(ref, k) && conic_inforce(ref, knew));
  return 0;
}

int32_t conic_changeconetypes(conicref *ref) {
  if (ref->numcone == 0) return 0;
  int32_t res = 0;
  // numcone is read anew each round, which is what brings appended cones into the pass. A dual
  // geometric mean cone of dimension 5 becomes a dual power cone, then a primal one with four
  // weights of 0.25, then a chain of three cones.
  for (int32_t k = 0; k < ref->numcone; ++k) {
    if (res || ref->prosta) return res;
    if (!conic_inforce(ref, k)) continue;
    switch (conic_getcone(ref, k)->ct) {
      case CONE_DEXP: res = dualexp(ref, k); break;
      case CONE_PPOW: res = primalpower(ref, k); break;
      case CONE_DPOW: res = dualpower(ref, k); break;
      case CONE_PGM: res = geomean(ref, k, false); break;
      case CONE_DGM: res = geomean(ref, k, true); break;
      case CONE_ZEROVEC: res = zerovec(ref, k); break;
      case CONE_FREE: res = freecone(ref, k); break;
      default: break;
    }
  }
  // Also reports a failure on the last cone, which the test at the top of the loop no longer gets
  // to see.
  return res;
}
