// The infeasibility report against golden texts, and the infeasible
// subproblem: what it keeps, that it is infeasible again, and its errors.
#include "api/kovrainfeas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovrasol.h"

namespace kovrainfeas_test {

// Stream handler that appends to the std::string behind h. The reports are compared as whole
// texts, so the pieces must be joined in order, and a test that reads a second report has to clear
// the string first.
void KVR_CALL collect(void *h, const char *text) { *static_cast<std::string *>(h) += text; }

// Holds the task under test and the subproblem made from it. Warnings and errors share err, so msg
// has just the message stream and can be compared exactly with a golden report.
class Infeas : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_MSG, &msg, collect), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_ERR, &err, collect), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_WRN, &err, collect), KVR_RES_OK);
  }
  // sub stays null in tests that make no subproblem. Both tasks go before the environment they
  // depend on.
  void TearDown() override {
    KVR_deletetask(&sub);
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  // x + y <= 1 (c0), x >= 2 (c1) and the free row c2 = x - y, with
  // x, y >= 0 and y <= 10: infeasible through c0, c1 and the lower bound of y.
  void lp() {
    ASSERT_EQ(KVR_appendcons(task, 3), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
    // Column indices and coefficients of the three rows, passed as sparse rows: c1 has a single
    // entry, for x.
    const int32_t r0[] = {0, 1}, r1[] = {0}, r2[] = {0, 1};
    const double v0[] = {1, 1}, v1[] = {1}, v2[] = {1, -1};
    ASSERT_EQ(KVR_putarow(task, 0, 2, r0, v0), KVR_RES_OK);
    ASSERT_EQ(KVR_putarow(task, 1, 1, r1, v1), KVR_RES_OK);
    ASSERT_EQ(KVR_putarow(task, 2, 2, r2, v2), KVR_RES_OK);
    // The bound key says which sides count; a side it leaves out is given as -1e30 or 1e30.
    ASSERT_EQ(KVR_putconbound(task, 0, KVR_BK_UP, -1e30, 1), KVR_RES_OK);
    ASSERT_EQ(KVR_putconbound(task, 1, KVR_BK_LO, 2, 1e30), KVR_RES_OK);
    ASSERT_EQ(KVR_putconbound(task, 2, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_LO, 0, 1e30), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarbound(task, 1, KVR_BK_RA, 0, 10), KVR_RES_OK);
    // The costs 1 and 2 have no part in the primal infeasibility. They fill the Objective column
    // of the dual report, and they let a test see whether a subproblem kept or cleared the
    // objective.
    ASSERT_EQ(KVR_putcj(task, 0, 1), KVR_RES_OK);
    ASSERT_EQ(KVR_putcj(task, 1, 2), KVR_RES_OK);
    ASSERT_EQ(KVR_putconname(task, 0, "cap"), KVR_RES_OK);
    ASSERT_EQ(KVR_putconname(task, 1, "need"), KVR_RES_OK);
    ASSERT_EQ(KVR_putconname(task, 2, "diff"), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarname(task, 0, "x"), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarname(task, 1, "y"), KVR_RES_OK);
  }
  // A stored solution with the given statuses and duals (scaled by s).
  void certificate(int32_t whichsol, int32_t prosta, int32_t solsta, double s = 1.0) {
    // With s = 1 this is a true certificate for lp(). Column x gives -1 from c0 and +1 from c1,
    // column y gives -1 from c0 and +1 from its lower bound, so both cancel, while the bounds give
    // 2*1 - 1*1 = 1 > 0. When maximizing, the signs are reversed, hence s = -1.
    const double slc[] = {0, s, 0}, suc[] = {s, 0, 0}, slx[] = {0, s}, sux[] = {0, 0};
    // For the dual report. xc is zero in the first two rows so that just the third is listed; its
    // 3 is 2 - (-1), the value of x - y at xx.
    const double xc[] = {0, 0, 3}, xx[] = {2, -1};
    // An integer solution has no duals, so null is passed for them.
    ASSERT_EQ(KVR_putsolution(task, whichsol, nullptr, nullptr, nullptr, xc, xx, nullptr,
                              whichsol == KVR_SOL_ITG ? nullptr : slc,
                              whichsol == KVR_SOL_ITG ? nullptr : suc,
                              whichsol == KVR_SOL_ITG ? nullptr : slx,
                              whichsol == KVR_SOL_ITG ? nullptr : sux, nullptr),
              KVR_RES_OK);
    kovrasol_putprosta(task, whichsol, prosta);
    kovrasol_putsolsta(task, whichsol, solsta);
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr, sub = nullptr;
  std::string msg, err;
};

// The head and the rows of the primal report of lp() with duals 1 (or -1
// when maximizing): two rows and one bound, the sides that play no part
// shown as "none" or "unimportant".
std::string primalreport(const char *one, const char *zero = "0") {
  // Pads each value with blanks to the column width of 16. The values must not be longer than
  // that: the blank count is unsigned and would wrap around.
  const std::string d = std::string(one) + std::string(16 - std::string(one).size(), ' ');
  const std::string z = std::string(zero) + std::string(16 - std::string(zero).size(), ' ');
  // The Index column counts from 1, so row 0 is shown as 1. "none" marks a side that the bound key
  // lacks, such as the lower side of cap. "unimportant" marks a side that exists but has a zero
  // dual, such as the 10 above y. The free row has no dual and is left out.
  return std::string("\n") +
         "Primal infeasibility report\n"
         "\n"
         "Problem status: The problem is primal infeasible\n"
         "\n"
         "\n"
         "The following constraints are involved in the primal infeasibility.\n"
         "\n"
         "\n"
         "Index        Name     Lower bound      Upper bound      Dual lower       Dual upper      "
         "\n"
         "1            cap      none             1                " +
         z + " " + d + "\n" + "2            need     2                none             " + d + " " +
         z + "\n" +
         "\n"
         "\n"
         "The following bound constraints are involved in the primal infeasibility.\n"
         "\n"
         "\n"
         "Index        Name     Lower bound      Upper bound      Dual lower       Dual upper      "
         "\n"
         "2            y        0                unimportant      " +
         d + " " + z + "\n";
}

// The match is exact, so a change to the spacing, the blank lines or the order of the tables fails
// here.
TEST_F(Infeas, PrimalReportListsTheRowsAndBoundsOfTheCertificate) {
  lp();
  certificate(KVR_SOL_BAS, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER);
  EXPECT_EQ(KVR_infeasibilityreport(task, KVR_STREAM_MSG, KVR_SOL_BAS), KVR_RES_OK);
  EXPECT_EQ(msg, primalreport("1"));

  // Maximizing: the duals count by their sign flipped, and show as stored.
  msg.clear();
  // The sense is changed together with the sign of the stored duals; the same rows and the same
  // bound must be selected, with -1 shown in place of 1.
  ASSERT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
  certificate(KVR_SOL_BAS, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER, -1.0);
  EXPECT_EQ(KVR_infeasibilityreport(task, KVR_STREAM_MSG, KVR_SOL_BAS), KVR_RES_OK);
  EXPECT_EQ(msg, primalreport("-1"));
}

// Covers the Name column: names made from the index, a name with a line break and a very long
// name.
TEST_F(Infeas, GenericNamesAndEscapedNames) {
  lp();
  certificate(KVR_SOL_ITR, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INFEAS_GENERIC_NAMES, KVR_ON), KVR_RES_OK);
  EXPECT_EQ(KVR_infeasibilityreport(task, KVR_STREAM_MSG, KVR_SOL_ITR), KVR_RES_OK);
  // Generic names count from 1 like the Index column: row 0 is c1 and variable 1 is x2, although
  // the task has names for both.
  EXPECT_NE(msg.find("\n1            c1           none             1   "), std::string::npos)
      << msg;
  EXPECT_NE(msg.find("\n2            x2           0                unimportant "),
            std::string::npos)
      << msg;

  // A name with a line break cannot start a line of its own.
  msg.clear();
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INFEAS_GENERIC_NAMES, KVR_OFF), KVR_RES_OK);
  // The text after the line break imitates a row of the table. If it were printed raw, the report
  // would seem to hold a second row 2.
  ASSERT_EQ(KVR_putconname(task, 0, "a\n2            forged"), KVR_RES_OK);
  EXPECT_EQ(KVR_infeasibilityreport(task, KVR_STREAM_MSG, KVR_SOL_ITR), KVR_RES_OK);
  // The line break is printed as a backslash and the letter n, which keeps the name on the line of
  // row 1.
  EXPECT_NE(msg.find("\n1            a\\n2            forged"), std::string::npos) << msg;
  EXPECT_EQ(msg.find("\n2            forged"), std::string::npos) << msg;

  // A long name widens the column and stays on its row.
  msg.clear();
  // The name is far wider than the column. The row must still carry the whole name, followed by
  // its bounds on the same line.
  const std::string longname(5000, 'n');
  ASSERT_EQ(KVR_putconname(task, 1, longname.c_str()), KVR_RES_OK);
  EXPECT_EQ(KVR_infeasibilityreport(task, KVR_STREAM_MSG, KVR_SOL_ITR), KVR_RES_OK);
  EXPECT_NE(msg.find("\n2            " + longname + "   2                none  "),
            std::string::npos);
}

// Here rows and variables are chosen by their activity instead of their duals. Rows 1 and 2 have
// activity 0 and are missing. Bounds are printed as they stand in the task, so y shows its 10 and
// not "unimportant". The Objective column is blank for a row.
TEST_F(Infeas, DualReport) {
  lp();
  certificate(KVR_SOL_BAS, KVR_PRO_STA_DUAL_INFEAS, KVR_SOL_STA_DUAL_INFEAS_CER);
  EXPECT_EQ(KVR_infeasibilityreport(task, KVR_STREAM_MSG, KVR_SOL_BAS), KVR_RES_OK);
  EXPECT_EQ(
      msg,
      "\n"
      "Dual infeasibility report\n"
      "\n"
      "Problem status: The problem is dual infeasible\n"
      "\n"
      "\n"
      "The following constraints are involved in the dual infeasibility.\n"
      "\n"
      "\n"
      "Index        Name     Activity         Objective        Lower bound      Upper bound     \n"
      "3            diff     3                                 none             none            \n"
      "\n"
      "\n"
      "The following variables are involved in the dual infeasibility.\n"
      "\n"
      "\n"
      "Index        Name     Activity         Objective        Lower bound      Upper bound     \n"
      "1            x        2                1                0                none            \n"
      "2            y        -1               2                0                10              "
      "\n");
}

// Runs through the combinations of problem and solution status. msg is not cleared between the
// first three calls, so the single check for an empty string covers them all.
TEST_F(Infeas, StatusesThatSelectNothingOrFail) {
  lp();
  // Nothing at report level 0, for the integer solution, or for a feasible task.
  certificate(KVR_SOL_BAS, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INFEAS_REPORT_LEVEL, 0), KVR_RES_OK);
  EXPECT_EQ(KVR_infeasibilityreport(task, KVR_STREAM_MSG, KVR_SOL_BAS), KVR_RES_OK);
  // The level goes back to 1; otherwise the next calls would print nothing for this reason and not
  // because of their status.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INFEAS_REPORT_LEVEL, 1), KVR_RES_OK);
  certificate(KVR_SOL_ITG, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER);
  EXPECT_EQ(KVR_infeasibilityreport(task, KVR_STREAM_MSG, KVR_SOL_ITG), KVR_RES_OK);
  certificate(KVR_SOL_ITR, KVR_PRO_STA_PRIM_AND_DUAL_FEAS, KVR_SOL_STA_OPTIMAL);
  EXPECT_EQ(KVR_infeasibilityreport(task, KVR_STREAM_MSG, KVR_SOL_ITR), KVR_RES_OK);
  EXPECT_EQ(msg, "");
  // 3 names no solution here, while KVR_getinfeasiblesubproblem takes it as a request to choose
  // one.
  EXPECT_EQ(KVR_infeasibilityreport(task, KVR_STREAM_MSG, 3), KVR_RES_ERR_INVALID_WHICHSOL);

  // Both infeasible with a primal certificate: the primal report, then the
  // dual report's head and its missing certificate.
  certificate(KVR_SOL_BAS, KVR_PRO_STA_PRIM_AND_DUAL_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER);
  // The error comes after text has been written: the first report is complete, and the second
  // breaks off where its tables would start. A caller cannot take an error code to mean that the
  // stream got nothing.
  EXPECT_EQ(KVR_infeasibilityreport(task, KVR_STREAM_MSG, KVR_SOL_BAS),
            KVR_RES_ERR_NO_DUAL_INFEAS_CER);
  EXPECT_EQ(msg, primalreport("1") +
                     "\nDual infeasibility report\n\n"
                     "Problem status: The problem is dual infeasible\n\n\n");
  // With a dual certificate the primal report stops first.
  msg.clear();
  certificate(KVR_SOL_BAS, KVR_PRO_STA_PRIM_AND_DUAL_INFEAS, KVR_SOL_STA_DUAL_INFEAS_CER);
  EXPECT_EQ(KVR_infeasibilityreport(task, KVR_STREAM_MSG, KVR_SOL_BAS),
            KVR_RES_ERR_NO_PRIMAL_INFEAS_CER);
  EXPECT_EQ(msg.find("Dual infeasibility report"), std::string::npos);

  // Semidefinite variables: a warning and no text.
  msg.clear();
  const int32_t dim = 2;
  // Added last, because with a semidefinite variable in the task the call gives a warning instead
  // of a report.
  ASSERT_EQ(KVR_appendbarvars(task, 1, &dim), KVR_RES_OK);
  certificate(KVR_SOL_ITR, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER);
  EXPECT_EQ(KVR_infeasibilityreport(task, KVR_STREAM_MSG, KVR_SOL_ITR),
            KVR_RES_WRN_NO_INFEASIBILITY_REPORT_WHEN_MATRIX_VARIABLES);
  EXPECT_EQ(msg, "");
}

// The cone asks for 1 >= |x0| while the bound asks for x0 >= 2. The duals prove the conflict: (1,
// -1) lies in the cone, so 1 - x0 >= 0, and adding x0 - 2 >= 0 gives -1 >= 0.
TEST_F(Infeas, ConicCertificateAddsTheAccTable) {
  // x0 >= 1 and (1, x0 + 1... ) : a quadratic cone ACC (t, u) with t = 1,
  // u = x0; the stored certificate's ACC duals are (1, -1).
  ASSERT_EQ(KVR_appendvars(task, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_LO, 2, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(task, 2), KVR_RES_OK);
  // Builds the two affine expressions: number 1 is x0, from one coefficient, and number 0 is the
  // constant 1, which has no coefficient at all.
  ASSERT_EQ(KVR_putafefentry(task, 1, 0, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putafeg(task, 0, 1.0), KVR_RES_OK);
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendquadraticconedomain(task, 2, &dom), KVR_RES_OK);
  const int64_t afes[] = {0, 1};
  ASSERT_EQ(KVR_appendacc(task, dom, 2, afes, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_putaccname(task, 0, "soc"), KVR_RES_OK);
  const double slx[] = {1};
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_ITR, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, slx, nullptr, nullptr),
            KVR_RES_OK);
  // One dual for each element of the cone, in the order of its expressions.
  const double doty[] = {1, -1};
  ASSERT_EQ(KVR_putaccdoty(task, KVR_SOL_ITR, 0, doty), KVR_RES_OK);
  kovrasol_putprosta(task, KVR_SOL_ITR, KVR_PRO_STA_PRIM_INFEAS);
  kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_PRIM_INFEAS_CER);
  EXPECT_EQ(KVR_infeasibilityreport(task, KVR_STREAM_MSG, KVR_SOL_ITR), KVR_RES_OK);
  // The ACC table has one line for each element, so the name soc appears twice. The task has no
  // constraint rows: their heading and table are missing, but the two blank lines that separate
  // tables remain. The variable was given no name, which leaves its Name column blank.
  EXPECT_EQ(
      msg,
      "\n"
      "Primal infeasibility report\n"
      "\n"
      "Problem status: The problem is primal infeasible\n"
      "\n"
      "\n"
      "\n"
      "\n"
      "The following affine conic constraints are involved in the primal infeasibility.\n"
      "\n"
      "\n"
      "Index        Name     Dual            \n"
      "1            soc      1               \n"
      "2            soc      -1              \n"
      "\n"
      "\n"
      "The following bound constraints are involved in the primal infeasibility.\n"
      "\n"
      "\n"
      "Index        Name     Lower bound      Upper bound      Dual lower       Dual upper      \n"
      "1                     2                none             1                0               "
      "\n");
}

// Unlike the tests above, the duals come from the solver here. They must select the same rows and
// the same bound as the hand-made certificate.
TEST_F(Infeas, OptimizePrintsTheReportWhenAsked) {
  lp();
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INFEAS_REPORT_AUTO, KVR_ON), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_LOG, 1), KVR_RES_OK);
  // The LP path's certificate, minimizing and maximizing: the same rows
  // and bound, the duals' signs (zeros included) following the sense.
  const struct {
    int32_t sense;
    // The text expected for a dual of size one and for a zero dual. When maximizing, a zero dual
    // is shown as "-0", so both texts depend on the sense.
    const char *one, *zero;
  } senses[] = {{KVR_OBJECTIVE_SENSE_MINIMIZE, "1", "0"},
                {KVR_OBJECTIVE_SENSE_MAXIMIZE, "-1", "-0"}};
  for (const auto &[sense, one, zero] : senses) {
    SCOPED_TRACE(one);
    msg.clear();
    ASSERT_EQ(KVR_putobjsense(task, sense), KVR_RES_OK);
    EXPECT_EQ(KVR_optimize(task), KVR_RES_OK);
    int32_t prosta = 0;
    ASSERT_EQ(KVR_getprosta(task, KVR_SOL_ITR, &prosta), KVR_RES_OK);
    ASSERT_EQ(prosta, KVR_PRO_STA_PRIM_INFEAS);
    // The optimizer may write its own log first, so the report is looked up in the stream. It is
    // compared up to the end of the string, so nothing may follow it.
    const size_t at = msg.find("\nPrimal infeasibility report");
    ASSERT_NE(at, std::string::npos) << msg;
    EXPECT_EQ(msg.substr(at), primalreport(one, zero));
  }

  // Off by default.
  msg.clear();
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_INFEAS_REPORT_AUTO, KVR_OFF), KVR_RES_OK);
  EXPECT_EQ(KVR_optimize(task), KVR_RES_OK);
  EXPECT_EQ(msg.find("Primal infeasibility report"), std::string::npos);
}

// ---------------------------------------------------------------- subproblem

int32_t count(kvrtask_t t, KVRrescode_enum (*get)(kvrtask_t, int32_t *)) {
  // If the getter fails without writing, -1 is returned, which no expected count can equal.
  int32_t n = -1;
  get(t, &n);
  return n;
}

// Rows and bounds are picked by their nonzero duals. The duals stored here do not form a real
// certificate, since column x is left with a sum of 1; they are chosen to make the selection
// visible.
TEST_F(Infeas, PrimalSubproblemKeepsTheRowsOfTheCertificate) {
  lp();
  // Only the second row's lower side, and y's lower bound, take part.
  const double slc[] = {0, 1, 0}, suc[] = {0, 0, 0}, slx[] = {0, 1}, sux[] = {0, 0};
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_BAS, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            slc, suc, slx, sux, nullptr),
            KVR_RES_OK);
  kovrasol_putprosta(task, KVR_SOL_BAS, KVR_PRO_STA_PRIM_INFEAS);
  kovrasol_putsolsta(task, KVR_SOL_BAS, KVR_SOL_STA_PRIM_INFEAS_CER);
  ASSERT_EQ(KVR_putobjname(task, "cost"), KVR_RES_OK);
  // With 3 the call chooses the solution itself. Just the basic solution is stored, so that one is
  // used.
  ASSERT_EQ(KVR_getinfeasiblesubproblem(task, 3, &sub), KVR_RES_OK);
  // One row is left, so "need" moves from index 1 to index 0. Both variables stay, even x, which
  // has no dual of its own.
  EXPECT_EQ(count(sub, KVR_getnumcon), 1);
  EXPECT_EQ(count(sub, KVR_getnumvar), 2);
  char name[32];
  ASSERT_EQ(KVR_getconname(sub, 0, sizeof name, name), KVR_RES_OK);
  EXPECT_STREQ(name, "need");
  ASSERT_EQ(KVR_getvarname(sub, 1, sizeof name, name), KVR_RES_OK);
  EXPECT_STREQ(name, "y");
  ASSERT_EQ(KVR_getobjname(sub, sizeof name, name), KVR_RES_OK);
  EXPECT_STREQ(name, "cost");
  // The arrays have room for two entries, the number of variables and so the most a row can hold.
  // c starts at -1 so that the zeros expected below must have been written.
  int32_t bk = -1, nz = 0, sub0[2];
  double bl = 0, bu = 0, val[2], c[2] = {-1, -1};
  ASSERT_EQ(KVR_getconbound(sub, 0, &bk, &bl, &bu), KVR_RES_OK);
  EXPECT_EQ(bk, KVR_BK_LO);
  EXPECT_EQ(bl, 2);
  ASSERT_EQ(KVR_getarow(sub, 0, &nz, sub0, val), KVR_RES_OK);
  ASSERT_EQ(nz, 1);
  EXPECT_EQ(sub0[0], 0);
  EXPECT_EQ(val[0], 1);
  // y's unused upper bound is gone; x's unused lower bound too.
  ASSERT_EQ(KVR_getvarbound(sub, 1, &bk, &bl, &bu), KVR_RES_OK);
  EXPECT_EQ(bk, KVR_BK_LO);
  ASSERT_EQ(KVR_getvarbound(sub, 0, &bk, &bl, &bu), KVR_RES_OK);
  EXPECT_EQ(bk, KVR_BK_FR);
  ASSERT_EQ(KVR_getc(sub, c), KVR_RES_OK);
  // The objective is cleared, though its name is kept: whether the rows and bounds conflict does
  // not depend on the costs.
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 0);
  // The given task is unchanged.
  EXPECT_EQ(count(task, KVR_getnumcon), 3);
  ASSERT_EQ(KVR_getc(task, c), KVR_RES_OK);
  EXPECT_EQ(c[1], 2);
  // The range on y was reduced to its lower side in the subproblem; in the given task it must
  // still have both.
  ASSERT_EQ(KVR_getvarbound(task, 1, &bk, &bl, &bu), KVR_RES_OK);
  EXPECT_EQ(bk, KVR_BK_RA);
}

// Goes the whole way: solve, take the subproblem from the solver's certificate, and solve that.
// What is kept must still be enough to prove infeasibility.
TEST_F(Infeas, SubproblemOfASolvedTaskIsInfeasibleAgain) {
  lp();
  ASSERT_EQ(KVR_optimize(task), KVR_RES_OK);
  int32_t solsta = 0;
  ASSERT_EQ(KVR_getsolsta(task, KVR_SOL_ITR, &solsta), KVR_RES_OK);
  ASSERT_EQ(solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
  // The free row takes no part.
  ASSERT_EQ(KVR_getinfeasiblesubproblem(task, 3, &sub), KVR_RES_OK);
  // Here cap and need both have nonzero duals, so two rows are kept.
  EXPECT_EQ(count(sub, KVR_getnumcon), 2);
  EXPECT_EQ(count(sub, KVR_getnumvar), 2);
  ASSERT_EQ(KVR_optimize(sub), KVR_RES_OK);
  int32_t prosta = 0;
  ASSERT_EQ(KVR_getprosta(sub, KVR_SOL_ITR, &prosta), KVR_RES_OK);
  EXPECT_EQ(prosta, KVR_PRO_STA_PRIM_INFEAS);
  EXPECT_EQ(count(task, KVR_getnumcon), 3);
}

// A dual certificate is a direction and not a point, so finite bounds turn into 0 while the bound
// keys stay. Variables are selected by their activity, but a cone is kept whole.
TEST_F(Infeas, DualSubproblemKeepsEveryRowWithZeroBounds) {
  // Rows: ranged [2, 5] and fixed 4. Variables: x LO 3 (used), y and z in a
  // quadratic cone with y unused, w unused and outside the cone.
  ASSERT_EQ(KVR_appendcons(task, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(task, 4), KVR_RES_OK);
  ASSERT_EQ(KVR_putconbound(task, 0, KVR_BK_RA, 2, 5), KVR_RES_OK);
  ASSERT_EQ(KVR_putconbound(task, 1, KVR_BK_FX, 4, 4), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_LO, 3, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 1, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 2, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_putaij(task, 0, 0, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putaij(task, 1, 2, 3.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 0, -1), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 2, 7), KVR_RES_OK);
  // The members are listed in descending order on purpose: the first member of a quadratic cone
  // bounds the norm of the others, so the order has to survive the copy.
  const int32_t members[] = {2, 1};
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 2, members), KVR_RES_OK);
  ASSERT_EQ(KVR_putconename(task, 0, "k"), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarname(task, 2, "z"), KVR_RES_OK);
  // The pattern of nonzeros is what counts: x and z are used, y and w are not. The values are no
  // real certificate, since row 0 would have activity 1 where a direction needs 0.
  const double xx[] = {1, 0, 1, 0};
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_ITR, nullptr, nullptr, nullptr, nullptr, xx, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_OK);
  kovrasol_putprosta(task, KVR_SOL_ITR, KVR_PRO_STA_DUAL_INFEAS);
  kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_DUAL_INFEAS_CER);
  ASSERT_EQ(KVR_getinfeasiblesubproblem(task, KVR_SOL_ITR, &sub), KVR_RES_OK);
  ASSERT_EQ(count(sub, KVR_getnumcon), 2);
  // y has activity 0 but stays because z is in the same cone. w, variable 3, is dropped.
  ASSERT_EQ(count(sub, KVR_getnumvar), 3);  // x, y (a cone member), z
  int32_t bk = -1;
  double bl = -1, bu = -1;
  ASSERT_EQ(KVR_getconbound(sub, 0, &bk, &bl, &bu), KVR_RES_OK);
  EXPECT_EQ(bk, KVR_BK_RA);
  // The range [2, 5] becomes [0, 0] but keeps the key of a ranged row. In the same way the fixed 4
  // and the lower bound 3 of x become 0.
  EXPECT_EQ(bl, 0);
  EXPECT_EQ(bu, 0);
  ASSERT_EQ(KVR_getconbound(sub, 1, &bk, &bl, &bu), KVR_RES_OK);
  EXPECT_EQ(bk, KVR_BK_FX);
  EXPECT_EQ(bl, 0);
  ASSERT_EQ(KVR_getvarbound(sub, 0, &bk, &bl, &bu), KVR_RES_OK);
  EXPECT_EQ(bk, KVR_BK_LO);
  EXPECT_EQ(bl, 0);
  double c[3];
  ASSERT_EQ(KVR_getc(sub, c), KVR_RES_OK);
  // The costs are kept here, unlike in the primal case, because a dual certificate must improve
  // the objective along its direction.
  EXPECT_EQ(c[0], -1);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[2], 7);
  double a = 0;
  ASSERT_EQ(KVR_getaij(sub, 1, 2, &a), KVR_RES_OK);
  EXPECT_EQ(a, 3.0);
  // The cone has its members renumbered: z is now 2, y is 1.
  int32_t ct = -1, nummem = 0, mem[2] = {-1, -1};
  double par = 0;
  ASSERT_EQ(KVR_getcone(sub, 0, &ct, &par, &nummem, mem), KVR_RES_OK);
  EXPECT_EQ(ct, KVR_CT_QUAD);
  ASSERT_EQ(nummem, 2);
  EXPECT_EQ(mem[0], 2);
  EXPECT_EQ(mem[1], 1);
  char name[16];
  ASSERT_EQ(KVR_getvarname(sub, 2, sizeof name, name), KVR_RES_OK);
  EXPECT_STREQ(name, "z");
  ASSERT_EQ(KVR_getconename(sub, 0, sizeof name, name), KVR_RES_OK);
  EXPECT_STREQ(name, "k");
}

// The checks build on each other: lp() starts without a solution, then solutions with different
// statuses are stored, then terms that are not supported are added one at a time.
TEST_F(Infeas, SubproblemErrors) {
  lp();
  EXPECT_EQ(KVR_getinfeasiblesubproblem(task, 3, nullptr), KVR_RES_ERR_NULL_POINTER);
  // The output handle is the input task itself, so storing the result there would lose the
  // caller's handle.
  kvrtask_t same = task;
  EXPECT_EQ(KVR_getinfeasiblesubproblem(task, 3, &same), KVR_RES_ERR_IDENTICAL_TASKS);
  // With no solution stored there is nothing to choose from, and 3 is reported as an invalid
  // selector. Naming the basic solution outright gives the error for an undefined solution
  // instead.
  EXPECT_EQ(KVR_getinfeasiblesubproblem(task, 3, &sub), KVR_RES_ERR_INVALID_WHICHSOL);
  EXPECT_EQ(KVR_getinfeasiblesubproblem(task, KVR_SOL_BAS, &sub), KVR_RES_ERR_UNDEF_SOLUTION);
  certificate(KVR_SOL_BAS, KVR_PRO_STA_PRIM_AND_DUAL_FEAS, KVR_SOL_STA_OPTIMAL);
  EXPECT_EQ(KVR_getinfeasiblesubproblem(task, KVR_SOL_BAS, &sub),
            KVR_RES_ERR_UNHANDLED_SOLUTION_STATUS);
  // The integer solution is refused even with a status of primal infeasibility; it carries no
  // duals to select rows by.
  certificate(KVR_SOL_ITG, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER);
  EXPECT_EQ(KVR_getinfeasiblesubproblem(task, KVR_SOL_ITG, &sub),
            KVR_RES_ERR_UNHANDLED_SOLUTION_STATUS);
  // None of the failed calls may have written to the output handle.
  EXPECT_EQ(sub, nullptr);

  // Quadratic terms and ACCs are refused.
  certificate(KVR_SOL_BAS, KVR_PRO_STA_PRIM_INFEAS, KVR_SOL_STA_PRIM_INFEAS_CER);
  const int32_t q[] = {0};
  const double qv[] = {1};
  ASSERT_EQ(KVR_putqobj(task, 1, q, q, qv), KVR_RES_OK);
  EXPECT_EQ(KVR_getinfeasiblesubproblem(task, KVR_SOL_BAS, &sub), KVR_RES_ERR_INVALID_PROBLEM_TYPE);
  // Zero terms clear the quadratic objective. Otherwise the next refusal could still come from it
  // and would say nothing about the quadratic constraint. The constraint is cleared below for the
  // same reason.
  ASSERT_EQ(KVR_putqobj(task, 0, q, q, qv), KVR_RES_OK);
  ASSERT_EQ(KVR_putqconk(task, 0, 1, q, q, qv), KVR_RES_OK);
  EXPECT_EQ(KVR_getinfeasiblesubproblem(task, KVR_SOL_BAS, &sub), KVR_RES_ERR_INVALID_PROBLEM_TYPE);
  ASSERT_EQ(KVR_putqconk(task, 0, 0, q, q, qv), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(task, 1), KVR_RES_OK);
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendrplusdomain(task, 1, &dom), KVR_RES_OK);
  const int64_t afe[] = {0};
  // The ACC comes last because it is not removed again.
  ASSERT_EQ(KVR_appendacc(task, dom, 1, afe, nullptr), KVR_RES_OK);
  EXPECT_EQ(KVR_getinfeasiblesubproblem(task, KVR_SOL_BAS, &sub), KVR_RES_ERR_INVALID_PROBLEM_TYPE);
  EXPECT_EQ(sub, nullptr);
}

}  // namespace kovrainfeas_test
