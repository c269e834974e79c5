// Linear tasks through KVR_optimize with the interior point: the LP flow end
// to end on hand-checked problems (every bound key, both senses, presolve on
// and off, as posed and through the dual), certificates, singletons in the
// dual view, early stops, information items and running out of
// memory.
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "allocfail.h"
#include "lprows.h"
#include "api/kovra.h"
#include "api/kovradat.h"
#include "api/kovrainfo.h"
#include "sprmat/sprmat32.h"

namespace kovraoptlp_test {

using lprows::allkeys;
using lprows::build;
using lprows::kInf;
using lprows::Lp;
using lprows::Row;

struct Events {
  std::vector<int32_t> seen;
  int32_t stopat = -1;  // answer 1 to this code
  static int32_t KVR_CALL fn(kvrtask_t, void *h, int32_t code, const double *, const int32_t *,
                             const int64_t *) {
    auto *e = static_cast<Events *>(h);
    e->seen.push_back(code);
    return code == e->stopat ? 1 : 0;
  }
  bool has(int32_t code) const { return std::count(seen.begin(), seen.end(), code) > 0; }
  // The optimizer's own events: those between the optimizer's begin and end.
  std::vector<int32_t> inner() const {
    std::vector<int32_t> v;
    for (int32_t c : seen)
      if (c != KVR_CALLBACK_BEGIN_OPTIMIZER && c != KVR_CALLBACK_END_OPTIMIZER) v.push_back(c);
    return v;
  }
};

class LpPath : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_putcallbackfunc(task, Events::fn, &ev), KVR_RES_OK);
  }
  void TearDown() override {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  double dinf(KVRdinfitem_enum k) {
    double v = 0;
    KVR_getdouinf(task, k, &v);
    return v;
  }
  int32_t iinf(KVRiinfitem_enum k) {
    int32_t v = 0;
    KVR_getintinf(task, k, &v);
    return v;
  }
  std::vector<double> get(KVRrescode_enum(KVR_CALL *fn)(kvrtask_t, int32_t, double *),
                          int32_t len) {
    std::vector<double> v(len);
    fn(task, KVR_SOL_ITR, v.data());
    return v;
  }
  int32_t prosta() {
    int32_t p = -1;
    KVR_getprosta(task, KVR_SOL_ITR, &p);
    return p;
  }
  int32_t solsta() {
    int32_t s = -1;
    KVR_getsolsta(task, KVR_SOL_ITR, &s);
    return s;
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Events ev;
};

struct Setting {
  int32_t optimizer, presolve;
  int32_t form = KVR_SOLVE_FREE;
};

class AllKeys : public LpPath, public testing::WithParamInterface<Setting> {};

// Both senses under the interior point and the free choice, with presolve on
// and off: the optimum, the activities, violations at the rounding level,
// and the task's costs exactly as they were.
TEST_P(AllKeys, OptimumOfBothSenses) {
  const Setting s = GetParam();
  ASSERT_EQ(build(task, allkeys()), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_OPTIMIZER, s.optimizer), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PRESOLVE_USE, s.presolve), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, s.form), KVR_RES_OK);
  struct Want {
    int32_t sense;
    double obj;
    std::vector<double> xx, xc;
  };
  const Want wants[] = {{KVR_OBJECTIVE_SENSE_MINIMIZE, -6, {0, -1, 1, 3, -1}, {2, 0, 4, 4, -2}},
                        {KVR_OBJECTIVE_SENSE_MAXIMIZE, 23, {8, 4, 1, -5, -1}, {7, 3, 4, -4, 3}}};
  for (const Want &w : wants) {
    SCOPED_TRACE(w.sense);
    ASSERT_EQ(KVR_putobjsense(task, w.sense), KVR_RES_OK);
    std::vector<double> c0(5), c1(5);
    KVR_getc(task, c0.data());
    ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
    KVR_getc(task, c1.data());
    EXPECT_EQ(std::memcmp(c0.data(), c1.data(), sizeof(double) * 5), 0);
    EXPECT_EQ(prosta(), KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(solsta(), KVR_SOL_STA_OPTIMAL);
    double pobj = 0, dobj = 0;
    KVR_getprimalobj(task, KVR_SOL_ITR, &pobj);
    KVR_getdualobj(task, KVR_SOL_ITR, &dobj);
    EXPECT_NEAR(pobj, w.obj, 1e-8 * std::fabs(w.obj));
    EXPECT_NEAR(dobj, w.obj, 1e-8 * std::fabs(w.obj));
    const std::vector<double> xx = get(KVR_getxx, 5), xc = get(KVR_getxc, 5);
    for (int32_t k = 0; k < 5; ++k) {
      EXPECT_NEAR(xx[k], w.xx[k], 1e-7) << k;
      EXPECT_NEAR(xc[k], w.xc[k], 1e-7) << k;
    }
    ASSERT_EQ(KVR_updatesolutioninfo(task, KVR_SOL_ITR), KVR_RES_OK);
    for (auto k : {KVR_DINF_SOL_ITR_PVIOLCON, KVR_DINF_SOL_ITR_PVIOLVAR,
                   KVR_DINF_SOL_ITR_DVIOLCON, KVR_DINF_SOL_ITR_DVIOLVAR})
      EXPECT_LE(dinf(k), 1e-8) << k;
    EXPECT_GT(iinf(KVR_IINF_INTPNT_ITER), 0);
    EXPECT_NEAR(dinf(KVR_DINF_INTPNT_PRIMAL_OBJ), w.obj, 1e-6);
    EXPECT_GE(dinf(KVR_DINF_INTPNT_PRIMAL_FEAS), 0.0);
    EXPECT_LE(dinf(KVR_DINF_INTPNT_PRIMAL_FEAS), 1e-6);
    EXPECT_EQ(iinf(KVR_IINF_INTPNT_SOLVE_DUAL), s.form == KVR_SOLVE_DUAL ? 1 : 0);
    EXPECT_EQ(kovrainfo_getistat(task, KVR_IINF_PRIVATE_PRESOLVE_NUMCON),
              s.presolve == KVR_PRESOLVE_MODE_OFF ? 0 : 5);
    EXPECT_EQ(ev.inner().front(), KVR_CALLBACK_BEGIN_INTPNT);
    EXPECT_EQ(ev.inner().back(), KVR_CALLBACK_END_INTPNT);
    EXPECT_EQ(ev.has(KVR_CALLBACK_BEGIN_PRESOLVE), s.presolve != KVR_PRESOLVE_MODE_OFF);
    // Basis identification's answer: the vertex, with one basic key per row.
    EXPECT_EQ(std::count(ev.seen.begin(), ev.seen.end(), KVR_CALLBACK_BEGIN_BI), 1);
    EXPECT_EQ(std::count(ev.seen.begin(), ev.seen.end(), KVR_CALLBACK_END_BI), 1);
    int32_t bs = -1;
    ASSERT_EQ(KVR_getsolsta(task, KVR_SOL_BAS, &bs), KVR_RES_OK);
    EXPECT_EQ(bs, KVR_SOL_STA_OPTIMAL);
    std::vector<int32_t> skc(5), skx(5);
    KVR_getskc(task, KVR_SOL_BAS, skc.data());
    KVR_getskx(task, KVR_SOL_BAS, skx.data());
    EXPECT_EQ(std::count(skc.begin(), skc.end(), KVR_SK_BAS) +
                  std::count(skx.begin(), skx.end(), KVR_SK_BAS),
              5);
    double bobj = 0;
    KVR_getprimalobj(task, KVR_SOL_BAS, &bobj);
    EXPECT_NEAR(bobj, pobj, 1e-8 * std::fabs(pobj));
    std::vector<double> bxx(5), bxc(5);
    KVR_getxx(task, KVR_SOL_BAS, bxx.data());
    KVR_getxc(task, KVR_SOL_BAS, bxc.data());
    for (int32_t k = 0; k < 5; ++k) {
      EXPECT_NEAR(bxx[k], w.xx[k], 1e-9) << k;
      EXPECT_NEAR(bxc[k], w.xc[k], 1e-9) << k;
    }
    ASSERT_EQ(KVR_updatesolutioninfo(task, KVR_SOL_BAS), KVR_RES_OK);
    for (auto k : {KVR_DINF_SOL_BAS_PVIOLCON, KVR_DINF_SOL_BAS_PVIOLVAR,
                   KVR_DINF_SOL_BAS_DVIOLCON, KVR_DINF_SOL_BAS_DVIOLVAR})
      EXPECT_LE(dinf(k), 1e-9) << k;
    ev.seen.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, AllKeys,
                         testing::Values(Setting{KVR_OPTIMIZER_INTPNT, KVR_PRESOLVE_MODE_OFF},
                                         Setting{KVR_OPTIMIZER_INTPNT, KVR_PRESOLVE_MODE_ON},
                                         Setting{KVR_OPTIMIZER_FREE, KVR_PRESOLVE_MODE_OFF},
                                         Setting{KVR_OPTIMIZER_FREE, KVR_PRESOLVE_MODE_FREE},
                                         Setting{KVR_OPTIMIZER_INTPNT, KVR_PRESOLVE_MODE_OFF,
                                                 KVR_SOLVE_DUAL},
                                         Setting{KVR_OPTIMIZER_INTPNT, KVR_PRESOLVE_MODE_ON,
                                                 KVR_SOLVE_DUAL}));


// Small problems on the flow's edge paths: no rows, only free rows, every
// variable fixed (which presolve settles alone), a free row with an
// objective-free entry next to rows that stay.
TEST_F(LpPath, EdgePaths) {
  struct Case {
    const char *name;
    Lp lp;
    double obj;
    std::vector<double> xx;
  };
  Lp norows;
  norows.n = 2;
  norows.bkx = {KVR_BK_LO, KVR_BK_UP};
  norows.blx = {1, -kInf};
  norows.bux = {kInf, 2};
  norows.c = {1, -1};
  Lp freerows = norows;
  freerows.rows = {{KVR_BK_FR, -kInf, kInf, {{0, 1}, {1, 1}}}};
  Lp fixed;
  fixed.n = 2;
  fixed.bkx = {KVR_BK_FX, KVR_BK_FX};
  fixed.blx = {1, 2};
  fixed.bux = {1, 2};
  fixed.c = {3, -1};
  Lp fixedrow = fixed;
  fixedrow.rows = {{KVR_BK_UP, -kInf, 10, {{0, 1}, {1, 1}}}};
  const Case cases[] = {{"no rows", norows, -1, {1, 2}},
                        {"only free rows", freerows, -1, {1, 2}},
                        {"all fixed", fixed, 1, {1, 2}},
                        {"all fixed, a row", fixedrow, 1, {1, 2}}};
  for (const Case &c : cases) {
    for (int32_t presolve : {KVR_PRESOLVE_MODE_OFF, KVR_PRESOLVE_MODE_ON}) {
      SCOPED_TRACE(std::string(c.name) + (presolve ? " presolved" : ""));
      kvrtask_t t = nullptr;
      ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
      Events e;
      ASSERT_EQ(KVR_putcallbackfunc(t, Events::fn, &e), KVR_RES_OK);
      ASSERT_EQ(build(t, c.lp), KVR_RES_OK);
      ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_PRESOLVE_USE, presolve), KVR_RES_OK);
      ASSERT_EQ(KVR_optimize(t), KVR_RES_OK);
      int32_t ss = 0;
      KVR_getsolsta(t, KVR_SOL_ITR, &ss);
      EXPECT_EQ(ss, KVR_SOL_STA_OPTIMAL);
      double pobj = 0;
      KVR_getprimalobj(t, KVR_SOL_ITR, &pobj);
      EXPECT_NEAR(pobj, c.obj, 1e-8);
      std::vector<double> xx(c.lp.n);
      KVR_getxx(t, KVR_SOL_ITR, xx.data());
      for (int32_t j = 0; j < c.lp.n; ++j) EXPECT_NEAR(xx[j], c.xx[j], 1e-7);
      ASSERT_EQ(KVR_updatesolutioninfo(t, KVR_SOL_ITR), KVR_RES_OK);
      double v = 1;
      for (auto k : {KVR_DINF_SOL_ITR_PVIOLCON, KVR_DINF_SOL_ITR_PVIOLVAR,
                     KVR_DINF_SOL_ITR_DVIOLCON, KVR_DINF_SOL_ITR_DVIOLVAR}) {
        KVR_getdouinf(t, k, &v);
        EXPECT_LE(v, 1e-8) << k;
      }
      // Presolve alone settles the fixed problem: the interior point never iterates.
      if (presolve && c.lp.bkx[0] == KVR_BK_FX && c.lp.rows.empty()) {
        EXPECT_FALSE(e.has(KVR_CALLBACK_INTPNT));
      }
      // The basic solution, from basis identification or from presolve.
      int32_t bs = -1;
      ASSERT_EQ(KVR_getsolsta(t, KVR_SOL_BAS, &bs), KVR_RES_OK);
      EXPECT_EQ(bs, KVR_SOL_STA_OPTIMAL);
      const int32_t m = static_cast<int32_t>(c.lp.rows.size());
      std::vector<int32_t> skc(m), skx(c.lp.n);
      KVR_getskc(t, KVR_SOL_BAS, skc.data());
      KVR_getskx(t, KVR_SOL_BAS, skx.data());
      EXPECT_EQ(std::count(skc.begin(), skc.end(), KVR_SK_BAS) +
                    std::count(skx.begin(), skx.end(), KVR_SK_BAS),
                m);
      KVR_getxx(t, KVR_SOL_BAS, xx.data());
      for (int32_t j = 0; j < c.lp.n; ++j) EXPECT_NEAR(xx[j], c.xx[j], 1e-9);
      KVR_deletetask(&t);
    }
  }
}

// The dual ray of a primal infeasibility certificate: the bound duals have
// the signs and sides of the bounds, A'y + slx - sux = 0 and y = slc - suc,
// and the ray's value is positive.
void expectprimalcertificate(kvrtask_t t, const Lp &lp, int32_t w = KVR_SOL_ITR) {
  const int32_t m = static_cast<int32_t>(lp.rows.size()), n = lp.n;
  std::vector<double> y(m), slc(m), suc(m), slx(n), sux(n);
  KVR_gety(t, w, y.data());
  KVR_getslc(t, w, slc.data());
  KVR_getsuc(t, w, suc.data());
  KVR_getslx(t, w, slx.data());
  KVR_getsux(t, w, sux.data());
  auto lower = [](int32_t bk) { return bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA; };
  auto upper = [](int32_t bk) { return bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA; };
  double value = 0, scale = 0;
  std::vector<double> aty(n, 0.0);
  for (int32_t i = 0; i < m; ++i) {
    const Row &r = lp.rows[i];
    EXPECT_NEAR(y[i], slc[i] - suc[i], 1e-9);
    EXPECT_GE(slc[i], 0.0);
    EXPECT_GE(suc[i], 0.0);
    if (!lower(r.bk)) {
      EXPECT_EQ(slc[i], 0.0);
    }
    if (!upper(r.bk)) {
      EXPECT_EQ(suc[i], 0.0);
    }
    if (lower(r.bk)) value += slc[i] * r.bl;
    if (upper(r.bk)) value -= suc[i] * r.bu;
    for (auto [j, a] : r.terms) aty[j] += a * y[i];
    scale = std::max({scale, slc[i], suc[i]});
  }
  for (int32_t j = 0; j < n; ++j) {
    EXPECT_NEAR(aty[j] + slx[j] - sux[j], 0.0, 1e-9);
    if (!lower(lp.bkx[j])) {
      EXPECT_EQ(slx[j], 0.0);
    }
    if (!upper(lp.bkx[j])) {
      EXPECT_EQ(sux[j], 0.0);
    }
    if (lower(lp.bkx[j])) value += slx[j] * lp.blx[j];
    if (upper(lp.bkx[j])) value -= sux[j] * lp.bux[j];
  }
  EXPECT_GT(value, 1e-6 * scale);
}

// x0 + x1 >= 3 with x in [0, 1]^2, and an inverted range: the first through
// presolve or the interior point, the second decided before presolve.
TEST_F(LpPath, PrimalInfeasibilityCertificates) {
  Lp boxed;
  boxed.n = 2;
  boxed.bkx = {KVR_BK_RA, KVR_BK_RA};
  boxed.blx = {0, 0};
  boxed.bux = {1, 1};
  boxed.c = {1, 1};
  boxed.rows = {{KVR_BK_LO, 3, kInf, {{0, 1}, {1, 1}}}};
  ASSERT_EQ(build(task, boxed), KVR_RES_OK);
  // Presolve finds this one itself; without it the interior point does, on
  // the problem or on its dual.
  for (int32_t form : {KVR_SOLVE_PRIMAL, KVR_SOLVE_DUAL})
  for (int32_t presolve : {KVR_PRESOLVE_MODE_OFF, KVR_PRESOLVE_MODE_ON}) {
    SCOPED_TRACE(testing::Message() << presolve << " form " << form);
    ev.seen.clear();
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, form), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PRESOLVE_USE, presolve), KVR_RES_OK);
    ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
    EXPECT_EQ(prosta(), KVR_PRO_STA_PRIM_INFEAS);
    EXPECT_EQ(solsta(), KVR_SOL_STA_PRIM_INFEAS_CER);
    expectprimalcertificate(task, boxed);
    EXPECT_EQ(ev.has(KVR_CALLBACK_INTPNT), presolve == KVR_PRESOLVE_MODE_OFF);
    // The interior point's certificate gets a basic one.
    if (presolve == KVR_PRESOLVE_MODE_OFF) {
      int32_t bs = -1;
      ASSERT_EQ(KVR_getsolsta(task, KVR_SOL_BAS, &bs), KVR_RES_OK);
      EXPECT_EQ(bs, KVR_SOL_STA_PRIM_INFEAS_CER);
      expectprimalcertificate(task, boxed, KVR_SOL_BAS);
    }
  }

  Lp inverted = boxed;
  inverted.bkx = {KVR_BK_LO, KVR_BK_LO};
  inverted.rows = {{KVR_BK_RA, 3, 1, {{0, 1}, {1, 1}}}, {KVR_BK_LO, 0, kInf, {{0, 1}}}};
  kvrtask_t t2 = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &t2), KVR_RES_OK);
  Events ev2;
  ASSERT_EQ(KVR_putcallbackfunc(t2, Events::fn, &ev2), KVR_RES_OK);
  ASSERT_EQ(build(t2, inverted), KVR_RES_OK);
  ASSERT_EQ(KVR_optimize(t2), KVR_RES_OK);
  int32_t ps = 0, ss = 0, sk[2] = {-1, -1};
  KVR_getprosta(t2, KVR_SOL_ITR, &ps);
  KVR_getsolsta(t2, KVR_SOL_ITR, &ss);
  KVR_getskc(t2, KVR_SOL_ITR, sk);
  EXPECT_EQ(ps, KVR_PRO_STA_PRIM_INFEAS);
  EXPECT_EQ(ss, KVR_SOL_STA_PRIM_INFEAS_CER);
  EXPECT_EQ(sk[0], KVR_SK_INF);
  EXPECT_EQ(sk[1], KVR_SK_LOW);
  expectprimalcertificate(t2, inverted);
  const std::vector<int32_t> inner = ev2.inner();
  EXPECT_EQ(inner, (std::vector<int32_t>{KVR_CALLBACK_BEGIN_INTPNT, KVR_CALLBACK_END_INTPNT}));
  int32_t iter = -1;
  KVR_getintinf(t2, KVR_IINF_INTPNT_ITER, &iter);
  EXPECT_EQ(iter, 0);
  KVR_deletetask(&t2);
}

// min -x0 subject to x0 - x1 = 0, x >= 0: the primal ray has x >= 0, A x = 0
// and a negative cost, with presolve on and off.
TEST_F(LpPath, DualInfeasibilityCertificate) {
  Lp lp;
  lp.n = 2;
  lp.bkx = {KVR_BK_LO, KVR_BK_LO};
  lp.blx = {0, 0};
  lp.bux = {kInf, kInf};
  lp.c = {-1, 0};
  lp.rows = {{KVR_BK_FX, 0, 0, {{0, 1}, {1, -1}}}};
  ASSERT_EQ(build(task, lp), KVR_RES_OK);
  for (int32_t form : {KVR_SOLVE_PRIMAL, KVR_SOLVE_DUAL})
  for (int32_t presolve : {KVR_PRESOLVE_MODE_OFF, KVR_PRESOLVE_MODE_ON}) {
    SCOPED_TRACE(testing::Message() << presolve << " form " << form);
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, form), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PRESOLVE_USE, presolve), KVR_RES_OK);
    ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
    EXPECT_EQ(prosta(), KVR_PRO_STA_DUAL_INFEAS);
    EXPECT_EQ(solsta(), KVR_SOL_STA_DUAL_INFEAS_CER);
    const std::vector<double> xx = get(KVR_getxx, 2), xc = get(KVR_getxc, 1);
    const double size = std::max(std::fabs(xx[0]), std::fabs(xx[1]));
    EXPECT_GT(size, 0.0);
    EXPECT_GE(xx[0], -1e-9 * size);
    EXPECT_GE(xx[1], -1e-9 * size);
    EXPECT_NEAR(xx[0] - xx[1], 0.0, 1e-9 * size);
    EXPECT_NEAR(xc[0], xx[0] - xx[1], 1e-12 * size);
    EXPECT_LT(-xx[0], -1e-6 * size);
    // The basic certificate: the same kind of ray, from a basis. (The dual
    // view proves this one before any iteration, with no basis to give.)
    int32_t bs = -1, defined = 0;
    KVR_solutiondef(task, KVR_SOL_BAS, &defined);
    if (form == KVR_SOLVE_DUAL && presolve == KVR_PRESOLVE_MODE_OFF && !defined) continue;
    ASSERT_EQ(KVR_getsolsta(task, KVR_SOL_BAS, &bs), KVR_RES_OK);
    EXPECT_EQ(bs, KVR_SOL_STA_DUAL_INFEAS_CER);
    std::vector<double> bx(2), bc(1);
    KVR_getxx(task, KVR_SOL_BAS, bx.data());
    KVR_getxc(task, KVR_SOL_BAS, bc.data());
    const double bsize = std::max(std::fabs(bx[0]), std::fabs(bx[1]));
    EXPECT_GT(bsize, 0.0);
    EXPECT_GE(std::min(bx[0], bx[1]), -1e-9 * bsize);
    EXPECT_NEAR(bx[0] - bx[1], 0.0, 1e-9 * bsize);
    EXPECT_NEAR(bc[0], 0.0, 1e-9 * bsize);
    EXPECT_LT(-bx[0], -1e-6 * bsize);
  }
}

// Column singletons and empty columns in the dual view, with presolve off and
// the form free: a cost that a bound of the row duals cannot pay for proves
// the problem unbounded before any iteration; within 1e-8 it does not.
TEST_F(LpPath, SingletonsInTheDualView) {
  auto run = [&](const Lp &lp, kvrtask_t t) {
    EXPECT_EQ(build(t, lp), KVR_RES_OK);
    EXPECT_EQ(KVR_putintparam(t, KVR_IPAR_PRESOLVE_USE, KVR_PRESOLVE_MODE_OFF), KVR_RES_OK);
    EXPECT_EQ(KVR_optimize(t), KVR_RES_OK);
  };
  auto expectray = [&](kvrtask_t t, const Lp &lp) {
    std::vector<double> xx(lp.n), xc(lp.rows.size());
    KVR_getxx(t, KVR_SOL_ITR, xx.data());
    KVR_getxc(t, KVR_SOL_ITR, xc.data());
    double cost = 0;
    for (int32_t j = 0; j < lp.n; ++j) {
      cost += lp.c[j] * xx[j];
      if (lp.bkx[j] == KVR_BK_LO || lp.bkx[j] == KVR_BK_RA) {
        EXPECT_GE(xx[j], 0.0) << j;
      }
      if (lp.bkx[j] == KVR_BK_UP || lp.bkx[j] == KVR_BK_RA) {
        EXPECT_LE(xx[j], 0.0) << j;
      }
      if (lp.bkx[j] == KVR_BK_FX) {
        EXPECT_EQ(xx[j], 0.0) << j;
      }
    }
    EXPECT_LT(cost, 0.0);
    for (size_t i = 0; i < lp.rows.size(); ++i) {
      double act = 0;
      for (auto [j, a] : lp.rows[i].terms) act += a * xx[j];
      EXPECT_EQ(xc[i], act) << i;
      const int32_t bk = lp.rows[i].bk;
      if (bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA) {
        EXPECT_GE(act, 0.0) << i;
      }
      if (bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA) {
        EXPECT_LE(act, 0.0) << i;
      }
    }
  };
  // Three variables x >= 0 with costs c and the rows given.
  auto nonnegative = [](std::vector<double> c, std::vector<Row> rows) {
    Lp lp;
    lp.n = 3;
    lp.bkx = {KVR_BK_LO, KVR_BK_LO, KVR_BK_LO};
    lp.blx = {0, 0, 0};
    lp.bux = {kInf, kInf, kInf};
    lp.c = std::move(c);
    lp.rows = std::move(rows);
    return lp;
  };
  // x1 >= 0 without entries next to x0 + x2 >= 1.
  for (const double cost : {-1.0, -1e-9}) {
    SCOPED_TRACE(cost);
    const Lp lp = nonnegative({1, cost, 2}, {{KVR_BK_LO, 1, kInf, {{0, 1}, {2, 1}}}});
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    run(lp, t);
    int32_t ss = -1, sk[3] = {-1, -1, -1}, iter = -1;
    double xx[3] = {0, 0, 0};
    KVR_getsolsta(t, KVR_SOL_ITR, &ss);
    KVR_getskx(t, KVR_SOL_ITR, sk);
    KVR_getxx(t, KVR_SOL_ITR, xx);
    KVR_getintinf(t, KVR_IINF_INTPNT_ITER, &iter);
    if (cost == -1.0) {
      EXPECT_EQ(ss, KVR_SOL_STA_DUAL_INFEAS_CER);
      EXPECT_EQ(xx[1], 1.0);
      EXPECT_EQ(iter, 0);
      expectray(t, lp);
    } else {
      EXPECT_EQ(ss, KVR_SOL_STA_OPTIMAL);
      EXPECT_EQ(sk[1], KVR_SK_LOW);
      EXPECT_EQ(xx[1], 0.0);
    }
    KVR_deletetask(&t);
  }
  // min 4 x0 + 3 x1 + 3 x2 with x0 free, 2 x0 + x1 + x2 >= 1 and
  // x1 + x2 >= 0: x0 fixes the first row's dual at 4 / 2, the row is at its
  // bound, the optimum 2 at x0 = 1/2; as posed and through the dual.
  for (const int32_t form : {KVR_SOLVE_FREE, KVR_SOLVE_DUAL}) {
    SCOPED_TRACE(form);
    Lp lp;
    lp.n = 3;
    lp.bkx = {KVR_BK_FR, KVR_BK_LO, KVR_BK_LO};
    lp.blx = {-kInf, 0, 0};
    lp.bux = {kInf, kInf, kInf};
    lp.c = {4, 3, 3};
    lp.rows = {{KVR_BK_LO, 1, kInf, {{0, 2}, {1, 1}, {2, 1}}},
               {KVR_BK_LO, 0, kInf, {{1, 1}, {2, 1}}}};
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_INTPNT_SOLVE_FORM, form), KVR_RES_OK);
    run(lp, t);
    int32_t ss = -1, skc[2] = {-1, -1};
    double y[2] = {0, 0}, xx[3] = {0, 0, 0}, pobj = 0;
    KVR_getsolsta(t, KVR_SOL_ITR, &ss);
    KVR_getskc(t, KVR_SOL_ITR, skc);
    KVR_gety(t, KVR_SOL_ITR, y);
    KVR_getxx(t, KVR_SOL_ITR, xx);
    KVR_getprimalobj(t, KVR_SOL_ITR, &pobj);
    EXPECT_EQ(ss, KVR_SOL_STA_OPTIMAL);
    EXPECT_EQ(skc[0], KVR_SK_LOW);
    EXPECT_NEAR(y[0], 2.0, 1e-9);
    EXPECT_NEAR(xx[0], 0.5, 1e-8);
    EXPECT_NEAR(pobj, 2.0, 1e-8);
    ASSERT_EQ(KVR_updatesolutioninfo(t, KVR_SOL_ITR), KVR_RES_OK);
    for (auto k : {KVR_DINF_SOL_ITR_PVIOLCON, KVR_DINF_SOL_ITR_PVIOLVAR,
                   KVR_DINF_SOL_ITR_DVIOLCON, KVR_DINF_SOL_ITR_DVIOLVAR}) {
      double v = 1;
      KVR_getdouinf(t, k, &v);
      EXPECT_LE(v, 1e-8) << k;
    }
    KVR_deletetask(&t);
  }
  // x0 - x1 = 0 with x >= 0 and a cost on x1: x0 bounds the row's dual from
  // above by 0, x1 from below by -cost. Apart by more than 1e-8 the ray
  // along both is found before any iteration.
  for (const double cost : {-2e-8, -0.5e-8}) {
    SCOPED_TRACE(cost);
    const Lp lp = nonnegative(
        {0, cost, 1}, {{KVR_BK_FX, 0, 0, {{0, 1}, {1, -1}}}, {KVR_BK_LO, 1, kInf, {{2, 1}}}});
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    run(lp, t);
    int32_t ss = -1, iter = -1;
    KVR_getsolsta(t, KVR_SOL_ITR, &ss);
    KVR_getintinf(t, KVR_IINF_INTPNT_ITER, &iter);
    if (cost == -2e-8) {
      EXPECT_EQ(ss, KVR_SOL_STA_DUAL_INFEAS_CER);
      EXPECT_EQ(iter, 0);
      expectray(t, lp);
    } else {
      EXPECT_GT(iter, 0);
    }
    KVR_deletetask(&t);
  }
}

// Bounds of 9999999 and a right-hand side of 7.392e6 beside unit costs: the
// dual form's costs are 1e7 where its right-hand sides are 1 and 2. Both
// forms, presolve off, end at the optimum: min x0 + x1 + 2 x2 with
// 2640 x0 + 2800 x1 = 7.392e6, x0 + x2 >= 1, x in [0, 9999999], at
// x = (1, 7389360 / 2800, 0), y = (1 / 2800, 160 / 2800), slx2 = 2 - y1.
// Objectives, duals and the objective information items come in the
// problem's units.
TEST_F(LpPath, LargeBoundsAndRightHandSideThroughEitherForm) {
  const double big = 9999999;
  Lp lp;
  lp.n = 3;
  lp.bkx = {KVR_BK_RA, KVR_BK_RA, KVR_BK_RA};
  lp.blx = {0, 0, 0};
  lp.bux = {big, big, big};
  lp.c = {1, 1, 2};
  lp.rows = {{KVR_BK_FX, 7.392e6, 7.392e6, {{0, 2640}, {1, 2800}}},
             {KVR_BK_LO, 1, kInf, {{0, 1}, {2, 1}}}};
  ASSERT_EQ(build(task, lp), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PRESOLVE_USE, KVR_PRESOLVE_MODE_OFF), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_BASIS, KVR_BI_NEVER), KVR_RES_OK);
  const double x1 = 7389360.0 / 2800, y0 = 1.0 / 2800, y1 = 160.0 / 2800;
  const double optimum = 1 + x1;
  for (const int32_t form : {KVR_SOLVE_PRIMAL, KVR_SOLVE_DUAL}) {
    SCOPED_TRACE(form);
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, form), KVR_RES_OK);
    ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
    EXPECT_EQ(iinf(KVR_IINF_INTPNT_SOLVE_DUAL), form == KVR_SOLVE_DUAL ? 1 : 0);
    EXPECT_EQ(solsta(), KVR_SOL_STA_OPTIMAL);
    double pobj = 0, dobj = 0;
    KVR_getprimalobj(task, KVR_SOL_ITR, &pobj);
    KVR_getdualobj(task, KVR_SOL_ITR, &dobj);
    for (const double v : {pobj, dobj, dinf(KVR_DINF_INTPNT_PRIMAL_OBJ),
                           dinf(KVR_DINF_INTPNT_DUAL_OBJ)})
      EXPECT_NEAR(v, optimum, 1e-8 * optimum);
    const std::vector<double> xx = get(KVR_getxx, 3), y = get(KVR_gety, 2),
                              slx = get(KVR_getslx, 3), sux = get(KVR_getsux, 3),
                              slc = get(KVR_getslc, 2);
    EXPECT_NEAR(xx[0], 1, 1e-6);
    EXPECT_NEAR(xx[1], x1, 1e-8 * x1);
    EXPECT_NEAR(xx[2], 0, 1e-6);
    EXPECT_NEAR(y[0], y0, 1e-8 * y0);
    EXPECT_NEAR(y[1], y1, 1e-8);
    EXPECT_NEAR(slc[1], y1, 1e-8);
    EXPECT_NEAR(slx[2], 2 - y1, 1e-8);
    for (const double v : {slx[0], slx[1], sux[0], sux[1], sux[2]}) EXPECT_NEAR(v, 0, 1e-8);
  }
}

// A stop asked by the callback at the first iteration, and an iteration limit.
TEST_F(LpPath, EarlyStops) {
  ASSERT_EQ(build(task, allkeys()), KVR_RES_OK);
  ev.stopat = KVR_CALLBACK_INTPNT;
  KVRrescode_enum trm = KVR_RES_OK;
  EXPECT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
  EXPECT_EQ(trm, KVR_RES_TRM_USER_CALLBACK);
  EXPECT_EQ(std::count(ev.seen.begin(), ev.seen.end(), KVR_CALLBACK_INTPNT), 1);
  EXPECT_EQ(ev.inner().back(), KVR_CALLBACK_END_INTPNT);

  kvrtask_t t2 = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &t2), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(t2, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED), KVR_RES_OK);
  ASSERT_EQ(KVR_readdata(t2, KOVRA_TEST_DATA "/netlib/afiro.mps.gz"), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(t2, KVR_IPAR_INTPNT_MAX_ITERATIONS, 3), KVR_RES_OK);
  EXPECT_EQ(KVR_optimize(t2), KVR_RES_TRM_MAX_ITERATIONS);
  int32_t iter = 0;
  KVR_getintinf(t2, KVR_IINF_INTPNT_ITER, &iter);
  EXPECT_EQ(iter, 3);
  KVR_deletetask(&t2);
}

// With a basic solution wanted a run deletes an earlier integer solution and
// writes the basic one (also from the dual form, the one asked for); without,
// both stay unless unused solutions are to be removed.
TEST_F(LpPath, SolutionsAndForm) {
  ASSERT_EQ(build(task, allkeys()), KVR_RES_OK);
  const std::vector<double> xx = {0, -1, 1, 3, -1};
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, KVR_SOLVE_DUAL), KVR_RES_OK);
  struct Case {
    int32_t bi, remove;
    bool bas, itg;
  };
  for (const Case c : {Case{KVR_BI_ALWAYS, KVR_OFF, true, false},
                       Case{KVR_BI_NEVER, KVR_OFF, true, true},
                       Case{KVR_BI_NEVER, KVR_ON, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.bi << " " << c.remove);
    for (int32_t w : {KVR_SOL_BAS, KVR_SOL_ITG})
      ASSERT_EQ(KVR_putxx(task, w, xx.data()), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_BASIS, c.bi), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_REMOVE_UNUSED_SOLUTIONS, c.remove), KVR_RES_OK);
    ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
    int32_t defined = -1;
    KVR_solutiondef(task, KVR_SOL_ITG, &defined);
    EXPECT_EQ(defined != 0, c.itg);
    KVR_solutiondef(task, KVR_SOL_BAS, &defined);
    EXPECT_EQ(defined != 0, c.bas);
    EXPECT_EQ(solsta(), KVR_SOL_STA_OPTIMAL);
    EXPECT_EQ(iinf(KVR_IINF_INTPNT_SOLVE_DUAL), 1);
    double pobj = 0;
    KVR_getprimalobj(task, KVR_SOL_ITR, &pobj);
    EXPECT_NEAR(pobj, -6, 1e-8);
  }
}

// When basis identification runs, by the basis mode and the way the
// interior point ended: never with KVR_BI_NEVER, after an iteration limit
// under KVR_BI_NO_ERROR only when told to ignore it, never on a
// certificate under KVR_BI_IF_FEASIBLE, and never after a stop by time or
// by the user. A stop answered at its start leaves no basic solution.
TEST_F(LpPath, BasisModes) {
  Lp boxed;
  boxed.n = 2;
  boxed.bkx = {KVR_BK_RA, KVR_BK_RA};
  boxed.blx = {0, 0};
  boxed.bux = {1, 1};
  boxed.c = {1, 1};
  boxed.rows = {{KVR_BK_LO, 3, kInf, {{0, 1}, {1, 1}}}};
  struct Case {
    const char *name;
    const Lp lp;
    int32_t mode, ignoremaxiter = 0, maxiter = 400, stopat = -1;
    double maxtime = -1;
    bool ran;
    KVRrescode_enum trm;
  };
  const Case cases[] = {
      {"never", allkeys(), KVR_BI_NEVER, 0, 400, -1, -1, false, KVR_RES_OK},
      {"no error, iteration limit", allkeys(), KVR_BI_NO_ERROR, 0, 2, -1, -1, false,
       KVR_RES_TRM_MAX_ITERATIONS},
      {"no error, limit ignored", allkeys(), KVR_BI_NO_ERROR, 1, 2, -1, -1, true,
       KVR_RES_TRM_MAX_ITERATIONS},
      {"always, iteration limit", allkeys(), KVR_BI_ALWAYS, 0, 2, -1, -1, true,
       KVR_RES_TRM_MAX_ITERATIONS},
      {"if feasible, certificate", boxed, KVR_BI_IF_FEASIBLE, 0, 400, -1, -1, false, KVR_RES_OK},
      {"always, certificate", boxed, KVR_BI_ALWAYS, 0, 400, -1, -1, true, KVR_RES_OK},
      {"time limit", allkeys(), KVR_BI_ALWAYS, 0, 400, -1, 0.0, false, KVR_RES_TRM_MAX_TIME},
      {"user stop", allkeys(), KVR_BI_ALWAYS, 0, 400, KVR_CALLBACK_INTPNT, -1, false,
       KVR_RES_TRM_USER_CALLBACK},
      {"stop at its start", allkeys(), KVR_BI_ALWAYS, 0, 400, KVR_CALLBACK_BEGIN_BI, -1, true,
       KVR_RES_TRM_USER_CALLBACK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    Events e;
    e.stopat = c.stopat;
    ASSERT_EQ(KVR_putcallbackfunc(t, Events::fn, &e), KVR_RES_OK);
    ASSERT_EQ(build(t, c.lp), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_PRESOLVE_USE, KVR_PRESOLVE_MODE_OFF), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_INTPNT_BASIS, c.mode), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_BI_IGNORE_MAX_ITER, c.ignoremaxiter), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_INTPNT_MAX_ITERATIONS, c.maxiter), KVR_RES_OK);
    ASSERT_EQ(KVR_putdouparam(t, KVR_DPAR_OPTIMIZER_MAX_TIME, c.maxtime), KVR_RES_OK);
    KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
    ASSERT_EQ(KVR_optimizetrm(t, &trm), KVR_RES_OK);
    EXPECT_EQ(trm, c.trm);
    const auto count = [&](int32_t code) { return std::count(e.seen.begin(), e.seen.end(), code); };
    EXPECT_EQ(count(KVR_CALLBACK_BEGIN_BI), c.ran ? 1 : 0);
    EXPECT_EQ(count(KVR_CALLBACK_END_BI), c.ran ? 1 : 0);
    int32_t defined = -1;
    KVR_solutiondef(t, KVR_SOL_BAS, &defined);
    if (!c.ran || c.stopat == KVR_CALLBACK_BEGIN_BI) {
      EXPECT_EQ(defined, 0);
    }
    KVR_deletetask(&t);
  }
}

// The identification's clean step runs the simplex KVR_IPAR_BI_CLEAN_OPTIMIZER
// names (it once ran the primal simplex whatever the setting); finnis's
// basis identified through the dual form needs a few simplex iterations.
// The primal simplex may end with dual iterations of its own; the dual
// simplex makes no primal ones.
TEST_F(LpPath, CleanStepRunsTheNamedSimplex) {
  double first = NAN;
  for (const int32_t optimizer : {KVR_OPTIMIZER_PRIMAL_SIMPLEX, KVR_OPTIMIZER_DUAL_SIMPLEX}) {
    SCOPED_TRACE(optimizer);
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED), KVR_RES_OK);
    ASSERT_EQ(KVR_readdata(t, KOVRA_TEST_DATA "/netlib/finnis.mps.gz"), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_INTPNT), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_INTPNT_SOLVE_FORM, KVR_SOLVE_DUAL), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_INTPNT_BASIS, KVR_BI_ALWAYS), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(t, KVR_IPAR_BI_CLEAN_OPTIMIZER, optimizer), KVR_RES_OK);
    ASSERT_EQ(KVR_optimize(t), KVR_RES_OK);
    int64_t primal = -1, dual = -1;
    KVR_getlintinf(t, KVR_LIINF_BI_CLEAN_PRIMAL_ITER, &primal);
    KVR_getlintinf(t, KVR_LIINF_BI_CLEAN_DUAL_ITER, &dual);
    if (optimizer == KVR_OPTIMIZER_PRIMAL_SIMPLEX) {
      EXPECT_GT(primal, 0);
    } else {
      EXPECT_EQ(primal, 0);
      EXPECT_GT(dual, 0);
    }
    int32_t sta = -1;
    KVR_getsolsta(t, KVR_SOL_BAS, &sta);
    EXPECT_EQ(sta, KVR_SOL_STA_OPTIMAL);
    double obj = NAN;
    KVR_getprimalobj(t, KVR_SOL_BAS, &obj);
    if (std::isnan(first)) first = obj;
    EXPECT_NEAR(obj, 172791.0656, 1e-9 * 172791.0656);
    EXPECT_NEAR(obj, first, 1e-9 * 172791.0656);
    KVR_deletetask(&t);
  }
}

// Every starting-point setting reaches the optimum; a constant start once
// began from the driver's zeros and stalled on NaN at the first iteration.
TEST_F(LpPath, EveryStartingPointSetting) {
  ASSERT_EQ(build(task, allkeys()), KVR_RES_OK);
  for (int32_t sp : {KVR_STARTING_POINT_FREE, KVR_STARTING_POINT_GUESS,
                     KVR_STARTING_POINT_CONSTANT, KVR_STARTING_POINT_SATISFY_BOUNDS}) {
    SCOPED_TRACE(sp);
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INTPNT_STARTING_POINT, sp), KVR_RES_OK);
    ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
    EXPECT_EQ(solsta(), KVR_SOL_STA_OPTIMAL);
    double pobj = 0;
    KVR_getprimalobj(task, KVR_SOL_ITR, &pobj);
    EXPECT_NEAR(pobj, -6, 1e-8 * 6);
  }
}

// Running out of memory anywhere on the LP road: KVR_RES_ERR_SPACE, the
// problem data as they were (costs restored also for a maximization) and
// nothing leaked. With presolve on the sweep ends where presolve cannot be
// set up: the flow then solves without it.
class OutOfMemory : public testing::TestWithParam<std::pair<int32_t, int32_t>> {};

TEST_P(OutOfMemory, EveryFailureIsReportedAndClean) {
  const auto [presolve, form] = GetParam();
  const Lp lp = allkeys();
  int64_t inside = 0, intact = 0;
  const int64_t failed = allocfail_sweep([&](kvrenv_t env) {
    kvrtask_t t = nullptr;
    KVRrescode_enum r = KVR_makeemptytask(env, &t);
    if (r != KVR_RES_OK) return r;
    r = build(t, lp);
    if (r == KVR_RES_OK) r = KVR_putintparam(t, KVR_IPAR_PRESOLVE_USE, presolve);
    if (r == KVR_RES_OK) r = KVR_putintparam(t, KVR_IPAR_INTPNT_SOLVE_FORM, form);
    if (r == KVR_RES_OK) r = KVR_putobjsense(t, KVR_OBJECTIVE_SENSE_MAXIMIZE);
    if (r == KVR_RES_OK) {
      r = KVR_optimize(t);
      if (r != KVR_RES_OK) ++inside;
      std::vector<double> c(5);
      KVR_getc(t, c.data());
      EXPECT_EQ(c, lp.c);
      for (int32_t j = 0; j < 5; ++j) {
        int32_t bk = -1;
        double bl = 0, bu = 0;
        KVR_getvarbound(t, j, &bk, &bl, &bu);
        EXPECT_EQ(bk, lp.bkx[j]);
        EXPECT_EQ(bl, lp.blx[j]);
        EXPECT_EQ(bu, lp.bux[j]);
      }
      for (int32_t i = 0; i < 5; ++i) {
        const Row &row = lp.rows[i];
        int32_t bk = -1;
        double bl = 0, bu = 0;
        KVR_getconbound(t, i, &bk, &bl, &bu);
        EXPECT_EQ(bk, row.bk);
        EXPECT_EQ(bl, row.bl);
        EXPECT_EQ(bu, row.bu);
      }
      // Entry by entry from the store, which reads without allocating (the
      // environment has none left after a failure).
      for (int32_t i = 0; i < 5; ++i)
        for (int32_t j = 0; j < 5; ++j) {
          double want = 0, got = -1;
          for (auto [k, a] : lp.rows[i].terms)
            if (k == j) want = a;
          sprmat32_getentry(t->data.a, i, j, &got);
          EXPECT_EQ(got, want) << i << " " << j;
        }
      if (r == KVR_RES_OK) {
        int32_t solsta = 0;
        KVR_getsolsta(t, KVR_SOL_ITR, &solsta);
        EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
      } else {
        // No basis from a failed run (at most one whose status says it is
        // not to be trusted), and an interior optimum found before the
        // failure is kept whole.
        int32_t defined = -1, solsta = -1;
        KVR_solutiondef(t, KVR_SOL_BAS, &defined);
        if (defined) {
          KVR_getsolsta(t, KVR_SOL_BAS, &solsta);
          EXPECT_EQ(solsta, KVR_SOL_STA_UNKNOWN);
        }
        KVR_getsolsta(t, KVR_SOL_ITR, &solsta);
        if (solsta == KVR_SOL_STA_OPTIMAL) {
          ++intact;
          std::vector<double> xx(5);
          KVR_getxx(t, KVR_SOL_ITR, xx.data());
          const double want[] = {8, 4, 1, -5, -1};
          for (int32_t j = 0; j < 5; ++j) EXPECT_NEAR(xx[j], want[j], 1e-6) << j;
        }
      }
    }
    KVR_deletetask(&t);
    return r;
  });
  EXPECT_GT(inside, 0);
  EXPECT_GE(failed, inside);
  // Some failures came after the interior point: in basis identification.
  EXPECT_GT(intact, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Presolve, OutOfMemory,
    testing::Values(std::pair{KVR_PRESOLVE_MODE_OFF, KVR_SOLVE_FREE},
                    std::pair{KVR_PRESOLVE_MODE_ON, KVR_SOLVE_FREE},
                    std::pair{KVR_PRESOLVE_MODE_OFF, KVR_SOLVE_DUAL},
                    std::pair{KVR_PRESOLVE_MODE_ON, KVR_SOLVE_DUAL}));

}  // namespace kovraoptlp_test
