// The dual standard form on hand-built problems: the choice between the
// forms, the build (split ranged rows, bound slacks, shifts) and the mapping
// of its interior solution back; and running out of memory in the build.
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "optimize/optdat.h"
#include "optimize/optdual.h"
#include "optimize/opttask.h"
#include "optlp.h"

namespace optdual_test {

using prtest::kInf;

optslv_param withform(int32_t form) {
  optslv_param p{};
  opttask_defaultparam(&p);
  p.solveform = form;
  return p;
}

// Column k of the form as (row, value) pairs in row order.
std::vector<std::pair<int32_t, double>> column(const odat *od, int32_t k) {
  std::vector<std::pair<int32_t, double>> v;
  for (int64_t p = od->acol->ptrb[k]; p < od->acol->ptre[k]; ++p)
    v.push_back({od->acol->sub[p], od->acol->val[p]});
  std::sort(v.begin(), v.end());
  return v;
}

// The position of column k in the block layout.
int32_t position(const odat *od, int32_t k) {
  return static_cast<int32_t>(std::find(od->varidx, od->varidx + od->rnumvar, k) - od->varidx);
}

// The form the free choice builds for lp: isdual, and the dual rows.
int32_t freechoice(const prtest::Lp &lp, int32_t *numyrow) {
  prtest::Env env;
  optlp::Task task(env, lp);
  optlp::Sol sol(lp.m, lp.n);
  const optslv_param param = withform(KVR_SOLVE_FREE);
  odat *od = nullptr;
  EXPECT_EQ(optdat_create(&param, task.t, &sol.r, nullptr, &od), 0);
  const int32_t dual = od->isdual;
  if (numyrow) *numyrow = od->numyrow;
  optdat_getsolution(task.t, od, nullptr, nullptr, 0, nullptr);
  optdat_free(&od);
  return dual;
}

// With the primal form asked for nothing is looked at: no status is written
// and no bound of a row dual is set up.
TEST(OptdualChoice, PrimalExaminesNothing) {
  prtest::Env env;
  prtest::Lp lp(1, 2);
  lp.at(0, 0) = 1;
  lp.col(0, 0, kInf);
  lp.col(1, 0, kInf);
  lp.cx = {-1, -1};  // the empty variable proves the dual infeasible
  lp.row(0, 0, 1);
  optlp::Task task(env, lp);
  optlp::Sol sol(1, 2);
  std::fill(sol.s.skx.begin(), sol.s.skx.end(), 7);
  std::fill(sol.s.skc.begin(), sol.s.skc.end(), 7);
  const optslv_param param = withform(KVR_SOLVE_PRIMAL);
  odat od{};
  std::vector<int32_t> maps(6, 0);
  od.conmap = &maps[0], od.coninv = &maps[1], od.varmap = &maps[2], od.varinv = &maps[4];
  od.sys = env.sys;
  EXPECT_EQ(optdual_dualize(&param, task.t, &sol.r, nullptr, &od), 0);
  EXPECT_EQ(od.isdual, 0);
  EXPECT_EQ(od.gly, nullptr);
  EXPECT_EQ(sol.r.prosta, 0);
  EXPECT_EQ(sol.s.skx, std::vector<int32_t>(2, 7));
  EXPECT_EQ(sol.s.skc, std::vector<int32_t>(1, 7));
}

// Thirty LO rows, each with ten fixed variables of its own (dense rows, so
// that the fill estimate prefers the primal), and v variables with two
// entries each, which keep dual rows: three times the dual rows at most the
// rows takes the dual at once; above it the estimate keeps the primal.
TEST(OptdualChoice, SizeRuleBeforeTheEstimate) {
  for (const int32_t v : {9, 11}) {
    SCOPED_TRACE(v);
    const int rows = 30, fixed = 10 * rows;
    prtest::Lp lp(rows, v + fixed);
    for (int i = 0; i < rows; ++i) lp.row(i, 0, kInf);
    for (int j = 0; j < v; ++j) {
      lp.col(j, 0, kInf);
      lp.cx[j] = 1;
      lp.at((2 * j) % rows, j) = 1;
      lp.at((2 * j + 1) % rows, j) = 1;
    }
    for (int k = 0; k < fixed; ++k) {
      lp.col(v + k, 1, 1);
      lp.at(k / 10, v + k) = 1;
    }
    int32_t numyrow = -1;
    EXPECT_EQ(freechoice(lp, &numyrow), v == 9 ? 1 : 0);
    if (v == 9) {
      EXPECT_EQ(numyrow, v);
    }
  }
}

// A ring of 500 rows and 500 variables (each variable in two neighbouring
// rows) and k variables in every row: the dense ones are removed before the
// estimate, which is then equal for both forms. The primal is kept unless at
// least four more dense variables than dense rows went.
TEST(OptdualChoice, DenseColumnsAndEqualEstimates) {
  for (const int k : {3, 4}) {
    SCOPED_TRACE(k);
    const int m = 500;
    prtest::Lp lp(m, m + k);
    for (int i = 0; i < m; ++i) lp.row(i, 1, kInf);
    for (int j = 0; j < m + k; ++j) {
      lp.col(j, 0, kInf);
      lp.cx[j] = 1;
    }
    for (int j = 0; j < m; ++j) lp.at(j, j) = lp.at((j + 1) % m, j) = 1;
    for (int j = m; j < m + k; ++j)
      for (int i = 0; i < m; ++i) lp.at(i, j) = 1;
    EXPECT_EQ(freechoice(lp, nullptr), k == 4 ? 1 : 0);
  }
}

// The size table goes to the messages of the system context only.
TEST(OptdualChoice, SizeTable) {
  prtest::Env env;
  prtest::Lp lp(1, 2);
  lp.at(0, 0) = lp.at(0, 1) = 1;
  lp.col(0, 0, kInf);
  lp.col(1, 0, kInf);
  lp.row(0, 1, kInf);
  lp.cx = {1, 2};
  optlp::Task task(env, lp);
  optlp::Sol sol(1, 2);
  optslv_param param = withform(KVR_SOLVE_FREE);
  param.printsizes = 1;
  odat *od = nullptr;
  ASSERT_EQ(optdat_create(&param, task.t, &sol.r, nullptr, &od), 0);
  for (const char *label : {"Primal", "Dual", "Rows", "Columns", "Variables", "Ranged rows", "Free",
                            "num(sing)", "nz(A)"})
    EXPECT_NE(env.printed.find(label), std::string::npos) << label;
  optdat_getsolution(task.t, od, nullptr, nullptr, 0, nullptr);
  optdat_free(&od);
}

// The rule on the estimates R (the dual's normal matrix) and V (the
// primal's) with the dense rows and variables removed before them.
TEST(OptdualChoice, EstimateRule) {
  struct Case {
    int64_t r, v;
    int32_t dr, dv, dual;
  };
  const Case cases[] = {
      {100, 100, 0, 0, 0},   // equal: the primal
      {100, 100, 0, 3, 0},   // three more dense variables are not enough
      {100, 100, 0, 4, 1},   // four are
      {100, 100, 2, 6, 1},
      {100, 105, 0, 9, 1},   // close estimates, many dense variables
      {105, 100, 0, 0, 0},   // within a tenth and few dense ones: the primal
      {200, 100, 0, 0, 0},   // the dual's is larger
      {100, 200, 0, 0, 1},   // the primal's is larger
  };
  for (const Case &c : cases)
    EXPECT_EQ(optdual_prefersdual(c.r, c.v, c.dr, c.dv), c.dual)
        << c.r << " " << c.v << " " << c.dr << " " << c.dv;
}

// x0 >= 2 (cost 5) and x1 in [0, 1] (cost 1) in the LO rows 0 and 1 and the
// RA row 2:
//   x0 + x1 >= 0, x0 - x1 >= 0, -1 <= x0 + 2 x1 <= 3.
prtest::Lp rangedlp() {
  prtest::Lp lp(3, 2);
  lp.at(0, 0) = lp.at(0, 1) = lp.at(1, 0) = lp.at(2, 0) = 1;
  lp.at(1, 1) = -1;
  lp.at(2, 1) = 2;
  lp.row(0, 0, kInf);
  lp.row(1, 0, kInf);
  lp.row(2, -1, 3);
  lp.col(0, 2, kInf);
  lp.col(1, 0, 1);
  lp.cx = {5, 1};
  return lp;
}

// The ranged row has no owner for its dual: two adjacent columns, the second
// the negated first. x0 is shifted by 2 with one lower slack, x1 has two.
TEST(OptdualBuild, RangedRowsShiftsAndSlacks) {
  const prtest::Lp lp = rangedlp();
  prtest::Env env;
  optlp::Task task(env, lp);
  optlp::Sol sol(3, 2);
  const optslv_param param = withform(KVR_SOLVE_DUAL);
  odat *od = nullptr;
  ASSERT_EQ(optdat_create(&param, task.t, &sol.r, nullptr, &od), 0);
  ASSERT_EQ(od->isdual, 1);
  ASSERT_EQ(od->numyrow, 2);
  ASSERT_EQ(od->numycol, 3);
  EXPECT_EQ(od->rnumvar, 3 + 1 + 3);  // y columns, the second ranged one, slacks
  EXPECT_EQ(od->nblo, 7);
  EXPECT_EQ(od->nbup, 0);
  EXPECT_EQ(od->nfr, 0);
  const int32_t r0 = od->varmap[0], r1 = od->varmap[1];
  // The ranged pair: adjacent, negated.
  const int32_t first = od->conmap[2], second = od->numycol;
  EXPECT_EQ(position(od, second), position(od, first) + 1);
  auto neg = column(od, first);
  for (auto &e : neg) e.second = -e.second;
  EXPECT_EQ(column(od, second), neg);
  EXPECT_EQ(column(od, first), (std::vector<std::pair<int32_t, double>>{{r0, 1}, {r1, 2}}));
  // x0: b = its cost, shifted by 2 (the y columns' costs take -a * 2 before
  // the final negation), its lower slack with cost 0 and entry +1.
  EXPECT_EQ(od->b[r0], 5.0);
  EXPECT_EQ(od->c[od->conmap[0]], 2.0);
  const int32_t s0 = second + 1;
  EXPECT_EQ(column(od, s0), (std::vector<std::pair<int32_t, double>>{{r0, 1.0}}));
  EXPECT_EQ(od->c[s0], 0.0);
  // x1 in [0, 1]: the lower slack (+1.0), then the upper one (-1.0).
  EXPECT_EQ(column(od, s0 + 1), (std::vector<std::pair<int32_t, double>>{{r1, 1.0}}));
  EXPECT_EQ(column(od, s0 + 2), (std::vector<std::pair<int32_t, double>>{{r1, -1.0}}));
  EXPECT_EQ(od->c[s0 + 2], 1.0);  // -(s - bux) with s = 0
  optdat_free(&od);
}

// Mapping back, on the FX row x0 + x1 + x2 = 1 and the LO row x1 + x2 >= 0
// with x0 >= 1 a singleton (entry 2 in the first row: it gives y_0 its upper
// bound), x1 free and x2 >= 0:
// - the singleton at a = 2, blx = 1 with du = 4 gets xx = 4/2 + 1;
// - the free variable gets minus the dual of its dual row;
// - a primal infeasibility certificate of the dual form is a dual one of
//   the problem.
TEST(OptdualBack, OwnersFreeVariablesAndStatuses) {
  prtest::Lp lp(2, 3);
  lp.at(0, 0) = 2;
  lp.at(0, 1) = lp.at(0, 2) = lp.at(1, 1) = lp.at(1, 2) = 1;
  lp.row(0, 1, 1);
  lp.row(1, 0, kInf);
  lp.col(0, 1, kInf);
  lp.col(2, 0, kInf);
  lp.cx = {1, 0, 1};
  for (const bool cert : {false, true}) {
    SCOPED_TRACE(cert);
    prtest::Env env;
    optlp::Task task(env, lp);
    optlp::Sol sol(2, 3);
    const optslv_param param = withform(KVR_SOLVE_DUAL);
    odat *od = nullptr;
    ASSERT_EQ(optdat_create(&param, task.t, &sol.r, nullptr, &od), 0);
    ASSERT_EQ(od->isdual, 1);
    EXPECT_EQ(od->guy[0], 2 + 0);  // the singleton owns y_0's upper bound
    EXPECT_EQ(od->uy[0], 0.5);
    ASSERT_LT(od->varmap[1], od->numyrow);
    const int32_t c0 = od->conmap[0], r1 = od->varmap[1];
    for (int32_t k = 0; k < od->rnumvar; ++k) od->skx[k] = 2;
    od->z[c0] = 4;
    od->y[r1] = 1.5;
    sol.r.prosta = cert ? KVR_PRO_STA_PRIM_INFEAS : KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
    sol.r.solsta = cert ? KVR_SOL_STA_PRIM_INFEAS_CER : KVR_SOL_STA_OPTIMAL;
    ASSERT_EQ(optdat_getsolution(task.t, od, &sol.r, nullptr, 0, nullptr), 0);
    EXPECT_EQ(sol.r.prosta, cert ? KVR_PRO_STA_DUAL_INFEAS : KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(sol.r.solsta, cert ? KVR_SOL_STA_DUAL_INFEAS_CER : KVR_SOL_STA_OPTIMAL);
    EXPECT_EQ(sol.s.xx[0], cert ? 2.0 : 3.0);  // a certificate leaves the bound out
    EXPECT_EQ(sol.s.skx[0], KVR_SK_LOW);
    EXPECT_EQ(sol.s.xx[1], -1.5);
    EXPECT_EQ(sol.s.skx[1], KVR_SK_SUPBAS);
    EXPECT_EQ(sol.s.skc[0], KVR_SK_FIX);
    optdat_free(&od);
  }
}

// Running out of memory anywhere in the choice or the build: 1, the record
// holds no dual form, and everything is freed (the environment checks).
TEST(OptdualBuild, OutOfMemoryLeavesThePrimalState) {
  const prtest::Lp lp = rangedlp();
  int32_t failures = 0, built = 0;
  for (int64_t limit = 0; built == 0 && limit < 10000; ++limit) {
    prtest::Env env;
    optlp::Task task(env, lp);
    optlp::Sol sol(3, 2);
    const optslv_param param = withform(KVR_SOLVE_DUAL);
    odat *od = nullptr;
    // The limit counts from here.
    memman *mm = env.sys->memman;
    mm->maxallocs = static_cast<int64_t>(mm->table->serial) + limit;
    const int32_t r = optdat_create(&param, task.t, &sol.r, nullptr, &od);
    mm->maxallocs = -1;
    if (r == 0) {
      ++built;
      EXPECT_EQ(od->isdual, 1);
    } else {
      ++failures;
      EXPECT_EQ(r, 1);
      if (od) {
        EXPECT_EQ(od->isdual, 0);
        EXPECT_EQ(od->gly, nullptr);
        EXPECT_EQ(od->buf, nullptr);
      }
    }
    optdat_getsolution(task.t, od, nullptr, nullptr, 0, nullptr);
    optdat_free(&od);
  }
  EXPECT_EQ(built, 1);
  EXPECT_GT(failures, 8);
}


// The basic solution of the dual form: the singleton owning the upper bound
// of y_0 enters the basis when y_0 sits at that bound, with xx = blx + d/a
// for the reduced cost d of y_0's column; the free variable is basic; the
// row owning its own lower bound goes to it when its y column is basic.
TEST(OptdualBack, BasicSolutionOwnerEntersTheBasis) {
  prtest::Lp lp(2, 3);
  lp.at(0, 0) = 2;
  lp.at(0, 1) = lp.at(0, 2) = lp.at(1, 1) = lp.at(1, 2) = 1;
  lp.row(0, 1, 1);
  lp.row(1, 0, kInf);
  lp.col(0, 1, kInf);
  lp.col(2, 0, kInf);
  lp.cx = {1, 0, 1};
  prtest::Env env;
  optlp::Task task(env, lp);
  optlp::Sol sol(2, 3), bas(2, 3);
  const optslv_param param = withform(KVR_SOLVE_DUAL);
  odat *od = nullptr;
  ASSERT_EQ(optdat_create(&param, task.t, &sol.r, &bas.r, &od), 0);
  ASSERT_EQ(od->isdual, 1);
  ASSERT_EQ(od->guy[0], 2 + 0);
  const int32_t n = od->rnumvar, m = od->rnumcon, c0 = od->conmap[0], c1 = od->conmap[1];
  od->bisk = sysenv_callocn<int32_t>(env.sys, "optdual_test", __LINE__, n);
  od->bix = sysenv_callocn<double>(env.sys, "optdual_test", __LINE__, n);
  od->biy = sysenv_callocn<double>(env.sys, "optdual_test", __LINE__, m);
  // Every bound slack basic, y_0 at its bound, y_1 basic.
  for (int32_t k = 0; k < n; ++k) od->bisk[k] = KVR_SK_BAS;
  od->bisk[c0] = KVR_SK_LOW;
  od->bix[c1] = 0.75;
  for (int32_t r = 0; r < m; ++r) od->biy[r] = -0.5 * (r + 1);
  double d = od->c[c0];
  for (int64_t p = od->acol->ptrb[c0]; p < od->acol->ptre[c0]; ++p)
    d -= od->acol->val[p] * od->biy[od->acol->sub[p]];
  bas.r.prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
  bas.r.solsta = KVR_SOL_STA_OPTIMAL;
  ASSERT_EQ(optdat_getsolution(task.t, od, &sol.r, &bas.r, 0, nullptr), 0);
  EXPECT_EQ(bas.r.prosta, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  EXPECT_EQ(bas.s.skx[0], KVR_SK_BAS);
  EXPECT_DOUBLE_EQ(bas.s.xx[0], 1.0 + d / 2.0);
  EXPECT_EQ(bas.s.skx[1], KVR_SK_BAS);
  EXPECT_EQ(bas.s.xx[1], -od->biy[od->varmap[1]]);
  EXPECT_EQ(bas.s.skx[2], KVR_SK_LOW);  // its bound slack is basic
  EXPECT_EQ(bas.s.skc[1], KVR_SK_LOW);
  EXPECT_EQ(bas.s.y[1], 0.75);
  EXPECT_EQ(std::count(bas.s.skc.begin(), bas.s.skc.end(), KVR_SK_BAS) +
                std::count(bas.s.skx.begin(), bas.s.skx.end(), KVR_SK_BAS),
            2);
  optdat_free(&od);
}

}  // namespace optdual_test
