#include "homo/intpntco.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "cpub/spmat.h"
#include "homo/ipfac.h"
#include "homotest.h"
#include "math/kosm.h"

namespace intpntco_residual_test {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Variables: two with a lower bound, one ranged (ks = 3); a first-group
// quadratic cone (3..5); a second-group quadratic cone (6..8) whose head has
// a lower bound and whose second member has both; a rotated cone (9..11); an
// exponential cone (12..14) with member 12 fixed, 14 ranged and 13 bounded
// below. Bound entries: 0, 1 lower, 2-3 the ranged pair, 4 the cone head, 5-6
// the cone pair, 7-8 the exponential pair, 9 its lower bound, 10-11 rows.
class Model : public homotest::Env {
 protected:
  void SetUp() override {
    Env::SetUp();
    work.numvar = 15;
    work.numcon = 4;
    work.numloli = 2;
    work.numrali = 1;
    work.numloco = 6;
    work.numupco = 2;
    work.numcone = 4;
    work.conecounts[1] = 2;
    work.conecounts[2] = 1;
    work.conecounts[3] = 1;
    work.conesplit[1] = 1;
    work.conesplit[2] = 1;
    work.qscalehist[0][0][3] = work.qscalehist[1][0][3] = work.qscalehist[0][1][3] = 1;
    work.conestart = starts;
    work.conenlo = nlo;
    work.conenup = nup;
    work.conenra = nra;
    work.conebndstart = bndstart;
    work.conefixflags = fixflags;
    work.conefxposstart = fxposstart;
    work.conefxpos = fxpos;
    work.numfxli = 1;
    work.fxidx = fxidx;
  }
  uint32_t starts[5] = {3, 6, 9, 12, 15};
  int32_t nlo[8] = {0, 0, 1, 0, 0, 0, 1, 0};
  int32_t nup[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int32_t nra[8] = {0, 0, 0, 1, 0, 0, 1, 0};
  int32_t bndstart[4] = {0, 4, 0, 7};
  int32_t fixflags[8] = {0, 0, 0, 0, 0, 0, 1, 0};
  int32_t fxposstart[4] = {0, 0, 0, 0};
  int32_t fxpos[3] = {12, 14, 13};
  int32_t fxidx[1] = {12};
  static const int kNbz = 12;
};

TEST_F(Model, BoundMapAndItsTranspose) {
  // Explicit incidences: (variable, entry, sign).
  const int inc[][3] = {{0, 0, -1}, {1, 1, -1}, {2, 2, -1}, {2, 3, 1}, {6, 4, -1}, {7, 5, -1},
                        {7, 6, 1},  {14, 7, -1}, {14, 8, 1}, {13, 9, -1}};
  std::vector<double> z(kNbz), x(15, 0.0);
  for (int i = 0; i < kNbz; ++i) z[i] = 1.0 + i;
  intpntco_mapvars(&work, z.data(), x.data(), 1, 0.5);
  std::vector<double> want(15, 0.0);
  for (const auto &e : inc) want[e[0]] += 0.5 * e[2] * z[e[1]];
  EXPECT_EQ(x, want);
  // The ranged variable gets x_j - a (lower dual - upper dual).
  EXPECT_EQ(x[2], -0.5 * (3.0 - 4.0));
  // Transposed: the unit vector of the ranged variable changes its pair by (-a, +a).
  std::vector<double> e2(15, 0.0), zz(kNbz, 0.0);
  e2[2] = 1.0;
  intpntco_mapvars(&work, zz.data(), e2.data(), 0, 2.0);
  for (int i = 0; i < kNbz; ++i) EXPECT_EQ(zz[i], i == 2 ? -2.0 : i == 3 ? 2.0 : 0.0);
  // Adjoint: <z, B'x> = <B z, x> for random vectors.
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> xr(15), zr(kNbz), bz(kNbz, 0.0), bx(15, 0.0);
  for (double &v : xr) v = u(rng);
  for (double &v : zr) v = u(rng);
  intpntco_mapvars(&work, bz.data(), xr.data(), 0, 1.0);
  intpntco_mapvars(&work, zr.data(), bx.data(), 1, 1.0);
  double l = 0.0, r = 0.0;
  for (int i = 0; i < kNbz; ++i) l += zr[i] * bz[i];
  for (int i = 0; i < 15; ++i) r += bx[i] * xr[i];
  EXPECT_NEAR(l, r, 1e-14);
  // a = 0 changes nothing, not even through NaN entries.
  std::vector<double> zn(kNbz, kNaN), x0(15, 1.0);
  intpntco_mapvars(&work, zn.data(), x0.data(), 1, 0.0);
  EXPECT_EQ(x0, std::vector<double>(15, 1.0));
}

TEST_F(Model, TailBoundsOfAThreeDimensionalConeAreFatal) {
  nlo[7] = 1;
  sysenv_setmsgcallback(sys, 0, nullptr, [](void *, const char *text) { std::fputs(text, stderr); });
  std::vector<double> z(kNbz, 0.0), x(15, 0.0);
  EXPECT_DEATH(intpntco_mapvars(&work, z.data(), x.data(), 1, 1.0), "Assertion failed");
}

TEST_F(Model, PushIntoCones) {
  std::vector<double> x = {-1, kNaN, 2, 1, 3, 4, 5, 3, 4, 1, 1, 2, -7, -8, 9};
  std::vector<double> xs(1 + 6 + 2, 1.0);
  xs[0] = -3.0;
  xs[1] = kNaN;
  intpntco_pushintocones(&work, x.data(), xs.data());
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_EQ(x[2], 2.0);
  EXPECT_DOUBLE_EQ(x[3], 5.0);  // (1, 3, 4) lifted to (5, 3, 4)
  EXPECT_EQ(x[6], 5.0);         // already inside
  EXPECT_NEAR(x[9], std::sqrt(2.0), 1e-15);  // rotated (1, 1, 2): 2 h0 h1 = 4
  EXPECT_NEAR(x[10], std::sqrt(2.0), 1e-15);
  EXPECT_EQ(x[12], -7.0);       // exponential members stay
  EXPECT_EQ(x[13], -8.0);
  EXPECT_EQ(xs[0], 0.0);
  EXPECT_EQ(xs[1], 0.0);
  EXPECT_EQ(xs[2], 1.0);
}

// A feasible iterate of the homogeneous model with tau = 1, built from random
// x, y, z, w, s and semidefinite blocks of orders 3 and 2.
class Residuals : public Model {
 protected:
  void SetUp() override {
    Model::SetUp();
    sdplayout({3, 2});
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int m = 4, n = 15;
    A.assign(m * n, 0.0);
    for (double &a : A)
      if (u(rng) > 0.0) a = u(rng);
    acol = homotest::densestore(sys, menv, m, n, A, false);
    arow = homotest::densestore(sys, menv, m, n, A, true);
    factor = ipfac_create(sys, pool, buf, buf, menv, 1, m, n, 0, 0, 0, 0);
    ASSERT_EQ(ipfac_splitchunks(factor, acol, arow), 0);
    work.acol = acol;
    work.arow = arow;
    work.factor = factor;
    // Semidefinite constraint blocks: full blocks in every row for block 0,
    // rows 1 and 3 for block 1.
    sdpa = kosm_create(sys, menv, m, 2, 6, 40, 0, 0);
    kosm_addcols(sdpa, m);
    for (int k = 0; k < 2; ++k) {
      const int d = k == 0 ? 3 : 2;
      kosm_beginrow(sdpa, d);
      for (int c = 0; c < m; ++c) {
        if (k == 1 && c % 2 == 0) continue;
        std::vector<int32_t> si, sj;
        std::vector<double> v;
        for (int j = 0; j < d; ++j)
          for (int i = j; i < d; ++i) si.push_back(i), sj.push_back(j), v.push_back(u(rng));
        kosm_appendblock(sdpa, c, static_cast<int64_t>(v.size()), si.data(), sj.data(), v.data());
      }
      kosm_endrow(sdpa);
    }
    auto fill = [&](std::vector<double> &v, size_t len) {
      v.resize(len);
      for (double &e : v) e = u(rng);
    };
    fill(x, n), fill(xbar, 9), fill(y, m), fill(z, kNbz), fill(w, 1), fill(s, n - 3);
    fill(slack, kNbz);
    // Diagonal positive sbar and diagonal R: R' sbar R = diag(r^2 sbar).
    sbar = {1.5, 0, 0, 2.0, 0, 0.5, 3.0, 0, 0.25};
    R.assign(fullstart.back(), 0.0);
    lamsdp.assign(5, 0.0);
    const int diagpos[5] = {0, 3, 5, 6, 8};
    for (int k = 0, j = 0; k < 2; ++k)
      for (uint32_t i = 0; i < sdpdim[k]; ++i, ++j) {
        const double r = 0.5 + j;
        R[fullstart[k] + i * (sdpdim[k] + 1)] = r;
        lamsdp[j] = r * r * sbar[diagpos[j]];
      }
    // Right-hand sides that make every row hold.
    work.numsdpblock = 2;
    work.sdpa = sdpa;
    b.assign(m, 0.0);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) b[i] += A[i + m * j] * x[j];
    kosm_multrans(sdpa, b.data(), xbar.data(), 1.0, 1.0);
    bz = slack;
    intpntco_mapvars(&work, bz.data(), x.data(), 0, 1.0);
    bfx = {x[12]};
    c.assign(n, 0.0);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) c[j] += A[i + m * j] * y[i];
    intpntco_mapvars(&work, z.data(), c.data(), 1, 1.0);
    c[12] += w[0];
    for (int k = 0; k < n - 3; ++k) c[3 + k] += s[k];
    std::vector<double> cbar(9, 0.0);
    kosm_mul(sdpa, cbar.data(), y.data(), 0.0, 1.0);
    for (int i = 0; i < 9; ++i) cbar[i] += sbar[i];
    sdpc = kosm_create(sys, menv, 1, 2, 2, 9, 0, 0);
    kosm_addcols(sdpc, 1);
    for (int k = 0, q = 0; k < 2; ++k) {
      const int d = k == 0 ? 3 : 2;
      std::vector<int32_t> si, sj;
      std::vector<double> v;
      for (int j = 0; j < d; ++j)
        for (int i = j; i < d; ++i, ++q) si.push_back(i), sj.push_back(j), v.push_back(cbar[q]);
      kosm_beginrow(sdpc, d);
      kosm_appendblock(sdpc, 0, static_cast<int64_t>(v.size()), si.data(), sj.data(), v.data());
      kosm_endrow(sdpc);
    }
    zs.resize(kNbz);
    for (int i = 0; i < kNbz; ++i) zs[i] = -z[i];
    work.sdpc = sdpc;
    work.c = c.data(), work.b = b.data(), work.bz = bz.data(), work.bfx = bfx.data();
    work.xpoint = x.data(), work.xbar = xbar.data(), work.ydual = y.data();
    work.bnddual = z.data(), work.bndslack = slack.data(), work.bndslackdual = zs.data();
    work.fxdual = w.data(), work.sconepoint = s.data(), work.sbar = sbar.data();
    work.tkweight = 1.0;
    double cx = 0.0, by = 0.0;
    for (int j = 0; j < n; ++j) cx += c[j] * x[j];
    kosm_multrans(sdpc, &cx, xbar.data(), 1.0, 1.0);
    for (int i = 0; i < m; ++i) by += b[i] * y[i];
    by += bfx[0] * w[0];
    for (int i = 0; i < kNbz; ++i) by += bz[i] * z[i];
    work.kappa = by - cx;
    // Scaling data: lambda = W^-1 s on the cones, so the scaled residual is 0.
    eta = {1.5, 0.75, 2.0, 0};
    wbar = {1.5, 0.5, std::sqrt(1.25 - 0.25) * 1.0, 2.0, 1.0, 1.0, 3.0, 2.0, 2.0, 0, 0, 0};
    wbar[2] = std::sqrt(1.5 * 1.5 - 1 - 0.25);
    mi = {2, 0.5, 0, 0.1, 3, 0.2, 0, 0.3, 1};
    conelam = s;
    intpntco_qconescale(&work, eta.data(), wbar.data(), conelam.data(), 1);
    intpntco_3dconescale(&work, mi.data(), conelam.data(), 1);
    const double h0 = conelam[6], h1 = conelam[7];  // rotated heads are kept turned
    conelam[6] = (h0 + h1) / std::sqrt(2.0);
    conelam[7] = (h0 - h1) / std::sqrt(2.0);
    zscale.assign(kNbz, 0.0);
    bndlam.assign(kNbz, 0.0);
    for (int i = 0; i < kNbz; ++i) zscale[i] = 1.0 + i, bndlam[i] = -z[i] / zscale[i];
    ax.assign(m, 0.0), aty.assign(n, 0.0), atybar.assign(9, 0.0);
    sc = intpntco_scaling{};
    sc.ax = ax.data(), sc.aty = aty.data(), sc.atybar = atybar.data();
    sc.qconefactor = eta.data(), sc.qconepoint = wbar.data(), sc.cone3dmi = mi.data();
    sc.conelambda = conelam.data(), sc.sdpscalemat = R.data(), sc.sdplambda = lamsdp.data();
    sc.zscale = zscale.data(), sc.bndlambda = bndlam.data();
    sc.tauscale = 2.0;
    sc.tklambda = (by - cx) / sc.tauscale;
    slice.assign(200, 0.0);
  }
  void TearDown() override {
    kosm_free(&sdpa);
    kosm_free(&sdpc);
    ipfac_free(&factor);
    spmat_free(&acol);
    spmat_free(&arow);
    Model::TearDown();
  }
  void eval() {
    int64_t pos = 0;
    intpntco_evalresiduals(&work, &sc, &pos, slice.data());
    EXPECT_EQ(pos, 0);
  }
  std::vector<double> A, x, xbar, y, z, w, s, sbar, slack, zs, b, bz, bfx, c, R, lamsdp;
  std::vector<double> eta, wbar, mi, conelam, zscale, bndlam, ax, aty, atybar, slice;
  spmat *acol = nullptr, *arow = nullptr;
  ipfac *factor = nullptr;
  kosm *sdpa = nullptr, *sdpc = nullptr;
  intpntco_scaling sc{};
};

TEST_F(Residuals, AreZeroAtAFeasibleIterate) {
  eval();
  const double measures[] = {sc.pfeas, sc.dfeas, sc.zfeas, sc.gfeas, sc.dfeassc, sc.zfeassc, sc.gfeassc};
  for (int i = 0; i < 7; ++i) EXPECT_LT(measures[i], 1e-13) << i;
  EXPECT_LT(sc.gapresnorm, 1e-15);
  // Without the tau terms the primal residual is the right-hand side.
  double rhs = 0.0;
  for (const auto *v : {&b, &bz, &bfx})
    for (double e : *v) rhs = std::max(rhs, std::fabs(e));
  EXPECT_NEAR(sc.pfeasinf, rhs, 1e-14);
  // The products were formed through the factor object.
  EXPECT_EQ(factor->ncalls[IPFAC_TIMER_AX], 1);
  EXPECT_EQ(factor->ncalls[IPFAC_TIMER_ATY], 1);
  for (int k : {INTPNT_TIMER_AX, INTPNT_TIMER_SDPAX, INTPNT_TIMER_ATY, INTPNT_TIMER_SDPATY,
                INTPNT_TIMER_RESNORMS, INTPNT_TIMER_EVALRES})
    EXPECT_EQ(stats.ncalls[k], 1) << k;
  // cgap is |lambda|^2, and the gap change along lambda itself is twice that.
  double cg = sc.tklambda * sc.tklambda;
  for (const auto *v : {&conelam, &lamsdp, &bndlam})
    for (double e : *v) cg += e * e;
  EXPECT_NEAR(sc.cgap, cg, 1e-12 * cg);
  std::vector<double> dxp(15, 0.0), dX(9, 0.0);
  for (int i = 0; i < 12; ++i) dxp[3 + i] = conelam[i];
  const int diagpos[5] = {0, 3, 5, 6, 8};
  for (int j = 0; j < 5; ++j) dX[diagpos[j]] = lamsdp[j];
  const double g = intpntco_gapdir(&work, &sc, dxp.data(), dX.data(), conelam.data(), dX.data(),
                                   sc.tklambda, sc.tklambda, bndlam.data(), bndlam.data());
  EXPECT_NEAR(g, 2.0 * sc.cgap, 1e-12);
}

TEST_F(Residuals, DisturbedRowsShowInTheirNorms) {
  // One entry of each part moved by a known amount.
  b[1] += 0.25;        // primal row
  s[4] += 0.5;         // dual row of a cone member
  zs[3] += 0.125;      // bound-dual row
  work.kappa += 2.0;   // gap row
  eval();
  EXPECT_NEAR(sc.pfeas, 0.25, 1e-13);
  EXPECT_NEAR(sc.dfeas, 0.5, 1e-13);
  EXPECT_NEAR(sc.zfeas, 0.125, 1e-13);
  EXPECT_NEAR(sc.gfeas, std::fabs(0.25 * y[1] - 2.0), 1e-13);  // b moves by too
  // The primal residual alone, and a trial point's measures, take the same
  // bits; the trial point leaves the scaled residuals unformed.
  const intpntco_scaling full = sc;
  int64_t pos = 0;
  EXPECT_EQ(intpntco_primalresidual(&work, sc.ax, work.xpoint, work.bndslack, work.tkweight, &pos,
                                    slice.data()),
            full.pfeas);
  intpntco_trialresiduals(&work, &sc, &pos, slice.data());
  EXPECT_EQ(pos, 0);
  const double same[][2] = {{sc.pfeas, full.pfeas},       {sc.dfeas, full.dfeas},
                            {sc.zfeas, full.zfeas},       {sc.gfeas, full.gfeas},
                            {sc.pfeasinf, full.pfeasinf}, {sc.dfeasinf, full.dfeasinf},
                            {sc.cx, full.cx},             {sc.by, full.by}};
  for (const auto &v : same) EXPECT_EQ(v[0], v[1]);
  for (double v : {sc.dfeassc, sc.zfeassc, sc.gfeassc, sc.gapresnorm}) EXPECT_TRUE(std::isnan(v));
  // A NaN in the point reaches the norms.
  x[0] = kNaN;
  eval();
  EXPECT_TRUE(std::isnan(sc.pfeas));
}

TEST_F(Residuals, ProductsWithoutVariables) {
  // numvar = 0: A x only scales y, A' y does nothing.
  work.numvar = 0;
  std::vector<double> yv = {1, 2, 3, 4}, none(1, 5.0);
  intpntco_amul(&work, yv.data(), nullptr, 0.5, 1.0);
  EXPECT_EQ(yv, (std::vector<double>{0.5, 1, 1.5, 2}));
  intpntco_atmul(&work, none.data(), yv.data(), 0.0, 1.0);
  EXPECT_EQ(none[0], 5.0);
}

TEST(IntpntcoTerm, DecisionTable) {
  intpnt_param p{};
  p.tolpfeas = p.toldfeas = p.tolrelgap = p.tolinfeas = 1e-8;
  struct Case {
    double pnrm, dnrm, cx, by, pfeas, dfeas, zfeas, pfeasinf, dfeasinf, tau, near;
    int32_t prosta, solsta;
  };
  const Case cases[] = {
      // Optimal: residuals 0 and equal objectives.
      {1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1},
      // by <= 0 and cx >= 0: both certificate ratios out of play.
      {1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
      // tau = 0 never gives an optimum but gives certificates.
      {1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 4, 5},
      {1, 1, -1, 0, 0, 0, 0, 0, 0, 0, 1, 5, 6},
      {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 4, 5},
      // Not optimal (w > 1), by > 0 and dfeasinf <= I by: primal infeasible.
      {1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 4, 5},
      // A large dual or bound-dual residual spoils optimality.
      // (with all else small the large points make it ill-posed).
      {1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 7, 8},
      {1, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 7, 8},
      // Optimality ratio 50: accepted with near = 100 when the certificate
      // ratio is at least 5000, not with near = 1.
      {1, 1, 1, 1, 1e-6, 0, 0, 0, 5e-5, 1, 100, 1, 1},
      {1, 1, 1, 1, 1e-6, 0, 0, 0, 5e-5, 1, 1, 0, 0},
      {1, 1, 1, 1, 1e-6, 0, 0, 0, 4e-5, 1, 100, 0, 0},
      // Ill-posed: small measures, large points; the larger side names it.
      {1e3, 1e4, 0, 0, 1, 0, 0, 1e-9, 1e-9, 1, 1, 7, 7},
      {1e4, 1e3, 0, 0, 1, 0, 0, 1e-9, 1e-9, 1, 1, 7, 8},
      {1e-11, 1e-11, 0, 0, 1, 0, 0, 1e-9, 1e-9, 1, 1, 0, 0},
      // A NaN measure decides nothing (else it would pass as optimal).
      {1, 1, 1, 1, kNaN, 0, 0, 0, 0, 1, 1, 0, 0},
      {1, 1, 1, 1, 0, 0, 0, 0, kNaN, 0, 1, 0, 0},
  };
  int line = 0;
  for (const Case &c : cases) {
    int32_t pro = -1, sol = -1;
    intpntco_termstatus(&p, &pro, &sol, c.pnrm, c.dnrm, 1.0, 1.0, 1.0, c.cx, c.by, c.pfeas,
                        c.dfeas, c.zfeas, c.pfeasinf, c.dfeasinf, 0.0, c.tau, c.near);
    EXPECT_EQ(pro, c.prosta) << "case " << line;
    EXPECT_EQ(sol, c.solsta) << "case " << line;
    ++line;
  }
}

TEST_F(Model, TestTermStoresTheStatuses) {
  param.tolpfeas = param.toldfeas = param.tolrelgap = param.tolinfeas = 1e-8;
  intpntco_scaling sc{};
  sc.invnrmb = sc.invnrmc = sc.invnrmz = 1.0;
  sc.cx = sc.by = 1.0;
  sc.pnrm = sc.dnrm = 1.0;
  work.tkweight = 1.0;
  intpntco_testterm(&work, &sc, 1.0);
  EXPECT_EQ(work.termprosta, 1);
  EXPECT_EQ(work.termsolsta, 1);
  EXPECT_EQ(stats.ncalls[INTPNT_TIMER_TERM], 1);
}

}  // namespace intpntco_residual_test
