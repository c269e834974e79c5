#include "homo/intpntcofin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "homo/intpntco.h"
#include "math/mathext_cone.h"
#include "newtonfixture.h"

namespace intpntcofin_test {

using Vec = std::vector<double>;

bool indexp(const double *p, double tol) {  // dual exponential cone
  if (p[0] < -tol || p[2] > tol) return false;
  if (p[2] < -tol) return -p[2] * std::exp(p[1] / p[2] - 1.0) <= p[0] + tol;
  return p[1] >= -tol;
}
bool inpexp(const double *p, double tol) {
  if (p[1] < -tol || p[0] < -tol) return false;
  if (p[1] > tol) return p[1] * std::exp(p[2] / p[1]) <= p[0] + tol * (1 + std::fabs(p[0]));
  return p[2] <= tol;
}
bool inppow(double a, const double *p, double tol) {
  return p[0] >= -tol && p[1] >= -tol &&
         std::fabs(p[2]) <=
             std::pow(std::max(p[0], 0.0), a) * std::pow(std::max(p[1], 0.0), 1 - a) + tol;
}
bool indpow(double a, const double *p, double tol) {
  return p[0] >= -tol && p[1] >= -tol &&
         std::fabs(p[2]) <=
             std::pow(std::max(p[0], 0.0) / a, a) * std::pow(std::max(p[1], 0.0) / (1 - a), 1 - a) +
                 tol;
}

// Moreau: p in K*, p - v in K, and p orthogonal to p - v. Membership is
// tested after a shift of 1e-8 of the scale into the cone's interior, since
// near the boundary the cones' inequalities amplify rounding without bound.
// The dual-cone projections the final solution uses, in place (p may be v).
void projdexp(sysenv *sys, const double *v, double *p) {
  const double w[3] = {v[0], v[1], v[2]};
  double polar[3];
  ASSERT_EQ(mathext_projdexpcone(sys, w, p, polar, nullptr), 0);
}
void projdpow(sysenv *sys, mathenv *menv, double a, const double *v, double *p) {
  const double w[3] = {v[0], v[1], v[2]}, alpha[2] = {a, 1.0 - a};
  double polar[3];
  ASSERT_EQ(mathext_projdpowcone(sys, menv, 3, 2, alpha, w, p, polar, nullptr), 0);
}

using DualCone = homotest::Env;

TEST_F(DualCone, ProjectionsOfRandomPoints) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int moved = 0;
  for (int t = 0; t < 2000; ++t) {
    const double scale = std::pow(10.0, (t % 7) - 3);
    const double v[3] = {scale * u(rng), scale * u(rng), scale * u(rng)};
    const double d = 1e-8 * scale;
    double p[3], q[3];
    projdexp(sys, v, p);
    for (int i = 0; i < 3; ++i) q[i] = p[i] - v[i];
    const double ps[3] = {p[0] + d, p[1], p[2] - d}, qs[3] = {q[0] + 2 * d, q[1] + d, q[2]};
    EXPECT_TRUE(indexp(ps, 0.0)) << t;
    EXPECT_TRUE(inpexp(qs, 0.0)) << t;
    EXPECT_NEAR(p[0] * q[0] + p[1] * q[1] + p[2] * q[2], 0.0, 1e-9 * scale * scale) << t;
    moved += q[0] != 0.0 || q[1] != 0.0 || q[2] != 0.0;
    const double a = 0.1 + 0.8 * std::fabs(u(rng));
    projdpow(sys, menv, a, v, p);
    for (int i = 0; i < 3; ++i) q[i] = p[i] - v[i];
    const double pw[3] = {p[0] + d, p[1] + d, p[2]}, qw[3] = {q[0] + d, q[1] + d, q[2]};
    EXPECT_TRUE(indpow(a, pw, 0.0)) << t;
    EXPECT_TRUE(inppow(a, qw, 0.0)) << t;
    EXPECT_NEAR(p[0] * q[0] + p[1] * q[1] + p[2] * q[2], 0.0, 1e-9 * scale * scale) << t;
  }
  EXPECT_GT(moved, 500);
  // Inside: unchanged; in the polar (minus the primal cone): the apex.
  const double in[3] = {3, 0.5, -1}, out[3] = {-3, -1, -0.5};
  double p[3];
  projdexp(sys, in, p);
  EXPECT_EQ(p[0], 3.0);
  EXPECT_EQ(p[2], -1.0);
  projdexp(sys, out, p);
  EXPECT_EQ(p[0], 0.0);
  EXPECT_EQ(p[1], 0.0);
  EXPECT_EQ(p[2], 0.0);
}

class Final : public newtonfixture::Newton {
 protected:
  void SetUp() override {
    Newton::SetUp();
    iterate();
    finals.assign(kN, 0.0), fs1.assign(work.sdpvarlen, 0.0), fs2.assign(work.sdpvarlen, 0.0);
    fA.assign(fullstart.back(), 0.0), fB.assign(fullstart.back(), 0.0);
    fl.assign(vecstart.back(), 0.0);
    sc.finals = finals.data(), sc.finalsbar1 = fs1.data(), sc.finalsbar2 = fs2.data();
    sc.finalA = fA.data(), sc.finalB = fB.data(), sc.finallambda = fl.data();
    param.tolpfeas = param.toldfeas = param.tolrelgap = param.tolinfeas = 1e-8;
    sc.invnrmb = sc.invnrmc = sc.invnrmz = 1.0;
    sc.pnrm = sc.dnrm = 1.0;
    sc.pfeas = sc.zfeas = sc.pfeasinf = sc.dfeasinf = sc.gapres = 0.0;
    sc.cx = sc.by = 1.0;
    work.tkweight = 1.0;
    work.termprosta = work.termsolsta = -1;
    sysenv_setmsgcallback(sys, 0, &log,
                          [](void *u, const char *t) { *static_cast<std::string *>(u) += t; });
  }
  void TearDown() override {
    sysenv_setmsgcallback(sys, 0, nullptr, nullptr);
    Newton::TearDown();
  }
  // B z + P'w, the part of the dual rows besides A'y.
  Vec bzpw() {
    Vec q(kN, 0.0);
    intpntco_mapvars(&work, z.data(), q.data(), 1, 1.0);
    for (int i = 0; i < kNfx; ++i) q[fxidx[i]] += w[i];
    return q;
  }
  // Chooses A'y and the blocks' A_bar'y so that c - A'y - B z - P'w = st
  // (tau = 1) and C - A_bar'y = St.
  void optimalpart(const Vec &st, const Vec &St) {
    const Vec q = bzpw();
    for (int j = 0; j < kN; ++j) aty[j] = c[j] - st[j] - q[j];
    const double one = 1.0;
    kosm_mul(sdpc, atybar.data(), &one, 0.0, 1.0);
    for (int64_t j = 0; j < work.sdpvarlen; ++j) atybar[j] -= St[j];
  }
  // A point in the dual cones: linear entries 0, every cone interior.
  Vec conepoint() {
    Vec st(kN, 0.0);
    for (int k = 0; k < 6; ++k) {
      double t = 0.0;
      for (uint32_t j = starts[k] + 1; j < starts[k + 1]; ++j) st[j] = uni(), t += st[j] * st[j];
      st[starts[k]] = std::sqrt(t) + 0.5;
    }
    for (int k = 3; k < 6; ++k) {  // rotated: 2 h0 h1 >= |tail|^2
      double t = 0.0;
      for (uint32_t j = starts[k] + 2; j < starts[k + 1]; ++j) t += st[j] * st[j];
      st[starts[k]] = st[starts[k] + 1] = std::sqrt(t / 2.0) + 0.3;
    }
    const double d3[4][3] = {{3, 0.5, -1}, {2, 1, -0.5}, {1, 1, 0.5}, {1.5, 0.7, -0.4}};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) st[starts[6 + i] + j] = d3[i][j];
    return st;
  }
  Vec identityblocks(double scale) {
    Vec St(work.sdpvarlen, 0.0);
    for (int k = 0; k < 2; ++k)
      for (uint32_t j = 0; j < sdpdim[k]; ++j)
        St[packstart[k] + j * sdpdim[k] - j * (j - 1) / 2] = scale;
    return St;
  }
  Vec finals, fs1, fs2, fA, fB, fl;
  std::string log;
};

TEST_F(Final, AnOptimalCandidateInsideTheConesIsStoredUnchanged) {
  const Vec st = conepoint(), St = identityblocks(2.0);
  optimalpart(st, St);
  param.loglevel = 1;
  ASSERT_EQ(intpntco_finalsolution(&work, &sc, 1, 1.0), 0);
  EXPECT_EQ(work.termprosta, 1);
  EXPECT_EQ(work.termsolsta, 1);
  for (int j = 3; j < kN; ++j) EXPECT_NEAR(s[j - 3], st[j], 1e-12) << j;
  for (int64_t q = 0; q < work.sdpvarlen; ++q) EXPECT_NEAR(sbar[q], St[q], 1e-12) << q;
  EXPECT_EQ(log, "Using c-Aty as final s\n");
  EXPECT_EQ(stats.ncalls[INTPNT_TIMER_TERM], 1);
}

TEST_F(Final, ConePartsAreProjected) {
  Vec st = conepoint();
  // First-group quadratic cone (1, 3, 4) -> (3, 1.8, 2.4); second-group
  // quadratic cone (-1, 0, 0) -> 0.
  st[3] = 1, st[4] = 3, st[5] = 4;
  st[6] = -1, st[7] = 0, st[8] = 0;
  optimalpart(st, identityblocks(1.0));
  param.toldfeas = 10.0;  // the projection moves s by 2: still optimal
  ASSERT_EQ(intpntco_finalsolution(&work, &sc, 0, 1.0), 0);
  ASSERT_EQ(work.termsolsta, 1);
  EXPECT_NEAR(s[0], 3.0, 1e-15);
  EXPECT_NEAR(s[1], 1.8, 1e-15);
  EXPECT_NEAR(s[2], 2.4, 1e-15);
  for (int j = 3; j < 6; ++j) EXPECT_EQ(s[j], 0.0);
  EXPECT_EQ(log, "");  // log level 0
}

TEST_F(Final, APrimalInfeasibilityCertificateUsesMinusAty) {
  // -(A'y + B z + P'w) lies in the dual cones; by > 0 and the point is not optimal.
  const Vec sa = conepoint();
  const Vec q = bzpw();
  for (int j = 0; j < kN; ++j) aty[j] = -sa[j] - q[j];
  const Vec Sa = identityblocks(0.5);
  for (int64_t j = 0; j < work.sdpvarlen; ++j) atybar[j] = -Sa[j];
  sc.pfeas = 1e3;
  param.loglevel = 1;
  ASSERT_EQ(intpntco_finalsolution(&work, &sc, 1, 1.0), 0);
  EXPECT_EQ(work.termprosta, 4);
  EXPECT_EQ(work.termsolsta, 5);
  for (int j = 3; j < kN; ++j) EXPECT_NEAR(s[j - 3], sa[j], 1e-12) << j;
  for (int64_t j = 0; j < work.sdpvarlen; ++j) EXPECT_NEAR(sbar[j], Sa[j], 1e-12);
  EXPECT_EQ(log, "Using -Aty as final s\n");
}

// The first test finds an optimum; the semidefinite part's projection error
// turns it into a primal infeasibility certificate, whose values are -A'y.
TEST_F(Final, ACertificateFoundBySecondTestStoresCertificateValues) {
  const Vec st = conepoint();
  optimalpart(st, identityblocks(-5.0));  // C - A_bar'y far outside the cone
  param.loglevel = 1;
  ASSERT_EQ(intpntco_finalsolution(&work, &sc, 0, 1.0), 0);
  EXPECT_EQ(work.termprosta, 4);
  EXPECT_EQ(work.termsolsta, 5);
  // s = the projection of -(A'y + B z + P'w); not c - A'y.
  Vec want(kN);
  const Vec q = bzpw();
  for (int j = 0; j < kN; ++j) want[j] = -(aty[j] + q[j]);
  for (int k = 0; k < 6; ++k) {  // project the quadratic cones by the rule
    const bool rot = k >= 3;
    double *h = want.data() + starts[k];
    const int len = starts[k + 1] - starts[k];
    const double r2 = 1.4142135623730951;
    double u0 = rot ? (h[0] + h[1]) / r2 : h[0], u1 = rot ? (h[0] - h[1]) / r2 : 0.0, t = 0.0;
    for (int j = rot ? 2 : 1; j < len; ++j) t += h[j] * h[j];
    const double n = std::sqrt(t + u1 * u1);
    if (n > u0) {
      const double f = std::max((u0 + n) / (2 * n), 0.0);
      u0 = n * f, u1 *= f;
      for (int j = rot ? 2 : 1; j < len; ++j) h[j] *= f;
    }
    if (rot)
      h[0] = (u0 + u1) / r2, h[1] = (u0 - u1) / r2;
    else
      h[0] = u0;
  }
  for (int i = 0; i < 4; ++i) {
    double *h = want.data() + starts[6 + i];
    if (i < 2)
      projdexp(sys, h, h);
    else
      projdpow(sys, menv, powparam[8 + i - 2], h, h);
  }
  for (int j = 3; j < kN; ++j) EXPECT_NEAR(s[j - 3], want[j], 1e-12) << j;
  EXPECT_EQ(log, "Using -Aty as final s\n");
}

TEST_F(Final, AFailedSemidefiniteProjectionIsReported) {
  optimalpart(conepoint(), identityblocks(1.0));
  const Vec s0 = s;
  work.parstatus = 5;
  EXPECT_EQ(intpntco_finalsolution(&work, &sc, 1, 1.0), INTPNTCO_STA_PARALLEL);
  EXPECT_EQ(work.termsolsta, -1);
  EXPECT_EQ(s, s0);
  work.parstatus = 1;
  EXPECT_EQ(intpntco_finalsolution(&work, &sc, 0, 1.0), 1);  // in the second test's projection
  EXPECT_EQ(s, s0);
}

TEST_F(Final, ReportCallsTheHookAndKeepsTheFirstStop) {
  struct Hook {
    std::vector<int32_t> answers;
    size_t next = 0;
    std::vector<int32_t> codes;
  } h;
  h.answers = {3, 0};
  work.hook = [](void *u, int32_t code, intpnt_stats *) {
    auto *hk = static_cast<Hook *>(u);
    hk->codes.push_back(code);
    return hk->answers[hk->next++];
  };
  work.hookhandle = &h;
  sc.iter = 7, sc.pobj = 1.5, sc.dobj = 2.5, sc.mu = 0.25, sc.pfeas = 1e-3, sc.dfeas = 2e-3;
  sc.gfeas = 4.0, sc.itermeasure = 9.0;
  EXPECT_EQ(intpntco_reportiter(&work, &sc, 5), 3);
  EXPECT_EQ(intpntco_reportiter(&work, &sc, 6), 0);
  EXPECT_EQ(work.stopcode, 3);
  EXPECT_EQ(h.codes, (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(stats.istat[36], 7);
  const double want[8] = {0, 1.5, 2.5, 0.25, 1e-3, 2e-3, 4.0 * sc.tauscale, 9.0};
  for (int i = 1; i < 8; ++i) EXPECT_EQ(stats.dstat[i], want[i]) << i;
  EXPECT_EQ(stats.ncalls[INTPNT_TIMER_REPORT], 2);
  // Timing off: no timer moves; without a hook the answer is 0.
  param.timinglevel = 0;
  work.hook = nullptr;
  EXPECT_EQ(intpntco_reportiter(&work, &sc, 5), 0);
  EXPECT_EQ(stats.ncalls[INTPNT_TIMER_REPORT], 2);
}

TEST_F(Final, ChecksPrintTheMeasures) {
  // A point with every bound satisfied and every quadratic cone inside but
  // the first: (-6, 3, 4) lies beyond minus the tail norm and measures its
  // whole norm.
  for (double &v : xs) v = std::fabs(v);
  for (int j = 0; j < 3; ++j) x[j] = std::fabs(x[j]);
  const Vec st = conepoint();
  for (int j = 3; j < 23; ++j) x[j] = st[j];
  x[3] = -6, x[4] = 3, x[5] = 4;
  double obj = 0, bi = -1, cni = -1, eqi = -1;
  int64_t pos = 0;
  work.cfix = 0.5;
  param.objscale = 2.0;
  intpntco_checkprimal(&work, &obj, &bi, &cni, &eqi, &pos, 1.0, slice.data());
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(bi, 0.0);
  EXPECT_NEAR(cni, std::sqrt(61.0), 1e-14);
  double want = 0.5;
  for (int j = 0; j < kN; ++j) want += c[j] * x[j];
  EXPECT_DOUBLE_EQ(obj, want);
  EXPECT_EQ(log.rfind("\nChecking primal solution\nprimal obj   : ", 0), 0u) << log;
  EXPECT_NE(log.find("primal bi    : 0.0e+00\nprimal cni   : 7.8e+00\nprimal maxeqi: "),
            std::string::npos)
      << log;
  // (1, 3, 4) measures 4/sqrt(2); a negative bound slack shows in bi.
  x[3] = 1;
  xs[kNbz - 1] = -0.25;
  intpntco_checkprimal(&work, &obj, &bi, &cni, &eqi, &pos, 1.0, slice.data());
  EXPECT_NEAR(cni, 4.0 / std::sqrt(2.0), 1e-15);
  EXPECT_EQ(bi, 0.25);
  // A dual point that meets every dual row, with its cone parts inside.
  const Vec sd = conepoint();
  for (int j = 3; j < kN; ++j) s[j - 3] = sd[j];
  for (int i = 0; i < kNbz; ++i) z[i] = -zs[i];
  const Vec q = bzpw();
  for (int j = 0; j < kN; ++j) {
    c[j] = q[j] + (j >= 3 ? s[j - 3] : 0.0);
    for (int i = 0; i < kM; ++i) c[j] += A[i + kM * j] * y[i];
  }
  log.clear();
  intpntco_checkdual(&work, &obj, &bi, &cni, &eqi, &pos, 1.0, slice.data());
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(bi, 0.0);
  EXPECT_EQ(cni, 0.0);
  EXPECT_LT(eqi, 1e-14);
  double wantd = 0.5;
  for (int i = 0; i < kM; ++i) wantd += b[i] * y[i];
  for (int i = 0; i < kNbz; ++i) wantd += bz[i] * z[i];
  for (int i = 0; i < kNfx; ++i) wantd += bfx[i] * w[i];
  EXPECT_NEAR(obj, wantd, 1e-14);
  EXPECT_EQ(log.rfind("\nChecking dual solution\n(", 0), 0u) << log;
  EXPECT_NE(log.find("\ndual obj     : "), std::string::npos) << log;
  EXPECT_NE(log.find("\ndual bi      : 0.0e+00\ndual maxcni  : 0.0e+00\ndual maxeqi  : "),
            std::string::npos)
      << log;
  // One dual row moved by 0.5 shows in eqi.
  c[4] += 0.5;
  intpntco_checkdual(&work, &obj, &bi, &cni, &eqi, &pos, 1.0, slice.data());
  EXPECT_NEAR(eqi, 0.5, 1e-14);
}

}  // namespace intpntcofin_test
