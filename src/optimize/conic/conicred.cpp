/*
 * Works through a stack of cones and shrinks the problem one cone at a time. conic_reducecones
 * pushes the cones with few varying members; the handler of a popped cone may switch it off,
 * change a bound, append simpler cones or settle the problem with a certificate. Appended cones
 * return to the stack, so a quadratic cone can become a one-member cone, then a bound, then a
 * fixed variable. Pass keeps the counts and lists that carry such a fixing to the other cones.
 * Change records are stored before the state they describe is altered, because they hold old
 * bounds.
 */
#include "optimize/conic/conicred.h"

#include <cmath>
#include <cstring>

#include <kovra.h>

#include "cpub/sysenv.h"
#include "optimize/conic/conicchg.h"
#include "optimize/conic/conicredq.h"
#include "optimize/conic/conicredx.h"
#include "optimize/conic/conicref.h"

static const char *const kSrc = "src/optimize/conic/conicred";

int32_t conic_evalrow(const conicref *ref, int64_t e, int32_t *j, double *a, double *c) {
  const conic_rowview row = conic_getrow(ref, e);
  int32_t nfree = 0;
  double cst = row.g;
  *j = -1;
  *a = 0;
  for (int32_t t = 0; t < row.nz; ++t) {
    const int32_t v = row.idx[t];
    if (conic_bit(ref->varbits, v, CONIC_FX)) {
      // A fixed variable has equal bounds, so the lower one serves as its value; code that sets
      // CONIC_FX must keep them equal.
      cst += row.val[t] * ref->blx[v];
    } else if (row.val[t] != 0) {
      ++nfree;
      *j = v;
      *a = row.val[t];
    }
  }
  *c = cst;
  // With two or more free terms j and a describe just the last one met, so they give the row's
  // slope only when the result is 1.
  return nfree < 2 ? nfree : 2;
}

int32_t conic_evalmembers(conicref *ref, int32_t k, conic_scratch *scratch, conic_members *m) {
  const int32_t d = conic_getcone(ref, k)->dim;
  m->d = d;
  m->row = scratch->take<int64_t>(d);
  m->status = scratch->take<int32_t>(d);
  m->var = scratch->take<int32_t>(d);
  m->coef = scratch->take<double>(d);
  m->cst = scratch->take<double>(d);
  if (!m->row || !m->status || !m->var || !m->coef || !m->cst) return 1;
  const int64_t *mem = conic_getmem(ref, k);
  // These values are a snapshot: fixing a variable makes them stale, while dropping a bound does
  // not, since conic_evalrow tests CONIC_FX alone.
  for (int32_t i = 0; i < d; ++i) {
    m->row[i] = mem[i];
    m->status[i] = conic_evalrow(ref, mem[i], &m->var[i], &m->coef[i], &m->cst[i]);
  }
  return 0;
}

int32_t conic_removecone(conicref *ref, int32_t k) {
  if (conic_pushints(ref, CHG_REMOVE_CONE, {k})) return 1;
  conic_setoff(ref, k);
  return 0;
}

int32_t conic_removeredundantcone(conicref *ref, int32_t k) {
  if (conic_pushints(ref, CHG_REMOVE_REDUNDANT_CONE, {k})) return 1;
  conic_setoff(ref, k);
  return 0;
}

namespace {

// Records of kinds 17 and 18: a variable and the bound it loses.
int32_t pushbound(conicref *ref, int32_t kind, int32_t j, double old) {
  conic_chg w;
  if (conic_chgbegin(ref, kind, 16, &w)) return 1;
  conic_chgi32(&w, j);
  conic_chgf64(&w, old);
  return conic_chgend(&w);
}

// Records of kinds 19, 21, 23 and 24: cone, variable, its bound state, then
// the old bounds the change overwrites.
int32_t pushfromcone(conicref *ref, int32_t kind, int32_t k, int32_t j, int32_t nold,
                     double old0, double old1) {
  conic_chg w;
  if (conic_chgbegin(ref, kind, 13 + 8 * nold, &w)) return 1;
  conic_chgi32(&w, k);
  conic_chgi32(&w, j);
  // The flags must be read before the caller sets new ones. They tell whether an old bound was in
  // force, because bux[j] is stored even when j had no upper bound.
  conic_chgbyte(&w, conic_varflags(ref, j));
  conic_chgf64(&w, old0);
  if (nold == 2) conic_chgf64(&w, old1);
  return conic_chgend(&w);
}

void setfixed(conicref *ref, int32_t j) {
  conic_setbit(ref->varbits, j, CONIC_LO);
  conic_setbit(ref->varbits, j, CONIC_UP);
  conic_setbit(ref->varbits, j, CONIC_FX);
}

}  // namespace

int32_t conic_removelower(conicref *ref, int32_t j) {
  if (pushbound(ref, CHG_REMOVE_LOWER, j, ref->blx[j])) return 1;
  conic_clearbit(ref->varbits, j, CONIC_LO);
  return 0;
}

int32_t conic_dropheadbound(conicref *ref, int64_t e, int32_t allowupper) {
  int32_t j;
  double a, c;
  // The bound may go only because the cone keeps this row nonnegative, so a replacement for the
  // cone must keep that condition. A row without exactly one free term is left alone.
  if (conic_evalrow(ref, e, &j, &a, &c) != 1) return 0;
  // The head a x_j + c >= 0 bounds x_j by -c/a: from below when a > 0, from
  // above when a < 0. A zero coefficient implies nothing.
  if (a > 0) {
    // For 2 x_j - 6 >= 0 the head gives x_j >= 3: a lower bound of 1 or 3 adds nothing and goes,
    // while a bound of 4 is tighter and stays.
    if (conic_bit(ref->varbits, j, CONIC_LO) && -c / a >= ref->blx[j])
      return conic_removelower(ref, j);
  } else if (a < 0 && allowupper) {
    if (conic_bit(ref->varbits, j, CONIC_UP) && -c / a <= ref->bux[j]) {
      if (pushbound(ref, CHG_REMOVE_UPPER, j, ref->bux[j])) return 1;
      conic_clearbit(ref->varbits, j, CONIC_UP);
    }
  }
  return 0;
}

int32_t conic_certificate(conicref *ref, int32_t k, const double *s, int32_t prosta,
                          int32_t solsta) {
  if (conic_allocresult(ref)) return 1;
  // The bound duals below are accumulated, so they have to start from a cleared result.
  conic_clearsolution(ref);
  const conic_cone *c = conic_getcone(ref, k);
  const int64_t *mem = conic_getmem(ref, k);
  for (int32_t i = 0; i < c->dim; ++i) {
    ref->doty[c->first + i] = s[i];
    const conic_rowview row = conic_getrow(ref, mem[i]);
    for (int32_t t = 0; t < row.nz; ++t) {
      const double v = -row.val[t] * s[i];
      // The split keeps slx - sux equal to minus the sum of a s, with nonnegative additions to
      // both. For a = 2, s = -1 raises slx by 2 and s = 1 raises sux by 2.
      if (v >= 0)
        ref->slx[row.idx[t]] += v;
      else
        ref->sux[row.idx[t]] -= v;
    }
  }
  // Setting prosta is what ends the loop in conic_reducecones; the return value stays 0 because a
  // settled problem is not an error.
  ref->prosta = prosta;
  ref->solsta = solsta;
  return 0;
}

namespace {

// f <= b on the single member f = a x_j + c.
int32_t upper(conicref *ref, int32_t k, int32_t *fixed) {
  const conic_cone *cone = conic_getcone(ref, k);
  const int64_t e = conic_getmem(ref, k)[0];
  const double b = cone->val;
  int32_t j;
  double a, c;
  // No free term, or a coefficient that is not positive: no outcome is defined.
  if (conic_evalrow(ref, e, &j, &a, &c) != 1 || !(a > 0)) return 0;
  // Dividing by a positive a keeps the direction: 2 x_j + 1 <= 7 gives x_j <= 3.
  const double h = (b - c) / a;
  const bool lo = conic_bit(ref->varbits, j, CONIC_LO), up = conic_bit(ref->varbits, j, CONIC_UP);
  const double tol = conic_tolbound(ref);
  if (lo && h < ref->blx[j] - tol) {
    // With s = -1 the certificate puts a on slx[j], and the conflict it shows is a blx[j] - (b -
    // c) > 0. With a = 2, b - c = 6 and a lower bound of 4 that is 8 - 6 = 2.
    const double s = -1;
    if (conic_certificate(ref, k, &s, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER)) return 1;
    // General marks first, then the entries of cone k and variable j over them; all of it follows
    // conic_certificate, which clears the result.
    for (int32_t i = 0; i < ref->numcon; ++i) ref->skc[i] = KVR_SK_SUPBAS;
    for (int32_t v = 0; v < ref->numvar; ++v) ref->skx[v] = KVR_SK_SUPBAS;
    for (int32_t q = 0; q < ref->numcone; ++q) ref->statusconic[q] = 7;
    ref->statusconic[k] = 8;
    ref->skx[j] = KVR_SK_LOW;
    return 0;
  }
  if (up && h >= ref->bux[j]) return conic_removeredundantcone(ref, k);
  if (pushfromcone(ref, CHG_UPPER_FROM_CONE, k, j, 1, ref->bux[j], 0)) return 1;
  ref->bux[j] = h;
  conic_setbit(ref->varbits, j, CONIC_UP);
  conic_setoff(ref, k);
  // h may lie below blx[j] by up to tol after passing the test above, so bounds that meet or cross
  // slightly end in a fixing. Reporting j lets the driver update the other cones.
  if (lo && ref->bux[j] <= ref->blx[j] + tol) {
    if (conic_fixvar(ref, j)) return 1;
    *fixed = j;
  }
  return 0;
}

// f >= b.
int32_t lower(conicref *ref, int32_t k, int32_t *fixed) {
  const conic_cone *cone = conic_getcone(ref, k);
  const int64_t e = conic_getmem(ref, k)[0];
  const double b = cone->val;
  int32_t j;
  double a, c;
  const int32_t st = conic_evalrow(ref, e, &j, &a, &c);
  if (st == 0) {
    if (c >= b - ref->tolzero) {
      if (conic_pushints(ref, CHG_LOWER_ALL_FIXED, {k})) return 1;
      conic_setoff(ref, k);
    }
    return 0;
  }
  if (st == 2 || !(a > 0)) return 0;
  const double l = (b - c) / a;
  const bool lo = conic_bit(ref->varbits, j, CONIC_LO), up = conic_bit(ref->varbits, j, CONIC_UP);
  const double tol = conic_tolbound(ref);
  if (up) {
    if (l > ref->bux[j] + tol) {
      // The mirror of upper: s = 1 puts a on sux[j], and the conflict is (b - c) - a bux[j] > 0.
      const double s = 1;
      if (conic_certificate(ref, k, &s, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER))
        return 1;
      ref->statusconic[k] = 8;
      ref->skx[j] = KVR_SK_UPR;
      return 0;
    }
    // l lies at most tol above bux[j] or close beneath it, and the midpoint splits the gap: if tol
    // allows, l = 3 and an upper bound of 3.0002 give 3.0001. Both old bounds are recorded because
    // both are overwritten.
    if (ref->bux[j] - l <= tol) {
      sysenv_printf(ref->sys, "1. Fixing j: %d\n", j);
      if (pushfromcone(ref, CHG_LOWER_FIXES_VARIABLE, k, j, 2, ref->blx[j], ref->bux[j])) return 1;
      ref->blx[j] = ref->bux[j] = (l + ref->bux[j]) / 2;
      setfixed(ref, j);
      conic_setoff(ref, k);
      *fixed = j;
      return 0;
    }
  }
  // conic_dropheadbound may have removed the lower bound earlier, so blx[j] counts only while its
  // flag is set.
  if (!lo || l > ref->blx[j]) {
    if (pushfromcone(ref, CHG_LOWER_FROM_CONE, k, j, 1, ref->blx[j], 0)) return 1;
    ref->blx[j] = l;
    conic_setbit(ref->varbits, j, CONIC_LO);
    conic_setoff(ref, k);
    return 0;
  }
  return conic_removeredundantcone(ref, k);
}

// f = 0.
int32_t zero(conicref *ref, int32_t k, int32_t *fixed) {
  const int64_t e = conic_getmem(ref, k)[0];
  int32_t j;
  double a, c;
  const int32_t st = conic_evalrow(ref, e, &j, &a, &c);
  if (st == 0) {
    if (std::fabs(c) > ref->tolzero) {
      // The dual objective of the certificate is -c s: s takes the sign opposite to c.
      const double s = c > 0 ? -1.0 : 1.0;
      return conic_certificate(ref, k, &s, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER);
    }
    if (conic_pushints(ref, CHG_ZERO_ALL_FIXED, {k})) return 1;
    conic_setoff(ref, k);
    return 0;
  }
  if (st == 2 || a == 0) return 0;
  const double v = -c / a, tol = conic_tolbound(ref);
  const uint32_t *bits = ref->varbits;
  // The value may pass a bound by up to tol and is then stored as it is, not clipped. For 2 x_j -
  // 6 = 0 it is 3.
  if ((!conic_bit(bits, j, CONIC_LO) || v >= ref->blx[j] - tol) &&
      (!conic_bit(bits, j, CONIC_UP) || v <= ref->bux[j] + tol) && !conic_bit(bits, j, CONIC_FX)) {
    if (pushfromcone(ref, CHG_ZERO_FIXES_VARIABLE, k, j, 2, ref->blx[j], ref->bux[j])) return 1;
    ref->blx[j] = ref->bux[j] = v;
    setfixed(ref, j);
    conic_setoff(ref, k);
    *fixed = j;
  }
  return 0;
}

// Work structures of one pass.
struct Pass {
  conicref *ref;
  sysenv *sys;
  int32_t cap = 0;  // size of the per-cone arrays
  int32_t *nconst = nullptr;  // constant members per cone
  int32_t *stack = nullptr;
  int32_t top = 0;
  uint32_t *waiting = nullptr;  // cone is on the stack
  int64_t *occbeg = nullptr;    // numvar + 1 starts into occrow
  int64_t *occrow = nullptr;    // rows of each variable's terms, in row order
  // propagate keeps this in step with CONIC_FX. A variable occurring twice in a row counts twice
  // here and in occrow, so the two agree.
  int32_t *nfree = nullptr;     // terms on free variables per row
  int32_t *memcount = nullptr;  // cones in force per row
  int64_t *membeg = nullptr;    // row e owns twice its first count of slots
  int32_t *memcone = nullptr;

  explicit Pass(conicref *r) : ref(r), sys(r->sys) {}
  // Runs on each return from conic_reducecones once the Pass exists. The arrays are owned through
  // raw pointers, so copying a Pass would free them twice.
  ~Pass() {
    for (void *p : {static_cast<void *>(nconst), static_cast<void *>(stack),
                    static_cast<void *>(waiting), static_cast<void *>(occbeg),
                    static_cast<void *>(occrow), static_cast<void *>(nfree),
                    static_cast<void *>(memcount), static_cast<void *>(membeg),
                    static_cast<void *>(memcone)})
      sysenv_free(sys, kSrc, __LINE__, p);
  }

  // (Re)sizes the per-cone arrays to the cone capacity, keeping their contents.
  bool fitcones() {
    const int32_t n = ref->maxnumcone;
    if (n <= cap) return true;
    auto *a = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, n);
    auto *s = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, n);
    auto *w = sysenv_callocn<uint32_t>(sys, kSrc, __LINE__, bitvec_words(n));
    // The new arrays are all obtained before the old ones are released, so a failure leaves the
    // Pass as it was.
    if (!a || !s || !w) {
      sysenv_free(sys, kSrc, __LINE__, a);
      sysenv_free(sys, kSrc, __LINE__, s);
      sysenv_free(sys, kSrc, __LINE__, w);
      return false;
    }
    if (cap > 0) {
      std::memcpy(a, nconst, cap * sizeof(int32_t));
      std::memcpy(s, stack, top * sizeof(int32_t));
      bitvec_copy(cap, waiting, w);
    }
    sysenv_free(sys, kSrc, __LINE__, nconst);
    sysenv_free(sys, kSrc, __LINE__, stack);
    sysenv_free(sys, kSrc, __LINE__, waiting);
    nconst = a;
    stack = s;
    waiting = w;
    cap = n;
    return true;
  }

  // Every push marks the cone as waiting, so no cone is on the stack twice;
  // a popped cone may come back when later fixings leave it one free member.
  void push(int32_t k) {
    sysenv_assert(sys, kSrc, __LINE__, top < cap && !bitvec_test(waiting, k));
    bitvec_setbit(waiting, k);
    stack[top++] = k;
  }
  int32_t pop() {
    const int32_t k = stack[--top];
    bitvec_clearbit(waiting, k);
    return k;
  }

  int32_t countconst(int32_t k) const {
    const conic_cone *c = conic_getcone(ref, k);
    const int64_t *mem = conic_getmem(ref, k);
    int32_t n = 0;
    for (int32_t i = 0; i < c->dim; ++i) {
      int32_t j;
      double a, cst;
      if (conic_evalrow(ref, mem[i], &j, &a, &cst) == 0) ++n;
    }
    return n;
  }

  bool build() {
    // Called once, after the first sweep has found work. On failure the arrays already made are
    // left to the destructor.
    const int32_t n = ref->numvar;
    const int64_t m = ref->numafe;
    occbeg = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, n + 1);
    nfree = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, m > 0 ? m : 1);
    memcount = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, m > 0 ? m : 1);
    membeg = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, m + 1);
    if (!occbeg || !nfree || !memcount || !membeg) return false;
    // Terms with a zero coefficient are left out, as conic_evalrow leaves them.
    for (int64_t e = 0; e < m; ++e) {
      const conic_rowview row = conic_getrow(ref, e);
      for (int32_t t = 0; t < row.nz; ++t) {
        if (row.val[t] == 0) continue;
        ++occbeg[row.idx[t] + 1];
        if (!conic_bit(ref->varbits, row.idx[t], CONIC_FX)) ++nfree[e];
      }
    }
    // The counts sit one place up, so the running sum turns them into starts: counts 2 and 1
    // become 0, 2, 3.
    for (int32_t j = 0; j < n; ++j) occbeg[j + 1] += occbeg[j];
    occrow = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, occbeg[n] > 0 ? occbeg[n] : 1);
    if (!occrow) return false;
    {
      // Fill each variable's list in row order, advancing its start, then shift back.
      for (int64_t e = 0; e < m; ++e) {
        const conic_rowview row = conic_getrow(ref, e);
        for (int32_t t = 0; t < row.nz; ++t)
          if (row.val[t] != 0) occrow[occbeg[row.idx[t]]++] = e;
      }
      // The fill moved each start to its list's end, 0, 2, 3 becoming 2, 3, 3. Going downward
      // reads each entry before overwriting it and restores 0, 2, 3.
      for (int32_t j = n; j > 0; --j) occbeg[j] = occbeg[j - 1];
      occbeg[0] = 0;
    }
    for (int32_t k = 0; k < ref->numcone; ++k) {
      if (!conic_inforce(ref, k)) continue;
      const conic_cone *c = conic_getcone(ref, k);
      const int64_t *mem = conic_getmem(ref, k);
      for (int32_t i = 0; i < c->dim; ++i) ++memcount[mem[i]];
    }
    // The spare half is for cones that handlers append on the same row. A row in one cone gets two
    // slots, enough for the lower and upper cone that together replace a quadratic one.
    for (int64_t e = 0; e < m; ++e) membeg[e + 1] = membeg[e] + 2 * static_cast<int64_t>(memcount[e]);
    memcone = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, membeg[m] > 0 ? membeg[m] : 1);
    if (!memcone) return false;
    std::memset(memcount, 0, (m > 0 ? m : 1) * sizeof(int32_t));
    for (int32_t k = 0; k < ref->numcone; ++k) {
      if (!conic_inforce(ref, k)) continue;
      const conic_cone *c = conic_getcone(ref, k);
      const int64_t *mem = conic_getmem(ref, k);
      for (int32_t i = 0; i < c->dim; ++i) memcone[membeg[mem[i]] + memcount[mem[i]]++] = k;
    }
    return true;
  }

  // A cone created by a handler joins the membership lists of its rows.
  void enlist(int32_t q) {
    const conic_cone *c = conic_getcone(ref, q);
    const int64_t *mem = conic_getmem(ref, q);
    for (int32_t i = 0; i < c->dim; ++i) {
      const int64_t e = mem[i];
      int32_t *list = memcone + membeg[e];
      // Entries of cones switched off are squeezed out first, so that replacements can reuse their
      // slots; the replaced cone must therefore be off already.
      int32_t kept = 0;
      for (int32_t t = 0; t < memcount[e]; ++t)
        if (conic_inforce(ref, list[t])) list[kept++] = list[t];
      sysenv_assert(sys, kSrc, __LINE__, membeg[e] + kept < membeg[e + 1]);
      list[kept++] = q;
      memcount[e] = kept;
    }
  }

  // Variable j was fixed: rows left without free terms make their cones gain
  // a constant member.
  void propagate(int32_t j) {
    // Must run once per variable, when it turns fixed: a second run would lower nfree again and
    // miscount its rows.
    for (int64_t p = occbeg[j]; p < occbeg[j + 1]; ++p) {
      const int64_t e = occrow[p];
      if (--nfree[e] != 0) continue;
      for (int32_t t = 0; t < memcount[e]; ++t) {
        const int32_t q = memcone[membeg[e] + t];
        if (!conic_inforce(ref, q)) continue;
        // The count rises even while the cone is waiting, so later tests stay right. A cone of
        // dimension 4 is pushed here when its third member turns constant.
        ++nconst[q];
        if (!bitvec_test(waiting, q) && conic_getcone(ref, q)->dim == nconst[q] + 1) push(q);
      }
    }
  }
};

}  // namespace

int32_t conic_reducecones(conicref *ref) {
  if (ref->numcone < 1) return 0;
  sysenv *sys = ref->sys;
  Pass pass(ref);
  if (!pass.fitcones()) return 1;
  for (int32_t k = 0; k < ref->numcone; ++k) {
    if (!conic_inforce(ref, k)) continue;
    const conic_cone *c = conic_getcone(ref, k);
    const int32_t d = c->dim;
    if (d < 1) continue;
    sysenv_assert(sys, kSrc, __LINE__, c->ct != CONE_ZEROVEC);
    if (c->ct >= CONE_UPPER || (c->ct == CONE_QUAD && d == 1) || (c->ct == CONE_RQUAD && d == 2)) {
      pass.push(k);
      continue;
    }
    pass.nconst[k] = pass.countconst(k);
    // Two varying members still qualify because a rotated cone with two varying heads over a zero
    // tail can be reduced.
    if (d - pass.nconst[k] <= 2) pass.push(k);
  }
  if (pass.top == 0) return 0;
  if (!pass.build()) return 1;

  int32_t res = 0;
  while (pass.top > 0 && res == 0 && ref->prosta == 0) {
    const int32_t k = pass.pop();
    if (!conic_inforce(ref, k)) continue;
    const uint32_t ct = conic_getcone(ref, k)->ct;
    // Taken before the handler runs, so that the cones from this index on are the ones it
    // appended.
    const int32_t cones = ref->numcone;
    const int64_t rows = ref->numafe;
    int32_t fixed = -1;
    switch (ct) {
      case CONE_UPPER: res = upper(ref, k, &fixed); break;
      case CONE_ZERO: res = zero(ref, k, &fixed); break;
      case CONE_LOWER: res = lower(ref, k, &fixed); break;
      case CONE_QUAD: res = conic_reducequadratic(ref, k); break;
      case CONE_RQUAD: res = conic_reducerotatedquadratic(ref, k); break;
      case CONE_PEXP: res = conic_reduceexp(ref, k); break;
      case CONE_PPOW: res = conic_reducepower(ref, k); break;
      case CONE_PINF:
      case CONE_DINF: res = conic_reduceinfnorm(ref, k); break;
      default: sysenv_assert(sys, kSrc, __LINE__, 0);
    }
    // build sized the row arrays by this count, so handlers may append cones but no rows.
    sysenv_assert(sys, kSrc, __LINE__, ref->numafe == rows);
    if (fixed >= 0) pass.propagate(fixed);
    if (ct >= CONE_UPPER || res != 0 || ref->prosta != 0) continue;
    // Appended cones may have raised the capacity, and the per-cone arrays are indexed by their
    // numbers below.
    if (!pass.fitcones()) {
      res = 1;
      break;
    }
    for (int32_t q = cones; q < ref->numcone; ++q) {
      if (!conic_inforce(ref, q)) continue;
      pass.enlist(q);
      pass.nconst[q] = pass.countconst(q);
      // A one-member cone passes this test even when its member varies, so an appended cone gets
      // its turn to become a variable bound in the same pass.
      if (pass.nconst[q] + 1 >= conic_getcone(ref, q)->dim) pass.push(q);
    }
  }
  return res;
}
