// The solution analyzer's text on small solutions put into the task: an
// optimal basic solution, an integer one, the certificate statuses, the
// duality gap and the lists of violated items.
#include <gtest/gtest.h>
#include <kovra.h>

#include <string>

#include "api/kovrasol.h"
#include "wyndortask.h"

namespace kovraanasol_test {

// Fills the open side of a bound: the upper side of the lower-bounded row and both sides of the
// free variable in the gap test.
constexpr double kInf = 1e30;

// Gives a test its own environment, an empty task and a string that gathers what the task writes
// to its log stream. A test fills the task, runs the analyzer on KVR_STREAM_LOG and compares the
// gathered text.
class SolutionAnalyzer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    // The task is made from the environment, so the environment has to exist first.
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    // The task keeps the address of log as the callback's handle, so log must outlive the task. As
    // a fixture member it is destroyed after TearDown has deleted the task.
    ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log, collect), KVR_RES_OK);
  }
  // Reverse of SetUp: the task goes before the environment it was made from.
  void TearDown() override {
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  // Appends instead of assigning, so a report that arrives in several pieces still ends up whole.
  // It is static because a C callback has no object; the string comes in through handle.
  static void KVR_CALL collect(void *handle, const char *text) {
    *static_cast<std::string *>(handle) += text;
  }
  void wyndor(int32_t whichsol) { wyndortask::build(task, whichsol); }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  std::string log;
};

// The exact report, compared character by character, so the padding before a line's end and the
// blank lines count. The numbers hang together: one basic constraint and two basic variables make
// the 3 basics a three-row problem needs, the dual objective is 12 * 1.5 + 18 * 1 = 36, equal to
// the primal one, and the condition number is the product 4 * 1.
const char *const kOptimalBasic =
    "\n\nSolution analyser\n"
    "  Problem status                : PRIMAL_AND_DUAL_FEASIBLE\n"
    "  Solution status               : OPTIMAL\n"
    "\n"
    "  Primal objective              : 3.6000000000e+01  \n"
    "  Dual objective                : 3.6000000000e+01  \n"
    "  Absolute duality gap          : 0.00e+00          \n"
    "  Relative duality gap          : 0.00e+00          \n"
    "\n"
    "  Primal solution analysis.\n"
    "                                  Max viol's        Sum viol's      \n"
    "  Constraints                   : 0.00e+00          0.00e+00        \n"
    "  Variables                     : 0.00e+00          0.00e+00        \n"
    "  Symmetric matrix variables    : 0.00e+00          0.00e+00        \n"
    "  Cones                         : 0.00e+00          0.00e+00        \n"
    "\n"
    "  Dual solution analysis.\n"
    "                                  Max viol's        Sum viol's      \n"
    "  Constraints                   : 0.00e+00          0.00e+00        \n"
    "  Variables                     : 0.00e+00          0.00e+00        \n"
    "  Symmetric matrix variables    : 0.00e+00          0.00e+00        \n"
    "  Cones                         : 0.00e+00          0.00e+00        \n"
    "\n"
    "  Solution status key statistics.\n"
    "  Type                            #Constraints  #Variables    Total       \n"
    "  Basic                           1             2             3           \n"
    "  Super basic                     0             0             0           \n"
    "  At lower                        0             0             0           \n"
    "  At upper                        2             0             2           \n"
    "  Fixed                           0             0             0           \n"
    "  Unknown                         0             0             0           \n"
    "\n"
    "  Basis matrix condition number.\n"
    "    Estimated 1 norm            : 4.00e+00    \n"
    "    Estimated 1 norm of inverse : 1.00e+00    \n"
    "    Estimated condition number  : 4.00e+00    \n"
    "\n\n\n";

TEST_F(SolutionAnalyzer, OptimalBasicSolution) {
  wyndor(KVR_SOL_BAS);
  ASSERT_EQ(KVR_analyzesolution(task, KVR_STREAM_LOG, KVR_SOL_BAS), KVR_RES_OK);
  // Equality over the whole log also fails if some other message reaches the stream.
  EXPECT_EQ(log, kOptimalBasic);
}

TEST_F(SolutionAnalyzer, IntegerSolutionHasNoDualPart) {
  wyndor(KVR_SOL_ITG);
  ASSERT_EQ(KVR_analyzesolution(task, KVR_STREAM_LOG, KVR_SOL_ITG), KVR_RES_OK);
  // The basic solution's text less the dual objective, the gaps, the dual
  // part and the condition section.
  std::string want = kOptimalBasic;
  // Erases from the start of from up to, but not including, the start of to, which is looked for
  // after from. The assertions leave the lambda, not the test, so a missing marker skips the erase
  // and the final comparison still runs.
  auto cut = [&](const char *from, const char *to) {
    const size_t a = want.find(from), b = want.find(to, a);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    want.erase(a, b - a);
  };
  // The end marker starts with the line feed of the blank line, so one blank line stays between
  // the primal objective and the next heading.
  cut("  Dual objective", "\n  Primal solution");
  // Here the blank line before the dual part goes and the one before the key statistics stays.
  cut("\n  Dual solution analysis", "\n  Solution status key");
  // The condition section's last line ends in a line feed and three more follow, so this marker
  // matches at the end of that line and all four line feeds survive the cut.
  cut("\n  Basis matrix", "\n\n\n\n");
  // After the cut the last statistics line has its own line feed plus those four. Dropping three
  // leaves the line end and one blank line.
  want.erase(want.size() - 3);
  EXPECT_EQ(log, want);
}

// The solution's values stay the same while its status changes, which shows that the status
// decides which objectives, headings and violation lists are printed.
TEST_F(SolutionAnalyzer, Certificates) {
  wyndor(KVR_SOL_BAS);
  kovrasol_putsolsta(task, KVR_SOL_BAS, KVR_SOL_STA_PRIM_INFEAS_CER);
  // Stays on for both analyses, since the headings of the violation lists are checked for both
  // certificates.
  KVR_putintparam(task, KVR_IPAR_ANA_SOL_PRINT_VIOLATED, 1);
  ASSERT_EQ(KVR_analyzesolution(task, KVR_STREAM_LOG, KVR_SOL_BAS), KVR_RES_OK);
  EXPECT_EQ(log.find("Primal objective"), std::string::npos);
  EXPECT_EQ(log.find("Dual objective"), std::string::npos);
  EXPECT_EQ(log.find("Primal solution analysis."), std::string::npos);
  // The indent and the line feed are part of the pattern, so the heading has to fill its line.
  EXPECT_NE(log.find("  Primal infeasibility certificate analysis.\n"), std::string::npos);
  EXPECT_NE(log.find("  Large primal infeasibility certificate violations.\n"), std::string::npos);
  EXPECT_EQ(log.find("Large primal solution violations."), std::string::npos);
  // The callback appends, so without this the first report's text would be found by the checks on
  // the second.
  log.clear();
  kovrasol_putsolsta(task, KVR_SOL_BAS, KVR_SOL_STA_DUAL_INFEAS_CER);
  ASSERT_EQ(KVR_analyzesolution(task, KVR_STREAM_LOG, KVR_SOL_BAS), KVR_RES_OK);
  // The dual certificate keeps the primal objective line, while the primal certificate above shows
  // neither objective.
  EXPECT_NE(log.find("Primal objective"), std::string::npos);
  EXPECT_EQ(log.find("Dual objective"), std::string::npos);
  EXPECT_EQ(log.find("Dual solution analysis."), std::string::npos);
  EXPECT_NE(log.find("  Dual infeasibility certificate analysis.\n"), std::string::npos);
  EXPECT_NE(log.find("  Large primal solution violations.\n"), std::string::npos);
  EXPECT_EQ(log.find("Large dual solution violations."), std::string::npos);
}

// min x s.t. x >= -3.5, x free, at x = -3 with dual 1: p = -3, d = -3.5.
TEST_F(SolutionAnalyzer, DualityGap) {
  // x serves as the variable's value and the row's activity, bound is the row's lower bound, and
  // the two strings are the expected gaps as printed.
  struct Case {
    double x, bound;
    const char *absolute, *relative;
  };
  // First case: p = -3 and d = -3.5 * 1, so the gap is 0.5, and 0.5 / 3 = 0.167. The divisor is
  // thus the smaller magnitude, as 3.5 would give 0.143. Second case: p = 0.2 and d = 0.1, where
  // both magnitudes are below 1 and the gap 0.1 is divided by 1.
  const Case cases[] = {
      {-3, -3.5, "5.00e-01", "1.67e-01"},
      {0.2, 0.1, "1.00e-01", "1.00e-01"},  // divisor 1
  };
  for (const Case &c : cases) {
    // A fresh task and string per case, so the rows, variables and text of one case can't reach
    // the next.
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    std::string text;
    KVR_linkfunctotaskstream(t, KVR_STREAM_LOG, &text, collect);
    KVR_appendcons(t, 1);
    KVR_appendvars(t, 1);
    KVR_putcj(t, 0, 1);
    KVR_putaij(t, 0, 0, 1);
    KVR_putconbound(t, 0, KVR_BK_LO, c.bound, kInf);
    KVR_putvarbound(t, 0, KVR_BK_FR, -kInf, kInf);
    const int32_t skc[] = {KVR_SK_LOW}, skx[] = {KVR_SK_BAS};
    // Dual feasible by construction: the cost 1 less 1 * y is 0 for the free variable, and y = 1
    // equals the lower bound's dual less the upper one's. The gap comes from the row lying 0.5
    // above its bound while its dual is 1.
    const double xc[] = {c.x}, xx[] = {c.x}, y[] = {1}, one[] = {1}, zero[] = {0};
    ASSERT_EQ(KVR_putsolution(t, KVR_SOL_ITR, skc, skx, nullptr, xc, xx, y, one, zero, zero,
                              zero, zero),
              KVR_RES_OK);
    ASSERT_EQ(KVR_analyzesolution(t, KVR_STREAM_LOG, KVR_SOL_ITR), KVR_RES_OK);
    // Matches up to the last digit and leaves the padding out; the full text is shown on failure.
    EXPECT_NE(text.find(std::string("  Absolute duality gap          : ") + c.absolute),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(std::string("  Relative duality gap          : ") + c.relative),
              std::string::npos)
        << text;
    KVR_deletetask(&t);
  }
}

TEST_F(SolutionAnalyzer, ViolationLists) {
  wyndor(KVR_SOL_BAS);
  // x2 = 7 breaks rows 1 and 2; the dual of row 0 breaks its sign.
  const int32_t skc[] = {KVR_SK_BAS, KVR_SK_UPR, KVR_SK_UPR}, skx[] = {KVR_SK_BAS, KVR_SK_BAS};
  // Row activities that fit x = (2, 7): 2 * 7 = 14 and 3 * 2 + 2 * 7 = 20, against upper bounds of
  // 12 and 18, so both rows are over by 2.
  const double xc[] = {2, 14, 20}, xx[] = {2, 7};
  // With zero duals for the lower bounds, y = 0 - suc holds row by row, for example 1.5 = 0 -
  // (-1.5).
  const double y[] = {0, 1.5, 1}, suc[] = {0, -1.5, -1}, zero[] = {0, 0, 0};
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_BAS, skc, skx, nullptr, xc, xx, y, zero, suc, zero,
                            zero, nullptr),
            KVR_RES_OK);
  KVR_putconname(task, 1, "cap\n2");
  KVR_putintparam(task, KVR_IPAR_ANA_SOL_PRINT_VIOLATED, 1);
  // With the basis analysis off, no condition section appears in the tail compared below.
  KVR_putintparam(task, KVR_IPAR_ANA_SOL_BASIS, 0);
  ASSERT_EQ(KVR_analyzesolution(task, KVR_STREAM_LOG, KVR_SOL_BAS), KVR_RES_OK);
  // Largest first; the name's line feed is escaped.
  EXPECT_NE(log.find("  Constraints                   : 2.00e+00          4.00e+00        \n"),
            std::string::npos);
  // Taking the log to its end also proves that nothing follows the lists. The two violations are
  // equal at 2, and row 2 is listed ahead of row 1; their sum is the 4 checked above.
  EXPECT_EQ(log.substr(log.find("\n  Violations tolerance")),
            "\n  Violations tolerance          : 1.00e-06    \n"
            "\n  Large primal solution violations.\n"
            "\n    Constraints\n"
            "    Name   Index     Violation   \n"
            "           2         2.00e+00    \n"
            "    cap\\n2  1         2.00e+00    \n"
            "\n  Large dual solution violations.\n"
            "\n");
  // A tolerance above every violation: the headings without lists.
  log.clear();
  // 100 is far above the violations of 2, so the Constraints table goes while both headings stay.
  KVR_putdouparam(task, KVR_DPAR_ANA_SOL_INFEAS_TOL, 100);
  ASSERT_EQ(KVR_analyzesolution(task, KVR_STREAM_LOG, KVR_SOL_BAS), KVR_RES_OK);
  const size_t at = log.find("\n  Violations tolerance");
  // substr throws on npos, so a missing line has to stop the test here.
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(log.substr(at),
            "\n  Violations tolerance          : 1.00e+02    \n"
            "\n  Large primal solution violations.\n"
            "\n  Large dual solution violations.\n"
            "\n");
}

TEST_F(SolutionAnalyzer, Refusals) {
  // The new task has no solution yet. The next check makes sure that the report's heading is not
  // written before the refusal.
  EXPECT_EQ(KVR_analyzesolution(task, KVR_STREAM_LOG, KVR_SOL_BAS), KVR_RES_ERR_UNDEF_SOLUTION);
  EXPECT_EQ(log.find("Solution analyser"), std::string::npos);
  // The task still has no solution here, so the invalid selector is reported ahead of the
  // undefined solution.
  EXPECT_EQ(KVR_analyzesolution(task, KVR_STREAM_LOG, 3), KVR_RES_ERR_INVALID_WHICHSOL);
  // With a solution in place, the stream number is the one argument left to refuse.
  wyndor(KVR_SOL_BAS);
  log.clear();
  EXPECT_EQ(KVR_analyzesolution(task, 4, KVR_SOL_BAS), KVR_RES_ERR_INVALID_STREAM);
  EXPECT_EQ(KVR_analyzesolution(nullptr, KVR_STREAM_LOG, KVR_SOL_BAS), KVR_RES_ERR_NULL_TASK);
}

}  // namespace kovraanasol_test
