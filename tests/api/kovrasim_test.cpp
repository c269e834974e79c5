// Linear tasks through KVR_optimize with the primal, dual and free simplex:
// hand-checked optima under every bound key and both senses, across the
// driver's settings; certificates; warm starts; progress events and stops;
// the refused tasks; and running out of memory.
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "allocfail.h"
#include "lprows.h"
#include "api/kovra.h"
#include "api/kovrasol.h"

namespace kovrasim_test {

using lprows::allkeys;
using lprows::kInf;
using lprows::Lp;
using lprows::Row;

KVRrescode_enum load(kvrtask_t t, const Lp &lp) { return lprows::build(t, lp); }

struct Events {
  std::vector<int32_t> seen;
  int32_t stopat = -1;  // answer 1 to this code
  kvrtask_t task = nullptr;
  int32_t simcon = -1, primiter = -1;  // items read at the end events
  static int32_t KVR_CALL fn(kvrtask_t t, void *h, int32_t code, const double *,
                             const int32_t *, const int64_t *) {
    auto *e = static_cast<Events *>(h);
    e->seen.push_back(code);
    if (code == KVR_CALLBACK_END_PRIMAL_SIMPLEX || code == KVR_CALLBACK_END_DUAL_SIMPLEX) {
      KVR_getintinf(t, KVR_IINF_SIM_NUMCON, &e->simcon);
      KVR_getintinf(t, code == KVR_CALLBACK_END_PRIMAL_SIMPLEX ? KVR_IINF_SIM_PRIMAL_ITER
                                                               : KVR_IINF_SIM_DUAL_ITER,
                    &e->primiter);
    }
    return code == e->stopat ? 1 : 0;
  }
  bool has(int32_t code) const { return std::count(seen.begin(), seen.end(), code) > 0; }
};

class SimplexTask : public testing::Test {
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
  void set(KVRiparam_enum p, int32_t v) { ASSERT_EQ(KVR_putintparam(task, p, v), KVR_RES_OK); }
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
  int32_t solsta() {
    int32_t s = -1;
    KVR_getsolsta(task, KVR_SOL_BAS, &s);
    return s;
  }
  int32_t prosta() {
    int32_t s = -1;
    KVR_getprosta(task, KVR_SOL_BAS, &s);
    return s;
  }
  double obj() {
    double v = 0;
    KVR_getprimalobj(task, KVR_SOL_BAS, &v);
    return v;
  }
  int32_t numbasic() {
    int32_t m = 0, n = 0;
    KVR_getnumcon(task, &m);
    KVR_getnumvar(task, &n);
    std::vector<int32_t> skc(m), skx(n);
    KVR_getskc(task, KVR_SOL_BAS, skc.data());
    KVR_getskx(task, KVR_SOL_BAS, skx.data());
    return static_cast<int32_t>(std::count(skc.begin(), skc.end(), KVR_SK_BAS) +
                                std::count(skx.begin(), skx.end(), KVR_SK_BAS));
  }
  int32_t iterations() {
    return iinf(KVR_IINF_SIM_PRIMAL_ITER) + iinf(KVR_IINF_SIM_DUAL_ITER);
  }
  // The basic solution is optimal within rounding.
  void expectoptimal(double want) {
    EXPECT_EQ(solsta(), KVR_SOL_STA_OPTIMAL);
    EXPECT_NEAR(obj(), want, 1e-8 * std::max(1.0, std::fabs(want)));
    int32_t m = 0;
    KVR_getnumcon(task, &m);
    EXPECT_EQ(numbasic(), m);
    ASSERT_EQ(KVR_updatesolutioninfo(task, KVR_SOL_BAS), KVR_RES_OK);
    for (auto k : {KVR_DINF_SOL_BAS_PVIOLCON, KVR_DINF_SOL_BAS_PVIOLVAR,
                   KVR_DINF_SOL_BAS_DVIOLCON, KVR_DINF_SOL_BAS_DVIOLVAR})
      EXPECT_LE(dinf(k), 1e-9) << k;
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Events ev;
};

const int32_t kSimplexOptimizers[] = {KVR_OPTIMIZER_PRIMAL_SIMPLEX, KVR_OPTIMIZER_DUAL_SIMPLEX,
                                      KVR_OPTIMIZER_FREE_SIMPLEX};

// A setting that the driver's stages take differently; each must reach the
// same optima.
struct Setting {
  const char *name;
  KVRiparam_enum param;
  int32_t value;
};

const Setting kSettings[] = {
    {"defaults", KVR_IPAR_SIM_MAX_ITERATIONS, 10000000},
    {"no scaling", KVR_IPAR_SIM_SCALING, KVR_SCALING_NONE},
    {"presolve off", KVR_IPAR_PRESOLVE_USE, KVR_PRESOLVE_MODE_OFF},
    {"presolve on", KVR_IPAR_PRESOLVE_USE, KVR_PRESOLVE_MODE_ON},
    {"dupvec on", KVR_IPAR_SIM_EXPLOIT_DUPVEC, KVR_SIM_EXPLOIT_DUPVEC_ON},
    {"solve the dual", KVR_IPAR_SIM_SOLVE_FORM, KVR_SOLVE_DUAL},
    {"solve the primal", KVR_IPAR_SIM_SOLVE_FORM, KVR_SOLVE_PRIMAL},
    {"reformulation on", KVR_IPAR_SIM_REFORMULATION, KVR_SIM_REFORMULATION_ON},
};

TEST_F(SimplexTask, EveryBoundKeyBothSensesEveryOptimizerAndSetting) {
  ASSERT_EQ(load(task, allkeys()), KVR_RES_OK);
  for (const Setting &s : kSettings) {
    int32_t before = 0;
    ASSERT_EQ(KVR_getintparam(task, s.param, &before), KVR_RES_OK);
    for (int32_t opt : kSimplexOptimizers) {
      for (auto [sense, want] : {std::pair{KVR_OBJECTIVE_SENSE_MINIMIZE, -6.0},
                                 std::pair{KVR_OBJECTIVE_SENSE_MAXIMIZE, 23.0}}) {
        SCOPED_TRACE(std::string(s.name) + " optimizer " + std::to_string(opt) + " sense " +
                     std::to_string(sense));
        KVR_deletesolution(task, KVR_SOL_BAS);
        set(s.param, s.value);
        set(KVR_IPAR_OPTIMIZER, opt);
        ASSERT_EQ(KVR_putobjsense(task, sense), KVR_RES_OK);
        std::vector<double> c0(5), c1(5);
        KVR_getc(task, c0.data());
        ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
        KVR_getc(task, c1.data());
        EXPECT_EQ(std::memcmp(c0.data(), c1.data(), sizeof(double) * 5), 0);
        expectoptimal(want);
        EXPECT_EQ(prosta(), KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
        if (s.param == KVR_IPAR_SIM_SOLVE_FORM) {
          EXPECT_EQ(iinf(KVR_IINF_SIM_SOLVE_DUAL), s.value == KVR_SOLVE_DUAL ? 1 : 0);
        }
      }
    }
    set(s.param, before);
  }
}

// Without constraints every variable goes to the bound its cost prefers;
// a cost that no bound stops gives a ray of one nonzero.
TEST_F(SimplexTask, NoConstraints) {
  Lp lp;
  lp.n = 5;
  lp.bkx = {KVR_BK_LO, KVR_BK_UP, KVR_BK_RA, KVR_BK_FR, KVR_BK_FX};
  lp.blx = {1, -kInf, -2, -kInf, 3};
  lp.bux = {kInf, 4, 5, kInf, 3};
  lp.c = {2, -1, 1, 0, 1};
  ASSERT_EQ(load(task, lp), KVR_RES_OK);
  for (int32_t opt : kSimplexOptimizers) {
    SCOPED_TRACE(opt);
    set(KVR_IPAR_OPTIMIZER, opt);
    ASSERT_EQ(KVR_putcj(task, 3, 0), KVR_RES_OK);
    ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
    expectoptimal(2 - 4 - 2 + 3);
    std::vector<double> xx(5);
    KVR_getxx(task, KVR_SOL_BAS, xx.data());
    EXPECT_EQ(xx, (std::vector<double>{1, 4, -2, 0, 3}));
    // x1 <= 4 with cost +1 is unbounded below.
    for (auto [j, cj, ray] : {std::tuple{3, -1.0, 1.0}, std::tuple{1, 1.0, -1.0}}) {
      ASSERT_EQ(KVR_putcj(task, 3, j == 3 ? cj : 0.0), KVR_RES_OK);
      ASSERT_EQ(KVR_putcj(task, 1, j == 1 ? cj : -1.0), KVR_RES_OK);
      ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
      EXPECT_EQ(solsta(), KVR_SOL_STA_DUAL_INFEAS_CER);
      EXPECT_EQ(prosta(), KVR_PRO_STA_DUAL_INFEAS);
      KVR_getxx(task, KVR_SOL_BAS, xx.data());
      for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(xx[k], k == j ? ray : 0.0) << k;
    }
    ASSERT_EQ(KVR_putcj(task, 1, -1), KVR_RES_OK);
  }
}

// The certificates verify on the data: a Farkas row for an infeasible
// problem, a ray of decreasing cost for an unbounded one.
TEST_F(SimplexTask, Certificates) {
  // x0 + x1 >= 3 and x0 - x1 = 0 with x0 <= 1, x1 in [0, 1].
  Lp inf;
  inf.n = 2;
  inf.bkx = {KVR_BK_UP, KVR_BK_RA};
  inf.blx = {-kInf, 0};
  inf.bux = {1, 1};
  inf.c = {1, 1};
  inf.rows = {{KVR_BK_LO, 3, kInf, {{0, 1}, {1, 1}}}, {KVR_BK_FX, 0, 0, {{0, 1}, {1, -1}}}};
  // min -x0 - x2 with x0 - x1 <= 1, x2 - x1 <= 2, x >= 0: unbounded along x = (1, 1, 1).
  Lp unb;
  unb.n = 3;
  unb.bkx = {KVR_BK_LO, KVR_BK_LO, KVR_BK_LO};
  unb.blx = {0, 0, 0};
  unb.bux = {kInf, kInf, kInf};
  unb.c = {-1, 0, -1};
  unb.rows = {{KVR_BK_UP, -kInf, 1, {{0, 1}, {1, -1}}}, {KVR_BK_UP, -kInf, 2, {{2, 1}, {1, -1}}}};
  for (int32_t opt : kSimplexOptimizers) {
    for (auto [presolve, form] : {std::pair{KVR_PRESOLVE_MODE_OFF, KVR_SOLVE_FREE},
                                  std::pair{KVR_PRESOLVE_MODE_FREE, KVR_SOLVE_FREE},
                                  std::pair{KVR_PRESOLVE_MODE_OFF, KVR_SOLVE_DUAL}}) {
      SCOPED_TRACE(std::to_string(opt) + " presolve " + std::to_string(presolve) + " form " +
                   std::to_string(form));
      for (const Lp *lp : {&inf, &unb}) {
        kvrtask_t t = nullptr;
        ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
        ASSERT_EQ(load(t, *lp), KVR_RES_OK);
        KVR_putintparam(t, KVR_IPAR_OPTIMIZER, opt);
        KVR_putintparam(t, KVR_IPAR_PRESOLVE_USE, presolve);
        KVR_putintparam(t, KVR_IPAR_SIM_SOLVE_FORM, form);
        ASSERT_EQ(KVR_optimize(t), KVR_RES_OK);
        int32_t ss = -1;
        KVR_getsolsta(t, KVR_SOL_BAS, &ss);
        const size_t n = lp->c.size(), m = lp->rows.size();
        std::vector<double> xx(n), xc(m), slc(m), suc(m), slx(n), sux(n);
        KVR_getxx(t, KVR_SOL_BAS, xx.data());
        KVR_getxc(t, KVR_SOL_BAS, xc.data());
        KVR_getslc(t, KVR_SOL_BAS, slc.data());
        KVR_getsuc(t, KVR_SOL_BAS, suc.data());
        KVR_getslx(t, KVR_SOL_BAS, slx.data());
        KVR_getsux(t, KVR_SOL_BAS, sux.data());
        if (lp == &inf) {
          ASSERT_EQ(ss, KVR_SOL_STA_PRIM_INFEAS_CER);
          // A'(slc - suc) + slx - sux = 0, multipliers only on finite
          // bounds, and a positive bound product.
          std::vector<double> r(slx);
          double farkas = 0;
          for (size_t j = 0; j < n; ++j) {
            r[j] -= sux[j];
            if (lp->bkx[j] == KVR_BK_UP) {
              EXPECT_EQ(slx[j], 0.0);
            }
            farkas += (slx[j] != 0 ? lp->blx[j] * slx[j] : 0) - (sux[j] != 0 ? lp->bux[j] * sux[j] : 0);
          }
          for (size_t i = 0; i < m; ++i) {
            const Row &row = lp->rows[i];
            if (row.bk == KVR_BK_LO) {
              EXPECT_EQ(suc[i], 0.0);
            }
            farkas += (slc[i] != 0 ? row.bl * slc[i] : 0) - (suc[i] != 0 ? row.bu * suc[i] : 0);
            for (auto [j, a] : row.terms) r[j] += a * (slc[i] - suc[i]);
          }
          for (double v : r) EXPECT_NEAR(v, 0.0, 1e-12);
          EXPECT_GT(farkas, 1e-9);
          for (double v : slc) EXPECT_GE(v, 0.0);
          for (double v : suc) EXPECT_GE(v, 0.0);
        } else {
          ASSERT_EQ(ss, KVR_SOL_STA_DUAL_INFEAS_CER);
          // A xx = xc with the recession of every bound, and c'xx < 0.
          double cx = 0;
          for (size_t j = 0; j < n; ++j) {
            cx += lp->c[j] * xx[j];
            EXPECT_GE(xx[j], 0.0);
          }
          EXPECT_LT(cx, -1e-9);
          for (size_t i = 0; i < m; ++i) {
            double ax = 0;
            for (auto [j, a] : lp->rows[i].terms) ax += a * xx[j];
            EXPECT_NEAR(ax, xc[i], 1e-12);
            EXPECT_LE(ax, 1e-12);
          }
        }
        KVR_deletetask(&t);
      }
    }
  }
}

class WarmStart : public SimplexTask {
 protected:
  void SetUp() override {
    SimplexTask::SetUp();
    ASSERT_EQ(KVR_readdata(task, KOVRA_TEST_DATA "/netlib/afiro.mps.gz"), KVR_RES_OK);
  }
};

// A solved task re-solves in no iterations; after a bound change the warm
// start needs fewer iterations than a cold solve of the changed task and
// reaches the same optimum.
TEST_F(WarmStart, ResolveAndBoundChange) {
  int32_t n = 0;
  KVR_getnumvar(task, &n);
  for (int32_t opt : kSimplexOptimizers) {
    for (int32_t presolve : {KVR_PRESOLVE_MODE_OFF, KVR_PRESOLVE_MODE_FREE}) {
      SCOPED_TRACE(std::to_string(opt) + " presolve " + std::to_string(presolve));
      set(KVR_IPAR_OPTIMIZER, opt);
      set(KVR_IPAR_PRESOLVE_USE, presolve);
      ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_LO, 0, kInf), KVR_RES_OK);
      KVR_deletesolution(task, KVR_SOL_BAS);
      ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
      expectoptimal(-464.753142857);
      ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
      expectoptimal(-464.753142857);
      EXPECT_EQ(iterations(), 0);

      // x0 (basic at 80 in the optimum) held at 50.
      ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_RA, 0, 50), KVR_RES_OK);
      ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
      const int32_t warm = iterations();
      double wobj = obj();
      EXPECT_EQ(solsta(), KVR_SOL_STA_OPTIMAL);
      KVR_deletesolution(task, KVR_SOL_BAS);
      ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
      // The presolve leaves afiro a few rows: its cold solve is short too.
      // With the warm basis it keeps the row of a chain whose variable is
      // nonbasic (so that the basis stays one basic per row), and the warm
      // run may take an iteration more.
      if (presolve == KVR_PRESOLVE_MODE_OFF)
        EXPECT_LT(warm, iterations());
      else
        EXPECT_LE(warm, iterations() + 1);
      EXPECT_NEAR(wobj, obj(), 1e-8 * std::fabs(obj()));
      expectoptimal(obj());
    }
  }
}

// With the factor kept between runs the primal simplex starts from it (the
// factor belongs to the matrix as the run saw it: unscaled here, as a warm
// start scales lighter than a cold one).
TEST_F(WarmStart, KeptFactorIsReused) {
  set(KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_PRIMAL_SIMPLEX);
  set(KVR_IPAR_PRESOLVE_USE, KVR_PRESOLVE_MODE_OFF);
  set(KVR_IPAR_SIM_SCALING, KVR_SCALING_NONE);
  set(KVR_IPAR_SIM_HOTSTART_LU, KVR_ON);
  ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
  EXPECT_EQ(iinf(KVR_IINF_SIM_PRIMAL_HOTSTART_LU), 0);
  ASSERT_EQ(KVR_putcj(task, 0, 0.5), KVR_RES_OK);
  ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
  EXPECT_EQ(iinf(KVR_IINF_SIM_PRIMAL_HOTSTART), 1);
  EXPECT_EQ(iinf(KVR_IINF_SIM_PRIMAL_HOTSTART_LU), 1);
  const double o1 = obj();
  KVR_deletesolution(task, KVR_SOL_BAS);
  ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
  EXPECT_NEAR(o1, obj(), 1e-9 * std::fabs(o1));
  EXPECT_EQ(iinf(KVR_IINF_SIM_PRIMAL_HOTSTART_LU), 0);
}

// Status keys from outside may hold anything: an infeasible key or a code
// out of range counts as unknown, in every hot-start mode.
TEST_F(WarmStart, AnyKeysSolve) {
  int32_t m = 0, n = 0;
  KVR_getnumcon(task, &m);
  KVR_getnumvar(task, &n);
  for (auto [opt, form] : {std::pair{KVR_OPTIMIZER_PRIMAL_SIMPLEX, KVR_SOLVE_FREE},
                           std::pair{KVR_OPTIMIZER_DUAL_SIMPLEX, KVR_SOLVE_FREE},
                           std::pair{KVR_OPTIMIZER_FREE_SIMPLEX, KVR_SOLVE_FREE},
                           std::pair{KVR_OPTIMIZER_DUAL_SIMPLEX, KVR_SOLVE_DUAL},
                           std::pair{KVR_OPTIMIZER_FREE_SIMPLEX, KVR_SOLVE_DUAL}}) {
    for (int32_t status : {KVR_SOL_STA_UNKNOWN, KVR_SOL_STA_DUAL_FEAS, KVR_SOL_STA_PRIM_FEAS}) {
      for (int32_t keysonly : {0, 1}) {
        SCOPED_TRACE(std::to_string(opt) + " form " + std::to_string(form) + " status " +
                     std::to_string(status) + " keys " + std::to_string(keysonly));
        set(KVR_IPAR_OPTIMIZER, opt);
        set(KVR_IPAR_SIM_SOLVE_FORM, form);
        set(KVR_IPAR_SIM_HOTSTART,
            keysonly ? KVR_SIM_HOTSTART_STATUS_KEYS : KVR_SIM_HOTSTART_FREE);
        std::vector<int32_t> skc(m), skx(n);
        for (int32_t i = 0; i < m; ++i) skc[i] = i % 3 ? KVR_SK_INF : KVR_SK_BAS;
        for (int32_t j = 0; j < n; ++j) skx[j] = j % 2 ? KVR_SK_INF : KVR_SK_UPR;
        std::vector<double> zc(m, 0.0), zx(n, 0.0);
        ASSERT_EQ(KVR_putsolution(task, KVR_SOL_BAS, skc.data(), skx.data(), nullptr, zc.data(),
                                  zx.data(), zc.data(), zc.data(), zc.data(), zx.data(),
                                  zx.data(), nullptr),
                  KVR_RES_OK);
        kovrasol_putsolsta(task, KVR_SOL_BAS, status);
        ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
        expectoptimal(-464.753142857);
      }
    }
  }
}

// The callback sees the driver's and the variant's begin and end events
// with the simplex items filled; a stop there, or an iteration limit of
// one, ends the run with a basic solution and its statuses.
TEST_F(WarmStart, ProgressAndStops) {
  for (auto [opt, begin, end] :
       {std::tuple{KVR_OPTIMIZER_PRIMAL_SIMPLEX, KVR_CALLBACK_BEGIN_PRIMAL_SIMPLEX,
                   KVR_CALLBACK_END_PRIMAL_SIMPLEX},
        std::tuple{KVR_OPTIMIZER_DUAL_SIMPLEX, KVR_CALLBACK_BEGIN_DUAL_SIMPLEX,
                   KVR_CALLBACK_END_DUAL_SIMPLEX}}) {
    SCOPED_TRACE(opt);
    set(KVR_IPAR_OPTIMIZER, opt);
    set(KVR_IPAR_SIM_MAX_ITERATIONS, 10000000);
    KVR_deletesolution(task, KVR_SOL_BAS);
    ev = Events{};
    ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
    for (int32_t code : {KVR_CALLBACK_BEGIN_SIMPLEX, KVR_CALLBACK_END_SIMPLEX, begin, end})
      EXPECT_TRUE(ev.has(code)) << code;
    const auto at = [&](int32_t code) {
      return std::find(ev.seen.begin(), ev.seen.end(), code) - ev.seen.begin();
    };
    EXPECT_LT(at(KVR_CALLBACK_BEGIN_SIMPLEX), at(begin));
    EXPECT_LT(at(end), at(KVR_CALLBACK_END_SIMPLEX));
    EXPECT_GT(ev.simcon, 0);
    EXPECT_GT(ev.primiter, 0);
    EXPECT_EQ(ev.primiter, iterations());
    EXPECT_NEAR(dinf(KVR_DINF_SIM_OBJ), -464.753142857, 1e-6);
    EXPECT_GT(dinf(KVR_DINF_SIM_TIME), 0.0);

    for (auto [stopat, maxiter, want] :
         {std::tuple{static_cast<int32_t>(begin), 10000000, KVR_RES_TRM_USER_CALLBACK},
          std::tuple{-1, 1, KVR_RES_TRM_MAX_ITERATIONS}}) {
      SCOPED_TRACE(want);
      KVR_deletesolution(task, KVR_SOL_BAS);
      ev = Events{};
      ev.stopat = stopat;
      set(KVR_IPAR_SIM_MAX_ITERATIONS, maxiter);
      EXPECT_EQ(KVR_optimize(task), want);
      int32_t defined = 0;
      KVR_solutiondef(task, KVR_SOL_BAS, &defined);
      EXPECT_TRUE(defined);
      EXPECT_NE(solsta(), KVR_SOL_STA_OPTIMAL);
      EXPECT_NE(prosta(), -1);
      EXPECT_LE(iterations(), 1);
    }
  }
}

// Tasks the classic simplex does not take.
TEST_F(SimplexTask, Refusals) {
  ASSERT_EQ(load(task, allkeys()), KVR_RES_OK);
  set(KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_DUAL_SIMPLEX);
  set(KVR_IPAR_NG, 1);
  EXPECT_EQ(KVR_optimize(task), KVR_RES_ERR_INV_OPTIMIZER);
  set(KVR_IPAR_NG, 0);
  const int32_t i = 0;
  const double q = 1;
  ASSERT_EQ(KVR_putqobj(task, 1, &i, &i, &q), KVR_RES_OK);
  EXPECT_EQ(KVR_optimize(task), KVR_RES_ERR_INV_OPTIMIZER);
  ASSERT_EQ(KVR_putqobj(task, 0, nullptr, nullptr, nullptr), KVR_RES_OK);
  const int32_t members[] = {3, 0, 1};
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0, 3, members), KVR_RES_OK);
  EXPECT_EQ(KVR_optimize(task), KVR_RES_ERR_INV_OPTIMIZER);
  int32_t defined = 1;
  KVR_solutiondef(task, KVR_SOL_BAS, &defined);
  EXPECT_FALSE(defined);
}

// Running out of memory anywhere in a run answers KVR_RES_ERR_SPACE and
// leaves the costs, bounds and matrix exactly as they were.
TEST(SimplexMemory, EveryAllocationFailure) {
  for (int32_t opt : kSimplexOptimizers) {
    for (auto [presolve, form] : {std::pair{KVR_PRESOLVE_MODE_OFF, KVR_SOLVE_FREE},
                                  std::pair{KVR_PRESOLVE_MODE_ON, KVR_SOLVE_FREE},
                                  std::pair{KVR_PRESOLVE_MODE_OFF, KVR_SOLVE_DUAL}}) {
      SCOPED_TRACE(std::to_string(opt) + " presolve " + std::to_string(presolve) + " form " +
                   std::to_string(form));
      const int64_t failed = allocfail_sweep([&](kvrenv_t env) {
        kvrtask_t t = nullptr;
        KVRrescode_enum r = KVR_makeemptytask(env, &t);
        if (r == KVR_RES_OK) r = load(t, allkeys());
        if (r == KVR_RES_OK) r = KVR_putobjsense(t, KVR_OBJECTIVE_SENSE_MAXIMIZE);
        KVR_putintparam(t, KVR_IPAR_OPTIMIZER, opt);
        KVR_putintparam(t, KVR_IPAR_PRESOLVE_USE, presolve);
        KVR_putintparam(t, KVR_IPAR_SIM_SOLVE_FORM, form);
        if (r != KVR_RES_OK) {
          KVR_deletetask(&t);
          return r;
        }
        auto snapshot = [&] {
          std::vector<double> v(5 + 5 + 5 + 5 + 5 + 25);
          KVR_getc(t, v.data());
          for (int32_t k = 0; k < 5; ++k) {
            int32_t bk = 0;
            KVR_getvarbound(t, k, &bk, &v[5 + k], &v[10 + k]);
            KVR_getconbound(t, k, &bk, &v[15 + k], &v[20 + k]);
            for (int32_t j = 0; j < 5; ++j) KVR_getaij(t, k, j, &v[25 + 5 * k + j]);
          }
          return v;
        };
        const std::vector<double> before = snapshot();
        r = KVR_optimize(t);
        if (r != KVR_RES_OK) {
          const std::vector<double> after = snapshot();
          EXPECT_EQ(std::memcmp(before.data(), after.data(), sizeof(double) * before.size()), 0);
        }
        KVR_deletetask(&t);
        return r;
      });
      EXPECT_GT(failed, 0);
    }
  }
}

// The dual form of a real problem, with and without presolve.
TEST_F(WarmStart, DualForm) {
  set(KVR_IPAR_SIM_SOLVE_FORM, KVR_SOLVE_DUAL);
  for (int32_t opt : kSimplexOptimizers) {
    for (int32_t presolve : {KVR_PRESOLVE_MODE_OFF, KVR_PRESOLVE_MODE_FREE}) {
      SCOPED_TRACE(std::to_string(opt) + " presolve " + std::to_string(presolve));
      set(KVR_IPAR_OPTIMIZER, opt);
      set(KVR_IPAR_PRESOLVE_USE, presolve);
      KVR_deletesolution(task, KVR_SOL_BAS);
      ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
      expectoptimal(-464.753142857);
      EXPECT_EQ(iinf(KVR_IINF_SIM_SOLVE_DUAL), 1);
    }
  }
}

// min t with t >= |x| as two rows and 3 <= x <= 5: the pair of rows is
// reformulated and the answer mapped back to the rows and columns posed.
TEST_F(SimplexTask, AbsoluteValueRows) {
  Lp lp;
  lp.n = 2;
  lp.bkx = {KVR_BK_FR, KVR_BK_RA};
  lp.blx = {-kInf, 3};
  lp.bux = {kInf, 5};
  lp.c = {1, 0};
  lp.rows = {{KVR_BK_LO, 0, kInf, {{0, 1}, {1, -1}}}, {KVR_BK_LO, 0, kInf, {{0, 1}, {1, 1}}}};
  ASSERT_EQ(load(task, lp), KVR_RES_OK);
  for (int32_t reform : {KVR_SIM_REFORMULATION_ON, KVR_SIM_REFORMULATION_AGGRESSIVE,
                         KVR_SIM_REFORMULATION_FREE}) {
    for (int32_t opt : kSimplexOptimizers) {
      for (int32_t presolve : {KVR_PRESOLVE_MODE_OFF, KVR_PRESOLVE_MODE_FREE}) {
        SCOPED_TRACE(std::to_string(reform) + " " + std::to_string(opt) + " " +
                     std::to_string(presolve));
        set(KVR_IPAR_SIM_REFORMULATION, reform);
        set(KVR_IPAR_OPTIMIZER, opt);
        set(KVR_IPAR_PRESOLVE_USE, presolve);
        KVR_deletesolution(task, KVR_SOL_BAS);
        ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
        expectoptimal(3.0);
        std::vector<double> xx(2);
        KVR_getxx(task, KVR_SOL_BAS, xx.data());
        EXPECT_NEAR(xx[0], 3.0, 1e-12);
        EXPECT_NEAR(xx[1], 3.0, 1e-12);
      }
    }
  }
}

// The primal simplex's own answer, with the driver's second run switched
// off, on problems where it once claimed an optimum the problem does not
// back: nonbasic values left off their bounds (stair), columns of small
// scale priced out in the caller's units (tuff) and a ray through entries
// below the pivot tolerance (lotfi, presolved); and where it stopped at the
// set-back limit, its ratio test passing over column entries below the
// factor's pivot threshold of 0.01 (perold, scrs8, ganges); with presolve and
// without.
TEST_F(SimplexTask, PrimalAnswerHoldsWithoutSecondRun) {
  struct Case {
    const char *file;
    double optimum;
    double dualtol;  // perold's duals hold to the optimality tolerance only
  };
  const Case cases[] = {{"/netlib/lotfi.mps.gz", -25.264706062, 1e-8},
                        {"/primalnetlib/stair.mps.gz", -251.26695119, 1e-8},
                        {"/primalnetlib/tuff.mps.gz", 0.29214776509, 1e-8},
                        {"/primalnetlib/perold.mps.gz", -9380.7552782, 1e-6},
                        {"/netlib/scrs8.mps.gz", 904.2969538, 1e-8},
                        {"/primalnetlib/ganges.mps.gz", -109585.73613, 1e-8}};
  setenv("KOVRA_SIMPLEX_NO_RERUN", "1", 1);
  for (const Case &c : cases) {
    for (int32_t presolve : {KVR_PRESOLVE_MODE_OFF, KVR_PRESOLVE_MODE_FREE}) {
      SCOPED_TRACE(std::string(c.file) + " " + std::to_string(presolve));
      set(KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
      ASSERT_EQ(KVR_readdata(task, (std::string(KOVRA_TEST_DATA) + c.file).c_str()), KVR_RES_OK);
      set(KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_PRIMAL_SIMPLEX);
      set(KVR_IPAR_PRESOLVE_USE, presolve);
      ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
      EXPECT_EQ(iinf(KVR_IINF_SIM_DUAL_ITER), 0);
      EXPECT_EQ(solsta(), KVR_SOL_STA_OPTIMAL);
      EXPECT_NEAR(obj(), c.optimum, 1e-8 * std::fabs(c.optimum));
      ASSERT_EQ(KVR_updatesolutioninfo(task, KVR_SOL_BAS), KVR_RES_OK);
      for (auto k : {KVR_DINF_SOL_BAS_PVIOLCON, KVR_DINF_SOL_BAS_PVIOLVAR})
        EXPECT_LE(dinf(k), 1e-8) << k;
      for (auto k : {KVR_DINF_SOL_BAS_DVIOLCON, KVR_DINF_SOL_BAS_DVIOLVAR})
        EXPECT_LE(dinf(k), c.dualtol) << k;
    }
  }
  unsetenv("KOVRA_SIMPLEX_NO_RERUN");
}

// The primal run stops at the set-back limit (here 0, so that its first
// set-back ends it: grow22 has one) and the second run, by the dual simplex
// from nothing, reaches the optimum; the caller sees one begin and one end
// event and the iterations of both runs.
TEST_F(SimplexTask, PrimalSetbackLimitThenSecondRun) {
  set(KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
  ASSERT_EQ(KVR_readdata(task, KOVRA_TEST_DATA "/netlib/grow22.mps.gz"), KVR_RES_OK);
  set(KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_PRIMAL_SIMPLEX);
  set(KVR_IPAR_SIM_MAX_NUM_SETBACKS, 0);
  ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
  EXPECT_EQ(solsta(), KVR_SOL_STA_OPTIMAL);
  EXPECT_NEAR(obj(), -160834336.48, 1e-8 * 160834336.48);
  EXPECT_GT(iinf(KVR_IINF_SIM_PRIMAL_ITER), 0);  // the first run's iterations count
  EXPECT_GT(iinf(KVR_IINF_SIM_DUAL_ITER), 0);
  EXPECT_EQ(std::count(ev.seen.begin(), ev.seen.end(), KVR_CALLBACK_BEGIN_SIMPLEX), 1);
  EXPECT_EQ(std::count(ev.seen.begin(), ev.seen.end(), KVR_CALLBACK_END_SIMPLEX), 1);
}

}  // namespace kovrasim_test
