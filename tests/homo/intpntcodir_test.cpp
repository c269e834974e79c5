#include "homo/intpntcodir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "homo/intpntco.h"
#include "newtonfixture.h"

namespace intpntcodir_test {

using Vec = std::vector<double>;

class Direction : public newtonfixture::Newton {
 protected:
  void SetUp() override {
    Newton::SetUp();
    iterate();
    // The tau column of this scaling, as the main loop computes it first.
    auto g = taucolumn();
    Dir d;
    auto r = randomrhs();
    ASSERT_EQ(newton(g, r, &d, true, false), 0);
  }
  struct Out {
    Vec dx, dxbar, cds, cdual, sds, sdu, dz, dy, brow, dfx, bds;
    double dtau = 0.0, dkappa = 0.0;
    // The second-order terms handed in.
    Vec sx, sxbar, sz;
    double stau = 0.0;
  };
  Out run(double gamma, bool centering, bool secondorder, bool corrector, bool refine = false,
          int32_t expect = 0) {
    Out o;
    const int ncm = kN - 3;
    const int64_t sl = work.sdpvarlen;
    o.dx.assign(kN, 0.0), o.dxbar.assign(sl, 0.0), o.dz.assign(kNbz, 0.0);
    if (secondorder) {
      for (int j = 3; j < kN; ++j) o.dx[j] = 0.3 * uni();
      for (double &e : o.dxbar) e = 0.3 * uni();
      for (double &e : o.dz) e = 0.3 * uni();
      o.dtau = 0.3 * uni();
    }
    o.sx = o.dx, o.sxbar = o.dxbar, o.sz = o.dz, o.stau = o.dtau;
    o.cds.assign(ncm, 0.0), o.cdual.assign(ncm, 7.0), o.sds.assign(sl, 0.0), o.sdu.assign(sl, 7.0);
    o.dy.assign(kM, 0.0), o.brow.assign(kNbz, 0.0), o.dfx.assign(kNfx, 0.0);
    o.bds.assign(kNbz, 0.0);
    int64_t pos = 0;
    const int32_t st = intpntco_searchdir(
        gamma, &work, &sc, o.dx.data(), o.dxbar.data(), o.cds.data(), o.cdual.data(), o.sds.data(),
        o.sdu.data(), o.dz.data(), o.dy.data(), o.brow.data(), o.dfx.data(), o.bds.data(), &o.dtau, &o.dkappa,
        refine, centering, secondorder, corrector, &pos, slice.data());
    EXPECT_EQ(st, expect);
    EXPECT_EQ(pos, 0);
    return o;
  }

  static double fdgrad(const std::function<double(const double *)> &F, const double *x, int i) {
    double a[3] = {x[0], x[1], x[2]}, b2[3] = {x[0], x[1], x[2]};
    const double h = 1e-6 * (1.0 + std::fabs(x[i]));
    a[i] += h, b2[i] -= h;
    return (F(a) - F(b2)) / (2.0 * h);
  }

  // The direction solves the linearised homogeneous model (residuals times
  // eta = 1 - gamma in normal mode, none in corrector mode) and the scaled
  // complementarity equations of every block.
  void check(const Out &o, double gamma, bool corrector) {
    const double eta = corrector ? 0.0 : 1.0 - gamma, t = corrector ? 0.0 : gamma * sc.mu;
    const double th = sc.tauscale, tau = work.tkweight, kap = work.kappa;
    const double dtau = o.dtau / th, dkap = th * o.dkappa;
    const int64_t sl = work.sdpvarlen;
    double tol = 1e-9;
    auto near0 = [&](double v, const char *what, int i) {
      EXPECT_NEAR(v, 0.0, tol) << what << " " << i;
    };
    // Unscaled steps.
    Vec dxu = o.dx, dsu(o.cds);
    turnrot(dxu.data() + 3);
    intpntco_qconescale(&work, eta_.data(), wbar.data(), dxu.data() + 3, 1);
    intpntco_3dconescale(&work, mi3.data(), dxu.data() + 3, 0);
    turnrot(dsu.data());
    intpntco_qconescale(&work, eta_.data(), wbar.data(), dsu.data(), 0);
    intpntco_3dconescale(&work, m3.data(), dsu.data(), 1);
    Vec dX(sl);
    int64_t pos = 0;
    intpntco_sdpscale(&work, R.data(), o.dxbar.data(), dX.data(), 0, &pos, slice.data());
    // Primal rows.
    for (int i = 0; i < kM; ++i) {
      double v = -b[i] * dtau + eta * (-tau * b[i]);
      for (int j = 0; j < kN; ++j) v += A[i + kM * j] * (dxu[j] + eta * x[j]);
      Vec Xs(sl);
      for (int64_t q = 0; q < sl; ++q) Xs[q] = dX[q] + eta * xbar[q];
      Vec one(kM, 0.0);
      kosm_multrans(sdpa, one.data(), Xs.data(), 1.0, 1.0);
      near0(v + one[i], "primal row", i);
    }
    Vec brows(kNbz);
    for (int i = 0; i < kNbz; ++i)
      brows[i] = o.dz[i] / zscale[i] - bz[i] * dtau + eta * (xs[i] - tau * bz[i]);
    Vec comb = dxu;
    for (int j = 0; j < kN; ++j) comb[j] += eta * x[j];
    intpntco_mapvars(&work, brows.data(), comb.data(), 0, 1.0);
    for (int i = 0; i < kNbz; ++i) near0(brows[i], "bound row", i);
    for (int i = 0; i < kNfx; ++i)
      near0(dxu[fxidx[i]] - bfx[i] * dtau + eta * (x[fxidx[i]] - tau * bfx[i]), "fixed row", i);
    // Dual rows.
    Vec drow(kN, 0.0);
    for (int j = 0; j < kN; ++j) {
      for (int i = 0; i < kM; ++i) drow[j] += A[i + kM * j] * (o.dy[i] + eta * y[i]);
      drow[j] += -c[j] * dtau - eta * tau * c[j];
      if (j >= 3) drow[j] += dsu[j - 3] + eta * s[j - 3];
    }
    Vec zc(kNbz);
    for (int i = 0; i < kNbz; ++i) zc[i] = o.brow[i] + eta * z[i];
    intpntco_mapvars(&work, zc.data(), drow.data(), 1, 1.0);
    for (int i = 0; i < kNfx; ++i) drow[fxidx[i]] += o.dfx[i] + eta * w[i];
    for (int j = 0; j < kN; ++j) near0(drow[j], "dual row", j);
    Vec Srow(sl, 0.0), yy(kM);
    for (int i = 0; i < kM; ++i) yy[i] = o.dy[i] + eta * y[i];
    kosm_mul(sdpa, Srow.data(), yy.data(), 0.0, 1.0);
    const double cf = -dtau - eta * tau;
    kosm_mul(sdpc, Srow.data(), &cf, 1.0, 1.0);
    for (int64_t q = 0; q < sl; ++q) Srow[q] += eta * sbar[q];
    // The unscaled dual step of the blocks meets the row by itself.
    for (int64_t q = 0; q < sl; ++q) near0(Srow[q] + o.sdu[q], "unscaled semidefinite dual step", q);
    intpntco_sdpscale(&work, R.data(), Srow.data(), Srow.data(), 1, &pos, slice.data());
    for (int64_t q = 0; q < sl; ++q) near0(Srow[q] + o.sds[q], "semidefinite dual row", q);
    for (int i = 0; i < kNbz; ++i)
      near0(o.brow[i] + zscale[i] * o.bds[i] + eta * (z[i] + zs[i]), "bound dual row", i);
    // Gap row.
    double g = -dkap - eta * kap;
    for (int i = 0; i < kM; ++i) g += b[i] * (o.dy[i] + eta * y[i]);
    for (int i = 0; i < kNbz; ++i) g += bz[i] * (o.brow[i] + eta * z[i]);
    for (int i = 0; i < kNfx; ++i) g += bfx[i] * (o.dfx[i] + eta * w[i]);
    for (int j = 0; j < kN; ++j) g -= c[j] * (dxu[j] + eta * x[j]);
    double cX = 0.0;
    Vec Xs(sl);
    for (int64_t q = 0; q < sl; ++q) Xs[q] = dX[q] + eta * xbar[q];
    kosm_multrans(sdpc, &cX, Xs.data(), 1.0, 1.0);
    near0(g - cX, "gap row", 0);
    // Scaled complementarity: tau-kappa, bound entries, blocks, cones.
    const double ltk = sc.tklambda;
    near0(o.dtau + o.dkappa - ((corrector ? 0.0 : t) - o.stau) / ltk + (corrector ? 0.0 : ltk),
          "tau-kappa", 0);
    for (int i = 0; i < kNbz; ++i)
      near0(o.dz[i] + o.bds[i] - (t - o.sz[i]) / lamz[i] + (corrector ? 0.0 : lamz[i]), "bound", i);
    for (int k = 0; k < 2; ++k) {
      const int n = static_cast<int>(sdpdim[k]);
      int64_t q = packstart[k];
      for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i, ++q) {
          const double li = lamsdp[vecstart[k] + i], lj = lamsdp[vecstart[k] + j];
          double want = -o.sxbar[q];
          if (i == j) want += t - (corrector ? 0.0 : li * li);
          near0((li + lj) / 2.0 * (o.dxbar[q] + o.sds[q]) - want, "block", static_cast<int>(q));
        }
    }
    // Quadratic and rotated cones: l o (dx + ds) = t e - second-order - l o l
    // (o the arrow product, in the turned coordinates of the rotated cones).
    for (int k = 0; k < 6; ++k) {
      const int p = starts[k] - starts[0], n = starts[k + 1] - starts[k];
      Vec u(n), l(lam.begin() + p, lam.begin() + p + n);
      for (int j = 0; j < n; ++j) u[j] = o.dx[3 + p + j] + o.cds[p + j];
      auto arrow = [&](const Vec &a, const Vec &v) {
        Vec r(n);
        for (int j = 0; j < n; ++j) r[0] += a[j] * v[j];
        for (int j = 1; j < n; ++j) r[j] = a[0] * v[j] + v[0] * a[j];
        return r;
      };
      const Vec lu = arrow(l, u), ll = arrow(l, l);
      for (int j = 0; j < n; ++j) {
        double want = -o.sx[3 + p + j] - (corrector ? 0.0 : ll[j]);
        if (j == 0) want += t;
        near0(lu[j] - want, "quadratic cone", k * 10 + j);
      }
    }
    if (!withthreed()) return;
    // Exponential and power cones: dx + ds = MI (t (-grad F) - second-order) - l,
    // the gradient by finite differences; -l alone in corrector mode.
    for (int i = 0; i < 4; ++i) {
      const int k = 6 + i, p = starts[k] - starts[0];
      const double *xk = x.data() + starts[k];
      const double a = powparam[k];
      std::function<double(const double *)> F;
      if (i < 2)
        F = [](const double *v) {
          return -std::log(v[1] * std::log(v[0] / v[1]) - v[2]) - std::log(v[0]) - std::log(v[1]);
        };
      else
        F = [a](const double *v) {
          return -std::log(std::pow(v[0], 2 * a) * std::pow(v[1], 2 - 2 * a) - v[2] * v[2]) -
                 (1 - a) * std::log(v[0]) - a * std::log(v[1]);
        };
      double want[3];
      for (int j = 0; j < 3; ++j) want[j] = -t * fdgrad(F, xk, j) - o.sx[starts[k] + j];
      intpntco_apply3dfactor(mi3.data() + 9 * i, want, 1);
      for (int j = 0; j < 3; ++j) {
        if (corrector) want[j] = 0.0;
        want[j] -= lam[p + j];
        EXPECT_NEAR(o.dx[starts[k] + j] + o.cds[p + j], want[j], 1e-6) << "3-d cone " << i;
        // The unscaled dual step from the dual rows matches W' ds.
        EXPECT_NEAR(o.cdual[p + j], dsu[p + j], 1e-9) << "3-d dual step " << i;
      }
    }
  }
  Vec &eta_ = eta;
};

TEST_F(Direction, AffineDirectionSolvesTheLinearisedModel) {
  const Out o = run(0.0, false, false, false);
  check(o, 0.0, false);
  EXPECT_EQ(stats.ncalls[INTPNT_TIMER_SEARCHDIR], 1);
  // Centering clear: gamma is not used at all.
  const Out o2 = run(0.9, false, false, false);
  EXPECT_EQ(o2.dx, o.dx);
  EXPECT_EQ(o2.dkappa, o.dkappa);
}

TEST_F(Direction, CenteredDirectionWithSecondOrderTerm) {
  check(run(0.3, true, true, false), 0.3, false);
  check(run(0.3, true, true, false, true), 0.3, false);  // with refinement
}

TEST_F(Direction, CorrectorDirection) {
  check(run(0.3, true, true, true), 0.3, true);
  // Without a second-order term only the exponential and power cones contribute.
  const Out o = run(0.3, true, false, true);
  check(o, 0.3, true);
  for (int j = 0; j < 6; ++j) {
    const int p = starts[j] - starts[0];
    EXPECT_NEAR(o.dx[3 + p] + o.cds[p], 0.0, 1e-12);
  }
}

class DirectionNoThreeD : public Direction {
 protected:
  bool withthreed() const override { return false; }
};

TEST_F(DirectionNoThreeD, ConeDualStepIsLeftAlone) {
  const Out o = run(0.3, true, true, false);
  check(o, 0.3, false);
  for (double e : o.cdual) EXPECT_EQ(e, 7.0);
}

TEST_F(Direction, AFailedSolveIsReported) {
  dbl.status = 1;
  run(0.0, false, false, false, false, 1);
}

// Step data of a random direction.
class Steps : public Direction {
 protected:
  struct D {
    Vec dx, dxbar, dz, cds, cdual, sds, bds;
    double dtau = 0.0, dkappa = 0.0;
  };
  D zero() {
    D d;
    const int64_t sl = work.sdpvarlen;
    d.dx.assign(kN, 0.0), d.dxbar.assign(sl, 0.0), d.dz.assign(kNbz, 0.0);
    d.cds.assign(kN - 3, 0.0), d.cdual.assign(kN - 3, 0.0), d.sds.assign(sl, 0.0);
    d.bds.assign(kNbz, 0.0);
    return d;
  }
  D randomdir(double scale) {
    D d = zero();
    for (Vec *v : {&d.dx, &d.dxbar, &d.dz, &d.cds, &d.cdual, &d.sds, &d.bds})
      for (double &e : *v) e = scale * uni();
    for (int j = 0; j < 3; ++j) d.dx[j] = 0.0;
    d.dtau = scale * uni(), d.dkappa = scale * uni();
    return d;
  }
  struct Coefs {
    double gap = 0.0, dxds = 0.0;
    Vec lxs, xs, a, b, c, d, e, f;
  };
  Coefs coefs(const D &d) {
    Coefs k;
    for (Vec *v : {&k.lxs, &k.xs, &k.a, &k.b, &k.c, &k.d}) v->assign(6, 0.0);
    k.e.assign(2, 0.0), k.f.assign(2, 0.0);
    intpntco_dircoefs(&work, &sc, d.dx.data(), d.dxbar.data(), d.dz.data(), d.cds.data(),
                      d.sds.data(), d.bds.data(), d.dtau, d.dkappa, &k.gap, &k.dxds, k.lxs.data(),
                      k.xs.data(), k.a.data(), k.b.data(), k.c.data(), k.d.data(), k.e.data(),
                      k.f.data());
    return k;
  }
  int32_t maxstep(const D &d, double *ap, double *ad) {
    const Coefs k = coefs(d);
    int64_t pos = 0;
    const int32_t st =
        intpntco_maxstep(&work, &sc, d.dx.data(), d.dxbar.data(), d.dz.data(), d.cds.data(),
                         d.cdual.data(), d.sds.data(), d.bds.data(), d.dtau, d.dkappa, k.a.data(),
                         k.b.data(), k.c.data(), k.d.data(), 0.0, ap, ad, &pos, slice.data());
    EXPECT_EQ(pos, 0);
    return st;
  }
  // Largest t in [0, 1] with in(t), by bisection to 1e-12 (in(0) holds).
  static double brute(const std::function<bool(double)> &in) {
    if (in(1.0)) return 1.0;
    double lo = 0.0, hi = 1.0;
    while (hi - lo > 1e-12) {
      const double mid = (lo + hi) / 2.0;
      (in(mid) ? lo : hi) = mid;
    }
    return lo;
  }
  // Brute-force steps over all blocks (primal, dual).
  std::pair<double, double> brutesteps(const D &d) {
    double ap = 1.0, ad = 1.0;
    auto both = [&](const std::function<bool(double, int)> &in) {
      ap = std::min(ap, brute([&](double t) { return in(t, 0); }));
      ad = std::min(ad, brute([&](double t) { return in(t, 1); }));
    };
    for (int i = 0; i < kNbz; ++i)
      both([&](double t, int side) { return lamz[i] + t * (side ? d.bds[i] : d.dz[i]) >= 0.0; });
    both([&](double t, int side) { return sc.tklambda + t * (side ? d.dkappa : d.dtau) >= 0.0; });
    for (int k = 0; k < 6; ++k) {
      const int p = starts[k] - starts[0], n = starts[k + 1] - starts[k];
      both([&](double t, int side) {
        const double *u = side ? d.cds.data() + p : d.dx.data() + 3 + p;
        double tail = 0.0;
        for (int j = 1; j < n; ++j) tail += std::pow(lam[p + j] + t * u[j], 2);
        return lam[p] + t * u[0] >= std::sqrt(tail);
      });
    }
    if (withthreed())
      for (int i = 0; i < 4; ++i) {
        const int k = 6 + i, p = starts[k] - starts[0];
        double u[3] = {d.dx[starts[k]], d.dx[starts[k] + 1], d.dx[starts[k] + 2]};
        intpntco_apply3dfactor(mi3.data() + 9 * i, u, 0);
        const double a = powparam[k];
        both([&](double t, int side) {
          const double *base = side ? s.data() + p : x.data() + starts[k];
          const double *dir = side ? d.cdual.data() + p : u;
          const double q0 = base[0] + t * dir[0], q1 = base[1] + t * dir[1],
                       q2 = base[2] + t * dir[2];
          if (i < 2)
            return side ? q2 < 0 && -q2 * std::exp(q1 / q2 - 1) <= q0
                        : q1 > 0 && q1 * std::exp(q2 / q1) <= q0;
          if (!(q0 > 0 && q1 > 0)) return false;
          return side ? std::fabs(q2) <= std::pow(q0 / a, a) * std::pow(q1 / (1 - a), 1 - a)
                      : std::fabs(q2) <= std::pow(q0, a) * std::pow(q1, 1 - a);
        });
      }
    for (int k = 0; k < 2; ++k) {
      const int n = static_cast<int>(sdpdim[k]);
      both([&](double t, int side) {
        const Vec &dir = side ? d.sds : d.dxbar;
        Vec Mx(n * n, 0.0);
        int64_t q = packstart[k];
        for (int j = 0; j < n; ++j)
          for (int i = j; i < n; ++i, ++q)
            Mx[i + n * j] = Mx[j + n * i] = t * dir[q] + (i == j ? lamsdp[vecstart[k] + i] : 0.0);
        Vec w(n);
        LAPACKE_dsyev(LAPACK_COL_MAJOR, 'N', 'L', n, Mx.data(), n, w.data());
        return w[0] >= 0.0;
      });
    }
    return {ap, ad};
  }
};

// The coefficients describe the complementarity along the step:
// sum of (l + t dx)'(l + t ds) over all blocks = cgap + t gap + t^2 dxds, and
// the J-determinant of l + t dx is det + a t + c t^2 (b, d for ds).
TEST_F(Steps, CoefficientsDescribeTheStep) {
  const D d = randomdir(0.7);
  const Coefs k = coefs(d);
  for (double t : {0.3, -1.1}) {
    double tot = (sc.tklambda + t * d.dtau) * (sc.tklambda + t * d.dkappa);
    for (int j = 0; j < kN - 3; ++j) tot += (lam[j] + t * d.dx[3 + j]) * (lam[j] + t * d.cds[j]);
    for (int i = 0; i < kNbz; ++i) tot += (lamz[i] + t * d.dz[i]) * (lamz[i] + t * d.bds[i]);
    for (int b2 = 0; b2 < 2; ++b2) {
      const int n = static_cast<int>(sdpdim[b2]);
      homotest::Mat X = homotest::unpacked(n, d.dxbar.data() + packstart[b2]);
      homotest::Mat S = homotest::unpacked(n, d.sds.data() + packstart[b2]);
      for (int i = 0; i < n; ++i) {
        X[i * (n + 1)] = lamsdp[vecstart[b2] + i] + t * X[i * (n + 1)];
        S[i * (n + 1)] = lamsdp[vecstart[b2] + i] + t * S[i * (n + 1)];
      }
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          if (i != j) X[i + n * j] *= t, S[i + n * j] *= t;
      const homotest::Mat P = homotest::matmul(n, X, S);
      for (int i = 0; i < n; ++i) tot += P[i * (n + 1)];
    }
    EXPECT_NEAR(tot, sc.cgap + t * k.gap + t * t * k.dxds, 1e-12 * (1 + std::fabs(tot)));
    for (int c2 = 0; c2 < 6; ++c2) {
      const int p = starts[c2] - starts[0], n = starts[c2 + 1] - starts[c2];
      auto jdet = [&](const double *u) {
        double v = std::pow(lam[p] + t * u[0], 2);
        for (int j = 1; j < n; ++j) v -= std::pow(lam[p + j] + t * u[j], 2);
        return v;
      };
      EXPECT_NEAR(jdet(d.dx.data() + 3 + p), lamdet[c2] + k.a[c2] * t + k.c[c2] * t * t, 1e-12);
      EXPECT_NEAR(jdet(d.cds.data() + p), lamdet[c2] + k.b[c2] * t + k.d[c2] * t * t, 1e-12);
    }
  }
}

// maxstep agrees with a brute-force bisection for every kind of block, each
// one binding in turn.
TEST_F(Steps, MaxStepAgreesWithBisection) {
  const char *kinds[] = {"bounds", "tau-kappa", "quadratic", "rotated", "exp", "pow", "sdp"};
  for (int kind = 0; kind < 7; ++kind) {
    for (int trial = 0; trial < 8; ++trial) {
      D d = zero();
      const double sc2 = 0.5 + 4.0 * trial;
      switch (kind) {
        case 0:
          for (int i = 0; i < kNbz; ++i) d.dz[i] = sc2 * uni(), d.bds[i] = sc2 * uni();
          break;
        case 1:
          d.dtau = sc2 * uni(), d.dkappa = sc2 * uni();
          break;
        case 2:
        case 3:
          for (int k = kind == 2 ? 0 : 3; k < (kind == 2 ? 3 : 6); ++k)
            for (uint32_t j = starts[k]; j < starts[k + 1]; ++j)
              d.dx[j] = sc2 * uni(), d.cds[j - 3] = sc2 * uni();
          break;
        case 4:
        case 5:
          for (int k = kind == 4 ? 6 : 8; k < (kind == 4 ? 8 : 10); ++k)
            for (uint32_t j = starts[k]; j < starts[k + 1]; ++j)
              d.dx[j] = sc2 * uni(), d.cdual[j - 3] = sc2 * uni();
          break;
        default:
          for (int64_t q = 0; q < work.sdpvarlen; ++q)
            d.dxbar[q] = sc2 * uni(), d.sds[q] = sc2 * uni();
      }
      double ap = -1.0, ad = -1.0;
      ASSERT_EQ(maxstep(d, &ap, &ad), 0);
      const auto want = brutesteps(d);
      const double tol = kind == 4 || kind == 5 ? 1e-5 : 1e-10;
      EXPECT_NEAR(ap, want.first, tol) << kinds[kind] << " trial " << trial;
      EXPECT_NEAR(ad, want.second, tol) << kinds[kind] << " trial " << trial;
      if (kind == 4 || kind == 5) {  // the bisection never passes the boundary
        EXPECT_LE(ap, want.first + 1e-12);
        EXPECT_LE(ad, want.second + 1e-12);
      }
    }
  }
  // All kinds at once, on 1 and on 4 threads.
  const D d = randomdir(3.0);
  double ap1 = 0, ad1 = 0, ap4 = 0, ad4 = 0;
  ASSERT_EQ(maxstep(d, &ap1, &ad1), 0);
  const auto want = brutesteps(d);
  EXPECT_NEAR(ap1, want.first, 1e-5);
  EXPECT_NEAR(ad1, want.second, 1e-5);
  work.numthreads = 4;
  ASSERT_EQ(maxstep(d, &ap4, &ad4), 0);
  EXPECT_EQ(ap4, ap1);
  EXPECT_EQ(ad4, ad1);
}

// The step of one large block against the full decomposition: a direction
// that binds, one that allows more than a full step, a semidefinite one, a
// rank-one one (the Lanczos space closes at once), one with the smallest
// eigenvalues clustered and a positive one whose smallest is near zero. The
// step never passes the boundary and falls short of it by at most a relative
// 1e-6.
TEST_F(Steps, LargeBlockStepAgreesWithTheDecomposition) {
  const int32_t n = 140;
  const int64_t packed = int64_t{n} * (n + 1) / 2;
  Vec lambda(n), full(static_cast<size_t>(n) * n);
  for (int32_t i = 0; i < n; ++i) lambda[i] = std::pow(10.0, 3.0 * uni());
  auto exact = [&](const Vec &dir) {
    Vec M(static_cast<size_t>(n) * n), w(n);
    int64_t q = 0;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = j; i < n; ++i, ++q)
        M[i + n * j] = M[j + n * i] = dir[q] / std::sqrt(lambda[i] * lambda[j]);
    LAPACKE_dsyev(LAPACK_COL_MAJOR, 'N', 'L', n, M.data(), n, w.data());
    return w[0] >= 0.0 ? 1.0 : -1.0 / w[0];
  };
  auto outer = [&](const Vec &u, double a, Vec *dir) {  // dir += a u u'
    int64_t q = 0;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = j; i < n; ++i, ++q) (*dir)[q] += a * u[i] * u[j];
  };
  Vec u(n), v(n);
  for (int32_t i = 0; i < n; ++i) u[i] = std::sqrt(lambda[i]) * uni(), v[i] = uni();
  struct Case {
    const char *name;
    Vec dir;
  };
  std::vector<Case> cases;
  Vec dir(packed);
  for (double &e : dir) e = 30.0 * uni();
  cases.push_back({"binding", dir});
  for (double &e : dir) e *= 1e-4;
  cases.push_back({"beyond a full step", dir});
  dir.assign(packed, 0.0);
  outer(u, 2.0, &dir);
  outer(v, 0.5, &dir);
  cases.push_back({"semidefinite", dir});
  dir.assign(packed, 0.0);
  outer(u, -3.0, &dir);
  cases.push_back({"rank one", dir});
  dir.assign(packed, 0.0);
  for (int32_t i = 0; i < n; ++i)  // the diagonal entries of the packed columns
    dir[int64_t{i} * n - int64_t{i} * (i - 1) / 2] = (i < 4 ? -2.0 + 1e-9 * i : 1.0) * lambda[i];
  cases.push_back({"clustered", dir});
  for (int32_t i = 0; i < n; ++i)
    dir[int64_t{i} * n - int64_t{i} * (i - 1) / 2] = (1e-14 + 0.01 * i) * lambda[i];
  cases.push_back({"smallest near zero", dir});
  for (const Case &c : cases) {
    const double want = exact(c.dir);
    double out = -1.0;
    int32_t status = 0;
    intpntco_sdpmaxstep(&work, c.dir.data(), lambda.data(), &out, full.data(), nullptr, n, 0.0,
                        &status);
    ASSERT_EQ(status, 0) << c.name;
    // Only the step up to 1 is ever taken.
    const double got = std::min(out, 1.0), cap = std::min(want, 1.0);
    EXPECT_LE(got, cap * (1.0 + 1e-12)) << c.name;
    EXPECT_GE(got, cap * (1.0 - 1e-6)) << c.name;
    // A step below 1 and provefrom is the estimate's, unproven: the same
    // bits, and the workspace holds the scaled matrix still instead of a
    // factor. Other steps are proven as before.
    for (const double from : {std::nextafter(out, 2.0), out}) {
      std::fill(full.begin(), full.end(), 0.0);
      double again = -1.0;
      intpntco_sdpmaxstep(&work, c.dir.data(), lambda.data(), &again, full.data(), nullptr, n,
                          from, &status);
      ASSERT_EQ(status, 0) << c.name;
      EXPECT_EQ(again, out) << c.name << " from " << from;
      const bool unproven = out < 1.0 && out < from;
      const double f0 = c.dir[0] / lambda[0];  // the scaled matrix's first entry
      EXPECT_EQ(full[0] == f0, unproven) << c.name << " from " << from;
    }
  }
}

// A large block's estimate in a workspace of the caller's, left holding
// anything: the same bits as in a buffer of the pool, and the pool is not
// touched (no thread's share of it is even set up).
TEST_F(Steps, LargeBlockStepInTheCallersWorkspace) {
  for (const int32_t n : {100, 260}) {
    const int64_t packed = int64_t{n} * (n + 1) / 2;
    Vec lambda(n), dir(packed), full(static_cast<size_t>(n) * n);
    for (double &l : lambda) l = std::pow(10.0, 2.0 * uni());
    for (double &e : dir) e = 10.0 * uni();
    const int64_t len = intpntco_lanczosworksize(n);
    ASSERT_GT(len, 0);
    Vec lanczos(static_cast<size_t>(len), std::nan(""));
    bufenv *fresh = bufenv_create(sys, 64, 0);
    ASSERT_NE(fresh, nullptr);
    for (const double from : {0.0, 2.0}) {  // proven, and the estimate's alone
      double want = -1.0, got = -2.0;
      int32_t status = 0;
      intpntco_sdpmaxstep(&work, dir.data(), lambda.data(), &want, full.data(), nullptr, n, from,
                          &status);
      menv->buf = fresh;
      intpntco_sdpmaxstep(&work, dir.data(), lambda.data(), &got, full.data(), lanczos.data(), n,
                          from, &status);
      menv->buf = buf;
      ASSERT_EQ(status, 0) << n;
      EXPECT_LT(want, 1.0) << n;
      EXPECT_EQ(got, want) << n << " from " << from;
    }
    for (int32_t s = 0; s < fresh->nshards; ++s) EXPECT_EQ(fresh->ready[s].load(), 0) << n;
    bufenv_destroy(&fresh);
  }
  // Below the estimate's order no workspace is needed.
  EXPECT_EQ(intpntco_lanczosworksize(99), 0);
}

TEST_F(Steps, MaxStepEdgeCases) {
  // A direction that stays inside everything: full steps.
  D d = zero();
  double ap = 0, ad = 0;
  ASSERT_EQ(maxstep(d, &ap, &ad), 0);
  EXPECT_EQ(ap, 1.0);
  EXPECT_EQ(ad, 1.0);
  // lambda_z = 2, dz = -4 limits the primal step to 0.5.
  lamz[0] = 2.0;
  d.dz[0] = -4.0;
  ASSERT_EQ(maxstep(d, &ap, &ad), 0);
  EXPECT_EQ(ap, 0.5);
  // An exponential cone that fails at a step already below 1e-05: step 0.
  d.dz[0] = -2.0 / 5e-6;
  d.dx[starts[6]] = -1e9;
  ASSERT_EQ(maxstep(d, &ap, &ad), 0);
  EXPECT_EQ(ap, 0.0);
  // A semidefinite block whose scaled direction has smallest eigenvalue -4: 0.25.
  d = zero();
  for (uint32_t i = 0; i < sdpdim[1]; ++i) lamsdp[vecstart[1] + i] = 1.0;
  d.sds[packstart[1]] = -4.0;
  ASSERT_EQ(maxstep(d, &ap, &ad), 0);
  EXPECT_DOUBLE_EQ(ad, 0.25);
  EXPECT_EQ(ap, 1.0);
}

TEST_F(Steps, AFailedKernelGivesNoStep) {
  const D d = randomdir(0.1);
  double ap = -1.0, ad = -1.0;
  for (int32_t word : {1, 5}) {
    work.parstatus = word;
    EXPECT_EQ(maxstep(d, &ap, &ad), word == 1 ? 1 : INTPNTCO_STA_PARALLEL);
    EXPECT_EQ(ap, 0.0);
    EXPECT_EQ(ad, 0.0);
    EXPECT_EQ(work.parstatus, word);  // left for the caller
  }
}

}  // namespace intpntcodir_test
