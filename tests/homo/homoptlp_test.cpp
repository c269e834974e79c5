// Building blocks of the LP interior point against dense and brute-force references:
// the free cone's operators, the search directions against the full Newton
// system, steps to the boundary, the weight of a corrector and the status
// test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "homo/homoptlp.h"
#include "homo/homoptlpdir.h"
#include "homo/homoptlpeval.h"
#include "homo/homoptlpstep.h"
#include "homo/homslv.h"
#include "homslvfixture.h"

namespace homoptlp_test {

using namespace homslvfixture;
using Mat = std::vector<double>;  // column-major

// Solution of a square system by Gaussian elimination with partial pivoting.
Mat lusolve(Mat a, int32_t n, Mat b) {
  for (int32_t k = 0; k < n; ++k) {
    int32_t p = k;
    for (int32_t i = k + 1; i < n; ++i)
      if (std::fabs(a[i + k * n]) > std::fabs(a[p + k * n])) p = i;
    for (int32_t j = 0; j < n; ++j) std::swap(a[k + j * n], a[p + j * n]);
    std::swap(b[k], b[p]);
    for (int32_t i = k + 1; i < n; ++i) {
      const double l = a[i + k * n] / a[k + k * n];
      for (int32_t j = k; j < n; ++j) a[i + j * n] -= l * a[k + j * n];
      b[i] -= l * b[k];
    }
  }
  for (int32_t k = n - 1; k >= 0; --k) {
    for (int32_t j = k + 1; j < n; ++j) b[k] -= a[k + j * n] * b[j];
    b[k] /= a[k + k * n];
  }
  return b;
}

// The explicit scaling matrix W of a cone direction w (members first, root
// last): [I + w_F w_F'/(1 + w_r), w_F; w_F', w_r].
Mat wmatrix(const std::vector<double> &w) {
  const auto nf = static_cast<int32_t>(w.size()), r = nf - 1;
  Mat a(static_cast<size_t>(nf) * nf, 0.0);
  for (int32_t i = 0; i < r; ++i) {
    for (int32_t j = 0; j < r; ++j) a[i + j * nf] = (i == j) + w[i] * w[j] / (1.0 + w[r]);
    a[i + r * nf] = a[r + i * nf] = w[i];
  }
  a[r + r * nf] = w[r];
  return a;
}

Mat matvec(const Mat &a, int32_t n, const std::vector<double> &x) {
  Mat y(n, 0.0);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) y[i] += a[i + j * n] * x[j];
  return y;
}

double maxdiff(const double *a, const double *b, int64_t n) {
  double d = 0.0;
  for (int64_t i = 0; i < n; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

TEST(HomoptlpCone, OperatorsMatchTheirExplicitMatrices) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  for (int32_t nf : {2, 3, 6}) {
    // A scaling direction with w_r^2 - |w_F|^2 = 1.
    std::vector<double> w(nf), z(nf), u(nf);
    double sq = 0.0;
    for (int32_t i = 0; i < nf - 1; ++i) sq += (w[i] = uni(gen)) * w[i];
    w[nf - 1] = std::sqrt(1.0 + sq);
    for (double &e : z) e = uni(gen);
    const Mat W = wmatrix(w);
    std::vector<double> y = z;
    homoptlp_conew(nf, w.data(), y.data());
    const Mat ref = matvec(W, nf, z);
    EXPECT_LT(maxdiff(y.data(), ref.data(), nf), 1e-14);
    homoptlp_conewinv(nf, w.data(), y.data());
    EXPECT_LT(maxdiff(y.data(), z.data(), nf), 1e-14);
    // Arw(u) v = (u'v, u_r v_F + v_r u_F) for u inside the cone.
    double su = 0.0;
    for (int32_t i = 0; i < nf - 1; ++i) su += (u[i] = uni(gen)) * u[i];
    u[nf - 1] = std::sqrt(su) + 0.5;
    std::vector<double> v = z;
    homoptlp_conesolve(nf, u.data(), v.data());
    double dotuv = 0.0;
    for (int32_t i = 0; i < nf; ++i) dotuv += u[i] * v[i];
    EXPECT_NEAR(dotuv, z[nf - 1], 1e-13);
    for (int32_t i = 0; i < nf - 1; ++i)
      EXPECT_NEAR(u[nf - 1] * v[i] + v[nf - 1] * u[i], z[i], 1e-13);
  }
}

// An LP with plain, boxed and free columns, prepared by the driver, and an
// interior iterate of our choice with the loop's arrays attached.
class LpDirectionTest : public HomslvTest {
 protected:
  void TearDown() override {
    if (prepared) homslv_finish(&run);
    cl.reset();
    HomslvTest::TearDown();
  }

  // Columns: 2 plain, 2 boxed (bound 3), 2 free; three rows.
  static Lp problem() {
    Lp lp = plain(3,
                  {{{0, 1.0}, {1, 2.0}}, {{1, -1.0}, {2, 1.0}}, {{0, 0.5}, {2, 2.0}},
                   {{0, 1.0}, {1, 1.0}, {2, -1.0}}, {{0, 2.0}, {2, 1.0}}, {{1, 1.5}}},
                  {1.0, -2.0, 0.5, 1.5, -1.0, 0.25}, {1.0, 2.0, -1.0});
    lpstdform::setkinds(lp, {0, 0, 1, 1, 2, 2}, {0.0, 0.0, 3.0, 3.0, 0.0, 0.0});
    return lp;
  }

  // The iterate: xu2 of the last upper part near its bound when nearbound.
  void prepare(bool nearbound) {
    cl = std::make_unique<Caller>(sys, menv, problem());
    homslv_param p = defaults();
    const homslv_problem pb = cl->problem();
    homslv_prepare(&run, sys, buf, buf2, pool, menv, &p, &pb, &cl->res, cl->work.data(), nullptr,
                   nullptr);
    prepared = true;
    ASSERT_EQ(cl->res.resp, 0);
    homoptlp_ctx *c = &run.ctx;
    n = c->n;
    m = c->m;
    nu = c->nu;
    nl = c->nl;
    nf = c->nf;
    ASSERT_EQ(nf, 3);  // two free columns and the root
    d.assign(n, 0.0), wsqrt.assign(n, 0.0), xinv.assign(nl, 0.0), omega.assign(nu, 0.0), w.assign(nf, 0.0);
    v.assign(nf, 0.0), ax.assign(m, 0.0), aty.assign(n, 0.0), rp.assign(m, 0.0);
    rpu.assign(nu, 0.0), rd.assign(n, 0.0), rdu.assign(nu, 0.0), upos.assign(nu, 0);
    c->d = d.data(), c->wsqrt = wsqrt.data(), c->xinv = xinv.data(), c->omega = omega.data(), c->w = w.data();
    c->v = v.data(), c->Ax = ax.data(), c->Aty = aty.data(), c->rp = rp.data();
    c->rpu = rpu.data(), c->rd = rd.data(), c->rdu = rdu.data(), c->uposlist = upos.data();
    for (int32_t k = 0; k < nu; ++k) upos[k] = nl - nu + k;
    homoptlp_checkparam(c);
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> pos(0.5, 2.0), any(-1.0, 1.0);
    for (int32_t j = 0; j < n; ++j) {
      c->x[j] = j < nl ? pos(gen) : 0.3 * any(gen);
      c->s[j] = j < nl ? pos(gen) : 0.3 * any(gen);
    }
    c->x[n - 1] = c->s[n - 1] = 2.0;  // roots inside the cone
    for (int32_t k = 0; k < nu; ++k) c->xu[k] = pos(gen), c->su[k] = pos(gen), c->yu[k] = any(gen);
    if (nearbound) {
      c->xu[nu - 1] = 1e-15;
      c->su[nu - 1] = 1e2;
    }
    for (int32_t i = 0; i < m; ++i) c->y[i] = any(gen);
    c->tau = 0.8;
    c->kappa = 1e-3;
    homoptlp_evaluate(c);
    ASSERT_EQ(c->resp, 0);
  }

  // The full Newton system (matrix and right-hand side) in the unknowns dx,
  // ds, dxu, dsu, dyu, dy, dtau, dkappa in this order.
  int32_t system(double mut, double eta, double cw, const std::vector<double> &r2,
                 const std::vector<double> &r2u, double r2tk, Mat *ap, Mat *rhsp) const {
    const homoptlp_ctx *c = &run.ctx;
    const Lp &lp = cl->lp;
    // Offsets of the unknowns.
    const int32_t oX = 0, oS = n, oXU = 2 * n, oSU = oXU + nu, oYU = oSU + nu, oY = oYU + nu,
                  oT = oY + m, oK = oT + 1, N = oK + 1;
    Mat &a = *ap, &rhs = *rhsp;
    a.assign(static_cast<size_t>(N) * N, 0.0);
    rhs.assign(N, 0.0);
    auto at = [&](int32_t i, int32_t j) -> double & { return a[i + static_cast<size_t>(j) * N]; };
    int32_t row = 0;
    const double g = c->meas.by - c->meas.cx - c->kappa;
    // A dx - b dtau = -eta rp (columns in the loop's order equal the caller's here).
    for (int32_t j = 0; j < lp.n(); ++j)
      for (const auto &[i, val] : lp.cols[j]) at(row + i, oX + j) += val;
    for (int32_t i = 0; i < m; ++i) {
      at(row + i, oT) = -c->b[i];
      rhs[row + i] = -eta * c->rp[i];
    }
    row += m;
    for (int32_t k = 0; k < nu; ++k, ++row) {
      at(row, oX + nl - nu + k) = 1.0;
      at(row, oXU + k) = 1.0;
      at(row, oT) = -c->u[k];
      rhs[row] = -eta * c->rpu[k];
    }
    for (int32_t j = 0; j < n; ++j, ++row) {
      if (j < lp.n())
        for (const auto &[i, val] : lp.cols[j]) at(row, oY + i) += val;
      at(row, oS + j) = 1.0;
      at(row, oT) = -c->c[j];
      if (j >= nl - nu && j < nl) at(row, oYU + j - (nl - nu)) = 1.0;
      rhs[row] = -eta * c->rd[j];
    }
    for (int32_t k = 0; k < nu; ++k, ++row) {
      at(row, oYU + k) = 1.0;
      at(row, oSU + k) = 1.0;
      rhs[row] = -eta * c->rdu[k];
    }
    for (int32_t i = 0; i < m; ++i) at(row, oY + i) = c->b[i];
    for (int32_t k = 0; k < nu; ++k) at(row, oYU + k) = c->u[k];
    for (int32_t j = 0; j < n; ++j) at(row, oX + j) = -c->c[j];
    at(row, oK) = -1.0;
    rhs[row++] = -eta * g;
    for (int32_t j = 0; j < nl; ++j, ++row) {
      at(row, oX + j) = c->s[j];
      at(row, oS + j) = c->x[j];
      rhs[row] = mut - cw * c->x[j] * c->s[j] - r2[j];
    }
    for (int32_t k = 0; k < nu; ++k, ++row) {
      at(row, oXU + k) = c->su[k];
      at(row, oSU + k) = c->xu[k];
      rhs[row] = mut - cw * c->xu[k] * c->su[k] - r2u[k];
    }
    at(row, oT) = c->kappa;
    at(row, oK) = c->tau;
    rhs[row++] = mut - cw * c->tau * c->kappa - r2tk;
    // The cone: theta^2 W^2 dx + ds = mut x^-1 - cw s - theta W Arw(v)^-1 r2.
    const Mat W = wmatrix(w);
    Mat W2(static_cast<size_t>(nf) * nf, 0.0);
    for (int32_t i = 0; i < nf; ++i)
      for (int32_t j = 0; j < nf; ++j)
        for (int32_t k = 0; k < nf; ++k) W2[i + j * nf] += W[i + k * nf] * W[k + j * nf];
    Mat arw(static_cast<size_t>(nf) * nf, 0.0);
    const int32_t r = nf - 1;
    for (int32_t i = 0; i < nf; ++i) arw[r + i * nf] = arw[i + r * nf] = v[i];
    for (int32_t i = 0; i < r; ++i) arw[i + i * nf] = v[r];
    const Mat z = lusolve(arw, nf, Mat(r2.begin() + nl, r2.begin() + n));
    const Mat wz = matvec(W, nf, z);
    const double t2 = c->theta * c->theta, xqx = c->meas.xqx;
    for (int32_t i = 0; i < nf; ++i, ++row) {
      for (int32_t j = 0; j < nf; ++j) at(row, oX + nl + j) = t2 * W2[i + j * nf];
      at(row, oS + nl + i) = 1.0;
      const double jx = i == r ? c->x[nl + i] : -c->x[nl + i];
      rhs[row] = mut * jx / xqx - cw * c->s[nl + i] - c->theta * wz[i];
    }
    EXPECT_EQ(row, N);
    return N;
  }

  Mat reference(double mut, double eta, double cw, const std::vector<double> &r2,
                const std::vector<double> &r2u, double r2tk) const {
    Mat a, rhs;
    const int32_t N = system(mut, eta, cw, r2, r2u, r2tk, &a, &rhs);
    return lusolve(a, N, rhs);
  }

  // dir as one vector in the order of the system.
  Mat flat(const homoptlp_dir &dir) const {
    Mat z(dir.dx, dir.dx + n);
    z.insert(z.end(), dir.ds, dir.ds + n);
    z.insert(z.end(), dir.dxu, dir.dxu + nu);
    z.insert(z.end(), dir.dsu, dir.dsu + nu);
    z.insert(z.end(), dir.dyu, dir.dyu + nu);
    z.insert(z.end(), dir.dy, dir.dy + m);
    z.push_back(dir.dtau);
    z.push_back(dir.dkappa);
    return z;
  }

  // Normwise backward error of dir in the first `rows` rows of the full
  // system: |K d - rhs| / (|K| |d| + |rhs|) in the infinity norm.
  double backward(const homoptlp_dir &dir, double mut, double eta, double cw,
                  const std::vector<double> &r2, const std::vector<double> &r2u, double r2tk,
                  int32_t rows) const {
    Mat a, rhs;
    const int32_t N = system(mut, eta, cw, r2, r2u, r2tk, &a, &rhs);
    const Mat z = flat(dir);
    double res = 0.0, knorm = 0.0, znorm = 0.0, rnorm = 0.0;
    for (int32_t j = 0; j < N; ++j) znorm = std::max(znorm, std::fabs(z[j]));
    for (int32_t i = 0; i < rows; ++i) {
      double r = -rhs[i], rowsum = 0.0;
      for (int32_t j = 0; j < N; ++j) {
        r += a[i + static_cast<size_t>(j) * N] * z[j];
        rowsum += std::fabs(a[i + static_cast<size_t>(j) * N]);
      }
      res = std::max(res, std::fabs(r));
      knorm = std::max(knorm, rowsum);
      rnorm = std::max(rnorm, std::fabs(rhs[i]));
    }
    return res / (knorm * znorm + rnorm);
  }

  // Largest difference of dir against the reference solution, relative to
  // the reference's size.
  double error(const homoptlp_dir &dir, const Mat &ref) const {
    const int32_t oS = n, oXU = 2 * n, oSU = oXU + nu, oYU = oSU + nu, oY = oYU + nu, oT = oY + m;
    double scale = 1.0;
    for (double e : ref) scale = std::max(scale, std::fabs(e));
    double e = std::max({maxdiff(dir.dx, ref.data(), n), maxdiff(dir.ds, ref.data() + oS, n),
                         maxdiff(dir.dxu, ref.data() + oXU, nu),
                         maxdiff(dir.dsu, ref.data() + oSU, nu),
                         maxdiff(dir.dyu, ref.data() + oYU, nu), maxdiff(dir.dy, ref.data() + oY, m),
                         std::fabs(dir.dtau - ref[oT]), std::fabs(dir.dkappa - ref[oT + 1])});
    return e / scale;
  }

  std::unique_ptr<Caller> cl;
  homslv_run run;
  bool prepared = false;
  int32_t n = 0, m = 0, nu = 0, nl = 0, nf = 0;
  std::vector<double> d, wsqrt, xinv, omega, w, v, ax, aty, rp, rpu, rd, rdu;
  std::vector<int32_t> upos;
  std::vector<double> dx, ds, dxu, dsu, dyu, dy;
  homoptlp_dir newdir() {
    dx.assign(n, 0.0), ds.assign(n, 0.0), dxu.assign(nu, 0.0), dsu.assign(nu, 0.0);
    dyu.assign(nu, 0.0), dy.assign(m, 0.0);
    return {dx.data(), ds.data(), dxu.data(), dsu.data(), dyu.data(), dy.data(), 0.0, 0.0};
  }
};

TEST_F(LpDirectionTest, DirectionsSolveTheFullNewtonSystem) {
  for (bool nearbound : {false, true}) {
    SCOPED_TRACE(nearbound ? "an upper part near its bound" : "well inside");
    prepare(nearbound);
    homoptlp_ctx *c = &run.ctx;
    // The Nesterov-Todd scaling maps x and s to the same point v.
    std::vector<double> wx(c->x + nl, c->x + n), ws(c->s + nl, c->s + n);
    homoptlp_conew(nf, w.data(), wx.data());
    homoptlp_conewinv(nf, w.data(), ws.data());
    for (int32_t i = 0; i < nf; ++i) {
      EXPECT_NEAR(c->theta * wx[i], v[i], 1e-12);
      EXPECT_NEAR(ws[i] / c->theta, v[i], 1e-12);
    }
    homoptlp_dir aff = newdir();
    homoptlp_factor(c, &aff);
    ASSERT_EQ(c->resp, 0);
    const std::vector<double> none(n, 0.0), noneu(nu, 0.0);
    // Near the bound the elimination of the upper part multiplies by su/xu
    // (1e17): the factorization must still succeed, and the rows of A hold.
    if (!nearbound) {
      EXPECT_LT(error(aff, reference(0.0, 1.0, 1.0, none, noneu, 0.0)), 1e-9);
    }
    EXPECT_LT(backward(aff, 0.0, 1.0, 1.0, none, noneu, 0.0, m), 1e-13);
    // A corrector-like direction with a second-order term.
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> any(-0.1, 0.1);
    std::vector<double> r2(n), r2u(nu);
    for (double &e : r2) e = any(gen);
    for (double &e : r2u) e = any(gen);
    const homoptlp_corr corr{r2.data(), r2u.data(), 0.05};
    for (double cw : {1.0, 0.0}) {
      homoptlp_dir dir = newdir();
      homoptlp_direction(c, &corr, 0.02, 0.7, cw, &dir);
      ASSERT_EQ(c->resp, 0);
      if (!nearbound) {
        EXPECT_LT(error(dir, reference(0.02, 0.7, cw, r2, r2u, 0.05)), 1e-9) << cw;
      }
      EXPECT_LT(backward(dir, 0.02, 0.7, cw, r2, r2u, 0.05, m), 1e-13) << cw;
    }
    homslv_finish(&run);
    prepared = false;
  }
}

TEST_F(LpDirectionTest, StepsToTheBoundaryAreTheLargestFeasibleOnes) {
  prepare(false);
  homoptlp_ctx *c = &run.ctx;
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> any(-3.0, 3.0);
  // The point at step a along dir: the primal (x, xu, cone, tau, kappa) or
  // dual (s, su, cone, tau, kappa) side still feasible.
  auto feasible = [&](const homoptlp_dir &dir, double a, bool primal) {
    const double *v = primal ? c->x : c->s, *dv = primal ? dir.dx : dir.ds;
    const double *vu = primal ? c->xu : c->su, *dvu = primal ? dir.dxu : dir.dsu;
    for (int32_t j = 0; j < nl; ++j)
      if (v[j] + a * dv[j] < 0.0) return false;
    for (int32_t k = 0; k < nu; ++k)
      if (vu[k] + a * dvu[k] < 0.0) return false;
    double sq = 0.0;
    for (int32_t j = nl; j < n - 1; ++j) sq += (v[j] + a * dv[j]) * (v[j] + a * dv[j]);
    const double root = v[n - 1] + a * dv[n - 1];
    if (root < 0.0 || root * root < sq) return false;
    return c->tau + a * dir.dtau >= 0.0 && c->kappa + a * dir.dkappa >= 0.0;
  };
  for (int32_t trial = 0; trial < 20; ++trial) {
    homoptlp_dir dir = newdir();
    for (double *v : {dir.dx, dir.ds}) std::generate(v, v + n, [&] { return any(gen); });
    for (double *v : {dir.dxu, dir.dsu, dir.dyu}) std::generate(v, v + nu, [&] { return any(gen); });
    dir.dtau = any(gen);
    dir.dkappa = any(gen) * 1e-3;
    double ap = 0.0, ad = 0.0;
    homoptlp_conestep cs;
    homoptlp_maxstep(c, &dir, 1.0, &ap, &ad, &cs);
    for (const auto &[a, primal] : {std::pair{ap, true}, std::pair{ad, false}}) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << (primal ? " primal" : " dual"));
      EXPECT_GT(a, 0.0);
      EXPECT_LE(a, 1.0);
      EXPECT_TRUE(feasible(dir, a * (1.0 - 1e-12), primal));
      // The cone's bisection stops within 1e-4 of its boundary.
      if (a < 1.0) {
        EXPECT_FALSE(feasible(dir, a + 2e-4, primal));
      }
    }
  }
}

TEST_F(LpDirectionTest, StepsAndRangesOfTheLinearPartsForOtherCallers) {
  prepare(false);
  homoptlp_ctx *c = &run.ctx;
  homoptlp_dir dir = newdir();
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> any(-3.0, 3.0);
  for (double *v : {dir.dx, dir.ds}) std::generate(v, v + n, [&] { return any(gen); });
  for (double *v : {dir.dxu, dir.dsu}) std::generate(v, v + nu, [&] { return any(gen); });
  dir.dtau = 1.0;
  dir.dkappa = 0.0;
  double ap = 0.0, ad = 0.0, cp = 0.0, cd = 0.0;
  homoptlp_conestep cs;
  homoptlp_jointmaxstep(c, &dir, 1.0, &ap, &ad);
  homoptlp_maxstep(c, &dir, 1.0, &cp, &cd, &cs);
  // Without the cone's limits the linear parts alone give at least as much.
  EXPECT_GE(ap, cp);
  EXPECT_GE(ad, cd);
  EXPECT_EQ(homoptlp_primalmaxstep(c, c->x, c->xu, dir.dx, dir.dxu, 1.0), ap);
  // tau turning negative cuts both.
  dir.dtau = -2.0 * c->tau;
  homoptlp_jointmaxstep(c, &dir, 1.0, &ap, &ad);
  EXPECT_LE(ap, 0.5);
  EXPECT_LE(ad, 0.5);
  // Ranges of x over keys 2 and of s over keys 3.
  std::fill(c->skx, c->skx + n, 3);
  std::fill(c->sku, c->sku + nu, 3);
  double xmin = 0.0, xmax = 0.0, smin = 0.0, smax = 0.0;
  homoptlp_keyranges(c, &xmin, &xmax, &smin, &smax);
  EXPECT_EQ(xmin, DBL_MAX);
  EXPECT_EQ(xmax, 0.0);
  c->skx[1] = 2;
  homoptlp_keyranges(c, &xmin, &xmax, &smin, &smax);
  EXPECT_EQ(xmin, c->x[1]);
  EXPECT_EQ(xmax, c->x[1]);
  EXPECT_EQ(smax, std::max({c->s[0], c->s[2], c->s[3], c->su[0], c->su[1]}));
}

TEST(HomoptlpCorrector, WeightIsTheVertexOfTheTwoVariableProgram) {
  // The simplex starts on -v <= 0 and a <= 1 and checks only the listed
  // constraints: its vertex satisfies them all, is at least as far as the
  // best vertex that also keeps v >= 0 and a <= 1, and is that vertex when
  // it keeps them itself.
  std::mt19937 gen(21);
  std::uniform_real_distribution<double> pos(0.1, 2.0), any(-2.0, 2.0);
  int32_t bounded = 0;
  for (int32_t trial = 0; trial < 200; ++trial) {
    const int32_t count = 1 + trial % 6;
    std::vector<double> h(2 * count), g(2 * count), gc(2 * count);
    for (int32_t i = 0; i < 2 * count; ++i) h[i] = pos(gen), g[i] = any(gen), gc[i] = any(gen);
    double a = 0.0, v = 0.0;
    homoptlp_corrweight(count, h.data(), g.data(), gc.data(), &a, &v);
    std::vector<std::array<double, 3>> rows = {{0.0, -1.0, 0.0}, {1.0, 0.0, 1.0}};
    for (int32_t i = 0; i < 2 * count; ++i) rows.push_back({-g[i], -gc[i], h[i]});
    auto ok = [&](double x, double y, size_t first) {
      for (size_t k = first; k < rows.size(); ++k) {
        const auto &r = rows[k];
        if (r[0] * x + r[1] * y > r[2] + 1e-6 * std::fabs(r[2]) + 1e-12) return false;
      }
      return true;
    };
    double best = 0.0;
    for (size_t i = 0; i < rows.size(); ++i)
      for (size_t j = i + 1; j < rows.size(); ++j) {
        const double det = rows[i][0] * rows[j][1] - rows[i][1] * rows[j][0];
        if (std::fabs(det) < 1e-12) continue;
        const double x = (rows[i][2] * rows[j][1] - rows[i][1] * rows[j][2]) / det;
        const double y = (rows[i][0] * rows[j][2] - rows[i][2] * rows[j][0]) / det;
        if (ok(x, y, 0)) best = std::max(best, x);
      }
    SCOPED_TRACE(trial);
    EXPECT_TRUE(ok(a, v, 2));
    EXPECT_GE(a, best - 1e-9);
    if (v >= 0.0 && a <= 1.0) {
      ++bounded;
      EXPECT_NEAR(a, best, 1e-9 * std::max(1.0, best));
    }
  }
  EXPECT_GT(bounded, 100);
}

TEST(HomoptlpStatus, TestsOfOptimalityAndCertificates) {
  struct Case {
    const char *name;
    double pfeasf, dfeasf, relgap, cx, by, pfeasinff, dfeasinff;
    int32_t r, g;
    int32_t solsta;
  };
  // ptol = (nrmabu + 1) 1e-8 tau, dtol = (nrmall + 1) 1e-8 tau; kPtol and
  // kDtol in the table stand for them exactly.
  constexpr double kPtol = -1.0, kDtol = -2.0;
  const Case cases[] = {
      {"optimal", 1e-9, 1e-9, 1e-11, 1.0, 1.0, 1.0, 1.0, 0, 0, 1},
      {"primal tolerance reached exactly", kPtol, 1e-9, 1e-11, 1.0, 1.0, 1.0, 1.0, 0, 0, 1},
      {"dual tolerance reached exactly", 1e-9, kDtol, 1e-11, 1.0, 1.0, 1.0, 1.0, 0, 0, 0},
      {"gap too large", 1e-9, 1e-9, 1e-9, 1.0, 1.0, 1.0, 1.0, 0, 0, 0},
      {"gap relaxed by r > 0", 1e-9, 1e-9, 1e-9, 1.0, 1.0, 1.0, 1.0, 1, 0, 1},
      {"gap tightened by g < 0", 1e-9, 1e-9, 1e-11, 1.0, 1.0, 1.0, 1.0, 0, -1, 0},
      {"feasibility relaxed by g > 0", 1e-6, 1e-6, 1e-11, 1.0, 1.0, 1.0, 1.0, 0, 1, 1},
      {"dual infeasible", 1.0, 1.0, 1.0, -1.0, 0.0, 1e-10, 1.0, 0, 0, 6},
      {"primal infeasible", 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1e-10, 0, 0, 5},
      {"both, primal measure smaller", 1.0, 1.0, 1.0, -1.0, 1.0, 1e-10, 1e-11, 0, 0, 5},
      {"both, a tie goes to the dual", 1.0, 1.0, 1.0, -1.0, 1.0, 1e-10, 1e-10, 0, 0, 6},
      {"no sign, no certificate", 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0},
      {"NaN measures", NAN, NAN, NAN, NAN, NAN, NAN, NAN, 0, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    homoptlp_ctx c{};
    c.tolrpf = c.tolrdf = 1e-8;
    c.tolrgap = 1e-10;
    c.tolinfeas = 1e-8;
    c.tolrtigh = 100.0;
    c.tau = c.kappa = 1.0;
    c.normA = c.normc = c.normbu = 1.0;
    c.nrmabu = 1.0;
    c.nrmall = 2.0;
    c.objscale = 1.0;
    c.meas.pfeasf = k.pfeasf == kPtol ? (c.nrmabu + 1.0) * c.tolrpf * c.tau : k.pfeasf;
    c.meas.dfeasf = k.dfeasf == kDtol ? (c.nrmall + 1.0) * c.tolrdf * c.tau : k.dfeasf;
    c.meas.relgap = k.relgap;
    c.meas.cx = k.cx;
    c.meas.by = k.by;
    c.meas.pfeasinff = k.pfeasinff;
    c.meas.dfeasinff = k.dfeasinff;
    const int32_t found = homoptlp_checkstatus(&c, k.r, k.g);
    EXPECT_EQ(c.solsta, k.solsta);
    EXPECT_EQ(found, k.solsta != 0 ? 1 : 0);
    const int32_t prosta[7] = {0, 1, 0, 0, 0, 4, 5};
    EXPECT_EQ(c.prosta, prosta[k.solsta]);
  }
}

}  // namespace homoptlp_test

namespace homoptlp_test {

TEST_F(LpDirectionTest, RegularizedDirectionsSolveThePerturbedSystem) {
  // The regularized factorization solves the system with the scaling
  // bounded and the pivots floored: the direction misses the full system
  // by no more than a few regux^2 |dx| + reguy^2 |dy|.
  prepare(false);
  homoptlp_ctx *c = &run.ctx;
  for (int32_t level : {1, 2, 4}) {
    c->regulevel = level;
    homoptlp_scaling(c);
    homoptlp_dir aff = newdir();
    homoptlp_factor(c, &aff);
    ASSERT_EQ(c->resp, 0);
    Mat a, rhs;
    const std::vector<double> none(n, 0.0), noneu(nu, 0.0);
    const int32_t N = system(0.0, 1.0, 1.0, none, noneu, 0.0, &a, &rhs);
    const Mat z = flat(aff);
    double worst = 0.0, dmax = 0.0;
    for (double e : z) dmax = std::max(dmax, std::fabs(e));
    for (int32_t i = 0; i < N; ++i) {
      double r = -rhs[i];
      for (int32_t j = 0; j < N; ++j) r += a[i + static_cast<size_t>(j) * N] * z[j];
      worst = std::max(worst, std::fabs(r));
    }
    SCOPED_TRACE(level);
    EXPECT_LT(worst, 4.0 * (c->regux * c->regux + c->reguy * c->reguy) * dmax + 1e-12);
  }
}

}  // namespace homoptlp_test

namespace homoptlp_test {

TEST_F(LpDirectionTest, RefinementTurnsADirectionIntoTheOneOfAnotherStep) {
  // A direction for eta = 0.7 keeps the complementarity rows of any eta and
  // misses the linear rows of eta = 0.4 by 0.3 of the residuals: refining it
  // for 0.4 must land on that system's solution; an exact direction is left
  // as it is.
  prepare(false);
  homoptlp_ctx *c = &run.ctx;
  homoptlp_dir aff = newdir();
  homoptlp_factor(c, &aff);
  ASSERT_EQ(c->resp, 0);
  const std::vector<double> none(n, 0.0), noneu(nu, 0.0);
  const Mat want = reference(0.02, 0.4, 1.0, none, noneu, 0.0);
  homoptlp_dir dir = newdir();
  homoptlp_direction(c, nullptr, 0.02, 0.7, 1.0, &dir);
  ASSERT_EQ(c->resp, 0);
  EXPECT_GT(error(dir, want), 1e-3);
  homoptlp_refine(c, 0.4, &dir, 2);
  ASSERT_EQ(c->resp, 0);
  EXPECT_LT(error(dir, want), 1e-9);

  homoptlp_dir exact = newdir();
  homoptlp_direction(c, nullptr, 0.02, 0.4, 1.0, &exact);
  const Mat before = flat(exact);
  homoptlp_refine(c, 0.4, &exact, 2);
  EXPECT_EQ(flat(exact), before);
}

}  // namespace homoptlp_test

namespace homoptlp_test {

TEST_F(LpDirectionTest, KrylovRefinementSolvesWithAStaleFactor) {
  // A factor of another iterate's scaling preconditions this iterate's
  // system: two plain corrections leave the direction off, the Krylov
  // refinement lands on the solution. The bounds are the tolerances' (no
  // residuals of the iterate to scale them), so landing is to about 1e-9.
  prepare(false);
  homoptlp_ctx *c = &run.ctx;
  homoptlp_dir aff = newdir();
  homoptlp_factor(c, &aff);
  ASSERT_EQ(c->resp, 0);
  for (int32_t j = 0; j < nl; ++j) c->x[j] *= j % 2 ? 30.0 : 0.05;
  homoptlp_evaluate(c);
  ASSERT_EQ(c->resp, 0);
  c->meas.pfeasf = c->meas.dfeasf = c->meas.gfeasf = 0.0;
  const std::vector<double> none(n, 0.0), noneu(nu, 0.0);
  const Mat want = reference(0.02, 0.7, 1.0, none, noneu, 0.0);

  homoptlp_dir plain = newdir();
  homoptlp_direction(c, nullptr, 0.02, 0.7, 1.0, &plain);
  ASSERT_EQ(c->resp, 0);
  EXPECT_GT(homoptlp_refine(c, 0.7, &plain, 2), 1.0);
  EXPECT_GT(error(plain, want), 1e-6);

  homoptlp_dir dir = newdir();
  homoptlp_direction(c, nullptr, 0.02, 0.7, 1.0, &dir);
  const double left = homoptlp_krylovrefine(c, 0.7, &dir, HOMOPTLP_KRYLOVMAX, 2);
  ASSERT_EQ(c->resp, 0);
  EXPECT_LE(left, 1.0);
  EXPECT_LT(error(dir, want), 1e-8);
  // A direction within its bounds is left as it is.
  const Mat before = flat(dir);
  EXPECT_EQ(homoptlp_krylovrefine(c, 0.7, &dir, HOMOPTLP_KRYLOVMAX, 2), left);
  EXPECT_EQ(flat(dir), before);
}

}  // namespace homoptlp_test
