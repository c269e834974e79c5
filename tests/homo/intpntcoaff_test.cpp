#include "homo/intpntcoaff.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "homo/intpntco.h"
#include "homo/intpntcodir.h"
#include "homo/intpntcoloop.h"
#include "homo/intpntcoscal.h"
#include "homotest.h"
#include "intpntcoafffixture.h"
#include "intpntcoscalfixture.h"
#include "newtonfixture.h"

namespace intpntcoaff_test {

using Vec = std::vector<double>;

void capturelog(void *user, const char *text) { *static_cast<std::string *>(user) += text; }

// The Newton fixture's iterate with the scaling data of the normal
// equations computed from its scaling, the dense factorization double and
// the direction storage of a pass.
class Iteration : public newtonfixture::Newton {
 protected:
  void SetUp() override {
    Newton::SetUp();
    iterate();
    sysenv_setmsgcallback(sys, 0, &log, capturelog);
    fac.work = &work;
    fac.sc = &sc;
    intpntcoafffixture::active() = &fac;
    hdiag.assign(kN, 0.0);
    sc.hdiag = hdiag.data();
    stores.make(sys, menv, work, &sc);
    keyslack.assign(kNbz, -1), keycone.assign(work.numcone, -1);
    pass = intpntcoaff_pass{};
    pass.keyslack = keyslack.data();
    pass.keycone = keycone.data();
    param.tolpfeas = param.toldfeas = param.tolrelgap = 1e-8;
    param.tolinfeas = 1e-10;
    param.objscale = 1.0;
  }
  void TearDown() override {
    intpntcoafffixture::active() = nullptr;
    sysenv_setmsgcallback(sys, 0, nullptr, nullptr);
    stores.free();
    Newton::TearDown();
  }
  // The direction of searchdir with the fixture's own reduced scaling and
  // its solve double (the path the Newton-system tests check).
  struct Ref {
    Vec dx, dxbar, ds, dsu, dbars, dxsl, dy, dzsl, dyfx, dssl;
    double dtau = 0.0, dkappa = 0.0;
  };
  Ref reference(double gamma, bool centering) {
    auto g = taucolumn();
    Dir dd;
    auto r = randomrhs();
    EXPECT_EQ(newton(g, r, &dd, true, false), 0);
    Ref o;
    const int ncm = kN - 3;
    const int64_t sl = work.sdpvarlen;
    o.dx.assign(kN, 0.0), o.dxbar.assign(sl, 0.0), o.ds.assign(ncm, 0.0), o.dsu.assign(ncm, 0.0);
    o.dbars.assign(sl, 0.0), o.dxsl.assign(kNbz, 0.0), o.dy.assign(kM, 0.0);
    o.dzsl.assign(kNbz, 0.0), o.dyfx.assign(kNfx, 0.0), o.dssl.assign(kNbz, 0.0);
    int64_t pos = 0;
    EXPECT_EQ(intpntco_searchdir(gamma, &work, &sc, o.dx.data(), o.dxbar.data(), o.ds.data(),
                                 o.dsu.data(), o.dbars.data(), nullptr, o.dxsl.data(), o.dy.data(),
                                 o.dzsl.data(), o.dyfx.data(), o.dssl.data(), &o.dtau, &o.dkappa,
                                 1, centering, 0, 0, &pos, slice.data()),
              0);
    return o;
  }
  // Our scaling data and the factorization double in place of the
  // fixture's reduced scaling and solve.
  void ourscaling() {
    intpntcoscal_normaldata(&work, &sc);
    ASSERT_EQ(work.stopcode, 0);
    factor->ops.numfactor = intpntcoafffixture::numfactor;
    factor->ops.solveconic = intpntcoafffixture::solveconic;
  }
  void carve() {
    pos = 0;
    intpntcoaff_carve(&work, &dir, &pass, &pos, slice.data());
  }
  static void expectnear(const Vec &ref, const double *v, const char *what) {
    double scale = 1.0;
    for (double r : ref) scale = std::max(scale, std::fabs(r));
    for (size_t i = 0; i < ref.size(); ++i)
      EXPECT_NEAR(v[i], ref[i], 1e-8 * scale) << what << " " << i;
  }
  void expectdir(const Ref &r) {
    expectnear(r.dx, dir.dx, "dx");
    expectnear(r.dxbar, dir.dbarx, "dbarx");
    expectnear(r.ds, dir.ds, "ds");
    expectnear(r.dsu, dir.dsu, "dsu");
    expectnear(r.dbars, dir.dbars, "dbars");
    expectnear(r.dxsl, dir.dxsl, "dxsl");
    expectnear(r.dssl, dir.dssl, "dssl");
    expectnear(r.dzsl, dir.dzsl, "dzsl");
    expectnear(r.dy, dir.dy, "dy");
    expectnear(r.dyfx, dir.dyfx, "dyfx");
    expectnear({r.dtau, r.dkappa}, std::vector<double>{dir.dtau, dir.dkappa}.data(), "tau-kappa");
  }

  std::string log;
  intpntcoafffixture::Factor fac;
  intpntcoscalfixture::Stores stores;
  Vec hdiag;
  std::vector<int32_t> keyslack, keycone;
  intpntcoaff_dir dir{};
  intpntcoaff_pass pass{};
  int64_t pos = 0;
};

// The affine direction through our scaling data and a dense factorization
// of A H A' equals the direction of the fixture's reduced scaling; so it
// solves the same linearised homogeneous Newton equations.
TEST_F(Iteration, AffineDirectionMatchesTheNewtonSystem) {
  const Ref ref = reference(0.0, false);
  ourscaling();
  ASSERT_EQ(intpntcoaff_factor(&work, &sc), 0);
  // Without refinement the factored data solve the reduced system.
  expectsolves("factored scaling data");
  carve();
  intpntcoaff_affine(&work, &sc, &dir, &pass, &pos, slice.data());
  ASSERT_EQ(work.stopcode, 0);
  expectdir(ref);
  for (int i = 0; i < kNbz; ++i)
    EXPECT_EQ(keyslack[i], std::fabs(dir.dssl[i]) < std::fabs(dir.dxsl[i]) ? 3 : 2);
  for (int k = 0; k < work.numcone; ++k) {
    if (k < 6)
      EXPECT_TRUE(keycone[k] >= 7 && keycone[k] <= 10) << k;
    else
      EXPECT_EQ(keycone[k], 0) << k;
  }
  EXPECT_TRUE(pass.paalpha > 0.0 && pass.paalpha <= 1.0);
  EXPECT_TRUE(pass.daalpha > 0.0 && pass.daalpha <= 1.0);
  EXPECT_EQ(stats.ncalls[INTPNTCO_TIMER_FACTOR], 1);
  EXPECT_EQ(stats.ncalls[INTPNTCO_TIMER_AFFSTEP], 1);
}

// A scaled point of a quadratic cone on its boundary (as degenerate data can
// leave it) stops the run with the stall code instead of ending the host's
// process; nothing after the direction is computed.
TEST_F(Iteration, ScaledPointOnTheBoundaryStalls) {
  ourscaling();
  ASSERT_EQ(intpntcoaff_factor(&work, &sc), 0);
  carve();
  ASSERT_GT(work.conecounts[1] + work.conecounts[2], 0);
  const int64_t len = work.conestart[1] - work.conestart[0];
  double *v = sc.conelambda;
  double rest = 0.0;
  for (int64_t j = 1; j < len; ++j) rest += v[j] * v[j];
  v[0] = std::sqrt(rest);
  pass.paalpha = pass.daalpha = -1.0;
  intpntcoaff_affine(&work, &sc, &dir, &pass, &pos, slice.data());
  EXPECT_EQ(work.stopcode, INTPNTCO_STA_STALL);
  EXPECT_EQ(pass.paalpha, -1.0);
}

// The point the affine step reaches satisfies the linear rows of the
// homogeneous model (primal, bound, dual and gap rows): accepted under
// loose tolerances its residuals vanish; under the usual ones it is dropped.
TEST_F(Iteration, FullAffineStep) {
  ourscaling();
  ASSERT_EQ(intpntcoaff_factor(&work, &sc), 0);
  carve();
  intpntcoaff_affine(&work, &sc, &dir, &pass, &pos, slice.data());
  ASSERT_EQ(work.stopcode, 0);
  const Vec x0 = x, y0 = y;
  param.loglevel = 1;
  pass.paalpha = pass.daalpha = 1.0;
  EXPECT_EQ(intpntcoaff_affstep(&work, &sc, &dir, &pass, &pos, slice.data()), 0);
  EXPECT_EQ(work.termsolsta, 0);
  EXPECT_EQ(x, x0);
  EXPECT_NE(log.find("Testing optimality of full affine step.\n"), std::string::npos);
  EXPECT_EQ(log.find("Terminating after full step.\n"), std::string::npos);

  std::vector<int32_t> skx(kNbz, -1), skc(work.numcone, -1);
  work.skx = skx.data(), work.skc = skc.data();
  param.tolpfeas = param.toldfeas = param.tolrelgap = 1e20;
  log.clear();
  sc.cmes = 0.5;
  const int64_t pos0 = pos;
  EXPECT_EQ(intpntcoaff_affstep(&work, &sc, &dir, &pass, &pos, slice.data()), 1);
  EXPECT_EQ(pos, pos0);
  ASSERT_EQ(work.termsolsta, 1);
  EXPECT_EQ(work.termprosta, 1);
  EXPECT_NE(log.find("Terminating after full step.\n"), std::string::npos);
  EXPECT_NE(x, x0);
  for (int i = 0; i < kM; ++i) EXPECT_DOUBLE_EQ(y[i], y0[i] + dir.dy[i]);
  const double scale = 1.0 + std::fabs(sc.cx) + std::fabs(sc.by);
  EXPECT_LT(sc.pfeas, 1e-9 * scale);
  EXPECT_LT(sc.dfeas, 1e-9 * scale);
  EXPECT_LT(sc.zfeas, 1e-9 * scale);
  EXPECT_LT(sc.gfeas, 1e-9 * scale);
  EXPECT_DOUBLE_EQ(sc.pobj, sc.cx / work.tkweight + work.cfix);
  EXPECT_EQ(sc.cmes, -1.0);
  EXPECT_DOUBLE_EQ(sc.mu, sc.cgap / intpntco_barrierdegree(&work));
  EXPECT_DOUBLE_EQ(sc.itermeasure, pass.affstatus);
  EXPECT_EQ(skx, keyslack);
  EXPECT_EQ(skc, keycone);
}

// aalpha from the two affine steps (NaN gives way) and the strict threshold
// of the full-step test.
TEST_F(Iteration, AffineStatistics) {
  ourscaling();
  ASSERT_EQ(intpntcoaff_factor(&work, &sc), 0);
  carve();
  intpntcoaff_affine(&work, &sc, &dir, &pass, &pos, slice.data());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double pa, da, aalpha;
    bool tested;
  };
  const std::vector<Case> cases = {
      {0.5, 0.7, 0.5, false}, {nan, 0.3, 0.3, false},     {0.4, nan, 0.4, false},
      {1.0, 0.9999, 0.9999, false}, {0.99991, 1.0, 0.99991, true},
  };
  param.loglevel = 1;
  param.tolpfeas = param.toldfeas = param.tolrelgap = 1e-300;
  for (const Case &c : cases) {
    log.clear();
    pass.paalpha = c.pa, pass.daalpha = c.da;
    EXPECT_EQ(intpntcoaff_affstep(&work, &sc, &dir, &pass, &pos, slice.data()), 0);
    EXPECT_EQ(pass.aalpha, c.aalpha);
    EXPECT_EQ(pass.aalphacomp, 1.0 - c.aalpha);
    EXPECT_EQ(log.find("Testing optimality") != std::string::npos, c.tested) << c.aalpha;
  }
  pass.paalpha = pass.daalpha = nan;
  intpntcoaff_affstep(&work, &sc, &dir, &pass, &pos, slice.data());
  EXPECT_TRUE(std::isnan(pass.aalpha));
  EXPECT_DOUBLE_EQ(pass.affstatus, (dir.dtau - dir.dkappa) / sc.tklambda);
  // Log level 4: the three affine lines.
  param.loglevel = 4;
  log.clear();
  pass.paalpha = pass.daalpha = 0.5;
  intpntcoaff_affstep(&work, &sc, &dir, &pass, &pos, slice.data());
  EXPECT_NE(log.find("paalpha     : 5.0000e-01"), std::string::npos) << log;
  EXPECT_NE(log.find("c'dx"), std::string::npos);
}

// A quadratic cone whose scaled point lies on the boundary stops the run
// as a stall rather than a fatal error.
TEST_F(Iteration, BoundaryConePointStalls) {
  ourscaling();
  ASSERT_EQ(intpntcoaff_factor(&work, &sc), 0);
  carve();
  const int p = starts[1] - starts[0];
  lam[p] = 0.999 * std::sqrt(lam[p + 1] * lam[p + 1] + lam[p + 2] * lam[p + 2]);
  intpntcoaff_affine(&work, &sc, &dir, &pass, &pos, slice.data());
  EXPECT_EQ(work.stopcode, INTPNTCO_STA_STALL);
  EXPECT_EQ(intpntcoaff_affstep(&work, &sc, &dir, &pass, &pos, slice.data()), 1);
}

// The regularization sequence: numerical failures raise regabs by 100 from
// 1e-12, at most five times; hard failures end at once; boosts in the first
// factorization set regabs to 1e-12.
TEST_F(Iteration, RegularizationSequence) {
  ourscaling();
  param.loglevel = 4;
  struct Case {
    const char *what;
    std::vector<int32_t> answers, boosts;
    int32_t iter;
    double regabs0;
    int32_t code;
    std::vector<double> regabs;  // dparam 2 at each attempt
    double after;                // regabs afterwards
  };
  const std::vector<Case> cases = {
      {"always failing", {3}, {}, 2, 0.0, 10, {0, 1e-12, 1e-10, 1e-8, 1e-6, 1e-4}, 1e-4},
      {"success on the third", {5, 3, 0}, {}, 2, 0.0, 0, {0, 1e-12, 1e-10}, 1e-10},
      {"out of space", {1}, {}, 2, 1e-9, 1, {1e-9}, 1e-9},
      {"hard failure", {2}, {}, 2, 0.0, 6, {0}, 0.0},
      {"first, boosted, fine", {0}, {1}, 0, 0.0, 0, {0}, 1e-12},
      {"first, boosted, failing", {3, 0}, {1, 0}, 0, 0.0, 0, {0, 1e-10}, 1e-10},
      {"later boosts ignored", {0}, {1}, 3, 0.0, 0, {0}, 0.0},
  };
  for (const Case &c : cases) {
    fac.answers = c.answers, fac.boosts = c.boosts, fac.params.clear();
    sc.iter = c.iter, sc.regabs = c.regabs0, sc.regrel = 1e-14, sc.regaux = 0.5;
    work.stopcode = 0;
    factor->dparam[2] = -1.0;
    log.clear();
    EXPECT_EQ(intpntcoaff_factor(&work, &sc), c.code) << c.what;
    EXPECT_EQ(work.stopcode, c.code) << c.what;
    EXPECT_EQ(sc.iter, c.iter + (c.code != 0 ? 1 : 0)) << c.what;
    ASSERT_EQ(fac.params.size(), c.regabs.size()) << c.what;
    for (size_t i = 0; i < c.regabs.size(); ++i) {
      EXPECT_DOUBLE_EQ(fac.params[i][1], c.regabs[i]) << c.what << " " << i;
      EXPECT_EQ(fac.params[i][0], 1e-14) << c.what;
      EXPECT_EQ(fac.params[i][2], i == 0 ? 0.5 : 0.0) << c.what;
    }
    EXPECT_DOUBLE_EQ(sc.regabs, c.after) << c.what;
    size_t lines = 0;
    for (size_t p = log.find("Increasing IPFAC_RTOL_ABSSREGU to "); p != std::string::npos;
         p = log.find("Increasing IPFAC_RTOL_ABSSREGU to ", p + 1))
      ++lines;
    EXPECT_EQ(lines, c.regabs.size() - 1) << c.what;
    if (c.code == 10) {
      EXPECT_NE(log.find("Increasing IPFAC_RTOL_ABSSREGU to 1.000000e-10 0.000000e+00\n"),
                std::string::npos);
    }
    if (c.boosts.size() && c.iter == 0 && c.code == 0 && c.regabs.size() == 1) {
      EXPECT_EQ(factor->dparam[2], 1e-12) << c.what;
    }
  }
  // A stop code from the scaling: no factorization, the pass is counted.
  fac.params.clear();
  work.stopcode = 8;
  sc.iter = 4;
  EXPECT_EQ(intpntcoaff_factor(&work, &sc), 8);
  EXPECT_TRUE(fac.params.empty());
  EXPECT_EQ(sc.iter, 5);
}

TEST(IterationGamma, FromTheAffineStep) {
  struct Case {
    double aalpha;
    int32_t centering;
    double gamma;
  };
  const std::vector<Case> cases = {
      {1.0, 1, 1e-16}, {0.0, 1, 0.25}, {0.5, 1, 0.125}, {0.6, 1, 0.064}, {0.3, 0, 0.0},
  };
  for (const Case &c : cases) {
    intpntcoaff_pass p{};
    p.usecentering = c.centering;
    p.aalphacomp = 1.0 - c.aalpha;
    EXPECT_NEAR(intpntcoaff_gamma(&p), c.gamma, 1e-15 * c.gamma) << c.aalpha;
  }
}

// The combined direction is searchdir's with the corrector term of the
// affine direction; with exponential and power cones a short step drops the
// corrector, then the centering, and the third pass takes the pure affine
// direction.
TEST_F(Iteration, CorrectorAndShortStepRule) {
  const Ref affine = reference(0.0, false);
  ourscaling();
  ASSERT_EQ(intpntcoaff_factor(&work, &sc), 0);
  carve();
  const int64_t pos0 = pos;
  param.loglevel = 2;
  const char *lines[2] = {"Disabling corrector because of short stepsize",
                          "Disabling centering because of short stepsize"};
  for (int round = 0; round < 3; ++round) {
    intpntcoaff_affine(&work, &sc, &dir, &pass, &pos, slice.data());
    ASSERT_EQ(intpntcoaff_affstep(&work, &sc, &dir, &pass, &pos, slice.data()), 0);
    pass.aalpha = 100.0;  // every step counts as short
    log.clear();
    const int32_t again = intpntcoaff_corrector(&work, &sc, &dir, &pass, &pos, slice.data());
    ASSERT_EQ(work.stopcode, 0);
    EXPECT_EQ(again, round < 2 ? 1 : 0) << round;
    if (round < 2) {
      EXPECT_NE(log.find(lines[round]), std::string::npos) << round;
    }
    EXPECT_EQ(pass.usecorrector, 0);
    EXPECT_EQ(pass.usecentering, round == 0 ? 1 : 0);
  }
  EXPECT_EQ(pass.gamma, 0.0);
  expectdir(affine);
  EXPECT_EQ(pos, pos0);
}

// With exponential and power cones the corrector also goes when the gap's
// slope along the combined direction, xdssdx, is not below -0.2 (1 - gamma)
// times the gap, the fall the update asks of a short step; the centering
// stays. The direction reads the gap only through mu, so the gap alone moves
// the threshold across the direction's slope.
TEST_F(Iteration, CorrectorGoesWhereTheGapFallsTooSlowly) {
  ourscaling();
  ASSERT_EQ(intpntcoaff_factor(&work, &sc), 0);
  carve();
  param.loglevel = 2;
  auto combined = [&](double cgap) {
    pass.usecorrector = pass.usecentering = 1;
    intpntcoaff_affine(&work, &sc, &dir, &pass, &pos, slice.data());
    EXPECT_EQ(intpntcoaff_affstep(&work, &sc, &dir, &pass, &pos, slice.data()), 0);
    pass.aalpha = 0.0;  // no step counts as short
    sc.cgap = cgap;
    log.clear();
    return intpntcoaff_corrector(&work, &sc, &dir, &pass, &pos, slice.data());
  };
  combined(0.0);
  ASSERT_EQ(work.stopcode, 0);
  ASSERT_LT(pass.xdssdx, 0.0);
  const double fall = -pass.xdssdx / (0.2 * (1.0 - pass.gamma));
  for (const double f : {0.5, 2.0}) {
    const bool flat = f > 1.0;
    EXPECT_EQ(combined(f * fall), flat ? 1 : 0) << f;
    EXPECT_EQ(pass.usecorrector, flat ? 0 : 1) << f;
    EXPECT_EQ(pass.usecentering, 1) << f;
    EXPECT_EQ(log.find("Disabling corrector because the gap falls too slowly") != std::string::npos,
              flat)
        << log;
  }
  // The centered direction without the corrector falls by (1 - gamma) times
  // the gap and is kept.
  log.clear();
  EXPECT_EQ(intpntcoaff_corrector(&work, &sc, &dir, &pass, &pos, slice.data()), 0);
  EXPECT_EQ(pass.usecentering, 1);
}

// Without exponential and power cones a short step changes nothing.
class IterationNoThreeD : public Iteration {
 protected:
  bool withthreed() const override { return false; }
};
TEST_F(IterationNoThreeD, ShortStepKeepsCorrectorAndCentering) {
  ourscaling();
  ASSERT_EQ(intpntcoaff_factor(&work, &sc), 0);
  carve();
  intpntcoaff_affine(&work, &sc, &dir, &pass, &pos, slice.data());
  ASSERT_EQ(intpntcoaff_affstep(&work, &sc, &dir, &pass, &pos, slice.data()), 0);
  pass.aalpha = 100.0;
  EXPECT_EQ(intpntcoaff_corrector(&work, &sc, &dir, &pass, &pos, slice.data()), 0);
  EXPECT_EQ(work.stopcode, 0);
  EXPECT_EQ(pass.usecorrector, 1);
  EXPECT_EQ(pass.usecentering, 1);
  EXPECT_GT(pass.gamma, 0.0);
  EXPECT_TRUE(pass.palpha > 0.0 && pass.dalpha > 0.0);
}

// The corrector term: the Jordan product on each quadratic cone, products
// on the bound entries and tau-kappa, the third-order term on the
// exponential and power cones; the dual direction is left alone.
TEST_F(Iteration, CorrectorTerm) {
  ourscaling();
  ASSERT_EQ(intpntcoaff_factor(&work, &sc), 0);
  carve();
  intpntcoaff_affine(&work, &sc, &dir, &pass, &pos, slice.data());
  const Vec dx(dir.dx, dir.dx + kN), ds(dir.ds, dir.ds + kN - 3);
  const Vec dxsl(dir.dxsl, dir.dxsl + kNbz);
  const double dtau = dir.dtau, dkappa = dir.dkappa;
  ASSERT_EQ(intpntcoaff_correctorterm(&work, &sc, &dir, &pos, slice.data()), 0);
  for (int i = 0; i < kNbz; ++i) EXPECT_EQ(dir.dxsl[i], dxsl[i] * dir.dssl[i]);
  EXPECT_EQ(dir.dtau, dtau * dkappa);
  for (int k = 0; k < 6; ++k) {
    const int s = starts[k], p = s - starts[0], n = starts[k + 1] - s;
    double w0 = 0.0;
    for (int j = 0; j < n; ++j) w0 += dx[s + j] * ds[p + j];
    EXPECT_DOUBLE_EQ(dir.dx[s], w0);
    for (int j = 1; j < n; ++j)
      EXPECT_DOUBLE_EQ(dir.dx[s + j], dx[s] * ds[p + j] + ds[p] * dx[s + j]);
  }
  for (int i = 0; i < 4; ++i) {
    const int s = starts[6 + i], p = s - starts[0];
    double d[3] = {dx[s], dx[s + 1], dx[s + 2]};
    intpntcoscal_thirdone(i < 2 ? 0.0 : powparam[8 + i - 2], x.data() + s, this->s.data() + p,
                          m3.data() + 9 * i, mi3.data() + 9 * i, d, ds.data() + p);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(dir.dx[s + j], d[j]);
  }
  for (int j = 0; j < 3; ++j) EXPECT_EQ(dir.dx[j], dx[j]);
  for (int j = 0; j < kN - 3; ++j) EXPECT_EQ(dir.ds[j], ds[j]);
}

// Large blocks whose X + S is diagonal (the affine direction) take the
// product from the square of X: the general product's value to rounding,
// the same bits at every thread count. Other blocks keep the general one,
// also one that misses the form at a single entry near its end (order 260:
// the test runs in more than one piece).
class LargeJordan : public homotest::Env {};

TEST_F(LargeJordan, SquareRouteMatchesTheGeneralProduct) {
  sdplayout({4, 201, 230, 260});
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int64_t len = work.sdpvarlen;
  std::vector<double> X(len), S(len);
  for (double &v : X) v = u(rng);
  for (double &v : S) v = u(rng);
  // Blocks 0, 1 and 3 in the affine form: S = -lambda - X, the diagonal
  // rounded; block 3 off it at (259, 257).
  for (int k : {0, 1, 3}) {
    const int64_t n = sdpdim[k];
    for (int64_t j = 0, q = packstart[k]; j < n; ++j)
      for (int64_t i = j; i < n; ++i, ++q) S[q] = i == j ? -(1.0 + 0.1 * j) - X[q] : -X[q];
  }
  S[packstart[3] + 257 * 260 - 257 * 256 / 2 + 2] += 0.25;
  std::vector<double> slice(3 * fullstart.back() + 8), want(len);
  int64_t pos = 0;
  for (int k = 0; k < 4; ++k)
    ASSERT_EQ(intpntco_sdpjordan(&work, X.data() + packstart[k], S.data() + packstart[k],
                                 want.data() + packstart[k], static_cast<int32_t>(sdpdim[k]),
                                 &pos, slice.data()),
              0);
  std::vector<double> first;
  for (const int32_t threads : {1, 4}) {
    work.numthreads = threads;
    std::vector<double> dx = X, ds = S;
    intpntcoaff_dir dir{};
    dir.dbarx = dx.data();
    dir.dbars = ds.data();
    ASSERT_EQ(intpntcoaff_correctorterm(&work, nullptr, &dir, &pos, slice.data()), 0);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(ds, S);
    const int64_t big = packstart[1];
    for (int64_t q = 0; q < big; ++q) EXPECT_EQ(dx[q], want[q]) << q;  // order 4: general
    for (int64_t q = big; q < packstart[2]; ++q) EXPECT_NEAR(dx[q], want[q], 1e-12) << q;
    for (int64_t q = packstart[2]; q < len; ++q) EXPECT_EQ(dx[q], want[q]) << q;  // not affine
    if (threads == 1)
      first = dx;
    else
      EXPECT_EQ(dx, first);
  }
}

}  // namespace intpntcoaff_test
