// Undo of the changes to quadratic and rotated quadratic cones: normalised
// cones, heads given a lower bound, rotated cones made quadratic, and cones
// with all members constant but one or two.
//
// A one-member cone that a change put on a member row of the old cone carries
// the fixed variables of that row itself (its own undo, or the post-step when
// it reached the interior point, moved its dual onto them). Those rows are
// left out of the row-dual updates here; only members that became constants
// pass their dual on.
#include <cmath>

#include <kovra.h>

#include "cpub/sysenv.h"
#include "optimize/conic/conicback.h"
#include "optimize/conic/conicchg.h"

// Rebuilds the duals and status of an old quadratic or rotated quadratic cone from those of the
// cones that replaced it. The functions read their record, check that the replacements are the
// last cones, fill the old cone's stretch of bt->doty, put the old cone back in force and lower
// bt->workcones; the undo of an added head bound only moves a dual. Where members were constants,
// the old duals are chosen so that they lie in the dual cone and agree with the duals of the
// remaining bounds. If that needs a division by a value that is not positive, illposed ends the
// attempt.
static const char *const kSrc = "src/optimize/conic/conicundoq";

namespace {

const double kRootHalf = 0.7071067811865475;

// Old cone ko and new cone kn, kn the last one.
void readpair(conic_bt *bt, int32_t *ko, int32_t *kn) {
  *ko = conic_bti32(bt);
  *kn = conic_bti32(bt);
  // The new cone has to be last: lowering workcones by one is then enough to drop it.
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= *ko && *ko < bt->workcones && *kn + 1 == bt->workcones);
}

// Gives 0 for n = 0, which callers reach when there are no constants to take the norm of.
double norm(int32_t n, const double *v) {
  double s = 0;
  for (int32_t i = 0; i < n; ++i) s += v[i] * v[i];
  return std::sqrt(s);
}

// A split that would divide by a value that is not positive: the cone keeps
// zero duals and an unknown status, and the back-transformation fails.
void illposed(conic_bt *bt, int32_t a) {
  bt->conestatus[a] = 0;
  conic_btzero(bt, a, 0, conic_btcone(bt, a)->dim);
  conic_btfail(bt, KVR_RES_ERR_INTERNAL);
}

}  // namespace

// perm[q] is the old position of the member in place q. Places 0 to nkeep - 1 were kept and
// scaled, the next nconst are constants folded into one member holding their norm, and the last
// nzero get zero duals. With d = 6, nmoved = 3 and nzero = 1, places 0-2 are kept, 3-4 are folded
// into new member 3, and 5 gets zero.
void conic_undonormalize(conic_bt *bt, int32_t kind) {
  const int32_t ko = conic_bti32(bt);
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= ko && ko < bt->workcones);
  // The dimension is needed before the rest of the record can be read, as it is the length of both
  // arrays.
  const int32_t d = conic_btcone(bt, ko)->dim;
  conic_scratch scratch(bt->ref);
  int32_t *perm = scratch.take<int32_t>(d + 1);
  double *scale = scratch.take<double>(d + 1), *val = scratch.take<double>(d + 1);
  if (!perm || !scale || !val) {
    conic_btfail(bt, 1);
    return;
  }
  const int32_t kn = conic_bti32(bt);
  sysenv_assert(bt->sys, kSrc, __LINE__, kn + 1 == bt->workcones);
  conic_bti32s(bt, d, perm);
  conic_btf64s(bt, d, scale);
  const int32_t nmoved = conic_bti32(bt), nzero = conic_bti32(bt);
  const int32_t nkeep = d - nmoved;
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= nzero && nzero <= nmoved && nmoved <= d);
  for (int32_t q = 0; q < d; ++q) sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= perm[q] && perm[q] < d);
  const int64_t fo = conic_btfirst(bt, ko), fn = conic_btfirst(bt, kn);
  bt->conestatus[ko] = bt->conestatus[kn];
  // The new member is scale times the old one, so the old dual is scale times the new dual: scale
  // 2 and dual 3 give 6.
  for (int32_t q = 0; q < nkeep; ++q) bt->doty[fo + perm[q]] = bt->doty[fn + q] * scale[q];
  const int32_t nconst = nmoved - nzero;
  if (nmoved > 0) {
    // The constants are not in the record, so they are evaluated again from the old cone's rows.
    for (int32_t q = 0; q < nconst; ++q) val[q] = conic_bteval(bt, conic_btmember(bt, ko, perm[nkeep + q]));
    const double nrm = norm(nconst, val);
    if (nconst > 0) {
      // The new cone's last member holds the norm of the constants; its dual
      // splits over them in proportion.
      const double z0 = bt->doty[fn + nkeep];
      for (int32_t q = 0; q < nconst; ++q) {
        // Constants 3 and 4 have norm 5, so z0 = -10 splits into -6 and -8, whose norm is again
        // 10. A zero norm gives zero duals instead of a division by zero.
        const double v = nrm > 0 ? val[q] * z0 * (1 / nrm) : 0.0;
        const int64_t r = conic_btmember(bt, ko, perm[nkeep + q]);
        bt->doty[fo + perm[nkeep + q]] = v;
        conic_btrowdual(bt, r, v, false);
      }
    } else if (kind == CHG_NORMALIZE_QUADRATIC) {
      // With no constants to fold, the new cone must have no norm member.
      sysenv_assert(bt->sys, kSrc, __LINE__, conic_btcone(bt, kn)->dim == nkeep);
    }
    for (int32_t q = nkeep + nconst; q < d; ++q) bt->doty[fo + perm[q]] = 0.0;
  }
  if (kind == CHG_NORMALIZE_QUADRATIC)
    for (int32_t q = 0; q < d; ++q) conic_btmember(bt, ko, q);
  conic_btignore(bt, kn);
  conic_btactivate(bt, ko);
  --bt->workcones;
}

// The cone stayed in force and has its own dual for head p; only the added bound goes away. Its
// record keeps the head's place p, the variable j and the coefficient a.
void conic_undoaddlower(conic_bt *bt) {
  const int32_t k = conic_bti32(bt), p = conic_bti32(bt), j = conic_bti32(bt);
  const double a = conic_btf64(bt);
  conic_btf64(bt);
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= j && j < bt->n && a > 0);
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= p && p < conic_btcone(bt, k)->dim);
  // The head a x_j + c >= 0 gave x_j >= -c/a: the bound's dual is a times
  // the head's share.
  if (bt->skx[j] == KVR_SK_LOW) bt->skx[j] = KVR_SK_SUPBAS;
  // Added, not assigned, because the head already has a dual from the cone. With a = 2, slx[j] = 6
  // and a head dual of 1 the result is 4.
  bt->doty[conic_btfirst(bt, k) + p] += bt->slx[j] / a;
  bt->slx[j] = 0.0;
}

void conic_undorquadtoquad(conic_bt *bt) {
  int32_t ko, kn;
  readpair(bt, &ko, &kn);
  const int32_t d = conic_btcone(bt, ko)->dim;
  sysenv_assert(bt->sys, kSrc, __LINE__, d >= 2 && conic_btcone(bt, kn)->dim == d);
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= bt->conestatus[kn] && bt->conestatus[kn] < 11);
  bt->conestatus[ko] = bt->conestatus[kn];
  const int64_t fo = conic_btfirst(bt, ko), fn = conic_btfirst(bt, kn);
  // kn holds (u, tail, v), u = (x0 + x1)/sqrt 2, v = (x0 - x1)/sqrt 2.
  const double u = bt->doty[fn], v = bt->doty[fn + d - 1];
  // The rotation is symmetric and its own inverse, so duals go back by the same formula as the
  // members. Duals u = 2.828 and v = 1.414 give heads 3 and 1.
  bt->doty[fo] = (v + u) * kRootHalf;
  bt->doty[fo + 1] = (u - v) * kRootHalf;
  // The new cone has v at the end instead of in second place, so old member q sits at q - 1.
  for (int32_t q = 2; q < d; ++q) bt->doty[fo + q] = bt->doty[fn + q - 1];
  // The heads were constants: the new cone's head rows have no variables.
  conic_btrowdual(bt, conic_btmember(bt, ko, 0), bt->doty[fo], false);
  conic_btrowdual(bt, conic_btmember(bt, ko, 1), bt->doty[fo + 1], false);
  conic_btactivate(bt, ko);
  conic_btignore(bt, kn);
  --bt->workcones;
}

void conic_undoquadheadonly(conic_bt *bt) {
  int32_t ko, kn;
  readpair(bt, &ko, &kn);
  const int32_t st = bt->conestatus[kn];
  // Unknown (0) is what a certificate found elsewhere leaves on the cone.
  if (st != 8 && st != 7 && st != 0) {
    // Prints the status first, since the assert that follows fails unconditionally and does not
    // show it.
    sysenv_printf(bt->sys, "statusconic[%d]: %d\n", kn, st);
    sysenv_assert(bt->sys, kSrc, __LINE__, 0);
  }
  bt->conestatus[ko] = st;
  const int64_t fo = conic_btfirst(bt, ko);
  bt->doty[fo] = bt->doty[conic_btfirst(bt, kn)];
  // The cone had shrunk to its head being nonnegative. With a zero tail, a nonnegative head dual
  // alone lies in the dual cone.
  conic_btzero(bt, ko, 1, conic_btcone(bt, ko)->dim - 1);
  conic_btactivate(bt, ko);
  --bt->workcones;
}

// Here p is the head that gets no dual; the other head takes the dual of the one-member cone. With
// one head and the tail at zero the dual still satisfies 2 y0 y1 >= |tail|^2.
void conic_undorquadoneheadzero(conic_bt *bt) {
  const int32_t ko = conic_bti32(bt), p = conic_bti32(bt), kn = conic_bti32(bt);
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= ko && ko < bt->workcones && kn + 1 == bt->workcones);
  sysenv_assert(bt->sys, kSrc, __LINE__, p == 0 || p == 1);
  bt->conestatus[ko] = bt->conestatus[kn];
  const int64_t fo = conic_btfirst(bt, ko);
  bt->doty[fo + p] = 0.0;
  bt->doty[fo + (p != 1 ? 1 : 0)] = bt->doty[conic_btfirst(bt, kn)];
  conic_btzero(bt, ko, 2, conic_btcone(bt, ko)->dim - 2);
  conic_btactivate(bt, ko);
  --bt->workcones;
}

// Each head became a one-member cone, kn for head 0 and kn + 1 for head 1, and the old cone takes
// its status from the first.
void conic_undorquadheadsonly(conic_bt *bt) {
  const int32_t ko = conic_bti32(bt), kn = conic_bti32(bt);
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= ko && ko < bt->workcones && kn + 2 == bt->workcones);
  bt->conestatus[ko] = bt->conestatus[kn];
  const int64_t fo = conic_btfirst(bt, ko);
  bt->doty[fo] = bt->doty[conic_btfirst(bt, kn)];
  bt->doty[fo + 1] = bt->doty[conic_btfirst(bt, kn + 1)];
  conic_btzero(bt, ko, 2, conic_btcone(bt, ko)->dim - 2);
  conic_btactivate(bt, ko);
  bt->workcones -= 2;
}

// Unlike p in the function for a zero head, w names the head that receives the dual, and the other
// head gets zero.
void conic_undorquadonelower(conic_bt *bt) {
  const int32_t ko = conic_bti32(bt), w = conic_bti32(bt), kn = conic_bti32(bt);
  sysenv_assert(bt->sys, kSrc, __LINE__, w == 0 || w == 1);
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= ko && ko < bt->workcones && kn + 1 == bt->workcones);
  bt->conestatus[ko] = bt->conestatus[kn];
  const int64_t fo = conic_btfirst(bt, ko);
  bt->doty[fo + 1 - w] = 0.0;
  bt->doty[fo + w] = bt->doty[conic_btfirst(bt, kn)];
  conic_btzero(bt, ko, 2, conic_btcone(bt, ko)->dim - 2);
  conic_btactivate(bt, ko);
  --bt->workcones;
}

// Cone a had one member b that was not constant; v holds the constants, and v[b] is not used. For
// b in the tail the cone says |x_b| <= sqrt(v0^2 - S), replaced by a zero cone or by two
// one-member cones c and c + 1. For b = 0 it says x_0 >= the norm of the tail, replaced by one
// cone.
void conic_undoquadonemember(conic_bt *bt) {
  const int32_t a = conic_bti32(bt), b = conic_bti32(bt), c = conic_bti32(bt);
  sysenv *sys = bt->sys;
  sysenv_assert(sys, kSrc, __LINE__, 0 <= a && a < bt->workcones);
  const int32_t d = conic_btcone(bt, a)->dim;
  conic_scratch scratch(bt->ref);
  double *v = scratch.take<double>(d + 1);
  if (!v) {
    conic_btfail(bt, 1);
    return;
  }
  conic_btf64s(bt, d, v);
  const int64_t fa = conic_btfirst(bt, a);
  double *dy = bt->doty + fa;
  bool ok = true;
  if (b != 0) {
    sysenv_assert(sys, kSrc, __LINE__, 0 < b && b < d);
    double S = 0;
    for (int32_t q = 1; q < d; ++q)
      if (q != b) S += v[q] * v[q];
    double z;
    if (conic_btcone(bt, c)->ct == CONE_ZERO) {
      sysenv_assert(sys, kSrc, __LINE__, c + 1 == bt->workcones);
      bt->conestatus[a] = 8;
      conic_btzero(bt, a, 0, d);
      // The zero cone's dual is member b's, sign and all; its size scales
      // the others.
      const double g = bt->doty[conic_btfirst(bt, c)], h = std::fabs(g);
      // The constants' duals follow (v0, -v), the direction that is normal to the cone at a
      // boundary point. With g = -2 the head is multiplied by 2e8 and the tail by -2e8, while
      // member b keeps -2.
      for (int32_t q = 1; q < d; ++q)
        if (q != b) dy[q] = v[q] * (-1e8 * h);
      dy[0] = h * 1e8 * v[0];
      z = g;
      bt->workcones -= 1;
    } else {
      sysenv_assert(sys, kSrc, __LINE__, c + 2 == bt->workcones);
      // The distance x_b may move either way: v0 = 5 and S = 9 give 4. Rounding can make the
      // difference negative, so it is cut at 0 before the root and the next test takes the
      // ill-posed path.
      const double w = std::sqrt(std::fmax(v[0] * v[0] - S, 0.0));
      bt->workcones -= 2;
      if (!(w > 0)) {
        sysenv_printf(sys, "All fixed but one ill posed case\n");
        illposed(bt, a);
        ok = false;
        z = 0;
      } else {
        // 7 needs both one-member cones at 7; one active side is enough for 8.
        bt->conestatus[a] = bt->conestatus[c] == 7 && bt->conestatus[c + 1] == 7 ? 7 : 8;
        const double e1 = bt->doty[conic_btfirst(bt, c)], e2 = bt->doty[conic_btfirst(bt, c + 1)];
        // Scaling by (e1 - e2) / w puts the dual on the cone's boundary when one of the two duals
        // is zero. With v0 = 5, one other constant 3, w = 4, e1 = 0 and e2 = -4 the duals are 5,
        // -3 and -4, and 25 = 9 + 16.
        dy[0] = v[0] * (e1 - e2) / w;
        for (int32_t q = 1; q < d; ++q)
          if (q != b) dy[q] = v[q] * (-(e1 - e2)) * (1 / w);
        z = e2 + e1;
      }
    }
    if (ok) {
      dy[b] = z;
      for (int32_t q = 0; q < d; ++q)
        if (q != b) conic_btrowdual(bt, conic_btmember(bt, a, q), dy[q], true);
    }
  } else {
    sysenv_assert(sys, kSrc, __LINE__, c + 1 == bt->workcones);
    const double z = bt->doty[conic_btfirst(bt, c)];
    const double nrm = norm(d - 1, v + 1);
    bt->workcones -= 1;
    if (!(nrm > 0)) {
      illposed(bt, a);
    } else {
      bt->conestatus[a] = bt->conestatus[c];
      dy[0] = z;
      for (int32_t q = 1; q < d; ++q) {
        // A tail of 3 and 4 with z = 10 gives -6 and -8, so the tail's norm equals the head's
        // dual.
        dy[q] = v[q] * (-z) * (1 / nrm);
        conic_btrowdual(bt, conic_btmember(bt, a, q), dy[q], true);
      }
    }
  }
  conic_btactivate(bt, a);
}

// The rotated version of the one-member case. For a tail member b the duals are worked out in the
// rotated heads (u, w), where the cone is an ordinary quadratic one, and turned back at the end.
// For b = 0 or 1 the remaining head is bounded below by |tail|^2 / (2 hr), with hr the constant
// head.
void conic_undorquadonemember(conic_bt *bt) {
  const int32_t a = conic_bti32(bt), b = conic_bti32(bt), c = conic_bti32(bt);
  sysenv *sys = bt->sys;
  sysenv_assert(sys, kSrc, __LINE__, 0 <= a && a < bt->workcones);
  const int32_t d = conic_btcone(bt, a)->dim;
  conic_scratch scratch(bt->ref);
  double *v = scratch.take<double>(d + 1);
  if (!v) {
    conic_btfail(bt, 1);
    return;
  }
  conic_btf64s(bt, d, v);
  const double r = kRootHalf;
  double *dy = bt->doty + conic_btfirst(bt, a);
  if (b > 1) {
    sysenv_assert(sys, kSrc, __LINE__, b < d);
    const double u = (v[0] + v[1]) * r, w = (v[0] - v[1]) * r;
    bool ok = true;
    if (conic_btcone(bt, c)->ct == CONE_ZERO) {
      sysenv_assert(sys, kSrc, __LINE__, c + 1 == bt->workcones);
      bt->conestatus[a] = 8;
      conic_btzero(bt, a, 0, d);
      const double g = bt->doty[conic_btfirst(bt, c)];
      // A NaN compares unequal to 0, so it needs its own test to reach the fallback below.
      if (u != 0 && !std::isnan(u)) {
        const double h = std::fabs(g) * 1e8;
        dy[0] = u * h;
        dy[1] = -h * w;
        for (int32_t q = 2; q < d; ++q) dy[q] = q == b ? g : v[q] * (-h);
      } else {
        dy[1] = 0.0;
        dy[b] = g;
        // This relies on the zeroing above: member b is the only nonzero entry, so the rotated
        // head becomes |g|. With g = -3 both heads end at 2.121, and 2 * 2.121^2 = 9.
        dy[0] = norm(d - 1, dy + 1);
      }
      bt->workcones -= 1;
    } else {
      sysenv_assert(sys, kSrc, __LINE__, c + 2 == bt->workcones);
      // u^2 - w^2 equals 2 v0 v1, so A is the largest square x_b may have: heads 4 and 2 with no
      // other constants give 18 - 2 = 16.
      double A = u * u - w * w;
      for (int32_t q = 2; q < d; ++q)
        if (q != b) A -= v[q] * v[q];
      bt->workcones -= 2;
      conic_btignore(bt, c);
      conic_btignore(bt, c + 1);
      // Written as a negated comparison so that a NaN also counts as ill-posed.
      if (!(A > 0)) {
        illposed(bt, a);
        ok = false;
      } else {
        bt->conestatus[a] = bt->conestatus[c] == 7 && bt->conestatus[c + 1] == 7 ? 7 : 8;
        const double e1 = bt->doty[conic_btfirst(bt, c)], e2 = bt->doty[conic_btfirst(bt, c + 1)];
        const double G = 1 / std::sqrt(A), T = -(e1 - e2);
        // With heads 4 and 2, A = 16, e1 = 0 and e2 = -4, the rotated duals are 4.243 and -1.414.
        // Turned back they are 2 and 4, and 2 * 2 * 4 equals the square of member b's dual -4.
        dy[0] = G * u * (e1 - e2);
        dy[1] = G * T * w;
        for (int32_t q = 2; q < d; ++q) dy[q] = q == b ? e2 + e1 : v[q] * T * G;
      }
    }
    if (ok) {
      // Back from the rotated heads (u, w) to the cone's own heads.
      const double p0 = dy[0], p1 = dy[1];
      // Both old values are saved first, because dy[0] is overwritten before dy[1] is computed.
      dy[0] = (p1 + p0) * r;
      dy[1] = (p0 - p1) * r;
      for (int32_t q = 0; q < d; ++q)
        if (q != b) conic_btrowdual(bt, conic_btmember(bt, a, q), dy[q], true);
    }
  } else {
    sysenv_assert(sys, kSrc, __LINE__, (b == 0 || b == 1) && c + 1 == bt->workcones);
    const double nrm = norm(d - 2, v + 2), hr = v[1 - b];
    bt->workcones -= 1;
    if (!(hr > 0)) {
      illposed(bt, a);
    } else {
      bt->conestatus[a] = bt->conestatus[c];
      const double hw = bt->doty[conic_btfirst(bt, c)];
      dy[b] = hw;
      // Puts the dual on the boundary 2 y0 y1 = |tail|^2. With hr = 2, a tail of 3 and 4 and hw =
      // 8, ht is 25 and the tail duals are -12 and -16: 2 * 8 * 25 = 400 = 144 + 256.
      const double ht = (nrm / hr) * (nrm / hr) * 0.5 * hw;
      dy[1 - b] = ht;
      conic_btrowdual(bt, conic_btmember(bt, a, 1 - b), ht, true);
      for (int32_t q = 2; q < d; ++q) {
        dy[q] = v[q] * (-hw) * (1 / hr);
        conic_btrowdual(bt, conic_btmember(bt, a, q), dy[q], true);
      }
    }
  }
  // Reached on the ill-posed paths too, so cone a is back in force with zero duals even when the
  // back-transformation has failed.
  conic_btactivate(bt, a);
}
