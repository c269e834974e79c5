// The step of a pass: the neighbourhood step length on small points of every
// block type against a direct evaluation of each block.
#include "homo/intpntcoupd.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "homo/intpntco.h"
#include "homo/intpntcodir.h"
#include "homo/intpntcofin.h"
#include "homo/intpntcoloop.h"
#include "homo/ipfac.h"
#include "cpub/spmat.h"
#include "math/kosm.h"
#include "homotest.h"

namespace intpntcoupd_test {

using Vec = std::vector<double>;

// det and squared norm of a quadratic-cone point.
double qdet(const double *v, int n) {
  double d = v[0] * v[0];
  for (int i = 1; i < n; ++i) d -= v[i] * v[i];
  return d;
}
double qnrm(const double *v, int n) {
  double d = 0.0;
  for (int i = 0; i < n; ++i) d += v[i] * v[i];
  return d;
}

// Linear columns 0 (one bound) and 1 (two bounds): three bound pairs; a
// quadratic cone 2..4, a rotated cone 5..7, an exponential cone 8..10, a
// power cone 11..13 with exponent 0.4; a semidefinite block of order 2.
class NeighbourStep : public homotest::Env {
 protected:
  static constexpr int kN = 14, kKs = 2, kNbz = 3;
  void SetUp() override {
    Env::SetUp();
    intpnt_defaultparam(&param);
    work.numvar = kN;
    work.numloli = work.numrali = 1;
    work.numcone = 4;
    for (int t = 1; t <= 4; ++t) work.conecounts[t] = 1;
    work.conestart = conestart;
    work.conepowparam = powparam;
    sdplayout({2});
    x.assign(kN, 0.0);
    s.assign(kN - kKs, 0.0);
    work.xpoint = x.data();
    work.sconepoint = s.data();
    // The current scaled point.
    vsl = {1.0, 0.8, 1.3};
    v = {1.2, 0.3, -0.4, 1.0, 0.1, 0.2};  // the quadratic and rotated cones
    lamsdp = {0.9, 1.1};
    sc.bndlambda = vsl.data();
    sc.tklambda = 1.05;
    for (int k = 0; k < 2; ++k) {
      det[k] = qdet(v.data() + 3 * k, 3);
      nrm[k] = qnrm(v.data() + 3 * k, 3);
    }
    sc.conelambdadet = det;
    sc.conelambdanrm = nrm;
    sc.sdplambda = lamsdp.data();
    // Three-dimensional cones at their central points, with their scalings.
    const double ce[3] = {1.290927709856958, 0.8051020015847954, -0.8278383990656787};
    const double a = powparam[3];
    const double cp[3] = {std::sqrt(1.0 + a), std::sqrt(2.0 - a), 0.0};
    for (int i = 0; i < 3; ++i) {
      x[8 + i] = s[8 - kKs + i] = ce[i];
      x[11 + i] = s[11 - kKs + i] = cp[i];
    }
    intpntco_3dscratch scr{};
    double value = 0.0;
    ASSERT_EQ(intpntco_expscaling(&x[8], &s[6], w3, w3i, &scr, &value), 0);
    ASSERT_EQ(intpntco_powscaling(&x[11], &s[9], w3 + 9, w3i + 9, &scr, a, &value), 0);
    sc.cone3dm = w3;
    sc.cone3dmi = w3i;
    // Complementarity and barrier degree of the point.
    double g = sc.tklambda * sc.tklambda;
    for (double e : vsl) g += e * e;
    for (double e : v) g += e * e;
    for (double e : lamsdp) g += e * e;
    for (int i = 8; i < 14; ++i) g += x[i] * s[i - kKs];
    sc.cgap = g;
    sc.nu = kNbz + 1 + 2 + 6 + 2;
    // An empty direction.
    dx.assign(kN, 0.0);
    ds.assign(kN - kKs, 0.0);
    dsu.assign(kN - kKs, 0.0);
    dxsl.assign(kNbz, 0.0);
    dssl.assign(kNbz, 0.0);
    for (Vec *c : {&q1, &q2, &n1, &n2}) c->assign(2, 0.0);
    b1.assign(1, 0.0);
    b2.assign(1, 0.0);
    dir = intpntco_dir{};
    dir.dx = dx.data(), dir.ds = ds.data(), dir.dsu = dsu.data();
    dir.dxsl = dxsl.data(), dir.dssl = dssl.data();
    dir.qdet1 = q1.data(), dir.qdet2 = q2.data(), dir.qnrm1 = n1.data(), dir.qnrm2 = n2.data();
    dir.barc1 = b1.data(), dir.barc2 = b2.data();
    dir.palpha = dir.dalpha = 1.0;
  }
  // A random direction; the cone step polynomials from the primal and dual
  // scaled trial points (their product's det and norm as one scaled point
  // moving by the mean of the two directions is enough for the search).
  void randomdirection(std::mt19937 &rng, double size) {
    std::uniform_real_distribution<double> u(-size, size);
    for (double &e : dxsl) e = u(rng);
    for (double &e : dssl) e = u(rng);
    dir.dtau = u(rng), dir.dkappa = u(rng);
    dv.assign(6, 0.0);
    for (double &e : dv) e = u(rng);
    for (int k = 0; k < 2; ++k) {
      const double *a = v.data() + 3 * k, *d = dv.data() + 3 * k;
      q1[k] = 2.0 * (a[0] * d[0] - a[1] * d[1] - a[2] * d[2]);
      q2[k] = qdet(d, 3);
      n1[k] = 2.0 * (a[0] * d[0] + a[1] * d[1] + a[2] * d[2]);
      n2[k] = qnrm(d, 3);
    }
    for (int i = 8; i < 14; ++i) dx[i] = 0.3 * u(rng), dsu[i - kKs] = 0.3 * u(rng);
    const double d0 = u(rng), d1 = u(rng);
    b1[0] = 2.0 * (lamsdp[0] * d0 + lamsdp[1] * d1);
    b2[0] = d0 * d0 + d1 * d1;
  }
  // Every block at step t, evaluated directly; the exponential and power
  // gradients by central differences of their barriers.
  bool allpass(double t, double gamma, double beta) const {
    const double thr = sc.cgap * beta * (1.0 - (1.0 - gamma) * t) / sc.nu;
    for (int i = 0; i < kNbz; ++i)
      if ((vsl[i] + t * dxsl[i]) * (vsl[i] + t * dssl[i]) < thr) return false;
    if ((sc.tklambda + t * dir.dtau) * (sc.tklambda + t * dir.dkappa) < thr) return false;
    for (int k = 0; k < 2; ++k) {
      double p[3];
      for (int i = 0; i < 3; ++i) p[i] = v[3 * k + i] + t * dv[3 * k + i];
      const double P = qdet(p, 3), Q = qnrm(p, 3);
      if (!(P >= 0.0 && Q > 0.0 && P * P >= thr * Q)) return false;
    }
    for (int b = 0; b < 2; ++b) {
      const int m = 8 + 3 * b;
      double p[3], q[3];
      for (int c = 0; c < 3; ++c) {
        double e = 0.0;
        for (int r = 0; r < 3; ++r) e += w3i[9 * b + 3 * r + c] * dx[m + r];
        p[c] = x[m + c] + t * e;
        q[c] = s[m - kKs + c] + t * dsu[m - kKs + c];
      }
      const double a = powparam[3];
      auto barrier = [&](const double *z) {
        if (b == 0) return -std::log(z[1] * (std::log(z[0] / z[1]) - z[2] / z[1])) -
                           std::log(z[0]) - std::log(z[1]);
        const double phi = std::pow(z[0], a) * std::pow(z[1], 1.0 - a);
        return -std::log(phi * phi - z[2] * z[2]) - (1.0 - a) * std::log(z[0]) -
               a * std::log(z[1]);
      };
      double h[3];
      if (b == 0 ? !intpntco_expgrad(p, h) : !intpntco_powgrad(a, p, h)) return false;
      for (int c = 0; c < 3; ++c) {
        double zp[3] = {p[0], p[1], p[2]}, zm[3] = {p[0], p[1], p[2]};
        const double step = 1e-6 * std::fabs(p[c]) + 1e-9;
        zp[c] += step, zm[c] -= step;
        h[c] = -(barrier(zp) - barrier(zm)) / (2.0 * step);
      }
      intpntco_3dscratch scr{};
      if (b == 0)
        intpntco_expdualgrad(&scr, q[0], q[1], q[2], 1.0);
      else if (intpntco_powdualgrad(&scr, a, q[0], q[1], q[2], 1.0) != 0)
        return false;
      const double deg = b == 0 ? 3.0 : 1.0 + 2.0 * std::max(a, 1.0 - a);
      const double r = (scr.xs[0] * h[0] + scr.xs[1] * h[1] + scr.xs[2] * h[2]) / deg;
      if (!(r > 0.0 && thr * r <= 1.0 + 1e-7)) return false;
    }
    const double c = lamsdp[0] * lamsdp[0] + lamsdp[1] * lamsdp[1] + t * b1[0] + t * t * b2[0];
    return c >= thr;
  }
  uint32_t conestart[5] = {2, 5, 8, 11, 14};
  double powparam[4] = {0.0, 0.0, 0.0, 0.4};
  double w3[18] = {}, w3i[18] = {}, det[2] = {}, nrm[2] = {};
  Vec x, s, vsl, v, dv, lamsdp, dx, ds, dsu, dxsl, dssl, q1, q2, n1, n2, b1, b2;
  intpntco_scaling sc{};
  intpntco_dir dir{};
};

TEST_F(NeighbourStep, GradientsAgreeWithTheBarriers) {
  const double pts[][3] = {{1.3, 0.8, -0.8}, {3.0, 1.0, 0.5}, {1.0, 2.0, -5.0}};
  for (const auto &p : pts) {
    double h[3];
    ASSERT_TRUE(intpntco_expgrad(p, h));
    for (int c = 0; c < 3; ++c) {
      double zp[3] = {p[0], p[1], p[2]}, zm[3] = {p[0], p[1], p[2]};
      zp[c] += 1e-6, zm[c] -= 1e-6;
      auto f = [](const double *z) {
        return -std::log(z[1] * (std::log(z[0] / z[1]) - z[2] / z[1])) - std::log(z[0]) -
               std::log(z[1]);
      };
      EXPECT_NEAR(h[c], -(f(zp) - f(zm)) / 2e-6, 1e-6 * (1 + std::fabs(h[c])));
    }
  }
  const double q[3] = {1.0, 1.0, 1.0};  // outside: psi < 0
  double h[3];
  EXPECT_FALSE(intpntco_expgrad(q, h));
  const double pp[3] = {1.0, 1.0, 1.5};  // outside the power cone
  EXPECT_FALSE(intpntco_powgrad(0.4, pp, h));
}

TEST_F(NeighbourStep, CentralPointsAreOnTheCentralPath) {
  // At the central points x = s, g = x and h = s, so g'h = 3: the measure is
  // 1 for the exponential cone and (1 + 2 max(a, 1 - a))/3 for the power cone.
  const double level[2] = {1.0, (1.0 + 2.0 * 0.6) / 3.0};
  for (int b = 0; b < 2; ++b) {
    const int64_t k = kNbz + 1 + 2 + b;
    EXPECT_TRUE(intpntco_stepblockok(&work, &sc, &dir, k, 0.0, level[b] * (1.0 - 1e-9))) << k;
    EXPECT_FALSE(intpntco_stepblockok(&work, &sc, &dir, k, 0.0, level[b] * (1.0 + 1e-6))) << k;
  }
}

TEST_F(NeighbourStep, StepOfRandomDirectionsAgainstDirectEvaluation) {
  std::mt19937 rng(5);
  const double gamma = 0.1, beta = 0.5;
  int shortened = 0;
  for (int trial = 0; trial < 40; ++trial) {
    randomdirection(rng, trial < 20 ? 0.8 : 3.0);
    int64_t probes = 0;
    const double alpha = intpntco_neighbourstep(&work, &sc, &dir, gamma, beta, &probes);
    // The first step on a fine grid at which a block leaves the neighbourhood.
    double tfail = 2.0;
    for (int i = 1; i <= 2000; ++i)
      if (!allpass(i / 2000.0, gamma, beta)) {
        tfail = i / 2000.0;
        break;
      }
    if (alpha > 0.0) {
      EXPECT_TRUE(allpass(alpha, gamma, beta)) << trial << " " << alpha;
    }
    EXPECT_LE(alpha, 1.0);
    // The search stops within a factor two of the first failing trial.
    if (tfail <= 1.0) {
      ++shortened;
      EXPECT_GE(alpha, 0.5 * tfail - 1e-3) << trial;
    } else {
      EXPECT_GE(alpha, 0.95 - 1e-12) << trial;
    }
  }
  EXPECT_GT(shortened, 10);
}

TEST_F(NeighbourStep, StartAndStopRules) {
  const int64_t nblocks = intpntco_numstepblocks(&work);
  EXPECT_EQ(nblocks, kNbz + 1 + 4 + 1);
  struct Case {
    double palpha, dalpha, alpha;
    bool probed;
  };
  const Case cases[] = {
      {1.0, 1.0, 1.0, true},            // the first trial is 1
      {0.5, 0.9, 0.475, true},          // 0.95 amax beats 2 amax - 1
      {NAN, 0.5, 0.475, true},          // palpha NaN: dalpha
      {1e-10, 1.0, 0.0, false},         // no step at or below tolstepsize
      {NAN, NAN, 0.0, false},           // boundary steps that are not numbers
      {0.5, NAN, 0.0, false},
      {2.0, 3.0, 2.0, true},            // never beyond the boundary step
  };
  for (const Case &c : cases) {
    dir.palpha = c.palpha;
    dir.dalpha = c.dalpha;
    int64_t probes = -1;
    EXPECT_EQ(intpntco_neighbourstep(&work, &sc, &dir, 0.1, 1e-6, &probes), c.alpha)
        << c.palpha << " " << c.dalpha;
    EXPECT_EQ(probes > 0, c.probed);
  }
  // Every block passes at the first trial: lo moves after all of them.
  dir.palpha = dir.dalpha = 1.0;
  int64_t probes = 0;
  intpntco_neighbourstep(&work, &sc, &dir, 0.1, 1e-6, &probes);
  EXPECT_EQ(probes, nblocks);
}

TEST_F(NeighbourStep, BlocksThatNeverPassGiveNoStep) {
  // A bound pair that leaves at once, and one whose direction is NaN: the
  // search halves down to tolstepsize and ends with 0.
  for (const double d : {-1e12, std::nan("")}) {
    dxsl[1] = d;
    int64_t probes = 0;
    EXPECT_EQ(intpntco_neighbourstep(&work, &sc, &dir, 0.1, 1e-6, &probes), 0.0);
    EXPECT_LT(probes, 200);
  }
}

}  // namespace intpntcoupd_test

namespace intpntcoupd_test {

// A point of every block type built by the start and moved by candidate
// steps: linear columns 0 (one bound) and 1 (two); a quadratic cone 2..5, a
// rotated cone 6..8, an exponential cone 9..11, a power cone 12..14 with
// exponent 0.3; semidefinite blocks of orders 3 and 2.
class Candidate : public homotest::Env {
 protected:
  static constexpr int kN = 15, kKs = 2, kNbz = 3, kM = 1;
  void SetUp() override {
    Env::SetUp();
    intpnt_defaultparam(&param);
    work.numcon = kM;
    work.numvar = kN;
    work.numloli = work.numrali = 1;
    work.numcone = 4;
    for (int t = 1; t <= 4; ++t) work.conecounts[t] = 1;
    work.conesplit[1] = work.conesplit[2] = 1;  // plain cones: no bounds, no fixed members
    work.conenlo = work.conenup = work.conenra = work.conefixflags = zeros;
    work.conebndstart = work.conefxstart = work.conefxposstart = work.conefxpos = zeros;
    work.conestart = conestart;
    work.conepowparam = powparam;
    sdplayout({3, 2});
    const int64_t sl = work.sdpvarlen;
    x.assign(kN, 0.0), s.assign(kN - kKs, 0.0), xbar.assign(sl, 0.0), sbar.assign(sl, 0.0);
    xsl.assign(kNbz, 0.0), zsl.assign(kNbz, 0.0), ssl.assign(kNbz, 0.0), y.assign(kM, 0.0);
    work.xpoint = x.data(), work.sconepoint = s.data(), work.xbar = xbar.data();
    work.sbar = sbar.data(), work.bndslack = xsl.data(), work.bnddual = zsl.data();
    work.bndslackdual = ssl.data(), work.ydual = y.data(), work.fxdual = nullptr;
    const int64_t size = intpntco_scalingpoolsize(&work) + intpntco_candsize(&work);
    dpool.assign(static_cast<size_t>(size), 0.0);
    int64_t cur = 0;
    ASSERT_EQ(intpntco_carvescaling(&work, &sc, dpool.data(), size, &cur), 0);
    ASSERT_EQ(intpntco_carvecand(&work, &cand, dpool.data(), size, &cur), 0);
    ASSERT_EQ(intpntco_startpoint(&work, &sc, 1.5, 0.8), 0);
    ASSERT_EQ(intpntco_sdpstart(&work, &sc), 0);
    double cmes = 0.0;
    intpntco_startmeasures(&work, &sc, intpntco_barrierdegree(&work), &cmes);
    dx.assign(kN, 0.0), ds.assign(kN - kKs, 0.0), dsu.assign(kN - kKs, 0.0);
    dxbar.assign(sl, 0.0), dsbar.assign(sl, 0.0), dxsl.assign(kNbz, 0.0), dssl.assign(kNbz, 0.0);
    dzsl.assign(kNbz, 0.0), dy.assign(kM, 0.0);
    dir = intpntco_dir{};
    dir.dx = dx.data(), dir.ds = ds.data(), dir.dsu = dsu.data(), dir.dxbar = dxbar.data();
    dir.dsbar = dsbar.data(), dir.dxsl = dxsl.data(), dir.dssl = dssl.data();
    dir.dzsl = dzsl.data(), dir.dy = dy.data(), dir.dyfx = nullptr;
  }
  void random(std::mt19937 &rng, double size) {
    std::uniform_real_distribution<double> u(-size, size);
    for (Vec *v : {&dx, &ds, &dsu, &dxbar, &dsbar, &dxsl, &dssl, &dzsl, &dy})
      for (double &e : *v) e = u(rng);
    dir.dtau = u(rng), dir.dkappa = u(rng);
  }
  // z := W z (inverse 0) or W^-1 z of the quadratic and rotated cones on a
  // vector laid out from the first cone member.
  Vec qscale(const double *eta, const double *wbar, const double *z, int inverse) {
    Vec out(z, z + 7);
    intpntco_qconescale(&work, eta, wbar, out.data(), inverse);
    return out;
  }
  uint32_t conestart[5] = {2, 6, 9, 12, 15};
  double powparam[4] = {0.0, 0.0, 0.0, 0.3};
  int32_t zeros[8] = {};
  Vec x, s, xbar, sbar, xsl, zsl, ssl, y, dpool;
  Vec dx, ds, dsu, dxbar, dsbar, dxsl, dssl, dzsl, dy;
  intpntco_scaling sc{};
  intpntco_cand cand{};
  intpntco_dir dir{};
};

TEST_F(Candidate, NewPointAndScalingsAgainstDenseReferences) {
  std::mt19937 rng(3);
  const double alpha = 0.4;
  for (int step = 0; step < 3; ++step) {
    random(rng, 0.5);
    // The references from the current point and scaling.
    Vec u(13), zc(13);
    for (int i = 0; i < 13; ++i) {
      u[i] = sc.conelambda[i] + alpha * dx[kKs + i];
      zc[i] = sc.conelambda[i] + alpha * ds[i];
    }
    // In stored form (the rotated head turned) W^-1 u and W z.
    auto stored = [](Vec v) {
      const double a = v[4], b = v[5];
      v[4] = (a + b) * 0.7071067811865475, v[5] = (a - b) * 0.7071067811865475;
      return v;
    };
    const Vec xq = qscale(sc.qconefactor, sc.qconepoint, stored(u).data(), 1);
    const Vec sq = qscale(sc.qconefactor, sc.qconepoint, stored(zc).data(), 0);
    const double tau0 = sc.tklambda, ts = sc.tauscale;
    const Vec vsl0(sc.bndlambda, sc.bndlambda + kNbz), wsl0(sc.zscale, sc.zscale + kNbz);
    const Vec x3(x.begin() + 9, x.end()), s3(s.begin() + 7, s.end());
    std::vector<homotest::Mat> Xref, Sref;
    for (int k = 0; k < 2; ++k) {
      const int n = static_cast<int>(sdpdim[k]);
      homotest::Mat L(static_cast<size_t>(n) * n, 0.0), Wi(sc.sdpscalemat + fullstart[k],
                                                            sc.sdpscalemat + fullstart[k] + n * n);
      const homotest::Mat W(sc.sdpfwdmat + fullstart[k], sc.sdpfwdmat + fullstart[k] + n * n);
      const homotest::Mat DX = homotest::unpacked(n, dxbar.data() + packstart[k]);
      const homotest::Mat DS = homotest::unpacked(n, dsbar.data() + packstart[k]);
      homotest::Mat A(n * n), B(n * n);
      for (int i = 0; i < n * n; ++i) A[i] = alpha * DX[i], B[i] = alpha * DS[i];
      for (int i = 0; i < n; ++i) {
        A[i + n * i] += sc.sdplambda[vecstart[k] + i];
        B[i + n * i] += sc.sdplambda[vecstart[k] + i];
      }
      Xref.push_back(homotest::matmul(n, Wi, homotest::matmul(n, A, homotest::transposed(n, Wi))));
      Sref.push_back(homotest::matmul(n, homotest::transposed(n, W), homotest::matmul(n, B, W)));
    }

    ASSERT_EQ(intpntco_candidate(&work, &sc, &dir, alpha, &cand), 0) << step;

    // Quadratic and rotated cones: the primal and dual values are W^-1 u and
    // W z of the current scaling, and the new scaling maps them both onto v+.
    for (int i = 0; i < 7; ++i) {
      EXPECT_NEAR(cand.x[2 + i], xq[i], 1e-12) << step << " " << i;
      EXPECT_NEAR(cand.s[i], sq[i], 1e-12) << step << " " << i;
    }
    const Vec fx = qscale(cand.qconefactor, cand.qconepoint, cand.x + 2, 0);
    const Vec fs = qscale(cand.qconefactor, cand.qconepoint, cand.s, 1);
    const Vec vp = stored(Vec(cand.conelambda, cand.conelambda + 7));
    for (int i = 0; i < 7; ++i) {
      EXPECT_NEAR(fx[i], vp[i], 1e-12) << step << " " << i;
      EXPECT_NEAR(fs[i], vp[i], 1e-12) << step << " " << i;
    }
    for (int k = 0; k < 2; ++k) {  // unit scaling points
      const double *wb = cand.qconepoint + (conestart[k] - 2);
      const int n = static_cast<int>(conestart[k + 1] - conestart[k]);
      EXPECT_NEAR(qdet(wb, n), 1.0, 1e-12);
    }
    // Tau, kappa and the bound pairs.
    EXPECT_NEAR(cand.tau, (tau0 + alpha * dir.dtau) / ts, 1e-14);
    EXPECT_NEAR(cand.kappa, (tau0 + alpha * dir.dkappa) * ts, 1e-14);
    EXPECT_NEAR(cand.tklambda * cand.tklambda, cand.tau * cand.kappa, 1e-14);
    for (int i = 0; i < kNbz; ++i) {
      EXPECT_NEAR(cand.bndslack[i], (vsl0[i] + alpha * dxsl[i]) / wsl0[i], 1e-14);
      EXPECT_NEAR(cand.bndslackdual[i], (vsl0[i] + alpha * dssl[i]) * wsl0[i], 1e-14);
      EXPECT_NEAR(cand.bndslack[i] * cand.zscale[i], cand.bndlambda[i], 1e-14);
      EXPECT_NEAR(cand.bndslackdual[i] / cand.zscale[i], cand.bndlambda[i], 1e-14);
    }
    // Exponential and power cones: x+ = x + alpha W^-T dx, s+ = s + alpha dsu,
    // v+ = W+' x+ and W+ v+ = s+.
    for (int b = 0; b < 2; ++b) {
      const int m = 9 + 3 * b;
      const double *MI = sc.cone3dmi + 9 * b, *M = cand.cone3dm + 9 * b;
      for (int c = 0; c < 3; ++c) {
        double e = 0.0;
        for (int r = 0; r < 3; ++r) e += MI[3 * r + c] * dx[m + r];
        EXPECT_NEAR(cand.x[m + c], x3[3 * b + c] + alpha * e, 1e-14);
        EXPECT_NEAR(cand.s[m - kKs + c], s3[3 * b + c] + alpha * dsu[m - kKs + c], 1e-14);
        double mv = 0.0, mtx = 0.0;
        for (int r = 0; r < 3; ++r) {
          mv += M[3 * c + r] * cand.conelambda[m - kKs + r];
          mtx += M[3 * r + c] * cand.x[m + r];
        }
        EXPECT_NEAR(mv, cand.s[m - kKs + c], 1e-10);
        EXPECT_NEAR(mtx, cand.conelambda[m - kKs + c], 1e-12);
      }
    }
    // Semidefinite blocks: X+ = W^-1 (L + a dX) W^-T, S+ = W' (L + a dS) W.
    for (int k = 0; k < 2; ++k) {
      const int n = static_cast<int>(sdpdim[k]);
      const homotest::Mat X = homotest::unpacked(n, cand.xbar + packstart[k]);
      const homotest::Mat S = homotest::unpacked(n, cand.sbar + packstart[k]);
      for (int i = 0; i < n * n; ++i) {
        EXPECT_NEAR(X[i], Xref[k][i], 1e-12);
        EXPECT_NEAR(S[i], Sref[k][i], 1e-12);
      }
    }
    // The linear parts.
    EXPECT_NEAR(cand.x[0], x[0] + alpha * dx[0], 0.0);
    EXPECT_NEAR(cand.ydual[0], y[0] + alpha * dy[0], 0.0);
    intpntco_takecand(&work, &sc, &cand);
  }
}

TEST_F(Candidate, FailureKindsAndTheFixedPointCase) {
  // u = z: the scaling of the cones stays and v+ = u.
  std::mt19937 rng(9);
  random(rng, 0.3);
  for (int i = 0; i < 7; ++i) ds[i] = dx[kKs + i];
  const Vec w0(sc.qconepoint, sc.qconepoint + 7), e0(sc.qconefactor, sc.qconefactor + 2);
  ASSERT_EQ(intpntco_candidate(&work, &sc, &dir, 0.5, &cand), 0);
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(cand.qconepoint[i], w0[i], 1e-14);
    EXPECT_NEAR(cand.conelambda[i], sc.conelambda[i] + 0.5 * dx[kKs + i], 1e-14);
  }
  EXPECT_NEAR(cand.qconefactor[0], e0[0], 1e-15);
  // A quadratic cone pushed onto its boundary (du = 0) and through its apex
  // into -K, where det is positive again.
  for (const double a : {1.0, 2.0}) {
    random(rng, 0.0);
    std::fill(dx.begin(), dx.end(), 0.0);
    const double *v = sc.conelambda;
    // v + a d has head equal to the norm of the rest: d = ((|v_r| - v0), 0, ..)
    const double nr = std::sqrt(v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    dx[2] = nr - v[0];
    EXPECT_EQ(intpntco_candidate(&work, &sc, &dir, a, &cand), INTPNTCO_UPD_BOUNDARY) << a;
  }
  // An exponential pair whose scaling fails.
  random(rng, 0.0);
  dsu[7] = -1e3;
  EXPECT_EQ(intpntco_candidate(&work, &sc, &dir, 1.0, &cand), INTPNTCO_UPD_SCALING);
  // A semidefinite block that leaves its cone.
  random(rng, 0.0);
  dxbar[0] = -10.0;
  EXPECT_EQ(intpntco_candidate(&work, &sc, &dir, 1.0, &cand), INTPNTCO_UPD_SDP);
}

}  // namespace intpntcoupd_test

namespace intpntcoupd_test {

// The candidate fixture with problem data: one row of A over every variable,
// a semidefinite part in that row, and the objective.
class Validate : public Candidate {
 protected:
  void SetUp() override {
    Candidate::SetUp();
    Amat.assign(kN, 0.0);
    for (int j = 0; j < kN; ++j) Amat[j] = 0.1 * (j % 5) - 0.15;
    acol = homotest::densestore(sys, menv, kM, kN, Amat, false);
    arow = homotest::densestore(sys, menv, kM, kN, Amat, true);
    factor = ipfac_create(sys, pool, buf, buf, menv, 1, kM, kN, 2, 0, 0, 0);
    ASSERT_NE(factor, nullptr);
    ASSERT_EQ(ipfac_splitchunks(factor, acol, arow), 0);
    work.acol = acol, work.arow = arow, work.factor = factor;
    sdpa = kosm_create(sys, menv, kM, 2, 2, 10, 0, 0);
    sdpc = kosm_create(sys, menv, 1, 2, 2, 10, 0, 0);
    kosm_addcols(sdpa, kM);
    kosm_addcols(sdpc, 1);
    const int32_t i0[1] = {0};
    const double one[1] = {1.0}, half[1] = {0.5};
    for (int k = 0; k < 2; ++k) {
      kosm_beginrow(sdpa, static_cast<int32_t>(sdpdim[k]));
      kosm_appendblock(sdpa, 0, 1, i0, i0, one);
      kosm_endrow(sdpa);
      kosm_beginrow(sdpc, static_cast<int32_t>(sdpdim[k]));
      kosm_appendblock(sdpc, 0, 1, i0, i0, half);
      kosm_endrow(sdpc);
    }
    work.sdpa = sdpa, work.sdpc = sdpc;
    c.assign(kN, 0.0);
    for (int j = 0; j < kN; ++j) c[j] = 0.2 * (j % 3);
    b = {0.7};
    bz = {-0.5, 1.0, 2.0};
    work.c = c.data(), work.b = b.data(), work.bz = bz.data();
    param.objscale = 1.0;
    scratch.assign(4096, 0.0);
    // The current point's products and measures, as the loop keeps them.
    intpntco_startnorms(&work, &sc);
    int64_t pos = 0;
    intpntco_evalresiduals(&work, &sc, &pos, scratch.data());
  }
  void TearDown() override {
    kosm_free(&sdpa);
    kosm_free(&sdpc);
    ipfac_free(&factor);
    spmat_free(&acol);
    spmat_free(&arow);
    Candidate::TearDown();
  }
  int32_t validate(double alpha, double gamma, double beta) {
    int64_t pos = 0;
    return intpntco_validate(&work, &sc, &cand, alpha, gamma, beta, &pos, scratch.data());
  }
  // The candidate at half a random step, with tolerances and a gap that
  // it passes.
  void halfstep() {
    std::mt19937 rng(21);
    random(rng, 0.05);
    ASSERT_EQ(intpntco_candidate(&work, &sc, &dir, 0.5, &cand), 0);
    param.tolpfeas = param.toldfeas = param.tolrelgap = 1e10;
    sc.cgap *= 2.0;
  }
  Vec Amat, c, b, bz, scratch;
  spmat *acol = nullptr, *arow = nullptr;
  ipfac *factor = nullptr;
  kosm *sdpa = nullptr, *sdpc = nullptr;
};

TEST_F(Validate, GapResidualAndCentralityTests) {
  // The zero direction: the candidate is the current point, gap g.
  ASSERT_EQ(intpntco_candidate(&work, &sc, &dir, 1.0, &cand), 0);
  const double g = sc.cgap;
  param.tolpfeas = param.toldfeas = param.tolrelgap = 1e10;
  // gamma 0.1, alpha 1: rho = 0.82; a gap of 0.83 of the old one fails.
  sc.cgap = g / 0.83;
  EXPECT_EQ(validate(1.0, 0.1, 1e-3), INTPNTCO_UPD_GAP);
  sc.cgap = g / 0.81;
  // Residuals: with no tolerance the primal residual must fall by rho.
  param.tolpfeas = 0.0;
  const double pf = sc.pfeas;
  sc.pfeas = 0.5 * pf;
  EXPECT_EQ(validate(1.0, 0.1, 1e-3), INTPNTCO_UPD_RESIDUAL);
  sc.pfeas = pf / 0.81;
  // Centrality at the start point: every block has the complementarity mu
  // but the power cone, whose measure is (1 + 2 max(a, 1 - a))/3 of it.
  std::string log;
  param.loglevel = 1;
  sysenv_setmsgcallback(sys, 0, &log,
                        [](void *u, const char *t) { *static_cast<std::string *>(u) += t; });
  EXPECT_EQ(validate(1.0, 0.1, 0.9), INTPNTCO_UPD_CENTRALITY);
  EXPECT_NE(log.find("8442: pow-cone centrality failed. alpha=1.000000e+00\n"), std::string::npos);
  log.clear();
  EXPECT_EQ(validate(1.0, 0.1, 1.01), INTPNTCO_UPD_CENTRALITY);  // tau-kappa alone
  EXPECT_EQ(log, "");
  // A quadratic cone whose new scaled point is outside (det < 0) fails,
  // though det^2/|v|^2 would clear the target.
  const Vec keepv(cand.conelambda, cand.conelambda + 4);
  cand.conelambda[0] = 1.0, cand.conelambda[1] = 2.0, cand.conelambda[2] = cand.conelambda[3] = 0.0;
  sc.cgap = 1e3;
  EXPECT_EQ(validate(1.0, 0.1, 1e-3), INTPNTCO_UPD_CENTRALITY);
  std::copy(keepv.begin(), keepv.end(), cand.conelambda);
  sysenv_setmsgcallback(sys, 0, nullptr, nullptr);
}

TEST_F(Validate, AcceptedCandidateBecomesTheIterate) {
  ASSERT_NO_FATAL_FAILURE(halfstep());
  const Vec xc(cand.x, cand.x + kN), yc(cand.ydual, cand.ydual + kM);
  const Vec zc(cand.bnddual, cand.bnddual + kNbz), xbarc(cand.xbar, cand.xbar + work.sdpvarlen);
  const double tau = cand.tau;
  const int32_t keys[3] = {3, 2, 3}, conekeys[4] = {7, 8, 0, 0};
  int32_t skx[3] = {}, skc[4] = {};
  cand.keyslack = keys, cand.keycone = conekeys;
  work.skx = skx, work.skc = skc;
  ASSERT_EQ(validate(0.5, 0.1, 1e-4), INTPNTCO_UPD_OK);
  EXPECT_EQ(std::vector<int32_t>(skx, skx + 3), std::vector<int32_t>(keys, keys + 3));
  EXPECT_EQ(skc[1], 8);
  work.skx = work.skc = nullptr;
  EXPECT_EQ(x, xc);
  EXPECT_EQ(y, yc);
  EXPECT_EQ(work.tkweight, tau);
  // Objectives against sums written out here.
  double cx = 0.0, by = b[0] * yc[0];
  for (int j = 0; j < kN; ++j) cx += c[j] * xc[j];
  for (int k = 0; k < 2; ++k) cx += 0.5 * xbarc[packstart[k]];
  for (int i = 0; i < kNbz; ++i) by += bz[i] * zc[i];
  EXPECT_NEAR(sc.cx, cx, 1e-14);
  EXPECT_NEAR(sc.by, by, 1e-14);
  EXPECT_NEAR(sc.pobj, cx / tau, 1e-13);
  EXPECT_NEAR(sc.mu, sc.cgap / sc.nu, 1e-15);
  EXPECT_GT(sc.cmes, 0.0);
  EXPECT_LE(sc.cmes, 1.0);
  // The primal residual of the row: A x + <A_bar, X> - tau b.
  double ax = 0.0;
  for (int j = 0; j < kN; ++j) ax += Amat[j] * xc[j];
  for (int k = 0; k < 2; ++k) ax += xbarc[packstart[k]];
  EXPECT_NEAR(sc.ax[0], ax, 1e-14);
  EXPECT_GE(sc.pfeas, std::fabs(ax - tau * b[0]) - 1e-14);
}

// The validation's residual norms keep the taken candidate's scaled dual
// part for the affine right-hand side: the same bits as forming it again,
// and a candidate refused after its norms leaves no product of another
// point behind.
TEST_F(Validate, AffineRightHandSideFromTheKeptDualPart) {
  ASSERT_NO_FATAL_FAILURE(halfstep());
  ASSERT_EQ(validate(0.5, 0.1, 1e-4), INTPNTCO_UPD_OK);
  ASSERT_EQ(sc.sdpdualok, 1);
  auto rhs = [&](double alpha) {
    Vec r1(kM), r2(kNbz), r4(kN + work.sdpvarlen), r5(kNbz);
    double r6 = 0.0;
    int64_t pos = 0;
    intpntco_scaledrhs(&work, &sc, r1.data(), r2.data(), nullptr, r4.data(), alpha, r5.data(),
                       &r6, &pos, scratch.data());
    return r4;
  };
  const Vec kept = rhs(1.0), kept2 = rhs(0.5);
  sc.sdpdualok = 0;
  EXPECT_EQ(kept, rhs(1.0));
  EXPECT_EQ(kept2, rhs(0.5));
  // Refused at the centrality test, after the candidate's norms.
  sc.sdpdualok = 1;
  ASSERT_EQ(intpntco_candidate(&work, &sc, &dir, 0.5, &cand), 0);
  sc.cgap *= 2.0;
  ASSERT_EQ(validate(0.5, 0.1, 0.9), INTPNTCO_UPD_CENTRALITY);
  EXPECT_EQ(sc.sdpdualok, 0);
  EXPECT_EQ(kept, rhs(1.0));
}

// A candidate whose block arrays are lent as the step pass lends them (S
// last, the decompositions' workspace over it, scratch of NaNs, W^-1 W^-T
// packed in place in the first work square) takes the same point and
// scalings as one with arrays of its own: S is formed again from the dual
// step after the decompositions.
TEST_F(Validate, LentBlockArraysGiveTheSameIterate) {
  Vec dsbaru(work.sdpvarlen);
  dir.dsbaru = dsbaru.data();
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-0.05, 0.05);
  for (double &e : dsbaru) e = u(rng);
  // The state that an accepted candidate changes, to run twice from it.
  const Vec pool0 = dpool, x0 = x, s0 = s, xbar0 = xbar, sbar0 = sbar, xsl0 = xsl, zsl0 = zsl,
            ssl0 = ssl, y0 = y;
  const intpntco_scaling sc0 = sc;
  const double tau0 = work.tkweight, kappa0 = work.kappa;
  ASSERT_NO_FATAL_FAILURE(halfstep());
  // The packed W^-1 W^-T in an array of its own, written block by block.
  Vec ww(work.sdpvarlen);
  double *const wwown = cand.sdpwwpacked;
  cand.sdpwwpacked = ww.data();
  ASSERT_EQ(validate(0.5, 0.1, 1e-4), INTPNTCO_UPD_OK);
  cand.sdpwwpacked = wwown;
  const Vec xbar1 = xbar, sbar1 = sbar, pool1 = dpool;
  const Vec expect = [&] {
    Vec e(work.sdpvarlen);
    for (int64_t i = 0; i < work.sdpvarlen; ++i) e[i] = sbar0[i] + 0.5 * dsbaru[i];
    return e;
  }();
  EXPECT_EQ(sbar1, expect);
  dpool = pool0, x = x0, s = s0, xbar = xbar0, sbar = sbar0, xsl = xsl0, zsl = zsl0, ssl = ssl0;
  y = y0, sc = sc0, work.tkweight = tau0, work.kappa = kappa0;
  // The step pass's lending, with the decompositions' workspace at the
  // buffer's start as in the iteration.
  const int64_t sl = work.sdpvarlen, full = fullstart.back();
  Vec lent(static_cast<size_t>(work.sdpeigstart[2] + 4 * sl + 3 * full + 4096),
           std::numeric_limits<double>::quiet_NaN());
  Vec atybar(sl);
  intpntco_cand keep = cand;
  int64_t pos = 0;
  auto lend = [&](double **a, int64_t len) {
    menv->ops.slice(menv, "test", __LINE__, &pos, 0, lent.data(), len, a);
  };
  lend(&cand.xbar, sl);
  for (double *&a : cand.sdptmp) lend(&a, full);
  lend(&cand.sbar, sl);
  cand.atybar = atybar.data();
  cand.sdpscalemat = cand.sdptmp[1];
  cand.sdpfwdmat = cand.sdptmp[2];
  cand.sdpwwpacked = cand.sdptmp[0];
  double *const eig = work.sdpeigwork;
  work.sdpeigwork = lent.data();
  std::mt19937 rng2(21);
  random(rng2, 0.05);
  ASSERT_EQ(intpntco_candidate(&work, &sc, &dir, 0.5, &cand), 0);
  param.tolpfeas = param.toldfeas = param.tolrelgap = 1e10;
  sc.cgap *= 2.0;
  const int64_t held = pos;
  ASSERT_EQ(intpntco_validate(&work, &sc, &cand, 0.5, 0.1, 1e-4, &pos, lent.data()),
            INTPNTCO_UPD_OK);
  EXPECT_EQ(pos, held);
  work.sdpeigwork = eig;
  cand = keep;
  EXPECT_EQ(xbar, xbar1);
  EXPECT_EQ(sbar, sbar1);
  // The scalings, products and measures in the scaling pool; the
  // candidate's own carved arrays (the pool's tail) went unused.
  const size_t scaling = static_cast<size_t>(intpntco_scalingpoolsize(&work));
  EXPECT_EQ(Vec(dpool.begin(), dpool.begin() + scaling), Vec(pool1.begin(), pool1.begin() + scaling));
}

// A step whose S comes from the dual rows does not form W (only a step
// that forms S through the scaling reads it); a later step that would read
// it fails instead of taking a stale W.
TEST_F(Validate, StepsFromTheDualRowsLeaveWOut) {
  Vec dsbaru(work.sdpvarlen);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-0.05, 0.05);
  for (double &e : dsbaru) e = u(rng);
  dir.dsbaru = dsbaru.data();
  ASSERT_NO_FATAL_FAILURE(halfstep());
  ASSERT_EQ(validate(0.5, 0.1, 1e-4), INTPNTCO_UPD_OK);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(sc.sdpfwdmat[fullstart[k]], HUGE_VAL) << k;
  dir.dsbaru = nullptr;
  EXPECT_EQ(intpntco_candidate(&work, &sc, &dir, 0.5, &cand), INTPNTCO_UPD_SDP);
}

TEST_F(Validate, ResidualFloorsAgainstTermSums) {
  // The floors are the unit roundoff times the largest sum of the terms'
  // magnitudes of one residual entry: the row A x + <A_bar, X> - tau b; the
  // columns A'y + s - tau c; the packed entries A_bar'y + S - tau C_bar.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (Vec *v : {&x, &xbar, &s, &sbar, &y})
    for (double &e : *v) e = u(rng);
  const double tau = 0.3, eps = 0x1p-52;
  Vec scr(static_cast<size_t>(kM + work.sdpvarlen), 0.0);
  double fp = -1.0, fd = -1.0;
  intpntco_residualfloors(&work, x.data(), xbar.data(), s.data(), sbar.data(), y.data(), tau,
                          scr.data(), &fp, &fd);
  double row = tau * std::fabs(b[0]), col = 0.0;
  for (int j = 0; j < kN; ++j) {
    row += std::fabs(Amat[j] * x[j]);
    const double sj = j >= kKs ? std::fabs(s[j - kKs]) : 0.0;
    col = std::max(col, std::fabs(Amat[j] * y[0]) + sj + tau * std::fabs(c[j]));
  }
  // Each block's data sit at (0, 0) only.
  for (int k = 0; k < 2; ++k) row += std::fabs(xbar[packstart[k]]);
  for (size_t q = 0; q < sbar.size(); ++q) {
    bool head = false;
    for (int k = 0; k < 2; ++k) head = head || static_cast<int64_t>(q) == packstart[k];
    col = std::max(col, std::fabs(sbar[q]) + (head ? std::fabs(y[0]) + 0.5 * tau : 0.0));
  }
  EXPECT_NEAR(fp, eps * row, 1e-12 * eps * row);
  EXPECT_NEAR(fd, eps * col, 1e-12 * eps * col);
}

}  // namespace intpntcoupd_test

namespace intpntcoupd_test {

class Recovery;

// The direction of a pass, as the factorization left it: the fault switch
// of the factorization double makes the direction NaN.
struct PassScript {
  Recovery *fx = nullptr;
  enum Kind { kShrink, kNaN, kBoundary, kSdpOvershoot } kind = kShrink;
  int calls = 0;
  std::vector<int32_t> retries, ncorrs;
};

void scripteddirection(void *h, intpntco_work *, intpntco_scaling *, intpntco_dir *,
                       intpntco_passstate *st);

class Recovery : public Validate {
 protected:
  void SetUp() override {
    Validate::SetUp();
    q1.assign(2, 0.0), q2.assign(2, 0.0), n1.assign(2, 0.0), n2.assign(2, 0.0);
    b1.assign(2, 0.0), b2.assign(2, 0.0);
    dir.qdet1 = q1.data(), dir.qdet2 = q2.data(), dir.qnrm1 = n1.data(), dir.qnrm2 = n2.data();
    dir.barc1 = b1.data(), dir.barc2 = b2.data();
    param.tolpfeas = param.toldfeas = param.tolrelgap = 1e10;
    script.fx = this;
    hooks = intpntco_passhooks{&script, scripteddirection};
    st = intpntco_passstate{};
    st.ncorr = 3;
    stats.istat[39] = stats.istat[41] = -1;
    sysenv_setmsgcallback(sys, 0, &log,
                          [](void *u, const char *t) { *static_cast<std::string *>(u) += t; });
  }
  void TearDown() override {
    sysenv_setmsgcallback(sys, 0, nullptr, nullptr);
    Validate::TearDown();
  }
  // One iteration: the factorization double with the current regularization,
  // then the step part of the pass.
  void iteration() {
    factored.push_back(sc.regabs);
    st.retry = 0;
    int64_t pos = 0;
    intpntco_steppass(&work, &sc, &hooks, &st, &dir, &cand, 1e-3, &pos, scratch.data());
    ++sc.iter;
  }

 public:
  // Every block's scaled point moved by -c of itself: the complementarity of
  // every block falls by (1 - c t)^2 and the centrality is kept.
  void shrinkdirection(double c) {
    dir.dtau = dir.dkappa = -c * sc.tklambda;
    for (int i = 0; i < 3; ++i) dxsl[i] = dssl[i] = -c * sc.bndlambda[i];
    for (int i = 0; i < 13; ++i) {
      dx[2 + i] = -c * sc.conelambda[i];
      ds[i] = -c * sc.conelambda[i];
    }
    for (int i = 0; i < 6; ++i) dsu[7 + i] = -c * s[7 + i];
    std::fill(dxbar.begin(), dxbar.end(), 0.0);
    std::fill(dsbar.begin(), dsbar.end(), 0.0);
    for (int k = 0; k < 2; ++k) {
      const int n = static_cast<int>(sdpdim[k]);
      double lam2 = 0.0;
      for (int j = 0, q = 0; j < n; q += n - j, ++j) {
        const double l = sc.sdplambda[vecstart[k] + j];
        dxbar[packstart[k] + q] = dsbar[packstart[k] + q] = -c * l;
        lam2 += l * l;
      }
      b1[k] = -2.0 * c * lam2, b2[k] = c * c * lam2;
    }
    for (int k = 0; k < 2; ++k) {
      const double d = sc.conelambdadet[k], n = sc.conelambdanrm[k];
      q1[k] = -2.0 * c * d, q2[k] = c * c * d;
      n1[k] = -2.0 * c * n, n2[k] = c * c * n;
    }
    dir.palpha = dir.dalpha = 1.0;
  }
  void scripted(PassScript::Kind kind) {
    shrinkdirection(0.5);
    if (kind == PassScript::kNaN) dir.palpha = dir.dalpha = std::nan("");
    if (kind == PassScript::kBoundary) dx[2] = -1e6;  // the head leaves at once
    if (kind == PassScript::kSdpOvershoot) {
      // The semidefinite blocks' primal side passes through 0 at t = 2/3,
      // unseen by the step search (whose block polynomials stay those of
      // the shrinking direction): the new X is indefinite at a full step.
      for (int k = 0; k < 2; ++k) {
        const int n = static_cast<int>(sdpdim[k]);
        for (int j = 0, q = 0; j < n; q += n - j, ++j)
          dxbar[packstart[k] + q] = -1.5 * sc.sdplambda[vecstart[k] + j];
      }
    }
  }

 protected:
  Vec q1, q2, n1, n2, b1, b2;
  PassScript script;
  intpntco_passhooks hooks{};
  intpntco_passstate st{};
  std::vector<double> factored;
  std::string log;
};

void scripteddirection(void *h, intpntco_work *, intpntco_scaling *, intpntco_dir *,
                       intpntco_passstate *st) {
  auto *p = static_cast<PassScript *>(h);
  ++p->calls;
  p->retries.push_back(st->retry);
  p->ncorrs.push_back(st->ncorr);
  st->gamma = 0.0;
  st->affstatus = 7.0;
  p->fx->scripted(p->kind);
}

TEST_F(Recovery, AcceptedStepResetsTheRegularizationCount) {
  st.nreg = 1;
  sc.regabs = 1e-9;
  const double g = sc.cgap;
  iteration();
  EXPECT_EQ(work.stopcode, 0);
  EXPECT_EQ(st.attempts, 1);
  EXPECT_EQ(script.calls, 1);
  EXPECT_EQ(st.nreg, 0);
  EXPECT_EQ(sc.regabs, 1e-9);  // not lowered
  EXPECT_EQ(sc.itermeasure, 7.0);
  EXPECT_LT(sc.cgap, 0.3 * g);
}

TEST_F(Recovery, StallSequenceFromAFaultyFactorization) {
  // Every direction is broken: no step, a restart, the iteration given up.
  script.kind = PassScript::kNaN;
  param.loglevel = 4;
  for (int it = 0; it < 3; ++it) iteration();
  EXPECT_EQ(factored, (std::vector<double>{0.0, 1e-12, 1e-9}));
  EXPECT_EQ(work.stopcode, 8);
  EXPECT_NE(log.find("Increasing regularization: 1.000000e-12.\n"), std::string::npos);
  EXPECT_NE(log.find("Increasing regularization: 1.000000e-09.\n"), std::string::npos);
  EXPECT_NE(log.find("The optimizer is stalled with tau: "), std::string::npos);
  // Each iteration: the pass, then its restart with retry set and no correctors.
  EXPECT_EQ(script.retries, (std::vector<int32_t>{0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(script.ncorrs, (std::vector<int32_t>{3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(stats.istat[39], 0);
  EXPECT_EQ(stats.istat[41], 0);
  // A regularization that has reached 1 stalls at once.
  work.stopcode = 0;
  st.nreg = 0;
  sc.regabs = 1.0;
  iteration();
  EXPECT_EQ(work.stopcode, 8);
}

TEST_F(Recovery, ResidualFailureRestartsThenHalves) {
  param.tolpfeas = 0.0;
  sc.pfeas = 0.0;  // no primal residual may remain
  iteration();
  EXPECT_EQ(work.stopcode, 0);
  EXPECT_EQ(script.calls, 2);  // restarted at once after the first failure
  // The repeated pass halves from 1 until the step is at tolstepsize.
  EXPECT_EQ(st.attempts, 1 + 35);
  EXPECT_EQ(sc.regabs, 1e-12);
}

TEST_F(Recovery, IndefiniteBlockShortensTheStep) {
  // An update whose new semidefinite block is not positive definite is a
  // step through the cone's boundary: the same direction at half the step
  // succeeds, with no repeated pass and no regularization.
  script.kind = PassScript::kSdpOvershoot;
  param.loglevel = 1;
  const double g = sc.cgap;
  iteration();
  EXPECT_EQ(work.stopcode, 0);
  EXPECT_EQ(script.calls, 1);
  EXPECT_EQ(st.attempts, 2);
  EXPECT_EQ(st.nreg, 0);
  EXPECT_EQ(sc.regabs, 0.0);
  EXPECT_EQ(log, "UPDATE SDP FAILED.\n");
  EXPECT_LT(sc.cgap, g);
}

TEST_F(Recovery, BoundaryFailuresAreCapped) {
  script.kind = PassScript::kBoundary;
  param.loglevel = 1;
  iteration();
  EXPECT_EQ(st.attempts, 2 * INTPNTCO_MAXBOUNDARY);
  EXPECT_EQ(script.calls, 2);
  EXPECT_EQ(sc.regabs, 1e-12);
  EXPECT_EQ(log.rfind("Stepped to boundary. Reducing alpha from 1.00000 to 0.99990\n.", 0), 0u);
}

}  // namespace intpntcoupd_test

namespace intpntcoupd_test {

// The correctors on the candidate fixture's start point.
class Correctors : public Candidate {
 protected:
  void SetUp() override {
    Candidate::SetUp();
    const int64_t size = 3 * intpntco_dirsize(&work);
    dirpool.assign(static_cast<size_t>(size), 0.0);
    int64_t cur = 0;
    ASSERT_EQ(intpntco_carvedir(&work, &corr, dirpool.data(), size, &cur), 0);
    ASSERT_EQ(intpntco_carvedir(&work, &trial, dirpool.data(), size, &cur), 0);
    ASSERT_EQ(intpntco_carvedir(&work, &mine, dirpool.data(), size, &cur), 0);
    const size_t full = static_cast<size_t>(fullstart.back());
    A.assign(full, 0.0), V.assign(full, 0.0), V2.assign(full, 0.0);
    lambda.assign(static_cast<size_t>(vecstart.back()), 0.0);
    scratch.assign(1024, 0.0);
    // A direction of the pass with every piece.
    std::mt19937 rng(17);
    random(rng, 0.6);
    intpntco_copydir(&work, &dir, &mine);
    mine.dtau = dir.dtau, mine.dkappa = dir.dkappa;
  }
  int32_t targets(double lo, double hi) {
    int64_t pos = 0;
    return intpntco_corrtargets(&work, &sc, &mine, lo, hi, &corr, A.data(), V.data(), V2.data(),
                                lambda.data(), &pos, scratch.data());
  }
  Vec dirpool, A, V, V2, lambda, scratch;
  intpntco_dir corr{}, trial{}, mine{};
};

double clampref(double p, double lo, double hi) { return std::min(std::max(p, lo), hi); }

TEST_F(Correctors, TargetsAgainstEigenClamps) {
  const double lo = 0.6, hi = 1.6;
  ASSERT_EQ(targets(lo, hi), 0);
  const double tk = sc.tklambda;
  const double ptk = (tk + dir.dtau) * (tk + dir.dkappa);
  EXPECT_DOUBLE_EQ(corr.dtau, clampref(ptk, lo, hi) - ptk);
  int clamped = 0;
  for (int i = 0; i < kNbz; ++i) {
    const double v = sc.bndlambda[i], p = (v + dxsl[i]) * (v + dssl[i]);
    EXPECT_DOUBLE_EQ(corr.dxsl[i], clampref(p, lo, hi) - p);
    clamped += corr.dxsl[i] != 0.0;
  }
  // Quadratic and rotated cones: w = a o b with eigenvalues w0 +- |w_r| on
  // the frame (1, +-u)/2; the target moves both into [lo, hi].
  for (int k = 0; k < 2; ++k) {
    const int h = static_cast<int>(conestart[k]), n = static_cast<int>(conestart[k + 1]) - h;
    Vec a(n), b(n), w(n);
    for (int j = 0; j < n; ++j) {
      a[j] = sc.conelambda[h - kKs + j] + dx[h + j];
      b[j] = sc.conelambda[h - kKs + j] + ds[h - kKs + j];
    }
    w[0] = 0.0;
    for (int j = 0; j < n; ++j) w[0] += a[j] * b[j];
    double r = 0.0;
    for (int j = 1; j < n; ++j) w[j] = a[0] * b[j] + b[0] * a[j], r += w[j] * w[j];
    r = std::sqrt(r);
    const double lp = clampref(w[0] + r, lo, hi), lm = clampref(w[0] - r, lo, hi);
    EXPECT_NEAR(corr.dx[h], (lp + lm) / 2.0 - w[0], 1e-13) << k;
    for (int j = 1; j < n; ++j)
      EXPECT_NEAR(corr.dx[h + j], (lp - lm) / 2.0 * w[j] / r - w[j], 1e-13) << k << " " << j;
    clamped += corr.dx[h] != 0.0;
  }
  EXPECT_GT(clamped, 0);
  // Semidefinite blocks: T = Q diag(clamp(l) - l) Q' of W = (X S + S X)/2,
  // with the trial blocks X = L + dX and S = L + dS.
  for (int k = 0; k < 2; ++k) {
    const int n = static_cast<int>(sdpdim[k]);
    homotest::Mat X = homotest::unpacked(n, dxbar.data() + packstart[k]);
    homotest::Mat S = homotest::unpacked(n, dsbar.data() + packstart[k]);
    for (int j = 0; j < n; ++j) {
      X[j + n * j] += sc.sdplambda[vecstart[k] + j];
      S[j + n * j] += sc.sdplambda[vecstart[k] + j];
    }
    const homotest::Mat XS = homotest::matmul(n, X, S), SX = homotest::matmul(n, S, X);
    homotest::Mat W(n * n);
    for (int i = 0; i < n * n; ++i) W[i] = (XS[i] + SX[i]) / 2.0;
    const homotest::Mat T = homotest::unpacked(n, corr.dxbar + packstart[k]);
    // T commutes with W and its trace is the sum of the corrections.
    const homotest::Mat WT = homotest::matmul(n, W, T), TW = homotest::matmul(n, T, W);
    double tr = 0.0, sum = 0.0;
    for (int i = 0; i < n * n; ++i) EXPECT_NEAR(WT[i], TW[i], 1e-12);
    for (int i = 0; i < n; ++i) tr += T[i + n * i], sum += lambda[vecstart[k] + i];
    EXPECT_NEAR(tr, sum, 1e-12);
    if (n == 2) {  // closed form of the order-2 block
      const double m = (W[0] + W[3]) / 2.0, d = std::hypot((W[0] - W[3]) / 2.0, W[1]);
      const double l1 = m - d, l2 = m + d;
      const double c1 = clampref(l1, lo, hi) - l1, c2 = clampref(l2, lo, hi) - l2;
      // T = c1 P1 + c2 P2 with P2 = (W - l1 I)/(l2 - l1), P1 = I - P2.
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          const double p2 = (W[i + 2 * j] - (i == j ? l1 : 0.0)) / (l2 - l1);
          const double p1 = (i == j ? 1.0 : 0.0) - p2;
          EXPECT_NEAR(T[i + 2 * j], c1 * p1 + c2 * p2, 1e-12);
        }
    }
  }
  // Centring: with m the mean, every target becomes m minus itself.
  const Vec tsl(corr.dxsl, corr.dxsl + kNbz), tq(corr.dx + 2, corr.dx + 9);
  const double ttk = corr.dtau;
  double m = ttk + tsl[0] + tsl[1] + tsl[2] + tq[0] + tq[4];
  for (double l : lambda) m += l;
  m /= sc.nu;
  intpntco_corrcentre(&work, &sc, &corr, lambda.data());
  EXPECT_NEAR(corr.dtau, m - ttk, 1e-14);
  EXPECT_NEAR(corr.dxsl[1], m - tsl[1], 1e-14);
  EXPECT_NEAR(corr.dx[2], m - tq[0], 1e-14);
  EXPECT_NEAR(corr.dx[3], -tq[1], 0.0);
  EXPECT_EQ(corr.dx[0], 0.0);
}

// The rounds with a scripted corrector: each corrector direction is a unit
// shift, each trial step comes from a list.
struct CorrScript {
  std::vector<double> steps;
  size_t next = 0;
  int directions = 0;
};
void corrdir(void *h, intpntco_work *, intpntco_scaling *, intpntco_dir *c, double) {
  auto *s = static_cast<CorrScript *>(h);
  ++s->directions;
  c->dx[0] = 1.0;
  c->dtau = 1.0;
  c->dkappa = 0.0;
}
void corrfinish(void *, intpntco_work *, intpntco_scaling *sc, intpntco_dir *) { sc->dxds += 1.0; }
void corrstep(void *h, intpntco_work *, intpntco_scaling *, const intpntco_dir *, double *tp,
              double *td) {
  auto *s = static_cast<CorrScript *>(h);
  *tp = *td = s->steps[s->next++];
}

TEST_F(Correctors, RoundsKeepOnlyLongerSteps) {
  struct Case {
    std::vector<double> steps;
    int32_t ncorr;
    int32_t accepted;
    double dx0;  // the direction's first entry afterwards, from 0
  };
  const Case cases[] = {
      {{0.5}, 5, 0, 0.0},                          // equal step: rejected
      {{0.50045}, 5, 1, 0.5},                      // improvement 0.0009: used, then stop
      {{0.9, 0.95}, 1, 1, 0.5},                    // ncorr 1
      {{0.6, 0.7, 0.8, 0.9}, 3, 3, 0.5 + 0.6 + 0.7},
      {{0.6, 0.55}, 5, 1, 0.5},                    // the second is shorter
  };
  for (const Case &c : cases) {
    mine.dx[0] = 0.0;
    mine.palpha = mine.dalpha = 0.5;
    stats.istat[42] = stats.istat[43] = 0;
    sc.dxds = 0.0;
    CorrScript script{c.steps};
    const intpntco_corrhooks hooks{&script, corrdir, corrfinish, corrstep};
    int64_t pos = 0;
    const int32_t k =
        intpntco_correctors(&work, &sc, &hooks, &mine, &corr, &trial, c.ncorr, 0.0, A.data(),
                            V.data(), V2.data(), lambda.data(), &pos, scratch.data());
    EXPECT_EQ(k, c.accepted) << c.steps[0];
    EXPECT_EQ(stats.istat[43], c.accepted);
    EXPECT_EQ(stats.istat[42], static_cast<int32_t>(script.next));
    EXPECT_NEAR(mine.dx[0], c.dx0, 1e-15) << c.steps[0];
    // The step data are those of the last accepted trial (one finish each).
    EXPECT_EQ(sc.dxds, static_cast<double>(c.accepted));
    if (c.accepted > 0) {
      EXPECT_EQ(mine.palpha, c.steps[c.accepted - 1]);
    }
  }
}

// Without work squares the rounds lend them from the scratch, here filled
// with NaN: the targets must come out bit for bit as with squares of their own.
TEST_F(Correctors, LentSquaresGiveTheSameTargets) {
  auto run = [&](bool lend, Vec *dxbar, Vec *lam) {
    intpntco_copydir(&work, &dir, &mine);
    mine.dtau = dir.dtau, mine.dkappa = dir.dkappa;
    mine.palpha = mine.dalpha = 0.5;
    sc.dxds = 0.0;
    CorrScript script{{0.6, 0.7}};
    const intpntco_corrhooks hooks{&script, corrdir, corrfinish, corrstep};
    Vec buf(1024 + 3 * (static_cast<size_t>(fullstart.back()) + 64),
            std::numeric_limits<double>::quiet_NaN());
    int64_t pos = 0;
    const int32_t k = intpntco_correctors(
        &work, &sc, &hooks, &mine, &corr, &trial, 2, 0.0, lend ? nullptr : A.data(),
        lend ? nullptr : V.data(), lend ? nullptr : V2.data(), lambda.data(), &pos, buf.data());
    EXPECT_EQ(pos, 0);
    dxbar->assign(corr.dxbar, corr.dxbar + work.sdpvarlen);
    lam->assign(lambda.begin(), lambda.end());
    return k;
  };
  Vec own, ownlam, lent, lentlam;
  const int32_t k0 = run(false, &own, &ownlam), k1 = run(true, &lent, &lentlam);
  EXPECT_EQ(k0, k1);
  ASSERT_GT(work.sdpvarlen, 0);
  for (int64_t i = 0; i < work.sdpvarlen; ++i) EXPECT_EQ(own[i], lent[i]) << i;
  for (size_t i = 0; i < own.size(); ++i) EXPECT_FALSE(std::isnan(lent[i]));
  EXPECT_EQ(ownlam, lentlam);
}

}  // namespace intpntcoupd_test

namespace intpntcoupd_test {

TEST_F(Candidate, SameCandidateAtOneAndFourThreads) {
  std::mt19937 rng(13);
  random(rng, 0.4);
  ASSERT_EQ(intpntco_candidate(&work, &sc, &dir, 0.7, &cand), 0);
  const Vec x1(cand.xbar, cand.xbar + work.sdpvarlen), s1(cand.sbar, cand.sbar + work.sdpvarlen);
  work.numthreads = 4;
  ASSERT_EQ(intpntco_candidate(&work, &sc, &dir, 0.7, &cand), 0);
  for (int64_t i = 0; i < work.sdpvarlen; ++i) {
    EXPECT_NEAR(cand.xbar[i], x1[i], 1e-11);
    EXPECT_NEAR(cand.sbar[i], s1[i], 1e-11);
  }
}

}  // namespace intpntcoupd_test
