// Undo of the rewrites of power and exponential cones: dual cones made
// primal, power cones split into chains or into a power and a quadratic cone,
// power cones that are quadratic or rotated quadratic cones, and power cones
// with constant members. Where the new cones lost the old members' duals
// (constant members), they are rebuilt from the stored constants and the
// exponents.
//
// As for the quadratic cones, a one-member cone on a member row of the old
// cone carries that row's fixed variables itself; only constant members pass
// their dual on to the fixed variables of their rows.
#include <algorithm>
#include <cmath>

#include "cpub/sysenv.h"
#include "optimize/conic/conicback.h"
#include "optimize/conic/conicchg.h"

static const char *const kSrc = "src/optimize/conic/conicundop";

namespace {

const double kRootHalf = 0.7071067811865475;

// Old cone ko, new cone kn (the last one), ko replaced.
void readlast(conic_bt *bt, int32_t *ko, int32_t *kn) {
  *ko = conic_bti32(bt);
  *kn = conic_bti32(bt);
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= *ko && *ko < bt->workcones && bt->workcones == *kn + 1);
}

void copyduals(conic_bt *bt, int32_t ko, int32_t kn, int32_t n) {
  const int64_t fo = conic_btfirst(bt, ko), fn = conic_btfirst(bt, kn);
  std::copy(bt->doty + fn, bt->doty + fn + n, bt->doty + fo);
}

void rowduals(conic_bt *bt, int32_t ko, int32_t skip) {
  const int64_t fo = conic_btfirst(bt, ko);
  for (int32_t q = 0; q < 3; ++q)
    if (q != skip) conic_btrowdual(bt, conic_btmember(bt, ko, q), bt->doty[fo + q], true);
}

}  // namespace

void conic_undodualexp(conic_bt *bt) {
  int32_t ko, kn;
  readlast(bt, &ko, &kn);
  sysenv_assert(bt->sys, kSrc, __LINE__, !conic_inforce(bt->ref, ko));
  bt->conestatus[ko] = bt->conestatus[kn];
  const int64_t fo = conic_btfirst(bt, ko), fn = conic_btfirst(bt, kn);
  // The new rows are (e r0, -r2, -r1).
  bt->doty[fo] = bt->doty[fn] * 2.718281828459045;
  bt->doty[fo + 1] = -bt->doty[fn + 2];
  bt->doty[fo + 2] = -bt->doty[fn + 1];
  conic_btactivate(bt, ko);
  --bt->workcones;
}

void conic_undodualpower(conic_bt *bt) {
  int32_t ko, kn;
  readlast(bt, &ko, &kn);
  sysenv_assert(bt->sys, kSrc, __LINE__, !conic_inforce(bt->ref, ko));
  const conic_cone *c = conic_btcone(bt, ko);
  bt->conestatus[ko] = bt->conestatus[kn];
  const int64_t fo = conic_btfirst(bt, ko), fn = conic_btfirst(bt, kn);
  for (int32_t q = 0; q < c->dim; ++q)
    bt->doty[fo + q] = q < c->npar ? bt->doty[fn + q] / c->par[q] : bt->doty[fn + q];
  conic_btactivate(bt, ko);
  --bt->workcones;
}

void conic_undotwoleft(conic_bt *bt) {
  const int32_t ko = conic_bti32(bt), kn = conic_bti32(bt);
  conic_bti32(bt);
  const conic_cone *c = conic_btcone(bt, ko);
  const int32_t nl = c->npar, d = c->dim;
  sysenv_assert(bt->sys, kSrc, __LINE__, nl >= 3 && nl + kn == bt->workcones + 1);
  const int64_t fo = conic_btfirst(bt, ko), fn = conic_btfirst(bt, kn);
  double *dy = bt->doty;
  // First cone: (m0, u1, right members); middle cones (m_q, u_q+1, u_q);
  // last cone (m_nl-2, m_nl-1, u_nl-2).
  dy[fo] = dy[fn];
  std::copy(dy + fn + 2, dy + fn + 2 + (d - nl), dy + fo + nl);
  conic_btignore(bt, kn);
  for (int32_t q = 1; q <= nl - 3; ++q) {
    dy[fo + q] = dy[conic_btfirst(bt, kn + q)];
    conic_btignore(bt, kn + q);
  }
  const int32_t last = kn + nl - 2;
  const int64_t fl = conic_btfirst(bt, last);
  dy[fo + nl - 2] = dy[fl];
  dy[fo + nl - 1] = dy[fl + 1];
  conic_btignore(bt, last);
  conic_btactivate(bt, ko);
  bt->workcones -= nl - 1;
}

void conic_undosplitright(conic_bt *bt) {
  const int32_t ko = conic_bti32(bt), kn = conic_bti32(bt);
  conic_bti32(bt);
  const conic_cone *c = conic_btcone(bt, ko);
  const int32_t nl = c->npar, d = c->dim;
  sysenv_assert(bt->sys, kSrc, __LINE__, kn + 2 == bt->workcones && conic_btcone(bt, kn)->dim == nl + 1);
  const int64_t fo = conic_btfirst(bt, ko), fn = conic_btfirst(bt, kn), fq = conic_btfirst(bt, kn + 1);
  double *dy = bt->doty;
  std::copy(dy + fn, dy + fn + nl, dy + fo);
  std::copy(dy + fq + 1, dy + fq + 1 + (d - nl), dy + fo + nl);
  conic_btactivate(bt, ko);
  bt->workcones -= 2;
}

void conic_undopowertoquad(conic_bt *bt) {
  int32_t ko, kn;
  readlast(bt, &ko, &kn);
  sysenv *sys = bt->sys;
  sysenv_assert(sys, kSrc, __LINE__, conic_btignored(bt, ko) && !conic_btignored(bt, kn));
  const int32_t d = conic_btcone(bt, ko)->dim;
  sysenv_assert(sys, kSrc, __LINE__, conic_btcone(bt, kn)->dim == d);
  bt->conestatus[ko] = bt->conestatus[kn];
  copyduals(bt, ko, kn, d);
  conic_btactivate(bt, ko);
  conic_btignore(bt, kn);
  --bt->workcones;
}

void conic_undopowertorquad(conic_bt *bt) {
  int32_t ko, kn;
  readlast(bt, &ko, &kn);
  sysenv *sys = bt->sys;
  if (!conic_btignored(bt, ko)) sysenv_fatal(sys, kSrc, __LINE__, "Is not ignored k=%d\n", ko);
  if (conic_btignored(bt, kn))
    sysenv_fatal(sys, kSrc, __LINE__, "primal power to rotated quadratic knew=%d\n", kn);
  const int32_t d = conic_btcone(bt, ko)->dim;
  sysenv_assert(sys, kSrc, __LINE__, conic_btcone(bt, kn)->dim == d && d >= 2);
  bt->conestatus[ko] = bt->conestatus[kn];
  copyduals(bt, ko, kn, d);
  // The heads of the new cone are the old ones times 1/sqrt 2.
  const int64_t fo = conic_btfirst(bt, ko);
  bt->doty[fo] *= kRootHalf;
  bt->doty[fo + 1] *= kRootHalf;
  conic_btactivate(bt, ko);
  conic_btignore(bt, kn);
  --bt->workcones;
}

void conic_undopowertolower(conic_bt *bt) {
  const int32_t ko = conic_bti32(bt), w = conic_bti32(bt), kn = conic_bti32(bt);
  const double d1 = conic_btf64(bt), d2 = conic_btf64(bt);
  sysenv_assert(bt->sys, kSrc, __LINE__, (w == 0 || w == 1) && kn + 1 == bt->workcones);
  sysenv_assert(bt->sys, kSrc, __LINE__, 0 <= ko && ko < bt->workcones);
  const conic_cone *c = conic_btcone(bt, ko);
  sysenv_assert(bt->sys, kSrc, __LINE__, c->dim == 3 && c->npar == 2);
  const double aw = c->par[w], ao = c->par[1 - w];
  double z = bt->doty[conic_btfirst(bt, kn)], m = 0, o = 0;
  if (z <= 0) {
    z = 0;
  } else {
    const double B = d1 > 1e-14 ? d1 : 1e-14;
    if (d2 < 0) {
      const double H = std::pow(z / aw, aw);
      const double u = std::pow(-B / (d2 * H), 1 / (ao - 1));
      m = u * ao;
      o = std::pow(u, ao) * H;
    } else if (d2 > 0) {
      const double H = std::pow(z / aw, aw);
      const double u = std::pow(B / (d2 * H), 1 / (ao - 1));
      m = u * ao;
      o = std::pow(u, ao) * (-H);
    }
  }
  bt->conestatus[ko] = bt->conestatus[kn];
  const int64_t fo = conic_btfirst(bt, ko);
  bt->doty[fo + 2] = o;
  bt->doty[fo + w] = z;
  bt->doty[fo + 1 - w] = m;
  // Member w is the new cone's row.
  rowduals(bt, ko, w);
  conic_btactivate(bt, ko);
  --bt->workcones;
}

void conic_undopowertwofixed(conic_bt *bt) {
  const int32_t ko = conic_bti32(bt), kn = conic_bti32(bt);
  const double d1 = conic_btf64(bt), d2 = conic_btf64(bt);
  sysenv *sys = bt->sys;
  sysenv_assert(sys, kSrc, __LINE__, 0 <= ko && ko < bt->workcones && bt->workcones == kn + 2);
  const conic_cone *c = conic_btcone(bt, ko);
  sysenv_assert(sys, kSrc, __LINE__, c->dim == 3 && c->npar == 2 && d2 > 0);
  conic_btzero(bt, ko, 0, 3);
  const double p0 = c->par[0], p1 = c->par[1];
  const double z = bt->doty[conic_btfirst(bt, kn)] + bt->doty[conic_btfirst(bt, kn + 1)];
  const int64_t fo = conic_btfirst(bt, ko);
  double *dy = bt->doty + fo;
  bt->conestatus[ko] = bt->conestatus[kn];
  dy[2] = z;
  if (d1 <= 0) {
    dy[0] = std::pow(std::pow(1e-8 / p1, -p1) * std::fabs(z), 1 / p0) * p0;
    dy[1] = 1e-8;
  } else {
    conic_btmember(bt, ko, 2);
    const double L = std::fabs(z) * std::pow(d2, p1) * std::pow(d1, p0);
    dy[0] = p0 * L / d1;
    dy[1] = L * p1 / d2;
  }
  // Member 2 is the two new cones' row.
  rowduals(bt, ko, 2);
  conic_btactivate(bt, ko);
  bt->workcones -= 2;
}

void conic_undosplitbutone(conic_bt *bt) {
  const int32_t k = conic_bti32(bt), koffset = conic_bti32(bt), pos = conic_bti32(bt);
  sysenv *sys = bt->sys;
  const conic_cone *c = conic_btcone(bt, k);
  const int32_t d = c->dim, nl = c->npar;
  sysenv_printf(sys, "k: %d koffset: %d pos: %d\n", k, koffset, pos);
  sysenv_printf(sys, "koffset: %d d: %d numconic: %d\n", koffset, d, bt->workcones);
  sysenv_assert(sys, kSrc, __LINE__, 0 <= pos && pos < nl && d + koffset == bt->workcones + 1);
  const int64_t fk = conic_btfirst(bt, k);
  double *dy = bt->doty + fk;
  for (int32_t q = 0, t = 0; q < d; ++q)
    if (q != pos) dy[q] = bt->doty[conic_btfirst(bt, koffset + t++)];
  const double g = bt->ref->tolzero / std::sqrt(static_cast<double>(nl));
  double P = 1;
  for (int32_t q = 0; q < nl; ++q)
    if (q != pos) P *= std::pow(std::max(dy[q], g) / c->par[q], c->par[q]);
  double N = 0;
  for (int32_t q = nl; q < d; ++q) N += dy[q] * dy[q];
  N = std::sqrt(N);
  bt->conestatus[k] = 8;
  dy[pos] = std::pow(N / P, 1 / c->par[pos]) * c->par[pos];
  conic_btrowdual(bt, conic_btmember(bt, k, pos), dy[pos], true);
  conic_btactivate(bt, k);
  bt->workcones -= d - 1;
}
