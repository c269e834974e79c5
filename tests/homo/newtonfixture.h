// Fixture of the Newton-system tests: a small problem with every kind of
// block the reduced solve eliminates (bounded linear variables, quadratic
// and rotated cones of both groups with fixed first or last members and
// bounded members, exponential and power cones with fixed and bounded
// members, semidefinite blocks, fixed variables, bound entries without a
// variable), a scaling of the reduced system built to match the operator
// K, and a test double of the factor object's conic solve: it forms the
// normal matrix densely through the same callbacks and follows the solve's
// steps (no dense part).
#ifndef KOVRA_TESTS_HOMO_NEWTONFIXTURE_H
#define KOVRA_TESTS_HOMO_NEWTONFIXTURE_H

#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cpub/spmat.h"
#include "homo/intpntconewton.h"
#include "homo/ipfac.h"
#include "homo/ipfacnextgen2.h"
#include "homotest.h"
#include "math/kosm.h"

namespace newtonfixture {

// Behaviour of the test double.
struct Double {
  int32_t status = 0;     // answer instead of solving when non-zero
  double perturb = 0.0;   // the factored matrix is M + perturb P
  std::vector<double> P;  // a fixed symmetric m x m matrix
  // Answer y + M^-1 w instead of y, w orthogonal to the y-space right-hand
  // side b and noise |b| long: a correction that cannot reduce a residual.
  double noise = 0.0;
  int32_t calls = 0;
};
inline Double *&active() {
  static Double *d = nullptr;
  return d;
}

inline int32_t fakesolve(ipfac *f, int32_t, const spmat *colstore, const spmat *rowstore,
                         kosm *barrows, void *handle, ipfac_scalefn scalefunc,
                         ipfac_barscalefn barfunc, int32_t k, double **xin, double **barin,
                         double **yin, double **xout, double **barout, double **yout,
                         int64_t *slicepos, int64_t slicesize, double *slicebuf) {
  Double *dbl = active();
  ++dbl->calls;
  if (dbl->status) return dbl->status;
  EXPECT_EQ(k, 1);
  const int m = f->m, n = f->numcols;
  int64_t bl = 0;
  if (barrows)
    for (int32_t i = 0; i < kosm_getnumrow(barrows); ++i)
      bl += kosm_packedsize(kosm_getrowdim(barrows, i));
  auto at = [&](const double *y, double *x) {  // x = A' y
    ipfac_mulaty(f, colstore, 1, y, 0, x, 0, 1.0, 0.0);
  };
  auto ax = [&](const double *x, double *y) {  // y += A x
    const double *xs[1] = {x};
    double *ys[1] = {y};
    ipfac_mulax(f, rowstore, 1, xs, ys, 1.0, 1.0);
  };
  // The normal matrix through the callbacks: A Sa Sb A' + Abar S0 S1 Abar'
  // (the factorization's products, in full whatever the solve leaves out).
  intpntco_cbrec full = *static_cast<const intpntco_cbrec *>(handle);
  full.fwdimage = nullptr;
  full.skipback = 0;
  std::vector<double> M(static_cast<size_t>(m) * m, 0.0), e(m), v(n), V(bl);
  for (int i = 0; i < m; ++i) {
    std::fill(e.begin(), e.end(), 0.0);
    e[i] = 1.0;
    double *col = M.data() + static_cast<size_t>(i) * m;
    if (n > 0) {
      at(e.data(), v.data());
      double *pv = v.data();
      scalefunc(handle, 0, 1, 1, &pv);
      scalefunc(handle, 0, 0, 1, &pv);
      ax(v.data(), col);
    }
    if (bl > 0) {
      kosm_mul(barrows, V.data(), e.data(), 0.0, 1.0);
      double *pV = V.data();
      barfunc(&full, 1, 1, &pV, slicepos, slicesize, slicebuf);
      barfunc(&full, 0, 1, &pV, slicepos, slicesize, slicebuf);
      kosm_multrans(barrows, col, V.data(), 1.0, 1.0);
    }
  }
  for (size_t i = 0; i < dbl->P.size(); ++i) M[i] += dbl->perturb * dbl->P[i];
  // The solve's steps.
  double *x = xout[0], *X = barout[0], *y = yout[0];
  std::copy(xin[0], xin[0] + n, x);
  if (n > 0) scalefunc(handle, 1, 1, 1, &x);
  std::copy(yin[0], yin[0] + m, y);
  if (n > 0) {
    std::copy(xin[0], xin[0] + n, x);
    scalefunc(handle, 0, 0, 1, &x);
  }
  if (bl > 0) {
    std::copy(barin[0], barin[0] + bl, X);
    barfunc(handle, 0, 1, &X, slicepos, slicesize, slicebuf);
  }
  if (n > 0) ax(x, y);
  if (bl > 0) kosm_multrans(barrows, y, X, 1.0, 1.0);
  if (m > 0) {
    const std::vector<double> rhs(y, y + m);
    const lapack_int info = LAPACKE_dposv(LAPACK_COL_MAJOR, 'L', m, 1, M.data(), m, y, m);
    if (info != 0) return 3;
    if (dbl->noise != 0.0) {
      std::vector<double> w(m);
      double eb = 0.0, bb = 0.0, ww = 0.0;
      for (int i = 0; i < m; ++i) w[i] = (i % 2 ? -1.0 : 1.0) * (i + 1), eb += w[i] * rhs[i];
      for (int i = 0; i < m; ++i) bb += rhs[i] * rhs[i];
      for (int i = 0; i < m; ++i) w[i] -= eb / bb * rhs[i], ww += w[i] * w[i];
      for (int i = 0; i < m; ++i) w[i] *= dbl->noise * std::sqrt(bb / ww);
      LAPACKE_dpotrs(LAPACK_COL_MAJOR, 'L', m, 1, M.data(), m, w.data(), m);
      for (int i = 0; i < m; ++i) y[i] += w[i];
    }
  }
  if (n > 0) {
    at(y, x);
    scalefunc(handle, 0, 1, 1, &x);
    for (int j = 0; j < n; ++j) x[j] -= xin[0][j];
  }
  if (bl > 0) {
    kosm_mul(barrows, X, y, 0.0, 1.0);
    barfunc(handle, 1, 1, &X, slicepos, slicesize, slicebuf);
    for (int64_t j = 0; j < bl; ++j) X[j] -= barin[0][j];
  }
  return 0;
}

using Vec = std::vector<double>;

class Newton : public homotest::Env {
 protected:
  static constexpr int kM = 6, kNbz = 17;
  // Without the three-dimensional cones the problem ends at variable 22 and
  // has the first five fixed members only.
  virtual bool withthreed() const { return true; }
  // Orders of the two semidefinite blocks.
  virtual std::vector<uint32_t> blockorders() const { return {3, 2}; }
  // Constraint and objective blocks with a few entries each instead of full.
  virtual bool sparsedata() const { return false; }
  // With sparsedata: diagonal entries only.
  virtual bool diagonaldata() const { return false; }
  // With diagonaldata: the objective keeps its band below the diagonal.
  virtual bool bandedobjective() const { return false; }
  // With sparsedata: the first block's constraints each hold their diagonal
  // entry and a whole subdiagonal (one of four), as the theta problems' edge
  // constraints add up to many entries.
  virtual bool widerows() const { return false; }
  void SetUp() override {
    Env::SetUp();
    kN = withthreed() ? 35 : 23;
    kNfx = withthreed() ? 7 : 5;
    active() = &dbl;
    rng.seed(11);
    layout();
    problem();
    scaling();
  }
  void TearDown() override {
    active() = nullptr;
    kosm_free(&sdpa);
    kosm_free(&sdpc);
    ipfac_free(&factor);
    spmat_free(&acol);
    spmat_free(&arow);
    Env::TearDown();
  }
  double uni() { return std::uniform_real_distribution<double>(-1.0, 1.0)(rng); }
  Vec random(size_t n) {
    Vec v(n);
    for (double &e : v) e = uni();
    return v;
  }

  // Variables 0, 1 bounded below, 2 ranged; cones (k: kind, positions):
  // 0 first-group Q 3..5; 1 second-group Q 6..8, last member fixed, head
  // bounded; 2 second-group Q 9..12, first member fixed, 10 bounded, 11
  // ranged; 3 first-group R 13..15; 4 second-group R 16..18, first fixed,
  // 17 bounded; 5 second-group R 19..22, first and last fixed, 20 ranged,
  // 21 bounded; 6 EXP 23..25; 7 EXP 26..28, 27 fixed, 28 ranged; 8 POW
  // 29..31, 29 fixed, 31 bounded; 9 POW 32..34. Bound entries 15 and 16
  // belong to no variable. Semidefinite blocks of orders 3 and 2.
  void layout() {
    work.numvar = kN;
    work.numcon = kM;
    work.numloli = 2;
    work.numrali = 1;
    work.numloco = 6;
    work.numupco = 1;
    work.numraco = 3;
    work.numcone = withthreed() ? 10 : 6;
    work.conecounts[1] = 3;
    work.conecounts[2] = 3;
    work.conecounts[3] = withthreed() ? 2 : 0;
    work.conecounts[4] = withthreed() ? 2 : 0;
    work.conesplit[1] = 1;
    work.conesplit[2] = 1;
    work.qscalehist[0][0][3] = 1;
    work.qscalehist[1][0][3] = 1;
    work.qscalehist[1][0][4] = 1;
    work.qscalehist[0][1][3] = 1;
    work.qscalehist[1][1][3] = 1;
    work.qscalehist[1][1][4] = 1;
    work.conestart = starts;
    work.conenlo = nlo;
    work.conenup = nup;
    work.conenra = nra;
    work.conebndstart = bndstart;
    work.conefixflags = fixflags;
    work.conefxstart = fxstart;
    work.conefxposstart = fxposstart;
    work.conefxpos = fxpos;
    work.conepowparam = powparam;
    work.numfxli = kNfx;
    work.fxidx = fxidx;
    sdplayout(blockorders());
  }
  uint32_t starts[11] = {3, 6, 9, 13, 16, 19, 23, 26, 29, 32, 35};
  int32_t nlo[20] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0};
  int32_t nup[20] = {};
  int32_t nra[20] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  int32_t bndstart[10] = {0, 4, 5, 0, 8, 9, 0, 12, 14, 0};
  int32_t fixflags[20] = {0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0};
  int32_t fxstart[10] = {0, 0, 1, 2, 2, 3, 5, 5, 6, 7};
  int32_t fxposstart[10] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 4};
  int32_t fxpos[4] = {27, 28, 29, 31};
  int32_t fxidx[7] = {8, 9, 16, 19, 22, 27, 29};
  int kN = 35, kNfx = 7;
  double powparam[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0.3, 0.6};
  // Which bound entries each variable owns (for the diagonal of the scaling).
  std::vector<std::vector<int>> owned() const {
    std::vector<std::vector<int>> o(35);
    o[0] = {0};
    o[1] = {1};
    o[2] = {2, 3};
    o[6] = {4};
    o[10] = {5};
    o[11] = {6, 7};
    o[17] = {8};
    o[20] = {9, 10};
    o[21] = {11};
    o[28] = {12, 13};
    o[31] = {14};
    return o;
  }
  bool isfixed(int j) const {
    for (int f = 0; f < kNfx; ++f)
      if (fxidx[f] == j) return true;
    return false;
  }

  void problem() {
    // A with no entries in the columns of the fixed members (the reformulation
    // gives them none).
    A.assign(static_cast<size_t>(kM) * kN, 0.0);
    for (int j = 0; j < kN; ++j)
      for (int i = 0; i < kM; ++i)
        if (!isfixed(j) && uni() > -0.2) A[i + kM * j] = uni();
    acol = homotest::densestore(sys, menv, kM, kN, A, false);
    arow = homotest::densestore(sys, menv, kM, kN, A, true);
    factor = ipfac_create(sys, pool, buf, buf, menv, 1, kM, kN, 2, 0, 0, 0);
    ASSERT_NE(factor, nullptr);
    ASSERT_EQ(ipfac_splitchunks(factor, acol, arow), 0);
    factor->ops.solveconic = fakesolve;
    work.acol = acol;
    work.arow = arow;
    work.factor = factor;
    const int64_t packed = work.sdpvarlen;
    sdpa = kosm_create(sys, menv, kM, 2, 2 * kM, std::max<int64_t>(200, kM * packed), 0, 0);
    kosm_addcols(sdpa, kM);
    sdpc = kosm_create(sys, menv, 1, 2, 2, std::max<int64_t>(20, packed), 0, 0);
    kosm_addcols(sdpc, 1);
    for (int k = 0; k < 2; ++k) {
      const int d = static_cast<int>(sdpdim[k]);
      std::vector<int32_t> si, sj;
      for (int j = 0; j < d; ++j)
        for (int i = j; i < d; ++i) si.push_back(i), sj.push_back(j);
      kosm_beginrow(sdpa, d);
      for (int c = 0; c < kM; ++c) {
        if (k == 1 && c % 3 == 0) continue;
        if (sparsedata() && widerows() && k == 0) {
          std::vector<int32_t> ri, rj;
          for (int32_t j = 0; j < d; ++j) {
            if (j == c) ri.push_back(j), rj.push_back(j);
            if (j + 1 + c % 4 < d) ri.push_back(j + 1 + c % 4), rj.push_back(j);
          }
          const Vec v = random(ri.size());
          kosm_appendblock(sdpa, c, static_cast<int64_t>(v.size()), ri.data(), rj.data(), v.data());
          continue;
        }
        if (sparsedata()) {
          // A diagonal entry, and one below it in the same column.
          const int32_t i = c % d, j = (c + 2) % d;
          const int32_t ri[2] = {i, std::max(i, j)}, rj[2] = {i, std::min(i, j)};
          const Vec v = random(2);
          kosm_appendblock(sdpa, c, i == j || diagonaldata() ? 1 : 2, ri, rj, v.data());
          continue;
        }
        Vec v = random(si.size());
        kosm_appendblock(sdpa, c, static_cast<int64_t>(v.size()), si.data(), sj.data(), v.data());
      }
      kosm_endrow(sdpa);
      kosm_beginrow(sdpc, d);
      if (sparsedata()) {
        // The diagonal, and a band below it in the first columns.
        std::vector<int32_t> ci, cj;
        for (int j = 0; j < d; ++j) ci.push_back(j), cj.push_back(j);
        for (int j = 0; j + 1 < std::min(d, 5) && (!diagonaldata() || bandedobjective()); ++j)
          ci.push_back(j + 1), cj.push_back(j);
        const Vec v = random(ci.size());
        kosm_appendblock(sdpc, 0, static_cast<int64_t>(v.size()), ci.data(), cj.data(), v.data());
      } else {
        Vec v = random(si.size());
        kosm_appendblock(sdpc, 0, static_cast<int64_t>(v.size()), si.data(), sj.data(), v.data());
      }
      kosm_endrow(sdpc);
    }
    work.sdpa = sdpa;
    work.sdpc = sdpc;
    c = random(kN), b = random(kM), bz = random(kNbz), bfx = random(kNfx);
    work.c = c.data(), work.b = b.data(), work.bz = bz.data(), work.bfx = bfx.data();
    slice.assign(40000 + 16 * work.sdpvarlen + intpntco_refinescratch(&work), 0.0);
  }

  // Dense W of a quadratic or rotated cone k (n x n, column-major).
  Vec densew(int k) {
    const int n = static_cast<int>(starts[k + 1] - starts[k]), r = starts[k] - starts[0];
    const bool rot = k >= work.conecounts[1];
    Vec W(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j) {
      Vec e(n, 0.0);
      e[j] = 1.0;
      const double h = 0.7071067811865475;
      auto turn = [&]() {
        const double a = e[0], bb = e[1];
        e[0] = (a + bb) * h, e[1] = (a - bb) * h;
      };
      if (rot) turn();
      intpntco_qconescaleone(wbar.data() + r, e.data(), n, 0, eta[k]);
      if (rot) turn();
      for (int i = 0; i < n; ++i) W[i + n * j] = e[i];
    }
    return W;
  }

  void scaling() {
    const int ncm = kN - 3;
    eta.assign(10, 0.0);
    wbar.assign(ncm, 0.0);
    for (int k = 0; k < 6; ++k) {
      const int p = starts[k] - starts[0], n = starts[k + 1] - starts[k];
      double t = 0.0;
      for (int j = 1; j < n; ++j) wbar[p + j] = uni(), t += wbar[p + j] * wbar[p + j];
      wbar[p] = std::sqrt(1.0 + t);
      eta[k] = 0.6 + 0.8 * std::fabs(uni());
    }
    m3.assign(36, 0.0), mi3.assign(36, 0.0), red.assign(36, 0.0), redinv.assign(36, 0.0);
    for (int i = 0; i < 4; ++i) {
      double *M = m3.data() + 9 * i;
      for (int e = 0; e < 9; ++e) M[e] = (e % 4 == 0 ? 1.5 : 0.0) + 0.4 * uni();
      inverse3(M, mi3.data() + 9 * i);
    }
    zscale.resize(kNbz);
    for (double &d : zscale) d = 0.5 + std::fabs(uni());
    R.assign(fullstart.back(), 0.0);
    for (double &r : R) r = uni();
    for (int k = 0; k < 2; ++k)
      for (uint32_t i = 0; i < sdpdim[k]; ++i) R[fullstart[k] + i * (sdpdim[k] + 1)] += 2.0;
    // The reduced system's scaling.
    const auto own = owned();
    auto bterm = [&](int j) {
      double h = 0.0;
      for (int e : own[j]) h += zscale[e] * zscale[e];
      return h;
    };
    xdiag.assign(kN, 1.0);
    for (int j = 0; j < 3; ++j) xdiag[j] = 1.0 / std::sqrt(bterm(j));
    fixvec1.assign(ncm, 0.0), fixvec2.assign(ncm, 0.0);
    fixcoef.assign(20, 0.0), fixinvcoef.assign(20, 0.0);
    for (int k : {1, 2, 4, 5}) secondgroup(k, bterm);
    if (withthreed())
      for (int i = 0; i < 4; ++i) threed(i, bterm);
    sc = intpntco_scaling{};
    sc.tauscale = 1.7;
    sc.zscale = zscale.data();
    sc.qconefactor = eta.data();
    sc.qconepoint = wbar.data();
    sc.cone3dm = m3.data();
    sc.cone3dmi = mi3.data();
    sc.cone3dredfactor = red.data();
    sc.cone3dredinvfactor = redinv.data();
    sc.sdpscalemat = R.data();
    sc.xdiag = xdiag.data();
    sc.xdiagfact = xdiag.data();
    sc.fixvec1 = fixvec1.data();
    sc.fixvec2 = fixvec2.data();
    sc.fixcoef = fixcoef.data();
    sc.fixinvcoef = fixinvcoef.data();
    const int64_t sl = work.sdpvarlen;
    for (int i = 0; i < 5; ++i)
      taucol[i].assign(i == 0 ? kN : i == 1 ? sl : i == 2 ? kNbz : i == 3 ? kNfx : kM, 0.0);
    for (int i = 0; i < 5; ++i) sc.taucol[i] = taucol[i].data();
  }

  static void inverse3(const double *M, double *Mi) {
    const double det = M[0] * (M[4] * M[8] - M[5] * M[7]) - M[1] * (M[3] * M[8] - M[5] * M[6]) +
                       M[2] * (M[3] * M[7] - M[4] * M[6]);
    Mi[0] = (M[4] * M[8] - M[5] * M[7]) / det;
    Mi[1] = (M[2] * M[7] - M[1] * M[8]) / det;
    Mi[2] = (M[1] * M[5] - M[2] * M[4]) / det;
    Mi[3] = (M[5] * M[6] - M[3] * M[8]) / det;
    Mi[4] = (M[0] * M[8] - M[2] * M[6]) / det;
    Mi[5] = (M[2] * M[3] - M[0] * M[5]) / det;
    Mi[6] = (M[3] * M[7] - M[4] * M[6]) / det;
    Mi[7] = (M[1] * M[6] - M[0] * M[7]) / det;
    Mi[8] = (M[0] * M[4] - M[1] * M[3]) / det;
  }

  // Second-group cone k: F = (I - b w w')(I - a u u') D with F'F the inverse
  // of the free block of W W + B and F = I/eta on the fixed members.
  template <class Bterm>
  void secondgroup(int k, Bterm bterm) {
    const int s = starts[k], n = starts[k + 1] - s, r = s - starts[0];
    const bool rot = k >= work.conecounts[1];
    const double e = eta[k], e2 = e * e, h = 0.7071067811865475;
    Vec what(wbar.begin() + r, wbar.begin() + r + n);  // scaling point in plain coordinates
    if (rot) {
      const double a = what[0], bb = what[1];
      what[0] = (a + bb) * h, what[1] = (a - bb) * h;
    }
    Vec D(n), q(n, 0.0), p(n, 0.0);
    for (int j = 0; j < n; ++j) {
      const bool fx = isfixed(s + j);
      D[j] = fx ? 1.0 / e : 1.0 / std::sqrt(e2 + bterm(s + j));
      if (fx) continue;
      q[j] = std::sqrt(2.0) * e * what[j] * D[j];
      if (!rot && j == 0) p[j] = std::sqrt(2.0) * e * D[j];
      if (rot && j < 2) p[j] = e * D[j];
    }
    // Guard the decomposition: D^-1 (I + q q' - p p') D^-1 is the free block of W W + B.
    const Vec W = densew(k);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        if (isfixed(s + i) || isfixed(s + j)) continue;
        double hw = 0.0;
        for (int l = 0; l < n; ++l) hw += W[i + n * l] * W[l + n * j];
        if (i == j) hw += bterm(s + i);
        const double g = ((i == j ? 1.0 : 0.0) + q[i] * q[j] - p[i] * p[j]) / (D[i] * D[j]);
        ASSERT_NEAR(hw, g, 1e-12 * (1.0 + std::fabs(hw))) << k << " " << i << " " << j;
      }
    double qq = 0.0;
    for (double v : q) qq += v * v;
    const double ai =
        qq > 0.0 ? (std::sqrt(1.0 + qq) - 1.0) / qq : 0.0;  // (I + ai q q')^2 = I + q q'
    const double a = ai / (1.0 + ai * qq);                  // (I - a q q') = its inverse
    double qp = 0.0;
    for (int j = 0; j < n; ++j) qp += q[j] * p[j];
    Vec v(n);
    double vv = 0.0;
    for (int j = 0; j < n; ++j) v[j] = p[j] - a * qp * q[j], vv += v[j] * v[j];
    ASSERT_LT(vv, 1.0);
    const double bneg =
        vv > 0.0 ? (1.0 - 1.0 / std::sqrt(1.0 - vv)) / vv : 0.0;  // (I - b v v')^2 = (I - v v')^-1
    const double bi = bneg / (1.0 - bneg * vv);
    for (int j = 0; j < n; ++j) {
      xdiag[s + j] = D[j];
      fixvec1[r + j] = q[j];
      fixvec2[r + j] = v[j];
    }
    fixcoef[2 * k] = a, fixcoef[2 * k + 1] = bneg;
    fixinvcoef[2 * k] = ai, fixinvcoef[2 * k + 1] = bi;
  }

  // Three-dimensional cone i: G = MI without fixed or bounded members, else
  // G'G = the inverse of the free block of M M' + B with the fixed rows e_j'.
  template <class Bterm>
  void threed(int i, Bterm bterm) {
    const int k = 6 + i, s = starts[k];
    double *G = red.data() + 9 * i;
    const double *M = m3.data() + 9 * i;
    bool plain = true;
    for (int j = 0; j < 3; ++j) plain = plain && !isfixed(s + j) && bterm(s + j) == 0.0;
    if (plain) {
      std::copy(mi3.begin() + 9 * i, mi3.begin() + 9 * i + 9, G);
    } else {
      double H[9];
      for (int r = 0; r < 3; ++r)
        for (int c2 = 0; c2 < 3; ++c2) {
          H[3 * r + c2] = 0.0;
          for (int l = 0; l < 3; ++l) H[3 * r + c2] += M[3 * r + l] * M[3 * c2 + l];
          if (r == c2) H[3 * r + c2] += bterm(s + r);
        }
      std::vector<int> fr;
      for (int j = 0; j < 3; ++j)
        if (!isfixed(s + j)) fr.push_back(j);
      ASSERT_EQ(fr.size(), 2u);
      // H_FF = C C' (lower C), G_FF = C^-1.
      const int f0 = fr[0], f1 = fr[1];
      const double c00 = std::sqrt(H[3 * f0 + f0]), c10 = H[3 * f1 + f0] / c00;
      const double c11 = std::sqrt(H[3 * f1 + f1] - c10 * c10);
      std::fill(G, G + 9, 0.0);
      for (int j = 0; j < 3; ++j)
        if (isfixed(s + j)) G[3 * j + j] = 1.0;
      G[3 * f0 + f0] = 1.0 / c00;
      G[3 * f1 + f0] = -c10 / (c00 * c11);
      G[3 * f1 + f1] = 1.0 / c11;
    }
    inverse3(G, redinv.data() + 9 * i);
  }

  // A random right-hand side in reduced-system order.
  struct Rhs {
    Vec x, z, fx, y;
    double tau = 0.0;
  };
  Rhs randomrhs() {
    Rhs r;
    r.x = random(kN + work.sdpvarlen);
    r.z = random(kNbz);
    r.fx = random(kNfx);
    r.y = random(kM);
    r.tau = uni();
    return r;
  }
  struct Dir {
    Vec x, xbar, z, fx, y;
    double tau = 0.0;
  };
  Dir emptydir() {
    Dir d;
    d.x.assign(kN, 0.0);
    d.xbar.assign(work.sdpvarlen, 0.0);
    d.z.assign(kNbz, 0.0);
    d.fx.assign(kNfx, 0.0);
    d.y.assign(kM, 0.0);
    return d;
  }
  // K (d, dtau) - rhs (or K (d, dtau) when rhs is NULL) stacked into one vector
  // (pres, presz, presfx, dres, gres).
  Vec residual(const Dir &d, const Rhs *rhs) {
    Vec pres(kM), presz(kNbz), presfx(kNfx), dres(kN + work.sdpvarlen);
    double gres = 0.0;
    int64_t pos = 0;
    intpntco_newtonresidual(d.tau, &work, &sc, d.x.data(), d.xbar.data(), d.z.data(), d.y.data(),
                            d.fx.data(), rhs ? rhs->x.data() : nullptr,
                            rhs ? rhs->z.data() : nullptr, rhs ? rhs->fx.data() : nullptr,
                            rhs ? rhs->y.data() : nullptr, rhs ? &rhs->tau : nullptr, pres.data(),
                            presz.data(), presfx.data(), dres.data(), &gres, rhs ? 1 : 0, &pos,
                            slice.data());
    EXPECT_EQ(pos, 0);
    Vec all = pres;
    all.insert(all.end(), presz.begin(), presz.end());
    all.insert(all.end(), presfx.begin(), presfx.end());
    all.insert(all.end(), dres.begin(), dres.end());
    all.push_back(gres);
    return all;
  }
  Dir reduced(const Rhs &r, int32_t *status = nullptr) {
    Dir d = emptydir();
    int64_t pos = 0;
    const int32_t st = intpntco_solvereduced(&work, &sc, d.x.data(), d.xbar.data(), d.z.data(),
                                             d.fx.data(), d.y.data(), r.x.data(), r.z.data(),
                                             r.fx.data(), r.y.data(), &pos, slice.data());
    EXPECT_EQ(pos, 0);
    if (status)
      *status = st;
    else
      EXPECT_EQ(st, 0);
    return d;
  }
  // The tau column of the homogeneous system, negated: g = -K (0, 1).
  Rhs taucolumn() {
    Dir z = emptydir();
    z.tau = 1.0;
    const Vec k = residual(z, nullptr);
    Rhs g;
    size_t o = 0;
    auto take = [&](Vec &v, size_t n) {
      v.assign(n, 0.0);
      for (size_t i = 0; i < n; ++i) v[i] = -k[o + i];
      o += n;
    };
    take(g.y, kM);
    take(g.z, kNbz);
    take(g.fx, kNfx);
    take(g.x, kN + work.sdpvarlen);
    return g;
  }
  int32_t newton(const Rhs &g, const Rhs &r, Dir *d, bool recompute, bool refine,
                 double *spare = nullptr) {
    *d = emptydir();
    int64_t pos = 0;
    const int32_t st = intpntco_solvenewton(
        &work, &sc, d->x.data(), d->xbar.data(), d->z.data(), d->fx.data(), d->y.data(), &d->tau,
        g.x.data(), g.z.data(), g.fx.data(), g.y.data(), r.x.data(), r.z.data(), r.fx.data(),
        r.y.data(), &r.tau, recompute ? 1 : 0, refine ? 1 : 0, &pos, slice.data(), spare);
    EXPECT_EQ(pos, 0);
    return st;
  }
  static double nrm(const Vec &v) {
    double s = 0.0;
    for (double e : v) s += e * e;
    return std::sqrt(s);
  }
  static double nrm(const Rhs &r) {
    return std::sqrt(nrm(r.x) * nrm(r.x) + nrm(r.z) * nrm(r.z) + nrm(r.fx) * nrm(r.fx) +
                     nrm(r.y) * nrm(r.y) + r.tau * r.tau);
  }

  // An iterate whose scaled points match the scaling: conelambda = W^-T s
  // (turned on the rotated cones; inside the cones), R' S R = diag(sdplambda),
  // bound pairs with D xs = zs / D = bndlambda; the exponential and power
  // members of x and s inside their cones; the residuals of all rows random.
  void iterate() {
    const int ncm = kN - 3;
    const int64_t sl = work.sdpvarlen;
    x = random(kN), xbar = random(sl), y = random(kM), w = random(kNfx);
    const double x3[4][3] = {{3, 1, 0.5}, {2.5, 0.8, -0.3}, {1, 2, 0.5}, {2, 1, 0.7}};
    const double s3[4][3] = {{3, 0.5, -1}, {2, 1, -0.5}, {1, 1, 0.5}, {1.5, 0.7, -0.4}};
    lamz.resize(kNbz), zs.resize(kNbz), z.resize(kNbz), xs.resize(kNbz);
    for (int i = 0; i < kNbz; ++i) {
      lamz[i] = 0.3 + std::fabs(uni());
      zs[i] = lamz[i] * zscale[i];
      z[i] = -zs[i] + 0.1 * uni();
      xs[i] = lamz[i] / zscale[i];
    }
    s.assign(ncm, 0.0), lam.assign(ncm, 0.0);
    for (int k = 0; k < 6; ++k) {
      const int p = starts[k] - starts[0], n = starts[k + 1] - starts[k];
      double t = 0.0;
      for (int j = 1; j < n; ++j) lam[p + j] = uni(), t += lam[p + j] * lam[p + j];
      lam[p] = std::sqrt(t) + 0.2 + std::fabs(uni());
    }
    // s = W (T lam) on the quadratic and rotated cones.
    s = lam;
    turnrot(s.data());
    intpntco_qconescale(&work, eta.data(), wbar.data(), s.data(), 0);
    if (withthreed())
      for (int i = 0; i < 4; ++i) {
        const int p = starts[6 + i] - starts[0];
        for (int j = 0; j < 3; ++j) x[starts[6 + i] + j] = x3[i][j], s[p + j] = s3[i][j];
        for (int j = 0; j < 3; ++j) lam[p + j] = s3[i][j];
        intpntco_apply3dfactor(mi3.data() + 9 * i, lam.data() + p, 1);
      }
    lamdet.assign(6, 0.0);
    for (int k = 0; k < 6; ++k) {
      const int p = starts[k] - starts[0], n = starts[k + 1] - starts[k];
      lamdet[k] = lam[p] * lam[p];
      for (int j = 1; j < n; ++j) lamdet[k] -= lam[p + j] * lam[p + j];
    }
    // Semidefinite blocks: S = R^-T diag(l) R^-1.
    lamsdp.resize(vecstart.back());
    for (double &l : lamsdp) l = 0.4 + std::fabs(uni());
    sbar.assign(sl, 0.0);
    for (int k = 0; k < 2; ++k) {
      const int n = static_cast<int>(sdpdim[k]);
      homotest::Mat Ri(R.begin() + fullstart[k], R.begin() + fullstart[k] + n * n);
      homotest::Mat I(n * n, 0.0);
      for (int i = 0; i < n; ++i) I[i * (n + 1)] = 1.0;
      std::vector<lapack_int> piv(n);
      ASSERT_EQ(LAPACKE_dgesv(LAPACK_COL_MAJOR, n, n, Ri.data(), n, piv.data(), I.data(), n), 0);
      homotest::Mat L(n * n, 0.0);
      for (int i = 0; i < n; ++i) L[i * (n + 1)] = lamsdp[vecstart[k] + i];
      const homotest::Mat S =
          homotest::matmul(n, homotest::transposed(n, I), homotest::matmul(n, L, I));
      const auto pk = homotest::packed(n, S);
      std::copy(pk.begin(), pk.end(), sbar.begin() + packstart[k]);
    }
    work.xpoint = x.data(), work.xbar = xbar.data(), work.ydual = y.data();
    work.bnddual = z.data(), work.bndslack = xs.data(), work.bndslackdual = zs.data();
    work.fxdual = w.data(), work.sconepoint = s.data(), work.sbar = sbar.data();
    work.tkweight = 1.3;
    work.kappa = sc.tauscale * sc.tauscale * 1.3;
    sc.tklambda = sc.tauscale * 1.3;
    sc.mu = 0.7;
    sc.conelambda = lam.data();
    sc.conelambdadet = lamdet.data();
    sc.sdplambda = lamsdp.data();
    sc.bndlambda = lamz.data();
    // The scaled objective: W^-T c on the cones, R' C R on the blocks.
    cscaled = c;
    intpntco_qconescale(&work, eta.data(), wbar.data(), cscaled.data() + 3, 1);
    intpntco_3dconescale(&work, mi3.data(), cscaled.data() + 3, 1);
    sdpcscaled.assign(sl, 0.0);
    const double one = 1.0;
    kosm_mul(sdpc, sdpcscaled.data(), &one, 0.0, 1.0);
    int64_t pos = 0;
    intpntco_sdpscale(&work, R.data(), sdpcscaled.data(), sdpcscaled.data(), 1, &pos, slice.data());
    sc.cscaled = cscaled.data();
    sc.sdpcscaled = sdpcscaled.data();
    ax.assign(kM, 0.0), aty.assign(kN, 0.0), atybar.assign(sl, 0.0);
    sc.ax = ax.data(), sc.aty = aty.data(), sc.atybar = atybar.data();
    intpntco_evalresiduals(&work, &sc, &pos, slice.data());
  }
  // Turns the head pair of the rotated cones of a cone-part vector.
  void turnrot(double *v) const {
    for (int k = 3; k < 6; ++k) {
      double *h = v + (starts[k] - starts[0]);
      const double a = h[0], bb = h[1];
      h[0] = (a + bb) * 0.7071067811865475, h[1] = (a - bb) * 0.7071067811865475;
    }
  }

  // Random right-hand sides are solved to K (d, 0) = r (all but the tau row).
  void expectsolves(const char *what) {
    for (int rep = 0; rep < 3; ++rep) {
      auto r = randomrhs();
      r.tau = 0.0;
      const auto d = reduced(r);
      Vec res = residual(d, &r);
      res.pop_back();  // the tau row is not part of the reduced system
      EXPECT_LE(nrm(res), 1e-9 * nrm(r)) << what << " rep " << rep;
    }
  }

  std::mt19937 rng;
  Double dbl;
  Vec A, c, b, bz, bfx, slice;
  Vec eta, wbar, m3, mi3, red, redinv, zscale, R, xdiag, fixvec1, fixvec2, fixcoef, fixinvcoef;
  Vec taucol[5];
  Vec x, xbar, y, w, z, zs, xs, s, sbar, lam, lamdet, lamsdp, lamz, cscaled, sdpcscaled, ax, aty,
      atybar;
  spmat *acol = nullptr, *arow = nullptr;
  ipfac *factor = nullptr;
  kosm *sdpa = nullptr, *sdpc = nullptr;
  intpntco_scaling sc{};
};

}  // namespace newtonfixture

#endif  // KOVRA_TESTS_HOMO_NEWTONFIXTURE_H
