/*
 * Turns the current scalings into a diagonal plus weighted columns for the inverse Hessian, and
 * into square-root factors of the same matrix, and computes a third-order corrector for the
 * three-dimensional cones. intpntcoscal_normaldata goes through linear and ranged members, then
 * quadratic, rotated and three-dimensional cones, choosing a plain or a bounded routine for the
 * quadratic and rotated ones. A running column index passes through these routines, so cones must
 * be visited in the order of the prepared patterns. A failed positivity test sets stopcode, which
 * the loops over cones read before going on. The corrector is separate: intpntcoscal_thirdorder
 * calls intpntcoscal_thirdone, which uses intpntcoscal_barrierderivs.
 */
#include "homo/intpntcoscal.h"

#include <cmath>
#include <cstring>

#include "cpub/sysenv.h"
#include "homo/intpntco.h"
#include "math/spm32.h"

namespace {

const char *const kSrc = "src/homo/intpntcoscal";
const double kH = 0.7071067811865475;  // 1/sqrt(2): turn of a rotated lead pair
const double kSqrt2 = 1.4142135623730951;

// Coefficients a, c of z > 0 with (I + a u u')^2 = I + u u' and
// (I + a u u')^-1 = I - c u u' for |u|^2 = z.
void productform(double z, double *a, double *c) {
  *a = -(std::sqrt(std::fmax(1.0 + z, 0.0)) + 1.0) / z;
  *c = 1.0 / (1.0 / *a + z);
}
// The same for 0 < z < 1 with (I + a u u')^2 = I - u u'.
void negproductform(double z, double *a, double *c) {
  *a = -(std::sqrt(std::fmax(1.0 - z, 0.0)) + 1.0) / z;
  *c = 1.0 / (1.0 / *a + z);
}

// Writes the values of one column of a pattern laid out by the set-up.
struct colwriter {
  sysenv *sys;
  spm32 *m;
  // The cursor p runs from the column's start to end. Row indices are not touched, so the order of
  // the put calls must match the order of rows stored in the pattern.
  int64_t col, p, end;
  colwriter(sysenv *s, spm32 *mat, int64_t c) : sys(s), m(mat), col(c) {
    sysenv_assert(sys, kSrc, __LINE__, mat != nullptr && c < mat->ncol);
    p = mat->ptr[c];
    end = p + mat->nzs[c];
  }
  void put(double v) {
    sysenv_assert(sys, kSrc, __LINE__, p < end);
    m->val[p++] = v;
  }
  // Runs when the writer goes out of scope, which is why columns are written in their own braces
  // or by a temporary. Too few values trip this check, too many trip the one in put.
  ~colwriter() { sysenv_assert(sys, kSrc, __LINE__, p == end); }
};

// hd and hs point straight into hdiag and xdiag, so the cone routines fill the scaling record in
// place. Both must change together, since hs[j] squared has to equal hd[j].
struct conectx {
  intpntco_work *w;
  intpntco_scaling *sc;
  double *hd, *hs;  // hdiag and its square root
};

// Diagonal of the members with bound slacks of one segment, from cursor i
// into zscale: nlo members with one slack, then nra with two.
void bounddiag(conectx &c, int64_t j, int32_t nlo, int32_t nra, double tau2, int64_t *i) {
  const double *wsl = c.sc->zscale;
  // j is a local copy, but the cursor i belongs to the caller and moves on, so a second call
  // continues with the next group's bound entries.
  for (int32_t q = 0; q < nlo; ++q, ++j, ++*i) {
    c.hd[j] = 1.0 / (wsl[*i] * wsl[*i] + tau2);
    c.hs[j] = std::sqrt(c.hd[j]);
  }
  for (int32_t q = 0; q < nra; ++q, ++j, *i += 2) {
    // Both slacks add to the cone's own tau2 before inverting: scales 1 and 2 with tau2 = 4 give
    // hd = 1/9 and hs = 1/3.
    c.hd[j] = 1.0 / (wsl[*i] * wsl[*i] + wsl[*i + 1] * wsl[*i + 1] + tau2);
    c.hs[j] = std::sqrt(c.hd[j]);
  }
}

// The false result lets a cone routine leave in one statement. intpntcoscal_normaldata ignores it
// and relies on stopcode.
bool fail(intpntco_work *w) {
  w->stopcode = INTPNTCO_STA_NOTPOSDEF;
  return false;
}

// The inverse Hessian here is (I + 2 v v' - 2 e e') / tau2, where v is wbar with its tail negated
// and e is the unit vector of the head. The two columns are v and e.
void plainq(conectx &c, int32_t k, int64_t *col) {
  const uint32_t *cs = c.w->conestart;
  const int64_t s = cs[k], e = cs[k + 1], r = s - cs[0];
  const double t = c.sc->qconefactor[k], tau2 = t * t;
  const double *wbar = c.sc->qconepoint;
  for (int64_t j = s; j < e; ++j) c.hd[j] = 1.0 / tau2, c.hs[j] = 1.0 / t;
  {
    colwriter v(c.w->sys, c.sc->lrv, *col);
    v.put(wbar[r]);
    for (int64_t j = s + 1; j < e; ++j) v.put(-wbar[j - cs[0]]);
  }
  colwriter(c.w->sys, c.sc->lrv, *col + 1).put(1.0);
  // The weights have opposite signs, so the columns are not a sum of positive terms. With t = 2
  // they are 0.5 and -0.5 beside a diagonal of 0.25.
  c.sc->lrw[*col] = 2.0 / tau2;
  c.sc->lrw[*col + 1] = -2.0 / tau2;
  *col += 2;
}

// The same matrix as in plainq, with the head pair turned by kH into the stored coordinates of a
// rotated cone.
void plainr(conectx &c, int32_t k, int64_t *col) {
  const uint32_t *cs = c.w->conestart;
  const int64_t s = cs[k], e = cs[k + 1], r = s - cs[0];
  const double t = c.sc->qconefactor[k], tau2 = t * t;
  const double *wbar = c.sc->qconepoint;
  for (int64_t j = s; j < e; ++j) c.hd[j] = 1.0 / tau2, c.hs[j] = 1.0 / t;
  {
    colwriter v(c.w->sys, c.sc->lrv, *col);
    v.put((wbar[r] - wbar[r + 1]) * kH);
    v.put((wbar[r] + wbar[r + 1]) * kH);
    for (int64_t j = s + 2; j < e; ++j) v.put(-wbar[j - cs[0]]);
  }
  {
    colwriter v(c.w->sys, c.sc->lrv, *col + 1);
    v.put(1.0);
    v.put(1.0);
  }
  c.sc->lrw[*col] = 2.0 / tau2;
  // The turned unit vector is (1, 1) / sqrt(2). The column stores plain ones, so the factor 1/2
  // moves into the weight, giving -1 where plainq has -2.
  c.sc->lrw[*col + 1] = -1.0 / tau2;
  *col += 2;
}

// Quadratic cone with bounded or fixed members.
bool boundedq(conectx &c, int32_t k, int64_t *col) {
  intpntco_work *w = c.w;
  intpntco_scaling *sc = c.sc;
  const uint32_t *cs = w->conestart;
  const int64_t s = cs[k], e = cs[k + 1], b = cs[0];
  const double t = sc->qconefactor[k], tau2 = t * t;
  const double *wbar = sc->qconepoint;
  double *pfq = sc->fixvec1, *pfv = sc->fixvec2;
  // Default for members without bound slacks; the two bounddiag calls below overwrite the entries
  // that have them.
  for (int64_t j = s; j < e; ++j) c.hd[j] = 1.0 / tau2, c.hs[j] = 1.0 / t;
  int64_t i = w->conebndstart[k];
  // The lead group must come first, because its entries stand before the tail's in zscale and both
  // calls share the cursor i.
  bounddiag(c, s + w->conefixflags[2 * k], w->conenlo[2 * k], w->conenra[2 * k], tau2, &i);
  bounddiag(c, s + 1, w->conenlo[2 * k + 1], w->conenra[2 * k + 1], tau2, &i);
  // Fixed tail members sit at the end of the cone, so the loops below stop at ee.
  const int64_t ee = e - w->conefixflags[2 * k + 1];
  // Fixed members take no part in the rank-one factors.
  for (int64_t j = (ee > s ? ee : s); j < e; ++j) pfq[j - b] = 0.0, pfv[j - b] = 0.0;
  const double two = 2.0 * tau2;
  // With a free lead the Hessian is D^-1 + two w w' - two e e', where D is the diagonal hd. Both
  // rank-one terms are needed, giving two columns and two product factors.
  if (w->conefixflags[2 * k] == 0) {
    if (ee <= s) return fail(w);
    double sigma = 0.0, pi = 0.0;
    for (int64_t j = s; j < ee; ++j) {
      // q is the vector of the first rank-one term after scaling by D^(1/2) on both sides, so that
      // the matrix becomes I + q q' minus the head term. Hence sigma = two * pi.
      const double p = c.hs[j] * wbar[j - b], q = kSqrt2 * t * p;
      pfq[j - b] = q;
      sigma += q * q;
      pi += p * p;
    }
    // Written as a negated comparison so that a NaN fails too; productform divides by sigma.
    if (!(sigma > 0.0)) return fail(w);
    // The root taken makes 1 + a z equal to -sqrt(1 + z), and its numerator loses no digits when z
    // is small. For sigma = 3, a = -1 and c = 0.5: along the vector the factor is -2 and its
    // inverse -0.5.
    productform(sigma, &sc->fixinvcoef[2 * k], &sc->fixcoef[2 * k]);
    const double cc = sc->fixcoef[2 * k], g = c.hd[s] * wbar[s - b];
    double nu2 = 0.0;
    for (int64_t j = s; j < ee; ++j) {
      // The head term's vector passed through the inverse of the first factor, I - cc q q'. This
      // lets the head term be split off as a second factor I - v v' between two copies of the
      // first.
      pfv[j - b] = -two * cc * g * pfq[j - b] + (j == s ? kSqrt2 * t * c.hs[s] : 0.0);
      nu2 += pfv[j - b] * pfv[j - b];
    }
    // I - v v' is positive definite just when nu2 < 1. For wbar = (1, 0, ...) with an unbounded
    // head, sigma = 2 and nu2 = 2/3, and 3 * (1 - 2/3) = 1 gives back the head's unit entry.
    if (!(nu2 > 0.0 && nu2 < 1.0)) return fail(w);
    negproductform(nu2, &sc->fixinvcoef[2 * k + 1], &sc->fixcoef[2 * k + 1]);
    {
      colwriter v(w->sys, sc->lrv, *col);
      for (int64_t j = s; j < ee; ++j) v.put(c.hd[j] * wbar[j - b]);
    }
    {
      colwriter v(w->sys, sc->lrv, *col + 1);
      // The second column is the inverse after the first rank-one correction, applied to the
      // head's unit vector. hd[s] * wbar is g at the head, hence g squared here.
      v.put(c.hd[s] - two * g * g / (sigma + 1.0));
      for (int64_t j = s + 1; j < ee; ++j)
        v.put(c.hd[j] * (-two / (sigma + 1.0)) * g * wbar[j - b]);
    }
    sc->lrw[*col] = -two / (sigma + 1.0);
    // Sherman-Morrison weight for taking the head term away: the inverse of 1/two less the head's
    // diagonal entry after the first correction.
    sc->lrw[*col + 1] = 1.0 / (g * g / (pi + 1.0 / two) + 1.0 / two - c.hd[s]);
    *col += 2;
  } else {
    // A fixed lead drops out together with the head term, so one column without a head entry and
    // one factor are enough.
    pfq[s - b] = 0.0;
    double sigma = 0.0, pi = 0.0;
    for (int64_t j = s; j < ee; ++j) pfv[j - b] = 0.0;
    for (int64_t j = s + 1; j < ee; ++j) {
      const double p = c.hs[j] * wbar[j - b], q = kSqrt2 * t * p;
      pfq[j - b] = q;
      sigma += q * q;
      pi += p * p;
    }
    // Happens when no free tail member has a nonzero wbar. Zero coefficients make the factor the
    // identity and avoid the division by sigma in productform.
    if (sigma == 0.0)
      sc->fixinvcoef[2 * k] = sc->fixcoef[2 * k] = 0.0;
    else
      productform(sigma, &sc->fixinvcoef[2 * k], &sc->fixcoef[2 * k]);
    sc->fixinvcoef[2 * k + 1] = sc->fixcoef[2 * k + 1] = 0.0;
    {
      colwriter v(w->sys, sc->lrv, *col);
      for (int64_t j = s + 1; j < ee; ++j) v.put(c.hd[j] * wbar[j - b]);
    }
    sc->lrw[*col] = -1.0 / (1.0 / two + pi);
    *col += 1;
  }
  return true;
}

// Rotated cone with bounded or fixed members.
bool boundedr(conectx &c, int32_t k, int64_t *col, int64_t *col2) {
  intpntco_work *w = c.w;
  intpntco_scaling *sc = c.sc;
  const uint32_t *cs = w->conestart;
  const int64_t s = cs[k], e = cs[k + 1], b = cs[0], r = s - b;
  const double t = sc->qconefactor[k], tau2 = t * t, two = 2.0 * tau2;
  const double *wbar = sc->qconepoint;
  const double w0 = wbar[r], w1 = wbar[r + 1];
  double *pfq = sc->fixvec1, *pfv = sc->fixvec2;
  // The diagonal belongs to the stored coordinates, while wbar is in the quadratic form. That is
  // why w0 + w1 and w0 - w1 stand for the lead pair below.
  for (int64_t j = s; j < e; ++j) c.hd[j] = 1.0 / tau2, c.hs[j] = 1.0 / t;
  int64_t i = w->conebndstart[k];
  bounddiag(c, s + w->conefixflags[2 * k], w->conenlo[2 * k], w->conenra[2 * k], tau2, &i);
  bounddiag(c, s + 2, w->conenlo[2 * k + 1], w->conenra[2 * k + 1], tau2, &i);
  const int64_t ee = e - w->conefixflags[2 * k + 1];
  for (int64_t j = (ee > s ? ee : s); j < e; ++j) pfq[j - b] = 0.0, pfv[j - b] = 0.0;
  const bool vara = w->conefixflags[2 * k] == 0;
  // True when the lead is fixed and some other member is fixed or bounded. If neither flag holds,
  // the diagonal is the constant 1 / tau2, which the short form at the end depends on.
  const bool varb = !vara && (w->conefixflags[2 * k + 1] | w->conenlo[2 * k] |
                              w->conenlo[2 * k + 1] | w->conenra[2 * k] | w->conenra[2 * k + 1]);
  if (vara || varb) {
    const double D0 = c.hd[s], D1 = c.hd[s + 1];
    double g, pi, hd;
    if (vara) {
      // The sqrt(2) of the first factor and the 1/sqrt(2) of the turn cancel, so neither appears
      // here.
      pfq[r] = (w0 + w1) * t * c.hs[s];
      // g couples the turned head vector to wbar through D, pi is wbar's own square in D, and hd
      // is the head vector's. The other branch drops the fixed lead's share from each.
      g = 0.5 * (D0 * (w0 + w1) + D1 * (w0 - w1));
      pi = 0.5 * (D0 * (w0 + w1) * (w0 + w1) + D1 * (w0 - w1) * (w0 - w1));
      hd = (D0 + D1) / 2.0;
    } else {
      pfq[r] = 0.0;
      g = 0.5 * D1 * (w0 - w1);
      pi = 0.5 * D1 * (w0 - w1) * (w0 - w1);
      hd = D1 / 2.0;
    }
    pfq[r + 1] = t * c.hs[s + 1] * (w0 - w1);
    double sigma = pfq[r] * pfq[r] + pfq[r + 1] * pfq[r + 1];
    for (int64_t j = s + 2; j < ee; ++j) {
      pfq[j - b] = kSqrt2 * t * c.hs[j] * wbar[j - b];
      pi += c.hd[j] * wbar[j - b] * wbar[j - b];
      sigma += pfq[j - b] * pfq[j - b];
    }
    if (!(sigma > 0.0)) return fail(w);
    productform(sigma, &sc->fixinvcoef[2 * k], &sc->fixcoef[2 * k]);
    // two * g is the inner product of the first factor's vector with the scaled head vector, so f2
    // removes the right multiple of pfq, as in boundedq.
    const double f2 = two * sc->fixcoef[2 * k] * g;
    pfv[r] = vara ? t * c.hs[s] - f2 * pfq[r] : 0.0;
    pfv[r + 1] = t * c.hs[s + 1] - f2 * pfq[r + 1];
    double nu2 = pfv[r] * pfv[r] + pfv[r + 1] * pfv[r + 1];
    for (int64_t j = s + 2; j < ee; ++j) {
      pfv[j - b] = -f2 * pfq[j - b];
      nu2 += pfv[j - b] * pfv[j - b];
    }
    if (!(nu2 > 0.0 && nu2 < 1.0)) return fail(w);
    negproductform(nu2, &sc->fixinvcoef[2 * k + 1], &sc->fixcoef[2 * k + 1]);
    const double f = -two * g / (sigma + 1.0);
    {
      colwriter v(w->sys, sc->lrv, *col);
      // A fixed lead has no place in the column pattern, so its value is left out rather than
      // written as zero.
      if (vara) v.put((w0 + w1) * D0 * kH);
      v.put((w0 - w1) * D1 * kH);
      for (int64_t j = s + 2; j < ee; ++j) v.put(c.hd[j] * wbar[j - b]);
    }
    {
      colwriter v(w->sys, sc->lrv, *col + 1);
      if (vara) v.put(f * (w0 + w1) * D0 * kH + D0 * kH);
      v.put(f * (w0 - w1) * D1 * kH + D1 * kH);
      for (int64_t j = s + 2; j < ee; ++j) v.put(f * c.hd[j] * wbar[j - b]);
    }
    sc->lrw[*col] = -two / (sigma + 1.0);
    // The same weight as in boundedq, with hd as the average over the turned pair in place of the
    // head's own entry.
    sc->lrw[*col + 1] = 1.0 / (g * g / (1.0 / two + pi) + 1.0 / two - hd);
    *col += 2;
    return true;
  }
  // Only the lead member fixed: a two-sided term instead of columns.
  const double x = w0 - w1;
  // With one common diagonal, t cancels from the factors and they are formed from wbar alone.
  pfq[r] = 0.0;
  pfq[r + 1] = x;
  for (int64_t j = s + 2; j < e; ++j) pfq[j - b] = kSqrt2 * wbar[j - b];
  // Equals x * x plus twice the tail's squares, using w0^2 - w1^2 - |tail|^2 = 1. For w0 = 2, w1 =
  // 1 and a tail with square sum 2, both ways give 5.
  const double sigma = 4.0 * w0 * w0 - (w0 + w1) * (w0 + w1) - 2.0;
  if (!(sigma > 0.0)) return fail(w);
  productform(sigma, &sc->fixinvcoef[2 * k], &sc->fixcoef[2 * k]);
  const double cc = sc->fixcoef[2 * k];
  pfv[r] = 0.0;
  pfv[r + 1] = 1.0 - cc * x * x;
  for (int64_t j = s + 2; j < e; ++j) pfv[j - b] = -x * cc * pfq[j - b];
  const double nu2 = 1.0 - x * x / (sigma + 1.0);
  // Also rejects x = 0, where nu2 is exactly 1, so the divisions by x below are never reached with
  // zero.
  if (!(nu2 > 0.0 && nu2 < 1.0)) return fail(w);
  negproductform(nu2, &sc->fixinvcoef[2 * k + 1], &sc->fixcoef[2 * k + 1]);
  {
    colwriter v(w->sys, sc->lrv2, *col2);
    // The inverse is (I + e p' + p e') / tau2, with e the unit vector of the second member and p
    // this column. Its corner must be 1 + 2 p0: for x = 1 and sigma = 5, p0 = 2 and the corner is
    // 5.
    v.put((sigma + 1.0) / (2.0 * x * x) - 1.0);
    for (int64_t j = s + 2; j < e; ++j) v.put(-kSqrt2 / x * wbar[j - b]);
  }
  colwriter(w->sys, sc->lrw2, *col2).put(1.0 / tau2);
  *col2 += 1;
  return true;
}

// Inverse of the 2 x 2 matrix (a b; c d) into out (by rows).
void inverse2(double a, double b, double c, double d, double *out) {
  // There is no test for det = 0, so the caller must pass an invertible block.
  const double det = a * d - b * c;
  out[0] = d / det;
  out[1] = -b / det;
  out[2] = -c / det;
  out[3] = a / det;
}

// Removes member o of a 3 x 3 factor A (by rows) with inverse B: A keeps a
// factor of the Hessian's block of the other two members (corrected for the
// coupling to o), o becomes a unit row and column in both.
void eliminate3(int32_t o, double *A, double *B, double betaone, const double *w3) {
  const int32_t i0 = o == 0 ? 1 : 0, i1 = o == 2 ? 1 : 2;
  double old[9];
  std::memcpy(old, A, sizeof old);
  auto at = [&](int32_t r, int32_t c) { return old[3 * r + c]; };
  double M[4] = {at(i0, i0), at(i0, i1), at(i1, i0), at(i1, i1)};
  const double rv[2] = {at(i0, o), at(i1, o)};
  double K[4] = {M[0], M[1], M[2], M[3]};
  // d0 and d1 below solve M d = r, where r is the coupling column. When d is tiny, K stays equal
  // to M because the correction would hardly change it.
  const double det = M[0] * M[3] - M[1] * M[2];
  if (o != 0 || std::fabs(det) >= 1e-14) {
    const double d0 = (M[3] * rv[0] - M[1] * rv[1]) / det;
    const double d1 = (-M[2] * rv[0] + M[0] * rv[1]) / det;
    const double dd = d0 * d0 + d1 * d1;
    if (dd > 1e-10) {
      // K = M (I + a d d') with (I + a d d')^2 = I + d d': K K' = M M' + r r'.
      const double a = -(std::sqrt(dd + 1.0) + 1.0) / dd;
      const double m0 = a * (M[0] * d0 + M[1] * d1), m1 = a * (M[2] * d0 + M[3] * d1);
      K[0] = M[0] + m0 * d0;
      K[1] = M[1] + m0 * d1;
      K[2] = M[2] + m1 * d0;
      K[3] = M[3] + m1 * d1;
    }
  } else {
    // Nearly singular block: a lower-triangular stand-in.
    K[1] = at(1, 0);
    K[3] = at(2, 0);
    K[0] = std::sqrt(std::fmax(w3[3] * w3[3] + w3[4] * w3[4] + betaone - at(1, 0) * at(1, 0),
                               1e-14));
  }
  // B is rebuilt from K, not updated. Because the removed member becomes a unit row and column, a
  // second removal sees zero coupling to it and works on the one member left.
  for (int32_t q = 0; q < 9; ++q) A[q] = B[q] = 0.0;
  A[4 * o] = B[4 * o] = 1.0;
  A[3 * i0 + i0] = K[0];
  A[3 * i0 + i1] = K[1];
  A[3 * i1 + i0] = K[2];
  A[3 * i1 + i1] = K[3];
  double Ki[4];
  inverse2(K[0], K[1], K[2], K[3], Ki);
  B[3 * i0 + i0] = Ki[0];
  B[3 * i0 + i1] = Ki[1];
  B[3 * i1 + i0] = Ki[2];
  B[3 * i1 + i1] = Ki[3];
}

}  // namespace

void intpntcoscal_threeddata(intpntco_work *w, intpntco_scaling *sc, int64_t *col) {
  const int32_t Q = w->conecounts[1], R = w->conecounts[2];
  const int32_t T = w->conecounts[3] + w->conecounts[4];
  const uint32_t *cs = w->conestart;
  const double *wsl = sc->zscale;
  for (int32_t k = Q + R; k < Q + R + T && w->stopcode == 0; ++k) {
    const int64_t bk = 9 * static_cast<int64_t>(k - Q - R), s = cs[k];
    double *A = sc->cone3dredinvfactor + bk, *B = sc->cone3dredfactor + bk;
    const double *w3 = sc->cone3dm + bk;
    std::memcpy(A, w3, 9 * sizeof(double));
    std::memcpy(B, sc->cone3dmi + bk, 9 * sizeof(double));
    // The whole 3 x 3 block goes into the three columns written below, so the diagonal part must
    // be zero here.
    sc->hdiag[s] = sc->hdiag[s + 1] = sc->hdiag[s + 2] = 0.0;
    // Bound scalings: the member list holds the fixed members, then those
    // with two bound slacks, then those with one.
    double beta[3] = {0.0, 0.0, 0.0};
    const int32_t nel = w->conefixflags[2 * k];
    const int32_t *list = w->conefxpos + w->conefxposstart[k];
    int64_t i = w->conebndstart[k];
    int32_t q = nel;
    // Squares add, as in bounddiag: scales 3 and 4 give beta = 5, which adds 25 to the member's
    // diagonal entry.
    for (int32_t n = 0; n < w->conenra[2 * k]; ++n, ++q, i += 2)
      beta[list[q] - s] = std::sqrt(wsl[i] * wsl[i] + wsl[i + 1] * wsl[i + 1]);
    for (int32_t n = 0; n < w->conenlo[2 * k] + w->conenup[2 * k]; ++n, ++q, ++i)
      beta[list[q] - s] = wsl[i];
    for (int32_t m = 0; m < 3; ++m) {
      if (!(beta[m] > 0.0)) continue;
      // A (I + a u u') with u = beta B e_m adds beta^2 e_m e_m' to A A'.
      double u[3];
      // Uses B as already updated for earlier members, so B must remain the inverse of A after
      // each pass.
      for (int32_t r = 0; r < 3; ++r) u[r] = beta[m] * B[3 * r + m];
      const double z = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
      const double a = -(std::sqrt(z + 1.0) + 1.0) / z;
      for (int32_t r = 0; r < 3; ++r) {
        const double f = a * (A[3 * r] * u[0] + A[3 * r + 1] * u[1] + A[3 * r + 2] * u[2]);
        for (int32_t c = 0; c < 3; ++c) A[3 * r + c] += f * u[c];
      }
      // Matching update of the inverse, (I - u u' / den) B. For z = 3, a = -1 and den = 2.
      const double den = 1.0 / a + z;
      if (den != 0.0)
        for (int32_t c = 0; c < 3; ++c) {
          const double f = -(u[0] * B[c] + u[1] * B[3 + c] + u[2] * B[6 + c]) / den;
          for (int32_t r = 0; r < 3; ++r) B[3 * r + c] += f * u[r];
        }
    }
    bool elim[3] = {false, false, false};
    // Bounds are folded in first because eliminate3 builds the smaller factor from A as it stands.
    for (int32_t n = 0; n < nel; ++n) {
      const int32_t o = list[n] - static_cast<int32_t>(s);
      elim[o] = true;
      eliminate3(o, A, B, beta[1], w3);
    }
    for (int32_t m = 0; m < 3; ++m) {
      // With A A' as the Hessian its inverse is B' B, the sum over the rows of B. Each row
      // therefore becomes a column of weight 1, without the entries of removed members.
      colwriter v(w->sys, sc->lrv, *col + m);
      if (elim[m]) {
        v.put(1.0);
      } else {
        for (int32_t c = 0; c < 3; ++c)
          if (!elim[c]) v.put(B[3 * m + c]);
      }
      sc->lrw[*col + m] = 1.0;
    }
    *col += 3;
  }
}

void intpntcoscal_normaldata(intpntco_work *w, intpntco_scaling *sc) {
  // Returns before the timer starts, so its start and stop calls stay paired.
  if (w->stopcode != 0) return;
  double start = 0.0;
  intpntco_timerstart(w, &start);
  conectx c{w, sc, sc->hdiag, sc->xdiag};
  const double *wsl = sc->zscale;
  const int32_t nl = w->numloli;
  for (int32_t i = 0; i < nl; ++i) {
    c.hd[i] = 1.0 / (wsl[i] * wsl[i]);
    c.hs[i] = 1.0 / wsl[i];
  }
  for (int32_t j = 0; j < w->numrali; ++j) {
    // Ranged members take two entries each after the nl single ones: with nl = 10, j = 2 reads
    // entries 14 and 15.
    const double wa = wsl[nl + 2 * j], wb = wsl[nl + 2 * j + 1];
    c.hd[nl + j] = 1.0 / (wa * wa + wb * wb);
    c.hs[nl + j] = std::sqrt(c.hd[nl + j]);
  }
  if (w->numcone > 0) {
    const int32_t Q = w->conecounts[1], R = w->conecounts[2];
    // col moves by two, one or three per cone, or not at all for the two-sided form, which moves
    // col2 instead. Skipping a cone would shift the columns of those after it.
    int64_t col = 0, col2 = 0;
    for (int32_t k = 0; k < w->conesplit[1] && w->stopcode == 0; ++k) plainq(c, k, &col);
    for (int32_t k = w->conesplit[1]; k < Q && w->stopcode == 0; ++k) boundedq(c, k, &col);
    for (int32_t k = Q; k < Q + w->conesplit[2] && w->stopcode == 0; ++k) plainr(c, k, &col);
    for (int32_t k = Q + w->conesplit[2]; k < Q + R && w->stopcode == 0; ++k)
      boundedr(c, k, &col, &col2);
    if (w->stopcode == 0) intpntcoscal_threeddata(w, sc, &col);
  }
  intpntco_timerstop(w, INTPNTCO_TIMER_INITSCALING, nullptr, &start);
}

// ---------------------------------------------------------------------------
// Third-order corrector of the exponential and power cones.

void intpntcoscal_barrierderivs(double power, const double *y, double *H, double *T) {
  // F = -ln psi - (the log terms of the single members).
  double psi, g[3], Hp[9] = {}, Tp[27] = {};
  double ldiag[3] = {0.0, 0.0, 0.0};  // coefficients of -ln y0, -ln y1
  // Sets the entry at every ordering of its indices. It assigns rather than adds, so repeated
  // indices do no harm: (0, 0, 1) fills places 1, 3 and 9.
  auto sym3 = [&](int32_t i, int32_t j, int32_t l, double v) {
    const int32_t p[6][3] = {{i, j, l}, {i, l, j}, {j, i, l}, {j, l, i}, {l, i, j}, {l, j, i}};
    for (const auto &q : p) Tp[9 * q[0] + 3 * q[1] + q[2]] = v;
  };
  if (power == 0.0) {
    // y must be interior, with y0, y1 and psi positive, as the logarithm and the divisions below
    // assume. Derivatives not set stay zero from the initializers.
    const double L = std::log(y[0] / y[1]);
    psi = y[1] * L - y[2];
    g[0] = y[1] / y[0];
    g[1] = L - 1.0;
    g[2] = -1.0;
    Hp[0] = -y[1] / (y[0] * y[0]);
    Hp[1] = Hp[3] = 1.0 / y[0];
    Hp[4] = -1.0 / y[1];
    sym3(0, 0, 0, 2.0 * y[1] / (y[0] * y[0] * y[0]));
    sym3(0, 0, 1, -1.0 / (y[0] * y[0]));
    sym3(1, 1, 1, 1.0 / (y[1] * y[1]));
    ldiag[0] = ldiag[1] = 1.0;
  } else {
    // The exponents are doubled because psi compares squares. For power 0.25 they are 0.5 and 1.5,
    // and the second derivative in y0 carries 0.5 * (0.5 - 1) = -0.25.
    const double a = power, c0 = 2.0 * a, c1 = 2.0 * (1.0 - a);
    const double P = std::pow(y[0], c0) * std::pow(y[1], c1);
    psi = P - y[2] * y[2];
    // Derivatives of P: P c0^(n0) c1^(n1) / (y0^n0 y1^n1) with falling factorials.
    auto ff = [](double c, int32_t n) {
      double v = 1.0;
      for (int32_t q = 0; q < n; ++q) v *= c - q;
      return v;
    };
    auto dP = [&](int32_t n0, int32_t n1) {
      return P * ff(c0, n0) * ff(c1, n1) / (std::pow(y[0], n0) * std::pow(y[1], n1));
    };
    g[0] = dP(1, 0);
    g[1] = dP(0, 1);
    g[2] = -2.0 * y[2];
    Hp[0] = dP(2, 0);
    Hp[1] = Hp[3] = dP(1, 1);
    Hp[4] = dP(0, 2);
    Hp[8] = -2.0;
    sym3(0, 0, 0, dP(3, 0));
    sym3(0, 0, 1, dP(2, 1));
    sym3(0, 1, 1, dP(1, 2));
    sym3(1, 1, 1, dP(0, 3));
    ldiag[0] = 1.0 - a;
    ldiag[1] = a;
  }
  const double p1 = 1.0 / psi, p2 = p1 * p1, p3 = p2 * p1;
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) {
      // Chain rule for -ln psi. In the exponential case at y = (1, 1, -1), psi = 1 and H[0] is 1 +
      // 1 = 2; the log term added afterwards makes it 3.
      H[3 * i + j] = -Hp[3 * i + j] * p1 + g[i] * g[j] * p2;
      for (int32_t l = 0; l < 3; ++l)
        T[9 * i + 3 * j + l] = -Tp[9 * i + 3 * j + l] * p1 +
                               (Hp[3 * i + j] * g[l] + Hp[3 * i + l] * g[j] + Hp[3 * j + l] * g[i]) *
                                   p2 -
                               2.0 * g[i] * g[j] * g[l] * p3;
    }
  for (int32_t i = 0; i < 2; ++i) {
    H[4 * i] += ldiag[i] / (y[i] * y[i]);
    T[13 * i] -= 2.0 * ldiag[i] / (y[i] * y[i] * y[i]);
  }
}

void intpntcoscal_thirdone(double power, const double *x, const double *s, const double *w3,
                           const double *w3inv, double *d, const double *e) {
  const double mu = (x[0] * s[0] + x[1] * s[1] + x[2] * s[2]) / 3.0;
  const double y[3] = {x[0] / mu, x[1] / mu, x[2] / mu};
  double t[3], wv[3], H[9], T[27];
  for (int32_t i = 0; i < 3; ++i) {
    // d is both input and output, so it is read into wv here, before the last loop overwrites it.
    t[i] = w3[3 * i] * e[0] + w3[3 * i + 1] * e[1] + w3[3 * i + 2] * e[2];
    wv[i] = w3inv[i] * d[0] + w3inv[3 + i] * d[1] + w3inv[6 + i] * d[2];
  }
  intpntcoscal_barrierderivs(power, y, H, T);
  // u = H^-1 t through the Cholesky factor L L' = H.
  const double l00 = std::sqrt(H[0]), l10 = H[3] / l00, l20 = H[6] / l00;
  const double l11 = std::sqrt(H[4] - l10 * l10), l21 = (H[7] - l20 * l10) / l11;
  const double l22 = std::sqrt(H[8] - l20 * l20 - l21 * l21);
  const double v0 = t[0] / l00, v1 = (t[1] - l10 * v0) / l11;
  const double v2 = (t[2] - l20 * v0 - l21 * v1) / l22;
  double u[3];
  u[2] = v2 / l22;
  u[1] = (v1 - l21 * u[2]) / l11;
  u[0] = (v0 - l10 * u[1] - l20 * u[2]) / l00;
  const double f = -1.0 / (2.0 * mu);
  for (int32_t l = 0; l < 3; ++l) {
    double z = 0.0;
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < 3; ++j) z += T[9 * i + 3 * j + l] * u[i] * wv[j];
    d[l] = f * z;
  }
}

void intpntcoscal_thirdorder(intpntco_work *w, const intpntco_scaling *sc, double *dx,
                             const double *ds) {
  if (w->numcone < 1) return;
  const int32_t Q = w->conecounts[1], R = w->conecounts[2], E = w->conecounts[3];
  const int32_t T = E + w->conecounts[4];
  const uint32_t *cs = w->conestart;
  for (int32_t k = Q + R; k < Q + R + T; ++k) {
    // Two index bases are in use: s counts over all variables, for xpoint and dx, while p counts
    // from the first cone member, for sconepoint and ds.
    const int64_t s = cs[k], p = s - cs[0], bk = 9 * static_cast<int64_t>(k - Q - R);
    const double power = k < Q + R + E ? 0.0 : w->conepowparam[k];
    // The cone's entries of dx are replaced by the corrector term, so a caller that still needs
    // them must keep a copy.
    intpntcoscal_thirdone(power, w->xpoint + s, w->sconepoint + p, sc->cone3dm + bk,
                          sc->cone3dmi + bk, dx + s, ds + p);
  }
}
