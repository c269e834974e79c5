#include "homo/intpntcoscal.h"

#include <lapacke.h>

#include <cmath>
#include <random>
#include <vector>

#include "homo/intpntco.h"
#include "homo/intpntconewton.h"
#include "homotest.h"
#include "intpntcoscalfixture.h"

namespace intpntcoscal_test {

using Vec = std::vector<double>;

// One cone of a test layout. Quadratic and rotated cones: a fixed lead
// member, trailing fixed members and the bound segments after the lead
// (head) and after the lead member or pair (tail); three-dimensional cones:
// member offsets of the fixed members and of those with two and one bound
// slacks.
struct ConeDesc {
  int kind;  // 0 quadratic, 1 rotated, 2 exponential, 3 power
  int dim;
  int fixhead = 0, fixtail = 0, headlo = 0, headra = 0, taillo = 0, tailra = 0;
  std::vector<int> fixed = {}, two = {}, one = {};
  bool plain() const {
    return kind < 2 && !fixhead && !fixtail && !headlo && !headra && !taillo && !tailra;
  }
};

class ScalTest : public homotest::Env {
 protected:
  void TearDown() override {
    stores.free();
    Env::TearDown();
  }
  double uni() { return std::uniform_real_distribution<double>(-1.0, 1.0)(rng); }

  // Lays out numloli + numrali linear variables and the cones (given in the
  // cone order: plain Q, other Q, plain R, other R, exponential, power) with
  // a random scaling of every block.
  void build(int numloli, int numrali, const std::vector<ConeDesc> &cones, unsigned seed = 3) {
    rng.seed(seed);
    work.conesplit[1] = work.conesplit[2] = 0;
    for (int32_t &v : work.conecounts) v = 0;
    work.stopcode = 0;
    const int nc = static_cast<int>(cones.size());
    starts.assign(nc + 1, 0);
    fix.assign(2 * nc, 0), nlo.assign(2 * nc, 0), nup.assign(2 * nc, 0), nra.assign(2 * nc, 0);
    bndstart.assign(nc, 0), fxposstart.assign(nc, 0), fxpos.clear(), power.assign(nc, 0.0);
    int nbz = numloli + 2 * numrali, pos = numloli + numrali, one = 0, two = 0;
    for (int k = 0; k < nc; ++k) {
      const ConeDesc &c = cones[k];
      starts[k] = pos;
      bndstart[k] = nbz;
      fxposstart[k] = static_cast<int>(fxpos.size());
      if (c.kind < 2) {
        fix[2 * k] = c.fixhead, fix[2 * k + 1] = c.fixtail;
        nlo[2 * k] = c.headlo, nra[2 * k] = c.headra;
        nlo[2 * k + 1] = c.taillo, nra[2 * k + 1] = c.tailra;
        if (c.plain()) ++work.conesplit[1 + c.kind];
      } else {
        fix[2 * k] = static_cast<int>(c.fixed.size());
        nra[2 * k] = static_cast<int>(c.two.size());
        nlo[2 * k] = static_cast<int>(c.one.size());
        for (int m : c.fixed) fxpos.push_back(pos + m);
        for (int m : c.two) fxpos.push_back(pos + m);
        for (int m : c.one) fxpos.push_back(pos + m);
        if (c.kind == 3) power[k] = 0.3 + 0.4 * std::fabs(uni());
      }
      one += nlo[2 * k] + nlo[2 * k + 1];
      two += nra[2 * k] + nra[2 * k + 1];
      nbz += nlo[2 * k] + nlo[2 * k + 1] + 2 * (nra[2 * k] + nra[2 * k + 1]);
      ++work.conecounts[1 + c.kind];
      pos += c.dim;
    }
    starts[nc] = pos;
    fxpos.push_back(0);
    n = pos;
    work.numvar = n;
    work.numloli = numloli, work.numrali = numrali;
    work.numloco = one, work.numraco = two, work.numupco = 0;
    work.numcone = nc;
    work.conestart = starts.data();
    work.conefixflags = fix.data();
    work.conenlo = nlo.data(), work.conenup = nup.data(), work.conenra = nra.data();
    work.conebndstart = bndstart.data();
    work.conefxposstart = fxposstart.data();
    work.conefxpos = fxpos.data();
    work.conepowparam = power.data();
    desc = cones;
    // Scaling of every block.
    zscale.resize(nbz);
    for (double &z : zscale) z = 0.5 + std::fabs(uni());
    const int ncm = n - numloli - numrali;
    eta.assign(nc, 0.0), wbar.assign(ncm + 1, 0.0);
    const int T = work.conecounts[3] + work.conecounts[4], QR = nc - T;
    for (int k = 0; k < QR; ++k) {
      const int p = starts[k] - starts[0], d = starts[k + 1] - starts[k];
      double t = 0.0;
      for (int j = 1; j < d; ++j) wbar[p + j] = uni(), t += wbar[p + j] * wbar[p + j];
      wbar[p] = std::sqrt(1.0 + t);
      eta[k] = 0.6 + 0.8 * std::fabs(uni());
    }
    m3.assign(9 * T + 1, 0.0), mi3.assign(9 * T + 1, 0.0);
    red.assign(9 * T + 1, 0.0), redinv.assign(9 * T + 1, 0.0);
    for (int i = 0; i < T; ++i) {
      double *M = m3.data() + 9 * i;
      for (int e = 0; e < 9; ++e) M[e] = (e % 4 == 0 ? 1.5 : 0.0) + 0.4 * uni();
      Vec A(M, M + 9);
      std::vector<lapack_int> piv(3);
      Vec I = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      ASSERT_EQ(LAPACKE_dgesv(LAPACK_ROW_MAJOR, 3, 3, A.data(), 3, piv.data(), I.data(), 3), 0);
      std::copy(I.begin(), I.end(), mi3.begin() + 9 * i);
    }
    hdiag.assign(n, -7.0), xdiag.assign(n, -7.0);
    fixvec1.assign(ncm + 1, 0.0), fixvec2.assign(ncm + 1, 0.0);
    fixcoef.assign(2 * nc, 0.0), fixinvcoef.assign(2 * nc, 0.0);
    sc = intpntco_scaling{};
    sc.zscale = zscale.data();
    sc.qconefactor = eta.data();
    sc.qconepoint = wbar.data();
    sc.cone3dm = m3.data(), sc.cone3dmi = mi3.data();
    sc.cone3dredfactor = red.data(), sc.cone3dredinvfactor = redinv.data();
    sc.hdiag = hdiag.data(), sc.xdiag = xdiag.data();
    sc.fixvec1 = fixvec1.data(), sc.fixvec2 = fixvec2.data();
    sc.fixcoef = fixcoef.data(), sc.fixinvcoef = fixinvcoef.data();
    stores.make(sys, menv, work, &sc);
  }

  // Bound-slack scalings owned by each variable (squared and summed).
  Vec boundterm() const {
    Vec b(n, 0.0);
    const double *z = zscale.data();
    for (int i = 0; i < work.numloli; ++i) b[i] = z[i] * z[i];
    for (int j = 0; j < work.numrali; ++j) {
      const int p = work.numloli + 2 * j;
      b[work.numloli + j] = z[p] * z[p] + z[p + 1] * z[p + 1];
    }
    for (size_t k = 0; k < desc.size(); ++k) {
      int i = bndstart[k];
      const int s = starts[k];
      auto seg = [&](int j, int lo, int ra) {
        for (int q = 0; q < lo; ++q, ++j, ++i) b[j] += z[i] * z[i];
        for (int q = 0; q < ra; ++q, ++j, i += 2) b[j] += z[i] * z[i] + z[i + 1] * z[i + 1];
      };
      const ConeDesc &c = desc[k];
      if (c.kind < 2) {
        seg(s + c.fixhead, c.headlo, c.headra);
        seg(s + (c.kind == 0 ? 1 : 2), c.taillo, c.tailra);
      } else {
        for (int m : c.two) b[s + m] += z[i] * z[i] + z[i + 1] * z[i + 1], i += 2;
        for (int m : c.one) b[s + m] += z[i] * z[i], ++i;
      }
    }
    return b;
  }
  bool isfixed(int k, int j) const {  // member offset j of cone k
    const ConeDesc &c = desc[k];
    if (c.kind >= 2) return std::find(c.fixed.begin(), c.fixed.end(), j) != c.fixed.end();
    return (j == 0 && c.fixhead) || j >= c.dim - c.fixtail;
  }

  // Per block: the inverse of the kept part of W W' + B (the dense
  // reference), against the assembled data and against F'F of the product
  // form the reduced solve applies; no coupling with fixed members.
  void expectmatches(const char *what) {
    const Vec H =
        intpntcoscalfixture::densescaling(n, hdiag.data(), stores.lrv, stores.lrw.data(),
                                          stores.lrv2, stores.lrw2);
    // F, column by column, through the reduced solve's forward scaling.
    Vec F(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j) {
      Vec e(n, 0.0);
      e[j] = 1.0;
      intpntco_redscale(&work, &sc, xdiag.data(), e.data(), 1, 1);
      std::copy(e.begin(), e.end(), F.begin() + static_cast<size_t>(n) * j);
    }
    auto at = [&](const Vec &M, int i, int j) { return M[i + static_cast<size_t>(n) * j]; };
    auto ftf = [&](int i, int j) {
      double v = 0.0;
      for (int l = 0; l < n; ++l) v += at(F, l, i) * at(F, l, j);
      return v;
    };
    const Vec bt = boundterm();
    const int nl = work.numloli + work.numrali;
    for (int i = 0; i < nl; ++i) {
      EXPECT_NEAR(at(H, i, i), 1.0 / bt[i], 1e-13) << what << " linear " << i;
      EXPECT_NEAR(ftf(i, i), 1.0 / bt[i], 1e-13) << what << " linear " << i;
    }
    for (size_t k = 0; k < desc.size(); ++k) {
      const int s = starts[k], d = desc[k].dim, p = s - starts[0];
      const int T = static_cast<int>(k) - (work.numcone - work.conecounts[3] - work.conecounts[4]);
      // W W' + B on the cone, then its kept block inverted.
      Vec G(static_cast<size_t>(d) * d, 0.0);
      if (desc[k].kind < 2) {
        const Vec W = intpntcoscalfixture::densew(wbar.data() + p, d, eta[k], desc[k].kind == 1);
        for (int i = 0; i < d; ++i)
          for (int j = 0; j < d; ++j)
            for (int l = 0; l < d; ++l) G[i + d * j] += W[i + d * l] * W[l + d * j];
      } else {
        const double *M = m3.data() + 9 * T;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            for (int l = 0; l < 3; ++l) G[i + 3 * j] += M[3 * i + l] * M[3 * j + l];
      }
      std::vector<int> kept;
      for (int j = 0; j < d; ++j) {
        G[j + d * j] += bt[s + j];
        if (!isfixed(static_cast<int>(k), j)) kept.push_back(j);
      }
      const int nk = static_cast<int>(kept.size());
      Vec K(static_cast<size_t>(nk) * nk);
      for (int i = 0; i < nk; ++i)
        for (int j = 0; j < nk; ++j) K[i + nk * j] = G[kept[i] + d * kept[j]];
      if (nk > 0) {
        ASSERT_EQ(LAPACKE_dpotrf(LAPACK_COL_MAJOR, 'L', nk, K.data(), nk), 0);
        ASSERT_EQ(LAPACKE_dpotri(LAPACK_COL_MAJOR, 'L', nk, K.data(), nk), 0);
      }
      for (int i = 0; i < nk; ++i)
        for (int j = 0; j <= i; ++j) {
          const double ref = K[i + nk * j];
          const int a = s + kept[i], b = s + kept[j];
          EXPECT_NEAR(at(H, a, b), ref, 1e-11 * (1.0 + std::fabs(ref)))
              << what << " cone " << k << " (" << kept[i] << "," << kept[j] << ")";
          EXPECT_NEAR(ftf(a, b), ref, 1e-11 * (1.0 + std::fabs(ref)))
              << what << " product form, cone " << k << " (" << kept[i] << "," << kept[j] << ")";
        }
      for (int i = 0; i < d; ++i)
        for (int j = 0; j < d; ++j)
          if (i != j && (isfixed(static_cast<int>(k), i) || isfixed(static_cast<int>(k), j))) {
            EXPECT_EQ(at(H, s + i, s + j), 0.0) << what << " cone " << k << " fixed coupling";
          }
    }
  }

  std::mt19937 rng;
  int n = 0;
  std::vector<ConeDesc> desc;
  std::vector<uint32_t> starts;
  std::vector<int32_t> fix, nlo, nup, nra, bndstart, fxposstart, fxpos;
  Vec power, zscale, eta, wbar, m3, mi3, red, redinv, hdiag, xdiag, fixvec1, fixvec2, fixcoef,
      fixinvcoef;
  intpntco_scaling sc{};
  intpntcoscalfixture::Stores stores;
};

// Every cone case against the dense reference, in two layouts (the second
// with fixed members in other places and other bound mixes).
TEST_F(ScalTest, EveryConeCaseMatchesDenseReference) {
  const std::vector<std::vector<ConeDesc>> layouts = {
      {
          {0, 3},                                   // plain Q
          {0, 1},                                   // plain Q of dimension 1
          {0, 4, 0, 1, 1, 0, 1, 1},                 // Q: bounded lead, last fixed
          {0, 4, 1, 0, 0, 0, 1, 1},                 // Q: lead fixed, bounded members
          {0, 1, 1},                                // Q: lead fixed, nothing after it
          {1, 4},                                   // plain R
          {1, 4, 0, 1, 1, 0, 0, 1},                 // R variant A
          {1, 4, 1, 0, 0, 0, 1, 0},                 // R variant B
          {1, 4, 1},                                // R variant C
          {2, 3},                                   // plain EXP
          {2, 3, 0, 0, 0, 0, 0, 0, {1}, {2}, {0}},  // EXP: fixed 1, bounded 0 and 2
          {2, 3, 0, 0, 0, 0, 0, 0, {0, 2}, {}, {1}},
          {3, 3, 0, 0, 0, 0, 0, 0, {0}, {}, {2}},
          {3, 3, 0, 0, 0, 0, 0, 0, {}, {1}, {0, 2}},
      },
      {
          {0, 5, 0, 2, 0, 1, 2, 0},  // Q: two trailing fixed, two-slack lead
          {1, 3},
          {1, 5, 0, 1, 0, 2, 1, 1},  // R variant A: both lead members bounded
          {1, 5, 1, 1, 0, 0, 0, 0},  // R variant B by a fixed last member only
          {1, 3, 1},                 // R variant C of dimension 3
          {2, 3, 0, 0, 0, 0, 0, 0, {2}, {0}, {}},
          {2, 3, 0, 0, 0, 0, 0, 0, {0, 1}, {}, {2}},
          {3, 3, 0, 0, 0, 0, 0, 0, {1, 2}, {}, {}},
          {3, 3},
      },
  };
  int li = 0;
  for (const auto &layout : layouts) {
    stores.free();
    build(2, 1, layout, 5 + li);
    intpntcoscal_normaldata(&work, &sc);
    ASSERT_EQ(work.stopcode, 0) << li;
    expectmatches(li == 0 ? "layout 0" : "layout 1");
    EXPECT_EQ(stats.ncalls[INTPNTCO_TIMER_INITSCALING], li + 1);
    ++li;
  }
}

TEST_F(ScalTest, PlainAndDegenerateColumns) {
  build(0, 0, {{0, 1}, {0, 1, 1}, {2, 3}});
  intpntcoscal_normaldata(&work, &sc);
  ASSERT_EQ(work.stopcode, 0);
  // A plain Q cone of dimension 1: wbar in its first column, 1.0 in the second.
  const double t2 = eta[0] * eta[0];
  EXPECT_EQ(stores.lrv->val[stores.lrv->ptr[0]], wbar[0]);
  EXPECT_EQ(stores.lrv->val[stores.lrv->ptr[1]], 1.0);
  EXPECT_DOUBLE_EQ(stores.lrw[0], 2.0 / t2);
  // A Q cone whose lead is fixed and has no other member: no factors and
  // weight -2 eta^2.
  EXPECT_EQ(fixcoef[2], 0.0);
  EXPECT_EQ(fixinvcoef[2], 0.0);
  EXPECT_DOUBLE_EQ(stores.lrw[2], -2.0 * eta[1] * eta[1]);
  // A plain exponential cone: unchanged factors, zero diagonal, the rows of
  // the inverse in its three unit-weight columns.
  for (int e = 0; e < 9; ++e) {
    EXPECT_EQ(red[e], mi3[e]);
    EXPECT_EQ(redinv[e], m3[e]);
  }
  for (int m = 0; m < 3; ++m) {
    EXPECT_EQ(hdiag[2 + m], 0.0);
    EXPECT_EQ(stores.lrw[3 + m], 1.0);
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(stores.lrv->val[stores.lrv->ptr[3 + m] + c], mi3[3 * m + c]);
  }
}

// Fixing member 0 of a cone whose block of members 1 and 2 is singular
// takes the stand-in factor, its (1,1) entry floored at 1e-7.
TEST_F(ScalTest, SingularBlockOfAFixedFirstMember) {
  build(0, 0, {{2, 3, 0, 0, 0, 0, 0, 0, {0}, {}, {}}});
  const double M[9] = {1.0, 0.5, 0.2, 0.7, 0.0, 0.0, 0.1, 0.4, 1.0};
  std::copy(M, M + 9, m3.begin());
  Vec A(M, M + 9), I = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<lapack_int> piv(3);
  ASSERT_EQ(LAPACKE_dgesv(LAPACK_ROW_MAJOR, 3, 3, A.data(), 3, piv.data(), I.data(), 3), 0);
  std::copy(I.begin(), I.end(), mi3.begin());
  intpntcoscal_normaldata(&work, &sc);
  ASSERT_EQ(work.stopcode, 0);
  const double want[9] = {1.0, 0.0, 0.0, 0.0, 1e-7, 0.7, 0.0, 0.4, 0.1};
  for (int e = 0; e < 9; ++e) EXPECT_DOUBLE_EQ(redinv[e], want[e]) << e;
  // The other factor is its inverse.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double v = 0.0;
      for (int l = 0; l < 3; ++l) v += redinv[3 * r + l] * red[3 * l + c];
      EXPECT_NEAR(v, r == c ? 1.0 : 0.0, 1e-9) << r << c;
    }
}

// A scaling that is not positive definite stops with 8 at that cone: the
// cones after it are not written, and the step does nothing once stopped.
TEST_F(ScalTest, FailureStopsAtTheCone) {
  struct Case {
    const char *what;
    std::vector<ConeDesc> cones;
    int bad;        // cone whose scaling point is spoiled (-1: none)
    int untouched;  // first variable that must stay unwritten
  };
  const std::vector<Case> cases = {
      {"every member fixed", {{0, 3}, {0, 1, 0, 1}, {1, 3}}, -1, 4},
      {"NaN in a bounded Q cone", {{0, 3, 0, 0, 1}, {1, 3}}, 0, 3},
      {"NaN in an R cone of variant C", {{1, 3}, {1, 3, 1}, {2, 3}}, 1, 6},
  };
  for (const Case &c : cases) {
    stores.free();
    build(0, 0, c.cones);
    if (c.bad >= 0) wbar[starts[c.bad] - starts[0] + 1] = std::nan("");
    intpntcoscal_normaldata(&work, &sc);
    EXPECT_EQ(work.stopcode, INTPNTCO_STA_NOTPOSDEF) << c.what;
    for (int j = c.untouched; j < n; ++j) EXPECT_EQ(hdiag[j], -7.0) << c.what << " " << j;
  }
  std::fill(hdiag.begin(), hdiag.end(), -7.0);
  intpntcoscal_normaldata(&work, &sc);
  EXPECT_EQ(hdiag[0], -7.0);
}

// ---------------------------------------------------------------------------
// Third-order corrector.

// Barrier values as the cones define them, for finite differences.
double scalbarrier(double a, const double *y) {
  if (a == 0.0)
    return -std::log(y[1] * std::log(y[0] / y[1]) - y[2]) - std::log(y[0]) - std::log(y[1]);
  const double P = std::pow(y[0], 2 * a) * std::pow(y[1], 2 * (1 - a));
  return -std::log(P - y[2] * y[2]) - (1 - a) * std::log(y[0]) - a * std::log(y[1]);
}

TEST(ScalThirdOrder, DerivativesMatchFiniteDifferences) {
  struct Pt {
    double a, y[3];
  };
  const std::vector<Pt> pts = {
      {0.0, {3.0, 1.0, 0.5}}, {0.0, {1.2, 0.4, -2.0}}, {0.3, {1.0, 2.0, 0.5}},
      {0.6, {2.0, 1.0, -0.7}}, {0.5, {1.0, 1.0, 0.0}},
  };
  for (const Pt &p : pts) {
    double H[9], T[27];
    intpntcoscal_barrierderivs(p.a, p.y, H, T);
    const double e[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Hessian by second differences of F; third derivative by central
    // differences of the Hessian along each axis.
    auto hess = [&](const double *y, int i, int j) {
      const double h = 1e-4;
      auto f = [&](double a, double b) {
        double z[3];
        for (int q = 0; q < 3; ++q) z[q] = y[q] + a * e[i][q] + b * e[j][q];
        return scalbarrier(p.a, z);
      };
      return (f(h, h) - f(h, -h) - f(-h, h) + f(-h, -h)) / (4 * h * h);
    };
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const double ref = hess(p.y, i, j);
        EXPECT_NEAR(H[3 * i + j], ref, 1e-5 * (1 + std::fabs(ref))) << p.a << " H" << i << j;
        for (int l = 0; l < 3; ++l) {
          const double h = 1e-4;
          double yp[3], ym[3];
          for (int q = 0; q < 3; ++q) yp[q] = p.y[q] + h * e[l][q], ym[q] = p.y[q] - h * e[l][q];
          double Hp[9], Hm[9], Tt[27];
          intpntcoscal_barrierderivs(p.a, yp, Hp, Tt);
          intpntcoscal_barrierderivs(p.a, ym, Hm, Tt);
          const double t3 = (Hp[3 * i + j] - Hm[3 * i + j]) / (2 * h);
          EXPECT_NEAR(T[9 * i + 3 * j + l], t3, 1e-5 * (1 + std::fabs(t3)))
              << p.a << " T" << i << j << l;
        }
      }
  }
}

// The term d := -(1/(2 mu)) T[H^-1 w3 e, w3inv' d] against a reference
// through LAPACK and the analytic derivatives (checked above); zero
// directions give zero; only the cone's three entries change.
TEST(ScalThirdOrder, CorrectorTerm) {
  const double x[3] = {3.0, 1.0, 0.5}, s[3] = {3.0, 0.5, -1.0};
  const double w3[9] = {1.3, 0.2, -0.1, 0.1, 0.9, 0.3, -0.2, 0.1, 1.1};
  double w3inv[9];
  {
    Vec A(w3, w3 + 9), I = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<lapack_int> piv(3);
    ASSERT_EQ(LAPACKE_dgesv(LAPACK_ROW_MAJOR, 3, 3, A.data(), 3, piv.data(), I.data(), 3), 0);
    std::copy(I.begin(), I.end(), w3inv);
  }
  for (double a : {0.0, 0.4}) {
    const double d0[3] = {0.3, -0.2, 0.5}, e[3] = {-0.1, 0.4, 0.2};
    double d[3] = {d0[0], d0[1], d0[2]};
    intpntcoscal_thirdone(a, x, s, w3, w3inv, d, e);
    const double mu = (x[0] * s[0] + x[1] * s[1] + x[2] * s[2]) / 3.0;
    const double y[3] = {x[0] / mu, x[1] / mu, x[2] / mu};
    double H[9], T[27], t[3] = {}, w[3] = {};
    intpntcoscal_barrierderivs(a, y, H, T);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t[i] += w3[3 * i + j] * e[j], w[j] += w3inv[3 * i + j] * d0[i];
    std::vector<lapack_int> piv(3);
    ASSERT_EQ(LAPACKE_dgesv(LAPACK_ROW_MAJOR, 3, 1, H, 3, piv.data(), t, 1), 0);
    for (int l = 0; l < 3; ++l) {
      double z = 0.0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) z += T[9 * i + 3 * j + l] * t[i] * w[j];
      z *= -1.0 / (2.0 * mu);
      EXPECT_NEAR(d[l], z, 1e-12 * (1 + std::fabs(z))) << a << " " << l;
    }
    const double zero[3] = {0.0, 0.0, 0.0};
    double dz[3] = {0.0, 0.0, 0.0};
    intpntcoscal_thirdone(a, x, s, w3, w3inv, dz, e);
    for (double v : dz) EXPECT_EQ(v, 0.0);
    double dd[3] = {d0[0], d0[1], d0[2]};
    intpntcoscal_thirdone(a, x, s, w3, w3inv, dd, zero);
    for (double v : dd) EXPECT_EQ(v, 0.0);
  }
}

}  // namespace intpntcoscal_test
