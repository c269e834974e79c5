// The dual simplex entry from the slack basis on small LPs with every kind
// of bound and on netlib problems, each outcome held against an
// independent check: an optimum by its primal and dual feasibility and
// equal objectives, a certificate by its Farkas or ray conditions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ctime>
#include <string>
#include <vector>

#include "lu/ludat.h"
#include "psimplextest.h"
#include "simplex/dsimplexcrash.h"
#include "simplex/dsimplexopt.h"
#include "simplex/dsimplexstart.h"
#include "simplex/dsimplexupd.h"

namespace dsimplexopttest {

using psimplextest::Problem;
using simplextest::Column;

constexpr int32_t LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX,
                  FR = SIMPLEX_BK_FR, RA = SIMPLEX_BK_RA;

struct Runner {
  simplextest::Env env;
  const Problem p;
  simplextest::Matrix A, At;
  simplex_param param = simplextest::defaultparam();
  simplex_info info;
  lu *o = nullptr;
  std::vector<int32_t> bkc, bkx, skc, skx, basis, iw1, iw2;
  std::vector<double> blc, buc, blx, bux, cc, cx, xc, xx, y, slc, suc, slx, sux, xb, wc, wx, dw1,
      dw2;
  int32_t prosta = 0, solsta = 0, selmode = 2;
  simplex_progressfn cb = nullptr;
  void *cbhandle = nullptr;

  explicit Runner(const Problem &prob)
      : p(prob), A(env, prob.m, prob.cols), info(simplextest::resetinfo(env.sys)) {
    At = A.transpose();
    const int32_t m = p.m, n = p.n;
    EXPECT_EQ(ludat_create(env.sys, m, m, &o), 0);
    if (std::getenv("KOVRA_RELPIV")) ludat_settol(o, LU_TOL_RELPIV, std::atof(std::getenv("KOVRA_RELPIV")));
    int64_t i1, i2, d1, d2;
    dsimplex_worksize(m, n, &i1, &i2, &d1, &d2);
    iw1.assign(i1, 0), iw2.assign(i2, 0), dw1.assign(d1, 0.0), dw2.assign(d2, 0.0);
    bkc = p.bkc, bkx = p.bkx, blc = p.blc, buc = p.buc, blx = p.blx, bux = p.bux;
    cc = p.cc, cx = p.cx;
    skc.assign(m, 0), skx.assign(n, 0), basis.assign(m, 0);
    xc.assign(m, 0.0), xx.assign(n, 0.0), y.assign(m, 0.0), slc.assign(m, 0.0);
    suc.assign(m, 0.0), slx.assign(n, 0.0), sux.assign(n, 0.0), xb.assign(m, 0.0);
    wc.assign(m, 1.0), wx.assign(n, 1.0);
    param.hotstart = 0;
    param.degen = 0;
  }
  ~Runner() { ludat_free(&o); }

  dsimplex_data data() {
    return dsimplex_data{env.sys, nullptr, &param, &info, 1, 1, 1.0, 0.0, 1, p.m, p.n, 0,
                         nullptr, cc.data(), cx.data(), A.a, At.a, bkc.data(), blc.data(),
                         buc.data(), bkx.data(), blx.data(), bux.data(), &prosta, &solsta,
                         skc.data(), skx.data(), xc.data(), xx.data(), y.data(), slc.data(),
                         suc.data(), slx.data(), sux.data(), basis.data(), xb.data(), &selmode,
                         wc.data(), wx.data(), o, cbhandle, cb,
                         static_cast<int64_t>(iw1.size()), iw1.data(),
                         static_cast<int64_t>(iw2.size()), iw2.data(),
                         static_cast<int64_t>(dw1.size()), dw1.data(),
                         static_cast<int64_t>(dw2.size()), dw2.data()};
  }
  void solve() {
    dsimplex_data d = data();
    dsimplex_optimize(&d);
  }
  int32_t iterations() const { return info.kindcount[2].iter; }
  // The run works on implied bounds of its own: the caller's stay as given,
  // bit for bit.
  bool boundsuntouched() const {
    auto same = [](const auto &a, const auto &b) {
      return a.size() == b.size() &&
             (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
    };
    return same(bkc, p.bkc) && same(blc, p.blc) && same(buc, p.buc) && same(bkx, p.bkx) &&
           same(blx, p.blx) && same(bux, p.bux);
  }
  double objective() const {
    double z = 0.0;
    for (int32_t i = 0; i < p.m; ++i) z += p.cc[i] * xc[i];
    for (int32_t j = 0; j < p.n; ++j) z += p.cx[j] * xx[j];
    return z;
  }
};

double rowact(const Problem &p, const std::vector<double> &x, int32_t i) {
  return psimplextest::rowdot(p, x, i);
}

// Everything an optimum must satisfy, from the problem data alone.
void checkoptimal(const Runner &r, double tol = 1e-6) {
  const Problem &p = r.p;
  const int32_t m = p.m, n = p.n;
  ASSERT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
  int32_t basic = 0;
  double scale = 1.0;
  for (double v : r.xx) scale = std::max(scale, std::fabs(v));
  std::vector<double> act(m, 0.0);
  for (int32_t j = 0; j < n; ++j)
    for (const auto &[i, v] : p.cols[j]) act[i] += v * r.xx[j];
  auto bounds = [&](int32_t bk, double l, double u, double x) {
    if (simplex_haslower(bk)) {
      EXPECT_GE(x, l - tol * (1.0 + std::fabs(l)));
    }
    if (simplex_hasupper(bk)) {
      EXPECT_LE(x, u + tol * (1.0 + std::fabs(u)));
    }
  };
  for (int32_t i = 0; i < m; ++i) {
    EXPECT_NEAR(act[i], r.xc[i], tol * (1.0 + std::fabs(act[i]))) << "row " << i;
    bounds(p.bkc[i], p.blc[i], p.buc[i], r.xc[i]);
    basic += r.skc[i] == SIMPLEX_SK_BS;
  }
  for (int32_t j = 0; j < n; ++j) {
    bounds(p.bkx[j], p.blx[j], p.bux[j], r.xx[j]);
    basic += r.skx[j] == SIMPLEX_SK_BS;
  }
  EXPECT_EQ(basic, m);
  // Dual: dc = cc + y = slc - suc, dx = c - A'y = slx - sux, signs by keys.
  double ymax = 1.0;
  for (double v : r.y) ymax = std::max(ymax, std::fabs(v));
  double dualobj = 0.0;
  auto dual = [&](int32_t sk, int32_t bk, double l, double u, double d, double sl, double su) {
    EXPECT_NEAR(sl - su, d, tol * ymax);
    EXPECT_GE(sl, -tol * ymax);
    EXPECT_GE(su, -tol * ymax);
    if (!simplex_haslower(bk)) {
      EXPECT_LE(sl, tol * ymax);
    }
    if (!simplex_hasupper(bk)) {
      EXPECT_LE(su, tol * ymax);
    }
    if (sk == SIMPLEX_SK_BS) {
      EXPECT_NEAR(d, 0.0, tol * ymax);
    }
    if (simplex_haslower(bk)) dualobj += sl * l;
    if (simplex_hasupper(bk)) dualobj -= su * u;
  };
  for (int32_t i = 0; i < m; ++i)
    dual(r.skc[i], p.bkc[i], p.blc[i], p.buc[i], p.cc[i] + r.y[i], r.slc[i], r.suc[i]);
  for (int32_t j = 0; j < n; ++j) {
    double d = p.cx[j];
    for (const auto &[i, v] : p.cols[j]) d -= v * r.y[i];
    dual(r.skx[j], p.bkx[j], p.blx[j], p.bux[j], d, r.slx[j], r.sux[j]);
  }
  const double z = r.objective();
  EXPECT_NEAR(dualobj, z, 1e-8 * (1.0 + std::fabs(z)) + tol * ymax * 0.0 + 1e-9 * scale);
}

// A Farkas row: y'A x - y's over the bounds cannot vanish. With the
// multipliers of the bounds, sum sl l - su u > 0 while c = 0 dual
// feasibility holds: slc - suc = y, slx - sux = -A'y.
void checkfarkas(const Runner &r) {
  const Problem &p = r.p;
  ASSERT_EQ(r.solsta, SIMPLEX_SOL_PRIMCER);
  EXPECT_EQ(r.prosta, SIMPLEX_PRO_PINFEAS);
  double scale = 1e-300, lhs = 0.0;
  for (double v : r.y) scale = std::max(scale, std::fabs(v));
  auto side = [&](int32_t bk, double l, double u, double d, double sl, double su) {
    EXPECT_NEAR(sl - su, d, 1e-8 * scale);
    EXPECT_GE(sl, -1e-8 * scale);
    EXPECT_GE(su, -1e-8 * scale);
    if (!simplex_haslower(bk)) {
      EXPECT_LE(sl, 1e-8 * scale);
    }
    if (!simplex_hasupper(bk)) {
      EXPECT_LE(su, 1e-8 * scale);
    }
    if (simplex_haslower(bk)) lhs += sl * l;
    if (simplex_hasupper(bk)) lhs -= su * u;
  };
  for (int32_t i = 0; i < p.m; ++i) side(p.bkc[i], p.blc[i], p.buc[i], r.y[i], r.slc[i], r.suc[i]);
  for (int32_t j = 0; j < p.n; ++j) {
    double d = 0.0;
    for (const auto &[i, v] : p.cols[j]) d -= v * r.y[i];
    side(p.bkx[j], p.blx[j], p.bux[j], d, r.slx[j], r.sux[j]);
  }
  EXPECT_GT(lhs, 1e-8 * scale);
}

// A ray: A xx = xc, c'xx < 0, and every bound the direction leaves holds.
void checkray(const Runner &r) {
  const Problem &p = r.p;
  ASSERT_EQ(r.solsta, SIMPLEX_SOL_DUALCER);
  EXPECT_EQ(r.prosta, SIMPLEX_PRO_DINFEAS);
  double scale = 1e-300, cd = 0.0;
  for (double v : r.xx) scale = std::max(scale, std::fabs(v));
  auto dir = [&](int32_t bk, double x) {
    if (simplex_haslower(bk)) {
      EXPECT_GE(x, -1e-8 * scale);
    }
    if (simplex_hasupper(bk)) {
      EXPECT_LE(x, 1e-8 * scale);
    }
  };
  for (int32_t i = 0; i < p.m; ++i) {
    EXPECT_NEAR(rowact(p, r.xx, i), r.xc[i], 1e-8 * scale);
    dir(p.bkc[i], r.xc[i]);
    cd += p.cc[i] * r.xc[i];
  }
  for (int32_t j = 0; j < p.n; ++j) {
    dir(p.bkx[j], r.xx[j]);
    cd += p.cx[j] * r.xx[j];
  }
  EXPECT_LT(cd, -1e-8 * scale);
}

Problem lp(int32_t m, std::vector<Column> cols, std::vector<int32_t> bkc, std::vector<double> blc,
           std::vector<double> buc, std::vector<int32_t> bkx, std::vector<double> blx,
           std::vector<double> bux, std::vector<double> c) {
  Problem p;
  p.m = m, p.n = static_cast<int32_t>(cols.size()), p.cols = std::move(cols);
  p.bkc = std::move(bkc), p.blc = std::move(blc), p.buc = std::move(buc);
  p.bkx = std::move(bkx), p.blx = std::move(blx), p.bux = std::move(bux);
  p.cx = std::move(c), p.cc.assign(m, 0.0);
  return p;
}

TEST(DualSimplexEntry, SmallLpsReachTheirOutcome) {
  {  // min -x1 - x2, x1 + 2 x2 <= 4, 3 x1 + x2 <= 6.
    Runner r(lp(2, {{{0, 1.0}, {1, 3.0}}, {{0, 2.0}, {1, 1.0}}}, {UP, UP}, {0, 0}, {4, 6},
                {LO, LO}, {0, 0}, {0, 0}, {-1, -1}));
    r.solve();
    EXPECT_TRUE(r.boundsuntouched());
    EXPECT_EQ(r.info.resp, 0);
    checkoptimal(r);
    EXPECT_NEAR(r.xx[0], 1.6, 1e-9);
    EXPECT_NEAR(r.xx[1], 1.2, 1e-9);
    EXPECT_NEAR(r.objective(), -2.8, 1e-9);
  }
  {  // x1 + x2 <= 1 and x1 + x2 >= 3.
    Runner r(lp(2, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}}, {UP, LO}, {0, 3}, {1, 0},
                {LO, LO}, {0, 0}, {0, 0}, {1, 1}));
    r.solve();
    EXPECT_TRUE(r.boundsuntouched());
    EXPECT_EQ(r.info.resp, 0);
    checkfarkas(r);
  }
  {  // min -x1, x1 - x2 <= 1.
    Runner r(lp(1, {{{0, 1.0}}, {{0, -1.0}}}, {UP}, {0}, {1}, {LO, LO}, {0, 0}, {0, 0}, {-1, 0}));
    r.solve();
    EXPECT_TRUE(r.boundsuntouched());
    EXPECT_EQ(r.info.resp, 0);
    checkray(r);
  }
  {  // Free, ranged and fixed variables and rows.
    Runner r(lp(3,
                {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {2, -1.0}}, {{1, 2.0}, {2, 1.0}},
                 {{0, 1.0}, {2, 1.0}}},
                {RA, FX, FR}, {1, 2, 0}, {5, 2, 0}, {FR, RA, LO, FX}, {0, -1, 0, 0.5},
                {0, 3, 0, 0.5}, {1, -2, 3, 1}));
    r.solve();
    EXPECT_TRUE(r.boundsuntouched());
    EXPECT_EQ(r.info.resp, 0);
    checkoptimal(r);
  }
  {  // No rows: every variable at its cheap bound.
    Runner r(lp(0, {{}, {}}, {}, {}, {}, {RA, LO}, {-1, 2}, {4, 0}, {-1, 3}));
    r.solve();
    EXPECT_TRUE(r.boundsuntouched());
    EXPECT_EQ(r.info.resp, 0);
    EXPECT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_EQ(r.xx[0], 4.0);
    EXPECT_EQ(r.xx[1], 2.0);
  }
}

// name -> optimum of dir/optima.tsv, in file order.
std::vector<std::pair<std::string, double>> readoptima(const std::string &dir) {
  std::vector<std::pair<std::string, double>> out;
  FILE *f = std::fopen((dir + "/optima.tsv").c_str(), "r");
  if (!f) return out;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    char name[128];
    double opt = 0.0;
    if (line[0] != '#' && std::sscanf(line, "%127s %lf", name, &opt) == 2) out.emplace_back(name, opt);
  }
  std::fclose(f);
  return out;
}

const std::string kData = std::string(KOVRA_TEST_DATA) + "/netlib";

TEST(DualSimplexEntry, NetlibFromTheSlackBasis) {
  const auto optima = readoptima(kData);
  ASSERT_GE(optima.size(), 30u);
  for (const auto &[name, optimum] : optima) {
    SCOPED_TRACE(name);
    simplextest::NetlibLp nl;
    ASSERT_TRUE(simplextest::readnetlib(kData + "/" + name + ".mps.gz", nl));
    Runner r(psimplextest::fromnetlib(nl));
    r.solve();
    EXPECT_EQ(r.info.resp, 0);
    EXPECT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_TRUE(r.boundsuntouched());
    EXPECT_NEAR(r.objective() + nl.cfix, optimum, 1e-8 * (1.0 + std::fabs(optimum)));
    if (r.solsta == SIMPLEX_SOL_OPTIMAL) checkoptimal(r);
  }
}


Problem netlib(const char *name, double *cfix = nullptr) {
  simplextest::NetlibLp nl;
  EXPECT_TRUE(simplextest::readnetlib(kData + "/" + name + ".mps.gz", nl));
  if (cfix) *cfix = nl.cfix;
  return psimplextest::fromnetlib(nl);
}

// Bounds scaled by 1e8 make basic values whose rounding noise lies above
// the polish's primal tolerance: rows the polish cannot confirm must end
// the polish, not feed bad events (none are allowed here).
TEST(DualSimplexEntry, PolishStopsAtTheNoiseOfLargeValues) {
  const double s = 1e8;
  double cfix = 0.0;
  Problem p = netlib("scorpion", &cfix);
  for (auto *v : {&p.blc, &p.buc, &p.blx, &p.bux})
    for (double &x : *v)
      if (std::fabs(x) < 1e30) x *= s;
  Runner r(p);
  r.param.maxsetbacks[2] = 0;
  r.solve();
  EXPECT_EQ(r.info.resp, 0);
  ASSERT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
  checkoptimal(r);
  const double z = s * (1878.1248227 - cfix);
  EXPECT_NEAR(r.objective(), z, 1e-8 * std::fabs(z));
}

// woodw is dual degenerate: without perturbation most steps are zero.
// Bound flips taken at a zero step only move the primal values; they made
// the run wander without end (hundreds of thousands of zero steps).
TEST(DualSimplexEntry, DegenerateWithoutPerturbationFinishes) {
  double cfix = 0.0;
  Runner r(netlib("woodw", &cfix));
  ASSERT_EQ(r.param.degen, 0);
  r.param.maxiter[2] = 20000;
  r.solve();
  EXPECT_EQ(r.info.resp, 0);
  ASSERT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
  checkoptimal(r);
  EXPECT_NEAR(r.objective() + cfix, 1.3044763331, 1e-8 * 2.3044763331);
}

// The costs come back at the optimum of the perturbed ones, where the
// basis is primal feasible. Here x1 and x2 both cover row 0 at costs 100
// and 100 + 2e-5; the perturbation raises the cost of the long column x1
// by 1.2e-4 to 2.5e-4 and that of x2 by at most 1e-5, so the perturbed
// optimum takes x2, and x1's true reduced cost -2e-5 is a sign its one
// bound cannot absorb. With a primal run to follow, the dual stops there
// with the primal feasible point and asks for it; it does not give that
// point up for its dual-infeasible phase (as it does on its own).
TEST(DualSimplexEntry, PerturbedOptimumLeftToThePrimal) {
  const Column x1 = {{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}, {5, 1.0}};
  const Problem p = lp(6, {x1, {{0, 1.0}}}, {LO, UP, UP, UP, UP, UP}, {1, 0, 0, 0, 0, 0},
                       {0, 10, 10, 10, 10, 10}, {LO, LO}, {0, 0}, {0, 0}, {100.0, 100.0 + 2e-5});
  for (const int32_t primalafter : {0, 1}) {
    SCOPED_TRACE(primalafter);
    Runner r(p);
    r.param.degen = 1;
    // Kept on the given bounds: implied ones would box the columns.
    r.param.lowerobjcutfinite = 1;
    r.param.lowerobjcut = -1e30;
    r.info.primalafterdual = primalafter;
    r.solve();
    EXPECT_EQ(r.info.resp, 0);
    EXPECT_EQ(r.cx, p.cx);
    if (primalafter) {
      EXPECT_EQ(r.solsta, SIMPLEX_SOL_PFEAS);
      EXPECT_EQ(r.info.cleanup, 1);
      EXPECT_EQ(r.info.primalclean, 1);
      EXPECT_EQ(r.info.kindcount[2].infiter, 0);
      EXPECT_EQ(r.skx[1], SIMPLEX_SK_BS);
      EXPECT_NEAR(r.objective(), 100.0 + 2e-5, 1e-12);
    } else {
      EXPECT_GT(r.info.kindcount[2].infiter, 0);
      checkoptimal(r);
      EXPECT_NEAR(r.objective(), 100.0, 1e-12);
    }
  }
}

// The passes that follow the run on implied bounds start from its optimum
// on the true costs: perturbing them afresh moved that optimum away, and
// every pass had to find it again.
TEST(DualSimplexEntry, PassesOnTheGivenBoundsKeepTheTrueCosts) {
  struct Watch {
    Runner *r;
    int32_t passes = 0, perturbed = 0;
    static int32_t cb(sysenv *, void *h, int32_t code, simplex_info *info) {
      Watch *w = static_cast<Watch *>(h);
      if (code == 49 && info->sbfix == 2) {
        ++w->passes;
        if (w->r->cc != w->r->p.cc || w->r->cx != w->r->p.cx) ++w->perturbed;
      }
      return 0;
    }
  };
  double cfix = 0.0;
  Runner r(netlib("grow7", &cfix));
  r.param.degen = 1;
  Watch w{&r};
  r.cb = Watch::cb;
  r.cbhandle = &w;
  r.solve();
  EXPECT_EQ(r.info.resp, 0);
  ASSERT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
  checkoptimal(r);
  EXPECT_NEAR(r.objective() + cfix, -47787811.815, 1e-8 * 47787811.815);
  EXPECT_GT(w.passes, 0);
  EXPECT_EQ(w.perturbed, 0);
}

// The progress monitor compares objectives across the two phases: a tiny
// dual infeasibility (x1, below the monitor's 1e-6 sum) takes one pivot of
// the dual-infeasible phase, the objective there is -5 (x2 at its upper
// bound), and the pivot for row 2 that follows raises it to about -4.999.
// Judged against a dual-infeasible phase that reported 0 instead, that
// rise looks like a fall of the objective and counts a set-back.
TEST(DualSimplexEntry, MonitorSeesTheObjectiveOfTheDualInfeasiblePhase) {
  Runner r(lp(3, {{{0, 1.0}}, {{1, 1.0}}, {{2, 1.0}}}, {UP, UP, LO}, {0, 0, 1}, {1, 10, 0},
              {LO, RA, LO}, {0, 0, 0}, {0, 5, 0}, {-1e-7, -1, 1e-3}));
  r.param.tols[2] = 1e-9;
  r.param.maxsetbacks[2] = 0;
  // Kept on the given bounds: implied ones would box x1.
  r.param.lowerobjcutfinite = 1;
  r.param.lowerobjcut = -1e30;
  r.solve();
  EXPECT_EQ(r.info.resp, 0);
  EXPECT_GT(r.info.kindcount[2].infiter, 0);
  EXPECT_EQ(r.info.kindcount[2].setbacks, 0);
  checkoptimal(r);
  EXPECT_NEAR(r.objective(), -1e-7 - 5.0 + 1e-3, 1e-12);
}

struct Events {
  std::vector<int32_t> codes;
  int32_t answer = 0;       // given from the call numbered `at` on
  size_t at = SIZE_MAX;
  static int32_t cb(sysenv *, void *h, int32_t code, simplex_info *) {
    Events *e = static_cast<Events *>(h);
    e->codes.push_back(code);
    return e->codes.size() > e->at ? e->answer : 0;
  }
};

TEST(DualSimplexEntry, StopsEventsAndRestoredSettings) {
  const Problem p = netlib("sc50a");
  {  // The iteration limit.
    Runner r(p);
    r.param.maxiter[2] = 5;
    r.solve();
    EXPECT_EQ(r.info.resp, SIMPLEX_MAXITER);
    EXPECT_EQ(r.iterations(), 5);
    EXPECT_NE(r.solsta, SIMPLEX_SOL_OPTIMAL);
  }
  {  // Events in order; a callback that answers 6 stops the run with 6.
    for (const size_t at : {SIZE_MAX, size_t{6}}) {
      Runner r(p);
      Events ev;
      ev.at = at, ev.answer = 6;
      r.cb = Events::cb, r.cbhandle = &ev;
      r.param.refactorfreq[2] = 17;
      int32_t limit0 = 0, limit1 = 0;
      ludat_getrefactorlimit(r.o, 1, &limit0);
      r.param.loglevel = 0;
      r.solve();
      ludat_getrefactorlimit(r.o, 1, &limit1);
      EXPECT_EQ(limit0, limit1);
      EXPECT_EQ(r.param.loglevel, 0);
      ASSERT_GE(ev.codes.size(), 5u);
      EXPECT_EQ(ev.codes[0], 45);
      EXPECT_EQ(ev.codes[1], 46);
      EXPECT_EQ(ev.codes[2], 47);
      for (size_t t = 3; t + 1 < ev.codes.size(); ++t) EXPECT_TRUE(ev.codes[t] == 48 || ev.codes[t] == 49);
      EXPECT_EQ(ev.codes.back(), 50);
      if (at == SIZE_MAX) {
        EXPECT_EQ(r.info.resp, 0);
        EXPECT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
      } else {
        EXPECT_EQ(r.info.resp, SIMPLEX_STOPPED);
      }
    }
  }
  {  // An upper cut-off below the optimum stops the rising dual objective.
    Runner r(p);
    r.param.upperobjcutfinite = 1;
    r.param.upperobjcut = -70.0;
    r.solve();
    EXPECT_EQ(r.info.resp, SIMPLEX_OBJCUT);
    EXPECT_EQ(r.info.objcuthigh, 1);
    Runner s(p);
    s.param.upperobjcutfinite = 1;
    s.param.upperobjcut = -60.0;  // above the optimum: no stop
    s.solve();
    EXPECT_EQ(s.info.resp, 0);
    EXPECT_EQ(s.solsta, SIMPLEX_SOL_OPTIMAL);
  }
  {  // No setback allowed: the first one ends the run with unknown statuses
    // (lotfi's perturbed run loses dual feasibility once).
    Runner r(netlib("lotfi"));
    r.param.maxsetbacks[2] = 0;
    r.param.degen = 1;
    r.solve();
    EXPECT_EQ(r.info.resp, SIMPLEX_SETBACKS);
    EXPECT_EQ(r.solsta, 0);
    EXPECT_EQ(r.prosta, 0);
  }
}

TEST(DualSimplexEntry, WarmStartsFromAFinishedRun) {
  for (const char *name : {"afiro", "sc50a", "boeing2"}) {
    SCOPED_TRACE(name);
    const Problem p = netlib(name);
    Runner r(p);
    r.solve();
    ASSERT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
    const double z = r.objective();
    const std::vector<int32_t> skc = r.skc, skx = r.skx;
    // The factored basis, then the keys alone, then keys with junk.
    for (const int32_t mode : {1, 4, 5, 6, 1}) {
      static int32_t round = 0;
      SCOPED_TRACE(mode);
      r.param.hotstart = mode;
      r.param.resetiter[2] = 1;
      if (mode != 1) ludat_invalidate(r.o);
      if (mode == 1 && ++round % 2 == 0) {
        // Keys a caller may hand over: 6 (infeasible) and out of range on
        // nonbasic entries, read as unknown and repaired.
        ludat_invalidate(r.o);
        for (int32_t j = 0; j < p.n; ++j)
          if (r.skx[j] != SIMPLEX_SK_BS) r.skx[j] = j % 2 ? SIMPLEX_SK_IF : 99;
      }
      r.solve();
      EXPECT_EQ(r.info.resp, 0);
      checkoptimal(r);
      EXPECT_NEAR(r.objective(), z, 1e-9 * (1.0 + std::fabs(z)));
      if (mode != 1 || round % 2 == 1) {
        EXPECT_EQ(r.iterations(), 0);
      }
    }
    // The alternative loop alone: a disturbed y comes back to a basis
    // whose reduced costs vanish (to the dual tolerance) on every basic
    // variable.
    for (const int32_t mode : {8, 9}) {
      for (double &v : r.y) v += 1e-3;
      for (int32_t i = 0; i < p.m; ++i) r.slc[i] = p.cc[i] + r.y[i], r.suc[i] = 0.0;
      for (int32_t j = 0; j < p.n; ++j) {
        r.slx[j] = p.cx[j], r.sux[j] = 0.0;
        for (const auto &[row, v] : p.cols[j]) r.slx[j] -= v * r.y[row];
      }
      r.param.hotstart = mode;
      r.solve();
      EXPECT_EQ(r.info.resp, 0);
      for (int32_t i = 0; i < p.m; ++i) {
        const int32_t j = r.basis[i];
        double dj = j < p.m ? p.cc[j] + r.y[j] : p.cx[j - p.m];
        if (j >= p.m)
          for (const auto &[row, v] : p.cols[j - p.m]) dj -= v * r.y[row];
        EXPECT_NEAR(dj, 0.0, r.param.tols[2]) << "mode " << mode << " position " << i;
      }
    }
  }
}

// The alternative loop from duals that leave a basic reduced cost on the
// activity of an x1 <= 4 row: moving it to zero is stopped by x1 a hair
// early, and the activity leaves with a reduced cost of about -1e-9. The
// move names the lower side, which its key lacks; it must leave at its
// upper bound.
TEST(DualSimplexEntry, AlternativeLoopLeavesAtABoundTheKeyHas) {
  // min -1e-9 x1, x1 <= 4, x1 >= 0.
  const Problem p = lp(1, {{{0, 1.0}}}, {UP}, {-1e30}, {4}, {LO}, {0}, {1e30}, {-1e-9});
  for (const int32_t mode : {8, 9}) {
    SCOPED_TRACE(mode);
    Runner r(p);
    r.skc = {SIMPLEX_SK_BS}, r.skx = {SIMPLEX_SK_LO}, r.basis = {0};
    r.xc = {0.0}, r.xx = {0.0};
    // y = -1: dc = -1 on the basic activity, dx = 1 - 1e-9.
    r.y = {-1.0}, r.slc = {-1.0}, r.slx = {1.0 - 1e-9};
    r.param.hotstart = mode;
    r.solve();
    EXPECT_EQ(r.info.resp, 0);
    EXPECT_EQ(r.basis[0], 1);  // x1 took the row's place
    EXPECT_EQ(r.skc[0], SIMPLEX_SK_UP);
    EXPECT_DOUBLE_EQ(r.xc[0], 4.0);
    EXPECT_DOUBLE_EQ(r.xx[0], 4.0);
  }
}

TEST(DualSimplexEntry, CertificateConfirmed) {
  Runner r(lp(3, {{{0, 1.0}, {1, 1.0}, {2, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 1.0}, {2, 2.0}}},
              {UP, LO, RA}, {0, 3, -1}, {1, 0, 1}, {LO, LO, RA}, {0, 0, -2}, {0, 0, 2},
              {1, 2, -1}));
  r.solve();
  EXPECT_EQ(r.info.resp, 0);
  checkfarkas(r);
  dsimplex_data d = r.data();
  const dsimplex_bounds bnd{r.bkc.data(), r.blc.data(), r.buc.data(), r.bkx.data(), r.blx.data(),
                            r.bux.data()};
  dsimplex_certify(&d, &bnd);
  EXPECT_EQ(r.info.resp, 0);
  checkfarkas(r);
}

// Every pricing rule with the perturbation on, and a repeated run that
// takes the same path to the same bits.
TEST(DualSimplexEntry, PricingRulesAndRepeatability) {
  std::map<std::string, double> optima;
  for (const auto &[name, v] : readoptima(kData)) optima[name] = v;
  for (const char *name : {"afiro", "sc105", "adlittle", "share2b", "boeing2", "scagr25",
                           "israel", "e226"}) {
    double cfix = 0.0;
    const Problem p = netlib(name, &cfix);
    const double optimum = optima.at(name);
    for (int32_t sel = 0; sel <= 4; ++sel) {
      SCOPED_TRACE(std::string(name) + " selection " + std::to_string(sel));
      Runner r(p);
      r.param.selection[2] = sel;
      r.param.degen = 1;
      r.solve();
      EXPECT_EQ(r.info.resp, 0);
      EXPECT_NEAR(r.objective() + cfix, optimum, 1e-8 * (1.0 + std::fabs(optimum)));
      if (r.solsta == SIMPLEX_SOL_OPTIMAL) checkoptimal(r);
      else ADD_FAILURE() << "solsta " << r.solsta;
    }
  }
  const Problem p = netlib("scfxm1");
  Runner a(p), b(p);
  a.param.degen = b.param.degen = 1;
  a.solve();
  b.solve();
  EXPECT_EQ(a.iterations(), b.iterations());
  EXPECT_EQ(a.basis, b.basis);
  EXPECT_EQ(std::memcmp(a.xx.data(), b.xx.data(), a.xx.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(a.y.data(), b.y.data(), a.y.size() * sizeof(double)), 0);
}

// The loop zeroes only the parts of its workspaces it reads before writing:
// whatever the caller's buffers hold, a run takes the same path to the same
// bits. Ranged rows, fixed columns and perturbation cover the loop's arrays.
TEST(DualSimplexEntry, WorkspaceContentsDoNotMatter) {
  for (const char *name : {"scfxm1", "boeing2", "etamacro"}) {
    SCOPED_TRACE(name);
    const Problem p = netlib(name);
    Runner a(p), b(p);
    a.param.degen = b.param.degen = 1;
    std::memset(b.iw1.data(), 0xA5, b.iw1.size() * sizeof(int32_t));
    std::memset(b.iw2.data(), 0xA5, b.iw2.size() * sizeof(int32_t));
    std::memset(b.dw1.data(), 0xA5, b.dw1.size() * sizeof(double));
    std::memset(b.dw2.data(), 0xA5, b.dw2.size() * sizeof(double));
    a.solve();
    b.solve();
    EXPECT_EQ(a.solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_EQ(a.iterations(), b.iterations());
    EXPECT_EQ(a.basis, b.basis);
    EXPECT_EQ(std::memcmp(a.xx.data(), b.xx.data(), a.xx.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(a.y.data(), b.y.data(), a.y.size() * sizeof(double)), 0);
  }
}

// The whole netlib collection, run when KOVRA_NETLIB_DIR names a folder
// with the problems and their optima.tsv (too slow for every check run).
// KOVRA_NETLIB_SELECT and KOVRA_NETLIB_DEGEN pick the pricing and the
// perturbation, KOVRA_NETLIB_CRASH and KOVRA_NETLIB_PHASEONE the crash and
// the dual phase-one method, KOVRA_NETLIB_SETBACKS the bad-event limit,
// KOVRA_NETLIB_ONLY a single problem.
TEST(DualSimplexEntry, WholeNetlibWhenGiven) {
  const char *dir = std::getenv("KOVRA_NETLIB_DIR");
  if (!dir) GTEST_SKIP() << "KOVRA_NETLIB_DIR not set";
  const char *only = std::getenv("KOVRA_NETLIB_ONLY");
  auto setting = [](const char *name, int32_t dflt) {
    return std::getenv(name) ? std::atoi(std::getenv(name)) : dflt;
  };
  const int32_t sel = setting("KOVRA_NETLIB_SELECT", 0), degen = setting("KOVRA_NETLIB_DEGEN", 1);
  const int32_t crash = setting("KOVRA_NETLIB_CRASH", 0), phaseone = setting("KOVRA_NETLIB_PHASEONE", 0);
  const auto optima = readoptima(dir);
  ASSERT_FALSE(optima.empty());
  for (const auto &[name, opt] : optima) {
    if (only && std::string(only) != name) continue;
    SCOPED_TRACE(name);
    simplextest::NetlibLp nl;
    ASSERT_TRUE(simplextest::readnetlib(std::string(dir) + "/" + name + ".mps.gz", nl));
    Runner r(psimplextest::fromnetlib(nl));
    r.param.selection[2] = sel;
    r.param.degen = degen;
    r.param.crash[2] = crash;
    r.param.dualphaseone = phaseone;
    r.param.maxsetbacks[2] = setting("KOVRA_NETLIB_SETBACKS", 200);
    if (setting("KOVRA_NETLIB_NOPREP", 0)) {
      // A cut-off that never stops keeps the run on the given bounds.
      r.param.lowerobjcutfinite = 1;
      r.param.lowerobjcut = -1e30;
    }
    const double t0 = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    r.solve();
    const double t1 = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    const double z = r.objective() + nl.cfix;
    const double rel = std::fabs(z - opt) / (1.0 + std::fabs(opt));
    std::printf("%-10s m %6d n %6d resp %2d solsta %d iter %7d time %8.3f relerr %.2e\n", name.c_str(),
                nl.m, nl.n, r.info.resp, r.solsta, r.iterations(), t1 - t0, rel);
    std::fflush(stdout);
    EXPECT_EQ(r.info.resp, 0);
    EXPECT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
    if (r.solsta == SIMPLEX_SOL_OPTIMAL) checkoptimal(r);
    EXPECT_TRUE(r.boundsuntouched());
    EXPECT_LE(rel, name == "pilot87" ? 1e-6 : 1e-8);
  }
}

// The dual crash (with the dual-value moves at 90) leaves every netlib
// outcome and objective as from the slack basis.
TEST(DualSimplexCrash, NetlibSameOutcomeAsWithoutCrash) {
  const auto optima = readoptima(kData);
  int64_t iter0 = 0, iter90 = 0;
  for (const auto &[name, optimum] : optima) {
    SCOPED_TRACE(name);
    simplextest::NetlibLp nl;
    ASSERT_TRUE(simplextest::readnetlib(kData + "/" + name + ".mps.gz", nl));
    const Problem p = psimplextest::fromnetlib(nl);
    double z[2];
    for (int32_t c = 0; c < 2; ++c) {
      Runner r(p);
      r.param.crash[2] = c ? 90 : 0;
      r.solve();
      EXPECT_EQ(r.info.resp, 0);
      EXPECT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
      if (r.solsta == SIMPLEX_SOL_OPTIMAL) checkoptimal(r);
      z[c] = r.objective() + nl.cfix;
      (c ? iter90 : iter0) += r.iterations();
      if (std::getenv("KOVRA_CRASH_LOG"))
        std::printf("%-10s crash %2d iter %6d\n", name.c_str(), c ? 90 : 0, r.iterations());
    }
    EXPECT_NEAR(z[1], z[0], 1e-8 * (1.0 + std::fabs(z[0])));
  }
  if (std::getenv("KOVRA_CRASH_LOG"))
    std::printf("iterations crash 0 %lld crash 90 %lld\n", static_cast<long long>(iter0),
                static_cast<long long>(iter90));
}

// Every phase-one method ends where the slack-basis start ends, with the
// real bounds, keys and costs bit-identical afterwards.
TEST(DualSimplexPhaseOne, NetlibSameOutcomeForEveryMethod) {
  const auto optima = readoptima(kData);
  for (const auto &[name, optimum] : optima) {
    simplextest::NetlibLp nl;
    ASSERT_TRUE(simplextest::readnetlib(kData + "/" + name + ".mps.gz", nl));
    const Problem p = psimplextest::fromnetlib(nl);
    double z0 = 0.0;
    for (int32_t method = 0; method <= 3; ++method) {
      SCOPED_TRACE(name + " method " + std::to_string(method));
      Runner r(p);
      r.param.dualphaseone = method;
      r.solve();
      EXPECT_EQ(r.info.resp, 0);
      EXPECT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
      if (r.solsta == SIMPLEX_SOL_OPTIMAL) checkoptimal(r);
      EXPECT_TRUE(r.bkc == p.bkc && r.bkx == p.bkx && r.cc == p.cc && r.cx == p.cx);
      EXPECT_EQ(std::memcmp(r.blc.data(), p.blc.data(), p.blc.size() * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(r.buc.data(), p.buc.data(), p.buc.size() * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(r.blx.data(), p.blx.data(), p.blx.size() * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(r.bux.data(), p.bux.data(), p.bux.size() * sizeof(double)), 0);
      const double z = r.objective() + nl.cfix;
      if (method == 0) z0 = z;
      EXPECT_NEAR(z, z0, 1e-8 * (1.0 + std::fabs(z0)));
      if (std::getenv("KOVRA_CRASH_LOG"))
        std::fprintf(stderr, "%-10s method %d iter %6d inf %6d\n", name.c_str(), method, r.iterations(),
                    r.info.kindcount[2].infiter);
    }
  }
}

TEST(DualSimplexCrash, PrioritiesAndLengthLimit) {
  struct Case {
    int32_t bk, len, m, prio;
  } cases[] = {{LO, 1, 50, 1},      {RA, 1, 50, 1},     {UP, 3, 50, 3},    {RA, 4, 50, 19},
               {LO, 5, 10, 15},     {LO, 5, 20, 14},    {LO, 5, 30, 13},   {LO, 5, 100, 12},
               {RA, 5, 10, 40},     {RA, 5, 20, 39},    {RA, 5, 30, 38},   {RA, 5, 100, 37}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.bk << " " << c.len << " " << c.m);
    EXPECT_EQ(dsimplex_crashprio(c.bk, c.len, c.m), c.prio);
  }
  EXPECT_EQ(dsimplex_crashlenlimit(249), 100);
  EXPECT_EQ(dsimplex_crashlenlimit(1000), 400);
}

// Off, nothing moves; from a hot start only the variables in the basis
// are counted.
TEST(DualSimplexCrash, OffAndHotStart) {
  Runner r(netlib("sc50a"));
  const int32_t m = r.p.m, n = r.p.n;
  for (int32_t i = 0; i < m; ++i) r.basis[i] = i, r.skc[i] = SIMPLEX_SK_BS;
  for (int32_t j = 0; j < n; ++j) r.skx[j] = SIMPLEX_SK_LO;
  r.y.assign(m, 0.5), r.slx.assign(n, -1.0);
  const auto skc = r.skc, basis = r.basis;
  const auto y = r.y, slx = r.slx;
  dsimplex_data d = r.data();
  const dsimplex_bounds b{r.bkc.data(), r.blc.data(), r.buc.data(),
                          r.bkx.data(), r.blx.data(), r.bux.data()};
  r.info.curkind = 2;
  int32_t changed = -1;
  r.param.crash[2] = 0;
  dsimplex_crash(&d, &b, &b, &changed);
  EXPECT_EQ(changed, 0);
  EXPECT_TRUE(r.skc == skc && r.basis == basis && r.y == y && r.slx == slx);
  r.param.crash[2] = 90;
  r.param.hotstart = 1;
  r.basis[3] = m + 2, r.basis[7] = m + 5;
  dsimplex_crash(&d, &b, &b, &changed);
  EXPECT_EQ(changed, 2);
  EXPECT_TRUE(r.y == y && r.slx == slx);
}

// From zero duals the reduced costs the dual crash leaves are c - A'y bit
// for bit: a -0 cost turns +0 when a product is -0 (a < 0) and stays -0
// otherwise.
TEST(DualSimplexCrash, ReducedCostsFromZeroDualsAreTheSums) {
  Runner r(lp(2, {{{0, -1.0}}, {{0, 1.0}, {1, 2.0}}, {{1, 1.0}}, {{0, 3.0}, {1, -1.0}}, {}},
              {UP, UP}, {0, 0}, {4, 6}, {LO, LO, LO, LO, LO}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0},
              {-0.0, -0.0, 0.0, 2.5, -0.0}));
  const int32_t m = r.p.m, n = r.p.n;
  for (int32_t i = 0; i < m; ++i) r.basis[i] = i, r.skc[i] = SIMPLEX_SK_BS;
  for (int32_t j = 0; j < n; ++j) r.skx[j] = SIMPLEX_SK_LO;
  r.slx.assign(n, 7.0);
  dsimplex_data d = r.data();
  const dsimplex_bounds b{r.bkc.data(), r.blc.data(), r.buc.data(),
                          r.bkx.data(), r.blx.data(), r.bux.data()};
  r.info.curkind = 2;
  r.param.crash[2] = 90;
  int32_t changed = -1;
  dsimplex_crash(&d, &b, &b, &changed);
  const double want[] = {0.0, -0.0, 0.0, 2.5, -0.0};
  for (int32_t j = 0; j < n; ++j) {
    EXPECT_EQ(r.slx[j], want[j]) << j;
    EXPECT_EQ(std::signbit(r.slx[j]), std::signbit(want[j])) << j;
  }
  EXPECT_EQ(r.y, std::vector<double>(m, 0.0));
}

// The small LPs of every kind of bound and outcome under every phase-one
// method; the begin event comes from the phase as well as the entry, and
// not at all from the phase without rows.
TEST(DualSimplexPhaseOne, SmallLpsAndEvents) {
  const Problem lps[] = {
      lp(2, {{{0, 1.0}, {1, 3.0}}, {{0, 2.0}, {1, 1.0}}}, {UP, UP}, {0, 0}, {4, 6}, {LO, LO},
         {0, 0}, {0, 0}, {-1, -1}),
      lp(2, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}}, {UP, LO}, {0, 3}, {1, 0}, {LO, LO},
         {0, 0}, {0, 0}, {1, 1}),
      lp(1, {{{0, 1.0}}, {{0, -1.0}}}, {UP}, {0}, {1}, {LO, LO}, {0, 0}, {0, 0}, {-1, 0}),
      lp(3, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {2, -1.0}}, {{1, 2.0}, {2, 1.0}}, {{0, 1.0}, {2, 1.0}}},
         {RA, FX, FR}, {1, 2, 0}, {5, 2, 0}, {FR, RA, LO, FX}, {0, -1, 0, 0.5}, {0, 3, 0, 0.5},
         {1, -2, 3, 1}),
      lp(2, {{{0, 1.0}}, {{1, 1.0}}}, {FX, RA}, {1, -1}, {1, 2}, {RA, FX}, {0, 2}, {4, 2}, {1, 1}),
  };
  for (size_t t = 0; t < std::size(lps); ++t) {
    double z0 = 0.0;
    for (int32_t method = 0; method <= 3; ++method) {
      SCOPED_TRACE(testing::Message() << "lp " << t << " method " << method);
      Runner r(lps[t]);
      Events e;
      r.cb = Events::cb, r.cbhandle = &e;
      r.param.dualphaseone = method;
      r.solve();
      EXPECT_EQ(r.info.resp, 0);
      // Method 3 adds the primal simplex's own begin event, unless implied
      // bounds box every variable and leave its stage nothing to solve
      // (lps 0, 3 and 4).
      const int32_t begins = method == 0 ? 1 : method == 3 && (t == 1 || t == 2) ? 3 : 2;
      EXPECT_EQ(std::count(e.codes.begin(), e.codes.end(), 45), begins);
      EXPECT_TRUE(r.bkc == r.p.bkc && r.bkx == r.p.bkx && r.blc == r.p.blc && r.buc == r.p.buc &&
                  r.blx == r.p.blx && r.bux == r.p.bux && r.cc == r.p.cc && r.cx == r.p.cx);
      if (t == 1) {
        checkfarkas(r);
      } else if (t == 2) {
        checkray(r);
      } else {
        checkoptimal(r);
        if (method == 0) z0 = r.objective();
        EXPECT_NEAR(r.objective(), z0, 1e-8 * (1.0 + std::fabs(z0)));
      }
    }
  }
  Runner r(lp(0, {{}, {}}, {}, {}, {}, {RA, LO}, {-1, 2}, {4, 0}, {-1, 3}));
  Events e;
  r.cb = Events::cb, r.cbhandle = &e;
  r.param.dualphaseone = 2;
  r.solve();
  EXPECT_EQ(std::count(e.codes.begin(), e.codes.end(), 45), 1);
  EXPECT_EQ(r.solsta, SIMPLEX_SOL_OPTIMAL);
  EXPECT_EQ(r.info.kindcount[2].infiter, 0);
}

// Memory running out anywhere in the crash or the phase one ends the run
// with the memory code, the problem restored and nothing leaked.
TEST(DualSimplexPhaseOne, AllocationFailures) {
  const Problem lps[] = {
      lp(3, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {2, -1.0}}, {{1, 2.0}, {2, 1.0}}, {{0, 1.0}, {2, 1.0}}},
         {RA, FX, FR}, {1, 2, 0}, {5, 2, 0}, {FR, RA, LO, FX}, {0, -1, 0, 0.5}, {0, 3, 0, 0.5},
         {1, -2, 3, 1}),
      netlib("afiro")};
  for (const Problem &p : lps)
    for (int32_t method = 1; method <= 3; ++method) {
      SCOPED_TRACE(testing::Message() << "m " << p.m << " method " << method);
      Runner r(p);
      auto call = [&] {
        r.info = simplextest::resetinfo(r.env.sys);
        r.param.hotstart = 0;
        r.param.dualphaseone = method;
        r.param.crash[2] = 90;
        r.skc.assign(p.m, 0), r.skx.assign(p.n, 0);
        r.xx.assign(p.n, 0.0), r.y.assign(p.m, 0.0);
        ludat_invalidate(r.o);
        r.solve();
        return r.info.resp;
      };
      const int32_t failed = simplextest::allocsweep(r.env, SIMPLEX_NOMEM, call, [&] {
        EXPECT_TRUE(r.bkc == p.bkc && r.bkx == p.bkx && r.blc == p.blc && r.buc == p.buc &&
                    r.blx == p.blx && r.bux == p.bux && r.cc == p.cc && r.cx == p.cx);
      });
      EXPECT_GT(failed, 0);
      if (r.solsta == SIMPLEX_SOL_OPTIMAL) checkoptimal(r);
    }
}

}  // namespace dsimplexopttest
