// Presolve around the conic optimizer, through the C interface: problems it
// settles by itself, certificates it finds, the reduction limit and the
// user's stop, the task's data untouched, and presolve on against off on
// netlib LPs and on the CBF files.
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "checkall.h"
#include "conictask.h"
#include "lptask.h"

namespace kovrapresolve_test {

namespace fs = std::filesystem;

const double kInf = 1e30;

struct Outcome {
  KVRrescode_enum r = KVR_RES_OK, trm = KVR_RES_OK;
  int32_t prosta = -1, solsta = -1, iters = -1;
  double pobj = NAN, dobj = NAN, viol = NAN, gap = NAN;
  std::vector<double> xx, y, slc, suc, slx, sux;
};

// Optimizes with the conic optimizer on one thread, presolve on or off;
// the interior solution, its statuses and its largest violation.
Outcome optimize(kvrtask_t task, bool presolve) {
  Outcome o;
  KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_CONIC);
  KVR_putintparam(task, KVR_IPAR_NUM_THREADS, 1);
  KVR_putintparam(task, KVR_IPAR_PRESOLVE_USE,
                  presolve ? KVR_PRESOLVE_MODE_ON : KVR_PRESOLVE_MODE_OFF);
  o.r = KVR_optimizetrm(task, &o.trm);
  KVR_getprosta(task, KVR_SOL_ITR, &o.prosta);
  KVR_getsolsta(task, KVR_SOL_ITR, &o.solsta);
  KVR_getintinf(task, KVR_IINF_INTPNT_ITER, &o.iters);
  double pc = 0, pv = 0, pb = 0, pk = 0, pi = 0, dc = 0, dv = 0, db = 0, dk = 0;
  KVR_getsolutioninfo(task, KVR_SOL_ITR, &o.pobj, &pc, &pv, &pb, &pk, &pi, &o.dobj, &dc, &dv,
                      &db, &dk);
  o.viol = std::max({pc, pv, pb, pk, dc, dv, db, dk});
  o.gap = std::fabs(o.pobj - o.dobj) / (1 + std::fabs(o.pobj));
  int32_t m = 0, n = 0;
  KVR_getnumcon(task, &m);
  KVR_getnumvar(task, &n);
  o.xx.resize(n), o.slx.resize(n), o.sux.resize(n);
  o.y.resize(m), o.slc.resize(m), o.suc.resize(m);
  KVR_getxx(task, KVR_SOL_ITR, o.xx.data());
  KVR_gety(task, KVR_SOL_ITR, o.y.data());
  KVR_getslc(task, KVR_SOL_ITR, o.slc.data());
  KVR_getsuc(task, KVR_SOL_ITR, o.suc.data());
  KVR_getslx(task, KVR_SOL_ITR, o.slx.data());
  KVR_getsux(task, KVR_SOL_ITR, o.sux.data());
  return o;
}

double relerr(double v, double ref) { return std::fabs(v - ref) / (1 + std::fabs(ref)); }

class Presolve : public conictask::TaskFixture {
 protected:
  // Rows (coefficients over the variables, bounds) and variables (bounds,
  // costs); infinite bounds as +-kInf.
  void build(const std::vector<std::vector<double>> &a, const std::vector<double> &rlo,
             const std::vector<double> &rup, const std::vector<double> &xlo,
             const std::vector<double> &xup, const std::vector<double> &c) {
    const int32_t m = int32_t(a.size()), n = int32_t(c.size());
    ASSERT_EQ(KVR_appendcons(task, m), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, n), KVR_RES_OK);
    auto key = [](double lo, double up) {
      const bool l = lo > -kInf, u = up < kInf;
      return l && u ? (lo == up ? KVR_BK_FX : KVR_BK_RA) : l ? KVR_BK_LO : u ? KVR_BK_UP : KVR_BK_FR;
    };
    for (int32_t i = 0; i < m; ++i) {
      for (int32_t j = 0; j < n; ++j) {
        if (a[i][j] != 0) {
          ASSERT_EQ(KVR_putaij(task, i, j, a[i][j]), KVR_RES_OK);
        }
      }
      ASSERT_EQ(KVR_putconbound(task, i, key(rlo[i], rup[i]), rlo[i], rup[i]), KVR_RES_OK);
    }
    for (int32_t j = 0; j < n; ++j) {
      ASSERT_EQ(KVR_putvarbound(task, j, key(xlo[j], xup[j]), xlo[j], xup[j]), KVR_RES_OK);
      ASSERT_EQ(KVR_putcj(task, j, c[j]), KVR_RES_OK);
    }
  }
  std::string data() { return lptask::dump(task, false); }

  // Solves with presolve on and then off: both optimal at objective, with
  // violations <= 1e-7 and the task's data as before; more checks the rest.
  void onandoff(double objective, const std::function<void(const Outcome &, bool on)> &more = {},
                const std::string &label = "") {
    const std::string before = data();
    for (bool on : {true, false}) {
      SCOPED_TRACE(std::string(on ? "presolve on" : "presolve off") + label);
      const Outcome o = optimize(task, on);
      ASSERT_EQ(o.r, KVR_RES_OK);
      EXPECT_EQ(o.solsta, KVR_SOL_STA_OPTIMAL);
      EXPECT_LE(relerr(o.pobj, objective), 1e-7);
      EXPECT_LE(o.viol, 1e-7);
      if (more) more(o, on);
      EXPECT_EQ(data(), before);
    }
  }
};

// Both rows are settled inside presolve (the first is forcing, the second
// then a bound on x3, which its cost fixes): the solution is exact and the
// interior point never runs.
TEST_F(Presolve, ForcingRowSettledInsidePresolve) {
  build({{2, 1, 0}, {1, 0, 1}}, {4, 3}, {kInf, kInf}, {0, 0, 0}, {1, 2, 10}, {1, 2, 1});
  onandoff(7, [](const Outcome &o, bool on) {
    EXPECT_EQ(o.trm, KVR_RES_OK);
    for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(o.xx[j], (std::vector<double>{1, 2, 2})[j], 1e-7);
    if (on) {
      EXPECT_EQ(o.iters, 0);
      EXPECT_EQ(o.xx, (std::vector<double>{1, 2, 2}));
      EXPECT_EQ(o.pobj, 7);
    }
  });
}

// x + y = 4 loses y (in no other row, y in [0, 1]): x in [3, 4]; the rest
// goes to the interior point.
TEST_F(Presolve, DoubletonEquation) {
  build({{1, 1, 0}, {1, 0, -1}}, {4, -kInf}, {4, 2}, {0, 0, 0}, {kInf, 1, kInf}, {1, 2, 3});
  onandoff(8, [](const Outcome &o, bool) {
    for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(o.xx[j], (std::vector<double>{3, 1, 1})[j], 1e-6);
  });
}

// x1 + x2 >= 5 on [0, 2]^2 is infeasible: a Farkas certificate on the row
// and the two upper bounds, checked here from its definition.
TEST_F(Presolve, PrimalInfeasibilityCertificate) {
  build({{1, 1}}, {5}, {kInf}, {0, 0}, {2, 2}, {1, 1});
  const Outcome o = optimize(task, true);
  ASSERT_EQ(o.r, KVR_RES_OK);
  EXPECT_EQ(o.prosta, KVR_PRO_STA_PRIM_INFEAS);
  ASSERT_EQ(o.solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
  // A'y + slx - sux = 0 with y = slc - suc, and a positive dual objective.
  for (int32_t j = 0; j < 2; ++j) EXPECT_NEAR(o.y[0] + o.slx[j] - o.sux[j], 0, 1e-12);
  EXPECT_NEAR(o.slc[0] - o.suc[0], o.y[0], 1e-12);
  for (double v : {o.slc[0], o.slx[0], o.slx[1], o.sux[0], o.sux[1]}) EXPECT_GE(v, 0);
  EXPECT_EQ(o.suc[0], 0);
  EXPECT_GT(5 * o.slc[0] - 2 * (o.sux[0] + o.sux[1]), 0);
}

// min x1 - x2 with x1 >= 1 as a row and x2 >= 0 in no row: x2 grows without
// end; the certificate is a ray the host checks.
TEST_F(Presolve, DualInfeasibilityCertificate) {
  build({{1, 0}}, {1}, {kInf}, {-kInf, 0}, {kInf, kInf}, {1, -1});
  const Outcome o = optimize(task, true);
  ASSERT_EQ(o.r, KVR_RES_OK);
  EXPECT_EQ(o.prosta, KVR_PRO_STA_DUAL_INFEAS);
  ASSERT_EQ(o.solsta, KVR_SOL_STA_DUAL_INFEAS_CER);
  EXPECT_LT(o.xx[0] - o.xx[1], 0);  // the objective falls along the ray
  EXPECT_GE(o.xx[0], 0);            // the row x1 >= 1 keeps its recession cone
  EXPECT_GE(o.xx[1], 0);
}

// The dual bounds the slacks s1 and s2 put on the rows (y1 <= 1, y2 <= 2)
// leave x2 a reduced cost of at least 2, so presolve fixes it at 0; with
// the dominated-variable pass idle (no passes allowed) the answer is the
// same. min x1 + 5 x2 + s1 + 2 s2, x1 + x2 + s1 >= 3, x1 + x2 + s2 >= 1.
TEST_F(Presolve, DominatedColumn) {
  build({{1, 1, 1, 0}, {1, 1, 0, 1}}, {3, 1}, {kInf, kInf}, {0, 0, 0, 0},
        {kInf, kInf, kInf, kInf}, {1, 5, 1, 2});
  const std::string before = data();
  for (const int32_t passes : {50, 0}) {
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PRESOLVE_MAX_NUM_PASS, passes), KVR_RES_OK);
    onandoff(3, [](const Outcome &o, bool) { EXPECT_NEAR(o.xx[1], 0, 1e-7); },
             " passes " + std::to_string(passes));
  }
  EXPECT_EQ(data(), before);
}

// min 3 x1 + x2 with x1 + x2 >= 2, x1 in [0, 1], x2 >= 0: the row implies
// x2's bound, so x2 is an implied free column singleton; (0, 2).
TEST_F(Presolve, ImpliedFreeColumnSingleton) {
  build({{1, 1}}, {2}, {kInf}, {0, 0}, {1, kInf}, {3, 1});
  onandoff(2, [](const Outcome &o, bool) {
    EXPECT_NEAR(o.xx[0], 0, 1e-7);
    EXPECT_NEAR(o.xx[1], 2, 1e-7);
  });
}

// x1 >= 0 of cost -1 in x1 - x2 >= 0 and x1 + x3 >= -3 (x2 in [0, 1], x3
// <= 0): the rows' keys bound x1's largest reduced cost by -1, so x1 grows
// without end. The host checks the ray: A d within the rows' recession
// cones, d within the variables', and c'd < 0.
TEST_F(Presolve, DualInfeasibleVariable) {
  build({{1, -1, 0}, {1, 0, 1}}, {0, -3}, {kInf, kInf}, {0, 0, -kInf}, {kInf, 1, 0},
        {-1, 0, 0});
  const Outcome o = optimize(task, true);
  ASSERT_EQ(o.r, KVR_RES_OK);
  EXPECT_EQ(o.prosta, KVR_PRO_STA_DUAL_INFEAS);
  ASSERT_EQ(o.solsta, KVR_SOL_STA_DUAL_INFEAS_CER);
  const std::vector<double> &d = o.xx;
  EXPECT_LT(-d[0], 0);
  EXPECT_GE(d[0] - d[1], -1e-12);
  EXPECT_GE(d[0] + d[2], -1e-12);
  EXPECT_GE(d[0], 0);
  EXPECT_NEAR(d[1], 0, 1e-12);  // bounded on both sides
  EXPECT_LE(d[2], 0);
}

// Three reductions at most: presolve stops at the limit and the solve ends
// as without the limit; a user stop at a presolve event ends the run.
TEST_F(Presolve, ReductionLimitAndUserStop) {
  build({{2, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {4, 3, -kInf, -kInf}, {kInf, kInf, 9, 20},
        {0, 0, 0}, {1, 2, 10}, {1, 2, 1});
  const std::string before = data();
  const Outcome free = optimize(task, true);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PRESOLVE_MAX_NUM_REDUCTIONS, 3), KVR_RES_OK);
  const Outcome limited = optimize(task, true);
  ASSERT_EQ(limited.r, KVR_RES_OK);
  EXPECT_EQ(limited.solsta, KVR_SOL_STA_OPTIMAL);
  EXPECT_LE(relerr(limited.pobj, free.pobj), 1e-7);
  EXPECT_EQ(data(), before);
  // The stop below comes at the first turn of the checks, which the limit
  // would cut short.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PRESOLVE_MAX_NUM_REDUCTIONS, -1), KVR_RES_OK);

  struct Stop {
    static int32_t KVR_CALL fn(kvrtask_t, void *, int32_t code, const double *, const int32_t *,
                               const int64_t *) {
      return code == KVR_CALLBACK_IM_PRESOLVE ? 1 : 0;
    }
  };
  ASSERT_EQ(KVR_putcallbackfunc(task, Stop::fn, nullptr), KVR_RES_OK);
  const Outcome stopped = optimize(task, true);
  EXPECT_EQ(stopped.r, KVR_RES_OK);
  EXPECT_EQ(stopped.trm, KVR_RES_TRM_USER_CALLBACK);
  EXPECT_EQ(data(), before);
}

// min x1 + x2 + 2 x3 with x1 + x2 + x3 = 10, x1 - x2 >= 2, x1 + x3 <= 8,
// x1 free: x1 is substituted out through the equality. The same objective
// with the eliminator off (no tries, or no fill), and a user stop at any
// presolve event, those of the eliminator among them, ends the run with
// the task as it was.
TEST_F(Presolve, ImpliedFreeColumnEliminated) {
  build({{1, 1, 1}, {1, -1, 0}, {1, 0, 1}}, {10, 2, -kInf}, {10, kInf, 8}, {-kInf, 0, 0},
        {kInf, kInf, kInf}, {1, 1, 2});
  onandoff(10);
  for (auto [param, value] : {std::pair{KVR_IPAR_PRESOLVE_ELIMINATOR_MAX_NUM_TRIES, 0},
                              std::pair{KVR_IPAR_PRESOLVE_ELIMINATOR_MAX_FILL, 0}}) {
    ASSERT_EQ(KVR_putintparam(task, param, value), KVR_RES_OK);
    onandoff(10, {}, " eliminator off");
    ASSERT_EQ(KVR_putintparam(task, param, -1), KVR_RES_OK);
  }
  struct Count {
    int32_t calls = 0, stopat = 0;
    static int32_t KVR_CALL fn(kvrtask_t, void *h, int32_t code, const double *, const int32_t *,
                               const int64_t *) {
      auto *c = static_cast<Count *>(h);
      if (code != KVR_CALLBACK_IM_PRESOLVE) return 0;
      return ++c->calls == c->stopat ? 1 : 0;
    }
  };
  auto events = [&](int32_t tries) {
    Count c;
    EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_PRESOLVE_ELIMINATOR_MAX_NUM_TRIES, tries), KVR_RES_OK);
    EXPECT_EQ(KVR_putcallbackfunc(task, Count::fn, &c), KVR_RES_OK);
    optimize(task, true);
    return c.calls;
  };
  // The eliminator's events (its start, the end of its main loop and its
  // end) change the stream of presolve events; the stops below meet them.
  const int32_t without = events(0), with = events(-1);
  EXPECT_NE(with, without);
  const std::string before = data();
  for (int32_t k = 1; k <= with; ++k) {
    SCOPED_TRACE(k);
    Count c{0, k};
    ASSERT_EQ(KVR_putcallbackfunc(task, Count::fn, &c), KVR_RES_OK);
    const Outcome o = optimize(task, true);
    EXPECT_EQ(o.r, KVR_RES_OK);
    EXPECT_EQ(o.trm, KVR_RES_TRM_USER_CALLBACK);
    EXPECT_EQ(data(), before);
  }
}

// Parallel columns and rows. min x1 + 2 x2 + 4 x3 with x1 + 2 x2 + x3 >= 3
// and 3 x1 + 6 x2 - x3 <= 12: x1 and x2 act as one (columns and costs in
// the ratio 2); the split of the merged variable keeps both bounds.
TEST_F(Presolve, ParallelColumnsMerge) {
  build({{1, 2, 1}, {3, 6, -1}}, {3, -kInf}, {kInf, 12}, {0, 0, 0}, {4, 4, 1}, {1, 2, 4});
  onandoff(3, [](const Outcome &o, bool) {
    for (int32_t j = 0; j < 2; ++j) {
      EXPECT_GE(o.xx[j], -1e-7);
      EXPECT_LE(o.xx[j], 4 + 1e-7);
    }
    EXPECT_NEAR(o.xx[0] + 2 * o.xx[1], 3, 1e-6);
  });
}

// max x + 2y with x + y <= 5, 2x + 2y <= 6, x + y >= 1 (one class of
// parallel rows: the first is dropped, the other two merge) and x - y <= 1.
TEST_F(Presolve, ParallelRowsMerge) {
  build({{1, 1}, {2, 2}, {1, 1}, {1, -1}}, {-kInf, -kInf, 1, -kInf}, {5, 6, kInf, 1}, {0, 0},
        {kInf, kInf}, {1, 2});
  ASSERT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
  onandoff(6);
}

// x + y >= 1 and 2x + 2y + q = 10 with q >= 0 in no other row: q's cost
// moves onto the merged row, which the optimizer must price. min x + y + q
// is 10 - (x + y) on x + y <= 5: objective 5.
TEST_F(Presolve, MergedRowCarriesACost) {
  build({{1, 1, 0}, {2, 2, 1}}, {1, 10}, {kInf, 10}, {0, 0, 0}, {10, 10, kInf}, {1, 1, 1});
  onandoff(5);
}

// x + y >= 4 and 2x + 2y <= 6 on [0, 10]^2: the parallel rows cannot both
// hold. The host checks the Farkas certificate: A'y + slx - sux = 0,
// y = slc - suc, duals nonnegative and a positive dual objective.
TEST_F(Presolve, IncompatibleParallelRows) {
  build({{1, 1}, {2, 2}}, {4, -kInf}, {kInf, 6}, {0, 0}, {10, 10}, {1, 1});
  const Outcome o = optimize(task, true);
  ASSERT_EQ(o.r, KVR_RES_OK);
  EXPECT_EQ(o.prosta, KVR_PRO_STA_PRIM_INFEAS);
  ASSERT_EQ(o.solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
  const double a[2][2] = {{1, 1}, {2, 2}};
  for (int32_t j = 0; j < 2; ++j)
    EXPECT_NEAR(a[0][j] * o.y[0] + a[1][j] * o.y[1] + o.slx[j] - o.sux[j], 0, 1e-12);
  for (int32_t i = 0; i < 2; ++i) EXPECT_NEAR(o.slc[i] - o.suc[i], o.y[i], 1e-12);
  for (double v : {o.slc[0], o.suc[1], o.slx[0], o.slx[1], o.sux[0], o.sux[1]}) EXPECT_GE(v, 0);
  EXPECT_EQ(o.suc[0], 0);
  EXPECT_EQ(o.slc[1], 0);
  EXPECT_GT(4 * o.slc[0] - 6 * o.suc[1] - 10 * (o.sux[0] + o.sux[1]), 0);
}

// ---- netlib and CBF, presolve on against off ----

struct Netlib {
  const char *name;
  double optimum;  // netlib/optima.tsv of the shared data
};

// The problems of tests/data/netlib with their optima; make check solves the
// first ones, make check-all all.
const Netlib kNetlib[] = {
    {"afiro", -464.75314286},       {"sc50a", -64.575077059},     {"sc50b", -70},
    {"kb2", -1749.9001299},         {"adlittle", 225494.96316},   {"blend", -30.812149846},
    {"scagr7", -2331389.8243},      {"share2b", -415.73224074},   {"recipe", -266.616},
    {"vtpbase", 129831.46246},      {"stocfor1", -41131.976219},  {"boeing2", -315.01872802},
    {"sc105", -52.202061212},       {"sc205", -52.202061212},     {"share1b", -76589.318579},
    {"bore3d", 1373.0803942},       {"scorpion", 1878.1248227},   {"capri", 2690.0129138},
    {"scagr25", -14753433.061},     {"brandy", 1518.5098965},     {"israel", -896644.82186},
    {"etamacro", -755.7152333},     {"agg", -35991767.287},       {"scfxm1", 18416.759028},
    {"grow7", -47787811.815},       {"bandm", -158.62801845},     {"finnis", 172791.0656},
    {"lotfi", -25.264706062},       {"e226", -11.638929066},      {"sctap1", 1412.25},
};

// Where presolve off reaches the optimum to 1e-8 presolve on must too, and
// elsewhere keep the status and an error at most max(1e-8, 10 times that
// of presolve off).
TEST(PresolveNetlib, OnAgainstOff) {
  kvrenv_t env = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  const size_t count = checkall() ? std::size(kNetlib) : 12;
  for (size_t k = 0; k < count; ++k) {
    const Netlib &p = kNetlib[k];
    SCOPED_TRACE(p.name);
    kvrtask_t task = nullptr;
    ASSERT_EQ(KVR_maketask(env, 0, 0, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED), KVR_RES_OK);
    const std::string file = std::string(KOVRA_TEST_DATA) + "/netlib/" + p.name + ".mps.gz";
    ASSERT_EQ(KVR_readdata(task, file.c_str()), KVR_RES_OK);
    KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, KVR_SOLVE_PRIMAL);
    const std::string before = lptask::dump(task, false);
    const Outcome off = optimize(task, false), on = optimize(task, true);
    EXPECT_EQ(lptask::dump(task, false), before);
    ASSERT_EQ(on.r, KVR_RES_OK);
    EXPECT_EQ(on.solsta, off.solsta);
    const double eoff = relerr(off.pobj, p.optimum), eon = relerr(on.pobj, p.optimum);
    if (eoff <= 1e-8) {
      EXPECT_EQ(on.solsta, KVR_SOL_STA_OPTIMAL);
      EXPECT_LE(eon, 1e-8) << "off " << eoff;
    } else {
      EXPECT_LE(eon, std::max(1e-8, 10 * eoff)) << "off " << eoff;
    }
    KVR_deletetask(&task);
  }
  KVR_deleteenv(&env);
}

// The CBF files the reader takes, integer markers ignored: the same status
// with presolve on and off, objectives within 1e-8 (1 + |obj|) plus the two
// runs' relative gaps.
TEST(PresolveCbf, OnAgainstOff) {
  kvrenv_t env = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  int files = 0;
  for (const auto &entry : fs::directory_iterator(std::string(KOVRA_TEST_DATA) + "/cbf")) {
    if (entry.path().extension() != ".cbf") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    kvrtask_t task = nullptr;
    ASSERT_EQ(KVR_maketask(env, 0, 0, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_readdata(task, entry.path().c_str()), KVR_RES_OK);
    KVR_putintparam(task, KVR_IPAR_MIO_MODE, KVR_MIO_MODE_IGNORED);
    const Outcome off = optimize(task, false), on = optimize(task, true);
    ASSERT_EQ(on.r, KVR_RES_OK);
    EXPECT_EQ(on.solsta, off.solsta);
    EXPECT_EQ(on.prosta, off.prosta);
    if (on.solsta == KVR_SOL_STA_OPTIMAL) {
      EXPECT_LE(std::fabs(on.pobj - off.pobj),
                1e-8 * (1 + std::fabs(off.pobj)) + (on.gap + off.gap) * (1 + std::fabs(off.pobj)));
    }
    KVR_deletetask(&task);
  }
  EXPECT_EQ(files, 9);
  KVR_deleteenv(&env);
}

}  // namespace kovrapresolve_test
