// The loop frame: termination order, iteration limit, progress events, the
// user stop, early exits of a pass and the loop end.
#include "homo/intpntcoloop.h"

#include <string>
#include <vector>

#include "homotest.h"
#include "cpub/spmat.h"
#include "math/kosm.h"

namespace intpntcoloop_test {

// A scripted run: the termination test finds a status at pass `statusat`,
// the pass body sets `passcode` or a full-step status at pass `passat`.
struct Script {
  int32_t statusat = -1;
  int32_t passat = -1, passcode = 0, fullstep = 0;
  int32_t cbanswer = 0, cbanswerat = 0;
  std::vector<double> termv;        // relaxations the test ran with
  std::vector<int32_t> certmodes;   // certificate attempts
  std::vector<int32_t> events;      // progress events
  std::vector<int32_t> eventiters;  // iter at each report
  int32_t passes = 0;
};

void scriptterm(void *h, intpntco_work *w, intpntco_scaling *sc, double v) {
  auto *s = static_cast<Script *>(h);
  s->termv.push_back(v);
  w->termprosta = w->termsolsta = 0;
  if (sc->iter == s->statusat) w->termprosta = w->termsolsta = 1;
}
void scriptcert(void *h, intpntco_work *, intpntco_scaling *, int32_t mode, double) {
  static_cast<Script *>(h)->certmodes.push_back(mode);
}
void scriptpass(void *h, intpntco_work *w, intpntco_scaling *sc) {
  auto *s = static_cast<Script *>(h);
  ++s->passes;
  if (sc->iter != s->passat) return;
  if (s->passcode) w->stopcode = s->passcode;
  if (s->fullstep) w->termprosta = w->termsolsta = 1;
}
int32_t scripthook(void *h, int32_t code, intpnt_stats *st) {
  auto *s = static_cast<Script *>(h);
  s->events.push_back(code);
  s->eventiters.push_back(st->istat[36]);
  return code == INTPNTCO_EVENT_ITER && st->istat[36] == s->cbanswerat ? s->cbanswer : 0;
}

class LoopFrame : public homotest::Env {
 protected:
  void SetUp() override {
    Env::SetUp();
    intpnt_defaultparam(&param);
    param.timinglevel = 1;
    param.loglevel = -3;
    work.hook = scripthook;
    work.hookhandle = &script;
    hooks = intpntco_loophooks{&script, scriptterm, scriptcert, scriptpass};
  }
  int32_t run() {
    intpntco_loopstart(&work);
    intpntco_loopframe(&work, &sc, &hooks);
    return intpntco_loopend(&work, &sc, &hooks);
  }
  Script script;
  intpntco_loophooks hooks{};
  intpntco_scaling sc{};
};

TEST_F(LoopFrame, IterationLimitZero) {
  param.maxiter = 0;
  EXPECT_EQ(run(), 4);
  EXPECT_EQ(param.loglevel, 0);
  EXPECT_EQ(script.events, (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(script.termv, (std::vector<double>{1.0}));
  EXPECT_EQ(script.certmodes, (std::vector<int32_t>{0}));
  EXPECT_EQ(script.passes, 0);
  EXPECT_EQ(sc.iter, 0);
  EXPECT_EQ(stats.ncalls[5], 1);
  // The limit applies also when the test found a status in that pass.
  script = Script{};
  script.statusat = 0;
  EXPECT_EQ(run(), 4);
  EXPECT_EQ(work.termsolsta, 1);
  EXPECT_TRUE(script.certmodes.empty());
}

TEST_F(LoopFrame, Exits) {
  struct Case {
    const char *what;
    int32_t statusat, passat, passcode, fullstep, cbanswer, cbanswerat;
    int32_t code, iter, passes;
    std::vector<int32_t> eventiters;
    std::vector<double> termv;
  };
  const Case cases[] = {
      {"status at the start", 0, -1, 0, 0, 0, 0, 0, 0, 0, {0, 0}, {1.0}},
      {"status in pass 2", 2, -1, 0, 0, 0, 0, 0, 2, 2, {0, 1, 2, 2}, {1.0, 1.0, 1.0}},
      {"user stop", -1, -1, 0, 0, 41, 1, 41, 1, 1, {0, 1, 1}, {1.0, 1.0}},
      // A full step: the next head counts the pass, skips the test, reports.
      {"full step", -1, 1, 0, 1, 0, 0, 0, 2, 2, {0, 1, 2, 2}, {1.0, 1.0}},
      // A code set in a pass: no further event 5, iter counted once.
      {"failure in a pass", -1, 1, 23, 0, 0, 0, 23, 2, 2, {0, 1, 2}, {1.0, 1.0}},
      // Code 10 becomes 8 after the relaxed test.
      {"factor failure", -1, 0, 10, 0, 0, 0, 8, 1, 1, {0, 1}, {1.0, 100.0}},
  };
  for (const Case &c : cases) {
    script = Script{};
    script.statusat = c.statusat;
    script.passat = c.passat;
    script.passcode = c.passcode;
    script.fullstep = c.fullstep;
    script.cbanswer = c.cbanswer;
    script.cbanswerat = c.cbanswerat;
    EXPECT_EQ(run(), c.code) << c.what;
    EXPECT_EQ(sc.iter, c.iter) << c.what;
    EXPECT_EQ(script.passes, c.passes) << c.what;
    EXPECT_EQ(script.eventiters, c.eventiters) << c.what;
    EXPECT_EQ(script.events.back(), INTPNTCO_EVENT_END) << c.what;
    EXPECT_EQ(script.termv, c.termv) << c.what;
  }
}

TEST_F(LoopFrame, LogLines) {
  struct Case {
    int32_t loglevel;
    bool terminating, block;
  };
  for (const Case &c : {Case{0, false, false}, Case{2, true, false}, Case{3, true, true}}) {
    script = Script{};
    script.statusat = 1;
    param.loglevel = c.loglevel;
    std::string out;
    sysenv_setmsgcallback(sys, 0, &out,
                          [](void *u, const char *t) { *static_cast<std::string *>(u) += t; });
    run();
    sysenv_setmsgcallback(sys, 0, nullptr, nullptr);
    EXPECT_EQ(out.find("Terminating\n") != std::string::npos, c.terminating) << c.loglevel;
    EXPECT_EQ(out.find("pfeasinf") != std::string::npos, c.block) << c.loglevel;
  }
}

}  // namespace intpntcoloop_test

namespace intpntcoloop_test {

// Two linear columns (one- and two-sided), then a quadratic, a rotated, an
// exponential and a power cone of three members each.
class StartPoint : public homotest::Env {
 protected:
  void SetUp() override {
    Env::SetUp();
    intpnt_defaultparam(&param);
    work.numcon = 1;
    work.numvar = 14;
    work.numloli = work.numrali = 1;
    work.numcone = 4;
    for (int t = 1; t <= 4; ++t) work.conecounts[t] = 1;
    work.conestart = conestart;
    work.conepowparam = powparam;
    work.numfxli = 1;
    work.fxidx = fxidx;
    work.xpoint = x.data();
    work.sconepoint = s.data();
    work.bndslack = xsl.data();
    work.bnddual = zsl.data();
    work.bndslackdual = ssl.data();
    work.ydual = y.data();
    work.fxdual = yfx;
    sc.conelambda = lam.data();
    sc.bndlambda = vsl.data();
    sc.zscale = wsl.data();
    sc.qconefactor = eta;
    sc.qconepoint = wbar.data();
    sc.cone3dm = w3.data();
    sc.cone3dmi = w3i.data();
    sc.conelambdadet = det;
  }
  double conedot(int32_t k, const double *a, const double *b) const {
    double r = 0.0;
    for (uint32_t i = conestart[k]; i < conestart[k + 1]; ++i) r += a[i - 2] * b[i - 2];
    return r;
  }
  uint32_t conestart[5] = {2, 5, 8, 11, 14};
  double powparam[4] = {0.0, 0.0, 0.0, 0.5};
  int32_t fxidx[1] = {2};
  double yfx[1] = {9.0}, eta[4] = {}, det[4] = {};
  std::vector<double> x = std::vector<double>(14, 9.0), s = std::vector<double>(12, 9.0);
  std::vector<double> xsl = std::vector<double>(3), zsl = std::vector<double>(3, 9.0);
  std::vector<double> ssl = std::vector<double>(3), y = std::vector<double>(1, 9.0);
  std::vector<double> lam = std::vector<double>(12), vsl = std::vector<double>(3);
  std::vector<double> wsl = std::vector<double>(3), wbar = std::vector<double>(6);
  std::vector<double> w3 = std::vector<double>(18), w3i = std::vector<double>(18);
  intpntco_scaling sc{};
};

TEST_F(StartPoint, UnitAndScaledStarts) {
  struct Case {
    double p, d, tau;
  };
  for (const Case &c : {Case{1.0, 1.0, 1.0}, Case{4.0, 1.0, 2.0}}) {
    ASSERT_EQ(intpntco_startpoint(&work, &sc, c.p, c.d), 0);
    EXPECT_EQ(work.tkweight, c.tau);
    EXPECT_EQ(work.kappa, c.tau);
    EXPECT_EQ(sc.tklambda, c.tau);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(y[0], 0.0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(xsl[i], c.p);
      EXPECT_EQ(ssl[i], c.d);
      EXPECT_EQ(zsl[i], 0.0);
      EXPECT_DOUBLE_EQ(xsl[i] * wsl[i], vsl[i]);
      EXPECT_DOUBLE_EQ(ssl[i] / wsl[i], vsl[i]);
    }
    EXPECT_EQ(std::vector<double>(x.begin() + 2, x.begin() + 5),
              (std::vector<double>{c.p, 0.0, 0.0}));
    // The rotated cone starts with two equal members, the power cone with
    // alpha 1/2 at (sqrt 1.5, sqrt 1.5, 0).
    EXPECT_EQ(x[5], x[6]);
    EXPECT_DOUBLE_EQ(x[5], c.p / std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(x[11], c.p * std::sqrt(1.5));
    EXPECT_DOUBLE_EQ(x[12], c.p * std::sqrt(1.5));
    EXPECT_EQ(yfx[0], -c.d);
    // In every cone the scaled point carries the complementarity x's.
    for (int32_t k = 0; k < 4; ++k) {
      double xs = 0.0;
      for (uint32_t i = conestart[k]; i < conestart[k + 1]; ++i) xs += x[i] * s[i - 2];
      EXPECT_NEAR(conedot(k, lam.data(), lam.data()), xs, 1e-12 * xs) << k;
    }
    double cmes = 0.0;
    const double nu = intpntco_barrierdegree(&work);
    EXPECT_EQ(nu, 3 + 1 + 2 + 6);
    EXPECT_EQ(intpntco_startmeasures(&work, &sc, nu, &cmes), 0);
    EXPECT_NEAR(sc.mu, c.p * c.d, 1e-12);
  }
}

TEST_F(StartPoint, CentralWithoutThreeDimensionalCones) {
  work.conecounts[3] = work.conecounts[4] = 0;
  work.numvar = 8;
  work.numcone = 2;
  ASSERT_EQ(intpntco_startpoint(&work, &sc, 1.0, 1.0), 0);
  double cmes = 0.0;
  EXPECT_EQ(intpntco_startmeasures(&work, &sc, intpntco_barrierdegree(&work), &cmes), 0);
  EXPECT_DOUBLE_EQ(sc.mu, 1.0);
  EXPECT_NEAR(cmes, 1.0, 1e-14);
  EXPECT_NEAR(det[1], 1.0, 1e-14);
  // The rotated cone's scaled form: first member 1, the others 0.
  EXPECT_DOUBLE_EQ(lam[3], 1.0);
  EXPECT_NEAR(lam[4], 0.0, 1e-15);
}

TEST_F(StartPoint, NormsSkipNaN) {
  double c[14] = {};
  c[3] = -5.0;
  double b[1] = {NAN}, bz[3] = {1.0, -2.0, 0.5}, bfx[1] = {3.0};
  work.c = c;
  work.b = b;
  work.bz = bz;
  work.bfx = bfx;
  intpntco_startnorms(&work, &sc);
  EXPECT_EQ(sc.invnrmc, 1.0 / 6.0);
  EXPECT_EQ(sc.invnrmb, 1.0 / 4.0);
}

}  // namespace intpntcoloop_test

namespace intpntcoloop_test {

class Driver : public StartPoint {
 protected:
  void SetUp() override {
    StartPoint::SetUp();
    work.c = c;
    work.b = b;
    work.bz = bz;
    work.bfx = bfx;
    work.hook = scripthook;
    work.hookhandle = &script;
    hooks.loop = intpntco_loophooks{&script, scriptterm, scriptcert, scriptpass};
    hooks.factorflops = 1e6;
    hooks.solveflops = 1e3;
  }
  double c[14] = {1.0, 2.0}, b[1] = {1.0}, bz[3] = {}, bfx[1] = {};
  Script script;
  intpntco_solvehooks hooks{};
};

TEST_F(Driver, IterationLimitZeroAndCorrectors) {
  param.maxiter = 0;
  param.maxnumcor = 5;
  param.loglevel = 1;
  std::string log;
  sysenv_setmsgcallback(sys, 0, &log,
                        [](void *u, const char *t) { *static_cast<std::string *>(u) += t; });
  int32_t ncorr = -1;
  EXPECT_EQ(intpntco_solve(&work, &hooks, &ncorr), 4);
  sysenv_setmsgcallback(sys, 0, nullptr, nullptr);
  EXPECT_EQ(ncorr, 0);  // exponential and power cones take no correctors
  EXPECT_EQ(script.events, (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(work.tkweight, 1.0);
  EXPECT_NE(log.find("Multiple corrector steps: 0\n"), std::string::npos);
  EXPECT_GT(workcount_todouble(&stats.work[24]), 1e6);

  // Without them maxnumcor decides.
  work.conecounts[3] = work.conecounts[4] = 0;
  work.numvar = 8;
  work.numcone = 2;
  script = Script{};
  EXPECT_EQ(intpntco_solve(&work, &hooks, &ncorr), 4);
  EXPECT_EQ(ncorr, 5);
}

TEST_F(Driver, PoolBounds) {
  intpntco_scaling s{};
  const int64_t size = intpntco_scalingpoolsize(&work);
  std::vector<double> pool(static_cast<size_t>(size));
  int64_t cur = 0;
  EXPECT_EQ(intpntco_carvescaling(&work, &s, pool.data(), size - 2, &cur), 1);
  cur = 0;
  EXPECT_EQ(intpntco_carvescaling(&work, &s, pool.data(), size, &cur), 0);
  EXPECT_EQ(cur, size);
}

}  // namespace intpntcoloop_test

namespace intpntcoloop_test {

// The start of the semidefinite blocks: p I and d I scaled to sqrt(p d) I,
// the objective moved into the dual scaled space, and the magnitudes.
class SdpStart : public StartPoint {
 protected:
  void SetUp() override {
    StartPoint::SetUp();
    work.conecounts[3] = work.conecounts[4] = 0;
    work.numvar = 8;
    work.numcone = 2;
    sdplayout({3, 2});
    barc = kosm_create(sys, menv, 1, 2, 2, 6, 0, 0);
    ASSERT_NE(barc, nullptr);
    kosm_addcols(barc, 1);
    const int32_t i3[4] = {0, 1, 2, 2}, j3[4] = {0, 0, 1, 2}, i2[2] = {0, 1}, j2[2] = {0, 0};
    const double v3[4] = {1.5, -2.0, 0.5, 3.0}, v2[2] = {-1.0, 0.25};
    kosm_beginrow(barc, 3);
    kosm_appendblock(barc, 0, 4, i3, j3, v3);
    kosm_endrow(barc);
    kosm_beginrow(barc, 2);
    kosm_appendblock(barc, 0, 2, i2, j2, v2);
    kosm_endrow(barc);
    work.sdpc = barc;
    work.c = c;
    xbar.assign(9, 7.0);
    sbar.assign(9, 7.0);
    work.xbar = xbar.data();
    work.sbar = sbar.data();
    // A with one large entry: column 6 holds -12.
    acol = homotest::densestore(sys, menv, 1, 8, {0, 1, 0, 0, 0, 0, -12, 2}, false);
    work.acol = acol;
    size = intpntco_scalingpoolsize(&work);
    pool.assign(static_cast<size_t>(size), 0.0);
    int64_t cur = 0;
    ASSERT_EQ(intpntco_carvescaling(&work, &sc2, pool.data(), size, &cur), 0);
    // The cone vectors of the base fixture stay in use.
    sc2.conelambda = lam.data(), sc2.bndlambda = vsl.data(), sc2.zscale = wsl.data();
    sc2.qconefactor = eta, sc2.qconepoint = wbar.data(), sc2.conelambdadet = det;
  }
  void TearDown() override {
    kosm_free(&barc);
    spmat_free(&acol);
    StartPoint::TearDown();
  }
  kosm *barc = nullptr;
  spmat *acol = nullptr;
  double c[8] = {0, 0, 0.5, 0, 0, 0, 0, 0};
  std::vector<double> xbar, sbar, pool;
  int64_t size = 0;
  intpntco_scaling sc2{};
};

TEST_F(SdpStart, ScalingObjectiveAndMagnitudes) {
  const double p = 4.0, d = 1.0;
  ASSERT_EQ(intpntco_startpoint(&work, &sc2, p, d), 0);
  ASSERT_EQ(intpntco_sdpstart(&work, &sc2), 0);
  intpntco_startmagnitudes(&work, &sc2);
  for (size_t k = 0; k < 2; ++k) {
    const int n = static_cast<int>(sdpdim[k]);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(sc2.sdplambda[vecstart[k] + i], 2.0, 1e-13);
    // W^-1 W^-T = sqrt(p/d) I.
    const homotest::Mat ww = homotest::unpacked(n, sc2.barw + packstart[k]);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) EXPECT_NEAR(ww[i + n * j], i == j ? 2.0 : 0.0, 1e-13);
    // R' C R with R R' = 2 I: the trace doubles, and so does every eigenvalue.
    const homotest::Mat cs = homotest::unpacked(n, sc2.sdpcscaled + packstart[k]);
    double tr = 0.0, fro = 0.0;
    for (int i = 0; i < n; ++i) tr += cs[i + n * i];
    for (double v : cs) fro += v * v;
    const double ctr = k == 0 ? 4.5 : -1.0;
    const double cfro = k == 0 ? 2.25 + 9.0 + 2 * (4.0 + 0.25) : 1.0 + 2 * 0.0625;
    EXPECT_NEAR(tr, 2.0 * ctr, 1e-12) << k;
    EXPECT_NEAR(fro, 4.0 * cfro, 1e-11) << k;
  }
  EXPECT_EQ(sc2.regrel, 1e-14);
  EXPECT_EQ(sc2.regabs, 0.0);
  EXPECT_EQ(sc2.maxacol, 12.0);
  EXPECT_EQ(sc2.pnrm, 4.0);  // the blocks' diagonal p
  EXPECT_EQ(sc2.dnrm, 0.0);
  EXPECT_GE(sc2.nrmcs, 0.5);
}

}  // namespace intpntcoloop_test

namespace intpntcoloop_test {

// A block whose start needs the singular values: X spreads its eigenvalues
// by about 1e-9 (S = I), past what the eigen route trusts. In the iteration's
// scratch the block update's arrays and the decompositions' workspace share
// pages; the update must come out as it does with arrays apart.
class ScratchStart : public StartPoint {
 protected:
  static constexpr int kOrder = 140;  // large enough for divide and conquer
  void SetUp() override {
    StartPoint::SetUp();
    work.conecounts[3] = work.conecounts[4] = 0;
    work.numvar = 8;
    work.numcone = 2;
    sdplayout({kOrder});
    // X = D^(1/2) (I + 0.3 T) D^(1/2), T the path's adjacency.
    const int n = kOrder;
    std::vector<double> d(n);
    for (int j = 0; j < n; ++j) d[j] = std::pow(10.0, -9.0 * j / (n - 1));
    homotest::Mat X(static_cast<size_t>(n) * n, 0.0), S(X.size(), 0.0);
    for (int j = 0; j < n; ++j) {
      X[j + n * j] = d[j];
      S[j + n * j] = 1.0;
      trace += d[j];
      if (j + 1 < n) X[j + 1 + n * j] = X[j + n * (j + 1)] = 0.3 * std::sqrt(d[j] * d[j + 1]);
    }
    xbar = homotest::packed(n, X);
    sbar = homotest::packed(n, S);
    work.xbar = xbar.data();
    work.sbar = sbar.data();
  }
  // The start's block update into s, carved from pool.
  void start(intpntco_scaling *s, std::vector<double> *pool, intpntco_iteration *it) {
    const int64_t size = intpntco_scalingpoolsize(&work);
    pool->assign(static_cast<size_t>(size), 0.0);
    int64_t cur = 0;
    ASSERT_EQ(intpntco_carvescaling(&work, s, pool->data(), size, &cur), 0);
    s->conelambda = lam.data(), s->bndlambda = vsl.data(), s->zscale = wsl.data();
    s->qconefactor = eta, s->qconepoint = wbar.data(), s->conelambdadet = det;
    s->barwformed = 1;
    if (it) intpntco_iterationplace(&work, s, it);
    ASSERT_NE(work.sdpeigwork, nullptr);
    ASSERT_EQ(intpntco_sdpstart(&work, s), 0);
  }
  std::vector<double> xbar, sbar;
  double trace = 0.0;
};

TEST_F(ScratchStart, SingularValuesLeaveTheBlockUpdateIntact) {
  const int64_t n = kOrder, nn = n * n;
  intpntco_scaling apart{};
  std::vector<double> pool1, pool2;
  start(&apart, &pool1, nullptr);
  // The eigenvalues of L_X' S L_X are X's: their spread takes the fallback.
  const double *l = apart.sdplambda;
  double sum = 0.0;
  for (int64_t j = 0; j < n; ++j) sum += l[j] * l[j];
  EXPECT_LT(l[0] * l[0], 1e-6 * l[n - 1] * l[n - 1]);
  EXPECT_NEAR(sum, trace, 1e-12 * trace);

  intpntco_iteration *it = intpntco_iterationnew(&work, 0);
  ASSERT_NE(it, nullptr);
  work.sdpeigwork = nullptr;
  intpntco_scaling shared{};
  start(&shared, &pool2, it);
  EXPECT_EQ(std::vector<double>(shared.sdplambda, shared.sdplambda + n),
            std::vector<double>(l, l + n));
  EXPECT_EQ(std::vector<double>(shared.sdpscalemat, shared.sdpscalemat + nn),
            std::vector<double>(apart.sdpscalemat, apart.sdpscalemat + nn));
  // The iteration's steps never read W: the start leaves it out.
  EXPECT_EQ(shared.sdpfwdmat[0], HUGE_VAL);
  EXPECT_EQ(std::count(shared.sdpfwdmat + 1, shared.sdpfwdmat + nn, 0.0), nn - 1);
  intpntco_iterationfree(&work, it);
}

}  // namespace intpntcoloop_test
