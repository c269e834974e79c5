// The optimize entry end to end, with a double of the interior point that
// writes a chosen iterate into the canonical problem: refusals, events and
// the user's stop, run codes and statuses, and the way back into the task's
// interior solution of hand-solved problems (the cone, ACC and bar-variable
// forms, minimizing and maximizing, solved as posed and through the dual).
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovradat.h"
#include "api/kovrainfo.h"
#include "conictask.h"
#include "optimize/conic/canonical.h"
#include "optimize/optconic.h"

namespace kovraopt_test {

const double kR2 = std::sqrt(2.0), kH = 1.0 / std::sqrt(2.0);

// What the double writes, and what it saw.
struct Iterate {
  int32_t code = 0, prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS, solsta = KVR_SOL_STA_OPTIMAL;
  int32_t rows = -1, cols = -1;  // expected canonical sizes (-1: not checked)
  std::vector<double> x, y, conedual, barx, bars, slotdual;
  double pobj = 0, dobj = 0;
  bool progress = false;  // raise one iteration event
  void (*measure)(intpnt_stats *) = nullptr;  // writes measures into the statistics
  // Seen by the double.
  int32_t calls = 0, purify = -1;
  double tolpfeas = 0, toldfeas = 0;
  std::string statname;
};
Iterate *current = nullptr;

int32_t fakeintpnt(const optconic_env *env, canonical *can, intpnt_param *param,
                   intpnt_stats *stats, intpnt_callbackfn cbfunc, void *cbhandle) {
  Iterate &it = *current;
  ++it.calls;
  it.purify = param->purify;
  it.tolpfeas = param->tolpfeas;
  it.toldfeas = param->toldfeas;
  it.statname = env->statname;
  if (it.rows >= 0) {
    EXPECT_EQ(can->numrow, it.rows);
  }
  if (it.cols >= 0) {
    EXPECT_EQ(can->numcol, it.cols);
  }
  auto put = [](const std::vector<double> &v, double *to, int64_t n) {
    if (to) std::fill(to, to + n, 0.0);
    for (size_t k = 0; k < v.size() && static_cast<int64_t>(k) < n; ++k) to[k] = v[k];
  };
  put(it.x, can->x, can->numcol);
  put(it.y, can->y, can->numrow);
  // The cone duals cover the cone part of the columns only.
  put(it.conedual, can->conedual,
      can->numcone > 0 ? can->conebeg[can->numcone] - can->conebeg[0] : 0);
  put(it.barx, can->barx, conic_barpacked(can));
  put(it.bars, can->bars, conic_barpacked(can));
  put(it.slotdual, can->slotdual, conic_numslot(can));
  if (can->slotprimal) std::fill(can->slotprimal, can->slotprimal + conic_numslot(can), 0.0);
  can->prosta = it.prosta;
  can->solsta = it.solsta;
  stats->istat[36] = 7;
  stats->dstat[1] = it.pobj;
  stats->dstat[2] = it.dobj;
  if (it.measure) it.measure(stats);
  if (it.progress) {
    const int32_t answer = cbfunc(cbhandle, 5, stats);
    if (answer != 0) return answer;
  }
  return it.code;
}

// Events the host's progress callback received, and the answer it gives.
struct Events {
  std::vector<int32_t> seen;
  int32_t stopat = -1;
  static int32_t KVR_CALL fn(kvrtask_t, void *h, int32_t code, const double *, const int32_t *,
                             const int64_t *) {
    auto *self = static_cast<Events *>(h);
    self->seen.push_back(code);
    return code == self->stopat ? 1 : 0;
  }
  int32_t index(int32_t code) const {
    auto p = std::find(seen.begin(), seen.end(), code);
    return p == seen.end() ? -1 : static_cast<int32_t>(p - seen.begin());
  }
};

class Optimize : public conictask::TaskFixture {
 protected:
  void SetUp() override {
    conictask::TaskFixture::SetUp();
    current = &it;
    optconic_intpnt = fakeintpnt;
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PRESOLVE_USE, KVR_PRESOLVE_MODE_OFF), KVR_RES_OK);
    ASSERT_EQ(KVR_putcallbackfunc(task, Events::fn, &ev), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_AUTO_UPDATE_SOL_INFO, KVR_ON), KVR_RES_OK);
  }
  void TearDown() override {
    optconic_intpnt = optconic_defaultintpnt;
    current = nullptr;
    conictask::TaskFixture::TearDown();
  }
  // minimize t subject to x + y = 2 and (t, x, y) in the quadratic cone:
  // t = sqrt 2 at x = y = 1; the row's dual is 1/sqrt 2 and the cone's dual
  // (1, -1/sqrt 2, -1/sqrt 2).
  void socp(bool oldcone) {
    ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
    for (int32_t j = 0; j < 3; ++j) KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30);
    KVR_putcj(task, 0, 1.0);
    KVR_putaij(task, 0, 1, 1.0);
    KVR_putaij(task, 0, 2, 1.0);
    KVR_putconbound(task, 0, KVR_BK_FX, 2, 2);
    if (oldcone) {
      const int32_t mem[] = {0, 1, 2};
      ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 3, mem), KVR_RES_OK);
      return;
    }
    int64_t dom = 0;
    ASSERT_EQ(KVR_appendquadraticconedomain(task, 3, &dom), KVR_RES_OK);
    ASSERT_EQ(KVR_appendafes(task, 3), KVR_RES_OK);
    for (int32_t j = 0; j < 3; ++j) ASSERT_EQ(KVR_putafefentry(task, j, j, 1.0), KVR_RES_OK);
    ASSERT_EQ(KVR_appendaccseq(task, dom, 3, 0, nullptr), KVR_RES_OK);
  }
  // The canonical iterate of socp(true) as posed: three cone columns, one row.
  void socpiterate() {
    it.rows = 1;
    it.cols = 3;
    it.x = {kR2, 1, 1};
    it.y = {kH};
    it.conedual = {1, -kH, -kH};
    it.pobj = it.dobj = kR2;
  }
  double dinf(KVRdinfitem_enum k) {
    double v = 0;
    EXPECT_EQ(KVR_getdouinf(task, k, &v), KVR_RES_OK);
    return v;
  }
  int32_t iinf(KVRiinfitem_enum k) {
    int32_t v = 0;
    EXPECT_EQ(KVR_getintinf(task, k, &v), KVR_RES_OK);
    return v;
  }
  void statuses(int32_t prosta, int32_t solsta) {
    int32_t p = -1, s = -1;
    ASSERT_EQ(KVR_getprosta(task, KVR_SOL_ITR, &p), KVR_RES_OK);
    ASSERT_EQ(KVR_getsolsta(task, KVR_SOL_ITR, &s), KVR_RES_OK);
    EXPECT_EQ(p, prosta);
    EXPECT_EQ(s, solsta);
  }
  std::vector<double> xx() {
    std::vector<double> v(3);
    EXPECT_EQ(KVR_getxx(task, KVR_SOL_ITR, v.data()), KVR_RES_OK);
    return v;
  }
  Iterate it;
  Events ev;
};

void near(const std::vector<double> &got, const std::vector<double> &want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << k;
}

TEST_F(Optimize, ConeTaskComesBackOptimalMinimizingAndMaximizing) {
  socp(true);
  socpiterate();
  for (int32_t sense : {KVR_OBJECTIVE_SENSE_MINIMIZE, KVR_OBJECTIVE_SENSE_MAXIMIZE}) {
    SCOPED_TRACE(sense);
    const double s = sense == KVR_OBJECTIVE_SENSE_MINIMIZE ? 1.0 : -1.0;
    // Maximizing -t is the same problem: the optimizer sees the same data.
    ASSERT_EQ(KVR_putobjsense(task, sense), KVR_RES_OK);
    ASSERT_EQ(KVR_putcj(task, 0, s), KVR_RES_OK);
    KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
    ASSERT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
    EXPECT_EQ(trm, KVR_RES_OK);
    statuses(KVR_PRO_STA_PRIM_AND_DUAL_FEAS, KVR_SOL_STA_OPTIMAL);
    near(xx(), {kR2, 1, 1}, 1e-15);
    double y = 0, snx[3];
    ASSERT_EQ(KVR_getyslice(task, KVR_SOL_ITR, 0, 1, &y), KVR_RES_OK);
    EXPECT_NEAR(y, s * kH, 1e-15);
    ASSERT_EQ(KVR_getsnx(task, KVR_SOL_ITR, snx), KVR_RES_OK);
    near({snx[0], snx[1], snx[2]}, {s, -s * kH, -s * kH}, 1e-15);
    // The information items: the optimizer's measures with the task's sign,
    // and the solution's own evaluation.
    EXPECT_EQ(iinf(KVR_IINF_INTPNT_ITER), 7);
    EXPECT_EQ(iinf(KVR_IINF_INTPNT_SOLVE_DUAL), 0);
    EXPECT_DOUBLE_EQ(dinf(KVR_DINF_INTPNT_PRIMAL_OBJ), s * kR2);
    EXPECT_NEAR(dinf(KVR_DINF_SOL_ITR_PRIMAL_OBJ), s * kR2, 1e-15);
    EXPECT_NEAR(dinf(KVR_DINF_SOL_ITR_DUAL_OBJ), s * kR2, 1e-15);
    for (auto k : {KVR_DINF_SOL_ITR_PVIOLCON, KVR_DINF_SOL_ITR_PVIOLCONES,
                   KVR_DINF_SOL_ITR_DVIOLCON, KVR_DINF_SOL_ITR_DVIOLVAR,
                   KVR_DINF_SOL_ITR_DVIOLCONES})
      EXPECT_LE(dinf(k), 1e-15) << k;
    EXPECT_EQ(iinf(KVR_IINF_OPTIMIZE_RESPONSE), KVR_RES_OK);
  }
}

TEST_F(Optimize, AccTaskComesBackWithTheConeDual) {
  socp(false);
  // The ACC adds three rows s = (t, x, y) and three cone columns; t, x, y
  // are free and join a quadratic cone behind a new head column.
  it.rows = 4;
  it.cols = 7;
  it.x = {kR2, 1, 1, 2, kR2, 1, 1};
  it.y = {kH, 1, -kH, -kH};
  it.conedual = {1, -kH, -kH, 0, 0, 0, 0};
  ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
  statuses(KVR_PRO_STA_PRIM_AND_DUAL_FEAS, KVR_SOL_STA_OPTIMAL);
  near(xx(), {kR2, 1, 1}, 1e-15);
  std::vector<double> doty(3);
  ASSERT_EQ(KVR_getaccdoty(task, KVR_SOL_ITR, 0, doty.data()), KVR_RES_OK);
  near(doty, {1, -kH, -kH}, 1e-15);
  EXPECT_NEAR(dinf(KVR_DINF_SOL_ITR_DUAL_OBJ), kR2, 1e-15);
  for (auto k : {KVR_DINF_SOL_ITR_PVIOLACC, KVR_DINF_SOL_ITR_DVIOLACC, KVR_DINF_SOL_ITR_DVIOLVAR})
    EXPECT_LE(dinf(k), 1e-15) << k;
}

// Exponential, power and geometric-mean ACCs over free variables x, some of
// them fixed by rows, minimizing one member. The optimizer sees the free x in
// a quadratic cone behind a new head column h (dual zero), then the cone
// members as columns tied to x by the ACC's rows; the double returns the
// hand-solved canonical optimum and the task must get it back.
struct ConeCase {
  const char *name;
  int32_t n;                      // ACC dimension = variables
  std::vector<double> fixed;      // rows x_{first + k} = fixed[k]
  int32_t first, objvar;          // first fixed variable; minimize -x_objvar (or +x0)
  double cost;
  std::vector<double> xx, y, doty;  // the task's solution
  double obj;
  std::vector<double> x, cany, conedual;  // the canonical iterate
};

TEST_F(Optimize, ExponentialPowerAndGeometricMeanAccs) {
  const double e = std::exp(1.0);
  const std::vector<ConeCase> cases = {
      // x0 >= x1 exp(x2 / x1) with x1 = x2 = 1: x0 = e; the cone's dual (1, 0, -e).
      {"exponential", 3, {1, 1}, 1, 0, 1.0, {e, 1, 1}, {0, e}, {1, 0, -e}, e,
       {3, e, 1, 1, e, 1, 1}, {0, e, 1, 0, -e}, {0, 0, 0, 0, 1, 0, -e}},
      // x0^(1/4) x1^(3/4) >= |x2| with x0 = 16, x1 = 1: x2 = 2; the dual
      // (1/32, 3/2, -1) is the gradient of the cone's function.
      {"power", 3, {16, 1}, 0, 2, -1.0, {16, 1, 2}, {-1.0 / 32, -1.5}, {1.0 / 32, 1.5, -1}, -2,
       {17, 16, 1, 2, 16, 1, 2}, {-1.0 / 32, -1.5, 1.0 / 32, 1.5, -1}, {0, 0, 0, 0, 1.0 / 32, 1.5, -1}},
      // sqrt(x0 x1) >= |x2| with x0 = 4, x1 = 1 is the rotated cone 2 u0 u1 >=
      // u2^2 of u = (x0, x1) / sqrt 2, x2: x2 = 2.
      {"geometric mean of two", 3, {4, 1}, 0, 2, -1.0, {4, 1, 2}, {-0.25, -1}, {0.25, 1, -1}, -2,
       {5, 4, 1, 2, 2 * kR2, kH, 2}, {-0.25, -1, 0.25, 1, -1},
       {0, 0, 0, 0, 1 / (2 * kR2), kR2, -1}},
      // (x0 x1 x2)^(1/3) >= |x3| with x = (1, 2, 4): x3 = 2, through the
      // rotated cone of u = (x1, x2) / sqrt 2, t and the power cone (x0, t, x3)
      // with exponent 1/3, t = sqrt(x1 x2) = 2 sqrt 2.
      {"geometric mean of three", 4, {1, 2, 4}, 0, 3, -1.0, {1, 2, 4, 2},
       {-2.0 / 3, -1.0 / 3, -1.0 / 6}, {2.0 / 3, 1.0 / 3, 1.0 / 6, -1}, -2,
       {6, 1, 2, 4, 2, kR2, 2 * kR2, 2 * kR2, 1, 2 * kR2, 2},
       {-2.0 / 3, -1.0 / 3, -1.0 / 6, 2.0 / 3, 1.0 / 3, 1.0 / 6, -1, -kR2 / 3},
       {0, 0, 0, 0, 0, kR2 / 3, kR2 / 6, -kR2 / 3, 2.0 / 3, kR2 / 3, -1}},
  };
  for (const ConeCase &c : cases) {
    SCOPED_TRACE(c.name);
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_PRESOLVE_USE, KVR_PRESOLVE_MODE_OFF), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_AUTO_UPDATE_SOL_INFO, KVR_ON), KVR_RES_OK);
    const int32_t n = c.n, m = static_cast<int32_t>(c.fixed.size());
    ASSERT_EQ(KVR_appendvars(t, n), KVR_RES_OK);
    for (int32_t j = 0; j < n; ++j) KVR_putvarbound(t, j, KVR_BK_FR, -1e30, 1e30);
    KVR_putcj(t, c.objvar, c.cost);
    ASSERT_EQ(KVR_appendcons(t, m), KVR_RES_OK);
    for (int32_t i = 0; i < m; ++i) {
      KVR_putaij(t, i, c.first + i, 1.0);
      KVR_putconbound(t, i, KVR_BK_FX, c.fixed[i], c.fixed[i]);
    }
    int64_t dom = 0;
    if (std::string(c.name) == "exponential") {
      ASSERT_EQ(KVR_appendprimalexpconedomain(t, &dom), KVR_RES_OK);
    } else if (std::string(c.name) == "power") {
      const double alpha[] = {1, 3};
      ASSERT_EQ(KVR_appendprimalpowerconedomain(t, 3, 2, alpha, &dom), KVR_RES_OK);
    } else {
      ASSERT_EQ(KVR_appendprimalgeomeanconedomain(t, n, &dom), KVR_RES_OK);
    }
    ASSERT_EQ(KVR_appendafes(t, n), KVR_RES_OK);
    for (int32_t j = 0; j < n; ++j) ASSERT_EQ(KVR_putafefentry(t, j, j, 1.0), KVR_RES_OK);
    ASSERT_EQ(KVR_appendaccseq(t, dom, n, 0, nullptr), KVR_RES_OK);
    it = Iterate{};
    it.rows = static_cast<int32_t>(c.cany.size());
    it.cols = static_cast<int32_t>(c.x.size());
    it.x = c.x;
    it.y = c.cany;
    it.conedual = c.conedual;
    ASSERT_EQ(KVR_optimize(t), KVR_RES_OK);
    int32_t p = -1, s = -1;
    KVR_getprosta(t, KVR_SOL_ITR, &p);
    KVR_getsolsta(t, KVR_SOL_ITR, &s);
    EXPECT_EQ(p, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(s, KVR_SOL_STA_OPTIMAL);
    std::vector<double> xx(n), y(m), doty(n);
    ASSERT_EQ(KVR_getxx(t, KVR_SOL_ITR, xx.data()), KVR_RES_OK);
    ASSERT_EQ(KVR_gety(t, KVR_SOL_ITR, y.data()), KVR_RES_OK);
    ASSERT_EQ(KVR_getaccdoty(t, KVR_SOL_ITR, 0, doty.data()), KVR_RES_OK);
    near(xx, c.xx, 1e-14);
    near(y, c.y, 1e-14);
    near(doty, c.doty, 1e-14);
    auto info = [&](KVRdinfitem_enum k) {
      double v = 0;
      EXPECT_EQ(KVR_getdouinf(t, k, &v), KVR_RES_OK);
      return v;
    };
    EXPECT_NEAR(info(KVR_DINF_SOL_ITR_PRIMAL_OBJ), c.obj, 1e-14);
    EXPECT_NEAR(info(KVR_DINF_SOL_ITR_DUAL_OBJ), c.obj, 1e-14);
    for (auto k : {KVR_DINF_SOL_ITR_PVIOLCON, KVR_DINF_SOL_ITR_PVIOLACC,
                   KVR_DINF_SOL_ITR_DVIOLVAR, KVR_DINF_SOL_ITR_DVIOLACC})
      EXPECT_LE(info(k), 1e-12) << k;
    KVR_deletetask(&t);
  }
}

// With presolve on, a problem it leaves alone is solved and postsolved to the
// same solution; one it settles (every variable fixed) never reaches the
// interior point.
TEST_F(Optimize, PresolveRunsAroundTheOptimizer) {
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PRESOLVE_USE, KVR_PRESOLVE_MODE_ON), KVR_RES_OK);
  socp(true);
  // A bound on one member keeps the two members of the row apart, so
  // that presolve leaves the task to the interior point.
  ASSERT_EQ(KVR_putvarbound(task, 2, KVR_BK_RA, -10, 10), KVR_RES_OK);
  socpiterate();
  ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
  EXPECT_EQ(it.calls, 1);
  statuses(KVR_PRO_STA_PRIM_AND_DUAL_FEAS, KVR_SOL_STA_OPTIMAL);
  near(xx(), {kR2, 1, 1}, 1e-15);
  EXPECT_NEAR(dinf(KVR_DINF_SOL_ITR_DUAL_OBJ), kR2, 1e-15);

  kvrtask_t t = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_CONIC), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_PRESOLVE_USE, KVR_PRESOLVE_MODE_ON), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(t, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(t, 0, KVR_BK_FX, 1, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(t, 1, KVR_BK_FX, 2, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(t, 0, 3), KVR_RES_OK);
  it = Iterate{};
  ASSERT_EQ(KVR_optimize(t), KVR_RES_OK);
  EXPECT_EQ(it.calls, 0);
  int32_t p = -1, s = -1;
  KVR_getprosta(t, KVR_SOL_ITR, &p);
  KVR_getsolsta(t, KVR_SOL_ITR, &s);
  EXPECT_EQ(p, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  EXPECT_EQ(s, KVR_SOL_STA_OPTIMAL);
  std::vector<double> x(2);
  KVR_getxx(t, KVR_SOL_ITR, x.data());
  near(x, {1, 2}, 0);
  double pobj = 0;
  ASSERT_EQ(KVR_getprimalobj(t, KVR_SOL_ITR, &pobj), KVR_RES_OK);
  EXPECT_EQ(pobj, 3);
  KVR_deletetask(&t);
}

// What presolve and the interior point measured reaches the information
// items and the private statistics, each by its meaning.
TEST_F(Optimize, MeasuresReachTheTask) {
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PRESOLVE_USE, KVR_PRESOLVE_MODE_ON), KVR_RES_OK);
  socp(true);
  // A bound on one member keeps the two members of the row apart, so
  // that presolve leaves the task to the interior point.
  ASSERT_EQ(KVR_putvarbound(task, 2, KVR_BK_RA, -10, 10), KVR_RES_OK);
  socpiterate();
  it.measure = [](intpnt_stats *st) {
    st->istat[8] = 1;   // cone blocks
    st->istat[11] = 1;  // quadratic cones
    st->istat[22] = 2;  // factor: singular Schur pivots
    st->istat[23] = 5;  // factor: sparse dimension
    st->istat[25] = 6;  // factor: dense dimension
    st->istat[37] = 9;  // factorizations
    st->istat[40] = 4;  // refinement steps
    st->lstat[2] = 11;  // factor nonzeros before and after
    st->lstat[3] = 12;
    st->dstat[3] = 0.01;  // mu
    workcount_seti64(&st->work[3], 1000);  // factor flops
    workcount_seti64(&st->work[9], 77);    // bar Schur flops
    workcount_seti64(&st->work[24], 500);  // the flop model of an iteration
    st->time[9] = 0.25;                    // ordering
    st->time[18] = 0.5;                    // factorizations
    st->ticks[4] = 2000000000;             // sparse semidefinite update, in nanoseconds
  };
  ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
  kvrtaskt *t = task;
  // Presolve saw the built problem: one fixed row, two free columns and a
  // ranged one.
  EXPECT_EQ(kovrainfo_getistat(t, KVR_IINF_PRIVATE_PRESOLVE_NUMCON), 1);
  EXPECT_EQ(kovrainfo_getistat(t, KVR_IINF_PRIVATE_PRESOLVE_NUMCFX), 1);
  EXPECT_EQ(kovrainfo_getistat(t, KVR_IINF_PRIVATE_PRESOLVE_NUMVAR), 3);
  EXPECT_EQ(kovrainfo_getistat(t, KVR_IINF_PRIVATE_PRESOLVE_NUMVFR), 2);
  EXPECT_EQ(kovrainfo_getistat(t, KVR_IINF_PRIVATE_PRESOLVE_NUMVRA), 1);
  EXPECT_EQ(kovrainfo_getistat(t, KVR_IINF_PRIVATE_PRESOLVE_NUMNZA), 2);
  EXPECT_EQ(kovrainfo_getistat(t, KVR_IINF_PRIVATE_PRESOLVE_FNUMVAR), 3);
  EXPECT_GT(dinf(KVR_DINF_PRESOLVE_TIME), 0.0);
  // The interior point's measures.
  EXPECT_EQ(kovrainfo_getistat(t, KVR_IINF_PRIVATE_INTPNT_NUMCONE), 1);
  EXPECT_EQ(kovrainfo_getistat(t, KVR_IINF_PRIVATE_INTPNT_NUMQCONES), 1);
  EXPECT_EQ(kovrainfo_getistat(t, KVR_IINF_PRIVATE_INTPNT_FACTOR_SCHUR_NUM_SINGULAR), 2);
  EXPECT_EQ(kovrainfo_getistat(t, KVR_IINF_PRIVATE_INTPNT_FACTOR_DIM), 5);
  EXPECT_EQ(iinf(KVR_IINF_INTPNT_FACTOR_DIM_DENSE), 6);
  EXPECT_EQ(kovrainfo_getistat(t, KVR_IINF_PRIVATE_INTPNT_FACTOR_NUM), 9);
  EXPECT_EQ(kovrainfo_getistat(t, KVR_IINF_PRIVATE_INTPNT_NUM_REF_STEPS), 4);
  EXPECT_EQ(kovrainfo_getlstat(t, KVR_LIINF_PRIVATE_INTPNT_FACTOR_NUM_NZ_BEFORE), 11);
  EXPECT_EQ(kovrainfo_getlstat(t, KVR_LIINF_PRIVATE_INTPNT_FACTOR_NUM_NZ_AFTER), 12);
  int64_t nz = 0;
  ASSERT_EQ(KVR_getlintinf(task, KVR_LIINF_INTPNT_FACTOR_NUM_NZ, &nz), KVR_RES_OK);
  EXPECT_EQ(nz, 12);
  EXPECT_EQ(kovrainfo_getdstat(t, KVR_DINF_PRIVATE_INTPNT_MU), 0.01);
  EXPECT_EQ(dinf(KVR_DINF_INTPNT_FACTOR_NUM_FLOPS), 1000.0);
  EXPECT_EQ(kovrainfo_getdstat(t, KVR_DINF_PRIVATE_INTPNT_FACTOR_BAR_SCHUR_FLOPS), 77.0);
  EXPECT_EQ(kovrainfo_getdstat(t, KVR_DINF_PRIVATE_INTPNT_ITER_NON_CORRECTOR_FLOPS), 500.0);
  EXPECT_EQ(dinf(KVR_DINF_INTPNT_ORDER_TIME), 0.25);
  EXPECT_EQ(kovrainfo_getdstat(t, KVR_DINF_PRIVATE_INTPNT_FACTOR_TIME), 0.5);
  EXPECT_EQ(kovrainfo_getdstat(t, KVR_DINF_PRIVATE_INTPNT_FACTOR_BAR_SCHUR_UPDATE_SPARSE_TIME),
            2.0);
}

// Linear ACCs take their duals from their rows: minimize x0 + x1 with
// x0 - 1 in R+ and x1 - 2 in {0}; both row duals are 1.
TEST_F(Optimize, LinearAccDualsComeFromRows) {
  ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
  for (int32_t j = 0; j < 2; ++j) {
    KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30);
    KVR_putcj(task, j, 1.0);
  }
  int64_t plus = 0, zero = 0;
  ASSERT_EQ(KVR_appendrplusdomain(task, 1, &plus), KVR_RES_OK);
  ASSERT_EQ(KVR_appendrzerodomain(task, 1, &zero), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(task, 2), KVR_RES_OK);
  for (int32_t j = 0; j < 2; ++j) {
    ASSERT_EQ(KVR_putafefentry(task, j, j, 1.0), KVR_RES_OK);
    ASSERT_EQ(KVR_putafeg(task, j, -1.0 - j), KVR_RES_OK);
  }
  ASSERT_EQ(KVR_appendaccseq(task, plus, 1, 0, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_appendaccseq(task, zero, 1, 1, nullptr), KVR_RES_OK);
  // Rows x0 - s = 1 (s >= 0 the slack, one bound slot) and x1 = 2; the free
  // x0, x1 join a cone behind a new head.
  it.rows = 2;
  it.cols = 4;
  it.x = {0, 3, 1, 2};
  it.y = {1, 1};
  it.slotdual = {1};
  ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
  statuses(KVR_PRO_STA_PRIM_AND_DUAL_FEAS, KVR_SOL_STA_OPTIMAL);
  std::vector<double> x(2), doty(1);
  ASSERT_EQ(KVR_getxx(task, KVR_SOL_ITR, x.data()), KVR_RES_OK);
  near(x, {1, 2}, 1e-15);
  for (int64_t a = 0; a < 2; ++a) {
    ASSERT_EQ(KVR_getaccdoty(task, KVR_SOL_ITR, a, doty.data()), KVR_RES_OK);
    EXPECT_NEAR(doty[0], 1.0, 1e-15) << a;
  }
  EXPECT_NEAR(dinf(KVR_DINF_SOL_ITR_PRIMAL_OBJ), 3, 1e-15);
  EXPECT_NEAR(dinf(KVR_DINF_SOL_ITR_DUAL_OBJ), 3, 1e-15);
  EXPECT_LE(dinf(KVR_DINF_SOL_ITR_DVIOLACC), 1e-15);
  EXPECT_LE(dinf(KVR_DINF_SOL_ITR_DVIOLVAR), 1e-15);
}

TEST_F(Optimize, DualFormMapsBackToThePrimal) {
  socp(true);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, KVR_SOLVE_DUAL), KVR_RES_OK);
  ASSERT_EQ(KVR_putdouparam(task, KVR_DPAR_INTPNT_CO_TOL_PFEAS, 1e-9), KVR_RES_OK);
  ASSERT_EQ(KVR_putdouparam(task, KVR_DPAR_INTPNT_CO_TOL_DFEAS, 1e-7), KVR_RES_OK);
  // The dual: minimize -2 u subject to s0 = 1, u + s1 = 0, u + s2 = 0, s in
  // the quadratic cone; the free u, dual of the fixed row, is u1 - u2 with
  // u1, u2 >= 0 (linear columns ahead of the cone's).
  it.rows = 3;
  it.cols = 5;
  it.x = {kH, 0, 1, -kH, -kH};
  it.y = {-kR2, -1, -1};
  it.slotdual = {0, 0};
  it.conedual = {kR2, 1, 1};
  it.pobj = it.dobj = -kR2;
  ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
  EXPECT_EQ(iinf(KVR_IINF_INTPNT_SOLVE_DUAL), 1);
  // The tolerances traded places for the dual.
  EXPECT_EQ(it.tolpfeas, 1e-7);
  EXPECT_EQ(it.toldfeas, 1e-9);
  statuses(KVR_PRO_STA_PRIM_AND_DUAL_FEAS, KVR_SOL_STA_OPTIMAL);
  near(xx(), {kR2, 1, 1}, 1e-15);
  double y = 0, snx[3];
  ASSERT_EQ(KVR_getyslice(task, KVR_SOL_ITR, 0, 1, &y), KVR_RES_OK);
  EXPECT_NEAR(y, kH, 1e-15);
  ASSERT_EQ(KVR_getsnx(task, KVR_SOL_ITR, snx), KVR_RES_OK);
  near({snx[0], snx[1], snx[2]}, {1, -kH, -kH}, 1e-15);
  EXPECT_DOUBLE_EQ(dinf(KVR_DINF_INTPNT_PRIMAL_OBJ), kR2);
  EXPECT_NEAR(dinf(KVR_DINF_SOL_ITR_PRIMAL_OBJ), kR2, 1e-15);
  EXPECT_NEAR(dinf(KVR_DINF_SOL_ITR_DUAL_OBJ), kR2, 1e-15);
  // An infeasibility found on the dual side is the primal's other one.
  it.prosta = KVR_PRO_STA_PRIM_INFEAS;
  it.solsta = KVR_SOL_STA_PRIM_INFEAS_CER;
  ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
  statuses(KVR_PRO_STA_DUAL_INFEAS, KVR_SOL_STA_DUAL_INFEAS_CER);
}

TEST_F(Optimize, BarVariableTask) {
  // minimize <I, X> subject to X_00 = 1, X of order 3 semidefinite:
  // X = diag(1, 0, 0), y = 1 and the dual S = I - y E_00 = diag(0, 1, 1).
  const int32_t dim = 3;
  ASSERT_EQ(KVR_appendbarvars(task, 1, &dim), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
  const int32_t ei[] = {0, 1, 2}, ej[] = {0, 1, 2};
  const double ev1[] = {1, 1, 1};
  int64_t eye = 0, e00 = 0;
  ASSERT_EQ(KVR_appendsparsesymmat(task, 3, 3, ei, ej, ev1, &eye), KVR_RES_OK);
  ASSERT_EQ(KVR_appendsparsesymmat(task, 3, 1, ei, ej, ev1, &e00), KVR_RES_OK);
  const double one = 1.0;
  ASSERT_EQ(KVR_putbarcj(task, 0, 1, &eye, &one), KVR_RES_OK);
  ASSERT_EQ(KVR_putbaraij(task, 0, 0, 1, &e00, &one), KVR_RES_OK);
  ASSERT_EQ(KVR_putconbound(task, 0, KVR_BK_FX, 1, 1), KVR_RES_OK);
  // The dual form is not available with bar variables: warned, solved as posed.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, KVR_SOLVE_DUAL), KVR_RES_OK);
  it.rows = 1;
  it.cols = 0;
  it.barx = {1, 0, 0, 0, 0, 0};
  it.y = {1};
  it.bars = {0, 0, 0, 1, 0, 1};
  ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
  EXPECT_TRUE(rep.said("dualizer"));
  EXPECT_EQ(iinf(KVR_IINF_INTPNT_SOLVE_DUAL), 0);
  statuses(KVR_PRO_STA_PRIM_AND_DUAL_FEAS, KVR_SOL_STA_OPTIMAL);
  std::vector<double> barx(6), bars(6);
  ASSERT_EQ(KVR_getbarxj(task, KVR_SOL_ITR, 0, barx.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_getbarsj(task, KVR_SOL_ITR, 0, bars.data()), KVR_RES_OK);
  near(barx, {1, 0, 0, 0, 0, 0}, 0);
  near(bars, {0, 0, 0, 1, 0, 1}, 0);
  EXPECT_NEAR(dinf(KVR_DINF_SOL_ITR_PRIMAL_OBJ), 1, 1e-15);
  EXPECT_NEAR(dinf(KVR_DINF_SOL_ITR_DUAL_OBJ), 1, 1e-15);
  EXPECT_LE(dinf(KVR_DINF_SOL_ITR_PVIOLBARVAR), 1e-15);
  EXPECT_LE(dinf(KVR_DINF_SOL_ITR_DVIOLBARVAR), 1e-15);
}

TEST_F(Optimize, EventsInOrderAndTheUsersStop) {
  socp(true);
  socpiterate();
  it.progress = true;
  ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
  const int32_t order[] = {KVR_CALLBACK_BEGIN_OPTIMIZER, KVR_CALLBACK_BEGIN_CONIC,
                           KVR_CALLBACK_CONIC, KVR_CALLBACK_END_CONIC,
                           KVR_CALLBACK_END_OPTIMIZER};
  int32_t last = -1;
  for (int32_t code : order) {
    const int32_t at = ev.index(code);
    EXPECT_GT(at, last) << code;
    last = at;
  }
  EXPECT_EQ(ev.seen.back(), KVR_CALLBACK_END_OPTIMIZER);
  // A nonzero answer during the run stops it; the end event still comes.
  ev.seen.clear();
  ev.stopat = KVR_CALLBACK_CONIC;
  KVRrescode_enum trm = KVR_RES_OK;
  ASSERT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
  EXPECT_EQ(trm, KVR_RES_TRM_USER_CALLBACK);
  EXPECT_EQ(ev.seen.back(), KVR_CALLBACK_END_OPTIMIZER);
  EXPECT_EQ(iinf(KVR_IINF_OPTIMIZE_RESPONSE), KVR_RES_TRM_USER_CALLBACK);
  // Stopping at the end of the optimizer turns a finished run into a stopped one.
  ev.stopat = KVR_CALLBACK_END_OPTIMIZER;
  it.progress = false;
  EXPECT_EQ(KVR_optimize(task), KVR_RES_TRM_USER_CALLBACK);
}

// Run codes of the interior point and what the task gets.
TEST_F(Optimize, RunCodesAndStatuses) {
  socp(true);
  socpiterate();
  const struct {
    int32_t code, prosta, solsta;
    KVRrescode_enum want;
    int32_t wantprosta, wantsolsta;
  } cases[] = {
      {4, 0, 0, KVR_RES_TRM_MAX_ITERATIONS, 0, 0},
      {5, KVR_PRO_STA_PRIM_FEAS, KVR_SOL_STA_PRIM_FEAS, KVR_RES_TRM_MAX_TIME,
       KVR_PRO_STA_PRIM_FEAS, KVR_SOL_STA_PRIM_FEAS},
      {8, 0, 0, KVR_RES_TRM_STALL, 0, 0},
      {0, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER, KVR_RES_OK,
       KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER},
      // Outside the expected set: reported as the run's code, never an abort.
      {9, 1, 1, KVR_RES_TRM_NUMERICAL_PROBLEM, 0, 0},
      {12, 1, 1, KVR_RES_ERR_INTERNAL, 0, 0},
      {1, 1, 1, KVR_RES_ERR_SPACE, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    it.code = c.code;
    it.prosta = c.prosta;
    it.solsta = c.solsta;
    EXPECT_EQ(KVR_optimize(task), c.want);
    statuses(c.wantprosta, c.wantsolsta);
    EXPECT_EQ(iinf(KVR_IINF_OPTIMIZE_RESPONSE), c.want);
  }
  // An error leaves the solution information of the last run that ended
  // without one: errors do not update it.
  it = Iterate{};
  socpiterate();
  ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
  const double pobj = dinf(KVR_DINF_SOL_ITR_PRIMAL_OBJ);
  EXPECT_NEAR(pobj, kR2, 1e-15);
  it.code = 12;
  EXPECT_EQ(KVR_optimize(task), KVR_RES_ERR_INTERNAL);
  EXPECT_EQ(dinf(KVR_DINF_SOL_ITR_PRIMAL_OBJ), pobj);
}

// Settings that reach the interior point: the automatic purification and
// the statistics name, which ends up in file names.
TEST_F(Optimize, PurificationAndDumpName) {
  socp(true);
  socpiterate();
  const struct {
    int32_t purify, want;
  } cases[] = {{KVR_PURIFY_NONE, 0}, {KVR_PURIFY_PRIMAL, 1}, {KVR_PURIFY_DUAL, 2},
               {KVR_PURIFY_PRIMAL_DUAL, 3}, {KVR_PURIFY_AUTO, 3}};
  for (const auto &c : cases) {
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_PURIFY, c.purify), KVR_RES_OK);
    ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
    EXPECT_EQ(it.purify, c.want) << c.purify;
  }
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_STAT_NAME, "../run 1;rm -rf/x_y"), KVR_RES_OK);
  ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
  EXPECT_EQ(it.statname, "run1rm-rfx_y");
}

// Small tasks for the refusals.
void linear(kvrtask_t t) {
  KVR_appendvars(t, 1);
  KVR_putvarbound(t, 0, KVR_BK_LO, 0, 1e30);
  KVR_putcj(t, 0, 1);
}
// The new simplex driver is not there yet.
void newsimplex(kvrtask_t t) {
  linear(t);
  KVR_putintparam(t, KVR_IPAR_NG, 1);
}
void integer(kvrtask_t t) {
  linear(t);
  KVR_putvartype(t, 0, KVR_VAR_TYPE_INT);
}
void quadratic(kvrtask_t t) {
  linear(t);
  const int32_t i = 0;
  const double v = 1;
  KVR_putqobj(t, 1, &i, &i, &v);
}
void cone(kvrtask_t t) {
  KVR_appendvars(t, 3);
  const int32_t mem[] = {0, 1, 2};
  KVR_appendcone(t, KVR_CT_QUAD, 0, 3, mem);
}
void conicquad(kvrtask_t t) {
  cone(t);
  const int32_t i = 0;
  const double v = 1;
  KVR_putqobj(t, 1, &i, &i, &v);
}
void badsense(kvrtask_t t) {
  linear(t);
  kovradat_putobjsense(t, 7);
}
void barint(kvrtask_t t) {
  integer(t);
  const int32_t d = 2;
  KVR_appendbarvars(t, 1, &d);
}

class Refusals : public Optimize {};

// Tasks the available optimizers cannot take: refused with the code and
// message of the optimizer choice, the run's end event still sent, the
// interior point never called.
TEST_F(Refusals, TableOfRefusals) {
  struct Case {
    const char *name;
    void (*build)(kvrtask_t);
    int32_t optimizer;
    KVRrescode_enum want;
    const char *text;
  };
  const Case cases[] = {
      {"objective sense", badsense, KVR_OPTIMIZER_FREE, KVR_RES_ERR_UNDEFINED_OBJECTIVE_SENSE,
       "objective sense"},
      {"integer with the interior point", integer, KVR_OPTIMIZER_INTPNT,
       KVR_RES_ERR_INV_OPTIMIZER, "index=4"},
      {"integer with the conic optimizer", integer, KVR_OPTIMIZER_CONIC,
       KVR_RES_ERR_INV_OPTIMIZER, "index=0"},
      {"mixed-integer optimizer", integer, KVR_OPTIMIZER_FREE, KVR_RES_ERR_INV_OPTIMIZER,
       "index=2"},
      {"mixed-integer semidefinite", barint, KVR_OPTIMIZER_MIXED_INT,
       KVR_RES_ERR_GLOBAL_INV_CONIC_PROBLEM, "semidefinite"},
      {"interior point on a cone", cone, KVR_OPTIMIZER_INTPNT, KVR_RES_ERR_INV_OPTIMIZER,
       "index=4"},
      {"simplex on a cone", cone, KVR_OPTIMIZER_DUAL_SIMPLEX, KVR_RES_ERR_INV_OPTIMIZER,
       "index=1"},
      {"new simplex on a linear task", newsimplex, KVR_OPTIMIZER_PRIMAL_SIMPLEX,
       KVR_RES_ERR_INV_OPTIMIZER, "index=6"},
      {"simplex on a quadratic task", quadratic, KVR_OPTIMIZER_FREE_SIMPLEX,
       KVR_RES_ERR_INV_OPTIMIZER, "index=3"},
      {"conic optimizer on a quadratic task", quadratic, KVR_OPTIMIZER_CONIC,
       KVR_RES_ERR_INV_OPTIMIZER, "index=0"},
      {"cones with quadratic terms", conicquad, KVR_OPTIMIZER_CONIC,
       KVR_RES_ERR_MIXED_CONIC_AND_NL, "conic and nonlinear"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    conictask::Reports r;
    Events e;
    KVR_putresponsefunc(t, conictask::Reports::fn, &r);
    KVR_putcallbackfunc(t, Events::fn, &e);
    c.build(t);
    ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_OPTIMIZER, c.optimizer), KVR_RES_OK);
    it.calls = 0;
    KVRrescode_enum trm = KVR_RES_TRM_STALL;
    EXPECT_EQ(KVR_optimizetrm(t, &trm), c.want);
    EXPECT_EQ(trm, KVR_RES_OK);
    EXPECT_TRUE(r.said(c.text)) << (r.texts.empty() ? "" : r.texts.back());
    EXPECT_EQ(it.calls, 0);
    EXPECT_EQ(e.seen.front(), KVR_CALLBACK_BEGIN_OPTIMIZER);
    EXPECT_EQ(e.seen.back(), KVR_CALLBACK_END_OPTIMIZER);
    int32_t resp = 0;
    KVR_getintinf(t, KVR_IINF_OPTIMIZE_RESPONSE, &resp);
    EXPECT_EQ(resp, c.want);
    KVR_deletetask(&t);
  }
  EXPECT_EQ(KVR_optimize(nullptr), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_optimizetrm(nullptr, nullptr), KVR_RES_ERR_NULL_TASK);
}

// A remote server is used only when the host named it through the
// interface; one that came from a parameter (or task) file is ignored.
TEST_F(Refusals, RemoteServerOnlyFromTheHost) {
  socp(true);
  socpiterate();
  std::string log;
  auto sink = [](void *h, const char *s) { *static_cast<std::string *>(h) += s; };
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log, +sink), KVR_RES_OK);
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_REMOTE_ZELMAR_HOST, "evil.example:30080"), KVR_RES_OK);
  EXPECT_EQ(KVR_optimize(task), KVR_RES_OK);
  EXPECT_EQ(it.calls, 1);
  EXPECT_NE(log.find("ignored: evil.example:30080"), std::string::npos);
  ASSERT_EQ(KVR_putzelmarhost(task, "solve.example:30080"), KVR_RES_OK);
  EXPECT_EQ(KVR_optimize(task), KVR_RES_ERR_SERVER_ADDRESS);  // no scheme: never contacted
  EXPECT_EQ(it.calls, 1);
  EXPECT_NE(log.find("Remote optimization at: solve.example:30080"), std::string::npos);
  ASSERT_EQ(KVR_putzelmarhost(task, ""), KVR_RES_OK);
  EXPECT_EQ(KVR_optimize(task), KVR_RES_OK);
  EXPECT_EQ(it.calls, 2);
}

}  // namespace kovraopt_test
