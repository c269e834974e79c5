#include "homo/intpntconewton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "homo/intpntco.h"
#include "newtonfixture.h"

namespace intpntconewton_test {

using newtonfixture::Newton;
using Vec = std::vector<double>;

class NoThreeD : public Newton {
 protected:
  bool withthreed() const override { return false; }
};

// The reduced solve through the factor object inverts K (d, 0) for every
// kind of block: bounded linear variables, cones of both groups with fixed
// first or last members and bounded members, EXP/POW with fixed members,
// semidefinite blocks and fixed variables.
TEST_F(Newton, ReducedSolveInvertsTheOperator) {
  expectsolves("all blocks");
  EXPECT_EQ(stats.ncalls[INTPNT_TIMER_REDSOLVE], 3);
  // A zero right-hand side gives a zero solution.
  auto r = randomrhs();
  for (Vec *v : {&r.x, &r.z, &r.fx, &r.y}) std::fill(v->begin(), v->end(), 0.0);
  const auto d = reduced(r);
  for (const Vec *v : {&d.x, &d.xbar, &d.z, &d.fx, &d.y})
    for (double e : *v) EXPECT_EQ(e, 0.0);
}

TEST_F(NoThreeD, ReducedSolveInvertsTheOperator) { expectsolves("no 3-d cones"); }

TEST_F(Newton, ReducedSolveUsesTheFactoredDiagonalOnlyWhenAsked) {
  const auto r = randomrhs();
  const auto d0 = reduced(r);
  // Clear flag: the factored diagonal is never read.
  Vec junk(kN, std::numeric_limits<double>::quiet_NaN());
  sc.xdiagfact = junk.data();
  const auto d1 = reduced(r);
  EXPECT_EQ(d1.x, d0.x);
  EXPECT_EQ(d1.y, d0.y);
  // Set flag with a factored diagonal equal to the plain one: the same system.
  sc.xdiagfact = xdiag.data();
  sc.usexdiagfact = 1;
  const auto d2 = reduced(r);
  for (int j = 0; j < kN; ++j) EXPECT_NEAR(d2.x[j], d0.x[j], 1e-12 * (1 + std::fabs(d0.x[j])));
  // A different factored diagonal (a regularised system) changes the linear
  // positions' answer.
  Vec reg = xdiag;
  for (int j = 0; j < 3; ++j) reg[j] *= 0.5;
  sc.xdiagfact = reg.data();
  const auto d3 = reduced(r);
  EXPECT_GT(std::fabs(d3.x[0] - d0.x[0]), 1e-6);
}

TEST_F(Newton, AFailedFactorSolveIsPassedOn) {
  dbl.status = 2;
  auto r = randomrhs();
  int32_t st = 0;
  reduced(r, &st);
  EXPECT_EQ(st, 2);
  Dir d;
  EXPECT_EQ(newton(taucolumn(), r, &d, true, true), 2);
}

// The scaling callbacks: forward and inverse undo each other, order 0 is the
// transpose of order 1, and the forms are as named.
TEST_F(Newton, ReducedScalingForms) {
  auto apply = [&](Vec v, int32_t fwd, int32_t order) {
    intpntco_redscale(&work, &sc, xdiag.data(), v.data(), fwd, order);
    return v;
  };
  const Vec u = random(kN), v = random(kN);
  for (int32_t order : {0, 1}) {
    const Vec back = apply(apply(v, 1, order), 0, order);
    for (int j = 0; j < kN; ++j) EXPECT_NEAR(back[j], v[j], 1e-12) << order << " " << j;
  }
  // <u, F v> = <F' u, v>, and likewise for the inverse.
  for (int32_t fwd : {0, 1}) {
    const Vec fv = apply(v, fwd, 1), ftu = apply(u, fwd, 0);
    double l = 0.0, r = 0.0;
    for (int j = 0; j < kN; ++j) l += u[j] * fv[j], r += ftu[j] * v[j];
    EXPECT_NEAR(l, r, 1e-12) << fwd;
  }
  // Only the low byte of the forward flag counts.
  EXPECT_EQ(apply(v, 0x100, 1), apply(v, 0, 1));
  // The linear positions are scaled by the diagonal given, the first-group
  // quadratic cone by W^-1.
  const Vec fv = apply(v, 1, 1);
  for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(fv[j], v[j] * xdiag[j]);
  Vec cone(v.begin() + 3, v.begin() + 6), wv(fv.begin() + 3, fv.begin() + 6);
  intpntco_qconescaleone(wbar.data(), wv.data(), 3, 0, eta[0]);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(wv[j], cone[j], 1e-12);
  // A second-group cone with both coefficients 0 is scaled by its diagonal.
  fixcoef[2] = fixcoef[3] = fixinvcoef[2] = fixinvcoef[3] = 0.0;
  for (int32_t order : {0, 1}) {
    const Vec f1 = apply(v, 1, order), f0 = apply(v, 0, order);
    for (int j = 6; j < 9; ++j) {
      EXPECT_DOUBLE_EQ(f1[j], v[j] * xdiag[j]);
      EXPECT_DOUBLE_EQ(f0[j], v[j] / xdiag[j]);
    }
  }
  // A NaN coefficient counts as non-zero: it spreads into the cone.
  fixcoef[2] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(apply(v, 1, 1)[7]));
}

TEST_F(Newton, WithoutConesOnlyTheLinearPositionsAreScaled) {
  work.numcone = 0;
  const Vec v = random(kN);
  Vec f = v;
  intpntco_redscale(&work, &sc, xdiag.data(), f.data(), 1, 1);
  for (int j = 0; j < kN; ++j) EXPECT_EQ(f[j], j < 3 ? v[j] * xdiag[j] : v[j]);
  f = v;
  intpntco_fixedscale(&work, &sc, f.data(), 0);
  for (int j = 0; j < kN; ++j) EXPECT_EQ(f[j], j < 3 ? v[j] * xdiag[j] : v[j]);
}

TEST_F(Newton, OperatorEdgeCases) {
  // A zero direction with a zero tau step has a zero image.
  Dir z = emptydir();
  for (double e : residual(z, nullptr)) EXPECT_EQ(e, 0.0);
  // The tau step alone gives the tau column.
  z.tau = 2.0;
  const Vec k = residual(z, nullptr);
  const double t = 2.0 / sc.tauscale;
  for (int i = 0; i < kM; ++i) EXPECT_DOUBLE_EQ(k[i], -b[i] * t);
  for (int i = 0; i < kNbz; ++i) EXPECT_DOUBLE_EQ(k[kM + i], -zscale[i] * bz[i] * t);
  for (int i = 0; i < kNfx; ++i) EXPECT_DOUBLE_EQ(k[kM + kNbz + i], -bfx[i] * t);
  for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(k[kM + kNbz + kNfx + j], c[j] * t);
  EXPECT_DOUBLE_EQ(k.back(), -2.0);
}

// K (d, dtau) = (r, rtau) with g the negated tau column, and the tau column
// solved once per iteration.
TEST_F(Newton, NewtonSolveMeetsTheTauRow) {
  const auto g = taucolumn();
  auto r = randomrhs();
  Dir d;
  ASSERT_EQ(newton(g, r, &d, true, false), 0);
  EXPECT_EQ(dbl.calls, 2);
  EXPECT_LE(nrm(residual(d, &r)), 1e-9 * nrm(r));
  EXPECT_NE(d.tau, 0.0);
  // The next direction reuses the tau column: one factor solve.
  r = randomrhs();
  ASSERT_EQ(newton(g, r, &d, false, false), 0);
  EXPECT_EQ(dbl.calls, 3);
  EXPECT_LE(nrm(residual(d, &r)), 1e-9 * nrm(r));
  EXPECT_EQ(stats.ncalls[INTPNT_TIMER_NEWTON], 2);
  // The semidefinite blocks run in parallel at four threads: the same result.
  Dir d4;
  work.numthreads = 4;
  factor->numthreads = 4;
  ASSERT_EQ(newton(g, r, &d4, false, false), 0);
  EXPECT_EQ(d4.x, d.x);
  EXPECT_EQ(d4.xbar, d.xbar);
  EXPECT_EQ(d4.y, d.y);
  EXPECT_EQ(d4.tau, d.tau);
  EXPECT_EQ(stats.ncalls[INTPNT_TIMER_ITREF], 0);  // no refinement, no residual
  EXPECT_EQ(stats.istat[40], 0);
}

TEST_F(Newton, TauEliminationThatBreaksDownReturnsAStatus) {
  const auto g = taucolumn();
  const auto r = randomrhs();
  Dir d;
  ASSERT_EQ(newton(g, r, &d, true, false), 0);
  // A tau column solve that makes 1 + g'p NaN or infinite: a status, no division.
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    taucol[4][0] = bad;
    EXPECT_EQ(newton(g, r, &d, false, true), INTPNTCO_STA_NEWTON);
    EXPECT_EQ(d.tau, 0.0);  // not written
  }
  // 1 + g'p < 0 (a sign lost to a badly conditioned solve near the end of a
  // run) is no breakdown: a tau column solve of p = -2 g / (g'g) gives
  // g'p = -2, and the tau step is taken.
  const Vec gxs(g.x.begin(), g.x.begin() + kN), gxbar(g.x.begin() + kN, g.x.end());
  const Vec *parts[5] = {&gxs, &gxbar, &g.z, &g.fx, &g.y};
  double gg = intpntco_packeddot(&work, gxbar.data(), gxbar.data());
  for (int i : {0, 2, 3, 4})
    for (double e : *parts[i]) gg += e * e;
  for (int i = 0; i < 5; ++i)
    for (size_t j = 0; j < parts[i]->size(); ++j) taucol[i][j] = -2.0 * (*parts[i])[j] / gg;
  d.tau = 0.0;
  EXPECT_EQ(newton(g, r, &d, false, true), 0);
  EXPECT_TRUE(std::isfinite(d.tau));
  EXPECT_NE(d.tau, 0.0);
}

// With semidefinite blocks a refinement step costs a solve and two rounds of
// congruences: a direction the exact factor already gives to rounding is
// left as it is, one from an inexact factor is still refined.
TEST_F(NoThreeD, ExactSolveWithSemidefiniteBlocksTakesNoRefinementStep) {
  const auto g = taucolumn();
  const auto r = randomrhs();
  Dir d;
  ASSERT_EQ(newton(g, r, &d, true, true), 0);
  EXPECT_EQ(stats.istat[40], 0);
  EXPECT_EQ(stats.ncalls[INTPNT_TIMER_ITREF], 1);  // the first residual is measured
  EXPECT_LT(nrm(residual(d, &r)), 1e-12 * nrm(r));
  dbl.P.assign(static_cast<size_t>(kM) * kM, 0.0);
  for (int i = 0; i < kM; ++i) dbl.P[i + static_cast<size_t>(kM) * i] = 1.0;
  dbl.perturb = 1e-6;
  ASSERT_EQ(newton(g, r, &d, true, true), 0);
  EXPECT_GE(stats.istat[40], 1);
  EXPECT_LT(nrm(residual(d, &r)), 1e-12 * nrm(r));
}

// A factor double that solves a perturbed matrix: refinement then improves
// the direction step by step.
class Refine : public NoThreeD {
 protected:
  void perturb(double eps) {
    // P = G G' + I, so M + eps P stays positive definite.
    Vec G = random(static_cast<size_t>(kM) * kM);
    dbl.P.assign(static_cast<size_t>(kM) * kM, 0.0);
    for (int i = 0; i < kM; ++i)
      for (int j = 0; j < kM; ++j) {
        for (int l = 0; l < kM; ++l) dbl.P[i + kM * j] += G[i + kM * l] * G[j + kM * l];
        if (i == j) dbl.P[i + kM * j] += 1.0;
      }
    dbl.perturb = eps;
  }

  // An unrefined and then a refined solve of r (the factor kept): the
  // refinement's steps, and the residual norms before and after.
  struct Refined {
    int32_t steps = -1;
    double before = 0, after = 0;
  };
  Refined refineonce(const Rhs &g, const Rhs &r) {
    Refined out;
    Dir d0, d1;
    if (newton(g, r, &d0, false, false) != 0) return out;
    out.before = nrm(residual(d0, &r));
    const int32_t steps = stats.istat[40];
    if (newton(g, r, &d1, false, true) != 0) return out;
    out.steps = stats.istat[40] - steps;
    out.after = nrm(residual(d1, &r));
    return out;
  }
};

TEST_F(Refine, ReachesTheRoundingFloorWithinTheStepLimit) {
  perturb(0.02);
  const auto g = taucolumn();
  const auto r = randomrhs();
  Dir d0, d1;
  ASSERT_EQ(newton(g, r, &d0, true, false), 0);
  const double before = nrm(residual(d0, &r));
  ASSERT_GT(before, 1e-6 * nrm(r));  // the double is inexact
  ASSERT_EQ(newton(g, r, &d1, true, true), 0);
  EXPECT_GE(stats.istat[40], 1);
  EXPECT_LE(stats.istat[40], intpntco_refinelimit(&work));
  EXPECT_LT(nrm(residual(d1, &r)), 1e-12 * nrm(r));
}

// The refinement's trial direction in the caller's spare (NaN on entry)
// and its corrections' right-hand sides negated in place: the same bits as
// with slices of its own, and the caller's right-hand side untouched.
TEST_F(Refine, SpareTrialDirectionGivesTheSameBits) {
  perturb(0.02);
  const auto g = taucolumn();
  const auto r = randomrhs();
  const Rhs keep = r;
  Dir d0, d1;
  ASSERT_EQ(newton(g, r, &d0, true, true), 0);
  const int32_t steps = stats.istat[40];
  ASSERT_GE(steps, 2);
  Vec spare(work.sdpvarlen, std::numeric_limits<double>::quiet_NaN());
  ASSERT_EQ(newton(g, r, &d1, true, true, spare.data()), 0);
  EXPECT_EQ(stats.istat[40] - steps, steps);  // the same refinement steps
  EXPECT_EQ(d1.x, d0.x);
  EXPECT_EQ(d1.xbar, d0.xbar);
  EXPECT_EQ(d1.z, d0.z);
  EXPECT_EQ(d1.fx, d0.fx);
  EXPECT_EQ(d1.y, d0.y);
  EXPECT_EQ(d1.tau, d0.tau);
  EXPECT_EQ(r.x, keep.x);
  EXPECT_LT(nrm(residual(d1, &r)), 1e-12 * nrm(r));
}

// A factor that is wrong in one direction only (a regularized matrix with
// one small eigenvalue behaves so): a plain repeated correction gains little
// per step there, the steps over the kept corrections remove it at once.
TEST_F(Refine, RemovesALowRankErrorOfTheFactorInFewSteps) {
  const Vec u = random(kM);
  dbl.P.assign(static_cast<size_t>(kM) * kM, 0.0);
  for (int i = 0; i < kM; ++i)
    for (int j = 0; j < kM; ++j) dbl.P[i + kM * j] = u[i] * u[j];
  dbl.perturb = 1e4;
  const auto g = taucolumn();
  const auto r = randomrhs();
  Dir d0, d1;
  ASSERT_EQ(newton(g, r, &d0, true, false), 0);
  ASSERT_GT(nrm(residual(d0, &r)), 1e-3 * nrm(r));
  ASSERT_EQ(newton(g, r, &d1, true, true), 0);
  EXPECT_LE(stats.istat[40], 6);
  EXPECT_LT(nrm(residual(d1, &r)), 1e-10 * nrm(r));
}

// On a block of order 200 a step costs two congruences that outweigh the
// rest: the refinement goes on only while its steps gain between twofold
// and tenfold, where the small blocks above go on to the rounding floor.
class LargeBlockRefine : public Refine {
 protected:
  std::vector<uint32_t> blockorders() const override { return {200, 2}; }
};

TEST_F(LargeBlockRefine, StepsGoOnOnlyWhileTheyGainTwofoldToTenfold) {
  const auto g = taucolumn();
  const auto r = randomrhs();
  Dir d0;
  ASSERT_EQ(newton(g, r, &d0, true, false), 0);  // an exact tau column
  struct Case {
    double noise;     // share of each solve that no step can use
    bool onestep;     // whether the first step is the last
    double residual;  // bound on the refined residual, relative to the solve's
  };
  // Little noise: the first step gains tenfold; some: each gains less;
  // as much as the answer: under twofold, and that step is kept.
  for (const Case &c : {Case{0.01, true, 0.1}, Case{0.3, false, 0.1}, Case{1.0, true, 1.0}}) {
    SCOPED_TRACE(c.noise);
    dbl.noise = c.noise;
    const Refined f = refineonce(g, r);
    ASSERT_GE(f.steps, 0);
    if (c.onestep)
      EXPECT_EQ(f.steps, 1);
    else
      EXPECT_GE(f.steps, 2);
    EXPECT_LT(f.after, c.residual * f.before);
  }
}

// With the exact factor the one correction lies below the rounding of the
// block products: the direction stays as the solve gave it, to the bit, and
// the refinement spends the first residual and that correction's solve only.
TEST_F(LargeBlockRefine, ACorrectionBelowRoundingLeavesTheDirection) {
  const auto g = taucolumn();
  const auto r = randomrhs();
  Dir d0, d1;
  const int32_t *calls = &stats.ncalls[INTPNT_TIMER_SDPSCALE];
  const int32_t c0 = *calls;
  ASSERT_EQ(newton(g, r, &d0, true, false), 0);  // two reduced solves
  const int32_t solve = (*calls - c0) / 2, c1 = *calls;
  residual(d0, &r);
  const int32_t res = *calls - c1, c2 = *calls;
  ASSERT_EQ(newton(g, r, &d1, true, true), 0);
  EXPECT_EQ(stats.istat[40], 1);
  EXPECT_EQ(*calls - c2, 3 * solve + res);
  EXPECT_EQ(d1.x, d0.x);
  EXPECT_EQ(d1.xbar, d0.xbar);
  EXPECT_EQ(d1.y, d0.y);
  EXPECT_EQ(d1.tau, d0.tau);
}

// Below order 200 the first weak step ends the refinement only while the
// factor is shifted (regularized, or a pivot boosted): with an exact factor
// weak steps go on, since they lead to the late drops that near-singular
// Schur complements need; with a shifted one they would go on to the limit.
class MidBlockRefine : public Refine {
 protected:
  std::vector<uint32_t> blockorders() const override { return {100, 2}; }
};

TEST_F(MidBlockRefine, AShiftedFactorEndsAtTheFirstWeakStep) {
  const auto g = taucolumn();
  const auto r = randomrhs();
  Dir d0;
  ASSERT_EQ(newton(g, r, &d0, true, false), 0);  // an exact tau column
  dbl.noise = 1.0;  // no step gains twofold
  struct Case {
    double regabs;
    int32_t boosts;
    bool onestep;
  };
  for (const Case &c : {Case{0.0, 0, false}, Case{1e-10, 0, true}, Case{0.0, 1, true}}) {
    SCOPED_TRACE(c.regabs + c.boosts);
    sc.regabs = c.regabs;
    ipfac_setstatint(factor, 18, c.boosts);
    const Refined f = refineonce(g, r);
    ASSERT_GE(f.steps, 0);
    if (c.onestep)
      EXPECT_EQ(f.steps, 1);
    else
      EXPECT_GE(f.steps, 2);
    EXPECT_LT(f.after, f.before);
  }
}

// The trial residuals of the steps are not formed by the operator on large
// blocks but follow from the corrections' images: the norms a step reports
// are those of the operator on the direction it leaves, in every row block.
TEST_F(LargeBlockRefine, StepResidualsAreTheOperators) {
  // With the objective's scaled blocks, as the main loop holds them.
  sdpcscaled.assign(work.sdpvarlen, 0.0);
  const double one = 1.0;
  kosm_mul(sdpc, sdpcscaled.data(), &one, 0.0, 1.0);
  int64_t pos = 0;
  intpntco_sdpscale(&work, R.data(), sdpcscaled.data(), sdpcscaled.data(), 1, &pos, slice.data());
  sc.sdpcscaled = sdpcscaled.data();
  std::string log;
  sysenv_setmsgcallback(sys, 0, &log,
                        [](void *u, const char *t) { *static_cast<std::string *>(u) += t; });
  const auto g = taucolumn();
  const auto r = randomrhs();
  Dir d0, d1;
  ASSERT_EQ(newton(g, r, &d0, true, false), 0);  // an exact tau column
  dbl.noise = 0.01;                               // one step that gains tenfold
  ASSERT_EQ(newton(g, r, &d0, false, false), 0);
  const Vec before = residual(d0, &r);
  const int32_t steps = stats.istat[40];
  param.loglevel = 2;
  log.clear();
  ASSERT_EQ(newton(g, r, &d1, false, true), 0);
  param.loglevel = 0;
  sysenv_setmsgcallback(sys, 0, nullptr, nullptr);
  ASSERT_EQ(stats.istat[40] - steps, 1);
  const size_t at = log.rfind("Itref step: 1 ");
  ASSERT_NE(at, std::string::npos) << log;
  auto printed = [&](const char *key) {
    const size_t p = log.find(key, at);
    EXPECT_NE(p, std::string::npos) << key;
    return p == std::string::npos ? -1.0 : std::stod(log.substr(log.find(':', p) + 1));
  };
  const Vec all = residual(d1, &r);
  auto infnorm = [&](size_t from, size_t len) {
    double v = 0.0;
    for (size_t i = from; i < from + len; ++i) v = std::max(v, std::fabs(all[i]));
    return v;
  };
  const size_t nd = kN + work.sdpvarlen;
  struct Row {
    const char *key;
    double value;
  };
  // Three printed digits, and the rounding of the rows on the step (the
  // tau row's reaches 1e-13 of it here).
  const double floor = 1e-10 * nrm(before);
  for (const Row &w : {Row{"pres   :", infnorm(0, kM)}, Row{"presz  :", infnorm(kM, kNbz)},
                       Row{"presfx :", infnorm(kM + kNbz, kNfx)},
                       Row{"dres   :", infnorm(kM + kNbz + kNfx, nd)},
                       Row{"gres   :", std::fabs(all.back())}}) {
    SCOPED_TRACE(w.key);
    EXPECT_NEAR(printed(w.key), w.value, 0.01 * w.value + floor) << log;
  }
  EXPECT_LT(nrm(all), 0.1 * nrm(before));
}

// Constraint and objective blocks with a few entries each, as the max-cut
// and theta problems have them.
class SparseBlocks : public Refine {
 protected:
  std::vector<uint32_t> blockorders() const override { return {40, 2}; }
  bool sparsedata() const override { return true; }
  // G = R R' of every block, packed.
  Vec gpacked() const {
    Vec G(work.sdpvarlen);
    int64_t q = 0;
    for (int k = 0; k < 2; ++k) {
      const int64_t n = sdpdim[k];
      const double *Rk = R.data() + fullstart[k];
      for (int64_t j = 0; j < n; ++j)
        for (int64_t i = j; i < n; ++i, ++q) {
          double v = 0.0;
          for (int64_t l = 0; l < n; ++l) v += Rk[i + l * n] * Rk[j + l * n];
          G[q] = v;
        }
    }
    return G;
  }
  // A(R (R'(A'y + t C) R) R') through the dense congruences.
  Vec denseimage(const Vec *y, double t) {
    Vec S(work.sdpvarlen, 0.0), out(kM);
    if (y) kosm_mul(sdpa, S.data(), y->data(), 0.0, 1.0);
    kosm_mul(sdpc, S.data(), &t, 1.0, 1.0);
    int64_t pos = 0;
    intpntco_sdpscale(&work, R.data(), S.data(), S.data(), 1, &pos, slice.data());
    intpntco_sdpscale(&work, R.data(), S.data(), S.data(), 0, &pos, slice.data());
    kosm_multrans(sdpa, out.data(), S.data(), 0.0, 1.0);
    return out;
  }
  // The constraint rows of G S G from sums over the sparse middle S = A'y +
  // t C against those of the dense congruences, with A'y alone, C alone and
  // both.
  void expectdenseimage() {
    const Vec G = gpacked(), y = random(kM);
    struct Case {
      bool withy;
      double t;
    };
    for (const Case &c : {Case{true, 0.0}, Case{false, 1.3}, Case{true, -0.7}}) {
      SCOPED_TRACE(c.t);
      const Vec want = denseimage(c.withy ? &y : nullptr, c.t);
      Vec got(kM, std::numeric_limits<double>::quiet_NaN());
      int64_t pos = 0;
      ASSERT_EQ(intpntco_gcongruence(&work, G.data(), c.withy ? y.data() : nullptr, c.t,
                                     got.data(), &pos, slice.data()),
                0);
      EXPECT_EQ(pos, 0);
      for (int i = 0; i < kM; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12 * (1.0 + std::fabs(want[i])));
    }
  }
};

TEST_F(SparseBlocks, SparseCongruenceIsTheDenseProduct) { expectdenseimage(); }

// Diagonal constraint and objective blocks (the max-cut problems') take the
// one-pass form.
class DiagonalBlocks : public SparseBlocks {
 protected:
  bool diagonaldata() const override { return true; }
};

TEST_F(DiagonalBlocks, SparseCongruenceIsTheDenseProduct) { expectdenseimage(); }

// Diagonal constraints and an objective with entries off the diagonal (the
// max-cut problems' shape): the diagonal entries written are summed two at a
// time, and an odd one alone (three in the order-4 block).
class MaxCutBlocks : public DiagonalBlocks {
 protected:
  std::vector<uint32_t> blockorders() const override { return {150, 4}; }
  bool bandedobjective() const override { return true; }
};

TEST_F(MaxCutBlocks, SparseCongruenceIsTheDenseProduct) { expectdenseimage(); }

// A diagonal block large enough for its sums to be split by rows over the
// threads: the dense product, and the same bits at 1 and 4 threads.
class LargeDiagonalBlocks : public DiagonalBlocks {
 protected:
  std::vector<uint32_t> blockorders() const override { return {150, 2}; }
};

TEST_F(LargeDiagonalBlocks, SplitSumsAreTheDenseProductWithTheSameBits) {
  const Vec G = gpacked(), y = random(kM);
  std::vector<Vec> got;
  for (const int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    work.numthreads = threads;
    expectdenseimage();
    Vec out(kM);
    int64_t pos = 0;
    ASSERT_EQ(intpntco_gcongruence(&work, G.data(), y.data(), -0.7, out.data(), &pos,
                                   slice.data()),
              0);
    got.push_back(out);
  }
  EXPECT_EQ(got[0], got[1]);
}

// Constraints with many entries off the diagonal in a block of order 400:
// with threads, the sums over A'y alone (and over C alone) are split by the
// middle's entries into pieces that follow the sizes, whose sums add in
// their order. The dense product at every thread count, and the same bits
// at every count above one.
class WideSparseBlock : public SparseBlocks {
 protected:
  std::vector<uint32_t> blockorders() const override { return {400, 2}; }
  bool widerows() const override { return true; }
};

TEST_F(WideSparseBlock, SplitSumsAreTheDenseProductWithTheSameBits) {
  const Vec G = gpacked(), y = random(kM);
  std::vector<std::vector<Vec>> got;
  for (const int32_t threads : {1, 2, 3, 4}) {
    SCOPED_TRACE(threads);
    work.numthreads = threads;
    expectdenseimage();
    got.emplace_back();
    for (const double t : {0.0, 1.3}) {
      Vec out(kM);
      int64_t pos = 0;
      ASSERT_EQ(intpntco_gcongruence(&work, G.data(), t == 0.0 ? y.data() : nullptr, t,
                                     out.data(), &pos, slice.data()),
                0);
      got.back().push_back(out);
    }
  }
  EXPECT_EQ(got[2], got[1]);
  EXPECT_EQ(got[3], got[1]);
}

// Full constraint blocks: the sums would cost more than the congruences, and
// the output is left alone, also when the run asks again (the answer is then
// the one kept from the first call).
TEST_F(Newton, SparseCongruenceRefusesFullBlocks) {
  const Vec G(work.sdpvarlen, 1.0), y = random(kM);
  Vec out(kM, 5.0);
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    int64_t pos = 0;
    EXPECT_EQ(
        intpntco_gcongruence(&work, G.data(), y.data(), 0.0, out.data(), &pos, slice.data()), -1);
    EXPECT_EQ(pos, 0);
  }
  for (double e : out) EXPECT_EQ(e, 5.0);
}

class SparseLargeBlock : public SparseBlocks {
 protected:
  std::vector<uint32_t> blockorders() const override { return {200, 2}; }
};

// With W^-1 W^-T kept by the loop, the tau column's forward congruence and
// the residuals' constraint rows of the packed part come from the sparse
// sums, and the reduced solves leave their transposed congruences out: the
// tau column's packed part stays at its right-hand side, and the direction
// gets R'(A'dy)R once. The same tau column (completed), and the refinement
// takes the same steps to the same direction, to rounding, with two
// congruences in all: the right-hand side's and the direction's.
TEST_F(SparseLargeBlock, KeptGSavesTheResidualsCongruences) {
  // The scaled objective and the tau column as the main loop forms them.
  sdpcscaled.assign(work.sdpvarlen, 0.0);
  const double one = 1.0;
  kosm_mul(sdpc, sdpcscaled.data(), &one, 0.0, 1.0);
  int64_t pos = 0;
  intpntco_sdpscale(&work, R.data(), sdpcscaled.data(), sdpcscaled.data(), 1, &pos, slice.data());
  sc.sdpcscaled = sdpcscaled.data();
  auto g = taucolumn();
  for (int64_t j = 0; j < work.sdpvarlen; ++j) g.x[kN + j] = -sdpcscaled[j] / sc.tauscale;
  const auto r = randomrhs();
  auto close = [](const Vec &a, const Vec &b) {
    ASSERT_EQ(a.size(), b.size());
    double big = 0.0, diff = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
      big = std::max(big, std::fabs(a[i])), diff = std::max(diff, std::fabs(a[i] - b[i]));
    EXPECT_LE(diff, 1e-10 * big);
  };
  auto closedir = [&](const Dir &a, const Dir &b) {
    close(a.x, b.x);
    close(a.xbar, b.xbar);
    close(a.z, b.z);
    close(a.fx, b.fx);
    close(a.y, b.y);
    EXPECT_NEAR(a.tau, b.tau, 1e-10 * std::fabs(b.tau));
  };
  const int32_t *calls = &stats.ncalls[INTPNT_TIMER_SDPSCALE];
  Dir d0, dg, dold, dnew;
  int32_t c0 = *calls;
  ASSERT_EQ(newton(g, r, &d0, true, false), 0);  // an exact tau column
  const int32_t cold = *calls - c0;
  EXPECT_EQ(sc.taucolbar, 0);
  const Vec tauy = taucol[4], taubar = taucol[1];
  // G with room for the tau column's constraint image after it.
  Vec G = gpacked();
  G.resize(work.sdpvarlen + kM, std::numeric_limits<double>::quiet_NaN());
  sc.barw = G.data();
  sc.barwkept = 1;
  c0 = *calls;
  ASSERT_EQ(newton(g, r, &dg, true, false), 0);
  // The tau column's forward congruence and both solves' transposed ones
  // go, the direction's comes.
  EXPECT_EQ(*calls - c0, cold - 2);
  closedir(dg, d0);
  EXPECT_EQ(sc.taucolbar, 1);
  close(taucol[4], tauy);
  // Its packed part: g's, and with R'(A'y)R the one of the plain solve.
  auto completed = [&] {
    Vec v(work.sdpvarlen);
    kosm_mul(sdpa, v.data(), taucol[4].data(), 0.0, 1.0);
    intpntco_sdpscale(&work, R.data(), v.data(), v.data(), 1, &pos, slice.data());
    for (int64_t j = 0; j < work.sdpvarlen; ++j) v[j] += g.x[kN + j];
    return v;
  };
  EXPECT_EQ(taucol[1], Vec(g.x.begin() + kN, g.x.end()));
  close(completed(), taubar);
  EXPECT_EQ(sc.barwkept, 2);
  close(Vec(G.begin() + work.sdpvarlen, G.end()), denseimage(nullptr, 1.0 / sc.tauscale));
  // The refinement without G, with G and the tau image, and with G alone.
  dbl.noise = 0.3;  // steps that gain less than tenfold
  int32_t steps = 0, congruences = 0;
  for (uint8_t kept : {0, 2, 1}) {
    SCOPED_TRACE(int{kept});
    sc.barwkept = kept;
    const int32_t s0 = stats.istat[40];
    c0 = *calls;
    ASSERT_EQ(newton(g, r, kept ? &dnew : &dold, true, true), 0);
    if (!kept) {
      steps = stats.istat[40] - s0;
      congruences = *calls - c0;
      ASSERT_GE(steps, 2);
      continue;
    }
    EXPECT_EQ(stats.istat[40] - s0, steps);
    // Gone: the tau column's two, the right-hand side's transposed one,
    // the first residual's and two per step; the direction's comes.
    EXPECT_EQ(*calls - c0, congruences - (3 + 2 * steps));
    closedir(dnew, dold);
  }
  // A tau column left at its right-hand side gets its term when the solve
  // cannot leave its own out (G given up).
  ASSERT_EQ(sc.taucolbar, 1);
  sc.barwkept = 0;
  ASSERT_EQ(newton(g, r, &dnew, false, true), 0);
  EXPECT_EQ(sc.taucolbar, 0);
  close(taucol[1], completed());
  closedir(dnew, dold);
  // A tau column of another form has no G C G image: the operator's
  // products, to the bit.
  g.x[kN] *= 1.5;
  sc.barwkept = 1;
  c0 = *calls;
  ASSERT_EQ(newton(g, r, &dnew, true, true), 0);
  const int32_t cwith = *calls - c0;
  EXPECT_EQ(sc.taucolbar, 0);
  sc.barwkept = 0;
  c0 = *calls;
  ASSERT_EQ(newton(g, r, &dold, true, true), 0);
  EXPECT_EQ(*calls - c0, cwith);
  EXPECT_EQ(dnew.xbar, dold.xbar);
  EXPECT_EQ(dnew.y, dold.y);
  EXPECT_EQ(dnew.tau, dold.tau);
}

TEST_F(Newton, RefinementGoesOnWithThreeDimensionalCones) {
  Vec G = random(static_cast<size_t>(kM) * kM);
  dbl.P.assign(static_cast<size_t>(kM) * kM, 0.0);
  for (int i = 0; i < kM; ++i)
    for (int j = 0; j < kM; ++j) {
      for (int l = 0; l < kM; ++l) dbl.P[i + kM * j] += G[i + kM * l] * G[j + kM * l];
      if (i == j) dbl.P[i + kM * j] += 1.0;
    }
  dbl.perturb = 0.02;
  const auto g = taucolumn();
  const auto r = randomrhs();
  Dir d;
  ASSERT_EQ(newton(g, r, &d, true, true), 0);
  EXPECT_GT(stats.istat[40], 3);
  EXPECT_LE(stats.istat[40], 100);
  EXPECT_LE(nrm(residual(d, &r)), 1e-9 * nrm(r));
}

TEST_F(Refine, CorrectionsThatCannotHelpLeaveTheResidualNoWorse) {
  const auto g = taucolumn();
  const auto r = randomrhs();
  Dir d0, d1;
  ASSERT_EQ(newton(g, r, &d0, true, false), 0);  // an exact tau column
  // From now on every solve adds a large component that no step can use:
  // the refinement ends within its limit and never raises the residual.
  dbl.noise = 1e3;
  ASSERT_EQ(newton(g, r, &d0, false, false), 0);
  ASSERT_EQ(newton(g, r, &d1, false, true), 0);
  EXPECT_GE(stats.istat[40], 1);
  EXPECT_LE(stats.istat[40], intpntco_refinelimit(&work));
  EXPECT_LE(nrm(residual(d1, &r)), nrm(residual(d0, &r)));
}

// The kept corrections take their memory once per run: small systems keep
// the most of them, large ones no more than before (about 2^24 doubles, at
// least two pairs), and the step limit covers every kept pair.
TEST(RefineBudget, KeptCorrectionsStayWithinTheMemoryBound) {
  intpntco_work w{};
  EXPECT_GE(intpntco_refinelimit(&w), intpntco_refinekeep(&w));
  const struct {
    int32_t numvar;
    int32_t keep;
  } cases[] = {{100, INTPNTCO_REFINE_KEEP}, {1 << 16, INTPNTCO_REFINE_KEEP},
               {1 << 18, 16}, {1 << 20, 8}, {1 << 24, 2}};
  for (const auto &c : cases) {
    w.numvar = c.numvar;
    const int32_t keep = intpntco_refinekeep(&w);
    EXPECT_EQ(keep, c.keep) << c.numvar;
    if (keep > 2) {
      EXPECT_LE(2.0 * keep * c.numvar, double(1 << 24)) << c.numvar;
    }
  }
}

TEST_F(Newton, ResidualLinesFromLogLevelTwo) {
  std::string log;
  sysenv_setmsgcallback(sys, 0, &log,
                        [](void *u, const char *t) { *static_cast<std::string *>(u) += t; });
  const auto g = taucolumn();
  const auto r = randomrhs();
  Dir d;
  param.loglevel = 1;
  ASSERT_EQ(newton(g, r, &d, true, false), 0);
  EXPECT_EQ(log, "");
  EXPECT_EQ(stats.ncalls[INTPNT_TIMER_ITREF], 0);
  // Level 2 without refinement: the residual of step 0 is printed, nothing corrected.
  param.loglevel = 2;
  ASSERT_EQ(newton(g, r, &d, true, false), 0);
  EXPECT_EQ(log.rfind("Itref step: 0  pres   : ", 0), 0u) << log;
  EXPECT_EQ(log.find("Red. ratio"), std::string::npos);
  EXPECT_EQ(stats.istat[40], 0);
  // With refinement the steps carry the reduction ratio.
  log.clear();
  ASSERT_EQ(newton(g, r, &d, true, true), 0);
  EXPECT_NE(log.find("Itref step: 1"), std::string::npos) << log;
  EXPECT_NE(log.find("  Red. ratio: "), std::string::npos) << log;
  sysenv_setmsgcallback(sys, 0, nullptr, nullptr);
}

// The factor solve's congruences in both directions: a packed vector that is
// zero everywhere is left as it is, one with a single non-zero (or NaN)
// anywhere, also in the last entry of the last block, gets the congruence.
TEST_F(Newton, BlockScalingCallbackSkipsOnlyAnAllZeroVector) {
  intpntco_cbrec rec{&work, &sc, xdiag.data()};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int64_t sl = work.sdpvarlen;
  struct Case {
    int64_t at;  // -1: all zero
    double v;
  };
  for (const int32_t transpose : {0, 1})
    for (const Case c : {Case{-1, 0.0}, Case{0, 1.5}, Case{sl - 1, -2.0}, Case{sl - 1, nan}}) {
      Vec v(sl, 0.0);
      if (c.at >= 0) v[c.at] = c.v;
      Vec want = v;
      int64_t pos = 0;
      if (transpose)
        intpntco_sdpscale(&work, R.data(), want.data(), want.data(), 1, &pos, slice.data());
      else
        intpntco_sdpscaleon(&work, R.data(), want.data(), want.data(), sdpa, nullptr, nullptr,
                            &pos, slice.data());
      double *pv = v.data();
      pos = 0;
      intpntco_applyscalecb(&rec, transpose, 1, &pv, &pos, 0, slice.data());
      for (int64_t j = 0; j < sl; ++j) {
        if (std::isnan(want[j]))
          EXPECT_TRUE(std::isnan(v[j])) << transpose << " " << c.at << " " << j;
        else
          EXPECT_EQ(v[j], want[j]) << transpose << " " << c.at << " " << j;
      }
      if (c.at >= 0) {
        bool moved = false;
        for (int64_t j = 0; j < sl; ++j) moved = moved || !(v[j] == (j == c.at ? c.v : 0.0));
        EXPECT_TRUE(moved) << transpose << " " << c.at;
      }
    }
}

}  // namespace intpntconewton_test
