// Sensitivity ranges and shadow prices of an optimal basic solution put
// into the task, against the ranges GLPK reports for the same problems.
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "api/kovrasol.h"
#include "wyndortask.h"

namespace kovrasen_test {

// Checks the primal and dual sensitivity calls on bases put into a task, so the expected numbers
// belong to a known basis. The ranges come back as offsets from the present bound or cost, while
// the GLPK fixtures hold absolute levels, so the comparison adds the bound or cost first.
// Hand-built solutions are put into the task and then marked optimal, in that order, before a
// range is asked for. Other tests check that a refused call leaves its outputs and the optimizer
// parameter alone, how bound keys and marks pick the bound to move, and the table's text.
constexpr double kInf = 1e30;

// Gives each test a fresh environment and an empty task, so parameters, names and solutions set by
// one test cannot reach another.
class Sensitivity : public testing::Test {
 protected:
  void SetUp() override {
    // Fatal assertions here keep googletest from running the test body with a null environment or
    // task.
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  }
  void TearDown() override {
    // The task goes before the environment it was made in.
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  // Fills the empty task with the shared problem and its basic solution. With false the solution
  // is not marked optimal, which the refusal test needs; that test sets the status itself later.
  void wyndor(bool optimal = true) { wyndortask::build(task, KVR_SOL_BAS, optimal); }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
};

TEST_F(Sensitivity, WyndorPrimal) {
  wyndor();
  // The rows are analysed at their upper bounds and the variables at their lower ones. The mark
  // says which bound of an item moves.
  const int32_t subi[] = {0, 1, 2}, marki[] = {KVR_MARK_UP, KVR_MARK_UP, KVR_MARK_UP};
  const int32_t subj[] = {0, 1}, markj[] = {KVR_MARK_LO, KVR_MARK_LO};
  double lpi[3], rpi[3], lri[3], rri[3], lpj[2], rpj[2], lrj[2], rrj[2];
  ASSERT_EQ(KVR_primalsensitivity(task, 3, subi, marki, 2, subj, markj, lpi, rpi, lri, rri, lpj,
                                  rpj, lrj, rrj),
            KVR_RES_OK);
  // Row 0 has slack: its upper bound can drop by 2 before it meets the activity, and can rise
  // without end.
  EXPECT_DOUBLE_EQ(lri[0], -2);
  EXPECT_EQ(rri[0], kInf);
  // Rows 1 and 2 are binding. Their bounds can move 6 either way with the basis kept, and the
  // shadow price is the same on both sides.
  for (int32_t i : {1, 2}) {
    EXPECT_NEAR(lri[i], -6, 1e-12) << i;
    EXPECT_NEAR(rri[i], 6, 1e-12) << i;
    EXPECT_EQ(lpi[i], rpi[i]);
  }
  // Prices are compared by size here; the sign is pinned by the table in LogTable, which shows
  // -1.5 for row 1.
  EXPECT_DOUBLE_EQ(std::fabs(lpi[1]), 1.5);
  EXPECT_DOUBLE_EQ(std::fabs(lpi[2]), 1.0);
  // Basic variables: their lower bounds can move up to their values.
  EXPECT_EQ(lrj[0], -kInf);
  EXPECT_DOUBLE_EQ(rrj[0], 2);
  EXPECT_DOUBLE_EQ(rrj[1], 6);
}

TEST_F(Sensitivity, WyndorDual) {
  wyndor();
  // Set to a value the check at the end can recognise: the analysis must hand the optimizer
  // parameter back unchanged.
  KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_INTPNT);
  const int32_t subj[] = {0, 1};
  double lp[2], rp[2], lr[2], rr[2];
  ASSERT_EQ(KVR_dualsensitivity(task, 2, subj, lp, rp, lr, rr), KVR_RES_OK);
  // Offsets from the cost: variable 0 keeps the basis while its cost falls by up to 3 or rises by
  // up to 4.5.
  EXPECT_NEAR(lr[0], -3, 1e-12);
  EXPECT_NEAR(rr[0], 4.5, 1e-12);
  EXPECT_NEAR(lr[1], -3, 1e-12);
  EXPECT_EQ(rr[1], kInf);
  // The prices of a cost range are the variable's own value, here 2 for variable 0 and 6 for
  // variable 1.
  EXPECT_EQ(lp[0], 2);
  EXPECT_EQ(rp[1], 6);
  int32_t opt = -1;
  KVR_getintparam(task, KVR_IPAR_OPTIMIZER, &opt);
  EXPECT_EQ(opt, KVR_OPTIMIZER_INTPNT);
}

}  // namespace kovrasen_test

namespace kovrasen_test {

// Ten random problems max c x, A x <= b, x >= 0 with a unique nondegenerate
// optimum, their optimal basis and GLPK's ranges (tests/data/sensitivity).
// GLPK prints six significant digits, which bounds the agreement.
struct Item {
  // "b" marks a basic item; the test takes any other status as nonbasic at the bound its kind has,
  // upper for rows and lower for columns.
  std::string status;
  double value, marginal;
  // Absolute levels: the activity range first, then the range of the objective coefficient. The
  // second pair is compared for columns alone.
  double actlo, acthi, objlo, objhi;
};
// One problem: costs c, right-hand sides b, dense rows a, and one Item for each row and column in
// index order.
struct Lp {
  std::vector<double> c, b;
  std::vector<std::vector<double>> a;
  std::vector<Item> rows, cols;
};

// Reads problems until a header no longer yields a tag and two sizes. A missing file is recorded
// as a failure and gives an empty list, which the caller's size check turns into a stop; a fatal
// assertion cannot be used in a function that returns a value.
std::vector<Lp> readfixtures() {
  std::vector<Lp> lps;
  FILE *f = std::fopen(KOVRA_TEST_DATA "/sensitivity/glpk-ranges.txt", "r");
  EXPECT_NE(f, nullptr);
  if (!f) return lps;
  // The width 7 in the scans leaves room for the terminating zero.
  char tag[8];
  int32_t m = 0, n = 0;
  while (std::fscanf(f, "%7s %d %d", tag, &m, &n) == 3) {
    Lp lp;
    lp.c.resize(n);
    std::fscanf(f, "%7s", tag);
    for (double &v : lp.c) std::fscanf(f, "%lf", &v);
    // Reads a status word and six numbers in the order of Item's fields; rows and columns share
    // this layout.
    auto item = [&](Item &it) {
      char st[8];
      std::fscanf(f, "%7s %lf %lf %lf %lf %lf %lf", st, &it.value, &it.marginal, &it.actlo,
                  &it.acthi, &it.objlo, &it.objhi);
      it.status = st;
    };
    for (int32_t i = 0; i < m; ++i) {
      double b = 0;
      // A row is a tag, its right-hand side and n coefficients, followed by its item.
      std::fscanf(f, "%7s %lf", tag, &b);
      lp.b.push_back(b);
      lp.a.emplace_back(n);
      for (double &v : lp.a.back()) std::fscanf(f, "%lf", &v);
      lp.rows.emplace_back();
      item(lp.rows.back());
    }
    for (int32_t j = 0; j < n; ++j) {
      std::fscanf(f, "%7s", tag);
      lp.cols.emplace_back();
      item(lp.cols.back());
    }
    lps.push_back(lp);
  }
  std::fclose(f);
  return lps;
}

// Infinite ranges must match exactly, sign included. Finite ones get 1e-5 relative to the wanted
// value, but no less than 1e-5 absolute: 250 allows 0.0025, and 0.02 allows 0.00001.
void expectclose(double got, double want, const char *what, size_t lp, size_t k) {
  if (std::fabs(want) >= kInf) {
    EXPECT_EQ(got, want) << what << " lp " << lp << " item " << k;
  } else {
    EXPECT_NEAR(got, want, 1e-5 * std::max(1.0, std::fabs(want)))
        << what << " lp " << lp << " item " << k;
  }
}

// Rebuilds each fixture problem, installs GLPK's optimal basis as the basic solution and compares
// the ranges computed from it. Nothing is optimized here, so a mismatch points to the ranges and
// not to a different optimum.
TEST_F(Sensitivity, AgreesWithGlpkOnGeneratedProblems) {
  const std::vector<Lp> lps = readfixtures();
  ASSERT_EQ(lps.size(), 10u);
  for (size_t t = 0; t < lps.size(); ++t) {
    const Lp &lp = lps[t];
    const int32_t m = static_cast<int32_t>(lp.b.size()), n = static_cast<int32_t>(lp.c.size());
    kvrtask_t p = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &p), KVR_RES_OK);
    KVR_appendcons(p, m);
    KVR_appendvars(p, n);
    KVR_putobjsense(p, KVR_OBJECTIVE_SENSE_MAXIMIZE);
    for (int32_t j = 0; j < n; ++j) {
      KVR_putcj(p, j, lp.c[j]);
      KVR_putvarbound(p, j, KVR_BK_LO, 0, kInf);
    }
    std::vector<int32_t> skc(m), skx(n);
    // The vectors start at zero, so the dual of the side not chosen below stays zero.
    std::vector<double> xc(m), xx(n), y(m), slc(m), suc(m), slx(n), sux(n);
    for (int32_t i = 0; i < m; ++i) {
      KVR_putconbound(p, i, KVR_BK_UP, -kInf, lp.b[i]);
      for (int32_t j = 0; j < n; ++j)
        if (lp.a[i][j] != 0) KVR_putaij(p, i, j, lp.a[i][j]);
      const Item &r = lp.rows[i];
      // Rows have an upper bound alone, so a nonbasic row must sit at it.
      skc[i] = r.status == "b" ? KVR_SK_BAS : KVR_SK_UPR;
      xc[i] = r.value;
      // A maximization's duals: y = slc - suc with slc, suc <= 0.
      y[i] = r.marginal;
      (r.marginal > 0 ? suc[i] : slc[i]) = r.marginal > 0 ? -r.marginal : r.marginal;
    }
    for (int32_t j = 0; j < n; ++j) {
      const Item &c = lp.cols[j];
      // Columns have the lower bound 0 alone, so a nonbasic column must sit there.
      skx[j] = c.status == "b" ? KVR_SK_BAS : KVR_SK_LOW;
      xx[j] = c.value;
      (c.marginal > 0 ? sux[j] : slx[j]) = c.marginal > 0 ? -c.marginal : c.marginal;
    }
    ASSERT_EQ(KVR_putsolution(p, KVR_SOL_BAS, skc.data(), skx.data(), nullptr, xc.data(),
                              xx.data(), y.data(), slc.data(), suc.data(), slx.data(),
                              sux.data(), nullptr),
              KVR_RES_OK);
    // The status is set after the solution is in place; the analysis asks for an optimal one.
    kovrasol_putsolsta(p, KVR_SOL_BAS, KVR_SOL_STA_OPTIMAL);
    std::vector<int32_t> subi(m), subj(n), marki(m, KVR_MARK_UP), markj(n, KVR_MARK_LO);
    for (int32_t i = 0; i < m; ++i) subi[i] = i;
    for (int32_t j = 0; j < n; ++j) subj[j] = j;
    std::vector<double> lpi(m), rpi(m), lri(m), rri(m), lpj(n), rpj(n), lrj(n), rrj(n);
    ASSERT_EQ(KVR_primalsensitivity(p, m, subi.data(), marki.data(), n, subj.data(),
                                    markj.data(), lpi.data(), rpi.data(), lri.data(),
                                    rri.data(), lpj.data(), rpj.data(), lrj.data(), rrj.data()),
              KVR_RES_OK);
    for (int32_t i = 0; i < m; ++i)
      if (lp.rows[i].status != "b") {
        // A nonbasic row's activity equals its bound, so bound plus offset is the activity limit:
        // with b = 10 and an offset of -4 it is 6. Adding b to an infinite 1e30 rounds back to
        // 1e30, which keeps the exact match.
        expectclose(lp.b[i] + lri[i], lp.rows[i].actlo, "row activity low", t, i);
        expectclose(lp.b[i] + rri[i], lp.rows[i].acthi, "row activity high", t, i);
      }
    for (int32_t j = 0; j < n; ++j)
      if (lp.cols[j].status != "b") {
        // A column's bound is 0, so the offset already is the activity level.
        expectclose(lrj[j], lp.cols[j].actlo, "column activity low", t, j);
        expectclose(rrj[j], lp.cols[j].acthi, "column activity high", t, j);
      }
    // Writes over the column arrays of the primal analysis, so the checks above must come first.
    ASSERT_EQ(KVR_dualsensitivity(p, n, subj.data(), lpj.data(), rpj.data(), lrj.data(),
                                  rrj.data()),
              KVR_RES_OK);
    for (int32_t j = 0; j < n; ++j) {
      // The offset is added to the cost to give GLPK's absolute coefficient; an infinite offset is
      // passed on as it is.
      const double lo = lrj[j] == -kInf ? -kInf : lp.c[j] + lrj[j];
      const double hi = rrj[j] == kInf ? kInf : lp.c[j] + rrj[j];
      expectclose(lo, lp.cols[j].objlo, "objective low", t, j);
      expectclose(hi, lp.cols[j].objhi, "objective high", t, j);
      EXPECT_EQ(lpj[j], xx[j]);
    }
    KVR_deletetask(&p);
  }
}

}  // namespace kovrasen_test

namespace kovrasen_test {

// Walks through the refusals in turn: status, index, then problem type. The outputs and the
// optimizer parameter are checked after them.
TEST_F(Sensitivity, RefusalsLeaveTheOptimizerAsItWas) {
  wyndor(false);
  KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_DUAL_SIMPLEX);
  // The new simplex driver refuses the task.
  KVR_putintparam(task, KVR_IPAR_NG, 1);
  const int32_t subi[] = {0}, marki[] = {KVR_MARK_LO}, subj[] = {0}, markj[] = {KVR_MARK_LO};
  // No expected result is 7, so a slot still holding 7 was not written.
  double o[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  // Not optimal: the re-optimization cannot run, and no range is computed
  // from the basis that is not optimal.
  EXPECT_EQ(KVR_primalsensitivity(task, 1, subi, marki, 1, subj, markj, o, o + 1, o + 2, o + 3,
                                  o + 4, o + 5, o + 6, o + 7),
            KVR_RES_ERR_SEN_SOLUTION_STATUS);
  EXPECT_NE(KVR_dualsensitivity(task, 1, subj, o, o + 1, o + 2, o + 3), KVR_RES_OK);
  for (double v : o) EXPECT_EQ(v, 7);
  // One past the last variable, one past the last row, and one below the first.
  const int32_t bad[] = {2}, badrow[] = {3}, neg[] = {-1};
  // Marked optimal by hand so that the next calls get past the status check and reach the index
  // checks.
  kovrasol_putsolsta(task, KVR_SOL_BAS, KVR_SOL_STA_OPTIMAL);
  EXPECT_EQ(KVR_dualsensitivity(task, 1, bad, o, o + 1, o + 2, o + 3),
            KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(KVR_dualsensitivity(task, 1, neg, o, o + 1, o + 2, o + 3),
            KVR_RES_ERR_INDEX_IS_TOO_SMALL);
  EXPECT_EQ(KVR_primalsensitivity(task, 1, badrow, marki, 0, nullptr, nullptr, o, o + 1, o + 2,
                                  o + 3, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  // A quadratic objective is not analysed by the dual analysis.
  const int32_t qi[] = {0};
  const double qv[] = {-1};
  // Added after the index checks, and with the optimal status still set, so that the problem type
  // is the reason for the refusal.
  ASSERT_EQ(KVR_putqobj(task, 1, qi, qi, qv), KVR_RES_OK);
  EXPECT_EQ(KVR_dualsensitivity(task, 1, subj, o, o + 1, o + 2, o + 3),
            KVR_RES_ERR_SEN_UNHANDLED_PROBLEM_TYPE);
  for (double v : o) EXPECT_EQ(v, 7);
  int32_t opt = -1;
  KVR_getintparam(task, KVR_IPAR_OPTIMIZER, &opt);
  EXPECT_EQ(opt, KVR_OPTIMIZER_DUAL_SIMPLEX);
}

// Basic and nonbasic items by key and mark, on one ranged, one fixed and one
// lower-bounded row: min x0 + x1 s.t. 1 <= x0 + x1 <= 4, x0 = 2 (row), x1 >= 0.
TEST_F(Sensitivity, KeysAndMarks) {
  // Rows 0 and 2 have the same coefficients and differ in their bounds; row 1 holds x0 alone.
  ASSERT_EQ(KVR_appendcons(task, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
  KVR_putcj(task, 0, 1);
  KVR_putcj(task, 1, 1);
  KVR_putaij(task, 0, 0, 1);
  KVR_putaij(task, 0, 1, 1);
  KVR_putaij(task, 1, 0, 1);
  KVR_putaij(task, 2, 0, 1);
  KVR_putaij(task, 2, 1, 1);
  KVR_putconbound(task, 0, KVR_BK_RA, 1, 4);
  KVR_putconbound(task, 1, KVR_BK_FX, 2, 2);
  KVR_putconbound(task, 2, KVR_BK_LO, -1, kInf);
  // x0 is free, so the fixed row alone holds it at 2.
  KVR_putvarbound(task, 0, KVR_BK_FR, -kInf, kInf);
  KVR_putvarbound(task, 1, KVR_BK_LO, 0, kInf);
  // Optimum x = (2, 0): row 0 basic at 2, row 1 nonbasic fixed, row 2 basic at 2.
  const int32_t skc[] = {KVR_SK_BAS, KVR_SK_FIX, KVR_SK_BAS}, skx[] = {KVR_SK_BAS, KVR_SK_LOW};
  // The duals fit the costs: x0's reduced cost is 1 - y1 = 0, as it is basic, and x1's is 1 - 0 =
  // 1, which is slx[1]. The zero array z serves both upper-bound duals.
  const double xc[] = {2, 2, 2}, xx[] = {2, 0}, y[] = {0, 1, 0}, sl[] = {0, 1, 0}, z[] = {0, 0, 0};
  const double slx[] = {0, 1};
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_BAS, skc, skx, nullptr, xc, xx, y, sl, z, slx, z,
                            nullptr),
            KVR_RES_OK);
  kovrasol_putsolsta(task, KVR_SOL_BAS, KVR_SOL_STA_OPTIMAL);
  struct Case {
    int32_t row, mark;
    double left, right, price;
  };
  // Offsets from the bound for an activity of 2: row 0's lower bound 1 can rise by 1, its upper
  // bound 4 can fall by 2, and row 2's bound -1 can rise by 3.
  const Case cases[] = {
      {0, KVR_MARK_LO, -kInf, 1, 0},  // basic ranged, lower bound: up to the activity
      {0, KVR_MARK_UP, -2, kInf, 0},  // basic ranged, upper bound
      {0, 7, -kInf, 1, 0},            // an invalid mark is the lower bound
      {1, KVR_MARK_UP, -kInf, kInf, 1},  // nonbasic fixed: rows 0 and 2 move with it
      {2, KVR_MARK_LO, -kInf, 3, 0},  // basic lower-bounded at 2 with bound -1
  };
  for (const Case &c : cases) {
    // No case expects 9, so an output left unwritten fails.
    double lp = 9, rp = 9, lr = 9, rr = 9;
    ASSERT_EQ(KVR_primalsensitivity(task, 1, &c.row, &c.mark, 0, nullptr, nullptr, &lp, &rp, &lr,
                                    &rr, nullptr, nullptr, nullptr, nullptr),
              KVR_RES_OK);
    // Row 1's range in the table is a filler; its true range is checked after the loop.
    if (c.row != 1) {
      EXPECT_EQ(lr, c.left) << c.row << " " << c.mark;
      EXPECT_EQ(rr, c.right) << c.row << " " << c.mark;
    }
    EXPECT_EQ(lp, c.price) << c.row;
    EXPECT_EQ(rp, c.price) << c.row;
  }
  // The fixed row moves x0 and with it rows 0 (to [1, 4]) and 2 (to >= -1).
  const int32_t row = 1, mark = 0;
  double lp, rp, lr, rr;
  ASSERT_EQ(KVR_primalsensitivity(task, 1, &row, &mark, 0, nullptr, nullptr, &lp, &rp, &lr, &rr,
                                  nullptr, nullptr, nullptr, nullptr),
            KVR_RES_OK);
  // Moving the fixed value by d gives x0 = 2 + d. Row 0 needs 1 <= 2 + d <= 4, so d lies in [-1,
  // 2]; row 2 would allow d down to -3 and does not bind.
  EXPECT_DOUBLE_EQ(lr, -1);
  EXPECT_DOUBLE_EQ(rr, 2);
  // A nonbasic variable at its lower bound in a minimization: -slx and +inf,
  // prices its value.
  const int32_t j = 1;
  ASSERT_EQ(KVR_dualsensitivity(task, 1, &j, &lp, &rp, &lr, &rr), KVR_RES_OK);
  // The cost of x1 can fall from 1 to 0, where its reduced cost vanishes; a rise never makes it
  // attractive.
  EXPECT_EQ(lr, -1);
  EXPECT_EQ(rr, kInf);
  EXPECT_EQ(lp, 0);
  EXPECT_EQ(rp, 0);
}

TEST_F(Sensitivity, LogTable) {
  wyndor();
  std::string log;
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_MSG, &log,
                                     [](void *h, const char *s) {
                                       *static_cast<std::string *>(h) += s;
                                     }),
            KVR_RES_OK);
  KVR_putintparam(task, KVR_IPAR_LOG_SENSITIVITY, 2);
  // The tab in the name must be printed as a backslash and a t, or it would break the columns.
  ASSERT_EQ(KVR_putconname(task, 1, "a\tb"), KVR_RES_OK);
  const int32_t subi[] = {1}, marki[] = {KVR_MARK_UP};
  double lp, rp, lr, rr;
  ASSERT_EQ(KVR_primalsensitivity(task, 1, subi, marki, 0, nullptr, nullptr, &lp, &rp, &lr, &rr,
                                  nullptr, nullptr, nullptr, nullptr),
            KVR_RES_OK);
  // Searched for as a part, since the stream may carry other text. The padding blanks at the line
  // ends count.
  EXPECT_NE(log.find("CONSTRAINTS\n"
                     "INDEX    NAME             BOUND    LEFTRANGE        RIGHTRANGE       "
                     "LEFTSHADOW       RIGHTSHADOW     \n"
                     "1        a\\tb             UP       -6.000000e+00    6.000000e+00     "
                     "-1.500000e+00    -1.500000e+00   \n"),
            std::string::npos)
      << log;
}

}  // namespace kovrasen_test
